/*
 * Fetches a newer help from the site, unpacks it and swaps it for the installed folder. start()
 * keeps the openHelp callback and starts the transfer, which reports progress to received() and
 * the reply to done(); done() installs the body, and both done() and cancel() finish through
 * end(). The kept callback also marks a running update: end() empties it, and received(), done()
 * and cancel() return at once without it. installArchive() is static and uses none of this state.
 */
#include "KVHelpUpdate.h"

#include "KVDefaults.h"
#include "KVHelpActions.h"
#include "KVLocalizedStrings.h"
#include "KVLog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProgressDialog>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QWidget>

#include <archive.h>
#include <archive_entry.h>

#include <memory>

#ifndef FOLIVO_VERSION
#define FOLIVO_VERSION "0"
#endif

namespace {

const QString kHelpFolderName = QStringLiteral("Folivo Help");

// A name an entry may have: relative, no "..", no empty or "." parts but a trailing slash.
bool helpEntryNameIsSafe(const QString &name)
{
    // An entry without a path name ends here too, because the caller turns a null name into an
    // empty one.
    if (name.isEmpty() || name.startsWith(u'/') || name.contains(QChar(0)) || name.contains(u'\\'))
        return false;
    QStringList parts = name.split(u'/');
    // "Folivo Help/" splits into the folder name and an empty part, which is dropped so that
    // folder entries pass. "a//b" keeps its empty middle part and is refused.
    if (parts.size() > 1 && parts.constLast().isEmpty())
        parts.removeLast();
    for (const QString &part : parts)
        if (part.isEmpty() || part == u"." || part == u"..")
            return false;
    return true;
}

// Frees the reader on each early return of installArchive().
struct ArchiveCloser {
    void operator()(archive *reader) const { archive_read_free(reader); }
};

} // namespace

KVHelpUpdate::KVHelpUpdate(KVDefaults &defaults, QString site, QString helpParent, QObject *parent)
    : QObject(parent), m_defaults(defaults), m_site(std::move(site)), m_helpParent(std::move(helpParent))
{
}

// The sheet's parent is the window given to start(), not this object, so it is deleted here. If
// the window took the sheet with it, the QPointer is already null.
KVHelpUpdate::~KVHelpUpdate() { delete m_sheet.data(); }

QProgressDialog *KVHelpUpdate::sheet() const { return m_sheet; }

QUrl KVHelpUpdate::requestURL() const
{
    QUrl url(m_site);
    url.setPath(QStringLiteral("/cgi-bin/help.pl"));
    // Escaping keeps a value from adding its own "&" or "=", and turns the plus of " +0000" into
    // "%20%2B0000", since servers commonly read a bare plus as a space.
    const auto escaped = [](const QString &text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); };
    // One arg() call fills all three places in a single pass, so an escape such as "%20" inside a
    // value is not taken for a place marker.
    QString query = QStringLiteral("appname=%1&version=%2&locale=%3")
                        .arg(escaped(KVBundleName), escaped(QStringLiteral(FOLIVO_VERSION)), escaped(KVLocalizedString(QStringLiteral("ISOLangCode"))));
    const QDateTime last = m_defaults.objectForKey(KVAppDelegateHelpUpdatedPrefKey).toDateTime();
    if (last.isValid())
        query += QStringLiteral("&lastupdated=") + escaped(last.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss +0000")));
    url.setQuery(query, QUrl::StrictMode);
    return url;
}

bool KVHelpUpdate::start(QWidget *window, std::function<void()> openHelp)
{
    if (isRunning())
        return false;
    m_window = window;
    // Set before the transfer starts, since its callbacks do nothing without it. openHelp must
    // hold a function: an empty one would look like an update that has ended.
    m_openHelp = std::move(openHelp);
    KVHTTPRequest request;
    request.url = requestURL();
    request.maxReplyBytes = kMaxArchiveBytes;
    request.redirectsKeepHttps = true;
    m_transfer.start(request, this, [this](const KVHTTPReply &reply) { done(reply); },
                     [this](int64_t bytes, int64_t expected) { received(bytes, expected); });
    return true;
}

void KVHelpUpdate::received(int64_t bytes, int64_t expected)
{
    // A sheet made after end() would have nothing left to close it.
    if (!m_openHelp)
        return;
    if (!m_sheet) {
        m_sheet = new QProgressDialog(tr("Updating the help…"), tr("Cancel"), 0, 0, m_window);
        m_sheet->setObjectName(QStringLiteral("KVHelpUpdateSheet"));
        m_sheet->setWindowTitle(tr("Help"));
        m_sheet->setWindowModality(m_window ? Qt::WindowModal : Qt::ApplicationModal);
        // Without these two settings the dialog would reset and hide itself on reaching its
        // maximum; closing it is left to end().
        m_sheet->setAutoClose(false);
        m_sheet->setAutoReset(false);
        m_sheet->setMinimumDuration(0);
        connect(m_sheet, &QProgressDialog::canceled, this, &KVHelpUpdate::cancel);
        m_sheet->show();
    }
    // The bar counts kilobytes: an int holds any length the cap allows.
    m_sheet->setMaximum(expected > 0 ? int(expected / 1024) + 1 : 0);
    // A modal progress dialog handles events inside setValue(), so cancel() may run and end the
    // update before this returns. Nothing that relies on a running update may follow it. With
    // 10000 bytes expected the maximum is 10 and the last value 9; an unknown length gives the
    // range 0 to 0, a busy bar.
    m_sheet->setValue(expected > 0 ? int(bytes / 1024) : 0);
}

void KVHelpUpdate::cancel()
{
    if (!m_openHelp)
        return;
    m_transfer.cancel();
    end();
}

void KVHelpUpdate::done(const KVHTTPReply &reply)
{
    if (!m_openHelp)
        return;
    // A completed reply with another status or an empty body takes neither branch: nothing is
    // logged and the update just ends.
    if (reply.outcome == KVHTTPReply::Outcome::Completed && reply.status == 200 && !reply.body.isEmpty()) {
        QString error;
        if (installArchive(reply.body, m_helpParent, &error)) {
            // Stored only after a successful install, so a failed one asks with the old date again
            // next time.
            m_defaults.setObject(KVAppDelegateHelpUpdatedPrefKey, QDateTime::currentDateTimeUtc());
            m_defaults.synchronize();
        } else {
            kvLog(QStringLiteral("The help update was not installed: %1").arg(error));
        }
    } else if (reply.outcome != KVHTTPReply::Outcome::Completed && reply.outcome != KVHTTPReply::Outcome::Cancelled) {
        kvLog(QStringLiteral("The help could not be updated: %1").arg(reply.error));
    }
    end();
}

void KVHelpUpdate::end()
{
    if (m_sheet) {
        // Hidden now but deleted later: cancel() is called from the sheet's own signal, and the
        // sender must outlive that call.
        m_sheet->hide();
        m_sheet->deleteLater();
    }
    // Emptied before the call, so that anything openHelp sets off finds this update already ended
    // and cannot run the callback twice.
    std::function<void()> openHelp = std::exchange(m_openHelp, nullptr);
    if (openHelp)
        openHelp();
    emit finished();
}

bool KVHelpUpdate::installArchive(const QByteArray &archiveBytes, const QString &destination, QString *error)
{
    const auto failed = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    const QFileInfo target(destination);
    if (!QDir().mkpath(target.absolutePath()))
        return failed(QStringLiteral("The folder %1 cannot be made.").arg(target.absolutePath()));
    // A fresh folder beside the help: a rename puts it in place only once it is whole.
    QTemporaryDir fresh(target.absolutePath() + QStringLiteral("/.") + target.fileName() + QStringLiteral("-new-XXXXXX"));
    if (!fresh.isValid())
        return failed(fresh.errorString());
    const QDir root(fresh.path());

    std::unique_ptr<archive, ArchiveCloser> reader(archive_read_new());
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_format_tar(reader.get());
    if (archive_read_open_memory(reader.get(), archiveBytes.constData(), size_t(archiveBytes.size())) != ARCHIVE_OK)
        return failed(QStringLiteral("The reply is no compressed archive: %1").arg(QString::fromUtf8(archive_error_string(reader.get()))));
    int64_t total = 0;
    bool sawHelp = false;
    archive_entry *entry = nullptr;
    for (;;) {
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF)
            break;
        if (status != ARCHIVE_OK)
            return failed(QStringLiteral("The archive is damaged: %1").arg(QString::fromUtf8(archive_error_string(reader.get()))));
        const char *rawName = archive_entry_pathname(entry);
        const QString name = QString::fromUtf8(rawName ? rawName : "");
        if (!helpEntryNameIsSafe(name))
            return failed(QStringLiteral("The archive holds the unsafe name \"%1\".").arg(name));
        // A hard link can carry the type of a regular file, so the type test below would not be
        // enough.
        if (archive_entry_hardlink(entry) || archive_entry_symlink(entry))
            return failed(QStringLiteral("The archive holds the link \"%1\".").arg(name));
        const mode_t type = archive_entry_filetype(entry);
        if (type != AE_IFREG && type != AE_IFDIR)
            return failed(QStringLiteral("The archive holds \"%1\", which is neither a file nor a folder.").arg(name));
        // Cleaning drops a trailing slash, so "Folivo Help/" matches by equality and "Folivo
        // Help/a.html" by prefix. The slash in the prefix keeps "Folivo Helper/a.html" from
        // counting.
        const QString clean = QDir::cleanPath(name);
        if (clean == kHelpFolderName || clean.startsWith(kHelpFolderName + u'/'))
            sawHelp = true;
        const QString path = root.filePath(clean);
        if (type == AE_IFDIR) {
            if (!QDir().mkpath(path))
                return failed(QStringLiteral("The folder \"%1\" cannot be made.").arg(name));
            continue;
        }
        // A tar archive need not list a folder before the files in it, or at all.
        if (!QDir().mkpath(QFileInfo(path).absolutePath()))
            return failed(QStringLiteral("The folder of \"%1\" cannot be made.").arg(name));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return failed(QStringLiteral("\"%1\" cannot be written: %2").arg(name, file.errorString()));
        char buffer[64 * 1024];
        for (;;) {
            const la_ssize_t read = archive_read_data(reader.get(), buffer, sizeof buffer);
            if (read == 0)
                break;
            if (read < 0)
                return failed(QStringLiteral("The archive is damaged: %1").arg(QString::fromUtf8(archive_error_string(reader.get()))));
            // Counts the bytes really unpacked, over all entries, and is checked before they are
            // written. Exactly 209715200 bytes still pass.
            total += read;
            if (total > kMaxUnpackedBytes)
                return failed(QStringLiteral("The archive unpacks to more than %1 MB.").arg(kMaxUnpackedBytes / (1024 * 1024)));
            if (file.write(buffer, read) != read)
                return failed(QStringLiteral("\"%1\" cannot be written: %2").arg(name, file.errorString()));
        }
        // QFile buffers its writes, so a full disk may show only here.
        if (!file.flush())
            return failed(QStringLiteral("\"%1\" cannot be written: %2").arg(name, file.errorString()));
    }
    if (!sawHelp)
        return failed(QStringLiteral("The archive holds no \"%1\" folder.").arg(kHelpFolderName));

    // The old help goes aside, the new one in, then the old one away.
    const QString aside = target.absolutePath() + QStringLiteral("/.") + target.fileName() + QStringLiteral("-old-")
                          + QString::number(QDateTime::currentMSecsSinceEpoch());
    const bool hadOld = target.exists();
    if (hadOld && !QDir().rename(target.absoluteFilePath(), aside))
        return failed(QStringLiteral("The old help cannot be moved aside."));
    // Both folders share one parent, so this is a plain rename. If it fails, the old help gets its
    // name back.
    if (!QDir().rename(fresh.path(), target.absoluteFilePath())) {
        if (hadOld)
            QDir().rename(aside, target.absoluteFilePath());
        return failed(QStringLiteral("The new help cannot be moved into place."));
    }
    fresh.setAutoRemove(false);
    if (hadOld)
        QDir(aside).removeRecursively();
    return true;
}
