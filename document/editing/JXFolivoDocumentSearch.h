#pragma once
// The live search of a whole document for a typed string, kept as a table of result rows: column
// 0 the page number (on a page's first row only), column 1 the context snippet, whose match the
// view sets in bold (kMatchRangeRole). The sidebar only shows it.
//
// Rows. A row is a match in the page text (a character index into the page string the text
// selection prepares, so that a result can select it) or inside one of the page's objects (text
// boxes, notes, fields: an index into the object's searchStringRep(), with the object held
// weakly). A page's rows come page text first, then its objects in list order, each in text
// order; pages in ascending order whatever order they finish in. Matching ignores case and
// nothing else ("PDF" finds "pdf"; "e" never finds an accented e); matches never overlap.
//
// Progress. Pages are searched on worker threads (std::thread, idealThreadCount of them unless
// told otherwise). A page joins the table whole: its rows and its count together, inserted at
// their place with beginInsertRows, so a row never shows another page's match and a selected
// row stays on its result while earlier pages arrive. A main-thread timer (every 50 ms while a
// search runs) moves finished pages in; the object rows of a page come from a snapshot (text, weak object) the main thread takes
// of the page's drawing imprints as it moves the page in, in slices short enough that the window
// keeps answering. progressChanged() reports at most every 0.2 s while a search runs, and once
// when it ends.
//
// Generations. A new string replaces a running search: the queue is emptied, the pages in hand
// finish into nothing, and only rows of the new string are published. An empty string starts no
// thread and leaves no rows. A one-page refresh (after an edit of that page) replaces that page's
// rows only; while workers run it only marks the search out of date, since the page may still be
// in their hands. stop() and the destructor end the workers and join them after the page in
// hand; a stopped search is out of date and restartOutOfDate() runs it again whole.
//
// Threads: every public function on the main thread. Workers read only what their job holds (the
// engine page and its document, shared), never the application document or its imprints. While
// they may read, the search is registered with each engine document as a background reader
// (KVPDFDocument::registerBackgroundReader): any write to the document, on any thread, first
// empties the queue, makes the page in hand give up its drawing for column order, and waits for
// the workers to end. The pages they had searched are dropped (they may predate the write), the
// search is marked out of date and stoppedByWrite() is sent; whoever shows the rows reruns it
// once the edits pause.
#include <QAbstractTableModel>
#include <QString>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class JXFolivoDocument;
class JXFolivoImprint;
class JXFolivoPage;
class KVPDFDocument;
class KVPDFPage;

class JXFolivoDocumentSearch : public QAbstractTableModel {
    Q_OBJECT
public:
    // The snippet's match: a QPoint (start, length) in the snippet text of column 1.
    static constexpr int kMatchRangeRole = Qt::UserRole + 1;
    // Where a row's match lies (a Where, as an int).
    static constexpr int kWhereRole = Qt::UserRole + 2;

    // The page's own text, or the text of one of its objects. The snippet of an object's row
    // starts with the kind's label ("Note: ", "Field: "...), so that a match the page may not
    // show is told apart.
    enum class Where : int { PageText, TextBox, FreeText, Note, Field };
    static QString labelOf(Where where);
    // How long the main thread may spend taking object snapshots per turn of the event loop.
    static constexpr int kSliceMs = 12;

    struct Row {
        int32_t page = -1;
        int32_t location = -1; // UTF-16 index into text
        QString text;          // the page string, or the object's searchable text
        std::weak_ptr<JXFolivoImprint> imprint; // set for an object row
        bool objectRow = false;
        Where where = Where::PageText;
        int32_t length = 0; // of the match in text: longer than the string across a line's hyphen
    };
    struct Snippet {
        QString text;
        int matchStart = 0;
        int matchLength = 0;
        bool operator==(const Snippet &) const = default;
    };

    // `threads` 0: QThread::idealThreadCount().
    explicit JXFolivoDocumentSearch(JXFolivoDocument *document, int threads = 0, QObject *parent = nullptr);
    ~JXFolivoDocumentSearch() override;

    // A whole search for `string`, replacing any running one; "" clears the rows.
    void startSearch(const QString &string);
    // The document view's recompute request for one page (null: the whole document). While
    // workers run, or for no page, only marks the search out of date (the whole search reruns on
    // restartOutOfDate); else the page's rows are searched again at once.
    void refreshPage(JXFolivoPage *page);
    // Ends the workers after the page each has in hand and joins them. A search cut short is
    // marked out of date.
    void stop();
    // Reruns the whole search when it is marked out of date; answers whether it did.
    bool restartOutOfDate();
    void markOutOfDate() { m_outOfDate = true; }
    bool searchOutOfDate() const { return m_outOfDate; }
    bool isRunning() const;
    // A write stopped the workers and the search has not run again since.
    bool wasStoppedByWrite() const { return m_stoppedByWrite; }
    QString searchString() const { return m_string; }
    int resultCount() const { return m_count; }
    int pagesSearched() const { return int(m_published.size()); }
    int pageTotal() const { return m_pageTotal; }
    // The row at `index` (page order), nothing beyond the rows.
    std::optional<Row> resultAt(int index) const;
    // Where a page-text row's match is now: the string looked for again from the row's location
    // forwards, else backwards from it, else the row's location (the page text may have shifted
    // since the page was searched). An object row answers its location.
    int64_t locationToShow(const Row &row) const;
    // The same, with the match's length there.
    struct Match {
        int location = 0;
        int length = 0;
        bool operator==(const Match &) const = default;
    };
    Match matchToShow(const Row &row) const;

    // Every case-insensitive, non-overlapping match of `string` in `text`; none when either is
    // empty. Any thread.
    static std::vector<int> matchesIn(const QString &text, const QString &string);
    // The matches in a page's text, read as a reader of its words reads it: a word broken by a
    // hyphen at the end of a line is whole ("perfor-" and "mance" on the next line match
    // "performance"), the hyphen and the line break gone; such a match is longer in the text
    // than the string. Otherwise as matchesIn.
    static std::vector<Match> matchesInPageText(const QString &text, const QString &string);
    // Up to 15 characters each side of the match: from just after a line break, else just after
    // the first white space, else with a leading "..."; to the first line break or the last white
    // space after the match, else with a trailing "...". `length`: the match's in `text` (-1:
    // the string's).
    static Snippet snippetAround(const QString &string, const QString &text, int location, int length = -1);
    // A selection used for Find: cut at its first control character.
    static QString findStringFromSelection(const QString &selection);

    // The table.
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

signals:
    // The count or the pages searched changed (at most every 0.2 s while running), or the search ended.
    void progressChanged();
    // A write to the document stopped the workers (sent on the main thread, once the search has
    // dropped what they had found).
    void stoppedByWrite();

private:
    struct ObjectText {
        QString text;
        std::weak_ptr<JXFolivoImprint> imprint;
    };
    struct Job {
        uint64_t generation = 0;
        int32_t page = -1;
        std::shared_ptr<KVPDFPage> pdfPage;
        std::shared_ptr<KVPDFDocument> document;
    };
    struct PageResult {
        uint64_t generation = 0;
        int32_t page = -1;
        std::weak_ptr<JXFolivoPage> appPage;
        QString text;
        std::vector<Match> matches;
    };
    // What the workers share with the main thread; they hold it, so it outlives this object.
    struct Shared {
        std::mutex lock;
        std::deque<Job> queue;
        std::vector<PageResult> finished;
        uint64_t generation = 0;
        QString string;
        int running = 0; // workers started and not yet ended; changes only under the lock
        std::condition_variable ended; // a worker ended
        std::atomic<bool> stopping{false};
        bool stoppedByWrite = false; // under the lock
    };

    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> ended;
    };
    static void work(std::shared_ptr<Shared> shared, std::shared_ptr<std::atomic<bool>> ended);
    // The stop a write calls, on its own thread: returns once no worker reads.
    static void stopForWrite(Shared &shared);
    // Without a stop question, the page is prepared whole; with one, nothing is answered
    // (nullopt) when the question stopped its preparation.
    static std::optional<PageResult> searchPage(const Job &job, const QString &string, const std::function<bool()> &shouldStop = {});
    void registerReaders();
    // Drops what the workers found before a write stopped them and marks the search out of
    // date; false when no write stopped them.
    bool takeWriteStop();
    void consume();
    void joinWorkers();
    // Inserts one finished page with its object rows at its place.
    void publish(const PageResult &result);
    std::vector<Row> rowsOfPage(const PageResult &result);
    int firstRowOfPage(int32_t page) const;
    const Row *rowAt(int index, int32_t *previousPage) const;
    Job jobFor(int32_t index, uint64_t generation) const;
    void reapEndedWorkers();
    void clearRows();

    JXFolivoDocument *m_document = nullptr;
    int m_threads = 1;
    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
    std::vector<Worker> m_workers;
    QTimer m_timer;
    QString m_string;
    uint64_t m_generation = 0;
    bool m_outOfDate = false;
    bool m_stoppedByWrite = false;
    std::vector<std::shared_ptr<void>> m_registrations;
    int m_pageTotal = 0;
    int m_count = 0;
    std::map<int32_t, std::vector<Row>> m_published;
    std::deque<PageResult> m_backlog;
    int64_t m_lastReportMs = 0;
    // Snippets, made when first shown, by row index; emptied whenever rows move.
    mutable std::map<int, Snippet> m_snippets;
};
