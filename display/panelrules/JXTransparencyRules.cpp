#include "JXTransparencyRules.h"

#include "KVImageRep.h"

#include <algorithm>
#include <cmath>
#include <cstring>

QTransform JXImageSheetFit::drawingTransform(QSizeF viewSize, QSizeF imageSize, float extraScale)
{
    const double w = imageSize.width();
    const double h = imageSize.height();
    const QRectF area(kInset, kInset, viewSize.width() - 2 * kInset, viewSize.height() - 2 * kInset);
    if (!(w > 0) || !(h > 0) || !(area.width() > 0) || !(area.height() > 0))
        return {};
    float k = float(area.height() / h);
    if (k * w > area.width())
        k = float(area.width() / w);
    k *= extraScale;
    // The origin in the view's own y-up coordinates, as the picture is centred in the area.
    const float ox = float(area.x() + (area.width() - w * k) / 2);
    const float oy = float(area.y() + (area.height() - h * k) / 2);
    // Image (y up) -> view (y up) -> widget (y down).
    return QTransform(k, 0, 0, -k, ox, viewSize.height() - oy);
}

void JXTransparencyRules::setImageRep(std::shared_ptr<const KVImageRep> rep)
{
    m_original = std::move(rep);
    m_transparentRep = KVBitmap();
    m_pixelRep = KVBitmap();
    m_clicked = false;
    if (m_original && m_original->kind() == KVImageRep::Kind::Bitmap && !m_original->bitmap().isNull())
        m_pixelRep = KVPixelRepresentation(m_original->bitmap());
}

void JXTransparencyRules::setTolerance(float tolerance)
{
    m_tolerance = std::isnan(tolerance) ? 0.0f : std::clamp(tolerance, 0.0f, 1.0f);
    if (m_clicked)
        computeTransparentRep();
}

void JXTransparencyRules::pickAt(QPointF imagePoint)
{
    if (m_pixelRep.isNull())
        return;
    // Rows count from the top; image points from the bottom.
    const QPointF fromTop(imagePoint.x(), m_pixelRep.size().height() - imagePoint.y());
    uint8_t alpha = 0;
    m_pixelRep.pixelValueAtPoint(fromTop, m_r, m_g, m_b, alpha);
    m_clicked = true;
    computeTransparentRep();
}

void JXTransparencyRules::computeTransparentRep()
{
    if (m_pixelRep.isNull())
        return;
    // Each step of the slider starts again from the working copy. It writes over the previous
    // step's picture, which only this object holds: a fresh buffer for a large picture costs
    // more in first-touch page faults than the pass itself. The first step shares the working
    // copy, and the write below detaches it once.
    const bool reuse = !m_transparentRep.isNull() && m_transparentRep.bits().size() == m_pixelRep.bits().size();
    if (!reuse)
        m_transparentRep = m_pixelRep;
    uint8_t *bits = m_transparentRep.mutableBits();
    if (reuse)
        std::memcpy(bits, m_pixelRep.bits().constData(), size_t(m_pixelRep.bits().size()));
    m_transparentRep.makeColorTransparent(m_r, m_g, m_b, 300.0f * m_tolerance);
}

std::shared_ptr<const KVImageRep> JXTransparencyRules::getAndReleaseImageRep()
{
    std::shared_ptr<const KVImageRep> result = m_original;
    // Only a picture with a pixel cleared is a new one.
    if (m_clicked && !m_transparentRep.isNull() && m_transparentRep.bits() != m_pixelRep.bits())
        result = std::make_shared<const KVImageRep>(m_transparentRep);
    m_original.reset();
    m_pixelRep = KVBitmap();
    m_transparentRep = KVBitmap();
    m_clicked = false;
    return result;
}
