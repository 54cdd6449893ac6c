/*
 * Reads, writes and paints the fill of a shape. The constructors and factories set the kind
 * together with the data it needs, and a gradient gets its ramp at the same time as its type.
 * asString writes the form that the text constructor reads. fillPath hands a solid colour to the
 * painter directly; for a gradient it scales the unit points to a box, turns them and passes them
 * on with the ramp.
 */
#include "JXFillColor.h"

#include "GradientExtensions.h"
#include "JXBezierPath.h"
#include "JXNSColorExtensions.h"
#include "KVNumbers.h"

#include <QStringList>
#include <QPainter>
#include <QTransform>

#include <cmath>

namespace {

// Indexed by Type, so the order must follow the enum; reading and writing the text form both
// depend on it.
const char *const fillColorTypes[] = {"none", "solid", "axial", "radial"};

} // namespace

JXFillColor::JXFillColor(const QColor &color) : m_type(Solid), m_solidColor(color) { }

JXFillColor JXFillColor::fillColorWithGradientAxial(const JXColorRamp &ramp, QPointF p0, QPointF p1)
{
    JXFillColor fill;
    fill.m_type = Axial;
    fill.m_ramp = ramp;
    fill.m_p0 = p0;
    fill.m_p1 = p1;
    return fill;
}

JXFillColor JXFillColor::fillColorWithGradientRadial(const JXColorRamp &ramp, QPointF p0, QPointF p1)
{
    JXFillColor fill = fillColorWithGradientAxial(ramp, p0, p1);
    fill.m_type = Radial;
    return fill;
}

JXFillColor::JXFillColor(const QString &text)
{
    // Splitting gives at least one part even for an empty text, so parts[0] exists. An empty kind
    // matches no name and the fill stays at none.
    const QStringList parts = text.split(QLatin1Char(':'));
    const QString &kind = parts[0];
    if (kind == QLatin1String(fillColorTypes[Solid])) {
        m_type = Solid;
        if (parts.size() > 1)
            m_solidColor = JXNSColorExtensions::colorWithString(parts[1]);
        return;
    }
    const bool axial = kind == QLatin1String(fillColorTypes[Axial]);
    if (!axial && kind != QLatin1String(fillColorTypes[Radial]))
        return;
    // Returns before m_type is set, so an incomplete gradient stays none rather than becoming a
    // gradient without a ramp.
    if (parts.size() < 3)
        return;
    m_type = axial ? Axial : Radial;
    const QStringList pieces = parts[1].split(QLatin1Char(','));
    double coordinates[4] = {0, 0, 0, 0};
    // Pieces beyond the fourth are ignored and missing ones stay 0: "0,0.5" gives p0 (0, 0.5) and
    // p1 (0, 0).
    for (int i = 0; i < 4 && i < pieces.size(); ++i)
        coordinates[i] = double(kvLeadingFloat(pieces[i]));
    m_p0 = QPointF(coordinates[0], coordinates[1]);
    m_p1 = QPointF(coordinates[2], coordinates[3]);
    m_ramp = JXColorRamp(parts[2]);
}

QColor JXFillColor::asColor() const
{
    switch (m_type) {
    case Solid: return m_solidColor;
    case Axial:
    case Radial: return m_ramp ? m_ramp->colorAtValue(0.5) : QColor();
    default: return QColor::fromRgbF(1, 1, 1, 0);
    }
}

float JXFillColor::angle() const
{
    const double dx = m_p0.x() - m_p1.x();
    const double dy = m_p0.y() - m_p1.y();
    // dx and dy run from p1 to p0, so the result is half a turn off until the two additions of 90.
    // For p0 (0, 0) and p1 (1, 0), atan2 gives 180 degrees, negated to -180, and the sum is 0.
    // Points that coincide give 180.
    const float turned = float(std::atan2(dy, dx) * -180.0 / M_PI);
    return (turned + 90.0f) + 90.0f;
}

QString JXFillColor::asString() const
{
    // The range check keeps the index inside the name table.
    QString text = QLatin1String(fillColorTypes[m_type >= None && m_type <= Radial ? m_type : None]);
    if (m_type == Solid) {
        text += QLatin1Char(':') + JXNSColorExtensions::colorString(m_solidColor);
    } else if (m_type == Axial || m_type == Radial) {
        QByteArray points;
        // An axial fill from (0, 0) to (1, 0) starts "axial:0.000,0.000,1.000,0.000:", followed by
        // the ramp's text.
        for (const double v : {m_p0.x(), m_p0.y(), m_p1.x(), m_p1.y()}) {
            if (!points.isEmpty())
                points += ',';
            points += kvFormatFixed(v, 3);
        }
        text += QLatin1Char(':') + QString::fromLatin1(points) + QLatin1Char(':') + (m_ramp ? m_ramp->asString() : QString());
    }
    return text;
}

void JXFillColor::fillPath(QPainter &painter, const JXBezierPath &path, const QRectF &rect, float angle) const
{
    if (m_type == Solid) {
        if (m_solidColor.isValid())
            painter.fillPath(path.painterPath(), m_solidColor);
        return;
    }
    if ((m_type != Axial && m_type != Radial) || !m_ramp)
        return;
    QRectF box = rect;
    if (m_type == Axial) {
        QTransform turn;
        turn.translate(rect.center().x(), rect.center().y());
        turn.rotate(double(this->angle()));
        turn.translate(-rect.center().x(), -rect.center().y());
        // A 100 by 50 rectangle at (0, 0) with a fill angle of 90 turns about its centre into x
        // 25..75, y -25..75. United with the original, the box is x 0..100, y -25..75. `this->` is
        // needed because the parameter hides the method of the same name.
        box = turn.mapRect(rect).united(rect);
    }
    // The sizes are rounded to single precision before the unit points are scaled by them.
    const double w = double(float(box.width()));
    const double h = double(float(box.height()));
    QPointF q0(m_p0.x() * w, m_p0.y() * h);
    const QPointF q1(m_p1.x() * w, m_p1.y() * h);
    // A ramp with transparency starts a thousandth lower; fills already in use were drawn so.
    if (m_type == Axial && m_ramp->hasTransparency())
        q0.ry() += 0.001;
    // Turned about the origin, not the box's centre, as stored fills were always drawn.
    const double radians = double(angle) * M_PI / 180.0;
    const double c = std::cos(radians);
    const double s = std::sin(radians);
    // The box's corner is added after the turn, so that corner is the pivot: with `angle` 90, a
    // point 10 to the right of it moves to 10 below.
    const auto turned = [&](QPointF q) { return QPointF(box.x() + q.x() * c - q.y() * s, box.y() + q.x() * s + q.y() * c); };
    if (m_type == Axial)
        GradientExtensions::axialFill(painter, path, turned(q0), turned(q1), *m_ramp);
    else
        GradientExtensions::radialFill(painter, path, turned(q0), turned(q1), *m_ramp);
}

bool JXFillColor::operator==(const JXFillColor &other) const
{
    // Points compare with QPointF's approximate ==, while ramps must match exactly stop by stop.
    return m_type == other.m_type && m_solidColor == other.m_solidColor && m_ramp == other.m_ramp && m_p0 == other.m_p0 &&
           m_p1 == other.m_p1;
}
