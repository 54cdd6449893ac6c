#pragma once
// Keeps a file's XMP packet (the catalogue's Metadata stream) in step with its Info dictionary.
//
// Readers that prefer the packet show its title and dates over Info's, and PDF/A asks the two
// to agree, so every Info entry a save changes is written into the packet as well:
//   Title        -> dc:title (the x-default item of its rdf:Alt)
//   Author       -> dc:creator (an rdf:Seq of one item)
//   Subject      -> dc:description (x-default)
//   Keywords     -> pdf:Keywords
//   Creator      -> xmp:CreatorTool
//   Producer     -> pdf:Producer
//   ModDate      -> xmp:ModifyDate and xmp:MetadataDate
//   CreationDate -> xmp:CreateDate
// Packets written before the dc and xmp properties took over name the Info keys in the pdf
// namespace (pdf:Title, pdf:Author, pdf:Subject, pdf:Creator, pdf:ModDate, pdf:CreationDate):
// those are written too, but only where the packet already has them. Dates are written as
// ISO 8601 with their offset from UTC ("2026-12-15T23:50:00+05:30").
//
// A property is rewritten where it stands: as an attribute of its rdf:Description, or as an
// element (an Alt's other languages are kept). A property the packet lacks is added, when its
// new value is not empty, in an rdf:Description of its own that declares its namespace and
// names the same subject (rdf:about) as the packet's first one. Everything else is copied
// token by token, with three changes a reader does not see: white space outside the root
// element becomes one line break beside each instruction (the padding goes), empty elements
// are written as <a/>, and an old xpacket's optional byte count, no longer true, is dropped.
// The result is UTF-8, whatever the packet's own encoding was.
//
// Bad input: a packet that is not well-formed XML, or holds no rdf:RDF, is refused (nullopt
// and the reason); the caller keeps it as it was. A date entry that does not read as a date is
// not written. Pure functions; any thread.
#include <QByteArray>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace KVDocInfoXMP {

// An Info entry that changed: its key ("Title", "ModDate"...) and its new text as Info holds it
// (dates as PDF date text, "D:20261215235000+05'30'"). Other keys are ignored.
using InfoChange = std::pair<QByteArray, QString>;

// `packet` with `changes` written in; the packet's own bytes when nothing in it needs to
// change. nullopt, with `reason` set, for a packet that cannot be kept in step.
std::optional<QByteArray> updatedPacket(const QByteArray &packet, const std::vector<InfoChange> &changes,
                                        QString *reason = nullptr);

// A PDF date text as an XMP date, or an empty string when it holds no date.
QString xmpDate(const QString &pdfDate);

} // namespace KVDocInfoXMP
