/*
 * Puts an engine stamp annotation on the page as an imprint that paints the stored appearance into
 * its box. The work is left to base helpers: initWith adopts a stamp record as it was read, draw
 * fits the appearance, and rerenderIntoRecord passes a new box to placeRecordAt. Nothing here
 * builds or alters the appearance.
 */
#include "JXFolivoAnnotationStamp.h"

#include "JXFolivoNewAnnotation.h"
#include "JXFolivoPage.h"
#include "KVPDFAnnotationStamp.h"
#include "KVPDFPage.h"

JXFolivoAnnotationStamp::JXFolivoAnnotationStamp() = default;
JXFolivoAnnotationStamp::~JXFolivoAnnotationStamp() = default;

std::shared_ptr<JXFolivoImprint> JXFolivoAnnotationStamp::newInstance() const
{
    return std::make_shared<JXFolivoAnnotationStamp>();
}

std::shared_ptr<KVPDFAnnotationStamp> JXFolivoAnnotationStamp::stamp() const
{
    // Null when initWith was given a record of another kind, so callers must test the result.
    return std::dynamic_pointer_cast<KVPDFAnnotationStamp>(pdfImprint());
}

QString JXFolivoAnnotationStamp::description() const { return QStringLiteral("stamp %1").arg(JXFolivoImprint::description()); }

std::shared_ptr<JXFolivoAnnotationStamp> JXFolivoAnnotationStamp::markupWithRect(const QRectF &rect, JXFolivoPage *page)
{
    return newAnnotationImprint<JXFolivoAnnotationStamp, KVPDFAnnotationStamp>(rect, page);
}

std::shared_ptr<JXFolivoAnnotationStamp> JXFolivoAnnotationStamp::newForScripting() { return markupWithRect(QRectF(), nullptr); }

void JXFolivoAnnotationStamp::initWith(const std::shared_ptr<KVPDFImprint> &record, JXFolivoPage *page)
{
    if (!std::dynamic_pointer_cast<KVPDFAnnotationStamp>(record)) {
        JXFolivoImprint::initWith(record, page);
        return;
    }
    adoptRecordUntouched(record, page);
}

QPainterPath JXFolivoAnnotationStamp::bezierPath() const
{
    QPainterPath path;
    // normalized() turns a box with negative sides positive: (10, 10, -4, 6) becomes (6, 10, 4,
    // 6), so the ellipse covers the area draw paints.
    path.addEllipse(boundsWithRotation(nullptr).normalized());
    return path;
}

void JXFolivoAnnotationStamp::draw(QPainter &painter)
{
    drawStoredAppearanceAsShown(painter, boundsWithRotation(nullptr).normalized());
}

void JXFolivoAnnotationStamp::resized()
{
    if (beingInitialized())
        return;
    JXFolivoImprint::resized();
}

void JXFolivoAnnotationStamp::rerenderIntoRecord(const QRectF &rect) { placeRecordAt(rect); }
