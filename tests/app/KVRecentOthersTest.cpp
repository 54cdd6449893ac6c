// Other applications' recent documents from the desktop's recently-used file.
#include "KVRecentOthers.h"

#include "support/TestSupport.h"

#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace {
// Checks recentOthersGroups, which takes the bytes of a recently-used list and the known
// applications and returns a group for each application with something to show. The helpers build
// both inputs: bookmark and xbel the list, app the entry whose suite is compared with the
// application names in the bookmarks, while its name and id go to the group. Groups follow the
// order of the applications, and paths within a group run from newest to oldest. The paths point
// into a temporary folder because the files have to exist.
QByteArray bookmark(const QString &path, const char *modified, const QStringList &applications)
{
    QByteArray apps;
    // A bookmark may name several applications, and each gets the bookmark's own time, so ordering
    // by either time gives the same result.
    for (const QString &app : applications)
        apps += "<bookmark:application name=\"" + app.toUtf8() + "\" exec=\"x %u\" modified=\"" + modified + "\" count=\"1\"/>";
    // The URL is not escaped for XML here, so the path must not contain an ampersand.
    return "<bookmark href=\"" + QUrl::fromLocalFile(path).toEncoded() + "\" added=\"" + modified + "\" modified=\"" + modified
           + "\" visited=\"" + modified
           + "\"><info><metadata owner=\"http://freedesktop.org\"><mime:mime-type type=\"application/pdf\"/>"
           + "<bookmark:applications>" + apps + "</bookmark:applications></metadata></info></bookmark>\n";
}

QByteArray xbel(const QByteArray &bookmarks)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xbel version=\"1.0\" "
           "xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\" "
           "xmlns:mime=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
           + bookmarks + "</xbel>\n";
}

QVariantMap app(const char *name, const char *suite, const char *id)
{
    return {{QStringLiteral("name"), QString::fromUtf8(name)},
            {QStringLiteral("suite"), QString::fromUtf8(suite)},
            {QStringLiteral("id"), QString::fromUtf8(id)}};
}
} // namespace

TEST(KVRecentOthersTest, ExistingFilesOfTheListedApplicationsComeUnderTheirHeadersMostRecentFirst)
{
    QTemporaryDir dir;
    const QString letter = writeFile(dir, QStringLiteral("letter.odt"), "x");
    const QString photo = writeFile(dir, QStringLiteral("photo.png"), "x");
    const QString shared = writeFile(dir, QStringLiteral("both.pdf"), "x");
    // The path is made up but no file is written, which stands for a document deleted since its
    // use.
    const QString gone = dir.filePath(QStringLiteral("deleted.pdf"));
    // The order in the file is not the order by time. Writer has the 1st, the 3rd (deleted) and
    // the 2nd of January, giving both.pdf, then letter.odt; Painter has the 2nd and the 4th,
    // giving photo.png, then both.pdf. The second photo bookmark names an application outside the
    // list and adds no path.
    const QByteArray file =
        xbel(bookmark(letter, "2026-01-01T10:00:00Z", {"Writer"}) + bookmark(gone, "2026-01-03T10:00:00Z", {"Writer"})
             + bookmark(shared, "2026-01-02T10:00:00Z", {"Writer", "Painter"})
             + bookmark(photo, "2026-01-04T10:00:00Z", {"Painter"}) + bookmark(photo, "2026-01-04T10:00:00Z", {"Unlisted"}));
    const QVariantList list{app("Office Writer", "Writer", "w"), app("No suite", "", "n"), app("Idle", "Nobody", "i"),
                            app("Paint", "Painter", "p")};
    const std::vector<KVRecentOthersGroup> groups = recentOthersGroups(file, list);
    ASSERT_EQ(groups.size(), 2u) << "an application with no existing file and one without a suite add nothing";
    EXPECT_EQ(groups[0].name, QStringLiteral("Office Writer"));
    EXPECT_EQ(groups[0].id, QStringLiteral("w"));
    EXPECT_EQ(groups[0].paths, (QStringList{shared, letter})) << "the deleted file is left out";
    EXPECT_EQ(groups[1].name, QStringLiteral("Paint"));
    EXPECT_EQ(groups[1].paths, (QStringList{photo, shared}));
}

TEST(KVRecentOthersTest, BrokenOrForeignBookmarksAddNothing)
{
    QTemporaryDir dir;
    const QString kept = writeFile(dir, QStringLiteral("kept.pdf"), "x");
    const QVariantList list{app("Writer", "Writer", "w")};
    // Starts from a bookmark that would count and swaps just its URL for a web one, so nothing
    // else can be the cause of the empty result.
    QByteArray remote = bookmark(kept, "2026-01-01T10:00:00Z", {"Writer"});
    remote.replace(QUrl::fromLocalFile(kept).toEncoded(), "https://example.com/kept.pdf");
    EXPECT_TRUE(recentOthersGroups(xbel(remote), list).empty()) << "not a local file";
    EXPECT_TRUE(recentOthersGroups(QByteArray(), list).empty());
    EXPECT_TRUE(recentOthersGroups("<xbel><bookmark href=", list).empty());
    // Cut off after a complete bookmark: what was read counts.
    const QByteArray cut = xbel(bookmark(kept, "2026-01-01T10:00:00Z", {"Writer"})).chopped(12);
    // The 12 bytes cut off are the root's end tag with its newline, 8 bytes, and the last 4 of the
    // bookmark's line, so reading stops after the applications have been read.
    const std::vector<KVRecentOthersGroup> groups = recentOthersGroups(cut, list);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].paths, QStringList{kept});
    // A directory is no document.
    EXPECT_TRUE(recentOthersGroups(xbel(bookmark(dir.path(), "2026-01-01T10:00:00Z", {"Writer"})), list).empty());
}
