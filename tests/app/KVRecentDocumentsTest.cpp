// The program's own recent documents: the settings' list and the desktop's shared list, which
// other programs own as much as this one.
#include "KVRecentDocuments.h"

#include "KVDefaults.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

namespace {
// Covers two recent lists: one kept in the settings through adding, stored, note and clear, and
// one XBEL file shared on the desktop, changed by recordedUse on bytes and by recordUse on a path.
// The helpers below build the shared list as text, and recentReadBack turns a result into short
// strings, so a test compares the entries, their order and their counts in one step. The time here
// goes into the uses that are recorded and is looked for again on reading, which tells a renewed
// application record from one left at its old time.
const QDateTime kRecentWhen(QDate(2026, 12, 17), QTime(21, 0), Qt::UTC);

// The name Folivo is what ties a use to an existing record: a bookmark that already names Folivo
// has its count raised, and one that doesn't gets a new record with count 1.
kvrecent::Use recentUse(const QString &path)
{
    return {path, QStringLiteral("application/pdf"), QStringLiteral("Folivo"), QStringLiteral("'folivo %u'"), kRecentWhen};
}

// The modified time is earlier than kRecentWhen, so a record that was left alone reads back
// without " modified". The bookmark prefix is not declared here; the fragment parses once
// recentXbel has wrapped it.
QByteArray recentApplication(const char *name, int count)
{
    return "<bookmark:application name=\"" + QByteArray(name) + "\" exec=\"&apos;x %u&apos;\" modified=\"2026-01-01T00:00:00Z\" count=\""
           + QByteArray::number(count) + "\"/>";
}

QByteArray recentBookmark(const QString &path, const QByteArray &applications)
{
    // Two encodings in this order: the URL form turns spaces into %20 but leaves an ampersand, and
    // the HTML escaping then turns that into an entity. "/home/u/a file & more.pdf" ends in
    // "a%20file%20&amp;%20more.pdf"; with a bare ampersand the attribute would not be well-formed
    // XML.
    return "<bookmark href=\"" + QString::fromLatin1(QUrl::fromLocalFile(path).toEncoded()).toHtmlEscaped().toUtf8()
           + "\" added=\"2026-01-01T00:00:00Z\" modified=\"2026-01-01T00:00:00Z\" visited=\"2026-01-01T00:00:00Z\">"
             "<title>kept</title><info><metadata owner=\"http://freedesktop.org\"><mime:mime-type type=\"application/pdf\"/>"
             "<bookmark:applications>"
           + applications + "</bookmark:applications></metadata></info></bookmark>\n";
}

QByteArray recentXbel(const QByteArray &bookmarks)
{
    // The XML comment is there to be found again: a rewrite of the list that dropped comments
    // would lose the first entry the cases expect.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xbel version=\"1.0\" "
           "xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\" "
           "xmlns:mime=\"http://www.freedesktop.org/standards/shared-mime-info\">\n<!-- another program's note -->\n"
           + bookmarks + "</xbel>\n";
}

// Each bookmark as "path: name count, name count" (with " modified" after the count of an
// application whose time is kRecentWhen), in the file's order; titles and comments as they are.
QStringList recentReadBack(const QByteArray &content)
{
    QStringList out;
    QXmlStreamReader reader(content);
    // atEnd is also true after a parse error, so broken output ends the loop early instead of
    // hanging it; the check after the loop reports the error.
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::Comment)
            out << QStringLiteral("comment:") + reader.text().toString().trimmed();
        if (token != QXmlStreamReader::StartElement)
            continue;
        const QXmlStreamAttributes attributes = reader.attributes();
        // A bookmark starts a new entry, while a title or an application is appended to the last
        // one, so those two need an entry before them. A title adds just the word, not its text.
        // The application is matched by namespace URI rather than prefix, so output that left the
        // namespace undeclared would not count.
        if (reader.name() == u"bookmark")
            out << QUrl(attributes.value(QStringLiteral("href")).toString()).toLocalFile() + u':';
        else if (reader.name() == u"title")
            out.last() += QStringLiteral(" title");
        else if (reader.name() == u"application" && reader.namespaceUri() == u"http://www.freedesktop.org/standards/desktop-bookmarks") {
            // Compares moments in time, not text, so the time may be written with or without
            // milliseconds.
            const bool renewed = QDateTime::fromString(attributes.value(QStringLiteral("modified")).toString(), Qt::ISODateWithMs) == kRecentWhen;
            out.last() += u' ' + attributes.value(QStringLiteral("name")).toString() + u' ' + attributes.value(QStringLiteral("count")).toString()
                          + (renewed ? QStringLiteral(" modified") : QString());
        }
    }
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    return out;
}
} // namespace

TEST(KVRecentDocumentsTest, TheListPutsTheLatestFirstOnceAndKeepsTen)
{
    QStringList list;
    // Twelve additions, /d/0.pdf to /d/11.pdf, each put in front: 11 down to 2 remain, and 0 and 1
    // have dropped off the end.
    for (int i = 0; i < 12; ++i)
        list = kvrecent::adding(list, QStringLiteral("/d/%1.pdf").arg(i));
    ASSERT_EQ(list.size(), kMaxRecentDocuments);
    EXPECT_EQ(list.first(), QStringLiteral("/d/11.pdf"));
    EXPECT_EQ(list.last(), QStringLiteral("/d/2.pdf"));
    // Adding a path already in the list moves it: the old entry goes, so there is one copy and the
    // size stays at ten.
    list = kvrecent::adding(list, QStringLiteral("/d/5.pdf"));
    EXPECT_EQ(list.first(), QStringLiteral("/d/5.pdf"));
    EXPECT_EQ(list.count(QStringLiteral("/d/5.pdf")), 1);
    EXPECT_EQ(list.size(), kMaxRecentDocuments);

    // What the settings hold is read with care: no relative paths, no repeats, no more than ten.
    QTemporaryDir dir;
    KVDefaults defaults(dir.filePath(QStringLiteral("settings.json")));
    // An absolute path, a relative one, a number and a repeat, then twelve more absolute paths.
    // That leaves thirteen different absolute paths, so the limit has to cut the list even after
    // the repeat is gone.
    QVariantList stored{QStringLiteral("/a.pdf"), QStringLiteral("relative.pdf"), 7, QStringLiteral("/a.pdf")};
    for (int i = 0; i < 12; ++i)
        stored << QStringLiteral("/n/%1.pdf").arg(i);
    defaults.setObject(KVRecentDocumentsPref, stored);
    const QStringList read = kvrecent::stored(defaults);
    EXPECT_EQ(read.size(), kMaxRecentDocuments);
    EXPECT_EQ(read.first(), QStringLiteral("/a.pdf"));
    EXPECT_FALSE(read.contains(QStringLiteral("relative.pdf")));
    // The path is already in the stored list, so note has to bring it forward, working from the
    // same untidy setting.
    kvrecent::note(defaults, QStringLiteral("/n/3.pdf"));
    EXPECT_EQ(kvrecent::stored(defaults).first(), QStringLiteral("/n/3.pdf"));
    kvrecent::clear(defaults);
    EXPECT_TRUE(kvrecent::stored(defaults).isEmpty());
}

TEST(KVRecentDocumentsTest, RecordingAUseKeepsEverythingOtherProgramsWrote)
{
    // The space and the ampersand make the path differ in its plain, URL and XML forms, so an
    // existing bookmark is found only if these are decoded before comparing.
    const QString mine = QStringLiteral("/home/u/a file & more.pdf");
    const QString other = QStringLiteral("/home/u/other.png");
    // The expected strings have the form recentReadBack gives. Where both programs are in one
    // bookmark, Document Viewer stays at 2 without " modified" and Folivo goes from 5 to 6 with
    // it. In the last case the root lacks the namespaces, so the Folivo record can be read back
    // only once they have been declared.
    struct Case {
        const char *name;
        QByteArray existing;
        QStringList expected;
    } cases[] = {
        {"no file yet: a new list with the one bookmark", {}, {mine + QStringLiteral(": Folivo 1 modified")}},
        {"another program's bookmark stays, this one's is added at the end",
         recentXbel(recentBookmark(other, recentApplication("Image Viewer", 4))),
         {QStringLiteral("comment:another program's note"), other + QStringLiteral(": title Image Viewer 4"),
          mine + QStringLiteral(": Folivo 1 modified")}},
        {"the file's bookmark of another program gets this program beside it",
         recentXbel(recentBookmark(mine, recentApplication("Document Viewer", 2)) + recentBookmark(other, recentApplication("Image Viewer", 4))),
         {QStringLiteral("comment:another program's note"), mine + QStringLiteral(": title Document Viewer 2 Folivo 1 modified"),
          other + QStringLiteral(": title Image Viewer 4")}},
        {"this program's own record counts one more use, once",
         recentXbel(recentBookmark(mine, recentApplication("Document Viewer", 2) + recentApplication("Folivo", 5))),
         {QStringLiteral("comment:another program's note"),
          mine + QStringLiteral(": title Document Viewer 2 Folivo 6 modified")}},
        {"a bookmark without applications gets them",
         recentXbel("<bookmark href=\"" + QString::fromLatin1(QUrl::fromLocalFile(mine).toEncoded()).toHtmlEscaped().toUtf8()
                    + "\" added=\"2026-01-01T00:00:00Z\"/>\n"),
         {QStringLiteral("comment:another program's note"), mine + QStringLiteral(": Folivo 1 modified")}},
        {"a root without the namespaces declared gets them",
         "<xbel version=\"1.0\">" + QByteArray("<bookmark href=\"file:///x.pdf\"/></xbel>"),
         {QStringLiteral("/x.pdf:"), mine + QStringLiteral(": Folivo 1 modified")}},
    };
    for (const Case &each : cases) {
        SCOPED_TRACE(each.name);
        QString error;
        const std::optional<QByteArray> content = kvrecent::recordedUse(each.existing, recentUse(mine), &error);
        // Leaves the whole test on failure, because the next line reads the content; the remaining
        // cases then don't run.
        ASSERT_TRUE(content) << error.toStdString();
        EXPECT_EQ(recentReadBack(*content), each.expected) << content->toStdString();
    }
}

TEST(KVRecentDocumentsTest, AListThatDoesNotReadIsLeftAsItWas)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("share/recently-used.xbel"));
    // The first text stops with its root element still open and the second is no XML. The third is
    // well-formed, so it is refused for its root element and not for a parse error.
    struct Case {
        const char *name;
        QByteArray existing;
    } cases[] = {
        {"cut off in the middle", recentXbel(recentBookmark(QStringLiteral("/o.png"), recentApplication("Image Viewer", 1))).left(200)},
        {"not XML", "this is not a list"},
        {"another kind of XML", "<?xml version=\"1.0\"?><html><body/></html>"},
    };
    for (const Case &each : cases) {
        SCOPED_TRACE(each.name);
        // QFile does not create folders, so the folder must be there before the file is opened. On
        // later rounds it already exists, and mkpath succeeds again.
        QDir().mkpath(dir.filePath(QStringLiteral("share")));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(each.existing);
        // Closing writes out the buffered bytes before recordUse opens the same path, and lets
        // this object be reopened for reading.
        file.close();
        QString error;
        EXPECT_FALSE(kvrecent::recordUse(path, recentUse(QStringLiteral("/home/u/a.pdf")), &error));
        EXPECT_FALSE(error.isEmpty());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // Compared byte for byte, so a list that was shortened, reformatted or replaced by a new
        // one would fail here.
        EXPECT_EQ(file.readAll(), each.existing);
        file.close();
    }

    // A missing file and its missing folder are made.
    const QString fresh = dir.filePath(QStringLiteral("new/folder/recently-used.xbel"));
    ASSERT_TRUE(kvrecent::recordUse(fresh, recentUse(QStringLiteral("/home/u/a.pdf"))));
    QFile made(fresh);
    ASSERT_TRUE(made.open(QIODevice::ReadOnly));
    EXPECT_EQ(recentReadBack(made.readAll()), QStringList{QStringLiteral("/home/u/a.pdf: Folivo 1 modified")});
}
