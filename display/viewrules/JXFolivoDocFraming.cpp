/*
 * Works out where pages lie in the view and converts between page, view, canvas and widget
 * coordinates. Pages are kept as bounds and reduced to usable sizes whenever they are read. In
 * continuous mode ensureLayout() lays out the whole column once and caches it; setters that change
 * the arrangement must call invalidate(), while the zoom and the starting page stay out of the
 * cache. In the other modes placement is computed on each call from the current page or spread.
 * View coordinates are unscaled with y upwards; the canvas is scaled by the zoom with y downwards.
 */
#include "JXFolivoDocFraming.h"

#include "JXFolivoDocument.h"
#include "JXFolivoGeometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

QRectF defaultPage() { return JXFolivoGeometry::defaultPageSizeWhenNone(); }

// A box without area would make a fit search run for ever and a page nobody can click.
QRectF usableSize(const QRectF &bounds)
{
    // The negated comparisons catch NaN as well as zero and negative sizes.
    if (!(bounds.width() > 0) || !(bounds.height() > 0))
        return defaultPage();
    // The origin is dropped: the layout below places pages by size alone and adds its own offsets.
    return QRectF(0, 0, bounds.width(), bounds.height());
}

} // namespace

JXFolivoDocFraming::JXFolivoDocFraming() : m_creationSize(defaultPage()) { }

// ---- Pages -------------------------------------------------------------------------------------

void JXFolivoDocFraming::setPages(std::vector<QRectF> pageBounds, QRectF creationSize)
{
    // Stored as given; pageSize() replaces unusable boxes on reading, so go through it rather than
    // through m_pages.
    m_pages = std::move(pageBounds);
    m_creationSize = usableSize(creationSize);
    invalidate();
}

// Copies the bounds once. Pages added, removed or resized later do not show in the framing until
// this or setPages() runs again.
void JXFolivoDocFraming::setDocument(JXFolivoDocument &document)
{
    std::vector<QRectF> bounds;
    const long count = long(document.pageCount());
    bounds.reserve(size_t(count));
    for (long i = 0; i < count; ++i)
        bounds.push_back(document.boundsOfPage(i));
    setPages(std::move(bounds), document.defaultPageSizeForCreation());
}

QRectF JXFolivoDocFraming::pageSize(long index) const
{
    // An index outside the document is answered with the creation size, which is also how an empty
    // document, whose editingPage() is -1, gets a size.
    if (index < 0 || index >= pageCount())
        return m_creationSize;
    return usableSize(m_pages[size_t(index)]);
}

QRectF JXFolivoDocFraming::boundsOfPage(long index) const { return pageSize(index); }

QRectF JXFolivoDocFraming::boundsOfFacingPage(long index) const
{
    return JXFolivoGeometry::facingSpreadBounds(
        index, m_facingPageOne, pageCount(), [this](int64_t i) { return pageSize(long(i)); }, m_creationSize);
}

// ---- View state --------------------------------------------------------------------------------

void JXFolivoDocFraming::setViewState(int state)
{
    // Any unknown state becomes SinglePage. m_viewState is used directly as an index into m_zoom,
    // so no other value may be stored.
    const int stored = state == FacingPages ? FacingPages : SinglePage;
    if (stored != m_viewState) {
        m_viewState = stored;
        invalidate();
    }
}

void JXFolivoDocFraming::setContinuousScrolling(bool on)
{
    if (on != m_continuous) {
        m_continuous = on;
        invalidate();
    }
}

void JXFolivoDocFraming::setFacingPageOne(bool on)
{
    if (on != m_facingPageOne) {
        m_facingPageOne = on;
        invalidate();
    }
}

void JXFolivoDocFraming::setPagesRightToLeft(bool on)
{
    if (on != m_rightToLeft) {
        m_rightToLeft = on;
        invalidate();
    }
}

// Only the lower end is held here; editingPage() applies the upper one on reading, since the page
// count may change in between. No invalidate(), because the continuous layout does not depend on
// the current page.
void JXFolivoDocFraming::setStartingPageInView(long index) { m_startingPage = std::max(index, 0L); }

long JXFolivoDocFraming::editingPage() const
{
    if (m_pages.empty())
        return -1;
    return std::clamp(m_startingPage, 0L, pageCount() - 1);
}

// ---- Zoom --------------------------------------------------------------------------------------

double JXFolivoDocFraming::clampZoom(double zoom)
{
    // clamp() compares, and comparisons with NaN are false, so NaN would pass through it into
    // every transform.
    if (std::isnan(zoom))
        return 1.0;
    return std::clamp(zoom, kMinZoom, kMaxZoom);
}

double JXFolivoDocFraming::zoomForState(int state) const
{
    return m_zoom[state == FacingPages ? FacingPages : SinglePage];
}

double JXFolivoDocFraming::setZoom(double zoom)
{
    // Each view state keeps its own zoom, so switching between single and facing pages brings back
    // the one last used there. The cached layout is unscaled and stays valid.
    m_zoom[m_viewState] = clampZoom(zoom);
    return m_zoom[m_viewState];
}

void JXFolivoDocFraming::setZoomForState(int state, double zoom)
{
    m_zoom[state == FacingPages ? FacingPages : SinglePage] = clampZoom(zoom);
}

// Fits the current page or spread, in continuous mode too, and leaves the comment margins out of
// account. The result is a step from the current zoom, not an exact fit, and it is returned
// without being set.
double JXFolivoDocFraming::zoomForFit(QSizeF available) const
{
    QSizeF area = available;
    if (area.width() < 0)
        area.setWidth(1);
    if (area.height() < 0)
        area.setHeight(1);

    double z = zoom();
    QSizeF page;
    if (m_pages.empty())
        page = defaultPage().size();
    else if (m_viewState == FacingPages)
        page = boundsOfFacingPage(editingPage()).size();
    else
        page = pageSize(editingPage()).size();
    if (m_viewState == FacingPages)
        page.setWidth(page.width() + kPageGap);

    // Both searches step through the current zoom times powers of 1.1 and stop at the ends
    // of the zoom range, so a window without area ends at the smallest zoom, not in a loop.
    QSizeF room = area / z;
    // The room is the window in page units. At zoom 1, a 600 x 800 page in a 500 x 700 window has
    // too little; two steps make the room 605 x 847, which holds the page at zoom 1 / 1.21, about
    // 0.83.
    if (room.width() / page.width() < 1 || room.height() / page.height() < 1) {
        while (!(page.width() <= room.width() && page.height() <= room.height()) && z > kMinZoom) {
            room *= kZoomStep;
            z /= kZoomStep;
        }
        return clampZoom(z);
    }
    QSizeF onScreen = page * z;
    while (z < kMaxZoom) {
        // The enlarged size is tried before z moves, so z stays at the last step that fitted. At
        // zoom 1, a 600 x 800 page in a 1000 x 1000 window fits at 726 x 968 but not at 798.6 x
        // 1064.8, which gives 1.21.
        onScreen *= kZoomStep;
        if (!(onScreen.width() < area.width() && onScreen.height() < area.height()))
            break;
        z *= kZoomStep;
    }
    return clampZoom(z);
}

// ---- Comment margins ---------------------------------------------------------------------------

bool JXFolivoDocFraming::needsCommentSpace()
{
    // Returns true only when this call opened the margin, so a caller can tell whether the layout
    // has changed.
    if (m_noteMargin > 0)
        return false;
    m_noteMargin = kCommentMargin;
    invalidate();
    return true;
}

// ---- Framing -----------------------------------------------------------------------------------

QRectF JXFolivoDocFraming::continuousFraming(std::vector<QRectF> *pageRects) const
{
    // First sums up the size of the whole column, then, if asked, places each page from the top
    // down. Both passes must walk the same rows with the same gaps, or the last page will not end
    // at the bottom of the framing.
    const long count = pageCount();
    double width = 0, height = 0;
    if (m_viewState == SinglePage) {
        for (long i = 0; i < count; ++i) {
            const QRectF page = pageSize(i);
            width = std::max(width, page.width());
            height += page.height() + (i > 0 ? kPageGap : 0);
        }
    } else {
        // Rows: (0, 1), (2, 3), ... with facing page one; else (-, 0), (1, 2), ...
        const long shift = m_facingPageOne ? 0 : 1;
        double widest = 0;
        for (long i = 0; i < count; ++i)
            widest = std::max(widest, pageSize(i).width());
        width = 2 * widest + kPageGap;
        // With shift 1 and 4 pages the rows are (-1, 0), (1, 2) and (3, 4); the bounds tests drop
        // -1 and 4, leaving pages 0 and 3 alone in their rows.
        for (long row = 0; 2 * row - shift < count; ++row) {
            const long first = 2 * row - shift, second = first + 1;
            double rowHeight = 0;
            if (first >= 0)
                rowHeight = pageSize(first).height();
            if (second < count)
                rowHeight = std::max(rowHeight, pageSize(second).height());
            height += rowHeight + (row > 0 ? kPageGap : 0);
        }
    }
    width += 2 * m_noteMargin;
    QRectF framing(0, 0, width, height);
    if (!(height > 0))
        framing = defaultPage();

    if (pageRects) {
        pageRects->clear();
        pageRects->reserve(size_t(count));
        // Taken before the extra width is added at the end, so pages are centred without it and
        // the extra falls to the right.
        const double fullWidth = framing.width();
        double top = framing.y() + framing.height();
        if (m_viewState == SinglePage) {
            for (long i = 0; i < count; ++i) {
                const QRectF page = pageSize(i);
                const double y = top - page.height();
                // Rectangles are stored one margin too far left, and viewRectForPageNo() adds it
                // back. For the widest page the sum is (w + 2m - w) / 2 - m = 0, which becomes m
                // there.
                pageRects->push_back(
                    QRectF((fullWidth - page.width()) / 2 - m_noteMargin, y, page.width(), page.height()));
                top = y - kPageGap;
            }
        } else {
            const long shift = m_facingPageOne ? 0 : 1;
            for (long row = 0; 2 * row - shift < count; ++row) {
                const long first = 2 * row - shift, second = first + 1;
                const bool hasFirst = first >= 0, hasSecond = second < count;
                const QRectF spread = boundsOfFacingPage(hasFirst ? first : second);
                const double base = top - spread.height();
                QSizeF s1 = hasFirst ? pageSize(first).size() : QSizeF();
                QSizeF s2 = hasSecond ? pageSize(second).size() : QSizeF();
                // A missing neighbour borrows the size of the page present, so a lone page keeps
                // its own column: page 0 without facing page one stands on the right, or on the
                // left when pages run right to left.
                if (!hasFirst)
                    s1 = s2;
                if (!hasSecond)
                    s2 = s1;
                const double d = (fullWidth - spread.width()) / 2;
                double x1 = d, x2 = d + s1.width() + kPageGap;
                if (m_rightToLeft) {
                    x2 = d;
                    x1 = d + s2.width() + kPageGap;
                }
                // The lower index is added first whichever side it stands on, because
                // m_allPagesRect is looked up by page number.
                if (hasFirst)
                    pageRects->push_back(QRectF(x1 - m_noteMargin, base + (spread.height() - s1.height()) / 2,
                                                s1.width(), s1.height()));
                if (hasSecond)
                    pageRects->push_back(QRectF(x2 - m_noteMargin, base + (spread.height() - s2.height()) / 2,
                                                s2.width(), s2.height()));
                top = base - kPageGap;
            }
        }
    }
    framing.setWidth(framing.width() + kFramingExtraWidth);
    return framing;
}

void JXFolivoDocFraming::ensureLayout() const
{
    if (m_layoutValid)
        return;
    m_allPagesRect.clear();
    m_highestFrom.clear();
    m_lowestUpTo.clear();
    m_edgesOrdered = true;
    if (m_continuous) {
        m_framing = continuousFraming(&m_allPagesRect);
        // Two running extremes for the search in pagesInViewRect(): the highest upper edge from
        // page i on, and the lowest lower edge up to page i. Neither ever rises with i, which a
        // binary search needs; the raw edges can, as pages of unequal height in one row are
        // centred. Lower edges 1000, 1050, 200 become 1000, 1000, 200.
        const size_t count = m_allPagesRect.size();
        m_highestFrom.resize(count);
        m_lowestUpTo.resize(count);
        double highest = -std::numeric_limits<double>::infinity();
        for (size_t i = count; i-- > 0;)
            m_highestFrom[i] = highest = std::max(highest, m_allPagesRect[i].bottom());
        double lowest = std::numeric_limits<double>::infinity();
        for (size_t i = 0; i < count; ++i) {
            m_lowestUpTo[i] = lowest = std::min(lowest, m_allPagesRect[i].top());
            // max and min skip over NaN, so the search could miss such a page; the flag makes
            // pagesInViewRect() try every page instead.
            if (std::isnan(m_allPagesRect[i].top()) || std::isnan(m_allPagesRect[i].bottom()))
                m_edgesOrdered = false;
        }
    }
    m_layoutValid = true;
}

QRectF JXFolivoDocFraming::computeFramingBoundsRect() const
{
    if (m_continuous) {
        ensureLayout();
        return m_framing;
    }
    QRectF framing;
    if (m_viewState == SinglePage) {
        framing = m_pages.empty() ? defaultPage() : pageSize(editingPage());
    } else {
        framing = m_pages.empty() ? defaultPage() : boundsOfFacingPage(editingPage());
        framing.setWidth(framing.width() + kPageGap);
    }
    return QRectF(0, 0, framing.width() + 2 * m_noteMargin + kFramingExtraWidth, framing.height());
}

// Outside continuous mode the page is placed as if its own spread were showing, whether or not it
// is the current one.
QRectF JXFolivoDocFraming::viewRectForPageNo(long index) const
{
    if (m_continuous) {
        ensureLayout();
        if (index < 0 || index >= long(m_allPagesRect.size()))
            return defaultPage();
        return m_allPagesRect[size_t(index)].translated(m_noteMargin, 0);
    }
    QRectF page = pageSize(index);
    if (m_viewState == SinglePage)
        return page.translated(m_noteMargin, 0);

    const QRectF spread = boundsOfFacingPage(index);
    // Compared with 0 rather than 1, since a negative odd index leaves -1.
    const bool odd = index % 2 != 0;
    bool left;
    long partner;
    if (!m_rightToLeft) {
        left = m_facingPageOne ? !odd : odd;
        // The partner is the page standing to the left, so it matters only for a page on the
        // right. Reading left to right with facing page one, page 3 is moved over by the width of
        // page 2 plus the gap; a page without a partner uses its own width.
        partner = index - 1;
    } else {
        left = m_facingPageOne ? odd : !odd;
        partner = index + 1;
    }
    double dx = m_noteMargin;
    if (!left) {
        const bool hasPartner = partner >= 0 && partner < pageCount();
        dx += (hasPartner ? pageSize(partner).width() : page.width()) + kPageGap;
    }
    page.translate(dx, (spread.height() - page.height()) / 2);
    return page;
}

std::vector<long> JXFolivoDocFraming::pagesInViewRect(const QRectF &rect) const
{
    std::vector<long> pages;
    const auto consider = [&](long index) {
        const QRectF page = viewRectForPageNo(index);
        // intersects() is false for a rectangle without area, so the second test is what answers
        // the point queries of pageNoForViewPoint().
        if (page.intersects(rect) || (rect.isEmpty() && page.contains(rect.topLeft())))
            pages.push_back(index);
    };
    if (m_pages.empty())
        return pages;
    if (m_continuous) {
        ensureLayout();
        const long count = long(m_allPagesRect.size());
        long first = 0, end = count;
        // Ordered by hand because a rectangle with negative height has its top() above its
        // bottom().
        const double low = std::min(rect.top(), rect.bottom()), high = std::max(rect.top(), rect.bottom());
        if (m_edgesOrdered && !std::isnan(low) && !std::isnan(high)) {
            // Pages lie in falling rows: before `first` every page lies wholly above the
            // rectangle, from `end` on wholly below it.
            first = long(std::partition_point(m_lowestUpTo.begin(), m_lowestUpTo.end(),
                                              [high](double bottom) { return bottom > high; })
                         - m_lowestUpTo.begin());
            end = long(std::partition_point(m_highestFrom.begin(), m_highestFrom.end(),
                                            [low](double top) { return top >= low; })
                       - m_highestFrom.begin());
        }
        // The search narrows by height alone; consider() still decides on each page, sideways
        // position and margin included. If nothing is in reach, first is not below end and the
        // loop does not run.
        for (long i = first; i < end; ++i) {
            ++m_pagesTried;
            consider(i);
        }
        return pages;
    }
    const long current = editingPage();
    if (m_viewState == SinglePage) {
        consider(current);
        return pages;
    }
    // Finds the first page of the current spread: with facing page one, 5 gives 4; without it, 4
    // gives 3, 3 stays, and 0 gives -1, which the loop drops.
    const long first = m_facingPageOne ? (current & ~1L) : (current % 2 == 0 ? current - 1 : current);
    for (long i : {first, first + 1})
        if (i >= 0 && i < pageCount())
            consider(i);
    return pages;
}

long JXFolivoDocFraming::pageNoForViewPoint(QPointF point) const
{
    // A point in the gap between pages gives -1; on an edge two pages share, the lower index wins.
    for (long index : pagesInViewRect(QRectF(point, QSizeF(0, 0))))
        if (viewRectForPageNo(index).contains(point))
            return index;
    return -1;
}

QRectF JXFolivoDocFraming::regionBoundsForSelection() const { return pageSize(editingPage()); }

QPointF JXFolivoDocFraming::specCenter() const
{
    const QRectF bounds = regionBoundsForSelection();
    return QPointF(bounds.width() / 2, bounds.height() / 2);
}

// ---- Canvas and widgets ------------------------------------------------------------------------

QSizeF JXFolivoDocFraming::canvasSize() const { return computeFramingBoundsRect().size() * zoom(); }

QTransform JXFolivoDocFraming::viewToCanvasTransform() const
{
    const QRectF framing = computeFramingBoundsRect();
    const double z = zoom();
    // Flips y about the framing's upper edge. With a framing 800 high at zoom 2, view y 800 maps
    // to canvas 0 and view y 0 to 1600.
    return QTransform(z, 0, 0, -z, -framing.x() * z, (framing.y() + framing.height()) * z);
}

QTransform JXFolivoDocFraming::pageToCanvasTransform(long index) const
{
    const QRectF page = viewRectForPageNo(index);
    // Qt applies the left factor first: the page moves to its place in unscaled view units, then
    // the zoom and flip follow.
    return QTransform::fromTranslate(page.x(), page.y()) * viewToCanvasTransform();
}

QTransform JXFolivoDocFraming::pageToWidgetTransform(long index, QPointF canvasTopLeft) const
{
    // The scroll offset is in canvas units, so it has to be subtracted after scaling.
    return pageToCanvasTransform(index) * QTransform::fromTranslate(-canvasTopLeft.x(), -canvasTopLeft.y());
}

QTransform JXFolivoDocFraming::viewToWidgetTransform(QPointF canvasTopLeft) const
{
    return viewToCanvasTransform() * QTransform::fromTranslate(-canvasTopLeft.x(), -canvasTopLeft.y());
}

QPointF JXFolivoDocFraming::viewPointForCanvasPoint(QPointF canvasPoint) const
{
    const QRectF framing = computeFramingBoundsRect();
    const double z = zoom();
    // The inverse of viewToCanvasTransform() written out; change the two together.
    return QPointF(framing.x() + canvasPoint.x() / z, framing.y() + framing.height() - canvasPoint.y() / z);
}

bool JXFolivoDocFraming::isScrollable(QSizeF viewport) const
{
    const QSizeF canvas = canvasSize();
    return canvas.width() > viewport.width() || canvas.height() > viewport.height();
}

QPointF JXFolivoDocFraming::setZoomKeepingCentre(double zoom, QPointF canvasTopLeft, QSizeF viewport)
{
    const QPointF half(viewport.width() / 2, viewport.height() / 2);
    // The centre must be read before setZoom(), while the old zoom still applies. From zoom 1 to
    // 2, with a framing 800 high, a 400 x 400 viewport at (0, 0) has its centre at view (200,
    // 600), which then maps to canvas (400, 400), so the new corner is (200, 200).
    const QPointF centre = viewPointForCanvasPoint(canvasTopLeft + half);
    setZoom(zoom);
    // Not held to the canvas: zooming out near a corner can give negative coordinates.
    return viewToCanvasTransform().map(centre) - half;
}
