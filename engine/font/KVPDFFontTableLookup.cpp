/*
 * Looks up glyph names and font names in the constant tables of KVPDFFontTables.h. A glyph name is
 * tried in the glyph list first, through a hash index built once, and only then parsed as hex
 * digits; one path yields a single code point, the other also splits names at "_" and yields a
 * whole string. Font names select width tables, a built-in encoding or a paired name by exact,
 * case-sensitive comparison. Misses come back as -1, 0, false or nullptr, so callers must test
 * before using a result. Returned pointers refer to static data that the caller must not free.
 */
#include "KVPDFFontTables.h"

#include <algorithm>
#include <mutex>
#include <string_view>
#include <unordered_map>

namespace {

// A null pointer gives an empty view whatever the length says; otherwise exactly `length` bytes
// are read, so names need no terminator.
std::string_view view(const char *text, size_t length)
{
    return text ? std::string_view(text, length) : std::string_view();
}

// Names to their first row. Built on first use by whichever thread gets there; read-only after.
const std::unordered_map<std::string_view, long> &glyphNameIndex()
{
    // The map is never deleted, so lookups stay valid even while static objects are being
    // destroyed at exit. Its keys are views into the name table's own strings, not copies.
    static std::once_flag once;
    static std::unordered_map<std::string_view, long> *index = nullptr;
    std::call_once(once, [] {
        auto *built = new std::unordered_map<std::string_view, long>();
        built->reserve(KVPDFFontPSGlyphCount);
        for (size_t row = 0; row < KVPDFFontPSGlyphCount; ++row)
            built->emplace(KVPDFFontPSGlyphNames[row], long(row)); // emplace keeps the first row
        index = built;
    });
    return *index;
}

int hexDigit(char c, bool allowLower)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (allowLower && c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// True for an empty view, so callers check the length themselves.
bool allHex(std::string_view digits, bool allowLower)
{
    for (char c : digits) {
        if (hexDigit(c, allowLower) < 0)
            return false;
    }
    return true;
}

// The value of at most six hex `digits`, or -1 when one is not a hex digit.
long hexValue(std::string_view digits, bool allowLower)
{
    // Six digits reach at most 0xFFFFFF, which fits even a 32-bit long; longer input could
    // overflow it.
    long value = 0;
    for (char c : digits) {
        int digit = hexDigit(c, allowLower);
        if (digit < 0)
            return -1;
        value = value * 16 + digit;
    }
    return value;
}

// Rejects surrogates and negative values, so a -1 from hexValue can be passed straight in.
bool isScalar(long value) { return value >= 0 && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF); }

// Expects a value that passed isScalar and returns the number of units written. U+1F600 leaves
// 0xF600 after the subtraction: the upper bits 0x3D give 0xD83D, the lower ten bits 0x200 give
// 0xDE00.
int writeUtf16(long codePoint, char16_t out[2])
{
    if (codePoint <= 0xFFFF) {
        out[0] = char16_t(codePoint);
        return 1;
    }
    codePoint -= 0x10000;
    out[0] = char16_t(0xD800 + (codePoint >> 10));
    out[1] = char16_t(0xDC00 + (codePoint & 0x3FF));
    return 2;
}

// "uniXXXX[XXXX...]" (groups of four; the first is taken) and "uXXXX" to "uXXXXXX", each with an
// optional ".suffix". Producers write "uni" with lower-case digits often enough that they are
// accepted there; "u" takes upper case only, so ordinary names such as "uface" stay names.
long codePointOfGlyphName(std::string_view name)
{
    // A name that starts with a dot becomes empty here and ends in -1.
    if (size_t dot = name.find('.'); dot != std::string_view::npos)
        name = name.substr(0, dot);
    if (name.size() >= 7 && name.substr(0, 3) == "uni" && (name.size() - 3) % 4 == 0) {
        // Every group must be hex although only the first is used: "uni0041zzzz" is refused rather
        // than read as "A".
        if (!allHex(name.substr(3), true))
            return -1;
        long value = hexValue(name.substr(3, 4), true);
        return isScalar(value) ? value : -1;
    }
    if (name.size() >= 5 && name.size() <= 7 && name[0] == 'u') {
        long value = hexValue(name.substr(1), false);
        return isScalar(value) ? value : -1;
    }
    return -1;
}

// Linear scan in table order. With `byValue` it matches values and returns the key, so when
// several keys share a value the first one listed wins.
const char *lookupPair(const KVPDFFontNamePair *pairs, size_t count, std::string_view key, bool byValue)
{
    for (size_t i = 0; i < count; ++i) {
        if ((byValue ? pairs[i].value : pairs[i].key) == key)
            return byValue ? pairs[i].key : pairs[i].value;
    }
    return nullptr;
}

} // namespace

namespace kvpdf {

long glyphNameRow(const char *name, size_t length)
{
    const auto &index = glyphNameIndex();
    auto found = index.find(view(name, length));
    return found == index.end() ? -1 : found->second;
}

// Returns the count of units written to `out`: 1 from the glyph list, 1 or 2 from a hex name, 0
// for an unknown name, with `out` left untouched.
int glyphNameUnicode(const char *name, size_t length, char16_t out[2])
{
    long row = glyphNameRow(name, length);
    if (row >= 0) {
        out[0] = KVPDFFontPSGlyphUnicode[row];
        return 1;
    }
    long codePoint = codePointOfGlyphName(view(name, length));
    return codePoint < 0 ? 0 : writeUtf16(codePoint, out);
}

// All or nothing: one unreadable part empties `out` and returns false. "f_f_i" is split into "f",
// "f" and "i", whose texts are joined to "ffi".
bool glyphNameText(const char *name, size_t length, std::u16string &out)
{
    out.clear();
    char16_t units[2] = {0, 0};
    // The full name is tried before the suffix is cut or the name split, so a listed name
    // containing "." or "_" keeps its own row.
    if (glyphNameRow(name, length) >= 0) {
        const int count = glyphNameUnicode(name, length, units);
        out.assign(units, size_t(count));
        return true;
    }
    std::string_view whole = view(name, length);
    if (size_t dot = whole.find('.'); dot != std::string_view::npos)
        whole = whole.substr(0, dot);
    if (whole.empty())
        return false;
    // Each part is a glyph-list name, "uni" and groups of four hex digits, one code point a
    // group ("uni00660069" is "fi"), or "u" and one code point.
    const auto appendPart = [&out, &units](std::string_view part) {
        if (part.empty())
            return false;
        // Only names with two or more groups are handled here. glyphNameUnicode below would take
        // just the first group of such a name.
        if (glyphNameRow(part.data(), part.size()) < 0 && part.size() > 7 && part.substr(0, 3) == "uni"
            && (part.size() - 3) % 4 == 0) {
            for (size_t at = 3; at < part.size(); at += 4) {
                const long value = allHex(part.substr(at, 4), true) ? hexValue(part.substr(at, 4), true) : -1;
                if (!isScalar(value))
                    return false;
                // Both arguments are evaluated before append runs, so `units` already holds this
                // code point when it is copied.
                out.append(units, size_t(writeUtf16(value, units)));
            }
            return true;
        }
        const int count = glyphNameUnicode(part.data(), part.size(), units);
        out.append(units, size_t(count));
        return count > 0;
    };
    // The bound includes the end so that a trailing "_" yields an empty part, which fails: "f_" is
    // refused. After the last part `from` is size + 1, which stops the loop.
    for (size_t from = 0; from <= whole.size();) {
        size_t to = whole.find('_', from);
        if (to == std::string_view::npos)
            to = whole.size();
        if (!appendPart(whole.substr(from, to - from))) {
            out.clear();
            return false;
        }
        from = to + 1;
    }
    return true;
}

const char *ligatureLetters(char16_t unit)
{
    static const char *const letters[] = {"ff", "fi", "fl", "ffi", "ffl", "st", "st"};
    return unit >= 0xFB00 && unit <= 0xFB06 ? letters[unit - 0xFB00] : nullptr;
}

// Width of one UTF-16 unit in a standard Latin face, or -1 when the face or the unit is not
// listed. Oblique Helvetica shares the upright widths, and the four Courier faces share one table.
int standardLatinWidth(const char *name, size_t length, char16_t unit)
{
    static const struct {
        std::string_view name;
        const int32_t *table;
    } tables[] = {
        {"Times-Roman", KVPDFFontTimesRomanLatinWidths},
        {"Times-Bold", KVPDFFontTimesBoldLatinWidths},
        {"Times-Italic", KVPDFFontTimesItalicLatinWidths},
        {"Times-BoldItalic", KVPDFFontTimesBoldItalicLatinWidths},
        {"Helvetica", KVPDFFontHelveticaLatinWidths},
        {"Helvetica-Bold", KVPDFFontHelveticaBoldLatinWidths},
        {"Helvetica-Oblique", KVPDFFontHelveticaLatinWidths},
        {"Helvetica-BoldOblique", KVPDFFontHelveticaBoldLatinWidths},
        {"Courier", KVPDFFontCourierLatinWidths},
        {"Courier-Bold", KVPDFFontCourierLatinWidths},
        {"Courier-Oblique", KVPDFFontCourierLatinWidths},
        {"Courier-BoldOblique", KVPDFFontCourierLatinWidths},
    };
    const std::string_view key = view(name, length);
    const auto face = std::find_if(std::begin(tables), std::end(tables), [&](const auto &t) { return t.name == key; });
    if (face == std::end(tables))
        return -1;
    const char16_t *end = KVPDFFontLatinUnits + KVPDFFontLatinUnitCount;
    // The binary search needs KVPDFFontLatinUnits in ascending order, and the position found is
    // also the index into each face's width table, so these arrays must stay parallel.
    const char16_t *found = std::lower_bound(KVPDFFontLatinUnits, end, unit);
    return found != end && *found == unit ? face->table[found - KVPDFFontLatinUnits] : -1;
}

// Unlike standardLatinWidth this also knows Symbol and ZapfDingbats. A subset tag is not stripped,
// so a tagged name gives nullptr.
const int32_t *standardWidthTable(const char *name, size_t length)
{
    static const struct {
        std::string_view name;
        const int32_t *table;
    } tables[] = {
        {"Times-Roman", KVPDFFontTimesRomanWidths},
        {"Times-Bold", KVPDFFontTimesBoldWidths},
        {"Times-Italic", KVPDFFontTimesItalicWidths},
        {"Times-BoldItalic", KVPDFFontTimesBoldItalicWidths},
        {"Helvetica", KVPDFFontHelveticaWidths},
        {"Helvetica-Bold", KVPDFFontHelveticaBoldWidths},
        {"Helvetica-Oblique", KVPDFFontHelveticaWidths},
        {"Helvetica-BoldOblique", KVPDFFontHelveticaBoldWidths},
        {"Courier", KVPDFFontCourierWidths},
        {"Courier-Bold", KVPDFFontCourierWidths},
        {"Courier-Oblique", KVPDFFontCourierWidths},
        {"Courier-BoldOblique", KVPDFFontCourierWidths},
        {"Symbol", KVPDFFontSymbolWidths},
        {"ZapfDingbats", KVPDFFontZapfDingbatsWidths},
    };
    std::string_view key = view(name, length);
    for (const auto &entry : tables) {
        if (entry.name == key)
            return entry.table;
    }
    return nullptr;
}

const KVPDFBuiltInEncoding *builtInEncodingForFontName(const char *name, size_t length)
{
    static const KVPDFBuiltInEncoding symbol{KVPDFFontSymbolEncoding, KVPDFFontSymbolToUnicode, KVPDFFontSymbolWidths};
    static const KVPDFBuiltInEncoding dingbats{KVPDFFontZapfDingbatsEncoding, KVPDFFontZapfDingbatsToUnicode,
                                               KVPDFFontZapfDingbatsWidths};
    static const struct {
        std::string_view name;
        const KVPDFBuiltInEncoding *encoding;
    } fonts[] = {
        {"Symbol", &symbol},         {"SymbolMT", &symbol},          {"StandardSymL", &symbol}, {"StandardSymbolsPS", &symbol},
        {"ZapfDingbats", &dingbats}, {"ZapfDingbatsITC", &dingbats}, {"Dingbats", &dingbats},   {"D050000L", &dingbats},
    };
    // "ABCDEF+Symbol" is looked up as "Symbol"; a tag with nothing after it is left as it stands.
    std::string_view key = view(name, length);
    // A subset's tag: six capitals and a plus.
    if (key.size() > 7 && key[6] == '+'
        && std::all_of(key.begin(), key.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; }))
        key.remove_prefix(7);
    for (const auto &font : fonts) {
        if (font.name == key)
            return font.encoding;
    }
    return nullptr;
}

// The lowest code wins when a glyph name occurs at several codes. Codes without a name are null
// and must be skipped before the comparison.
int builtInCodeOfGlyph(const KVPDFBuiltInEncoding &encoding, const char *name, size_t length)
{
    const std::string_view key = view(name, length);
    for (int code = 0; code < 256; ++code) {
        if (encoding.names[code] && encoding.names[code] == key)
            return code;
    }
    return -1;
}

const char *normalizedFontName(const char *name, size_t length)
{
    return lookupPair(KVPDFFontNormalizedNames, KVPDFFontNormalizedNameCount, view(name, length), false);
}

const char *stdAbbreviation(const char *name, size_t length)
{
    return lookupPair(KVPDFFontStdAbbreviations, KVPDFFontStdAbbreviationCount, view(name, length), false);
}

// The reverse of stdAbbreviation over the same table, matching the abbreviation and returning the
// name it belongs to.
const char *nameForStdAbbreviation(const char *abbreviation, size_t length)
{
    return lookupPair(KVPDFFontStdAbbreviations, KVPDFFontStdAbbreviationCount, view(abbreviation, length), true);
}

} // namespace kvpdf
