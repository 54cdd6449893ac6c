// Whole pages copied between documents through one import: what the pages share stays shared.
#include "JXDocumentTestSupport.h"
#include "JXFolivoDocument.h"
#include "JXFolivoPage.h"
#include "support/KVPDFSaveChecks.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

QByteArray streamObject(const QByteArray &data)
{
    return "<< /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// Pages whose content shows `texts` one per page, all in the one font object 10 (`baseFont`).
QByteArray sharedFontFixture(const QByteArrayList &texts, const QByteArray &baseFont)
{
    PdfBuilder builder;
    builder.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    QByteArray kids;
    for (int i = 0; i < texts.size(); ++i) {
        const int page = 20 + 2 * i;
        kids += QByteArray::number(page) + " 0 R ";
        builder.add(page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Resources << /Font << /F1 10 0 R >> >> "
                          "/Contents "
                              + QByteArray::number(page + 1) + " 0 R >>");
        builder.add(page + 1, streamObject("BT /F1 24 Tf 40 100 Td (" + texts[i] + ") Tj ET"));
    }
    builder.add(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(texts.size()) + " >>");
    builder.add(10, "<< /Type /Font /Subtype /Type1 /BaseFont /" + baseFont + " >>");
    return builder.build();
}

// pdffonts' rows (name, type, ..., object number) after its two header lines.
QStringList fontRows(const QString &path)
{
    const ToolResult fonts = runTool(QStringLiteral("pdffonts"), {path});
    EXPECT_EQ(fonts.exitCode, 0) << fonts.err.toStdString();
    QStringList rows = QString::fromUtf8(fonts.out).split(u'\n', Qt::SkipEmptyParts);
    return rows.mid(2);
}

int rowsNaming(const QStringList &rows, const QString &name)
{
    return int(std::count_if(rows.begin(), rows.end(), [&name](const QString &row) { return row.startsWith(name + u' '); }));
}

QStringList pageTexts(const QString &path)
{
    QStringList pages = savechecks::pdftotextPages(path);
    for (QString &page : pages)
        page = page.simplified();
    return pages;
}

QString saved(JXFolivoDocument &document, const QTemporaryDir &dir, const QString &name)
{
    const QString path = dir.filePath(name);
    QString error;
    EXPECT_TRUE(document.writeToURL(path, JXFolivoDocument::pdfTypeName(), &error, false)) << error.toStdString();
    return path;
}

} // namespace

// Pages brought into a document that has pages of its own land where they are put, keep
// sharing their one font object, and leave the source document as it was.
TEST(JXFolivoPageImportTest, PagesInsertedIntoAnotherDocumentShareTheirFontOnce)
{
    QTemporaryDir dir;
    JXFolivoDocument source;
    ASSERT_TRUE(
        source.readFromFile(writeFile(dir, QStringLiteral("source.pdf"), sharedFontFixture({"One", "Two", "Three"}, "Courier")),
                            JXFolivoDocument::pdfTypeName()));
    JXFolivoDocument target;
    ASSERT_TRUE(
        target.readFromFile(writeFile(dir, QStringLiteral("target.pdf"), sharedFontFixture({"Alpha", "Omega"}, "Times-Roman")),
                            JXFolivoDocument::pdfTypeName()));

    // Pages 3 and 1 of the source, in that order, between the target's two pages.
    const auto copies = target.pageCopiesImported({source.pages()[2], source.pages()[0]});
    ASSERT_EQ(copies.size(), 2u);
    for (const auto &copy : copies) {
        EXPECT_EQ(copy->document(), &target);
        EXPECT_NE(copy->pdfPage(), source.pages()[0]->pdfPage());
    }
    std::vector<std::shared_ptr<JXFolivoPage>> pages = target.pages();
    pages.insert(pages.begin() + 1, copies.begin(), copies.end());
    target.setPages(pages);

    const QString out = saved(target, dir, QStringLiteral("target-out.pdf"));
    EXPECT_EQ(pageTexts(out), (QStringList{"Alpha", "Three", "One", "Omega"}));
    const QStringList rows = fontRows(out);
    EXPECT_EQ(rowsNaming(rows, QStringLiteral("Courier")), 1) << rows.join(u'\n').toStdString();
    EXPECT_EQ(rowsNaming(rows, QStringLiteral("Times-Roman")), 1) << rows.join(u'\n').toStdString();

    // The source still has all of its pages and saves them as before.
    ASSERT_EQ(source.pageCount(), 3u);
    EXPECT_EQ(pageTexts(saved(source, dir, QStringLiteral("source-out.pdf"))), (QStringList{"One", "Two", "Three"}));
}

// A new document of every page of a real paper: each font object of the paper is written once,
// as the paper itself has it, not once per page.
TEST(JXFolivoPageImportTest, NewDocumentOfAllPagesKeepsEachFontObjectOnce)
{
    const QString paper = corpusDir() + QStringLiteral("/pdfjs/tracemonkey.pdf");
    if (!QFile::exists(paper))
        GTEST_SKIP() << "no corpus";
    QTemporaryDir dir;
    JXFolivoDocument source;
    ASSERT_TRUE(source.readFromFile(paper, JXFolivoDocument::pdfTypeName()));
    ASSERT_EQ(source.pageCount(), 14u);

    std::unique_ptr<JXFolivoDocument> copy = JXFolivoDocument::documentWithPagesImported(source.pages());
    ASSERT_EQ(copy->pageCount(), 14u);
    const QString out = saved(*copy, dir, QStringLiteral("copy.pdf"));

    QStringList expected = fontRows(paper);
    QStringList got = fontRows(out);
    ASSERT_FALSE(expected.isEmpty());
    // Object numbers change in the copy; the names (with their subset tags) must not repeat.
    const auto names = [](QStringList rows) {
        for (QString &row : rows)
            row = row.section(u' ', 0, 0);
        rows.sort();
        return rows;
    };
    EXPECT_EQ(names(got), names(expected)) << got.join(u'\n').toStdString();
    EXPECT_EQ(pageTexts(out), pageTexts(paper));
}
