/*
 * Exercises the reading of PDF cross-reference data: rows, tables, streams, Prev chains, and the
 * walk over objects that takes over when that data is absent or damaged. Most tests build a file
 * in memory with PdfWriter, so the offsets are real, and hand the bytes to Opened, which locates
 * the newest section and builds the chain. Setting up the sections enters rows into the document,
 * the deferred step then expands object streams, and only after that are values compared. Later
 * tests run the same path over files from disk, and the last one checks the number-keyed map
 * alone.
 */
#include "KVPDFTrailer.h"

#include "KVPDFDocument.h"
#include "KVPDFLog.h"
#include "KVPDFNumberMap.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectReference.h"
#include "KVPDFObjectStream.h"
#include "KVPDFParser.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include "support/PdfBuilder.h"
#include "support/TestSupport.h"
#include "support/FolivoTestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

namespace {

QByteArray num(uint64_t value) { return QByteArray::number(qulonglong(value)); }
// Pads with zeros to the left and leaves a longer number whole: 17 at width 10 gives "0000000017",
// while 70000 at width 5 stays "70000". Rows built from it keep fixed columns only while the
// values fit.
QByteArray padded(uint64_t value, int width) { return num(value).rightJustified(width, '0'); }

// One cross-reference entry as a test writes it.
struct Row {
    uint64_t number;
    char type; // 'n' in use at `field`, 'f' free, 'c' member `generation` of object stream `field`
    uint64_t field = 0;
    // For a 'c' row this is the index inside the object stream, so {2, 'c', 5, 1} says that object
    // 2 is the second member of stream 5.
    uint64_t generation = 0;
};

// Builds PDF bytes object by object and writes cross-reference sections with the offsets the
// objects really have.
class PdfWriter {
public:
    // The header line and the binary comment take 9 + 6 = 15 bytes, so the first object written
    // starts at offset 15. No row for a real object therefore has offset 0.
    PdfWriter() : m_data("%PDF-1.5\n%\xE2\xE3\xCF\xD3\n") { }

    const QByteArray &data() const { return m_data; }
    uint64_t size() const { return uint64_t(m_data.size()); }
    void append(const QByteArray &bytes) { m_data += bytes; }

    // "N G obj" + body + "endobj"; answers the offset of the header.
    uint64_t object(uint64_t number, const QByteArray &body, uint64_t generation = 0)
    {
        // The offset is taken before the append, so it names the first digit of the header.
        // Callers rely on this when they read size() just before a call and use it as the offset
        // of the object about to be written.
        const uint64_t offset = size();
        m_data += num(number) + ' ' + num(generation) + " obj\n" + body + "\nendobj\n";
        return offset;
    }

    // A classic table and its trailer ("<< " + entries + " >>"); answers the offset of "xref".
    uint64_t classic(std::vector<Row> rows, const QByteArray &entries, const QByteArray &rowEnd = "\r\n")
    {
        // Callers may list rows in whatever order reads best; sorting puts neighbouring numbers
        // together so that the loop below can cut them into subsections.
        std::sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) { return a.number < b.number; });
        const uint64_t offset = size();
        m_data += "xref\n";
        // Each pass writes one subsection: j runs ahead while numbers follow on, then i catches up
        // while the rows are written. Rows 0, 1, 2 and 5 give the headers "0 3" and "5 1". A gap
        // in the numbers starts a new header, and an empty list writes none.
        for (size_t i = 0; i < rows.size();) {
            size_t j = i + 1;
            while (j < rows.size() && rows[j].number == rows[j - 1].number + 1)
                ++j;
            m_data += num(rows[i].number) + ' ' + num(j - i) + '\n';
            // Anything but an 'n' row is written as free with offset 0, whatever its field holds.
            // A classic table has no form for compressed members, so 'c' rows belong in
            // xrefStream() only.
            for (; i < j; ++i)
                m_data += padded(rows[i].type == 'n' ? rows[i].field : 0, 10) + ' ' + padded(rows[i].generation, 5) + ' '
                          + (rows[i].type == 'n' ? 'n' : 'f') + rowEnd;
        }
        m_data += "trailer\n<< " + entries + " >>\n";
        finish(offset);
        return offset;
    }

    // A cross-reference stream as object `number` (no filter); answers its header offset.
    uint64_t xrefStream(uint64_t number, std::vector<Row> rows, const QByteArray &entries, std::array<int, 3> widths = {1, 2, 1},
                        bool withIndex = true)
    {
        // At least one row is required, because Size is taken from the last row after this sort. A
        // stream that should list itself needs its own row, with the offset read from size()
        // before the call.
        std::sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) { return a.number < b.number; });
        QByteArray table, index;
        for (size_t i = 0; i < rows.size(); ++i) {
            // Only the first row of a run adds a pair to Index, while every row adds its bytes to
            // the table. Rows 1, 4, 6, 7 and 8 give "1 1 4 1 6 3 ", and the table holds five
            // entries in the same order.
            if (i == 0 || rows[i].number != rows[i - 1].number + 1) {
                size_t j = i + 1;
                while (j < rows.size() && rows[j].number == rows[j - 1].number + 1)
                    ++j;
                index += num(rows[i].number) + ' ' + num(j - i) + ' ';
            }
            const Row &row = rows[i];
            // Entry types are 0 for free, 1 for an object at an offset and 2 for a member of an
            // object stream. The two fields after it follow that type: offset and generation, or
            // stream number and index.
            putBig(table, row.type == 'f' ? 0 : row.type == 'n' ? 1 : 2, widths[0]);
            putBig(table, row.field, widths[1]);
            putBig(table, row.generation, widths[2]);
        }
        const QByteArray w = "[" + num(widths[0]) + ' ' + num(widths[1]) + ' ' + num(widths[2]) + "]";
        // Size is one more than the highest number listed. Without Index a reader counts from 0 up
        // to Size - 1, so withIndex may be false only when the rows cover those numbers without a
        // gap. The extra entries come last and may be empty.
        const QByteArray body = "<< /Type /XRef /Size " + num(rows.back().number + 1) + " /W " + w
                                + (withIndex ? " /Index [" + index + "]" : QByteArray()) + " /Length " + num(table.size()) + ' '
                                + entries + " >>\nstream\n" + table + "\nendstream";
        const uint64_t offset = object(number, body);
        finish(offset);
        return offset;
    }

    // Both section writers end with this, so a file with several sections carries several
    // startxref lines. The last one written decides where Opened begins, which is why the newest
    // section must be written last.
    void finish(uint64_t startxref) { m_data += "startxref\n" + num(startxref) + "\n%%EOF\n"; }

    // Replaces a 10-byte placeholder written earlier, for offsets known only later.
    void patch(const QByteArray &placeholder, uint64_t value)
    {
        // Only the first occurrence is replaced, and by text of the same length as long as the
        // number fits, so offsets handed out earlier stay true. A failed assertion leaves this
        // function but not the test that called it.
        const qsizetype at = m_data.indexOf(placeholder);
        ASSERT_GE(at, 0);
        m_data.replace(at, placeholder.size(), padded(value, int(placeholder.size())));
    }

    static void putBig(QByteArray &out, uint64_t value, int width)
    {
        // Writes the lowest `width` bytes, highest first: 0x0102 at width 2 gives 01 02. Width 0
        // writes nothing, and bits above the width are dropped, so a test must choose widths that
        // hold its largest offset.
        for (int i = width - 1; i >= 0; --i)
            out += char((value >> (8 * i)) & 0xFF);
    }

private:
    QByteArray m_data;
};

// Where a table entry's value starts: a row entered with its header unchecked holds the row's
// offset, and the document answers where its value starts.
uint64_t valueStart(KVPDFDocument &document, const KVPDFObjectPtr &entry, uint64_t number)
{
    const uint64_t location = entry->dataRange().location;
    return entry->hasFlag(KVPDFObject::FlagUncheckedHeader) ? document.uncheckedRowValuePosition(number, location) : location;
}

// The document and its chain, the way the open road finds the newest section.
struct Opened {
    // Declared before the trailer so that it is destroyed after it: the trailer is built with a
    // raw pointer to this document.
    std::unique_ptr<KVPDFDocument> document = std::make_unique<KVPDFDocument>();
    std::unique_ptr<KVPDFTrailer> trailer;

    explicit Opened(const QByteArray &data)
    {
        document->setDocData(data);
        // Searching from the end finds the startxref of the latest update, past those that older
        // sections left in the file. If there is none, the trailer is asked for with offset 0 and
        // no cross-reference data, which makes it walk the objects.
        const qsizetype keyword = data.lastIndexOf("startxref");
        if (keyword < 0) {
            trailer = KVPDFTrailer::trailerWithOffset(0, document.get(), false);
            return;
        }
        // The 9 is the length of "startxref". The loop then builds the number digit by digit, so
        // "416" goes 4, 41, 416; with no digit there the offset stays 0.
        uint64_t p = kvSkipWhite(data, uint64_t(keyword) + 9);
        uint64_t offset = 0;
        while (p < uint64_t(data.size()) && kvIsDigit(uint8_t(data[qsizetype(p)])))
            offset = offset * 10 + uint64_t(data[qsizetype(p++)] - '0');
        const uint64_t at = kvSkipWhite(data, offset);
        // A section starts either with the word "xref" or, for a cross-reference stream, with the
        // digit of an object header. The second form needs an offset above 0, so a startxref
        // without a number is not mistaken for one. Only a look past white space is done here; the
        // offset passed on is the one the file gives.
        const bool hasXref = kvHasKeyword(data, at, "xref")
                             || (offset > 0 && at < uint64_t(data.size()) && kvIsDigit(uint8_t(data[qsizetype(at)])));
        trailer = KVPDFTrailer::trailerWithOffset(offset, document.get(), hasXref);
    }

    std::vector<KVPDFTrailer *> sections() const
    {
        // Lists the chain from newest to oldest, the order in which entries take precedence. The
        // pointers are borrowed from the trailer and are valid only while it lives.
        std::vector<KVPDFTrailer *> out;
        for (KVPDFTrailer *t = trailer.get(); t; t = t->prev())
            out.push_back(t);
        return out;
    }
    bool setUp()
    {
        // Rows of all sections go in before any object stream is expanded, so that a member of an
        // old stream can be measured against what newer sections say about its number. Tests that
        // need another order call the section methods themselves.
        if (!trailer || !trailer->setupAllObjects())
            return false;
        trailer->handleAllDeferredResolves();
        return true;
    }
    // The object's PDF text, "missing" when the table has nothing for it.
    QByteArray value(uint64_t number)
    {
        // Asks for generation 0. "missing" is what a null result turns into; an object that was
        // freed resolves to a null object instead and gives the text "null", and the tests tell
        // the two apart.
        KVPDFObjectPtr object = document->resolveObject(number, 0);
        return object ? object->directObject() : QByteArray("missing");
    }
    // The Type name of a dictionary object, empty for anything else.
    QByteArray typeOf(uint64_t number)
    {
        auto dictionary = kv_cast<KVPDFObjectDictionary>(document->resolveObject(number, 0));
        return dictionary ? dictionary->nameForKey("Type") : QByteArray();
    }
    uint64_t rootNumber() const
    {
        // Reads the reference itself and does not resolve it, so a test can see which object was
        // chosen. 0 stands for a Root that is absent or is not a reference; no catalogue has that
        // number.
        auto root = kv_cast<KVPDFObjectReference>(trailer->trailerDictionary()->objectForKey("Root"));
        return root ? root->objectNumber() : 0;
    }
};

// ---------------------------------------------------------------------------------------------

TEST(KVPDFTrailerTest, GetOffsetReadsRowFields)
{
    struct Case {
        const char *name;
        QByteArray row;
        int length;
        uint64_t offset;
        uint64_t generation;
        char flag;
    };
    const std::vector<Case> cases = {
        {"two-byte line end", "0000000017 00003 n\r\n0", 20, 17, 3, 'n'},
        {"space and LF line end", "0000000017 00000 n \n0", 20, 17, 0, 'n'},
        {"single-byte line end", "0000000017 00000 f\n0", 19, 17, 0, 'f'},
        {"no line end before the next row", "0000000017 00000 n0000000018", 18, 17, 0, 'n'},
        {"no line end before trailer", "0000000017 00000 ntrailer", 18, 17, 0, 'n'},
        {"row ending the data", "0000000017 00000 n", 18, 17, 0, 'n'},
        {"offset past 2 GiB read as signed 32 bits", "3000000000 00000 n\r\n", 20, 3000000000ULL, 0, 'n'},
        {"offset past 4 GiB truncated to 32 bits", "9999999999 65535 f\r\n", 20, 9999999999ULL, 65535, 'f'},
        {"negative offset", "-000000001 00000 n\r\n", 20, 0, 0, 'n'},
        {"letter inside the offset", "00000000x7 00000 n\r\n", 0, 0, 0, 0},
        {"unknown flag", "0000000017 00000 x\r\n", 0, 0, 0, 0},
        {"words instead of a row", "trailer << /Size 3 >>", 0, 0, 0, 0},
        {"row cut by the end of the data", "0000000017 00000", 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        uint64_t offset = 0, generation = 0;
        char flag = 0;
        // The end pointer bounds the read, which lets a row cut off by the end of the data be
        // refused. Length 0 means that no row was recognised, and the three outputs are then left
        // out of the comparison.
        const int length = KVPDFTrailer::getOffset(offset, generation, flag, c.row.constData(), c.row.constData() + c.row.size());
        EXPECT_EQ(length, c.length);
        if (c.length == 0)
            continue;
        EXPECT_EQ(offset, c.offset);
        EXPECT_EQ(generation, c.generation);
        EXPECT_EQ(flag, c.flag);
    }
}

// Each case carries bytes that would change the result if they were read the wrong way. With count
// 3, the bytes 00 01 02 03 must give 0x0102 = 258; taking in the fourth would give 0x010203. The
// zero-width case has FF in place, so 0 shows that nothing was read.
TEST(KVPDFTrailerTest, ReadBigBytesIsUnsignedBigEndian)
{
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
        int count;
        uint64_t expected;
    };
    const std::vector<Case> cases = {
        {"zero width field", {0xFF}, 0, 0},
        {"byte order swapped", {0x01, 0x02}, 2, 0x0102},
        {"high bit sign-extended", {0xFF, 0xFF, 0xFF, 0xFF}, 4, 0xFFFFFFFFULL},
        {"reads past count", {0x00, 0x01, 0x02, 0x03}, 3, 0x0102},
        {"offset past 4 GiB truncated", {0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02}, 8, 0x100000002ULL},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KVPDFTrailer::readBigBytes(c.count, c.bytes.data()), c.expected);
    }
}

TEST(KVPDFTrailerTest, RowsWithShortLineEndsReadTheSameObjects)
{
    struct Case {
        const char *name;
        QByteArray rowEnd;
    };
    const std::vector<Case> cases = {
        {"CR LF (20-byte rows)", "\r\n"}, {"space LF (20-byte rows)", " \n"}, {"LF only (19-byte rows)", "\n"},
        {"CR only (19-byte rows)", "\r"}, {"no line end (18-byte rows)", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PdfWriter w;
        const uint64_t one = w.object(1, "<< /Type /Catalog >>");
        const uint64_t two = w.object(2, "(two)");
        const uint64_t five = w.object(5, "55");
        // The gap between 2 and 5 makes two subsections, which is why the ranges expected below
        // are {0, 3} and {5, 1}. With the shorter line ends a reader that steps 20 bytes a row
        // would drift off the second row already.
        const uint64_t xref =
            w.classic({{0, 'f', 0, 65535}, {1, 'n', one}, {2, 'n', two}, {5, 'n', five}}, "/Size 6 /Root 1 0 R", c.rowEnd);
        Opened opened(w.data());
        ASSERT_TRUE(opened.trailer);
        EXPECT_TRUE(opened.trailer->hasXref());
        ASSERT_TRUE(opened.setUp());
        EXPECT_EQ(opened.value(2), "(two)");
        EXPECT_EQ(opened.value(5), "55");
        EXPECT_EQ(opened.rootNumber(), 1u);
        EXPECT_EQ(opened.trailer->maxObjectNumber(), 5u);
        const std::vector<KVPDFRange> ranges = {{0, 3}, {5, 1}};
        EXPECT_EQ(opened.trailer->xrefRanges(), ranges);
        ASSERT_EQ(opened.trailer->rangeOffsets().size(), 2u);
        // A range offset points at the first row of the subsection, past its "0 3" header; here
        // that row is the one for object 0, whose offset column is all zeros.
        EXPECT_TRUE(w.data().mid(qsizetype(opened.trailer->rangeOffsets()[0]), 10) == "0000000000");
        EXPECT_GT(opened.trailer->rangeOffsets()[0], xref);
    }
}

TEST(KVPDFTrailerTest, StreamWithW121AndNoIndexCoversZeroToSizeMinusOne)
{
    PdfWriter w;
    const uint64_t one = w.object(1, "<< /Type /Catalog >>");
    const uint64_t two = w.object(2, "(two)");
    // The stream lists itself, so its offset must be known before it is written. size() gives it,
    // since xrefStream() puts the header exactly there.
    const uint64_t three = w.size();
    w.xrefStream(3, {{0, 'f', 0, 255}, {1, 'n', one}, {2, 'n', two}, {3, 'n', three}}, "/Root 1 0 R", {1, 2, 1}, false);
    Opened opened(w.data());
    ASSERT_TRUE(opened.trailer);
    EXPECT_TRUE(opened.trailer->hasXRefStm());
    ASSERT_TRUE(opened.setUp());
    EXPECT_EQ(opened.typeOf(1), "Catalog");
    EXPECT_EQ(opened.value(2), "(two)");
    // The header "3 0 obj" and its line feed take 8 bytes, so the value of object 3 starts 8 past
    // its offset. This row was never resolved, which is why the comparison goes through
    // valueStart().
    EXPECT_EQ(valueStart(*opened.document, opened.document->objectWithNumber(3), 3), three + 8);
    // Entry 0 is free and no older section knows the number, so nothing is entered for it. The
    // maximum expected next is 4, the value of Size, although the highest number in the table is
    // 3.
    EXPECT_EQ(opened.document->objectWithNumber(0), nullptr);
    EXPECT_EQ(opened.trailer->maxObjectNumber(), 4u);
    EXPECT_EQ(opened.rootNumber(), 1u);
}

// Each case damages one dictionary entry while the table bytes stay a good entry for object 1, so
// the refusal can come only from the dictionary. The result is no trailer at all, not a walk over
// the objects; the caller has to decide on that.
TEST(KVPDFTrailerTest, StreamFailingItsChecksGivesNoSection)
{
    struct Case {
        const char *name;
        QByteArray dictionary;
        const char *message;
    };
    const std::vector<Case> cases = {
        {"Type missing", "/Size 2 /W [1 2 1]", "Expected stream of type XRef"},
        {"Size zero", "/Type /XRef /Size 0 /W [1 2 1]", "Expected size of XRefStm to be greater than zero"},
        {"W missing", "/Type /XRef /Size 2", "Expected W array in XRefStm"},
        {"W of two widths", "/Type /XRef /Size 2 /W [1 2]", "Expected W array length in XRefStm to be 3"},
        {"W wider than any offset", "/Type /XRef /Size 2 /W [1 9 1]", "Expected W array entries in XRefStm to be 0 to 8 bytes"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PdfWriter w;
        const uint64_t one = w.object(1, "<< /Type /Catalog >>");
        QByteArray table;
        PdfWriter::putBig(table, 1, 1);
        PdfWriter::putBig(table, one, 2);
        PdfWriter::putBig(table, 0, 1);
        const uint64_t xref = w.object(2, "<< " + c.dictionary + " /Length 4 >>\nstream\n" + table + "\nendstream");
        w.finish(xref);
        // The capture must exist before Opened is built, because the section is read, and its
        // complaint logged, inside that constructor.
        KVPDFLogCapture capture;
        Opened opened(w.data());
        EXPECT_EQ(opened.trailer, nullptr);
        EXPECT_TRUE(capture.contains(c.message));
    }
}

TEST(KVPDFTrailerTest, OddIndexLosesItsLastElementOnly)
{
    PdfWriter w;
    const uint64_t one = w.object(1, "(one)");
    const uint64_t two = w.object(2, "(two)");
    QByteArray table;
    for (uint64_t offset : {one, two}) {
        PdfWriter::putBig(table, 1, 1);
        PdfWriter::putBig(table, offset, 2);
        PdfWriter::putBig(table, 0, 1);
    }
    // Index [1 2 7] holds the pair "two entries from 1" and a 7 with no count. The pair covers the
    // whole table, 2 entries of 1 + 2 + 1 = 4 bytes each, so both objects must still read once the
    // 7 is dropped.
    const uint64_t xref =
        w.object(3, "<< /Type /XRef /Size 3 /W [1 2 1] /Index [1 2 7] /Length 8 >>\nstream\n" + table + "\nendstream");
    w.finish(xref);
    KVPDFLogCapture capture;
    Opened opened(w.data());
    ASSERT_TRUE(opened.setUp());
    EXPECT_TRUE(capture.contains("Expected XRefStm Index array length to be even"));
    EXPECT_EQ(opened.value(1), "(one)");
    EXPECT_EQ(opened.value(2), "(two)");
}

// An update over an object stream: object 1 is rewritten in the clear, object 4 is deleted,
// object 6 lands in a new object stream that also carries a stale copy of object 2.
TEST(KVPDFTrailerTest, UpdatedObjectNeverRevertsToItsOlderCompressedVersion)
{
    PdfWriter w;
    const uint64_t five = w.object(5, PdfBuilder::objectStream({{1, "(old one)"}, {2, "(kept two)"}, {4, "(old four)"}}));
    const uint64_t three = w.size();
    // The older section puts 1, 2 and 4 into object stream 5 at indexes 0, 1 and 2. The newer one
    // takes 1 and 4 away from it but says nothing of 2, so object 2 must keep coming from stream
    // 5.
    w.xrefStream(3, {{1, 'c', 5, 0}, {2, 'c', 5, 1}, {4, 'c', 5, 2}, {5, 'n', five}, {3, 'n', three}}, "/Root 1 0 R");
    const uint64_t one = w.object(1, "(new one)");
    // Stream 7 holds an object 2, but no table lists 2 as its member. Expanding it must therefore
    // bring in only object 6, even when it is expanded before stream 5.
    const uint64_t seven = w.object(7, PdfBuilder::objectStream({{6, "(six)"}, {2, "(stale two)"}}));
    const uint64_t eight = w.size();
    w.xrefStream(8, {{1, 'n', one}, {4, 'f', 0, 1}, {6, 'c', 7, 0}, {7, 'n', seven}, {8, 'n', eight}},
                 "/Root 1 0 R /Prev " + num(three));

    struct Case {
        const char *name;
        bool setUpNewestFirst;
        bool expandOldestFirst;
    };
    const std::vector<Case> cases = {
        {"set up newest first, expanded oldest first", true, true},
        {"older section set up before the newer", false, true},
        {"newer object stream expanded first", true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Opened opened(w.data());
        ASSERT_TRUE(opened.trailer);
        std::vector<KVPDFTrailer *> sections = opened.sections();
        ASSERT_EQ(sections.size(), 2u);
        if (!c.setUpNewestFirst)
            std::reverse(sections.begin(), sections.end());
        // Sections are set up one at a time here instead of through setUp(), so that the order can
        // be turned round. Precedence has to come from the place in the chain and not from which
        // call ran first.
        for (KVPDFTrailer *section : sections)
            ASSERT_TRUE(section->setupObjects());
        // Taken afresh because the list may have been reversed above; it is newest first again
        // before the expansion order is applied.
        sections = opened.sections();
        if (c.expandOldestFirst)
            std::reverse(sections.begin(), sections.end());
        for (KVPDFTrailer *section : sections)
            section->handleDeferredResolves();
        EXPECT_EQ(opened.value(1), "(new one)");
        EXPECT_EQ(opened.value(2), "(kept two)");
        EXPECT_EQ(opened.value(4), "null");
        EXPECT_EQ(opened.value(6), "(six)");
    }
}

// A hybrid update: its classic table lists what old readers need, its XRefStm the rest.
TEST(KVPDFTrailerTest, HybridFileReadsEntriesListedOnlyInItsXRefStm)
{
    PdfWriter w;
    const uint64_t one = w.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    const uint64_t two = w.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    const uint64_t three = w.object(3, "(old three)");
    const uint64_t original =
        w.classic({{0, 'f', 0, 65535}, {1, 'n', one}, {2, 'n', two}, {3, 'n', three}}, "/Size 4 /Root 1 0 R");
    // Each number proves one step of precedence: 3 is in the XRefStm and in the older table, 4 in
    // the update's table and in the XRefStm, 5 only in the XRefStm as a compressed member. The
    // expected values give the order: the table first, then its XRefStm, then Prev.
    const uint64_t newThree = w.object(3, "(three from stream)");
    const uint64_t fourClassic = w.object(4, "(four from table)");
    const uint64_t fourStream = w.object(4, "(four from stream)");
    const uint64_t six = w.object(6, PdfBuilder::objectStream({{5, "(five compressed)"}}));
    const uint64_t seven = w.size();
    // This call also writes a startxref of its own. The classic section written next adds a later
    // one, so Opened starts from the table and reaches the stream only through XRefStm.
    w.xrefStream(7, {{3, 'n', newThree}, {4, 'n', fourStream}, {5, 'c', 6, 0}, {6, 'n', six}, {7, 'n', seven}}, "");
    w.classic({{0, 'f', 0, 65535}, {4, 'n', fourClassic}},
              "/Size 8 /Root 1 0 R /Prev " + num(original) + " /XRefStm " + num(seven));

    KVPDFLogCapture capture;
    Opened opened(w.data());
    ASSERT_TRUE(opened.trailer);
    ASSERT_TRUE(opened.setUp());
    EXPECT_EQ(opened.value(3), "(three from stream)");
    EXPECT_EQ(opened.value(4), "(four from table)");
    EXPECT_EQ(opened.value(5), "(five compressed)");
    EXPECT_EQ(opened.typeOf(2), "Pages");
    EXPECT_TRUE(opened.trailer->hasXRefStm());
    EXPECT_EQ(opened.trailer->xrefStmOffset(), seven);
    // The entry is taken out of the dictionary once it has been read, while its offset stays
    // available through xrefStmOffset(). Prev is kept in the dictionary.
    EXPECT_EQ(opened.trailer->trailerDictionary()->objectForKey("XRefStm"), nullptr);
    EXPECT_TRUE(opened.trailer->trailerDictionary()->directObject().contains("/Prev"));
    EXPECT_FALSE(opened.trailer->trailerDictionary()->directObject().contains("XRefStm"));
    EXPECT_TRUE(capture.messages.isEmpty()) << capture.messages.join('\n').toStdString();
}

TEST(KVPDFTrailerTest, PrevLoopEndsTheChainWithALogLine)
{
    struct Case {
        const char *name;
        bool selfLoop;
    };
    const std::vector<Case> cases = {
        {"Prev names its own section", true},
        {"oldest Prev names the newest section", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PdfWriter w;
        const uint64_t one = w.object(1, "<< /Type /Catalog >>");
        const uint64_t two = w.object(2, "(old two)");
        uint64_t original = 0;
        // Prev has to name a section not yet written, so ten letters hold its place. patch() later
        // puts a ten-digit number there, and no offset moves.
        if (!c.selfLoop)
            original = w.classic({{1, 'n', one}, {2, 'n', two}}, "/Size 3 /Root 1 0 R /Prev PPPPPPPPPP");
        const uint64_t newTwo = w.object(2, "(new two)");
        // In the self-loop case this offset is used as the Prev of the very section that starts
        // there. It is right because classic() writes "xref" at the current end of the data.
        const uint64_t update = w.size();
        w.classic({{2, 'n', newTwo}}, "/Size 3 /Root 1 0 R /Prev " + (c.selfLoop ? num(update) : num(original)));
        if (!c.selfLoop)
            w.patch("PPPPPPPPPP", update);

        KVPDFLogCapture capture;
        Opened opened(w.data());
        ASSERT_TRUE(opened.trailer);
        // The file has at most two sections, so a bound of three shows that the chain ended and
        // did not go round again.
        EXPECT_LE(opened.sections().size(), 3u);
        ASSERT_TRUE(opened.setUp());
        EXPECT_TRUE(capture.contains("Cross reference chain loops back to offset " + QString::number(update)));
        EXPECT_EQ(opened.value(2), "(new two)");
        // In the self-loop case the only table lists just object 2, yet object 1 must still be
        // found and read as the catalogue.
        EXPECT_EQ(opened.typeOf(1), "Catalog");
    }
}

TEST(KVPDFTrailerTest, OverlongPrevChainStopsAtTheCap)
{
    PdfWriter w;
    const uint64_t one = w.object(1, "<< /Type /Catalog >>");
    uint64_t previous = w.classic({{1, 'n', one}}, "/Size 2 /Root 1 0 R");
    // Together with the first table this writes kMaxSections + 6 sections, five more than the
    // chain is expected to keep. Every one lists object 1, so the catalogue stays readable
    // wherever the chain is cut.
    for (size_t i = 0; i < KVPDFTrailer::kMaxSections + 5; ++i)
        previous = w.classic({{1, 'n', one}}, "/Size 2 /Root 1 0 R /Prev " + num(previous));
    KVPDFLogCapture capture;
    Opened opened(w.data());
    ASSERT_TRUE(opened.trailer);
    EXPECT_EQ(opened.sections().size(), KVPDFTrailer::kMaxSections + 1);
    EXPECT_TRUE(capture.contains("longer than 1000 sections"));
    ASSERT_TRUE(opened.setUp());
    EXPECT_EQ(opened.typeOf(1), "Catalog");
}

TEST(KVPDFTrailerTest, DamagedTableFallsBackToWalkingObjects)
{
    struct Case {
        const char *name;
        QByteArray table; // %1 and %2: offsets of objects 1 and the first object 2
    };
    const std::vector<Case> cases = {
        {"words after the row flags", "xref\n0 3\n0000000000 65535 f don't panic\n%1 00000 n life is short\n%2 00000 n \n"},
        {"subsection header missing", "xref\n0000000000 65535 f\r\n%1 00000 n\r\n%2 00000 n\r\n"},
        {"fewer rows than the count", "xref\n0 5\n0000000000 65535 f\r\n%1 00000 n\r\n%2 00000 n\r\n"},
        {"subsection header of words", "xref\nzero three\n0000000000 65535 f\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PdfWriter w;
        const uint64_t one = w.object(1, "<< /Type /Catalog >>");
        const uint64_t two = w.object(2, "(first two)");
        // Object 2 is defined twice, and where a table has rows for it they point at the first.
        // Reading "(second two)" therefore proves that the rows were discarded and that the walk,
        // where the last definition counts, filled the table.
        w.object(2, "(second two)");
        // The table is written by hand here, so its offset is taken before it is appended and
        // finish() is called separately. The placeholders become ten-digit numbers, as a row
        // requires.
        const uint64_t xref = w.size();
        QByteArray table = c.table;
        table.replace("%1", padded(one, 10)).replace("%2", padded(two, 10));
        w.append(table + "trailer\n<< /Size 3 /Root 1 0 R >>\n");
        w.finish(xref);

        KVPDFLogCapture capture;
        Opened opened(w.data());
        ASSERT_TRUE(opened.trailer);
        EXPECT_TRUE(
            capture.contains("Encountered exception when processing cross reference table. Back off to walking objects."));
        EXPECT_FALSE(opened.trailer->hasXref());
        ASSERT_TRUE(opened.setUp());
        EXPECT_EQ(opened.value(2), "(second two)");
        EXPECT_EQ(opened.rootNumber(), 1u);
        EXPECT_EQ(opened.typeOf(1), "Catalog");
        EXPECT_EQ(opened.trailer->maxObjectNumber(), 2u);
    }
}

TEST(KVPDFTrailerTest, WalkTakesTheLastCatalogueWhenTheTrailerHasNoUsableRoot)
{
    struct Case {
        const char *name;
        QByteArray tail;
        uint64_t root;
    };
    // Object 3 is the last real catalogue. Object 4 comes later but is a string that merely
    // contains the name, so it must not be chosen. A Root that does lead to a catalogue wins over
    // the later one, which the final case shows with 1.
    const std::vector<Case> cases = {
        {"no trailer at all", "", 3},
        {"trailer without Root", "trailer\n<< /Size 4 >>\n", 3},
        {"Root naming no object", "trailer\n<< /Size 4 /Root 9 0 R >>\n", 3},
        {"Root naming a string", "trailer\n<< /Size 4 /Root 2 0 R >>\n", 3},
        {"usable Root kept", "trailer\n<< /Size 4 /Root 1 0 R >>\n", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PdfWriter w;
        w.object(1, "<< /Type /Catalog /Marker (early) >>");
        w.object(2, "(not a catalogue)");
        w.object(3, "<< /Type /Catalog /Marker (late) >>");
        w.object(4, "(mentions /Catalog in passing)");
        w.append(c.tail);
        Opened opened(w.data());
        ASSERT_TRUE(opened.trailer);
        EXPECT_FALSE(opened.trailer->hasXref());
        ASSERT_TRUE(opened.setUp());
        EXPECT_EQ(opened.rootNumber(), c.root);
        auto root = kv_cast<KVPDFObjectDictionary>(opened.trailer->trailerDictionary()->resolvedObjectForKey("Root"));
        ASSERT_TRUE(root);
        EXPECT_EQ(root->nameForKey("Type"), "Catalog");
    }
}

TEST(KVPDFTrailerTest, WalkTakesTheTrailerOfTheLastCrossReferenceStream)
{
    struct Case {
        const char *name;
        bool classicBefore;
    };
    const std::vector<Case> cases = {
        {"no trailer keyword in the file", false},
        {"stream written after the last trailer keyword", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PdfWriter w;
        const uint64_t one = w.object(1, "<< /Type /Catalog >>");
        // The two ID values tell the trailers apart: <aa> belongs to the classic section, <01><02>
        // to the stream that follows it. The later one must win even though a trailer keyword
        // exists.
        if (c.classicBefore)
            w.classic({{1, 'n', one}}, "/Size 2 /Root 1 0 R /ID [<aa><aa>]");
        w.object(2, PdfBuilder::objectStream({{3, "(three compressed)"}}));
        w.xrefStream(4, {{1, 'n', one}, {3, 'c', 2, 0}}, "/Root 1 0 R /ID [<01><02>]");
        QByteArray data = w.data();
        // The replacement has the same nine letters, so nothing moves. With the keyword gone,
        // Opened has no starting point and the objects are walked, although sound cross-reference
        // data is still in the file.
        data.replace("startxref", "startxxxx");
        Opened opened(data);
        ASSERT_TRUE(opened.trailer);
        EXPECT_FALSE(opened.trailer->hasXref());
        ASSERT_TRUE(opened.setUp());
        const QByteArray trailer = opened.trailer->trailerDictionary()->directObject();
        EXPECT_TRUE(trailer.contains("<01>") && trailer.contains("<02>")) << trailer.toStdString();
        // W describes the layout of the stream's table and has no place in a trailer, so it must
        // be gone when the stream's dictionary is taken over.
        EXPECT_FALSE(trailer.contains("/W ")) << trailer.toStdString();
        EXPECT_EQ(opened.rootNumber(), 1u);
        EXPECT_EQ(opened.value(3), "(three compressed)");
    }
}

// Without cross-reference data the walk looks among the objects for a cross-reference stream,
// object streams and the catalogue, parsing each object whose text names one. With no "endobj"
// anywhere and values that never close, each such object was read on through every later one:
// these look-alikes took minutes.
TEST(KVPDFTrailerTest, WalkReadsEachCandidateOnlyUpToTheNextHeader)
{
    constexpr int count = 20000;
    struct Case {
        const char *name;
        QByteArray lookAlike; // mentions the name the walk looks for, but is not that object
    };
    // Each text contains the searched name as part of a longer one, such as /XRefs, so a plain
    // text search hits it and the object has to be parsed before it can be turned down. That makes
    // all 20000 of them candidates.
    const std::vector<Case> cases = {
        {"catalogue look-alikes", "<< /Type /Catalogue /Pages /Catalog"},
        {"cross-reference stream look-alikes", "<< /Type /XRefs /W [1 2 1] /Size 9"},
        {"object stream look-alikes", "<< /Type /ObjStms /N 1 /First 4"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The real catalogue comes first and closes; nothing has "endobj".
        QByteArray data = "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Marker (real) >>\n";
        // Numbers run from 2 to count + 1, so the highest is 20001. The test sets no time limit of
        // its own; reading past the next header would show as a very long run.
        for (int i = 2; i <= count + 1; ++i)
            data += num(uint64_t(i)) + " 0 obj\n" + c.lookAlike + "\n";
        KVPDFLogCapture capture;
        Opened opened(data);
        ASSERT_TRUE(opened.trailer);
        EXPECT_FALSE(opened.trailer->hasXref());
        ASSERT_TRUE(opened.setUp());
        EXPECT_EQ(opened.trailer->maxObjectNumber(), uint64_t(count + 1));
        EXPECT_EQ(opened.rootNumber(), 1u);
        // The expected text is the object as written out again, which has no space before the
        // closing brackets, unlike the source above.
        EXPECT_EQ(opened.value(1), "<< /Type /Catalog /Marker (real)>>");
        EXPECT_EQ(opened.trailer->trailerDictionary()->objectForKey("W"), nullptr);
    }
}

TEST(KVPDFTrailerTest, FreedNumberStaysFreedWhateverTheSetupOrder)
{
    PdfWriter w;
    const uint64_t four = w.object(4, "(old four)");
    const uint64_t five = w.object(5, "(old five)");
    // The two sections disagree in both directions: 4 goes from used to free, 6 from free to used,
    // and 5 gets a new value. So an old row must not revive a freed number, and an old free row
    // must not hide a new object.
    const uint64_t original = w.classic({{4, 'n', four}, {5, 'n', five}, {6, 'f', 0, 1}}, "/Size 7");
    const uint64_t newFive = w.object(5, "(new five)");
    const uint64_t six = w.object(6, "(six)");
    w.classic({{4, 'f', 0, 1}, {5, 'n', newFive}, {6, 'n', six}}, "/Size 7 /Prev " + num(original));

    struct Case {
        const char *name;
        bool newestFirst;
    };
    for (const Case &c : std::vector<Case>{{"newest first", true}, {"oldest first", false}}) {
        SCOPED_TRACE(c.name);
        Opened opened(w.data());
        std::vector<KVPDFTrailer *> sections = opened.sections();
        ASSERT_EQ(sections.size(), 2u);
        if (!c.newestFirst)
            std::reverse(sections.begin(), sections.end());
        for (KVPDFTrailer *section : sections)
            ASSERT_TRUE(section->setupObjects());
        EXPECT_EQ(opened.value(4), "null");
        EXPECT_EQ(opened.value(5), "(new five)");
        EXPECT_EQ(opened.value(6), "(six)");
    }
}

// A long file lists an entry for every object, of which a page walk reads a few: entering one
// must not cost an object and a hash node each, and a number far past the others (a hostile
// Index) must not cost room for every number below it.
TEST(KVPDFTrailerTest, EntriesCostAFewBytesEachUntilTheirObjectIsLookedUp)
{
    if (!heapBytesInUse())
        GTEST_SKIP() << "the allocator does not report its heap";
    struct Case {
        const char *name;
        bool stream;
        uint64_t farNumber; // 0: none
        size_t bound;       // heap bytes the set-up table may take
    };
    constexpr uint64_t kCount = 20000;
    // The bound is 48 bytes an entry, 960000 in total. The third case keeps the same bound with
    // one number at the very top, so storage sized by the highest number would go far over it.
    const std::vector<Case> cases = {
        {"classic rows", false, 0, kCount * 48},
        {"stream entries", true, 0, kCount * 48},
        {"stream entries and one at the highest number kept", true, KVPDFObjectContext::kMaxObjectNumber, kCount * 48},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PdfWriter w;
        std::vector<Row> rows;
        for (uint64_t number = 1; number <= kCount; ++number)
            rows.push_back({number, 'n', w.object(number, "(" + num(number) + ")")});
        if (c.farNumber)
            rows.push_back({c.farNumber, 'n', w.object(c.farNumber, "(far)")});
        // Offsets need four bytes here: the 20000 objects take about 518000 bytes, far more than
        // the 65535 that a two-byte field can hold.
        if (c.stream)
            w.xrefStream(kCount + 1, rows, "", {1, 4, 1});
        else
            w.classic(rows, "/Size " + num(rows.back().number + 1));
        // Measured after the file and the row list are built, so both are in the two figures and
        // the difference is what opening and setting up cost. Values are read only after the
        // second measurement, since a lookup may create the object.
        const size_t before = *heapBytesInUse();
        Opened opened(w.data());
        ASSERT_TRUE(opened.setUp());
        const size_t after = *heapBytesInUse();
        // Taking the smaller of the two first makes the difference 0 if the heap shrank in
        // between; a plain unsigned subtraction would wrap to a huge number.
        EXPECT_LT(after - std::min(after, before), c.bound);
        EXPECT_EQ(opened.value(kCount / 2), "(" + num(kCount / 2) + ")");
        EXPECT_EQ(opened.value(kCount), "(" + num(kCount) + ")");
        if (c.farNumber) {
            EXPECT_EQ(opened.value(c.farNumber), "(far)");
        }
    }
}

// A compact row keeps 16 bits of generation; a row the file gives more (a classic row has five
// digits, a stream entry as many bytes as its W says) still reads as the file says.
TEST(KVPDFTrailerTest, EntriesWiderThanACompactRowReadAsTheFileGivesThem)
{
    struct Case {
        const char *name;
        bool stream;
        uint64_t generation;
    };
    // 65535 is the largest value that 16 bits hold. The other two need more: cut to 16 bits, 70000
    // would read as 4464 and 100000 as 34464, and the lookup with the full generation shows that
    // neither happens.
    const std::vector<Case> cases = {
        {"classic row, generation 65535", false, 65535},
        {"classic row, generation 70000", false, 70000},
        {"stream entry, generation 100000", true, 100000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PdfWriter w;
        const uint64_t one = w.object(1, "<< /Type /Catalog >>");
        const uint64_t two = w.object(2, "(two)", c.generation);
        if (c.stream)
            w.xrefStream(3, {{1, 'n', one}, {2, 'n', two, c.generation}}, "/Root 1 0 R", {1, 4, 4});
        else
            w.classic({{1, 'n', one}, {2, 'n', two, c.generation}}, "/Size 3 /Root 1 0 R");
        Opened opened(w.data());
        ASSERT_TRUE(opened.setUp());
        // Checked before the lookup: setup alone must not have read the object. After
        // resolveObject() the table has to answer with the very same object that the lookup
        // returned.
        EXPECT_TRUE(opened.document->isUnread(2));
        KVPDFObjectPtr object = opened.document->resolveObject(2, c.generation);
        ASSERT_TRUE(object);
        EXPECT_EQ(object->directObject(), "(two)");
        EXPECT_EQ(object->generation(), c.generation);
        EXPECT_EQ(opened.document->objectWithNumber(2), object);
        EXPECT_EQ(opened.document->generationCount(), c.generation + 1);
    }
}

TEST(KVPDFTrailerTest, RowBeyondTheDataFailsTheSectionButOtherRowsEnter)
{
    PdfWriter w;
    const uint64_t one = w.object(1, "(one)");
    const uint64_t three = w.object(3, "(three)");
    // Object 2 is not in the file at all, so there is no definition to fall back on and setup
    // answers false. The rows before and after it must be entered all the same.
    w.classic({{1, 'n', one}, {2, 'n', 9999999}, {3, 'n', three}}, "/Size 4");
    KVPDFLogCapture capture;
    Opened opened(w.data());
    ASSERT_TRUE(opened.trailer);
    EXPECT_FALSE(opened.trailer->setupObjects());
    EXPECT_TRUE(capture.contains("Cross reference entry for object 2 points beyond the data (offset 9999999)"));
    EXPECT_EQ(opened.value(1), "(one)");
    EXPECT_EQ(opened.value(3), "(three)");
    EXPECT_EQ(opened.value(2), "missing");
}

TEST(KVPDFTrailerTest, RowMissingItsHeaderTakesTheDefinitionTheWalkFinds)
{
    struct Case {
        const char *name;
        int64_t shift; // added to object 2's offset in its row
        QByteArray expected;
    };
    // Object 1 takes 21 bytes from offset 15, so object 2 starts at 36. The shifts lead to 32,
    // inside the previous "endobj", to 38, at the generation digit of the header, to 15, the
    // header of object 1, and to a place far past the end.
    const std::vector<Case> cases = {
        {"offset inside the previous endobj", -4, "(two)"},
        {"offset inside the header", 2, "(two)"},
        {"offset at another object's header", -21, "(two)"},
        {"offset beyond the data", 1000000, "(two)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PdfWriter w;
        const uint64_t one = w.object(1, "(one)");
        const uint64_t two = w.object(2, "(two)");
        // The sum is made in signed arithmetic because some shifts are negative; the result stays
        // positive, as the smallest is 36 - 21 = 15.
        w.classic({{1, 'n', one}, {2, 'n', uint64_t(int64_t(two) + c.shift)}}, "/Size 3");
        KVPDFLogCapture capture;
        Opened opened(w.data());
        ASSERT_TRUE(opened.setUp());
        EXPECT_EQ(opened.value(2), c.expected);
        EXPECT_EQ(opened.value(1), "(one)");
        // Rows beyond the data at setup, the others when their objects are read.
        EXPECT_TRUE(capture.contains("found by walking objects"));
    }
}

// Cross-reference stream entries go the same way as classic rows; an entry a newer section
// overrides is never looked at, so wherever it points it breaks nothing.
TEST(KVPDFTrailerTest, EntryThatMissesItsObjectTakesTheWalksDefinitionInAnySection)
{
    PdfWriter w;
    const uint64_t one = w.object(1, "<< /Type /Catalog >>");
    w.object(2, "(two)");
    w.object(3, "(three)");
    const uint64_t stream = w.size();
    // Entries 2 and 5 point past the data but are overridden by the newer table, entry 3 points at
    // object 1, and 1 and 4 are right. The offset field is four bytes wide because 9999999 does
    // not fit into two.
    w.xrefStream(4, {{1, 'n', one}, {2, 'n', 9999999}, {3, 'n', one}, {4, 'n', stream}, {5, 'n', 9999999}}, "/Root 1 0 R",
                 {1, 4, 1});
    const uint64_t newTwo = w.object(2, "(new two)");
    const uint64_t newFive = w.object(5, "(new five)");
    w.classic({{2, 'n', newTwo}, {5, 'n', newFive}, {6, 'n', 8888888}}, "/Root 1 0 R /Size 7 /Prev " + num(stream));

    KVPDFLogCapture capture;
    Opened opened(w.data());
    ASSERT_TRUE(opened.trailer);
    ASSERT_EQ(opened.sections().size(), 2u);
    // The newest section's row for 6 leads nowhere the file defines: as before, it fails.
    EXPECT_FALSE(opened.trailer->setupObjects());
    // This comes after the newest section on purpose: 2 and 5 are already entered, so their
    // useless offsets in this section do not count against it and it succeeds.
    EXPECT_TRUE(opened.trailer->prev()->setupObjects()) << "2 and 5 are the newer section's; 3 is found by the walk";
    EXPECT_EQ(opened.value(2), "(new two)");
    EXPECT_EQ(opened.value(3), "(three)");
    EXPECT_EQ(opened.value(5), "(new five)");
    EXPECT_EQ(opened.value(6), "missing");
    // The message is looked for after object 3 has been read, since an offset that lies inside the
    // data is compared with the header only then.
    EXPECT_TRUE(capture.contains("The cross reference entry of object 3 (offset " + QString::number(one) + ")"));
}

TEST(KVPDFTrailerTest, RowForAnObjectDefinedNowhereIsDropped)
{
    PdfWriter w;
    const uint64_t one = w.object(1, "(one)");
    // The row for 2 points at object 1, inside the data, so setup succeeds and the mismatch
    // appears when 2 is looked up. The walk finds no object 2 either, and the lookup gives nothing
    // instead of object 1's value.
    w.classic({{1, 'n', one}, {2, 'n', one}}, "/Size 3");
    KVPDFLogCapture capture;
    Opened opened(w.data());
    ASSERT_TRUE(opened.setUp());
    EXPECT_EQ(opened.value(2), "missing");
    EXPECT_TRUE(capture.contains("Object 2 listed at offset"));
}

// ---------------------------------------------------------------------------------------------
// Files from other producers. Expected entries come from an independent reader's listing.

// Where object `number`'s value begins when its header is the first one at or after `offset`.
uint64_t valueAfter(const QByteArray &data, uint64_t offset, uint64_t number, uint64_t generation)
{
    // The search text includes the generation, so object 4 with generation 1 is looked for as "4 1
    // obj". The answer is the first byte after the header and its white space, or 0 if there is no
    // such header, to be compared with valueStart().
    const QByteArray header = num(number) + ' ' + num(generation) + " obj";
    const qsizetype at = data.indexOf(header, qsizetype(offset));
    return at < 0 ? 0 : kvSkipWhite(data, uint64_t(at + header.size()));
}

TEST(KVPDFTrailerTest, CorpusFilesReadTheEntriesAnotherReaderLists)
{
    struct Entry {
        uint64_t number;
        uint64_t generation;
        uint64_t offset; // 0: compressed
    };
    struct Case {
        const char *file;
        std::vector<Entry> entries;
        const char *log;
    };
    // A null log means that messages are not checked for that file, not that there must be none.
    const std::vector<Case> cases = {
        {"append-xref-loop.pdf", {{1, 0, 16648}, {2, 0, 145}, {33, 0, 16817}, {38, 0, 7152}}, "loops back"},
        {"hybrid-xref.pdf", {{1, 0, 16113}, {33, 0, 6748}, {94, 0, 11281}, {95, 0, 0}, {107, 0, 0}, {108, 0, 13575}}, nullptr},
        {"bad-xref.pdf", {{1, 0, 9}, {4, 0, 307}, {6, 0, 438}}, "Back off to walking objects"},
        {"bad-xref-entry.pdf", {{1, 0, 52}, {5, 0, 580}, {7, 0, 774}}, "walking objects"},
        {"compress-objstm-xref.pdf", {{1, 0, 15}, {2, 0, 0}, {6, 0, 0}, {7, 0, 338}, {8, 0, 456}}, nullptr},
        {"incremental-1.pdf", {{3, 0, 1069}, {4, 1, 948}, {7, 0, 974}}, nullptr},
        {"incremental-2.pdf", {{3, 0, 925}, {4, 1, 804}, {7, 0, 830}}, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        QFile file(corpusDir() + QStringLiteral("/qpdf/") + QString::fromLatin1(c.file));
        // Skipping returns from the whole test, so the first file that cannot be opened also ends
        // the checks for those after it.
        if (!file.open(QIODevice::ReadOnly))
            GTEST_SKIP() << "corpus not found: " << file.fileName().toStdString();
        const QByteArray data = file.readAll();
        KVPDFLogCapture capture;
        Opened opened(data);
        ASSERT_TRUE(opened.trailer);
        ASSERT_TRUE(opened.trailer->setupAllObjects());
        // Positions are compared before anything is resolved, while the entries still describe
        // where their objects lie. Compressed members have no offset of their own and are left to
        // the second loop, which runs after the object streams are expanded.
        for (const Entry &e : c.entries) {
            if (!e.offset)
                continue;
            SCOPED_TRACE(e.number);
            KVPDFObjectPtr entry = opened.document->objectWithNumber(e.number);
            ASSERT_TRUE(entry);
            EXPECT_EQ(valueStart(*opened.document, entry, e.number), valueAfter(data, e.offset, e.number, e.generation));
            EXPECT_EQ(entry->generation(), e.generation);
        }
        opened.trailer->handleAllDeferredResolves();
        for (const Entry &e : c.entries) {
            SCOPED_TRACE(e.number);
            KVPDFObjectPtr object = opened.document->resolveObject(e.number, e.generation);
            ASSERT_TRUE(object);
            // The flag must match both ways: members of object streams carry it, and objects
            // written in the clear must not.
            EXPECT_EQ(object->hasFlag(KVPDFObject::FlagCompressed), e.offset == 0);
        }
        auto root = kv_cast<KVPDFObjectDictionary>(opened.trailer->trailerDictionary()->resolvedObjectForKey("Root"));
        ASSERT_TRUE(root);
        EXPECT_EQ(root->nameForKey("Type"), "Catalog");
        EXPECT_TRUE(kv_cast<KVPDFObjectDictionary>(root->resolvedObjectForKey("Pages")));
        if (c.log) {
            EXPECT_TRUE(capture.contains(QString::fromLatin1(c.log))) << capture.messages.join('\n').toStdString();
        }
    }
}

// A file whose table points at nothing, with streams after a lone CR, headers after CR, LF or
// CR LF and lengths that are all wrong: the walk finds every object qpdf's reconstruction finds,
// where it finds it, and each reads.
TEST(KVPDFTrailerTest, RepairFindsEveryObjectThePeerReconstructs)
{
    const QString path = QDir(FOLIVO_TEST_DATA).filePath(QStringLiteral("images/repair-cr-streams.pdf"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray data = file.readAll();
    // The expected places come from running qpdf on the same file, so the tool must be installed;
    // without it the test fails and is not skipped.
    const ToolResult peer = runTool(QStringLiteral("qpdf"), {QStringLiteral("--show-xref"), path});
    ASSERT_TRUE(peer.started) << "qpdf is not installed";
    // "N/G: uncompressed; offset = O", one a line.
    static const QRegularExpression row(QStringLiteral("^(\\d+)/(\\d+): uncompressed; offset = (\\d+)$"),
                                        QRegularExpression::MultilineOption);
    // Its startxref leads into the table's rows, which read as a cross-reference stream that
    // fails its checks; the open road then walks the objects, as here.
    Opened opened(data);
    EXPECT_FALSE(opened.trailer);
    // The same call that Opened makes for a file without startxref: offset 0 and no
    // cross-reference data. It puts a walked section in place of the null trailer.
    opened.trailer = KVPDFTrailer::trailerWithOffset(0, opened.document.get(), false);
    ASSERT_TRUE(opened.trailer);
    ASSERT_TRUE(opened.trailer->setupAllObjects());
    std::vector<std::array<uint64_t, 3>> listed; // number, generation, offset
    for (auto match = row.globalMatch(QString::fromLatin1(peer.out)); match.hasNext();) {
        const auto m = match.next();
        listed.push_back({m.captured(1).toULongLong(), m.captured(2).toULongLong(), m.captured(3).toULongLong()});
    }
    // Without this count a change in the tool's output format would leave the list empty and both
    // loops would pass without checking anything.
    ASSERT_EQ(listed.size(), 10u);
    // Every place first: reading an object reads the objects its Length names too.
    for (const auto &[number, generation, offset] : listed) {
        SCOPED_TRACE(number);
        KVPDFObjectPtr entry = opened.document->objectWithNumber(number);
        ASSERT_TRUE(entry);
        EXPECT_EQ(valueStart(*opened.document, entry, number), valueAfter(data, offset, number, generation));
    }
    for (const auto &[number, generation, offset] : listed) {
        SCOPED_TRACE(number);
        KVPDFObjectPtr object = opened.document->resolveObject(number, generation);
        ASSERT_TRUE(object);
        EXPECT_NE(object->objectType(), KVPDFObject::TypeNull);
    }
}

// Every file of the corpus, broken ones included: the chain is read without a crash or a hang.
TEST(KVPDFTrailerTest, EveryCorpusFileReadsWithoutCrashing)
{
    // Only .pdf files in the direct subfolders are read; files at the top level or deeper down are
    // not visited.
    const QDir root(corpusDir());
    if (!root.exists())
        GTEST_SKIP() << "corpus not found";
    int files = 0;
    for (const QString &folder : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QDir dir(root.filePath(folder));
        for (const QString &name : dir.entryList({QStringLiteral("*.pdf")}, QDir::Files)) {
            SCOPED_TRACE(name.toStdString());
            QFile file(dir.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            KVPDFLogCapture capture;
            // Built outside the try block below, so an exception thrown while the chain is being
            // read does fail the test. A null trailer is an accepted outcome for a broken file.
            Opened opened(file.readAll());
            ++files;
            if (!opened.trailer)
                continue;
            try {
                // The result is ignored, and Root is looked up even after a failed setup, because
                // that path must also end without a crash.
                opened.setUp();
                opened.trailer->trailerDictionary()->resolvedObjectForKey("Root");
            } catch (const std::exception &) {
                // Parse failures are the open road's business; only crashes and hangs count here.
            }
        }
    }
    // An existing but empty corpus folder would otherwise pass without having read a file.
    EXPECT_GT(files, 0);
}

} // namespace

namespace {

using NumberListing = std::vector<std::pair<uint64_t, uint32_t>>;

NumberListing numberListing(const KVPDFNumberMap<uint32_t> &map)
{
    NumberListing out;
    // Keeps the order in which forEach() visits the entries and does not sort, so comparing the
    // list also checks the order and reveals a number visited twice.
    map.forEach([&out](uint64_t number, uint32_t value) { out.emplace_back(number, value); });
    return out;
}

} // namespace

// Sets (value > 0) and erases (value 0) in order; every entry must then be found under its own
// number, listed once and in ascending order, whichever of the array or the hash holds it.
TEST(KVPDFNumberMapTest, EntriesAreFoundAndListedInOrderWhereverTheyAreKept)
{
    struct Case {
        const char *name;
        std::vector<std::pair<uint64_t, uint32_t>> steps;
        NumberListing expected;
        // Then every number from 1 below this one is set to 100 (left out of `expected`).
        uint64_t fillBelow = 0;
    };
    // This is 1099511627776, far too high for an array indexed by number, so the entry has to be
    // kept in the hash.
    const uint64_t far = uint64_t(1) << 40;
    const std::vector<Case> cases = {
        {"ascending from zero", {{0, 7}, {1, 8}, {2, 9}}, {{0, 7}, {1, 8}, {2, 9}}},
        {"descending", {{3, 1}, {2, 2}, {1, 3}}, {{1, 3}, {2, 2}, {3, 1}}},
        {"a number far past the others", {{far, 5}, {1, 6}, {2, 7}}, {{1, 6}, {2, 7}, {far, 5}}},
        // An update lists its new numbers before the older sections fill those below; the fill
        // then grows the array past them, and each must be listed once.
        {"high numbers entered first are passed by the fill",
         {{9000, 1}, {9001, 2}, {20000, 3}},
         {{9000, 1}, {9001, 2}, {20000, 3}},
         9000},
        {"set again replaces", {{4, 1}, {4, 2}, {far, 1}, {far, 3}}, {{4, 2}, {far, 3}}},
        {"erased from the array and the hash", {{4, 1}, {5, 2}, {far, 3}, {4, 0}, {far, 0}}, {{5, 2}}},
        {"erasing what is not there", {{4, 1}, {6, 0}, {far, 0}}, {{4, 1}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        KVPDFNumberMap<uint32_t> map;
        for (const auto &[number, value] : c.steps)
            map.set(number, value);
        // Runs upwards from 1 and stops just below the high numbers, so with 9000 the last one set
        // is 8999 and the entries at 9000 and 9001 follow without a gap. For the other cases
        // fillBelow is 0 and the loop does nothing.
        for (uint64_t number = 1; number < c.fillBelow; ++number)
            map.set(number, 100);
        NumberListing got = numberListing(map);
        // The filler is recognised by its value alone, so no case may use 100 as a value of its
        // own. Order and duplicates among the remaining entries are still compared.
        std::erase_if(got, [](const auto &entry) { return entry.second == 100; });
        EXPECT_EQ(got, c.expected);
        for (const auto &[number, value] : c.expected) {
            const uint32_t *found = map.find(number);
            ASSERT_TRUE(found) << number;
            EXPECT_EQ(*found, value) << number;
        }
        // The map is listed again because the fill was removed from `got`. In the filled case the
        // count is 8999 + 3 = 9002, which would be off if an entry moved from the hash to the
        // array were counted twice.
        EXPECT_EQ(map.size(), numberListing(map).size());
        EXPECT_FALSE(map.find(3000000)) << "a number never set";
    }
}
