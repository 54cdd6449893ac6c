// The program's own plug-ins driven as a user drives them: an arrow-key step typed into the
// General pane moves a selected line by that much, and the print options tab's choices decide
// what the printed sheets hold, on a file and on a print queue.
#include "support/JXTestCupsd.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"
#include "support/FolivoTestPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// folivo-shot runs with settings of its own, so each run starts from the shipped defaults.
ToolResult runShot(const QString &file, const QStringList &steps, const QString &out)
{
    return runTool(FOLIVO_SHOT, QStringList{file} + steps + QStringList{QStringLiteral("-o"), out, QStringLiteral("--dump-rects")});
}

// The corpus's free-text file, flagged for printing as it comes, and the same bytes with the
// flag cleared; both empty when the corpus does not hold it.
std::pair<QString, QString> freeTextFiles(const QTemporaryDir &folder)
{
    const QString source = QDir(FOLIVO_DEFAULT_CORPUS).filePath(QStringLiteral("pdfjs/annotation-freetext.pdf"));
    if (!QFileInfo::exists(source))
        return {};
    const QString flagged = folder.filePath(QStringLiteral("flagged.pdf"));
    const ToolResult qdf = runTool(QStringLiteral("qpdf"), {QStringLiteral("--qdf"), QStringLiteral("--object-streams=disable"), source, flagged});
    EXPECT_EQ(qdf.exitCode, 0) << qdf.err.toStdString();
    QFile qdfFile(flagged);
    EXPECT_TRUE(qdfFile.open(QIODevice::ReadOnly));
    QByteArray bytes = qdfFile.readAll();
    EXPECT_EQ(bytes.count("/F 4\n"), 2);
    // The same length, so the cross-reference still holds.
    return {flagged, writeFile(folder, QStringLiteral("unflagged.pdf"), bytes.replace("/F 4\n", "/F 0\n"))};
}

// A text box typed onto the first page, with added objects only and comments as given, then
// printed to DEST (a file or a queue).
QStringList boxPrintedTo(const QString &destination, const QString &comments)
{
    return {QStringLiteral("zoom=1"), QStringLiteral("tool=2,20"), QStringLiteral("click=100,300"),
            QStringLiteral("type=Boxed words"), QStringLiteral("printoption=printImprintsOnly,on"),
            QStringLiteral("printoption=printComments,") + comments, QStringLiteral("print=") + destination};
}

// The printed PDF's non-empty lines as pdftotext reads them.
QStringList printedLines(const QString &pdf)
{
    const ToolResult text = runTool(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    EXPECT_EQ(text.exitCode, 0) << text.err.toStdString();
    QStringList lines;
    for (const QString &line : QString::fromUtf8(text.out).split(u'\n'))
        if (!QString(line).remove(u'\f').trimmed().isEmpty())
            lines << QString(line).remove(u'\f').trimmed();
    return lines;
}

} // namespace

TEST(JXFolivoPluginsShotTest, AnArrowKeyStepTypedIntoTheGeneralPaneMovesTheSelectionByIt)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString file = writeFile(folder, QStringLiteral("blank.pdf"), PdfBuilder::withPages(1).build());
    const QStringList drawn{QStringLiteral("line=100,500:400,540"), QStringLiteral("click=250,520")};
    const auto leftEdge = [&](const QStringList &steps, const QString &name) {
        const QString out = folder.filePath(name);
        const ToolResult result = runShot(file, drawn + steps, out);
        EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
        QFile rects(QDir(out).filePath(QStringLiteral("rects.json")));
        EXPECT_TRUE(rects.open(QIODevice::ReadOnly));
        const QJsonArray selection = QJsonDocument::fromJson(rects.readAll()).object().value(QStringLiteral("selection")).toArray();
        EXPECT_EQ(selection.size(), 1);
        return selection.isEmpty() ? qQNaN() : selection[0].toObject().value(QStringLiteral("bounds")).toArray()[0].toDouble();
    };
    const double before = leftEdge({}, QStringLiteral("drawn"));
    const double after = leftEdge({QStringLiteral("menu=Edit/Preferences…"), QStringLiteral("prefspane=0"),
                                   QStringLiteral("prefset=keyboardIncrement,0.5"), QStringLiteral("key=Right")},
                                  QStringLiteral("nudged"));
    EXPECT_NEAR(after - before, 0.5, 1e-4);
}

// The free text of the file is flagged for printing and prints whatever comments say; with the
// flag cleared it prints only with comments.
TEST(JXFolivoPluginsShotTest, AddedObjectsOnlyPrintsTheTextBoxAndCommentsDecideOnAnUnflaggedFreeText)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const auto [flagged, unflagged] = freeTextFiles(folder);
    if (flagged.isEmpty())
        GTEST_SKIP() << "pdfjs/annotation-freetext.pdf is not in the corpus";
    ASSERT_FALSE(::testing::Test::HasFailure());
    struct Row {
        const char *name;
        QString file;
        QString comments;
        bool freeText; // the annotation's words "FreeText content" on the sheet
    };
    const Row rows[] = {
        {"flagged for printing, comments off", flagged, QStringLiteral("off"), true},
        {"not flagged, comments off", unflagged, QStringLiteral("off"), false},
        {"not flagged, comments on", unflagged, QStringLiteral("on"), true},
    };
    int run = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QString out = folder.filePath(QStringLiteral("shots-%1").arg(++run));
        const QString printed = folder.filePath(QStringLiteral("printed-%1.pdf").arg(run));
        const ToolResult result = runShot(row.file, boxPrintedTo(printed, row.comments), out);
        ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
        EXPECT_TRUE(QFileInfo::exists(QDir(out).filePath(QStringLiteral("print-options-1.png"))));
        const QStringList lines = printedLines(printed);
        EXPECT_TRUE(lines.contains(QStringLiteral("Boxed words"))) << lines.join(u'|').toStdString();
        EXPECT_FALSE(lines.contains(QStringLiteral("FreeText"))) << "the page's own words are left out: " << lines.join(u'|').toStdString();
        EXPECT_EQ(lines.contains(QStringLiteral("FreeText content")), row.freeText) << lines.join(u'|').toStdString();
    }
}

// The same choices sent to a print queue: the job the scheduler prints holds the box's words and
// nothing of the page or its unflagged free text.
TEST(JXFolivoPluginsShotTest, AddedObjectsOnlyReachesAPrintQueueAsTheTextBoxAlone)
{
    if (!JXTestCupsd::installed())
        GTEST_SKIP() << JXTestCupsd::missing().toStdString();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString unflagged = freeTextFiles(folder).second;
    if (unflagged.isEmpty())
        GTEST_SKIP() << "pdfjs/annotation-freetext.pdf is not in the corpus";
    ASSERT_FALSE(::testing::Test::HasFailure());
    JXTestCupsd cupsd;
    ASSERT_TRUE(cupsd.running()) << cupsd.failure().toStdString();
    const QString queue = QStringLiteral("folivo-test");
    ASSERT_TRUE(cupsd.addQueue(queue, true)) << cupsd.failure().toStdString();

    const QString out = folder.filePath(QStringLiteral("shots"));
    const ToolResult result = runShot(unflagged, boxPrintedTo(queue, QStringLiteral("off")), out);
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_TRUE(QFileInfo::exists(QDir(out).filePath(QStringLiteral("print-options-1.png"))));
    const QByteArray printed = cupsd.waitForOutput(queue, 1);
    ASSERT_FALSE(printed.isEmpty()) << cupsd.failure().toStdString();
    EXPECT_EQ(printedLines(writeFile(folder, QStringLiteral("queued.pdf"), printed)), QStringList{QStringLiteral("Boxed words")});
}
