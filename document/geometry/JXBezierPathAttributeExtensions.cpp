/*
 * Turns line styles, dash arrays and PDF joins into QPen settings, and maps styles to their
 * pattern rows and back. setLinePattern writes the width first and passes scaled lengths to
 * setLinePatternFromArray, which reads that width back from the pen to divide by it. A later
 * change of width would therefore stretch the dashes, because QPen counts them in pen widths.
 */
#include "JXBezierPathAttributeExtensions.h"

#include <QPen>

#include <algorithm>
#include <cmath>

namespace JXBezierPathAttributeExtensions {

namespace {

// One row per dashed style, 2 to 5, read up to the first 0.
constexpr double kPatterns[4][4] = {{1, 1, 0, 0}, {1, 2, 0, 0}, {7, 2, 0, 0}, {8, 2, 1, 2}};

bool isDashedStyle(int style) { return style >= 2 && style <= 5; }

} // namespace

void setLinePattern(QPen &pen, int style, float width)
{
    pen.setWidthF(double(width));
    if (!isDashedStyle(style)) {
        pen.setStyle(Qt::SolidLine);
        return;
    }
    QList<double> lengths;
    for (const double n : kPatterns[style - 2]) {
        if (n == 0)
            break;
        lengths.append(double(float(n) * width));
    }
    // Style 4 at width 2 gives the lengths 14 and 4, which become 7 and 2 pen widths again; at
    // width 0 every length is 0 and the line turns solid.
    setLinePatternFromArray(pen, lengths);
}

void setLinePatternFromArray(QPen &pen, std::span<const double> lengths, double phase)
{
    if (lengths.size() > size_t(kMaxDashLengths))
        lengths = lengths.first(size_t(kMaxDashLengths));
    double sum = 0;
    for (const double length : lengths) {
        if (!std::isfinite(length) || length < 0) {
            pen.setStyle(Qt::SolidLine);
            return;
        }
        sum += length;
    }
    // Finite lengths can still add up to infinity, so the sum is tested as well.
    if (lengths.empty() || !(sum > 0) || !std::isfinite(sum)) {
        pen.setStyle(Qt::SolidLine);
        return;
    }
    const double width = pen.widthF() > 0 ? pen.widthF() : 1.0;
    QList<qreal> dashes;
    // With a pen 2 wide, the single length 3 becomes 3, 3 and is set as 1.5, 1.5.
    const int repeats = lengths.size() % 2 == 1 ? 2 : 1;
    dashes.reserve(qsizetype(lengths.size()) * repeats);
    for (int r = 0; r < repeats; ++r)
        for (const double length : lengths)
            dashes.append(length / width);
    // The first copy of an odd array is whole within the cut, so what is kept never sums to 0.
    dashes.resize(std::min(dashes.size(), qsizetype(kMaxDashLengths)));
    pen.setDashPattern(dashes);
    pen.setDashOffset(std::isfinite(phase) ? phase / width : 0.0);
}

void setLineJoin(QPen &pen, int join, double miterLimit)
{
    static constexpr Qt::PenJoinStyle joins[] = {Qt::SvgMiterJoin, Qt::RoundJoin, Qt::BevelJoin};
    pen.setJoinStyle(join >= kMiterJoin && join <= kBevelJoin ? joins[join] : Qt::SvgMiterJoin);
    pen.setMiterLimit(std::isfinite(miterLimit) ? std::max(miterLimit, 1.0) : kDefaultMiterLimit);
}

int styleFromPatternArray(const QList<double> &array)
{
    if (array.size() != 4)
        return 0;
    // The trailing zeros take part, so 7, 2, 0, 0 matches row 2 and answers style 4.
    for (int row = 0; row < 4; ++row) {
        bool equal = true;
        for (int i = 0; i < 4 && equal; ++i)
            equal = float(array[i]) == float(kPatterns[row][i]);
        if (equal)
            return row + 2;
    }
    return 1;
}

QList<double> patternArrayFromStyle(int style)
{
    if (!isDashedStyle(style))
        return {};
    const double *row = kPatterns[style - 2];
    return {row[0], row[1], row[2], row[3]};
}

} // namespace JXBezierPathAttributeExtensions
