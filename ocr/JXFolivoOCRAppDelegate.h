#pragma once
// The recognition helper's application: it connects back to the program over the link
// (KVOCRLink.h), serves the program's recognition requests one at a time through its
// recognizer, and passes the engine's progress and cancel polls on, no more often than once
// every 0.2 s (a steady clock, so a clock set back does not silence them), the 100 % of a run
// that was not cancelled always.
//
// Requests: the bitmap file is mapped read-only, never written or deleted; the program deletes it
// after the answer. The recognizer copies its pixels into the engine's image once. A request
// without a frame (or an empty one) ends the helper; a request whose file is missing or shorter
// than its rows, with a size of zero, a side over 20,000 pixels, fewer bytes per row than its
// pixels need or more than INT_MAX (the recognizer's stride is an int), or another depth than 8,
// 24 or 32 bits is answered with no data and logged, and the helper serves on.
// The engine starts as soon as the helper has announced itself, while the program makes the
// first page's bitmap.
// Life: the helper ends when its link closes, when its parent dies, and after the end request.
// Threads: the main thread only.
#include "JXPDFOCRRecognizer.h"

#include <QByteArray>
#include <QCborMap>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// The program, as the helper calls it: both answer true when the user has cancelled.
class JXFolivoOCRProxy {
public:
    virtual ~JXFolivoOCRProxy() = default;
    virtual bool updateProgressPercent(int percent) = 0;
    virtual bool isCanceled() = 0;
};

class JXFolivoOCRAppDelegate final : public JXPDFOCRRecognizerDelegate {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // `proxy` outlives the delegate; `clock` defaults to the steady clock.
    JXFolivoOCRAppDelegate(JXFolivoOCRProxy &proxy, bool folivo, Clock clock = {});
    ~JXFolivoOCRAppDelegate() override;

    // One request (the map of the link's "request"). The XML of the page, or nothing for a bad
    // request, a failed or cancelled run, and the end request, after which `ended` is true.
    std::optional<QByteArray> doRecognize(const QCborMap &request, bool *ended = nullptr);
    // Why the last request gave no data, for the user: the missing language packs and how to
    // install them, or that the page could not be read; empty after data, a cancel or the end.
    QString failure() const { return m_failure; }

    // Makes the recognizer and starts its engine ahead of the first request, which would
    // otherwise wait for it.
    void prepare();

    // Why `request` cannot be served with a bitmap file of `fileBytes` bytes (-1: no file);
    // empty when it can.
    static QString requestFault(const QCborMap &request, qint64 fileBytes);

    bool updateProgressPercent(int percent) override;
    bool isCanceled() override;

    // Made by prepare() or at the first page and kept for all later ones; null before.
    const JXPDFOCRRecognizer *recognizer() const { return m_recognizer.get(); }

private:
    void makeRecognizer();

    JXFolivoOCRProxy &m_proxy;
    std::unique_ptr<JXPDFOCRRecognizer> m_recognizer;
    bool m_canceled = false;
    QString m_failure;
    bool m_folivo = false;
    Clock m_clock;
    std::optional<std::chrono::steady_clock::time_point> m_lasttime;
};

// The helper's life over the link: connects to the program's socket for `connectionName`,
// announces itself and serves requests until the link closes or the end request comes. The
// process's exit code: 0 after the end request or a closed link, non-zero when the program
// cannot be reached.
int JXFolivoOCRServe(const QString &connectionName, bool folivo);
