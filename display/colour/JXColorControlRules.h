#pragma once
// The rules of the colour controls that need no widget: where the gradient editor's bar and
// markers lie and when a dragged marker hides, the two points of a well's gradient, the angle
// dial's scale and snapping, the checks on typed widths and angles, the line-end names and the
// stroke styles. The widgets in this folder ask these functions, and tests drive them directly.
//
// Coordinates are the widgets' own: y grows downwards, (0, 0) is the top left. The editor's bar
// spans its width less 8 on each side and its height less the 16-pixel strip of markers at the
// bottom. Gradient points of a fill colour are in unit coordinates, y up, as JXFillColor keeps
// them.
//
// Bad input: typed text that is no number, not finite or (for a width) negative answers nothing,
// so the caller keeps its last value; a number out of range is held to it. Unknown line-end
// names answer "None" (tag 0); a negative stroke style counts as 0 and one beyond the table as
// solid. Pure functions; thread-safe.
#include "JXFillColor.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <qnamespace.h>

#include <array>
#include <optional>

namespace JXColorControlRules {

// ---- The gradient editor ------------------------------------------------------------------------
constexpr int kMarkerSize = 16;
constexpr int kBarInset = 8;
// A ramp holds no more stops than this; a click that would add one more is refused.
constexpr int kMaxMarkers = JXColorRamp::kMaxColors;

// The bar of an editor `size` large.
QRectF gradientRect(QSizeF size);
// The left edge of the marker of `value`, so that its centre lies under the bar at that value.
double markerX(float value, const QRectF &bar);
// The value of a marker whose left edge is at `x`: x over the bar's width, held to 0...1.
float markerValue(double x, double barWidth);
// The ramp value under a click at `p`, or nothing when the click is not in the strip under the
// bar (bar.x <= p.x < bar.right, below the bar's bottom).
std::optional<float> clickValue(QPointF p, const QRectF &bar);

struct MarkerDrag {
    bool hidden = false;
    double x = 0; // the marker's new left edge
};
// A marker with frame `frame` dragged with the pointer at `p` (editor coordinates) in an editor
// of `editor` size: it hides when its would-be left edge is more than 8 left of the editor or
// more than 8 right of its width, or the pointer is more than 8 below the marker or above the
// editor; its edge stays within 0 and the whole part of the width less the marker's.
MarkerDrag dragMarker(QPointF p, const QRectF &frame, QSizeF editor);

// ---- Gradients of a well ----------------------------------------------------------------------
// Half the unit square's diagonal in single precision.
constexpr double kHalfDiagonal = 0.7071067690849304;
struct GradientPoints {
    QPointF p0;
    QPointF p1;
};
// The unit points of a linear gradient at `angle` degrees (0 left to right, 90 top to bottom),
// stepped in single precision; JXFillColor::angle gives the angle back (0 as 360).
GradientPoints linearUnitPoints(float angle);
// The unit points of a radial gradient: the centre and the corner.
GradientPoints radialUnitPoints();
// The points, in `rect`'s own (y down) coordinates, between which a swatch of a linear gradient
// at `angle` runs: through the centre over the length of the diagonal.
GradientPoints linearSwatchPoints(const QRectF &rect, float angle);

// What a well answers as its fill colour.
JXFillColor wellFillColor(bool noColor, bool gradient, const QColor &color, int gradientStyle, float gradientAngle,
                          const JXColorRamp &ramp);

// ---- The circular angle dial ---------------------------------------------------------------------
// The dial counts whole degrees from -180 to 180 (0 at the top, 90 at the right, both 180 and
// -180 at the bottom); the cell's value is radians from -pi to pi.
constexpr int kDialMinimum = -180;
constexpr int kDialMaximum = 180;
constexpr int kSnapStep = 45;
double radiansFromDial(int dialValue);
int dialFromRadians(double radians);
// The nearest of the eight directions.
int snappedDial(int dialValue);
// Shift alone of Shift, Control, Alt and Meta makes the dial snap.
bool snapsWith(Qt::KeyboardModifiers modifiers);

// ---- Typed values -------------------------------------------------------------------------------
constexpr double kMaxStrokeWidth = 1000;
constexpr double kMaxAngle = 360;
// A width typed into the field: a finite, non-negative number (in the C or the user's locale),
// held to 0...1000.
std::optional<float> typedWidth(const QString &text);
// An angle typed into a field: a finite number, held to 0...360.
std::optional<float> typedAngle(const QString &text);
// How a field shows a value: as it is, without the rounding of a fixed count of decimals.
QString fieldText(float value);

// ---- Stroke styles and line ends ----------------------------------------------------------------
constexpr int kStrokeStyleCount = 6;
// Negative counts as no stroke; beyond the table as solid.
int strokeStyleItem(int style);

constexpr int kEndpointCount = 10;
const std::array<QString, kEndpointCount> &endpointNames();
// The tag of a line-end name; 0 ("None") for a name not in the table.
int endpointTag(const QString &name);
// The start and end tags of a list read from a file: a missing name reads "None", names after
// the second are ignored.
std::array<int, 2> endpointTags(const QStringList &names);

} // namespace JXColorControlRules
