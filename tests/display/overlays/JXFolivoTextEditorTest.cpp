/*
 * Drives the in-place text editor of a page's text box, and of form fields, with synthetic key,
 * mouse, input-method and drag events. What came of them is read from the box's text, bounds and
 * stored data, the document's change count and the display's beeps. For a box, the path runs from
 * document to page to box to view, and a click passed to the box makes the display put up its
 * editor. The refit of a box to its text comes later than the keystroke, so tests about geometry
 * let the event loop run first. Ending the editing removes the editor, so pointers to it must not
 * be kept beyond that.
 */
#include "JXFolivoTextEditor.h"

#include "JXDisplayTestSupport.h"
#include "JXFolivoAnnotationWidgetText.h"
#include "JXFolivoTextImprint.h"
#include "JXNSTextStorageExtensions.h"
#include "JXTextView.h"
#include "KVPDFImprint.h"
#include "KVUndoManager.h"
#include "document/JXDocumentTestSupport.h"
#include "support/TestSupport.h"

#include <QDropEvent>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>

namespace {

// Members are destroyed in reverse order, so the view goes before the box and the document it
// shows. Keep that order when adding a member.
struct Editing {
    std::shared_ptr<JXFolivoDocument> document;
    std::shared_ptr<JXFolivoTextImprint> box;
    std::unique_ptr<JXFolivoDocScrollingView> view;
    // Plain pointers reached through the view: neither may be used after `view` is reset. `editor`
    // is also stale once editing has ended, when the display's textEditor() is null again.
    JXFolivoDocDisplay *display = nullptr;
    JXFolivoTextEditor *editor = nullptr;
};

// An empty box at (72, 600) on the document's first page, shown and being edited after a click
// inside it.
Editing startEditing(std::shared_ptr<JXFolivoDocument> document)
{
    resetViewDefaults();
    Editing e;
    e.document = document;
    JXFolivoPage *page = document->pages()[0].get();
    QTextDocument empty;
    e.box = JXFolivoTextImprint::imprintWithTextStorage(empty, page);
    // Two opposite corners give a box 100 wide and 50 high. Page y grows upwards, so its top edge
    // is at y = 600, and QRectF's bottom(), the larger y, is what names that edge in the tests.
    e.box->setRectControlPointsOrigin(QPointF(72, 550), QPointF(172, 600), 0);
    page->insertImprint(e.box, page->imprints().size());
    // Inserting the box must not count as an edit. With the count cleared and the undo stack
    // empty, a test can expect exactly 1 after typing and 0 after one undo.
    document->updateChangeCount(JXDocumentChange::Cleared);
    document->undoManager().removeAllActions();
    e.view = showAtZoomOne(document, QSize(800, 900));
    e.display = e.view->docDisplay();
    e.view->activateWindow();
    // 8 points right of the box's left edge and 10 below its top, so the click is inside the box.
    const QPointF click(80, 590);
    e.box->assignViews(e.display, &click, 1, 0);
    e.editor = e.display->textEditor();
    // Focus arrives through the event loop. The result of the wait is dropped and a missing editor
    // is passed on as null, so callers assert what they depend on.
    if (e.editor)
        QTest::qWaitFor([&e] { return e.editor->hasFocus(); }, 2000);
    return e;
}

// "Hello wörld" as a keyboard types it: "ö" comes as a key the test library cannot name.
void typeHelloWorld(QWidget *editor)
{
    QTest::keyClicks(editor, QStringLiteral("Hello w"));
    // Key_unknown carries the character only as the event's text, so the editor has to insert from
    // the text and not from the key code.
    QTest::sendKeyEvent(QTest::Press, editor, Qt::Key_unknown, QStringLiteral("\u00f6"), Qt::NoModifier);
    QTest::sendKeyEvent(QTest::Release, editor, Qt::Key_unknown, QStringLiteral("\u00f6"), Qt::NoModifier);
    QTest::keyClicks(editor, QStringLiteral("rld"));
}

} // namespace

TEST(JXFolivoTextEditorTest, TypingEditsTheBoxRefitsItAndUndoesAsOneStep)
{
    Editing e = startEditing(documentWithImprints(1, {}));
    ASSERT_NE(e.editor, nullptr);
    ASSERT_TRUE(e.editor->hasFocus());
    EXPECT_TRUE(e.box->isEditing());
    // The drag type is 1 during editing and goes back to 0 when it ends; later tests check the
    // return.
    EXPECT_EQ(e.box->dragType(), 1) << "nothing re-renders while the user types";

    typeHelloWorld(e.editor);
    EXPECT_EQ(e.box->searchStringRep(), QStringLiteral("Hello w\u00f6rld"));
    EXPECT_TRUE(e.document->isDocumentEdited());
    // Eleven characters typed in one run are one change, which is why the single Ctrl+Z below
    // empties the box and brings the count to 0.
    EXPECT_EQ(e.document->changeCount(), 1);
    // Lets the delayed refit run; the geometry read before it would still be that of the 100-point
    // box.
    QTest::qWait(50);
    // The box began 100 wide, so a width under 99 can only come from shrinking to the text.
    EXPECT_LT(e.box->boundsWithRotation(nullptr).width(), 99) << "refitted to the text";
    EXPECT_NEAR(e.box->drawnBounds().bottom(), 600, 1e-3) << "the top edge stays";
    // The editor widget has to follow the refitted box, rounded outwards to whole pixels.
    EXPECT_EQ(e.editor->geometry(), e.display->widgetRectForPageRect(0, e.box->drawnBounds()).toAlignedRect());

    QTest::keyClick(e.editor, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(e.box->searchStringRep(), QString());
    EXPECT_EQ(e.document->changeCount(), 0);

    QTest::keyClick(e.editor, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(e.box->searchStringRep(), QStringLiteral("Hello w\u00f6rld"));
    EXPECT_EQ(e.document->changeCount(), 1);
}

TEST(JXFolivoTextEditorTest, KeysMoveSelectAndDelete)
{
    Editing e = startEditing(documentWithImprints(1, {}));
    ASSERT_NE(e.editor, nullptr);
    QTest::keyClicks(e.editor, QStringLiteral("one two"));
    struct Step {
        const char *name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        JXGlyphRange selection;
        const char *text;
    };
    // The steps build on each other, so their order matters. The caret starts at 7, after "one
    // two"; word left puts it at 4, the extension selects the "t", and Backspace removes it.
    // Delete at 0 then takes the "o", and Return puts a separator in front, so selecting all
    // covers 1 + 5 = 6 characters.
    const Step steps[] = {
        {"word left", Qt::Key_Left, Qt::ControlModifier, {4, 0}, "one two"},
        {"extend right", Qt::Key_Right, Qt::ShiftModifier, {4, 1}, "one two"},
        {"delete the selection", Qt::Key_Backspace, Qt::NoModifier, {4, 0}, "one wo"},
        {"home", Qt::Key_Home, Qt::NoModifier, {0, 0}, "one wo"},
        {"delete forward", Qt::Key_Delete, Qt::NoModifier, {0, 0}, "ne wo"},
        {"a new paragraph", Qt::Key_Return, Qt::NoModifier, {1, 0}, "\u2029ne wo"},
        {"up to the start", Qt::Key_Up, Qt::NoModifier, {0, 0}, "\u2029ne wo"},
        {"down to the end", Qt::Key_Down, Qt::NoModifier, {1, 0}, "\u2029ne wo"},
        {"select all", Qt::Key_A, Qt::ControlModifier, {0, 6}, "\u2029ne wo"},
    };
    for (const Step &step : steps) {
        QTest::keyClick(e.editor, step.key, step.modifiers);
        EXPECT_EQ(e.editor->selection(), step.selection) << step.name;
        // The raw text keeps the paragraph separator as U+2029, where plain text would turn it
        // into a newline.
        EXPECT_EQ(e.box->textStorage().toRawText(), QString::fromUtf8(step.text)) << step.name;
    }
}

TEST(JXFolivoTextEditorTest, AnInputMethodCommitLandsInTheTextAndItsRTF)
{
    Editing e = startEditing(documentWithImprints(1, {}));
    ASSERT_NE(e.editor, nullptr);
    QInputMethodEvent preedit(QStringLiteral("nihon"), {});
    QApplication::sendEvent(e.editor, &preedit);
    EXPECT_EQ(e.box->searchStringRep(), QString()) << "composing changes nothing yet";
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("\u65e5\u672c\u8a9e"));
    QApplication::sendEvent(e.editor, &commit);
    EXPECT_EQ(e.box->searchStringRep(), QStringLiteral("\u65e5\u672c\u8a9e"));
    const QByteArray rtf = JXNSTextStorageExtensions::getTextData(e.box->textStorage());
    EXPECT_TRUE(rtf.contains("\\u26085") && rtf.contains("\\u26412") && rtf.contains("\\u-30050")) << rtf.toStdString();
    EXPECT_TRUE(e.editor->inputMethodQuery(Qt::ImEnabled).toBool());
    // The caret stands after the three committed characters.
    EXPECT_EQ(e.editor->inputMethodQuery(Qt::ImCursorPosition).toInt(), 3);
    const QRect caret = e.editor->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    EXPECT_GT(caret.height(), 8) << "the caret's line, about the text's height";
    EXPECT_TRUE(e.editor->rect().intersects(caret));
}

// What an input method composes shows at the caret before it is committed, but stays out of the
// text, its undo and its rendering until the commit.
TEST(JXFolivoTextEditorTest, ComposedTextShowsAtTheCaretButIsNotTextUntilCommitted)
{
    Editing e = startEditing(documentWithImprints(1, {}));
    ASSERT_NE(e.editor, nullptr);
    QTest::keyClicks(e.editor, QStringLiteral("ab"));
    QTest::qWait(50);
    // Taken after typing "ab", so that any change made by the preedit alone would show as a
    // difference.
    const int changes = e.document->changeCount();
    // The band right of "ab" on its line, where the preedit goes.
    const QRect band = e.display->widgetRectForPageRect(0, QRectF(90, 575, 60, 20)).toAlignedRect();
    // Counts the dark pixels in the band, repainting first so that the grab shows the current
    // state. QRect's bottom() and right() are the last pixels inside it, hence the inclusive
    // loops.
    const auto inkIn = [&] {
        e.display->repaint();
        const QImage image = e.display->grab().toImage();
        int dark = 0;
        for (int y = band.top(); y <= band.bottom(); ++y)
            for (int x = band.left(); x <= band.right(); ++x)
                dark += qGray(image.pixel(x, y)) < 128;
        return dark;
    };
    const int before = inkIn();

    QInputMethodEvent preedit(QStringLiteral("WWWW"), {});
    QApplication::sendEvent(e.editor, &preedit);
    // The margin of 20 pixels keeps a small difference in drawing from passing as the four wide
    // letters.
    EXPECT_GT(inkIn(), before + 20) << "the preedit is drawn";
    EXPECT_EQ(e.box->textStorage().toPlainText(), QStringLiteral("ab"));
    EXPECT_EQ(e.document->changeCount(), changes);

    // This event has a commit string and an empty preedit, so the one "W" takes the place of the
    // composed "WWWW" and no marked text remains.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("W"));
    QApplication::sendEvent(e.editor, &commit);
    EXPECT_EQ(e.box->textStorage().toPlainText(), QStringLiteral("abW"));
    EXPECT_EQ(e.box->textView()->markedText(), QString());

    QInputMethodEvent again(QStringLiteral("zz"), {});
    QApplication::sendEvent(e.editor, &again);
    QInputMethodEvent cancelled;
    QApplication::sendEvent(e.editor, &cancelled);
    EXPECT_EQ(e.box->textView()->markedText(), QString()) << "an empty preedit ends the composing";
    // Composes once more and ends the editing in the middle of it. The stored data must then hold
    // "abW" without the "zz".
    QApplication::sendEvent(e.editor, &again);
    QTest::keyClick(e.editor, Qt::Key_Escape);
    ASSERT_FALSE(e.box->isEditing());
    EXPECT_EQ(JXNSTextStorageExtensions::textStorageWithData(e.box->pdfImprint()->dictionary().value("textData").toByteArray())
                  ->toPlainText(),
              QStringLiteral("abW"))
        << "a preedit left at the end of editing is not stored";
}

// Losing the keyboard to the view ends editing: the box renders its text and keeps it.
TEST(JXFolivoTextEditorTest, EndingEditingRendersAndRemovesTheEditor)
{
    Editing e = startEditing(documentWithImprints(1, {}));
    ASSERT_NE(e.editor, nullptr);
    QTest::keyClicks(e.editor, QStringLiteral("Hi"));
    QTest::keyClick(e.editor, Qt::Key_Escape);
    QTest::qWaitFor([&e] { return !e.box->isEditing(); }, 2000);
    EXPECT_FALSE(e.box->isEditing());
    EXPECT_EQ(e.box->dragType(), 0);
    EXPECT_EQ(e.display->textEditor(), nullptr);
    EXPECT_EQ(e.box->textView(), nullptr);
    // Reads the text back from the record's stored data and not from the box's live storage, which
    // would hold "Hi" even if ending the editing had saved nothing.
    const QVariantMap stored = e.box->pdfImprint()->dictionary();
    QTextDocument back;
    back.setPlainText(QString());
    EXPECT_EQ(JXNSTextStorageExtensions::textStorageWithData(stored.value("textData").toByteArray())->toPlainText(),
              QStringLiteral("Hi"));
}

// Keys that arrive together reach the box before its refit does: editing that ends then (Escape,
// a save) must still leave the whole text inside the box, on screen and in the rendering.
TEST(JXFolivoTextEditorTest, EditingEndedBeforeTheRefitLeavesEveryWordInTheBox)
{
    Editing e = startEditing(documentWithImprints(1, {}));
    ASSERT_NE(e.editor, nullptr);
    // No wait follows the typing, unlike in the tests that check the refit itself, so Escape must
    // do the fitting that is still pending.
    QTest::keyClicks(e.editor, QStringLiteral("Quick note here, and a few more words"));
    QTest::keyClick(e.editor, Qt::Key_Escape);
    ASSERT_FALSE(e.box->isEditing());
    const QRectF ended = e.box->drawnBounds();
    // The box started 100 wide, so more than 150 shows that it grew before the editing ended.
    EXPECT_GT(ended.width(), 150) << "the box took the longest line";
    const std::shared_ptr<KVPDFImprint> record = e.box->pdfImprint();
    EXPECT_NEAR(record->size().width(), ended.width(), 1e-3) << "rendered at the fitted size";
    e.box->fitSizeBox();
    EXPECT_EQ(e.box->drawnBounds(), ended) << "nothing was left to fit";
    // Gives a refit still queued from the typing its chance to run. If it moved the box now, the
    // box would no longer match the size it was rendered at.
    QCoreApplication::processEvents();
    EXPECT_EQ(e.box->drawnBounds(), ended) << "the late refit changes nothing";
}

// A document whose permissions forbid changes shows the editor, but typing changes nothing.
TEST(JXFolivoTextEditorTest, ANoModifyDocumentShowsTheEditorButTypingChangesNothing)
{
    QTemporaryDir dir;
    const QString plain = writeFile(dir, QStringLiteral("plain.pdf"), PdfBuilder::withPages(1).build());
    const QString locked = dir.filePath(QStringLiteral("locked.pdf"));
    // Encrypts with user password "u" and owner password "o", and with no right to modify. The
    // weak-crypto switch is there because newer qpdf versions refuse a 128-bit key with RC4
    // without it.
    const ToolResult made =
        runTool(QStringLiteral("qpdf"),
                {QStringLiteral("--allow-weak-crypto"), QStringLiteral("--encrypt"), QStringLiteral("u"), QStringLiteral("o"),
                 QStringLiteral("128"), QStringLiteral("--modify=none"), QStringLiteral("--"), plain, locked});
    if (made.exitCode != 0)
        GTEST_SKIP() << "qpdf could not encrypt";
    auto document = std::make_shared<JXFolivoDocument>();
    auto prompter = std::make_shared<JXScriptedPrompter>();
    // The document is opened with the user password, since the owner password would lift the
    // restriction the test is about.
    prompter->answers = {QStringLiteral("u")};
    document->setPrompter(prompter);
    ASSERT_TRUE(document->readFromFile(locked, JXFolivoDocument::pdfTypeName()));
    // startEditing() takes the first page without checking, so the pages must be there before it
    // is called.
    ASSERT_TRUE(spinUntil([&] { return document->pageCount() > 0; }));
    ASSERT_FALSE(document->canModify());

    Editing e = startEditing(document);
    ASSERT_NE(e.editor, nullptr) << "the editor shows";
    // Only the beeps from the typing count, so the number so far is taken first. startEditing()
    // has also cleared the change count, so an edited document below could only come from the
    // keys.
    const int beeps = e.display->beepCount();
    typeHelloWorld(e.editor);
    EXPECT_EQ(e.box->searchStringRep(), QString());
    EXPECT_FALSE(e.document->isDocumentEdited());
    EXPECT_GT(e.display->beepCount(), beeps);
}

TEST(JXFolivoTextEditorTest, TheFocusedEditorIsRingedAndItsCaretDrawn)
{
    Editing e = startEditing(documentWithImprints(1, {}));
    ASSERT_NE(e.editor, nullptr);
    e.display->setToolItemTag(3);
    QTest::keyClicks(e.editor, QStringLiteral("Hi"));
    QTest::qWait(50);
    e.display->repaint();
    EXPECT_TRUE(e.display->hasFocusRingRect());
    ASSERT_NE(e.box->textView(), nullptr);
    EXPECT_FALSE(e.box->textView()->computeCursorPath().isEmpty());
}

// A view that goes while a box is edited there ends the editing first: the box keeps its text,
// renders it and no longer refers to the view.
TEST(JXFolivoTextEditorTest, AViewGoingEndsTheEditingInIt)
{
    Editing e = startEditing(documentWithImprints(1, {}));
    ASSERT_NE(e.editor, nullptr);
    QTest::keyClicks(e.editor, QStringLiteral("Hi"));
    // Destroys the view in the middle of editing. From here on `e.display` and `e.editor` dangle,
    // and only the box and the document may be used.
    e.view.reset();
    EXPECT_FALSE(e.box->isEditing());
    EXPECT_EQ(e.box->host(), nullptr);
    EXPECT_EQ(e.box->dragType(), 0);
    // A new cursor stands at position 0, so the insertion gives ">Hi". The edit, and the wait
    // after it for anything queued, would bring out a box still tied to the view that is gone.
    QTextCursor(&e.box->textStorage()).insertText(QStringLiteral(">"));
    EXPECT_EQ(e.box->searchStringRep(), QStringLiteral(">Hi"));
    QTest::qWait(20);
}

namespace {

// The editor's point over page point `pagePoint`.
QPointF editorPoint(const Editing &e, QPointF pagePoint)
{
    // A rectangle of no size carries the point through the page-to-widget conversion; the result
    // is in the display's coordinates and still has to be mapped into the editor's.
    const QPointF widget = e.display->widgetRectForPageRect(0, QRectF(pagePoint, QSizeF(0, 0))).topLeft();
    return e.editor->mapFrom(e.display, widget);
}

// Serves the enter and move events, whose constructors take a whole-pixel QPoint. QDropEvent takes
// a QPointF, so the drop is built where it is needed.
template <typename Event> void sendDrag(const Editing &e, QPointF point, QMimeData *mime)
{
    Event event(point.toPoint(), Qt::CopyAction | Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(e.editor, &event);
}

} // namespace

TEST(JXFolivoTextEditorTest, DroppedTextLandsAtTheIndicatorShownOnlyOverACharacter)
{
    Editing e = startEditing(documentWithImprints(1, {}));
    ASSERT_NE(e.editor, nullptr);
    QTest::keyClicks(e.editor, QStringLiteral("Hello"));
    QTest::keyClick(e.editor, Qt::Key_Return);
    QTest::keyClicks(e.editor, QStringLiteral("ab"));
    QTest::qWait(50);
    QTest::keyClick(e.editor, Qt::Key_Right, Qt::ControlModifier); // ends the typing run
    const QString before = e.box->textStorage().toRawText();
    JXTextView *view = e.box->textView();
    ASSERT_NE(view, nullptr);

    QMimeData mime;
    mime.setText(QStringLiteral("XY"));
    // Over the "H" of the first line; then right of "ab" on the second, where no character is.
    const QPointF overH = editorPoint(e, QPointF(74, 594));
    // 26 points right of the box's left edge and one line down, beyond the end of "ab".
    const QPointF pastAb = editorPoint(e, QPointF(72 + 26, 580));
    sendDrag<QDragEnterEvent>(e, overH, &mime);
    sendDrag<QDragMoveEvent>(e, pastAb, &mime);
    EXPECT_EQ(view->drawInsertionPointOnDrag(), -1) << "no indicator off the characters";
    sendDrag<QDragMoveEvent>(e, overH, &mime);
    const int indicator = view->drawInsertionPointOnDrag();
    ASSERT_GE(indicator, 0);
    // The point is over the "H", so the drop may go before it (0) or after it (1), depending on
    // the font's width. The expected text is therefore built from the indicator, giving "XYHello"
    // or "HXYello" on the first line.
    EXPECT_LE(indicator, 1);
    QDragLeaveEvent leave;
    QApplication::sendEvent(e.editor, &leave);
    EXPECT_EQ(view->drawInsertionPointOnDrag(), -1);

    // Back in: the application sends moves and the drop only to the widget that took the enter.
    sendDrag<QDragEnterEvent>(e, overH, &mime);
    sendDrag<QDragMoveEvent>(e, overH, &mime);
    QDropEvent drop(overH, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(e.editor, &drop);
    // insert() changes the string it is called on, so it works on a copy; `before` is needed again
    // after the undo.
    EXPECT_EQ(e.box->textStorage().toRawText(), QString(before).insert(indicator, QStringLiteral("XY")));
    EXPECT_EQ(view->drawInsertionPointOnDrag(), -1);
    // One step of its own: the typing before it stays.
    QTest::keyClick(e.editor, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(e.box->textStorage().toRawText(), before);
}

TEST(JXFolivoTextEditorTest, AClickInsideTheSelectionThatIsNoDragPlacesTheCaret)
{
    Editing e = startEditing(documentWithImprints(1, {}));
    ASSERT_NE(e.editor, nullptr);
    QTest::keyClicks(e.editor, QStringLiteral("Hello"));
    QTest::keyClick(e.editor, Qt::Key_A, Qt::ControlModifier);
    ASSERT_EQ(e.editor->selection(), (JXGlyphRange{0, 5}));
    const QPoint inside = editorPoint(e, QPointF(92, 594)).toPoint();
    // Waits out the double-click time, so that the press cannot be taken as part of a multiple
    // click, which would change the selection.
    QTest::qWait(QApplication::doubleClickInterval() + 20);
    QTest::mousePress(e.editor, Qt::LeftButton, Qt::NoModifier, inside);
    // The selection has to survive the press; only a release without a drag in between collapses
    // it.
    EXPECT_EQ(e.editor->selection(), (JXGlyphRange{0, 5})) << "a press may start a drag of the selection";
    QTest::mouseRelease(e.editor, Qt::LeftButton, Qt::NoModifier, inside);
    EXPECT_EQ(e.editor->selection().length, 0);
    // The point is 20 points into the text, so a caret at 0 would mean the selection had merely
    // collapsed to its start.
    EXPECT_GT(e.editor->selection().location, 0);
}

// A keystroke a form field refuses changes nothing and beeps, once for each: an auto-sized field
// whose text no longer fits at 4 points, and a field at its maximum length.
TEST(JXFolivoTextEditorTest, EachKeystrokeAFieldRefusesBeeps)
{
    // withPages() supplies the basic objects, and 1 and 3 are given anew here to add the form and
    // the page's annotations.
    PdfBuilder b = PdfBuilder::withPages(1, "/MediaBox [0 0 400 400]");
    b.add(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [10 0 R 11 0 R]"
             " /DR << /Font << /Helv 40 0 R >> >> /DA (/Helv 0 Tf 0 g) >> >>");
    b.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Annots [10 0 R 11 0 R] >>");
    // A font size of 0 in /DA means auto-sized. The field is only 40 by 20 points, so 40 letters
    // cannot fit at the smallest size and some must be refused.
    b.add(10, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (fit) /DA (/Helv 0 Tf 0 g) /P 3 0 R /Rect [20 340 60 360] >>");
    // Fixed at 12 points and 200 wide, so the limit of 3 characters is what stops the typing: of
    // ten keystrokes three stay, and seven beep.
    b.add(11, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (short) /MaxLen 3 /DA (/Helv 12 Tf 0 g) /P 3 0 R"
              " /Rect [20 300 220 330] >>");
    b.add(40, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    resetViewDefaults();
    OpenedWindow window = openWindow(b.build());
    JXFolivoDocDisplay &display = window.display();
    window.view->activateWindow();
    struct Row {
        const char *field;
        int typed;
    };
    const Row rows[] = {{"fit", 40}, {"short", 10}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.field);
        std::shared_ptr<JXFolivoAnnotationWidgetText> field;
        for (const auto &imprint : window.document->widgetsNamed(QString::fromLatin1(row.field)))
            if (auto text = std::dynamic_pointer_cast<JXFolivoAnnotationWidgetText>(imprint))
                field = text;
        ASSERT_TRUE(field);
        const QPointF click = field->bounds().center();
        field->assignViews(&display, &click, 1, 0);
        JXFolivoTextEditor *editor = display.textEditor();
        ASSERT_NE(editor, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([editor] { return editor->hasFocus(); }, 2000));
        // The display and its count are shared by both rows, so each row measures from its own
        // start.
        const int beeps = display.beepCount();
        QTest::keyClicks(editor, QString(row.typed, QLatin1Char('m')));
        const int kept = int(field->textStorage().toPlainText().size());
        EXPECT_GT(kept, 0);
        EXPECT_LT(kept, row.typed);
        // Holds only if a refused keystroke beeps exactly once and an accepted one not at all.
        EXPECT_EQ(display.beepCount() - beeps, row.typed - kept);
        if (field->sizeToFit())
            EXPECT_GE(field->fontSize(), 4.0);
        // The editing must be over before the next row, or textEditor() could still return this
        // field's editor.
        QTest::keyClick(editor, Qt::Key_Escape);
        ASSERT_TRUE(QTest::qWaitFor([&field] { return !field->isEditing(); }, 2000));
    }
}
