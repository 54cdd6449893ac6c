// The thumbnail view's core: the zoom and its slider, selection by the mouse and the keys, the
// delayed reload of an edited page, a save renewing the images, a page the imager cannot draw,
// the background threads left alone by paints, and following the document view. Pictures of
// the view go to FOLIVO_THUMB_SHOTS (a folder) when it is set.
#include "JXFolivoThumbDisplay.h"

#include "JXAppearanceRasters.h"
#include "JXDisplayTestSupport.h"
#include "JXFolivoDocument.h"
#include "JXFolivoDocumentWindow.h"
#include "JXFolivoPage.h"
#include "JXFolivoTextEditor.h"
#include "JXFolivoTextImprint.h"
#include "JXPageBaseDrawing.h"
#include "JXPageImageQueue.h"
#include "JXThumbDisplayRules.h"
#include "KVProcess.h"
#include "support/PdfBuilder.h"

#include <QApplication>
#include <QDir>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <optional>

namespace {

using Hit = JXSignedRange;
using Range = JXPageSelection::Range;

// A hit is a page index with a marker in the length field that tells a page from a gap. The click
// test's `pointOf` reads the marker back to choose between a page's centre and the middle of a
// gap.
constexpr Hit page(int64_t index) { return {index, JXSignedRange::kPageHit}; }
// The gap takes the index of the page before it, so `gapAfter(-1)` is the place in front of the
// first page.
constexpr Hit gapAfter(int64_t index) { return {index, JXSignedRange::kGapHit}; }

// Does nothing while the folder variable is unset or empty, so ordinary runs write no files. The
// result of the save is not checked: a picture that cannot be written fails no test.
void thumbShot(QWidget *widget, const char *name)
{
    const QByteArray folder = qgetenv("FOLIVO_THUMB_SHOTS");
    if (folder.isEmpty())
        return;
    // Saving an image does not create folders, so the whole path has to exist first.
    QDir().mkpath(QString::fromLocal8Bit(folder));
    widget->grab().save(QDir(QString::fromLocal8Bit(folder)).filePath(QString::fromLatin1(name) + ".png"));
}

// `count` Letter pages, each with a coloured square, so a small image is not blank.
QByteArray squaresFile(int count)
{
    // Objects are numbered 1 for the catalog, 2 for the page tree, 3 onwards for the pages, and
    // the number after the last page for the one content stream they all share. With `count` 2 the
    // pages are 3 and 4 and the stream is 5.
    PdfBuilder b;
    b.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    QByteArray kids;
    // The square runs from (100, 300) to (500, 700) in page points, so the middle of a Letter
    // page, (306, 396), lies inside it. The tests that look at the middle pixel depend on that.
    const QByteArray content = "0.2 0.4 0.8 rg 100 300 400 400 re f";
    const int contents = 3 + count;
    for (int i = 0; i < count; ++i) {
        // Kids are listed in the order of the loop, so the page at index i is object 3 + i.
        kids += QByteArray::number(3 + i) + " 0 R ";
        b.add(3 + i,
              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " + QByteArray::number(contents) + " 0 R >>");
    }
    // The length counts the drawing operators alone, without the line breaks that set them off
    // from `stream` and `endstream`.
    b.add(contents, "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream");
    // The page tree comes last because its list of kids is complete only after the loop. The pages
    // name it by number, so they can be added before it.
    b.add(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(count) + " >>");
    return b.build();
}

// A queue whose threads never get to draw: the user is always acting. What the view asked for
// stays in it to be read.
JXPageImageQueue::Settings neverServed()
{
    JXPageImageQueue::Settings settings;
    // The clock is read at each call, so the last action stays an hour ahead however long the test
    // runs. A fixed moment would be overtaken in time.
    settings.lastInteraction = [] { return std::chrono::steady_clock::now() + std::chrono::hours(1); };
    return settings;
}

// A queue that serves at once, drawing every base through `drawBase`.
JXPageImageQueue::Settings servedAtOnce()
{
    JXPageImageQueue::Settings settings;
    // The clock's epoch stands for a user who has been idle since long ago, which leaves the queue
    // nothing to wait for.
    settings.lastInteraction = [] { return std::chrono::steady_clock::time_point{}; };
    return settings;
}

// A queue that holds its requests back until `open` is set, then serves all it holds.
JXPageImageQueue::Settings heldUntil(std::shared_ptr<std::atomic<bool>> open)
{
    JXPageImageQueue::Settings settings;
    // The lambda holds its own share of the flag, so the flag lives as long as the queue's
    // settings do. It is atomic because the test sets it while the queue's threads may be reading
    // it.
    settings.lastInteraction = [open] {
        return *open ? std::chrono::steady_clock::time_point{} : std::chrono::steady_clock::now() + std::chrono::hours(1);
    };
    return settings;
}

// Counts entries instead of answering yes or no: a page asked for again while its first request
// still waits is in the list twice, and the delay tests tell 1 from 2.
long countOf(const std::vector<std::shared_ptr<JXFolivoPage>> &pages, const JXFolivoPage *page)
{
    return long(std::count_if(pages.begin(), pages.end(), [page](const auto &p) { return p.get() == page; }));
}

// Returns the selected indices in ascending order whatever order they were selected in. A
// selection that holds just a gap gives an empty list.
std::vector<long> selectedIndices(const JXPageSelection &selection, long count)
{
    std::vector<long> pages;
    for (long i = 0; i < count; ++i)
        if (selection.selectsPage(i))
            pages.push_back(i);
    return pages;
}

} // namespace

// ---- Rules ---------------------------------------------------------------------------------------

TEST(JXThumbDisplayRules, TheSliderSpansPointFourToTwoAndBothEndsStillAllowTheirZoom)
{
    struct Row {
        int slider;
        double zoom;
    };
    // The zoom is 0.4 plus 1.6 times the slider's hundredth part: 50 gives 0.4 + 0.8 = 1.2. Values
    // off the slider are held to its ends, so -5 gives 0.4 and 130 gives 2.0.
    for (const Row &row : {Row{0, 0.4}, Row{100, 2.0}, Row{50, 1.2}, Row{-5, 0.4}, Row{130, 2.0}}) {
        SCOPED_TRACE(row.slider);
        EXPECT_DOUBLE_EQ(JXThumbDisplayRules::zoomForSliderValue(row.slider), row.zoom);
        // The way back cannot restore a value that was off the slider: 130 became 2.0, and 2.0 is
        // slider value 100. Hence the clamp on the expected side.
        EXPECT_EQ(JXThumbDisplayRules::sliderValueForZoom(row.zoom), std::clamp(row.slider, 0, 100));
    }
    // Each end refuses one direction, and only once the zoom is past it: 2.01 may still zoom out
    // but not in, and 0.39 may still zoom in but not out.
    struct Limit {
        double zoom;
        bool in;
        bool out;
    };
    // The slider's lowest zoom held in single precision (0.40000000596) still counts as above
    // 0.4; 2.0 itself still zooms in.
    for (const Limit &row : {Limit{2.0, true, true}, Limit{2.01, false, true}, Limit{0.4, true, true},
                             Limit{double(0.4f), true, true}, Limit{0.39, true, false}, Limit{0.9, true, true}}) {
        SCOPED_TRACE(row.zoom);
        EXPECT_EQ(JXThumbDisplayRules::isZoomInOK(row.zoom), row.in);
        EXPECT_EQ(JXThumbDisplayRules::isZoomOutOK(row.zoom), row.out);
    }
}

TEST(JXThumbDisplayRules, ADragCoversThePagesBetweenItsHitsWithAGapLyingBetweenItsTwoPages)
{
    // The range is a first page and a count, not a first and a last page. Dragging up from page 5
    // to page 2 covers 2, 3, 4 and 5, so it is {2, 4}.
    struct Row {
        const char *name;
        Hit start, end;
        Range range;
    };
    // A gap after page n lies between n and n + 1, so a drag takes in the pages on the far side of
    // it: from the gap after 1 to the gap after 4 are pages 2, 3 and 4, {2, 3}. A gap to itself
    // covers no page but keeps its place, as {4, 0} for the gap after 3.
    const Row rows[] = {
        {"page to page, downwards", page(1), page(3), {1, 3}},
        {"page to page, upwards", page(5), page(2), {2, 4}},
        {"the same page", page(4), page(4), {4, 1}},
        {"gap after 1 to page 4", gapAfter(1), page(4), {2, 3}},
        {"page 4 to the gap after 1", page(4), gapAfter(1), {2, 3}},
        {"gap to gap", gapAfter(1), gapAfter(4), {2, 3}},
        {"a gap to itself", gapAfter(3), gapAfter(3), {4, 0}},
        {"the gap before the first page to page 2", gapAfter(-1), page(2), {0, 3}},
        {"page 0 to the gap before it", page(0), gapAfter(-1), {0, 1}},
        {"page 2 to the gap after it", page(2), gapAfter(2), {2, 1}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(JXThumbDisplayRules::rangeForSelection(row.start, row.end), row.range);
    }
}

TEST(JXThumbDisplayRules, SmallImagesAreAsWideAsTheThumbnailInDevicePixels)
{
    struct Row {
        double pageWidth, scale, ratio;
        int width;
    };
    // The width is page width times scale times pixel ratio, brought to whole pixels: 612 x 0.9 x
    // 0.163 is 89.78 and gives 90, and at ratio 2 it is 179.56 and gives 180. An empty page or a
    // scale that is not a number gives 0, and 4096 is the ceiling for huge pages.
    const Row rows[] = {
        {612, 0.9 * 0.163, 1, 90},  // 89.78: a pixel short would blur
        {612, 0.9 * 0.163, 2, 180}, // a high-density screen
        {612, 2.0 * 0.163, 1, 200}, // at the largest zoom, still drawn small, never in full
        {0, 0.9, 1, 0},
        {612, std::nan(""), 1, 0},
        {1e9, 1, 1, 4096},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.pageWidth);
        EXPECT_EQ(JXThumbDisplayRules::smallImageWidth(row.pageWidth, row.scale, row.ratio), row.width);
    }
}

TEST(JXThumbDisplayRules, OverTheBudgetTheImagesFurthestFromViewGoFirstAndThoseInViewStay)
{
    using Held = JXThumbDisplayRules::HeldImage;
    // Seven images of 10 bytes make 70. With pages 5 to 7 in view, page 20 is 13 away, pages 0 and
    // 12 are both 5 away, and page 1 is 4 away.
    const std::vector<Held> held = {{0, 10}, {1, 10}, {5, 10}, {6, 10}, {7, 10}, {12, 10}, {20, 10}};
    struct Row {
        const char *name;
        size_t budget;
        std::vector<long> dropped;
    };
    // Images are dropped one at a time until the rest fit. For a budget of 40, dropping 20, 12 and
    // 0 brings 70 down to 40. For a budget of 0 page 1 goes as well, and the 30 bytes in view stay
    // although they are over the budget.
    const Row rows[] = {
        {"within the budget", 70, {}},
        {"one over", 65, {20}},
        {"the far end, then the later of two as far", 40, {20, 12, 0}},
        {"never the pages in view", 0, {20, 12, 0, 1}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The order of the list is checked too, not just its members. The bounds 5 and 7 are the
        // first and last page in view, both included.
        EXPECT_EQ(JXThumbDisplayRules::imagesToDrop(held, 5, 7, row.budget), row.dropped);
    }
}

// ---- The view ------------------------------------------------------------------------------------

class JXFolivoThumbDisplayTest : public testing::Test {
protected:
    void SetUp() override { resetViewDefaults(); }

    // The view over `count` pages, `width` wide, shown; its images from `queue` (one that never
    // draws unless a test says otherwise).
    void show(int count, int width = 420, JXPageImageQueue::Settings settings = neverServed(), QByteArray file = {})
    {
        // The queue is made before the view because the view is handed a bare pointer to it and
        // may ask for images as soon as it is shown.
        queue = std::make_unique<JXPageImageQueue>(std::move(settings));
        document = std::make_shared<JXFolivoDocument>();
        // A file that is passed in decides its own number of pages; `count` matters only for the
        // generated squares.
        ASSERT_TRUE(document->readFromData(file.isEmpty() ? squaresFile(count) : file, JXFolivoDocument::pdfTypeName()));
        view = std::make_unique<JXFolivoThumbDisplay>(document, nullptr);
        view->setImageQueue(queue.get());
        view->resize(width, 500);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        // Lets the events left over from showing the window run, so that a test starts from a view
        // that has settled at its size.
        QCoreApplication::processEvents();
    }

    void TearDown() override
    {
        // The view goes first because it holds a bare pointer to the queue. The document is still
        // alive while the queue is torn down.
        view.reset();
        queue.reset();
    }

    // The rectangle is in canvas coordinates, which do not move with scrolling, and is worked out
    // anew at each call, so it follows zooms, turned pages and resizes. For a point in the
    // viewport a test has to take off the scroll position.
    QRectF rectOf(long index) { return view->documentOrganizer().rectForPageNo(index, view->canvasFrame()); }
    QPointF centreOf(long index) { return rectOf(index).center(); }
    // Half-way between page `index` and the next one on its line.
    QPointF gapAfterPoint(long index)
    {
        const QRectF left = rectOf(index);
        const QRectF right = rectOf(index + 1);
        // If the two pages were on different lines, the middle between them would be no gap at
        // all. This makes such a layout fail here with the page numbers instead of later with a
        // puzzling selection.
        EXPECT_NEAR(left.center().y(), right.center().y(), 1) << "pages " << index << " and " << index + 1 << " share a line";
        return QPointF((left.right() + right.left()) / 2, left.center().y());
    }
    void click(QPointF at, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // Press and release take canvas points, the same kind `centreOf` and `gapAfterPoint`
        // return, so no conversion to the viewport is needed. The release belongs to the click: on
        // a page already selected it is what narrows the selection.
        view->mouseDownInDocument(at, modifiers);
        view->mouseUpInDocument(at);
    }
    std::vector<long> selected() { return selectedIndices(view->pageSelection(), long(document->pageCount())); }

    // Members are destroyed in reverse order, so even without `TearDown` the view would go before
    // the queue it points to.
    std::unique_ptr<JXPageImageQueue> queue;
    std::shared_ptr<JXFolivoDocument> document;
    std::unique_ptr<JXFolivoThumbDisplay> view;
};

TEST_F(JXFolivoThumbDisplayTest, TheSliderAndTheZoomFollowEachOther)
{
    show(6);
    QSlider slider(Qt::Horizontal);
    // Connecting the slider sets it from the zoom the view already has, here 0.9: 0.5 / 1.6 is
    // 0.3125, which becomes 31.
    view->setZoomSlider(&slider);
    // 0.9 lies 0.5 of the 1.6 the slider spans above its 0.4.
    EXPECT_EQ(slider.value(), 31);
    // The image width grows with the pixel ratio: at ratio 2 the lowest zoom would ask for 80
    // pixels instead of 40, and the table would not hold.
    if (view->devicePixelRatioF() != 1)
        GTEST_SKIP() << "the widths below are for one device pixel per point of the view";
    // The images are asked for at the width the zoom shows: 612 points x 0.163 x the zoom.
    struct Row {
        int slider;
        double zoom;
        int imageWidth;
    };
    // Slider 25 gives 0.4 + 0.25 x 1.6 = 0.8, and 612 x 0.163 x 0.8 = 79.8, so images 80 pixels
    // wide.
    for (const Row &row : {Row{0, 0.4, 40}, Row{100, 2.0, 200}, Row{25, 0.8, 80}}) {
        SCOPED_TRACE(row.slider);
        // A slider reports only a value that differs from its last one. Starting from 31, the
        // steps to 0, 100 and 25 are each a change, so the view hears of each.
        slider.setValue(row.slider);
        EXPECT_DOUBLE_EQ(view->currentZoom(), row.zoom);
        EXPECT_NEAR(view->documentOrganizer().scale(), row.zoom * 0.163, 1e-9);
        EXPECT_EQ(view->smallImageWidthForPage(0), row.imageWidth);
    }
    EXPECT_TRUE(view->isZoomInOK());
    slider.setValue(0);
    EXPECT_TRUE(view->isZoomOutOK());
    view->setCurrentZoom(1.5);
    view->setZoom(1.5);
    // The other direction: a zoom set on the view moves the slider. (1.5 - 0.4) / 1.6 is 0.6875,
    // so the value is rounded to 69, not cut to 68.
    EXPECT_EQ(slider.value(), 69);
}

TEST_F(JXFolivoThumbDisplayTest, AfterZoomChangesEveryImageEndsAtTheWidthOfTheLastZoom)
{
    // The queue is held back while the zoom changes twice, so requests at three widths could
    // wait in it together; then it serves all it holds.
    auto open = std::make_shared<std::atomic<bool>>(false);
    show(4, 420, heldUntil(open));
    QSlider slider(Qt::Horizontal);
    view->setZoomSlider(&slider);
    // The zooms are 2.0, 0.4 and 0.8. `repaint` paints at once instead of merging with a later
    // paint, so the view gets to ask at each width before the slider moves on.
    for (int value : {100, 0, 25}) {
        slider.setValue(value);
        view->viewport()->repaint();
    }
    *open = true;
    // Both conditions are needed: a request that a thread has taken out is no longer queued but
    // may still be drawing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return queue->queuedCount() == 0 && queue->cachingThreads() == 0; }, 10000));
    QCoreApplication::processEvents();
    for (long i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const QImage image = document->pages()[size_t(i)]->cachedImageRep();
        ASSERT_FALSE(image.isNull());
        // Comparing with the width for the present zoom catches a late image made for one of the
        // two earlier zooms, which would be drawn too large or too small.
        EXPECT_EQ(image.width(), view->smallImageWidthForPage(i));
    }
}

// The sidebar shows another pane (the search) before the queue serves what the thumbnails asked
// for: the queue lets those requests go, and the thumbnails, shown again, ask anew instead of
// keeping blank frames.
TEST_F(JXFolivoThumbDisplayTest, ThumbnailsHiddenBeforeTheirImagesCameAskAgainWhenShown)
{
    auto open = std::make_shared<std::atomic<bool>>(false);
    show(4, 420, heldUntil(open));
    view->viewport()->repaint();
    // Without requests waiting at this point, hiding the view would have nothing to let go and the
    // rest would prove nothing.
    ASSERT_GT(queue->queuedCount(), 0u);
    // The view is hidden before the queue is opened, so no request can be served while it is still
    // visible.
    view->hide();
    *open = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return queue->queuedCount() == 0 && queue->cachingThreads() == 0; }, 10000));
    QCoreApplication::processEvents();
    EXPECT_TRUE(document->pages()[0]->cachedImageRep().isNull()) << "a hidden view's image was made";

    // No repaint is forced here: showing the view has to be enough to make it ask for the pages
    // again.
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    // All four pages must get an image, not just the first, since a request was let go for each
    // page that had been asked for.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            for (const auto &page : document->pages())
                if (page->cachedImageRep().isNull())
                    return false;
            return true;
        },
        10000));
}

TEST_F(JXFolivoThumbDisplayTest, AfterPagesTurnTheLastPageCanStillBeScrolledIntoView)
{
    // Two upright pages share a line 240 wide; two lying ones do not.
    show(12, 240);
    for (const auto &page : document->pages())
        page->rotatePage(90);
    // The width stays the same, so the lines are not broken differently for lack of room. One more
    // point of height is enough to send a resize and have the turned pages laid out.
    view->resize(240, 501);
    QCoreApplication::processEvents();
    // Upright again, each on its own line as laid out lying: every line grows taller.
    for (const auto &page : document->pages())
        page->rotatePage(-90);
    // Upright pages are 26.4 taller than lying ones at this zoom, which over twelve lines adds
    // about 317. A canvas still as high as before would end above the last page, and the scroll
    // bar could not reach it.
    view->moveToEndOfDocument();
    view->viewport()->repaint();
    EXPECT_TRUE(view->visibleCanvasRect().contains(rectOf(11)))
        << "page 11 at " << rectOf(11).top() << " of " << view->canvasFrame().height();
    EXPECT_GE(view->canvasFrame().height(), rectOf(11).bottom());
}

TEST_F(JXFolivoThumbDisplayTest, APageWiderThanTheSidebarScrollsSidewaysAndStaysWhole)
{
    // At zoom 2 a Letter page is 199.5 wide, 231.5 with its edges: wider than a sidebar of 150.
    show(6, 150);
    // At zoom 0.9 a page with its edges is about 122 wide and fits in 150, so any sideways range
    // seen later comes from the zoom.
    ASSERT_EQ(view->horizontalScrollBar()->maximum(), 0) << "at the first zoom every page fits";
    view->setCurrentZoom(2.0);
    view->setZoom(2.0);
    QCoreApplication::processEvents();
    QScrollBar *across = view->horizontalScrollBar();
    const QRectF first = rectOf(0);
    // The hundredth allows for floating-point rounding of the edge width.
    EXPECT_GE(first.left(), 16 - 0.01) << "the page starts after its edge, not cut off on the left";
    EXPECT_GE(view->canvasFrame().width(), first.right() + 16 - 0.01);
    ASSERT_GT(across->maximum(), 0);
    // The furthest scroll position plus the viewport's width is the last canvas column that can be
    // seen. Page and edges end at about 231.5, rounded up to 232, and one pixel of slack is
    // allowed for rounding.
    EXPECT_GE(across->maximum() + view->viewport()->width(), std::ceil(first.right() + 16) - 1);
    EXPECT_GT(view->verticalScrollBar()->maximum(), 0) << "six pages a line each still scroll down";

    // Scrolled to the right end, the right edge of page 0 is under the pointer.
    across->setValue(across->maximum());
    // Canvas to viewport: subtract both scroll positions. The point lies 4 inside the page's right
    // edge, a part that cannot be seen before scrolling.
    const QPointF viewportPoint(first.right() - 4 - across->value(), first.center().y() - view->verticalScrollBar()->value());
    ASSERT_TRUE(QRectF(view->viewport()->rect()).contains(viewportPoint));
    // A real mouse event on the viewport, unlike the `click` helper, so the view itself has to add
    // the sideways scroll when it looks for the page. Leaving it out would put the point elsewhere
    // on the canvas.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, viewportPoint.toPoint());
    EXPECT_EQ(selected(), std::vector<long>{0});

    // A page chosen by the keys comes into view from its left edge.
    view->moveDown();
    EXPECT_EQ(selected(), std::vector<long>{1});
    EXPECT_TRUE(view->visibleCanvasRect().contains(rectOf(1).topLeft())) << "scrolled to " << across->value();

    // Back at a zoom that fits, nothing is left to scroll sideways and the lines are centred.
    view->setCurrentZoom(0.4);
    view->setZoom(0.4);
    QCoreApplication::processEvents();
    EXPECT_EQ(across->maximum(), 0);
    // The bar stood away from 0 before this zoom. A leftover position would draw the narrower
    // canvas shifted.
    EXPECT_EQ(across->value(), 0);
    // At zoom 0.4 pages are 39.9 wide and the first two fill a line, so the middle of the pair has
    // to be the middle of the viewport, give or take a pixel.
    EXPECT_NEAR((rectOf(0).left() + rectOf(1).right()) / 2, view->viewport()->width() / 2.0, 1);
}

TEST_F(JXFolivoThumbDisplayTest, AnEditedPageShowsItsOldImageUntilTheNewOneArrives)
{
    show(2, 420, servedAtOnce());
    view->viewport()->repaint();
    JXFolivoPage *edited = document->pages()[0].get();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !edited->cachedImageRep().isNull(); }, 10000));
    // The middle of the page lies in its blue square.
    auto middleIsBlue = [this] {
        const QImage shown = view->viewport()->grab().toImage();
        // The centre is taken from canvas to viewport by subtracting the visible corner, then
        // multiplied by the pixel ratio, because a grabbed image is measured in device pixels.
        const QColor middle =
            shown.pixelColor((centreOf(0) - view->visibleCanvasRect().topLeft()).toPoint() * shown.devicePixelRatio());
        // The square's colour is about (51, 102, 204) in bytes. White paper has blue 255 as well,
        // so it is the limit on red that tells a drawn page from a blank one.
        return middle.blue() > 150 && middle.red() < 120;
    };
    // The page can have its image before the view has painted it, so the screen is awaited
    // separately.
    ASSERT_TRUE(QTest::qWaitFor(middleIsBlue, 10000));
    const QImage before = edited->cachedImageRep();
    edited->pageChanged();
    view->viewport()->repaint();
    EXPECT_TRUE(middleIsBlue()) << "not blank while the new image is made";
    // The old image is still there to be shown, but its generation no longer matches the view's.
    // That mismatch is how the page is known to need a new image.
    EXPECT_NE(edited->cachedImageGeneration(), view->thumbGeneration()) << "the old image is not taken for current";
    EXPECT_TRUE(QTest::qWaitFor([&] { return edited->cachedImageGeneration() == view->thumbGeneration(); }, 10000))
        << "the new image replaces it";
    EXPECT_TRUE(middleIsBlue());
}

// A stamp's appearance rastered in the background arrives after the small image was made
// without it: the view asks for the page again, and the next image has it.
TEST_F(JXFolivoThumbDisplayTest, AStampRasteredInTheBackgroundJoinsItsSmallImageWhenItComes)
{
    PdfBuilder b = PdfBuilder::withPages(1, "/MediaBox [0 0 612 792] /Annots [10 0 R]");
    // The stamp covers (106, 296) to (506, 496), which includes the page's middle. The appearance
    // box below is also 400 by 200, so it fills the rectangle without scaling.
    b.add(10, "<< /Type /Annot /Subtype /Stamp /Rect [106 296 506 496] /F 4 /AP << /N 11 0 R >> >>");
    const QByteArray content = "1 0 0 rg 0 0 400 200 re f";
    b.add(11, "<< /Type /XObject /Subtype /Form /BBox [0 0 400 200] /Length " + QByteArray::number(content.size())
                  + " >>\nstream\n" + content + "\nendstream");
    // A raster kept from an earlier test would be ready for the first image, and the late arrival
    // this test is about would not happen.
    JXAppearanceRasters::forgetKept();
    JXPageBaseDrawing drawing(JXPageBaseDrawing::Settings{});
    // The pointer is set for the page class as a whole, not for one page, and refers to a local
    // object. It has to be taken back before `drawing` goes out of scope.
    JXFolivoPage::setBackgroundDrawing(&drawing);
    show(1, 420, servedAtOnce(), b.build());
    view->viewport()->repaint();
    JXFolivoPage *page = document->pages()[0].get();
    const auto middleIsRed = [page] {
        const QImage image = page->cachedImageRep();
        // An image marked stale does not count, even if it is red: the test waits for one the page
        // regards as up to date.
        if (image.isNull() || page->cachedImageGeneration() == JXFolivoPage::kStaleSmallImageGeneration)
            return false;
        const QColor middle = image.pixelColor(image.width() / 2, image.height() / 2);
        return middle.red() > 200 && middle.green() < 60 && middle.blue() < 60;
    };
    // An expectation that does not end the test, so that the clean-up below runs even when the
    // stamp fails to appear.
    EXPECT_TRUE(QTest::qWaitFor(middleIsRed, 10000));
    // First the pages lose the pointer, so no new work can reach `drawing`; then the view that
    // asks for images goes; then the drawing is shut down.
    JXFolivoPage::setBackgroundDrawing(nullptr);
    view.reset();
    drawing.shutdown();
    JXAppearanceRasters::forgetKept();
}

TEST_F(JXFolivoThumbDisplayTest, WithoutADocumentTheViewShowsNothingAndTakesInputQuietly)
{
    // The same steps run on two views, one that has had no document at all and one whose document
    // was taken away, since the second could still hold state from its pages.
    auto act = [](JXFolivoThumbDisplay &empty) {
        empty.resize(300, 400);
        empty.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&empty));
        empty.viewport()->repaint();
        empty.setCurrentZoom(2);
        empty.setZoom(2);
        empty.mouseDownInDocument(QPointF(50, 50), {});
        empty.mouseUpInDocument(QPointF(50, 50));
        QTest::keyClick(&empty, Qt::Key_Down);
        empty.moveToEndOfDocument();
        empty.viewport()->repaint();
        EXPECT_EQ(empty.smallImageBytes(), 0u);
    };
    JXFolivoThumbDisplay none(nullptr, nullptr);
    act(none);
    // A view whose document goes, and one that comes back to a document.
    show(3);
    // The fixture keeps its own share of the document, so the pages survive being taken from the
    // view and can be handed back below.
    view->setDocument(nullptr);
    act(*view);
    view->setDocument(document);
    view->viewport()->repaint();
    // A rectangle with an area means the pages were laid out again, not just that the pointer was
    // stored.
    EXPECT_FALSE(rectOf(2).isEmpty());
}

TEST_F(JXFolivoThumbDisplayTest, ClicksShiftClicksControlClicksGapsAndDragsSelect)
{
    show(12);
    // A click uses `from` alone and leaves `to` empty; a drag uses both.
    struct Step {
        enum Kind { Click, Drag } kind;
        Hit from;
        Hit to;
        Qt::KeyboardModifiers modifiers;
    };
    struct Row {
        const char *name;
        std::vector<Step> steps;
        std::vector<long> pages;
        long gapAfter; // -2: no gap selected
    };
    // Each row lists its steps, the pages selected after the last one, and the gap. In the control
    // drag, page 2 is selected first and then pages 1 to 3 are toggled, so 2 drops out and 1 and 3
    // remain.
    const Row rows[] = {
        {"a click selects the page alone", {{Step::Click, page(2), {}, {}}}, {2}, -2},
        {"shift extends from the first selected page",
         {{Step::Click, page(2), {}, {}}, {Step::Click, page(5), {}, Qt::ShiftModifier}},
         {2, 3, 4, 5},
         -2},
        {"control adds a page and takes it away again",
         {{Step::Click, page(1), {}, {}},
          {Step::Click, page(3), {}, Qt::ControlModifier},
          {Step::Click, page(4), {}, Qt::ControlModifier},
          {Step::Click, page(3), {}, Qt::ControlModifier}},
         {1, 4},
         -2},
        {"a click in a gap selects the gap and no page",
         {{Step::Click, page(1), {}, {}}, {Step::Click, gapAfter(3), {}, {}}},
         {},
         3},
        {"a drag from the gap after page 1 to page 4 selects pages 2 to 4",
         {{Step::Drag, gapAfter(1), page(4), {}}},
         {2, 3, 4},
         -2},
        {"a drag back onto its own gap selects that gap again", {{Step::Drag, gapAfter(4), gapAfter(4), {}}}, {}, 4},
        {"a control drag toggles the pages it crosses",
         {{Step::Click, page(2), {}, {}}, {Step::Drag, page(1), page(3), Qt::ControlModifier}},
         {1, 3},
         -2},
        // A control click toggles pages only: in a gap it toggles none and selects no gap.
        {"a control click in a gap changes nothing",
         {{Step::Click, page(2), {}, {}}, {Step::Click, gapAfter(3), {}, Qt::ControlModifier}},
         {2},
         -2},
        {"a click on a selected page without a move selects it alone",
         {{Step::Click, page(1), {}, {}}, {Step::Click, page(3), {}, Qt::ShiftModifier}, {Step::Click, page(2), {}, {}}},
         {2},
         -2},
        // The press selects the page and the move drags it: no range is swept.
        {"a drag from a page not selected drags that page alone",
         {{Step::Click, page(2), {}, {}}, {Step::Drag, page(5), page(7), {}}},
         {5},
         -2},
    };
    auto pointOf = [this](Hit hit) {
        return hit.length == JXSignedRange::kPageHit ? centreOf(hit.location) : gapAfterPoint(hit.location);
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Every row starts from nothing selected, so rows can be added or reordered without
        // changing the results of others.
        view->setPageSelection(JXPageSelection());
        for (const Step &step : row.steps) {
            if (step.kind == Step::Click) {
                click(pointOf(step.from), step.modifiers);
                continue;
            }
            view->mouseDownInDocument(pointOf(step.from), step.modifiers);
            // The pointer jumps to the end in one move, so the pages between are not passed over.
            // They have to be worked out from the two hits.
            view->mouseDraggedInDocument(pointOf(step.to));
            view->mouseUpInDocument(pointOf(step.to));
        }
        EXPECT_EQ(selected(), row.pages);
        // A gap and pages are checked together in each row, because selecting one has to clear the
        // other.
        EXPECT_EQ(view->pageSelection().hasGapSelection(), row.gapAfter != -2);
        if (row.gapAfter != -2)
            EXPECT_EQ(view->pageSelection().gapSelectedAfterPage(), row.gapAfter);
    }
}

TEST_F(JXFolivoThumbDisplayTest, APressOnTheSelectionWaitsAndAMovePastTheDragDistanceDragsWithoutClicking)
{
    show(12);
    click(centreOf(1), {});
    click(centreOf(3), Qt::ShiftModifier);
    ASSERT_EQ(selected(), (std::vector<long>{1, 2, 3}));
    // A press on page 2 and a move shorter than the drag distance change nothing yet.
    const QPointF start = centreOf(2);
    view->mouseDownInDocument(start, {});
    // One point is below Qt's usual drag distance, so this is still a press that could turn out to
    // be a click.
    view->mouseDraggedInDocument(start + QPointF(1, 0));
    EXPECT_EQ(selected(), (std::vector<long>{1, 2, 3}));
    // Past it the pages are dragged: the selection stays whole, and the release is no click.
    view->mouseDraggedInDocument(start + QPointF(QApplication::startDragDistance() + 2, 0));
    view->mouseUpInDocument(start + QPointF(QApplication::startDragDistance() + 2, 0));
    // A release treated as a click on page 2 would have left {2}, as the row for a click on a
    // selected page shows.
    EXPECT_EQ(selected(), (std::vector<long>{1, 2, 3}));
}

TEST_F(JXFolivoThumbDisplayTest, ArrowsHomeEndAndDeleteMoveTheSelectionAndBeepAtTheEnds)
{
    show(12);
    const long last = 11;
    // Asked of the layout, not written as a number, because how many pages share a line depends on
    // the width left beside the scroll bar.
    const long below0 = view->documentOrganizer().pageBelow(0, view->canvasFrame());
    ASSERT_GT(below0, 0) << "more than one line";
    struct Row {
        const char *name;
        JXPageSelection start;
        int key;
        std::vector<long> pages;
        std::optional<bool> beeps; // none: the page edits' own to say
    };
    auto only = [](long index) {
        JXPageSelection selection;
        selection.select(index, 1);
        return selection;
    };
    // The gap after page 3 has page 4 on its far side, which is where the right arrow is expected
    // to go.
    JXPageSelection gap;
    gap.selectGapAfter(3);
    const Row rows[] = {
        {"right goes to the next page", only(2), Qt::Key_Right, {3}, false},
        {"right on the last page beeps", only(last), Qt::Key_Right, {last}, true},
        {"right with nothing selected beeps", JXPageSelection(), Qt::Key_Right, {}, true},
        {"right from a gap goes to the page after it", gap, Qt::Key_Right, {4}, false},
        {"left goes to the previous page", only(5), Qt::Key_Left, {4}, false},
        {"left on the first page beeps", only(0), Qt::Key_Left, {0}, true},
        {"down goes to the page below", only(0), Qt::Key_Down, {below0}, false},
        {"up from there comes back", only(below0), Qt::Key_Up, {0}, false},
        {"up on the first line beeps", only(0), Qt::Key_Up, {0}, true},
        {"down on the last line beeps", only(last), Qt::Key_Down, {last}, true},
        {"home leaves the selection", only(6), Qt::Key_Home, {6}, false},
        {"end leaves the selection", only(6), Qt::Key_End, {6}, false},
        {"backspace with only a gap deletes nothing", gap, Qt::Key_Backspace, {}, std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        view->setPageSelection(row.start);
        // The view counts its beeps over its whole life, so each row compares with the count just
        // before its key.
        const int beeps = view->beepCount();
        QTest::keyClick(view.get(), Qt::Key(row.key));
        EXPECT_EQ(selected(), row.pages);
        // The deleting key has no expected beep, because whether it sounds is not this view's to
        // decide; its row checks the selection and the page count.
        if (row.beeps)
            EXPECT_EQ(view->beepCount(), beeps + (*row.beeps ? 1 : 0));
        // Checked in every row, so that no key, backspace on a gap included, removes a page.
        EXPECT_EQ(document->pageCount(), 12u);
    }
    // Home and End bring the ends into view.
    QTest::keyClick(view.get(), Qt::Key_End);
    EXPECT_TRUE(view->visibleCanvasRect().contains(rectOf(last)));
    QTest::keyClick(view.get(), Qt::Key_Home);
    EXPECT_TRUE(view->visibleCanvasRect().contains(rectOf(0)));
}

TEST_F(JXFolivoThumbDisplayTest, PaintsLeaveTheUsersLastInteractionAloneAndInputRecordsIt)
{
    show(12);
    // A fixed moment near the clock's epoch. Recording an interaction replaces it with the
    // present, so any difference afterwards means that something was recorded.
    const auto longAgo = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    struct Row {
        const char *name;
        std::function<void()> act;
        bool records;
    };
    // The order matters for one pair: the release row finishes the press of the row before it. The
    // scroll bar row uses `triggerAction`, which announces an action as a user's step on the bar
    // does, whereas setting the value would report only a new value.
    const Row rows[] = {
        {"a paint", [&] { view->viewport()->repaint(); }, false},
        {"an image arriving",
         [&] {
             // The notification is sent by hand with a page of this document, so the view reacts
             // to an arriving image without any thread having to draw one.
             KVNotificationCenter::defaultCenter().post(
                 JXFolivoDocument::pageAvailableNotification(), document.get(),
                 {{QStringLiteral("page"), QVariant::fromValue(document->pages()[0].get())}});
             view->viewport()->repaint();
         },
         false},
        {"a press", [&] { QTest::mousePress(view->viewport(), Qt::LeftButton, {}, centreOf(1).toPoint()); }, true},
        {"a release", [&] { QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, centreOf(1).toPoint()); }, true},
        {"a key", [&] { QTest::keyClick(view.get(), Qt::Key_Right); }, true},
        {"the wheel",
         [&] {
             // An angle of -120 is one notch of an ordinary wheel, turned downwards.
             QWheelEvent wheel(QPointF(10, 10), view->viewport()->mapToGlobal(QPointF(10, 10)), {}, QPoint(0, -120), Qt::NoButton,
                               {}, Qt::NoScrollPhase, false);
             QCoreApplication::sendEvent(view->viewport(), &wheel);
         },
         true},
        {"the scroll bar", [&] { view->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd); }, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Put back before each row, so that one row's input cannot count for the next.
        setLastInteractionTime(longAgo);
        row.act();
        EXPECT_EQ(lastInteractionTime() != longAgo, row.records);
    }
}

TEST_F(JXFolivoThumbDisplayTest, AnEditedPageIsAskedForAgainHalfASecondAfterItsLastChange)
{
    show(4);
    view->viewport()->repaint();
    JXFolivoPage *edited = document->pages()[1].get();
    // The queue never serves, so this first request stays in it and later ones are counted on top
    // of it.
    ASSERT_EQ(countOf(queue->queuedPages(), edited), 1) << "asked for once when first shown";
    // Paints meanwhile ask nothing more.
    view->viewport()->repaint();
    EXPECT_EQ(countOf(queue->queuedPages(), edited), 1);
    const QRectF box(10, 10, 50, 50);
    document->pageChanged(edited, nullptr, &box, nullptr, false);
    // 0.3 s is less than the half second, so the second change comes while the first is still
    // waiting.
    QTest::qWait(300);
    document->pageChanged(edited, nullptr, &box, nullptr, false);
    QTest::qWait(300);
    view->viewport()->repaint();
    // By now 0.6 s have passed since the first change. A delay that ran from the first change
    // would already have asked again, so the count of 1 shows that the second change started the
    // wait afresh.
    EXPECT_EQ(countOf(queue->queuedPages(), edited), 1) << "0.3 s after the last change";
    QTest::qWait(400);
    EXPECT_EQ(countOf(queue->queuedPages(), edited), 2) << "0.7 s after the last change";
    EXPECT_EQ(countOf(queue->queuedPages(), document->pages()[2].get()), 1) << "other pages are not asked again";
}

TEST_F(JXFolivoThumbDisplayTest, ASaveRaisesTheGenerationAndEveryImageIsMadeAgainForIt)
{
    show(3, 420, servedAtOnce());
    view->viewport()->repaint();
    // True once every page has an image made for exactly this generation; an image kept from an
    // earlier generation does not count.
    auto allMadeFor = [this](int generation) {
        for (const auto &page : document->pages())
            if (page->cachedImageRep().isNull() || page->cachedImageGeneration() != generation)
                return false;
        return true;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return allMadeFor(1); }, 10000));
    EXPECT_EQ(document->pages()[0]->cachedImageRep().width(), view->smallImageWidthForPage(0));
    EXPECT_GT(view->smallImageBytes(), 0u);
    // The generation goes up during this call, before any paint, so images made earlier are out of
    // date from then on.
    document->pagesSavedOrReverted();
    EXPECT_EQ(view->thumbGeneration(), 2);
    view->viewport()->repaint();
    EXPECT_TRUE(QTest::qWaitFor([&] { return allMadeFor(2); }, 10000));
    thumbShot(view.get(), "thumbs-after-save");
}

TEST_F(JXFolivoThumbDisplayTest, APageTheImagerCannotDrawIsAskedForOncePerGeneration)
{
    // Atomic because the queue draws on its own threads while the test reads the count.
    std::atomic<int> drawn{0};
    JXPageImageQueue::Settings settings = servedAtOnce();
    settings.drawBase = [&drawn](const JXFolivoPage::SmallImageJob &, const std::function<bool()> &) {
        ++drawn;
        // An empty image is how a drawing function reports that it could not draw the page.
        return QImage();
    };
    show(2, 420, std::move(settings));
    view->viewport()->repaint();
    // The failure is remembered for generation 1. That record is what keeps later paints from
    // asking again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return document->pages()[1]->smallImageFailed(1); }, 10000));
    EXPECT_TRUE(document->pages()[0]->smallImageFailed(1));
    // Five paints with a pause after each give the queue time to serve any repeated request, which
    // would raise the count above 2.
    for (int i = 0; i < 5; ++i) {
        view->viewport()->repaint();
        QTest::qWait(20);
    }
    EXPECT_EQ(drawn.load(), 2);
    EXPECT_EQ(queue->queuedCount(), 0u);
    thumbShot(view.get(), "thumbs-undrawable");
    // A save may have mended the file: asked once more.
    document->pagesSavedOrReverted();
    view->viewport()->repaint();
    // Two pages drawn once in each of two generations make 4.
    EXPECT_TRUE(QTest::qWaitFor([&] { return drawn.load() == 4; }, 10000));
}

TEST_F(JXFolivoThumbDisplayTest, TheViewFollowsThePageTheDocumentViewShowsUnlessItHasTheKeyboard)
{
    // At this width the pages run down a long canvas, so page 30 is out of view and selecting it
    // has to scroll as well.
    show(40, 200);
    view->clearFocus();
    QCoreApplication::processEvents();
    ASSERT_FALSE(view->hasFocusForDrawing());
    view->setThumbDisplayedViaDraw(30);
    EXPECT_EQ(selected(), (std::vector<long>{30}));
    EXPECT_TRUE(view->visibleCanvasRect().contains(rectOf(30)));
    view->activateWindow();
    view->setFocus();
    if (!QTest::qWaitFor([this] { return view->hasFocusForDrawing(); }, 1000))
        GTEST_SKIP() << "this platform gives no window the keyboard";
    view->setThumbDisplayedViaDraw(5);
    // With the keyboard in the thumbnails the selection is the user's, so it stays at 30 although
    // the document view reported page 5.
    EXPECT_EQ(selected(), (std::vector<long>{30}));
}

TEST_F(JXFolivoThumbDisplayTest, AThousandPagesScrollOnAVirtualCanvasAndOnlyThePagesInViewAreAskedFor)
{
    show(1008, 160);
    view->viewport()->repaint();
    const size_t first = queue->queuedCount();
    EXPECT_GT(first, 0u);
    EXPECT_LT(first, 20u) << "only what is in view";
    // At the first zoom a page is 116.2 high, so 1008 of them one above the other need more than
    // 117,000 points even without the space between.
    EXPECT_GT(view->canvasFrame().height(), 100000);
    view->moveToEndOfDocument();
    view->viewport()->repaint();
    EXPECT_TRUE(view->visibleCanvasRect().contains(rectOf(1007)));
    const auto queued = queue->queuedPages();
    EXPECT_EQ(countOf(queued, document->pages()[1007].get()), 1);
    // The first requests are still queued, so the total is the first screen plus the last one,
    // with 2 to spare for pages cut by the edge. Asking for the pages jumped over would add
    // hundreds.
    EXPECT_LT(queued.size(), 2 * first + 2);
}

TEST_F(JXFolivoThumbDisplayTest, ASidebarShotShowsASelectionAGapAndADragMarker)
{
    show(9, 420, servedAtOnce());
    view->viewport()->repaint();
    // Waits for the last page so that the pictures show drawn pages. The result is not checked,
    // since this is about the pictures.
    QTest::qWaitFor([this] { return document->pages()[8]->cachedImageRep().isNull() == false; }, 10000);
    click(centreOf(1));
    click(centreOf(2), Qt::ShiftModifier);
    JXPageSelection selection = view->pageSelection();
    // The marker is set on a copy that already holds the selected pages, so handing it back shows
    // both at once without a real drag.
    selection.setDragHighlightLocation(5);
    view->setPageSelection(selection);
    view->viewport()->repaint();
    thumbShot(view.get(), "thumbs-selection-drag-marker");
    click(gapAfterPoint(3));
    view->viewport()->repaint();
    thumbShot(view.get(), "thumbs-gap");
    EXPECT_TRUE(view->pageSelection().hasGapSelection());
}

TEST_F(JXFolivoThumbDisplayTest, InTheWindowTheThumbnailsFollowTheDocumentViewAndAClickShowsItsPage)
{
    // This test builds its own document and window. The fixture's view stays empty, so helpers
    // such as `rectOf` and `selected` cannot be used here.
    auto shown = std::make_shared<JXFolivoDocument>();
    ASSERT_TRUE(shown->readFromData(squaresFile(6), JXFolivoDocument::pdfTypeName()));
    JXFolivoDocumentWindow window(shown);
    window.resize(1000, 700);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    JXFolivoThumbDisplay *thumbs = window.thumbDisplay();
    JXFolivoDocDisplay *display = window.docDisplay();
    ASSERT_TRUE(thumbs && display);
    EXPECT_EQ(thumbs->docDisplay(), display);
    // The thumbnails follow the document view only while they do not have the keyboard, so the
    // document view takes it first.
    display->setFocus();
    display->gotoPageNoNoFocus(3);
    EXPECT_EQ(selectedIndices(thumbs->pageSelection(), 6), (std::vector<long>{3}));
    const QPointF second = thumbs->documentOrganizer().rectForPageNo(1, thumbs->canvasFrame()).center();
    thumbs->mouseDownInDocument(second, {});
    thumbs->mouseUpInDocument(second);
    // The click has to travel the other way: from the thumbnails to the document view, which then
    // shows page 1.
    EXPECT_EQ(display->startingPageInView(), 1);
    EXPECT_EQ(selectedIndices(thumbs->pageSelection(), 6), (std::vector<long>{1}));
}

TEST_F(JXFolivoThumbDisplayTest, WhileTextIsTypedInABoxItsPageWaitsForTheChangeThatEndsTheEditing)
{
    resetViewDefaults();
    // The fixture's `show` is not used, because the text box has to be on the page before the view
    // first asks for its image.
    document = documentWithImprints(2, {});
    JXFolivoPage *page0 = document->pages()[0].get();
    QTextDocument empty;
    auto box = JXFolivoTextImprint::imprintWithTextStorage(empty, page0);
    // The two corners make a box of 100 by 50 points at (72, 550), the same rectangle that is
    // reported as changed below.
    box->setRectControlPointsOrigin(QPointF(72, 550), QPointF(172, 600), 0);
    page0->insertImprint(box, page0->imprints().size());
    queue = std::make_unique<JXPageImageQueue>(neverServed());
    view = std::make_unique<JXFolivoThumbDisplay>(document, nullptr);
    view->setImageQueue(queue.get());
    view->resize(300, 400);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    view->viewport()->repaint();
    ASSERT_EQ(countOf(queue->queuedPages(), page0), 1);

    auto docView = showAtZoomOne(document, QSize(800, 900));
    docView->activateWindow();
    // The point lies inside the box, so it is a click that could have opened the box for editing.
    const QPointF click(80, 590);
    box->assignViews(docView->docDisplay(), &click, 1, 0);
    JXFolivoTextEditor *editor = docView->docDisplay()->textEditor();
    ASSERT_NE(editor, nullptr);
    if (!QTest::qWaitFor([editor] { return editor->hasFocus(); }, 2000))
        GTEST_SKIP() << "this platform gives no window the keyboard";

    const QRectF typed(72, 550, 100, 50);
    // The last argument separates the two kinds of change: false for a keystroke while the box is
    // being edited, true for the change that ends the editing.
    document->pageChanged(page0, nullptr, &typed, nullptr, false);
    // 0.7 s is longer than the usual half-second delay, so a keystroke treated as an ordinary
    // change would have been asked for by now.
    QTest::qWait(700);
    EXPECT_EQ(countOf(queue->queuedPages(), page0), 1) << "a keystroke in the box";
    document->pageChanged(page0, nullptr, &typed, nullptr, true);
    QTest::qWait(700);
    EXPECT_EQ(countOf(queue->queuedPages(), page0), 2) << "the editing ended";
    // The thumbnail view goes here, before the document's view and the box, which are locals and
    // end with the test body.
    view.reset();
}

TEST_F(JXFolivoThumbDisplayTest, ADragPastTheBottomScrollsEveryTenthOfASecondAndSelectsOnUntilTheRelease)
{
    show(40, 200);
    QScrollBar *bar = view->verticalScrollBar();
    ASSERT_EQ(bar->value(), 0);
    // From the gap before the first page: a press on a page drags that page instead.
    const QPointF beforeFirst(rectOf(0).left() - JXDocumentOrganizer::kEdgeWidth / 2, rectOf(0).center().y());
    view->mouseDownInDocument(beforeFirst, {});
    const QRectF visible = view->visibleCanvasRect();
    // The pointer is 40 below the visible part and stays there: the scrolling that follows comes
    // without any further mouse move.
    view->mouseDraggedInDocument(QPointF(centreOf(0).x(), visible.bottom() + 40));
    const int afterFirst = bar->value();
    EXPECT_GT(afterFirst, 0) << "the move itself scrolls once";
    // Long enough for about three ticks of a tenth of a second.
    QTest::qWait(350);
    EXPECT_GT(bar->value(), afterFirst) << "the timer goes on while the button is held";
    const std::vector<long> pages = selected();
    ASSERT_FALSE(pages.empty());
    // The drag began in the gap before the first page, so the range starts at page 0 however far
    // it has scrolled.
    EXPECT_EQ(pages.front(), 0);
    EXPECT_GT(pages.back(), 3) << "the pages scrolled past are selected";
    // Released still below the visible part, so it must be the release that ends the scrolling and
    // not a pointer that has come back inside.
    view->mouseUpInDocument(view->visibleCanvasRect().bottomLeft() + QPointF(centreOf(0).x(), 40));
    const int released = bar->value();
    // Two more ticks would fall in this time if the timer were still running.
    QTest::qWait(250);
    EXPECT_EQ(bar->value(), released) << "the release stops it";
}

TEST_F(JXFolivoThumbDisplayTest, OverTheBudgetImagesFarFromViewAreDroppedAndMadeAgainWhenSeen)
{
    show(40, 200, servedAtOnce());
    const auto &pages = document->pages();
    // Checks that each page from `first` to `last`, both included, has an image of any generation.
    auto madeFor = [&](long first, long last) {
        for (long i = first; i <= last; ++i)
            if (pages[size_t(i)]->cachedImageRep().isNull())
                return false;
        return true;
    };
    view->viewport()->repaint();
    ASSERT_TRUE(QTest::qWaitFor([&] { return madeFor(0, 2); }, 10000));
    // All pages are the same size, so one image's bytes serve as the unit, and five of them make
    // the budget.
    const size_t one = size_t(pages[0]->cachedImageRep().sizeInBytes());
    view->setSmallImageBudget(5 * one);
    // Jumping to the end puts the top pages furthest from view, which makes their images the first
    // to go when the new ones exceed the budget.
    view->moveToEndOfDocument();
    view->viewport()->repaint();
    ASSERT_TRUE(QTest::qWaitFor([&] { return madeFor(37, 39); }, 10000));
    EXPECT_LE(view->smallImageBytes(), view->smallImageBudget());
    // Five fit: the pages at the top went, those in view stayed.
    view->moveToEndOfDocument();
    view->viewport()->repaint();
    QTest::qWait(300);
    EXPECT_LE(view->smallImageBytes(), view->smallImageBudget());
    EXPECT_TRUE(madeFor(37, 39));
    // The null image proves that something was dropped. The budget check alone would also pass if
    // too few images had been made.
    EXPECT_TRUE(pages[0]->cachedImageRep().isNull());
    // Seen again, they are asked for again.
    view->moveToBeginningOfDocument();
    view->viewport()->repaint();
    EXPECT_TRUE(QTest::qWaitFor([&] { return madeFor(0, 2); }, 10000));
    // Making the top pages again must push out others in turn, so the budget holds in this
    // direction as well.
    EXPECT_LE(view->smallImageBytes(), view->smallImageBudget());
}
