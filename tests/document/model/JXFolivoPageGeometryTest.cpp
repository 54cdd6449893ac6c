// A page's geometry on documents read from small files made here: rectangles and offsets of a
// cropped page, turning it (its objects along, the change reported and counted), hit tests in
// the turned view, and the painter set up for drawing the unturned page.
#include "JXFolivoDocument.h"
#include "JXFolivoGeometry.h"
#include "JXFolivoImprint.h"
#include "JXFolivoPage.h"
#include "KVNotificationCenter.h"
#include "KVPDFPage.h"
#include "support/PdfBuilder.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A failed read only records a failure, since the fatal ASSERT macros cannot be used in a function
// that returns a value. The document comes back either way, so a test about to index its pages may
// check the page count first.
std::unique_ptr<JXFolivoDocument> readDocument(const PdfBuilder &builder)
{
    auto document = std::make_unique<JXFolivoDocument>();
    EXPECT_TRUE(document->readFromData(builder.build(), JXFolivoDocument::pdfTypeName()));
    return document;
}

// Stands in for an imprint whose geometry follows its page: it keeps a box and moves it.
class TurnedBox : public JXFolivoImprint {
public:
    explicit TurnedBox(QRectF box) : box(box) { }
    QRectF bounds() const override { return box; }
    // mapRect gives the upright rectangle around the mapped corners, which for quarter turns is
    // the turned box itself, so turning back restores it.
    void transform(const QTransform &turn) override { box = turn.mapRect(box); }
    void resized() override { ++resizes; }

    QRectF box;
    int resizes = 0;
};

// Compares each component within 1e-9, so that rounding in a transform does not fail a test where
// exact equality would.
void expectRect(QRectF actual, QRectF expected)
{
    EXPECT_NEAR(actual.x(), expected.x(), 1e-9);
    EXPECT_NEAR(actual.y(), expected.y(), 1e-9);
    EXPECT_NEAR(actual.width(), expected.width(), 1e-9);
    EXPECT_NEAR(actual.height(), expected.height(), 1e-9);
}

} // namespace

TEST(JXFolivoPageGeometry, CroppedPageBoundsAndOffsetsTurnWithIt)
{
    // The crop box is given by its corners, so the visible page is 576 - 36 = 540 wide and 756 -
    // 36 = 720 high.
    auto document = readDocument(PdfBuilder::withPages(1, "/MediaBox [0 0 612 792] /CropBox [36 36 576 756]"));
    ASSERT_EQ(document->pageCount(), 1u);
    JXFolivoPage &page = *document->pages()[0];
    EXPECT_EQ(page.bounds(), QRectF(0, 0, 540, 720));
    EXPECT_EQ(page.boundsWithoutRotation(), QRectF(0, 0, 540, 720));
    EXPECT_EQ(page.pageOriginOffset(), QPointF(36, 36));
    EXPECT_EQ(page.croppedMediaBox(), QRectF(36, 36, 540, 720));

    page.setRotation(90);
    EXPECT_EQ(page.rotation(), 90u);
    // A quarter turn swaps width and height here, while boundsWithoutRotation keeps the upright
    // size.
    EXPECT_EQ(page.bounds(), QRectF(0, 0, 720, 540));
    EXPECT_EQ(page.boundsWithoutRotation(), QRectF(0, 0, 540, 720));
}

TEST(JXFolivoPageGeometry, SetRotationTakesQuarterTurnsOnlyAndCountsTheEdit)
{
    auto document = readDocument(PdfBuilder::withPages(1));
    JXFolivoPage &page = *document->pages()[0];

    // 45 is no multiple of 90, so the call must leave both the angle and the change count alone.
    page.setRotation(45);
    EXPECT_EQ(page.rotation(), 0u);
    EXPECT_EQ(document->changeCount(), 0);
    page.setRotation(0);
    EXPECT_EQ(document->changeCount(), 0) << "already there";

    page.setRotation(90);
    EXPECT_EQ(page.rotation(), 90u);
    EXPECT_EQ(page.bounds(), QRectF(0, 0, 792, 612));
    EXPECT_EQ(document->changeCount(), 1);

    // setRotation takes the final angle, not a step: 270 after 90 gives 270, not 360.
    page.setRotation(270);
    EXPECT_EQ(page.rotation(), 270u);
    page.setRotation(0);
    EXPECT_EQ(page.rotation(), 0u);
    EXPECT_EQ(page.bounds(), QRectF(0, 0, 612, 792));
    // One change each for 90, 270 and the return to 0; the refused 45 and the repeated 0 added
    // nothing.
    EXPECT_EQ(document->changeCount(), 3);
    EXPECT_EQ(page.pdfPage()->rotate(), 0) << "stored in the page dictionary";
}

TEST(JXFolivoPageGeometry, TurningCarriesObjectsAndReportsTheNewAndOldBounds)
{
    auto document = readDocument(PdfBuilder::withPages(1));
    JXFolivoPage &page = *document->pages()[0];
    // Shared ownership lets the test go on reading the box after the page has taken it.
    auto box = std::make_shared<TurnedBox>(QRectF(0, 0, 100, 50)); // at the lower left corner
    page.insertImprint(box, 0);
    box->resizes = 0; // going onto the page settles it once

    // Declared before the observation, so it is destroyed after it: the handler writes to this map
    // by reference. The map is read right after rotatePage, so the notification has to arrive
    // within that call.
    QVariantMap reported;
    KVObservation observation = KVNotificationCenter::defaultCenter().observe(
        JXFolivoDocument::pagesChangedNotification(), document.get(),
        [&](const KVNotification &notification) { reported = notification.userInfo; });

    // rotatePage turns counterclockwise by a step, the opposite sense to the stored angle: 0 - 90
    // wraps to 270, while appliedRotation counts +90. A point (x, y) goes to (792 - y, x), so the
    // box's y range 0 to 50 becomes x 742 to 792 and its x range 0 to 100 becomes y 0 to 100.
    page.rotatePage(90);
    EXPECT_EQ(page.rotation(), 270u);
    EXPECT_EQ(page.bounds(), QRectF(0, 0, 792, 612));
    EXPECT_EQ(page.appliedRotation(), 90);
    expectRect(box->box, QRectF(742, 0, 50, 100)); // at the lower right corner
    EXPECT_EQ(box->resizes, 1);
    EXPECT_EQ(reported.value(JXFolivoDocument::imprintRectKey()).toRectF(), QRectF(0, 0, 792, 612));
    EXPECT_EQ(reported.value(JXFolivoDocument::imprintPrevRectKey()).toRectF(), QRectF(0, 0, 612, 792));
    // The whole page changed, so the report carries the page's rectangles and names no single
    // imprint.
    EXPECT_FALSE(reported.contains(JXFolivoDocument::imprintKey()));

    page.rotatePage(-90);
    EXPECT_EQ(page.rotation(), 0u);
    EXPECT_EQ(page.bounds(), QRectF(0, 0, 612, 792));
    EXPECT_EQ(page.appliedRotation(), 0);
    expectRect(box->box, QRectF(0, 0, 100, 50));

    // A Rotate must be a quarter turn: anything else would store a value no reader honours.
    page.rotatePage(45);
    EXPECT_EQ(page.rotation(), 0u);
    EXPECT_EQ(page.appliedRotation(), 0);
    expectRect(box->box, QRectF(0, 0, 100, 50));
}

TEST(JXFolivoPageGeometry, TurnedViewPointsFindTheTextUnderThem)
{
    // The font needs one width for each code from FirstChar 32 to LastChar 126, 95 in all. A width
    // of 500 thousandths at 10 points is 5 points a character, so a covers x 100 to 105, b 105 to
    // 110 and c 110 to 115.
    QByteArray widths;
    for (int code = 32; code <= 126; ++code)
        widths += " 500";
    const QByteArray content = "BT /F1 10 Tf 100 700 Td (abc) Tj ET";
    PdfBuilder b = PdfBuilder::withPages(1, "/MediaBox [0 0 612 792] /Rotate 90 /Contents 5 0 R /Resources << /Font << /F1 10 0 R >> >>");
    b.add(5, "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream");
    b.add(10, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 32 /LastChar 126 /Widths [" + widths + "] >>");
    auto document = readDocument(b);
    JXFolivoPage &page = *document->pages()[0];
    ASSERT_EQ(page.rotation(), 90u);

    // (107, 702) on the page shows at (702, 612 - 107) in the view turned clockwise.
    const QPointF inView(702, 505);
    // Undoing the turn gives x = 612 - 505 = 107 and y = 702, which falls within b, the character
    // at index 1.
    EXPECT_EQ(page.reverseTransformPointForRotatedPage(inView), QPointF(107, 702));
    EXPECT_EQ(page.charPositionInPageAtPoint(inView), 1);
    EXPECT_TRUE(page.hasCharPositionInPageAtPoint(inView, 0));
    // This view point is (512, 702) on the page: level with the text but far to the right of its
    // end at 115, so the strict test must refuse it.
    EXPECT_FALSE(page.hasCharPositionInPageAtPoint(QPointF(702, 100), 0));
    // The nearest-position query still answers where the strict one would not; (10, 10) in the
    // view is (602, 10) on the page.
    EXPECT_EQ(page.charPositionInPageAtPoint(QPointF(10, 10)), 3) << "far from the text: the closest character";
}

// A crop box reaching outside the media box puts the engine's text origin at the crop box's
// corner while the view's page starts at the media box's: points must be carried across, or
// every press lands 36 points off the text.
TEST(JXFolivoPageGeometry, TextUnderAPointWhenTheCropBoxReachesOutsideTheMedia)
{
    QByteArray widths;
    for (int code = 32; code <= 126; ++code)
        widths += " 500";
    const QByteArray content = "BT /F1 10 Tf 100 700 Td (abc) Tj ET";
    PdfBuilder b = PdfBuilder::withPages(
        1, "/MediaBox [0 0 612 792] /CropBox [-36 -36 648 828] /Contents 5 0 R /Resources << /Font << /F1 10 0 R >> >>");
    b.add(5, "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream");
    b.add(10, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 32 /LastChar 126 /Widths [" + widths + "] >>");
    auto document = readDocument(b);
    JXFolivoPage &page = *document->pages()[0];
    // The crop box's corner (-36, -36) lies 36 points left of and below the media box's (0, 0),
    // hence the offset both ways.
    EXPECT_EQ(page.textSpaceOffset(), QPointF(36, 36));
    EXPECT_EQ(page.charPositionInPageAtPoint(QPointF(107, 702)), 1);
    EXPECT_TRUE(page.hasCharPositionInPageAtPoint(QPointF(107, 702), 0));
    // x = 71 is 29 points left of where the string starts, so a strict hit here would mean the
    // offset was misapplied.
    EXPECT_FALSE(page.hasCharPositionInPageAtPoint(QPointF(71, 666), 0)) << "where the text would be without the offset";
}

TEST(JXFolivoPageGeometry, QuadPointsPathsAndPainterFollowThePageTransform)
{
    auto document = readDocument(PdfBuilder::withPages(2, "/MediaBox [0 0 612 792]"));
    JXFolivoPage &flat = *document->pages()[0];
    JXFolivoPage &turned = *document->pages()[1];
    // Only the second page is turned; the first shows that an unturned page passes everything
    // through.
    turned.setRotation(270);

    const std::vector<QPointF> quad = {{0, 0}, {612, 0}, {0, 792}, {100, 50}};
    EXPECT_EQ(flat.quadPointsWithPageRotation(quad), quad);
    EXPECT_FALSE(flat.pageTransform());
    const std::vector<QPointF> turnedQuad = turned.quadPointsWithPageRotation(quad);
    ASSERT_EQ(turnedQuad.size(), quad.size());
    // At 270 a point (x, y) maps to (792 - y, x): (612, 0) becomes (792, 612) and (100, 50)
    // becomes (742, 100). The order of the points must be kept, as they are compared index by
    // index.
    const std::vector<QPointF> expected = {{792, 0}, {792, 612}, {0, 0}, {742, 100}};
    for (size_t i = 0; i < quad.size(); ++i) {
        EXPECT_NEAR(turnedQuad[i].x(), expected[i].x(), 1e-9) << i;
        EXPECT_NEAR(turnedQuad[i].y(), expected[i].y(), 1e-9) << i;
    }

    QPainterPath path;
    path.addRect(0, 0, 100, 50);
    expectRect(turned.bezierPathWithPageRotation(path).boundingRect(), QRectF(742, 0, 50, 100));

    QImage canvas(10, 10, QImage::Format_RGB32);
    // Declared after the canvas so that it is destroyed first; a painter must not outlive the
    // image it paints on.
    QPainter painter(&canvas);
    EXPECT_FALSE(flat.setupPageRotation(painter));
    // True means the painter's state was saved before the transform was set, and the caller owes
    // one restore(). After false, as for the flat page, nothing is to be restored.
    ASSERT_TRUE(turned.setupPageRotation(painter));
    EXPECT_EQ(painter.transform(), *turned.pageTransform());
    painter.restore();
    EXPECT_TRUE(painter.transform().isIdentity());
}
