#pragma once
// Holds back the full redraw after zoom changes: a burst of zoom steps (keys held, a wheel
// spun, a pinch) is drawn quickly (pending() tells drawing to take its fast path) and fully
// once, 0.4 s after the last step. A single-shot timer on the owner's thread, restarted by each
// change, so nothing waits on another thread and no time value is shared between threads.
//
// Threads: the thread the object lives on (the GUI thread); fullRedrawDue is emitted there.
#include <QObject>
#include <QTimer>

class JXFolivoZoomDebounce : public QObject {
    Q_OBJECT
public:
    static constexpr int kDelayMs = 400;

    explicit JXFolivoZoomDebounce(QObject *parent = nullptr);

    // A zoom change: the full redraw moves to 0.4 s from now.
    void zoomChanged();
    // A full redraw is still held back.
    bool pending() const { return m_timer.isActive(); }
    // Drops a pending redraw without announcing it (the view is going away or redraws anyway).
    void cancel() { m_timer.stop(); }

signals:
    // 0.4 s after the last zoom change; the view redraws everything.
    void fullRedrawDue();

private:
    QTimer m_timer;
};
