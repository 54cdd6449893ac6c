// The generated font tables and their lookups: the committed tables are what the generator makes
// today, and the values that text decoding and width measuring depend on hold.
#include "KVPDFFontTables.h"
#include "support/FolivoTestPaths.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// The root is found by climbing two levels from the test data directory, so moving that directory
// to another depth breaks both the script path and the committed file's path built from it.
const QString kSourceRoot = (FOLIVO_TEST_DATA + QStringLiteral("/../.."));

// Measures the name with strlen, so it can't take null; the null case below calls glyphNameRow
// directly. Gives -1 for an unknown name.
long row(const char *name) { return kvpdf::glyphNameRow(name, std::strlen(name)); }

// Turns the lookup's count and buffer into a string: empty for an unknown name, one unit for most
// code points, two for a surrogate pair.
std::u16string unicodeOf(const char *name)
{
    // Two units are enough for any single code point. The 0xFFFF filling makes a count larger than
    // what was written show up as a noncharacter instead of as stray memory.
    char16_t out[2] = {0xFFFF, 0xFFFF};
    int count = kvpdf::glyphNameUnicode(name, std::strlen(name), out);
    return std::u16string(out, out + count);
}

// Building a std::string from null is undefined, so null becomes visible text; two nulls then
// compare equal and a lone null fails with a readable message.
std::string str(const char *text) { return text ? text : "(null)"; }

TEST(KVPDFFontTablesTest, CommittedTablesEqualAFreshGeneration)
{
    // The fresh output goes to a directory that is deleted with this object, so the source tree
    // stays untouched.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fresh = dir.filePath("KVPDFFontTables.cpp");
    QProcess python;
    python.start("/usr/bin/python3", {kSourceRoot + "/scripts/generate-font-tables.py", fresh});
    // The limit is 60 seconds. An interpreter that fails to start also gives false here, before
    // the exit code is read.
    ASSERT_TRUE(python.waitForFinished(60000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();

    QFile committedFile(kSourceRoot + "/engine/font/KVPDFFontTables.cpp");
    QFile freshFile(fresh);
    ASSERT_TRUE(committedFile.open(QIODevice::ReadOnly));
    ASSERT_TRUE(freshFile.open(QIODevice::ReadOnly));
    // Compares raw bytes, line endings included. Testing the boolean keeps a mismatch from
    // printing both whole files.
    EXPECT_TRUE(committedFile.readAll() == freshFile.readAll())
        << "engine/font/KVPDFFontTables.cpp is stale: run /usr/bin/python3 scripts/generate-font-tables.py";
}

TEST(KVPDFFontTablesTest, EncodingsGiveTheirUnits)
{
    // Each table is indexed directly by the byte code, and 0 marks a code without a unit. The same
    // byte differs by table: 0x0A is empty in Standard but passes through as 0x0A in Mac, and 0x80
    // is empty, U+00C4 or U+20AC.
    struct Case {
        const char *table;
        const char16_t *units;
        int code;
        char16_t expected;
    } cases[] = {
        {"Standard", KVPDFFontStdToUnicode, 0x27, u'\u2019'},
        {"Standard", KVPDFFontStdToUnicode, 0x60, u'\u2018'},
        {"Standard", KVPDFFontStdToUnicode, 0x41, u'A'},
        {"Standard", KVPDFFontStdToUnicode, 0x0A, 0},
        {"Standard", KVPDFFontStdToUnicode, 0x7F, 0},
        {"Standard", KVPDFFontStdToUnicode, 0x80, 0},
        {"Standard", KVPDFFontStdToUnicode, 0xAE, u'\uFB01'},
        {"Standard", KVPDFFontStdToUnicode, 0xE1, u'\u00C6'},
        {"Mac", KVPDFFontMacToUnicode, 0x0A, 0x0A},
        {"Mac", KVPDFFontMacToUnicode, 0x80, u'\u00C4'},
        {"Mac", KVPDFFontMacToUnicode, 0xDB, u'\u20AC'},
        {"Mac", KVPDFFontMacToUnicode, 0xF0, u'\uF8FF'},
        {"Win", KVPDFFontWinToUnicode, 0x09, 0x09},
        {"Win", KVPDFFontWinToUnicode, 0x7F, 0x7F},
        {"Win", KVPDFFontWinToUnicode, 0x80, u'\u20AC'},
        {"Win", KVPDFFontWinToUnicode, 0x81, 0},
        {"Win", KVPDFFontWinToUnicode, 0x8D, 0},
        {"Win", KVPDFFontWinToUnicode, 0x8F, 0},
        {"Win", KVPDFFontWinToUnicode, 0x90, 0},
        {"Win", KVPDFFontWinToUnicode, 0x9D, 0},
        {"Win", KVPDFFontWinToUnicode, 0x92, u'\u2019'},
        {"Win", KVPDFFontWinToUnicode, 0xE9, u'\u00E9'},
    };
    // The casts make a mismatch print as numbers rather than as characters.
    for (const Case &c : cases)
        EXPECT_EQ(int(c.units[c.code]), int(c.expected)) << c.table << " code " << c.code;
}

// A name leads to a row, and that row indexes the parallel name and unit arrays. A known name may
// still have no unit: Semibold and .null have rows whose unit is 0, which is different from the -1
// of an unknown name.
TEST(KVPDFFontTablesTest, GlyphRowsCarryTheirUnits)
{
    struct Case {
        const char *name;
        char16_t expected;
    } cases[] = {
        {"space", u' '},
        {"quoteright", u'\u2019'},
        {"quoteleft", u'\u2018'},
        {"quotesingle", u'\''},
        {"grave", u'`'},
        {"hyphen", u'-'},
        {"minus", u'\u2212'},
        {"macron", u'\u00AF'},
        {"mu", u'\u00B5'},
        {"periodcentered", u'\u00B7'},
        {"fraction", u'\u2044'},
        {"bullet", u'\u2022'},
        {"Euro", u'\u20AC'},
        {"afii00208", u'\u2015'},
        {"afii61664", u'\u200C'},
        {"Delta", u'\u2206'},
        {"Omega", u'\u2126'},
        {"Scedilla", u'\u015E'},
        {"tcommaaccent", u'\u0163'},
        {"fi", u'\uFB01'},
        {"fl", u'\uFB02'},
        {"ff", u'\uFB00'},
        {"dollaroldstyle", u'\uF724'},
        {"Asmall", u'\uF761'},
        {"Acute", u'\uF6C9'},
        {"dotlessj", u'\uF6BE'},
        {"copyrightsans", u'\uF8E9'},
        {"Semibold", 0},
        {".null", 0},
        {"nonbreakingspace", u'\u00A0'},
        {"apple", u'\uF8FF'},
    };
    for (const Case &c : cases) {
        long r = row(c.name);
        // A row of -1 would index before the array, so this has to stop the test instead of only
        // recording a failure.
        ASSERT_GE(r, 0) << c.name;
        EXPECT_EQ(int(KVPDFFontPSGlyphUnicode[r]), int(c.expected)) << c.name;
    }
    // Row 1 is the fallback unit for names the table lacks; the standard strings keep their order.
    EXPECT_EQ(row(".notdef"), 0);
    EXPECT_EQ(row("space"), 1);
    // Semibold closes CFF's standard strings, numbered 0 to 390, so a row inserted before it would
    // break the match between row and string number.
    EXPECT_EQ(row("Semibold"), 390);
    EXPECT_EQ(std::string(KVPDFFontPSGlyphNames[KVPDFFontPSGlyphCount - 1]), "apple");
    EXPECT_EQ(row("foo"), -1);
    EXPECT_EQ(row(""), -1);
    // Null with length zero must be answered as unknown, without being read.
    EXPECT_EQ(kvpdf::glyphNameRow(nullptr, 0), -1);
    // The length counts, not a terminating zero: "spaceX" cut to five is "space".
    EXPECT_EQ(kvpdf::glyphNameRow("spaceX", 5), 1);
}

// The uni form takes hex digits of either case in complete groups of four and yields only the
// first group: uni00410042 gives A, yet uni0041004 and uni00410G42 are rejected for their second
// group. The u form refuses lowercase digits, so u00e9 and uface stay unknown. Both refuse
// surrogates, and a suffix after a dot is dropped.
TEST(KVPDFFontTablesTest, GlyphNamesOfTheUniAndUFormsGiveTheirCodePoints)
{
    // u1F600 shows the two-unit result: 0x1F600 less 0x10000 is 0xF600, whose high ten bits give
    // 0xD83D and low ten bits 0xDE00.
    struct Case {
        const char *name;
        std::u16string expected; // empty: unknown
    } cases[] = {
        {"quoteright", u"\u2019"},
        {"uni0041", u"A"},
        {"uni00e9", u"\u00E9"},
        {"uni00410042", u"A"},
        {"uni0041.sc", u"A"},
        {"u0041", u"A"},
        {"u1F600", u"\U0001F600"},
        {"u10FFFF", u"\U0010FFFF"},
        {"u110000", u""},
        {"uniD800", u""},
        {"uDFFF", u""},
        {"uni004", u""},
        {"uni004G", u""},
        {"uni0041004", u""},
        {"uni00410G42", u""},
        {"u00e9", u""},
        {"uface", u""},
        {"u12345678", u""},
        {"foo", u""},
        {"", u""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(unicodeOf(c.name), c.expected) << c.name;
}

// The order differs from ASCII at a few codes: in Helvetica 0x2D holds the minus, 584 wide, while
// the hyphen, 333 wide, sits at 0xAD. Font names must match exactly, so Arial, helvetica and the
// spaced Zapf Dingbats have no table.
TEST(KVPDFFontTablesTest, StandardWidthTablesFollowISOLatin1Order)
{
    struct Case {
        const char *font;
        int code;
        int width; // -1: no table for the name
    } cases[] = {
        {"Helvetica", 0x20, 278},
        {"Helvetica", 0x27, 222},
        {"Helvetica", 0x41, 667},
        {"Helvetica", 0x60, 222},
        {"Helvetica", 0x2D, 584},
        {"Helvetica", 0xAD, 333},
        {"Helvetica", 0xA0, 278},
        {"Helvetica", 0x90, 278},
        {"Helvetica", 0x80, 0},
        {"Helvetica-Oblique", 0x27, 222},
        {"Helvetica-Bold", 0x41, 722},
        {"Helvetica-BoldOblique", 0x41, 722},
        {"Times-Roman", 0x20, 250},
        {"Times-Bold", 0x41, 722},
        {"Times-Italic", 0x41, 611},
        {"Times-BoldItalic", 0x41, 667},
        {"Courier", 0x41, 600},
        {"Courier-Bold", 0x9F, 600},
        {"Courier-Oblique", 0xFF, 600},
        {"Courier-BoldOblique", 0x1F, 0},
        {"Symbol", 0x20, 250},
        {"Symbol", 0x41, 722}, // Alpha: Symbol and ZapfDingbats by their own encodings
        {"Symbol", 0xB5, 713},
        {"ZapfDingbats", 0x20, 278},
        {"ZapfDingbats", 0xA0, 0},
        {"ZapfDingbats", 0x41, 692},
        {"ZapfDingbats", 0x4B, 841},
        {"Arial", 0x20, -1},
        {"helvetica", 0x20, -1},
        {"Zapf Dingbats", 0x20, -1},
    };
    for (const Case &c : cases) {
        const int32_t *table = kvpdf::standardWidthTable(c.font, std::strlen(c.font));
        // The -1 is a marker of this test and never a table value; a code without a glyph has
        // width 0, as Helvetica's 0x80 does.
        if (c.width < 0) {
            EXPECT_EQ(table, nullptr) << c.font;
            continue;
        }
        ASSERT_NE(table, nullptr) << c.font;
        EXPECT_EQ(table[c.code], c.width) << c.font << " code " << c.code;
    }
    // Compares addresses: the oblique face shares the upright face's array.
    EXPECT_EQ(kvpdf::standardWidthTable("Helvetica-Oblique", 17), KVPDFFontHelveticaWidths);
}

// Symbol's and ZapfDingbats' own encodings: the names their AFMs give each code, the text those
// names stand for, and the font names (with a subset tag or as a metric twin) that read through them.
TEST(KVPDFFontTablesTest, SymbolAndDingbatsFontsReadThroughTheirOwnEncodings)
{
    const kvpdf::KVPDFBuiltInEncoding *symbol = kvpdf::builtInEncodingForFontName("Symbol", 6);
    const kvpdf::KVPDFBuiltInEncoding *dingbats = kvpdf::builtInEncodingForFontName("ZapfDingbats", 12);
    ASSERT_NE(symbol, nullptr);
    ASSERT_NE(dingbats, nullptr);
    // The encoding must point at the shared width array itself, not at an equal copy.
    EXPECT_EQ(symbol->widths, KVPDFFontSymbolWidths);
    EXPECT_EQ(dingbats->widths, KVPDFFontZapfDingbatsWidths);
    struct Case {
        const kvpdf::KVPDFBuiltInEncoding *encoding;
        int code;
        const char *name; // nullptr: no glyph at the code
        char16_t unit;
    } cases[] = {
        {symbol, 0x20, "space", 0x0020},     {symbol, 0x41, "Alpha", 0x0391},   {symbol, 0x61, "alpha", 0x03B1},
        {symbol, 0x44, "Delta", 0x2206},     {symbol, 0x57, "Omega", 0x2126},   {symbol, 0x6D, "mu", 0x00B5},
        {symbol, 0x2D, "minus", 0x2212},     {symbol, 0xE5, "summation", 0x2211}, {symbol, 0xB4, "multiply", 0x00D7},
        {symbol, 0x60, "radicalex", 0xF8E5}, {symbol, 0xA0, "Euro", 0x20AC},    {symbol, 0x7F, nullptr, 0},
        {dingbats, 0x20, "space", 0x0020},   {dingbats, 0x21, "a1", 0x2701},    {dingbats, 0x48, "a35", 0x2605},
        {dingbats, 0x4B, "a38", 0x272B},     {dingbats, 0xAC, "a120", 0x2460},  {dingbats, 0xFE, "a191", 0x27BE},
        {dingbats, 0xA0, nullptr, 0},        {dingbats, 0x3E, "a7", 0x271E},
    };
    // Checks each code in three directions: to its name, to its unit, and from the name back to
    // the same code.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(str(c.encoding->names[c.code]), str(c.name));
        EXPECT_EQ(int(c.encoding->unicode[c.code]), int(c.unit));
        // A code without a glyph has no name to look up, and strlen can't take null.
        if (c.name)
            EXPECT_EQ(kvpdf::builtInCodeOfGlyph(*c.encoding, c.name, std::strlen(c.name)), c.code);
    }
    // Names belong to one encoding: alpha exists only in Symbol's, a1 only in ZapfDingbats'.
    EXPECT_EQ(kvpdf::builtInCodeOfGlyph(*dingbats, "alpha", 5), -1);
    EXPECT_EQ(kvpdf::builtInCodeOfGlyph(*symbol, "a1", 2), -1);
    // The length bounds the name, so the first five characters of alphabet read as alpha.
    EXPECT_EQ(kvpdf::builtInCodeOfGlyph(*symbol, "alphabet", 5), 0x61);

    // A subset tag is six capitals and a plus sign, so ABCDEF+Symbol matches and abcdef+Symbol
    // doesn't. What remains must be a known name in full: Symbol-Bold isn't treated as Symbol.
    struct Name {
        const char *name;
        const kvpdf::KVPDFBuiltInEncoding *encoding;
    } names[] = {
        {"ABCDEF+Symbol", symbol}, {"SymbolMT", symbol},        {"StandardSymbolsPS", symbol}, {"Dingbats", dingbats},
        {"XYZABC+ZapfDingbats", dingbats}, {"Symbol-Bold", nullptr}, {"abcdef+Symbol", nullptr}, {"Zapf Dingbats", nullptr},
        {"Helvetica", nullptr},    {"", nullptr},
    };
    for (const Name &n : names)
        EXPECT_EQ(kvpdf::builtInEncodingForFontName(n.name, std::strlen(n.name)), n.encoding) << n.name;
}

// Normalising maps aliases and style suffixes to one standard name, case-sensitively and within
// the given length: Arial,Bold cut to 5 is plain Helvetica. ZapfDingbats comes out with a space, a
// spelling that stdAbbreviation and standardWidthTable don't accept.
TEST(KVPDFFontTablesTest, FontNamesNormaliseAndAbbreviate)
{
    struct Case {
        const char *name;
        size_t length;
        const char *expected;
    } normalised[] = {
        {"Arial,Bold", 10, "Helvetica-Bold"},
        {"Arial,Bold", 5, "Helvetica"},
        {"TimesNewRoman,BoldItalic", 24, "Times-BoldItalic"},
        {"TimesNewRomanPS-BoldMT", 22, "Times-Bold"},
        {"Times New Roman", 15, "Times-Roman"},
        {"Helvetica,Italic", 16, "Helvetica-Oblique"},
        {"CourierNewPS-BoldItalicMT", 25, "Courier-BoldOblique"},
        {"ZapfDingbats", 12, "Zapf Dingbats"},
        {"Symbol", 6, "Symbol"},
        {"Verdana", 7, nullptr},
        {"arial", 5, nullptr},
    };
    for (const Case &c : normalised)
        EXPECT_EQ(str(kvpdf::normalizedFontName(c.name, c.length)), str(c.expected)) << c.name;

    struct Pair {
        const char *name;
        const char *abbreviation;
    } pairs[] = {
        {"Times-Roman", "TiRo"}, {"Times-Italic", "TiOb"}, {"Times-BoldItalic", "TiBO"}, {"Helvetica", "Helv"},
        {"Helvetica-BoldOblique", "HeBO"}, {"Courier", "Cour"}, {"Symbol", "Symb"}, {"ZapfDingbats", "ZaDb"},
    };
    // Each pair must hold in both directions, so no two of these fonts may share an abbreviation.
    for (const Pair &p : pairs) {
        EXPECT_EQ(str(kvpdf::stdAbbreviation(p.name, std::strlen(p.name))), p.abbreviation) << p.name;
        EXPECT_EQ(str(kvpdf::nameForStdAbbreviation(p.abbreviation, std::strlen(p.abbreviation))), p.name)
            << p.abbreviation;
    }
    // Aliases aren't resolved here; Arial has to be normalised first to get an abbreviation.
    EXPECT_EQ(kvpdf::stdAbbreviation("Arial", 5), nullptr);
    EXPECT_EQ(kvpdf::stdAbbreviation("Zapf Dingbats", 13), nullptr);
    // The reverse lookup takes abbreviations only, in exact case, and doesn't pass a full name
    // through.
    EXPECT_EQ(kvpdf::nameForStdAbbreviation("Helvetica", 9), nullptr);
    EXPECT_EQ(kvpdf::nameForStdAbbreviation("helv", 4), nullptr);
}

TEST(KVPDFFontTablesTest, FirstLookupsFromManyThreadsAgree)
{
    // The -2 tells a slot no thread wrote from the -1 of a failed lookup. The vector has its final
    // size before the threads start, so their references stay valid.
    std::vector<long> rows(8, -2);
    std::vector<std::thread> threads;
    // Each thread writes only its own element, so no lock is needed; i is captured by value
    // because the loop goes on changing it.
    for (size_t i = 0; i < rows.size(); ++i)
        threads.emplace_back([&rows, i] { rows[i] = row("zeta"); });
    // All threads must be joined before rows is read, and destroying a thread still joinable would
    // terminate the program.
    for (std::thread &t : threads)
        t.join();
    for (long r : rows) {
        ASSERT_GE(r, 0);
        EXPECT_STREQ(KVPDFFontPSGlyphNames[r], "zeta");
    }
}

} // namespace
