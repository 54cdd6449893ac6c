// The help refresh against a help server of the test's own on the loopback interface: the
// request, an archive that installs, answers that change nothing, hostile and damaged archives
// that install nothing, and Cancel.
#include "KVDefaults.h"
#include "KVHelpActions.h"
#include "KVHelpUpdate.h"
#include "support/LoopbackHTTPServer.h"

#include <QDir>
#include <QPointer>
#include <QFile>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

// Gives empty bytes both for an empty file and for one that cannot be opened; the tests compare
// with words that are never empty, so either one fails.
QByteArray readHelpUpdateFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Makes the folders on the way to the file first. A write that takes fewer bytes than given counts
// as failure.
bool writeHelpUpdateFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// `tar czf` of a "Folivo Help" folder whose index says `text`.
QByteArray helpTarArchive(const QByteArray &text)
{
    // The tree is built in a folder of its own that goes away on return; the archive itself comes
    // back in memory through tar's standard output.
    QTemporaryDir dir;
    writeHelpUpdateFile(dir.filePath(QStringLiteral("Folivo Help/index.html")), text);
    writeHelpUpdateFile(dir.filePath(QStringLiteral("Folivo Help/pages/more.html")), "more");
    QProcess tar;
    // Run inside the folder, tar names its entries from "Folivo Help" on, with no path of the
    // test's machine in front.
    tar.setWorkingDirectory(dir.path());
    tar.start(QStringLiteral("tar"), {QStringLiteral("czf"), QStringLiteral("-"), QStringLiteral("Folivo Help")});
    tar.waitForFinished(120000);
    return tar.readAllStandardOutput();
}

// An archive made by Python's tarfile: a good index, then one entry of `kind`.
QByteArray hostileHelpArchive(const QString &kind)
{
    // Except for nohelp, each kind begins with an index that says hostile, so an installer that
    // unpacked up to the bad entry would show that word in place of old. The nohelp archive is
    // harmless but has no Folivo Help folder.
    const QString script = QStringLiteral(R"(
import io, sys, tarfile
out = io.BytesIO()
with tarfile.open(fileobj=out, mode='w:gz') as tar:
    def add(info, data=b''):
        info.size = len(data)
        tar.addfile(info, io.BytesIO(data))
    kind = sys.argv[1]
    if kind != 'nohelp':
        add(tarfile.TarInfo('Folivo Help/index.html'), b'hostile')
    if kind == 'dotdot':
        add(tarfile.TarInfo('Folivo Help/../../evil'), b'evil')
    elif kind == 'absolute':
        add(tarfile.TarInfo('/tmp/folivo-help-test-evil'), b'evil')
    elif kind == 'symlink':
        info = tarfile.TarInfo('Folivo Help/link'); info.type = tarfile.SYMTYPE; info.linkname = '/etc'; add(info)
    elif kind == 'hardlink':
        info = tarfile.TarInfo('Folivo Help/hard'); info.type = tarfile.LNKTYPE; info.linkname = 'Folivo Help/index.html'; add(info)
    elif kind == 'device':
        info = tarfile.TarInfo('Folivo Help/null'); info.type = tarfile.CHRTYPE; info.devmajor = 1; info.devminor = 3; add(info)
    elif kind == 'nohelp':
        add(tarfile.TarInfo('Other/index.html'), b'x')
sys.stdout.buffer.write(out.getvalue())
)");
    QProcess python;
    // With -c the script sees "-c" as argv[0], so the kind arrives as argv[1]. If python3 cannot
    // run, the output is empty, which the caller checks.
    python.start(QStringLiteral("python3"), {QStringLiteral("-c"), script, kind});
    python.waitForFinished(120000);
    return python.readAllStandardOutput();
}

// Holds one help folder, a loopback server and the update under test. Members are initialized in
// the order declared, and the order counts: defaults and parent need dir, and update needs the
// server's address. The server's handler keeps a pointer to this object and reads answer when a
// request comes, so answer may be set after construction and changed between runs, but the fixture
// must stay where it is.
struct HelpServerFixture {
    QTemporaryDir dir;
    KVDefaults defaults{dir.filePath(QStringLiteral("settings.json"))};
    QString parent = dir.filePath(QStringLiteral("Help"));
    QByteArray answer;
    LoopbackHTTPServer server{[this](QTcpSocket &socket, const LoopbackRequest &) { LoopbackHTTPServer::send(socket, answer); }};
    KVHelpUpdate update{defaults, QString::fromLatin1(server.url("")), parent};
    // Counts the calls of the callback given to start. It is 1 after a single run, whether or not
    // anything was installed.
    int opened = 0;

    // The word old tells untouched help from replaced help: index() gives it until an install
    // succeeds.
    HelpServerFixture() { writeHelpUpdateFile(parent + QStringLiteral("/Folivo Help/index.html"), "old"); }
    void run()
    {
        // The spy is connected before start. Its wait counts only signals that arrive after wait
        // is called, so the update has to finish from the event loop and not inside start. A
        // failed assertion leaves run alone; the calling test goes on to its own checks.
        QSignalSpy finished(&update, &KVHelpUpdate::finished);
        ASSERT_TRUE(update.start(nullptr, [this] { ++opened; }));
        ASSERT_TRUE(finished.wait(120000));
    }
    QByteArray index() const { return readHelpUpdateFile(parent + QStringLiteral("/Folivo Help/index.html")); }
};

TEST(KVHelpUpdateTest, AnArchiveInstallsTheHelpAndTheNextRequestSaysWhen)
{
    HelpServerFixture fixture;
    fixture.answer = LoopbackHTTPServer::reply("HTTP/1.1 200 OK", "application/x-gzip", helpTarArchive("new"));
    fixture.run();
    EXPECT_EQ(fixture.index(), "new");
    EXPECT_EQ(readHelpUpdateFile(fixture.parent + QStringLiteral("/Folivo Help/pages/more.html")), "more");
    EXPECT_EQ(fixture.opened, 1);
    // The time is stored with the install, and the next request takes its lastupdated from this
    // key.
    const QDateTime updated = fixture.defaults.objectForKey(KVAppDelegateHelpUpdatedPrefKey).toDateTime();
    ASSERT_TRUE(updated.isValid());
    // Nothing is left beside the help.
    EXPECT_EQ(QDir(fixture.dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{"Help", "settings.json"}));
    ASSERT_EQ(fixture.server.requests().size(), 1u);
    const QByteArray first = fixture.server.requests()[0].target;
    EXPECT_TRUE(first.startsWith("/cgi-bin/help.pl?appname=FolivoPro&version=")) << first.constData();
    // Ending with the locale also shows that lastupdated is left out while no time is stored.
    EXPECT_TRUE(first.endsWith("&locale=en")) << first.constData();

    // The second asks with the time of the first, escaped, last.
    fixture.defaults.setObject(KVAppDelegateHelpUpdatedPrefKey, QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC));
    fixture.answer = LoopbackHTTPServer::reply("HTTP/1.1 304 Not Modified", "", "");
    fixture.run();
    // The stored time was replaced by a fixed one, so the text is known: 2026-03-04 05:06:07
    // +0000, with spaces sent as %20, colons as %3A and the plus as %2B. A bare plus could be read
    // as a space by the server.
    EXPECT_TRUE(fixture.server.requests()[1].target.endsWith("&locale=en&lastupdated=2026-03-04%2005%3A06%3A07%20%2B0000"))
        << fixture.server.requests()[1].target.constData();
}

TEST(KVHelpUpdateTest, AnswersWithoutNewHelpChangeNothing)
{
    // The 304 and 500 cases carry this whole, good archive, so the status alone must keep it out.
    // In the cut off case the status is 200 and only the first half of the archive is sent.
    const QByteArray archive = helpTarArchive("new");
    const struct {
        const char *name;
        QByteArray reply;
    } cases[] = {{"304 with a body", LoopbackHTTPServer::reply("HTTP/1.1 304 Not Modified", "application/x-gzip", archive)},
                 {"empty body", LoopbackHTTPServer::reply("HTTP/1.1 200 OK", "application/x-gzip", "")},
                 {"500", LoopbackHTTPServer::reply("HTTP/1.1 500 Server Error", "application/x-gzip", archive)},
                 {"cut off", LoopbackHTTPServer::reply("HTTP/1.1 200 OK", "application/x-gzip", archive.left(archive.size() / 2))},
                 {"no archive", LoopbackHTTPServer::reply("HTTP/1.1 200 OK", "text/html", "<html>hello</html>")}};
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        HelpServerFixture fixture;
        fixture.answer = each.reply;
        fixture.run();
        EXPECT_EQ(fixture.index(), "old");
        // A time stored without an install would make the next request name a date for help that
        // never arrived.
        EXPECT_FALSE(fixture.defaults.contains(KVAppDelegateHelpUpdatedPrefKey));
        // The callback still runs once, so the user gets the old help instead of none.
        EXPECT_EQ(fixture.opened, 1);
    }
}

TEST(KVHelpUpdateTest, ArchivesWithEntriesThatCouldWriteElsewhereInstallNothing)
{
    for (const QString kind : {"dotdot", "absolute", "symlink", "hardlink", "device", "nohelp"}) {
        SCOPED_TRACE(kind.toStdString());
        const QByteArray archive = hostileHelpArchive(kind);
        // An empty archive would leave the old help in place as well, and the case would pass
        // without testing its entry.
        ASSERT_FALSE(archive.isEmpty());
        HelpServerFixture fixture;
        fixture.answer = LoopbackHTTPServer::reply("HTTP/1.1 200 OK", "application/x-gzip", archive);
        fixture.run();
        EXPECT_EQ(fixture.index(), "old");
        EXPECT_FALSE(fixture.defaults.contains(KVAppDelegateHelpUpdatedPrefKey));
        EXPECT_EQ(fixture.opened, 1);
        // Where the dotdot entry would land when unpacked in the help's parent: Help/Folivo
        // Help/../../evil climbs two levels and ends as evil beside Help.
        EXPECT_FALSE(QFile::exists(fixture.dir.filePath(QStringLiteral("evil"))));
        EXPECT_FALSE(QFile::exists(QStringLiteral("/tmp/folivo-help-test-evil")));
        // Hidden entries are listed too, so a working folder left behind would show. The settings
        // file is taken off the list because its presence says nothing about the archive.
        QStringList beside = QDir(fixture.dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        beside.removeAll(QStringLiteral("settings.json"));
        EXPECT_EQ(beside, QStringList{"Help"});
        // QDir::System adds device files and broken links, which a plain listing leaves out, so
        // the device entry could not slip by unseen.
        EXPECT_EQ(QDir(fixture.parent + QStringLiteral("/Folivo Help")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
                  QStringList{"index.html"});
    }
}

TEST(KVHelpUpdateTest, CancelEndsTheDownloadAndOpensTheHelpOnce)
{
    QTemporaryDir dir;
    KVDefaults defaults(dir.filePath(QStringLiteral("settings.json")));
    std::vector<QPointer<QTcpSocket>> held;
    LoopbackHTTPServer server([&held](QTcpSocket &socket, const LoopbackRequest &) {
        // A long archive that stops coming after its first part.
        socket.write("HTTP/1.1 200 OK\r\nContent-Type: application/x-gzip\r\nContent-Length: 4000000\r\n\r\n");
        // Sends 204800 of the 4000000 bytes announced: enough to move the progress above zero,
        // while the download cannot complete by itself.
        socket.write(QByteArray(200 * 1024, 'x'));
        held.emplace_back(&socket);
    });
    KVHelpUpdate update(defaults, QString::fromLatin1(server.url("")), dir.filePath(QStringLiteral("Help")));
    int opened = 0;
    ASSERT_TRUE(update.start(nullptr, [&opened] { ++opened; }));
    ASSERT_TRUE(QTest::qWaitFor([&update] { return update.sheet() && update.sheet()->isVisible(); }, 10000));
    // A maximum above zero shows that the announced length reached the dialog; QProgressDialog
    // with a range of zero only shows that it is busy.
    EXPECT_GT(update.sheet()->maximum(), 0);
    EXPECT_GT(update.sheet()->value(), 0);
    QPushButton *cancel = update.sheet()->findChild<QPushButton *>();
    ASSERT_TRUE(cancel);
    QTest::mouseClick(cancel, Qt::LeftButton);
    // No wait stands between the click and this check: the help is opened by the time the click
    // returns, not when the download has wound down.
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(QTest::qWaitFor([&update] { return !update.isRunning(); }, 3000));
    // Gives a late end of the cancelled download time to arrive; if that opened the help as well,
    // the count would be 2.
    QTest::qWait(300);
    EXPECT_EQ(opened, 1);
    EXPECT_FALSE(defaults.contains(KVAppDelegateHelpUpdatedPrefKey));
    // Unlike the fixture, this test made no Help folder, so its absence shows that cancelling does
    // not even create one.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("Help"))));
}

} // namespace
