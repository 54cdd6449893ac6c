#pragma once
// An annotation's look faded as one group, as readers composite a look at the annotation's CA:
// its parts are drawn opaque, so a border over its fill or text over its box shows the top part
// alone, and the whole is faded once. A painter's own opacity fades each part on its own, and
// overlapping parts then stack.
//
// Threads: the calling thread's painter and its thread's appearance sink (see JXFolivoImprint).
// Bad input: an alpha that is no number or 1 or more draws the look as it is, 0 or less draws
// nothing; an area with no pixels (or past pixel arithmetic) fades the parts one by one.
#include <QRectF>

#include <functional>
#include <optional>

class QPainter;

namespace jxfolivo {

// Draws `look` faded by `alpha` as one group. `area` (the painter's coordinates) holds all the
// look draws. On pixels the group is a layer at the device's resolution, clipped to what the
// painter can change; on an appearance sink's device (a print) it is a one-page PDF of `area`
// handed to the sink at `alpha`, which places it as a transparency group; while an appearance
// is being written (collectGroupAlpha) the look is drawn opaque.
void drawLookAsGroup(QPainter &painter, double alpha, const QRectF &area, const std::function<void(QPainter &)> &look);

// While `into` is set on the calling thread, drawLookAsGroup draws its looks opaque and keeps in
// it the lowest alpha asked: the appearance being written fades its form by it. nullptr ends it.
void collectGroupAlpha(std::optional<double> *into);

} // namespace jxfolivo
