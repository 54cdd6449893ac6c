#pragma once
// The web-page import's page source over the web engine: each address loaded and printed by a
// JXImportWebViewLoader of its own, at most `concurrent` at once (by default half the
// processors, at least two), the rest queued in the order asked. A page that printed well is handed to the next loader
// instead of a new one (JXImportWebViewLoader.h), so the web engine's processes are started
// about once per page running at once rather than once per address; pages left idle once no
// address waits are let go. The loaders share one off-the-record profile with no HTTP
// cache and no persistent cookies, made on the first load, so the program starts no web engine
// before an import does. A download the engine would start instead of showing a page is
// cancelled (its loader reports it failed). The engine's information dump is kept off the
// standard error.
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

    int running() const { return int(m_running.size()); }
    int concurrent() const { return m_concurrent; }

private:
    struct Pending {
        QString url;
        int uid;
        QPageLayout layout;
    };
    void startNext();
    // Deletes the idle pages once no address waits for them.
    void dropIdleUnlessQueued();
    QWebEngineProfile *profile();

    int m_concurrent;
    int m_timeoutMs;
    QWebEngineProfile *m_profile = nullptr;
    std::deque<Pending> m_queue;
    std::map<int, JXImportWebViewLoader *> m_running;
    // Pages that printed well, waiting for the next loader; never more than `m_concurrent`.
    std::vector<QPointer<QWebEnginePage>> m_idle;
    // Every loader made, finished ones too until their deferred deletion: the profile goes after them.
    std::vector<QPointer<JXImportWebViewLoader>> m_loaders;
    bool m_stopped = false;
};
