/*
 * Remembers a file by its path together with its device, inode and birth time, so that it can be
 * found again after a rename within its folder. Making an alias reads that identity from disk,
 * packs it into compact JSON and loads it back through setAliasData(). Resolving accepts only an
 * entry whose identity matches, first at the recorded path and then among the entries of the same
 * folder. An empty alias resolves to a null string.
 */
#include "BDAlias.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {
// Device, inode and, where the file system keeps it, the birth time in nanoseconds (0 when it
// does not): an inode number freed by a deleted file may be given to the next new one, whose
// birth time then tells them apart.
bool identityOf(const QString &path, dev_t *device, ino_t *inode, qint64 *birth = nullptr)
{
    struct statx info { };
    // AT_SYMLINK_NOFOLLOW identifies a symbolic link as itself, not as the file it points to. On
    // failure the outputs are left unwritten.
    if (path.isEmpty()
        || ::statx(AT_FDCWD, QFile::encodeName(path).constData(), AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_BTIME, &info) != 0)
        return false;
    *device = makedev(info.stx_dev_major, info.stx_dev_minor);
    *inode = ino_t(info.stx_ino);
    if (birth)
        *birth = (info.stx_mask & STATX_BTIME) ? qint64(info.stx_btime.tv_sec) * 1000000000 + info.stx_btime.tv_nsec : 0;
    return true;
}

std::optional<BDAlias> makeAlias(const QString &recorded, const QString &onDisk)
{
    dev_t device = 0;
    ino_t inode = 0;
    qint64 birth = 0;
    if (!identityOf(onDisk, &device, &inode, &birth))
        return std::nullopt;
    // Strings keep all 64 bits, where a JSON number held as a double is exact only up to 2^53:
    // 9007199254740993 would become 9007199254740992.
    return BDAlias::aliasWithData(QJsonDocument(QJsonObject{{"path", recorded},
                                                            {"dev", QString::number(quint64(device))},
                                                            {"ino", QString::number(quint64(inode))},
                                                            {"birth", QString::number(birth)}})
                                      .toJson(QJsonDocument::Compact));
}
} // namespace

std::optional<BDAlias> BDAlias::aliasWithPath(const QString &path)
{
    if (path.isEmpty())
        return std::nullopt;
    const QString absolute = QFileInfo(path).absoluteFilePath();
    return makeAlias(absolute, absolute);
}

std::optional<BDAlias> BDAlias::aliasWithPath(const QString &path, const QString &relativeTo)
{
    if (path.isEmpty() || relativeTo.isEmpty() || !QFileInfo::exists(relativeTo))
        return std::nullopt;
    // The identity comes from the file found under relativeTo, but a relative path is stored as
    // relative, so resolving it needs a base again.
    return makeAlias(QDir::cleanPath(path), QDir(relativeTo).filePath(path));
}

BDAlias BDAlias::aliasWithData(const QByteArray &data)
{
    BDAlias alias;
    alias.setAliasData(data);
    return alias;
}

QByteArray BDAlias::aliasData() const
{
    if (isEmpty())
        return {};
    return QJsonDocument(QJsonObject{{"path", m_path},
                                     {"dev", QString::number(quint64(m_device))},
                                     {"ino", QString::number(quint64(m_inode))},
                                     {"birth", QString::number(m_birth)}})
        .toJson(QJsonDocument::Compact);
}

void BDAlias::setAliasData(const QByteArray &data)
{
    // Cleared first, so data rejected below leaves an empty alias instead of the previous values.
    m_path.clear();
    m_device = 0;
    m_inode = 0;
    m_birth = 0;
    const QJsonObject object = QJsonDocument::fromJson(data).object();
    bool deviceOK = false, inodeOK = false;
    const quint64 device = object.value(QLatin1String("dev")).toString().toULongLong(&deviceOK);
    const quint64 inode = object.value(QLatin1String("ino")).toString().toULongLong(&inodeOK);
    const QString path = object.value(QLatin1String("path")).toString();
    if (path.isEmpty() || !deviceOK || !inodeOK)
        return;
    m_path = path;
    m_device = dev_t(device);
    m_inode = ino_t(inode);
    // Birth is optional, unlike the other three: missing or unreadable text becomes 0, which
    // switches its comparison off.
    m_birth = object.value(QLatin1String("birth")).toString().toLongLong();
}

QString BDAlias::fullPath() const { return fullPathRelativeToPath(QString()); }

QString BDAlias::fullPathRelativeToPath(const QString &base) const
{
    if (isEmpty())
        return {};
    if (!base.isEmpty() && !QFileInfo::exists(base))
        return {};
    // An absolute m_path passes through filePath() unchanged. A relative "docs/a.pdf" with base
    // "/data" becomes "/data/docs/a.pdf"; without a base it is taken from the current directory.
    const QString recorded = base.isEmpty() ? m_path : QDir(base).filePath(m_path);
    const QString target = QFileInfo(recorded).absoluteFilePath();
    // Birth times count only when both are known. Another file now standing at the recorded path
    // does not match, even though the path exists.
    auto same = [this](const QString &path) {
        dev_t device = 0;
        ino_t inode = 0;
        qint64 birth = 0;
        return identityOf(path, &device, &inode, &birth) && device == m_device && inode == m_inode
               && (m_birth == 0 || birth == 0 || birth == m_birth);
    };
    if (same(target))
        return target;
    // Renamed in its folder: the same identity under another name there.
    const QString folder = QFileInfo(target).absolutePath();
    // Subfolders are not entered, so a file moved out of this folder is not found.
    QDirIterator entries(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (entries.hasNext()) {
        const QString candidate = entries.next();
        if (same(candidate))
            return QFileInfo(candidate).absoluteFilePath();
    }
    return {};
}

