/*
 * Turns a list of points and two ending names into a path to stroke and a path to fill and stroke,
 * then paints both. pathParts and readersPathParts differ in the sizes they pick; each hands them
 * to partsWith, which finds the direction at both ends, lays down the segments and adds the
 * shapes. Shapes without an interior join the path of the segments, the others go to the endings
 * path. drawParts paints the segments first and the endings over them.
 */
#include "JXLineEndings.h"

#include "JXBezierPathAttributeExtensions.h"
#include "JXGraphicsUtil.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// `length` along the direction `radians`, the angle and the offset rounded to single precision.
QPointF offset(float length, double radians)
{
    const float angle = float(radians);
    return QPointF(float(length * std::cos(double(angle))), float(length * std::sin(double(angle))));
}

void addOpen(QPainterPath &path, QPointF a, QPointF tip, QPointF b)
{
    path.moveTo(a);
    path.lineTo(tip);
    path.lineTo(b);
}

void addClosed(QPainterPath &path, QPointF a, QPointF tip, QPointF b)
{
    // addOpen stops at b, so closing the subpath draws the third side, from b back to a.
    addOpen(path, a, tip, b);
    path.closeSubpath();
}

void addSegment(QPainterPath &path, QPointF a, QPointF b)
{
    path.moveTo(a);
    path.lineTo(b);
}

// Circle, square or diamond about `centre`, 2s across; false for other names.
bool addFigure(QPainterPath &path, const QString &name, QPointF centre, float s)
{
    if (name == QLatin1String("Circle")) {
        path.addEllipse(centre, s, s);
    } else if (name == QLatin1String("Square")) {
        path.addRect(QRectF(centre.x() - s, centre.y() - s, 2.0 * s, 2.0 * s));
    } else if (name == QLatin1String("Diamond")) {
        path.moveTo(centre + QPointF(s, 0));
        path.lineTo(centre + QPointF(0, s));
        path.lineTo(centre - QPointF(s, 0));
        path.lineTo(centre - QPointF(0, s));
        path.closeSubpath();
    } else {
        // Nothing has been added to the path here, so the caller can go on to try the arrow, butt
        // and slash names.
        return false;
    }
    return true;
}

// The direction of the segment from `p` to `q` in radians.
double directionOf(QPointF p, QPointF q) { return JXGraphicsUtil::angleDegreesOfLineSegmentFrom(p, q) / 180.0 * std::numbers::pi; }

} // namespace

namespace {

// How large one end's ending is drawn.
struct EndingSizes {
    float figureHalf; // half the side of a square or diamond, a circle's radius
    float figureInset; // how far inside the end the figure's centre lies
    float arrowWing; // each arrow side, at 30 degrees to the segment
    float slashHalf; // half the slash
    float buttHalf; // half the butt
};

// 117 degrees, used negated: on a segment along +x the slash runs from the -117 degree side
// through the point to the 63 degree side.
constexpr double kSlashAngle = 0.65 * std::numbers::pi;

// Needs at least two points, since it reads the second and the last but one; both callers return
// empty parts before that. Both directions follow the path from first to last point, so the
// start's direction leads into the path and the end's leads out of it.
JXLineEndings::Parts partsWith(std::span<const QPointF> points, const QString &start, const QString &end,
                               const EndingSizes &atFirst, const EndingSizes &atLast)
{
    JXLineEndings::Parts parts;
    const double deg30 = std::numbers::pi / 6, deg90 = std::numbers::pi / 2, deg150 = 5 * std::numbers::pi / 6;
    // Each ending lies along the segment it ends.
    const QPointF p = points.front(), q = points.back();
    const double startTheta = directionOf(p, points[1]);
    const double endTheta = directionOf(points[points.size() - 2], q);
    auto atStart = [&](float length, double delta) { return offset(length, startTheta + delta); };
    auto atEnd = [&](float length, double delta) { return offset(length, endTheta + delta); };

    parts.line.moveTo(p);
    for (size_t i = 1; i < points.size(); ++i)
        parts.line.lineTo(points[i]);

    const EndingSizes &f = atFirst;
    if (QPainterPath figure; addFigure(figure, start, p + atStart(f.figureInset, 0), f.figureHalf)) {
        // Set only when a figure was drawn, so a start without an interior leaves the optional
        // empty.
        parts.endings = figure;
    } else if (start == QLatin1String("Butt")) {
        addSegment(parts.line, p - atStart(f.buttHalf, deg90), p + atStart(f.buttHalf, deg90));
    } else if (start == QLatin1String("OpenArrow")) {
        // The wings lean 30 degrees to either side of the inward direction, so the tip sits on the
        // point and faces outwards. The reversed arrows use 150 degrees, which puts the wings
        // beyond the end of the path.
        addOpen(parts.line, p + atStart(f.arrowWing, -deg30), p, p + atStart(f.arrowWing, deg30));
    } else if (start == QLatin1String("ClosedArrow")) {
        parts.endings.emplace();
        addClosed(*parts.endings, p + atStart(f.arrowWing, -deg30), p, p + atStart(f.arrowWing, deg30));
    } else if (start == QLatin1String("ROpenArrow")) {
        addOpen(parts.line, p + atStart(f.arrowWing, deg150), p, p + atStart(f.arrowWing, -deg150));
    } else if (start == QLatin1String("RClosedArrow")) {
        parts.endings.emplace();
        addClosed(*parts.endings, p + atStart(f.arrowWing, deg150), p, p + atStart(f.arrowWing, -deg150));
    } else if (start == QLatin1String("Slash")) {
        addSegment(parts.line, p + atStart(f.slashHalf, -kSlashAngle), p - atStart(f.slashHalf, -kSlashAngle));
    }

    if (end.isEmpty() || end == QLatin1String("None"))
        return parts;
    // addFigure below writes into this path, so it must exist first; one already there is kept
    // because it holds the start's shape.
    if (!parts.endings)
        parts.endings.emplace();
    const EndingSizes &l = atLast;
    if (addFigure(*parts.endings, end, q - atEnd(l.figureInset, 0), l.figureHalf))
        return parts;
    if (end == QLatin1String("Butt")) {
        addSegment(parts.line, q - atEnd(l.buttHalf, deg90), q + atEnd(l.buttHalf, deg90));
    } else if (end == QLatin1String("OpenArrow")) {
        // The direction leads out of the path here, so the angles trade places with those at the
        // start: 150 degrees for the plain arrows, 30 for the reversed ones.
        addOpen(parts.line, q + atEnd(l.arrowWing, deg150), q, q + atEnd(l.arrowWing, -deg150));
    } else if (end == QLatin1String("ClosedArrow")) {
        addClosed(*parts.endings, q + atEnd(l.arrowWing, deg150), q, q + atEnd(l.arrowWing, -deg150));
    } else if (end == QLatin1String("ROpenArrow")) {
        addOpen(parts.line, q + atEnd(l.arrowWing, -deg30), q, q + atEnd(l.arrowWing, deg30));
    } else if (end == QLatin1String("RClosedArrow")) {
        addClosed(*parts.endings, q + atEnd(l.arrowWing, -deg30), q, q + atEnd(l.arrowWing, deg30));
    } else if (end == QLatin1String("Slash")) {
        addSegment(parts.line, q + atEnd(l.slashHalf, -kSlashAngle), q - atEnd(l.slashHalf, -kSlashAngle));
    }
    return parts;
}

// Other readers' sizes for an end whose segment is `length` long.
EndingSizes readersSizes(float width, double length)
{
    // At width 1 a segment 100 long gives e = 6, one 8 long gives e = 4. The limit of half the
    // length keeps two plain arrows on a single segment from reaching past its middle.
    const float e = std::min(6.0f * width, float(length / 2));
    // Dividing by the cosine makes the wings reach e along the segment, and dividing by the sine
    // makes the slash span e across it. For e = 6 a wing is about 6.93 long and half the slash
    // about 3.37.
    return {e / 2, e / 2, float(e / std::cos(std::numbers::pi / 6)), float(e / 2 / std::sin(kSlashAngle)), e / 2};
}

} // namespace

JXLineEndings::Parts JXLineEndings::pathParts(std::span<const QPointF> points, float width, const QString &start,
                                              const QString &end)
{
    if (points.size() < 2)
        return {};
    const float s = 3.0f * width;
    const float a = 3.0f * s;
    // Width 1 gives figures 6 across centred on the point, wings and half slashes 9 long and butts
    // 6 across, however short the segment is.
    const EndingSizes sizes{s, 0, a, a, s};
    return partsWith(points, start, end, sizes, sizes);
}

JXLineEndings::Parts JXLineEndings::readersPathParts(std::span<const QPointF> points, float width, const QString &start,
                                                     const QString &end)
{
    if (points.size() < 2)
        return {};
    const auto length = [](QPointF a, QPointF b) { return std::hypot(b.x() - a.x(), b.y() - a.y()); };
    // Each end is measured on its own segment, so a polyline with a short last segment gets a
    // small ending there without shrinking the one at the start.
    return partsWith(points, start, end, readersSizes(width, length(points[0], points[1])),
                     readersSizes(width, length(points[points.size() - 2], points.back())));
}

void JXLineEndings::drawParts(QPainter &painter, const Parts &parts, const QColor &stroke, const QColor &fill, double width,
                              const std::vector<double> &dash)
{
    // Written as a negation so that a NaN width is turned away as well.
    if (!(width > 0))
        return;
    QPen pen(stroke, width);
    // Qt's default square cap would lengthen each end by half the width.
    pen.setCapStyle(Qt::FlatCap);
    // Mitred up to PDF's default limit of 10 and bevelled past it, as readers draw the keys: a
    // polyline, polygon or ink turning through 12 to 23 degrees keeps its miter, which a limit of
    // 5 would bevel.
    JXBezierPathAttributeExtensions::setLineJoin(pen);
    JXBezierPathAttributeExtensions::setLinePatternFromArray(pen, dash);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.strokePath(parts.line, pen);
    if (parts.endings) {
        QPainterPath endings = *parts.endings;
        // Both endings share one path; under the default odd-even rule, two squares overlapping on
        // a short line would leave a hole where they cross.
        endings.setFillRule(Qt::WindingFill);
        if (fill.isValid())
            painter.fillPath(endings, fill);
        painter.strokePath(endings, pen);
    }
    painter.restore();
}

