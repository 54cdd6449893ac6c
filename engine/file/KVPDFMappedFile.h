#pragma once
// The bytes of a file a document is read from, without paying for the bytes nobody reads: a
// large file on a local file system is mapped read-only and its pages come in as the parser
// touches them; anything else (a small file, a network or user-space file system, a file another
// program holds open for writing) is read into memory whole, as before.
//
// Stability: a mapping shows the file as it is now, so a program that truncates the file would
// make the next read of a page past the new end fault (SIGBUS) and one that rewrites it would
// change the bytes under the parser. A file is only mapped while this process holds a read
// lease on it: before any other program can open it for writing or truncate it, the kernel
// stops that program and signals us, and the bytes are copied into private memory at the same
// address (readers see the same bytes before and after) before the lease is let go. The bytes
// then never change; changedOnDisk() tells the owner the file on disk is no longer what it
// shows. A file replaced by renaming another over it (as the engine's own save does) leaves
// the mapped file untouched and breaks nothing.
//
// Lifetime: bytes() may be copied freely, and copies may outlive this object (an imager pool
// keeps the bytes it drew): the mapping is released only once no copy of the bytes is left,
// checked whenever a mapped file is opened or released. Until then it costs address space and
// page cache the kernel may reclaim, not private memory.
//
// Threads: open() may be called from any thread; a KVPDFMappedFile's members from any number at
// once. The lease is watched by one thread of the engine's own, started with the first lease.
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>

class KVPDFMappedFile {
public:
    // Files smaller than this are read into memory: a mapping and a lease cost more than it
    // saves.
    static constexpr int64_t kMapThreshold = 1 << 20;

    // The file at `path`, mapped where the rules above allow, else read; nullptr when it cannot
    // be read at all (*error, optional, gets why). `mapThreshold` is for tests.
    static std::shared_ptr<KVPDFMappedFile> open(const QString &path, QString *error = nullptr,
                                                 int64_t mapThreshold = kMapThreshold);

    ~KVPDFMappedFile();
    KVPDFMappedFile(const KVPDFMappedFile &) = delete;
    KVPDFMappedFile &operator=(const KVPDFMappedFile &) = delete;

    // The file's bytes as they were at open.
    const QByteArray &bytes() const { return m_bytes; }
    // Whether the bytes are a mapping of the file (false once they were copied out of it).
    bool isMapped() const;
    // True once another program opened the file for writing or truncated it after the open. The
    // bytes are still those of the open.
    bool changedOnDisk() const;

    // Bytes the reader is done with for now (a cross-reference table once its rows are entered):
    // where they are a mapping of a file, the whole pages among them leave this process's memory,
    // to come back from the file, unchanged, if they are read again. Bytes read into memory or
    // copied out of their file are left as they are. Any thread.
    static void releaseReadBytes(const char *begin, const char *end);

    // A read at `offset` of the file (an object parsed there). Each read of a mapping brings in
    // more than it asks for (the kernel maps the pages around a fault, 64 KB of them), and what
    // came in stayed: a walk over a 1,400-page scan, one page dictionary every 76 KB, held 90 MB
    // of the file for 1,400 small dictionaries, and a full save held the whole file beside what
    // it wrote. Once kReadBudget / kFaultSpan reads were noted since the last time, the pages of
    // the span they covered leave this process's memory, as releaseReadBytes lets pages go: what
    // is read again comes back from the file, unchanged. Only that span, not the whole mapping:
    // letting go of page tables costs time in proportion to the range. Nothing happens to bytes
    // read into memory or copied out of their file. Any thread.
    void noteRead(uint64_t offset);
    static constexpr uint64_t kFaultSpan = 64 << 10;
    static constexpr uint64_t kReadBudget = 4 << 20;

    // Mappings still held by copies of their bytes after their files were released (tests).
    static size_t liveMappings();

    struct Mapping;

private:
    KVPDFMappedFile() = default;
    QByteArray m_bytes;
    std::shared_ptr<Mapping> m_mapping; // null when the bytes were read
    // The reads noted since pages were last let go, and the span they covered.
    std::mutex m_readMutex;
    uint64_t m_reads = 0;
    uint64_t m_readFrom = UINT64_MAX;
    uint64_t m_readTo = 0;
};
