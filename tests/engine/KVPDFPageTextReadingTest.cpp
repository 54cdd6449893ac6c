// Page text that reads as the page shows it: runs set over one another or drawn twice, gaps
// inside one show, fonts whose encoding lies in the font program or whose Encoding name does not
// fit them, codes without text, forms that borrow their caller's resources, and text outside
// the crop box. Each row is a small file; the words of its page string are the words the peers
// (pdftotext, mutool) read from the same file, where one of them is installed.
#include "KVPDFBaseline.h"
#include "KVPDFDocument.h"
#include "KVPDFLog.h"
#include "KVPDFPage.h"
#include "KVPDFTextBlob.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QByteArray stream(const QByteArray &data)
{
    return "<< /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

QByteArray widthsFrom(int first, int last, int space = 250)
{
    QByteArray widths;
    for (int code = first; code <= last; ++code)
        widths += code == 32 ? " " + QByteArray::number(space) : QByteArray(" 500");
    return "/FirstChar " + QByteArray::number(first) + " /LastChar " + QByteArray::number(last) + " /Widths [" + widths + "]";
}

// The clear-text part of a Type 1 program whose own encoding puts the fi ligature at code 12,
// as TeX's fonts do; the encrypted part is not needed to read the encoding.
const QByteArray kType1Program = "%!PS-AdobeFont-1.0: CMR10 003.002\n"
                                 "/FontName /CMR10 def\n/PaintType 0 def\n/FontMatrix [0.001 0 0 0.001 0 0] readonly def\n"
                                 "/Encoding 256 array\n0 1 255 {1 index exch /.notdef put} for\n"
                                 "dup 12 /fi put\ndup 32 /space put\ndup 97 /a put\ndup 101 /e put\ndup 108 /l put\ndup 110 /n put\ndup 100 /d put\n"
                                 "readonly def\ncurrentdict end\ncurrentfile eexec\n";

// F1: Helvetica by name with widths (the space 0.25 em, the rest 0.5 em). F2: an embedded Type 1
// program without Encoding or ToUnicode. F3: code 32 draws an underscore. F4: a ToUnicode that
// maps A and B only. F5: a simple TrueType font named /Identity-H as its Encoding. Fm1: a form
// whose own resources hold no font.
PdfBuilder page(const QByteArray &content, const QByteArray &box = "/MediaBox [0 0 612 792]")
{
    PdfBuilder b = PdfBuilder::withPages(1, box + " /Contents 5 0 R /Resources << /Font << /F1 10 0 R /F2 11 0 R /F3 12 0 R"
                                                  " /F4 13 0 R /F5 14 0 R >> /XObject << /Fm1 15 0 R >> >>");
    b.add(5, stream(content));
    b.add(10, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica " + widthsFrom(32, 126) + " >>");
    b.add(11, "<< /Type /Font /Subtype /Type1 /BaseFont /CMR10 " + widthsFrom(0, 127, 500)
                  + " /FontDescriptor << /Type /FontDescriptor /FontName /CMR10 /Flags 4 /FontBBox [0 -250 1000 750]"
                    " /ItalicAngle 0 /Ascent 750 /Descent -250 /CapHeight 700 /StemV 80 /FontFile 20 0 R >> >>");
    b.add(12, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica " + widthsFrom(32, 126, 500)
                  + " /Encoding << /Differences [32 /underscore] >> >>");
    b.add(13, "<< /Type /Font /Subtype /TrueType /BaseFont /ArialMT " + widthsFrom(1, 126) + " /ToUnicode 21 0 R >>");
    b.add(14, "<< /Type /Font /Subtype /TrueType /BaseFont /ArialMT " + widthsFrom(32, 126)
                  + " /Encoding /Identity-H /ToUnicode 22 0 R >>");
    const QByteArray form = "BT /F1 10 Tf 100 600 Td (inform) Tj ET";
    b.add(15, "<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /ProcSet [/PDF /Text] >> /Length "
                  + QByteArray::number(form.size()) + " >>\nstream\n" + form + "\nendstream");
    b.add(20, "<< /Length1 " + QByteArray::number(kType1Program.size()) + " /Length2 0 /Length3 0 /Length "
                  + QByteArray::number(kType1Program.size()) + " >>\nstream\n" + kType1Program + "\nendstream");
    b.add(21, stream("/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                     "1 begincodespacerange <00> <FF> endcodespacerange\n"
                     "2 beginbfchar <41> <0041> <42> <0042> endbfchar\n"
                     "endcmap CMapName currentdict /CMap defineresource pop end end"));
    b.add(22, stream("/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                     "1 begincodespacerange <00> <FF> endcodespacerange\n"
                     "1 beginbfrange <20> <7E> <0020> endbfrange\n"
                     "endcmap CMapName currentdict /CMap defineresource pop end end"));
    return b;
}

QByteArray at(double x, double y, const QByteArray &show, const QByteArray &font = "/F1 10 Tf")
{
    return "BT " + font + ' ' + QByteArray::number(x) + ' ' + QByteArray::number(y) + " Td " + show + " ET\n";
}

QStringList words(const QString &text)
{
    return text.normalized(QString::NormalizationForm_KC).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
}

struct ReadingCase {
    const char *name;
    QByteArray content;
    QString text; // the search text
    QByteArray box = "/MediaBox [0 0 612 792]";
    // Why the peers are not asked, where neither reads the row's words either.
    const char *peersDiffer = nullptr;
};

class PageTextReading : public testing::TestWithParam<ReadingCase> { };

TEST_P(PageTextReading, TheWordsAreThoseThePageShows)
{
    const ReadingCase &c = GetParam();
    KVPDFLogCapture quiet;
    const QByteArray file = page(c.content, c.box).build();
    KVPDFOpenResult result = KVPDFOpenBroken;
    auto document = KVPDFDocument::documentWithData(file, &result);
    ASSERT_EQ(result, KVPDFOpenOK);
    const std::shared_ptr<KVPDFPage> p = document->pageAtIndex(0);
    p->prepareForSearch();
    const QString text = p->pageString();
    EXPECT_EQ(text, c.text);
    for (QChar ch : text)
        EXPECT_FALSE(ch.unicode() < 0x20 && ch != QLatin1Char('\n')) << "control character " << int(ch.unicode());
    // Selection keeps the words, and every run's range lies in the string.
    p->prepareForSelection();
    EXPECT_EQ(words(p->pageString()), words(c.text));
    for (const auto &line : p->baselines())
        for (const auto &run : line->blobs())
            EXPECT_LE(run->rangeInPageString.location + run->rangeInPageString.length, uint64_t(p->pageString().size()));

    // The peers read the same words (either one will do where they differ).
    if (c.peersDiffer)
        return;
    QTemporaryDir dir;
    const QString path = writeFile(dir, QStringLiteral("row.pdf"), file);
    const ToolResult poppler = runTool(QStringLiteral("pdftotext"), {QStringLiteral("-q"), QStringLiteral("-raw"), path, QStringLiteral("-")});
    const ToolResult mupdf = runTool(QStringLiteral("mutool"), {QStringLiteral("draw"), QStringLiteral("-q"), QStringLiteral("-F"),
                                                                QStringLiteral("txt"), QStringLiteral("-o"), QStringLiteral("-"), path});
    if (!poppler.started && !mupdf.started)
        GTEST_SKIP() << "neither pdftotext nor mutool is installed";
    const QStringList ours = words(c.text);
    const QStringList byPoppler = words(QString::fromUtf8(poppler.out)), byMupdf = words(QString::fromUtf8(mupdf.out));
    EXPECT_TRUE(ours == byPoppler || ours == byMupdf)
        << "ours: " << ours.join(u'|').toStdString() << "\npdftotext: " << byPoppler.join(u'|').toStdString()
        << "\nmutool: " << byMupdf.join(u'|').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PageTextReading,
    testing::Values(
        // "text60" ends at 130; the next run starts 0.22 em before that.
        ReadingCase{"RunsSetOverOneAnotherAreTwoWords", at(100, 700, "(text60) Tj") + at(127.8, 700, "(text61) Tj"),
                    "text60 text61\n"},
        ReadingCase{"ARunDrawnAgainForBoldReadsOnce",
                    at(100, 700, "(Bold) Tj") + at(100, 700, "(Bold) Tj") + at(130, 700, "(face) Tj"), "Bold face\n",
                    "/MediaBox [0 0 612 792]", "pdftotext keeps both shows of a run drawn twice; mutool splits the runs"},
        ReadingCase{"LettersDrawnTwiceForBoldReadOnce",
                    at(100, 700, "(B) Tj") + at(100, 700, "(B) Tj") + at(105, 700, "(o) Tj") + at(105, 700, "(o) Tj")
                        + at(110, 700, "(l) Tj") + at(110, 700, "(l) Tj") + at(115, 700, "(d) Tj") + at(115, 700, "(d) Tj"),
                    "Bold\n", "/MediaBox [0 0 612 792]",
                    "pdftotext keeps both letters and parts the word; mutool drops the repeats but parts the last letter"},
        ReadingCase{"ATJGapPartsWordsInARunThatHoldsASpace", at(100, 700, "[(Phase 1)-1552(Phase 2)] TJ"), "Phase 1 Phase 2\n"},
        ReadingCase{"WordSpacingOnACode32ThatDrawsAnotherGlyph", at(100, 700, "5 Tw (one two) Tj", "/F3 10 Tf"), "one_ two\n"},
        ReadingCase{"LettersAnEmApartAreWordsOfTheirOwn", at(100, 700, "10 Tc (abc) Tj"), "a b c\n"},
        ReadingCase{"AType1ProgramsOwnEncodingGivesTheLigature", at(100, 700, "(\\014le and) Tj", "/F2 10 Tf"),
                    QStringLiteral("\uFB01le and\n")},
        ReadingCase{"ACodeTheToUnicodeLeavesOutIsNoControlCharacter", at(100, 700, "(AB\\002) Tj", "/F4 10 Tf"),
                    QStringLiteral("AB\uFFFD\n")},
        ReadingCase{"ASimpleFontNamedIdentityHReadsOneByteACode", at(100, 700, "(Seven b) Tj", "/F5 10 Tf"), "Seven b\n"},
        ReadingCase{"AFormWithoutTheFontUsesItsCallers", "/Fm1 Do\n", "inform\n"},
        ReadingCase{"TextOutsideTheCropBoxIsNotRead",
                    at(100, 700, "(inside) Tj") + at(100, 820, "(above) Tj") + at(650, 700, "(right) Tj"), "inside\n"}),
    [](const testing::TestParamInfo<ReadingCase> &info) { return info.param.name; });

} // namespace
