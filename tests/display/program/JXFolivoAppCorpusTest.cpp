// Every real file of the corpus, opened in the program as a user opens it (through folivo-shot,
// with the file's password): the terminal stays quiet unless the engine's log is asked for, and
// each file either shows its pages or ends the run with status 1, never a hang or a crash.
#include "support/CorpusManifest.h"
#include "support/TestSupport.h"
#include "support/FolivoTestPaths.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
// What the program itself wrote on standard error: every line but folivo-shot's own reports
// and the offscreen platform's note that it cannot pass on size hints, which a desktop's does.
QStringList programLines(const QByteArray &err)
{
    QStringList lines;
    for (const QString &line : QString::fromUtf8(err).split(u'\n', Qt::SkipEmptyParts))
        if (!line.startsWith(QLatin1String("folivo-shot: "))
            && line != QLatin1String("This plugin does not support propagateSizeHints()"))
            lines << line;
    return lines;
}
}

TEST(JXFolivoAppCorpusTest, EveryFileOpensWithoutAWordOnTheTerminalUnlessVerbose)
{
    const std::vector<CorpusManifestEntry> entries = readCorpusManifest();
    ASSERT_FALSE(entries.empty()) << "no corpus at " << corpusDir().toStdString();
    QTemporaryDir dir;
    // A desktop session has a runtime folder; without one Qt says so on every start.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QDir().mkpath(dir.filePath(QStringLiteral("runtime")));
    QFile::setPermissions(dir.filePath(QStringLiteral("runtime")), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.filePath(QStringLiteral("runtime")));
    int verboseLines = 0;
    for (const CorpusManifestEntry &entry : entries) {
        SCOPED_TRACE(entry.file.toStdString());
        QStringList arguments{QDir(corpusDir()).filePath(entry.file), QStringLiteral("-o"), dir.filePath(QStringLiteral("out"))};
        if (!entry.password.isEmpty())
            arguments << QStringLiteral("--password-file")
                      << writeFile(dir, QStringLiteral("password.txt"), entry.password.toUtf8() + '\n');
        const ToolResult run = runTool(FOLIVO_SHOT, arguments, 180000, &environment);
        EXPECT_TRUE(run.exitCode == 0 || run.exitCode == 1) << run.exitCode << run.err.toStdString();
        const QStringList said = programLines(run.err);
        EXPECT_TRUE(said.isEmpty()) << said.join(u'\n').toStdString();
        // The same file with the engine's log asked for, until one shows lines: files the
        // engine reads without a defect have nothing to show.
        if (verboseLines == 0) {
            const ToolResult verbose = runTool(FOLIVO_SHOT, QStringList(arguments) << QStringLiteral("--verbose"), 180000,
                                               &environment);
            verboseLines += int(programLines(verbose.err).size());
        }
    }
    EXPECT_GT(verboseLines, 0);
}
