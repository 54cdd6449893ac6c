// The outline and the links the engine reads, compared with peer tools: the outline with qpdf's
// JSON (title, level, open state, target page), before and after a save, where qpdf's objects
// (version 2, under "qpdf") also show each item's C, F and destination array unchanged; the links with a mutool script's
// getLinks() (tests/support/mutool-links.js).
//
// Where the engine and a peer legitimately part ways, the item is listed in a known-differences
// table; a listed difference that no longer occurs fails the test, so the table stays true.
#include "KVProbeLinks.h"
#include "KVProbeOutline.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"
#include "support/FolivoTestPaths.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <set>

namespace {
// The label does triple duty: it locates the corpus file or names the fixture's PDF, becomes the
// test's name through caseName(), and is the key under which kKnownDifferences lists what may
// differ. Changing a label therefore means changing its rows in that table too.
struct Case {
    QString label;                     // the corpus file, or a fixture's name
    std::function<QByteArray()> make;  // the fixture's bytes; empty for a corpus file
};

// googletest accepts letters, digits and underscores in a parameterized test's name and rejects
// duplicates, so other characters become '_': "qpdf/direct-outlines.pdf" turns into
// "qpdf_direct_outlines_pdf". Two labels that differ just in punctuation would collide.
std::string caseName(const ::testing::TestParamInfo<Case> &info)
{
    std::string name;
    for (QChar c : info.param.label)
        name += c.isLetterOrNumber() ? char(c.toLatin1()) : '_';
    return name;
}

// The path of the case's file: the corpus file, or the fixture written into `dir`.
QString pathFor(const Case &c, const QTemporaryDir &dir)
{
    // An empty std::function converts to false, which is what tells a corpus file from a fixture.
    if (!c.make)
        return corpusDir() + QLatin1Char('/') + c.label;
    const QString path = dir.filePath(c.label + QStringLiteral(".pdf"));
    QFile file(path);
    // A failed open is not reported here: the path is returned all the same, and both tests check
    // that the file exists before using it. Leaving the function closes the file, so its bytes are
    // on disk before a tool reads it.
    if (file.open(QIODevice::WriteOnly))
        file.write(c.make());
    return path;
}

// A parse error is recorded without stopping the test, and the caller gets an empty object; its
// arrays then read as empty, and the callers' own size checks decide what happens next.
QJsonObject jsonOf(const QByteArray &text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    return document.object();
}

// ---------------------------------------------------------------------------------------------
// Fixtures.

// Twelve levels deep, each level with a sibling; closed and open items, colours, flags and
// null operands; named and explicit destinations over four pages.
QByteArray deepOutline()
{
    PdfBuilder b = PdfBuilder::withPages(4);
    // Pages are objects 3 to 6, so the name "deep" leads to the fourth page. This catalog takes
    // the place of the builder's own object 1.
    b.add(1, "<< /Type /Catalog /Pages 2 0 R /Outlines 19 0 R /Names << /Dests << /Names [(deep) [6 0 R /FitH 600]] >> >> >>");
    constexpr int kLevels = 12;
    // Item pairs: 100 + 2k is level k's first item (parent of the next level), 101 + 2k its sibling.
    b.add(19, "<< /Type /Outlines /First 100 0 R /Last 101 0 R >>");
    for (int k = 0; k < kLevels; ++k) {
        // Level 0 is 100 with sibling 101 under the root 19; level 1 is 102 and 103 under 100;
        // level 11 ends with 122 and 123. The parent is thus the number two below, except at level
        // 0.
        const int first = 100 + 2 * k;
        const QByteArray parent = k == 0 ? "19" : QByteArray::number(first - 2);
        // The target cycles through the pages: level 5 gives object 3 + 1 = 4, the second page.
        // The top operand 700 - k differs on each level, so a destination attached to the wrong
        // item shows up in the comparison.
        const QByteArray page = QByteArray::number(3 + k % 4);
        QByteArray item = "<< /Title (level " + QByteArray::number(k) + ") /Parent " + parent + " 0 R /Next "
                          + QByteArray::number(first + 1) + " 0 R /Dest [" + page + " 0 R /XYZ null " + QByteArray::number(700 - k)
                          + " null]";
        // The last level has no kids, so it gets no First, Last or Count. Levels 1, 4, 7 and 10
        // are closed with -2; the others are open with the number of items below them, for level 0
        // that is 2 * 11 = 22.
        if (k + 1 < kLevels)
            item += " /First " + QByteArray::number(first + 2) + " 0 R /Last " + QByteArray::number(first + 3) + " 0 R /Count "
                    + (k % 3 == 1 ? "-2" : QByteArray::number(2 * (kLevels - k - 1)));
        // Odd levels carry a colour and the flags 1 or 3; even levels leave C and F out, so the
        // defaults in stored() are exercised as well.
        if (k % 2)
            item += " /C [0 0.5 1] /F " + QByteArray::number(k % 4);
        b.add(first, item + " >>");
        // The sibling has a Prev but no Next and so ends its chain. Odd levels use the named
        // destination, even ones an explicit rectangle on the second page.
        b.add(first + 1, "<< /Title (sibling " + QByteArray::number(k) + ") /Parent " + parent + " 0 R /Prev "
                             + QByteArray::number(first) + " 0 R " + (k % 2 ? "/Dest (deep)" : "/Dest [4 0 R /FitR 10 20 30 40]")
                             + " >>");
    }
    return b.build();
}

// Named, GoTo, GoToR, Launch and URI links, in qpdf's QDF form.
QByteArray linkFixture()
{
    PdfBuilder b = PdfBuilder::withPages(3);
    b.add(1, "<< /Type /Catalog /Pages 2 0 R /Names << /Dests 20 0 R >> >>");
    // The order of Annots fixes the link numbers that the known differences refer to: object 12 is
    // "page 1 link 2" and object 13 is "page 1 link 3". Inserting a link before them means
    // renumbering the table.
    b.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [10 0 R 11 0 R 12 0 R 13 0 R 14 0 R] >>");
    // The third page is turned by 90 degrees, so the rectangles of the two readers must also agree
    // on a rotated page. The second page has no links, which covers an empty list between two
    // filled ones.
    b.add(5, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate 90 /Annots [15 0 R] >>");
    b.add(10, "<< /Type /Annot /Subtype /Link /Rect [10 10 60 30] /Dest (chapter) >>");
    b.add(11, "<< /Type /Annot /Subtype /Link /Rect [10 40 60 60] /A << /S /GoTo /D [5 0 R /Fit] >> >>");
    b.add(12, "<< /Type /Annot /Subtype /Link /Rect [10 70 60 90] /A << /S /GoToR /F (other.pdf) /D [0 /Fit] >> >>");
    b.add(13, "<< /Type /Annot /Subtype /Link /Rect [10 100 60 120] /A << /S /Launch /F (run.sh) >> >>");
    // The corners are given in reverse, right before left and top before bottom, so both readers
    // have to arrive at the same rectangle from an unordered one.
    b.add(14, "<< /Type /Annot /Subtype /Link /Rect [60 150 10 130] /A << /S /URI /URI (https://example.org/page) >> >>");
    b.add(15, "<< /Type /Annot /Subtype /Link /Rect [100 200 300 250] /Dest [3 0 R /XYZ null null null] >>");
    b.add(20, "<< /Names [(chapter) << /D [4 0 R /XYZ null null null] >>] >>");
    QTemporaryDir dir;
    const QString plain = dir.filePath(QStringLiteral("plain.pdf"));
    const QString qdf = dir.filePath(QStringLiteral("qdf.pdf"));
    QFile file(plain);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(b.build());
    // Closing flushes the bytes; without it qpdf, a separate process, could read a file that is
    // still incomplete.
    file.close();
    const ToolResult made = runTool(QStringLiteral("qpdf"), {QStringLiteral("--qdf"), plain, qdf});
    EXPECT_EQ(made.exitCode, 0) << made.err.toStdString();
    QFile result(qdf);
    // The result is read into memory before the temporary directory is removed on return. If qpdf
    // wrote nothing, the fixture is empty and the exit code expectation above has already failed.
    return result.open(QIODevice::ReadOnly) ? result.readAll() : QByteArray();
}

// ---------------------------------------------------------------------------------------------
// Known differences.

struct KnownDifference {
    // Label, item and aspect together are the key that knownDifference() looks up. The reason is
    // for the reader of the table; no code uses it.
    const char *label;
    // Pages count from 1 but links from 0, as the links test builds the text: "page 1 link 2" is
    // the third link on the first page.
    const char *item;   // an outline title, or "page N link M" for a link
    const char *aspect; // "repeated" (the peer lists the item again), "uri", "kind"
    const char *reason;
};

// seenDifferences() stores the addresses of these rows, so the table has to stay in static
// storage.
const KnownDifference kKnownDifferences[] = {
    {"qpdf/outlines-with-loop.pdf", "Potato 1 -> 5: /XYZ null null null", "repeated",
     "a Next chain leads back to an earlier item: qpdf lists it once more, the engine stops at an item already read"},
    {"qpdf/outlines-with-loop.pdf", "Salad 2 -> 15: /XYZ 66 756 3", "repeated",
     "a Next chain leads back to an earlier item: qpdf lists it once more, the engine stops at an item already read"},
    {"link-fixture", "page 1 link 2", "uri",
     "the peer keeps another file's name relative; the engine resolves it against the document's folder"},
    {"link-fixture", "page 1 link 3", "kind", "the engine follows no Launch action"},
};

// One set for the whole process, filled by knownDifference() and read by
// expectListedDifferencesOccurred(). It is not cleared between cases; that works because a row
// carries its label, so a hit in one file does not count for another.
std::set<const KnownDifference *> &seenDifferences()
{
    static std::set<const KnownDifference *> seen;
    return seen;
}

// A lookup with a side effect: a match is also marked as having occurred. Callers must first
// establish that the two sides really differ, and ask here last in their condition; asking earlier
// would mark a row whose difference is gone, and the table would no longer be checked.
const KnownDifference *knownDifference(const QString &label, const QString &item, const char *aspect)
{
    for (const KnownDifference &known : kKnownDifferences)
        if (label == QLatin1String(known.label) && item == QString::fromUtf8(known.item) && std::strcmp(known.aspect, aspect) == 0) {
            seenDifferences().insert(&known);
            return &known;
        }
    return nullptr;
}

// Call this after the comparisons, when the rows that were needed have been marked. The aspects
// restrict the check to what the calling test can observe: the outline test asks for "repeated",
// the links test for "uri" and "kind". A label without rows passes.
void expectListedDifferencesOccurred(const QString &label, std::initializer_list<const char *> aspects)
{
    for (const KnownDifference &known : kKnownDifferences)
        for (const char *aspect : aspects)
            if (label == QLatin1String(known.label) && std::strcmp(known.aspect, aspect) == 0 && !seenDifferences().count(&known))
                ADD_FAILURE() << "listed difference no longer occurs (remove it from kKnownDifferences): " << known.item << " "
                              << known.aspect;
}

// ---------------------------------------------------------------------------------------------
// Outlines.

struct Item {
    QString title;
    int level = 0;
    bool open = false;
    int page = 0; // from 1; 0 without one
    // flatten() fills this for the engine's items too, with the engine's own object; stored() is
    // given qpdf's items, where "dest" and "object" are read.
    QJsonObject peer; // qpdf's item (with "dest" and "object")
};

// Turns the tree into a list in reading order: an item, then its kids one level deeper, then its
// next sibling. The same keys are read from the engine's and qpdf's JSON, so both lists can be
// compared by index. A null or missing page becomes 0.
void flatten(const QJsonArray &items, int level, std::vector<Item> &out)
{
    for (const QJsonValue &value : items) {
        const QJsonObject item = value.toObject();
        out.push_back({item[QStringLiteral("title")].toString(), level, item[QStringLiteral("open")].toBool(),
                       item[QStringLiteral("destpageposfrom1")].toInt(0), item});
        flatten(item[QStringLiteral("kids")].toArray(), level + 1, out);
    }
}

std::vector<Item> engineOutline(const QString &path)
{
    int exitCode = -1;
    const QJsonObject json = kvprobeOutlineJson(path, {}, &exitCode);
    EXPECT_EQ(exitCode, 0);
    std::vector<Item> items;
    flatten(json[QStringLiteral("outlines")].toArray(), 0, items);
    return items;
}

QJsonObject qpdfJson(const QString &path)
{
    // The key "outlines" gives the item tree, and "qpdf" the raw objects in which stored() looks
    // up C and F.
    const ToolResult peer = runTool(QStringLiteral("qpdf"), {QStringLiteral("--json"), QStringLiteral("--json-key=outlines"),
                                                             QStringLiteral("--json-key=qpdf"), path});
    EXPECT_TRUE(peer.started);
    // qpdf exits with 3 when it succeeded but had warnings, which is still a usable answer for an
    // odd corpus file.
    EXPECT_TRUE(peer.exitCode == 0 || peer.exitCode == 3) << peer.err.toStdString();
    return jsonOf(peer.out);
}

// qpdf's items, without those the engine is known to leave out.
std::vector<Item> peerOutline(const QJsonObject &json, const QString &label)
{
    std::vector<Item> all;
    flatten(json[QStringLiteral("outlines")].toArray(), 0, all);
    std::vector<Item> items;
    // Titles identify items here. Two separate items with the same title are both kept unless that
    // title is listed as "repeated" for this file.
    std::set<QString> seen;
    // The first time an item is listed is where the engine has it too; an item listed again
    // brings the rest of its chain (and their kids) with it, which the engine does not list.
    int repeatLevel = -1;
    // Say A and B are both listed and qpdf gives A (level 0), B (1), A (0), B (1). The second A
    // sets repeatLevel to 0, the second B lies at or below it and is skipped, and the result is A,
    // B. An item that is shallower or not listed ends the run and is judged afresh.
    for (const Item &item : all) {
        if (repeatLevel >= 0 && item.level >= repeatLevel && knownDifference(label, item.title, "repeated"))
            continue;
        repeatLevel = -1;
        // The insert runs first, so a row is marked just when the title really comes a second
        // time. A repeat that is not listed stays in the result and makes the sizes differ.
        if (!seen.insert(item.title).second && knownDifference(label, item.title, "repeated")) {
            repeatLevel = item.level;
            continue;
        }
        items.push_back(item);
    }
    return items;
}

// One string per item lets a single comparison cover the four fields and a failure print them
// together; open shows as 0 or 1.
QString describe(const Item &item)
{
    return QStringLiteral("%1 level %2 open %3 page %4").arg(item.title).arg(item.level).arg(item.open).arg(item.page);
}

// A number, or null, from qpdf's JSON (integers and reals alike).
bool sameNumber(const QJsonValue &a, const QJsonValue &b)
{
    // Null equals null alone, so an operand that turned from null into 0 counts as a change.
    if (a.isNull() || b.isNull())
        return a.isNull() && b.isNull();
    return a.isDouble() && b.isDouble() && std::fabs(a.toDouble() - b.toDouble()) < 1e-3;
}

// An item's C, F and destination as they stand in the file, the page given by its position.
struct Stored {
    QJsonArray color;
    double flags = 0;
    QJsonArray dest; // the elements after the page
    // The position replaces the destination's first element, a page reference, because object
    // numbers may change in a save while the page stays the same.
    int page = 0;
};

Stored stored(const QJsonObject &json, const Item &item)
{
    Stored s;
    s.page = item.page;
    const QJsonArray dest = item.peer[QStringLiteral("dest")].toArray();
    // Starting at 1 drops the page reference: [page /XYZ null 700 null] leaves /XYZ, null, 700,
    // null.
    for (qsizetype i = 1; i < dest.size(); ++i)
        s.dest.append(dest[i]);
    const QString object = item.peer[QStringLiteral("object")].toString();
    // In version 2 of qpdf's JSON the first element of "qpdf" is a header and the second maps keys
    // such as "obj:100 0 R" to objects.
    const QJsonObject objects = json[QStringLiteral("qpdf")].toArray().at(1).toObject();
    // A lookup that finds nothing yields an empty object, and the item then reads as black with
    // flags 0. Because of these defaults, a save may write out a default value or leave it away
    // without failing the comparison.
    const QJsonObject value = objects[QStringLiteral("obj:") + object].toObject()[QStringLiteral("value")].toObject();
    // A missing C is black, a missing F is 0.
    s.color = value.contains(QStringLiteral("/C")) ? value[QStringLiteral("/C")].toArray() : QJsonArray{0, 0, 0};
    s.flags = value[QStringLiteral("/F")].toDouble(0);
    return s;
}

bool sameArray(const QJsonArray &a, const QJsonArray &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        // Names such as /XYZ are strings in the JSON and must match exactly; the remaining
        // elements are compared as numbers or nulls, so 1 equals 1.0.
        if (a[i].isString() || b[i].isString()) {
            if (a[i] != b[i])
                return false;
        } else if (!sameNumber(a[i], b[i])) {
            return false;
        }
    }
    return true;
}

class KVPDFOutlinePeerTest : public ::testing::TestWithParam<Case> { };

TEST_P(KVPDFOutlinePeerTest, OutlineEqualsQpdfAndSurvivesASave)
{
    const Case &c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = pathFor(c, dir);
    ASSERT_TRUE(QFile::exists(path)) << path.toStdString();

    const QJsonObject input = qpdfJson(path);
    const std::vector<Item> peer = peerOutline(input, c.label);
    const std::vector<Item> ours = engineOutline(path);
    // Without this, two readers that both found nothing would agree and the test would pass.
    ASSERT_FALSE(peer.empty());
    // The loop below indexes both lists, so a difference in length has to stop the test.
    ASSERT_EQ(ours.size(), peer.size());
    for (size_t i = 0; i < ours.size(); ++i)
        EXPECT_EQ(describe(ours[i]).toStdString(), describe(peer[i]).toStdString()) << "item " << i;
    expectListedDifferencesOccurred(c.label, {"repeated"});

    const QString saved = dir.filePath(QStringLiteral("saved.pdf"));
    const ToolResult save = runTool(FOLIVO_KVPROBE, {QStringLiteral("save"), path, saved});
    ASSERT_EQ(save.exitCode, 0) << save.err.toStdString();
    int exitCode = -1;
    // Whole JSON objects are compared here, so whatever the probe prints counts, not just the four
    // fields of describe().
    EXPECT_EQ(kvprobeOutlineJson(saved, {}, &exitCode), kvprobeOutlineJson(path, {}, &exitCode));

    // qpdf reads the saved file as well, because an engine that misreads its own mistakes would
    // still agree with itself above.
    const QJsonObject output = qpdfJson(saved);
    const std::vector<Item> written = peerOutline(output, c.label);
    ASSERT_EQ(written.size(), peer.size());
    for (size_t i = 0; i < peer.size(); ++i) {
        SCOPED_TRACE(peer[i].title.toStdString());
        EXPECT_EQ(describe(written[i]).toStdString(), describe(peer[i]).toStdString());
        // An item's object number is valid in its own file alone, so each side is looked up in the
        // JSON it came from.
        const Stored before = stored(input, peer[i]);
        const Stored after = stored(output, written[i]);
        EXPECT_EQ(after.page, before.page);
        EXPECT_TRUE(sameArray(after.dest, before.dest))
            << QJsonDocument(after.dest).toJson(QJsonDocument::Compact).toStdString() << " vs "
            << QJsonDocument(before.dest).toJson(QJsonDocument::Compact).toStdString();
        EXPECT_TRUE(sameArray(after.color, before.color));
        EXPECT_EQ(after.flags, before.flags);
    }
}

std::vector<Case> outlineCases()
{
    std::vector<Case> cases;
    for (const char *file : {"qpdf/outlines-with-actions.pdf", "qpdf/outlines-with-loop.pdf", "qpdf/outlines-with-old-root-dests.pdf",
                             "qpdf/direct-outlines.pdf", "qpdf/page-labels-and-outlines.pdf"})
        cases.push_back({QString::fromLatin1(file), {}});
    // The function itself is stored, not its result; pathFor() calls it when the case runs.
    cases.push_back({QStringLiteral("deep-outline"), deepOutline});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(KVPDFOutlinePeer, KVPDFOutlinePeerTest, ::testing::ValuesIn(outlineCases()), caseName);

// ---------------------------------------------------------------------------------------------
// Links.

class KVPDFLinksPeerTest : public ::testing::TestWithParam<Case> { };

TEST_P(KVPDFLinksPeerTest, LinksEqualTheMutoolScript)
{
    const Case &c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = pathFor(c, dir);
    ASSERT_TRUE(QFile::exists(path)) << path.toStdString();

    const QString script = (FOLIVO_TEST_DATA + QStringLiteral("/../support/mutool-links.js"));
    const ToolResult peer = runTool(QStringLiteral("mutool"), {QStringLiteral("run"), script, path});
    // The script's output is parsed next, so a failed run has to end the test here.
    ASSERT_EQ(peer.exitCode, 0) << peer.err.toStdString();
    const QJsonArray peerPages = jsonOf(peer.out)[QStringLiteral("pages")].toArray();
    int exitCode = -1;
    const QJsonArray ourPages = kvprobeLinksJson(path, {}, &exitCode)[QStringLiteral("pages")].toArray();
    ASSERT_EQ(exitCode, 0);
    ASSERT_EQ(ourPages.size(), peerPages.size());

    size_t compared = 0;
    for (qsizetype p = 0; p < ourPages.size(); ++p) {
        const QJsonArray ours = ourPages[p].toArray();
        const QJsonArray theirs = peerPages[p].toArray();
        // Links are paired by position, which relies on both readers listing a page's links in the
        // same order.
        ASSERT_EQ(ours.size(), theirs.size()) << "page " << p + 1;
        // The count sits in the loop's increment, so the `continue` for a listed "kind" difference
        // still counts its link.
        for (qsizetype l = 0; l < ours.size(); ++l, ++compared) {
            const QJsonObject a = ours[l].toObject();
            const QJsonObject b = theirs[l].toObject();
            const QString where = QStringLiteral("page %1 link %2").arg(p + 1).arg(l);
            SCOPED_TRACE(where.toStdString());
            // The rectangle is checked before the kinds part ways, so a link with a listed
            // difference must still lie in the same place.
            EXPECT_TRUE(sameArray(a[QStringLiteral("rect")].toArray(), b[QStringLiteral("rect")].toArray()));
            const QString kind = a[QStringLiteral("kind")].toString();
            if (b.contains(QStringLiteral("page"))) {
                EXPECT_EQ(kind, QStringLiteral("page"));
                EXPECT_EQ(a[QStringLiteral("page")].toInt(), b[QStringLiteral("page")].toInt());
            } else if (kind == QLatin1String("none") && knownDifference(c.label, where, "kind")) {
                // The peer reports a target where the engine has none, so beyond the rectangle
                // there is nothing left to compare.
                continue;
            } else if (a[QStringLiteral("uri")] != b[QStringLiteral("uri")] && knownDifference(c.label, where, "uri")) {
                // The folders differ by design, so just the file names are compared. On the peer's
                // side a fragment is cut off first and then the path: "dir/other.pdf#x" would
                // become "other.pdf".
                EXPECT_EQ(QUrl(a[QStringLiteral("uri")].toString()).fileName(),
                          b[QStringLiteral("uri")].toString().section(QLatin1Char('#'), 0, 0).section(QLatin1Char('/'), -1));
            } else {
                EXPECT_EQ(a[QStringLiteral("uri")].toString().toStdString(), b[QStringLiteral("uri")].toString().toStdString());
            }
        }
    }
    // Guards against a run in which neither side found a link and nothing was compared.
    EXPECT_GT(compared, 0u);
    expectListedDifferencesOccurred(c.label, {"uri", "kind"});
}

std::vector<Case> linkCases()
{
    std::vector<Case> cases;
    for (const char *file : {"qpdf/link-annots.pdf", "pdfjs/annotation-link-text-popup.pdf", "pdfjs/TAMReview.pdf"})
        cases.push_back({QString::fromLatin1(file), {}});
    // linkFixture runs qpdf, so storing the function keeps that work out of building the list of
    // cases.
    cases.push_back({QStringLiteral("link-fixture"), linkFixture});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(KVPDFLinksPeer, KVPDFLinksPeerTest, ::testing::ValuesIn(linkCases()), caseName);
} // namespace
