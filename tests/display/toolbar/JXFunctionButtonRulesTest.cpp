// The tool strip as rules: locking by click count and setting, what a press of a cell or of the
// strip sends, following "toolbarTools" posts, the menu decision at a press, the matrix's
// press-drag-release tracking (double clicks in both event forms), and the background pictures.
#include "JXFunctionButtonRules.h"

#include <gtest/gtest.h>

namespace {

using ButtonRules = JXFunctionButtonRules;
using Event = JXFunctionButtonRules::Event;
using MenuPress = JXFunctionButtonRules::MenuPress;

// The tools strip's shape: cells 0, 2, 3, 4, menus of their variants, locking from tag 2.
ButtonRules toolsStrip()
{
    ButtonRules rules({{0, {1, 2, 3, 4, 5}, 1}, {2, {20, 21, 22, 23, 24}, 20}, {3, {98, 99, 100, 101}, 98}, {4, {10, 11, 12}, 10}});
    rules.setAllowsLocking(true, 2);
    rules.activate(0, Event::other());
    return rules;
}

// A whole click on cell `index` through the matrix: press(es) and release(s) as Qt delivers them.
struct Click {
    int index;
    int count; // 1 a click, 2 the DblClick press that follows one
};
bool click(ButtonRules &rules, Click c, bool keep = false)
{
    rules.mouseDown(c.index, c.count);
    return rules.mouseUp(c.index, Event::mouseUp(c.count, keep)).send;
}

TEST(JXFunctionButtonRulesTest, SetStateLocksByClickCountOrSettingAndOffDropsTheLock)
{
    struct Row {
        const char *name;
        bool allowsLocking;
        bool lockedBefore;
        bool on;
        Event event;
        bool locked;
    };
    const Row rows[] = {
        {"single click unlocks", true, true, true, Event::mouseUp(1), false},
        {"double click locks", true, false, true, Event::mouseUp(2), true},
        {"triple click's third press counts one again", true, true, true, Event::mouseUp(3), false},
        {"setting locks every click", true, false, true, Event::mouseUp(1, true), true},
        {"other event keeps a lock", true, true, true, Event::other(), true},
        {"other event keeps no lock", true, false, true, Event::other(), false},
        {"other event with the setting locks", true, false, true, Event::other(true), true},
        {"off drops the lock", true, true, false, Event::mouseUp(2, true), false},
        {"a cell that cannot lock never is", false, false, true, Event::mouseUp(2, true), false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ButtonRules rules(std::vector<ButtonRules::Cell>{{5}});
        rules.setAllowsLocking(row.allowsLocking);
        rules.setState(0, true, Event::mouseUp(row.lockedBefore ? 2 : 1));
        rules.setState(0, row.on, row.event);
        EXPECT_EQ(rules.cell(0)->on, row.on);
        EXPECT_EQ(rules.isLocked(), row.locked);
    }
}

TEST(JXFunctionButtonRulesTest, ACellThatStoresNoStateKeepsItsLook)
{
    ButtonRules rules(std::vector<ButtonRules::Cell>{{0}});
    rules.setStoresState(0, false);
    rules.setState(0, true, Event::other());
    EXPECT_FALSE(rules.cell(0)->on);
}

TEST(JXFunctionButtonRulesTest, PressingTheStripSendsOnlyWhenTheActiveCellChanges)
{
    ButtonRules rules = toolsStrip();
    EXPECT_EQ(rules.currentFunction(), 0);
    EXPECT_TRUE(rules.cell(0)->on);
    // The active cell again: on again, nothing sent.
    EXPECT_FALSE(rules.pressMatrix(0, Event::mouseUp(1)));
    EXPECT_TRUE(rules.cell(0)->on);
    EXPECT_TRUE(rules.pressMatrix(2, Event::mouseUp(1)));
    EXPECT_EQ(rules.currentFunction(), 3);
    EXPECT_FALSE(rules.cell(0)->on);
    EXPECT_TRUE(rules.cell(2)->on);
    EXPECT_FALSE(rules.pressMatrix(7, Event::mouseUp(1)));
    EXPECT_EQ(rules.currentFunction(), 3);
}

TEST(JXFunctionButtonRulesTest, APressedCellIsSetOnWhetherOrNotAnotherWasActive)
{
    // A cell chosen from its menu while another is active ends up the one shown on: the other
    // goes off, this one on, so exactly one cell shows the view's tool.
    ButtonRules rules = toolsStrip();
    EXPECT_TRUE(rules.pressCell(1, Event::mouseUp(1)));
    EXPECT_EQ(rules.currentFunction(), 2);
    EXPECT_TRUE(rules.cell(1)->on);
    EXPECT_FALSE(rules.cell(0)->on);
    // And the active cell pressed as sender sends again (a new variant of the same group).
    EXPECT_TRUE(rules.pressCell(1, Event::mouseUp(1)));
    EXPECT_TRUE(rules.cell(1)->on);
}

TEST(JXFunctionButtonRulesTest, NoActiveCellYetMeansCellZero)
{
    ButtonRules rules({{0, {1}, 1}, {2, {20}, 20}});
    EXPECT_EQ(rules.currentFunction(), -1);
    EXPECT_FALSE(rules.pressMatrix(0, Event::other()));
    EXPECT_EQ(rules.currentFunction(), 0);
    EXPECT_TRUE(rules.cell(0)->on);
}

TEST(JXFunctionButtonRulesTest, FollowsToolbarToolsPosts)
{
    struct Row {
        const char *name;
        QVariantMap info;
        bool followed;
        bool sends;
        int active;
        int item; // of cell 3
    };
    const Row rows[] = {
        {"group and item activate and show", {{"viewState", 3}, {"menuState", 99}}, true, true, 3, 99},
        {"item only shows without activating", {{"viewState", 3}, {"menuStateOnly", 100}}, true, false, 0, 100},
        {"group alone activates", {{"viewState", 3}}, true, true, 3, 98},
        {"no viewState is ignored", {{"menuState", 99}}, false, false, 0, 98},
        {"a group with no cell does nothing", {{"viewState", 1}, {"menuState", 99}}, true, false, 0, 98},
        {"an item the cell does not list is not shown", {{"viewState", 3}, {"menuState", 55}}, true, true, 3, 98},
        {"the active group again sends nothing", {{"viewState", 0}, {"menuState", 3}}, true, false, 0, 98},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ButtonRules rules = toolsStrip();
        bool followed = false;
        EXPECT_EQ(rules.follow(row.info, Event::other(), &followed), row.sends);
        EXPECT_EQ(followed, row.followed);
        EXPECT_EQ(rules.currentFunction(), row.active);
        EXPECT_EQ(rules.selectedItemTag(3), row.item);
    }
    // The item is in place before the strip sends, so the view's tool change reads it.
    ButtonRules rules = toolsStrip();
    rules.follow({{"viewState", 0}, {"menuState", 3}}, Event::other());
    EXPECT_EQ(rules.selectedItemTag(0), 3);
}

TEST(JXFunctionButtonRulesTest, APressOnAMenuCellOpensAtOnceOnlyWhenActiveAndNotOnADoubleClick)
{
    ButtonRules rules = toolsStrip();
    EXPECT_EQ(rules.menuPress(0, 1), MenuPress::PopupNow);
    EXPECT_EQ(rules.menuPress(0, 2), MenuPress::None);
    EXPECT_EQ(rules.menuPress(2, 1), MenuPress::Hold);
    EXPECT_EQ(rules.menuPress(2, 2), MenuPress::Hold);
    ButtonRules plain({{0}, {1}});
    plain.activate(0, Event::other());
    EXPECT_EQ(plain.menuPress(0, 1), MenuPress::None);
    EXPECT_EQ(plain.menuPress(1, 1), MenuPress::None);
}

TEST(JXFunctionButtonRulesTest, ClicksChooseAndDoubleClicksLockInBothEventForms)
{
    struct Row {
        const char *name;
        std::vector<Click> clicks;
        bool keep;
        int active;
        bool locked;
        int sends;
    };
    const Row rows[] = {
        {"a click chooses unlocked", {{1, 1}}, false, 2, false, 1},
        {"press release DblClick release locks", {{1, 1}, {1, 2}}, false, 2, true, 1},
        {"a lone DblClick and release locks", {{1, 2}}, false, 2, true, 1},
        {"a third click unlocks", {{1, 1}, {1, 2}, {1, 1}}, false, 2, false, 1},
        {"the setting locks a single click", {{1, 1}}, true, 2, true, 1},
        {"the select group never locks", {{1, 1}, {0, 1}, {0, 2}}, false, 0, false, 2},
        {"another cell drops the lock", {{1, 1}, {1, 2}, {2, 1}}, false, 3, false, 2},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ButtonRules rules = toolsStrip();
        int sends = 0;
        for (const Click &c : row.clicks)
            sends += click(rules, c, row.keep) ? 1 : 0;
        EXPECT_EQ(rules.currentFunction(), row.active);
        EXPECT_EQ(rules.isLocked(), row.locked);
        EXPECT_EQ(sends, row.sends);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(rules.cell(i)->on, i == rules.active()) << i;
        EXPECT_EQ(rules.downCell(), -1);
    }
}

TEST(JXFunctionButtonRulesTest, TrackingFollowsThePointerAcrossCells)
{
    ButtonRules rules = toolsStrip();
    // Pressed on cell 1: the active cell goes off, cell 1 is tracked and waits for a hold.
    EXPECT_EQ(rules.mouseDown(1, 1), (ButtonRules::Track{-1, 1, MenuPress::Hold, false}));
    EXPECT_FALSE(rules.cell(0)->on);
    EXPECT_TRUE(rules.cell(1)->highlighted);
    // Over cell 2: cell 1 stops (its hold with it), cell 2 starts and is set on.
    EXPECT_EQ(rules.mouseDragged(2), (ButtonRules::Track{1, 2, MenuPress::Hold, false}));
    EXPECT_FALSE(rules.cell(1)->highlighted);
    EXPECT_TRUE(rules.cell(2)->on);
    EXPECT_EQ(rules.mouseDragged(2), ButtonRules::Track{});
    const ButtonRules::Track up = rules.mouseUp(2, Event::mouseUp(1));
    EXPECT_EQ(up, (ButtonRules::Track{2, -1, MenuPress::None, true}));
    EXPECT_EQ(rules.currentFunction(), 3);
}

TEST(JXFunctionButtonRulesTest, AReleaseAwayFromEveryCellChoosesNothingAndShowsTheToolStill)
{
    ButtonRules rules = toolsStrip();
    rules.mouseDown(2, 1);
    rules.mouseDragged(-1);
    const ButtonRules::Track up = rules.mouseUp(-1, Event::mouseUp(1));
    EXPECT_FALSE(up.send);
    EXPECT_EQ(rules.currentFunction(), 0);
    EXPECT_TRUE(rules.cell(0)->on);
    EXPECT_FALSE(rules.cell(2)->on);
    EXPECT_FALSE(rules.cell(2)->highlighted);
    EXPECT_EQ(rules.selectedCell(), 0);
}

TEST(JXFunctionButtonRulesTest, AMenuTakingThePressLeavesTheActiveCellOn)
{
    ButtonRules rules = toolsStrip();
    rules.mouseDown(2, 1);
    EXPECT_EQ(rules.abandonTracking().stopped, 2);
    EXPECT_TRUE(rules.cell(0)->on);
    EXPECT_FALSE(rules.cell(2)->highlighted);
    // The release the menu let through finds nothing tracked.
    EXPECT_FALSE(rules.mouseUp(2, Event::mouseUp(1)).send);
    EXPECT_EQ(rules.currentFunction(), 0);
    // A variant then chosen from the menu makes its cell active.
    EXPECT_TRUE(rules.chooseItem(2, 100));
    EXPECT_FALSE(rules.chooseItem(2, 100));
    EXPECT_TRUE(rules.pressCell(2, Event::mouseUp(1)));
    EXPECT_EQ(rules.currentFunction(), 3);
    EXPECT_EQ(rules.selectedItemTag(3), 100);
}

TEST(JXFunctionButtonRulesTest, ChooseSetsTheToolQuietly)
{
    ButtonRules rules = toolsStrip();
    rules.pressMatrix(1, Event::mouseUp(2));
    ASSERT_TRUE(rules.isLocked());
    rules.choose(0, 3);
    EXPECT_EQ(rules.currentFunction(), 0);
    EXPECT_EQ(rules.selectedItemTag(0), 3);
    EXPECT_FALSE(rules.cell(1)->on);
    EXPECT_FALSE(rules.isLocked());
}

// Removing a cell closes the row up: the active cell and a press under way keep naming the same
// cells, or none once theirs is gone.
TEST(JXFunctionButtonRulesTest, RemovingACellKeepsTheOthersAndTheirStates)
{
    struct Row {
        const char *what;
        int removedTag;
        int activeTag; // activated before the removal
        int activeAfter;
        bool locked;
        std::vector<int> tags;
    };
    // The activation is a double click's: the active cell is locked.
    const Row rows[] = {
        {"a cell left of the active one", 2, 3, 3, true, {0, 3, 4}},
        {"a cell right of the active one", 4, 2, 2, true, {0, 2, 3}},
        {"the active cell, its lock with it", 3, 3, -1, false, {0, 2, 4}},
        {"no such cell", 7, 3, 3, true, {0, 2, 3, 4}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        ButtonRules rules = toolsStrip();
        rules.activate(row.activeTag, Event::mouseUp(2));
        rules.removeCell(rules.indexOfTag(row.removedTag));
        std::vector<int> tags;
        for (const ButtonRules::Cell &cell : rules.cells())
            tags.push_back(cell.tag);
        EXPECT_EQ(tags, row.tags);
        EXPECT_EQ(rules.currentFunction(), row.activeAfter);
        EXPECT_EQ(rules.isLocked(), row.locked);
        // A click on the last cell chooses the cell now there.
        const int last = int(row.tags.size()) - 1;
        EXPECT_TRUE(click(rules, {last, 1}));
        EXPECT_EQ(rules.currentFunction(), row.tags.back());
    }

    // A press whose cell goes ends there: its release sends nothing.
    ButtonRules rules = toolsStrip();
    rules.mouseDown(2, 1);
    rules.removeCell(2);
    EXPECT_EQ(rules.mouseUp(2, Event::mouseUp(1)), ButtonRules::Track{});
    EXPECT_EQ(rules.currentFunction(), 0);
}

TEST(JXFunctionButtonRulesTest, PlacesAndBackgrounds)
{
    struct Row {
        const char *what;
        int index;
        int columns;
        int matrixIndex;
        int matrices;
        ButtonRules::Place place;
    };
    const Row rows[] = {
        {"first of four columns", 0, 4, 0, 1, {0, true}},
        {"last of four", 3, 4, 0, 1, {1, true}},
        {"inside four", 1, 4, 0, 1, {2, true}},
        {"inside four, the other", 2, 4, 0, 1, {2, true}},
        {"first of two", 0, 2, 0, 1, {0, true}},
        {"last of two", 1, 2, 0, 1, {1, true}},
        {"columns decide, not the matrix's place", 0, 3, 2, 3, {0, true}},
        {"one column, the first matrix", 0, 1, 0, 3, {1, false}},
        {"one column, the last matrix", 0, 1, 2, 3, {0, false}},
        {"one column, a middle matrix", 0, 1, 1, 3, {2, false}},
        {"one column, the strip's only matrix", 0, 1, 0, 1, {1, false}},
        {"one column, not among the subviews", 0, 1, -1, 1, {2, true}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(ButtonRules::place(row.index, row.columns, row.matrixIndex, row.matrices), row.place);
    }
    EXPECT_EQ(ButtonRules::backgroundName(0, false, false, false), "leftcell.png");
    EXPECT_EQ(ButtonRules::backgroundName(1, true, false, false), "rightcellm.png");
    EXPECT_EQ(ButtonRules::backgroundName(2, true, true, false), "centercellml.png");
    EXPECT_EQ(ButtonRules::backgroundName(2, false, true, false), "centercell.png");
    EXPECT_EQ(ButtonRules::backgroundName(0, true, true, true), "toolbarbgsel.png");
    EXPECT_EQ(ButtonRules::backgroundName(1, false, false, true), "toolbarbg.png");
}

// A strip of one-column matrices: an end's cap, then tiles of the middle picture that join on its
// first 2 pixels; only the right end's and a middle cell's first tile is whole.
TEST(JXFunctionButtonRulesTest, OneColumnCellsAreACapAndTilesJoinedTwoPixelsIn)
{
    using Piece = ButtonRules::Piece;
    const QSize cap(10, 30);
    const QSize centre(8, 30);
    struct Row {
        const char *what;
        int place;
        QRect frame;
        std::vector<Piece> pieces;
    };
    const Row rows[] = {
        {"left end: the cap at the left, then 6-pixel tiles, the last cut",
         0,
         {100, 0, 25, 30},
         {{true, {0, 0, 10, 30}, {100, 0}},
          {false, {2, 0, 6, 30}, {110, 0}},
          {false, {2, 0, 6, 30}, {116, 0}},
          {false, {2, 0, 3, 30}, {122, 0}}}},
        {"right end: the cap at the right, a whole first tile reaching 2 into it",
         1,
         {100, 0, 25, 30},
         {{true, {0, 0, 10, 30}, {115, 0}},
          {false, {0, 0, 8, 30}, {100, 0}},
          {false, {2, 0, 6, 30}, {108, 0}},
          {false, {2, 0, 3, 30}, {114, 0}}}},
        {"middle: no cap, a whole first tile",
         2,
         {100, 0, 16, 30},
         {{false, {0, 0, 8, 30}, {100, 0}}, {false, {2, 0, 6, 30}, {108, 0}}, {false, {2, 0, 2, 30}, {114, 0}}}},
        {"middle narrower than a tile: one cut tile", 2, {0, 0, 5, 30}, {{false, {0, 0, 5, 30}, {0, 0}}}},
        {"left end no wider than its cap: the cap alone", 0, {0, 0, 10, 30}, {{true, {0, 0, 10, 30}, {0, 0}}}},
        {"a taller frame: each piece centred, rounded down", 0, {0, 0, 10, 35}, {{true, {0, 0, 10, 30}, {0, 2}}}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(ButtonRules::stripPieces(row.place, row.frame, cap, centre), row.pieces);
    }
    // A middle picture no wider than the join cannot tile, and nothing loops.
    EXPECT_EQ(ButtonRules::stripPieces(0, {0, 0, 30, 30}, cap, {2, 30}), (std::vector<Piece>{{true, {0, 0, 10, 30}, {0, 0}}}));
}

} // namespace
