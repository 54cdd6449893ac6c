// Text runs as a page's content makes them: what each show decodes to, where each run lies,
// how far a show moves the text matrix, the rewrites kept for text correction, and which stream
// and bytes a run points into. Every case is a small file made here.
#include "KVPDFContentInterpreter.h"
#include "KVPDFDocument.h"
#include "KVPDFFont.h"
#include "KVPDFGraphicsState.h"
#include "KVPDFLog.h"
#include "KVPDFObjectStream.h"
#include "KVPDFPage.h"
#include "KVPDFTextBlob.h"
#include "KVPDFTextRunBuilder.h"
#include "support/PdfBuilder.h"
#include "support/PdfStreamText.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <vector>

namespace {

// Codes 32..126: the space 0.25 em wide (a gap threshold of 62.5), every other code 0.5 em.
QByteArray simpleFont(const QByteArray &extra = {})
{
    // The array needs LastChar - FirstChar + 1 = 95 entries: this 250 for code 32 (the space),
    // then 94 times 500 for codes 33 to 126. Change one bound and the other places must follow, or
    // the widths shift against their codes.
    QByteArray widths = "250";
    for (int code = 33; code <= 126; ++code)
        widths += " 500";
    // `extra` lands inside the font dictionary, so a test can pass an /Encoding with /Differences.
    // The descriptor is a reference to object 20, which pageWith() adds; a font made here depends
    // on that object being in the same file.
    return "<< /Type /Font /Subtype /Type1 /BaseFont /Testing /FirstChar 32 /LastChar 126 /Widths [" + widths
           + "] /FontDescriptor 20 0 R " + extra + " >>";
}

// With no /W array, /DW 1000 is the width of every code: one em, so 10 units at size 10. There is
// no ToUnicode map either; the text cases rely on a code such as <0041> reading as "A".
QByteArray compositeFont(const QByteArray &encoding)
{
    return "<< /Type /Font /Subtype /Type0 /BaseFont /Wide /Encoding /" + encoding
           + " /DescendantFonts [<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Wide /DW 1000"
             " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor 20 0 R >>] >>";
}

// One page (media box 0 0 612 792 unless `pageKeys` says otherwise) whose resources name
// F1 (one-byte), F2 (Identity-H) and F3 (Identity-V); `more` adds objects from 30 on.
PdfBuilder pageWith(const QByteArray &content, const QByteArray &pageKeys = {},
                    const std::vector<std::pair<int, QByteArray>> &more = {}, const QByteArray &xobjects = {})
{
    // `pageKeys` goes straight into the page dictionary, so it may add keys such as /CropBox. The
    // /XObject entry is written only when `xobjects` names something.
    PdfBuilder b = PdfBuilder::withPages(1, "/MediaBox [0 0 612 792] /Contents 5 0 R " + pageKeys
                                                + " /Resources << /Font << /F1 10 0 R /F2 11 0 R /F3 12 0 R >> "
                                                + (xobjects.isEmpty() ? QByteArray() : "/XObject << " + xobjects + " >> ")
                                                + ">>");
    b.add(5, pdfStream({}, content));
    b.add(10, simpleFont());
    b.add(11, compositeFont("Identity-H"));
    b.add(12, compositeFont("Identity-V"));
    b.add(20, "<< /Type /FontDescriptor /FontName /Testing /Flags 32 /Ascent 750 /Descent -250 /FontBBox [0 -250 1000 750] >>");
    for (const auto &[number, text] : more)
        b.add(number, text);
    return b;
}

// Holds the document together with its page, so both live as long as a test reads the runs. runs()
// dereferences `page` without a check, so it may be called only when parse() got a page.
struct Parsed {
    std::shared_ptr<KVPDFDocument> document;
    std::shared_ptr<KVPDFPage> page;
    const std::vector<std::shared_ptr<KVPDFTextBlob>> &runs() const { return page->textBlobs(); }
};

// Builds the file, opens it from memory and interprets its first page. It returns a value, where
// the ASSERT macros cannot be used, so a file that does not open records a failure here and comes
// back with a null page.
Parsed parse(const PdfBuilder &builder, std::shared_ptr<KVPDFTextRewrites> rewrites = nullptr)
{
    Parsed out;
    // Starting from the failing value makes the check below fail if the open never writes its
    // result.
    KVPDFOpenResult result = KVPDFOpenBroken;
    out.document = KVPDFDocument::documentWithData(builder.build(), &result);
    EXPECT_EQ(result, KVPDFOpenOK);
    if (!out.document)
        return out;
    out.page = out.document->pageAtIndex(0);
    // The table must be set before the parse, because the rewrites are written into it while the
    // runs are made.
    out.page->setRewritesDictionary(std::move(rewrites));
    out.page->parseContent();
    return out;
}

// The bytes a run was made from. The range counts in the decoded data of the run's own content
// object, not in the file, and covers the operand with its delimiters but not the operator. mid()
// cuts a range that passes the end, which then shows up as a mismatch in the comparison.
QByteArray bytesOf(const KVPDFTextBlob &run)
{
    return run.contentObject->decodedData().mid(qsizetype(run.dataRange.location), qsizetype(run.dataRange.length));
}

// ---- What a show decodes to --------------------------------------------------------------

struct TextCase {
    // Becomes part of the test's name, so it must be unique within the suite and made of letters
    // and digits.
    const char *name;
    QByteArray shows; // after "BT /F1 10 Tf 100 700 Td"
    // One entry for each run expected, in the order shown; an empty list means that the shows make
    // no run at all.
    std::vector<std::optional<QString>> texts; // nullopt: the run has no text (no font)
};

class RunText : public testing::TestWithParam<TextCase> { };

TEST_P(RunText, DecodesAsShown)
{
    const TextCase &c = GetParam();
    Parsed parsed = parse(pageWith("BT /F1 10 Tf 100 700 Td " + c.shows + " ET"));
    ASSERT_TRUE(parsed.page);
    // Asserted rather than expected, because the loop indexes the runs by the number of expected
    // texts.
    ASSERT_EQ(parsed.runs().size(), c.texts.size());
    for (size_t k = 0; k < c.texts.size(); ++k) {
        const QString &text = parsed.runs()[k]->string;
        // Qt compares a null QString equal to an empty one, so equality alone could not tell a run
        // without a font from a run whose text is empty. Hence the separate checks of isNull().
        if (c.texts[k]) {
            EXPECT_FALSE(text.isNull()) << k;
            EXPECT_EQ(text, *c.texts[k]) << k;
        } else {
            EXPECT_TRUE(text.isNull()) << k << ": " << text.toStdString();
        }
    }
}

// The strings are escaped twice, for C++ and for PDF: \\101 reaches the file as \101, octal for
// 65, "A". A lone last hex digit is filled with 0, so <41 42 4> ends in 0x40, "@". For gaps in F1
// the threshold is 62.5: -300 opens a gap of 300 and gets a space, -50 does not. The two
// numbers-only shows leave one run between them.
INSTANTIATE_TEST_SUITE_P(
    Cases, RunText,
    testing::Values(TextCase{"OctalEscapes", "(A\\101\\60) Tj", {QStringLiteral("AA0")}},
                    TextCase{"NamedEscapesAndNesting", "(a\\(b\\)\\\\(c)) Tj", {QStringLiteral("a(b)\\(c)")}},
                    TextCase{"HexWithBlanksAndALoneDigit", "<41 42\n4> Tj", {QStringLiteral("AB@")}},
                    TextCase{"WideGapGetsASpace", "[(Hello) -300 (World)] TJ", {QStringLiteral("Hello World")}},
                    TextCase{"NarrowGapGetsNone", "[(Hello) -50 (World)] TJ", {QStringLiteral("HelloWorld")}},
                    TextCase{"GapsAtTheEndsGetNone", "[-300 (ab) -300] TJ", {QStringLiteral("ab")}},
                    TextCase{"AWideGapGetsASpaceWhateverTheTextHolds", "[(a b) -300 (c)] TJ", {QStringLiteral("a b c")}},
                    TextCase{"AGapBesideASpaceGetsNoMore", "[(a ) -300 (c)] TJ", {QStringLiteral("a c")}},
                    TextCase{"TwoByteGap", "/F2 10 Tf [<0041> -2000 <0042>] TJ", {QStringLiteral("A B")}},
                    TextCase{"EmptyStringsMakeNoRun", "() Tj [] TJ", {}},
                    TextCase{"NumbersOnlyMakeAnEmptyRun", "[-250] TJ [0] TJ", {QStringLiteral("")}},
                    TextCase{"MissingFontGivesNullText", "/F9 10 Tf (abc) Tj", {std::nullopt}},
                    TextCase{"QuoteAndDoubleQuoteShowTheirString", "12 TL (x) ' 1 2 (y) \"", {QStringLiteral("x"), QStringLiteral("y")}}),
    [](const testing::TestParamInfo<TextCase> &info) { return info.param.name; });

// ---- Where runs lie and how far a show moves ---------------------------------------------

struct PlaceCase {
    const char *name;
    QByteArray shows; // after "BT /F1 10 Tf 100 700 Td"
    // The origin of each run, numbers-only runs included. In "[(a) -1000 (b)] TJ (c) Tj [500] TJ
    // (d) Tj", a ends at 105, the number adds 10, and b runs from 115 to 120, where c starts. The
    // run of [500] lies at 125 and moves back 5, so d lies at 120.
    std::vector<QPointF> locations;
};

class RunPlace : public testing::TestWithParam<PlaceCase> { };

// The expected places follow from the advances. With 2 Tc, two codes move 2 * (5 + 2) = 14; with 3
// Tw, "a b" moves 5 + 2.5 + 3 + 5 = 15.5. Without a font the glyphs count nothing, so 2 Tc and 1
// Tw move three codes by 3 * 2 + 1 = 7. A rise of 5 under a matrix scaling by 2 from y 50 puts the
// run at 60.
TEST_P(RunPlace, LiesWhereTheMatrixPutsIt)
{
    const PlaceCase &c = GetParam();
    Parsed parsed = parse(pageWith("BT /F1 10 Tf 100 700 Td " + c.shows + " ET"));
    ASSERT_TRUE(parsed.page);
    ASSERT_EQ(parsed.runs().size(), c.locations.size());
    for (size_t k = 0; k < c.locations.size(); ++k) {
        // The tolerance must stay well below 0.04, the distance the snapping cases depend on, or a
        // run that was not snapped would pass too.
        EXPECT_NEAR(parsed.runs()[k]->location.x(), c.locations[k].x(), 1e-4) << k;
        EXPECT_NEAR(parsed.runs()[k]->location.y(), c.locations[k].y(), 1e-4) << k;
    }
}

// F1's codes are 5 units wide at size 10, its space 2.5; F2 and F3 codes 10.
INSTANTIATE_TEST_SUITE_P(
    Cases, RunPlace,
    testing::Values(PlaceCase{"ShowsFollowOneAnother", "(a) Tj (b) Tj (c) Tj", {{100, 700}, {105, 700}, {110, 700}}},
                    PlaceCase{"TJNumbersMove", "[(a) -1000 (b)] TJ (c) Tj [500] TJ (d) Tj",
                              {{100, 700}, {120, 700}, {125, 700}, {120, 700}}},
                    PlaceCase{"LeadingNumberMovesTheStart", "[1000 (a)] TJ (b) Tj", {{90, 700}, {95, 700}}},
                    PlaceCase{"CharacterSpacingPerCode", "2 Tc (ab) Tj (c) Tj", {{100, 700}, {114, 700}}},
                    PlaceCase{"WordSpacingOnOneByteSpace", "3 Tw (a b) Tj (c) Tj", {{100, 700}, {115.5, 700}}},
                    PlaceCase{"NoWordSpacingOnTwoByteCodes", "/F2 10 Tf 3 Tw <00410020> Tj <0042> Tj", {{100, 700}, {120, 700}}},
                    PlaceCase{"HorizontalScaling", "50 Tz (ab) Tj (c) Tj", {{100, 700}, {105, 700}}},
                    PlaceCase{"Tz12", "12 Tz (a) Tj (b) Tj", {{100, 700}, {100.6, 700}}},
                    PlaceCase{"MissingFontMovesBySpacingOnly", "/F9 10 Tf 2 Tc 1 Tw (a b) Tj (c) Tj", {{100, 700}, {107, 700}}},
                    PlaceCase{"VerticalFontMovesDown", "/F3 10 Tf <00410042> Tj <0043> Tj", {{100, 700}, {100, 680}}},
                    PlaceCase{"QuoteMovesToTheNextLine", "14 TL (a) Tj (b) ' 0 0 (c) \"", {{100, 700}, {100, 686}, {100, 672}}},
                    PlaceCase{"RiseAndScaledMatrix", "5 Ts 2 0 0 2 50 50 Tm (a) Tj (b) Tj", {{50, 60}, {60, 60}}},
                    PlaceCase{"SnapsWithinTolerance", "(a) Tj ET BT /F1 10 Tf 200 700.04 Td (b) Tj", {{100, 700}, {200, 700}}},
                    PlaceCase{"KeepsItsOwnYBeyondIt", "(a) Tj ET BT /F1 10 Tf 200 700.06 Td (b) Tj", {{100, 700}, {200, 700.06}}}),
    [](const testing::TestParamInfo<PlaceCase> &info) { return info.param.name; });

TEST(KVPDFTextRunTest, SnappedRunTakesThePreviousYExactly)
{
    Parsed parsed = parse(pageWith("BT /F1 10 Tf 100 700.01 Td (a) Tj ET BT /F1 10 Tf 200 700.05 Td (b) Tj ET"));
    ASSERT_EQ(parsed.runs().size(), 2u);
    // Compared exactly, unlike in the cases above: the second run, 0.04 higher, must take over the
    // very value of the first, not one close to it.
    EXPECT_EQ(parsed.runs()[1]->location.y(), parsed.runs()[0]->location.y());
}

TEST(KVPDFTextRunTest, AscentAndDescentFollowTheRenderingMatrix)
{
    // Tz scales across only: the ascent stays 0.75 em of size 10.
    Parsed parsed = parse(pageWith("BT /F1 10 Tf 12 Tz (a) Tj /F9 10 Tf 1 0 0 -2 0 0 Tm (b) Tj ET"));
    ASSERT_EQ(parsed.runs().size(), 2u);
    // The descriptor's 750 and -250 thousandths at size 10 give 7.5 and -2.5.
    EXPECT_FLOAT_EQ(parsed.runs()[0]->ascent, 7.5f);
    EXPECT_FLOAT_EQ(parsed.runs()[0]->descent, -2.5f);
    // No font: one em each way, however the matrix flips.
    EXPECT_FLOAT_EQ(parsed.runs()[1]->ascent, 20.0f);
    // Size 10 under a vertical scale of -2 gives a magnitude of 20; a sign taken from the matrix
    // would swap ascent and descent.
    EXPECT_FLOAT_EQ(parsed.runs()[1]->descent, -20.0f);
}

TEST(KVPDFTextRunTest, NumbersOnlyRunIsAsWideAsItsGap)
{
    struct Case {
        QByteArray matrix;
        float width;
    };
    // 250 thousandths of 10 units, in page units: scaled by the text matrix.
    for (const Case &c : {Case{"1 0 0 1 100 700 Tm", 2.5f}, Case{"2 0 0 2 100 700 Tm", 5.0f}}) {
        Parsed parsed = parse(pageWith("BT /F1 10 Tf " + c.matrix + " (a) Tj [-250] TJ (b) Tj ET"));
        // The array without a string counts as a run of its own, between a and b.
        ASSERT_EQ(parsed.runs().size(), 3u) << c.matrix.constData();
        const KVPDFTextBlob &spacer = *parsed.runs()[1];
        EXPECT_EQ(spacer.string, QString(QLatin1String(""))) << c.matrix.constData();
        EXPECT_FALSE(spacer.string.isNull());
        EXPECT_FLOAT_EQ(spacer.width, c.width) << c.matrix.constData();
        // The range takes in the brackets and stops before the operator.
        EXPECT_EQ(bytesOf(spacer), QByteArray("[-250]"));
        // The gap moved the next run by the same width.
        EXPECT_NEAR(parsed.runs()[2]->location.x() - spacer.location.x(), c.width, 1e-4) << c.matrix.constData();
    }
}

// ---- Rewrites for text correction ----------------------------------------------------------

struct RewriteCase {
    const char *name;
    QByteArray shows; // after "BT /F1 10 Tf 100 700 Td"
    // The operators expected in place of the whole show, compared byte for byte: the two blanks
    // after T* and the letter case of hex digits (<0a>, but <FEFF>) both count.
    QByteArray rewrite;
};

class RunRewrite : public testing::TestWithParam<RewriteCase> { };

// Each case makes a single run, since a TJ array is one run however many strings it holds, and the
// table must then hold exactly one entry, keyed by the run's address.
TEST_P(RunRewrite, WritesOneOperatorPerCode)
{
    const RewriteCase &c = GetParam();
    auto rewrites = std::make_shared<KVPDFTextRewrites>();
    Parsed parsed = parse(pageWith("BT /F1 10 Tf 100 700 Td " + c.shows + " ET"), rewrites);
    ASSERT_EQ(parsed.runs().size(), 1u);
    ASSERT_EQ(rewrites->size(), 1u);
    EXPECT_EQ(rewrites->at(parsed.runs()[0].get()), c.rewrite);
}

// A number stays with the code after it: [(A) -20 (B)] becomes (A) Tj [-20 (B)] TJ. When the gap
// is wide enough for a space, the inserted space takes the number instead. Inside a literal string
// a backslash before a line end drops both, while a bare CR and a CR LF pair each read as one
// 0x0a. FEFF would be a byte order mark in a UTF-16 text string, but in a show it has to stay a
// code.
INSTANTIATE_TEST_SUITE_P(
    Cases, RunRewrite,
    testing::Values(RewriteCase{"OneByte", "(Hi) Tj", "(H) Tj (i) Tj"},
                    RewriteCase{"NumberBeforeACode", "[(A) -20 (B)] TJ", "(A) Tj [-20 (B)] TJ"},
                    RewriteCase{"QuoteWithParentheses", "(a(b)c) '", "T*  (a) Tj (\\() Tj (b) Tj (\\)) Tj (c) Tj"},
                    RewriteCase{"DoubleQuote", "1 2 (x) \"", "T*  (x) Tj"},
                    RewriteCase{"UnprintableAndBackslash", "<01 5C> Tj", "<01> Tj (\\\\) Tj"},
                    RewriteCase{"LineContinuationAndCR", "(a\\\nb\rc\r\nd) Tj", "(a) Tj (b) Tj <0a> Tj (c) Tj <0a> Tj (d) Tj"},
                    RewriteCase{"GapSpaceTakesTheNumber", "[(a) -300 (b)] TJ", "(a) Tj [-300 ( )] TJ (b) Tj"},
                    RewriteCase{"LeadingGapIsNoSpace", "[-300 (a)] TJ", "[-300 (a)] TJ"},
                    RewriteCase{"TrailingNumberKept", "[(a) -20] TJ", "(a) Tj [-20] TJ"},
                    RewriteCase{"TwoByteCodes", "/F2 10 Tf <00410042> Tj", "<0041> Tj <0042> Tj"},
                    RewriteCase{"TwoByteCodeFEFFIsACode", "/F2 10 Tf <FEFF0041> Tj", "<FEFF> Tj <0041> Tj"},
                    RewriteCase{"TwoByteGapSpace", "/F2 10 Tf [<0041> -2000 <0042>] TJ", "<0041> Tj [-2000 <0020>] TJ <0042> Tj"}),
    [](const testing::TestParamInfo<RewriteCase> &info) { return info.param.name; });

TEST(KVPDFTextRunTest, NoRewritesUnlessATableIsSet)
{
    Parsed parsed = parse(pageWith("BT /F1 10 Tf (a) Tj ET"));
    ASSERT_EQ(parsed.runs().size(), 1u);
    // Parsing must not create a table by itself when none was given.
    EXPECT_EQ(parsed.page->rewritesDictionary(), nullptr);
}

// ---- Streams, forms, crop box, the page's lists ---------------------------------------------

TEST(KVPDFTextRunTest, FormTextUsesTheFormsMatrixFontAndDataAndTheCropCorner)
{
    // The form's own /F1 draws "B" as "Z"; its second show uses the font the page set before
    // the Do, whose name the form's resources also use.
    const QByteArray formData = "BT 5 5 Td (B) Tj ET BT /F1 10 Tf 5 5 Td (B) Tj ET";
    // The cm is not enclosed in q and Q, so it still holds at the Do and moves the form's text as
    // well as the A. The second Tf is the font and size in force when the form starts, whose first
    // show sets neither.
    const QByteArray page = "1 0 0 1 100 100 cm BT /F1 10 Tf (A) Tj ET BT /F1 10 Tf /Fm1 Do ET";
    Parsed parsed = parse(pageWith(page, "/CropBox [36 36 612 792]",
                                   {{30, pdfStream("/Type /XObject /Subtype /Form /BBox [0 0 50 50] /Matrix [2 0 0 2 10 20]"
                                                " /Resources << /Font << /F1 31 0 R >> >>",
                                                formData)},
                                    {31, simpleFont("/Encoding << /Differences [66 /Z] >>")}},
                                   "/Fm1 30 0 R"));
    ASSERT_TRUE(parsed.page);
    const auto &runs = parsed.runs();
    ASSERT_EQ(runs.size(), 3u);
    // Page space less the crop corner: (100, 100) - (36, 36).
    EXPECT_NEAR(runs[0]->location.x(), 64, 1e-9);
    EXPECT_NEAR(runs[0]->location.y(), 64, 1e-9);
    // (5, 5) through the form matrix is (20, 30); then the page's cm and the crop corner.
    for (size_t k : {1u, 2u}) {
        // In full: x is 2 * 5 + 10 + 100 - 36 = 84 and y is 2 * 5 + 20 + 100 - 36 = 94.
        EXPECT_NEAR(runs[k]->location.x(), 84, 1e-9) << k;
        EXPECT_NEAR(runs[k]->location.y(), 94, 1e-9) << k;
        // Object 30 is the form's stream, so the ranges count in the form's data and not in the
        // page's. Both shows have equal bytes at different places.
        EXPECT_EQ(runs[k]->contentObject->objectNumber(), 30u) << k;
        EXPECT_EQ(bytesOf(*runs[k]), QByteArray("(B)")) << k;
    }
    // The same code 66 reads as B in the page's font and as Z through the form's /Differences,
    // which shows which font each run took.
    EXPECT_EQ(runs[1]->string, QStringLiteral("B"));
    EXPECT_EQ(runs[2]->string, QStringLiteral("Z"));
    EXPECT_NE(runs[1]->font, runs[2]->font);
    // Pointer equality: the form inherits the page's font object itself.
    EXPECT_EQ(runs[0]->font, runs[1]->font);
    // The page's own /F1 keeps its name among the page's fonts.
    ASSERT_TRUE(parsed.page->pageFonts().count("F1"));
    EXPECT_EQ(parsed.page->pageFonts().at("F1"), runs[0]->font);
    EXPECT_EQ(runs[0]->contentObject->objectNumber(), 5u);
    EXPECT_EQ(bytesOf(*runs[0]), QByteArray("(A)"));
}

TEST(KVPDFTextRunTest, FormFontFillsOnlyAFreeName)
{
    Parsed parsed = parse(pageWith("/Fm1 Do BT /F1 10 Tf (a) Tj /F7 10 Tf (b) Tj ET", {},
                                   {{30, pdfStream("/Type /XObject /Subtype /Form /BBox [0 0 50 50]"
                                                " /Resources << /Font << /F1 31 0 R /F7 31 0 R >> >>",
                                                "BT /F1 10 Tf (x) Tj /F7 10 Tf (y) Tj ET")},
                                    {31, simpleFont("/Encoding << /Differences [120 /Z] >>")}},
                                   "/Fm1 30 0 R"));
    const auto &runs = parsed.runs();
    // Runs come in painting order. The Do stands first, so 0 and 1 are the form's x and y, and 2
    // and 3 are the page's a and b.
    ASSERT_EQ(runs.size(), 4u);
    const auto &fonts = parsed.page->pageFonts();
    // Met first in the form, F1 still ends up the page's; F7, which the page lacks, the form's.
    EXPECT_EQ(fonts.at("F1"), runs[2]->font);
    EXPECT_EQ(fonts.at("F7"), runs[1]->font);
    EXPECT_TRUE(runs[3]->string.isNull()); // the page has no F7 of its own
}

TEST(KVPDFTextRunTest, RunsOfSeveralStreamsPointIntoTheJoin)
{
    PdfBuilder b = pageWith({});
    // Replaces the whole page dictionary, object 3, so the media box and the fonts have to be
    // given again. Object 10 and its descriptor stay as pageWith() added them.
    b.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents [5 0 R 6 0 R]"
             " /Resources << /Font << /F1 10 0 R >> >> >>");
    b.add(5, pdfStream({}, "BT /F1 10 Tf 100 700 Td (a) Tj ET"));
    b.add(6, pdfStream({}, "BT /F1 10 Tf 100 600 Td [(b) -10 (c)] TJ ET"));
    Parsed parsed = parse(b);
    ASSERT_TRUE(parsed.page);
    const auto &runs = parsed.runs();
    ASSERT_EQ(runs.size(), 2u);
    // With several content streams the runs refer to one joined stream instead of objects 5 and 6.
    // The second run's range therefore counts from the start of the join, past all of the first
    // stream's data.
    ASSERT_TRUE(parsed.page->potentialNewStream());
    for (const auto &run : runs)
        EXPECT_EQ(run->contentObject, parsed.page->potentialNewStream());
    EXPECT_EQ(bytesOf(*runs[0]), QByteArray("(a)"));
    EXPECT_EQ(bytesOf(*runs[1]), QByteArray("[(b) -10 (c)]"));
    // The gap of 10 is below the threshold of 62.5, so no space comes between the letters.
    EXPECT_EQ(runs[1]->string, QStringLiteral("bc"));
}

TEST(KVPDFTextRunTest, ResetEmptiesRunsAndRewritesAndAParseMakesThemAgain)
{
    auto rewrites = std::make_shared<KVPDFTextRewrites>();
    Parsed parsed = parse(pageWith("BT /F1 10 Tf (ab) Tj (c) Tj ET"), rewrites);
    ASSERT_EQ(parsed.runs().size(), 2u);
    EXPECT_EQ(rewrites->size(), 2u);
    // Checked before the reset, so that the empty list after it proves the reset's work.
    EXPECT_FALSE(parsed.page->pageFonts().empty());

    parsed.page->resetContent();
    EXPECT_TRUE(parsed.page->textBlobs().empty());
    EXPECT_TRUE(parsed.page->pageFonts().empty());
    // The keys are plain addresses of runs, so entries that outlived their runs would point
    // nowhere and might even match a later run at the same address.
    EXPECT_TRUE(rewrites->empty());
    // Only the contents go; the page keeps the same table, so the next parse fills it again
    // without another call to set it.
    EXPECT_EQ(parsed.page->rewritesDictionary(), rewrites);

    parsed.page->parseContent();
    ASSERT_EQ(parsed.runs().size(), 2u);
    EXPECT_EQ(rewrites->size(), 2u);
    // Looked up by the address of the new run, so the entry must come from the second parse.
    EXPECT_EQ(rewrites->at(parsed.runs()[1].get()), QByteArray("(c) Tj"));
}

TEST(KVPDFTextRunTest, RangeOutsideTheDataIsLoggedAndMakesNoRun)
{
    Parsed parsed = parse(pageWith("BT ET"));
    ASSERT_TRUE(parsed.page);
    std::vector<std::shared_ptr<KVPDFTextBlob>> runs;
    // The builder is driven directly and collects into the local vector, leaving the page's own
    // list out of it. The page only has to exist, so its content is an empty text object.
    KVPDFTextRunBuilder builder(*parsed.page, nullptr, runs);
    const QByteArray data = "(abc) Tj";
    // Starts at 4 and runs for 10 bytes, to 14, while the data has only 8.
    const KVPDFContentOperand operand{KVPDFContentOperand::String, {4, 10}, 0};
    KVPDFContentEvent event;
    event.op = KVPDFContentOp::Tj;
    // The span and the data pointer refer to the locals above without copying, so those must
    // outlive the call to show().
    event.operands = std::span<const KVPDFContentOperand>(&operand, 1);
    event.data = &data;
    KVPDFGraphicsState state;
    // Has to exist before show() runs, to catch the message it logs.
    KVPDFLogCapture log;
    builder.show(event, state);
    EXPECT_TRUE(runs.empty());
    EXPECT_TRUE(log.contains(QStringLiteral("Failed to parse text blob. Content out of range.")));
    // A show that fails must not advance the text position: the matrix is still the identity it
    // started as.
    EXPECT_EQ(state.textMatrix, QTransform());
}

} // namespace
