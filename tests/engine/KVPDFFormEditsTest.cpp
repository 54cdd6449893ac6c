// Content edits inside forms: a form drawn elsewhere too (by another page, twice on one page,
// through another form) keeps its words there; the step and its undo and redo, saved and read
// back by the engine, with qpdf checking the saved files.
#include "KVPDFContentEdits.h"
#include "KVPDFDocument.h"
#include "KVPDFFilters.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectStream.h"
#include "KVPDFPage.h"
#include "KVPDFRedaction.h"
#include "support/ContentEditPdf.h"
#include "support/OpenedPdf.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QRectF>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using contentEditPdf::clearingUnder;
using contentEditPdf::kFormKeys;
using contentEditPdf::kHelvetica;
using contentEditPdf::streamObject;

// Page 1 draws Fm1 ("SECRET" in 24 pt at 72, 700), Lh ("LETTER" in 12 pt at its origin) at
// (72, 100) and at (300, 100), and Out, which draws In ("INNER" in 12 pt at 72, 400); page 2
// draws Fm1 and Out. Both pages use the resources of object 8; In takes its caller's.
// `sharedContent`: both pages draw page 1's content stream. `pageKeys`: more entries of both.
// `secondContent`, `secondResources`: page 2's own.
QByteArray formFile(bool sharedContent = false, const QByteArray &pageKeys = {},
                    const QByteArray &secondContent = "/Fm1 Do /Out Do\n", const QByteArray &secondResources = "8 0 R")
{
    PdfBuilder builder = PdfBuilder::withPages(2);
    builder.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources 8 0 R /Contents 5 0 R " + pageKeys + " >>");
    builder.add(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources " + secondResources + " /Contents "
                       + QByteArray(sharedContent ? "5 0 R" : "6 0 R") + " " + pageKeys + " >>");
    builder.add(5, streamObject("", "/Fm1 Do q 1 0 0 1 72 100 cm /Lh Do Q q 1 0 0 1 300 100 cm /Lh Do Q /Out Do\n"
                                    "BT /F1 12 Tf 72 50 Td (Own) Tj ET\n"));
    builder.add(6, streamObject("", secondContent));
    builder.add(8, "<< /Font << /F1 10 0 R >> /XObject << /Fm1 12 0 R /Lh 13 0 R /Out 14 0 R >> >>");
    builder.add(10, kHelvetica);
    builder.add(12,
                streamObject(kFormKeys + " /Resources << /Font << /F1 10 0 R >> >>", "BT /F1 24 Tf 72 700 Td (SECRET) Tj ET\n"));
    builder.add(13, streamObject(kFormKeys + " /Resources << /Font << /F1 10 0 R >> >>", "BT /F1 12 Tf 0 0 Td (LETTER) Tj ET\n"));
    builder.add(14, streamObject(kFormKeys + " /Resources << /Font << /F1 10 0 R >> /XObject << /In 15 0 R >> >>", "/In Do\n"));
    builder.add(15, streamObject(kFormKeys, "BT /F1 12 Tf 72 400 Td (INNER) Tj ET\n"));
    return builder.build();
}

// The engine's text of each page of the document as saved and read again.
struct Saved {
    QByteArray bytes;
    std::vector<QString> pages;
};

Saved saved(KVPDFDocument &document, const QString &path)
{
    Saved out;
    EXPECT_TRUE(document.updateDocData());
    EXPECT_TRUE(document.writeUpdatedDocument(path, {{QStringLiteral("compression"), 0}}));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    out.bytes = file.readAll();
    auto again = openPdf(out.bytes);
    for (size_t index = 0; again && index < again->pageCount(); ++index) {
        const std::shared_ptr<KVPDFPage> page = again->pageAtIndex(index);
        page->prepareForSelection();
        out.pages.push_back(page->pageString());
    }
    return out;
}

QByteArray withoutID(QByteArray bytes)
{
    const qsizetype at = bytes.lastIndexOf("/ID [");
    const qsizetype end = at < 0 ? -1 : bytes.indexOf(']', at);
    return end < 0 ? bytes : bytes.remove(at, end + 1 - at);
}

void expectClean(const QString &path)
{
    const ToolResult check = runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), path});
    EXPECT_EQ(check.exitCode, 0) << check.out.constData() << check.err.constData();
    EXPECT_FALSE(check.err.contains("WARNING")) << check.err.constData();
}

} // namespace

TEST(KVPDFFormEditsTest, AFormDrawnElsewhereKeepsItsWordsThereAndTheStepGoesBackAndComesAgain)
{
    struct Row {
        const char *name;
        bool sharedContent;
        QRectF box;
        QString word;
        // How often the word is left on pages 1 and 2.
        int leftOnFirst, leftOnSecond;
        size_t formCopies;
        bool contentCopied;
    } rows[] = {
        {"a form both pages draw", false, QRectF(80, 695, 40, 20), QStringLiteral("SECRET"), 0, 1, 1, false},
        {"one of two placements of a letterhead on one page", false, QRectF(80, 98, 10, 10), QStringLiteral("LETTER"), 1, 0, 1,
         false},
        {"the other placement", false, QRectF(305, 98, 10, 10), QStringLiteral("LETTER"), 1, 0, 1, false},
        {"a form drawn through a form both pages draw", false, QRectF(80, 398, 10, 10), QStringLiteral("INNER"), 0, 1, 2, false},
        {"a form drawn by a content stream both pages draw", true, QRectF(80, 695, 40, 20), QStringLiteral("SECRET"), 0, 1, 1,
         true},
    };
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QByteArray data = formFile(row.sharedContent);
        auto plainDocument = openPdf(data);
        const Saved plain = saved(*plainDocument, folder.filePath(QStringLiteral("plain.pdf")));
        ASSERT_EQ(plain.pages.size(), 2u);
        const int onFirst = int(plain.pages[0].count(row.word));
        const int onSecond = int(plain.pages[1].count(row.word));

        auto document = openPdf(data);
        const std::shared_ptr<KVPDFPage> page = document->pageAtIndex(0);
        const std::vector<KVPDFEditRecord> edits = clearingUnder(*page, row.box);
        ASSERT_EQ(edits.size(), 1u);
        ASSERT_FALSE(edits[0].placement.empty());
        const uint64_t form = edits[0].contentObject->objectNumber();
        const QByteArray formBytes = edits[0].contentObject->rawData();
        KVPDFContentSnapshot before;
        ASSERT_EQ(KVPDFApplyContentEdits(*page, edits, &before), KVPDFContentEditResult::Applied);
        EXPECT_EQ(before.copies.size(), row.formCopies + (row.contentCopied ? 1 : 0));
        EXPECT_TRUE(before.resourcesChanged);
        // The form itself is as it was.
        EXPECT_EQ(kv_cast<KVPDFObjectStream>(document->resolveObject(form, 0))->rawData(), formBytes);

        const QString editedPath = folder.filePath(QStringLiteral("edited.pdf"));
        const Saved edited = saved(*document, editedPath);
        ASSERT_EQ(edited.pages.size(), 2u);
        EXPECT_EQ(int(edited.pages[0].count(row.word)), row.leftOnFirst) << edited.pages[0].toStdString();
        EXPECT_EQ(int(edited.pages[1].count(row.word)), onSecond) << edited.pages[1].toStdString();
        EXPECT_EQ(onFirst - 1, row.leftOnFirst);
        EXPECT_EQ(onSecond, row.leftOnSecond);
        // Everything else on the pages stays.
        for (const QString &other :
             {QStringLiteral("SECRET"), QStringLiteral("LETTER"), QStringLiteral("INNER"), QStringLiteral("Own")})
            if (other != row.word) {
                EXPECT_EQ(edited.pages[0].count(other), plain.pages[0].count(other)) << other.toStdString();
                EXPECT_EQ(edited.pages[1].count(other), plain.pages[1].count(other)) << other.toStdString();
            }
        expectClean(editedPath);

        // Undone: the very file the document gave before (but for the ID, which each opening makes).
        ASSERT_TRUE(KVPDFRestoreContent(*page, before));
        const Saved undone = saved(*document, folder.filePath(QStringLiteral("undone.pdf")));
        EXPECT_EQ(withoutID(undone.bytes), withoutID(plain.bytes));
        for (const KVPDFContentSnapshot::Copy &copy : before.copies)
            EXPECT_FALSE(document->resolveObject(copy.number, 0));

        // Redone with the step's numbers: the same copies under the same numbers, the same file.
        KVPDFContentSnapshot again;
        ASSERT_EQ(KVPDFApplyContentEdits(*page, edits, &again, before.joinedNumber, before.copyNumbers()),
                  KVPDFContentEditResult::Applied);
        ASSERT_EQ(again.copies.size(), before.copies.size());
        for (size_t k = 0; k < again.copies.size(); ++k)
            EXPECT_EQ(again.copies[k].number, before.copies[k].number);
        const Saved redone = saved(*document, folder.filePath(QStringLiteral("redone.pdf")));
        EXPECT_EQ(redone.bytes, edited.bytes);
    }
}

TEST(KVPDFFormEditsTest, BothPlacementsUnderOneBoxGetACopyEachAndOnlyThePlacementsDoChanges)
{
    auto document = openPdf(formFile());
    const std::shared_ptr<KVPDFPage> page = document->pageAtIndex(0);
    // One box over both letterheads.
    const std::vector<KVPDFEditRecord> edits = clearingUnder(*page, QRectF(80, 98, 230, 10));
    ASSERT_EQ(edits.size(), 2u);
    KVPDFContentSnapshot before;
    ASSERT_EQ(KVPDFApplyContentEdits(*page, edits, &before), KVPDFContentEditResult::Applied);
    ASSERT_EQ(before.copies.size(), 2u);
    EXPECT_EQ(before.copies[0].original, before.copies[1].original);
    EXPECT_NE(before.copies[0].number, before.copies[1].number);
    const std::map<uint64_t, uint64_t> numbers = before.copyNumbers();
    EXPECT_EQ(numbers.size(), 2u);
    ASSERT_TRUE(document->updateDocData());
    const QByteArray content = page->contentStreams().at(0)->decodedData();
    EXPECT_TRUE(content.contains("/FolivoForm1 Do")) << content.constData();
    EXPECT_TRUE(content.contains("/FolivoForm2 Do")) << content.constData();
    EXPECT_FALSE(content.contains("/Lh Do"));
    EXPECT_TRUE(content.contains("/Fm1 Do"));
    page->prepareForSelection();
    EXPECT_FALSE(page->pageString().contains(QStringLiteral("LETTER")));
    // The resources other pages use are as they were.
    const auto shared = kv_cast<KVPDFObjectDictionary>(document->resolveObject(8, 0));
    ASSERT_TRUE(shared);
    const auto xObjects = kv_cast<KVPDFObjectDictionary>(shared->resolvedObjectForKey("XObject"));
    ASSERT_TRUE(xObjects);
    EXPECT_FALSE(xObjects->objectForKey("FolivoForm1"));
}

TEST(KVPDFFormEditsTest, AFormDrawnOnlyWhereTheBoxesAreLeavesTheSavedFileWithItsWords)
{
    // Page 2 draws nothing and names nothing: Fm1 and Out (with In) are drawn once, by page 1, and go from the
    // file with their words once their copies stand in for them; the letterhead's other
    // placement keeps it.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    auto document = openPdf(formFile(false, {}, " ", "<< >>"));
    const std::shared_ptr<KVPDFPage> page = document->pageAtIndex(0);
    std::vector<KVPDFEditRecord> edits;
    for (const QRectF &box : {QRectF(80, 695, 40, 20), QRectF(80, 398, 10, 10), QRectF(80, 98, 10, 10)})
        for (KVPDFEditRecord &edit : clearingUnder(*page, box))
            edits.push_back(std::move(edit));
    ASSERT_EQ(edits.size(), 3u);
    KVPDFContentSnapshot before;
    ASSERT_EQ(KVPDFApplyContentEdits(*page, edits, &before), KVPDFContentEditResult::Applied);
    const QString path = folder.filePath(QStringLiteral("edited.pdf"));
    const Saved edited = saved(*document, path);
    ASSERT_EQ(edited.pages.size(), 2u);
    EXPECT_EQ(edited.pages[0].count(QStringLiteral("LETTER")), 1);
    const ToolResult expanded = runTool(
        QStringLiteral("qpdf"), {QStringLiteral("--qdf"), QStringLiteral("--object-streams=disable"), path, QStringLiteral("-")});
    ASSERT_EQ(expanded.exitCode, 0) << expanded.err.constData();
    EXPECT_FALSE(expanded.out.contains("SECRET"));
    EXPECT_FALSE(expanded.out.contains("INNER"));
    EXPECT_EQ(expanded.out.count("(LETTER)"), 1);
    EXPECT_TRUE(expanded.out.contains("(Own)"));
    expectClean(path);
}

TEST(KVPDFFormEditsTest, AStepMadeBeforeATurnWasBakedInGoesBackAndComesAgainInsideTheTurn)
{
    // A save that bakes the turn and then fails to write keeps the history: page 1's content
    // stream is wrapped in the turn's, and the Do the step renamed is still in it.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    auto document = openPdf(formFile(false, "/Rotate 90"));
    const std::shared_ptr<KVPDFPage> page = document->pageAtIndex(0);
    const std::vector<KVPDFEditRecord> edits = clearingUnder(*page, QRectF(80, 695, 40, 20));
    ASSERT_EQ(edits.size(), 1u);
    KVPDFContentSnapshot before;
    ASSERT_EQ(KVPDFApplyContentEdits(*page, edits, &before), KVPDFContentEditResult::Applied);
    ASSERT_TRUE(document->updateDocData());
    KVPDFPage::RotationBakeShared pass;
    for (const auto &each : document->pages())
        ASSERT_TRUE(each->bakeRotation({}, &pass));
    ASSERT_TRUE(document->updateDocData());

    ASSERT_TRUE(KVPDFRestoreContent(*page, before));
    const Saved undone = saved(*document, folder.filePath(QStringLiteral("undone.pdf")));
    ASSERT_EQ(undone.pages.size(), 2u);
    EXPECT_TRUE(undone.pages[0].contains(QStringLiteral("SECRET")));

    KVPDFContentSnapshot again;
    ASSERT_EQ(KVPDFApplyContentEdits(*page, edits, &again, before.joinedNumber, before.copyNumbers()),
              KVPDFContentEditResult::Applied);
    const QString redonePath = folder.filePath(QStringLiteral("redone.pdf"));
    const Saved redone = saved(*document, redonePath);
    ASSERT_EQ(redone.pages.size(), 2u);
    EXPECT_FALSE(redone.pages[0].contains(QStringLiteral("SECRET"))) << redone.pages[0].toStdString();
    EXPECT_TRUE(redone.pages[0].contains(QStringLiteral("Own")));
    EXPECT_TRUE(redone.pages[1].contains(QStringLiteral("SECRET")));
    expectClean(redonePath);
    EXPECT_TRUE(KVPDFRestoreContent(*page, again));
}

TEST(KVPDFFormEditsTest, AFormThatCannotBeEditedWholeRefusesTheStepAndChangesNothing)
{
    // Fm1 draws "SECRET" and, in the cyclic file, itself; in the other its data stops short.
    const auto file = [](const QByteArray &form) {
        PdfBuilder builder = PdfBuilder::withPages(
            1, "/MediaBox [0 0 612 792] /Resources << /Font << /F1 10 0 R >> /XObject << /Fm1 12 0 R >> >> /Contents 5 0 R");
        builder.add(5, streamObject("", "/Fm1 Do\n"));
        builder.add(10, kHelvetica);
        builder.add(12, form);
        return builder.build();
    };
    const QByteArray text = "BT /F1 24 Tf 72 700 Td (SECRET) Tj ET\n";
    const QByteArray deflated = KVPDFDeflate(text + text + text + text).data;
    struct Row {
        const char *name;
        QByteArray data;
        KVPDFContentEditResult result;
    } rows[] = {
        {"a form that draws itself",
         file(streamObject(kFormKeys + " /Resources << /Font << /F1 10 0 R >> /XObject << /Fm1 12 0 R >> >>",
                           text + "q 0.5 0 0 0.5 0 0 cm /Fm1 Do Q\n")),
         KVPDFContentEditResult::NotDecoded},
        {"a form whose data stops short",
         file(streamObject(kFormKeys + " /Filter /FlateDecode /Resources << /Font << /F1 10 0 R >> >>",
                           deflated.left(deflated.size() - 8))),
         KVPDFContentEditResult::NotDecoded},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        auto document = openPdf(row.data);
        const std::shared_ptr<KVPDFPage> page = document->pageAtIndex(0);
        // Every run under the box: in the cyclic file, the one drawn through the form again too.
        std::vector<KVPDFEditRecord> edits = clearingUnder(*page, QRectF(0, 0, 612, 792));
        ASSERT_FALSE(edits.empty());
        const QByteArray before = document->currentDataWithImprints(true);
        const KVPDFObjectPtr resources = page->pageDictionary()->objectForKey("Resources");
        KVPDFContentSnapshot snapshot;
        EXPECT_EQ(KVPDFApplyContentEdits(*page, edits, &snapshot), row.result);
        EXPECT_TRUE(snapshot.isEmpty());
        EXPECT_EQ(page->pageDictionary()->objectForKey("Resources"), resources);
        ASSERT_TRUE(document->updateDocData());
        EXPECT_EQ(document->currentDataWithImprints(true), before);
    }
}
