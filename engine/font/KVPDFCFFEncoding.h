#pragma once
// The built-in encoding of a bare CFF font program (what a FontFile3 of subtype Type1C holds):
// which glyph name each code of the program's own encoding draws, from its Encoding and its
// charset, the names taken from the standard strings or the program's String INDEX.
//
// A pure function of the bytes. Bad input: nothing throws and nothing is read past the data; a
// program that is cut short, malformed or CID-keyed (it has no encoding of codes to names)
// gives no pairs, and so does one that uses the standard encoding (offset 0) or the expert one
// (offset 1), which the font's dictionary reads as StandardEncoding anyway. Supplements of a
// custom encoding are included. Codes are 0..255; a code named twice keeps its first name.
#include <QByteArray>

#include <cstdint>
#include <utility>
#include <vector>

namespace kvpdf {
std::vector<std::pair<uint32_t, QByteArray>> cffBuiltInEncoding(const QByteArray &program);
} // namespace kvpdf
