// The deskew and adjust strip over the document view: shown by its command and left shown by a
// change of tool or selection, its sliders kept until Reset, the preview drawn over the pictures
// (only image objects, redone only when something changed), and the applies through the view.
#include "JXDeskewImageOverlay.h"
#include "JXDisplayTestSupport.h"
#include "JXImageStripTestSupport.h"
#include "JXFolivoDocDisplay.h"
#include "JXFolivoDocScrollingView.h"
#include "JXFolivoDocument.h"
#include "JXFolivoImprint.h"
#include "JXFolivoPage.h"
#include "JXFolivoTextImprint.h"
#include "KVBitmap.h"
#include "JXPDFImager.h"
#include "KVImageRep.h"
#include "KVPDFServices.h"
#include "KVUndoManager.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"
#include "support/FolivoTestPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSlider>
#include <QTemporaryDir>
#include <QTextDocument>

#include <functional>
#include <tuple>

#include <gtest/gtest.h>

namespace {

using Imprints = JXFolivoDocDisplay::Imprints;

struct DeskewOpened {
    std::shared_ptr<JXFolivoDocument> document;
    std::unique_ptr<JXFolivoDocScrollingView> view;
    JXFolivoDocDisplay &display() const { return *view->docDisplay(); }
    JXDeskewImageOverlay &overlay() const { return *view->deskewImageOverlay(); }
    JXFolivoPage &page() const { return *document->pages()[0]; }
};

// A blank page given its objects by `fill` before the view first draws it.
DeskewOpened open(const std::function<void(JXFolivoPage &)> &fill, QSize size = QSize(900, 700))
{
    DeskewOpened opened;
    opened.document = documentWithImprints(1, {});
    fill(*opened.document->pages()[0]);
    opened.document->updateChangeCount(JXDocumentChange::Cleared);
    opened.view = showAtZoomOne(opened.document, size);
    return opened;
}

QImage uniform(QColor colour, QSize size)
{
    QImage image(size, QImage::Format_RGB888);
    image.fill(colour);
    return image;
}

// `pixels` placed at `origin` at one point a pixel.
std::shared_ptr<JXFolivoImprint> imageOn(JXFolivoPage &page, const QImage &pixels, QPointF origin)
{
    KVBitmap bitmap = KVBitmap::fromQImage(pixels);
    bitmap.setSize(QSizeF(pixels.size()));
    auto imprint = JXFolivoImprint::imprintWithImageRep(KVImageRep(bitmap), &page);
    imprint->transform(QTransform::fromTranslate(origin.x(), origin.y()));
    page.insertImprint(imprint, page.imprints().size());
    return imprint;
}

std::shared_ptr<JXFolivoTextImprint> textBoxOn(JXFolivoPage &page, QRectF box)
{
    QTextDocument text;
    text.setPlainText(QStringLiteral("Quarterly"));
    auto textBox = JXFolivoTextImprint::imprintWithTextStorage(text, &page);
    textBox->setRectControlPointsOrigin(box.topLeft(), box.bottomRight(), 0);
    page.insertImprint(textBox, page.imprints().size());
    return textBox;
}

// The view as drawn now.
QImage shot(JXFolivoDocDisplay &display)
{
    display.repaint();
    return display.grab().toImage();
}

// The grey the view shows at a page point once it is `expected`, or after 3 seconds whatever it
// is then: the page under the objects is drawn in the background.
int greyShownAt(JXFolivoDocDisplay &display, QPointF pagePoint, int expected)
{
    const QPoint at = display.widgetRectForPageRect(0, QRectF(pagePoint, QSizeF(0, 0))).topLeft().toPoint();
    int grey = -1;
    QTest::qWaitFor(
        [&] {
            grey = qGray(shot(display).pixel(at));
            return std::abs(grey - expected) <= 2;
        },
        3000);
    return grey;
}

// The strip's preview alone, drawn over a white page (letter unless given) at one pixel a point.
QImage previewAlone(JXDeskewImageOverlay &overlay, QSize pageSize = {612, 792})
{
    QImage page(pageSize, QImage::Format_ARGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    painter.translate(0, pageSize.height());
    painter.scale(1, -1);
    overlay.drawSelection(painter);
    return page;
}

QPoint pixelOf(QPointF pagePoint, int pageHeight = 792) { return QPoint(int(pagePoint.x()), int(pageHeight - pagePoint.y())); }

class JXDeskewImageOverlayTest : public testing::Test {
protected:
    void SetUp() override { resetViewDefaults(); }
    void TearDown() override { resetViewDefaults(); }
};

} // namespace

// The command shows the strip above the horizontal bar and has the view draw its preview; a tool
// or selection change leaves it shown; Cancel closes it. Slider values outlive the strip's
// closing until Reset, and read as -1...1 with the contrast factor of their sign.
TEST_F(JXDeskewImageOverlayTest, ShownByItsCommandKeptAcrossToolChangesAndSlidersKept)
{
    std::shared_ptr<JXFolivoImprint> image;
    DeskewOpened open = ::open([&](JXFolivoPage &page) { image = imageOn(page, uniform(Qt::gray, {80, 40}), QPointF(100, 100)); });
    JXFolivoDocDisplay &display = open.display();
    JXDeskewImageOverlay &overlay = open.overlay();
    EXPECT_FALSE(overlay.isActive());
    EXPECT_FALSE(overlay.overlayShown());

    display.select(Imprints{image});
    display.toolDeskewAndAdjust();
    ASSERT_TRUE(overlay.isActive());
    EXPECT_TRUE(overlay.overlayShown());
    EXPECT_EQ(overlay.parentWidget(), open.view.get());
    const int bar = open.view->horizontalScrollBar()->sizeHint().height();
    EXPECT_EQ(overlay.geometry().bottom() + 1, open.view->height() - bar);
    for (const char *name : {"skew", "exposure", "contrast"})
        EXPECT_NE(overlay.findChild<QSlider *>(QString::fromLatin1(name)), nullptr) << name;
    for (const char *name : {"reset", "cancel", "applyToDocument", "apply"})
        EXPECT_NE(overlay.findChild<QPushButton *>(QString::fromLatin1(name)), nullptr) << name;

    overlay.skewSlider()->setValue(100);
    overlay.exposureSlider()->setValue(-50);
    overlay.contrastSlider()->setValue(-100);
    EXPECT_EQ(overlay.values(), (JXFolivoImageAdjust::Values{1, -0.5f, -1}));
    EXPECT_FLOAT_EQ(overlay.contrast(), 1.75f);

    display.select({});
    display.setPaletteItemSelects();
    display.setPaletteItemSelectsRect(true);
    EXPECT_TRUE(overlay.isActive());

    overlay.cancelButton()->click();
    EXPECT_FALSE(overlay.isActive());
    EXPECT_TRUE(display.paletteItemSelects());
    EXPECT_FALSE(display.undoManager().canUndo());
    display.toolDeskewAndAdjust();
    ASSERT_TRUE(overlay.isActive());
    EXPECT_EQ(overlay.values(), (JXFolivoImageAdjust::Values{1, -0.5f, -1}));
    overlay.resetButton()->click();
    EXPECT_TRUE(overlay.values().isNone());
    EXPECT_TRUE(overlay.isActive());
    overlay.cancel();
}

// The preview: a grey picture shows a stop brighter in the view while the exposure slider says
// so, and as it was at once after Reset; redraws without a change redo nothing. Only image
// objects are previewed: one text box selected shows no picture adjusted; nothing or several
// selected preview every image object of the page.
TEST_F(JXDeskewImageOverlayTest, PreviewFollowsTheSlidersOverImageObjectsOnly)
{
    std::shared_ptr<JXFolivoImprint> first, second, textBox;
    DeskewOpened open = ::open([&](JXFolivoPage &page) {
        first = imageOn(page, uniform(QColor(128, 128, 128), {80, 40}), QPointF(100, 600));
        second = imageOn(page, uniform(QColor(128, 128, 128), {60, 60}), QPointF(300, 600));
        textBox = textBoxOn(page, QRectF(100, 450, 200, 40));
    });
    JXFolivoDocDisplay &display = open.display();
    JXDeskewImageOverlay &overlay = open.overlay();
    const QPointF middleOfFirst(140, 620), middleOfSecond(330, 630), inText(150, 470);

    display.select(Imprints{first});
    display.toolDeskewAndAdjust();
    overlay.exposureSlider()->setValue(33);
    EXPECT_NEAR(greyShownAt(display, middleOfFirst, 175), 175, 2);
    QImage drawn = previewAlone(overlay);
    EXPECT_NEAR(qGray(drawn.pixel(pixelOf(middleOfFirst))), 175, 2);
    EXPECT_EQ(qGray(drawn.pixel(pixelOf(middleOfSecond))), 255);
    const int adjustments = overlay.preview().adjustments();
    const int reads = overlay.preview().sourcesRead();
    for (int i = 0; i < 4; ++i)
        shot(display);
    EXPECT_EQ(overlay.preview().adjustments(), adjustments);
    EXPECT_EQ(overlay.preview().sourcesRead(), reads);

    display.select({first, second});
    EXPECT_EQ(overlay.previewedImprints(), (Imprints{second, first}));
    drawn = previewAlone(overlay);
    EXPECT_NEAR(qGray(drawn.pixel(pixelOf(middleOfSecond))), 175, 2);
    display.select({});
    EXPECT_EQ(overlay.previewedImprints(), (Imprints{second, first}));

    display.select(Imprints{textBox});
    EXPECT_TRUE(overlay.isActive());
    EXPECT_TRUE(overlay.previewedImprints().empty());
    drawn = previewAlone(overlay);
    for (const QPointF at : {middleOfFirst, middleOfSecond, inText})
        EXPECT_EQ(qGray(drawn.pixel(pixelOf(at))), 255);

    display.select(Imprints{first});
    overlay.resetButton()->click();
    EXPECT_EQ(qGray(previewAlone(overlay).pixel(pixelOf(middleOfFirst))), 128);
    EXPECT_EQ(greyShownAt(display, middleOfFirst, 128), 128);
    overlay.cancel();
}

// Apply with a text box selected under the strip changes nothing (a beep, the strip still open);
// with an image and the text box selected it turns every image object of the page, leaves the
// text box as it was, and one undo puts both pictures back. The pictures keep their boxes and
// pixel sizes and are stored with a mask for their clear corners.
TEST_F(JXDeskewImageOverlayTest, ApplyChangesOnlyImageObjectsOfThePageInOneStep)
{
    std::shared_ptr<JXFolivoImprint> first, second, textBox;
    DeskewOpened open = ::open([&](JXFolivoPage &page) {
        first = imageOn(page, uniform(QColor(128, 128, 128), {80, 40}), QPointF(100, 600));
        second = imageOn(page, uniform(QColor(90, 160, 40), {60, 60}), QPointF(300, 600));
        textBox = textBoxOn(page, QRectF(100, 450, 200, 40));
    });
    JXFolivoDocDisplay &display = open.display();
    JXDeskewImageOverlay &overlay = open.overlay();
    const QByteArray firstBytes = first->imageData(), secondBytes = second->imageData();
    const QRectF textBounds = textBox->bounds();
    const QString text = textBox->description();

    display.select(Imprints{textBox});
    display.toolDeskewAndAdjust();
    overlay.skewSlider()->setValue(100);
    overlay.applyButton()->click();
    EXPECT_TRUE(overlay.isActive());
    EXPECT_FALSE(display.undoManager().canUndo());
    EXPECT_EQ(textBox->bounds(), textBounds);
    EXPECT_EQ(textBox->description(), text);
    EXPECT_EQ(first->imageData(), firstBytes);
    EXPECT_EQ(second->imageData(), secondBytes);

    display.select({first, textBox});
    overlay.applyButton()->click();
    EXPECT_FALSE(overlay.isActive());
    EXPECT_EQ(display.undoManager().undoActionName(), QStringLiteral("Edit Image"));
    EXPECT_EQ(textBox->bounds(), textBounds);
    EXPECT_EQ(textBox->description(), text);
    for (const auto &[image, pixels, box] : {std::tuple{first, QSize(80, 40), QRectF(100, 600, 80, 40)},
                                             std::tuple{second, QSize(60, 60), QRectF(300, 600, 60, 60)}}) {
        EXPECT_EQ(image->bounds(), box);
        const KVImageRep *turned = image->imageRepForCrop();
        ASSERT_TRUE(turned && turned->kind() == KVImageRep::Kind::Bitmap);
        EXPECT_EQ(QSize(turned->bitmap().width(), turned->bitmap().height()), pixels);
        // Stored with a mask for the clear corners.
        EXPECT_TRUE(image->imageData().contains("/SMask"));
        image->clearCaches();
    }
    display.undoManager().undo();
    EXPECT_EQ(first->imageData(), firstBytes);
    EXPECT_EQ(second->imageData(), secondBytes);
    EXPECT_FALSE(display.undoManager().canUndo());
}

// A grey logo the page content places on every page: previewed a stop brighter from the page's
// own image; Apply to Document makes each page's logo a picture of its own a stop brighter, and
// leaves the history empty.
TEST_F(JXDeskewImageOverlayTest, ApplyToDocumentBrightensTheLogoOfEveryPage)
{
    PdfBuilder builder =
        PdfBuilder::withPages(3, "/MediaBox [0 0 300 300] /Resources << /XObject << /Im1 10 0 R >> >> /Contents 12 0 R");
    const QByteArray samples(16, char(128));
    builder.add(10, "<< /Type /XObject /Subtype /Image /Width 4 /Height 4 /BitsPerComponent 8 /ColorSpace /DeviceGray "
                    "/Length 16 >>\nstream\n"
                        + samples + "\nendstream");
    const QByteArray content = "q 100 0 0 100 50 50 cm /Im1 Do Q";
    builder.add(12, "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream");
    DeskewOpened opened;
    opened.document = std::make_shared<JXFolivoDocument>();
    ASSERT_TRUE(opened.document->readFromData(builder.build(), JXFolivoDocument::pdfTypeName()));
    opened.document->updateChangeCount(JXDocumentChange::Cleared);
    opened.view = showAtZoomOne(opened.document, {700, 600});
    JXFolivoDocDisplay &display = opened.display();
    JXDeskewImageOverlay &overlay = opened.overlay();
    display.toolDeskewAndAdjust();
    overlay.setDocumentProgressHandler([](int, int) { return true; });
    overlay.exposureSlider()->setValue(33);
    ASSERT_EQ(overlay.previewedImprints().size(), 1u);
    EXPECT_EQ(overlay.previewedImprints()[0]->className(), QStringLiteral("JXFolivoProxyImageImprint"));
    EXPECT_NEAR(qGray(previewAlone(overlay, {300, 300}).pixel(pixelOf(QPointF(100, 100), 300))), 176, 2);
    overlay.applyToDocumentButton()->click();
    EXPECT_FALSE(overlay.isActive());
    EXPECT_FALSE(display.undoManager().canUndo());
    for (const auto &page : opened.document->pages()) {
        ASSERT_EQ(page->imprints().size(), 1u);
        const auto &logo = page->imprints()[0];
        EXPECT_EQ(logo->className(), QStringLiteral("JXFolivoImprint"));
        const KVImageRep *rep = logo->imageRepForCrop();
        ASSERT_TRUE(rep && rep->kind() == KVImageRep::Kind::Bitmap);
        const QSizeF size = rep->bitmap().size();
        EXPECT_NEAR(rep->bitmap().grayscaleValueAtPoint(QPointF(size.width() / 2, size.height() / 2)), 176, 2);
    }
}

// Shots for a person to look at: the strip over the window, and a picture turned clockwise with
// its exposure and contrast raised drawn over it. The turned picture's middle is the preview's.
TEST_F(JXDeskewImageOverlayTest, ShotsOfTheStripAndAPreview)
{
    // Pictures are drawn through the page imagers, as in the program.
    KVPDFServices services = *KVPDFServices::installed();
    services.imagerPool = JXPDFImagerPool::shared();
    const KVPDFServices::Installer installed(services);
    QImage picture(300, 200, QImage::Format_RGB888);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x)
            picture.setPixelColor(x, y, QColor(60 + x / 2, 80 + y / 2, 150));
    {
        QPainter painter(&picture);
        painter.fillRect(QRect(20, 20, 260, 30), QColor(30, 30, 30));
        painter.fillRect(QRect(130, 90, 40, 90), QColor(240, 200, 40));
    }
    std::shared_ptr<JXFolivoImprint> image;
    DeskewOpened open = ::open([&](JXFolivoPage &page) { image = imageOn(page, picture, QPointF(150, 450)); });
    JXFolivoDocDisplay &display = open.display();
    JXDeskewImageOverlay &overlay = open.overlay();
    display.select(Imprints{image});
    display.toolDeskewAndAdjust();
    overlay.skewSlider()->setValue(100);
    overlay.exposureSlider()->setValue(15);
    overlay.contrastSlider()->setValue(20);
    QTest::qWait(300);
    display.repaint();
    const QString dir = QDir::current().filePath(QStringLiteral("shots"));
    QDir().mkpath(dir);
    EXPECT_TRUE(open.view->grab().save(QDir(dir).filePath(QStringLiteral("deskew-preview.png"))));
    EXPECT_TRUE(overlay.grab().save(QDir(dir).filePath(QStringLiteral("deskew-strip.png"))));
    const QImage drawn = previewAlone(overlay);
    // The dark bar, turned clockwise about the middle (300, 550): its left end rises, its right
    // end falls, so at x 160 it lies above where it was drawn and at x 440 below.
    EXPECT_LT(qGray(drawn.pixel(pixelOf(QPointF(300, 615)))), 80);
    EXPECT_LT(qGray(drawn.pixel(pixelOf(QPointF(180, 625)))), 80);
    EXPECT_GT(qGray(drawn.pixel(pixelOf(QPointF(420, 625)))), 80);
    overlay.cancel();
}

// Through the window as a user straightens a scan: the placed picture clicked, the Tools menu's
// Deskew and Adjust Image, the skew slider moved to its end, the strip's Apply, Save As. The saved
// picture keeps its pixel size and gains a mask for its clear corners; on the page the picture's
// corner shows the white paper and its middle the scan.
TEST(JXDeskewImageOverlayShotTest, TheToolsMenuStraightensAPlacedPictureThroughItsStrip)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // 400 x 200 dark grey pixels drawn 400 x 200 points.
    const QString file = writeFile(
        folder, QStringLiteral("scan.pdf"),
        pagesWithImage(1, 400, 200, 8, "DeviceGray", QByteArray(400 * 200, char(0x40)), 0, "400 0 0 200 100 100", "0 0 600 400"));
    const QString saved = folder.filePath(QStringLiteral("saved.pdf"));
    const ToolResult run =
        runTool(FOLIVO_SHOT,
                {file, QStringLiteral("tool=0,1"), QStringLiteral("click=300,200"), QStringLiteral("imagestrip=deskew"),
                 QStringLiteral("stripset=skew,100"), QStringLiteral("stripbutton=Apply"), QStringLiteral("save=") + saved,
                 QStringLiteral("-o"), folder.filePath(QStringLiteral("out"))});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const ToolResult listed = runTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), saved});
    const QString rows = QString::fromLatin1(listed.out);
    EXPECT_TRUE(rows.contains(QRegularExpression(QStringLiteral("400\\s+200\\s+\\w+\\s+\\d\\s+8\\s+image"))))
        << rows.toStdString();
    EXPECT_TRUE(rows.contains(QStringLiteral("smask"))) << rows.toStdString();
    runTool(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-gray"),
                                         QStringLiteral("-singlefile"), saved, folder.filePath(QStringLiteral("page"))});
    const QImage page(folder.filePath(QStringLiteral("page.pgm")));
    ASSERT_FALSE(page.isNull());
    // Page (101, 299) is the picture's top-left corner, cut by the turn; (300, 200) its middle.
    EXPECT_GT(qGray(page.pixel(101, 400 - 299)), 240);
    EXPECT_NEAR(qGray(page.pixel(300, 400 - 200)), 0x40, 3);
}
