// The document search: matching, snippets and the find-with-selection string as pure functions;
// whole searches over pages made here (counts per page against pdftotext's, page order, object
// rows, a replaced string, a one-page refresh, a stop and a close mid-search) and over the corpus.
#include "JXFolivoDocument.h"
#include "JXFolivoDocumentSearch.h"
#include "JXFolivoPage.h"
#include "KVPDFDocument.h"
#include "KVPDFObjectArray.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectInteger.h"
#include "KVPDFObjectStream.h"
#include "KVPDFObjectString.h"
#include "KVPDFPage.h"
#include "KVPDFServices.h"
#include "JXTextSelectionFixtures.h"
#include "support/ImagerServices.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace {

using Search = JXFolivoDocumentSearch;

std::unique_ptr<JXFolivoDocument> searchDocumentFromData(const QByteArray &data)
{
    auto document = std::make_unique<JXFolivoDocument>();
    EXPECT_TRUE(document->readFromData(data, JXFolivoDocument::pdfTypeName()));
    return document;
}

std::unique_ptr<JXFolivoDocument> searchDocumentFromFile(const QString &path)
{
    auto document = std::make_unique<JXFolivoDocument>();
    EXPECT_TRUE(document->readFromFile(path, JXFolivoDocument::pdfTypeName())) << path.toStdString();
    return document;
}

// Runs the event loop until the search has published every page (or 60 s pass).
void waitForSearch(const Search &search)
{
    QElapsedTimer clock;
    clock.start();
    while (search.isRunning() && clock.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_FALSE(search.isRunning()) << "the search did not end";
}

// Rows per page, as the table lists them.
std::map<int, int> rowsPerPage(const Search &search)
{
    std::map<int, int> counts;
    for (int k = 0; k < search.resultCount(); ++k)
        ++counts[search.resultAt(k)->page];
    return counts;
}

// pdftotext's count of `word` on page `page` (1-based), case ignored, as grep -oi counts.
int peerCount(const QString &path, int page, const QString &word)
{
    const ToolResult peer = runTool(QStringLiteral("pdftotext"),
                                    {QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"), QString::number(page), path,
                                     QStringLiteral("-")});
    EXPECT_EQ(peer.exitCode, 0);
    int count = 0;
    for (const QString &lineText : QString::fromUtf8(peer.out).split(u'\n'))
        count += int(Search::matchesIn(lineText, word).size());
    return count;
}

// Three pages of known text, the middle one without "fox".
QByteArray foxPages()
{
    return textfixtures::textPages({textfixtures::line(72, 700, "The quick brown fox") + textfixtures::line(72, 680, "jumps over the lazy FOX"),
                      textfixtures::line(72, 700, "nothing to see here"),
                      textfixtures::line(72, 700, "fox fox fox") + textfixtures::line(72, 680, "Foxes and the fox")});
}

} // namespace

TEST(JXFolivoDocumentSearchText, MatchesIgnoreCaseAndNothingElseAndNeverOverlap)
{
    struct Case {
        const char16_t *text;
        const char16_t *string;
        std::vector<int> found;
    };
    const Case cases[] = {
        {u"aaaa", u"aa", {0, 2}},
        {u"PDF pdf Pdf", u"pdf", {0, 4, 8}},
        {u"caf\u00e9", u"e", {}},
        {u"Stra\u00dfe", u"ss", {}},
        {u"abc", u"", {}},
        {u"", u"abc", {}},
        {u"line one\nline two", u"one\nline", {5}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Search::matchesIn(QString::fromUtf16(c.text), QString::fromUtf16(c.string)), c.found)
            << QString::fromUtf16(c.text).toStdString();
}

TEST(JXFolivoDocumentSearchText, SnippetsStopAtLineBreaksAndWhiteSpaceElseShowDots)
{
    struct Case {
        QString string;
        QString text;
        int location;
        QString snippet;
        int matchStart;
    };
    const QString words = QStringLiteral("one two three four");
    const Case cases[] = {
        {QStringLiteral("two"), words, 4, QStringLiteral("two three"), 0},
        {QStringLiteral("four"), words, 14, QStringLiteral("two three four..."), 10},
        {QStringLiteral("one"), words, 0, QStringLiteral("one two three"), 0},
        // Within 15 of the start, nothing to break at before it: dots all the same.
        {QStringLiteral("ghi"), QStringLiteral("abcdefghi jkl"), 6, QStringLiteral("...abcdefghi"), 9},
        // A line break before the match wins over the first space; one after it ends the snippet.
        {QStringLiteral("cat"), QStringLiteral("a b\nthe cat sat\non a mat"), 8, QStringLiteral("the cat sat"), 4},
        // Nothing but letters far around: cut at 15 each side, dots both ends.
        {QStringLiteral("X"), QStringLiteral("abcdefghijklmnopqrstXabcdefghijklmnopqrst"), 20,
         QStringLiteral("...fghijklmnopqrstXabcdefghijklmno..."), 18},
    };
    for (const Case &c : cases) {
        const Search::Snippet s = Search::snippetAround(c.string, c.text, c.location);
        EXPECT_EQ(s.text, c.snippet) << c.text.toStdString();
        EXPECT_EQ(s.matchStart, c.matchStart) << c.text.toStdString();
        EXPECT_EQ(s.text.mid(s.matchStart, s.matchLength).toLower(), c.string.toLower()) << c.text.toStdString();
    }
}

TEST(JXFolivoDocumentSearchText, FindStringFromSelectionStopsAtTheFirstControlCharacter)
{
    EXPECT_EQ(Search::findStringFromSelection(QStringLiteral("two words\nnext line")), QStringLiteral("two words"));
    EXPECT_EQ(Search::findStringFromSelection(QStringLiteral("tab\tafter")), QStringLiteral("tab"));
    EXPECT_EQ(Search::findStringFromSelection(QStringLiteral("caf\u00e9 ok")), QStringLiteral("caf\u00e9 ok"));
    EXPECT_TRUE(Search::findStringFromSelection(QStringLiteral("\nlater")).isEmpty());
}

TEST(JXFolivoDocumentSearchThreads, CountsPerPageEqualThePeersAndRowsComeInPageOrder)
{
    QTemporaryDir dir;
    const QByteArray data = foxPages();
    const QString path = writeFile(dir, QStringLiteral("fox.pdf"), data);
    auto document = searchDocumentFromData(data);
    Search search(document.get(), 3);
    search.startSearch(QStringLiteral("fox"));
    waitForSearch(search);
    EXPECT_EQ(search.pagesSearched(), 3);
    EXPECT_EQ(search.pageTotal(), 3);
    const std::map<int, int> counts = rowsPerPage(search);
    for (int page = 0; page < 3; ++page)
        EXPECT_EQ(counts.count(page) ? counts.at(page) : 0, peerCount(path, page + 1, QStringLiteral("fox"))) << page;
    ASSERT_EQ(search.resultCount(), 7);
    // Page order, the number on a page's first row only, each row's match at its location.
    int previous = -1;
    for (int k = 0; k < search.resultCount(); ++k) {
        const Search::Row row = *search.resultAt(k);
        EXPECT_GE(row.page, previous);
        EXPECT_EQ(search.data(search.index(k, 0), Qt::DisplayRole).toString(),
                  row.page != previous ? QString::number(row.page + 1) : QString());
        EXPECT_EQ(row.text.mid(row.location, 3).toLower(), QStringLiteral("fox"));
        previous = row.page;
    }
    EXPECT_FALSE(search.resultAt(7).has_value());
    EXPECT_FALSE(search.data(search.index(7, 1), Qt::DisplayRole).isValid());
    const QPoint bold = search.data(search.index(0, 1), Search::kMatchRangeRole).toPoint();
    EXPECT_EQ(search.data(search.index(0, 1), Qt::DisplayRole).toString().mid(bold.x(), bold.y()), QStringLiteral("fox"));
}

TEST(JXFolivoDocumentSearchThreads, AnEmptyStringStartsNothingAndClearsTheRows)
{
    auto document = searchDocumentFromData(foxPages());
    Search search(document.get(), 2);
    search.startSearch(QStringLiteral("fox"));
    waitForSearch(search);
    ASSERT_GT(search.resultCount(), 0);
    search.startSearch(QString());
    EXPECT_FALSE(search.isRunning());
    EXPECT_EQ(search.resultCount(), 0);
    EXPECT_EQ(search.rowCount(), 0);
    EXPECT_EQ(search.pageTotal(), 0);
}

TEST(JXFolivoDocumentSearchThreads, ANewStringReplacesARunningSearchAndOnlyItsRowsShow)
{
    KVPDFServices::Installer services{imagerServices()};
    auto document = searchDocumentFromFile(corpusDir() + QStringLiteral("/pdfjs/tracemonkey.pdf"));
    Search search(document.get(), 4);
    search.startSearch(QStringLiteral("t"));
    QCoreApplication::processEvents();
    search.startSearch(QStringLiteral("tr"));
    waitForSearch(search);
    ASSERT_GT(search.resultCount(), 0);
    for (int k = 0; k < search.resultCount(); ++k) {
        const Search::Row row = *search.resultAt(k);
        ASSERT_EQ(row.text.mid(row.location, 2).toLower(), QStringLiteral("tr")) << k;
    }
    EXPECT_EQ(search.pagesSearched(), int(document->pageCount()));
}

TEST(JXFolivoDocumentSearchThreads, ARefreshReplacesOnePagesRowsAndWaitsWhileWorkersRun)
{
    auto document = searchDocumentFromData(foxPages());
    Search search(document.get(), 2);
    search.startSearch(QStringLiteral("fox"));
    // Pages still in the workers' hands would be counted twice: only marked.
    search.refreshPage(document->pages()[2].get());
    EXPECT_TRUE(search.searchOutOfDate());
    waitForSearch(search);
    const int before = search.resultCount();
    ASSERT_EQ(before, 7);

    QSignalSpy removed(&search, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(&search, &QAbstractItemModel::rowsInserted);
    search.refreshPage(document->pages()[2].get());
    EXPECT_EQ(search.resultCount(), before);
    EXPECT_EQ(rowsPerPage(search), (std::map<int, int>{{0, 2}, {2, 5}}));
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed.at(0).at(1).toInt(), 2); // page 3's rows follow page 1's two
    EXPECT_EQ(inserted.count(), 1);
    // The refresh keeps the mark; the next catch-up reruns the whole search.
    EXPECT_TRUE(search.searchOutOfDate());
    EXPECT_TRUE(search.restartOutOfDate());
    EXPECT_FALSE(search.searchOutOfDate());
    waitForSearch(search);
    EXPECT_EQ(search.resultCount(), before);
}

TEST(JXFolivoDocumentSearchThreads, ObjectRowsFollowThePagesTextRows)
{
    PdfBuilder b = PdfBuilder::withPages(1);
    const QByteArray content = textfixtures::line(72, 700, "an owl in the text");
    b.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 1000 0 R"
             " /Resources << /Font << /F1 900 0 R >> >> /Annots [10 0 R] >>");
    b.add(1000, "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream");
    b.add(900, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    b.add(10, "<< /Type /Annot /Subtype /Text /Rect [100 100 120 120] /Contents (Owls: an owl, two OWLS) >>");
    auto document = searchDocumentFromData(b.build());
    Search search(document.get(), 1);
    search.startSearch(QStringLiteral("owl"));
    waitForSearch(search);
    ASSERT_EQ(search.resultCount(), 4);
    EXPECT_FALSE(search.resultAt(0)->objectRow);
    for (int k = 1; k < 4; ++k) {
        const Search::Row row = *search.resultAt(k);
        EXPECT_TRUE(row.objectRow);
        EXPECT_NE(row.imprint.lock(), nullptr);
        EXPECT_EQ(row.text, QStringLiteral("Owls: an owl, two OWLS"));
    }
    EXPECT_EQ(search.resultAt(1)->location, 0);
    EXPECT_EQ(search.resultAt(2)->location, 9);
    EXPECT_EQ(search.resultAt(3)->location, 18);
}

TEST(JXFolivoDocumentSearchThreads, ARowIsFoundAgainForwardsThenBackwards)
{
    auto document = searchDocumentFromData(foxPages());
    Search search(document.get(), 1);
    search.startSearch(QStringLiteral("fox"));
    waitForSearch(search);
    Search::Row row = *search.resultAt(0);
    const int at = row.location;
    EXPECT_EQ(search.locationToShow(row), at);
    row.location = at - 3; // the text moved on since: the next match forwards
    EXPECT_EQ(search.locationToShow(row), at);
    row.location = int(row.text.size()) - 1; // past the last: the nearest backwards
    EXPECT_EQ(search.locationToShow(row), row.text.lastIndexOf(QStringLiteral("fox"), -1, Qt::CaseInsensitive));
}

TEST(JXFolivoDocumentSearchThreads, StopAndCloseMidSearchJoinTheWorkers)
{
    KVPDFServices::Installer services{imagerServices()};
    const QString path = corpusDir() + QStringLiteral("/pdfjs/tracemonkey.pdf");
    {
        auto document = searchDocumentFromFile(path);
        Search search(document.get(), 4);
        search.startSearch(QStringLiteral("the"));
        search.stop();
        EXPECT_TRUE(search.searchOutOfDate());
        QCoreApplication::processEvents();
        EXPECT_LT(search.pagesSearched(), int(document->pageCount()) + 1);
        EXPECT_TRUE(search.restartOutOfDate());
        waitForSearch(search);
        EXPECT_EQ(search.pagesSearched(), int(document->pageCount()));
    }
    // The window goes first, the document after: the jobs hold what they read.
    auto document = searchDocumentFromFile(path);
    auto search = std::make_unique<Search>(document.get(), 4);
    search->startSearch(QStringLiteral("the"));
    QThread::msleep(5);
    search.reset();
    document.reset();
    SUCCEED();
}

// A worker inside a page, so that a write now meets a reader: up to 60 s.
void waitForAReader(const KVPDFDocument &pdf)
{
    QElapsedTimer clock;
    clock.start();
    while (pdf.backgroundReadingCount() == 0 && clock.elapsed() < 60000)
        std::this_thread::yield();
    ASSERT_GT(pdf.backgroundReadingCount(), 0) << "no worker read the document";
}

TEST(JXFolivoDocumentSearchThreads, EditsOfEachKindDuringASearchStopTheWorkersFirst)
{
    KVPDFServices::Installer services{imagerServices()};
    const QString path = corpusDir() + QStringLiteral("/pdfjs/tracemonkey.pdf");
    QTemporaryDir folder;
    struct Case {
        const char *name;
        std::function<void(KVPDFDocument &)> edit;
    } cases[] = {
        {"a dictionary's entry", [](KVPDFDocument &d) { d.pages()[3]->pageDictionary()->setObject("Folivo", KVPDFObjectInteger::integerWithLongLong(1)); }},
        {"an array's element",
         [](KVPDFDocument &d) {
             kv_cast<KVPDFObjectArray>(d.pages()[3]->pageDictionary()->resolvedObjectForKey("MediaBox"))
                 ->replaceObjectAtIndex(0, KVPDFObjectInteger::integerWithLongLong(0));
         }},
        {"a stream's data",
         [](KVPDFDocument &d) {
             auto contents = d.pages()[5]->contentStreams();
             ASSERT_FALSE(contents.empty());
             contents.front()->updateRawData(contents.front()->rawData());
         }},
        {"a string of the document",
         [](KVPDFDocument &d) {
             auto text = KVPDFObjectString::stringWithString(QStringLiteral("a note"));
             text->setContext(&d);
             text->setString(QStringLiteral("an edited note"));
         }},
        {"a page's rotation", [](KVPDFDocument &d) { d.pages()[7]->setRotate(90); }},
        {"a page's imprints", [](KVPDFDocument &d) { d.pages()[2]->setImprints(d.pages()[2]->imprints()); }},
        {"the page list", [](KVPDFDocument &d) { d.removePageAtIndex(d.pageCount() - 1); }},
        {"the object table", [](KVPDFDocument &d) { d.setObject(KVPDFObjectInteger::integerWithLongLong(7), d.objectCount(), 0); }},
        {"the bytes rebuilt", [](KVPDFDocument &d) { d.updateDocData(); }},
        {"a save", [&folder](KVPDFDocument &d) { EXPECT_TRUE(d.writeUpdatedDocument(folder.filePath(QStringLiteral("saved.pdf")), {})); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto document = searchDocumentFromFile(path);
        KVPDFDocument &pdf = *document->pdfDocument();
        const int total = int(document->pageCount());
        Search search(document.get(), 2);
        QSignalSpy stopped(&search, &Search::stoppedByWrite);
        search.startSearch(QStringLiteral("the"));
        waitForAReader(pdf);
        // Registered after the search, its stop is called after the search's.
        std::atomic<int> readingAtWrite{-1};
        KVPDFDocument::ReaderRegistration probe = pdf.registerBackgroundReader([&] {
            if (readingAtWrite < 0)
                readingAtWrite = pdf.backgroundReadingCount();
        });
        c.edit(pdf);
        EXPECT_EQ(readingAtWrite, 0) << "a worker read on while the document was written";
        probe.reset();

        // The pages searched before the write are dropped and the search is out of date.
        QElapsedTimer clock;
        clock.start();
        while (stopped.isEmpty() && clock.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_EQ(stopped.count(), 1);
        EXPECT_FALSE(search.isRunning());
        EXPECT_TRUE(search.searchOutOfDate());
        EXPECT_TRUE(search.wasStoppedByWrite());
        EXPECT_EQ(pdf.backgroundReaderCount(), 0);

        // Rerun whole, it searches every page.
        EXPECT_TRUE(search.restartOutOfDate());
        waitForSearch(search);
        EXPECT_FALSE(search.wasStoppedByWrite());
        EXPECT_EQ(search.pagesSearched(), total);
        EXPECT_GT(search.resultCount(), 0);
    }
}

TEST(JXFolivoDocumentSearchThreads, ReadingInTheWindowLeavesTheSearchRunning)
{
    KVPDFServices::Installer services{imagerServices()};
    auto document = searchDocumentFromFile(corpusDir() + QStringLiteral("/pdfjs/tracemonkey.pdf"));
    Search search(document.get(), 2);
    search.startSearch(QStringLiteral("the"));
    waitForAReader(*document->pdfDocument());
    // What drawing, selecting and listing the notes read, page after page, while the workers run.
    for (const std::shared_ptr<JXFolivoPage> &page : document->pages()) {
        page->drawingImprints();
        page->pdfPage()->imprints();
        page->pdfPage()->prepareForSelection();
    }
    waitForSearch(search);
    EXPECT_FALSE(search.wasStoppedByWrite());
    EXPECT_FALSE(search.searchOutOfDate());
    EXPECT_EQ(search.pagesSearched(), int(document->pageCount()));
}

TEST(JXFolivoDocumentSearchCorpus, TracemonkeyCountsPerPageEqualPdftotexts)
{
    KVPDFServices::Installer services{imagerServices()};
    const QString path = corpusDir() + QStringLiteral("/pdfjs/tracemonkey.pdf");
    auto document = searchDocumentFromFile(path);
    Search search(document.get());
    for (const QString &word : {QStringLiteral("trace"), QStringLiteral("the"), QStringLiteral("JavaScript")}) {
        search.startSearch(word);
        waitForSearch(search);
        const std::map<int, int> counts = rowsPerPage(search);
        for (int page = 0; page < int(document->pageCount()); ++page)
            EXPECT_EQ(counts.count(page) ? counts.at(page) : 0, peerCount(path, page + 1, word))
                << word.toStdString() << " page " << page + 1;
    }
}
