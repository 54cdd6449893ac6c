/*
 * Checks how a text box fits itself to its text, takes typing and undo, and carries its text and
 * look through the stored record and a saved PDF. Boxes come from boxOn, are edited through a
 * cursor on their own text storage, and are then refitted with fitSizeBox or written to their
 * record with rerender. Results are read from the live box, from a box the factory builds out of a
 * copied record, or from a reopened file. The save tests also ask pdftotext and pdftoppm, which
 * must be installed, so that the output is judged by another reader.
 */
#include "JXFolivoTextImprint.h"

#include "JXFolivoDocument.h"
#include "JXFolivoImprintGeometry.h"
#include "JXFolivoPage.h"
#include "JXNSTextStorageExtensions.h"
#include "JXOpenedDocument.h"
#include "JXTextView.h"
#include "KVPDFDocument.h"
#include "KVPDFImprint.h"
#include "KVPDFPage.h"
#include "KVUndoManager.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"

#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace {

// The font is named outright so that measurements do not hang on the document's default. The same
// document is returned, which lets the call stand inside another call's arguments.
QTextDocument &setText(QTextDocument &text, const QString &string)
{
    text.clear();
    QTextCharFormat format;
    format.setFontFamilies(QStringList{QStringLiteral("Helvetica")});
    format.setFontPointSize(12);
    QTextCursor(&text).insertText(string, format);
    return text;
}

// A one-page Letter document, unedited.
// A box holding `string` on the document's first page, its top-left corner at `topLeft`.
std::shared_ptr<JXFolivoTextImprint> boxOn(JXFolivoDocument &document, const QString &string, QPointF topLeft = {72, 600},
                                           QSizeF size = {100, 50})
{
    // This text is destroyed when the function returns, yet the tests go on reading and editing
    // the box's storage, so the box has to hold a text of its own.
    QTextDocument text;
    JXFolivoPage *page = document.pages()[0].get();
    auto box = JXFolivoTextImprint::imprintWithTextStorage(setText(text, string), page);
    // Page coordinates run upwards, so the height is taken off the top: the defaults give a box
    // from (72, 550) to (172, 600).
    box->setRectControlPointsOrigin(QPointF(topLeft.x(), topLeft.y() - size.height()),
                                    QPointF(topLeft.x() + size.width(), topLeft.y()), 0);
    page->insertImprint(box, page->imprints().size());
    // Building the box may count as an edit; clearing the count lets a test measure its own
    // changes from 0.
    document.updateChangeCount(JXDocumentChange::Cleared);
    return box;
}

// Where pdftotext finds `word` in the saved file at `path` (y down from the page's top); none
// when it does not.
std::optional<QRectF> wordBox(const QString &path, const QString &word)
{
    const ToolResult words = runTool(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), path, QStringLiteral("-")});
    // The word goes into the pattern as it is, so it must hold no characters that are special in a
    // regular expression. If it occurs more than once, the first place is taken.
    const QRegularExpression line(QStringLiteral("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" "
                                                 "yMax=\"([0-9.]+)\">%1</word>")
                                      .arg(word));
    const QRegularExpressionMatch match = line.match(words.out);
    if (words.exitCode != 0 || !match.hasMatch())
        return std::nullopt;
    return QRectF(QPointF(match.captured(1).toDouble(), match.captured(2).toDouble()),
                  QPointF(match.captured(3).toDouble(), match.captured(4).toDouble()));
}

// The height of one line of Helvetica 12 as the text view lays it.
double lineHeight()
{
    // Measured with the text view's own layout rather than written as a number, so the expected
    // heights still hold where another font stands in for Helvetica. The paths must be initialised
    // before the line fragments are read.
    QTextDocument text;
    JXTextView view(QRectF(0, 0, 500, 100), &setText(text, QStringLiteral("x")));
    view.initPaths();
    return view.layoutManager().lineFragments().at(0).rect.height();
}

} // namespace

// An empty text is still stored under its key, while settings left at their defaults are not
// stored at all. Fitting has no line to measure and must leave the bounds alone.
TEST(JXFolivoTextImprintTest, AnEmptyBoxStaysEmptyAndStoresAnEmptyText)
{
    auto document = onePageDocument();
    QTextDocument empty;
    JXFolivoPage *page = document->pages()[0].get();
    auto box = JXFolivoTextImprint::imprintWithTextStorage(empty, page);
    page->insertImprint(box, 0);
    box->rerender();
    const QVariantMap stored = box->pdfImprint()->dictionary();
    EXPECT_TRUE(stored.contains("textData"));
    EXPECT_EQ(stored.value("alphaString").toString(), QString());
    EXPECT_FALSE(stored.contains("wrap")) << "stored only when not 0";
    EXPECT_FALSE(stored.contains("backgroundColor"));
    EXPECT_TRUE(box->textStorage().isEmpty());
    const QRectF before = box->drawnBounds();
    box->fitSizeBox();
    EXPECT_EQ(box->drawnBounds(), before);
    EXPECT_EQ(box->className(), "JXFolivoTextImprint");
}

// Wrap 1 keeps the width; without it the width follows the longest line; the height follows
// the last line plus 2.0; a side below 0.999 is left alone; the top edge stays put.
TEST(JXFolivoTextImprintTest, FittingTheBoxToItsText)
{
    const double line = lineHeight();
    // widthKept says whether the starting width must survive the fit. A negative line count means
    // that the exact number depends on the font, so the test asks just for more than three lines'
    // height.
    struct Case {
        const char *name;
        QString text;
        int wrap;
        QSizeF size;
        bool widthKept;
        int lines;
    };
    const QString longText = QStringLiteral("a long line of words that cannot fit in a hundred points");
    const Case cases[] = {
        {"one short line", QStringLiteral("Hello"), 0, {100, 50}, false, 1},
        {"two paragraphs", QStringLiteral("Hello\nthere"), 0, {100, 50}, false, 2},
        {"a trailing empty line counts", QStringLiteral("Hello\n"), 0, {100, 50}, false, 2},
        {"wrapping keeps the width", longText, 1, {100, 20}, true, -1},
        {"too narrow to scale", QStringLiteral("Hello"), 0, {0.5, 50}, true, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto document = onePageDocument();
        auto box = boxOn(*document, c.text, {72, 600}, c.size);
        box->setWrap(c.wrap);
        // In the narrow case the width of 0.5 is under the 0.999 limit and stays although wrap is
        // 0, while the height still shrinks from 50 to one line plus 2.0.
        box->fitSizeBox();
        double angle = 0;
        const QRectF b = box->boundsWithRotation(&angle);
        if (c.widthKept)
            EXPECT_NEAR(b.width(), c.size.width(), 1e-6);
        else
            EXPECT_TRUE(b.width() > 10 && b.width() < c.size.width()) << b.width();
        if (c.lines > 0)
            EXPECT_NEAR(b.height(), c.lines * line + 2.0, 0.05);
        else
            EXPECT_GT(b.height(), 3 * line) << "wrapped onto several lines";
        // The rectangle's y is its lower edge, so y plus height is the top, which boxOn put at
        // 600. A shrinking box must therefore raise its lower edge.
        EXPECT_NEAR(b.y() + b.height(), 600, 1e-3) << "the top edge stays";
    }
    // Typing into a wrapped box never changes its width.
    auto document = onePageDocument();
    auto box = boxOn(*document, QStringLiteral("short"), {72, 600}, {100, 20});
    box->setWrap(1);
    // The new cursor is at position 0, so the long text goes in front of "short" and is far wider
    // than the 100 points available.
    QTextCursor(&box->textStorage()).insertText(longText);
    box->fitSizeBox();
    EXPECT_NEAR(box->boundsWithRotation(nullptr).width(), 100, 1e-6);
}

// A box that grows with its text is as wide as its longest line: its own view lays every
// paragraph on one line, key after key, as the box refits between keys. Typed at zoom 1 and in
// a box turned a quarter, whose width passes through other arithmetic.
TEST(JXFolivoTextImprintTest, AGrowingBoxShowsEachParagraphOnOneLineAsItIsTyped)
{
    // Pairs such as AV and ff may be kerned or joined, so a line's width need not be the sum of
    // its letters' widths, and a box measured slightly too narrow would wrap.
    const QString typed = QStringLiteral("Quick note here, a jolly wizard's boxed quiz of vexing glyphs: AVAWAY ff fi 1234.");
    for (double turn : {0.0, 90.0}) {
        SCOPED_TRACE(turn);
        auto document = onePageDocument();
        // The box starts empty and 1 point wide, just above the 0.999 limit under which a side is
        // left alone, so it has to grow from the first key on.
        auto box = boxOn(*document, QString(), {72, 600}, {1, 16});
        box->transform(JXFolivoImprintGeometry::rotationAbout(QPointF(72, 590), turn));
        // The view is made before the typing starts, so the loop tests one that lives through
        // every refit.
        box->prepareTextView();
        QTextCursor cursor(&box->textStorage());
        QTextCharFormat format;
        format.setFontFamilies(QStringList{QStringLiteral("Helvetica")});
        format.setFontPointSize(12);
        int wrapped = 0;
        QString first;
        for (const QChar ch : typed) {
            cursor.movePosition(QTextCursor::End);
            cursor.insertText(QString(ch), format);
            box->fitSizeBox();
            JXTextView *view = box->textView();
            ASSERT_NE(view, nullptr);
            // The lines are laid again after the refit; otherwise the count could describe the
            // layout before this key. One fragment is right because the typed text has no
            // paragraph break.
            view->initPaths();
            if (view->layoutManager().lineFragments().size() != 1) {
                // Wrapped keys are counted instead of ending the test, and the first text that
                // wrapped is kept for the message.
                ++wrapped;
                if (first.isEmpty())
                    first = box->textStorage().toPlainText();
            }
        }
        EXPECT_EQ(wrapped, 0) << "first wrapped at \"" << first.toStdString() << "\"";
    }
}

TEST(JXFolivoTextImprintTest, TurnedBoxesGrowAwayFromTheirFirstPoint)
{
    const double line = lineHeight();
    for (double turn : {90.0, 180.0, 270.0}) {
        SCOPED_TRACE(turn);
        auto document = onePageDocument();
        // Three lines do not fit in 20 points, so the box must grow, and growth is where a turned
        // box could drift.
        auto box = boxOn(*document, QStringLiteral("Hello\nthere\nfriend"), {72, 600}, {100, 20});
        // The pivot is the lower-left corner, (72, 600 - 20). After a half turn the top-left
        // corner at (72, 600) lies at (72, 560), and it must still be there once the box has
        // grown.
        box->transform(JXFolivoImprintGeometry::rotationAbout(QPointF(72, 580), turn));
        const QPointF topLeft = box->controlPoints()[1];
        box->fitSizeBox();
        double angle = 0;
        const QRectF b = box->boundsWithRotation(&angle);
        EXPECT_NEAR(angle, turn, 0.01);
        EXPECT_NEAR(b.height(), 3 * line + 2.0, 0.05);
        const QPointF after = box->controlPoints()[1];
        EXPECT_NEAR(after.x(), topLeft.x(), 1e-3) << "the edge opposite the first point stays";
        EXPECT_NEAR(after.y(), topLeft.y(), 1e-3);
    }
}

TEST(JXFolivoTextImprintTest, ANegativeHeightIsDrawnReflectedFromTheMovedOrigin)
{
    auto document = onePageDocument();
    auto box = boxOn(*document, QStringLiteral("Hi"));
    // The points start at the top left and go down first, so the side from the first to the second
    // runs from 600 to 550 and the height comes out as -50.
    const QPointF flipped[] = {{72, 600}, {72, 550}, {172, 550}, {172, 600}};
    box->setControlPoints(flipped, 4);
    double angle = 0;
    const QRectF b = box->boundsWithRotation(&angle);
    ASSERT_LT(b.height(), 0) << "the points describe a box turned upside down";
    bool reflect = false;
    // The frame must have a positive height, so the origin moves by the negative one: from y 600
    // and height -50 to y 550 and height 50, with the reflection reported separately.
    const QRectF frame = box->computeTextViewFrameRotation(nullptr, &reflect);
    EXPECT_TRUE(reflect);
    EXPECT_NEAR(frame.height(), -b.height(), 1e-9);
    EXPECT_NEAR(frame.y(), b.y() + b.height(), 1e-9);
}

TEST(JXFolivoTextImprintTest, BlackRemovesEveryColourRun)
{
    auto document = onePageDocument();
    auto box = boxOn(*document, QStringLiteral("Hello"));
    box->setTextColor(Qt::red);
    EXPECT_EQ(box->textColor(), QColor(Qt::red));
    box->setTextColor(Qt::black);
    EXPECT_EQ(box->textColor(), QColor(Qt::black));
    // textColor gives black both for an explicit black brush and for none, so the fragments are
    // searched for the property itself.
    bool anyColour = false;
    for (QTextBlock block = box->textStorage().begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            anyColour = anyColour || it.fragment().charFormat().hasProperty(QTextFormat::ForegroundBrush);
    EXPECT_FALSE(anyColour);
}

TEST(JXFolivoTextImprintTest, ARenderingThatDoesNotParseKeepsThePreviousOne)
{
    auto document = onePageDocument();
    auto box = boxOn(*document, QStringLiteral("Hello"));
    box->rerender();
    // Holding the shared pointer keeps the old rendering alive, so a new one cannot reuse its
    // address and pass the comparisons below by chance.
    const std::shared_ptr<KVPDFDocument> before = box->pdfImprint()->document();
    ASSERT_NE(before, nullptr);
    ASSERT_GT(before->pageCount(), 0u);
    // The data has a PDF header but no document behind it; the second attempt has no data at all.
    // Both must return false and leave the same object in place.
    EXPECT_FALSE(box->adoptRendering(QByteArray("%PDF-1.4 not a document"), box->drawnBounds()));
    EXPECT_EQ(box->pdfImprint()->document(), before);
    EXPECT_FALSE(box->adoptRendering(QByteArray(), box->drawnBounds()));
    EXPECT_EQ(box->pdfImprint()->document(), before);
}

// The stored form reads back into an equal box, through the factory.
TEST(JXFolivoTextImprintTest, TheStoredFormReadsBack)
{
    auto document = onePageDocument();
    auto box = boxOn(*document, QStringLiteral("Hello w\u00f6rld"));
    QTextCursor cursor(&box->textStorage());
    // Moving from 0 to 5 with the anchor kept selects "Hello". Merging then changes the foreground
    // alone and leaves font and size as they were.
    cursor.setPosition(0);
    cursor.setPosition(5, QTextCursor::KeepAnchor);
    QTextCharFormat half;
    half.setForeground(QColor::fromRgbF(1, 0, 0, 0.5));
    cursor.mergeCharFormat(half);
    box->setWrap(1);
    box->setTextBackgroundColor(QColor(Qt::yellow));
    box->rerender();
    const QVariantMap stored = box->pdfImprint()->dictionary();
    EXPECT_EQ(stored.value("wrap").toInt(), 1);
    // Opacity is kept apart from the text data, with two decimals: 0.5 over the first five
    // characters becomes "0,5,0.50".
    EXPECT_EQ(stored.value("alphaString").toString(), QStringLiteral("0,5,0.50"));
    EXPECT_EQ(stored.value("backgroundColor").value<QColor>(), QColor(Qt::yellow));

    // Everything below comes from the copied record, so a setting that lived just in the first box
    // would be missing here.
    auto again = JXFolivoImprint::imprintWith(box->pdfImprint()->copy(), document->pages()[0].get());
    auto text = std::dynamic_pointer_cast<JXFolivoTextImprint>(again);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->searchStringRep(), QStringLiteral("Hello w\u00f6rld"));
    EXPECT_EQ(text->wrap(), 1);
    EXPECT_EQ(text->textBackgroundColor(), QColor(Qt::yellow));
    EXPECT_EQ(JXNSTextStorageExtensions::alphaString(text->textStorage()), QStringLiteral("0,5,0.50"));
    EXPECT_EQ(text->boundsWithRotation(nullptr), box->boundsWithRotation(nullptr));
}

// One run of typing is one undo step, and it moves the change count (back on undo).
TEST(JXFolivoTextImprintTest, ARunOfTypingIsOneUndoStep)
{
    auto document = onePageDocument();
    auto box = boxOn(*document, QStringLiteral("Hi"));
    KVUndoManager &undo = document->undoManager();
    // Drops the steps left from building the box, so that the undo below can reach nothing but the
    // typing.
    undo.removeAllActions();
    for (const QString &typed : {QStringLiteral(" the"), QStringLiteral("re")}) {
        // Called before the edit, while the text to return to is still in place. The second call
        // finds the run open and adds no step, so " the" and "re" together count as one change.
        box->noteTyping();
        QTextCursor cursor(&box->textStorage());
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(typed);
    }
    EXPECT_TRUE(document->isDocumentEdited());
    EXPECT_EQ(document->changeCount(), 1);
    undo.undo();
    EXPECT_EQ(box->searchStringRep(), QStringLiteral("Hi"));
    EXPECT_EQ(document->changeCount(), 0);
    EXPECT_FALSE(document->isDocumentEdited());
    EXPECT_TRUE(undo.canRedo());
    undo.redo();
    EXPECT_EQ(box->searchStringRep(), QStringLiteral("Hi there"));
    EXPECT_EQ(document->changeCount(), 1);

    // A new run after the run was closed is a step of its own.
    box->endTypingRun();
    box->noteTyping();
    // This cursor starts at position 0, giving ">Hi there". The undo must take back the ">" alone
    // and not the earlier run with it.
    QTextCursor(&box->textStorage()).insertText(QStringLiteral(">"));
    undo.undo();
    EXPECT_EQ(box->searchStringRep(), QStringLiteral("Hi there"));
}

// Saved through the document: other readers find the words in the box and draw the
// half-transparent run blended; read back, the text, its wrap and its opacity return.
TEST(JXFolivoTextImprintTest, ABoxSurvivesASave)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("box.pdf"));
    {
        auto document = onePageDocument();
        auto box = boxOn(*document, QStringLiteral("Hello w\u00f6rld"), {72, 600}, {300, 50});
        QTextCursor cursor(&box->textStorage());
        cursor.select(QTextCursor::Document);
        QTextCharFormat big;
        big.setFontPointSize(40);
        // Large letters have strokes wide enough to cover whole pixels, which the colour check on
        // the rendered page depends on.
        cursor.mergeCharFormat(big);
        cursor.setPosition(0);
        cursor.setPosition(5, QTextCursor::KeepAnchor);
        QTextCharFormat half;
        half.setForeground(QColor::fromRgbF(1, 0, 0, 0.5));
        cursor.mergeCharFormat(half);
        box->setWrap(1);
        box->fitSizeBox();
        // The opacity and size were changed through a cursor on the text, so the stored form is
        // renewed before the document is written.
        box->rerender();
        QString error;
        ASSERT_TRUE(document->writeToURL(path, JXFolivoDocument::pdfTypeName(), &error)) << error.toStdString();
    }
    for (const QString &word : {QStringLiteral("Hello"), QStringLiteral("w\u00f6rld")}) {
        const std::optional<QRectF> found = wordBox(path, word);
        ASSERT_TRUE(found) << word.toStdString();
        // The box spans x 72 to 372, with a point of slack on each side. pdftotext measures y down
        // from the top of a 792-point page, so the box's top edge at 600 is found at 192.
        EXPECT_GE(found->left(), 71.0);
        EXPECT_LE(found->right(), 373.0);
        EXPECT_GE(found->top(), 792.0 - 600.0 - 1.0) << "below the box's top edge";
    }
    const QString base = dir.filePath(QStringLiteral("page"));
    // At 72 dots per inch one pixel is one point, so page positions serve directly as pixel
    // positions, counted from the top.
    ASSERT_EQ(runTool(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-png"),
                                                   QStringLiteral("-singlefile"), path, base})
                  .exitCode,
              0);
    const QImage page(base + QStringLiteral(".png"));
    ASSERT_FALSE(page.isNull());
    int leastGreen = 255;
    for (int y = 192; y < 260; ++y)
        for (int x = 72; x < 200; ++x) {
            const QColor pixel = page.pixelColor(x, y);
            // Edge pixels lie between white and the full colour, so the lowest green is that of a
            // fully covered one: about 128 for half red, 0 for opaque red, 255 if nothing was
            // drawn. Dark pixels of the black word are left out, and its pale edges are grey with
            // green as high as red.
            if (pixel.red() > 200)
                leastGreen = std::min(leastGreen, pixel.green());
        }
    EXPECT_NEAR(leastGreen, 128, 25) << "red at half opacity over white";

    JXFolivoDocument reopened;
    ASSERT_TRUE(reopened.readFromFile(path, JXFolivoDocument::pdfTypeName()));
    ASSERT_EQ(reopened.pageCount(), 1u);
    const JXImprintList &imprints = reopened.pages()[0]->imprints();
    ASSERT_EQ(imprints.size(), 1u);
    auto text = std::dynamic_pointer_cast<JXFolivoTextImprint>(imprints[0]);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->searchStringRep(), QStringLiteral("Hello w\u00f6rld"));
    EXPECT_EQ(text->wrap(), 1);
    EXPECT_EQ(JXNSTextStorageExtensions::alphaString(text->textStorage()), QStringLiteral("0,5,0.50"));
}

// A box's paragraph indents and spacing show in its saved look and come back with the box.
TEST(JXFolivoTextImprintTest, ParagraphIndentsAndSpacingSurviveASaveAndShowInIt)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("indented.pdf"));
    double plainHeight = 0;
    {
        auto document = onePageDocument();
        auto box = boxOn(*document, QStringLiteral("Alpha"), {72, 600}, {300, 50});
        box->fitSizeBox();
        // The height of one line of the same font, kept for the comparison at the end.
        plainHeight = box->bounds().height();
        // RTF gives font sizes in half points and distances in twentieths of a point: fs24 is 12
        // points, li720 is 36, sa240 is 12 and li1440 is 72. The pard resets the paragraph, so
        // Beta has no space after it.
        const QByteArray rtf = "{\\rtf1\\ansi{\\fonttbl\\f0 Helvetica;}\\f0\\fs24 \\li720\\sa240 Alpha\\par \\pard\\li1440 Beta}";
        box->setTextStorage(*JXNSTextStorageExtensions::textStorageWithData(rtf));
        box->fitSizeBox();
        box->rerender();
        QString error;
        ASSERT_TRUE(document->writeToURL(path, JXFolivoDocument::pdfTypeName(), &error)) << error.toStdString();
    }
    const std::optional<QRectF> alpha = wordBox(path, QStringLiteral("Alpha"));
    const std::optional<QRectF> beta = wordBox(path, QStringLiteral("Beta"));
    ASSERT_TRUE(alpha && beta);
    // Each word starts at the box's left edge, 72, plus its own indent.
    EXPECT_NEAR(alpha->left(), 72 + 36, 1.5);
    EXPECT_NEAR(beta->left(), 72 + 72, 1.5);
    EXPECT_GT(beta->top() - alpha->top(), 12 + 12 - 1) << "a line and the space after below";

    JXFolivoDocument reopened;
    ASSERT_TRUE(reopened.readFromFile(path, JXFolivoDocument::pdfTypeName()));
    auto text = std::dynamic_pointer_cast<JXFolivoTextImprint>(reopened.pages()[0]->imprints().at(0));
    ASSERT_NE(text, nullptr);
    const QTextBlockFormat first = text->textStorage().begin().blockFormat();
    EXPECT_DOUBLE_EQ(first.leftMargin(), 36);
    EXPECT_DOUBLE_EQ(first.bottomMargin(), 12);
    EXPECT_DOUBLE_EQ(text->textStorage().begin().next().blockFormat().leftMargin(), 72);
    // One line fits in its height plus 2.0. Two lines with 12 points between them need two heights
    // plus 14, which is more than twice the plain box's two heights plus 4.
    EXPECT_GT(text->bounds().height(), 2 * plainHeight) << "the box holds both lines and the space between";
}

// Several boxes given one text in turn (the widgets of a field taking one value) each hold what
// the text's stored form reads back as: the same characters, paragraph and character formats and
// opacities, and no undo step of their own; and each box's text is its own.
TEST(JXFolivoTextImprintTest, BoxesGivenOneTextInTurnEachHoldItsStoredForm)
{
    namespace text = JXNSTextStorageExtensions;
    struct Row {
        const char *name;
        QByteArray rtf;
        QString alpha;
    };
    // In these rows fs30 is 15 points, li200 indents by 10 points, and fi-100 pulls the first line
    // back by 5.
    const Row rows[] = {
        {"plain", R"({\rtf1\ansi{\fonttbl\f0 Helvetica;}\f0\fs24 Hello})", {}},
        {"bold italic coloured and centred",
         R"({\rtf1\ansi{\fonttbl\f0 Times;}{\colortbl;\red200\green10\blue10;}\qc\f0\fs30\b\i\cf1 Red words})", {}},
        {"two paragraphs, indents, spacing",
         R"({\rtf1\ansi{\fonttbl\f0 Helvetica;}\f0\fs20\li200\fi-100\sb120 First\par\pard\qr Second\par})", {}},
        {"kerned and underlined runs", R"({\rtf1\ansi{\fonttbl\f0 Courier;}\f0\fs24\expndtw40 wide\expndtw0 \ul under\ulnone})",
         {}},
        {"partly transparent", R"({\rtf1\ansi{\fonttbl\f0 Helvetica;}\f0\fs24 Faded text})", QStringLiteral("0,5,0.50")},
        {"an empty centred paragraph", R"({\rtf1\ansi{\fonttbl\f0 Helvetica;}\qc\f0\fs36 })", {}},
    };
    // Everything a text holds, format by format: its paragraphs' formats, and each run's text
    // and character format.
    const auto formats = [](const QTextDocument &document) {
        std::vector<std::pair<QString, QTextFormat>> all;
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
            all.emplace_back(QStringLiteral("block"), block.blockFormat());
            // An empty paragraph has no fragments, so its character format can be seen only here;
            // the last row depends on it.
            all.emplace_back(QStringLiteral("block chars"), block.charFormat());
            for (auto it = block.begin(); !it.atEnd(); ++it)
                all.emplace_back(it.fragment().text(), it.fragment().charFormat());
        }
        return all;
    };
    auto document = onePageDocument();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<QTextDocument> given = text::textStorageWithData(row.rtf);
        text::applyAlphaString(*given, row.alpha);
        // The expected text is the given one after a trip through its stored form, not the given
        // one itself, since storing may change how formats are expressed. The opacities are put
        // back separately.
        std::unique_ptr<QTextDocument> stored = text::textStorageWithData(text::getTextData(*given));
        text::applyAlphaString(*stored, text::alphaString(*given));

        std::vector<std::shared_ptr<JXFolivoTextImprint>> boxes;
        for (int i = 0; i < 3; ++i) {
            // The tops are at 700, 640 and 580, so boxes 50 high do not overlap. They start with
            // "old" to show that the former text is fully replaced. The document is shared by all
            // rows and its boxes pile up, but each row looks at its own three.
            boxes.push_back(boxOn(*document, QStringLiteral("old"), QPointF(72, 700 - 60 * i)));
            boxes.back()->setTextStorage(*given);
        }
        for (const auto &box : boxes) {
            const QTextDocument &held = box->textStorage();
            EXPECT_EQ(held.toPlainText(), stored->toPlainText());
            EXPECT_EQ(formats(held), formats(*stored));
            EXPECT_EQ(text::getTextData(held), text::getTextData(*stored));
            EXPECT_EQ(text::alphaString(held), text::alphaString(*stored));
            EXPECT_EQ(held.defaultFont(), stored->defaultFont());
            // An undo step left in the text could bring "old" back behind the document's own undo.
            EXPECT_FALSE(held.isUndoAvailable());
        }
        // Editing the middle box shows whether it shares its text with the one filled before it or
        // the one filled after it.
        QTextCursor(&boxes[1]->textStorage()).insertText(QStringLiteral("only here "));
        EXPECT_EQ(boxes[2]->textStorage().toPlainText(), stored->toPlainText());
        EXPECT_EQ(boxes[0]->textStorage().toPlainText(), stored->toPlainText());
    }
}
