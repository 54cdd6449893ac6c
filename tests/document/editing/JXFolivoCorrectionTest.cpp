// The plan of a text correction or redaction on one page, made and applied to the engine page as
// the view does it (normalising edits first for a redaction, then the plan's edits), and read
// back as page text: what goes, what stays, the boxes laid, the areas painted and the
// annotations named.
#include "JXFolivoCorrection.h"
#include "JXFolivoDocument.h"
#include "JXFolivoImprint.h"
#include "JXFolivoPage.h"
#include "JXFolivoStrokeImprint.h"
#include "JXFolivoTextImprint.h"
#include "KVUndoManager.h"
#include "document/JXImprintFixtures.h"
#include "KVPDFContentEdits.h"
#include "KVPDFDocument.h"
#include "KVPDFObjectStream.h"
#include "KVPDFPage.h"
#include "KVPDFServices.h"
#include "support/ImagerServices.h"
#include "support/TestSupport.h"
#include "support/PdfBuilder.h"
#include "support/PdfStreamText.h"

#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

using Correction = JXFolivoCorrection;

// Page 1: "SECRET WORD" on one line and "Public text" below, in Helvetica; `mode` is the text
// rendering mode of the first line. `annots`: the page's /Annots entries, objects from 20.
QByteArray secretPage(int mode = 0, const std::vector<QByteArray> &annots = {})
{
    PdfBuilder builder = PdfBuilder::withPages(1);
    QByteArray list;
    for (size_t k = 0; k < annots.size(); ++k) {
        builder.add(int(20 + k), annots[k]);
        list += QByteArray::number(int(20 + k)) + " 0 R ";
    }
    builder.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 10 0 R >> >> "
                   "/Contents 5 0 R"
                       + (list.isEmpty() ? QByteArray() : " /Annots [" + list + "]") + " >>");
    builder.add(5, pdfStream("BT /F1 24 Tf " + QByteArray::number(mode)
                             + " Tr 72 700 Td (SECRET WORD) Tj ET\n"
                               "BT /F1 24 Tf 0 Tr 72 600 Td (Public text) Tj ET\n"));
    builder.add(10, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    return builder.build();
}

std::unique_ptr<JXFolivoDocument> openData(const QByteArray &data)
{
    auto document = std::make_unique<JXFolivoDocument>();
    EXPECT_TRUE(document->readFromData(data, JXFolivoDocument::pdfTypeName()));
    return document;
}

bool applyEdits(KVPDFPage &page, const std::vector<KVPDFEditRecord> &edits)
{
    if (edits.empty())
        return true;
    if (KVPDFApplyContentEdits(page, edits) != KVPDFContentEditResult::Applied)
        return false;
    return page.document()->updateDocData();
}

QString pageText(KVPDFPage &page)
{
    page.prepareForSelection();
    return page.pageString();
}

// The page rectangle of characters [from, from + length) of the first line's text.
QRectF charRect(JXFolivoPage &page, uint64_t from, uint64_t length)
{
    KVPDFPage &pdf = *page.pdfPage();
    pdf.prepareForSelection();
    const QRectF text = pdf.baselines().at(0)->rectForRangeInPageString({from, length});
    return Correction::pageRectForTextRect(page, text);
}

// What the view does: the normalising pass, then the plan, both applied.
Correction::Plan planAndApply(JXFolivoPage &page, int operation, const Correction::Target &target)
{
    KVPDFPage &pdf = *page.pdfPage();
    EXPECT_TRUE(applyEdits(pdf, Correction::normalisingEdits(page, operation, target)));
    Correction::Plan plan = Correction::plan(page, operation, target);
    EXPECT_TRUE(applyEdits(pdf, plan.content));
    return plan;
}

class JXFolivoCorrectionTest : public testing::Test {
protected:
    KVPDFServices::Installer m_services{imagerServices()};
};

} // namespace

TEST_F(JXFolivoCorrectionTest, ARedactionTakesOutEveryGlyphItMeetsAndNothingElse)
{
    struct Row {
        const char *name;
        int operation;
        // The target on the prepared page.
        std::function<Correction::Target(JXFolivoPage &)> target;
        QString gone;
        QStringList kept;
    } rows[] = {
        {"the word SECRET, blocked",
         3,
         [](JXFolivoPage &) {
             return Correction::Target{0, 5, {}};
         },
         "SECRET",
         {"WORD", "Public text"}},
        {"the word SECRET, erased",
         4,
         [](JXFolivoPage &) {
             return Correction::Target{0, 5, {}};
         },
         "SECRET",
         {"WORD", "Public text"}},
        // A box whose left edge falls in the middle of the W: the whole W goes, not only its
        // right half.
        {"a rectangle starting inside the W of WORD",
         3,
         [](JXFolivoPage &page) {
             const QRectF w = charRect(page, 7, 1);
             const QRectF rest = charRect(page, 7, 4);
             Correction::Target target;
             target.rect = QRectF(QPointF(w.center().x(), rest.top() + 2), QPointF(rest.right() + 5, rest.bottom() - 2));
             return target;
         },
         "W",
         {"SECRET", "Public text"}},
        {"a selection running past the end of the page text",
         3,
         [](JXFolivoPage &) {
             return Correction::Target{12, 1000, {}};
         },
         "Public",
         {"SECRET WORD"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        auto document = openData(secretPage());
        JXFolivoPage &page = *document->pages()[0];
        const Correction::Target target = row.target(page);
        const std::vector<QRectF> boxes = Correction::targetBoxes(page, row.operation, target);
        ASSERT_FALSE(boxes.empty());
        const Correction::Plan plan = planAndApply(page, row.operation, target);
        const QString text = pageText(*page.pdfPage());
        EXPECT_FALSE(text.contains(row.gone)) << text.toStdString();
        for (const QString &kept : row.kept)
            EXPECT_TRUE(text.contains(kept)) << text.toStdString();
        // One box per line touched (the rectangle's own for the rectangle form), filled in the
        // operation's colour, with no outline.
        ASSERT_EQ(plan.imprints.size(), 1u);
        auto box = std::dynamic_pointer_cast<JXFolivoStrokeImprint>(plan.imprints[0]);
        ASSERT_TRUE(box);
        EXPECT_EQ(box->fillColor(), row.operation == 3 ? QColor(Qt::black) : QColor(Qt::white));
        EXPECT_EQ(box->strokeWidthF(), 0.0);
        ASSERT_EQ(plan.areas.size(), 1u);
        EXPECT_TRUE(box->bounds().adjusted(-0.5, -0.5, 0.5, 0.5).contains(plan.areas[0]));
        if (target.rect)
            EXPECT_EQ(plan.areas[0], target.rect->normalized());
        EXPECT_TRUE(plan.paintsImages);
        EXPECT_EQ(plan.selectRange.location, uint64_t(KVPDFNotFound));
    }
}

TEST_F(JXFolivoCorrectionTest, ACorrectionTakesWholeLinesAndPaintsImagesOnlyUnderInvisibleText)
{
    struct Row {
        const char *name;
        int mode;
        double alpha;
        bool paints;
    } rows[] = {
        {"visible text", 0, 1, false},
        {"invisible text (a recognised scan)", 3, 0, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        auto document = openData(secretPage(row.mode));
        JXFolivoPage &page = *document->pages()[0];
        // "CRET" of the first line.
        const Correction::Target target{2, 5, {}};
        EXPECT_TRUE(Correction::normalisingEdits(page, Correction::kCorrect, target).empty());
        const Correction::Plan plan = planAndApply(page, Correction::kCorrect, target);
        EXPECT_EQ(plan.alpha, row.alpha);
        EXPECT_EQ(plan.paintsImages, row.paints);
        EXPECT_EQ(plan.selectRange, (KVPDFRange{2, 4}));
        ASSERT_EQ(plan.areas.size(), 1u);
        EXPECT_TRUE(plan.annotations.empty());
        const QString text = pageText(*page.pdfPage());
        EXPECT_FALSE(text.contains(QStringLiteral("SE"))) << "the whole line leaves the content: " << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("WORD")));
        EXPECT_TRUE(text.contains(QStringLiteral("Public text")));
    }
}

TEST_F(JXFolivoCorrectionTest, AnnotationsMeetingARedactionBoxAreNamedOthersAreNot)
{
    // A free-text box over SECRET and a note far below it.
    auto document = openData(secretPage(0, {"<< /Type /Annot /Subtype /FreeText /Rect [70 690 200 730] /Contents (SECRET) "
                                            "/DA (/Helv 12 Tf 0 g) >>",
                                            "<< /Type /Annot /Subtype /Text /Rect [300 100 320 120] /Contents (note) >>"}));
    JXFolivoPage &page = *document->pages()[0];
    ASSERT_EQ(page.imprints().size(), 2u);
    const Correction::Plan plan = planAndApply(page, Correction::kBlock, {0, 5, {}});
    ASSERT_EQ(plan.annotations.size(), 1u);
    EXPECT_EQ(plan.annotations[0], page.imprints()[0]);
    // A correction names none: its box is edited in place of the text.
    auto again = openData(secretPage(0, {"<< /Type /Annot /Subtype /FreeText /Rect [70 690 200 730] /Contents (SECRET) "
                                         "/DA (/Helv 12 Tf 0 g) >>"}));
    EXPECT_TRUE(Correction::plan(*again->pages()[0], Correction::kCorrect, {0, 5, {}}).annotations.empty());
}

TEST_F(JXFolivoCorrectionTest, NothingToActOnGivesAnEmptyPlanButARectangleStillLaysItsBox)
{
    struct Row {
        const char *name;
        QByteArray file;
        int operation;
        Correction::Target target;
    } rows[] = {
        {"a page without text", PdfBuilder::withPages(1).build(), 3, {0, 10, {}}},
        {"a rectangle for a correction", secretPage(), 1, {0, 0, QRectF(0, 0, 600, 790)}},
        {"an unknown operation", secretPage(), 7, {0, 5, {}}},
        {"a start after the end", secretPage(), 3, {8, 3, {}}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        auto document = openData(row.file);
        JXFolivoPage &page = *document->pages()[0];
        const Correction::Plan plan = Correction::plan(page, row.operation, row.target);
        EXPECT_TRUE(plan.isEmpty());
        EXPECT_TRUE(plan.imprints.empty());
        EXPECT_TRUE(plan.areas.empty());
    }
    // A rectangle over no glyph still lays its box (and paints what lies under it), with no edits.
    auto document = openData(secretPage());
    const Correction::Plan plan = Correction::plan(*document->pages()[0], Correction::kBlock, {0, 0, QRectF(300, 100, 50, 50)});
    EXPECT_TRUE(plan.content.empty());
    EXPECT_EQ(plan.imprints.size(), 1u);
    EXPECT_EQ(plan.areas, std::vector<QRectF>{QRectF(300, 100, 50, 50)});
    EXPECT_TRUE(plan.paintsImages);
}

// Text the program draws from its own text (a box here) loses the characters to spaces, so the
// words after them keep their place, and blocking lays one black box over each line's share.
TEST_F(JXFolivoCorrectionTest, ARedactionInsideATextBoxLeavesSpacesUnderABoxWhereTheWordWas)
{
    struct Row {
        const char *name;
        int operation;
        int location;
        int length;
        bool changes;
        size_t boxes;
    };
    const QString original = QStringLiteral("keep SECRET keep");
    const Row rows[] = {
        {"block", Correction::kBlock, 5, 6, true, 1},
        {"erase leaves no box", Correction::kErase, 5, 6, true, 0},
        {"not a redaction", Correction::kCorrect, 5, 6, false, 0},
        {"past the text", Correction::kBlock, 12, 6, false, 0},
        {"nothing", Correction::kBlock, 5, 0, false, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        auto document = openData(secretPage());
        JXFolivoPage &page = *document->pages()[0];
        const auto box = fixtures::textBox(page, original, QRectF(72, 400, 300, 30));
        document->undoManager().removeAllActions();
        const std::vector<QRectF> word = box->pageRectsForRange(5, 6);
        ASSERT_EQ(word.size(), 1u);
        EXPECT_TRUE(box->bounds().adjusted(-1, -1, 1, 1).contains(word[0]));
        EXPECT_LT(word[0].width(), box->pageRectsForRange(0, 16).at(0).width() / 2);
        const double lastWord = box->pageRectsForRange(12, 4).at(0).left();

        const auto boxes = Correction::redactInText(*box, row.location, row.length, row.operation);
        EXPECT_EQ(boxes.has_value(), row.changes);
        const QString text = box->searchStringRep();
        if (!boxes) {
            EXPECT_EQ(text, original);
            continue;
        }
        // Spaces as wide as the word at least: the last word stays where it was or a little
        // to its right, never over the place.
        EXPECT_FALSE(text.contains(QStringLiteral("SECRET")));
        EXPECT_EQ(text.simplified(), QStringLiteral("keep keep"));
        const int last = int(text.lastIndexOf(QStringLiteral("keep")));
        const double movedTo = box->pageRectsForRange(last, 4).at(0).left();
        EXPECT_GE(movedTo, lastWord - 0.5);
        EXPECT_LT(movedTo, lastWord + 6);
        ASSERT_EQ(boxes->size(), row.boxes);
        for (const auto &laid : *boxes) {
            // Made for the page, not yet on it; over the word's place.
            EXPECT_EQ(laid->page(), &page);
            EXPECT_FALSE(std::count(page.imprints().begin(), page.imprints().end(), laid));
            EXPECT_NEAR(laid->bounds().left(), word[0].left(), 0.5);
            EXPECT_GE(laid->bounds().right(), word[0].right() - 0.5);
            EXPECT_LT(laid->bounds().right(), movedTo + 0.5);
            EXPECT_TRUE(laid->bounds().intersects(word[0]));
        }
        document->undoManager().undo();
        EXPECT_EQ(box->searchStringRep(), original);
    }
}

TEST_F(JXFolivoCorrectionTest, EditsSortByStreamThenFromTheLastRangeToTheFirst)
{
    auto a = std::make_shared<KVPDFObjectStream>();
    auto b = std::make_shared<KVPDFObjectStream>();
    const auto [low, high] = a.get() < b.get() ? std::pair(a, b) : std::pair(b, a);
    std::vector<KVPDFEditRecord> edits = {{high, {5, 1}, {}}, {low, {3, 1}, {}}, {high, {9, 1}, {}}, {low, {7, 2}, {}}};
    Correction::sortEdits(edits);
    ASSERT_EQ(edits.size(), 4u);
    EXPECT_EQ(edits[0].contentObject, low);
    EXPECT_EQ(edits[0].range.location, 7u);
    EXPECT_EQ(edits[1].range.location, 3u);
    EXPECT_EQ(edits[2].contentObject, high);
    EXPECT_EQ(edits[2].range.location, 9u);
    EXPECT_EQ(edits[3].range.location, 5u);
}

namespace {

class JXFolivoCorrectionCorpusTest : public JXFolivoCorrectionTest { };

} // namespace

// Rewritten one show per character, this form's page reads in another order ("yellow" goes after
// a later line): the target is found again where its boxes lie, and only it goes.
TEST_F(JXFolivoCorrectionCorpusTest, ATargetIsFoundAgainWhereItLiesWhenTheRewriteReordersThePage)
{
    QFile file(corpusDir() + QStringLiteral("/qpdf/form-fields-and-annotations.pdf"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    auto document = openData(file.readAll());
    JXFolivoPage &page = *document->pages()[0];
    KVPDFPage &pdf = *page.pdfPage();
    const QString before = pageText(pdf);
    const qsizetype at = before.indexOf(QStringLiteral("Formy"));
    ASSERT_GE(at, 0);
    Correction::Target target;
    target.first = at;
    target.last = at + 4;
    const std::vector<QRectF> boxes = Correction::targetBoxes(page, Correction::kBlock, target);
    ASSERT_FALSE(boxes.empty());
    ASSERT_TRUE(applyEdits(pdf, Correction::normalisingEdits(page, Correction::kBlock, target)));
    const QString after = pageText(pdf);
    EXPECT_FALSE(Correction::targetInRewrittenText(before, after, target)) << after.toStdString();

    const std::optional<Correction::Target> moved =
        Correction::targetInRewrittenPage(page, Correction::kBlock, before, target, boxes);
    ASSERT_TRUE(moved);
    EXPECT_EQ(after.mid(qsizetype(moved->first), qsizetype(moved->last - moved->first + 1)), QStringLiteral("Formy"));
    const Correction::Plan plan = Correction::plan(page, Correction::kBlock, *moved);
    ASSERT_TRUE(applyEdits(pdf, plan.content));
    const QString redacted = pageText(pdf);
    EXPECT_FALSE(redacted.contains(QStringLiteral("Formy"))) << redacted.toStdString();
    EXPECT_TRUE(redacted.contains(QStringLiteral("yellow"))) << redacted.toStdString();
    EXPECT_TRUE(redacted.contains(QStringLiteral("Rot-ccw field"))) << redacted.toStdString();
    // Characters nowhere near the boxes are never taken for the target.
    EXPECT_FALSE(Correction::targetInRewrittenPage(page, Correction::kBlock, before, target, {QRectF(0, 0, 1, 1)}));
}
