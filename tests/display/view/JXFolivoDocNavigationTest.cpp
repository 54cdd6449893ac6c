// Paging through the document view: where page up and down go, the rule that offers Page Down
// and End, the back and forward history (pages held weakly, kept across a save), and turning
// pages with undo, baked only when a PDF is written.
#include "JXDisplayTestSupport.h"
#include "document/JXDocumentTestSupport.h"
#include "JXFolivoDocDisplay.h"
#include "JXFolivoDocScrollingView.h"
#include "JXFolivoDocument.h"
#include "JXFolivoNavigationRules.h"
#include "JXFolivoPage.h"
#include "JXFolivoPrompter.h"
#include "JXFolivoSavePanel.h"
#include "KVLocalizedStrings.h"
#include "KVPDFDocument.h"
#include "KVPDFPage.h"
#include "KVUndoManager.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QScrollBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>

namespace {

using Shown = JXFolivoNavigationRules::Shown;

// The spreads as a reader pairs them, spelled out: the pages shown with `current`.
std::vector<long> spreadOf(long count, long current, bool facing, bool facingPageOne)
{
    if (!facing)
        return {current};
    std::vector<std::vector<long>> spreads;
    long page = 0;
    if (!facingPageOne)
        spreads.push_back({page++});
    for (; page < count; page += 2)
        spreads.push_back(page + 1 < count ? std::vector<long>{page, page + 1} : std::vector<long>{page});
    for (const auto &spread : spreads)
        if (std::find(spread.begin(), spread.end(), current) != spread.end())
            return spread;
    return {};
}

TEST(JXFolivoNavigationRulesTest, PageDownIsOfferedExactlyWhenAPageLiesAfterWhatIsShown)
{
    for (long count = 1; count <= 6; ++count)
        for (int layout = 0; layout < 3; ++layout) {
            const bool facing = layout > 0;
            const bool facingPageOne = layout == 1;
            for (long current = 0; current < count; ++current) {
                const std::vector<long> spread = spreadOf(count, current, facing, facingPageOne);
                const bool unseenAfter = spread.back() < count - 1;
                const Shown shown{count, current, facing, facingPageOne};
                SCOPED_TRACE(testing::Message() << count << " pages, current " << current << ", layout " << layout);
                EXPECT_EQ(JXFolivoNavigationRules::pageDownOK(shown), unseenAfter);
                const long target = JXFolivoNavigationRules::pageDownTarget(shown);
                if (unseenAfter) {
                    // Wherever page down lands, it shows a page that was not shown before.
                    const std::vector<long> next = spreadOf(count, target, facing, facingPageOne);
                    EXPECT_GT(next.front(), spread.back());
                } else {
                    EXPECT_EQ(target, -1);
                }
            }
        }
}

TEST(JXFolivoNavigationRulesTest, FacingStepsAndTheCasesTheOldRuleGotWrong)
{
    struct Row {
        Shown shown;
        bool pageDownOK;
        long down;
        long up;
    };
    const Row rows[] = {
        {{8, 0, true, true}, true, 2, -1},
        {{8, 5, true, true}, true, 7, 3},
        {{8, 1, true, true}, true, 3, 0},
        // Page 0 alone, page 1 unseen: the old rule (0 + 2 rounded to even < 1) withheld it.
        {{2, 0, true, false}, true, 1, -1},
        // Spread (0, 1) of three pages: page 2 is unseen.
        {{3, 1, true, true}, true, 2, 0},
        // The last spread: nothing after it, though the old toolbar rule offered it.
        {{6, 4, true, true}, false, -1, 2},
        {{5, 3, true, false}, false, -1, 1},
        {{1, 0, false, true}, false, -1, -1},
        {{0, 0, false, true}, false, -1, -1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << row.shown.pageCount << " pages, current " << row.shown.current);
        EXPECT_EQ(JXFolivoNavigationRules::pageDownOK(row.shown), row.pageDownOK);
        EXPECT_EQ(JXFolivoNavigationRules::pageDownTarget(row.shown), row.down);
        EXPECT_EQ(JXFolivoNavigationRules::pageUpTarget(row.shown), row.up);
    }
}

TEST(JXFolivoNavigationRulesTest, TheWheelTurnsThePageOnlyANotchPastItsEnd)
{
    struct Row {
        const char *name;
        std::vector<int> deltas; // Qt's angle deltas, one event each (negative: down the page)
        bool atTop;
        bool atBottom;
        int turn;    // what the last event answers
        int pending; // what is left gathered after it
    };
    const Row rows[] = {
        {"a notch down at the bottom turns to the next page", {-120}, false, true, 1, 0},
        {"a notch up at the top turns to the previous page", {120}, true, false, -1, 0},
        {"a page that fits turns either way", {-120}, true, true, 1, 0},
        {"a notch the page can still scroll by scrolls it", {-120}, true, false, 0, 0},
        {"a notch up at the bottom scrolls", {120}, false, true, 0, 0},
        {"fine wheels gather to a notch", {-40, -40, -40}, false, true, 1, 0},
        {"two thirds of a notch turns nothing yet", {-40, -40}, false, true, 0, -80},
        {"a turn the other way starts afresh", {-80, 60}, true, true, 0, 60},
        {"a big turn turns once", {-480}, false, true, 1, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        int pending = 0;
        int turn = 0;
        for (const int delta : row.deltas)
            turn = JXFolivoNavigationRules::wheelPageTurn(pending, delta, row.atTop, row.atBottom);
        EXPECT_EQ(turn, row.turn);
        EXPECT_EQ(pending, row.pending);
    }
    // Scrolling within the page between two fine turns at the end forgets the first.
    int pending = 0;
    JXFolivoNavigationRules::wheelPageTurn(pending, -80, false, true);
    JXFolivoNavigationRules::wheelPageTurn(pending, 40, false, false);
    EXPECT_EQ(JXFolivoNavigationRules::wheelPageTurn(pending, -80, false, true), 0);
}

class JXFolivoDocNavigationTest : public testing::Test {
protected:
    void SetUp() override { resetViewDefaults(); }
    void TearDown() override { JXFolivoDocument::setDefaultSavePanel(nullptr); }

    void show(int pages)
    {
        document = documentWithImprints(pages, {});
        view = showAtZoomOne(document, QSize(700, 500));
        display = view->docDisplay();
    }
    long current() const { return display->startingPageInView(); }

    std::shared_ptr<JXFolivoDocument> document;
    std::unique_ptr<JXFolivoDocScrollingView> view;
    JXFolivoDocDisplay *display = nullptr;
};

TEST_F(JXFolivoDocNavigationTest, FacingPageDownGoesTwoAheadAndStopsAtTheLastSpread)
{
    show(8);
    display->setFacingPagesView();
    display->pageDown(true);
    EXPECT_EQ(current(), 2);
    display->gotoPageNo(5);
    display->pageDown(true);
    EXPECT_EQ(current(), 7);
    EXPECT_FALSE(display->isPageDownOK());
    // End changes nothing on the last spread; Home goes back through the history.
    display->moveToEndOfDocument();
    EXPECT_EQ(current(), 7);
    display->moveToBeginningOfDocument();
    EXPECT_EQ(current(), 0);
    display->navigateBack();
    EXPECT_EQ(current(), 7);
}

TEST_F(JXFolivoDocNavigationTest, ContinuousPageDownIsOfferedWhileTheViewCanScrollFurtherDown)
{
    show(3);
    display->continuousScrolling(nullptr);
    QCoreApplication::processEvents();
    QScrollBar *bar = view->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(bar->minimum());
    EXPECT_TRUE(display->isPageDownOK());
    bar->setValue(bar->maximum());
    EXPECT_FALSE(display->isPageDownOK());
}

TEST_F(JXFolivoDocNavigationTest, BackRetracesJumpsForwardReplaysThemAndANewJumpClearsForward)
{
    show(8);
    display->linkForwardToPage(3);
    display->linkForwardToPage(6);
    display->navigateBack();
    EXPECT_EQ(current(), 3);
    display->navigateBack();
    EXPECT_EQ(current(), 0);
    display->navigateForward();
    EXPECT_EQ(current(), 3);
    display->navigateForward();
    EXPECT_EQ(current(), 6);
    display->navigateBack();
    display->linkForwardToPage(1);
    EXPECT_EQ(display->forwardStackSize(), 0u);
    EXPECT_TRUE(display->canNavigateForward()); // page down still can
    display->navigateBack();
    EXPECT_EQ(current(), 3);
    // A jump to the page shown records nothing.
    const size_t back = display->backStackSize();
    display->linkForwardToPage(3);
    EXPECT_EQ(display->backStackSize(), back);
}

TEST_F(JXFolivoDocNavigationTest, AnEmptyStackStepsAPageAndAModeChangeEmptiesTheHistory)
{
    show(4);
    display->navigateForward(true);
    EXPECT_EQ(current(), 1);
    display->navigateBack(true);
    EXPECT_EQ(current(), 0);
    display->linkForwardToPage(2);
    display->linkForwardToPage(3);
    ASSERT_EQ(display->backStackSize(), 2u);
    display->setFacingPagesView();
    EXPECT_EQ(display->backStackSize(), 0u);
    EXPECT_EQ(display->forwardStackSize(), 0u);
}

TEST_F(JXFolivoDocNavigationTest, APageThatLeftTheDocumentIsSkippedWithOneBeep)
{
    show(5);
    display->linkForwardToPage(2);
    display->linkForwardToPage(4);
    std::vector<std::shared_ptr<JXFolivoPage>> pages = document->pages();
    pages.erase(pages.begin() + 2);
    display->setPagesNoUndo(pages, std::vector<long>{3});
    ASSERT_EQ(current(), 3);
    const int beeps = display->beepCount();
    display->navigateBack(); // page 3 of the old order is gone
    EXPECT_EQ(display->beepCount(), beeps + 1);
    EXPECT_EQ(current(), 3);
    display->navigateBack();
    EXPECT_EQ(current(), 0);
    EXPECT_EQ(display->beepCount(), beeps + 1);
    // The page shown when the gone one was reached went forward.
    display->navigateForward();
    EXPECT_EQ(current(), 3);
}

TEST_F(JXFolivoDocNavigationTest, RotationUndoesByNameAndBakesOnlyWhenAPDFIsWritten)
{
    QTemporaryDir folder;
    const QString path = writeFile(folder, QStringLiteral("four.pdf"), PdfBuilder::withPages(4).build());
    document = std::make_shared<JXFolivoDocument>();
    ASSERT_TRUE(document->readFromFile(path, JXFolivoDocument::pdfTypeName()));
    document->setFilePath(path);
    auto panel = std::make_shared<JXRecordingSavePanel>();
    document->setSavePanel(panel);
    view = showAtZoomOne(document, QSize(700, 500));
    display = view->docDisplay();
    KVUndoManager &undo = display->undoManager();

    display->gotoPageNo(1);
    display->rotateRight(QString());
    QCoreApplication::processEvents(); // the step ends with the event
    EXPECT_EQ(document->pages()[1]->rotation(), 90u);
    EXPECT_EQ(undo.undoActionName(), KVLocalizedString(QStringLiteral("FolivoMenuRotate")));
    EXPECT_TRUE(document->isDocumentEdited());
    display->undo();
    EXPECT_EQ(document->pages()[1]->rotation(), 0u);
    EXPECT_FALSE(document->isDocumentEdited());
    display->redo();
    EXPECT_EQ(document->pages()[1]->rotation(), 90u);
    EXPECT_EQ(display->pageSelection(), std::vector<long>{1});

    // A cancelled Save As bakes nothing and keeps the history.
    EXPECT_FALSE(display->saveDocumentOnSaveRoad(true));
    EXPECT_TRUE(undo.canUndo());
    EXPECT_EQ(document->pages()[1]->rotation(), 90u);

    // A TIFF export is no PDF write: nothing baked, the history stays.
    panel->answers.push_back({folder.filePath(QStringLiteral("four.tiff")), 4, {}});
    EXPECT_TRUE(display->saveDocumentOnSaveRoad(true));
    EXPECT_TRUE(undo.canUndo());
    EXPECT_EQ(document->pages()[1]->rotation(), 90u);

    // History across the save: the read-back's pages stand at the same numbers.
    display->linkForwardToPage(3);
    ASSERT_TRUE(display->saveDocumentOnSaveRoad(false));
    const std::shared_ptr<KVPDFPage> turned = document->pages()[1]->pdfPage();
    EXPECT_EQ(turned->rotate().value_or(-1), 0);
    EXPECT_EQ(turned->mediaBox().size(), QSizeF(792, 612));
    EXPECT_EQ(document->pages()[1]->bounds().size(), QSizeF(792, 612));
    // An unturned page is written as it was: no Rotate entry comes into it.
    EXPECT_FALSE(document->pages()[0]->pdfPage()->rotate().has_value());
    display->navigateBack();
    EXPECT_EQ(current(), 1);
    EXPECT_EQ(display->beepCount(), 0);
    // The turn, baked in, still undoes on the read-back page: it shows upright again.
    ASSERT_TRUE(undo.canUndo());
    display->undo();
    EXPECT_EQ(document->pages()[1]->bounds().size(), QSizeF(612, 792));
    EXPECT_TRUE(document->isDocumentEdited());
}

TEST_F(JXFolivoDocNavigationTest, WithoutPermissionToAssembleRotationAlertsAndChangesNothing)
{
    QTemporaryDir folder;
    const QString plain = writeFile(folder, QStringLiteral("plain.pdf"), PdfBuilder::withPages(1).build());
    const QString locked = folder.filePath(QStringLiteral("locked.pdf"));
    ASSERT_EQ(runTool(QStringLiteral("qpdf"),
                      {QStringLiteral("--allow-weak-crypto"), QStringLiteral("--encrypt"), QString(), QStringLiteral("o"),
                       QStringLiteral("128"), QStringLiteral("--assemble=n"), QStringLiteral("--"), plain, locked})
                  .exitCode,
              0);
    document = std::make_shared<JXFolivoDocument>();
    auto prompter = std::make_shared<AlertRecorder>();
    document->setPrompter(prompter);
    ASSERT_TRUE(document->readFromFile(locked, JXFolivoDocument::pdfTypeName()));
    ASSERT_FALSE(document->canAssembleDocument());
    view = showAtZoomOne(document, QSize(700, 500));
    display = view->docDisplay();
    const int count = document->changeCount();
    display->rotateLeft(QStringLiteral("Rotate Left"));
    ASSERT_EQ(prompter->alerts.size(), 1u);
    EXPECT_EQ(prompter->alerts[0].title, QStringLiteral("Rotate Left"));
    EXPECT_EQ(prompter->alerts[0].message, QStringLiteral("Document permissions do not allow this action."));
    EXPECT_EQ(document->pages()[0]->rotation(), 0u);
    EXPECT_FALSE(display->undoManager().canUndo());
    EXPECT_EQ(document->changeCount(), count);
}

} // namespace
