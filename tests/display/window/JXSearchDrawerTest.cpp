// The sidebar's panes and its search as the window's user drives them: the pane chooser, the Find
// commands (show, next and previous with their beeps at the ends, the selection used for find),
// Escape in the field, a result row selecting its text in the view, and a row inside a text box
// opening the box with the match selected.
#include "JXFolivoDocDisplay.h"
#include "JXFolivoDocScrollingView.h"
#include "JXFolivoDocument.h"
#include "JXFolivoDocumentSearch.h"
#include "JXFolivoDocumentWindow.h"
#include "JXFolivoPage.h"
#include "JXFolivoTextImprint.h"
#include "JXFolivoTextSelection.h"
#include "JXFolivoThumbDisplay.h"
#include "document/JXImprintFixtures.h"
#include "JXSearchDrawer.h"
#include "JXSearchDrawerTestSupport.h"
#include "document/JXTextSelectionFixtures.h"
#include "JXTextView.h"
#include "KVDefaults.h"
#include "KVPDFDocument.h"
#include "KVPDFServices.h"
#include "support/ImagerServices.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Opens a real sidebar window on a small three-page document for each test, drives it through the
// commands, the field and the table a user would touch, then reads back the rows, the text
// selection and the beeps. Setting the field's text starts a search whose results arrive through
// the event loop, so tests must pump events before they read them. The window and document are
// shared fixture state, and a test needing a longer search replaces both through openWindowOn.
class JXSearchDrawerTest : public testing::Test {
protected:
    void SetUp() override
    {
        // "fox" occurs twice on page 0, never on page 1 and once on page 2, so a full search gives
        // three rows and has to pass over a page without matches.
        openWindowOn(textfixtures::textPages(
            {textfixtures::line(72, 700, "The quick brown fox") + textfixtures::line(72, 680, "jumps over the lazy fox"),
             textfixtures::line(72, 700, "nothing here"), textfixtures::line(72, 700, "a fox again")}));
    }
    // The document of `data` in a shown window of its own, replacing the one before.
    void openWindowOn(const QByteArray &data) { drawertests::openDrawerWindow(data, m_document, m_window); }
    void TearDown() override { m_window.reset(); }

    JXSearchDrawer &drawer() { return *m_window->sidebar(); }
    JXFolivoDocDisplay &display() { return *m_window->docDisplay(); }
    // Performs find action 1 first, then sets the text, which starts the search without a Return
    // key. The loop stops after 20 seconds without failing, so the caller's checks on the results
    // are what report a search that hung.
    void searchFor(const QString &string)
    {
        drawer().performFind(1);
        drawer().searchField()->setText(string);
        QElapsedTimer clock;
        clock.start();
        while (drawer().search()->isRunning() && clock.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    // Gives -1 when no row is selected, which keeps that case apart from row 0.
    int selectedRow()
    {
        const QModelIndexList rows = drawer().resultsTable()->selectionModel()->selectedRows();
        return rows.isEmpty() ? -1 : rows.front().row();
    }

    // Declared first so that it is destroyed last: members go in reverse order, and the window and
    // document are gone before the services are uninstalled.
    KVPDFServices::Installer m_services{imagerServices()};
    std::shared_ptr<JXFolivoDocument> m_document;
    std::unique_ptr<JXFolivoDocumentWindow> m_window;
};

} // namespace

TEST_F(JXSearchDrawerTest, ThePaneChooserShowsOnePaneAndTheSliderOnlyWithTheThumbnails)
{
    EXPECT_EQ(drawer().selectedSegment(), JXSearchDrawer::kThumbnails);
    EXPECT_TRUE(m_window->thumbZoomSlider()->isVisible());
    // Starts on a pane other than the one showing and comes back to the thumbnails last, so each
    // step is a real change and the slider is seen to return as well as to hide.
    for (int segment : {JXSearchDrawer::kSearch, JXSearchDrawer::kContents, JXSearchDrawer::kNotes, JXSearchDrawer::kThumbnails}) {
        display().viewSidebarAction(segment);
        EXPECT_EQ(drawer().selectedSegment(), segment);
        EXPECT_EQ(drawer().searchField()->isVisible(), segment == JXSearchDrawer::kSearch);
        EXPECT_EQ(m_window->thumbDisplay()->isVisible(), segment == JXSearchDrawer::kThumbnails);
        EXPECT_EQ(m_window->thumbZoomSlider()->isVisible(), segment == JXSearchDrawer::kThumbnails);
        // Both the returned value and the state inside it may be absent, so they are asserted
        // before being read. The item for the pane now showing must carry state 1.
        const std::optional<JXFolivoDocDisplay::MenuItemState> state = display().validateMenuItem("viewSidebarAction", segment);
        ASSERT_TRUE(state && state->state);
        EXPECT_EQ(*state->state, 1);
    }
}

TEST_F(JXSearchDrawerTest, FindNextAndPreviousWalkTheRowsSelectingTheirTextAndBeepAtTheEnds)
{
    searchFor(QStringLiteral("fox"));
    ASSERT_EQ(drawer().search()->resultCount(), 3);
    EXPECT_EQ(drawer().summaryLabel()->text(), QStringLiteral("3 found"));
    // The count runs on for the life of the display, so later checks compare against this starting
    // value.
    const int beeps = display().beepCount();
    display().performAltFindPanelAction(3); // nothing selected: nothing before
    EXPECT_EQ(display().beepCount(), beeps + 1);
    // Action 2 is Find Next: with no row selected it starts at row 0, and three calls visit rows
    // 0, 1 and 2.
    for (int row = 0; row < 3; ++row) {
        display().performAltFindPanelAction(2);
        EXPECT_EQ(selectedRow(), row);
        const JXFolivoDocumentSearch::Row result = *drawer().search()->resultAt(row);
        const JXFolivoTextSelection::CharSelection chars = display().pageTextSelection().charSelection();
        EXPECT_EQ(chars.startPage, result.page);
        EXPECT_EQ(chars.startChar, result.location);
        EXPECT_EQ(display().pageTextSelection().selectedText().text, QStringLiteral("fox"));
    }
    // A fourth Next at the last row beeps and stays on row 2; it does not wrap round to row 0.
    display().performAltFindPanelAction(2);
    EXPECT_EQ(display().beepCount(), beeps + 2);
    EXPECT_EQ(selectedRow(), 2);
    display().performAltFindPanelAction(3);
    EXPECT_EQ(selectedRow(), 1);
    // Row 1 is the second "fox" of the first page, so stepping back from the match on page 2 must
    // also move the text selection to page 0.
    EXPECT_EQ(display().pageTextSelection().charSelection().startPage, 0);
}

TEST_F(JXSearchDrawerTest, EscapeEmptiesTheFieldAndEndsTheSearch)
{
    searchFor(QStringLiteral("fox"));
    ASSERT_GT(drawer().search()->resultCount(), 0);
    QTest::keyClick(drawer().searchField(), Qt::Key_Escape);
    EXPECT_TRUE(drawer().searchField()->text().isEmpty());
    EXPECT_EQ(drawer().search()->resultCount(), 0);
    EXPECT_FALSE(drawer().search()->isRunning());
}

TEST_F(JXSearchDrawerTest, UseSelectionForFindTakesTheSelectedTextUpToItsFirstLineBreak)
{
    // Character 4 follows "The ". The 20 characters are 15 for "quick brown fox", one line break
    // and 4 for "jump".
    display().gotoPageIndexSelectText(0, 4, 20); // "quick brown fox\njump"
    ASSERT_TRUE(display().pageTextSelection().selectedText().text.contains(u'\n'));
    display().performAltFindPanelAction(7);
    EXPECT_EQ(drawer().searchField()->text(), QStringLiteral("quick brown fox"));
    EXPECT_EQ(drawer().selectedSegment(), JXSearchDrawer::kSearch);
    // With nothing selected and the focus back in the page view, action 7 has no text to take: it
    // beeps once and the field keeps its earlier string.
    display().selectNoneText();
    const int beeps = display().beepCount();
    display().setFocus();
    display().performAltFindPanelAction(7);
    EXPECT_EQ(display().beepCount(), beeps + 1);
    EXPECT_EQ(drawer().searchField()->text(), QStringLiteral("quick brown fox"));
}

TEST_F(JXSearchDrawerTest, ARowInsideATextBoxOpensTheBoxWithTheMatchSelected)
{
    // The text of page 1 has no "fox" of its own, so a match there can come only from the box.
    JXFolivoPage &page = *m_document->pages()[1];
    const auto box = fixtures::textBox(page, QStringLiteral("a boxed fox and more"), QRectF(72, 400, 200, 40));
    searchFor(QStringLiteral("fox"));
    int boxRow = -1;
    for (int k = 0; k < drawer().search()->resultCount(); ++k)
        if (drawer().search()->resultAt(k)->objectRow)
            boxRow = k;
    ASSERT_GE(boxRow, 0);
    EXPECT_EQ(drawer().search()->resultAt(boxRow)->page, 1);
    // Selecting the row is enough to bring its page into view, open the box's editor and select
    // the match.
    drawer().resultsTable()->selectRow(boxRow);
    EXPECT_EQ(display().startingPageInView(), 1);
    EXPECT_TRUE(box->isEditing());
    ASSERT_NE(box->textView(), nullptr);
    // "a boxed " takes up characters 0 to 7, so "fox" starts at 8 and is 3 long.
    EXPECT_EQ(box->textView()->selectedRange(), (JXGlyphRange{8, 3}));
    // The editor's selection is what Use Selection for Find reads while it has the keyboard.
    QCoreApplication::processEvents();
    if (display().inPlaceEditorSelectedText().isNull())
        GTEST_SKIP() << "the editor did not take the keyboard offscreen";
    EXPECT_EQ(display().inPlaceEditorSelectedText(), QStringLiteral("fox"));
}

// The edit must reach a search still running: on three pages the workers may be done before the
// test's next line, so this document has sixty.
TEST_F(JXSearchDrawerTest, AnEditDuringASearchStopsItAndItRunsAgainWholeOnceEditsPause)
{
    std::vector<QByteArray> pages;
    // Every third page, from k = 1, lacks the word: 20 of the 60 pages, leaving 40 matches.
    for (int k = 0; k < 60; ++k)
        pages.push_back(textfixtures::line(72, 700, k % 3 == 1 ? "nothing here" : "a fox again"));
    openWindowOn(textfixtures::textPages(pages));
    // A fatal assertion inside the helper returns only from the helper, so the test has to stop
    // itself before it uses a window that may not exist.
    if (HasFatalFailure())
        return;

    // These steps are spelled out because searchFor would wait for the search to finish, and the
    // edit has to arrive while it is running.
    drawer().performFind(1);
    drawer().searchField()->setText(QStringLiteral("fox"));
    ASSERT_TRUE(drawer().search()->isRunning());
    // Reports a change to the first page. The search must have stopped by the time the call
    // returns, since no events are processed before the next check.
    drawer().recomputeActiveResults(m_document->pages()[0].get());
    EXPECT_FALSE(drawer().search()->isRunning());
    EXPECT_TRUE(drawer().search()->searchOutOfDate());
    // qWait keeps the event loop turning, which the delayed restart needs; the extra 100 ms lets
    // it fall due before the loop below looks at isRunning.
    QTest::qWait(JXSearchDrawer::kRestartDelayMs + 100);
    QElapsedTimer clock;
    clock.start();
    while (drawer().search()->isRunning() && clock.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(drawer().search()->searchOutOfDate());
    // Exactly 40 rows and 60 pages show a restart from the first page: rows kept from the stopped
    // run would be counted twice, and a resumed run could miss pages.
    EXPECT_EQ(drawer().search()->resultCount(), 40);
    EXPECT_EQ(drawer().search()->pagesSearched(), 60);
}

// Closing the window mid-search waits for no more than the pages in the workers' hands, and
// every hold the search kept goes with it: run under the address sanitizer, a worker reading
// on into a freed document or page would be reported.
TEST_F(JXSearchDrawerTest, ClosingTheWindowMidSearchEndsTheWorkersAndFreesTheDocument)
{
    std::vector<QByteArray> pages;
    for (int k = 0; k < 200; ++k)
        pages.push_back(textfixtures::line(72, 700, "a fox") + textfixtures::line(330, 700, "in the second column"));
    openWindowOn(textfixtures::textPages(pages));
    if (HasFatalFailure())
        return;
    drawer().performFind(1);
    drawer().searchField()->setText(QStringLiteral("fox"));
    ASSERT_TRUE(drawer().search()->isRunning());
    // Held weakly so that the test does not itself keep the document alive; each lock() below
    // lasts only for its own expression.
    const std::weak_ptr<KVPDFDocument> engine = m_document->pdfDocument();
    QElapsedTimer clock;
    clock.start();
    // Closing before a worker has begun reading would prove nothing, so this waits until at least
    // one read is under way.
    while (engine.lock()->backgroundReadingCount() == 0 && clock.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_GT(engine.lock()->backgroundReadingCount(), 0) << "no worker read the document";
    EXPECT_LT(drawer().search()->pagesSearched(), 200);

    // No events run between these resets and the check, so the teardown itself must finish or drop
    // the workers' reads and release their holds.
    m_window.reset();
    m_document.reset();
    EXPECT_TRUE(engine.expired()) << "a worker or a job still holds the closed window's document";
}
