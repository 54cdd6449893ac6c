// The program's own plug-ins driven as a user drives them: an arrow-key step typed into the
// General pane moves a selected line by that much, and the print options tab's choices decide
// what the printed sheets hold.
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
    const QString source = QDir(FOLIVO_DEFAULT_CORPUS).filePath(QStringLiteral("pdfjs/annotation-freetext.pdf"));
    if (!QFileInfo::exists(source))
        GTEST_SKIP() << source.toStdString() << " is not here";
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString flagged = folder.filePath(QStringLiteral("flagged.pdf"));
    const ToolResult qdf = runTool(QStringLiteral("qpdf"), {QStringLiteral("--qdf"), QStringLiteral("--object-streams=disable"), source, flagged});
    ASSERT_EQ(qdf.exitCode, 0) << qdf.err.toStdString();
    QFile qdfFile(flagged);
    ASSERT_TRUE(qdfFile.open(QIODevice::ReadOnly));
    QByteArray bytes = qdfFile.readAll();
    ASSERT_EQ(bytes.count("/F 4\n"), 2);
    // The same length, so the cross-reference still holds.
    const QString unflagged = writeFile(folder, QStringLiteral("unflagged.pdf"), bytes.replace("/F 4\n", "/F 0\n"));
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
        const ToolResult result =
            runShot(row.file,
                    {QStringLiteral("zoom=1"), QStringLiteral("tool=2,20"), QStringLiteral("click=100,300"),
                     QStringLiteral("type=Boxed words"), QStringLiteral("printoption=printImprintsOnly,on"),
                     QStringLiteral("printoption=printComments,") + row.comments, QStringLiteral("print=") + printed},
                    out);
        ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
        EXPECT_TRUE(QFileInfo::exists(QDir(out).filePath(QStringLiteral("print-options-1.png"))));
        const ToolResult text = runTool(QStringLiteral("pdftotext"), {printed, QStringLiteral("-")});
        ASSERT_EQ(text.exitCode, 0) << text.err.toStdString();
        QStringList lines;
        for (const QString &line : QString::fromUtf8(text.out).split(u'\n'))
            if (!QString(line).remove(u'\f').trimmed().isEmpty())
                lines << QString(line).remove(u'\f').trimmed();
        EXPECT_TRUE(lines.contains(QStringLiteral("Boxed words"))) << lines.join(u'|').toStdString();
        EXPECT_FALSE(lines.contains(QStringLiteral("FreeText"))) << "the page's own words are left out: " << lines.join(u'|').toStdString();
        EXPECT_EQ(lines.contains(QStringLiteral("FreeText content")), row.freeText) << lines.join(u'|').toStdString();
    }
}
