#pragma once
// How the inside of a shape is painted: not at all, one solid colour, or an axial (linear) or
// radial gradient over a colour ramp. p0 and p1 are in unit coordinates of the rectangle that
// is filled, (0, 0) its origin corner and (1, 1) the opposite one: for axial the points of ramp
// values 0 and 1, for radial the centre and a point on the circle of value 1.
//
// Text form: "none"; "solid:" and the colour string ("solid:1.00, 0.00, 0.00, 1.00");
// "axial:" or "radial:", the points as "%.3f,%.3f,%.3f,%.3f", ":" and the ramp's text. Numbers
// are written and read the same way in every locale.
//
// Bad input (texts come from settings and stored values): an unknown kind name reads as none; a
// solid whose colour text is unreadable is solid with no colour, which answers no colour and
// paints nothing; a gradient text without its points and ramp parts reads as none; point pieces
// that are missing, no number, not finite or beyond single precision read 0; the ramp reads as
// JXColorRamp reads its text.
//
// Value type, never changed after it is made; thread-safe for reading.
#include "JXColorRamp.h"

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <optional>

class JXBezierPath;
class QPainter;

class JXFillColor {
public:
    enum Type { None = 0, Solid = 1, Axial = 2, Radial = 3 };

    JXFillColor() = default;
    explicit JXFillColor(const QColor &color);
    explicit JXFillColor(const QString &text);
    static JXFillColor fillColorNone() { return {}; }
    static JXFillColor fillColorWithColor(const QColor &color) { return JXFillColor(color); }
    static JXFillColor fillColorWithGradientAxial(const JXColorRamp &ramp, QPointF p0, QPointF p1);
    static JXFillColor fillColorWithGradientRadial(const JXColorRamp &ramp, QPointF p0, QPointF p1);
    static JXFillColor fillColorWithString(const QString &text) { return JXFillColor(text); }

    int fillColorType() const { return m_type; }
    bool fills() const { return m_type != None; }
    // The ramp of a gradient; none otherwise.
    const std::optional<JXColorRamp> &colorRamp() const { return m_ramp; }
    QPointF p0() const { return m_p0; }
    QPointF p1() const { return m_p1; }
    // One colour for the whole fill: the solid colour (invalid when it was unreadable), a
    // gradient's colour at 0.5, transparent white for none.
    QColor asColor() const;
    QColor color() const { return asColor(); }
    // Direction from p0 to p1 in degrees, stepped in single precision: +x gives 0 (or 360 when
    // rounding puts it at the far side), -y gives 90; in 0..360.
    float angle() const;
    QString asString() const;

    // Paints `path`: solid with the path's winding rule; a gradient placed in `rect` (the axial
    // one in the box that holds `rect` turned by the fill's own angle, so the ramp spans the
    // shape at any angle) and its points turned by `angle` degrees about the origin. Nothing
    // for none.
    void fillPath(QPainter &painter, const JXBezierPath &path, const QRectF &rect, float angle) const;

    bool operator==(const JXFillColor &other) const;

private:
    int m_type = None;
    QColor m_solidColor;
    std::optional<JXColorRamp> m_ramp;
    QPointF m_p0;
    QPointF m_p1;
};
