#pragma once
// A vector path as the imprints keep it: a list of move, line, curve and close elements with
// its own line cap, join, width, miter limit, dash, flatness and winding rule. QPainterPath is
// made from it only to draw, fill-test and stroke: QPainterPath has no close element (it adds
// a line only when the subpath is not already back at its start), so exact identity, the
// stored text's "h" and the point of a close need this list.
//
// Elements: a move or line has one point; a curve two control points and its end; a close
// none of its own. The point of an element is its one point (a curve's end); the point of a
// close is the subpath's last point, the end of the element before it. After a close the
// current point is the subpath's start. The segment of a line runs from the end of the
// element before it (the subpath's start when that is a close) to its point; the segment of
// a close runs from its point to the subpath's move point. Points compare exactly.
//
// The geometry here (hit bands, squiggles, containment by counting crossings, the part of a
// closed polygon within a rectangle, alignment) works on moves, lines and closes; curves are
// passed over where a function says so, and callers flatten first.
//
// Value type, cheap to copy; not shared between threads while changed. JXSVGBezierPath (an
// imported drawing path with its own fill and stroke flags) derives from it, so containers
// that must keep that kind hold paths by pointer (JXBezierPathArray).
//
// Bad input: element indexes outside the path answer the zero point or the move kind, never
// read outside the list; a non-finite squiggle length or one not above 0 draws nothing.
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>

#include <memory>
#include <optional>
#include <vector>

class QPainter;
class QPen;
class QTransform;

class JXBezierPath {
public:
    enum class ElementType { Move, Line, Curve, Close };
    enum class WindingRule { NonZero, EvenOdd };
    // Numbered as the stored path text writes them.
    enum LineCap { ButtCap = 0, RoundCap = 1, SquareCap = 2 };
    enum LineJoin { MiterJoin = 0, RoundJoin = 1, BevelJoin = 2 };

    struct Element {
        ElementType type = ElementType::Move;
        // Move and line: points[0]. Curve: first control, second control, end. Close: points[0]
        // is the subpath's last point (filled in by closePath).
        QPointF points[3];
    };

    // A default path for new drawing: width 1, butt caps, miter joins, miter limit 10,
    // flatness 0.6, non-zero winding, no dash.
    JXBezierPath() = default;
    virtual ~JXBezierPath() = default;
    JXBezierPath(const JXBezierPath &) = default;
    JXBezierPath &operator=(const JXBezierPath &) = default;
    // A copy of the same kind (an imported drawing path stays one).
    virtual std::shared_ptr<JXBezierPath> clone() const { return std::make_shared<JXBezierPath>(*this); }
    // Draws with the painter's pen and brush as they are set (the stroke imprint sets them);
    // an imported drawing path draws itself by its own flags.
    virtual bool isSVGPath() const { return false; }

    static JXBezierPath bezierPathWithRect(const QRectF &rect);

    // ---- Building -------------------------------------------------------------------------
    void moveTo(QPointF point);
    // Without a current point a line or curve starts a subpath at (0, 0).
    void lineTo(QPointF point);
    void curveTo(QPointF end, QPointF control1, QPointF control2);
    // Nothing on an empty path or right after another close.
    void closePath();
    void removeAllPoints();
    void appendPath(const JXBezierPath &other);
    void transform(const QTransform &transform);
    void translate(double dx, double dy);
    void scale(double sx, double sy);

    // ---- Elements -------------------------------------------------------------------------
    int elementCount() const { return int(m_elements.size()); }
    bool isEmpty() const { return m_elements.empty(); }
    const std::vector<Element> &elements() const { return m_elements; }
    ElementType elementTypeAt(int index) const;
    // The point of the element (see the header comment); the zero point outside the path.
    QPointF pointOfElement(int index) const;
    // Where the pen is after the last element; the zero point for an empty path.
    QPointF currentPoint() const;
    // The point of element 0; the zero point for an empty path.
    QPointF firstPoint() const;

    // ---- Attributes -----------------------------------------------------------------------
    double lineWidth() const { return m_lineWidth; }
    void setLineWidth(double width) { m_lineWidth = width; }
    int lineCapStyle() const { return m_lineCap; }
    // Values outside 0..2 become butt caps / miter joins.
    void setLineCapStyle(int cap);
    int lineJoinStyle() const { return m_lineJoin; }
    void setLineJoinStyle(int join);
    double miterLimit() const { return m_miterLimit; }
    void setMiterLimit(double limit) { m_miterLimit = limit; }
    double flatness() const { return m_flatness; }
    void setFlatness(double flatness) { m_flatness = flatness; }
    WindingRule windingRule() const { return m_windingRule; }
    void setWindingRule(WindingRule rule) { m_windingRule = rule; }
    // Dash lengths in points, as PDF counts them; drawn as
    // JXBezierPathAttributeExtensions::setLinePatternFromArray sets them on a pen.
    const QList<qreal> &dashPattern() const { return m_dash; }
    double dashPhase() const { return m_dashPhase; }
    void setLineDash(const QList<qreal> &pattern, double phase);

    // ---- Qt output --------------------------------------------------------------------------
    // The path for QPainter, with the winding rule as its fill rule.
    QPainterPath painterPath() const;
    // A pen of `color` drawing this path `width` wide with its cap, join, miter limit and dash.
    QPen pen(const QColor &color, double width) const;
    // Applies width (times `lineScale`), cap, join, miter limit and dash to `pen`.
    void applyToPen(QPen &pen, double lineScale) const;
    // The outline of the path stroked with its own width, cap, join and dash, as a path that
    // fills with the non-zero rule.
    QPainterPath strokeOutline() const;

    // ---- Measures -----------------------------------------------------------------------------
    // Tight bounds: curves are measured at their extrema, not by their control points. The
    // zero rectangle for an empty path; a path of moves only has the box of its moves.
    QRectF bounds() const;
    // bounds() when the path has a line or curve, else (0, 0, 1, 1) so callers can divide.
    QRectF safeBounds() const;
    // Curves replaced by lines within `flatness` (the path's own when not given); closes kept.
    JXBezierPath flattened() const { return flattened(m_flatness); }
    JXBezierPath flattened(double flatness) const;
    // By the path's winding rule.
    bool containsPoint(QPointF point) const;
    // Same kinds and points element by element (closes by kind); attributes are not compared.
    bool isIdenticalTo(const JXBezierPath &other) const;

    // ---- Editing a freehand path ----------------------------------------------------------
    // Moves, lines and closes copied, the last element taking `point` when it is a move or a
    // line; curves are dropped.
    JXBezierPath replacingLastPointWith(QPointF point) const;
    // Moves, lines and closes but the last element, then closed.
    JXBezierPath removeLastAndClosePath() const;
    // Appends a move on an empty path, otherwise a line, unless `point` equals the point of
    // the last element (a curve's first control point), when nothing is appended.
    void addPoint(QPointF point);

    // ---- Handles and hit bands --------------------------------------------------------------
    struct Handle {
        QRectF square;
        bool filled; // the last element's handle is a filled square, the others circles
    };
    // A handle of side 6 / zoom on the point of every move and line.
    std::vector<Handle> controlPointHandles(float zoom) const;
    // Draws the handles in the painter's pen colour: circles stroked 0.5 / zoom wide, the
    // last one a filled square.
    void drawControlPointsWithZoom(QPainter &painter, float zoom) const;
    // The closed four-sided hit band around segment AB, reaching trunc(stretch + 1) beyond it.
    static JXBezierPath bezierPathSelectingLine(QPointF a, QPointF b, float stretch);
    static QRectF selectingRect(const QRectF &rect, float zoom);
    // Four quarter arcs joined by straight sides; the radius is not limited by the sides.
    static JXBezierPath bezierPathWithRoundRectInRect(const QRectF &rect, float radius);
    // Appends half waves of length `length` from the current point towards `target`, each one
    // curve bulging length / 3 to alternate sides, first to the left of the direction of
    // travel. Only whole half waves are drawn, as long as more than `length` remains. Nothing
    // on an empty path.
    void squiggleToPoint(QPointF target, float length);
    // Hit bands of stretch 2 around every segment of the path flattened, one after another.
    static JXBezierPath bezierPathSelectingPath(const JXBezierPath &path);

    // ---- Elements of flattened polygons ------------------------------------------------------
    // The nearest move before `index` (not `index` itself); 0 when none.
    int lastMoveBeforeElement(int index) const;
    // The last element of the subpath holding `index`.
    int elementEndingSubpath(int index) const;
    // The first segment (line or close, from `*index` on) that crosses ab: `*index` becomes its
    // element and `*crossing` the crossing. `*crossing` may be written also when none crosses.
    bool intersectionOfLine(QPointF a, QPointF b, QPointF *crossing, int *index) const;
    // containsPoint, and under the even-odd rule also an odd count of crossings on the ray
    // from left of the bounds to the point (a crossing through a vertex counts once).
    bool trueContainsPoint(QPointF point) const;
    // Appends to `destination`, as closed polygons, the subpaths of at least four elements whose
    // points lie within `within` and whose segments do not cross its outline. `destination`
    // may be `within` itself: later subpaths are then tested against it as it grows.
    void addFullyEnclosedSubpathsWithin(const JXBezierPath &within, JXBezierPath &destination) const;
    // Adds to `destination` the vertices of this closed polygon passed between a crossing on
    // the segment of element `from` and one on that of element `to`, going the way that runs
    // inside `within`. Crossings on different subpaths add `fromPoint` only.
    void addElementsToPath(JXBezierPath &destination, int from, QPointF fromPoint, int to, QPointF toPoint,
                           const JXBezierPath &within) const;
    // The part of closed path `closed` that lies within rectangle path `rect`: the rectangle's
    // edges inside `closed` and the outline of `closed` inside the rectangle. Sets `closed`'s
    // flatness to 0.3 and moves `rect` by (0.05, 0.05), so that rectangle edges never run
    // exactly along the outline. Every crossing of a rectangle edge counts, however many there
    // are. nullopt when nothing (or fewer than three elements) of it lies within.
    static std::optional<JXBezierPath> bezierPathIntersectingClosedPath(JXBezierPath &closed, JXBezierPath &rect);
    static std::optional<JXBezierPath> bezierPathIntersectingClosedPath(JXBezierPath &closed, const QRectF &rect);
    // Whether a segment from a subpath's first point to one of its later points lies on the
    // line of ab and overlaps it, with bounding boxes that meet (so never for a level or
    // upright segment, whose box is empty).
    bool hasAlignmentOfLine(QPointF a, QPointF b) const;
    bool hasAlignmentWithPath(const JXBezierPath &other) const;

private:
    // Where the segment of line or close `index` starts and ends.
    QPointF segmentStart(int index) const;
    QPointF segmentEnd(int index) const;
    QPointF subpathStartBefore(int index) const;
    void ensureCurrentPoint();
    void invalidate() { m_painterPath.reset(); }

    std::vector<Element> m_elements;
    double m_lineWidth = 1.0;
    int m_lineCap = ButtCap;
    int m_lineJoin = MiterJoin;
    double m_miterLimit = 10.0;
    double m_flatness = 0.6;
    WindingRule m_windingRule = WindingRule::NonZero;
    QList<qreal> m_dash;
    double m_dashPhase = 0;
    QPointF m_subpathStart;
    bool m_hasCurrentPoint = false;
    mutable std::optional<QPainterPath> m_painterPath;
};

// Paths in drawing order; shared pointers keep an imported drawing path's kind.
using JXBezierPathArray = std::vector<std::shared_ptr<JXBezierPath>>;
// Element-by-element copies, each of its own kind.
JXBezierPathArray copyPaths(const JXBezierPathArray &paths);
