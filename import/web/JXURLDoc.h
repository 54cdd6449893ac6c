#pragma once
// One address of a web-page import's crawl, and the rules that pick the addresses a printed
// page leads on to.
//
// An address is the text a page's link carried, absolute (the printer writes every <a href>
// as a URI action resolved against the page), compared exactly once its fragment is gone.
// `doc` is empty while the page loads; `failed` marks a page that did not load, printed to
// nothing or came after the page budget: it is left out of the joined document and its links
// are not followed.
//
// Threads: a value; the crawl keeps its list on the main thread.
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class KVPDFDocument;

struct JXURLDoc {
    QString url;
    std::shared_ptr<KVPDFDocument> doc;
    bool failed = false;
    // Link levels still allowed from this page; the start page has the dialog's value.
    int levels = 0;
    // Index of its first page in the joined document.
    size_t startingPageNo = 0;

    bool arrived() const { return failed || doc != nullptr; }

    // The web links of `document` worth loading, in page order and annotation order: every link
    // whose URI passes okToFollow. `remaining` takes `levels` - 1, the levels the links get.
    // Nullopt when no level is left, the document has no pages or no link passes.
    static std::optional<QStringList> linksToFollowOrNil(KVPDFDocument &document, int levels, int *remaining,
                                                         const QStringList &discludeExtensions);
    // False when the address's file extension (the address cut at its last "?" and its first
    // "#") is one of `discludeExtensions`, compared without regard to case.
    static bool okToFollow(const QString &address, const QStringList &discludeExtensions);
    // gif png jpg pdf jpeg tiff tif zip gzip dmg tar
    static QStringList defaultDiscludeExtensions();
    // `pdf` read as a document: a printed page or a joined result is only worth handing on when
    // it opens without repair and has a page. Null otherwise (empty bytes, no PDF, a broken or
    // empty one). Any thread.
    static std::shared_ptr<KVPDFDocument> openedWithPages(const QByteArray &pdf);
};
