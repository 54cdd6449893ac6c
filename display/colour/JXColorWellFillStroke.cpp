/*
 * Paints one of three kinds of well, chosen by the role given to setTabView, and keeps the
 * no-colour flag and the gradient editor from being set together. The setters change that state
 * and end in setNeedsDisplay; paintEvent reads it back, and fillColor turns it into a fill value.
 * A click first announces the role and then activates the well.
 */
#include "JXColorWellFillStroke.h"

#include "JXColorControlRules.h"
#include "JXColorPanel.h"
#include "JXColorWellGradientView.h"
#include "JXShadowPainter.h"

#include <QPainter>
#include <QPainterPath>

JXColorWellFillStroke::JXColorWellFillStroke(QWidget *parent) : JXColorWell(parent)
{
}

void JXColorWellFillStroke::setTabView(int role)
{
    m_tabViewNo = role;
    // Only the fill's swatch covers its whole square; the ring and the shadow let the view show
    // through.
    setAttribute(Qt::WA_OpaquePaintEvent, role == FillRole);
    setNeedsDisplay();
}

void JXColorWellFillStroke::setColor(const QColor &color)
{
    m_noColor = false;
    m_gradientView = nullptr;
    JXColorWell::setColor(color);
    setNeedsDisplay();
}

// The gradient goes even when the flag is being cleared, so setNoColor(false) leaves a plain
// colour.
void JXColorWellFillStroke::setNoColor(bool noColor)
{
    m_noColor = noColor;
    m_gradientView = nullptr;
    setNeedsDisplay();
}

void JXColorWellFillStroke::setGradient(JXColorWellGradientView *editor)
{
    m_gradientView = editor;
    // Passing null keeps the no-colour flag as it is; a real editor clears it, since state() tests
    // that flag first and would otherwise hide the gradient.
    if (editor)
        m_noColor = false;
    setNeedsDisplay();
}

JXColorWellFillStroke::State JXColorWellFillStroke::state() const
{
    if (m_noColor)
        return NoColorState;
    // The editor is held by a QPointer, so once it is destroyed the well falls back to its plain
    // colour.
    return m_gradientView ? GradientState : PlainColorState;
}

void JXColorWellFillStroke::setFillColor(const JXFillColor &fill)
{
    // A fill that is neither none nor solid changes no state here and just causes a redraw.
    if (fill.fillColorType() == JXFillColor::None)
        setNoColor(true);
    else if (fill.fillColorType() == JXFillColor::Solid)
        setColor(fill.asColor());
    setNeedsDisplay();
}

JXFillColor JXColorWellFillStroke::fillColor() const
{
    const bool gradient = m_gradientView != nullptr;
    // Asks for a ramp built from the markers now, not the editor's kept one. On an editor not yet
    // initialized this also places its first two markers.
    const JXColorRamp ramp = gradient ? m_gradientView->makeColorRamp() : JXColorRamp();
    return JXColorControlRules::wellFillColor(m_noColor, gradient, color(), m_gradientStyle, m_gradientAngle, ramp);
}

void JXColorWellFillStroke::moveUpFront()
{
    raise();
}

void JXColorWellFillStroke::setNeedsDisplay()
{
    if (parentWidget())
        parentWidget()->update();
    update();
}

void JXColorWellFillStroke::setActiveFlag(bool active)
{
    JXColorWell::setActiveFlag(active);
    setNeedsDisplay();
}

void JXColorWellFillStroke::clicked()
{
    emit tabSelected(m_tabViewNo);
    activate(true);
}

void JXColorWellFillStroke::pressedWhileDisabled()
{
    JXColorPanel::beep();
}

namespace {

// A red line across `r` from its lower left to its upper right corner: the mark of no colour.
void drawNoColorLine(QPainter &painter, const QRectF &r)
{
    painter.setPen(QPen(Qt::red, 2));
    painter.drawLine(r.bottomLeft(), r.topRight());
}

void strokeRect(QPainter &painter, const QRectF &r, qreal width)
{
    painter.setPen(QPen(Qt::black, width));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(r);
}

} // namespace

void JXColorWellFillStroke::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRectF bounds = QRectF(rect());
    const QRectF frame = bounds.adjusted(0.5, 0.5, -0.5, -0.5);
    const QRectF r = bounds.adjusted(1, 1, -1, -1);
    const QColor paint = m_noColor ? QColor(Qt::white) : color();

    // Disabled wells look alike in all roles: grey with a black cross, with no colour and no
    // active mark.
    if (!isEnabled()) {
        painter.fillRect(bounds, Qt::lightGray);
        strokeRect(painter, frame, 1);
        painter.drawLine(bounds.topLeft(), bounds.bottomRight());
        painter.drawLine(bounds.bottomLeft(), bounds.topRight());
        return;
    }
    switch (m_tabViewNo) {
    case ShadowRole: {
        const QRectF square = r.adjusted(6, 6, -6, -6);
        const JXShadow shadow(m_noColor ? QColor(Qt::darkGray) : color(), 0, 5, 0);
        JXShadowPainter(shadow, 1).drawWithShadow(painter, square, [&](QPainter &p) { p.fillRect(square, paint); });
        if (m_noColor)
            drawNoColorLine(painter, square);
        strokeRect(painter, square.adjusted(0.5, 0.5, -0.5, -0.5), 1);
        if (isActive())
            strokeRect(painter, square, 2);
        // Returns instead of breaking, because the shadow well marks its active state on the small
        // square and must not get the larger frame drawn after the switch.
        return;
    }
    case StrokeRole: {
        const QRectF inner = r.adjusted(6, 6, -6, -6);
        QPainterPath ring;
        // With the odd-even rule the area inside both rectangles counts as outside, so the middle
        // stays unpainted. In a 40-pixel well the ring runs from 1 to 7 and from 33 to 39.
        ring.setFillRule(Qt::OddEvenFill);
        ring.addRect(r);
        ring.addRect(inner);
        painter.fillPath(ring, paint);
        if (m_noColor)
            drawNoColorLine(painter, r);
        strokeRect(painter, frame, 1);
        // Widened by half a pixel so that the line falls on the ring and not in the hole: with the
        // hole starting at 7, it covers 6 to 7.
        strokeRect(painter, inner.adjusted(-0.5, -0.5, 0.5, 0.5), 1);
        if (isActive())
            strokeRect(painter, inner, 2);
        break;
    }
    default:
        // The gradient fills the inset rectangle and the frame line below covers the outermost
        // pixel; together they fill the square, as the opaque attribute of this role requires.
        if (m_gradientView)
            m_gradientView->drawGradientColorSwatch(painter, r, m_gradientStyle != 0, m_gradientAngle);
        else
            painter.fillRect(bounds, paint);
        if (m_noColor)
            drawNoColorLine(painter, r);
        strokeRect(painter, frame, 1);
        break;
    }
    // Reached by the fill and stroke roles. Centred 1 pixel in, the 2-pixel line covers 0 to 2.
    if (isActive())
        strokeRect(painter, r, 2);
}
