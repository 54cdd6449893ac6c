/*
 * Converts an imprint's control points to and from their stored bytes, reads a box and its angle
 * out of them, and builds the transforms that turn, scale, fit and centre them. Most functions
 * only compute; transformPoints, translateViaControlPoint and roundToWholePoints change the
 * caller's points in place. The box functions depend on the point order that rectControlPoints
 * produces, so a change there affects them all.
 */
#include "JXFolivoImprintGeometry.h"

#include "KVPDFAnnotationEdits.h"

#include "JXGraphicsUtil.h"

#include <QtEndian>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace JXFolivoImprintGeometry {

QByteArray storedControlPoints(std::span<const QPointF> points)
{
    // The buffer starts uninitialized, so the loop has to fill exactly 8 bytes a point. The point
    // (1, 2) is stored as 3F 80 00 00 40 00 00 00.
    QByteArray data(qsizetype(points.size()) * 8, Qt::Uninitialized);
    char *out = data.data();
    for (const QPointF &point : points) {
        for (double value : {point.x(), point.y()}) {
            qToBigEndian(std::bit_cast<quint32>(float(value)), out);
            out += 4;
        }
    }
    return data;
}

ControlPoints controlPointsFromStored(const QByteArray &data)
{
    ControlPoints points;
    // Integer division drops an incomplete point: 20 bytes give two points and the last 4 are
    // ignored.
    const qsizetype count = data.size() / 8;
    points.reserve(size_t(count));
    const char *in = data.constData();
    for (qsizetype i = 0; i < count; ++i, in += 8) {
        const float x = std::bit_cast<float>(qFromBigEndian<quint32>(in));
        const float y = std::bit_cast<float>(qFromBigEndian<quint32>(in + 4));
        points.emplace_back(x, y);
    }
    return points;
}

ControlPoints rectControlPoints(QPointF origin, QPointF corner)
{
    return {origin, {origin.x(), corner.y()}, corner, {corner.x(), origin.y()}};
}

QTransform rotationAbout(QPointF center, double degrees)
{
    return QTransform::fromTranslate(-center.x(), -center.y()) * QTransform().rotate(degrees)
        * QTransform::fromTranslate(center.x(), center.y());
}

QPainterPath boundsPath(std::span<const QPointF> points)
{
    QPainterPath path;
    if (points.empty())
        return path;
    path.moveTo(points[0]);
    for (size_t i = 1; i < points.size(); ++i)
        path.lineTo(points[i]);
    if (points.size() >= 3)
        path.closeSubpath();
    return path;
}

QRectF drawnBounds(std::span<const QPointF> points)
{
    return kvpdf::annotation::boundsOfPoints(points);
}

BoxWithRotation boundsWithRotation(std::span<const QPointF> points)
{
    if (points.size() != 4)
        return {drawnBounds(points), 0};
    const double angle = JXGraphicsUtil::angleDegreesOfLineSegmentFrom(points[0], points[3]);
    // Turning the diagonal back by the angle leaves width and height along the axes. The box is
    // not normalized: if point 2 lies clockwise of the edge from point 0 to point 3, the height is
    // negative.
    const QPointF corner = QTransform().rotate(-angle).map(points[2] - points[0]);
    return {QRectF(points[0], QSizeF(float(corner.x()), float(corner.y()))), angle};
}

namespace {

double grain(double value)
{
    // 1.234 gives 123 and 1.236 gives 124. Truncation goes toward zero, so the step around zero is
    // twice as wide: values between -0.015 and 0.005 all give 0.
    return std::trunc((value + 0.005) * 100);
}

} // namespace

bool transformPoints(ControlPoints &points, const QTransform &transform)
{
    bool changed = false;
    for (QPointF &point : points) {
        const QPointF mapped = transform.map(point);
        // Compared before the point is overwritten. Steps are fixed positions, not distances, so a
        // series of tiny moves reports true on the move that crosses one.
        if (grain(mapped.x()) != grain(point.x()) || grain(mapped.y()) != grain(point.y()))
            changed = true;
        point = mapped;
    }
    return changed;
}

QTransform scaleAroundTranslation(const QTransform &translation, const QTransform &scale, double angle)
{
    // With a translation of (-10, -20), a scale of 2 and angle 0, the point (10, 20) stays put and
    // (30, 20) goes to (50, 20).
    return translation * QTransform().rotate(-angle) * scale * QTransform().rotate(angle) * translation.inverted();
}

void translateViaControlPoint(ControlPoints &points, int index, QSizeF offset)
{
    if (index < 0 || size_t(index) >= points.size())
        return;
    // Kept from before the move, because the neighbours still line up with the old position.
    const QPointF old = points[size_t(index)];
    points[size_t(index)] += QPointF(offset.width(), offset.height());
    if (points.size() != 4)
        return;
    QPointF &next = points[size_t((index + 1) % 4)];
    // Despite its name this is the neighbour before the dragged point; the diagonal one, index +
    // 2, is not touched.
    QPointF &opposite = points[size_t((index + 3) % 4)];
    // Dragging point 2 of a box from (0, 0) to (100, 50) by (10, 5) finds point 3 at the same x:
    // point 3 moves to x = 110 and point 1 to y = 55. When neither coordinate matches, the
    // neighbours stay.
    if (next.x() == double(float(old.x()))) {
        next.rx() += offset.width();
        opposite.ry() += offset.height();
    } else if (next.y() == double(float(old.y()))) {
        next.ry() += offset.height();
        opposite.rx() += offset.width();
    }
}

int indexOriginForControlPoint(int index, int count)
{
    // Of four points, 3 gives 5 and wraps to 1; of a line's two, 1 gives 2 and wraps to 0. One
    // subtraction is enough only for an index below count.
    int origin = index + count / 2;
    if (origin >= count)
        origin -= count;
    return origin;
}

QPointF centerPoint(std::span<const QPointF> points)
{
    if (points.empty())
        return {};
    return (points[0] + points[points.size() / 2]) / 2;
}

QTransform sizeToFitScale(const QRectF &drawn, const QRectF &target)
{
    const float fx = float(target.width() / drawn.width());
    const float fy = float(target.height() / drawn.height());
    // A box without width makes fx infinite for a target that has one, so the height alone
    // decides.
    if (!(fx < 1 || fy < 1))
        return {};
    const float factor = std::min(fx, fy);
    return QTransform::fromScale(factor, factor);
}

QTransform sizeToFitTranslation(const QRectF &drawn, const QRectF &target)
{
    // Positions play no part, only sizes: 612 less 595.3 is 16.7, cut to 16, and gives a shift of
    // 8.
    const double tx = std::trunc(std::trunc(target.width() - drawn.width()) / 2);
    const double ty = std::trunc(std::trunc(target.height() - drawn.height()) / 2);
    return QTransform::fromTranslate(tx, ty);
}

QTransform fixCenterTranslation(const QRectF &drawn, QPointF center, const QRectF &bounds)
{
    const double x = drawn.x(), y = drawn.y(), w = drawn.width(), h = drawn.height();
    double dx = center.x() - (x + w / 2);
    double dy = center.y() - (y + h / 2);
    // The later tests win over the earlier ones, which decides where an oversized box ends up. A
    // box 100 wide at x = 0, centred on 600 within 0 to 612, starts with dx = 550 and is held to
    // 512.
    if (x + dx < bounds.x())
        dx = bounds.x() - x;
    if (y + dy < bounds.y())
        dy = bounds.y() - y;
    if (x + w + dx > bounds.x() + bounds.width())
        dx = bounds.x() + bounds.width() - (x + w);
    if (y + h + dy > bounds.y() + bounds.height())
        dy = bounds.y() + bounds.height() - (y + h);
    return QTransform::fromTranslate(dx, dy);
}

void roundToWholePoints(ControlPoints &points)
{
    for (QPointF &point : points)
        point = QPointF(std::trunc(point.x() + 0.5), std::trunc(point.y() + 0.5));
}

} // namespace JXFolivoImprintGeometry
