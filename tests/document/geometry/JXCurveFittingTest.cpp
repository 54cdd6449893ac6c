#include "JXCurveFitting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

using Type = JXBezierPath::ElementType;

JXBezierPath polyline(const std::vector<QPointF> &points)
{
    JXBezierPath path;
    for (size_t i = 0; i < points.size(); ++i) {
        if (i == 0)
            path.moveTo(points[i]);
        else
            path.lineTo(points[i]);
    }
    return path;
}

// The largest distance from any input point to the nearest point of the smoothed path,
// sampled finely along each curve.
double worstDeviation(const std::vector<QPointF> &points, const JXBezierPath &smoothed)
{
    std::vector<QPointF> samples;
    QPointF current;
    for (const JXBezierPath::Element &element : smoothed.elements()) {
        if (element.type == Type::Move) {
            current = element.points[0];
            samples.push_back(current);
            continue;
        }
        const QPointF curve[4] = {current, element.points[0], element.points[1], element.points[2]};
        for (int k = 1; k <= 200; ++k)
            samples.push_back(JXCurveFitting::Bezier(3, curve, k / 200.0));
        current = element.points[2];
    }
    double worst = 0;
    for (QPointF p : points) {
        double nearest = INFINITY;
        for (QPointF s : samples)
            nearest = std::min(nearest, std::hypot(p.x() - s.x(), p.y() - s.y()));
        worst = std::max(worst, nearest);
    }
    return worst;
}

bool allFinite(const JXBezierPath &path)
{
    for (const JXBezierPath::Element &element : path.elements())
        for (QPointF p : element.points)
            if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
                return false;
    return true;
}

} // namespace

TEST(JXCurveFittingTest, TwoPointsGiveOneCurveWithControlsAtThirdsOfTheChord)
{
    const JXBezierPath smoothed = JXCurveFitting::smoothPath(polyline({{0, 0}, {30, 0}}));
    ASSERT_EQ(smoothed.elementCount(), 2);
    EXPECT_EQ(smoothed.elementTypeAt(0), Type::Move);
    ASSERT_EQ(smoothed.elementTypeAt(1), Type::Curve);
    EXPECT_EQ(smoothed.elements()[1].points[0], QPointF(10, 0));
    EXPECT_EQ(smoothed.elements()[1].points[1], QPointF(20, 0));
    EXPECT_EQ(smoothed.elements()[1].points[2], QPointF(30, 0));
}

TEST(JXCurveFittingTest, CollinearPointsBecomeASingleCurve)
{
    std::vector<QPointF> points;
    for (int i = 0; i <= 20; ++i)
        points.push_back({i * 5.0, i * 2.5});
    const JXBezierPath smoothed = JXCurveFitting::smoothPath(polyline(points));
    ASSERT_EQ(smoothed.elementCount(), 2);
    EXPECT_LT(worstDeviation(points, smoothed), 1e-6);
}

TEST(JXCurveFittingTest, AZigZagIsSplitAtItsWorstPointAndStaysSmoothThere)
{
    const std::vector<QPointF> points{{0, 0}, {10, 0}, {20, 0}, {30, 30}, {40, 0}, {50, 0}, {60, 0}};
    const JXBezierPath smoothed = JXCurveFitting::smoothPath(polyline(points));
    ASSERT_GE(smoothed.elementCount(), 3);
    EXPECT_LT(worstDeviation(points, smoothed), 2.0);
    // At every joint the incoming and outgoing control points lie on one line through it.
    for (int i = 1; i + 1 < smoothed.elementCount(); ++i) {
        const QPointF joint = smoothed.elements()[size_t(i)].points[2];
        const QPointF in = joint - smoothed.elements()[size_t(i)].points[1];
        const QPointF out = smoothed.elements()[size_t(i + 1)].points[0] - joint;
        EXPECT_NEAR(in.x() * out.y() - in.y() * out.x(), 0, 1e-6);
        EXPECT_GE(in.x() * out.x() + in.y() * out.y(), 0);
    }
    // The peak is the split point, shared by both halves.
    bool peakIsAJoint = false;
    for (int i = 1; i < smoothed.elementCount(); ++i)
        peakIsAJoint |= smoothed.elements()[size_t(i)].points[2] == QPointF(30, 30);
    EXPECT_TRUE(peakIsAJoint);
}

TEST(JXCurveFittingTest, DegenerateInputNeverDividesByZero)
{
    struct Case {
        const char *name;
        std::vector<QPointF> points;
        int elements;
    } cases[] = {
        {"no points", {}, 0},
        {"one point", {{5, 5}}, 1},
        {"two equal points", {{5, 5}, {5, 5}}, 1},
        {"all points coincide", {{5, 5}, {5, 5}, {5, 5}, {5, 5}}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const JXBezierPath smoothed = JXCurveFitting::smoothPath(polyline(c.points));
        EXPECT_EQ(smoothed.elementCount(), c.elements);
        if (!c.points.empty()) {
            EXPECT_EQ(smoothed.firstPoint(), c.points.front());
        }
    }
    // Runs of repeated points inside a stroke, and a stroke that ends where it began, come out
    // as finite curves near the points.
    const std::vector<QPointF> repeats{{0, 0}, {0, 0}, {0, 0}, {10, 10}, {10, 10}, {20, 0}, {20, 0}, {0, 0}};
    const JXBezierPath smoothed = JXCurveFitting::smoothPath(polyline(repeats));
    EXPECT_TRUE(allFinite(smoothed));
    EXPECT_LT(worstDeviation(repeats, smoothed), 2.0);
}

TEST(JXCurveFittingTest, SubpathsAreJoinedAndCurvesAndClosesIgnored)
{
    JXBezierPath path;
    path.moveTo({0, 0});
    path.lineTo({10, 0});
    path.curveTo({500, 500}, {400, 400}, {450, 450});
    path.closePath();
    path.moveTo({20, 0});
    const JXBezierPath smoothed = JXCurveFitting::smoothPath(path);
    EXPECT_EQ(smoothed.currentPoint(), QPointF(20, 0));
    EXPECT_LE(smoothed.bounds().right(), 20 + 1e-9);
    EXPECT_NE(smoothed.elementTypeAt(smoothed.elementCount() - 1), Type::Close);
}

TEST(JXCurveFittingTest, TenThousandJitteredPointsStayWithinTheBound)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<double> jitter(-1.5, 1.5);
    std::vector<QPointF> points;
    for (int i = 0; i < 10000; ++i) {
        const double t = i * 0.01;
        points.push_back({t * 20 + jitter(random), 100 * std::sin(t) + jitter(random)});
    }
    const JXBezierPath smoothed = JXCurveFitting::smoothPath(polyline(points));
    EXPECT_TRUE(allFinite(smoothed));
    EXPECT_EQ(smoothed.firstPoint(), points.front());
    EXPECT_EQ(smoothed.currentPoint(), points.back());
    EXPECT_LT(smoothed.elementCount(), 10000);
    // A sample of points against the curve nearest them; the whole set would take too long.
    std::vector<QPointF> sample;
    for (size_t i = 0; i < points.size(); i += 97)
        sample.push_back(points[i]);
    EXPECT_LT(worstDeviation(sample, smoothed), 2.0 + 1e-6);
}

TEST(JXCurveFittingTest, TheLastOfEqualErrorsSplitsAndASingularSystemFallsBackToThirds)
{
    const std::vector<QPointF> points{{0, 0}, {1, 1}, {2, 0}, {3, 1}, {4, 0}};
    const JXCurveFitting::Curve chord{QPointF(0, 0), QPointF(4.0 / 3, 0), QPointF(8.0 / 3, 0), QPointF(4, 0)};
    const std::vector<double> u{0, 0.25, 0.5, 0.75, 1};
    int split = -1;
    EXPECT_NEAR(JXCurveFitting::ComputeMaxError(points, 0, 4, chord, u, &split), 1.0, 1e-12);
    EXPECT_EQ(split, 3);

    // One tangent of zero length makes the least-squares system singular even after its nudge;
    // the inner control points then go a third of the chord along the tangents (none along a
    // zero one), never to a coordinate that is not a number.
    const JXCurveFitting::Curve fallback = JXCurveFitting::GenerateBezier(points, 0, 4, u, QPointF(1, 0), QPointF(0, 0));
    EXPECT_EQ(fallback[1], QPointF(4.0 / 3, 0));
    EXPECT_EQ(fallback[2], QPointF(4, 0));
}
