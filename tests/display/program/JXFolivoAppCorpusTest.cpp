// Every real file of the corpus, opened in the program as a user opens it (through folivo-shot,
// with the file's password): the terminal stays quiet unless the engine's log is asked for, and
// each file either shows its pages or ends the run with status 1, never a hang or a crash.
#include "support/CorpusManifest.h"
#include "support/TestSupport.h"
#include "support/FolivoTestPaths.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QRegularExpression>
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
    // Each file with its password file, as a line of folivo-shot's list.
    QStringList lines;
    for (size_t i = 0; i < entries.size(); ++i) {
        QString line = QDir(corpusDir()).filePath(entries[i].file);
        if (!entries[i].password.isEmpty())
            line += u'\t' + writeFile(dir, QStringLiteral("password-%1.txt").arg(i), entries[i].password.toUtf8() + '\n');
        lines << line;
    }
    // folivo-shot opening the listed files in one run, with `extra` arguments.
    const auto shot = [&](const QStringList &listed, QStringList extra) {
        writeFile(dir, QStringLiteral("list.txt"), listed.join(u'\n').toUtf8() + '\n');
        extra << QStringLiteral("--files") << dir.filePath(QStringLiteral("list.txt")) << QStringLiteral("-o")
              << dir.filePath(QStringLiteral("out"));
        return runTool(FOLIVO_SHOT, extra, 180000 * int(listed.size()), &environment);
    };
    // One run opens the files one after another, each told apart by folivo-shot's own lines; a
    // run that ends early (a crash, a file past its time limit) fails that file, and the next
    // run starts after it.
    const QRegularExpression started(QStringLiteral("^folivo-shot: file (\\d+): ")),
        ended(QStringLiteral("^folivo-shot: file (\\d+) status (\\d+)$"));
    int next = 0;
    while (next < int(lines.size())) {
        const ToolResult run = shot(lines.mid(next), {});
        ASSERT_TRUE(run.started);
        int current = -1, told = next;
        QStringList said;
        for (const QString &line : QString::fromUtf8(run.err).split(u'\n', Qt::SkipEmptyParts)) {
            if (const QRegularExpressionMatch match = started.match(line); match.hasMatch()) {
                current = next + match.captured(1).toInt() - 1;
            } else if (const QRegularExpressionMatch match = ended.match(line); match.hasMatch() && current >= 0) {
                SCOPED_TRACE(entries[size_t(current)].file.toStdString());
                EXPECT_TRUE(match.captured(2) == u"0" || match.captured(2) == u"1") << line.toStdString();
                EXPECT_TRUE(said.isEmpty()) << said.join(u'\n').toStdString();
                told = current + 1;
                current = -1;
                said.clear();
            } else if (!line.startsWith(QLatin1String("folivo-shot: "))
                       && line != QLatin1String("This plugin does not support propagateSizeHints()")) {
                said << line;
            }
        }
        if (told == int(lines.size())) {
            EXPECT_EQ(run.exitCode, 0) << "after the last file: " << run.err.right(2000).toStdString();
            EXPECT_TRUE(said.isEmpty()) << "after the last file: " << said.join(u'\n').toStdString();
            break;
        }
        // The run ended inside a file (or before the first): that file failed.
        const int failed = current >= 0 ? current : told;
        ADD_FAILURE() << entries[size_t(failed)].file.toStdString() << ": the run ended with " << run.exitCode << '\n'
                      << run.err.right(2000).toStdString();
        next = failed + 1;
    }
    // The files again with the engine's log asked for, until one shows lines: files the engine
    // reads without a defect have nothing to show.
    int verboseLines = 0;
    for (int i = 0; i < int(lines.size()) && verboseLines == 0; ++i)
        verboseLines += int(programLines(shot({lines[i]}, {QStringLiteral("--verbose")}).err).size());
    EXPECT_GT(verboseLines, 0);
}
