#pragma once
// The document view's drawing rules that need no widget: which page partners the current one in
// facing mode, where the grid's lines fall, and which visible page is nearest the middle of the
// window. The view draws with them; tests drive them with tables.
//
// Threads: pure functions, safe anywhere. Bad input: a grid spacing that is zero, negative, tiny
// or not a number falls back to the default; no loop here runs without end.
#include <QLineF>
#include <QRectF>

#include <functional>
#include <vector>

namespace JXFolivoDocDrawing {

constexpr float kDefaultGridSpacing = 18.0f;
// Lines closer than this would blacken the page and take for ever to draw.
constexpr float kMinimumGridSpacing = 1.0f;

// The spacing "gridlineEvery" asks for, or the default when it is absent, not a number, or
// below the minimum.
float gridSpacing(bool present, double value);
// The grid over `box` (page coordinates): vertical lines at x = box.x + k × spacing while below
// box.right, then horizontal ones likewise. Line k is placed at k × spacing, not by adding up
// the spacing, so a long run of lines does not drift.
std::vector<QLineF> gridLines(const QRectF &box, float spacing);

// The page drawn beside page `current` in facing mode: with facingPageOne pages pair 0-1, 2-3
// ...; without it page 0 stands alone and pairs are 1-2, 3-4 .... Held to the document, so an
// unpaired page is its own partner.
long facingPartner(long current, bool facingPageOne, long pageCount);

// Of the pages given (in the order the pass visits them), the one whose rectangle's middle is
// nearest `centre` among those whose rectangle overlaps `visible` with some height; a later page
// replaces an earlier one only when strictly nearer. Distances are compared in single precision,
// from a start of 9999999. -1 when none shows.
long nearestPage(const std::vector<long> &order, const std::function<QRectF(long)> &rectOf, const QRectF &visible);

} // namespace JXFolivoDocDrawing
