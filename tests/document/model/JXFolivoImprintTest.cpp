/*
 * Checks the base imprint class by building a record from a dictionary, a location and a size,
 * wrapping it through the factory, changing the wrapper and then reading both sides: the control
 * points in page space, and the record's box and stored bytes. Much of this runs without a page,
 * where the two spaces coincide; the tests at the end put a crop box between them. Renderings are
 * counted rather than made while a RerenderLog is alive. Its hook is shared by all imprints, so
 * the place where a test builds or clears the log decides which changes are counted.
 */
#include "JXFolivoImprint.h"

#include "JXFolivoPage.h"
#include "KVPDFAnnotation.h"
#include "KVPDFDocument.h"
#include "KVPDFPage.h"
#include "KVPDFArchive.h"
#include "KVPDFImprint.h"
#include "KVImageRep.h"
#include "support/PdfBuilder.h"
#include "support/ImagerServices.h"

#include <QImage>
#include <QPainter>
#include <QTemporaryFile>

#include <gtest/gtest.h>

namespace {

// Counts what reaches the re-renderer while alive; puts the previous one back afterwards.
struct RerenderLog {
    // One entry per call, in call order. A test that sets up its imprint while the log is alive
    // clears this first, or the setup's own renderings would be counted.
    std::vector<QRectF> rects;
    JXFolivoImprint::Rerenderer previous;
    RerenderLog()
    {
        // The hook holds this object's address, so a log has to stay where it was built; a copy
        // would leave the hook writing to the original. It doesn't pass the call on to the
        // previous re-renderer, so no picture is made while the log lives.
        previous = JXFolivoImprint::setRerenderer([this](JXFolivoImprint &, const QRectF &rect) { rects.push_back(rect); });
    }
    // Logs have to end in the reverse order of their building, as locals do, or an older hook
    // would be put back over a living one.
    ~RerenderLog() { JXFolivoImprint::setRerenderer(std::move(previous)); }
    size_t count() const { return rects.size(); }
};

// The data is empty, so the record has a box and a dictionary but no page to draw. The size has a
// step of its own because the factory call takes a location alone.
std::shared_ptr<KVPDFImprint> recordWith(const QVariantMap &dictionary, QPointF location = {}, QSizeF size = {})
{
    auto record = KVPDFImprint::imprintWithData(QByteArray(), location);
    record->setSize(size);
    record->setDictionary(dictionary);
    return record;
}

// The null page means no offset, so the record's location and the first control point are the same
// numbers.
std::shared_ptr<JXFolivoImprint> imprintWith(const QVariantMap &dictionary, QPointF location = {}, QSizeF size = {})
{
    return JXFolivoImprint::imprintWith(recordWith(dictionary, location, size), nullptr);
}

// A kind whose class is not built yet stands in for every subclass: any class but the plain
// image keeps turned points, and its renderings go through the installed re-renderer.
std::shared_ptr<JXFolivoImprint> textImprint()
{
    // The key alone selects the choice field's class; the value is filler, since the factory goes
    // by which keys are present.
    return imprintWith({{"widgetChoice", QByteArray("x")}});
}

// Copies the points into the geometry type, so a test can compare them with a brace list and keep
// them while the imprint changes.
JXFolivoImprintGeometry::ControlPoints pointsOf(const JXFolivoImprint &imprint)
{
    const auto points = imprint.controlPoints();
    return {points.begin(), points.end()};
}

// For points that went through sines and roots, where exact equality would fail on rounding. The
// size check returns before the loop could index past the shorter list, but it leaves this helper
// alone, and the calling test goes on.
void expectPoints(const JXFolivoImprintGeometry::ControlPoints &actual, const JXFolivoImprintGeometry::ControlPoints &expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(actual[i].x(), expected[i].x(), 1e-4);
        EXPECT_NEAR(actual[i].y(), expected[i].y(), 1e-4);
    }
}

} // namespace

TEST(JXFolivoImprintTest, ControlPointsTravelThroughTheDictionaryAsBigEndianFloats)
{
    // A rendering rebuilds the dictionary; this is about the points alone.
    RerenderLog log;
    auto record = recordWith({{"custom", 7}});
    auto imprint = JXFolivoImprint::imprintWith(record, nullptr);
    imprint->setRectControlPointsOrigin({1.5, 2}, {7.25, 10}, 0);
    const QByteArray stored = record->dictionary().value("controlPoints").toByteArray();
    // Eight 32-bit floats, x before y, for the corners (1.5, 2), (1.5, 10), (7.25, 10), (7.25, 2).
    // For example 1.5 is 3F C0 00 00 and 7.25 is 40 E8 00 00. The values were picked to be exact
    // in a float, so the bytes can be compared as they are.
    EXPECT_EQ(stored.toHex(' ').toUpper(), "3F C0 00 00 40 00 00 00 3F C0 00 00 41 20 00 00 "
                                           "40 E8 00 00 41 20 00 00 40 E8 00 00 40 00 00 00");
    // Writing the points has to leave foreign keys in the dictionary alone.
    EXPECT_EQ(record->dictionary().value("custom"), 7);
    // The record's box follows the points.
    EXPECT_EQ(record->location(), QPointF(1.5, 2));
    EXPECT_EQ(record->size(), QSizeF(5.75, 8));

    // The new record has a zero location and size, so these points can come from the stored bytes
    // and from nowhere else.
    auto reread = JXFolivoImprint::imprintWith(recordWith(record->dictionary()), nullptr);
    EXPECT_EQ(pointsOf(*reread), (JXFolivoImprintGeometry::ControlPoints{{1.5, 2}, {1.5, 10}, {7.25, 10}, {7.25, 2}}));

    // 0.1 has no exact float, so it comes back as the float's value widened to a double, not as
    // the double 0.1 that went in.
    imprint->setRectControlPointsOrigin({0.1, 0}, {1, 1}, 0);
    auto tenth = JXFolivoImprint::imprintWith(recordWith(record->dictionary()), nullptr);
    EXPECT_EQ(tenth->controlPoints()[0].x(), double(0.1f));

    // Here `stored` still holds the first box, 32 bytes. Four more make 36, which is four points
    // of eight bytes and half a point; the half is dropped rather than read as a fifth.
    auto padded = JXFolivoImprint::imprintWith(recordWith({{"controlPoints", stored + QByteArray(4, '\0')}}), nullptr);
    EXPECT_EQ(padded->nControlPoints(), 4);
    EXPECT_EQ(padded->controlPoints()[3], QPointF(7.25, 2));
}

TEST(JXFolivoImprintTest, WithoutStoredPointsTheRecordBoxGivesTheBox)
{
    // The corners run from the origin up the y axis, then across, then back down: 30 + 20 gives x
    // 50 and 40 + 10 gives y 50.
    auto imprint = imprintWith({}, {30, 40}, {20, 10});
    EXPECT_EQ(pointsOf(*imprint), (JXFolivoImprintGeometry::ControlPoints{{30, 40}, {30, 50}, {50, 50}, {50, 40}}));
    EXPECT_FALSE(imprint->locked());
    EXPECT_EQ(imprint->color(), QColor(Qt::black));

    // The factory answers null for a null record, while initWith accepts one and leaves an imprint
    // with an empty box that doesn't print.
    EXPECT_EQ(JXFolivoImprint::imprintWith(nullptr, nullptr), nullptr);
    auto bare = std::make_shared<JXFolivoImprint>();
    bare->initWith(nullptr, nullptr);
    EXPECT_EQ(bare->drawnBounds(), QRectF(0, 0, 0, 0));
    EXPECT_EQ(bare->layer(), 0);
    EXPECT_FALSE(bare->shouldPrint());
}

TEST(JXFolivoImprintTest, FactoryPicksTheClassByTheFirstKeyInItsOrder)
{
    struct Case {
        const char *name;
        QStringList keys;
        QString className;
    } cases[] = {
        {"text field before text", {"textData", "widgetText"}, "JXFolivoAnnotationWidgetText"},
        {"line before path", {"path", "line"}, "JXFolivoLineImprint"},
        {"none of the keys", {"filename", "alphaString"}, "JXFolivoImprint"},
        {"link before everything", {"widgetChoice", "path", "link"}, "JXFolivoAnnotationLink"},
        {"note", {"annotationText", "textData"}, "JXFolivoAnnotationText"},
        {"button before text field", {"widgetText", "widgetButton"}, "JXFolivoAnnotationWidgetButton"},
        {"text box", {"textData", "alphaString"}, "JXFolivoTextImprint"},
        {"highlight before path", {"path", "highlight"}, "JXFolivoHighlightImprint"},
        {"stroke", {"path"}, "JXFolivoStrokeImprint"},
        {"choice field", {"widgetChoice"}, "JXFolivoAnnotationWidgetChoice"},
        {"a key's value does not matter", {"line"}, "JXFolivoLineImprint"},
    };
    for (const Case &c : cases) {
        // The map sorts its keys, so the order they are listed in a row is lost. Which class wins
        // when two keys are present is decided by the factory's own order.
        SCOPED_TRACE(c.name);
        QVariantMap dictionary;
        // A null value still counts as a present key.
        for (const QString &key : c.keys)
            dictionary.insert(key, QVariant());
        dictionary.insert("kept", "yes");
        auto imprint = imprintWith(dictionary);
        EXPECT_EQ(imprint->className(), c.className);
        // Classes not built yet keep what their dictionary said, for a later save.
        for (const QString &key : c.keys)
            EXPECT_TRUE(imprint->pdfImprint()->dictionary().contains(key)) << key.toStdString();
        EXPECT_EQ(imprint->pdfImprint()->dictionary().value("kept"), "yes");
        // The factory ends the initialisation itself; were it left on, later changes would not
        // render.
        EXPECT_FALSE(imprint->beingInitialized());
    }
}

namespace {
// Copies an imprint that has no record and answers the copy's record, which has to be null too
// rather than a freshly made one.
std::shared_ptr<KVPDFImprint> bareCopy()
{
    auto bare = std::make_shared<JXFolivoImprint>();
    bare->initWith(nullptr, nullptr);
    return bare->copy()->pdfImprint();
}
} // namespace

TEST(JXFolivoImprintTest, ACopyHasEqualStateItsOwnRecordAndNoPage)
{
    auto original = textImprint();
    original->setRectControlPointsOrigin({10, 20}, {60, 40}, 30);
    original->setColor(QColor::fromRgbF(0.2, 0.4, 0.6, 0.8));
    original->setLocked(true);

    // Built after the original is set up, so the count covers the copying alone.
    RerenderLog log;
    auto copy = original->copy();
    EXPECT_EQ(log.count(), 0u);
    EXPECT_EQ(copy->className(), "JXFolivoAnnotationWidgetChoice");
    EXPECT_EQ(pointsOf(*copy), pointsOf(*original));
    EXPECT_EQ(copy->color(), original->color());
    EXPECT_TRUE(copy->locked());
    EXPECT_EQ(copy->page(), nullptr);
    EXPECT_FALSE(copy->beingInitialized());
    ASSERT_NE(copy->pdfImprint(), nullptr);
    EXPECT_NE(copy->pdfImprint(), original->pdfImprint());

    // Changes the copy's points to show that the two records share no dictionary.
    copy->setRectControlPointsOrigin({0, 0}, {1, 1}, 0);
    EXPECT_NE(copy->pdfImprint()->dictionary().value("controlPoints"),
              original->pdfImprint()->dictionary().value("controlPoints"));
    // The box turns about its first corner, which therefore sits at the given origin even at 30
    // degrees and can be compared exactly.
    EXPECT_EQ(original->controlPoints()[0], QPointF(10, 20));

    auto plain = imprintWith({}, {1, 2}, {3, 4});
    EXPECT_EQ(plain->copy()->className(), "JXFolivoImprint");
    EXPECT_FALSE(plain->copy()->locked());
    EXPECT_EQ(bareCopy(), nullptr);
}

TEST(JXFolivoImprintTest, ColoursForScripts)
{
    // The base's rule: field kinds lay themselves out again after it.
    auto imprint = imprintWith({}, {1, 2}, {3, 4});
    EXPECT_EQ(imprint->color(), QColor(Qt::black));
    // With no colour stored the two getters differ: color() answers opaque black, this one
    // transparent white, the same components as JXnoColor().
    EXPECT_EQ(imprint->colorFromScript(), QStringList({"1.00", "1.00", "1.00", "0.00"}));

    RerenderLog log;
    struct Case {
        const char *name;
        QStringList components;
        QStringList afterwards;
    } cases[] = {
        {"two entries change nothing", {"1", "0"}, {"1.00", "1.00", "1.00", "0.00"}},
        {"three entries are opaque", {"1", "0.5", "0"}, {"1.00", "0.50", "0.00", "1.00"}},
        {"four entries keep their alpha", {"0", "0", "1", "0.25"}, {"0.00", "0.00", "1.00", "0.25"}},
        {"five entries make no colour and change nothing", {"1", "1", "1", "1", "1"}, {"0.00", "0.00", "1.00", "0.25"}},
    };
    // The rows share one imprint and build on each other: a row starts with the colour the row
    // before it left, so they can't be reordered. The expected count runs 0, 1, 2, 2.
    size_t rerenders = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList before = imprint->colorFromScript();
        imprint->setColorFromScript(c.components);
        EXPECT_EQ(imprint->colorFromScript(), c.afterwards);
        if (before != c.afterwards)
            ++rerenders;
        EXPECT_EQ(log.count(), rerenders);
    }

    // During initialisation the colour is taken at once but the rendering is held, so the count
    // stays at 2.
    imprint->stillBeingInitialized();
    imprint->setColor(Qt::red);
    EXPECT_EQ(log.count(), rerenders);
    EXPECT_EQ(imprint->color(), QColor(Qt::red));
}

TEST(JXFolivoImprintTest, AColourStoredArchivedAndReadBackIsTheSameColour)
{
    const QColor color = QColor::fromRgbF(0.25, 0.5, 0.75, 0.5);
    auto record = recordWith({{"color", color}, {"locked", true}}, {5, 5}, {10, 10});
    // The unarchived map is optional and has to be checked before it is dereferenced.
    const std::optional<QVariantMap> unarchived = KVPDFArchive::unarchive(KVPDFArchive::archive(record->dictionary()));
    ASSERT_TRUE(unarchived);
    auto imprint = JXFolivoImprint::imprintWith(recordWith(*unarchived), nullptr);
    EXPECT_EQ(imprint->color(), color);
    EXPECT_TRUE(imprint->locked());
    EXPECT_EQ(imprint->colorFromScript(), QStringList({"0.25", "0.50", "0.75", "0.50"}));

    // An archive from before colours were tagged gives a text, which is no colour.
    auto legacy = imprintWith({{"color", "#80ff0000"}});
    // QColor could parse this text, but the reader doesn't try: a stored value that is no colour
    // counts as no colour.
    EXPECT_EQ(legacy->colorFromScript(), QStringList({"1.00", "1.00", "1.00", "0.00"}));
}

TEST(JXFolivoImprintTest, BoxesKeepTheirSizeThroughTurnsAndHandleDrags)
{
    auto imprint = textImprint();
    imprint->setRectControlPointsOrigin({10, 20}, {110, 70}, 0);
    EXPECT_EQ(pointsOf(*imprint), (JXFolivoImprintGeometry::ControlPoints{{10, 20}, {10, 70}, {110, 70}, {110, 20}}));
    // Starts at 0 to show that the call writes it: an unturned box reports 360, so code that asks
    // for a turn can't compare with 0.
    double angle = 0;
    EXPECT_EQ(imprint->boundsWithRotation(&angle), QRectF(10, 20, 100, 50));
    EXPECT_EQ(angle, 360);
    EXPECT_EQ(imprint->width(), 100.0f);
    EXPECT_EQ(imprint->height(), 50.0f);
    EXPECT_EQ(imprint->centerPoint(), QPointF(60, 45));
    // The answer is the opposite corner, the one that stays put when corner 0 is dragged.
    EXPECT_EQ(imprint->originForControlPoint(0), QPointF(110, 70));

    imprint->setRectControlPointsOrigin({10, 20}, {110, 70}, 90);
    imprint->boundsWithRotation(&angle);
    EXPECT_DOUBLE_EQ(angle, 90);
    // Width and height are measured along the box's own sides. The upright bounds of this turned
    // box would be 50 by 100.
    EXPECT_FLOAT_EQ(imprint->width(), 100);
    EXPECT_FLOAT_EQ(imprint->height(), 50);

    imprint->setRectControlPointsOrigin({10, 20}, {110, 70}, 0);
    // Corner 0 goes from (10, 20) to (15, 17) and (110, 70) holds. Each neighbour takes one new
    // coordinate, x for (15, 70) and y for (110, 17), so the box stays a rectangle, now 95 by 53.
    imprint->translateViaControlPoint(0, {5, -3});
    EXPECT_EQ(pointsOf(*imprint), (JXFolivoImprintGeometry::ControlPoints{{15, 17}, {15, 70}, {110, 70}, {110, 17}}));
    EXPECT_EQ(imprint->pdfImprint()->location(), QPointF(15, 17));
    EXPECT_EQ(imprint->pdfImprint()->size(), QSizeF(95, 53));

    // Sizing keeps the first corner, and the position setters below keep the size.
    imprint->setWidth(40);
    imprint->setHeight(30);
    EXPECT_EQ(imprint->drawnBounds(), QRectF(15, 17, 40, 30));
    imprint->setXPosition(100);
    imprint->setYPosition(-5);
    EXPECT_EQ(imprint->drawnBounds(), QRectF(100, -5, 40, 30));
    EXPECT_EQ(imprint->xPosition(), 100.0f);
}

TEST(JXFolivoImprintTest, OnlyMovesOfAHundredthOrMoreRerender)
{
    auto imprint = textImprint();
    imprint->setRectControlPointsOrigin({10, 20}, {110, 70}, 0);
    const QByteArray before = imprint->pdfImprint()->dictionary().value("controlPoints").toByteArray();
    RerenderLog log;
    // The small move is kept in the points in memory, but the record is not written, so until a
    // larger change the two differ.
    imprint->transform(QTransform::fromTranslate(0.001, 0));
    EXPECT_EQ(log.count(), 0u);
    EXPECT_DOUBLE_EQ(imprint->controlPoints()[0].x(), 10.001);
    EXPECT_EQ(imprint->pdfImprint()->dictionary().value("controlPoints").toByteArray(), before);

    imprint->transform(QTransform::fromTranslate(0.01, 0));
    EXPECT_EQ(log.count(), 1u);
    // The record gets the sum of both moves, 10 + 0.001 + 0.01, so the move that was held back
    // isn't lost.
    EXPECT_NEAR(imprint->pdfImprint()->location().x(), 10.011, 1e-9);
}

TEST(JXFolivoImprintTest, APlainImageTurnedBecomesItsBoundingBoxWhileOthersStayTurned)
{
    const QTransform turn = JXFolivoImprintGeometry::rotationAbout({0, 0}, 45);
    const double diagonal = 10 * std::sqrt(2.0);

    auto image = imprintWith({}, {0, 0}, {10, 10});
    RerenderLog log;
    image->transform(turn);
    EXPECT_EQ(log.count(), 1u);
    // The turn takes the corners to (0, 0), (-7.07, 7.07), (0, 14.14) and (7.07, 7.07). The
    // upright box around them runs from -7.07 to 7.07 across and from 0 to 14.14 up, so the area
    // grows and the angle is gone.
    expectPoints(pointsOf(*image), {{-diagonal / 2, 0}, {-diagonal / 2, diagonal}, {diagonal / 2, diagonal}, {diagonal / 2, 0}});
    double angle = 0;
    image->boundsWithRotation(&angle);
    EXPECT_EQ(angle, 360);
    EXPECT_EQ(JXFolivoImprint::_swizeledControlPoints(image->pdfImprint()->dictionary().value("controlPoints").toByteArray()).size(),
              4u);
    // The record has to hold the new upright box, not the turned corners, whose first x would be
    // 0. Compared as floats because that is what is stored.
    EXPECT_FLOAT_EQ(float(JXFolivoImprint::_swizeledControlPoints(
                              image->pdfImprint()->dictionary().value("controlPoints").toByteArray())[0]
                              .x()),
                    float(-diagonal / 2));

    auto text = textImprint();
    text->setRectControlPointsOrigin({0, 0}, {10, 10}, 0);
    text->transform(turn);
    // The same square in another class keeps the turned corners, and with them its angle.
    expectPoints(pointsOf(*text), {{0, 0}, {-diagonal / 2, diagonal / 2}, {0, diagonal}, {diagonal / 2, diagonal / 2}});
    text->boundsWithRotation(&angle);
    EXPECT_NEAR(angle, 45, 1e-9);
}

TEST(JXFolivoImprintTest, FittingCentringAndSettling)
{
    auto big = imprintWith({}, {0, 0}, {400, 200});
    // The width sets the scale, 100 / 400, which gives 100 by 50. The height left over is shared
    // out: (100 - 50) / 2 puts the box at y 25.
    big->sizeToFit(QRectF(0, 0, 100, 100));
    EXPECT_EQ(big->drawnBounds(), QRectF(0, 25, 100, 50));

    // A turned text box is not shrunk when it fits, and so keeps its turn.
    auto small = textImprint();
    small->setRectControlPointsOrigin({0, 0}, {10, 10}, 30);
    small->sizeToFit(QRectF(-50, -50, 200, 200));
    double angle = 0;
    small->boundsWithRotation(&angle);
    EXPECT_NEAR(angle, 30, 1e-4);

    // Spans 300 to 400 and 400 to 480. A box of 20 centred on (350, 440) starts at (340, 430); a
    // centre beyond the upper right is held at 400 - 20 and 480 - 20.
    const QRectF away(300, 400, 100, 80);
    struct Case {
        const char *name;
        QPointF center;
        QRectF expected;
    } cases[] = {
        {"centred inside", {350, 440}, {340, 430, 20, 20}},
        {"held at the lower left", {0, 0}, {300, 400, 20, 20}},
        {"held at the upper right", {900, 900}, {380, 460, 20, 20}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new box for each row, since centring moves it.
        auto box = imprintWith({}, {5, 5}, {20, 20});
        box->fixCenterAround(c.center, away);
        EXPECT_EQ(box->drawnBounds(), c.expected);
        EXPECT_TRUE(away.contains(box->drawnBounds()));
    }
}

TEST(JXFolivoImprintTest, SettlingRoundsPlainImagesAndSkipsARenderingOfTheSameSize)
{
    // The results match adding a half and dropping the fraction: 10.6 gives 11.1 and so 11, but
    // -2.7 gives -2.2 and so -2, where rounding to the nearest would give -3.
    struct Case {
        const char *name;
        QPointF origin;
        QPointF settled;
    } cases[] = {
        {"up", {10.6, 4.2}, {11, 4}},
        {"negative toward zero", {-2.7, -0.4}, {-2, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Without a rendering of the record's size to keep, settling renders.
        RerenderLog log;
        auto image = imprintWith({});
        image->setRectControlPointsOrigin(c.origin, c.origin + QPointF(20, 30), 0);
        // Setting the points may render too; cleared so that the count belongs to fixTransform.
        log.rects.clear();
        image->fixTransform();
        EXPECT_EQ(image->controlPoints()[0], c.settled);
        EXPECT_EQ(image->pdfImprint()->location(), c.settled);
        ASSERT_EQ(log.count(), 1u);
        EXPECT_EQ(log.rects[0].topLeft(), c.settled);
    }

    auto text = textImprint();
    text->setRectControlPointsOrigin({10.6, 4.2}, {30.6, 34.2}, 0);
    text->fixTransform();
    // Classes other than the plain image keep a fractional origin exactly.
    EXPECT_EQ(text->controlPoints()[0], QPointF(10.6, 4.2));

    // A page moved at the size it shows is not made again: it keeps its own bytes, its /Rotate
    // and its crop box with them.
    const struct {
        const char *name;
        QByteArray page;
        // The size after cropping and turning. The second page's crop box is 60 by 40, and the
        // quarter turn makes that 40 by 60; comparing with the media box or the unturned crop box
        // would cause a needless rendering.
        QSizeF shown;
    } pages[] = {
        {"a blank page", KVPDFBlankPage(), {612, 792}},
        {"a page turned by its /Rotate, cropped",
         PdfBuilder::withPages(1, "/MediaBox [0 0 100 50] /CropBox [10 5 70 45] /Rotate 90").build(),
         {40, 60}},
    };
    for (const auto &p : pages) {
        SCOPED_TRACE(p.name);
        RerenderLog log;
        auto sized = JXFolivoImprint::imprintWithImageRep(KVImageRep(KVImageRep::Kind::PDF, p.page), nullptr);
        ASSERT_TRUE(sized);
        const std::shared_ptr<KVPDFImprint> record = sized->pdfImprint();
        sized->setRectControlPointsOrigin({3.4, 5}, QPointF(3.4, 5) + QPointF(p.shown.width(), p.shown.height()), 0);
        log.rects.clear();
        sized->fixTransform();
        EXPECT_EQ(log.count(), 0u);
        // The origin is still rounded, from 3.4 to 3, though nothing is rendered.
        EXPECT_EQ(record->location(), QPointF(3, 5));
        // A box of 297 by 395 is the shown size of neither page, so the same call now has to
        // render.
        sized->setRectControlPointsOrigin({3, 5}, {300, 400}, 0);
        log.rects.clear();
        sized->fixTransform();
        EXPECT_EQ(log.count(), 1u);
    }
}

TEST(JXFolivoImprintTest, InitialisationAndDragsHoldRerendering)
{
    auto imprint = imprintWith({}, {0, 0}, {10, 10});
    RerenderLog log;
    // Leaves the imprint in its initialising state, so the changes that follow wait for
    // doneInitialization, which renders once for all of them.
    imprint->setPageWithoutRedraw(nullptr);
    imprint->setColor(Qt::green);
    imprint->transform(QTransform::fromTranslate(5, 5));
    EXPECT_EQ(log.count(), 0u);
    // The record's box is kept in step even while rendering waits.
    EXPECT_EQ(imprint->pdfImprint()->location(), QPointF(5, 5));
    imprint->doneInitialization();
    EXPECT_EQ(log.count(), 1u);

    imprint->beingDragged(1);
    imprint->transform(QTransform::fromTranslate(5, 5));
    // Scales about a point: the first transform takes (10, 10) to the origin, the second doubles,
    // and the way back is implied. The box from 10 to 20 becomes 0 to 10, then 0 to 20, then 10 to
    // 30.
    imprint->scaleAroundTranslation(QTransform::fromTranslate(-10, -10), QTransform::fromScale(2, 2));
    EXPECT_EQ(log.count(), 1u);
    EXPECT_EQ(imprint->drawnBounds(), QRectF(10, 10, 20, 20));
    // The drag has to be ended before settling; the two changes made during it then cost one
    // rendering.
    imprint->beingDragged(0);
    imprint->fixTransform();
    EXPECT_EQ(log.count(), 2u);

    imprint->stillBeingInitialized();
    // Unlike setPageWithoutRedraw, this ends the initialisation and renders, even for a null page.
    imprint->setPage(nullptr);
    EXPECT_FALSE(imprint->beingInitialized());
    EXPECT_EQ(log.count(), 3u);
}

TEST(JXFolivoImprintTest, SearchFindsEveryCaseInsensitiveHit)
{
    // Replaces the text that search reads, so the test needs neither a record nor initWith.
    struct TextImprint : JXFolivoImprint {
        QString text;
        QString searchStringRep() const override { return text; }
    };
    TextImprint imprint;
    EXPECT_TRUE(imprint.search("ab").empty());
    imprint.text = "xabyAB";
    using Hit = JXFolivoImprint::SearchHit;
    // A hit is its start and the whole text of the imprint, not the matched part.
    EXPECT_EQ(imprint.search("ab"), (std::vector<Hit>{{1, "xabyAB"}, {4, "xabyAB"}}));
    // An empty pattern finds nothing rather than matching at every position.
    EXPECT_TRUE(imprint.search("").empty());
    EXPECT_TRUE(imprint.search("q").empty());
    imprint.text = "aaaa";
    // The search goes on after the end of a hit, so overlapping matches don't count: 0 and 2, but
    // not 1.
    EXPECT_EQ(imprint.search("AA"), (std::vector<Hit>{{0, "aaaa"}, {2, "aaaa"}}));
    // Locations count UTF-16 units: the clef before the hit takes two.
    imprint.text = QString::fromUtf8("\xF0\x9D\x84\x9E" "Ab");
    EXPECT_EQ(imprint.search("ab"), (std::vector<Hit>{{2, imprint.text}}));
}

TEST(JXFolivoImprintTest, LayerPrintingAndReadingOrder)
{
    auto imprint = imprintWith({}, {0, 0}, {10, 10});
    EXPECT_EQ(imprint->layer(), 0);
    EXPECT_TRUE(imprint->shouldPrint());
    imprint->setFlatten(true);
    EXPECT_TRUE(imprint->pdfImprint()->flatten());
    // Flattening is kept in the record and puts the imprint one layer below the others.
    EXPECT_EQ(imprint->layer(), -1);

    // y runs upwards, so the larger y is read first; x decides when the two are level.
    struct Case {
        const char *name;
        QPointF mine, theirs;
        int order;
    } cases[] = {
        {"higher first", {50, 100}, {0, 50}, -1},
        {"lower last", {0, 50}, {50, 100}, 1},
        {"level, left first", {10, 50}, {20, 50}, -1},
        {"level, right last", {20, 50}, {10, 50}, 1},
        {"same place", {20, 50}, {20, 50}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Boxes of equal size, so the order is the same whether tops or bottoms are compared.
        auto mine = imprintWith({}, c.mine, {1, 1});
        auto theirs = imprintWith({}, c.theirs, {1, 1});
        EXPECT_EQ(mine->locationCompare(*theirs), c.order);
    }
}

TEST(JXFolivoImprintTest, PathsNameExistingFilesOnly)
{
    auto imprint = imprintWith({});
    // The file gets its name and exists once it is open, so this has to come before fileName().
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    imprint->setPath(file.fileName());
    EXPECT_EQ(imprint->path(), file.fileName());
    // A path to a missing file is ignored and the former one stays.
    imprint->setPath(file.fileName() + ".missing");
    EXPECT_EQ(imprint->path(), file.fileName());
    imprint->setPath("~/.folivo-no-such-file-here");
    EXPECT_EQ(imprint->path(), file.fileName());
    // The empty path is the exception: it names no file, yet it is taken and clears the path.
    imprint->setPath("");
    EXPECT_EQ(imprint->path(), "");
}

TEST(JXFolivoImprintTest, StaticHelpers)
{
    EXPECT_EQ(JXFolivoImprint::fieldChange(), "FolivoFieldChanged");
    const double values[] = {0.1, 2};
    const QVariantList array = JXFolivoImprint::arrayFromArray(values, 2);
    ASSERT_EQ(array.size(), 2);
    EXPECT_EQ(array[0].toFloat(), 0.1f);
    EXPECT_TRUE(JXFolivoImprint::arrayFromArray(values, 0).isEmpty());
    // A count of zero or below gives an empty list, and the values are not read.
    EXPECT_TRUE(JXFolivoImprint::arrayFromArray(values, -3).isEmpty());
    EXPECT_EQ(JXFolivoImprint::computeOriginOffsetWithPage(nullptr, {1.5, 2}), QPointF(1.5, 2));
    EXPECT_EQ(JXFolivoImprint::JXnoColor(), QColor::fromRgbF(1, 1, 1, 0));
}

TEST(JXFolivoImprintTest, DrawsItsOnePageUprightIntoItsBox)
{
    KVPDFServices::Installer services(imagerServices());
    // Red above blue, so a page drawn upside down would swap the two colours.
    const QByteArray content = "1 0 0 rg 0 50 100 50 re f 0 0 1 rg 0 0 100 50 re f";
    PdfBuilder pdf = PdfBuilder::withPages(1, "/MediaBox [0 0 100 100] /Contents 4 0 R");
    pdf.add(4, "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream");
    auto record = KVPDFImprint::imprintWithData(pdf.build(), {10, 20});
    // A square page in a box twice as wide as high: the drawing has to fill the box, not keep the
    // page's proportions.
    record->setSize({200, 100});
    auto imprint = JXFolivoImprint::imprintWith(record, nullptr);

    QImage image(300, 200, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        // The painter ends with this block, before pixels are read from the image.
        QPainter painter(&image);
        // Page coordinates run upwards.
        painter.translate(0, 200);
        painter.scale(1, -1);
        imprint->drawIn(painter);
    }
    // Takes page coordinates: y 40 is row 159 of the image. The box spans 10 to 210 across and 20
    // to 120 up, so its halves meet at y 70.
    auto at = [&](int x, int y) { return image.pixelColor(x, 199 - y); };
    EXPECT_EQ(at(110, 100), QColor(Qt::red));  // upper half of the box
    EXPECT_EQ(at(200, 40), QColor(Qt::blue));  // lower half
    EXPECT_EQ(at(250, 100), QColor(Qt::white)); // right of the box (it ends at 210)
    EXPECT_EQ(at(110, 150), QColor(Qt::white)); // above it (it ends at 120)
}

namespace {

// A page whose cropped media box starts away from the origin, with one square annotation.
std::shared_ptr<KVPDFDocument> croppedPageWithAnnotation()
{
    // The crop corner's fractions are exact in binary, so tests can compare sums with 10.5 and
    // 20.25 exactly.
    PdfBuilder pdf = PdfBuilder::withPages(1, "/MediaBox [0 0 612 792] /CropBox [10.5 20.25 500 700] /Annots [4 0 R]");
    pdf.add(4, "<< /Type /Annot /Subtype /Square /Rect [100.3 200.7 150.9 260.1] /F 4 >>");
    return KVPDFDocument::documentWithData(pdf.build(), nullptr);
}

} // namespace

TEST(JXFolivoImprintTest, OnACroppedPageRecordsSitInPdfSpaceAndPointsInPageSpace)
{
    auto document = croppedPageWithAnnotation();
    ASSERT_TRUE(document && document->pageCount() == 1);
    auto page = JXFolivoPage::pageWith(document->pageAtIndex(0), nullptr);

    auto record = recordWith({}, {110.5, 220.25}, {50, 40});
    auto imprint = JXFolivoImprint::imprintWith(record, page.get());
    // The crop corner is taken off: 110.5 - 10.5 and 220.25 - 20.25. The size is not affected.
    EXPECT_EQ(imprint->drawnBounds(), QRectF(100, 200, 50, 40));
    EXPECT_EQ(JXFolivoImprint::computeRectOriginOffsetWithinPage(page.get(), QRectF(110.5, 220.25, 1, 1)),
              QRectF(100, 200, 1, 1));

    RerenderLog log;
    auto other = imprintWith({}, {0, 0}, {10, 10});
    page->insertImprint(other, 0);
    EXPECT_EQ(other->page(), page.get());
    EXPECT_EQ(log.count(), 1u);
    // Made without a page, the imprint had its record at 0, 0. Insertion keeps the points and
    // moves the record by the crop corner.
    EXPECT_EQ(other->pdfImprint()->location(), QPointF(10.5, 20.25));
    other->setXPosition(30);
    // 30 in page space is 40.5 in the file; y is left as it was.
    EXPECT_EQ(other->pdfImprint()->location(), QPointF(40.5, 20.25));
}

TEST(JXFolivoImprintTest, ReadingAnAnnotationLeavesItsRectAlone)
{
    auto document = croppedPageWithAnnotation();
    ASSERT_TRUE(document && document->pageCount() == 1);
    auto page = JXFolivoPage::pageWith(document->pageAtIndex(0), nullptr);
    const auto annotations = document->pageAtIndex(0)->annotationImprints();
    ASSERT_EQ(annotations.size(), 1u);
    // Taken before the imprint is made, to show that reading changes nothing.
    const QRectF rect = annotations[0]->dictionaryRect();

    RerenderLog log;
    auto imprint = JXFolivoImprint::imprintWith(annotations[0], page.get());
    ASSERT_NE(imprint, nullptr);
    EXPECT_EQ(annotations[0]->dictionaryRect(), rect);
    // Points worked out from the rectangle stay in memory; writing them or rendering here would
    // alter a file that was merely opened.
    EXPECT_FALSE(annotations[0]->dictionary().contains("controlPoints"));
    EXPECT_EQ(log.count(), 0u);
    const QRectF expected = rect.translated(-10.5, -20.25);
    // A tolerance, because 100.3 - 10.5 is not exact in binary.
    EXPECT_NEAR(imprint->drawnBounds().x(), expected.x(), 1e-9);
    EXPECT_NEAR(imprint->drawnBounds().height(), expected.height(), 1e-9);
    // An annotation is no plain image: turning it keeps its turn.
    imprint->transform(JXFolivoImprintGeometry::rotationAbout(expected.topLeft(), 30));
    double angle = 0;
    imprint->boundsWithRotation(&angle);
    EXPECT_NEAR(angle, 30, 1e-6);
}
