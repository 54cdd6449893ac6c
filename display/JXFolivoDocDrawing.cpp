/*
 * Works out the grid's spacing and lines and picks pages by index, from its arguments alone.
 * gridSpacing and gridLines test against the same minimum, so a spacing from the first is accepted
 * by the second. nearestPage gets its rectangles through a callback and so needs no knowledge of
 * the layout.
 */
#include "JXFolivoDocDrawing.h"

#include <algorithm>
#include <cmath>

namespace JXFolivoDocDrawing {

float gridSpacing(bool present, double value)
{
    if (!present || !std::isfinite(value) || value < double(kMinimumGridSpacing))
        return kDefaultGridSpacing;
    return float(value);
}

std::vector<QLineF> gridLines(const QRectF &box, float spacing)
{
    std::vector<QLineF> lines;
    // The negated comparison also catches a NaN spacing, which yields no lines.
    if (!(spacing >= kMinimumGridSpacing) || !std::isfinite(spacing) || !box.isValid())
        return lines;
    const double step = double(spacing);
    const auto count = [step](double length) { return long(std::ceil(length / step)); };
    const long columns = count(box.width());
    const long rows = count(box.height());
    lines.reserve(size_t(std::max(0L, columns)) + size_t(std::max(0L, rows)));
    // A box 100 wide at spacing 18 gives ceil(5.56) = 6 lines, the last at 90; one 90 wide gives
    // 5, with none on its right edge.
    for (long k = 0; k < columns; ++k) {
        const double x = box.x() + double(k) * step;
        if (x >= box.right())
            break;
        lines.emplace_back(x, box.y(), x, box.bottom());
    }
    for (long k = 0; k < rows; ++k) {
        const double y = box.y() + double(k) * step;
        if (y >= box.bottom())
            break;
        lines.emplace_back(box.x(), y, box.right(), y);
    }
    return lines;
}

long facingPartner(long current, bool facingPageOne, long pageCount)
{
    const bool even = current % 2 == 0;
    long partner = facingPageOne ? (even ? current + 1 : current - 1) : (even ? current - 1 : current + 1);
    // Page 4 of 5 with facingPageOne asks for 5 and is held to 4; page 0 without it asks for -1
    // and gets 0.
    partner = std::min(partner, pageCount - 1);
    return std::max(partner, 0L);
}

long nearestPage(const std::vector<long> &order, const std::function<QRectF(long)> &rectOf, const QRectF &visible)
{
    const QPointF centre = visible.center();
    float best = 9999999.0f;
    long nearest = -1;
    for (long index : order) {
        const QRectF rect = rectOf(index);
        if (!(rect.intersected(visible).height() > 0))
            continue;
        const QPointF d = rect.center() - centre;
        const float distance = float(std::hypot(d.x(), d.y()));
        if (distance < best) {
            best = distance;
            nearest = index;
        }
    }
    return nearest;
}

} // namespace JXFolivoDocDrawing
