/*
 * Turns the boxes and rotation of a PDF page into rectangles, offsets and transforms, and works
 * out spreads, window frames and which scanned pages to shrink. Page geometry starts at
 * pageBoxes(), which reduces the rotation to 0, 90, 180 or 270; the box functions rely on that.
 * The view transforms expect the turned size, as bounds() gives it, and exchange its sides again
 * to find the unturned page. Only CachePasses keeps state from one call to the next.
 */
#include "JXFolivoGeometry.h"

#include "KVPDFObject.h"
#include "KVPDFPage.h"

#include <algorithm>
#include <cmath>

namespace JXFolivoGeometry {

namespace {

// A turn by a whole number of quarter turns comes out exact: Qt special-cases 90, 180 and 270
// but not -180, and a corner landing at 611.9999999 instead of 612 shifts what is truncated
// or compared later.
QTransform rotation(float degrees)
{
    // fmod keeps the sign of its first argument, so -90 stays -90 until 360 is added and it
    // becomes the 270 that Qt turns exactly.
    double angle = std::fmod(double(degrees), 360.0);
    if (angle < 0)
        angle += 360.0;
    return QTransform().rotate(angle);
}

QTransform about(QPointF centre, float degrees)
{
    // The centre goes to the origin first, so the turn leaves it in place. With the two
    // translations exchanged, the turn would be about the point (-x, -y) instead.
    return QTransform::fromTranslate(-centre.x(), -centre.y()) * rotation(degrees)
           * QTransform::fromTranslate(centre.x(), centre.y());
}

QPointF swapped(QPointF point, int rotation) { return swapsSides(rotation) ? point.transposed() : point; }

// The page's size before its rotation turned it.
QSizeF unturnedSize(int rotation, QSizeF bounds) { return swapsSides(rotation) ? bounds.transposed() : bounds; }

} // namespace

// ---- Page boxes ------------------------------------------------------------------------------

PageBoxes pageBoxes(KVPDFPage &page)
{
    PageBoxes boxes;
    boxes.mediaBox = page.mediaBox();
    boxes.cropBox = page.cropBox();
    boxes.croppedMediaBox = page.croppedMediaBox();
    boxes.rotation = pageRotation(page.rotate());
    return boxes;
}

bool isQuarterTurn(int degrees) { return degrees == 0 || degrees == 90 || degrees == 180 || degrees == 270; }

// The value is not folded into range first: -90 and 450 give 0, just as 45 does.
int pageRotation(std::optional<int> rotate) { return rotate && isQuarterTurn(*rotate) ? *rotate : 0; }

bool swapsSides(int rotation) { return rotation == 90 || rotation == 270; }

QRectF boundsWithoutRotation(const PageBoxes &boxes)
{
    QRectF box = boxes.mediaBox;
    if (boxes.cropBox) {
        // Boxes that only touch or miss each other have no valid intersection, and the media box
        // stays. A media box of 612 by 792 at (0, 0) with a crop box of 600 by 600 at (100, 100)
        // leaves 512 by 600.
        const QRectF cut = box.intersected(*boxes.cropBox);
        if (cut.isValid())
            box = cut;
    }
    return QRectF(QPointF(0, 0), box.size());
}

QRectF bounds(const PageBoxes &boxes)
{
    const QRectF unturned = boundsWithoutRotation(boxes);
    // Exchanging the sides is its own inverse, so the helper that finds the unturned size also
    // gives the turned one.
    return QRectF(QPointF(0, 0), unturnedSize(boxes.rotation, unturned.size()));
}

QPointF pageOriginOffset(const PageBoxes &boxes)
{
    // topLeft() is the rectangle's x and y; with y up that is the lower left corner.
    const QPointF origin = boxes.cropBox ? boxes.cropBox->topLeft() : boxes.croppedMediaBox.topLeft();
    return swapped(origin, boxes.rotation);
}

QPointF quadPointsOriginOffset(const PageBoxes &boxes)
{
    // Shared edges still count as inside, so a crop box equal to the media box passes. One
    // starting at x = -10 on a media box starting at 0 does not, although pageOriginOffset would
    // use its -10.
    const bool cropInside = boxes.cropBox && boxes.cropBox->isValid() && boxes.mediaBox.contains(*boxes.cropBox);
    const QPointF origin = cropInside ? boxes.cropBox->topLeft() : boxes.croppedMediaBox.topLeft();
    return swapped(origin, boxes.rotation);
}

// ---- Turning a page --------------------------------------------------------------------------

std::optional<int> turnForRotation(int current, int wanted)
{
    if (!isQuarterTurn(wanted) || current == wanted)
        return std::nullopt;
    // The remainder takes the sign of the dividend: from 0 to a wanted 90 it is -90, which becomes
    // a turn of 270. rotationAfterTurn(0, 270) leads back to 90.
    int turn = (current - wanted) % 360;
    if (turn < 0)
        turn += 360;
    return turn;
}

int rotationAfterTurn(int rotation, int degrees)
{
    int turned = (rotation - degrees) % 360;
    if (turned < 0)
        turned += 360;
    return turned;
}

QTransform turnTransform(QSizeF before, QSizeF after, int degrees)
{
    const QPointF oldCentre(before.width() / 2, before.height() / 2);
    const QPointF newCentre(after.width() / 2, after.height() / 2);
    // For a quarter turn of a 612 by 792 page into 792 by 612 the shift is (90, -90). The old
    // corner (0, 0) turns to (702, 90) and ends at (792, 0), the lower right corner of the new
    // page.
    const QPointF shift = newCentre - oldCentre;
    return about(oldCentre, float(degrees)) * QTransform::fromTranslate(shift.x(), shift.y());
}

// ---- Between the turned view and the unturned page -------------------------------------------

std::optional<QTransform> pageTransform(int rotation, QSizeF bounds)
{
    if (rotation == 0)
        return std::nullopt;
    const double w = bounds.width(), h = bounds.height();
    // The turn below is about the origin and would carry the page out of the view, so the page is
    // first moved to where the turn brings it back to (0, 0). At 90 the unturned width is h: with
    // h = 612, the corner (0, 0) moves to (-612, 0) and turns to (0, 612), the view's top left.
    QTransform shift;
    if (rotation == 90)
        shift = QTransform::fromTranslate(-h, 0);
    else if (rotation == 180)
        shift = QTransform::fromTranslate(-w, -h);
    else if (rotation == 270)
        shift = QTransform::fromTranslate(0, -w);
    // The parameter hides the helper function of the same name, hence the qualified call.
    return shift * JXFolivoGeometry::rotation(-float(rotation));
}

QTransform turnedViewToPage(int rotation, QSizeF bounds)
{
    if (rotation == 0)
        return QTransform();
    const QSizeF page = unturnedSize(rotation, bounds);
    const QPointF centre(page.width() / 2, page.height() / 2);
    // The centres are matched before the turn, because about() needs the point that stays put to
    // be the page's own centre.
    return QTransform::fromTranslate(centre.x() - bounds.width() / 2, centre.y() - bounds.height() / 2)
           * about(centre, float(rotation));
}

QTransform pageToTurnedView(int rotation, QSizeF bounds)
{
    if (rotation == 0)
        return QTransform();
    const QSizeF page = unturnedSize(rotation, bounds);
    const QPointF centre(page.width() / 2, page.height() / 2);
    // The steps of turnedViewToPage undone in reverse order; a change to one function has to be
    // made in the other too.
    return about(centre, -float(rotation))
           * QTransform::fromTranslate(bounds.width() / 2 - centre.x(), bounds.height() / 2 - centre.y());
}

// ---- Text positions ----------------------------------------------------------------------------

int64_t charPositionInPage(KVPDFPage &page, QPointF point)
{
    page.prepareForSelection();
    int64_t position = page.charPositionForPoint(point);
    // The closest character is asked for only when none lies under the point. KVPDFNotFound never
    // reaches the caller, so use hasCharPositionInPage to learn whether the point is on text.
    if (position == KVPDFNotFound)
        position = page.closestCharPositionForPoint(point);
    return position == KVPDFNotFound ? 0 : position;
}

bool hasCharPositionInPage(KVPDFPage &page, QPointF point, float tolerance)
{
    // Unprepared, the page has no lines and would answer no even over its text.
    page.prepareForSelection();
    return page.charPositionForPoint(point, double(tolerance)) != KVPDFNotFound;
}

// ---- The document ----------------------------------------------------------------------------

QRectF defaultPageSizeForCreation(QSizeF paper, bool landscape)
{
    return QRectF(QPointF(0, 0), landscape ? paper.transposed() : paper);
}

QRectF documentBounds(const std::vector<QRectF> &pageBounds)
{
    // A null rectangle adds nothing to a union, so the first page sets the extent. Pages of 612 by
    // 792 and 792 by 612, both at (0, 0), give 792 by 792, a size neither page has.
    QRectF all;
    for (const QRectF &page : pageBounds)
        all = all.united(page);
    return QRectF(QPointF(0, 0), all.size());
}

QRectF facingSpreadBounds(int64_t index, bool facingPageOne, int64_t pageCount,
                          const std::function<QRectF(int64_t)> &boundsOfPage, QRectF creationSize)
{
    int64_t left;
    bool hasLeft;
    if (facingPageOne) {
        // Clearing the lowest bit gives the even page of the pair: 5 becomes 4. For -1 it gives
        // -2, which is below pageCount, so the index itself has to be tested as well.
        left = index & ~int64_t(1);
        hasLeft = index >= 0 && left < pageCount;
    } else {
        // Page 4 belongs to the pair starting at 3. Page 0 gets a left page of -1, which does not
        // exist, and so stands alone on the right.
        left = index % 2 == 0 ? index - 1 : index;
        // A left page past the end would be measured at the creation size, which is what
        // having no page at all gives too.
        hasLeft = left > 0 && left < pageCount;
    }
    const int64_t right = left + 1;
    const bool hasRight = right >= 0 && right < pageCount;

    if (hasLeft && hasRight) {
        const QRectF l = boundsOfPage(left), r = boundsOfPage(right);
        return QRectF(0, 0, l.width() + r.width(), std::max(l.height(), r.height()));
    }
    QRectF alone = creationSize;
    if (hasLeft)
        alone = boundsOfPage(left);
    else if (hasRight)
        alone = boundsOfPage(right);
    return QRectF(0, 0, 2 * alone.width(), alone.height());
}

// ---- The document window ---------------------------------------------------------------------

WindowPlacement windowPlacement(const WindowPlacementInput &input)
{
    WindowPlacement placement;
    placement.frameTopLeft = QPointF(input.windowScreenVisible.left(), input.mainScreenVisible.top());

    const QRectF &screen = input.mainScreenVisible;
    // Scaling comes before the fixed 164 and 16 are added, so those are not scaled. A 612 by 792
    // document on a screen 1080 high grows to about 834.5 by 1080; the width becomes about 998.5
    // and the height is held at 1080.
    QSizeF size = input.hasPages ? input.documentSize : defaultPageSizeWhenNone().size();
    // A document without height (pages whose boxes are empty) has nothing to scale by.
    if (input.fillScreenHeight && size.height() > 0) {
        const float factor = float(screen.height() / size.height());
        size = QSizeF(size.width() * factor, size.height() * factor);
    }
    size.setWidth(std::min(size.width() + 164, screen.width()));
    // A saved size replaces the computed width as well as the height and is not limited to the
    // screen. Only its width is tested.
    if (input.savedContentSize.width() > 0)
        size = input.savedContentSize;
    else
        size.setHeight(std::min(size.height() + 16, screen.height()));
    placement.contentSize = size;
    return placement;
}

double toolbarHeight(bool toolbarVisible, double contentRectHeight, double contentViewHeight)
{
    return toolbarVisible ? double(float(contentRectHeight - contentViewHeight)) : 0.0;
}

QRectF zoomedFrame(const ZoomInput &input)
{
    if (!input.documentViewSize)
        return input.defaultFrame;
    // A 612 by 792 view with a sidebar of 200 and a toolbar of 52 gives a content of 836 by 860,
    // to which the frame's margins are added.
    const double width = input.documentViewSize->width() + 24 + input.sidebarWidth;
    const double height = input.documentViewSize->height() + 16;
    QRectF content = input.currentContent;
    content.setHeight(height + input.toolbarHeight); // y down: the top edge stays
    content.setWidth(width);
    return content.marginsAdded(input.frameMargins);
}

// ---- Full-size caching passes ----------------------------------------------------------------

void CachePasses::begin()
{
    // The first pass has no pass before it, so nothing becomes prior and its end() releases
    // nothing.
    if (!m_started) {
        m_started = true;
        m_current.clear();
        return;
    }
    // Overwrites whatever is still in the prior pass, so end() has to run before the next begin()
    // or those pages are never reported for release.
    m_prior = m_current;
    m_current.clear();
}

bool CachePasses::add(int64_t index, int64_t pageCount)
{
    if (index < 0 || index >= pageCount)
        return false;
    m_current.push_back(index);
    return true;
}

std::vector<int64_t> CachePasses::end(int64_t pageCount)
{
    std::vector<int64_t> release;
    for (int64_t number : m_prior) {
        // A page may have been added twice in a pass, hence the search in release. The test
        // against pageCount drops pages the document has lost since; add() already refused
        // negative ones.
        if (number < pageCount && std::find(m_current.begin(), m_current.end(), number) == m_current.end()
            && std::find(release.begin(), release.end(), number) == release.end())
            release.push_back(number);
    }
    m_prior.clear();
    return release;
}

// ---- Reducing large scans ----------------------------------------------------------------------

std::optional<QSizeF> scanTargetSize(QSizeF size)
{
    // Written as a negation so that a height that is not a number is refused along with zero and
    // negative ones.
    if (!(size.height() > 0))
        return std::nullopt;
    // The shape of the common papers at two decimals: letter, A4, legal, A4 with letter's
    // width, and their landscape forms.
    struct Row {
        int ratio;
        double widthAbove;
        QSizeF target;
    };
    static const Row rows[] = {
        {77, 918, {612, 792}},
        {70, 892.913330078125, {595.2755737304688, 841.8898315429688}},
        {60, 918, {612, 1008}},
        {72, 918, {612, 841.8898315429688}},
        {129, 1188, {792, 612}},
        {141, 1262.834716796875, {841.8898315429688, 595.2755737304688}},
        {164, 1512, {1008, 612}},
        {137, 918, {841.8898315429688, 612}},
    };
    const float shape = float(size.width() / size.height());
    const float percent = 100 * shape;
    // Converting a float too large for int is undefined, so such shapes have to leave before the
    // cast.
    if (!std::isfinite(percent) || percent >= float(INT32_MAX))
        return std::nullopt;
    // Truncated, not rounded: 612 / 792 is 0.7727 and gives 77. A 1700 by 2200 scan therefore
    // matches the first row and, being wider than 918, yields 612 by 792; the same shape exactly
    // 918 wide yields nothing.
    const int ratio = int(percent);
    for (const Row &row : rows) {
        if (row.ratio == ratio && size.width() > row.widthAbove)
            return row.target;
    }
    return std::nullopt;
}

std::vector<ScanReduction> scanPagesToReduce(const std::vector<ScanPage *> &pages)
{
    std::vector<ScanReduction> reductions;
    for (size_t index = 0; index < pages.size(); ++index) {
        ScanPage &page = *pages[index];
        // One such page discards the reductions gathered so far, and the pages after it are not
        // asked at all.
        if (page.hasTextLines())
            return {};
        if (page.imprintCount() != 1)
            return {};
        const std::optional<QSizeF> pixels = page.soleProxyImagePixelSize();
        // A page whose only imprint is something else is left out but does not stop the others
        // from being reduced.
        if (!pixels)
            continue;
        const QSizeF media = page.mediaBoxSize();
        // Sizes from the file: one that is not finite matches nothing and counts no pixels.
        if (!std::isfinite(pixels->width()) || !std::isfinite(pixels->height()))
            continue;
        // One pixel for each point, fractions ignored: an image of 595 by 841 pixels matches a
        // media box of 595.28 by 841.89.
        if (std::trunc(pixels->width()) == std::trunc(media.width()) && std::trunc(pixels->height()) == std::trunc(media.height()))
            reductions.push_back({int64_t(index), *pixels});
    }
    return reductions;
}

} // namespace JXFolivoGeometry
