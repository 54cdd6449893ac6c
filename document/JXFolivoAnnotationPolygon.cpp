#include "JXFolivoAnnotationPolygon.h"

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
    const QRectF placed(computeOriginOffsetWithPage(page, rect.topLeft()), rect.size());
    KVPDFPage *engine = page && page->pdfPage() ? page->pdfPage().get() : nullptr;
    auto record = KVPDFAnnotationPolygon::annotationWithContents(QString(QLatin1String("")), placed, engine, KVColor());
    record->setFlagPrint(true);
    auto imprint = std::make_shared<JXFolivoAnnotationPolygon>();
    imprint->initWith(record, page);
    return imprint;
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
    path.closeSubpath();
    return path;
}
