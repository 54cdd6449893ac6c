/*
 * Loads a start page and the pages it links to as PDF documents, then joins them into one.
 * m_documents is the work list: a page's index in it is the uid given to the source and reported
 * back to pageLoaded, so entries are appended and not reordered. Each page that is kept may add
 * links that pass filterLinks, and once no entry is still loading, postprocess joins the pages on
 * a worker thread. The outcome is signalled as finished or failed; after cancel neither is sent.
 */
#include "JXImportFromHTML.h"

#include "KVFileCheck.h"
#include "KVLog.h"
#include "KVPDFDocument.h"

#include <QUrl>

#include <algorithm>

JXImportFromHTML::JXImportFromHTML(std::unique_ptr<JXImportWebPageSource> source, Settings settings, QObject *parent)
    : QObject(parent), m_source(std::move(source)), m_settings(std::move(settings))
{
    m_source->setReport([this](int uid, const JXImportWebPageSource::Outcome &outcome) { pageLoaded(uid, outcome); });
}

// The worker uses this object's settings, flags and signals, so the thread must have ended before
// the members go. The flag is raised first to let join stop early.
JXImportFromHTML::~JXImportFromHTML()
{
    m_canceled = true;
    m_joinCanceled = true;
    m_source->stop();
    if (m_joiner.joinable())
        m_joiner.join();
}

void JXImportFromHTML::doImport(const QString &address)
{
    // Use one object per import: the page counts and the ended flag are not set back here. The
    // start page gets index 0, which pageLoaded and the link rules rely on.
    m_documents.clear();
    m_documents.push_back({address, nullptr, false, m_settings.levels, 0});
    startLoad(0);
}

void JXImportFromHTML::cancel()
{
    if (m_canceled)
        return;
    // Does not wait for the worker; its result is dropped when it reaches the main thread.
    m_canceled = true;
    m_joinCanceled = true;
    m_source->stop();
}

void JXImportFromHTML::startLoad(int index)
{
    const QString url = m_documents[size_t(index)].url;
    emit progress(url, m_processed, int(m_documents.size()), m_totalPages);
    // The web engine reads a local page whole, and a pipe never finishes loading: only a file
    // within the page limit is handed on. The refusal arrives as a load's would, later.
    if (const QUrl address(url); address.isLocalFile()) {
        if (const QString refusal = kvFileRefusal(address.toLocalFile(), KVFileKind::WebPage); !refusal.isEmpty()) {
            // A direct call would re-enter pageLoaded from its own loop. A refused last link would
            // then finish the import inside that call, and the outer one would start the joining a
            // second time.
            QMetaObject::invokeMethod(
                this, [this, index, url, refusal] { pageLoaded(index, {url, nullptr, refusal}); }, Qt::QueuedConnection);
            return;
        }
    }
    m_source->load(url, index, m_settings.layout);
}

bool JXImportFromHTML::loadedAll() const
{
    return std::all_of(m_documents.begin(), m_documents.end(), [](const JXURLDoc &each) { return each.arrived(); });
}

void JXImportFromHTML::pageLoaded(int uid, const JXImportWebPageSource::Outcome &outcome)
{
    // Turns away late, repeated and out-of-range reports, so an entry is counted in m_processed
    // once. The sign is tested before the cast, which would make a negative uid huge.
    if (m_canceled || m_ended || uid < 0 || size_t(uid) >= m_documents.size() || m_documents[size_t(uid)].arrived())
        return;
    ++m_processed;
    std::shared_ptr<KVPDFDocument> document = outcome.pdfdoc;
    QString reason = outcome.reason;
    if (document && document->pageCount() == 0) {
        document.reset();
        reason = QStringLiteral("The page printed to nothing.");
    }
    // Nothing can be joined without the start page: the import ends here, saying why.
    if (uid == 0 && !document) {
        // Set before stop(), so that a report arriving from then on is ignored.
        m_ended = true;
        m_source->stop();
        emit failed(QStringLiteral("The page “%1” could not be loaded. %2").arg(outcome.url, reason));
        return;
    }
    if (document && !m_pagesExceeded) {
        // Reaching the limit exactly is allowed. With a limit of 100 and 90 pages so far, a
        // document of 15 makes 105: it is counted but left out, and so is every later one, however
        // short.
        if (m_totalPages + int(document->pageCount()) > m_settings.maxPages) {
            emit beep();
            m_pagesExceeded = true;
        }
        m_totalPages += int(document->pageCount());
    }
    if (!document)
        kvLog(QStringLiteral("FAILED: %1 %2").arg(outcome.url, reason));
    // This reference is good only until links are appended below, as growing the list may move its
    // entries.
    JXURLDoc &entry = m_documents[size_t(uid)];
    if (!document || m_pagesExceeded)
        entry.failed = true;
    else
        entry.doc = document;

    if (!entry.failed) {
        int remaining = 0;
        const std::optional<QStringList> links =
            JXURLDoc::linksToFollowOrNil(*entry.doc, entry.levels, &remaining, m_settings.discludeExtensions);
        if (links) {
            QStringList ignored;
            const QStringList kept = filterLinks(*links, m_settings.follow, m_documents.front().url, &ignored);
            for (const QString &each : ignored) {
                kvLog(QStringLiteral("IGNORING LINK: %1").arg(each));
                m_ignored.append(each);
            }
            const size_t first = m_documents.size();
            // The search includes links added in this same loop, so repeats within one page are
            // dropped as well. Addresses are compared as exact text.
            for (const QString &link : kept)
                if (std::none_of(m_documents.begin(), m_documents.end(), [&](const JXURLDoc &each) { return each.url == link; }))
                    m_documents.push_back({link, nullptr, false, remaining, 0});
            // Loading starts after all links are listed, so the progress total already includes
            // them. The cancel test is repeated because a receiver of progress may cancel during
            // the loop.
            for (size_t i = first; i < m_documents.size() && !m_canceled; ++i)
                startLoad(int(i));
        }
    }
    if (m_canceled)
        return;
    // Name a page still loading, or none once every page is in.
    auto loading = std::find_if(m_documents.begin(), m_documents.end(), [](const JXURLDoc &each) { return !each.arrived(); });
    emit progress(loading == m_documents.end() ? QString() : loading->url, m_processed, int(m_documents.size()), m_totalPages);
    if (loading == m_documents.end())
        postprocess();
}

void JXImportFromHTML::postprocess()
{
    m_ended = true;
    m_joining = true;
    // The worker has the documents to itself: nothing on the main thread reads them from here on.
    m_joiner = std::thread([this, documents = m_documents]() mutable {
        // These signals are emitted on the worker thread; with Qt's default connection, receivers
        // living on the main thread get them queued there.
        const auto percent = [this](int value) { emit joinProgress(value); };
        const auto named = [this](const QString &text) { emit phase(text); };
        // Pages that were printed and then not written are not "no page printed".
        const bool printed = std::any_of(documents.begin(), documents.end(), [](const JXURLDoc &each) { return !each.failed && each.doc; });
        QByteArray bytes = join(documents, m_joinCanceled, percent, named);
        QString failure;
        if (!m_joinCanceled) {
            if (bytes.isEmpty() && !printed) {
                failure = m_pagesExceeded ? QStringLiteral("No page fits within the budget of %1 pages.").arg(m_settings.maxPages)
                                          : QStringLiteral("No page could be printed.");
            } else {
                // What a user is handed must open: check it as the window will read it.
                if (!JXURLDoc::openedWithPages(bytes))
                    failure = QStringLiteral("The joined pages do not make a document that opens.");
            }
        }
        documents.clear();
        // Back on the thread this object lives in, where m_joining and m_canceled are used. The
        // cancel test is needed again, since cancel may have come after the worker's own test. Qt
        // drops the queued call if the object is gone by then.
        QMetaObject::invokeMethod(
            this,
            [this, bytes, failure] {
                m_joining = false;
                if (m_canceled)
                    return;
                if (!failure.isEmpty())
                    emit failed(failure);
                else
                    emit finished(bytes);
            },
            Qt::QueuedConnection);
    });
}

// ---- Link rules ---------------------------------------------------------------------------------

QString JXImportFromHTML::folderPrefix(const QString &address)
{
    const qsizetype first = address.indexOf(u'/');
    if (first < 0)
        return address;
    // Keeps everything up to the last slash: "docs/a/b.html" gives "docs/a/". The closing slash
    // matters to filterLinks, as without it "docs/ab.html" would count as inside "docs/a".
    const qsizetype last = address.lastIndexOf(u'/');
    // "http://host": the two slashes of the scheme are all there is, so the host is the folder.
    if (first == last || first + 1 == last)
        return address + u'/';
    return address.left(last + 1);
}

// Works in two passes: first fragments are cut and other schemes dropped, then the follow rule is
// applied. Order is kept, and so are duplicates, such as two links that differed only in their
// fragment; pageLoaded removes those. `ignored` may be null.
QStringList JXImportFromHTML::filterLinks(QStringList links, int follow, const QString &start, QStringList *ignored)
{
    const auto drop = [ignored](const QString &link) {
        if (ignored)
            ignored->append(link);
    };
    QStringList schemed;
    for (QString link : links) {
        const qsizetype hash = link.indexOf(u'#');
        if (hash >= 0) {
            // "page.html#a?x=1" asks for page.html?x=1; a query before the fragment stays anyway.
            const qsizetype question = link.indexOf(u'?');
            // Without a "?" the index is -1, which is not beyond the "#", so only the part before
            // the fragment stays.
            link = link.left(hash) + (question > hash ? link.mid(question) : QString());
        }
        if (link.startsWith(u"http://") || link.startsWith(u"https://") || link.startsWith(u"file://"))
            schemed.append(link);
        else
            drop(link);
    }
    const bool fileStart = start.startsWith(u"file://");
    const QString prefix = folderPrefix(start);
    const QString host = QUrl(start).host();
    QStringList kept;
    for (const QString &link : schemed) {
        const bool fileLink = link.startsWith(u"file://");
        bool keep = true;
        // A web page never leads to local files, whatever `follow` says. A value other than
        // FollowFolder and FollowSite keeps all links that pass this test.
        if (fileLink && !fileStart)
            keep = false;
        else if (follow == FollowFolder)
            keep = link.startsWith(prefix);
        else if (follow == FollowSite)
            keep = fileStart ? fileLink : QUrl(link).host().compare(host, Qt::CaseInsensitive) == 0;
        if (keep)
            kept.append(link);
        else
            drop(link);
    }
    return kept;
}
