#pragma once
// The program's own recently opened documents: the list File > Open Recent shows, kept in the
// settings under "recentDocuments" (full paths, most recent first, at most kMaxRecentDocuments),
// and the desktop's shared record of recently used files (recently-used.xbel, see
// recentlyUsedFilePath()), which file choosers and other programs read.
//
// The shared file belongs to every program of the desktop: an update keeps every other bookmark,
// every other application of a bookmark and everything it does not understand as it was; it
// only adds or updates this program's bookmark and application record. A file that does not
// parse as XML is left alone (the update fails), so a damaged record is never replaced by one
// that lost the other programs' files. The file is replaced atomically (QSaveFile): a reader
// sees the old or the new file, never half of one.
//
// Threads: any; the functions share no state. Time stamps are UTC.
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

class KVDefaults;

inline const QString KVRecentDocumentsPref = QStringLiteral("recentDocuments");
inline constexpr int kMaxRecentDocuments = 10;

namespace kvrecent {

// `list` with `path` put first, an earlier mention of it dropped, and cut to `limit` entries.
QStringList adding(const QStringList &list, const QString &path, int limit = kMaxRecentDocuments);

// The stored list (entries that are not absolute paths dropped, cut to the limit).
QStringList stored(const KVDefaults &defaults);
// Puts `path` first in the stored list and synchronises the settings.
void note(KVDefaults &defaults, const QString &path);
void clear(KVDefaults &defaults);

// One use of a file by an application, as the shared record keeps it.
struct Use {
    QString path;        // absolute path of the file
    QString mimeType;    // of the file, e.g. "application/pdf"
    QString application; // the application's name, e.g. "Folivo"
    QString exec;        // how it opens a file, e.g. "'folivo %u'"
    QDateTime when;
};

// The content of a recently-used.xbel (`existing`, empty for a new file) with `use` recorded:
// the file's bookmark added or its "modified" and "visited" times renewed, this application's
// record in it added or its count raised. Nullopt, with the parser's reason in *error, when
// `existing` is not well-formed XML or its root is not "xbel".
std::optional<QByteArray> recordedUse(const QByteArray &existing, const Use &use, QString *error = nullptr);

// Records `use` in the file at `xbelPath` (made, with its folder, when missing); false with the
// reason when it cannot be read, parsed or written, the file then as it was.
bool recordUse(const QString &xbelPath, const Use &use, QString *error = nullptr);

} // namespace kvrecent
