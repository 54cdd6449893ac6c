// The Arrange menu's and the arrow keys' rules as tables: stacking on a page's order (letters
// stand for imprints, lowest first), alignment and distribution offsets, nudge steps and units,
// and the way an arrow scrolls.
#include "JXFolivoArrangeRules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <string>

namespace {

using Rules = JXFolivoArrangeRules;
using Stacking = Rules::Stacking;
using Alignment = Rules::Alignment;
using Arrow = Rules::Arrow;
using Item = Rules::Item;

// Together with text() this lets an order be written and compared as a string, so a failing row
// prints readable letters.
std::vector<char> letters(const std::string &text) { return {text.begin(), text.end()}; }
std::string text(const std::vector<char> &order) { return {order.begin(), order.end()}; }

// The centre is that of the box, which suits most rows; an item whose two centres differ is
// spelled out by hand. As y points up on a page, y is the bottom edge and y + h the top one,
// though QRectF calls the smaller value top.
Item itemAt(double x, double y, double w, double h) { return {QRectF(x, y, w, h), QPointF(x + w / 2, y + h / 2)}; }

} // namespace

TEST(JXFolivoArrangeRulesTest, StackingKeepsTheItemsTogetherInTheirOrderWithinTheirLayer)
{
    // Upper-case letters are layer 1; min and max are the layer's bounds as the page gives them.
    struct Row {
        // Both bounds are inclusive indices into order: in "abcXY" layer 0 runs from 0 to 2.
        // Sending "ba" to the front there lifts out a and b, leaves c, and puts the two back up to
        // index 2 in page order, giving "cabXY".
        const char *name;
        Stacking stacking;
        const char *order;
        const char *items;
        int minIndex, maxIndex;
        const char *after;
    } rows[] = {
        {"forward: two adjacent pass the one above together", Stacking::Forward, "abc", "ab", 0, 2, "cab"},
        {"forward: the highest of its layer stays", Stacking::Forward, "abc", "c", 0, 2, "abc"},
        {"forward: an item stays below a moving neighbour", Stacking::Forward, "abcd", "bc", 0, 3, "adbc"},
        {"forward: no passing into the layer above", Stacking::Forward, "abXY", "b", 0, 1, "abXY"},
        {"forward: apart, each passes its own neighbour", Stacking::Forward, "abcde", "ac", 0, 4, "badce"},
        {"to front: the items in page order, whatever the selection's", Stacking::ToFront, "abcXY", "ba", 0, 2, "cabXY"},
        {"to front: already there", Stacking::ToFront, "abc", "bc", 0, 2, "abc"},
        {"backward: two adjacent pass the one below together", Stacking::Backward, "abc", "bc", 0, 2, "bca"},
        {"backward: the lowest of its layer stays", Stacking::Backward, "abXY", "X", 2, 3, "abXY"},
        {"to back: layer 1 goes after the highest of layer 0", Stacking::ToBack, "abXYZ", "YZ", 2, 4, "abYZX"},
        {"to back: the whole bottom", Stacking::ToBack, "abcd", "dc", 0, 3, "cdab"},
        {"an item not on the page is left out", Stacking::ToFront, "abc", "zb", 0, 2, "acb"},
        {"a bound past the end is held to the list", Stacking::ToFront, "abc", "a", 0, 9, "bca"},
    };
    // The trace adds the row's name to a failure, which would otherwise show only two strings.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(text(Rules::arrange(row.stacking, letters(row.order), letters(row.items), row.minIndex, row.maxIndex)),
                  row.after);
    }
    // The selection's own order is dropped for the page's, and z, which is not on the page, is
    // left out.
    EXPECT_EQ(text(Rules::documentOrder(letters("abcde"), letters("dbz"))), "bd");
    EXPECT_EQ(Rules::actionNameKey(Stacking::ToFront), QStringLiteral("MenuMoveToFront"));
    EXPECT_EQ(Rules::actionNameKey(Stacking::Backward), QStringLiteral("MenuMoveBackward"));
}

TEST(JXFolivoArrangeRulesTest, StackingASelectionOverSeveralLayersKeepsEachItemInItsOwnLayer)
{
    // Digits are layer -1 (markups drawn into the page), lower-case letters layer 0, upper-case
    // layer 1; each layer's bounds are its first and last place in the order, as the page gives.
    const auto layerOf = [](char item) { return std::isdigit(item) ? -1 : std::isupper(item) ? 1 : 0; };
    // The rows give no bounds, unlike the table above: each layer's are worked out from order.
    // Sending "1b" to the front of "12abc" moves 1 within places 0 to 1 and b within 2 to 4, which
    // gives "21" and "acb".
    struct Row {
        const char *name;
        Stacking stacking;
        const char *order;
        const char *items;
        const char *after;
    } rows[] = {
        {"to front: the markup to the top of its own layer, not past the objects", Stacking::ToFront, "12abc", "1b", "21acb"},
        {"to front: the markup listed last decides nothing for the object", Stacking::ToFront, "12abc", "b1", "21acb"},
        {"to back: each to the bottom of its layer", Stacking::ToBack, "12abc", "2c", "21cab"},
        {"forward: one place within each of three layers", Stacking::Forward, "12abcXY", "1bX", "21acbYX"},
        {"backward: the lowest of its layer stays", Stacking::Backward, "12abc", "2a", "21abc"},
        {"one layer: as the plain rule", Stacking::ToFront, "12abc", "ab", "12cab"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const std::string order = row.order;
        // Finds a layer's first and last place by one pass over the order. In "12abcXY" layer -1
        // gives 0 and 1, layer 0 gives 2 and 4, and layer 1 gives 5 and 6. A layer with no items
        // gives -1 for both.
        const auto boundsOf = [&order, &layerOf](int layer) {
            std::pair<int, int> bounds{-1, -1};
            for (size_t i = 0; i < order.size(); ++i) {
                if (layerOf(order[i]) != layer)
                    continue;
                // The first place is set once, while the last moves on with each match; this
                // relies on a layer's items standing together.
                if (bounds.first < 0)
                    bounds.first = int(i);
                bounds.second = int(i);
            }
            return bounds;
        };
        EXPECT_EQ(text(Rules::arrangeInLayers(row.stacking, letters(row.order), letters(row.items), layerOf, boundsOf)),
                  row.after);
    }
}

TEST(JXFolivoArrangeRulesTest, AlignmentMovesEachItemAlongOneAxisOntoTheTarget)
{
    // The page serves as the target only for a single item; several items align to each other.
    const QRectF page(0, 0, 612, 792);
    // Drawn bounds and centres differ for the third (its points' centre is not its box's).
    const std::vector<Item> three{
        itemAt(100, 200, 50, 40), itemAt(30, 500, 20, 10), {QRectF(300, 90, 100, 60), QPointF(345, 130)}};
    // Offsets are target minus own edge or centre, in the order of items. For left the target is
    // 30, so the items move by 30 - 100 = -70, 0 and 30 - 300 = -270. For vertical the centres
    // 125, 40 and 345 have the mean 170, giving 45, 130 and -175; taking the third's box centre of
    // 350 would give other numbers. For one item at the top, the page's 792 less the item's 240 is
    // 552.
    struct Row {
        const char *name;
        Alignment alignment;
        std::vector<Item> items;
        std::vector<QPointF> offsets;
    } rows[] = {
        {"left: the smallest left edge", Alignment::Left, three, {{-70, 0}, {0, 0}, {-270, 0}}},
        {"right: the largest right edge", Alignment::Right, three, {{250, 0}, {350, 0}, {0, 0}}},
        {"top: the largest top edge (y up)", Alignment::Top, three, {{0, 270}, {0, 0}, {0, 360}}},
        {"bottom: the smallest bottom edge", Alignment::Bottom, three, {{0, -110}, {0, -410}, {0, 0}}},
        {"horizontal: the mean centre y", Alignment::Horizontal, three, {{0, 65}, {0, -220}, {0, 155}}},
        {"vertical: the mean centre x", Alignment::Vertical, three, {{45, 0}, {130, 0}, {-175, 0}}},
        {"one item, left: the page's left edge", Alignment::Left, {itemAt(100, 200, 50, 40)}, {{-100, 0}}},
        {"one item, top: the page's top edge", Alignment::Top, {itemAt(100, 200, 50, 40)}, {{0, 552}}},
        {"one item, right", Alignment::Right, {itemAt(100, 200, 50, 40)}, {{462, 0}}},
        {"one item, horizontal: half the page's height", Alignment::Horizontal, {itemAt(100, 200, 50, 40)}, {{0, 176}}},
        {"one item, vertical: half the page's width", Alignment::Vertical, {itemAt(100, 200, 50, 40)}, {{181, 0}}},
        {"nothing selected", Alignment::Left, {}, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Rules::alignOffsets(row.alignment, row.items, page), row.offsets);
    }
    // The target is held in single precision: a mean of 1/3 lands on the float nearest it.
    const std::vector<Item> thirds{itemAt(0, 0, 0, 0), itemAt(0, 0, 0, 0), itemAt(1, 0, 0, 0)};
    // The centres 0, 0 and 1 have a mean that float and double hold differently. The first item
    // starts at 0, so its offset is the target itself and shows the rounding.
    EXPECT_EQ(Rules::alignOffsets(Alignment::Vertical, thirds, page)[0].x(), double(float(1.0 / 3)));
}

TEST(JXFolivoArrangeRulesTest, DistributionGivesEveryNeighbourTheSameGapAndKeepsTheEnds)
{
    // The gap is the whole span less the items' sizes, divided by the number of gaps. For 0-10,
    // 20-40 and 100-110 that is (110 - 40) / 2 = 35, so the middle item starts at 45 and moves by
    // 25. In the vertical row it is (320 - 50) / 3 = 90, so the inner items start at 100 and 200.
    // In the overlapping row it is (70 - 150) / 2 = -40. Offsets are listed in selection order,
    // whatever the order along the axis.
    struct Row {
        const char *name;
        bool horizontal;
        std::vector<Item> items;
        std::vector<QPointF> offsets;
    } rows[] = {
        {"two items stay", true, {itemAt(0, 0, 10, 10), itemAt(100, 0, 10, 10)}, {{0, 0}, {0, 0}}},
        {"three, the outer fixed: the middle one centres its gaps",
         true,
         {itemAt(0, 0, 10, 10), itemAt(20, 0, 20, 10), itemAt(100, 0, 10, 10)},
         {{0, 0}, {25, 0}, {0, 0}}},
        {"taken by centre, not by selection order",
         true,
         {itemAt(100, 0, 10, 10), itemAt(0, 0, 10, 10), itemAt(20, 0, 20, 10)},
         {{0, 0}, {0, 0}, {25, 0}}},
        {"vertical, widths of no account",
         false,
         {itemAt(0, 0, 300, 10), itemAt(0, 60, 5, 10), itemAt(0, 90, 40, 10), itemAt(0, 300, 1, 20)},
         {{0, 0}, {0, 40}, {0, 110}, {0, 0}}},
        // Two with one centre: each gets its own place (the first selected lower), so the gaps
        // stay equal.
        {"equal centres among three get equal gaps",
         true,
         {itemAt(40, 0, 20, 10), itemAt(40, 0, 20, 10), itemAt(200, 0, 20, 10)},
         {{0, 0}, {80, 0}, {0, 0}}},
        {"overlapping items: a negative gap, still equal",
         true,
         {itemAt(0, 0, 50, 10), itemAt(5, 0, 50, 10), itemAt(20, 0, 50, 10)},
         {{0, 0}, {5, 0}, {0, 0}}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<QPointF> offsets = Rules::distributeOffsets(row.horizontal, row.items);
        EXPECT_EQ(offsets, row.offsets);
        // Whatever the rows say, the result has equal gaps between neighbours by centre.
        if (row.items.size() < 3)
            continue;
        // A second check that does not lean on the offsets written in the table: move the boxes,
        // sort them along the axis and measure the gaps afresh.
        std::vector<std::pair<double, double>> spans;
        for (size_t i = 0; i < row.items.size(); ++i) {
            const QRectF moved = row.items[i].bounds.translated(offsets[i]);
            // top() is the smaller y here, so each pair runs from low to high on either axis, as
            // the sort and the subtraction need.
            spans.push_back(row.horizontal ? std::pair{moved.left(), moved.right()} : std::pair{moved.top(), moved.bottom()});
        }
        std::sort(spans.begin(), spans.end());
        // Every later gap is held against the first one, between spans 0 and 1, so the loop starts
        // at 2.
        for (size_t i = 2; i < spans.size(); ++i)
            EXPECT_DOUBLE_EQ(spans[i].first - spans[i - 1].second, spans[1].first - spans[0].second);
    }
}

TEST(JXFolivoArrangeRulesTest, ANudgeIsOneOrTenStepsOfTheIncrementOrOfTheGrid)
{
    // The step is a direction times 1, or times 10 with Shift, before any unit is applied. Up is
    // positive because y points up on the page.
    struct StepRow {
        Arrow arrow;
        bool shift;
        QPointF step;
        const char *key;
    } steps[] = {
        {Arrow::Right, false, {1, 0}, "KeyNudgeRight"},
        {Arrow::Left, true, {-10, 0}, "KeyNudgeLeft"},
        {Arrow::Up, false, {0, 1}, "KeyNudgeUp"},
        {Arrow::Down, true, {0, -10}, "KeyNudgeDown"},
    };
    for (const StepRow &row : steps) {
        SCOPED_TRACE(row.key);
        EXPECT_EQ(Rules::nudgeStep(row.arrow, row.shift), row.step);
        EXPECT_EQ(Rules::nudgeActionNameKey(row.arrow), QString::fromLatin1(row.key));
    }

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The flag present tells a missing setting from a stored 0, though both end at 1. An increment
    // has to be finite and above zero to count; otherwise a nudge would stand still, run backwards
    // or throw the item off to infinity. With snap on, the grid decides and the increment is not
    // looked at.
    struct UnitRow {
        const char *name;
        bool snap;
        float grid;
        bool present;
        double increment;
        double unit;
    } units[] = {
        {"no setting", false, 18, false, 0, 1},
        {"an increment of 2.5", false, 18, true, 2.5, 2.5},
        {"not a number", false, 18, true, nan, 1},
        {"infinite", false, 18, true, inf, 1},
        {"zero", false, 18, true, 0, 1},
        {"negative", false, 18, true, -3, 1},
        {"snapping: the grid, not the increment", true, 18, true, 2.5, 18},
        {"snapping to a grid of 36", true, 36, false, 0, 36},
    };
    // The unit multiplies the step from nudgeStep, so an increment of 2.5 makes a plain arrow move
    // 2.5 and a Shift arrow 25.
    for (const UnitRow &row : units) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Rules::nudgeUnit(row.snap, row.grid, row.present, row.increment), row.unit);
    }
    // Snapping with the grid's own default: Shift-Right goes 180.
    EXPECT_EQ(Rules::nudgeStep(Arrow::Right, true).x() * Rules::nudgeUnit(true, 18, false, 0), 180);

    // An arrow with nothing to move scrolls the way it points.
    EXPECT_EQ(Rules::scrollFor(Arrow::Up), Rules::Scroll::LineUp);
    // Scrolling names the way the view goes, so Down is LineDown although the same arrow nudges an
    // item by a negative y.
    EXPECT_EQ(Rules::scrollFor(Arrow::Down), Rules::Scroll::LineDown);
    EXPECT_EQ(Rules::scrollFor(Arrow::Left), Rules::Scroll::LineLeft);
    EXPECT_EQ(Rules::scrollFor(Arrow::Right), Rules::Scroll::LineRight);
}
