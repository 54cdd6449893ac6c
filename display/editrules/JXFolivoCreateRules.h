#pragma once
// The rules of making a new object with a creation tool, apart from any widget: how Shift
// constrains the dragged corner, what size a plain click gives, the least size of a submit
// button, where the label of a new check box or radio button goes, when a freehand stroke joins
// the one before and whether it is smoothed, how presses count as double clicks, what a press
// does to a polygon being drawn, and which parts of a freehand stroke a repaint must draw. The
// document view (JXFolivoDocDisplay_create.cpp) asks these at every press, drag step and
// release, so tests can drive them by tables.
//
// Coordinates are page points, y up; times are the events' timestamps in milliseconds.
//
// Bad input: nothing here throws or divides; NaN points go through as NaN, a zero or negative
// interval makes no double clicks.
//
// Threads: pure functions, any thread.
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <cstdint>

class JXBezierPath;

class JXFolivoCreateRules {
public:
    // ---- Shift ------------------------------------------------------------------------------------
    // Within this many units of level or plumb a line snaps to it; farther off it runs at 45°.
    static constexpr double kLineSnap = 16.0;
    // The dragged corner `point` held by Shift against the press `anchor`: a box becomes a square
    // on the larger side, in the direction of the pointer; a line (`line`) is level or plumb when
    // the smaller side is under kLineSnap, else at 45°.
    static QPointF constrain(QPointF point, QPointF anchor, bool line);

    // ---- Sizes -------------------------------------------------------------------------------------
    // A release whose object spans no more than 4 units each way was a click, not a drag.
    static bool isClick(QSizeF drawn);
    // What a click-made object's far corner moves by: to 16 x 16 for a button field, else
    // 96 x 16, right of and below the click.
    static QSizeF clickGrowth(QSizeF drawn, bool button);
    // A submit button is at least 64 wide and 24 high: 16 or less is a click's size.
    static QSizeF submitSize(QSizeF size);
    // A new check box or radio button `width` x `height` is made square at `height` wide; the
    // label runs from 4 units right of it to where the box reached, at least 80 wide. `a` and `b`
    // are the squared button's opposite corners (either order).
    struct Label {
        double buttonWidth;
        QPointF origin;
        QPointF corner;
    };
    static Label checkBoxLabel(double width, double height, QPointF a, QPointF b);

    // ---- Freehand strokes --------------------------------------------------------------------------
    // A stroke pressed less than a second after the previous release joins the scribble before it.
    static constexpr std::uint64_t kJoinWindowMs = 1000;
    static bool joinsStroke(bool hasPreviousScribble, std::uint64_t pressedAt, std::uint64_t previousReleaseAt);
    // A mouse stroke is smoothed unless Ctrl is held at the release; a tablet's only with Ctrl.
    static bool smooths(bool drawnWithTablet, bool ctrlHeld);
    // The box a repaint must cover for the segment from `a` to `b` of a stroke `strokeWidth` wide:
    // the segment's box grown by half the width and `slack` (the antialiased edge) on every side.
    static QRectF segmentBox(QPointF a, QPointF b, double strokeWidth, double slack);
    // The segments of `path`'s lines whose segmentBox meets `dirty`, as one path of runs. A long
    // stroke costs its whole length to draw, but only what meets the repainted area to test.
    // `count`, when given, receives how many segments were kept.
    static QPainterPath segmentsMeeting(const JXBezierPath &path, const QRectF &dirty, double strokeWidth, double slack,
                                        int *count = nullptr);

    // ---- Clicks and polygons -----------------------------------------------------------------------
    // How many clicks a press makes: a double-click event is 2 unless the press just before it was
    // already counted so (the display server sends press, release, press, double click), when it
    // is 0 (nothing to do); a plain press is 2 within `intervalMs` of the previous press and 4
    // pixels of it, else 1.
    static int clickCount(bool doubleClickEvent, bool previousCountedDouble, std::int64_t sincePreviousPressMs,
                          double pixelsFromPreviousPress, int intervalMs);
    enum class PolygonStep {
        Nothing,   // the press that made the polygon found a path already begun
        Start,     // the first vertex
        Close,     // a double click: the vertex its first press added goes, the outline closes
        AddVertex, // then closed when it lands within 2 units of the first
    };
    static PolygonStep polygonPress(int elementCount, bool createdByThisPress, int clickCount);
};
