/*
 * Shows a colour and turns mouse gestures into activation or a colour drag. A left press is
 * remembered until it either moves far enough to start a drag or is released as a click, never
 * both. Activation goes through the shared panel, which calls back setActiveFlag; the well does
 * not mark itself active. Picks and drops both end in takeColorFromPanel, which stores the colour
 * and announces it.
 */
#include "JXColorWell.h"

#include "JXColorPanel.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>

JXColorWell::JXColorWell(QWidget *parent) : QWidget(parent)
{
    setAcceptDrops(true);
}

JXColorWell::~JXColorWell()
{
    // The panel calls setActiveFlag on this well from here. During destruction that resolves to
    // this class's version, so a subclass's override does not run.
    JXColorPanel::shared().deactivate(this);
}

void JXColorWell::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void JXColorWell::activate(bool exclusive)
{
    Q_UNUSED(exclusive);
    JXColorPanel::shared().activate(this);
}

void JXColorWell::deactivate()
{
    JXColorPanel::shared().deactivate(this);
}

void JXColorWell::setActiveFlag(bool active)
{
    m_active = active;
    update();
}

void JXColorWell::takeColorFromPanel(const QColor &color)
{
    // Stored before the signal goes out, so a receiver that asks for color() gets the new one.
    setColor(color);
    emit colorAction();
}

QMimeData *JXColorWell::colorMimeData() const
{
    auto *data = new QMimeData;
    data->setColorData(m_color);
    return data;
}

bool JXColorWell::event(QEvent *event)
{
    // Caught here because QWidget::event discards mouse presses on a disabled widget before any
    // handler runs. Returning true keeps the press from passing to the parent.
    if (event->type() == QEvent::MouseButtonPress && !isEnabled()) {
        pressedWhileDisabled();
        return true;
    }
    return QWidget::event(event);
}

void JXColorWell::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.fillRect(rect(), m_color.isValid() ? m_color : QColor(Qt::white));
    painter.setPen(QPen(Qt::black, 1));
    painter.drawRect(r);
    if (m_active) {
        painter.setPen(QPen(Qt::black, 2));
        // A two-wide pen inset by one stays wholly inside the widget; without the inset half of
        // the frame would be cut off.
        painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
}

void JXColorWell::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_pressed = true;
    m_pressAt = event->position().toPoint();
}

void JXColorWell::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressed || (event->position().toPoint() - m_pressAt).manhattanLength() < QApplication::startDragDistance())
        return;
    // Cleared before exec, which does not return until the drag ends, so a release cannot also
    // count as a click.
    m_pressed = false;
    auto *drag = new QDrag(this);
    // The drag takes ownership of the mime data.
    drag->setMimeData(colorMimeData());
    QPixmap swatch(12, 12);
    swatch.fill(m_color);
    drag->setPixmap(swatch);
    drag->exec(Qt::CopyAction);
}

void JXColorWell::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_pressed || event->button() != Qt::LeftButton)
        return;
    m_pressed = false;
    clicked();
}

void JXColorWell::clicked()
{
    activate(true);
}

void JXColorWell::dragEnterEvent(QDragEnterEvent *event)
{
    // A well does not accept its own colour, so a drag that ends where it began changes nothing
    // and sends no action.
    if (event->mimeData()->hasColor() && event->source() != this)
        event->acceptProposedAction();
}

void JXColorWell::dropEvent(QDropEvent *event)
{
    const QColor color = qvariant_cast<QColor>(event->mimeData()->colorData());
    // Data can claim to hold a colour and still convert to an invalid one, so the result is
    // checked before the drop is accepted.
    if (!color.isValid() || event->source() == this)
        return;
    event->acceptProposedAction();
    takeColorFromPanel(color);
    // Comes after the new colour is stored, because the panel reads it back from the well. If this
    // well is active the dialog follows the drop; otherwise the call does nothing.
    JXColorPanel::shared().showColorOf(this);
}
