// Reading one section's own bytes: a cross-reference stream and its checks, a classic table
// and the trailer after it, the trailer of a file read by walking; and the readers of a row.
#include "KVPDFTrailer.h"
#include "KVPDFTrailer_shared.h"

#include "KVPDFExceptions.h"
#include "KVPDFLog.h"
#include "KVPDFObjectArray.h"
#include "KVPDFObjectContext.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectStream.h"
#include "KVPDFParser.h"

#include <algorithm>
#include <cstdint>

// Returns the indirect object at `offset` as a stream, or nullptr with a log line when its header,
// its type or the parse fails. The header is taken apart here because the parser is started behind
// it, on the value; the two numbers read from it are then set on the stream. Whether the stream is
// a cross-reference stream at all is left to checkStream().
std::shared_ptr<KVPDFObjectStream> KVPDFTrailer::xrefStreamAt(uint64_t offset)
{
    const QByteArray &data = m_context->docData();
    const uint64_t size = uint64_t(data.size());
    uint64_t p = kvSkipWhite(data, offset);
    uint64_t stop = p;
    uint64_t number = 0, generation = 0;
    bool header = p < size && kvIsDigit(uint8_t(data[qsizetype(p)]));
    if (header) {
        number = readDecimal(data, p, &stop);
        p = kvSkipWhite(data, stop);
        // `stop` is the end of the digits just read, so p > stop demands white space between the
        // two numbers: "12 0 obj" passes, "12" directly followed by another character does not.
        // The same test stands before "obj".
        header = p > stop && p < size && kvIsDigit(uint8_t(data[qsizetype(p)]));
    }
    if (header) {
        generation = readDecimal(data, p, &stop);
        p = kvSkipWhite(data, stop);
        header = p > stop && kvHasKeyword(data, p, "obj");
    }
    if (!header) {
        kvLog(QStringLiteral("Expected a cross reference stream object at offset %1").arg(offset));
        return nullptr;
    }
    p = kvSkipWhiteAndComments(data, p + 3);
    try {
        auto stream = kv_cast<KVPDFObjectStream>(KVPDFParser::objectAtOffset(m_context, p, data, false, false, false, false));
        if (!stream) {
            kvLog(QStringLiteral("Expected stream of type XRef"));
            return nullptr;
        }
        stream->setObjectNumber(number);
        stream->setGeneration(generation);
        return stream;
    } catch (const FolivoParseFailure &failure) {
        kvLog(QStringLiteral("Cross reference stream at offset %1 could not be parsed: %2")
                  .arg(offset)
                  .arg(QString::fromStdString(failure.reason())));
        return nullptr;
    }
}

// Reads the field widths, the object ranges and the declared size out of the stream's dictionary.
// The outputs count only when this returns true: `size` and some of `widths` may already be set
// when a later check fails. A null stream, and a parse failure raised while an entry is resolved,
// also give false.
bool KVPDFTrailer::checkStream(const std::shared_ptr<KVPDFObjectStream> &stream, int widths[3],
                               std::vector<std::pair<uint64_t, uint64_t>> &index, uint64_t &size)
{
    try {
        const std::shared_ptr<KVPDFObjectDictionary> dictionary = stream ? stream->dictionary() : nullptr;
        if (!dictionary || dictionary->nameForKey("Type") != "XRef") {
            kvLog(QStringLiteral("Expected stream of type XRef"));
            return false;
        }
        const int64_t declared = dictionary->integerForKey("Size", 0);
        if (declared <= 0) {
            kvLog(QStringLiteral("Expected size of XRefStm to be greater than zero"));
            return false;
        }
        size = uint64_t(declared);
        auto w = kv_cast<KVPDFObjectArray>(dictionary->resolvedObjectForKey("W"));
        if (!w) {
            kvLog(QStringLiteral("Expected W array in XRefStm"));
            return false;
        }
        if (w->count() != 3) {
            kvLog(QStringLiteral("Expected W array length in XRefStm to be 3"));
            return false;
        }
        for (size_t i = 0; i < 3; ++i) {
            KVPDFObjectPtr width = w->resolvedObjectAtIndex(i);
            // Eight bytes hold any offset; wider fields are no file we can address.
            if (!width || width->objectType() != KVPDFObject::TypeInteger || width->longLongValue() < 0
                || width->longLongValue() > 8) {
                kvLog(QStringLiteral("Expected W array entries in XRefStm to be 0 to 8 bytes"));
                return false;
            }
            widths[i] = int(width->longLongValue());
        }
        index.clear();
        auto array = kv_cast<KVPDFObjectArray>(dictionary->resolvedObjectForKey("Index"));
        if (!array) {
            // Without Index the rows run from object 0 up to Size: a Size of 40 gives the single
            // pair (0, 40).
            index.emplace_back(0, size);
            return true;
        }
        size_t count = array->count();
        if (count % 2) {
            kvLog(QStringLiteral("Expected XRefStm Index array length to be even"));
            // The last number has no partner, so it is dropped and the pairs before it are kept:
            // [0 5 20 3 7] gives (0, 5) and (20, 3).
            --count;
        }
        for (size_t i = 0; i + 1 < count; i += 2) {
            KVPDFObjectPtr first = array->resolvedObjectAtIndex(i);
            KVPDFObjectPtr length = array->resolvedObjectAtIndex(i + 1);
            if (!first || !length || first->longLongValue() < 0 || length->longLongValue() < 0)
                continue;
            const auto start = uint64_t(first->longLongValue());
            // The length is cut so that start + length cannot wrap around 64 bits.
            index.emplace_back(start, std::min(uint64_t(length->longLongValue()), UINT64_MAX - start));
        }
        return true;
    } catch (const FolivoParseFailure &failure) {
        kvLog(QStringLiteral("Cross reference stream dictionary could not be read: %1")
                  .arg(QString::fromStdString(failure.reason())));
        return false;
    }
}

// Validates the classic table whose four-byte "xref" keyword stands at `position`, then reads the
// trailer dictionary behind it. No row is entered here: each subsection leaves its range in
// m_xrefRanges and the position of its first row in m_rangeOffsets, under the same index.
// Malformed input raises FolivoParseFailure, and ranges noted before that stay in both lists. A
// table without subsections is accepted.
void KVPDFTrailer::readClassicTable(uint64_t position)
{
    const QByteArray &data = m_context->docData();
    const uint64_t size = uint64_t(data.size());
    const char *bytes = data.constData();
    uint64_t p = kvSkipWhite(data, position + 4);
    while (!kvHasKeyword(data, p, "trailer")) {
        // Also what ends the loop when the data runs out before a "trailer" keyword.
        if (p >= size || !kvIsDigit(uint8_t(bytes[p])))
            throw FolivoParseFailure("Cross reference subsection must start with its first object number");
        uint64_t stop = p;
        const uint64_t first = readDecimal(data, p, &stop);
        p = kvSkipWhite(data, stop);
        if (p == stop || p >= size || !kvIsDigit(uint8_t(bytes[p])))
            throw FolivoParseFailure("Cross reference subsection must give its row count");
        const uint64_t count = readDecimal(data, p, &stop);
        p = kvSkipWhite(data, stop);
        // Keeps first + count within 64 bits. An overlong number arrives saturated, and a first
        // number of UINT64_MAX leaves room for a count of 0 only.
        if (count > UINT64_MAX - first)
            throw FolivoParseFailure("Cross reference subsection runs past the largest object number");
        m_xrefRanges.push_back({first, count});
        m_rangeOffsets.push_back(p);
        // Every row is at least 18 bytes, so a count larger than the data ends here quickly.
        ReadBehind read(bytes, p);
        for (uint64_t i = 0; i < count; ++i) {
            uint64_t offset = 0, generation = 0;
            char flag = 0;
            // Only the length is used; offset, generation and flag are discarded. Rows may be 18,
            // 19 or 20 bytes long, even within one subsection, so the next row is found by
            // stepping over this one, not by multiplying.
            const int length = getOffset(offset, generation, flag, bytes + p, bytes + size);
            if (length == 0)
                throw FolivoParseFailure("Cross reference row is malformed");
            p += uint64_t(length);
            read.advanced(p);
        }
        p = kvSkipWhite(data, p);
    }
    const uint64_t start = kvSkipWhiteAndComments(data, p + 7);
    m_trailerDictionary =
        kv_cast<KVPDFObjectDictionary>(KVPDFParser::objectAtOffset(m_context, start, data, false, true, false, false));
    if (!m_trailerDictionary)
        throw FolivoParseFailure("Trailer must hold a dictionary");
    takeXRefStmOffset();
}

// Moves XRefStm out of the trailer dictionary, which must be set, into m_xrefStmOffset. Only an
// integer above 0 and below the data's size is taken; the key is removed in either case.
void KVPDFTrailer::takeXRefStmOffset()
{
    KVPDFObjectPtr value = m_trailerDictionary->objectForKey("XRefStm");
    if (!value)
        return;
    if (value->objectType() == KVPDFObject::TypeInteger && value->longLongValue() > 0
        && value->longLongValue() < int64_t(m_context->docData().size()))
        m_xrefStmOffset = uint64_t(value->longLongValue());
    else
        kvLog(QStringLiteral("Ignoring XRefStm that is not an offset in the data"));
    // Rewritten files carry one classic table; a stale XRefStm would point into nothing.
    m_trailerDictionary->removeObjectForKey("XRefStm");
}

void KVPDFTrailer::readWalkTrailer()
{
    const QByteArray &data = m_context->docData();
    const qsizetype keyword = data.lastIndexOf("trailer");
    // Files written with cross-reference streams keep Root, Info, ID and Encrypt in the
    // stream's dictionary. Whichever comes last in the file, that stream or the last "trailer"
    // keyword, belongs to the newest update.
    const auto &headers = m_chain->walk();
    // The comparison is signed because `keyword` is -1 when the file has no "trailer", which lets
    // every header through. With the keyword at 5000 and headers at 100, 4000 and 6000, only the
    // last is tried. Going backwards finds the newest stream first.
    for (size_t i = headers.size(); i-- > 0 && int64_t(headers[i].headerPosition) > int64_t(keyword);) {
        // A text search is cheaper than a parse, so only objects that mention /XRef near their
        // start are read as candidates.
        if (!m_chain->objectTextContains(i, "/XRef", 64 * 1024))
            continue;
        try {
            auto stream = kv_cast<KVPDFObjectStream>(m_chain->readCandidate(i));
            if (!stream || !stream->dictionary() || stream->dictionary()->nameForKey("Type") != "XRef")
                continue;
            // A copy, so that removing keys below does not touch the stream's own dictionary.
            m_trailerDictionary = kv_cast<KVPDFObjectDictionary>(stream->dictionary()->copy());
        } catch (const FolivoException &) {
            continue;
        }
        // These keys describe the stream's data and its link to an older section, not the
        // document, so they must not pass into a trailer.
        for (const char *key : {"Type", "Length", "Filter", "DecodeParms", "W", "Index", "Prev"})
            m_trailerDictionary->removeObjectForKey(key);
        kvLog(QStringLiteral("Took the trailer from the cross reference stream of object %1").arg(headers[i].number));
        return;
    }
    if (keyword < 0)
        return;
    try {
        const uint64_t start = kvSkipWhiteAndComments(data, uint64_t(keyword) + 7);
        m_trailerDictionary =
            kv_cast<KVPDFObjectDictionary>(KVPDFParser::objectAtOffset(m_context, start, data, false, true, false, false));
    } catch (const FolivoParseFailure &) {
    }
    // A parse failure above is swallowed and shows only here, as a dictionary that is not there.
    if (!m_trailerDictionary)
        kvLog(QStringLiteral("No trailer dictionary after the last trailer keyword"));
}
// Reads one row by fixed columns: ten offset digits, a white space, five generation digits, a
// white space, then 'n' or 'f' at index 17. Returns the row's length with its line end, or 0 with
// the outputs untouched when the columns do not fit or fewer than 18 bytes are left.
int KVPDFTrailer::getOffset(uint64_t &offset, uint64_t &generation, char &flag, const char *row, const char *end)
{
    if (!row || !end || end - row < 18)
        return 0;
    const auto *r = reinterpret_cast<const uint8_t *>(row);
    auto digits = [r](int from, int to) {
        for (int i = from; i < to; ++i)
            if (!kvIsDigit(r[i]))
                return false;
        return true;
    };
    // Some writers mark unused rows with a negative offset.
    const bool negative = r[0] == '-';
    // After a leading '-' the rest of the offset column is not examined, and the offset is
    // reported as 0.
    if (!(negative || digits(0, 10)) || !kvIsWhite(r[10]) || !digits(11, 16) || !kvIsWhite(r[16])
        || (r[17] != 'n' && r[17] != 'f'))
        return 0;
    offset = negative ? 0 : readDecimal(row, row + 10);
    generation = readDecimal(row + 11, row + 16);
    flag = char(r[17]);
    const ptrdiff_t available = end - row;
    // The line end is two bytes, one, or missing; the next row or keyword starts with a byte
    // at or above '0', a line end byte lies below it.
    if (available == 18 || r[18] >= '0')
        return 18;
    if (available == 19 || r[19] >= '0')
        return 19;
    return 20;
}

// Most significant byte first: 01 02 gives 258. A count of 0 gives 0 without reading `bytes`;
// above 8 the leading bytes would be shifted out, which the width limit in checkStream() rules out
// for its fields.
uint64_t KVPDFTrailer::readBigBytes(int count, const uint8_t *bytes)
{
    uint64_t value = 0;
    for (int i = 0; i < count; ++i)
        value = (value << 8) | bytes[i];
    return value;
}
