/*
 * Turns keys, input method events, mouse presses, drags and clipboard data into edits of one
 * imprint's text, and has the document view repaint the result. The selection lives in the
 * imprint's text view; the editor adds m_anchor, the end that stays put while a selection grows,
 * so the caret is worked out as the opposite end. Typing, pasting and deleting meet in
 * replaceSelection(), which asks the imprint, calls noteTyping(), edits, then calls afterChange().
 * Size, colour and dragged-text removal edit the document themselves but keep that order. Caret
 * moves and clicks call endTypingRun() first, which separates the typing before them from the
 * typing after.
 */
#include "JXFolivoTextEditor.h"

#include "JXFolivoAnnotationWidgetText.h"
#include "JXFolivoDocDisplay.h"
#include "JXFolivoDocument.h"
#include "JXFolivoPage.h"
#include "JXFolivoTextImprint.h"
#include "JXLayoutManager.h"
#include "JXTextView.h"
#include "KVLocalizedStrings.h"
#include "KVRTF.h"
#include "KVUndoManager.h"

#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTimer>

namespace {

// Used both to offer and to look for formatted text; the two have to agree, or a copy from one box
// to another would arrive as plain text.
const QString kRTFType = QStringLiteral("text/rtf");

// A QTextDocument counts the separator that closes its last paragraph: "abc" has a
// characterCount() of 4 and a length of 3 here, an empty document 1 and 0. The result is the last
// valid caret position.
int textLength(const QTextDocument &text) { return std::max(0, text.characterCount() - 1); }

// The next or previous word boundary from `index`.
int wordBoundary(const QString &plain, int index, int direction)
{
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, plain);
    // The finder has to start inside the string; an index outside it is pulled to the nearer end.
    words.setPosition(std::clamp<qsizetype>(index, 0, plain.size()));
    for (;;) {
        const qsizetype next = direction > 0 ? words.toNextBoundary() : words.toPreviousBoundary();
        // No boundary is left that way, so the end or the start of the text is the answer, which
        // also ends the loop.
        if (next < 0)
            return direction > 0 ? int(plain.size()) : 0;
        // Stop where a word ends going forwards, where one starts going backwards.
        const auto reasons = words.boundaryReasons();
        // In "one two" the boundaries are 0, 3, 4 and 7. Forwards from 3, the boundary at 4 only
        // starts a word and is passed over, giving 7; backwards from 4, the one at 3 only ends a
        // word, giving 0.
        if ((direction > 0 && (reasons & QTextBoundaryFinder::EndOfItem))
            || (direction < 0 && (reasons & QTextBoundaryFinder::StartOfItem)))
            return int(next);
    }
}

} // namespace

JXFolivoTextEditor::JXFolivoTextEditor(std::shared_ptr<JXFolivoTextImprint> imprint, size_t pageNo, JXFolivoDocDisplay *display)
    : QWidget(display), m_imprint(std::move(imprint)), m_pageNo(pageNo), m_display(display)
{
    setObjectName(QStringLiteral("JXFolivoTextEditor"));
    setFocusPolicy(Qt::StrongFocus);
    // Without this attribute Qt sends the widget no composing events.
    setAttribute(Qt::WA_InputMethodEnabled);
    setCursor(Qt::IBeamCursor);
    setAcceptDrops(true);
    // Takes over a selection the view already has: a first Shift+arrow then extends from its
    // start.
    if (JXTextView *view = m_imprint->textView())
        m_anchor = view->selectedRange().location;
}

JXFolivoTextEditor::~JXFolivoTextEditor() = default;

// A reference to the imprint's own storage, so a QTextCursor opened on it edits the box directly,
// even from a const method.
QTextDocument &JXFolivoTextEditor::text() const { return m_imprint->textStorage(); }

JXGlyphRange JXFolivoTextEditor::selection() const
{
    JXTextView *view = m_imprint->textView();
    return view ? view->selectedRange() : JXGlyphRange{};
}

// Leaves m_anchor alone: callers set it first if the fixed end is to change. The end of the range
// is what gets scrolled into sight, and the input method is told that the caret has moved.
void JXFolivoTextEditor::setSelection(JXGlyphRange range)
{
    m_imprint->selectRange(range.location, range.length);
    if (JXTextView *view = m_imprint->textView())
        view->scrollRangeToVisible({range.end(), 0});
    updateMicroFocus();
}

// Beeps by itself on refusal, so callers just return. Conditions that should fail silently have to
// be tested before it, as changeColor() does.
bool JXFolivoTextEditor::mayEdit()
{
    if (m_imprint->textView() && m_imprint->permissionsAllowEditing())
        return true;
    m_display->beep();
    return false;
}

void JXFolivoTextEditor::afterChange(const std::optional<QRectF> &changed)
{
    // The changed lines are enough when they show whole: their repaint draws the view, which
    // brings the caret into sight. Lines partly out of sight repaint the box, so that the part
    // on the screen does.
    const QRectF part = changed ? m_imprint->pageRectForViewRect(*changed) : QRectF();
    // All of the changed part inside the box has to lie in the visible region's bounding
    // rectangle; one line half scrolled away makes this false. A missing or empty rectangle counts
    // as unknown and repaints the box too.
    const bool shown = changed && !changed->isEmpty()
                       && m_display->visibleRegion().boundingRect().contains(
                           m_display->widgetRectForPageRect(long(m_pageNo), part & m_imprint->bounds()).toAlignedRect());
    if (JXTextView *view = m_imprint->textView())
        view->scrollRangeToVisible(view->selectedRange(), !shown);
    if (shown)
        m_display->redrawImprint(*m_imprint, part);
    else
        m_display->imprintNeedsDisplay(*m_imprint);
    updateMicroFocus();
}

// Replaces the selection by `rich` if given, else by `plain`; an empty `plain` deletes it. The
// caller has already asked mayEdit(); the imprint can still refuse this particular change here.
void JXFolivoTextEditor::replaceSelection(const QTextDocument *rich, const QString &plain)
{
    const JXGlyphRange range = selection();
    if (!m_imprint->shouldChangeText(range.location, range.length, rich ? rich->toPlainText() : plain)) {
        // A deletion refused shows the selection it made.
        m_display->imprintNeedsDisplay(*m_imprint);
        m_display->beep();
        return;
    }
    // Comes after the refusal, so a refused change leaves no undo step, and before the cursor
    // touches the text.
    m_imprint->noteTyping();
    // Plain text typed in changes the lines it lands on and those it pushes along: only they
    // are repainted. Pasted rich text may bring its paragraph's format: the box is.
    JXTextView *view = m_imprint->textView();
    // The old lines have to be recorded before the edit, as changedLinesRect() below compares
    // against them.
    const JXTextView::LineSnapshot before = view && !rich ? view->snapshotLines() : JXTextView::LineSnapshot();
    QTextCursor cursor(&text());
    cursor.setPosition(range.location);
    cursor.setPosition(range.end(), QTextCursor::KeepAnchor);
    if (rich)
        cursor.insertFragment(QTextDocumentFragment(rich));
    else
        cursor.insertText(plain);
    // The caret collapses behind the new text: "ab" put over the range {3, 4} leaves both anchor
    // and caret at 5.
    m_anchor = cursor.position();
    m_imprint->selectRange(cursor.position(), 0, false);
    std::optional<QRectF> changed;
    // The snapshot only means something to the view it came from, so a view replaced during the
    // edit falls back to the full repaint. The last argument is the length inserted: for "ab" at
    // 3, 5 - 3 = 2.
    if (view && view == m_imprint->textView() && !rich)
        changed = view->changedLinesRect(before, range.location, range.length, cursor.position() - range.location);
    afterChange(changed);
}

void JXFolivoTextEditor::insertText(const QString &string)
{
    // Empty text is dropped before mayEdit(), so it neither beeps nor removes the selection.
    if (string.isEmpty() || !mayEdit())
        return;
    replaceSelection(nullptr, string);
}

// With a bare caret, first selects the character before it, then deletes like any selection, so
// the imprint is asked about the exact range that goes.
void JXFolivoTextEditor::deleteBackward()
{
    if (!mayEdit())
        return;
    JXGlyphRange range = selection();
    if (range.length == 0) {
        if (range.location == 0)
            return;
        QTextCursor cursor(&text());
        cursor.setPosition(range.location);
        // The cursor steps by whole characters, not by storage units: a caret at 5 behind a
        // surrogate pair goes to 3 and the range becomes {3, 2}, so the pair is never split.
        cursor.movePosition(QTextCursor::PreviousCharacter);
        range = {cursor.position(), range.location - cursor.position()};
    }
    // The deletion marks what it changes.
    m_imprint->selectRange(range.location, range.length, false);
    replaceSelection(nullptr, QString());
}

void JXFolivoTextEditor::deleteForward()
{
    if (!mayEdit())
        return;
    JXGlyphRange range = selection();
    if (range.length == 0) {
        // At the end only the document's closing separator follows, which is not text to delete.
        if (range.location >= textLength(text()))
            return;
        QTextCursor cursor(&text());
        cursor.setPosition(range.location);
        cursor.movePosition(QTextCursor::NextCharacter);
        range = {range.location, cursor.position() - range.location};
    }
    // The deletion marks what it changes.
    m_imprint->selectRange(range.location, range.length, false);
    replaceSelection(nullptr, QString());
}

// Works out the caret, moves it, then rebuilds the selection between m_anchor and the new caret.
// Without `extend` the anchor follows the caret and the selection becomes empty.
void JXFolivoTextEditor::moveHorizontally(int direction, bool extend, bool byWord)
{
    m_imprint->endTypingRun();
    const JXGlyphRange range = selection();
    // The caret is the end away from the anchor: for {4, 3} it is 7 with the anchor at 4, and 4
    // with the anchor at 7.
    int caret = range.location == m_anchor ? range.end() : range.location;
    // A plain arrow on a selection only drops it, leaving the caret at the edge on that side:
    // Right on {4, 3} gives 7, Left gives 4, with no further step.
    if (!extend && range.length > 0 && !byWord) {
        caret = direction > 0 ? range.end() : range.location;
    } else if (byWord) {
        caret = wordBoundary(text().toPlainText(), caret, direction);
    } else {
        QTextCursor cursor(&text());
        cursor.setPosition(std::clamp(caret, 0, textLength(text())));
        cursor.movePosition(direction > 0 ? QTextCursor::NextCharacter : QTextCursor::PreviousCharacter);
        caret = cursor.position();
    }
    if (!extend)
        m_anchor = caret;
    setSelection({std::min(m_anchor, caret), std::abs(caret - m_anchor)});
}

void JXFolivoTextEditor::moveVertically(int direction, bool extend)
{
    m_imprint->endTypingRun();
    JXTextView *view = m_imprint->textView();
    if (!view)
        return;
    // The view finds the new location from its own lines and selection; only the anchor handling
    // is the editor's.
    const int caret = direction > 0 ? view->moveDownLocation() : view->moveUpLocation();
    if (!extend)
        m_anchor = caret;
    setSelection({std::min(m_anchor, caret), std::abs(caret - m_anchor)});
}

void JXFolivoTextEditor::selectAll()
{
    m_imprint->endTypingRun();
    // With the anchor at the start, a following Shift+Left shortens the selection from its end.
    m_anchor = 0;
    setSelection({0, textLength(text())});
}

// Packs a range as plain text and RTF, for both the clipboard and a drag. The caller gets a new
// object, which QClipboard or QDrag then takes over.
QMimeData *JXFolivoTextEditor::mimeForRange(JXGlyphRange range) const
{
    QTextCursor cursor(&text());
    cursor.setPosition(range.location);
    cursor.setPosition(range.end(), QTextCursor::KeepAnchor);
    const QTextDocumentFragment fragment = cursor.selection();
    QTextDocument piece;
    // The RTF writer takes a whole document, so the fragment goes into a scratch one first.
    QTextCursor(&piece).insertFragment(fragment);
    auto *mime = new QMimeData;
    mime->setText(fragment.toPlainText());
    mime->setData(kRTFType, kvrtf::write(piece));
    return mime;
}

void JXFolivoTextEditor::copy()
{
    const JXGlyphRange range = selection();
    // With nothing selected the clipboard keeps what it had. There is no mayEdit() here, so text
    // that may not be changed can still be copied.
    if (range.length == 0)
        return;
    QGuiApplication::clipboard()->setMimeData(mimeForRange(range));
}

void JXFolivoTextEditor::cut()
{
    if (!mayEdit() || selection().length == 0)
        return;
    // Has to come first: replaceSelection() collapses the selection that copy() reads.
    copy();
    replaceSelection(nullptr, QString());
}

void JXFolivoTextEditor::paste()
{
    if (!mayEdit())
        return;
    insertMime(QGuiApplication::clipboard()->mimeData());
}

// Formatted text wins when both kinds are there, unless the view takes plain text only; RTF with
// no plain text beside it is then refused. The result tells dropEvent() whether to accept the
// drop.
bool JXFolivoTextEditor::insertMime(const QMimeData *mime)
{
    if (!mime)
        return false;
    JXTextView *view = m_imprint->textView();
    const bool plainOnly = view && view->handlePlainTextOnly();
    if (!plainOnly && mime->hasFormat(kRTFType)) {
        QTextDocument piece;
        kvrtf::read(mime->data(kRTFType), piece);
        replaceSelection(&piece, QString());
        return true;
    }
    if (mime->hasText()) {
        replaceSelection(nullptr, mime->text());
        return true;
    }
    return false;
}

// Goes character by character so that mixed sizes keep their differences: 12 and 18 points become
// 13 and 19 with tag 3. An empty selection changes nothing.
void JXFolivoTextEditor::modifyFontSize(int tag)
{
    if ((tag != 3 && tag != 4) || !mayEdit())
        return;
    JXGlyphRange range = selection();
    if (range.length == 0)
        return;
    m_imprint->noteTyping();
    QTextCursor cursor(&text());
    // Groups the merges of the loop into one edit of the document.
    cursor.beginEditBlock();
    for (int i = range.location; i < range.end(); ++i) {
        cursor.setPosition(i);
        cursor.setPosition(i + 1, QTextCursor::KeepAnchor);
        QTextCharFormat format = cursor.charFormat();
        // Reads the size from the font used for layout, as the format itself may state none.
        const double size = JXLayoutManager::layoutFont(format).pointSizeF();
        QTextCharFormat change;
        // The floor holds for the smaller step: 1.5 points becomes 1, not 0.5.
        change.setFontPointSize(std::max(1.0, size + (tag == 3 ? 1.0 : -1.0)));
        if (format.fontFamilies().toStringList().isEmpty())
            change.setFontFamilies(QStringList{JXLayoutManager::layoutFont(format).family()});
        cursor.mergeCharFormat(change);
    }
    cursor.endEditBlock();
    afterChange();
}

bool JXFolivoTextEditor::changeColor(const QColor &color)
{
    const JXGlyphRange range = selection();
    JXTextView *view = m_imprint->textView();
    // mayEdit() stands last so that the beep is heard only when everything else would have let the
    // colour through.
    if (range.length == 0 || !color.isValid() || !view || !view->wantsTextColorChanges() || !mayEdit())
        return false;
    // A step of its own, apart from the typing before and after it.
    m_imprint->endTypingRun();
    m_imprint->noteTyping();
    QTextCursor cursor(&text());
    cursor.setPosition(range.location);
    cursor.setPosition(range.end(), QTextCursor::KeepAnchor);
    QTextCharFormat change;
    change.setForeground(color);
    // Merging sets the foreground alone; fonts and sizes within the selection stay as they are.
    cursor.mergeCharFormat(change);
    m_imprint->endTypingRun();
    m_display->document()->undoManager().setActionName(KVLocalizedString(QStringLiteral("FolivoMenuSetTextColor")));
    afterChange();
    return true;
}

void JXFolivoTextEditor::endEditing() { m_imprint->textChangedEnd(); }

// Goes through three systems: from this widget to the document view, from there to the page, and
// from the page to the text view, which may be scrolled or turned.
QPointF JXFolivoTextEditor::textViewPointForWidgetPoint(QPointF point) const
{
    const QPointF pagePoint = m_display->pagePointForWidgetPoint(long(m_pageNo), mapToParent(point));
    return m_imprint->textViewPointForPagePoint(pagePoint);
}

int JXFolivoTextEditor::indexAtWidgetPoint(QPointF point) const
{
    JXTextView *view = m_imprint->textView();
    return view ? view->characterLocationAtPoint(textViewPointForWidgetPoint(point)) : 0;
}

// Accepting a ShortcutOverride makes Qt deliver the key as an ordinary press instead of running a
// menu shortcut. Shift is not counted as a command key, so capitals are claimed, while Ctrl+C is
// left to the base class.
bool JXFolivoTextEditor::event(QEvent *event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool command = key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
        if (!command && (key->key() == Qt::Key_Delete || key->key() == Qt::Key_Backspace || !key->text().isEmpty())) {
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

// The order matters: standard shortcuts are matched first, then the Ctrl size keys, then the named
// keys, and only what is left over is considered as typed text.
void JXFolivoTextEditor::keyPressEvent(QKeyEvent *event)
{
    const Qt::KeyboardModifiers mods = event->modifiers();
    const bool shift = mods & Qt::ShiftModifier;
    const bool control = mods & Qt::ControlModifier;
    if (event->matches(QKeySequence::Undo)) {
        // Closes the run first, so that typing still in progress is undone as one finished step.
        m_imprint->endTypingRun();
        if (m_display->document())
            m_display->document()->undoManager().undo();
        // Given no rectangle, since the step may have altered text anywhere in the box.
        afterChange();
        return;
    }
    if (event->matches(QKeySequence::Redo)) {
        m_imprint->endTypingRun();
        if (m_display->document())
            m_display->document()->undoManager().redo();
        afterChange();
        return;
    }
    if (event->matches(QKeySequence::SelectAll))
        return selectAll();
    if (event->matches(QKeySequence::Copy))
        return copy();
    if (event->matches(QKeySequence::Cut))
        return cut();
    if (event->matches(QKeySequence::Paste))
        return paste();
    // Plus shares a key with the equals sign on many layouts, so Ctrl+= works without Shift.
    if (control && (event->key() == Qt::Key_Plus || event->key() == Qt::Key_Equal))
        return modifyFontSize(3);
    if (control && event->key() == Qt::Key_Minus)
        return modifyFontSize(4);
    switch (event->key()) {
    case Qt::Key_Escape: return endEditing();
    case Qt::Key_Backspace: return deleteBackward();
    case Qt::Key_Delete: return deleteForward();
    case Qt::Key_Left: return moveHorizontally(-1, shift, control);
    case Qt::Key_Right: return moveHorizontally(1, shift, control);
    case Qt::Key_Up: return moveVertically(-1, shift);
    case Qt::Key_Down: return moveVertically(1, shift);
    case Qt::Key_Home:
    case Qt::Key_End: {
        m_imprint->endTypingRun();
        // Home and End mean the whole text here, not the line.
        const int caret = event->key() == Qt::Key_Home ? 0 : textLength(text());
        if (!shift)
            m_anchor = caret;
        setSelection({std::min(m_anchor, caret), std::abs(caret - m_anchor)});
        return;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter: return insertText(QStringLiteral("\n"));
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        // In a form field Tab moves to the next field, Shift+Tab to the previous; a text box
        // takes the tab character.
        if (dynamic_cast<const JXFolivoAnnotationWidgetText *>(m_imprint.get())) {
            if (event->key() == Qt::Key_Backtab || shift)
                m_display->focusOnFieldBefore(m_imprint.get());
            else
                m_display->focusOnFieldAfter(m_imprint.get());
            return;
        }
        if (event->key() == Qt::Key_Backtab)
            break;
        return insertText(QStringLiteral("\t"));
    default: break;
    }
    const QString typed = event->text();
    // Control characters that arrive as text are not printable and are not inserted.
    if (!typed.isEmpty() && !control && typed.at(0).isPrint()) {
        insertText(typed);
        return;
    }
    // Lets the parent widget have a key the editor has no use for.
    event->ignore();
}

void JXFolivoTextEditor::inputMethodEvent(QInputMethodEvent *event)
{
    // What the input method is composing shows at the caret as the text view's marked text, never
    // in the text: every event states the whole preedit, and an empty one ends the composing.
    if (JXTextView *view = m_imprint->textView()) {
        // A repeated event with the same preedit causes no repaint.
        if (view->markedText() != event->preeditString()) {
            view->setMarkedText(event->preeditString());
            // The preedit may reach past the box, where its repaint would not.
            m_display->update();
        }
    }
    if (!event->commitString().isEmpty() || event->replacementLength() > 0) {
        if (event->replacementLength() > 0) {
            const JXGlyphRange range = selection();
            // The replacement is counted from the start of the selection and kept within the text:
            // with the caret at 5, a start of -2 and a length of 2 select 3 to 5, which the
            // committed text then replaces.
            const int start = std::clamp(range.location + event->replacementStart(), 0, textLength(text()));
            const int end = std::clamp(start + event->replacementLength(), start, textLength(text()));
            m_imprint->selectRange(start, end - start);
        }
        insertText(event->commitString());
    }
    event->accept();
}

QVariant JXFolivoTextEditor::inputMethodQuery(Qt::InputMethodQuery query) const
{
    const JXGlyphRange range = selection();
    switch (query) {
    case Qt::ImEnabled: return true;
    case Qt::ImCursorRectangle: {
        JXTextView *view = m_imprint->textView();
        if (!view)
            return QRect();
        QPainterPath caret = view->computeCursorPath();
        const QRectF inView = caret.isEmpty() ? QRectF() : caret.boundingRect();
        // Both ends of the caret's left edge are converted one by one, because turning or flipping
        // between the systems can swap them; normalized() below puts them back in order.
        const QPointF top = view->convertToSuperview(inView.topLeft()) - m_imprint->pageLocationOffset();
        const QPointF bottom = view->convertToSuperview(inView.bottomLeft()) - m_imprint->pageLocationOffset();
        const QRectF widget = m_display->widgetRectForPageRect(long(m_pageNo), QRectF(top, bottom).normalized());
        // The caret is a line: one pixel wide for the input method's window to sit by.
        QRect rect = widget.translated(-QPointF(pos())).toAlignedRect();
        // Keeps the rectangle from having no width when the caret converts to a bare line.
        rect.setWidth(std::max(1, rect.width()));
        return rect;
    }
    case Qt::ImSurroundingText: return text().toPlainText();
    case Qt::ImCursorPosition: return range.location == m_anchor ? range.end() : range.location;
    case Qt::ImAnchorPosition: return m_anchor;
    case Qt::ImCurrentSelection: {
        return text().toPlainText().mid(range.location, range.length);
    }
    default: return QWidget::inputMethodQuery(query);
    }
}

void JXFolivoTextEditor::mousePressEvent(QMouseEvent *event) { press(event); }

// XCB sends the second press of a double click, and of every later pair, as this event alone.
void JXFolivoTextEditor::mouseDoubleClickEvent(QMouseEvent *event) { press(event); }

// Chooses by click count: 2, 4 and so on take a word, 3, 5 and so on a paragraph, 1 places the
// caret, extends with Shift, or arms a drag of the selection.
void JXFolivoTextEditor::press(QMouseEvent *event)
{
    m_imprint->endTypingRun();
    // Counted by the view, which counted the clicks that opened this editor: a third click is one
    // to the view's rule, not to a clock of the editor's own.
    m_clicks = m_display->countEditorClick(event, mapToParent(event->position()));
    m_doubleClickedWord = {};
    const int index = indexAtWidgetPoint(event->position());
    if (m_clicks >= 2 && m_clicks % 2 == 0) {
        m_pressInSelection = false;
        m_doubleClickedWord = wordAt(index);
        m_anchor = m_doubleClickedWord.location;
        setSelection(m_doubleClickedWord);
        return;
    }
    const JXGlyphRange selected = selection();
    JXTextView *view = m_imprint->textView();
    // Only a single click without Shift on selected text can start a drag; the decision then falls
    // to mouseMoveEvent() or mouseReleaseEvent().
    m_pressInSelection = m_clicks == 1 && !(event->modifiers() & Qt::ShiftModifier) && selected.length > 0 && view
                         && view->rangeContainsPoint(selected, textViewPointForWidgetPoint(event->position()));
    m_pressPoint = event->position();
    // The selection stays until the press turns out not to be a drag of it.
    if (m_pressInSelection)
        return;
    if (m_clicks >= 3) {
        const QTextBlock block = text().findBlock(index);
        // A block's length includes its separator: in "ab" and "cd" on two lines, the first
        // paragraph gives {0, 3} with its line break, while the second would end at 6 and is cut
        // to 5.
        const int end = std::min(block.position() + block.length(), textLength(text()));
        m_anchor = block.position();
        setSelection({block.position(), end - block.position()});
        return;
    }
    if (event->modifiers() & Qt::ShiftModifier) {
        setSelection({std::min(m_anchor, index), std::abs(index - m_anchor)});
        return;
    }
    m_anchor = index;
    setSelection({index, 0});
}

JXGlyphRange JXFolivoTextEditor::wordAt(int index) const
{
    const QString plain = text().toPlainText();
    // Starts one past the index, because a search backwards from a word's first character would
    // skip to the word before. In "one two", index 4 searches from 5, finds 4, and the word is {4,
    // 3}.
    const int start = wordBoundary(plain, std::min(int(plain.size()), index + 1), -1);
    const int end = std::max(start, wordBoundary(plain, start, 1));
    return {start, end - start};
}

void JXFolivoTextEditor::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    m_display->pointerMovedWithButtonDown(mapToParent(event->position()));
    if (m_pressInSelection) {
        // Small trembles of the hand do not count as a drag, so the press can still end as a
        // click.
        if ((event->position() - m_pressPoint).manhattanLength() < QApplication::startDragDistance())
            return;
        m_pressInSelection = false;
        m_imprint->endTypingRun();
        // Kept in a member because dropEvent() of this same editor may run during exec() and needs
        // to know what is being moved.
        m_dragSource = selection();
        auto *drag = new QDrag(this);
        drag->setMimeData(mimeForRange(m_dragSource));
        // Does not return until the drag is over. By then a drop into this box has already cleared
        // m_dragSource, and its length of 0 keeps the text from being removed twice.
        const Qt::DropAction action = drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
        // A move into this box took its text away on the drop; a move elsewhere does it here.
        if (action == Qt::MoveAction && m_dragSource.length > 0 && drag->target() != this && m_imprint->permissionsAllowEditing())
            removeRange(m_dragSource);
        m_dragSource = {};
        return;
    }
    const int index = indexAtWidgetPoint(event->position());
    // After a double click the drag grows by words from the word clicked, which stays selected
    // (the pointer resting on it, or the release's own move, must not cut it to the pointer).
    if (m_doubleClickedWord.length > 0) {
        // With {4, 3} clicked and the pointer on {8, 5}, the union is {4, 9}. The same sums serve
        // a drag to the left, where the clicked word supplies the end.
        const JXGlyphRange word = wordAt(index);
        const int start = std::min(word.location, m_doubleClickedWord.location);
        const int end = std::max(word.location + word.length, m_doubleClickedWord.location + m_doubleClickedWord.length);
        setSelection({start, end - start});
        return;
    }
    setSelection({std::min(m_anchor, index), std::abs(index - m_anchor)});
}

void JXFolivoTextEditor::mouseReleaseEvent(QMouseEvent *event)
{
    // Any other press has already set its selection, so the release has nothing to add.
    if (!m_pressInSelection)
        return;
    // A click inside the selection that never became a drag places the caret.
    m_pressInSelection = false;
    const int index = indexAtWidgetPoint(event->position());
    m_anchor = index;
    setSelection({index, 0});
}

// Removes a given range, whatever is selected now, and leaves the caret in its place. It does not
// ask for permission; both callers have done so.
void JXFolivoTextEditor::removeRange(JXGlyphRange range)
{
    m_imprint->noteTyping();
    QTextCursor cursor(&text());
    cursor.setPosition(range.location);
    cursor.setPosition(range.end(), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    m_anchor = range.location;
    m_imprint->selectRange(range.location, 0);
    afterChange();
}

void JXFolivoTextEditor::setDropIndicator(int index)
{
    JXTextView *view = m_imprint->textView();
    // Drag moves arrive in quick succession; the box is repainted only when the place changes. An
    // index of -1 turns the indicator off.
    if (!view || view->drawInsertionPointOnDrag() == index)
        return;
    view->setDrawInsertionPointOnDrag(index);
    m_display->imprintNeedsDisplay(*m_imprint);
}

void JXFolivoTextEditor::dragEnterEvent(QDragEnterEvent *event)
{
    const QMimeData *mime = event->mimeData();
    // Asks the imprint directly, not through mayEdit(), so text merely dragged across a locked box
    // does not beep. Without acceptance here Qt sends no move or drop.
    if (!m_imprint->textView() || !m_imprint->permissionsAllowEditing() || !mime
        || !(mime->hasText() || mime->hasFormat(kRTFType)))
        return;
    event->acceptProposedAction();
}

void JXFolivoTextEditor::dragMoveEvent(QDragMoveEvent *event)
{
    JXTextView *view = m_imprint->textView();
    if (!view)
        return;
    // Only a pointer right over a character shows where the text would land.
    const int index = view->characterLocationAtPointOrNot(textViewPointForWidgetPoint(event->position()));
    setDropIndicator(index >= 0 ? index : -1);
    event->acceptProposedAction();
}

void JXFolivoTextEditor::dragLeaveEvent(QDragLeaveEvent *) { setDropIndicator(-1); }

void JXFolivoTextEditor::dropEvent(QDropEvent *event)
{
    JXTextView *view = m_imprint->textView();
    if (!view || !mayEdit())
        return;
    // Has to be read before the next line resets it; this way the text lands where the indicator
    // was showing.
    int location = view->drawInsertionPointOnDrag();
    setDropIndicator(-1);
    if (location < 0)
        location = indexAtWidgetPoint(event->position());
    const bool moveWithin = event->source() == this && event->dropAction() == Qt::MoveAction && m_dragSource.length > 0;
    if (moveWithin) {
        // Onto itself: nothing moves.
        if (location >= m_dragSource.location && location <= m_dragSource.end()) {
            // Reported as a copy so that exec() in mouseMoveEvent() does not see a move and take
            // the text away.
            event->setDropAction(Qt::CopyAction);
            event->accept();
            m_dragSource = {};
            return;
        }
        removeRange(m_dragSource);
        // The removal pulls later text forward: moving {2, 3} to 8 now lands at 5, while a target
        // of 1 stays 1.
        if (location > m_dragSource.location)
            location -= m_dragSource.length;
        m_dragSource = {};
    }
    // An empty selection makes insertMime() insert at this place instead of replacing what was
    // selected before.
    m_imprint->selectRange(location, 0);
    if (insertMime(event->mimeData()))
        event->acceptProposedAction();
}

namespace {
// One hook shared by all editors, built on first use, so it can be set before any editor exists.
std::function<void()> &fontPanelUpdateHook()
{
    static std::function<void()> hook;
    return hook;
}
} // namespace

void JXFolivoTextEditor::setFontPanelUpdateHook(std::function<void()> hook) { fontPanelUpdateHook() = std::move(hook); }

void JXFolivoTextEditor::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    // Calling an empty std::function would throw, so an unset hook is skipped.
    if (fontPanelUpdateHook())
        fontPanelUpdateHook()();
}

void JXFolivoTextEditor::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    // A menu, a pop-up or another window borrows the keyboard; the editing goes on.
    if (event->reason() == Qt::PopupFocusReason || event->reason() == Qt::ActiveWindowFocusReason)
        return;
    // A weak pointer, so the waiting call does not keep alive an imprint that is dropped in the
    // meantime.
    std::weak_ptr<JXFolivoTextImprint> imprint = m_imprint;
    // Put off to the event loop so that editing does not end in the middle of the focus change.
    // The timer is tied to the document view, not to this editor: it still fires if the editor is
    // gone by then, but not after the view is.
    QTimer::singleShot(0, m_display, [imprint] {
        if (auto held = imprint.lock())
            held->textChangedEnd();
    });
}
