/*
 * Keeps the vertices of polygon and polyline annotations as points and writes them back to
 * Vertices when they change. Both classes leave colours, border and text to KVPDFAnnotationPath
 * and override transformPaths(), through which the base moves and scales the points along with
 * Rect. They differ in opacity, which only the polyline uses, and in the polyline's line endings.
 */
#include "KVPDFAnnotationPolygon.h"

#include "KVPDFAnnotationEdits.h"
#include "KVPDFObjectArray.h"

namespace {
namespace edits = kvpdf::annotation;
constexpr QStringView kPolygonOwner = u"Polygon";
constexpr QStringView kPolyLineOwner = u"PolyLine";
}

KVPDFAnnotationPolygon::KVPDFAnnotationPolygon(const std::shared_ptr<KVPDFObjectDictionary> &dictionary, KVPDFPage *page)
    : KVPDFAnnotationPath(dictionary, page, false)
{
    m_polygon = edits::pointArrayFromPDFArrayPoints(edits::readKey(annotDict(), "Vertices", kPolygonOwner));
    m_followsRect = true;
}

std::shared_ptr<KVPDFAnnotationPolygon> KVPDFAnnotationPolygon::annotationWithContents(const QString &contents,
                                                                                      const QRectF &rect, KVPDFPage *page,
                                                                                      const KVColor &color)
{
    // The new dictionary has no Vertices, so the polygon starts without points until setPolygon()
    // is called.
    auto polygon = std::make_shared<KVPDFAnnotationPolygon>(newDictionary("Polygon", contents, color), page);
    // Placing the new annotation is no move of its vertices.
    polygon->m_followsRect = false;
    polygon->setLocation(rect.topLeft());
    polygon->setSize(rect.size());
    polygon->m_followsRect = true;
    return polygon;
}

KVPDFAnnotationPolygon::~KVPDFAnnotationPolygon() = default;

// Rect is not adjusted to the new points. As m_followsRect is on by now, a later setLocation() or
// setSize() that changes Rect also moves or scales them.
void KVPDFAnnotationPolygon::setPolygon(const std::vector<QPointF> &points)
{
    m_polygon = points;
    write({{"Vertices", edits::pointsAsPDFArray(m_polygon)}}, true);
}

void KVPDFAnnotationPolygon::transformPaths(const QTransform &transform, bool look)
{
    // Returning early keeps a mere move from adding an empty Vertices array to an annotation
    // without points.
    if (m_polygon.empty())
        return;
    m_polygon = mapped(m_polygon, transform);
    write({{"Vertices", edits::pointsAsPDFArray(m_polygon)}}, look);
}

std::shared_ptr<KVPDFImprint> KVPDFAnnotationPolygon::copy() const
{
    std::shared_ptr<KVPDFAnnotationPolygon> polygon(new KVPDFAnnotationPolygon());
    copyPathInto(*polygon);
    polygon->m_polygon = m_polygon;
    return polygon;
}

// Passing true makes the base read CA as the alpha of both colours.
KVPDFAnnotationPolyLine::KVPDFAnnotationPolyLine(const std::shared_ptr<KVPDFObjectDictionary> &dictionary, KVPDFPage *page)
    : KVPDFAnnotationPath(dictionary, page, true)
{
    m_vertices = edits::pointArrayFromPDFArrayPoints(edits::readKey(annotDict(), "Vertices", kPolyLineOwner));
    m_followsRect = true;
}

KVPDFAnnotationPolyLine::~KVPDFAnnotationPolyLine() = default;

QString KVPDFAnnotationPolyLine::lineEndingAtIndex(int index) const
{
    // Read from the dictionary at each call and not held in a member, so copy() has nothing to
    // carry over for it.
    return edits::lineEnding(annotDict(), index, kPolyLineOwner);
}

void KVPDFAnnotationPolyLine::transformPaths(const QTransform &transform, bool look)
{
    if (m_vertices.empty())
        return;
    m_vertices = mapped(m_vertices, transform);
    write({{"Vertices", edits::pointsAsPDFArray(m_vertices)}}, look);
}

std::shared_ptr<KVPDFImprint> KVPDFAnnotationPolyLine::copy() const
{
    std::shared_ptr<KVPDFAnnotationPolyLine> polyline(new KVPDFAnnotationPolyLine());
    copyPathInto(*polyline);
    polyline->m_vertices = m_vertices;
    return polyline;
}
