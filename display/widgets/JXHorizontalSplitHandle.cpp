/*
 * Turns mouse events on the divider into calls on the split view, which decides where the divider
 * goes and paints it. A left press arms the drag and stores the grab offset that later moves
 * subtract.
 */
#include "JXHorizontalSplitHandle.h"

#include "JXHorizontalSplitView.h"

#include <QMouseEvent>
#include <QPainter>

JXHorizontalSplitHandle::JXHorizontalSplitHandle(JXHorizontalSplitView *parent) : QSplitterHandle(Qt::Horizontal, parent) { }

// The cast holds because the constructor accepts no other kind of parent.
JXHorizontalSplitView *JXHorizontalSplitHandle::view() const { return static_cast<JXHorizontalSplitView *>(splitter()); }

void JXHorizontalSplitHandle::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // A thin divider is given a wider grab area by Qt; its contents are the divider itself.
    view()->drawDividerInRect(painter, contentsRect(), this);
}

void JXHorizontalSplitHandle::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QSplitterHandle::mousePressEvent(event);
        return;
    }
    view()->recordPaneWidths();
    // From the divider itself, which a thin divider's wider grab area surrounds.
    m_mouseOffset = event->position().toPoint().x() - contentsRect().x();
    m_pressed = true;
    event->accept();
}

void JXHorizontalSplitHandle::mouseMoveEvent(QMouseEvent *event)
{
    // The button test also stops a drag whose release never arrived here.
    if (!m_pressed || !(event->buttons() & Qt::LeftButton))
        return;
    // Measured in the split view, since the handle moves during the drag. Grabbed 1 pixel into the
    // divider, a pointer at x 201 asks for 200.
    const int position = view()->mapFromGlobal(event->globalPosition().toPoint()).x() - m_mouseOffset;
    view()->dragDividerTo(position);
    event->accept();
}

void JXHorizontalSplitHandle::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_pressed = false;
    event->accept();
}

void JXHorizontalSplitHandle::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Keeps movement before the second release from dragging the divider.
    m_pressed = false;
    view()->dividerDoubleClicked();
    event->accept();
}
