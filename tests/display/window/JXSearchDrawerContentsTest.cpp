// The sidebar's contents pane as the window's user drives it: the action menu's commands and
// their validation, a new entry titled from the text selection with its title open for editing,
// the removal keys, drops refused onto a dragged entry's own child, clicks following entries
// (pages, addresses through the link opener, beeps), the permission alert, open states saved and
// read back, pages deleted under shown entries, and the corpus's outlines edited and saved.
#include "document/JXDocumentTestSupport.h"
#include "document/JXOutlineShape.h"
#include "JXFolivoDocDisplay.h"
#include "JXFolivoDocument.h"
#include "JXFolivoDocumentWindow.h"
#include "JXFolivoLinkOpener.h"
#include "JXFolivoOutlineModel.h"
#include "JXFolivoPage.h"
#include "JXFolivoTextSelection.h"
#include "JXFolivoThumbDisplay.h"
#include "JXRectPopUpButton.h"
#include "JXSearchDrawer.h"
#include "JXSearchDrawerTestSupport.h"
#include "JXTOCOutlineView.h"
#include "document/JXTextSelectionFixtures.h"
#include "KVPDFDocument.h"
#include "KVPDFOutline.h"
#include "KVPDFServices.h"
#include "KVUndoManager.h"
#include "support/ImagerServices.h"
#include "support/KVPDFSaveChecks.h"

using savechecks::qpdfCheck;
using savechecks::readFile;
#include "support/TestSupport.h"

#include <QDropEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Pages 1 to 3 of text ("Chapter One" over "Intro" on page 2). Top level: A (page 1) holding
// A1 (page 1) and A2 (page 2), closed; B (page 3); N (nowhere); W (a file address ending in
// ".PDF"); X (a program's file address).
QByteArray contentsPaneFixture(bool withOutline = true)
{
    // Objects 3 to 5 are the three pages, so the destinations further down name 3 0 R for page 1,
    // 4 0 R for page 2 and 5 0 R for page 3. Renumbering the pages would break the outline.
    PdfBuilder b = PdfBuilder::withPages(3);
    const QByteArray contents[] = {textfixtures::line(72, 700, "first page"),
                                   textfixtures::line(72, 700, "Chapter One") + textfixtures::line(72, 680, "Intro"),
                                   textfixtures::line(72, 700, "third page")};
    for (int k = 0; k < 3; ++k) {
        b.add(3 + k, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " + QByteArray::number(1000 + k)
                         + " 0 R /Resources << /Font << /F1 900 0 R >> >> >>");
        // The length is taken from the stream's own bytes, so a text can be changed without
        // updating a number. The newline before endstream is not counted, as PDF expects.
        b.add(1000 + k, "<< /Length " + QByteArray::number(contents[k].size()) + " >>\nstream\n" + contents[k] + "\nendstream");
    }
    b.add(900, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    // Without the outline the builder's own catalog stays, which gives the new-outline test a file
    // to start from.
    if (!withOutline)
        return b.build();
    b.add(1, "<< /Type /Catalog /Pages 2 0 R /Outlines 20 0 R >>");
    // Count is the number of entries visible when the outline opens. A is closed, so its two
    // children are left out and A, B, N, W and X make 5.
    b.add(20, "<< /Type /Outlines /First 21 0 R /Last 27 0 R /Count 5 >>");
    // The minus sign in Count -2 marks A as closed while still giving its two children. Tests that
    // read the open state start from this.
    b.add(21, "<< /Title (A) /Parent 20 0 R /Next 24 0 R /First 22 0 R /Last 23 0 R /Count -2 /Dest [3 0 R /Fit] >>");
    b.add(22, "<< /Title (A1) /Parent 21 0 R /Next 23 0 R /Dest [3 0 R /Fit] >>");
    b.add(23, "<< /Title (A2) /Parent 21 0 R /Prev 22 0 R /Dest [4 0 R /Fit] >>");
    b.add(24, "<< /Title (B) /Parent 20 0 R /Prev 21 0 R /Next 25 0 R /Dest [5 0 R /Fit] >>");
    // N has neither a destination nor an action, so a click on it has nothing to follow.
    b.add(25, "<< /Title (N) /Parent 20 0 R /Prev 24 0 R /Next 26 0 R >>");
    // The extension is in capitals on purpose: the click test expects this address to open as a
    // PDF document all the same.
    b.add(26, "<< /Title (W) /Parent 20 0 R /Prev 25 0 R /Next 27 0 R /A << /S /URI /URI (file:///x/Y.PDF) >> >>");
    b.add(27, "<< /Title (X) /Parent 20 0 R /Prev 26 0 R /A << /S /URI /URI (file:///usr/bin/xterm) >> >>");
    return b.build();
}

// Stands in for the desktop while entries are clicked. Each request is written down instead of
// carried out, so a test can check which route an address took without starting a program.
class TocRecordingOpener : public JXFolivoLinkOpener {
public:
    // One list for the three kinds of request, each with its own prefix, so a single comparison
    // checks the kind, the path and the order, and also shows that nothing else was asked for.
    QStringList calls;
    QStringList questions;
    void openURL(const QUrl &url) override { calls << QStringLiteral("url ") + url.toString(); }
    void openDocumentHere(const QString &path) override { calls << QStringLiteral("here ") + path; }
    void revealInFileManager(const QString &path) override { calls << QStringLiteral("reveal ") + path; }
    // Answers no after noting the question, so a request that depends on consent must leave
    // nothing in calls.
    bool confirm(const QString &question) override
    {
        questions << question;
        return false;
    }
};

// Each test starts with the fixture document in a shown window and the contents pane in front. The
// helpers name entries by path and compare the whole outline as one string, so an edit that
// disturbs a neighbouring entry shows up as well.
class JXSearchDrawerContentsTest : public testing::Test {
protected:
    void SetUp() override { open(contentsPaneFixture()); }
    // May be called again within a test to replace the document and window. The prompter is then
    // new too, so alerts from an earlier document are not counted.
    void open(const QByteArray &data)
    {
        drawertests::openDrawerWindow(data, m_document, m_window);
        // A failed ASSERT in the helper returns from the helper alone. Without this check the
        // lines below would go on to use a window that may not exist.
        if (HasFatalFailure())
            return;
        m_prompter = std::make_shared<JXScriptedPrompter>();
        m_document->setPrompter(m_prompter);
        display().viewSidebarAction(JXSearchDrawer::kContents);
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        // The window goes first, while the opener that a test installed is still in place. The
        // install that follows takes that opener out again so it does not reach the next test.
        m_window.reset();
        JXFolivoLinkOpener::install(nullptr);
    }

    JXSearchDrawer &drawer() { return *m_window->sidebar(); }
    JXFolivoDocDisplay &display() { return *m_window->docDisplay(); }
    JXTOCOutlineView &tree() { return *drawer().tocOutline(); }
    JXFolivoOutlineModel &model() { return *drawer().outlineModel(); }
    // Siblings are separated by commas and children stand in parentheses after their parent. The
    // string comes from the model's outline, not from the rows on screen, so the children of a
    // closed entry appear in it too.
    std::string tree_shape() { return outlineShape(*model().root()).toStdString(); }
    // Paths count from 1 with a dot for each level: in the fixture "1.2" is A2 and "2" is B. They
    // are positions, so after an edit the same path may name another entry.
    QModelIndex at(const char *path) { return model().indexForPath(QString::fromLatin1(path)); }
    void select(const char *path)
    {
        // The ancestors are expanded first so the row can be seen. They stay expanded afterwards,
        // which matters to a test that looks at open states or saves them.
        const QModelIndex index = at(path);
        for (QModelIndex up = index.parent(); up.isValid(); up = up.parent())
            tree().expand(up);
        tree().setCurrentIndex(index);
    }
    // The action menu's item for `selector`, validated as the menu's opening validates it.
    QAction *menuItem(const QByteArray &selector)
    {
        QMenu *menu = drawer().tocActionButton()->menu();
        // Emitting the signal runs the validation without putting a menu on the screen. Without it
        // the items would keep the enabled states of an earlier selection.
        emit menu->aboutToShow();
        for (QAction *item : menu->actions())
            if (item->data().toByteArray() == selector)
                return item;
        // Callers use the result without a check, so a misspelt command ends in a null pointer and
        // not in a failed expectation.
        return nullptr;
    }
    // Writes the document under the test's temporary directory and returns the path for rereading.
    // The checks are EXPECTs, so the path comes back even after a failure, and a caller should use
    // a new name for each file it wants to keep.
    QString save(const QString &name)
    {
        const QString path = m_dir.filePath(name);
        QString error;
        EXPECT_TRUE(m_document->writeToURL(path, JXFolivoDocument::pdfTypeName(), &error, false, true)) << error.toStdString();
        // qpdf exits with 0 when it has neither errors nor warnings, so a file that is merely
        // repairable fails here too.
        EXPECT_EQ(qpdfCheck(path).exitCode, 0);
        return path;
    }
    // Plays a drag as the event sequence Qt would deliver, without the blocking loop of a real
    // QDrag. The answer goes out through a pointer because ASSERT needs a function returning void.
    void dragEvents(const QModelIndex &source, const QModelIndex &target, bool drop, bool *accepted)
    {
        std::unique_ptr<QMimeData> data(model().mimeData({source}));
        ASSERT_TRUE(data);
        // The centre of a row means a drop onto the entry, not between two entries. The target
        // must be a visible row, since a row under a closed parent has no rectangle.
        const QPoint point = tree().visualRect(target).center();
        // The enter event comes before the move, as in a real drag, so the view is already in its
        // dragging state when it judges the position.
        QDragEnterEvent enter(point, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(tree().viewport(), &enter);
        QDragMoveEvent move(point, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(tree().viewport(), &move);
        *accepted = move.isAccepted();
        // The drop is sent after an accepted move and its own answer then replaces the move's. A
        // refused move ends in a leave event, and accepted stays false.
        if (drop && *accepted) {
            QDropEvent dropped(QPointF(point), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(tree().viewport(), &dropped);
            *accepted = dropped.isAccepted();
        } else {
            QDragLeaveEvent leave;
            QCoreApplication::sendEvent(tree().viewport(), &leave);
        }
        // No QDrag runs here to report its end, so the helper tells the model itself, whether the
        // drop was taken or refused. Otherwise this drag could affect the next one.
        model().endDrag();
    }

    // Declared first and so destroyed last: the PDF services stay installed while the document and
    // window members are taken down.
    KVPDFServices::Installer m_services{imagerServices()};
    QTemporaryDir m_dir;
    std::shared_ptr<JXFolivoDocument> m_document;
    std::unique_ptr<JXFolivoDocumentWindow> m_window;
    std::shared_ptr<JXScriptedPrompter> m_prompter;
};

// The fixture's outline as tree_shape() writes it. Tests compare with it after undoing their
// edits, so it must change together with the fixture.
const std::string kContentsOriginal = "A(A1,A2),B,N,W,X";

} // namespace

TEST_F(JXSearchDrawerContentsTest, TheActionMenuOffersOnlyWhatTheSelectedEntryAllowsAndEdits)
{
    ASSERT_TRUE(tree().isVisible());
    EXPECT_TRUE(drawer().tocActionButton()->isVisible());
    EXPECT_EQ(tree_shape(), kContentsOriginal);
    // A closed entry shows closed.
    EXPECT_FALSE(tree().isExpanded(at("1")));
    // Demoting needs an earlier sibling to go under, and promoting needs a parent entry to leave.
    // A has neither, A1 has a parent, A2 has both, and B has an earlier sibling alone.
    const struct {
        const char *path;
        bool remove, demote, promote;
    } states[] = {
        {"1", true, false, false},   // the first top-level entry
        {"1.1", true, false, true},  // a first child
        {"1.2", true, true, true},   // a later child
        {"2", true, true, false},    // a later top-level entry
    };
    for (const auto &s : states) {
        SCOPED_TRACE(s.path);
        select(s.path);
        EXPECT_TRUE(menuItem("addTOCEntry")->isEnabled());
        EXPECT_EQ(menuItem("removeTOCEntry")->isEnabled(), s.remove);
        EXPECT_EQ(menuItem("tabRightTOCEntry")->isEnabled(), s.demote);
        EXPECT_EQ(menuItem("tabLeftTOCEntry")->isEnabled(), s.promote);
        // The menu bar asks the same through the view's menu rules.
        EXPECT_EQ(display().validateMenuItem("tabRightTOCEntry")->enabled, s.demote);
        EXPECT_EQ(display().validateMenuItem("tabLeftTOCEntry")->enabled, s.promote);
    }
    select("1.2");
    // A2 leaves A and lands directly behind it, before B, not at the end of the top level.
    menuItem("tabLeftTOCEntry")->trigger();
    EXPECT_EQ(tree_shape(), std::string("A(A1),A2,B,N,W,X"));
    // The selection goes along with the moved entry. The next command relies on this, as it acts
    // on A2 without a new select().
    EXPECT_EQ(model().itemAt(tree().currentIndex())->title(), QStringLiteral("A2"));
    // A2 goes under the sibling before it, A, as its last child, so demoting reverses the
    // promotion exactly.
    menuItem("tabRightTOCEntry")->trigger();
    EXPECT_EQ(tree_shape(), std::string("A(A1,A2),B,N,W,X"));
    // Through the view's forwarded command too.
    select("2");
    display().removeTOCEntry();
    EXPECT_EQ(tree_shape(), std::string("A(A1,A2),N,W,X"));
    // Three commands were run, so three undos are needed: first the removal of B, then the
    // demotion, then the promotion.
    display().undoManager().undo();
    display().undoManager().undo();
    display().undoManager().undo();
    EXPECT_EQ(tree_shape(), kContentsOriginal);
    EXPECT_EQ(display().beepCount(), 0);
}

TEST_F(JXSearchDrawerContentsTest, ANewEntryIsTitledFromTheSelectionPlacedByItsPageAndOpenForEditing)
{
    // "Chapter One", a line break and "Intro" selected on page 2.
    display().gotoPageIndexSelectText(1, 0, 17);
    // The range of 17 characters is 11 for "Chapter One", one for the line break and 5 for
    // "Intro". The check makes sure there is a selection before the title is judged by it.
    ASSERT_TRUE(display().pageTextSelection().hasTextSelectionOnPage(1));
    display().addTOCEntry();
    QCoreApplication::processEvents();
    // The title stops at the line break. The entry leads to page 2, so it goes in front of B, the
    // first top-level entry that leads to a later page.
    EXPECT_EQ(tree_shape(), std::string("A(A1,A2),Chapter One,B,N,W,X"));
    EXPECT_TRUE(tree().isEditingTitle());
    // The view places its title editor in the viewport, so that is where it is looked for.
    auto *editor = tree().viewport()->findChild<QLineEdit *>();
    ASSERT_TRUE(editor);
    // The whole title is selected, so the keys typed next replace it instead of adding to it.
    EXPECT_EQ(editor->selectedText(), QStringLiteral("Chapter One"));
    // The title typed over it, and Return.
    editor->setFocus();
    // The blanks at both ends are typed on purpose: the title is expected to come out as
    // "Opening".
    QTest::keyClicks(editor, QStringLiteral("  Opening "));
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(tree_shape(), std::string("A(A1,A2),Opening,B,N,W,X"));
    // The Edit menu names the step for what it was, not as typing in a text.
    EXPECT_EQ(display().undoManager().undoActionName(), QStringLiteral("Rename TOC Entry"));
    // Undo takes back the rename, then the entry.
    display().undoManager().undo();
    EXPECT_EQ(display().undoManager().redoActionName(), QStringLiteral("Rename TOC Entry"));
    EXPECT_EQ(tree_shape(), std::string("A(A1,A2),Chapter One,B,N,W,X"));
    display().undoManager().undo();
    EXPECT_EQ(tree_shape(), kContentsOriginal);

    // Without a selection on the page: "Page" and its number, at the end when no entry leads to a later page.
    display().gotoPageNo(2);
    // An empty range clears the selection, so the title cannot come from text and the page number
    // has to supply it. Page index 2 gives "Page 3".
    display().pageTextSelection().setCharSelection({});
    display().addTOCEntry();
    // B leads to page 3 itself, which is not later than page 3, and N, W and X lead to no page, so
    // the entry goes last.
    EXPECT_EQ(tree_shape(), std::string("A(A1,A2),B,N,W,X,Page 3"));
}

TEST_F(JXSearchDrawerContentsTest, DeleteAndBackspaceRemoveInThePaneOnly)
{
    select("1.1");
    // select() sets the current entry but does not move the keyboard focus, so the pane is given
    // it before keys are pressed.
    tree().setFocus();
    QTest::keyClick(&tree(), Qt::Key_Delete);
    EXPECT_EQ(tree_shape(), std::string("A(A2),B,N,W,X"));
    // Removing A1 changed the numbering inside A alone, so "2" still names B.
    select("2");
    QTest::keyClick(&tree(), Qt::Key_Backspace);
    EXPECT_EQ(tree_shape(), std::string("A(A2),N,W,X"));
    EXPECT_EQ(display().undoManager().undoActionName(), QStringLiteral("Remove TOC Entry"));
    display().undoManager().undo();
    display().undoManager().undo();
    EXPECT_EQ(tree_shape(), kContentsOriginal);
}

TEST_F(JXSearchDrawerContentsTest, ADropOntoTheDraggedEntryOrItsChildIsRefusedAndElsewhereMoves)
{
    // A has to be open, or the row of A2 would have no place to drop on.
    tree().expand(at("1"));
    QCoreApplication::processEvents();
    // Starts as true so that a false afterwards must have come from the drag itself.
    bool accepted = true;
    // Taking A into A2 would make it a descendant of itself and cut the branch off from the
    // outline.
    dragEvents(at("1"), at("1.2"), true, &accepted);
    EXPECT_FALSE(accepted);
    dragEvents(at("1"), at("1"), true, &accepted);
    EXPECT_FALSE(accepted);
    EXPECT_EQ(tree_shape(), kContentsOriginal);
    // A refused drop must not leave an empty step behind for the Undo command.
    EXPECT_FALSE(display().undoManager().canUndo());
    // A drop onto an entry makes the dragged one its child, so A2 ends under B and not beside it.
    dragEvents(at("1.2"), at("2"), true, &accepted);
    EXPECT_TRUE(accepted);
    EXPECT_EQ(tree_shape(), std::string("A(A1),B(A2),N,W,X"));
    EXPECT_EQ(display().undoManager().undoActionName(), QStringLiteral("Move TOC Entry"));
    display().undoManager().undo();
    EXPECT_EQ(tree_shape(), kContentsOriginal);
}

TEST_F(JXSearchDrawerContentsTest, AClickFollowsTheEntry)
{
    auto opener = std::make_shared<TocRecordingOpener>();
    // The recorder must be in place before the first click, since two of the entries carry file
    // addresses that would otherwise go to the real opener.
    JXFolivoLinkOpener::install(opener);
    const auto click = [&](const char *path) {
        const QRect row = tree().visualRect(at(path));
        QTest::mouseClick(tree().viewport(), Qt::LeftButton, Qt::NoModifier, row.center());
        QCoreApplication::processEvents();
    };
    // Nowhere: a beep.
    const int beeps = display().beepCount();
    click("3");
    EXPECT_EQ(display().beepCount(), beeps + 1);
    // A page: shown, and the keyboard stays in the pane.
    tree().setFocus();
    click("2");
    // Pages count from 0 here, so page 3, where B leads, is 2.
    EXPECT_EQ(display().startingPageInView(), 2);
    EXPECT_FALSE(display().hasFocus());
    // A PDF file's address opens here; a program's only asks, and the answer no runs nothing.
    click("4");
    click("5");
    // The whole list is compared: W opened once by its path, and X added nothing after its
    // question was answered with no.
    EXPECT_EQ(opener->calls, QStringList{QStringLiteral("here /x/Y.PDF")});
    EXPECT_EQ(opener->questions.size(), 1);
    EXPECT_EQ(display().beepCount(), beeps + 1);
}

TEST_F(JXSearchDrawerContentsTest, WithoutTheRightToAssembleEveryEditAlertsAndChangesNothing)
{
    // qpdf works on files, so the fixture is written out before the restricted copy is made from
    // it.
    const QString plain = writeFile(m_dir, QStringLiteral("plain.pdf"), contentsPaneFixture());
    const QString locked = m_dir.filePath(QStringLiteral("locked.pdf"));
    ASSERT_EQ(runTool(QStringLiteral("qpdf"), {QStringLiteral("--allow-weak-crypto"), QStringLiteral("--encrypt"), QString(),
                                               QStringLiteral("o"), QStringLiteral("128"), QStringLiteral("--assemble=n"),
                                               QStringLiteral("--"), plain, locked})
                  .exitCode,
              0);
    // The window was built on the old document, so it is taken down before the document is
    // replaced.
    m_window.reset();
    m_document = std::make_shared<JXFolivoDocument>();
    m_document->setPrompter(m_prompter);
    ASSERT_TRUE(m_document->readFromFile(locked, JXFolivoDocument::pdfTypeName()));
    // If the file came out with the right to assemble, the edits would succeed and the test would
    // say nothing about the refusal, so it stops here.
    ASSERT_FALSE(m_document->canAssembleDocument());
    m_window = std::make_unique<JXFolivoDocumentWindow>(m_document);
    m_window->resize(1000, 700);
    m_window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
    display().viewSidebarAction(JXSearchDrawer::kContents);
    // A2 is the entry for which all four commands are allowed, so the missing permission is what
    // stops them and not the entry's position.
    select("1.2");
    for (const QByteArray &command : {"addTOCEntry", "removeTOCEntry", "tabRightTOCEntry", "tabLeftTOCEntry"})
        drawer().perform(command);
    // Checked with ASSERT because the lines below index into the list. The alerts stand in the
    // order of the commands, so number 3 belongs to tabLeftTOCEntry.
    ASSERT_EQ(m_prompter->alerts.size(), 4u);
    EXPECT_EQ(m_prompter->alerts[0].title, QStringLiteral("Add TOC Entry"));
    EXPECT_EQ(m_prompter->alerts[3].title, QStringLiteral("Promote TOC Entry"));
    EXPECT_EQ(tree_shape(), kContentsOriginal);
    EXPECT_FALSE(display().undoManager().canUndo());
}

TEST_F(JXSearchDrawerContentsTest, OpenStatesAreSavedAndANewOutlineKeepsItsOpenEntryOpen)
{
    // Opened in the pane: a positive count; closed again: negative.
    tree().expand(at("1"));
    // Reads the file into a fresh document, so the answer comes from what was saved and not from
    // the tree in memory. It reports on the first top-level entry and needs an outline with at
    // least one.
    auto count = [&](const QString &path) {
        auto reread = std::make_shared<JXFolivoDocument>();
        EXPECT_TRUE(reread->readFromFile(path, JXFolivoDocument::pdfTypeName()));
        const auto &first = reread->pdfDocument()->outlines()->children().front();
        return std::pair{first->isExpanded(), first->numberOfChildren()};
    };
    EXPECT_EQ(count(save(QStringLiteral("open.pdf"))), (std::pair{true, size_t(2)}));
    tree().collapse(at("1"));
    const QString closed = save(QStringLiteral("closed.pdf"));
    EXPECT_EQ(count(closed), (std::pair{false, size_t(2)}));
    // qpdf reads the file as a second opinion, independent of the reader used in count().
    const ToolResult json = runTool(QStringLiteral("qpdf"), {QStringLiteral("--json"), QStringLiteral("--json-key=outlines"), closed});
    const QJsonObject first = QJsonDocument::fromJson(json.out).object().value(QStringLiteral("outlines")).toArray().at(0).toObject();
    // A missing entry would also read as not open below, so the title shows that the right one was
    // found.
    EXPECT_EQ(first.value(QStringLiteral("title")).toString(), QStringLiteral("A"));
    EXPECT_FALSE(first.value(QStringLiteral("open")).toBool());

    // A file without an outline: two entries, the second under the first, the first opened.
    open(contentsPaneFixture(false));
    ASSERT_FALSE(HasFatalFailure());
    display().gotoPageNo(0);
    display().addTOCEntry();
    // Return closes the title editor and keeps the proposed title, so the next entry starts with
    // no edit pending.
    QTest::keyClick(tree().viewport()->findChild<QLineEdit *>(), Qt::Key_Return);
    display().gotoPageNo(1);
    display().addTOCEntry();
    QTest::keyClick(tree().viewport()->findChild<QLineEdit *>(), Qt::Key_Return);
    select("2");
    display().tabRightTOCEntry();
    // The first entry had no children until the demotion, so it is opened here for the saved file
    // to carry an open state.
    tree().expand(at("1"));
    EXPECT_EQ(tree_shape(), std::string("Page 1(Page 2)"));
    const QString fresh = save(QStringLiteral("fresh.pdf"));
    EXPECT_EQ(count(fresh), (std::pair{true, size_t(1)}));
    // The saved file goes through a new window, so the open state checked next comes from the file
    // and not from the old tree.
    open(readFile(fresh));
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(tree().isExpanded(at("1")));
}

TEST_F(JXSearchDrawerContentsTest, DeletingAPageWhoseEntriesShowKeepsTheTreeInStep)
{
    tree().expand(at("1"));
    // The current entry is A2, the one about to vanish with its page, which is the hardest case
    // for the view.
    select("1.2");
    JXFolivoThumbDisplay &thumbs = *drawer().thumbDisplay();
    thumbs.selectPageIndex(1);
    thumbs.delete_(QString());
    ASSERT_EQ(m_document->pageCount(), 2u);
    // A2 led to page 2 and goes with it, while A1 leads to page 1 and stays under A.
    EXPECT_EQ(tree_shape(), std::string("A(A1),B,N,W,X"));
    EXPECT_EQ(model().rowCount(at("1")), 1);
    // The view reads only live entries: every row it shows has its entry.
    for (int row = 0; row < model().rowCount(); ++row)
        EXPECT_NE(model().itemAt(model().index(row, 0)), nullptr);
    display().undoManager().undo();
    ASSERT_EQ(m_document->pageCount(), 3u);
    QCoreApplication::processEvents();
    // The model's rows are compared with the outline's own children, so a model left behind by the
    // undo would show a different count.
    EXPECT_EQ(model().rowCount(), int(model().root()->numberOfChildren()));
    EXPECT_NE(tree_shape().find("A2"), std::string::npos);
}

// The corpus's outlines: one whose items loop opens, edits and saves; the others take every edit
// and save as they are read back.
class JXSearchDrawerContentsCorpusTest : public JXSearchDrawerContentsTest {};

TEST_F(JXSearchDrawerContentsCorpusTest, CorpusOutlinesOpenEditAndSave)
{
    for (const char *name : {"outlines-with-loop.pdf", "outlines-with-actions.pdf", "page-labels-and-outlines.pdf", "direct-outlines.pdf"}) {
        SCOPED_TRACE(name);
        const QString path = corpusDir() + QStringLiteral("/qpdf/") + QString::fromLatin1(name);
        // The skip returns from the whole test, so the first missing file also ends the loop for
        // the names after it.
        if (!QFile::exists(path))
            GTEST_SKIP() << "no corpus";
        open(readFile(path));
        ASSERT_FALSE(HasFatalFailure());
        // The paths used below begin with "1", so the outline must hold at least one entry.
        ASSERT_GT(model().rowCount(), 0);
        const std::string before = tree_shape();
        select("1");
        display().addTOCEntry();
        if (auto *editor = tree().viewport()->findChild<QLineEdit *>())
            QTest::keyClick(editor, Qt::Key_Return);
        // Demoting needs an earlier sibling, so an outline with a single top-level entry passes
        // this step by.
        if (model().rowCount() > 1) {
            select("2");
            display().tabRightTOCEntry();
        }
        select("1");
        display().removeTOCEntry();
        const std::string after = tree_shape();
        const QString saved = save(QStringLiteral("edited-%1").arg(QString::fromLatin1(name)));
        auto reread = std::make_shared<JXFolivoDocument>();
        ASSERT_TRUE(reread->readFromFile(saved, JXFolivoDocument::pdfTypeName()));
        // The shape read from the file must equal the one in memory after the edits, whatever they
        // did to this particular outline.
        EXPECT_EQ(outlineShape(*reread->pdfDocument()->outlines()).toStdString(), after);
        // The number of steps differs with the outline, so undo runs until nothing is left. This
        // also shows that saving in between does not cut the history off.
        while (display().undoManager().canUndo())
            display().undoManager().undo();
        EXPECT_EQ(tree_shape(), before);
    }
}
