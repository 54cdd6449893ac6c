/*
 * Searches a document's pages on worker threads and shows the matches as a table of page number
 * and snippet. startSearch puts one job per page into the Shared state; work takes jobs from there
 * and puts results back; consume, driven by a timer, moves them to the backlog and publishes them
 * as rows. Shared's lock guards what both sides touch, while rows, snippets and the worker list
 * stay with the model's thread. A generation number tells results of a superseded search from
 * current ones. A write to the document ends the workers through stopForWrite, and takeWriteStop
 * later tidies up on the model's side.
 */
#include "JXFolivoDocumentSearch.h"

#include "JXFolivoAnnotationFreeText.h"
#include "JXFolivoAnnotationText.h"
#include "JXFolivoAnnotationWidgetText.h"
#include "JXFolivoDocument.h"
#include "JXFolivoImprint.h"
#include "JXFolivoTextImprint.h"
#include "JXFolivoPage.h"
#include "KVPDFDocument.h"
#include "KVPDFPage.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QPoint>
#include <QThread>

#include <algorithm>
#include <cerrno>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Finished pages are looked for often, so that a search of prepared pages (a repeated one) ends
// at once; the count and progress are reported at most every 0.2 s while a search runs.
constexpr int kConsumeIntervalMs = 50;
constexpr int kReportIntervalMs = 200;
constexpr int kSnippetReach = 15;
constexpr int kWorkerNiceness = 5;

// Space and tab and the other separators of a line; a line break is any other white space.
bool isPlainWhiteSpace(QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; }
// Covers line feed, carriage return and the Unicode line and paragraph separators, but not the
// no-break space, which is in the Separator_Space category.
bool isLineBreak(QChar c) { return c.isSpace() && !isPlainWhiteSpace(c); }

} // namespace

// A thread count of zero or less asks for one worker per processor, with at least one in any case.
JXFolivoDocumentSearch::JXFolivoDocumentSearch(JXFolivoDocument *document, int threads, QObject *parent)
    : QAbstractTableModel(parent), m_document(document), m_threads(threads > 0 ? threads : std::max(1, QThread::idealThreadCount()))
{
    // Single shot, as consume starts the timer again itself: ticks cannot pile up behind a slow
    // one, and none follow once the search is done.
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &JXFolivoDocumentSearch::consume);
}

JXFolivoDocumentSearch::~JXFolivoDocumentSearch()
{
    // The jobs hold what they read; only the page in hand is waited for.
    stop();
}

// Start positions of the matches, ignoring case and without overlaps: "aa" in "aaaa" is found at 0
// and 2.
std::vector<int> JXFolivoDocumentSearch::matchesIn(const QString &text, const QString &string)
{
    std::vector<int> found;
    // An empty search string must not reach the loop: it would match at once and move from on by
    // nothing, for ever.
    if (string.isEmpty() || text.isEmpty())
        return found;
    qsizetype from = 0;
    // Signed sizes make this false at once when the string is longer than the text.
    while (from <= text.size() - string.size()) {
        const qsizetype at = text.indexOf(string, from, Qt::CaseInsensitive);
        if (at < 0)
            break;
        found.push_back(int(at));
        from = at + string.size();
    }
    return found;
}

// Finds words across a line-end hyphen by searching a joined text and mapping each hit back. For
// "exam-\nple" the joined text is "example" and at holds 0, 1, 2, 3, 6, 7, 8, so a search for
// "example" answers location 0 and length 9, hyphen and break included.
std::vector<JXFolivoDocumentSearch::Match> JXFolivoDocumentSearch::matchesInPageText(const QString &text, const QString &string)
{
    std::vector<Match> found;
    if (string.isEmpty() || text.isEmpty())
        return found;
    // The text with each line-end hyphen and its line break left out, and where each of its
    // characters stands in the page's text.
    QString joined;
    std::vector<int> at;
    joined.reserve(text.size());
    at.reserve(size_t(text.size()));
    for (qsizetype k = 0; k < text.size(); ++k) {
        // Only a hyphen between letters is taken as a word division, so a number range broken
        // after its hyphen keeps it. The test of k + 2 also keeps the look-ahead inside the text.
        if (text[k] == u'-' && k > 0 && text[k - 1].isLetter() && k + 2 < text.size() && isLineBreak(text[k + 1])
            && text[k + 2].isLetter()) {
            // Skips the hyphen here, and the loop's own step then passes the break. Neither gets
            // an entry in at, which must stay as long as joined.
            ++k;
            continue;
        }
        joined += text[k];
        at.push_back(int(k));
    }
    for (int location : matchesIn(joined, string)) {
        const int first = at[size_t(location)];
        // The position of the last matched character is looked up, not the one after it: that one
        // could lie beyond a left-out hyphen and make the match too long.
        const int last = at[size_t(location) + size_t(string.size()) - 1];
        found.push_back({first, last - first + 1});
    }
    return found;
}

// Cuts up to kSnippetReach characters either side of the match, trimmed to whole words on its own
// line. For "fox" in "The quick brown fox jumps over the lazy dog" the window is 1 to 34, the
// start moves to 4 and the end to 30, giving "quick brown fox jumps over" with the match at 12.
JXFolivoDocumentSearch::Snippet JXFolivoDocumentSearch::snippetAround(const QString &string, const QString &text, int location,
                                                                      int matchLength)
{
    const int length = int(text.size());
    // A location outside the text is pulled to its nearest end, so the indexing below stays in
    // range. A negative matchLength stands for the length of the search string.
    location = std::clamp(location, 0, length);
    const int matchEnd = std::min(length, location + (matchLength >= 0 ? matchLength : int(string.size())));
    const int windowStart = std::max(location - kSnippetReach, 0);
    const int windowEnd = std::min(length, matchEnd + kSnippetReach);

    // Walks back from the match first, so the nearest line break wins. Without one, the first
    // space from the window's left edge is taken, which drops a cut word but keeps the most
    // context.
    int start = -1;
    for (int k = location - 1; k >= windowStart && start < 0; --k)
        if (isLineBreak(text[k]))
            start = k + 1;
    for (int k = windowStart; k < location && start < 0; ++k)
        if (isPlainWhiteSpace(text[k]))
            start = k + 1;
    // Dots go in front only when the window has neither a break nor a space before the match, so
    // that its first word may be cut.
    const bool leading = start < 0 && windowStart < location;
    if (start < 0)
        start = windowStart;

    // The last white space in the window ends the snippet on a whole word. The scan further down
    // then moves the end to the first line break after the match, if one comes sooner.
    int lastSpace = -1;
    for (int k = windowEnd - 1; k >= matchEnd && lastSpace < 0; --k)
        if (text[k].isSpace())
            lastSpace = k;
    int end = windowEnd;
    const bool trailing = lastSpace < 0;
    if (!trailing) {
        end = lastSpace;
        for (int k = matchEnd; k < lastSpace; ++k)
            if (isLineBreak(text[k])) {
                end = k;
                break;
            }
    }

    Snippet snippet;
    snippet.text = text.mid(start, end - start);
    if (leading)
        snippet.text.prepend(QStringLiteral("..."));
    if (trailing)
        snippet.text.append(QStringLiteral("..."));
    // The range counts in the finished snippet, so it moves by the three dots when they were put
    // in front.
    snippet.matchStart = location - start + (leading ? 3 : 0);
    snippet.matchLength = matchEnd - location;
    return snippet;
}

// Takes the selection up to its first control character, such as a tab or a line break. Without
// one, find_if answers the end and the whole selection is used.
QString JXFolivoDocumentSearch::findStringFromSelection(const QString &selection)
{
    const auto control = std::find_if(selection.begin(), selection.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
    return selection.left(control - selection.begin());
}

// ---- Workers -----------------------------------------------------------------------------------

JXFolivoDocumentSearch::Job JXFolivoDocumentSearch::jobFor(int32_t index, uint64_t generation) const
{
    // Collects here what the worker will need, so that workers do not touch the page array. The
    // shared pointers keep page and engine document alive while the job waits. document stays null
    // when nothing shares the engine document.
    Job job;
    job.generation = generation;
    job.page = index;
    const std::shared_ptr<JXFolivoPage> &page = m_document->pages()[size_t(index)];
    job.pdfPage = page ? page->pdfPage() : nullptr;
    // A page listed by its document relies on it raw; the window may close mid-search.
    if (KVPDFDocument *owner = job.pdfPage ? job.pdfPage->document() : nullptr)
        job.document = owner->weak_from_this().lock();
    return job;
}

// No value means the page was cut short by shouldStop; a result without matches means it was
// searched and nothing was found. A job without an engine page gives the latter.
std::optional<JXFolivoDocumentSearch::PageResult> JXFolivoDocumentSearch::searchPage(const Job &job, const QString &string,
                                                                                    const std::function<bool()> &shouldStop)
{
    PageResult result;
    result.generation = job.generation;
    result.page = job.page;
    if (!job.pdfPage)
        return result;
    if (!job.pdfPage->prepareForSelection(nullptr, shouldStop))
        return std::nullopt;
    result.text = job.pdfPage->pageString();
    result.matches = matchesInPageText(result.text, string);
    return result;
}

// Takes its state by shared pointer and uses no member of the search object, so a worker depends
// only on what it holds itself.
void JXFolivoDocumentSearch::work(std::shared_ptr<Shared> shared, std::shared_ptr<std::atomic<bool>> ended)
{
    // One worker per processor would take the processors from the window's thread, which must
    // keep answering while the search runs: the workers yield to it (Linux sets a nice value
    // per thread).
    const auto thread = id_t(syscall(SYS_gettid));
    // -1 is a valid nice value as well as getpriority's error answer, so only errno tells them
    // apart, and it has to be cleared first.
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, thread);
    // 19 is the weakest priority Linux knows: a thread at 17 goes to 19, not 22.
    if (errno == 0)
        setpriority(PRIO_PROCESS, thread, std::min(nice + kWorkerNiceness, 19));
    const std::function<bool()> stopAsked = [&shared] { return shared->stopping.load(std::memory_order_relaxed); };
    // Nothing a worker does is an edit, not even letting go of the last hold on a closed
    // window's document: a write entry here would wait for this very thread.
    const KVPDFDocument::ReadingOnThisThread reader;
    for (;;) {
        Job job;
        QString string;
        {
            std::lock_guard<std::mutex> hold(shared->lock);
            // Looking at the queue and leaving the count happen under one lock. startSearch fills
            // the queue and reads running under the same lock, so it cannot count on a worker that
            // has already decided to leave.
            if (shared->queue.empty() || shared->stopping.load()) {
                --shared->running;
                break;
            }
            job = std::move(shared->queue.front());
            shared->queue.pop_front();
            // Copied under the lock, because a new search may replace the string while this page
            // is still being read.
            string = shared->string;
        }
        std::optional<PageResult> result;
        {
            // The scope covers one page and ends before the lock is taken again, so the document
            // is not held for reading between pages.
            std::optional<KVPDFDocument::ReadingScope> reading;
            if (job.document)
                reading.emplace(*job.document);
            result = searchPage(job, string, stopAsked);
        }
        std::lock_guard<std::mutex> hold(shared->lock);
        // A page of a superseded search finishes into nothing, and so does one a stop cut short.
        if (result && result->generation == shared->generation && !shared->stopping.load())
            shared->finished.push_back(std::move(*result));
    }
    // Wakes stopForWrite, which waits for running to reach 0.
    shared->ended.notify_all();
    // Set as the last step, so that joining a thread whose flag is up takes next to no time.
    ended->store(true);
}

// Called through the registration when the document is about to be written, and returns only when
// no worker is reading. It touches nothing but Shared, since a write may come from another thread
// than the model's; the flag leaves the rest to takeWriteStop.
void JXFolivoDocumentSearch::stopForWrite(Shared &shared)
{
    std::unique_lock<std::mutex> hold(shared.lock);
    shared.queue.clear();
    shared.stoppedByWrite = true;
    shared.stopping.store(true);
    // The wait lets go of the lock, which the workers need in order to count themselves out.
    shared.ended.wait(hold, [&shared] { return shared.running == 0; });
}

// Registers once per engine document, however many of its pages are queued. The callback holds
// Shared weakly, so a registration left with the document does not keep the search state alive.
void JXFolivoDocumentSearch::registerReaders()
{
    std::vector<std::shared_ptr<void>> registrations;
    std::vector<KVPDFDocument *> documents;
    {
        std::lock_guard<std::mutex> hold(m_shared->lock);
        for (const Job &job : m_shared->queue)
            if (job.document && std::find(documents.begin(), documents.end(), job.document.get()) == documents.end()) {
                documents.push_back(job.document.get());
                registrations.push_back(job.document->registerBackgroundReader([shared = std::weak_ptr<Shared>(m_shared)] {
                    if (const std::shared_ptr<Shared> held = shared.lock())
                        stopForWrite(*held);
                }));
            }
    }
    // The new registrations stand before the old go: no write finds the workers unregistered.
    std::swap(m_registrations, registrations);
}

// The model's half of a stop by a write. It answers false when there was none; otherwise it drops
// the results not yet shown, marks the search out of date and answers true, so that the caller can
// tell the view. Rows already published stay.
bool JXFolivoDocumentSearch::takeWriteStop()
{
    {
        std::lock_guard<std::mutex> hold(m_shared->lock);
        if (!m_shared->stoppedByWrite)
            return false;
        m_shared->stoppedByWrite = false;
        m_shared->finished.clear();
    }
    // Done after the lock is released: a worker needs the lock to leave its loop, and joining it
    // under the lock would wait for ever.
    joinWorkers();
    m_registrations.clear();
    // Searched before the write, these pages may show text that is gone.
    m_backlog.clear();
    m_outOfDate = true;
    m_stoppedByWrite = true;
    m_timer.stop();
    return true;
}

void JXFolivoDocumentSearch::reapEndedWorkers()
{
    // Workers still busy are moved to the front and kept. Only threads that have raised their flag
    // are joined, so this does not wait for a page in hand.
    auto ended = std::partition(m_workers.begin(), m_workers.end(), [](const Worker &w) { return !w.ended->load(); });
    for (auto it = ended; it != m_workers.end(); ++it)
        it->thread.join();
    // Erased only after the join, as destroying a std::thread that is still joinable ends the
    // program.
    m_workers.erase(ended, m_workers.end());
}

// Waits for the threads to leave their loop; the caller must not hold Shared's lock. Unless
// stopping is set, they first work through the whole queue.
void JXFolivoDocumentSearch::joinWorkers()
{
    for (Worker &worker : m_workers)
        worker.thread.join();
    m_workers.clear();
}

// Results that are found but not yet shown count as running too, and so does a write stop that has
// not been tidied up.
bool JXFolivoDocumentSearch::isRunning() const
{
    std::lock_guard<std::mutex> hold(m_shared->lock);
    return m_shared->running > 0 || !m_shared->queue.empty() || !m_shared->finished.empty() || !m_backlog.empty()
           || m_shared->stoppedByWrite;
}

void JXFolivoDocumentSearch::clearRows()
{
    beginResetModel();
    m_published.clear();
    m_snippets.clear();
    m_backlog.clear();
    m_count = 0;
    endResetModel();
}

// Replaces the search without waiting for the old one. The new generation outdates pages still in
// hand, and workers already running carry on with the new queue. An empty string or a missing
// document queues nothing, which just clears the table.
void JXFolivoDocumentSearch::startSearch(const QString &string)
{
    m_outOfDate = false;
    m_stoppedByWrite = false;
    m_string = string;
    ++m_generation;
    const int32_t total = m_document && !string.isEmpty() ? int32_t(m_document->pageCount()) : 0;
    m_pageTotal = total;
    // Built before the lock is taken, so running workers are not held up while the pages are gone
    // through.
    std::deque<Job> jobs;
    for (int32_t index = 0; index < total; ++index)
        jobs.push_back(jobFor(index, m_generation));
    int toStart = 0;
    {
        std::lock_guard<std::mutex> hold(m_shared->lock);
        m_shared->generation = m_generation;
        m_shared->string = string;
        m_shared->queue = std::move(jobs);
        m_shared->finished.clear();
        m_shared->stopping.store(false);
        m_shared->stoppedByWrite = false;
        if (!m_shared->queue.empty()) {
            // Starts only the missing workers: with 8 threads allowed, 100 pages and 3 still
            // running, 5 are added. With 3 pages and 5 running the difference is -2, and the count
            // is left as it is.
            toStart = std::min<int>(m_threads, int(m_shared->queue.size())) - m_shared->running;
            // Counted before they start, so a start never misses a running worker.
            m_shared->running += std::max(toStart, 0);
        }
    }
    // Comes before the new threads start, so that a write can already stop them when they begin to
    // read.
    registerReaders();
    clearRows();
    reapEndedWorkers();
    for (int k = 0; k < toStart; ++k) {
        auto ended = std::make_shared<std::atomic<bool>>(false);
        m_workers.push_back({std::thread(&JXFolivoDocumentSearch::work, m_shared, ended), ended});
    }
    m_lastReportMs = QDateTime::currentMSecsSinceEpoch();
    emit progressChanged();
    if (total > 0)
        m_timer.start(kConsumeIntervalMs);
    else
        m_timer.stop();
}

// Ends the search and waits for the workers. The order matters: stopping goes up, the threads are
// joined, and only then is it lowered, or a worker might miss it.
void JXFolivoDocumentSearch::stop()
{
    bool cutShort = false;
    {
        std::lock_guard<std::mutex> hold(m_shared->lock);
        // Read before the queue is emptied, since afterwards nothing would show that pages were
        // left unsearched.
        cutShort = !m_shared->queue.empty() || m_shared->running > 0 || !m_shared->finished.empty() || !m_backlog.empty()
                   || m_shared->stoppedByWrite;
        m_shared->queue.clear();
        m_shared->stopping.store(true);
    }
    takeWriteStop();
    joinWorkers();
    m_registrations.clear();
    {
        std::lock_guard<std::mutex> hold(m_shared->lock);
        m_shared->stopping.store(false);
    }
    // Pages searched but not yet shown may predate the change that stops the search: they go
    // with it, and the rerun of an out-of-date search brings them back.
    {
        std::lock_guard<std::mutex> hold(m_shared->lock);
        m_shared->finished.clear();
    }
    m_backlog.clear();
    if (cutShort)
        m_outOfDate = true;
}

// Runs the last string again if something made its results stale, and answers whether it did.
bool JXFolivoDocumentSearch::restartOutOfDate()
{
    if (!m_outOfDate)
        return false;
    startSearch(m_string);
    return true;
}

// ---- The consumer (main thread) ----------------------------------------------------------------

void JXFolivoDocumentSearch::consume()
{
    if (takeWriteStop()) {
        emit progressChanged();
        emit stoppedByWrite();
        return;
    }
    bool workersDone = false;
    {
        // Only moves the results over while holding the lock; the slow part, making rows, comes
        // after it is released, so workers can go on delivering.
        std::lock_guard<std::mutex> hold(m_shared->lock);
        for (PageResult &result : m_shared->finished)
            m_backlog.push_back(std::move(result));
        m_shared->finished.clear();
        // Read under the same lock that emptied finished: with no worker running and no job
        // queued, no further result can arrive.
        workersDone = m_shared->running == 0 && m_shared->queue.empty();
    }
    QElapsedTimer slice;
    slice.start();
    // Publishing stops after a slice of time, and what is left waits in the backlog for the next
    // tick, so that many matches do not block the window.
    while (!m_backlog.empty() && slice.elapsed() < kSliceMs) {
        PageResult result = std::move(m_backlog.front());
        m_backlog.pop_front();
        if (result.generation == m_generation)
            publish(result);
    }
    // A write while the pages were moved in (on this thread, or a save on another) left them
    // out of date.
    if (takeWriteStop()) {
        emit progressChanged();
        emit stoppedByWrite();
        return;
    }
    if (workersDone)
        reapEndedWorkers();
    const bool done = workersDone && m_backlog.empty();
    // With no worker left to read the document, later writes need not call on this search.
    if (done)
        m_registrations.clear();
    const int64_t now = QDateTime::currentMSecsSinceEpoch();
    // The end is reported whatever the interval says, or the view could be left with the last
    // count before it.
    if (done || now - m_lastReportMs >= kReportIntervalMs) {
        m_lastReportMs = now;
        emit progressChanged();
    }
    // With pages still in the backlog the timer fires again as soon as waiting events are handled;
    // otherwise it gives the workers time to finish more.
    if (!done)
        m_timer.start(m_backlog.empty() ? kConsumeIntervalMs : 0);
}

// Lists the page's text matches first and then those in its objects, which are searched here and
// not by the workers.
std::vector<JXFolivoDocumentSearch::Row> JXFolivoDocumentSearch::rowsOfPage(const PageResult &result)
{
    std::vector<Row> rows;
    for (const Match &match : result.matches)
        rows.push_back({result.page, match.location, result.text, {}, false, Where::PageText, match.length});
    // The result carries an index, and the page array may have become shorter since the job was
    // made.
    if (!m_document || result.page < 0 || size_t(result.page) >= m_document->pageCount())
        return rows;
    const std::shared_ptr<JXFolivoPage> &page = m_document->pages()[size_t(result.page)];
    // Building the object list reads the page's content; a page without objects skips it.
    if (!page || !page->hasImprints())
        return rows;
    for (const std::shared_ptr<JXFolivoImprint> &imprint : page->drawingImprints()) {
        if (!imprint)
            continue;
        const QString text = imprint->searchStringRep();
        const std::vector<int> found = matchesIn(text, m_string);
        if (found.empty())
            continue;
        // Text box is what remains when none of the three annotation types fits.
        Where where = Where::TextBox;
        if (dynamic_cast<const JXFolivoAnnotationText *>(imprint.get()))
            where = Where::Note;
        else if (dynamic_cast<const JXFolivoAnnotationFreeText *>(imprint.get()))
            where = Where::FreeText;
        else if (dynamic_cast<const JXFolivoAnnotationWidgetText *>(imprint.get()))
            where = Where::Field;
        // Object text is searched as it stands, without joining hyphens, so a match is just as
        // long as the search string.
        for (int location : found)
            rows.push_back({result.page, location, text, imprint, true, where, int32_t(m_string.size())});
    }
    return rows;
}

// Adds up the rows of the pages before this one. Workers finish in no fixed order, so a page may
// have to go in between others: with 3 rows on page 0 and 4 on page 2, page 1 starts at row 3.
int JXFolivoDocumentSearch::firstRowOfPage(int32_t page) const
{
    int first = 0;
    for (auto it = m_published.begin(); it != m_published.end() && it->first < page; ++it)
        first += int(it->second.size());
    return first;
}

void JXFolivoDocumentSearch::publish(const PageResult &result)
{
    std::vector<Row> rows = rowsOfPage(result);
    if (rows.empty()) {
        // Leaves an empty entry for a page without matches. It returns before beginInsertRows,
        // whose last row is inclusive and would lie before the first one here.
        m_published[result.page];
        return;
    }
    const int first = firstRowOfPage(result.page);
    beginInsertRows({}, first, first + int(rows.size()) - 1);
    m_count += int(rows.size());
    m_published[result.page] = std::move(rows);
    // Snippets are cached by row number, and rows below the insertion have just moved.
    m_snippets.clear();
    endInsertRows();
}

// Searches one changed page again on the calling thread, taking its old rows out before the new
// ones go in. If the page is unknown, a search is still running or there is no string, it only
// marks the results out of date.
void JXFolivoDocumentSearch::refreshPage(JXFolivoPage *page)
{
    const long index = page && m_document ? m_document->indexOfPage(page) : -1;
    if (index < 0 || isRunning() || m_string.isEmpty()) {
        // A page still in the workers' hands would be counted twice.
        m_outOfDate = true;
        return;
    }
    if (auto it = m_published.find(int32_t(index)); it != m_published.end() && !it->second.empty()) {
        const int first = firstRowOfPage(int32_t(index));
        beginRemoveRows({}, first, first + int(it->second.size()) - 1);
        // Uses the entry, so it has to come before the erase.
        m_count -= int(it->second.size());
        m_published.erase(it);
        m_snippets.clear();
        endRemoveRows();
    }
    if (const std::optional<PageResult> result = searchPage(jobFor(int32_t(index), m_generation), m_string))
        publish(*result);
    emit progressChanged();
}

// ---- Rows --------------------------------------------------------------------------------------

const JXFolivoDocumentSearch::Row *JXFolivoDocumentSearch::rowAt(int index, int32_t *previousPage) const
{
    if (index < 0 || index >= m_count)
        return nullptr;
    int before = 0;
    for (const auto &[page, rows] : m_published) {
        const int n = int(rows.size());
        if (index < before + n) {
            // previousPage tells data whether a page's block starts here: the row's own page
            // inside a block, -1 for the very first row, -2 for the first row of a later page.
            // Neither negative value can equal a page index.
            if (previousPage)
                *previousPage = index > before ? page : (index > 0 ? -2 : -1);
            return &rows[size_t(index - before)];
        }
        before += n;
    }
    return nullptr;
}

std::optional<JXFolivoDocumentSearch::Row> JXFolivoDocumentSearch::resultAt(int index) const
{
    if (const Row *row = rowAt(index, nullptr))
        return *row;
    return std::nullopt;
}

int64_t JXFolivoDocumentSearch::locationToShow(const Row &row) const { return matchToShow(row).location; }

// The page may have changed since the search, so its text is searched again. The first match at or
// after the old location is taken, else the last one: with 40 stored and matches now at 12 and 38,
// the answer is the one at 38. Object rows, and pages where nothing is found any more, keep the
// stored match.
JXFolivoDocumentSearch::Match JXFolivoDocumentSearch::matchToShow(const Row &row) const
{
    const Match asFound{row.location, row.length > 0 ? row.length : int(m_string.size())};
    if (row.objectRow || !m_document || row.page < 0 || size_t(row.page) >= m_document->pageCount())
        return asFound;
    const std::shared_ptr<JXFolivoPage> &page = m_document->pages()[size_t(row.page)];
    if (!page || !page->pdfPage())
        return asFound;
    page->pdfPage()->prepareForSelection();
    const std::vector<Match> now = matchesInPageText(page->pdfPage()->pageString(), m_string);
    const auto after =
        std::find_if(now.begin(), now.end(), [&row](const Match &match) { return match.location >= row.location; });
    if (after != now.end())
        return *after;
    return now.empty() ? asFound : now.back();
}

QString JXFolivoDocumentSearch::labelOf(Where where)
{
    switch (where) {
    case Where::PageText: return {};
    case Where::TextBox: return QStringLiteral("Text box");
    case Where::FreeText: return QStringLiteral("Free text");
    case Where::Note: return QStringLiteral("Note");
    case Where::Field: return QStringLiteral("Field");
    }
    return {};
}

// A valid parent gets 0 here and in columnCount, since the rows of a flat table have no children.
int JXFolivoDocumentSearch::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : m_count; }

int JXFolivoDocumentSearch::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : 2; }

QVariant JXFolivoDocumentSearch::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    int32_t previousPage = -1;
    const Row *row = rowAt(index.row(), &previousPage);
    if (!row)
        return {};
    if (index.column() == 0) {
        // The number shows on a page's first row only.
        if (role != Qt::DisplayRole || previousPage == row->page)
            return {};
        return QString::number(row->page + 1);
    }
    if (role != Qt::DisplayRole && role != kMatchRangeRole && role != kWhereRole)
        return {};
    if (role == kWhereRole)
        return int(row->where);
    // Built when a row is first asked for and then kept, as the text and match range roles both
    // need it. Whatever moves rows clears this cache.
    auto cached = m_snippets.find(index.row());
    if (cached == m_snippets.end()) {
        Snippet snippet = snippetAround(m_string, row->text, row->location, row->length);
        const QString label = labelOf(row->where);
        if (!label.isEmpty()) {
            snippet.text.prepend(label + QStringLiteral(": "));
            // The match moves by the label and the two characters after it: "Note: " shifts it by
            // 6.
            snippet.matchStart += int(label.size()) + 2;
        }
        cached = m_snippets.emplace(index.row(), std::move(snippet)).first;
    }
    // The point is only a carrier for two numbers: x is the match's start in the snippet and y its
    // length.
    if (role == kMatchRangeRole)
        return QPoint(cached->second.matchStart, cached->second.matchLength);
    return cached->second.text;
}
