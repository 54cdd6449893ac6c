/*
 * Builds real files, links and special nodes in a temporary folder and asks two checks what they
 * make of them: `kvFileRefusal` for reading and `kvSaveTargetRefusal` for saving. Both answer with
 * the sentence of a refusal, or an empty string when the path is accepted. The two table tests
 * each set up a `Scratch` of their own and, after the last row, ask its `FifoRelease` whether the
 * pipe was opened meanwhile. Sizes are derived from `kvFileSizeLimit`, so the files follow the
 * limits if these change, while the sentences naming 1 GB and 1 MB are fixed text.
 */
#include "KVFileCheck.h"

#include "support/FifoRelease.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstring>
#include <memory>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

bool writeFile(const QString &path, const QByteArray &bytes)
{
    // `WriteOnly` empties a file that is already there, and writing no bytes still leaves an empty
    // file behind, which `sparseFile` relies on before it stretches the file.
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A file of `size` bytes that takes no room on the disk.
bool sparseFile(const QString &path, qint64 size) { return writeFile(path, {}) && ::truncate(QFile::encodeName(path), size) == 0; }

// A socket bound at `path`; the descriptor, or -1.
int boundSocket(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // `sun_path` is a small fixed array. The `>=` keeps one byte for the closing zero, which the
    // zeroed `address` already holds: in an array of 108 bytes the longest name is 107.
    if (size_t(name.size()) >= sizeof(address.sun_path))
        return -1;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // `bind` is what makes the node on the disk, so nobody needs to listen. If `socket` failed,
    // `fd` is -1 already and is returned as it stands.
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Owns the nodes for one test. `dir` is the first member, so it is ready before the paths are
// built from it and is removed last, after `fifoRelease` has gone.
struct Scratch {
    QTemporaryDir dir;
    QString pdf, link, folder, fifo, socket, large, missing, dangling, missingFolder;
    int socketFd = -1;
    std::unique_ptr<FifoRelease> fifoRelease;

    Scratch()
    {
        const QDir at(dir.path());
        pdf = at.filePath(QStringLiteral("a.pdf"));
        link = at.filePath(QStringLiteral("link.pdf"));
        folder = at.filePath(QStringLiteral("folder.pdf"));
        fifo = at.filePath(QStringLiteral("pipe.pdf"));
        // Kept short because the whole path has to fit into `sun_path`.
        socket = at.filePath(QStringLiteral("s"));
        large = at.filePath(QStringLiteral("large.png"));
        missing = at.filePath(QStringLiteral("missing.pdf"));
        dangling = at.filePath(QStringLiteral("dangling.pdf"));
        missingFolder = at.filePath(QStringLiteral("gone/a.pdf"));
        EXPECT_TRUE(writeFile(pdf, "%PDF-1.4\n"));
        EXPECT_TRUE(QFile::link(pdf, link));
        EXPECT_TRUE(at.mkdir(QStringLiteral("folder.pdf")));
        fifoRelease = std::make_unique<FifoRelease>(fifo);
        EXPECT_TRUE(fifoRelease->made());
        socketFd = boundSocket(socket);
        EXPECT_GE(socketFd, 0);
        // One byte over the image limit. The same file is also over the smaller password limit but
        // within the PDF one, so one node serves three rows.
        EXPECT_TRUE(sparseFile(large, kvFileSizeLimit(KVFileKind::Image) + 1));
        // `missing` is never created, so this link exists while its target does not.
        EXPECT_TRUE(QFile::link(missing, dangling));
    }
    ~Scratch()
    {
        if (socketFd >= 0)
            ::close(socketFd);
    }
};

// Every kind of node a path may name, as a reader sees it: nothing but a regular file within
// its kind's limit is let through, and the look neither blocks on a pipe nor reads a device.
TEST(KVFileCheckTest, OnlyARegularFileWithinItsLimitIsRead)
{
    Scratch scratch;
    const struct Row {
        const char *what;
        QString path;
        KVFileKind kind;
        // Compared as a whole sentence, so a change of wording has to be made here too. A null and
        // an empty `QString` compare equal.
        QString refusal; // empty: may be read
    } rows[] = {
        {"a regular file", scratch.pdf, KVFileKind::PDF, {}},
        {"a link to one", scratch.link, KVFileKind::PDF, {}},
        {"a folder", scratch.folder, KVFileKind::PDF, QStringLiteral("It is a folder, not a file.")},
        {"a named pipe", scratch.fifo, KVFileKind::Image, QStringLiteral("It is a pipe, not a file.")},
        {"an endless device", QStringLiteral("/dev/zero"), KVFileKind::Image, QStringLiteral("It is a device, not a file.")},
        {"a socket", scratch.socket, KVFileKind::PDF, QStringLiteral("It is a socket, not a file.")},
        {"an image over its limit", scratch.large, KVFileKind::Image, QStringLiteral("The file is larger than 1 GB.")},
        {"the same file read as a PDF", scratch.large, KVFileKind::PDF, {}},
        {"a password file over its limit", scratch.large, KVFileKind::Password, QStringLiteral("The file is larger than 1 MB.")},
        {"a missing file", scratch.missing, KVFileKind::PDF, QStringLiteral("The file does not exist.")},
        {"a link to a missing file", scratch.dangling, KVFileKind::PDF, QStringLiteral("The file does not exist.")},
        {"a missing folder on the way", scratch.missingFolder, KVFileKind::PDF, QStringLiteral("The file does not exist.")},
        {"a file standing in for a folder", scratch.pdf + QStringLiteral("/x.pdf"), KVFileKind::PDF,
         QStringLiteral("The file does not exist.")},
        {"no path at all", QString(), KVFileKind::PDF, QStringLiteral("The file does not exist.")},
    };
    for (const Row &row : rows)
        EXPECT_EQ(kvFileRefusal(row.path, row.kind), row.refusal) << row.what;
    // Asked once the whole table is through, so it covers each row.
    EXPECT_FALSE(scratch.fifoRelease->released()) << "the pipe was opened";
}

// A save replaces only a regular file (through any links) or makes a new one; whatever else is
// at the path stays.
TEST(KVFileCheckTest, ASaveReplacesOnlyARegularFile)
{
    Scratch scratch;
    // There is no kind here, as a save has no size limit to pass. The missing and dangling paths,
    // refused for reading, are accepted as places for a new file.
    const struct Row {
        const char *what;
        QString path;
        QString refusal;
    } rows[] = {
        {"a regular file", scratch.pdf, {}},
        {"a link to one", scratch.link, {}},
        {"a new file", scratch.missing, {}},
        {"a link to a file not yet made", scratch.dangling, {}},
        {"a folder", scratch.folder, QStringLiteral("It is a folder, not a file.")},
        {"a named pipe", scratch.fifo, QStringLiteral("It is a pipe, not a file.")},
        {"a socket", scratch.socket, QStringLiteral("It is a socket, not a file.")},
        {"a device", QStringLiteral("/dev/null"), QStringLiteral("It is a device, not a file.")},
        // Too large to read is no reason not to replace it.
        {"a large file", scratch.large, {}},
    };
    for (const Row &row : rows)
        EXPECT_EQ(kvSaveTargetRefusal(row.path), row.refusal) << row.what;
    EXPECT_FALSE(scratch.fifoRelease->released()) << "the pipe was opened";
}

// A file of exactly its kind's limit is read; one byte more is refused.
TEST(KVFileCheckTest, TheLimitItselfIsRead)
{
    QTemporaryDir dir;
    // One path serves all rounds: `sparseFile` cuts the file to nothing before it sets the new
    // size, so no round inherits the length of the last.
    const QString path = QDir(dir.path()).filePath(QStringLiteral("sized"));
    for (const KVFileKind kind : {KVFileKind::PDF, KVFileKind::Image, KVFileKind::WordProcessing, KVFileKind::WebPage,
                                  KVFileKind::Password}) {
        // Fatal, because a file that could not be made would be refused for another reason than
        // its size.
        ASSERT_TRUE(sparseFile(path, kvFileSizeLimit(kind)));
        EXPECT_EQ(kvFileRefusal(path, kind), QString()) << int(kind);
        ASSERT_TRUE(sparseFile(path, kvFileSizeLimit(kind) + 1));
        // Only the start is compared, since the limit named at the end differs by kind.
        EXPECT_TRUE(kvFileRefusal(path, kind).startsWith(QStringLiteral("The file is larger than "))) << int(kind);
    }
}

} // namespace
