// The view's base pages drawn in the background: stand-in drawers that are slow or never end
// must leave the main thread answering, the other pages drawn, the stuck page told after its
// budget, and a drawing no longer wanted stopped.
#include "JXAppearanceRasters.h"
#include "JXFolivoAnnotationWidgetButton.h"
#include "JXFolivoDocument.h"
#include "JXFolivoImprint.h"
#include "JXFolivoPage.h"
#include "JXOpenedDocument.h"
#include "JXPDFImager.h"
#include "JXPageBaseDrawing.h"
#include "JXPageBaseStandIn.h"
#include "KVImageRep.h"
#include "KVPDFDocument.h"
#include "KVPDFImprint.h"
#include "KVPDFPage.h"
#include "KVNotificationCenter.h"
#include "KVPDFServices.h"
#include "support/PdfBuilder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <chrono>
#include <optional>
#include <thread>

using namespace std::chrono_literals;

namespace {

// `count` pages, each with one red square drawn by its content.
QByteArray redSquarePages(int count, int squares = 1)
{
    PdfBuilder b = PdfBuilder::withPages(count, "/MediaBox [0 0 300 400] /Contents 900 0 R");
    QByteArray content;
    for (int i = 0; i < squares; ++i)
        content += "1 0 0 rg " + QByteArray::number(100 + i % 50) + " 100 100 100 re f\n";
    b.add(900, "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream");
    return b.build();
}

// Draws the page as the view does, at `scale` and moved by `shift` pixels, into a fresh bitmap
// of `ratio` device pixels a pixel; answers how long it took.
struct Canvas {
    QImage image;
    std::chrono::steady_clock::duration took{};
    Canvas(JXFolivoPage &page, double scale, QPointF shift = {}, double ratio = 1)
        : image(int(std::ceil(page.bounds().width() * scale * ratio)), int(std::ceil(page.bounds().height() * scale * ratio)),
                QImage::Format_ARGB32_Premultiplied)
    {
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::gray);
        const auto start = std::chrono::steady_clock::now();
        QPainter painter(&image);
        painter.setTransform(QTransform::fromScale(scale, -scale)
                             * QTransform::fromTranslate(shift.x(), page.bounds().height() * scale + shift.y()));
        const QRectF all(QPointF(0, 0), page.bounds().size());
        page.drawIn(painter, false, float(scale), &all);
        took = std::chrono::steady_clock::now() - start;
    }
};

class JXPageBaseDrawingTest : public ::testing::Test {
protected:
    std::unique_ptr<JXPageBaseDrawing> install(JXPageBaseStandIn *standIn, std::chrono::milliseconds budget, int threads = 3)
    {
        JXPageBaseDrawing::Settings settings;
        settings.threads = threads;
        if (standIn)
            settings.drawer = [standIn](const JXPageBaseJob &job, const std::function<bool()> &shouldAbort) {
                return standIn->draw(job, shouldAbort);
            };
        settings.budget = budget;
        auto drawing = std::make_unique<JXPageBaseDrawing>(std::move(settings));
        JXFolivoPage::setBackgroundDrawing(drawing.get());
        return drawing;
    }
    void TearDown() override { JXFolivoPage::setBackgroundDrawing(nullptr); }
};

TEST_F(JXPageBaseDrawingTest, ScrollingKeepsTheMainThreadAnsweringAndTheStuckPageIsToldAfterItsBudget)
{
    JXPageBaseStandIn standIn;
    // No drawing ends until the main thread has answered a timer: a paint that waited for its
    // page's drawing would find it drawn (or wait for ever), and the timer could not fire.
    standIn.held = true;
    standIn.stuckIndex = 2;
    auto drawing = install(&standIn, 3s);
    auto document = documentFromData(redSquarePages(20));
    ASSERT_TRUE(document);
    ASSERT_EQ(document->pages().size(), 20u);

    // A timer runs while every page is painted in turn, as a scroll through the file paints
    // them: it lets the drawings go, and sees them still drawing.
    bool drawingWhenAnswered = false;
    QTimer::singleShot(0, [&] {
        drawingWhenAnswered = drawing->outstanding() > 0;
        standIn.held = false;
    });
    for (const auto &page : document->pages()) {
        const Canvas canvas(*page, 1.0);
        // Painting never waits for a drawing.
        EXPECT_FALSE(page->hasPageCache());
        EXPECT_TRUE(page->isDrawingBase());
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_FALSE(standIn.held) << "the main thread answered no timer while the pages drew";
    EXPECT_TRUE(drawingWhenAnswered);
    EXPECT_TRUE(drawing->waitUntilDrawn(60s));

    for (size_t i = 0; i < 20; ++i) {
        JXFolivoPage &page = *document->pages()[i];
        SCOPED_TRACE(i);
        EXPECT_FALSE(page.isDrawingBase());
        if (i == 2) {
            EXPECT_FALSE(page.hasPageCache());
            EXPECT_TRUE(page.baseNotDrawn());
        } else {
            EXPECT_TRUE(page.hasPageCache());
            EXPECT_FALSE(page.baseNotDrawn());
            // The picture arrived and is put down: the page's middle shows the stand-in's blue.
            const Canvas after(page, 1.0);
            EXPECT_EQ(after.image.pixelColor(150, 200), QColor(Qt::blue));
        }
    }
    EXPECT_EQ(standIn.stuckAborted.load(), 1);
    // The stuck page stays told, without drawing again, until it changes or its scale does.
    const int startedBefore = standIn.started;
    const Canvas again(*document->pages()[2], 1.0);
    EXPECT_EQ(standIn.started.load(), startedBefore);
    EXPECT_FALSE(document->pages()[2]->isDrawingBase());
}

TEST_F(JXPageBaseDrawingTest, AZoomDuringASlowDrawingAbandonsIt)
{
    JXPageBaseStandIn standIn;
    standIn.perPageMs = 5000;
    auto drawing = install(&standIn, 20s);
    auto document = documentFromData(redSquarePages(1));
    ASSERT_TRUE(document);
    JXFolivoPage &page = *document->pages()[0];

    Canvas first(page, 1.0);
    for (int i = 0; i < 200 && standIn.started == 0; ++i)
        std::this_thread::sleep_for(5ms);
    ASSERT_EQ(standIn.started.load(), 1);
    // The zoom changes: the drawing at the old scale is no longer wanted.
    standIn.perPageMs = 0;
    Canvas zoomed(page, 2.0);
    for (int i = 0; i < 400 && standIn.aborted == 0; ++i)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(standIn.aborted.load(), 1);
    EXPECT_TRUE(drawing->waitUntilDrawn(2min));
    EXPECT_TRUE(page.hasPageCache());
    EXPECT_DOUBLE_EQ(page.pageCacheScale(), 2.0);
    EXPECT_FALSE(page.baseNotDrawn());
}

TEST_F(JXPageBaseDrawingTest, APageLeavingTheViewOrDestroyedStopsItsDrawing)
{
    JXPageBaseStandIn standIn;
    standIn.stuckIndex = 0;
    auto drawing = install(&standIn, 20s);
    auto document = documentFromData(redSquarePages(2));
    ASSERT_TRUE(document);
    Canvas first(*document->pages()[0], 1.0);
    Canvas second(*document->pages()[1], 1.0);
    for (int i = 0; i < 200 && standIn.started < 2; ++i)
        std::this_thread::sleep_for(5ms);
    // Scrolled out of view.
    document->pages()[0]->fullyCache(false);
    EXPECT_TRUE(drawing->waitUntilDrawn(2min));
    EXPECT_EQ(standIn.stuckAborted.load(), 1);
    EXPECT_FALSE(document->pages()[0]->baseNotDrawn());
    EXPECT_TRUE(document->pages()[1]->hasPageCache());
}

TEST_F(JXPageBaseDrawingTest, ARealPageDrawnInTheBackgroundMatchesTheOneDrawnAtOnce)
{
    auto document = documentFromData(redSquarePages(1));
    ASSERT_TRUE(document);
    JXFolivoPage &page = *document->pages()[0];
    const Canvas atOnce(page, 1.5);
    page.fullyCache(false);

    auto drawing = install(nullptr, 20s);
    const Canvas waiting(page, 1.5);
    EXPECT_TRUE(page.isDrawingBase());
    EXPECT_TRUE(drawing->waitUntilDrawn(2min));
    const Canvas drawn(page, 1.5);
    EXPECT_EQ(drawn.image, atOnce.image);
}

// A blank page with a stamp whose stored appearance fills its box blue with `squares` squares.
QByteArray stampPage(int squares)
{
    PdfBuilder b = PdfBuilder::withPages(1, "/MediaBox [0 0 300 400] /Annots [10 0 R]");
    b.add(10, "<< /Type /Annot /Subtype /Stamp /Rect [50 50 250 150] /F 4 /AP << /N 11 0 R >> >>");
    QByteArray content = "0 0 1 rg 0 0 200 100 re f\n";
    for (int i = 1; i < squares; ++i)
        content += QByteArray::number(i % 199) + ' ' + QByteArray::number(i % 99) + " 1 1 re f\n";
    b.add(11, "<< /Type /XObject /Subtype /Form /BBox [0 0 200 100] /Length " + QByteArray::number(content.size())
                  + " >>\nstream\n" + content + "\nendstream");
    return b.build();
}

int bluePixels(const QImage &image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            count += qBlue(pixel) > 200 && qRed(pixel) < 60 && qGreen(pixel) < 60;
        }
    return count;
}

// The smallest rectangle holding every blue pixel.
QRect blueBox(const QImage &image)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (qBlue(pixel) > 200 && qRed(pixel) < 60 && qGreen(pixel) < 60)
                box |= QRect(x, y, 1, 1);
        }
    return box;
}

// The stamp's appearance is rastered by poppler off the main thread: the page shows without it
// until it comes, its page is told, and then it draws as it does at once, asking nothing more.
TEST_F(JXPageBaseDrawingTest, AnImprintsAppearanceComesFromTheBackgroundAndMatchesTheOneDrawnAtOnce)
{
    JXAppearanceRasters::forgetKept();
    auto document = documentFromData(stampPage(1));
    ASSERT_TRUE(document);
    JXFolivoPage &page = *document->pages()[0];
    const Canvas atOnce(page, 1.5);
    ASSERT_GT(bluePixels(atOnce.image), 200 * 100);
    page.fullyCache(false);
    JXAppearanceRasters::forgetKept();

    auto drawing = install(nullptr, 20s);
    int told = 0;
    KVObservation observation = KVNotificationCenter::defaultCenter().observe(
        JXFolivoPage::baseDrawnNotification(), document.get(), [&told](const KVNotification &) { ++told; });
    // Pictures made outside the view's paint (drag images) are drawn whole at once.
    EXPECT_EQ(Canvas(page, 1.5).image.pixel(150, 400), atOnce.image.pixel(150, 400));
    EXPECT_EQ(drawing->outstanding(), 1) << "only the base";
    JXAppearanceRasters::forgetKept();
    const JXFolivoPage::AppearancesFromBackground asTheViewPaints;
    const Canvas waiting(page, 1.5);
    EXPECT_EQ(bluePixels(waiting.image), 0);
    EXPECT_TRUE(drawing->waitUntilDrawn(2min));
    EXPECT_GE(told, 2) << "the base and the appearance each tell the page";
    const Canvas drawn(page, 1.5);
    EXPECT_EQ(drawn.image, atOnce.image);
    // Once kept, drawing at the same pixels again asks only for the base the caches dropped.
    page.fullyCache(false);
    const Canvas again(page, 1.5);
    EXPECT_EQ(drawing->outstanding(), 1) << "only the base, dropped with the page's caches";
    EXPECT_TRUE(drawing->waitUntilDrawn(2min));
    EXPECT_EQ(Canvas(page, 1.5).image, atOnce.image);
}

// An appearance that outlives the drawing's budget is left out, the page still drawn, and it is
// not asked for again at every pass.
TEST_F(JXPageBaseDrawingTest, AnAppearancePastItsBudgetIsLeftOutAndNotAskedForAgain)
{
    JXAppearanceRasters::forgetKept();
    auto document = documentFromData(stampPage(200000));
    ASSERT_TRUE(document);
    JXFolivoPage &page = *document->pages()[0];
    auto drawing = install(nullptr, 20ms);
    const JXFolivoPage::AppearancesFromBackground asTheViewPaints;
    const Canvas waiting(page, 1.5);
    EXPECT_TRUE(drawing->waitUntilDrawn(2min));
    const Canvas drawn(page, 1.5);
    EXPECT_EQ(bluePixels(drawn.image), 0);
    EXPECT_EQ(drawing->outstanding(), 0);
    // Nor at another placement or a larger zoom: each ask would hold a drawing thread for the
    // budget. Fewer pixels may take less time, and are tried.
    const size_t kept = JXAppearanceRasters::keptCount();
    const Canvas moved(page, 1.5, QPointF(0.4, 0.3));
    EXPECT_EQ(drawing->outstanding(), 0);
    const Canvas zoomed(page, 2.25);
    EXPECT_EQ(drawing->outstanding(), 1) << "only the base at the new zoom";
    EXPECT_EQ(JXAppearanceRasters::keptCount(), kept);
    EXPECT_TRUE(drawing->waitUntilDrawn(2min));
    const Canvas smaller(page, 0.75);
    EXPECT_EQ(JXAppearanceRasters::keptCount(), kept + 1) << "asked for at fewer pixels";
    EXPECT_TRUE(drawing->waitUntilDrawn(2min));
}

// A page with one check box, off: its Off look a blue frame, its On look a blue square with
// `squares` small squares over it.
QByteArray checkBoxPage(int squares)
{
    PdfBuilder b;
    b.add(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [10 0 R] >> >>");
    b.add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] /Annots [10 0 R] >>");
    b.add(10, "<< /Type /Annot /Subtype /Widget /FT /Btn /T (box) /V /Off /AS /Off /P 3 0 R /Rect [50 50 74 74]"
              " /AP << /N << /On 11 0 R /Off 12 0 R >> >> >>");
    QByteArray on = "0 0 1 rg 0 0 24 24 re f\n";
    for (int i = 1; i < squares; ++i)
        on += QByteArray::number(i % 23) + ' ' + QByteArray::number(i % 19) + " 1 1 re f\n";
    const QByteArray off = "0 0 1 RG 2 w 2 2 20 20 re S";
    b.add(11, "<< /Type /XObject /Subtype /Form /BBox [0 0 24 24] /Length " + QByteArray::number(on.size()) + " >>\nstream\n" + on
                  + "\nendstream");
    b.add(12, "<< /Type /XObject /Subtype /Form /BBox [0 0 24 24] /Length " + QByteArray::number(off.size()) + " >>\nstream\n"
                  + off + "\nendstream");
    return b.build();
}

// A check box's look is the file's content, which poppler may take long over: while the view
// paints it is drawn on a drawing thread, as a stamp's is. A click shows the look from before
// until the new one comes, never an empty box; a look past its budget is left out.
TEST_F(JXPageBaseDrawingTest, ACheckBoxsLookComesFromTheBackgroundAndAClickShowsTheOldLookMeanwhile)
{
    struct Row {
        const char *name;
        int squares;
        std::chrono::milliseconds budget;
        bool onShows;
    };
    const Row rows[] = {
        {"drawn in time", 1, 20s, true},
        {"past its budget", 200000, 20ms, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        JXAppearanceRasters::forgetKept();
        auto document = documentFromData(checkBoxPage(row.squares));
        ASSERT_TRUE(document);
        JXFolivoPage &page = *document->pages()[0];
        std::shared_ptr<JXFolivoAnnotationWidgetButton> box;
        for (const auto &imprint : page.imprints()) {
            imprint->prepareForDrawing(nullptr, 0);
            if (auto button = std::dynamic_pointer_cast<JXFolivoAnnotationWidgetButton>(imprint))
                box = button;
        }
        ASSERT_TRUE(box);
        // The Off look in time whatever the row: only the On look runs under the row's budget,
        // so a loaded machine cannot starve the first.
        auto drawing = install(nullptr, 20s);
        const JXFolivoPage::AppearancesFromBackground asTheViewPaints;
        const Canvas first(page, 2.0);
        EXPECT_TRUE(drawing->waitUntilDrawn(2min));
        const int off = bluePixels(Canvas(page, 2.0).image);
        EXPECT_GT(off, 0) << "the Off look, a frame";
        EXPECT_EQ(drawing->outstanding(), 0);
        drawing = install(nullptr, row.budget);

        EXPECT_TRUE(box->setOn(true));
        const Canvas meanwhile(page, 2.0);
        EXPECT_EQ(drawing->outstanding(), 1) << "the On look is asked of a drawing thread, not drawn in the paint";
        EXPECT_EQ(bluePixels(meanwhile.image), off) << "the look from before stands in";
        EXPECT_TRUE(drawing->waitUntilDrawn(2min));
        const int on = bluePixels(Canvas(page, 2.0).image);
        if (row.onShows)
            EXPECT_GT(on, off * 2);
        else
            EXPECT_EQ(on, 0);
        EXPECT_EQ(drawing->outstanding(), 0) << "a look past its budget is not asked for again";
    }
}

// An ask is stopped only by a newer ask of the same asker for the same thing: a raster another
// asker or thing still waits for is drawn, and its asker told.
TEST_F(JXPageBaseDrawingTest, AnAskAnotherStillWaitsForIsNotStopped)
{
    JXAppearanceRasters::forgetKept();
    auto drawing = install(nullptr, 20s);
    const QByteArray content = "0 0 1 rg 0 0 20 10 re f";
    PdfBuilder b = PdfBuilder::withPages(1, "/MediaBox [0 0 20 10] /Contents 9 0 R");
    b.add(9, "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream");
    const QByteArray data = b.build();
    const auto view = std::make_shared<const int>(0);
    const auto thumbnails = std::make_shared<const int>(0);
    const int stamp = 0, otherStamp = 0;
    int viewTold = 0, thumbnailsTold = 0;
    const auto ask = [&](const std::shared_ptr<const int> &asker, const int *what, QSizeF pixels) {
        JXAppearanceRasters::Deferral deferral;
        deferral.drawing = drawing.get();
        deferral.asker = asker;
        deferral.what = what;
        deferral.arrived = [&, asker] { ++(asker == view ? viewTold : thumbnailsTold); };
        JXAppearanceRasters::setDeferral(&deferral);
        JXAppearanceRasters::raster(data, pixels, QRect());
        JXAppearanceRasters::setDeferral(nullptr);
        return deferral.pending;
    };
    EXPECT_TRUE(ask(view, &stamp, {40, 20}));
    EXPECT_TRUE(ask(thumbnails, &stamp, {40, 20}));
    EXPECT_TRUE(ask(view, &stamp, {80, 40}));
    EXPECT_EQ(JXAppearanceRasters::keptCount(), 2u) << "the thumbnails still wait at 40 by 20";
    EXPECT_TRUE(ask(view, &otherStamp, {60, 30}));
    EXPECT_EQ(JXAppearanceRasters::keptCount(), 3u) << "another stamp of the same look is not the same thing";
    EXPECT_TRUE(ask(view, &stamp, {100, 50}));
    EXPECT_EQ(JXAppearanceRasters::keptCount(), 3u) << "80 by 40 was wanted by the first stamp alone";
    EXPECT_TRUE(drawing->waitUntilDrawn(2min));
    EXPECT_EQ(thumbnailsTold, 1);
    EXPECT_EQ(viewTold, 3);
    EXPECT_FALSE(ask(thumbnails, &stamp, {40, 20}));
    EXPECT_FALSE(ask(view, &otherStamp, {60, 30}));
    EXPECT_FALSE(ask(view, &stamp, {100, 50}));
}

// Stamps of one look at different sub-pixel placements on one page are asked for together in
// one pass, not one after the other.
TEST_F(JXPageBaseDrawingTest, StampsSharingAnAppearanceAreAllAskedForInOnePass)
{
    JXAppearanceRasters::forgetKept();
    PdfBuilder b = PdfBuilder::withPages(1, "/MediaBox [0 0 300 400] /Annots [10 0 R 12 0 R 13 0 R]");
    b.add(10, "<< /Type /Annot /Subtype /Stamp /Rect [50 50 250 150] /F 4 /AP << /N 11 0 R >> >>");
    b.add(12, "<< /Type /Annot /Subtype /Stamp /Rect [50.3 160.4 250.3 260.4] /F 4 /AP << /N 11 0 R >> >>");
    b.add(13, "<< /Type /Annot /Subtype /Stamp /Rect [50.6 270.2 250.6 370.2] /F 4 /AP << /N 11 0 R >> >>");
    const QByteArray content = "0 0 1 rg 0 0 200 100 re f";
    b.add(11, "<< /Type /XObject /Subtype /Form /BBox [0 0 200 100] /Length " + QByteArray::number(content.size())
                  + " >>\nstream\n" + content + "\nendstream");
    auto document = documentFromData(b.build());
    ASSERT_TRUE(document);
    JXFolivoPage &page = *document->pages()[0];
    const Canvas atOnce(page, 1.5);
    page.fullyCache(false);
    JXAppearanceRasters::forgetKept();
    auto drawing = install(nullptr, 20s);
    const JXFolivoPage::AppearancesFromBackground asTheViewPaints;
    const Canvas waiting(page, 1.5);
    EXPECT_EQ(JXAppearanceRasters::keptCount(), 3u);
    EXPECT_TRUE(drawing->waitUntilDrawn(2min));
    EXPECT_EQ(Canvas(page, 1.5).image, atOnce.image);
}

// While an appearance is rastered at new pixels (a zoom, a sub-pixel move, a drag), the one kept
// at the old ones stands in, scaled; each newer ask stops the one it supersedes, and what
// arrives last is the picture drawn at once.
TEST_F(JXPageBaseDrawingTest, AnAppearanceAtNewPixelsShowsTheOldOneMeanwhileAndSupersedesItsEarlierAsk)
{
    JXAppearanceRasters::forgetKept();
    auto document = documentFromData(stampPage(1));
    ASSERT_TRUE(document);
    JXFolivoPage &page = *document->pages()[0];
    const Canvas atOnce(page, 2.5, QPointF(0.5, 0));
    const Canvas atOnceAtTwo(page, 2.0);
    page.fullyCache(false);
    JXAppearanceRasters::forgetKept();

    auto drawing = install(nullptr, 20s);
    const JXFolivoPage::AppearancesFromBackground asTheViewPaints;
    const Canvas first(page, 1.5);
    EXPECT_TRUE(drawing->waitUntilDrawn(2min));
    ASSERT_EQ(JXAppearanceRasters::keptCount(), 1u);
    // No events run between the asks below: nothing asked for can have arrived.
    const Canvas zooming(page, 2.0);
    EXPECT_NEAR(bluePixels(zooming.image), 400 * 200, 400 * 200 / 20) << "the old raster, stretched";
    const QRect stretched = blueBox(zooming.image), drawn = blueBox(atOnceAtTwo.image);
    EXPECT_LE((stretched.topLeft() - drawn.topLeft()).manhattanLength(), 2) << "where the stamp is";
    EXPECT_LE((stretched.bottomRight() - drawn.bottomRight()).manhattanLength(), 2);
    EXPECT_EQ(JXAppearanceRasters::keptCount(), 2u);
    const Canvas zoomed(page, 2.5);
    EXPECT_EQ(JXAppearanceRasters::keptCount(), 2u) << "the ask at 2.0 was stopped, not added to";
    // An imprint being dragged asks too, rather than holding the window while poppler draws.
    const std::shared_ptr<JXFolivoImprint> stamp = page.drawingImprints().at(0);
    stamp->beingDragged(1);
    const Canvas dragged(page, 2.5, QPointF(0.5, 0));
    EXPECT_GT(bluePixels(dragged.image), 0);
    EXPECT_EQ(JXAppearanceRasters::keptCount(), 2u) << "the drag's ask took the zoom's place";
    stamp->beingDragged(0);
    EXPECT_TRUE(drawing->waitUntilDrawn(2min));
    EXPECT_EQ(Canvas(page, 2.5, QPointF(0.5, 0)).image, atOnce.image);
}

// A placed picture poppler draws is made on a drawing thread onto the device pixels it covers,
// put down on them exactly as when drawn at once; moved, it shows its last drawing carried to
// the new place until the new one comes.
TEST_F(JXPageBaseDrawingTest, APlacedPictureComesFromTheBackgroundMatchesTheOneDrawnAtOnceAndMovesWhileRedrawn)
{
    KVPDFServices services = *KVPDFServices::installed();
    services.imagerPool = JXPDFImagerPool::shared();
    const KVPDFServices::Installer installed(std::move(services));
    JXAppearanceRasters::forgetKept();
    auto document = documentFromData(PdfBuilder::withPages(1, "/MediaBox [0 0 300 400]").build());
    ASSERT_TRUE(document);
    JXFolivoPage &page = *document->pages()[0];
    const QByteArray blue = "0 0 1 rg 0 0 100 50 re f 1 1 1 rg 20 10 30 30 re f";
    PdfBuilder picture = PdfBuilder::withPages(1, "/MediaBox [0 0 100 50] /Contents 9 0 R");
    picture.add(9, "<< /Length " + QByteArray::number(blue.size()) + " >>\nstream\n" + blue + "\nendstream");
    const auto placed = JXFolivoImprint::imprintWithImageRep(KVImageRep(KVImageRep::Kind::PDF, picture.build()), &page);
    ASSERT_TRUE(placed);
    placed->setXPosition(40.3f);
    placed->setYPosition(60.7f);
    page.insertImprint(placed, 0);
    const Canvas atOnce(page, 1.5, QPointF(0.25, 0));
    ASSERT_GT(bluePixels(atOnce.image), 100 * 50);
    page.fullyCache(false);

    auto drawing = install(nullptr, 20s);
    const JXFolivoPage::AppearancesFromBackground asTheViewPaints;
    const Canvas waiting(page, 1.5, QPointF(0.25, 0));
    EXPECT_EQ(bluePixels(waiting.image), 0);
    EXPECT_TRUE(drawing->waitUntilDrawn(2min));
    EXPECT_EQ(Canvas(page, 1.5, QPointF(0.25, 0)).image, atOnce.image);
    EXPECT_EQ(drawing->outstanding(), 0);

    placed->beingDragged(1);
    placed->setXPosition(50.7f);
    const Canvas moving(page, 1.5, QPointF(0.25, 0));
    EXPECT_GT(drawing->outstanding(), 0) << "asked for at its new place";
    EXPECT_NEAR(bluePixels(moving.image), bluePixels(atOnce.image), bluePixels(atOnce.image) / 10);
    EXPECT_NEAR(blueBox(moving.image).left(), blueBox(atOnce.image).left() + 10.4 * 1.5, 2) << "carried along";
    placed->beingDragged(0);
    EXPECT_TRUE(drawing->waitUntilDrawn(2min));
}

// Drawn in the background onto the device's own pixels, a stamp's look or a placed picture
// lands where the one drawn at once does, and that fills the imprint's box: on a device of two
// pixels a point too, and for a placed page turned by its own /Rotate whose crop box is smaller
// than its media box, drawn from its own bytes (as read from a file) or from its new drawing.
TEST_F(JXPageBaseDrawingTest, WhatIsDrawnInTheBackgroundLandsWhereTheOneDrawnAtOnceDoes)
{
    KVPDFServices services = *KVPDFServices::installed();
    services.imagerPool = JXPDFImagerPool::shared();
    const KVPDFServices::Installer installed(std::move(services));
    // Blue with a white square off its middle, so that a turn or a shift shows.
    const QByteArray content = "0 0 1 rg 0 0 100 50 re f 1 1 1 rg 20 10 15 15 re f";
    const auto picture = [&content](const QByteArray &boxes) {
        PdfBuilder b = PdfBuilder::withPages(1, boxes + " /Contents 9 0 R");
        b.add(9, "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream");
        return b.build();
    };
    const auto turned = [&picture](int rotate) {
        return picture("/MediaBox [0 0 100 50] /CropBox [10 5 70 45] /Rotate " + QByteArray::number(rotate));
    };
    struct Row {
        const char *what;
        QByteArray placed; // none: the stamp page
        bool drawnAnew;    // placed and moved, drawn anew into a page of its box; else its own bytes
        double ratio;
        int rotate = 0; // the placed page's own
        QPoint square;  // where the white square's top-left corner shows in the turned page, in points
        double shift = 0.25; // the page's, in pixels to the right
    };
    const Row rows[] = {
        {"a stamp, two pixels a point", {}, false, 2},
        {"a placed page, two pixels a point", picture("/MediaBox [0 0 100 50]"), true, 2},
        {"a placed page turned and cropped, its own bytes", turned(90), false, 1, 90, {5, 10}},
        {"a placed page turned and cropped, its own bytes, two pixels a point", turned(90), false, 2, 90, {5, 10}},
        {"a placed page turned and cropped, drawn anew", turned(90), true, 1, 90, {5, 10}},
        {"a placed page turned and cropped, drawn anew, two pixels a point", turned(90), true, 2, 90, {5, 10}},
        {"a placed page upside down and cropped, its own bytes", turned(180), false, 2, 180, {35, 5}},
        {"a placed page upside down and cropped, drawn anew", turned(180), true, 1, 180, {35, 5}},
        {"a placed page turned back and cropped, its own bytes", turned(270), false, 2, 270, {20, 35}},
        {"a placed page turned back and cropped, drawn anew", turned(270), true, 1, 270, {20, 35}},
        // Only the pixels on the canvas are rastered: an image's size is in pixels already.
        {"a stamp running past the canvas's edge, two pixels a point", {}, false, 2, 0, {}, 300.25},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        JXFolivoPage::setBackgroundDrawing(nullptr);
        JXAppearanceRasters::forgetKept();
        auto document =
            documentFromData(row.placed.isEmpty() ? stampPage(1) : PdfBuilder::withPages(1, "/MediaBox [0 0 300 400]").build());
        ASSERT_TRUE(document);
        JXFolivoPage &page = *document->pages()[0];
        QRectF box(50, 50, 200, 100); // the stamp's
        if (!row.placed.isEmpty()) {
            const JXFolivoImprint::Rerenderer rerenderer = JXFolivoImprint::setRerenderer({});
            if (row.drawnAnew)
                JXFolivoImprint::setRerenderer(rerenderer);
            const auto placed = JXFolivoImprint::imprintWithImageRep(KVImageRep(KVImageRep::Kind::PDF, row.placed), &page);
            ASSERT_TRUE(placed);
            placed->setXPosition(40.3f);
            placed->setYPosition(60.7f);
            page.insertImprint(placed, 0);
            JXFolivoImprint::setRerenderer(rerenderer);
            box = placed->bounds();
            EXPECT_EQ(placed->pdfImprint()->document()->pageAtIndex(0)->rotate().value_or(0), row.drawnAnew ? 0 : row.rotate);
            if (row.rotate) {
                // The white square shows which way it is turned and how far it is stretched: 15
                // points a side, blue a little past each of its sides.
                const QImage drawnAtOnce = Canvas(page, 1).image;
                const QPoint corner = QPoint(int(box.left()), int(page.bounds().height() - box.bottom())) + row.square;
                EXPECT_EQ(drawnAtOnce.pixel(corner + QPoint(7, 7)), qRgb(255, 255, 255));
                for (const QPoint past : {QPoint(-3, 7), QPoint(18, 7), QPoint(7, -3), QPoint(7, 18)})
                    EXPECT_EQ(drawnAtOnce.pixel(corner + past), qRgb(0, 0, 255)) << past.x() << "," << past.y();
                page.fullyCache(false);
            }
        }
        constexpr double kScale = 1.5;
        const QPointF shift(row.shift, 0);
        const Canvas atOnce(page, kScale, shift, row.ratio);
        // The box in device pixels, y down.
        const double ratio = row.ratio, height = page.bounds().height();
        const QRectF expected = QRectF((box.left() * kScale + shift.x()) * ratio, (height - box.bottom()) * kScale * ratio,
                                       box.width() * kScale * ratio, box.height() * kScale * ratio)
                                & QRectF(atOnce.image.rect());
        const QRect blue = blueBox(atOnce.image);
        EXPECT_LE(std::abs(blue.left() - expected.left()), 1.5) << "drawn at once";
        EXPECT_LE(std::abs(blue.top() - expected.top()), 1.5);
        EXPECT_LE(std::abs(blue.right() + 1 - expected.right()), 1.5);
        EXPECT_LE(std::abs(blue.bottom() + 1 - expected.bottom()), 1.5);
        page.fullyCache(false);
        JXAppearanceRasters::forgetKept();

        auto drawing = install(nullptr, 20s);
        const JXFolivoPage::AppearancesFromBackground asTheViewPaints;
        const Canvas waiting(page, kScale, shift, row.ratio);
        EXPECT_EQ(bluePixels(waiting.image), 0);
        EXPECT_TRUE(drawing->waitUntilDrawn(2min));
        EXPECT_EQ(Canvas(page, kScale, shift, row.ratio).image, atOnce.image);
        EXPECT_EQ(drawing->outstanding(), 0);
        EXPECT_LE(double(JXAppearanceRasters::keptBytes()), 4.5 * (expected.width() + 2) * (expected.height() + 2))
            << "rastered past the canvas";
        JXFolivoPage::setBackgroundDrawing(nullptr);
    }
    JXAppearanceRasters::forgetKept();
}

// The thumbnails' small image goes without an appearance still being rastered; when it comes
// the small image turns stale, the page says so, and the next one has it.
TEST_F(JXPageBaseDrawingTest, ASmallImageLeavesOutAnAppearanceUntilItComesAndIsThenMadeAgain)
{
    JXAppearanceRasters::forgetKept();
    auto document = documentFromData(stampPage(1));
    ASSERT_TRUE(document);
    JXFolivoPage &page = *document->pages()[0];
    auto drawing = install(nullptr, 20s);
    class Shown : public JXPageImageClient {
    public:
        bool windowIsVisible() const override { return true; }
        int thumbGeneration() const override { return 1; }
    } shown;
    int told = 0;
    KVObservation observation = KVNotificationCenter::defaultCenter().observe(
        JXFolivoDocument::pageAvailableNotification(), document.get(), [&told](const KVNotification &) { ++told; });
    std::optional<JXFolivoPage::SmallImageJob> job = page.smallImageJob(shown, 1, 150);
    ASSERT_TRUE(job);
    ASSERT_TRUE(page.finishSmallImage(shown, 1, *job, JXFolivoPage::drawSmallImageBase(*job)));
    EXPECT_EQ(bluePixels(page.cachedImageRep()), 0);
    EXPECT_EQ(told, 1);
    EXPECT_TRUE(drawing->waitUntilDrawn(2min));
    EXPECT_EQ(told, 2);
    EXPECT_EQ(page.cachedImageGeneration(), JXFolivoPage::kStaleSmallImageGeneration);
    EXPECT_EQ(bluePixels(page.cachedImageRep()), 0) << "shown until its successor comes";
    job = page.smallImageJob(shown, 1, 150);
    ASSERT_TRUE(job);
    ASSERT_TRUE(page.finishSmallImage(shown, 1, *job, JXFolivoPage::drawSmallImageBase(*job)));
    EXPECT_NEAR(bluePixels(page.cachedImageRep()), 100 * 50, 100 * 50 / 10);
    EXPECT_EQ(drawing->outstanding(), 0);

    // Released while its appearance was asked for, and asked for again: the drawing under way
    // when the raster comes finishes with it.
    JXAppearanceRasters::forgetKept();
    page.releaseCachedImage();
    job = page.smallImageJob(shown, 1, 150);
    ASSERT_TRUE(job);
    ASSERT_TRUE(page.finishSmallImage(shown, 1, *job, JXFolivoPage::drawSmallImageBase(*job)));
    EXPECT_EQ(bluePixels(page.cachedImageRep()), 0);
    page.releaseCachedImage();
    job = page.smallImageJob(shown, 1, 150);
    ASSERT_TRUE(job);
    const QImage base = JXFolivoPage::drawSmallImageBase(*job);
    const int toldBefore = told;
    EXPECT_TRUE(drawing->waitUntilDrawn(2min));
    EXPECT_EQ(told, toldBefore) << "no image held to turn stale";
    ASSERT_TRUE(page.finishSmallImage(shown, 1, *job, base));
    EXPECT_NEAR(bluePixels(page.cachedImageRep()), 100 * 50, 100 * 50 / 10);
}

// A drawing superseded while it runs, stuck where it never answers its abort question, counts as
// failed once given up on: it is not asked for again at as many pixels, which would take another
// thread for the whole budget at every zoom.
TEST_F(JXPageBaseDrawingTest, ASupersededDrawingThatSticksIsNotAskedForAgain)
{
    JXAppearanceRasters::forgetKept();
    std::atomic<bool> release{false};
    std::atomic<int> started{0};
    auto drawing = install(nullptr, 200ms);
    const auto owner = std::make_shared<const int>(0);
    const int picture = 0;
    const QByteArray data = "a picture";
    const auto ask = [&](QRect pixels) {
        JXAppearanceRasters::Deferral deferral;
        deferral.drawing = drawing.get();
        deferral.asker = owner;
        deferral.what = &picture;
        JXAppearanceRasters::setDeferral(&deferral);
        // Only the drawing at 400 pixels wide sticks.
        JXAppearanceRasters::rasterDrawing(data, QTransform(), pixels, [&, pixels](QPainter &, const std::function<bool()> &) {
            ++started;
            while (pixels.width() == 400 && !release)
                std::this_thread::sleep_for(5ms);
            return true;
        });
        JXAppearanceRasters::setDeferral(nullptr);
        return deferral.pending;
    };
    EXPECT_TRUE(ask(QRect(0, 0, 400, 200)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return started == 1; }, 5000));
    // A zoom: the first, running, is superseded.
    EXPECT_TRUE(ask(QRect(0, 0, 300, 150)));
    EXPECT_TRUE(drawing->waitUntilDrawn(2min)) << "the stuck one given up on past the budget";
    const size_t kept = JXAppearanceRasters::keptCount();
    EXPECT_FALSE(ask(QRect(0, 0, 400, 200)));
    EXPECT_FALSE(ask(QRect(0, 0, 500, 250)));
    EXPECT_EQ(drawing->outstanding(), 0);
    EXPECT_EQ(JXAppearanceRasters::keptCount(), kept + 1) << "only the failure, recorded once";
    EXPECT_TRUE(ask(QRect(0, 0, 350, 175))) << "fewer pixels are tried";
    release = true;
    drawing->shutdown();
    JXAppearanceRasters::forgetKept();
}

TEST_F(JXPageBaseDrawingTest, ADrawingThatNeverAnswersItsAbortQuestionIsGivenUpOnAndItsThreadReplaced)
{
    // Stuck where no abort question is asked, as inside poppler's reading of the form fields;
    // let go at the end so that the drawing object can be destroyed.
    std::atomic<bool> release{false};
    std::atomic<int> drawn{0};
    JXPageBaseDrawing::Settings settings;
    settings.threads = 1;
    settings.budget = 200ms;
    settings.drawer = [&](const JXPageBaseJob &job, const std::function<bool()> &) {
        while (job.pageIndex == 0 && !release)
            std::this_thread::sleep_for(5ms);
        ++drawn;
        QImage image(job.pixels, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::blue);
        return image;
    };
    auto drawing = std::make_unique<JXPageBaseDrawing>(std::move(settings));
    JXFolivoPage::setBackgroundDrawing(drawing.get());
    auto document = documentFromData(redSquarePages(2));
    ASSERT_TRUE(document);
    JXFolivoPage &stuck = *document->pages()[0];
    JXFolivoPage &next = *document->pages()[1];
    Canvas first(stuck, 1.0);
    std::this_thread::sleep_for(50ms);
    Canvas second(next, 1.0);
    EXPECT_TRUE(drawing->waitUntilDrawn(2min));
    EXPECT_TRUE(stuck.baseNotDrawn());
    EXPECT_FALSE(stuck.isDrawingBase());
    EXPECT_TRUE(next.hasPageCache());
    // Quitting does not wait for it either: the thread is left behind, and said to be, so that
    // the program can end without destroying poppler under it. It is let go only after the
    // shutdown returns: a shutdown that waited for it would never return.
    drawing->shutdown();
    EXPECT_TRUE(drawing->leftThreadsBehind());
    release = true;
    // The released thread ends; a second shutdown waits for it before the object goes.
    drawing->shutdown();
    drawing.reset();
    EXPECT_EQ(drawn.load(), 2);
}

namespace {

// Runs the main thread's events until `done` holds or `limit` passes.
bool runUntil(const std::function<bool()> &done, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

JXPageBaseJob jobFor(int pageIndex)
{
    JXPageBaseJob job;
    job.pageIndex = pageIndex;
    job.pixels = QSize(4, 4);
    job.pixelScale = 1;
    return job;
}

} // namespace

// A stuck drawing whose page stopped wanting it (scrolled away, zoomed) still holds its thread:
// it must be replaced, or a few such pages take every thread and no page ever draws again.
TEST_F(JXPageBaseDrawingTest, AStuckDrawingNoLongerWantedIsStillReplaced)
{
    std::atomic<bool> release{false};
    JXPageBaseDrawing::Settings settings;
    settings.threads = 1;
    settings.budget = 100ms;
    settings.drawer = [&](const JXPageBaseJob &job, const std::function<bool()> &) {
        while (job.pageIndex == 0 && !release)
            std::this_thread::sleep_for(5ms);
        return QImage(job.pixels, QImage::Format_ARGB32_Premultiplied);
    };
    auto drawing = std::make_unique<JXPageBaseDrawing>(std::move(settings));
    bool stuckAnswered = false;
    bool nextAnswered = false;
    auto stuck = drawing->request(jobFor(0), [&](QImage) { stuckAnswered = true; });
    ASSERT_TRUE(runUntil([&] { return stuck->state == JXPageBaseTicket::Drawing; }, 30s));
    JXPageBaseDrawing::cancel(stuck);
    drawing->request(jobFor(1), [&](QImage picture) { nextAnswered = !picture.isNull(); });
    EXPECT_TRUE(runUntil([&] { return nextAnswered; }, 30s)) << "the next page waits for ever behind the stuck one";
    EXPECT_FALSE(stuckAnswered) << "a page that stopped wanting its picture is not told";
    EXPECT_EQ(stuck->state, JXPageBaseTicket::Stuck);

    release = true;
    drawing.reset();
}

// A file whose reading never ends, as poppler's reading of some files' form fields: stuck once,
// it must hold one thread in all and have its other pages told at once, not parse anew and
// strand one more thread at every drawing; other files still draw, and should the reading end
// after all, its pages draw again.
// The pool runs on the test's clock, which moves only when the test moves it: "at once" is told
// while that clock stands still, where a page that waited for a reading of its own, or for the
// budget, would wait for ever. The drawing's own budget is out of reach, so nothing but the
// pool's refusal can answer a page of the endless file.
TEST(JXPDFImagerThreadsTest, AFileWhoseReadingNeverEndsHoldsOneThreadAndItsPagesAreToldAtOnce)
{
    const QByteArray endless = redSquarePages(20);
    const QByteArray other = redSquarePages(1, 2);
    std::atomic<bool> release{false};
    std::atomic<int> endlessReadings{0};
    std::atomic<int> reading{0};
    // Only a hang comes near it.
    constexpr auto kHang = 2min;
    std::atomic<std::chrono::steady_clock::rep> poolNow{0};
    const auto poolClock = [&poolNow] { return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(poolNow.load())); };
    const auto pool = JXPDFImagerPool::create(poolClock, [&](const QByteArray &data) {
        if (data == endless) {
            ++endlessReadings;
            ++reading;
            while (!release)
                std::this_thread::sleep_for(5ms);
            --reading;
        }
        return JXPDFImager::imagerWithData(data);
    });
    constexpr auto kBudget = 1s;
    pool->setOpeningBudget(kBudget);
    JXPageBaseDrawing::Settings settings;
    settings.threads = 3;
    settings.budget = 1h;
    settings.drawer = [&pool](const JXPageBaseJob &job, const std::function<bool()> &shouldAbort) {
        return JXPageBaseDrawing::drawPoppler(job, shouldAbort, *pool);
    };
    auto drawing = std::make_unique<JXPageBaseDrawing>(std::move(settings));

    std::mutex lock;
    std::vector<QImage> answers;
    const auto ask = [&](const QByteArray &data, int pageIndex) {
        JXPageBaseJob job = jobFor(pageIndex);
        job.data = data;
        drawing->request(job, [&](QImage picture) {
            std::lock_guard<std::mutex> guard(lock);
            answers.push_back(std::move(picture));
        });
    };
    const auto answered = [&] {
        std::lock_guard<std::mutex> guard(lock);
        return answers.size();
    };
    const auto allNotDrawn = [&] {
        std::lock_guard<std::mutex> guard(lock);
        return std::all_of(answers.begin(), answers.end(), [](const QImage &image) { return image.isNull(); });
    };
    // Whatever fails below, the reading is let go and the drawing's threads end before the
    // answers, the flags and the pool they use.
    const auto ended = qScopeGuard([&] {
        release = true;
        runUntil([&] { return reading == 0; }, kHang);
        drawing.reset();
    });

    // The first pages, asked together: one reading, the others wait for it, and are refused
    // once it has run past the budget.
    for (int page = 0; page < 3; ++page)
        ask(endless, page);
    ASSERT_TRUE(runUntil([&] { return reading == 1; }, kHang));
    EXPECT_EQ(answered(), 0u) << "refused before the reading ran past the budget";
    poolNow += std::chrono::steady_clock::duration(kBudget).count();
    ASSERT_TRUE(runUntil([&] { return answered() == 3; }, kHang));
    EXPECT_TRUE(allNotDrawn());
    // Every later drawing, as a scroll asks them one by one, is told while the pool's clock
    // stands still: none waits for a reading of its own or for a budget.
    for (int page = 3; page < 13; ++page) {
        ask(endless, page);
        ASSERT_TRUE(runUntil([&] { return answered() == size_t(page) + 1; }, kHang)) << "page " << page << " waited for a reading of its own";
    }
    EXPECT_TRUE(allNotDrawn());
    EXPECT_EQ(endlessReadings.load(), 1) << "each drawing parsed the file anew";
    EXPECT_EQ(reading.load(), 1);

    // Another file still draws meanwhile.
    ask(other, 0);
    ASSERT_TRUE(runUntil([&] { return answered() == 14; }, kHang));
    {
        std::lock_guard<std::mutex> guard(lock);
        EXPECT_FALSE(answers.back().isNull());
    }

    // The reading ends late: the file is taken as any other again.
    release = true;
    ASSERT_TRUE(runUntil([&] { return reading == 0; }, kHang));
    ASSERT_TRUE(runUntil(
        [&] {
            ask(endless, 5);
            if (!runUntil([&] { return answered() == 15; }, kHang))
                return true;
            std::lock_guard<std::mutex> guard(lock);
            if (!answers.back().isNull())
                return true;
            answers.pop_back();
            return false;
        },
        kHang));
    {
        std::lock_guard<std::mutex> guard(lock);
        ASSERT_EQ(answers.size(), 15u);
        EXPECT_FALSE(answers.back().isNull());
    }
}

// The budget counts from when a drawing begins, not from when it was asked for: a page that
// waited behind another and then draws within its budget is drawn, not given up on.
TEST_F(JXPageBaseDrawingTest, TheBudgetCountsFromTheStartOfDrawing)
{
    JXPageBaseDrawing::Settings settings;
    settings.threads = 1;
    settings.budget = 100ms;
    // Neither asks its abort question: only the deadline (budget plus its grace of 2 s) can stop
    // them. The first holds the one thread for 1.5 s, the second then draws for 1 s.
    settings.drawer = [&](const JXPageBaseJob &job, const std::function<bool()> &) {
        std::this_thread::sleep_for(job.pageIndex == 0 ? 1500ms : 1000ms);
        return QImage(job.pixels, QImage::Format_ARGB32_Premultiplied);
    };
    auto drawing = std::make_unique<JXPageBaseDrawing>(std::move(settings));
    int answered = 0;
    bool secondDrawn = false;
    auto first = drawing->request(jobFor(0), [&](QImage) { ++answered; });
    ASSERT_TRUE(runUntil([&] { return first->state == JXPageBaseTicket::Drawing; }, 30s));
    auto second = drawing->request(jobFor(1), [&](QImage picture) {
        ++answered;
        secondDrawn = !picture.isNull();
    });
    EXPECT_TRUE(runUntil([&] { return answered == 2; }, 30s));
    EXPECT_TRUE(secondDrawn) << "given up on 2.1 s after it was asked for, though it drew for 1 s";
    EXPECT_EQ(second->state, JXPageBaseTicket::Finished);
}

// What a free thread takes first: a page's own picture before anything drawn over pages (stamps,
// placed pictures), else a page with many stamps stays blank until every stamp is drawn; and
// among each, the newest ask, what the user looks at now. Pages asked one after another, as a
// scroll asks them, still let what lies over them through now and then.
TEST_F(JXPageBaseDrawingTest, PagesAreDrawnBeforeWhatLiesOverThemAndTheNewestFirst)
{
    struct Row {
        const char *asked; // in this order while the only thread is held: "P<n>" page n, "s<n>" stamp n
        const char *started;
    };
    const Row rows[] = {
        {"P0 s1 s2 s3", "P0 s3 s2 s1"},       // one paint: the page, then its stamps
        {"P0 s1 s2 P1 s3", "P1 P0 s3 s2 s1"}, // another page scrolled to meanwhile
        {"s1 P0 s2 P1 P2", "P2 P1 P0 s2 s1"},
        // a scroll asking page after page: the stamp waits behind three of them at most
        {"s1 P1 P2 P3 P4 P5 P6 P7 P8", "P8 P7 P6 s1 P5 P4 P3 P2 P1"},
        {"P1 s1 s2 P2 P3 P4 P5 P6 P7", "P7 P6 P5 s2 P4 P3 P2 s1 P1"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.asked);
        std::atomic<bool> release{false};
        std::mutex lock;
        QStringList started;
        const auto record = [&](const QString &what) {
            std::lock_guard<std::mutex> guard(lock);
            started << what;
        };
        JXPageBaseDrawing::Settings settings;
        settings.threads = 1;
        settings.drawer = [&](const JXPageBaseJob &job, const std::function<bool()> &) {
            if (job.pageIndex < 0)
                while (!release)
                    std::this_thread::sleep_for(2ms);
            else
                record("P" + QString::number(job.pageIndex));
            return QImage(job.pixels, QImage::Format_ARGB32_Premultiplied);
        };
        auto drawing = std::make_unique<JXPageBaseDrawing>(std::move(settings));
        int answered = 0;
        const auto holding = drawing->request(jobFor(-1), [&](QImage) { ++answered; });
        ASSERT_TRUE(runUntil([&] { return holding->state == JXPageBaseTicket::Drawing; }, 30s));
        const QStringList asks = QString(row.asked).split(' ');
        for (const QString &ask : asks) {
            JXPageBaseJob job = jobFor(ask.mid(1).toInt());
            if (ask.startsWith('s'))
                job.draw = [&, ask](const std::function<bool()> &) {
                    record(ask);
                    return QImage(4, 4, QImage::Format_ARGB32_Premultiplied);
                };
            drawing->request(std::move(job), [&](QImage) { ++answered; });
        }
        release = true;
        EXPECT_TRUE(runUntil([&] { return answered == int(asks.size()) + 1; }, 30s));
        EXPECT_EQ(started.join(' ').toStdString(), row.started);
    }
}

// A device pixel ratio of 1.25 at a large zoom gives pixel scales a float cannot hold to 1e-6:
// the fresh picture must count as the one asked for, or the page asks again for ever.
TEST_F(JXPageBaseDrawingTest, APictureAtAFractionalScaleIsNotAskedForAgain)
{
    JXPageBaseStandIn standIn;
    auto drawing = install(&standIn, 20s);
    // A small page, so that the picture stays within the cache at this scale.
    auto document = documentFromData(PdfBuilder::withPages(1, "/MediaBox [0 0 30 40]").build());
    ASSERT_TRUE(document);
    JXFolivoPage &page = *document->pages()[0];
    constexpr double kRatio = 1.25;
    float zoom = 29.3f;
    const auto floatError = [](float z) { return std::abs(double(float(double(z) * kRatio)) - double(z) * kRatio); };
    for (int i = 0; floatError(zoom) < 1e-6 && i < 1000; ++i)
        zoom += 0.0137f;
    ASSERT_GE(floatError(zoom), 1e-6);
    const auto paint = [&] {
        QImage image(int(std::ceil(30 * zoom * kRatio)), int(std::ceil(40 * zoom * kRatio)), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(kRatio);
        image.fill(Qt::gray);
        QPainter painter(&image);
        painter.setTransform(QTransform::fromScale(zoom, -zoom) * QTransform::fromTranslate(0, 40 * zoom));
        const QRectF all(QPointF(0, 0), page.bounds().size());
        page.drawIn(painter, false, zoom, &all);
    };
    paint();
    ASSERT_TRUE(drawing->waitUntilDrawn(2min));
    const int drawings = standIn.started.load();
    ASSERT_GE(drawings, 1);
    paint();
    EXPECT_EQ(drawing->outstanding(), 0) << "the picture just drawn was asked for again";
    EXPECT_TRUE(drawing->waitUntilDrawn(2min));
    EXPECT_EQ(standIn.started.load(), drawings);
}

namespace {

// A 400 x 300 pixel view at `zoom` whose top-left corner shows page point `topLeft`.
struct View {
    QImage image{400, 300, QImage::Format_ARGB32_Premultiplied};
    View(JXFolivoPage &page, double zoom, QPointF topLeft)
    {
        image.fill(Qt::gray);
        QPainter painter(&image);
        painter.setTransform(QTransform(zoom, 0, 0, -zoom, -topLeft.x() * zoom, topLeft.y() * zoom));
        const QRectF all(QPointF(0, 0), page.bounds().size());
        page.drawIn(painter, false, float(zoom), &all);
    }
    QRgb middle() const { return image.pixel(200, 150); }
};

} // namespace

// At a zoom where the whole page is too large to keep, the part in view is drawn in the
// background like a whole page: never on the main thread, and not asked for again while the
// view moves within the margin drawn around it.
TEST_F(JXPageBaseDrawingTest, APageTooLargeToKeepHasThePartInViewDrawnInTheBackground)
{
    JXPageBaseStandIn standIn;
    auto drawing = install(&standIn, 20s);
    auto document = documentFromData(redSquarePages(1));
    ASSERT_TRUE(document);
    JXFolivoPage &page = *document->pages()[0];
    constexpr double kZoom = 12; // 3600 x 4800 pixels: past the cache's budget
    ASSERT_GT(300 * kZoom * 400 * kZoom, JXFolivoPage::kCachePixelBudget);
    const QRectF inView(QPointF(100, 250 - 300 / kZoom), QSizeF(400 / kZoom, 300 / kZoom));

    const View asking(page, kZoom, QPointF(100, 250));
    EXPECT_NE(asking.middle(), qRgb(0, 0, 255)) << "nothing drawn before the picture comes";
    ASSERT_TRUE(drawing->waitUntilDrawn(2min));
    ASSERT_EQ(standIn.regions().size(), 1u);
    const QRectF region = standIn.regions().front();
    EXPECT_TRUE(region.contains(inView)) << "the part in view is drawn";
    EXPECT_TRUE(QRectF(0, 0, 300, 400).contains(region)) << "and nothing off the page";
    EXPECT_LE(region.width() * kZoom * region.height() * kZoom, JXFolivoPage::kCachePixelBudget);

    // The stand-in draws blue where poppler would draw the page's red square or nothing.
    EXPECT_EQ(View(page, kZoom, QPointF(100, 250)).middle(), qRgb(0, 0, 255));
    EXPECT_EQ(View(page, kZoom, QPointF(105, 245)).middle(), qRgb(0, 0, 255));
    EXPECT_EQ(drawing->outstanding(), 0) << "a small scroll stays within the part drawn";
    EXPECT_EQ(standIn.started.load(), 1);

    View(page, kZoom, QPointF(200, 100));
    ASSERT_TRUE(drawing->waitUntilDrawn(2min));
    ASSERT_EQ(standIn.regions().size(), 2u);
    EXPECT_TRUE(standIn.regions().back().contains(QRectF(QPointF(200, 100 - 300 / kZoom), QSizeF(400 / kZoom, 300 / kZoom))));
    EXPECT_EQ(View(page, kZoom, QPointF(200, 100)).middle(), qRgb(0, 0, 255));
}

// The part of a page drawn on its own is that part of the whole page drawn at the same scale.
TEST(JXPageBaseDrawingRegionTest, APartOfAPageIsThatPartOfTheWholePage)
{
    const QByteArray data = redSquarePages(1, 7);
    JXPageBaseJob whole;
    whole.data = data;
    whole.pixels = QSize(600, 800);
    whole.pixelScale = 2;
    const QImage all = JXPageBaseDrawing::drawPoppler(whole, [] { return false; });
    JXPageBaseJob part = whole;
    part.region = QRectF(QPointF(50, 90), QSizeF(120, 70)); // pixels 100..340 across, 480..620 down
    part.pixels = QSize(240, 140);
    const QImage piece = JXPageBaseDrawing::drawPoppler(part, [] { return false; });
    ASSERT_FALSE(all.isNull());
    ASSERT_EQ(piece.size(), QSize(240, 140));
    const QImage expected = all.copy(100, 800 - 320, 240, 140);
    int differing = 0, red = 0;
    for (int y = 0; y < 140; ++y)
        for (int x = 0; x < 240; ++x) {
            const QRgb a = piece.pixel(x, y), b = expected.pixel(x, y);
            differing += std::abs(qRed(a) - qRed(b)) > 8 || std::abs(qAlpha(a) - qAlpha(b)) > 8;
            red += qRed(a) > 200 && qAlpha(a) > 200;
        }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(red, 1000) << "the part holds some of the squares";
}

// A page that never ends at that zoom is told in the part in view, and not asked for again
// part by part as the view moves: each would hold a thread for the whole budget.
TEST_F(JXPageBaseDrawingTest, APageTooLargeToKeepThatNeverEndsIsToldAndNotAskedForAgainPartByPart)
{
    JXPageBaseStandIn standIn;
    standIn.stuckIndex = 0;
    auto drawing = install(&standIn, 200ms);
    auto document = documentFromData(redSquarePages(1));
    ASSERT_TRUE(document);
    JXFolivoPage &page = *document->pages()[0];
    View(page, 12, QPointF(100, 250));
    ASSERT_TRUE(drawing->waitUntilDrawn(2min));
    EXPECT_TRUE(page.baseNotDrawn());
    View(page, 12, QPointF(200, 100));
    View(page, 12, QPointF(10, 390));
    EXPECT_EQ(drawing->outstanding(), 0);
    EXPECT_EQ(standIn.started.load(), 1);
}

// One page of 20 by 10 points filled with `rgb` ("1 0 0" for red).
QByteArray filledPage(const QByteArray &rgb)
{
    const QByteArray content = rgb + " rg 0 0 20 10 re f";
    PdfBuilder b = PdfBuilder::withPages(1, "/MediaBox [0 0 20 10] /Contents 9 0 R");
    b.add(9, "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream");
    return b.build();
}

// 'r', 'g' or 'b' for a pixel of about that colour, '?' for any other.
char colourLetterAt(const QImage &image, int x, int y)
{
    if (!image.valid(x, y))
        return '?';
    const QRgb pixel = image.pixel(x, y);
    const auto high = [](int v) { return v > 200; };
    const auto low = [](int v) { return v < 60; };
    if (high(qRed(pixel)) && low(qGreen(pixel)) && low(qBlue(pixel)))
        return 'r';
    if (low(qRed(pixel)) && high(qGreen(pixel)) && low(qBlue(pixel)))
        return 'g';
    if (low(qRed(pixel)) && low(qGreen(pixel)) && high(qBlue(pixel)))
        return 'b';
    return '?';
}

// Asks for rasters of one thing of one asker as a page does while the view paints.
struct Asking {
    JXPageBaseDrawing *drawing = nullptr;
    std::shared_ptr<const int> owner = std::make_shared<const int>(0);
    int thing = 0;
    bool pending = false;

    QImage operator()(const std::function<QImage()> &ask)
    {
        JXAppearanceRasters::Deferral deferral;
        deferral.drawing = drawing;
        deferral.asker = owner;
        deferral.what = &thing;
        JXAppearanceRasters::setDeferral(&deferral);
        const QImage image = ask();
        JXAppearanceRasters::setDeferral(nullptr);
        pending = deferral.pending;
        return image;
    }
    // A look known as "the look" whatever the bytes drawn, `width` pixels wide and half as high.
    QImage raster(const QByteArray &data, double width)
    {
        return (*this)([&] {
            return JXAppearanceRasters::raster(data, QSizeF(width, width / 2), QRect(), [] { return QByteArray("the look"); });
        });
    }
    // A drawing of the caller's own over 20 by 10 units at `scale` device pixels a unit, filled
    // with `colour`, or failing (stopped) for a colour of none.
    QImage drawn(double scale, std::optional<QColor> colour)
    {
        return (*this)([&] {
            return JXAppearanceRasters::rasterDrawing("the look", QTransform::fromScale(scale, scale),
                                                      QRectF(0, 0, 20 * scale, 10 * scale).toAlignedRect(),
                                                      [colour](QPainter &painter, const std::function<bool()> &) {
                                                          if (colour)
                                                              painter.fillRect(QRectF(0, 0, 20, 10), *colour);
                                                          return bool(colour);
                                                      });
        });
    }
    // Whichever of the two above, by `kind`: scale 1 is 20 pixels wide.
    QImage ask(bool ownDrawing, double scale, char colour)
    {
        if (ownDrawing)
            return drawn(scale, colour == 'r'   ? std::optional<QColor>(Qt::red)
                                : colour == 'g' ? std::optional<QColor>(Qt::green)
                                : colour == 'b' ? std::optional<QColor>(Qt::blue)
                                                : std::nullopt);
        const QByteArray data = colour == 'r'   ? filledPage("1 0 0")
                                : colour == 'g' ? filledPage("0 1 0")
                                : colour == 'b' ? filledPage("0 0 1")
                                                : QByteArray("no page at all");
        return raster(data, 20 * scale);
    }
};

// Every pixel of `image` that 20 by 10 units at `scale` pixels a unit cover whole, of colour
// `colour`: a few at their edges and their middle looked at.
bool filledWith(const QImage &image, char colour, double scale)
{
    const int r = int(20 * scale) - 1, b = int(10 * scale) - 1;
    for (const QPoint at : {QPoint(0, 0), QPoint(r, 0), QPoint(0, b), QPoint(r, b), QPoint(r / 2, b / 2)})
        if (colourLetterAt(image, at.x(), at.y()) != colour)
            return false;
    return true;
}

// While a raster is on its way, the kept one of the same look nearest in scale stands in (one
// far smaller blown up would be a blur, one far larger costs more to carry), whichever kind of
// raster it is.
TEST_F(JXPageBaseDrawingTest, TheStandInIsTheKeptRasterNearestInScale)
{
    struct Row {
        double asked;
        char standIn; // kept: red at scale 1, green at scale 4
    };
    const Row rows[] = {{3.5, 'g'}, {1.5, 'r'}, {2.1, 'g'}, {1.9, 'r'}, {8, 'g'}, {0.5, 'r'}, {4, 'g'}};
    auto drawing = install(nullptr, 20s);
    for (const bool ownDrawing : {false, true}) {
        SCOPED_TRACE(ownDrawing ? "a drawing of the caller's own" : "a one-page PDF");
        JXAppearanceRasters::forgetKept();
        Asking asking{drawing.get()};
        // One after the other: a newer ask of the same thing would stop the older.
        asking.ask(ownDrawing, 1, 'r');
        ASSERT_TRUE(drawing->waitUntilDrawn(2min));
        asking.ask(ownDrawing, 4, 'g');
        ASSERT_TRUE(drawing->waitUntilDrawn(2min));
        ASSERT_TRUE(filledWith(asking.ask(ownDrawing, 1, 'r'), 'r', 1));
        ASSERT_TRUE(filledWith(asking.ask(ownDrawing, 4, 'g'), 'g', 4));
        for (const Row &row : rows) {
            SCOPED_TRACE(row.asked);
            // Asked for blue at a sub-pixel offset from the kept ones' scales: what shows now
            // is the stand-in, carried to the pixels asked for.
            const double scale = row.asked + 0.01;
            const QImage shown = asking.ask(ownDrawing, scale, 'b');
            EXPECT_TRUE(asking.pending);
            EXPECT_EQ(shown.size(), ownDrawing ? QRectF(0, 0, 20 * scale, 10 * scale).toAlignedRect().size()
                                               : QSizeF(20 * scale, 10 * scale).toSize());
            EXPECT_TRUE(filledWith(shown, row.standIn, scale));
        }
        EXPECT_TRUE(drawing->waitUntilDrawn(2min));
    }
    JXAppearanceRasters::forgetKept();
}

// A raster that fails (or outlives its budget) at a size leaves the kept one of the same look
// nearest in scale standing in, as while it was on its way, rather than nothing: at that size,
// and at the larger ones no longer asked for.
TEST_F(JXPageBaseDrawingTest, AFailedRasterLeavesTheKeptOneStandingIn)
{
    auto drawing = install(nullptr, 20s);
    for (const bool ownDrawing : {false, true}) {
        SCOPED_TRACE(ownDrawing ? "a drawing of the caller's own" : "a one-page PDF");
        JXAppearanceRasters::forgetKept();
        Asking asking{drawing.get()};
        asking.ask(ownDrawing, 1, 'g');
        ASSERT_TRUE(drawing->waitUntilDrawn(2min));
        // Zoomed: the one asked for at 3 fails ('?').
        EXPECT_TRUE(filledWith(asking.ask(ownDrawing, 3, '?'), 'g', 3)) << "on its way";
        ASSERT_TRUE(drawing->waitUntilDrawn(2min));
        const QImage failed = asking.ask(ownDrawing, 3, '?');
        EXPECT_FALSE(asking.pending);
        EXPECT_EQ(failed.size(), QSize(60, 30));
        EXPECT_TRUE(filledWith(failed, 'g', 3)) << "failed";
        const QImage refused = asking.ask(ownDrawing, 4, '?');
        EXPECT_FALSE(asking.pending) << "more pixels than failed are not asked for";
        EXPECT_EQ(refused.size(), QSize(80, 40));
        EXPECT_TRUE(filledWith(refused, 'g', 4)) << "not asked for";
        EXPECT_EQ(drawing->outstanding(), 0);
        // One nearer in scale comes: it stands in from then on.
        asking.ask(ownDrawing, 2.5, 'b');
        EXPECT_TRUE(asking.pending);
        ASSERT_TRUE(drawing->waitUntilDrawn(2min));
        EXPECT_TRUE(filledWith(asking.ask(ownDrawing, 3, '?'), 'b', 3)) << "a nearer one kept";
        EXPECT_FALSE(asking.pending);
        // The raster kept stays what it was.
        EXPECT_TRUE(filledWith(asking.ask(ownDrawing, 1, 'g'), 'g', 1));
        EXPECT_FALSE(asking.pending);
    }
    JXAppearanceRasters::forgetKept();
}

TEST(JXPDFImagerAbortTest, AnAbortAnsweredTrueStopsTheDrawingAndLeavesThePictureUndrawn)
{
    const QByteArray data = redSquarePages(1, 3000);
    std::shared_ptr<JXPDFImager> imager = JXPDFImager::imagerWithData(data);
    ASSERT_TRUE(imager);
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop);
        int asked = 0;
        imager->setShouldAbort([&asked, stop] {
            ++asked;
            return stop;
        });
        QImage image(300, 400, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            painter.translate(0, 400);
            painter.scale(1, -1);
            imager->drawPage(0, 0, true, painter);
        }
        EXPECT_GT(asked, 0);
        EXPECT_EQ(imager->drawingWasAborted(), stop);
        EXPECT_EQ(image.pixelColor(150, 200).alpha() != 0, !stop);
    }
}

TEST(JXPDFImagerAbortTest, TheEnginesDrawingAsksThroughThePoolAndLeavesNoQuestionBehind)
{
    const QByteArray data = redSquarePages(1, 3000);
    const std::shared_ptr<JXPDFImagerPool> pool = JXPDFImagerPool::create();
    const auto drawn = [](KVPDFImager &imager, const std::function<bool()> &shouldAbort, bool *whole) {
        QImage image(300, 400, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        if (shouldAbort)
            *whole = imager.drawPageUnlessAborted(0, 0, painter, shouldAbort);
        else
            imager.drawPage(0, 0, painter);
        painter.end();
        // The squares fill 100 to 250 across and 200 to 300 down.
        return image.pixelColor(150, 250).alpha() != 0;
    };
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop);
        std::shared_ptr<KVPDFImager> imager = pool->pooledPDFImagerForData(data);
        ASSERT_TRUE(imager);
        int asked = 0;
        bool whole = !stop;
        EXPECT_EQ(drawn(
                      *imager, [&asked, stop] { return ++asked, stop; }, &whole),
                  !stop);
        EXPECT_GT(asked, 0);
        EXPECT_EQ(whole, !stop);
        imager->returnToPool();
        // The next taker of the same parsed copy draws whole and is asked nothing.
        imager = pool->pooledPDFImagerForData(data);
        const int before = asked;
        EXPECT_TRUE(drawn(*imager, {}, &whole));
        EXPECT_EQ(asked, before);
        imager->returnToPool();
    }
}

} // namespace
