// The reading order of text rows, built with the checked standard library (_GLIBCXX_DEBUG), which
// stops the program when a sort is handed a comparator that is no strict weak ordering, or reads
// outside a range. "Within 3 points is one row" is such a comparator; the rows are grouped by a
// sweep instead, and this checks that 10,000 random lines, packed so that near rows chain into
// each other, come out grouped and ordered as promised. Runs without GoogleTest, whose library is
// built without the checks: it prints what failed and exits 1.
#include "JXFolivoTextRows.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <vector>

namespace {

int failures = 0;

void check(bool ok, const char *what, size_t at = 0)
{
    if (!ok && failures++ < 20)
        std::fprintf(stderr, "FAILED: %s (at %zu)\n", what, at);
}

void checkOrder(const std::vector<QRectF> &lines, const char *name)
{
    std::vector<size_t> rows;
    const std::vector<size_t> order = JXFolivoTextRows::readingOrder(lines, &rows);
    check(order.size() == lines.size() && rows.size() == lines.size(), name);
    std::vector<bool> seen(lines.size(), false);
    for (size_t k : order) {
        check(k < lines.size() && !seen[k], "every line exactly once", k);
        if (k < lines.size())
            seen[k] = true;
    }
    // Row by row: its lines within the tolerance of its highest, left to right; the next row's
    // highest line out of the reach of this one's.
    double previousTop = std::numeric_limits<double>::infinity();
    for (size_t first = 0; first < order.size();) {
        size_t end = first + 1;
        while (end < order.size() && rows[end] == rows[first])
            ++end;
        check(first == 0 || rows[first] == rows[first - 1] + 1, "rows numbered in turn", first);
        const QRectF &head = lines[order[first]];
        if (std::isfinite(head.y()) && std::isfinite(head.x())) {
            double top = -std::numeric_limits<double>::infinity();
            for (size_t k = first; k < end; ++k)
                top = std::max(top, lines[order[k]].y());
            check(previousTop - top > JXFolivoTextRows::kRowTolerance, "rows apart", first);
            for (size_t k = first; k < end; ++k) {
                check(top - lines[order[k]].y() <= JXFolivoTextRows::kRowTolerance,
                      "a row within the tolerance of its highest line", k);
                check(k == first || lines[order[k]].x() >= lines[order[k - 1]].x(), "a row reads left to right", k);
            }
            previousTop = top;
        }
        first = end;
    }
}

}

int main()
{
    std::mt19937 random(20261212);
    // 10,000 lines with bottoms in 0..3,000 points: on average one every 0.3 point, so nearly every
    // line lies within 3 points of several others and "one row" chains across the page.
    std::uniform_real_distribution<double> bottom(0, 3000), left(0, 500), width(1, 200), height(4, 14);
    std::vector<QRectF> lines;
    for (int k = 0; k < 10000; ++k)
        lines.emplace_back(left(random), bottom(random), width(random), height(random));
    checkOrder(lines, "random lines");

    // Whole-number bottoms: many equal, many exactly 3 apart, the edge of the tolerance.
    std::uniform_int_distribution<int> grid(0, 600);
    std::vector<QRectF> snapped;
    for (int k = 0; k < 10000; ++k)
        snapped.emplace_back(std::floor(left(random)), double(grid(random)), 10, 10);
    checkOrder(snapped, "lines on whole points");

    // Lines that cannot be placed go last, in their given order, each a row of its own.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<QRectF> broken = {QRectF(0, nan, 5, 5), QRectF(10, 100, 5, 5), QRectF(nan, 50, 5, 5), QRectF(0, 100, 5, 5)};
    std::vector<size_t> rows;
    const std::vector<size_t> order = JXFolivoTextRows::readingOrder(broken, &rows);
    check(order == std::vector<size_t>({3, 1, 0, 2}), "unplaceable lines last");
    check(rows == std::vector<size_t>({0, 0, 1, 2}), "unplaceable lines are rows of their own");

    if (failures)
        std::fprintf(stderr, "%d checks failed\n", failures);
    else
        std::printf("text rows: reading order holds under the checked library\n");
    return failures ? 1 : 0;
}
