/*
 * Answers the questions that come up while something is drawn by hand: where a constrained point
 * lands, whether a drag was only a click and what size it then gets, whether strokes join, which
 * path segments touch a dirty area, and what a press does to a polygon. The functions keep no
 * state, so times, distances and earlier outcomes come in as arguments. segmentsMeeting relies on
 * segmentBox for its tests, and polygonPress acts on a click count of the kind clickCount returns.
 */
#include "JXFolivoCreateRules.h"

#include "JXBezierPath.h"

#include <algorithm>
#include <cmath>

// The longer axis is kept and the other is made equally long on the point's side of the anchor:
// from (0, 0), (30, 10) becomes (30, 30). A line whose shorter distance is under kLineSnap is
// flattened onto the anchor's axis instead. Without that, a level point goes to the lower side:
// (30, 0) becomes (30, -30).
QPointF JXFolivoCreateRules::constrain(QPointF point, QPointF anchor, bool line)
{
    const double dx = point.x() - anchor.x();
    const double dy = point.y() - anchor.y();
    if (std::abs(dx) > std::abs(dy)) {
        if (line && std::abs(dy) < kLineSnap)
            point.setY(anchor.y());
        else
            point.setY(point.y() > anchor.y() ? anchor.y() + std::abs(dx) : anchor.y() - std::abs(dx));
    } else {
        if (line && std::abs(dx) < kLineSnap)
            point.setX(anchor.x());
        else
            point.setX(point.x() > anchor.x() ? anchor.x() + std::abs(dy) : anchor.x() - std::abs(dy));
    }
    return point;
}

// Signs are ignored, since a size may be negative. Both sides must be within the limit: 4 by 4 is
// a click, 4 by 5 is not.
bool JXFolivoCreateRules::isClick(QSizeF drawn)
{
    // Single precision, as the sizes are stored.
    return std::abs(float(drawn.width())) <= 4.0f && std::abs(float(drawn.height())) <= 4.0f;
}

QSizeF JXFolivoCreateRules::clickGrowth(QSizeF drawn, bool button)
{
    const double w = float(drawn.width());
    const double h = float(drawn.height());
    // An amount to add, not a size: a drawn 3 by -2 yields 93 by -14, which brings it to 96 by
    // -16.
    return QSizeF((button ? 16.0 : 96.0) - w, -16.0 - h);
}

QSizeF JXFolivoCreateRules::submitSize(QSizeF size)
{
    // Each side is judged alone, so 16 by 40 becomes 64 by 40. Negative sides count as small: 16
    // by -16 becomes 64 by 24.
    return QSizeF(size.width() <= 16 ? 64.0 : size.width(), size.height() <= 16 ? 24.0 : size.height());
}

JXFolivoCreateRules::Label JXFolivoCreateRules::checkBoxLabel(double width, double height, QPointF a, QPointF b)
{
    // With width 120, height 20, a (0, 0) and b (20, 20), labelWidth is 100 and the points' x
    // values are 24 and 120. The minimum of 84 leaves at least 80 between them.
    const double labelWidth = std::max(width - height, 84.0);
    const double x0 = std::max(a.x(), b.x()) + 4;
    return {height, QPointF(x0, a.y()), QPointF(x0 + labelWidth - 4, b.y())};
}

bool JXFolivoCreateRules::joinsStroke(bool hasPreviousScribble, std::uint64_t pressedAt, std::uint64_t previousReleaseAt)
{
    // A press stamped before the release (clocks of two devices) counts as at once.
    return hasPreviousScribble && (pressedAt < previousReleaseAt || pressedAt - previousReleaseAt < kJoinWindowMs);
}

// Ctrl reverses the default: tablet strokes are smoothed only with it held, others only without
// it.
bool JXFolivoCreateRules::smooths(bool drawnWithTablet, bool ctrlHeld) { return drawnWithTablet == ctrlHeld; }

QRectF JXFolivoCreateRules::segmentBox(QPointF a, QPointF b, double strokeWidth, double slack)
{
    // A level or upright segment has a box of no height or width, which QRectF::intersects never
    // matches, so such segments are found only when this reach is above zero.
    const double reach = std::max(0.0, strokeWidth) / 2 + slack;
    return QRectF(QPointF(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                  QPointF(std::max(a.x(), b.x()), std::max(a.y(), b.y())))
        .adjusted(-reach, -reach, reach, reach);
}

QPainterPath JXFolivoCreateRules::segmentsMeeting(const JXBezierPath &path, const QRectF &dirty, double strokeWidth, double slack,
                                                  int *count)
{
    QPainterPath out;
    int kept = 0;
    QPointF current, start;
    bool haveCurrent = false;
    // Where the last kept segment ended: a run continues from there without a new move.
    bool continuing = false;
    // Neighbouring kept segments share one subpath, so a stroke joins them instead of capping
    // each. Close is written as a plain line to start, because the subpath in out may have begun
    // at a later segment and closing it would lead to the wrong point.
    const auto keep = [&](QPointF from, const JXBezierPath::Element &element, bool curve) {
        if (!continuing)
            out.moveTo(from);
        if (curve)
            out.cubicTo(element.points[0], element.points[1], element.points[2]);
        else
            out.lineTo(element.type == JXBezierPath::ElementType::Close ? start : element.points[0]);
        continuing = true;
        ++kept;
    };
    for (const JXBezierPath::Element &element : path.elements()) {
        switch (element.type) {
        case JXBezierPath::ElementType::Move:
            current = start = element.points[0];
            haveCurrent = true;
            continuing = false;
            break;
        case JXBezierPath::ElementType::Line: {
            const QPointF to = element.points[0];
            if (haveCurrent && segmentBox(current, to, strokeWidth, slack).intersects(dirty))
                keep(current, element, false);
            else
                continuing = false;
            // Moves on even when the segment was dropped, so the next kept one starts in the right
            // place.
            current = to;
            haveCurrent = true;
            break;
        }
        case JXBezierPath::ElementType::Curve: {
            const QPointF to = element.points[2];
            // A cubic curve stays within the hull of its four points, so a box around them all
            // cannot miss it, though it may keep a curve that passes outside the dirty area.
            const QRectF box = segmentBox(current, to, strokeWidth, slack)
                                   .united(segmentBox(element.points[0], element.points[1], strokeWidth, slack));
            if (haveCurrent && box.intersects(dirty))
                keep(current, element, true);
            else
                continuing = false;
            current = to;
            haveCurrent = true;
            break;
        }
        case JXBezierPath::ElementType::Close:
            if (haveCurrent && segmentBox(current, start, strokeWidth, slack).intersects(dirty))
                keep(current, element, false);
            continuing = false;
            current = start;
            break;
        }
    }
    if (count)
        *count = kept;
    return out;
}

int JXFolivoCreateRules::clickCount(bool doubleClickEvent, bool previousCountedDouble, std::int64_t sincePreviousPressMs,
                                    double pixelsFromPreviousPress, int intervalMs)
{
    // A double-click event after a press already counted as double yields 0, so the same pair is
    // not counted twice.
    if (doubleClickEvent)
        return previousCountedDouble ? 0 : 2;
    // Both limits are inclusive: with an interval of 400, a press 400 ms later and 4 pixels away
    // gives 2, and one 5 pixels away gives 1. A negative elapsed time never counts as soon.
    const bool soon = intervalMs > 0 && sincePreviousPressMs >= 0 && sincePreviousPressMs <= intervalMs;
    return soon && pixelsFromPreviousPress <= 4.0 ? 2 : 1;
}

JXFolivoCreateRules::PolygonStep JXFolivoCreateRules::polygonPress(int elementCount, bool createdByThisPress, int clickCount)
{
    // Tested before the click count, so the press that started the polygon neither adds a second
    // vertex nor closes it.
    if (elementCount > 0 && createdByThisPress)
        return PolygonStep::Nothing;
    if (elementCount == 0)
        return PolygonStep::Start;
    // Only a count of exactly 2 closes; any other, 0 included, adds a vertex.
    return clickCount == 2 ? PolygonStep::Close : PolygonStep::AddVertex;
}
