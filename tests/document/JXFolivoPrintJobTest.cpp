// Pages composed as objects: a region of a page with its objects, and print jobs of sheets,
// checked through the tools a reader would use (page sizes, extracted words and their boxes).
#include "JXFolivoDocument.h"
#include "JXFolivoPage.h"
#include "JXFolivoPrintJob.h"
#include "JXFolivoTextImprint.h"
#include "JXImprintFixtures.h"
#include "support/KVPDFSaveChecks.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace savechecks;

namespace {

// Width and height in points. It is the paper for the jobs, and its height also turns word boxes
// found on a sheet y up.
constexpr QSizeF kA4(595, 842);

// Letter, A4 and landscape Letter pages, each with two words far apart.
QByteArray mixedPages()
{
    PdfBuilder b;
    b.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    // The font resource sits on the page tree node and is inherited, so the three page
    // dictionaries carry none of their own.
    b.add(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /Resources << /Font << /F1 9 0 R >> >> >>");
    const char *boxes[] = {"[0 0 612 792]", "[0 0 595 842]", "[0 0 792 612]"};
    const char *words[] = {"Letter", "Afour", "Landscape"};
    // Pages are objects 3 to 5 and their contents 6 to 8: for i = 2, page 5 draws content stream
    // 8.
    for (int i = 0; i < 3; ++i) {
        // The suffixes give each word a unique name, such as "Letterlow" and "Letterhigh", so a
        // lookup by text finds just one box. Two distant positions expose a wrong scale or turn
        // that a single word might hide.
        const QByteArray text = QByteArray("BT /F1 12 Tf 150 150 Td (") + words[i] + "low) Tj ET BT /F1 12 Tf 400 500 Td ("
                                + words[i] + "high) Tj ET";
        b.add(3 + i, "<< /Type /Page /Parent 2 0 R /MediaBox " + QByteArray(boxes[i]) + " /Contents " + QByteArray::number(6 + i)
                         + " 0 R >>");
        b.add(6 + i, "<< /Length " + QByteArray::number(text.size()) + " >>\nstream\n" + text + "\nendstream");
    }
    b.add(9, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    return b.build();
}

using savechecks::BoxedWord;
using savechecks::boxedWords;

// Returns the first match, so it suits words that occur once on the page; a missing word gives
// nullopt, which callers assert on before reading a box.
std::optional<QRectF> boxOf(const QList<BoxedWord> &words, const QString &text)
{
    for (const BoxedWord &word : words)
        if (word.text == text)
            return word.box;
    return std::nullopt;
}

// A box given y down on a page `height` high, turned y up.
QRectF yUp(const QRectF &box, double height) { return QRectF(box.x(), height - box.bottom(), box.width(), box.height()); }

} // namespace

TEST(JXFolivoPrintJobTest, ARegionOfAPageIsAPageOfItsSizeWithOnlyTheWordsInside)
{
    PdfBuilder builder =
        PdfBuilder::withPages(1, "/MediaBox [0 0 612 792] /Resources << /Font << /F1 10 0 R >> >> /Contents 12 0 R");
    builder.add(10, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    // The region used below spans 100 to 300 on both axes, so (150, 150) lies within it and (400,
    // 600) lies beyond it.
    const QByteArray base = "BT /F1 12 Tf 150 150 Td (Inside) Tj ET BT /F1 12 Tf 400 600 Td (Outside) Tj ET";
    builder.add(12, "<< /Length " + QByteArray::number(base.size()) + " >>\nstream\n" + base + "\nendstream");
    JXFolivoDocument document;
    ASSERT_TRUE(document.readFromData(builder.build(), JXFolivoDocument::pdfTypeName()));
    JXFolivoPage &page = *document.pages()[0];
    // This box spans 120 to 240 across and 200 to 230 up, wholly in the region, while the next one
    // starts at (420, 650), outside it. The base text and the added objects thus each have one
    // word to keep and one to drop.
    fixtures::textBox(page, QStringLiteral("Within"), QRectF(120, 200, 120, 30), QColor(200, 0, 0));
    fixtures::textBox(page, QStringLiteral("Beyond"), QRectF(420, 650, 120, 30), QColor(200, 0, 0));

    QTemporaryDir dir;
    const QString path = writeFile(dir, QStringLiteral("region.pdf"), page.PDFdataInRect(QRectF(100, 100, 200, 200), true));
    EXPECT_EQ(qpdfCheck(path).exitCode, 0);
    EXPECT_EQ(pdfinfoField(path, QStringLiteral("Page size")), QStringLiteral("200 x 200 pts"));
    const QList<BoxedWord> words = boxedWords(path, 1);
    QStringList texts;
    for (const BoxedWord &word : words)
        texts << word.text;
    // Sorted because the order in which the tool reports the words is not what is being tested.
    texts.sort();
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Inside"), QStringLiteral("Within")})) << texts.join(' ').toStdString();
    // The base word at (150, 150) lands at (50, 50) of the region.
    const std::optional<QRectF> inside = boxOf(words, QStringLiteral("Inside"));
    ASSERT_TRUE(inside);
    EXPECT_NEAR(inside->left(), 50, 1);
    // Nothing of the page is drawn as pixels.
    EXPECT_TRUE(runTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), path}).out.count('\n') <= 2);
    EXPECT_EQ(page.imprints().size(), 2u) << "the page keeps its objects";
}

TEST(JXFolivoPrintJobTest, LetterA4AndLandscapeOnA4LandWhereTheSheetTransformPutsThem)
{
    const QByteArray source = mixedPages();
    JXFolivoDocument document;
    ASSERT_TRUE(document.readFromData(source, JXFolivoDocument::pdfTypeName()));
    // Goes on the landscape page, so the object has to follow whatever turn that page is given. It
    // is added to the document only; the source bytes saved next do not contain it.
    fixtures::textBox(*document.pages()[2], QStringLiteral("Boxed"), QRectF(300, 300, 120, 30), QColor(0, 0, 200));
    QTemporaryDir dir;
    const QString sourcePath = writeFile(dir, QStringLiteral("source.pdf"), source);
    const QString jobPath = dir.filePath(QStringLiteral("job.pdf"));
    QString error;
    ASSERT_TRUE(JXFolivoPrintJob::writeJob(document, 0, 3, kA4, {}, jobPath, &error)) << error.toStdString();
    EXPECT_FALSE(document.isPrinting()) << "the job's options go with the job";

    EXPECT_EQ(qpdfCheck(jobPath).exitCode, 0);
    EXPECT_EQ(pdfinfoField(jobPath, QStringLiteral("Pages")), QStringLiteral("3"));
    // Each sheet is asked for by number because pdfinfo otherwise gives the size of the first page
    // only. The landscape page must come out on a 595 x 842 sheet too.
    for (int sheet = 1; sheet <= 3; ++sheet) {
        const ToolResult info = runTool(QStringLiteral("pdfinfo"), {QStringLiteral("-f"), QString::number(sheet),
                                                                    QStringLiteral("-l"), QString::number(sheet), jobPath});
        EXPECT_TRUE(info.out.contains("595 x 842 pts")) << info.out.toStdString();
    }
    const char *names[] = {"Letter", "Afour", "Landscape"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(names[i]);
        const QSizeF pageSize = document.pages()[size_t(i)]->bounds().size();
        // The expected place comes from the sheet transform rather than from fixed numbers, so
        // this test ties the written file to that transform.
        const QTransform placement = JXFolivoPrintSheet::pageTransform(pageSize, kA4, {});
        // The tool counts pages from 1 and the document from 0, hence i + 1 here against i above.
        const QList<BoxedWord> before = boxedWords(sourcePath, i + 1);
        const QList<BoxedWord> after = boxedWords(jobPath, i + 1);
        for (const char *suffix : {"low", "high"}) {
            const QString word = QString::fromLatin1(names[i]) + QString::fromLatin1(suffix);
            const std::optional<QRectF> was = boxOf(before, word);
            const std::optional<QRectF> is = boxOf(after, word);
            ASSERT_TRUE(was && is) << word.toStdString();
            // Word boxes are measured y down but the transform works y up, so the box is turned
            // first: on a page 792 high, one from 280 to 292 becomes 500 to 512. mapRect then
            // gives an upright rectangle even after a quarter turn.
            const QRectF expected = placement.mapRect(yUp(*was, pageSize.height()));
            // Turned with the height of the sheet, not of the source page, because this box was
            // measured on the printed sheet.
            const QRectF found = yUp(*is, kA4.height());
            // All four edges are compared, to within a point, so a word of the wrong size fails
            // even if one corner is in place.
            EXPECT_NEAR(found.left(), expected.left(), 1) << word.toStdString();
            EXPECT_NEAR(found.right(), expected.right(), 1) << word.toStdString();
            EXPECT_NEAR(found.top(), expected.top(), 1) << word.toStdString();
            EXPECT_NEAR(found.bottom(), expected.bottom(), 1) << word.toStdString();
        }
    }
    // The text box prints with its page, turned with it, as text.
    EXPECT_TRUE(boxOf(boxedWords(jobPath, 3), QStringLiteral("Boxed")));
    // Allows one whole copy of the source for each of the three sheets plus 64 KiB, a limit that
    // pages written as large images would exceed.
    EXPECT_LT(QFileInfo(jobPath).size(), 3 * QFileInfo(sourcePath).size() + 64 * 1024);
}

TEST(JXFolivoPrintJobTest, AddedObjectsOnlyLeavesTheBaseOut)
{
    JXFolivoDocument document;
    ASSERT_TRUE(document.readFromData(mixedPages(), JXFolivoDocument::pdfTypeName()));
    fixtures::textBox(*document.pages()[0], QStringLiteral("Boxed"), QRectF(300, 300, 120, 30), QColor(0, 0, 200));
    JXFolivoPrintSettings settings;
    settings.imprintsOnly = true;
    QTemporaryDir dir;
    // jobData hands back the job as bytes instead of writing a file; first 0 and count 1 ask for
    // the first page alone.
    const QString path = writeFile(dir, QStringLiteral("only.pdf"), JXFolivoPrintJob::jobData(document, 0, 1, kA4, settings));
    const QStringList pages = pdftotextPages(path);
    ASSERT_EQ(pages.size(), 1);
    EXPECT_TRUE(pages[0].contains(QStringLiteral("Boxed")));
    // Both base words of this page begin with "Letter", so one check covers "Letterlow" and
    // "Letterhigh".
    EXPECT_FALSE(pages[0].contains(QStringLiteral("Letter"))) << pages[0].toStdString();
}

TEST(JXFolivoPrintJobTest, JobsThatCannotBeMadeSayWhyAndWriteNothing)
{
    JXFolivoDocument document;
    ASSERT_TRUE(document.readFromData(mixedPages(), JXFolivoDocument::pdfTypeName()));
    QTemporaryDir dir;
    // Each case breaks one thing and has a path of its own. "past the end" begins on a valid page,
    // index 2 of 0 to 2, but its count of 2 would also need index 3.
    const struct {
        const char *name;
        size_t first;
        size_t count;
        QSizeF paper;
        QString path;
    } cases[] = {
        {"no pages", 0, 0, kA4, dir.filePath(QStringLiteral("a.pdf"))},
        {"past the end", 2, 2, kA4, dir.filePath(QStringLiteral("b.pdf"))},
        {"paper of no size", 0, 1, QSizeF(0, 842), dir.filePath(QStringLiteral("c.pdf"))},
        {"folder missing", 0, 1, kA4, dir.filePath(QStringLiteral("missing/d.pdf"))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh string for each case, so a message left by an earlier failure cannot satisfy the
        // check.
        QString error;
        EXPECT_FALSE(JXFolivoPrintJob::writeJob(document, c.first, c.count, c.paper, {}, c.path, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_FALSE(QFileInfo::exists(c.path));
    }
    // Looks over the whole folder, which also catches partial output left under a name other than
    // the one asked for.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}
