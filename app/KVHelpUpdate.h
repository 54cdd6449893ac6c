#pragma once
// Refreshes the help from the maker's help server before it is shown: a GET of
// "<site>/cgi-bin/help.pl?appname=FolivoPro&version=<version>&locale=<ISOLangCode>", with
// "&lastupdated=<date of the last refresh>" last when there was one (the date as
// "yyyy-MM-dd HH:mm:ss +0000", escaped). The server decides: status 200 with a body is a new
// help, a gzip-compressed tar archive whose names are relative to the folder that holds
// "Folivo Help"; anything else leaves the help as it is.
//
// The archive is judged entry by entry before anything is kept: only regular files and folders,
// names relative and without "..", 200 MB in all, and a "Folivo Help" folder among them. It is
// unpacked into a fresh folder beside the help folder and renamed into place only when every
// entry was written; then "helpupdated" is stored. One refused entry, a cut-off archive or a
// write that fails leaves the old help and "helpupdated" as they were.
//
// A sheet (a window-modal progress dialog over `window`) shows once data arrives, so a quick
// answer without new help opens the help without one. Cancel stops the download. Whatever the
// outcome, `openHelp` runs exactly once per update, after it ended.
//
// Threads: main thread only; the download runs on a worker (KVHTTPTransfer), the unpacking on
// the main thread.
#include "KVHTTPTransfer.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>

class KVDefaults;
class QProgressDialog;
class QWidget;

class KVHelpUpdate : public QObject {
    Q_OBJECT
public:
    static constexpr int64_t kMaxArchiveBytes = 64 * 1024 * 1024;
    static constexpr int64_t kMaxUnpackedBytes = 200 * 1024 * 1024;

    // `defaults` must outlive the update. `helpParent` is the folder that holds "Folivo Help".
    KVHelpUpdate(KVDefaults &defaults, QString site, QString helpParent, QObject *parent = nullptr);
    ~KVHelpUpdate() override;

    // Starts an update; `openHelp` runs when it ends. False when one is already running.
    bool start(QWidget *window, std::function<void()> openHelp);
    bool isRunning() const { return m_transfer.isRunning() || m_openHelp != nullptr; }
    QUrl requestURL() const;
    QProgressDialog *sheet() const;
    // Cancel's action: stops the download, ends the sheet and opens the help.
    void cancel();

    // Unpacks a gzip-compressed tar archive into `destination`'s parent as described above,
    // replacing `destination` (the folder that holds "Folivo Help"). False, with the reason in
    // *error and `destination` unchanged, when an entry is refused or the archive is damaged.
    static bool installArchive(const QByteArray &archive, const QString &destination, QString *error);

signals:
    void finished();

private:
    void received(int64_t bytes, int64_t expected);
    void done(const KVHTTPReply &reply);
    void end();

    KVDefaults &m_defaults;
    QString m_site;
    QString m_helpParent;
    KVHTTPTransfer m_transfer;
    QPointer<QWidget> m_window;
    QPointer<QProgressDialog> m_sheet;
    std::function<void()> m_openHelp;
};
