#pragma once
// The built-in encoding of a bare CFF font program (what a FontFile3 of subtype Type1C holds):
// which glyph name each code of the program's own encoding draws, from its Encoding and its
// charset, the names taken from the standard strings or the program's String INDEX.
//
// A pure function of the bytes. Bad input: nothing throws and nothing is read past the data; a
// program that is cut short, malformed or CID-keyed (it has no encoding of codes to names)
// gives no pairs, and so do the predefined encodings: the standard one (offset 0), which the font
// reads anyway, and the expert one (offset 1), which sets `expert` when given. Supplements of a
// custom encoding are included; the charset may be a predefined one (ISOAdobe, Expert, Expert
// Subset) or the program's own. Codes are 0..255; a code named twice keeps its first name.
//
// A composite font shows glyphs by CID, not by code, so for it what counts is how the program
// names its glyphs: a name-keyed program by glyph name (its CIDs are its glyph indexes), a
// CID-keyed one only by the character collection its ROS names, whose CIDs have known text.
#include <QByteArray>

#include <cstdint>
#include <utility>
#include <vector>

namespace kvpdf {
std::vector<std::pair<uint32_t, QByteArray>> cffBuiltInEncoding(const QByteArray &program, bool *expert = nullptr);

struct CFFGlyphNaming {
    // A name-keyed program: each glyph's name by glyph index, empty for .notdef and the glyphs
    // the charset names none; empty when the program is CID-keyed or does not read.
    std::vector<QByteArray> names;
    // A CID-keyed program: its ROS's registry and ordering ("Adobe", "Japan1"); empty otherwise.
    QByteArray registry, ordering;
};
CFFGlyphNaming cffGlyphNaming(const QByteArray &program);
} // namespace kvpdf
