// The web-page import's crawl and join, over a page source of the test's own that answers
// with small PDFs (a printed page's links are URI link annotations, its in-page anchors page
// links): what is loaded, what is left out, the budget, a failing start page, cancel, and the
// joined document's pages, outline and links.
#include "JXImportFromHTML.h"
#include "JXImportWebViewLoader.h"

#include "KVDocInfoController.h"
#include "KVFileCheck.h"
#include "KVLog.h"
#include "KVPDFAnnotationLink.h"
#include "KVPDFDestination.h"
#include "KVPDFOutline.h"
#include "KVPDFPage.h"
#include "support/FakeWebPages.h"
#include "support/FifoRelease.h"
#include "support/LoopbackHTTPServer.h"
#include "support/OpenedPdf.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace {

const QString kStart = QStringLiteral("http://h.example/docs/index.html");
QString at(const char *path) { return QStringLiteral("http://h.example") + QLatin1String(path); }

std::map<QString, FakePage> fixtureSite()
{
    return {
        {kStart,
         {1,
          {at("/docs/a.html"), at("/docs/b.html#top"), at("/docs/b.html#end"), at("/docs/c.html?x=1"), at("/docs/setup.dmg"),
           at("/docs/photo.JPG"), "mailto:someone@example.com", "file:///etc/hostname", at("/other/o.html")},
          {},
          "Index"}},
        {at("/docs/a.html"), {1, {at("/docs/deeper.html")}, {}, ""}},
        {at("/docs/b.html"), {3, {}, {{0, 1}, {2, 1}}, "Bee"}},
        {at("/docs/c.html?x=1"), {1, {kStart}, {}, "Sea"}},
        {at("/docs/deeper.html"), {1, {}, {}, "Deeper"}},
        {at("/other/o.html"), {1, {}, {}, "Other"}},
    };
}

struct CrawlRun {
    QStringList loaded;
    std::unique_ptr<JXImportFromHTML> import;
    std::unique_ptr<QSignalSpy> finished, failed, beeps;

    CrawlRun(std::map<QString, FakePage> site, JXImportFromHTML::Settings settings)
    {
        import = std::make_unique<JXImportFromHTML>(std::make_unique<FakePages>(std::move(site), &loaded), settings);
        finished = std::make_unique<QSignalSpy>(import.get(), &JXImportFromHTML::finished);
        failed = std::make_unique<QSignalSpy>(import.get(), &JXImportFromHTML::failed);
        beeps = std::make_unique<QSignalSpy>(import.get(), &JXImportFromHTML::beep);
    }
    bool ended(int timeoutMs = 120000)
    {
        return waitLoopUntil([this] { return finished->count() + failed->count() > 0; }, timeoutMs);
    }
    std::shared_ptr<KVPDFDocument> result() const
    {
        return finished->count() == 1 ? openPdf(finished->at(0).at(0).toByteArray()) : nullptr;
    }
};

JXImportFromHTML::Settings settingsWith(int levels, int follow, int maxPages = 200)
{
    JXImportFromHTML::Settings settings;
    settings.levels = levels;
    settings.follow = follow;
    settings.maxPages = maxPages;
    return settings;
}

TEST(JXImportFromHTMLCrawl, LoadsEachFollowedAddressOnceLevelByLevel)
{
    struct Case {
        const char *name;
        int levels;
        int follow;
        QStringList loaded;
        int pages;
    };
    const QStringList levelTwo{kStart, at("/docs/a.html"), at("/docs/b.html"), at("/docs/c.html?x=1")};
    const std::vector<Case> cases{
        {"levels 1 is the start page alone", 1, JXImportFromHTML::FollowFolder, {kStart}, 1},
        {"levels 2 adds the pages it links to, b.html once", 2, JXImportFromHTML::FollowFolder, levelTwo, 6},
        {"levels 3 goes one further, never back to the start", 3, JXImportFromHTML::FollowFolder,
         levelTwo + QStringList{at("/docs/deeper.html")}, 7},
        {"mode 2 leaves the folder, never to a file", 2, JXImportFromHTML::FollowAll, levelTwo + QStringList{at("/other/o.html")}, 7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        KVPDFLogCapture log;
        CrawlRun run(fixtureSite(), settingsWith(c.levels, c.follow));
        run.import->doImport(kStart);
        ASSERT_TRUE(run.ended());
        ASSERT_EQ(run.failed->count(), 0);
        EXPECT_EQ(run.loaded, c.loaded);
        const auto joined = run.result();
        ASSERT_TRUE(joined);
        EXPECT_EQ(joined->pageCount(), size_t(c.pages));
        EXPECT_EQ(run.beeps->count(), 0);
        if (c.levels > 1) {
            EXPECT_TRUE(log.messages.contains(QStringLiteral("IGNORING LINK: mailto:someone@example.com")));
            EXPECT_TRUE(log.messages.contains(QStringLiteral("IGNORING LINK: file:///etc/hostname")));
            EXPECT_FALSE(run.loaded.contains(at("/docs/setup.dmg")) || run.loaded.contains(at("/docs/photo.JPG")));
        }
    }
}

TEST(JXImportFromHTMLCrawl, TheBudgetBeepsOnceAndStopsFollowing)
{
    // The start page (1) and b.html (3) make 4 pages, over a budget of 3: b.html is left out,
    // with one beep, and so is every page that comes after it.
    CrawlRun run(fixtureSite(), settingsWith(3, JXImportFromHTML::FollowFolder, 3));
    run.import->doImport(kStart);
    ASSERT_TRUE(run.ended());
    EXPECT_EQ(run.beeps->count(), 1);
    EXPECT_TRUE(run.import->pagesExceeded());
    // a.html arrived before b.html and still counts; deeper.html, which a.html led to, was
    // started before the budget ran out and is left out too.
    const auto joined = run.result();
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->pageCount(), 2u);
    EXPECT_EQ(run.loaded.count(at("/docs/b.html")), 1);
}

// A start page that does not load, or prints to bytes that do not open, ends the import saying
// which page and why; nothing is loaded after it.
TEST(JXImportFromHTMLCrawl, AFailingStartPageOpensNothingAndSaysWhy)
{
    struct Case {
        const char *name;
        std::function<void(std::map<QString, FakePage> &)> spoil;
        const char *why;
    };
    const Case cases[] = {
        {"not found", [](auto &site) { site.erase(kStart); }, "HTTP 404"},
        {"printed to no document", [](auto &site) { site[kStart].printed = "%PDF-1.7\nnot a document"; },
         "did not print to a document"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto site = fixtureSite();
        c.spoil(site);
        CrawlRun run(site, settingsWith(2, JXImportFromHTML::FollowFolder));
        run.import->doImport(kStart);
        ASSERT_TRUE(run.ended());
        EXPECT_EQ(run.finished->count(), 0);
        ASSERT_EQ(run.failed->count(), 1);
        const QString reason = run.failed->at(0).at(0).toString();
        EXPECT_TRUE(reason.contains(kStart)) << reason.toStdString();
        EXPECT_TRUE(reason.contains(QString::fromLatin1(c.why))) << reason.toStdString();
        EXPECT_EQ(run.loaded, QStringList{kStart});
    }
}

// A local page goes to the web engine only when it is a file within the page limit: a pipe
// would never finish loading and a device never end. Each is told as a failing start page is.
TEST(JXImportFromHTMLCrawl, ALocalPageThatIsNoFileWithinTheLimitIsNeverLoaded)
{
    QTemporaryDir dir;
    const QString pipe = dir.filePath(QStringLiteral("pipe.html"));
    const FifoRelease release(pipe);
    ASSERT_TRUE(release.made());
    const QString large = dir.filePath(QStringLiteral("large.html"));
    {
        QFile file(large);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(kvFileSizeLimit(KVFileKind::WebPage) + 1));
    }
    const struct {
        QString path;
        const char *why;
    } cases[] = {
        {pipe, "It is a pipe, not a file."},
        {QStringLiteral("/dev/zero"), "It is a device, not a file."},
        {large, "The file is larger than 64 MB."},
        {dir.filePath(QStringLiteral("missing.html")), "The file does not exist."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        CrawlRun run(fixtureSite(), settingsWith(2, JXImportFromHTML::FollowFolder));
        run.import->doImport(QUrl::fromLocalFile(c.path).toString());
        ASSERT_TRUE(run.ended());
        ASSERT_EQ(run.failed->count(), 1);
        const QString reason = run.failed->at(0).at(0).toString();
        EXPECT_TRUE(reason.endsWith(QString::fromLatin1(c.why))) << reason.toStdString();
        EXPECT_TRUE(run.loaded.isEmpty());
    }
    EXPECT_FALSE(release.released()) << "the pipe was opened";
}

// A later page that does not load, or prints to bytes that do not open, is left out and logged
// with the reason; every other page is joined, with its outline entry.
TEST(JXImportFromHTMLCrawl, AFailingLaterPageIsLeftOut)
{
    const QString b = at("/docs/b.html");
    struct Case {
        const char *name;
        std::function<void(std::map<QString, FakePage> &)> spoil;
        QString logged;
    };
    const Case cases[] = {
        {"not found", [&](auto &site) { site.erase(b); }, QStringLiteral("FAILED: %1 The server answered HTTP 404.").arg(b)},
        {"printed to no document", [&](auto &site) { site[b].printed = fakePdf({1, {}, {}, "Bee"}).left(40); },
         QStringLiteral("FAILED: %1 The page did not print to a document.").arg(b)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        KVPDFLogCapture log;
        auto site = fixtureSite();
        c.spoil(site);
        CrawlRun run(site, settingsWith(2, JXImportFromHTML::FollowFolder));
        run.import->doImport(kStart);
        ASSERT_TRUE(run.ended());
        ASSERT_EQ(run.failed->count(), 0);
        EXPECT_TRUE(log.messages.contains(c.logged)) << log.messages.join(u'\n').toStdString();
        const auto joined = run.result();
        ASSERT_TRUE(joined);
        // index, a.html and c.html, whole, with their outline entries.
        EXPECT_EQ(joined->pageCount(), 3u);
        QStringList titles;
        for (const auto &child : joined->outlines()->children().at(0)->children())
            titles << child->title();
        EXPECT_EQ(titles, QStringList{QStringLiteral("Sea")});
    }
}

// What the printer hands back is read as the window would read it: bytes that do not open as a
// document with pages are that page's failure, with a reason, never a document.
TEST(JXImportFromHTMLCrawl, PrintedBytesThatDoNotOpenAreAFailureOfThatPage)
{
    const QByteArray good = fakePdf({1, {}, {}, ""});
    struct Case {
        const char *name;
        QByteArray printed;
        bool opens;
    };
    const Case cases[] = {
        {"nothing printed", {}, false},
        {"no PDF at all", "<html><body>not printed</body></html>", false},
        {"cut off after its catalogue", good.left(good.indexOf("2 0 obj")), false},
        {"a PDF without a page", PdfBuilder::withPages(0).build(), false},
        {"a page", good, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const JXImportWebPageSource::Outcome outcome = JXImportWebViewLoader::outcomeOfPrint(kStart, c.printed, QStringLiteral("Index"));
        EXPECT_EQ(outcome.url, kStart);
        ASSERT_EQ(outcome.pdfdoc != nullptr, c.opens);
        if (!c.opens) {
            EXPECT_EQ(outcome.reason, QStringLiteral("The page did not print to a document."));
            continue;
        }
        EXPECT_TRUE(outcome.reason.isEmpty());
        const auto info = KVDocInfoController::existingInfo(*outcome.pdfdoc);
        EXPECT_EQ(KVDocInfoController::valueFrom(info.get(), QStringLiteral("Title")), QStringLiteral("Index"));
        EXPECT_EQ(KVDocInfoController::valueFrom(info.get(), QStringLiteral("Subject")), kStart);
    }
}

// A join with no page to join fails and says why: here every page is over the budget.
TEST(JXImportFromHTMLCrawl, AJoinWithNoPageWithinTheBudgetFailsSayingSo)
{
    auto site = fixtureSite();
    site[kStart].pages = 3;
    CrawlRun run(site, settingsWith(2, JXImportFromHTML::FollowFolder, 2));
    run.import->doImport(kStart);
    ASSERT_TRUE(run.ended());
    EXPECT_EQ(run.beeps->count(), 1);
    EXPECT_EQ(run.finished->count(), 0);
    ASSERT_EQ(run.failed->count(), 1);
    EXPECT_EQ(run.failed->at(0).at(0).toString(), QStringLiteral("No page fits within the budget of 2 pages."));
}

TEST(JXImportFromHTMLCrawl, CancelEndsWithoutAnyReport)
{
    CrawlRun run(fixtureSite(), settingsWith(2, JXImportFromHTML::FollowFolder));
    run.import->doImport(kStart);
    run.import->cancel();
    run.import->cancel();
    EXPECT_FALSE(run.ended(300));
    EXPECT_EQ(run.loaded, QStringList{kStart});

    std::vector<JXURLDoc> documents{{kStart, openPdf(fakePdf({})), false, 1, 0}};
    const std::atomic_bool canceled{true};
    EXPECT_TRUE(JXImportFromHTML::join(documents, canceled).isEmpty());
}

// Page targets as indexes of the joined document, page by page: -1 for a web link.
std::vector<std::vector<int>> linkTargets(KVPDFDocument &document)
{
    std::vector<std::vector<int>> targets;
    for (const auto &page : document.pages()) {
        std::vector<int> row;
        for (const auto &annotation : page->links()) {
            const auto *link = static_cast<const KVPDFAnnotationLink *>(annotation.get());
            const auto at = std::find(document.pages().begin(), document.pages().end(), link->destinationPage());
            row.push_back(link->linkType() == KVPDFAnnotationLink::LinkPage && at != document.pages().end()
                              ? int(at - document.pages().begin())
                              : -1);
        }
        targets.push_back(row);
    }
    return targets;
}

TEST(JXImportFromHTMLJoin, OutlineAndLinksLeadToTheImportedPages)
{
    for (const QByteArray startTitle : {QByteArray("Index"), QByteArray()}) {
        SCOPED_TRACE(startTitle.isEmpty() ? "untitled start page" : "titled start page");
        auto site = fixtureSite();
        site[kStart].title = startTitle;
        CrawlRun run(site, settingsWith(2, JXImportFromHTML::FollowFolder));
        run.import->doImport(kStart);
        ASSERT_TRUE(run.ended());
        const auto joined = run.result();
        ASSERT_TRUE(joined);
        // index (0), a.html (1), b.html (2-4), c.html (5).
        ASSERT_EQ(joined->pageCount(), 6u);

        const auto &top = joined->outlines()->children();
        ASSERT_EQ(top.size(), 1u);
        EXPECT_EQ(top[0]->title(), startTitle.isEmpty() ? QStringLiteral("Table of Contents") : QStringLiteral("Index"));
        ASSERT_TRUE(top[0]->destination());
        EXPECT_EQ(top[0]->destination()->page(), joined->pageAtIndex(0));
        // One child per titled page: a.html has none.
        QStringList titles;
        std::vector<std::shared_ptr<KVPDFPage>> pages;
        for (const auto &child : top[0]->children()) {
            titles << child->title();
            pages.push_back(child->destination() ? child->destination()->page() : nullptr);
        }
        EXPECT_EQ(titles, (QStringList{"Bee", "Sea"}));
        EXPECT_EQ(pages, (std::vector<std::shared_ptr<KVPDFPage>>{joined->pageAtIndex(2), joined->pageAtIndex(5)}));

        // The start page's links to imported pages lead to their first pages, fragment or not;
        // the rest stay web links. b.html's links to its own second page lead to that page's
        // copy; c.html's link back to the start leads to page 0.
        const std::vector<std::vector<int>> expected{{1, 2, 2, 5, -1, -1, -1, -1, -1}, {-1}, {3}, {}, {3}, {0}};
        EXPECT_EQ(linkTargets(*joined), expected);
    }
}

} // namespace
