#pragma once
// Lays the pages of one document out in lines that fill a given width, as the thumbnail
// sidebar shows them, answers where a page is, which page or gap lies under a point and which
// page is above or below another, and draws the layout: page images, frames, the selection,
// the selected insertion gap, the drag-insertion marker and page numbers.
//
// Geometry, in the drawing view's coordinates (y down, one unit per view pixel): a page is
// pageScale() times its bounds (JXFolivoDocument::boundsOfPage), which is scale(); with
// setFitsWidePages (the thumbnails) a page wider than high (a turned page) fits in the cell the
// same page upright would take: as wide as that page's height would be, so that turning a page
// never widens the layout; with setNumbersUnderPages each page's number is written under it, in
// the gap below its line.
// The first line's top lies 16 below the frame's top and lines are 16 apart; a line is as high
// as its highest page and centres each page vertically; x runs from 0 at the line's start adding
// each entry's width, and the whole layout is moved right by horizontalOffset(), which centres
// it in the frame.
//
// A line is edge, page, gap, page, …, edge. Entries are pages or one of four kinds of filler,
// known by kind, never by a page value: an edge (16 wide), the gap inside a facing pair (4), the
// gap between pages or pairs (16) and the empty place of a facing partner that does not exist
// (as wide as page 0). In facing mode page 0 is a right-hand page after an empty place, and the
// two pages of a pair always share a line: a pair that does not fit moves down whole.
//
// Hit testing answers JXSignedRange: {page, kPageHit} on a page, {page, kGapHit} in the gap
// after it, {-1, kGapHit} before the first page. A line owns half the 16-unit gap below it; a
// point above the first line finds the first line, below the last line the last.
//
// Ownership: holds the document shared. Threads: main thread only (the page-image threads
// never read the layout); the members assert it.
#include "JXPageSelection.h"

#include <QColor>
#include <QRectF>
#include <QSizeF>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class JXFolivoDocument;
class QPainter;

class JXDocumentOrganizer {
public:
    static constexpr double kBaseScale = 0.163;
    static constexpr double kEdgeWidth = 16;
    static constexpr double kFacingGapWidth = 4;
    static constexpr double kBetweenGapWidth = 16;
    static constexpr double kLineGap = 16;
    // The page numbers under the pages, in the gap below each line.
    static constexpr int kNumberPixelSize = 10;
    // Where a page `size` large (its top-left corner at 0, 0) has its number.
    static QRectF numberRect(const QSizeF &size) { return {0, size.height() + 3.5, size.width(), kLineGap - 3.5}; }

    struct Entry {
        enum Kind { Page, Edge, FacingGap, BetweenGap, BlankFacingPage };
        Kind kind = Page;
        long page = 0; // the page index for Page; 0 otherwise
        bool operator==(const Entry &) const = default;
    };
    using Line = std::vector<Entry>;

    // What the thumbnail view draws of a page; the organizer frames, selects and numbers it.
    class PageDrawer {
    public:
        virtual ~PageDrawer() = default;
        enum class Image { Drawn, Missing, Failed };
        // Draws page `index`'s small image into `painter`, which is in page coordinates: (0, 0)
        // the lower-left corner of the page as shown, y up, one unit per point, `scale` the
        // zoom. Missing: no image yet (the organizer asks for it after the pass); Failed: the
        // page cannot be drawn (a crossed frame; not asked again).
        virtual Image drawPageImage(long index, QPainter &painter, float scale) = 0;
        // The page number badge, in the same coordinates.
        virtual void drawPageNumber(long index, QPainter &painter, float scale) = 0;
        // The pages a pass found Missing, in drawing order.
        virtual void computeCachedPages(const std::vector<long> &indices, float scale) = 0;
    };

    explicit JXDocumentOrganizer(std::shared_ptr<JXFolivoDocument> document);

    JXFolivoDocument *document() const { return m_document.get(); }
    // scale = zoom × kBaseScale.
    void setZoom(double zoom);
    void setBaseZoom(double scale) { m_scale = scale; }
    double scale() const { return m_scale; }
    // Pages wider than high fitted in an upright page's cell, and each page's number written
    // under it (see above); off unless set.
    void setFitsWidePages(bool fits) { m_fitsWidePages = fits; }
    void setNumbersUnderPages(bool numbers) { m_numbersUnderPages = numbers; }
    // The scale `page` is drawn at: scale(), less for a page wider than high (see above).
    double pageScale(long page) const;
    // A page that drawing leaves empty (keeps its place, selection frame and number); -1 none.
    void skipPage(long page) { m_skipPage = page; }
    long skippedPage() const { return m_skipPage; }
    bool facingPages() const { return m_facingPages; }
    bool pagesRightToLeft() const { return m_pagesRightToLeft; }
    double horizontalOffset() const { return m_horizontalOffset; }
    const std::vector<Line> &lines() const { return m_lines; }

    // ---- Layout ------------------------------------------------------------------------------
    void formatForWidth(double width);
    // The widest line by 16 + the lines' heights and the gaps below them; (0, 16) with no line.
    QSizeF formatSize() const;
    // Lays out for `rect`'s width with the two flags, centres the layout (the offset is negative
    // when it is wider than the frame) and answers (0, 0, rect width, max(16, layout height)).
    QRectF formatRectForSize(const QRectF &rect, bool facingPages, bool pagesRightToLeft);
    // Measures the present lines without laying out again; the offset not below 0; answers the
    // larger of the rect and the layout in each direction.
    QRectF formatRectForSizeWithExpand(const QRectF &rect, bool facingPages, bool pagesRightToLeft, bool continuous);

    // ---- Geometry ----------------------------------------------------------------------------
    // The page's rectangle in `frame`; an empty rectangle when the layout does not hold it.
    QRectF rectForPageNo(long page, const QRectF &frame) const;
    // The lowest and highest page on the lines that meet `rect` (only its y counts), from the
    // first such line on; (-1, -2) when no page does.
    std::pair<long, long> pageRangeInRect(const QRectF &rect, const QRectF &frame) const;
    // Only the point's y counts. Null and 0 with no lines.
    const Line *lineAtPoint(QPointF point, const QRectF &frame) const;
    double heightOfLineAtPoint(QPointF point, const QRectF &frame) const;
    JXSignedRange selectedPageAtPoint(QPointF point, const QRectF &frame) const;
    // The page on the line above (below) under `page`'s centre, or that line's page nearest it
    // when the centre lies over a gap or an empty place; on the first (last) line the page
    // itself.
    long pageAbove(long page, const QRectF &frame) const;
    long pageBelow(long page, const QRectF &frame) const;

    // Lines stepped through by the lookups above and by drawRect since the organizer was made:
    // they go straight to the lines they need, so a page change in a long document costs no
    // more than in a short one.
    size_t linesWalked() const { return m_linesWalked; }

    // ---- Drawing -----------------------------------------------------------------------------
    // The selection colour: (0.482, 0.757, 0.94) with focus, light grey without.
    static QColor selectionColor(bool focus);
    // Draws the pages meeting `dirty`, selection frames and fills, the selected gap (dashed)
    // and the drag marker (a black line stroked after all pages) through `drawer`, then asks it
    // for the pages without an image. Answers the first page drawn, -1 when none.
    long drawRect(QPainter &painter, const QRectF &dirty, const QRectF &frame, const JXPageSelection &selection,
                  bool showPageNumbers, bool hasFocus, PageDrawer &drawer);

private:
    double entryWidth(const Entry &entry) const;
    double lineHeight(const Line &line) const;
    // lineHeight of line `index` from the layout's record: a paint or a lookup then asks no page
    // for its size but those on the lines it reaches into.
    double heightOfLine(size_t index) const;
    QSizeF scaledPageSize(long page) const;
    // The page's size as laid out at scale 1, its bounds fitted as told above.
    QSizeF shownPageSize(long page) const;
    double fitFactor(const QSizeF &bounds) const;
    // One step of the layout (see formatForWidth).
    void addPage(long page, size_t &lineNo, int &pagesOnLine, double &currentWidth, double width);
    Line &lineArrayForLine(size_t lineNo);
    // pageAbove (direction -1) and pageBelow (+1).
    long pageOnNextLine(long page, const QRectF &frame, int direction) const;

    // Each line's top below the frame's top (added up as a walk from the first line adds it,
    // so a lookup lands on the same numbers), the pages on the lines before it, and the line
    // of each page: made when first needed after a layout or a zoom.
    struct LineIndex {
        bool valid = false;
        double scale = 0;
        // Every line as high as 0 or more: tops and bottoms rise line by line, so a lookup may
        // search them; otherwise (a page without a usable height) the lines are walked whole.
        bool ordered = true;
        std::vector<double> tops;
        std::vector<int64_t> pagesBefore;
        std::vector<size_t> lineOfPage;
    };
    const LineIndex &lineIndex() const;
    // The first line whose bottom (less `slack`) is at or below `y`, in `frame`; 0 when the
    // lines are not ordered.
    size_t firstLineReaching(double y, const QRectF &frame, double slack) const;

    std::shared_ptr<JXFolivoDocument> m_document;
    bool m_facingPages = false;
    bool m_pagesRightToLeft = false;
    bool m_continuous = false;
    bool m_isPageViewFormatter = false;
    double m_scale = kBaseScale;
    bool m_fitsWidePages = false;
    bool m_numbersUnderPages = false;
    std::vector<Line> m_lines;
    // Each line's height at scale 1, recorded by formatForWidth (the layout is made again when
    // a page's size changes); the scale is applied when read, so a zoom needs no new record.
    std::vector<double> m_lineHeights;
    double m_horizontalOffset = 0;
    long m_skipPage = -1;
    mutable LineIndex m_lineIndex;
    mutable size_t m_linesWalked = 0;
};
