/*
 * Reads encoding CMaps into tables and answers from them how bytes split into codes and which CID
 * a code has. A factory creates an empty map and a Builder, which reads the text or stream,
 * follows the maps it uses and gathers everything in one place. finish() must come last, since it
 * moves the gathered intervals into the sorted vectors that cidForCode() searches. Mappings are
 * settled by reading order, a later one cutting an earlier one, while writing direction and system
 * info are settled by depth of use. nextCode() and inCodeSpace() look at the code spaces alone and
 * do not care whether a code has a CID.
 */
#include "KVPDFEncodingCMap.h"

#include "KVPDFCMap.h"
#include "KVPDFCMapTokenizer.h"
#include "KVPDFExceptions.h"
#include "KVPDFLog.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectName.h"
#include "KVPDFObjectStream.h"
#include "KVPDFObjectString.h"
#include "KVPDFPredefinedCMaps.h"

#include <algorithm>
#include <climits>
#include <map>

namespace {

// first code -> (last code, CID of the first code); the intervals never overlap.
using RangeMap = std::map<uint32_t, std::pair<uint32_t, uint32_t>>;

// Puts [first, last] -> cid over whatever the map held there, cutting older intervals.
void overlay(RangeMap &ranges, uint32_t first, uint32_t last, uint32_t cid)
{
    // The intervals do not overlap, so the one just before the first that starts beyond `first` is
    // the only one that can reach over `first` from the left or start on it.
    auto it = ranges.upper_bound(first);
    if (it != ranges.begin()) {
        auto before = std::prev(it);
        const uint32_t oldFirst = before->first;
        const auto [oldLast, oldCid] = before->second;
        if (oldLast >= first) {
            if (oldFirst < first)
                before->second.first = first - 1;
            else
                ranges.erase(before);
            // The part beyond the new interval survives with its CID moved along. With 0x20-0x7E
            // at CID 1, putting in 0x30-0x39 leaves 0x20-0x2F at 1 and 0x3A-0x7E at 1 + 26 = 27.
            // last + 1 cannot wrap, because oldLast is larger than last.
            if (oldLast > last)
                ranges[last + 1] = {oldLast, oldCid + (last + 1 - oldFirst)};
        }
    }
    // What is left to clear are intervals that start inside the new one. They are erased whole,
    // and just the final one can stick out past `last`, which is why the loop ends after restoring
    // its tail.
    it = ranges.lower_bound(first);
    while (it != ranges.end() && it->first <= last) {
        const uint32_t oldFirst = it->first;
        const auto [oldLast, oldCid] = it->second;
        it = ranges.erase(it);
        if (oldLast > last) {
            ranges[last + 1] = {oldLast, oldCid + (last + 1 - oldFirst)};
            break;
        }
    }
    ranges[first] = {last, cid};
}

using kvpdf::isString;

bool isCID(const KVPDFCMapToken &token)
{
    // The bounds make the later cast to uint32_t lossless; negative numbers are refused.
    return token.kind == KVPDFCMapToken::Integer && token.integer >= 0 && token.integer <= int64_t(UINT32_MAX);
}

bool isIdentityName(QByteArrayView name)
{
    return name == "Identity-H" || name == "Identity-V";
}

} // namespace

// The working state for one map while it is read. It writes code spaces, direction and system info
// straight into the map, but holds the mappings back until finish(). It keeps a reference, so the
// map has to outlive it.
struct KVPDFEncodingCMap::Builder {
    explicit Builder(KVPDFEncodingCMap &map) : map(map) { }

    KVPDFEncodingCMap &map;
    // The embedded stream being read, for the warning records (0 for a predefined text).
    uint64_t objectNumber = 0;
    // Ordered maps rather than vectors, because overlay() must find, cut and erase intervals in
    // the middle.
    RangeMap cids;
    RangeMap notdefs;
    // Counts the accepted entries of all texts read into this map, so a map and those it uses
    // share one limit.
    size_t entries = 0;
    // The depth at which each value was stated: the nearest statement wins, so a map's own
    // WMode and CIDSystemInfo beat those of the map it uses.
    int verticalDepth = INT_MAX;
    int systemInfoDepth = INT_MAX;

    // Asks for room for one more entry. The count is let one step past the limit on the first
    // refusal, so the message is logged once and later calls fail at the first test. Callers ask
    // last, after an entry has passed its other checks, so malformed entries use up no room.
    bool take()
    {
        if (entries > KVPDFCMap::kMaxEntries)
            return false;
        if (entries++ == KVPDFCMap::kMaxEntries) {
            kvLog(QStringLiteral("CMap has more than %1 mappings; the rest are dropped").arg(KVPDFCMap::kMaxEntries));
            return false;
        }
        return true;
    }

    // An equal depth overwrites and a greater depth is ignored. After WMode was set at depth 1, a
    // statement at depth 1 or 0 still counts, one at depth 2 does not.
    void setVertical(bool vertical, int depth)
    {
        if (depth > verticalDepth)
            return;
        verticalDepth = depth;
        map.m_vertical = vertical;
    }

    // An empty half leaves the value that stands. The depth is claimed only when both halves are
    // known, so as long as one is missing a deeper map can still supply it.
    void setSystemInfo(const QString &registry, const QString &ordering, int depth)
    {
        if (depth > systemInfoDepth)
            return;
        if (!registry.isEmpty())
            map.m_registry = registry;
        if (!ordering.isEmpty())
            map.m_ordering = ordering;
        if (!map.m_registry.isEmpty() && !map.m_ordering.isEmpty())
            systemInfoDepth = depth;
    }

    // Enters the identity as ordinary data: the interval 0 to 0xFFFF starting at CID 0 gives each
    // code itself. Setting m_identity instead would make cidForCode() ignore the entries that the
    // using map adds on top.
    void addIdentity()
    {
        map.m_codeSpaces.push_back({2, {0, 0}, {0xFF, 0xFF}});
        overlay(cids, 0, 0xFFFF, 0);
    }

    // Merges a predefined map into the one being built. The depth limit also ends chains of maps
    // that use each other in a circle; depths up to kMaxUseDepth are still read.
    void useName(QByteArrayView name, int depth)
    {
        if (depth > kMaxUseDepth) {
            kvLog(QStringLiteral("CMap %1 is used deeper than %2 levels; not read").arg(QString::fromLatin1(name)).arg(kMaxUseDepth));
            return;
        }
        if (isIdentityName(name)) {
            addIdentity();
            setVertical(name.endsWith("-V"), depth);
            return;
        }
        const std::optional<QByteArray> text = kvpdf::predefinedcmaps::textNamed(QString::fromLatin1(name));
        if (!text) {
            kvLog(KVPDFWarning{QStringLiteral("No predefined CMap %1 to use; the CMap's own entries stand").arg(QString::fromLatin1(name)),
                               objectNumber});
            return;
        }
        read(*text, depth);
    }

    // Merges a stream in three steps whose order matters: first the map it uses, then its own
    // text, then the direction and system info of its dictionary.
    void useStream(const std::shared_ptr<KVPDFObjectStream> &stream, int depth, bool *readable = nullptr)
    {
        if (depth > kMaxUseDepth) {
            kvLog(QStringLiteral("CMap streams are used deeper than %1 levels; not read").arg(kMaxUseDepth));
            return;
        }
        QByteArray text;
        // Set for the outermost stream alone, so a warning raised inside a used stream carries the
        // number of the stream the font refers to.
        if (depth == 0)
            objectNumber = stream->objectNumber();
        std::shared_ptr<KVPDFObjectDictionary> dictionary = stream->dictionary();
        // -1 means the dictionary states no WMode.
        int64_t wmode = -1;
        QString registry;
        QString ordering;
        try {
            if (dictionary) {
                // The used map is read before this stream's text, since overlay() lets the later
                // mapping win.
                KVPDFObjectPtr use = dictionary->resolvedObjectForKey("UseCMap");
                if (auto name = kv_cast<KVPDFObjectName>(use))
                    useName(name->bytes(), depth + 1);
                else if (auto base = kv_cast<KVPDFObjectStream>(use))
                    useStream(base, depth + 1);
                // Asking for the key first keeps a missing WMode apart from a stated 0, which is
                // also the default passed here.
                if (dictionary->resolvedObjectForKey("WMode"))
                    wmode = dictionary->integerForKey("WMode", 0);
                if (auto info = kv_cast<KVPDFObjectDictionary>(dictionary->resolvedObjectForKey("CIDSystemInfo"))) {
                    if (auto value = kv_cast<KVPDFObjectString>(info->resolvedObjectForKey("Registry")))
                        registry = value->stringValue();
                    if (auto value = kv_cast<KVPDFObjectString>(info->resolvedObjectForKey("Ordering")))
                        ordering = value->stringValue();
                }
            }
            // Decoding comes last in the block. If anything before it throws, the text stays
            // empty, while what was merged or read up to then is kept.
            text = stream->decodedData();
        } catch (const FolivoException &) {
        }
        // An empty text counts as unreadable, whether decoding failed or gave nothing.
        if (readable)
            *readable = !text.isEmpty();
        read(text, depth);
        // The dictionary's entries count only where the text says nothing (one level deeper
        // than the text, so the text wins).
        if (wmode >= 0)
            setVertical(wmode == 1, depth + 1);
        // A used map's text was read at this same depth, but earlier. Because equal depths
        // overwrite, the dictionary still beats the map it uses.
        setSystemInfo(registry, ordering, depth + 1);
    }

    // Reads the entries of one section into `add` (called with the entry's tokens) until the
    // section ends; answers the token to go on with.
    template <size_t Arity, typename Add>
    KVPDFCMapToken readSection(KVPDFCMapTokenizer &tokens, QByteArrayView endKeyword, Add add)
    {
        // An entry that the section's end cuts short never reaches `add`, so half entries are
        // dropped.
        for (;;) {
            KVPDFCMapToken entry[Arity];
            // Setting i to size_t(-1) below makes the ++i of this loop wrap to 0, so a stray token
            // is replaced and the entry starts afresh.
            for (size_t i = 0; i < Arity; ++i) {
                entry[i] = tokens.next();
                if (entry[i].kind == KVPDFCMapToken::End)
                    return entry[i];
                // The end keyword is consumed and the token after it is answered. Any other
                // operator is handed back as it is, so a section without its end keyword does not
                // swallow the one that follows.
                if (entry[i].kind == KVPDFCMapToken::Operator)
                    return entry[i].isOperator(endKeyword) ? tokens.next() : std::move(entry[i]);
                // Entries start with a string; anything else is stepped over alone.
                if (i == 0 && !isString(entry[0]))
                    i = size_t(-1);
            }
            // Only the first token is known to be a string or Invalid here; `add` has to check the
            // kinds of all of them.
            add(entry);
        }
    }

    // Walks the text with a memory of one token, because the operand stands before its operator,
    // as in "/Name usecmap", and a value follows its key, as in "/WMode 1 def". Sections are
    // handed to readSection() and everything unknown is passed over.
    void read(QByteArrayView text, int depth)
    {
        KVPDFCMapTokenizer tokens(text);
        KVPDFCMapToken previous;
        KVPDFCMapToken token = tokens.next();
        QString registry;
        QString ordering;
        while (token.kind != KVPDFCMapToken::End) {
            if (token.isOperator("begincodespacerange")) {
                token = readSection<2>(tokens, "endcodespacerange", [this](KVPDFCMapToken *entry) {
                    const KVPDFCMapToken &low = entry[0];
                    const KVPDFCMapToken &high = entry[1];
                    // Both ends need the same length because matches() compares them byte by byte.
                    // isCode() limits that length to 4, the size of the arrays in CodeSpace.
                    if (!low.isCode() || !high.isCode() || low.bytes.size() != high.bytes.size() || !take())
                        return;
                    CodeSpace space{int(low.bytes.size()), {}, {}};
                    for (int i = 0; i < space.length; ++i) {
                        space.low[i] = uint8_t(low.bytes[i]);
                        space.high[i] = uint8_t(high.bytes[i]);
                    }
                    map.m_codeSpaces.push_back(space);
                });
                // The token after the section is already fetched, hence the continue. Clearing
                // `previous` keeps a name from before the section from being paired with it.
                previous = KVPDFCMapToken();
                continue;
            }
            const bool cidRange = token.isOperator("begincidrange");
            if (cidRange || token.isOperator("beginnotdefrange")) {
                RangeMap &target = cidRange ? cids : notdefs;
                token = readSection<3>(tokens, cidRange ? "endcidrange" : "endnotdefrange", [this, &target](KVPDFCMapToken *entry) {
                    // A reversed range is refused because overlay() relies on first being no
                    // greater than last.
                    if (!entry[0].isCode() || !entry[1].isCode() || !isCID(entry[2]) || entry[1].code() < entry[0].code()
                        || !take())
                        return;
                    overlay(target, entry[0].code(), entry[1].code(), uint32_t(entry[2].integer));
                });
                previous = KVPDFCMapToken();
                continue;
            }
            if (token.isOperator("begincidchar")) {
                token = readSection<2>(tokens, "endcidchar", [this](KVPDFCMapToken *entry) {
                    if (!entry[0].isCode() || !isCID(entry[1]) || !take())
                        return;
                    overlay(cids, entry[0].code(), entry[0].code(), uint32_t(entry[1].integer));
                });
                previous = KVPDFCMapToken();
                continue;
            }
            // The used map is merged at this point of the text, so the entries that follow it win
            // over it and those before it are cut by it.
            if (token.isOperator("usecmap") && previous.kind == KVPDFCMapToken::Name) {
                useName(previous.text, depth + 1);
            } else if (previous.kind == KVPDFCMapToken::Name) {
                if (previous.text == "WMode" && token.kind == KVPDFCMapToken::Integer)
                    setVertical(token.integer == 1, depth);
                else if (previous.text == "Registry" && token.kind == KVPDFCMapToken::LiteralString)
                    registry = QString::fromLatin1(token.bytes);
                else if (previous.text == "Ordering" && token.kind == KVPDFCMapToken::LiteralString)
                    ordering = QString::fromLatin1(token.bytes);
            }
            previous = std::move(token);
            token = tokens.next();
        }
        // Applied after the loop so that both halves arrive together, and after any used map,
        // whose greater depth loses against this one.
        if (!registry.isEmpty() || !ordering.isEmpty())
            setSystemInfo(registry, ordering, depth);
    }

    // The map iterates in key order, so the result is sorted by first code, as the binary search
    // in cidForCode() requires.
    static std::vector<CIDRange> flatten(const RangeMap &ranges)
    {
        std::vector<CIDRange> flat;
        flat.reserve(ranges.size());
        for (const auto &[first, value] : ranges)
            flat.push_back({first, value.first, value.second});
        return flat;
    }

    void finish()
    {
        map.m_cidRanges = flatten(cids);
        map.m_notdefRanges = flatten(notdefs);
        // Starts from the longest possible length and takes the minimum; code spaces of 1 and 2
        // bytes give 1. With no code space the length is 2, which makes nextCode() read two-byte
        // codes.
        map.m_shortestLength = 4;
        for (const CodeSpace &space : map.m_codeSpaces)
            map.m_shortestLength = std::min(map.m_shortestLength, space.length);
        if (map.m_codeSpaces.empty())
            map.m_shortestLength = 2;
    }
};

std::shared_ptr<KVPDFEncodingCMap> KVPDFEncodingCMap::identity(bool vertical)
{
    auto map = std::make_shared<KVPDFEncodingCMap>();
    // With this flag cidForCode() returns the code directly and needs no ranges. The code space is
    // still entered, so that nextCode() and inCodeSpace() work as for other maps.
    map->m_identity = true;
    map->m_vertical = vertical;
    map->m_registry = QStringLiteral("Adobe");
    map->m_ordering = QStringLiteral("Identity");
    map->m_codeSpaces.push_back({2, {0, 0}, {0xFF, 0xFF}});
    map->m_shortestLength = 2;
    return map;
}

std::shared_ptr<KVPDFEncodingCMap> KVPDFEncodingCMap::cmapWithName(const QByteArray &name)
{
    // Tested before the lookup, since the Identity maps are built without any text.
    if (isIdentityName(name))
        return identity(name.endsWith("-V"));
    const std::optional<QByteArray> text = kvpdf::predefinedcmaps::textNamed(QString::fromLatin1(name));
    if (!text)
        return nullptr;
    auto map = std::make_shared<KVPDFEncodingCMap>();
    Builder builder(*map);
    builder.read(*text, 0);
    builder.finish();
    return map;
}

std::shared_ptr<KVPDFEncodingCMap> KVPDFEncodingCMap::cmapWithText(QByteArrayView text)
{
    if (text.isEmpty())
        return nullptr;
    auto map = std::make_shared<KVPDFEncodingCMap>();
    Builder builder(*map);
    builder.read(text, 0);
    builder.finish();
    return map;
}

std::shared_ptr<KVPDFEncodingCMap> KVPDFEncodingCMap::cmapWithStream(const std::shared_ptr<KVPDFObjectStream> &stream)
{
    if (!stream)
        return nullptr;
    auto map = std::make_shared<KVPDFEncodingCMap>();
    Builder builder(*map);
    bool readable = false;
    builder.useStream(stream, 0, &readable);
    // A stream without text gives no map at all, even if the map named by its UseCMap entry had
    // been merged.
    if (!readable) {
        kvLog(QStringLiteral("Encoding CMap %1 does not decode").arg(stream->objectNumber()));
        return nullptr;
    }
    builder.finish();
    return map;
}

// Each byte must lie in its own range; comparing whole numbers would be wrong. For 8140 to 9FFC
// the code 8220 lies between the ends, yet it fails because 20 is below 40. The caller provides at
// least space.length bytes.
bool KVPDFEncodingCMap::matches(const CodeSpace &space, const uint8_t *bytes) const
{
    for (int i = 0; i < space.length; ++i) {
        if (bytes[i] < space.low[i] || bytes[i] > space.high[i])
            return false;
    }
    return true;
}

uint32_t KVPDFEncodingCMap::nextCode(QByteArrayView data, qsizetype &position, int *length) const
{
    const qsizetype left = data.size() - position;
    if (position < 0 || left <= 0) {
        if (length)
            *length = 0;
        return 0;
    }
    const auto *bytes = reinterpret_cast<const uint8_t *>(data.data()) + position;
    int taken = 0;
    // Trying lengths upwards gives the shortest match, and n <= left keeps matches() inside the
    // data. With spaces 00-80 and 8140-9FFC, byte 41 is a code by itself, while 81 45 needs the
    // second round and gives 0x8145.
    for (int n = 1; n <= 4 && n <= left && !taken; ++n) {
        for (const CodeSpace &space : m_codeSpaces) {
            if (space.length == n && matches(space, bytes)) {
                taken = n;
                break;
            }
        }
    }
    // Both values are at least 1 here, so the position moves on and a caller's loop over the data
    // ends.
    if (!taken)
        taken = int(std::min<qsizetype>(m_shortestLength, left));
    uint32_t code = 0;
    for (int i = 0; i < taken; ++i)
        code = (code << 8) | bytes[i];
    position += taken;
    if (length)
        *length = taken;
    return code;
}

bool KVPDFEncodingCMap::inCodeSpace(uint32_t code, int length) const
{
    // A code with bits above its stated length cannot match. Length 4 is left out of the shift,
    // because shifting a 32-bit value by 32 is undefined.
    if (length < 1 || length > 4 || (length < 4 && code >> (8 * length)))
        return false;
    uint8_t bytes[4];
    // Highest byte first, as in the string: 0x8145 with length 2 becomes 81 45.
    for (int i = 0; i < length; ++i)
        bytes[i] = uint8_t(code >> (8 * (length - 1 - i)));
    for (const CodeSpace &space : m_codeSpaces) {
        if (space.length == length && matches(space, bytes))
            return true;
    }
    return false;
}

uint32_t KVPDFEncodingCMap::cidForCode(uint32_t code) const
{
    if (m_identity)
        return code;
    // Finds the first range that starts after the code and steps back one. The ranges are
    // disjoint, so no other can hold the code; it may still lie in the gap behind that range,
    // which the test against last catches.
    auto find = [code](const std::vector<CIDRange> &ranges) -> const CIDRange * {
        auto after = std::upper_bound(ranges.begin(), ranges.end(), code,
                                      [](uint32_t value, const CIDRange &range) { return value < range.first; });
        if (after == ranges.begin())
            return nullptr;
        const CIDRange &range = *std::prev(after);
        return code <= range.last ? &range : nullptr;
    };
    // CIDs run on with the codes: for a range from 0x20 at CID 231, code 0x41 gives 231 + 33 =
    // 264.
    if (const CIDRange *range = find(m_cidRanges))
        return range->cid + (code - range->first);
    // Consulted after the CID ranges have no answer; the range's CID is returned without adding
    // the code's offset.
    if (const CIDRange *range = find(m_notdefRanges))
        return range->cid;
    return 0;
}
