// Page text that reads as the page shows it: runs set over one another or drawn twice, gaps
// inside one show, shows that move back, fonts whose encoding lies in the font program or whose
// Encoding name does not fit them, codes without text, forms that borrow their caller's
// resources, right-to-left lines, and text outside the crop box, upright, turned or mirrored.
// Each row is a small file; the words of its page string are the words the peers (pdftotext,
// mutool) read from the same file, where one of them is installed.
#include "KVPDFBaseline.h"
#include "KVPDFCFFEncoding.h"
#include "KVPDFContentEdits.h"
#include "KVPDFDocument.h"
#include "KVPDFLog.h"
#include "KVPDFPage.h"
#include "KVPDFTextBlob.h"
#include "support/ImagerServices.h"
#include "support/PageTextPdf.h"
#include "support/PdfBuilder.h"
#include "support/PdfStreamText.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// A namespace of its own: the test batches several sources into one unit, and the fonts' names
// stay out of the others.
namespace pagetextreading {

using namespace pagetextpdf;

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
        // Each letter moved back past the one before: C stands leftmost, A rightmost.
        ReadingCase{"AShowThatMovesBackReadsAsItStands", at(100, 700, "[(A) 1000 (B) 1000 (C)] TJ"), "CBA\n"},
        // A character spacing of -10 at 12 pt takes the pen 4 pt back after each 6 pt glyph:
        // "abc" stands c b a from 92, and "tail", shown next, l i a t from 76, the two words
        // touching.
        ReadingCase{"LettersSetBackByCharacterSpacingReadAsTheyStand", at(100, 700, "-10 Tc (abc) Tj (tail) Tj", "/F1 12 Tf"),
                    "liatcba\n"},
        // "hello" moved back 55 pt from the end of "world" stands 5 pt left of it.
        ReadingCase{"WordsShownFromTheRightPartWhereTheyStandApart", at(100, 700, "[(world) 5500 (hello)] TJ"),
                    "hello world\n"},
        // An accent moved back over its letter, and a word struck over with rules, keep the order
        // they are shown in.
        ReadingCase{"AGlyphSetBackOverTheOneBeforeKeepsItsPlace", at(100, 700, "[(e) 600 (^) ( mot) 1500 (___)] TJ"),
                    "e^ mot___\n", "/MediaBox [0 0 612 792]",
                    "pdftotext parts the accent from its letter, mutool the rule from its word"},
        ReadingCase{"ATJGapPartsWordsInARunThatHoldsASpace", at(100, 700, "[(Phase 1)-1552(Phase 2)] TJ"), "Phase 1 Phase 2\n"},
        ReadingCase{"WordSpacingOnACode32ThatDrawsAnotherGlyph", at(100, 700, "5 Tw (one two) Tj", "/F3 10 Tf"), "one_ two\n"},
        ReadingCase{"LettersAnEmApartAreWordsOfTheirOwn", at(100, 700, "10 Tc (abc) Tj"), "a b c\n"},
        ReadingCase{"AType1ProgramsOwnEncodingGivesTheLigaturesLetters", at(100, 700, "(\\014le and) Tj", "/F2 10 Tf"),
                    QStringLiteral("file and\n")},
        ReadingCase{"ACFFProgramsOwnEncodingGivesTheLigaturesLetters", at(100, 700, "(\\014le and \\200) Tj", "/F7 10 Tf"),
                    QStringLiteral("file and \u20AC\n")},
        ReadingCase{"AnExpertCharsetNamesItsGlyphs", at(100, 700, "(\\001le \\002x \\003) Tj", "/F8 10 Tf"),
                    QStringLiteral("file ffix \u00BD\n")},
        // The two expert sets agree on the ligatures but put the half at 0x48 and 0xBD.
        ReadingCase{"TheMacExpertEncodingIsReadAsItself", at(100, 700, "(WV H) Tj", "/F11 10 Tf"),
                    QStringLiteral("fiff \u00BD\n")},
        ReadingCase{"ACFFProgramOfThePredefinedExpertEncoding", at(100, 700, "(WV \\275) Tj", "/F12 10 Tf"),
                    QStringLiteral("fiff \u00BD\n")},
        ReadingCase{"AType1ProgramOfTheExpertEncoding", at(100, 700, "(WV \\275) Tj", "/F13 10 Tf"),
                    QStringLiteral("fiff \u00BD\n"), "/MediaBox [0 0 612 792]",
                    "pdftotext and mutool both read the standard encoding here (\"WV \u2030\"), not the expert set "
                    "the program's clear text names"},
        ReadingCase{"ACIDKeyedProgramReadsThroughItsOwnCollection", at(100, 700, "<002200230024> Tj", "/F9 10 Tf"), "ABC\n",
                    "/MediaBox [0 0 612 792]",
                    "pdftotext gives each CID as the character of that code, mutool U+FFFD: neither reads the collection the "
                    "program names"},
        ReadingCase{"ANameKeyedProgramInACIDFontReadsByGlyphName", at(100, 700, "<000100020003000400050006> Tj", "/F10 10 Tf"),
                    QStringLiteral("ofice \u20AC\n"), "/MediaBox [0 0 612 792]",
                    "pdftotext gives the codes as control characters, mutool U+FFFD: neither reads the glyph names of a CID "
                    "font's program"},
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
        // Shalom written in the order it is read, each letter moved back left of the one before.
        ReadingCase{"HebrewShownByMovesBackReadsFromTheRight", at(100, 700, "[(Z) 1000 (M) 1000 (F) 1000 (N)] TJ", "/F6 10 Tf"),
                    QStringLiteral("\u05E9\u05DC\u05D5\u05DD\n")},
        // Salam (seen alef lam meem) and a number after it, which reads left to right.
        ReadingCase{"ArabicWithANumberReadsFromTheRight", at(100, 700, "(25 \\326\\324\\325\\314) Tj", "/F6 10 Tf"),
                    QStringLiteral("\u0633\u0644\u0627\u0645 25\n")},
        // Shalom, 12, olam, then the word abc: the number and the word keep their own order.
        ReadingCase{"RightToLeftWithADigitsAndAWordInside", at(100, 700, "(abc NMFS 12 NFMZ) Tj", "/F6 10 Tf"),
                    QStringLiteral("\u05E9\u05DC\u05D5\u05DD 12 \u05E2\u05D5\u05DC\u05DD abc\n"), "/MediaBox [0 0 612 792]",
                    "pdftotext reads the same order but glues the number to the next word; mutool keeps the order glyphs stand in"},
        // The same line without the word, its shows cut inside the number (a producer that
        // writes in the order glyphs stand), and written word by word from the right (one that
        // writes in the order they are read): the number reads left to right either way.
        ReadingCase{"AShowEndingInsideANumberOfARightToLeftLine",
                    at(100, 700, "(NMFS 1) Tj", "/F6 10 Tf") + at(127.5, 700, "(2 NFMZ) Tj", "/F6 10 Tf"),
                    QStringLiteral("\u05E9\u05DC\u05D5\u05DD 12 \u05E2\u05D5\u05DC\u05DD\n"), "/MediaBox [0 0 612 792]",
                    "pdftotext reads the same order but glues the number to the next word; mutool keeps the order glyphs stand in"},
        ReadingCase{"ARightToLeftLineWrittenInTheOrderItIsRead",
                    at(135, 700, "(NFMZ) Tj", "/F6 10 Tf") + at(122.5, 700, "(12) Tj", "/F6 10 Tf")
                        + at(100, 700, "(NMFS) Tj", "/F6 10 Tf"),
                    QStringLiteral("\u05E9\u05DC\u05D5\u05DD 12 \u05E2\u05D5\u05DC\u05DD\n")},
        // Shalom and a Latin word on its left, written from the right with the show cut inside
        // the word: its last letter goes with the Hebrew one.
        ReadingCase{"ALatinWordCutBetweenTwoShowsOfARightToLeftLine",
                    at(110, 700, "(c NFMZ) Tj", "/F6 10 Tf") + at(100, 700, "(ab) Tj", "/F6 10 Tf"),
                    QStringLiteral("\u05E9\u05DC\u05D5\u05DD abc\n")},
        // A Hebrew phrase in parentheses: the glyph on its left is its closing parenthesis.
        ReadingCase{"BracketsInRightToLeftTextReadMirrored", at(100, 700, "(\\(NFMZ\\) RA) Tj", "/F6 10 Tf"),
                    QStringLiteral("\u05D0\u05E1 (\u05E9\u05DC\u05D5\u05DD)\n"), "/MediaBox [0 0 612 792]",
                    "the peers turn the line round but keep each parenthesis as its glyph shows it"},
        // Two strong letters of each direction read right to left, but a left-to-right mark
        // before them makes the line left to right.
        ReadingCase{"ADirectionMarkDecidesATiedLine", at(100, 700, "(\\201ab NF) Tj", "/F6 10 Tf"),
                    QStringLiteral("\u200Eab \u05D5\u05DD\n")},
        // Latin letters a right-to-left override shows from the right.
        ReadingCase{"AnOverrideReadsItsLettersInTheirOrder", at(100, 700, "(x \\204cba\\203) Tj", "/F6 10 Tf"),
                    QStringLiteral("x \u202Eabc\u202C\n"), "/MediaBox [0 0 612 792]",
                    "the peers read the letters in the order their glyphs stand"},
        ReadingCase{"ARunCrossingTheCropBoxLosesTheGlyphsOutside",
                    at(584, 700, "(edgeword) Tj") + at(-12, 650, "(leftcut) Tj"), "edgewo\nftcut\n"},
        // 5 pt a glyph, going up from 779: "c" stands across the top edge, 789 to 794.
        ReadingCase{"ATurnedRunCrossingTheCropBoxLosesTheGlyphsOutside", "BT /F1 10 Tf 0 1 -1 0 100 779 Tm (abcdefgh) Tj ET\n",
                    "abc\n"},
        // The same on a page turned a quarter, its content turned with it.
        ReadingCase{"ARunOnATurnedPageCrossingItsEdge", "q 0 1 -1 0 612 0 cm BT /F1 10 Tf 779 300 Td (abcdefgh) Tj ET Q\n",
                    "abc\n", "/MediaBox [0 0 612 792] /Rotate 90"},
        // Mirrored, going left from 23: "e" stands across the left edge, 3 to -2.
        ReadingCase{"AMirroredRunCrossingTheCropBoxLosesTheGlyphsOutside", "BT /F1 10 Tf -1 0 0 1 23 500 Tm (abcdefgh) Tj ET\n",
                    "abcde\n"},
        // Upside down, going left from 300 at 5 pt a letter: hello 300-275, the space to 272.5,
        // world 272.5-247.5. However the line is cut into shows, it reads from its right end.
        ReadingCase{"UpsideDownTextInOneShow", turned("(hello world) Tj"), "hello world\n"},
        ReadingCase{"UpsideDownWordsShownOneByOne", turned("(hello) Tj ( ) Tj (world) Tj"), "hello world\n"},
        ReadingCase{"UpsideDownLettersShownOneByOne", turned(eachLetter("hello world")), "hello world\n"},
        // The words parted by the pen alone: a TJ gap inside one show, and a move before a show.
        ReadingCase{"UpsideDownWordsPartedByATJGap", turned("[(hello) -600 (world)] TJ"), "hello world\n"},
        ReadingCase{"UpsideDownLettersPartedByAMoveBeforeAShow",
                    turned(eachLetter("hello") + " [-300 (w)] TJ " + eachLetter("orld")), "hello world\n"},
        // Letters each moved 0.1 em on (less than half a space) stay one word.
        ReadingCase{"UpsideDownLettersSetLooselyStayOneWord", turned("(h) Tj [-100 (e)] TJ [-100 (l)] TJ [-100 (l)] TJ [-100 (o)] TJ"),
                    "hello\n"},
        // Lines of upside-down text follow one another up the page.
        ReadingCase{"UpsideDownLinesReadUpThePage", turned("(hello world) Tj 0 -12 Td (second line) Tj 0 -12 Td (third) Tj"),
                    "hello world\nsecond line\nthird\n"},
        // An upright line and an upside-down one on the same baseline are two lines.
        ReadingCase{"UprightAndUpsideDownTextOnOneBaseline", at(50, 500, "(left side) Tj") + turned(eachLetter("hello world")),
                    "left side\nhello world\n"},
        // Mirrored, the letters go left from 300 as upside-down ones do, but stand upright.
        ReadingCase{"MirroredLettersShownOneByOne", turned(eachLetter("hello world"), "-1 0 0 1"), "hello world\n",
                    "/MediaBox [0 0 612 792]",
                    "pdftotext reads mirrored letters in the order they stand on the page (\"dlrow olleh\"); mutool reads them "
                    "in the order shown but parts words inside them"},
        // Flipped upside down but going right: the letters read as shown.
        ReadingCase{"FlippedLettersShownOneByOne", turned(eachLetter("hello world"), "1 0 0 -1", 250), "hello world\n"},
        // Turned a quarter, 5 pt a letter from (300, 500): up the page, its glyphs left of x 300,
        // or down it, its glyphs right of x 300. However the text is cut into shows, it reads
        // along its own line.
        ReadingCase{"UpThePageLettersShownOneByOne", turned(eachLetter("hello world"), kUp), "hello world\n"},
        ReadingCase{"DownThePageLettersShownOneByOne", turned(eachLetter("hello world"), kDown), "hello world\n"},
        ReadingCase{"UpThePageWordsShownOneByOne", turned("(hello) Tj ( ) Tj (world) Tj", kUp), "hello world\n"},
        ReadingCase{"UpThePageLettersPartedByAMoveBeforeAShow", turned(eachLetter("hello") + " [-300 (w)] TJ " + eachLetter("orld"), kUp),
                    "hello world\n"},
        ReadingCase{"UpThePageLettersSetLooselyStayOneWord",
                    turned("(h) Tj [-100 (e)] TJ [-100 (l)] TJ [-100 (l)] TJ [-100 (o)] TJ", kDown), "hello\n"},
        // Lines going up the page follow one another rightwards (the glyphs' tops face left);
        // going down, leftwards.
        ReadingCase{"UpThePageLinesReadAsTheReaderTurnsThePage", turned("(hello world) Tj 0 -12 Td (second line) Tj", kUp),
                    "hello world\nsecond line\n"},
        ReadingCase{"DownThePageLinesReadAsTheReaderTurnsThePage", turned(eachLetter("first") + " 0 -12 Td " + eachLetter("next"), kDown),
                    "first\nnext\n"},
        // A chart's axis label set letter by letter beside upright text: the text reads as it did,
        // the label as one line after it.
        ReadingCase{"AnAxisLabelBesideUprightText",
                    at(100, 700, "(Sales by year) Tj") + at(100, 680, "(in thousands) Tj")
                        + turned(eachLetter("Revenue"), kUp, 60),
                    "Sales by year\nin thousands\nRevenue\n"},
        // Shows whose pen goes back, and a run drawn twice for a bold effect, read in turned text
        // as in upright text.
        ReadingCase{"UpThePageAShowThatMovesBackReadsAsItStands", turned("[(A) 1000 (B) 1000 (C)] TJ", kUp), "CBA\n"},
        ReadingCase{"UpsideDownWordsShownFromTheRightPartWhereTheyStandApart", turned("[(world) 5500 (hello)] TJ"), "hello world\n"},
        ReadingCase{"DownThePageWordsShownFromTheRightPartWhereTheyStandApart", turned("[(world) 5500 (hello)] TJ", kDown),
                    "hello world\n"},
        ReadingCase{"UpsideDownRunDrawnAgainForBoldReadsOnce", turned("(Bold) Tj") + turned("(Bold) Tj") + turned("( face) Tj", "-1 0 0 -1", 280),
                    "Bold face\n", "/MediaBox [0 0 612 792]", "pdftotext keeps both shows of a run drawn twice"},
        ReadingCase{"UpThePageLettersDrawnTwiceForBoldReadOnce",
                    turned("(B) Tj [500 (B)] TJ (o) Tj [500 (o)] TJ (l) Tj [500 (l)] TJ (d) Tj [500 (d)] TJ", kUp), "Bold\n",
                    "/MediaBox [0 0 612 792]", "pdftotext keeps both letters and parts the word"},
        // Hebrew upside down: a reader turning the page reads it from the right as upright Hebrew.
        ReadingCase{"UpsideDownHebrewReadsFromTheRight", turned("(NFMZ) Tj", "-1 0 0 -1", 300, "/F6 10 Tf"),
                    QStringLiteral("\u05E9\u05DC\u05D5\u05DD\n")},
        ReadingCase{"UpsideDownHebrewLettersShownOneByOne", turned(eachLetter("NMFS NFMZ"), "-1 0 0 -1", 300, "/F6 10 Tf"),
                    QStringLiteral("\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD\n")},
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

// A word of text going right to left on the page is found and selected where its glyphs stand:
// "world" at 272.5-247.5 (its "w" rightmost) in "hello world" going left from 300 at 500, its
// glyphs below the baseline when turned half round, above it when mirrored.
TEST(TurnedText, AWordFoundOrSelectedIsWhereItsGlyphsStand)
{
    KVPDFLogCapture quiet;
    struct Row {
        const char *what;
        QByteArray content;
        double inside;  // a y inside the glyphs
        double outside; // a y on the other side of the baseline, a little off it
    };
    const Row rows[] = {
        {"turned half round, one show", turned("(hello world) Tj"), 496, 503.5},
        {"turned half round, a show a letter", turned(eachLetter("hello world")), 496, 503.5},
        {"mirrored, a show a letter", turned(eachLetter("hello world"), "-1 0 0 1"), 504, 496.5},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        std::shared_ptr<KVPDFDocument> document;
        const std::shared_ptr<KVPDFPage> p = preparedPage(row.content, &document);
        ASSERT_TRUE(p);
        ASSERT_EQ(p->pageString(), QStringLiteral("hello world\n"));
        ASSERT_EQ(p->baselines().size(), 1u);
        const std::shared_ptr<KVPDFBaseline> line = p->baselines().front();
        EXPECT_NEAR(line->bounds().left(), 247.5, 0.01);
        EXPECT_NEAR(line->bounds().right(), 300, 0.01);
        const QRectF box = line->rectForRangeInPageString({6, 5});
        EXPECT_NEAR(box.left(), 247.5, 0.01);
        EXPECT_NEAR(box.right(), 272.5, 0.01);
        EXPECT_TRUE(box.top() < row.inside && row.inside < box.bottom()) << box.top() << ' ' << box.bottom();
        EXPECT_FALSE(box.top() < row.outside && row.outside < box.bottom()) << box.top() << ' ' << box.bottom();
        EXPECT_NEAR(line->rectForRangeInPageString({6, 1}).left(), 267.5, 0.01);
        EXPECT_NEAR(line->rectForRangeInPageString({0, 1}).left(), 295, 0.01);
        EXPECT_EQ(p->charPositionForPoint(QPointF(270, row.inside)), 6);
        EXPECT_EQ(p->charPositionForPoint(QPointF(249, row.inside)), 10);
        EXPECT_EQ(p->charPositionForPoint(QPointF(299, row.inside)), 0);
        // A rectangle over the word selects it and redacts it, and no more.
        const QRectF over(247.5, row.inside - 1, 24.9, 2);
        EXPECT_EQ(line->charRangeWithinRect(over).location, 6u);
        EXPECT_EQ(line->charRangeWithinRect(over).length, 5u);
        EXPECT_EQ(line->charRangeMeetingRect(over).location, 6u);
        EXPECT_EQ(line->charRangeMeetingRect(over).length, 5u);
        EXPECT_EQ(line->charRangeMeetingRect(QRectF(247.5, row.outside - 0.5, 24.9, 1)).location, uint64_t(KVPDFNotFound));
    }
}

// A line of text turned a quarter, set a letter a show, is found, selected and redacted where
// its glyphs stand: "hello world" from (300, 500), 5 pt a letter along y, its glyphs left of
// x 300 going up the page and right of it going down.
TEST(TurnedText, AQuarterTurnedWordIsFoundSelectedAndRedactedWhereItStands)
{
    KVPDFLogCapture quiet;
    struct Row {
        const char *what;
        QByteArray matrix;
        double inside, outside; // an x inside the glyphs, and one a little off the other side of the baseline
        double from, to;        // where "world" stands along y
        double wAt;             // the middle of its "w"
    };
    const Row rows[] = {
        {"up the page", kUp, 296, 303.5, 527.5, 552.5, 530},
        {"down the page", kDown, 304, 296.5, 447.5, 472.5, 470},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        std::shared_ptr<KVPDFDocument> document;
        const std::shared_ptr<KVPDFPage> p = preparedPage(turned(eachLetter("hello world"), row.matrix), &document);
        ASSERT_TRUE(p);
        ASSERT_EQ(p->pageString(), QStringLiteral("hello world\n"));
        ASSERT_EQ(p->baselines().size(), 1u);
        const std::shared_ptr<KVPDFBaseline> line = p->baselines().front();
        const QRectF bounds = line->bounds();
        // The line runs from its start at y 500 to its end, as wide across as its glyphs.
        EXPECT_NEAR(bounds.top(), std::min(500.0, row.from), 0.01);
        EXPECT_NEAR(bounds.bottom(), std::max(500.0, row.to), 0.01);
        EXPECT_TRUE(bounds.left() < row.inside && row.inside < bounds.right()) << bounds.left() << ' ' << bounds.right();
        const QRectF box = line->rectForRangeInPageString({6, 5});
        EXPECT_NEAR(box.top(), row.from, 0.01);
        EXPECT_NEAR(box.bottom(), row.to, 0.01);
        EXPECT_GT(box.width(), 5);
        EXPECT_TRUE(box.left() < row.inside && row.inside < box.right()) << box.left() << ' ' << box.right();
        EXPECT_FALSE(box.left() < row.outside && row.outside < box.right()) << box.left() << ' ' << box.right();
        EXPECT_TRUE(line->hitTest(QPointF(row.inside, row.wAt)));
        EXPECT_EQ(p->charPositionForPoint(QPointF(row.inside, row.wAt)), 6);
        // Beside the line, off its glyphs' tops, the nearest character is the one level with the point.
        EXPECT_EQ(p->closestCharPositionForPoint(QPointF(row.inside + 3 * (row.inside - row.outside), row.wAt)), 6);
        // A rectangle over the word selects it and redacts it, and no more; one on the other
        // side of the baseline redacts nothing.
        const QRectF over(row.inside - 1, row.from, 2, row.to - row.from);
        EXPECT_EQ(line->charRangeWithinRect(over), (KVPDFRange{6, 5}));
        EXPECT_EQ(line->charRangeMeetingRect(over), (KVPDFRange{6, 5}));
        EXPECT_EQ(line->charRangeMeetingRect(QRectF(row.outside - 0.5, row.from, 1, 25)).location, uint64_t(KVPDFNotFound));
    }
}

// Column order leaves a line turned a quarter whole: here a chart's axis label beside two
// upright lines, whose gap a cut across the page would pass through.
TEST(TurnedText, AnAxisLabelIsNotCutIntoColumns)
{
    KVPDFLogCapture quiet;
    KVPDFServices::Installer installed(imagerServices());
    std::shared_ptr<KVPDFDocument> document;
    const std::shared_ptr<KVPDFPage> p = preparedPage(at(100, 700, "(Sales by year) Tj") + at(100, 640, "(in thousands) Tj")
                                                          + turned(eachLetter("Revenue per quarter"), kUp, 60) + at(100, 300, "(note) Tj"),
                                                      &document);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->pageString(), QStringLiteral("Sales by year\nin thousands\nRevenue per quarter\nnote\n"));
}

// Column order cuts a line where a wide gap might be a gutter and puts the pieces in the order
// the page's text reads. A line read from the right on a page of upright text stays whole, or
// its part read last would come first; on a page drawn upside down it is cut as the reader
// turning the page sees it. Here "hello" from 300 and "world" 60 pt further on.
TEST(TurnedText, ALineReadFromTheRightIsCutOnlyOnAPageOfItsOwnWay)
{
    KVPDFLogCapture quiet;
    KVPDFServices::Installer installed(imagerServices());
    struct Row {
        const char *what;
        QByteArray content;
        QString text;
    };
    const Row rows[] = {
        {"beside upright text", turned("(hello) Tj [-12000 (world)] TJ") + at(100, 300, "(an upright paragraph that is longer) Tj"),
         "hello world\nan upright paragraph that is longer\n"},
        {"on an upside-down page", turned("(hello) Tj [-12000 (world)] TJ"), "hello\nworld\n"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        std::shared_ptr<KVPDFDocument> document;
        const std::shared_ptr<KVPDFPage> p = preparedPage(row.content, &document);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->pageString(), row.text);
    }
}

// A page drawn turned (upside down, or a quarter either way) in two columns reads its columns
// as its text reads, as it does upright: the left column as the reader turning the page sees
// it first. The peers read the same order.
TEST(ColumnOrder, ATurnedPageReadsItsColumnsAsItsTextReads)
{
    KVPDFLogCapture quiet;
    KVPDFServices::Installer installed(imagerServices());
    // Two columns on a landscape sheet 792 wide and 612 high, 250 pt apart.
    QByteArray columns;
    const char *left[] = {"alpha one", "alpha two", "alpha three"}, *right[] = {"beta one", "beta two", "beta three"};
    for (int k = 0; k < 3; ++k)
        columns += at(100, 400 - 12 * k, "(" + QByteArray(left[k]) + ") Tj") + at(350, 400 - 12 * k, "(" + QByteArray(right[k]) + ") Tj");
    const QString expected = QStringLiteral("alpha one\nalpha two\nalpha three\nbeta one\nbeta two\nbeta three\n");
    struct Row {
        const char *what;
        QByteArray cm; // the sheet onto the page
        QByteArray box;
    };
    const Row rows[] = {
        {"upright", "1 0 0 1 0 0", "/MediaBox [0 0 792 612]"},
        {"upside down", "-1 0 0 -1 792 612", "/MediaBox [0 0 792 612]"},
        {"going up the page", "0 1 -1 0 612 0", "/MediaBox [0 0 612 792]"},
        {"going down the page", "0 -1 1 0 0 792", "/MediaBox [0 0 612 792]"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const QByteArray content = "q " + row.cm + " cm\n" + columns + "Q\n";
        KVPDFOpenResult result = KVPDFOpenBroken;
        const QByteArray file = page(content, row.box).build();
        auto document = KVPDFDocument::documentWithData(file, &result);
        ASSERT_EQ(result, KVPDFOpenOK);
        const std::shared_ptr<KVPDFPage> p = document->pageAtIndex(0);
        p->prepareForSelection();
        EXPECT_EQ(p->pageString(), expected);
        QTemporaryDir dir;
        const ToolResult poppler =
            runTool(QStringLiteral("pdftotext"), {QStringLiteral("-q"), writeFile(dir, QStringLiteral("row.pdf"), file), QStringLiteral("-")});
        if (poppler.started)
            EXPECT_EQ(words(QString::fromUtf8(poppler.out)), words(expected)) << poppler.out.toStdString();
    }
}

// A page far past PDF's largest still reads its lines; column order is given up for it, with
// a message, instead of a picture no memory holds.
TEST(ColumnOrder, APageTooLargeToPictureReadsItsLinesAsTheyCome)
{
    KVPDFLogCapture log;
    KVPDFServices::Installer installed(imagerServices());
    KVPDFOpenResult result = KVPDFOpenBroken;
    auto document = KVPDFDocument::documentWithData(
        page(at(100, 700, "(left) Tj") + at(400, 700, "(right) Tj") + at(100, 680, "(below) Tj"), "/MediaBox [0 0 2000000 2000000]")
            .build(),
        &result);
    ASSERT_EQ(result, KVPDFOpenOK);
    const std::shared_ptr<KVPDFPage> p = document->pageAtIndex(0);
    p->prepareForSelection();
    EXPECT_EQ(p->pageString(), QStringLiteral("left right\nbelow\n"));
    EXPECT_TRUE(log.contains(QStringLiteral("image creation problem")));
}

// A show that ends inside the number of a right-to-left line ("(NMFS 1) Tj (2 NFMZ) Tj": olam
// at 100-120, the number at 122.5-132.5, shalom at 135-155) is read in pieces, each where its
// glyphs stand: the number is found, selected, highlighted and cleared across both shows, and
// clearing takes each show once, as the rewrite of the whole show where there is one.
TEST(RightToLeftText, AShowCutInsideANumberIsFoundSelectedAndClearedWhole)
{
    KVPDFLogCapture quiet;
    std::shared_ptr<KVPDFDocument> document;
    const std::shared_ptr<KVPDFPage> p =
        preparedPage(at(100, 700, "(NMFS 1) Tj", "/F6 10 Tf") + at(127.5, 700, "(2 NFMZ) Tj", "/F6 10 Tf"), &document);
    ASSERT_TRUE(p);
    const QString text = p->pageString();
    ASSERT_EQ(text, QStringLiteral("\u05E9\u05DC\u05D5\u05DD 12 \u05E2\u05D5\u05DC\u05DD\n"));
    ASSERT_EQ(p->baselines().size(), 1u);
    const std::shared_ptr<KVPDFBaseline> line = p->baselines().front();
    const KVPDFRange number{uint64_t(text.indexOf(QStringLiteral("12"))), 2};

    // Highlight, and the selection of a rectangle over the number's glyphs, read as "12".
    const QRectF box = line->rectForRangeInPageString(number);
    EXPECT_NEAR(box.left(), 122.5, 0.01);
    EXPECT_NEAR(box.right(), 132.5, 0.01);
    EXPECT_NEAR(line->rectForRangeInPageString({number.location, 1}).left(), 122.5, 0.01);
    EXPECT_NEAR(line->rectForRangeInPageString({0, 4}).left(), 135, 0.01);
    const KVPDFRange chosen = line->charRangeWithinRect(QRectF(121, 695, 11, 10));
    EXPECT_EQ(text.mid(qsizetype(chosen.location), qsizetype(chosen.length)), QStringLiteral("12"));
    EXPECT_EQ(p->charPositionForPoint(QPointF(131, 702)), qsizetype(number.location) + 1);

    // Each show is cleared once, whichever of its pieces the range reaches.
    const QByteArray content = p->textBlobs().front()->contentObject->decodedData();
    const auto shows = [&](const std::vector<KVPDFEditRecord> &edits) {
        QStringList cleared;
        for (const KVPDFEditRecord &edit : edits)
            cleared << QString::fromLatin1(content.mid(qsizetype(edit.range.location), qsizetype(edit.range.length)));
        return cleared;
    };
    EXPECT_EQ(shows(line->contentForClearing()), (QStringList{QStringLiteral("(NMFS 1) Tj"), QStringLiteral("(2 NFMZ) Tj")}));
    EXPECT_EQ(shows(line->contentForClearingRange(number)), (QStringList{QStringLiteral("(NMFS 1) Tj"), QStringLiteral("(2 NFMZ) Tj")}));
    EXPECT_EQ(shows(line->contentForClearingRange({0, 4})), QStringList{QStringLiteral("(2 NFMZ) Tj")});
    // The whole line moves the pen on by its 55 points, each piece counted once.
    EXPECT_EQ(line->contentForClearing().back().replacement, QByteArray("[-5500]TJ"));

    KVPDFTextRewrites rewrites;
    for (const std::shared_ptr<KVPDFTextBlob> &run : p->textBlobs())
        rewrites[run.get()] = "rewritten " + run->string.toUtf8();
    const std::vector<KVPDFEditRecord> rewritten = line->contentForClearingRange(number, &rewrites);
    ASSERT_EQ(rewritten.size(), 2u);
    for (const KVPDFEditRecord &edit : rewritten)
        EXPECT_TRUE(edit.replacement && edit.replacement->startsWith("rewritten ")) << edit.replacement.value_or("none").data();

    // Its pieces are never parted: a cut between them leaves the line whole, and one through
    // the number would put both sides' characters in turns.
    EXPECT_FALSE(line->splitBaselineAtXPos(123));
    EXPECT_FALSE(line->splitBaselineAtXPos(130));
    EXPECT_EQ(line->blobs().size(), 4u);

    // A piece copied from its show holds its own glyphs' widths, not room for all of the show's:
    // a run cut at each glyph would otherwise hold the square of its length.
    const auto shown = p->textBlobs();
    for (const std::shared_ptr<KVPDFTextBlob> &piece : line->blobs())
        if (std::find(shown.begin(), shown.end(), piece) == shown.end())
            EXPECT_EQ(piece->widths.capacity(), piece->widths.size()) << piece->string.toStdString();
}

// A right-to-left line across two columns splits at the gutter as any line does: each column
// keeps its reading and its characters, the one read first takes a line break, and the page
// string rebuilt from the parts reads each column on its own line. Where the parts' characters
// would be read in turns (a left-to-right line whose right-to-left words run across the
// gutter), the line stays whole.
TEST(RightToLeftText, ALineAcrossTwoColumnsSplitsAtTheGutter)
{
    KVPDFLogCapture quiet;
    const QString shalom = QStringLiteral("\u05E9\u05DC\u05D5\u05DD"), olam = QStringLiteral("\u05E2\u05D5\u05DC\u05DD");
    struct Row {
        const char *name;
        QByteArray content;
        QString before;    // the line as read whole
        QString left, right; // the rebuilt parts; nothing when it stays whole
    };
    const Row rows[] = {
        {"RightToLeftColumns", at(100, 700, "(NMFS) Tj", "/F6 10 Tf") + at(300, 700, "(NFMZ ab) Tj", "/F6 10 Tf"),
         QStringLiteral("ab ") + shalom + QLatin1Char(' ') + olam + QLatin1Char('\n'), olam + QLatin1Char('\n'),
         QStringLiteral("ab ") + shalom + QLatin1Char('\n')},
        {"ColumnsWrittenFromTheRight", at(300, 700, "(NFMZ) Tj", "/F6 10 Tf") + at(100, 700, "(NMFS) Tj", "/F6 10 Tf"),
         shalom + QLatin1Char(' ') + olam + QLatin1Char('\n'), olam + QLatin1Char('\n'), shalom + QLatin1Char('\n')},
        {"ReadInTurns", at(100, 700, "(abcd efgh NMFS) Tj", "/F6 10 Tf") + at(300, 700, "(NFMZ ijkl mnop qrst) Tj", "/F6 10 Tf"),
         QStringLiteral("abcd efgh ") + shalom + QLatin1Char(' ') + olam + QStringLiteral(" ijkl mnop qrst\n"), {}, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        KVPDFOpenResult result = KVPDFOpenBroken;
        auto document = KVPDFDocument::documentWithData(page(row.content).build(), &result);
        ASSERT_EQ(result, KVPDFOpenOK);
        const std::shared_ptr<KVPDFPage> p = document->pageAtIndex(0);
        p->prepareForSearch();
        ASSERT_EQ(p->pageString(), row.before);
        ASSERT_EQ(p->baselines().size(), 1u);
        const std::shared_ptr<KVPDFBaseline> line = p->baselines().front();
        ASSERT_TRUE(line->readingOrder());
        line->bounds();
        const std::shared_ptr<KVPDFBaseline> right = line->splitBaselineAtXPos(200);
        if (row.left.isEmpty()) {
            EXPECT_FALSE(right);
            EXPECT_EQ(line->rangeInPageString(), (KVPDFRange{0, uint64_t(row.before.size())}));
            continue;
        }
        ASSERT_TRUE(right);
        EXPECT_TRUE(right->readingOrder());
        const std::shared_ptr<const KVPDFPageString> old = p->richPageString();
        KVPDFPageString rebuilt;
        line->addBaselineBlobsToPageString(rebuilt, *old);
        right->addBaselineBlobsToPageString(rebuilt, *old);
        EXPECT_EQ(rebuilt.text, row.left + row.right);
        // Each part still finds its words where their glyphs stand.
        const qsizetype found = rebuilt.text.indexOf(shalom);
        EXPECT_NEAR(right->rectForRangeInPageString({uint64_t(found), 4}).left(), 300, 0.01);
        EXPECT_NEAR(line->rectForRangeInPageString({0, 4}).left(), 100, 0.01);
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

// A show that moves back across the left edge keeps the glyphs inside, in the order they stand,
// and clearing it moves the pen back as far as the show did.
TEST(CropBoxText, AShowMovingBackAcrossTheEdgeKeepsItsGlyphsInside)
{
    KVPDFLogCapture quiet;
    std::shared_ptr<KVPDFDocument> document;
    // From 8, each letter 5 pt left of the one before: a at 8, b at 3, c across the edge at -2,
    // d wholly outside at -7; the pen ends at -2.
    const std::shared_ptr<KVPDFPage> p = preparedPage(at(8, 650, "[(a) 1000 (b) 1000 (c) 1000 (d)] TJ"), &document);
    ASSERT_TRUE(p);
    ASSERT_EQ(p->pageString(), QStringLiteral("cba\n"));
    const std::shared_ptr<KVPDFBaseline> line = p->baselines().front();
    EXPECT_NEAR(line->rectForRangeInPageString({0, 3}).left(), -2, 0.01);
    EXPECT_NEAR(line->rectForRangeInPageString({0, 3}).right(), 13, 0.01);
    EXPECT_NEAR(line->rectForRangeInPageString({2, 1}).left(), 8, 0.01);
    EXPECT_EQ(p->charPositionForPoint(QPointF(5, 652)), 1);
    const std::vector<KVPDFEditRecord> edits = line->contentForClearing();
    ASSERT_EQ(edits.size(), 1u);
    ASSERT_TRUE(edits.front().replacement);
    EXPECT_EQ(*edits.front().replacement, QByteArray("[1000]TJ"));
}

// A turned run that starts above the page loses its first glyphs and starts where the first one
// kept stands, keeping the advance of those cut for clearing the show.
TEST(CropBoxText, ATurnedRunCutAtItsStartStartsAtTheFirstGlyphKept)
{
    KVPDFLogCapture quiet;
    std::shared_ptr<KVPDFDocument> document;
    // Going down from 805, 5 pt a glyph: "a" and "b" stand above 792.
    const std::shared_ptr<KVPDFPage> p = preparedPage("BT /F1 10 Tf 0 -1 1 0 100 805 Tm (abcdefgh) Tj ET\n", &document);
    ASSERT_TRUE(p);
    ASSERT_EQ(p->pageString(), QStringLiteral("cdefgh\n"));
    const std::shared_ptr<KVPDFTextBlob> run = p->baselines().front()->blobs().front();
    EXPECT_NEAR(run->location.x(), 100, 0.01);
    EXPECT_NEAR(run->location.y(), 795, 0.01);
    EXPECT_NEAR(run->width, 30, 0.01);
    EXPECT_NEAR(run->clippedAdvance, 10, 0.01);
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

// How a program names its glyphs, for a composite font: by name, by a predefined charset, or
// only by its collection; cut short, it says nothing or all of it.
TEST(CFFEncoding, AProgramNamesItsGlyphsOrItsCollection)
{
    struct Row {
        const char *what;
        QByteArray program;
        std::vector<QByteArray> names;
        QByteArray registry, ordering;
    };
    const Row rows[] = {
        {"name-keyed", nameKeyedCffProgram(), {"", "o", "fi", "c", "e", "space", "Euro"}, {}, {}},
        {"CID-keyed", cidKeyedCffProgram(), {}, "Adobe", "Japan1"},
        {"expert subset", cffProgram({.predefinedCharset = 2, .glyphs = 12}),
         {"", "space", "dollaroldstyle", "dollarsuperior", "parenleftsuperior", "parenrightsuperior", "twodotenleader",
          "onedotenleader", "comma", "hyphen", "period", "fraction", "zerooldstyle"},
         {}, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const kvpdf::CFFGlyphNaming whole = kvpdf::cffGlyphNaming(row.program);
        EXPECT_EQ(whole.names, row.names);
        EXPECT_EQ(whole.registry, row.registry);
        EXPECT_EQ(whole.ordering, row.ordering);
        for (qsizetype size = 0; size < row.program.size(); ++size) {
            const kvpdf::CFFGlyphNaming cut = kvpdf::cffGlyphNaming(row.program.left(size));
            EXPECT_TRUE((cut.names.empty() && cut.registry.isEmpty()) || (cut.names == whole.names && cut.registry == whole.registry))
                << "cut at " << size;
        }
    }
}


// Glyphs of a page with where each stands: its character and its box's bottom-left corner, by
// lines from the top and from the left in each (spaces and line ends left out).
std::vector<std::pair<QChar, QPointF>> glyphsWhereTheyStand(const KVPDFPage &p)
{
    std::vector<std::pair<QChar, QPointF>> glyphs;
    const QString text = p.pageString();
    for (const std::shared_ptr<KVPDFBaseline> &line : p.baselines()) {
        const KVPDFRange lineRange = line->rangeInPageString();
        for (uint64_t k = lineRange.location; k < lineRange.location + lineRange.length; ++k)
            if (!text.at(qsizetype(k)).isSpace())
                glyphs.emplace_back(text.at(qsizetype(k)), line->rectForRangeInPageString({k, 1}).topLeft());
    }
    std::sort(glyphs.begin(), glyphs.end(), [](const auto &a, const auto &b) {
        return std::make_pair(-a.second.y(), a.second.x()) < std::make_pair(-b.second.y(), b.second.x());
    });
    return glyphs;
}

// The content after clearing `range` of the page string, as redaction does: the shows it
// touches are first rewritten one operation a character (from the page read with a rewrites
// dictionary), then the characters are cleared from that content read again. Empty when a
// step fails.
QByteArray clearedAsRedactionDoes(const QByteArray &content, const QString &word)
{
    const auto clear = [](const std::shared_ptr<KVPDFPage> &p, const QString &word, const KVPDFTextRewrites *rewrites) {
        const qsizetype found = p->pageString().indexOf(word);
        if (found < 0)
            return QByteArray();
        const KVPDFRange range{uint64_t(found), uint64_t(word.size())};
        std::vector<KVPDFEditRecord> edits;
        for (const std::shared_ptr<KVPDFBaseline> &line : p->baselines()) {
            const KVPDFRange lineRange = line->rangeInPageString();
            if (lineRange.location < range.location + range.length && range.location < lineRange.location + lineRange.length)
                for (KVPDFEditRecord &edit : line->contentForClearingRange(range, rewrites))
                    edits.push_back(std::move(edit));
        }
        if (edits.empty())
            return QByteArray();
        QByteArray data = edits.front().contentObject->decodedData();
        std::vector<const KVPDFEditRecord *> pointers;
        for (const KVPDFEditRecord &edit : edits)
            pointers.push_back(&edit);
        return KVPDFSpliceRanges(data, pointers) ? data : QByteArray();
    };
    KVPDFOpenResult result = KVPDFOpenBroken;
    auto document = KVPDFDocument::documentWithData(page(content).build(), &result);
    if (result != KVPDFOpenOK)
        return {};
    const std::shared_ptr<KVPDFPage> p = document->pageAtIndex(0);
    auto rewrites = std::make_shared<KVPDFTextRewrites>();
    p->setRewritesDictionary(rewrites);
    p->prepareForSelection();
    const QByteArray normalised = clear(p, word, rewrites.get());
    std::shared_ptr<KVPDFDocument> again;
    const std::shared_ptr<KVPDFPage> read = normalised.isEmpty() ? nullptr : preparedPage(normalised, &again);
    return read ? clear(read, word, nullptr) : QByteArray();
}

// Shows whose pen moves back inside a TJ read as their glyphs stand; clearing one word of them,
// as redaction and correction do, takes exactly that word's glyphs, and the others stay where
// they stood.
TEST(BackwardShows, ClearingOneWordLeavesTheOthersWhereTheyStood)
{
    KVPDFLogCapture quiet;
    struct Row {
        const char *name;
        QByteArray content;
        QString text;    // the page string
        QString cleared; // the word cleared
    };
    const Row rows[] = {
        // A 100-105, B 95-100, C 90-95; the pen ends at 90.
        {"letters moved back in a TJ", at(100, 700, "[(A) 1000 (B) 1000 (C)] TJ") + at(100, 650, "(next) Tj"), "CBA\nnext\n",
         "CBA"},
        // world 100-125, hello 95-120 less 25: 70-95.
        {"a word moved back before the one shown first", at(100, 700, "[(world) 5500 (hello)] TJ"), "hello world\n", "hello"},
        {"the word shown first, of the same", at(100, 700, "[(world) 5500 (hello)] TJ"), "hello world\n", "world"},
        // c b a from 92 to 106, the pen back at 88, then 36 pt on: "next" at 124.
        {"letters set back by character spacing",
         at(100, 700, "-10 Tc (abc) Tj 0 Tc [-3000 (next)] TJ", "/F1 12 Tf"), "cba next\n", "cba"},
        // Upside down, going left from 300: hello 300-275, the space, world 272.5-247.5.
        {"a word of text turned half round", turned("(hello world) Tj"), "hello world\n", "hello"},
        {"the word after it", turned("(hello world) Tj"), "hello world\n", "world"},
        {"a word of upside-down letters shown one by one", turned(eachLetter("hello world")), "hello world\n", "world"},
        {"a word of mirrored text", turned("(hello world) Tj", "-1 0 0 1"), "hello world\n", "hello"},
        {"a word of letters going up the page", turned(eachLetter("hello world"), kUp), "hello world\n", "world"},
        {"a word of letters going down the page", turned(eachLetter("hello world"), kDown), "hello world\n", "hello"},
        {"a word of a show going up the page that moves back", turned("[(world) 5500 (hello)] TJ", kUp), "hello world\n", "world"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        std::shared_ptr<KVPDFDocument> document;
        const std::shared_ptr<KVPDFPage> p = preparedPage(row.content, &document);
        ASSERT_TRUE(p);
        const QString text = p->pageString();
        EXPECT_EQ(text, row.text);
        const qsizetype found = text.indexOf(row.cleared);
        ASSERT_GE(found, 0) << text.toStdString();
        const KVPDFRange range{uint64_t(found), uint64_t(row.cleared.size())};

        // What stays: every glyph but those of the word, at the same place.
        std::vector<QPointF> clearedAt;
        for (const std::shared_ptr<KVPDFBaseline> &line : p->baselines()) {
            const KVPDFRange lineRange = line->rangeInPageString();
            for (uint64_t k = std::max(lineRange.location, range.location);
                 k < std::min(lineRange.location + lineRange.length, range.location + range.length); ++k)
                clearedAt.push_back(line->rectForRangeInPageString({k, 1}).topLeft());
        }
        const auto same = [](QPointF a, QPointF b) { return std::fabs(a.x() - b.x()) < 0.01 && std::fabs(a.y() - b.y()) < 0.01; };
        std::vector<std::pair<QChar, QPointF>> kept;
        for (const auto &glyph : glyphsWhereTheyStand(*p))
            if (std::none_of(clearedAt.begin(), clearedAt.end(), [&](QPointF at) { return same(at, glyph.second); }))
                kept.push_back(glyph);

        const QByteArray content = clearedAsRedactionDoes(row.content, row.cleared);
        ASSERT_FALSE(content.isEmpty());
        std::shared_ptr<KVPDFDocument> afterDocument;
        const std::shared_ptr<KVPDFPage> after = preparedPage(content, &afterDocument);
        ASSERT_TRUE(after);
        const std::vector<std::pair<QChar, QPointF>> now = glyphsWhereTheyStand(*after);
        ASSERT_EQ(now.size(), kept.size()) << "after: " << after->pageString().toStdString() << "\ncontent: " << content.toStdString();
        for (size_t k = 0; k < kept.size(); ++k) {
            EXPECT_EQ(now[k].first, kept[k].first) << k;
            EXPECT_TRUE(same(now[k].second, kept[k].second)) << QString(kept[k].first).toStdString();
        }
    }
}

} // namespace pagetextreading
