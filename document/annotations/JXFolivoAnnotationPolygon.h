#pragma once
// A polygon annotation on a page: the imprint over one engine polygon annotation
// (KVPDFAnnotationPolygon), one closed outline through its vertices (Vertices, PDF space),
// never filled, even when the annotation has an interior colour. See JXFolivoAnnotationStrokes
// for its drawing, editing and saving.
#include "JXFolivoAnnotationStrokes.h"

class KVPDFAnnotationPolygon;

class JXFolivoAnnotationPolygon : public JXFolivoAnnotationStrokes {
public:
    JXFolivoAnnotationPolygon();
    ~JXFolivoAnnotationPolygon() override;

    // A new polygon on `page` over `rect` (page coordinates): no vertices, no colour of its own
    // (the engine's black), printing.
    static std::shared_ptr<JXFolivoAnnotationPolygon> markupWithRect(const QRectF &rect, JXFolivoPage *page);
    // Scripting's new polygon: empty contents, no vertices, on no page, the engine's colour
    // taken. Nothing is written back while it is made; it joins a page through insertImprint.
    static std::shared_ptr<JXFolivoAnnotationPolygon> newForScripting();
    QString className() const override { return QStringLiteral("JXFolivoAnnotationPolygon"); }
    std::shared_ptr<KVPDFAnnotationPolygon> polygon() const;
    // A move to the first vertex, lines to the others, closed; in page coordinates. Empty
    // without vertices.
    QPainterPath bezierPath() const override;

protected:
    std::shared_ptr<JXFolivoImprint> newInstance() const override;
    void mapRecordPoints(const QTransform &by, const QRectF &rect) override;
};
