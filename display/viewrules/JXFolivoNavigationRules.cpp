#include "JXFolivoNavigationRules.h"

#include <algorithm>

namespace JXFolivoNavigationRules {

namespace {
long heldCurrent(const Shown &shown) { return std::clamp(shown.current, 0L, shown.pageCount - 1); }
} // namespace

long firstPageShown(const Shown &shown)
{
    if (shown.pageCount <= 0)
        return -1;
    const long current = heldCurrent(shown);
    if (!shown.facing)
        return current;
    if (shown.facingPageOne)
        return current & ~1L;
    return current % 2 == 0 ? std::max(current - 1, 0L) : current;
}

long lastPageShown(const Shown &shown)
{
    if (shown.pageCount <= 0)
        return -1;
    const long current = heldCurrent(shown);
    if (!shown.facing)
        return current;
    long last = 0;
    if (shown.facingPageOne)
        last = current | 1L;
    else
        last = current == 0 ? 0 : (current % 2 == 0 ? current : current + 1);
    return std::min(last, shown.pageCount - 1);
}

bool pageDownOK(const Shown &shown) { return shown.pageCount > 0 && lastPageShown(shown) < shown.pageCount - 1; }

long pageDownTarget(const Shown &shown)
{
    if (!pageDownOK(shown))
        return -1;
    // Two ahead always lands past the spread shown; held to the last page it still does, since
    // that page lies after the spread.
    return std::min(heldCurrent(shown) + (shown.facing ? 2 : 1), shown.pageCount - 1);
}

long pageUpTarget(const Shown &shown)
{
    if (shown.pageCount <= 0)
        return -1;
    const long current = heldCurrent(shown);
    if (current == 0)
        return -1;
    return std::max(current - (shown.facing ? 2 : 1), 0L);
}

int wheelPageTurn(int &pending, int angleDeltaY, bool atTop, bool atBottom)
{
    constexpr int kNotch = 120;
    // Qt's wheel turns are positive away from the user: the page moves down, the view goes up.
    const bool past = (angleDeltaY > 0 && atTop) || (angleDeltaY < 0 && atBottom);
    if (!past || (pending != 0 && (pending > 0) != (angleDeltaY > 0))) {
        pending = past ? angleDeltaY : 0;
    } else {
        pending += angleDeltaY;
    }
    if (pending >= kNotch) {
        pending = 0;
        return -1;
    }
    if (pending <= -kNotch) {
        pending = 0;
        return 1;
    }
    return 0;
}

} // namespace JXFolivoNavigationRules
