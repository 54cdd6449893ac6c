// The colour controls' rules without a widget: where a dragged marker hides and where it stops,
// the points of a well's gradient, the angle dial's scale and snapping, typed values and the
// line-end names.
#include "JXColorControlRules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace Rules = JXColorControlRules;

namespace {

// Feeds plain numbers, points and texts to the functions of JXColorControlRules and compares what
// they return, so no test depends on another or on any order of calls. Most work from a table of
// rows around each limit, with the row named in the trace when it fails. Sizes follow from a
// marker 16 wide and an editor of 200 by 40. Together they fix the values that the controls' own
// tests then meet through the widgets.
TEST(JXColorControlRulesTest, TheBarLeavesEightEachSideAndTheMarkerStripBelow)
{
    // 8 off each side leaves 184 of the 200, and 16 off the bottom leaves 24 of the 40.
    EXPECT_EQ(Rules::gradientRect(QSizeF(200, 40)), QRectF(8, 0, 184, 24));
    const QRectF bar = Rules::gradientRect(QSizeF(200, 40));
    // A marker's centre lies under the bar at its value.
    for (float value : {0.0f, 0.25f, 1.0f}) {
        SCOPED_TRACE(value);
        // `markerX` gives the marker's left edge, so half its width, 8, is added to reach the
        // centre. At 0.25 the centre is 8 + 0.25 * 184 = 54 and the edge 46.
        EXPECT_DOUBLE_EQ(Rules::markerX(value, bar) + 8, bar.x() + value * bar.width());
        EXPECT_FLOAT_EQ(Rules::markerValue(Rules::markerX(value, bar) + 8 - bar.x(), bar.width()), value);
    }
    EXPECT_EQ(Rules::markerValue(-5, 184), 0);
    EXPECT_EQ(Rules::markerValue(500, 184), 1);
    // A bar with no width answers 0 instead of dividing by it.
    EXPECT_EQ(Rules::markerValue(10, 0), 0);
}

TEST(JXColorControlRulesTest, OnlyClicksInTheStripUnderTheBarAddAStop)
{
    const QRectF bar = Rules::gradientRect(QSizeF(200, 40));
    // At x 100 the value is (100 - 8) / 184 = 0.5. The left edge of the bar, 8, counts as inside
    // and the right edge, 192, as outside.
    struct Row {
        const char *name;
        QPointF p;
        std::optional<float> value;
    } rows[] = {
        {"middle of the strip", {100, 30}, 0.5f},
        {"left end of the bar", {8, 30}, 0.0f},
        {"on the bar itself", {100, 10}, std::nullopt},
        {"left of the bar", {7.5, 30}, std::nullopt},
        {"at the bar's right edge", {192, 30}, std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const auto value = Rules::clickValue(row.p, bar);
        // Stops the row's test here when one side is missing, so that neither optional is read
        // while empty.
        ASSERT_EQ(value.has_value(), row.value.has_value());
        if (value) {
            EXPECT_FLOAT_EQ(*value, *row.value);
        }
    }
}

TEST(JXColorControlRulesTest, AMarkerHidesBeyondEachBoundAndStaysWithinTheEditor)
{
    const QSizeF editor(200, 40);
    const QRectF frame(90, 24, 16, 16); // the strip at the bottom
    // The marker is centred on the pointer, so x 100 gives 92, held between 0 and 184. It hides
    // left of 0, right of 200 + 16 = 216, above 0 and below 40 + 8 = 48; the limits themselves
    // still show it.
    struct Row {
        const char *name;
        QPointF p;
        bool hidden;
        double x;
    } rows[] = {
        {"along the strip", {100, 32}, false, 92},
        {"just inside the left bound", {0, 32}, false, 0},
        {"beyond the left bound", {-0.5, 32}, true, 0},
        {"just inside the right bound", {216, 32}, false, 184},
        {"beyond the right bound", {216.5, 32}, true, 184},
        {"8 below the marker", {100, 48}, false, 92},
        {"more than 8 below the marker", {100, 48.5}, true, 92},
        {"at the editor's top", {100, 0}, false, 92},
        {"above the editor", {100, -0.5}, true, 92},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const auto drag = Rules::dragMarker(row.p, frame, editor);
        // Hiding and position are separate answers: a hidden marker still gets an x within the
        // editor.
        EXPECT_EQ(drag.hidden, row.hidden);
        EXPECT_DOUBLE_EQ(drag.x, row.x);
    }
    // The right stop is the whole part of the width less the marker.
    EXPECT_DOUBLE_EQ(Rules::dragMarker({400, 32}, frame, QSizeF(200.7, 40)).x, 184);
}

TEST(JXColorControlRulesTest, AWellsGradientRunsFromItsAngleAndAnswersItBack)
{
    // The line passes through the centre of the unit square, 0.7071 to each side. At 45 degrees
    // that is 0.5 along each axis, hence corner to corner. Here y falls as the angle grows, and 0
    // reads back as 360.
    struct Row {
        const char *name;
        float angle;
        QPointF p0, p1;
        float angleBack;
    } rows[] = {
        {"45 degrees", 45, {0, 1}, {1, 0}, 45},
        {"0 degrees reads back as 360", 0, {0.5 - 0.7071068, 0.5}, {0.5 + 0.7071068, 0.5}, 360},
        {"90 degrees", 90, {0.5, 0.5 + 0.7071068}, {0.5, 0.5 - 0.7071068}, 90},
    };
    JXColorRamp ramp;
    ramp.addColor(Qt::white, 0).addColor(Qt::black, 1);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const JXFillColor fill = Rules::wellFillColor(false, true, Qt::red, 0, row.angle, ramp);
        ASSERT_EQ(fill.fillColorType(), JXFillColor::Axial);
        EXPECT_NEAR(fill.p0().x(), row.p0.x(), 1e-6);
        EXPECT_NEAR(fill.p0().y(), row.p0.y(), 1e-6);
        EXPECT_NEAR(fill.p1().x(), row.p1.x(), 1e-6);
        EXPECT_NEAR(fill.p1().y(), row.p1.y(), 1e-6);
        EXPECT_FLOAT_EQ(fill.angle(), row.angleBack);
    }
    // With 1 instead of 0 as the fourth argument the gradient is radial, from the centre to a
    // corner, and the angle of 45 leaves no trace in its points.
    const JXFillColor radial = Rules::wellFillColor(false, true, Qt::red, 1, 45, ramp);
    EXPECT_EQ(radial.fillColorType(), JXFillColor::Radial);
    EXPECT_EQ(radial.p0(), QPointF(0.5, 0.5));
    EXPECT_EQ(radial.p1(), QPointF(1, 1));
    // The first flag wins: the fill is none even though the second asks for a gradient. With both
    // off, the plain colour is used and the ramp ignored.
    EXPECT_EQ(Rules::wellFillColor(true, true, Qt::red, 0, 0, ramp).fillColorType(), JXFillColor::None);
    EXPECT_EQ(Rules::wellFillColor(false, false, Qt::red, 0, 0, ramp), JXFillColor::fillColorWithColor(Qt::red));
}

TEST(JXColorControlRulesTest, ASwatchAtZeroRunsLeftToRightAndAtNinetyTopToBottom)
{
    const QRectF rect(0, 0, 30, 40); // diagonal 50
    // The line runs half the diagonal, 25, to each side of the centre (15, 20): from -10 to 40
    // across, and from -5 to 45 down. At 90 degrees y grows from start to end, the opposite of a
    // well's fill.
    const auto across = Rules::linearSwatchPoints(rect, 0);
    EXPECT_NEAR(across.p0.x(), -10, 1e-4);
    EXPECT_NEAR(across.p0.y(), 20, 1e-4);
    EXPECT_NEAR(across.p1.x(), 40, 1e-4);
    const auto down = Rules::linearSwatchPoints(rect, 90);
    EXPECT_NEAR(down.p0.y(), -5, 1e-4);
    EXPECT_NEAR(down.p1.y(), 45, 1e-4);
    EXPECT_NEAR(down.p0.x(), 15, 1e-4);
}

TEST(JXColorControlRulesTest, TheDialCountsDegreesAndSnapsToEightDirectionsWithShiftAlone)
{
    EXPECT_DOUBLE_EQ(Rules::radiansFromDial(180), std::numbers::pi);
    EXPECT_DOUBLE_EQ(Rules::radiansFromDial(-90), -std::numbers::pi / 2);
    EXPECT_EQ(Rules::dialFromRadians(std::numbers::pi / 4), 45);
    // 10 radians are about 573 degrees, held to 180 rather than wrapped round; a value that is no
    // number gives 0.
    EXPECT_EQ(Rules::dialFromRadians(10), 180);
    EXPECT_EQ(Rules::dialFromRadians(std::nan("")), 0);
    // The steps are 45 apart, so the change falls between 22 and 23. -179 goes to -180 and keeps
    // its sign, though 180 is the same direction.
    for (auto [in, out] : std::initializer_list<std::pair<int, int>>{{22, 0}, {23, 45}, {-100, -90}, {170, 180}, {-179, -180}})
        EXPECT_EQ(Rules::snappedDial(in), out) << in;
    EXPECT_TRUE(Rules::snapsWith(Qt::ShiftModifier));
    // The keypad flag does not count as another modifier, while Control or Alt beside Shift turns
    // snapping off.
    EXPECT_TRUE(Rules::snapsWith(Qt::ShiftModifier | Qt::KeypadModifier));
    EXPECT_FALSE(Rules::snapsWith(Qt::ShiftModifier | Qt::ControlModifier));
    EXPECT_FALSE(Rules::snapsWith(Qt::ShiftModifier | Qt::AltModifier));
    EXPECT_FALSE(Rules::snapsWith(Qt::NoModifier));
}

TEST(JXColorControlRulesTest, TypedWidthsAndAnglesAreCheckedAndHeldToTheirRanges)
{
    // One text goes to both checks. "-3" is refused as a width but held to 0 as an angle. "1e400"
    // overflows a double and is refused, while "1e39" is still finite there, though too large for
    // a float, and is held to the upper limit.
    struct Row {
        const char *text;
        std::optional<float> width;
        std::optional<float> angle;
    } rows[] = {
        {"2.5", 2.5f, 2.5f},
        {" 0.36 ", 0.36f, 0.36f},
        {"0", 0.0f, 0.0f},
        {"-3", std::nullopt, 0.0f},
        {"abc", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"1e400", std::nullopt, std::nullopt},
        {"nan", std::nullopt, std::nullopt},
        {"inf", std::nullopt, std::nullopt},
        {"5000", 1000.0f, 360.0f},
        {"1e39", 1000.0f, 360.0f},
        {"400", 400.0f, 360.0f},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(Rules::typedWidth(QString::fromLatin1(row.text)), row.width);
        EXPECT_EQ(Rules::typedAngle(QString::fromLatin1(row.text)), row.angle);
    }
    // The text is the short form, without the digits a float's rounding would add or a trailing
    // ".0".
    EXPECT_EQ(Rules::fieldText(0.36f), QStringLiteral("0.36"));
    EXPECT_EQ(Rules::fieldText(1.0f), QStringLiteral("1"));
}

TEST(JXColorControlRulesTest, LineEndNamesFromFilesAndStrokeStylesOutOfRange)
{
    EXPECT_EQ(Rules::endpointTag(QStringLiteral("Diamond")), 2);
    EXPECT_EQ(Rules::endpointTag(QStringLiteral("Slash")), 9);
    // Names are matched by case, so "slash" is unknown and falls to 0, None.
    EXPECT_EQ(Rules::endpointTag(QStringLiteral("slash")), 0);
    struct Row {
        const char *name;
        QStringList names;
        std::array<int, 2> tags;
    } rows[] = {
        {"two names", {"Circle", "ClosedArrow"}, {1, 7}},
        {"one name: the end reads None", {"Square"}, {3, 0}},
        {"three names: the third is ignored", {"Butt", "OpenArrow", "Circle"}, {4, 5}},
        {"none", {}, {0, 0}},
        {"unknown names", {"Arrow", "X"}, {0, 0}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Rules::endpointTags(row.names), row.tags);
    }
    // Below the range means no stroke, 0, but above the last item, 5, means solid, 1, so an
    // unknown higher style still draws a line.
    for (auto [in, out] : std::initializer_list<std::pair<int, int>>{{-3, 0}, {0, 0}, {5, 5}, {6, 1}, {99, 1}})
        EXPECT_EQ(Rules::strokeStyleItem(in), out) << in;
}

} // namespace
