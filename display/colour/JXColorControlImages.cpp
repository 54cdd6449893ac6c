/*
 * Paints small pictures into transparent pixmaps sized in device pixels and bundles them into
 * icons. Both drawing functions begin with blankImage, so they work in the same logical units at
 * each pixel ratio. The icon builder knows nothing of what is drawn: it calls the function it is
 * given once per distinct ratio and collects the results.
 */
#include "JXColorControlImages.h"

#include "JXBezierPathAttributeExtensions.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QScreen>

namespace JXColorControlImages {

namespace {

QPixmap blankImage(QSize size, qreal dpr)
{
    // At ratio 2 a 24 x 8 picture gets 48 x 16 device pixels, while the ratio set on it keeps the
    // painter's coordinates at 24 x 8. The fill is needed because a new pixmap's contents are
    // undefined.
    QPixmap image(size * dpr);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    return image;
}

} // namespace

QPixmap strokeStyleImage(int tag, qreal dpr)
{
    QPixmap image = blankImage(kStrokeStyleSize, dpr);
    QPainter painter(&image);
    if (tag == 0) {
        painter.setPen(QPen(Qt::darkGray, 1));
        // The half-unit offset centres the one-wide pen on whole pixels at ratio 1.
        painter.drawRect(QRectF(0.5, 0.5, 7, 7));
        painter.drawLine(QPointF(0, 8), QPointF(8, 0));
        return image;
    }
    QPen pen(Qt::black);
    JXBezierPathAttributeExtensions::setLinePattern(pen, tag, 2);
    // QPen's default square cap would lengthen each dash by half the pen's width at both ends and
    // narrow the gaps.
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    painter.drawLine(QPointF(0, 4), QPointF(24, 4));
    return image;
}

QPixmap endpointImage(int tag, bool turned, qreal dpr)
{
    QPixmap image = blankImage(kEndpointSize, dpr);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The shapes are given with y up, as the line ends are; the end's picture is the start's
    // turned about (21.5, 5).
    const QTransform upright(1, 0, 0, -1, 0, kEndpointSize.height());
    // Maps (x, y) to (43 - x, 10 - y). In turn * upright the turn is applied first, so a tip at
    // (1, 5) lands at (42, 5).
    const QTransform turn(-1, 0, 0, -1, 43, 10);
    painter.setTransform(turned ? turn * upright : upright);
    painter.setPen(QPen(Qt::black, 2));
    painter.setBrush(Qt::NoBrush);
    // Takes a length, not an end point. Each start and length below add up to x = 42 (8 + 34, 4 +
    // 38, 1 + 41, 3 + 39), so a new shape has to keep that sum for its line to end with the
    // others.
    auto line = [&](QPointF from, double length) { painter.drawLine(from, from + QPointF(length, 0)); };
    auto poly = [&](std::initializer_list<QPointF> points, bool closed) {
        const QPolygonF polygon(points);
        if (closed)
            painter.drawPolygon(polygon);
        else
            painter.drawPolyline(polygon);
    };
    switch (tag) {
    case 1:
        painter.drawEllipse(QRectF(1, 1, 8, 8));
        line({8, 5}, 34);
        break;
    case 2:
        poly({{9, 5}, {5, 2}, {2, 5}, {5, 8}}, true);
        line({8, 5}, 34);
        break;
    case 3:
        painter.drawRect(QRectF(1, 1, 8, 8));
        line({8, 5}, 34);
        break;
    case 4:
        painter.drawLine(QPointF(4, 1), QPointF(4, 9));
        line({4, 5}, 38);
        break;
    case 5:
        poly({{8, 1}, {1, 5}, {8, 9}}, false);
        line({1, 5}, 41);
        break;
    case 6:
        poly({{1, 1}, {8, 5}, {1, 9}}, false);
        line({8, 5}, 34);
        break;
    case 7:
        poly({{8, 1}, {1, 5}, {8, 9}}, true);
        line({1, 5}, 41);
        break;
    case 8:
        poly({{1, 1}, {8, 5}, {1, 9}}, true);
        line({8, 5}, 34);
        break;
    case 9:
        painter.drawLine(QPointF(1, 1), QPointF(6, 10));
        line({3, 5}, 39);
        break;
    default:
        line({1, 5}, 41);
        break;
    }
    return image;
}

QIcon icon(const std::function<QPixmap(qreal)> &draw)
{
    QIcon icon;
    QList<qreal> ratios{1, 2};
    for (const QScreen *screen : QGuiApplication::screens()) {
        // Screens that share a ratio add one picture: two screens at 1.5 give the ratios 1, 2 and
        // 1.5.
        if (!ratios.contains(screen->devicePixelRatio()))
            ratios.append(screen->devicePixelRatio());
    }
    for (qreal dpr : ratios)
        icon.addPixmap(draw(dpr));
    return icon;
}

} // namespace JXColorControlImages
