// The document search: matching (a word parted by a line-end hyphen included), snippets and the
// find-with-selection string as pure functions; whole searches over pages made here (counts per
// page against pdftotext's, page order, object rows and their labels, a replaced string, a
// one-page refresh, a stop and a close mid-search) and over the corpus (counts against
// pdftotext's, file by file).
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
#include <QFile>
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

// A word a line-end hyphen parts is found whole, as readers of the page's words read it, and
// its match covers the hyphen and the break; a hyphen that is not a word's break keeps its place.
TEST(JXFolivoDocumentSearchText, PageTextMatchesJoinAWordPartedByALineEndHyphen)
{
    struct Case {
        const char16_t *text;
        const char16_t *string;
        std::vector<Search::Match> found;
    };
    const Case cases[] = {
        {u"high perfor-\nmance here", u"performance", {{5, 13}}},
        {u"perfor-\nmance and performance", u"PERFORMANCE", {{0, 13}, {18, 11}}},
        {u"an al-\nternative", u"al-", {}},
        {u"run-time\nis", u"run-time", {{0, 8}}},
        {u"a minus -\nsign", u"-sign", {}},
        {u"a minus -\nsign", u"-\nsign", {{8, 6}}},
        {u"ends in a-", u"a-", {{8, 2}}},
        {u"x-\n2", u"x-\n2", {{0, 4}}},
        {u"", u"any", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Search::matchesInPageText(QString::fromUtf16(c.text), QString::fromUtf16(c.string)), c.found)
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
    // The list tells the note's matches from the page's, the match still set in bold.
    EXPECT_EQ(search.data(search.index(0, 1), Search::kWhereRole).toInt(), int(Search::Where::PageText));
    EXPECT_EQ(search.data(search.index(2, 1), Search::kWhereRole).toInt(), int(Search::Where::Note));
    const QString snippet = search.data(search.index(2, 1), Qt::DisplayRole).toString();
    EXPECT_TRUE(snippet.startsWith(QStringLiteral("Note: "))) << snippet.toStdString();
    const QPoint bold = search.data(search.index(2, 1), Search::kMatchRangeRole).toPoint();
    EXPECT_EQ(snippet.mid(bold.x(), bold.y()), QStringLiteral("owl"));
    EXPECT_FALSE(search.data(search.index(0, 1), Qt::DisplayRole).toString().contains(u':'));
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

// The sidebar's count for a few common words, file by file over the corpus, against pdftotext's
// count of the whole file under the same rule (case ignored, no overlaps, a match inside one line).
// pdftotext reads the page and the looks of its annotations, so the rows it is held to are the
// page's and those in the text that free text and fields draw; a note's text is drawn nowhere
// and its rows come on top. The files that differ are listed with the counts. pdftotext spells
// ligatures out ("ﬁ" as "fi"), which the page text does not yet do: a difference that the
// spelled-out page text accounts for is left to that work.
TEST(JXFolivoDocumentSearchCorpus, CountsEqualPdftotextsOverTheCorpus)
{
    KVPDFServices::Installer services{imagerServices()};
    QFile manifest(corpusDir() + QStringLiteral("/manifest.tsv"));
    ASSERT_TRUE(manifest.open(QIODevice::ReadOnly));
    const QStringList words{QStringLiteral("the"),  QStringLiteral("and"),  QStringLiteral("of"),
                            QStringLiteral("page"), QStringLiteral("form"), QStringLiteral("field")};
    QStringList differences;
    int files = 0;
    for (const QByteArray &line : manifest.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() < 2 || fields[0] == "file" || fields[1] == "ERR" || (fields.size() > 2 && !fields[2].isEmpty()))
            continue;
        const QString path = corpusDir() + QLatin1Char('/') + QString::fromUtf8(fields[0]);
        auto document = std::make_unique<JXFolivoDocument>();
        if (!document->readFromFile(path, JXFolivoDocument::pdfTypeName()))
            continue;
        ++files;
        const ToolResult peer = runTool(QStringLiteral("pdftotext"), {QStringLiteral("-q"), path, QStringLiteral("-")});
        const QStringList peerLines = QString::fromUtf8(peer.out).split(u'\n');
        Search search(document.get(), 2);
        for (const QString &word : words) {
            int theirs = 0;
            for (const QString &peerLine : peerLines)
                theirs += int(Search::matchesIn(peerLine, word).size());
            search.startSearch(word);
            waitForSearch(search);
            int page = 0, drawn = 0, notes = 0;
            for (int k = 0; k < search.resultCount(); ++k) {
                const Search::Where where = search.resultAt(k)->where;
                (where == Search::Where::PageText ? page : where == Search::Where::Note ? notes : drawn) += 1;
            }
            int spelledOut = 0;
            if (page + drawn != theirs) {
                for (const std::shared_ptr<JXFolivoPage> &each : document->pages()) {
                    each->pdfPage()->prepareForSelection();
                    QString text = each->pdfPage()->pageString();
                    for (auto [ligature, letters] : {std::pair{u'\uFB00', "ff"},
                                                     {u'\uFB01', "fi"},
                                                     {u'\uFB02', "fl"},
                                                     {u'\uFB03', "ffi"},
                                                     {u'\uFB04', "ffl"}})
                        text.replace(QChar(ligature), QLatin1String(letters));
                    spelledOut += int(Search::matchesInPageText(text, word).size());
                }
            }
            if (page + drawn != theirs && spelledOut + drawn != theirs)
                differences << QStringLiteral("%1 \"%2\": page %3 + drawn objects %4 (+ notes %5), pdftotext %6")
                                   .arg(QString::fromUtf8(fields[0]), word)
                                   .arg(page)
                                   .arg(drawn)
                                   .arg(notes)
                                   .arg(theirs);
        }
    }
    EXPECT_GT(files, 40);
    EXPECT_TRUE(differences.isEmpty()) << differences.join(u'\n').toStdString();
}
