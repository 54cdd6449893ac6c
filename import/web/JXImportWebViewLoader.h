#pragma once
// Loads one address into an off-screen web engine page and prints it to PDF in memory: one
// attempt, and a second one after a failure or a time-out; the printed bytes are opened as an
// engine document whose document information says where it came from (Title the page's title,
// "" without one; Subject the address; Creator "FolivoHTMLConversion"; Producer "Folivo").
//
// Outcomes, reported once through `done` (never from inside start()):
// - the page loaded: printed with the layout's paper, orientation and margins;
// - a network error or an HTTP error status (4xx, 5xx; a 401 too, since a request for
//   credentials is left unanswered): tried once more, then failed;
// - no answer within the time limit: the same;
// - the load stopped by the engine, as for a document it does not show (a zip, a PDF, anything
//   it would download instead): failed at once, without a second attempt;
// - printed bytes that do not open as a document with pages: failed.
//
// The page runs in the given profile with JavaScript, plug-ins and window opening off and
// backgrounds printed. The first attempt may be given a page that printed another address
// before (see releasePage), or one that loaded only an empty document: its web engine process
// is up already, which saves most of a page's cost. A second attempt always gets a fresh page.
// Ownership: owns its page; the profile must outlive it. Threads: main thread only.
#include "JXImportWebPageSource.h"

#include <QObject>
#include <QPageLayout>
#include <QPointer>
#include <QTimer>

class QWebEngineLoadingInfo;
class QWebEnginePage;
class QWebEngineProfile;

class JXImportWebViewLoader : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(const JXImportWebPageSource::Outcome &outcome)>;

    // `reused` (may be null): a page released by an earlier loader, taken over for the first attempt.
    JXImportWebViewLoader(QWebEngineProfile *profile, QString url, QPageLayout layout, int timeoutMs, Done done,
                          QWebEnginePage *reused = nullptr, QObject *parent = nullptr);
    ~JXImportWebViewLoader() override;

    void start();
    // Ends the load without a report.
    void stop();
    const QString &url() const { return m_url; }
    // 0 for the first attempt, 1 for the second.
    int numRetries() const { return m_retries; }
    // The pages this loader made itself (not the one it was given): each starts a web engine process.
    int pagesMade() const { return m_pagesMade; }
    // After a report of a printed page: the page, idle and cut loose from this loader and
    // without a parent, for the next loader; null after a failure or stop() (a page that failed
    // is not trusted again), while the page loads something else, or when called twice.
    QWebEnginePage *releasePage();

    // Stamps `document`'s information as described above.
    static void stampInfo(KVPDFDocument &document, const QString &title, const QString &url);
    // What printing `url` to `pdf` comes to: the document, stamped, or a failure when the bytes
    // do not open as a document with pages (JXURLDoc::openedWithPages).
    static JXImportWebPageSource::Outcome outcomeOfPrint(const QString &url, const QByteArray &pdf, const QString &title);

private:
    void loadAttempt();
    void loadingChanged(const QWebEngineLoadingInfo &info);
    void attemptFailed(const QString &reason, bool retry);
    void attemptOnFreshPage();
    void printPage(const QString &title);
    void printed(const QByteArray &bytes, const QString &title);
    void finish(const JXImportWebPageSource::Outcome &outcome);
    void dropPage();

    QWebEngineProfile *m_profile;
    QString m_url;
    QPageLayout m_layout;
    Done m_done;
    QPointer<QWebEnginePage> m_page;
    // A page that printed before, for the first attempt, until loadAttempt takes it.
    QPointer<QWebEnginePage> m_reused;
    // Set when the attempt's load is under way. A reused page may still report the end of what
    // it did before this loader asked for its address (a refresh its last address asked for):
    // such a report, before this load's start, sends the attempt to a fresh page.
    bool m_started = false;
    // The printed page, kept for releasePage.
    bool m_printed = false;
    QTimer m_timer;
    int m_retries = 0;
    int m_pagesMade = 0;
    bool m_finished = false;
};
