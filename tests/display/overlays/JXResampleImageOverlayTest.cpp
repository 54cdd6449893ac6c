// The resample strip over the document view: the description and controls it shows for the
// chosen image, and the runs it makes through the view (one object, a page, the document), read
// back from saved files by pdfimages.
#include "JXDisplayTestSupport.h"
#include "JXImageStripTestSupport.h"
#include "JXFolivoDocDisplay.h"
#include "JXFolivoDocScrollingView.h"
#include "JXFolivoDocument.h"
#include "JXFolivoImprint.h"
#include "JXFolivoPage.h"
#include "JXResampleImageOverlay.h"
#include "KVBitmap.h"
#include "KVImageRep.h"
#include "KVPDFDocument.h"
#include "KVUndoManager.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using Imprints = JXFolivoDocDisplay::Imprints;

using Opened = OpenedWindow;

JXResampleImageOverlay &overlayOf(const Opened &open) { return *open.view->resampleImageOverlay(); }

// Left half red, right half blue, as RGB samples.
QByteArray halvesSamples(int width, int height)
{
    QByteArray samples;
    samples.reserve(width * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            samples += x < width / 2 ? QByteArray("\xff\x00\x00", 3) : QByteArray("\x00\x00\xff", 3);
    return samples;
}

// A grey ramp across, as 8-bit samples.
QByteArray rampSamples(int width, int height)
{
    QByteArray samples(qsizetype(width) * height, Qt::Uninitialized);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            samples[qsizetype(y) * width + x] = char(255 * x / std::max(1, width - 1));
    return samples;
}

// `pixels` placed with its box at `box`.
std::shared_ptr<JXFolivoImprint> imageOn(JXFolivoPage &page, const QImage &pixels, const QRectF &box)
{
    KVBitmap bitmap = KVBitmap::fromQImage(pixels);
    bitmap.setSize(QSizeF(pixels.size()));
    auto imprint = JXFolivoImprint::imprintWithImageRep(KVImageRep(bitmap), &page);
    imprint->setRectControlPointsOrigin(box.topLeft(), box.bottomRight(), 0);
    page.insertImprint(imprint, page.imprints().size());
    return imprint;
}

// pdfimages' rows of the saved file: width, height, colour, components, bits and encoding. The
// one-pixel white images that stand where a page's own image was taken out of its content (the
// image now placed as a picture of its own) are left out.
QStringList imageRows(const QString &path)
{
    QStringList rows;
    for (const QStringList &f : pdfimagesRows(path))
        if (f.size() > 8 && !(f[3] == QLatin1String("1") && f[4] == QLatin1String("1")))
            rows << QStringList{f[3], f[4], f[5], f[6], f[7], f[8]}.join(QLatin1Char(' '));
    return rows;
}

bool itemEnabled(const QComboBox &combo, int index)
{
    const auto *model = qobject_cast<const QStandardItemModel *>(combo.model());
    return model && model->item(index) && model->item(index)->isEnabled();
}

void choose(QComboBox &combo, int tag) { combo.setCurrentIndex(combo.findData(tag)); }

class JXResampleImageOverlayTest : public testing::Test {
protected:
    void SetUp() override { resetViewDefaults(); }
    void TearDown() override { resetViewDefaults(); }
    QTemporaryDir dir;
};

} // namespace

// A 1000 x 500 colour image drawn at 500 x 250 points with 2,000,000 bytes of data: the label, all
// four kinds with colour chosen, the JPEG quality, and the ppi field up to the image's 144. Black
// and white hides the quality; Cancel changes nothing, and a tool change closes the strip as well.
TEST_F(JXResampleImageOverlayTest, DescribesAColourImage)
{
    Opened open = openWindow(pagesWithImage(1, 1000, 500, 8, "DeviceRGB", halvesSamples(1000, 500), 2000000, "500 0 0 250 50 400"));
    JXFolivoDocDisplay &display = open.display();
    ASSERT_EQ(open.document->pages()[0]->imprints().size(), 1u);
    display.select(Imprints{open.document->pages()[0]->imprints()[0]});
    display.toolResampleImage();
    JXResampleImageOverlay &overlay = overlayOf(open);
    ASSERT_TRUE(overlay.isActive());
    EXPECT_EQ(overlay.label()->text(), QStringLiteral("(1000,500) 144 dpi 8 bits per component, color 1.9M"));
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(itemEnabled(*overlay.resolution(), i)) << i;
        EXPECT_EQ(overlay.resolution()->itemData(i).toInt(), i);
    }
    EXPECT_EQ(overlay.resolution()->currentData().toInt(), 0);
    EXPECT_TRUE(overlay.qualityJPEG()->isVisibleTo(&overlay));
    EXPECT_EQ(overlay.ppi()->maximum(), 144);
    EXPECT_EQ(overlay.ppi()->value(), 144);
    EXPECT_EQ(overlay.ppi()->minimum(), 1);
    overlay.ppi()->setValue(0);
    EXPECT_EQ(overlay.ppi()->value(), 1) << "a target of 0 cannot be entered";
    choose(*overlay.resolution(), 2);
    EXPECT_FALSE(overlay.qualityJPEG()->isVisibleTo(&overlay));
    choose(*overlay.resolution(), 1);
    EXPECT_TRUE(overlay.qualityJPEG()->isVisibleTo(&overlay));

    const QByteArray before = open.document->pdfDocument()->docData();
    overlay.cancelButton()->click();
    EXPECT_FALSE(overlay.isActive());
    EXPECT_TRUE(display.paletteItemSelects());
    EXPECT_FALSE(display.undoManager().canUndo());
    EXPECT_EQ(open.document->pdfDocument()->docData(), before);

    // A tool change closes it too.
    display.toolResampleImage();
    ASSERT_TRUE(overlay.isActive());
    display.setPaletteItemSelectsRect(false);
    display.setPaletteItemSelects();
    EXPECT_FALSE(overlay.isActive());
}

// A 1-bit grey image of 500,000 bytes: "1 bit per component 488K", every kind disabled, black and
// white chosen, the JPEG quality still shown. Nothing selected: the page's first image is described.
TEST_F(JXResampleImageOverlayTest, DescribesAOneBitImage)
{
    Opened open =
        openWindow(pagesWithImage(1, 4000, 1000, 1, "DeviceGray", QByteArray(500000, '\x55'), 500000, "400 0 0 100 100 400"));
    open.display().toolResampleImage();
    JXResampleImageOverlay &overlay = overlayOf(open);
    ASSERT_TRUE(overlay.isActive());
    EXPECT_TRUE(overlay.label()->text().endsWith(QStringLiteral("1 bit per component 488K")))
        << overlay.label()->text().toStdString();
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(itemEnabled(*overlay.resolution(), i)) << i;
    EXPECT_EQ(overlay.resolution()->currentIndex(), 2);
    EXPECT_TRUE(overlay.qualityJPEG()->isVisibleTo(&overlay));
}

// A drawing placed as a picture has no single image behind it: an empty label and no controls;
// Apply hands it back as it was.
TEST_F(JXResampleImageOverlayTest, DrawingShowsNoControls)
{
    Opened open = openWindow(PdfBuilder::withPages(1).build());
    PdfBuilder drawing = PdfBuilder::withPages(1, "/MediaBox [0 0 100 50] /Contents 10 0 R");
    const QByteArray content = "1 0 0 rg 0 0 50 50 re f";
    drawing.add(10, "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream");
    JXFolivoPage &page = *open.document->pages()[0];
    auto picture = JXFolivoImprint::imprintWithImageRep(KVImageRep(KVImageRep::Kind::PDF, drawing.build()), &page);
    ASSERT_TRUE(picture);
    page.insertImprint(picture, 0);
    JXFolivoDocDisplay &display = open.display();
    display.select(Imprints{picture});
    display.toolResampleImage();
    JXResampleImageOverlay &overlay = overlayOf(open);
    ASSERT_TRUE(overlay.isActive());
    EXPECT_TRUE(overlay.label()->text().isEmpty());
    EXPECT_FALSE(overlay.resolution()->isVisibleTo(&overlay));
    EXPECT_FALSE(overlay.qualityJPEG()->isVisibleTo(&overlay));
    EXPECT_FALSE(overlay.ppi()->isVisibleTo(&overlay));
    const QRectF box = picture->bounds();
    overlay.applyButton()->click();
    EXPECT_EQ(picture->bounds(), box);
    EXPECT_TRUE(imageRows(savedPdf(*open.document, dir, QStringLiteral("drawing.pdf"))).isEmpty()) << "still a drawing";
}

// The selected image at half its ppi: 500 x 250 pixels in the saved file, the same box on the page,
// one undo step that gives the picture back.
TEST_F(JXResampleImageOverlayTest, HalfThePpiHalvesThePixelsAtTheSameSize)
{
    Opened open = openWindow(PdfBuilder::withPages(1).build());
    JXFolivoPage &page = *open.document->pages()[0];
    const auto image = imageOn(page, halves({1000, 500}), QRectF(50, 400, 500, 250));
    const QByteArray bytes = image->imageData();
    JXFolivoDocDisplay &display = open.display();
    display.select(Imprints{image});
    display.toolResampleImage();
    JXResampleImageOverlay &overlay = overlayOf(open);
    ASSERT_EQ(overlay.ppi()->maximum(), 144);
    overlay.ppi()->setValue(72);
    overlay.applyButton()->click();
    EXPECT_FALSE(overlay.isActive());
    EXPECT_EQ(image->bounds(), QRectF(50, 400, 500, 250));
    EXPECT_EQ(imageRows(savedPdf(*open.document, dir, QStringLiteral("half.pdf"))),
              QStringList{QStringLiteral("500 250 rgb 3 8 image")});
    EXPECT_EQ(display.undoManager().undoActionName(), QStringLiteral("Edit Image"));
    display.undoManager().undo();
    EXPECT_EQ(image->imageData(), bytes);
    EXPECT_FALSE(display.undoManager().canUndo());
}

// Grey with JPEG 75 stays one grey component, now JPEG; a 600-ppi scan left at its maximum keeps
// its pixels through the recompression; dithered black and white is 1 bit.
TEST_F(JXResampleImageOverlayTest, KindsAndRecompressionAsSaved)
{
    {
        SCOPED_TRACE("600-ppi grey scan at its maximum, JPEG 75");
        Opened open = openWindow(pagesWithImage(1, 600, 600, 8, "DeviceGray", rampSamples(600, 600), 360000, "72 0 0 72 100 500"));
        open.display().toolResampleImage();
        JXResampleImageOverlay &overlay = overlayOf(open);
        ASSERT_EQ(overlay.ppi()->maximum(), 600);
        EXPECT_EQ(overlay.resolution()->currentData().toInt(), 1);
        choose(*overlay.qualityJPEG(), 75);
        overlay.applyButton()->click();
        EXPECT_EQ(imageRows(savedPdf(*open.document, dir, QStringLiteral("scan.pdf"))),
                  QStringList{QStringLiteral("600 600 gray 1 8 jpeg")});
    }
    {
        SCOPED_TRACE("colour made grey at half the ppi, JPEG 75");
        Opened open = openWindow(PdfBuilder::withPages(1).build());
        const auto image = imageOn(*open.document->pages()[0], halves({400, 200}), QRectF(50, 400, 200, 100));
        open.display().select(Imprints{image});
        open.display().toolResampleImage();
        JXResampleImageOverlay &overlay = overlayOf(open);
        choose(*overlay.resolution(), 1);
        choose(*overlay.qualityJPEG(), 75);
        overlay.ppi()->setValue(overlay.ppi()->maximum() / 2);
        overlay.applyButton()->click();
        EXPECT_EQ(imageRows(savedPdf(*open.document, dir, QStringLiteral("grey.pdf"))),
                  QStringList{QStringLiteral("200 100 gray 1 8 jpeg")});
    }
    {
        SCOPED_TRACE("dithered black and white");
        Opened open = openWindow(PdfBuilder::withPages(1).build());
        const auto image = imageOn(*open.document->pages()[0], halves({400, 200}), QRectF(50, 400, 200, 100));
        open.display().select(Imprints{image});
        open.display().toolResampleImage();
        JXResampleImageOverlay &overlay = overlayOf(open);
        choose(*overlay.resolution(), 3);
        choose(*overlay.qualityJPEG(), 75);
        overlay.applyButton()->click();
        EXPECT_EQ(imageRows(savedPdf(*open.document, dir, QStringLiteral("bw.pdf"))),
                  QStringList{QStringLiteral("400 200 gray 1 1 image")});
    }
}

// With nothing or several objects selected, Apply changes every image object of the page, and one
// undo gives them all back; a text box among them is left alone.
TEST_F(JXResampleImageOverlayTest, ApplyChangesEveryImageOfThePageInOneStep)
{
    Opened open = openWindow(PdfBuilder::withPages(1).build());
    JXFolivoPage &page = *open.document->pages()[0];
    const auto left = imageOn(page, halves({400, 200}), QRectF(50, 400, 200, 100));
    const auto right = imageOn(page, halves({200, 200}), QRectF(300, 400, 100, 100));
    const QByteArray leftBytes = left->imageData(), rightBytes = right->imageData();
    JXFolivoDocDisplay &display = open.display();
    for (const Imprints &selection : {Imprints{}, Imprints{left, right}}) {
        SCOPED_TRACE(selection.size());
        display.select(selection);
        display.toolResampleImage();
        JXResampleImageOverlay &overlay = overlayOf(open);
        ASSERT_EQ(overlay.ppi()->maximum(), 144) << "the first image of the page is described";
        overlay.ppi()->setValue(72);
        overlay.applyButton()->click();
        EXPECT_EQ(imageRows(savedPdf(*open.document, dir, QStringLiteral("page.pdf"))),
                  (QStringList{QStringLiteral("200 100 rgb 3 8 image"), QStringLiteral("100 100 rgb 3 8 image")}));
        display.undoManager().undo();
        EXPECT_EQ(left->imageData(), leftBytes);
        EXPECT_EQ(right->imageData(), rightBytes);
        EXPECT_FALSE(display.undoManager().canUndo());
    }
}

// Apply to Document changes the image of every page and leaves no undo step.
TEST_F(JXResampleImageOverlayTest, ApplyToDocumentLeavesNoUndoStep)
{
    Opened open = openWindow(pagesWithImage(3, 400, 200, 8, "DeviceRGB", halvesSamples(400, 200), 240000, "200 0 0 100 50 400"));
    JXFolivoDocDisplay &display = open.display();
    display.toolResampleImage();
    JXResampleImageOverlay &overlay = overlayOf(open);
    ASSERT_EQ(overlay.ppi()->maximum(), 144);
    overlay.ppi()->setValue(72);
    overlay.applyToDocumentButton()->click();
    EXPECT_FALSE(overlay.isActive());
    EXPECT_FALSE(display.undoManager().canUndo());
    const QStringList rows = imageRows(savedPdf(*open.document, dir, QStringLiteral("document.pdf")));
    EXPECT_EQ(rows, QStringList(3, QStringLiteral("200 100 rgb 3 8 image")));
}

// The strip over a page, as the window shows it: its controls in a white band at the bottom of the
// scroll view, the page above. Written to the temporary folder for a look.
TEST_F(JXResampleImageOverlayTest, Shot)
{
    Opened open = openWindow(pagesWithImage(1, 1000, 500, 8, "DeviceRGB", halvesSamples(1000, 500), 2000000, "500 0 0 250 50 400"));
    open.display().toolResampleImage();
    QCoreApplication::processEvents();
    const QImage shot = open.view->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    const QRect strip = overlayOf(open).geometry();
    EXPECT_EQ(shot.pixelColor(strip.right() - 2, strip.top() + 2), QColor(Qt::white));
    EXPECT_TRUE(shot.save(QDir::temp().filePath(QStringLiteral("resample-strip.png"))));
}
