// SVG path data and point lists read as SVG draws them: commands, relative forms, reflections,
// quadratics as exact cubics, number syntax in any locale, and the limits on a run of numbers.
#include "JXSVGPathData.h"
#include "KVLog.h"

#include <QByteArray>
#include <QStringList>

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace {

QString svgNumberText(double v)
{
    return QString::number(v, 'g', 6);
}

// "M1,2 L3,4 C... Z": the elements of `path`, points as %g.
QString svgElementsText(const JXBezierPath &path)
{
    QStringList parts;
    for (const JXBezierPath::Element &e : path.elements()) {
        auto point = [](QPointF p) { return svgNumberText(p.x()) + QLatin1Char(',') + svgNumberText(p.y()); };
        switch (e.type) {
        case JXBezierPath::ElementType::Move: parts << QLatin1Char('M') + point(e.points[0]); break;
        case JXBezierPath::ElementType::Line: parts << QLatin1Char('L') + point(e.points[0]); break;
        case JXBezierPath::ElementType::Curve:
            parts << QLatin1Char('C') + point(e.points[0]) + QLatin1Char(' ') + point(e.points[1]) + QLatin1Char(' ')
                         + point(e.points[2]);
            break;
        case JXBezierPath::ElementType::Close: parts << QStringLiteral("Z"); break;
        }
    }
    return parts.join(QLatin1Char(' '));
}

struct SVGPathCase {
    const char *data;
    const char *elements;
    const char *logged = nullptr;
};

TEST(JXSVGPathDataTest, PathDataTable)
{
    const std::vector<SVGPathCase> cases = {
        {"M 10 10 L 20 20 30 10 z", "M10,10 L20,20 L30,10 Z"},
        {"M1,2 3,4", "M1,2 L3,4"},                      // extra pairs after a move are lines
        {"m1,2 3,4", "M1,2 L4,6"},                      // first relative move on an empty path is absolute
        {"C 0 0 10 10", ""},                            // four numbers fit no curve
        {"M0 0 C 1 1 2 2 3 3 4 4", "M0,0"},             // nor do five points
        {"M 0 0 S 5 5 10 0", "M0,0 C0,0 5,5 10,0"},     // S after a move: the current point as control
        {"M 0 0 L 4 0 S 5 5 10 0", "M0,0 L4,0 C4,0 5,5 10,0"},
        {"M 0 0 C 1 1 2 2 3 3 S 5 5 6 6", "M0,0 C1,1 2,2 3,3 C4,4 5,5 6,6"},
        {"M 0 0 C 1 1 2 2 3 3 s 2 2 3 3", "M0,0 C1,1 2,2 3,3 C4,4 5,5 6,6"},
        {"M 0 0 C 1 1 2 2 3 3 S 5 5 6 6 7 7 8 8", "M0,0 C1,1 2,2 3,3 C4,4 5,5 6,6 C7,7 7,7 8,8"},
        {"M 0 0 L 3 0 Z L 9 9", "M0,0 L3,0 Z L9,9"},
        {"m 1 1 l 2 0 0 2 h -2 z m 5 5 v 1 H 2 V 3", "M1,1 L3,1 L3,3 L1,3 Z M6,6 L6,7 L2,7 L2,3"},
        {"M 0 0 A 5 5 0 0 1 10 10 L 1 1", "M0,0 L1,1", "ignoring elliptical arc in SVG"},
        {"M.5.5 1.5.5", "M0.5,0.5 L1.5,0.5"},           // "1.5.5" is two numbers
        {"M1e1-2 L+3,-.5e1", "M10,-2 L3,-5"},
        {"M 1 2 3", "M1,2"},                            // an odd last number is dropped
        {"M 0 0 L inf 5", "M0,0"},                      // no infinity is a number
        {"M,1 2", ""},                                  // a comma only after a run's first number
        {"M 1 1 L 2,,2", "M1,1 L2,2"},
        {"M 1e308 0 l 1e308 0 L 5 5", "M1e+308,0"},     // leaving the finite plane ends the path
        {"M 1e999 0 L 1 1", "M1.79769e+308,0 L1,1"},    // too large is the largest finite
        {"M 0 0 V 1e39 L 1 1", "M0,0"},                 // an H or V value beyond single precision
        {"M 1e300 0 H 5 v 2", "M1e+300,0 L5,0 L5,2"},      // from beyond single precision: straight there
        {"X 1 2 ; M 3 4 # L 5 6", "M3,4 L5,6"},         // unknown characters are stepped over
        {"", ""},
    };
    for (const SVGPathCase &c : cases) {
        SCOPED_TRACE(c.data);
        KVPDFLogCapture log;
        const auto path = bezierPathWithSVGPathDataString(QByteArrayView(c.data));
        EXPECT_EQ(svgElementsText(*path), QString::fromLatin1(c.elements));
        EXPECT_TRUE(path->isStroked());
        EXPECT_FALSE(path->isFilled());
        if (c.logged)
            EXPECT_TRUE(log.contains(QString::fromLatin1(c.logged)));
        else
            EXPECT_TRUE(log.messages.isEmpty()) << log.messages.join(QLatin1Char('\n')).toStdString();
    }
}

QPointF svgCubicAt(QPointF p0, QPointF c1, QPointF c2, QPointF p, double t)
{
    const double u = 1 - t;
    return u * u * u * p0 + 3 * u * u * t * c1 + 3 * u * t * t * c2 + t * t * t * p;
}

QPointF svgQuadAt(QPointF p0, QPointF c, QPointF p, double t)
{
    const double u = 1 - t;
    return u * u * p0 + 2 * u * t * c + t * t * p;
}

// The cubic made for a quadratic traces it exactly: compared at several parameters.
void expectSameCurve(const JXBezierPath::Element &cubic, QPointF p0, QPointF control)
{
    ASSERT_EQ(cubic.type, JXBezierPath::ElementType::Curve);
    for (double t : {0.25, 0.5, 0.75}) {
        const QPointF a = svgCubicAt(p0, cubic.points[0], cubic.points[1], cubic.points[2], t);
        const QPointF b = svgQuadAt(p0, control, cubic.points[2], t);
        EXPECT_NEAR(a.x(), b.x(), 1e-9) << t;
        EXPECT_NEAR(a.y(), b.y(), 1e-9) << t;
    }
}

TEST(JXSVGPathDataTest, QuadraticsAreExactCubicsAndTReflectsTheirControl)
{
    const auto q = bezierPathWithSVGPathDataString("M0 0 Q 0 10 10 10");
    ASSERT_EQ(q->elementCount(), 2);
    expectSameCurve(q->elements()[1], QPointF(0, 0), QPointF(0, 10));
    EXPECT_EQ(q->elements()[1].points[2], QPointF(10, 10));

    // T reflects the last quadratic control (0, 10) about (10, 10): (20, 10); then (20,10) about
    // (20, 0): (20, -10).
    const auto t = bezierPathWithSVGPathDataString("M0 0 Q 0 10 10 10 T 20 0 t 10 0");
    ASSERT_EQ(t->elementCount(), 4);
    expectSameCurve(t->elements()[2], QPointF(10, 10), QPointF(20, 10));
    expectSameCurve(t->elements()[3], QPointF(20, 0), QPointF(20, -10));
    EXPECT_EQ(t->elements()[3].points[2], QPointF(30, 0));

    // T after a line and S after a quadratic take the current point as their control.
    const auto afterLine = bezierPathWithSVGPathDataString("M 0 0 L 10 0 T 20 10");
    ASSERT_EQ(afterLine->elementCount(), 3);
    expectSameCurve(afterLine->elements()[2], QPointF(10, 0), QPointF(10, 0));
    const auto sAfterQ = bezierPathWithSVGPathDataString("M0 0 q 5 10 10 0 S 15 5 20 0");
    ASSERT_EQ(sAfterQ->elementCount(), 3);
    expectSameCurve(sAfterQ->elements()[1], QPointF(0, 0), QPointF(5, 10));
    EXPECT_EQ(sAfterQ->elements()[2].points[0], QPointF(10, 0));
    EXPECT_EQ(sAfterQ->elements()[2].points[1], QPointF(15, 5));
}

TEST(JXSVGPathDataTest, RunsStopAtAThousandNumbers)
{
    QByteArray data = "M 0 0 L";
    for (int i = 0; i < 1100; ++i)
        data += ' ' + QByteArray::number(i % 7);
    data += " Z";
    KVPDFLogCapture log;
    const auto path = bezierPathWithSVGPathDataString(data);
    // The move, 500 lines from the first 1,000 numbers, the rest stepped over, then the close.
    ASSERT_EQ(path->elementCount(), 502);
    EXPECT_EQ(path->elementTypeAt(500), JXBezierPath::ElementType::Line);
    EXPECT_EQ(path->elementTypeAt(501), JXBezierPath::ElementType::Close);
    EXPECT_TRUE(log.contains(QStringLiteral("point limit exceeded in JXSVGImporter (ignored)")));

    double numbers[kSVGNumbersPerRun];
    qsizetype index = 0;
    EXPECT_EQ(fetchFloats(numbers, " 1 2 x", &index), 2);
    EXPECT_EQ(index, 4);
}

TEST(JXSVGPathDataTest, CommaIsASeparatorInAGermanLocale)
{
    const std::string before = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
        GTEST_SKIP() << "no de_DE.UTF-8 locale";
    const auto path = bezierPathWithSVGPathDataString("M1,5 2,5");
    std::setlocale(LC_ALL, before.c_str());
    EXPECT_EQ(svgElementsText(*path), QStringLiteral("M1,5 L2,5"));
}

TEST(JXSVGPathDataTest, PolylinesAndTheirLimits)
{
    EXPECT_EQ(svgElementsText(*bezierPathWithPolylineDataString("0,0 10,0 10,10")), QStringLiteral("M0,0 L10,0 L10,10"));
    EXPECT_EQ(svgElementsText(*bezierPathWithPolylineDataString(" 1 2 3 ")), QStringLiteral("M1,2"));
    EXPECT_TRUE(bezierPathWithPolylineDataString("")->isEmpty());
    EXPECT_TRUE(bezierPathWithPolylineDataString("x 1 2")->isEmpty());
    EXPECT_EQ(svgElementsText(*bezierPathWithPolylineDataString("1e999 0 1e999 0")), QStringLiteral("M1.79769e+308,0 L1.79769e+308,0"));
}

TEST(JXSVGPathDataTest, SinglePrecisionStepsForHorizontalAndVerticalLines)
{
    JXBezierPath path;
    path.moveTo(QPointF(0.1, 0.1));
    horizontalLineTo(path, 1.0f / 3);
    // The step is float(1/3) - float(0.1) in single precision, added to 0.1 in double.
    const float step = 1.0f / 3 - float(0.1);
    EXPECT_EQ(path.currentPoint().x(), 0.1 + double(step));
    verticalLineTo(path, 2.0f);
    EXPECT_EQ(path.currentPoint().y(), 0.1 + double(2.0f - float(0.1)));
}

} // namespace
