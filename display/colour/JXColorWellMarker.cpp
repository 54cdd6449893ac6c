/*
 * Lets a gradient stop be dragged along its editor, replacing the mouse handling of the base well.
 * A left press starts tracking; each move updates the hidden flag, position and value and then
 * sends colorAction, on which the editor rebuilds its ramp. The release either activates the
 * marker or has the editor take it out.
 */
#include "JXColorWellMarker.h"

#include "JXColorControlRules.h"
#include "JXColorWellGradientView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

JXColorWellMarker::JXColorWellMarker(JXColorWellGradientView *editor, float value)
    : JXColorWell(editor), m_editor(editor), m_value(value)
{
    setFixedSize(JXColorControlRules::kMarkerSize, JXColorControlRules::kMarkerSize);
    setAcceptDrops(false);
}

void JXColorWellMarker::paintEvent(QPaintEvent *)
{
    if (m_markerHidden)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    QPainterPath triangle;
    triangle.moveTo(r.left(), r.bottom());
    triangle.lineTo(r.center().x(), r.top());
    triangle.lineTo(r.right(), r.bottom());
    triangle.closeSubpath();
    painter.fillPath(triangle, color());
    painter.strokePath(triangle, QPen(Qt::lightGray, 3));
    if (isActive())
        painter.strokePath(triangle, QPen(Qt::black, 2));
}

void JXColorWellMarker::mousePressEvent(QMouseEvent *event)
{
    m_tracking = event->button() == Qt::LeftButton;
}

void JXColorWellMarker::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_tracking)
        return;
    // Converted to the editor's coordinates, since the marker moves under the pointer during the
    // drag.
    const QPointF p = mapToParent(event->position());
    const auto drag = JXColorControlRules::dragMarker(p, QRectF(geometry()), QSizeF(m_editor->size()));
    if (drag.hidden != m_markerHidden) {
        m_markerHidden = drag.hidden;
        update();
    }
    move(int(drag.x), y());
    // Uses the unrounded x, not the whole pixel given to move. The marker's centre is measured
    // from the bar's start: x 50 with a bar starting at 8 gives 50 + 8 - 8 = 50 pixels along.
    m_value = JXColorControlRules::markerValue(drag.x + JXColorControlRules::kMarkerSize / 2.0 -
                                                   m_editor->gradientRect().x(),
                                               m_editor->gradientRect().width());
    // Sent last, because the editor reads the flag and value during this call.
    emit colorAction();
}

void JXColorWellMarker::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_tracking || event->button() != Qt::LeftButton)
        return;
    m_tracking = false;
    if (m_markerHidden)
        m_editor->takeOutMarker(this);
    else
        activate(true);
}
