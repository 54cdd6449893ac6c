// The document view as the host of note windows.
#include "JXFolivoDocDisplay.h"

#include "JXFolivoAnnotationText.h"
#include "JXSizeDragView.h"

#include <QApplication>

JXSizeDragView *JXFolivoDocDisplay::noteWindow(const JXFolivoAnnotationText *note) const
{
    for (JXSizeDragView *view : findChildren<JXSizeDragView *>(Qt::FindDirectChildrenOnly))
        if (view->annotation().get() == note)
            return view;
    return nullptr;
}

void JXFolivoDocDisplay::showNoteWindow(const std::shared_ptr<JXFolivoAnnotationText> &note, size_t pageNo, const QRectF &frame,
                                        const std::optional<QRectF> &from)
{
    if (!note)
        return;
    JXSizeDragView *view = noteWindow(note.get());
    if (!view)
        view = new JXSizeDragView(note, pageNo, this);
    view->setPageNo(pageNo);
    view->refresh();
    if (from) {
        view->animateOpen(*from, frame);
        return;
    }
    // Shown at once while a closing animation runs: the animation's end must not hide it again.
    view->stopAnimation();
    view->setFrame(frame);
    view->place();
    view->show();
    view->raise();
}

void JXFolivoDocDisplay::hideNoteWindow(const JXFolivoAnnotationText *note, const std::optional<QRectF> &to)
{
    JXSizeDragView *view = noteWindow(note);
    if (!view || !view->isVisible())
        return;
    const bool hadFocus = view->hasFocusInside() || view->isAncestorOf(QApplication::focusWidget());
    if (to) {
        view->animateClosed(*to);
        return;
    }
    view->hide();
    if (hadFocus && !m_going)
        setFocus(Qt::OtherFocusReason);
}

void JXFolivoDocDisplay::removeNoteWindow(const JXFolivoAnnotationText *note)
{
    JXSizeDragView *view = noteWindow(note);
    if (!view)
        return;
    view->detach();
    view->hide();
    // It may be the widget whose event is being handled.
    view->setParent(nullptr);
    view->deleteLater();
}
