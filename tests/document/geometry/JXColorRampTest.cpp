/*
 * Checks a colour ramp, a list of at most sixteen stops that each hold a position and four colour
 * components. Ramps are built by adding colours, from comma-separated text or from a keyed
 * archive, and are then looked up, compared or written out again. Adding sorts stops by position,
 * while text keeps the order written, so several tests compare the two routes. Damaged or
 * oversized input must still give a bounded ramp of finite numbers.
 */
#include "JXColorRamp.h"

#include "KVLog.h"

#include <gtest/gtest.h>

#include <QCborMap>

#include <array>
#include <limits>

namespace {

using RGBA = std::array<double, 4>;

// The array starts uninitialised, so colorAtValue has to fill all four components, even for an
// empty ramp.
RGBA at(const JXColorRamp &ramp, double value)
{
    RGBA rgba;
    ramp.colorAtValue(value, rgba.data());
    return rgba;
}

// Allows a small tolerance because values such as 0.2 are not exact in single precision.
void expectColor(const RGBA &got, const RGBA &want)
{
    for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(got[size_t(c)], want[size_t(c)], 1e-6) << "component " << c;
}

JXColorRamp whiteToBlack() { return JXColorRamp().addColor(Qt::white, 0).addColor(Qt::black, 1); }

} // namespace

TEST(JXColorRampTest, ColourAtAValueInterpolatesAndHoldsTheEnds)
{
    const JXColorRamp one = JXColorRamp().addColor(QColor::fromRgbF(0.2f, 0.4f, 0.6f, 0.8f), 0.3f);
    // In the last row the stops lie at -1 (black) and 3 (white), so value 0 is (0 + 1) / (3 + 1) =
    // 0.25 of the way and gives a grey of 0.25.
    struct Case {
        const char *name;
        JXColorRamp ramp;
        double value;
        RGBA expected;
    } cases[] = {
        {"middle of white to black", whiteToBlack(), 0.5, {0.5, 0.5, 0.5, 1}},
        {"before the first stop is the first colour", whiteToBlack(), -1, {1, 1, 1, 1}},
        {"beyond the last stop is the last colour", whiteToBlack(), 2, {0, 0, 0, 1}},
        {"one stop below it", one, -1, {0.2, 0.4, 0.6, 0.8}},
        {"one stop at 0.5", one, 0.5, {0.2, 0.4, 0.6, 0.8}},
        {"one stop above it", one, 2, {0.2, 0.4, 0.6, 0.8}},
        {"empty ramp is transparent black", JXColorRamp(), 0.5, {0, 0, 0, 0}},
        // A stop out of 0..1 read from text still takes part.
        {"stops read out of range", JXColorRamp(QStringLiteral("-1,0,0,0,1,3,1,1,1,1")), 0.0, {0.25, 0.25, 0.25, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        expectColor(at(c.ramp, c.value), c.expected);
    }
}

TEST(JXColorRampTest, NewStopGoesAfterEqualOnesAndTheSeventeenthIsRefused)
{
    JXColorRamp ramp;
    // Green is added last but belongs first by position, giving the order green, red, blue.
    ramp.addColor(Qt::red, 0.5f).addColor(Qt::blue, 0.5f).addColor(Qt::green, 0.2f);
    ASSERT_EQ(ramp.numberOfColors(), 3);
    float rgba[4];
    EXPECT_FLOAT_EQ(ramp.valueAtIndex(0, rgba), 0.2f);
    EXPECT_FLOAT_EQ(ramp.valueAtIndex(1, rgba), 0.5f);
    EXPECT_FLOAT_EQ(rgba[0], 1.0f); // red first, as it came first
    ramp.valueAtIndex(2, rgba);
    EXPECT_FLOAT_EQ(rgba[2], 1.0f);
    // At the shared value the first of the equal stops answers.
    expectColor(at(ramp, 0.5), {1, 0, 0, 1});
    // Out of range stop numbers answer zeros.
    EXPECT_EQ(ramp.valueAtIndex(7, rgba), 0.0f);
    // The array still held blue with alpha 1 from the earlier call, so a 0 here shows that the out
    // of range call overwrote it.
    EXPECT_EQ(rgba[3], 0.0f);

    JXColorRamp full;
    // Sixteen stops from 0 to 1 fill the ramp exactly, so the next one is the first to be refused.
    for (int i = 0; i < 16; ++i)
        full.addColor(Qt::black, float(i) / 15);
    const JXColorRamp before = full;
    // Has to exist before the call whose message it is to catch.
    KVPDFLogCapture log;
    full.addColor(Qt::white, 0.5f);
    EXPECT_TRUE(log.contains(QStringLiteral("ignoring ramp color, as max ramp exceeded")));
    EXPECT_TRUE(full.isEqualTo(before));
}

TEST(JXColorRampTest, EqualityIsStopByStopInOrder)
{
    const JXColorRamp a(QStringLiteral("0,1,0,0,1,1,0,0,1,1"));
    const JXColorRamp b(QStringLiteral("0,1,0,0,1,1,0,0,1,1"));
    // The same two stops as in a, written in the other order. Reading does not sort them, so the
    // ramps differ.
    const JXColorRamp swapped(QStringLiteral("1,0,0,1,1,0,1,0,0,1"));
    EXPECT_TRUE(a.isEqualTo(b));
    EXPECT_FALSE(a.isEqualTo(swapped));
    // A ramp that matches only the beginning of another is not equal to it.
    EXPECT_FALSE(a.isEqualTo(JXColorRamp(QStringLiteral("0,1,0,0,1"))));
    EXPECT_TRUE(JXColorRamp().isEqualTo(JXColorRamp()));
    // Stops of equal value keep the order written; a ramp built by adding sorts them.
    const JXColorRamp added = JXColorRamp().addColor(Qt::blue, 1).addColor(Qt::red, 0);
    EXPECT_TRUE(added.isEqualTo(a));
}

TEST(JXColorRampTest, TextFormBothWaysAndBoundedReading)
{
    // Five fields for each stop, the position and then red, green, blue and alpha, with three
    // decimals.
    EXPECT_EQ(whiteToBlack().asString(), QStringLiteral("0.000,1.000,1.000,1.000,1.000,1.000,0.000,0.000,0.000,1.000"));
    EXPECT_EQ(JXColorRamp().asString(), QString());
    EXPECT_TRUE(JXColorRamp(whiteToBlack().asString()).isEqualTo(whiteToBlack()));

    struct Case {
        const char *name;
        const char *text;
        // The number of complete groups of five fields. The text 0,1,1,1,1,0.5,0.2 has seven, so
        // one stop is kept and the two fields left over are dropped.
        int count;
        const char *printed;
    } cases[] = {
        {"empty text is no stops", "", 0, ""},
        {"partial stop is dropped", "0,1,1,1,1,0.5,0.2", 1, "0.000,1.000,1.000,1.000,1.000"},
        {"a trailing comma starts an empty partial stop", "0,1,1,1,1,", 1, "0.000,1.000,1.000,1.000,1.000"},
        {"nan, inf and 1e40 read 0", "nan,inf,-inf,1e40,0.5", 1, "0.000,0.000,0.000,0.000,0.500"},
        {"what is no number reads 0, a leading number is read", "x,0.5x, 1 ,,1", 1, "0.000,0.500,1.000,0.000,1.000"},
        {"out of range and descending values are kept", "2,0,0,0,1,-1,1,1,1,1", 2,
         "2.000,0.000,0.000,0.000,1.000,-1.000,1.000,1.000,1.000,1.000"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const JXColorRamp ramp{QString::fromLatin1(c.text)};
        EXPECT_EQ(ramp.numberOfColors(), c.count);
        EXPECT_EQ(ramp.asString(), QString::fromLatin1(c.printed));
    }

    // Stops at positions 0 to 16, one more than fits, with a comma before each but the first.
    QString seventeen;
    for (int i = 0; i < 17; ++i)
        seventeen += QStringLiteral("%1%2,0,0,0,1").arg(i ? QStringLiteral(",") : QString()).arg(i);
    KVPDFLogCapture log;
    const JXColorRamp capped(seventeen);
    EXPECT_EQ(capped.numberOfColors(), 16);
    float rgba[4];
    // Position 15 at the last index shows that the first sixteen stops are kept and the
    // seventeenth is dropped.
    EXPECT_EQ(capped.valueAtIndex(15, rgba), 15.0f);
    EXPECT_TRUE(log.contains(QStringLiteral("ignoring ramp color, as max ramp exceeded")));

    // A settings value of a million commas after the bound is never read.
    const JXColorRamp flooded(seventeen + QString(1'000'000, QLatin1Char(',')));
    EXPECT_TRUE(flooded.isEqualTo(capped));
}

TEST(JXColorRampTest, KeyedArchiveRoundTripsAndIsBounded)
{
    const JXColorRamp ramp = JXColorRamp().addColor(QColor::fromRgbF(0.1f, 0.2f, 0.3f, 0.4f), 0.25f).addColor(Qt::yellow, 0.75f);
    const QCborMap archive = ramp.encodeWithCoder();
    // The archive is flat: a count, then one key for each value, made of the stop's index and a
    // letter, such as 1-i for the position of the second stop.
    EXPECT_EQ(archive.value(QStringLiteral("JXnColors")).toInteger(), 2);
    EXPECT_DOUBLE_EQ(archive.value(QStringLiteral("1-i")).toDouble(), 0.75);
    // Compared with 0.4f widened to double, since the component is held in single precision and
    // differs slightly from 0.4.
    EXPECT_DOUBLE_EQ(archive.value(QStringLiteral("0-a")).toDouble(), double(0.4f));
    EXPECT_TRUE(JXColorRamp::initWithCoder(archive).isEqualTo(ramp));

    QCborMap hostile;
    // The count claims a million stops though only stop 0 has any keys. Reading must stop at
    // sixteen and not trust the count.
    hostile.insert(QStringLiteral("JXnColors"), 1000000);
    hostile.insert(QStringLiteral("0-i"), 1e40);
    hostile.insert(QStringLiteral("0-r"), QStringLiteral("red"));
    hostile.insert(QStringLiteral("0-a"), std::numeric_limits<double>::quiet_NaN());
    KVPDFLogCapture log;
    const JXColorRamp read = JXColorRamp::initWithCoder(hostile);
    EXPECT_EQ(read.numberOfColors(), 16);
    // The first 29 characters are the first stop: five fields of five characters and four commas.
    // The position too large for a float, the text in place of a number, the NaN and the absent
    // keys all read as 0.
    EXPECT_EQ(read.asString().left(29), QStringLiteral("0.000,0.000,0.000,0.000,0.000"));
    EXPECT_TRUE(log.contains(QStringLiteral("max ramp exceeded")));

    QCborMap negative;
    negative.insert(QStringLiteral("JXnColors"), -4);
    EXPECT_EQ(JXColorRamp::initWithCoder(negative).numberOfColors(), 0);
}

TEST(JXColorRampTest, TransparencyIsAnyAlphaBelowOne)
{
    EXPECT_FALSE(whiteToBlack().hasTransparency());
    // An empty ramp reports no transparency, although looking up a colour in it gives transparent
    // black.
    EXPECT_FALSE(JXColorRamp().hasTransparency());
    // Alpha 254 of 255 is about 0.996, so the slightest transparency in a single middle stop is
    // enough.
    EXPECT_TRUE(JXColorRamp(whiteToBlack()).addColor(QColor(0, 0, 255, 254), 0.5f).hasTransparency());
}
