#pragma once
// The rules of moving and scaling the selection with the mouse, apart from any widget: how a
// move step is constrained (the caller snaps to the grid first), how a handle drag turns into
// two scale factors, how the selection rectangle and the rubber band follow
// the pointer, when a moved selection has left its page, and which undo step a finished
// gesture is and whether its release still has to count a change. The document view asks these
// for every press, step and release, so tests can drive the rules by tables.
//
// Coordinates are page points, y up. Modifiers: Shift constrains, Alt copies, Ctrl scales
// about the selection's centre; Shift or Ctrl without Alt toggles the selection at a press.
//
// Bad input. Nothing here throws or divides by zero: a handle whose start lies on the fixed
// corner's axis scales that axis by 1, a factor of 0 is kept (the caller's imprints decide what
// a zero size means), NaN goes through as NaN.
//
// Threads: pure functions, any thread.
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QTransform>

#include <Qt>

#include <cstdint>

class JXFolivoDragRules {
public:
    // A finished gesture, as its release sees it.
    enum class Gesture {
        None,  // a click, a rubber band, a rectangle drag: no undo step
        Move,  // the selection moved (on its page or onto another)
        Copy,  // the selection was copied (Alt held at the release)
        Scale, // a handle was dragged, even back to where it started
    };

    // ---- Modifiers -------------------------------------------------------------------------------
    // A press that adds to or takes from the selection: Shift or Ctrl, and not Alt.
    static bool toggles(Qt::KeyboardModifiers modifiers);
    // The hit test at a press runs only without Shift, Alt and Ctrl.
    static bool hitTests(Qt::KeyboardModifiers modifiers);

    // How many clicks a press of the select tools makes. The platform reports the second click
    // of a double click as a double-click event (2) and a third as a plain press again; a plain
    // press within `intervalMs` and `distance` pixels of a press that counted 2 or more counts
    // one more (a third click selects a line of text), and so does a double-click event after
    // one (a fourth). Any other plain press is 1, any other double-click event 2.
    static int clickCount(bool doubleClickEvent, int previousCount, std::int64_t sincePreviousPressMs,
                          double pixelsFromPreviousPress, int intervalMs, int distance);

    // ---- Moving ----------------------------------------------------------------------------------
    // A step to `point` after `last` does anything only when the two differ.
    static bool isStep(QPointF point, QPointF last) { return point != last; }
    // With Shift a move keeps to one axis: the one along which `point` is farther from `anchor`
    // (the press); on equal distances the vertical one.
    static QPointF constrainMove(QPointF point, QPointF anchor);
    // The translation of one move step from `last` to `point`.
    static QTransform moveStep(QPointF point, QPointF last);

    // ---- Scaling by a handle ----------------------------------------------------------------------
    struct Factors {
        double sx = 1;
        double sy = 1;
        bool operator==(const Factors &) const = default;
    };
    // Turns points into the grabbed imprint's own axes: a rotation by -`angle` degrees about the
    // origin of its rotated bounds `rect`.
    static QTransform unrotation(const QRectF &rect, double angle);
    // The factors that carry `handle` (where the grabbed handle started) to `point`, holding
    // `origin` (the fixed corner, or the selection's centre) still; all in the imprint's own
    // axes. `snappedOrigin` is `origin` snapped to the grid (or `origin` itself), used in the
    // numerators only. An axis along which the handle starts level with the origin scales by 1:
    // a box without width keeps the others' widths. Both factors are rounded to floats.
    static Factors scaleFactors(QPointF point, QPointF handle, QPointF origin, QPointF snappedOrigin);
    static Factors scaleFactors(QPointF point, QPointF handle, QPointF origin)
    {
        return scaleFactors(point, handle, origin, origin);
    }
    // With Shift: factors within a ratio of 2 of each other both take the larger magnitude (each
    // its own sign); otherwise the one nearer to 1 in magnitude becomes ±1 (x on a tie), so the
    // drag stretches along one axis only.
    static Factors constrainScale(Factors factors);
    // The translation to the scale centre that an imprint's scaleAroundTranslation takes.
    static QTransform centreTranslation(QPointF centre);

    // ---- The selection rectangle and the rubber band ----------------------------------------------
    // The rectangle after a step (dx, dy) with handle `index` grabbed: -1 moves it whole, 0 to 3
    // are the corners (minX minY, maxX maxY, maxX minY, minX maxY), 4 to 7 the bottom, top, left
    // and right edges. An edge whose move would leave no size stays; the other edge of a corner
    // still moves. Other indices leave the rectangle as it is. The steps are rounded to floats.
    static QRectF dragSelectionRect(const QRectF &rect, int index, double dx, double dy);
    // The rubber band from `anchor` to `point`, with positive sizes; with `square` the shorter
    // side grows to the longer, towards the side where `point` lies.
    static QRectF rubberBand(QPointF anchor, QPointF point, bool square);

    // ---- Pages -----------------------------------------------------------------------------------
    // The selection has left its page when its bounds and the page's share no area (touching
    // edges share none).
    static bool hasLeftPage(const QRectF &pageBounds, const QRectF &selectionBounds);
    // Where a move ends: the page under the pointer when the selection has left its page and that
    // page is another one with a number, else `startingPage`.
    static long destinationPage(bool leftPage, long pageUnderPointer, long startingPage);
    // The translation, applied before the move itself, that carries imprints from the source
    // page's place in the view to the destination's (the origins of their view rectangles).
    static QTransform otherPageOffset(QPointF sourceOrigin, QPointF destinationOrigin);

    // ---- Release ---------------------------------------------------------------------------------
    // The gesture a release finishes: a handle drag scales; a move copies when Alt was held at
    // its last step, else moves; anything else is none.
    static Gesture gestureAt(bool handleHeld, bool dragging, bool optionDragging);
    // The key of the undo step's name: "FolivoMenuMove", "FolivoMenuDuplicate", "FolivoMenuScale";
    // empty for none.
    static QString actionNameKey(Gesture gesture);
    // Whether the release itself counts the change. Copies and moves to another page are made
    // of item operations that count themselves and undo their own count; counting again would
    // leave the document edited after its undo. So only a move on its page and a scale count at
    // the release.
    static bool releaseCountsChange(Gesture gesture, bool otherPage);
};
