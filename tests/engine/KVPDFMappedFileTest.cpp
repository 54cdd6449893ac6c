// The file a document is read from, mapped: the same bytes as a read, a zero after them, and
// bytes that stay those of the open when another program truncates or rewrites the file.
#include "KVPDFDocument.h"
#include "KVPDFLog.h"
#include "KVPDFMappedFile.h"
#include "KVPDFObjectStream.h"
#include "KVPDFPage.h"
#include "support/PdfBuilder.h"

#include <QFile>
#include <QTemporaryDir>

#include <cctype>
#include <functional>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QByteArray patterned(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char('a' + (i * 7 + i / 4096) % 26);
    return bytes;
}

void writeFileOrFail(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// What another program does to the file, in a process of its own: the lease is broken by
// another process's open, and that process waits until this one has copied the bytes.
enum class Change { Truncate, RewriteInPlace, Append };

void changeInAnotherProcess(const QString &path, Change change)
{
    const QByteArray name = QFile::encodeName(path);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int status = 0;
        if (change == Change::Truncate) {
            status = ::truncate(name.constData(), 100) == 0 ? 0 : 1;
        } else {
            const int fd = ::open(name.constData(), change == Change::Append ? O_WRONLY | O_APPEND : O_WRONLY);
            static const char garbage[] = "garbage garbage garbage";
            status = fd >= 0 && ::write(fd, garbage, sizeof garbage) == ssize_t(sizeof garbage) ? 0 : 1;
        }
        ::_exit(status);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The copy is made on the engine's watching thread once the other process is let go; give it
// the moment it takes to set the flag.
bool becomesTrue(const std::function<bool()> &condition)
{
    for (int i = 0; i < 500 && !condition(); ++i)
        ::usleep(10000);
    return condition();
}

// Files are mapped only on local file systems that promise leases; elsewhere (an overlay or a
// network folder for temporary files) they are read, and the cases about mappings do not apply.
bool mapsFilesIn(const QTemporaryDir &dir)
{
    const QString path = dir.filePath(QStringLiteral("probe"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write("x") != 1)
        return false;
    file.close();
    auto mapped = KVPDFMappedFile::open(path, nullptr, 1);
    return mapped && mapped->isMapped();
}

} // namespace

TEST(KVPDFMappedFileTest, MappedBytesAreTheFileAndEndWithAZero)
{
    QTemporaryDir dir;
    if (!mapsFilesIn(dir))
        GTEST_SKIP() << "files in " << qPrintable(dir.path()) << " are read, not mapped";
    // A file filling its last page exactly is the case where a bare mapping has no byte after.
    for (const qsizetype size : {qsizetype(4096 * 3), qsizetype(5000)}) {
        SCOPED_TRACE(size);
        const QString path = dir.filePath(QStringLiteral("f%1").arg(size));
        const QByteArray expected = patterned(size);
        writeFileOrFail(path, expected);
        auto file = KVPDFMappedFile::open(path, nullptr, 1);
        ASSERT_TRUE(file);
        EXPECT_TRUE(file->isMapped());
        EXPECT_FALSE(file->changedOnDisk());
        EXPECT_EQ(file->bytes(), expected);
        EXPECT_EQ(file->bytes().constData()[size], '\0');
        // A copy that is changed gets memory of its own; the mapping is never written.
        QByteArray copy = file->bytes();
        copy[0] = 'Z';
        EXPECT_EQ(file->bytes(), expected);
    }
}

namespace {

// Kilobytes of the mapping holding `address` that are in this process's memory (its smaps "Rss").
long residentKilobytes(const void *address)
{
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly))
        return -1;
    bool inside = false;
    // Read whole: a file of /proc has no size, so QFile finds its end at once.
    for (const QByteArray &line : smaps.readAll().split('\n')) {
        const qsizetype dash = line.indexOf('-'), space = line.indexOf(' ');
        // A mapping's line starts with its lower-case hex range; its fields with a capital.
        if (dash > 0 && space > dash && !std::isupper(static_cast<unsigned char>(line[0]))) {
            const uintptr_t from = line.left(dash).toULongLong(nullptr, 16);
            const uintptr_t to = line.mid(dash + 1, space - dash - 1).toULongLong(nullptr, 16);
            inside = uintptr_t(address) >= from && uintptr_t(address) < to;
        } else if (inside && line.startsWith("Rss:")) {
            return line.mid(4).trimmed().split(' ').first().toLong();
        }
    }
    return -1;
}

} // namespace

TEST(KVPDFMappedFileTest, ReleasedBytesLeaveMemoryAndReadBackUnchanged)
{
    QTemporaryDir dir;
    const qsizetype pages = 64, size = pages * 4096;
    const QByteArray expected = patterned(size);
    // Bytes in memory (read, or any other array) must never lose their contents.
    QByteArray inMemory = expected;
    inMemory.detach();
    KVPDFMappedFile::releaseReadBytes(inMemory.constData(), inMemory.constData() + size);
    EXPECT_EQ(inMemory, expected);
    if (!mapsFilesIn(dir))
        GTEST_SKIP() << "files in " << qPrintable(dir.path()) << " are read, not mapped";
    const QString path = dir.filePath(QStringLiteral("table"));
    writeFileOrFail(path, expected);
    auto file = KVPDFMappedFile::open(path, nullptr, 1);
    ASSERT_TRUE(file && file->isMapped());
    const char *bytes = file->bytes().constData();
    ASSERT_EQ(file->bytes(), expected); // every page read in
    const long before = residentKilobytes(bytes);
    ASSERT_GE(before, 60 * 4);
    // Pages partly outside the range stay: only the whole ones inside go.
    KVPDFMappedFile::releaseReadBytes(bytes + 100, bytes + size - 100);
    const long after = residentKilobytes(bytes);
    EXPECT_LE(after, before - 60 * 4) << before << " kB before";
    EXPECT_EQ(file->bytes(), expected);
    EXPECT_EQ(bytes[size], '\0');
}

TEST(KVPDFMappedFileTest, SmallUnreadableAndWriteOpenFilesAreReadOrRefused)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("small"));
    const QByteArray expected = patterned(3000);
    writeFileOrFail(path, expected);

    auto small = KVPDFMappedFile::open(path);
    ASSERT_TRUE(small);
    EXPECT_FALSE(small->isMapped());
    EXPECT_EQ(small->bytes(), expected);

    // No lease while someone may write: the bytes are read, not mapped.
    QFile writer(path);
    ASSERT_TRUE(writer.open(QIODevice::ReadWrite));
    auto held = KVPDFMappedFile::open(path, nullptr, 1);
    ASSERT_TRUE(held);
    EXPECT_FALSE(held->isMapped());
    EXPECT_EQ(held->bytes(), expected);
    writer.close();

    QString error;
    EXPECT_FALSE(KVPDFMappedFile::open(dir.filePath(QStringLiteral("missing")), &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(KVPDFMappedFileTest, AnotherProgramChangingTheFileLeavesTheBytesAsOpened)
{
    QTemporaryDir dir;
    if (!mapsFilesIn(dir))
        GTEST_SKIP() << "files in " << qPrintable(dir.path()) << " are read, not mapped";
    for (const Change change : {Change::Truncate, Change::RewriteInPlace, Change::Append}) {
        SCOPED_TRACE(int(change));
        const QString path = dir.filePath(QStringLiteral("changed%1").arg(int(change)));
        const QByteArray expected = patterned(3 * 4096 + 123);
        writeFileOrFail(path, expected);
        KVPDFLogCapture log;
        auto file = KVPDFMappedFile::open(path, nullptr, 1);
        ASSERT_TRUE(file);
        ASSERT_TRUE(file->isMapped());
        const QByteArray copy = file->bytes();

        changeInAnotherProcess(path, change);
        EXPECT_TRUE(becomesTrue([&] { return file->changedOnDisk(); }));
        EXPECT_FALSE(file->isMapped());
        // Every byte is still readable (a truncated mapping would fault past the new end) and
        // still the one opened, in the bytes and in a copy made before.
        EXPECT_EQ(file->bytes(), expected);
        EXPECT_EQ(copy, expected);
    }
}

TEST(KVPDFMappedFileTest, MappingLivesAsLongAsACopyOfItsBytes)
{
    QTemporaryDir dir;
    if (!mapsFilesIn(dir))
        GTEST_SKIP() << "files in " << qPrintable(dir.path()) << " are read, not mapped";
    const QString path = dir.filePath(QStringLiteral("kept"));
    const QByteArray expected = patterned(20000);
    writeFileOrFail(path, expected);
    const size_t before = KVPDFMappedFile::liveMappings();
    auto file = KVPDFMappedFile::open(path, nullptr, 1);
    ASSERT_TRUE(file && file->isMapped());
    QByteArray kept = file->bytes();
    file.reset();
    EXPECT_EQ(KVPDFMappedFile::liveMappings(), before + 1);
    EXPECT_EQ(kept, expected);
    kept = QByteArray();
    // Swept at the next open or release of a mapped file.
    auto other = KVPDFMappedFile::open(path, nullptr, 1);
    other.reset();
    EXPECT_EQ(KVPDFMappedFile::liveMappings(), before);
}

// A document read from a mapped file keeps its pages when the file is truncated under it, and
// says the file changed.
TEST(KVPDFMappedFileTest, DocumentKeepsItsPagesWhenItsFileIsTruncated)
{
    QTemporaryDir dir;
    if (!mapsFilesIn(dir))
        GTEST_SKIP() << "files in " << qPrintable(dir.path()) << " are read, not mapped";
    const QString path = dir.filePath(QStringLiteral("doc.pdf"));
    PdfBuilder builder = PdfBuilder::withPages(3);
    // Past the size from which files are mapped.
    const QByteArray padding = patterned(KVPDFMappedFile::kMapThreshold + 1000);
    builder.add(6, "<< /Length " + QByteArray::number(padding.size()) + " >>\nstream\n" + padding + "\nendstream");
    writeFileOrFail(path, builder.build());

    KVPDFOpenResult result = KVPDFOpenResult(-1);
    auto document = KVPDFDocument::documentWithContentsOfFile(path, &result);
    ASSERT_TRUE(document);
    ASSERT_EQ(result, KVPDFOpenOK);
    EXPECT_FALSE(document->fileChangedOnDisk());

    changeInAnotherProcess(path, Change::Truncate);
    EXPECT_TRUE(becomesTrue([&] { return document->fileChangedOnDisk(); }));
    ASSERT_EQ(document->pageCount(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(document->pageAtIndex(i)->mediaBox().size(), QSizeF(612, 792));
    auto stream = kv_cast<KVPDFObjectStream>(document->resolveObject(6, 0));
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->decodedData(), padding);
}

// A walk over a long file whose pages lie far apart (a scan: one large image after each page)
// reads one small dictionary a page, but each read brought in the pages around it, and they
// stayed: the walk held most of the file. The pages read go again as the reads pass the budget,
// and what is read after, a stream or the whole file saved, is the file's, unchanged.
TEST(KVPDFMappedFileTest, AWalkOverFarApartPagesHoldsNoMoreOfTheFileThanTheBudget)
{
    QTemporaryDir dir;
    if (!mapsFilesIn(dir))
        GTEST_SKIP() << "files in " << qPrintable(dir.path()) << " are read, not mapped";
    const int pages = 160;
    const QByteArray image = patterned(64 * 1024);
    PdfBuilder builder;
    builder.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    QByteArray kids;
    for (int i = 0; i < pages; ++i) {
        const int page = 3 + 2 * i;
        kids += QByteArray::number(page) + " 0 R ";
        builder.add(page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im0 "
                              + QByteArray::number(page + 1) + " 0 R >> >> >>");
        builder.add(page + 1, "<< /Type /XObject /Subtype /Image /Width 256 /Height 256 /ColorSpace /DeviceGray "
                              "/BitsPerComponent 8 /Length "
                                  + QByteArray::number(image.size()) + " >>\nstream\n" + image + "\nendstream");
    }
    builder.add(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages) + " >>");
    const QByteArray bytes = builder.build();
    const QString path = dir.filePath(QStringLiteral("scan.pdf"));
    writeFileOrFail(path, bytes);

    KVPDFOpenResult result = KVPDFOpenResult(-1);
    auto document = KVPDFDocument::documentWithContentsOfFile(path, &result);
    ASSERT_TRUE(document);
    ASSERT_EQ(result, KVPDFOpenOK);
    ASSERT_EQ(document->pageCount(), size_t(pages));
    for (size_t i = 0; i < size_t(pages); ++i)
        ASSERT_EQ(document->pageAtIndex(i)->mediaBox().size(), QSizeF(612, 792)) << i;
    const long resident = residentKilobytes(document->docData().constData());
    ASSERT_GE(resident, 0);
    // The budget, and the pages around the reads made since the last time it was passed.
    EXPECT_LE(resident, long((KVPDFMappedFile::kReadBudget + 4 * KVPDFMappedFile::kFaultSpan) / 1024))
        << "of a " << bytes.size() / 1024 << " kB file";

    auto last = kv_cast<KVPDFObjectStream>(document->resolveObject(3 + 2 * (pages - 1) + 1, 0));
    ASSERT_TRUE(last);
    EXPECT_EQ(last->decodedData(), image);
    const QString saved = dir.filePath(QStringLiteral("saved.pdf"));
    ASSERT_TRUE(document->writeUpdatedDocument(saved, {}));
    auto reread = KVPDFDocument::documentWithContentsOfFile(saved, &result);
    ASSERT_TRUE(reread);
    ASSERT_EQ(result, KVPDFOpenOK);
    ASSERT_EQ(reread->pageCount(), size_t(pages));
    // Every page's image written whole, though its pages left memory while the save read it.
    for (size_t i = 0; i < size_t(pages); ++i) {
        const auto &page = reread->pageAtIndex(i)->pageDictionary();
        ASSERT_TRUE(page) << i;
        KVPDFObjectPtr resources = page->resolvedObjectForKey("Resources");
        KVPDFObjectPtr xobjects = resources ? resources->resolvedObjectForKey("XObject") : nullptr;
        auto written = kv_cast<KVPDFObjectStream>(xobjects ? xobjects->resolvedObjectForKey("Im0") : nullptr);
        ASSERT_TRUE(written) << i;
        EXPECT_EQ(written->decodedData(), image) << i;
    }
}
