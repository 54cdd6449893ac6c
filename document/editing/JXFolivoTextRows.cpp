#include "JXFolivoTextRows.h"

#include <algorithm>
#include <cmath>

namespace JXFolivoTextRows {

bool sameRow(const QRectF &a, const QRectF &b) { return std::fabs(a.y() - b.y()) <= kRowTolerance; }

std::vector<size_t> readingOrder(const std::vector<QRectF> &lines, std::vector<size_t> *rows)
{
    std::vector<size_t> placed, unplaceable;
    placed.reserve(lines.size());
    for (size_t k = 0; k < lines.size(); ++k)
        (std::isfinite(lines[k].y()) && std::isfinite(lines[k].x()) ? placed : unplaceable).push_back(k);

    // Highest bottom first; the given order among equal bottoms, so equal input reads the same.
    std::stable_sort(placed.begin(), placed.end(), [&](size_t a, size_t b) { return lines[a].y() > lines[b].y(); });

    if (rows)
        rows->clear();
    size_t row = 0;
    auto rowStart = placed.begin();
    while (rowStart != placed.end()) {
        const double rowBottom = lines[*rowStart].y();
        auto rowEnd = rowStart + 1;
        while (rowEnd != placed.end() && rowBottom - lines[*rowEnd].y() <= kRowTolerance)
            ++rowEnd;
        std::stable_sort(rowStart, rowEnd, [&](size_t a, size_t b) { return lines[a].x() < lines[b].x(); });
        if (rows)
            rows->insert(rows->end(), size_t(rowEnd - rowStart), row);
        ++row;
        rowStart = rowEnd;
    }
    // Each line that cannot be placed reads as a row of its own.
    for (size_t k = 0; rows && k < unplaceable.size(); ++k)
        rows->push_back(row++);
    placed.insert(placed.end(), unplaceable.begin(), unplaceable.end());
    return placed;
}

}
