/*
 * Checks a flattener that turns a QPainterPath into straight segments and answers questions about
 * them by distance, by segment index and by y location. Single flatteners are built with create
 * and queried directly: a distance gives a segment index, which then goes into the point and angle
 * lookups. The list tests chain flatteners by y location through linkAfter, which takes ownership
 * of the new node, hands back a raw pointer to it and drops a node it replaces. The underline test
 * paints into an image and reads pixels back.
 */
#include "JXBezierPathFlattener.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

namespace {

QPainterPath line(QPointF from, QPointF to)
{
    QPainterPath path;
    path.moveTo(from);
    path.lineTo(to);
    return path;
}

QPainterPath square(double side)
{
    QPainterPath path;
    path.moveTo(0, 0);
    path.lineTo(side, 0);
    path.lineTo(side, side);
    path.lineTo(0, side);
    // Closing adds a fourth line from (0, side) back to the start, so the flattened square has
    // four segments and counts as closed.
    path.closeSubpath();
    return path;
}

} // namespace

TEST(JXBezierPathFlattenerTest, LookupsOnAStraightSegment)
{
    const auto right = JXBezierPathFlattener::create(line({0, 0}, {100, 0}), 0);
    ASSERT_EQ(right->count(), 1);
    EXPECT_FLOAT_EQ(right->length(), 100);
    EXPECT_FALSE(right->pathIsClosed());
    struct Case {
        const char *name;
        float distance;
        int segment;
        QPointF point;
    };
    const Case cases[] = {
        {"middle", 50, 0, {50, 0}},
        {"past the end wraps around", 150, 0, {50, 0}},
        {"a whole multiple of the length is the start", 200, 0, {0, 0}},
        {"negative distances count from the start", -20, 0, {-20, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int segment = right->lineSegmentAtDistance(c.distance);
        EXPECT_EQ(segment, c.segment);
        // The point lookup gets the raw distance, not a reduced one, so it has to wrap by itself:
        // 150 less the length 100 leaves x 50. Distance -20 is not wrapped and lands before the
        // start on the segment's extended line.
        const QPointF point = right->pointAtDistance(c.distance, segment);
        EXPECT_NEAR(point.x(), c.point.x(), 1e-4);
        EXPECT_NEAR(point.y(), c.point.y(), 1e-4);
    }
    // Not wrapped when asked so: the point keeps running along the segment's line.
    EXPECT_NEAR(right->pointAtDistanceIgnoreDrop(150, 0).x(), 150, 1e-4);
}

TEST(JXBezierPathFlattenerTest, AnglesAreCounterClockwiseInZeroToThreeSixty)
{
    struct Case {
        const char *name;
        QPointF to;
        float angle;
    };
    // Directions run above 0 up to and including 360, which is why a rightward segment reports
    // 360. The blending tests below count on that value.
    const Case cases[] = {
        {"right is 360, not 0", {100, 0}, 360},
        {"up (y grows) is 90", {0, 100}, 90},
        {"left", {-100, 0}, 180},
        {"down", {0, -100}, 270},
        {"diagonal", {100, 100}, 45},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto flattener = JXBezierPathFlattener::create(line({0, 0}, c.to), 0);
        EXPECT_NEAR(flattener->angleDegreesOfLineSegment(0), c.angle, 1e-3);
        // One segment alone: its own neighbour, so no blending.
        EXPECT_NEAR(flattener->angleDegreesOfLineSegment(0, c.to / 2), c.angle, 1e-3);
    }
}

TEST(JXBezierPathFlattenerTest, SegmentsAreFoundAcrossALongPolyline)
{
    QPainterPath path;
    path.moveTo(0, 0);
    for (int i = 1; i <= 40; ++i)
        path.lineTo(i * 2.5, (i % 2) ? 1 : 0); // 40 segments of equal length
    const auto flattener = JXBezierPathFlattener::create(path, 0);
    ASSERT_EQ(flattener->count(), 40);
    // Each step goes 2.5 across and 1 up or down, so one length, the root of 7.25 or about 2.69,
    // serves for the whole polyline.
    const float each = flattener->lengthOfLineSegment(0);
    for (int i = 0; i < 40; ++i) {
        SCOPED_TRACE(i);
        // Half a segment past the joint keeps the probe far from both ends, so summed float error
        // cannot tip it into a neighbour.
        EXPECT_EQ(flattener->lineSegmentAtDistance(each * (i + 0.5f)), i);
        // A distance exactly on a joint belongs to the segment that starts there, not to the one
        // that ends there.
        EXPECT_EQ(flattener->lineSegmentAtDistance(flattener->lineSegment(i).startDistance), i);
    }
}

TEST(JXBezierPathFlattenerTest, DegeneratePathsAnswerTheFirstSegmentAndReadNothingOutside)
{
    struct Case {
        const char *name;
        QPainterPath path;
        int count;
    };
    QPainterPath empty;
    QPainterPath point;
    point.moveTo(5, 5);
    // A line to the current point has no length and yields no segment, so this path must behave
    // like the empty one.
    point.lineTo(5, 5);
    const Case cases[] = {
        {"empty path", empty, 0},
        {"a single point", point, 0},
        {"shorter than 0.5", line({0, 0}, {0.3, 0}), 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto flattener = JXBezierPathFlattener::create(c.path, 0);
        EXPECT_EQ(flattener->count(), c.count);
        // Index 0 comes back even when there is no segment 0, so a caller has to look at count
        // before using it. 7 is over twenty times the 0.3 length of the short line, and NaN and
        // infinity cannot be reduced to a place on it at all.
        for (float distance : {0.0f, 0.2f, 7.0f, -3.0f, NAN, INFINITY})
            EXPECT_EQ(flattener->lineSegmentAtDistance(distance), 0);
        // Without segments the lookups fall back to fixed answers: length 0, a null point, an
        // empty path and the angle 360, the same as for a rightward segment.
        if (c.count == 0) {
            EXPECT_EQ(flattener->length(), 0);
            EXPECT_FALSE(flattener->pathIsClosed());
            EXPECT_EQ(flattener->pointAtDistance(3, 0), QPointF());
            EXPECT_EQ(flattener->pointAtDistance(3, 0, 2.0f), QPointF());
            EXPECT_EQ(flattener->angleDegreesOfLineSegment(0), 360);
            EXPECT_TRUE(flattener->computePath(1).isEmpty());
            QImage image(10, 10, QImage::Format_ARGB32);
            QPainter painter(&image);
            // Nothing is read from the image, which is never filled; the call only has to return
            // without touching a segment.
            flattener->underline(painter, 0, 5, 1, 1);
        }
    }
    // The same fallbacks hold for an index out of range on a path that does have a segment: 7 lies
    // past the end and -1 before the start.
    const auto one = JXBezierPathFlattener::create(line({0, 0}, {10, 0}), 0);
    EXPECT_EQ(one->pointAtDistance(3, 7), QPointF());
    EXPECT_EQ(one->angleDegreesOfLineSegment(-1), 360);
}

TEST(JXBezierPathFlattenerTest, DirectionBlendsAcrossARightAngle)
{
    // Right (360), down (270), right again: each joint turns by a right angle.
    QPainterPath path;
    path.moveTo(0, 0);
    path.lineTo(10, 0);
    path.lineTo(10, -10);
    path.lineTo(20, -10);
    const auto flattener = JXBezierPathFlattener::create(path, 0);
    ASSERT_EQ(flattener->count(), 3);
    struct Case {
        const char *name;
        int segment;
        QPointF point;
        float angle;
    };
    // The angle shifts gradually between the blends at a segment's two ends. The first segment has
    // 360 at x 0 and 315 at x 10, so x 5 gives (360 + 315) / 2 = 337.5. Its neighbour at the start
    // is the last segment, although the path is open.
    const Case cases[] = {
        {"end of the first: the mean, 45 from each", 0, {10, 0}, 315},
        {"start of the second: the same", 1, {10, 0}, 315},
        {"start of the first blends with the last, which runs the same way", 0, {0, 0}, 360},
        {"halfway along the first", 0, {5, 0}, 337.5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(flattener->angleDegreesOfLineSegment(c.segment, c.point), c.angle, 1e-3);
    }
}

TEST(JXBezierPathFlattenerTest, ATurnIntoExactlyNinetyBlendsBetweenTheTwoDirections)
{
    // Right (360), then along +y (exactly 90): the blend at the joint is 45 (or 405), never
    // the opposite direction 225.
    QPainterPath path;
    path.moveTo(0, 0);
    path.lineTo(10, 0);
    path.lineTo(10, 10);
    const auto flattener = JXBezierPathFlattener::create(path, 0);
    for (int segment : {0, 1}) {
        SCOPED_TRACE(segment);
        const float angle = flattener->angleDegreesOfLineSegment(segment, {10, 0});
        // A plain mean of 360 and 90 would be 225, so the two angles must first be brought within
        // half a turn of each other. Adding 720 and taking the remainder accepts 45 and 405 alike.
        EXPECT_NEAR(std::fmod(angle + 720.0f, 360.0f), 45, 1e-3) << angle;
    }
}

TEST(JXBezierPathFlattenerTest, CurvesAreFlattenedWithinTheFlatness)
{
    QPainterPath arc;
    // This is where the arc begins; from another point arcTo would first draw a connecting line
    // and add a segment of its own.
    arc.moveTo(100, 0);
    arc.arcTo(QRectF(-100, -100, 200, 200), 0, 90);
    const auto flattener = JXBezierPathFlattener::create(arc, 0);
    EXPECT_GT(flattener->count(), 8);
    // A quarter of a circle of radius 100 is 50 pi long, about 157.1. Chords cut corners, hence
    // the tolerance.
    EXPECT_NEAR(flattener->length(), M_PI * 50, 0.5);
    for (int i = 0; i < flattener->count(); ++i) {
        // A chord is farthest from its arc at its middle, so the gap between that point's radius
        // and 100 is the flattening error of the segment.
        const QPointF middle = (flattener->lineSegment(i).start + flattener->lineSegment(i).end) / 2;
        EXPECT_LE(100 - std::hypot(middle.x(), middle.y()), JXBezierPathFlattener::kFlatness + 0.01);
    }
}

TEST(JXBezierPathFlattenerTest, ParallelPathOfAClosedSquareReplacesItsSource)
{
    std::unique_ptr<JXBezierPathFlattener> head = JXBezierPathFlattener::create(line({0, 0}, {50, 0}), 0);
    auto square10 = JXBezierPathFlattener::create(square(10), 0);
    // The y location has to be set before linking, because linkAfter treats an equal one as a
    // replacement. A new flattener starts at 0, the same as the head.
    square10->setYLocation(20);
    JXBezierPathFlattener *source = JXBezierPathFlattener::linkAfter(std::move(square10), head.get(), head);
    auto tail = JXBezierPathFlattener::create(line({0, 40}, {50, 40}), 0);
    tail->setYLocation(40);
    JXBezierPathFlattener *last = JXBezierPathFlattener::linkAfter(std::move(tail), source, head);
    ASSERT_TRUE(source->pathIsClosed());

    const QPainterPath parallel = source->computePath(0);
    EXPECT_EQ(parallel.elementCount(), 5); // four corners and the closing line
    for (int i = 0; i < source->count(); ++i) {
        const QPointF corner = parallel.elementAt(i);
        EXPECT_NEAR(corner.x(), source->lineSegment(i).start.x(), 1e-4);
        EXPECT_NEAR(corner.y(), source->lineSegment(i).start.y(), 1e-4);
    }

    // The copy is complete before linkAfter runs, so source is still alive while it is being read.
    // The copy gets y location 20, equal to that of source, and this makes linkAfter replace the
    // node instead of adding one.
    JXBezierPathFlattener *copy =
        JXBezierPathFlattener::linkAfter(JXBezierPathFlattener::createFrom(*source, 20, 0), source, head);
    // `source` is gone: the copy sits between the head and the tail.
    EXPECT_TRUE(copy->pathIsClosed());
    EXPECT_EQ(copy->count(), 4);
    EXPECT_EQ(head->nextPath(), copy);
    EXPECT_EQ(copy->prevPath(), head.get());
    EXPECT_EQ(copy->nextPath(), last);
    EXPECT_EQ(last->prevPath(), copy);

    // Offset outward by 1: each corner moves along the diagonal bisector.
    const QPainterPath outer = copy->computePath(-1);
    // The corner itself travels a distance of 1 along the diagonal, which is the root of 0.5,
    // about 0.707, on each axis. It does not go to (-1, -1), where sides moved out by 1 would
    // meet. Negative offsets lead outward for a square drawn in this order.
    EXPECT_NEAR(QPointF(outer.elementAt(0)).x(), -std::sqrt(0.5), 1e-3);
    EXPECT_NEAR(QPointF(outer.elementAt(0)).y(), -std::sqrt(0.5), 1e-3);
}

TEST(JXBezierPathFlattenerTest, ParallelPathOfAnOpenLineReachesItsMovedEnd)
{
    const auto source = JXBezierPathFlattener::create(line({0, 0}, {30, 0}), 0);
    const auto moved = JXBezierPathFlattener::createFrom(*source, 4, 2);
    ASSERT_EQ(moved->count(), 1);
    // Both ends must move by the offset: had the end stayed at y 0, the length would be about
    // 30.07.
    EXPECT_NEAR(moved->length(), 30, 1e-4);
    EXPECT_NEAR(moved->lineSegment(0).start.y(), 2, 1e-4);
    EXPECT_EQ(moved->yLocation(), 4);
    EXPECT_EQ(moved->yOffset(), 2);
}

TEST(JXBezierPathFlattenerTest, ListLookupsByY)
{
    std::unique_ptr<JXBezierPathFlattener> head = JXBezierPathFlattener::create(line({0, 0}, {10, 0}), 14);
    JXBezierPathFlattener *previous = head.get();
    JXBezierPathFlattener *at[3] = {head.get(), nullptr, nullptr};
    const float ys[] = {10.0f, 10.3f};
    for (int i = 0; i < 2; ++i) {
        auto next = JXBezierPathFlattener::create(line({0, 0}, {10, 0}), 14);
        next->setYLocation(ys[i]);
        previous = at[i + 1] = JXBezierPathFlattener::linkAfter(std::move(next), previous, head);
    }
    struct Case {
        const char *name;
        float y;
        JXBezierPathFlattener *expected;
    };
    // The list holds y 0, 10 and 10.3. Looking up 10.3 gives the node at 10, since it is 0.3 away
    // and comes first, even though a later node matches exactly.
    const Case cases[] = {
        {"the first within 0.5", 10.3f, at[1]},
        {"exact", 0, at[0]},
        {"between lines is the one above", 5, at[0]},
        {"past the last is none", 30, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(head->pathForYLocation(c.y), c.expected);
    }
    EXPECT_EQ(head->pathBeforeYLocation(10.1f), at[1]);
    EXPECT_EQ(head->pathBeforeYLocation(40), nullptr);
    // Unlike pathForYLocation, this lookup passes over the node at 10 for the same y. It also
    // needs the second value to agree with the one given to create, so 15 finds nothing.
    EXPECT_EQ(head->pathForLineAt(10.3f, 14), at[2]);
    EXPECT_EQ(head->pathForLineAt(10.3f, 15), nullptr);
    EXPECT_EQ(head->lastPath(), at[2]);

    // Linking one with an equal y location replaces the old one.
    auto replacement = JXBezierPathFlattener::create(line({0, 0}, {20, 0}), 16);
    replacement->setYLocation(10.0f);
    // at[1] dangles after this call and must not be used again; at[2] stays valid and is linked to
    // the new node in both directions.
    JXBezierPathFlattener *added = JXBezierPathFlattener::linkAfter(std::move(replacement), at[1], head);
    EXPECT_EQ(head->nextPath(), added);
    EXPECT_EQ(added->nextPath(), at[2]);
    EXPECT_EQ(at[2]->prevPath(), added);
    EXPECT_EQ(head->description(), QStringLiteral("0.0 len(10.0) -> 10.0 len(20.0) -> 10.3 len(10.0) "));
}

TEST(JXBezierPathFlattenerTest, UnderlineFollowsThePathToItsVeryEnd)
{
    QImage image(120, 40, QImage::Format_ARGB32);
    // A new QImage has undefined contents, so the checks for untouched pixels need this white
    // ground.
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(Qt::black);
    const auto path = JXBezierPathFlattener::create(line({10, 20}, {110, 20}), 0);
    // Distance 50 from the start at x 10 is x 60. The 100 equals the path's length, a whole
    // multiple of it, which a wrapping lookup would turn into the start.
    path->underline(painter, 50, 100, 5, 2);
    painter.end();
    // From x 60 to 110 (the path's end), 5 below the path: never wrapped back to its start.
    EXPECT_EQ(qGray(image.pixel(80, 25)), 0);
    EXPECT_EQ(qGray(image.pixel(108, 25)), 0);
    // A line wrapped back to the start would leave ink here.
    EXPECT_EQ(qGray(image.pixel(20, 25)), 255);
    // Only the underline is painted; the path itself leaves no ink.
    EXPECT_EQ(qGray(image.pixel(80, 20)), 255);
}
