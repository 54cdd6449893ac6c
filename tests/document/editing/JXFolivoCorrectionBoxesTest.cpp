// The boxes a text correction puts over the lines it took out: one per column or block, over
// their own lines, in the lines' fonts and colours, tightened by kerning to the lines' width and
// no further than the floor; and kerning that survives a save and a reopening with its lines.
#include "JXFolivoCorrectionBoxes.h"

#include "JXFolivoDocument.h"
#include "JXFolivoPage.h"
#include "JXFolivoTextImprint.h"
#include "JXLayoutManager.h"
#include "JXTextView.h"
#include "KVRTF.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"

#include <QPolygonF>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <map>
#include <cmath>

namespace {

QFont helvetica(double size = 12)
{
    QFont font(QStringLiteral("Helvetica"));
    font.setPointSizeF(size);
    return font;
}

JXFolivoCorrectionBoxes::Line line(const QRectF &rect, const QString &text, const QColor &colour = Qt::black,
                                   const QFont &font = helvetica())
{
    JXFolivoCorrectionBoxes::Line made{rect, {}};
    made.text.append(text, font, colour);
    return made;
}

std::shared_ptr<JXFolivoDocument> documentWithPage(const QByteArray &pageKeys = "/MediaBox [0 0 612 792]")
{
    auto document = std::make_shared<JXFolivoDocument>();
    EXPECT_TRUE(document->readFromData(PdfBuilder::withPages(1, pageKeys).build(), JXFolivoDocument::pdfTypeName()));
    return document;
}

// The box as its control points span it, in page coordinates (y up).
QRectF placeOf(const JXFolivoTextImprint &box)
{
    QPolygonF points;
    for (const QPointF &point : box.controlPoints())
        points << point;
    return points.boundingRect();
}

QTextDocument &setText(QTextDocument &text, const QString &string, double size = 12)
{
    text.clear();
    QTextCharFormat format;
    format.setFontFamilies(QStringList{QStringLiteral("Helvetica")});
    format.setFontPointSize(size);
    QTextCursor(&text).insertText(string, format);
    return text;
}

// The longest line laid out without wrapping.
double unwrappedWidth(QTextDocument &text)
{
    JXLayoutManager layout;
    layout.setDocument(&text);
    double width = 0;
    for (const JXLayoutManager::LineFragment &fragment : layout.lineFragments())
        width = std::max(width, layout.rectArrayForGlyphRange(fragment.range).value(0).right());
    return width;
}

// The kerning property of every character (NaN where it is not set).
std::vector<double> kernsOf(const QTextDocument &text)
{
    std::vector<double> kerns;
    for (QTextBlock block = text.begin(); block.isValid(); block = block.next())
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            for (int i = 0; i < it.fragment().length(); ++i)
                kerns.push_back(format.hasProperty(kvrtf::kKernProperty) ? format.doubleProperty(kvrtf::kKernProperty) : NAN);
        }
    return kerns;
}

} // namespace

// Lines across two columns (and a block lower in the second) make a box per column or block,
// each over its own lines with the margins, its text the lines' without the last line break.
TEST(JXFolivoCorrectionBoxesTest, ABoxPerColumnOrBlockOverItsOwnLines)
{
    auto document = documentWithPage();
    JXFolivoPage &page = *document->pages()[0];
    EXPECT_TRUE(JXFolivoCorrectionBoxes::boxesForLines(page, {}).empty());

    const std::vector<JXFolivoCorrectionBoxes::Line> lines = {
        line({72, 700, 200, 12}, QStringLiteral("Alpha beta\n")),
        line({72, 686, 180, 12}, QStringLiteral("gamma\n"), Qt::red),
        line({320, 700, 210, 12}, QStringLiteral("Delta epsilon\n")),
        line({320, 686, 150, 12}, QStringLiteral("zeta\n")),
        // Higher again, though to the left of the line before: a block of its own.
        line({300, 720, 100, 14}, QStringLiteral("Eta\n")),
    };
    const auto boxes = JXFolivoCorrectionBoxes::boxesForLines(page, lines);
    ASSERT_EQ(boxes.size(), 3u);
    struct Expected {
        QString text;
        QRectF place; // x, y (bottom), width, height
    };
    const Expected expected[] = {
        {QStringLiteral("Alpha beta\ngamma"), {72, 684, 202, 28}},
        {QStringLiteral("Delta epsilon\nzeta"), {320, 684, 212, 28}},
        {QStringLiteral("Eta"), {300, 718, 102, 16}},
    };
    for (size_t i = 0; i < boxes.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(boxes[i]->textStorage().toPlainText(), expected[i].text);
        const QRectF place = placeOf(*boxes[i]);
        EXPECT_NEAR(place.x(), expected[i].place.x(), 0.01);
        EXPECT_NEAR(place.y(), expected[i].place.y(), 0.01);
        EXPECT_NEAR(place.width(), expected[i].place.width(), 0.01);
        EXPECT_NEAR(place.height(), expected[i].place.height(), 0.01);
        EXPECT_EQ(boxes[i]->page(), &page);
    }
    EXPECT_TRUE(page.imprints().empty()) << "made for the page, not put on it";

    // The lines' fonts and colours come along; the text fits, so it keeps no kerning.
    const QTextDocument &first = boxes[0]->textStorage();
    const QTextCharFormat gamma = first.lastBlock().begin().fragment().charFormat();
    EXPECT_EQ(gamma.foreground().color(), QColor(Qt::red));
    EXPECT_EQ(gamma.fontFamilies().toStringList().value(0), QStringLiteral("Helvetica"));
    EXPECT_DOUBLE_EQ(gamma.fontPointSize(), 12);
    EXPECT_FALSE(gamma.hasProperty(kvrtf::kKernProperty));
}

// The text space starts at the crop box's corner, the page at the visible area's: where the crop
// box reaches outside the media box, the box moves by the difference.
TEST(JXFolivoCorrectionBoxesTest, ACropBoxReachingOutsideTheMediaMovesTheBox)
{
    auto document = documentWithPage("/MediaBox [0 0 612 792] /CropBox [-20 -10 500 700]");
    JXFolivoPage &page = *document->pages()[0];
    const auto boxes = JXFolivoCorrectionBoxes::boxesForLines(page, {line({100, 500, 50, 12}, QStringLiteral("Word"))});
    ASSERT_EQ(boxes.size(), 1u);
    const QRectF place = placeOf(*boxes[0]);
    EXPECT_NEAR(place.x(), 80, 0.01);
    EXPECT_NEAR(place.y(), 488, 0.01);
    EXPECT_NEAR(place.width(), 52, 0.01);
    EXPECT_NEAR(place.height(), 14, 0.01);
}

// On a turned page the box lies in the lines' own frame, turned with them: its text runs along
// the lines it replaces, over the same place.
TEST(JXFolivoCorrectionBoxesTest, OnATurnedPageTheBoxTurnsWithItsLines)
{
    auto document = documentWithPage("/MediaBox [0 0 612 792] /Rotate 90");
    JXFolivoPage &page = *document->pages()[0];
    const auto boxes = JXFolivoCorrectionBoxes::boxesForLines(page, {line({100, 500, 50, 12}, QStringLiteral("Word"))});
    ASSERT_EQ(boxes.size(), 1u);
    // Shown turned clockwise, the page's (x, y) lies at (y, 612 - x): the lines' box from
    // (100, 498) to (152, 512) reads downwards over x 498 to 512, y 460 to 512.
    const QRectF place = placeOf(*boxes[0]);
    EXPECT_NEAR(place.x(), 498, 0.01);
    EXPECT_NEAR(place.y(), 460, 0.01);
    EXPECT_NEAR(place.width(), 14, 0.01);
    EXPECT_NEAR(place.height(), 52, 0.01);
    double angle = 0;
    const QRectF own = boxes[0]->boundsWithRotation(&angle);
    EXPECT_NEAR(angle, 270, 0.01);
    EXPECT_NEAR(own.width(), 52, 0.01);
    EXPECT_NEAR(own.height(), 14, 0.01);
}

// Kerning goes down in steps of 0.05 from 0 until the longest line fits, and stops at the floor:
// a text twenty times too long ends there at once, as wide as it then is.
TEST(JXFolivoCorrectionBoxesTest, KerningTightensToFitAndStopsAtTheFloor)
{
    QTextDocument probe;
    const double natural = unwrappedWidth(setText(probe, QStringLiteral("Hello world")));
    ASSERT_NEAR(natural, 59.28, 0.05);
    const QString longer = QStringLiteral("Hello world ").repeated(20).trimmed();

    struct Case {
        const char *name;
        QString text;
        double width;
        double kern;
    };
    // 11 characters lose 0.55 a step: 59.28 - 55 needs 8 steps.
    const Case cases[] = {
        {"a text that fits keeps no kerning", QStringLiteral("Hello world"), 100, 0},
        {"exactly as wide fits", QStringLiteral("Hello world"), natural, 0},
        {"tightened to the first step that fits", QStringLiteral("Hello world"), 55, -0.4},
        {"the longest line decides", QStringLiteral("Hi\nHello world\nyo"), 55, -0.4},
        {"never below the floor", QStringLiteral("Hello world"), 30, -2},
        {"twenty times too long ends at the floor", longer, natural, -2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTextDocument text;
        setText(text, c.text);
        // A kerning it held already is not where tightening starts.
        QTextCursor all(&text);
        all.select(QTextCursor::Document);
        QTextCharFormat widened;
        widened.setProperty(kvrtf::kKernProperty, 1.0);
        all.mergeCharFormat(widened);

        // Squeezed on past the floor, a text too long to fit never returns: the suite's time
        // limit stops it.
        const double kern = JXFolivoCorrectionBoxes::kerningToFit(text, c.width);
        EXPECT_EQ(kern, c.kern);
        for (const double set : kernsOf(text)) {
            if (c.kern == 0)
                EXPECT_TRUE(std::isnan(set)) << set;
            else
                EXPECT_EQ(set, c.kern);
        }
        const double width = unwrappedWidth(text);
        if (c.kern > JXFolivoCorrectionBoxes::kKerningFloor)
            EXPECT_LE(width, c.width + 1e-6);
        else
            EXPECT_GT(width, c.width);
        if (c.kern < 0 && c.kern > JXFolivoCorrectionBoxes::kKerningFloor) {
            // One step less would not have fitted.
            all.mergeCharFormat([&] {
                QTextCharFormat looser;
                looser.setProperty(kvrtf::kKernProperty, c.kern + JXFolivoCorrectionBoxes::kKerningStep);
                return looser;
            }());
            EXPECT_GT(unwrappedWidth(text), c.width);
        }
    }
}

// A box made from lines wider than their place is tightened, and its saved file shows it: the
// words are narrower in the PDF than the same words unkerned. Reopened, every character keeps
// its kerning and a wrapping box breaks its lines where it did.
TEST(JXFolivoCorrectionBoxesTest, KerningSurvivesASaveWithItsLines)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("kerned.pdf"));
    const QString paragraph = QStringLiteral("Hello world, the quick brown fox jumps over the lazy dog again and again");
    std::vector<JXGlyphRange> linesBefore;
    std::vector<double> kernsBefore;
    {
        auto document = documentWithPage();
        JXFolivoPage &page = *document->pages()[0];
        // "Hello world" (59.28 points) over lines 36 wide: it ends at the floor.
        auto tight = JXFolivoCorrectionBoxes::boxesForLines(page, {line({72, 700, 36, 12}, QStringLiteral("Hello world\n"))});
        auto plain = JXFolivoCorrectionBoxes::boxesForLines(page, {line({72, 600, 80, 12}, QStringLiteral("Hello world\n"))});
        ASSERT_EQ(tight.size(), 1u);
        ASSERT_EQ(plain.size(), 1u);
        EXPECT_EQ(kernsOf(tight[0]->textStorage()), std::vector<double>(11, -2.0));
        for (const auto &box : {tight[0], plain[0]}) {
            page.insertImprint(box, page.imprints().size());
            box->fitSizeBox();
            box->rerender();
        }

        // A wrapping box with a kerned paragraph.
        QTextDocument text;
        setText(text, paragraph);
        JXFolivoCorrectionBoxes::kerningToFit(text, 0.7 * unwrappedWidth(text));
        auto wrapped = JXFolivoTextImprint::imprintWithTextStorage(text, &page);
        wrapped->setRectControlPointsOrigin(QPointF(72, 400), QPointF(222, 500), 0);
        wrapped->setWrap(1);
        page.insertImprint(wrapped, page.imprints().size());
        wrapped->fitSizeBox();
        wrapped->rerender();
        wrapped->prepareTextView();
        for (const auto &fragment : wrapped->textView()->layoutManager().lineFragments())
            linesBefore.push_back(fragment.range);
        wrapped->releaseTextView();
        kernsBefore = kernsOf(wrapped->textStorage());
        ASSERT_GE(linesBefore.size(), 2u);

        QString error;
        ASSERT_TRUE(document->writeToURL(path, JXFolivoDocument::pdfTypeName(), &error)) << error.toStdString();
    }

    const ToolResult words = runTool(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), path, QStringLiteral("-")});
    ASSERT_EQ(words.exitCode, 0);
    // Each line's extent: from its first word's left to its last word's right.
    const QRegularExpression word(QStringLiteral("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" "));
    std::map<int, std::pair<double, double>> lineAt; // by yMin: the tight box lies highest
    for (auto it = word.globalMatch(QString::fromUtf8(words.out)); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const int top = int(match.captured(2).toDouble());
        auto found = lineAt.try_emplace(top, match.captured(1).toDouble(), match.captured(3).toDouble()).first;
        found->second.first = std::min(found->second.first, match.captured(1).toDouble());
        found->second.second = std::max(found->second.second, match.captured(3).toDouble());
    }
    ASSERT_GE(lineAt.size(), 2u) << words.out.toStdString();
    const double tightWidth = lineAt.begin()->second.second - lineAt.begin()->second.first;
    const double plainWidth = std::next(lineAt.begin())->second.second - std::next(lineAt.begin())->second.first;
    // The last of eleven characters starts ten times 2 points earlier.
    EXPECT_NEAR(plainWidth - tightWidth, 20, 0.5) << tightWidth << " " << plainWidth;

    JXFolivoDocument reopened;
    ASSERT_TRUE(reopened.readFromFile(path, JXFolivoDocument::pdfTypeName()));
    const JXImprintList &imprints = reopened.pages()[0]->imprints();
    ASSERT_EQ(imprints.size(), 3u);
    auto tight = std::dynamic_pointer_cast<JXFolivoTextImprint>(imprints[0]);
    auto wrapped = std::dynamic_pointer_cast<JXFolivoTextImprint>(imprints[2]);
    ASSERT_NE(tight, nullptr);
    ASSERT_NE(wrapped, nullptr);
    EXPECT_EQ(kernsOf(tight->textStorage()), std::vector<double>(11, -2.0));
    EXPECT_EQ(kernsOf(wrapped->textStorage()), kernsBefore);
    EXPECT_EQ(wrapped->textStorage().toPlainText(), paragraph);
    wrapped->prepareTextView();
    std::vector<JXGlyphRange> linesAfter;
    for (const auto &fragment : wrapped->textView()->layoutManager().lineFragments())
        linesAfter.push_back(fragment.range);
    wrapped->releaseTextView();
    EXPECT_EQ(linesAfter, linesBefore);
}
