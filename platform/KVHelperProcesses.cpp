/*
 * Keeps one small JSON record per helper process and later uses those records to send SIGTERM to
 * the right ones. Registering stores the start times of both helper and owner beside their pids.
 * Both ending functions run the same sweep over the folder and differ only in the test that picks
 * records. Nothing is held in memory between calls: the folder is the only shared state, so a new
 * instance can clean up after one that is gone.
 */
#include "KVHelperProcesses.h"

#include "KVProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace kvhelpers {

namespace {
QString folderOr(const QString &folder) { return folder.isEmpty() ? kvRuntimeFolder() : folder; }

QString recordPath(const QString &folder, qint64 pid) { return QDir(folder).filePath(QStringLiteral("helper-%1.json").arg(pid)); }

struct Record {
    qint64 pid = 0;
    quint64 start = 0;
    qint64 owner = 0;
    quint64 ownerStart = 0;
};

// Nothing comes back for a file that cannot be opened, holds a non-number or has a pid of zero or
// less; sweep() then deletes it. The pid check matters because kill() treats zero and negative
// pids as process groups.
std::optional<Record> readRecord(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonObject object = QJsonDocument::fromJson(file.read(4096)).object();
    Record record;
    bool ok[4] = {};
    // The numbers are stored as strings because a JSON number read as a double is exact only up to
    // 2^53.
    record.pid = object.value(QLatin1String("pid")).toString().toLongLong(&ok[0]);
    record.start = object.value(QLatin1String("start")).toString().toULongLong(&ok[1]);
    record.owner = object.value(QLatin1String("owner")).toString().toLongLong(&ok[2]);
    record.ownerStart = object.value(QLatin1String("ownerStart")).toString().toULongLong(&ok[3]);
    if (!ok[0] || !ok[1] || !ok[2] || !ok[3] || record.pid <= 0 || record.owner <= 0)
        return std::nullopt;
    return record;
}

bool isRunning(qint64 pid, quint64 start)
{
    const std::optional<quint64> now = processStartTime(pid);
    return now && *now == start;
}

// Sweeps the records; `end` decides per record whether its helper goes.
template <typename Decide> int sweep(const QString &folder, Decide end)
{
    const QString where = folderOr(folder);
    // An empty path must stop here, since QDir would take it for the current directory.
    if (where.isEmpty())
        return 0;
    int signalled = 0;
    const QDir dir(where);
    for (const QString &name : dir.entryList({QStringLiteral("helper-*.json")}, QDir::Files)) {
        const QString path = dir.filePath(name);
        const std::optional<Record> record = readRecord(path);
        if (!record) {
            QFile::remove(path);
            continue;
        }
        // A record that is not picked stays on disk for a later sweep.
        if (!end(*record))
            continue;
        if (isRunning(record->pid, record->start) && ::kill(pid_t(record->pid), SIGTERM) == 0)
            ++signalled;
        // The record goes even when the helper had already ended or the signal failed; only
        // delivered signals are counted.
        QFile::remove(path);
    }
    return signalled;
}
} // namespace

std::optional<quint64> processStartTime(qint64 pid)
{
    if (pid <= 0)
        return std::nullopt;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray line = stat.readAll();
    // The command name in parentheses may hold spaces and parentheses of its own: the fields
    // are counted from the last ')'.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    // Skipping two characters passes the parenthesis and the space after it, so index 0 is the
    // state letter (field 3) and index 19 is field 22.
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    // Field 22 of the whole line, starttime; the fields after ')' begin with field 3.
    constexpr int kStartTimeIndex = 22 - 3;
    if (fields.size() <= kStartTimeIndex)
        return std::nullopt;
    bool ok = false;
    const quint64 start = fields.at(kStartTimeIndex).toULongLong(&ok);
    return ok ? std::optional<quint64>(start) : std::nullopt;
}

// Call this while the helper still exists, because its start time is read from /proc here.
// Registering the same pid again replaces its record.
bool registerHelper(qint64 pid, const QString &folder)
{
    const QString where = folderOr(folder);
    const std::optional<quint64> start = processStartTime(pid);
    const qint64 self = qint64(::getpid());
    const std::optional<quint64> selfStart = processStartTime(self);
    if (where.isEmpty() || !start || !selfStart)
        return false;
    // QSaveFile writes to a temporary file and renames it in commit(), so a sweep by another
    // instance does not meet a half-written record.
    QSaveFile file(recordPath(where, pid));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(QJsonDocument(QJsonObject{{"pid", QString::number(pid)},
                                         {"start", QString::number(*start)},
                                         {"owner", QString::number(self)},
                                         {"ownerStart", QString::number(*selfStart)}})
                   .toJson(QJsonDocument::Compact));
    return file.commit();
}

void unregisterHelper(qint64 pid, const QString &folder)
{
    const QString where = folderOr(folder);
    if (!where.isEmpty())
        QFile::remove(recordPath(where, pid));
}

int endLeftoverHelpers(const QString &folder)
{
    return sweep(folder, [](const Record &record) { return !isRunning(record.owner, record.ownerStart); });
}

int endOwnHelpers(const QString &folder)
{
    const qint64 self = qint64(::getpid());
    const std::optional<quint64> selfStart = processStartTime(self);
    // If the own start time cannot be read, no record matches and nothing is signalled.
    return sweep(folder,
                 [&](const Record &record) { return record.owner == self && selfStart && record.ownerStart == *selfStart; });
}

} // namespace kvhelpers
