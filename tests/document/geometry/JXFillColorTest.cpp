/*
 * Checks a fill value that is nothing, one solid colour, or a linear or radial gradient through a
 * colour ramp. Fills are built through the factory functions or the QColor constructor, then
 * compared through their text form, kind, single representative colour and direction. Text leaves
 * through asString and comes back through the QString constructor, so the two have to agree on
 * separators and digits. The last test switches the C and Qt locales of the whole process, so its
 * order of writing, switching back and reading is part of what it tests.
 */
#include "JXFillColor.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <clocale>
#include <cmath>

namespace {

JXColorRamp whiteToBlackRamp() { return JXColorRamp().addColor(Qt::white, 0).addColor(Qt::black, 1); }

// The points a linear fill well makes from its angle.
JXFillColor wellFill(float gradientAngle)
{
    // The arithmetic drops to 32 bits and back at each step, so the points carry float rounding.
    // At 0 degrees theta is the float nearest -pi/2, whose cosine is a tiny negative number
    // instead of 0. The end point then lies a hair further along y than the start, which is why
    // that angle comes back as 360.
    const float theta = float(double((gradientAngle - 90.0f) / 180.0f) * M_PI);
    const float k = 0.7071067690849304f;
    const float s = float(std::sin(double(theta)) * double(k));
    const float c = float(std::cos(double(theta)) * double(k));
    return JXFillColor::fillColorWithGradientAxial(whiteToBlackRamp(), QPointF(0.5 + double(s), 0.5 + double(c)),
                                                   QPointF(0.5 - double(s), 0.5 - double(c)));
}

} // namespace

TEST(JXFillColorTest, TextFormsBothWays)
{
    // The values are 0, 0.5 and 1, which two or three printed decimals hold exactly. Rounding
    // therefore can't hide a difference between the fill and its text. The gradient text is the
    // kind, the two points, then location, red, green, blue and alpha for each stop.
    struct Case {
        const char *name;
        JXFillColor fill;
        const char *text;
    } cases[] = {
        {"none", JXFillColor::fillColorNone(), "none"},
        {"solid red", JXFillColor(QColor(Qt::red)), "solid:1.00, 0.00, 0.00, 1.00"},
        {"white to black from left to right", JXFillColor::fillColorWithGradientAxial(whiteToBlackRamp(), {0, 0.5}, {1, 0.5}),
         "axial:0.000,0.500,1.000,0.500:0.000,1.000,1.000,1.000,1.000,1.000,0.000,0.000,0.000,1.000"},
        {"radial from the centre to a corner", JXFillColor::fillColorWithGradientRadial(whiteToBlackRamp(), {0.5, 0.5}, {1, 1}),
         "radial:0.500,0.500,1.000,1.000:0.000,1.000,1.000,1.000,1.000,1.000,0.000,0.000,0.000,1.000"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.fill.asString(), QString::fromLatin1(c.text));
        const JXFillColor read(QString::fromLatin1(c.text));
        EXPECT_EQ(read, c.fill);
        EXPECT_EQ(read.asString(), QString::fromLatin1(c.text));
    }
}

TEST(JXFillColorTest, OneColourForEachKind)
{
    const JXFillColor none;
    EXPECT_FALSE(none.fills());
    // An empty fill still answers a valid colour, white with zero alpha, so callers must ask
    // fills() to tell it from a painted one.
    EXPECT_EQ(none.asColor(), QColor::fromRgbF(1, 1, 1, 0));
    EXPECT_TRUE(JXFillColor(QColor(Qt::red)).fills());
    EXPECT_EQ(JXFillColor(QColor(Qt::red)).asColor(), QColor(Qt::red));
    const QColor middle = JXFillColor::fillColorWithGradientAxial(whiteToBlackRamp(), {0, 0}, {1, 0}).asColor();
    // The gradient's single colour is taken halfway along the ramp. The tolerance covers QColor's
    // 16-bit channels, which can't hold 0.5 exactly.
    EXPECT_NEAR(middle.redF(), 0.5, 1e-4);
    EXPECT_NEAR(middle.alphaF(), 1.0, 1e-6);
}

TEST(JXFillColorTest, MalformedTextsReadSafely)
{
    // An unknown or incomplete kind falls back to None, whose colour is valid, while an unreadable
    // solid stays Solid with an invalid colour. In the last case 1e40 is beyond the range of a
    // float, and the fourth number is missing.
    struct Case {
        const char *name;
        const char *text;
        int type;
        bool hasColor;
        const char *printed;
    } cases[] = {
        {"unknown kind is none", "plaid:1,2", JXFillColor::None, true, "none"},
        {"empty text is none", "", JXFillColor::None, true, "none"},
        {"gradient without its parts is none", "axial:1", JXFillColor::None, true, "none"},
        {"gradient without a ramp part is none", "radial:0,0,1,1", JXFillColor::None, true, "none"},
        {"unreadable solid colour is solid with no colour", "solid:x", JXFillColor::Solid, false, "solid:"},
        {"solid without its colour", "solid", JXFillColor::Solid, false, "solid:"},
        {"missing, nan and too large points read 0", "axial:nan,1e40,0.5:", JXFillColor::Axial, true,
         "axial:0.000,0.000,0.500,0.000:"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const JXFillColor fill{QString::fromLatin1(c.text)};
        EXPECT_EQ(fill.fillColorType(), c.type);
        EXPECT_EQ(fill.asColor().isValid(), c.hasColor);
        EXPECT_EQ(fill.asString(), QString::fromLatin1(c.printed));
    }
}

TEST(JXFillColorTest, AngleOfTheGradientDirection)
{
    struct Case {
        const char *name;
        JXFillColor fill;
        float angle;
    } cases[] = {
        {"left to right", JXFillColor::fillColorWithGradientAxial(whiteToBlackRamp(), {0, 0.5}, {1, 0.5}), 0},
        {"towards -y", JXFillColor::fillColorWithGradientAxial(whiteToBlackRamp(), {0.5, 1}, {0.5, 0}), 90},
        // atan2 of a negative zero is -180 degrees: +x comes out as 360.
        {"left to right below zero", JXFillColor::fillColorWithGradientAxial(whiteToBlackRamp(), {0, -0.0}, {1, 0}), 360},
        {"well at 45", wellFill(45), 45},
        {"well at 0 comes back as 360", wellFill(0), 360},
        {"well at 90", wellFill(90), 90},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The tolerance absorbs the float rounding but not a full turn, so 0 and 360 count as
        // different answers here.
        EXPECT_NEAR(c.fill.angle(), c.angle, 1e-4);
    }
    // For 45, theta is -45 degrees, so s is -0.5 and c is 0.5, which puts the start at (0, 1) and
    // the end at (1, 0).
    EXPECT_NEAR(wellFill(45).p0().x(), 0, 1e-6);
    EXPECT_NEAR(wellFill(45).p0().y(), 1, 1e-6);
}

TEST(JXFillColorTest, TextWrittenUnderADecimalCommaReadsBackInC)
{
    const JXFillColor fills[] = {JXFillColor(QColor::fromRgbF(0.25f, 0.5f, 0.75f, 0.5f)),
                                 JXFillColor::fillColorWithGradientAxial(
                                     JXColorRamp().addColor(QColor::fromRgbF(0.125f, 0.5f, 1, 0.5f), 0.125f).addColor(Qt::black, 0.875f),
                                     {0.125, 0.25}, {0.75, 0.5})};
    // A null result means the locale isn't installed and the current one is unchanged, so skipping
    // here leaves nothing to undo.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
        GTEST_SKIP() << "no German locale";
    // Qt keeps its own default locale apart from the C library's, so both are switched to catch
    // number formatting through either.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    QStringList texts;
    for (const JXFillColor &fill : fills)
        texts << fill.asString();
    // The texts are already written, so from here on reading and the second writing run with a
    // decimal point.
    std::setlocale(LC_ALL, "C");
    QLocale::setDefault(QLocale::c());
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(texts[i].toStdString());
        // Printed numbers start with 0 or 1, so a separating comma is never followed by a 5. This
        // sequence could come only from a decimal comma, as in 0,50.
        EXPECT_FALSE(texts[i].contains(QStringLiteral("0,5")));
        EXPECT_EQ(texts[i], fills[i].asString());
        EXPECT_EQ(JXFillColor(texts[i]).asString(), texts[i]);
    }
}
