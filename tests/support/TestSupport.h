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

#include <cstddef>
#include <cstdlib>
#include <optional>

struct ToolResult {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    bool started = false;
};

// Runs `program` with `arguments` and no input, and answers its status and both streams.
// `started` is false when the program could not be started (not installed, not executable);
// `exitCode` is -1 when it crashed or ran past `timeoutMs` (then it is killed, and its streams
// are not read). `environment`, when given, replaces the test's own for the program.
ToolResult runTool(const QString &program, const QStringList &arguments, int timeoutMs = 120000,
                   const QProcessEnvironment *environment = nullptr);

inline QString testDataDir() { return FOLIVO_TEST_DATA; }

// Heap bytes in use as the C library's allocator counts them (small blocks and mapped ones), for
// tests that bound what a step allocates; nullopt where the allocator does not count them (the
// sanitizer builds bring an allocator of their own).
std::optional<size_t> heapBytesInUse();

// Runs `command` in an X server of its own (support/x-server.sh: Xvfb on a display it picks
// itself, 1280x1024 at 24 bits), so tests running at once never share or miss a server. Status
// 125 means no server started.
inline ToolResult runInXServer(const QStringList &command, int timeoutMs = 120000,
                               const QProcessEnvironment *environment = nullptr)
{
    const QString script = QStringLiteral("%1/../support/x-server.sh").arg(testDataDir());
    return runTool(QStringLiteral("bash"), QStringList{script} + command, timeoutMs, environment);
}

// Why this machine cannot start an X server for a test, in its own words, or empty when it can.
// Asked once per process: the tests that need a server skip where the machine cannot start one
// at all (no Xvfb), and still fail on a wrong status of the program they run.
inline QString xServerUnavailable()
{
    static const QString reason = [] {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
            return QStringLiteral("Xvfb is not installed");
        const ToolResult probe = runInXServer({QStringLiteral("true")}, 60000);
        if (!probe.started)
            return QStringLiteral("bash did not start");
        if (probe.exitCode != 0)
            return QStringLiteral("Xvfb started no X server (status %1): %2")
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

// Writes `data` to `name` in `dir`; the file's path, or empty when it could not be written whole.
inline QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &data)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size())
        return {};
    return path;
}
