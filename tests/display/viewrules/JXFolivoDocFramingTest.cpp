// The document view's framing: where pages lie for each mode, the zoom and fit, the comment
// margins, and the transform widgets draw and hit-test through.
#include "JXFolivoDocFraming.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <cmath>
#include <string>
#include <vector>

namespace {

// The three sizes differ in both width and height, so a mixed-up page shows in the numbers. The
// expected values below rest on the differences: Letter beside A4 is 842 - 792 = 50 shorter and so
// sits 25 up when centred.
const QRectF kLetter(0, 0, 612, 792);
const QRectF kA4(0, 0, 595, 842);
const QRectF kLandscape(0, 0, 792, 612);

// Letter, A4, landscape, Letter, Letter: the first n of them.
std::vector<QRectF> mixedPages(int count)
{
    // The list holds five pages, so count must lie between 0 and 5; a larger one would step the
    // end iterator past the list.
    const std::vector<QRectF> all{kLetter, kA4, kLandscape, kLetter, kLetter};
    return std::vector<QRectF>(all.begin(), all.begin() + count);
}

// One combination of view settings. The tests fill it by position, so reordering the fields would
// silently change what the rows mean, as four of them are bool. viewState 0 shows single pages and
// 1 facing pages. With facingPageOne the spreads are 0-1, 2-3, 4; without it page 0 stands alone
// and the spreads are 0, 1-2, 3-4.
struct Mode {
    int viewState = 0;
    bool continuous = false;
    bool facingPageOne = true;
    bool rightToLeft = false;
    bool margin = false;
};

// Builds a framing in the given mode. The page number goes in unchecked, so a row can pass one
// past the end and test how the framing itself handles it.
JXFolivoDocFraming framingFor(int pageCount, const Mode &mode, long page = 0)
{
    JXFolivoDocFraming framing;
    framing.setPages(mixedPages(pageCount), kLetter);
    framing.setViewState(mode.viewState);
    framing.setContinuousScrolling(mode.continuous);
    framing.setFacingPageOne(mode.facingPageOne);
    framing.setPagesRightToLeft(mode.rightToLeft);
    framing.setStartingPageInView(page);
    // Called for its effect: the first call opens the margins, and its result says whether it did.
    if (mode.margin)
        framing.needsCommentSpace();
    return framing;
}

// Names the mode in failure messages, since the tests run many combinations through the same
// assertions and a bare number would not tell which one failed.
std::string describe(const Mode &mode, int pages, long page)
{
    return std::string(mode.viewState ? "facing" : "single") + (mode.continuous ? " continuous" : "")
           + (mode.facingPageOne ? " page-one" : " page-one-alone") + (mode.rightToLeft ? " rtl" : "")
           + (mode.margin ? " margin" : "") + ", " + std::to_string(pages) + " pages, current "
           + std::to_string(page);
}

// Compares field by field, so a failure names the one coordinate that is off. EXPECT_DOUBLE_EQ
// allows only the last few bits of rounding, which is enough because the expected values are
// halves and whole numbers.
void expectRect(const QRectF &actual, const QRectF &expected, const std::string &what)
{
    EXPECT_DOUBLE_EQ(actual.x(), expected.x()) << what;
    EXPECT_DOUBLE_EQ(actual.y(), expected.y()) << what;
    EXPECT_DOUBLE_EQ(actual.width(), expected.width()) << what;
    EXPECT_DOUBLE_EQ(actual.height(), expected.height()) << what;
}

} // namespace

TEST(JXFolivoDocFramingTest, FramingRectanglesForEveryModeAndPageCount)
{
    // Names for the positional flags, so that the rows below can be read without counting fields.
    const bool one = true, alone = false, ltr = false, rtl = true, none = false, margin = true;
    // Widths are made of the pages, a gap of 6 within a spread, an extra 4 and 300 for open
    // margins. A spread of Letter and A4 is 612 + 6 + 595 + 4 = 1217. A page without a partner
    // counts twice, as for the landscape page: 792 + 6 + 792 + 4 = 1594. In one column the heights
    // add up with 6 between rows: 792 + 6 + 842 + 6 + 612 = 2258.
    struct Row {
        Mode mode;
        int pages;
        long page;
        QSizeF size;
    } rows[] = {
        // One page at a time: the current page, the margins and the extra 4.
        {{0, false, one, ltr, none}, 0, 0, {616, 792}},
        {{0, false, one, ltr, margin}, 0, 0, {916, 792}},
        {{0, false, one, ltr, none}, 1, 0, {616, 792}},
        {{0, false, one, ltr, none}, 3, 1, {599, 842}},
        {{0, false, one, ltr, margin}, 3, 2, {1096, 612}},
        {{0, false, one, ltr, none}, 5, 9, {616, 792}}, // past the end: the last page
        // One spread at a time, with the gap between its pages.
        {{1, false, one, ltr, none}, 0, 0, {622, 792}},
        {{1, false, one, ltr, margin}, 0, 0, {922, 792}},
        {{1, false, one, ltr, none}, 1, 0, {1234, 792}},
        {{1, false, one, ltr, none}, 2, 0, {1217, 842}},
        {{1, false, one, rtl, none}, 2, 1, {1217, 842}},
        {{1, false, alone, ltr, none}, 2, 0, {1234, 792}},
        {{1, false, alone, ltr, none}, 2, 1, {1200, 842}},
        {{1, false, one, ltr, none}, 3, 2, {1594, 612}},
        {{1, false, alone, rtl, margin}, 3, 2, {1697, 842}},
        {{1, false, one, ltr, none}, 5, 4, {1234, 792}},
        // All pages in one column: the widest page, the heights and the gaps.
        {{0, true, one, ltr, none}, 0, 0, {616, 792}},
        {{0, true, one, ltr, margin}, 0, 0, {616, 792}}, // no pages: no margins either
        {{0, true, one, ltr, none}, 1, 0, {616, 792}},
        {{0, true, one, ltr, margin}, 1, 0, {916, 792}},
        {{0, true, one, ltr, none}, 2, 0, {616, 1640}},
        {{0, true, one, ltr, none}, 3, 0, {796, 2258}},
        {{0, true, one, ltr, none}, 5, 3, {796, 3854}},
        {{0, true, one, ltr, margin}, 5, 0, {1096, 3854}},
        // All spreads in one column: twice the widest page and the gap; rows as tall as their
        // taller page.
        {{1, true, one, ltr, none}, 0, 0, {616, 792}},
        {{1, true, one, ltr, none}, 1, 0, {1234, 792}},
        {{1, true, alone, ltr, none}, 1, 0, {1234, 792}},
        {{1, true, one, ltr, none}, 2, 0, {1234, 842}},
        {{1, true, alone, ltr, none}, 2, 0, {1234, 1640}},
        {{1, true, one, ltr, none}, 3, 0, {1594, 1460}},
        {{1, true, one, rtl, none}, 3, 0, {1594, 1460}},
        {{1, true, alone, ltr, none}, 3, 0, {1594, 1640}},
        {{1, true, one, ltr, margin}, 3, 0, {1894, 1460}},
        {{1, true, one, ltr, none}, 5, 0, {1594, 2438}},
        {{1, true, alone, rtl, margin}, 5, 0, {1894, 2438}},
    };
    // The framing starts at (0, 0) in every mode, so the rows only need to give a size.
    for (const Row &row : rows) {
        const JXFolivoDocFraming framing = framingFor(row.pages, row.mode, row.page);
        expectRect(framing.computeFramingBoundsRect(), QRectF(QPointF(0, 0), row.size),
                   describe(row.mode, row.pages, row.page));
    }
}

TEST(JXFolivoDocFramingTest, PageRectanglesForEveryMode)
{
    // Letter, A4, landscape. Non-continuous rows show the page of the current spread.
    const bool one = true, alone = false, ltr = false, rtl = true;
    // In the single column a page is centred on the widest page, so A4 starts at (792 - 595) / 2 =
    // 98.5. Heights build up from the bottom: page 2 at 0, page 1 at 612 + 6 = 618, page 0 at 618
    // + 842 + 6 = 1466. In rows of spreads the whole spread is centred, not each page: page 0
    // starts at 191.5 and its partner at 191.5 + 612 + 6 = 809.5.
    struct Row {
        Mode mode;
        long page;
        QRectF rect;
    } rows[] = {
        {{0, false, one, ltr, false}, 1, {0, 0, 595, 842}},
        {{0, false, one, ltr, true}, 1, {150, 0, 595, 842}},
        // Left page at the margin, right page after its partner and the gap, both centred on
        // the spread's height.
        {{1, false, one, ltr, false}, 0, {0, 25, 612, 792}},
        {{1, false, one, ltr, false}, 1, {618, 0, 595, 842}},
        {{1, false, one, ltr, false}, 2, {0, 0, 792, 612}},
        {{1, false, alone, ltr, false}, 0, {618, 0, 612, 792}},
        {{1, false, alone, ltr, false}, 1, {0, 0, 595, 842}},
        {{1, false, alone, ltr, false}, 2, {601, 115, 792, 612}},
        {{1, false, one, rtl, false}, 0, {601, 25, 612, 792}},
        {{1, false, one, rtl, false}, 1, {0, 0, 595, 842}},
        {{1, false, one, rtl, false}, 2, {798, 0, 792, 612}},
        {{1, false, alone, rtl, false}, 0, {0, 0, 612, 792}},
        {{1, false, alone, rtl, false}, 1, {798, 0, 595, 842}},
        {{1, false, alone, rtl, false}, 2, {0, 115, 792, 612}},
        {{1, false, alone, rtl, true}, 1, {948, 0, 595, 842}},
        // One column, centred, the first page at the top (y up).
        {{0, true, one, ltr, false}, 0, {90, 1466, 612, 792}},
        {{0, true, one, ltr, false}, 1, {98.5, 618, 595, 842}},
        {{0, true, one, ltr, false}, 2, {0, 0, 792, 612}},
        {{0, true, one, ltr, true}, 1, {248.5, 618, 595, 842}},
        {{0, true, one, ltr, false}, 3, {0, 0, 612, 792}}, // outside: the default page
        {{0, true, one, ltr, false}, -1, {0, 0, 612, 792}},
        // Rows of spreads.
        {{1, true, one, ltr, false}, 0, {191.5, 643, 612, 792}},
        {{1, true, one, ltr, false}, 1, {809.5, 618, 595, 842}},
        {{1, true, one, ltr, false}, 2, {3, 0, 792, 612}},
        {{1, true, one, rtl, false}, 0, {792.5, 643, 612, 792}},
        {{1, true, one, rtl, false}, 1, {191.5, 618, 595, 842}},
        {{1, true, one, rtl, false}, 2, {801, 0, 792, 612}},
        {{1, true, alone, ltr, false}, 0, {801, 848, 612, 792}},
        {{1, true, alone, ltr, false}, 1, {101.5, 0, 595, 842}},
        {{1, true, alone, ltr, false}, 2, {702.5, 115, 792, 612}},
        {{1, true, alone, rtl, false}, 0, {183, 848, 612, 792}},
        {{1, true, alone, rtl, false}, 1, {899.5, 0, 595, 842}},
        {{1, true, alone, rtl, false}, 2, {101.5, 115, 792, 612}},
        {{1, true, alone, rtl, true}, 2, {251.5, 115, 792, 612}},
    };
    for (const Row &row : rows) {
        // The asked page is also made the current one, since outside continuous mode the current
        // page decides which spread is laid out. The row asking for page -1 keeps 0 as the current
        // page, so that only viewRectForPageNo sees the number outside the document.
        const JXFolivoDocFraming framing = framingFor(3, row.mode, std::max(row.page, 0L));
        expectRect(framing.viewRectForPageNo(row.page), row.rect, describe(row.mode, 3, row.page));
    }
}

TEST(JXFolivoDocFramingTest, PagesOfEveryModeLieInsideTheFramingWithoutOverlapAndAreFoundAgain)
{
    // Every setting is combined with every current page, so this checks the rules that hold in all
    // modes, where the tables above check exact numbers in chosen ones.
    for (int pages : {1, 2, 3, 5})
        for (int state : {0, 1})
            for (bool continuous : {false, true})
                for (bool one : {false, true})
                    for (bool rtl : {false, true})
                        for (bool margin : {false, true})
                            for (long current = 0; current < pages; ++current) {
                                const Mode mode{state, continuous, one, rtl, margin};
                                const JXFolivoDocFraming framing = framingFor(pages, mode, current);
                                const std::string what = describe(mode, pages, current);
                                // The whole framing is used as the search rectangle. Outside
                                // continuous mode it must still give only the page or spread on
                                // show, as the overlap check below would fail if other spreads
                                // were listed at the same place.
                                const QRectF bounds = framing.computeFramingBoundsRect();
                                const std::vector<long> shown = framing.pagesInViewRect(bounds);
                                // An empty list would let the loop below pass without checking a
                                // page, so the test stops here.
                                ASSERT_FALSE(shown.empty()) << what;
                                EXPECT_TRUE(std::find(shown.begin(), shown.end(), current) != shown.end()) << what;
                                for (long a : shown) {
                                    const QRectF ra = framing.viewRectForPageNo(a);
                                    EXPECT_TRUE(bounds.contains(ra)) << what << " page " << a;
                                    // Going from page to rectangle and from point back to page
                                    // must agree; the centre is well away from edges and gaps.
                                    EXPECT_EQ(framing.pageNoForViewPoint(ra.center()), a) << what;
                                    for (long b : shown)
                                        if (a < b) {
                                            // Comparing only with higher page numbers tests each
                                            // pair once and leaves out a page against itself.
                                            EXPECT_FALSE(ra.intersects(framing.viewRectForPageNo(b)))
                                                << what << " pages " << a << ", " << b;
                                        }
                                }
                                // The corner of the margin beside the first page's top holds no page.
                                EXPECT_EQ(framing.pageNoForViewPoint(QPointF(bounds.right() - 0.5, bounds.bottom() - 0.5)), -1)
                                    << what;
                            }
}

TEST(JXFolivoDocFramingTest, CommentMarginsOpenOnceAndMoveEveryPageRight)
{
    // Continuous facing mode with closed margins; the rectangles taken now are what the later ones
    // are measured against.
    JXFolivoDocFraming framing = framingFor(3, {1, true, true, false, false});
    const QRectF before = framing.computeFramingBoundsRect();
    const QRectF page = framing.viewRectForPageNo(1);
    // The result is true only when the call changed the layout. The margin is 150 on each side, so
    // the framing grows by 300 while pages move by 150.
    EXPECT_TRUE(framing.needsCommentSpace());
    EXPECT_DOUBLE_EQ(framing.noteMargin(), 150);
    EXPECT_DOUBLE_EQ(framing.computeFramingBoundsRect().width(), before.width() + 300);
    expectRect(framing.viewRectForPageNo(1), page.translated(150, 0), "after the margins opened");
    // The second call finds the margins open, returns false and must not add another 300.
    EXPECT_FALSE(framing.needsCommentSpace());
    EXPECT_DOUBLE_EQ(framing.computeFramingBoundsRect().width(), before.width() + 300);
}

TEST(JXFolivoDocFramingTest, ZeroSizedPagesCountAsTheDefaultPage)
{
    JXFolivoDocFraming framing;
    // One page has no size and the other has a width but no height. Both are replaced as a whole,
    // so the width of 300 is not kept. The default size passed along is empty too, which leaves
    // 612 x 792 as the last resort.
    framing.setPages({QRectF(0, 0, 0, 0), QRectF(0, 0, 300, 0)}, QRectF());
    for (int state : {0, 1}) {
        framing.setViewState(state);
        for (bool continuous : {false, true}) {
            framing.setContinuousScrolling(continuous);
            for (long page : {0L, 1L})
                EXPECT_EQ(framing.viewRectForPageNo(page).size(), QSizeF(612, 792));
            EXPECT_EQ(framing.boundsOfPage(7).size(), QSizeF(612, 792)); // an empty creation size
        }
    }
}

TEST(JXFolivoDocFramingTest, SelectionIsAlignedWithinTheEditingPageNotTheWholeView)
{
    // Page 1 is the A4 page and the margins are open, yet the expected rectangle starts at (0, 0):
    // it is in the page's own coordinates, with neither the margin nor the place in the column
    // added. Its centre is (595 / 2, 842 / 2).
    JXFolivoDocFraming framing = framingFor(3, {1, true, true, false, true}, 1);
    EXPECT_EQ(framing.regionBoundsForSelection(), QRectF(0, 0, 595, 842));
    EXPECT_EQ(framing.specCenter(), QPointF(297.5, 421));
    framing.setStartingPageInView(40); // past the end: the last page is the one edited
    EXPECT_EQ(framing.regionBoundsForSelection(), QRectF(0, 0, 792, 612));
}

TEST(JXFolivoDocFramingTest, ModesKeepTheirOwnZoomHeldToItsRange)
{
    // The zoom is stored for each view state. The 2.0 set here belongs to single page, so facing
    // still reports its starting 1.0, and the rows below change only the facing value.
    JXFolivoDocFraming framing = framingFor(2, {});
    framing.setZoom(2.0);
    framing.setViewState(1);
    EXPECT_DOUBLE_EQ(framing.zoom(), 1.0);
    struct {
        double asked, stored;
    } rows[] = {{10, 8.0}, {0.1, 0.15}, {8.0, 8.0}, {0.15, 0.15}, {-3, 0.15}, {NAN, 1.0}, {INFINITY, 8.0}};
    // setZoom returns the value it stored, which may not be the one asked for. Not-a-number has no
    // nearest end of the range and becomes 1.0, while infinity is held to 8.0.
    for (const auto &row : rows)
        EXPECT_DOUBLE_EQ(framing.setZoom(row.asked), row.stored) << row.asked;
    framing.setViewState(7); // not a mode: single page
    EXPECT_EQ(framing.viewState(), 0);
    // The 2.0 set at the start is still there, untouched by all the values stored while facing was
    // on.
    EXPECT_DOUBLE_EQ(framing.zoom(), 2.0);

    // A tag is a zoom in percent, so 150 gives 1.5 and 800 gives the upper end of the range.
    EXPECT_DOUBLE_EQ(JXFolivoDocFraming::zoomForTag(150), 1.5);
    EXPECT_DOUBLE_EQ(JXFolivoDocFraming::zoomForTag(33), 0.33);
    EXPECT_DOUBLE_EQ(JXFolivoDocFraming::zoomForTag(800), 8.0);
}

TEST(JXFolivoDocFramingTest, ZoomingKeepsTheViewPointInTheMiddle)
{
    // Two targets lie outside the range, so the new corner must be worked out from the zoom really
    // stored, 8.0 or 0.15. Using the value asked for would move the middle.
    for (double target : {10.0, 0.1, 2.5}) {
        JXFolivoDocFraming framing = framingFor(5, {0, true, true, false, false});
        framing.setZoom(1.5);
        const QSizeF viewport(800, 600);
        const QPointF topLeft(123, 2000);
        // Half of the 800 x 600 viewport added to its corner is the middle. At zoom 1.5 that is
        // canvas point (523, 2300). At 2.5 the same spot lies at about (871.7, 3833.3), so the new
        // corner is about (471.7, 3533.3). At 0.15 the corner comes out negative, about (-347.7,
        // -70), so it is not held to the canvas.
        const QPointF middle = framing.viewPointForCanvasPoint(topLeft + QPointF(400, 300));
        const QPointF newTopLeft = framing.setZoomKeepingCentre(target, topLeft, viewport);
        EXPECT_DOUBLE_EQ(framing.zoom(), JXFolivoDocFraming::clampZoom(target));
        const QPointF after = framing.viewPointForCanvasPoint(newTopLeft + QPointF(400, 300));
        EXPECT_NEAR(after.x(), middle.x(), 1e-9) << target;
        EXPECT_NEAR(after.y(), middle.y(), 1e-9) << target;
    }
}

// The zoom a fit should give, found by trying every power of 1.1 in turn.
double bruteForceFit(double zoom, QSizeF page, QSizeF area)
{
    // The size is worked out afresh from k each time, so rounding does not build up over many
    // steps.
    const auto scaled = [&](int k) { return page * (zoom * std::pow(1.1, k)); };
    const auto fits = [&](int k) {
        const QSizeF s = scaled(k);
        return s.width() <= area.width() && s.height() <= area.height();
    };
    // Growing asks for room to spare and shrinking accepts an exact fit. A page that just fills
    // the area therefore stays at its zoom, and a step up that would just touch the edge is not
    // taken.
    const auto fitsStrictly = [&](int k) {
        const QSizeF s = scaled(k);
        return s.width() < area.width() && s.height() < area.height();
    };
    int k = 0;
    // A page that fits grows until the next step would not, and one that does not shrinks until it
    // does. The limits on the zoom also end the loops, since an area with no room would never fit.
    if (fits(0)) {
        while (fitsStrictly(k + 1) && zoom * std::pow(1.1, k) < 8.0)
            ++k;
    } else {
        while (!fits(k) && zoom * std::pow(1.1, k) > 0.15)
            --k;
    }
    // The last step can pass a limit: from 7.5 one step gives 8.25, which is held to 8.0.
    return std::clamp(zoom * std::pow(1.1, k), 0.15, 8.0);
}

TEST(JXFolivoDocFramingTest, FitZoomAgreesWithABruteForceSearchOverPowersOfOnePointOne)
{
    // A fixed seed gives the same 2000 cases in every run, so a failure can be repeated.
    QRandomGenerator random(29);
    for (int i = 0; i < 2000; ++i) {
        const QRectF page(0, 0, 50 + random.bounded(2000.0), 50 + random.bounded(2000.0));
        const QSizeF area(1 + random.bounded(3000.0), 1 + random.bounded(3000.0));
        // The start lies between 0.15 and 8.0, so setZoom stores it unchanged and the search can
        // begin from the same value.
        const double zoom = 0.15 + random.bounded(7.85);
        const int state = i % 2;
        JXFolivoDocFraming framing;
        // Two equal pages make a full spread, with no page standing alone and no default page
        // involved.
        framing.setPages({page, page}, kLetter);
        // The view state comes before the zoom because each state keeps its own; the other way
        // round the zoom would be stored for single page.
        framing.setViewState(state);
        framing.setZoom(zoom);
        // A facing fit measures both pages and the gap of 6, but not the extra 4 or the comment
        // margins that the framing adds.
        QSizeF fitted = state ? QSizeF(2 * page.width() + 6, page.height()) : page.size();
        const double expected = bruteForceFit(zoom, fitted, area);
        // The tolerance grows with the result, so small and large zooms are held to the same
        // relative precision.
        EXPECT_NEAR(framing.zoomForFit(area), expected, expected * 1e-9)
            << "page " << page.width() << " x " << page.height() << ", area " << area.width() << " x "
            << area.height() << ", zoom " << zoom << ", state " << state;
    }
}

TEST(JXFolivoDocFramingTest, FitZoomEndsWithinTheZoomRangeForDegenerateSizes)
{
    // The fit starts from zoom 1.0. An area exactly as large as the page counts as fitting, and
    // one 1.05 times as large is short of the next step of 1.1, so both stay at 1.0.
    struct {
        std::vector<QRectF> pages;
        QSizeF area;
        double expected;
    } rows[] = {
        {{QRectF(0, 0, 0, 0)}, QSizeF(612, 792), 1.0},            // no area: the default page
        {{}, QSizeF(612 * 1.05, 792 * 1.05), 1.0},                // no page: the default page
        {{kLetter}, QSizeF(0, 0), 0.15},                          // no room at all
        {{kLetter}, QSizeF(-5, -5), 0.15},                        // negative room counts as 1
        {{kLetter}, QSizeF(1e9, 1e9), 8.0},                       // room for anything
        {{QRectF(0, 0, 1e-6, 1e-6)}, QSizeF(1000, 1000), 8.0},    // a speck
        {{QRectF(0, 0, 1e9, 1e9)}, QSizeF(1000, 1000), 0.15},     // a giant
    };
    for (const auto &row : rows) {
        JXFolivoDocFraming framing;
        framing.setPages(row.pages, kLetter);
        for (int state : {0, 1}) {
            framing.setViewState(state);
            const double fit = framing.zoomForFit(row.area);
            EXPECT_GE(fit, 0.15);
            EXPECT_LE(fit, 8.0);
            // The expected value is for a single page. A facing spread is wider and may need more
            // steps: two Letter pages are 1230 wide, which in an area of 612 x 792 takes eight
            // steps down to about 0.467. For that state only the range is checked.
            if (state == 0) {
                EXPECT_NEAR(fit, row.expected, 1e-12) << row.area.width();
            }
        }
    }
}

TEST(JXFolivoDocFramingTest, PageToWidgetTransformFlipsYAndFollowsTheScrollPosition)
{
    JXFolivoDocFraming framing = framingFor(3, {0, true, true, false, false});
    framing.setZoom(2.0);
    // The framing is 796 x 2258 points; page 1 (A4) lies at (98.5, 618).
    EXPECT_EQ(framing.canvasSize(), QSizeF(1592, 4516));
    const QPointF scroll(10, 500);
    // The transform already takes off the scroll position, so its results are in window pixels,
    // not canvas ones.
    const QTransform toWidget = framing.pageToWidgetTransform(1, scroll);
    // The page's bottom left corner (its origin) and top left corner.
    EXPECT_EQ(toWidget.map(QPointF(0, 0)), QPointF(98.5 * 2 - 10, (2258 - 618) * 2 - 500));
    // Page y runs up and widget y runs down. The foot lands at 1640 * 2 - 500 = 2780 and the top
    // at 798 * 2 - 500 = 1096; the 1684 between them is the page height of 842 at zoom 2.
    EXPECT_EQ(toWidget.map(QPointF(0, 842)), QPointF(98.5 * 2 - 10, (2258 - 618 - 842) * 2 - 500));
    // Back again: a widget pixel to the page point under it.
    const QPointF pagePoint(100, 200);
    EXPECT_EQ(toWidget.inverted().map(toWidget.map(pagePoint)), pagePoint);
    // Adding the scroll position turns the widget point into a canvas point, which leads back to
    // view coordinates. This must agree with the inverse above, or clicks and drawing would drift
    // apart.
    const QPointF viewPoint = framing.viewPointForCanvasPoint(toWidget.map(pagePoint) + scroll);
    // With y up, topLeft() has the smallest y and is therefore the page's lower left corner, its
    // origin.
    EXPECT_EQ(viewPoint - framing.viewRectForPageNo(1).topLeft(), pagePoint);
    EXPECT_EQ(framing.viewToWidgetTransform(scroll).map(framing.viewRectForPageNo(1).topLeft()),
              toWidget.map(QPointF(0, 0)));
}

TEST(JXFolivoDocFramingTest, ThreeThousandLetterPagesAtZoomEightStayWithinWidgetCoordinates)
{
    JXFolivoDocFraming framing;
    framing.setPages(std::vector<QRectF>(3000, kLetter), kLetter);
    framing.setContinuousScrolling(true);
    framing.setZoom(8.0);
    const QSizeF canvas = framing.canvasSize();
    // The case only means something while the canvas is taller than the limit, so the test stops
    // if the numbers no longer reach it. The height is (2376000 + 17994) * 8 = 19151952.
    ASSERT_GT(canvas.height(), 16777215.0); // more than any widget may be high
    EXPECT_DOUBLE_EQ(canvas.height(), (3000 * 792 + 2999 * 6) * 8.0);

    const QSizeF viewport(1400, 1000);
    // The scroll position at the very end of the document, with the last 1000 canvas pixels in the
    // window.
    const QPointF bottom(0, canvas.height() - viewport.height());
    const QRectF widget(QPointF(0, 0), viewport);
    // The window's lower edge is the smallest y in view coordinates, so the search rectangle
    // starts there and extends upwards. Dividing by the zoom gives its size in points, 175 x 125.
    // Pages come in ascending order, so the last one found is the last page.
    EXPECT_EQ(framing.pagesInViewRect(QRectF(framing.viewPointForCanvasPoint(bottom + QPointF(0, viewport.height())),
                                             QSizeF(viewport.width() / 8, viewport.height() / 8)))
                  .back(),
              2999);
    const QTransform toWidget = framing.pageToWidgetTransform(2999, bottom);
    const QRectF lastPage = toWidget.mapRect(QRectF(0, 0, 612, 792));
    EXPECT_TRUE(lastPage.intersects(widget));
    EXPECT_DOUBLE_EQ(lastPage.bottom(), viewport.height()); // its foot at the foot of the window
    // The scroll position is taken off inside the transform, so the two large numbers cancel: the
    // vertical offset left for the last page is 1000, not some 19 million.
    EXPECT_LT(std::abs(toWidget.dx()), 16777215.0);
    EXPECT_LT(std::abs(toWidget.dy()), 16777215.0);
    EXPECT_EQ(framing.pageNoForViewPoint(framing.viewPointForCanvasPoint(bottom + QPointF(700, 500))), 2999);
}

TEST(JXFolivoDocFramingTest, ContinuousPagesInAViewAreFoundByTryingOnlyThePagesNearIt)
{
    // A page change in continuous mode asks which pages the window shows, at every paint: the
    // answer is every page meeting the rectangle (as trying each page finds it), while the
    // pages tried stay a handful however long the document.
    for (const int viewState : {0, 1})
        for (const bool pageOne : {true, false})
            for (const int count : {14, 1400}) {
                // Mixed page heights mean that a page's place cannot be found by dividing by one
                // height. The two lengths, 14 and 1400, show whether the work grows with the
                // document.
                std::vector<QRectF> pages;
                for (int i = 0; i < count; ++i)
                    pages.push_back(i % 3 == 1 ? kA4 : i % 3 == 2 ? kLandscape : kLetter);
                JXFolivoDocFraming framing;
                framing.setPages(pages, kLetter);
                framing.setViewState(viewState);
                framing.setFacingPageOne(pageOne);
                framing.setContinuousScrolling(true);
                const std::string what = std::string(viewState ? "facing" : "single") + (pageOne ? "" : " page-one-alone")
                    + ", " + std::to_string(count) + " pages";
                // This is page 10 of 14 or page 1000 of 1400, well inside the document, so a
                // search that simply ran from the first page would exceed the limit below in the
                // long one.
                const long far = count * 5 / 7;
                const QRectF page = framing.viewRectForPageNo(far);
                const QRectF framingRect = framing.computeFramingBoundsRect();
                const std::vector<QRectF> views = {
                    QRectF(0, page.y() - 300, framingRect.width(), 1000), // a window around the page
                    QRectF(page.center(), QSizeF(0, 0)),                   // a point, as a click asks
                    QRectF(0, page.bottom(), 10, 0),                        // the page's upper edge only
                    QRectF(0, page.y() + 400, 100, -500),                   // given upside down
                    framingRect,                                            // the whole document
                };
                for (const QRectF &view : views) {
                    std::vector<long> expected;
                    for (long i = 0; i < count; ++i) {
                        const QRectF r = framing.viewRectForPageNo(i);
                        // The plain answer to compare with. QRectF never counts a rectangle of
                        // zero width or height as intersecting, so for those the corner is tested
                        // instead, with points on the page's edge included.
                        if (r.intersects(view) || (view.isEmpty() && r.contains(view.topLeft())))
                            expected.push_back(i);
                    }
                    // The counter runs on over the framing's life, so only its growth during the
                    // next call counts. It is read after the loop above so that the rectangles
                    // asked for there are left out.
                    const size_t before = framing.pagesTried();
                    EXPECT_EQ(framing.pagesInViewRect(view), expected) << what;
                    // Up to four pages beyond the matching ones may be tried. The whole document
                    // is left out of this check, as there every page matches.
                    if (view != framingRect)
                        EXPECT_LE(framing.pagesTried() - before, expected.size() + 4) << what;
                }
                // The first view encloses the chosen page, so it must find something. Without
                // this, two empty lists would agree and prove nothing.
                EXPECT_FALSE(framing.pagesInViewRect(views[0]).empty()) << what;
            }
}
