// The crop strip over the document view: where it lies, how the crop command shows it and the
// tool change closes it, and the crops it makes through the view, read back from saved files by
// the peer tools.
#include "JXCropImageOverlay.h"
#include "JXDisplayTestSupport.h"
#include "JXImageStripTestSupport.h"
#include "JXFolivoDocDisplay.h"
#include "JXFolivoDocScrollingView.h"
#include "JXFolivoDocument.h"
#include "JXFolivoImprint.h"
#include "JXFolivoPage.h"
#include "document/JXImprintFixtures.h"
#include "KVBitmap.h"
#include "KVImageRep.h"
#include "KVUndoManager.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"
#include "support/FolivoTestPaths.h"

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using Imprints = JXFolivoDocDisplay::Imprints;

using Opened = OpenedWindow;

JXCropImageOverlay &cropOverlayOf(const Opened &open) { return *open.view->cropImageOverlay(); }

// pdfimages' rows of the saved file: width, height, colour and type of each image.
QStringList cropImageRows(const QString &path)
{
    QStringList rows;
    for (const QStringList &f : pdfimagesRows(path))
        if (f.size() > 5)
            rows << f[3] + QLatin1Char(' ') + f[4] + QLatin1Char(' ') + f[5] + QLatin1Char(' ') + f[2];
    return rows;
}

// The crop started on `image` as the crop command starts it, the rectangle then set to `crop`.
void startCrop(JXFolivoDocDisplay &display, const std::shared_ptr<JXFolivoImprint> &image, const QRectF &crop)
{
    display.select(Imprints{image});
    display.toolbarCrop();
    display.setSelectionRect(crop);
}

class JXCropImageOverlayTest : public testing::Test {
protected:
    void SetUp() override { resetViewDefaults(); }
    void TearDown() override { resetViewDefaults(); }
    QTemporaryDir dir;
};

} // namespace

// Above the horizontal bar, leaving the vertical bar free; never above the top or negative.
TEST_F(JXCropImageOverlayTest, StripGeometry)
{
    struct Row {
        QSize scroll;
        int height, horizontal, vertical;
        QRect expected;
    };
    const Row rows[] = {
        {{900, 700}, 40, 15, 15, {0, 645, 885, 40}},
        {{900, 700}, 40, 15, 0, {0, 645, 900, 40}},
        {{30, 20}, 40, 15, 50, {0, 0, 0, 40}},
    };
    for (const Row &row : rows)
        EXPECT_EQ(JXImageOverlayStrip::stripGeometry(row.scroll, row.height, row.horizontal, row.vertical), row.expected)
            << row.scroll.width() << "x" << row.scroll.height();
}

// The crop command shows the strip over the bottom of the scroll view, laid out again as the
// window changes size; Cancel changes nothing and returns to the select tool; a tool change
// closes it too.
TEST_F(JXCropImageOverlayTest, ShownByTheCropCommandAndClosedByCancelOrATool)
{
    Opened open = openWindow(PdfBuilder::withPages(1).build());
    JXFolivoPage &page = *open.document->pages()[0];
    const auto image = fixtures::pictureOn(page, halves({80, 40}), QPointF(100, 100));
    const QByteArray bytes = image->imageData();
    JXFolivoDocDisplay &display = open.display();
    JXCropImageOverlay &overlay = cropOverlayOf(open);
    EXPECT_FALSE(overlay.isActive());

    startCrop(display, image, QRectF(110, 110, 20, 20));
    ASSERT_TRUE(overlay.isActive());
    EXPECT_EQ(overlay.docDisplay(), &display);
    EXPECT_EQ(overlay.parentWidget(), open.view.get());
    EXPECT_TRUE(display.paletteItemSelectsRect());
    const int bar = open.view->horizontalScrollBar()->sizeHint().height();
    EXPECT_EQ(overlay.geometry().bottom() + 1, open.view->height() - bar);
    EXPECT_GT(overlay.height(), 0);
    open.view->resize(700, 500);
    QCoreApplication::processEvents();
    EXPECT_EQ(overlay.geometry().bottom() + 1, 500 - bar);
    EXPECT_LE(overlay.width(), 700);

    overlay.cancelButton()->click();
    EXPECT_FALSE(overlay.isActive());
    EXPECT_TRUE(display.paletteItemSelects());
    EXPECT_EQ(image->imageData(), bytes);
    EXPECT_FALSE(display.undoManager().canUndo());

    startCrop(display, image, QRectF(110, 110, 20, 20));
    ASSERT_TRUE(overlay.isActive());
    display.setPaletteItemSelects();
    EXPECT_FALSE(overlay.isActive());
    EXPECT_EQ(image->imageData(), bytes);
}

// A 1000 x 500 picture at its pixel size cropped to its left half is saved as a 500 x 500 image
// over the left half of the old box; one undo gives back the bytes and the box, redo the crop.
TEST_F(JXCropImageOverlayTest, CropKeepsThePixelsInsideAndUndoesInOneStep)
{
    Opened open = openWindow(PdfBuilder::withPages(1, "/MediaBox [0 0 1200 800]").build());
    JXFolivoPage &page = *open.document->pages()[0];
    const auto image = fixtures::pictureOn(page, halves({1000, 500}), QPointF(100, 100));
    const QRectF before = image->bounds();
    ASSERT_EQ(before, QRectF(100, 100, 1000, 500));
    const QByteArray bytes = image->imageData();
    JXFolivoDocDisplay &display = open.display();
    startCrop(display, image, QRectF(100, 100, 500, 500));
    cropOverlayOf(open).cropButton()->click();
    EXPECT_FALSE(cropOverlayOf(open).isActive());
    EXPECT_TRUE(display.paletteItemSelects());
    EXPECT_EQ(image->bounds(), QRectF(100, 100, 500, 500));
    EXPECT_EQ(display.undoManager().undoActionName(), QStringLiteral("Edit Image"));
    EXPECT_EQ(cropImageRows(savedPdf(*open.document, dir, QStringLiteral("cropped.pdf"))),
              QStringList{QStringLiteral("500 500 rgb image")});

    display.undoManager().undo();
    EXPECT_EQ(image->imageData(), bytes);
    EXPECT_EQ(image->bounds(), before);
    EXPECT_FALSE(display.undoManager().canUndo());
    display.undoManager().redo();
    EXPECT_EQ(image->bounds(), QRectF(100, 100, 500, 500));
}

// Scale to fit of a half-wide, quarter-high rectangle: the old width, half the old height,
// centred; the picture is the rectangle's pixels.
TEST_F(JXCropImageOverlayTest, ScaleToFitFillsTheOldBoxCentred)
{
    Opened open = openWindow(PdfBuilder::withPages(1).build());
    JXFolivoPage &page = *open.document->pages()[0];
    const auto image = fixtures::pictureOn(page, halves({400, 200}), QPointF(100, 200));
    JXFolivoDocDisplay &display = open.display();
    startCrop(display, image, QRectF(100, 250, 200, 50));
    cropOverlayOf(open).scaleToFitButton()->click();
    EXPECT_EQ(image->bounds(), QRectF(100, 250, 400, 100));
    EXPECT_EQ(cropImageRows(savedPdf(*open.document, dir, QStringLiteral("fit.pdf"))), QStringList{QStringLiteral("200 50 rgb image")});
}

// A PNG with a clear hole keeps the hole: the saved image has its soft mask, and the hole still
// shows the page under it.
TEST_F(JXCropImageOverlayTest, ClearPixelsStayClear)
{
    Opened open = openWindow(PdfBuilder::withPages(1).build());
    JXFolivoPage &page = *open.document->pages()[0];
    QImage holed(100, 100, QImage::Format_ARGB32);
    holed.fill(Qt::green);
    for (int y = 40; y < 60; ++y)
        for (int x = 40; x < 60; ++x)
            holed.setPixelColor(x, y, QColor(0, 0, 0, 0));
    const auto image = fixtures::pictureOn(page, holed, QPointF(100, 100));
    JXFolivoDocDisplay &display = open.display();
    startCrop(display, image, QRectF(120, 120, 60, 60));
    cropOverlayOf(open).cropButton()->click();
    const QString path = savedPdf(*open.document, dir, QStringLiteral("hole.pdf"));
    EXPECT_EQ(cropImageRows(path), (QStringList{QStringLiteral("60 60 rgb image"), QStringLiteral("60 60 gray smask")}));
    // The page at 72 dpi: the hole's middle (page 150, 150) is the white page, the rim green.
    runTool(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-singlefile"), path,
                                         dir.filePath(QStringLiteral("hole"))});
    const QImage shown(dir.filePath(QStringLiteral("hole.ppm")));
    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(shown.pixelColor(150, 792 - 150), QColor(Qt::white));
    EXPECT_EQ(shown.pixelColor(125, 792 - 125), QColor(Qt::green));
}

// An empty rectangle, or one beside the picture, is refused: a beep, nothing changed, the strip
// still open for another try.
TEST_F(JXCropImageOverlayTest, EmptyRectangleIsRefused)
{
    Opened open = openWindow(PdfBuilder::withPages(1).build());
    JXFolivoPage &page = *open.document->pages()[0];
    const auto image = fixtures::pictureOn(page, halves({80, 40}), QPointF(100, 100));
    const QByteArray bytes = image->imageData();
    JXFolivoDocDisplay &display = open.display();
    for (const QRectF &crop : {QRectF(120, 110, 0, 0), QRectF(400, 400, 30, 30)}) {
        startCrop(display, image, crop);
        EXPECT_FALSE(cropOverlayOf(open).doCrop(false));
        EXPECT_TRUE(cropOverlayOf(open).isActive());
        EXPECT_EQ(image->imageData(), bytes);
        EXPECT_EQ(image->bounds(), QRectF(100, 100, 80, 40));
        EXPECT_FALSE(display.undoManager().canUndo());
        cropOverlayOf(open).cancel();
    }
}

// A picture placed turned on its page (the content turns it a quarter) is cropped to the part the
// rectangle shows: only its red half is left, where it showed.
TEST_F(JXCropImageOverlayTest, TurnedPictureCropsThePartShown)
{
    // 40 x 30, left half red, right half blue; its width runs up the page from (100, 100), so the
    // red half shows at x 70...100, y 100...120.
    QByteArray samples;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            samples += x < 20 ? QByteArray("\xff\x00\x00", 3) : QByteArray("\x00\x00\xff", 3);
    const QByteArray content = "q 0 40 -30 0 100 100 cm /Im1 Do Q";
    PdfBuilder builder =
        PdfBuilder::withPages(1, "/MediaBox [0 0 612 792] /Resources << /XObject << /Im1 10 0 R >> >> /Contents 12 0 R");
    builder.add(10, "<< /Type /XObject /Subtype /Image /Width 40 /Height 30 /BitsPerComponent 8 /ColorSpace /DeviceRGB "
                    "/Length 3600 >>\nstream\n"
                        + samples + "\nendstream");
    builder.add(12, "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream");
    Opened open = openWindow(builder.build());
    JXFolivoPage &page = *open.document->pages()[0];
    ASSERT_EQ(page.imprints().size(), 1u);
    const auto proxy = page.imprints()[0];
    ASSERT_EQ(proxy->className(), QStringLiteral("JXFolivoProxyImageImprint"));
    JXFolivoDocDisplay &display = open.display();
    startCrop(display, proxy, QRectF(70, 100, 30, 20));
    ASSERT_TRUE(cropOverlayOf(open).doCrop(false));
    ASSERT_EQ(display.selection().size(), 1u);
    const auto image = display.selection().back();
    EXPECT_EQ(image->className(), QStringLiteral("JXFolivoImprint"));
    EXPECT_NEAR(image->bounds().x(), 70, 0.01);
    EXPECT_NEAR(image->bounds().y(), 100, 0.01);
    EXPECT_NEAR(image->bounds().width(), 30, 0.01);
    EXPECT_NEAR(image->bounds().height(), 20, 0.01);

    const QString path = savedPdf(*open.document, dir, QStringLiteral("turned.pdf"));
    runTool(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-singlefile"), path,
                                         dir.filePath(QStringLiteral("turned"))});
    const QImage shown(dir.filePath(QStringLiteral("turned.ppm")));
    ASSERT_FALSE(shown.isNull());
    // Inside the cut the picture is all red; where the blue half showed, the page is white.
    for (const QPoint at : {QPoint(72, 792 - 102), QPoint(98, 792 - 118), QPoint(85, 792 - 110)})
        EXPECT_EQ(shown.pixelColor(at), QColor(Qt::red)) << at.x() << "," << at.y();
    EXPECT_EQ(shown.pixelColor(85, 792 - 130), QColor(Qt::white));
}

// Through the window as a user crops: the placed picture clicked, the Tools menu's Crop Image,
// the rectangle's top-right handle dragged to the middle of its top edge, the strip's Crop
// button, Save As. The saved picture is the left half of the pixels.
TEST(JXCropImageOverlayShotTest, TheToolsMenuCropsAPlacedPictureThroughItsStrip)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // 1000 x 500 grey pixels, dark left half and light right half, drawn 500 x 250 points.
    QByteArray samples;
    samples.reserve(1000 * 500);
    for (int y = 0; y < 500; ++y)
        samples += QByteArray(500, char(0x20)) + QByteArray(500, char(0xe0));
    const QString file = writeFile(folder, QStringLiteral("picture.pdf"),
                                   pagesWithImage(1, 1000, 500, 8, "DeviceGray", samples, 0, "500 0 0 250 50 50", "0 0 600 400"));
    const QString saved = folder.filePath(QStringLiteral("saved.pdf"));
    const ToolResult run =
        runTool(FOLIVO_SHOT,
                {file, QStringLiteral("tool=0,1"), QStringLiteral("click=300,175"), QStringLiteral("imagestrip=crop"),
                 QStringLiteral("drag=550,300:300,300"), QStringLiteral("stripbutton=Crop"), QStringLiteral("save=") + saved,
                 QStringLiteral("-o"), folder.filePath(QStringLiteral("out"))});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    // The placement the picture replaced draws the one white pixel that stands for a removed image.
    const QStringList rows = cropImageRows(saved);
    EXPECT_TRUE(rows.contains(QStringLiteral("500 500 gray image"))) << rows.join(u';').toStdString();
    EXPECT_FALSE(rows.join(u';').contains(QStringLiteral("1000 500"))) << rows.join(u';').toStdString();
    // Without a picture selected the item is not there to pick: a bad step.
    const ToolResult none =
        runTool(FOLIVO_SHOT, {file, QStringLiteral("tool=0,1"), QStringLiteral("imagestrip=crop"),
                                              QStringLiteral("-o"), folder.filePath(QStringLiteral("none"))});
    EXPECT_NE(none.exitCode, 0);
}
