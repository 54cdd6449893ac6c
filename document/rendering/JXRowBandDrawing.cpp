#include "JXRowBandDrawing.h"

#include "JXDrawingChecks.h"

#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <functional>

namespace jxfolivo {

namespace {

bool fillsBySpans(const QPainter &painter)
{
    const QPaintEngine *engine = painter.paintEngine();
    const QTransform toDevice = painter.deviceTransform();
    return engine && engine->type() == QPaintEngine::Raster && toDevice.type() <= QTransform::TxScale
           && toDevice.isInvertible();
}

// The bands themselves: the caller has checked that the engine fills by spans.
void inBands(QPainter &painter, const QRect &device, int rows, const std::function<void()> &draw)
{
    const QTransform toLogical = painter.deviceTransform().inverted();
    for (int top = device.top(); top <= device.bottom(); top += rows) {
        const QRectF band(device.left(), top, device.width(), std::min(rows, device.bottom() + 1 - top));
        painter.save();
        painter.setClipRect(toLogical.mapRect(band), Qt::IntersectClip);
        draw();
        painter.restore();
    }
}

} // namespace

void drawImageInRowBands(QPainter &painter, const QRectF &target, const QImage &image)
{
    if (!usableRect(target) || image.isNull() || !painter.isActive())
        return;
    const bool spans = fillsBySpans(painter) && painter.testRenderHint(QPainter::SmoothPixmapTransform);
    // A pixel more on every side: the engine rounds a clip's edges to the nearest pixel, so the
    // bands meet exactly and cut nothing of the image's own edges.
    const QRect device = painter.deviceTransform().mapRect(target).toAlignedRect().adjusted(-1, -1, 1, 1);
    if (!spans || device.height() <= kBandRows) {
        painter.drawImage(target, image);
        return;
    }
    inBands(painter, device, kBandRows, [&] { painter.drawImage(target, image); });
}

} // namespace jxfolivo
