#pragma once
// Helpers shared by the test binaries: running peer tools, finding fixtures and writing them.
#include "support/FolivoTestPaths.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdlib>

struct ToolResult {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    bool started = false;
};

// `environment`, when given, replaces the test's own for the program.
inline ToolResult runTool(const QString &program, const QStringList &arguments, int timeoutMs = 120000,
                          const QProcessEnvironment *environment = nullptr)
{
    ToolResult result;
    QProcess process;
    if (environment)
        process.setProcessEnvironment(*environment);
    process.start(program, arguments);
    if (!process.waitForStarted(timeoutMs))
        return result;
    result.started = true;
    process.closeWriteChannel();
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

// Why `xvfb-run -a` cannot give this machine an X server, in its own words, or empty when it
// can. Asked once per process: the tests that need a server skip where the machine cannot start
// one at all (no Xvfb, no xauth), and still fail on a wrong status of the program they run.
inline QString xServerUnavailable()
{
    static const QString reason = [] {
        if (QStandardPaths::findExecutable(QStringLiteral("xvfb-run")).isEmpty())
            return QStringLiteral("xvfb-run is not installed");
        const ToolResult probe = runTool(QStringLiteral("xvfb-run"), {QStringLiteral("-a"), QStringLiteral("true")}, 60000);
        if (!probe.started)
            return QStringLiteral("xvfb-run did not start");
        if (probe.exitCode != 0)
            return QStringLiteral("xvfb-run started no X server (status %1): %2")
                .arg(probe.exitCode)
                .arg(QString::fromLocal8Bit(probe.err).trimmed());
        return QString();
    }();
    return reason;
}

inline QString corpusDir()
{
    const char *env = std::getenv("FOLIVO_CORPUS");
    return env && *env ? QString::fromLocal8Bit(env) : FOLIVO_DEFAULT_CORPUS;
}

inline QString testDataDir() { return FOLIVO_TEST_DATA; }

// Writes `data` to `name` in `dir`; the file's path, or empty when it could not be written whole.
inline QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &data)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size())
        return {};
    return path;
}
