#pragma once
// The in-place editor of a text box: a widget over the box's bounding rectangle that takes the
// keyboard, input methods, the mouse and the clipboard and edits the box's text. It paints
// nothing; the document view draws the box's live text view (with selection and caret) at the
// box's zoom and turn, which a widget could not.
//
// Keys: characters and Return insert; Backspace and Delete remove; the arrows move (Shift
// extends), up and down along the line paths; Home and End go to the start and end of the
// text; Ctrl+A selects all; Ctrl+C, Ctrl+X, Ctrl+V use the clipboard (RTF and plain text);
// Ctrl+Z and Ctrl+Shift+Z undo and redo through the document's undo manager; Ctrl+Plus and
// Ctrl+Minus make the selection's type a point larger or smaller (tags 3 and 4); Escape ends
// editing. Word moves (Ctrl+Left/Right) find words with QTextBoundaryFinder. A click places the
// caret, a double click selects a word, a triple click the paragraph; a drag extends. The view
// counts the clicks (JXFolivoDocDisplay::countEditorClick), also those the editor gets itself.
//
// Drag and drop: text dragged over the box shows a caret where it would land, only while the
// pointer is over a character (the text view's drop indicator); dropped, it goes in there, or
// at the nearest character when the indicator is off. A press inside the selection followed by
// a drag takes the selection away as RTF and plain text; moved within the box, the text leaves
// its old place in the same undo step as it lands; moved elsewhere, it leaves the box.
//
// Editing: the first change of a run of typing registers one undo step and moves the
// document's change count (JXFolivoTextImprint::noteTyping); a move, click or undo ends the
// run. When the document forbids changes (canModify) every change beeps and does nothing.
// Losing the keyboard to another widget ends editing; to a menu, a pop-up or another window
// does not.
//
// Ownership: made and owned by the document view (its parent); holds its imprint (shared).
// Threads: the main thread.
#include "JXTextContainer.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class JXFolivoDocDisplay;
class JXFolivoTextImprint;
class QMimeData;
class QTextDocument;

class JXFolivoTextEditor : public QWidget {
    Q_OBJECT
public:
    JXFolivoTextEditor(std::shared_ptr<JXFolivoTextImprint> imprint, size_t pageNo, JXFolivoDocDisplay *display);
    ~JXFolivoTextEditor() override;

    const std::shared_ptr<JXFolivoTextImprint> &imprint() const { return m_imprint; }
    size_t pageNo() const { return m_pageNo; }

    JXGlyphRange selection() const;
    void setSelection(JXGlyphRange range);
    // The operations the keys run; each beeps and does nothing when the text may not change.
    void insertText(const QString &text);
    void deleteBackward();
    void deleteForward();
    void moveHorizontally(int direction, bool extend, bool byWord);
    void moveVertically(int direction, bool extend);
    // Select All and Delete chosen from the Edit menu reach the focused box before the view: they
    // act on its text, not on the objects of the page.
    Q_INVOKABLE void selectAll();
    Q_INVOKABLE void delete_() { deleteForward(); }
    void copy();
    void cut();
    void paste();
    // Tag 3: a point larger; tag 4: a point smaller (not below 1).
    void modifyFontSize(int tag);
    // A colour from the colour panel: the selected characters take it, one undo step of its
    // own. False, nothing changed, without selected text, when the box's text view takes no
    // colour changes, or when the text may not change (a beep).
    bool changeColor(const QColor &color);
    bool hasSelectedText() const { return selection().length > 0; }
    // Called whenever a box takes the keyboard, where the type controls turn to its text: the
    // inspector installs what lets a colour picked next go to the text (none: nothing).
    static void setFontPanelUpdateHook(std::function<void()> hook);
    void endEditing();

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

protected:
    // The keys the box types and edits with (Delete and Backspace among them) are its own before
    // they are the menus' shortcuts: the Edit menu's Delete would take the whole box off its page.
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void paintEvent(QPaintEvent *) override { }

private:
    // A press or a double-click event: the caret, a word (an even count), a paragraph (3, 5, ...).
    void press(QMouseEvent *event);
    bool mayEdit();
    // `changed`: where in the text view the edit changed the lines; without it the whole box
    // is repainted.
    void afterChange(const std::optional<QRectF> &changed = std::nullopt);
    void replaceSelection(const QTextDocument *rich, const QString &plain);
    int indexAtWidgetPoint(QPointF point) const;
    // A widget point in the text view's coordinates.
    QPointF textViewPointForWidgetPoint(QPointF point) const;
    QMimeData *mimeForRange(JXGlyphRange range) const;
    // Replaces the selection by the text `mime` carries (RTF unless the box takes plain text
    // only); false when it carries none.
    bool insertMime(const QMimeData *mime);
    void setDropIndicator(int index);
    void removeRange(JXGlyphRange range);
    QTextDocument &text() const;
    // The word (or run of spaces or punctuation) holding character `index`.
    JXGlyphRange wordAt(int index) const;

    std::shared_ptr<JXFolivoTextImprint> m_imprint;
    size_t m_pageNo = 0;
    JXFolivoDocDisplay *m_display = nullptr;
    int m_anchor = 0;
    int m_clicks = 0;
    // The word a double click selected; a drag then grows the selection by words from it.
    JXGlyphRange m_doubleClickedWord;
    // A press inside the selection that may become a drag of it.
    bool m_pressInSelection = false;
    QPointF m_pressPoint;
    // The selection while it is dragged from this box (length 0 otherwise).
    JXGlyphRange m_dragSource;
};
