#include "JXFolivoImprintRenderer.h"

#include "JXFolivoImprint.h"
#include "JXPDFImageRenderer.h"

#include <QPainter>

namespace {
// The renderer's vector source is the one that hands over a painter in y-up page coordinates
// with no scale of its own: the imprint draws there as it draws on the page.
class ImprintDrawing : public JXRendererStrokeSource {
public:
    explicit ImprintDrawing(JXFolivoImprint &imprint) : m_imprint(imprint), m_bounds(imprint.bounds()) { }
    QRectF boundsForPaths(const QList<QPainterPath> &, double) const override { return m_bounds; }
    QRectF bounds() const override { return m_bounds; }
    void drawInternal(QPainter &painter, const QList<QPainterPath> &, double) override { m_imprint.draw(painter); }

private:
    JXFolivoImprint &m_imprint;
    QRectF m_bounds;
};
}

QByteArray JXFolivoImprintRenderer::pdfDataForImprint(JXFolivoImprint &imprint)
{
    ImprintDrawing drawing(imprint);
    const QRectF b = drawing.bounds();
    JXPDFImageRenderer renderer(QRectF(QPointF(0, 0), b.size()));
    renderer.translateOriginToPoint(-b.topLeft());
    renderer.setDoScale(false);
    renderer.setStroke(&drawing, {}, QPointF(0, 0));
    return renderer.pdfDataInsideRect(b);
}
