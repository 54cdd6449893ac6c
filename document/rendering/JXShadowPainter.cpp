#include "JXShadowPainter.h"

#include "JXBezierPath.h"
#include "JXFillColor.h"

#include <QImage>
#include <QPaintDevice>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// Three boxes of radius r have the variance r(r + 1) of a Gaussian; the platform's shadow blur
// is close to a Gaussian whose sigma is half the blur radius.
int boxRadius(float radius)
{
    if (!(radius >= 1))
        return 0;
    const double sigma = double(radius) / 2;
    return std::max(1, int(std::lround((std::sqrt(4 * sigma * sigma + 1) - 1) / 2)));
}

// The mean of a box of 2r + 1 values from their sum, in 32 bits: sum * scale stays below 2^32
// because the sum is at most 255 (2r + 1) and scale at most 2^24 / (2r + 1).
struct BoxMean {
    explicit BoxMean(int r) : scale((uint32_t(1) << 24) / uint32_t(2 * r + 1)) { }
    uchar operator()(uint32_t sum) const { return uchar((sum * scale + (uint32_t(1) << 23)) >> 24); }
    uint32_t scale;
};

// Three box passes along one row, in place, while it is in the cache.
void boxRow(uchar *row, int width, int r, std::vector<uchar> &line)
{
    const BoxMean mean(r);
    for (int pass = 0; pass < 3; ++pass) {
        std::copy(row, row + width, line.begin());
        uint32_t sum = 0;
        for (int x = 0; x < std::min(r, width); ++x)
            sum += line[size_t(x)];
        for (int x = 0; x < width; ++x) {
            if (x + r < width)
                sum += line[size_t(x + r)];
            row[x] = mean(sum);
            if (x - r >= 0)
                sum -= line[size_t(x - r)];
        }
    }
}

// One box pass along columns, row by row with a running sum per column so memory is read in
// order; the r + 1 rows the sums still need before they were overwritten wait in a ring.
void boxColumns(uchar *bits, qsizetype stride, int width, int height, int r, std::vector<uchar> &ring, std::vector<uint32_t> &sums)
{
    if (width <= 0 || height <= 0)
        return;
    const BoxMean mean(r);
    const auto rowAt = [&](int y) { return bits + y * stride; };
    const auto saved = [&](int y) { return ring.data() + ptrdiff_t(y % (r + 1)) * width; };
    ring.resize(size_t(width) * size_t(r + 1));
    sums.assign(size_t(width), 0);
    uint32_t *sum = sums.data();
    for (int y = 0; y < std::min(r, height); ++y) {
        const uchar *in = rowAt(y);
        for (int x = 0; x < width; ++x)
            sum[x] += in[x];
    }
    for (int y = 0; y < height; ++y) {
        if (y + r < height) {
            const uchar *in = rowAt(y + r);
            for (int x = 0; x < width; ++x)
                sum[x] += in[x];
        }
        uchar *out = rowAt(y);
        std::copy_n(out, size_t(width), saved(y));
        for (int x = 0; x < width; ++x)
            out[x] = mean(sum[x]);
        if (y - r >= 0) {
            const uchar *gone = saved(y - r);
            for (int x = 0; x < width; ++x)
                sum[x] -= gone[x];
        }
    }
}

} // namespace

JXShadowPainter::JXShadowPainter(const JXShadow &shadow, float scale)
{
    m_draws = shadow.draws() && std::isfinite(scale) && scale > 0;
    if (m_draws)
        m_shadow = shadow.asNSShadowScale(scale);
    // A distance near the largest float times the scale runs out of single precision; such a
    // shadow would fall off any device, so it is not drawn.
    m_draws = m_draws && std::isfinite(m_shadow.offset.x()) && std::isfinite(m_shadow.offset.y()) && std::isfinite(m_shadow.blurRadius);
}

int JXShadowPainter::blurReach(float radius) { return 3 * boxRadius(radius); }

void JXShadowPainter::blurAlpha(QImage &alpha, float radius)
{
    const int r = boxRadius(radius);
    if (r == 0 || alpha.format() != QImage::Format_Alpha8 || alpha.isNull())
        return;
    uchar *bits = alpha.bits();
    const qsizetype stride = alpha.bytesPerLine();
    std::vector<uchar> buffer(size_t(alpha.width()));
    for (int y = 0; y < alpha.height(); ++y)
        boxRow(bits + y * stride, alpha.width(), r, buffer);
    std::vector<uint32_t> sums;
    for (int pass = 0; pass < 3; ++pass)
        boxColumns(bits, stride, alpha.width(), alpha.height(), r, buffer, sums);
}

namespace {
// The most pixels a shadow's image may hold: a full page at a high zoom on a dense screen.
constexpr double kMaxShadowPixels = 64.0 * 1024 * 1024;
} // namespace

QRect JXShadowPainter::imageRect(const QPainter &painter, const QRectF &bounds) const
{
    const QPaintDevice *device = painter.device();
    if (!m_draws || !device || bounds.isEmpty())
        return {};
    const double dpr = device->devicePixelRatioF();
    const int reach = blurReach(m_shadow.blurRadius * float(dpr)) + 1;
    const QPointF offset = pixelOffset(dpr);
    const QTransform toPixels = painter.worldTransform() * QTransform::fromScale(dpr, dpr);
    QRectF pixels = toPixels.mapRect(bounds).adjusted(-reach, -reach, reach, reach);
    // Only what can fall on the device: its pixels, moved back by the offset. A widget counts
    // its size in logical pixels; images and pixmaps count theirs in device pixels already.
    const double toDevice = device->devType() == QInternal::Widget ? dpr : 1.0;
    const QRectF onDevice = QRectF(0, 0, device->width() * toDevice, device->height() * toDevice).translated(-offset);
    pixels = pixels.intersected(onDevice.adjusted(-reach, -reach, reach, reach));
    return pixels.toAlignedRect();
}

QPointF JXShadowPainter::pixelOffset(double dpr) const
{
    // The shadow falls in the painter's untransformed units; y points up in the shadow's own.
    return {m_shadow.offset.x() * dpr, -m_shadow.offset.y() * dpr};
}

void JXShadowPainter::drawWithShadow(QPainter &painter, const QRectF &bounds, const std::function<void(QPainter &)> &draw) const
{
    const QRect area = imageRect(painter, bounds);
    // A shadow that would not fit in memory (a huge scale or blur) is left out, the shape not.
    if (area.isEmpty() || double(area.width()) * double(area.height()) > kMaxShadowPixels) {
        draw(painter);
        return;
    }
    const double dpr = painter.device()->devicePixelRatioF();
    const float blur = m_shadow.blurRadius * float(dpr);
    const QPointF offset = pixelOffset(dpr);
    const QTransform toPixels = painter.worldTransform() * QTransform::fromScale(dpr, dpr);

    QImage shape(area.size(), QImage::Format_ARGB32_Premultiplied);
    if (shape.isNull()) {
        draw(painter);
        return;
    }
    shape.fill(Qt::transparent);
    {
        QPainter into(&shape);
        into.setRenderHints(painter.renderHints());
        into.setTransform(toPixels * QTransform::fromTranslate(-area.x(), -area.y()));
        draw(into);
    }
    QImage alpha = shape.convertToFormat(QImage::Format_Alpha8);
    blurAlpha(alpha, blur);

    const QColor tint = m_shadow.color.toRgb();
    const double a = tint.alphaF();
    QRgb tinted[256];
    for (int level = 0; level < 256; ++level) {
        const double k = a * level;
        tinted[level] = qRgba(int(std::lround(tint.redF() * k)), int(std::lround(tint.greenF() * k)), int(std::lround(tint.blueF() * k)),
                              int(std::lround(k)));
    }
    QImage shadow(area.size(), QImage::Format_ARGB32_Premultiplied);
    if (alpha.isNull() || shadow.isNull()) {
        draw(painter);
        return;
    }
    for (int y = 0; y < area.height(); ++y) {
        const uchar *in = alpha.constScanLine(y);
        QRgb *out = reinterpret_cast<QRgb *>(shadow.scanLine(y));
        for (int x = 0; x < area.width(); ++x)
            out[x] = tinted[in[x]];
    }
    shadow.setDevicePixelRatio(dpr);

    painter.save();
    painter.resetTransform();
    painter.drawImage(QPointF((area.x() + offset.x()) / dpr, (area.y() + offset.y()) / dpr), shadow);
    painter.restore();
    draw(painter);
}

void JXShadowPainter::fillPath(QPainter &painter, const JXFillColor &fill, const JXBezierPath &path, const QRectF &rect, float angle) const
{
    if (!fill.fills() || path.isEmpty())
        return;
    drawWithShadow(painter, path.painterPath().boundingRect(), [&](QPainter &p) { fill.fillPath(p, path, rect, angle); });
}
