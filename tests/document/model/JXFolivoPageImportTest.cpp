// Whole pages copied between documents through one import: what the pages share stays shared.
#include "JXDocumentTestSupport.h"
#include "JXFolivoAnnotationWidgetText.h"
#include "JXFolivoDocument.h"
#include "JXFolivoPage.h"
#include "KVPDFDocument.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFPage.h"
#include "support/KVPDFSaveChecks.h"
#include "support/PdfBuilder.h"
#include "support/PdfStreamText.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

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
        builder.add(page + 1, pdfStream("BT /F1 24 Tf 40 100 Td (" + texts[i] + ") Tj ET"));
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

// A page copied within its own document becomes objects of its own: the outline entry and the
// link that lead to the original still lead to the original, wherever the copy is put.
TEST(JXFolivoPageImportTest, APageCopiedWithinItsDocumentIsANewPageAndLinksKeepTheOriginal)
{
    PdfBuilder builder;
    builder.add(1, "<< /Type /Catalog /Pages 2 0 R /Outlines 30 0 R >>");
    builder.add(2, "<< /Type /Pages /Kids [20 0 R 22 0 R] /Count 2 >>");
    builder.add(10, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>");
    builder.add(20, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Resources << /Font << /F1 10 0 R >> >> "
                    "/Contents 21 0 R >>");
    builder.add(21, pdfStream("BT /F1 24 Tf 40 100 Td (One) Tj ET"));
    builder.add(22, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Resources << /Font << /F1 10 0 R >> >> "
                    "/Contents 23 0 R /Annots [24 0 R] >>");
    builder.add(23, pdfStream("BT /F1 24 Tf 40 100 Td (Two) Tj ET"));
    builder.add(24, "<< /Type /Annot /Subtype /Link /Rect [0 0 100 100] /Dest [20 0 R /Fit] >>");
    builder.add(30, "<< /Type /Outlines /First 31 0 R /Last 31 0 R /Count 1 >>");
    builder.add(31, "<< /Title (One) /Parent 30 0 R /Dest [20 0 R /Fit] >>");
    QTemporaryDir dir;
    JXFolivoDocument document;
    ASSERT_TRUE(
        document.readFromFile(writeFile(dir, QStringLiteral("own.pdf"), builder.build()), JXFolivoDocument::pdfTypeName()));
    const std::shared_ptr<JXFolivoPage> original = document.pages()[0];

    const auto copies = document.pageCopiesImported({original});
    ASSERT_EQ(copies.size(), 1u);
    ASSERT_TRUE(copies[0]->pdfPage() && copies[0]->pdfPage()->pageDictionary());
    EXPECT_NE(copies[0]->pdfPage()->pageDictionary(), original->pdfPage()->pageDictionary());
    EXPECT_NE(copies[0]->pdfPage()->pageDictionary()->objectNumber(), original->pdfPage()->pageDictionary()->objectNumber());
    EXPECT_NE(copies[0]->pdfPage()->pageDictionary()->objectForKey("Contents"),
              original->pdfPage()->pageDictionary()->objectForKey("Contents"));
    // The copy goes first: a link resolved by number to the first page listed would find it.
    document.setPages({copies[0], original, document.pages()[1]});

    const QString out = saved(document, dir, QStringLiteral("own-out.pdf"));
    EXPECT_EQ(pageTexts(out), (QStringList{"One", "One", "Two"}));
    const ToolResult check = runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), out});
    EXPECT_EQ(check.exitCode, 0) << check.out.toStdString() << check.err.toStdString();
    const ToolResult json = runTool(QStringLiteral("qpdf"), {QStringLiteral("--json"), QStringLiteral("--json-key=outlines"),
                                                             QStringLiteral("--json-key=pages"), out});
    const QJsonObject root = QJsonDocument::fromJson(json.out).object();
    const QJsonArray outlines = root.value(QStringLiteral("outlines")).toArray();
    ASSERT_EQ(outlines.size(), 1);
    EXPECT_EQ(outlines.at(0).toObject().value(QStringLiteral("destpageposfrom1")).toInt(), 2)
        << "the outline leads to the original";
    // The link on the last page names the second page's object.
    const QJsonArray pages = root.value(QStringLiteral("pages")).toArray();
    ASSERT_EQ(pages.size(), 3);
    const QString secondPage = pages.at(1).toObject().value(QStringLiteral("object")).toString();
    const QString firstPage = pages.at(0).toObject().value(QStringLiteral("object")).toString();
    EXPECT_NE(firstPage, secondPage);
    const auto shown = [&out](const QString &object) {
        return runTool(QStringLiteral("qpdf"), {QStringLiteral("--show-object=") + object.section(u' ', 0, 0), out}).out;
    };
    const QRegularExpressionMatch annots =
        QRegularExpression(QStringLiteral("/Annots \\[ (\\d+) 0 R"))
            .match(QString::fromUtf8(shown(pages.at(2).toObject().value(QStringLiteral("object")).toString())));
    ASSERT_TRUE(annots.hasMatch());
    const QByteArray link = shown(annots.captured(1));
    EXPECT_TRUE(link.contains(("/Dest [ " + secondPage.section(u' ', 0, 0) + " 0 R").toUtf8())) << link.toStdString();
}

namespace {
// Pages of text fields, one list of names per page, each name a field of its own widget.
QByteArray fieldsFixture(const std::vector<QByteArrayList> &pages)
{
    PdfBuilder builder;
    builder.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    QByteArray kids;
    int next = 100;
    for (size_t i = 0; i < pages.size(); ++i) {
        const int page = 10 + int(i);
        kids += QByteArray::number(page) + " 0 R ";
        QByteArray annots;
        int y = 700;
        for (const QByteArray &name : pages[i]) {
            builder.add(next, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (" + name + ") /Rect [50 " + QByteArray::number(y)
                                  + " 250 " + QByteArray::number(y + 20) + "] >>");
            annots += QByteArray::number(next++) + " 0 R ";
            y -= 40;
        }
        builder.add(page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [" + annots + "] >>");
    }
    builder.add(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(qsizetype(pages.size())) + " >>");
    return builder.build();
}
} // namespace

// Pages coming in together take fresh names only for the names the document uses; no fresh
// name is one another incoming field keeps, and a name the incoming pages share stays shared.
TEST(JXFolivoPageImportTest, IncomingFieldsTakeNamesFreeOfTheDocumentAndOfEachOther)
{
    QTemporaryDir dir;
    JXFolivoDocument source;
    ASSERT_TRUE(source.readFromFile(writeFile(dir, QStringLiteral("source.pdf"), fieldsFixture({{"A1", "A"}, {"A", "B", "B1"}})),
                                    JXFolivoDocument::pdfTypeName()));
    JXFolivoDocument target;
    ASSERT_TRUE(target.readFromFile(writeFile(dir, QStringLiteral("target.pdf"), fieldsFixture({{"A", "B"}})),
                                    JXFolivoDocument::pdfTypeName()));
    const auto made = target.pagesForInsertion(source.pages(), true);
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[0]->widgetNames(), (QStringList{"A1", "A2"}));
    EXPECT_EQ(made[1]->widgetNames(), (QStringList{"A2", "B2", "B1"}));
    // The source keeps its names.
    EXPECT_EQ(source.widgetNames(), (QStringList{"A1", "A", "A", "B", "B1"}));

    // Pages gathered for the same insertion count as the document's.
    JXFolivoDocument other;
    ASSERT_TRUE(other.readFromFile(writeFile(dir, QStringLiteral("other.pdf"), fieldsFixture({{"A2", "C"}})),
                                   JXFolivoDocument::pdfTypeName()));
    const auto more = target.pagesForInsertion(other.pages(), true, made[0]->widgetNames() + made[1]->widgetNames());
    ASSERT_EQ(more.size(), 1u);
    EXPECT_EQ(more[0]->widgetNames(), (QStringList{"A3", "C"}));

    std::vector<std::shared_ptr<JXFolivoPage>> pages = target.pages();
    pages.insert(pages.end(), made.begin(), made.end());
    target.setPages(pages);
    JXFolivoDocument reread;
    ASSERT_TRUE(reread.readFromFile(saved(target, dir, QStringLiteral("out.pdf")), JXFolivoDocument::pdfTypeName()));
    EXPECT_EQ(reread.widgetNames(), (QStringList{"A", "B", "A1", "A2", "A2", "B2", "B1"}));
}

// What pages are read from for an insertion (another PDF, the one-page PDF of a blank page)
// lives only until its pages are in: from then on they are the document's own, taken out and
// put back (as delete and undo do) and saved without it.
TEST(JXFolivoPageImportTest, APagesSourceGoesOnceThePagesAreIn)
{
    QTemporaryDir dir;
    JXFolivoDocument target;
    ASSERT_TRUE(target.readFromFile(writeFile(dir, QStringLiteral("target.pdf"), sharedFontFixture({"Alpha"}, "Times-Roman")),
                                    JXFolivoDocument::pdfTypeName()));
    const std::vector<std::shared_ptr<JXFolivoPage>> own = target.pages();

    KVPDFOpenResult result = KVPDFOpenBroken;
    std::shared_ptr<KVPDFDocument> source =
        KVPDFDocument::documentWithData(sharedFontFixture({"One", "Two"}, "Courier"), &result);
    ASSERT_TRUE(source);
    const std::weak_ptr<KVPDFDocument> sourceAlive = source;
    std::vector<std::shared_ptr<JXFolivoPage>> read;
    for (const auto &page : source->pages())
        read.push_back(JXFolivoPage::pageWith(page, nullptr));
    const auto made = target.pagesForInsertion(read, true);
    ASSERT_EQ(made.size(), 2u);
    read.clear();
    source.reset();
    EXPECT_TRUE(sourceAlive.expired()) << "the copies hold their objects in the target";

    const auto blank = JXFolivoPage::blankPageWithRect(QRectF(0, 0, 300, 200), &target);
    ASSERT_TRUE(blank);
    const std::weak_ptr<KVPDFDocument> blankAlive = blank->pdfPage()->heldDocument();
    EXPECT_FALSE(blankAlive.expired()) << "a page not yet in holds what it was read from";

    std::vector<std::shared_ptr<JXFolivoPage>> all = own;
    all.insert(all.end(), made.begin(), made.end());
    all.push_back(blank);
    target.setPages(all);
    EXPECT_TRUE(blankAlive.expired());
    EXPECT_TRUE(target.extraDocuments().empty());

    target.setPages(own);
    target.setPages(all);
    EXPECT_EQ(pageTexts(saved(target, dir, QStringLiteral("out.pdf"))), (QStringList{"Alpha", "One", "Two", ""}));
}

namespace {
// The names (T) of the fields the saved form's Fields lists, with their kids' names joined by
// dots, read from qpdf's objects: qpdf's own field list also counts widgets no field lists.
QStringList listedFieldNames(const QString &path)
{
    const ToolResult json = runTool(QStringLiteral("qpdf"), {QStringLiteral("--json"), QStringLiteral("--json-key=qpdf"), path});
    EXPECT_EQ(json.exitCode, 0) << json.err.toStdString();
    const QJsonObject objects = QJsonDocument::fromJson(json.out).object()["qpdf"].toArray().at(1).toObject();
    const auto value = [&objects](const QJsonValue &reference) {
        return objects["obj:" + reference.toString()].toObject()["value"];
    };
    const QJsonObject root = value(objects["trailer"].toObject()["value"].toObject()["/Root"]).toObject();
    QStringList names;
    std::function<void(const QJsonArray &, const QString &)> walk = [&](const QJsonArray &fields, const QString &prefix) {
        for (const QJsonValue &reference : fields) {
            const QJsonObject field = value(reference).toObject();
            const QString name = prefix + field["/T"].toString().mid(2);
            if (field.contains("/Kids") && value(field["/Kids"].toArray().at(0)).toObject().contains("/T"))
                walk(field["/Kids"].toArray(), name + u'.');
            else
                names << name;
        }
    };
    walk(value(root["/AcroForm"]).toObject()["/Fields"].toArray(), QString());
    names.sort();
    return names;
}
} // namespace

// A field copied from one document onto a page of another is a field of the document it is
// saved in: listed in its form's Fields beside the fields the document had. Left out of Fields, readers show its look but never fill it in, submit it or
// count it as a field.
TEST(JXFolivoPageImportTest, AFieldCopiedFromAnotherDocumentIsListedInTheSavedForm)
{
    // The page's one field, its widget a field of its own or the kid of one.
    const auto formFixture = [](const QByteArray &name, bool withForm, bool kid) {
        PdfBuilder builder;
        builder.add(1, withForm ? "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [100 0 R] >> >>"
                                : "<< /Type /Catalog /Pages 2 0 R >>");
        builder.add(2, "<< /Type /Pages /Kids [10 0 R] /Count 1 >>");
        const QByteArray widget = kid ? "101" : "100";
        builder.add(10, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [" + widget + " 0 R] >>");
        const QByteArray field = "/FT /Tx /T (" + name + ") /V (" + name + " value)";
        const QByteArray annotation = "/Type /Annot /Subtype /Widget /Rect [50 700 250 720] /P 10 0 R";
        if (kid) {
            builder.add(100, "<< " + field + " /Kids [101 0 R] >>");
            builder.add(101, "<< " + annotation + " /Parent 100 0 R >>");
        } else
            builder.add(100, "<< " + field + " " + annotation + " >>");
        return builder.build();
    };
    for (const bool targetHasForm : {true, false})
    for (const bool kid : {false, true}) {
        SCOPED_TRACE(targetHasForm ? "into a form" : "into a document without a form");
        SCOPED_TRACE(kid ? "a kid of its field" : "a field of its own");
        QTemporaryDir dir;
        JXFolivoDocument source;
        ASSERT_TRUE(source.readFromFile(writeFile(dir, QStringLiteral("source.pdf"), formFixture("Copied", true, kid)),
                                        JXFolivoDocument::pdfTypeName()));
        JXFolivoDocument target;
        ASSERT_TRUE(target.readFromFile(writeFile(dir, QStringLiteral("target.pdf"), formFixture("Own", targetHasForm, false)),
                                        JXFolivoDocument::pdfTypeName()));
        std::shared_ptr<JXFolivoImprint> copy;
        for (const auto &imprint : source.pages()[0]->imprints())
            if (std::dynamic_pointer_cast<JXFolivoAnnotationWidgetText>(imprint))
                copy = imprint->copy();
        ASSERT_TRUE(copy);
        copy->transform(QTransform::fromTranslate(0, -100));
        JXFolivoPage &page = *target.pages()[0];
        page.insertImprint(copy, page.imprints().size());
        const QString path = saved(target, dir, QStringLiteral("out.pdf"));
        // A document without a form gets one, its own widget's field listed in it too.
        EXPECT_EQ(listedFieldNames(path), (QStringList{"Copied", "Own"}));
    }
}

// Inserts one after another, as a script combining documents makes them, with a page turned
// between them: each insert writes only what it brings in and the turned page, the bytes hold
// the turn, and the saved file holds every page in order and each source's font once.
TEST(JXFolivoPageImportTest, ScriptedInsertsKeepEveryPageAndAnEditMadeBetweenThem)
{
    QTemporaryDir dir;
    JXFolivoDocument target;
    ASSERT_TRUE(target.readFromFile(writeFile(dir, QStringLiteral("target.pdf"), sharedFontFixture({"Alpha", "Omega"}, "Times-Roman")),
                                    JXFolivoDocument::pdfTypeName()));
    target.setPrompter(std::make_shared<JXScriptedPrompter>());
    JXFolivoDocument first;
    ASSERT_TRUE(first.readFromFile(writeFile(dir, QStringLiteral("first.pdf"), sharedFontFixture({"One", "Two"}, "Courier")),
                                   JXFolivoDocument::pdfTypeName()));
    JXFolivoDocument second;
    ASSERT_TRUE(second.readFromFile(writeFile(dir, QStringLiteral("second.pdf"), sharedFontFixture({"Three"}, "Helvetica")),
                                    JXFolivoDocument::pdfTypeName()));

    ASSERT_EQ(target.insertPagesInPages(first.pages(), target.pageCount()), 2u);
    target.pages()[0]->pdfPage()->setRotate(90);
    const qsizetype before = target.pdfDocument()->docData().size();
    ASSERT_EQ(target.insertPagesInPages(second.pages(), target.pageCount()), 1u);
    const QByteArray update = target.pdfDocument()->docData().mid(before);
    static const QRegularExpression pageDictionary(QStringLiteral("/Type\\s*/Page(?![A-Za-z])"));
    EXPECT_EQ(QString::fromLatin1(update).count(pageDictionary), 2) << "the turned page and the one brought in";
    // The bytes the pages draw from hold the turn (a save bakes turns through the pages above).
    const std::vector<QStringList> working =
        savechecks::pdfinfoBoxes(writeFile(dir, QStringLiteral("working.pdf"), target.pdfDocument()->docData()));
    ASSERT_EQ(working.size(), 5u);
    EXPECT_TRUE(working[0].contains(QStringLiteral("rot 90")));
    EXPECT_TRUE(working[1].contains(QStringLiteral("rot 0")));

    const QString out = dir.filePath(QStringLiteral("combined.pdf"));
    ASSERT_TRUE(target.saveForScript(out)) << target.saveError().toStdString();
    EXPECT_EQ(runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), out}).exitCode, 0);
    EXPECT_EQ(pageTexts(out), (QStringList{"Alpha", "Omega", "One", "Two", "Three"}));
    EXPECT_EQ(savechecks::pdfinfoPages(out), 5);
    const QStringList rows = fontRows(out);
    for (const QString &font : {QStringLiteral("Times-Roman"), QStringLiteral("Courier"), QStringLiteral("Helvetica")})
        EXPECT_EQ(rowsNaming(rows, font), 1) << font.toStdString() << '\n' << rows.join(u'\n').toStdString();
}
