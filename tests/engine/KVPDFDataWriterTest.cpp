// The three output writers count what they are given; the file writer never leaves a damaged
// or half-written file at its target, and every failure reaches the caller.
#include "KVPDFDataWriter.h"
#include "KVPDFLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
QByteArray readFile(const QString &path)
{
    // A file that can't be opened answers a marker instead of nothing, so it can't pass for an
    // empty file in a comparison.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// A failed ASSERT leaves just this helper: the test is marked as failed, but its caller goes on.
// The file is closed, and so flushed, when `file` goes out of scope.
void writeFileOrFail(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Every entry of the folder, hidden ones included: a leftover temporary file is a fault.
QStringList folderEntries(const QString &folder)
{
    // The System flag brings in pipes, device nodes and links that lead nowhere, which a plain
    // listing leaves out. Sorting by name lets two listings be compared directly.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

mode_t modeOf(const QString &path)
{
    // stat follows links, so the mode is that of the file pointed at. The mask keeps the
    // permission bits with setuid, setgid and sticky; 0 stands for a failed call.
    struct stat info { };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// Root ignores permission bits; the child that checks a read-only folder drops to "nobody".
void dropPrivileges()
{
    // An ordinary user is already bound by the permission bits, so nothing has to change.
    if (::geteuid() != 0)
        return;
    // The order matters: groups and group id go first, because after setuid the process has no
    // right to change them any more. Exit code 3 tells a failed drop from a failed check.
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
        std::_Exit(3);
}

// Gives each test a folder of its own with the target path in it. Files a test puts directly into
// m_dir lie outside m_folder and so don't show up in the listings of that folder.
class KVPDFDataWriterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The privilege-dropping children must be able to reach the folder.
        ::chmod(QFile::encodeName(m_dir.path()).constData(), 0755);
        m_folder = m_dir.filePath(QStringLiteral("out"));
        ASSERT_TRUE(QDir().mkpath(m_folder));
        ::chmod(QFile::encodeName(m_folder).constData(), 0755);
        m_target = QDir(m_folder).filePath(QStringLiteral("document.pdf"));
    }

    QTemporaryDir m_dir;
    QString m_folder;
    QString m_target;
};
}

TEST_F(KVPDFDataWriterTest, LengthIsTheSumOfTheChunksForEveryWriter)
{
    // The empty chunk in the middle must be accepted and add nothing: 3 + 0 + 5 = 8.
    const QByteArray chunks[] = {QByteArray("abc"), QByteArray(), QByteArray("defgh")};
    struct Case {
        const char *name;
        std::function<std::unique_ptr<KVPDFDataWriter>()> make;
    };
    const QString target = m_target;
    const Case cases[] = {
        {"counting", [] { return std::make_unique<KVPDFDataWriter>(); }},
        {"memory", [] { return std::make_unique<KVPDFMutableDataWriter>(); }},
        {"file", [target]() -> std::unique_ptr<KVPDFDataWriter> { return KVPDFFileDataWriter::fileDataWriterWithName(target); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<KVPDFDataWriter> writer = c.make();
        ASSERT_TRUE(writer);
        for (const QByteArray &chunk : chunks)
            EXPECT_TRUE(writer->appendData(chunk));
        EXPECT_EQ(writer->length(), 8u);
        EXPECT_TRUE(writer->ok());
        // The casts pick the extra check by type. The counting writer matches neither, as it has a
        // length but no bytes to compare.
        if (auto *memory = dynamic_cast<KVPDFMutableDataWriter *>(writer.get())) {
            EXPECT_EQ(memory->data(), QByteArray("abcdefgh"));
        }
        // The target gets its contents at close, so reading it earlier would find no file.
        if (auto *file = dynamic_cast<KVPDFFileDataWriter *>(writer.get())) {
            ASSERT_TRUE(file->close());
            EXPECT_EQ(readFile(target), QByteArray("abcdefgh"));
        }
    }
}

TEST_F(KVPDFDataWriterTest, FileWriterIntoMissingFolderFailsAndLogs)
{
    // Neither `missing` nor `sub` exists. The writer has to refuse at creation, before a caller
    // hands it data, and may not create the folders itself, as the last check shows.
    const QString path = m_dir.filePath(QStringLiteral("missing/sub/document.pdf"));
    // Must exist before the call, or the message would be logged unseen.
    KVPDFLogCapture capture;
    QString error;
    EXPECT_EQ(KVPDFFileDataWriter::fileDataWriterWithName(path, &error), nullptr);
    EXPECT_TRUE(capture.contains(QStringLiteral("failed to create file ") + path)) << capture.messages.join('\n').toStdString();
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(m_dir.filePath(QStringLiteral("missing"))));
}

// The rename would put a regular file in place of whatever is there: a folder, a pipe (also
// behind a link) or a device node stays as it was, and nothing is made beside it.
TEST_F(KVPDFDataWriterTest, FileWriterOnAnythingButAFileFailsAndLeavesIt)
{
    const QString pipe = QDir(m_folder).filePath(QStringLiteral("pipe.pdf"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString link = QDir(m_folder).filePath(QStringLiteral("link.pdf"));
    ASSERT_TRUE(QFile::link(pipe, link));
    // A null device of the test's own where it may make one; the system's cannot be replaced by
    // a user, and root must not try.
    const QString device = QDir(m_folder).filePath(QStringLiteral("null.pdf"));
    // Making a device node needs root and can be refused even then; the test then goes on without
    // that target. For other users the first condition is false and mknod isn't called.
    const bool ownDevice = ::geteuid() == 0 && ::mknod(QFile::encodeName(device).constData(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    // lstat looks at the link itself, so a link swapped for a regular file shows as a changed
    // type. stat would report the type of the pipe behind it.
    const auto typeOf = [](const QString &path) {
        struct stat status { };
        return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & S_IFMT : 0;
    };
    QStringList targets{m_folder, pipe, link};
    if (ownDevice)
        targets << device;
    // Taken once all the targets exist, so that any later difference comes from the writer.
    const QStringList before = folderEntries(m_folder);
    for (const QString &target : targets) {
        SCOPED_TRACE(target.toStdString());
        const mode_t type = typeOf(target);
        QString error;
        EXPECT_EQ(KVPDFFileDataWriter::fileDataWriterWithName(target, &error), nullptr);
        EXPECT_TRUE(error.endsWith(QStringLiteral(", not a file."))) << error.toStdString();
        EXPECT_EQ(typeOf(target), type);
    }
    EXPECT_EQ(folderEntries(m_folder), before);
}

TEST_F(KVPDFDataWriterTest, OldFileIsReplacedOnlyByASuccessfulClose)
{
    // The file gets mode 0640 next, so that a replacement made with some default mode would be
    // noticed at the end.
    writeFileOrFail(m_target, "old contents");
    ::chmod(QFile::encodeName(m_target).constData(), 0640);
    auto writer = KVPDFFileDataWriter::fileDataWriterWithName(m_target);
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer->appendData("new contents, longer than the old"));
    // Until close the target is the old file and the bytes live in a temporary beside it.
    EXPECT_EQ(readFile(m_target), QByteArray("old contents"));
    // The temporary has to be in the target's folder because a rename can't cross from one file
    // system to another.
    EXPECT_EQ(QFileInfo(writer->temporaryFilename()).absolutePath(), QFileInfo(m_target).absolutePath());
    // The old target and the temporary, nothing else.
    EXPECT_EQ(folderEntries(m_folder).size(), 2);
    ASSERT_TRUE(writer->close());
    EXPECT_EQ(readFile(m_target), QByteArray("new contents, longer than the old"));
    EXPECT_EQ(folderEntries(m_folder), QStringList{QStringLiteral("document.pdf")});
    EXPECT_EQ(modeOf(m_target), mode_t(0640)) << "the replacement keeps the old file's mode";
    EXPECT_TRUE(writer->close()) << "a second close answers the first result";
    EXPECT_FALSE(writer->appendData("more")) << "nothing can be added after close";
}

TEST_F(KVPDFDataWriterTest, NewFileGetsTheModeTheUmaskAllows)
{
    // A new file asks for 0666, and 0666 without the bits of 027 is 0640. The mask belongs to the
    // whole process, so it is put back right after the writer is made, before an ASSERT could
    // leave the test early.
    const mode_t mask = ::umask(027);
    auto writer = KVPDFFileDataWriter::fileDataWriterWithName(m_target);
    ::umask(mask);
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer->appendData("x"));
    ASSERT_TRUE(writer->close());
    EXPECT_EQ(modeOf(m_target), mode_t(0640));
}

TEST_F(KVPDFDataWriterTest, LargeChunksArriveWholeAndInOrder)
{
    QByteArray expected;
    auto writer = KVPDFFileDataWriter::fileDataWriterWithName(m_target);
    ASSERT_TRUE(writer);
    // Small chunks, one larger than the buffer, then small again.
    for (int i = 0; i < 1000; ++i) {
        // The thousand numbers with their blanks come to 3890 bytes (10 x 2 + 90 x 3 + 900 x 4),
        // so many appends fit into little space.
        const QByteArray chunk = QByteArray::number(i) + ' ';
        expected += chunk;
        ASSERT_TRUE(writer->appendData(chunk));
    }
    // The extra 17 bytes keep the size off any round block boundary. The loop below marks the
    // start of each 4096 bytes with a letter from A to Z in turn, so that lost or swapped blocks
    // change the contents and not merely the order of equal bytes.
    QByteArray big(3 * 1024 * 1024 + 17, 'b');
    for (qsizetype i = 0; i < big.size(); i += 4096)
        big[i] = char('A' + (i / 4096) % 26);
    expected += big;
    ASSERT_TRUE(writer->appendData(big));
    expected += "tail";
    ASSERT_TRUE(writer->appendData("tail"));
    // 3890 + 3145745 + 4 = 3149639 bytes, counted before close, so data still waiting in a buffer
    // has to be included.
    EXPECT_EQ(writer->length(), uint64_t(expected.size()));
    ASSERT_TRUE(writer->close());
    // Compared inside EXPECT_TRUE so that a failure doesn't print several megabytes.
    EXPECT_TRUE(readFile(m_target) == expected);
}

TEST_F(KVPDFDataWriterTest, WriterDestroyedBeforeCloseLeavesTheOldFile)
{
    writeFileOrFail(m_target, "old contents");
    {
        // The inner block ends the writer's life without a close, as happens when a caller gives
        // up halfway.
        auto writer = KVPDFFileDataWriter::fileDataWriterWithName(m_target);
        ASSERT_TRUE(writer);
        ASSERT_TRUE(writer->appendData(QByteArray(3 * 1024 * 1024, 'x'))); // some of it reached the disk
    }
    EXPECT_EQ(readFile(m_target), QByteArray("old contents"));
    EXPECT_EQ(folderEntries(m_folder), QStringList{QStringLiteral("document.pdf")}) << "the temporary file is removed";
}

TEST_F(KVPDFDataWriterTest, TheNextSaveRemovesWhatAKilledSaveLeftAndNothingElse)
{
    writeFileOrFail(m_target, "old contents");
    // A save killed midway: its process ends with the temporary file half written.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto writer = KVPDFFileDataWriter::fileDataWriterWithName(m_target);
        // Both exits use _Exit, which runs no destructors: the writer can't tidy up and its
        // temporary stays behind, as after a kill. It also keeps the child from going on with the
        // rest of the test. Code 2 means the file was never written.
        if (!writer || !writer->appendData(QByteArray(2 * 1024 * 1024, 'x')))
            std::_Exit(2);
        std::_Exit(0);
    }
    int status = 0;
    // Waiting makes sure the child has ended before the next save looks at its file; until then
    // the temporary would belong to a running process.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    QStringList left = folderEntries(m_folder);
    left.removeAll(QStringLiteral("document.pdf"));
    // With the target taken out of the listing, exactly the child's temporary must be left, or the
    // check for its removal would prove nothing.
    ASSERT_EQ(left.size(), 1);
    EXPECT_TRUE(KVPDFFileDataWriter::isTemporaryFileName(left.first())) << left.first().toStdString();

    // What must stay: a save still writing, names that only look alike, a link of that name
    // (and the file it points at).
    writeFileOrFail(QDir(m_folder).filePath(QStringLiteral(".folivo-notours.tmp")), "keep");
    writeFileOrFail(QDir(m_folder).filePath(QStringLiteral("a.folivo-0123456789ab.tmp")), "keep");
    // Lies outside m_folder, so if cleaning up followed the link, the loss would show in this
    // file.
    const QString pointedAt = m_dir.filePath(QStringLiteral("elsewhere.pdf"));
    writeFileOrFail(pointedAt, "keep");
    ASSERT_TRUE(QFile::link(pointedAt, QDir(m_folder).filePath(QStringLiteral(".folivo-aaaaaaaaaaaa.tmp"))));
    // Writes to another target in the same folder and stays open during the next save. Its
    // temporary has a proper name as well, so the name alone can't decide what may be removed.
    auto live = KVPDFFileDataWriter::fileDataWriterWithName(QDir(m_folder).filePath(QStringLiteral("other.pdf")));
    ASSERT_TRUE(live);
    ASSERT_TRUE(live->appendData("still writing"));

    auto next = KVPDFFileDataWriter::fileDataWriterWithName(m_target);
    ASSERT_TRUE(next);
    ASSERT_TRUE(next->appendData("new"));
    ASSERT_TRUE(next->close());
    const QStringList after = folderEntries(m_folder);
    EXPECT_FALSE(after.contains(left.first())) << "the abandoned file is gone";
    // The expected names are the two look-alikes, the link and the temporary of the save still
    // running.
    for (const QString &kept : {QStringLiteral(".folivo-notours.tmp"), QStringLiteral("a.folivo-0123456789ab.tmp"),
                                QStringLiteral(".folivo-aaaaaaaaaaaa.tmp"), QFileInfo(live->temporaryFilename()).fileName()})
        EXPECT_TRUE(after.contains(kept)) << kept.toStdString();
    EXPECT_EQ(readFile(pointedAt), QByteArray("keep"));
    EXPECT_EQ(readFile(m_target), QByteArray("new"));
    // Closing it now shows that the other save left the file whole and not just its name in the
    // folder.
    ASSERT_TRUE(live->close());
    EXPECT_EQ(readFile(QDir(m_folder).filePath(QStringLiteral("other.pdf"))), QByteArray("still writing"));
}

TEST_F(KVPDFDataWriterTest, WritingThroughASymbolicLinkReplacesTheFileItPointsAt)
{
    writeFileOrFail(m_target, "old contents");
    // The link is in m_dir and the file in m_folder, so the temporary and the rename have to work
    // in the folder of the file pointed at.
    const QString link = m_dir.filePath(QStringLiteral("link.pdf"));
    ASSERT_TRUE(QFile::link(m_target, link));
    auto writer = KVPDFFileDataWriter::fileDataWriterWithName(link);
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer->appendData("new"));
    ASSERT_TRUE(writer->close());
    // Had the rename hit the link's own path, the link would now be a regular file and the target
    // would still have its old contents.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(readFile(m_target), QByteArray("new"));
}

TEST_F(KVPDFDataWriterTest, ReadOnlyFolderReportsAnErrorAndKeepsTheOldFile)
{
    // In this style the child starts the test program anew and runs the test again up to the
    // EXPECT_EXIT, instead of carrying on from a bare fork. SetUp therefore runs in the child too.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    writeFileOrFail(m_target, "old contents");
    // Writable file, read-only folder: only the folder stops the save.
    ::chmod(QFile::encodeName(m_target).constData(), 0666);
    ::chmod(QFile::encodeName(m_folder).constData(), 0555);
    const QString target = m_target;
    // The child ends with 0 if no writer was made and the log tells of it, with 1 otherwise, and
    // with 3 from dropPrivileges. The chmod calls come first because the dropped user couldn't
    // change the modes.
    EXPECT_EXIT(
        {
            dropPrivileges();
            KVPDFLogCapture capture;
            auto writer = KVPDFFileDataWriter::fileDataWriterWithName(target);
            std::_Exit(!writer && capture.contains(QStringLiteral("failed to create file")) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    ::chmod(QFile::encodeName(m_folder).constData(), 0755);
    EXPECT_EQ(readFile(m_target), QByteArray("old contents"));
    EXPECT_EQ(folderEntries(m_folder), QStringList{QStringLiteral("document.pdf")});
}

TEST_F(KVPDFDataWriterTest, WriteErrorReachesTheCallerAndKeepsTheOldFile)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    writeFileOrFail(m_target, "old contents");
    // The child may write 64 KiB per file and tries 64 chunks of 64 KiB, 4 MiB in all, so the
    // limit is hit even if the writer buffers the first ones. SIGXFSZ is ignored because its
    // default action ends the process before write can answer with an error. The append stands
    // left of `&& appended`, so it is still called after a failure. Codes 3 and 4 mean that the
    // limit or the writer couldn't be set up, 1 that the error wasn't reported.
    const QString target = m_target;
    // A file size limit fails writes the way a full disk does (EFBIG instead of ENOSPC).
    EXPECT_EXIT(
        {
            std::signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit { };
            ::getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = 64 * 1024;
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                std::_Exit(3);
            KVPDFLogCapture capture;
            auto writer = KVPDFFileDataWriter::fileDataWriterWithName(target);
            if (!writer)
                std::_Exit(4);
            bool appended = true;
            for (int i = 0; i < 64; ++i)
                appended = writer->appendData(QByteArray(64 * 1024, 'x')) && appended;
            const bool closed = writer->close();
            std::_Exit(!appended && !closed && !writer->ok() && !writer->errorString().isEmpty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(readFile(m_target), QByteArray("old contents"));
    EXPECT_EQ(folderEntries(m_folder), QStringList{QStringLiteral("document.pdf")}) << "the temporary file is removed";
}
