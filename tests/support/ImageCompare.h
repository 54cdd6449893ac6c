#pragma once
// Pixel measures for tests that compare our drawing with a peer's (pdftoppm) or with the shape
// it should cover.
#include <QImage>
#include <QPolygonF>
#include <QRectF>

#include <algorithm>
#include <cstdlib>

// Mean absolute channel difference in 0..255 over the pixels both images have, a band of
// `edge` pixels along the sides left out (two renderers round the page's size each their own
// way).
inline double meanDifference(const QImage &a, const QImage &b, int edge = 2)
{
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    const int w = std::min(x.width(), y.width()) - edge;
    const int h = std::min(x.height(), y.height()) - edge;
    double sum = 0;
    qint64 count = 0;
    for (int row = edge; row < h; ++row) {
        const QRgb *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const QRgb *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int col = edge; col < w; ++col) {
            sum += std::abs(qRed(p[col]) - qRed(q[col])) + std::abs(qGreen(p[col]) - qGreen(q[col]))
                   + std::abs(qBlue(p[col]) - qBlue(q[col]));
            count += 3;
        }
    }
    return count ? sum / double(count) : 255;
}

inline bool isRed(QRgb pixel) { return qRed(pixel) > 200 && qGreen(pixel) < 100 && qBlue(pixel) < 100; }

// How well the red pixels of `image` (the page `box` of page space at 72 dpi) cover `shape`,
// and, when asked, the box of the red pixels in page space.
inline double redIoU(const QImage &image, const QRectF &box, const QPolygonF &shape, QRectF *redBounds = nullptr)
{
    qsizetype both = 0, either = 0;
    QRectF bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QPointF point(box.x() + x + 0.5, box.y() + box.height() - (y + 0.5));
            const bool inside = shape.containsPoint(point, Qt::OddEvenFill);
            const bool red = isRed(image.pixel(x, y));
            both += inside && red;
            either += inside || red;
            if (red)
                bounds |= QRectF(point - QPointF(0.5, 0.5), QSizeF(1, 1));
        }
    if (redBounds)
        *redBounds = bounds;
    return either ? double(both) / double(either) : 0;
}

// The share (0..1) of the pixels both images have, placed at their top-left corners, whose
// colour differs by more than `tolerance` (0..255) in some channel; a band of `edge` pixels
// along the sides left out, as in meanDifference. A mean lets a small missing mark pass (an
// icon, a border): this counts it.
inline double differingShare(const QImage &a, const QImage &b, int tolerance, int edge = 1)
{
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    const int w = std::min(x.width(), y.width()) - edge;
    const int h = std::min(x.height(), y.height()) - edge;
    qint64 differing = 0, count = 0;
    for (int row = edge; row < h; ++row) {
        const QRgb *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const QRgb *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int col = edge; col < w; ++col) {
            const int most = std::max({std::abs(qRed(p[col]) - qRed(q[col])), std::abs(qGreen(p[col]) - qGreen(q[col])),
                                       std::abs(qBlue(p[col]) - qBlue(q[col]))});
            differing += most > tolerance;
            ++count;
        }
    }
    return count ? double(differing) / double(count) : 1.0;
}

// The rightmost column holding a dark pixel (grey below 128), or -1 for none.
inline int rightmostDarkColumn(const QImage &image)
{
    int right = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = image.width() - 1; x > right; --x)
            if (qGray(image.pixel(x, y)) < 128) {
                right = x;
                break;
            }
    return right;
}

// As differingShare, but a pixel counts as differing only where one image's colour there is
// matched (within `tolerance`) by no pixel of the other within `reach` pixels of that place, either
// way round: an edge two renderers put a pixel apart does not count, a mark one of them lacks
// (however thin) does.
inline double differingShareBeyondReach(const QImage &a, const QImage &b, int tolerance, int reach = 1, int edge = 1)
{
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    const int w = std::min(x.width(), y.width());
    const int h = std::min(x.height(), y.height());
    auto agrees = [tolerance](QRgb p, QRgb q) {
        return std::abs(qRed(p) - qRed(q)) <= tolerance && std::abs(qGreen(p) - qGreen(q)) <= tolerance
               && std::abs(qBlue(p) - qBlue(q)) <= tolerance;
    };
    // Whether `from`'s pixel at (col, row) is matched near the same place in `in`.
    auto matched = [&](const QImage &from, const QImage &in, int col, int row) {
        const QRgb p = reinterpret_cast<const QRgb *>(from.constScanLine(row))[col];
        for (int r = std::max(0, row - reach); r <= std::min(h - 1, row + reach); ++r) {
            const QRgb *q = reinterpret_cast<const QRgb *>(in.constScanLine(r));
            for (int c = std::max(0, col - reach); c <= std::min(w - 1, col + reach); ++c)
                if (agrees(p, q[c]))
                    return true;
        }
        return false;
    };
    qint64 differing = 0, count = 0;
    for (int row = edge; row < h - edge; ++row)
        for (int col = edge; col < w - edge; ++col) {
            ++count;
            differing += !matched(x, y, col, row) || !matched(y, x, col, row);
        }
    return count ? double(differing) / double(count) : 1.0;
}
