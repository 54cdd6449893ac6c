// The image information sheet's rules: what its fields show for a picture, a percentage and a
// selection, and the crop selection the preview's mouse makes, and the picture handed back.
#include "JXImageInfoRules.h"

#include "JXFolivoImageCrop.h"
#include "KVImageRep.h"
#include "support/PdfBuilder.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cmath>

namespace {

std::shared_ptr<const KVImageRep> infoBitmap(int width, int height, QImage::Format format = QImage::Format_RGB888)
{
    QImage image(width, height, format);
    image.fill(QColor(200, 60, 20));
    // A mark in the bottom-left pixel, to find it again after a crop.
    image.setPixelColor(0, height - 1, QColor(0, 0, 255));
    // Two pixels a point.
    KVBitmap bitmap = KVBitmap::fromQImage(image);
    bitmap.setSize(QSizeF(width / 2.0, height / 2.0));
    return std::make_shared<const KVImageRep>(std::move(bitmap));
}

// A panel given a picture of width × height pixels on an imprint of `points`.
struct InfoSheetRig {
    JXImageInfoRules panel;
    InfoSheetRig(int width, int height, QSizeF points, uint64_t bytes = 0)
    {
        panel.setSizeInPicas(points);
        panel.setImageRep(infoBitmap(width, height));
        panel.setNoOfBytes(bytes);
    }
    JXImageEditRules &view() { return panel.editView(); }
};

} // namespace

TEST(JXImageInfoRulesTest, FieldsShowSizeResolutionInEitherUnitAndFollowTheSlider)
{
    InfoSheetRig rig(600, 300, QSizeF(144, 72));
    EXPECT_EQ(rig.panel.widthField(), 600);
    EXPECT_EQ(rig.panel.heightField(), 300);
    EXPECT_EQ(rig.panel.resolutionField(), 300);
    rig.panel.setDotsUnits(JXImageInfoRules::PixelsPerCm);
    EXPECT_EQ(rig.panel.resolutionField(), 118);
    EXPECT_EQ(rig.panel.widthField(), 600) << "a unit change changes no size";
    rig.panel.setDotsUnits(JXImageInfoRules::PixelsPerInch);
    EXPECT_EQ(rig.panel.resolutionField(), 300);

    // Without scale to fit the result shrinks in points with its pixels: the resolution stays.
    rig.panel.changedKSlider(50);
    EXPECT_EQ(rig.panel.widthField(), 300);
    EXPECT_EQ(rig.panel.heightField(), 150);
    EXPECT_EQ(rig.panel.resolutionField(), 300);
    // With it the result keeps the imprint's size, so its resolution halves.
    rig.panel.scaleCheck(true);
    rig.panel.changedKSlider(49);
    rig.panel.changedKSlider(50);
    EXPECT_EQ(rig.panel.widthField(), 300);
    EXPECT_EQ(rig.panel.heightField(), 150);
    EXPECT_EQ(rig.panel.resolutionField(), 150);

    // A new picture starts over: unit, slider, check boxes.
    rig.panel.setDotsUnits(JXImageInfoRules::PixelsPerCm);
    rig.panel.setImageRep(infoBitmap(600, 300));
    EXPECT_EQ(rig.panel.kSlider(), 100);
    EXPECT_EQ(rig.panel.unit(), JXImageInfoRules::PixelsPerInch);
    EXPECT_FALSE(rig.panel.scaleChecked());
    EXPECT_EQ(rig.view().kPercent(), 100);
    EXPECT_EQ(rig.panel.resolutionField(), 300);
}

TEST(JXImageInfoRulesTest, SizesRoundHalfUpAndWithoutPointsOnlyPixelsShow)
{
    InfoSheetRig rig(10, 10, QSizeF(0, 72));
    const int before = rig.panel.resolutionField();
    for (auto [size, shown] : {std::pair{99.5, 100}, {99.49, 99}, {0.5, 1}, {0.0, 0}}) {
        rig.panel.setImageSize(QSizeF(size, size));
        EXPECT_EQ(rig.panel.widthField(), shown) << size;
        EXPECT_EQ(rig.panel.heightField(), shown) << size;
    }
    EXPECT_EQ(rig.panel.resolutionField(), before) << "no size in points: the resolution is left";
}

TEST(JXImageInfoRulesTest, EstimateRoundsUpToKilobytesAndCountsPastFourGigabytesOfProduct)
{
    struct Row {
        uint64_t bytes;
        int percent;
        long long kilobytes;
    } rows[] = {
        {0, 100, 0},
        {1, 100, 1},
        {1024, 100, 1},
        {1025, 100, 2},
        // A 32-bit product of percent × bytes would wrap here.
        {50'000'000, 100, 48'829},
        {6'000'000'000ULL, 100, 5'859'375},
    };
    for (const Row &row : rows) {
        InfoSheetRig rig(100, 100, QSizeF(100, 100), row.bytes);
        rig.panel.changedKSlider(row.percent);
        EXPECT_EQ(rig.panel.kField(), row.kilobytes) << row.bytes;
    }
    // At 50 % a quarter of the pixels remain and half the bytes count: an eighth.
    InfoSheetRig half(100, 100, QSizeF(100, 100), 8 * 1024 * 100);
    half.panel.changedKSlider(50);
    EXPECT_EQ(half.panel.kField(), 100);
}

TEST(JXImageInfoRulesTest, FirstCancelClearsTheSelectionTheSecondEndsTheSheet)
{
    InfoSheetRig rig(200, 100, QSizeF(200, 100));
    rig.view().mouseDown({10, 10}, false);
    rig.view().mouseDragged({60, 40}, false);
    rig.view().mouseUp({60, 40}, false);
    EXPECT_EQ(rig.panel.widthField(), 50);
    EXPECT_FALSE(rig.panel.cancel());
    EXPECT_FALSE(rig.view().hasSelection());
    EXPECT_EQ(rig.panel.widthField(), 200);
    EXPECT_TRUE(rig.panel.cancel());
}

TEST(JXImageInfoRulesTest, ScaleFactorIsNeverZero)
{
    JXImageEditRules view;
    for (auto [percent, k] : {std::pair{0, 0.0001f}, {1, 0.01f}, {50, 0.5f}, {100, 1.0f}}) {
        view.setKPercent(percent);
        EXPECT_FLOAT_EQ(view.scalingK(), k) << percent;
    }
}

TEST(JXImageInfoRulesTest, SelectionsByMouseKeepProportionsMoveAndClip)
{
    struct Row {
        const char *name;
        QPointF from, to;
        bool shift;
        QRectF selection;
    } rows[] = {
        {"shift: the width follows the height", {0, 0}, {100, 10}, true, {0, 0, 20, 10}},
        {"shift: the height follows the width", {0, 0}, {10, 100}, true, {0, 0, 10, 5}},
        {"up and left: origin at the mouse, positive size", {100, 80}, {40, 50}, false, {40, 50, 60, 30}},
        {"shift up and left keeps the signs", {100, 80}, {40, 79}, true, {98, 79, 2, 1}},
        {"free drag", {10, 10}, {30, 70}, false, {10, 10, 20, 60}},
    };
    for (const Row &row : rows) {
        InfoSheetRig rig(200, 100, QSizeF(200, 100));
        rig.view().mouseDown(row.from, row.shift);
        rig.view().mouseDragged(row.to, row.shift);
        rig.view().mouseUp(row.to, row.shift);
        EXPECT_TRUE(rig.view().hasSelection()) << row.name;
        EXPECT_EQ(rig.view().selectionRect(), row.selection) << row.name;
        EXPECT_EQ(rig.panel.cropProportionallyChecked(), row.shift) << row.name;
    }

    // A click without a drag selects nothing.
    InfoSheetRig click(200, 100, QSizeF(200, 100));
    click.view().mouseDown({10, 10}, false);
    click.view().mouseUp({10, 10}, false);
    EXPECT_FALSE(click.view().hasSelection());

    // Moving with Shift follows the larger offset only; releasing Shift frees it at once.
    InfoSheetRig move(200, 100, QSizeF(200, 100));
    JXImageEditRules &view = move.view();
    view.mouseDown({10, 10}, false);
    view.mouseDragged({50, 50}, false);
    view.mouseUp({50, 50}, false);
    view.mouseDown({20, 20}, false);
    EXPECT_TRUE(view.isDragging());
    view.mouseDragged({50, 30}, true);
    EXPECT_EQ(view.selectionRect(), QRectF(40, 10, 40, 40));
    view.flagsChanged(false);
    EXPECT_EQ(view.selectionRect(), QRectF(40, 20, 40, 40));
    view.mouseUp({50, 30}, false);
    EXPECT_FALSE(view.isDragging());
    // A tie zeroes the horizontal offset.
    view.mouseDown({50, 30}, false);
    view.mouseDragged({60, 40}, true);
    EXPECT_EQ(view.selectionRect(), QRectF(40, 30, 40, 40));
    view.mouseUp({60, 40}, true);

    // With scale to fit a press inside the selection starts a new one.
    move.panel.scaleCheck(true);
    view.mouseDown({50, 50}, false);
    EXPECT_FALSE(view.isDragging());
    EXPECT_FALSE(view.hasSelection());
    view.mouseUp({50, 50}, false);

    // Crop proportionally re-shapes the selection at once.
    InfoSheetRig shape(200, 100, QSizeF(200, 100));
    shape.view().mouseDown({0, 0}, false);
    shape.view().mouseDragged({100, 10}, false);
    shape.view().mouseUp({100, 10}, false);
    shape.panel.cropProportionallyCheck(true);
    EXPECT_EQ(shape.view().selectionRect(), QRectF(0, 0, 20, 10));

    // Reaching past the picture: the size is the clipped one.
    InfoSheetRig clip(200, 100, QSizeF(200, 100));
    clip.view().mouseDown({150, 50}, false);
    clip.view().mouseDragged({260, 140}, false);
    clip.view().mouseUp({260, 140}, false);
    EXPECT_EQ(clip.view().trueSelectedSize(), QSizeF(50, 50));
    EXPECT_EQ(clip.panel.widthField(), 50);
}

TEST(JXImageInfoRulesTest, ResultCropsThenScalesAndIsNeverEmpty)
{
    // Untouched at 100 %: the picture itself.
    InfoSheetRig same(200, 100, QSizeF(200, 100));
    const std::shared_ptr<const KVImageRep> given = same.view().picture();
    EXPECT_EQ(same.panel.getAndReleaseImageRep(), given);

    struct Row {
        const char *name;
        QRectF drag; // empty: no selection
        int percent;
        bool scaleToFit;
        QSize pixels;
        QSizeF points;
    } rows[] = {
        {"crop keeps the resolution", {0, 0, 50, 40}, 100, false, {50, 40}, {25, 20}},
        {"crop at 50 % with scale to fit", {0, 0, 200, 100}, 50, true, {100, 50}, {100, 50}},
        {"whole picture at 50 %", {}, 50, false, {100, 50}, {50, 25}},
        {"slider at 0: one pixel, not none", {}, 0, false, {1, 1}, {0.5, 0.5}},
        {"a small crop at 1 %", {10, 10, 30, 30}, 1, false, {1, 1}, {0.5, 0.5}},
    };
    for (const Row &row : rows) {
        InfoSheetRig rig(200, 100, QSizeF(100, 50));
        JXImageEditRules &view = rig.view();
        if (!row.drag.isEmpty()) {
            view.mouseDown(row.drag.topLeft(), false);
            view.mouseDragged(row.drag.bottomRight(), false);
            view.mouseUp(row.drag.bottomRight(), false);
        }
        rig.panel.scaleCheck(row.scaleToFit);
        rig.panel.changedKSlider(row.percent);
        const std::shared_ptr<const KVImageRep> result = rig.panel.getAndReleaseImageRep();
        ASSERT_TRUE(result && result->kind() == KVImageRep::Kind::Bitmap) << row.name;
        EXPECT_EQ(QSize(result->bitmap().width(), result->bitmap().height()), row.pixels) << row.name;
        EXPECT_EQ(result->bitmap().size(), row.points) << row.name;
        EXPECT_FALSE(view.picture()) << "the view lets go of the picture";
    }

    // The crop is measured from the bottom: the bottom-left mark survives a bottom-left crop.
    InfoSheetRig mark(200, 100, QSizeF(200, 100));
    mark.view().mouseDown({0, 0}, false);
    mark.view().mouseDragged({10, 10}, false);
    mark.view().mouseUp({10, 10}, false);
    const std::shared_ptr<const KVImageRep> cut = mark.panel.getAndReleaseImageRep();
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->bitmap().toQImage().pixelColor(0, 9), QColor(0, 0, 255));

    // A selection holding no whole pixel leaves the picture as it was.
    InfoSheetRig sliver(200, 100, QSizeF(200, 100));
    const std::shared_ptr<const KVImageRep> before = sliver.view().picture();
    sliver.view().mouseDown({10, 10}, false);
    sliver.view().mouseDragged({10.5, 60}, false);
    sliver.view().mouseUp({10.5, 60}, false);
    EXPECT_EQ(sliver.panel.getAndReleaseImageRep(), before);
    InfoSheetRig outside(200, 100, QSizeF(200, 100));
    const std::shared_ptr<const KVImageRep> whole = outside.view().picture();
    outside.view().mouseDown({300, 10}, false);
    outside.view().mouseDragged({400, 60}, false);
    outside.view().mouseUp({400, 60}, false);
    EXPECT_EQ(outside.panel.widthField(), 0);
    EXPECT_EQ(outside.panel.getAndReleaseImageRep(), whole);
}

TEST(JXImageInfoRulesTest, PDFPictureIsCutAndScaledAsADrawing)
{
    const QByteArray pdf = PdfBuilder::withPages(1, "/MediaBox [0 0 200 100]").build();
    JXImageInfoRules panel;
    panel.setSizeInPicas(QSizeF(200, 100));
    panel.setImageRep(std::make_shared<const KVImageRep>(KVImageRep::Kind::PDF, pdf));
    EXPECT_EQ(panel.widthField(), 200) << "a drawing counts its points";
    JXImageEditRules &view = panel.editView();
    view.mouseDown({20, 10}, false);
    view.mouseDragged({120, 60}, false);
    view.mouseUp({120, 60}, false);
    panel.changedKSlider(50);
    const std::shared_ptr<const KVImageRep> result = panel.getAndReleaseImageRep();
    ASSERT_TRUE(result);
    ASSERT_EQ(result->kind(), KVImageRep::Kind::PDF);
    const std::optional<QSizeF> size = JXFolivoImageCrop::pdfPageSize(result->getImageData());
    ASSERT_TRUE(size);
    EXPECT_NEAR(size->width(), 50, 0.01);
    EXPECT_NEAR(size->height(), 25, 0.01);
}

TEST(JXImageInfoRulesTest, PreviewMapsClicksBackToThePicture)
{
    InfoSheetRig rig(200, 100, QSizeF(200, 100));
    const QSizeF viewSize(210, 210);
    // Fitted: 200 wide in an area 200 wide, centred vertically (100 high in 200).
    const QTransform toWidget = rig.view().drawingTransform(viewSize);
    EXPECT_EQ(toWidget.map(QPointF(0, 0)), QPointF(5, 155));
    EXPECT_EQ(toWidget.map(QPointF(200, 100)), QPointF(205, 55));
    // At 50 % outside preview mode the picture shrinks on screen around the centre.
    rig.panel.changedKSlider(50);
    EXPECT_EQ(rig.view().drawingTransform(viewSize).map(QPointF(0, 0)), QPointF(55, 130));
    rig.panel.scaleCheck(true);
    EXPECT_EQ(rig.view().drawingTransform(viewSize).map(QPointF(0, 0)), QPointF(5, 155)) << "preview fills the frame";
}
