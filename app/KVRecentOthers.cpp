/*
 * Turns the bytes of the desktop's bookmark file into lists of existing files, one list per
 * application record passed in. One pass over the XML flattens it into bookmarks in file order, a
 * stable sort puts the newest first, and each record then picks its paths from that shared sorted
 * list. No state is kept between calls, and the disk is asked again at each one.
 */
#include "KVRecentOthers.h"

#include <QDateTime>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>
#include <QVariantMap>
#include <QXmlStreamReader>

#include <algorithm>

namespace {
struct Bookmark {
    QString path;
    QDateTime modified;
    QStringList applications;
};

// An application element is credited to the last bookmark started, which is the one enclosing it.
// A parse error also makes atEnd() true, so the loop stops there and what was collected is
// returned.
std::vector<Bookmark> readBookmarks(const QByteArray &xbel)
{
    std::vector<Bookmark> bookmarks;
    QXmlStreamReader reader(xbel);
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (reader.name() == QLatin1String("bookmark")) {
            const QUrl url(reader.attributes().value(QLatin1String("href")).toString());
            Bookmark bookmark;
            // A bookmark that is not a local file is still pushed, with an empty path: otherwise
            // its application elements would be credited to the bookmark before it.
            bookmark.path = url.isLocalFile() ? url.toLocalFile() : QString();
            bookmark.modified =
                QDateTime::fromString(reader.attributes().value(QLatin1String("modified")).toString(), Qt::ISODate);
            bookmarks.push_back(bookmark);
        } else if (reader.name() == QLatin1String("application") && !bookmarks.empty()) {
            bookmarks.back().applications.append(reader.attributes().value(QLatin1String("name")).toString());
        }
    }
    return bookmarks;
}
} // namespace

std::vector<KVRecentOthersGroup> recentOthersGroups(const QByteArray &xbel, const QVariantList &applications)
{
    std::vector<Bookmark> bookmarks = readBookmarks(xbel);
    std::stable_sort(bookmarks.begin(), bookmarks.end(),
                     [](const Bookmark &a, const Bookmark &b) { return a.modified > b.modified; });
    std::vector<KVRecentOthersGroup> groups;
    for (const QVariant &entry : applications) {
        const QVariantMap record = entry.toMap();
        const QString suite = record.value(QStringLiteral("suite")).toString();
        if (suite.isEmpty())
            continue;
        KVRecentOthersGroup group{
            record.value(QStringLiteral("name")).toString(), record.value(QStringLiteral("id")).toString(), {}};
        for (const Bookmark &bookmark : bookmarks) {
            // The disk is touched only for bookmarks that name this suite. When a path occurs
            // twice, the first and so the newest mention keeps its place.
            if (!bookmark.path.isEmpty() && bookmark.applications.contains(suite) && QFileInfo(bookmark.path).isFile()
                && !group.paths.contains(bookmark.path))
                group.paths.append(bookmark.path);
        }
        if (!group.paths.isEmpty())
            groups.push_back(std::move(group));
    }
    return groups;
}

QString recentlyUsedFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/recently-used.xbel");
}
