// Blanking out one placement of an image drawn elsewhere too rewrites the content on the way to
// it from its decoded data: data that did not decode whole is never rewritten.
#include "KVPDFContentEdits.h"
#include "KVPDFDocument.h"
#include "KVPDFFilters.h"
#include "KVPDFImage.h"
#include "KVPDFObjectStream.h"
#include "KVPDFPage.h"
#include "support/ContentEditPdf.h"
#include "support/PdfBuilder.h"

#include <gtest/gtest.h>

namespace {

// Deflated, with its last bytes cut off: it decodes most of the way, then stops.
QByteArray cutShort(const QByteArray &data) { return KVPDFDeflate(data).data.chopped(12); }

// Filler drawing that makes a stream long enough to be cut short well past its start.
QByteArray filler()
{
    QByteArray lines;
    for (int i = 0; i < 300; ++i)
        lines += "0 0 m " + QByteArray::number(i) + " 10 l S\n";
    return lines;
}

} // namespace

TEST(KVPDFImageBlankOutTest, APlacementBehindContentThatDidNotDecodeWholeIsNotBlankedOut)
{
    using contentEditPdf::streamObject;
    const QByteArray twice = "q 100 0 0 100 72 400 cm /Im1 Do Q q 100 0 0 100 300 400 cm /Im1 Do Q\n";
    const QByteArray inForm = "q 100 0 0 100 72 400 cm /Im1 Do Q\n" + filler();
    struct Row {
        const char *name;
        QByteArray contents;      // the page's /Contents value
        QByteArray first, second; // objects 5 and 6
        QByteArray form;          // object 12, drawn by "/Fm1 Do"
        bool blanked;
    } rows[] = {
        {"one stream, whole", "5 0 R", streamObject("", twice), streamObject("", ""), streamObject("", ""), true},
        {"one stream cut short", "5 0 R", streamObject("/Filter /FlateDecode", cutShort(twice + filler())), streamObject("", ""),
         streamObject("", ""), false},
        {"a second stream cut short", "[5 0 R 6 0 R]", streamObject("", twice),
         streamObject("/Filter /FlateDecode", cutShort(filler())), streamObject("", ""), false},
        {"two streams, whole", "[5 0 R 6 0 R]", streamObject("", twice), streamObject("", filler()), streamObject("", ""), true},
        {"a form drawn twice, whole", "5 0 R", streamObject("", "/Fm1 Do q 1 0 0 1 0 -200 cm /Fm1 Do Q"), streamObject("", ""),
         streamObject("/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /XObject << /Im1 11 0 R >> >>", inForm),
         true},
        {"a form drawn twice, cut short", "5 0 R", streamObject("", "/Fm1 Do q 1 0 0 1 0 -200 cm /Fm1 Do Q"),
         streamObject("", ""),
         streamObject("/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /XObject << /Im1 11 0 R >> >> "
                      "/Filter /FlateDecode",
                      cutShort(inForm)),
         false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        PdfBuilder builder = PdfBuilder::withPages(1);
        builder.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im1 11 0 R /Fm1 12 0 R "
                       ">> >> /Contents "
                           + row.contents + " >>");
        builder.add(5, row.first);
        builder.add(6, row.second);
        builder.add(11,
                    streamObject("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8",
                                 QByteArray(1, char(0x80))));
        builder.add(12, row.form);
        KVPDFOpenResult result = KVPDFOpenOK;
        std::shared_ptr<KVPDFDocument> document = KVPDFDocument::documentWithData(builder.build(), &result);
        ASSERT_TRUE(document && document->pageCount() == 1);
        const std::shared_ptr<KVPDFPage> page = document->pageAtIndex(0);
        page->parseContent();
        ASSERT_GE(page->images().size(), 2u);
        const std::shared_ptr<KVPDFImage> image = page->images()[0];
        const KVPDFObjectPtr contents = page->pageDictionary()->objectForKey("Contents");
        const QByteArray stored = document->docData();
        EXPECT_EQ(image->blankOutImageOnPage(page), row.blanked);
        if (!row.blanked) {
            EXPECT_EQ(page->pageDictionary()->objectForKey("Contents"), contents);
            EXPECT_EQ(document->docData(), stored);
        }
    }
}

// A text step made after a placement was blanked out (as redaction does: the scan out of the
// content first, then the words) goes back in reverse: the step, then the image. The page then
// draws its first content again, the text as it was and the image at both placements.
TEST(KVPDFImageBlankOutTest, AStepMadeAfterABlankOutGoesBackBeforeTheImage)
{
    using contentEditPdf::streamObject;
    const QByteArray content = contentEditPdf::kAlpha + "q 100 0 0 100 72 400 cm /Im1 Do Q q 100 0 0 100 300 400 cm /Im1 Do Q\n";
    PdfBuilder builder = PdfBuilder::withPages(1);
    builder.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 10 0 R >> /XObject << "
                   "/Im1 11 0 R >> >> /Contents 5 0 R >>");
    builder.add(5, streamObject("", content));
    builder.add(10, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    builder.add(11, streamObject("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8",
                                 QByteArray(1, char(0x80))));
    KVPDFOpenResult result = KVPDFOpenOK;
    std::shared_ptr<KVPDFDocument> document = KVPDFDocument::documentWithData(builder.build(), &result);
    ASSERT_TRUE(document && document->pageCount() == 1);
    const std::shared_ptr<KVPDFPage> page = document->pageAtIndex(0);
    page->parseContent();
    ASSERT_EQ(page->images().size(), 2u);
    const std::shared_ptr<KVPDFImage> image = page->images()[0];
    ASSERT_TRUE(image->blankOutImageOnPage(page));
    ASSERT_NE(page->contentStreams().at(0)->objectNumber(), 5u);

    const std::shared_ptr<KVPDFObjectStream> drawn = page->contentStreams().at(0);
    const qsizetype at = drawn->decodedData().indexOf("(Alpha)");
    ASSERT_GE(at, 0);
    KVPDFContentSnapshot before;
    ASSERT_EQ(KVPDFApplyContentEdits(*page, {{drawn, {uint64_t(at), 7}, std::nullopt}}, &before),
              KVPDFContentEditResult::Applied);
    ASSERT_TRUE(document->updateDocData());
    ASSERT_FALSE(page->contentStreams().at(0)->decodedData().contains("(Alpha)"));

    ASSERT_TRUE(KVPDFRestoreContent(*page, before));
    ASSERT_TRUE(document->updateDocData());
    EXPECT_TRUE(page->contentStreams().at(0)->decodedData().contains("(Alpha)"));
    ASSERT_TRUE(image->restoreImage(*document));
    EXPECT_EQ(page->contentStreams().at(0)->objectNumber(), 5u);
    EXPECT_EQ(page->contentStreams().at(0)->decodedData(), content);
    page->parseContent();
    ASSERT_EQ(page->images().size(), 2u);
    for (const auto &shown : page->images())
        EXPECT_EQ(shown->xObject()->objectNumber(), 11u);
}
