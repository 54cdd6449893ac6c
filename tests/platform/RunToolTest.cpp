// The tests' one road to peer tools: what it answers for a program that ends well, fails,
// crashes, hangs, waits for input, or cannot start at all.
#include "support/TestSupport.h"

#include <QProcessEnvironment>

#include <gtest/gtest.h>

TEST(RunToolTest, StatusStreamsAndFailuresOfThePeer)
{
    const QString sh = QStringLiteral("sh");
    struct Case {
        const char *name;
        QString program;
        QStringList arguments;
        int timeoutMs;
        bool started;
        int exitCode;
        QByteArray out;
        QByteArray err;
    } cases[] = {
        {"both streams and the status", sh, {QStringLiteral("-c"), QStringLiteral("echo out; echo err >&2; exit 3")}, 30000,
         true, 3, "out\n", "err\n"},
        {"a crash is no status", sh, {QStringLiteral("-c"), QStringLiteral("kill -SEGV $$")}, 30000, true, -1, "", ""},
        {"a program waiting for input gets none", QStringLiteral("cat"), {}, 30000, true, 0, "", ""},
        {"a hang is killed at the limit", QStringLiteral("sleep"), {QStringLiteral("30")}, 300, true, -1, "", ""},
        {"a program that is not there never starts", QStringLiteral("/nonexistent/peer"), {}, 30000, false, -1, "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ToolResult run = runTool(c.program, c.arguments, c.timeoutMs);
        EXPECT_EQ(run.started, c.started);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
    }
}

// A given environment is the program's whole environment, not an addition to the test's own.
TEST(RunToolTest, AGivenEnvironmentReplacesTheTestsOwn)
{
    qputenv("FOLIVO_RUNTOOL_OUTER", "outer");
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("FOLIVO_RUNTOOL_INNER"), QStringLiteral("inner"));
    const ToolResult run = runTool(QStringLiteral("/bin/sh"),
                                   {QStringLiteral("-c"), QStringLiteral("echo \"$FOLIVO_RUNTOOL_INNER:$FOLIVO_RUNTOOL_OUTER\"")},
                                   30000, &environment);
    qunsetenv("FOLIVO_RUNTOOL_OUTER");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "inner:\n");
}
