#pragma once
// The program's own event kind: one registered QEvent type with a subtype, carrying an imprint.
// Subtype 10101 asks the document window to refit a text box to its text after an edit; it is
// posted at high priority, so it is handled before the events already waiting, once the event
// being handled now is done.
//
// Ownership: the event holds its imprint (shared), so the imprint lives until the event has
// been delivered, or until Qt drops the event with its receiver. Threads: posted and delivered
// on the main thread.
#include <QEvent>

#include <memory>

class JXFolivoImprint;

class JXFolivoApplicationEvent : public QEvent {
public:
    static constexpr int kRefitSubtype = 10101;

    JXFolivoApplicationEvent(int subtype, std::shared_ptr<JXFolivoImprint> imprint);
    ~JXFolivoApplicationEvent() override;

    // The registered type, the same for every event of this kind.
    static QEvent::Type eventType();

    int subtype() const { return m_subtype; }
    const std::shared_ptr<JXFolivoImprint> &imprint() const { return m_imprint; }
    // Hands the imprint over; the event holds none afterwards.
    std::shared_ptr<JXFolivoImprint> takeImprint() { return std::move(m_imprint); }

private:
    int m_subtype;
    std::shared_ptr<JXFolivoImprint> m_imprint;
};
