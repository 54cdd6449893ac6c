#include "JXRowBandDrawing.h"

#include "JXDrawingChecks.h"

#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QTransform>

#include <algorithm>

namespace jxfolivo {

void drawImageInRowBands(QPainter &painter, const QRectF &target, const QImage &image)
{
    if (!usableRect(target) || image.isNull() || !painter.isActive())
        return;
    const QTransform toDevice = painter.deviceTransform();
    const QPaintEngine *engine = painter.paintEngine();
    const bool spans = engine && engine->type() == QPaintEngine::Raster
                       && painter.testRenderHint(QPainter::SmoothPixmapTransform) && toDevice.type() <= QTransform::TxScale
                       && toDevice.isInvertible();
    // A pixel more on every side: the engine rounds a clip's edges to the nearest pixel, so the
    // bands meet exactly and cut nothing of the image's own edges.
    const QRect device = toDevice.mapRect(target).toAlignedRect().adjusted(-1, -1, 1, 1);
    if (!spans || device.height() <= kBandRows) {
        painter.drawImage(target, image);
        return;
    }
    const QTransform toLogical = toDevice.inverted();
    for (int top = device.top(); top <= device.bottom(); top += kBandRows) {
        const QRectF rows(device.left(), top, device.width(), std::min(kBandRows, device.bottom() + 1 - top));
        painter.save();
        painter.setClipRect(toLogical.mapRect(rows), Qt::IntersectClip);
        painter.drawImage(target, image);
        painter.restore();
    }
}

} // namespace jxfolivo
