// The rules of making a new object with the mouse, as tables: Shift on lines and boxes, click
// sizes, the submit button's least size, the check box label, joining and smoothing strokes,
// click counts in both the display server's and the test library's forms, polygon presses and
// the culling of a long live stroke.
#include "JXFolivoCreateRules.h"

#include "JXBezierPath.h"

#include <gtest/gtest.h>

namespace {

using CreateRules = JXFolivoCreateRules;

// For a line the smaller offset is measured against 16. Below it that axis drops to 0; from 16 on,
// both axes take the larger offset and keep their own signs. So 100 right and 15.9 down ends at
// (100, 0), while 16 down ends at (100, -100). A box has no such threshold and takes the larger
// side for both, so 2 by 1 becomes 2 by 2.
TEST(JXFolivoCreateRulesTest, ShiftLevelsOrPlumbsLinesWithin16ElseRunsAt45AndSquaresBoxes)
{
    // The anchor lies away from zero, so a rule that returned the bare offset instead of a page
    // point would fail.
    const QPointF d(200, 300);
    struct Row {
        const char *what;
        QPointF by;
        bool line;
        QPointF expected; // relative to the anchor
    };
    const Row rows[] = {
        {"line 100 right, 10 up: level", {100, 10}, true, {100, 0}},
        {"line 100 right, 15.9 down: level", {100, -15.9}, true, {100, 0}},
        {"line 100 right, 30 up: 45 degrees", {100, 30}, true, {100, 100}},
        {"line 100 right, 16 down: 45 degrees", {100, -16}, true, {100, -100}},
        {"line 10 left, 100 up: plumb", {-10, 100}, true, {0, 100}},
        {"line 30 left, 100 down: 45 degrees", {-30, -100}, true, {-100, -100}},
        {"box 50 right, 20 down: square below", {50, -20}, false, {50, -50}},
        {"box 5 left, 40 up: square to the left", {-5, 40}, false, {-40, 40}},
        {"box 10 right, 10 up: a tie keeps x from y", {10, 10}, false, {10, 10}},
        {"box 2 right, 1 up: even near level, a square", {2, 1}, false, {2, 2}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(CreateRules::constrain(d + row.by, d, row.line), d + row.expected);
    }
}

// The limit holds for each side on its own: 4 by -4 is a click although its diagonal is about 5.7.
// The growth is added to the drawn size and is not the final size: 4 + 92 = 96 and -4 - 12 = -16;
// for a button 3 + 13 = 16 and 2 - 18 = -16. The height ends negative, so the object hangs below
// the press whichever way the mouse slipped.
TEST(JXFolivoCreateRulesTest, AClickIsFourUnitsOrLessAndGrowsTo96By16Or16By16ForButtons)
{
    struct Row {
        QSizeF drawn;
        bool button;
        bool click;
        QSizeF growth;
    };
    const Row rows[] = {
        {{0, 0}, false, true, {96, -16}}, {{0, 0}, true, true, {16, -16}}, {{4, -4}, false, true, {92, -12}},
        {{3, 2}, true, true, {13, -18}},  {{4.01, 0}, false, false, {}},   {{0, -5}, true, false, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(QStringLiteral("%1 x %2").arg(row.drawn.width()).arg(row.drawn.height()).toStdString());
        EXPECT_EQ(CreateRules::isClick(row.drawn), row.click);
        if (row.click)
            EXPECT_EQ(CreateRules::clickGrowth(row.drawn, row.button), row.growth);
    }
    // A width of 16, which is what a click on a button gives, is raised to 64, but 16.5 counts as
    // drawn and stays. The height is raised to 24 from 16 and from 12 alike.
    EXPECT_EQ(CreateRules::submitSize({16, 16}), QSizeF(64, 24));
    EXPECT_EQ(CreateRules::submitSize({16.5, 12}), QSizeF(16.5, 24));
    EXPECT_EQ(CreateRules::submitSize({100, 30}), QSizeF(100, 30));
}

// The button becomes a square with the drawn height as its side. The label starts 4 past it and
// ends at the drawn right edge or 80 after its own start, whichever is further: 120 by 20 gives
// 124 to 220, while 40 by 20 would end at 140 and is held to 204.
TEST(JXFolivoCreateRulesTest, CheckBoxLabelStarts4RightOfTheSquareAndIsAtLeast80Wide)
{
    struct Row {
        const char *what;
        double width, height;
        double buttonWidth, labelLeft, labelRight;
    };
    // The button's left edge is at 100; the label's edges are page x.
    const Row rows[] = {
        {"click: 16 x 16", 16, 16, 16, 120, 200},
        {"dragged 120 wide, 20 high", 120, 20, 20, 124, 220},
        {"narrow drag: the label keeps 80", 40, 20, 20, 124, 204},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // The squared button's corners, as the release takes them (either order).
        const QPointF a(100 + row.height, 400), b(100, 400 - row.height);
        const CreateRules::Label label = CreateRules::checkBoxLabel(row.width, row.height, a, b);
        EXPECT_EQ(label.buttonWidth, row.buttonWidth);
        EXPECT_EQ(label.origin, QPointF(row.labelLeft, 400));
        EXPECT_EQ(label.corner, QPointF(row.labelRight, 400 - row.height));
    }
}

// The times are unsigned milliseconds and the limit is strict: 999 joins, 1000 does not. A press
// stamped 10 before the release must join too, so a plain unsigned subtraction will not do: it
// would wrap to a huge gap.
TEST(JXFolivoCreateRulesTest, StrokesJoinWithinASecondAndSmoothingFollowsPenAndCtrl)
{
    struct Join {
        const char *what;
        bool previous;
        std::uint64_t down, up;
        bool joins;
    };
    const Join joins[] = {
        {"0.9 s after", true, 10900, 10000, true},
        {"0.999 s after", true, 10999, 10000, true},
        {"1.0 s after", true, 11000, 10000, false},
        {"no scribble before", false, 10100, 10000, false},
        {"a press stamped before the release", true, 9990, 10000, true},
    };
    for (const Join &row : joins) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(CreateRules::joinsStroke(row.previous, row.down, row.up), row.joins);
    }
    EXPECT_TRUE(CreateRules::smooths(false, false)); // mouse
    EXPECT_FALSE(CreateRules::smooths(false, true)); // mouse with Ctrl: raw
    EXPECT_FALSE(CreateRules::smooths(true, false)); // pen: raw
    EXPECT_TRUE(CreateRules::smooths(true, true));   // pen with Ctrl
}

// A near press within the interval counts 2 by itself. When the double-click event for that same
// press follows, it must count 0, or one double click would act twice. A double-click event with
// no counted double before it gives 2 even at 501, past the interval of 400.
TEST(JXFolivoCreateRulesTest, ClickCountsCoverBothDoubleClickFormsAndPolygonPresses)
{
    struct Row {
        const char *what;
        bool doubleClickEvent, previousDouble;
        std::int64_t since;
        double pixels;
        int count;
    };
    const Row rows[] = {
        {"first press", false, false, 5000, 0, 1},
        {"display server: second press soon and near", false, false, 200, 1, 2},
        {"display server: its double-click event after", true, true, 0, 0, 0},
        {"test library: a lone double-click event", true, false, 501, 0, 2},
        {"second press too late", false, false, 401, 0, 1},
        {"second press too far", false, false, 100, 5, 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(CreateRules::clickCount(row.doubleClickEvent, row.previousDouble, row.since, row.pixels, 400), row.count);
    }
    using Step = CreateRules::PolygonStep;
    // With 2 as the first argument and a single click, the flag alone decides between doing
    // nothing and adding a vertex. A click count of 2 closes the polygon.
    EXPECT_EQ(CreateRules::polygonPress(0, true, 1), Step::Start);
    EXPECT_EQ(CreateRules::polygonPress(2, true, 1), Step::Nothing);
    EXPECT_EQ(CreateRules::polygonPress(2, false, 1), Step::AddVertex);
    EXPECT_EQ(CreateRules::polygonPress(4, false, 2), Step::Close);
}

// The path is four rows of 500 points at y 0, 20, 40 and 60, the integer division choosing the
// row. Between rows a long segment runs back from x 499 to x 0, and its box spans the whole width.
TEST(JXFolivoCreateRulesTest, ALiveStrokeRepaintDrawsOnlyTheSegmentsMeetingIt)
{
    JXBezierPath path;
    path.moveTo({0, 0});
    for (int i = 1; i < 2000; ++i)
        path.lineTo({double(i % 500), double(i / 500) * 20});
    int kept = -1;
    // Around the newest segment only: its neighbour and the long returns that pass by it.
    const QRectF last = CreateRules::segmentBox(path.pointOfElement(1998), path.pointOfElement(1999), 1, 1);
    QPainterPath live = CreateRules::segmentsMeeting(path, last, 1, 1, &kept);
    // Of 1999 segments at most 6 may be drawn, but the newest one has to be among them.
    EXPECT_LE(kept, 6);
    EXPECT_GE(kept, 1);
    EXPECT_TRUE(live.boundingRect().intersects(last));
    // Everything: one run.
    live = CreateRules::segmentsMeeting(path, QRectF(-10, -10, 1000, 1000), 1, 1, &kept);
    // 2000 elements make 1999 segments, since the opening move draws none.
    EXPECT_EQ(kept, 1999);
    // Far off: nothing.
    live = CreateRules::segmentsMeeting(path, QRectF(900, 900, 10, 10), 1, 1, &kept);
    EXPECT_EQ(kept, 0);
    EXPECT_TRUE(live.isEmpty());
    // A thick pen reaches further than the thin one.
    JXBezierPath level;
    level.moveTo({0, 0});
    level.lineTo({100, 0});
    CreateRules::segmentsMeeting(level, QRectF(10, 5, 1, 1), 1, 0, &kept);
    EXPECT_EQ(kept, 0);
    CreateRules::segmentsMeeting(level, QRectF(10, 5, 1, 1), 12, 0, &kept);
    EXPECT_EQ(kept, 1);
}

} // namespace
