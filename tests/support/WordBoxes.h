#pragma once
// Comparing the boxes of words a page's reader finds, for the text recognition tests.
#include <QRectF>

// How well two word boxes agree: their common area over the area they cover together, 0 when
// they do not meet or both are empty.
inline double intersectionOverUnion(const QRectF &a, const QRectF &b)
{
    const QRectF common = a.intersected(b);
    const double shared = common.isValid() ? common.width() * common.height() : 0.0;
    const double all = a.width() * a.height() + b.width() * b.height() - shared;
    return all > 0 ? shared / all : 0.0;
}
