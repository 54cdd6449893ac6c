// Letters as the page text reads them where one glyph stands for several (a ligature, whichever
// way its font says what it stands for) and where letters of one word stand on baselines of their
// own (the TeX logo's raised A and lowered E). Fixtures: tests/data/ligatures/make-ligatures.py.
#include "KVPDFBaseline.h"
#include "KVPDFDocument.h"
#include "KVPDFLog.h"
#include "KVPDFPage.h"
#include "KVPDFTextBlob.h"
#include "support/TestSupport.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <memory>

namespace {

struct Opened {
    std::shared_ptr<KVPDFDocument> document;
    std::shared_ptr<KVPDFPage> page;
};

Opened openFixture(const char *name)
{
    Opened out;
    KVPDFOpenResult result = KVPDFOpenBroken;
    out.document = KVPDFDocument::documentWithContentsOfFile(testDataDir() + QStringLiteral("/ligatures/") + QLatin1String(name),
                                                             &result);
    EXPECT_EQ(result, KVPDFOpenOK) << name;
    if (out.document && out.document->pageCount() > 0)
        out.page = out.document->pageAtIndex(0);
    return out;
}

// The line holding page-string position `at`.
std::shared_ptr<KVPDFBaseline> lineAt(KVPDFPage &page, qsizetype at)
{
    for (const std::shared_ptr<KVPDFBaseline> &line : page.baselines()) {
        const KVPDFRange range = line->rangeInPageString();
        if (uint64_t(at) >= range.location && uint64_t(at) < range.location + range.length)
            return line;
    }
    return nullptr;
}

bool hasLigatureCharacter(const QString &text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0xFB00 && c.unicode() <= 0xFB06; });
}

} // namespace

// Each way a font tells what a ligature's code stands for gives the letters in the page text,
// for search as for selection.
TEST(KVPDFPageLettersTest, LigaturesReadAsTheirLettersWhateverTheirSource)
{
    const struct {
        const char *file;
        QString text;
    } rows[] = {
        {"tounicode.pdf", QStringLiteral("effort file flow difficult baffle stop first\n")},
        {"glyph-names.pdf", QStringLiteral("effort file flow difficult baffle office final The first\n")},
        {"built-in.pdf", QStringLiteral("file flow\ndifficult baffle\n")},
        {"uni-names.pdf", QStringLiteral("file office baffle The flow\n")},
        {"standard-widths.pdf", QStringLiteral("file flow\n")},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.file);
        KVPDFLogCapture quiet;
        Opened opened = openFixture(row.file);
        ASSERT_TRUE(opened.page);
        opened.page->prepareForSearch();
        EXPECT_EQ(opened.page->pageString(), row.text);
        opened.page->prepareForSelection();
        EXPECT_EQ(opened.page->pageString(), row.text);
        EXPECT_FALSE(hasLigatureCharacter(opened.page->pageString()));
    }
}

// The letters of a ligature share its one glyph: any of them, alone or as the start or end of a
// longer range, covers the whole glyph and no more, and the letters around it keep their own
// boxes. In the fixtures a ligature is 800 units wide and every other code 500, at 12 points.
TEST(KVPDFPageLettersTest, EveryLetterOfALigatureCoversItsWholeGlyph)
{
    const double ligature = 9.6, letter = 6.0;
    const struct {
        const char *file;
        QString word;
        qsizetype from, length; // the ligature's letters in the word
    } rows[] = {
        {"tounicode.pdf", QStringLiteral("difficult"), 2, 3}, {"tounicode.pdf", QStringLiteral("file"), 0, 2},
        {"glyph-names.pdf", QStringLiteral("office"), 1, 3}, // f_f_i
        {"glyph-names.pdf", QStringLiteral("The"), 0, 2},    // T_h
        {"built-in.pdf", QStringLiteral("baffle"), 2, 3},    // the program's f_f_l
        {"uni-names.pdf", QStringLiteral("office"), 1, 3},   // uni006600660069.alt
        {"uni-names.pdf", QStringLiteral("baffle"), 2, 3},   // uni0066_uni0066006C
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.file + std::string(" ") + row.word.toStdString());
        KVPDFLogCapture quiet;
        Opened opened = openFixture(row.file);
        ASSERT_TRUE(opened.page);
        opened.page->prepareForSelection();
        const QString text = opened.page->pageString();
        const qsizetype word = text.indexOf(row.word);
        ASSERT_GE(word, 0) << text.toStdString();
        const std::shared_ptr<KVPDFBaseline> line = lineAt(*opened.page, word);
        ASSERT_TRUE(line);
        const auto rect = [&](qsizetype from, qsizetype length) {
            return line->rectForRangeInPageString({uint64_t(word + from), uint64_t(length)});
        };
        const QRectF glyph = rect(row.from, row.length);
        EXPECT_NEAR(glyph.width(), ligature, 1e-3);
        for (qsizetype k = 0; k < row.length; ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(rect(row.from + k, 1), glyph);
            // A range that starts inside the ligature reaches back to the glyph's start.
            const QRectF onward = rect(row.from + k, row.length - k + 1);
            EXPECT_NEAR(onward.left(), glyph.left(), 1e-3);
            EXPECT_NEAR(onward.width(), ligature + (row.from + row.length < row.word.size() ? letter : 0), 1e-3);
        }
        // A rectangle over part of the glyph meets it from its first letter, and what it meets
        // is boxed as the whole glyph.
        for (const double at : {0.1, 0.6}) {
            const QRectF part(glyph.left() + at * glyph.width(), glyph.top() + 1, 0.3 * glyph.width(), glyph.height() - 2);
            const KVPDFRange met = line->charRangeMeetingRect(part);
            EXPECT_EQ(met.location, uint64_t(word + row.from)) << at;
            EXPECT_EQ(met.length, uint64_t(row.length)) << at;
            EXPECT_EQ(line->rectForRangeInPageString(met), glyph) << at;
        }
        // A rectangle selection whose edge falls inside the glyph takes all its letters, from
        // either side, as its box takes the whole glyph.
        const QRectF wordBox = rect(0, row.word.size());
        const double middle = glyph.center().x();
        const struct {
            double left, right;
            QString text;
        } cuts[] = {
            {wordBox.left() - 0.5, middle, row.word.left(row.from + row.length)},
            {middle, wordBox.right() - 0.5, row.word.mid(row.from)},
        };
        for (const auto &cut : cuts) {
            const QRectF area(cut.left, glyph.top() + 1, cut.right - cut.left, glyph.height() - 2);
            const KVPDFRange within = line->charRangeWithinRect(area);
            ASSERT_NE(within.location, uint64_t(KVPDFNotFound)) << cut.text.toStdString();
            EXPECT_EQ(text.mid(qsizetype(within.location), qsizetype(within.length)), cut.text);
        }
        // A range that ends inside it reaches the glyph's end.
        if (row.from > 0)
            EXPECT_NEAR(rect(row.from - 1, 2).right(), glyph.right(), 1e-3);
        // The letters beside it keep their own widths.
        if (row.from + row.length < row.word.size())
            EXPECT_NEAR(rect(row.from + row.length, 1).width(), letter, 1e-3);
    }
}

// A base font given without widths measures each code as the glyph its encoding names there:
// StandardEncoding's fi and fl (0xAE, 0xAF) are Times' 556 wide, where ISOLatin1's codes hold the
// registered sign (760) and the macron (333); so the words stand where other readers put them.
TEST(KVPDFPageLettersTest, ABaseFontWithoutWidthsMeasuresTheGlyphsItsEncodingNames)
{
    KVPDFLogCapture quiet;
    Opened opened = openFixture("standard-widths.pdf");
    ASSERT_TRUE(opened.page);
    opened.page->prepareForSelection();
    const QString text = opened.page->pageString();
    ASSERT_EQ(text, QStringLiteral("file flow\n"));
    const std::shared_ptr<KVPDFBaseline> line = lineAt(*opened.page, 0);
    ASSERT_TRUE(line);
    const auto rect = [&](qsizetype from, qsizetype length) {
        return line->rectForRangeInPageString({uint64_t(from), uint64_t(length)});
    };
    // 12 points: fi and fl 6.672, l 3.336, e 5.328, o 6, w 8.664, the space 3.
    EXPECT_NEAR(rect(0, 2).width(), 6.672, 1e-3);
    EXPECT_NEAR(rect(0, 4).right(), 72 + 15.336, 1e-3);
    EXPECT_NEAR(rect(5, 2).left(), 72 + 18.336, 1e-3);
    EXPECT_NEAR(rect(5, 4).right(), 72 + 39.672, 1e-3);
}

// Letters raised or lowered beside a word and set as closely as its letters are one word with it;
// a mark a word space away stays where it stands, and a line below stays a line.
TEST(KVPDFPageLettersTest, RaisedAndLoweredLettersSetCloseReadWithTheirWord)
{
    Opened opened = openFixture("logo.pdf");
    ASSERT_TRUE(opened.page);
    opened.page->prepareForSearch();
    // The mark six points after "see" is on a line of its own above it, read first.
    EXPECT_EQ(opened.page->pageString(), QStringLiteral("LATEX documents\n2\nnote1 see\nbelow\n"));
    opened.page->prepareForSelection();
    // Column order (where an imager draws for it) may put the lines in another order, not
    // the words in them.
    const auto words = [](const QString &text) {
        QStringList list = text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        list.sort();
        return list;
    };
    EXPECT_EQ(words(opened.page->pageString()), words(QStringLiteral("LATEX documents 2 note1 see below")));

    // The logo's line covers its raised and lowered letters, each of which keeps its own box.
    const std::shared_ptr<KVPDFBaseline> line = lineAt(*opened.page, 0);
    ASSERT_TRUE(line);
    const QRectF a = line->rectForRangeInPageString({1, 1}), l = line->rectForRangeInPageString({0, 1});
    const QRectF e = line->rectForRangeInPageString({3, 1});
    EXPECT_GT(a.bottom(), l.bottom());
    EXPECT_LT(e.top(), l.top());
    EXPECT_TRUE(line->bounds().adjusted(-1e-3, -1e-3, 1e-3, 1e-3).contains(a.united(e).united(l)));
    // The character under the middle of the raised A is the A.
    EXPECT_EQ(opened.page->charPositionForPoint(a.center(), nullptr), 1);
}
