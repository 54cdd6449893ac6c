// CMaps: the ToUnicode map read by tokens (whatever the line layout), the code-splitting map
// a composite font names as its Encoding (read from the predefined folder, usecmap followed),
// and the process-wide cache of predefined files.
#include "KVPDFCMap.h"
#include "KVPDFEncodingCMap.h"
#include "KVPDFLog.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectStream.h"
#include "KVPDFParser.h"
#include "KVPDFPredefinedCMaps.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

namespace {

// Looks up one code into a fresh string. appendText adds to what is already there, so starting
// empty keeps the answer to this code alone. The tables below also use it on unmapped codes, where
// they expect the code itself as a character, or U+FFFD when the code does not fit in 16 bits.
QString textFor(const KVPDFCMap &cmap, uint32_t code)
{
    QString text;
    cmap.appendText(code, text);
    return text;
}

// Dumps the UTF-16 units as bytes, so a failed comparison shows control characters and surrogates
// that would not print. The bytes stand in the machine's own order: on a little-endian one "A"
// gives "41 00". That does no harm as long as both sides of a comparison go through here.
std::string hex(const QString &text)
{
    return QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2).toHex(' ').toStdString();
}

// Parses the text from offset 0, so a test can write a dictionary just as it would stand in a PDF.
// The cast is why several tests assert the result before they use it.
std::shared_ptr<KVPDFObjectDictionary> dictionaryFrom(const QByteArray &text)
{
    return kv_cast<KVPDFObjectDictionary>(KVPDFParser::objectAtOffset(nullptr, 0, text, true, false, false, false));
}

// Points the predefined folder somewhere else for one test and back afterwards.
class PredefinedFolder {
public:
    // The old folder is saved in the initializer, which runs before the body sets the new one;
    // saved any later, it would be the new path that gets restored.
    explicit PredefinedFolder(const QString &path) : m_previous(kvpdf::predefinedcmaps::directory())
    {
        kvpdf::predefinedcmaps::setDirectory(path);
    }
    // Restoring in the destructor also covers a test that leaves early through a failed ASSERT.
    // The folder is a process-wide setting, so without this the later tests would look for their
    // CMaps in the wrong place.
    ~PredefinedFolder() { kvpdf::predefinedcmaps::setDirectory(m_previous); }

private:
    QString m_previous;
};

bool writeFile(const QString &path, const QByteArray &bytes)
{
    // QFile::open does not create missing folders, so the parents are made first. The result of
    // mkpath is not looked at: if it fails, open fails too and the function returns false.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// ---- ToUnicode maps ----------------------------------------------------------------------

struct Lookup {
    uint32_t code;
    QString text;
};

// One row of the ToUnicode table: a map's text and the codes to look up in it. The name becomes
// part of the test's name, so it may hold only letters, digits and underscores and must not occur
// twice in the table.
struct ToUnicodeCase {
    const char *name;
    QByteArray cmap;
    std::vector<Lookup> lookups;
};

const QString kA = QStringLiteral("A");

// A lookup that expects QString(QChar(n)) for code n, or U+FFFD for a code over four digits,
// states that the map has no entry for it, since that is the fallback for unmapped codes. In
// OverlongCodeIsDropped, 0x02030405 is what would remain of the five-byte code if its first byte
// were cut off; the fallback there shows that the whole entry was dropped.
std::vector<ToUnicodeCase> toUnicodeCases()
{
    // A range adds the distance from its first code to its destination: with <10> <20> <0041>,
    // code 0x15 gives 0x41 + 5 = 0x46, "F", and 0x20 gives 0x51, "Q". The later range <15> <16>
    // <0061> would have given "a", so "F" shows that the first range wins. For a surrogate pair
    // the sum is made on the whole character: D835 DC00 is U+1D400, and the next code gives
    // U+1D401. Entry counts are not relied on: 4294967295 announced entries end at endbfchar, and
    // five announced entries end where the next section begins.
    return {
        {"OneBfchar", "1 beginbfchar\n<0003> <0020>\nendbfchar\n", {{3, QStringLiteral(" ")}, {4, QString(QChar(4))}}},
        {"LigatureDestination", "1 beginbfchar\n<01> <00660069>\nendbfchar\n", {{1, QStringLiteral("fi")}}},
        {"RangeCountsUp",
         "1 beginbfrange\n<0010> <0012> <0041>\nendbfrange\n",
         {{0x10, kA}, {0x11, QStringLiteral("B")}, {0x12, QStringLiteral("C")}, {0x13, QString(QChar(0x13))}}},
        {"BfcharWinsOverLaterRange",
         "1 beginbfchar\n<0011> <0078>\nendbfchar\n1 beginbfrange\n<0010> <0012> <0041>\nendbfrange\n",
         {{0x11, QStringLiteral("x")}, {0x12, QStringLiteral("C")}}},
        {"BfcharWinsOverEarlierRange",
         "1 beginbfrange\n<0010> <0012> <0041>\nendbfrange\n1 beginbfchar\n<0011> <0078>\nendbfchar\n",
         {{0x11, QStringLiteral("x")}, {0x10, kA}}},
        {"LaterBfcharReplacesEarlier", "2 beginbfchar\n<01> <0041>\n<01> <0042>\nendbfchar\n", {{1, QStringLiteral("B")}}},
        {"CarriageReturnLineEnds",
         "/CIDInit /ProcSet findresource begin\r12 dict begin\rbegincmap\r2 beginbfchar\r<01> <0041>\r<02> "
         "<0042>\rendbfchar\rendcmap\r",
         {{1, kA}, {2, QStringLiteral("B")}}},
        {"BlankAfterKeyword", "1 beginbfchar \n<01> <0041>\nendbfchar\n", {{1, kA}}},
        {"TabAndBlankAfterRangeKeyword", "1 beginbfrange\t \n<01> <02> <0061>\nendbfrange\n", {{2, QStringLiteral("b")}}},
        {"SeveralEntriesOnOneLine",
         "3 beginbfchar <01> <0041> <02> <0042> <03> <0043> endbfchar 2 beginbfrange <10> <11> <0061><20><21><0078> endbfrange",
         {{1, kA}, {3, QStringLiteral("C")}, {0x11, QStringLiteral("b")}, {0x21, QStringLiteral("y")}}},
        {"EntrySplitOverLines", "1 beginbfchar\n<01>\n<00\n41>\nendbfchar\n", {{1, kA}}},
        {"RangeArrayDestination",
         "1 beginbfrange\n<05> <07> [<0041> <00660069>\n<0043>]\nendbfrange\n",
         {{5, kA}, {6, QStringLiteral("fi")}, {7, QStringLiteral("C")}, {8, QString(QChar(8))}}},
        {"ShortArrayLeavesTheRestUnmapped", "1 beginbfrange\n<05> <07> [<0041>]\nendbfrange\n", {{5, kA}, {6, QString(QChar(6))}}},
        {"SurrogatePairDestination",
         "1 beginbfchar\n<01> <D835DC00>\nendbfchar\n1 beginbfrange\n<10> <11> <D835DC00>\nendbfrange\n",
         {{1, QString::fromUcs4(U"\U0001D400")}, {0x11, QString::fromUcs4(U"\U0001D401")}}},
        {"HostileCountEndsAtEndKeyword", "4294967295 beginbfchar\n<01> <0041>\nendbfchar\n", {{1, kA}}},
        {"MissingEndKeywordStopsAtNextSection",
         "5 beginbfchar\n<01> <0041>\n1 beginbfrange\n<10> <12> <0061>\nendbfrange\n",
         {{1, kA}, {0x11, QStringLiteral("b")}}},
        {"FourByteCodes", "1 beginbfchar\n<00010203> <0041>\nendbfchar\n", {{0x00010203, kA}, {0x00010204, QString(QChar(0xFFFD))}}},
        {"CommentsAreSkipped", "1 beginbfchar % <01> <0042>\n<01> <0041>\nendbfchar\n", {{1, kA}}},
        {"BadHexKeepsTheNextEntry", "2 beginbfchar\n<0G> <0041>\n<02> <0042>\nendbfchar\n", {{2, QStringLiteral("B")}}},
        {"NameDestinationIsSkipped", "2 beginbfchar\n<01> /space\n<02> <0042>\nendbfchar\n", {{1, QString(QChar(1))}, {2, QStringLiteral("B")}}},
        {"OneByteDestination", "1 beginbfchar\n<01> <41>\nendbfchar\n", {{1, kA}}},
        {"FirstOfOverlappingRangesWins",
         "2 beginbfrange\n<10> <20> <0041>\n<15> <16> <0061>\nendbfrange\n",
         {{0x15, QStringLiteral("F")}, {0x20, QStringLiteral("Q")}}},
        {"ReversedRangeIsDropped", "1 beginbfrange\n<12> <10> <0041>\nendbfrange\n", {{0x11, QString(QChar(0x11))}}},
        {"OverlongCodeIsDropped", "1 beginbfchar\n<0102030405> <0041>\nendbfchar\n", {{0x02030405, QString(QChar(0xFFFD))}}},
        {"CutOffText", "1 beginbfrange\n<01> <02> [<0041> <00", {{1, QString(QChar(1))}}},
    };
}

class ToUnicodeTable : public testing::TestWithParam<ToUnicodeCase> { };

TEST_P(ToUnicodeTable, MapsCodes)
{
    const ToUnicodeCase &c = GetParam();
    KVPDFCMap cmap;
    cmap.processCMapString(c.cmap);
    // EXPECT rather than ASSERT keeps the loop going after a mismatch, so one run reports every
    // wrong code of the row, each with its number in hex.
    for (const Lookup &lookup : c.lookups)
        EXPECT_EQ(hex(textFor(cmap, lookup.code)), hex(lookup.text)) << "code " << std::hex << lookup.code;
}

// The generator takes each test's name from its row, so a failure names the case instead of an
// index. GoogleTest refuses names with other characters than letters, digits and underscores, and
// duplicates.
INSTANTIATE_TEST_SUITE_P(KVPDFCMapTest, ToUnicodeTable, testing::ValuesIn(toUnicodeCases()),
                         [](const testing::TestParamInfo<ToUnicodeCase> &info) { return std::string(info.param.name); });

// appendText gives some text even for an unmapped code, so its result cannot tell whether the map
// had an entry. maps and isEmpty answer that question.
TEST(KVPDFCMapTest, MapsAnswersWhetherTheMapSaysAnything)
{
    KVPDFCMap cmap;
    EXPECT_TRUE(cmap.isEmpty());
    cmap.processCMapString("1 beginbfchar <01> <0041> endbfchar 1 beginbfrange <10> <11> [<0061>] endbfrange");
    EXPECT_FALSE(cmap.isEmpty());
    EXPECT_TRUE(cmap.maps(1));
    EXPECT_TRUE(cmap.maps(0x10));
    EXPECT_FALSE(cmap.maps(0x11)); // the array ends before it
    EXPECT_FALSE(cmap.maps(2));
    // The data is UTF-16 with the high byte first, whatever the machine's order, unlike what hex
    // above dumps. For a code without an entry it is the code's own two bytes, as with 0x1234.
    EXPECT_EQ(cmap.stringDataForGlyph(1), QByteArray::fromHex("0041"));
    EXPECT_EQ(cmap.stringDataForGlyph(0x1234), QByteArray::fromHex("1234"));
}

TEST(KVPDFCMapTest, ReadsACompressedStream)
{
    // The map sends 0x41 to "X" and not to "A" on purpose of the check: an unread map would fall
    // back to the code itself, which is "A", and the test could not tell the difference.
    const QByteArray text = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                            "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                            "1 begincodespacerange <00> <FF> endcodespacerange\n"
                            "1 beginbfchar <41> <0058> endbfchar\nendcmap CMapName currentdict /CMap defineresource pop end end\n";
    std::shared_ptr<KVPDFCMap> cmap = KVPDFCMap::cmapWithStream(KVPDFObjectStream::streamByDeflatingData(text));
    ASSERT_TRUE(cmap);
    EXPECT_EQ(textFor(*cmap, 0x41), QStringLiteral("X"));
}

TEST(KVPDFCMapTest, UndecodableStreamGivesAnEmptyMapAndALogLine)
{
    // Exactly 20 bytes, matching the /Length in the dictionary, so it is the content that fails to
    // inflate and not the length that is wrong.
    const QByteArray junk = "this is not deflated";
    auto dictionary = dictionaryFrom("<< /Filter /FlateDecode /Length 20 >>");
    ASSERT_TRUE(dictionary);
    auto stream = KVPDFObjectStream::streamWithDictionary(dictionary, junk, {0, uint64_t(junk.size())});
    // The capture begins after the stream is made, so the line looked for comes from reading it as
    // a CMap.
    KVPDFLogCapture log;
    std::shared_ptr<KVPDFCMap> cmap = KVPDFCMap::cmapWithStream(stream);
    ASSERT_TRUE(cmap);
    EXPECT_TRUE(cmap->isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("does not decode")));
    // With the map empty, the code falls back to itself: 0x41 is "A". A broken ToUnicode stream
    // thus still leaves readable text for codes that happen to equal their characters.
    EXPECT_EQ(textFor(*cmap, 0x41), kA);
}

// ---- Encoding CMaps ----------------------------------------------------------------------

struct Split {
    // One code as cut from a string. The length is kept beside the value because the value alone
    // loses leading zeros: byte 41 and bytes 00 41 are both 0x41.
    uint32_t code;
    int length;
    bool inCodeSpace;
    uint32_t cid;
};

// Cuts the bytes the way a text string would be read. nextCode moves position on by the length it
// found; the loop ends only because it takes at least one byte each time, even where no code
// begins.
std::vector<Split> split(const KVPDFEncodingCMap &cmap, const QByteArray &bytes)
{
    std::vector<Split> codes;
    qsizetype position = 0;
    while (position < bytes.size()) {
        int length = 0;
        const uint32_t code = cmap.nextCode(bytes, position, &length);
        codes.push_back({code, length, cmap.inCodeSpace(code, length), cmap.cidForCode(code)});
    }
    return codes;
}

// Writes each code as hex value, length, "!" if it is outside the code space, and CID, as in
// "93fa/2->3284 fd/1!->0 ". Comparing such strings shows the whole split at a glance when a test
// fails, and spares Split an equality operator.
std::string describe(const std::vector<Split> &codes)
{
    std::string out;
    for (const Split &s : codes) {
        out += QStringLiteral("%1/%2%3->%4 ")
                   .arg(s.code, 0, 16)
                   .arg(s.length)
                   .arg(s.inCodeSpace ? "" : "!")
                   .arg(s.cid)
                   .toStdString();
    }
    return out;
}

TEST(KVPDFEncodingCMapTest, ShiftJISSplitsOneAndTwoByteCodes)
{
    std::shared_ptr<KVPDFEncodingCMap> cmap = KVPDFEncodingCMap::cmapWithName("90ms-RKSJ-H");
    ASSERT_TRUE(cmap) << "poppler-data is missing";
    EXPECT_FALSE(cmap->isVertical());
    EXPECT_FALSE(cmap->isIdentity());
    EXPECT_EQ(cmap->registry(), QStringLiteral("Adobe"));
    EXPECT_EQ(cmap->ordering(), QStringLiteral("Japan1"));
    // "A", a two-byte kanji, a half-width katakana (one byte from A0..DF), a control byte
    // (notdefrange), then bytes that start no code: FD, and a lead byte 81 whose next byte
    // (20) cannot follow it.
    const QByteArray bytes = QByteArray::fromHex("41" "93fa" "b1" "05" "fd" "8120");
    // The eight bytes give seven codes. After the lead byte 81 fails to pair with 20, only 81 is
    // given up; 20 is read again as a code of its own, so one bad byte does not swallow the valid
    // one behind it.
    EXPECT_EQ(describe(split(*cmap, bytes)), describe({{0x41, 1, true, 264},
                                                       {0x93fa, 2, true, 3284},
                                                       {0xb1, 1, true, 343},
                                                       {0x05, 1, true, 231},
                                                       {0xfd, 1, false, 0},
                                                       {0x81, 1, false, 0},
                                                       {0x20, 1, true, 231}}));
}

// Text from a composite font takes two steps: the encoding turns bytes into codes and codes into
// CIDs, and the collection's map turns CIDs into Unicode. The collection's dictionary is built
// from the registry and ordering the encoding states, so the two maps cannot be mismatched.
TEST(KVPDFEncodingCMapTest, ShiftJISTextThroughTheCollectionGivesUnicode)
{
    std::shared_ptr<KVPDFEncodingCMap> encoding = KVPDFEncodingCMap::cmapWithName("90ms-RKSJ-H");
    ASSERT_TRUE(encoding) << "poppler-data is missing";
    auto info = dictionaryFrom("<< /Registry (" + encoding->registry().toLatin1() + ") /Ordering (" + encoding->ordering().toLatin1()
                               + ") /Supplement 2 >>");
    std::shared_ptr<KVPDFCMap> unicode = KVPDFCMap::cmapWithCIDSystemInfo(info);
    ASSERT_TRUE(unicode);
    ASSERT_FALSE(unicode->isEmpty());
    const QByteArray shiftJIS = QByteArray::fromHex("93fa967b8cea836583588367");
    QString text;
    // The second map is asked for the CID, not the code; the codes here are Shift-JIS values and
    // mean nothing to it. The twelve bytes split into six codes, and appendText strings their
    // characters together.
    for (const Split &s : split(*encoding, shiftJIS))
        unicode->appendText(s.cid, text);
    EXPECT_EQ(text, QStringLiteral("日本語テスト"));
}

TEST(KVPDFEncodingCMapTest, UsecmapPullsInTheBaseAndTheOwnEntriesWin)
{
    std::shared_ptr<KVPDFEncodingCMap> horizontal = KVPDFEncodingCMap::cmapWithName("90ms-RKSJ-H");
    std::shared_ptr<KVPDFEncodingCMap> vertical = KVPDFEncodingCMap::cmapWithName("90ms-RKSJ-V");
    ASSERT_TRUE(horizontal && vertical) << "poppler-data is missing";
    EXPECT_TRUE(vertical->isVertical());
    // The vertical map states only what differs (81 41, the ideographic comma, turns); the
    // rest, code spaces included, comes from the horizontal map.
    EXPECT_EQ(vertical->cidForCode(0x8141), 7887u);
    EXPECT_EQ(horizontal->cidForCode(0x8141), 634u);
    EXPECT_EQ(vertical->cidForCode(0x93fa), horizontal->cidForCode(0x93fa));
    // Splitting 41 and 81 41 correctly needs both the one-byte and the two-byte code spaces, which
    // the vertical map gets from its base.
    EXPECT_EQ(describe(split(*vertical, QByteArray::fromHex("418141"))), describe({{0x41, 1, true, 264}, {0x8141, 2, true, 7887}}));
}

TEST(KVPDFEncodingCMapTest, IdentityReadsTwoByteCodesAndLeavesAnOddByteOutside)
{
    for (bool verticalMap : {false, true}) {
        std::shared_ptr<KVPDFEncodingCMap> cmap = KVPDFEncodingCMap::cmapWithName(verticalMap ? "Identity-V" : "Identity-H");
        ASSERT_TRUE(cmap);
        EXPECT_TRUE(cmap->isIdentity());
        EXPECT_EQ(cmap->isVertical(), verticalMap);
        // Five bytes make two full codes and a lone 42. That last byte is still taken, with length
        // 1 and marked as outside, so the reader reaches the end of the string; its CID is its own
        // value, as for the others.
        EXPECT_EQ(describe(split(*cmap, QByteArray::fromHex("0041" "ffff" "42"))),
                  describe({{0x41, 2, true, 0x41}, {0xffff, 2, true, 0xffff}, {0x42, 1, false, 0x42}}));
    }
}

// One row of the encoding table: a CMap's text, a string to cut with it, and the complete list of
// codes expected. An extra or missing code fails the row as much as a wrong CID.
struct EncodingTextCase {
    const char *name;
    QByteArray cmap;
    QByteArray bytes;
    std::vector<Split> codes;
};

std::vector<EncodingTextCase> encodingTextCases()
{
    // CIDs count up from the start of a cidrange: <0000> at 100 gives 0x0f the CID 115 and 0x11
    // the CID 117, while 0x10 between them takes 5 from the later cidchar. A notdefrange does not
    // count up: 0x05 gets 1, not 6. A code inside the code space without an entry gets CID 0.
    // Without a code space two bytes are read at a time and marked as outside. In
    // HostileCIDsAreDropped the negative and the oversized start lose only their own ranges; <40>
    // at 7 still gives 0x45 the CID 12.
    return {
        {"LaterEntriesCutEarlierRanges",
         "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
         "1 begincidrange <0000> <00ff> 100 endcidrange\n1 begincidchar <0010> 5 endcidchar\n",
         QByteArray::fromHex("000f" "0010" "0011" "0100"),
         {{0x0f, 2, true, 115}, {0x10, 2, true, 5}, {0x11, 2, true, 117}, {0x100, 2, true, 0}}},
        {"NotdefRangeForUnmappedCodes",
         "1 begincodespacerange <00> <FF> endcodespacerange 1 beginnotdefrange <00> <1f> 1 endnotdefrange "
         "1 begincidrange <20> <7e> 32 endcidrange",
         QByteArray::fromHex("05" "41"),
         {{0x05, 1, true, 1}, {0x41, 1, true, 65}}},
        {"EntriesOnOneLineAndOverLines",
         "2 begincodespacerange <00> <7f> <8000>\n<ffff> endcodespacerange 2 begincidchar <41> 1 <8000>\n2 endcidchar",
         QByteArray::fromHex("41" "8000" "7f"),
         {{0x41, 1, true, 1}, {0x8000, 2, true, 2}, {0x7f, 1, true, 0}}},
        {"NoCodeSpaceReadsTwoBytes",
         "1 begincidrange <0000> <ffff> 0 endcidrange",
         QByteArray::fromHex("0102" "03"),
         {{0x102, 2, false, 0x102}, {0x03, 1, false, 3}}},
        {"MismatchedCodeSpaceIsDropped",
         "2 begincodespacerange <00> <ffff> <00> <7f> endcodespacerange",
         QByteArray::fromHex("80" "41"),
         {{0x80, 1, false, 0}, {0x41, 1, true, 0}}},
        {"HostileCIDsAreDropped",
         "1 begincodespacerange <00> <ff> endcodespacerange 3 begincidrange <00> <10> -5 <20> <30> 99999999999 <40> <50> 7 "
         "endcidrange",
         QByteArray::fromHex("05" "25" "45"),
         {{0x05, 1, true, 0}, {0x25, 1, true, 0}, {0x45, 1, true, 12}}},
    };
}

class EncodingTextTable : public testing::TestWithParam<EncodingTextCase> { };

TEST_P(EncodingTextTable, SplitsAndMaps)
{
    const EncodingTextCase &c = GetParam();
    std::shared_ptr<KVPDFEncodingCMap> cmap = KVPDFEncodingCMap::cmapWithText(c.cmap);
    ASSERT_TRUE(cmap);
    EXPECT_EQ(describe(split(*cmap, c.bytes)), describe(c.codes));
}

INSTANTIATE_TEST_SUITE_P(KVPDFEncodingCMapTest, EncodingTextTable, testing::ValuesIn(encodingTextCases()),
                         [](const testing::TestParamInfo<EncodingTextCase> &info) { return std::string(info.param.name); });

TEST(KVPDFEncodingCMapTest, StatesWritingModeAndSystemInfoOfItsText)
{
    // Here the text itself states writing mode and collection, the latter in the PostScript form
    // with def after each key. The next test takes the same facts from the stream's dictionary
    // instead.
    std::shared_ptr<KVPDFEncodingCMap> cmap = KVPDFEncodingCMap::cmapWithText(
        "/CIDSystemInfo 3 dict dup begin /Registry (Adobe) def /Ordering (Korea1) def /Supplement 2 def end def\n"
        "/WMode 1 def 1 begincodespacerange <00> <ff> endcodespacerange");
    ASSERT_TRUE(cmap);
    EXPECT_TRUE(cmap->isVertical());
    EXPECT_EQ(cmap->registry(), QStringLiteral("Adobe"));
    EXPECT_EQ(cmap->ordering(), QStringLiteral("Korea1"));
}

TEST(KVPDFEncodingCMapTest, EmbeddedStreamUsesItsBaseAndDictionary)
{
    // The text holds one entry and nothing else, so what else the test sees must come from the
    // dictionary: /UseCMap supplies Identity-H, hence 0x42 maps to 0x42, while 0x41 gets 9 from
    // the text. /WMode 1 makes the map vertical although its base is horizontal.
    const QByteArray text = "1 begincidchar <0041> 9 endcidchar";
    auto dictionary = dictionaryFrom("<< /UseCMap /Identity-H /WMode 1 /CIDSystemInfo << /Registry (Adobe) /Ordering (GB1) >> >>");
    ASSERT_TRUE(dictionary);
    auto stream = KVPDFObjectStream::streamWithDictionary(dictionary, text, {0, uint64_t(text.size())});
    std::shared_ptr<KVPDFEncodingCMap> cmap = KVPDFEncodingCMap::cmapWithStream(stream);
    ASSERT_TRUE(cmap);
    EXPECT_TRUE(cmap->isVertical());
    EXPECT_EQ(cmap->ordering(), QStringLiteral("GB1"));
    EXPECT_EQ(cmap->cidForCode(0x41), 9u);
    EXPECT_EQ(cmap->cidForCode(0x42), 0x42u);
}

TEST(KVPDFCMapNamesTest, NamesAndUsecmapNeverReplaceTheOwnEntries)
{
    // A ToUnicode map named like a predefined one, using one the folder lacks: its entries are
    // the text, and the usecmap is reported with the stream's number. As an encoding CMap the
    // same text states a code space but maps no code to a CID: it is no encoding.
    const QByteArray text = "/CMapName /Adobe-Identity-UCS2 def /Adobe-Identity-UCS2 usecmap\n"
                            "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
                            "1 beginbfchar <0041> <0058> endbfchar 1 beginbfrange <0061> <0063> <0078> endbfrange";
    auto dictionary = dictionaryFrom("<< >>");
    ASSERT_TRUE(dictionary);
    auto stream = KVPDFObjectStream::streamWithDictionary(dictionary, text, {0, uint64_t(text.size())});
    // Gives the stream a number to be recognized by, so that the warning can be checked for
    // pointing at the right object.
    stream->setObjectNumber(7);
    KVPDFLogCapture log;
    std::shared_ptr<KVPDFCMap> cmap = KVPDFCMap::cmapWithStream(stream);
    ASSERT_TRUE(cmap);
    EXPECT_EQ(textFor(*cmap, 0x41), QStringLiteral("X"));
    EXPECT_EQ(textFor(*cmap, 0x62), QStringLiteral("y"));
    // The record itself is needed for its object number, which log.contains could not give.
    const auto used = std::find_if(log.records.begin(), log.records.end(),
                                   [](const KVPDFWarning &w) { return w.message.contains(QLatin1String("uses CMap Adobe-Identity-UCS2")); });
    // Must be an ASSERT: the next line dereferences the iterator, which is not allowed at the end
    // of the list.
    ASSERT_NE(used, log.records.end());
    EXPECT_EQ(used->objectNumber, 7u);

    std::shared_ptr<KVPDFEncodingCMap> encoding = KVPDFEncodingCMap::cmapWithStream(stream);
    ASSERT_TRUE(encoding);
    EXPECT_FALSE(encoding->isEncoding());
    EXPECT_TRUE(log.contains(QStringLiteral("No predefined CMap Adobe-Identity-UCS2 to use")));
    // An unknown usecmap before its own code space and CIDs leaves both standing.
    std::shared_ptr<KVPDFEncodingCMap> own = KVPDFEncodingCMap::cmapWithText(
        "/No-Such-CMap usecmap 1 begincodespacerange <00> <FF> endcodespacerange 1 begincidrange <20> <7E> 1 endcidrange");
    ASSERT_TRUE(own);
    EXPECT_TRUE(own->isEncoding());
    // 0x41 lies 0x21 after the range's start 0x20, and the range starts at CID 1, so the sum is
    // 0x22.
    EXPECT_EQ(own->cidForCode(0x41), 0x22u);
    // The stated code space has one-byte codes, so reading "A" moves the position to 1. Had the
    // failed usecmap cost the map its code space, two bytes would have been read, as in
    // NoCodeSpaceReadsTwoBytes.
    qsizetype position = 0;
    own->nextCode("AB", position);
    EXPECT_EQ(position, 1);
}

TEST(KVPDFEncodingCMapTest, UnknownOrUnsafeNamesGiveNothing)
{
    // A name must be a bare file name. "Adobe-Japan1/90ms-RKSJ-H" is refused for its folder part,
    // although the plain 90ms-RKSJ-H is found by the tests above.
    for (const char *name : {"No-Such-CMap-H", "../Adobe-Japan1/90ms-RKSJ-H", "Adobe-Japan1/90ms-RKSJ-H", "", ".."})
        EXPECT_FALSE(KVPDFEncodingCMap::cmapWithName(name)) << name;
}

// ---- The predefined folder ---------------------------------------------------------------

TEST(KVPDFPredefinedCMapsTest, EachFileIsReadOnce)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The collection's map is looked up by registry and ordering joined with a hyphen, once as the
    // folder and once, with -UCS2 added, as the file.
    ASSERT_TRUE(writeFile(folder.filePath("Test-Order/Test-Order-UCS2"), "1 beginbfchar <0001> <0041> endbfchar"));
    // Declared after the temporary folder and so destroyed before it: the setting is back on the
    // old path by the time the files are deleted.
    PredefinedFolder predefined(folder.path());
    auto info = dictionaryFrom("<< /Registry (Test) /Ordering (Order) /Supplement 0 >>");
    // The counter runs for the whole process and earlier tests have already raised it, so only the
    // difference from here on says anything.
    const int before = kvpdf::predefinedcmaps::filesRead();
    std::shared_ptr<KVPDFCMap> first = KVPDFCMap::cmapWithCIDSystemInfo(info);
    EXPECT_EQ(kvpdf::predefinedcmaps::filesRead(), before + 1);
    std::shared_ptr<KVPDFCMap> second = KVPDFCMap::cmapWithCIDSystemInfo(info);
    EXPECT_EQ(kvpdf::predefinedcmaps::filesRead(), before + 1);
    EXPECT_EQ(textFor(*first, 1), kA);
    EXPECT_EQ(textFor(*second, 1), kA);
    // Each call builds a map of its own; what the cache saves is reading the file again.
    EXPECT_NE(first, second);
    // A missing file is remembered as missing.
    auto missing = dictionaryFrom("<< /Registry (Test) /Ordering (Missing) /Supplement 0 >>");
    // A collection without a file gives an empty map rather than null, which is why the result can
    // be used directly.
    EXPECT_TRUE(KVPDFCMap::cmapWithCIDSystemInfo(missing)->isEmpty());
    EXPECT_FALSE(kvpdf::predefinedcmaps::text("Test-Missing", "Test-Missing-UCS2"));
    // Neither of the two lookups of the missing file raises the count; it still stands at the one
    // file read above.
    EXPECT_EQ(kvpdf::predefinedcmaps::filesRead(), before + 1);
}

TEST(KVPDFPredefinedCMapsTest, NamesFromFilesStayInsideTheFolder)
{
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    ASSERT_TRUE(writeFile(outside.filePath("secret-UCS2"), "1 beginbfchar <0001> <0041> endbfchar"));
    ASSERT_TRUE(writeFile(outside.filePath("cmaps/A-B/A-B-UCS2"), "1 beginbfchar <0001> <0042> endbfchar"));
    // Only the cmaps subfolder is made the predefined folder, so secret-UCS2 lies one level above
    // it.
    PredefinedFolder predefined(outside.filePath("cmaps"));
    for (const QByteArray &info : {QByteArray("<< /Registry (../..) /Ordering (x) >>"),
                                   QByteArray("<< /Registry (A/..) /Ordering (B) >>")}) {
        std::shared_ptr<KVPDFCMap> cmap = KVPDFCMap::cmapWithCIDSystemInfo(dictionaryFrom(info));
        ASSERT_TRUE(cmap);
        EXPECT_TRUE(cmap->isEmpty()) << info.constData();
    }
    // The counter-check: in the same folder a plain registry and ordering do find their map, so
    // the empty maps above are owed to the names and not to a wrongly set folder.
    EXPECT_FALSE(KVPDFCMap::cmapWithCIDSystemInfo(dictionaryFrom("<< /Registry (A) /Ordering (B) >>"))->isEmpty());
}

TEST(KVPDFPredefinedCMapsTest, UsecmapLoopsEnd)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Each file names the other in its usecmap, so following them blindly would never end. Each
    // also has an entry of its own, and both must survive: 0x41 from the file asked for, 0x42 from
    // the one it uses.
    ASSERT_TRUE(writeFile(folder.filePath("X-Y/Loop-A"), "/Loop-B usecmap 1 begincodespacerange <00> <ff> endcodespacerange "
                                                         "1 begincidchar <41> 1 endcidchar"));
    ASSERT_TRUE(writeFile(folder.filePath("X-Y/Loop-B"), "/Loop-A usecmap 1 begincidchar <42> 2 endcidchar"));
    PredefinedFolder predefined(folder.path());
    // Set up before the map is loaded, since the warning about the depth of the chain is written
    // while the usecmaps are followed.
    KVPDFLogCapture log;
    std::shared_ptr<KVPDFEncodingCMap> cmap = KVPDFEncodingCMap::cmapWithName("Loop-A");
    ASSERT_TRUE(cmap);
    EXPECT_EQ(cmap->cidForCode(0x41), 1u);
    EXPECT_EQ(cmap->cidForCode(0x42), 2u);
    EXPECT_TRUE(log.contains(QStringLiteral("levels")));
}

TEST(KVPDFPredefinedCMapsTest, SetDirectoryTakesEffectAtOnce)
{
    // The path does not exist, and setDirectory takes it all the same; the lookups are what come
    // back empty.
    PredefinedFolder predefined(QStringLiteral("/nonexistent-folder"));
    EXPECT_EQ(kvpdf::predefinedcmaps::directory(), QStringLiteral("/nonexistent-folder"));
    // Tests above load this very name from the usual folder. If they ran in the same process, a
    // cache that outlived the change of folder would still answer with its text.
    EXPECT_FALSE(kvpdf::predefinedcmaps::textNamed(QStringLiteral("90ms-RKSJ-H")));
}

} // namespace
