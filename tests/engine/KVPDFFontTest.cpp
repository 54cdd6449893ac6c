// Fonts read from small documents made here: what each code's text and width come out as, for
// the encodings, width forms and maps that trip readers up, and for font dictionaries that are
// broken on purpose. Also the page's font setup sharing one font between pages.
#include "KVPDFDocument.h"
#include "KVPDFFont.h"
#include "KVPDFLog.h"
#include "KVPDFObjectArray.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectName.h"
#include "KVPDFPage.h"
#include "KVSystemFont.h"

#include "support/PdfBuilder.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

// Wraps mapping operators in the PostScript frame that makes them a whole CMap, and that in a
// stream object. The rows of the table pass only the part that differs: a codespace range and the
// bfchar, bfrange or cidrange entries.
QByteArray cmapStream(const QByteArray &body)
{
    const QByteArray text = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n" + body
                            + "\nendcmap CMapName currentdict /CMap defineresource pop end end";
    // The length is taken from the finished text, so a body can change freely. It leaves out the
    // line break before endstream, which is not part of the data.
    return "<< /Length " + QByteArray::number(text.size()) + " >>\nstream\n" + text + "\nendstream";
}

// A one-page document whose page has the font `fontText` (object 10) as /F1; objects 11 and up
// are `extra`.
struct FontFixture {
    std::shared_ptr<KVPDFDocument> document;
    // Stays null when the document does not open, does not have exactly one page, or has no /F1
    // among the page's fonts after setup. Tests therefore assert on it before they use it.
    std::shared_ptr<KVPDFFont> font;

    explicit FontFixture(const QByteArray &fontText, const std::map<int, QByteArray> &extra = {})
    {
        // The page names object 10 before it exists; the reference is only followed once the whole
        // file is built and opened, so the objects can be added in any order.
        PdfBuilder b = PdfBuilder::withPages(1, "/MediaBox [0 0 612 792] /Resources << /Font << /F1 10 0 R >> >>");
        b.add(10, fontText);
        for (const auto &[number, text] : extra)
            b.add(number, text);
        KVPDFOpenResult result = KVPDFOpenOK;
        document = KVPDFDocument::documentWithData(b.build(), &result, {}, KVPDFOpenMode::AsStored);
        if (!document || document->pageCount() != 1)
            return;
        auto page = document->pageAtIndex(0);
        // Fonts are read here and not when the document opens, so this must come before the
        // look-up in pageFonts(). Log messages about a broken font come from this step too.
        page->setupFontInfo(page->resources());
        // A look-up with find, because a font that setup left out has no entry; the fixture then
        // keeps its null font and the test reports it.
        auto it = page->pageFonts().find("F1");
        if (it != page->pageFonts().end())
            font = it->second;
    }
};

// Spells a string by its UTF-16 units, which keeps expected characters readable whatever the font
// of the editor. A character above U+FFFF needs both its surrogates: U+1F600 is written 0xD83D,
// 0xDE00.
QString units(std::initializer_list<char16_t> list)
{
    QString out;
    for (char16_t unit : list)
        out.append(QChar(unit));
    return out;
}

struct CodeWidth {
    // The code as it stands in the shown string, not the CID. In the row with an embedded encoding
    // CMap, code 0x41 maps to CID 1, whose /W entry is 100, so the pair is {0x41, 0.1f}.
    uint32_t code;
    // The width for a font size of 1. Widths in the dictionary count in thousandths, so 333 is
    // expected as 0.333; a Type 3 font scales by its own matrix instead.
    float width;
};

// One row of the table: a font, the objects it refers to, and what must come out. An empty
// `widths` means that only the text is checked.
struct FontCase {
    const char *name;
    QByteArray font;
    // Keyed by object number. Number 10 is the font itself, so a row starts at 11 and its
    // references must use the same numbers as its keys.
    std::map<int, QByteArray> extra;
    // Bytes that contain a zero need the constructor with a length, since a plain literal would
    // end at the first zero: QByteArray("\x00\x41", 2) is one two-byte code.
    QByteArray bytes; // shown through stringForData
    QString text;
    std::vector<CodeWidth> widths;
};

// Two-byte codes, with 0x0041 mapped to "X". The target differs from "A" on purpose, so a reader
// that ignored the map and took the code as the character would show up.
const QByteArray kIdentityToUnicode = cmapStream("1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
                                                 "1 beginbfchar <0041> <0058> endbfchar");
// One-byte codes, with 0x41 mapped to "Z" and nothing else mapped, although the codespace covers
// every byte. Rows use the other codes to pin down what happens to a code the map leaves out.
const QByteArray kOneByteToUnicode = cmapStream("1 begincodespacerange <00> <FF> endcodespacerange\n"
                                                "1 beginbfchar <41> <005A> endbfchar");

// The table behind the test below; each row's name appears in its failure messages. For /W [1 [500
// 600] 10 20 700], CIDs 1 and 2 take 500 and 600 from the list, 10 to 20 all take 700, so 15 gives
// 0.7, and 30 falls to the default of 1000, so 1.0. Where a stream's /Length is written by hand,
// as the 81 in the Zapf program row, it must be recounted when the text changes.
std::vector<FontCase> fontCases()
{
    // An unreadable entry costs only itself. In /W [/a 1 [500 /b 700] (s) 5 3 100 10 12 800 99],
    // /a and (s) are passed over, /b uses up CID 2, which keeps the /DW of 900, and 700 still
    // lands on CID 3. The range 5 to 3 runs backwards and gives nothing, 10 to 12 get 800, and the
    // lone 99 is dropped. In /Widths [/x (y) 600 [1]], non-numbers likewise hold their place as
    // zero, so 600 belongs to code 2. A glyph name that cannot be read, such as /f__i or
    // /uni006600, gives one space.
    return {
        {"WinAnsiEuroAndItsHole",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
         {},
         "\x80\x81",
         units({0x20AC, 0xFFFD}),
         {}},
        {"NoEncodingIsStandardAndHelveticaWidthsComeFromTheTable",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
         {},
         "'A",
         units({0x2019, u'A'}),
         {{0x20, 0.278f}, {0x27, 0.222f}, {0x41, 0.667f}}},
        {"DifferencesGlyphNamesUniFormsAndUnknownNames",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Foo /FirstChar 65 /LastChar 69 /Widths [1 2 3 4 5]"
         " /Encoding << /Differences [65 /bullet /uni0041 /foo /u1F600 /uni00e9] >> >>",
         {},
         "ABCDE",
         units({0x2022, u'A', u' ', 0xD83D, 0xDE00, 0x00E9}),
         {}},
        {"CodesOutsideFirstCharTakeTheFirstWidth",
         "<< /Type /Font /Subtype /TrueType /BaseFont /Foo /FirstChar 32 /LastChar 34 /Widths [250 333 408] >>",
         {},
         "!",
         QStringLiteral("!"),
         {{33, 0.333f}, {34, 0.408f}, {200, 0.25f}, {10, 0.25f}}},
        {"CompositeWidthsFromWByCIDWithTheDefaultBeyond",
         "<< /Type /Font /Subtype /Type0 /BaseFont /Foo /Encoding /Identity-H /DescendantFonts [11 0 R] >>",
         {{11, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Foo /W [1 [500 600] 10 20 700] >>"}},
         QByteArray("\x00\x41", 2),
         QStringLiteral("A"),
         {{1, 0.5f}, {2, 0.6f}, {15, 0.7f}, {30, 1.0f}}},
        {"IdentityDropsATrailingOddByte",
         "<< /Type /Font /Subtype /Type0 /BaseFont /Foo /Encoding /Identity-H /DescendantFonts [11 0 R]"
         " /ToUnicode 12 0 R >>",
         {{11, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Foo /DW 500 >>"}, {12, kIdentityToUnicode}},
         QByteArray("\x00\x41\x00\x41\x00", 5),
         QStringLiteral("XX"),
         {{0x41, 0.5f}}},
        {"Type3WidthsGoThroughTheFontMatrix",
         "<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /FirstChar 65 /LastChar 66"
         " /Widths [500 250] /Encoding << /Differences [65 /a /b] >> /CharProcs << >> /FontBBox [0 0 1000 1000] >>",
         {},
         "AB",
         QStringLiteral("ab"),
         {{65, 0.5f}, {66, 0.25f}}},
        {"Type3MatrixOfTheWrongSizeIsTheIdentity",
         "<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0] /FirstChar 65 /LastChar 65 /Widths [500]"
         " /CharProcs << >> /FontBBox [0 0 1000 1000] >>",
         {},
         "A",
         QStringLiteral("A"),
         {{65, 500.0f}}},
        {"OneByteToUnicodeLeavesOtherCodesAsThemselves",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding /ToUnicode 12 0 R >>",
         {{12, kOneByteToUnicode}},
         "AB\x80",
         units({u'Z', u'B', 0x0080}),
         {}},
        {"EmbeddedEncodingCMapSplitsCodesAndMapsCIDs",
         "<< /Type /Font /Subtype /Type0 /BaseFont /Foo /Encoding 13 0 R /DescendantFonts [11 0 R]"
         " /ToUnicode 12 0 R >>",
         {{11, "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Foo /W [1 [100 200 300]] >>"},
          {12, kOneByteToUnicode},
          {13, cmapStream("1 begincodespacerange <00> <FF> endcodespacerange\n1 begincidrange <41> <43> 1 endcidrange")}},
         "AB",
         QStringLiteral("ZB"),
         {{0x41, 0.1f}, {0x42, 0.2f}, {0x43, 0.3f}, {0x44, 1.0f}}},
        {"AbsurdFirstAndLastCharAndWidthsOfNonNumbers",
         "<< /Type /Font /Subtype /TrueType /BaseFont /Foo /FirstChar 0 /LastChar 4000000000"
         " /Widths [/x (y) 600 [1]] >>",
         {},
         "A",
         QStringLiteral("A"),
         {{0, 0.0f}, {1, 0.0f}, {2, 0.6f}, {3, 0.0f}}},
        {"WWithJunkKeepsTheEntriesItCanRead",
         "<< /Type /Font /Subtype /Type0 /BaseFont /Foo /Encoding /Identity-H /DescendantFonts [11 0 R] >>",
         {{11, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Foo /DW 900"
               " /W [/a 1 [500 /b 700] (s) 5 3 100 10 12 800 99] >>"}},
         "",
         QString(),
         {{1, 0.5f}, {2, 0.9f}, {3, 0.7f}, {5, 0.9f}, {11, 0.8f}}},
        // Symbol and ZapfDingbats draw their own glyphs at their codes: read as Latin letters,
        // a star would come out "K" and a sum "\xE5".
        {"SymbolReadsGreekAndMathematicsThroughItsOwnEncoding",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Symbol >>",
         {},
         "abDW\xE5\xA5 ",
         units({0x03B1, 0x03B2, 0x2206, 0x2126, 0x2211, 0x221E, u' '}),
         {{0x61, 0.631f}, {0x44, 0.612f}, {0xE5, 0.713f}, {0x20, 0.25f}}},
        {"ZapfDingbatsReadsDingbats",
         "<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>",
         {},
         "!HK\xAC ",
         units({0x2701, 0x2605, 0x272B, 0x2460, u' '}),
         {{0x21, 0.974f}, {0x4B, 0.841f}, {0x20, 0.278f}}},
        {"ZapfDifferencesWithoutWidthsTakeTheTextAndWidthOfTheGlyphTheyName",
         "<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats /Encoding << /Differences [65 /a20 /a1 /space] >> >>",
         {},
         "ABCK",
         units({0x2714, 0x2701, u' ', 0x272B}),
         {{65, 0.846f}, {66, 0.974f}, {67, 0.278f}, {0x4B, 0.841f}}},
        {"EmbeddedSubsetSymbolTrueTypeReadsGreekUnderItsOwnWidths",
         "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+SymbolMT /FirstChar 97 /LastChar 98 /Widths [600 500]"
         " /FontDescriptor 11 0 R >>",
         {{11, "<< /Type /FontDescriptor /FontName /ABCDEF+SymbolMT /Flags 4 >>"}},
         "ab",
         units({0x03B1, 0x03B2}),
         {{97, 0.6f}, {98, 0.5f}}},
        {"AZapfProgramsOwnEncodingNamesItsDingbats",
         "<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats /FontDescriptor 11 0 R >>",
         {{11, "<< /Type /FontDescriptor /FontName /ZapfDingbats /Flags 4 /FontFile 12 0 R >>"},
          {12, "<< /Length 81 >>\nstream\n/Encoding 256 array\ndup 65 /a20 put\ndup 66 /a1 put\nreadonly def\n"
               "currentfile eexec\nendstream"}},
         "AB!",
         units({0x2714, 0x2701, 0x2701}),
         {{65, 0.846f}, {66, 0.974f}, {0x21, 0.974f}}},
        {"ASymbolFontsToUnicodeWins",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Symbol /ToUnicode 12 0 R >>",
         {{12, kOneByteToUnicode}},
         "Aa",
         units({u'Z', u'a'}),
         {{0x61, 0.631f}}},
        {"DingbatNamesAreDingbatsOnlyInADingbatFont",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Foo /FirstChar 65 /LastChar 65 /Widths [500]"
         " /Encoding << /Differences [65 /a1] >> >>",
         {},
         "A",
         QStringLiteral(" "),
         {}},
        // A ligature is one code and one width, but its letters in the text, wherever the
        // ligature character comes from.
        {"LigatureCharactersOfAToUnicodeReadAsTheirLetters",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 128 /LastChar 135 /Widths [1 2 3 4 5 6 7 8]"
         " /ToUnicode 12 0 R >>",
         {{12, cmapStream("1 begincodespacerange <00> <FF> endcodespacerange\n"
                          "1 beginbfrange <80> <86> <FB00> endbfrange\n1 beginbfchar <87> <0066FB01> endbfchar")}},
         "\x80\x81\x82\x83\x84\x85\x86\x87",
         QStringLiteral("fffiflffifflststffi"),
         {{0x80, 0.001f}, {0x83, 0.004f}}},
        {"LigatureGlyphNamesSingleJoinedAndSuffixedReadAsTheirLetters",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Foo /FirstChar 65 /LastChar 73 /Widths [1 2 3 4 5 6 7 8 9]"
         " /Encoding << /Differences [65 /fi /f_f_i /T_h /s_t.alt /uniFB04 /f__i /f_bogus /_i /f_i_] >> >>",
         {},
         "ABCDEFGHI",
         QStringLiteral("fiffiThstffl    "),
         {{65, 0.001f}, {66, 0.002f}}},
        {"UniNamesOfSeveralCodePointsGiveEveryOne",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Foo /FirstChar 65 /LastChar 70 /Widths [1 2 3 4 5 6]"
         " /Encoding << /Differences [65 /uni00660069 /uni00540068.alt /uni0066_uni00660069 /u1F600_T"
         " /uni0066D800 /uni006600] >> >>",
         {},
         "ABCDEF",
         units({u'f', u'i', u'T', u'h', u'f', u'f', u'i', 0xD83D, 0xDE00, u'T', u' ', u' '}),
         {{65, 0.001f}}},
        // A base-14 face without Widths measures each code by the glyph its encoding names there,
        // wherever ISOLatin1 puts another glyph at that code.
        {"StandardFaceWithoutEncodingMeasuresStandardEncodingsGlyphs",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
         {},
         "\xAE\xAF\xE1",
         units({u'f', u'i', u'f', u'l', 0x00C6}),
         {{0xAE, 0.5f}, {0xAF, 0.5f}, {0xE1, 1.0f}, {0x41, 0.667f}, {0x80, 0.0f}}},
        {"StandardFaceWithStandardBaseAndDifferencesMeasuresTheNamedGlyphs",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman"
         " /Encoding << /BaseEncoding /StandardEncoding /Differences [65 /fl /registered] >> >>",
         {},
         "\xAE",
         QStringLiteral("fi"),
         {{0xAE, 0.556f}, {65, 0.556f}, {66, 0.76f}, {0xE1, 0.889f}}},
        {"StandardFaceWithWinAnsiMeasuresWinAnsiGlyphs",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding >>",
         {},
         "\x93",
         units({0x201C}),
         {{0x93, 0.444f}, {0x80, 0.5f}, {0xAE, 0.76f}, {0xA0, 0.25f}, {0xAD, 0.333f}}},
        {"StandardFaceWithMacRomanMeasuresMacRomanGlyphs",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Courier-Bold /Encoding /MacRomanEncoding >>",
         {},
         "\xDE",
         QStringLiteral("fi"),
         {{0xDE, 0.6f}, {0x80, 0.6f}}},
        {"StandardEncodingLigaturesReadAsTheirLetters",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>",
         {},
         "\xAE\xAF",
         QStringLiteral("fifl"),
         {}},
        {"WidthsThatReferToThemselvesReadAsAbsent",
         "<< /Type /Font /Subtype /TrueType /BaseFont /Helvetica /FirstChar 65 /LastChar 65 /Widths 11 0 R"
         " /DescendantFonts [10 0 R] /FontDescriptor 10 0 R >>",
         {{11, "11 0 R"}},
         "A",
         QStringLiteral("A"),
         {}},
    };
}

TEST(KVPDFFontTest, CodesGiveTheirTextAndWidths)
{
    for (const FontCase &c : fontCases()) {
        SCOPED_TRACE(c.name);
        // Made before the fixture, so that it is already in place when the broken fonts are read
        // and log their complaints. Each row gets a new one.
        KVPDFLogCapture quiet;
        FontFixture fixture(c.font, c.extra);
        // A failed assertion here leaves the whole test, so the rows after it do not run; the
        // expectations below let the loop go on.
        ASSERT_TRUE(fixture.font);
        EXPECT_EQ(fixture.font->stringForData(c.bytes), c.text);
        // Compared within a tolerance, since a width such as 0.333 is the result of float
        // arithmetic and need not match the literal bit for bit.
        for (const CodeWidth &w : c.widths)
            EXPECT_NEAR(fixture.font->glyphWidth(w.code), w.width, 1e-5) << "code " << w.code;
    }
}

TEST(KVPDFFontTest, UnknownGlyphNameIsLoggedOnce)
{
    // The capture has to exist before the fixture, because the message is logged while the page
    // sets up its fonts.
    KVPDFLogCapture capture;
    FontFixture fixture("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Differences [65 /bullet /foo] >> >>");
    ASSERT_TRUE(fixture.font);
    // Filtering keeps the messages that contain this text. /bullet is a known name and must not
    // add one, and /foo must be reported once however often the encoding is gone through during
    // setup.
    EXPECT_EQ(capture.messages.filter(QStringLiteral("Name: foo not found among font glyph names")).size(), 1);
}

// A /LastChar of 4000000000 does not fit a signed 32-bit integer, and taken at its word would ask
// for billions of widths. The range is cut to a fixed count instead, and the font is still usable.
TEST(KVPDFFontTest, LastCharFarAboveFirstCharIsCut)
{
    KVPDFLogCapture quiet;
    FontFixture fixture("<< /Type /Font /Subtype /TrueType /BaseFont /Foo /FirstChar 10 /LastChar 4000000000 /Widths [600] >>");
    ASSERT_TRUE(fixture.font);
    // Both ends count, hence the + 1: with /FirstChar 10, the last character must come out as 10 +
    // kMaxWidths - 1.
    EXPECT_EQ(fixture.font->lastChar() - fixture.font->firstChar() + 1, KVPDFFont::kMaxWidths);
    // Only an upper bound, as the file gives a single width and the test does not settle how far
    // the list is filled up.
    EXPECT_LE(fixture.font->widths().size(), size_t(KVPDFFont::kMaxWidths));
}

// Shift-JIS bytes through the predefined 90ms-RKSJ-H map and Adobe-Japan1-UCS2: one- and
// two-byte codes in one string.
TEST(KVPDFFontTest, NamedCMapReadsMixedLengthCodesAndUnicodeByCID)
{
    // The font has no /ToUnicode, so its text has to go from code to CID by the encoding map and
    // from CID to Unicode by the collection that /CIDSystemInfo names.
    FontFixture fixture("<< /Type /Font /Subtype /Type0 /BaseFont /MS-Mincho /Encoding /90ms-RKSJ-H /DescendantFonts [11 0 R] >>",
                        {{11, "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /MS-Mincho"
                              " /CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 2 >>"
                              " /W [264 [500] 633 [1000]] >>"}});
    ASSERT_TRUE(fixture.font);
    // Splits as 41, 93fa, 967b, 8cea, 8365, 8358, 8367: one single byte and six pairs, 13 bytes
    // for seven characters.
    const QByteArray bytes = QByteArray::fromHex("4193fa967b8cea836583588367");
    EXPECT_EQ(fixture.font->stringForData(bytes), QStringLiteral("A日本語テスト"));
    std::vector<int> lengths;
    qsizetype position = 0;
    uint32_t code = 0;
    int length = 0;
    // Each call moves `position` past the code it read and returns false when the string is used
    // up, which ends the loop. Only the lengths are kept, as the text check above already covers
    // the codes.
    while (fixture.font->nextCode(bytes, position, code, length))
        lengths.push_back(length);
    EXPECT_EQ(lengths, (std::vector<int>{1, 2, 2, 2, 2, 2, 2}));
    // The map gives ASCII codes the proportional CIDs from 231 on.
    EXPECT_EQ(fixture.font->cidForCode(0x41), 264u);
    // Code 0x41 lies 33 after the space at 0x20, and 231 + 33 = 264, the CID to which /W gives
    // 500.
    EXPECT_FLOAT_EQ(fixture.font->glyphWidth(0x41), 0.5f);
    // The descendant font sets no /DW, so the format's default of 1000 applies, which is 1.0.
    EXPECT_FLOAT_EQ(fixture.font->glyphWidth(0x93FA), 1.0f); // DW
}

// With neither /Widths nor a base-14 name to go by, the widths have to be measured on a system
// font. The font must still be made, with a message in the log.
TEST(KVPDFFontTest, FontWithoutWidthsOrKnownNameMeasuresInsteadOfFailing)
{
    KVPDFLogCapture capture;
    FontFixture fixture("<< /Type /Font /Subtype /TrueType /BaseFont /Verdana >>");
    ASSERT_TRUE(fixture.font);
    EXPECT_TRUE(capture.contains(QStringLiteral("no widths and no known name")));
    ASSERT_TRUE(fixture.font->fontForWidths());
    // Which face stands in depends on the machine, and there may be none. So the measurements are
    // checked only when a face was found, and then only by their order and sign, not by exact
    // values.
    if (fixture.font->fontForWidths()->hasFace()) {
        EXPECT_GT(fixture.font->glyphWidth('W'), fixture.font->glyphWidth('i'));
        EXPECT_GT(fixture.font->ascent(), 0.0f);
        // Descent is measured from the baseline upwards, so a part below the line is negative.
        EXPECT_LT(fixture.font->descent(), 0.0f);
    }
    // The lock is free again: another setup on the same thread does not block.
    EXPECT_TRUE(KVPDFPageLock.try_lock());
    // Gives back the lock that the check above took, so that it is not still held when later tests
    // set up their fonts.
    KVPDFPageLock.unlock();
}

// The descriptor's metrics are in thousandths like the widths, so /Ascent 700 reads as 0.7 and
// /Descent -200 as -0.2, with its sign kept.
TEST(KVPDFFontTest, MetricsComeFromTheDescriptorThenTheBoundingBox)
{
    FontFixture withDescriptor("<< /Type /Font /Subtype /Type1 /BaseFont /Foo /FirstChar 65 /LastChar 65 /Widths [500]"
                               " /FontDescriptor 11 0 R >>",
                               {{11, "<< /Type /FontDescriptor /FontName /Foo /Flags 34 /Ascent 700 /Descent -200 >>"}});
    ASSERT_TRUE(withDescriptor.font);
    EXPECT_FLOAT_EQ(withDescriptor.font->ascent(), 0.7f);
    EXPECT_FLOAT_EQ(withDescriptor.font->descent(), -0.2f);
    // The flags are a bit field and come back as written, without the scaling applied to the
    // metrics.
    EXPECT_EQ(withDescriptor.font->descriptorFlags(), 34);
    EXPECT_EQ(withDescriptor.font->fontName(), QStringLiteral("Foo"));
    EXPECT_EQ(withDescriptor.font->description(), QStringLiteral("Foo Type1"));
}

TEST(KVPDFFontTest, NameHelpers)
{
    // Short font names are turned into the full standard ones; a name that is not among them, such
    // as Verdana below, comes back unchanged.
    EXPECT_EQ(KVPDFFont::regularName(QStringLiteral("TiOb")), QStringLiteral("Times-Italic"));
    EXPECT_EQ(KVPDFFont::regularName(QStringLiteral("Helv")), QStringLiteral("Helvetica"));
    EXPECT_EQ(KVPDFFont::regularName(QStringLiteral("Verdana")), QStringLiteral("Verdana"));

    auto bold = KVSystemFont::fontWithName(QStringLiteral("Helvetica-Bold"), 12);
    // Checked before use, because the next line dereferences the font.
    ASSERT_TRUE(bold);
    EXPECT_EQ(KVPDFFont::abbreviatedNameForFont(*bold)->bytes(), QByteArray("HelveticaBold"));

    // The first argument becomes the /Name entry and the second the /BaseFont, and the result is a
    // font dictionary, not yet a font that measures text.
    auto made = KVPDFFont::fontWithName(QStringLiteral("F7"), QStringLiteral("Times-Roman"));
    EXPECT_EQ(made->nameForKey("Type"), QByteArray("Font"));
    EXPECT_EQ(made->nameForKey("Subtype"), QByteArray("Type1"));
    EXPECT_EQ(made->nameForKey("Name"), QByteArray("F7"));
    EXPECT_EQ(made->nameForKey("BaseFont"), QByteArray("Times-Roman"));
    // This compares pointers: the new dictionary must hold the one shared encoding object and not
    // an equal copy. The check on `encoding` below shows that repeated calls hand out the same
    // object.
    EXPECT_EQ(made->objectForKey("Encoding"), KVPDFFont::encodingObject());

    auto encoding = KVPDFFont::encodingObject();
    EXPECT_EQ(encoding, KVPDFFont::encodingObject());
    auto differences = kv_cast<KVPDFObjectArray>(encoding->objectForKey("Differences"));
    ASSERT_TRUE(differences);
    // Collects the array as it would stand in a file, names with their slash and numbers plain.
    // The same text serves the checks below and then, put in brackets, the font that reads it
    // back.
    QByteArray written;
    for (const auto &element : differences->value()) {
        // A space goes before every element but the first, which the searches below rely on: they
        // match whole names by the spaces around them.
        written += written.isEmpty() ? "" : " ";
        if (auto name = kv_cast<KVPDFObjectName>(element))
            written += "/" + name->bytes();
        else
            written += QByteArray::number(qlonglong(element->longLongValue()));
    }
    EXPECT_TRUE(written.startsWith("24 /breve /caron /circumflex"));
    EXPECT_TRUE(written.contains(" /quotedblright /quotesinglbase /trademark "));
    // A number sets the code for the name after it, and the names that follow count up from there.
    // So /Euro is at 160, and the jump to 164 leaves 161 to 163 without an entry.
    EXPECT_TRUE(written.contains(" 160 /Euro 164 /currency 166 /brokenbar "));
    EXPECT_TRUE(written.endsWith("/yacute /thorn /ydieresis"));
    written = "[" + written + "]";

    // The shared encoding reads back as the Latin-1 repertoire.
    FontFixture fixture("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Differences " + written + " >> >>");
    ASSERT_TRUE(fixture.font);
    // Code 0x27 must read as the straight quote U+0027. StandardEncoding has U+2019 there, as the
    // second row of the table shows, so the array has to name this code itself.
    EXPECT_EQ(fixture.font->stringForData("\x80\xA0\xE9\x27\x60"), units({0x2022, 0x20AC, 0x00E9, 0x0027, 0x0060}));
}

// Sharing goes by the font dictionary and not by the resource name: object 10 is /F1 on two pages
// and /G on the third, and all three must hold the same font object.
TEST(KVPDFFontTest, PagesShareOneFontPerFontDictionary)
{
    PdfBuilder b = PdfBuilder::withPages(3);
    // Objects 3 to 5 are the three pages. /F2 is the plain number 5 here, not a reference, so this
    // entry is no font dictionary at all.
    b.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 10 0 R /F2 5 >> >> >>");
    b.add(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 10 0 R /F9 11 0 R >> >> >>");
    b.add(5, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /G 10 0 R >> >> >>");
    b.add(10, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    b.add(11, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>");
    KVPDFOpenResult result = KVPDFOpenOK;
    auto document = KVPDFDocument::documentWithData(b.build(), &result, {}, KVPDFOpenMode::AsStored);
    ASSERT_TRUE(document);
    ASSERT_EQ(document->pageCount(), 3u);
    // Made after the document is open, so that the search for "F2" sees only messages from setting
    // up the fonts.
    KVPDFLogCapture capture;
    for (const auto &page : document->pages())
        page->setupFontInfo(page->resources());
    // References into the pages' own maps, so no fonts are copied; `first` must not be relied on
    // for entries after the reset at the end.
    const auto &first = document->pageAtIndex(0)->pageFonts();
    const auto &second = document->pageAtIndex(1)->pageFonts();
    const auto &third = document->pageAtIndex(2)->pageFonts();
    // Asserted first, since at() throws when the key is missing.
    ASSERT_EQ(first.count("F1"), 1u);
    EXPECT_EQ(first.count("F2"), 0u); // not a font: logged and left out
    EXPECT_TRUE(capture.contains(QStringLiteral("F2")));
    EXPECT_EQ(first.at("F1"), second.at("F1"));
    EXPECT_EQ(first.at("F1"), third.at("G"));
    EXPECT_NE(first.at("F1"), second.at("F9"));
    // The document must find the same font again from its dictionary alone, which is what lets a
    // later page reuse it.
    EXPECT_EQ(document->lookupFont(*first.at("F1")->fontDictionary()), first.at("F1"));

    // Resetting a page empties its font map, so its fonts have to be set up again before they are
    // looked up there.
    document->pageAtIndex(0)->resetContent();
    EXPECT_TRUE(document->pageAtIndex(0)->pageFonts().empty());
}

TEST(KVPDFFontTest, FontsOfFormsAreFoundAndResourceCyclesEnd)
{
    // The resources are an object of their own, so that a form further down can point back to them
    // and close a circle.
    PdfBuilder b = PdfBuilder::withPages(1, "/MediaBox [0 0 612 792] /Resources 20 0 R");
    b.add(20, "<< /Font << /F1 10 0 R >> /XObject << /Fm0 21 0 R >> >>");
    // The form's resources name the form itself and the page's resources again.
    b.add(21, "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /Font << /F1 11 0 R >>"
              " /XObject << /Me 21 0 R /Up 22 0 R >> >> /Length 0 >>\nstream\n\nendstream");
    // This form has the page's resources as its own, which makes the circle 20, 21, 22, 20; the
    // form in object 21 also names itself, a circle of one step.
    b.add(22, "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources 20 0 R /Length 0 >>\nstream\n\nendstream");
    b.add(10, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    b.add(11, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>");
    KVPDFOpenResult result = KVPDFOpenOK;
    auto document = KVPDFDocument::documentWithData(b.build(), &result, {}, KVPDFOpenMode::AsStored);
    ASSERT_TRUE(document);
    std::vector<QByteArray> paths;
    for (const auto &use : document->pageAtIndex(0)->fontsInResources()) {
        paths.push_back(use.path);
        EXPECT_TRUE(use.font);
    }
    // A path is the names of the forms on the way and then the font's name, joined by slashes.
    // Both fonts are called F1, so only the path tells them apart. The circles add nothing,
    // neither Fm0/Me/F1 nor Fm0/Up/F1, and the page's own font comes before the form's.
    EXPECT_EQ(paths, (std::vector<QByteArray>{"F1", "Fm0/F1"}));
}

} // namespace
