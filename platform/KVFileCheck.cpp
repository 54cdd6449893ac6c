#include "KVFileCheck.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#ifdef QT_CORE_LIB
#include <QFile>
#endif

namespace {

constexpr int64_t kMB = int64_t(1) << 20;
constexpr int64_t kGB = int64_t(1) << 30;

// What the node is when it is not a regular file, as the sentences name it.
const char *nodeName(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a pipe";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    return "no ordinary file";
}

std::string notAFile(mode_t mode) { return std::string("It is ") + nodeName(mode) + ", not a file."; }

// The limit as people say it: whole gigabytes or megabytes where it is one.
std::string sizeText(int64_t bytes)
{
    if (bytes % kGB == 0)
        return std::to_string(bytes / kGB) + " GB";
    if (bytes % kMB == 0)
        return std::to_string(bytes / kMB) + " MB";
    return std::to_string(bytes) + " bytes";
}

} // namespace

int64_t kvFileSizeLimit(KVFileKind kind)
{
    switch (kind) {
    // Classic cross-reference rows address ten digits of offset; a file this large is mapped
    // wherever it can be, so the limit is address space rather than memory.
    case KVFileKind::PDF: return 8 * kGB;
    // The import roads' own limit (jximport::kMaxFileBytes): these are read into memory whole.
    case KVFileKind::Image:
    case KVFileKind::WordProcessing: return kGB;
    case KVFileKind::WebPage: return 64 * kMB;
    case KVFileKind::Password: return kMB;
    }
    return 0;
}

std::string kvFileRefusal(const char *path, KVFileKind kind, int64_t maxBytes)
{
    if (!path || !*path)
        return "The file does not exist.";
    struct stat status { };
    if (::stat(path, &status) != 0)
        return kvFileErrorSentence(errno);
    if (!S_ISREG(status.st_mode))
        return notAFile(status.st_mode);
    if (const int64_t limit = std::min(kvFileSizeLimit(kind), maxBytes); int64_t(status.st_size) > limit)
        return "The file is larger than " + sizeText(limit) + ".";
    return {};
}

std::string kvFileErrorSentence(int error)
{
    if (error == ENOENT || error == ENOTDIR)
        return "The file does not exist.";
    return std::string("The file cannot be read: ") + std::strerror(error) + ".";
}

std::string kvSaveTargetRefusal(const char *path)
{
    if (!path || !*path)
        return {};
    struct stat status { };
    // Missing, or not to be learnt here: the save makes the file, or says why it cannot.
    if (::stat(path, &status) != 0)
        return {};
    return S_ISREG(status.st_mode) ? std::string() : notAFile(status.st_mode);
}

#ifdef QT_CORE_LIB
QString kvFileRefusal(const QString &path, KVFileKind kind, int64_t maxBytes)
{
    return QString::fromStdString(kvFileRefusal(QFile::encodeName(path).constData(), kind, maxBytes));
}

QString kvSaveTargetRefusal(const QString &path)
{
    return QString::fromStdString(kvSaveTargetRefusal(QFile::encodeName(path).constData()));
}
#endif
