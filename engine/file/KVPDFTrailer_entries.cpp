// Setting a section up: its entries entered into the document's table under the chain's
// precedence, the walk's catalogue, and the members of the object streams they point into.
#include "KVPDFTrailer.h"
#include "KVPDFTrailer_shared.h"

#include "KVPDFExceptions.h"
#include "KVPDFLog.h"
#include "KVPDFObjectContext.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectReference.h"
#include "KVPDFObjectStream.h"
#include "KVPDFObjectStreamCache.h"

#include <algorithm>
#include <optional>
#include <vector>

bool KVPDFTrailer::setupObjects()
{
    if (m_setUp)
        return m_setupResult;
    m_setUp = true;
    if (!m_hasXref)
        m_setupResult = enterByWalking();
    else if (m_stream)
        m_setupResult = enterStreamEntries(m_stream, rank());
    else {
        m_setupResult = enterClassicRows();
        if (m_xrefStmOffset)
            readHybridStream();
    }
    if (m_repaired)
        kvLog(QStringLiteral("%1 cross reference entries of the section at offset %2 point at no header for their object; "
                             "took the definitions found by walking objects")
                  .arg(m_repaired)
                  .arg(m_offset));
    return m_setupResult;
}

bool KVPDFTrailer::setupAllObjects()
{
    for (KVPDFTrailer *section = this; section; section = section->prev())
        if (!section->setupObjects())
            return false;
    return true;
}

bool KVPDFTrailer::setupObjectsFromStream(const std::shared_ptr<KVPDFObjectStream> &stream)
{
    return enterStreamEntries(stream, rank());
}

bool KVPDFTrailer::enterClassicRows()
{
    const QByteArray &data = m_context->docData();
    const char *bytes = data.constData();
    const char *end = bytes + data.size();
    bool ok = true;
    for (size_t range = 0; range < m_xrefRanges.size(); ++range) {
        const uint64_t first = m_xrefRanges[range].location;
        uint64_t p = m_rangeOffsets[range];
        ReadBehind read(bytes, p);
        for (uint64_t i = 0; i < m_xrefRanges[range].length; ++i) {
            uint64_t offset = 0, generation = 0;
            char flag = 0;
            const int length = getOffset(offset, generation, flag, bytes + p, end);
            if (length == 0) {
                ok = false;
                break;
            }
            p += uint64_t(length);
            read.advanced(p);
            if (flag == 'f')
                enterFree(first + i, rank());
            else if (offset != 0)
                ok = enterInUse(first + i, generation, offset, rank()) && ok;
        }
    }
    return ok;
}

bool KVPDFTrailer::enterStreamEntries(const std::shared_ptr<KVPDFObjectStream> &stream, unsigned rank)
{
    int widths[3] = {0, 0, 0};
    std::vector<std::pair<uint64_t, uint64_t>> index;
    uint64_t size = 0;
    if (!checkStream(stream, widths, index, size))
        return false;
    if (rank == this->rank())
        m_maxObjectNumber = std::max(m_maxObjectNumber, size);
    const QByteArray entries = stream->decodedData();
    const auto *bytes = reinterpret_cast<const uint8_t *>(entries.constData());
    const uint64_t total = uint64_t(entries.size());
    const uint64_t entrySize = uint64_t(widths[0] + widths[1] + widths[2]);
    if (entrySize == 0)
        return true;
    bool ok = true;
    uint64_t p = 0;
    for (const auto &[first, count] : index) {
        for (uint64_t i = 0; i < count; ++i) {
            if (total - p < entrySize) {
                kvLog(QStringLiteral("Cross reference stream %1 ends before its entries do").arg(stream->objectNumber()));
                return ok;
            }
            // An absent type field means every entry is in use.
            const uint64_t type = widths[0] ? readBigBytes(widths[0], bytes + p) : 1;
            const uint64_t field2 = readBigBytes(widths[1], bytes + p + widths[0]);
            const uint64_t field3 = readBigBytes(widths[2], bytes + p + widths[0] + widths[1]);
            p += entrySize;
            const uint64_t number = first + i;
            if (type == 0) {
                enterFree(number, rank);
            } else if (type == 1) {
                if (field2 != 0)
                    ok = enterInUse(number, field3, field2, rank) && ok;
            } else if (type == 2) {
                m_maxObjectNumber = std::max(m_maxObjectNumber, number);
                enterCompressed(number, field2, rank);
            }
        }
    }
    return ok;
}

void KVPDFTrailer::readHybridStream()
{
    // The stream's entries rank just below this section's own rows: writers list in the
    // table what older readers must see and put only the rest in the stream.
    std::shared_ptr<KVPDFObjectStream> stream = xrefStreamAt(m_xrefStmOffset);
    if (stream && enterStreamEntries(stream, rank() + 1)) {
        m_hasXRefStm = true;
        return;
    }
    kvLog(QStringLiteral("Cross reference stream named by XRefStm at offset %1 could not be read fully").arg(m_xrefStmOffset));
}

bool KVPDFTrailer::enterByWalking()
{
    const auto &headers = m_chain->walk();
    for (const auto &header : headers) {
        m_maxObjectNumber = std::max(m_maxObjectNumber, header.number);
        // Same rank: a later definition in the file replaces an earlier one.
        if (!mayClaim(header.number, rank()))
            continue;
        claim(header.number, rank(), Claim::InUse, 0);
        m_context->setRow(header.number, {KVPDFTableRow::InFile, header.generation, header.valuePosition, 0});
    }
    // Objects inside object streams have no header of their own; their streams are expanded
    // with the others, filling only numbers nothing else defines.
    for (size_t i = 0; i < headers.size(); ++i) {
        const uint64_t number = headers[i].number;
        const Chain::Entry *claimed = m_chain->claims.find(number);
        if (m_chain->lastHeader[number] != i || !claimed || claimed->rank != rank())
            continue;
        if (!m_chain->objectTextContains(i, "/ObjStm", 64 * 1024) || m_resolveLaterSet.count(number))
            continue;
        // Expanding resolves the object through the table, which reads a value that never
        // closes to the end of the file; look-alikes must not get that far.
        try {
            auto stream = kv_cast<KVPDFObjectStream>(m_chain->readCandidate(i));
            if (!stream || !stream->dictionary() || stream->dictionary()->nameForKey("Type") != "ObjStm")
                continue;
        } catch (const FolivoException &) {
            continue;
        }
        m_resolveLaterSet.insert(number);
        m_resolveLater.push_back(number);
    }
    ensureRoot();
    return true;
}

void KVPDFTrailer::ensureRoot()
{
    KVPDFObjectPtr root = m_trailerDictionary->objectForKey("Root");
    if (auto reference = kv_cast<KVPDFObjectReference>(root)) {
        const Chain::Entry *claimed = m_chain->claims.find(reference->objectNumber());
        // A compressed catalogue can only be checked once its stream is expanded.
        if (claimed && claimed->kind == Claim::Compressed)
            return;
        if (m_chain->holdsDictionary(reference->objectNumber()))
            return;
    } else if (root && root->objectType() == KVPDFObject::TypeDictionary) {
        return;
    }
    // A repaired file gets its catalogue from the last object that says it is one.
    const auto &headers = m_chain->walk();
    for (size_t i = headers.size(); i-- > 0;) {
        const auto &header = headers[i];
        const Chain::Entry *claimed = m_chain->claims.find(header.number);
        if (m_chain->lastHeader[header.number] != i || !claimed || claimed->rank != rank())
            continue;
        if (!m_chain->objectTextContains(i, "/Catalog", 1024 * 1024))
            continue;
        try {
            auto dictionary = kv_cast<KVPDFObjectDictionary>(m_chain->readCandidate(i));
            if (!dictionary || dictionary->nameForKey("Type") != "Catalog")
                continue;
        } catch (const FolivoParseFailure &) {
            continue;
        }
        m_trailerDictionary->setObject(
            "Root", KVPDFObjectReference::referenceWithObjectNumber(header.number, header.generation, m_context));
        kvLog(QStringLiteral("Trailer has no usable Root; took catalogue object %1 found by walking objects").arg(header.number));
        return;
    }
}

bool KVPDFTrailer::mayClaim(uint64_t number, unsigned rank) const
{
    if (const Chain::Entry *claimed = m_chain->claims.find(number))
        return claimed->rank >= rank;
    return !(m_chain->olderThanTable && m_context->hasObject(number));
}

void KVPDFTrailer::claim(uint64_t number, unsigned rank, Claim kind, uint64_t stream)
{
    const uint64_t beyond = KVPDFObjectContext::kMaxObjectNumber + 1;
    m_chain->claims.set(number, {uint16_t(rank), kind, uint32_t(std::min(stream, beyond))});
}

bool KVPDFTrailer::enterInUse(uint64_t number, uint64_t generation, uint64_t offset, unsigned rank)
{
    const QByteArray &data = m_context->docData();
    const bool beyond = offset >= uint64_t(data.size());
    if (beyond)
        kvLog(QStringLiteral("Cross reference entry for object %1 points beyond the data (offset %2)").arg(number).arg(offset));
    else
        m_maxObjectNumber = std::max(m_maxObjectNumber, number);
    // An entry a newer section overrides is never read, wherever it points.
    if (number == 0 || !mayClaim(number, rank))
        return true;
    if (!beyond && offset != 0) {
        // Checked on first read (see the class comment); a placeholder at offset 0 would read as
        // a resolved reference.
        if (!m_resolverInstalled) {
            m_context->setRowResolver([chain = m_chain](uint64_t n, uint64_t at) { return chain->rowValuePosition(n, at); });
            m_resolverInstalled = true;
        }
        m_maxObjectNumber = std::max(m_maxObjectNumber, number);
        claim(number, rank, Claim::InUse, 0);
        m_context->setRow(number, {KVPDFTableRow::UncheckedInFile, generation, offset, 0});
        return true;
    }
    uint64_t position = beyond ? 0 : valueAfterHeader(data, offset, number);
    if (!position) {
        const Chain::Header *header = m_chain->lastDefinition(number);
        // Past the end of the data the file was cut or the table is stale: with no definition
        // anywhere, the table cannot be trusted.
        if (!header && beyond)
            return false;
        if (!header) {
            kvLog(QStringLiteral("Object %1 listed at offset %2 is defined nowhere in the file; entry dropped")
                      .arg(number)
                      .arg(offset));
            return true;
        }
        ++m_repaired;
        position = header->valuePosition;
    }
    m_maxObjectNumber = std::max(m_maxObjectNumber, number);
    claim(number, rank, Claim::InUse, 0);
    m_context->setRow(number, {KVPDFTableRow::InFile, generation, position, 0});
    return true;
}

void KVPDFTrailer::enterFree(uint64_t number, unsigned rank)
{
    if (number == 0 || !mayClaim(number, rank))
        return;
    claim(number, rank, Claim::Free, 0);
    // Generation 0: free rows carry the next generation to use (up to 65535), which says
    // nothing about any object in the table.
    m_context->setRow(number, {KVPDFTableRow::Free, 0, 0, 0});
}

void KVPDFTrailer::enterCompressed(uint64_t number, uint64_t stream, unsigned rank)
{
    if (number == 0 || stream == 0 || number == stream || !mayClaim(number, rank))
        return;
    // An older section's entry set up before this one must not outlive the newer claim.
    const Chain::Entry *claimed = m_chain->claims.find(number);
    if (claimed && claimed->rank > rank)
        m_context->removeObject(number);
    claim(number, rank, Claim::Compressed, stream);
    if (m_resolveLaterSet.insert(stream).second)
        m_resolveLater.push_back(stream);
}

void KVPDFTrailer::handleDeferredResolves(KVPDFObjectStreamCache *cache)
{
    std::vector<uint64_t> pending;
    pending.swap(m_resolveLater);
    m_resolveLaterSet.clear();
    KVPDFObjectStreamCache own;
    KVPDFObjectStreamCache &streams = cache ? *cache : own;
    for (const uint64_t streamNumber : pending) {
        if (!m_chain->expanded.insert(streamNumber).second)
            continue;
        std::optional<std::vector<uint64_t>> members;
        try {
            members = streams.memberNumbers(*m_context, streamNumber);
        } catch (const FolivoParseFailure &failure) {
            kvLog(QStringLiteral("Object stream %1 could not be expanded: %2")
                      .arg(streamNumber)
                      .arg(QString::fromStdString(failure.reason())));
            continue;
        }
        if (!members) {
            kvLog(QStringLiteral("Object %1 is named as an object stream but is not a stream").arg(streamNumber));
            continue;
        }
        for (size_t index = 0; index < members->size(); ++index) {
            const uint64_t member = (*members)[index];
            const Chain::Entry *claimed = m_chain->claims.find(member);
            const bool accepted = claimed ? claimed->kind == Claim::Compressed && claimed->stream == streamNumber
                                          : !m_context->hasObject(member);
            if (accepted)
                m_context->setRow(member, {KVPDFTableRow::Member, 0, streamNumber, index});
        }
    }
}

void KVPDFTrailer::handleAllDeferredResolves(KVPDFObjectStreamCache *cache)
{
    KVPDFTrailer *oldest = this;
    while (oldest->prev())
        oldest = oldest->prev();
    for (KVPDFTrailer *section = oldest; section; section = section == this ? nullptr : section->next())
        section->handleDeferredResolves(cache);
}
