// Pages composed as objects: a region of a page with its objects, and print jobs of sheets,
// checked through the tools a reader would use (page sizes, extracted words and their boxes).
#include "JXFolivoAnnotationWidgetButton.h"
#include "JXFolivoDocument.h"
#include "JXFolivoPage.h"
#include "JXFolivoPrintJob.h"
#include "JXFolivoTextImprint.h"
#include "JXImprintFixtures.h"
#include "KVPDFAnnotation.h"
#include "KVPDFDocument.h"
#include "KVPDFImprint.h"
#include "support/KVPDFSaveChecks.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFont>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace savechecks;

namespace {

constexpr QSizeF kA4(595, 842);

// Letter, A4 and landscape Letter pages, each with two words far apart.
QByteArray mixedPages()
{
    PdfBuilder b;
    b.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.add(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /Resources << /Font << /F1 9 0 R >> >> >>");
    const char *boxes[] = {"[0 0 612 792]", "[0 0 595 842]", "[0 0 792 612]"};
    const char *words[] = {"Letter", "Afour", "Landscape"};
    for (int i = 0; i < 3; ++i) {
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
    const QByteArray base = "BT /F1 12 Tf 150 150 Td (Inside) Tj ET BT /F1 12 Tf 400 600 Td (Outside) Tj ET";
    builder.add(12, "<< /Length " + QByteArray::number(base.size()) + " >>\nstream\n" + base + "\nendstream");
    JXFolivoDocument document;
    ASSERT_TRUE(document.readFromData(builder.build(), JXFolivoDocument::pdfTypeName()));
    JXFolivoPage &page = *document.pages()[0];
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
    fixtures::textBox(*document.pages()[2], QStringLiteral("Boxed"), QRectF(300, 300, 120, 30), QColor(0, 0, 200));
    QTemporaryDir dir;
    const QString sourcePath = writeFile(dir, QStringLiteral("source.pdf"), source);
    const QString jobPath = dir.filePath(QStringLiteral("job.pdf"));
    QString error;
    ASSERT_TRUE(JXFolivoPrintJob::writeJob(document, 0, 3, kA4, {}, jobPath, &error)) << error.toStdString();
    EXPECT_FALSE(document.isPrinting()) << "the job's options go with the job";

    EXPECT_EQ(qpdfCheck(jobPath).exitCode, 0);
    EXPECT_EQ(pdfinfoField(jobPath, QStringLiteral("Pages")), QStringLiteral("3"));
    for (int sheet = 1; sheet <= 3; ++sheet) {
        const ToolResult info = runTool(QStringLiteral("pdfinfo"), {QStringLiteral("-f"), QString::number(sheet),
                                                                    QStringLiteral("-l"), QString::number(sheet), jobPath});
        EXPECT_TRUE(info.out.contains("595 x 842 pts")) << info.out.toStdString();
    }
    const char *names[] = {"Letter", "Afour", "Landscape"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(names[i]);
        const QSizeF pageSize = document.pages()[size_t(i)]->bounds().size();
        const QTransform placement = JXFolivoPrintSheet::pageTransform(pageSize, kA4, {});
        const QList<BoxedWord> before = boxedWords(sourcePath, i + 1);
        const QList<BoxedWord> after = boxedWords(jobPath, i + 1);
        for (const char *suffix : {"low", "high"}) {
            const QString word = QString::fromLatin1(names[i]) + QString::fromLatin1(suffix);
            const std::optional<QRectF> was = boxOf(before, word);
            const std::optional<QRectF> is = boxOf(after, word);
            ASSERT_TRUE(was && is) << word.toStdString();
            const QRectF expected = placement.mapRect(yUp(*was, pageSize.height()));
            const QRectF found = yUp(*is, kA4.height());
            EXPECT_NEAR(found.left(), expected.left(), 1) << word.toStdString();
            EXPECT_NEAR(found.right(), expected.right(), 1) << word.toStdString();
            EXPECT_NEAR(found.top(), expected.top(), 1) << word.toStdString();
            EXPECT_NEAR(found.bottom(), expected.bottom(), 1) << word.toStdString();
        }
    }
    // The text box prints with its page, turned with it, as text.
    EXPECT_TRUE(boxOf(boxedWords(jobPath, 3), QStringLiteral("Boxed")));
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
    const QString path = writeFile(dir, QStringLiteral("only.pdf"), JXFolivoPrintJob::jobData(document, 0, 1, kA4, settings));
    const QStringList pages = pdftotextPages(path);
    ASSERT_EQ(pages.size(), 1);
    EXPECT_TRUE(pages[0].contains(QStringLiteral("Boxed")));
    EXPECT_FALSE(pages[0].contains(QStringLiteral("Letter"))) << pages[0].toStdString();
}

TEST(JXFolivoPrintJobTest, JobsThatCannotBeMadeSayWhyAndWriteNothing)
{
    JXFolivoDocument document;
    ASSERT_TRUE(document.readFromData(mixedPages(), JXFolivoDocument::pdfTypeName()));
    QTemporaryDir dir;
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
        QString error;
        EXPECT_FALSE(JXFolivoPrintJob::writeJob(document, c.first, c.count, c.paper, {}, c.path, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_FALSE(QFileInfo::exists(c.path));
    }
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

namespace {

// A 400 x 300 page showing "Body" at (50, 150) with notes (never printed of their own: /F 0),
// in rows of ten from the top, each read left to right.
QByteArray pageWithNotes(const QStringList &contents)
{
    QByteArray annots;
    for (int i = 0; i < contents.size(); ++i)
        annots += QByteArray::number(20 + i) + " 0 R ";
    PdfBuilder builder = PdfBuilder::withPages(
        1, "/MediaBox [0 0 400 300] /Resources << /Font << /F1 10 0 R >> >> /Contents 12 0 R /Annots [" + annots + "]");
    builder.add(10, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    const QByteArray base = "BT /F1 12 Tf 50 150 Td (Body) Tj ET";
    builder.add(12, "<< /Length " + QByteArray::number(base.size()) + " >>\nstream\n" + base + "\nendstream");
    for (int i = 0; i < contents.size(); ++i) {
        const int x = 60 + 30 * (i % 10), y = 240 - 25 * (i / 10);
        builder.add(20 + i, "<< /Type /Annot /Subtype /Text /F 0 /Rect [" + QByteArray::number(x) + " " + QByteArray::number(y)
                                + " " + QByteArray::number(x + 20) + " " + QByteArray::number(y + 18) + "] /Contents ("
                                + contents[i].toLatin1() + ") >>");
    }
    return builder.build();
}

JXFolivoPrintSettings withNotes()
{
    JXFolivoPrintSettings settings;
    settings.notes = true;
    return settings;
}

// The words of the sheet's page as boxes y up on a sheet `height` high.
QList<BoxedWord> sheetWords(const QString &path, int page, double height)
{
    QList<BoxedWord> words = boxedWords(path, page);
    for (BoxedWord &word : words)
        word.box = yUp(word.box, height);
    return words;
}

QList<BoxedWord> wordsNamed(const QList<BoxedWord> &words, const QString &text)
{
    QList<BoxedWord> found;
    for (const BoxedWord &word : words)
        if (word.text == text)
            found.push_back(word);
    return found;
}

bool within(const QRectF &box, const QRectF &area, double slack = 1)
{
    return area.adjusted(-slack, -slack, slack, slack).contains(box);
}

// The box pdftotext gives `text` set in 12-point Helvetica on a PDF device of 72 dpi: what a
// 12-point table cell's word measures when it prints at its size.
QRectF twelvePointBox(const QString &folder, const QString &text)
{
    const QString path = QDir(folder).filePath(QStringLiteral("reference.pdf"));
    {
        QPdfWriter writer(path);
        writer.setResolution(72);
        writer.setPageLayout(QPageLayout(QPageSize(QSizeF(300, 100), QPageSize::Point, QString(), QPageSize::ExactMatch),
                                         QPageLayout::Portrait, QMarginsF()));
        QPainter painter(&writer);
        QFont font(QStringLiteral("Helvetica"));
        font.setStyleHint(QFont::SansSerif);
        font.setPointSizeF(12);
        painter.setFont(font);
        painter.drawText(QPointF(20, 50), text);
    }
    const std::optional<QRectF> box = boxOf(boxedWords(path, 1), text);
    return box.value_or(QRectF());
}

} // namespace

TEST(JXFolivoPrintJobTest, NotesPrintNumberedOnTheirIconsWithTheirTableBelowTheFramedPage)
{
    JXFolivoDocument document;
    ASSERT_TRUE(document.readFromData(pageWithNotes({QStringLiteral("second"), QStringLiteral("third")}),
                                      JXFolivoDocument::pdfTypeName()));
    JXFolivoPage &page = *document.pages()[0];
    // A numbering left from an earlier look at the page goes: notes count per printed page.
    page.setOrderedNotes({});
    const QSizeF size = page.bounds().size();
    const QSizeF letter(612, 792);
    QTemporaryDir dir;
    const QString path =
        writeFile(dir, QStringLiteral("notes.pdf"), JXFolivoPrintJob::jobData(document, 0, 1, letter, withNotes()));
    ASSERT_EQ(qpdfCheck(path).exitCode, 0);
    const QList<BoxedWord> words = sheetWords(path, 1, letter.height());

    const JXFolivoPrintOptions options = withNotes().options();
    const QTransform onSheet = JXFolivoPrintSheet::pageTransform(size, letter, options);
    const QTransform areaOnSheet = JXFolivoPrintSheet::areaTransform(size, letter, options);
    const QRectF pagePart = onSheet.mapRect(QRectF(QPointF(0, 0), size));
    const QRectF tablePart = areaOnSheet.mapRect(QRectF(0, 0, size.width(), size.height() / 2));
    EXPECT_NEAR(pagePart.bottom(), tablePart.bottom() + size.height(), 0.01) << "the page stands on its table";

    // The page in the upper two thirds.
    const std::optional<QRectF> body = boxOf(words, QStringLiteral("Body"));
    ASSERT_TRUE(body);
    EXPECT_TRUE(within(*body, pagePart));
    EXPECT_NEAR(body->left(), onSheet.map(QPointF(50, 0)).x(), 1);

    // Each note's number on its icon, and its row below: the number, then the text on its line.
    const JXImprintList notes = page.orderedNotes();
    ASSERT_EQ(notes.size(), 2u);
    const char *texts[] = {"second", "third"};
    for (int n = 1; n <= 2; ++n) {
        SCOPED_TRACE(n);
        const QRectF icon = onSheet.mapRect(notes[size_t(n - 1)]->bounds());
        const QList<BoxedWord> numbers = wordsNamed(words, QString::number(n));
        ASSERT_EQ(numbers.size(), 2) << "one on the icon, one in the table";
        const auto onIcon = std::find_if(numbers.begin(), numbers.end(), [&](const BoxedWord &w) { return within(w.box, icon); });
        const auto inTable =
            std::find_if(numbers.begin(), numbers.end(), [&](const BoxedWord &w) { return within(w.box, tablePart); });
        ASSERT_NE(onIcon, numbers.end());
        ASSERT_NE(inTable, numbers.end());
        const std::optional<QRectF> text = boxOf(words, QString::fromLatin1(texts[n - 1]));
        ASSERT_TRUE(text);
        EXPECT_TRUE(within(*text, tablePart));
        EXPECT_LT(inTable->box.right(), text->left());
        EXPECT_NEAR(inTable->box.center().y(), text->center().y(), 2);
    }
    EXPECT_GT(boxOf(words, QStringLiteral("second"))->top(), boxOf(words, QStringLiteral("third"))->top())
        << "rows in the notes' order, top down";

    // The table prints at its own size: 12 points, not a screen layout's 16.
    const QRectF reference = twelvePointBox(dir.path(), QStringLiteral("second"));
    ASSERT_FALSE(reference.isEmpty());
    EXPECT_NEAR(boxOf(words, QStringLiteral("second"))->height(), reference.height(), 0.5);
    EXPECT_NEAR(boxOf(words, QStringLiteral("second"))->width(), reference.width(), 0.5);

    // The frame: a hairline just inside the page's edges, none at the table's sides.
    const std::vector<QImage> sheets = renderGray(path, dir.filePath(QStringLiteral("pixels")));
    ASSERT_EQ(sheets.size(), 1u);
    const QImage &sheet = sheets[0];
    auto darkRun = [&](int x, double fromY, double toY) {
        int dark = 0, all = 0;
        for (int y = int(std::ceil(fromY)); y < int(toY); ++y, ++all)
            dark += std::min({qGray(sheet.pixel(x - 1, y)), qGray(sheet.pixel(x, y)), qGray(sheet.pixel(x + 1, y))}) < 245;
        return all ? double(dark) / all : 0.0;
    };
    const double top = letter.height() - pagePart.bottom();
    const double bottom = letter.height() - pagePart.top();
    EXPECT_GT(darkRun(int(pagePart.left() + 1), top + 5, bottom - 5), 0.9);
    EXPECT_GT(darkRun(int(pagePart.right() - 1.5), top + 5, bottom - 5), 0.9);
    EXPECT_LT(darkRun(int(pagePart.left() + 1), bottom + 5, letter.height() - tablePart.top() - 5), 0.1);
}

TEST(JXFolivoPrintJobTest, ATableTallerThanItsThirdShrinksEvenlyAndStaysInIt)
{
    QStringList many;
    for (int i = 0; i < 30; ++i)
        many << QStringLiteral("alpha");
    QTemporaryDir dir;
    const QSizeF letter(612, 792);
    struct Printed {
        QRectF alpha;
        QRectF table;
        QList<BoxedWord> words;
    };
    auto print = [&](const QStringList &contents, const QString &name) {
        JXFolivoDocument document;
        EXPECT_TRUE(document.readFromData(pageWithNotes(contents), JXFolivoDocument::pdfTypeName()));
        const QSizeF size = document.pages()[0]->bounds().size();
        const QString path = writeFile(dir, name, JXFolivoPrintJob::jobData(document, 0, 1, letter, withNotes()));
        Printed printed;
        printed.table = JXFolivoPrintSheet::areaTransform(size, letter, withNotes().options())
                            .mapRect(QRectF(0, 0, size.width(), size.height() / 2));
        printed.words = sheetWords(path, 1, letter.height());
        // The table's first "alpha" (the icons carry numbers only).
        for (const BoxedWord &word : printed.words)
            if (word.text == QLatin1String("alpha") && (printed.alpha.isNull() || word.box.top() > printed.alpha.top()))
                printed.alpha = word.box;
        return printed;
    };
    const Printed one = print({QStringLiteral("alpha")}, QStringLiteral("one.pdf"));
    const Printed crowded = print(many, QStringLiteral("many.pdf"));
    ASSERT_FALSE(one.alpha.isNull());
    ASSERT_FALSE(crowded.alpha.isNull());
    EXPECT_EQ(wordsNamed(crowded.words, QStringLiteral("alpha")).size(), 30) << "every row prints, as text";
    for (const BoxedWord &word : crowded.words)
        if (word.text == QLatin1String("alpha"))
            EXPECT_TRUE(within(word.box, crowded.table)) << word.box.top();
    // Shrunk, but not squashed: the words keep their proportions.
    EXPECT_LT(crowded.alpha.height(), one.alpha.height() * 0.5);
    EXPECT_NEAR(crowded.alpha.width() / crowded.alpha.height(), one.alpha.width() / one.alpha.height(),
                0.03 * one.alpha.width() / one.alpha.height());
}

namespace {

// An object that logs its preparations.
class PreparedImprint : public JXFolivoImprint {
public:
    PreparedImprint(std::vector<std::pair<QString, size_t>> *log, QString name, std::shared_ptr<KVPDFImprint> record)
        : m_log(log), m_name(std::move(name))
    {
        setPDFImprint(std::move(record));
    }
    void prepareForDrawing(JXEditorHost *, size_t pageNo) override { m_log->push_back({m_name, pageNo}); }

private:
    std::vector<std::pair<QString, size_t>> *m_log;
    QString m_name;
};

} // namespace

TEST(JXFolivoPrintJobTest, ObjectsWithoutTheirOwnPDFArePreparedFirstPageByPage)
{
    JXFolivoDocument document;
    ASSERT_TRUE(document.readFromData(mixedPages(), JXFolivoDocument::pdfTypeName()));
    const QByteArray onePage = PdfBuilder::withPages(1, "/MediaBox [0 0 10 10]").build();
    std::vector<std::pair<QString, size_t>> log;
    for (size_t i = 0; i < 3; ++i) {
        JXFolivoPage &page = *document.pages()[i];
        const QString n = QString::number(i);
        page.insertImprint(std::make_shared<PreparedImprint>(&log, "bare " + n, std::make_shared<KVPDFImprint>()), 0);
        page.insertImprint(
            std::make_shared<PreparedImprint>(&log, "made " + n, KVPDFImprint::imprintWithData(onePage, QPointF())), 1);
        page.insertImprint(std::make_shared<PreparedImprint>(&log, "later " + n, std::make_shared<KVPDFImprint>()), 2);
    }
    // A text box whose drawing was never made into its PDF.
    auto box = fixtures::textBox(*document.pages()[1], QStringLiteral("Boxed"), QRectF(300, 300, 120, 30));
    box->pdfImprint()->setDocument(nullptr);
    const int changes = document.changeCount();
    ASSERT_FALSE(JXFolivoPrintJob::jobData(document, 1, 2, kA4, {}).isEmpty());
    const std::vector<std::pair<QString, size_t>> expected{{"bare 1", 1}, {"later 1", 1}, {"bare 2", 2}, {"later 2", 2}};
    EXPECT_EQ(log, expected);
    ASSERT_TRUE(box->pdfImprint() && box->pdfImprint()->document());
    EXPECT_EQ(box->pdfImprint()->document()->pageCount(), 1u) << "the box prints from the PDF a save writes";
    EXPECT_EQ(document.changeCount(), changes) << "printing changes nothing";
}

TEST(JXFolivoPrintJobTest, TurnedPagesPrintAsShownWithTheirObjectsInPlace)
{
    // Portrait pages: one turned by its file, two the user turns after a box was put on them.
    PdfBuilder b;
    b.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.add(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /Resources << /Font << /F1 9 0 R >> >> >>");
    const char *rotates[] = {"/Rotate 90", "", "/Rotate 180"};
    for (int i = 0; i < 3; ++i) {
        const QByteArray word = "Word" + QByteArray::number(i + 1);
        const QByteArray text = "BT /F1 12 Tf 100 200 Td (" + word + "a) Tj ET BT /F1 12 Tf 350 650 Td (" + word + "b) Tj ET";
        b.add(3 + i, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + QByteArray(rotates[i]) + " /Contents "
                         + QByteArray::number(6 + i) + " 0 R" + (i == 0 ? " /Annots [10 0 R]" : "") + " >>");
        b.add(6 + i, "<< /Length " + QByteArray::number(text.size()) + " >>\nstream\n" + text + "\nendstream");
    }
    b.add(9, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    // A comment drawn from its stored appearance on the page turned by its file.
    b.add(10, "<< /Type /Annot /Subtype /FreeText /Rect [100 300 200 320] /F 4 /Contents (Freeword) /DA (/Helv 10 Tf) "
              "/AP << /N 11 0 R >> >>");
    const QByteArray look = "BT /Helv 10 Tf 2 5 Td (Freeword) Tj ET";
    b.add(11, "<< /Type /XObject /Subtype /Form /BBox [0 0 100 20] /Resources << /Font << /Helv 9 0 R >> >> /Length "
                  + QByteArray::number(look.size()) + " >>\nstream\n" + look + "\nendstream");
    JXFolivoDocument document;
    ASSERT_TRUE(document.readFromData(b.build(), JXFolivoDocument::pdfTypeName()));
    for (int i = 0; i < 3; ++i)
        fixtures::textBox(*document.pages()[size_t(i)], QStringLiteral("Boxed%1").arg(i + 1), QRectF(150, 400, 150, 30),
                          QColor(0, 0, 200));
    document.pages()[1]->setRotation(270);
    document.pages()[2]->setRotation(90);

    // Where a reader shows the words on the saved pages is where the sheets must show them.
    // Printed before the save too, while the turns are the file's and the user's, not yet baked.
    QTemporaryDir dir;
    QString error;
    const QString unsavedJob = dir.filePath(QStringLiteral("unsaved-job.pdf"));
    ASSERT_TRUE(JXFolivoPrintJob::writeJob(document, 0, 3, kA4, {}, unsavedJob, &error)) << error.toStdString();
    // A copy of the pages as shown (a filtered copy, a crop to a selection) shows them upright,
    // everything where the page showed it.
    std::unique_ptr<JXFolivoDocument> copied = document.documentCopyWithPages(document.pages());
    ASSERT_TRUE(copied);
    const QString copy = dir.filePath(QStringLiteral("copy.pdf"));
    ASSERT_TRUE(copied->writeToURL(copy, JXFolivoDocument::pdfTypeName(), &error, false)) << error.toStdString();
    const QString saved = dir.filePath(QStringLiteral("saved.pdf"));
    ASSERT_TRUE(document.writeToURL(saved, JXFolivoDocument::pdfTypeName(), &error, false)) << error.toStdString();
    const QString job = dir.filePath(QStringLiteral("job.pdf"));
    ASSERT_TRUE(JXFolivoPrintJob::writeJob(document, 0, 3, kA4, {}, job, &error)) << error.toStdString();
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i + 1);
        const QSizeF shown = document.pages()[size_t(i)]->bounds().size();
        const QTransform placement = JXFolivoPrintSheet::pageTransform(shown, kA4, {});
        const QList<BoxedWord> before = boxedWords(saved, i + 1);
        for (const QString &printed : {job, unsavedJob}) {
            SCOPED_TRACE(printed.toStdString());
            const QList<BoxedWord> after = boxedWords(printed, i + 1);
            const QString n = QString::number(i + 1);
            QStringList expectedWords{"Word" + n + "a", "Word" + n + "b", "Boxed" + n};
            if (i == 0)
                expectedWords << QStringLiteral("Freeword");
            for (const QString &word : expectedWords) {
                const std::optional<QRectF> was = boxOf(before, word);
                const std::optional<QRectF> is = boxOf(after, word);
                ASSERT_TRUE(was && is) << word.toStdString();
                const QRectF expected = placement.mapRect(yUp(*was, shown.height()));
                const QRectF found = yUp(*is, kA4.height());
                EXPECT_NEAR(found.left(), expected.left(), 1) << word.toStdString();
                EXPECT_NEAR(found.right(), expected.right(), 1) << word.toStdString();
                EXPECT_NEAR(found.top(), expected.top(), 1) << word.toStdString();
                EXPECT_NEAR(found.bottom(), expected.bottom(), 1) << word.toStdString();
            }
        }
        const QList<BoxedWord> inCopy = boxedWords(copy, i + 1);
        const QString n = QString::number(i + 1);
        QStringList copiedWords{"Word" + n + "a", "Word" + n + "b", "Boxed" + n};
        if (i == 0)
            copiedWords << QStringLiteral("Freeword");
        for (const QString &word : copiedWords) {
            SCOPED_TRACE("copy");
            const std::optional<QRectF> was = boxOf(before, word);
            const std::optional<QRectF> is = boxOf(inCopy, word);
            ASSERT_TRUE(was && is) << word.toStdString();
            EXPECT_NEAR(is->left(), was->left(), 1) << word.toStdString();
            EXPECT_NEAR(is->top(), was->top(), 1) << word.toStdString();
            // A copied free text box draws its words anew, along the run as they ran; across the
            // run the peer measures our embedded font's ascent and descent, not the standard
            // font's the file's own look names.
            if (word != QLatin1String("Freeword"))
                EXPECT_NEAR(is->width(), was->width(), 1) << word.toStdString();
            EXPECT_NEAR(is->height(), was->height(), 1) << word.toStdString();
        }
    }
}

namespace {

// A corpus file opened with its annotations made not to print of their own (/F without Print).
std::unique_ptr<JXFolivoDocument> corpusWithoutPrintFlags(const char *name)
{
    auto document = std::make_unique<JXFolivoDocument>();
    const QByteArray data = readFile(QDir(corpusDir()).filePath(QString::fromLatin1(name)));
    if (data.isEmpty() || !document->readFromData(data, JXFolivoDocument::pdfTypeName()))
        return nullptr;
    for (const auto &page : document->pages())
        for (const auto &imprint : page->imprints())
            if (auto annotation = std::dynamic_pointer_cast<KVPDFAnnotation>(imprint->pdfImprint()))
                annotation->setFlagPrint(false);
    return document;
}

} // namespace

TEST(JXFolivoPrintJobTest, CorpusCommentsAndNotesPrintOnlyWhenAskedFor)
{
    QTemporaryDir dir;
    // Free text: its words are the annotation's; "FreeText" alone is the page's own.
    auto freeText = corpusWithoutPrintFlags("pdfjs/annotation-freetext.pdf");
    ASSERT_TRUE(freeText);
    fixtures::textBox(*freeText->pages()[0], QStringLiteral("Boxed"), QRectF(300, 500, 120, 30));
    JXFolivoPrintSettings only, comments;
    only.imprintsOnly = true;
    comments.comments = true;
    const struct {
        const char *name;
        JXFolivoPrintSettings settings;
        QStringList found;
        QStringList absent;
    } cases[] = {
        {"defaults", {}, {"FreeText", "Boxed"}, {"content"}},
        {"comments", comments, {"FreeText", "content", "Boxed"}, {}},
        {"added objects only", only, {"Boxed"}, {"FreeText", "content"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path =
            writeFile(dir, QString::fromLatin1(c.name) + ".pdf", JXFolivoPrintJob::jobData(*freeText, 0, 1, kA4, c.settings));
        QStringList words;
        for (const BoxedWord &word : boxedWords(path, 1))
            words << word.text;
        for (const QString &word : c.found)
            EXPECT_TRUE(words.contains(word)) << word.toStdString() << " in " << words.join(' ').toStdString();
        for (const QString &word : c.absent)
            EXPECT_FALSE(words.contains(word)) << word.toStdString() << " in " << words.join(' ').toStdString();
        // Comments go in as objects, never as pixels.
        EXPECT_EQ(runTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), path}).out.count('\n'), 2);
    }

    // A note: nothing of it without notes; with them the page in the upper two thirds, "1" on
    // the icon and a row "1 Text content ..." below.
    auto note = corpusWithoutPrintFlags("pdfjs/annotation-text-without-popup.pdf");
    ASSERT_TRUE(note);
    JXFolivoPage &page = *note->pages()[0];
    fixtures::textBox(page, QStringLiteral("Boxed"), QRectF(20, 20, 100, 30));
    const QString plain = writeFile(dir, QStringLiteral("plain.pdf"), JXFolivoPrintJob::jobData(*note, 0, 1, kA4, {}));
    EXPECT_FALSE(pdftotextPages(plain).join(QString()).contains(QStringLiteral("content")));
    const QString noted = writeFile(dir, QStringLiteral("noted.pdf"), JXFolivoPrintJob::jobData(*note, 0, 1, kA4, withNotes()));
    // The page is wider than its printed area is high: the area turns on the portrait sheet.
    // Words are looked at in the area's own space: the page above, the table below.
    const QSizeF size = page.bounds().size();
    const QTransform toArea = JXFolivoPrintSheet::areaTransform(size, kA4, withNotes().options()).inverted();
    QList<BoxedWord> words = sheetWords(noted, 1, kA4.height());
    for (BoxedWord &word : words)
        word.box = toArea.mapRect(word.box);
    const QRectF pagePart(0, size.height() / 2, size.width(), size.height());
    const QRectF tablePart(0, 0, size.width(), size.height() / 2);
    const std::optional<QRectF> boxed = boxOf(words, QStringLiteral("Boxed"));
    ASSERT_TRUE(boxed);
    EXPECT_TRUE(within(*boxed, pagePart));
    ASSERT_EQ(page.orderedNotes().size(), 1u);
    const QRectF icon = page.orderedNotes()[0]->bounds().translated(0, size.height() / 2);
    const QList<BoxedWord> ones = wordsNamed(words, QStringLiteral("1"));
    EXPECT_TRUE(std::any_of(ones.begin(), ones.end(), [&](const BoxedWord &w) { return within(w.box, icon); }));
    const auto row = std::find_if(ones.begin(), ones.end(), [&](const BoxedWord &w) { return within(w.box, tablePart); });
    ASSERT_NE(row, ones.end());
    const std::optional<QRectF> text = boxOf(words, QStringLiteral("Text"));
    ASSERT_TRUE(text);
    EXPECT_TRUE(within(*text, tablePart));
    EXPECT_NEAR(row->box.center().y(), text->center().y(), 2);
    EXPECT_LT(row->box.right(), text->left());
}

// A check box prints its look for its state, where it stands, as the file's own objects: the
// look's drawing is poppler's only on the screen, which cannot draw into PDF output, so the
// print left the box out.
TEST(JXFolivoPrintJobTest, ACheckBoxPrintsTheLookOfItsStateInItsBox)
{
    // One printable check box at 50,50 to 74,74: On a filled blue square, Off a blue frame.
    PdfBuilder b;
    b.add(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [10 0 R] >> >>");
    b.add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] /Annots [10 0 R] >>");
    b.add(10, "<< /Type /Annot /Subtype /Widget /F 4 /FT /Btn /T (box) /V /Off /AS /Off /P 3 0 R /Rect [50 50 74 74]"
              " /AP << /N << /On 11 0 R /Off 12 0 R >> >> >>");
    const QByteArray on = "0 0 1 rg 0 0 24 24 re f";
    const QByteArray off = "0 0 1 RG 2 w 2 2 20 20 re S";
    b.add(11, "<< /Type /XObject /Subtype /Form /BBox [0 0 24 24] /Length " + QByteArray::number(on.size()) + " >>\nstream\n" + on
                  + "\nendstream");
    b.add(12, "<< /Type /XObject /Subtype /Form /BBox [0 0 24 24] /Length " + QByteArray::number(off.size()) + " >>\nstream\n"
                  + off + "\nendstream");
    const QRect box(50, 400 - 74, 24, 24); // pixels at 72 dpi, y down
    const struct {
        const char *name;
        bool on;
        int least;   // blue pixels inside the box
        bool middle; // whether its middle is blue
    } rows[] = {{"checked", true, 24 * 24 - 10, true}, {"unchecked", false, 60, false}};
    QTemporaryDir dir;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        JXFolivoDocument document;
        ASSERT_TRUE(document.readFromData(b.build(), JXFolivoDocument::pdfTypeName()));
        std::shared_ptr<JXFolivoAnnotationWidgetButton> button;
        for (const auto &imprint : document.pages()[0]->imprints())
            if (auto found = std::dynamic_pointer_cast<JXFolivoAnnotationWidgetButton>(imprint))
                button = found;
        ASSERT_TRUE(button);
        if (row.on)
            ASSERT_TRUE(button->setOn(true));
        const QString path =
            writeFile(dir, QStringLiteral("box.pdf"), JXFolivoPrintJob::jobData(document, 0, 1, QSizeF(300, 400), {}));
        const QString png = dir.filePath(QStringLiteral("box"));
        ASSERT_EQ(runTool(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-png"),
                                                       QStringLiteral("-singlefile"), path, png})
                      .exitCode,
                  0);
        const QImage printed(png + QStringLiteral(".png"));
        ASSERT_EQ(printed.size(), QSize(300, 400));
        const auto blue = [](QColor c) { return c.blue() > 200 && c.red() < 80 && c.green() < 80; };
        int inside = 0, outside = 0;
        for (int y = 0; y < printed.height(); ++y)
            for (int x = 0; x < printed.width(); ++x)
                if (blue(printed.pixelColor(x, y)))
                    ++(box.adjusted(-1, -1, 1, 1).contains(x, y) ? inside : outside);
        EXPECT_GE(inside, row.least);
        EXPECT_EQ(outside, 0);
        EXPECT_EQ(blue(printed.pixelColor(box.center())), row.middle);
    }
}

// A PDF being written cannot blend a picture with the page under it: highlights and looks that
// multiply or fade print as vectors the reader blends, so the words under them stay dark.
TEST(JXFolivoPrintJobTest, HighlightsAndFadedLooksPrintOverThePageWithoutCoveringIt)
{
    // Four black squares, each under an annotation: a highlight whose look fills opaque yellow
    // and leaves the multiply to its reader, one whose look multiplies itself, one drawn from
    // its quads (no look), and a square whose opaque blue look the annotation fades to half.
    PdfBuilder b = PdfBuilder::withPages(1, "/MediaBox [0 0 400 200] /Contents 4 0 R /Annots [10 0 R 12 0 R 14 0 R 15 0 R]");
    const auto stream = [](const QByteArray &keys, const QByteArray &content) {
        return "<< " + keys + " /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream";
    };
    b.add(4, stream("", "0 g 30 80 40 40 re f 120 80 40 40 re f 210 80 40 40 re f 300 80 40 40 re f"));
    const QByteArray form = "/Type /XObject /Subtype /Form /BBox [0 0 80 80]";
    b.add(10, "<< /Type /Annot /Subtype /Highlight /F 4 /Rect [10 60 90 140] /C [1 1 0] /AP << /N 11 0 R >>"
              " /QuadPoints [10 140 90 140 10 60 90 60] >>");
    b.add(11, stream(form, "1 1 0 rg 0 0 80 80 re f"));
    b.add(12, "<< /Type /Annot /Subtype /Highlight /F 4 /Rect [100 60 180 140] /C [1 1 0] /AP << /N 13 0 R >>"
              " /QuadPoints [100 140 180 140 100 60 180 60] >>");
    b.add(13, stream(form + " /Resources << /ExtGState << /G << /BM /Multiply >> >> >>", "/G gs 1 1 0 rg 0 0 80 80 re f"));
    b.add(14, "<< /Type /Annot /Subtype /Highlight /F 4 /Rect [190 60 270 140] /C [1 1 0]"
              " /QuadPoints [190 140 270 140 190 60 270 60] >>");
    b.add(15, "<< /Type /Annot /Subtype /Square /F 4 /Rect [280 60 360 140] /CA 0.5 /AP << /N 16 0 R >> >>");
    b.add(16, stream(form, "0 0 1 rg 0 0 80 80 re f"));
    JXFolivoDocument document;
    ASSERT_TRUE(document.readFromData(b.build(), JXFolivoDocument::pdfTypeName()));
    JXFolivoPrintSettings settings;
    settings.comments = true;
    QTemporaryDir dir;
    const QString path = writeFile(dir, QStringLiteral("marked.pdf"), JXFolivoPrintJob::jobData(document, 0, 1, QSizeF(400, 200), settings));
    const QString png = dir.filePath(QStringLiteral("marked"));
    ASSERT_EQ(runTool(QStringLiteral("pdftoppm"),
                      {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-png"), QStringLiteral("-singlefile"), path, png})
                  .exitCode,
              0);
    const QImage printed(png + QStringLiteral(".png"));
    ASSERT_EQ(printed.size(), QSize(400, 200));
    const struct {
        const char *name;
        int square; // the black square's left edge, page points
        bool yellow; // a highlight (else the faded blue square)
    } rows[] = {{"a highlight's look left to its reader", 30, true},
                {"a highlight's look that multiplies", 120, true},
                {"a highlight without a look", 210, true},
                {"a square faded by its annotation", 300, false}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Pixels y down: the square spans 80..120 points up, 80..120 pixels down.
        const QColor word = printed.pixelColor(row.square + 20, 100);
        const QColor beside = printed.pixelColor(row.square - 10, 100);
        if (row.yellow) {
            // Multiplied, the square stays black; through a thin ink, far darker than the ink.
            EXPECT_LT(qGray(word.rgb()), qGray(beside.rgb()) / 2) << "the ink covers what it marks";
            EXPECT_GT(beside.red(), 200);
            EXPECT_GT(beside.green(), 200);
            EXPECT_LT(beside.blue(), 180) << "no ink beside the square";
        } else {
            // Half of the blue over white beside it, half of it over black on the square.
            EXPECT_NEAR(beside.red(), 128, 24);
            EXPECT_GT(beside.blue(), 230);
            EXPECT_LT(word.blue(), 160);
        }
    }
}

// A look whose parts blend in several ways (a multiplying part, one in difference, and one
// painted before any state, in Normal) prints as the file's renderer draws the page itself: the
// printed PDF carries the look with its own states, and the reader of the print blends each part
// with the page under it.
TEST(JXFolivoPrintJobTest, ALookOfSeveralBlendsPrintsAsTheSourceDraws)
{
    const auto stream = [](const QByteArray &keys, const QByteArray &content) {
        return "<< " + keys + " /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream";
    };
    for (const int rotate : {0, 90}) {
        SCOPED_TRACE(rotate);
        PdfBuilder b = PdfBuilder::withPages(1, "/MediaBox [0 0 200 100] /Contents 4 0 R /Annots [10 0 R] /Rotate "
                                                    + QByteArray::number(rotate));
        b.add(4, stream("", "0.9 0.2 0.2 rg 0 0 200 50 re f 0.2 0.4 0.9 rg 0 50 200 50 re f 0 g 90 0 20 100 re f"));
        b.add(10, "<< /Type /Annot /Subtype /Square /F 4 /Rect [50 20 150 80] /AP << /N 11 0 R >> >>");
        b.add(11, stream("/Type /XObject /Subtype /Form /BBox [0 0 100 60] /Resources << /ExtGState << /M << /BM /Multiply >>"
                         " /D << /BM /Difference >> >> >>",
                         "0 0.6 0 rg 5 5 20 20 re f /M gs 1 1 0 rg 0 0 100 60 re f /D gs 1 1 1 rg 30 10 40 40 re f"));
        const QByteArray source = b.build();
        JXFolivoDocument document;
        ASSERT_TRUE(document.readFromData(source, JXFolivoDocument::pdfTypeName()));
        JXFolivoPrintSettings settings;
        settings.comments = true;
        const QSizeF paper = rotate == 0 ? QSizeF(200, 100) : QSizeF(100, 200);
        QTemporaryDir dir;
        const QString printedPath =
            writeFile(dir, QStringLiteral("printed.pdf"), JXFolivoPrintJob::jobData(document, 0, 1, paper, settings));
        const QString sourcePath = writeFile(dir, QStringLiteral("source.pdf"), source);
        const auto drawn = [&dir](const QString &path, const QString &stem) {
            const ToolResult peer = runTool(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("144"), QStringLiteral("-png"),
                                                                          QStringLiteral("-singlefile"), path, dir.filePath(stem)});
            return peer.exitCode == 0 ? QImage(dir.filePath(stem + QStringLiteral(".png"))).convertToFormat(QImage::Format_RGB32)
                                      : QImage();
        };
        const QImage printed = drawn(printedPath, QStringLiteral("printed"));
        const QImage expected = drawn(sourcePath, QStringLiteral("source"));
        ASSERT_FALSE(expected.isNull());
        ASSERT_EQ(printed.size(), expected.size());
        qint64 differing = 0;
        for (int y = 0; y < expected.height(); ++y)
            for (int x = 0; x < expected.width(); ++x) {
                const QRgb p = printed.pixel(x, y), q = expected.pixel(x, y);
                differing += std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))})
                             > 24;
            }
        const double share = double(differing) / double(expected.width() * expected.height());
        std::printf("Rotate %d: %.3f %% of the printed page differs from the source\n", rotate, 100 * share);
        // The look covers 30 % of the page; printed in one mode, most of it would differ.
        EXPECT_LT(share, 0.002);
    }
}
