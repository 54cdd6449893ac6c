// Page text that reads as the page shows it: runs set over one another or drawn twice, gaps
// inside one show, fonts whose encoding lies in the font program or whose Encoding name does not
// fit them, codes without text, forms that borrow their caller's resources, and text outside
// the crop box. Each row is a small file; the words of its page string are the words the peers
// (pdftotext, mutool) read from the same file, where one of them is installed.
#include "KVPDFBaseline.h"
#include "KVPDFCFFEncoding.h"
#include "KVPDFDocument.h"
#include "KVPDFLog.h"
#include "KVPDFPage.h"
#include "KVPDFTextBlob.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"

#include <QFile>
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

// A bare CFF program (what a FontFile3 /Type1C holds) whose own encoding puts the fi ligature at
// code 12 and a glyph named by its String INDEX ("Euro", no standard string) at code 128; every
// glyph draws nothing. Offsets in the Top DICT are written as five-byte integers so the layout
// is known before they are.
QByteArray cffProgram()
{
    const auto index = [](const std::vector<QByteArray> &items) {
        QByteArray out;
        out.append(char(items.size() >> 8)).append(char(items.size() & 0xff));
        if (items.empty())
            return out;
        out.append(char(1));
        int offset = 1;
        out.append(char(offset));
        for (const QByteArray &item : items)
            out.append(char(offset += int(item.size())));
        for (const QByteArray &item : items)
            out += item;
        return out;
    };
    const auto int32 = [](int value) {
        return QByteArray(1, char(29)) + char(value >> 24) + char(value >> 16 & 0xff) + char(value >> 8 & 0xff) + char(value & 0xff);
    };
    // Glyphs 1..8: fi l e space a n d Euro, by string id (391 is the first of the program's own).
    const std::vector<int> sids = {109, 77, 70, 1, 66, 79, 69, 391};
    const QByteArray codes = QByteArray("\x0c" "le and", 7) + char(0x80);
    const QByteArray header("\x01\x00\x04\x01", 4);
    const QByteArray names = index({"Tiny"});
    const QByteArray strings = index({"Euro"});
    const QByteArray globalSubrs = index({});
    // The INDEX (count, offset size, two offsets) around one dict: four five-byte integers, four
    // operators and the private dict's one-byte size.
    const int topSize = 5 + (4 * 5 + 4 + 1);
    const int charsetAt = int(header.size() + names.size()) + topSize + int(strings.size() + globalSubrs.size());
    QByteArray charset(1, char(0));
    for (int sid : sids)
        charset.append(char(sid >> 8)).append(char(sid & 0xff));
    const int encodingAt = charsetAt + int(charset.size());
    const QByteArray encoding = QByteArray(1, char(0)) + char(codes.size()) + codes;
    const int charStringsAt = encodingAt + int(encoding.size());
    const QByteArray charStrings = index(std::vector<QByteArray>(sids.size() + 1, QByteArray(1, char(14))));
    const int privateAt = charStringsAt + int(charStrings.size());
    const QByteArray privateDict("\x8b\x14", 2); // 0 defaultWidthX
    const QByteArray top = int32(charsetAt) + char(15) + int32(encodingAt) + char(16) + int32(charStringsAt) + char(17)
                           + char(139 + privateDict.size()) + int32(privateAt) + char(18);
    const QByteArray topIndex = index({top});
    EXPECT_EQ(topIndex.size(), topSize);
    return header + names + topIndex + strings + globalSubrs + charset + encoding + charStrings + privateDict;
}

// F1: Helvetica by name with widths (the space 0.25 em, the rest 0.5 em). F2: an embedded Type 1
// program without Encoding or ToUnicode. F3: code 32 draws an underscore. F4: a ToUnicode that
// maps A and B only. F5: a simple TrueType font named /Identity-H as its Encoding. Fm1: a form
// whose own resources hold no font. F6: a TrueType font whose ToUnicode gives Hebrew letters
// for A..Z (A alef .. Z shin, in the order of the alphabet), Arabic ones for codes 0xC1..0xD7
// and itself for the rest of ASCII. F7: an embedded CFF program without Encoding or ToUnicode.
PdfBuilder page(const QByteArray &content, const QByteArray &box = "/MediaBox [0 0 612 792]")
{
    PdfBuilder b = PdfBuilder::withPages(1, box + " /Contents 5 0 R /Resources << /Font << /F1 10 0 R /F2 11 0 R /F3 12 0 R"
                                                  " /F4 13 0 R /F5 14 0 R /F6 17 0 R /F7 16 0 R >> /XObject << /Fm1 15 0 R >> >>");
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
    b.add(17, "<< /Type /Font /Subtype /TrueType /BaseFont /ArialMT " + widthsFrom(32, 0xD7) + " /ToUnicode 24 0 R >>");
    b.add(24, stream("/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                     "1 begincodespacerange <00> <FF> endcodespacerange\n"
                     "5 beginbfrange <20> <40> <0020> <41> <5A> <05D0> <5B> <7E> <005B> <C1> <D3> <0628> <D4> <D4> <0627>\n"
                     "endbfrange 3 beginbfchar <D5> <0644> <D6> <0645> <D7> <0643> endbfchar\n"
                     "endcmap CMapName currentdict /CMap defineresource pop end end"));
    b.add(16, "<< /Type /Font /Subtype /Type1 /BaseFont /Tiny " + widthsFrom(0, 128, 500)
                  + " /FontDescriptor << /Type /FontDescriptor /FontName /Tiny /Flags 4 /FontBBox [0 -250 1000 750]"
                    " /ItalicAngle 0 /Ascent 750 /Descent -250 /CapHeight 700 /StemV 80 /FontFile3 23 0 R >> >>");
    const QByteArray cff = cffProgram();
    b.add(23, "<< /Subtype /Type1C /Length " + QByteArray::number(cff.size()) + " >>\nstream\n" + cff + "\nendstream");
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

// The words of a text, without the marks of direction a peer puts around right-to-left words.
QStringList words(const QString &text)
{
    QString plain = text.normalized(QString::NormalizationForm_KC);
    plain.remove(QRegularExpression(QStringLiteral("[\\x{200E}\\x{200F}\\x{202A}-\\x{202E}\\x{2066}-\\x{2069}]")));
    return plain.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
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
    // FOLIVO_KEEP_ROWS names a folder to keep each row's file in, to open it in the window.
    if (const QString keep = qEnvironmentVariable("FOLIVO_KEEP_ROWS"); !keep.isEmpty()) {
        QFile kept(keep + QLatin1Char('/') + QLatin1String(c.name) + QStringLiteral(".pdf"));
        EXPECT_TRUE(kept.open(QIODevice::WriteOnly) && kept.write(file) == file.size());
    }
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
    // pdftotext's reading order, not its content order, is the one that turns right-to-left
    // lines round.
    const ToolResult ordered = runTool(QStringLiteral("pdftotext"), {QStringLiteral("-q"), path, QStringLiteral("-")});
    if (!poppler.started && !mupdf.started)
        GTEST_SKIP() << "neither pdftotext nor mutool is installed";
    const QStringList ours = words(c.text);
    const QStringList byPoppler = words(QString::fromUtf8(poppler.out)), byMupdf = words(QString::fromUtf8(mupdf.out));
    const QStringList byPopplerOrdered = words(QString::fromUtf8(ordered.out));
    EXPECT_TRUE(ours == byPoppler || ours == byMupdf || ours == byPopplerOrdered)
        << "ours: " << ours.join(u'|').toStdString() << "\npdftotext -raw: " << byPoppler.join(u'|').toStdString()
        << "\npdftotext: " << byPopplerOrdered.join(u'|').toStdString() << "\nmutool: " << byMupdf.join(u'|').toStdString();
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
        ReadingCase{"ACFFProgramsOwnEncodingGivesTheLigature", at(100, 700, "(\\014le and \\200) Tj", "/F7 10 Tf"),
                    QStringLiteral("\uFB01le and \u20AC\n")},
        ReadingCase{"ACodeTheToUnicodeLeavesOutIsNoControlCharacter", at(100, 700, "(AB\\002) Tj", "/F4 10 Tf"),
                    QStringLiteral("AB\uFFFD\n")},
        ReadingCase{"ASimpleFontNamedIdentityHReadsOneByteACode", at(100, 700, "(Seven b) Tj", "/F5 10 Tf"), "Seven b\n"},
        ReadingCase{"AFormWithoutTheFontUsesItsCallers", "/Fm1 Do\n", "inform\n"},
        // Right-to-left text stands reversed in the content: "NFMZ" shows shalom (shin lamed vav
        // final mem) from its last letter on the left.
        ReadingCase{"HebrewReadsFromTheRight", at(100, 700, "(NFMZ) Tj", "/F6 10 Tf"), QStringLiteral("\u05E9\u05DC\u05D5\u05DD\n")},
        ReadingCase{"HebrewWordsOfTwoRunsReadFromTheRightOne",
                    at(100, 700, "(NMFS) Tj", "/F6 10 Tf") + at(130, 700, "(NFMZ) Tj", "/F6 10 Tf"),
                    QStringLiteral("\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD\n")},
        // Salam (seen alef lam meem) and a number after it, which reads left to right.
        ReadingCase{"ArabicWithANumberReadsFromTheRight", at(100, 700, "(25 \\326\\324\\325\\314) Tj", "/F6 10 Tf"),
                    QStringLiteral("\u0633\u0644\u0627\u0645 25\n")},
        // Shalom, 12, olam, then the word abc: the number and the word keep their own order.
        ReadingCase{"RightToLeftWithADigitsAndAWordInside", at(100, 700, "(abc NMFS 12 NFMZ) Tj", "/F6 10 Tf"),
                    QStringLiteral("\u05E9\u05DC\u05D5\u05DD 12 \u05E2\u05D5\u05DC\u05DD abc\n"), "/MediaBox [0 0 612 792]",
                    "pdftotext reads the same order but glues the number to the next word; mutool keeps the order glyphs stand in"},
        ReadingCase{"ARunCrossingTheCropBoxLosesTheGlyphsOutside",
                    at(584, 700, "(edgeword) Tj") + at(-12, 650, "(leftcut) Tj"), "edgewo\nftcut\n"},
        ReadingCase{"TextOutsideTheCropBoxIsNotRead",
                    at(100, 700, "(inside) Tj") + at(100, 820, "(above) Tj") + at(650, 700, "(right) Tj"), "inside\n"}),
    [](const testing::TestParamInfo<ReadingCase> &info) { return info.param.name; });

std::shared_ptr<KVPDFPage> preparedPage(const QByteArray &content, std::shared_ptr<KVPDFDocument> *keep)
{
    KVPDFOpenResult result = KVPDFOpenBroken;
    auto document = KVPDFDocument::documentWithData(page(content).build(), &result);
    if (result != KVPDFOpenOK)
        return nullptr;
    std::shared_ptr<KVPDFPage> p = document->pageAtIndex(0);
    p->prepareForSelection();
    *keep = std::move(document);
    return p;
}

// Search and selection of a right-to-left word find the glyphs that show it, wherever its
// letters stand: one run holding two words (olam on the left, shalom on the right: 5 pt a
// letter, 2.5 pt the space), and the same words as two runs.
TEST(RightToLeftText, AWordFoundOrSelectedIsWhereItsGlyphsStand)
{
    KVPDFLogCapture quiet;
    const QString shalom = QStringLiteral("\u05E9\u05DC\u05D5\u05DD");
    for (const QByteArray &content : {at(100, 700, "(NMFS NFMZ) Tj", "/F6 10 Tf"),
                                      at(100, 700, "(NMFS) Tj", "/F6 10 Tf") + at(122.5, 700, "(NFMZ) Tj", "/F6 10 Tf")}) {
        SCOPED_TRACE(content.toStdString());
        std::shared_ptr<KVPDFDocument> document;
        const std::shared_ptr<KVPDFPage> p = preparedPage(content, &document);
        ASSERT_TRUE(p);
        const qsizetype found = p->pageString().indexOf(shalom);
        ASSERT_EQ(found, 0) << p->pageString().toStdString();
        ASSERT_EQ(p->baselines().size(), 1u);
        const std::shared_ptr<KVPDFBaseline> line = p->baselines().front();
        const QRectF box = line->rectForRangeInPageString({uint64_t(found), 4});
        EXPECT_NEAR(box.left(), 122.5, 0.01);
        EXPECT_NEAR(box.right(), 142.5, 0.01);
        // Its first letter (shin) stands rightmost, its last (final mem) leftmost.
        EXPECT_NEAR(line->rectForRangeInPageString({uint64_t(found), 1}).left(), 137.5, 0.01);
        EXPECT_EQ(p->charPositionForPoint(QPointF(124, 702)), found + 3);
        EXPECT_EQ(p->charPositionForPoint(QPointF(141, 702)), found);
        // A rectangle over the word selects it and redacts it, and no more.
        const QRectF over(122.5, 695, 20.5, 10);
        EXPECT_EQ(line->charRangeWithinRect(over).location, uint64_t(found));
        EXPECT_EQ(line->charRangeWithinRect(over).length, 4u);
        EXPECT_EQ(line->charRangeMeetingRect(over).location, uint64_t(found));
        EXPECT_EQ(line->charRangeMeetingRect(over).length, 4u);
        // The other word's glyphs, left of it, come after it in the string.
        EXPECT_NEAR(line->rectForRangeInPageString({5, 4}).left(), 100, 0.01);
    }
}

// A run that crosses the crop box keeps its glyphs inside where they stand, and clearing it
// still moves later text by the advance of the whole show.
TEST(CropBoxText, ARunCrossingTheEdgeKeepsItsGlyphsInPlace)
{
    KVPDFLogCapture quiet;
    std::shared_ptr<KVPDFDocument> document;
    const std::shared_ptr<KVPDFPage> p = preparedPage(at(-12, 650, "(leftcut) Tj"), &document);
    ASSERT_TRUE(p);
    ASSERT_EQ(p->pageString(), QStringLiteral("ftcut\n"));
    const std::shared_ptr<KVPDFBaseline> line = p->baselines().front();
    EXPECT_NEAR(line->rectForRangeInPageString({0, 5}).left(), -2, 0.01);
    EXPECT_NEAR(line->rectForRangeInPageString({0, 5}).right(), 23, 0.01);
    EXPECT_EQ(p->charPositionForPoint(QPointF(4, 652)), 1);
    const std::vector<KVPDFEditRecord> edits = line->contentForClearing();
    ASSERT_EQ(edits.size(), 1u);
    ASSERT_TRUE(edits.front().replacement);
    EXPECT_EQ(*edits.front().replacement, QByteArray("[-3500]TJ")); // 7 glyphs of 0.5 em
}

// A program cut short anywhere gives all of its encoding or none of it, never a read past its
// end (the sanitizer build checks that) nor names made of the bytes after a cut.
TEST(CFFEncoding, AProgramCutShortGivesAllOrNothing)
{
    const QByteArray whole = cffProgram();
    const auto full = kvpdf::cffBuiltInEncoding(whole);
    ASSERT_EQ(full.size(), 8u);
    EXPECT_EQ(full[0], std::make_pair(uint32_t(12), QByteArray("fi")));
    EXPECT_EQ(full[7], std::make_pair(uint32_t(128), QByteArray("Euro")));
    for (qsizetype size = 0; size < whole.size(); ++size) {
        const auto cut = kvpdf::cffBuiltInEncoding(whole.left(size));
        EXPECT_TRUE(cut.empty() || cut == full) << "cut at " << size;
    }
}

} // namespace
