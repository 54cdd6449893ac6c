/*
 * Checks stroke, line, scribble and highlight imprints at four stages: setters on a live object,
 * the dictionary those setters store, the object the factory makes from a dictionary, and the
 * pixels that come out. Pixels come either from drawing into a QImage or from saving a PDF and
 * rendering it through Poppler. They are judged by counting or sampling dark and red pixels at
 * places worked out from the geometry, so no reference pictures are needed. Page y runs upward and
 * image rows run downward, so a page height y is looked up at row 800 - 4 * y in the 288 dpi
 * renderings. An imprint goes through initWith before its setters are used, and is given its path
 * and box before it is inserted into a page and saved.
 */
#include "JXFolivoStrokeImprint.h"

#include "JXBezierPathText.h"
#include "JXFolivoHighlightImprint.h"
#include "JXFolivoLineImprint.h"
#include "JXFolivoPage.h"
#include "JXFolivoScribbleImprint.h"
#include "JXSVGBezierPath.h"
#include "KVPDFDocument.h"
#include "KVPDFImprint.h"
#include "KVPDFPage.h"
#include "KVPDFServices.h"
#include "support/AnnotationTestSupport.h"
#include "support/ImageCompare.h"
#include "support/ImagerServices.h"
#include "support/PdfBuilder.h"
#include "support/PdfStructure.h"
#include "support/TestSupport.h"

#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The path has no height, so scaling it into a box meets the zero-extent case. Each call makes a
// fresh path, so imprints built from it do not share one.
std::shared_ptr<JXBezierPath> levelLine(double length)
{
    auto path = std::make_shared<JXBezierPath>();
    path->moveTo({0, 0});
    path->lineTo({length, 0});
    return path;
}

std::shared_ptr<KVPDFDocument> openData(const QByteArray &data)
{
    // Starts as a failure, so a call that leaves the result untouched is not taken for success.
    // Callers get null on failure and assert on it before going on.
    KVPDFOpenResult result = KVPDFOpenBroken;
    auto document = KVPDFDocument::documentWithData(data, &result, {}, KVPDFOpenMode::Editing);
    return result == KVPDFOpenOK ? document : nullptr;
}

// Counts renderings that reach the installed re-renderer.
struct RenderCounter {
    // The re-renderer that was installed before. It is called on from the counting one, so
    // imprints are still rendered while they are counted.
    JXFolivoImprint::Rerenderer real;
    int renderings = 0;
    RenderCounter()
    {
        // The lambda holds `this`, so a counter must stay where it was built: a copied or moved
        // one would leave the installed function counting into the old object.
        real = JXFolivoImprint::setRerenderer([this](JXFolivoImprint &imprint, const QRectF &rect) {
            ++renderings;
            real(imprint, rect);
        });
    }
    // Puts the earlier re-renderer back. Without this, a later test's rendering would call into a
    // counter that has gone out of scope.
    ~RenderCounter() { JXFolivoImprint::setRerenderer(std::move(real)); }
};

// The longest run of dark pixels down column x.
int darkRunDown(const QImage &image, int x)
{
    // A light pixel sets the run back to 0, so separate marks do not add up: 3 dark, 1 light, 5
    // dark gives 5, not 8. A grey below 128 counts as dark, so a black edge pixel on white counts
    // once it is a little more than half covered.
    int best = 0, run = 0;
    for (int y = 0; y < image.height(); ++y) {
        run = qGray(image.pixel(x, y)) < 128 ? run + 1 : 0;
        best = std::max(best, run);
    }
    return best;
}

// Saves `document`, reopens it, and answers the first page's imprints as the factory makes them.
JXImprintList savedAndReadBack(KVPDFDocument &document, const QString &path)
{
    // A failed write or reopen gives an empty list, so callers assert the size before they index
    // into it.
    if (!document.writeUpdatedDocument(path, {}))
        return {};
    KVPDFOpenResult result = KVPDFOpenBroken;
    // Static, so the reopened document outlives this call: a caller may go from a returned imprint
    // to its page and on to its document. The next call replaces it, so use one result up before
    // asking for another.
    static std::shared_ptr<KVPDFDocument> reopened;
    reopened = KVPDFDocument::documentWithContentsOfFile(path, &result);
    if (!reopened || result != KVPDFOpenOK)
        return {};
    // Kept for the same reason as the document: the returned imprints are asked for their page
    // after this function has ended.
    static std::shared_ptr<JXFolivoPage> page;
    page = JXFolivoPage::pageWith(reopened->pageAtIndex(0), nullptr);
    return page->imprints();
}

} // namespace

TEST(JXFolivoStrokeImprintTest, ANewStrokeIsBlackOnePointWideOnABlankRecord)
{
    auto stroke = std::make_shared<JXFolivoStrokeImprint>();
    stroke->initWith(nullptr, nullptr);
    ASSERT_TRUE(stroke->pdfImprint());
    // The record exists from the start with a 10 by 10 size, before there is any path to measure.
    EXPECT_EQ(stroke->pdfImprint()->size(), QSizeF(10, 10));
    EXPECT_TRUE(stroke->hasColor());
    EXPECT_EQ(stroke->color(), QColor(Qt::black));
    EXPECT_EQ(stroke->strokeWidthF(), 1.0);
    // "No fill" is expressed as an invalid QColor, not as a transparent or white one.
    EXPECT_FALSE(stroke->fillColor().isValid());
    EXPECT_FALSE(stroke->beingInitialized());
    // A new stroke has one empty path rather than an empty list, so bezierPath() has something to
    // give back before anything is drawn.
    EXPECT_EQ(stroke->bezierPaths().size(), 1u);
    EXPECT_TRUE(stroke->bezierPath()->isEmpty());
    EXPECT_TRUE(stroke->prefersNotToBeCached());
    EXPECT_TRUE(stroke->description().startsWith(QStringLiteral("stroke [JXFolivoStrokeImprint]")));

    auto line = std::make_shared<JXFolivoLineImprint>();
    line->initWith(nullptr, nullptr);
    EXPECT_EQ(line->nControlPoints(), 2);
    EXPECT_EQ(line->color(), QColor(Qt::black));
    EXPECT_EQ(line->strokeWidthF(), 1.0);
}

TEST(JXFolivoStrokeImprintTest, SettersRenderOnlyWhenNeitherInitialisingNorBeingCreated)
{
    auto stroke = std::make_shared<JXFolivoStrokeImprint>();
    stroke->initWith(nullptr, nullptr);
    // Installed after initWith, so that whatever initialising renders is not counted.
    RenderCounter counter;
    // While this is set, the five setters below store their values without rendering; the values
    // are read back afterwards to show that they were kept.
    stroke->setBeingCreated(true);
    stroke->setColor(Qt::red);
    stroke->setFillColor(Qt::blue);
    stroke->setStrokeWidthF(3);
    stroke->setPatternArray(QList<qreal>{4, 2});
    stroke->setBezierPath(levelLine(50));
    EXPECT_EQ(counter.renderings, 0);
    EXPECT_EQ(stroke->color(), QColor(Qt::red));
    EXPECT_EQ(stroke->strokeWidthF(), 3);

    // The count is 1 after this call and the fill change together, so ending creation does not add
    // a rendering of its own beside the setter's.
    stroke->setBeingCreated(false);
    stroke->setFillColor(Qt::green);
    EXPECT_EQ(counter.renderings, 1);
    // The same pattern again is no change.
    stroke->setPatternArray(stroke->patternArray());
    EXPECT_EQ(counter.renderings, 1);
    // A different path is a change and renders once more, unlike the repeated pattern above.
    stroke->setBezierPath(levelLine(60));
    EXPECT_EQ(counter.renderings, 2);
}

TEST(JXFolivoStrokeImprintTest, TheStoredDictionaryHoldsWhatIsSet)
{
    struct Case {
        const char *name;
        // Builds the imprint through its setters, so the keys checked are those the setters leave
        // behind, not ones written by hand.
        std::function<std::shared_ptr<JXFolivoStrokeImprint>()> make;
        // The complete expected key set in sorted order; a missing key fails the comparison and so
        // does an extra one.
        QStringList keys;
    } cases[] = {
        {"a new stroke with a path",
         [] {
             auto s = std::make_shared<JXFolivoStrokeImprint>();
             s->initWith(nullptr, nullptr);
             s->setBezierPath(levelLine(10));
             return s;
         },
         {"color", "controlPoints", "path", "strokeWidth"}},
        {"without stroke colour it still stores path and fill",
         [] {
             auto s = std::make_shared<JXFolivoStrokeImprint>();
             s->initWith(nullptr, nullptr);
             // An invalid colour takes "color" out of the dictionary. "path" is still expected
             // although no path was set, because the stroke holds its one empty path.
             s->setColor(QColor());
             s->setFillColor(Qt::yellow);
             s->setPatternArray(QList<qreal>{1, 2});
             s->setLocked(true);
             return s;
         },
         {"controlPoints", "fillColor", "locked", "path", "pattern", "strokeWidth"}},
        {"a line stores line and no path",
         [] {
             auto s = std::make_shared<JXFolivoLineImprint>();
             s->initWith(nullptr, nullptr);
             // The two end points are what define a line, so its dictionary has "line" and
             // "controlPoints" and no "path".
             s->setLineControlPointsOrigin({0, 0}, {10, 10});
             return s;
         },
         {"color", "controlPoints", "line", "strokeWidth"}},
        {"a highlight marks itself",
         [] {
             auto s = std::make_shared<JXFolivoHighlightImprint>();
             s->initWith(nullptr, nullptr);
             return s;
         },
         {"color", "controlPoints", "highlight", "path", "strokeWidth"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QVariantMap dictionary = c.make()->saveDictionary();
        QStringList keys = dictionary.keys();
        keys.sort();
        EXPECT_EQ(keys, c.keys);
    }
}

TEST(JXFolivoStrokeImprintTest, StoredWidthsAndPatternsThatCannotBeDrawnCountAsAbsent)
{
    struct Case {
        const char *name;
        // QVariant rather than double, so that the table can also hold integers, text and values
        // that are not finite.
        QVariant width;
        QVariant pattern;
        bool hasWidth;
        bool hasPattern;
    } cases[] = {
        {"usable", 2.5, QVariantList{3.0, 1.0}, true, true},
        {"an integer width", 2, QVariantList{3, 1}, true, true},
        {"negative", -1.0, QVariantList{3.0, -1.0}, false, false},
        {"not finite", qQNaN(), QVariantList{qInf(), 1.0}, false, false},
        {"not numbers", QStringLiteral("wide"), QVariantList{QStringLiteral("x")}, false, false},
        {"a pattern of nothing never advances", 1.0, QVariantList{0.0, 0.0}, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Builds the stored form first and lets the factory make the object from it, which is the
        // way values arrive from a file and does not pass through the setters.
        auto record = KVPDFImprint::imprintWithData(KVPDFBlankPage(), QPointF());
        record->setDictionary({{"path", JXBezierPathText::pathStringFromBezierPaths({levelLine(10)})},
                               {"strokeWidth", c.width},
                               {"pattern", c.pattern}});
        auto imprint = JXFolivoImprint::imprintWith(record, nullptr);
        auto stroke = std::dynamic_pointer_cast<JXFolivoStrokeImprint>(imprint);
        ASSERT_TRUE(stroke);
        // An unusable value reads as no value at all, not as a default. Width and pattern are
        // judged separately: in the last case the width 1.0 stays while the pattern [0 0] is
        // dropped.
        EXPECT_EQ(stroke->strokeWidth().has_value(), c.hasWidth);
        EXPECT_EQ(stroke->patternArray().has_value(), c.hasPattern);
        // A stored drawing keeps its own colour: none here.
        EXPECT_FALSE(stroke->hasColor());
        // No pixel is looked at afterwards. The drawing just has to return for each case,
        // including a pattern whose lengths add up to 0 and would never move along the path.
        QImage image(40, 40, QImage::Format_ARGB32);
        QPainter painter(&image);
        stroke->drawPaths(painter, stroke->bezierPaths(), 1.0);
    }
}

TEST(JXFolivoStrokeImprintTest, ClosingAFreehandStrokeSnapsItsEndOntoItsStart)
{
    auto stroke = std::make_shared<JXFolivoStrokeImprint>();
    stroke->initWith(nullptr, nullptr);
    stroke->setBeingCreated(true);
    // Start and end coincide here, yet the path cannot be closed: two elements are too few,
    // however near the points are.
    auto twoElements = std::make_shared<JXBezierPath>();
    twoElements->moveTo({0, 0});
    twoElements->lineTo({0, 0});
    stroke->setBezierPath(twoElements);
    EXPECT_FALSE(stroke->canConsolidateLastPoint());
    EXPECT_FALSE(stroke->consolidateLastPoint());

    auto loop = std::make_shared<JXBezierPath>();
    loop->moveTo({0, 0});
    loop->lineTo({20, 0});
    // The end lies 1.5 across and 1 up from the start, near enough to snap.
    loop->lineTo({1.5, 1});
    stroke->setBezierPath(loop);
    ASSERT_TRUE(stroke->canConsolidateLastPoint());
    // At zoom 2 the snapping area reaches 1.5 to each side of the start point (0, 0), which gives
    // a square of 3.
    EXPECT_EQ(stroke->firstPointConsolidationRectWithZoom(2), QRectF(-1.5, -1.5, 3, 3));
    EXPECT_TRUE(stroke->consolidateLastPoint());
    EXPECT_EQ(stroke->bezierPath()->currentPoint(), QPointF(0, 0));
    // Still three elements: the last point was moved onto the start, and no closing element was
    // added.
    EXPECT_EQ(stroke->bezierPath()->elementCount(), 3);
}

TEST(JXFolivoStrokeImprintTest, FillColourFromScriptNeedsThreeComponents)
{
    auto stroke = std::make_shared<JXFolivoStrokeImprint>();
    stroke->initWith(nullptr, nullptr);
    // Two components are refused as a whole; the fill stays unset rather than being completed with
    // a guess.
    stroke->setFillColorFromScript({"1", "0"});
    EXPECT_FALSE(stroke->fillColor().isValid());
    stroke->setFillColorFromScript({"1", "0", "0"});
    EXPECT_EQ(stroke->fillColor(), QColor::fromRgbF(1, 0, 0, 1));
    // Three components go in and four come back, since the alpha is included.
    EXPECT_EQ(stroke->fillColorFromScript().size(), 4);
}

TEST(JXFolivoStrokeImprintTest, DashesDrawAsEveryStoredDashAndImportedPathsDrawByTheirOwnFlags)
{
    auto stroke = std::make_shared<JXFolivoStrokeImprint>();
    stroke->initWith(nullptr, nullptr);
    stroke->setStrokeWidthF(4);
    auto row = [&](const std::optional<QList<qreal>> &pattern) {
        stroke->setPatternArray(pattern);
        QImage image(100, 20, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        auto path = std::make_shared<JXBezierPath>();
        path->moveTo({0, 10});
        path->lineTo({100, 10});
        stroke->drawPaths(painter, {path}, 1.0);
        // The painter has to finish before the image's pixels are read.
        painter.end();
        int dark = 0;
        for (int x = 0; x < 100; ++x)
            dark += qGray(image.pixel(x, 10)) < 128;
        return dark;
    };
    EXPECT_GE(row(std::nullopt), 99);
    // One length repeats, on and off, as a file's dash array does: [10] draws as [10 10].
    for (const QList<qreal> &pattern : {QList<qreal>{10}, QList<qreal>{10, 10}}) {
        const int dashed = row(pattern);
        // Ten on and ten off over 100 columns makes about 50 dark ones; the limits of 35 and 65
        // leave room for how the dash ends are drawn, and still tell a dashed line from a solid
        // one.
        EXPECT_GT(dashed, 35) << pattern.size();
        EXPECT_LT(dashed, 65) << pattern.size();
    }
    // Unusable arrays stroke solid.
    EXPECT_GE(row(QList<qreal>{0, 0}), 99);
    EXPECT_GE(row(QList<qreal>{-3, 2}), 99);

    // Imported: filled in the stroke colour, not stroked, whatever the stroke's fill says.
    auto imported = std::make_shared<JXSVGBezierPath>(JXBezierPath::bezierPathWithRect(QRectF(10, 5, 20, 10)));
    imported->setFilled(true);
    imported->setStroked(false);
    QImage image(40, 20, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    stroke->setColor(Qt::blue);
    stroke->drawPaths(painter, {imported}, 1.0);
    painter.end();
    // (20, 10) lies inside the rectangle, which spans 10 to 30 by 5 to 15; (5, 10) lies to its
    // left and must stay untouched.
    EXPECT_EQ(image.pixelColor(20, 10), QColor(Qt::blue));
    EXPECT_EQ(image.pixelColor(5, 10), QColor(Qt::white));
}

TEST(JXFolivoStrokeImprintTest, LinesMeasureFromTheirTwoPoints)
{
    auto line = std::make_shared<JXFolivoLineImprint>();
    line->initWith(nullptr, nullptr);
    line->setStrokeWidthF(4);
    // Both ends on one point leave a line without length, but its drawn bounds keep the stroke's
    // width: 10 - 2 = 8 on each axis, and 4 in size. width() measures between the points and so is
    // 0.
    line->setLineControlPointsOrigin({10, 10}, {10, 10});
    EXPECT_EQ(line->drawnBounds(), QRectF(8, 8, 4, 4));
    EXPECT_EQ(line->width(), 0.0f);
    line->setLineControlPointsOrigin({0, 0}, {100, 50});
    EXPECT_EQ(line->x2(), 100.0f);
    // Moving one coordinate must carry through to both the control points and the path, with x2
    // left at 100.
    line->setY2(20);
    EXPECT_EQ(line->controlPoints()[1], QPointF(100, 20));
    ASSERT_EQ(line->bezierPaths().size(), 1u);
    EXPECT_EQ(line->bezierPath()->currentPoint(), QPointF(100, 20));

    struct Band {
        double width;
        // The expected numbers fit half the width plus 1, but at least 3: width 1 gives 1.5 and so
        // 3, width 3 gives 2.5 and so 3, width 10 gives 6. A thin line thus keeps an area wide
        // enough to hit.
        double reach; // beyond the segment's level ends
    } bands[] = {{1, 3}, {3, 3}, {10, 6}};
    for (const Band &b : bands) {
        SCOPED_TRACE(b.width);
        line->setStrokeWidthF(b.width);
        line->setLineControlPointsOrigin({0, 0}, {100, 0});
        // For width 10 this is (-6, -6) with size 112 by 12: the reach is added at both ends as
        // well as above and below.
        EXPECT_EQ(line->boundsPath().boundingRect(), QRectF(-b.reach, -b.reach, 100 + 2 * b.reach, 2 * b.reach));
    }
}

TEST(JXFolivoStrokeImprintTest, AStoredHighlightWithoutPathDrawsItsBoundsAndSitsUnderEverything)
{
    auto record = KVPDFImprint::imprintWithData(KVPDFBlankPage(), QPointF(20, 30));
    record->setSize(QSizeF(50, 10));
    // The "highlight" key is what makes the factory choose the highlight class; there is no
    // "path", so the shape has to come from the record's position and size.
    record->setDictionary({{"highlight", "highlight"}, {"color", QColor(Qt::yellow)}});
    auto imprint = JXFolivoImprint::imprintWith(record, nullptr);
    auto highlight = std::dynamic_pointer_cast<JXFolivoHighlightImprint>(imprint);
    ASSERT_TRUE(highlight);
    EXPECT_EQ(highlight->layer(), -1);
    EXPECT_EQ(highlight->bezierPath()->bounds(), QRectF(20, 30, 50, 10));
}

// Saved through the engine writer, each kind reads back as the kind the factory makes of its
// dictionary: a scribble as a plain stroke with the same paths, a line as a line.
TEST(JXFolivoStrokeImprintTest, SavedStrokesReadBackAndA2PointStrokeIs8PixelsAt288Dpi)
{
    QTemporaryDir dir;
    auto document = openData(PdfBuilder::withPages(1, "/MediaBox [0 0 200 200]").build());
    ASSERT_TRUE(document);
    auto page = JXFolivoPage::pageWith(document->pageAtIndex(0), nullptr);

    auto scribble = std::make_shared<JXFolivoScribbleImprint>();
    scribble->initWith(nullptr, nullptr);
    scribble->setStrokeWidthF(2);
    auto curve = std::make_shared<JXBezierPath>();
    curve->moveTo({0, 0});
    // The end point comes first and the two control points after it.
    curve->curveTo({40, 0}, {10, 20}, {30, 20});
    scribble->setBezierPaths({levelLine(100), curve});
    // The box is 102 by 2: the level line's 100 plus the stroke width of 2, and no more than the
    // stroke width in height, since the first path is flat.
    scribble->setRectControlPointsOrigin({50, 100}, {152, 102}, 0);
    page->insertImprint(scribble, 0);

    auto line = std::make_shared<JXFolivoLineImprint>();
    line->initWith(nullptr, nullptr);
    line->setLineControlPointsOrigin({20, 20}, {180, 40});
    page->insertImprint(line, 1);

    const QString saved = dir.filePath(QStringLiteral("saved.pdf"));
    const JXImprintList back = savedAndReadBack(*document, saved);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0]->className(), QStringLiteral("JXFolivoStrokeImprint"));
    auto stroke = std::dynamic_pointer_cast<JXFolivoStrokeImprint>(back[0]);
    ASSERT_TRUE(stroke);
    ASSERT_EQ(stroke->bezierPaths().size(), 2u);
    // Paths come back in their own coordinates, starting at (0, 0); placing them in the box is
    // left to drawing and does not change what is stored.
    EXPECT_TRUE(stroke->bezierPaths()[0]->isIdenticalTo(*levelLine(100)));
    EXPECT_TRUE(stroke->bezierPaths()[1]->isIdenticalTo(*curve));
    EXPECT_EQ(stroke->strokeWidthF(), 2);

    EXPECT_EQ(back[1]->className(), QStringLiteral("JXFolivoLineImprint"));
    EXPECT_FALSE(back[1]->pdfImprint()->dictionary().contains(QStringLiteral("path")));
    EXPECT_EQ(back[1]->controlPoints()[1], QPointF(180, 40));

    // The stroke's box is 2 points high at y 100: at 4 pixels a point, rows 392 to 399 of 800.
    const QImage shown = popplerRender(saved, 288);
    ASSERT_EQ(shown.size(), QSize(800, 800));
    // Column 400 is page x 100, which is 49 along the path after the margin of 1, beyond the
    // curve's end at 40. So the level line alone is measured: 2 points at 4 pixels each.
    EXPECT_EQ(darkRunDown(shown, 4 * 100), 8);
    // Page y 101 is the middle of the box, which spans 100 to 102.
    EXPECT_LT(qGray(shown.pixel(400, 800 - 4 * 101)), 128);
}

// Strokes thinner than 2 points are drawn whole within their box: a 1-point level stroke is 4
// pixels at 288 dpi, centred on the path, not moved up by the 2-point stroke's margin and cut.
TEST(JXFolivoStrokeImprintTest, ThinStrokesAreDrawnWholeInTheirBox)
{
    QTemporaryDir dir;
    for (double width : {1.0, 0.5, 3.0}) {
        SCOPED_TRACE(width);
        auto document = openData(PdfBuilder::withPages(1, "/MediaBox [0 0 200 200]").build());
        ASSERT_TRUE(document);
        auto page = JXFolivoPage::pageWith(document->pageAtIndex(0), nullptr);
        auto stroke = std::make_shared<JXFolivoStrokeImprint>();
        stroke->initWith(nullptr, nullptr);
        stroke->setStrokeWidthF(width);
        auto path = levelLine(100);
        path->translate(50, 100);
        stroke->setBezierPath(path);
        // The box is worked out from the path and the width, so both are set before this call, and
        // the box is ready before the imprint goes into the page.
        stroke->sizeToFit();
        page->insertImprint(stroke, 0);
        const QString saved = dir.filePath(QStringLiteral("thin.pdf"));
        ASSERT_TRUE(document->writeUpdatedDocument(saved, {}));
        const QImage shown = popplerRender(saved, 288);
        ASSERT_EQ(shown.size(), QSize(800, 800));
        // Width 0.5 should give 2 pixels, 1 gives 4 and 3 gives 12, each within one pixel for
        // smoothed edges.
        EXPECT_NEAR(darkRunDown(shown, 400), 4 * width, 1.0);
        // Centred on y = 100: the row just above the path and the row just below are dark.
        EXPECT_LT(qGray(shown.pixel(400, 800 - 400 - 1)), 128);
        // Page y 100 falls on the border between rows 399 and 400, so even the 2-pixel stroke has
        // one row on each side of it.
        EXPECT_LT(qGray(shown.pixel(400, 800 - 400 + 0)), 128);
    }
}

TEST(JXFolivoStrokeImprintTest, BoundsFromStoredPathsAndTheFirstPathFittedIntoTheBox)
{
    auto curve = std::make_shared<JXBezierPath>();
    curve->moveTo({0, 0});
    // Both control points are at y 100, but halfway along the curve y is 3/8 * 100 + 3/8 * 100 =
    // 75. Bounds taken from the control points would be 25 too high.
    curve->curveTo({100, 0}, {0, 100}, {100, 100});
    const QString text = JXBezierPathText::pathStringFromBezierPaths({curve, levelLine(150)});
    // Tight bounds (the curve peaks at 75), grown by half the stored width or of 1 without one.
    EXPECT_EQ(JXFolivoStrokeImprint::boundsForDictionary({{"path", text}, {"strokeWidth", 4.0}}), QRectF(-2, -2, 154, 79));
    EXPECT_EQ(JXFolivoStrokeImprint::boundsForDictionary({{"path", text}}), QRectF(-0.5, -0.5, 151, 76));
    // An empty path measures as a point at the origin, so half the width on each side leaves a 2
    // by 2 square rather than an empty rectangle.
    EXPECT_EQ(JXFolivoStrokeImprint::boundsForPaths({std::make_shared<JXBezierPath>()}, 2), QRectF(-1, -1, 2, 2));

    auto stroke = std::make_shared<JXFolivoStrokeImprint>();
    stroke->initWith(nullptr, nullptr);
    stroke->setStrokeWidthF(2);
    stroke->setBezierPath(levelLine(50));
    stroke->setRectControlPointsOrigin({10, 20}, {112, 22}, 0);
    // The 50 long path is stretched by (102 - 2) / 50 = 2. The result starts on the box's corner
    // (10, 20) itself, without the half-width margin, and so ends at 110.
    const JXBezierPath scaled = stroke->bezierPathScaled();
    // Width 50 into 102 - 2; no height, so its factor is (2 - 2) / 1.
    EXPECT_EQ(scaled.firstPoint(), QPointF(10, 20));
    EXPECT_EQ(scaled.currentPoint(), QPointF(110, 20));
}

// A turned box turns the drawing with it: a level stroke in a box turned a quarter runs upright.
TEST(JXFolivoStrokeImprintTest, ATurnedBoxRendersTheStrokeTurned)
{
    QTemporaryDir dir;
    auto document = openData(PdfBuilder::withPages(1, "/MediaBox [0 0 200 200]").build());
    ASSERT_TRUE(document);
    auto page = JXFolivoPage::pageWith(document->pageAtIndex(0), nullptr);
    auto stroke = std::make_shared<JXFolivoStrokeImprint>();
    stroke->initWith(nullptr, nullptr);
    stroke->setStrokeWidthF(4);
    stroke->setBezierPath(levelLine(100));
    // Before turning, the box runs 104 to the right and 4 up from (100, 40). A quarter turn about
    // that corner makes it run from x 96 to 100 and from y 40 to 144.
    stroke->setRectControlPointsOrigin({100, 40}, {204, 44}, 90);
    page->insertImprint(stroke, 0);
    const QString saved = dir.filePath(QStringLiteral("turned.pdf"));
    ASSERT_TRUE(document->writeUpdatedDocument(saved, {}));
    // At 72 dpi one pixel is one point, so the lambda below merely has to flip y.
    const QImage shown = popplerRender(saved, 72);
    ASSERT_EQ(shown.size(), QSize(200, 200));
    // Upright from (100, 40) up to about (100, 144), a stroke 4 wide just left of x = 100.
    auto dark = [&](int x, int y) { return qGray(shown.pixel(x, 199 - y)) < 128; };
    EXPECT_TRUE(dark(98, 90));
    EXPECT_TRUE(dark(98, 50));
    EXPECT_TRUE(dark(98, 135));
    // This point is inside the box as it lies before turning, so it would be dark if the angle
    // were ignored.
    EXPECT_FALSE(dark(150, 42));
    // Right of the upright stroke: it catches a drawing that is turned but lands on the wrong side
    // of x = 100.
    EXPECT_FALSE(dark(110, 90));
}

// While the user draws, the live path is drawn directly, its points show as handles and a red
// dot marks the start once the end comes near it.
TEST(JXFolivoStrokeImprintTest, WhileBeingCreatedTheLivePathAndItsSnapDotShow)
{
    auto stroke = std::make_shared<JXFolivoStrokeImprint>();
    stroke->initWith(nullptr, nullptr);
    stroke->setBeingCreated(true);
    stroke->setStrokeWidthF(2);
    auto path = std::make_shared<JXBezierPath>();
    path->moveTo({10, 10});
    path->lineTo({50, 10});
    path->lineTo({50, 40});
    stroke->setBezierPath(path);
    // Draws the imprint and then its selection outline over it, so handles and snap dot are seen
    // on top of the stroke. It reads the stroke afresh on each call.
    auto picture = [&] {
        QImage image(60, 50, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        stroke->draw(painter);
        stroke->drawSelectionOutlineWithColor(painter, Qt::blue, 1.0f);
        painter.end();
        return image;
    };
    QImage image = picture();
    EXPECT_LT(qGray(image.pixel(30, 10)), 128);            // the live stroke
    EXPECT_EQ(image.pixelColor(50, 40), QColor(Qt::blue)); // the last point's filled handle
    // The end at (50, 40) is still far from the start at (10, 10), so there must be no dot yet.
    EXPECT_NE(image.pixelColor(9, 9), QColor(Qt::red));

    // The new end is about 1.4 from the start, near enough for the dot. The same path object is
    // lengthened and then handed over again, so that the stroke is told of the change.
    path->lineTo({11, 11});
    stroke->setBezierPath(path);
    image = picture();
    EXPECT_EQ(image.pixelColor(9, 9), QColor(Qt::red));
}

TEST(JXFolivoStrokeImprintTest, ACopyHasItsOwnPathsAndTheSameSettings)
{
    auto scribble = std::make_shared<JXFolivoScribbleImprint>();
    scribble->initWith(nullptr, nullptr);
    scribble->setFillColor(Qt::green);
    scribble->setStrokeWidthF(3);
    scribble->setPatternArray(QList<qreal>{2, 1});
    scribble->setBezierPaths({levelLine(10), levelLine(20)});
    // The cast shows that the copy is a scribble too and has not fallen back to a plain stroke.
    auto copy = std::dynamic_pointer_cast<JXFolivoScribbleImprint>(scribble->copy());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->fillColor(), QColor(Qt::green));
    EXPECT_EQ(copy->strokeWidthF(), 3);
    EXPECT_EQ(copy->patternArray(), scribble->patternArray());
    ASSERT_EQ(copy->bezierPaths().size(), 2u);
    // Compares the pointers: the copy must hold its own path objects, or changing one drawing
    // would change the other.
    EXPECT_NE(copy->bezierPaths()[0], scribble->bezierPaths()[0]);
    EXPECT_TRUE(copy->bezierPaths()[1]->isIdenticalTo(*levelLine(20)));
    EXPECT_EQ(copy->pathString(), scribble->pathString());
    // A copy left in its initialising state would take new settings without rendering them.
    EXPECT_FALSE(copy->beingInitialized());
    EXPECT_TRUE(copy->description().startsWith(QStringLiteral("scribble stroke ")));
}

namespace {

// How many red pixels along row `y` from column `from` to column `to`.
int redAlongRow(const QImage &image, int y, int from, int to)
{
    int red = 0;
    for (int x = from; x < to; ++x)
        red += isRed(image.pixel(x, y));
    return red;
}

} // namespace

// A filled shape paints its fill first and its whole stroke over it, centred on the same
// outline: a 4-point red border keeps 4 points once it is filled, while it is drawn, in the
// window and in the saved file. A look written with the fill over the stroke's inner half (as
// files written earlier hold) is read and saved as it was, not drawn anew.
TEST(JXFolivoStrokeImprintTest, AFillLiesUnderTheWholeStroke)
{
    KVPDFServices::Installer services{imagerServices()};
    QTemporaryDir dir;
    auto document = openData(PdfBuilder::withPages(1, "/MediaBox [0 0 200 200]").build());
    ASSERT_TRUE(document);
    auto page = JXFolivoPage::pageWith(document->pageAtIndex(0), nullptr);
    auto shape = std::make_shared<JXFolivoStrokeImprint>();
    shape->initWith(nullptr, nullptr);
    shape->setColor(Qt::red);
    shape->setStrokeWidthF(4);
    // The outline is 100 wide and is fitted into 100 less the stroke width, so it lands from 52 to
    // 148 and the 4-point border covers exactly the box from 50 to 150.
    shape->setBezierPath(std::make_shared<JXBezierPath>(JXBezierPath::bezierPathWithRect(QRectF(0, 0, 100, 100))));
    shape->setRectControlPointsOrigin({50, 50}, {150, 150}, 0);
    page->insertImprint(shape, 0);
    // Set after the insertion, so a shape that is already on the page has to be rendered again
    // with its fill.
    shape->setFillColor(Qt::yellow);
    // At 4 pixels a point the border's left side spans columns 200 to 215 along the middle row.
    constexpr int kScale = 4;
    const int middle = 800 - 100 * kScale;
    const QImage shown = drawnAlone(*shape, QSizeF(200, 200), kScale);
    // Columns 180 to 260 take in the whole left border and end well before the right one, which
    // starts at column 584. Full width is 4 * 4 = 16 pixels; a fill over the inner half would
    // leave 8.
    EXPECT_NEAR(redAlongRow(shown, middle, 180, 260), 4 * kScale, 1);
    EXPECT_EQ(shown.pixelColor(100 * kScale, middle), QColor(Qt::yellow));

    const QString saved = dir.filePath(QStringLiteral("filled.pdf"));
    ASSERT_TRUE(document->writeUpdatedDocument(saved, {}));
    EXPECT_NEAR(redAlongRow(popplerRender(saved, 72 * kScale), middle, 180, 260), 4 * kScale, 1);

    // While the shape is drawn its live outline shows the same.
    auto live = std::make_shared<JXFolivoStrokeImprint>();
    live->initWith(nullptr, nullptr);
    live->setBeingCreated(true);
    live->setColor(Qt::red);
    live->setStrokeWidthF(4);
    live->setFillColor(Qt::yellow);
    // A live path is drawn where it lies and not fitted into a box, so this one is given at 52 to
    // 148 directly to match the shape above.
    live->setBezierPath(std::make_shared<JXBezierPath>(JXBezierPath::bezierPathWithRect(QRectF(52, 52, 96, 96))));
    QImage creating(200 * kScale, 200 * kScale, QImage::Format_RGB32);
    creating.fill(Qt::white);
    {
        // The inner scope ends the painter before the pixels are counted.
        QPainter painter(&creating);
        painter.scale(kScale, kScale);
        live->draw(painter);
    }
    EXPECT_NEAR(redAlongRow(creating, 100 * kScale, 180, 260), 4 * kScale, 1);

    // The look as written before: the stroke painted first, the fill over its inner half.
    const QByteArray earlier = "1 0 0 RG 4 w 2 2 96 96 re S 1 1 0 rg 2 2 96 96 re f";
    auto written = openData(PdfBuilder::withPages(1, "/MediaBox [0 0 100 100] /Contents 4 0 R")
                                .add(4, "<< /Length " + QByteArray::number(earlier.size()) + " >>\nstream\n" + earlier
                                            + "\nendstream")
                                .build());
    ASSERT_TRUE(written);
    // Replaces the shape's rendered look with the page written above while its dictionary keeps
    // the same settings. No setter follows, so nothing asks for it to be rendered again before
    // saving.
    shape->pdfImprint()->setDocument(written);
    const QString old = dir.filePath(QStringLiteral("earlier.pdf"));
    const JXImprintList back = savedAndReadBack(*document, old);
    ASSERT_EQ(back.size(), 1u);
    // 2 points of red at 4 pixels each are 8. A count of 16 here would mean that the look was
    // drawn anew from the settings.
    EXPECT_NEAR(redAlongRow(popplerRender(old, 72 * kScale), middle, 180, 260), 2 * kScale, 1);
    EXPECT_NEAR(redAlongRow(drawnAlone(*back[0], QSizeF(200, 200), kScale), middle, 180, 260), 2 * kScale, 1);
    const QString again = dir.filePath(QStringLiteral("again.pdf"));
    // Saves from the reopened document, reached through the imprint, so the look has to survive a
    // second round of reading and writing as well.
    ASSERT_TRUE(back[0]->page()->pdfPage()->document()->writeUpdatedDocument(again, {}));
    EXPECT_NEAR(redAlongRow(popplerRender(again, 72 * kScale), middle, 180, 260), 2 * kScale, 1);
}
