#pragma once
// The document view's drawing rules that need no widget: which page partners the current one in
// facing mode, where the grid's lines fall, and which visible page is nearest the middle of the
// window. The view draws with them; tests drive them with tables.
//
// Threads: pure functions, safe anywhere. Bad input: a grid spacing that is zero, negative, tiny
// or not a number falls back to the default; no loop here runs without end.
#include <QColor>
#include <QLineF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <array>
#include <functional>
#include <vector>

namespace JXFolivoDocDrawing {

constexpr float kDefaultGridSpacing = 18.0f;
// Lines closer than this would blacken the page and take for ever to draw.
constexpr float kMinimumGridSpacing = 1.0f;

// The spacing "gridlineEvery" asks for, or the default when it is absent, not a number, or
// below the minimum.
float gridSpacing(bool present, double value);
// The grid over `box` (page coordinates): vertical lines at x = box.x + k × spacing while below
// box.right, then horizontal ones likewise. Line k is placed at k × spacing, not by adding up
// the spacing, so a long run of lines does not drift.
std::vector<QLineF> gridLines(const QRectF &box, float spacing);

// The page drawn beside page `current` in facing mode: with facingPageOne pages pair 0-1, 2-3
// ...; without it page 0 stands alone and pairs are 1-2, 3-4 .... Held to the document, so an
// unpaired page is its own partner.
long facingPartner(long current, bool facingPageOne, long pageCount);

// Of the pages given (in the order the pass visits them), the one whose rectangle's middle is
// nearest `centre` among those whose rectangle overlaps `visible` with some height; a later page
// replaces an earlier one only when strictly nearer. Distances are compared in single precision,
// from a start of 9999999. -1 when none shows.
long nearestPage(const std::vector<long> &order, const std::function<QRectF(long)> &rectOf, const QRectF &visible);

// ---- Selection ---------------------------------------------------------------------------------

// `point` with each coordinate moved to the nearest multiple of `step` (halves away from the
// lower multiple for positive coordinates; the quotient is cut toward zero, so -10 at 18 gives
// 0). The step is held to gridSpacing()'s rule (a step below 1 or not a number snaps to 18, so
// nothing divides by zero), and a coordinate whose multiple would not fit a 32-bit count, or
// that is not a number, stays where it is.
QPointF gridSnap(QPointF point, float step);

// The measurement unit of "measurementUnits": 0 points, 1 inches, any other millimetres.
enum class Units { Points, Inches, Millimetres };
Units unitsFromDefault(bool present, long long value);
// "72.0 pts", "1.00 in", "25.4 mm" for 72 points.
QString formatUnits(float points, Units units);

// The page under a view point in continuous scrolling: the last of `pageRects` containing it,
// else the one whose centre is nearest (single-precision distances, scanned last to first, a
// page winning only when strictly nearer, from a start of 10000, so equal distances give the
// later page and a point 10000 or more from every centre gives page 0). 0 for no pages.
long pageAtPointInColumn(QPointF point, const std::vector<QRectF> &pageRects);

// One measurement label of a rectangle selection: drawn in `rect` after the painter is moved
// to `origin` and turned by `rotation` degrees (anticlockwise, y up); `rect` is then at (0, 0)
// for turned labels and in page coordinates for level ones.
struct MeasureLabel {
    QString text;
    QPointF origin;
    double rotation = 0;
    QRectF rect;
    bool operator==(const MeasureLabel &) const = default;
};
// The labels of rectangle `r` (page coordinates, y up) on a page of size `page`: with
// `distancesToEdges`, the distances to the top, bottom, left and right edges, outside the
// rectangle where the label fits between it and the edge, else inside it when the rectangle is
// large enough across that edge; then its width along the top edge and its height along the
// left edge, inside, when the rectangle is longer than the label. `measure` gives a text's size
// in the label font.
std::vector<MeasureLabel> selectionRectLabels(const QRectF &r, QSizeF page, bool distancesToEdges, Units units,
                                              const std::function<QSizeF(const QString &)> &measure);

// The eight handles of a rectangle selection in view coordinates (y up) in the order of their
// index: corners (minX, minY), (maxX, maxY), (maxX, minY), (minX, maxY) as 10-unit squares,
// then the bottom, top, left and right edges, 5 units thick, leaving 5 units at each end free
// for the corners (an edge shorter than 10 gets an empty handle).
std::array<QRectF, 8> selectionRectHandles(const QRectF &r);

// ---- Text selection and highlight preview -------------------------------------------------------

// The fill of a text selection: in the key window the selected-text colour `selectedText` at
// alpha 0.7 while a text view or the document view itself has the keyboard focus, else light
// grey at 0.7; in other windows light grey at 0.5. The frame of a rectangular selection is this
// colour with its alpha raised by 0.25.
QColor textSelectionFill(bool keyWindow, bool textHasFocus, const QColor &selectedText);
// The markup the highlight tool makes: "Highlight" when the control's item has a colour, else by
// the item's tag: 5000 "Underline", 5001 "StrikeOut", 5002 "Squiggly", any other "Highlight".
QString highlightSubtype(bool hasColor, int tag);
// Whether the highlight preview shows on page `pageNo`: a rectangular selection's page alone when
// there is one (`rectPageNo` 0 or more), else the pages between the selection's two ends in
// either order; never when the first page of that range is negative.
bool highlightPreviewOnPage(long pageNo, long rectPageNo, long startingPage, long endingPage);

} // namespace JXFolivoDocDrawing
