#include "JXFolivoFieldTextView.h"

#include "KVPDFAnnotationWidgetText.h"
#include "KVPDFDocument.h"
#include "KVPDFPage.h"
#include "support/PdfBuilder.h"

#include <QImage>
#include <QPainter>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFormat>

#include <gtest/gtest.h>

namespace {

using Style = JXFolivoFieldBorder::Style;

const QColor kRed(255, 0, 0);
const QColor kYellow(255, 255, 0);

// The border drawn over the field's background into a 100 x 40 box at one pixel a point.
QImage drawnBorder(const JXFolivoFieldBorder &border)
{
    QImage image(100, 40, QImage::Format_RGB32);
    image.fill(border.background.isValid() ? border.background : QColor(Qt::white));
    QPainter painter(&image);
    border.draw(painter, QRectF(0, 0, 100, 40));
    return image;
}

bool near(QRgb pixel, const QColor &color, int tolerance = 40)
{
    return std::abs(qRed(pixel) - color.red()) <= tolerance && std::abs(qGreen(pixel) - color.green()) <= tolerance
           && std::abs(qBlue(pixel) - color.blue()) <= tolerance;
}

// How many runs of border colour along row `y`.
int runsAlongRow(const QImage &image, int y, const QColor &color)
{
    int runs = 0;
    bool in = false;
    for (int x = 0; x < image.width(); ++x) {
        const bool inked = near(image.pixel(x, y), color);
        runs += inked && !in;
        in = inked;
    }
    return runs;
}

// The rows and columns holding ink darker than mid grey.
QRect inkBounds(const QImage &image)
{
    QRect ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128)
                ink |= QRect(x, y, 1, 1);
    return ink;
}

} // namespace

TEST(JXFolivoFieldBorderTest, EachStyleDrawsWhereReadersDrawIt)
{
    struct Case {
        const char *name;
        Style style;
        QList<qreal> dashes;
        int topRuns;    // at least this many runs of border colour along the top edge
        int bottomRuns; // and along the bottom edge
        int maxRuns;    // at most this many along either
        QColor leftBand; // inside the left edge, by a border's width (invalid: not asked)
        QColor rightBand;
    };
    const Case cases[] = {
        {"solid: the whole rectangle", Style::Solid, {}, 1, 1, 1, kYellow, kYellow},
        {"dashed 4 on 4 off: gaps along the edges", Style::Dashed, {4, 4}, 11, 11, 14, {}, {}},
        {"dashed without a pattern: 3 on 3 off", Style::Dashed, {}, 15, 15, 18, {}, {}},
        {"dashed with one number: that on, that off", Style::Dashed, {5}, 9, 9, 11, {}, {}},
        {"beveled: white upper left, darkened background lower right", Style::Beveled, {}, 1, 1, 1, Qt::white,
         QColor(127, 127, 0)},
        {"inset: grey upper left, light grey lower right", Style::Inset, {}, 1, 1, 1, QColor(127, 127, 127),
         QColor(191, 191, 191)},
        {"underline: only the bottom edge", Style::Underline, {}, 0, 1, 1, kYellow, kYellow},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        JXFolivoFieldBorder border;
        border.style = c.style;
        border.width = 2;
        border.color = kRed;
        border.background = kYellow;
        border.dashes = c.dashes;
        const QImage image = drawnBorder(border);
        const int top = runsAlongRow(image, 0, kRed);
        const int bottom = runsAlongRow(image, 39, kRed);
        EXPECT_GE(top, c.topRuns);
        EXPECT_GE(bottom, c.bottomRuns);
        EXPECT_LE(std::max(top, bottom), c.maxRuns);
        if (c.topRuns == 0)
            EXPECT_EQ(top, 0);
        if (c.leftBand.isValid()) {
            EXPECT_TRUE(near(image.pixel(3, 20), c.leftBand)) << std::hex << image.pixel(3, 20);
            EXPECT_TRUE(near(image.pixel(96, 20), c.rightBand)) << std::hex << image.pixel(96, 20);
        }
        // Nothing is drawn in the middle of the field.
        EXPECT_TRUE(near(image.pixel(50, 20), kYellow));
    }
}

TEST(JXFolivoFieldBorderTest, NoColourOrNoWidthDrawsNothingAndTheInsetRoundsUp)
{
    struct Case {
        const char *name;
        double width;
        QColor color;
        bool drawn;
        double inset;
    };
    const Case cases[] = {
        {"no colour", 2, QColor(), false, 2},
        {"width 0", 0, kRed, false, 0},
        {"negative width", -3, kRed, false, 0},
        {"width not finite", std::numeric_limits<double>::infinity(), kRed, false, 0},
        {"a fraction rounds up", 1.2, kRed, true, 2},
        {"a whole width stays", 3, kRed, true, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        JXFolivoFieldBorder border;
        border.width = c.width;
        border.color = c.color;
        EXPECT_EQ(border.drawn(), c.drawn);
        EXPECT_DOUBLE_EQ(border.insetWidth(), c.inset);
        if (!c.drawn)
            EXPECT_EQ(inkBounds(drawnBorder(border)), QRect());
    }
}

TEST(JXFolivoFieldBorderTest, AWidgetGivesItsStyleWidthDashesAndColours)
{
    struct Case {
        const char *name;
        const char *entries;
        Style style;
        double width;
        int dashes;
        bool color;
    };
    const Case cases[] = {
        {"underline", "/BS << /S /U /W 2 >> /MK << /BC [1 0 0] /BG [1 1 0] >>", Style::Underline, 2, 0, true},
        {"beveled", "/BS << /S /B /W 3 >> /MK << /BC [0 0 1] >>", Style::Beveled, 3, 0, true},
        {"inset", "/BS << /S /I >> /MK << /BC [0] >>", Style::Inset, 1, 0, true},
        {"dashed", "/BS << /S /D /D [2 1] >> /MK << /BC [0 0 0] >>", Style::Dashed, 1, 2, true},
        {"an unknown style is solid", "/BS << /S /Q /W 1 >> /MK << /BC [0 0 0] >>", Style::Solid, 1, 0, true},
        {"no BS: 1 point with a colour", "/MK << /BC [0 1 0] >>", Style::Solid, 1, 0, true},
        {"BS of the wrong type", "/BS 12 /MK << /BC [0 1 0] >>", Style::Solid, 1, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PdfBuilder b = PdfBuilder::withPages(1, "/MediaBox [0 0 200 200]");
        b.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [10 0 R] >>");
        b.add(10, QByteArray("<< /Type /Annot /Subtype /Widget /FT /Tx /T (f) /Rect [10 10 110 40] /DA (/Helv 12 Tf 0 g) ")
                      + c.entries + " >>");
        KVPDFOpenResult result = KVPDFOpenBroken;
        auto document = KVPDFDocument::documentWithData(b.build(), &result);
        ASSERT_TRUE(document);
        std::shared_ptr<KVPDFAnnotationWidgetText> field;
        for (const auto &annotation : document->pageAtIndex(0)->widgets())
            if (auto text = std::dynamic_pointer_cast<KVPDFAnnotationWidgetText>(annotation))
                field = text;
        ASSERT_TRUE(field);
        const JXFolivoFieldBorder border = JXFolivoFieldBorder::fromWidget(*field);
        EXPECT_EQ(border.style, c.style);
        EXPECT_DOUBLE_EQ(border.width, c.width);
        EXPECT_EQ(border.dashes.size(), c.dashes);
        EXPECT_EQ(border.color.isValid(), c.color);
    }
}

// A single-line field's one line sits in the middle of the box, off the border, and its caret
// and selection go with it; a multi-line field's first line starts below the top margin.
TEST(JXFolivoFieldTextViewTest, OneLineIsCentredInsideTheBorderAndTheCaretFollows)
{
    for (const double height : {24.0, 40.0, 80.0}) {
        SCOPED_TRACE(height);
        QTextDocument text;
        QTextCharFormat format;
        format.setFontFamilies({QStringLiteral("DejaVu Sans")});
        format.setFontPointSize(12);
        QTextCursor(&text).insertText(QStringLiteral("Hxg"), format);
        JXFolivoFieldTextView view(QRectF(0, 0, 120, height), &text);
        view.setMultiline(false);
        JXFolivoFieldBorder border;
        border.width = 3;
        border.color = kRed;
        view.setBorder(border);
        QImage image(120, int(height), QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            // Only the text: the border is told apart by its colour.
            view.drawRect(painter, view.bounds());
        }
        QRect ink;
        for (int y = 4; y < image.height() - 4; ++y)
            for (int x = 4; x < image.width() - 4; ++x)
                if (qGray(image.pixel(x, y)) < 128 && !near(image.pixel(x, y), kRed))
                    ink |= QRect(x, y, 1, 1);
        ASSERT_FALSE(ink.isEmpty());
        // Ascender to descender of "Hxg" is centred to within a couple of points.
        EXPECT_NEAR(ink.center().y() + 0.5, height / 2, 3.0);
        // Off the border (3 points) and the margin (1 point).
        EXPECT_GE(ink.left(), 4);
        view.setSelectedRange({1, 0});
        const QRectF caret = view.computeCursorPath().boundingRect();
        ASSERT_GT(caret.height(), 0.0);
        EXPECT_NEAR(caret.center().y(), height / 2, 3.0);
        EXPECT_EQ(view.characterLocationAtPoint(QPointF(ink.left() + 1, height / 2)), 0);
    }
    QTextDocument text;
    text.setPlainText(QStringLiteral("one\ntwo"));
    JXFolivoFieldTextView view(QRectF(0, 0, 120, 80), &text);
    view.setMultiline(true);
    view.setSelectedRange({0, 0});
    const QRectF caret = view.computeCursorPath().boundingRect();
    EXPECT_GE(caret.top(), 2.0);
    EXPECT_LT(caret.bottom(), 30.0);
}

// A scrolling view follows the caret: across for one line, down for many; a view that does not
// scroll never moves, and a scroll set back to nothing shows the text's beginning again.
TEST(JXFolivoFieldTextViewTest, AScrollingViewKeepsTheCaretInsideTheBorder)
{
    struct Case {
        const char *name;
        bool multiline;
        bool scrolls;
        QString text;
        bool moves;
    };
    const Case cases[] = {
        {"one long line", false, true, QString(60, QLatin1Char('W')), true},
        {"many lines", true, true, QStringLiteral("1\n2\n3\n4\n5\n6\n7\n8\n9"), true},
        {"a short line stays", false, true, QStringLiteral("ab"), false},
        {"a field that does not scroll", false, false, QString(60, QLatin1Char('W')), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTextDocument text;
        text.setPlainText(c.text);
        JXFolivoFieldTextView view(QRectF(0, 0, 100, 40), &text);
        view.setMultiline(c.multiline);
        view.setScrolls(c.scrolls);
        JXFolivoFieldBorder border;
        border.width = 1;
        border.color = kRed;
        view.setBorder(border);
        view.setSelectedRange({int(c.text.size()), 0});
        EXPECT_EQ(view.scrollToCaret(), c.moves);
        if (!c.scrolls)
            continue;
        const QRectF caret = view.computeCursorPath().boundingRect();
        const QRectF inside = view.textRect();
        EXPECT_LE(caret.right(), inside.right() + 0.5);
        EXPECT_LE(caret.bottom(), inside.bottom() + 0.5);
        EXPECT_GE(caret.top(), inside.top() - 0.5);
        if (!c.multiline)
            EXPECT_EQ(view.layoutManager().lineFragments().size(), 1u);
        view.setScrollOffset(QPointF());
        view.setSelectedRange({0, 0});
        EXPECT_NEAR(view.computeCursorPath().boundingRect().left(), inside.left(), 1.0);
    }
}

// A comb stands one character to a cell, the space inside the border cut into equal cells: each
// glyph centred in its cell, whatever its width; carets and hit boxes on the cells' edges; the
// text moved by whole cells when centred or right-aligned; a text too wide to run in the box still
// on one line, and no scrolling.
TEST(JXFolivoFieldTextViewTest, ACombStandsOneCharacterToACell)
{
    struct Case {
        const char *name;
        QString text;
        Qt::Alignment alignment;
        int firstCell;
    };
    const Case cases[] = {
        {"narrow and wide glyphs alike", QStringLiteral("iWiW"), Qt::AlignLeft, 0},
        {"a short text from the left", QStringLiteral("12"), Qt::AlignLeft, 0},
        {"centred by whole cells", QStringLiteral("1"), Qt::AlignHCenter, 1},
        {"right-aligned", QStringLiteral("12"), Qt::AlignRight, 2},
        {"wider than the box as running text", QStringLiteral("WWWW"), Qt::AlignLeft, 0},
    };
    constexpr int kCells = 4;
    constexpr double kWidth = 122; // 1-point border: cells of 30 points from x = 1
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTextDocument text;
        QTextCharFormat format;
        format.setFontFamilies({QStringLiteral("DejaVu Sans")});
        // Four W at 40 points run wider than the box: a running line would wrap or scroll.
        format.setFontPointSize(c.text == QLatin1String("WWWW") ? 40 : 14);
        QTextCursor cursor(&text);
        cursor.insertText(c.text, format);
        QTextBlockFormat block;
        block.setAlignment(c.alignment);
        cursor.setBlockFormat(block);
        JXFolivoFieldTextView view(QRectF(0, 0, kWidth, 40), &text);
        view.setMultiline(false);
        view.setScrolls(true);
        JXFolivoFieldBorder border;
        border.width = 1;
        border.color = kRed;
        view.setBorder(border);
        view.setComb(kCells);
        const double cell = (kWidth - 2) / kCells;
        EXPECT_EQ(view.layoutManager().lineFragments().size(), 1u);
        QImage image(int(kWidth) * 4, 160, QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.scale(4, 4);
            view.drawRect(painter, view.bounds());
        }
        for (int i = 0; i < int(c.text.size()); ++i) {
            SCOPED_TRACE(i);
            const double left = 1 + (c.firstCell + i) * cell;
            // The glyph's ink lies in its cell, centred (the W at 40 points fills it).
            QRect ink;
            for (int y = 8; y < image.height() - 8; ++y)
                for (int x = int(left * 4) + 2; x < int((left + cell) * 4) - 2; ++x)
                    if (qGray(image.pixel(x, y)) < 128 && !near(image.pixel(x, y), kRed))
                        ink |= QRect(x, y, 1, 1);
            ASSERT_FALSE(ink.isEmpty());
            EXPECT_NEAR((ink.left() + ink.right() + 1) / 8.0, left + cell / 2, 1.0);
            // The caret before it stands on the cell's left edge; the whole cell hits it.
            view.setSelectedRange({i, 0});
            EXPECT_NEAR(view.computeCursorPath().boundingRect().center().x(), left, 0.75);
            EXPECT_EQ(view.characterLocationAtPoint(QPointF(left + cell * 0.1, 20)), i);
            EXPECT_EQ(view.characterLocationAtPoint(QPointF(left + cell * 0.9, 20)), i);
        }
        view.setSelectedRange({int(c.text.size()), 0});
        EXPECT_FALSE(view.scrollToCaret());
        EXPECT_NEAR(view.computeCursorPath().boundingRect().center().x(), 1 + (c.firstCell + c.text.size()) * cell, 0.75);
    }
}
