// Helpers are ended by the instance that started them, or after it is gone, and by no other.
#include "KVHelperProcesses.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {
// A stand-in helper that runs until it is ended.
struct FakeHelper {
    QProcess process;
    FakeHelper()
    {
        process.start(QStringLiteral("sleep"), {QStringLiteral("60")});
        process.waitForStarted(5000);
    }
    ~FakeHelper()
    {
        process.kill();
        process.waitForFinished(5000);
    }
    qint64 pid() const { return process.processId(); }
    bool endedWithin(int milliseconds) { return process.waitForFinished(milliseconds); }
};

// The pid and start time of a process that has already ended.
std::pair<qint64, quint64> goneInstance()
{
    QProcess instance;
    instance.start(QStringLiteral("true"), {});
    instance.waitForStarted(5000);
    const qint64 pid = instance.processId();
    const quint64 start = kvhelpers::processStartTime(pid).value_or(1);
    instance.waitForFinished(5000);
    return {pid, start};
}

void writeRecord(const QString &folder, qint64 pid, quint64 start, qint64 owner, quint64 ownerStart)
{
    QFile file(QDir(folder).filePath(QStringLiteral("helper-%1.json").arg(pid)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(QJsonObject{{"pid", QString::number(pid)},
                                         {"start", QString::number(start)},
                                         {"owner", QString::number(owner)},
                                         {"ownerStart", QString::number(ownerStart)}})
                   .toJson());
}
} // namespace

TEST(KVHelperProcessesTest, AHelperOfAKilledInstanceIsEndedAtTheNextStartAndARunningInstancesSurvives)
{
    QTemporaryDir folder;
    FakeHelper orphan, ours;
    ASSERT_GT(orphan.pid(), 0);
    const auto [deadOwner, deadOwnerStart] = goneInstance();
    writeRecord(folder.path(), orphan.pid(), *kvhelpers::processStartTime(orphan.pid()), deadOwner, deadOwnerStart);
    ASSERT_TRUE(kvhelpers::registerHelper(ours.pid(), folder.path()));

    EXPECT_EQ(kvhelpers::endLeftoverHelpers(folder.path()), 1);
    EXPECT_TRUE(orphan.endedWithin(5000));
    EXPECT_FALSE(ours.endedWithin(300)) << "this instance still runs: its helper stays";
    EXPECT_FALSE(QFile::exists(QDir(folder.path()).filePath(QStringLiteral("helper-%1.json").arg(orphan.pid()))));

    EXPECT_EQ(kvhelpers::endOwnHelpers(folder.path()), 1);
    EXPECT_TRUE(ours.endedWithin(5000));
    EXPECT_TRUE(QDir(folder.path()).entryList(QDir::Files).isEmpty());
}

TEST(KVHelperProcessesTest, AnotherInstancesHelperSurvivesOurQuitAndAReusedPidIsNeverSignalled)
{
    QTemporaryDir folder;
    FakeHelper theirs, reused;
    // Another running instance: the parent of this test (the shell or ctest) stands for it.
    const qint64 other = qint64(::getppid());
    writeRecord(folder.path(), theirs.pid(), *kvhelpers::processStartTime(theirs.pid()), other,
                *kvhelpers::processStartTime(other));
    // A record of a helper whose pid now belongs to another program (its start time differs).
    const auto [deadOwner, deadOwnerStart] = goneInstance();
    writeRecord(folder.path(), reused.pid(), *kvhelpers::processStartTime(reused.pid()) + 1, deadOwner, deadOwnerStart);
    // A record that does not parse.
    QFile junk(QDir(folder.path()).filePath(QStringLiteral("helper-1.json")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("{not json");
    junk.close();

    EXPECT_EQ(kvhelpers::endOwnHelpers(folder.path()), 0);
    EXPECT_EQ(kvhelpers::endLeftoverHelpers(folder.path()), 0);
    EXPECT_FALSE(theirs.endedWithin(300));
    EXPECT_FALSE(reused.endedWithin(100));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{QStringLiteral("helper-%1.json").arg(theirs.pid())});
}

TEST(KVHelperProcessesTest, StartTimesComeFromProcFields)
{
    EXPECT_TRUE(kvhelpers::processStartTime(qint64(::getpid())));
    EXPECT_FALSE(kvhelpers::processStartTime(0));
    EXPECT_FALSE(kvhelpers::processStartTime(-5));
    EXPECT_FALSE(kvhelpers::registerHelper(goneInstance().first, QDir::tempPath())) << "a process that is gone is not recorded";
}
