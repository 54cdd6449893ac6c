/*
 * Reads just enough of a bare CFF program to tell how its codes and glyphs are named. Both public
 * functions put a Reader over the caller's bytes and call programOf, which walks the INDEXes in
 * file order, because the end of one is the only pointer to the next. The Top DICT then gives the
 * offsets of the charset, the encoding and the CharStrings. charsetOf turns glyph indexes into
 * string ids and stringOf turns ids into names. A read that does not fit comes back as an empty
 * optional, and the callers pass that up as an empty result.
 */
#include "KVPDFCFFEncoding.h"

#include "KVPDFFontTables.h"

#include <algorithm>
#include <array>
#include <optional>

namespace {

// Ids below this look up the shared name table; from here on they count into the program's String
// INDEX, so 391 is its item 0 and 393 its item 2.
constexpr uint32_t kStandardStrings = 391;
// The ISOAdobe charset names glyph i by string i, up to this many glyphs.
constexpr uint32_t kISOAdobeGlyphs = 229;

// The defaults stand for operators the DICT leaves out: charset 0 and encoding 0 select the
// predefined ones, while a charStrings of -1 makes programOf refuse the program.
struct TopDict {
    int64_t charset = 0;
    int64_t encoding = 0;
    int64_t charStrings = -1;
    bool cidKeyed = false;
    // A CID-keyed program's collection: its registry's and ordering's string ids.
    uint32_t registry = 0, ordering = 0;
};

// Keeps a reference to the bytes, not a copy, so the array must outlive the reader. Positions are
// 64-bit, so sums of 32-bit values read from the data cannot overflow before has() judges them.
class Reader {
public:
    explicit Reader(const QByteArray &data) : m_data(data) { }

    // The count is compared with the bytes left instead of being added to `at`, so huge values
    // cannot wrap. An empty span right at the end of the data passes, which a zero-length last
    // item needs.
    bool has(int64_t at, int64_t count) const { return at >= 0 && count >= 0 && at <= m_data.size() && count <= m_data.size() - at; }
    std::optional<uint32_t> card(int64_t at, int size) const
    {
        if (size < 1 || size > 4 || !has(at, size))
            return std::nullopt;
        // The high byte comes first: 01 02 read with size 2 gives 258.
        uint32_t value = 0;
        for (int k = 0; k < size; ++k)
            value = value << 8 | uint8_t(m_data[qsizetype(at + k)]);
        return value;
    }

    struct Index {
        int64_t start = 0; // the first byte after the INDEX
        std::vector<std::pair<int64_t, int64_t>> items; // each item's offset and length
        int64_t end = 0;
    };
    // An INDEX at `at`; nothing when it does not fit the data.
    std::optional<Index> index(int64_t at) const
    {
        const std::optional<uint32_t> count = card(at, 2);
        if (!count)
            return std::nullopt;
        Index out;
        // An empty INDEX is only its two count bytes; no offset size follows, so reading one would
        // take a byte of the next structure.
        if (*count == 0) {
            out.end = at + 2;
            return out;
        }
        const std::optional<uint32_t> offSize = card(at + 2, 1);
        if (!offSize || *offSize < 1 || *offSize > 4)
            return std::nullopt;
        const int64_t offsets = at + 3;
        // Offsets count from the byte before the item data, hence the -1. For an INDEX at 10 with
        // two items, one-byte offsets 1, 4, 6 lie at 13 to 15 and the base is 15: the items start
        // at 16 (3 bytes) and 19 (2 bytes), and the INDEX ends at 21.
        const int64_t base = offsets + int64_t(*count + 1) * *offSize - 1;
        if (!has(offsets, int64_t(*count + 1) * *offSize))
            return std::nullopt;
        std::optional<uint32_t> previous = card(offsets, int(*offSize));
        if (!previous || *previous != 1)
            return std::nullopt;
        for (uint32_t k = 1; k <= *count; ++k) {
            const std::optional<uint32_t> next = card(offsets + int64_t(k) * *offSize, int(*offSize));
            // Equal neighbours make an empty item; a falling offset would make a negative length
            // and refuses the whole INDEX. Since each stored item has passed this check, bytes()
            // can later cut it out without another.
            if (!next || *next < *previous || !has(base + *previous, int64_t(*next - *previous)))
                return std::nullopt;
            out.items.emplace_back(base + *previous, int64_t(*next - *previous));
            previous = next;
        }
        out.end = base + *previous;
        return out;
    }

    QByteArray bytes(int64_t at, int64_t length) const { return m_data.mid(qsizetype(at), qsizetype(length)); }
    std::optional<TopDict> topDict(int64_t at, int64_t length) const;

private:
    const QByteArray &m_data;
};

// The operators of the Top DICT this reading needs; a malformed operand stops the reading.
std::optional<TopDict> Reader::topDict(int64_t at, int64_t length) const
{
    if (!has(at, length))
        return std::nullopt;
    const QByteArray &data = m_data;
    TopDict dict;
    // Operands come before their operator, so they pile up here until an operator uses them and
    // clears the list, including operators that are otherwise ignored.
    std::vector<double> operands;
    const int64_t end = at + length;
    auto byte = [&](int64_t p) { return uint8_t(data[qsizetype(p)]); };
    for (int64_t p = at; p < end;) {
        const uint8_t b0 = byte(p);
        if (b0 <= 21) {
            int op = b0;
            ++p;
            // Byte 12 announces a two-byte operator. It is folded into one number, so 12 30
            // becomes 1230 and cannot collide with the one-byte operators.
            if (b0 == 12) {
                if (p >= end)
                    return std::nullopt;
                op = 1200 + byte(p++);
            }
            // An offset operator without an operand reads as 0: the predefined charset or
            // encoding, or a CharStrings offset that programOf refuses.
            const double last = operands.empty() ? 0 : operands.back();
            if (op == 15)
                dict.charset = int64_t(last);
            else if (op == 16)
                dict.encoding = int64_t(last);
            else if (op == 17)
                dict.charStrings = int64_t(last);
            else if (op == 1230 && operands.size() == 3 && operands[0] >= 0 && operands[1] >= 0) { // ROS
                dict.cidKeyed = true;
                // A five-byte operand can reach 2147483647, so both ids are capped at the largest
                // two-byte value.
                dict.registry = uint32_t(std::min(operands[0], 65535.0));
                dict.ordering = uint32_t(std::min(operands[1], 65535.0));
            } else if (op == 1230) {
                // A ROS with the wrong operands fails the whole DICT. Ignoring it would leave the
                // program marked as name-keyed, and its CIDs would then be taken for string ids.
                return std::nullopt;
            }
            operands.clear();
        } else if (b0 == 28) {
            if (p + 3 > end)
                return std::nullopt;
            // The cast through int16_t restores the sign: 28 FF FE is -2.
            operands.push_back(double(int16_t(uint16_t(byte(p + 1) << 8 | byte(p + 2)))));
            p += 3;
        } else if (b0 == 29) {
            if (p + 5 > end)
                return std::nullopt;
            operands.push_back(double(int32_t(uint32_t(byte(p + 1)) << 24 | uint32_t(byte(p + 2)) << 16
                                              | uint32_t(byte(p + 3)) << 8 | byte(p + 4))));
            p += 5;
        } else if (b0 == 30) {
            // A real: nibbles up to an 0xf; its value matters to none of the operators read here.
            ++p;
            // The number ends at the first byte with an f in either half: in 30 E2 A2 5F the scan
            // stops at 5F, and the step after the loop moves past it. The 0 pushed in its place
            // keeps the operand count right, which the ROS test relies on.
            while (p < end && (byte(p) & 0x0f) != 0x0f && (byte(p) & 0xf0) != 0xf0)
                ++p;
            if (p >= end)
                return std::nullopt;
            ++p;
            operands.push_back(0);
        } else if (b0 >= 32 && b0 <= 246) {
            // One byte covers -107 to 107: 32 is -107, 139 is 0 and 246 is 107.
            operands.push_back(double(int(b0) - 139));
            ++p;
        } else if (b0 >= 247 && b0 <= 254) {
            if (p + 2 > end)
                return std::nullopt;
            const int b1 = byte(p + 1);
            // Two bytes carry on where the one-byte form stops: 247 0 is 108 and 250 255 is 1131,
            // while 251 0 is -108 and 254 255 is -1131.
            operands.push_back(b0 <= 250 ? double((int(b0) - 247) * 256 + b1 + 108) : double(-(int(b0) - 251) * 256 - b1 - 108));
            p += 2;
        } else {
            // Bytes 22 to 27, 31 and 255 start no operand or operator here, so their length is
            // unknown and the reading cannot go on.
            return std::nullopt;
        }
    }
    return dict;
}

// The expert charsets name glyph i by the i-th string id of these runs (first, last).
constexpr std::pair<uint16_t, uint16_t> kExpertRuns[] = {
    {1, 1}, {229, 238}, {13, 15}, {99, 99}, {239, 248}, {27, 28}, {249, 266}, {109, 110}, {267, 318},
    {158, 158}, {155, 155}, {163, 163}, {319, 326}, {150, 150}, {164, 164}, {169, 169}, {327, 378}};
constexpr std::pair<uint16_t, uint16_t> kExpertSubsetRuns[] = {
    {1, 1}, {231, 232}, {235, 238}, {13, 15}, {99, 99}, {239, 248}, {27, 28}, {249, 251}, {253, 266},
    {109, 110}, {267, 270}, {272, 272}, {300, 302}, {305, 305}, {314, 315}, {158, 158}, {155, 155},
    {163, 163}, {320, 326}, {150, 150}, {164, 164}, {169, 169}, {327, 346}};

// The parts of a program every reading here starts from.
struct Program {
    // Holds positions within the data, not the strings themselves, so stringOf needs the same
    // reader again.
    Reader::Index strings;
    TopDict top;
    uint32_t glyphs = 0;
};

std::optional<Program> programOf(const Reader &read)
{
    // The header states its own length, and the Name INDEX starts right after it, so a header with
    // extra bytes is skipped correctly.
    const std::optional<uint32_t> headerSize = read.card(2, 1);
    if (!headerSize)
        return std::nullopt;
    const std::optional<Reader::Index> names = read.index(*headerSize);
    const std::optional<Reader::Index> tops = names ? read.index(names->end) : std::nullopt;
    std::optional<Reader::Index> strings = tops ? read.index(tops->end) : std::nullopt;
    if (!strings || tops->items.empty())
        return std::nullopt;
    // Only the first Top DICT is read, so a set of several fonts is treated as its first one.
    const std::optional<TopDict> top = read.topDict(tops->items[0].first, tops->items[0].second);
    if (!top || top->charStrings <= 0)
        return std::nullopt;
    // This INDEX is read for its item count alone: one charstring per glyph gives the glyph count
    // that bounds every charset loop.
    const std::optional<Reader::Index> charStrings = read.index(top->charStrings);
    if (!charStrings || charStrings->items.empty())
        return std::nullopt;
    return Program{std::move(*strings), *top, uint32_t(charStrings->items.size())};
}

// Glyph to string id (to CID in a CID-keyed program); 0 (.notdef) where the charset names
// none. Nothing when the charset does not fit the data.
std::optional<std::vector<uint32_t>> charsetOf(const Reader &read, const Program &program)
{
    const uint32_t glyphs = program.glyphs;
    // A charset does not store glyph 0, so its entry stays 0 and each loop below starts at glyph
    // 1.
    std::vector<uint32_t> sids(glyphs, 0);
    const int64_t at = program.top.charset;
    if (at == 0 && !program.top.cidKeyed) {
        for (uint32_t g = 1; g < glyphs && g < kISOAdobeGlyphs; ++g)
            sids[g] = g;
        return sids;
    }
    if ((at == 1 || at == 2) && !program.top.cidKeyed) {
        // Glyph 1 takes id 1, then the runs follow on without a gap: in the expert set glyphs 2 to
        // 11 get 229 to 238 and glyph 12 gets 13. Glyphs past the last run keep 0.
        uint32_t g = 1;
        const auto fill = [&](const auto &runs) {
            for (const auto &[first, last] : runs)
                for (uint32_t sid = first; sid <= last && g < glyphs; ++sid)
                    sids[g++] = sid;
        };
        if (at == 1)
            fill(kExpertRuns);
        else
            fill(kExpertSubsetRuns);
        return sids;
    }
    // Offsets 0 to 2 get this far only for a CID-keyed program, which has no predefined charset;
    // negative offsets are refused here too.
    if (at <= 2)
        return std::nullopt;
    const std::optional<uint32_t> format = read.card(at, 1);
    if (!format)
        return std::nullopt;
    int64_t p = at + 1;
    uint32_t g = 1;
    if (*format == 0) {
        for (; g < glyphs; ++g, p += 2) {
            const std::optional<uint32_t> sid = read.card(p, 2);
            if (!sid)
                return std::nullopt;
            sids[g] = *sid;
        }
    } else if (*format == 1 || *format == 2) {
        const int leftSize = *format == 1 ? 1 : 2;
        while (g < glyphs) {
            // `left` counts the ids after the first: in format 1, 00 22 02 names three glyphs 34,
            // 35 and 36. Format 2 differs only in its two-byte `left`. Each range names at least
            // one glyph, so the loop ends, and a range reaching past the last glyph is cut there.
            const std::optional<uint32_t> first = read.card(p, 2), left = read.card(p + 2, leftSize);
            if (!first || !left)
                return std::nullopt;
            p += 2 + leftSize;
            for (uint32_t k = 0; k <= *left && g < glyphs; ++k, ++g)
                sids[g] = *first + k;
        }
    } else {
        return std::nullopt;
    }
    return sids;
}

QByteArray stringOf(const Reader &read, const Program &program, uint32_t sid)
{
    if (sid < kStandardStrings)
        return QByteArray(KVPDFFontPSGlyphNames[sid]);
    const uint32_t k = sid - kStandardStrings;
    // An id past the INDEX gives an empty name, which callers treat as no name.
    if (k >= program.strings.items.size())
        return {};
    return read.bytes(program.strings.items[k].first, program.strings.items[k].second);
}

} // namespace

namespace kvpdf {

std::vector<std::pair<uint32_t, QByteArray>> cffBuiltInEncoding(const QByteArray &data, bool *expert)
{
    std::vector<std::pair<uint32_t, QByteArray>> out;
    const Reader read(data);
    const std::optional<Program> program = programOf(read);
    // Offsets 0 and 1 name the standard and expert encodings.
    if (expert)
        *expert = program && !program->top.cidKeyed && program->top.encoding == 1;
    if (!program || program->top.cidKeyed || program->top.encoding <= 1)
        return out;
    const std::optional<std::vector<uint32_t>> charset = charsetOf(read, *program);
    if (!charset)
        return out;
    const std::vector<uint32_t> &sids = *charset;
    const uint32_t glyphs = program->glyphs;

    std::array<bool, 256> named{};
    // The range test must come first, because `named` has 256 places and a range starting at 250
    // with 10 more codes reaches 260. A code is marked only once it has a name, so a nameless
    // glyph leaves it free for a later entry.
    const auto give = [&](uint32_t code, uint32_t sid) {
        if (code > 255 || named[code] || sid == 0)
            return;
        const QByteArray name = stringOf(read, *program, sid);
        if (name.isEmpty())
            return;
        named[code] = true;
        out.emplace_back(code, name);
    };

    const int64_t at = program->top.encoding;
    const std::optional<uint32_t> format = read.card(at, 1);
    if (!format)
        return {};
    int64_t p = at + 1;
    // The low seven bits choose the layout and the top bit announces a supplement: 0x81 is ranges
    // followed by extra codes. A failed read from here on drops the pairs already found.
    if ((*format & 0x7f) == 0) {
        const std::optional<uint32_t> count = read.card(p++, 1);
        if (!count)
            return {};
        for (uint32_t k = 0; k < *count; ++k, ++p) {
            const std::optional<uint32_t> code = read.card(p, 1);
            if (!code)
                return {};
            // Code k belongs to glyph k + 1. Codes beyond the last glyph are still stepped over,
            // so that `p` ends where a supplement would begin.
            if (k + 1 < glyphs)
                give(*code, sids[k + 1]);
        }
    } else if ((*format & 0x7f) == 1) {
        const std::optional<uint32_t> ranges = read.card(p++, 1);
        if (!ranges)
            return {};
        uint32_t g = 1;
        for (uint32_t r = 0; r < *ranges; ++r, p += 2) {
            const std::optional<uint32_t> first = read.card(p, 1), left = read.card(p + 1, 1);
            if (!first || !left)
                return {};
            // Glyphs are numbered on across ranges: 65 with 2 more, then 97 alone, gives codes 65
            // to 67 to glyphs 1 to 3 and code 97 to glyph 4.
            for (uint32_t k = 0; k <= *left; ++k, ++g)
                if (g < glyphs)
                    give(*first + k, sids[g]);
        }
    } else {
        return {};
    }
    if (*format & 0x80) {
        const std::optional<uint32_t> count = read.card(p++, 1);
        if (!count)
            return {};
        // A supplement entry is a code byte and a two-byte string id, not a glyph index, so the
        // charset plays no part. It can add a code but not rename one.
        for (uint32_t k = 0; k < *count; ++k, p += 3) {
            const std::optional<uint32_t> code = read.card(p, 1), sid = read.card(p + 1, 2);
            if (!code || !sid)
                return {};
            give(*code, *sid);
        }
    }
    return out;
}

CFFGlyphNaming cffGlyphNaming(const QByteArray &data)
{
    CFFGlyphNaming out;
    const Reader read(data);
    const std::optional<Program> program = programOf(read);
    if (!program)
        return out;
    if (program->top.cidKeyed) {
        out.registry = stringOf(read, *program, program->top.registry);
        out.ordering = stringOf(read, *program, program->top.ordering);
        // One half alone identifies no collection, so both are kept or neither.
        if (out.registry.isEmpty() || out.ordering.isEmpty())
            out.registry.clear(), out.ordering.clear();
        return out;
    }
    const std::optional<std::vector<uint32_t>> charset = charsetOf(read, *program);
    if (!charset)
        return out;
    out.names.reserve(charset->size());
    // Unnamed glyphs still take a place, since the position in the list is the glyph index.
    for (uint32_t sid : *charset)
        out.names.push_back(sid == 0 ? QByteArray() : stringOf(read, *program, sid));
    return out;
}

} // namespace kvpdf
