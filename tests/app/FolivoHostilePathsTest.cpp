// Paths that name no ordinary file, handed to the real program the ways any process of the
// user's session can: through folivo-script on the program's bus, and dropped on the view in
// folivo-shot. Each is refused with a sentence at once, nothing is read from it or written over
// it, and the program goes on answering and saving. A pipe that the program wrongly opens is let
// go by FifoRelease, so a fault fails the test instead of hanging it.
#include "support/FifoRelease.h"
#include "support/FolivoScriptSession.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

std::string said(const ToolResult &result)
{
    return "status " + std::to_string(result.exitCode) + ", out: " + result.out.toStdString() + ", err: " + result.err.toStdString();
}

bool isCharacterDevice(const QString &path)
{
    struct stat status { };
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISCHR(status.st_mode);
}

bool isFifo(const QString &path)
{
    struct stat status { };
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISFIFO(status.st_mode);
}

// A device a save may be tried on: a null device of the test's own where it may make one (as
// root, where a wrong save would replace the system's), else the system's, which a user cannot
// replace.
QString deviceTarget(const QTemporaryDir &dir)
{
    const QString own = dir.filePath(QStringLiteral("null-device"));
    if (::geteuid() == 0 && ::mknod(QFile::encodeName(own).constData(), S_IFCHR | 0666, ::makedev(1, 3)) == 0)
        return own;
    return QStringLiteral("/dev/null");
}

} // namespace

TEST(FolivoHostilePathsTest, TheScriptInterfaceRefusesWhatIsNoFileAndRunsOn)
{
    if (!JXTestSessionBus::installed())
        GTEST_SKIP() << JXTestSessionBus::missing().toStdString();
    QTemporaryDir dir;
    const QString file = writeFile(dir, QStringLiteral("two.pdf"), PdfBuilder::withPages(2).build());
    const QString plain = writeFile(dir, QStringLiteral("plain.pdf"), PdfBuilder::withPages(1).build());
    const QString link = dir.filePath(QStringLiteral("link.pdf"));
    ASSERT_TRUE(QFile::link(plain, link));
    const QString pipe = dir.filePath(QStringLiteral("pipe.pdf"));
    const FifoRelease release(pipe);
    ASSERT_TRUE(release.made());
    const QString device = deviceTarget(dir);
    FolivoScriptSession session({file});
    ASSERT_TRUE(session.running()) << session.failure().toStdString();

    const struct {
        const char *what;
        QStringList arguments;
        int status;
        QByteArray err;
    } rows[] = {
        {"an endless device as an image", {QStringLiteral("insert"), QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("image"),
                                           QStringLiteral("path=/dev/zero")},
         1, "folivo-script: The image \"/dev/zero\" could not be read. It is a device, not a file.\n"},
        {"a pipe as an image", {QStringLiteral("insert"), QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("image"),
                                QStringLiteral("path=") + pipe},
         1, "folivo-script: The image \"" + pipe.toUtf8() + "\" could not be read. It is a pipe, not a file.\n"},
        {"a folder as an image", {QStringLiteral("insert"), QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("image"),
                                  QStringLiteral("path=") + dir.path()},
         1, "folivo-script: The image \"" + dir.path().toUtf8() + "\" could not be read. It is a folder, not a file.\n"},
        {"a pipe opened", {QStringLiteral("open"), pipe}, 1,
         "folivo-script: The document \"pipe.pdf\" could not be opened. It is a pipe, not a file.\n"},
        {"a device opened", {QStringLiteral("open"), QStringLiteral("/dev/zero")}, 1,
         "folivo-script: The document \"zero\" could not be opened. It is a device, not a file.\n"},
        {"a save onto a pipe", {QStringLiteral("save"), QStringLiteral("1"), pipe}, 1,
         "folivo-script: The document could not be saved. It is a pipe, not a file.\n"},
        {"a save onto a device", {QStringLiteral("save"), QStringLiteral("1"), device}, 1,
         "folivo-script: The document could not be saved. It is a device, not a file.\n"},
        {"a save onto a folder", {QStringLiteral("save"), QStringLiteral("1"), dir.path()}, 1,
         "folivo-script: The document could not be saved. It is a folder, not a file.\n"},
        {"a pipe as the password file", {QStringLiteral("open"), plain, QStringLiteral("--password-file"), pipe}, 2,
         "folivo-script: " + pipe.toUtf8() + ": It is a pipe, not a file.\n"},
        {"a device as the password file", {QStringLiteral("open"), plain, QStringLiteral("--password-file"), QStringLiteral("/dev/zero")}, 2,
         "folivo-script: /dev/zero: It is a device, not a file.\n"},
        // A link to a file is that file: the save writes through it.
        {"a save through a link to a file", {QStringLiteral("save"), QStringLiteral("1"), link}, 0, ""},
    };
    int saves = 0;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        const ToolResult result = session.script(row.arguments);
        EXPECT_EQ(result.exitCode, row.status) << said(result);
        // A usage error goes on with the usage line.
        EXPECT_TRUE(row.status == 2 ? result.err.startsWith(row.err) : result.err == row.err) << result.err.toStdString();
        ASSERT_TRUE(session.programRunning());
        // Still answering, and still able to save where a save may go.
        const QString saved = dir.filePath(QStringLiteral("after-%1.pdf").arg(++saves));
        const ToolResult save = session.script({QStringLiteral("save"), QStringLiteral("1"), saved});
        EXPECT_EQ(save.exitCode, 0) << said(save);
        EXPECT_TRUE(QFileInfo(saved).isFile());
    }
    EXPECT_FALSE(release.released()) << "the program opened the pipe";
    EXPECT_TRUE(isFifo(pipe)) << "a save replaced the pipe";
    EXPECT_TRUE(isCharacterDevice(device)) << "a save replaced the device";
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFileInfo(dir.path()).isDir());
    const ToolResult pages = runTool(QStringLiteral("qpdf"), {QStringLiteral("--show-npages"), plain});
    EXPECT_EQ(pages.out.trimmed(), "2") << "the save through the link did not reach its file";
}

// Files dragged onto the view from anywhere: a pipe among them is refused without being
// opened, and the drop ends.
TEST(FolivoHostilePathsTest, APipeDroppedOnTheViewIsRefused)
{
    QTemporaryDir dir;
    const QString file = writeFile(dir, QStringLiteral("one.pdf"), PdfBuilder::withPages(1).build());
    const QString pipe = dir.filePath(QStringLiteral("dropped.png"));
    const FifoRelease release(pipe);
    ASSERT_TRUE(release.made());
    const ToolResult run = runTool(FOLIVO_SHOT, {file, QStringLiteral("drop=%1@300,300").arg(pipe), QStringLiteral("--verbose"),
                                                 QStringLiteral("-o"), dir.filePath(QStringLiteral("shots"))},
                                   120000);
    // Nothing was dropped: the step is refused.
    EXPECT_EQ(run.exitCode, 2) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(pipe.toUtf8() + " was not inserted: It is a pipe, not a file.")) << run.err.toStdString();
    EXPECT_FALSE(release.released()) << "the drop opened the pipe";
}
