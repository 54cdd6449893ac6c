/*
 * Turns CMap text into a lookup from character codes to UTF-16 units. The two factories fetch the
 * text, from a decoded stream or a predefined CMap, and give it to processCMapString, which passes
 * each mapping section to readChars or readRanges. Single codes go into a hash map and ranges into
 * a list, both counted by takeEntry against one limit. Once the ranges are in, indexRanges
 * prepares the order and the overlap flag that rangeFor depends on, so it must run before any
 * lookup. appendText does the lookup that stringDataForGlyph repackages as bytes.
 */
#include "KVPDFCMap.h"

#include "KVPDFCMapTokenizer.h"
#include "KVPDFExceptions.h"
#include "KVPDFLog.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectName.h"
#include "KVPDFObjectStream.h"
#include "KVPDFObjectString.h"
#include "KVPDFPredefinedCMaps.h"
#include "KVPDFValueHelpers.h"

#include <algorithm>
#include <utility>

namespace {

// A destination string as UTF-16 units. A one-byte string is taken as the unit of that value
// (some writers drop the high zero byte); a trailing odd byte of a longer one is dropped.
QString unitsOf(const QByteArray &bytes)
{
    if (bytes.size() == 1)
        return QString(QChar(char16_t(uint8_t(bytes[0]))));
    QString units;
    units.reserve(bytes.size() / 2);
    // Units are joined high byte first and surrogates are not combined: D8 3D DE 00 becomes the
    // two units D83D and DE00.
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        units.append(QChar(char16_t((uint8_t(bytes[i]) << 8) | uint8_t(bytes[i + 1]))));
    return units;
}

using kvpdf::isString;

// A section ends at its end keyword, at any other keyword (a count larger than the entries, or
// a missing end keyword) and at the end of the text. Answers true when `token` ends it, and
// leaves in `ending` the token the caller goes on with.
bool endsSection(KVPDFCMapToken &token, QByteArrayView endKeyword, KVPDFCMapTokenizer &tokens, KVPDFCMapToken &ending)
{
    if (token.kind != KVPDFCMapToken::End && token.kind != KVPDFCMapToken::Operator)
        return false;
    // The section's own end keyword is used up and the token after it handed on. Any other
    // operator is handed on itself, so a "beginbfrange" met inside a bfchar section still opens
    // its section. `token` may be moved from here, so callers must return at once on true.
    ending = token.isOperator(endKeyword) ? tokens.next() : std::move(token);
    return true;
}

using kvpdf::textOf;

} // namespace

std::shared_ptr<KVPDFCMap> KVPDFCMap::cmapWithStream(const std::shared_ptr<KVPDFObjectStream> &stream)
{
    auto cmap = std::make_shared<KVPDFCMap>();
    if (!stream)
        return cmap;
    QByteArray text;
    try {
        text = stream->decodedData();
    } catch (const FolivoException &) {
        text.clear();
    }
    // A failed decode and an empty stream end the same way: a map without entries, where each code
    // stands for itself.
    if (text.isEmpty()) {
        kvLog(QStringLiteral("ToUnicode CMap %1 does not decode; its codes map to themselves").arg(stream->objectNumber()));
        return cmap;
    }
    cmap->processCMapString(text);
    // Exchanging the list empties it while it is reported, so the names do not stay in the
    // finished map.
    for (const QByteArray &name : std::exchange(cmap->m_uses, {}))
        kvLog(KVPDFWarning{QStringLiteral("ToUnicode CMap %1 uses CMap %2, which is not read; its own mappings stand")
                               .arg(stream->objectNumber())
                               .arg(QString::fromLatin1(name)),
                           stream->objectNumber()});
    return cmap;
}

std::shared_ptr<KVPDFCMap> KVPDFCMap::cmapWithCIDSystemInfo(const std::shared_ptr<KVPDFObjectDictionary> &info)
{
    auto cmap = std::make_shared<KVPDFCMap>();
    if (!info)
        return cmap;
    QString registry;
    QString ordering;
    try {
        registry = textOf(info->resolvedObjectForKey("Registry"));
        ordering = textOf(info->resolvedObjectForKey("Ordering"));
    } catch (const FolivoException &) {
        return cmap;
    }
    if (registry.isEmpty() || ordering.isEmpty())
        return cmap;
    // A registry "Adobe" and ordering "Japan1" give the collection "Adobe-Japan1" and the map name
    // "Adobe-Japan1-UCS2".
    const QString collection = registry + QLatin1Char('-') + ordering;
    const QString name = collection + QStringLiteral("-UCS2");
    const std::optional<QByteArray> text = kvpdf::predefinedcmaps::text(collection, name);
    if (!text) {
        kvLog(QStringLiteral("No predefined CMap %1; its codes map to themselves").arg(name));
        return cmap;
    }
    cmap->processCMapString(*text);
    return cmap;
}

void KVPDFCMap::processCMapString(QByteArrayView text)
{
    KVPDFCMapTokenizer tokens(text);
    KVPDFCMapToken token = tokens.next();
    KVPDFCMapToken previous;
    while (token.kind != KVPDFCMapToken::End) {
        // The section readers leave the next unread token in `token`, so these branches must not
        // fetch another; doing so would skip a section that follows directly.
        if (token.isOperator("beginbfchar")) {
            readChars(tokens, token);
        } else if (token.isOperator("beginbfrange")) {
            readRanges(tokens, token);
        } else {
            // The map's name stands before the operator, which is why the previous token is kept.
            // At most eight names are noted, which bounds the warnings one stream can cause.
            if (token.isOperator("usecmap") && previous.kind == KVPDFCMapToken::Name && m_uses.size() < 8)
                m_uses.emplace_back(previous.text.data(), previous.text.size());
            previous = std::move(token);
            token = tokens.next();
        }
    }
    // Rebuilds the order over all ranges, including those of earlier calls, so text can be added
    // in several steps.
    indexRanges();
}

bool KVPDFCMap::takeEntry()
{
    if (m_entries > kMaxEntries)
        return false;
    // The counter goes one past the limit to record that the log line was written: the first entry
    // too many is logged and later ones fail silently above. Entries are counted as read, so
    // replacing a code uses one up too.
    if (m_entries == kMaxEntries) {
        ++m_entries;
        kvLog(QStringLiteral("CMap has more than %1 mappings; the rest are dropped").arg(kMaxEntries));
        return false;
    }
    ++m_entries;
    return true;
}

void KVPDFCMap::readChars(KVPDFCMapTokenizer &tokens, KVPDFCMapToken &ending)
{
    for (;;) {
        KVPDFCMapToken source = tokens.next();
        if (endsSection(source, "endbfchar", tokens, ending))
            return;
        // Anything but a string cannot start an entry; a string that is no code still pairs
        // with its destination, so the entries after it stay aligned.
        if (!isString(source))
            continue;
        KVPDFCMapToken destination = tokens.next();
        if (endsSection(destination, "endbfchar", tokens, ending))
            return;
        // Destinations in name form (glyph names) are not mapped.
        if (!source.isCode() || (destination.kind != KVPDFCMapToken::HexString && destination.kind != KVPDFCMapToken::LiteralString))
            continue;
        mapCode(source.code(), unitsOf(destination.bytes));
    }
}

// Touches only the single codes, so it can be called after parsing without indexing the ranges
// again.
void KVPDFCMap::mapCode(uint32_t code, QString text)
{
    if (takeEntry())
        m_chars.insert_or_assign(code, std::move(text));
}

void KVPDFCMap::readRanges(KVPDFCMapTokenizer &tokens, KVPDFCMapToken &ending)
{
    for (;;) {
        KVPDFCMapToken low = tokens.next();
        if (endsSection(low, "endbfrange", tokens, ending))
            return;
        if (!isString(low))
            continue;
        KVPDFCMapToken high = tokens.next();
        if (endsSection(high, "endbfrange", tokens, ending))
            return;
        KVPDFCMapToken destination = tokens.next();
        if (endsSection(destination, "endbfrange", tokens, ending))
            return;
        // A bad range is not skipped yet: its destination, even a whole array, is read first so
        // that the next entry starts at the right token.
        const bool valid = low.isCode() && high.isCode() && high.code() >= low.code();
        Range range{valid ? low.code() : 0, valid ? high.code() : 0, QString(), {}};
        if (destination.kind == KVPDFCMapToken::ArrayOpen) {
            // Needs 64 bits: the range 0 to FFFFFFFF has 4294967296 codes, which would wrap to 0
            // in 32.
            const uint64_t count = uint64_t(range.last) - range.first + 1;
            for (;;) {
                KVPDFCMapToken element = tokens.next();
                if (element.kind == KVPDFCMapToken::ArrayClose)
                    break;
                if (endsSection(element, "endbfrange", tokens, ending))
                    return;
                // Surplus strings are read but not stored, so the loop still reaches the closing
                // bracket.
                if (!valid || range.destinations.size() >= count)
                    continue;
                // An element that is no string becomes an empty text and keeps its place,
                // otherwise the strings after it would move down one code.
                if (element.kind != KVPDFCMapToken::HexString && element.kind != KVPDFCMapToken::LiteralString)
                    element.bytes.clear();
                // Each array element counts as an entry, whereas a range with a single destination
                // counts once however many codes it spans.
                if (takeEntry())
                    range.destinations.push_back(unitsOf(element.bytes));
            }
            if (valid && !range.destinations.empty())
                m_ranges.push_back(std::move(range));
            continue;
        }
        if (!valid || (destination.kind != KVPDFCMapToken::HexString && destination.kind != KVPDFCMapToken::LiteralString))
            continue;
        range.destination = unitsOf(destination.bytes);
        if (takeEntry())
            m_ranges.push_back(std::move(range));
    }
}

void KVPDFCMap::indexRanges()
{
    m_rangeOrder.resize(m_ranges.size());
    for (size_t i = 0; i < m_ranges.size(); ++i)
        m_rangeOrder[i] = uint32_t(i);
    // Indexes are sorted and m_ranges stays as read, because the search over overlapping ranges
    // depends on reading order.
    std::stable_sort(m_rangeOrder.begin(), m_rangeOrder.end(),
                     [this](uint32_t a, uint32_t b) { return m_ranges[a].first < m_ranges[b].first; });
    m_rangesOverlap = false;
    for (size_t i = 1; i < m_rangeOrder.size(); ++i) {
        // In order of first code, comparing neighbours is enough to find whether any ranges
        // overlap. 1-5 and 5-9 share code 5 and overlap; 1-4 and 5-9 do not.
        if (m_ranges[m_rangeOrder[i]].first <= m_ranges[m_rangeOrder[i - 1]].last) {
            m_rangesOverlap = true;
            break;
        }
    }
}

const KVPDFCMap::Range *KVPDFCMap::rangeFor(uint32_t code) const
{
    // An array shorter than its range holds only the codes it has strings for: 10 to 20 with three
    // strings gives 10, 11 and 12. For code 13 the search over overlapping ranges then goes on to
    // later ones.
    auto gives = [code](const Range &range) {
        return range.first <= code && code <= range.last
            && (range.destinations.empty() || code - range.first < range.destinations.size());
    };
    if (!m_rangesOverlap) {
        // Finds the first range starting after the code; without overlaps, only the one before it
        // can hold the code. With ranges starting at 10 and 30, code 25 is tested against the
        // first.
        auto after = std::upper_bound(m_rangeOrder.begin(), m_rangeOrder.end(), code,
                                      [this](uint32_t value, uint32_t index) { return value < m_ranges[index].first; });
        if (after == m_rangeOrder.begin())
            return nullptr;
        const Range &range = m_ranges[*std::prev(after)];
        return gives(range) ? &range : nullptr;
    }
    for (const Range &range : m_ranges) {
        if (gives(range))
            return &range;
    }
    return nullptr;
}

bool KVPDFCMap::maps(uint32_t code) const
{
    // A code mapped to an empty text counts as mapped, although appendText then adds nothing.
    return m_chars.count(code) != 0 || rangeFor(code) != nullptr;
}

void KVPDFCMap::appendText(uint32_t code, QString &out) const
{
    auto found = m_chars.find(code);
    if (found != m_chars.end()) {
        out.append(found->second);
        return;
    }
    if (const Range *range = rangeFor(code)) {
        const uint32_t offset = code - range->first;
        if (!range->destinations.empty()) {
            out.append(range->destinations[offset]);
        } else if (!range->destination.isEmpty()) {
            // With 0x20 to 0x22 mapped to "A", code 0x22 adds 2 to 0041 and gives "C". The sum
            // stays within the last unit and does not carry into the one before. The test for an
            // empty destination matters because `out` may hold earlier text, whose last unit would
            // be changed instead.
            out.append(range->destination);
            const qsizetype last = out.size() - 1;
            out[last] = QChar(char16_t(out[last].unicode() + offset));
        }
        return;
    }
    out.append(code <= 0xFFFF ? QChar(char16_t(code)) : QChar(QChar::ReplacementCharacter));
}

QByteArray KVPDFCMap::stringDataForGlyph(uint32_t code) const
{
    QString text;
    appendText(code, text);
    QByteArray bytes;
    bytes.reserve(text.size() * 2);
    // The high byte goes first and no byte order mark is added: "A" becomes 00 41.
    for (QChar unit : text) {
        bytes.append(char(unit.unicode() >> 8));
        bytes.append(char(unit.unicode() & 0xFF));
    }
    return bytes;
}
