#pragma once
// The advance of each character of a text run, measured from the show operation's own bytes:
// what selection needs to place a caret or a hit between characters.
//
// A run's codes are read as its font reads them (KVPDFFont::nextCode over the operand's strings
// joined, literal and hex alike, so a two-byte code may even span two strings of one TJ), and
// each code's width goes to the first character its text decodes to; further characters of the
// same code get 0, and a code that decodes to nothing adds its width to the character before
// it. A space the run builder put into the text for a wide TJ gap gets that gap's width, and
// the code after it no longer carries the gap. A code's width is
//     ((-k / 1000 + glyph width) * Tfs + Tc [+ Tw for a one-byte code 32]) * Th * sx * cx
// with k the TJ numbers since the code before, sx = |text matrix a| (|b| when a is 0) and
// cx = |CTM a| (|b| when a is 0): the run's scale along the line, in page units.
//
// The answer always holds exactly one width per UTF-16 unit of the run's text: codes beyond
// the text are not measured, characters no code reaches get 0, and nothing reads past the
// operand. A run without a font or text gets no widths.
// Threads: pure functions of their arguments; measureRun writes only the run it is given.
#include <QByteArrayView>
#include <QString>

#include <vector>

class KVPDFFont;
class KVPDFGraphicsState;
class KVPDFTextBlob;

namespace KVPDFTextWidths {
// The widths of the characters of `text`, shown by `operand` (a string "(..)"/"<..>" or a TJ
// array "[..]" as it stands in the content) with `font` under `state`. With `moves`, also the
// part of each width that is the TJ move before its glyph ((-k / 1000) * Tfs * Th * sx * cx), one
// per unit as the widths: the glyph itself starts that far into its width (back from its start
// when negative). With `spacings`, the part of each width that is the character and word
// spacing after its glyph ((Tc [+ Tw]) * Th * sx * cx): the glyph itself ends that far before
// its width does (past it when negative, as spacing that moves the pen back leaves the glyph
// as wide as its font draws it). A space put in for a gap, and units without a code of their
// own, move 0 and space 0.
std::vector<float> measure(QByteArrayView operand, const KVPDFFont *font, const KVPDFGraphicsState &state,
                           const QString &text, std::vector<float> *moves = nullptr, std::vector<float> *spacings = nullptr);
// Measures the run from its stream's decoded data at its data range and stores the widths in
// run.widths and, when their sum is not 0, the sum in run.width. False (the run left as it
// is) when the run has no text, font or stream, or its range lies outside the data. `moves` and
// `spacings` as for measure (left as they are when false is answered).
bool measureRun(KVPDFTextBlob &run, std::vector<float> *moves = nullptr, std::vector<float> *spacings = nullptr);
} // namespace KVPDFTextWidths
