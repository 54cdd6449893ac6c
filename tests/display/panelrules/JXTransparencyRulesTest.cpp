// The transparency sheet's rules: which pixels a pick and a tolerance clear, where a click in the
// preview lands in the picture, and which picture goes back to the imprint.
#include "JXTransparencyRules.h"

#include "KVImageRep.h"

#include <gtest/gtest.h>

#include <QImage>

#include <limits>

namespace {

// White, a red block in the middle, a blue bottom row and a near-white pixel at the top left.
std::shared_ptr<const KVImageRep> transparencyFixture(QImage::Format format = QImage::Format_RGB888)
{
    QImage image(40, 30, format);
    image.fill(Qt::white);
    for (int y = 10; y < 20; ++y)
        for (int x = 10; x < 30; ++x)
            image.setPixelColor(x, y, Qt::red);
    for (int x = 0; x < 40; ++x)
        image.setPixelColor(x, 29, Qt::blue);
    image.setPixelColor(0, 0, QColor(252, 252, 252));
    return std::make_shared<const KVImageRep>(KVBitmap::fromQImage(image));
}

int clearPixels(const KVBitmap &bitmap)
{
    const QImage pixels = bitmap.toQImage();
    int clear = 0;
    for (int y = 0; y < pixels.height(); ++y)
        for (int x = 0; x < pixels.width(); ++x)
            clear += pixels.pixelColor(x, y).alpha() == 0;
    return clear;
}

constexpr int kWhitePixels = 40 * 29 - 200 - 1;

} // namespace

TEST(JXTransparencyRulesTest, PickAndToleranceClearNearbyColoursFromAnUntouchedCopy)
{
    JXTransparencyRules rules;
    rules.setImageRep(transparencyFixture());
    ASSERT_TRUE(rules.hasWorkingCopy());

    // Before a pick the slider changes nothing; the first pick applies its position.
    rules.setTolerance(0.05f);
    EXPECT_EQ(clearPixels(rules.shownBitmap()), 0);
    rules.pickAt({5, 25});
    EXPECT_TRUE(rules.clicked());
    EXPECT_EQ(rules.red(), 255);
    EXPECT_EQ(clearPixels(rules.shownBitmap()), kWhitePixels + 1) << "white and the near-white pixel";

    struct Row {
        float tolerance;
        int clear;
    } rows[] = {
        {0.0f, 0},                  // strict: nothing is below a distance of 0
        {0.001f, kWhitePixels},     // the exact colour only
        {0.05f, kWhitePixels + 1},  // the near-white pixel too
        {1.0f, kWhitePixels + 1},   // red and blue are further than 300 from white
        {0.0f, 0},                  // lowering the slider brings every pixel back
    };
    for (const Row &row : rows) {
        rules.setTolerance(row.tolerance);
        EXPECT_EQ(clearPixels(rules.shownBitmap()), row.clear) << row.tolerance;
    }
    // Out of range and NaN are held to 0...1.
    rules.setTolerance(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(rules.tolerance(), 0.0f);
    rules.setTolerance(7);
    EXPECT_EQ(rules.tolerance(), 1.0f);
}

TEST(JXTransparencyRulesTest, ClicksLandOnThePixelUnderThemAndBesideThePictureOnItsEdge)
{
    JXTransparencyRules rules;
    rules.setImageRep(transparencyFixture());
    const QSizeF viewSize(100, 100);
    // 40 × 30 fitted into 90 × 90: scale 2.25, 67.5 high, centred.
    const QTransform toWidget = JXImageSheetFit::drawingTransform(viewSize, rules.imageSize());
    const QTransform toImage = toWidget.inverted();
    struct Row {
        const char *name;
        QPointF widget;
        QColor picked;
    } rows[] = {
        {"the middle is red", toWidget.map(QPointF(20, 15)), Qt::red},
        {"near the bottom edge: the bottom row", toWidget.map(QPointF(20, 0.2)), Qt::blue},
        {"below the picture: the bottom row", QPointF(50, 99), Qt::blue},
        {"left of the picture: the left column", QPointF(0, 50), Qt::white},
        {"above the picture at the left: the near-white corner", QPointF(0, 0), QColor(252, 252, 252)},
    };
    for (const Row &row : rows) {
        rules.pickAt(toImage.map(row.widget));
        EXPECT_EQ(QColor(rules.red(), rules.green(), rules.blue()), row.picked) << row.name;
    }
}

TEST(JXTransparencyRulesTest, ResultIsTheGivenPictureUnlessAPixelWasCleared)
{
    struct Row {
        const char *name;
        bool pick;
        float tolerance;
        bool changed;
    } rows[] = {
        {"no pick", false, 0.5f, false},
        {"tolerance 0", true, 0.0f, false},
        {"a pick that clears", true, 0.05f, true},
    };
    for (const Row &row : rows) {
        const std::shared_ptr<const KVImageRep> given = transparencyFixture();
        JXTransparencyRules rules;
        rules.setImageRep(given);
        rules.setTolerance(row.tolerance);
        if (row.pick)
            rules.pickAt({5, 25});
        const std::shared_ptr<const KVImageRep> result = rules.getAndReleaseImageRep();
        ASSERT_TRUE(result) << row.name;
        EXPECT_EQ(result != given, row.changed) << row.name;
        EXPECT_FALSE(rules.hasWorkingCopy()) << row.name;
        if (row.changed) {
            EXPECT_TRUE(result->bitmap().hasAlpha());
            EXPECT_EQ(clearPixels(result->bitmap()), kWhitePixels + 1);
            EXPECT_EQ(result->bitmap().size(), given->bitmap().size());
        }
    }

    // A PDF picture has no pixels to pick: nothing is shown and it goes back as it came.
    const auto drawing = std::make_shared<const KVImageRep>(KVImageRep::Kind::PDF, QByteArray("%PDF-1.4"));
    JXTransparencyRules rules;
    rules.setImageRep(drawing);
    EXPECT_FALSE(rules.hasWorkingCopy());
    rules.pickAt({1, 1});
    EXPECT_FALSE(rules.clicked());
    EXPECT_EQ(rules.getAndReleaseImageRep(), drawing);
}
