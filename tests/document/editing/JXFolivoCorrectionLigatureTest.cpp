// Redacting a match that starts inside a ligature (one glyph, several letters of the page text):
// the box covers the whole glyph and the saved file holds none of the letters the glyph or the
// rest of the match drew. Fixture: tests/data/ligatures/make-ligatures.py.
#include "JXFolivoCorrection.h"
#include "JXFolivoDocument.h"
#include "JXFolivoPage.h"
#include "KVPDFBaseline.h"
#include "KVPDFContentEdits.h"
#include "KVPDFDocument.h"
#include "KVPDFPage.h"
#include "KVPDFServices.h"
#include "support/ImagerServices.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

bool applyLigatureEdits(KVPDFPage &page, const std::vector<KVPDFEditRecord> &edits)
{
    if (edits.empty())
        return true;
    return KVPDFApplyContentEdits(page, edits) == KVPDFContentEditResult::Applied && page.document()->updateDocData();
}

} // namespace

TEST(JXFolivoCorrectionLigatureTest, AMatchStartingInsideALigatureRedactsTheWholeGlyph)
{
    KVPDFServices::Installer services{imagerServices()};
    for (const int operation : {JXFolivoCorrection::kBlock, JXFolivoCorrection::kErase}) {
        SCOPED_TRACE(operation);
        JXFolivoDocument document;
        ASSERT_TRUE(document.readFromFile(testDataDir() + QStringLiteral("/ligatures/tounicode.pdf"), JXFolivoDocument::pdfTypeName()));
        JXFolivoPage &page = *document.pages()[0];
        KVPDFPage &pdf = *page.pdfPage();
        pdf.prepareForSelection();
        const QString before = pdf.pageString();
        // "ficult" in "difficult", whose "ffi" is one glyph: the match starts at its second f.
        const qsizetype word = before.indexOf(QStringLiteral("difficult"));
        ASSERT_GE(word, 0) << before.toStdString();
        const JXFolivoCorrection::Target target{word + 3, word + 8, {}};
        const QRectF glyph = pdf.baselines().at(0)->rectForRangeInPageString({uint64_t(word + 2), 3});
        const QRectF di = pdf.baselines().at(0)->rectForRangeInPageString({uint64_t(word), 2});

        const std::vector<QRectF> boxes = JXFolivoCorrection::targetBoxes(page, operation, target);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NEAR(boxes[0].left(), glyph.left(), 1e-3);
        EXPECT_GE(boxes[0].left(), di.right() - 1e-3);

        ASSERT_TRUE(applyLigatureEdits(pdf, JXFolivoCorrection::normalisingEdits(page, operation, target)));
        const JXFolivoCorrection::Plan plan = JXFolivoCorrection::plan(page, operation, target);
        ASSERT_TRUE(applyLigatureEdits(pdf, plan.content));
        pdf.prepareForSelection();
        // The gap left may part the line into columns: the words are what count.
        EXPECT_EQ(pdf.pageString().simplified(), QStringLiteral("effort file flow di baffle stop first"));

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("redacted.pdf"));
        QString error;
        ASSERT_TRUE(document.writeToURL(path, JXFolivoDocument::pdfTypeName(), &error, false)) << error.toStdString();
        const ToolResult saved = runTool(QStringLiteral("pdftotext"), {QStringLiteral("-q"), path, QStringLiteral("-")});
        ASSERT_TRUE(saved.started) << "pdftotext missing (poppler-utils)";
        // pdftotext gives this font's ligatures as the ligature characters: compared as letters.
        const QString words = QString::fromUtf8(saved.out).normalized(QString::NormalizationForm_KC).simplified();
        EXPECT_EQ(words, QStringLiteral("effort file flow di baffle stop first"));
        EXPECT_FALSE(words.contains(QStringLiteral("ffi")) || words.contains(QStringLiteral("cult"))) << words.toStdString();
    }
}
