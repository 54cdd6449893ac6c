#pragma once
// An ink annotation on a page: the imprint over one engine ink annotation
// (KVPDFAnnotationInk), freehand strokes each a list of points (InkList, PDF space). See
// JXFolivoAnnotationStrokes for its drawing, editing and saving.
#include "JXFolivoAnnotationStrokes.h"

class KVPDFAnnotationInk;

class JXFolivoAnnotationInk : public JXFolivoAnnotationStrokes {
public:
    JXFolivoAnnotationInk();
    ~JXFolivoAnnotationInk() override;

    // A new ink annotation on `page` over `rect` (page coordinates): no strokes, no colour of
    // its own (the engine's black), printing.
    static std::shared_ptr<JXFolivoAnnotationInk> markupWithRect(const QRectF &rect, JXFolivoPage *page);
    // Scripting's new ink annotation: empty contents, no strokes, on no page, the engine's
    // colour taken. Nothing is written back while it is made; it joins a page through
    // insertImprint.
    static std::shared_ptr<JXFolivoAnnotationInk> newForScripting();
    QString className() const override { return QStringLiteral("JXFolivoAnnotationInk"); }
    std::shared_ptr<KVPDFAnnotationInk> ink() const;
    // Every stroke in order, a move to its first point and lines to the others, in page
    // coordinates; strokes without points add nothing.
    QPainterPath bezierPath() const override;

protected:
    std::shared_ptr<JXFolivoImprint> newInstance() const override;
    void mapRecordPoints(const QTransform &by, const QRectF &rect) override;
};
