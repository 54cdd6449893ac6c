// Which links of a printed page a web-page import follows: fragments and queries, schemes, the
// three follow modes with their folder prefix, and the excluded file extensions.
#include "JXImportFromHTML.h"
#include "JXURLDoc.h"

#include <gtest/gtest.h>

namespace {

// The rules are checked on filterLinks() alone, with no import run and no page loaded. Both lists
// are compared whole, so order and repeats count as much as content: kept and rejected links must
// each come out in the order the page gave them.
TEST(JXImportLinkRules, FilterLinksKeepsWhatTheModeAllowsWithoutFragments)
{
    struct Case {
        const char *name;
        int follow;
        // The address the crawl began from; its scheme, host and folder are what the links are
        // measured against.
        QString start;
        QStringList links;
        // Expected without fragments. A fragment ends at a question mark that follows it, so
        // b.html#a?x=1 becomes b.html?x=1, not b.html.
        QStringList kept;
        // The rejected links. None in the table carries a fragment, so the form in which such a
        // link would be reported is left open here.
        QStringList ignored;
    };
    const QString docs = QStringLiteral("http://h.example/docs/index.html");
    const std::vector<Case> cases{
        {"fragments go, a query written after one stays", JXImportFromHTML::FollowAll, docs,
         {"http://h.example/docs/b.html#top", "http://h.example/docs/b.html#a?x=1", "http://h.example/docs/c.html?x=1#end"},
         {"http://h.example/docs/b.html", "http://h.example/docs/b.html?x=1", "http://h.example/docs/c.html?x=1"},
         {}},
        {"other schemes are ignored", JXImportFromHTML::FollowAll, docs,
         {"mailto:someone@example.com", "ftp://h.example/f.txt", "javascript:void(0)", "https://other.example/"},
         {"https://other.example/"},
         {"mailto:someone@example.com", "ftp://h.example/f.txt", "javascript:void(0)"}},
        {"a web start never follows file links, in any mode", JXImportFromHTML::FollowAll, docs,
         {"file:///etc/hostname", "http://h.example/docs/a.html"},
         {"http://h.example/docs/a.html"},
         {"file:///etc/hostname"}},
        {"mode 0 keeps the start's folder", JXImportFromHTML::FollowFolder, docs,
         {"http://h.example/docs/a.html", "http://h.example/docs/sub/d.html", "http://h.example/other/b.html",
          "http://h.example/docsa.html"},
         {"http://h.example/docs/a.html", "http://h.example/docs/sub/d.html"},
         {"http://h.example/other/b.html", "http://h.example/docsa.html"}},
        {"mode 0 from scheme and host only keeps the whole host", JXImportFromHTML::FollowFolder,
         QStringLiteral("http://h.example"),
         {"http://h.example/a.html", "http://h.example.evil/a.html", "http://other.example/"},
         {"http://h.example/a.html"},
         {"http://h.example.evil/a.html", "http://other.example/"}},
        {"mode 1 keeps the start's host", JXImportFromHTML::FollowSite, docs,
         {"http://h.example/other/b.html", "https://H.example/x.html", "http://w.example/docs/a.html"},
         {"http://h.example/other/b.html", "https://H.example/x.html"},
         {"http://w.example/docs/a.html"}},
        {"mode 1 from a file keeps file links only", JXImportFromHTML::FollowSite, QStringLiteral("file:///site/index.html"),
         {"file:///elsewhere/a.html", "http://h.example/a.html"},
         {"file:///elsewhere/a.html"},
         {"http://h.example/a.html"}},
        {"mode 0 from a file keeps its folder", JXImportFromHTML::FollowFolder, QStringLiteral("file:///site/index.html"),
         {"file:///site/a.html", "file:///etc/hostname"},
         {"file:///site/a.html"},
         {"file:///etc/hostname"}},
        {"mode 2 from a file keeps web and file links", JXImportFromHTML::FollowAll, QStringLiteral("file:///site/index.html"),
         {"file:///etc/hostname", "http://h.example/a.html"},
         {"file:///etc/hostname", "http://h.example/a.html"},
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // New for each case, so that the comparison sees the rejects of this call alone.
        QStringList ignored;
        EXPECT_EQ(JXImportFromHTML::filterLinks(c.links, c.follow, c.start, &ignored), c.kept);
        EXPECT_EQ(ignored, c.ignored);
    }
}

TEST(JXImportLinkRules, FolderPrefix)
{
    const std::vector<std::pair<QString, QString>> cases{
        {"http://h.example/docs/index.html", "http://h.example/docs/"},
        {"http://h.example", "http://h.example/"},
        {"http://h.example/", "http://h.example/"},
        {"http://h.example/docs/", "http://h.example/docs/"},
        {"file:///site/index.html", "file:///site/"},
        {"no-slash-at-all", "no-slash-at-all"},
    };
    for (const auto &[address, prefix] : cases)
        EXPECT_EQ(JXImportFromHTML::folderPrefix(address), prefix) << address.toStdString();
}

TEST(JXImportLinkRules, ExcludedExtensionsIgnoreCaseQueriesAndFragments)
{
    const QStringList excluded = JXURLDoc::defaultDiscludeExtensions();
    // True means the address may be followed. The extension is that of the path: view?file=a.pdf
    // passes because its path ends in view, while archive.tar?download=1 is refused for its tar.
    const std::vector<std::pair<QString, bool>> cases{
        {"http://h.example/setup.dmg", false},
        {"http://h.example/photo.JPG", false},
        {"http://h.example/archive.tar?download=1", false},
        {"http://h.example/photo.jpg#top", false},
        {"http://h.example/page.html", true},
        {"http://h.example/view?file=a.pdf", true},
        {"http://h.example/page.php?x=a.b", true},
        {"http://h.example", true},
        {"http://h.example/", true},
        {"http://h.example/data.bin", true},
    };
    for (const auto &[address, follow] : cases)
        EXPECT_EQ(JXURLDoc::okToFollow(address, excluded), follow) << address.toStdString();
    // The list passed in decides: data.bin passes above under the default list, while bin given
    // here refuses even x.BIN.
    EXPECT_FALSE(JXURLDoc::okToFollow(QStringLiteral("http://h.example/x.BIN"), {QStringLiteral("bin")}));
}

} // namespace
