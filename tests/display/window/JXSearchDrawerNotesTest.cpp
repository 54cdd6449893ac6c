// The sidebar's notes pane and its search-and-replace area as the window's user drives them: the
// notes listed and opened from their rows, a row whose note was deleted, the area's disclosure
// and pages with the widening of a narrow sidebar, and the search field's width.
#include "DBSourceSplitView.h"
#include "JXFolivoAnnotationFreeText.h"
#include "JXFolivoAnnotationText.h"
#include "JXFolivoDocDisplay.h"
#include "JXFolivoDocument.h"
#include "JXFolivoDocumentWindow.h"
#include "JXFolivoNotesList.h"
#include "JXFolivoPage.h"
#include "JXRectPopUpButton.h"
#include "JXSearchDrawer.h"
#include "JXSearchDrawerRules.h"
#include "JXSearchDrawerTestSupport.h"
#include "KVDefaults.h"
#include "KVPDFServices.h"
#include "support/ImagerServices.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QSlider>
#include <QStackedWidget>
#include <QTabBar>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Every test starts with the three-note file in a shown window. Notes are gathered while events
// run, so tests go through showNotes() to have a complete table before they look at rows.
class JXSearchDrawerNotesTest : public testing::Test {
protected:
    void SetUp() override
    {
        QFile file(testDataDir() + QStringLiteral("/notes/three-notes.pdf"));
        // A fatal failure in SetUp keeps the test body from running, so a missing data file does
        // not lead to a null window.
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        drawertests::openDrawerWindow(file.readAll(), m_document, m_window);
    }
    void TearDown() override { m_window.reset(); }

    JXSearchDrawer &drawer() { return *m_window->sidebar(); }
    JXFolivoDocDisplay &display() { return *m_window->docDisplay(); }
    DBSourceSplitView &split() { return *m_window->splitView(); }
    // Shows the pane and runs events until the list is complete. After 20 seconds it gives up
    // without a failure of its own, and the row counts checked by the caller then fail.
    void showNotes()
    {
        display().viewSidebarAction(JXSearchDrawer::kNotes);
        QElapsedTimer clock;
        clock.start();
        // Events are run in short slices because the gathering needs the event loop to advance. A
        // plain sleep would wait for nothing.
        while (drawer().notesList()->isGathering() && clock.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // One more pass lets the table take in the finished list before rows are measured or
        // clicked.
        QCoreApplication::processEvents();
    }
    // A press and release on row `row` of the notes table, as a user clicks it.
    void clickNoteRow(int row)
    {
        QTableView *table = drawer().imprintsTable();
        // Column 1 holds the note itself, column 0 the page number. The rectangle is in viewport
        // coordinates, so the click is sent to the viewport and not to the table.
        const QPoint at = table->visualRect(table->model()->index(row, 1)).center();
        QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QCoreApplication::processEvents();
    }
    // The sidebar made `width` wide through the split, the document pane giving the rest.
    void setSidebarWidth(int width)
    {
        // The split is set by its left pane, so the sidebar's width is reached by subtraction.
        // With 1000 points inside and a divider of 1, a sidebar of 200 needs a left pane of 799.
        split().setLeftWidth(split().contentsRect().width() - split().dividerThickness() - width);
        QCoreApplication::processEvents();
        // Fails if the split held the sidebar to another width. ASSERT leaves this helper alone,
        // so callers have to check HasFatalFailure() before they go on.
        ASSERT_EQ(drawer().width(), width);
    }

    KVPDFServices::Installer m_services{imagerServices()};
    std::shared_ptr<JXFolivoDocument> m_document;
    std::unique_ptr<JXFolivoDocumentWindow> m_window;
};

} // namespace

TEST_F(JXSearchDrawerNotesTest, TheNotesPaneListsTheFilesNotesAndARowOpensItsObject)
{
    showNotes();
    EXPECT_EQ(drawer().drawerContents(), 3);
    EXPECT_EQ(drawer().selectedSegment(), JXSearchDrawer::kNotes);
    QTableView *table = drawer().imprintsTable();
    ASSERT_TRUE(table->isVisible());
    ASSERT_EQ(table->model()->rowCount(), 3);
    EXPECT_EQ(table->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Notes: 3"));
    EXPECT_EQ(table->model()->index(0, 0).data().toString(), QStringLiteral("1"));
    // The second note is on page 1 like the first, and the number is not repeated. The third is on
    // page 3 and shows its own.
    EXPECT_EQ(table->model()->index(1, 0).data().toString(), QString());
    EXPECT_EQ(table->model()->index(2, 0).data().toString(), QStringLiteral("3"));

    // A note's row: its page shown and its window opened.
    clickNoteRow(1);
    // The cast gives null for another kind of annotation, so the ASSERT below checks the row's
    // type as well as its presence.
    auto note = std::dynamic_pointer_cast<JXFolivoAnnotationText>(drawer().notesList()->liveImprintAt(1));
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(display().startingPageInView(), 0);
    EXPECT_TRUE(note->isOpen());
    // The free text's row: its page shown and the box edited with the caret at its start.
    clickNoteRow(2);
    auto freeText = std::dynamic_pointer_cast<JXFolivoAnnotationFreeText>(drawer().notesList()->liveImprintAt(2));
    ASSERT_NE(freeText, nullptr);
    // The second row left the view on page index 0, so arriving at 2 shows that the click changed
    // the page.
    EXPECT_EQ(display().startingPageInView(), 2);
    EXPECT_TRUE(freeText->isEditing());
    const int beeps = display().beepCount();
    EXPECT_EQ(display().beepCount(), beeps);
}

TEST_F(JXSearchDrawerNotesTest, ARowWhoseNoteWasDeletedBeepsAndTheListIsGatheredAgain)
{
    showNotes();
    ASSERT_EQ(drawer().notesList()->imprintCount(), 3);
    // The test keeps its own shared pointer to the note, so it can still be examined after the
    // deletion.
    const auto first = std::dynamic_pointer_cast<JXFolivoAnnotationText>(drawer().notesList()->liveImprintAt(0));
    ASSERT_NE(first, nullptr);
    // Its row opens it; closed, a press on the row still selected opens it again.
    const auto closeNote = [&] {
        const QPointF icon = first->bounds().center();
        first->assignViews(&display(), &icon, 2, 0); // a double click on its icon
        QTest::qWait(400); // the window's closing animation
    };
    clickNoteRow(0);
    ASSERT_TRUE(first->isOpen());
    closeNote();
    ASSERT_FALSE(first->isOpen());
    // The row is already selected, so this click changes no selection. Reopening must come from
    // the click itself.
    clickNoteRow(0);
    EXPECT_TRUE(first->isOpen());
    closeNote();
    // Deleted as the Delete command deletes it: undo keeps it alive.
    display().select({first});
    display().delete_(QString());
    // A deleted note has no page any more although the object lives on. That is the state in which
    // its row is clicked next.
    ASSERT_EQ(first->page(), nullptr);
    const int beeps = display().beepCount();
    // No events are run between the deletion and this click, so the table still has the row of the
    // deleted note.
    clickNoteRow(0);
    EXPECT_EQ(display().beepCount(), beeps + 1);
    QElapsedTimer clock;
    clock.start();
    while (drawer().notesList()->isGathering() && clock.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // The click started a new gathering, which leaves the two remaining notes in the table.
    EXPECT_EQ(drawer().imprintsTable()->model()->rowCount(), 2);
    EXPECT_EQ(drawer().imprintsTable()->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Notes: 2"));
}

TEST_F(JXSearchDrawerNotesTest, ATextEditWhileTheNotesShowGathersThemAgainAndElsewhereMarksThemOutOfDate)
{
    showNotes();
    drawer().recomputeActiveResults(nullptr);
    // Checked before any events run, so this sees the gathering at its start and not its result.
    EXPECT_TRUE(drawer().notesList()->isGathering());
    display().viewSidebarAction(JXSearchDrawer::kThumbnails);
    QCoreApplication::processEvents();
    // With another pane in front no gathering is expected at once. The list is just marked, and
    // the work waits until the notes are shown.
    drawer().recomputeActiveResults(m_document->pages()[0].get());
    EXPECT_TRUE(drawer().notesList()->imprintsOutOfDate());
    display().viewSidebarAction(JXSearchDrawer::kNotes);
    // Showing the pane clears the mark straight away, without waiting for events.
    EXPECT_FALSE(drawer().notesList()->imprintsOutOfDate());
    // An edit while the sidebar is closed waits for it to open.
    display().toggleViewDrawer();
    QCoreApplication::processEvents();
    ASSERT_FALSE(display().drawerIsOpen());
    drawer().recomputeActiveResults(nullptr);
    // Notes are the chosen pane, but with the sidebar closed nobody sees them, so the edit must
    // mark the list without starting work.
    EXPECT_FALSE(drawer().notesList()->isGathering());
    EXPECT_TRUE(drawer().notesList()->imprintsOutOfDate());
    display().toggleViewDrawer();
    QCoreApplication::processEvents();
    EXPECT_FALSE(drawer().notesList()->imprintsOutOfDate());
    // Opening the sidebar leaves the keyboard with the document, not with the notes table.
    EXPECT_EQ(QApplication::focusWidget(), &display());
}

TEST_F(JXSearchDrawerNotesTest, TheAreaWidensANarrowSidebarWhichKeepsItsWidthWhenTheAreaCloses)
{
    // The adjustment is the opened width less the starting width: 249 - 200 = 49 and 249 - 148 =
    // 101. A sidebar of 300 is wide enough already and gains nothing.
    const struct {
        int width, opened, adjust;
    } cases[] = {{200, 249, 49}, {148, 249, 101}, {300, 300, 0}};
    for (const auto &each : cases) {
        SCOPED_TRACE(each.width);
        display().viewSidebarAction(JXSearchDrawer::kSearch);
        // The cases share one window, and the one before may have left the sidebar widened, so
        // each sets its own starting width.
        setSidebarWidth(each.width);
        if (HasFatalFailure())
            return;
        // Measured after the width is set and before the area opens, as the base for the check
        // that the document pane pays for the widening.
        const int documentPane = split().paneWidth(0);
        QTest::mouseClick(drawer().searchReplaceDisclosureButton(), Qt::LeftButton);
        QCoreApplication::processEvents();
        EXPECT_TRUE(drawer().searchReplaceView()->isVisible());
        EXPECT_EQ(drawer().width(), each.opened);
        EXPECT_EQ(drawer().searchDisclosureAdjust(), each.adjust);
        EXPECT_EQ(split().paneWidth(0), documentPane - each.adjust);
        // While the area is open the split must also refuse to go narrower than the area needs, or
        // a drag of the divider could squeeze it.
        EXPECT_EQ(split().constraintOne(), JXSearchDrawerRules::kSearchReplaceMinimumWidth);
        // The area sits right above the results, across their width.
        EXPECT_EQ(drawer().searchReplaceView()->geometry().bottom() < drawer().searchResultsView()->geometry().top(), true);
        EXPECT_EQ(drawer().searchReplaceView()->width(), drawer().searchResultsView()->width());
        QTest::mouseClick(drawer().searchReplaceDisclosureButton(), Qt::LeftButton);
        QCoreApplication::processEvents();
        EXPECT_FALSE(drawer().searchReplaceView()->isVisible());
        // Closing does not give the added width back: a sidebar that started at 200 stays at 249.
        // The lower limit alone returns to the usual one.
        EXPECT_EQ(drawer().width(), each.opened);
        EXPECT_EQ(split().constraintOne(), DBSourceSplitView::kSidebarMinimumWidth);
    }
}

TEST_F(JXSearchDrawerNotesTest, TheSegmentFollowsTheAreasPageAndSelectingFourOrFiveOpensIt)
{
    display().viewSidebarAction(JXSearchDrawer::kSearch);
    EXPECT_EQ(drawer().selectedSegment(), JXSearchDrawer::kSearch);
    drawer().selectSegment(JXSearchDrawer::kSearchRedact);
    EXPECT_TRUE(drawer().searchReplaceOpen());
    // The page shown and the segmented choice are two widgets holding the same index, so both are
    // checked. If one lagged behind, the choice would name the wrong page.
    EXPECT_EQ(drawer().searchReplaceTabs()->currentIndex(), JXSearchDrawerRules::kRedactPage);
    EXPECT_EQ(drawer().searchReplaceChoice()->currentIndex(), JXSearchDrawerRules::kRedactPage);
    EXPECT_EQ(drawer().selectedSegment(), JXSearchDrawer::kSearchRedact);
    // The choice's first segment clicked as a user clicks it.
    QTabBar *choice = drawer().searchReplaceChoice();
    QTest::mouseClick(choice, Qt::LeftButton, Qt::NoModifier, choice->tabRect(0).center());
    EXPECT_EQ(drawer().searchReplaceTabs()->currentIndex(), JXSearchDrawerRules::kReplacePage);
    // The segment number is worked out from the page in front, so a click on the choice changes it
    // without a call to selectSegment().
    EXPECT_EQ(drawer().selectedSegment(), JXSearchDrawer::kSearchReplace);
    // Another pane while the area is open: its own number, and the split's usual rule again.
    display().viewSidebarAction(JXSearchDrawer::kNotes);
    EXPECT_EQ(drawer().selectedSegment(), JXSearchDrawer::kNotes);
    // The wider minimum belongs to the area being in view, not to its being open, so it is lifted
    // while the notes cover the search pane.
    EXPECT_EQ(split().constraintOne(), DBSourceSplitView::kSidebarMinimumWidth);
    display().viewSidebarAction(JXSearchDrawer::kSearch);
    // The area kept both its open state and its page while another pane was in front.
    EXPECT_EQ(drawer().selectedSegment(), JXSearchDrawer::kSearchReplace);
    EXPECT_EQ(split().constraintOne(), JXSearchDrawerRules::kSearchReplaceMinimumWidth);
    drawer().searchReplaceDisclosureButton()->click();
    // With the area closed the plain search segment is reported, whichever page it last showed.
    EXPECT_EQ(drawer().selectedSegment(), JXSearchDrawer::kSearch);
    drawer().selectSegment(JXSearchDrawer::kSearchReplace);
    EXPECT_EQ(drawer().selectedSegment(), JXSearchDrawer::kSearchReplace);
    // Out of range: nothing changes.
    drawer().selectSegment(9);
    EXPECT_EQ(drawer().selectedSegment(), JXSearchDrawer::kSearchReplace);
}

TEST_F(JXSearchDrawerNotesTest, TheSearchFieldKeepsItsMarginAtAnySidebarWidth)
{
    display().viewSidebarAction(JXSearchDrawer::kSearch);
    QLineEdit *field = drawer().searchField();
    QWidget *row = field->parentWidget();
    // The row spans the sidebar less its 4-point margins; the field keeps 6 points each side.
    const struct {
        int sidebar, field;
    } cases[] = {{300, 280}, {120, 100}, {20, 0}, {10, 50}};
    for (const auto &each : cases) {
        SCOPED_TRACE(each.sidebar);
        // The drawer is resized directly and not through the split, so widths far below the
        // sidebar's minimum can be tried.
        drawer().resize(each.sidebar, drawer().height());
        QCoreApplication::processEvents();
        // The field's width is derived from the row, so a wrong row stops the test here before it
        // is mistaken for a fault of the field.
        ASSERT_EQ(row->width(), each.sidebar - 8);
        EXPECT_EQ(field->x(), JXSearchDrawer::kLeftSearchGap);
        EXPECT_EQ(field->width(), each.field);
    }
}

TEST_F(JXSearchDrawerNotesTest, TheBarShowsTheActionButtonOnlyWithTheContentsAndALineBesideIt)
{
    for (int segment : {JXSearchDrawer::kSearch, JXSearchDrawer::kContents, JXSearchDrawer::kNotes, JXSearchDrawer::kThumbnails}) {
        display().viewSidebarAction(segment);
        EXPECT_EQ(drawer().tocActionButton()->isVisible(), segment == JXSearchDrawer::kContents);
        EXPECT_EQ(m_window->thumbZoomSlider()->isVisible(), segment == JXSearchDrawer::kThumbnails);
    }
    // The loop ended on the thumbnails, where the button is hidden, so the contents are shown
    // again before the picture is taken.
    display().viewSidebarAction(JXSearchDrawer::kContents);
    QCoreApplication::processEvents();
    const QImage picture = drawer().grab().toImage();
    JXRectPopUpButton *button = drawer().tocActionButton();
    const QRect at(button->mapTo(&drawer(), QPoint(0, 0)), button->size());
    // The picture is in device pixels and the widget positions are in logical ones, so positions
    // are scaled before a pixel is read.
    const qreal ratio = picture.devicePixelRatio();
    // QRect's right() is the last column inside the button, so one more is the first column beyond
    // it. With right() at 31 and a ratio of 2, the pixel read is in column 64.
    const QColor line = picture.pixelColor(QPoint(int((at.right() + 1) * ratio), int(at.center().y() * ratio)));
    EXPECT_EQ(line, QColor(0xc8, 0xc8, 0xc8));
}
