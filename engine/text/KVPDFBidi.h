#pragma once
// Right-to-left text back into reading order. A PDF shows glyphs where they stand, so a line of
// Hebrew or Arabic comes out of the content left to right, the reverse of the order it is
// read in. These functions find such lines and give the order their characters are read in,
// by the Unicode bidirectional classes: each stretch of right-to-left text turns round while
// the digits and left-to-right words inside it keep their own order.
//
// Pure functions of the text; UTF-16 units, a surrogate pair moving as one. The direction of
// the line is the one most of its strong characters have (right to left on a tie), and the
// line's characters are resolved as if the visual order were the stored one, which gives back
// the stored order for text of at most one nested run of each direction (a number or a word
// inside a sentence of the other). Marks of direction (LRM, RLM, ALM) count as the strong
// characters they are; explicit embeddings, overrides and isolates that the text carries set
// their stretch apart at its own level, whichever of their two characters stands first.
// Characters without a partner are neutral, and stay in the text.
#include <QString>
#include <QStringView>

#include <vector>

namespace kvpdf {
// Whether the text holds a strong right-to-left character (Hebrew, Arabic, Syriac, Thaana...)
// or opens a right-to-left embedding, override or isolate.
bool hasRightToLeft(QStringView text);
// A line in the order its glyphs stand, left to right, read in the order it is read.
struct BidiReading {
    // For each position in reading order, the position in the visual line of the character
    // read there. The identity for a line without right-to-left characters.
    std::vector<qsizetype> order;
    // The characters in that order, a paired character read right to left (a bracket) taking
    // its mirror image, as the glyph standing for it shows the mirror of what it is.
    QString text;
};
BidiReading readingOfVisualLine(QStringView visual);
} // namespace kvpdf
