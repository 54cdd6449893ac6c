// The page text that search and selection prepare: run order and lines, fonts of the page
// string, crop box, column order, paragraph spacing, links, hit tests, copies and resets.
// Every case is a small file made here; column order paints a page's paths itself or draws the
// page through the poppler imager.
#include "KVPDFBaseline.h"
#include "KVPDFDocument.h"
#include "KVPDFFont.h"
#include "KVPDFLog.h"
#include "KVPDFPage.h"
#include "KVPDFPageString.h"
#include "KVPDFServices.h"
#include "KVPDFTextBlob.h"
#include "KVSystemFont.h"
#include "support/CorpusManifest.h"
#include "support/EndlessFormPdf.h"
#include "support/ImagerServices.h"
#include "support/PdfBuilder.h"
#include "support/PdfStreamText.h"
#include "support/StuckImager.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <memory>
#include <vector>

namespace {

// F1 has widths (codes 32..126: the space 0.25 em, the rest 0.5 em) and the name Helvetica;
// F2 is a subset of Times-Roman; F3 has no name and a descriptor saying Serif and ForceBold, F4
// none and one saying Nonsymbolic.
PdfBuilder pageWith(const QByteArray &content, const QByteArray &pageKeys = "/MediaBox [0 0 612 792]")
{
    QByteArray widths = "250";
    for (int code = 33; code <= 126; ++code)
        widths += " 500";
    const QByteArray simple = "/FirstChar 32 /LastChar 126 /Widths [" + widths + "]";
    PdfBuilder b = PdfBuilder::withPages(
        1, pageKeys + " /Contents 5 0 R /Resources << /Font << /F1 10 0 R /F2 11 0 R /F3 12 0 R /F4 13 0 R >> >>");
    b.add(5, pdfStream(content));
    b.add(10, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica " + simple + " >>");
    b.add(11, "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Times-Roman " + simple
                  + " /FontDescriptor << /Type /FontDescriptor /FontName /ABCDEF+Times-Roman /Flags 34 >> >>");
    b.add(12, "<< /Type /Font /Subtype /Type3 " + simple
                  + " /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 1000 1000] /CharProcs << >> /Encoding << /Differences [] >>"
                    " /FontDescriptor << /Type /FontDescriptor /Flags 262146 >> >>");
    b.add(13, "<< /Type /Font /Subtype /Type3 " + simple
                  + " /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 1000 1000] /CharProcs << >> /Encoding << /Differences [] >>"
                    " /FontDescriptor << /Type /FontDescriptor /Flags 32 >> >>");
    return b;
}

struct Prepared {
    std::shared_ptr<KVPDFDocument> document;
    std::shared_ptr<KVPDFPage> page;
};

Prepared open(const PdfBuilder &builder)
{
    Prepared out;
    KVPDFOpenResult result = KVPDFOpenBroken;
    out.document = KVPDFDocument::documentWithData(builder.build(), &result);
    EXPECT_EQ(result, KVPDFOpenOK);
    if (out.document)
        out.page = out.document->pageAtIndex(0);
    return out;
}

// "BT /F1 10 Tf x y Td (text) Tj ET" for each (x, y, text).
struct Show {
    double x, y;
    QByteArray text;
};
QByteArray shows(const std::vector<Show> &list, const QByteArray &font = "/F1 10 Tf")
{
    QByteArray content;
    for (const Show &s : list)
        content += "BT " + font + ' ' + QByteArray::number(s.x) + ' ' + QByteArray::number(s.y) + " Td (" + s.text + ") Tj ET\n";
    return content;
}

std::vector<QString> lineTexts(const KVPDFPage &page)
{
    std::vector<QString> out;
    const QString text = page.pageString();
    for (const auto &line : page.baselines())
        out.push_back(text.mid(qsizetype(line->rangeInPageString().location), qsizetype(line->rangeInPageString().length)));
    return out;
}

// ---- Search text: order, lines, ranges ------------------------------------------------------

struct OrderCase {
    const char *name;
    std::vector<Show> shows;
    QString text;
    std::vector<QString> lines;
};

class SearchText : public testing::TestWithParam<OrderCase> { };

TEST_P(SearchText, RunsComeInReadingOrderOneLinePerExactY)
{
    const OrderCase &c = GetParam();
    Prepared p = open(pageWith(shows(c.shows)));
    ASSERT_TRUE(p.page);
    p.page->prepareForSearch();
    EXPECT_TRUE(p.page->preparedForSearch());
    EXPECT_FALSE(p.page->preparedForSelection());
    EXPECT_EQ(p.page->pageString(), c.text);
    EXPECT_EQ(lineTexts(*p.page), c.lines);
    // Every run's range covers its text, the last run of a line the line break too, and a
    // run before a word break the space put there; the ranges follow one another.
    const QString text = p.page->pageString();
    uint64_t next = 0;
    for (const auto &line : p.page->baselines()) {
        const auto &runs = line->blobs();
        for (size_t k = 0; k < runs.size(); ++k) {
            const KVPDFRange range = runs[k]->rangeInPageString;
            EXPECT_EQ(range.location, next);
            next = range.location + range.length;
            const QString covered = text.mid(qsizetype(range.location), qsizetype(range.length));
            if (k + 1 == runs.size())
                EXPECT_EQ(covered, runs[k]->string + QStringLiteral("\n"));
            else
                EXPECT_TRUE(covered == runs[k]->string || covered == runs[k]->string + QLatin1Char(' ')) << covered.toStdString();
        }
    }
    EXPECT_EQ(next, uint64_t(text.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SearchText,
    testing::Values(
        OrderCase{"LeftRunFirstOnOneLine", {{300, 700, "right"}, {100, 700, "left"}}, "left right\n", {"left right\n"}},
        OrderCase{"HigherLineFirst", {{100, 600, "low"}, {100, 700, "high"}}, "high\nlow\n", {"high\n", "low\n"}},
        // The builder snaps a run to the previous run's y only within 0.05; with another run
        // between them, 0.001 apart is two lines.
        OrderCase{"NearlyEqualYIsTwoLines",
                  {{100, 700, "a"}, {100, 500, "between"}, {300, 700.001, "b"}},
                  "b\na\nbetween\n",
                  {"b\n", "a\n", "between\n"}},
        OrderCase{"SameYSnapsWithinAFewHundredths", {{100, 700, "a"}, {300, 700.04, "b"}}, "a b\n", {"a b\n"}},
        OrderCase{"NoRunsNoText", {}, "", {}}),
    [](const testing::TestParamInfo<OrderCase> &info) { return info.param.name; });

// ---- Word breaks between runs ----------------------------------------------------------------

// A ToUnicode map that names itself after a predefined map and "uses" one the folder lacks: its
// own entries (one-byte codes, each to itself) are the text.
const QByteArray kNamedToUnicode = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                                   "/CMapName /Adobe-Identity-UCS2 def /CMapType 2 def\n"
                                   "/Adobe-Identity-UCS2 usecmap\n"
                                   "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
                                   "1 beginbfrange <00> <FF> <0000> endbfrange\n"
                                   "endcmap CMapName currentdict /CMap defineresource pop end end";

// pageWith's fonts and three more: F5 has no space (FirstChar 33, every width 0.5 em); F6 is a
// TrueType font whose Encoding and ToUnicode are the named map above; F7 a Type0 font on
// Identity-H whose ToUnicode has a name, a usecmap and two-byte entries.
PdfBuilder pageWithMoreFonts(const QByteArray &content)
{
    PdfBuilder b = pageWith(content);
    b.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R /Resources << /Font << /F1 10 0 R"
             " /F2 11 0 R /F3 12 0 R /F4 13 0 R /F5 14 0 R /F6 15 0 R /F7 16 0 R >> >> >>");
    QByteArray widths;
    for (int code = 33; code <= 126; ++code)
        widths += " 500";
    b.add(14, "<< /Type /Font /Subtype /TrueType /BaseFont /NoSpace /FirstChar 33 /LastChar 126 /Widths [" + widths + "] >>");
    b.add(15, "<< /Type /Font /Subtype /TrueType /BaseFont /ArialMT /FirstChar 33 /LastChar 126 /Widths [" + widths
                  + "] /Encoding 17 0 R /ToUnicode 17 0 R >>");
    b.add(16, "<< /Type /Font /Subtype /Type0 /BaseFont /ArialMT /Encoding /Identity-H /DescendantFonts [18 0 R] /ToUnicode 19 0 R >>");
    b.add(17, pdfStream(kNamedToUnicode));
    b.add(18, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /ArialMT /DW 500"
              " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> >>");
    b.add(19, pdfStream("/CMapName /Adobe-Identity-UCS2 def /Adobe-Identity-UCS2 usecmap\n"
                     "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
                     "2 beginbfchar <0074> <0054> <0065> <0045> endbfchar\n"
                     "1 beginbfrange <0020> <007E> <0020> endbfrange"));
    return b;
}

struct BreakCase {
    const char *name;
    QByteArray content;
    QString text;
};

class WordBreaks : public testing::TestWithParam<BreakCase> { };

TEST_P(WordBreaks, PenMovesBetweenRunsPartWordsAndKerningDoesNot)
{
    const BreakCase &c = GetParam();
    KVPDFLogCapture quiet;
    Prepared p = open(pageWithMoreFonts(c.content));
    ASSERT_TRUE(p.page);
    p.page->prepareForSearch();
    EXPECT_EQ(p.page->pageString(), c.text);
    // The ranges follow one another and cover the whole string: a space put in belongs to the
    // run before it.
    uint64_t next = 0;
    for (const auto &line : p.page->baselines())
        for (const auto &run : line->blobs()) {
            EXPECT_EQ(run->rangeInPageString.location, next) << run->string.toStdString();
            next = run->rangeInPageString.location + run->rangeInPageString.length;
        }
    EXPECT_EQ(next, uint64_t(p.page->pageString().size()));
    // Selection keeps the string's words (column order may only turn a space into a line break).
    p.page->prepareForSelection();
    EXPECT_EQ(p.page->pageString().simplified(), c.text.simplified());
}

// F1's space is 0.25 em and a word break needs half of it: at 10 points, 1.25 points. F5 has no
// space: 0.12 em, 1.2 points.
INSTANTIATE_TEST_SUITE_P(
    Cases, WordBreaks,
    testing::Values(
        BreakCase{"TdMovesThePenAWordApart", "BT /F1 10 Tf 100 700 Td (languages) Tj 48 0 Td (such) Tj ET", "languages such\n"},
        BreakCase{"TdAfterASpaceGlyphAddsNoSecondSpace", "BT /F1 10 Tf 100 700 Td (languages ) Tj 50.5 0 Td (such) Tj ET",
                  "languages such\n"},
        BreakCase{"TdOfAQuarterSpaceStaysInTheWord", "BT /F1 10 Tf 100 700 Td (lang) Tj 20.6 0 Td (uages) Tj ET", "languages\n"},
        BreakCase{"ShowsInSeparateTextObjects", "BT /F1 10 Tf 100 700 Td (PLDI09,) Tj ET BT /F1 10 Tf 140 700 Td (June) Tj ET",
                  "PLDI09, June\n"},
        BreakCase{"WithoutASpaceGlyphATenthOfAnEmStays", "BT /F5 10 Tf 100 700 Td (Key) Tj 16 0 Td (words) Tj ET", "Keywords\n"},
        BreakCase{"WithoutASpaceGlyphAFifthOfAnEmParts", "BT /F5 10 Tf 100 700 Td (Keywords) Tj 42 0 Td (JavaScript,) Tj ET",
                  "Keywords JavaScript,\n"},
        BreakCase{"KernedTJStaysOneWord", "BT /F1 10 Tf 100 700 Td [(W) 80 (or) -40 (ds)] TJ ET", "Words\n"},
        BreakCase{"WideTJGapIsOneSpace", "BT /F1 10 Tf 100 700 Td [(two) -400 (words)] TJ 48 0 Td (more) Tj ET",
                  "two words more\n"},
        BreakCase{"SuperscriptOnItsOwnBaseline", "BT /F1 10 Tf 100 700 Td (E = mc) Tj 4 Ts (2) Tj 0 Ts ( is energy) Tj ET",
                  "2\nE = mc is energy\n"},
        BreakCase{"TurnedLinesSharingAYPart",
                  "BT /F1 10 Tf 0 1 -1 0 300 100 Tm (up one) Tj ET BT /F1 10 Tf 0 1 -1 0 320 100 Tm (up two) Tj ET",
                  "up one up two\n"},
        BreakCase{"NamedToUnicodeAsTheEncodingOfASimpleFont", "BT /F6 10 Tf 100 700 Td (text1) Tj ET", "text1\n"},
        BreakCase{"NamedToUnicodeOfACompositeFontKeepsItsEntries", "BT /F7 10 Tf 100 700 Td <00740065007800740031> Tj ET",
                  "TExT1\n"}),
    [](const testing::TestParamInfo<BreakCase> &info) { return info.param.name; });

TEST(WordBreaksKeepPlaces, SearchSelectionAndClearingAgreeOnTheSpacePutIn)
{
    KVPDFLogCapture quiet;
    KVPDFServices::Installer services(imagerServices());
    Prepared p = open(pageWith("BT /F1 10 Tf 100 700 Td (languages) Tj 48 0 Td (such) Tj ET"));
    ASSERT_TRUE(p.page);
    p.page->prepareForSelection();
    ASSERT_EQ(p.page->pageString(), QStringLiteral("languages such\n"));
    ASSERT_EQ(p.page->baselines().size(), 1u);
    const std::shared_ptr<KVPDFBaseline> line = p.page->baselines().front();
    const auto &runs = line->blobs();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0]->rangeInPageString, (KVPDFRange{0, 10}));
    EXPECT_EQ(runs[1]->rangeInPageString, (KVPDFRange{10, 5}));

    // "languages such" is lit from the first letter to the last; the space alone lights nothing.
    const QRectF both = line->rectForRangeInPageString({0, 14});
    EXPECT_NEAR(both.left(), 100, 1e-3);
    EXPECT_NEAR(both.right(), 168, 1e-3);
    EXPECT_TRUE(line->rectForClearingRange({9, 1}).isNull());
    const QRectF such = line->rectForRangeInPageString({9, 5});
    EXPECT_NEAR(such.left(), 148, 1e-3);
    EXPECT_NEAR(such.width(), 20, 1e-3);

    // Clearing " such" takes the second show only; the space alone takes nothing.
    const std::vector<KVPDFEditRecord> edits = line->contentForClearingRange({9, 5});
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_EQ(edits[0].range.location, runs[1]->dataRange.location);
    EXPECT_TRUE(line->contentForClearingRange({9, 1}).empty());
    // A point in the gap answers the space.
    EXPECT_EQ(line->charPositionRightOfX(146), 9);
}

TEST(SearchTextFaults, RunsWithoutTextKeepTheLineBreakWithTheLineText)
{
    // A TJ of numbers only ends the line: its break must still follow the line's text once
    // the line drops the run.
    Prepared p = open(pageWith("BT /F1 10 Tf 100 700 Td (words) Tj [-500] TJ ET BT /F1 10 Tf 100 600 Td (next) Tj ET"));
    ASSERT_TRUE(p.page);
    p.page->prepareForSelection();
    EXPECT_EQ(p.page->pageString(), QStringLiteral("words\nnext\n"));
}

TEST(SearchTextFaults, APageWhoseContentCannotBeReadIsPreparedEmpty)
{
    KVPDFLogCapture quiet;
    PdfBuilder b = PdfBuilder::withPages(1, "/MediaBox [0 0 612 792] /Contents 5 0 R /Resources 6 0 R");
    b.add(5, "<< /Length 40 /Filter /FlateDecode >>\nstream\nnot deflated at all, not at all......\nendstream");
    b.add(6, "<< /Font 7 0 R >>");
    b.add(7, "[broken");
    Prepared p = open(b);
    ASSERT_TRUE(p.page);
    p.page->prepareForSearch();
    p.page->prepareForSelection();
    EXPECT_TRUE(p.page->preparedForSearch());
    EXPECT_TRUE(p.page->preparedForSelection());
    EXPECT_EQ(p.page->pageString(), QString());
    EXPECT_TRUE(p.page->baselines().empty());
}

// ---- Fonts of the page string -------------------------------------------------------------

TEST(PageStringFonts, SubsetNamesMatchTheirFamilyAndNamelessFontsFollowTheirFlags)
{
    Prepared p = open(pageWith("BT /F2 12 Tf 100 700 Td (sub) Tj ET BT /F3 20 Tf 100 600 Td (flags) Tj ET "
                               "BT /F1 8 Tf 2 0 0 2 100 500 Tm (big) Tj ET"));
    ASSERT_TRUE(p.page);
    p.page->prepareForSearch();
    const std::shared_ptr<const KVPDFPageString> string = p.page->richPageString();
    ASSERT_EQ(string->text, QStringLiteral("sub\nflags\nbig\n"));

    const auto *subset = string->attributesAt(0);
    ASSERT_TRUE(subset);
    EXPECT_EQ(subset->font.family(), KVSystemFont::fontWithName(QStringLiteral("Times-Roman"), 12)->familyName());
    EXPECT_DOUBLE_EQ(subset->font.pointSizeF(), 12);
    EXPECT_FALSE(subset->font.bold());

    const auto *flagged = string->attributesAt(4);
    ASSERT_TRUE(flagged);
    EXPECT_EQ(flagged->font.family(), KVSystemFont::fontWithName(QStringLiteral("Times-Bold"), 20)->familyName());
    EXPECT_TRUE(flagged->font.bold());
    EXPECT_DOUBLE_EQ(flagged->font.pointSizeF(), 20);

    // The size is Tf times the text matrix's and the CTM's vertical scale.
    const auto *scaled = string->attributesAt(10);
    ASSERT_TRUE(scaled);
    EXPECT_DOUBLE_EQ(scaled->font.pointSizeF(), 16);

    // A second nameless font is matched by its own flags, not by the last nameless match.
    Prepared nameless = open(pageWith("BT /F3 20 Tf 100 600 Td (serif) Tj ET BT /F4 20 Tf 100 500 Td (sans) Tj ET"));
    ASSERT_TRUE(nameless.page);
    nameless.page->prepareForSearch();
    const std::shared_ptr<const KVPDFPageString> twoNameless = nameless.page->richPageString();
    ASSERT_EQ(twoNameless->text, QStringLiteral("serif\nsans\n"));
    EXPECT_TRUE(twoNameless->attributesAt(0)->font.bold());
    EXPECT_FALSE(twoNameless->attributesAt(6)->font.bold());
    EXPECT_EQ(twoNameless->attributesAt(6)->font.family(), KVSystemFont::fontWithName(QStringLiteral("Helvetica"), 20)->familyName());

    // The last name matched without a system font of its own is remembered, prefix dropped.
    EXPECT_EQ(p.page->lastFontName(), QStringLiteral("Helvetica"));
    EXPECT_TRUE(p.page->lastFontMatch());
    EXPECT_EQ(string->attributes.size(), 3u);
    EXPECT_EQ(string->attributes[0].colour, QColor(Qt::black));
}

// ---- Selection: crop box, links, paragraphs, hit tests ------------------------------------

TEST(SelectionText, TextOutsideTheCropBoxIsLeftOut)
{
    Prepared p = open(pageWith(shows({{100, 700, "inside"}, {100, 100, "outside"}, {-200, 400, "left"}}),
                               "/MediaBox [0 0 612 792] /CropBox [50 300 600 792]"));
    ASSERT_TRUE(p.page);
    p.page->prepareForSearch();
    EXPECT_EQ(p.page->pageString(), QStringLiteral("inside\n"));
    p.page->prepareForSelection();
    EXPECT_EQ(p.page->pageString(), QStringLiteral("inside\n"));
    ASSERT_EQ(p.page->baselines().size(), 1u);
}

struct LinkCase {
    const char *name;
    QByteArray text;
    std::vector<std::pair<QString, QString>> links; // text in the page string, URL
};

class SelectionLinks : public testing::TestWithParam<LinkCase> { };

TEST_P(SelectionLinks, OnlyWebAddressesAndMailAddressesAreLinks)
{
    const LinkCase &c = GetParam();
    Prepared p = open(pageWith(shows({{20, 700, c.text}})));
    ASSERT_TRUE(p.page);
    p.page->prepareForSelection();
    const QString text = p.page->pageString();
    const std::vector<KVPDFDetectedLink> links = p.page->clickableURLs();
    ASSERT_EQ(links.size(), c.links.size()) << text.toStdString();
    for (size_t k = 0; k < links.size(); ++k) {
        EXPECT_EQ(text.mid(qsizetype(links[k].range.location), qsizetype(links[k].range.length)), c.links[k].first);
        EXPECT_EQ(links[k].url.toString(), c.links[k].second);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SelectionLinks,
    testing::Values(
        LinkCase{"HttpsWithPathAndQuery", "see https://example.com/a/b?c=1 now",
                 {{"https://example.com/a/b?c=1", "https://example.com/a/b?c=1"}}},
        LinkCase{"SentencePunctuationStaysOut", "at http://example.org/x. Or (http://example.net/y)",
                 {{"http://example.org/x", "http://example.org/x"}, {"http://example.net/y", "http://example.net/y"}}},
        LinkCase{"WwwHostsBecomeHttp", "go to www.example.com/docs, then", {{"www.example.com/docs", "http://www.example.com/docs"}}},
        LinkCase{"MailAddressesBecomeMailto", "write to someone.else@mail.example.org.",
                 {{"someone.else@mail.example.org", "mailto:someone.else@mail.example.org"}}},
        LinkCase{"AnAddressInsideAUrlIsPartOfIt", "http://example.com/?to=a@b.org",
                 {{"http://example.com/?to=a@b.org", "http://example.com/?to=a@b.org"}}},
        LinkCase{"NothingElse", "ftp://example.com/f example.com mailto file:///etc/passwd javascript:alert(1) user@host", {}}),
    [](const testing::TestParamInfo<LinkCase> &info) { return info.param.name; });

TEST(SelectionLinks, APositionJustAfterALinkStillAnswersIt)
{
    Prepared p = open(pageWith(shows({{20, 700, "x www.example.com y"}})));
    ASSERT_TRUE(p.page);
    p.page->prepareForSelection();
    const QUrl url(QStringLiteral("http://www.example.com"));
    EXPECT_EQ(p.page->clickableURLForCharPosition(1), QUrl());
    EXPECT_EQ(p.page->clickableURLForCharPosition(2), url);
    EXPECT_EQ(p.page->clickableURLForCharPosition(16), url);
    EXPECT_EQ(p.page->clickableURLForCharPosition(17), url); // just after the last character
    EXPECT_EQ(p.page->clickableURLForCharPosition(18), QUrl());
    EXPECT_EQ(p.page->clickableURLForCharPosition(-1), QUrl());
}

TEST(SelectionText, ParagraphSpacingFollowsTheGapAboveEachLine)
{
    // Lines about 10 pt high: "two" overlaps "one" by 2 pt, "three" lies 70 pt below "two".
    Prepared p = open(pageWith(shows({{100, 700, "one"}, {100, 692, "two"}, {100, 612, "three"}})));
    ASSERT_TRUE(p.page);
    p.page->prepareForSelection();
    const std::shared_ptr<const KVPDFPageString> string = p.page->richPageString();
    ASSERT_EQ(string->text, QStringLiteral("one\ntwo\nthree\n"));
    const std::vector<std::shared_ptr<KVPDFBaseline>> lines = p.page->baselines();
    ASSERT_EQ(lines.size(), 3u);
    ASSERT_EQ(string->paragraphs.size(), 2u);
    // "two" overlaps the line above: a line-height multiple, below 0.75 here and so 1;
    // "three" has a gap: spacing before it.
    EXPECT_EQ(string->paragraphs[0].start, 4);
    EXPECT_EQ(string->paragraphs[0].spacingBefore, 0);
    EXPECT_EQ(string->paragraphs[0].lineHeightMultiple, 1.0);
    EXPECT_EQ(string->paragraphs[1].start, 8);
    const double gap = lines[1]->rectForClearing().y() - lines[2]->rectForClearing().y() - lines[2]->rectForClearing().height();
    ASSERT_GT(gap, 0);
    EXPECT_DOUBLE_EQ(string->paragraphs[1].spacingBefore, gap);
    EXPECT_NEAR(gap, 70, 0.5);
}

TEST(SelectionHitTests, PointsFindTheirCharacterAndLine)
{
    // F1 at 10 pt: each letter 5 pt wide. "abc" at x 100..115, "defg" at x 100..120 lower.
    Prepared p = open(pageWith(shows({{100, 700, "abc"}, {100, 600, "defg"}})));
    ASSERT_TRUE(p.page);
    p.page->prepareForSelection();
    ASSERT_EQ(p.page->pageString(), QStringLiteral("abc\ndefg\n"));

    std::shared_ptr<KVPDFBaseline> line;
    EXPECT_EQ(p.page->charPositionForPoint(QPointF(107, 702), &line), 1);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->rangeInPageString().location, 0u);
    EXPECT_EQ(p.page->charPositionForPoint(QPointF(107, 650)), KVPDFNotFound);
    EXPECT_EQ(p.page->charPositionForPoint(QPointF(118, 702)), KVPDFNotFound);
    EXPECT_EQ(p.page->charPositionForPoint(QPointF(118, 702), 5.0), 2);

    // Closest: right of and below the top of the last line is the page's last character, but
    // a point on the last line is the character under it.
    EXPECT_EQ(p.page->closestCharPositionForPoint(QPointF(300, 500)), 8);
    EXPECT_EQ(p.page->closestCharPositionForPoint(QPointF(300, 602)), 8);
    EXPECT_EQ(p.page->closestCharPositionForPoint(QPointF(112, 602)), 6);
    // Left of a line: its first character; right of it: its last one.
    EXPECT_EQ(p.page->closestCharPositionForPoint(QPointF(20, 703)), 0);
    EXPECT_EQ(p.page->closestCharPositionForPoint(QPointF(400, 703)), 3);

    // Lines from one position to another.
    EXPECT_EQ(p.page->baselinesFromCharPosition(1, 6).size(), 2u);
    EXPECT_EQ(p.page->baselinesFromCharPosition(4, 6).size(), 1u);
    EXPECT_TRUE(p.page->baselinesFromCharPosition(6, 1).empty()); // backwards
    EXPECT_TRUE(p.page->baselinesFromCharPosition(0, 0).empty());
    EXPECT_TRUE(p.page->baselinesFromCharPosition(2, 40).empty()); // past the text

    const std::vector<std::shared_ptr<KVPDFBaseline>> lines = p.page->baselines();
    const QRectF all = KVPDFPage::boundsForBaselines(lines);
    EXPECT_DOUBLE_EQ(all.left(), 100);
    EXPECT_DOUBLE_EQ(all.right(), 120);
    EXPECT_TRUE(KVPDFPage::boundsForBaselines({}).isNull());
    const QRectF cut = KVPDFPage::boundsForBaselines(lines, QRectF(0, 650, 612, 200));
    EXPECT_EQ(cut, lines[0]->bounds());
}

TEST(SelectionHitTests, APointWhereARaisedLineOverlapsItsLineFindsTheNearerLine)
{
    // Marks set 4 pt above a word, smaller: their line comes first and its bounds overlap the
    // word's; a point nearer the word's middle is the word's.
    Prepared p = open(pageWith("BT /F1 10 Tf 100 700 Td (David) Tj ET BT /F1 6 Tf 100 704 Td (**********) Tj ET"));
    ASSERT_TRUE(p.page);
    p.page->prepareForSelection();
    ASSERT_EQ(p.page->pageString(), QStringLiteral("**********\nDavid\n"));
    std::shared_ptr<KVPDFBaseline> line;
    EXPECT_EQ(p.page->charPositionForPoint(QPointF(107, 703.5), &line), 12);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->rangeInPageString().location, 11u);
    EXPECT_EQ(p.page->closestCharPositionForPoint(QPointF(107, 703.5)), 12);
    EXPECT_EQ(p.page->charPositionForPoint(QPointF(107, 707.5)), 2);
}

TEST(SelectionHitTests, APageWithoutLinesAnswersNothing)
{
    Prepared p = open(pageWith(""));
    ASSERT_TRUE(p.page);
    p.page->prepareForSelection();
    EXPECT_EQ(p.page->charPositionForPoint(QPointF(1, 1)), KVPDFNotFound);
    EXPECT_EQ(p.page->closestCharPositionForPoint(QPointF(1, 1)), 0);
    EXPECT_TRUE(p.page->baselinesFromCharPosition(1, 2).empty());
}

// ---- Column order -------------------------------------------------------------------------

TEST(SelectionColumns, AHeadingThenTheLeftColumnThenTheRight)
{
    KVPDFServices::Installer services(imagerServices());
    std::vector<Show> list{{72, 740, "A heading across the page over both columns of text"}};
    for (int k = 0; k < 12; ++k) {
        list.push_back({72, 680.0 - 14 * k, "left line " + QByteArray::number(k) + " of the text"});
        list.push_back({330, 680.0 - 14 * k, "right line " + QByteArray::number(k) + " of it"});
    }
    // One line runs across the gutter as one run per column.
    list.push_back({72, 512, "left across"});
    list.push_back({330, 512, "right across"});
    Prepared p = open(pageWith(shows(list)));
    ASSERT_TRUE(p.page);
    p.page->prepareForSearch();
    EXPECT_TRUE(p.page->pageString().startsWith(
        QStringLiteral("A heading across the page over both columns of text\nleft line 0 of the text right line 0 of it\n")));

    std::vector<QRectF> sections;
    p.page->prepareForSelection(&sections);
    ASSERT_GE(sections.size(), 3u);
    QString expected = QStringLiteral("A heading across the page over both columns of text\n");
    for (int k = 0; k < 12; ++k)
        expected += QStringLiteral("left line %1 of the text\n").arg(k);
    expected += QStringLiteral("left across\n");
    for (int k = 0; k < 12; ++k)
        expected += QStringLiteral("right line %1 of it\n").arg(k);
    expected += QStringLiteral("right across\n");
    EXPECT_EQ(p.page->pageString().toStdString(), expected.toStdString());
    // Lines and runs point at their new places.
    for (const QString &line : lineTexts(*p.page))
        EXPECT_TRUE(line.endsWith(QLatin1Char('\n'))) << line.toStdString();
    EXPECT_EQ(p.page->baselines().size(), 27u);
}

TEST(SelectionColumns, ACropBoxReachingPastTheMediaBoxKeepsThePictureUnderItsRuns)
{
    // The drawn page and the runs' boxes must coincide. Drawn 180 points to the left, the block
    // under the right column fills the gutter; drawn 150 points higher, it reaches the heading:
    // either way nothing separates the columns any more.
    KVPDFServices::Installer services(imagerServices());
    const QByteArray heading = "A heading across the page over both of the columns of the text below it";
    const QByteArray right = " of it, in a line running twice as long as the left";
    std::vector<Show> list{{72, 740, heading}};
    for (int k = 0; k < 12; ++k) {
        list.push_back({72, 680.0 - 14 * k, "left " + QByteArray::number(k) + " of the text"});
        list.push_back({330, 680.0 - 14 * k, "right " + QByteArray::number(k) + right});
    }
    QString expected = QString::fromLatin1(heading) + QLatin1Char('\n');
    for (int k = 0; k < 12; ++k)
        expected += QStringLiteral("left %1 of the text\n").arg(k);
    for (int k = 0; k < 12; ++k)
        expected += QStringLiteral("right %1").arg(k) + QString::fromLatin1(right) + QLatin1Char('\n');

    struct Case {
        const char *name;
        QByteArray boxes;
    } cases[] = {
        {"past the left edge", "/MediaBox [0 0 612 792] /CropBox [-180 0 612 792]"},
        {"past the top edge", "/MediaBox [0 0 612 792] /CropBox [0 0 612 942]"},
        {"inside the media box", "/MediaBox [0 0 612 792] /CropBox [36 36 600 780]"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A dark block under the right column, as a shaded panel behind it would be.
        Prepared p = open(pageWith("0 g 330 520 250 175 re f\n" + shows(list), c.boxes));
        ASSERT_TRUE(p.page);
        p.page->prepareForSelection();
        EXPECT_EQ(p.page->pageString().toStdString(), expected.toStdString());
    }
}

TEST(SelectionColumns, WithoutAnImagerTheOrderStays)
{
    std::vector<Show> list;
    for (int k = 0; k < 12; ++k) {
        list.push_back({72, 680.0 - 14 * k, "left " + QByteArray::number(k)});
        list.push_back({330, 680.0 - 14 * k, "right " + QByteArray::number(k)});
    }
    Prepared p = open(pageWith(shows(list)));
    ASSERT_TRUE(p.page);
    p.page->prepareForSearch();
    const QString searched = p.page->pageString();
    std::vector<QRectF> sections;
    p.page->prepareForSelection(&sections);
    EXPECT_TRUE(sections.empty());
    EXPECT_EQ(p.page->pageString(), searched);
}

TEST(SelectionColumns, ASlowDrawingIsGivenUpAndTheTextKeepsItsOrder)
{
    // Two columns, which the analysis would reorder: given up, the lines stay as search put them.
    std::vector<Show> list;
    for (int k = 0; k < 6; ++k) {
        list.push_back({72, 680.0 - 14 * k, "left " + QByteArray::number(k)});
        list.push_back({330, 680.0 - 14 * k, "right " + QByteArray::number(k)});
    }
    for (const bool stopsWhenAsked : {true, false}) {
        SCOPED_TRACE(stopsWhenAsked ? "stops when asked" : "cannot be asked, ends late");
        auto imager = std::make_shared<StuckImager>(stopsWhenAsked);
        // A page of text alone is painted without the imager: here it must be drawn.
        KVPDFServices services = servicesWithPool(imager);
        services.columnAnalysisPaintsPaths = false;
        KVPDFServices::Installer installed(services);
        KVPDFLogCapture log;
        Prepared p = open(pageWith(shows(list)));
        ASSERT_TRUE(p.page);
        p.page->prepareForSearch();
        const QString searched = p.page->pageString();
        ASSERT_TRUE(searched.startsWith(QStringLiteral("left 0 right 0\nleft 1 right 1\n")));

        const auto started = std::chrono::steady_clock::now();
        std::vector<QRectF> sections;
        p.page->prepareForSelection(&sections);
        // Generous: this runs under sanitizers on a busy machine.
        EXPECT_LT(std::chrono::steady_clock::now() - started, KVPDFPage::kColumnAnalysisBudget + std::chrono::seconds(20));
        EXPECT_EQ(imager->draws, 1);
        EXPECT_EQ(imager->returns, 1);
        if (stopsWhenAsked) {
            EXPECT_GT(imager->asked, 0);
        }
        EXPECT_TRUE(sections.empty());
        EXPECT_FALSE(p.page->columnAnalysisAbandoned()) << "one overrun may be the machine, not the page";

        // Selection and search still find the words.
        EXPECT_EQ(p.page->pageString(), searched);
        EXPECT_EQ(p.page->baselines().size(), 6u);
        EXPECT_EQ(p.page->charPositionForPoint(QPointF(337, 681)), searched.indexOf(QStringLiteral("right 0")) + 1);
        EXPECT_EQ(
            log.messages.count(QStringLiteral("Page 1 drew too slowly for column order; its text keeps the order of its lines")),
            1);

        // A new preparation (as after a save) tries once more; past its budget again, neither a
        // later one nor a copy's pays again.
        p.page->resetContent();
        p.page->prepareForSelection();
        EXPECT_EQ(imager->draws, 2);
        EXPECT_TRUE(p.page->columnAnalysisAbandoned());
        EXPECT_EQ(p.page->pageString(), searched);
        p.page->resetContent();
        p.page->prepareForSelection();
        const std::shared_ptr<KVPDFPage> copy = p.page->copy();
        copy->resetContent();
        copy->prepareForSelection();
        EXPECT_EQ(copy->pageString(), searched);
        EXPECT_EQ(imager->draws, 2);
        EXPECT_EQ(log.messages.filter(QStringLiteral("too slowly")).size(), 2);
    }
}

TEST(SelectionColumns, AReadersStopEndsTheDrawingAndThePageKeepsItsTries)
{
    std::vector<Show> list;
    for (int k = 0; k < 6; ++k) {
        list.push_back({72, 680.0 - 14 * k, "left " + QByteArray::number(k)});
        list.push_back({330, 680.0 - 14 * k, "right " + QByteArray::number(k)});
    }
    auto imager = std::make_shared<StuckImager>(true);
    // A page of text alone is painted without the imager: here it must be drawn.
    KVPDFServices services = servicesWithPool(imager);
    services.columnAnalysisPaintsPaths = false;
    KVPDFServices::Installer installed(services);
    KVPDFLogCapture log;
    Prepared p = open(pageWith(shows(list)));
    ASSERT_TRUE(p.page);

    // Stopped twice, past the tries an overrun has: the page is not given up, and the next
    // preparation without a stop draws again.
    for (int stop = 1; stop <= KVPDFPage::kColumnAnalysisTries; ++stop) {
        std::atomic<int> asked{0};
        const auto started = std::chrono::steady_clock::now();
        EXPECT_FALSE(p.page->prepareForSelection(nullptr, [&asked] { return ++asked > 2; }));
        EXPECT_LT(std::chrono::steady_clock::now() - started, KVPDFPage::kColumnAnalysisBudget);
        EXPECT_EQ(imager->draws, stop);
        EXPECT_FALSE(p.page->preparedForSelection());
        EXPECT_FALSE(p.page->columnAnalysisAbandoned());
        EXPECT_EQ(p.page->pageString(), QStringLiteral("left 0 right 0\nleft 1 right 1\nleft 2 right 2\nleft 3 right 3\nleft 4 right 4\nleft 5 right 5\n"));
    }
    EXPECT_TRUE(log.messages.filter(QStringLiteral("too slowly")).isEmpty());
    EXPECT_TRUE(p.page->prepareForSelection());
    EXPECT_EQ(imager->draws, KVPDFPage::kColumnAnalysisTries + 1);
    EXPECT_TRUE(p.page->preparedForSelection());
    EXPECT_EQ(log.messages.filter(QStringLiteral("too slowly")).size(), 1);
    EXPECT_EQ(p.page->baselines().size(), 6u);
}

// Poppler reads the form's field tree before it draws any page of the file, one without widgets
// too, and never ends on some files: the analysis, which runs on the window's thread too, gives
// the file up within its budget as it does a page that draws too slowly.
TEST(SelectionColumns, AFileWhoseFormNeverEndsReadingIsGivenUpWithinTheBudget)
{
    KVPDFServices services;
    // A pool of its own: the reading left running stays out of the shared one.
    services.imagerPool = JXPDFImagerPool::create();
    services.columnAnalysisPaintsPaths = false;
    KVPDFServices::Installer installed(services);
    KVPDFLogCapture log;
    std::vector<Show> list;
    for (int k = 0; k < 6; ++k) {
        list.push_back({72, 680.0 - 14 * k, "left " + QByteArray::number(k)});
        list.push_back({330, 680.0 - 14 * k, "right " + QByteArray::number(k)});
    }
    PdfBuilder builder = pageWith(shows(list));
    addEndlessForm(builder);
    Prepared p = open(builder);
    ASSERT_TRUE(p.page);
    p.page->prepareForSearch();
    const QString searched = p.page->pageString();

    const auto started = std::chrono::steady_clock::now();
    std::vector<QRectF> sections;
    p.page->prepareForSelection(&sections);
    // Generous: this runs under sanitizers on a busy machine; the reading takes minutes.
    EXPECT_LT(std::chrono::steady_clock::now() - started, KVPDFPage::kColumnAnalysisBudget + std::chrono::seconds(20));
    EXPECT_TRUE(sections.empty());
    EXPECT_EQ(p.page->pageString(), searched);
    EXPECT_EQ(
        log.messages.count(QStringLiteral("Page 1 drew too slowly for column order; its text keeps the order of its lines")), 1);
}

TEST(SelectionColumns, APageWithoutTextIsNotDrawn)
{
    auto imager = std::make_shared<StuckImager>(true);
    KVPDFServices::Installer installed(servicesWithPool(imager));
    Prepared p = open(pageWith("0 g 72 72 300 300 re f"));
    ASSERT_TRUE(p.page);
    p.page->prepareForSelection();
    EXPECT_EQ(imager->draws, 0);
    EXPECT_FALSE(p.page->columnAnalysisAbandoned());
}

// ---- Copies and resets --------------------------------------------------------------------

TEST(PreparedState, CopiesKeepItAndResetsForgetIt)
{
    Prepared p = open(pageWith(shows({{100, 700, "kept"}})));
    ASSERT_TRUE(p.page);
    const std::shared_ptr<KVPDFPage> unprepared = p.page->copy();
    EXPECT_FALSE(unprepared->preparedForSearch());
    EXPECT_TRUE(unprepared->needsSelectionPreparation());

    p.page->prepareForSelection();
    p.page->processAnnotations();
    EXPECT_FALSE(p.page->needsSelectionPreparation());
    const std::shared_ptr<KVPDFPage> copy = p.page->copy();
    EXPECT_TRUE(copy->preparedForSearch());
    EXPECT_TRUE(copy->preparedForSelection());
    EXPECT_EQ(copy->pageString(), QStringLiteral("kept\n"));
    ASSERT_EQ(copy->baselines().size(), 1u);
    EXPECT_EQ(copy->baselines()[0], p.page->baselines()[0]);
    EXPECT_EQ(copy->textBlobs().size(), 1u);

    p.page->resetContent();
    EXPECT_FALSE(p.page->preparedForSearch());
    EXPECT_FALSE(p.page->preparedForSelection());
    EXPECT_EQ(p.page->pageString(), QString());
    EXPECT_TRUE(p.page->baselines().empty());
    EXPECT_EQ(copy->pageString(), QStringLiteral("kept\n"));
    p.page->prepareForSearch();
    EXPECT_EQ(p.page->pageString(), QStringLiteral("kept\n"));
}


// ---- The column analysis's own painting of a page's paths ---------------------------------
// What it paints dark and light, what makes it give the page to the imager, and, over the
// corpus, that the pages it paints read in the same order as when drawn through the imager.


// A 200 x 200 page with `content` and `resources`, as the engine reads it; `extraObjects` are
// numbered from 5 on.
std::shared_ptr<KVPDFDocument> marksPage(const QByteArray &content, const QByteArray &resources = "<< >>",
                                       const std::vector<QByteArray> &extraObjects = {})
{
    PdfBuilder builder = PdfBuilder::withPages(1, "/MediaBox [0 0 200 200] /Contents 4 0 R /Resources " + resources);
    builder.add(4, pdfStream(content));
    int number = 5;
    for (const QByteArray &object : extraObjects)
        builder.add(number++, object);
    KVPDFOpenResult result = KVPDFOpenBroken;
    auto document = KVPDFDocument::documentWithData(builder.build(), &result);
    EXPECT_EQ(result, KVPDFOpenOK);
    return document;
}

// A page's sections and text as column order leaves them: drawn through the imager, or
// painted by the mark painter.
struct Ordered {
    std::vector<QRectF> sections;
    QString text;
};

Ordered orderedPage(const std::shared_ptr<KVPDFPage> &page, bool paints)
{
    KVPDFServices services = imagerServices();
    services.columnAnalysisPaintsPaths = paints;
    KVPDFServices::Installer installed(services);
    page->resetContent();
    Ordered result;
    page->prepareForSelection(&result.sections);
    result.text = page->pageString();
    return result;
}

// Ten lines of "leftN" at x 10 and "rightN" at x 110 in /F1, 12 pt apart from y 170 down.
QByteArray twoColumnsOfWords()
{
    QByteArray text = "BT /F1 8 Tf\n";
    for (int k = 0; k < 10; ++k)
        text += "1 0 0 1 10 " + QByteArray::number(170 - 12 * k) + " Tm (left" + QByteArray::number(k) + ") Tj 1 0 0 1 110 "
            + QByteArray::number(170 - 12 * k) + " Tm (right" + QByteArray::number(k) + ") Tj\n";
    return text + "ET\n";
}

// A one-pixel stencil: an image of a kind the painter leaves to the imager.
const QByteArray kStencil = pdfStream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ImageMask true /BitsPerComponent 1",
                                      QByteArray(1, char(0)));

QByteArray imageObject(const QByteArray &entries, const QByteArray &samples)
{
    return pdfStream("/Type /XObject /Subtype /Image /BitsPerComponent 8 " + entries, samples);
}

QByteArray jpegBytesOf(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 100);
    return bytes;
}

struct Painted {
    QImage picture; // 100 x 100: half scale, row 0 at the top of the page
    bool painted = false;
};

Painted paintPage(const std::shared_ptr<KVPDFDocument> &document)
{
    Painted result;
    result.picture = QImage(100, 100, QImage::Format_Grayscale8);
    result.picture.fill(255);
    if (!document || document->pageCount() == 0)
        return result;
    QPainter painter(&result.picture);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setTransform(QTransform(0.5, 0, 0, -0.5, 0, 100));
    result.painted = document->pageAtIndex(0)->paintMarksForColumns(painter);
    return result;
}

// The pixel's grey at page point (x, y).
int greyAt(const QImage &picture, double x, double y)
{
    return qGray(picture.pixel(std::clamp(int(x / 2), 0, 99), std::clamp(int(100 - y / 2), 0, 99)));
}

TEST(MarkPainter, PathsPaintInTheirDarknessUnderTheirClips)
{
    struct Row {
        const char *name;
        QByteArray content;
        std::vector<std::pair<QPointF, bool>> dark; // page points and whether each is dark
    };
    const std::vector<Row> rows = {
        {"a black fill", "0 g 20 20 60 60 re f", {{{50, 50}, true}, {{100, 100}, false}}},
        {"a light grey fill stays light", "0.9 g 20 20 60 60 re f", {{{50, 50}, false}}},
        {"an RGB red is dark", "1 0 0 rg 20 20 60 60 re f", {{{50, 50}, true}}},
        {"CMYK black is dark, a tenth of it light", "0 0 0 1 k 20 20 60 60 re f 0 0 0 0.1 k 120 120 60 60 re f",
         {{{50, 50}, true}, {{150, 150}, false}}},
        {"white painted over black clears it", "0 g 20 20 160 160 re f 1 g 60 60 80 80 re f",
         {{{30, 30}, true}, {{100, 100}, false}}},
        {"a stroke is as wide as its CTM makes it", "0 G 4 w 2 0 0 2 0 0 cm 10 50 m 90 50 l S",
         {{{100, 100}, true}, {{100, 103}, true}, {{100, 112}, false}}},
        {"a zero width stroke is one pixel", "0 G 0 w 10 100.5 m 190 100.5 l S", {{{100, 100.5}, true}}},
        // As the imager's stroke adjustment draws them: on the nearest pixel, whole and dark.
        {"a hairline is a whole pixel", "0 G 0.2 w 10 100.5 m 190 100.5 l S", {{{100, 99}, true}, {{100, 101}, false}}},
        {"a rectangle thinner than a pixel fills one", "0 g 10 100.2 180 0.3 re f", {{{100, 99}, true}, {{100, 101.5}, false}}},
        {"a clip keeps a fill inside it", "40 40 40 40 re W n 0 g 0 0 200 200 re f",
         {{{60, 60}, true}, {{150, 150}, false}, {{20, 20}, false}}},
        {"Q restores the clip before it", "q 40 40 40 40 re W n Q 0 g 100 100 80 80 re f", {{{150, 150}, true}}},
        {"even-odd leaves a hole", "0 g 20 20 160 160 re 60 60 80 80 re f*", {{{30, 30}, true}, {{100, 100}, false}}},
        {"nonzero fills it", "0 g 20 20 160 160 re 60 60 80 80 re f", {{{100, 100}, true}}},
        {"half opacity of black is dark", "/Half gs 0 g 20 20 60 60 re f", {{{50, 50}, true}}},
        {"a tenth of black is light", "/Tenth gs 0 g 20 20 60 60 re f", {{{50, 50}, false}}},
        // Inside the glyphs only, which the runs' boxes cover anyway.
        {"text used as a clip lets nothing through", "BT 7 Tr 10 10 Td (clip) Tj ET 0 g 0 0 200 200 re f",
         {{{100, 100}, false}}},
        {"until Q", "q BT 7 Tr (clip) Tj ET Q 0 g 20 20 60 60 re f", {{{50, 50}, true}}},
    };
    const QByteArray resources = "<< /ExtGState << /Half << /ca 0.5 >> /Tenth << /ca 0.1 >> >> >>";
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const Painted p = paintPage(marksPage(row.content, resources));
        EXPECT_TRUE(p.painted);
        for (const auto &[point, dark] : row.dark)
            EXPECT_EQ(greyAt(p.picture, point.x(), point.y()) <= 216, dark) << point.x() << "," << point.y();
    }
}

TEST(MarkPainter, AFormPaintsInsideItsBoxWhereItsMatrixPutsIt)
{
    const Painted p = paintPage(marksPage("q 1 0 0 1 100 100 cm /Fm Do Q", "<< /XObject << /Fm 5 0 R >> >>",
                                        {pdfStream("/Type /XObject /Subtype /Form /BBox [0 0 40 40]",
                                                      "0 g -50 -50 200 200 re f")}));
    EXPECT_TRUE(p.painted);
    EXPECT_LE(greyAt(p.picture, 120, 120), 216);
    EXPECT_GT(greyAt(p.picture, 160, 160), 216) << "past the form's box";
    EXPECT_GT(greyAt(p.picture, 80, 80), 216) << "below its origin";
}

TEST(MarkPainter, WhatOnlyTheImagerDrawsFaithfullyGivesThePageUp)
{
    struct Row {
        const char *name;
        QByteArray content;
        QByteArray resources;
        std::vector<QByteArray> objects;
    };
    const std::vector<Row> rows = {
        {"a stencil mask", "q 50 0 0 50 10 10 cm /Im Do Q", "<< /XObject << /Im 5 0 R >> >>", {kStencil}},
        {"a stencil inside a form", "/Fm Do", "<< /XObject << /Fm 5 0 R >> >>",
         {pdfStream("/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Resources << /XObject << /Im 6 0 R >> >>", "/Im Do"),
          kStencil}},
        {"an indexed image", "/Im Do", "<< /XObject << /Im 5 0 R >> >>",
         {imageObject("/Width 1 /Height 1 /ColorSpace [/Indexed /DeviceRGB 0 <000000>]", QByteArray(1, char(0)))}},
        {"a colour-key mask", "/Im Do", "<< /XObject << /Im 5 0 R >> >>",
         {imageObject("/Width 1 /Height 1 /ColorSpace /DeviceGray /Mask [0 10]", QByteArray(1, char(0)))}},
        {"a Decode array", "/Im Do", "<< /XObject << /Im 5 0 R >> >>",
         {imageObject("/Width 1 /Height 1 /ColorSpace /DeviceGray /Decode [1 0]", QByteArray(1, char(0)))}},
        {"another filter", "/Im Do", "<< /XObject << /Im 5 0 R >> >>",
         {imageObject("/Width 1 /Height 1 /ColorSpace /DeviceGray /Filter /RunLengthDecode", QByteArray("\x00\x00\x80", 3))}},
        {"samples cut short", "/Im Do", "<< /XObject << /Im 5 0 R >> >>",
         {imageObject("/Width 4 /Height 4 /ColorSpace /DeviceGray", QByteArray(3, char(0)))}},
        {"an inline image", "q 50 0 0 50 10 10 cm BI /W 1 /H 1 /CS /G /BPC 8 ID " + QByteArray(1, char(0x80)) + " EI Q", "<< >>", {}},
        {"a shading without its function", "/Sh sh", "<< /Shading << /Sh << /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1 0] >> >> >>",
         {}},
        {"a shading in an indexed space", "/Sh sh",
         "<< /Shading << /Sh << /ShadingType 2 /ColorSpace [/Indexed /DeviceGray 1 <00ff>] /Coords [0 0 1 0] "
         "/Function << /FunctionType 2 /Domain [0 1] /N 1 >> >> >> >>",
         {}},
        {"a shading not found", "/Missing sh", "<< >>", {}},
        // Each fills the 100 x 100 picture: past the painter's budget, the imager's deadline
        // bounds the page.
        {"more shading than the painter's budget", QByteArray("/Sh sh ").repeated(2000),
         "<< /Shading << /Sh << /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 200 0] /Extend [true true] "
         "/Function << /FunctionType 2 /Domain [0 1] /N 1 >> >> >> >>",
         {}},
        {"a shading pattern without its shading", "/Pattern cs /P scn 0 0 100 100 re f", "<< /Pattern << /P << /PatternType 2 >> >> >>",
         {}},
        {"a pattern colour never set", "/Pattern cs 0 0 100 100 re f", "<< >>", {}},
        {"a tiling pattern that fills with itself", "/Pattern cs /T scn 0 0 100 100 re f", "<< /Pattern << /T 5 0 R >> >>",
         {pdfStream("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 "
                    "/Resources << /Pattern << /T 5 0 R >> >>",
                    "/Pattern cs /T scn 0 0 10 10 re f")}},
        {"a tiling pattern holding a stencil", "/Pattern cs /T scn 0 0 100 100 re f", "<< /Pattern << /T 5 0 R >> >>",
         {pdfStream("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 /Resources << /XObject << /Im 6 0 R >> >>",
                    "/Im Do"),
          kStencil}},
        {"a spot colour", "/Spot cs 1 scn 0 0 100 100 re f",
         "<< /ColorSpace << /Spot [/Separation /Gold /DeviceCMYK << /FunctionType 2 /Domain [0 1] /N 1 >>] >> >>", {}},
        {"a soft mask without its group", "/Masked gs 0 0 100 100 re f", "<< /ExtGState << /Masked << /SMask << /S /Luminosity >> >> >> >>",
         {}},
        {"a soft mask of an unknown kind", "/Masked gs 0 0 100 100 re f", "<< /ExtGState << /Masked << /SMask << /S /Hue /G 5 0 R >> >> >> >>",
         {pdfStream("/Type /XObject /Subtype /Form /BBox [0 0 200 200]", "1 g 0 0 200 200 re f")}},
        {"a soft mask whose group holds a stencil", "/Masked gs 0 0 100 100 re f",
         "<< /ExtGState << /Masked << /SMask << /S /Alpha /G 5 0 R >> >> >> >>",
         {pdfStream("/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Resources << /XObject << /Im 6 0 R >> >>", "/Im Do"), kStencil}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        KVPDFLogCapture quiet;
        EXPECT_FALSE(paintPage(marksPage(row.content, row.resources, row.objects)).painted);
    }
    // A soft mask of /None, plain text and forms are its own to paint.
    EXPECT_TRUE(paintPage(marksPage("/NoMask gs BT /F1 12 Tf 10 10 Td (words) Tj ET",
                                  "<< /ExtGState << /NoMask << /SMask /None >> >> "
                                  "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>"))
                    .painted);
}

// Images of the plain kinds are painted in their grey where the CTM puts them, their top row
// at the top, their soft mask showing what lies beneath.
TEST(MarkPainter, ImagesPaintTheirSamplesUnderTheirSoftMasks)
{
    QImage halves(16, 8, QImage::Format_Grayscale8);
    halves.fill(255);
    for (int y = 0; y < 4; ++y)
        std::fill_n(halves.scanLine(y), 16, uint8_t(0));
    struct Row {
        const char *name;
        QByteArray content;
        std::vector<QByteArray> objects;
        std::vector<std::pair<QPointF, bool>> dark;
    };
    const QByteArray place = "q 100 0 0 100 50 50 cm /Im Do Q";
    const std::vector<Row> rows = {
        {"grey, dark left and light right", place,
         {imageObject("/Width 2 /Height 1 /ColorSpace /DeviceGray", QByteArray("\x00\xff", 2))},
         {{{70, 100}, true}, {{130, 100}, false}}},
        {"RGB through an ICC profile of three components", place,
         {imageObject("/Width 2 /Height 1 /ColorSpace [/ICCBased 6 0 R]", QByteArray("\xff\xff\xff\x00\x00\xff", 6)),
          pdfStream("/N 3", "profile")},
         {{{70, 100}, false}, {{130, 100}, true}}},
        {"its first row on top", place,
         {imageObject("/Width 1 /Height 2 /ColorSpace /DeviceGray", QByteArray("\x00\xff", 2))},
         {{{100, 130}, true}, {{100, 70}, false}}},
        {"a soft mask lets the fill beneath show", "0 g 100 0 100 200 re f " + place,
         {imageObject("/Width 2 /Height 1 /ColorSpace /DeviceGray /SMask 6 0 R", QByteArray("\xff\xff", 2)),
          imageObject("/Width 2 /Height 1 /ColorSpace /DeviceGray", QByteArray("\xff\x00", 2))},
         {{{70, 100}, false}, {{130, 100}, true}, {{180, 100}, true}}},
        {"a JPEG", place,
         {imageObject("/Width 16 /Height 8 /ColorSpace /DeviceGray /Filter /DCTDecode", jpegBytesOf(halves))},
         {{{100, 130}, true}, {{100, 70}, false}}},
        {"a Flate-compressed one under a clip", "50 50 50 100 re W n " + place,
         {imageObject("/Width 1 /Height 1 /ColorSpace /DeviceGray /Filter /FlateDecode", qCompress(QByteArray(1, char(0))).mid(4))},
         {{{70, 100}, true}, {{130, 100}, false}}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const Painted p = paintPage(marksPage(row.content, "<< /XObject << /Im 5 0 R >> >>", row.objects));
        EXPECT_TRUE(p.painted);
        for (const auto &[point, dark] : row.dark)
            EXPECT_EQ(greyAt(p.picture, point.x(), point.y()) <= 216, dark) << point.x() << "," << point.y();
    }
}

// Shadings, patterns and soft masks are painted in the grey the imager shows, where their
// space, their path and their clip put them.
TEST(MarkPainter, ShadingsPatternsAndSoftMasksPaintTheirGreys)
{
    const QByteArray ramp = "/Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>";
    const QByteArray black = "/Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [0] /N 1 >>";
    const auto shading = [](const QByteArray &entries) { return "<< /Shading << /Sh << " + entries + " >> >> >>"; };
    const auto group = [](const QByteArray &content) { return pdfStream("/Type /XObject /Subtype /Form /BBox [0 0 200 200]", content); };
    // Resources with a graphics state /M of a soft mask of kind `kind` whose group is object 5,
    // other graphics states `states` and other resources `more`.
    const auto mask = [](const QByteArray &kind, const QByteArray &entries = {}, const QByteArray &states = {},
                         const QByteArray &more = {}) {
        return "<< /ExtGState << /M << /SMask << /S /" + kind + " /G 5 0 R " + entries + " >> >> " + states + " >> " + more + " >>";
    };
    const auto tile = [](const QByteArray &entries, const QByteArray &content) {
        return pdfStream("/PatternType 1 /TilingType 1 " + entries, content);
    };
    // A square from (40, 40) to (160, 160) as one Coons patch (coordinates are the bytes) in
    // black, after its flag.
    QByteArray patch(1, '\0');
    for (const int point : {40, 40, 40, 80, 40, 120, 40, 160, 80, 160, 120, 160, 160, 160, 160, 120, 160, 80, 160, 40, 120, 40, 80, 40})
        patch += char(point);
    patch += QByteArray(4, '\0');
    struct Row {
        const char *name;
        QByteArray content, resources;
        std::vector<QByteArray> objects;
        std::vector<std::pair<QPointF, bool>> dark;
    };
    const std::vector<Row> rows = {
        {"an axial shading from black to white", "/Sh sh", shading("/ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 200 0] " + ramp), {},
         {{{20, 100}, true}, {{180, 100}, false}}},
        {"an axial shading stops at its ends unless extended", "/Sh sh",
         shading("/ShadingType 2 /ColorSpace /DeviceGray /Coords [50 0 150 0] /Extend [false true] " + black), {},
         {{{20, 100}, false}, {{100, 100}, true}, {{190, 100}, true}}},
        {"a radial shading", "/Sh sh", shading("/ShadingType 3 /ColorSpace /DeviceRGB /Coords [100 100 0 100 100 80] "
                                                "/Function << /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 1 1] /N 1 >>"),
         {},
         {{{100, 100}, true}, {{100, 178}, false}, {{10, 10}, false}}},
        {"a function-based shading of a calculator", "/Sh sh",
         shading("/ShadingType 1 /ColorSpace /DeviceGray /Domain [0 200 0 200] /Function 5 0 R"),
         {pdfStream("/FunctionType 4 /Domain [0 200 0 200] /Range [0 1]", "{ pop 100 lt { 0 } { 1 } ifelse }")},
         {{{50, 100}, true}, {{150, 100}, false}}},
        {"a shading where the CTM puts it, inside the clip", "50 50 50 50 re W n 0.5 0 0 1 0 0 cm /Sh sh",
         shading("/ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 200 0] /Extend [true true] " + black), {},
         {{{75, 75}, true}, {{150, 150}, false}, {{40, 75}, false}}},
        {"a spot colour shading through its tint transform", "/Sh sh",
         shading("/ShadingType 2 /ColorSpace [/Separation /Ink /DeviceGray << /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >>] "
                 "/Coords [0 0 200 0] /Function << /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >>"),
         {},
         {{{20, 100}, true}, {{180, 100}, false}}},
        {"a triangle of a mesh", "/Sh sh", "<< /Shading << /Sh 5 0 R >> >>",
         {pdfStream("/ShadingType 4 /ColorSpace /DeviceGray /BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 8 "
                    "/Decode [0 255 0 255 0 1]",
                    QByteArray("\x00\x00\x00\x00\x00\xc8\x00\x00\x00\x00\xc8\x00", 12))},
         {{{30, 30}, true}, {{180, 180}, false}}},
        {"a Coons patch", "/Sh sh", "<< /Shading << /Sh 5 0 R >> >>",
         {pdfStream("/ShadingType 6 /ColorSpace /DeviceGray /BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 8 "
                    "/Decode [0 255 0 255 0 1]",
                    patch)},
         {{{100, 100}, true}, {{20, 20}, false}, {{180, 100}, false}}},
        {"a shading pattern fills its path alone", "/Pattern cs /P scn 20 20 60 60 re f", "<< /Pattern << /P 5 0 R >> >>",
         {"<< /PatternType 2 /Shading << /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1 0] /Extend [true true] " + black + " >> >>"},
         {{{50, 50}, true}, {{150, 150}, false}}},
        {"a shading pattern strokes", "/Pattern CS /P SCN 10 w 20 100 m 180 100 l S", "<< /Pattern << /P 5 0 R >> >>",
         {"<< /PatternType 2 /Shading << /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1 0] /Extend [true true] " + black + " >> >>"},
         {{{100, 100}, true}, {{100, 140}, false}}},
        {"a coloured tiling pattern lays its cell", "/Pattern cs /T scn 0 0 200 200 re f", "<< /Pattern << /T 5 0 R >> >>",
         {tile("/PaintType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10", "0 g 0 0 5 10 re f")},
         {{{1, 100}, true}, {{7, 100}, false}, {{101, 20}, true}, {{107, 20}, false}}},
        {"an uncoloured tiling pattern paints in scn's colour", "/PCS cs 0 /U scn 0 0 100 200 re f 1 /U scn 100 0 100 200 re f",
         "<< /ColorSpace << /PCS [/Pattern /DeviceGray] >> /Pattern << /U 5 0 R >> >>",
         {tile("/PaintType 2 /BBox [0 0 10 10] /XStep 10 /YStep 10", "1 g 0 0 10 10 re f")},
         {{{50, 100}, true}, {{150, 100}, false}}},
        {"a pattern finer than a pixel shows its average", "/Pattern cs /T scn 0 0 200 200 re f", "<< /Pattern << /T 5 0 R >> >>",
         {tile("/PaintType 1 /BBox [0 0 2 2] /XStep 2 /YStep 2", "0 g 0 0 1 2 re f")},
         {{{21, 100}, true}, {{23, 100}, true}, {{100, 150}, true}}},
        {"a luminosity soft mask hides where its group is dark", "/M gs 0 g 0 0 200 200 re f",
         mask("Luminosity"), {group("1 g 0 0 100 200 re f")},
         {{{50, 100}, true}, {{150, 100}, false}}},
        {"an alpha soft mask shows where its group paints", "/M gs 0 g 0 0 200 200 re f",
         mask("Alpha"), {group("0 g 100 0 100 200 re f")},
         {{{50, 100}, false}, {{150, 100}, true}}},
        {"a soft mask's backdrop colour shows outside its group", "/M gs 0 g 0 0 200 200 re f",
         mask("Luminosity", "/BC [1]"),
         {pdfStream("/Type /XObject /Subtype /Form /BBox [0 0 100 200] /Group << /S /Transparency /CS /DeviceGray >>", "0 g 0 0 100 200 re f")},
         {{{50, 100}, false}, {{150, 100}, true}}},
        {"a soft mask's transfer function", "/M gs 0 g 0 0 200 200 re f",
         mask("Luminosity", "/TR << /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >>"),
         {group("1 g 0 0 100 200 re f")},
         {{{50, 100}, false}, {{150, 100}, true}}},
        {"a soft mask ends with its state", "q /M gs Q 0 g 0 0 200 200 re f",
         mask("Luminosity"), {group("0 g 0 0 200 200 re f")},
         {{{50, 100}, true}, {{150, 100}, true}}},
        {"/None lifts a soft mask", "/M gs /Off gs 0 g 0 0 200 200 re f",
         mask("Luminosity", {}, "/Off << /SMask /None >>"), {group("0 g 0 0 200 200 re f")},
         {{{50, 100}, true}, {{150, 100}, true}}},
        {"an image under a soft mask", "/M gs q 200 0 0 200 0 0 cm /Im Do Q",
         mask("Luminosity", {}, {}, "/XObject << /Im 6 0 R >>"),
         {group("1 g 0 0 100 200 re f"), imageObject("/Width 1 /Height 1 /ColorSpace /DeviceGray", QByteArray(1, '\0'))},
         {{{50, 100}, true}, {{150, 100}, false}}},
        {"a shading under a soft mask", "/M gs /Sh sh",
         mask("Luminosity", {}, {},
              "/Shading << /Sh << /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1 0] /Extend [true true] " + black + " >> >>"),
         {group("1 g 0 100 200 100 re f")},
         {{{100, 150}, true}, {{100, 50}, false}}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const Painted p = paintPage(marksPage(row.content, row.resources, row.objects));
        EXPECT_TRUE(p.painted);
        for (const auto &[point, dark] : row.dark)
            EXPECT_EQ(greyAt(p.picture, point.x(), point.y()) <= 216, dark) << point.x() << "," << point.y();
    }
}

// Two columns over a shaded band, beside a rule filled with a pattern and under a soft mask:
// painted, they cut into the same sections as drawn by the imager, which is never asked.
TEST(MarkPainter, ColumnsAmongShadingsPatternsAndMasksReadAsWhenDrawn)
{
    QByteArray content = "q /Band sh Q\nq /Fade gs /Pattern cs /Rule scn 97 10 6 180 re f Q\n" + twoColumnsOfWords();
    const auto document = marksPage(
        content,
        "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> "
        "/Shading << /Band << /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 0 200] "
        "/Function << /FunctionType 2 /Domain [0 1] /C0 [0.9] /C1 [1] /N 1 >> >> >> "
        "/Pattern << /Rule << /PatternType 2 /Shading << /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 0 200] "
        "/Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [0.3] /N 1 >> >> >> >> "
        "/ExtGState << /Fade << /SMask << /S /Luminosity /G 5 0 R >> >> >> >>",
        {pdfStream("/Type /XObject /Subtype /Form /BBox [0 0 200 200]", "0.8 g 0 0 200 200 re f")});
    ASSERT_TRUE(document);
    const std::shared_ptr<KVPDFPage> page = document->pageAtIndex(0);
    EXPECT_TRUE(paintPage(document).painted);
    const Ordered drawn = orderedPage(page, false), painted = orderedPage(page, true);
    EXPECT_EQ(drawn.sections.size(), 2u);
    EXPECT_EQ(painted.sections.size(), 2u);
    EXPECT_EQ(painted.text, drawn.text);
    EXPECT_TRUE(painted.text.startsWith(QStringLiteral("left0\nleft1\n"))) << painted.text.toStdString();
}

// The imager is asked only for the pages the painter gives up: a page of text and rules is
// ordered without it, one with a stencil mask through it.
TEST(MarkPainter, OnlyPagesItGivesUpAreDrawnThroughTheImager)
{
    const QByteArray columns = "0 G 1 w 100 20 m 100 180 l S\n" + twoColumnsOfWords();
    const QByteArray font = "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>";
    for (const bool withImage : {false, true}) {
        SCOPED_TRACE(withImage ? "with a stencil" : "text and a rule");
        auto imager = std::make_shared<StuckImager>(true);
        KVPDFServices services = servicesWithPool(imager);
        services.columnAnalysisBudget = std::chrono::milliseconds(100);
        KVPDFServices::Installer installed(services);
        KVPDFLogCapture quiet;
        const auto document = withImage
            ? marksPage(columns + "q 5 0 0 5 0 0 cm /Im Do Q", "<< " + font + " /XObject << /Im 5 0 R >> >>", {kStencil})
            : marksPage(columns, "<< " + font + " >>");
        ASSERT_TRUE(document);
        const std::shared_ptr<KVPDFPage> page = document->pageAtIndex(0);
        std::vector<QRectF> sections;
        page->prepareForSelection(&sections);
        EXPECT_EQ(imager->draws, withImage ? 1 : 0);
        if (!withImage) {
            EXPECT_EQ(sections.size(), 2u);
            EXPECT_TRUE(page->pageString().startsWith(QStringLiteral("left0\nleft1\n"))) << page->pageString().toStdString();
        }
    }
}

// Two columns of two short lines set 20 pt apart: the capitals of the lower line reach a row
// past its box on a drawn page, so painted alone the boxes must reach as far, or a cut across
// between the lines would take both columns' first lines as one.
TEST(MarkPainter, TwoShortColumnsOfLinesSetCloseReadColumnByColumnAsWhenDrawn)
{
    QByteArray content;
    for (const auto &[x, word] : {std::pair{10, "Left"}, std::pair{110, "Right"}})
        for (const auto &[y, number] : {std::pair{108, "one"}, std::pair{88, "two"}})
            content += "BT /F1 12 Tf " + QByteArray::number(x) + ' ' + QByteArray::number(y) + " Td (" + word + ' ' + number
                + ") Tj ET\n";
    const auto document =
        marksPage(content, "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >> >> >>");
    ASSERT_TRUE(document);
    const std::shared_ptr<KVPDFPage> page = document->pageAtIndex(0);
    for (const bool paints : {false, true}) {
        SCOPED_TRACE(paints ? "painted" : "drawn");
        const Ordered ordered = orderedPage(page, paints);
        EXPECT_EQ(ordered.sections.size(), 2u);
        EXPECT_EQ(ordered.text, QStringLiteral("Left one\nLeft two\nRight one\nRight two\n"));
    }
}

TEST(MarkPainter, CorpusPagesItPaintsReadAsWhenDrawnThroughTheImager)
{
    if (!QFile::exists(QDir(corpusDir()).filePath(QStringLiteral("manifest.tsv"))))
        GTEST_SKIP() << "no corpus at " << corpusDir().toStdString();
    KVPDFLogCapture quiet;
    int paintedPages = 0, pages = 0;
    QStringList differing;
    for (const CorpusManifestEntry &entry : readCorpusManifest()) {
        if (entry.pages <= 0)
            continue;
        KVPDFOpenResult result = KVPDFOpenBroken;
        auto document = KVPDFDocument::documentWithContentsOfFile(QDir(corpusDir()).filePath(entry.file), &result);
        if (document && result == KVPDFOpenNeedsPassword && !entry.password.isEmpty()
            && document->validatePassword(entry.password) == KVPDFPasswordResult::Accepted)
            result = KVPDFOpenOK;
        if (!document || result != KVPDFOpenOK)
            continue;
        for (size_t index = 0; index < document->pageCount(); ++index) {
            const std::shared_ptr<KVPDFPage> page = document->pageAtIndex(index);
            ++pages;
            QImage scratch(8, 8, QImage::Format_Grayscale8);
            {
                QPainter painter(&scratch);
                if (!page->paintMarksForColumns(painter))
                    continue;
            }
            ++paintedPages;
            if (orderedPage(page, false).text != orderedPage(page, true).text)
                differing << QStringLiteral("%1 page %2").arg(entry.file).arg(index + 1);
        }
    }
    std::cout << "painted " << paintedPages << " of " << pages << " corpus pages; " << differing.size()
              << " read otherwise:\n" << differing.join(QStringLiteral("\n")).toStdString() << std::endl;
    EXPECT_GT(paintedPages, pages / 2);
    // Strokes, edges and clips are not rasterised exactly as the imager does: a few pages of
    // figures (about one in a hundred) may come out in another order, never many.
    EXPECT_LE(differing.size(), paintedPages / 90) << differing.join(QStringLiteral("\n")).toStdString();
}

} // namespace
