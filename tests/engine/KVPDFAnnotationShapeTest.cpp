// Square and circle annotations and the border-style helpers: what a BS dictionary reads as and
// is written as, what each setter writes into a real file's shapes and whether the appearance
// stays, and the opacity shared by the two colours.
#include "KVPDFAnnotationPath.h"
#include "KVPDFAnnotationShape.h"

#include "KVPDFDocument.h"
#include "KVPDFObjectArray.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectName.h"
#include "KVPDFPage.h"
#include "KVProbeJson.h"
#include "support/KVPDFSaveChecks.h"
#include "support/OpenedPdf.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {
using Dict = std::shared_ptr<KVPDFObjectDictionary>;

// Puts the text through the engine's own parser, as object 9 of a one-page file, so a test gets a
// dictionary just as one read from a real PDF and not one assembled by hand.
Dict parsed(const QByteArray &text)
{
    PdfBuilder b = PdfBuilder::withPages(1);
    b.add(9, text);
    // Holds the opened documents until the process ends. The caller gets just the dictionary, and
    // without this its document would be destroyed as soon as the function returns.
    static std::vector<std::shared_ptr<KVPDFDocument>> keep;
    keep.push_back(openPdf(b.build()));
    return kv_cast<KVPDFObjectDictionary>(keep.back()->resolveObject(9, 0));
}

// A real that is a whole number is written without a fraction and reads back as an integer.
QString wholeNumbers(const QByteArray &json)
{
    // The word boundary keeps real fractions intact: 4.0 becomes 4 and 10.0 becomes 10, while 0.5
    // and 2.05 stay as they are.
    static const QRegularExpression fraction(QStringLiteral("(\\d)\\.0\\b"));
    return QString::fromUtf8(json).replace(fraction, QStringLiteral("\\1"));
}

// The index-th shape of the first page (pop-ups and other kinds are passed over).
std::shared_ptr<KVPDFAnnotationShape> shapeOn(const std::shared_ptr<KVPDFDocument> &document, size_t index)
{
    // The count goes down only when the cast succeeds, because the && stops before it otherwise.
    // With index 1 the first shape takes it to 0 and the second is returned; annotations of other
    // kinds leave it alone.
    for (const auto &annotation : document->pageAtIndex(0)->annotationImprints())
        if (auto shape = std::dynamic_pointer_cast<KVPDFAnnotationShape>(annotation); shape && index-- == 0)
            return shape;
    // Fewer shapes than asked for gives null, so callers assert on the result before using it.
    return nullptr;
}

// Runs one reader over a table of BS texts. The rows fix the fallbacks: a width that is absent,
// negative or not a number becomes 1, while an explicit 0 is kept because it means no border.
TEST(KVPDFAnnotationShapeTest, BorderStylesReadAsStrokes)
{
    // A 1 followed by 300 zeros, spelled out as digits in the PDF text, so the reader meets a
    // number beyond the range of a float.
    const std::string kHugeNumber = "1" + std::string(300, '0');
    const std::string kHugeWidthText = "<< /W " + kHugeNumber + " >>";
    // Points into kHugeWidthText, which therefore has to stay alive and unchanged until the table
    // below has copied the text into its own string.
    const char *kHugeWidth = kHugeWidthText.c_str();
    struct Case {
        const char *name;
        std::string bs; // empty: no BS at all
        QByteArray style;
        float width;
        // Alternating on and off lengths, empty for a solid line. A lone length is repeated, so
        // [3] is expected as {3, 3}, while [4 2 1] stays at three entries. An entry that is no
        // number keeps its place as 0.
        std::vector<double> dash;
    };
    const Case cases[] = {
        {"one dash length is on and off alike", "<< /W 2 /D [3] >>", "", 2, {3, 3}},
        {"dashed", "<< /S /D /W 1.5 /D [4 2 1] >>", "D", 1.5f, {4, 2, 1}},
        {"no W is width 1", "<< /S /S >>", "S", 1, {}},
        {"no BS is width 1, solid", "", "", 1, {}},
        {"empty D is solid", "<< /W 3 /D [] >>", "", 3, {}},
        {"W that is no number is width 1", "<< /W /Thick /D [2 (x)] >>", "", 1, {2, 0}},
        {"negative W is width 1", "<< /W -4 >>", "", 1, {}},
        {"width 0 stays 0: no border", "<< /W 0 >>", "", 0, {}},
        // 1e300 written out: no float holds it, and a width that wide would only scale endings and bounds.
        {"W past any page is held to 14400", kHugeWidth, "", 14400, {}},
        {"a huge dash length is held too", "<< /W 2 /D [" + std::string(kHugeNumber) + " 2] >>", "", 2, {14400, 2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // These three starting values match no row, so a result the reader forgot to write shows
        // up as a failure. The solid rows, for instance, need the 99 to be cleared out of the
        // dash.
        QByteArray style = "unset";
        float width = -1;
        std::vector<double> dash{99};
        // The row with an empty text passes a null dictionary, not an empty one: the reader has to
        // accept null and still fill in style, width and dash.
        KVPDFAnnotationShape::extractStrokeFromBorderStyleDict(!c.bs.empty() ? parsed(c.bs.c_str()) : nullptr, &style, &width, &dash);
        EXPECT_EQ(style, c.style);
        EXPECT_FLOAT_EQ(width, c.width);
        EXPECT_EQ(dash, c.dash);
    }
    // The dictionary does have a D, yet both the style and the dash pointers are null here, so the
    // reader has to check each pointer before writing through it.
    float width = -1;
    KVPDFAnnotationShape::extractStrokeFromBorderStyleDict(parsed("<< /W 5 /D [1] >>"), nullptr, &width, nullptr);
    EXPECT_FLOAT_EQ(width, 5) << "out-arguments not given are left alone";
}

// A file that states its border only through the older Border array ([h v width [dash]]) is
// read at that width and dash, squares and paths alike, as readers draw it; BS, when present,
// wins. Read as width 1 instead, a 5-point border drew as a hairline.
TEST(KVPDFAnnotationShapeTest, TheBorderArrayGivesTheStrokeWhereNoBorderStyleDoes)
{
    // The same keys go into a square and an ink annotation, so both classes have to arrive at the
    // same stroke. The dash in the fourth place of Border follows the rule of D: [3] is read as
    // {3, 3}.
    const struct {
        const char *name;
        QByteArray keys;
        float width;
        std::vector<double> dash;
    } rows[] = {
        {"Border's width", "/Border [0 0 5]", 5, {}},
        {"Border's dash", "/Border [0 0 2 [3]]", 2, {3, 3}},
        {"Border of width 0 draws none", "/Border [0 0 0]", 0, {}},
        {"BS wins over Border", "/BS << /W 3 >> /Border [0 0 5 [1 2]]", 3, {}},
        {"a Border too short is width 1", "/Border [0 0]", 1, {}},
        {"a Border width that is no number is width 1", "/Border [0 0 /Wide]", 1, {}},
        {"a negative Border width is width 1", "/Border [0 0 -2]", 1, {}},
        {"neither is width 1, solid", "", 1, {}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        PdfBuilder b = PdfBuilder::withPages(1, "/MediaBox [0 0 300 300] /Annots [10 0 R 11 0 R]");
        b.add(10, "<< /Type /Annot /Subtype /Square /Rect [10 10 100 100] /C [0 0 1] " + row.keys + " >>");
        // One ink stroke from (20, 120) to (90, 190), inside the Rect. It is there so the page
        // reads a KVPDFAnnotationPath next to the square.
        b.add(11, "<< /Type /Annot /Subtype /Ink /Rect [10 110 100 200] /C [0 0 1] /InkList [[20 120 90 190]] " + row.keys
                      + " >>");
        const auto document = openPdf(b.build());
        const auto shape = shapeOn(document, 0);
        ASSERT_TRUE(shape);
        EXPECT_FLOAT_EQ(shape->strokeWidth(), row.width);
        EXPECT_EQ(shape->strokePattern(), row.dash);
        std::shared_ptr<KVPDFAnnotationPath> path;
        // Picks the ink annotation out by its class. The loop keeps the last match, which is
        // enough because the page has a single path.
        for (const auto &annotation : document->pageAtIndex(0)->annotationImprints())
            if (auto each = std::dynamic_pointer_cast<KVPDFAnnotationPath>(annotation))
                path = each;
        ASSERT_TRUE(path);
        EXPECT_FLOAT_EQ(path->strokeWidth(), row.width);
        EXPECT_EQ(path->strokePattern(), row.dash);
    }
}

TEST(KVPDFAnnotationShapeTest, BorderStylesAreWrittenWithTheirDash)
{
    // The style name comes from the caller and Type is added by the function. The probe prints
    // names with their slash and reals with a fraction, hence "/D" and 2.0.
    EXPECT_EQ(kvProbeValueJson(KVPDFAnnotationShape::makeBorderStyleDict("D", 2, {3, 3})),
              QByteArray(R"({"/D":[3.0,3.0],"/S":"/D","/Type":"/Border","/W":2.0})"));
    // An empty dash leaves D out altogether instead of writing an empty array.
    EXPECT_EQ(kvProbeValueJson(KVPDFAnnotationShape::makeBorderStyleDict("S", 0.5f, {})),
              QByteArray(R"({"/S":"/S","/Type":"/Border","/W":0.5})"));
}

// Each setter on the square and the circle of a real file: the key it writes, whether the
// stored appearance stays, and that a save reads back the same.
TEST(KVPDFAnnotationShapeTest, SettersWriteTheirKeyAndDropTheAppearanceWhenTheLookChanges)
{
    const QString path = QDir(corpusDir()).filePath(QStringLiteral("pdfjs/annotation-square-circle.pdf"));
    struct Case {
        const char *name;
        std::function<void(KVPDFAnnotationShape &)> set;
        QByteArray key;
        QByteArray written; // the key's value as kvProbeValueJson prints it; empty: removed
        bool keepsAppearance;
    };
    // Contents and NM do not affect the drawing, so AP stays; colours, subtype, width and dash do,
    // so AP goes. Clearing the contents writes an empty string, whereas clearing the fill removes
    // IC. The dash rows change the style too, to D or to S, and keep the width of 6 found in the
    // file.
    const Case cases[] = {
        {"contents", [](KVPDFAnnotationShape &s) { s.setContents(QStringLiteral("changed")); }, "Contents", "\"u:changed\"", true},
        {"no contents", [](KVPDFAnnotationShape &s) { s.setContents(QString()); }, "Contents", "\"u:\"", true},
        {"colour", [](KVPDFAnnotationShape &s) { s.setColor(KVColor::rgb(1, 0, 0)); }, "C", "[1.0,0.0,0.0]", false},
        {"gray colour", [](KVPDFAnnotationShape &s) { s.setColor(KVColor::gray(0.5f)); }, "C", "[0.5]", false},
        {"fill colour", [](KVPDFAnnotationShape &s) { s.setFillColor(KVColor::cmyk(0, 1, 0, 0)); }, "IC", "[0.0,1.0,0.0,0.0]", false},
        {"no fill colour", [](KVPDFAnnotationShape &s) { s.setFillColor(std::nullopt); }, "IC", "", false},
        {"name", [](KVPDFAnnotationShape &s) { s.setName(QStringLiteral("nm-1")); }, "NM", "\"u:nm-1\"", true},
        {"subtype", [](KVPDFAnnotationShape &s) { s.setSubtype("Circle"); }, "Subtype", "\"/Circle\"", false},
        {"width keeps the style read", [](KVPDFAnnotationShape &s) { s.setStrokeWidth(4); }, "BS", "", false},
        {"dash", [](KVPDFAnnotationShape &s) { s.setStrokePattern({5}); }, "BS",
         R"({"/D":[5.0],"/S":"/D","/Type":"/Border","/W":6.0})", false},
        {"no dash", [](KVPDFAnnotationShape &s) { s.setStrokePattern({}); }, "BS", R"({"/S":"/S","/Type":"/Border","/W":6.0})", false},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh document for each row, so one setter's change cannot reach the next row and the
        // stored appearance is there again to be dropped.
        auto document = openPdf(savechecks::readFile(path));
        ASSERT_TRUE(document);
        auto square = shapeOn(document, 0);
        ASSERT_TRUE(square);
        ASSERT_EQ(square->annotationType(), KVPDFAnnotation::AnnotationSquare);
        // Checked before the setter runs: if the square had no AP to begin with, the rows that
        // expect it to be dropped would pass without proving anything.
        ASSERT_TRUE(square->annotDict()->objectForKey("AP"));
        c.set(*square);
        const Dict &dictionary = square->annotDict();
        const KVPDFObjectPtr value = dictionary->resolvedObjectForKey(c.key);
        // The width row leaves its expected text empty, which elsewhere means that the key is
        // removed, so it needs this branch ahead of the general one.
        if (c.key == "BS" && c.written.isEmpty()) {
            // The square's BS is /S /S with D [2 2]: a new width keeps it solid.
            EXPECT_EQ(kvProbeValueJson(value), QByteArray(R"({"/D":[2.0,2.0],"/S":"/S","/Type":"/Border","/W":4.0})"));
        } else if (c.written.isEmpty()) {
            EXPECT_FALSE(value);
        } else {
            EXPECT_EQ(kvProbeValueJson(value), c.written);
        }
        EXPECT_EQ(dictionary->objectForKey("AP") != nullptr, c.keepsAppearance);
        // The second shape on the page is the untouched neighbour. It must keep its kind and its
        // AP, whatever was done to the square.
        auto circle = shapeOn(document, 1);
        ASSERT_TRUE(circle);
        EXPECT_EQ(circle->annotationType(), KVPDFAnnotation::AnnotationCircle);
        EXPECT_TRUE(circle->annotDict()->objectForKey("AP")) << "the circle is untouched";

        const QString saved = dir.filePath(QStringLiteral("saved.pdf"));
        ASSERT_TRUE(document->writeUpdatedDocument(saved, {}));
        // qpdf exits with 0 only when it has neither errors nor warnings to report, so a file it
        // merely had to repair fails here.
        EXPECT_EQ(savechecks::qpdfCheck(saved).exitCode, 0);
        auto reread = openPdf(savechecks::readFile(saved));
        ASSERT_TRUE(reread);
        auto again = shapeOn(reread, 0);
        ASSERT_TRUE(again);
        // Both sides are normalised because a width set as 4.0 is saved as 4 and read back as an
        // integer. Without that, equal values would compare as different texts.
        EXPECT_EQ(wholeNumbers(kvProbeValueJson(again->annotDict()->resolvedObjectForKey(c.key))),
                  wholeNumbers(kvProbeValueJson(value)));
    }
}

TEST(KVPDFAnnotationShapeTest, ReadingWritesNothingAndTheKindFollowsTheSubtype)
{
    PdfBuilder b = PdfBuilder::withPages(1, "/MediaBox [0 0 612 792] /Annots [10 0 R 11 0 R 12 0 R]");
    // CA and both colours are given together, so the one opacity of 0.5 has to turn up as the
    // alpha of the stroke and of the interior.
    b.add(10, "<< /Type /Annot /Subtype /Circle /Rect [0 0 10 10] /C [0 0 1] /CA 0.5 /IC [1] >>");
    b.add(11, "<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] /C [1 2] /BS << /W 2 /D [3] >> >>");
    b.add(12, "<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] /M (D:20200102030405Z) >>");
    auto document = openPdf(b.build());
    auto circle = shapeOn(document, 0);
    auto square = shapeOn(document, 1);
    ASSERT_TRUE(circle && square);
    EXPECT_EQ(circle->annotationType(), KVPDFAnnotation::AnnotationCircle);
    EXPECT_EQ(square->annotationType(), KVPDFAnnotation::AnnotationSquare);
    // A subtype that is neither Square nor Circle falls back to the square kind. The shape also
    // gets by without a page here.
    EXPECT_EQ(KVPDFAnnotationShape(parsed("<< /Subtype /Oval >>"), "Oval", nullptr).annotationType(), KVPDFAnnotation::AnnotationSquare);
    EXPECT_EQ(circle->color(), KVColor::rgb(0, 0, 1, 0.5f)) << "CA is the stroke's alpha";
    EXPECT_EQ(circle->fillColor(), KVColor::gray(1, 0.5f)) << "and the interior's";
    EXPECT_EQ(square->color(), KVPDFAnnotationShape::defaultColor()) << "two numbers are no colour";
    EXPECT_FALSE(square->fillColor());
    EXPECT_FLOAT_EQ(square->strokeWidth(), 2);
    EXPECT_EQ(square->strokePattern(), (std::vector<double>{3, 3}));
    EXPECT_EQ(square->strokePatternCount(), 2);

    // Taken one second early, so a modification time that had been cut to whole seconds would
    // still pass.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    EXPECT_GE(square->modified(), before) << "no M: now";
    EXPECT_FALSE(square->annotDict()->objectForKey("M")) << "and nothing written for it";
    EXPECT_EQ(shapeOn(document, 2)->modified(), QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5), Qt::UTC));
}

// Both colours share the single CA key. An alpha strictly between 0 and 1 is written to it; 1 and
// 0 leave the stored value, which is why the opaque and the fully transparent rows still read
// 0.25.
TEST(KVPDFAnnotationShapeTest, OpacityIsWrittenOnlyForAPartialAlpha)
{
    struct Case {
        const char *name;
        std::function<void(KVPDFAnnotationShape &)> set;
        QByteArray opacity; // CA afterwards
    };
    const Case cases[] = {
        {"half-transparent stroke", [](KVPDFAnnotationShape &s) { s.setColor(KVColor::rgb(1, 0, 0, 0.5f)); }, "0.5"},
        {"opaque stroke keeps CA", [](KVPDFAnnotationShape &s) { s.setColor(KVColor::rgb(1, 0, 0)); }, "0.25"},
        {"transparent stroke keeps CA", [](KVPDFAnnotationShape &s) { s.setColor(KVColor::rgb(1, 0, 0, 0)); }, "0.25"},
        {"fill removed keeps CA", [](KVPDFAnnotationShape &s) { s.setFillColor(std::nullopt); }, "0.25"},
        {"the last partial alpha wins",
         [](KVPDFAnnotationShape &s) {
             // The stroke first puts 0.75 into CA, then the fill overwrites it with 0.5. Swapping
             // the two calls would leave 0.75.
             s.setColor(KVColor::gray(0, 0.75f));
             s.setFillColor(KVColor::gray(1, 0.5f));
         },
         "0.5"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto shape = std::make_shared<KVPDFAnnotationShape>(parsed("<< /Subtype /Square /CA 0.25 /IC [1 1 1] >>"), "Square", nullptr);
        c.set(*shape);
        EXPECT_EQ(kvProbeValueJson(shape->annotDict()->resolvedObjectForKey("CA")), c.opacity);
    }
}

TEST(KVPDFAnnotationShapeTest, NewShapeTakesItsSubtypeColourAndRect)
{
    auto document = openPdf(PdfBuilder::withPages(1).build());
    auto page = document->pageAtIndex(0);
    // The rectangle is given as origin and size and stored as two corners: (10, 20) with 30 by 40
    // becomes [10 20 40 60].
    auto circle = KVPDFAnnotationShape::annotationWithContents(QStringLiteral("note"), QRectF(10, 20, 30, 40), page.get(),
                                                               KVColor(), "Circle");
    EXPECT_EQ(circle->annotationType(), KVPDFAnnotation::AnnotationCircle);
    // Compares the whole dictionary, so an extra key would fail too. A default-constructed colour
    // is written as the single gray component 0, and no CA, M or AP is added.
    EXPECT_EQ(kvProbeValueJson(circle->annotDict()),
              QByteArray(R"({"/C":[0.0],"/Contents":"u:note","/Rect":[10.0,20.0,40.0,60.0],"/Subtype":"/Circle","/Type":"/Annot"})"));
}

} // namespace
