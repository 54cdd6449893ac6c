#pragma once
// What the parts of the page's text preparation (KVPDFPage_prepare.cpp, KVPDFPage_columns.cpp)
// take from KVPDFPage_runs.cpp, where it is defined. Coordinates are the runs': the crop box's
// corner is the origin, and a line frame is KVPDFTextBlob::lineFrame. Threads: the one preparing
// the page, under the page's mutex.
#include "KVPDFBaseline.h"

#include <QRectF>

#include <memory>
#include <unordered_map>
#include <vector>

struct KVPDFPageString;
class KVPDFTextBlob;

namespace kvpdf::pagetext {
// Closed rectangles, so a line of no width (its runs unmeasured) on the box still counts.
bool touches(const QRectF &a, const QRectF &b);
// Whether any of a run lies in `visible`, cutting the glyphs of a measured run that lie wholly
// outside from its text and widths, and moving its location past those cut at the start. The
// glyphs go along the run's own direction, so a run turned or mirrored on the page is cut as
// an upright one is; as the glyphs stand on a straight line, those inside are one stretch. The
// advance the cut glyphs had stays with the run (clippedAdvance), so clearing the show still
// moves later text as far as the whole show did. A glyph is cut with the units of its text that
// follow it without width of their own, and a surrogate pair is never split. A run that is not
// measured (or has a negative width, which moves back over its own glyphs) is judged whole.
bool keepGlyphsWithin(KVPDFTextBlob &run, const QRectF &visible);
// A show whose TJ numbers or spacing move the pen back, placing glyphs left of those shown
// before them (a word set from its last letter, right-to-left text written in the order it is
// read, letters each set left of the one before by a negative character spacing), is
// read as its glyphs stand. The run is cut where a glyph starts left of the one before it;
// when the stretches so made do not overlap by more than kWordBreakOverlapEm em (an accent set
// back over its letter, a word struck over with another), they are put left to right: the
// run's text and widths in that order, its location at the leftmost glyph, a space between
// two stretches as far apart as isWordBreak asks of two runs; a run of one stretch is put so
// only when the pen ends left of where it started. The pen still ends where the
// show left it, so clippedAdvance takes what the show's advance differs from the new width:
// clearing the show moves later text as far as the show did. `moves` holds the TJ move in
// each width and `spacings` the character and word spacing after each glyph
// (KVPDFTextWidths::measure): a glyph whose spacing takes the pen back still reaches as far as
// its font draws it. "Left" is back along the run's own direction: a run turned or mirrored is
// put in order along it as an upright one is along x. A slanted run stays as it is.
void putGlyphsInTheOrderTheyStand(KVPDFTextBlob &run, const std::vector<float> &moves, const std::vector<float> &spacings);
// Whether the run's glyphs stand upside down in its line frame, below its baseline: turned half
// round, or flipped. Lines of such text follow one another up the frame.
bool hangsBelow(const KVPDFTextBlob &run);
// Runs read together: upright and slanted text, then text going up the page, then down it, and
// upside-down text last, as lines of those stand apart.
int readingGroup(const KVPDFTextBlob &run);
// Runs of text going up or down the page whose baselines lie within the builder's snap of one
// another share one: the builder only snaps y, which is across upright lines alone.
void snapTurnedBaselines(std::vector<std::shared_ptr<KVPDFTextBlob>> &runs);
// Letters raised or lowered a little beside a line's text and set as close to it as the letters
// of a word (the small capital A and the lowered E of the TeX logo, a mark after an author's
// name) read with that line: the baseline each such run is read on, by run. A run may join a
// line only when it is upright (isUpright), has text and a measured width, stands on a baseline
// holding fewer characters than the line's, at most kShiftedLetterEm of the neighbouring run's
// em above or below it, and starts between where a run of the line starts and a word space
// (wordBreakGap) after that run ends, or starts left of a run of the line and ends within a
// word space before it (or over it); of several such lines, the nearest. Runs that join nothing are not in the answer; the
// runs themselves do not move.
constexpr double kShiftedLetterEm = 0.5;
std::unordered_map<const KVPDFTextBlob *, double> joinShiftedLetters(const std::vector<std::shared_ptr<KVPDFTextBlob>> &runs);
// A run whose text goes right to left on the page (turned half round, or mirrored) is put where
// its glyphs stand, as a line's lookups expect every run to be: its location at its left end
// and its characters read from the right (visualOrder), its text still in the order it is read.
// A run turned a quarter takes its ascent and descent across its line (the builder measures them
// up the page, where such a run has none). A run whose glyphs hang below its baseline in its
// line frame (turned half round, or flipped upside down) has its ascent and descent turned with
// it, so that its box, and the selection and redaction boxes made from it, cover the glyphs.
// Only a measured run is moved: an unmeasured one has no width to move by.
void standAsShown(KVPDFTextBlob &run);
// Puts a line of the page string that holds right-to-left text, from `lineStart` to the end,
// in the order it is read (kvpdf::readingOfVisualLine, brackets mirrored), and its runs with it: each run's
// text, widths and range go in reading order, with the order its glyphs stand in kept
// (visualOrder), and a space put between two runs follows the run it is read after. The
// runs stay where they are in `runs` (left to right), but for an upright, measured run whose
// characters would not be read one after another, which is cut into pieces that are
// (piecesOf) where no run of the line repeats another: the run itself becomes the first piece
// (it stays in the page's runs, where a rewrite of its show is entered under it), copies the
// others. Nothing changes, and false is answered, when a run's characters still would not be
// read one after another, or a space would not follow a run: such a line keeps the order its
// glyphs stand in. A line of text going right to left on the page (facesLeft) is given in the
// order a reader turning the page sees it, from the page's right: its runs' visualOrder then
// counts from the page's left, as a line's lookups expect.
bool putInReadingOrder(KVPDFBaseline::Blobs &runs, KVPDFPageString &string, qsizetype lineStart);
} // namespace kvpdf::pagetext
