/*
 * Turns plain numbers about the thumbnail view into decisions: slider position and zoom convert
 * through one linear map, two hits become a page range, and a list of held images becomes the
 * pages to let go. No function keeps state or calls another, so they can be used in any order.
 */
#include "JXThumbDisplayRules.h"

#include <algorithm>
#include <cmath>

namespace JXThumbDisplayRules {

double zoomForSliderValue(int value)
{
    const int held = std::clamp(value, 0, 100);
    return double(held) / 100.0 * 1.6 + 0.4;
}

int sliderValueForZoom(double zoom)
{
    // A NaN or infinite zoom has to be replaced before the rounding, since lround has no defined
    // result for it. The initial zoom of 0.9 gives 0.5 / 1.6 * 100 = 31.25, so position 31, which
    // maps back to 0.896 and not to 0.9.
    if (!std::isfinite(zoom))
        zoom = kInitialZoom;
    return std::clamp(int(std::lround((zoom - 0.4) / 1.6 * 100.0)), 0, 100);
}

bool isZoomInOK(double zoom) { return float(zoom) <= float(kMaxZoom); }

bool isZoomOutOK(double zoom) { return double(float(zoom)) > kMinZoom; }

JXPageSelection::Range rangeForSelection(JXSignedRange start, JXSignedRange end)
{
    const int64_t s = start.location;
    const int64_t a = start.length;
    const int64_t e = end.location;
    const int64_t b = end.length;
    int64_t first = 0;
    int64_t last = -1;
    if (a == JXSignedRange::kPageHit && b == JXSignedRange::kPageHit) {
        first = std::min(s, e);
        last = std::max(s, e);
    } else if (a == JXSignedRange::kGapHit && b == JXSignedRange::kGapHit) {
        // From the gap after page 1 to the gap after page 4 this gives 2 to 4. The same gap twice
        // puts last one below first, which the check at the end turns into length 0.
        first = std::max<int64_t>(std::min(s, e) + 1, 0);
        last = std::max(s, e);
    } else if (b == JXSignedRange::kGapHit) {
        first = std::max<int64_t>(std::min(s, e + 1), 0);
        last = std::max(e, s + a - 1);
    } else {
        first = std::max<int64_t>(std::min(s + 1, e), 0);
        last = std::max(e + b - 1, s + a - 2);
    }
    if (last < first || first < 0)
        return {uint64_t(std::max<int64_t>(first, 0)), 0};
    return {uint64_t(first), uint64_t(last - first + 1)};
}

int smallImageWidth(double pageWidth, double scale, double devicePixelRatio)
{
    const double pixels = pageWidth * scale * devicePixelRatio;
    if (!std::isfinite(pixels) || !(pixels > 0))
        return 0;
    // Far beyond any thumbnail: a bad page size must not ask for a huge image.
    return int(std::min(std::ceil(pixels - 1e-6), 4096.0));
}

std::vector<long> imagesToDrop(const std::vector<HeldImage> &held, long firstVisible, long lastVisible, size_t budget)
{
    size_t total = 0;
    for (const HeldImage &image : held)
        total += image.bytes;
    if (total <= budget)
        return {};
    auto distance = [&](long page) -> long {
        if (page < firstVisible)
            return firstVisible - page;
        if (page > lastVisible)
            return page - lastVisible;
        return 0;
    };
    std::vector<HeldImage> order;
    for (const HeldImage &image : held)
        if (distance(image.page) > 0)
            order.push_back(image);
    // With pages 5 to 7 in view, pages 2 and 10 are both 3 away, so 10 goes first.
    std::sort(order.begin(), order.end(), [&](const HeldImage &x, const HeldImage &y) {
        const long dx = distance(x.page);
        const long dy = distance(y.page);
        return dx != dy ? dx > dy : x.page > y.page;
    });
    std::vector<long> dropped;
    for (const HeldImage &image : order) {
        if (total <= budget)
            break;
        dropped.push_back(image.page);
        total -= image.bytes;
    }
    return dropped;
}

} // namespace JXThumbDisplayRules
