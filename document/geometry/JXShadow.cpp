/*
 * Converts a shadow between its own values, a text and the offset form a drawing uses. Text and
 * platform shadows both pass through the four-value constructor, which turns unusable numbers into
 * 0, so the way back out can count on finite values.
 */
#include "JXShadow.h"

#include "JXNSColorExtensions.h"
#include "KVNumbers.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {

float length(float v) { return std::isfinite(v) && v > 0 ? v : 0.0f; }

float finiteOrZero(float v) { return std::isfinite(v) ? v : 0.0f; }

} // namespace

JXShadow::JXShadow(const QColor &color, float angle, float blurRadius, float distance)
    : m_enabled(true), m_shadowColor(color), m_angle(finiteOrZero(angle)), m_blurRadius(length(blurRadius)),
      m_distance(length(distance))
{
}

JXShadow::JXShadow(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    // Returning here leaves the member defaults, so the shadow is off; parts past the fourth are
    // ignored.
    if (parts.size() < 4)
        return;
    *this = JXShadow(JXNSColorExtensions::colorWithString(parts[0]), kvLeadingFloat(parts[1]), kvLeadingFloat(parts[2]),
                     kvLeadingFloat(parts[3]));
}

JXShadow JXShadow::shadowWithNSShadow(const JXPlatformShadow &shadow)
{
    const double w = shadow.offset.x();
    const double h = shadow.offset.y();
    // x comes first, unlike the usual atan2(y, x), so that 0 is up and 90 is +x: offset (-3, 0)
    // gives -90, which becomes 270 below.
    float angle = float(std::atan2(w, h) * 180.0 / M_PI);
    if (angle < 0)
        angle += 360;
    if (angle > 360)
        angle -= 360;
    return JXShadow(shadow.color, angle, shadow.blurRadius, float(std::sqrt(w * w + h * h)));
}

JXPlatformShadow JXShadow::shadow(const JXPlatformShadow &shadow, float scale)
{
    JXPlatformShadow scaled = shadow;
    scaled.offset = shadow.offset * double(scale);
    scaled.blurRadius = shadow.blurRadius * scale;
    return scaled;
}

QColor JXShadow::asColor() const { return m_enabled ? m_shadowColor : QColor::fromRgbF(1, 1, 1, 0); }

JXPlatformShadow JXShadow::asNSShadowScale(float scale) const
{
    const float s = std::isfinite(scale) && scale > 0 ? scale : 0.0f;
    const float d = m_distance * s;
    const float theta = float(double(m_angle / 180.0f) * M_PI);
    JXPlatformShadow shadow;
    // Sine for x and cosine for y undo shadowWithNSShadow: angle 90 and distance 3 at scale 2 give
    // an offset of 6 along +x.
    shadow.offset = QPointF(double(float(std::sin(double(theta)) * double(d))), double(float(std::cos(double(theta)) * double(d))));
    // The cap is applied before the scale: a blur of 250 at scale 2 gives 200.
    shadow.blurRadius = s * std::min(m_blurRadius, kMaxBlurRadius);
    shadow.color = m_shadowColor;
    return shadow;
}

QString JXShadow::asString() const
{
    if (!m_enabled)
        return {};
    QString text = JXNSColorExtensions::colorString(m_shadowColor);
    for (const float v : {m_angle, m_blurRadius, m_distance})
        text += QLatin1Char(':') + QString::fromLatin1(kvFormatFixed(double(v), 2));
    return text;
}
