/*
 * Turns a colour ramp into evenly spaced gradient stops and fills a path with the resulting Qt
 * gradient. Each public function first checks its input with drawable(), then sets up the geometry
 * and leaves stops, spread and painting to fillWith().
 */
#include "GradientExtensions.h"

#include "JXBezierPath.h"
#include "JXColorRamp.h"
#include "JXGraphicsUtil.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include <cmath>

namespace GradientExtensions {

namespace {

// Enough samples that a piecewise linear ramp stays within a level of its own colours between
// two of them on a bar a few hundred pixels long.
constexpr int kSamples = 256;

bool finite(QPointF p) { return std::isfinite(p.x()) && std::isfinite(p.y()); }

void fillWith(QPainter &painter, const JXBezierPath &path, QGradient &gradient, const JXColorRamp &ramp)
{
    QGradientStops stops;
    stops.reserve(kSamples + 1);
    // The upper bound is included, giving 257 stops, so both 0 and 1 get a stop of their own; i =
    // 128 lies at 0.5.
    for (int i = 0; i <= kSamples; ++i) {
        const double t = double(i) / kSamples;
        stops.append({t, ramp.colorAtValue(t)});
    }
    gradient.setStops(stops);
    // Padding carries the end colours on beyond the first and last stop.
    gradient.setSpread(QGradient::PadSpread);
    gradient.setInterpolationMode(QGradient::ComponentInterpolation);
    painter.fillPath(path.painterPath(), QBrush(gradient));
}

bool drawable(const JXBezierPath &path, const JXColorRamp &ramp, QPointF p0, QPointF p1)
{
    return !path.isEmpty() && ramp.numberOfColors() > 0 && finite(p0) && finite(p1);
}

} // namespace

void axialFill(QPainter &painter, const JXBezierPath &path, QPointF p0, QPointF p1, const JXColorRamp &ramp)
{
    if (!drawable(path, ramp, p0, p1))
        return;
    QLinearGradient gradient(p0, p1);
    fillWith(painter, path, gradient, ramp);
}

void radialFill(QPainter &painter, const JXBezierPath &path, QPointF p0, QPointF p1, const JXColorRamp &ramp)
{
    if (!drawable(path, ramp, p0, p1))
        return;
    // The distance passes through float, so the radius has single precision.
    QRadialGradient gradient(p0, double(float(JXGraphicsUtil::distanceFrom(p0, p1))));
    fillWith(painter, path, gradient, ramp);
}

void radialFill(QPainter &painter, const JXBezierPath &path, QPointF p0, QPointF p1, float radius, const JXColorRamp &ramp)
{
    if (!drawable(path, ramp, p0, p1) || !std::isfinite(radius))
        return;
    // Qt takes the circle for value 1 first and the focal circle for value 0 second, hence p1
    // comes before p0.
    QRadialGradient gradient(p1, double(radius), p0, double(float(JXGraphicsUtil::distanceFrom(p0, p1))));
    fillWith(painter, path, gradient, ramp);
}

} // namespace GradientExtensions
