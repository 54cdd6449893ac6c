// Free-text boxes: DA and DS as read and written (in any locale), the default font, what
// reading and the opacity setter write, and the appearance built from a rendering, alone and
// as other readers see it once saved.
#include "KVPDFAnnotationFreeText.h"

#include "KVPDFDocument.h"
#include "KVPDFObjectArray.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectStream.h"
#include "KVPDFObjectString.h"
#include "KVPDFPage.h"
#include "KVPDFServices.h"
#include "support/FolivoTestPaths.h"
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

using namespace savechecks;

namespace {
// The first free-text box of a one-page file whose only annotation is `dictionary`.
struct Box {
    // Keeps the document alive for as long as a test works on the box taken from it.
    std::shared_ptr<KVPDFDocument> document;
    std::shared_ptr<KVPDFAnnotationFreeText> box;
};
// Builds the file around object 10, which the page's Annots array names, then looks for the box
// among the page's annotations. If none of them is a free-text annotation, box stays null, so most
// callers assert it before use.
Box boxFrom(const QByteArray &dictionary)
{
    PdfBuilder b = PdfBuilder::withPages(1, "/MediaBox [0 0 612 792] /Annots [10 0 R]");
    b.add(10, dictionary);
    Box made{openPdf(b.build()), nullptr};
    for (const auto &annotation : made.document->pageAtIndex(0)->annotationImprints())
        if (auto box = std::dynamic_pointer_cast<KVPDFAnnotationFreeText>(annotation))
            made.box = box;
    return made;
}

// A missing entry and one that is not a string both give a null QString, so a comparison with an
// expected text fails with a readable message.
QString stringEntry(const std::shared_ptr<KVPDFObjectDictionary> &dictionary, QByteArrayView key)
{
    auto string = kv_cast<KVPDFObjectString>(dictionary->resolvedObjectForKey(key));
    return string ? string->stringValue() : QString();
}
}

TEST(KVPDFAnnotationFreeTextTest, DefaultAppearanceTextsRead)
{
    struct Case {
        const char *da;
        std::optional<KVColor> color;
        QString font;
        float size;
    };
    // Colour and font may come in either order. The short names Helv and TiRo become Helvetica and
    // Times-Roman, and #20 in a name becomes a space. Of two Tf operators the first one counts,
    // and "Tfx" is not taken for Tf, so that text yields no font. What a text does not give stays
    // at no colour, an empty name or size 0.
    const Case cases[] = {
        {"0 0 1 rg /Helv 12 Tf", KVColor::rgb(0, 0, 1), QStringLiteral("Helvetica"), 12},
        {"/Helv 0 Tf 0.5 g", KVColor::gray(0.5f), QStringLiteral("Helvetica"), 0},
        {"1 0 0 0 k /TiRo 9.5 Tf", KVColor::cmyk(1, 0, 0, 0), QStringLiteral("Times-Roman"), 9.5f},
        {"/Open#20Sans 10 Tf", std::nullopt, QStringLiteral("Open Sans"), 10},
        {"0.2 0.4 0.6 rg", KVColor::rgb(0.2f, 0.4f, 0.6f), QString(), 0},
        {"/F1 11 Tf /F2 14 Tf", std::nullopt, QStringLiteral("F1"), 11},
        {"q BT /F1 8 Tfx", std::nullopt, QString(), 0},
        {"", std::nullopt, QString(), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.da);
        const KVPDFAnnotationFreeText::DA da = KVPDFAnnotationFreeText::parseDA(QString::fromLatin1(c.da));
        EXPECT_EQ(da.color, c.color);
        EXPECT_EQ(da.fontName, c.font);
        EXPECT_EQ(da.fontSize, c.size);
    }
}

TEST(KVPDFAnnotationFreeTextTest, DAAndDSAreWrittenWithFixedDecimalsAndTruncatedHex)
{
    // DA and DS carry different colours here, which shows that the border colour comes from DA and
    // the text colour from DS. In #ff8000 the middle byte 80 is 128, hence 128/255 for green.
    auto [document, box] = boxFrom("<< /Type /Annot /Subtype /FreeText /Rect [50 50 150 80] /DA (0 0 1 rg /Helv 12 Tf)"
                                   " /DS (font: Helvetica 12pt; color:#ff8000) >>");
    ASSERT_TRUE(box);
    EXPECT_EQ(box->borderColor(), KVColor::rgb(0, 0, 1));
    EXPECT_EQ(box->textColor(), KVColor::rgb(1, 128.0f / 255, 0));

    // Rewrites DA from the values held by the box: three decimals for each colour component, two
    // for the size, and the full font name in place of the short Helv that was read.
    box->updateDA();
    EXPECT_EQ(stringEntry(box->annotDict(), "DA"), QStringLiteral("0.000 0.000 1.000 rg /Helvetica 12.00 Tf"));
    // Writes DS at once, with no separate update call. 0.5 * 255 is 127.5, which is cut to 127, or
    // 7f; rounding would give 80.
    box->setTextColor(KVColor::rgb(0.5f, 0.5f, 0.5f));
    EXPECT_EQ(stringEntry(box->annotDict(), "DS"),
              QStringLiteral("font: Helvetica,sans-serif 12.00pt; text-align:left; color:#7f7f7f"));
    // Without a border colour the rg operator is left out altogether. The space in the font name
    // has to be written as #20, since a plain space would end the name token after "/Open".
    box->setBorderColor(std::nullopt);
    box->setFontName(QStringLiteral("Open Sans"));
    box->updateDA();
    EXPECT_EQ(stringEntry(box->annotDict(), "DA"), QStringLiteral("/Open#20Sans 12.00 Tf")) << "a name token, read back whole";
    EXPECT_EQ(KVPDFAnnotationFreeText::parseDA(stringEntry(box->annotDict(), "DA")).fontName, QStringLiteral("Open Sans"));

    // The DA expected below is the one written before, still with 12.00: at size 0 updateDA leaves
    // the entry alone instead of replacing or removing it.
    box->setFontSize(0);
    box->updateDA();
    EXPECT_EQ(stringEntry(box->annotDict(), "DA"), QStringLiteral("/Open#20Sans 12.00 Tf")) << "size 0 writes nothing";
}

TEST(KVPDFAnnotationFreeTextTest, ABoxWithoutFontTakesTheInstalledDefaultFont)
{
    struct Case {
        const char *name;
        KVPDFDefaultFontFunction provider;
        QString font;
        float size;
    };
    // Name and size fall back independently: an empty name becomes Helvetica, and a size of 0 or
    // NaN becomes 12, while Courier survives beside its unusable size. NaN needs its own case
    // because every ordered comparison with it is false, so a test such as size <= 0 would let it
    // through.
    const Case cases[] = {
        {"nothing installed", nullptr, QStringLiteral("Helvetica"), 12},
        {"the program's font",
         [] {
             return KVPDFDefaultFont{QStringLiteral("Times-Roman"), 9};
         },
         QStringLiteral("Times-Roman"), 9},
        {"no name, no size",
         [] {
             return KVPDFDefaultFont{QString(), 0};
         },
         QStringLiteral("Helvetica"), 12},
        {"a size that is no number",
         [] {
             return KVPDFDefaultFont{QStringLiteral("Courier"), std::nan("")};
         },
         QStringLiteral("Courier"), 12},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        KVPDFServices services;
        services.defaultFont = c.provider;
        // The installer has to exist before boxFrom reads the annotation and stay in scope through
        // the checks below. Every pass creates its own, so each case works with its own provider.
        KVPDFServices::Installer installed(services);
        // This DA sets only a colour and has no Tf, so neither name nor size can come from the
        // annotation itself.
        auto [document, box] = boxFrom("<< /Type /Annot /Subtype /FreeText /Rect [50 50 150 80] /DA (0 g) >>");
        ASSERT_TRUE(box);
        EXPECT_EQ(box->fontName(), c.font);
        EXPECT_EQ(box->fontSize(), c.size);
    }
}

TEST(KVPDFAnnotationFreeTextTest, ReadingWritesNothingAndOpacityIsWrittenWhenItChanges)
{
    const QByteArray dictionary = "<< /Type /Annot /Subtype /FreeText /Rect [50 50 150 80] /Contents (box) >>";
    auto [document, box] = boxFrom(dictionary);
    ASSERT_TRUE(box);
    // The serialised dictionary right after reading is the reference for the two comparisons
    // below.
    const QByteArray read = box->annotDict()->directObject();
    EXPECT_EQ(box->alpha(), 1.0f);
    // The dictionary has no CA, which reads as fully opaque. Setting the value the box already has
    // must not add a CA entry.
    box->setAlpha(1.0f);
    EXPECT_EQ(box->annotDict()->directObject(), read);
    // A second, independent reading has to serialise to the same bytes, which rules out anything
    // that differs between readings, such as the current time or a fresh identifier.
    EXPECT_EQ(read, boxFrom(dictionary).box->annotDict()->directObject());

    box->setAlpha(0.5f);
    // 0.5 has an exact binary form, so an exact comparison holds here whatever the float width.
    EXPECT_EQ(box->annotDict()->resolvedObjectForKey("CA")->realValue(), 0.5f);

    // An explicit CA of 0 means fully transparent and must not be mistaken for a missing entry,
    // which gives 1.
    auto [zeroDocument, zero] = boxFrom("<< /Type /Annot /Subtype /FreeText /Rect [0 0 1 1] /CA 0 >>");
    EXPECT_EQ(zero->alpha(), 0.0f);
}

TEST(KVPDFAnnotationFreeTextTest, BorderChangesWriteBSAndDropTheAppearance)
{
    struct Case {
        std::vector<double> dash;
        const char *style;
    };
    // A dash pattern with lengths makes the border style D, and an empty one makes it S for solid.
    for (const Case &c : {Case{{3, 2}, "D"}, Case{{}, "S"}}) {
        SCOPED_TRACE(c.style);
        // The AP entry is there only to be dropped. Its target, object 11, is not added by
        // boxFrom, and the test looks only at whether the key remains.
        auto [document, box] = boxFrom("<< /Type /Annot /Subtype /FreeText /Rect [50 50 150 80] /AP << /N 11 0 R >> >>");
        box->setStrokePattern(c.dash);
        auto bs = kv_cast<KVPDFObjectDictionary>(box->annotDict()->resolvedObjectForKey("BS"));
        ASSERT_TRUE(bs);
        EXPECT_EQ(bs->nameForKey("S"), QByteArray(c.style));
        // The old appearance shows the old border, so it has to go when the border changes;
        // otherwise viewers would go on drawing it.
        EXPECT_EQ(box->annotDict()->objectForKey("AP"), nullptr);
    }
}

TEST(KVPDFAnnotationFreeTextTest, AppearanceIsTheRenderingsBytesWithItsFirstFontRenamed)
{
    auto [document, box] = boxFrom("<< /Type /Annot /Subtype /FreeText /Rect [50 50 150 80] /Contents (old) >>");
    ASSERT_TRUE(box);
    // A rendering with two fonts whose names share a prefix, a comment and CR LF line ends.
    const QByteArray content = "% drawn\r\nBT /F1 12 Tf 2 10 Td (a) Tj ET\r\nBT /F10 8 Tf (b) Tj ET\r\nBT /F1 9 Tf (c) Tj ET";
    // The rendering's page is 100 by 30, the same as the box's Rect from 50,50 to 150,80, so
    // placing it takes a shift and no scaling.
    PdfBuilder rendering =
        PdfBuilder::withPages(1, "/MediaBox [0 0 100 30] /Contents 5 0 R /Resources << /Font << /F1 6 0 R /F10 7 0 R >> >>");
    // Length is taken from the content itself, so the CR bytes are counted and the stream ends
    // exactly at the last "ET", without a final line end.
    rendering.add(5, "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream");
    rendering.add(6, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    rendering.add(7, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>");
    // The rendering has to be handed over before update, which builds the new appearance from it.
    box->setDocument(openPdf(rendering.build()));

    const KVPDFAnnotationFreeText::Edit edit{QStringLiteral("new text"), QStringLiteral("Helvetica"), 12};
    // One call changes the text, stamps the modification date M and replaces the appearance, each
    // of which is checked below.
    box->update(&edit);
    EXPECT_EQ(box->contents(), QStringLiteral("new text"));
    EXPECT_EQ(stringEntry(box->annotDict(), "Contents"), QStringLiteral("new text"));
    EXPECT_TRUE(box->annotDict()->objectForKey("M"));

    auto ap = kv_cast<KVPDFObjectDictionary>(box->annotDict()->resolvedObjectForKey("AP"));
    ASSERT_TRUE(ap);
    auto stream = kv_cast<KVPDFObjectStream>(ap->resolvedObjectForKey("N"));
    ASSERT_TRUE(stream);
    const QByteArray data = stream->decodedData();
    // The rendering is drawn from the origin of its own page, so the content first moves to the
    // lower left corner of the box at 50,50.
    EXPECT_TRUE(data.startsWith("q 1 0 0 1 50.000000 50.000000 cm")) << data.constData();
    // Both uses of /F1 change, at sizes 12 and 9, while /F10 stays. Replacing the bare text "/F1"
    // would turn /F10 into /FVFont0, a name the resources do not have.
    EXPECT_TRUE(data.contains("% drawn\r\nBT /FVFont 12 Tf 2 10 Td (a) Tj ET\r\nBT /F10 8 Tf (b) Tj ET\r\nBT /FVFont 9 Tf"))
        << "bytes and line ends kept, only the whole name /F1 renamed: " << data.constData();
    // The rendering has no final line end, so the line break before Q has to come from update.
    EXPECT_TRUE(data.endsWith("\nQ\n")) << "the comment cannot swallow the closing Q";
    // BBox is given in page coordinates, as x, y, width and height: 50 to 150 across and 50 to 80
    // up. Matrix moves that corner back to 0,0. A viewer fits the transformed box onto Rect, which
    // then amounts to a plain shift by 50,50.
    EXPECT_EQ(KVPDFPage::getPDFRectFromArray(stream->resolvedObjectForKey("BBox")), QRectF(50, 50, 100, 30));
    EXPECT_EQ(KVPDFAnnotation::transformForArray(stream->resolvedObjectForKey("Matrix")), QTransform(1, 0, 0, 1, -50, -50));
    auto resources = kv_cast<KVPDFObjectDictionary>(stream->resolvedObjectForKey("Resources"));
    ASSERT_TRUE(resources);
    auto fonts = kv_cast<KVPDFObjectDictionary>(resources->resolvedObjectForKey("Font"));
    ASSERT_TRUE(fonts);
    // The resources have to follow the renaming in the content, or the text would refer to a font
    // that cannot be found.
    EXPECT_TRUE(fonts->objectForKey("FVFont"));
    EXPECT_TRUE(fonts->objectForKey("F10"));
    EXPECT_FALSE(box->subobjects().empty());
}

TEST(KVPDFAnnotationFreeTextTest, ABoxDrawnByQPdfWriterShowsItsTextInsideTheBox)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString in = dir.filePath(QStringLiteral("in.pdf"));
    const QString out = dir.filePath(QStringLiteral("out.pdf"));
    ASSERT_TRUE(writeFile(in, PdfBuilder::withPages(1).build()));
    const QRectF box(100, 500, 200, 40);
    // The --rect argument is x, y, width and height, matching the QRectF above, whereas PDF
    // rectangles are written as two corners.
    const ToolResult added =
        runTool(FOLIVO_KVPROBE,
                {QStringLiteral("add-freetext"), in, QStringLiteral("--page"), QStringLiteral("1"), QStringLiteral("--rect"),
                 QStringLiteral("100,500,200,40"), QStringLiteral("Hello free text"), QStringLiteral("-o"), out});
    ASSERT_EQ(added.exitCode, 0) << added.err.constData();
    EXPECT_EQ(qpdfCheck(out).exitCode, 0);

    const ToolResult json =
        runTool(QStringLiteral("qpdf"), {QStringLiteral("--json=1"), QStringLiteral("--json-key=objects"), out});
    const QJsonObject objects = QJsonDocument::fromJson(json.out).object().value(QStringLiteral("objects")).toObject();
    QJsonObject form;
    // Finds the free-text annotation, then uses the reference string in its AP /N as the key of
    // the form in the same object table. If either step fails, form stays empty and the assertion
    // below stops the test.
    for (const QJsonValue &value : objects) {
        const QJsonObject object = value.toObject();
        if (object.value(QStringLiteral("/Subtype")) == QStringLiteral("/FreeText"))
            form =
                objects.value(object.value(QStringLiteral("/AP")).toObject().value(QStringLiteral("/N")).toString()).toObject();
    }
    ASSERT_FALSE(form.isEmpty());
    // The corners follow from the rectangle: 100 + 200 = 300 and 500 + 40 = 540.
    EXPECT_EQ(form.value(QStringLiteral("/BBox")).toArray(), QJsonArray({100, 500, 300, 540}));
    EXPECT_EQ(form.value(QStringLiteral("/Matrix")).toArray(), QJsonArray({1, 0, 0, 1, -100, -500}));
    EXPECT_TRUE(form.value(QStringLiteral("/Resources"))
                    .toObject()
                    .value(QStringLiteral("/Font"))
                    .toObject()
                    .contains(QStringLiteral("/FVFont")));

    // pdftotext's boxes have their origin at the top left of the 792-point page.
    const ToolResult words = runTool(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), out, QStringLiteral("-")});
    static const QRegularExpression word(
        QStringLiteral("<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)</word>"));
    QStringList found;
    for (auto it = word.globalMatch(QString::fromUtf8(words.out)); it.hasNext();) {
        const auto match = it.next();
        // Flipping the vertical axis swaps the edges, so yMax gives the lower edge and yMin the
        // upper one. The box from 500 to 540 is 252 to 292 in pdftotext's terms: 792 - 292 = 500
        // and 792 - 252 = 540.
        const QRectF place(QPointF(match.captured(1).toDouble(), 792 - match.captured(4).toDouble()),
                           QPointF(match.captured(3).toDouble(), 792 - match.captured(2).toDouble()));
        EXPECT_TRUE(box.contains(place)) << match.captured(5).toStdString();
        found << match.captured(5);
    }
    // Also catches an output without words, in which case the loop above would have checked
    // nothing.
    EXPECT_EQ(found, QStringList({QStringLiteral("Hello"), QStringLiteral("free"), QStringLiteral("text")}));
}
