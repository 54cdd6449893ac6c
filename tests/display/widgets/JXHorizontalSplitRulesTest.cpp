// Where a split's divider stops: proportion, left and right snapping, and the width a closed
// right pane reopens at. Widths of a split 1000 wide with a 1-point divider (999 for the panes).
#include "JXHorizontalSplitRules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr double kRulesWidth = 1000;
constexpr double kDivider = 1;
// A position is the width of the left pane, so it runs from 0 to 999 and the right pane gets 999
// minus the position.
constexpr double kTotal = kRulesWidth - kDivider;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Rules that act on the right pane's width: c1 is its smallest open width and m the step between
// wider ones. The left rule keeps its default, which counts as unset.
JXHorizontalSplitRules rightSnapping(double c1, double m)
{
    JXHorizontalSplitRules rules;
    rules.constraintOne = c1;
    rules.constraintMultiple = m;
    return rules;
}

// The mirror of rightSnapping(): c0 and the steps apply to the left pane's width, and both helpers
// share constraintMultiple for the step.
JXHorizontalSplitRules leftSnapping(double c0, double m)
{
    JXHorizontalSplitRules rules;
    rules.constraintZero = c0;
    rules.constraintMultiple = m;
    return rules;
}

TEST(JXHorizontalSplitRulesTest, TheSidebarIsClosedOrAtLeast148PointsWide)
{
    // With a step of 1 the open widths are the whole points from 148 up. Below 148 the choice is
    // between 0 and 148: 74 is equally far from both and closes, while 75 is 73 away from 148 and
    // opens.
    const JXHorizontalSplitRules sidebar = rightSnapping(148, 1);
    const struct {
        const char *name;
        double sidebarWidth; // what the drag would leave
        double expected;     // the sidebar's width after the rule
    } cases[] = {
        {"too narrow snaps open to the minimum", 100, 148},
        {"exactly half the minimum snaps shut", 74, 0},
        {"just over half snaps open", 75, 148},
        {"dragged shut stays shut", 0, 0},
        {"the minimum itself", 148, 148},
        {"one point over the minimum", 149, 149},
        {"wider is taken as it is", 200, 200},
        {"a fraction below a half rounds to the whole point", 200.4, 200},
        {"a fraction above a half rounds to the whole point", 199.6, 200},
        {"the whole split", kTotal, kTotal},
        {"beyond the split's left edge", kTotal + 50, kTotal},
        {"beyond the split's right edge", -200, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The table speaks of the sidebar's width but the rule takes a position, so the width is
        // converted on the way in and back on the way out. A sidebar of 100 is proposed as 899 and
        // comes back as 851, which is 148 wide.
        const double position = sidebar.constrainSplitPosition(kTotal - c.sidebarWidth, 0, kRulesWidth, kDivider);
        EXPECT_DOUBLE_EQ(kTotal - position, c.expected);
    }
}

TEST(JXHorizontalSplitRulesTest, EachRuleSnapsToTheNearerOfItsTwoCandidates)
{
    JXHorizontalSplitRules quarter;
    // The proportion is taken of the 999 points left for the panes and then truncated: 0.25 * 999
    // = 249.75 gives 249, where the full width of 1000 would give 250.
    quarter.maxLeftRightProportion = 0.25;
    JXHorizontalSplitRules leftAndRight = leftSnapping(200, 100);
    // Both rules are set here. For a proposal of 360 the left steps give 400, while a right pane
    // of 148 plus whole steps of 100 would put the divider at 351, so the result tells which rule
    // was used.
    leftAndRight.constraintOne = 148; // the left rule comes first
    const struct {
        const char *name;
        JXHorizontalSplitRules rules;
        // Right-pane cases have to be read through the pane's width: 820 leaves 179, which lies
        // between 150 and 200 and goes to 200, so the divider stops at 799. 830 leaves 169, goes
        // to 150 and stops at 849.
        double proposed;
        int divider;
        // For left steps of 100 from 200, a proposal of 900 ends at 600: the lower candidate stops
        // rising at 500, the first one to reach half the split, and the upper one is then 600.
        double expected;
    } cases[] = {
        {"proportion: beyond it is pulled back, truncated", quarter, 300, 0, 249},
        {"proportion: within it stands", quarter, 200, 0, 200},
        {"proportion: only the first divider", quarter, 300, 1, 300},
        {"left, no steps: below half of c0 closes", leftSnapping(200, 0), 90, 0, 0},
        {"left, no steps: above half of c0 is c0", leftSnapping(200, 0), 110, 0, 200},
        {"left, no steps: far beyond c0 is still c0", leftSnapping(200, 0), 600, 0, 200},
        {"left, steps: nearer the lower step", leftSnapping(200, 100), 340, 0, 300},
        {"left, steps: nearer the upper step", leftSnapping(200, 100), 360, 0, 400},
        {"left, steps: between closed and c0", leftSnapping(200, 100), 150, 0, 200},
        {"left, steps: stop once the lower one reaches half the split", leftSnapping(200, 100), 900, 0, 600},
        {"left rule wins over the right one", leftAndRight, 360, 0, 400},
        {"right, no steps: anything wider than half is c1", rightSnapping(148, 0), 500, 0, kTotal - 148},
        {"right, steps: nearer the wider pane", rightSnapping(100, 50), 820, 0, 799},
        {"right, steps: nearer the narrower pane", rightSnapping(100, 50), 830, 0, 849},
        {"no rules: the position stands", JXHorizontalSplitRules(), 123.5, 0, 123.5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(c.rules.constrainSplitPosition(c.proposed, c.divider, kRulesWidth, kDivider), c.expected);
    }
}

TEST(JXHorizontalSplitRulesTest, BadSettingsCountAsUnsetAndTinyStepsAnswerAtOnce)
{
    // Walking these steps one by one would take hundreds of billions of iterations: hours, which
    // the suite's time limit stops.
    EXPECT_NEAR(rightSnapping(148, 1e-9).constrainSplitPosition(500, 0, kRulesWidth, kDivider), 500, 1e-6);
    // 300 is below half the split, so the limit on the left steps does not come into play.
    // Candidates are 1e-9 apart, and the tolerance of 1e-6 leaves room for rounding in the
    // arithmetic.
    EXPECT_NEAR(leftSnapping(10, 1e-9).constrainSplitPosition(300, 0, kRulesWidth, kDivider), 300, 1e-6);

    const struct {
        const char *name;
        JXHorizontalSplitRules rules;
        // A bad width switches its rule off, so 700 stands even with a step of 1. A bad step
        // leaves the width in force without steps: 700 leaves a right pane of 299, which goes to
        // 148.
        double expected;
    } cases[] = {
        {"a NaN width", rightSnapping(kNaN, 1), 700},
        {"a negative width", leftSnapping(-5, 1), 700},
        {"an infinite step is no step", rightSnapping(148, kInfinity), kTotal - 148},
        {"a NaN step is no step", rightSnapping(148, kNaN), kTotal - 148},
        {"a negative step is no step", leftSnapping(200, -10), 200},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A NaN result would fail here, since NaN compares equal to nothing.
        EXPECT_DOUBLE_EQ(c.rules.constrainSplitPosition(700, 0, kRulesWidth, kDivider), c.expected);
    }
    JXHorizontalSplitRules nanProportion;
    nanProportion.maxLeftRightProportion = kNaN;
    EXPECT_DOUBLE_EQ(nanProportion.constrainSplitPosition(700, 0, kRulesWidth, kDivider), 700);
    JXHorizontalSplitRules quarter;
    quarter.maxLeftRightProportion = 0.25;
    // A quarter of no width is 0, which would pull the divider from 10 to 0; a split without width
    // leaves the position as proposed.
    EXPECT_DOUBLE_EQ(quarter.constrainSplitPosition(10, 0, 0, 0), 10) << "a split without width";
}

// The sources are tried in order: the recorded width, constraintOne, constraintMultiple, then a
// quarter of the split. The result is capped at the split's width, so a recorded 5000 becomes
// 1000.
TEST(JXHorizontalSplitRulesTest, AClosedRightPaneReopensAtTheFirstWidthItHas)
{
    const struct {
        const char *name;
        JXHorizontalSplitRules rules;
        int lastRHSWidth;
        // This is the full width with the divider included: a quarter of 1000 is 250, and 1003 / 4
        // = 250.75 is truncated to 250.
        int width;
        int expected;
    } cases[] = {
        {"the width it had", rightSnapping(148, 1), 120, 1000, 120},
        {"nothing recorded: the constraint", rightSnapping(148, 1), 0, 1000, 148},
        {"no constraint: the step", rightSnapping(0, 30), 0, 1000, 30},
        {"nothing at all: a quarter", JXHorizontalSplitRules(), 0, 1000, 250},
        {"a quarter, truncated", JXHorizontalSplitRules(), 0, 1003, 250},
        {"a constraint below one point counts as none", rightSnapping(0.5, 0), 0, 1000, 250},
        {"a NaN constraint counts as none", rightSnapping(kNaN, 0), 0, 1000, 250},
        {"never wider than the split", JXHorizontalSplitRules(), 5000, 1000, 1000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.rules.rightWidthToUncollapse(c.lastRHSWidth, c.width), c.expected);
    }
}

} // namespace
