/*
 * Collects one row per object number and lays the rows out as the text of a classic
 * cross-reference table, followed by the trailer. Rows must be added before a table is asked for,
 * as the table methods only read what is stored. The caller's `eol` ends the heading lines, while
 * rows carry their own line end.
 */
#include "KVPDFXrefWriter.h"

#include "KVPDFObject.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFValueHelpers.h"

namespace {
using kvpdf::decimal;
}

void KVPDFXrefWriter::addObject(uint64_t number, uint64_t offset, uint64_t generation)
{
    m_rows.emplace(number, Row{offset, generation, true});
}

void KVPDFXrefWriter::addFree(uint64_t number) { m_rows.emplace(number, Row{0, 65535, false}); }

// Makes 20 bytes for offsets of up to ten digits: offset 17, generation 0 gives "0000000017 00000
// n " and a newline. The mask keeps the generation within five digits.
QByteArray KVPDFXrefWriter::row(uint64_t offset, uint64_t generation, bool inUse)
{
    return decimal(offset).rightJustified(10, '0') + ' ' + decimal(generation & 0xFFFF).rightJustified(5, '0')
           + (inUse ? QByteArrayLiteral(" n \n") : QByteArrayLiteral(" f \n"));
}

// Covers `first` up to but not including `end`. Numbers without a row become free ones, so with
// objects 1 and 3 the range 0 to 4 has free rows for 0 and 2.
QByteArray KVPDFXrefWriter::tableWithOneSection(uint64_t first, uint64_t end, uint16_t missingGeneration,
                                                const QByteArray &eol) const
{
    QByteArray table = "xref" + eol + decimal(first) + ' ' + decimal(end > first ? end - first : 0) + eol;
    if (end > first)
        table.reserve(table.size() + qsizetype(end - first) * 20);
    for (uint64_t number = first; number < end; ++number) {
        if (number == 0) {
            table += row(0, 65535, false);
            continue;
        }
        auto it = m_rows.find(number);
        table += it == m_rows.end() ? row(0, missingGeneration, false)
                                    : row(it->second.offset, it->second.generation, it->second.inUse);
    }
    return table;
}

QByteArray KVPDFXrefWriter::tableWithSectionPerObject(const QByteArray &eol) const
{
    QByteArray table = "xref" + eol;
    for (const auto &[number, entry] : m_rows)
        table += decimal(number) + " 1" + eol + row(entry.offset, entry.generation, entry.inUse);
    return table;
}

// `xrefOffset` must be where the table's "xref" keyword lands in the finished file.
QByteArray KVPDFXrefWriter::trailerAndEnd(const std::shared_ptr<KVPDFObjectDictionary> &trailer, uint64_t xrefOffset,
                                          const QByteArray &eol, KVPDFEncryption encryption)
{
    return "trailer" + eol + trailer->directObject(encryption) + eol + "startxref" + eol + decimal(xrefOffset) + eol + "%%EOF"
           + eol;
}
