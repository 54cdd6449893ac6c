// Straightening and adjusting a picture: the slider values' meaning, exposure and contrast on
// uniform patches, the turn against ImageMagick's, the pictures that pass through, the apply on
// an image object, and the preview redoing its work only when something changed.
#include "JXEditorHost.h"
#include "JXFolivoImageAdjust.h"
#include "JXFolivoImprint.h"
#include "JXImageEditHost.h"
#include "KVBitmap.h"
#include "KVImageRep.h"
#include "JXDocumentTestSupport.h"
#include "JXImprintFixtures.h"
#include "support/TestSupport.h"

#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using fixtures::bitmapOf;
using Values = JXFolivoImageAdjust::Values;

using StandInView = JXStandInImageView;

QImage patch(QColor colour, QSize size = {16, 8}, QImage::Format format = QImage::Format_RGB888)
{
    QImage image(size, format);
    image.fill(colour);
    return image;
}

// A picture with something to turn: a smooth wash and two solid blocks off the centre.
QImage scene(QSize size)
{
    QImage image(size, QImage::Format_RGB888);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixelColor(x, y, QColor(40 + 180 * x / size.width(), 60 + 150 * y / size.height(), 140));
    QPainter painter(&image);
    painter.fillRect(QRect(size.width() / 8, size.height() / 5, size.width() / 4, size.height() / 3), QColor(20, 20, 20));
    painter.fillRect(QRect(size.width() * 5 / 8, size.height() / 2, size.width() / 5, size.height() / 3), QColor(250, 250, 90));
    return image;
}

bool hasConvert()
{
    const ToolResult version = runTool(QStringLiteral("convert"), {QStringLiteral("-version")}, 20000);
    return version.started && version.exitCode == 0 && version.out.contains("Version: ImageMagick");
}

// ImageMagick's turn of `source` by `degrees` (clockwise), cut to the source's size about the
// centre, over transparency.
QImage convertTurned(const QImage &source, double degrees, const QTemporaryDir &dir)
{
    const QString in = dir.filePath(QStringLiteral("in.png"));
    const QString out = dir.filePath(QStringLiteral("out.png"));
    EXPECT_TRUE(source.save(in));
    const QString extent = QStringLiteral("%1x%2").arg(source.width()).arg(source.height());
    const ToolResult made =
        runTool(QStringLiteral("convert"),
                {in, QStringLiteral("-background"), QStringLiteral("none"), QStringLiteral("-rotate"), QString::number(degrees),
                 QStringLiteral("+repage"), QStringLiteral("-gravity"), QStringLiteral("center"), QStringLiteral("-extent"),
                 extent, QStringLiteral("-depth"), QStringLiteral("8"), out});
    EXPECT_EQ(made.exitCode, 0) << made.err.toStdString();
    return QImage(out).convertToFormat(QImage::Format_ARGB32);
}

// How two pictures of one size differ: the mean colour difference where both are opaque, and the
// share of pixels that one shows and the other leaves clear.
struct Difference {
    double meanColour = 0;
    double coverMismatch = 0;
};
Difference differenceOf(const QImage &a, const QImage &b)
{
    Difference d;
    double sum = 0;
    long opaque = 0, mismatched = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (qAlpha(p) == 255 && qAlpha(q) == 255) {
                sum += (std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q))) / 3.0;
                ++opaque;
            } else if ((qAlpha(p) == 0) != (qAlpha(q) == 0) && (qAlpha(p) == 255 || qAlpha(q) == 255)) {
                ++mismatched;
            }
        }
    d.meanColour = opaque ? sum / opaque : 255;
    d.coverMismatch = double(mismatched) / (a.width() * a.height());
    return d;
}

} // namespace

// The sliders' meaning: 3 stops of exposure and 5 degrees at the ends; contrast raised either way,
// -1 giving 1.75; values beyond the range or not finite held to it.
TEST(JXFolivoImageAdjustTest, SliderValues)
{
    EXPECT_FLOAT_EQ(JXFolivoImageAdjust::contrastFactor(0), 1.0f);
    EXPECT_FLOAT_EQ(JXFolivoImageAdjust::contrastFactor(1), 4.0f);
    EXPECT_FLOAT_EQ(JXFolivoImageAdjust::contrastFactor(0.5f), 2.5f);
    EXPECT_FLOAT_EQ(JXFolivoImageAdjust::contrastFactor(-1), 1.75f);
    EXPECT_FLOAT_EQ(JXFolivoImageAdjust::contrastFactor(-0.2f), 1.15f);
    EXPECT_FLOAT_EQ(JXFolivoImageAdjust::exposureEV(1), 3.0f);
    EXPECT_FLOAT_EQ(JXFolivoImageAdjust::exposureEV(-1.0f / 3), -1.0f);
    EXPECT_FLOAT_EQ(JXFolivoImageAdjust::skewDegrees(1), 5.0f);
    EXPECT_FLOAT_EQ(JXFolivoImageAdjust::skewDegrees(7), 5.0f);
    EXPECT_FLOAT_EQ(JXFolivoImageAdjust::skewDegrees(NAN), 0.0f);
    EXPECT_FLOAT_EQ(JXFolivoImageAdjust::contrastFactor(INFINITY), 1.0f);
}

// Uniform patches through exposure (in linear light) and contrast (about middle grey), grey,
// colour and with alpha: each sample lands on its known value and alpha is kept.
TEST(JXFolivoImageAdjustTest, ExposureAndContrastOnUniformPatches)
{
    struct Row {
        int sample;
        Values values;
        int expected;
    };
    const Row rows[] = {
        {128, {0, 1.0f / 3, 0}, 176},    // +1 stop: linear 0.216 doubled, 175.6
        {255, {0, -1, 0}, 99},           // -3 stops: an eighth of white, 99.1
        {200, {0, -1.0f / 3, 0}, 146},   // -1 stop, 146.3
        {64, {0, 1, 0}, 172},            // +3 stops, 171.6
        {100, {0, 0, 0.5f}, 59},         // factor 2.5: 58.75
        {150, {0, 0, 0.5f}, 184},        // 183.75
        {100, {0, 0, -1}, 79},           // factor 1.75: 79.4
        {200, {0, 0, -1}, 254},          // 254.4
        {50, {0, 0, 1}, 0},              // factor 4, below black
        {200, {0, 0, 1}, 255},           // above white
        {128, {0, 1.0f / 3, 0.5f}, 248}, // 175.6 first, then 2.5 about the middle: 247.7
    };
    for (const Row &row : rows) {
        const QColor grey(row.sample, row.sample, row.sample);
        struct Kind {
            const char *name;
            QImage image;
        };
        const Kind kinds[] = {
            {"grey", patch(grey, {16, 8}, QImage::Format_Grayscale8)},
            {"rgb", patch(grey)},
            {"rgba", patch(QColor(row.sample, row.sample, row.sample, 77), {16, 8}, QImage::Format_RGBA8888)},
        };
        for (const Kind &kind : kinds) {
            const KVBitmap source = bitmapOf(kind.image);
            const KVBitmap made = JXFolivoImageAdjust::adjustedBitmap(source, row.values);
            ASSERT_EQ(made.width(), 16);
            EXPECT_EQ(made.samples(), source.samples()) << kind.name;
            uint8_t r, g, b, a;
            made.pixelValueAtPoint(QPointF(7, 3), r, g, b, a);
            EXPECT_NEAR(r, row.expected, 1) << kind.name << " sample " << row.sample;
            EXPECT_EQ(g, r);
            EXPECT_EQ(b, r);
            EXPECT_EQ(a, kind.image.hasAlphaChannel() ? 77 : 255) << kind.name;
        }
    }
    // Each colour sample on its own: red stays at red's value, blue at blue's.
    const KVBitmap made = JXFolivoImageAdjust::adjustedBitmap(bitmapOf(patch(QColor(100, 150, 200))), {0, 0, 0.5f});
    uint8_t r, g, b, a;
    made.pixelValueAtPoint(QPointF(2, 2), r, g, b, a);
    EXPECT_NEAR(r, 59, 1);
    EXPECT_NEAR(g, 184, 1);
    EXPECT_EQ(b, 255);
}

// Skew 1 turns the picture 5 degrees clockwise about its centre into a canvas of its own size:
// ImageMagick's `-rotate 5` cut to the size matches within interpolation, its `-rotate -5` does
// not; the corners are clear; sizes in pixels and points are kept.
TEST(JXFolivoImageAdjustTest, SkewMatchesImageMagicksClockwiseTurn)
{
    if (!hasConvert())
        GTEST_SKIP() << "ImageMagick's convert is not installed (scripts/install-deps installs it)";
    QTemporaryDir dir;
    for (const QSize size : {QSize(200, 100), QSize(120, 240)}) {
        const QImage source = scene(size);
        const KVBitmap made = JXFolivoImageAdjust::adjustedBitmap(bitmapOf(source, QSizeF(size) / 2), {1, 0, 0});
        ASSERT_EQ(QSize(made.width(), made.height()), size);
        EXPECT_EQ(made.size(), QSizeF(size) / 2);
        ASSERT_TRUE(made.hasAlpha());
        const QImage ours = made.toQImage().convertToFormat(QImage::Format_ARGB32);
        for (const QPoint corner : {QPoint(0, 0), QPoint(size.width() - 1, 0), QPoint(0, size.height() - 1),
                                    QPoint(size.width() - 1, size.height() - 1)})
            EXPECT_EQ(qAlpha(ours.pixel(corner)), 0) << corner.x() << "," << corner.y();
        EXPECT_EQ(qAlpha(ours.pixel(size.width() / 2, size.height() / 2)), 255);

        const Difference clockwise = differenceOf(ours, convertTurned(source, 5, dir));
        EXPECT_LT(clockwise.meanColour, 1.5) << size.width() << "x" << size.height();
        EXPECT_LT(clockwise.coverMismatch, 0.002);
        const Difference other = differenceOf(ours, convertTurned(source, -5, dir));
        EXPECT_GT(other.meanColour, 8.0);
        EXPECT_GT(other.coverMismatch, 0.03);
    }
}

// A picture placed with pixels that are not square turns true on the page: a square of the page
// stays a square turned by 5 degrees, not a sheared one.
TEST(JXFolivoImageAdjustTest, NonSquarePixelsTurnOnThePage)
{
    // 100 x 200 pixels shown as 100 x 100 points, each pixel half a point high; a square of
    // 50 points in the middle (50 x 100 pixels), clear around it.
    QImage stretched(100, 200, QImage::Format_ARGB32);
    stretched.fill(Qt::transparent);
    QPainter(&stretched).fillRect(QRect(25, 50, 50, 100), Qt::black);
    const QImage turned = JXFolivoImageAdjust::adjustedImage(stretched, QSizeF(100, 100), {1, 0, 0});
    ASSERT_EQ(turned.size(), QSize(100, 200));
    auto firstOpaqueRow = [&turned](int x) {
        for (int y = 0; y < turned.height(); ++y)
            if (qAlpha(turned.pixel(x, y)) > 127)
                return y;
        return -1;
    };
    // Its top edge, turned clockwise, falls to the right by tan 5 degrees in points: 3.5 points
    // (7 rows) over 40 points. Turned in pixel steps it would fall 3.5 rows.
    EXPECT_NEAR(firstOpaqueRow(50), 50, 1);
    EXPECT_NEAR(firstOpaqueRow(70) - firstOpaqueRow(30), 7, 1);
}

// The clear corners of a turned picture carry the colour of its edge, not black: a reader that
// interpolates colour and mask apart would draw a dark seam along the cut edges otherwise.
TEST(JXFolivoImageAdjustTest, ClearCornersCarryTheEdgeColour)
{
    for (const QSizeF points : {QSizeF(60, 40), QSizeF(30, 40)}) {
        const QImage turned = JXFolivoImageAdjust::adjustedImage(patch(QColor(200, 30, 30), {60, 40}), points, {-1, 0, 0});
        ASSERT_EQ(turned.format(), QImage::Format_ARGB32);
        EXPECT_EQ(qAlpha(turned.pixel(0, 0)), 0);
        int off = 0;
        for (int y = 0; y < turned.height(); ++y)
            for (int x = 0; x < turned.width(); ++x) {
                const QRgb p = turned.pixel(x, y);
                off += std::abs(qRed(p) - 200) > 1 || std::abs(qGreen(p) - 30) > 1 || std::abs(qBlue(p) - 30) > 1;
            }
        EXPECT_EQ(off, 0) << points.width();
    }
}

// Pictures the adjustment does not change pass through as they are: a 1-bit bitmap and a PDF
// picture, whatever the sliders; with every slider at 0 a bitmap keeps its pixels and its kind.
TEST(JXFolivoImageAdjustTest, PassThroughAndNoChange)
{
    const Values all{1, 1, 1};
    QImage mono(40, 20, QImage::Format_Mono);
    mono.fill(1);
    for (int x = 0; x < 40; x += 3)
        mono.setPixel(x, x / 2, 0);
    const KVBitmap oneBit = bitmapOf(mono, {20, 10});
    ASSERT_EQ(oneBit.bitsPerPixel(), 1);
    const auto keptBits = JXFolivoImageAdjust::transformImageRep(KVImageRep(oneBit), all);
    EXPECT_EQ(keptBits->bitmap().bits(), oneBit.bits());
    EXPECT_EQ(keptBits->bitmap().bitsPerPixel(), 1);
    EXPECT_EQ(keptBits->bitmap().size(), QSizeF(20, 10));

    const QByteArray pdf = "%PDF-1.4 stand-in drawing";
    const auto keptPDF = JXFolivoImageAdjust::transformImageRep(KVImageRep(KVImageRep::Kind::PDF, pdf), all);
    EXPECT_EQ(keptPDF->kind(), KVImageRep::Kind::PDF);
    EXPECT_EQ(keptPDF->getImageData(), pdf);

    QImage holed = scene({30, 20}).convertToFormat(QImage::Format_RGBA8888);
    holed.setPixelColor(3, 3, QColor(10, 20, 30, 0));
    holed.setPixelColor(4, 3, QColor(10, 20, 30, 128));
    for (const QImage &image : {scene({30, 20}), holed, scene({30, 20}).convertToFormat(QImage::Format_Grayscale8)}) {
        const KVBitmap source = bitmapOf(image, {15, 10});
        const KVBitmap same = JXFolivoImageAdjust::adjustedBitmap(source, Values{});
        EXPECT_EQ(same.samples(), source.samples());
        EXPECT_EQ(same.hasAlpha(), source.hasAlpha());
        EXPECT_EQ(same.size(), source.size());
        EXPECT_EQ(same.toQImage(), source.toQImage()) << image.format();
    }
}

// Apply on an image object: its picture turned, handed back once with its bounds; a 1-bit
// picture comes back with the same pixels.
TEST(JXFolivoImageAdjustTest, AdjustImprintHandsBackOneChangeWithTheSameBounds)
{
    StandInView view;
    auto image = JXFolivoImprint::imprintWithImageRep(KVImageRep(bitmapOf(scene({60, 40}))), nullptr);
    image->transform(QTransform::fromTranslate(30, 70));
    const QRectF box = image->bounds();
    ASSERT_TRUE(JXFolivoImageAdjust::adjustImprint(*image, {1, 0, 0}, &view));
    ASSERT_EQ(view.changes.size(), 1u);
    EXPECT_EQ(view.changes[0].bounds, box);
    const KVImageRep *stored = image->imageRepForCrop();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->bitmap().width(), 60);
    EXPECT_TRUE(stored->bitmap().reallyHasAlpha());

    QImage mono(40, 20, QImage::Format_Mono);
    mono.fill(0);
    for (int x = 0; x < 40; x += 2)
        mono.setPixel(x, 5, 1);
    auto bits = JXFolivoImprint::imprintWithImageRep(KVImageRep(bitmapOf(mono)), nullptr);
    const QImage before = bits->imageRepForCrop()->bitmap().toQImage();
    ASSERT_TRUE(JXFolivoImageAdjust::adjustImprint(*bits, {1, 1, 1}, &view));
    EXPECT_EQ(bits->imageRepForCrop()->bitmap().bitsPerPixel(), 1);
    EXPECT_EQ(bits->imageRepForCrop()->bitmap().toQImage(), before);

    EXPECT_FALSE(JXFolivoImageAdjust::adjustImprint(*image, {1, 0, 0}, nullptr));
}

// The preview works on a copy at the size asked for, no larger than the picture, and redoes only
// what a change needs: the same values redo nothing, new values adjust again from the kept copy,
// a new size or a new picture read the picture again. A 1-bit picture has no preview.
TEST(JXFolivoImageAdjustTest, PreviewRedoesOnlyWhatChanged)
{
    StandInView view;
    auto image = JXFolivoImprint::imprintWithImageRep(KVImageRep(bitmapOf(scene({400, 300}))), nullptr);
    JXFolivoImageAdjustPreview preview;
    const Values skewed{0.5f, 0, 0};
    QImage shown = preview.preview(image, {100, 75}, skewed);
    EXPECT_EQ(shown.size(), QSize(100, 75));
    EXPECT_EQ(qAlpha(shown.pixel(0, 0)), 0);
    EXPECT_EQ(preview.sourcesRead(), 1);
    EXPECT_EQ(preview.adjustments(), 1);
    // The object is not left holding its full-size bitmap, which it would then draw from on
    // every pass.
    EXPECT_EQ(image->imageRep(), nullptr);
    for (int i = 0; i < 5; ++i)
        preview.preview(image, {100, 75}, skewed);
    EXPECT_EQ(preview.sourcesRead(), 1);
    EXPECT_EQ(preview.adjustments(), 1);

    preview.preview(image, {100, 75}, {0.5f, 0.2f, 0});
    EXPECT_EQ(preview.sourcesRead(), 1);
    EXPECT_EQ(preview.adjustments(), 2);
    // Zoomed in beyond the picture's own pixels: no more than those.
    EXPECT_EQ(preview.preview(image, {800, 600}, skewed).size(), QSize(400, 300));
    EXPECT_EQ(preview.sourcesRead(), 2);

    // The picture changes (as an apply or its undo changes it): read again.
    ASSERT_TRUE(JXFolivoImageAdjust::adjustImprint(*image, {0, 0, 1}, &view));
    preview.preview(image, {800, 600}, skewed);
    EXPECT_EQ(preview.sourcesRead(), 3);

    QImage mono(40, 20, QImage::Format_Mono);
    mono.fill(1);
    auto bits = JXFolivoImprint::imprintWithImageRep(KVImageRep(bitmapOf(mono)), nullptr);
    EXPECT_TRUE(preview.preview(bits, {40, 20}, skewed).isNull());
    EXPECT_TRUE(preview.preview(image, {0, 0}, skewed).isNull());
}
