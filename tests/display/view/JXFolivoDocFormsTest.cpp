// The document view with a real two-page form: Tab and Shift+Tab between fields across pages,
// the tab order, saving with a required field left empty, the menu table, and commands under a
// document whose permissions forbid changes.
#include "JXDisplayTestSupport.h"
#include "JXFolivoAnnotationWidgetButton.h"
#include "JXFolivoDialogPrompter.h"
#include "JXFolivoDocumentWindow.h"
#include "JXFolivoMenuRules.h"
#include "JXFolivoChoiceControl.h"
#include "JXFolivoTextEditor.h"
#include "JXFolivoTextImprint.h"
#include "JXFolivoTextSelection.h"
#include "JXHorizontalSplitView.h"
#include "KVLocalizedStrings.h"
#include "KVUndoManager.h"
#include "support/TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QMessageBox>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Records alerts and questions, answers questions as told and a password request with "u".
class RecordingPrompter : public JXFolivoSilentPrompter {
public:
    // Each entry is kept in the order it arrived. A test that runs several cases with one prompter
    // must clear the list between them, as the permissions test does before each row.
    std::vector<JXAlert> alerts;
    std::vector<JXQuestion> questions;
    // The value handed back to whoever asks. For the required-field question, -1 is read as
    // Cancel, 0 as Go to Page and 1 as Save, so a test that sets nothing cancels.
    int answer = -1;
    void askPassword(JXFolivoDocument &, const JXPasswordPrompt &, std::function<void(int, const QString &)> done) override
    {
        // The answer comes from the event loop after this method has returned, as a real dialog's
        // would. The callback is moved into the timer's lambda because the parameter is gone by
        // the time it runs. A caller that never spins the event loop never gets its password.
        QTimer::singleShot(0, [done = std::move(done)] { done(kOkay, QStringLiteral("u")); });
    }
    void alert(JXFolivoDocument &, const JXAlert &alert) override { alerts.push_back(alert); }
    int question(JXFolivoDocument &, const JXQuestion &question) override
    {
        // The question is stored before the answer goes back, so a test can check its wording
        // whichever answer it chose.
        questions.push_back(question);
        return answer;
    }
};

// A file that cannot be opened gives the same empty array as an empty file. A comparison before
// and after a save therefore needs the file to exist at the first reading.
QByteArray readFileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The tests below rely on its layout: Text1, Text2 and Button1 on the first page, Text3, Text4 and
// Button2 on the second, in this Tab order.
QString formFile() { return corpusDir() + QStringLiteral("/pdfjs/form_two_pages.pdf"); }

// The form with Text3 (on page 2) marked required: edited as text in its QDF form, the offsets
// mended by fix-qdf.
QString formWithRequiredText3(const QTemporaryDir &dir)
{
    // QDF is qpdf's plain layout. With object streams disabled the field's dictionary stands in
    // the file as readable text, so it can be found and edited by a byte search.
    const QString qdf = dir.filePath(QStringLiteral("form.qdf"));
    EXPECT_EQ(
        runTool(QStringLiteral("qpdf"), {QStringLiteral("--qdf"), QStringLiteral("--object-streams=disable"), formFile(), qdf})
            .exitCode,
        0);
    QFile file(qdf);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    // The file is handled as bytes, not as decoded text, since a PDF may hold binary data that a
    // text conversion would change.
    QByteArray text = file.readAll();
    file.close();
    // Without this check a form that no longer has the field would pass through the replacement
    // unchanged, and the tests would fail later for a reason hard to see.
    EXPECT_TRUE(text.contains("/T (Text3)"));
    // In a field's flags the value 2 is the Required bit. The added bytes push everything behind
    // them along, so the cross-reference offsets are wrong until the next tool has run.
    text.replace("/T (Text3)", "/Ff 2\n  /T (Text3)");
    const QString edited = writeFile(dir, QStringLiteral("edited.qdf"), text);
    // fix-qdf writes the mended file to its standard output, so the result is taken from there and
    // saved under a new name.
    const ToolResult fixed = runTool(QStringLiteral("fix-qdf"), {edited});
    EXPECT_EQ(fixed.exitCode, 0) << fixed.err.toStdString();
    return writeFile(dir, QStringLiteral("required.pdf"), fixed.out);
}

// The helper returns a value, so its checks are EXPECTs: after a failed read it still hands back
// the document, and the test goes on with one that may have no pages.
std::shared_ptr<JXFolivoDocument> openDocument(const QString &path, std::shared_ptr<RecordingPrompter> prompter)
{
    auto document = std::make_shared<JXFolivoDocument>();
    // The prompter has to be in place before the read, because the password request of an
    // encrypted file goes to it.
    document->setPrompter(prompter);
    EXPECT_TRUE(document->readFromFile(path, JXFolivoDocument::pdfTypeName()));
    // An encrypted file's password is asked for after the read.
    EXPECT_TRUE(QTest::qWaitFor([&document] { return document->pageCount() > 0; }, 3000));
    // The wait above also runs the event loop, which is what lets the prompter's delayed password
    // answer arrive. A file without a password meets the condition once its pages are there.
    return document;
}

// The field that has the keyboard: a text field's editor, a choice field's control or the
// view's focused button; empty for none.
QString focusedField(JXFolivoDocDisplay &display)
{
    // Work queued by the last key or click runs first, so the focus read below is the settled one.
    QCoreApplication::processEvents();
    // The application is asked, not the view, because a text field is typed into through an editor
    // that is a child widget with a focus of its own.
    QWidget *focus = QApplication::focusWidget();
    // An editor that was left waits for its deletion: the one with the keyboard is the current one.
    if (auto *editor = qobject_cast<JXFolivoTextEditor *>(focus); editor && editor->parentWidget() == &display)
        return editor->imprint()->fieldName();
    // Buttons have no editor here: the view keeps the keyboard and remembers which imprint it
    // stands for. Both conditions are needed, since a remembered imprint counts only while the
    // view itself has the focus.
    if (focus == &display && display.imprintFocus())
        return display.imprintFocus()->fieldName();
    return {};
}

// Searches the pages in order and returns the first match, so of two fields with one name the
// earlier wins. With no match it returns null, which callers must check before they use the
// result.
std::shared_ptr<JXFolivoImprint> fieldNamed(JXFolivoDocument &document, const QString &name)
{
    for (const auto &page : document.pages())
        for (const auto &imprint : page->imprints())
            if (imprint->fieldName() == name)
                return imprint;
    return nullptr;
}

// Lists the page's imprints in their stored order, the one that a tab order reset rearranges. An
// imprint without a field name shows as "-", so its place among the fields can be checked too.
QStringList fieldOrder(JXFolivoPage &page)
{
    QStringList names;
    for (const auto &imprint : page.imprints())
        names << (imprint->fieldName().isEmpty() ? QStringLiteral("-") : imprint->fieldName());
    return names;
}

// GoogleTest builds a new fixture for each test, so recorded alerts and temporary files do not
// carry over. The directory is deleted with the fixture, so no path in it may be used after the
// test.
class JXFolivoDocFormsTest : public testing::Test {
protected:
    void SetUp() override { resetViewDefaults(); }
    // Shared with the document that is opened, so the test can read what was recorded while the
    // document still holds the prompter.
    std::shared_ptr<RecordingPrompter> m_prompter = std::make_shared<RecordingPrompter>();
    QTemporaryDir m_dir;

    // The view over `document` with the keyboard and the form tool.
    std::unique_ptr<JXFolivoDocScrollingView> showForFilling(std::shared_ptr<JXFolivoDocument> document)
    {
        auto view = showAtZoomOne(std::move(document), {700, 900});
        JXFolivoDocDisplay &display = *view->docDisplay();
        // A widget reports focus only while its window is active, and activation arrives through
        // events. So the window is activated first, the focus is requested next, and the wait then
        // lets both take effect before any key is sent.
        view->activateWindow();
        display.setFocus();
        EXPECT_TRUE(QTest::qWaitFor([&display] { return display.hasFocus(); }, 2000));
        display.setPaletteItemFillsFormAndSelectsText();
        return view;
    }
};

} // namespace

TEST_F(JXFolivoDocFormsTest, TabVisitsEveryFieldAcrossPagesAndWrapsAndShiftTabGoesBack)
{
    auto view = showForFilling(openDocument(formFile(), m_prompter));
    JXFolivoDocDisplay &display = *view->docDisplay();
    // Page numbers count from 0. The first Tab goes from the view to Text1, the fourth leaves
    // Button1 and turns to page 1 for Text3, and the seventh wraps from Button2 back to Text1.
    const std::vector<std::pair<QString, long>> forward{{"Text1", 0}, {"Text2", 0},   {"Button1", 0}, {"Text3", 1},
                                                        {"Text4", 1}, {"Button2", 1}, {"Text1", 0}};
    for (const auto &[name, page] : forward) {
        // Tab reaches the view or the field's editor, whichever has the keyboard.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(focusedField(display), name);
        EXPECT_EQ(display.startingPageInView(), page) << name.toStdString();
    }
    // Shift+Tab as the test driver sends it (Tab with Shift) and as the window system does
    // (Backtab).
    const std::vector<std::pair<QString, long>> backward{{"Button2", 1}, {"Text4", 1}, {"Text3", 1},  {"Button1", 0},
                                                         {"Text2", 0},   {"Text1", 0}, {"Button2", 1}};
    // Flips after each key, so the odd steps send Tab with Shift and the even ones Backtab. The
    // walk begins at Text1, where the forward one ended, so its first step already wraps to
    // Button2 on the last page.
    bool backtab = false;
    for (const auto &[name, page] : backward) {
        QTest::keyClick(QApplication::focusWidget(), backtab ? Qt::Key_Backtab : Qt::Key_Tab, Qt::ShiftModifier);
        backtab = !backtab;
        EXPECT_EQ(focusedField(display), name);
        EXPECT_EQ(display.startingPageInView(), page) << name.toStdString();
    }
}

// A click on a check box in the live window gives it the keyboard as Tab would: the view takes
// the focus with the box, and each of Space, Return and Enter presses it once more.
TEST_F(JXFolivoDocFormsTest, AClickedButtonTakesTheKeysThatPressIt)
{
    auto view = showForFilling(openDocument(testDataDir() + QStringLiteral("/forms/buttons-qdf.pdf"), m_prompter));
    JXFolivoDocDisplay &display = *view->docDisplay();
    auto box =
        std::dynamic_pointer_cast<JXFolivoAnnotationWidgetButton>(fieldNamed(*display.document(), QStringLiteral("agree")));
    ASSERT_TRUE(box);
    // The click point below is worked out from the page in view, so a box on another page would be
    // missed.
    ASSERT_EQ(box->page(), display.document()->pages()[size_t(display.startingPageInView())].get());
    // The helper has already given the view the keyboard. It is taken away again so that the focus
    // found after the click can only come from the click.
    display.clearFocus();
    ASSERT_FALSE(display.hasFocus());
    // Two steps lead from page to widget. The page rectangle's corner is added to the box's centre
    // to give a point in the view's coordinates, then the transform turns that into widget pixels
    // for the current zoom and scroll position.
    const QPointF at =
        display.framing()
            .viewToWidgetTransform(display.canvasOrigin())
            .map(box->bounds().center() + display.framing().viewRectForPageNo(display.startingPageInView()).topLeft());
    // The state is compared with the one before, not with a fixed value, so the test holds whether
    // the file stores the box checked or not.
    const bool before = box->checked();
    QTest::mouseClick(&display, Qt::LeftButton, Qt::NoModifier, at.toPoint());
    EXPECT_EQ(focusedField(display), QStringLiteral("agree"));
    EXPECT_NE(box->checked(), before);
    // Each key must flip the box once. With the click that makes four changes, so the box ends as
    // it began, and a key that did nothing would show at its own step.
    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
        const bool was = box->checked();
        QTest::keyClick(QApplication::focusWidget(), key);
        EXPECT_NE(box->checked(), was) << "key " << int(key);
        EXPECT_EQ(focusedField(display), QStringLiteral("agree"));
    }
}

// The form tool stays while the user clicks fields; a press on anything else that holds no text,
// an object or the page's empty space, hands the view to the select tool.
TEST_F(JXFolivoDocFormsTest, TheFormToolStaysOnFieldsAndGivesWayElsewhere)
{
    auto view = showForFilling(openDocument(testDataDir() + QStringLiteral("/forms/buttons-qdf.pdf"), m_prompter));
    JXFolivoDocDisplay &display = *view->docDisplay();
    const long pageNo = display.startingPageInView();
    JXFolivoPage &page = *display.document()->pages()[size_t(pageNo)];
    auto box = std::dynamic_pointer_cast<JXFolivoAnnotationWidgetButton>(fieldNamed(*display.document(), QStringLiteral("agree")));
    ASSERT_TRUE(box);
    // A bare imprint with no field behind it stands for any object on the page that is not part of
    // the form.
    auto free = std::make_shared<JXFolivoImprint>();
    free->initWith(nullptr, nullptr);
    // In the page's bottom corner, clear of the form.
    free->setRectControlPointsOrigin(QPointF(10, 10), QPointF(40, 40), 0);
    // Inserted at the end of the page's list, so the fields before it keep their positions.
    page.insertImprint(free, page.imprints().size());
    // The page and its transform are looked up anew at every click, so a click that scrolls the
    // view does not spoil the point of the next one.
    const auto click = [&](QPointF pagePoint) {
        const QPointF at = display.framing()
                               .viewToWidgetTransform(display.canvasOrigin())
                               .map(pagePoint + display.framing().viewRectForPageNo(pageNo).topLeft());
        QTest::mouseClick(&display, Qt::LeftButton, Qt::NoModifier, at.toPoint());
    };
    click(box->bounds().center());
    EXPECT_TRUE(display.paletteItemFillsFormAndSelectsText()) << "a click on a field dropped the form tool";
    click(free->bounds().center());
    EXPECT_TRUE(display.paletteItemSelects()) << "a click on an object kept the form tool";
    // Blank space beside the free object, where no field and no text lie.
    display.setPaletteItemFillsFormAndSelectsText();
    // The object ends at x = 40, so this point lies 20 units to its right at mid-height. The form
    // tool had to be chosen again first: the click on the object had already switched to the
    // select tool, and this check would have passed without testing anything.
    click(QPointF(60, 25));
    EXPECT_TRUE(display.paletteItemSelects()) << "a click on empty space kept the form tool";
}

TEST_F(JXFolivoDocFormsTest, WithFieldsOnTheCurrentPageOnlyTabWrapsToItsFirstField)
{
    auto document = openDocument(formFile(), m_prompter);
    JXFolivoPage &second = *document->pages()[1];
    // The loop runs over a copy of the list because removeImprint changes the page's own list,
    // which would upset the iteration.
    for (const auto &field : JXImprintList(second.imprints()))
        second.removeImprint(field);
    auto view = showForFilling(document);
    JXFolivoDocDisplay &display = *view->docDisplay();
    // After Button1 the search finds no field on the second page and comes round to Text1, without
    // leaving the empty page in view.
    for (const char *name : {"Text1", "Text2", "Button1", "Text1"}) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(focusedField(display), QString::fromLatin1(name));
        EXPECT_EQ(display.startingPageInView(), 0) << name;
    }
    // Going back from Text1 has to skip the second page in the same way, so the field before it is
    // Button1.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(focusedField(display), QStringLiteral("Button1"));
}

TEST_F(JXFolivoDocFormsTest, WithoutFillableFieldsTabAndShiftTabComeBackAndChangeNothing)
{
    QTextDocument text;
    text.setPlainText(QStringLiteral("Not a field"));
    auto document = documentWithImprints(3, {});
    // A text box can be edited but is no form field. It sits on the page in view, so a Tab that
    // took any imprint with text would stop at it.
    auto box = JXFolivoTextImprint::imprintWithTextStorage(text, document->pages()[1].get());
    document->pages()[1]->insertImprint(box, 0);
    auto view = showForFilling(document);
    JXFolivoDocDisplay &display = *view->docDisplay();
    // The middle of three pages leaves a page to search in each direction, so a search that gave
    // up on the wrong page would show as a changed page number.
    display.gotoPageNo(1);
    for (Qt::KeyboardModifier modifier : {Qt::NoModifier, Qt::ShiftModifier}) {
        QTest::keyClick(&display, Qt::Key_Tab, modifier);
        EXPECT_EQ(focusedField(display), QString());
        EXPECT_EQ(display.startingPageInView(), 1);
        EXPECT_TRUE(display.hasFocus());
    }
    // The view's own search is asked as well: with no field anywhere it must come back empty in
    // both directions and not run on round the pages.
    EXPECT_FALSE(display.nextPageWithFormField(+1));
    EXPECT_FALSE(display.nextPageWithFormField(-1));
}

// A page shown anew with the keyboard (here a change of layout) puts it in the page's first
// field, but only for the form tool, a document with fields and no text selection begun; a page
// without fields stays shown.
TEST_F(JXFolivoDocFormsTest, APageShownWithTheKeyboardFocusesItsFirstFieldOnlyWhereAFormIsFilled)
{
    // One case for each condition. All but the first break one of them and expect the empty
    // string, which means that no field has the keyboard.
    struct Row {
        const char *what;
        bool withFields;
        bool formTool;
        bool textSelectionBegun;
        bool fieldsOnTheSecondPage;
        const char *focused;
    };
    const Row rows[] = {
        {"the form tool", true, true, false, true, "Text3"},
        {"the select tool", true, false, false, true, ""},
        {"a text selection begun", true, true, true, true, ""},
        {"no fields in the document", false, true, false, false, ""},
        {"no fields on the page shown", true, true, false, false, ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        auto document = row.withFields ? openDocument(formFile(), m_prompter) : documentWithImprints(2, {});
        // Only the second page is stripped. The document still has fields on the first, so the row
        // shows that the view stays on page 1 and does not go looking for a field elsewhere.
        if (row.withFields && !row.fieldsOnTheSecondPage) {
            JXFolivoPage &second = *document->pages()[1];
            for (const auto &field : JXImprintList(second.imprints()))
                second.removeImprint(field);
        }
        auto view = showForFilling(document);
        JXFolivoDocDisplay &display = *view->docDisplay();
        display.gotoPageNo(1);
        // Turning the page must leave the focus alone. Otherwise a field found focused at the end
        // could come from this step and not from the layout change.
        ASSERT_EQ(focusedField(display), QString()) << "a page turned to takes no field";
        if (!row.formTool)
            display.setPaletteItemSelects();
        if (row.textSelectionBegun)
            display.pageTextSelection().setCharSelection({1, 0, 1, -1});
        // The view is given the state it already has. The value stays the same, so what is tested
        // is the effect of showing the page anew.
        display.setViewState(display.viewState());
        EXPECT_EQ(focusedField(display), QString::fromLatin1(row.focused));
        EXPECT_EQ(display.startingPageInView(), 1);
    }
}

TEST_F(JXFolivoDocFormsTest, ResetTabOrderGroupsRowsWithinThreeUnitsAndMovesTheFieldsToTheTop)
{
    struct Row {
        const char *name;
        // Positive is higher on the page. With 2 the two fields are within three units and form
        // one row, ordered from the left; with 4 or -4 they are separate rows, and the higher
        // comes first even if it lies further right.
        double bottomAboveText2; // Button1's bottom, relative to Text2's
        double left;
        // The expected order of the page's list from bottom to top. The "-" is the added note,
        // which starts last and must end up below all the fields.
        QStringList order;
    };
    const std::vector<Row> rows{
        {"2 apart: one row, left first", 2, 10, {"-", "Text1", "Button1", "Text2"}},
        {"2 apart, right of it: one row", 2, 250, {"-", "Text1", "Text2", "Button1"}},
        {"4 apart: the higher first", 4, 250, {"-", "Text1", "Button1", "Text2"}},
        {"4 below: the lower last", -4, 10, {"-", "Text1", "Text2", "Button1"}},
    };
    for (const Row &row : rows) {
        auto document = openDocument(formFile(), m_prompter);
        JXFolivoPage &page = *document->pages()[0];
        // An object that is no field, last on the page: the fields go above it.
        QTextDocument text;
        text.setPlainText(QStringLiteral("Note"));
        page.insertImprint(JXFolivoTextImprint::imprintWithTextStorage(text, &page), page.imprints().size());
        const auto text2 = fieldNamed(*document, QStringLiteral("Text2"));
        const auto button1 = fieldNamed(*document, QStringLiteral("Button1"));
        const QRectF target = text2->bounds();
        const QRectF from = button1->bounds();
        // The shift is the wanted position minus the present one. With Text2's bottom at 600,
        // Button1's at 500 and an offset of 2, Button1 moves up by 102 and ends at 602.
        button1->transform(QTransform::fromTranslate(row.left - from.x(), target.y() + row.bottomAboveText2 - from.y()));
        auto view = showAtZoomOne(document, {700, 900});
        JXFolivoDocDisplay &display = *view->docDisplay();
        // Taken after the note was added and the button moved, so it is exactly what the undo has
        // to bring back.
        const QStringList before = fieldOrder(page);

        display.resetTabOrder(QStringLiteral("Reset Tab Order"));
        EXPECT_EQ(fieldOrder(page), row.order) << row.name;
        EXPECT_EQ(display.undoManager().undoActionName(), QStringLiteral("Reset Tab Order")) << row.name;
        QCoreApplication::processEvents();
        display.undoManager().undo();
        EXPECT_EQ(fieldOrder(page), before) << row.name;
    }
}

TEST_F(JXFolivoDocFormsTest, SavingWithAnEmptyRequiredFieldAsksAndEachAnswerDoesItsPart)
{
    const QString path = formWithRequiredText3(m_dir);
    struct Row {
        const char *name;
        int answer;
        bool saved;
        long pageShown;
    };
    // The second page is shown only for Go to Page, since Text3 lies there. Cancel and Save leave
    // the view on the first page.
    for (const Row &row : std::vector<Row>{{"Cancel", -1, false, 0}, {"Go to Page", 0, false, 1}, {"Save", 1, true, 0}}) {
        // QFile::copy does not overwrite, so the copy left by the previous row has to go first.
        // Otherwise a later row would work on a file that had already been saved.
        QFile::remove(m_dir.filePath(QStringLiteral("copy.pdf")));
        QFile::copy(path, m_dir.filePath(QStringLiteral("copy.pdf")));
        const QString copy = m_dir.filePath(QStringLiteral("copy.pdf"));
        auto prompter = std::make_shared<RecordingPrompter>();
        prompter->answer = row.answer;
        auto document = openDocument(copy, prompter);
        // The save goes to the copy, which leaves the prepared form unchanged for the next row.
        document->setFilePath(copy);
        auto view = showAtZoomOne(document, {700, 900});
        JXFolivoDocDisplay &display = *view->docDisplay();
        // An edit to save, and to undo when nothing was saved.
        display.select({fieldNamed(*document, QStringLiteral("Text1"))});
        display.transformSelection(QTransform::fromTranslate(0, -5));
        // An undo step that does nothing, so that there is certainly something to undo before the
        // save and the check on canUndo below has a meaning.
        display.undoManager().registerUndo(&display, [] {});
        document->updateChangeCount(JXDocumentChange::Done);
        QCoreApplication::processEvents();
        const QByteArray bytesBefore = readFileBytes(copy);

        const bool saved = display.saveDocument();
        // An ASSERT, because the next line takes the first element and the list must not be empty.
        ASSERT_EQ(prompter->questions.size(), 1u) << row.name;
        const JXQuestion &asked = prompter->questions[0];
        EXPECT_EQ(asked.title, QStringLiteral("This document has form fields that are required but not yet filled."));
        EXPECT_EQ(asked.message, QStringLiteral("The first field not filled is named: Text3"));
        EXPECT_EQ(QStringList({asked.defaultButton, asked.alternateButton, asked.otherButton}),
                  QStringList({"Save", "Go to Page", "Cancel"}));
        EXPECT_EQ(saved, row.saved) << row.name;
        // The bytes on disk have to agree with the return value: a refused save leaves the file
        // exactly as it was, and a completed one writes the moved field.
        EXPECT_EQ(readFileBytes(copy) != bytesBefore, row.saved) << row.name;
        EXPECT_EQ(document->isDocumentEdited(), !row.saved) << row.name;
        // A completed save also empties the undo history, while a refused one keeps both the
        // history and the edited mark.
        EXPECT_EQ(display.undoManager().canUndo(), !row.saved) << row.name;
        EXPECT_EQ(display.startingPageInView(), row.pageShown) << row.name;
    }
}

TEST_F(JXFolivoDocFormsTest, TheRequiredFieldQuestionIsAWindowModalBoxNamingTheField)
{
    auto document = openDocument(formWithRequiredText3(m_dir), m_prompter);
    auto prompter = std::make_shared<JXFolivoDialogPrompter>();
    // The recording prompter served only for opening. It is replaced before the save, so the
    // question reaches a real message box.
    document->setPrompter(prompter);
    JXFolivoDocumentWindow window(document);
    window.resize(800, 700);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QString text;
    QStringList buttons;
    Qt::WindowModality modality = Qt::NonModal;
    // Connected before the save, because the question returns its answer directly and saveDocument
    // waits for it. This handler runs during that wait and has to press a button, or the test
    // would hang.
    QObject::connect(prompter.get(), &JXFolivoDialogPrompter::messageBoxShown, [&](QDialog *dialog) {
        auto *box = qobject_cast<QMessageBox *>(dialog);
        ASSERT_NE(box, nullptr);
        // Gives the box time to appear and be painted before its texts are read and pictures
        // taken.
        QTest::qWait(200);
        text = box->text() + QStringLiteral(" / ") + box->informativeText();
        modality = box->windowModality();
        for (QAbstractButton *button : box->buttons())
            buttons << button->text();
        // Pictures are saved only when the variable names a directory. They are for looking at and
        // no check depends on them.
        if (const QString shots = qEnvironmentVariable("FOLIVO_TEST_SHOTS"); !shots.isEmpty()) {
            window.grab().save(shots + QStringLiteral("/required-field-window.png"));
            box->grab().save(shots + QStringLiteral("/required-field-question.png"));
        }
        // The click comes last, in a loop of its own, since it closes the box and everything to be
        // read from it must have been collected by then.
        for (QAbstractButton *button : box->buttons())
            if (button->text() == u"Go to Page")
                button->click();
    });
    EXPECT_FALSE(window.docDisplay()->saveDocument());
    EXPECT_EQ(text, QStringLiteral("This document has form fields that are required but not yet filled. / The first field "
                                   "not filled is named: Text3"));
    EXPECT_EQ(modality, Qt::WindowModal);
    // Sorted so that the check does not depend on the order in which the box lists its buttons.
    buttons.sort();
    EXPECT_EQ(buttons, QStringList({"Cancel", "Go to Page", "Save"}));
    EXPECT_EQ(window.docDisplay()->startingPageInView(), 1);
}

TEST_F(JXFolivoDocFormsTest, TheMenuTableRowByRow)
{
    QTextDocument text;
    text.setPlainText(QStringLiteral("Box"));
    auto document = documentWithImprints(2, {});
    JXFolivoPage &page = *document->pages()[0];
    auto box = JXFolivoTextImprint::imprintWithTextStorage(text, &page);
    box->setRectControlPointsOrigin(QPointF(72, 550), QPointF(272, 600), 0);
    page.insertImprint(box, 0);
    JXFolivoDocumentWindow window(document);
    window.resize(900, 700);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    JXFolivoDocDisplay &display = *window.docDisplay();

    using State = JXFolivoDocDisplay::MenuItemState;
    struct Row {
        const char *selector;
        const char *situation;
        std::function<void()> arrange;
        std::optional<bool> enabled; // nothing: not the view's row
        // A row that leaves this out still makes a claim: the values are compared in every case,
        // so the view must then report no check state. A title is compared only when one is given.
        std::optional<int> state = std::nullopt;
        std::optional<QString> title = std::nullopt;
    };
    const auto selectBox = [&] {
        display.setPaletteItemSelects();
        display.select({box});
    };
    // Resets just the tool and the selection. The page, the zoom, the grid and the edited mark
    // stay as earlier rows left them.
    const auto nothing = [&] {
        display.setPaletteItemSelects();
        display.selectNone();
    };
    // The object stays selected while the text tool is active. So the row for delete is refused
    // because of the tool and not for want of a selection.
    const auto textTool = [&] {
        display.select({box});
        display.setPaletteItemFillsFormAndSelectsTextLeavingSelection();
    };
    // The order of the rows matters, as they share one window. The grid row with state 1 toggles
    // what the row before it found off, and the viewSidebarAction row needs the sidebar that the
    // row before it opened. Moving or inserting a row can change what later ones see.
    const std::vector<Row> rows{
        {"terminate", "never the view's", nothing, std::nullopt},
        {"alignItemsLeft", "the next handler's", nothing, std::nullopt},
        {"delete", "nothing selected", nothing, false},
        {"delete", "an object selected", selectBox, true},
        {"delete", "selected, with the text tool", textTool, false},
        {"cut", "an object selected", selectBox, true},
        {"moveToFront", "nothing selected", nothing, false},
        {"lockSelection", "an object selected", selectBox, true},
        {"copy", "nothing selected", nothing, false},
        {"copy", "an object selected", selectBox, true},
        {"copy", "a rectangle with the rectangle tool",
         [&] {
             display.setPaletteItemSelectsRect();
             display.setSelectionRect(QRectF(10, 10, 50, 50));
         },
         true},
        {"selectAll", "a page with objects", nothing, true},
        {"selectAll", "the text tool", textTool, true},
        {"unlockAll", "any page", nothing, true},
        {"resetTabOrder", "any page", nothing, true},
        {"addTOCEntry", "any page", nothing, true},
        {"resetForm", "always", nothing, true},
        {"saveDocument", "unedited", nothing, false},
        {"saveDocument", "edited", [&] { document->updateChangeCount(JXDocumentChange::Done); }, true},
        {"saveDocumentAs", "with pages", nothing, true},
        {"pageUp", "on the first page", [&] { display.gotoPageNo(0); }, false},
        {"pageDown", "on the first page", [&] { display.gotoPageNo(0); }, true},
        {"pageDown", "on the last page", [&] { display.gotoPageNo(1); }, false},
        {"zoomIn", "at the largest zoom", [&] { display.setZoom(8.0); }, false},
        {"zoomOut", "at the largest zoom", [&] { display.setZoom(8.0); }, true},
        {"toggleShowGrid", "grid off", nothing, true, 0},
        {"toggleShowGrid", "grid on", [&] { display.toggleShowGrid(); }, true, 1},
        {"toggleSnapToGrid", "snapping on", [&] { display.toggleSnapToGrid(); }, true, 1},
        {"toggleShowFormNumbers", "numbers off", nothing, true, 0},
        {"setPageView", "single page", [&] { display.setPageView(); }, true, 1},
        {"setFacingPagesView", "single page", [&] { display.setPageView(); }, true, 0},
        {"toolEdit", "the select tool", nothing, true, 1},
        {"toolSelectText", "the select tool", nothing, true, 0},
        {"toolSelectText", "the text tool", textTool, true, 1},
        {"toggleViewDrawer", "sidebar closed",
         [&] {
             // The command flips the sidebar, so it is called only when the sidebar is in the
             // other state. The row then arrives at the same situation whatever came before.
             if (display.drawerIsOpen())
                 display.toggleViewDrawer();
         },
         true, std::nullopt, KVLocalizedString(QStringLiteral("FolivoShowSidebar"))},
        {"toggleViewDrawer", "sidebar open",
         [&] {
             if (!display.drawerIsOpen())
                 display.toggleViewDrawer();
         },
         true, std::nullopt, KVLocalizedString(QStringLiteral("FolivoHideSidebar"))},
        {"viewSidebarAction", "sidebar open without its segments", nothing, true, 0},
        {"removeTOCEntry", "without a sidebar to ask", nothing, false},
        {"alignLeft", "nothing selected", nothing, false, 0},
        {"alignLeft", "a text box of natural alignment", selectBox, true, 1},
        {"alignCenter", "a text box of natural alignment", selectBox, true, 0},
        {"underline", "nothing selected", nothing, false, 0},
        {"underline", "a text box not underlined", selectBox, true, 0},
        {"increaseFontSize", "a text box selected", selectBox, true},
        {"decreaseFontSize", "nothing selected", nothing, false},
        {"setHighlightColor", "no text selection", nothing, false},
        {"removeHighlightColor", "no text selection", nothing, false},
        {"centerSelectionInVisibleArea", "an object selected", selectBox, true},
        {"moveToEndOfDocument", "on the first page", [&] { display.gotoPageNo(0); }, true},
        {"moveToBeginningOfDocument", "on the first page", [&] { display.gotoPageNo(0); }, false},
        {"goToPage", "with pages", nothing, true},
        {"viewPageNumbers", "numbers shown",
         [&] {
             if (!display.showPageNumbers())
                 display.viewPageNumbers();
         },
         true, 1},
        {"pagesRightToLeft", "single page", [&] { display.setPageView(); }, false, 0},
        {"rotateRight", "any page", nothing, true},
    };
    for (const Row &row : rows) {
        row.arrange();
        const std::optional<State> state = display.validateMenuItem(row.selector);
        const std::string name = std::string(row.selector) + ", " + row.situation;
        // An ASSERT, because both values are read below. For a command that is not the view's,
        // both must be empty, and the row ends there.
        ASSERT_EQ(state.has_value(), row.enabled.has_value()) << name;
        if (!state)
            continue;
        EXPECT_EQ(state->enabled, *row.enabled) << name;
        EXPECT_EQ(state->state, row.state) << name;
        if (row.title) {
            EXPECT_EQ(state->title, row.title) << name;
        }
    }

    // The toolbar's rules: the same state as the keys and the menus.
    display.gotoPageNo(0);
    // At the first page and the largest zoom exactly one half of each pair is available, so
    // swapped or stuck segments would be noticed.
    display.setZoom(8.0);
    const JXFolivoMenuRules::Segments pages = JXFolivoMenuRules::pageUpDownSegments(display);
    EXPECT_FALSE(pages.first);
    EXPECT_TRUE(pages.second);
    // The first segment zooms out and the second zooms in, which matches the zoomOut and zoomIn
    // rows of the table at this same zoom.
    const JXFolivoMenuRules::Segments zoom = JXFolivoMenuRules::zoomSegments(display);
    EXPECT_TRUE(zoom.first);
    EXPECT_FALSE(zoom.second);
    const JXFolivoMenuRules::ToolStripState strip = JXFolivoMenuRules::toolStripState(display);
    EXPECT_TRUE(strip.scrollItem) << "a page at 800 % is larger than the window";
    EXPECT_TRUE(strip.rectSelectItem && strip.creationCells);
    EXPECT_TRUE(JXFolivoMenuRules::toolbarItemEnabled(display, QStringLiteral("toolbarPrint")));
}

TEST_F(JXFolivoDocFormsTest, SidebarCommandsOpenThePaneAndGoToTheSidebar)
{
    // Stands in for the sidebar and notes what the view asks of it. The view holds only a pointer,
    // so the object is declared before the window and outlives it.
    struct Sidebar : JXFolivoDocDisplay::SidebarCommands {
        int segment = 0;
        QList<QByteArray> performed;
        int focused = 0;
        int selectedSegment() const override { return segment; }
        void selectSegment(int s) override { segment = s; }
        void focusThumbnailIfNeeded() override { ++focused; }
        // Refuses a single selector, so the test can tell whether the view passes on the sidebar's
        // verdict or answers yes by itself.
        bool validate(const QByteArray &selector) const override { return selector != "tabLeftTOCEntry"; }
        void perform(const QByteArray &selector) override { performed << selector; }
        QList<int> finds;
        void performFind(int tag) override { finds << tag; }
    } sidebar;
    auto document = documentWithImprints(1, {});
    JXFolivoDocumentWindow window(document);
    window.resize(900, 700);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    JXFolivoDocDisplay &display = *window.docDisplay();
    display.setSidebarCommands(&sidebar);
    // Starts from a closed sidebar, so that finding it open later proves that the command opened
    // it.
    if (display.drawerIsOpen())
        display.toggleViewDrawer();
    ASSERT_FALSE(display.drawerIsOpen());

    // One call has four effects: the pane opens, segment 1 is chosen, the thumbnail focus is
    // requested once and the command is passed on to the sidebar.
    display.addTOCEntry();
    EXPECT_TRUE(display.drawerIsOpen());
    EXPECT_EQ(sidebar.segment, 1);
    EXPECT_EQ(sidebar.focused, 1);
    // The number is the segment the menu item stands for. The item is checked when that segment is
    // the one showing.
    EXPECT_EQ(display.validateMenuItem("viewSidebarAction", 1)->state, 1);
    EXPECT_EQ(display.validateMenuItem("viewSidebarAction", 0)->state, 0);
    EXPECT_TRUE(display.validateMenuItem("removeTOCEntry")->enabled);
    EXPECT_FALSE(display.validateMenuItem("tabLeftTOCEntry")->enabled);
    display.removeTOCEntry();
    // A find goes to performFind with its number and not to perform, so it must not turn up in the
    // list of performed selectors.
    display.performAltFindPanelAction(2);
    EXPECT_EQ(sidebar.performed, QList<QByteArray>({"addTOCEntry", "removeTOCEntry"}));
    EXPECT_EQ(sidebar.finds, QList<int>({2}));

    display.viewSidebarAction(0);
    EXPECT_EQ(sidebar.segment, 0);
    EXPECT_FALSE(display.validateMenuItem("removeTOCEntry")->enabled) << "only on the outline segment";
    display.toggleViewDrawer();
    EXPECT_FALSE(display.drawerIsOpen());
    // Segment 0 is still the chosen one, but with the pane closed its item is not checked.
    EXPECT_EQ(display.validateMenuItem("viewSidebarAction", 0)->state, 0);
    display.setSidebarCommands(nullptr);
}

TEST_F(JXFolivoDocFormsTest, UnderADocumentForbiddingChangesModifyingCommandsAlertAndChangeNothing)
{
    const QString locked = m_dir.filePath(QStringLiteral("locked.pdf"));
    // The file gets a user and an owner password. The prompter answers with the user password, so
    // the document opens with the restricted rights. The 128-bit setting without AES uses an old
    // cipher, which qpdf refuses unless weak encryption is allowed.
    ASSERT_EQ(runTool(QStringLiteral("qpdf"), {QStringLiteral("--allow-weak-crypto"), QStringLiteral("--encrypt"),
                                               QStringLiteral("u"), QStringLiteral("o"), QStringLiteral("128"),
                                               QStringLiteral("--modify-other=n"), QStringLiteral("--"), formFile(), locked})
                  .exitCode,
              0);
    auto document = openDocument(locked, m_prompter);
    // The whole test rests on this, so it stops here if the restriction did not take effect.
    ASSERT_FALSE(document->canModify());
    auto view = showAtZoomOne(document, {700, 900});
    JXFolivoDocDisplay &display = *view->docDisplay();
    JXFolivoPage &page = *document->pages()[0];
    const auto text2 = fieldNamed(*document, QStringLiteral("Text2"));
    // Text2 moved above Text1: a tab order reset would swap them.
    text2->transform(QTransform::fromTranslate(0, 100));
    // Gives Paste something to insert, so that it is held back by the permissions and not by an
    // empty clipboard.
    QGuiApplication::clipboard()->setText(QStringLiteral("pasted"));
    const QStringList order = fieldOrder(page);
    // Read after the field was moved directly, so that preparation is not counted against the
    // commands.
    const int changes = document->changeCount();

    struct Row {
        const char *title;
        std::function<void()> command;
    };
    const std::vector<Row> rows{
        {"Reset Tab Order", [&] { display.resetTabOrder(QStringLiteral("Reset Tab Order")); }},
        {"Delete",
         [&] {
             display.select({text2});
             display.delete_(QStringLiteral("Delete"));
         }},
        {"Cut",
         [&] {
             display.select({text2});
             display.cut(QStringLiteral("Cut"));
         }},
        {"Paste", [&] { display.paste(QStringLiteral("Paste")); }},
        {"Lock",
         [&] {
             display.select({text2});
             display.lockSelection();
         }},
    };
    for (const Row &row : rows) {
        // The fixture's prompter serves every row, so it is emptied first and the count below
        // belongs to this command alone.
        m_prompter->alerts.clear();
        row.command();
        QCoreApplication::processEvents();
        ASSERT_EQ(m_prompter->alerts.size(), 1u) << row.title;
        const QString title = QString::fromUtf8(row.title);
        // The other commands are given their title by the caller and must show it unchanged. Lock
        // takes no title, so its alert uses the localized menu text.
        EXPECT_EQ(m_prompter->alerts[0].title, title == u"Lock" ? KVLocalizedString(QStringLiteral("MenuLock")) : title);
        EXPECT_EQ(m_prompter->alerts[0].message, QStringLiteral("Document permissions do not allow this action."));
        EXPECT_EQ(fieldOrder(page), order) << row.title;
        EXPECT_EQ(document->changeCount(), changes) << row.title;
        // Not even an empty undo step may be left behind by a refused command.
        EXPECT_FALSE(display.undoManager().canUndo()) << row.title;
    }
}

TEST_F(JXFolivoDocFormsTest, LargeImagesLockAboveSixTenthsOfThePageAndAgainAfterRevert)
{
    // Letter pages, 612 x 792: images as wide as the page, 61 % and exactly 60 % of its height.
    const auto image = [](double share) {
        // Each image spans the full width, so its share of the page's height is also its share of
        // the area: 0.61 gives a height of 483.12 units and 0.60 gives 475.2.
        auto imprint = std::make_shared<JXFolivoImprint>();
        imprint->initWith(nullptr, nullptr);
        imprint->setRectControlPointsOrigin(QPointF(0, 0), QPointF(612, 792 * share), 0);
        return imprint;
    };
    // The setting is turned on before the view is made and the locking is called.
    KVDefaults::standardUserDefaults().setObject(QStringLiteral("lockLargeImages"), 1);
    const auto larger = image(0.61);
    const auto sixTenths = image(0.60);
    auto view = showAtZoomOne(documentWithImprints(1, {larger, sixTenths}), {700, 900});
    JXFolivoDocDisplay &display = *view->docDisplay();

    display.lockImagesPreferentially();
    EXPECT_TRUE(larger->locked());
    // The limit itself does not count as above it: an image of exactly 60 % stays unlocked.
    EXPECT_FALSE(sixTenths->locked());
    // Unlocked by the user, it stays so on the same page; a revert shows the page afresh.
    larger->setLocked(false);
    // The second call for the same page must do nothing, or the user could never keep a large
    // image unlocked.
    display.lockImagesPreferentially();
    EXPECT_FALSE(larger->locked());
    display.revertDocumentToSaved();
    display.lockImagesPreferentially();
    EXPECT_TRUE(larger->locked());
    // The setting is shared by the whole process, so it is removed for the tests that follow. The
    // checks above are EXPECTs, so this line is reached even when one of them fails.
    KVDefaults::standardUserDefaults().removeObject(QStringLiteral("lockLargeImages"));
}
