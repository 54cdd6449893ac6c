// The document view as the host of in-place editors.
#include "JXFolivoDocDisplay.h"

#include "JXFolivoAnnotationText.h"
#include "JXSizeDragView.h"

#include "JXFolivoDocument.h"
#include "JXFolivoDocumentWindow.h"
#include "JXFolivoImprint.h"
#include "JXFolivoPage.h"
#include "JXFolivoTextEditor.h"
#include "JXFolivoTextImprint.h"
#include "JXTextView.h"

#include <QApplication>
#include <QTimer>

void JXFolivoDocDisplay::showEditor(const std::shared_ptr<JXFolivoTextImprint> &imprint, size_t pageNo)
{
    if (!imprint)
        return;
    if (m_textEditor && m_textEditor->imprint() == imprint)
        return;
    if (m_textEditor) {
        // Another box was being edited: it ends first.
        const std::shared_ptr<JXFolivoTextImprint> previous = m_textEditor->imprint();
        previous->resignViews(this);
    }
    m_textEditor = new JXFolivoTextEditor(imprint, pageNo, this);
    if (JXTextView *view = imprint->textView()) {
        view->setScrollHandler([this](QPointF viewPoint) { scrollViewPointToVisible(viewPoint); });
        std::weak_ptr<JXFolivoImprint> weak = imprint;
        view->setNeedsDisplayHandler([this, weak] {
            if (auto held = weak.lock())
                imprintNeedsDisplay(*held);
        });
    }
    placeEditor();
    m_textEditor->show();
}

void JXFolivoDocDisplay::removeEditor(const JXFolivoTextImprint *imprint)
{
    if (!m_textEditor || m_textEditor->imprint().get() != imprint)
        return;
    JXFolivoTextEditor *editor = m_textEditor;
    m_textEditor = nullptr;
    const bool hadFocus = editor->hasFocus();
    editor->hide();
    // It may be the widget whose event is being handled.
    editor->deleteLater();
    if (m_going)
        return;
    if (hadFocus)
        setFocus(Qt::OtherFocusReason);
    clearFocusRingIfPresent();
}

bool JXFolivoDocDisplay::focusEditor(const JXFolivoTextImprint *imprint)
{
    if (!m_textEditor || m_textEditor->imprint().get() != imprint)
        return false;
    if (window() && !window()->isActiveWindow())
        window()->activateWindow();
    m_textEditor->setFocus(Qt::OtherFocusReason);
    return true;
}

bool JXFolivoDocDisplay::editorHasFocus(const JXFolivoTextImprint *imprint) const
{
    return m_textEditor && m_textEditor->imprint().get() == imprint && m_textEditor->hasFocus();
}

QPointF JXFolivoDocDisplay::pageLocationOffset(size_t pageNo) const
{
    return m_framing.viewRectForPageNo(long(pageNo)).topLeft();
}

void JXFolivoDocDisplay::scrollViewPointToVisible(QPointF viewPoint)
{
    if (m_going)
        return;
    // Asked while a paint pass draws the text: the scroll waits until the pass is over.
    QTimer::singleShot(0, this, [this, viewPoint] {
        const QRectF visible = visibleViewRect();
        const QPointF origin = JXTextView::scrollOriginToShow(visible, viewPoint);
        if (origin != visible.topLeft())
            scrollViewRectToVisible(QRectF(origin, visible.size()));
    });
}

void JXFolivoDocDisplay::postRefit(const std::shared_ptr<JXFolivoImprint> &imprint)
{
    if (!imprint || m_going)
        return;
    const QRectF before = imprint->drawnBounds();
    // A box the refit left as it was shows its text as the edit marked it.
    const auto marked = [this, imprint, before] {
        if (imprint->page() && imprint->drawnBounds() != before)
            setNeedsDisplayInPageRect(before.united(imprint->drawnBounds()));
    };
    auto refit = [this, imprint, marked] {
        imprint->fitSizeBox();
        marked();
        placeEditor();
    };
    // The window refits, then the repaint and placing of the editor follow on the same turn.
    if (JXFolivoDocumentWindow::postRefitEvent(imprint))
        QTimer::singleShot(0, this, [this, marked] {
            marked();
            placeEditor();
        });
    else
        QTimer::singleShot(0, this, refit);
}

void JXFolivoDocDisplay::imprintNeedsDisplay(const JXFolivoImprint &imprint)
{
    if (m_going)
        return;
    redrawImprint(imprint);
    // An open note's window is painted in the note's colour.
    if (auto note = dynamic_cast<const JXFolivoAnnotationText *>(&imprint))
        if (JXSizeDragView *window = noteWindow(note))
            window->update();
}

void JXFolivoDocDisplay::beep()
{
    ++m_beeps;
    QApplication::beep();
}

JXFolivoTextEditor *JXFolivoDocDisplay::textEditor() const { return m_textEditor; }

QRectF JXFolivoDocDisplay::widgetRectForPageRect(long pageNo, const QRectF &pageRect) const
{
    const QRectF viewRect = pageRect.translated(m_framing.viewRectForPageNo(pageNo).topLeft());
    return m_framing.viewToWidgetTransform(canvasOrigin()).mapRect(viewRect);
}

QPointF JXFolivoDocDisplay::pagePointForWidgetPoint(long pageNo, QPointF widgetPoint) const
{
    return viewPointForWidgetPoint(widgetPoint) - m_framing.viewRectForPageNo(pageNo).topLeft();
}

void JXFolivoDocDisplay::placeEditor()
{
    if (!m_textEditor)
        return;
    const std::shared_ptr<JXFolivoTextImprint> &imprint = m_textEditor->imprint();
    const QRect rect = widgetRectForPageRect(long(m_textEditor->pageNo()), imprint->drawnBounds()).toAlignedRect();
    if (m_textEditor->geometry() != rect)
        m_textEditor->setGeometry(rect);
}

void JXFolivoDocDisplay::endEditingForDestruction()
{
    if (!m_textEditor)
        return;
    const std::shared_ptr<JXFolivoTextImprint> imprint = m_textEditor->imprint();
    // The keyboard does not come back to a view that is going, and what the box asks of its
    // host while it lets go is not done: the scroll view around this view may be gone.
    m_going = true;
    m_textEditor->clearFocus();
    imprint->resignViews(this);
}
