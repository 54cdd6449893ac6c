#include "JXBezierPathAttributeExtensions.h"

#include "JXBezierPath.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

using namespace JXBezierPathAttributeExtensions;

namespace {

// A 200-pixel line stroked 1:1 without antialiasing, and the lengths of the runs of inked and
// blank pixels along its middle scan line, starting with the first inked run.
std::vector<int> drawnRuns(const QPen &pen, int width = 200)
{
    QImage image(width, 20, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.setPen(pen);
        painter.drawLine(QPointF(0, 10), QPointF(width, 10));
    }
    // The scan line with the most ink: where a 1-pixel line lands is Qt's rounding.
    int row = 0, most = -1;
    for (int y = 0; y < image.height(); ++y) {
        int ink = 0;
        for (int x = 0; x < width; ++x)
            ink += qRed(image.pixel(x, y)) < 128;
        if (ink > most) {
            most = ink;
            row = y;
        }
    }
    std::vector<int> runs;
    bool inked = true;
    int length = 0;
    for (int x = 0; x < width; ++x) {
        const bool here = qRed(image.pixel(x, row)) < 128;
        if (runs.empty() && length == 0 && !here)
            continue; // a pattern never starts blank here, but be safe
        if (here == inked) {
            ++length;
        } else {
            runs.push_back(length);
            inked = here;
            length = 1;
        }
    }
    runs.push_back(length);
    return runs;
}

QPen flatPen(double width)
{
    QPen pen(Qt::black, width);
    pen.setCapStyle(Qt::FlatCap);
    return pen;
}

std::vector<int> firstRuns(const std::vector<int> &runs, size_t count)
{
    return std::vector<int>(runs.begin(), runs.begin() + std::min(count, runs.size()));
}

} // namespace

TEST(JXBezierPathAttributeExtensionsTest, StylesDrawTheirRowsTimesTheWidth)
{
    struct Case {
        const char *name;
        int style;
        float width;
        std::vector<int> runs;
    } cases[] = {
        {"style 5 at width 2", 5, 2, {16, 4, 2, 4, 16, 4, 2, 4}},
        {"style 2 at width 2", 2, 2, {2, 2, 2, 2}},
        {"style 4 at width 2", 4, 2, {14, 4, 14, 4}},
        {"style 1 is solid", 1, 2, {200}},
        {"style 9 has no row and draws solid", 9, 2, {200}},
        {"negative style draws solid", -1, 2, {200}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // An earlier dash must never stay behind.
        QPen pen = flatPen(2);
        pen.setDashPattern({5, 5});
        setLinePattern(pen, c.style, c.width);
        EXPECT_EQ(pen.widthF(), double(c.width));
        EXPECT_EQ(firstRuns(drawnRuns(pen), c.runs.size()), c.runs);
    }
    QPen pen;
    setLinePattern(pen, 3, 1.5f);
    // In pen widths: 1.5 and 3 points at width 1.5.
    EXPECT_EQ(pen.dashPattern(), (QList<qreal>{1, 2}));
}

TEST(JXBezierPathAttributeExtensionsTest, ArraysDrawAsPdfReadersDrawThem)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char *name;
        QList<double> array;
        double width;
        std::vector<int> runs;
    } cases[] = {
        {"one length repeats", {3}, 1, {3, 3, 3, 3}},
        {"an odd count repeats whole", {3, 2, 1}, 1, {3, 2, 1, 3, 2, 1, 3}},
        {"lengths are points, not widths", {6, 4}, 2, {6, 4, 6, 4}},
        {"width 0 counts as 1", {3, 2}, 0, {3, 2, 3, 2}},
        {"empty is solid", {}, 1, {200}},
        {"zeros are solid", {0, 0}, 1, {200}},
        {"a negative length is solid", {-3, 2}, 1, {200}},
        {"a non-finite length is solid", {3, nan}, 1, {200}},
        {"an infinite length is solid", {inf, 2}, 1, {200}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QPen pen = flatPen(c.width);
        pen.setDashPattern({5, 5});
        setLinePatternFromArray(pen, c.array);
        EXPECT_EQ(firstRuns(drawnRuns(pen), c.runs.size()), c.runs);
    }
}

TEST(JXBezierPathAttributeExtensionsTest, PhaseAndLongArrays)
{
    QPen pen = flatPen(1);
    setLinePatternFromArray(pen, QList<double>{4, 2}, 2);
    EXPECT_EQ(firstRuns(drawnRuns(pen), 3), (std::vector<int>{2, 2, 4}));

    // Qt's wide stroker reads 32 lengths of a dash and its one-pixel stroker all of them: every
    // width draws the first 32, 4 on and 2 off here, never the 30 on after them.
    QList<double> long_;
    for (int i = 0; i < 16; ++i)
        long_ << 4 << 2;
    long_ << 30 << 30;
    QList<double> oddLong = long_;
    oddLong.removeLast(); // 33 lengths: repeated, the first 32 are the same
    for (const auto &[name, array] : {std::pair{"34 lengths", long_}, std::pair{"33 lengths", oddLong}}) {
        for (const double width : {1.0, 2.0}) {
            SCOPED_TRACE(testing::Message() << name << " at width " << width);
            QPen wide = flatPen(width);
            setLinePatternFromArray(wide, array);
            const std::vector<int> runs = firstRuns(drawnRuns(wide), 60);
            EXPECT_EQ(*std::max_element(runs.begin(), runs.end()), 4);
            EXPECT_EQ(std::count(runs.begin(), runs.end(), 4), 30);
        }
    }
    // A fault past the drawn lengths is never read.
    long_[33] = -1;
    setLinePatternFromArray(pen, long_);
    EXPECT_EQ(pen.style(), Qt::CustomDashLine);
}

TEST(JXBezierPathAttributeExtensionsTest, StylesAndArraysBothWays)
{
    struct Case {
        const char *name;
        QList<double> array;
        int style;
    } toStyle[] = {
        {"row of style 4", {7, 2, 0, 0}, 4},
        {"row of style 5", {8, 2, 1, 2}, 5},
        {"row of style 2", {1, 1, 0, 0}, 2},
        {"two lengths are not a row", {7, 2}, 0},
        {"no row matches", {3, 3, 0, 0}, 1},
        {"empty", {}, 0},
    };
    for (const Case &c : toStyle) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(styleFromPatternArray(c.array), c.style);
    }
    EXPECT_EQ(patternArrayFromStyle(5), (QList<double>{8, 2, 1, 2}));
    EXPECT_EQ(patternArrayFromStyle(2), (QList<double>{1, 1, 0, 0}));
    for (int style : {0, 1, 6, -1})
        EXPECT_TRUE(patternArrayFromStyle(style).isEmpty()) << style;
    for (int style = 2; style <= 5; ++style)
        EXPECT_EQ(styleFromPatternArray(patternArrayFromStyle(style)), style);
}

TEST(JXBezierPathAttributeExtensionsTest, AStrokePathsOwnDashDrawsTheSameRuns)
{
    // What stroke imprints keep: the dash on the path, drawn through its pen.
    struct Case {
        const char *name;
        QList<qreal> dash;
        std::vector<int> runs;
    } cases[] = {
        {"[3 2 1]", {3, 2, 1}, {3, 2, 1, 3, 2, 1, 3}},
        {"[3]", {3}, {3, 3, 3, 3}},
        {"[0 0]", {0, 0}, {200}},
        {"[-3 2]", {-3, 2}, {200}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        JXBezierPath path;
        path.setLineDash(c.dash, 0);
        EXPECT_EQ(firstRuns(drawnRuns(path.pen(Qt::black, 1)), c.runs.size()), c.runs);
    }
}

namespace {

// Whether a corner of `degrees` between two lines 10 pixels wide, stroked unsmoothed with
// `pen`, inks the point four fifths of the way out to its miter's tip: a miter does, a bevel
// or a round join does not.
bool reachesTheMiterTip(QPen pen, double degrees)
{
    constexpr double kWidth = 10;
    const double half = degrees * M_PI / 360;
    const QPointF corner(100, 100), arm(80 * std::sin(half), 80 * std::cos(half));
    QPainterPath turn;
    turn.moveTo(corner + QPointF(-arm.x(), arm.y()));
    turn.lineTo(corner);
    turn.lineTo(corner + arm);
    QImage image(200, 200, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        pen.setWidthF(kWidth);
        painter.strokePath(turn, pen);
    }
    const double tip = kWidth / 2 / std::sin(half);
    const QPoint probe = (corner - QPointF(0, 0.8 * tip)).toPoint();
    return qRed(image.pixel(probe)) < 128;
}

} // namespace

// Corners join as PDF joins them: a QPen's own bevel showed a free text's background past the
// corners of its border, and a limit taken as counted from the joint (half PDF's ratio) bevelled
// a polyline's turn that every reader mitres.
TEST(JXBezierPathAttributeExtensionsTest, ACornerJoinsAsPdfJoinsIt)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char *name;
        int join;
        double limit;
        double degrees;
        bool mitred;
    } cases[] = {
        {"the default mitres a right angle", kMiterJoin, kDefaultMiterLimit, 90, true},
        {"the default mitres 15 degrees, a miter 7.7 widths long", kMiterJoin, kDefaultMiterLimit, 15, true},
        {"the default bevels 10 degrees, a miter 11.5 widths long", kMiterJoin, kDefaultMiterLimit, 10, false},
        {"a limit of 5 bevels 15 degrees", kMiterJoin, 5, 15, false},
        {"a limit of 5 mitres 25 degrees, a miter 4.6 widths long", kMiterJoin, 5, 25, true},
        {"round", kRoundJoin, kDefaultMiterLimit, 90, false},
        {"bevel", kBevelJoin, kDefaultMiterLimit, 90, false},
        {"an unknown join mitres", 7, kDefaultMiterLimit, 90, true},
        {"a negative join mitres", -1, kDefaultMiterLimit, 90, true},
        {"a limit that is not a number is the default", kMiterJoin, nan, 15, true},
        {"a limit below 1 bevels a right angle", kMiterJoin, 0.5, 90, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QPen pen(Qt::black);
        setLineJoin(pen, c.join, c.limit);
        EXPECT_EQ(reachesTheMiterTip(pen, c.degrees), c.mitred);
    }
    // Without arguments, PDF's own default.
    QPen pen(Qt::black);
    setLineJoin(pen);
    EXPECT_TRUE(reachesTheMiterTip(pen, 15));
    EXPECT_FALSE(reachesTheMiterTip(pen, 10));
    // A stroke imprint's path takes its own join and limit through the same road.
    JXBezierPath path;
    path.setMiterLimit(5);
    EXPECT_FALSE(reachesTheMiterTip(path.pen(Qt::black, 10), 15));
    path.setMiterLimit(kDefaultMiterLimit);
    EXPECT_TRUE(reachesTheMiterTip(path.pen(Qt::black, 10), 15));
    path.setLineJoinStyle(JXBezierPath::RoundJoin);
    EXPECT_FALSE(reachesTheMiterTip(path.pen(Qt::black, 10), 90));
}
