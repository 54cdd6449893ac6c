// The shipped "Combine PDFs" and "Split PDF" run from the Scripts menu of the real program, as a
// user runs them, through folivo-shot on a private session bus; their files read back by the
// peer tools. Split's way out of a failure runs against a stand-in client that fails on cue.
#include "support/FolivoTestPaths.h"
#include "support/JXTestSessionBus.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

int pdfPages(const QString &path)
{
    static const QRegularExpression pages(QStringLiteral(R"(Pages:\s+(\d+))"));
    return pages.match(QString::fromUtf8(runTool(QStringLiteral("pdfinfo"), {path}).out)).captured(1).toInt();
}

QByteArray pageText(const QString &path, int page)
{
    return runTool(QStringLiteral("pdftotext"), {QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"), QString::number(page), path,
                                                 QStringLiteral("-")})
        .out;
}

// Each font pdffonts lists, by its name, type and encoding (object numbers differ between files),
// with how many times it is listed.
QMap<QString, int> listedFonts(const QString &path)
{
    QMap<QString, int> fonts;
    const QStringList lines = QString::fromUtf8(runTool(QStringLiteral("pdffonts"), {path}).out).split(u'\n');
    if (lines.size() < 2)
        return fonts;
    // The rule under the heading gives the columns' widths.
    const QStringList rules = lines[1].split(u' ', Qt::SkipEmptyParts);
    for (const QString &line : lines.mid(2)) {
        if (line.trimmed().isEmpty())
            continue;
        QStringList key;
        qsizetype at = 0;
        for (qsizetype column = 0; column < 3 && column < rules.size(); ++column) {
            key << line.mid(at, rules[column].size()).trimmed();
            at += rules[column].size() + 1;
        }
        ++fonts[key.join(u'|')];
    }
    return fonts;
}

class FolivoShippedScriptsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!JXTestSessionBus::installed())
            GTEST_SKIP() << JXTestSessionBus::missing().toStdString();
        tracemonkey = corpusDir() + QStringLiteral("/pdfjs/tracemonkey.pdf");
        if (!QFile::exists(tracemonkey))
            GTEST_SKIP() << "no corpus at " << corpusDir().toStdString();
        bus = std::make_unique<JXTestSessionBus>();
        ASSERT_TRUE(bus->running()) << bus->failure().toStdString();
        // No open panel waits at start.
        QDir().mkpath(home.filePath(QStringLiteral(".config/quorvane")));
        QFile settings(home.filePath(QStringLiteral(".config/quorvane/Folivo.json")));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write(QJsonDocument(QJsonObject{{"doNotOpenFileDialogAtStart", "FALSE"}}).toJson());
    }
    // Pages FIRST to LAST of the tracemonkey paper, as a file of their own.
    QString excerpt(const QString &name, int first, int last)
    {
        const QString path = work.filePath(name);
        const ToolResult made = runTool(QStringLiteral("qpdf"), {QStringLiteral("--empty"), QStringLiteral("--pages"), tracemonkey,
                                                                 QStringLiteral("%1-%2").arg(first).arg(last), QStringLiteral("--"), path});
        EXPECT_EQ(made.exitCode, 0) << made.err.toStdString();
        return path;
    }
    // A start of the program with these steps; pictures and the report in `out`.
    ToolResult shoot(const QStringList &steps, const QString &out)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        environment.remove(QStringLiteral("XDG_DATA_DIRS"));
        environment.remove(QStringLiteral("FOLIVO_BUS_NAME"));
        environment.remove(QStringLiteral("FOLIVO_DOCUMENT"));
        return runTool(FOLIVO_SHOT, QStringList{QStringLiteral("--startup")} + steps + QStringList{QStringLiteral("-o"), out}, 240000,
                       &environment);
    }

    QString tracemonkey;
    std::unique_ptr<JXTestSessionBus> bus;
    QTemporaryDir home;
    QTemporaryDir runtime;
    QTemporaryDir work;
    QTemporaryDir shots;
};

} // namespace

TEST_F(FolivoShippedScriptsTest, CombineJoinsTheOpenDocumentsInWindowOrderWithEachFontOncePerSource)
{
    const QString a = excerpt(QStringLiteral("a.pdf"), 1, 5);
    const QString b = excerpt(QStringLiteral("b.pdf"), 6, 10);
    const QString out = work.filePath(QStringLiteral("out.pdf"));
    const ToolResult shot = shoot({QStringLiteral("open=") + a, QStringLiteral("open=") + b, QStringLiteral("menu=Scripts/Combine PDFs"),
                                   QStringLiteral("waitscripts"), QStringLiteral("save=") + out},
                                  shots.path());
    ASSERT_EQ(shot.exitCode, 0) << shot.err.toStdString();
    EXPECT_EQ(pdfPages(out), 10);
    // a's pages, then b's; the new document's blank page is gone.
    EXPECT_EQ(pageText(out, 1), pageText(a, 1));
    EXPECT_EQ(pageText(out, 6), pageText(b, 1));
    EXPECT_EQ(pageText(out, 10), pageText(b, 5));
    // A font is written once for each source file that uses it, never once per page.
    const QMap<QString, int> inA = listedFonts(a), inB = listedFonts(b), combined = listedFonts(out);
    EXPECT_GT(combined.size(), 5);
    for (auto it = combined.begin(); it != combined.end(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        EXPECT_EQ(it.value(), int(inA.contains(it.key())) + int(inB.contains(it.key())));
    }
    // Shown unsaved until the save step: the sources were left as they were.
    EXPECT_EQ(pdfPages(a), 5);
    EXPECT_EQ(pdfPages(b), 5);
}

TEST_F(FolivoShippedScriptsTest, SplitWritesAFilePerPageIntoANewFolderAndRefusesAnExistingOne)
{
    const QString c = excerpt(QStringLiteral("c.pdf"), 1, 3);
    const QDir pages(work.filePath(QStringLiteral("c pages")));
    const QStringList split{QStringLiteral("open=") + c, QStringLiteral("menu=Scripts/Split PDF"), QStringLiteral("waitscripts")};

    // A folder of that name already: the script says so, writes nothing, and its alert shows.
    ASSERT_TRUE(QDir().mkpath(pages.path()));
    ASSERT_TRUE(QFile(pages.filePath(QStringLiteral("mine.txt"))).open(QIODevice::WriteOnly));
    const QString refusedShots = shots.filePath(QStringLiteral("refused"));
    const ToolResult refused = shoot(split, refusedShots);
    EXPECT_EQ(refused.exitCode, 2) << refused.err.toStdString();
    EXPECT_TRUE(refused.err.contains("Split PDF: \"" + pages.path().toUtf8() + "\" exists already; nothing was written."))
        << refused.err.toStdString();
    EXPECT_TRUE(refused.err.contains("dismissed \"The script “Split PDF” failed (exit status 1).\"")) << refused.err.toStdString();
    EXPECT_TRUE(QFileInfo::exists(QDir(refusedShots).filePath(QStringLiteral("alert.png"))));
    EXPECT_EQ(pages.entryList(QDir::Files), QStringList{QStringLiteral("mine.txt")});

    ASSERT_TRUE(QDir(pages).removeRecursively());
    const ToolResult done = shoot(split, shots.filePath(QStringLiteral("done")));
    ASSERT_EQ(done.exitCode, 0) << done.err.toStdString();
    EXPECT_EQ(pages.entryList(QDir::Files, QDir::Name), (QStringList{QStringLiteral("c 1.pdf"), QStringLiteral("c 2.pdf"), QStringLiteral("c 3.pdf")}));
    for (int page = 1; page <= 3; ++page) {
        SCOPED_TRACE(page);
        const QString single = pages.filePath(QStringLiteral("c %1.pdf").arg(page));
        EXPECT_EQ(pdfPages(single), 1);
        EXPECT_EQ(pageText(single, 1), pageText(c, page));
        EXPECT_FALSE(pageText(single, 1).trimmed().isEmpty());
    }
}

TEST_F(FolivoShippedScriptsTest, SplitOfADocumentWithoutAFileWritesNothingAndSaysWhy)
{
    const QString out = shots.filePath(QStringLiteral("untitled"));
    const ToolResult shot = shoot({QStringLiteral("menu=File/New One-Page Document"), QStringLiteral("menu=Scripts/Split PDF"),
                                   QStringLiteral("waitscripts")},
                                  out);
    EXPECT_EQ(shot.exitCode, 2) << shot.err.toStdString();
    EXPECT_TRUE(shot.err.contains("Split PDF: the document has no file yet.")) << shot.err.toStdString();
    EXPECT_TRUE(shot.err.contains("dismissed \"The script “Split PDF” failed (exit status 1).\"")) << shot.err.toStdString();
    EXPECT_TRUE(QFileInfo::exists(QDir(out).filePath(QStringLiteral("alert.png"))));
    EXPECT_TRUE(QDir(work.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

namespace {

// A stand-in client in `bin` of `work`, ahead of the real one on PATH: the shell's `script`,
// which may log each call's arguments to the file LOG.
QProcessEnvironment standInClient(const QTemporaryDir &work, const char *script)
{
    QDir(work.path()).mkdir(QStringLiteral("bin"));
    QFile client(work.filePath(QStringLiteral("bin/folivo-script")));
    if (client.open(QIODevice::WriteOnly)) {
        client.write(script);
        client.close();
        client.setPermissions(client.permissions() | QFileDevice::ExeOwner);
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PATH"), work.filePath(QStringLiteral("bin")) + u':' + environment.value(QStringLiteral("PATH")));
    environment.insert(QStringLiteral("LOG"), work.filePath(QStringLiteral("calls")));
    return environment;
}

// The calls the stand-in logged, one a line.
QStringList loggedCalls(const QTemporaryDir &work)
{
    QFile calls(work.filePath(QStringLiteral("calls")));
    if (!calls.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(calls.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

QString shippedScript(const QString &name) { return FOLIVO_TEST_DATA + QStringLiteral("/../../resources/Scripts/") + name; }

} // namespace

// "Split PDF" works a few documents side by side. A page that cannot be written, whichever
// document carried it, ends it with every page file gone again, its folder too, and each
// document it made closed. The client is a stand-in that fails one page's save.
TEST(FolivoSplitScriptTest, APageThatCannotBeWrittenLeavesNoFileAndNoDocumentBehind)
{
    const QString script = shippedScript(QStringLiteral("Split PDF.sh"));
    ASSERT_TRUE(QFileInfo::exists(script)) << script.toStdString();
    const char *standIn = R"(#!/bin/sh
echo "$*" >> "$LOG"
case "$1" in
info) echo "$SOURCE" ;;
pages) echo 7 ;;
new) echo "/com/quorvane/Folivo/document/$$" ;;
save) case "$3" in *" $FAILING.pdf") echo "The document could not be saved." >&2; exit 1 ;; esac; : > "$3" ;;
esac
)";
    for (const int failing : {0, 1, 6}) {
        SCOPED_TRACE(failing);
        QTemporaryDir work;
        const QString source = work.filePath(QStringLiteral("src.pdf"));
        ASSERT_TRUE(QFile(source).open(QIODevice::WriteOnly));
        QProcessEnvironment environment = standInClient(work, standIn);
        environment.insert(QStringLiteral("FOLIVO_DOCUMENT"), QStringLiteral("/com/quorvane/Folivo/document/1"));
        environment.insert(QStringLiteral("SOURCE"), source);
        environment.insert(QStringLiteral("FAILING"), QString::number(failing));
        const ToolResult split = runTool(QStringLiteral("sh"), {script}, 60000, &environment);

        const QDir pages(work.filePath(QStringLiteral("src pages")));
        if (failing == 0) {
            EXPECT_EQ(split.exitCode, 0) << split.err.toStdString();
            EXPECT_EQ(pages.entryList(QDir::Files).size(), 7);
        } else {
            EXPECT_EQ(split.exitCode, 1);
            EXPECT_TRUE(split.err.contains(QStringLiteral("Split PDF: page %1 could not be written; nothing was kept.").arg(failing).toUtf8()))
                << split.err.toStdString();
            EXPECT_FALSE(pages.exists());
        }
        // Every document made is closed, once.
        int made = 0;
        QStringList closed;
        for (const QString &call : loggedCalls(work)) {
            const QStringList words = call.split(u' ');
            if (words.first() == u"new")
                ++made;
            else if (words.first() == u"close")
                closed << words.value(1);
        }
        EXPECT_GT(made, 0);
        EXPECT_EQ(closed.size(), made);
        EXPECT_EQ(QSet<QString>(closed.begin(), closed.end()).size(), closed.size());
        EXPECT_TRUE(QFileInfo::exists(source));
    }
}
