#include "JXImportWebViewServer.h"

#include "JXImportWebViewLoader.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <algorithm>

namespace {
QLoggingCategory::CategoryFilter previousFilter = nullptr;

// The engine writes a dump of its set-up under this category on its first page.
void quietEngineContext(QLoggingCategory *category)
{
    if (previousFilter)
        previousFilter(category);
    if (qstrcmp(category->categoryName(), "qt.webenginecontext") == 0)
        category->setEnabled(QtInfoMsg, false);
}
} // namespace

namespace {
// A page keeps about two processors busy (its renderer's main thread, and its raster and
// compositor threads with the browser's side of printing), and each page running at once costs
// a renderer's start: a page per processor came out slower on 8 processors (50 pages in 1.36 s
// against 1.06-1.16 s with 4), and the starts alone took most of a processor-second per page.
int defaultConcurrent()
{
    const int processors = std::max(1, QThread::idealThreadCount());
    return std::max(std::min(2, processors), processors / 2);
}
} // namespace

JXImportWebViewServer::JXImportWebViewServer(int concurrent, int timeoutMs, QObject *parent)
    : QObject(parent), m_concurrent(concurrent > 0 ? concurrent : defaultConcurrent()), m_timeoutMs(timeoutMs)
{
}

JXImportWebViewServer::~JXImportWebViewServer()
{
    stop();
    // A page must not outlive its profile: the loaders (and their pages) waiting for their
    // deferred deletion go now, then the profile.
    for (const QPointer<JXImportWebViewLoader> &loader : m_loaders)
        delete loader.data();
    // stop() let the idle and warming pages go; a page it does not know of (a warm-up that
    // failed, let go with deleteLater) may still wait for its turn.
    qDeleteAll(findChildren<QWebEnginePage *>(Qt::FindDirectChildrenOnly));
    delete m_profile;
}

QWebEngineProfile *JXImportWebViewServer::profile()
{
    if (m_profile)
        return m_profile;
    static bool quieted = false;
    if (!quieted) {
        quieted = true;
        previousFilter = QLoggingCategory::installFilter(quietEngineContext);
    }
    // A profile without a storage name keeps nothing on disk.
    m_profile = new QWebEngineProfile();
    m_profile->setHttpCacheType(QWebEngineProfile::NoCache);
    m_profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    connect(m_profile, &QWebEngineProfile::downloadRequested, this, [](QWebEngineDownloadRequest *download) { download->cancel(); });
    return m_profile;
}

void JXImportWebViewServer::load(const QString &url, int uid, const QPageLayout &layout)
{
    if (m_stopped)
        return;
    m_queue.push_back({url, uid, layout});
    // Never from inside load(): the caller may still be working on its list.
    QTimer::singleShot(0, this, &JXImportWebViewServer::startNext);
    if (!m_warmedUp) {
        m_warmedUp = true;
        // Up to two besides the first, enough for a small site: the processes start all at once and
        // share the processors with the first page's; on a busy machine, every one started at
        // once made a small site wait longer for its first page than its later pages saved. The
        // rest start as addresses queue up. After the first page is made, so that it gets the
        // engine's first process.
        QTimer::singleShot(0, this, [this] { warmUp(std::min(m_concurrent, 3)); });
    }
}

void JXImportWebViewServer::prepare()
{
    // Nothing waits yet: every page that will run at once can start now.
    m_warmedUp = true;
    warmUp(m_concurrent);
}

void JXImportWebViewServer::warmUp(int pages)
{
    while (!m_stopped && int(m_running.size() + m_idle.size() + m_warming.size()) < pages) {
        auto *page = new QWebEnginePage(profile(), this);
        m_warming.emplace_back(page);
        ++m_pagesMade;
        const QPointer<QWebEnginePage> guarded(page);
        // Queued: the page reports the same end again (loadingChanged) within the emission that
        // carries loadFinished, and a loader handed the page from in there would take that report
        // for the end of its own load.
        // The page may be gone by then (dropped with the idle ones, or stopped).
        connect(
            page, &QWebEnginePage::loadFinished, this, [this, guarded](bool ok) { warmed(guarded, ok); }, Qt::QueuedConnection);
        // Addresses may be waiting for it: a page that never comes up must not hold them.
        connect(
            page, &QWebEnginePage::renderProcessTerminated, this, [this, guarded] { warmed(guarded, false); },
            Qt::QueuedConnection);
        QTimer::singleShot(m_timeoutMs, page, [this, guarded] { warmed(guarded, false); });
        page->load(QUrl(QStringLiteral("about:blank")));
    }
}

void JXImportWebViewServer::warmed(QWebEnginePage *page, bool ok)
{
    if (!page)
        return;
    const auto warming = std::find(m_warming.begin(), m_warming.end(), page);
    if (warming == m_warming.end())
        return;
    m_warming.erase(warming);
    page->disconnect(this);
    if (!ok || m_stopped) {
        page->deleteLater();
    } else {
        m_idle.emplace_back(page);
    }
    // Addresses that waited for this page take it, or a fresh one.
    startNext();
}

void JXImportWebViewServer::startNext()
{
    while (!m_stopped && !m_queue.empty() && int(m_running.size()) < m_concurrent) {
        QWebEnginePage *reused = nullptr;
        while (!reused && !m_idle.empty()) {
            reused = m_idle.back().data();
            m_idle.pop_back();
        }
        // Pages still warming up count against the pages run at once: they are nearer ready than
        // a fresh page would be.
        if (!reused && int(m_running.size() + m_warming.size()) >= m_concurrent)
            break;
        Pending next = std::move(m_queue.front());
        m_queue.pop_front();
        const int uid = next.uid;
        auto *loader = new JXImportWebViewLoader(
            profile(), next.url, next.layout, m_timeoutMs,
            [this, uid](const Outcome &outcome) {
                auto found = m_running.find(uid);
                if (found != m_running.end()) {
                    m_pagesMade += found->second->pagesMade();
                    // Else the page goes with its loader.
                    if (int(m_idle.size()) < m_concurrent)
                        if (QWebEnginePage *page = found->second->releasePage()) {
                            page->setParent(this);
                            m_idle.emplace_back(page);
                        }
                    found->second->deleteLater();
                    m_running.erase(found);
                }
                startNext();
                // After the report, which may ask for more addresses: the idle pages are kept for those.
                QTimer::singleShot(0, this, &JXImportWebViewServer::dropIdleWhenDone);
                report(uid, outcome);
            },
            reused);
        m_running[uid] = loader;
        std::erase_if(m_loaders, [](const QPointer<JXImportWebViewLoader> &each) { return each.isNull(); });
        m_loaders.emplace_back(loader);
        loader->start();
    }
}

void JXImportWebViewServer::dropIdleWhenDone()
{
    // A running load may still report links that queue more addresses.
    if (m_queue.empty() && m_running.empty())
        dropIdle();
}

void JXImportWebViewServer::dropIdle()
{
    // Not from inside a signal of theirs: they can go at once.
    for (const QPointer<QWebEnginePage> &page : m_idle)
        delete page.data();
    m_idle.clear();
    for (const QPointer<QWebEnginePage> &page : m_warming)
        delete page.data();
    m_warming.clear();
}

void JXImportWebViewServer::stop()
{
    m_stopped = true;
    m_queue.clear();
    dropIdle();
    for (auto &[uid, loader] : m_running) {
        loader->stop();
        loader->deleteLater();
    }
    m_running.clear();
}
