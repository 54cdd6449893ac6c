#include "JXImportWebViewLoader.h"

#include "JXURLDoc.h"
#include "KVDocInfoController.h"
#include "KVPDFDocument.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectString.h"

#include <QAuthenticator>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>

JXImportWebViewLoader::JXImportWebViewLoader(QWebEngineProfile *profile, QString url, QPageLayout layout, int timeoutMs,
                                             Done done, QWebEnginePage *reused, QObject *parent)
    : QObject(parent), m_profile(profile), m_url(std::move(url)), m_layout(std::move(layout)), m_done(std::move(done)),
      m_reused(reused)
{
    if (m_reused)
        m_reused->setParent(this);
    m_timer.setSingleShot(true);
    m_timer.setInterval(timeoutMs);
    connect(&m_timer, &QTimer::timeout, this, [this] { attemptFailed(QStringLiteral("No answer in time."), true); });
}

JXImportWebViewLoader::~JXImportWebViewLoader() { dropPage(); }

void JXImportWebViewLoader::start()
{
    m_retries = 0;
    loadAttempt();
}

void JXImportWebViewLoader::stop()
{
    m_finished = true;
    m_timer.stop();
    dropPage();
}

void JXImportWebViewLoader::dropPage()
{
    // A page given for reuse and never taken goes with this loader.
    if (m_reused) {
        m_reused->deleteLater();
        m_reused = nullptr;
    }
    if (!m_page)
        return;
    // A page's late signals (a stop it reports, a print that comes back) must find no one.
    m_page->disconnect(this);
    m_page->triggerAction(QWebEnginePage::Stop);
    m_page->deleteLater();
    m_page = nullptr;
}

QWebEnginePage *JXImportWebViewLoader::releasePage()
{
    // A page already on its way elsewhere (a refresh) is not handed on.
    if (!m_printed || !m_page || m_page->isLoading())
        return nullptr;
    QWebEnginePage *page = m_page;
    page->disconnect(this);
    page->setParent(nullptr);
    m_page = nullptr;
    return page;
}

void JXImportWebViewLoader::loadAttempt()
{
    // A fresh page for a second attempt: nothing the failed one still reports can be mistaken
    // for the new attempt's outcome. The first may take over a page that printed well: a fresh
    // page starts a web engine process of its own, which costs several times what loading and
    // printing a plain page does.
    QWebEnginePage *reused = m_retries == 0 ? m_reused.data() : nullptr;
    m_reused = nullptr;
    if (reused && reused->isLoading()) {
        reused->deleteLater();
        reused = nullptr;
    }
    dropPage();
    // A fresh page reports nothing before its own start.
    m_started = reused == nullptr;
    m_page = reused ? reused : new QWebEnginePage(m_profile, this);
    m_pagesMade += reused ? 0 : 1;
    QWebEngineSettings *settings = m_page->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings->setAttribute(QWebEngineSettings::PrintElementBackgrounds, true);
    settings->setAttribute(QWebEngineSettings::AutoLoadImages, true);
    connect(m_page, &QWebEnginePage::loadingChanged, this, &JXImportWebViewLoader::loadingChanged);
    // A page behind a login is not loaded: the challenge is cancelled, and the 401 fails the load.
    // Left unanswered, the engine asks again and again with empty credentials.
    connect(m_page, &QWebEnginePage::authenticationRequired, this,
            [](const QUrl &, QAuthenticator *authenticator) { *authenticator = QAuthenticator(); });
    m_timer.start();
    m_page->load(QUrl(m_url));
}

void JXImportWebViewLoader::loadingChanged(const QWebEngineLoadingInfo &info)
{
    if (m_finished)
        return;
    if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) {
        m_started = true;
        return;
    }
    if (!m_started) {
        // The reused page reports the end of something it began before it came here: it is not
        // trusted with this address, which starts again on a fresh page, as the same attempt.
        attemptOnFreshPage();
        return;
    }
    switch (info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
        return;
    case QWebEngineLoadingInfo::LoadSucceededStatus: {
        // Its error code is the HTTP status and its text means nothing here; an error status
        // shown as a page is still a failure.
        if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain && info.errorCode() >= 400) {
            attemptFailed(QStringLiteral("The server answered HTTP %1.").arg(info.errorCode()), true);
            return;
        }
        m_timer.stop();
        // The page's own scripts are off; the application's world still reads the title, and
        // answers "" for a page without one (title() would answer the address instead).
        QPointer<JXImportWebViewLoader> self(this);
        QWebEnginePage *page = m_page;
        page->runJavaScript(QStringLiteral("document.title"), QWebEngineScript::ApplicationWorld,
                            [self, page](const QVariant &title) {
                                if (self && self->m_page == page && !self->m_finished)
                                    self->printPage(title.toString());
                            });
        return;
    }
    case QWebEngineLoadingInfo::LoadFailedStatus:
        attemptFailed(info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain
                          ? QStringLiteral("The server answered HTTP %1.").arg(info.errorCode())
                          : info.errorString(),
                      true);
        return;
    case QWebEngineLoadingInfo::LoadStoppedStatus:
        // What the engine does not show (a download) ends here: trying again changes nothing.
        attemptFailed(QStringLiteral("The address is no page that can be shown."), false);
        return;
    }
}

void JXImportWebViewLoader::attemptOnFreshPage()
{
    m_timer.stop();
    dropPage();
    const int retries = m_retries;
    m_retries = 1; // no reuse
    loadAttempt();
    m_retries = retries;
}

void JXImportWebViewLoader::attemptFailed(const QString &reason, bool retry)
{
    m_timer.stop();
    if (retry && m_retries < 1) {
        ++m_retries;
        loadAttempt();
        return;
    }
    dropPage();
    finish({m_url, nullptr, reason});
}

void JXImportWebViewLoader::printPage(const QString &title)
{
    QPointer<JXImportWebViewLoader> self(this);
    QWebEnginePage *page = m_page;
    m_page->printToPdf(
        [self, page, title](const QByteArray &bytes) {
            if (self && self->m_page == page && !self->m_finished)
                self->printed(bytes, title);
        },
        m_layout);
}

void JXImportWebViewLoader::printed(const QByteArray &bytes, const QString &title)
{
    JXImportWebPageSource::Outcome outcome = outcomeOfPrint(m_url, bytes, title);
    // A page whose print did not open is not trusted again.
    if (outcome.pdfdoc) {
        m_printed = true;
        m_page->disconnect(this);
    } else {
        dropPage();
    }
    finish(outcome);
}

JXImportWebPageSource::Outcome JXImportWebViewLoader::outcomeOfPrint(const QString &url, const QByteArray &pdf, const QString &title)
{
    const std::shared_ptr<KVPDFDocument> document = JXURLDoc::openedWithPages(pdf);
    if (!document)
        return {url, nullptr, QStringLiteral("The page did not print to a document.")};
    stampInfo(*document, title, url);
    return {url, document, {}};
}

void JXImportWebViewLoader::finish(const JXImportWebPageSource::Outcome &outcome)
{
    if (m_finished)
        return;
    m_finished = true;
    m_timer.stop();
    if (m_done)
        m_done(outcome);
}

void JXImportWebViewLoader::stampInfo(KVPDFDocument &document, const QString &title, const QString &url)
{
    const std::shared_ptr<KVPDFObjectDictionary> info = KVDocInfoController::ensureInfo(document);
    if (!info)
        return;
    info->setObject("Title", KVPDFObjectString::stringWithString(title));
    info->setObject("Subject", KVPDFObjectString::stringWithString(url));
    info->setObject("Creator", KVPDFObjectString::stringWithString(QStringLiteral("FolivoHTMLConversion")));
    info->setObject("Producer", KVPDFObjectString::stringWithString(QStringLiteral("Folivo")));
}
