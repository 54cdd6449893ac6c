#pragma once
// What the part files of KVPDFTrailer share: the record of one chain's sections, and the small
// readers of the file's bytes that more than one of them uses.
#include "KVPDFTrailer.h"

#include "KVPDFMappedFile.h"
#include "KVPDFNumberMap.h"

#include <QByteArray>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// None marks a number no section claimed (KVPDFNumberMap keeps no value-initialised entry).
enum class KVPDFTrailer::Claim : uint8_t { None, InUse, Free, Compressed };

namespace kvtrailer {
// Lets a cross-reference table's text leave memory as its rows are read, every kStep bytes and
// at the end: a long file's table (20 bytes an object, 1.3 MB for 64,000 objects) was otherwise
// all in memory at once, twice over the open (validated, then entered).
class ReadBehind {
public:
    ReadBehind(const char *bytes, uint64_t from) : m_bytes(bytes), m_from(from) { }
    ~ReadBehind() { release(m_to); }
    void advanced(uint64_t to)
    {
        m_to = std::max(m_to, to);
        if (m_to - m_from >= kStep)
            release(m_to);
    }

private:
    static constexpr uint64_t kStep = 256 * 1024;
    void release(uint64_t to)
    {
        if (to > m_from)
            KVPDFMappedFile::releaseReadBytes(m_bytes + m_from, m_bytes + to);
        m_from = std::max(m_from, to);
    }
    const char *m_bytes;
    uint64_t m_from;
    uint64_t m_to = 0;
};

// Decimal digits at `p` as an unsigned value (saturating); `*stop` receives the position after
// them.
uint64_t readDecimal(const QByteArray &data, uint64_t p, uint64_t *stop);

// The digits between `begin` and `end`, which the caller has checked are all digits.
uint64_t readDecimal(const char *begin, const char *end);

// Where the value of object `number` begins when its "N G obj" header stands at `offset`
// (after white space and comments); 0 when no header for that number stands there.
uint64_t valueAfterHeader(const QByteArray &data, uint64_t offset, uint64_t number);
} // namespace kvtrailer

// The parts call them unqualified, as file-local helpers.
using kvtrailer::ReadBehind;
using kvtrailer::readDecimal;
using kvtrailer::valueAfterHeader;

// What the sections of one chain share: which section claimed each object number, which
// object streams were expanded, and the walk over the file's object headers (made once, on
// first need).
struct KVPDFTrailer::Chain {
    // Eight bytes: a long file's chain claims tens of thousands of numbers.
    struct Entry {
        uint16_t rank = 0; // lower is newer; at most 2 * kMaxSections + 1
        Claim kind = Claim::None;
        // The object stream of a compressed entry; numbers past what the table keeps (whose
        // streams are never expanded) are all kept as kMaxObjectNumber + 1.
        uint32_t stream = 0;
        bool operator==(const Entry &) const = default;
    };
    struct Header {
        uint64_t number;
        uint64_t generation;
        uint64_t headerPosition;
        uint64_t valuePosition;
    };

    KVPDFObjectContext *context = nullptr;
    bool olderThanTable = false;
    KVPDFNumberMap<Entry> claims;
    std::unordered_set<uint64_t> expanded;
    std::vector<Header> headers; // in file order
    std::unordered_map<uint64_t, size_t> lastHeader;
    bool walked = false;

    const std::vector<Header> &walk();
    const Header *lastDefinition(uint64_t number)
    {
        walk();
        auto it = lastHeader.find(number);
        return it == lastHeader.end() ? nullptr : &headers[it->second];
    }
    // The object text after header i, up to its "stream" keyword, the next header or `limit`
    // bytes, holds `needle`.
    bool objectTextContains(size_t i, QByteArrayView needle, uint64_t limit) const;
    // The value after header i, read from its own text alone (up to the next header). A value
    // that never closes ("<<" without ">>", and no "endobj") would otherwise read on through
    // every later object, once per candidate the walk looks at: quadratic on hostile files.
    // Stream data is still read from the whole file. Raises FolivoParseFailure.
    KVPDFObjectPtr readCandidate(size_t i) const;
    // A trailer Root must name a dictionary; the entry is parsed aside, not entered.
    bool holdsDictionary(uint64_t number);
    // KVPDFTrailer::valuePositionForRow; `walkMutex` guards the walk once readers share the
    // chain.
    uint64_t rowValuePosition(uint64_t number, uint64_t offset);
    std::mutex walkMutex;
};
