// The web-page import through the real web engine, against the fixture site on a loopback
// server: what each address prints to, how loads fail, and a whole import whose result the
// peers read back (page count, outline, links, text).
#include "JXImportFromHTML.h"
#include "JXImportWebViewServer.h"

#include "KVDocInfoController.h"
#include "KVLog.h"
#include "KVPDFDocument.h"
#include "support/FixtureWebSite.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace {

constexpr int kLongWaitMs = 120000;

QPageLayout letterLayout()
{
    return QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait, QMarginsF(36, 36, 36, 36), QPageLayout::Point);
}

// Loads each address alone through one server and collects the outcomes by address.
std::map<QString, JXImportWebPageSource::Outcome> loadAlone(const QStringList &urls, int timeoutMs = JXImportWebViewServer::kTimeoutMs)
{
    std::map<QString, JXImportWebPageSource::Outcome> outcomes;
    JXImportWebViewServer server(0, timeoutMs);
    server.setReport([&outcomes](int, const JXImportWebPageSource::Outcome &outcome) { outcomes[outcome.url] = outcome; });
    for (int i = 0; i < urls.size(); ++i)
        server.load(urls[i], i, letterLayout());
    EXPECT_TRUE(waitLoopUntil([&] { return outcomes.size() == size_t(urls.size()); }, kLongWaitMs));
    return outcomes;
}

TEST(JXImportWebViewServer, PagesPrintWithTheirTitleAndAddressInTheirInformation)
{
    FixtureWebSite site;
    const QString index = site.url("/index.html"), a = site.url("/a.html"), b = site.url("/b.html"),
                  script = site.url("/script.html");
    auto outcomes = loadAlone({index, a, b, script});
    struct Row {
        QString url;
        QString title;
        size_t pages;
    };
    // The script's page keeps the title it was served with: its script never ran.
    for (const Row &row : {Row{index, QStringLiteral("Fixture Index"), 1}, Row{a, QString(), 1}, Row{b, QStringLiteral("Page B"), 3},
                           Row{script, QStringLiteral("Scripted"), 1}}) {
        SCOPED_TRACE(row.url.toStdString());
        const auto &outcome = outcomes[row.url];
        ASSERT_TRUE(outcome.pdfdoc) << outcome.reason.toStdString();
        EXPECT_EQ(outcome.pdfdoc->pageCount(), row.pages);
        const auto info = KVDocInfoController::existingInfo(*outcome.pdfdoc);
        ASSERT_TRUE(info);
        // A page without a title reads "", not its address.
        EXPECT_EQ(KVDocInfoController::valueFrom(info.get(), QStringLiteral("Title"), QStringLiteral("missing")), row.title);
        EXPECT_EQ(KVDocInfoController::valueFrom(info.get(), QStringLiteral("Subject")), row.url);
        EXPECT_EQ(KVDocInfoController::valueFrom(info.get(), QStringLiteral("Creator")), QStringLiteral("FolivoHTMLConversion"));
        EXPECT_EQ(KVDocInfoController::valueFrom(info.get(), QStringLiteral("Producer")), QStringLiteral("Folivo"));
    }
    EXPECT_EQ(site.requestsFor("/a.html"), 1) << "the script's window opened";
}

// One page at a time, so that each address after the first is loaded into the page the one
// before it printed from: each must still print its own page, also after a page that asks for
// another as soon as it has loaded (what that one prints is left open) and after a failure.
TEST(JXImportWebViewServer, AddressesLoadedOneAfterAnotherEachPrintTheirOwnPage)
{
    FixtureWebSite site;
    struct Row {
        QString url;
        QString title; // "-": not asked
        size_t pages;  // 0: fails
    };
    const std::vector<Row> rows{
        {site.url("/refresh.html"), QStringLiteral("-"), 1}, {site.url("/b.html"), QStringLiteral("Page B"), 3},
        {site.url("/missing.html"), QString(), 0},            {site.url("/a.html"), QString(), 1},
        {site.url("/index.html"), QStringLiteral("Fixture Index"), 1}, {site.url("/refresh.html?again"), QStringLiteral("-"), 1},
        {site.url("/c.html?x=1"), QStringLiteral("Page C"), 1},  {site.url("/b.html?again"), QStringLiteral("Page B"), 3},
    };
    std::map<QString, JXImportWebPageSource::Outcome> outcomes;
    std::vector<int> order;
    JXImportWebViewServer server(1);
    server.setReport([&](int uid, const JXImportWebPageSource::Outcome &outcome) {
        outcomes[outcome.url] = outcome;
        order.push_back(uid);
    });
    for (size_t i = 0; i < rows.size(); ++i)
        server.load(rows[i].url, int(i), letterLayout());
    ASSERT_TRUE(waitLoopUntil([&] { return order.size() == rows.size(); }, kLongWaitMs));
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    for (const Row &row : rows) {
        SCOPED_TRACE(row.url.toStdString());
        const auto &outcome = outcomes[row.url];
        if (row.pages == 0) {
            EXPECT_FALSE(outcome.pdfdoc);
            continue;
        }
        ASSERT_TRUE(outcome.pdfdoc) << outcome.reason.toStdString();
        EXPECT_EQ(outcome.pdfdoc->pageCount(), row.pages);
        const auto info = KVDocInfoController::existingInfo(*outcome.pdfdoc);
        ASSERT_TRUE(info);
        EXPECT_EQ(KVDocInfoController::valueFrom(info.get(), QStringLiteral("Subject")), row.url);
        if (row.title != u"-")
            EXPECT_EQ(KVDocInfoController::valueFrom(info.get(), QStringLiteral("Title"), QStringLiteral("missing")), row.title);
    }
}

// A list that follows its first address a moment later, as a site's pages follow its index.
// Pages warmed up, at the first load or by prepare() before it, take the list's addresses as
// they come up, each printing its own page, and no more pages are made than run at once; a
// prepared server makes none besides its prepared ones, even when the addresses come while
// they still warm up. A warmed page handed over while it still reports its empty document's
// end would be dropped for a fresh one. A prepared server that is stopped lets its pages go.
TEST(JXImportWebViewServer, PagesWarmedAheadTakeTheAddressesThatFollow)
{
    FixtureWebSite site;
    const QStringList urls{site.url("/index.html"), site.url("/a.html"),        site.url("/b.html"),
                           site.url("/c.html?x=1"), site.url("/index.html?2"),  site.url("/a.html?2"),
                           site.url("/c.html?x=2"), site.url("/b.html?2"),      site.url("/a.html?3")};
    enum Warmed { AtTheFirstLoad, PreparedAndUp, PreparedStillWarming };
    for (const Warmed warmed : {AtTheFirstLoad, PreparedAndUp, PreparedStillWarming}) {
        SCOPED_TRACE(int(warmed));
        const bool prepared = warmed != AtTheFirstLoad;
        std::map<QString, JXImportWebPageSource::Outcome> outcomes;
        JXImportWebViewServer server(4);
        server.setReport([&](int, const JXImportWebPageSource::Outcome &outcome) { outcomes[outcome.url] = outcome; });
        if (prepared) {
            server.prepare();
            EXPECT_EQ(server.warming(), 4);
        }
        if (warmed == PreparedAndUp) {
            ASSERT_TRUE(waitLoopUntil([&] { return server.warming() == 0; }, kLongWaitMs));
            EXPECT_EQ(server.idle(), 4);
        }
        server.load(urls.front(), 0, letterLayout());
        QTimer::singleShot(0, &server, [&] {
            // The first load's own page and the two it warms up besides.
            if (warmed == AtTheFirstLoad)
                EXPECT_EQ(server.running() + server.warming(), 3);
            for (int i = 1; i < urls.size(); ++i)
                server.load(urls[i], i, letterLayout());
        });
        ASSERT_TRUE(waitLoopUntil([&] { return outcomes.size() == size_t(urls.size()); }, kLongWaitMs));
        for (const QString &url : urls) {
            SCOPED_TRACE(url.toStdString());
            const auto &outcome = outcomes[url];
            ASSERT_TRUE(outcome.pdfdoc) << outcome.reason.toStdString();
            EXPECT_EQ(outcome.pdfdoc->pageCount(), url.contains(u"/b.html") ? 3u : 1u);
            const auto info = KVDocInfoController::existingInfo(*outcome.pdfdoc);
            ASSERT_TRUE(info);
            EXPECT_EQ(KVDocInfoController::valueFrom(info.get(), QStringLiteral("Subject")), url);
        }
        if (prepared)
            EXPECT_EQ(server.pagesMade(), server.concurrent());
        EXPECT_LE(server.pagesMade(), server.concurrent());
    }
    JXImportWebViewServer stopped(2);
    int reports = 0;
    stopped.setReport([&](int, const JXImportWebPageSource::Outcome &) { ++reports; });
    stopped.prepare();
    stopped.stop();
    EXPECT_EQ(stopped.warming() + stopped.idle(), 0);
    stopped.load(urls.front(), 0, letterLayout());
    QTest::qWait(200);
    EXPECT_EQ(reports, 0);
}

TEST(JXImportWebViewServer, FailuresAreRetriedOnceUnlessTheEngineStoppedTheLoad)
{
    struct Case {
        const char *name;
        QByteArray path;
        int requests;
        QString reason;
    };
    const std::vector<Case> cases{
        {"a server that never answers, after two time-outs", "/hang.html", 2, QStringLiteral("No answer in time.")},
        {"a page behind a login is not printed", "/secret.html", 2, QStringLiteral("HTTP 401")},
        {"a missing page", "/missing.html", 2, QStringLiteral("HTTP 404")},
        {"a download fails at once", "/data.bin", 1, QStringLiteral("no page")},
    };
    // Only the page that never answers waits for the time limit, shortened; the others answer,
    // and a limit that a loaded machine could pass would make them fail for the wrong reason.
    FixtureWebSite site;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString url = site.url(c.path.constData());
        auto outcomes = loadAlone({url}, c.path == "/hang.html" ? 3000 : JXImportWebViewServer::kTimeoutMs);
        const auto &outcome = outcomes[url];
        EXPECT_FALSE(outcome.pdfdoc);
        EXPECT_TRUE(outcome.reason.contains(c.reason)) << outcome.reason.toStdString();
        EXPECT_EQ(site.requestsFor(c.path), c.requests);
    }
}

// The page count pdfinfo reads, or -1.
int pdfinfoPages(const QString &path)
{
    const ToolResult info = runTool(QStringLiteral("pdfinfo"), {path});
    const qsizetype at = info.out.indexOf("Pages:");
    return at < 0 ? -1 : info.out.mid(at + 6).trimmed().split('\n').value(0).trimmed().toInt();
}

struct Imported {
    QString path;
    QStringList ignored;
    int beeps = 0;
    QString failure;
};

Imported importSite(FixtureWebSite &site, const QString &start, int follow, int maxPages, const QString &folder)
{
    JXImportFromHTML::Settings settings;
    settings.levels = 2;
    settings.follow = follow;
    settings.maxPages = maxPages;
    settings.layout = letterLayout();
    JXImportFromHTML import(std::make_unique<JXImportWebViewServer>(), settings);
    QSignalSpy finished(&import, &JXImportFromHTML::finished), failed(&import, &JXImportFromHTML::failed),
        beeps(&import, &JXImportFromHTML::beep);
    KVPDFLogCapture log;
    import.doImport(start);
    EXPECT_TRUE(waitLoopUntil([&] { return finished.count() + failed.count() > 0; }, kLongWaitMs));
    Imported result;
    result.beeps = int(beeps.count());
    for (const QString &message : log.messages)
        if (message.startsWith(u"IGNORING LINK: "))
            result.ignored << message.mid(15);
    if (failed.count() > 0)
        result.failure = failed.at(0).at(0).toString();
    if (finished.count() == 1) {
        result.path = folder + QStringLiteral("/joined-%1.pdf").arg(follow);
        QFile out(result.path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(finished.at(0).at(0).toByteArray());
    }
    return result;
}

TEST(JXImportWebViewServer, TheFixtureSiteBecomesOneDocumentWithOutlineAndLinks)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    FixtureWebSite alone;
    auto each = loadAlone({alone.url("/index.html"), alone.url("/a.html"), alone.url("/b.html"), alone.url("/c.html?x=1")});
    int sum = 0;
    for (const auto &[url, outcome] : each) {
        ASSERT_TRUE(outcome.pdfdoc) << url.toStdString();
        sum += int(outcome.pdfdoc->pageCount());
    }
    QFile hostnameFile(QStringLiteral("/etc/hostname"));
    const QString hostname = hostnameFile.open(QIODevice::ReadOnly) ? QString::fromUtf8(hostnameFile.readAll()).trimmed() : QString();

    for (const int follow : {int(JXImportFromHTML::FollowFolder), int(JXImportFromHTML::FollowAll)}) {
        SCOPED_TRACE(follow == 0 ? "mode 0" : "mode 2");
        FixtureWebSite site;
        const Imported imported = importSite(site, site.url("/index.html"), follow, 200, dir.path());
        ASSERT_FALSE(imported.path.isEmpty()) << imported.failure.toStdString();
        EXPECT_EQ(imported.beeps, 0);
        // Each page once, whatever its links' fragments; the data file was tried once.
        EXPECT_EQ(site.requestsFor("/b.html"), 1);
        EXPECT_EQ(site.requestsFor("/c.html"), 1);
        EXPECT_EQ(site.requestsFor("/data.bin"), 1);
        EXPECT_EQ(site.requestsFor("/setup.dmg") + site.requestsFor("/photo.JPG"), 0);
        EXPECT_TRUE(imported.ignored.contains(QStringLiteral("mailto:someone@example.com"))) << imported.ignored.join(u' ').toStdString();
        EXPECT_TRUE(imported.ignored.contains(QStringLiteral("file:///etc/hostname"))) << imported.ignored.join(u' ').toStdString();

        EXPECT_EQ(pdfinfoPages(imported.path), sum);

        // The start page's title is the root; a.html has no title and no entry.
        const ToolResult json = runTool(QStringLiteral("qpdf"), {QStringLiteral("--json"), QStringLiteral("--json-key=outlines"), imported.path});
        const QJsonArray outlines = QJsonDocument::fromJson(json.out).object().value(QStringLiteral("outlines")).toArray();
        ASSERT_EQ(outlines.size(), 1) << json.out.toStdString();
        const QJsonObject root = outlines.at(0).toObject();
        EXPECT_EQ(root.value(QStringLiteral("title")).toString(), QStringLiteral("Fixture Index"));
        EXPECT_EQ(root.value(QStringLiteral("destpageposfrom1")).toInt(), 1);
        QStringList children;
        for (const QJsonValue &child : root.value(QStringLiteral("kids")).toArray())
            children << QStringLiteral("%1@%2").arg(child.toObject().value(QStringLiteral("title")).toString())
                            .arg(child.toObject().value(QStringLiteral("destpageposfrom1")).toInt());
        // index (1), a.html (2), b.html (3-5), c.html (6), in the order the index lists them.
        EXPECT_EQ(children, (QStringList{"Page B@3", "Page C@6"}));

        // Page targets of each page's links (0 for a web link), as the engine reads them back.
        const ToolResult probe = runTool(FOLIVO_KVPROBE, {QStringLiteral("links"), imported.path});
        const QJsonArray pages = QJsonDocument::fromJson(probe.out).object().value(QStringLiteral("pages")).toArray();
        ASSERT_EQ(pages.size(), sum) << probe.out.toStdString() << probe.err.toStdString();
        std::vector<std::vector<int>> targets;
        for (const QJsonValue &page : pages) {
            std::vector<int> row;
            for (const QJsonValue &link : page.toArray())
                row.push_back(link.toObject().value(QStringLiteral("page")).toInt());
            targets.push_back(row);
        }
        // The index: a.html, b.html twice, c.html, then dmg, photo, data, mail, file (web links).
        EXPECT_EQ(targets[0], (std::vector<int>{2, 3, 3, 6, 0, 0, 0, 0, 0}));
        // a.html back to the index and on to B; B's first and third sheets to its second; its
        // third also to C; C to the index.
        EXPECT_EQ(targets[1], (std::vector<int>{1, 3}));
        EXPECT_EQ(targets[2], (std::vector<int>{4}));
        EXPECT_EQ(targets[4], (std::vector<int>{4, 6}));
        EXPECT_EQ(targets[5], (std::vector<int>{1}));

        if (!hostname.isEmpty()) {
            const ToolResult text = runTool(QStringLiteral("pdftotext"), {imported.path, QStringLiteral("-")});
            EXPECT_TRUE(text.out.contains("Fixture index"));
            EXPECT_FALSE(QString::fromUtf8(text.out).contains(hostname)) << "the user's file was pulled in";
        }
    }
}

TEST(JXImportWebViewServer, ABudgetBeepsOnceAndAFailingStartSaysWhy)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    {
        FixtureWebSite site;
        const Imported imported = importSite(site, site.url("/index.html"), JXImportFromHTML::FollowFolder, 3, dir.path());
        EXPECT_EQ(imported.beeps, 1);
        ASSERT_FALSE(imported.path.isEmpty()) << imported.failure.toStdString();
        // The index and whichever one-page pages came in before the budget ran out.
        const int pages = pdfinfoPages(imported.path);
        EXPECT_GE(pages, 1);
        EXPECT_LE(pages, 3);
    }
    {
        FixtureWebSite site;
        const Imported imported = importSite(site, site.url("/missing.html"), JXImportFromHTML::FollowFolder, 200, dir.path());
        EXPECT_TRUE(imported.path.isEmpty());
        EXPECT_TRUE(imported.failure.contains(site.url("/missing.html"))) << imported.failure.toStdString();
        EXPECT_TRUE(imported.failure.contains(QStringLiteral("HTTP 404"))) << imported.failure.toStdString();
    }
}

} // namespace
