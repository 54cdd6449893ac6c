#pragma once
// The pictures of the colour view's pop-ups, drawn at a device-pixel ratio: a stroke style
// (24 x 8: a dark grey crossed square for no stroke, else a black line of the style at width 2)
// and a line end (48 x 10: the end and the line running right from it, black at width 2; the
// end pop-up's picture is the start's turned half a turn). Tags outside the tables draw the
// plain line. Threads: the GUI thread.
#include <QIcon>
#include <QPixmap>

#include <functional>

namespace JXColorControlImages {

constexpr QSize kStrokeStyleSize{24, 8};
constexpr QSize kEndpointSize{48, 10};

QPixmap strokeStyleImage(int tag, qreal dpr);
QPixmap endpointImage(int tag, bool turned, qreal dpr);
// An icon holding `draw`'s picture at pixel ratios 1 and 2 and at each screen's, so that it is
// sharp on any screen it is shown on.
QIcon icon(const std::function<QPixmap(qreal)> &draw);

} // namespace JXColorControlImages
