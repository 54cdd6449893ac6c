#pragma once
// The web-page import's page source over the web engine: each address loaded and printed by a
// JXImportWebViewLoader of its own, at most `concurrent` at once (by default half the
// processors, at least two), the rest queued in the order asked. A page that printed well is
// handed to the next loader instead of a new one (JXImportWebViewLoader.h), so the web
// engine's processes are started about once per page running at once rather than once per
// address; pages left idle once no address waits and no load runs are let go.
//
// Pages are also started ahead of their addresses, on an empty document, so that their web
// engine processes are up when the addresses come:
// - prepare() starts `concurrent` of them, before any load;
// - the first load, when nothing was prepared, starts up to two more besides its own page
//   (within `concurrent`), so that they come up while the first address (a site's index,
//   whose links make the rest of the list) loads.
// Such a page is handed out once its empty document has loaded, and counts against
// `concurrent` until then. A page whose empty document fails, or does not load within the
// time limit, is let go.
//
// The loaders share one off-the-record profile with no HTTP cache and no persistent cookies,
// made on the first load or prepare(), so the program starts no web engine before an import
// is asked for. A download the engine would start instead of showing a page is cancelled (its
// loader reports it failed). The engine's information dump is kept off the standard error.
//
// Ownership: owns its loaders and the profile. Threads: main thread only.
#include "JXImportWebPageSource.h"

#include <QObject>
#include <QPointer>

#include <deque>
#include <map>
#include <vector>

class JXImportWebViewLoader;
class QWebEnginePage;
class QWebEngineProfile;

class JXImportWebViewServer : public QObject, public JXImportWebPageSource {
    Q_OBJECT
public:
    static constexpr int kTimeoutMs = 60000;

    explicit JXImportWebViewServer(int concurrent = 0, int timeoutMs = kTimeoutMs, QObject *parent = nullptr);
    ~JXImportWebViewServer() override;

    void load(const QString &url, int uid, const QPageLayout &layout) override;
    void stop() override;
    void prepare() override;

    int running() const { return int(m_running.size()); }
    int concurrent() const { return m_concurrent; }
    // The pages made so far, for the warm-up and by the loads that have reported: each started a
    // web engine process of its own, the largest cost of a short page.
    int pagesMade() const { return m_pagesMade; }
    // Pages still loading their empty document, and pages ready for the next address.
    int warming() const { return int(m_warming.size()); }
    int idle() const { return int(m_idle.size()); }

private:
    struct Pending {
        QString url;
        int uid;
        QPageLayout layout;
    };
    void startNext();
    // Starts pages on an empty document until `pages` are running, idle or warming.
    void warmUp(int pages);
    // `page` null when it went before its report came.
    void warmed(QWebEnginePage *page, bool ok);
    // Deletes the idle and warming pages once no address waits and no load runs.
    void dropIdleWhenDone();
    void dropIdle();
    QWebEngineProfile *profile();

    int m_concurrent;
    int m_timeoutMs;
    QWebEngineProfile *m_profile = nullptr;
    std::deque<Pending> m_queue;
    std::map<int, JXImportWebViewLoader *> m_running;
    // Pages that printed well or were warmed up, waiting for the next loader; never more than `m_concurrent`.
    std::vector<QPointer<QWebEnginePage>> m_idle;
    // Pages still loading their empty document (warmUp); they count against `m_concurrent`.
    std::vector<QPointer<QWebEnginePage>> m_warming;
    bool m_warmedUp = false;
    int m_pagesMade = 0;
    // Every loader made, finished ones too until their deferred deletion: the profile goes after them.
    std::vector<QPointer<JXImportWebViewLoader>> m_loaders;
    bool m_stopped = false;
};
