/*
 * Checks a shadow value in its three forms: the text it is stored as, the angle, blur and distance
 * it holds, and the platform shadow with an x/y offset. Text and platform shadows are converted in
 * both directions, and bad numbers are fed in through the text and the constructor. The last test
 * changes the process locale and has to put it back.
 */
#include "JXShadow.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <clocale>
#include <limits>
#include <string>

namespace {

// A shadow that is off still carries usable numbers, 90, 3 and 3; only its colour is invalid.
void expectDefaultsOff(const JXShadow &shadow)
{
    EXPECT_FALSE(shadow.isEnabled());
    EXPECT_FALSE(shadow.shadowColor().isValid());
    EXPECT_EQ(shadow.angle(), 90.0f);
    EXPECT_EQ(shadow.blurRadius(), 3.0f);
    EXPECT_EQ(shadow.distance(), 3.0f);
}

} // namespace

TEST(JXShadowTest, TextFormsBothWays)
{
    EXPECT_EQ(JXShadow::shadowNone().asString(), QString());
    expectDefaultsOff(JXShadow(QString()));
    EXPECT_EQ(JXShadow::shadowNone().asColor(), QColor::fromRgbF(1, 1, 1, 0));

    const JXShadow black = JXShadow::shadowWithColor(Qt::black, 90, 3, 3);
    // The parts are colour, angle, blur and distance, split by colons; the colour itself is red,
    // green, blue and alpha split by commas.
    EXPECT_EQ(black.asString(), QStringLiteral("0.00, 0.00, 0.00, 1.00:90.00:3.00:3.00"));
    const JXShadow read(QStringLiteral("0.00, 0.00, 0.00, 1.00:90.00:3.00:3.00"));
    EXPECT_EQ(read, black);
    EXPECT_EQ(read.asColor(), QColor(Qt::black));
}

TEST(JXShadowTest, MalformedTextsReadSafely)
{
    struct Case {
        const char *name;
        const char *text;
        // These differ when the colour cannot be read: the shadow counts as enabled and keeps its
        // numbers, but draws nothing.
        bool enabled, draws;
        // 1e40 is beyond the float range of about 3.4e38, so it reads 0 like inf. A negative angle
        // is a valid direction and stays, as -45 does.
        float angle, blur, distance;
    } cases[] = {
        {"fewer than four parts", "0.00, 0.00, 0.00, 1.00:90:3", false, false, 90, 3, 3},
        {"unreadable colour draws nothing", "black:45:2:2", true, false, 45, 2, 2},
        {"nan, inf and 1e40 read 0", "0.00, 0.00, 0.00, 1.00:nan:inf:1e40", true, true, 0, 0, 0},
        {"negative blur and distance read 0", "0.00, 0.00, 0.00, 1.00:-45:-2:-3", true, true, -45, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const JXShadow shadow{QString::fromLatin1(c.text)};
        EXPECT_EQ(shadow.isEnabled(), c.enabled);
        EXPECT_EQ(shadow.draws(), c.draws);
        EXPECT_EQ(shadow.angle(), c.angle);
        EXPECT_EQ(shadow.blurRadius(), c.blur);
        EXPECT_EQ(shadow.distance(), c.distance);
    }
    const float inf = std::numeric_limits<float>::infinity();
    // The constructor applies the same rule as the text reader: a number that is not finite
    // becomes 0.
    const JXShadow made(Qt::black, inf, -inf, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(made.angle(), 0.0f);
    EXPECT_EQ(made.blurRadius(), 0.0f);
    EXPECT_EQ(made.distance(), 0.0f);
}

TEST(JXShadowTest, PlatformOffsetsAtAScale)
{
    struct Case {
        const char *name;
        // Distance stands before blur here, while the constructor takes blur first.
        float angle, distance, blur, scale;
        // The angle runs clockwise from straight up, so the offset is (distance * sin, distance *
        // cos) times the scale: 90 degrees, distance 4 and scale 2 give (8, 0).
        QPointF offset;
        float blurOut;
    } cases[] = {
        {"straight up", 0, 4, 3, 1, {0, 4}, 3},
        {"towards +x", 90, 4, 3, 1, {4, 0}, 3},
        {"down", 180, 4, 3, 1, {0, -4}, 3},
        {"scale 2 doubles offset and blur", 90, 4, 3, 2, {8, 0}, 6},
        {"the blur is capped at 100 points times the scale", 0, 0, 1e6f, 2, {0, 0}, 200},
        {"a scale that is no number draws at 0", 0, 4, 3, std::numeric_limits<float>::quiet_NaN(), {0, 0}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const JXPlatformShadow shadow = JXShadow(Qt::black, c.angle, c.blur, c.distance).asNSShadowScale(c.scale);
        EXPECT_NEAR(shadow.offset.x(), c.offset.x(), 1e-5);
        EXPECT_NEAR(shadow.offset.y(), c.offset.y(), 1e-5);
        EXPECT_EQ(shadow.blurRadius, c.blurOut);
        EXPECT_EQ(shadow.color, QColor(Qt::black));
    }
    const JXPlatformShadow scaled = JXShadow::shadow({{3, -1}, 2, Qt::red}, 2);
    EXPECT_EQ(scaled.offset, QPointF(6, -2));
    EXPECT_EQ(scaled.blurRadius, 4.0f);
}

TEST(JXShadowTest, FromAPlatformShadow)
{
    struct Case {
        const char *name;
        QPointF offset;
        // The reverse conversion: (3, -3) points 135 degrees clockwise from up, and its length is
        // the root of 18, about 4.2426.
        float angle, distance;
    } cases[] = {
        {"towards -x", {-3, 0}, 270, 3},
        {"up", {0, 4}, 0, 4},
        {"right and down", {3, -3}, 135, 4.2426405f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const JXShadow shadow = JXShadow::shadowWithNSShadow({c.offset, 2.5f, Qt::blue});
        EXPECT_TRUE(shadow.isEnabled());
        EXPECT_NEAR(shadow.angle(), c.angle, 1e-4);
        EXPECT_NEAR(shadow.distance(), c.distance, 1e-5);
        EXPECT_EQ(shadow.blurRadius(), 2.5f);
        EXPECT_EQ(shadow.shadowColor(), QColor(Qt::blue));
    }
}

TEST(JXShadowTest, TextWrittenUnderADecimalCommaReadsBackInC)
{
    // Each number fits in two decimals, so the text loses nothing and the shadow read back can be
    // equal.
    const JXShadow shadow(QColor::fromRgbF(0.25f, 0.5f, 0.75f, 0.5f), 22.5f, 1.5f, 2.25f);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
        GTEST_SKIP() << "no German locale";
    // Qt keeps its own default locale apart from the C one, so both are switched to German.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Copied into a string because the next setlocale may overwrite what localeconv returned.
    const std::string point = std::localeconv()->decimal_point;
    const QString text = shadow.asString();
    // Both locales are put back before the assertion, which would leave the test early and let
    // German formatting leak into later tests.
    std::setlocale(LC_ALL, "C");
    QLocale::setDefault(QLocale::c());
    // Otherwise the locale had no decimal comma and the row proves nothing.
    ASSERT_EQ(point, ",");
    EXPECT_EQ(text, QStringLiteral("0.25, 0.50, 0.75, 0.50:22.50:1.50:2.25"));
    EXPECT_EQ(JXShadow(text), shadow);
}
