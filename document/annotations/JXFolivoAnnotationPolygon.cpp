/*
 * Builds a polygon's outline from the vertices its engine record holds, and writes them back when
 * a transform is handed in. No copy of the vertices is kept here: each call reads the record
 * afresh, so the path cannot fall out of step with it.
 */
#include "JXFolivoAnnotationPolygon.h"

#include "JXFolivoAnnotationSpace.h"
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
    if (points.empty())
        return path;
    path.moveTo(points.front());
    for (size_t i = 1; i < points.size(); ++i)
        path.lineTo(points[i]);
    // Closing adds the edge from the last vertex to the first, so three vertices give three sides.
    // A single vertex leaves a path without length, and two give a line out and back.
    path.closeSubpath();
    return path;
}

void JXFolivoAnnotationPolygon::mapRecordPoints(const QTransform &by, const QRectF &rect)
{
    auto engine = polygon();
    if (!engine)
        return;
    // Taken from the record before it is placed: read after setLocation and setSize, the vertices
    // would already have moved and `by` would come on top of that.
    const std::vector<QPointF> points = JXFolivoAnnotationSpace::mapped(engine->polygon(), by);
    // Placing the record moves its points: they are set outright after it.
    engine->setLocation(rect.topLeft());
    engine->setSize(rect.size());
    engine->setPolygon(points);
}
