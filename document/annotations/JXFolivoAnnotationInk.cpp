/*
 * Turns the engine annotation's strokes into one path in page coordinates, and rewrites them when
 * the annotation is moved or resized. No points are kept here: each call reads the engine's list
 * afresh, so a path shows the points last set there.
 */
#include "JXFolivoAnnotationInk.h"

#include "JXFolivoAnnotationSpace.h"
#include "JXFolivoNewAnnotation.h"
#include "JXFolivoPage.h"
#include "KVPDFAnnotationInk.h"
#include "KVPDFPage.h"

JXFolivoAnnotationInk::JXFolivoAnnotationInk() = default;
JXFolivoAnnotationInk::~JXFolivoAnnotationInk() = default;

std::shared_ptr<JXFolivoImprint> JXFolivoAnnotationInk::newInstance() const { return std::make_shared<JXFolivoAnnotationInk>(); }

std::shared_ptr<KVPDFAnnotationInk> JXFolivoAnnotationInk::ink() const
{
    return std::dynamic_pointer_cast<KVPDFAnnotationInk>(pdfImprint());
}

std::shared_ptr<JXFolivoAnnotationInk> JXFolivoAnnotationInk::markupWithRect(const QRectF &rect, JXFolivoPage *page)
{
    return newAnnotationImprint<JXFolivoAnnotationInk, KVPDFAnnotationInk>(rect, page, KVColor());
}

std::shared_ptr<JXFolivoAnnotationInk> JXFolivoAnnotationInk::newForScripting() { return markupWithRect(QRectF(), nullptr); }

QPainterPath JXFolivoAnnotationInk::bezierPath() const
{
    QPainterPath path;
    auto engine = ink();
    if (!engine)
        return path;
    for (const KVPDFAnnotationInk::Path &stroke : engine->inkList()) {
        const std::vector<QPointF> points = inPage(stroke);
        // front() on an empty vector is undefined, so this test must come before the move. A
        // stroke of one point adds a move and no line.
        if (points.empty())
            continue;
        path.moveTo(points.front());
        for (size_t i = 1; i < points.size(); ++i)
            path.lineTo(points[i]);
    }
    return path;
}

void JXFolivoAnnotationInk::mapRecordPoints(const QTransform &by, const QRectF &rect)
{
    auto engine = ink();
    if (!engine)
        return;
    // The mapped strokes are gathered before the record is placed. Mapped afterwards, a shift of 5
    // would count twice: x 10 would become 15, then 20.
    std::vector<KVPDFAnnotationInk::Path> strokes;
    for (const KVPDFAnnotationInk::Path &stroke : engine->inkList())
        strokes.push_back(JXFolivoAnnotationSpace::mapped(stroke, by));
    // Placing the record moves its points: they are set outright after it.
    engine->setLocation(rect.topLeft());
    engine->setSize(rect.size());
    engine->setInkList(strokes);
}
