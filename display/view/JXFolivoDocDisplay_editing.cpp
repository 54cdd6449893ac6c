// The document view as the host of in-place editors.
#include "JXFolivoDocDisplay.h"

#include "JXFolivoAnnotationFreeText.h"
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
#include <QTextDocument>
#include <QTimer>

#include <typeinfo>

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

// ---- Search results inside objects -------------------------------------------------------------

void JXFolivoDocDisplay::gotoPageIndexSelectTextInImprint(long pageIndex, long from, long length,
                                                          const std::shared_ptr<JXFolivoImprint> &imprint)
{
    if (!imprint || pageIndex < 0 || pageIndex >= long(m_document->pageCount())
        || imprint->page() != m_document->pages()[size_t(pageIndex)].get())
        return;
    if (hasTextSelection())
        selectNoneText();
    gotoPageNo(pageIndex);
    const auto clearTextRanges = [this] {
        if (JXFolivoPage *page = editingPage())
            for (const auto &each : page->imprints())
                if (auto *text = dynamic_cast<JXFolivoTextImprint *>(each.get())) {
                    text->clearSelection();
                    setNeedsDisplayInPageRect(text->drawnBounds());
                }
    };
    clearTextRanges();
    clearFocusRingIfPresent();
    selectNone();
    // A plain box or a free text is moved and edited with the select tool; fields and notes
    // are filled with the form tool.
    const std::type_info &kind = typeid(*imprint);
    if (kind == typeid(JXFolivoTextImprint) || kind == typeid(JXFolivoAnnotationFreeText))
        setPaletteItemSelects();
    else
        setPaletteItemFillsFormAndSelectsText();
    const size_t pageNo = size_t(startingPageInView());
    m_assigningViews = true;
    select({imprint});
    if (auto text = std::dynamic_pointer_cast<JXFolivoTextImprint>(imprint)) {
        text->assignViews(this, nullptr, 0, pageNo);
        selectionNeedsDisplay();
        const int start = int(std::clamp<long>(from, 0, INT32_MAX));
        text->selectRange(start, int(std::clamp<long>(length, 0, INT32_MAX - start)));
        text->setFocus();
    } else if (auto note = std::dynamic_pointer_cast<JXFolivoAnnotationText>(imprint)) {
        note->forceOpen(this, pageNo);
        selectionNeedsDisplay();
    } else {
        selectionNeedsDisplay();
    }
    m_assigningViews = false;
}

QString JXFolivoDocDisplay::inPlaceEditorSelectedText() const
{
    if (!m_textEditor || !m_textEditor->hasFocus())
        return {};
    const std::shared_ptr<JXFolivoTextImprint> imprint = m_textEditor->imprint();
    const JXTextView *view = imprint ? imprint->textView() : nullptr;
    if (!view || !view->textStorage())
        return {};
    const JXGlyphRange range = view->selectedRange();
    return view->textStorage()->toPlainText().mid(range.location, range.length);
}
