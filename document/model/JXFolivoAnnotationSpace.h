#pragma once
// Where an annotation shows on its page, and where the file keeps it. The file keeps an
// annotation's Rect and its points (QuadPoints, L, InkList, Vertices) in the engine page's PDF
// space on the unturned page, which is where every other reader looks for them; imprints work
// in the page as shown: turned by the page's quarter turn, the visible area's corner at (0, 0).
// Readers draw an annotation in its Rect and turn it with the page, except one flagged NoRotate:
// that one stays upright, the upper-left corner of its Rect where the page's turn puts it.
//
// `rotation` is the quarter turn (0, 90, 180, 270) a view was laid out for: a page being turned
// reports its new rotation before it turns its imprints, so a caller that laid out for the old
// one passes that. At 0 the two spaces differ by the visible area's corner alone.
//
// Bad input: without a page or engine page every conversion is the identity (an annotation on
// no page has only the file's space). Threads: reads the page's boxes; the main thread, as pages.
#include <QPointF>
#include <QRectF>
#include <QTransform>

#include <span>
#include <vector>

class JXFolivoPage;

namespace JXFolivoAnnotationSpace {

// The page's quarter turn; 0 without a page or engine page.
int rotationOf(const JXFolivoPage *page);
// From the file's space to the view laid out for `rotation`, and back.
QTransform fileToView(const JXFolivoPage *page, int rotation);
QTransform viewToFile(const JXFolivoPage *page, int rotation);
// The turn alone, from the unturned page with the visible area's corner at (0, 0) into the view:
// what a drawing made for the unturned page goes through to show turned.
QTransform unturnedToView(const JXFolivoPage *page, int rotation);
std::vector<QPointF> mapped(std::span<const QPointF> points, const QTransform &by);
// A Rect (file space) as the view shows it: turned with the page, or for an `upright` (NoRotate)
// annotation the Rect's own size hung from where its upper-left corner shows.
QRectF shownRect(const JXFolivoPage *page, int rotation, const QRectF &fileRect, bool upright);
// The Rect that shows as `shown`: the inverse of shownRect.
QRectF fileRect(const JXFolivoPage *page, int rotation, const QRectF &shown, bool upright);

} // namespace JXFolivoAnnotationSpace
