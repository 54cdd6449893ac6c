// What redaction refuses before it changes anything: content that did not decode (a part of
// the page's content, a form, a form it could not draw), an inline image under a box, text
// under a box in a font whose codes cannot be read. Rows of fault, small file, boxes, outcome.
#include "KVPDFDocument.h"
#include "KVPDFFilters.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFPage.h"
#include "KVPDFRedaction.h"
#include "support/PdfBuilder.h"

#include <QByteArray>
#include <QRectF>

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <vector>

namespace {

// "SECRET" in Helvetica 24 from (72, 700): about 72..169 across, 695..717 up.
const QByteArray kText = "BT /F1 24 Tf 72 700 Td (SECRET) Tj ET\n";
const QRectF kOverText(80, 695, 40, 20);
const QRectF kAway(400, 100, 50, 50);

// A 2 x 2 grey inline image drawn over (x, y, 50, 50).
QByteArray inlineImage(int x, int y)
{
    return "q 50 0 0 50 " + QByteArray::number(x) + " " + QByteArray::number(y) + " cm BI /W 2 /H 2 /CS /G /BPC 8 ID "
           + QByteArray(4, char(0x80)) + " EI Q\n";
}

QByteArray stream(const QByteArray &keys, const QByteArray &stored)
{
    return "<< /Length " + QByteArray::number(stored.size()) + " " + keys + " >>\nstream\n" + stored + "\nendstream";
}

const QByteArray kForm = "/Type /XObject /Subtype /Form /BBox [0 0 612 792]";

// One page naming font F1 (Helvetica, object 10) and form Fm1 (object 12, empty unless
// `objects` holds it), with `contents` and the objects it names from `objects`. /F9 is named
// nowhere: text shown in it has no font.
QByteArray pageFile(const QByteArray &contents, const std::map<int, QByteArray> &objects)
{
    PdfBuilder builder = PdfBuilder::withPages(
        1, "/MediaBox [0 0 612 792] /Resources << /Font << /F1 10 0 R >> /XObject << /Fm1 12 0 R >> >> /Contents " + contents);
    builder.add(10, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    for (const auto &[number, text] : objects)
        builder.add(number, text);
    if (!objects.count(12))
        builder.add(12, stream(kForm, ""));
    return builder.build();
}

QByteArray plainPage(const QByteArray &content) { return pageFile("5 0 R", {{5, stream("", content)}}); }

// The page shows kText and draws Fm1, which draws `formContent` with its own resources: F1 and
// `formResources`.
QByteArray formPage(const QByteArray &formContent, const QByteArray &formResources = {})
{
    return pageFile("5 0 R",
                    {{5, stream("", kText + "/Fm1 Do\n")},
                     {12, stream(kForm + " /Resources << /Font << /F1 10 0 R >> " + formResources + " >>", formContent)}});
}

QByteArray truncatedFlate()
{
    QByteArray content;
    for (int i = 0; i < 40; ++i)
        content += "BT /F1 10 Tf 72 " + QByteArray::number(100 + 12 * i) + " Td (Line " + QByteArray::number(i) + ") Tj ET\n";
    const QByteArray deflated = KVPDFDeflate(content).data;
    return stream("/Filter /FlateDecode", deflated.left(deflated.size() / 2));
}

const char *refusalName(KVPDFRedactionRefusal refusal)
{
    switch (refusal) {
    case KVPDFRedactionRefusal::None: return "none";
    case KVPDFRedactionRefusal::InlineImage: return "inline image";
    case KVPDFRedactionRefusal::NotDecoded: return "not decoded";
    case KVPDFRedactionRefusal::UnreadableFont: return "unreadable font";
    }
    return "?";
}

} // namespace

TEST(KVPDFRedactionCheckTest, RefusesWhatItCannotSeeUnderTheBoxes)
{
    const QByteArray brokenFlate = stream("/Filter /FlateDecode", "this is not deflated data at all");
    const double inf = std::numeric_limits<double>::infinity();
    struct Row {
        const char *fault;
        QByteArray pdf;
        std::vector<QRectF> boxes;
        KVPDFRedactionRefusal outcome;
    };
    const Row rows[] = {
        {"readable text under the box", plainPage(kText), {kOverText}, KVPDFRedactionRefusal::None},
        {"no boxes, content that does not decode",
         pageFile("[5 0 R 6 0 R]", {{5, stream("", kText)}, {6, brokenFlate}}),
         {},
         KVPDFRedactionRefusal::None},

        // Content that did not decode may hold anything anywhere: refused wherever the boxes are.
        {"a second content stream that does not decode",
         pageFile("[5 0 R 6 0 R]", {{5, stream("", kText)}, {6, brokenFlate}}),
         {kAway},
         KVPDFRedactionRefusal::NotDecoded},
        {"a first content stream that does not decode",
         pageFile("[6 0 R 5 0 R]", {{5, stream("", kText)}, {6, brokenFlate}}),
         {kAway},
         KVPDFRedactionRefusal::NotDecoded},
        {"a Flate stream cut short", pageFile("5 0 R", {{5, truncatedFlate()}}), {kAway}, KVPDFRedactionRefusal::NotDecoded},
        {"a form that does not decode",
         pageFile("5 0 R", {{5, stream("", kText + "/Fm1 Do\n")}, {12, stream(kForm + " /Filter /FlateDecode", "garbage")}}),
         {kAway},
         KVPDFRedactionRefusal::NotDecoded},
        {"a form that draws itself",
         formPage("/Fm1 Do\n", "/XObject << /Fm1 12 0 R >>"),
         {kAway},
         KVPDFRedactionRefusal::NotDecoded},
        {"an inline image without its end",
         plainPage(kText + "BI /W 2 /H 2 /CS /G /BPC 8 /F /AHx ID 80808080>"),
         {kAway},
         KVPDFRedactionRefusal::NotDecoded},

        // Inline images: by where the CTM puts them.
        {"an inline image under the box",
         plainPage(kText + inlineImage(300, 300)),
         {kAway, QRectF(340, 340, 20, 20)},
         KVPDFRedactionRefusal::InlineImage},
        {"an inline image away from the box", plainPage(kText + inlineImage(300, 300)), {kOverText}, KVPDFRedactionRefusal::None},
        {"an inline image touching the box's edge",
         plainPage(kText + inlineImage(300, 300)),
         {QRectF(350, 300, 20, 50)},
         KVPDFRedactionRefusal::None},
        {"an inline image moved under the box by an outer cm",
         plainPage("q 1 0 0 1 0 -200 cm " + inlineImage(300, 500) + "Q\n"),
         {QRectF(310, 310, 5, 5)},
         KVPDFRedactionRefusal::InlineImage},
        {"the same, the box where it would be without the cm",
         plainPage("q 1 0 0 1 0 -200 cm " + inlineImage(300, 500) + "Q\n"),
         {QRectF(310, 510, 5, 5)},
         KVPDFRedactionRefusal::None},
        {"an inline image in a form under the box",
         formPage(inlineImage(300, 300)),
         {QRectF(310, 310, 5, 5)},
         KVPDFRedactionRefusal::InlineImage},
        {"a box without area over an inline image",
         plainPage(inlineImage(300, 300)),
         {QRectF(310, 310, 0, 20)},
         KVPDFRedactionRefusal::None},
        {"a box that is not finite",
         plainPage(inlineImage(300, 300)),
         {QRectF(0, 0, inf, 10)},
         KVPDFRedactionRefusal::InlineImage},

        // Text whose font is missing: its codes say nothing of what it shows.
        {"text in a missing font under the box",
         plainPage("BT /F9 24 Tf 72 700 Td (SECRET) Tj ET\n"),
         {kOverText},
         KVPDFRedactionRefusal::UnreadableFont},
        {"text in a missing font, the box over its last bytes' em",
         plainPage("BT /F9 10 Tf 72 700 Td (SECRET) Tj ET\n"),
         {QRectF(140, 700, 4, 4)},
         KVPDFRedactionRefusal::UnreadableFont},
        {"text in a missing font away from the box",
         plainPage("BT /F9 24 Tf 72 700 Td (SECRET) Tj ET\n"),
         {kAway},
         KVPDFRedactionRefusal::None},
        {"text without a font under the box",
         plainPage("BT 72 700 Td (SECRET) Tj ET\n"),
         {QRectF(60, 690, 30, 30)},
         KVPDFRedactionRefusal::UnreadableFont},
        {"text in a missing font inside a form under the box",
         formPage("BT /F9 24 Tf 72 400 Td (SECRET) Tj ET\n"),
         {QRectF(80, 395, 40, 20)},
         KVPDFRedactionRefusal::UnreadableFont},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.fault);
        std::shared_ptr<KVPDFDocument> document = KVPDFDocument::documentWithData(row.pdf, nullptr);
        ASSERT_TRUE(document && document->pageCount() == 1);
        std::shared_ptr<KVPDFPage> page = document->pageAtIndex(0);
        const KVPDFObjectPtr contents = page->pageDictionary()->objectForKey("Contents");
        const KVPDFRedactionCheck check = KVPDFCheckRedaction(*page, row.boxes);
        EXPECT_STREQ(refusalName(check.refusal), refusalName(row.outcome)) << check.detail.toStdString();
        EXPECT_EQ(check.ok(), row.outcome == KVPDFRedactionRefusal::None);
        EXPECT_EQ(check.detail.isEmpty(), check.ok());
        // Nothing changed: the page draws what it drew.
        EXPECT_EQ(page->pageDictionary()->objectForKey("Contents"), contents);
    }
}
