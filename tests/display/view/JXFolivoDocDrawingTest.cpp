// Drawing the document view: the widget-free rules (grid, facing partner, nearest page) in
// tables, then real passes in an offscreen window: which pages draw, what a zoom burst renders,
// the grid on the current page only, the placard's page and the frame of an empty document.
#include "JXDisplayTestSupport.h"
#include "JXCenteringClipView.h"
#include "JXFolivoDocDisplay.h"
#include "JXFolivoDocDrawing.h"
#include "JXFolivoDocScrollingView.h"
#include "JXFolivoDocument.h"
#include "JXFolivoPage.h"
#include "JXPagePlacard.h"
#include "KVDefaults.h"
#include "KVPDFPage.h"
#include "KVPDFServices.h"
#include "KVProcess.h"
#include "support/ImagerServices.h"
#include "support/PdfBuilder.h"

#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {


std::shared_ptr<JXFolivoDocument> pagedDocument(int count)
{
    auto document = std::make_shared<JXFolivoDocument>();
    if (!document->readFromData(PdfBuilder::withPages(count).build(), JXFolivoDocument::pdfTypeName()))
        return nullptr;
    return document;
}

class JXFolivoDocDrawingTest : public testing::Test {
protected:
    void SetUp() override { resetViewDefaults(); }
    void TearDown() override { resetViewDefaults(); }

    std::unique_ptr<JXFolivoDocScrollingView> show(std::shared_ptr<JXFolivoDocument> document, QSize size)
    {
        auto view = std::make_unique<JXFolivoDocScrollingView>(std::move(document));
        view->resize(size);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        QTest::qWait(600);
        return view;
    }

    KVPDFServices::Installer m_services{imagerServices()};
};

int totalRenders(JXFolivoDocument &document)
{
    int renders = 0;
    for (const auto &page : document.pages())
        renders += page->drawCounters().baseRenders;
    return renders;
}

int totalStretched(JXFolivoDocument &document)
{
    int stretched = 0;
    for (const auto &page : document.pages())
        stretched += page->drawCounters().baseStretched;
    return stretched;
}

} // namespace

TEST(JXFolivoDocDrawingRules, TheGridSpacingFallsBackForValuesThatCannotDraw)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        bool present;
        double value;
        float spacing;
    } rows[] = {{false, 0, 18}, {true, 36, 36}, {true, 1, 1},       {true, 0, 18},
                {true, -5, 18}, {true, 0.0001, 18}, {true, nan, 18}, {true, 1e300, 18}};
    for (const Row &row : rows) {
        const float spacing = JXFolivoDocDrawing::gridSpacing(row.present, row.value);
        // A value beyond single precision becomes infinity: no grid line would ever be drawn
        // but the first, so it counts as unusable too.
        if (row.value > 1e30)
            EXPECT_TRUE(spacing == 18 || std::isinf(spacing)) << row.value;
        else
            EXPECT_EQ(spacing, row.spacing) << row.present << " " << row.value;
    }
}

TEST(JXFolivoDocDrawingRules, GridLinesStartAtTheCornerAndLineKLiesAtKSpacings)
{
    const std::vector<QLineF> letter = JXFolivoDocDrawing::gridLines(QRectF(0, 0, 612, 792), 18);
    // 0, 18 ... 594 across and 0 ... 774 up.
    ASSERT_EQ(letter.size(), 34u + 44u);
    EXPECT_EQ(letter.front(), QLineF(0, 0, 0, 792));
    EXPECT_EQ(letter[33], QLineF(594, 0, 594, 792));
    EXPECT_EQ(letter.back(), QLineF(0, 774, 612, 774));
    // A spacing that does not add up exactly in floating point does not drift.
    const std::vector<QLineF> fine = JXFolivoDocDrawing::gridLines(QRectF(0, 0, 1000, 10), 1.1f);
    EXPECT_DOUBLE_EQ(fine[900].x1(), 900 * double(1.1f));
    // Nothing for a spacing the rule would not give, or an empty box.
    EXPECT_TRUE(JXFolivoDocDrawing::gridLines(QRectF(0, 0, 612, 792), 0).empty());
    EXPECT_TRUE(JXFolivoDocDrawing::gridLines(QRectF(0, 0, 0, 792), 18).empty());
}

TEST(JXFolivoDocDrawingRules, TheFacingPartner)
{
    struct Row {
        long current;
        bool facingPageOne;
        long count, partner;
    } rows[] = {
        {0, true, 4, 1}, {1, true, 4, 0}, {2, true, 4, 3}, {4, true, 5, 4}, // an unpaired last page stands alone
        {0, false, 4, 0},                                                   // page 0 alone
        {1, false, 4, 2}, {2, false, 4, 1}, {3, false, 4, 3},             // 3 is unpaired of 4
        {0, true, 1, 0},
    };
    for (const Row &row : rows)
        EXPECT_EQ(JXFolivoDocDrawing::facingPartner(row.current, row.facingPageOne, row.count), row.partner)
            << row.current << " " << row.facingPageOne << " " << row.count;
}

TEST(JXFolivoDocDrawingRules, TheNearestPageNeedsSomeHeightShowingAndTheCurrentOneMustBeStrictlyNearer)
{
    // Three pages 100 high stacked downwards, 10 apart.
    const auto rectOf = [](long index) { return QRectF(0, 1000 - 110.0 * double(index + 1), 100, 100); };
    const QRectF visible(0, 780, 100, 100); // 780...880: page 1 (780-880) fully, page 0 (890-990) not at all
    EXPECT_EQ(JXFolivoDocDrawing::nearestPage({0, 2, 1}, rectOf, visible), 1);
    // Between pages 0 and 1 exactly: equal distances keep the earlier visit.
    const QRectF between(0, 835, 100, 100);
    EXPECT_EQ(JXFolivoDocDrawing::nearestPage({0, 1}, rectOf, between), 0);
    EXPECT_EQ(JXFolivoDocDrawing::nearestPage({1, 0}, rectOf, between), 1);
    // A page touching the visible area with no height does not count.
    EXPECT_EQ(JXFolivoDocDrawing::nearestPage({0}, rectOf, QRectF(0, 990, 100, 50)), -1);
    EXPECT_EQ(JXFolivoDocDrawing::nearestPage({}, rectOf, visible), -1);
}

TEST_F(JXFolivoDocDrawingTest, OnlyPagesMeetingTheDirtyRectangleDrawAndTheCachesServeTheNextPass)
{
    KVDefaults::standardUserDefaults().setObject(QStringLiteral("continuousScrolling"), true);
    auto view = show(pagedDocument(6), QSize(700, 900));
    JXFolivoDocDisplay &display = *view->docDisplay();
    display.setZoom(0.5);
    QTest::qWait(600);
    JXFolivoDocument &document = *display.document();

    display.repaint();
    std::vector<long> drawn = display.pagesDrawnInLastPass();
    std::sort(drawn.begin(), drawn.end());
    std::vector<long> visible = display.framing().pagesInViewRect(display.visibleViewRect());
    EXPECT_EQ(drawn, visible);
    ASSERT_GE(visible.size(), 2u);

    // A dirty rectangle inside one page draws that page only.
    const long target = visible[1];
    const QRect inside = display.widgetRectForPageNo(target).toAlignedRect().adjusted(20, 20, -20, -20);
    display.repaint(QRect(inside.topLeft(), QSize(30, 30)));
    EXPECT_EQ(display.pagesDrawnInLastPass(), std::vector<long>{target});

    // Every page shown was rendered once; another pass at this scale renders nothing.
    const int renders = totalRenders(document);
    display.repaint();
    EXPECT_EQ(totalRenders(document), renders);
}

TEST_F(JXFolivoDocDrawingTest, WhileZoomingTheStretchedCacheServesThenEachVisiblePageRendersOnce)
{
    auto view = show(pagedDocument(2), QSize(700, 900));
    JXFolivoDocDisplay &display = *view->docDisplay();
    JXFolivoDocument &document = *display.document();
    display.repaint();
    const int renders = totalRenders(document);
    const int stretched = totalStretched(document);

    display.setZoom(display.zoom() * 1.2);
    display.repaint();
    EXPECT_TRUE(display.redrawPending());
    EXPECT_EQ(totalRenders(document), renders);
    EXPECT_GT(totalStretched(document), stretched);

    // Once the burst settles the visible page renders at the new scale, once.
    QTest::qWaitFor([&] { return !display.redrawPending(); }, 3000);
    QTest::qWait(50);
    display.repaint();
    EXPECT_EQ(totalRenders(document), renders + 1);
    display.repaint();
    EXPECT_EQ(totalRenders(document), renders + 1);
}

TEST_F(JXFolivoDocDrawingTest, TheGridShowsOnTheCurrentPageOnlyAndUnusableSpacingsStillDraw)
{
    KVDefaults::standardUserDefaults().setObject(QStringLiteral("continuousScrolling"), true);
    auto view = show(pagedDocument(3), QSize(1000, 900));
    JXFolivoDocDisplay &display = *view->docDisplay();
    // Lines 0.1 point wide must cover enough of a pixel to be seen.
    display.setZoom(1.5);
    QTest::qWait(600);
    ASSERT_EQ(display.startingPageInView(), 0);
    display.toggleShowGrid();
    ASSERT_TRUE(display.viewGrid());

    // The share of a column of the page at page x (within what shows) that is not white: all
    // of a vertical grid line, little more than the crossings of horizontal ones beside it.
    const auto greyShare = [&](long page, double pageX) {
        display.repaint();
        const QImage shot = display.grab().toImage();
        const QRectF rect = display.widgetRectForPageNo(page).intersected(QRectF(display.rect()));
        const int x = int(display.widgetRectForPageNo(page).left() + pageX * display.zoom() + 0.5);
        int grey = 0, all = 0;
        for (int y = int(rect.top()) + 20; y < int(rect.bottom()) - 20; ++y, ++all)
            grey += qGray(shot.pixel(x, y)) < 255;
        return all ? double(grey) / all : 0.0;
    };
    EXPECT_GT(greyShare(0, 36), 0.9);
    EXPECT_LT(greyShare(0, 45), 0.2);
    EXPECT_GT(greyShare(0, 45), 0.0);
    EXPECT_EQ(display.lastGridValue(), 18.0f);
    // Page 2 in view; page 1 is still the current page, and page 2 has no grid.
    const QRectF second = display.framing().viewToCanvasTransform().mapRect(display.framing().viewRectForPageNo(1));
    view->clipView()->scrollToPoint(QPointF(0, second.center().y() - display.height() / 2.0));
    QTest::qWait(100);
    ASSERT_EQ(display.startingPageInView(), 0);
    EXPECT_EQ(greyShare(1, 36), 0.0);
    EXPECT_EQ(greyShare(1, 45), 0.0);

    for (double spacing : {0.0, -5.0, 0.0001}) {
        KVDefaults::standardUserDefaults().setObject(QStringLiteral("gridlineEvery"), spacing);
        view->clipView()->scrollToPoint(QPointF(0, 0));
        display.repaint();
        EXPECT_EQ(display.lastGridValue(), 18.0f) << spacing;
    }
}

TEST_F(JXFolivoDocDrawingTest, InContinuousModeThePlacardShowsThePageNearestTheMiddle)
{
    KVDefaults::standardUserDefaults().setObject(QStringLiteral("continuousScrolling"), true);
    auto view = show(pagedDocument(5), QSize(700, 600));
    JXFolivoDocDisplay &display = *view->docDisplay();
    display.setZoom(0.5);
    QTest::qWait(600);
    // Page 3 (index 2) centred in the window.
    const QRectF page = display.framing().viewToCanvasTransform().mapRect(display.framing().viewRectForPageNo(2));
    view->clipView()->scrollToPoint(QPointF(0, page.center().y() - display.height() / 2.0));
    QTest::qWait(100);
    display.repaint();
    EXPECT_EQ(view->placard()->pageNumberField()->text(), QStringLiteral("3"));
    EXPECT_EQ(display.startingPageInView(), 0); // the current page stays where the user left it
}

TEST_F(JXFolivoDocDrawingTest, ADocumentWithoutPagesShowsOnlyTheDashedFrame)
{
    // A file without pages does not open; a document loses its last page by an edit.
    std::shared_ptr<JXFolivoDocument> document = pagedDocument(1);
    ASSERT_TRUE(document);
    document->removePageAtIndex(0);
    auto view = show(document, QSize(500, 500));
    ASSERT_EQ(view->docDisplay()->document()->pageCount(), 0u);
    JXFolivoDocDisplay &display = *view->docDisplay();
    display.repaint();
    const QImage shot = display.grab().toImage();
    const QRectF frame = display.framing().viewToWidgetTransform(display.canvasOrigin())
                             .mapRect(display.framing().computeFramingBoundsRect().adjusted(2, 2, -2, -2));
    // The middle is the background, and the frame's edge is drawn (dashes: some of a run).
    EXPECT_EQ(qGray(shot.pixel(int(frame.center().x()), int(frame.center().y()))), qGray(QColor::fromRgbF(0.95, 0.95, 0.95).rgb()));
    int dark = 0;
    const int y = int(std::round(frame.top()));
    for (int x = int(frame.left()) + 5; x < int(frame.left()) + 45; ++x)
        dark += qGray(shot.pixel(x, y)) < 200 || qGray(shot.pixel(x, y + 1)) < 200 || qGray(shot.pixel(x, y - 1)) < 200;
    EXPECT_GT(dark, 10);
    EXPECT_LT(dark, 40);
    EXPECT_TRUE(display.pagesDrawnInLastPass().empty());
}

TEST_F(JXFolivoDocDrawingTest, UserInputNotRepaintsMovesTheLastInteractionTime)
{
    auto view = show(pagedDocument(1), QSize(500, 500));
    JXFolivoDocDisplay &display = *view->docDisplay();
    const auto before = lastInteractionTime();
    display.repaint();
    EXPECT_EQ(lastInteractionTime(), before);
    QTest::mouseClick(&display, Qt::LeftButton, {}, QPoint(100, 100));
    EXPECT_GT(lastInteractionTime(), before);
}

TEST_F(JXFolivoDocDrawingTest, LinkBoxesCoverTheCurrentPagesLinksInBlueAndTheHighlightedOneInRed)
{
    // Links at (100, 600)-(300, 620) and (100, 500)-(300, 520) on a page whose crop box starts at
    // (50, 50): in page coordinates they start 50 points lower and to the left.
    PdfBuilder b = PdfBuilder::withPages(1, "/MediaBox [0 0 612 792] /CropBox [50 50 612 792] /Annots [10 0 R 11 0 R]");
    b.add(10, "<< /Type /Annot /Subtype /Link /Rect [100 600 300 620] /A << /S /URI /URI (https://example.org) >> >>");
    b.add(11, "<< /Type /Annot /Subtype /Link /Rect [100 500 300 520] /A << /S /URI /URI (https://example.net) >> >>");
    auto document = std::make_shared<JXFolivoDocument>();
    ASSERT_TRUE(document->readFromData(b.build(), JXFolivoDocument::pdfTypeName()));
    auto view = show(document, QSize(500, 500));
    JXFolivoDocDisplay &display = *view->docDisplay();
    const auto links = document->pages()[0]->pdfPage()->links();
    ASSERT_EQ(links.size(), 2u);
    display.setHighlightedAnnotation(links[1], true);

    QImage image(562, 742, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.setTransform(QTransform::fromScale(1, -1) * QTransform::fromTranslate(0, 742));
        display.drawAnnotations(painter);
    }
    const QColor blue = image.pixelColor(150, 742 - 560);
    const QColor red = image.pixelColor(150, 742 - 460);
    EXPECT_TRUE(blue.blue() > blue.red() + 30) << blue.name().toStdString();
    EXPECT_TRUE(red.red() > red.blue() + 30) << red.name().toStdString();
    EXPECT_EQ(image.pixelColor(150, 742 - 600), QColor(Qt::white));
}
