// Moving and scaling the selection with the mouse, as rules: the shift constraints, the handle
// factors (also carried through a real imprint), the selection rectangle's edges, the rubber
// band, leaving a page, and the undo step and change count of each finished gesture.
#include "JXFolivoDragRules.h"

#include "JXFolivoImprint.h"
#include "KVPDFImprint.h"

#include <gtest/gtest.h>

namespace {

using DragRules = JXFolivoDragRules;
using Factors = JXFolivoDragRules::Factors;
using Gesture = JXFolivoDragRules::Gesture;

// Builds a real imprint for the scaling test from a record with empty data and a minimal
// dictionary. The two points are opposite corners; the test passes the lower left first and then
// grabs the handle at the second one.
std::shared_ptr<JXFolivoImprint> boxImprint(QPointF from, QPointF to)
{
    auto record = KVPDFImprint::imprintWithData(QByteArray(), {});
    record->setDictionary({{"widgetChoice", QByteArray("x")}});
    auto imprint = JXFolivoImprint::imprintWith(record, nullptr);
    imprint->setRectControlPointsOrigin(from, to, 0);
    return imprint;
}

// Here a plain press soon after a single click stays 1, because the platform sends a double click
// as an event of its own; the create rules count that press as 2. From a previous count of 2 on, a
// press or event within 400 and 5 pixels adds one, so 2 becomes 3 and 3 becomes 4. Otherwise the
// count falls back to 1 for a press and 2 for a double-click event. A negative time counts as too
// late.
TEST(JXFolivoDragRulesTest, AThirdClickCountsThreeOnlyCloseInTimeAndPlaceAfterADoubleClick)
{
    struct Row {
        const char *what;
        bool doubleClickEvent;
        // The count given to the press before this one, so the caller has to keep it between
        // presses.
        int previous;
        std::int64_t since;
        double pixels;
        int count;
    };
    const Row rows[] = {
        {"a first press", false, 0, 0, 0, 1},
        {"a press soon after a single click: the platform says it is no double click", false, 1, 100, 0, 1},
        {"the double-click event", true, 1, 100, 0, 2},
        {"a lone double-click event", true, 0, 0, 0, 2},
        {"a press soon after a double click", false, 2, 300, 3, 3},
        {"a double-click event after a third click", true, 3, 200, 0, 4},
        {"a press after a double click, too late", false, 2, 401, 0, 1},
        {"a press after a double click, too far", false, 2, 100, 6, 1},
        {"a press before the last one (the clock went back)", false, 2, -5, 0, 1},
        {"a double-click event long after a double click", true, 2, 5000, 0, 2},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(DragRules::clickCount(row.doubleClickEvent, row.previous, row.since, row.pixels, 400, 5), row.count);
    }
}

// Shift or Ctrl toggles unless Alt is held as well, and a hit test needs all three to be up. The
// keypad flag must be ignored, so comparing the modifiers with Qt::NoModifier would be wrong.
TEST(JXFolivoDragRulesTest, ModifiersDecideToggleAndHitTest)
{
    struct Row {
        Qt::KeyboardModifiers modifiers;
        bool toggles;
        bool hitTests;
    };
    const Row rows[] = {
        {Qt::NoModifier, false, true},
        {Qt::ShiftModifier, true, false},
        {Qt::ControlModifier, true, false},
        {Qt::AltModifier, false, false},
        {Qt::ShiftModifier | Qt::AltModifier, false, false},
        {Qt::KeypadModifier, false, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(int(row.modifiers));
        EXPECT_EQ(DragRules::toggles(row.modifiers), row.toggles);
        EXPECT_EQ(DragRules::hitTests(row.modifiers), row.hitTests);
    }
}

// The horizontal axis wins only when its offset is strictly larger. From (100, 200), the point
// (70, 195) is 30 left and 5 down and becomes (70, 200); at 10 and 10 the x offset is dropped. A
// point on the anchor stays there.
TEST(JXFolivoDragRulesTest, ShiftKeepsAMoveToTheLongerAxisAndVerticalOnATie)
{
    const QPointF anchor(100, 200);
    struct Row {
        QPointF point;
        QPointF constrained;
    };
    const Row rows[] = {
        {{130, 210}, {130, 200}}, // 30 right, 10 up: right only
        {{110, 210}, {100, 210}}, // 10 and 10: up only
        {{70, 195}, {70, 200}},   {{95, 170}, {100, 170}}, {{100, 200}, {100, 200}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.point.x());
        EXPECT_EQ(DragRules::constrainMove(row.point, anchor), row.constrained);
    }
}

// Each step is measured from the last point, not from the press. The steps here are (10, 5), (10,
// 25) and (52, -30), which add up to (72, 0), the way from (10, 10) to (82, 10).
TEST(JXFolivoDragRulesTest, MoveStepsAddUpToTheDragAndARepeatedPointIsNoStep)
{
    EXPECT_FALSE(DragRules::isStep({5, 5}, {5, 5}));
    EXPECT_TRUE(DragRules::isStep({5, 5.5}, {5, 5}));
    QTransform edit;
    QPointF last(10, 10);
    for (QPointF point : {QPointF(20, 15), QPointF(30, 40), QPointF(82, 10)}) {
        edit *= DragRules::moveStep(point, last);
        // Without this the next step would start from the old point and count part of the drag
        // twice.
        last = point;
    }
    EXPECT_EQ(edit.map(QPointF(0, 0)), QPointF(72, 0));
}

// A factor is the distance from the snapped origin to the point, divided by the distance from the
// true origin to the handle, per axis. About the centre that is (150 - 50) / (100 - 50) = 2. Where
// the divisor is zero the factor is 1, so a box without width can still be scaled in height. The
// results are rounded to float, hence the casts in the expected values.
TEST(JXFolivoDragRulesTest, HandleFactorsFromTheFixedCorner)
{
    // A 100 x 50 box from (0, 0); its top-right handle starts at (100, 50).
    struct Row {
        const char *what;
        QPointF point;
        QPointF handle;
        QPointF origin;
        // Enters the numerator only: with origin 1 and snapped origin 0, x gives (200 - 0) / (100
        // - 1) = 200 / 99.
        QPointF snappedOrigin;
        Factors factors;
    };
    const Row rows[] = {
        {"twice the distance", {200, 100}, {100, 50}, {0, 0}, {0, 0}, {2, 2}},
        {"width only", {200, 50}, {100, 50}, {0, 0}, {0, 0}, {2, 1}},
        {"across the fixed corner", {-100, 50}, {100, 50}, {0, 0}, {0, 0}, {-1, 1}},
        {"about the centre", {150, 75}, {100, 50}, {50, 25}, {50, 25}, {2, 2}},
        {"snapped origin in the numerator",
         {200, 100},
         {100, 50},
         {1, 1},
         {0, 0},
         {double(float(200.0 / 99)), double(float(100.0 / 49))}},
        // A box without width: its x cannot say how far the drag went; the others keep widths.
        {"no width", {10, 100}, {0, 50}, {0, 0}, {0, 0}, {1, 2}},
        {"no size", {10, 10}, {0, 0}, {0, 0}, {0, 0}, {1, 1}},
        {"rounded to floats", {100.1, 50}, {100, 50}, {0, 0}, {0, 0}, {double(float(1.001)), 1}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(DragRules::scaleFactors(row.point, row.handle, row.origin, row.snappedOrigin), row.factors);
    }
}

// The ratio of the larger magnitude to the smaller one decides. Below 2 both factors take the
// larger magnitude: 2 and 1.2 have a ratio of about 1.67 and give 2 and 2. From 2 on, the factor
// whose magnitude is nearer 1 is set to 1 with its sign: 3 and 1.1 give 3 and 1. For 0 and 2 both
// are 1 away from 1, so the tie sets x. With two zeros x also becomes 1, but y stays 0.
TEST(JXFolivoDragRulesTest, ShiftScalesProportionallyOrAlongOneAxis)
{
    struct Row {
        Factors in;
        Factors out;
    };
    const Row rows[] = {
        {{2, 1.2}, {2, 2}},                               // within a ratio of 2: the larger for both
        {{-1.5, 1}, {-1.5, 1.5}},                         // each keeps its sign
        {{0.6, -0.4}, {0.6, -0.6}}, {{2, 1}, {2, 1}},     // a ratio of exactly 2 stretches one axis
        {{3, 1.1}, {3, 1}},                               // y is nearer 1
        {{1.1, 3}, {1, 3}},         {{-0.9, 4}, {-1, 4}}, // x nearer 1 in magnitude, keeps its sign
        {{0.5, 1.5}, {1, 1.5}},                           // a tie sets x
        {{0, 2}, {1, 2}},                                 // a zero factor is never proportional; here a tie
        {{0, 0}, {1, 0}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << row.in.sx << ", " << row.in.sy);
        EXPECT_EQ(DragRules::constrainScale(row.in), row.out);
    }
}

// Follows one drag from handle to finished box. With shift, (210, 60) gives 200 / 100 = 2 and 40 /
// 50 = 0.8; the ratio is 2.5, so y goes to 1 and the box ends at 200 by 50. About the centre (60,
// 45), the point (160, 95) gives 100 / 50 and 50 / 25, so both factors are 2 and the box grows
// evenly to both sides.
TEST(JXFolivoDragRulesTest, ScalingARealBoxFromItsHandles)
{
    // The top-right handle of 100 x 50 at (10, 20) dragged to twice its distance from the fixed
    // corner; with shift along the width alone; with ctrl about the selection's centre.
    struct Row {
        const char *what;
        QPointF point;
        bool shift;
        bool aboutCentre;
        QRectF bounds;
    };
    const Row rows[] = {
        {"double", {210, 120}, false, false, {10, 20, 200, 100}},
        {"shift, width alone", {210, 60}, true, false, {10, 20, 200, 50}},
        {"shift, nearly proportional", {210, 110}, true, false, {10, 20, 200, 100}},
        {"ctrl, about the centre", {160, 95}, false, true, {-40, -5, 200, 100}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        auto box = boxImprint({10, 20}, {110, 70});
        double angle = 0;
        const QRectF rotated = box->boundsWithRotation(&angle);
        // Factors are measured along the box's own sides, so the handle, the origin and the
        // dragged point all have to go through this one transform first.
        const QTransform m = DragRules::unrotation(rotated, angle);
        const int index = box->controlPointIndexAt({110, 70}, 1);
        // The index is cast to size_t below, where a negative value would read far outside the
        // control points, so the test has to stop here.
        ASSERT_GE(index, 0);
        const QPointF handle = m.map(box->controlPoints()[size_t(index)]);
        // The fixed point is kept twice: as a page point for the scaling itself and, through the
        // transform, as the origin for the factors. Both must name the same place, which is why
        // the centre case replaces the two together.
        QPointF centre = box->originForControlPoint(index);
        QPointF origin = m.map(box->controlPoints()[size_t(box->indexOriginForControlPoint(index))]);
        if (row.aboutCentre) {
            centre = box->centerPoint();
            origin = m.map(centre);
        }
        Factors f = DragRules::scaleFactors(m.map(row.point), handle, origin);
        if (row.shift)
            f = DragRules::constrainScale(f);
        box->scaleAroundTranslation(DragRules::centreTranslation(centre), QTransform::fromScale(f.sx, f.sy));
        const QRectF bounds = box->boundsWithRotation(&angle);
        // The bounds come out of several transforms, so they are compared with a tolerance rather
        // than exactly.
        EXPECT_NEAR(bounds.x(), row.bounds.x(), 1e-9);
        EXPECT_NEAR(bounds.y(), row.bounds.y(), 1e-9);
        EXPECT_NEAR(bounds.width(), row.bounds.width(), 1e-9);
        EXPECT_NEAR(bounds.height(), row.bounds.height(), 1e-9);
    }
}

// Index -1 moves the whole rectangle. The corners are 0 left and bottom, 1 right and top, 2 right
// and bottom, 3 left and top; the edges are 4 bottom, 5 top, 6 left, 7 right. Another index, such
// as 8, changes nothing. A step that would leave a width or height of zero or less is dropped for
// that axis, not shortened: moving the left edge by 100 or by 150 leaves a width of 100 as it was.
TEST(JXFolivoDragRulesTest, SelectionRectEdgesStopShortOfNoSize)
{
    const QRectF rect(10, 20, 100, 50);
    struct Row {
        int index;
        double dx, dy;
        QRectF result;
    };
    const Row rows[] = {
        {-1, 5, -5, {15, 15, 100, 50}},
        {0, 10, 10, {20, 30, 90, 40}},
        {1, 10, 10, {10, 20, 110, 60}},
        {2, 10, 10, {10, 30, 110, 40}},
        {3, 10, 10, {20, 20, 90, 60}},
        {4, 0, 10, {10, 30, 100, 40}},
        {5, 0, -10, {10, 20, 100, 40}},
        {6, 10, 0, {20, 20, 90, 50}},
        {7, -10, 0, {10, 20, 90, 50}},
        // The left edge past the right one stays put, at its last positive width.
        {6, 150, 0, rect},
        {6, 100, 0, rect},
        {7, -100, 0, rect},
        // A corner whose one edge cannot move still moves the other.
        {0, 120, 10, {10, 30, 100, 40}},
        {1, 5, -60, {10, 20, 105, 50}},
        {8, 10, 10, rect},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << row.index << ": " << row.dx << ", " << row.dy);
        EXPECT_EQ(DragRules::dragSelectionRect(rect, row.index, row.dx, row.dy), row.result);
    }
    // Steps go through floats, as the stored rectangle does.
    EXPECT_EQ(DragRules::dragSelectionRect(rect, -1, 0.1, 0).x(), 10 + double(0.1f));
}

// The band is turned so that its sizes are not negative: from (100, 100) to (40, 70) it starts at
// (40, 70). A square takes the longer side and grows towards the pointer: (110, 40) is 10 right
// and 60 down, so the side is 60 and y runs from 40 to 100. No movement gives an empty band, with
// shift as well.
TEST(JXFolivoDragRulesTest, RubberBandsHavePositiveSizesAndShiftMakesThemSquare)
{
    const QPointF anchor(100, 100);
    struct Row {
        QPointF point;
        bool square;
        QRectF band;
    };
    const Row rows[] = {
        {{150, 120}, false, {100, 100, 50, 20}}, {{40, 70}, false, {40, 70, 60, 30}}, // right to left, downwards
        {{150, 120}, true, {100, 100, 50, 50}},  {{150, 80}, true, {100, 50, 50, 50}}, {{90, 140}, true, {60, 100, 40, 40}},
        {{110, 40}, true, {100, 40, 60, 60}},    {{100, 100}, true, {100, 100, 0, 0}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << row.point.x() << ", " << row.point.y() << (row.square ? " square" : ""));
        EXPECT_EQ(DragRules::rubberBand(anchor, row.point, row.square), row.band);
    }
}

TEST(JXFolivoDragRulesTest, ASelectionLeavesItsPageOnlyWhenItSharesNoAreaWithIt)
{
    const QRectF page(0, 0, 612, 792);
    EXPECT_FALSE(DragRules::hasLeftPage(page, {600, 100, 50, 50}));
    EXPECT_TRUE(DragRules::hasLeftPage(page, {612, 100, 50, 50})); // touching is outside
    EXPECT_TRUE(DragRules::hasLeftPage(page, {-60, 100, 50, 50}));
    EXPECT_TRUE(DragRules::hasLeftPage(page, {100, -50, 50, 50}));
    EXPECT_FALSE(DragRules::hasLeftPage(page, {100, -49, 50, 50}));
    // An empty rectangle shares no area with the page, yet it must not count as having left, so it
    // needs a case of its own.
    EXPECT_FALSE(DragRules::hasLeftPage(page, {}));

    EXPECT_EQ(DragRules::destinationPage(true, 1, 0), 1);
    // With the flag false the imprint stays on page 0 even though the pointer is over page 1.
    EXPECT_EQ(DragRules::destinationPage(false, 1, 0), 0);
    EXPECT_EQ(DragRules::destinationPage(true, -1, 0), 0); // over no page: it stays
    // Page 1 drawn 798 below page 0 (y up): an imprint at 10 on page 0 lands 808 higher on 1.
    const QTransform offset = DragRules::otherPageOffset({0, 0}, {0, -798});
    EXPECT_EQ(offset.map(QPointF(5, 10)), QPointF(5, 808));
}

// A handle wins over everything else, so a drag from it with the option key held is still a scale
// and not a copy. The option key alone, without a drag, is no gesture. On release only a scale, or
// a move that stays on its page, adds to the change count.
TEST(JXFolivoDragRulesTest, EachGestureIsOneNamedStepCountedOnce)
{
    struct Row {
        bool handle, dragging, option, otherPage;
        Gesture gesture;
        const char *name;
        bool releaseCounts;
    };
    const Row rows[] = {
        {false, false, false, false, Gesture::None, "", false},
        {false, false, true, false, Gesture::None, "", false},
        {false, true, false, false, Gesture::Move, "FolivoMenuMove", true},
        // Onto another page the delete and the add count (and undo) themselves.
        {false, true, false, true, Gesture::Move, "FolivoMenuMove", false},
        {false, true, true, false, Gesture::Copy, "FolivoMenuDuplicate", false},
        {false, true, true, true, Gesture::Copy, "FolivoMenuDuplicate", false},
        {true, false, false, false, Gesture::Scale, "FolivoMenuScale", true},
        {true, true, true, false, Gesture::Scale, "FolivoMenuScale", true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << row.handle << row.dragging << row.option << row.otherPage);
        const Gesture gesture = DragRules::gestureAt(row.handle, row.dragging, row.option);
        EXPECT_EQ(gesture, row.gesture);
        // No gesture gives an empty key, so there is no undo name to show for it.
        EXPECT_EQ(DragRules::actionNameKey(gesture), QString::fromLatin1(row.name));
        EXPECT_EQ(DragRules::releaseCountsChange(gesture, row.otherPage), row.releaseCounts);
    }
}

} // namespace
