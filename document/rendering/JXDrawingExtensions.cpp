/*
 * Draws small labels: a filled shape first, then a string centred on it, so that the text lies on
 * top. Both badge kinds measure the string, place its box by the space left over and hand it to
 * one text routine, which alone deals with the direction of the y axis. The caller's pen, brush,
 * font and transform are restored afterwards.
 */
#include "JXDrawingExtensions.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace {

// Draws `string` with the lower-left corner of its box at `corner` when the painter's y runs
// upwards, the top-left when it runs downwards: text never comes out mirrored.
void drawUprightString(QPainter &painter, const QString &string, const QFont &font, const QPointF &corner,
                       const QSizeF &size, const QColor &color)
{
    painter.save();
    painter.setFont(font);
    painter.setPen(color);
    const bool yUp = painter.worldTransform().m22() < 0;
    // With corner (10, 20) and height 12 the origin moves to (10, 32) and y is flipped, so the
    // text's top lies at 32 and its bottom at 20.
    if (yUp) {
        painter.translate(corner.x(), corner.y() + size.height());
        painter.scale(1, -1);
    } else {
        painter.translate(corner);
    }
    painter.drawText(QRectF(QPointF(0, 0), size), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, string);
    painter.restore();
}

QSizeF stringSize(const QString &string, const QFont &font)
{
    // The height is the font's, not that of the characters' ink, so "1" and "g" get the same
    // baseline in equal boxes.
    const QFontMetricsF metrics(font);
    return QSizeF(metrics.horizontalAdvance(string), metrics.height());
}

} // namespace

namespace JXDrawingExtensions {

QFont badgeFont(double points, bool bold)
{
    QFont font(QStringLiteral("Gill Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

void drawStringInFilledCircle(QPainter &painter, const QString &string, float diameter, const QColor &fill,
                              const QColor &text)
{
    const double d = double(diameter);
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(QRectF(-d / 2, -d / 2, d, d));
    painter.restore();
    const QFont font = badgeFont(16);
    const QSizeF size = stringSize(string, font);
    // For diameter 40 and a string of 10 by 20 the corner is (-5, -7): the box is centred on x = 0
    // and y = 3.
    drawUprightString(painter, string, font,
                      QPointF(-d / 2 + (d - size.width()) / 2, -d / 2 + 3 + (d - size.height()) / 2), size, text);
}

void drawStringInFilledRect(QPainter &painter, const QString &string, const QRectF &rect, const QColor &fill,
                            const QColor &text, const QFont &font, float radius)
{
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    if (radius > 0)
        painter.drawRoundedRect(rect, double(radius), double(radius));
    else
        painter.drawRect(rect);
    painter.restore();
    const QSizeF size = stringSize(string, font);
    // The 0.5 shifts the string a quarter unit past the exact middle: width 30 and a string of
    // 19.5 give an offset of 5.5, not 5.25.
    drawUprightString(painter, string, font,
                      QPointF(rect.x() + (rect.width() - size.width() + 0.5) / 2,
                              rect.y() + (rect.height() - size.height() + 0.5) / 2),
                      size, text);
}

void drawStringInFilledRect(QPainter &painter, const QString &string, const QRectF &rect, const QColor &fill,
                            const QColor &text)
{
    drawStringInFilledRect(painter, string, rect, fill, text, badgeFont(10, true), 0);
}

} // namespace JXDrawingExtensions
