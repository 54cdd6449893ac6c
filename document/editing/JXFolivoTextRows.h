#pragma once
// The reading order of text lines cut out by a rectangle: top to bottom by rows, each row left
// to right. Two lines whose bottoms lie within kRowTolerance points of each other read as one
// row, however their tops differ (a caption beside a taller run of text).
//
// "Within 3 points" is not transitive (a at 0, b at 2.5, c at 5), so it cannot order lines
// through a comparator: std::sort with such a comparator is undefined and can read outside the
// range. The lines are therefore grouped first: sorted by bottom, highest first, a sweep opens a
// row at the highest line not yet placed and takes every following line whose bottom lies within
// the tolerance of that row's first line; then each row is put in x order. Where the lines fall
// clearly into rows (every two either within the tolerance or further apart), this is the order
// "same row: smaller x first; else the higher line first".
//
// Rectangles are y up: a line's bottom is its y(), its top y() + height(). Pure functions; any
// thread. Bad input: rectangles with a non-finite bottom or left go last, in their given order.
#include <QRectF>

#include <cstddef>
#include <vector>

namespace JXFolivoTextRows {

inline constexpr double kRowTolerance = 3.0;

// Whether two lines read as one row.
bool sameRow(const QRectF &a, const QRectF &b);
// The indexes of `lines` in reading order; `rows`, when given, receives the row number of each
// index answered (0 for the top row), so that callers join lines of one row without asking
// sameRow of neighbours that the sweep put in different rows.
std::vector<size_t> readingOrder(const std::vector<QRectF> &lines, std::vector<size_t> *rows = nullptr);

}
