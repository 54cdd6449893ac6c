/*
 * Builds the transforms between the file's space and the turned view, and maps points and
 * rectangles through them. The way to the view first moves the visible area's corner to the origin
 * and then turns; the way back turns first and then adds the corner. Both use the view size for
 * the same rotation, so they undo each other.
 */
#include "JXFolivoAnnotationSpace.h"

#include "JXFolivoGeometry.h"
#include "JXFolivoPage.h"
#include "KVPDFAnnotation.h"
#include "KVPDFPage.h"

namespace JXFolivoAnnotationSpace {

namespace {

bool hasEnginePage(const JXFolivoPage *page) { return page && page->pdfPage(); }

QSizeF viewSize(const JXFolivoPage &page, int rotation)
{
    // Where the turn swaps sides, a page of 612 by 792 gives a view of 792 by 612.
    const QSizeF unturned = page.boundsWithoutRotation().size();
    return JXFolivoGeometry::swapsSides(rotation) ? unturned.transposed() : unturned;
}

QPointF corner(const JXFolivoPage &page) { return page.pdfPage()->croppedMediaBox().topLeft(); }

} // namespace

int rotationOf(const JXFolivoPage *page) { return hasEnginePage(page) ? int(page->rotation()) : 0; }

QTransform unturnedToView(const JXFolivoPage *page, int rotation)
{
    if (!hasEnginePage(page))
        return {};
    return JXFolivoGeometry::pageToTurnedView(rotation, viewSize(*page, rotation));
}

QTransform fileToView(const JXFolivoPage *page, int rotation)
{
    if (!hasEnginePage(page))
        return {};
    const QPointF origin = corner(*page);
    // The left factor of a QTransform product acts first: with the corner at (10, 20), the file
    // point (10, 20) becomes (0, 0) before the turn.
    return QTransform::fromTranslate(-origin.x(), -origin.y()) * unturnedToView(page, rotation);
}

QTransform viewToFile(const JXFolivoPage *page, int rotation)
{
    if (!hasEnginePage(page))
        return {};
    const QPointF origin = corner(*page);
    return JXFolivoGeometry::turnedViewToPage(rotation, viewSize(*page, rotation))
           * QTransform::fromTranslate(origin.x(), origin.y());
}

std::vector<QPointF> mapped(std::span<const QPointF> points, const QTransform &by)
{
    std::vector<QPointF> out;
    out.reserve(points.size());
    for (const QPointF &point : points)
        out.push_back(by.map(point));
    return out;
}

QRectF shownRect(const JXFolivoPage *page, int rotation, const QRectF &fileRect, bool upright)
{
    const QTransform toView = fileToView(page, rotation);
    if (!upright)
        return toView.mapRect(fileRect);
    // mapRect() would swap the sides on a quarter turn, which an upright annotation must not show.
    return KVPDFAnnotation::uprightMapped(fileRect, toView);
}

QRectF fileRect(const JXFolivoPage *page, int rotation, const QRectF &shown, bool upright)
{
    const QTransform toFile = viewToFile(page, rotation);
    if (!upright)
        return toFile.mapRect(shown);
    return KVPDFAnnotation::uprightMapped(shown, toFile);
}

} // namespace JXFolivoAnnotationSpace
