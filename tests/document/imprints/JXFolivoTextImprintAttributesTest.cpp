/*
 * Checks that changes to a text box's underline, alignment, fonts and colours take hold in the
 * live box and in its stored record. Each test puts a prepared text in a box on the first page of
 * a one-page document, changes the box and asks it for the result. Where storage matters, a second
 * box is built from a copy of the record and asked instead. No explicit rerender stands between a
 * change and the read back, so the setters must have brought the record up to date themselves.
 */
#include "JXFolivoTextImprint.h"

#include "JXFolivoDocument.h"
#include "JXFolivoPage.h"
#include "JXNSTextStorageExtensions.h"
#include "JXOpenedDocument.h"
#include "KVPDFImprint.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QTextCursor>
#include <QTextDocument>
#include <QThread>

#include <gtest/gtest.h>

namespace {

namespace text = JXNSTextStorageExtensions;

// "plain " in Helvetica 12, then "bold" in Times 14 underlined: two runs with different fonts.
void twoRuns(QTextDocument &document)
{
    QTextCursor cursor(&document);
    QTextCharFormat plain;
    plain.setFontFamilies(QStringList{QStringLiteral("Helvetica")});
    plain.setFontPointSize(12);
    cursor.insertText(QStringLiteral("plain "), plain);
    QTextCharFormat bold;
    bold.setFontFamilies(QStringList{QStringLiteral("Times")});
    bold.setFontPointSize(14);
    bold.setFontUnderline(true);
    cursor.insertText(QStringLiteral("bold"), bold);
}

// The box is 200 by 100 points and unturned, from (72, 500) to (272, 600), and goes at the end of
// the page's list. The document must have a page, and it owns that page, so it has to outlive the
// use of the box.
std::shared_ptr<JXFolivoTextImprint> boxWith(JXFolivoDocument &document, const QTextDocument &content)
{
    JXFolivoPage *page = document.pages()[0].get();
    auto box = JXFolivoTextImprint::imprintWithTextStorage(content, page);
    box->setRectControlPointsOrigin(QPointF(72, 500), QPointF(272, 600), 0);
    page->insertImprint(box, page->imprints().size());
    return box;
}

// The box a fresh imprint reads from the stored record, as a reopened file gives it.
std::shared_ptr<JXFolivoTextImprint> readBack(JXFolivoDocument &document, const JXFolivoTextImprint &box)
{
    // A copy of the record keeps the second box from sharing state with the first. The cast gives
    // null if the factory builds another kind of imprint.
    return std::dynamic_pointer_cast<JXFolivoTextImprint>(
        JXFolivoImprint::imprintWith(box.pdfImprint()->copy(), document.pages()[0].get()));
}

// The change is relative, so runs of different sizes stay different: 12 becomes 16 and 14 becomes
// 18. It expects a font sized in points, as Qt reports -1 for one sized in pixels.
QFont larger(const QFont &font)
{
    QFont out = font;
    out.setPointSizeF(font.pointSizeF() + 4);
    return out;
}

} // namespace

// Alignment, underline and font changes reach the stored text, so they outlive the session.
TEST(JXFolivoTextImprintAttributesTest, ChangesReachTheStoredText)
{
    auto document = onePageDocument();
    QTextDocument content;
    twoRuns(content);
    auto box = boxWith(*document, content);

    EXPECT_FALSE(box->underline()) << "only the second run is underlined";
    box->underline(true);
    box->align(text::kAlignmentCenter);
    box->convertFontWithSender(larger);

    auto again = readBack(*document, *box);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->underline());
    EXPECT_EQ(again->alignment(), text::kAlignmentCenter);
    // The list starts empty because fontAttributesInto adds to what the caller passes; two entries
    // therefore mean that the runs kept separate fonts.
    QList<QFont> fonts;
    again->fontAttributesInto(fonts);
    ASSERT_EQ(fonts.size(), 2);
    EXPECT_EQ(fonts[0].pointSizeF(), 16);
    EXPECT_EQ(fonts[1].pointSizeF(), 18);
    EXPECT_EQ(again->searchStringRep(), QStringLiteral("plain bold"));

    box->underline(false);
    EXPECT_FALSE(readBack(*document, *box)->underline());
}

TEST(JXFolivoTextImprintAttributesTest, FontsAreListedOnceInOrderOfUse)
{
    auto document = onePageDocument();
    QTextDocument content;
    twoRuns(content);
    QTextCursor cursor(&content);
    // A new cursor stands at position 0, so without this move the third run would land before the
    // first.
    cursor.movePosition(QTextCursor::End);
    QTextCharFormat again;
    again.setFontFamilies(QStringList{QStringLiteral("Helvetica")});
    again.setFontPointSize(12);
    cursor.insertText(QStringLiteral(" plain"), again);
    auto box = boxWith(*document, content);

    // Seeding the list shows that the caller's entry is kept. The last run repeats Helvetica 12
    // and adds nothing, so three runs give 1 + 2 = 3 entries.
    QList<QFont> fonts{box->textStorage().defaultFont()};
    box->fontAttributesInto(fonts);
    EXPECT_EQ(fonts.size(), 3) << "the caller's font, then Helvetica and Times once each";
}

// An empty box has no runs: its attributes are the ones typing starts with.
TEST(JXFolivoTextImprintAttributesTest, AnEmptyBoxKeepsAttributesForTyping)
{
    auto document = onePageDocument();
    QTextDocument empty;
    auto box = boxWith(*document, empty);
    box->underline(true);
    box->align(text::kAlignmentRight);
    // A fixed size instead of a step makes the expected 30 independent of the font an empty text
    // starts with.
    box->convertFontWithSender([](const QFont &font) {
        QFont out = font;
        out.setPointSizeF(30);
        return out;
    });
    EXPECT_FALSE(box->underline()) << "an empty text has nothing underlined";

    // No format is passed, so the typed word takes the one the setters left at the cursor.
    QTextCursor(&box->textStorage()).insertText(QStringLiteral("typed"));
    EXPECT_TRUE(box->underline());
    EXPECT_EQ(box->alignment(), text::kAlignmentRight);
    QList<QFont> fonts;
    box->fontAttributesInto(fonts);
    ASSERT_EQ(fonts.size(), 1);
    EXPECT_EQ(fonts[0].pointSizeF(), 30);
}

TEST(JXFolivoTextImprintAttributesTest, ScriptsReplaceTheTextAndTheBoxFollows)
{
    auto document = onePageDocument();
    QTextDocument content;
    twoRuns(content);
    auto box = boxWith(*document, content);
    // Fitting first makes the width that of "plain bold" rather than the 200 points from boxWith,
    // which gives the last comparison its meaning.
    box->fitSizeBox();
    const double width = box->bounds().width();

    box->setTextStorageFromScript(QStringLiteral("a much longer line than before"));
    EXPECT_EQ(readBack(*document, *box)->searchStringRep(), QStringLiteral("a much longer line than before"));

    // A script editing the text it was handed: the box refits on the next turn of the loop.
    QTextCursor cursor(&box->textStorageFromScript());
    cursor.select(QTextCursor::Document);
    cursor.insertText(QStringLiteral("a much longer line than before, and longer still"));
    const double before = box->bounds().width();
    // processEvents does not wait for timers that are not yet due, so the short sleep gives a
    // brief delay time to run out.
    QThread::msleep(5);
    QCoreApplication::processEvents();
    EXPECT_GT(box->bounds().width(), before);
    EXPECT_GT(box->bounds().width(), width);
    EXPECT_EQ(readBack(*document, *box)->searchStringRep(), QStringLiteral("a much longer line than before, and longer still"));
}

TEST(JXFolivoTextImprintAttributesTest, ScriptColours)
{
    auto document = onePageDocument();
    QTextDocument content;
    twoRuns(content);
    auto box = boxWith(*document, content);

    EXPECT_EQ(box->textBackgroundColorFromScript(), JXFolivoImprint::scriptComponentsOfColor(JXFolivoImprint::JXnoColor()))
        << "no background gives the no-colour value";

    // The alpha is compared only in rows that change the colour; in the others it is a filler.
    struct Row {
        QStringList components;
        bool changes;
        double alpha;
    };
    const Row rows[] = {
        {{"1", "0", "0"}, true, 1.0},          // three components are opaque
        {{"0", "0", "1", "0.5"}, true, 0.5},   // the fourth is the alpha
        {{"0", "1"}, false, 0},                // too few
        {{"0", "1", "0", "1", "1"}, false, 0}, // five make no colour
    };
    for (const Row &row : rows) {
        // Read afresh for each row, because a refused row must leave the colour of the row above:
        // {"0", "1"} has to keep the half-transparent blue.
        const QColor before = box->textBackgroundColor();
        box->setTextBackgroundColorFromScript(row.components);
        if (!row.changes) {
            EXPECT_EQ(box->textBackgroundColor(), before) << row.components.join(u',').toStdString();
            continue;
        }
        // QColor holds alpha as a 16-bit integer, so 0.5 does not come back exactly.
        EXPECT_NEAR(box->textBackgroundColor().alphaF(), row.alpha, 1e-3) << row.components.join(u',').toStdString();
    }

    box->setTextColorFromScript({"0", "0", "1"});
    EXPECT_EQ(box->textColor(), QColor(Qt::blue));
    EXPECT_EQ(readBack(*document, *box)->textColor(), QColor(Qt::blue));
    EXPECT_EQ(box->textColorFromScript().size(), 4);
}
