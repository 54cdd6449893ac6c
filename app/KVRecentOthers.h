#pragma once
// Other applications' recent documents, as the desktop records them in recently-used.xbel
// ($XDG_DATA_HOME, ~/.local/share when unset): each bookmark is a file and the applications
// that used it. The list of applications offered is stored under "recentothers240": records of
// "name" (the header shown), "suite" (the application name the bookmark file records) and "id".
//
// recentOthersGroups is a pure function of the file's bytes, the list and the file system, meant
// for a worker thread: its answer is then installed in the menu on the main thread. Bookmarks are
// taken most recently modified first; a file that no longer exists, a bookmark that is not a
// local file, and a record without "suite" add nothing. Bytes that do not parse as XML give the
// groups read up to the fault.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <vector>

struct KVRecentOthersGroup {
    QString name; // the application record's "name"
    QString id;   // its "id"
    QStringList paths;
};

// Only applications with at least one existing file are answered, in the list's order.
std::vector<KVRecentOthersGroup> recentOthersGroups(const QByteArray &xbel, const QVariantList &applications);
// The desktop's recently-used file.
QString recentlyUsedFilePath();
