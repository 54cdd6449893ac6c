/*
 * Turns pointer positions, angles, typed text and stored names into values held to their ranges,
 * and turns values back into positions and text. The gradient editor's functions share one
 * geometry: gradientRect gives the bar that markerX and clickValue measure against, and
 * markerValue undoes markerX for that bar. Typed fields pass through one number parser before
 * their own limits apply. No function keeps anything between calls; the table of line-end names is
 * constant.
 */
#include "JXColorControlRules.h"

#include <QLocale>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>

namespace JXColorControlRules {

QRectF gradientRect(QSizeF size)
{
    // An editor of 216 x 40 gets a bar at x = 8, 200 wide and 24 high. An editor narrower than 16
    // gets a negative width, which markerValue and clickValue both check for.
    return QRectF(kBarInset, 0, size.width() - 2 * kBarInset, size.height() - kMarkerSize);
}

double markerX(float value, const QRectF &bar)
{
    // With that bar, value 0.5 gives 100 - 8 + 8 = 100 as the left edge, so the marker's centre is
    // at 108, the middle of the bar. The inset and half the marker cancel out, which is why
    // markerValue can divide the edge by the width alone.
    return value * bar.width() - kMarkerSize / 2.0 + bar.x();
}

float markerValue(double x, double barWidth)
{
    // Written as a negated comparison so that a NaN width is caught along with zero and negative
    // ones.
    if (!(barWidth > 0))
        return 0;
    const float value = float(x / barWidth);
    return std::clamp(value, 0.0f, 1.0f);
}

std::optional<float> clickValue(QPointF p, const QRectF &bar)
{
    // The bar's bottom edge counts as inside the strip and its right edge does not. There is no
    // lower limit on y.
    if (p.y() < bar.bottom() || p.x() < bar.x() || p.x() >= bar.x() + bar.width() || !(bar.width() > 0))
        return std::nullopt;
    return float((p.x() - bar.x()) / bar.width());
}

MarkerDrag dragMarker(QPointF p, const QRectF &frame, QSizeF editor)
{
    // The pointer holds the marker by its centre. In an editor 216 wide, a 16-wide marker with the
    // pointer at x = 300 has a would-be edge of 292: beyond 224, so it hides, and its edge is held
    // at 200.
    const double x = p.x() - frame.width() / 2;
    const double w = editor.width();
    MarkerDrag drag;
    drag.hidden = x < -kBarInset || x > w + kBarInset || p.y() > frame.bottom() + kBarInset || p.y() < 0;
    const double rightmost = std::floor(w - frame.width());
    // The upper limit is applied last, so in an editor narrower than the marker the negative limit
    // wins. std::clamp would be undefined with its bounds crossed like that.
    drag.x = std::min(rightmost, std::max(0.0, x));
    return drag;
}

// Both points lie on the circle through the square's corners, so they can fall outside the square.
// Angle 45 gives (0, 1) and (1, 0), top left to bottom right; angle 0 gives about (-0.21, 0.5) and
// (1.21, 0.5).
GradientPoints linearUnitPoints(float angle)
{
    // Stepped as the stored fills were, so a fill colour read back answers its angle.
    const float theta = float(float((angle - 90.0f) / 180.0f) * std::numbers::pi);
    const float s = float(std::sin(double(theta)) * kHalfDiagonal);
    const float c = float(std::cos(double(theta)) * kHalfDiagonal);
    return {QPointF(0.5 + s, 0.5 + c), QPointF(0.5 - s, 0.5 - c)};
}

GradientPoints radialUnitPoints()
{
    return {QPointF(0.5, 0.5), QPointF(1.0, 1.0)};
}

GradientPoints linearSwatchPoints(const QRectF &rect, float angle)
{
    // A 30 x 40 rectangle has radius 25, so at angle 0 the points lie 25 left and 25 right of its
    // centre.
    const float radius = float(std::sqrt(rect.width() * rect.width() + rect.height() * rect.height()) / 2);
    const float theta = float(float((angle - 90.0f) / 180.0f) * std::numbers::pi);
    const float c = float(std::cos(double(theta)) * radius);
    const float s = float(std::sin(double(theta)) * radius);
    const QPointF centre = rect.center();
    // y grows downwards here, so the unit square's "up" is a negative step.
    return {QPointF(centre.x() + s, centre.y() - c), QPointF(centre.x() - s, centre.y() + c)};
}

JXFillColor wellFillColor(bool noColor, bool gradient, const QColor &color, int gradientStyle, float gradientAngle,
                          const JXColorRamp &ramp)
{
    // The order of the tests is the precedence: no colour beats a gradient, and a gradient beats
    // the plain colour. Any style other than 0 is radial and ignores the angle.
    if (noColor)
        return JXFillColor::fillColorNone();
    if (!gradient)
        return JXFillColor::fillColorWithColor(color);
    if (gradientStyle != 0) {
        const GradientPoints points = radialUnitPoints();
        return JXFillColor::fillColorWithGradientRadial(ramp, points.p0, points.p1);
    }
    const GradientPoints points = linearUnitPoints(gradientAngle);
    return JXFillColor::fillColorWithGradientAxial(ramp, points.p0, points.p1);
}

double radiansFromDial(int dialValue)
{
    return dialValue / 180.0 * std::numbers::pi;
}

int dialFromRadians(double radians)
{
    // Clamping would let NaN through to lround, whose result is then unspecified. Infinities also
    // answer 0 here, not an end of the scale.
    if (!std::isfinite(radians))
        return 0;
    // Held to the range before rounding, so a huge value still fits an int: 4 radians is about 229
    // degrees and gives 180.
    const double degrees = std::clamp(radians / std::numbers::pi * 180.0, double(kDialMinimum), double(kDialMaximum));
    return int(std::lround(degrees));
}

int snappedDial(int dialValue)
{
    // Dividing by a double keeps the fraction that lround needs: 22 gives 0, 23 gives 45 and -23
    // gives -45. The clamp matters for input beyond the dial, as 210 would snap to 225.
    const int snapped = int(std::lround(dialValue / double(kSnapStep))) * kSnapStep;
    return std::clamp(snapped, kDialMinimum, kDialMaximum);
}

bool snapsWith(Qt::KeyboardModifiers modifiers)
{
    const Qt::KeyboardModifiers keys = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    // Bits outside the four keys, such as the keypad's, are masked off and do not stop the
    // snapping.
    return (modifiers & keys) == Qt::ShiftModifier;
}

namespace {

std::optional<double> typedNumber(const QString &text)
{
    const QString trimmed = text.trimmed();
    bool ok = false;
    // The C locale goes first, so "1.5" is one and a half even where the user's locale groups
    // digits with a point. Only text it rejects is read in the user's locale.
    double value = QLocale::c().toDouble(trimmed, &ok);
    if (!ok)
        value = QLocale().toDouble(trimmed, &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace

std::optional<float> typedWidth(const QString &text)
{
    const std::optional<double> value = typedNumber(text);
    // A negative width is refused, whereas typedAngle turns -5 into 0. Values too large are held
    // in both: 1200 gives 1000, and an angle of 370 gives 360, not 10.
    if (!value || *value < 0)
        return std::nullopt;
    return float(std::min(*value, kMaxStrokeWidth));
}

std::optional<float> typedAngle(const QString &text)
{
    const std::optional<double> value = typedNumber(text);
    if (!value)
        return std::nullopt;
    return float(std::clamp(*value, 0.0, kMaxAngle));
}

QString fieldText(float value)
{
    // The shortest text that reads back as the same float: 0.36 from a file shows as "0.36",
    // not as the double nearest to it.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    // to_chars writes no terminating zero, so the length comes from the end pointer. It also
    // ignores the locale, so typedNumber's first attempt reads the text back.
    return QString::fromLatin1(buffer, int(result.ptr - buffer));
}

int strokeStyleItem(int style)
{
    if (style < 0)
        return 0;
    return style < kStrokeStyleCount ? style : 1;
}

const std::array<QString, kEndpointCount> &endpointNames()
{
    // A name's position is its tag, and endpointImage switches on the same numbers, so the order
    // here and the cases there must change together.
    static const std::array<QString, kEndpointCount> names = {
        QStringLiteral("None"),       QStringLiteral("Circle"),      QStringLiteral("Diamond"),
        QStringLiteral("Square"),     QStringLiteral("Butt"),        QStringLiteral("OpenArrow"),
        QStringLiteral("ROpenArrow"), QStringLiteral("ClosedArrow"), QStringLiteral("RClosedArrow"),
        QStringLiteral("Slash")};
    return names;
}

int endpointTag(const QString &name)
{
    const auto &names = endpointNames();
    // The match is exact and case-sensitive: "Circle" gives 1, "circle" gives 0.
    const auto found = std::find(names.begin(), names.end(), name);
    return found == names.end() ? 0 : int(found - names.begin());
}

std::array<int, 2> endpointTags(const QStringList &names)
{
    return {names.size() > 0 ? endpointTag(names[0]) : 0, names.size() > 1 ? endpointTag(names[1]) : 0};
}

} // namespace JXColorControlRules
