/*
 * Runs a peer tool to its end while the caller waits, and reads the allocator's own counters for
 * the heap in use. The two functions share no state.
 */
#include "support/TestSupport.h"

#include <malloc.h>

#include <vector>

ToolResult runTool(const QString &program, const QStringList &arguments, int timeoutMs,
                   const QProcessEnvironment *environment)
{
    ToolResult result;
    QProcess process;
    if (environment)
        process.setProcessEnvironment(*environment);
    process.start(program, arguments);
    // The time limit applies to the start and to the run separately.
    if (!process.waitForStarted(timeoutMs))
        return result;
    result.started = true;
    // A tool that reads standard input meets its end at once instead of waiting.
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

std::optional<size_t> heapBytesInUse()
{
    auto inUse = [] {
        const struct mallinfo2 info = mallinfo2();
        return info.uordblks + info.hblkhd;
    };
    const size_t before = inUse();
    std::vector<char> probe(size_t(4) << 20, 1);
    // Where another allocator serves the 4 MiB probe, these counters do not rise by its size.
    const bool counts = inUse() >= before + probe.size();
    probe = {};
    return counts ? std::optional<size_t>(inUse()) : std::nullopt;
}
