#pragma once
// Line styles, dash arrays and joins onto a QPen: the one road from a stored dash array (page
// objects, annotations' /D, field borders) or an inspector line style to what Qt strokes, and
// from PDF's line join and miter limit to Qt's.
//
// Line styles: 0 no stroke, 1 solid, 2 to 5 dashed with the rows (1, 1), (1, 2), (7, 2) and
// (8, 2, 1, 2) times the line width. Dash arrays are lengths in points, as PDF counts them.
//
// What QPen does on its own and why these functions exist: it counts dash lengths in pen
// widths; setDashPattern({}) keeps an earlier dash; an odd count gets a 1 appended where PDF
// repeats the array; and it draws arrays of zeros or negatives as part of a line. Here an odd
// array is repeated, lengths are divided by the width (a width of 0 counts as 1, as Qt draws
// it), and an empty array sets a solid line.
//
// Bad input (arrays come from files): an array with a negative or non-finite length, or one
// whose lengths sum to 0, strokes solid, as PDF readers draw it; styles other than 2 to 5 set a
// solid line, so an earlier dash never stays behind.
//
// Long arrays: only the first 32 lengths of the dash (an odd array counted once repeated) are
// kept and read. Qt's stroker of paths wider than a pixel reads no more than 32, while its
// line and one-pixel strokers read them all, so a longer dash would draw one way on a line
// and another on a path or at another width; cut here, every road draws the same 32.
//
// Joins: a QPen bevels its corners unless told otherwise, where PDF mitres them (join 0, limit
// 10) unless the content says otherwise; a border drawn so showed a corner of what lay under it,
// in the window and, as Qt writes the pen's join into a PDF (2 j), in every print and look made
// from the drawing. Qt's MiterJoin cuts a miter off at the limit instead of bevelling it, and
// writes its default limit of 2 into a PDF; SvgMiterJoin bevels past the limit as PDF does, and
// Qt counts its limit as PDF does (the miter's length over the line's width), so the number
// carries over as it is.
// Pure functions over the pen given; thread-safe.
#include <QList>

#include <span>
#include <vector>

class QPen;

namespace JXBezierPathAttributeExtensions {

constexpr int kMaxDashLengths = 32;

// PDF's line joins, and the miter limit a content stream starts with.
constexpr int kMiterJoin = 0;
constexpr int kRoundJoin = 1;
constexpr int kBevelJoin = 2;
constexpr double kDefaultMiterLimit = 10;

// Sets the pen's join as PDF draws `join` with `miterLimit`. A join other than 0 to 2 mitres; a
// limit that is not a number is the default one, and one below 1 is 1 (every corner but a
// straight one bevelled).
void setLineJoin(QPen &pen, int join = kMiterJoin, double miterLimit = kDefaultMiterLimit);

// Sets the pen's width to `width` and its dash to the style's row times the width.
void setLinePattern(QPen &pen, int style, float width);

// Sets the pen's dash from lengths in points, starting `phase` points into the pattern. The
// pen's width must be set first.
void setLinePatternFromArray(QPen &pen, std::span<const double> lengths, double phase = 0);
inline void setLinePatternFromArray(QPen &pen, const QList<double> &lengths, double phase = 0)
{
    setLinePatternFromArray(pen, std::span<const double>(lengths.constData(), size_t(lengths.size())), phase);
}
inline void setLinePatternFromArray(QPen &pen, const std::vector<double> &lengths, double phase = 0)
{
    setLinePatternFromArray(pen, std::span<const double>(lengths), phase);
}

// The style whose row equals a four-length array in all places (compared in single precision);
// 0 for an array of another length, 1 when no row matches.
int styleFromPatternArray(const QList<double> &array);
// The four numbers of the style's row, trailing zeros kept; empty for styles other than 2 to 5.
QList<double> patternArrayFromStyle(int style);

} // namespace JXBezierPathAttributeExtensions
