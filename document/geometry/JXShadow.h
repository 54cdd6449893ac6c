#pragma once
// A drop shadow: on or off, its colour, the direction it falls in degrees (0 straight up, 90
// towards +x, 180 down, 270 towards -x, with y pointing up), its blur radius and its distance
// in points at scale 1. A new shadow is off, with no colour, angle 90, blur 3 and distance 3.
//
// JXPlatformShadow is the form a drawing uses: an offset (y up) and a blur radius at one
// scale, and the colour. JXShadowPainter (rendering/) draws it.
//
// Text form: the empty text when off; otherwise the colour string and ":%.2f:%.2f:%.2f" with
// angle, blur and distance ("0.00, 0.00, 0.00, 1.00:90.00:3.00:3.00"), the same in every
// locale.
//
// Bad input (texts come from settings): fewer than four parts read as a new shadow; an
// unreadable colour gives a shadow with no colour, which draws nothing; numbers that are not
// numbers, not finite or beyond single precision read 0; a negative blur or distance reads 0.
// The blur of a drawn shadow is capped at kMaxBlurRadius points times the scale, so the image
// it is drawn through stays bounded.
//
// Value type, never changed after it is made; thread-safe for reading.
#include <QColor>
#include <QPointF>
#include <QString>

struct JXPlatformShadow {
    QPointF offset; // y up, in the drawing's units
    float blurRadius = 0;
    QColor color;
};

class JXShadow {
public:
    static constexpr float kMaxBlurRadius = 100;

    JXShadow() = default;
    // On.
    JXShadow(const QColor &color, float angle, float blurRadius, float distance);
    explicit JXShadow(const QString &text);
    static JXShadow shadowNone() { return {}; }
    static JXShadow shadowWithColor(const QColor &color, float angle, float blurRadius, float distance)
    {
        return JXShadow(color, angle, blurRadius, distance);
    }
    static JXShadow shadowWithString(const QString &text) { return JXShadow(text); }
    // On, with the direction and length of the offset; the angle in 0..360.
    static JXShadow shadowWithNSShadow(const JXPlatformShadow &shadow);
    // Offset and blur times `scale`.
    static JXPlatformShadow shadow(const JXPlatformShadow &shadow, float scale);

    bool isEnabled() const { return m_enabled; }
    QColor shadowColor() const { return m_shadowColor; }
    float angle() const { return m_angle; }
    float blurRadius() const { return m_blurRadius; }
    float distance() const { return m_distance; }
    // The colour when on, else transparent white.
    QColor asColor() const;
    // At `scale`, whether on or off (drawing asks isEnabled first).
    JXPlatformShadow asNSShadowScale(float scale) const;
    JXPlatformShadow asNSShadow() const { return asNSShadowScale(1.0f); }
    // On, with a colour that can be drawn.
    bool draws() const { return m_enabled && m_shadowColor.isValid(); }

    QString asString() const;
    bool operator==(const JXShadow &other) const = default;

private:
    bool m_enabled = false;
    QColor m_shadowColor;
    float m_angle = 90;
    float m_blurRadius = 3;
    float m_distance = 3;
};
