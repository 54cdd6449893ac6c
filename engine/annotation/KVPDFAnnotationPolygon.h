#pragma once
// A polygon annotation (Subtype Polygon): the common stroke members of KVPDFAnnotationPath
// (CA is neither read nor written) and its one path (Vertices), which follows the
// annotation's moves and resizes (see KVPDFAnnotationPath), in a copy too.
//
// A polyline (Subtype PolyLine, KVPDFAnnotationPolyLine) is read the same way, as an open path
// with line endings (LE) at its first and last vertex and CA as the alpha of both colours. It
// is shown but not edited here: it answers the base annotation type, has no setters of its
// own, and its vertices only follow moves and resizes, so a copy placed elsewhere keeps them
// under its Rect.
//
// Bad input: Vertices with an odd count ignores its last number; LE elements that are no names
// read as "None".
#include "KVPDFAnnotationPath.h"

#include <QPointF>

#include <vector>

class KVPDFAnnotationPolygon : public KVPDFAnnotationPath {
public:
    KVPDFAnnotationPolygon(const std::shared_ptr<KVPDFObjectDictionary> &dictionary, KVPDFPage *page);
    // A new polygon: {Type /Annot, Subtype /Polygon, C, Contents} on `page`, Rect from `rect`,
    // no vertices. An invalid colour gives defaultColor().
    static std::shared_ptr<KVPDFAnnotationPolygon> annotationWithContents(const QString &contents, const QRectF &rect,
                                                                          KVPDFPage *page, const KVColor &color);
    ~KVPDFAnnotationPolygon() override;

    int annotationType() const override { return AnnotationPolygon; }

    const std::vector<QPointF> &polygon() const { return m_polygon; }
    // Vertices = the points' numbers; the stored AP is dropped.
    void setPolygon(const std::vector<QPointF> &points);
    // Every vertex through `transform`, then setPolygon.
    void transformInkWith(const QTransform &transform) { transformPaths(transform, true); }

    std::shared_ptr<KVPDFImprint> copy() const override;

protected:
    void transformPaths(const QTransform &transform, bool look) override;

private:
    KVPDFAnnotationPolygon() = default;

    std::vector<QPointF> m_polygon;
};

class KVPDFAnnotationPolyLine : public KVPDFAnnotationPath {
public:
    KVPDFAnnotationPolyLine(const std::shared_ptr<KVPDFObjectDictionary> &dictionary, KVPDFPage *page);
    ~KVPDFAnnotationPolyLine() override;

    // Vertices, in PDF space.
    const std::vector<QPointF> &vertices() const { return m_vertices; }
    // The name of LE's element `index` (0 at the first vertex, 1 at the last); "None" without
    // LE or past its end.
    QString lineEndingAtIndex(int index) const;

    std::shared_ptr<KVPDFImprint> copy() const override;

protected:
    void transformPaths(const QTransform &transform, bool look) override;

private:
    KVPDFAnnotationPolyLine() = default;

    std::vector<QPointF> m_vertices;
};
