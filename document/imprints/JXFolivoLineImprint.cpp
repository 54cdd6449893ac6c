/*
 * Narrows the stroke imprint to one segment whose geometry is its first two control points. The
 * path, the hit band and the drawn box are worked out from those points on each call, so no stored
 * copy has to be kept in step when an end moves. setX2 and setY2 replace both points through
 * setLineControlPointsOrigin and then ask for a new rendering. A missing point counts as (0, 0).
 */
#include "JXFolivoLineImprint.h"

#include "JXFolivoPage.h"
#include "KVPDFImprint.h"
#include "KVPDFPage.h"

QString JXFolivoLineImprint::description() const { return QStringLiteral("line %1").arg(JXFolivoStrokeImprint::description()); }

void JXFolivoLineImprint::initWith(const std::shared_ptr<KVPDFImprint> &given, JXFolivoPage *page)
{
    std::shared_ptr<KVPDFImprint> record = given;
    // The base class is handed a record either way; a new line gets a blank one whose dictionary
    // already holds two control points.
    if (!record) {
        record = KVPDFImprint::imprintWithData(KVPDFBlankPage(), QPointF(0, 0));
        record->setSize(QSizeF(10, 10));
        const QPointF origin[2] = {QPointF(0, 0), QPointF(0, 0)};
        record->setDictionary({{QStringLiteral("controlPoints"), _swizeledControlPoints64(origin)}});
    }
    JXFolivoStrokeImprint::initWith(record, page);
}

JXBezierPathArray JXFolivoLineImprint::bezierPaths()
{
    auto segment = std::make_shared<JXBezierPath>();
    const std::span<const QPointF> points = std::as_const(*this).controlPoints();
    segment->moveTo(points.size() > 0 ? points[0] : QPointF());
    segment->lineTo(points.size() > 1 ? points[1] : QPointF());
    return {segment};
}

void JXFolivoLineImprint::setBezierPaths(const JXBezierPathArray &) { resized(); }

void JXFolivoLineImprint::setBezierPath(const std::shared_ptr<JXBezierPath> &) { resized(); }

void JXFolivoLineImprint::setLineControlPointsOrigin(QPointF start, QPointF end)
{
    const QPointF points[2] = {start, end};
    setControlPoints(points, 2);
}

float JXFolivoLineImprint::x2() const { return nControlPoints() < 2 ? 0.0f : float(controlPoints()[1].x()); }

float JXFolivoLineImprint::y2() const { return nControlPoints() < 2 ? 0.0f : float(controlPoints()[1].y()); }

void JXFolivoLineImprint::setX2(float x)
{
    const QPointF start = nControlPoints() > 0 ? controlPoints()[0] : QPointF();
    // The start and the other coordinate are read back and stored again; y2() returns a float, so
    // that coordinate is kept in single precision.
    setLineControlPointsOrigin(start, QPointF(x, y2()));
    rerender();
}

void JXFolivoLineImprint::setY2(float y)
{
    const QPointF start = nControlPoints() > 0 ? controlPoints()[0] : QPointF();
    setLineControlPointsOrigin(start, QPointF(x2(), y));
    rerender();
}

QPainterPath JXFolivoLineImprint::boundsPath() const
{
    const std::span<const QPointF> points = controlPoints();
    const QPointF start = points.size() > 0 ? points[0] : QPointF();
    const QPointF end = points.size() > 1 ? points[1] : QPointF();
    const double width = strokeWidthF();
    // Both branches give 2 at width 4, so the band grows without a jump: width 3 gives 2, width 10
    // gives 5.
    const float stretch = width < 4.0 ? 2.0f : float(width / 2);
    return JXBezierPath::bezierPathSelectingLine(start, end, stretch).painterPath();
}

QRectF JXFolivoLineImprint::drawnBounds() const
{
    const std::span<const QPointF> points = controlPoints();
    const QPointF start = points.size() > 0 ? points[0] : QPointF();
    const QPointF end = points.size() > 1 ? points[1] : QPointF();
    const double w = strokeWidthF();
    const double left = std::min(start.x(), end.x());
    const double top = std::min(start.y(), end.y());
    // From (0, 0) to (10, 0) at width 2 the box starts at (-1, -1) and is 12 by 2, so a level line
    // still has a height.
    return QRectF(left - w / 2, top - w / 2, std::abs(end.x() - start.x()) + w, std::abs(end.y() - start.y()) + w);
}

void JXFolivoLineImprint::setBaseControlPointsFromPDFImprint(const std::shared_ptr<KVPDFImprint> &, JXFolivoPage *page)
{
    QPointF origin(0, 0);
    if (page && page->pdfPage()) {
        // A cropped box that starts at (20, 30) makes the origin (-20, -30); without a page it
        // stays at (0, 0).
        const QRectF cropped = page->pdfPage()->croppedMediaBox();
        origin -= QPointF(cropped.x(), cropped.y());
    }
    setRectControlPointsOrigin(origin, origin, 0);
}

QVariantMap JXFolivoLineImprint::saveDictionary()
{
    QVariantMap dictionary = JXFolivoStrokeImprint::saveDictionary();
    dictionary.insert(QStringLiteral("line"), QStringLiteral("line"));
    return dictionary;
}
