#pragma once
// Right-to-left text back into reading order. A PDF shows glyphs where they stand, so a line of
// Hebrew or Arabic comes out of the content left to right, the reverse of the order it is
// read in. These functions find such lines and give the order their characters are read in,
// by the Unicode bidirectional classes: each stretch of right-to-left text turns round while
// the digits and left-to-right words inside it keep their own order.
//
// Pure functions of the text; UTF-16 units, a surrogate pair moving as one. The reading is
// that of a line without explicit embeddings: the direction of the line is the one most of its
// strong characters have (right to left on a tie), and the line's characters are resolved as
// if the visual order were the stored one, which gives back the stored order for text of at
// most one nested run of each direction (a number or a word inside a sentence of the other).
#include <QStringView>

#include <vector>

namespace kvpdf {
// Whether the text holds a strong right-to-left character (Hebrew, Arabic, Syriac, Thaana...).
bool hasRightToLeft(QStringView text);
// For a line in the order its glyphs stand, left to right: for each position in reading
// order, the position in `visual` of the character read there. The identity for a line
// without right-to-left characters.
std::vector<qsizetype> readingOrderOfVisualLine(QStringView visual);
} // namespace kvpdf
