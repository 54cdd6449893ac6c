// What the image strips share when they apply: which objects a page's Apply changes and how it
// undoes, a document run over placed images (a logo on every page), its cancel, its skipped
// pictures and the history it leaves, and the strip closing when the selection changes. A
// strip that turns every picture it is given into its negative stands for the real ones.
#include "JXCropImageOverlay.h"
#include "JXDisplayTestSupport.h"
#include "JXFolivoDocDisplay.h"
#include "JXFolivoDocScrollingView.h"
#include "JXFolivoDocument.h"
#include "JXFolivoImprint.h"
#include "JXFolivoPage.h"
#include "document/JXImprintFixtures.h"
#include "JXFolivoTextImprint.h"
#include "JXImageOverlayStrip.h"
#include "JXResampleImageOverlay.h"
#include "KVBitmap.h"
#include "KVImageRep.h"
#include "KVUndoManager.h"
#include "support/ContentEditPdf.h"
#include "support/KVPDFSaveChecks.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"

#include <QComboBox>
#include <QImage>
#include <QProgressDialog>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace {

using Imprints = JXFolivoDocDisplay::Imprints;

class NegativeStrip : public JXImageOverlayStrip {
public:
    using JXImageOverlayStrip::JXImageOverlayStrip;
    int applied = 0;

protected:
    bool applyToImprint(const std::shared_ptr<JXFolivoImprint> &picture, QString *error) override
    {
        const KVImageRep *rep = picture->imageRepForCrop(error);
        if (!rep || rep->kind() != KVImageRep::Kind::Bitmap)
            return false;
        QImage pixels = rep->bitmap().toQImage();
        pixels.invertPixels();
        KVBitmap inverted = KVBitmap::fromQImage(pixels);
        inverted.setSize(rep->bitmap().size());
        ++applied;
        return picture->setImageRepFromCrop(std::make_shared<const KVImageRep>(inverted), picture->bounds(), docDisplay(),
                                            QString(), error);
    }
};

// Every page draws one 4 x 4 mid-grey image (object 10, the logo) through one shared content
// stream; with `hugeOnPage` >= 0 that page draws a declared 20000 x 6000 image as well, more
// pixels than a picture may have for editing.
QByteArray logoPages(int pages, int hugeOnPage = -1)
{
    PdfBuilder builder =
        PdfBuilder::withPages(pages, "/MediaBox [0 0 300 300] /Resources << /XObject << /Im1 10 0 R >> >> /Contents 12 0 R");
    builder.add(10, contentEditPdf::streamObject(
                        "/Type /XObject /Subtype /Image /Width 4 /Height 4 /BitsPerComponent 8 /ColorSpace /DeviceGray",
                        QByteArray(16, char(0x60))));
    builder.add(12, contentEditPdf::streamObject("", "q 100 0 0 100 50 50 cm /Im1 Do Q"));
    if (hugeOnPage >= 0) {
        builder.add(3 + hugeOnPage, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Resources << /XObject << /Im1 10 0 R "
                                    "/Im2 11 0 R >> >> /Contents [12 0 R 13 0 R] >>");
        builder.add(11,
                    contentEditPdf::streamObject(
                        "/Type /XObject /Subtype /Image /Width 20000 /Height 6000 /BitsPerComponent 1 /ColorSpace /DeviceGray",
                        QByteArray(64, char(0))));
        builder.add(13, contentEditPdf::streamObject("", "q 100 0 0 30 50 200 cm /Im2 Do Q"));
    }
    return builder.build();
}

struct Window : OpenedWindow {
    NegativeStrip *strip = nullptr;
};

Window open(const QByteArray &data)
{
    Window window;
    static_cast<OpenedWindow &>(window) = openWindow(data, QSize(700, 600));
    window.strip = new NegativeStrip(window.view.get());
    window.strip->showFor(&window.display());
    return window;
}

QImage filled(QColor color)
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// The grey of the middle of the logo's placement on each page of the saved file, 0 to 255.
std::vector<int> logoGreys(JXFolivoDocument &document, const QTemporaryDir &dir)
{
    const QString path = dir.filePath(QStringLiteral("saved.pdf"));
    QString error;
    EXPECT_TRUE(document.writeToURL(path, JXFolivoDocument::pdfTypeName(), &error, false, true)) << error.toStdString();
    std::vector<int> greys;
    // The placement's middle: page point (100, 100), y up, on a 300-point page.
    for (const QImage &shot : savechecks::renderGray(path, dir.filePath(QStringLiteral("pages"))))
        greys.push_back(shot.isNull() ? -1 : qGray(shot.pixel(100, 200)));
    return greys;
}

class JXImageOverlayStripTest : public testing::Test {
protected:
    void SetUp() override { resetViewDefaults(); }
    void TearDown() override { resetViewDefaults(); }
    QTemporaryDir dir;
};

} // namespace

// Apply with one image selected changes it alone; with a text box selected it changes nothing
// and beeps (only pictures take a new picture); with none or several selected it changes every
// image object of the page, last to first, and one undo puts them all back.
TEST_F(JXImageOverlayStripTest, ApplyChangesTheSelectedPictureOrEveryPictureOfThePageInOneStep)
{
    Window window = open(PdfBuilder::withPages(1).build());
    JXFolivoPage &page = *window.document->pages()[0];
    const auto red = fixtures::pictureOn(page, filled(Qt::red), QPointF(50, 50));
    const auto blue = fixtures::pictureOn(page, filled(Qt::blue), QPointF(150, 50));
    QTextDocument caption;
    caption.setPlainText(QStringLiteral("caption"));
    auto text = JXFolivoTextImprint::imprintWithTextStorage(caption, &page);
    ASSERT_TRUE(text);
    text->setRectControlPointsOrigin(QPointF(50, 300), QPointF(250, 340), 0);
    page.insertImprint(text, page.imprints().size());
    const QByteArray redBytes = red->imageData(), blueBytes = blue->imageData();
    const QRectF textBounds = text->bounds();
    JXFolivoDocDisplay &display = window.display();

    EXPECT_EQ(window.strip->selectedImprint(), red) << "nothing selected: the page's first picture";
    display.select(Imprints{text});
    window.strip->showFor(&display);
    EXPECT_EQ(window.strip->selectedImprint(), text);
    EXPECT_FALSE(window.strip->apply());
    EXPECT_EQ(window.strip->applied, 0);
    EXPECT_EQ(text->bounds(), textBounds);
    EXPECT_EQ(text->textStorage().toPlainText(), QStringLiteral("caption"));
    EXPECT_TRUE(window.strip->isActive()) << "nothing changed: the strip stays for another try";
    EXPECT_FALSE(display.undoManager().canUndo());

    display.select(Imprints{blue});
    window.strip->showFor(&display);
    ASSERT_TRUE(window.strip->apply());
    EXPECT_FALSE(window.strip->isActive());
    EXPECT_EQ(red->imageData(), redBytes);
    EXPECT_NE(blue->imageData(), blueBytes);
    display.undoManager().undo();
    EXPECT_EQ(blue->imageData(), blueBytes);

    display.select(Imprints{red, text});
    window.strip->showFor(&display);
    window.strip->applied = 0;
    ASSERT_TRUE(window.strip->apply());
    EXPECT_EQ(window.strip->applied, 2);
    EXPECT_NE(red->imageData(), redBytes);
    EXPECT_NE(blue->imageData(), blueBytes);
    EXPECT_EQ(text->bounds(), textBounds);
    EXPECT_EQ(text->textStorage().toPlainText(), QStringLiteral("caption"));
    EXPECT_EQ(display.undoManager().undoActionName(), QStringLiteral("Edit Image"));
    display.undoManager().undo();
    EXPECT_EQ(red->imageData(), redBytes);
    EXPECT_EQ(blue->imageData(), blueBytes);
    EXPECT_FALSE(display.undoManager().canUndo());
}

// The logo every page draws: a page's Apply changes it on that page only (the others keep the
// image in the saved file); a document run changes it on every page, leaves no undo step and
// empties the history; a cancel after the first picture keeps that one changed and no other.
TEST_F(JXImageOverlayStripTest, DocumentRunChangesEveryPageOnceAndPageRunOnlyItsOwn)
{
    {
        Window window = open(logoPages(3));
        ASSERT_TRUE(window.strip->apply());
        const std::vector<int> greys = logoGreys(*window.document, dir);
        ASSERT_EQ(greys.size(), 3u);
        EXPECT_NEAR(greys[0], 0xff - 0x60, 4) << "page 1's logo is the negative";
        EXPECT_NEAR(greys[1], 0x60, 4) << "page 2 keeps the image";
        EXPECT_NEAR(greys[2], 0x60, 4) << "page 3 keeps the image";
    }
    {
        Window window = open(logoPages(3));
        JXFolivoDocDisplay &display = window.display();
        fixtures::pictureOn(*window.document->pages()[0], filled(Qt::red), QPointF(200, 200));
        display.undoManager().registerUndo(&display, [] {});
        ASSERT_TRUE(display.undoManager().canUndo());
        const JXImageOverlayStrip::DocumentRun run = window.strip->applyToDocument();
        EXPECT_EQ(run.changed, 4);
        EXPECT_FALSE(run.cancelled);
        EXPECT_TRUE(run.skipped.isEmpty());
        EXPECT_FALSE(display.undoManager().canUndo()) << "older steps name the placed images replaced";
        EXPECT_TRUE(display.undoManager().isUndoRegistrationEnabled());
        EXPECT_FALSE(window.strip->isActive());
        for (int grey : logoGreys(*window.document, dir))
            EXPECT_NEAR(grey, 0xff - 0x60, 4);
    }
    {
        Window window = open(logoPages(3));
        std::vector<std::pair<int, int>> calls;
        window.strip->setDocumentProgressHandler([&](int done, int total) {
            calls.emplace_back(done, total);
            return done < 1;
        });
        const JXImageOverlayStrip::DocumentRun run = window.strip->applyToDocument();
        EXPECT_TRUE(run.cancelled);
        EXPECT_EQ(run.changed, 1);
        EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{0, 3}, {1, 3}}));
        const std::vector<int> greys = logoGreys(*window.document, dir);
        EXPECT_NEAR(greys[0], 0xff - 0x60, 4);
        EXPECT_NEAR(greys[1], 0x60, 4);
        EXPECT_NEAR(greys[2], 0x60, 4);
    }
}

// A picture with more pixels than may be edited is skipped: the run goes on and names its page
// in one warning at the end; the picture stays in the page.
TEST_F(JXImageOverlayStripTest, DocumentRunSkipsAPictureTooLargeAndNamesItsPage)
{
    Window window = open(logoPages(2, 1));
    const JXImageOverlayStrip::DocumentRun run = window.strip->applyToDocument();
    EXPECT_EQ(run.changed, 2);
    EXPECT_EQ(run.skipped, QStringList{QStringLiteral("page 2")});
    ASSERT_EQ(window.alerts->alerts.size(), 1u);
    EXPECT_TRUE(window.alerts->alerts[0].message.contains(QStringLiteral("page 2")))
        << window.alerts->alerts[0].message.toStdString();
    const QString path = dir.filePath(QStringLiteral("skipped.pdf"));
    QString error;
    ASSERT_TRUE(window.document->writeToURL(path, JXFolivoDocument::pdfTypeName(), &error, false, true)) << error.toStdString();
    const ToolResult listed = runTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), path});
    EXPECT_TRUE(QString::fromLatin1(listed.out).contains(QRegularExpression(QStringLiteral("\\b20000\\s+6000\\b"))))
        << listed.out.toStdString();
}

// The crop strip serves the selection it was shown for: selecting something else closes it.
TEST_F(JXImageOverlayStripTest, ASelectionChangeClosesTheCropStrip)
{
    Window window = open(PdfBuilder::withPages(1).build());
    JXFolivoPage &page = *window.document->pages()[0];
    const auto first = fixtures::pictureOn(page, filled(Qt::red), QPointF(50, 50));
    const auto second = fixtures::pictureOn(page, filled(Qt::blue), QPointF(150, 50));
    JXFolivoDocDisplay &display = window.display();
    display.select(Imprints{first});
    display.toolbarCrop();
    JXCropImageOverlay &crop = *window.view->cropImageOverlay();
    ASSERT_TRUE(crop.isActive());
    display.select(Imprints{second});
    EXPECT_FALSE(crop.isActive());
}

// A selected placed image becomes a plain picture as the strip applies, a selection change the
// strip's own change makes: the resample strip stays with its view until its change is made.
TEST_F(JXImageOverlayStripTest, ASelectedPlacedImageIsChangedThroughTheResampleStrip)
{
    OpenedWindow window = openWindow(logoPages(1), QSize(700, 600));
    JXFolivoDocDisplay &display = window.display();
    JXFolivoPage &page = *window.document->pages()[0];
    ASSERT_EQ(page.imprints().size(), 1u);
    ASSERT_EQ(page.imprints()[0]->className(), QStringLiteral("JXFolivoProxyImageImprint"));
    display.select(Imprints{page.imprints()[0]});
    display.toolResampleImage();
    JXResampleImageOverlay &strip = *window.view->resampleImageOverlay();
    ASSERT_TRUE(strip.isActive());
    const int blackAndWhite = strip.resolution()->findData(2);
    ASSERT_GE(blackAndWhite, 0);
    strip.resolution()->setCurrentIndex(blackAndWhite);
    strip.applyButton()->click();
    EXPECT_FALSE(strip.isActive());
    ASSERT_EQ(page.imprints().size(), 1u);
    EXPECT_EQ(page.imprints()[0]->className(), QStringLiteral("JXFolivoImprint"));
    EXPECT_EQ(display.undoManager().undoActionName(), QStringLiteral("Edit Image"));
    const QString path = dir.filePath(QStringLiteral("bw.pdf"));
    QString error;
    ASSERT_TRUE(window.document->writeToURL(path, JXFolivoDocument::pdfTypeName(), &error, false, true)) << error.toStdString();
    const ToolResult listed = runTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), path});
    EXPECT_TRUE(QString::fromLatin1(listed.out).contains(QRegularExpression(QStringLiteral("\\b4\\s+4\\s+gray\\s+1\\s+1\\b"))))
        << listed.out.toStdString();
}

namespace {

// `pages` pages (objects from 3 on), each a grey scan of its own (200 x 260 pixels over 100 x 130 points: 144 ppi)
// above the one logo every page draws (4 x 4 pixels over 100 x 100 points).
QByteArray scansWithLogo(int pages)
{
    PdfBuilder builder = PdfBuilder::withPages(pages);
    builder.add(200, contentEditPdf::streamObject(
                         "/Type /XObject /Subtype /Image /Width 4 /Height 4 /BitsPerComponent 8 /ColorSpace /DeviceGray",
                         QByteArray(16, char(0x60))));
    builder.add(201, contentEditPdf::streamObject("", "q 100 0 0 130 50 150 cm /Scan Do Q q 100 0 0 100 180 50 cm /Logo Do Q"));
    for (int i = 0; i < pages; ++i) {
        QByteArray samples;
        for (int y = 0; y < 260; ++y)
            for (int x = 0; x < 200; ++x)
                samples += char((x + y + 7 * i) & 0xff);
        const int scan = 300 + i;
        builder.add(scan, contentEditPdf::streamObject(
                              "/Type /XObject /Subtype /Image /Width 200 /Height 260 /BitsPerComponent 8 /ColorSpace /DeviceGray",
                              samples));
        builder.add(3 + i, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Resources << /XObject << /Scan "
                               + QByteArray::number(scan) + " 0 R /Logo 200 0 R >> >> /Contents 201 0 R >>");
    }
    return builder.build();
}

// pdfimages' "width height" of every image of the saved file, in page order.
QStringList imageSizes(JXFolivoDocument &document, const QString &path)
{
    QString error;
    EXPECT_TRUE(document.writeToURL(path, JXFolivoDocument::pdfTypeName(), &error, false, true)) << error.toStdString();
    const ToolResult listed = runTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), path});
    QStringList sizes;
    const QStringList lines = QString::fromLatin1(listed.out).split(u'\n', Qt::SkipEmptyParts);
    for (qsizetype i = 2; i < lines.size(); ++i) {
        const QStringList f = lines[i].split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        if (f.size() > 4)
            sizes << f[3] + u' ' + f[4];
    }
    return sizes;
}

} // namespace

// Twenty scans with a logo on each, through the resample strip's Apply to Document at half the
// resolution: the window-modal progress dialog counts the pictures and its Cancel stops between
// two; run again from a page not yet changed, every scan has half its pixels again (those of
// the first run a quarter), the logo still shows on every page,
// and the undo menu is empty.
TEST_F(JXImageOverlayStripTest, ResamplingTwentyScansShowsProgressCancelsAndLeavesNoUndo)
{
    OpenedWindow window = openWindow(scansWithLogo(20), QSize(700, 600));
    JXFolivoDocDisplay &display = window.display();
    display.undoManager().registerUndo(&display, [] {});

    // The strip describes the first picture of the page shown: one not halved yet.
    const auto resample = [&](long pageNo, bool cancelHalfway) {
        display.gotoPageNo(pageNo);
        display.toolResampleImage();
        JXResampleImageOverlay &strip = *window.view->resampleImageOverlay();
        EXPECT_TRUE(strip.isActive());
        EXPECT_EQ(strip.ppi()->maximum(), 144);
        strip.ppi()->setValue(72);
        int seenMaximum = -1;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            for (QProgressDialog *dialog : display.window()->findChildren<QProgressDialog *>()) {
                if (!dialog->isVisible())
                    continue;
                seenMaximum = dialog->maximum();
                EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
                if (cancelHalfway && dialog->value() >= 10)
                    dialog->cancel();
            }
        });
        watch.start(0);
        strip.applyToDocumentButton()->click();
        watch.stop();
        EXPECT_FALSE(strip.isActive());
        return seenMaximum;
    };

    EXPECT_EQ(resample(0, true), 40) << "a scan and a logo on each page";
    QStringList sizes = imageSizes(*window.document, dir.filePath(QStringLiteral("cancelled.pdf")));
    EXPECT_GE(sizes.count(QStringLiteral("100 130")), 5) << sizes.join(u';').toStdString();
    EXPECT_GE(sizes.count(QStringLiteral("200 260")), 5) << "the run stopped halfway: " << sizes.join(u';').toStdString();
    EXPECT_FALSE(display.undoManager().canUndo());

    resample(19, false);
    sizes = imageSizes(*window.document, dir.filePath(QStringLiteral("resampled.pdf")));
    const int halvedFirst = 20 - int(sizes.count(QStringLiteral("100 130")));
    EXPECT_EQ(sizes.count(QStringLiteral("50 65")), halvedFirst) << "halved twice: " << sizes.join(u';').toStdString();
    EXPECT_EQ(sizes.count(QStringLiteral("200 260")), 0) << sizes.join(u';').toStdString();
    EXPECT_FALSE(display.undoManager().canUndo());
    const std::vector<QImage> shots =
        savechecks::renderGray(dir.filePath(QStringLiteral("resampled.pdf")), dir.filePath(QStringLiteral("shots")));
    ASSERT_EQ(shots.size(), 20u);
    for (const QImage &shot : shots)
        EXPECT_NEAR(qGray(shot.pixel(230, 200)), 0x60, 4) << "the logo's middle";
}
