// Text markup annotations: what reading leaves alone, what each setter writes and whether the
// stale appearance goes, a highlight made over a word pdftotext finds, and the corner order of
// files whose trailer chain says version 4.0, through the working copy, a refresh and a save.
#include "KVPDFAnnotationMarkup.h"

#include "KVPDFDocument.h"
#include "KVPDFImprint.h"
#include "KVPDFObjectArray.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectString.h"
#include "KVPDFPage.h"
#include "KVPDFTrailer.h"
#include "KVProbeJson.h"
#include "support/KVPDFSaveChecks.h"
#include "support/OpenedPdf.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {
// Counts markups only: the index goes down just when the cast succeeds, because && stops before
// index-- for other annotations. Index 1 is thus the second markup, however many links or notes
// stand before it.
std::shared_ptr<KVPDFAnnotationMarkup> markupOn(const std::shared_ptr<KVPDFDocument> &document, size_t index = 0)
{
    for (const auto &annotation : document->pageAtIndex(0)->annotationImprints())
        if (auto markup = std::dynamic_pointer_cast<KVPDFAnnotationMarkup>(annotation); markup && index-- == 0)
            return markup;
    // Reached when the page has too few markups, so callers assert the result before using it.
    return nullptr;
}

// The numbers of an array as doubles.
std::vector<double> numbers(const KVPDFObjectPtr &object)
{
    // Resolves both the array and its elements, so references compare like direct values. A
    // missing key, a value that is no array and an empty array all give an empty vector; a test
    // that must tell these apart has to look at the object itself.
    std::vector<double> out;
    if (auto array = kv_cast<KVPDFObjectArray>(object ? object->resolvedObject() : nullptr))
        for (size_t i = 0; i < array->count(); ++i)
            out.push_back(array->resolvedObjectAtIndex(i)->realValue());
    return out;
}

// A page holding one markup of `keys` (object 10), and `trailer` as extra trailer keys.
QByteArray markupFile(const QByteArray &keys, const QByteArray &trailer = {})
{
    // The page refers to object 10, which the next line supplies. Subtype and Rect are fixed here,
    // so `keys` should not repeat them.
    PdfBuilder b = PdfBuilder::withPages(1, "/MediaBox [0 0 612 792] /Annots [10 0 R]");
    b.add(10, "<< /Type /Annot /Subtype /Highlight /Rect [0 0 10 10] " + keys + " >>");
    b.trailerExtra = trailer;
    return b.build();
}

// A one-page PDF of w x h points filled black: what an imprint draws.
QByteArray blackBox(double w, double h)
{
    // The same text serves as the page's MediaBox and as the filled rectangle, so the black
    // reaches every edge. For 10 x 10 the content is "0 g 0 0 10 10 re f" and a newline, 19 bytes,
    // and /Length is taken from the built string so that it follows the size.
    const QByteArray size = QByteArray::number(w) + ' ' + QByteArray::number(h);
    const QByteArray content = "0 g 0 0 " + size + " re f\n";
    PdfBuilder b;
    b.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + size + "] /Resources << >> /Contents 4 0 R >>");
    b.add(4, "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "endstream");
    return b.build();
}

// One quadrilateral as eight numbers, four points of x and y. The two constants differ by
// exchanging the first four numbers with the last four, so swapping twice gives the start again.
// That is why a second reorder would show up as kSwappedQuad.
const std::vector<double> kSwappedQuad{1, 2, 3, 4, 5, 6, 7, 8};
const std::vector<double> kSoundQuad{5, 6, 7, 8, 1, 2, 3, 4};
}

TEST(KVPDFAnnotationMarkupTest, ReadingWritesNothingAndTheKindFollowsTheSubtype)
{
    struct Case {
        QByteArray subtype;
        int type;
    };
    const Case cases[] = {
        {"Highlight", KVPDFAnnotation::AnnotationHighlight},
        {"Underline", KVPDFAnnotation::AnnotationUnderline},
        {"Squiggly", KVPDFAnnotation::AnnotationSquiggly},
        {"StrikeOut", KVPDFAnnotation::AnnotationStrikeOut},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.subtype.constData());
        PdfBuilder b = PdfBuilder::withPages(1, "/MediaBox [0 0 612 792] /Annots [10 0 R]");
        // Seven numbers make three points and leave the 7 over. The getter skips it, while the
        // array in the file must still hold all seven.
        const QByteArray text = "<< /Type /Annot /Subtype /" + c.subtype + " /Rect [0 0 10 10] /QuadPoints [1 2 3 4 5 6 7] >>";
        b.add(10, text);
        auto document = openPdf(b.build());
        auto markup = markupOn(document);
        ASSERT_TRUE(markup);
        EXPECT_EQ(markup->annotationType(), c.type);
        EXPECT_EQ(markup->color(), KVPDFAnnotationMarkup::defaultColor()) << "no C reads as black";
        EXPECT_EQ(markup->quadPoints(), (std::vector<QPointF>{{1, 2}, {3, 4}, {5, 6}})) << "the unpaired number is ignored";
        // There is no M key, so the time has to be made up as about now. The five seconds allow
        // for a slow run.
        EXPECT_GE(markup->modified(), QDateTime::currentDateTime().addSecs(-5));
        // Compares the whole dictionary as text, so any key added by the getters above fails the
        // test, not just the ones named in the message. The expected keys are in alphabetical
        // order, unlike in the file.
        EXPECT_EQ(kvProbeValueJson(markup->annotDict()),
                  QByteArray(R"({"/QuadPoints":[1,2,3,4,5,6,7],"/Rect":[0,0,10,10],"/Subtype":"/)") + c.subtype
                      + R"(","/Type":"/Annot"})")
            << "neither C, M nor Subtype is written by reading";
    }
    // A subtype outside the four known ones falls back to underline. The object is built straight
    // from an empty dictionary and without a page, so neither is needed to tell the kind.
    KVPDFAnnotationMarkup other(KVPDFObjectDictionary::dictionaryWithDictionary({}), "Caret", nullptr);
    EXPECT_EQ(other.annotationType(), KVPDFAnnotation::AnnotationUnderline);
}

// Each setter on a highlight that has an appearance: what it writes, whether the appearance
// stays, and where Rect ends.
TEST(KVPDFAnnotationMarkupTest, SettersWriteTheirKeyAndNewCornersGrowRectAndDropTheAppearance)
{
    // One row per setter call, each run on a fresh document so that no change carries over to the
    // next row.
    struct Case {
        const char *name;
        std::function<void(KVPDFAnnotationMarkup &)> set;
        QByteArray key;
        QByteArray written; // kvProbeValueJson of the key afterwards
        // The appearance is a finished drawing, so it has to go when the colour, corners or kind
        // change, and may stay when only the text or the name does. Setting the subtype it already
        // has counts as no change.
        bool keepsAppearance;
        // Rect only grows. Old x 100 to 150 and y 100 to 110, joined with corners from 90 to 200
        // and 100 to 130, give x 90 to 200 and y 100 to 130, which is QRectF(90, 100, 110, 30).
        // Corners inside the old Rect leave it as it was.
        QRectF rect; // Rect afterwards
    };
    // QRectF takes a width and height where the PDF has two corners: this is the file's [100 100
    // 150 110].
    const QRectF unchanged(100, 100, 50, 10);
    const Case cases[] = {
        {"contents", [](KVPDFAnnotationMarkup &m) { m.setContents(QStringLiteral("note")); }, "Contents", "\"u:note\"", true,
         unchanged},
        {"no contents", [](KVPDFAnnotationMarkup &m) { m.setContents(QString()); }, "Contents", "\"u:\"", true, unchanged},
        {"name", [](KVPDFAnnotationMarkup &m) { m.setName(QStringLiteral("nm")); }, "NM", "\"u:nm\"", true, unchanged},
        {"colour", [](KVPDFAnnotationMarkup &m) { m.setColor(KVColor::rgb(0, 1, 0, 0.5f)); }, "C", "[0.0,1.0,0.0]", false,
         unchanged},
        {"same subtype", [](KVPDFAnnotationMarkup &m) { m.setSubtype("Highlight"); }, "Subtype", "\"/Highlight\"", true,
         unchanged},
        {"other subtype", [](KVPDFAnnotationMarkup &m) { m.setSubtype("StrikeOut"); }, "Subtype", "\"/StrikeOut\"", false,
         unchanged},
        {"corners inside", [](KVPDFAnnotationMarkup &m) { m.setQuadPoints({{110, 101}, {120, 101}, {120, 105}, {110, 105}}); },
         "QuadPoints", "[110.0,101.0,120.0,101.0,120.0,105.0,110.0,105.0]", false, unchanged},
        {"corners beyond", [](KVPDFAnnotationMarkup &m) { m.setQuadPoints({{90, 100}, {200, 100}, {200, 130}, {90, 130}}); },
         "QuadPoints", "[90.0,100.0,200.0,100.0,200.0,130.0,90.0,130.0]", false, QRectF(90, 100, 110, 30)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PdfBuilder b = PdfBuilder::withPages(1, "/MediaBox [0 0 612 792] /Annots [10 0 R]");
        // AP must be there at the start, or the rows that expect it to be gone would pass without
        // the setter doing anything.
        b.add(10, "<< /Type /Annot /Subtype /Highlight /Rect [100 100 150 110] /C [1 1 0] /AP << /N 11 0 R >> "
                  "/QuadPoints [100 110 150 110 100 100 150 100] >>");
        b.add(11, "<< /Type /XObject /Subtype /Form /BBox [100 100 150 110] /Length 0 >>\nstream\n\nendstream");
        auto document = openPdf(b.build());
        auto markup = markupOn(document);
        ASSERT_TRUE(markup);
        c.set(*markup);
        // The exact text also fixes what is left out: the colour row sets an alpha of 0.5, yet C
        // holds just the three colour components.
        EXPECT_EQ(kvProbeValueJson(markup->annotDict()->resolvedObjectForKey(c.key)), c.written);
        EXPECT_EQ(markup->annotDict()->objectForKey("AP") != nullptr, c.keepsAppearance);
        EXPECT_EQ(markup->dictionaryRect(), c.rect);
    }
}

TEST(KVPDFAnnotationMarkupTest, NewMarkupsCoverTheirRectangleAndCopiesKeepTheAppearance)
{
    auto document = openPdf(PdfBuilder::withPages(1).build());
    auto page = document->pageAtIndex(0);
    // The page is passed as a raw pointer, so `page` keeps it alive while the highlight is in use.
    auto highlight = KVPDFAnnotationMarkup::annotationWithContents(QStringLiteral("x"), QRectF(10, 20, 100, 12), page.get(),
                                                                   KVColor());
    // Starts at the lower left and goes round counter-clockwise. With x 10, y 20, width 100 and
    // height 12 the far corner is 110, 32.
    EXPECT_EQ(numbers(highlight->annotDict()->objectForKey("QuadPoints")), (std::vector<double>{10, 20, 110, 20, 110, 32, 10, 32}));
    EXPECT_EQ(numbers(highlight->annotDict()->objectForKey("Rect")), (std::vector<double>{10, 20, 110, 32}));
    // A default KVColor is written as one grey component, not as three zeros, and not as a missing
    // key.
    EXPECT_EQ(numbers(highlight->annotDict()->objectForKey("C")), (std::vector<double>{0}));
    EXPECT_EQ(highlight->subtype(), "Highlight");

    PdfBuilder b = PdfBuilder::withPages(1, "/MediaBox [0 0 612 792] /Annots [10 0 R]");
    // Here the corners run upper left, upper right, lower left, lower right, unlike the order a
    // new markup gets. The copy has to take over the source's order and not work the corners out
    // again from Rect.
    b.add(10, "<< /Type /Annot /Subtype /Squiggly /Rect [0 0 10 10] /NM (a) /C [1 0 0] /AP << /N 11 0 R >> "
              "/QuadPoints [0 10 10 10 0 0 10 0] >>");
    b.add(11, "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Length 0 >>\nstream\n\nendstream");
    auto withAppearance = openPdf(b.build());
    auto source = markupOn(withAppearance);
    ASSERT_TRUE(source);
    // copy() gives back a more general type, so the cast also checks that the copy is still a
    // markup.
    auto copy = std::dynamic_pointer_cast<KVPDFAnnotationMarkup>(source->copy());
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->annotDict()->objectForKey("AP")) << "a copy shows what its source shows";
    EXPECT_EQ(copy->annotationType(), KVPDFAnnotation::AnnotationSquiggly);
    EXPECT_EQ(copy->name(), QStringLiteral("a"));
    EXPECT_EQ(copy->color(), KVColor::rgb(1, 0, 0));
    EXPECT_EQ(copy->quadPoints(), source->quadPoints());
}

// A highlight made over a word where pdftotext finds it covers exactly that word's box.
TEST(KVPDFAnnotationMarkupTest, HighlightOverAWordPdftotextFinds)
{
    // The word stands alone on the page at a known size, so the pattern below can find it by its
    // text.
    const QByteArray content = "BT /F1 24 Tf 72 700 Td (Folio) Tj ET\n";
    PdfBuilder b = PdfBuilder::withPages(1, "/MediaBox [0 0 612 792] /Resources << /Font << /F1 10 0 R >> >> /Contents 11 0 R");
    b.add(10, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    b.add(11, "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "endstream");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString source = dir.filePath(QStringLiteral("word.pdf"));
    ASSERT_TRUE(savechecks::writeFile(source, b.build()));
    // The final "-" sends the result to standard output, where the match reads it.
    const ToolResult bbox = runTool(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), source, QStringLiteral("-")});
    ASSERT_EQ(bbox.exitCode, 0) << bbox.err.constData();
    static const QRegularExpression word(
        QStringLiteral("<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">Folio</word>"));
    const QRegularExpressionMatch match = word.match(QString::fromUtf8(bbox.out));
    ASSERT_TRUE(match.hasMatch()) << bbox.out.constData();
    // pdftotext counts y from the top of the page.
    const double x0 = match.captured(1).toDouble(), x1 = match.captured(3).toDouble();
    // Turning the axis round also exchanges the edges: yMax, the fourth capture, is the lower edge
    // and yMin the upper one. On this page of height 792 a yMax of 100 would become 692.
    const double y0 = 792 - match.captured(4).toDouble(), y1 = 792 - match.captured(2).toDouble();

    auto document = openPdf(b.build());
    auto page = document->pageAtIndex(0);
    // The page has to be without annotations at the start, so that the highlight found in the
    // saved file is the one added here.
    ASSERT_TRUE(page->annotationImprints().empty());
    const QRectF box(x0, y0, x1 - x0, y1 - y0);
    auto highlight = KVPDFAnnotationMarkup::annotationWithContents(QString(), box, page.get(), KVColor::rgb(1, 1, 0));
    // Sets the corners by hand in the order that the saved file is checked for below.
    highlight->setQuadPoints({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
    highlight->setSubtype("Highlight");
    // Up to here the highlight knows its page but is not among the page's annotations; this puts
    // it there, so that the save includes it.
    page->addImprint(highlight);
    const QString saved = dir.filePath(QStringLiteral("highlighted.pdf"));
    ASSERT_TRUE(document->writeUpdatedDocument(saved, {}));

    const ToolResult json = runTool(QStringLiteral("qpdf"), {QStringLiteral("--json=2"), QStringLiteral("--json-key=qpdf"), saved});
    ASSERT_EQ(json.exitCode, 0) << json.err.constData();
    // In version 2 of this JSON, "qpdf" is an array of two parts: first the file's header data,
    // then a map from object names to objects. Hence at(1).
    const QJsonObject objects = QJsonDocument::fromJson(json.out).object().value(QStringLiteral("qpdf")).toArray().at(1).toObject();
    QJsonArray quads;
    // An object without a dictionary under "value", such as a stream, turns into an empty object
    // and simply does not match, so no type check is needed. If nothing matches, quads stays empty
    // and the size check below stops the test.
    for (const QJsonValue &object : objects)
        if (object.toObject().value(QStringLiteral("value")).toObject().value(QStringLiteral("/Subtype")) == QStringLiteral("/Highlight"))
            quads = object.toObject().value(QStringLiteral("value")).toObject().value(QStringLiteral("/QuadPoints")).toArray();
    const double expected[] = {x0, y0, x1, y0, x1, y1, x0, y1};
    ASSERT_EQ(quads.size(), 8);
    // Compared with a small tolerance, because the numbers were written out as decimals and read
    // back.
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR(quads.at(i).toDouble(), expected[i], 1e-3) << i;
}

// Files written by version 4.0 stored each quadrilateral's halves swapped.
TEST(KVPDFAnnotationMarkupTest, VersionFourCornersAreReorderedOnlyForThatVersion)
{
    // The version counts only if it is a string whose text is 4.0, in either string form. A later
    // version, a name such as /4.0 or no key at all leaves the corners as stored.
    struct Case {
        const char *name;
        QByteArray trailer;
        QByteArray quads;
        // Order after reading. The reorder works on whole groups of eight: of twelve numbers the
        // first eight become 5 6 7 8 1 2 3 4, and the last four, too few for a group, stay 9 10 11
        // 12.
        std::vector<double> read;
    };
    const Case cases[] = {
        {"4.0", "/FolivoVersion (4.0)", "[1 2 3 4 5 6 7 8]", kSoundQuad},
        {"4.0 as a text string", "/FolivoVersion <FEFF0034002E0030>", "[1 2 3 4 5 6 7 8]", kSoundQuad},
        {"4.1", "/FolivoVersion (4.1)", "[1 2 3 4 5 6 7 8]", kSwappedQuad},
        {"5.0.3", "/FolivoVersion (5.0.3)", "[1 2 3 4 5 6 7 8]", kSwappedQuad},
        {"a name is no version", "/FolivoVersion /4.0", "[1 2 3 4 5 6 7 8]", kSwappedQuad},
        {"none", "", "[1 2 3 4 5 6 7 8]", kSwappedQuad},
        {"a trailing short group stays", "/FolivoVersion (4.0)", "[1 2 3 4 5 6 7 8 9 10 11 12]",
         {5, 6, 7, 8, 1, 2, 3, 4, 9, 10, 11, 12}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto document = openPdf(markupFile("/QuadPoints " + c.quads, c.trailer));
        auto markup = markupOn(document);
        ASSERT_TRUE(markup);
        // Looks at the stored array, so the reorder has to change the dictionary itself and not
        // just the answer of the getter. The loop below then checks that quadPoints() does not
        // swap a second time.
        EXPECT_EQ(numbers(markup->annotDict()->objectForKey("QuadPoints")), c.read);
        std::vector<double> points;
        for (const QPointF &point : markup->quadPoints())
            points.insert(points.end(), {point.x(), point.y()});
        EXPECT_EQ(points, c.read);
    }
}

// The version is found however the file reached memory, and the saved file is read in its
// sound order without a second reorder.
TEST(KVPDFAnnotationMarkupTest, VersionFourFilesAreReorderedOnceThroughUpdatesImprintsAndSaves)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The 4.0 file, then one that an update appended to without repeating the version.
    const QByteArray plain = markupFile("/QuadPoints [1 2 3 4 5 6 7 8]", "/FolivoVersion (4.0)");
    QByteArray updated = plain;
    {
        // The 10 is the length of "startxref\n", so this is where the digits of the old table's
        // offset begin. The next line cuts them out, up to the newline, for use as /Prev.
        const qsizetype startxref = plain.lastIndexOf("startxref\n") + 10;
        const QByteArray prev = plain.mid(startxref, plain.indexOf('\n', startxref) - startxref);
        // Taken before the object is appended, since the size so far is the offset at which it
        // will start. The table's offset is taken in the same way further down.
        const qsizetype at = updated.size();
        updated += "12 0 obj\n<< /Producer (update) >>\nendobj\n";
        const qsizetype xref = updated.size();
        // A table entry has to be exactly 20 bytes: ten digits, the generation and the n, and a
        // line end of two bytes, hence the padding and the \r\n. The section lists the single
        // object 12, and /Size is one more than the highest number. The new trailer leaves the
        // version out, so it can be found only by following /Prev.
        updated += "xref\n12 1\n" + QByteArray::number(at).rightJustified(10, '0') + " 00000 n\r\n"
                   + "trailer\n<< /Size 13 /Root 1 0 R /Prev " + prev + " >>\nstartxref\n" + QByteArray::number(xref)
                   + "\n%%EOF\n";
    }
    // A file with a stored imprint opens through the working copy.
    QByteArray withImprint;
    {
        // Built without a version, so the save writes the corners in their stored order, 1 to 8.
        // With 4.0 in place already they would be swapped here, and again when the case is opened.
        auto document = openPdf(markupFile("/QuadPoints [1 2 3 4 5 6 7 8]"));
        auto imprint = KVPDFImprint::imprintWithData(blackBox(10, 10), QPointF(300, 300));
        imprint->setSize(QSizeF(10, 10));
        document->pageAtIndex(0)->addImprint(imprint);
        const QString path = dir.filePath(QStringLiteral("imprint.pdf"));
        // The markup's order is read before the version is forged in: leave its corners alone.
        ASSERT_TRUE(document->writeUpdatedDocument(path, {}));
        withImprint = savechecks::readFile(path);
        // The last occurrence is the newest one, and the save itself must have written it, as the
        // source has none.
        const qsizetype version = withImprint.lastIndexOf("/FolivoVersion (");
        ASSERT_GT(version, 0);
        const qsizetype end = withImprint.indexOf(')', version);
        // Replaces everything from the key to the closing bracket. The text may change in length,
        // but whatever comes before it in the file keeps its offset.
        withImprint.replace(version, end + 1 - version, "/FolivoVersion (4.0)");
    }
    struct Case {
        const char *name;
        QByteArray data;
    };
    const Case cases[] = {{"plain", plain}, {"older trailer", updated}, {"stored imprint", withImprint}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto document = openPdf(c.data);
        ASSERT_TRUE(document);
        // Makes sure this row really has an imprint. Without one it would take the same way as the
        // plain file and prove nothing more.
        if (QByteArrayView(c.name) == "stored imprint") {
            ASSERT_FALSE(document->pageAtIndex(0)->contentImprints().empty());
        }
        auto markup = markupOn(document);
        ASSERT_TRUE(markup);
        EXPECT_EQ(numbers(markup->annotDict()->objectForKey("QuadPoints")), kSoundQuad);

        // The data refresh rebuilds the bytes from the table: the version must survive it.
        ASSERT_TRUE(document->updateDocData());
        // Looks through the newest trailer and those before it, which the older trailer row needs;
        // the check on trailerDictionary() below accepts the newest alone.
        KVPDFObjectPtr version = document->trailer()->entryAlongChain("FolivoVersion");
        ASSERT_TRUE(kv_cast<KVPDFObjectString>(version));
        EXPECT_EQ(kv_cast<KVPDFObjectString>(version)->stringValue(), QStringLiteral("4.0"));
        EXPECT_TRUE(document->trailer()->trailerDictionary()->objectForKey("FolivoVersion"))
            << "the newest trailer holds it";

        // Each case writes to the same name and reads it back before the next one begins.
        const QString saved = dir.filePath(QStringLiteral("saved.pdf"));
        ASSERT_TRUE(document->writeUpdatedDocument(saved, {}));
        auto reread = openPdf(savechecks::readFile(saved));
        auto again = markupOn(reread);
        ASSERT_TRUE(again);
        // Catches corners saved in sound order beside a version that still says 4.0: reading would
        // then swap 5 6 7 8 1 2 3 4 back to 1 2 3 4 5 6 7 8.
        EXPECT_EQ(numbers(again->annotDict()->objectForKey("QuadPoints")), kSoundQuad) << "read in the sound order once";
    }
}

// The working copy's own trailer carries the version on: readers look at the newest first.
TEST(KVPDFAnnotationMarkupTest, TheWorkingCopyKeepsTheVersionInItsTrailer)
{
    auto document = openPdf(markupFile("/QuadPoints [1 2 3 4 5 6 7 8]", "/FolivoVersion (4.0)"));
    const QByteArray copy = document->currentDataWithImprints(false);
    // The last "trailer" belongs to the newest section, and the text from there to the end is all
    // that is searched. A version that stands only in an older trailer does not pass.
    const qsizetype trailer = copy.lastIndexOf("trailer");
    ASSERT_GT(trailer, 0);
    EXPECT_TRUE(copy.mid(trailer).contains("/FolivoVersion (4.0)")) << copy.mid(trailer).constData();
}
