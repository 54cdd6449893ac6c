#pragma once
// A web-page import without its dialog: from a start address, the pages it leads to, level by
// level, printed by a page source (JXImportWebPageSource.h), then joined into one PDF: the
// pages in discovery order, an outline with a root entry (the start page's title, else "TOC")
// and one child per later page that has a title, and links between imported pages turned into
// links to their first pages. The dialog (app/JXImportFromHTMLDialog) drives it and opens the
// result.
//
// Crawl: each report is handled on the main thread, in the order they arrive. A page's links
// are followed while it has levels left: its URI links whose extension is not excluded, cut at
// their fragment and kept by the follow mode (filterLinks), each new address once. Up to
// `maxPages` printed pages are kept; the page that takes the count over the budget sounds one
// beep (the `beep` signal), is left out, and from then on no link is followed; loads already
// started still finish, and later pages are left out too.
//
// Join: when every address has arrived, once, on a worker thread of its own, which Cancel
// stops between pages. The result is checked by opening it again: bytes that do not open, or
// have no pages, end the import as failed.
//
// Ends with exactly one of: `finished` (the joined bytes), `failed` (a reason for the user: the
// start page did not load, nothing was printed, the result did not open), or nothing after
// cancel(). file:// links are followed only from a start address that is itself a file URL,
// whatever the follow mode, so a web page can never pull the user's files into the result.
//
// Ownership: owns the page source. Threads: main thread only, but for the join's worker, which
// works on the documents alone and reports through queued signals.
#include "JXImportWebPageSource.h"
#include "JXURLDoc.h"

#include <QObject>
#include <QPageLayout>
#include <QStringList>

#include <QHash>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

class JXImportFromHTML : public QObject {
    Q_OBJECT
public:
    // Tags of the follow pop-up.
    enum Follow : int { FollowFolder = 0, FollowSite = 1, FollowAll = 2 };

    struct Settings {
        int levels = 2;
        int follow = FollowFolder;
        int maxPages = 200;
        QStringList discludeExtensions = JXURLDoc::defaultDiscludeExtensions();
        QPageLayout layout;
    };

    JXImportFromHTML(std::unique_ptr<JXImportWebPageSource> source, Settings settings, QObject *parent = nullptr);
    ~JXImportFromHTML() override;

    // Starts with the start page; call once.
    void doImport(const QString &address);
    // Stops every load and the join; nothing is reported afterwards. Safe to call twice.
    void cancel();
    bool isCanceled() const { return m_canceled; }
    bool isJoining() const { return m_joining; }

    // Every address of the crawl in discovery order, with its state.
    const std::vector<JXURLDoc> &documents() const { return m_documents; }
    int totalPages() const { return m_totalPages; }
    bool pagesExceeded() const { return m_pagesExceeded; }
    // The links left out, each as "IGNORING LINK: address" was logged.
    const QStringList &ignoredLinks() const { return m_ignored; }

    // ---- Link rules --------------------------------------------------------------------------
    // Cuts each address at its fragment (keeping a query written after it: "a.html#x?y=1" is
    // "a.html?y=1"), drops those of another scheme than http, https and file, then those the
    // follow mode leaves out for `start`: mode 0 addresses under the start's folder prefix,
    // mode 1 a file start's file URLs or a web start's host, mode 2 all. From a web start no
    // file URL is kept. Every address dropped is appended to `ignored` when given.
    static QStringList filterLinks(QStringList links, int follow, const QString &start, QStringList *ignored = nullptr);
    // The address up to and with its last "/"; "/" added to an address of scheme and host only;
    // unchanged without any "/".
    static QString folderPrefix(const QString &address);

    // ---- Join ----------------------------------------------------------------------------------
    // Joins `documents` (failed ones skipped) into the first one and answers the current bytes;
    // empty when none printed or `canceled` turned true. Sets each one's startingPageNo.
    // `percent` (may be empty) is told the share done after each page, `phase` the text of each
    // phase. Runs on any thread; the documents must be used by nobody else meanwhile.
    static QByteArray join(std::vector<JXURLDoc> &documents, const std::atomic_bool &canceled,
                           const std::function<void(int percent)> &percent = {},
                           const std::function<void(const QString &text)> &phase = {});
    // Each URI link of `joined` whose address, cut at its first "#", is one of `starts` becomes
    // a link to the page at that index.
    static void updateLinksToIncorporatedPages(KVPDFDocument &joined, const QHash<QString, size_t> &starts);

signals:
    // Loading: the address being loaded (empty in between), addresses done and known, pages.
    void progress(const QString &address, int processed, int known, int pages);
    // A phase of the join, as a text for the progress label.
    void phase(const QString &text);
    void joinProgress(int percent);
    void beep();
    void finished(const QByteArray &pdf);
    void failed(const QString &reason);

private:
    void pageLoaded(int uid, const JXImportWebPageSource::Outcome &outcome);
    void startLoad(int index);
    bool loadedAll() const;
    void postprocess();
    void joinDone(const QByteArray &bytes);

    std::unique_ptr<JXImportWebPageSource> m_source;
    Settings m_settings;
    std::vector<JXURLDoc> m_documents;
    QStringList m_ignored;
    int m_totalPages = 0;
    int m_processed = 0;
    bool m_pagesExceeded = false;
    bool m_canceled = false;
    bool m_joining = false;
    bool m_ended = false;
    std::atomic_bool m_joinCanceled{false};
    std::thread m_joiner;
};
