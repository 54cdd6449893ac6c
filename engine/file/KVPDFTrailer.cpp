/*
 * Builds the chain of cross-reference sections, newest first, and finds where an object's value
 * starts when a table entry leads nowhere useful. trailerWithOffset() reads one section, follows
 * Prev in its trailer dictionary and links the result in as the older neighbour, until a section
 * has no Prev or was itself read by walking. The sections share one Chain, whose walk() scans the
 * data for object headers and keeps the list for later callers. Rows reach the document's table
 * afterwards, in setupObjects(), which ranks entries by the section indexes handed out here.
 */
#include "KVPDFTrailer.h"
#include "KVPDFTrailer_shared.h"

#include "KVNumbers.h"
#include "KVPDFExceptions.h"
#include "KVPDFLog.h"
#include "KVPDFObjectContext.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectStream.h"
#include "KVPDFParser.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_set>

namespace kvtrailer {
// With p at or past the end nothing is parsed: the value is 0 and *stop equals p. A failed parse
// gives 0 as well, so the value alone does not tell it from a written 0.
uint64_t readDecimal(const QByteArray &data, uint64_t p, uint64_t *stop)
{
    const uint64_t size = uint64_t(data.size());
    size_t consumed = 0;
    const uint64_t value = p < size ? kvParseUnsigned(data.constData() + p, data.constData() + size, &consumed).value_or(0) : 0;
    *stop = p + consumed;
    return value;
}

uint64_t readDecimal(const char *begin, const char *end) { return kvParseUnsigned(begin, end).value_or(0); }

// 0 means "no header for this number here". It cannot be mistaken for a position, because a value
// follows its header and so cannot start at byte 0. Another object's header also answers 0, which
// is how a row pointing at the wrong object is noticed.
uint64_t valueAfterHeader(const QByteArray &data, uint64_t offset, uint64_t number)
{
    uint64_t found = 0;
    const uint64_t end = kvObjectHeaderEnd(data, kvSkipWhiteAndComments(data, offset), &found);
    return end && found == number ? kvSkipWhite(data, end) : 0;
}
} // namespace kvtrailer

// Finds each "obj" and reads backwards from it. For "12 0 obj<<" starting at byte 100 the hit is
// 105, the generation is byte 103, the number is bytes 100 to 101, the header position is 100 and
// the value position 108.
const std::vector<KVPDFTrailer::Chain::Header> &KVPDFTrailer::Chain::walk()
{
    // A flag rather than a test for an empty list, so data without any header is not scanned again
    // on each call.
    if (walked)
        return headers;
    walked = true;
    const QByteArray &data = context->docData();
    const char *begin = data.constData();
    const char *end = begin + data.size();
    auto white = [](const char *p) { return kvIsWhite(uint8_t(*p)); };
    for (const char *hit = strstrtoend(begin, "obj", end); hit; hit = strstrtoend(hit + 3, "obj", end)) {
        // The "obj" inside "endobj" closes an object and heads none.
        if (hit - begin >= 3 && std::memcmp(hit - 3, "end", 3) == 0)
            continue;
        // Accepts "obj<<" and "obj" at the very end of the data, but not a longer word such as
        // "object".
        if (hit + 3 < end && !kvIsWhite(uint8_t(hit[3])) && !kvIsDelimiter(uint8_t(hit[3])))
            continue;
        // Backwards: white space, the generation, white space, the number. The white-space runs
        // stop at the previous "obj" at the latest, so the walk stays linear.
        const char *p = hit;
        if (p == begin || !white(p - 1))
            continue;
        while (p > begin && white(p - 1))
            --p;
        const char *generationEnd = p;
        // The cap also rejects: after 10 digits of a longer run, the byte before p is still a
        // digit, so the white-space test below fails.
        while (p > begin && kvIsDigit(uint8_t(p[-1])) && generationEnd - p < 10)
            --p;
        const char *generationBegin = p;
        if (p == generationEnd || p == begin || !white(p - 1))
            continue;
        while (p > begin && white(p - 1))
            --p;
        const char *numberEnd = p;
        while (p > begin && kvIsDigit(uint8_t(p[-1])) && numberEnd - p < 20)
            --p;
        // A delimiter may touch the number, as in ">>12 0 obj"; a letter or a further digit may
        // not.
        if (p == numberEnd || (p > begin && !white(p - 1) && !kvIsDelimiter(uint8_t(p[-1]))))
            continue;
        const uint64_t number = readDecimal(p, numberEnd);
        // Object 0 is the head of the free list and never a real object.
        if (number == 0)
            continue;
        // Headers are stored in file order. objectTextContains() and readCandidate() depend on it,
        // taking the next header's position as the end of this object.
        headers.push_back({number, readDecimal(generationBegin, generationEnd), uint64_t(p - begin),
                           kvSkipWhite(data, uint64_t(hit + 3 - begin))});
        // Overwrites the index of an earlier definition, so the last one in the file wins.
        lastHeader[number] = headers.size() - 1;
    }
    return headers;
}

// A cheap text filter, not proof: the needle may sit in a string or a nested dictionary, so
// callers go on to parse the object with readCandidate().
bool KVPDFTrailer::Chain::objectTextContains(size_t i, QByteArrayView needle, uint64_t limit) const
{
    const QByteArray &data = context->docData();
    const char *bytes = data.constData();
    const uint64_t start = headers[i].valuePosition;
    uint64_t stop = i + 1 < headers.size() ? headers[i + 1].headerPosition : uint64_t(data.size());
    // With a value at 500, the next header at 200000 and a limit of 65536, the search ends at
    // 66036.
    stop = std::min(stop, start + limit);
    if (stop <= start)
        return false;
    // Cuts the search before the stream's data, whose bytes could contain the needle by chance.
    if (const char *keyword = strstrtoend(bytes + start, "stream", bytes + stop))
        stop = uint64_t(keyword - bytes);
    return strstrtoend(bytes + start, needle, bytes + stop) != nullptr;
}

KVPDFObjectPtr KVPDFTrailer::Chain::readCandidate(size_t i) const
{
    const QByteArray &data = context->docData();
    // Ending the text at the next header keeps a value that never closes from being read on
    // through the rest of the file. The view still starts at byte 0, so valuePosition remains a
    // correct index into it.
    const uint64_t stop = i + 1 < headers.size() ? headers[i + 1].headerPosition : uint64_t(data.size());
    // A view at the same address still counts as the file's bytes (KVPDFDocument::isDocData).
    const QByteArray text = QByteArray::fromRawData(data.constData(), qsizetype(stop));
    return KVPDFParser::objectAtOffset(context, headers[i].valuePosition, text, false, false, false, false);
}

uint64_t KVPDFTrailer::Chain::rowValuePosition(uint64_t number, uint64_t offset)
{
    if (const uint64_t position = valueAfterHeader(context->docData(), offset, number))
        return position;
    // Only the fallback locks. Several threads may ask at once, and the walk fills headers and
    // lastHeader; the check above just reads the document's bytes.
    std::lock_guard<std::mutex> guard(walkMutex);
    const Header *header = lastDefinition(number);
    if (!header) {
        kvLog(QStringLiteral("Object %1 listed at offset %2 is defined nowhere in the file; entry dropped")
                  .arg(number)
                  .arg(offset));
        return 0;
    }
    kvLog(QStringLiteral("The cross reference entry of object %1 (offset %2) points at no header for it; "
                         "took the definition found by walking objects")
              .arg(number)
              .arg(offset));
    return header->valuePosition;
}

bool KVPDFTrailer::Chain::holdsDictionary(uint64_t number)
{
    KVPDFObjectPtr entry = context->objectWithNumber(number);
    if (!entry)
        return false;
    // A reference with a nonzero location stands for a value not yet read, so its type says
    // nothing and the value must be parsed below. Any other entry is judged by its own type.
    if (entry->objectType() != KVPDFObject::TypeReference || entry->dataRange().location == 0)
        return entry->objectType() == KVPDFObject::TypeDictionary;
    uint64_t position = entry->dataRange().location;
    // For an unchecked row the location is the table's offset, where the header should be, and has
    // to be turned into the value's position first.
    if (entry->hasFlag(KVPDFObject::FlagUncheckedHeader) && !(position = rowValuePosition(number, position)))
        return false;
    try {
        KVPDFObjectPtr object = KVPDFParser::objectAtOffset(context, position, context->docData(), false, false, false, false);
        return object && object->objectType() == KVPDFObject::TypeDictionary;
    } catch (const FolivoParseFailure &) {
        return false;
    }
}

KVPDFTrailer::KVPDFTrailer(KVPDFObjectContext *context, std::shared_ptr<Chain> chain, size_t index, bool hasXref, bool isPrevious)
    : m_context(context), m_chain(std::move(chain)), m_index(index), m_hasXref(hasXref), m_isPrevious(isPrevious)
{
}

KVPDFTrailer::~KVPDFTrailer() { close(); }

KVPDFObjectPtr KVPDFTrailer::entryAlongChain(QByteArrayView key) const
{
    for (const KVPDFTrailer *section = this; section; section = section->m_prev.get())
        if (KVPDFObjectPtr value = section->m_trailerDictionary ? section->m_trailerDictionary->objectForKey(key) : nullptr)
            return value;
    return nullptr;
}

// Each section is detached from its own prev before it is destroyed. With sections A, B and C,
// A.close() takes C out of B, then destroys B, whose destructor finds nothing left to release and
// does not recurse.
void KVPDFTrailer::close()
{
    std::unique_ptr<KVPDFTrailer> older = std::move(m_prev);
    while (older) {
        older->m_next = nullptr;
        std::unique_ptr<KVPDFTrailer> next = std::move(older->m_prev);
        older = std::move(next);
    }
}

std::unique_ptr<KVPDFTrailer> KVPDFTrailer::trailerWithOffset(uint64_t offset, KVPDFObjectContext *context, bool hasXref,
                                                              bool isPrevious)
{
    if (!context)
        return nullptr;
    auto chain = std::make_shared<Chain>();
    chain->context = context;
    // Makes mayClaim() refuse numbers the table already holds unless this chain claimed them.
    chain->olderThanTable = isPrevious;
    std::unique_ptr<KVPDFTrailer> newest = section(offset, chain, 0, hasXref, isPrevious);
    if (!newest)
        return nullptr;

    // Built iteratively: a chain of any length costs no stack, and the offsets already read
    // (after white space, so "Prev 99" and "Prev 100" meet when byte 99 is a line end) stop
    // loops.
    const QByteArray &data = context->docData();
    std::unordered_set<uint64_t> visited{kvSkipWhite(data, offset)};
    KVPDFTrailer *current = newest.get();
    // Doubles as the index of the next section. A section ranks at twice its index, so section 1
    // has rank 2 and rank 1 is left for the XRefStm entries of section 0.
    size_t count = 1;
    // A walked section covers the whole file, so nothing older is sought after it, whether it came
    // from a branch below or from a fallback inside section().
    while (current->m_hasXref) {
        KVPDFObjectPtr prev;
        try {
            // A Prev that fails to parse leaves prev null and ends the chain as if there were
            // none.
            prev = current->m_trailerDictionary->objectForKey("Prev");
        } catch (const FolivoParseFailure &) {
        }
        if (!prev)
            break;
        // A Prev that is not an integer becomes -1 and takes the same path as a negative offset.
        const int64_t prevOffset = prev->objectType() == KVPDFObject::TypeInteger ? prev->longLongValue() : -1;
        const uint64_t position = prevOffset >= 0 ? kvSkipWhite(data, uint64_t(prevOffset)) : 0;
        std::unique_ptr<KVPDFTrailer> older;
        if (prevOffset >= 0 && visited.count(position)) {
            kvLog(QStringLiteral("Cross reference chain loops back to offset %1. Back off to walking objects.").arg(prevOffset));
            older = walkSection(uint64_t(prevOffset), chain, count, true);
        } else if (count >= kMaxSections) {
            kvLog(
                QStringLiteral("Cross reference chain longer than %1 sections. Back off to walking objects.").arg(kMaxSections));
            // Clamped because the offset parameter is unsigned and -1 would turn into a huge
            // number. The walk added here has index 1000 at most, so its rank of 2000 fits the 16
            // bits claim() stores.
            older = walkSection(uint64_t(std::max<int64_t>(prevOffset, 0)), chain, count, true);
        } else if (prevOffset <= 0 || position >= uint64_t(data.size())) {
            kvLog(
                QStringLiteral(
                    "Prev of the cross reference section at offset %1 is not an offset in the data. Back off to walking objects.")
                    .arg(current->m_offset));
            older = walkSection(uint64_t(std::max<int64_t>(prevOffset, 0)), chain, count, true);
        } else {
            visited.insert(position);
            older = section(uint64_t(prevOffset), chain, count, true, true);
            if (!older) {
                kvLog(QStringLiteral("Cross reference section at offset %1 could not be read. Back off to walking objects.")
                          .arg(prevOffset));
                older = walkSection(uint64_t(prevOffset), chain, count, true);
            }
        }
        // The link back must be set before the move, which leaves older empty. It is not null
        // here, since walkSection() always answers a section.
        older->m_next = current;
        current->m_prev = std::move(older);
        current = current->m_prev.get();
        ++count;
    }
    return newest;
}

// The first byte after white space decides: a digit starts the header of a cross-reference stream,
// the keyword "xref" a classic table, and anything else leads to a walk.
std::unique_ptr<KVPDFTrailer> KVPDFTrailer::section(uint64_t offset, const std::shared_ptr<Chain> &chain, size_t index,
                                                    bool hasXref, bool isPrevious)
{
    if (!hasXref)
        return walkSection(offset, chain, index, isPrevious);
    const QByteArray &data = chain->context->docData();
    const uint64_t position = kvSkipWhite(data, offset);
    std::unique_ptr<KVPDFTrailer> trailer(new KVPDFTrailer(chain->context, chain, index, true, isPrevious));
    trailer->m_offset = offset;
    if (position < uint64_t(data.size()) && kvIsDigit(uint8_t(data[qsizetype(position)]))) {
        std::shared_ptr<KVPDFObjectStream> stream = trailer->xrefStreamAt(position);
        int widths[3];
        std::vector<std::pair<uint64_t, uint64_t>> ranges;
        uint64_t size = 0;
        // Only size is kept; enterStreamEntries() runs the check again to get the widths and
        // ranges. On nullptr trailerWithOffset() gives up for the newest section and substitutes a
        // walk for an older one.
        if (!stream || !trailer->checkStream(stream, widths, ranges, size))
            return nullptr;
        if (stream->decodedData().isEmpty()) {
            kvLog(
                QStringLiteral("Cross reference stream at offset %1 holds no entries. Back off to walking objects.").arg(offset));
            return walkSection(offset, chain, index, isPrevious);
        }
        // A set m_stream is what sends setupObjects() to the stream entries instead of the classic
        // rows.
        trailer->m_stream = stream;
        trailer->m_hasXRefStm = true;
        trailer->m_trailerDictionary = stream->dictionary();
        trailer->m_maxObjectNumber = size;
        return trailer;
    }
    if (kvHasKeyword(data, position, "xref")) {
        try {
            // May throw with the trailer half filled. That object is then dropped, and
            // walkSection() starts from a fresh one.
            trailer->readClassicTable(position);
            return trailer;
        } catch (const FolivoParseFailure &) {
            kvLog(QStringLiteral("Encountered exception when processing cross reference table. Back off to walking objects."));
        }
    } else {
        kvLog(QStringLiteral("No cross reference section at offset %1. Back off to walking objects.").arg(offset));
    }
    return walkSection(offset, chain, index, isPrevious);
}

std::unique_ptr<KVPDFTrailer> KVPDFTrailer::walkSection(uint64_t offset, const std::shared_ptr<Chain> &chain, size_t index,
                                                        bool isPrevious)
{
    std::unique_ptr<KVPDFTrailer> trailer(new KVPDFTrailer(chain->context, chain, index, false, isPrevious));
    trailer->m_offset = offset;
    trailer->readWalkTrailer();
    // ensureRoot() dereferences the dictionary and may store a Root in it, so one has to exist
    // even when the file offers none.
    if (!trailer->m_trailerDictionary)
        trailer->m_trailerDictionary = std::make_shared<KVPDFObjectDictionary>();
    trailer->m_trailerDictionary->removeObjectForKey("XRefStm");
    return trailer;
}
