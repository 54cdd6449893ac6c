#pragma once
// Gradient fills of a path from a colour ramp: axial (linear) and radial, both ends extended
// with the ramp's colours at 0 and 1. Points are in the painter's coordinates; the fill is
// clipped to the path with its own winding rule, and the painter's transform, clip and
// render hints apply as they are.
//
// Colours are interpolated per component, not premultiplied, so a ramp from red to
// transparent blue is half red, half blue at its middle; the ramp is sampled into the
// gradient's stops, since Qt's own stops drop positions outside 0..1 where a ramp keeps them.
//
// Bad input: an empty path or a ramp without stops draws nothing; non-finite points draw
// nothing. Must run on the thread that owns the painter's device.
#include <QPointF>

class JXBezierPath;
class JXColorRamp;
class QPainter;

namespace GradientExtensions {

// Ramp value 0 at p0, 1 at p1, constant across the line between them.
void axialFill(QPainter &painter, const JXBezierPath &path, QPointF p0, QPointF p1, const JXColorRamp &ramp);
// Ramp value 0 at centre p0, 1 on the circle through p1.
void radialFill(QPainter &painter, const JXBezierPath &path, QPointF p0, QPointF p1, const JXColorRamp &ramp);
// Between two circles: value 0 on the circle about p0 through p1, 1 on the circle of `radius`
// about p1.
void radialFill(QPainter &painter, const JXBezierPath &path, QPointF p0, QPointF p1, float radius, const JXColorRamp &ramp);

} // namespace GradientExtensions
