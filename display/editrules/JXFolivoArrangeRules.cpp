/*
 * Turns item geometry and arrow keys into plain answers: offsets, steps, scroll directions and the
 * keys of undo names. Nothing is kept between calls. Both offset functions return one entry per
 * item in the caller's order, so results pair with items by index. Alignment finds one shared
 * target and measures each item against it; distribution sorts the items by centre and walks a
 * cursor along them. A nudge is split in two, nudgeStep giving direction and count and nudgeUnit
 * the worth of one step.
 */
#include "JXFolivoArrangeRules.h"

#include <cmath>
#include <numeric>

QString JXFolivoArrangeRules::actionNameKey(Stacking stacking)
{
    switch (stacking) {
    case Stacking::ToFront: return QStringLiteral("MenuMoveToFront");
    case Stacking::Forward: return QStringLiteral("MenuMoveForward");
    case Stacking::Backward: return QStringLiteral("MenuMoveBackward");
    case Stacking::ToBack: return QStringLiteral("MenuMoveToBack");
    }
    // Reached only by a value outside the enum, which gets an empty key.
    return {};
}

namespace {

// These stand in for QRectF's own edge names, because QRectF::top() is y(), the lower edge on a
// page whose y grows upwards. Bounds at y 10 with height 20 have their bottom at 10 and their top
// at 30.
double left(const QRectF &r) { return r.x(); }
double right(const QRectF &r) { return r.x() + r.width(); }
// y grows upwards: the top edge is the far one.
double top(const QRectF &r) { return r.y() + r.height(); }
double bottom(const QRectF &r) { return r.y(); }

} // namespace

std::vector<QPointF> JXFolivoArrangeRules::alignOffsets(Alignment alignment, const std::vector<Item> &items, const QRectF &region)
{
    // Must come first: extreme reads the front item and meanCentre divides by the count.
    if (items.empty())
        return {};
    const bool one = items.size() == 1;
    const auto extreme = [&items](double (*edge)(const QRectF &), bool largest) {
        double value = edge(items.front().bounds);
        for (const Item &item : items)
            value = largest ? std::max(value, edge(item.bounds)) : std::min(value, edge(item.bounds));
        return value;
    };
    const auto meanCentre = [&items](bool x) {
        double sum = 0;
        for (const Item &item : items)
            sum += x ? item.centre.x() : item.centre.y();
        return sum / double(items.size());
    };
    float target = 0;
    switch (alignment) {
    case Alignment::Left: target = float(one ? left(region) : extreme(left, false)); break;
    case Alignment::Right: target = float(one ? right(region) : extreme(right, true)); break;
    case Alignment::Top: target = float(one ? top(region) : extreme(top, true)); break;
    case Alignment::Bottom: target = float(one ? bottom(region) : extreme(bottom, false)); break;
    // Horizontal lines the items up on a horizontal line, so it works on y: centres at y 10 and 30
    // give target 20 and offsets +10 and -10. Vertical does the same on x.
    case Alignment::Horizontal: target = float(one ? region.y() + region.height() / 2 : meanCentre(false)); break;
    case Alignment::Vertical: target = float(one ? region.x() + region.width() / 2 : meanCentre(true)); break;
    }
    std::vector<QPointF> offsets;
    offsets.reserve(items.size());
    // Lefts at 10 and 25 give target 10, so Left returns offsets 0 and -15 in x.
    for (const Item &item : items) {
        switch (alignment) {
        case Alignment::Left: offsets.emplace_back(target - left(item.bounds), 0); break;
        case Alignment::Right: offsets.emplace_back(target - right(item.bounds), 0); break;
        case Alignment::Top: offsets.emplace_back(0, target - top(item.bounds)); break;
        case Alignment::Bottom: offsets.emplace_back(0, target - bottom(item.bounds)); break;
        case Alignment::Horizontal: offsets.emplace_back(0, target - item.centre.y()); break;
        case Alignment::Vertical: offsets.emplace_back(target - item.centre.x(), 0); break;
        }
    }
    return offsets;
}

std::vector<QPointF> JXFolivoArrangeRules::distributeOffsets(bool horizontal, const std::vector<Item> &items)
{
    std::vector<QPointF> offsets(items.size(), QPointF(0, 0));
    const size_t n = items.size();
    // Also keeps the divisor n - 1 below from being zero, or from wrapping around for an empty
    // list.
    if (n < 3)
        return offsets;
    const auto low = [horizontal](const Item &item) { return horizontal ? item.bounds.x() : item.bounds.y(); };
    const auto extent = [horizontal](const Item &item) { return horizontal ? item.bounds.width() : item.bounds.height(); };
    // Keyed by centre in single precision; items sharing a centre keep their selection order and
    // each gets its own place (a map by centre would drop all but one of them).
    std::vector<size_t> sorted(n);
    // Indices are sorted instead of items, so each offset can be written back to its item's place
    // in the caller's list.
    std::iota(sorted.begin(), sorted.end(), size_t(0));
    std::stable_sort(sorted.begin(), sorted.end(), [&items, horizontal](size_t a, size_t b) {
        const float ca = float(horizontal ? items[a].centre.x() : items[a].centre.y());
        const float cb = float(horizontal ? items[b].centre.x() : items[b].centre.y());
        return ca < cb;
    });
    double sum = 0;
    for (const Item &item : items)
        sum += extent(item);
    const double start = low(items[sorted.front()]);
    // The far edge of the item with the last centre, which need not be the furthest edge of all: a
    // wide item in the middle may reach beyond it.
    const double end = low(items[sorted.back()]) + extent(items[sorted.back()]);
    // Widths 10, 20 and 10 at x 0, 15 and 90 span 100 and fill 40, so each gap is 30: the middle
    // item goes to 40, an offset of 25, and the last stays at 90. When the extents exceed the span
    // the gap is negative and the items overlap evenly.
    const double gap = (end - start - sum) / double(n - 1);
    double cursor = start;
    for (size_t k = 0; k < n; ++k) {
        const Item &item = items[sorted[k]];
        if (k > 0) {
            const double by = cursor - low(item);
            offsets[sorted[k]] = horizontal ? QPointF(by, 0) : QPointF(0, by);
        }
        cursor += extent(item) + gap;
    }
    return offsets;
}

QPointF JXFolivoArrangeRules::nudgeStep(Arrow arrow, bool shift)
{
    // Counts steps, not points: Shift with Up gives (0, 10), which at a unit of 0.5 is worth 5
    // points.
    const double step = shift ? 10 : 1;
    switch (arrow) {
    case Arrow::Left: return {-step, 0};
    case Arrow::Right: return {step, 0};
    case Arrow::Up: return {0, step};
    case Arrow::Down: return {0, -step};
    }
    return {};
}

QString JXFolivoArrangeRules::nudgeActionNameKey(Arrow arrow)
{
    switch (arrow) {
    case Arrow::Left: return QStringLiteral("KeyNudgeLeft");
    case Arrow::Right: return QStringLiteral("KeyNudgeRight");
    case Arrow::Up: return QStringLiteral("KeyNudgeUp");
    case Arrow::Down: return QStringLiteral("KeyNudgeDown");
    }
    return {};
}

double JXFolivoArrangeRules::nudgeUnit(bool snapToGrid, float gridSpacing, bool incrementPresent, double increment)
{
    if (snapToGrid)
        return gridSpacing;
    // The finite test is needed for infinity, which would pass the comparison with 0. An increment
    // of 0.25 is kept; -3 reads 1.
    return incrementPresent && std::isfinite(increment) && increment > 0 ? increment : 1.0;
}

JXFolivoArrangeRules::Scroll JXFolivoArrangeRules::scrollFor(Arrow arrow)
{
    switch (arrow) {
    case Arrow::Left: return Scroll::LineLeft;
    case Arrow::Right: return Scroll::LineRight;
    case Arrow::Up: return Scroll::LineUp;
    case Arrow::Down: return Scroll::LineDown;
    }
    return Scroll::LineDown;
}
