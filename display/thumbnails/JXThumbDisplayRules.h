#pragma once
// The thumbnail view's rules that need no widget: the zoom the slider stands for, whether the
// zoom may go further in or out, the pages a drag from one hit to another selects, the pixel
// width a page's small image is made at, and which small images go first when their bytes pass
// the budget. The view and its tests answer through these.
//
// Hits are the organizer's signed ranges: {page, kPageHit} on a page, {page, kGapHit} in the
// gap after it, {-1, kGapHit} before the first page.
//
// Bad input: a slider value outside 0 to 100 is held to it; a zoom that is not a number counts
// as the initial zoom; a page without width gets no image (width 0). Nothing here throws.
//
// Threads: pure functions, any thread.
#include "JXPageSelection.h"

#include <cstddef>
#include <vector>

namespace JXThumbDisplayRules {

constexpr double kMinZoom = 0.4;
constexpr double kMaxZoom = 2.0;
constexpr double kInitialZoom = 0.9;

// 0 gives 0.4 and 100 gives 2.0, linearly.
double zoomForSliderValue(int value);
// The slider position (0 to 100, rounded) that shows `zoom`.
int sliderValueForZoom(double zoom);
// In while the zoom, in single precision, is at most 2.0; out while the zoom, held in single
// precision and widened again, is above 0.4. The slider's lowest zoom, 0.4 in single precision
// (0.40000000596), still counts as above.
bool isZoomInOK(double zoom);
bool isZoomOutOK(double zoom);

// The pages a drag from `start` to `end` covers: {first, length}, length 0 for none. A gap after
// page k lies between pages k and k + 1, so a drag from the gap after page 1 to page 4 covers
// pages 2 to 4, and one from a gap to the same gap covers none.
JXPageSelection::Range rangeForSelection(JXSignedRange start, JXSignedRange end);

// The device-pixel width of a small image for a page `pageWidth` points wide shown at `scale`
// view units per point on a screen of `devicePixelRatio`: whole pixels, rounded up, at least 1;
// 0 for a page without width.
int smallImageWidth(double pageWidth, double scale, double devicePixelRatio);

struct HeldImage {
    long page = 0;
    size_t bytes = 0;
};
// The pages whose small images to drop so that what is held fits `budget`: furthest from the
// pages in view (`firstVisible` to `lastVisible`) first, later pages before earlier ones at the
// same distance. Pages in view are never dropped, even when they alone pass the budget.
std::vector<long> imagesToDrop(const std::vector<HeldImage> &held, long firstVisible, long lastVisible, size_t budget);

} // namespace JXThumbDisplayRules
