#include "JXHorizontalSplitRules.h"

#include <algorithm>
#include <cmath>

namespace {

double setting(double value) { return std::isfinite(value) && value > 0 ? value : 0; }

// The first k >= 0 at which `goesOn` is false, starting from an estimate that may be off by a
// little through rounding. Never walks more than a few steps, whatever the step size.
double firstStop(double estimate, auto goesOn)
{
    double k = std::max(0.0, estimate);
    for (int i = 0; i < 4 && k > 0 && !goesOn(k - 1); ++i)
        k -= 1;
    for (int i = 0; i < 4 && goesOn(k); ++i)
        k += 1;
    return k;
}

} // namespace

double JXHorizontalSplitRules::constrainSplitPosition(double proposed, int dividerIndex, double width, double divider) const
{
    const double p = proposed;
    const double total = width - divider;
    const double proportion = setting(maxLeftRightProportion);
    if (proportion > 0 && dividerIndex == 0 && total > 0 && p / total > proportion)
        return std::trunc(total * proportion);

    const double m = setting(constraintMultiple);
    if (const double c0 = setting(constraintZero); c0 > 0) {
        // Candidates 0, c0, c0 + m, ...: cur(k) = c0 + k m, prev(k) = cur(k - 1) (0 for k = 0).
        const double half = width / 2;
        auto cur = [&](double k) { return c0 + k * m; };
        auto prev = [&](double k) { return k == 0 ? 0.0 : c0 + (k - 1) * m; };
        double k = 0;
        if (m > 0) {
            auto goesOn = [&](double i) { return p > cur(i) && half > prev(i); };
            const double reachesP = p > c0 ? std::ceil((p - c0) / m) : 0;
            const double reachesHalf = half <= 0 ? 0 : 1 + std::max(0.0, std::ceil((half - c0) / m));
            k = firstStop(std::min(reachesP, reachesHalf), goesOn);
        }
        return (prev(k) + cur(k)) / 2 > p ? prev(k) : cur(k);
    }
    if (const double c1 = setting(constraintOne); c1 > 0) {
        // Positions total (right pane closed), total - c1, then down in steps of m.
        auto pos = [&](double k) { return total - c1 - k * m; };
        auto prev = [&](double k) { return k == 0 ? total : pos(k - 1); };
        double k = 0;
        if (m > 0) {
            auto goesOn = [&](double i) { return pos(i) > p && pos(i) > 0; };
            const double floor = std::max(p, 0.0);
            k = firstStop(pos(0) > floor ? std::ceil((pos(0) - floor) / m) : 0, goesOn);
        }
        return (pos(k) + prev(k)) / 2 > p ? pos(k) : prev(k);
    }
    return p;
}

int JXHorizontalSplitRules::rightWidthToUncollapse(int lastRHSWidth, int width) const
{
    double right = lastRHSWidth;
    if (right < 1)
        right = setting(constraintOne);
    if (right < 1)
        right = setting(constraintMultiple);
    if (right < 1)
        right = std::trunc(width / 4.0);
    return int(std::min<double>(right, std::max(width, 0)));
}
