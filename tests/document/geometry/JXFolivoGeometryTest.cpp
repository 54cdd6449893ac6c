// Page and document geometry as plain functions: page rectangles from real engine pages made
// here, quarter turns and the transforms between a page's turned view and its unturned space
// (each on numbers worked out by hand, since a composition in the wrong order still gives a
// transform), spreads, window sizes against a given screen, caching passes and scan reduction.
#include "JXFolivoGeometry.h"

#include "KVPDFDocument.h"
#include "KVPDFPage.h"
#include "support/PdfBuilder.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace JXFolivoGeometry;

namespace {

// Uses EXPECT because ASSERT needs a function returning void. A failed open is reported here, but
// the pointer is still handed back, so callers assert on it before asking for a page.
std::shared_ptr<KVPDFDocument> openPages(const PdfBuilder &builder)
{
    KVPDFOpenResult result = KVPDFOpenBroken;
    auto document = KVPDFDocument::documentWithData(builder.build(), &result);
    EXPECT_EQ(result, KVPDFOpenOK);
    return document;
}

// Compares by absolute distance, so coordinates that should be 0 may come out of a rotation as a
// tiny remainder.
void expectPoint(QPointF actual, QPointF expected)
{
    EXPECT_NEAR(actual.x(), expected.x(), 1e-9) << "x of (" << actual.x() << ", " << actual.y() << ")";
    EXPECT_NEAR(actual.y(), expected.y(), 1e-9) << "y of (" << actual.x() << ", " << actual.y() << ")";
}

// QRectF's == is already approximate, so no tolerance is passed. The numbers are printed by hand
// to make a mismatch readable.
void expectRect(QRectF actual, QRectF expected)
{
    EXPECT_EQ(actual, expected) << "(" << actual.x() << ", " << actual.y() << ", " << actual.width() << ", "
                                << actual.height() << ")";
}

} // namespace

// ---- Page boxes ------------------------------------------------------------------------------

TEST(PageBoxes, RectanglesAndOffsetsFromTheEnginePage)
{
    // bounds is the size as shown, with its sides swapped at 90 and 270, while
    // boundsWithoutRotation keeps the page's own sides. Both start at (0, 0), and the lost corner
    // is carried by the offsets. These swap too on a quarter turn: a crop corner at (36, 50) with
    // a rotation of 90 gives (50, 36).
    struct Case {
        const char *name;
        QByteArray pageKeys;
        QRectF bounds;
        QRectF boundsWithoutRotation;
        QPointF pageOriginOffset;
        QPointF quadPointsOriginOffset;
    };
    const Case cases[] = {
        {"letter", "/MediaBox [0 0 612 792]", {0, 0, 612, 792}, {0, 0, 612, 792}, {0, 0}, {0, 0}},
        {"crop box inside the media box", "/MediaBox [0 0 612 792] /CropBox [36 36 576 756]", {0, 0, 540, 720},
         {0, 0, 540, 720}, {36, 36}, {36, 36}},
        {"cropped and turned a quarter", "/MediaBox [0 0 612 792] /CropBox [36 50 576 770] /Rotate 90",
         {0, 0, 720, 540}, {0, 0, 540, 720}, {50, 36}, {50, 36}},
        {"turned three quarters", "/MediaBox [0 0 612 792] /Rotate 270", {0, 0, 792, 612}, {0, 0, 612, 792}, {0, 0},
         {0, 0}},
        {"turned -90 reads as 270", "/MediaBox [0 0 612 792] /Rotate -90", {0, 0, 792, 612}, {0, 0, 612, 792},
         {0, 0}, {0, 0}},
        {"turned half", "/MediaBox [0 0 612 792] /Rotate 180", {0, 0, 612, 792}, {0, 0, 612, 792}, {0, 0}, {0, 0}},
        // Clipped for the bounds; the text offset keeps the crop box's corner, the quad points
        // take the clipped box's.
        {"crop box reaching outside", "/MediaBox [0 0 612 792] /CropBox [-20 30 600 900]", {0, 0, 600, 762},
         {0, 0, 600, 762}, {-20, 30}, {0, 30}},
        {"crop box missing the media box", "/MediaBox [0 0 612 792] /CropBox [700 800 900 1000]", {0, 0, 612, 792},
         {0, 0, 612, 792}, {700, 800}, {0, 0}},
        {"media box away from the origin, turned", "/MediaBox [100 200 712 992] /Rotate 270", {0, 0, 792, 612},
         {0, 0, 612, 792}, {200, 100}, {200, 100}},
        {"not a quarter turn counts as none", "/MediaBox [0 0 612 792] /Rotate 45", {0, 0, 612, 792},
         {0, 0, 612, 792}, {0, 0}, {0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto document = openPages(PdfBuilder::withPages(1, c.pageKeys));
        ASSERT_TRUE(document);
        // The document is held by the shared pointer for the whole loop body, so the page
        // reference stays usable while its boxes are read.
        const PageBoxes boxes = pageBoxes(*document->pageAtIndex(0));
        expectRect(bounds(boxes), c.bounds);
        expectRect(boundsWithoutRotation(boxes), c.boundsWithoutRotation);
        expectPoint(pageOriginOffset(boxes), c.pageOriginOffset);
        expectPoint(quadPointsOriginOffset(boxes), c.quadPointsOriginOffset);
    }
}

// ---- Turning a page --------------------------------------------------------------------------

TEST(PageRotation, SetRotationTurnsByTheDifference)
{
    // The turn is counterclockwise while the rotation is clockwise, so it is current minus wanted,
    // brought into 0 to 360: from 0 to 90 gives -90, hence 270. The wanted value must be exactly
    // 0, 90, 180 or 270, so -90 is refused rather than read as 270.
    struct Case {
        int current, wanted;
        std::optional<int> turn;
    };
    const Case cases[] = {
        {0, 90, 270}, {270, 0, 270}, {180, 90, 90}, {90, 270, 180},
        {0, 0, std::nullopt},   // already there
        {0, 45, std::nullopt},  // not a quarter turn
        {0, 360, std::nullopt}, // nor is a full one
        {90, -90, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.current << " to " << c.wanted);
        EXPECT_EQ(turnForRotation(c.current, c.wanted), c.turn);
    }
    // Whatever the start, the turn lands on the rotation asked for.
    for (int current : {0, 90, 180, 270}) {
        for (int wanted : {0, 90, 180, 270}) {
            // Equal pairs give no turn, so the condition passes over them.
            if (auto turn = turnForRotation(current, wanted)) {
                EXPECT_EQ(rotationAfterTurn(current, *turn), wanted) << current << " to " << wanted;
            }
        }
    }
}

TEST(PageRotation, TurnCounterclockwiseSubtractsFromTheClockwiseRotate)
{
    struct Case {
        int rotation, turn, after;
    };
    // The result is rotation minus turn, wrapped into 0 to 359, and turns beyond a full circle or
    // below zero are accepted. For 90 and -450 that is 540, which wraps to 180. A plain C++
    // remainder would leave a negative value for 0 and 90, where 270 is expected.
    const Case cases[] = {
        {0, 90, 270}, {270, -90, 0}, {0, -90, 90}, {90, 90, 0}, {0, 720, 0}, {90, -450, 180}, {180, 0, 180},
    };
    for (const Case &c : cases)
        EXPECT_EQ(rotationAfterTurn(c.rotation, c.turn), c.after) << c.rotation << " turned by " << c.turn;
}

TEST(PageRotation, TurnCarriesObjectsAboutTheCentreOntoTheNewPage)
{
    const QSizeF portrait(612, 792), landscape(792, 612);
    // The turn is taken about the old page's centre and set down on the new page's centre. Because
    // the sides swap, those centres differ: (306, 396) and (396, 306). Using one centre for both
    // would push objects off the page.
    const QTransform left = turnTransform(portrait, landscape, 90);
    // Lower left to lower right, upper right to upper left, the centre to the new centre.
    expectPoint(left.map(QPointF(0, 0)), QPointF(792, 0));
    expectPoint(left.map(QPointF(612, 792)), QPointF(0, 612));
    expectPoint(left.map(QPointF(306, 396)), QPointF(396, 306));
    // A point off both centre lines tells the turn's direction. (100, 50) lies (-206, -346) from
    // the old centre, a quarter counterclockwise makes that (346, -206), and adding (396, 306)
    // gives (742, 100).
    expectPoint(left.map(QPointF(100, 50)), QPointF(742, 100));

    // Undoing a turn needs the two sizes exchanged as well as the angle negated, since the first
    // size supplies the centre that is turned about.
    const QTransform back = turnTransform(landscape, portrait, -90);
    for (QPointF p : {QPointF(0, 0), QPointF(100, 50), QPointF(612, 792)})
        expectPoint(back.map(left.map(p)), p);

    // A half turn keeps the page size, so both centres agree and (x, y) goes to (612 - x, 792 -
    // y).
    const QTransform half = turnTransform(portrait, portrait, 180);
    expectPoint(half.map(QPointF(0, 0)), QPointF(612, 792));
    expectPoint(half.map(QPointF(100, 50)), QPointF(512, 742));
}

// ---- Between the turned view and the unturned page -------------------------------------------

TEST(PageTransforms, UnturnedCornersLandWhereTheTurnedViewShowsThem)
{
    // bounds has to be the size after turning, so a 612 by 792 page at 90 or 270 is passed as 792
    // by 612. The pairs follow (y, 612 - x) at 90, (612 - x, 792 - y) at 180 and (792 - y, x) at
    // 270. The point (100, 50) tells a turn from a mirror image, which corners alone can confuse.
    struct Case {
        const char *name;
        int rotation;
        QSizeF bounds; // turned
        std::vector<std::pair<QPointF, QPointF>> pageToView;
    };
    const Case cases[] = {
        // Clockwise a quarter: the bottom edge becomes the left one.
        {"90", 90, {792, 612}, {{{0, 0}, {0, 612}}, {{612, 0}, {0, 0}}, {{612, 792}, {792, 0}}, {{100, 50}, {50, 512}}}},
        {"180", 180, {612, 792}, {{{0, 0}, {612, 792}}, {{100, 50}, {512, 742}}}},
        // Clockwise three quarters: the bottom edge becomes the right one.
        {"270", 270, {792, 612}, {{{0, 0}, {792, 0}}, {{612, 0}, {792, 612}}, {{0, 792}, {0, 0}}, {{100, 50}, {742, 100}}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // pageTransform and pageToTurnedView must give the same mapping for a turned page, so both
        // are held to the same points. The reverse is checked against the worked numbers too, not
        // just against the forward one.
        const std::optional<QTransform> drawing = pageTransform(c.rotation, c.bounds);
        ASSERT_TRUE(drawing);
        const QTransform forward = pageToTurnedView(c.rotation, c.bounds);
        const QTransform reverse = turnedViewToPage(c.rotation, c.bounds);
        for (const auto &[page, view] : c.pageToView) {
            expectPoint(drawing->map(page), view);
            expectPoint(forward.map(page), view);
            expectPoint(reverse.map(view), page);
        }
    }
}

TEST(PageTransforms, UnturnedPageHasNoTransformAndPointsStay)
{
    // At rotation 0 pageTransform gives no value, so its result has to be tested before use. The
    // other two give an identity and can be applied directly.
    EXPECT_FALSE(pageTransform(0, QSizeF(612, 792)));
    EXPECT_TRUE(turnedViewToPage(0, QSizeF(612, 792)).isIdentity());
    EXPECT_TRUE(pageToTurnedView(0, QSizeF(612, 792)).isIdentity());
}

TEST(PageTransforms, ReverseThenForwardReturnsThePoint)
{
    for (int rotation : {90, 180, 270}) {
        // The page is 540 by 720 unturned, and the transforms want the turned size, so the sides
        // are exchanged for the quarter turns.
        const QSizeF turned = swapsSides(rotation) ? QSizeF(720, 540) : QSizeF(540, 720);
        // These points are not on one line, so an affine map that leaves them in place leaves the
        // whole plane in place. The last one lies off the page, where the mapping must hold as
        // well. A round trip alone would pass with two matching mistakes, which the worked corners
        // above rule out.
        for (QPointF p : {QPointF(0, 0), QPointF(13.5, 600.25), QPointF(720, 540), QPointF(-10, 900)}) {
            SCOPED_TRACE(testing::Message() << rotation << " at (" << p.x() << ", " << p.y() << ")");
            expectPoint(pageToTurnedView(rotation, turned).map(turnedViewToPage(rotation, turned).map(p)), p);
        }
    }
}

// ---- Text positions ----------------------------------------------------------------------------

TEST(PageTextPositions, ClosestCharacterAndNoneOnAPageWithoutText)
{
    // Helvetica-like widths: each letter 5 pt wide at 10 pt, "abc" at x 100..115.
    QByteArray widths;
    // Codes 32 to 126 make 95 widths, the number that /FirstChar and /LastChar promise. A width of
    // 500 thousandths at 10 pt is 5 pt.
    for (int code = 32; code <= 126; ++code)
        widths += " 500";
    const QByteArray content = "BT /F1 10 Tf 100 700 Td (abc) Tj ET BT /F1 10 Tf 100 600 Td (defg) Tj ET";
    // The page refers to objects 5 and 10, so the two add calls below have to use these same
    // numbers.
    PdfBuilder withText = PdfBuilder::withPages(1, "/MediaBox [0 0 612 792] /Contents 5 0 R /Resources << /Font << /F1 10 0 R >> >>");
    // /Length must be the byte count of the content alone, so it is computed from the string and
    // excludes the line breaks around it.
    withText.add(5, "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream");
    withText.add(10, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 32 /LastChar 126 /Widths [" + widths + "] >>");
    auto document = openPages(withText);
    ASSERT_TRUE(document);
    KVPDFPage &page = *document->pageAtIndex(0);

    // The letter b covers x 105 to 110, so 107 falls on index 1. The indexes run past the seven
    // visible letters: the page's last is 8, and the last on the first line is 3, one after the c
    // at index 2. Code that uses them can't assume that index and visible letter count match.
    EXPECT_EQ(charPositionInPage(page, QPointF(107, 702)), 1); // under the point
    EXPECT_EQ(charPositionInPage(page, QPointF(20, 703)), 0);  // left of "abc": its first
    EXPECT_EQ(charPositionInPage(page, QPointF(400, 703)), 3); // right of "abc": its last
    EXPECT_EQ(charPositionInPage(page, QPointF(500, 100)), 8); // far below: the page's last
    EXPECT_TRUE(hasCharPositionInPage(page, QPointF(107, 702), 0));
    // The text ends at x 115, so 118 is 3 pt away: a miss at tolerance 0 and a hit at tolerance 5.
    EXPECT_FALSE(hasCharPositionInPage(page, QPointF(118, 702), 0));
    EXPECT_TRUE(hasCharPositionInPage(page, QPointF(118, 702), 5));

    auto blank = openPages(PdfBuilder::withPages(1));
    ASSERT_TRUE(blank);
    // A page without text also answers 0, the same as its first character would. Callers must
    // therefore ask hasCharPositionInPage to tell the two apart, and even a tolerance of 100 finds
    // nothing here.
    EXPECT_EQ(charPositionInPage(*blank->pageAtIndex(0), QPointF(300, 400)), 0);
    EXPECT_FALSE(hasCharPositionInPage(*blank->pageAtIndex(0), QPointF(300, 400), 100));
}

TEST(PageTextPositions, HitTestPreparesAPageNotYetPrepared)
{
    const QByteArray content = "BT /F1 10 Tf 100 700 Td (abc) Tj ET";
    PdfBuilder b = PdfBuilder::withPages(1, "/MediaBox [0 0 612 792] /Contents 5 0 R /Resources << /Font << /F1 10 0 R >> >>");
    b.add(5, "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream");
    // No widths are given, since Helvetica is one of the standard PDF fonts with known metrics.
    // The point tested is 2 pt into the first letter, well inside it.
    b.add(10, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    auto document = openPages(b);
    ASSERT_TRUE(document);
    KVPDFPage &page = *document->pageAtIndex(0);
    // Guards the premise: if opening the document had already prepared the page, the hit below
    // would say nothing about a caller who skips that step.
    ASSERT_FALSE(page.preparedForSelection());
    EXPECT_TRUE(hasCharPositionInPage(page, QPointF(102, 702), 0));
}

// ---- The document ----------------------------------------------------------------------------

TEST(DocumentBounds, UnionOfThePagesFromTheOrigin)
{
    expectRect(documentBounds({QRectF(0, 0, 612, 792)}), QRectF(0, 0, 612, 792));
    // Width and height are the largest found separately, so the union of a tall and a wide page
    // can match neither: 842 from the second, 792 from the first.
    expectRect(documentBounds({QRectF(0, 0, 612, 792), QRectF(0, 0, 842, 595)}), QRectF(0, 0, 842, 792));
    // With no pages the result is an empty rectangle, not a default page size.
    expectRect(documentBounds({}), QRectF());
    expectRect(defaultPageSizeForCreation(QSizeF(595, 842), false), QRectF(0, 0, 595, 842));
    // The landscape flag exchanges the two sides, so 595 by 842 becomes 842 by 595.
    expectRect(defaultPageSizeForCreation(QSizeF(595, 842), true), QRectF(0, 0, 842, 595));
    EXPECT_EQ(defaultPageRotationWhenNone(true), 90);
    EXPECT_EQ(defaultPageRotationWhenNone(false), 0);
}

TEST(DocumentBounds, FacingSpreadsBothWays)
{
    // The sizes all differ, so a wrong partner shows in the sum. With facingPageOne the pairs are
    // 0-1 and 2-3. Without it page 0 stands alone and 1-2 pair up. A pair is as wide as its two
    // pages together and as tall as the taller: 612 + 842 = 1454 by 792.
    const std::vector<QRectF> pages = {{0, 0, 612, 792}, {0, 0, 842, 595}, {0, 0, 500, 700}};
    // Smaller than the pages on purpose. A lone page doubles its own width, so page 2 gives 2 *
    // 500 = 1000, whereas taking this rectangle as its missing partner would give 900. Indexes
    // with no page give twice this width, 800 by 300.
    const QRectF creation(0, 0, 400, 300);
    struct Case {
        const char *name;
        int64_t index;
        bool facingPageOne;
        int64_t count;
        QRectF spread;
    };
    const Case cases[] = {
        {"first pair, left", 0, true, 3, {0, 0, 1454, 792}},
        {"first pair, right", 1, true, 3, {0, 0, 1454, 792}},
        {"odd last page alone takes two widths", 2, true, 3, {0, 0, 1000, 700}},
        {"past the end", 4, true, 3, {0, 0, 800, 300}},
        {"negative", -1, true, 3, {0, 0, 800, 300}},
        {"page one stands alone", 0, false, 3, {0, 0, 1224, 792}},
        {"pages two and three pair", 1, false, 3, {0, 0, 1342, 700}},
        {"pages two and three pair, from the right", 2, false, 3, {0, 0, 1342, 700}},
        {"two pages: the second alone", 1, false, 2, {0, 0, 1684, 595}},
        {"past the end without page one", 5, false, 3, {0, 0, 800, 300}},
        {"no pages", 0, true, 0, {0, 0, 800, 300}},
        {"no pages without page one", 0, false, 0, {0, 0, 800, 300}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Answers by the case's count, not the vector's length, so with a count of 2 the third
        // page stays hidden. The index is range-checked before the cast because -1 would turn into
        // a huge unsigned value.
        auto boundsOfPage = [&](int64_t index) {
            return index >= 0 && index < c.count ? pages[size_t(index)] : creation;
        };
        expectRect(facingSpreadBounds(c.index, c.facingPageOne, c.count, boundsOfPage, creation), c.spread);
    }
}

// ---- The document window ---------------------------------------------------------------------

TEST(WindowPlacement, SizeFromTheDocumentWithinTheScreen)
{
    // Starts at y 30 so that a top edge taken from the other screen, which starts at 0, would be
    // noticed.
    const QRectF screen(0, 30, 1400, 1000); // below a top panel
    struct Case {
        const char *name;
        QSizeF document;
        bool hasPages;
        bool fillScreenHeight;
        QSizeF saved;
        QSizeF content;
    };
    // Kept in single precision because the expected width is compared within a few units in the
    // last place, and a double ratio would differ by more.
    const float fill = float(1000.0 / 792.0);
    // The content is the document plus 164 in width and 16 in height, cut to the main screen.
    // Letter gives 612 + 164 = 776 and 792 + 16 = 808. A width of 1500 would need 1664 and is held
    // to 1400. A saved size replaces the calculation, even when filling the height is asked for. A
    // document of zero height can't give a fill ratio, so it is left unscaled.
    const Case cases[] = {
        {"letter page", {612, 792}, true, false, {}, {776, 808}},
        {"no pages opens at letter size", {0, 0}, false, false, {}, {776, 808}},
        {"windowHeight 1 fills the screen's height", {612, 792}, true, true, {}, {612 * double(fill) + 164, 1000}},
        {"wider than the screen", {1500, 500}, true, false, {}, {1400, 516}},
        {"taller than the screen", {500, 1500}, true, false, {}, {664, 1000}},
        {"saved size wins", {612, 792}, true, true, {900, 700}, {900, 700}},
        {"no height to fill by", {0, 0}, true, true, {}, {164, 16}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WindowPlacementInput input;
        input.mainScreenVisible = screen;
        // Wider and taller than the main screen, so a limit taken from here by mistake would let
        // the 1500-wide case exceed 1400.
        input.windowScreenVisible = QRectF(1400, 0, 1920, 1080);
        input.documentSize = c.document;
        input.hasPages = c.hasPages;
        input.fillScreenHeight = c.fillScreenHeight;
        input.savedContentSize = c.saved;
        const WindowPlacement placement = windowPlacement(input);
        EXPECT_DOUBLE_EQ(placement.contentSize.width(), c.content.width());
        EXPECT_DOUBLE_EQ(placement.contentSize.height(), c.content.height());
        // The corner mixes both screens: x is the left edge of the window's own screen, y the top
        // of the main one.
        expectPoint(placement.frameTopLeft, QPointF(1400, 30));
    }
}

TEST(WindowPlacement, ZoomedFrameFitsTheDocumentViewAndKeepsTheTop)
{
    ZoomInput input;
    input.defaultFrame = QRectF(0, 0, 1400, 1000);
    // Before a document view size is set there is nothing to fit, so the default frame is returned
    // as it is.
    EXPECT_EQ(zoomedFrame(input), input.defaultFrame);

    input.documentViewSize = QSizeF(800, 1000);
    input.sidebarWidth = 200;
    // The difference of the two heights passes through a float, so the expected value below is
    // 30.2f widened to double and not 30.2.
    input.toolbarHeight = toolbarHeight(true, 500.3, 470.1);
    input.currentContent = QRectF(100, 50, 500, 400);
    // Left, top, right and bottom: the frame gains 2 in width and 23 in height, and its corner
    // moves out by 1 and 22 from the content's corner.
    input.frameMargins = QMarginsF(1, 22, 1, 1);
    const QRectF frame = zoomedFrame(input);
    EXPECT_DOUBLE_EQ(input.toolbarHeight, double(30.2f));
    EXPECT_DOUBLE_EQ(frame.top(), 50 - 22);
    EXPECT_DOUBLE_EQ(frame.left(), 99);
    // The size comes from the document view, not from the present 500 by 400 content: 800 + 24 +
    // 200 for the sidebar + 2 for the margins makes 1026.
    EXPECT_DOUBLE_EQ(frame.width(), 800 + 24 + 200 + 2);
    EXPECT_DOUBLE_EQ(frame.height(), 1000 + 16 + double(30.2f) + 23);
    // A hidden toolbar takes no height, whatever the two measurements say.
    EXPECT_EQ(toolbarHeight(false, 500, 470), 0);
}

// ---- Full-size caching passes ----------------------------------------------------------------

TEST(CachePasses, PagesLeftOutOfTheNextPassAreLetGo)
{
    // A pass runs from begin through add to end, and end names the pages of the previous pass that
    // were not added again. The page count goes to add and end separately because it can change
    // between them.
    CachePasses passes;
    passes.begin();
    EXPECT_TRUE(passes.add(0, 5));
    EXPECT_TRUE(passes.add(1, 5));
    EXPECT_TRUE(passes.add(2, 5));
    // With 5 pages the valid indexes are 0 to 4, so the count itself is refused, as is a negative
    // index.
    EXPECT_FALSE(passes.add(5, 5));
    EXPECT_FALSE(passes.add(-1, 5));
    EXPECT_TRUE(passes.end(5).empty()) << "nothing before the first pass";

    passes.begin();
    passes.add(1, 5);
    passes.add(3, 5);
    // The first pass held 0, 1 and 2, the second 1 and 3, so 0 and 2 are let go. Page 1 stays and
    // page 3 is new.
    EXPECT_EQ(passes.end(5), (std::vector<int64_t>{0, 2}));
    // end uses up the previous list, yet the pages just added must survive until the next pass, as
    // the next call of end shows.
    EXPECT_TRUE(passes.prior().empty());

    // Pages removed meanwhile are not told.
    passes.begin();
    // Pages 1 and 3 were cached last and neither was added again, but with 2 pages left index 3 no
    // longer exists.
    EXPECT_EQ(passes.end(2), (std::vector<int64_t>{1}));
    passes.begin();
    EXPECT_TRUE(passes.end(2).empty());
}

// ---- Reducing large scans ----------------------------------------------------------------------

TEST(ScanReduction, TargetPaperFromShapeAndWidth)
{
    struct Case {
        const char *name;
        QSizeF scan;
        std::optional<QSizeF> target;
    };
    // A scan qualifies by its shape and then by its size. The width limit for portrait letter is
    // 918, one and a half times 612, and the scan must exceed it. The shape match has some slack:
    // 919 / 1189 is 0.7729 against letter's 0.7727. The A4 numbers are 32-bit floats written out
    // as doubles. A square matches no paper, and a zero height gives no shape to compare.
    const Case cases[] = {
        {"letter at 150 dpi", {1275, 1650}, QSizeF(612, 792)},
        {"letter no wider than 918", {918, 1188}, std::nullopt},
        {"just wider", {919, 1189}, QSizeF(612, 792)},
        {"letter itself", {612, 792}, std::nullopt},
        {"A4 at 150 dpi", {1240, 1754}, QSizeF(595.2755737304688, 841.8898315429688)},
        {"legal", {1275, 2100}, QSizeF(612, 1008)},
        {"letter landscape", {1650, 1275}, QSizeF(792, 612)},
        {"A4 landscape", {1754, 1240}, QSizeF(841.8898315429688, 595.2755737304688)},
        {"legal landscape", {2100, 1275}, QSizeF(1008, 612)},
        {"square", {2000, 2000}, std::nullopt},
        {"no height", {1275, 0}, std::nullopt},
        {"empty", {0, 0}, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(scanTargetSize(c.scan), c.target);
    }
}

namespace {

// The defaults describe a page fit for reduction: no text, one imprint, and an image with as many
// pixels as the media box has points. A test then spoils one property at a time. asked counts the
// calls to hasTextLines and so shows how far the walk came.
struct FakeScanPage : ScanPage {
    bool text = false;
    int64_t imprints = 1;
    std::optional<QSizeF> proxyPixels = QSizeF(1275, 1650);
    QSizeF media = QSizeF(1275, 1650);
    int asked = 0;

    bool hasTextLines() override
    {
        ++asked;
        return text;
    }
    int64_t imprintCount() override { return imprints; }
    std::optional<QSizeF> soleProxyImagePixelSize() override { return proxyPixels; }
    QSizeF mediaBoxSize() override { return media; }
};

// The list holds plain pointers into the caller's vector, which keeps ownership and must not grow
// during the call. The pages are passed as non-const since the queries are non-const and one of
// them counts.
std::vector<int64_t> reducedPages(std::vector<FakeScanPage> &pages)
{
    std::vector<ScanPage *> list;
    for (FakeScanPage &page : pages)
        list.push_back(&page);
    std::vector<int64_t> indexes;
    for (const ScanReduction &r : scanPagesToReduce(list))
        indexes.push_back(r.pageIndex);
    return indexes;
}

} // namespace

TEST(ScanReduction, OnlyDocumentsOfPlainScansAreReduced)
{
    std::vector<FakeScanPage> scan(2);
    EXPECT_EQ(reducedPages(scan), (std::vector<int64_t>{0, 1}));

    std::vector<FakeScanPage> ocred(1);
    ocred[0].text = true;
    EXPECT_TRUE(reducedPages(ocred).empty());

    // A scanned first page and a text second page: none, though the first was fit.
    std::vector<FakeScanPage> mixed(2);
    mixed[1].text = true;
    // Results gathered before the text page are thrown away, so the outcome is all or nothing as
    // far as text is concerned.
    EXPECT_TRUE(reducedPages(mixed).empty());

    // Anything but one imprint stops the walk there.
    std::vector<FakeScanPage> annotated(3);
    annotated[1].imprints = 2;
    // Page 0 was fit, so the empty result shows that two imprints on a later page also cancel what
    // was already found.
    EXPECT_TRUE(reducedPages(annotated).empty());
    EXPECT_EQ(annotated[2].asked, 0);

    // A page whose one imprint is no proxy image, or an image not at 72 pixels per inch, stays
    // as it is and the walk goes on.
    std::vector<FakeScanPage> some(3);
    some[0].proxyPixels.reset();
    // Twice the media box in both directions, which makes 144 pixels per inch instead of 72.
    some[1].proxyPixels = QSizeF(2550, 3300);
    some[2].media = QSizeF(1275.9, 1650.2); // truncated, the sizes agree
    EXPECT_EQ(reducedPages(some), (std::vector<int64_t>{2}));
}
