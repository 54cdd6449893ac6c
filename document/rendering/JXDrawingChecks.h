#pragma once
// Questions about where a drawing goes that the imprints, pages and output share.
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QRectF>

#include <cmath>

namespace jxfolivo {
// False for a printer or a PDF: what only a screen shows (selection, placeholders) stays off them.
inline bool drawsToScreen(const QPainter &painter)
{
    const QPaintDevice *device = painter.device();
    const QPaintEngine *engine = painter.paintEngine();
    return !(device && device->devType() == QInternal::Printer) && !(engine && engine->type() == QPaintEngine::Pdf);
}

// A rectangle with finite corners and some area.
inline bool usableRect(const QRectF &rect)
{
    return std::isfinite(rect.x()) && std::isfinite(rect.y()) && std::isfinite(rect.width()) && std::isfinite(rect.height())
           && rect.width() > 0 && rect.height() > 0;
}
} // namespace jxfolivo
