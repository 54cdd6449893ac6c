#pragma once
// Where the pages of one document view lie and how large they are drawn: the view's bounds for
// its mode (one page or facing spreads, one at a time or continuous), each page's rectangle in
// them, the zoom of each mode, the fit zoom and the comment margins. No widget is involved, so
// the view, hit tests, dirty rectangles and printing all answer through this one object.
//
// Coordinates. View coordinates are page points (1/72 inch at zoom 1), y up, the first page at
// the top; a page point is a view point less the origin of its page's viewRectForPageNo().
// The canvas is the view drawn at the zoom of the current mode: pixels, y down, (0, 0) at the
// view's top left, canvasSize() wide and high. The canvas is virtual: 3,000 pages at zoom 8
// are some 19 million pixels high, more than a widget may be, so a widget never takes the
// canvas size; the scroll view keeps the canvas point at its top left (the scroll position)
// and widgets get pageToWidgetTransform(), whose numbers stay the size of the window.
//
// Pages. The framing holds the page bounds it was last given (setPages, or setDocument, which
// reads them from the document); it does not watch the document, so whoever sees "pagesChanged"
// gives them again. A page without area (a zero-sized box) counts as the default page, 612 x
// 792, so that no rectangle and no fit has a zero side.
//
// Bad input. Nothing here throws or loops without end. A mode other than single and facing is
// stored as single; zooms are held to 0.15...8.0 (NaN counts as 1); a page index outside the
// document answers the default page rectangle in continuous mode and the creation size otherwise,
// as the document's boundsOfPage does.
//
// Threads: one thread's (the GUI thread's); copies are independent.
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QTransform>

#include <vector>

class JXFolivoDocument;

class JXFolivoDocFraming {
public:
    enum ViewState { SinglePage = 0, FacingPages = 1 };

    static constexpr double kMinZoom = 0.15;
    static constexpr double kMaxZoom = 8.0;
    static constexpr double kZoomStep = 1.1;
    // Between the two pages of a spread, and between stacked pages or rows.
    static constexpr double kPageGap = 6;
    // Each side, once a note's comment has been shown.
    static constexpr double kCommentMargin = 150;
    // Added to the width of every framing.
    static constexpr double kFramingExtraWidth = 4;
    // The enclosing scroll view's steps: a line in points, a page as a fraction of the view.
    static constexpr double kLineScroll = 14;
    static constexpr double kPageScroll = 0.05;

    JXFolivoDocFraming();

    // ---- Pages ---------------------------------------------------------------------------------
    // Each page's bounds in page points (only the size counts) and the size the document gives
    // an index outside it (its creation size).
    void setPages(std::vector<QRectF> pageBounds, QRectF creationSize);
    // The same, read from the document's boundsOfPage and defaultPageSizeForCreation.
    void setDocument(JXFolivoDocument &document);
    long pageCount() const { return long(m_pages.size()); }
    // The page's bounds at (0, 0); the creation size outside the document.
    QRectF boundsOfPage(long index) const;
    // The spread that holds `index` at (0, 0): two pages' widths side by side (a lone page
    // counting twice) and the larger height.
    QRectF boundsOfFacingPage(long index) const;

    // ---- View state ----------------------------------------------------------------------------
    int viewState() const { return m_viewState; }
    // 0 or 1; anything else is stored as 0.
    void setViewState(int state);
    bool continuousScrolling() const { return m_continuous; }
    void setContinuousScrolling(bool on);
    // Facing mode: pages 0 and 1 form the first spread; otherwise page 0 stands alone.
    bool facingPageOne() const { return m_facingPageOne; }
    void setFacingPageOne(bool on);
    // Facing mode: the lower page of a spread stands on the right.
    bool pagesRightToLeft() const { return m_rightToLeft; }
    void setPagesRightToLeft(bool on);
    // The current page (0-based): the page being edited, and in facing mode the one whose
    // spread shows. Stored as given, not below 0; editingPage() holds it to the document.
    long startingPageInView() const { return m_startingPage; }
    void setStartingPageInView(long index);
    // The current page held to 0...pageCount - 1; -1 without pages.
    long editingPage() const;

    // ---- Zoom ----------------------------------------------------------------------------------
    // The zoom of the current mode, and of either mode; each mode keeps its own.
    double zoom() const { return m_zoom[m_viewState]; }
    double zoomForState(int state) const;
    // Held to 0.15...8.0; answers the zoom stored.
    double setZoom(double zoom);
    void setZoomForState(int state, double zoom);
    static double clampZoom(double zoom);
    // A zoom menu item's tag is a percentage: 150 is 1.5, 33 is 0.33.
    static double zoomForTag(int tag) { return double(tag) / 100.0; }

    // The zoom at which the current page (single) or spread (facing, with its gap) fits an area
    // of `available` pixels: the current zoom times a whole power of 1.1, the largest at which
    // it fits strictly inside when it fits now, the first at which it fits when it does not;
    // held to 0.15...8.0. A negative side of `available` counts as 1.
    double zoomForFit(QSizeF available) const;

    // ---- Comment margins -----------------------------------------------------------------------
    double noteMargin() const { return m_noteMargin; }
    // Opens the 150-point margins on both sides once; true when they opened now (every page
    // moved right by 150 points, so the caller scrolls as far to keep the content in place).
    bool needsCommentSpace();

    // ---- Framing -------------------------------------------------------------------------------
    // The view's bounds for the current mode, page set and margins (origin (0, 0)).
    QRectF computeFramingBoundsRect() const;
    // Where page `index` lies in the view.
    QRectF viewRectForPageNo(long index) const;
    // The page whose rectangle holds the view point, else -1 (gaps and margins hold none).
    long pageNoForViewPoint(QPointF point) const;
    // The pages whose rectangles meet a view rectangle, in page order. In continuous mode only
    // the pages near the rectangle are tried (pagesTried() counts them).
    std::vector<long> pagesInViewRect(const QRectF &rect) const;
    size_t pagesTried() const { return m_pagesTried; }
    // The editing page's bounds at (0, 0), in page points: what selected items are aligned
    // within. Its middle is specCenter().
    QRectF regionBoundsForSelection() const;
    QPointF specCenter() const;

    // ---- Canvas and widgets --------------------------------------------------------------------
    // The framing's size at the current zoom, in pixels.
    QSizeF canvasSize() const;
    // View points (y up) to canvas pixels (y down).
    QTransform viewToCanvasTransform() const;
    // Page points of page `index` to canvas pixels.
    QTransform pageToCanvasTransform(long index) const;
    // Page points of page `index` to the pixels of a widget whose top left shows canvas point
    // `canvasTopLeft` (the scroll position; negative when the canvas is centred in a larger
    // widget). The one transform painting, hit tests, dirty rectangles and printing share.
    QTransform pageToWidgetTransform(long index, QPointF canvasTopLeft) const;
    // View points to the same widget's pixels.
    QTransform viewToWidgetTransform(QPointF canvasTopLeft) const;
    // A canvas point back to view points.
    QPointF viewPointForCanvasPoint(QPointF canvasPoint) const;
    // Whether the canvas is wider or taller than a viewport of `viewport` pixels.
    bool isScrollable(QSizeF viewport) const;

    // The zoom is changed to `zoom` (held to 0.15...8.0) for a viewport of `viewport` pixels
    // whose top left showed canvas point `canvasTopLeft`: answers the canvas point to put at
    // the top left so that the view point in the middle stays in the middle.
    QPointF setZoomKeepingCentre(double zoom, QPointF canvasTopLeft, QSizeF viewport);

private:
    QRectF pageSize(long index) const;
    // Continuous framing and the page rectangles it lays out (x already less the margin).
    QRectF continuousFraming(std::vector<QRectF> *pageRects) const;
    void invalidate() { m_layoutValid = false; }
    void ensureLayout() const;

    std::vector<QRectF> m_pages;
    QRectF m_creationSize;
    int m_viewState = SinglePage;
    bool m_continuous = false;
    bool m_facingPageOne = true;
    bool m_rightToLeft = false;
    long m_startingPage = 0;
    double m_zoom[2] = {1.0, 1.0};
    double m_noteMargin = 0;

    // The continuous modes' page rectangles, rebuilt when something they depend on changed.
    mutable bool m_layoutValid = false;
    mutable QRectF m_framing;
    mutable std::vector<QRectF> m_allPagesRect;
    // For each page of the continuous layout, the highest top edge and the lowest bottom edge
    // (view y) from it to the end and from the start to it: both fall page by page, so the
    // pages a rectangle may meet are found by searching them, not by trying every page.
    mutable std::vector<double> m_highestFrom;
    mutable std::vector<double> m_lowestUpTo;
    mutable bool m_edgesOrdered = true;
    mutable size_t m_pagesTried = 0;
};
