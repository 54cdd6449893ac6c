// Cropping an image object: the rectangle taken into the picture, scale to fit, the pixel copy at
// the picture's own resolution (clear pixels kept, 1-bit kept), a drawing cut as a drawing, a
// turned object cut in its own axes, and the crops that are refused.
#include "JXDocumentTestSupport.h"
#include "JXFolivoImageCrop.h"
#include "JXFolivoImprint.h"
#include "JXImageEditHost.h"
#include "JXImprintFixtures.h"
#include "KVBitmap.h"
#include "KVImageRep.h"
#include "support/PdfBuilder.h"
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
using fixtures::imageImprint;

using StandInView = JXStandInImageView;

// Left half red, right half blue.
QImage halves(QSize size, QImage::Format format = QImage::Format_RGB888)
{
    QImage image(size, format);
    image.fill(Qt::blue);
    QPainter painter(&image);
    painter.fillRect(QRect(0, 0, size.width() / 2, size.height()), Qt::red);
    return image;
}

// Every pixel of the bitmap is `colour`.
bool allOf(const KVBitmap &bitmap, QColor colour)
{
    const QImage image = bitmap.toQImage().convertToFormat(QImage::Format_RGB888);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) != colour)
                return false;
    return !image.isNull();
}

} // namespace

// The rectangle in the picture's units, measured from the bottom; refusals for what would make
// an empty bitmap or divide by zero.
TEST(JXFolivoImageCropTest, CutInThePicturesUnits)
{
    struct Row {
        const char *name;
        QSizeF units;
        QRectF bounds;
        QRectF crop;
        bool refused;
        JXFolivoImageCrop::Cut cut;
    };
    const Row rows[] = {
        {"whole picture", {1000, 500}, {100, 100, 1000, 500}, {100, 100, 1000, 500}, false, {1000, 500, 0, 0}},
        {"left half", {1000, 500}, {100, 100, 1000, 500}, {100, 100, 500, 500}, false, {500, 500, 0, 0}},
        {"top right quarter, 300 ppi", {1000, 500}, {0, 0, 240, 120}, {120, 60, 120, 60}, false, {500, 250, 500, 250}},
        {"empty crop", {1000, 500}, {0, 0, 240, 120}, {10, 10, 0, 50}, true, {}},
        {"crop beside the picture", {1000, 500}, {0, 0, 240, 120}, {300, 0, 50, 50}, true, {}},
        {"box without area", {1000, 500}, {0, 0, 0, 120}, {0, 0, 50, 50}, true, {}},
        {"picture without pixels", {0, 0}, {0, 0, 240, 120}, {0, 0, 50, 50}, true, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QString error;
        const auto cut = JXFolivoImageCrop::cutFor(row.units, row.bounds, row.crop, &error);
        ASSERT_EQ(!cut, row.refused);
        if (!cut) {
            EXPECT_FALSE(error.isEmpty());
            continue;
        }
        EXPECT_DOUBLE_EQ(cut->nw, row.cut.nw);
        EXPECT_DOUBLE_EQ(cut->nh, row.cut.nh);
        EXPECT_DOUBLE_EQ(cut->ox, row.cut.ox);
        EXPECT_DOUBLE_EQ(cut->oy, row.cut.oy);
    }
}

// Half the width and a quarter of the height grow by 2: the old width, half the height, centred.
TEST(JXFolivoImageCropTest, ScaleToFitFillsOneDirectionCentred)
{
    EXPECT_EQ(JXFolivoImageCrop::scaledToFit(QRectF(100, 200, 400, 200), QRectF(150, 220, 200, 50)), QRectF(100, 250, 400, 100));
    // Already filling the width: unchanged in size, moved to the centre.
    EXPECT_EQ(JXFolivoImageCrop::scaledToFit(QRectF(0, 0, 100, 100), QRectF(0, 0, 100, 40)), QRectF(0, 30, 100, 40));
}

// The copy keeps the source's resolution and pixels: the left half of a 1000 x 500 picture is its
// 500 x 500 red half; a 300-ppi picture keeps its points per pixel; clear pixels stay clear; a
// 1-bit picture stays 1-bit; an opaque one gets no alpha.
TEST(JXFolivoImageCropTest, PixelsAreCopiedAtTheirOwnResolution)
{
    const KVBitmap wide = bitmapOf(halves({1000, 500}));
    KVBitmap left = JXFolivoImageCrop::croppedBitmap(wide, {500, 500, 0, 0});
    ASSERT_FALSE(left.isNull());
    EXPECT_EQ(left.width(), 500);
    EXPECT_EQ(left.height(), 500);
    EXPECT_EQ(left.size(), QSizeF(500, 500));
    EXPECT_FALSE(left.hasAlpha());
    EXPECT_TRUE(allOf(left, Qt::red));

    const KVBitmap scan = bitmapOf(halves({1000, 500}), QSizeF(240, 120));
    const KVBitmap right = JXFolivoImageCrop::croppedBitmap(scan, {500, 250, 500, 250});
    EXPECT_EQ(right.width(), 500);
    EXPECT_EQ(right.height(), 250);
    EXPECT_EQ(right.size(), QSizeF(120, 60));
    EXPECT_TRUE(allOf(right, Qt::blue));

    // A clear hole in the middle of an opaque green picture; the crop takes the middle.
    QImage holed(40, 40, QImage::Format_RGBA8888);
    holed.fill(Qt::green);
    for (int y = 15; y < 25; ++y)
        for (int x = 15; x < 25; ++x)
            holed.setPixelColor(x, y, QColor(0, 0, 0, 0));
    const KVBitmap middle = JXFolivoImageCrop::croppedBitmap(bitmapOf(holed), {20, 20, 10, 10});
    ASSERT_TRUE(middle.hasAlpha());
    EXPECT_TRUE(middle.reallyHasAlpha());
    const QImage out = middle.toQImage();
    EXPECT_EQ(out.pixelColor(10, 10).alpha(), 0) << "the hole is not painted white";
    EXPECT_EQ(out.pixelColor(1, 1), QColor(Qt::green));

    QImage mono(64, 16, QImage::Format_Mono);
    mono.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    mono.fill(0);
    const KVBitmap oneBit = JXFolivoImageCrop::croppedBitmap(bitmapOf(mono), {32, 16, 0, 0});
    EXPECT_EQ(oneBit.bitsPerPixel(), 1);
    EXPECT_EQ(oneBit.width(), 32);

    // A sliver still makes a pixel, never an empty bitmap.
    EXPECT_EQ(JXFolivoImageCrop::croppedBitmap(wide, {0.4, 0.4, 10, 10}).width(), 1);
}

// A drawing is cut as a drawing: the result is a PDF of the cut's size, with no image in it.
TEST(JXFolivoImageCropTest, DrawingStaysADrawing)
{
    PdfBuilder b;
    b.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R >>");
    const QByteArray content = "1 0 0 rg 0 0 100 100 re f 0 0 1 rg 100 0 100 100 re f";
    b.add(4, "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream");
    const KVImageRep drawing(KVImageRep::Kind::PDF, b.build());
    QString error;
    const auto cut = JXFolivoImageCrop::croppedImageRep(drawing, QRectF(0, 0, 400, 200), QRectF(0, 0, 200, 200), &error);
    ASSERT_TRUE(cut) << error.toStdString();
    ASSERT_EQ(cut->kind(), KVImageRep::Kind::PDF);
    EXPECT_EQ(JXFolivoImageCrop::pdfPageSize(cut->getImageData()), QSizeF(100, 100));
    QTemporaryDir dir;
    const ToolResult listed = runTool(QStringLiteral("pdfimages"),
                                      {QStringLiteral("-list"), writeFile(dir, QStringLiteral("c.pdf"), cut->getImageData())});
    EXPECT_EQ(QString::fromLatin1(listed.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts).size(), 2) << "only the header";
    const ToolResult drawn =
        runTool(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("18"), QStringLiteral("-singlefile"),
                                             dir.filePath(QStringLiteral("c.pdf")), dir.filePath(QStringLiteral("c"))});
    const QImage shown(dir.filePath(QStringLiteral("c.ppm")));
    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(shown.pixelColor(shown.width() / 2, shown.height() / 2), QColor(Qt::red)) << "the red left half";
}

// The whole crop of an object: it takes the rectangle (scaled to fit when asked); a turned one
// keeps the part the rectangle shows; an empty rectangle, or one beside the picture, changes
// nothing.
TEST(JXFolivoImageCropTest, ObjectsAreCroppedToThePartShown)
{
    {
        SCOPED_TRACE("upright, scale to fit");
        auto imprint = imageImprint(halves({40, 20}));
        imprint->setRectControlPointsOrigin(QPointF(100, 100), QPointF(180, 140), 0);
        StandInView view;
        QString error;
        ASSERT_TRUE(JXFolivoImageCrop::cropImprint(*imprint, QRectF(100, 100, 40, 10), true, &view, &error))
            << error.toStdString();
        ASSERT_EQ(view.changes.size(), 1u);
        EXPECT_EQ(view.changes[0].bounds, QRectF(100, 110, 80, 20));
        ASSERT_EQ(view.changes[0].rep->kind(), KVImageRep::Kind::Bitmap);
        EXPECT_EQ(view.changes[0].rep->bitmap().width(), 20);
        EXPECT_EQ(view.changes[0].rep->bitmap().height(), 5);
        EXPECT_TRUE(allOf(view.changes[0].rep->bitmap(), Qt::red));
    }
    {
        SCOPED_TRACE("turned a quarter");
        auto imprint = imageImprint(halves({40, 30}));
        // Turned about (100, 100), as a picture placed turned on its page comes in: its own x
        // runs up the page, so its red left half shows at x 70...100, y 100...120. The picture
        // for cropping is that drawing in the upright box, its pixels stretched to fill it.
        const std::vector<QPointF> turned = {{100, 100}, {70, 100}, {70, 140}, {100, 140}};
        imprint->setControlPoints(turned.data(), 4);
        StandInView view;
        QString error;
        ASSERT_TRUE(JXFolivoImageCrop::cropImprint(*imprint, QRectF(70, 100, 30, 20), false, &view, &error))
            << error.toStdString();
        ASSERT_EQ(view.changes.size(), 1u);
        EXPECT_EQ(view.changes[0].bounds, QRectF(70, 100, 30, 20));
        const KVBitmap &kept = view.changes[0].rep->bitmap();
        EXPECT_EQ(kept.width(), 40);
        EXPECT_EQ(kept.height(), 15);
        EXPECT_TRUE(allOf(kept, Qt::red));
    }
    {
        SCOPED_TRACE("refused");
        auto imprint = imageImprint(halves({40, 20}));
        const QByteArray before = imprint->imageData();
        StandInView view;
        for (const QRectF &crop : {QRectF(10, 10, 0, 0), QRectF(500, 500, 20, 20)}) {
            QString error;
            EXPECT_FALSE(JXFolivoImageCrop::cropImprint(*imprint, crop, false, &view, &error));
            EXPECT_FALSE(error.isEmpty());
        }
        EXPECT_TRUE(view.changes.empty());
        EXPECT_EQ(imprint->imageData(), before);
    }
}
