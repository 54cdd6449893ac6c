#pragma once
// The selection of page text of one document: a character selection, which runs from a character
// of one page to a character of the same or another page in the page text's reading order, and a
// rectangle selection, which takes the characters inside a rectangle on one page. It turns the
// press, drag and release of a text-selection gesture into a selection, grown by characters,
// words or lines, and answers the selected text for copying, the quad points and outline of each
// page for highlights and drawing, and the web link under a click. The view converts its events
// into pages and page points, hands presses to form fields and links, and draws; this class knows
// nothing of either.
//
// Indices. A character index counts characters (UTF-16 units) of the engine page's prepared page
// string (KVPDFPage::prepareForSelection). -1 means unset. While a gesture runs the start may lie
// after the end; release() puts them in order. A page without text (a scan) has length 0: a
// selection may pass over it, but never starts or ends inside it through Select All, and nothing
// here indexes it or divides by its length.
//
// Coordinates. Page points are those of the document view: the page as the user sees it (turned
// by its rotation), the visible area from (0, 0), y up. The engine's text lies in the unturned
// page with the crop box's corner at the origin; each page converts with its own boxes, so pages
// cropped differently each get their own offsets. Quads and outlines come back in page points.
//
// Ownership: the selection refers to its document raw; the document outlives it (the view that
// holds both drops the selection first). Pages are looked up by index on every call; the pages
// the indices named are held weakly, and followPages() moves the indices after the page list
// changed. Until then indices past the end give nothing.
//
// Threads: main thread, like the document and its pages, except gatherText, which reads only
// what its job holds and may run on any thread, so that the text of a long selection can be
// gathered on workers instead of preparing hundreds of pages on the main thread (the view's copy
// of a long selection does). The job holds its engine pages and the engine documents they belong
// to, so a window closed while a gather runs frees nothing the gather reads. It does not guard
// them against change: the caller registers the gather with the job's documents as a background
// reader (KVPDFDocument::registerBackgroundReader) whose stop cancels the job (TextJob::cancel)
// and waits for gatherText to return, so that any write to them waits for the gather; a cancel
// also ends the drawing for column order of the pages in hand. Preparing
// pages for selection is safe from several threads (see KVPDFPage.h). textStorageFor reads only
// the text it is given and may run on any thread too.
#include "KVPDFObject.h"
#include "KVPDFPageString.h"

#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QUrl>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class JXFolivoDocument;
class JXFolivoPage;
class KVPDFBaseline;
class KVPDFDocument;
class KVPDFPage;
class QTextDocument;

class JXFolivoTextSelection {
public:
    // How a press grows the selection: the unit around the character pressed.
    enum Mechanism : int32_t { kByCharacter = 0, kByWord = 1, kByLine = 2 };

    struct CharSelection {
        int32_t startPage = -1;
        int32_t startChar = -1;
        int32_t endPage = -1;
        int32_t endChar = -1;
        bool operator==(const CharSelection &) const = default;
        bool anySet() const { return startPage != -1 || startChar != -1 || endPage != -1 || endChar != -1; }
        // Start not after end, by page and then by character.
        CharSelection ordered() const;
    };
    struct RectSelection {
        int32_t pageNo = -1;
        QRectF rect; // page points, y up
    };
    // A part of a page's text that was taken.
    struct TakenRange {
        int32_t page = -1;
        KVPDFRange range;
        bool operator==(const TakenRange &) const = default;
    };
    // A line under the rectangle selection: its bounds (engine text space), the row it reads in
    // (0 for the top one), the characters of it inside the rectangle, and, when ranges were asked
    // for, their range and the line.
    struct RectEntry {
        QRectF lineBounds;
        size_t row = 0;
        KVPDFPageString text;
        KVPDFRange range{uint64_t(KVPDFNotFound), 0};
        std::shared_ptr<KVPDFBaseline> line;
    };
    // What copying a character selection reads: the engine page and the first and last character
    // wanted of each page, in order, and the engine documents of those pages, held so that the
    // job outlives the window; taken on the main thread, answered by gatherText anywhere.
    struct TextJob {
        struct Part {
            int32_t page = -1;
            std::shared_ptr<KVPDFPage> pdfPage;
            int64_t first = 0;
            int64_t last = 0; // INT64_MAX: to the end of the page
        };
        std::vector<Part> parts;
        std::vector<std::shared_ptr<KVPDFDocument>> documents;
        // Shared by the job's copies, so the thread that handed a copy to a worker can stop it.
        // The gather reads it between pages; a page being prepared is finished first.
        std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
        void cancel() const { cancelled->store(true, std::memory_order_relaxed); }
        bool isCancelled() const { return cancelled->load(std::memory_order_relaxed); }
    };

    explicit JXFolivoTextSelection(JXFolivoDocument *document);

    JXFolivoDocument *document() const { return m_document; }
    const CharSelection &charSelection() const { return m_chars; }
    void setCharSelection(const CharSelection &chars);
    const RectSelection &rectSelection() const { return m_rect; }
    // The rectangle as given; a rectangle on a page drops the character selection.
    void setRectSelection(const RectSelection &rect);
    KVPDFRange initialSelectionCharRange() const { return m_initialUnit; }
    int32_t selectTextByMechanism() const { return m_mechanism; }
    void setSelectTextByMechanism(int32_t mechanism) { m_mechanism = mechanism; }
    bool shiftDown() const { return m_shiftDown; }
    // Set by the highlight tool once it has laid a highlight for the current gesture.
    bool stackedSelectionHighlight() const { return m_stackedSelectionHighlight; }
    void setStackedSelectionHighlight(bool stacked) { m_stackedSelectionHighlight = stacked; }

    // A character selection with its start page, start and end character set, or a rectangle
    // selection of non-zero size. (Which tools have a text selection is the view's business.)
    bool hasTextSelection() const;
    // The same on one page: a rectangle there of non-zero size, or a character selection whose
    // start page it is.
    bool hasTextSelectionOnPage(int32_t page) const;
    // Drops both selections; answers whether there was one to drop (the view redraws then).
    bool selectNone();
    // After the document's page list changed (pages moved, added or removed): the selection's
    // indices follow the pages they named to where those pages are now, so it still runs from
    // and to the same characters. A selection a page of which left the document, or whose ends
    // now lie the other way round, is dropped. Answers whether anything changed (the view
    // redraws then).
    bool followPages();
    // From the first character of the document to the last character of the last page with text;
    // pages without text are passed over. Prepares pages from the last one back to the last with
    // text (usually one). Nothing is selected when no page has text.
    void selectAll();

    // Engine text positions under page points: the character under the point, else the closest
    // (0 on a page without text, never below 0); whether a character lies within 5 points.
    int64_t charPositionInPage(int32_t page, QPointF point) const;
    bool hasCharPositionInPage(int32_t page, QPointF point) const;
    // The unit (by selectTextByMechanism) around character `index`: the empty range at the index,
    // the word (or the run of spaces or the punctuation) holding it, or its line with the line
    // break; the empty range at 0 on a page without text or for an unknown mechanism.
    KVPDFRange expandRangeInPage(int32_t page, int64_t index) const;

    // The gesture. press: the click count picks the unit (2 words, 3 or more lines) unless Shift
    // extends the selection; Alt starts a rectangle selection on `page`. drag: grows the
    // selection to the unit under the point (a rectangle only on its own page). release: the
    // drag step once more, then the ends in order; a click that selected a single point clears
    // the selection and answers the web link at that character (else an empty URL).
    void press(int32_t page, QPointF point, int clickCount, bool shift, bool alt);
    void drag(int32_t page, QPointF point);
    QUrl release(int32_t page, QPointF point);

    // The selected text: each page's part in turn, a line break between parts unless the text so
    // far ends in white space; for a rectangle, its lines joined by space, tab or line break.
    // `ranges`, when given, receives each part taken. Empty without a selection.
    KVPDFPageString selectedText(std::vector<TakenRange> *ranges = nullptr) const;
    // The job for copying the character selection (empty without one). Main thread.
    TextJob textJob() const;
    // The text of a job: the pages prepared on `threads` threads (at least 1, the caller's among
    // them, which waits for the others), then each part taken and joined as selectedText does.
    // Any thread (see the top of this file); pages already prepared cost nothing. A cancelled job
    // answers empty text and no ranges, once the pages being prepared are done.
    static KVPDFPageString gatherText(const TextJob &job, int threads, std::vector<TakenRange> *ranges = nullptr);
    // Page text as a text storage, for copying it or for a box that stands in for it: each stretch
    // in its font's family, size, weight and slant (what the stored RTF keeps, so a box looks the
    // same once saved and read back) and its colour; line breaks become paragraphs. Any thread:
    // it reads only `text`.
    static std::unique_ptr<QTextDocument> textStorageFor(const KVPDFPageString &text);

    // The lines under the rectangle selection, in reading order (JXFolivoTextRows).
    std::vector<RectEntry> sortedBaselinesInRectCharSelection(bool withRanges) const;
    // Four points per selected line, upper-left, upper-right, lower-left, lower-right, in page
    // points of `page` turned for its rotation; for a rectangle selection the rectangle's corners
    // on its own page. Empty when the page has none.
    std::vector<QPointF> quadPointsForCharSelectionInPage(int32_t page) const;
    // The outline on `page` in page points: each quad as a closed figure through its upper-left,
    // upper-right, lower-right and lower-left corner; for a rectangle selection the rectangles of
    // the characters inside it. Empty when the page shows none.
    QPainterPath pathForCharSelectionInPage(int32_t page) const;

    // The engine text space of a page from its page points and back (see the top of this file).
    static QPointF textPointForPagePoint(const JXFolivoPage &page, QPointF point);
    static std::vector<QPointF> pagePointsForTextRect(const JXFolivoPage &page, const QRectF &rect);

private:
    JXFolivoPage *pageAt(int32_t page) const;
    // The engine page, prepared for selection, and its text length; 0 for a missing page.
    int64_t preparedLength(int32_t page) const;
    void grow(int32_t page, KVPDFRange unit);
    void dragTo(int32_t page, QPointF point);
    QRectF textRectOnPage(const JXFolivoPage &page, const QRectF &rect) const;

    JXFolivoDocument *m_document = nullptr;
    CharSelection m_chars;
    RectSelection m_rect;
    KVPDFRange m_initialUnit{0, 0};
    int32_t m_gesturePage = -1;
    // The pages the indices named when last set (start, end, rectangle, gesture).
    std::array<std::weak_ptr<JXFolivoPage>, 4> m_heldPages;
    void holdPages();
    QPointF m_pressPoint;
    int32_t m_mechanism = kByCharacter;
    bool m_shiftDown = false;
    bool m_rectGesture = false;
    bool m_stackedSelectionHighlight = false;
};
