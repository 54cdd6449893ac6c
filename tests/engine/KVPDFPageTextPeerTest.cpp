// Page text against poppler's pdftotext (and, for the share of words, mutool) on corpus pages:
// the words of the search text, the share of each page's words, the words on each line, the reading order of a two-column page, line edges, and the character
// under a point. Where the two legitimately part ways the page is listed with the reason; a
// listed difference that no longer occurs fails too, so the tables stay true.
#include "KVPDFBaseline.h"
#include "KVPDFDocument.h"
#include "KVPDFLog.h"
#include "KVPDFObjectArray.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFPage.h"
#include "KVPDFServices.h"
#include "KVPDFTextBlob.h"
#include "KVProbeText.h"
#include "support/CorpusManifest.h"
#include "support/ImagerServices.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QJsonArray>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <tuple>

namespace {

// Compatibility normalization folds forms that readers may choose between, such as the ligature
// U+FB01 and the two letters "fi". Both sides of a comparison have to go through it, or equal
// words would count as different.
QString nfkc(const QString &text) { return text.normalized(QString::NormalizationForm_KC); }

// Reduces a text to a multiset of its words, so that two texts can be compared without regard to
// order: "the cat the" gives the = 2, cat = 1. Empty or blank text gives an empty map.
std::map<QString, int> wordCounts(const QString &text)
{
    std::map<QString, int> counts;
    // Normalizing before the split matters: NFKC turns a no-break space into a plain one, which
    // the pattern's \s matches, while without Unicode properties it would not match U+00A0 and two
    // words would stay glued.
    for (const QString &word : nfkc(text).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
        ++counts[word];
    return counts;
}

QString corpusFile(const QString &name) { return QDir(corpusDir()).filePath(name); }

bool haveCorpus() { return QFile::exists(corpusFile(QStringLiteral("manifest.tsv"))); }

// Runs pdftotext with the caller's arguments, which must end in "-" for the text to come back on
// standard output. A tool that does not start is recorded as a nonfatal failure, and the caller
// goes on with whatever output there is.
QString pdftotext(const QStringList &arguments)
{
    const ToolResult result = runTool(QStringLiteral("pdftotext"), arguments);
    EXPECT_TRUE(result.started) << "pdftotext missing (poppler-utils)";
    return QString::fromUtf8(result.out);
}

// pdftotext -bbox-layout: lines and their words, in top-down coordinates of the page.
struct BoxWord {
    QString text;
    QRectF box;
};
struct BoxLine {
    QRectF box;
    std::vector<BoxWord> words;
    // The words run together without spaces, so a line can be matched by its characters even where
    // two readers break words differently. Normalization comes last, so a mark that starts one
    // word can still combine with the end of the one before.
    QString joined() const
    {
        QString out;
        for (const BoxWord &word : words)
            out += word.text;
        return nfkc(out);
    }
};
struct BoxPage {
    QSizeF size;
    std::vector<BoxLine> lines;
};

// As y counts down here, top() of the result is the upper edge on the page and bottom() the lower
// one. xMin 72 and xMax 100 give a left edge of 72 and a width of 28.
QRectF boxOf(const QXmlStreamAttributes &a)
{
    const double xMin = a.value(QLatin1String("xMin")).toDouble(), yMin = a.value(QLatin1String("yMin")).toDouble();
    return QRectF(xMin, yMin, a.value(QLatin1String("xMax")).toDouble() - xMin, a.value(QLatin1String("yMax")).toDouble() - yMin);
}

// Asks for a single 1-based page and reads the XML as a stream. Elements other than page, line and
// word are passed over, so the lines of all blocks end up in one flat list, in pdftotext's order.
BoxPage boxLayout(const QString &file, int page)
{
    const QString xml = pdftotext({QStringLiteral("-q"), QStringLiteral("-bbox-layout"), QStringLiteral("-f"), QString::number(page),
                                   QStringLiteral("-l"), QString::number(page), file, QStringLiteral("-")});
    BoxPage out;
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QStringView name = reader.name();
        if (name == QLatin1String("page"))
            out.size = QSizeF(reader.attributes().value(QLatin1String("width")).toDouble(),
                              reader.attributes().value(QLatin1String("height")).toDouble());
        else if (name == QLatin1String("line"))
            out.lines.push_back({boxOf(reader.attributes()), {}});
        else if (name == QLatin1String("word") && !out.lines.empty()) {
            // The box has to be taken before readElementText(), which moves the reader on to the
            // word's end tag, where the start tag's attributes are gone.
            const QRectF box = boxOf(reader.attributes());
            out.lines.back().words.push_back({reader.readElementText(), box});
        }
    }
    return out;
}

// Gives null for every result but KVPDFOpenOK, so a document that still wants its password counts
// as not opened. Callers that can supply one must open the file themselves.
std::shared_ptr<KVPDFDocument> openCorpus(const QString &name)
{
    KVPDFOpenResult result = KVPDFOpenBroken;
    auto document = KVPDFDocument::documentWithContentsOfFile(corpusFile(name), &result);
    return result == KVPDFOpenOK ? document : nullptr;
}

struct KnownPage {
    // Path relative to the corpus folder, as the manifest writes it; it is compared with the
    // entry's file name as a whole string.
    const char *file;
    // Counted from 1, as pdftotext counts, not from 0 as pageAtIndex() does.
    int page;
    const char *reason;
};

// Holds a table to the facts in both directions: a listed page that was checked must differ, and a
// page that differs must be listed. With A 1 and B 2 listed and checked but A 1 alone differing, B
// 2 fails as out of date; if C 3 differs as well, it fails as not listed.
void checkKnown(const std::set<std::pair<QString, int>> &differing, const KnownPage *known, size_t count,
                const std::set<std::pair<QString, int>> &checked)
{
    for (size_t k = 0; k < count; ++k) {
        const std::pair<QString, int> key{QString::fromLatin1(known[k].file), known[k].page};
        // A listed page that was not checked is passed over, since nothing is known about it: its
        // file may be absent or may not have opened.
        if (checked.count(key) && !differing.count(key))
            ADD_FAILURE() << "listed difference no longer occurs (remove it): " << known[k].file << " page " << known[k].page;
    }
    for (const auto &[file, page] : differing) {
        const bool listed = std::any_of(known, known + count, [&](const KnownPage &k) {
            return file == QLatin1String(k.file) && page == k.page;
        });
        EXPECT_TRUE(listed) << file.toStdString() << " page " << page << " differs and is not listed";
    }
}

// ---- The words of the search text ------------------------------------------------------------

constexpr const char *kAppearances = "pdftotext adds the text of form fields' and annotations' appearances; the page "
                                     "string holds the page's own content";
constexpr const char *kRaised = "raised or lowered text (superscripts, marks) set a word space or more from its "
                                "neighbours lies on a baseline of its own, so it is a line of its own in the page string";
constexpr const char *kCodes = "codes whose text neither reader knows (no ToUnicode, glyph names of a symbol font) "
                               "decode differently";
constexpr const char *kDingbatParentheses = "pdftotext gives no text for the ornamental parentheses ZapfDingbats "
                                            "draws at 0x80-0x8D, and mutool gives each dingbat's code as it is";

// The test that uses this table reads at most the first three pages of a file, so an entry for a
// later page would not be put to the test.
const KnownPage kSearchWordDifferences[] = {
    {"qpdf/annotations-rotated-90.pdf", 1, kAppearances},
    {"qpdf/form-fields-and-annotations.pdf", 1, kAppearances},
    {"qpdf/form-filled-by-acrobat.pdf", 1, kAppearances},
    {"pdfjs/TAMReview.pdf", 2, kCodes},
    {"pdfjs/TAMReview.pdf", 3, kCodes},
    {"pdfjs/ZapfDingbats.pdf", 1, kAppearances},
    {"pdfjs/ZapfDingbats.pdf", 2, kDingbatParentheses},
    {"pdfjs/annotation-choice-widget.pdf", 1, kAppearances},
    {"pdfjs/annotation-freetext.pdf", 1, kAppearances},
    {"pdfjs/annotation-text-widget.pdf", 1, kAppearances},
    {"pdfjs/annotation-tx.pdf", 1, kAppearances},
    {"pdfjs/annotation-tx2.pdf", 1, kAppearances},
    {"pdfjs/annotation-tx3.pdf", 1, kAppearances},
    {"pdfjs/tracemonkey.pdf", 1, kRaised},
    {"pdfjs/tracemonkey.pdf", 2, kRaised},
};

// Demands exact equality of the word multisets, so one word split, joined, lost or added makes the
// page differ. The order of the words plays no part.
TEST(TextPeer, SearchTextHasTheWordsOfPdftotextRaw)
{
    if (!haveCorpus())
        GTEST_SKIP() << "no corpus at " << corpusDir().toStdString();
    KVPDFLogCapture quiet;
    std::set<std::pair<QString, int>> checked, differing;
    for (const CorpusManifestEntry &entry : readCorpusManifest()) {
        // Files with a password are left out because neither openCorpus() nor the pdftotext call
        // below passes one on.
        if (entry.pages <= 0 || !entry.password.isEmpty())
            continue;
        const std::shared_ptr<KVPDFDocument> document = openCorpus(entry.file);
        if (!document)
            continue;
        // Pages count from 1 here for pdftotext and the tables; pageAtIndex() takes the same page
        // less one.
        for (int page = 1; page <= std::min<int>(3, int(document->pageCount())); ++page) {
            const std::shared_ptr<KVPDFPage> p = document->pageAtIndex(size_t(page - 1));
            // The page has to be prepared before its pageString() is read below.
            p->prepareForSearch();
            const QString reference = pdftotext({QStringLiteral("-q"), QStringLiteral("-raw"), QStringLiteral("-f"),
                                                 QString::number(page), QStringLiteral("-l"), QString::number(page),
                                                 corpusFile(entry.file), QStringLiteral("-")});
            checked.insert({entry.file, page});
            if (wordCounts(p->pageString()) != wordCounts(reference))
                differing.insert({entry.file, page});
        }
    }
    // Without a lower bound the test could pass on nothing: if no file opened, both sets would be
    // empty and checkKnown() would find no fault.
    EXPECT_GE(checked.size(), 100u);
    checkKnown(differing, kSearchWordDifferences, std::size(kSearchWordDifferences), checked);
}

// ---- Every page: the share of words in common ------------------------------------------------

// Pages of the corpus whose search text shares fewer than kWordShare of its words with both
// peers (pdftotext -raw and mutool's text), with the reason.
const KnownPage kWordShareDifferences[] = {
    {"pdfjs/TAMReview.pdf", 2, kCodes},  {"pdfjs/TAMReview.pdf", 3, kCodes},  {"pdfjs/TAMReview.pdf", 4, kCodes},
    {"pdfjs/TAMReview.pdf", 5, kCodes},  {"pdfjs/TAMReview.pdf", 6, kCodes},  {"pdfjs/TAMReview.pdf", 7, kCodes},
    {"pdfjs/TAMReview.pdf", 8, kCodes},  {"pdfjs/TAMReview.pdf", 9, kCodes},  {"pdfjs/TAMReview.pdf", 10, kCodes},
    {"pdfjs/TAMReview.pdf", 11, kCodes}, {"pdfjs/TAMReview.pdf", 12, kCodes}, {"pdfjs/TAMReview.pdf", 13, kCodes},
    {"pdfjs/TAMReview.pdf", 14, kCodes}, {"pdfjs/TAMReview.pdf", 15, kCodes}, {"pdfjs/TAMReview.pdf", 16, kCodes},
    {"pdfjs/TAMReview.pdf", 17, kCodes}, {"pdfjs/TAMReview.pdf", 18, kCodes}, {"pdfjs/TAMReview.pdf", 19, kCodes},
    {"pdfjs/TAMReview.pdf", 20, kCodes}, {"pdfjs/TAMReview.pdf", 21, kCodes}, {"pdfjs/TAMReview.pdf", 22, kCodes},
    {"pdfjs/ZapfDingbats.pdf", 2, kDingbatParentheses},
    {"pdfjs/annotation-text-without-popup.pdf", 1, "pdftotext reads no text from this page's Type 3 font"},
    {"pdfjs/tracemonkey.pdf", 10, "letter-spaced small capitals: each TJ gap between the letters is wider than a word "
                                  "break inside one show, so the letters come apart"},
};

// The share of words two texts have in common (as multisets), of the larger word count; -1 when
// both have none (a page without text).
double wordShare(const std::map<QString, int> &ours, const std::map<QString, int> &reference)
{
    // With ours a = 2, b = 1 and the reference a = 1, b = 1, c = 2, the common count is 1 + 1 = 2
    // and the totals are 3 and 4, so the share is 2 / 4 = 0.5. Dividing by the larger total makes
    // surplus words cost as much as missing ones.
    qsizetype common = 0, ourTotal = 0, referenceTotal = 0;
    for (const auto &[word, count] : ours) {
        ourTotal += count;
        if (auto it = reference.find(word); it != reference.end())
            common += std::min(count, it->second);
    }
    for (const auto &entry : reference)
        referenceTotal += entry.second;
    const qsizetype total = std::max(ourTotal, referenceTotal);
    // The -1 keeps two empty texts apart from a true 0, which arises when one side has words and
    // the other shares none of them.
    return total == 0 ? -1 : double(common) / double(total);
}

bool hasAnnotations(const KVPDFPage &page)
{
    const std::shared_ptr<KVPDFObjectDictionary> dictionary = page.pageDictionary();
    // A missing, empty or unreadable Annots entry counts as no annotations, and the page is then
    // compared with the peers' text of the file as it stands. The catch keeps one damaged page
    // from ending the run over the whole corpus.
    try {
        auto annots = dictionary ? kv_cast<KVPDFObjectArray>(dictionary->resolvedObjectForKey("Annots")) : nullptr;
        return annots && annots->count() > 0;
    } catch (const std::exception &) {
        return false;
    }
}

// Each peer's text of a file, page by page (pages part at form feeds).
struct PeerPages {
    // Page n is at index n - 1. A peer may give fewer pages than the document has, so these lists
    // are read with value(), which yields an empty string past the end.
    QStringList poppler, mupdf;
};

// Runs each tool once for the whole file and cuts the output into pages, instead of starting two
// processes for each page.
PeerPages peerPages(const QString &file, const QString &password)
{
    PeerPages out;
    QStringList popplerArguments{QStringLiteral("-q"), QStringLiteral("-raw")};
    QStringList mupdfArguments{QStringLiteral("draw"), QStringLiteral("-q"), QStringLiteral("-F"), QStringLiteral("txt"),
                               QStringLiteral("-o"), QStringLiteral("-")};
    // The password options go in before the file name, which is appended last, and are left out
    // altogether when there is no password.
    if (!password.isEmpty()) {
        popplerArguments << QStringLiteral("-upw") << password;
        mupdfArguments << QStringLiteral("-p") << password;
    }
    out.poppler = pdftotext(popplerArguments << file << QStringLiteral("-")).split(QLatin1Char('\f'));
    out.mupdf = QString::fromUtf8(runTool(QStringLiteral("mutool"), mupdfArguments << file).out).split(QLatin1Char('\f'));
    return out;
}

// Both peers add the text that annotations and form fields draw, which is no part of the page
// string: pages with annotations are read by the peers from a copy without them.
std::optional<PeerPages> peerPagesWithoutAnnotations(const QString &file, const QString &password)
{
    // The folder and the copy in it are removed when this function returns. That is early enough,
    // because peerPages() has read the output of both tools into memory by then.
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("without-annotations.pdf"));
    // The script takes the source, the target and, if there is one, the password, in that order.
    QStringList arguments{QStringLiteral("run"), testDataDir() + QStringLiteral("/../support/mutool-without-annotations.js"),
                          file, copy};
    if (!password.isEmpty())
        arguments << password;
    const ToolResult stripped = runTool(QStringLiteral("mutool"), arguments);
    // Both conditions must hold before the copy is used. Otherwise the caller gets nullopt and
    // falls back to the peers' text of the original file.
    if (stripped.exitCode != 0 || !QFile::exists(copy))
        return std::nullopt;
    // The copy is written without encryption.
    return peerPages(copy, QString());
}

// Looser than the test above but wider: it takes all pages, opens files with passwords, and lets a
// page agree with either peer. Three things are then judged: the mean over the files, the share of
// annotated pages, and the table of listed pages.
TEST(TextPeer, EachFilesPagesShareTheirWordsWithAPeer)
{
    if (!haveCorpus())
        GTEST_SKIP() << "no corpus at " << corpusDir().toStdString();
    // The version calls serve to find out whether the tools can be started; their exit codes are
    // not looked at.
    if (!runTool(QStringLiteral("pdftotext"), {QStringLiteral("-v")}).started
        || !runTool(QStringLiteral("mutool"), {QStringLiteral("-v")}).started)
        GTEST_SKIP() << "pdftotext (poppler-utils) or mutool missing";
    // A page passes with 190 of 200 words in common, which is exactly 0.95, and fails with 189.
    constexpr double kWordShare = 0.95;
    KVPDFLogCapture quiet;
    std::set<std::pair<QString, int>> checked, differing;
    QStringList report;
    // The share of each file's pages that agree with a peer: a file of many near-identical pages
    // weighs as much as a file of one. Pages with annotations are counted apart as well.
    double fileShares = 0, annotatedAgreeing = 0, annotated = 0;
    int files = 0;
    for (const CorpusManifestEntry &entry : readCorpusManifest()) {
        if (entry.pages <= 0)
            continue;
        KVPDFOpenResult result = KVPDFOpenBroken;
        auto document = KVPDFDocument::documentWithContentsOfFile(corpusFile(entry.file), &result);
        // openCorpus() would turn a request for a password into null, so the file is opened
        // directly here. An accepted password makes the result count as open; a refused one leaves
        // it as it was, and the file is skipped below.
        if (document && result == KVPDFOpenNeedsPassword && !entry.password.isEmpty()
            && document->validatePassword(entry.password) == KVPDFPasswordResult::Accepted)
            result = KVPDFOpenOK;
        if (!document || result != KVPDFOpenOK)
            continue;
        const PeerPages whole = peerPages(corpusFile(entry.file), entry.password);
        std::optional<PeerPages> withoutAnnotations;
        int pages = 0, agreeing = 0;
        for (int number = 1; number <= int(document->pageCount()); ++number) {
            const std::shared_ptr<KVPDFPage> page = document->pageAtIndex(size_t(number - 1));
            page->prepareForSearch();
            const bool annotatedPage = hasAnnotations(*page);
            // The copy is made when the first annotated page of a file turns up and then kept for
            // the file's other pages. If making it fails, the optional stays empty, this page uses
            // the whole file's text, and the next annotated page tries again.
            if (annotatedPage && !withoutAnnotations)
                withoutAnnotations = peerPagesWithoutAnnotations(corpusFile(entry.file), entry.password);
            const PeerPages &peers = annotatedPage && withoutAnnotations ? *withoutAnnotations : whole;
            const std::map<QString, int> ours = wordCounts(page->pageString());
            // The better of the two shares counts, so a page differs only when both peers disagree
            // with it.
            const double share = std::max(wordShare(ours, wordCounts(peers.poppler.value(number - 1))),
                                          wordShare(ours, wordCounts(peers.mupdf.value(number - 1))));
            // A negative maximum means that neither our text nor either peer's has a word. If ours
            // is empty while one peer has words, that peer's share is 0, and the page is counted
            // as differing.
            if (share < 0)
                continue;
            checked.insert({entry.file, number});
            ++pages;
            annotated += annotatedPage ? 1 : 0;
            if (share >= kWordShare) {
                ++agreeing;
                annotatedAgreeing += annotatedPage ? 1 : 0;
            } else {
                differing.insert({entry.file, number});
                report << QStringLiteral("%1 page %2: %3%4").arg(entry.file).arg(number).arg(share, 0, 'f', 3)
                              .arg(annotatedPage ? QStringLiteral(" (annotated)") : QString());
            }
        }
        // A file without any text is left out of the mean; it would otherwise divide by zero
        // below.
        if (pages == 0)
            continue;
        ++files;
        // Each file adds between 0 and 1. One with 9 of 10 pages agreeing adds 0.9 and a single
        // agreeing page adds 1, so the two together give a figure of 0.95, not 10 / 11.
        fileShares += double(agreeing) / double(pages);
    }
    // Being an ASSERT, this stops the test before the division by files, which could otherwise be
    // by zero.
    ASSERT_GE(files, 50);
    const double figure = fileShares / files;
    std::cout << "[ figure   ] files' pages sharing " << kWordShare << " of their words with a peer: " << figure << " over "
              << files << " files (" << checked.size() << " pages); annotated pages " << annotatedAgreeing << " of " << annotated
              << '\n';
    EXPECT_GE(figure, 0.95) << report.join(QLatin1Char('\n')).toStdString();
    // Written as a product, so that a corpus without annotated pages compares 0 with 0 and nothing
    // is divided by zero.
    EXPECT_GE(annotatedAgreeing, 0.95 * annotated) << report.join(QLatin1Char('\n')).toStdString();
    // The two figures leave room for a few poor pages; this does not, since each page under
    // kWordShare has to be listed.
    checkKnown(differing, kWordShareDifferences, std::size(kWordShareDifferences), checked);
}

// ---- Reading order, lines, edges and hit tests on selection-prepared pages ----------------

struct SelectionPage {
    std::shared_ptr<KVPDFDocument> document;
    // Null when the file did not open or has fewer pages than asked for. Callers assert on it
    // before they use anything else here.
    std::shared_ptr<KVPDFPage> page;
    double height = 0; // of the crop box: pdftotext counts y down from its top
};

// Takes a page number from 1 and prepares the page for selection, where the word tests above
// prepare it for search.
SelectionPage prepareSelection(const QString &name, int page)
{
    SelectionPage out;
    out.document = openCorpus(name);
    if (!out.document || size_t(page) > out.document->pageCount())
        return out;
    out.page = out.document->pageAtIndex(size_t(page - 1));
    out.page->prepareForSelection();
    // A page without a crop box of its own falls back to its media box. The height is what turns
    // pdftotext's y into the page's: at a height of 792, a y of 100 from the top becomes 692.
    out.height = out.page->cropBox().value_or(out.page->mediaBox()).height();
    return out;
}

// Drops all whitespace, so two lines compare equal when their characters do, wherever each reader
// put its spaces.
QString squeezed(const QString &text) { return nfkc(text).remove(QRegularExpression(QStringLiteral("\\s"))); }

// A line holds a range rather than its own text, so `page` has to be the page the line came from.
QString lineText(const KVPDFPage &page, const KVPDFBaseline &line)
{
    const KVPDFRange range = line.rangeInPageString();
    return page.pageString().mid(qsizetype(range.location), qsizetype(range.length));
}

// Where `words` first occurs in `text`'s words from `from` on; -1 when it does not.
qsizetype find(const QStringList &text, const QStringList &words, qsizetype from = 0)
{
    // The bound keeps the whole phrase inside the text; a phrase longer than what is left skips
    // the loop and gives -1. `from` must not be negative, since it is used as an offset from
    // begin().
    for (qsizetype k = from; k + words.size() <= text.size(); ++k)
        if (std::equal(words.begin(), words.end(), text.begin() + k))
            return k;
    return -1;
}

// The longest common subsequence of two word lists.
qsizetype commonWords(const QStringList &a, const QStringList &b)
{
    // Two rows stand in for the full table: row[j] is the longest common subsequence of the words
    // of `a` seen so far and the first j words of `b`. Column 0 stays 0 in both rows and stands
    // for an empty `b`.
    std::vector<qsizetype> row(size_t(b.size()) + 1, 0), next(row.size(), 0);
    for (qsizetype i = 0; i < a.size(); ++i) {
        // Equal words extend the best result from before both of them; otherwise the better result
        // of leaving out one or the other is kept. For x y z against x z the last row ends in 2.
        for (qsizetype j = 0; j < b.size(); ++j)
            next[size_t(j) + 1] = a[i] == b[j] ? row[size_t(j)] + 1 : std::max(row[size_t(j) + 1], next[size_t(j)]);
        // After the swap `row` is the finished row. What is left in `next` is stale, but the
        // following pass overwrites it from column 1 on before reading it.
        std::swap(row, next);
    }
    return row.back();
}

TEST(TextPeer, TwoColumnPageReadsTitleLeftColumnRightColumnAsPdftotext)
{
    if (!haveCorpus())
        GTEST_SKIP() << "no corpus at " << corpusDir().toStdString();
    KVPDFLogCapture quiet;
    KVPDFServices::Installer services(imagerServices());
    const QString file = QStringLiteral("pdfjs/tracemonkey.pdf");
    SelectionPage selection = prepareSelection(file, 1);
    ASSERT_TRUE(selection.page);
    const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QStringList ours = nfkc(selection.page->pageString()).split(blanks, Qt::SkipEmptyParts);
    const QStringList reference =
        nfkc(pdftotext({QStringLiteral("-q"), QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"),
                        corpusFile(file), QStringLiteral("-")}))
            .split(blanks, Qt::SkipEmptyParts);
    // An empty or short reference would make the share asked for at the end of the test easy or
    // trivial to reach, so the test stops here instead.
    ASSERT_GT(reference.size(), 500);

    // The title, the left column from its top to its foot, then the right column.
    const char *anchors[] = {"Trace-based Just-in-Time Type", "Abstract Dynamic languages", "1. Introduction",
                             "Permission to make digital", "and is used for the application",
                             "Each compiled trace covers"};
    // Each search starts from the previous hit, which is what tests the order: an anchor that
    // occurs only earlier in the text is not found and gives -1.
    qsizetype inOurs = 0, inReference = 0;
    for (const char *anchor : anchors) {
        const QStringList words = QString::fromUtf8(anchor).split(QLatin1Char(' '));
        inOurs = find(ours, words, inOurs);
        inReference = find(reference, words, inReference);
        EXPECT_GE(inOurs, 0) << anchor << " is not in the selection text, or not in pdftotext's order";
        EXPECT_GE(inReference, 0) << anchor;
        // A miss is put back to 0, because find() cannot start from -1. The later anchors are then
        // still looked for, from the top of the text.
        inOurs = std::max<qsizetype>(inOurs, 0);
        inReference = std::max<qsizetype>(inReference, 0);
    }
    // The words in between follow pdftotext's order too; what differs is words glued where
    // runs touch, and marks raised onto lines of their own.
    EXPECT_GE(double(commonWords(ours, reference)), 0.85 * double(reference.size()));
}

// Pages whose lines are compared with pdftotext's; every line both readers make of the same
// characters is checked.
const std::pair<const char *, int> kLinePages[] = {
    {"pdfjs/tracemonkey.pdf", 1}, {"pdfjs/tracemonkey.pdf", 2}, {"pdfjs/tracemonkey.pdf", 5},
    {"pdfjs/TAMReview.pdf", 1},   {"pdfjs/alphatrans.pdf", 1},
};

// Lines whose lower edge lies further than a point from pdftotext's: the fonts' descents differ.
const KnownPage kLineEdgeDifferences[] = {
    {"qpdf/outlines-with-actions.pdf", 1, "the font's descriptor and pdftotext's font file give different descents"},
};

TEST(TextPeer, LineEdgesAndLowerEdgesLieWithinAPointOfPdftotext)
{
    if (!haveCorpus())
        GTEST_SKIP() << "no corpus at " << corpusDir().toStdString();
    KVPDFLogCapture quiet;
    KVPDFServices::Installer services(imagerServices());
    // The pages with a listed difference are compared as well; otherwise they would be missing
    // from `checked`, and an entry that no longer holds would go unnoticed.
    std::vector<std::pair<const char *, int>> pages(std::begin(kLinePages), std::end(kLinePages));
    for (const KnownPage &known : kLineEdgeDifferences)
        pages.emplace_back(known.file, known.page);
    std::set<std::pair<QString, int>> checked, differing;
    size_t compared = 0;
    for (const auto &[name, number] : pages) {
        const QString file = QString::fromLatin1(name);
        SCOPED_TRACE(file.toStdString() + " page " + std::to_string(number));
        SelectionPage selection = prepareSelection(file, number);
        ASSERT_TRUE(selection.page);
        checked.insert({file, number});
        // Our lines by their characters; a text met twice is ambiguous and left out.
        std::map<QString, std::shared_ptr<KVPDFBaseline>> byText;
        std::set<QString> twice;
        for (const auto &line : selection.page->baselines()) {
            const QString key = squeezed(lineText(*selection.page, *line));
            // emplace() leaves the first line in place when the key is taken. That line stays in
            // the map, so the lookup below has to consult `twice` as well.
            if (!byText.emplace(key, line).second)
                twice.insert(key);
        }
        const QString text = selection.page->pageString();
        for (const BoxLine &reference : boxLayout(corpusFile(file), number).lines) {
            const QString key = reference.joined().remove(QRegularExpression(QStringLiteral("\\s")));
            auto it = byText.find(key);
            // Reference lines that do not match one of ours are skipped rather than failed, as the
            // two readers may divide a page into lines differently. The minimum on `compared` at
            // the end keeps this from hollowing out the test.
            if (it == byText.end() || twice.count(key))
                continue;
            const KVPDFBaseline &line = *it->second;
            // The ink: from the first character's left edge to the last visible one's right edge.
            std::optional<double> left, right;
            // `left` keeps the first visible character's edge and `right` is overwritten up to the
            // last, so the result rests on the runs coming in order from left to right.
            for (const auto &run : line.blobs()) {
                double x = run->location.x();
                for (size_t k = 0; k < run->widths.size(); ++k) {
                    // The widths go with the run's characters in the page string one to one, so
                    // the k-th width belongs to the k-th character from the run's start.
                    const qsizetype at = qsizetype(run->rangeInPageString.location) + qsizetype(k);
                    // A space adds no ink but still moves x on. For "a b" at 72 with widths 5, 3
                    // and 6 the ink goes from 72 to 86; for "a " with widths 5 and 3 it ends at
                    // 77, not 80.
                    if (at < text.size() && !text.at(at).isSpace()) {
                        left = left.value_or(x);
                        right = x + run->widths[k];
                    }
                    x += run->widths[k];
                }
            }
            // Both values are dereferenced below, and a line without a visible character would
            // leave them unset.
            ASSERT_TRUE(left && right) << key.toStdString();
            ++compared;
            // These bounds are in page coordinates with y up, so top(), the smallest y of a
            // QRectF, is the line's lower edge. The reference box has y down, where bottom() is
            // the lower edge.
            const QRectF bounds = it->second->bounds();
            const double lowerEdge = selection.height - reference.box.bottom();
            const bool near = std::fabs(*left - reference.box.left()) <= 1 && std::fabs(*right - reference.box.right()) <= 1
                              && std::fabs(bounds.top() - lowerEdge) <= 1;
            // One line out of tolerance is enough to make the whole page count as differing.
            if (!near)
                differing.insert({file, number});
            // On a listed page the separate expectations are left out, but checkKnown() still
            // requires that at least one of its lines is out of tolerance.
            const bool known = std::any_of(std::begin(kLineEdgeDifferences), std::end(kLineEdgeDifferences),
                                           [&](const KnownPage &k) { return file == QLatin1String(k.file) && number == k.page; });
            if (!known) {
                EXPECT_NEAR(*left, reference.box.left(), 1) << key.toStdString();
                EXPECT_NEAR(*right, reference.box.right(), 1) << key.toStdString();
                // pdftotext reports no baseline, only the line's lower edge: its baseline moved
                // down by the font's descent, which is what the line's bounds start from too.
                EXPECT_NEAR(bounds.top(), lowerEdge, 1) << key.toStdString();
            }
        }
    }
    EXPECT_GE(compared, 300u);
    checkKnown(differing, kLineEdgeDifferences, std::size(kLineEdgeDifferences), checked);
}

// Words pdftotext puts where none of our lines holds them (page, word).
struct KnownWord {
    const char *file;
    int page;
    // Written as wordLineDifferences are compared: in the form squeezed() gives, normalized and
    // without whitespace, and decoded as UTF-8.
    const char *word;
    const char *reason;
};
const KnownWord kWordLineDifferences[] = {
    {"pdfjs/tracemonkey.pdf", 2, "na\u0131\u0308ve", "the diaeresis is a run of its own above the dotless i, a line of its own"},
};

TEST(TextPeer, EachPdftotextWordLiesOnTheLineOfItsBaseline)
{
    if (!haveCorpus())
        GTEST_SKIP() << "no corpus at " << corpusDir().toStdString();
    KVPDFLogCapture quiet;
    KVPDFServices::Installer services(imagerServices());
    // A set, so a word that is missed several times on one page is reported once and needs a
    // single entry in the table.
    std::set<std::tuple<QString, int, QString>> missing;
    size_t words = 0;
    for (const auto &[name, number] : kLinePages) {
        const QString file = QString::fromLatin1(name);
        SelectionPage selection = prepareSelection(file, number);
        ASSERT_TRUE(selection.page);
        for (const BoxLine &reference : boxLayout(corpusFile(file), number).lines)
            for (const BoxWord &word : reference.words) {
                ++words;
                // The word's centre, in the page's coordinates (y up from the crop box's corner).
                // Lines may overlap (a line of superscripts over the line they mark), so any
                // line there may hold it.
                const QPointF centre(word.box.center().x(), selection.height - word.box.center().y());
                const QString wanted = squeezed(word.text);
                bool held = false;
                // Two things must be true of the same line: it lies under the word's centre and
                // its text contains the whole word. A word divided between two of our lines is
                // therefore held by neither.
                for (const auto &line : selection.page->baselines())
                    held = held || (line->hitTest(centre) && squeezed(lineText(*selection.page, *line)).contains(wanted));
                if (!held)
                    missing.insert({file, number, wanted});
            }
    }
    EXPECT_GE(words, 2000u);
    for (const auto &[file, page, word] : missing) {
        const bool listed = std::any_of(std::begin(kWordLineDifferences), std::end(kWordLineDifferences), [&](const KnownWord &k) {
            return file == QLatin1String(k.file) && page == k.page && word == QString::fromUtf8(k.word);
        });
        EXPECT_TRUE(listed) << file.toStdString() << " page " << page << ": " << word.toStdString() << " is on no line of ours there";
    }
    // No set of checked pages is needed here: the ASSERT above has already ended the test if one
    // of kLinePages could not be prepared.
    for (const KnownWord &known : kWordLineDifferences)
        if (!missing.count({QString::fromLatin1(known.file), known.page, QString::fromUtf8(known.word)}))
            ADD_FAILURE() << "listed word no longer differs (remove it): " << known.file << " " << known.word;
}

// Checks the way back from a point to a character through the probe's JSON report, with
// pdftotext's word boxes supplying the points.
TEST(TextPeer, ProbeCharPosAtTheCentresOfSampledWordsFallsInThoseWords)
{
    if (!haveCorpus())
        GTEST_SKIP() << "no corpus at " << corpusDir().toStdString();
    const QString file = corpusFile(QStringLiteral("pdfjs/tracemonkey.pdf"));
    const BoxPage layout = boxLayout(file, 1);
    // Words of a single character are left out of the sample.
    std::vector<BoxWord> all;
    for (const BoxLine &line : layout.lines)
        for (const BoxWord &word : line.words)
            if (squeezed(word.text).size() >= 2)
                all.push_back(word);
    ASSERT_GE(all.size(), 200u);
    size_t sampled = 0;
    // The step spreads the samples over the page: 200 words give a step of 4 and the indices 0 to
    // 196. With 1030 words the step is 20 and the limit of 50 ends the loop after index 980. The
    // minimum asserted above also keeps the step from being 0.
    for (size_t k = 0; k < all.size() && sampled < 50; k += all.size() / 50, ++sampled) {
        const BoxWord &word = all[k];
        // The flip uses the page height from pdftotext's own output, so the point is given to the
        // probe with y counted up.
        const QPointF centre(word.box.center().x(), layout.size.height() - word.box.center().y());
        int exitCode = -1;
        const QJsonObject report = kvprobeCharPosJson(
            file, {QStringLiteral("--page"), QStringLiteral("1"), QStringLiteral("--at"),
                   QString::number(centre.x(), 'f', 3) + QLatin1Char(',') + QString::number(centre.y(), 'f', 3)},
            &exitCode);
        ASSERT_EQ(exitCode, 0);
        const QString wanted = squeezed(word.text);
        SCOPED_TRACE(wanted.toStdString());
        // A report without a position, or with null there, fails here, before the character and
        // the line are looked at.
        ASSERT_TRUE(report.value(QStringLiteral("position")).isDouble());
        // The character under the centre is one of the word's, and its line holds the word.
        const QString character = report.value(QStringLiteral("character")).toString();
        // Normalizing the character matters for ligatures: a single "fi" glyph character becomes
        // two letters, which are then found in a word such as "first".
        EXPECT_TRUE(wanted.contains(squeezed(character))) << character.toStdString();
        EXPECT_TRUE(squeezed(report.value(QStringLiteral("line")).toObject().value(QStringLiteral("text")).toString()).contains(wanted));
    }
    EXPECT_EQ(sampled, 50u);
}

} // namespace
