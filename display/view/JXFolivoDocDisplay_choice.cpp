/*
 * Keeps at most one choice control over the page, held in m_choiceControl: showing one retires its
 * predecessor, and placement follows the field's drawn bounds and the zoom.
 */
#include "JXFolivoDocDisplay.h"

#include "JXFolivoAnnotationWidgetChoice.h"
#include "JXFolivoChoiceControl.h"

#include <QApplication>

void JXFolivoDocDisplay::showChoiceControl(const std::shared_ptr<JXFolivoAnnotationWidgetChoice> &field, size_t pageNo)
{
    if (!field)
        return;
    // Shown again for the same field (its kind changed): the control is rebuilt.
    if (m_choiceControl) {
        JXFolivoChoiceControl *old = m_choiceControl;
        // Cleared before the old field resigns, so a removeChoiceControl call made meanwhile
        // returns early.
        m_choiceControl = nullptr;
        const std::shared_ptr<JXFolivoAnnotationWidgetChoice> previous = old->field();
        old->hide();
        old->deleteLater();
        if (previous != field)
            previous->resignViews(this);
    }
    m_choiceControl = new JXFolivoChoiceControl(field, pageNo, this, this);
    placeChoiceControl();
    m_choiceControl->show();
    m_choiceControl->setFocus(Qt::OtherFocusReason);
}

void JXFolivoDocDisplay::removeChoiceControl(const JXFolivoAnnotationWidgetChoice *field)
{
    // A late call for a field already replaced must not take down its successor's control.
    if (!m_choiceControl || m_choiceControl->field().get() != field)
        return;
    JXFolivoChoiceControl *control = m_choiceControl;
    m_choiceControl = nullptr;
    // Asked before hide(), which moves the focus away; a focused child counts too.
    const bool hadFocus = control->hasFocus() || control->isAncestorOf(QApplication::focusWidget());
    control->hide();
    // It may be the widget whose event is being handled.
    control->deleteLater();
    if (hadFocus)
        setFocus(Qt::OtherFocusReason);
    update();
}

JXFolivoChoiceControl *JXFolivoDocDisplay::choiceControl() const { return m_choiceControl; }

void JXFolivoDocDisplay::placeChoiceControl()
{
    if (!m_choiceControl)
        return;
    // Rounded outwards to cover the whole field: edges at 10.4 and 20.2 become 10 and 21.
    const QRect rect =
        widgetRectForPageRect(long(m_choiceControl->pageNo()), m_choiceControl->field()->drawnBounds()).toAlignedRect();
    if (m_choiceControl->geometry() != rect)
        m_choiceControl->setGeometry(rect);
    m_choiceControl->setZoom(zoom());
}
