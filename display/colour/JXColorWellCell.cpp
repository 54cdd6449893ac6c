/*
 * Draws a colour swatch inside a cell frame by hand and, once a well is attached, leaves the
 * drawing to that well and just keeps it in place. Colours flow both ways: setObjectValue pushes a
 * new value to the well, and colorWellAction takes the well's colour back and emits cellAction. A
 * paint pass that finds the well misplaced queues fixWellButtonFrame for the event loop.
 */
#include "JXColorWellCell.h"

#include "JXColorWell.h"

#include <QLoggingCategory>
#include <QPainter>
#include <QPalette>
#include <QWidget>

#include <algorithm>

// Off unless asked for (QT_LOGGING_RULES="folivo.colour.debug=true"): a well is put back on
// every layout that moves its cell.
Q_LOGGING_CATEGORY(lcColourWellCell, "folivo.colour", QtInfoMsg)

JXColorWellCell::JXColorWellCell(const QColor &value, QObject *parent) : QObject(parent), m_value(value)
{
}

void JXColorWellCell::setObjectValue(const QColor &value)
{
    m_value = value;
    // An invalid colour is stored but not handed to the well, which keeps its last colour.
    if (m_wellButton && value.isValid())
        m_wellButton->setColor(value);
}

void JXColorWellCell::setColorWell(JXColorWell *well)
{
    if (m_wellButton == well)
        return;
    // The old well may outlive the exchange, so its actions must stop reaching this cell.
    if (m_wellButton)
        disconnect(m_wellButton, nullptr, this, nullptr);
    m_wellButton = well;
    if (well)
        connect(well, &JXColorWell::colorAction, this, &JXColorWellCell::colorWellAction);
}

QRect JXColorWellCell::swatchFrame(const QRect &frame)
{
    QRect swatch = frame;
    swatch.setWidth(std::min(frame.width(), kMaxSwatchWidth));
    return swatch;
}

void JXColorWellCell::drawInteriorWithFrame(QPainter &painter, const QRect &frame, QWidget *view)
{
    const QRect f = swatchFrame(frame);
    if (m_wellButton) {
        // The flag keeps repeated paints from queueing a second move while one waits.
        if (m_wellButton->geometry() != f && !m_fixQueued) {
            m_fixQueued = true;
            QMetaObject::invokeMethod(this, [this, f] { fixWellButtonFrame(f); }, Qt::QueuedConnection);
        }
        return;
    }
    const QRectF r = QRectF(f);
    painter.setPen(QPen(view ? view->palette().color(QPalette::Dark) : QColor(Qt::gray), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(r.adjusted(0.5, 0.5, -0.5, -0.5));
    // Insets from the edge: grey covers 0 to 1, the 4-pixel white line centred at 3 covers 1 to 5,
    // and the colour starts at 5.
    painter.setPen(QPen(Qt::white, 4));
    painter.drawRect(r.adjusted(1, 1, -1, -1).adjusted(2, 2, -2, -2));
    painter.fillRect(r.adjusted(5, 5, -5, -5), m_value.isValid() ? m_value : QColor(Qt::white));
}

void JXColorWellCell::fixWellButtonFrame(const QRect &frame)
{
    m_fixQueued = false;
    if (!m_wellButton)
        return;
    qCDebug(lcColourWellCell) << "moving colour well to" << frame;
    m_wellButton->setGeometry(frame);
    m_wellButton->update();
}

void JXColorWellCell::colorWellAction()
{
    if (!m_wellButton)
        return;
    // An action from an inactive well just activates it; its colour is not read.
    if (!m_wellButton->isActive()) {
        m_wellButton->activate(true);
        return;
    }
    if (m_wellButton->color() == m_value)
        return;
    m_value = m_wellButton->color();
    emit cellAction();
}
