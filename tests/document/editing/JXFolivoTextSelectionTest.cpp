// The text selection of a document, driven as the view drives it (press, drag, release with a
// page and a page point) and read back as text, quads and outlines. Real text comes from a
// two-column page set by the office suite (tests/data/textsel) and from corpus files, checked
// against pdftotext's word boxes; small pages made here show the units, the joins of a rectangle
// selection, cropped pages, text-less pages and links.
#include "JXFolivoDocument.h"
#include "JXFolivoImprint.h"
#include "JXFolivoPage.h"
#include "JXFolivoTextRows.h"
#include "JXFolivoTextSelection.h"
#include "KVPDFDocument.h"
#include "KVPDFPage.h"
#include "KVPDFServices.h"
#include "JXTextSelectionFixtures.h"
#include "support/ImagerServices.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <thread>

namespace {

using Selection = JXFolivoTextSelection;
using namespace textfixtures;

std::unique_ptr<JXFolivoDocument> openFile(const QString &path)
{
    auto document = std::make_unique<JXFolivoDocument>();
    EXPECT_TRUE(document->readFromFile(path, JXFolivoDocument::pdfTypeName())) << path.toStdString();
    return document;
}

std::unique_ptr<JXFolivoDocument> openData(const QByteArray &data)
{
    auto document = std::make_unique<JXFolivoDocument>();
    EXPECT_TRUE(document->readFromData(data, JXFolivoDocument::pdfTypeName()));
    return document;
}

QString text(const Selection &selection) { return selection.selectedText().text; }

void click(Selection &selection, int32_t page, QPointF point, int count = 1, bool shift = false)
{
    selection.press(page, point, count, shift, false);
    selection.release(page, point);
}

// The rectangle of a quad of four points (UL, UR, LL, LR).
QRectF quadRect(const std::vector<QPointF> &quads, size_t k) { return QRectF(quads[k + 2], quads[k + 1]).normalized(); }

bool covers(const QRectF &outer, const QRectF &inner, double slack)
{
    return outer.adjusted(-slack, -slack, slack, slack).contains(inner);
}

} // namespace

// ---- Real text: two columns set by the office suite -------------------------------------------

class JXFolivoTextSelectionTwoColumns : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = testDataDir() + QStringLiteral("/textsel/two-columns.pdf");
        document = openFile(path);
        ASSERT_EQ(document->pageCount(), 1u);
        words = peerWords(path, 1, document->pages()[0]->bounds().height());
        ASSERT_GT(words.size(), 300u);
    }
    // Column detection draws the page through the imager pool.
    KVPDFServices::Installer services{imagerServices()};
    QString path;
    std::unique_ptr<JXFolivoDocument> document;
    std::vector<PeerWord> words;
};

TEST_F(JXFolivoTextSelectionTwoColumns, ADoubleClickSelectsTheWordAndATripleClickItsLine)
{
    Selection selection(document.get());
    int checked = 0;
    QStringList wrongWords, wrongLines;
    for (const PeerWord &word : words) {
        if (!lettersOnly(word.text))
            continue;
        click(selection, 0, word.box.center(), 2);
        if (normalised(text(selection)) != word.text)
            wrongWords << word.text + QStringLiteral(" -> ") + text(selection);
        ++checked;
    }
    EXPECT_GT(checked, 300);
    EXPECT_TRUE(wrongWords.isEmpty()) << wrongWords.join(QStringLiteral(" | ")).toStdString();

    for (size_t k = 0; k < words.size(); ++k) {
        if (k > 0 && words[k - 1].line == words[k].line)
            continue;
        QStringList lineWords;
        for (size_t j = k; j < words.size() && words[j].line == words[k].line; ++j)
            lineWords << words[j].text;
        click(selection, 0, words[k].box.center(), 3);
        if (normalised(text(selection)) != lineWords.join(QLatin1Char(' ')))
            wrongLines << lineWords.join(QLatin1Char(' ')) + QStringLiteral(" -> ") + text(selection);
        // The same unit again changes nothing.
        const Selection::CharSelection before = selection.charSelection();
        selection.press(0, words[k].box.center(), 3, false, false);
        EXPECT_EQ(selection.charSelection(), before);
        selection.release(0, words[k].box.center());
    }
    EXPECT_TRUE(wrongLines.isEmpty()) << wrongLines.join(QStringLiteral(" | ")).toStdString();
}

TEST_F(JXFolivoTextSelectionTwoColumns, ADragAcrossTheColumnsCopiesWhatThePeerReadsBetweenTheWords)
{
    // From the fifth word of the left column to a word half-way down the right one, and back.
    const double middle = document->pages()[0]->bounds().width() / 2;
    size_t from = 4, to = words.size();
    for (size_t k = words.size() / 2; k < words.size(); ++k)
        if (words[k].box.left() > middle && lettersOnly(words[k].text)) {
            to = k + 25;
            break;
        }
    ASSERT_LT(to, words.size());
    QStringList expected;
    for (size_t k = from; k <= to; ++k)
        expected << words[k].text;

    for (bool backwards : {false, true}) {
        SCOPED_TRACE(backwards ? "dragged backwards" : "dragged forwards");
        const QPointF a = words[backwards ? to : from].box.center(), b = words[backwards ? from : to].box.center();
        Selection selection(document.get());
        selection.press(0, a, 2, false, false);
        selection.drag(0, (a + b) / 2);
        selection.drag(0, b);
        EXPECT_TRUE(selection.release(0, b).isEmpty());
        const Selection::CharSelection chars = selection.charSelection();
        EXPECT_LE(chars.startChar, chars.endChar) << "put in order on release";
        EXPECT_EQ(normalised(text(selection)), expected.join(QLatin1Char(' ')));
    }
}

TEST_F(JXFolivoTextSelectionTwoColumns, ARectangleOverBothColumnsJoinsTheirLinesWithATab)
{
    // The first line of each column: they share a baseline.
    const PeerWord &first = words.front();
    QStringList left, right;
    for (const PeerWord &word : words)
        if (std::abs(word.box.center().y() - first.box.center().y()) < 1)
            (word.box.left() < document->pages()[0]->bounds().width() / 2 ? left : right) << word.text;
    ASSERT_FALSE(left.isEmpty());
    ASSERT_FALSE(right.isEmpty());

    Selection selection(document.get());
    const double y = first.box.center().y();
    selection.press(0, QPointF(20, y + 2), 1, false, true);
    selection.drag(0, QPointF(580, y - 2));
    EXPECT_TRUE(selection.release(0, QPointF(580, y - 2)).isEmpty());
    EXPECT_TRUE(selection.hasTextSelection());
    EXPECT_FALSE(selection.hasTextSelectionOnPage(1));
    std::vector<Selection::TakenRange> ranges;
    const QString copied = selection.selectedText(&ranges).text;
    // The space the page text puts after the last word inside the rectangle stays.
    EXPECT_EQ(copied.trimmed().toStdString(),
              (left.join(QLatin1Char(' ')) + QLatin1Char('\t') + right.join(QLatin1Char(' '))).toStdString());
    EXPECT_EQ(ranges.size(), 2u);

    // The outline holds the words under the rectangle; a rectangle stays on its page.
    const QPainterPath outline = selection.pathForCharSelectionInPage(0);
    EXPECT_TRUE(outline.boundingRect().adjusted(-1, -1, 1, 1).contains(first.box.center()));
    EXPECT_TRUE(selection.pathForCharSelectionInPage(1).isEmpty());
    selection.press(0, QPointF(20, y), 1, false, true);
    selection.drag(1, QPointF(300, 300));
    EXPECT_EQ(selection.rectSelection().rect.size(), QSizeF(0, 0)) << "a drag onto another page leaves the rectangle";
}

// ---- Real text: a page with text, then a scan ------------------------------------------------

class JXFolivoTextSelectionScanLast : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString corpus = corpusDir();
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("t.pdf"));
        const ToolResult made =
            runTool(QStringLiteral("qpdf"),
                    {QStringLiteral("--empty"), QStringLiteral("--pages"), corpus + QStringLiteral("/pdfjs/tracemonkey.pdf"),
                     QStringLiteral("1"), corpus + QStringLiteral("/pdfjs/cmykjpeg.pdf"), QStringLiteral("--"), path});
        ASSERT_EQ(made.exitCode, 0) << made.err.constData();
        document = openFile(path);
        ASSERT_EQ(document->pageCount(), 2u);
    }
    KVPDFServices::Installer services{imagerServices()};
    QTemporaryDir dir;
    QString path;
    std::unique_ptr<JXFolivoDocument> document;
};

TEST_F(JXFolivoTextSelectionScanLast, SelectAllEndsOnTheLastPageWithText)
{
    Selection selection(document.get());
    selection.selectAll();
    ASSERT_TRUE(selection.hasTextSelection());
    const QString pageText = document->pages()[0]->pdfPage()->pageString();
    ASSERT_GT(pageText.size(), 1000);
    EXPECT_EQ(selection.charSelection(), (Selection::CharSelection{0, 0, 0, int32_t(pageText.size() - 1)}));
    EXPECT_EQ(text(selection), pageText);
    // What the peer reads of the page, word for word.
    const ToolResult peer =
        runTool(QStringLiteral("pdftotext"), {QStringLiteral("-l"), QStringLiteral("1"), path, QStringLiteral("-")});
    const QStringList peerWordList =
        QString::fromUtf8(peer.out).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    const QStringList ourWords = pageText.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    int shared = 0;
    for (const QString &word : ourWords)
        shared += peerWordList.contains(word);
    // Ligatures and hyphenation aside, four words in five are the peer's.
    EXPECT_GT(shared, ourWords.size() * 4 / 5);
    EXPECT_TRUE(selection.quadPointsForCharSelectionInPage(1).empty());
    EXPECT_TRUE(selection.pathForCharSelectionInPage(1).isEmpty());
}

TEST_F(JXFolivoTextSelectionScanLast, ARangeFromTheScanBackToTextSelectsAndShiftGrowsOverIt)
{
    const std::vector<PeerWord> words = peerWords(path, 1, document->pages()[0]->bounds().height());
    ASSERT_GT(words.size(), 100u);
    const PeerWord &word = words[50];
    const QPointF onScan = document->pages()[1]->bounds().center();

    Selection selection(document.get());
    selection.press(1, onScan, 1, false, false);
    selection.drag(0, word.box.center());
    selection.release(0, word.box.center());
    ASSERT_TRUE(selection.hasTextSelection());
    const Selection::CharSelection chars = selection.charSelection();
    EXPECT_EQ(chars.startPage, 0);
    EXPECT_EQ(chars.endPage, 1);
    const QString pageText = document->pages()[0]->pdfPage()->pageString();
    EXPECT_TRUE(pageText.endsWith(text(selection)));
    EXPECT_TRUE(normalised(text(selection)).startsWith(word.text.mid(1)));

    // A word, then Shift on the scan: the end moves to the scan, which adds no text.
    click(selection, 0, word.box.center(), 2);
    ASSERT_EQ(normalised(text(selection)), word.text);
    click(selection, 1, onScan, 1, true);
    EXPECT_EQ(selection.charSelection().endPage, 1);
    EXPECT_EQ(normalised(text(selection)), normalised(pageText.mid(selection.charSelection().startChar)));
    // Words and lines on the scan answer the empty unit; a click there selects nothing.
    for (int count : {1, 2, 3}) {
        click(selection, 1, onScan, count);
        EXPECT_FALSE(selection.hasTextSelection()) << count;
    }
}

TEST(JXFolivoTextSelection, SelectAllPassesOverTextlessPagesAndSelectsNothingWithoutText)
{
    auto document = openData(textPages({line(72, 700, "first page"), "", line(72, 700, "third page"), "", ""}));
    Selection selection(document.get());
    selection.selectAll();
    EXPECT_EQ(selection.charSelection(), (Selection::CharSelection{0, 0, 2, 10}));
    EXPECT_EQ(text(selection), QStringLiteral("first page\nthird page\n"));
    std::vector<Selection::TakenRange> ranges;
    selection.selectedText(&ranges);
    EXPECT_EQ(ranges, (std::vector<Selection::TakenRange>{{0, {0, 11}}, {2, {0, 11}}}));

    auto blank = openData(textPages({"", ""}));
    Selection none(blank.get());
    none.selectAll();
    EXPECT_FALSE(none.hasTextSelection());
    EXPECT_EQ(text(none), QString());
    Selection empty(nullptr);
    empty.selectAll();
    EXPECT_FALSE(empty.hasTextSelection());
}

// Pages moved, added or removed under a selection: it keeps to the characters it ran between,
// or goes when their page went or its ends swapped places.
TEST(JXFolivoTextSelection, TheSelectionFollowsItsPagesWhenThePageListChanges)
{
    using Pages = std::vector<std::shared_ptr<JXFolivoPage>>;
    struct Row {
        const char *what;
        std::function<Pages(const Pages &)> change;
        Selection::CharSelection chars; // after the change; unset: dropped
        int32_t rectPage;               // the rectangle's page after the change, -1: dropped
    };
    const Row rows[] = {
        {"the last page moved to the front",
         [](const Pages &p) {
             return Pages{p[3], p[0], p[1], p[2]};
         },
         {2, 5, 3, 2},
         3},
        {"the first page removed",
         [](const Pages &p) {
             return Pages{p[1], p[2], p[3]};
         },
         {0, 5, 1, 2},
         1},
        {"a selected page removed",
         [](const Pages &p) {
             return Pages{p[0], p[1], p[3]};
         },
         {},
         -1},
        {"the ends swapped",
         [](const Pages &p) {
             return Pages{p[0], p[2], p[1], p[3]};
         },
         {},
         1},
        {"nothing moved", [](const Pages &p) { return p; }, {1, 5, 2, 2}, 2},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        auto document = openData(textPages(
            {line(72, 700, "page zero"), line(72, 700, "page one"), line(72, 700, "page two"), line(72, 700, "page three")}));
        Selection selection(document.get());
        selection.setCharSelection({1, 5, 2, 2});
        const QString selected = text(selection);
        ASSERT_EQ(selected, QStringLiteral("one\npag"));
        document->setPages(row.change(document->pages()));
        selection.followPages();
        EXPECT_EQ(selection.charSelection(), row.chars);
        if (row.chars.anySet())
            EXPECT_EQ(text(selection), selected);

        auto again = openData(textPages(
            {line(72, 700, "page zero"), line(72, 700, "page one"), line(72, 700, "page two"), line(72, 700, "page three")}));
        Selection onFresh(again.get());
        // A rectangle on the third page.
        onFresh.setRectSelection({2, QRectF(60, 690, 200, 30)});
        again->setPages(row.change(again->pages()));
        onFresh.followPages();
        EXPECT_EQ(onFresh.rectSelection().pageNo, row.rectPage);
        if (row.rectPage >= 0)
            EXPECT_EQ(text(onFresh), QStringLiteral("page two"));
    }
}

// ---- Units, growing and the gesture on small pages -------------------------------------------

class JXFolivoTextSelectionSmall : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Helvetica 12 from x 72: "alpha" to 101, "beta" 105 to 128, "gamma" from 131; on the
        // second page "zeta" to 95, "eta" from 98, and below "iota", its "o" at 75 to 81.
        document = openData(textPages({line(72, 700, "alpha beta gamma") + line(72, 680, "delta epsilon"),
                                       line(72, 700, "zeta eta theta") + line(72, 680, "iota kappa")}));
    }
    std::unique_ptr<JXFolivoDocument> document;
};

TEST_F(JXFolivoTextSelectionSmall, UnitsAroundACharacter)
{
    Selection selection(document.get());
    struct Case {
        const char *name;
        int32_t mechanism;
        int64_t index;
        KVPDFRange unit;
    };
    const Case cases[] = {
        {"a character is the empty range at it", Selection::kByCharacter, 7, {7, 0}},
        {"a word", Selection::kByWord, 7, {6, 4}},
        {"the first word", Selection::kByWord, 0, {0, 5}},
        {"a space is a unit of its own", Selection::kByWord, 5, {5, 1}},
        {"past the end: the last word or break", Selection::kByWord, 999, {30, 1}},
        {"a line with its break", Selection::kByLine, 3, {0, 17}},
        {"the second line", Selection::kByLine, 20, {17, 14}},
        {"an unknown mechanism", 7, 5, {0, 0}},
    };
    const QString pageText = document->pages()[0]->pdfPage()->pageString();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        selection.setSelectTextByMechanism(c.mechanism);
        EXPECT_EQ(selection.expandRangeInPage(0, c.index), c.unit) << pageText.toStdString();
    }
    selection.setSelectTextByMechanism(Selection::kByWord);
    EXPECT_EQ(selection.expandRangeInPage(5, 3), (KVPDFRange{0, 0})) << "no such page";
}

// A glyph the page has no text for (code 0x81, which WinAnsi leaves out) reads U+FFFD and is a
// letter of its word to a double click, as its glyph is on the page.
TEST(JXFolivoTextSelection, AnUnreadableGlyphIsALetterOfItsWord)
{
    auto document = openData(textPages({line(72, 700, "ab\\201cd \\201\\201x \\201 y")}));
    document->pages()[0]->pdfPage()->prepareForSelection();
    const QString pageText = document->pages()[0]->pdfPage()->pageString();
    ASSERT_EQ(pageText, QStringLiteral("ab\uFFFDcd \uFFFD\uFFFDx \uFFFD y\n"));
    Selection selection(document.get());
    selection.setSelectTextByMechanism(Selection::kByWord);
    const std::pair<int64_t, KVPDFRange> rows[] = {
        {0, {0, 5}}, {2, {0, 5}}, {4, {0, 5}}, {6, {6, 3}}, {7, {6, 3}}, {10, {10, 1}}, {12, {12, 1}},
    };
    for (const auto &[index, unit] : rows)
        EXPECT_EQ(selection.expandRangeInPage(0, index), unit) << "at " << index;
}

TEST_F(JXFolivoTextSelectionSmall, ShiftMovesTheNearerEndAndDragsGrowByTheUnit)
{
    Selection selection(document.get());
    const QPointF beta(115, 704), gamma(150, 704), alpha(80, 704);
    click(selection, 0, beta, 2);
    ASSERT_EQ(text(selection).toStdString(), "beta");
    click(selection, 0, gamma, 1, true);
    // Shift keeps the double click's unit.
    EXPECT_EQ(text(selection).toStdString(), "beta gamma") << "Shift after the end moves the end, even past a longer word";
    click(selection, 0, alpha, 1, true);
    EXPECT_EQ(text(selection).toStdString(), "alpha beta gamma") << "Shift before the start moves the start";
    // Shift onto the next page moves the end there.
    click(selection, 1, QPointF(80, 684), 1, true);
    EXPECT_EQ(selection.charSelection().endPage, 1);
    EXPECT_EQ(text(selection).toStdString(), "alpha beta gamma\ndelta epsilon\nzeta eta theta\niota");

    // A double click and a drag: whole words; onto the next page: from the first word there.
    selection.press(0, beta, 2, false, false);
    selection.drag(0, gamma);
    EXPECT_EQ(text(selection), QStringLiteral("beta gamma"));
    selection.drag(1, QPointF(100, 704));
    selection.release(1, QPointF(100, 704));
    EXPECT_EQ(text(selection), QStringLiteral("beta gamma\ndelta epsilon\nzeta eta"));
    EXPECT_TRUE(selection.hasTextSelectionOnPage(0));
    EXPECT_FALSE(selection.hasTextSelectionOnPage(1)) << "only the start page counts";
    EXPECT_TRUE(selection.selectNone());
    EXPECT_FALSE(selection.selectNone());
    EXPECT_FALSE(selection.hasTextSelection());
}

TEST_F(JXFolivoTextSelectionSmall, QuadsRunUpperLeftUpperRightLowerLeftLowerRightAndTheOutlineGoesRound)
{
    Selection selection(document.get());
    selection.press(0, QPointF(96, 704), 3, false, false);
    selection.release(0, QPointF(96, 704));
    const std::vector<QPointF> quads = selection.quadPointsForCharSelectionInPage(0);
    ASSERT_EQ(quads.size(), 4u);
    EXPECT_LT(quads[0].x(), quads[1].x());
    EXPECT_EQ(quads[0].y(), quads[1].y());
    EXPECT_GT(quads[0].y(), quads[2].y());
    EXPECT_EQ(quads[2].y(), quads[3].y());
    EXPECT_EQ(quads[0].x(), quads[2].x());
    EXPECT_NEAR(quads[0].x(), 72, 0.5);
    EXPECT_GT(quads[1].x(), 160);
    const QPainterPath outline = selection.pathForCharSelectionInPage(0);
    ASSERT_EQ(outline.elementCount(), 5);
    const QPointF through[] = {quads[0], quads[1], quads[3], quads[2], quads[0]};
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(QPointF(outline.elementAt(k)), through[k]) << k;
    EXPECT_TRUE(selection.quadPointsForCharSelectionInPage(1).empty());
}

TEST(JXFolivoTextSelection, ARectanglesLinesJoinBySpaceTabOrLineBreak)
{
    // One row of three lines (bottoms within 3 points): alpha and beta close, gamma far right;
    // then a second row. A rectangle selection gives the quads of its rectangle.
    auto document = openData(
        textPages({line(72, 700, "alpha") + line(110, 701.5, "beta") + line(300, 699, "gamma") + line(72, 670, "second row")}));
    Selection selection(document.get());
    selection.press(0, QPointF(60, 715), 1, false, true);
    selection.release(0, QPointF(400, 665));
    EXPECT_EQ(text(selection), QStringLiteral("alpha beta\tgamma\nsecond row"));
    const std::vector<Selection::RectEntry> entries = selection.sortedBaselinesInRectCharSelection(true);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].row, 0u);
    EXPECT_EQ(entries[2].row, 0u);
    EXPECT_EQ(entries[3].row, 1u);
    EXPECT_TRUE(entries[0].line);
    EXPECT_EQ(selection.quadPointsForCharSelectionInPage(0),
              (std::vector<QPointF>{{60, 715}, {400, 715}, {60, 665}, {400, 665}}));
    EXPECT_TRUE(selection.quadPointsForCharSelectionInPage(1).empty());
    // A rectangle and a character selection exclude each other.
    click(selection, 0, QPointF(80, 704), 2);
    EXPECT_EQ(selection.rectSelection().pageNo, -1);
    EXPECT_EQ(text(selection), QStringLiteral("alpha"));
}

TEST(JXFolivoTextSelection, RowsInReadingOrder)
{
    struct Case {
        const char *name;
        std::vector<QRectF> lines;
        std::vector<size_t> order;
    };
    const Case cases[] = {
        {"one row: left to right", {QRectF(300, 700, 50, 10), QRectF(72, 700, 50, 10)}, {1, 0}},
        {"bottoms 3 apart: one row, the lower one left first", {QRectF(300, 703, 50, 10), QRectF(72, 700, 50, 10)}, {1, 0}},
        {"bottoms 4 apart: the higher first", {QRectF(300, 704, 50, 10), QRectF(72, 700, 50, 10)}, {0, 1}},
        {"rows top down", {QRectF(72, 600, 5, 10), QRectF(72, 700, 5, 10), QRectF(72, 650, 5, 10)}, {1, 2, 0}},
        {"a chain 2.5 apart splits where it leaves the first line's reach",
         {QRectF(30, 700, 5, 5), QRectF(20, 697.5, 5, 5), QRectF(10, 695, 5, 5)},
         {1, 0, 2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(JXFolivoTextRows::readingOrder(c.lines), c.order);
    }
}

// ---- Cropped pages and links -----------------------------------------------------------------

TEST(JXFolivoTextSelection, QuadsOfEachPageCoverItsWordsWithItsOwnCrop)
{
    // The same words on a plain page, a page cropped inside its media box and one whose crop box
    // reaches outside it (the engine's text then starts at the crop box's corner, not the
    // visible area's).
    const QByteArray words = line(100, 600, "Folivo marks words", 20) + line(100, 560, "on cropped pages", 20);
    QTemporaryDir dir;
    const QString path =
        writeFile(dir, QStringLiteral("cropped.pdf"),
                  textPages({words, words, words}, {"/MediaBox [0 0 612 792]", "/MediaBox [0 0 612 792] /CropBox [36 36 576 756]",
                                                    "/MediaBox [0 0 612 792] /CropBox [-36 -36 576 756]"}));
    auto document = openFile(path);
    ASSERT_EQ(document->pageCount(), 3u);
    Selection selection(document.get());
    selection.selectAll();
    ASSERT_EQ(selection.charSelection().endPage, 2);
    for (int32_t p = 0; p < 3; ++p) {
        SCOPED_TRACE(p);
        const JXFolivoPage &page = *document->pages()[size_t(p)];
        const std::vector<PeerWord> peer = peerWords(path, p + 1, page.bounds().height(), true);
        ASSERT_EQ(peer.size(), 6u);
        const std::vector<QPointF> quads = selection.quadPointsForCharSelectionInPage(p);
        ASSERT_EQ(quads.size(), 8u);
        for (const PeerWord &word : peer) {
            const QRectF lineQuad = quadRect(quads, word.line == 0 ? 0 : 4);
            EXPECT_TRUE(covers(lineQuad, word.box, 2)) << word.text.toStdString();
            // The quad keeps to its line's height: the other line's words are outside it.
            EXPECT_FALSE(lineQuad.contains(peer[word.line == 0 ? 5 : 0].box.center()));
        }
        // Moved into PDF space by the page's own offset, as a markup stores them, they cover the
        // words where the peer finds them in the media box.
        const std::vector<PeerWord> inMedia = peerWords(path, p + 1, 792);
        const std::vector<QPointF> stored =
            JXFolivoImprint::computePointsOriginOffsetWithPage(document->pages()[size_t(p)].get(), quads);
        for (const PeerWord &word : inMedia)
            EXPECT_TRUE(covers(quadRect(stored, word.line == 0 ? 0 : 4), word.box, 2)) << word.text.toStdString();
        // A double click at each word's centre selects it on every page.
        Selection words(document.get());
        for (const PeerWord &word : peer) {
            click(words, p, word.box.center(), 2);
            EXPECT_EQ(text(words), word.text);
        }
    }
}

TEST(JXFolivoTextSelection, AClickOnADetectedLinkAnswersItsURLAndLeavesNoSelection)
{
    auto document = openData(textPages({line(72, 700, "see http://example.org/page0 for more")}));
    Selection selection(document.get());
    const QPointF onLink(150, 704), onPlainText(80, 704);
    selection.press(0, onLink, 1, false, false);
    EXPECT_EQ(selection.release(0, onLink), QUrl(QStringLiteral("http://example.org/page0")));
    EXPECT_FALSE(selection.hasTextSelection());
    selection.press(0, onPlainText, 1, false, false);
    EXPECT_TRUE(selection.release(0, onPlainText).isEmpty());
    EXPECT_FALSE(selection.hasTextSelection());
    // A double click on the link selects a word and opens nothing.
    selection.press(0, onLink, 2, false, false);
    EXPECT_TRUE(selection.release(0, onLink).isEmpty());
    EXPECT_TRUE(selection.hasTextSelection());
}

// ---- Text gathered on worker threads ----------------------------------------------------------

TEST(JXFolivoTextSelectionThreads, TextGatheredOnWorkersEqualsTheTextGatheredInTurn)
{
    KVPDFServices::Installer services{imagerServices()};
    const QString path = corpusDir() + QStringLiteral("/pdfjs/tracemonkey.pdf");
    auto serial = openFile(path), parallel = openFile(path);
    ASSERT_GT(serial->pageCount(), 10u);
    Selection a(serial.get()), b(parallel.get());
    a.selectAll();
    b.selectAll();
    ASSERT_EQ(a.charSelection(), b.charSelection());
    std::vector<Selection::TakenRange> rangesA, rangesB;
    const KVPDFPageString one = Selection::gatherText(a.textJob(), 1, &rangesA);
    const KVPDFPageString four = Selection::gatherText(b.textJob(), 4, &rangesB);
    EXPECT_GT(one.size(), 30000);
    EXPECT_EQ(one.text, four.text);
    EXPECT_EQ(rangesA, rangesB);
    EXPECT_EQ(rangesA.size(), serial->pageCount());
    EXPECT_EQ(one.text, a.selectedText().text);
}

TEST(JXFolivoTextSelectionThreads, AGatherOutlivesTheWindowThatMadeItsJob)
{
    const QByteArray data = textPages({line(72, 700, "alpha"), line(72, 700, "beta"), line(72, 700, "gamma")});
    auto reference = openData(data);
    Selection whole(reference.get());
    whole.selectAll();
    const QString expected = whole.selectedText().text;
    ASSERT_TRUE(expected.contains(QStringLiteral("gamma")));

    auto document = openData(data);
    const std::weak_ptr<KVPDFDocument> engine = document->pdfDocument();
    Selection selection(document.get());
    selection.selectAll();
    Selection::TextJob job = selection.textJob();
    KVPDFPageString gathered;
    std::vector<Selection::TakenRange> ranges;
    std::thread worker([&] { gathered = Selection::gatherText(job, 2, &ranges); });
    // The window goes while the worker reads the pages' objects through their document.
    document.reset();
    EXPECT_FALSE(engine.expired()) << "the job keeps the engine document its pages read from";
    worker.join();
    EXPECT_EQ(gathered.text, expected);
    EXPECT_EQ(ranges.size(), 3u);
    job = {};
    EXPECT_TRUE(engine.expired()) << "and lets go of it with the job";
}

TEST(JXFolivoTextSelectionThreads, ACancelledGatherStopsBetweenPagesAndAnswersNothing)
{
    KVPDFServices::Installer services{imagerServices()};
    const QString path = corpusDir() + QStringLiteral("/pdfjs/tracemonkey.pdf");
    const auto preparedBeforeTheLast = [](const Selection::TextJob &job) {
        return std::count_if(job.parts.begin(), job.parts.end() - 1,
                             [](const Selection::TextJob::Part &part) { return part.pdfPage->preparedForSelection(); });
    };

    // Cancelled before it starts, through a copy of the job: no page is prepared.
    auto early = openFile(path);
    Selection a(early.get());
    a.selectAll();
    const Selection::TextJob before = a.textJob();
    ASSERT_EQ(before.parts.size(), early->pageCount());
    Selection::TextJob copy = before;
    copy.cancel();
    std::vector<Selection::TakenRange> ranges;
    EXPECT_TRUE(Selection::gatherText(before, 3, &ranges).isEmpty());
    EXPECT_TRUE(ranges.empty());
    EXPECT_EQ(preparedBeforeTheLast(before), 0);

    // Cancelled once the first page is prepared: a page being prepared is finished, no more.
    auto late = openFile(path);
    Selection b(late.get());
    b.selectAll();
    const Selection::TextJob during = b.textJob();
    KVPDFPageString gathered;
    std::thread worker([&] { gathered = Selection::gatherText(during, 1); });
    while (!during.parts.front().pdfPage->preparedForSelection())
        std::this_thread::yield();
    during.cancel();
    worker.join();
    EXPECT_TRUE(gathered.isEmpty());
    EXPECT_LE(preparedBeforeTheLast(during), 3) << "of " << during.parts.size() - 1;
}

TEST(JXFolivoTextSelection, ATurnedPageSelectsUnderTheTurnedPointAndTurnsItsQuads)
{
    // Helvetica 10 from (100, 700): "abc " to 118.9, "def" to 132.8. Turned clockwise, the page
    // point (x, y) shows at (y, 612 - x).
    PdfBuilder b = PdfBuilder::withPages(1);
    b.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate 90 /Contents 100 0 R"
             " /Resources << /Font << /F1 90 0 R >> >> >>");
    const QByteArray content = line(100, 700, "abc def", 10);
    b.add(100, "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream");
    b.add(90, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    auto document = openData(b.build());
    Selection selection(document.get());
    const QPointF onDef(703, 612 - 126);
    click(selection, 0, onDef, 2);
    EXPECT_EQ(text(selection).toStdString(), "def");
    const std::vector<QPointF> quads = selection.quadPointsForCharSelectionInPage(0);
    ASSERT_EQ(quads.size(), 4u);
    const QRectF turned = quadRect(quads, 0);
    EXPECT_TRUE(turned.contains(onDef)) << turned.x() << " " << turned.y() << " " << turned.width() << " " << turned.height();
    EXPECT_GT(turned.height(), turned.width()) << "the word runs down the turned view";
    EXPECT_TRUE(selection.pathForCharSelectionInPage(0).boundingRect().contains(onDef));
}

TEST(JXFolivoTextSelection, IndicesPastTheTextAreClampedAndNeverRead)
{
    auto document = openData(textPages({line(72, 700, "short"), ""}));
    Selection selection(document.get());
    struct Case {
        const char *name;
        Selection::CharSelection chars;
        const char *text;
    };
    const Case cases[] = {
        {"both past the end: the last character", {0, 500, 0, 900}, "\n"},
        {"ends reversed: put in order", {0, 3, 0, 1}, "hor"},
        {"onto a page without text and past the last page", {0, 2, 7, 40}, "ort\n"},
        {"from a page without text", {1, 5, 1, 9}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        selection.setCharSelection(c.chars);
        EXPECT_EQ(text(selection).toStdString(), c.text);
        for (int32_t p = -1; p < 9; ++p) {
            selection.quadPointsForCharSelectionInPage(p);
            selection.pathForCharSelectionInPage(p);
        }
        // Growing toward the text-less page divides by nothing.
        selection.setCharSelection({0, 1, 0, 2});
        selection.press(1, QPointF(10, 10), 1, true, false);
        selection.release(1, QPointF(10, 10));
        EXPECT_EQ(selection.charSelection().endPage, 1);
    }
}
