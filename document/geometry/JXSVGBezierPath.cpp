/*
 * Gives a plain path its own fill and stroke flags and paints it in the painter's pen colour, the
 * fill first so that the stroke lies over it.
 */
#include "JXSVGBezierPath.h"

#include <QPainter>
#include <QPen>

JXSVGBezierPath::JXSVGBezierPath(const JXBezierPath &path)
{
    appendPath(path);
    setLineCapStyle(path.lineCapStyle());
    setLineJoinStyle(path.lineJoinStyle());
    setLineWidth(path.lineWidth());
}

void JXSVGBezierPath::draw(QPainter &painter, double scale) const
{
    const QColor color = painter.pen().color();
    const QPainterPath path = painterPath();
    if (m_filled)
        painter.fillPath(path, color);
    // Qt draws a pen of width 0 as a one-pixel line, so a zero width must be skipped here.
    if (m_stroked && lineWidth() * scale > 0) {
        QPen pen(color);
        applyToPen(pen, scale);
        painter.strokePath(path, pen);
    }
}
