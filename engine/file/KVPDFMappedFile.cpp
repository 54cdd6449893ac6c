#include "KVPDFMappedFile.h"

#include "KVLog.h"

#include <QFile>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <limits>
#include <list>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

struct KVPDFMappedFile::Mapping {
    char *address = nullptr;
    size_t length = 0; // the file's pages and one page of zeros after them
    int fd = -1;       // holds the lease while the bytes are the file's
    // The registry's own copy: while any other copy lives, this one is shared.
    QByteArray bytes;
    bool released = false; // its KVPDFMappedFile is gone
    std::atomic<bool> privatized{false};
    std::atomic<bool> changed{false};
};

namespace {

using Mapping = KVPDFMappedFile::Mapping;

std::mutex g_mutex;
std::list<std::shared_ptr<Mapping>> g_mappings; // under g_mutex
int g_pipe[2] = {-1, -1};
int g_signal = 0;

// Local file systems only: on a network or user-space one, another machine or the daemon can
// change the file without any open this kernel sees, so a lease would promise nothing.
bool stableFileSystem(int fd)
{
    struct statfs fs { };
    if (::fstatfs(fd, &fs) != 0)
        return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC:
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case F2FS_SUPER_MAGIC: return true;
    default: return false;
    }
}

// Only passes the descriptor on: the copy is made on the watching thread.
void onLeaseBreak(int, siginfo_t *info, void *)
{
    const int saved = errno;
    const int fd = info->si_fd;
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &fd, sizeof fd);
    errno = saved;
}

// With g_mutex held: the mapping's pages become private memory holding the same bytes at the
// same address, in one step (mremap), so a reader on another thread never sees a gap.
bool privatize(Mapping &mapping)
{
    void *copy = ::mmap(nullptr, mapping.length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (copy == MAP_FAILED)
        return false;
    std::memcpy(copy, mapping.address, size_t(mapping.bytes.size()));
    ::mprotect(copy, mapping.length, PROT_READ);
    if (::mremap(copy, mapping.length, mapping.length, MREMAP_MAYMOVE | MREMAP_FIXED, mapping.address) == MAP_FAILED) {
        ::munmap(copy, mapping.length);
        return false;
    }
    mapping.privatized = true;
    return true;
}

void letGo(Mapping &mapping)
{
    if (mapping.fd < 0)
        return;
    ::fcntl(mapping.fd, F_SETLEASE, F_UNLCK);
    ::close(mapping.fd);
    mapping.fd = -1;
}

void onLeaseBroken(int fd)
{
    std::lock_guard<std::mutex> guard(g_mutex);
    for (const auto &mapping : g_mappings) {
        if (mapping->fd != fd)
            continue;
        // Another program waits to write the file until the lease is let go: the bytes are
        // still those of the open while they are copied.
        if (!mapping->privatized && !privatize(*mapping))
            kvLog(QStringLiteral("A file changed by another program could not be copied: %1")
                      .arg(QString::fromLocal8Bit(std::strerror(errno))));
        mapping->changed = true;
        letGo(*mapping);
        kvLog(QStringLiteral("The file was changed by another program; the document keeps the bytes it opened"));
        return;
    }
}

void watch()
{
    for (;;) {
        int fd = -1;
        const ssize_t n = ::read(g_pipe[0], &fd, sizeof fd);
        if (n == ssize_t(sizeof fd))
            onLeaseBroken(fd);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            return;
    }
}

// The lease-break signal, its handler and the watching thread, made once; false when any of
// them cannot be had (the file is then read instead).
bool watching()
{
    static const bool ready = [] {
        if (::pipe2(g_pipe, O_CLOEXEC) != 0)
            return false;
        g_signal = SIGRTMIN + 3;
        struct sigaction action { };
        action.sa_sigaction = onLeaseBreak;
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&action.sa_mask);
        if (::sigaction(g_signal, &action, nullptr) != 0)
            return false;
        std::thread(watch).detach();
        return true;
    }();
    return ready;
}

// With g_mutex held: unmaps the released mappings no copy of whose bytes is left.
void sweepLocked()
{
    for (auto it = g_mappings.begin(); it != g_mappings.end();) {
        Mapping &mapping = **it;
        if (!mapping.released || !mapping.bytes.isDetached()) {
            ++it;
            continue;
        }
        letGo(mapping);
        mapping.bytes = QByteArray();
        ::munmap(mapping.address, mapping.length);
        it = g_mappings.erase(it);
    }
}

// A QByteArray over `size` bytes at `data` that counts its copies (unlike fromRawData), so the
// registry can tell when the last one is gone. Its own block is a one-byte header allocation;
// every copy but the registry's is shared, so any change to a copy detaches into new memory and
// the mapping is never written.
QByteArray countedBytesOver(char *data, qsizetype size)
{
    auto [header, unused] = QTypedArrayData<char>::allocate(1);
    Q_UNUSED(unused)
    if (!header)
        return {};
    return QByteArray(QByteArray::DataPointer(header, data, size));
}

// The whole file in one buffer of its size: readAll() grows its buffer in steps, which for a
// large file holds a third more memory than the file for as long as the document lives.
QByteArray readWhole(int fd, int64_t size)
{
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return {};
    QByteArray bytes;
    if (size > 0 && size < int64_t(std::numeric_limits<qsizetype>::max())) {
        bytes = QByteArray(qsizetype(size), Qt::Uninitialized);
        const qint64 read = file.read(bytes.data(), size);
        bytes.resize(qsizetype(std::max<qint64>(read, 0)));
        if (read == size && !file.atEnd())
            bytes += file.readAll(); // the file grew while it was read
    } else {
        bytes = file.readAll();
    }
    return bytes;
}

} // namespace

std::shared_ptr<KVPDFMappedFile> KVPDFMappedFile::open(const QString &path, QString *error, int64_t mapThreshold)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return nullptr;
    }
    std::shared_ptr<KVPDFMappedFile> file(new KVPDFMappedFile);
    struct stat status { };
    const bool map = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size >= std::max<int64_t>(mapThreshold, 1)
               && status.st_size < int64_t(std::numeric_limits<qsizetype>::max() / 2) && stableFileSystem(fd) && watching();
    // The registry is held from the lease until the mapping is in it: a break arriving meanwhile
    // waits on the watching thread until there is a mapping to copy.
    std::unique_lock<std::mutex> guard(g_mutex, std::defer_lock);
    auto readInstead = [&] {
        ::fcntl(fd, F_SETLEASE, F_UNLCK);
        if (guard.owns_lock())
            guard.unlock();
        file->m_bytes = readWhole(fd, int64_t(status.st_size));
        ::close(fd);
        return file;
    };
    if (!map)
        return readInstead();
    guard.lock();
    // Taken before the file is mapped, and refused while any program has the file open for
    // writing: from here on no one changes the bytes without our hearing first.
    if (::fcntl(fd, F_SETSIG, g_signal) != 0 || ::fcntl(fd, F_SETLEASE, F_RDLCK) != 0 || ::fstat(fd, &status) != 0)
        return readInstead();

    auto mapping = std::make_shared<Mapping>();
    const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    const size_t size = size_t(status.st_size);
    // One page of zeros after the file's pages: the bytes end with a zero, as a QByteArray's do,
    // even when the file fills its last page.
    mapping->length = (size + page - 1) / page * page + page;
    void *area = ::mmap(nullptr, mapping->length, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED)
        return readInstead();
    if (::mmap(area, size, PROT_READ, MAP_PRIVATE | MAP_FIXED, fd, 0) == MAP_FAILED) {
        ::munmap(area, mapping->length);
        return readInstead();
    }
    mapping->address = static_cast<char *>(area);
    mapping->bytes = countedBytesOver(mapping->address, qsizetype(size));
    if (mapping->bytes.isNull()) {
        ::munmap(area, mapping->length);
        return readInstead();
    }
    mapping->fd = fd;
    file->m_bytes = mapping->bytes;
    file->m_mapping = mapping;
    sweepLocked();
    g_mappings.push_back(std::move(mapping));
    return file;
}

KVPDFMappedFile::~KVPDFMappedFile()
{
    if (!m_mapping)
        return;
    m_bytes = QByteArray();
    std::lock_guard<std::mutex> guard(g_mutex);
    m_mapping->released = true;
    sweepLocked();
}

bool KVPDFMappedFile::isMapped() const { return m_mapping && !m_mapping->privatized; }

bool KVPDFMappedFile::changedOnDisk() const { return m_mapping && m_mapping->changed; }

void KVPDFMappedFile::releaseReadBytes(const char *begin, const char *end)
{
    const long page = ::sysconf(_SC_PAGESIZE);
    if (!begin || end <= begin || page <= 0)
        return;
    const uintptr_t mask = ~(uintptr_t(page) - 1);
    const uintptr_t first = (uintptr_t(begin) + uintptr_t(page) - 1) & mask;
    const uintptr_t last = uintptr_t(end) & mask;
    if (last <= first)
        return;
    // A lease break copies a mapping out under this lock: while it is held, pages of a mapping
    // not copied are the file's own (never written), and dropping them loses nothing.
    std::lock_guard<std::mutex> guard(g_mutex);
    for (const auto &mapping : g_mappings) {
        const uintptr_t from = uintptr_t(mapping->address);
        if (!mapping->privatized && first >= from && last <= from + mapping->length) {
            ::madvise(reinterpret_cast<void *>(first), last - first, MADV_DONTNEED);
            return;
        }
    }
}

void KVPDFMappedFile::noteRead(uint64_t offset)
{
    if (!m_mapping)
        return;
    const char *from = nullptr;
    const char *to = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_readMutex);
        // The pages a fault maps lie on either side of the read.
        m_readFrom = std::min(m_readFrom, offset > kFaultSpan ? offset - kFaultSpan : 0);
        m_readTo = std::max(m_readTo, std::min<uint64_t>(offset + kFaultSpan, m_mapping->length));
        if (++m_reads < kReadBudget / kFaultSpan)
            return;
        from = m_mapping->address + m_readFrom;
        to = m_mapping->address + std::max(m_readFrom, m_readTo);
        // The next span starts at this read: a stream after it, read whole before the next
        // object is, falls between this read and the next and goes with the next span.
        m_reads = 0;
        m_readFrom = offset > kFaultSpan ? offset - kFaultSpan : 0;
        m_readTo = 0;
    }
    releaseReadBytes(from, to);
}

size_t KVPDFMappedFile::liveMappings()
{
    std::lock_guard<std::mutex> guard(g_mutex);
    return g_mappings.size();
}
