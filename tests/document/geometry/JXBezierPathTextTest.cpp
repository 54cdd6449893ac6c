/*
 * Checks the text form of Bezier paths in both directions, reading lines into path objects and
 * writing paths back as lines. Handwritten texts pin down the keywords, the order of the attribute
 * lines, the path separator and what happens to malformed input. Random paths are then written,
 * read and written again, with randomPath as the source and expectSamePaths as the comparison. One
 * test switches the locale of the whole process and has to put it back before it checks its
 * results.
 */
#include "JXBezierPathText.h"

#include "JXSVGBezierPath.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <clocale>
#include <random>

namespace {

using Type = JXBezierPath::ElementType;
namespace pathText = JXBezierPathText;

// Gives null for a null path as well as for a plain one, so callers must test the result or know
// the kind already. The static_cast relies on isSVGPath() being true for JXSVGBezierPath objects
// alone. The pointer is borrowed: the shared_ptr passed in still owns the path.
const JXSVGBezierPath *svg(const std::shared_ptr<JXBezierPath> &path)
{
    return path && path->isSVGPath() ? static_cast<const JXSVGBezierPath *>(path.get()) : nullptr;
}

// A path of random elements and attributes, coordinates on the stored two-decimal grid.
std::shared_ptr<JXBezierPath> randomPath(std::mt19937 &random)
{
    std::uniform_int_distribution<int> kind(0, 3);
    // Whole numbers divided by 100 give -2000.00 to 2000.00, so 12345 becomes 123.45. Single
    // precision is still finer than 0.001 at that size, so two decimals survive reading and
    // writing.
    std::uniform_int_distribution<int> coordinate(-200000, 200000);
    auto point = [&] { return QPointF(coordinate(random) / 100.0, coordinate(random) / 100.0); };
    std::shared_ptr<JXBezierPath> path =
        random() % 4 == 0 ? std::make_shared<JXSVGBezierPath>() : std::make_shared<JXBezierPath>();
    // Between 0 and 11 elements, so empty paths occur, as do paths that begin with a line, a curve
    // or a close.
    const int count = int(random() % 12);
    for (int i = 0; i < count; ++i) {
        switch (kind(random)) {
        case 0: path->moveTo(point()); break;
        case 1: path->lineTo(point()); break;
        // C++ leaves the order of evaluating these arguments open, so one seed may give different
        // points with another compiler. That does no harm here, because results are compared with
        // the path itself and not with fixed numbers.
        case 2: path->curveTo(point(), point(), point()); break;
        case 3: path->closePath(); break;
        }
    }
    path->setLineCapStyle(int(random() % 3));
    path->setLineJoinStyle(int(random() % 3));
    // 0.000 to 99.999 in steps of 0.001, matching the three decimals written for strokewidth.
    path->setLineWidth(double(random() % 100000) / 1000.0);
    if (auto *s = dynamic_cast<JXSVGBezierPath *>(path.get())) {
        s->setFilled(random() % 2);
        s->setStroked(random() % 2);
    }
    return path;
}

// A failed ASSERT leaves only this function, not the test that called it. The size and element
// count must be asserted first, since the loops index both sides by the counts of the read one.
void expectSamePaths(const JXBezierPathArray &read, const JXBezierPathArray &written)
{
    ASSERT_EQ(read.size(), written.size());
    for (size_t i = 0; i < read.size(); ++i) {
        SCOPED_TRACE(i);
        const JXBezierPath &a = *read[i];
        const JXBezierPath &b = *written[i];
        ASSERT_EQ(a.elementCount(), b.elementCount());
        for (int k = 0; k < a.elementCount(); ++k) {
            ASSERT_EQ(a.elementTypeAt(k), b.elementTypeAt(k));
            // All three point slots are compared whatever the element type, so the slots a move,
            // line or close does not use must also agree between a built path and a read one.
            for (int p = 0; p < 3; ++p) {
                // Read back in single precision.
                EXPECT_NEAR(a.elements()[size_t(k)].points[p].x(), b.elements()[size_t(k)].points[p].x(), 1e-3);
                EXPECT_NEAR(a.elements()[size_t(k)].points[p].y(), b.elements()[size_t(k)].points[p].y(), 1e-3);
            }
        }
        EXPECT_EQ(a.lineCapStyle(), b.lineCapStyle());
        EXPECT_EQ(a.lineJoinStyle(), b.lineJoinStyle());
        EXPECT_NEAR(a.lineWidth(), b.lineWidth(), 1e-4);
        // Must stop on a mismatch: svg() would give null for the plain one of the two and be
        // dereferenced below.
        ASSERT_EQ(a.isSVGPath(), b.isSVGPath());
        if (a.isSVGPath()) {
            EXPECT_EQ(svg(read[i])->isFilled(), svg(written[i])->isFilled());
            EXPECT_EQ(svg(read[i])->isStroked(), svg(written[i])->isStroked());
        }
    }
}

} // namespace

TEST(JXBezierPathTextTest, FiveLinesReadAsOnePathWithItsAttributes)
{
    const JXBezierPathArray paths =
        pathText::bezierPathsFromString(QStringLiteral("0.00 0.00 m\n10.00 0.00 l\n1 cap\n0 join\n1.000 strokewidth\n"));
    ASSERT_EQ(paths.size(), 1u);
    // Two elements from five lines: the cap, join and strokewidth lines set attributes and add no
    // element.
    ASSERT_EQ(paths[0]->elementCount(), 2);
    EXPECT_EQ(paths[0]->elementTypeAt(0), Type::Move);
    EXPECT_EQ(paths[0]->pointOfElement(1), QPointF(10, 0));
    EXPECT_EQ(paths[0]->lineCapStyle(), JXBezierPath::RoundCap);
    EXPECT_EQ(paths[0]->lineJoinStyle(), JXBezierPath::MiterJoin);
    EXPECT_EQ(paths[0]->lineWidth(), 1.0);
    EXPECT_FALSE(paths[0]->isSVGPath());
}

TEST(JXBezierPathTextTest, WritesElementsThenCapJoinAndWidth)
{
    JXBezierPath path;
    path.moveTo({10, 20});
    path.lineTo({30.5, 40});
    path.closePath();
    path.setLineCapStyle(1);
    path.setLineJoinStyle(1);
    path.setLineWidth(2);
    EXPECT_EQ(pathText::pathStringFromBezier(path),
              QStringLiteral("10.00 20.00 m\n30.50 40.00 l\nh\n1 cap\n1 join\n2.000 strokewidth\n"));
    JXBezierPath curve;
    curve.moveTo({0, 0});
    // curveTo takes the end point first and then the two control points, while the text puts the
    // end point last. So (5,6), (1,2), (3,4) is written as 1 2 3 4 5 6 c.
    curve.curveTo({5, 6}, {1, 2}, {3, 4});
    EXPECT_TRUE(pathText::pathStringFromBezier(curve).startsWith(QStringLiteral("0.00 0.00 m\n1.00 2.00 3.00 4.00 5.00 6.00 c\n")));
    // The three attribute lines are written even for a path with no elements, and show the values
    // a new path starts with.
    EXPECT_EQ(pathText::pathStringFromBezier(JXBezierPath()), QStringLiteral("0 cap\n0 join\n1.000 strokewidth\n"));
    // No paths: no text at all, which the stroke leaves out of its dictionary.
    EXPECT_TRUE(pathText::pathStringFromBezierPaths({}).isNull());
    EXPECT_TRUE(pathText::bezierPathsFromString(QString()).empty());
}

TEST(JXBezierPathTextTest, MalformedLinesAreSkippedAndNumbersThatAreNotFiniteReadAsZero)
{
    struct Case {
        const char *name;
        const char *line;
        // A skipped line leaves 1, the move alone, and an accepted one makes 2. The count is
        // needed as well as the point, because an accepted line whose numbers both read as 0 ends
        // at (0, 0) just as a skipped one does.
        int elements; // after a leading "0.00 0.00 m"
        // The current point after reading. The largest case uses the literal 3.4e38f because the
        // value passes through single precision and would not equal the double 3.4e38.
        QPointF last;
    } cases[] = {
        {"two spaces before the keyword", "5.00  6.00 l", 1, {0, 0}},
        {"a field after the keyword", "5.00 6.00 l 7", 1, {0, 0}},
        {"a trailing space", "5.00 6.00 l ", 1, {0, 0}},
        {"a close with a field", "1 h", 1, {0, 0}},
        {"an unknown keyword", "5.00 6.00 q", 1, {0, 0}},
        {"a curve short of a field", "1 2 3 4 5 c", 1, {0, 0}},
        {"a carriage return ends the keyword", "5.00 6.00 l\r", 1, {0, 0}},
        {"a word reads as 0", "five 6.00 l", 2, {0, 6}},
        {"a number's prefix is read", "5.5abc 6 l", 2, {5.5, 6}},
        {"leading white space in a field is skipped", "\t5 6 l", 2, {5, 6}},
        {"inf reads as 0", "inf 6 l", 2, {0, 6}},
        {"nan reads as 0", "nan 6 l", 2, {0, 6}},
        {"beyond single precision reads as 0", "1e39 -1e300 l", 2, {0, 0}},
        {"the largest float is kept", "3.4e38 1 l", 2, {3.4e38f, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const JXBezierPathArray paths = pathText::bezierPathsFromString(QStringLiteral("0.00 0.00 m\n") + QLatin1String(c.line));
        ASSERT_EQ(paths.size(), 1u);
        ASSERT_EQ(paths[0]->elementCount(), c.elements);
        EXPECT_EQ(paths[0]->currentPoint(), c.last);
    }
    // Attribute lines with words or values outside their range fall back to the defaults.
    const JXBezierPathArray odd = pathText::bezierPathsFromString(QStringLiteral("7 cap\nx join\n-nan strokewidth\n"));
    EXPECT_EQ(odd[0]->lineCapStyle(), 0);
    EXPECT_EQ(odd[0]->lineJoinStyle(), 0);
    // The width becomes 0 and not the 1 of a new path, since a number that is not finite reads as
    // 0.
    EXPECT_EQ(odd[0]->lineWidth(), 0);
}

TEST(JXBezierPathTextTest, PathsAreSeparatedByADoubleSlashLine)
{
    JXBezierPathArray paths{std::make_shared<JXBezierPath>(), std::make_shared<JXBezierPath>()};
    paths[0]->moveTo({1, 1});
    paths[1]->moveTo({2, 2});
    paths[1]->lineTo({3, 3});
    const QString written = pathText::pathStringFromBezierPaths(paths);
    // One separator for two paths: it stands between them and does not follow the last.
    EXPECT_EQ(written.count(QStringLiteral("\n//\n")), 1);
    EXPECT_TRUE(written.contains(QStringLiteral("strokewidth\n//\n2.00 2.00 m\n")));
    const JXBezierPathArray read = pathText::bezierPathsFromString(written);
    expectSamePaths(read, paths);
    // Empty pieces are paths too.
    EXPECT_EQ(pathText::bezierPathsFromString(QStringLiteral("//\n//\n")).size(), 3u);
    EXPECT_EQ(pathText::bezierPathsFromString(QStringLiteral("")).size(), 1u);
}

TEST(JXBezierPathTextTest, AFilledOrStrokedLineMakesAnImportedDrawingPathThatKeepsItsElements)
{
    const JXBezierPathArray paths =
        pathText::bezierPathsFromString(QStringLiteral("1 filled\n0.00 0.00 m\n10.00 0.00 l\n10.00 10.00 l\nh\n0 stroked\n2 cap\n"));
    ASSERT_EQ(paths.size(), 1u);
    // Points into paths[0], so paths has to stay alive until the drawing at the end of the test.
    const JXSVGBezierPath *imported = svg(paths[0]);
    ASSERT_NE(imported, nullptr);
    EXPECT_TRUE(imported->isFilled());
    EXPECT_FALSE(imported->isStroked());
    EXPECT_EQ(imported->elementCount(), 4);
    EXPECT_EQ(imported->lineCapStyle(), 2);
    const QString written = pathText::pathStringFromBezierPaths(paths);
    // The flags are written after the width, wherever they stood in the text read. The width is
    // 1.000 because no line set it.
    EXPECT_TRUE(written.endsWith(QStringLiteral("2 cap\n0 join\n1.000 strokewidth\n1 filled\n0 stroked\n")));
    expectSamePaths(pathText::bezierPathsFromString(written), paths);

    // A conversion after elements and attributes keeps them; a second one keeps the path.
    const JXBezierPathArray late =
        pathText::bezierPathsFromString(QStringLiteral("1 2 m\n3 4 l\n1 join\n4 strokewidth\n1 stroked\n0 filled\n"));
    ASSERT_NE(svg(late[0]), nullptr);
    EXPECT_EQ(late[0]->elementCount(), 2);
    EXPECT_EQ(late[0]->lineJoinStyle(), 1);
    EXPECT_EQ(late[0]->lineWidth(), 4);
    // Compares the shared pointers, so converting a path that is already of the SVG kind must hand
    // back the same object and not a copy.
    EXPECT_EQ(pathText::convertToSVGBezier(late[0]), late[0]);

    // Drawn by its own flags: filled in the pen's colour and not stroked.
    QImage image(20, 20, QImage::Format_ARGB32);
    // A new QImage has undefined pixels, so it needs filling before anything is drawn or read.
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(Qt::blue);
    imported->draw(painter, 1.0);
    painter.end();
    // Pixel (8, 3) lies well inside the triangle (0,0), (10,0), (10,10), clear of its edges, so
    // smoothing at the border cannot change its colour.
    EXPECT_EQ(image.pixelColor(8, 3), QColor(Qt::blue));
}

TEST(JXBezierPathTextTest, RandomPathsRoundTripUnderAnyLocale)
{
    std::mt19937 random(44);
    for (int round = 0; round < 200; ++round) {
        JXBezierPathArray paths;
        const int count = 1 + int(random() % 3);
        for (int i = 0; i < count; ++i)
            paths.push_back(randomPath(random));
        const QString written = pathText::pathStringFromBezierPaths(paths);
        const JXBezierPathArray read = pathText::bezierPathsFromString(written);
        // Puts the written text into the message of a failing round, which is enough to replay it.
        SCOPED_TRACE(written.toStdString());
        expectSamePaths(read, paths);
        // Stricter than the comparison above, whose tolerances would let a last digit drift: the
        // second text must match the first exactly.
        EXPECT_EQ(pathText::pathStringFromBezierPaths(read), written);
    }
}

// The same texts under a German locale, which writes and reads "0,5": the program's own process
// is set to it, so any locale-dependent formatting would show.
TEST(JXBezierPathTextTest, GermanLocaleWritesAndReadsTheSameText)
{
    const char *previous = std::setlocale(LC_ALL, nullptr);
    // A copy is needed because a later setlocale call may overwrite the string returned by the
    // query.
    const std::string saved = previous ? previous : "C";
    // A null result means the locale was not changed, so skipping here needs no restore.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
        GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    JXBezierPath path;
    path.moveTo({0.5, 1.25});
    path.setLineWidth(0.75);
    const QString written = pathText::pathStringFromBezier(path);
    const JXBezierPathArray read = pathText::bezierPathsFromString(written);
    // Restored before the checks, because a failed ASSERT returns at once and would leave the
    // later tests in the German locale.
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(written, QStringLiteral("0.50 1.25 m\n0 cap\n0 join\n0.750 strokewidth\n"));
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0]->firstPoint(), QPointF(0.5, 1.25));
    // 0.5, 1.25 and 0.75 are exact in binary, so they can be compared for equality after a trip
    // through single precision.
    EXPECT_EQ(read[0]->lineWidth(), 0.75);
}
