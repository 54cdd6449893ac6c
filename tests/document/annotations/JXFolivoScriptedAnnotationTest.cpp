// The annotation imprints scripting makes (newForScripting): each over a new engine annotation of
// its kind on no page that nothing was written into while it was made, then put on a page the way
// page code adds imprints, placed, saved and read back by the peer tools.
#include "JXFolivoAnnotationInk.h"
#include "JXFolivoAnnotationLine.h"
#include "JXFolivoAnnotationLink.h"
#include "JXFolivoAnnotationMarkup.h"
#include "JXFolivoAnnotationPolygon.h"
#include "JXFolivoAnnotationShape.h"
#include "JXFolivoAnnotationStamp.h"

#include "JXFolivoDocument.h"
#include "JXFolivoPage.h"
#include "KVPDFAnnotation.h"
#include "KVPDFObjectDictionary.h"
#include "support/KVPDFSaveChecks.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"
#include "support/FolivoTestPaths.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <span>
#include <utility>

namespace {

// One row of the table both tests walk: what an annotation kind must report once made, and the
// call that makes it. The texts are string literals, so the bare pointers stay valid for the whole
// run.
struct ScriptedKind {
    const char *className;
    // Compared twice: with what the engine annotation says of itself, and with what the probe
    // reads from the saved file.
    const char *subtype;
    // Exactly what the engine writes into a new annotation of the kind (and the print flag).
    const char *keys;
    // Gives the base pointer, so the loops treat the kinds alike and cast back only where one
    // needs its own calls. Each test calls it anew and shares no imprint with the other.
    std::function<std::shared_ptr<JXFolivoImprint>()> make;
};

const std::vector<ScriptedKind> &scriptedKinds()
{
    // Built on the first call and kept. The row order matters, as the second test inserts in this
    // order and matches saved annotations to rows by index. The keys of a row must stay sorted
    // with single spaces between them, because only the keys read from the engine are sorted
    // before the comparison.
    static const std::vector<ScriptedKind> kinds = {
        {"JXFolivoAnnotationLine", "Line", "C Contents F Rect Subtype Type",
         [] { return JXFolivoAnnotationLine::newForScripting(); }},
        {"JXFolivoAnnotationInk", "Ink", "C Contents F Rect Subtype Type",
         [] { return JXFolivoAnnotationInk::newForScripting(); }},
        {"JXFolivoAnnotationPolygon", "Polygon", "C Contents F Rect Subtype Type",
         [] { return JXFolivoAnnotationPolygon::newForScripting(); }},
        {"JXFolivoAnnotationStamp", "Stamp", "Contents F Rect Subtype Type",
         [] { return JXFolivoAnnotationStamp::newForScripting(); }},
        {"JXFolivoAnnotationShape", "Square", "C Contents F Rect Subtype Type",
         [] { return JXFolivoAnnotationShape::newForScripting(); }},
        {"JXFolivoAnnotationMarkup", "Highlight", "C Contents F QuadPoints Rect Subtype Type",
         [] { return JXFolivoAnnotationMarkup::newForScripting(); }},
        {"JXFolivoAnnotationLink", "Link", "A Rect Subtype Type", [] { return JXFolivoAnnotationLink::newForScripting(); }},
    };
    return kinds;
}

// An imprint with no engine annotation, or one without a dictionary, gives an empty list. Every
// row expects at least four keys, so that shows as a mismatch and not as a crash.
std::vector<QByteArray> keysOf(const JXFolivoImprint &imprint)
{
    auto engine = std::dynamic_pointer_cast<KVPDFAnnotation>(imprint.pdfImprint());
    return engine && engine->annotDict() ? engine->annotDict()->keys() : std::vector<QByteArray>();
}

} // namespace

TEST(JXFolivoScriptedAnnotation, EachKindIsMadeOverANewEngineAnnotationOnNoPageWritingNothing)
{
    for (const ScriptedKind &kind : scriptedKinds()) {
        SCOPED_TRACE(kind.className);
        const std::shared_ptr<JXFolivoImprint> imprint = kind.make();
        // A failed assertion leaves the whole test, not just this turn of the loop, so the kinds
        // further down the table then go unchecked.
        ASSERT_TRUE(imprint);
        EXPECT_EQ(imprint->className(), QString::fromLatin1(kind.className));
        EXPECT_EQ(imprint->page(), nullptr);
        EXPECT_FALSE(imprint->beingInitialized());
        auto engine = std::dynamic_pointer_cast<KVPDFAnnotation>(imprint->pdfImprint());
        ASSERT_TRUE(engine);
        EXPECT_EQ(engine->subtype(), QByteArray(kind.subtype));
        // The imprint and its engine annotation are each asked for their page, since either could
        // be attached without the other.
        EXPECT_EQ(engine->page(), nullptr);
        // Taking the engine's colour (and, for a line, placing P and Q) writes nothing back: no
        // opacity, appearance, border or points beside what the engine made.
        std::vector<QByteArray> keys = keysOf(*imprint);
        // The dictionary's own key order does not matter. Byte order puts "C" before "Contents",
        // as the table has it.
        std::sort(keys.begin(), keys.end());
        // "A Rect Subtype Type" splits into four keys. A doubled space in the table would add an
        // empty key and fail the comparison.
        const QList<QByteArray> expected = QByteArray(kind.keys).split(' ');
        EXPECT_EQ(keys, std::vector<QByteArray>(expected.begin(), expected.end()));
    }

    auto line = JXFolivoAnnotationLine::newForScripting();
    // Must hold before the indexing below, because a span does not check its range.
    ASSERT_EQ(line->nControlPoints(), 2);
    // Calling through a const line lets only a const controlPoints() be chosen, so looking at the
    // points cannot go through a call meant for changing them.
    const std::span<const QPointF> points = std::as_const(*line).controlPoints();
    EXPECT_EQ(points[0], QPointF(0, 0));
    EXPECT_EQ(points[1], QPointF(0, 0));
    // The same two points seen through line(): both views must start out equal.
    EXPECT_EQ(line->line()->points()[0], QPointF(0, 0));
    EXPECT_EQ(line->line()->points()[1], QPointF(0, 0));
}

TEST(JXFolivoScriptedAnnotation, PutOnAPageAndPlacedEachIsSavedWithItsSubtypeAtItsRectangle)
{
    // The crop box starts at (36, 36) and not at the origin, so a missing conversion shows: x 100
    // on the page has to be saved as 136.
    PdfBuilder b = PdfBuilder::withPages(1, "/MediaBox [0 0 612 792] /CropBox [36 36 576 756]");
    JXFolivoDocument document;
    ASSERT_TRUE(document.readFromData(b.build(), JXFolivoDocument::pdfTypeName()));
    JXFolivoPage &page = *document.pages()[0];

    // Seven kinds, 80 points apart and 40 high, take y from 20 to 540, inside the crop box's
    // height of 720, and do not overlap. The reading loop below repeats the same start and step.
    double y = 20;
    for (const ScriptedKind &kind : scriptedKinds()) {
        const std::shared_ptr<JXFolivoImprint> imprint = kind.make();
        // The current count as index appends, which keeps the page's order equal to the table's.
        page.insertImprint(imprint, page.imprints().size());
        ASSERT_EQ(imprint->page(), &page);
        // A line is placed by its two ends, which span the same 100 by 40 area the other kinds get
        // as a rectangle.
        if (auto line = std::dynamic_pointer_cast<JXFolivoAnnotationLine>(imprint)) {
            line->setLineControlPointsOrigin(QPointF(100, y), QPointF(200, y + 40));
        } else {
            imprint->setXPosition(100);
            // The y values are whole numbers up to 500, exact in a float, so the comparisons after
            // saving can be exact too.
            imprint->setYPosition(float(y));
            imprint->setWidth(100);
            imprint->setHeight(40);
        }
        y += 80;
    }

    // The directory goes away with this object, so the tools have to run before the test returns.
    QTemporaryDir dir;
    const QString saved = dir.filePath(QStringLiteral("scripted.pdf"));
    QString error;
    ASSERT_TRUE(document.writeToURL(saved, JXFolivoDocument::pdfTypeName(), &error, false)) << error.toStdString();
    const ToolResult check = savechecks::qpdfCheck(saved);
    EXPECT_EQ(check.exitCode, 0) << check.out.toStdString() << check.err.toStdString();

    const ToolResult probe = runTool(FOLIVO_KVPROBE, {QStringLiteral("annots"), saved});
    ASSERT_EQ(probe.exitCode, 0) << probe.err.toStdString();
    // The first element of "pages" is the list of the first page's annotations. Output that is
    // missing or malformed turns into an empty array here, which the count below reports.
    const QJsonArray annots =
        QJsonDocument::fromJson(probe.out).object().value(QStringLiteral("pages")).toArray().at(0).toArray();
    // Guards the indexing into the table: one annotation more or fewer would pair entries with the
    // wrong rows.
    ASSERT_EQ(annots.size(), qsizetype(scriptedKinds().size())) << probe.out.constData();
    y = 20;
    for (qsizetype i = 0; i < annots.size(); ++i) {
        const ScriptedKind &kind = scriptedKinds()[size_t(i)];
        SCOPED_TRACE(kind.className);
        const QJsonObject entry = annots.at(i).toObject();
        EXPECT_EQ(entry.value(QStringLiteral("subtype")).toString(), QString::fromLatin1(kind.subtype));
        // Page coordinates into PDF space: the crop box's corner (36, 36) added. A line's Rect
        // also covers its endings, so only its L is exact.
        if (QByteArray(kind.subtype) == "Line") {
            // For the line, y is 20: its ends (100, 20) and (200, 60) are saved as (136, 56) and
            // (236, 96).
            const QJsonArray l = entry.value(QStringLiteral("L")).toArray();
            ASSERT_EQ(l.size(), 4) << QJsonDocument(entry).toJson().constData();
            EXPECT_DOUBLE_EQ(l.at(0).toDouble(), 136);
            EXPECT_DOUBLE_EQ(l.at(1).toDouble(), y + 36);
            EXPECT_DOUBLE_EQ(l.at(2).toDouble(), 236);
            EXPECT_DOUBLE_EQ(l.at(3).toDouble(), y + 76);
        } else {
            // Left, bottom, right, top. The ink row has y 100, so its rectangle runs from (136,
            // 136) to (236, 176).
            const QJsonArray rect = entry.value(QStringLiteral("rect")).toArray();
            ASSERT_EQ(rect.size(), 4) << QJsonDocument(entry).toJson().constData();
            EXPECT_DOUBLE_EQ(rect.at(0).toDouble(), 136);
            EXPECT_DOUBLE_EQ(rect.at(1).toDouble(), y + 36);
            EXPECT_DOUBLE_EQ(rect.at(2).toDouble(), 236);
            EXPECT_DOUBLE_EQ(rect.at(3).toDouble(), y + 76);
        }
        y += 80;
    }
}
