/*
 * Pairs an imprint with an engine polygon annotation and turns the engine's points into a closed
 * path. Both creation calls go through the newAnnotationImprint() template, and bezierPath()
 * reaches the record through polygon(), so a missing or different record yields an empty path.
 */
#include "JXFolivoAnnotationPolygon.h"

#include "JXFolivoNewAnnotation.h"
#include "JXFolivoPage.h"
#include "KVPDFAnnotationPolygon.h"
#include "KVPDFPage.h"

JXFolivoAnnotationPolygon::JXFolivoAnnotationPolygon() = default;
JXFolivoAnnotationPolygon::~JXFolivoAnnotationPolygon() = default;

std::shared_ptr<JXFolivoImprint> JXFolivoAnnotationPolygon::newInstance() const
{
    return std::make_shared<JXFolivoAnnotationPolygon>();
}

std::shared_ptr<KVPDFAnnotationPolygon> JXFolivoAnnotationPolygon::polygon() const
{
    // Null when there is no record or it is of another class, so callers must test the result as
    // bezierPath() does.
    return std::dynamic_pointer_cast<KVPDFAnnotationPolygon>(pdfImprint());
}

std::shared_ptr<JXFolivoAnnotationPolygon> JXFolivoAnnotationPolygon::markupWithRect(const QRectF &rect, JXFolivoPage *page)
{
    return newAnnotationImprint<JXFolivoAnnotationPolygon, KVPDFAnnotationPolygon>(rect, page, KVColor());
}

std::shared_ptr<JXFolivoAnnotationPolygon> JXFolivoAnnotationPolygon::newForScripting()
{
    return markupWithRect(QRectF(), nullptr);
}

QPainterPath JXFolivoAnnotationPolygon::bezierPath() const
{
    QPainterPath path;
    auto engine = polygon();
    if (!engine)
        return path;
    const std::vector<QPointF> points = inPage(engine->polygon());
    // front() below needs at least one point.
    if (points.empty())
        return path;
    path.moveTo(points.front());
    for (size_t i = 1; i < points.size(); ++i)
        path.lineTo(points[i]);
    // Adds the last edge: three points give two lines here and the closing line back to the first.
    path.closeSubpath();
    return path;
}
