#include "JXBezierPath.h"
#include "support/ImageCompare.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

namespace {

using Type = JXBezierPath::ElementType;

JXBezierPath polygon(std::initializer_list<QPointF> points, bool close = true)
{
    JXBezierPath path;
    bool first = true;
    for (QPointF p : points) {
        if (first)
            path.moveTo(p);
        else
            path.lineTo(p);
        first = false;
    }
    if (close)
        path.closePath();
    return path;
}

JXBezierPath square(double x0, double y0, double x1, double y1) { return polygon({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}); }

std::vector<QPointF> vertices(const JXBezierPath &path)
{
    std::vector<QPointF> points;
    for (int i = 0; i < path.elementCount(); ++i)
        if (path.elementTypeAt(i) != Type::Close)
            points.push_back(path.pointOfElement(i));
    return points;
}

// Distinct vertices, rounded to 1/1000 so float noise does not split them.
std::set<std::pair<long, long>> corners(const JXBezierPath &path)
{
    std::set<std::pair<long, long>> set;
    for (QPointF p : vertices(path))
        set.insert({std::lround(p.x() * 1000), std::lround(p.y() * 1000)});
    return set;
}

std::set<std::pair<long, long>> corners(std::initializer_list<QPointF> points)
{
    std::set<std::pair<long, long>> set;
    for (QPointF p : points)
        set.insert({std::lround(p.x() * 1000), std::lround(p.y() * 1000)});
    return set;
}

} // namespace

TEST(JXBezierPathTest, CloseIsAnElementWithTheSubpathsLastPointAndReturnsThePenToTheStart)
{
    JXBezierPath path = polygon({{0, 0}, {10, 0}, {10, 10}});
    ASSERT_EQ(path.elementCount(), 4);
    EXPECT_EQ(path.elementTypeAt(3), Type::Close);
    EXPECT_EQ(path.pointOfElement(3), QPointF(10, 10));
    EXPECT_EQ(path.currentPoint(), QPointF(0, 0));
    // A second close adds nothing; neither does a close of nothing.
    path.closePath();
    EXPECT_EQ(path.elementCount(), 4);
    JXBezierPath empty;
    empty.closePath();
    EXPECT_TRUE(empty.isEmpty());
    // A closed triangle whose last point is already the start still keeps its close, which
    // QPainterPath alone could not tell from an open one.
    const JXBezierPath back = polygon({{0, 0}, {10, 0}, {0, 0}});
    EXPECT_EQ(back.elementCount(), 4);
    EXPECT_FALSE(back.isIdenticalTo(polygon({{0, 0}, {10, 0}, {0, 0}}, false)));
}

TEST(JXBezierPathTest, BoundsAreTightAroundCurveExtremaAndSafeBoundsNeverEmpty)
{
    JXBezierPath arch;
    arch.moveTo({0, 0});
    arch.curveTo({100, 0}, {0, 100}, {100, 100});
    const QRectF bounds = arch.bounds();
    // The curve's top is at 75, not at its control points' 100.
    EXPECT_NEAR(bounds.top(), 0, 1e-9);
    EXPECT_NEAR(bounds.bottom(), 75, 1e-9);
    EXPECT_NEAR(bounds.width(), 100, 1e-9);
    EXPECT_EQ(arch.safeBounds(), bounds);

    JXBezierPath onlyMove;
    onlyMove.moveTo({5, 5});
    EXPECT_EQ(JXBezierPath().safeBounds(), QRectF(0, 0, 1, 1));
    EXPECT_EQ(onlyMove.safeBounds(), QRectF(0, 0, 1, 1));
    EXPECT_EQ(JXBezierPath().bounds(), QRectF());
}

TEST(JXBezierPathTest, FlatteningKeepsClosesAndStaysWithinFlatness)
{
    JXBezierPath circle = JXBezierPath::bezierPathWithRoundRectInRect(QRectF(0, 0, 100, 100), 50);
    for (double flatness : {0.6, 0.1}) {
        SCOPED_TRACE(flatness);
        const JXBezierPath flat = circle.flattened(flatness);
        EXPECT_EQ(flat.elementTypeAt(flat.elementCount() - 1), Type::Close);
        for (int i = 0; i < flat.elementCount(); ++i) {
            EXPECT_NE(flat.elementTypeAt(i), Type::Curve);
            const QPointF p = flat.pointOfElement(i) - QPointF(50, 50);
            EXPECT_NEAR(std::hypot(p.x(), p.y()), 50, 0.1);
        }
    }
    EXPECT_GT(circle.flattened(0.1).elementCount(), circle.flattened(0.6).elementCount());
}

TEST(JXBezierPathTest, ContainmentFollowsTheWindingRuleAndCountsAVertexCrossingOnce)
{
    // Two nested squares drawn the same way round: a hole only under even-odd.
    JXBezierPath nested = square(0, 0, 100, 100);
    nested.appendPath(square(25, 25, 75, 75));
    EXPECT_TRUE(nested.trueContainsPoint({50, 50}));
    nested.setWindingRule(JXBezierPath::WindingRule::EvenOdd);
    EXPECT_FALSE(nested.trueContainsPoint({50, 50}));
    EXPECT_TRUE(nested.trueContainsPoint({10, 50}));
    EXPECT_FALSE(nested.trueContainsPoint({150, 50}));

    // A diamond: the ray to (50, 50) passes exactly through the vertex (0, 50), where both
    // edges meeting there report it; it counts once and the point stays inside.
    JXBezierPath diamond = polygon({{50, 0}, {100, 50}, {50, 100}, {0, 50}});
    diamond.setWindingRule(JXBezierPath::WindingRule::EvenOdd);
    EXPECT_TRUE(diamond.trueContainsPoint({50, 50}));
}

TEST(JXBezierPathTest, StrokeOutlineUsesWidthCapAndDashInPoints)
{
    JXBezierPath line;
    line.moveTo({0, 0});
    line.lineTo({100, 0});
    line.setLineWidth(10);
    EXPECT_NEAR(line.strokeOutline().boundingRect().height(), 10, 1e-6);
    EXPECT_NEAR(line.strokeOutline().boundingRect().width(), 100, 1e-6);
    line.setLineCapStyle(JXBezierPath::SquareCap);
    EXPECT_NEAR(line.strokeOutline().boundingRect().width(), 110, 1e-6);

    // Dashes of 20 points on, 30 off: QPen counts in widths, so 2 and 3 at width 10.
    line.setLineCapStyle(JXBezierPath::ButtCap);
    line.setLineDash({20, 30}, 0);
    const QPainterPath dashed = line.strokeOutline();
    EXPECT_TRUE(dashed.contains(QPointF(10, 0)));
    EXPECT_FALSE(dashed.contains(QPointF(35, 0)));
    EXPECT_TRUE(dashed.contains(QPointF(60, 0)));
    // One length repeats, as PDF reads [20]: 20 on, 20 off.
    line.setLineDash({20}, 0);
    EXPECT_FALSE(line.strokeOutline().contains(QPointF(30, 0)));
    EXPECT_TRUE(line.strokeOutline().contains(QPointF(50, 0)));
    // Lengths that sum to 0 make no dash.
    line.setLineDash({0, 0}, 0);
    EXPECT_TRUE(line.strokeOutline().contains(QPointF(35, 0)));
    EXPECT_EQ(line.pen(Qt::black, 10).style(), Qt::SolidLine);
}

// A miter join past the miter limit becomes a bevel, as PDF and the page renderer draw it: a
// path that turns back on itself (a file's polygon whose last vertex nearly repeats its first)
// ends at its corner, where a miter cut at the limit drew a spike five widths long, in the
// window and in the outline that hit tests and bounds use.
TEST(JXBezierPathTest, AJoinPastTheMiterLimitIsBevelled)
{
    JXBezierPath turn;
    turn.moveTo({10, 50});
    turn.lineTo({100, 50});
    turn.lineTo({10, 51});
    turn.setLineWidth(4);
    EXPECT_LT(turn.strokeOutline().boundingRect().right(), 103);
    QImage image(200, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.setPen(turn.pen(Qt::black, 4));
        painter.drawPath(turn.painterPath());
    }
    const int right = rightmostDarkColumn(image);
    EXPECT_LT(right, 103);
    // Within the limit a join is still mitred: a right angle reaches its corner's far side.
    JXBezierPath corner;
    corner.moveTo({10, 10});
    corner.lineTo({50, 10});
    corner.lineTo({50, 50});
    corner.setLineWidth(4);
    EXPECT_NEAR(corner.strokeOutline().boundingRect().top(), 8, 1e-6);
    EXPECT_NEAR(corner.strokeOutline().boundingRect().right(), 52, 1e-6);
}

TEST(JXBezierPathTest, EditingTheLastPointOfAFreehandPath)
{
    const JXBezierPath closed = polygon({{0, 0}, {10, 0}, {10, 10}});
    EXPECT_TRUE(closed.replacingLastPointWith({99, 99}).isIdenticalTo(closed));
    const JXBezierPath open = polygon({{0, 0}, {10, 0}, {10, 10}}, false);
    EXPECT_TRUE(open.replacingLastPointWith({0, 0}).isIdenticalTo(polygon({{0, 0}, {10, 0}, {0, 0}}, false)));
    EXPECT_TRUE(JXBezierPath().replacingLastPointWith({1, 1}).isEmpty());

    EXPECT_TRUE(open.removeLastAndClosePath().isIdenticalTo(polygon({{0, 0}, {10, 0}})));
    EXPECT_EQ(open.removeLastAndClosePath().elementCount(), 3);
    EXPECT_TRUE(polygon({{1, 1}}, false).removeLastAndClosePath().isEmpty());

    JXBezierPath added;
    added.addPoint({1, 1});
    added.addPoint({1, 1});
    added.addPoint({2, 2});
    ASSERT_EQ(added.elementCount(), 2);
    EXPECT_EQ(added.elementTypeAt(0), Type::Move);
    EXPECT_EQ(added.elementTypeAt(1), Type::Line);
}

TEST(JXBezierPathTest, IdentityComparesKindsAndPointsInOrder)
{
    EXPECT_TRUE(JXBezierPath().isIdenticalTo(JXBezierPath()));
    const JXBezierPath a = polygon({{0, 0}, {1, 0}, {1, 1}});
    EXPECT_TRUE(a.isIdenticalTo(polygon({{0, 0}, {1, 0}, {1, 1}})));
    EXPECT_FALSE(a.isIdenticalTo(polygon({{0, 0}, {1, 1}, {1, 0}})));
    EXPECT_FALSE(a.isIdenticalTo(polygon({{0, 0}, {1, 0}, {1, 1}}, false)));
}

TEST(JXBezierPathTest, HitBandsReachAWholeNumberOfPointsBeyondTheSegment)
{
    struct Case {
        const char *name;
        QPointF a, b;
        float stretch;
        QRectF band;
    } cases[] = {
        {"level segment", {0, 0}, {10, 0}, 2, QRectF(-3, -3, 16, 6)},
        {"upright segment", {0, 0}, {0, 10}, 2, QRectF(-3, -3, 6, 16)},
        {"stretch 2.5 truncates to the same band", {0, 0}, {0, 10}, 2.5f, QRectF(-3, -3, 6, 16)},
        {"ends given top first", {0, 10}, {0, 0}, 2, QRectF(-3, -3, 6, 16)},
        {"stretch 5 for a wide line", {0, 0}, {20, 0}, 5, QRectF(-6, -6, 32, 12)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const JXBezierPath band = JXBezierPath::bezierPathSelectingLine(c.a, c.b, c.stretch);
        EXPECT_EQ(band.elementCount(), 5);
        EXPECT_EQ(band.elementTypeAt(4), Type::Close);
        EXPECT_EQ(band.bounds(), c.band);
    }
    // A slanted segment: the band's long sides run parallel to it, 3 points off in x.
    const JXBezierPath slant = JXBezierPath::bezierPathSelectingLine({0, 0}, {5, 10}, 2);
    EXPECT_TRUE(slant.containsPoint({2.5, 5}));
    EXPECT_TRUE(slant.containsPoint({4.5, 5}));
    EXPECT_FALSE(slant.containsPoint({6, 5}));

    // A path's band is the bands of its flattened segments, closing segment included.
    const JXBezierPath bands = JXBezierPath::bezierPathSelectingPath(polygon({{0, 0}, {100, 0}, {100, 50}}));
    EXPECT_EQ(bands.elementCount(), 15);
    EXPECT_TRUE(bands.containsPoint({99, 25}));
    EXPECT_FALSE(bands.containsPoint({70, 20}));
    EXPECT_EQ(JXBezierPath::selectingRect(QRectF(0, 0, 10, 10), 2), QRectF(-1.5, -1.5, 13, 13));
}

TEST(JXBezierPathTest, RoundRectanglesKeepTheirStraightPartsAndAnyRadius)
{
    const JXBezierPath rounded = JXBezierPath::bezierPathWithRoundRectInRect(QRectF(0, 0, 100, 50), 10);
    EXPECT_NEAR(rounded.bounds().width(), 100, 1e-9);
    EXPECT_NEAR(rounded.bounds().height(), 50, 1e-9);
    std::vector<double> straight;
    for (int i = 1; i < rounded.elementCount(); ++i)
        if (rounded.elementTypeAt(i) == Type::Line) {
            const QPointF d = rounded.pointOfElement(i) - rounded.pointOfElement(i - 1);
            straight.push_back(std::hypot(d.x(), d.y()));
        }
    // Bottom, right side and top are lines; the left side is the closing segment.
    ASSERT_EQ(straight.size(), 3u);
    EXPECT_NEAR(straight[0], 80, 1e-9);
    EXPECT_NEAR(straight[1], 30, 1e-9);
    EXPECT_NEAR(straight[2], 80, 1e-9);
    const QPointF closing = rounded.pointOfElement(rounded.elementCount() - 1) - rounded.firstPoint();
    EXPECT_NEAR(std::hypot(closing.x(), closing.y()), 30, 1e-9);
    // A radius beyond half a side is not cut down: the straight parts run backwards.
    const JXBezierPath overlong = JXBezierPath::bezierPathWithRoundRectInRect(QRectF(0, 0, 20, 20), 15);
    int firstLine = 1;
    while (overlong.elementTypeAt(firstLine) != Type::Line)
        ++firstLine;
    EXPECT_NEAR(overlong.pointOfElement(firstLine).x() - overlong.pointOfElement(firstLine - 1).x(), -10, 1e-9);
}

TEST(JXBezierPathTest, HandlesAreCirclesWithAFilledLastSquareOfConstantScreenSize)
{
    const JXBezierPath path = polygon({{0, 0}, {10, 0}, {10, 10}}, false);
    const auto handles = path.controlPointHandles(2.0f);
    ASSERT_EQ(handles.size(), 3u);
    EXPECT_EQ(handles[0].square, QRectF(-1.5, -1.5, 3, 3));
    EXPECT_FALSE(handles[0].filled);
    EXPECT_FALSE(handles[1].filled);
    EXPECT_TRUE(handles[2].filled);

    QImage image(40, 40, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.translate(5, 5);
    painter.setPen(Qt::red);
    path.drawControlPointsWithZoom(painter, 1.0f);
    painter.end();
    // The last handle is filled in its middle; the first is a ring, empty in its middle.
    EXPECT_EQ(image.pixelColor(15, 15), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(5, 5), QColor(Qt::white));
}

TEST(JXBezierPathTest, SquigglesAdvanceByWholeHalfWavesTowardsTheirTargetInEveryDirection)
{
    struct Count {
        double distance;
        float length;
        int halfWaves;
    } counts[] = {{10, 3, 3}, {6, 3, 1}, {3, 3, 0}, {2, 3, 0}};
    for (const Count &c : counts) {
        SCOPED_TRACE(c.distance);
        JXBezierPath path;
        path.moveTo({0, 0});
        path.squiggleToPoint({c.distance, 0}, c.length);
        EXPECT_EQ(path.elementCount() - 1, c.halfWaves);
    }

    // Level and rightward: the first half wave bulges up by L / 3, the next down.
    JXBezierPath level;
    level.moveTo({0, 0});
    level.squiggleToPoint({10, 0}, 3);
    EXPECT_EQ(level.elements()[1].points[0], QPointF(1.5, 1));
    EXPECT_EQ(level.elements()[1].points[1], QPointF(1.5, 1));
    EXPECT_EQ(level.elements()[2].points[0], QPointF(4.5, -1));
    EXPECT_EQ(level.currentPoint(), QPointF(9, 0));

    const float length = 4;
    for (int degrees = 0; degrees < 360; degrees += 45) {
        SCOPED_TRACE(degrees);
        const double radians = degrees * M_PI / 180;
        const QPointF start(100, 100);
        const QPointF target = start + QPointF(std::cos(radians), std::sin(radians)) * 50;
        JXBezierPath path;
        path.moveTo(start);
        path.squiggleToPoint(target, length);
        EXPECT_EQ(path.elementCount(), 1 + 12);
        const QPointF miss = target - path.currentPoint();
        EXPECT_LE(std::hypot(miss.x(), miss.y()), length + 1e-4);
    }

    // Lengths that would never advance draw nothing.
    for (float bad : {0.0f, -1.0f, NAN, INFINITY}) {
        JXBezierPath path;
        path.moveTo({0, 0});
        path.squiggleToPoint({100, 0}, bad);
        EXPECT_EQ(path.elementCount(), 1);
    }
}

TEST(JXBezierPathTest, SubpathNavigationOverElementIndexes)
{
    JXBezierPath two = polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    two.appendPath(polygon({{20, 20}, {30, 20}, {30, 30}}));
    ASSERT_EQ(two.elementTypeAt(5), Type::Move);
    EXPECT_EQ(two.lastMoveBeforeElement(7), 5);
    EXPECT_EQ(two.lastMoveBeforeElement(5), 0);
    EXPECT_EQ(two.lastMoveBeforeElement(0), 0);
    EXPECT_EQ(two.elementEndingSubpath(1), 4);
    EXPECT_EQ(two.elementEndingSubpath(5), two.elementCount() - 1);
    EXPECT_EQ(two.elementEndingSubpath(7), two.elementCount() - 1);
}

TEST(JXBezierPathTest, CrossingSearchFindsEachSegmentInTurnClosingSegmentIncluded)
{
    const JXBezierPath box = square(0, 0, 100, 100);
    QPointF crossing;
    int index = 0;
    ASSERT_TRUE(box.intersectionOfLine({-10, 50}, {110, 50}, &crossing, &index));
    EXPECT_EQ(index, 2);
    EXPECT_EQ(crossing, QPointF(100, 50));
    ++index;
    ASSERT_TRUE(box.intersectionOfLine({-10, 50}, {110, 50}, &crossing, &index));
    EXPECT_EQ(index, 4); // the close's segment, from (0, 100) back to (0, 0)
    EXPECT_EQ(crossing, QPointF(0, 50));
    ++index;
    EXPECT_FALSE(box.intersectionOfLine({-10, 50}, {110, 50}, &crossing, &index));
    EXPECT_EQ(index, 5);
}

TEST(JXBezierPathTest, EnclosedSubpathsAreCopiedOnlyWhenWhollyInsideAndOfFourElements)
{
    const JXBezierPath within = square(0, 0, 100, 100);
    JXBezierPath source = square(10, 10, 20, 20);                          // inside: copied
    source.appendPath(polygon({{30, 30}, {40, 30}}));                      // inside but three elements: not copied
    source.appendPath(square(90, 90, 120, 120));                           // crosses the outline
    source.appendPath(polygon({{50, 50}, {60, 50}, {200, 60}, {60, 60}})); // leaves and comes back
    JXBezierPath destination;
    source.addFullyEnclosedSubpathsWithin(within, destination);
    EXPECT_TRUE(destination.isIdenticalTo(polygon({{10, 10}, {20, 10}, {20, 20}, {10, 20}, {10, 20}})));
}

TEST(JXBezierPathTest, ClippingAClosedPathByARectangle)
{
    struct Case {
        const char *name;
        JXBezierPath closed;
        QRectF rect;
        std::set<std::pair<long, long>> corners; // empty: nil
    } cases[] = {
        {"the square's corner taken from its outline", square(0, 0, 100, 100), QRectF(50, 50, 100, 100),
         corners({{50.05, 50.05}, {100, 50.05}, {100, 100}, {50.05, 100}})},
        {"a rectangle within the path is the rectangle moved by 0.05", square(0, 0, 100, 100), QRectF(10, 10, 20, 20),
         corners({{10.05, 10.05}, {30.05, 10.05}, {30.05, 30.05}, {10.05, 30.05}})},
        {"a path within the rectangle is its own polygon", square(10, 10, 20, 20), QRectF(0, 0, 100, 100),
         corners({{10, 10}, {20, 10}, {20, 20}, {10, 20}})},
        {"apart gives nil", square(0, 0, 10, 10), QRectF(50, 50, 10, 10), {}},
        {"a rectangle starting outside follows the outline back to its first crossing", square(0, 0, 100, 100),
         QRectF(-50, -50, 100, 100), corners({{50.05, 0}, {50.05, 50.05}, {0, 50.05}, {0, 0}})},
        {"a rectangle across a triangle", polygon({{0, 0}, {100, 0}, {50, 100}}), QRectF(-10, -10, 120, 50),
         corners({{0, 0}, {100, 0}, {79.975, 40.05}, {20.025, 40.05}})},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<JXBezierPath> clipped = JXBezierPath::bezierPathIntersectingClosedPath(c.closed, c.rect);
        if (c.corners.empty()) {
            EXPECT_FALSE(clipped.has_value());
            continue;
        }
        ASSERT_TRUE(clipped.has_value());
        EXPECT_EQ(clipped->elementTypeAt(clipped->elementCount() - 1), Type::Close);
        EXPECT_EQ(corners(*clipped), c.corners);
    }

    // A star whose spikes cross each rectangle edge far more than 16 times: every vertex of the
    // part lies within the rectangle, and the part is the star's area there.
    JXBezierPath star;
    for (int i = 0; i < 200; ++i) {
        const double angle = 2 * M_PI * i / 200;
        const double radius = i % 2 ? 200 : 140;
        const QPointF p(300 + radius * std::cos(angle), 300 + radius * std::sin(angle));
        if (i == 0)
            star.moveTo(p);
        else
            star.lineTo(p);
    }
    star.closePath();
    const QRectF window(150, 150, 250, 200);
    const QPainterPath expected = star.painterPath().intersected(QPainterPath([&] {
        QPainterPath r;
        r.addRect(window.translated(0.05, 0.05));
        return r;
    }()));
    const std::optional<JXBezierPath> part = JXBezierPath::bezierPathIntersectingClosedPath(star, window);
    ASSERT_TRUE(part.has_value());
    for (QPointF p : vertices(*part))
        EXPECT_TRUE(window.adjusted(-0.01, -0.01, 0.06, 0.06).contains(p)) << p.x() << " " << p.y();
    for (QPointF probe : {QPointF(300, 300), QPointF(170, 300), QPointF(395, 250), QPointF(155, 155), QPointF(398, 152)})
        EXPECT_EQ(part->containsPoint(probe), expected.contains(probe)) << probe.x() << " " << probe.y();

    // Both arguments are changed: the closed path's flatness, the rectangle's place.
    JXBezierPath closed = square(0, 0, 100, 100);
    JXBezierPath rect = JXBezierPath::bezierPathWithRect(QRectF(50, 50, 100, 100));
    JXBezierPath::bezierPathIntersectingClosedPath(closed, rect);
    EXPECT_EQ(closed.flatness(), 0.3);
    EXPECT_EQ(rect.firstPoint(), QPointF(50.05, 50.05));
}

TEST(JXBezierPathTest, AlignmentTestsSegmentsFromEachSubpathsFirstPoint)
{
    const JXBezierPath box = square(0, 0, 10, 10);
    // Level and upright segments have empty boxes and never align.
    EXPECT_FALSE(box.hasAlignmentOfLine({0, 0}, {5, 0}));
    EXPECT_FALSE(box.hasAlignmentOfLine({10, 0}, {10, 5}));
    // The diagonal from the first corner is tested; B to D is not a segment tested.
    EXPECT_TRUE(box.hasAlignmentOfLine({-2, -2}, {5, 5}));
    EXPECT_FALSE(box.hasAlignmentOfLine({12, -2}, {-2, 12}));
    EXPECT_TRUE(box.hasAlignmentWithPath(polygon({{-1, -1}, {4, 4}}, false)));
    EXPECT_FALSE(box.hasAlignmentWithPath(polygon({{20, 20}, {30, 31}}, false)));
}
