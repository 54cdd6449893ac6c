// The deskew and adjust strip over the document view: shown by its command and left shown by a
// change of tool or selection, its sliders kept until Reset, the preview drawn over the pictures
// (only image objects, redone only when something changed), and the applies through the view.
#include "JXDeskewImageOverlay.h"
#include "JXDisplayTestSupport.h"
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

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QTextDocument>

#include <functional>

#include <gtest/gtest.h>

namespace {

using Imprints = JXFolivoDocDisplay::Imprints;

struct Opened {
    std::shared_ptr<JXFolivoDocument> document;
    std::unique_ptr<JXFolivoDocScrollingView> view;
    JXFolivoDocDisplay &display() const { return *view->docDisplay(); }
    JXDeskewImageOverlay &overlay() const { return *view->deskewImageOverlay(); }
    JXFolivoPage &page() const { return *document->pages()[0]; }
};

// A blank page given its objects by `fill` before the view first draws it.
Opened open(const std::function<void(JXFolivoPage &)> &fill, QSize size = QSize(900, 700))
{
    Opened opened;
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

// The strip's preview alone, drawn over a white letter page at one pixel a point.
QImage previewAlone(JXDeskewImageOverlay &overlay)
{
    QImage page(612, 792, QImage::Format_ARGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    painter.translate(0, 792);
    painter.scale(1, -1);
    overlay.drawSelection(painter);
    return page;
}

QPoint pixelOf(QPointF pagePoint) { return QPoint(int(pagePoint.x()), int(792 - pagePoint.y())); }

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
    Opened open = ::open([&](JXFolivoPage &page) { image = imageOn(page, uniform(Qt::gray, {80, 40}), QPointF(100, 100)); });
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
    Opened open = ::open([&](JXFolivoPage &page) {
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
    Opened open = ::open([&](JXFolivoPage &page) { image = imageOn(page, picture, QPointF(150, 450)); });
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
