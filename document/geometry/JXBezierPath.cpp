/*
 * Stores a path as a list of move, line, curve and close elements and derives the rest from it: a
 * Qt path for filling and stroking, bounds, flattened copies, handles, selection bands and
 * intersections. The building methods append elements and call invalidate(), while painterPath()
 * builds the Qt path on demand and keeps it. Line tests such as intersectionOfLine() look only at
 * straight segments, so outlines are flattened before they are clipped. The clipping walks a
 * rectangle's edges, collects crossings with the flattened outline, and follows that outline
 * wherever the edge runs outside it.
 */
#include "JXBezierPath.h"

#include "JXBezierPathAttributeExtensions.h"
#include "JXBezierPathFlattener.h"
#include "JXGraphicsUtil.h"

#include <QPainter>
#include <QPainterPathStroker>
#include <QPen>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

using Type = JXBezierPath::ElementType;

// The platform's rectangle test: a box without width or height meets nothing.
bool rectsIntersect(const QRectF &a, const QRectF &b)
{
    if (a.width() <= 0 || a.height() <= 0 || b.width() <= 0 || b.height() <= 0)
        return false;
    // Boxes that merely share an edge do not intersect.
    return !(a.right() <= b.left() || b.right() <= a.left() || a.bottom() <= b.top() || b.bottom() <= a.top());
}

QRectF boxOf(QPointF p, QPointF q)
{
    return QRectF(std::min(p.x(), q.x()), std::min(p.y(), q.y()), std::abs(p.x() - q.x()), std::abs(p.y() - q.y()));
}

// Parameters in (0, 1) where one coordinate of a cubic has a turning point.
void cubicExtrema(double p0, double p1, double p2, double p3, double *out, int *count)
{
    // Derivative / 3: a t^2 + b t + c.
    const double a = -p0 + 3 * p1 - 3 * p2 + p3;
    const double b = 2 * (p0 - 2 * p1 + p2);
    const double c = p1 - p0;
    *count = 0;
    // The ends 0 and 1 are dropped because bounds() already adds the end points. At most two
    // values are taken per coordinate.
    auto take = [&](double t) {
        if (t > 0 && t < 1)
            out[(*count)++] = t;
    };
    // Without a squared term the derivative is linear and the quadratic formula would divide by 0.
    // Coordinates 0, 1, 1, 0 give a = 0, b = -2 and c = 1, so the turning point is at t = 0.5,
    // where the curve reaches 0.75.
    if (std::abs(a) < 1e-12) {
        if (std::abs(b) > 1e-12)
            take(-c / b);
        return;
    }
    const double disc = b * b - 4 * a * c;
    if (disc < 0)
        return;
    const double root = std::sqrt(disc);
    take((-b + root) / (2 * a));
    take((-b - root) / (2 * a));
}

QPointF cubicAt(QPointF p0, QPointF p1, QPointF p2, QPointF p3, double t)
{
    const double s = 1 - t;
    return p0 * (s * s * s) + p1 * (3 * s * s * t) + p2 * (3 * s * t * t) + p3 * (t * t * t);
}

// Appends an arc of `radius` around `center` from `start` to `end` degrees (counter-clockwise),
// in curves of at most a quarter turn; a line (or a move on an empty path) reaches its start.
void appendArc(JXBezierPath &path, QPointF center, double radius, double start, double end)
{
    const double startRad = start * M_PI / 180.0;
    const QPointF first(center.x() + radius * std::cos(startRad), center.y() + radius * std::sin(startRad));
    // The tolerance keeps rounding noise from adding a tiny line when the path already stands at
    // the arc's start.
    if (path.isEmpty())
        path.moveTo(first);
    else if (JXGraphicsUtil::distanceFrom(path.currentPoint(), first) > 1e-9)
        path.lineTo(first);
    double sweep = end - start;
    // The small subtraction keeps a sweep of 90 degrees, slightly off through rounding, from being
    // split in two.
    const int pieces = std::max(1, int(std::ceil(std::abs(sweep) / 90.0 - 1e-9)));
    const double step = sweep / pieces * M_PI / 180.0;
    // The control distance, as a fraction of the radius, that makes a cubic follow a circular arc;
    // a quarter turn gives about 0.5523. For a negative sweep it is negative too, which turns the
    // controls the other way.
    const double k = 4.0 / 3.0 * std::tan(step / 4.0);
    double angle = startRad;
    for (int i = 0; i < pieces; ++i) {
        const double next = angle + step;
        const QPointF a(center.x() + radius * std::cos(angle), center.y() + radius * std::sin(angle));
        const QPointF b(center.x() + radius * std::cos(next), center.y() + radius * std::sin(next));
        // The tangent at an angle is (-sin, cos): the first control lies ahead of the start along
        // it, the second behind the end.
        const QPointF c1(a.x() - k * radius * std::sin(angle), a.y() + k * radius * std::cos(angle));
        const QPointF c2(b.x() + k * radius * std::sin(next), b.y() - k * radius * std::cos(next));
        path.curveTo(b, c1, c2);
        angle = next;
    }
}

} // namespace

// A null entry becomes an empty path, so indices in the result still match those in `paths`.
JXBezierPathArray copyPaths(const JXBezierPathArray &paths)
{
    JXBezierPathArray copies;
    copies.reserve(paths.size());
    for (const auto &path : paths)
        copies.push_back(path ? path->clone() : std::make_shared<JXBezierPath>());
    return copies;
}

// The fourth side exists only as the Close element, so code that walks the edges must treat Close
// as a segment.
JXBezierPath JXBezierPath::bezierPathWithRect(const QRectF &rect)
{
    JXBezierPath path;
    path.moveTo(rect.topLeft());
    path.lineTo(QPointF(rect.right(), rect.top()));
    path.lineTo(rect.bottomRight());
    path.lineTo(QPointF(rect.left(), rect.bottom()));
    path.closePath();
    return path;
}

// A path begun with lineTo() or curveTo() gets a Move to the origin first, so the searches back
// for a subpath's Move have one to find.
void JXBezierPath::ensureCurrentPoint()
{
    if (!m_hasCurrentPoint)
        moveTo(QPointF(0, 0));
}

void JXBezierPath::moveTo(QPointF point)
{
    m_elements.push_back({Type::Move, {point, {}, {}}});
    m_subpathStart = point;
    m_hasCurrentPoint = true;
    invalidate();
}

void JXBezierPath::lineTo(QPointF point)
{
    ensureCurrentPoint();
    m_elements.push_back({Type::Line, {point, {}, {}}});
    invalidate();
}

// The end point comes first in the arguments but last in the element: points[0] and points[1] are
// the controls and points[2] is the end.
void JXBezierPath::curveTo(QPointF end, QPointF control1, QPointF control2)
{
    ensureCurrentPoint();
    m_elements.push_back({Type::Curve, {control1, control2, end}});
    invalidate();
}

void JXBezierPath::closePath()
{
    // Closing an empty path, or closing twice in a row, adds nothing.
    if (m_elements.empty() || m_elements.back().type == Type::Close)
        return;
    // Close records the point the closing segment leaves from, not the one it returns to. For
    // (0,0), (10,0), (10,10) it holds (10,10); segmentStart() returns that, while segmentEnd()
    // looks up (0,0).
    m_elements.push_back({Type::Close, {pointOfElement(elementCount() - 1), {}, {}}});
    invalidate();
}

void JXBezierPath::removeAllPoints()
{
    m_elements.clear();
    m_hasCurrentPoint = false;
    m_subpathStart = QPointF();
    invalidate();
}

// `other` must be a different path, because its elements are read while this path's list grows.
// Replaying through the building methods makes each Close record its point anew.
void JXBezierPath::appendPath(const JXBezierPath &other)
{
    for (const Element &element : other.m_elements) {
        switch (element.type) {
        case Type::Move: moveTo(element.points[0]); break;
        case Type::Line: lineTo(element.points[0]); break;
        case Type::Curve: curveTo(element.points[2], element.points[0], element.points[1]); break;
        case Type::Close: closePath(); break;
        }
    }
}

void JXBezierPath::transform(const QTransform &transform)
{
    // Points that a move, line or close does not use are mapped as well; nothing reads them.
    for (Element &element : m_elements)
        for (QPointF &point : element.points)
            point = transform.map(point);
    m_subpathStart = transform.map(m_subpathStart);
    invalidate();
}

void JXBezierPath::translate(double dx, double dy) { transform(QTransform::fromTranslate(dx, dy)); }

void JXBezierPath::scale(double sx, double sy) { transform(QTransform::fromScale(sx, sy)); }

JXBezierPath::ElementType JXBezierPath::elementTypeAt(int index) const
{
    if (index < 0 || index >= elementCount())
        return Type::Move;
    return m_elements[size_t(index)].type;
}

// Gives where an element ends, except for Close, which gives the point before closing. An index
// outside the path gives (0,0).
QPointF JXBezierPath::pointOfElement(int index) const
{
    if (index < 0 || index >= elementCount())
        return {};
    const Element &element = m_elements[size_t(index)];
    return element.type == Type::Curve ? element.points[2] : element.points[0];
}

QPointF JXBezierPath::currentPoint() const
{
    if (m_elements.empty())
        return {};
    // After a close, drawing continues from the start of the closed subpath, not from the point
    // stored in the Close.
    if (m_elements.back().type == Type::Close)
        return subpathStartBefore(elementCount() - 1);
    return pointOfElement(elementCount() - 1);
}

QPointF JXBezierPath::firstPoint() const { return pointOfElement(0); }

// The element at `index` itself counts, unlike in lastMoveBeforeElement(), and an index past the
// end is pulled back to the last element.
QPointF JXBezierPath::subpathStartBefore(int index) const
{
    for (int i = std::min(index, elementCount() - 1); i >= 0; --i)
        if (m_elements[size_t(i)].type == Type::Move)
            return m_elements[size_t(i)].points[0];
    return {};
}

QPointF JXBezierPath::segmentStart(int index) const
{
    if (index <= 0 || index >= elementCount())
        return pointOfElement(index);
    if (m_elements[size_t(index)].type == Type::Close)
        return m_elements[size_t(index)].points[0];
    // A segment added after a Close without a new Move leaves from the closed subpath's start.
    if (m_elements[size_t(index - 1)].type == Type::Close)
        return subpathStartBefore(index - 1);
    return pointOfElement(index - 1);
}

QPointF JXBezierPath::segmentEnd(int index) const
{
    if (index >= 0 && index < elementCount() && m_elements[size_t(index)].type == Type::Close)
        return subpathStartBefore(index);
    return pointOfElement(index);
}

// applyToPen() uses the cap as a table index, so a value outside the three styles must not be
// stored.
void JXBezierPath::setLineCapStyle(int cap) { m_lineCap = cap >= ButtCap && cap <= SquareCap ? cap : ButtCap; }

void JXBezierPath::setLineJoinStyle(int join) { m_lineJoin = join >= MiterJoin && join <= BevelJoin ? join : MiterJoin; }

// The kept Qt path holds only geometry and fill rule, so a new dash does not need to drop it.
void JXBezierPath::setLineDash(const QList<qreal> &pattern, double phase)
{
    m_dash = pattern;
    m_dashPhase = phase;
}

QPainterPath JXBezierPath::painterPath() const
{
    if (m_painterPath)
        return *m_painterPath;
    QPainterPath path;
    // The fill rule becomes part of the kept path, so changing the winding rule has to discard
    // that copy just as changing an element does.
    path.setFillRule(m_windingRule == WindingRule::EvenOdd ? Qt::OddEvenFill : Qt::WindingFill);
    for (const Element &element : m_elements) {
        switch (element.type) {
        case Type::Move: path.moveTo(element.points[0]); break;
        case Type::Line: path.lineTo(element.points[0]); break;
        case Type::Curve: path.cubicTo(element.points[0], element.points[1], element.points[2]); break;
        case Type::Close: path.closeSubpath(); break;
        }
    }
    m_painterPath = path;
    return path;
}

void JXBezierPath::applyToPen(QPen &pen, double lineScale) const
{
    const double width = m_lineWidth * lineScale;
    // The width goes in before the dash pattern; a QPen counts dash lengths in units of its width.
    pen.setWidthF(width);
    static constexpr Qt::PenCapStyle caps[] = {Qt::FlatCap, Qt::RoundCap, Qt::SquareCap};
    pen.setCapStyle(caps[m_lineCap]);
    // A miter past the limit becomes a bevel, as in PDF; Qt's plain miter join would cut it at
    // the limit instead and draw a spike where a path turns back on itself.
    JXBezierPathAttributeExtensions::setLineJoin(pen, m_lineJoin, m_miterLimit);
    JXBezierPathAttributeExtensions::setLinePatternFromArray(pen, m_dash, m_dashPhase);
}

QPen JXBezierPath::pen(const QColor &color, double width) const
{
    // Works on a copy so that the width asked for does not replace the path's own.
    JXBezierPath sized(*this);
    sized.m_lineWidth = width;
    QPen pen(color);
    sized.applyToPen(pen, 1.0);
    return pen;
}

QPainterPath JXBezierPath::strokeOutline() const
{
    QPainterPathStroker stroker;
    QPen pen;
    // The stroker is set up from the same pen that applyToPen() prepares for drawing, so caps,
    // joins and dashes of the outline agree with it.
    applyToPen(pen, 1.0);
    stroker.setWidth(pen.widthF());
    stroker.setCapStyle(pen.capStyle());
    stroker.setJoinStyle(pen.joinStyle());
    stroker.setMiterLimit(pen.miterLimit());
    if (pen.style() == Qt::CustomDashLine) {
        stroker.setDashPattern(pen.dashPattern());
        stroker.setDashOffset(pen.dashOffset());
    }
    return stroker.createStroke(painterPath());
}

// Gives the tight box of the drawn curve, not of its control points, by adding each curve's end
// and its turning points. Move points count as well, even if nothing is drawn from them.
QRectF JXBezierPath::bounds() const
{
    if (m_elements.empty())
        return {};
    double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    auto add = [&](QPointF p) {
        minX = std::min(minX, p.x());
        minY = std::min(minY, p.y());
        maxX = std::max(maxX, p.x());
        maxY = std::max(maxY, p.y());
    };
    QPointF current;
    for (int i = 0; i < elementCount(); ++i) {
        const Element &element = m_elements[size_t(i)];
        switch (element.type) {
        case Type::Move:
        case Type::Line:
            add(element.points[0]);
            current = element.points[0];
            break;
        case Type::Curve: {
            const QPointF &c1 = element.points[0], &c2 = element.points[1], &end = element.points[2];
            add(end);
            // Room for two turning points in x and two in y; the y results are written right
            // behind the x results.
            double ts[4];
            int n = 0, m = 0;
            cubicExtrema(current.x(), c1.x(), c2.x(), end.x(), ts, &n);
            cubicExtrema(current.y(), c1.y(), c2.y(), end.y(), ts + n, &m);
            for (int k = 0; k < n + m; ++k)
                add(cubicAt(current, c1, c2, end, ts[k]));
            current = end;
            break;
        }
        // The closing segment joins two points already added, so only the current point changes.
        case Type::Close: current = subpathStartBefore(i); break;
        }
    }
    return QRectF(minX, minY, maxX - minX, maxY - minY);
}

// A path with no line or curve, such as a lone Move, gives a unit square, so the result has a
// width and a height even when nothing is drawn.
QRectF JXBezierPath::safeBounds() const
{
    const bool drawn = std::any_of(m_elements.begin(), m_elements.end(), [](const Element &element) {
        return element.type == Type::Line || element.type == Type::Curve;
    });
    return drawn ? bounds() : QRectF(0, 0, 1, 1);
}

JXBezierPath JXBezierPath::flattened(double flatness) const
{
    JXBezierPath flat;
    flat.m_lineWidth = m_lineWidth;
    flat.m_lineCap = m_lineCap;
    flat.m_lineJoin = m_lineJoin;
    flat.m_miterLimit = m_miterLimit;
    flat.m_flatness = m_flatness;
    flat.m_windingRule = m_windingRule;
    flat.m_dash = m_dash;
    flat.m_dashPhase = m_dashPhase;
    QPointF current;
    for (int i = 0; i < elementCount(); ++i) {
        const Element &element = m_elements[size_t(i)];
        switch (element.type) {
        case Type::Move:
            flat.moveTo(element.points[0]);
            current = element.points[0];
            break;
        case Type::Line:
            flat.lineTo(element.points[0]);
            current = element.points[0];
            break;
        case Type::Curve: {
            QPainterPath curve(current);
            curve.cubicTo(element.points[0], element.points[1], element.points[2]);
            const QPainterPath lines = JXBezierPathFlattener::flattened(curve, flatness);
            // Element 0 is the move to the curve's start, where `flat` already stands; copying it
            // would break the subpath in two.
            for (int k = 1; k < lines.elementCount(); ++k)
                flat.lineTo(lines.elementAt(k));
            current = element.points[2];
            break;
        }
        case Type::Close:
            flat.closePath();
            current = subpathStartBefore(i);
            break;
        }
    }
    return flat;
}

bool JXBezierPath::containsPoint(QPointF point) const { return painterPath().contains(point); }

// Compares geometry only, not line attributes or winding rule. Points of Close elements are
// skipped because they merely repeat the end of the element before.
bool JXBezierPath::isIdenticalTo(const JXBezierPath &other) const
{
    if (elementCount() != other.elementCount())
        return false;
    for (size_t i = 0; i < m_elements.size(); ++i) {
        const Element &a = m_elements[i];
        const Element &b = other.m_elements[i];
        if (a.type != b.type)
            return false;
        if (a.type == Type::Curve) {
            if (a.points[0] != b.points[0] || a.points[1] != b.points[1] || a.points[2] != b.points[2])
                return false;
        } else if (a.type != Type::Close && a.points[0] != b.points[0]) {
            return false;
        }
    }
    return true;
}

// Rebuilds the path from its moves, lines and closes; curves are left out and the line attributes
// are not carried over. (0,0), (5,0), (5,5) with (7,7) becomes (0,0), (5,0), (7,7). If the last
// element is a Close, the new point has no effect.
JXBezierPath JXBezierPath::replacingLastPointWith(QPointF point) const
{
    JXBezierPath copy;
    const int last = elementCount() - 1;
    for (int i = 0; i <= last; ++i) {
        const Element &element = m_elements[size_t(i)];
        const QPointF p = i == last ? point : element.points[0];
        switch (element.type) {
        case Type::Move: copy.moveTo(p); break;
        case Type::Line: copy.lineTo(p); break;
        case Type::Curve: break;
        case Type::Close: copy.closePath(); break;
        }
    }
    return copy;
}

// Drops the last element, whatever its type, and closes what remains. A path of a single element
// gives an empty one, since closing an empty path does nothing.
JXBezierPath JXBezierPath::removeLastAndClosePath() const
{
    JXBezierPath copy;
    for (int i = 0; i + 1 < elementCount(); ++i) {
        const Element &element = m_elements[size_t(i)];
        switch (element.type) {
        case Type::Move: copy.moveTo(element.points[0]); break;
        case Type::Line: copy.lineTo(element.points[0]); break;
        case Type::Curve: break;
        case Type::Close: copy.closePath(); break;
        }
    }
    copy.closePath();
    return copy;
}

// Only the last element is compared, so a point may recur later in the path. The intersection code
// relies on this check when it adds the same crossing from two places.
void JXBezierPath::addPoint(QPointF point)
{
    if (m_elements.empty()) {
        moveTo(point);
        return;
    }
    // A curve is compared by its first control point: where a freehand drag left off.
    if (m_elements.back().points[0] == point)
        return;
    lineTo(point);
}

std::vector<JXBezierPath::Handle> JXBezierPath::controlPointHandles(float zoom) const
{
    std::vector<Handle> handles;
    // Written as a negation so that a NaN zoom is rejected along with 0 and below.
    if (!(zoom > 0))
        return handles;
    // Dividing by the zoom keeps a handle 6 units wide on screen: at zoom 2 the half width is 1.5
    // and the side 3.
    const double half = 3.0 / zoom;
    for (int i = 0; i < elementCount(); ++i) {
        const Element &element = m_elements[size_t(i)];
        if (element.type != Type::Move && element.type != Type::Line)
            continue;
        const QPointF p = element.points[0];
        // Only the path's last element is marked filled, so a path that ends in a Close or a curve
        // has no filled handle.
        handles.push_back({QRectF(p.x() - half, p.y() - half, 2 * half, 2 * half), i == elementCount() - 1});
    }
    return handles;
}

void JXBezierPath::drawControlPointsWithZoom(QPainter &painter, float zoom) const
{
    const std::vector<Handle> handles = controlPointHandles(zoom);
    if (handles.empty())
        return;
    painter.save();
    const QColor color = painter.pen().color();
    for (const Handle &handle : handles) {
        if (handle.filled) {
            painter.fillRect(handle.square, color);
        } else {
            painter.setPen(QPen(color, 0.5 / zoom));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(handle.square);
        }
    }
    painter.restore();
}

JXBezierPath JXBezierPath::bezierPathSelectingLine(QPointF a, QPointF b, float stretch)
{
    // p becomes the end with the smaller y, so iy can always point up from it and only ix depends
    // on which side q lies.
    const QPointF p = b.y() < a.y() ? b : a;
    const QPointF q = b.y() < a.y() ? a : b;
    const float e = stretch + 1.0f;
    // The band's reach is a whole number of points.
    const double ix = std::trunc(q.x() >= p.x() ? -e : e);
    const double iy = std::trunc(-e);
    JXBezierPath band;
    band.moveTo(QPointF(p.x() + ix, p.y() + iy));
    // The branch picks which side of the band is drawn first. For (0,0) to (10,0) with stretch 2
    // both offsets are -3, and the corners are (-3,-3), (-3,3), (13,3) and (13,-3).
    if (std::abs(p.x() - q.x()) > std::abs(p.y() - q.y())) {
        band.lineTo(QPointF(p.x() + ix, p.y() - iy));
        band.lineTo(QPointF(q.x() - ix, q.y() - iy));
        band.lineTo(QPointF(q.x() - ix, q.y() + iy));
    } else {
        band.lineTo(QPointF(p.x() - ix, p.y() + iy));
        band.lineTo(QPointF(q.x() - ix, q.y() - iy));
        band.lineTo(QPointF(q.x() + ix, q.y() - iy));
    }
    band.closePath();
    return band;
}

QRectF JXBezierPath::selectingRect(const QRectF &rect, float zoom)
{
    // The margin stays 3 units on screen: at zoom 2 the rectangle grows by 1.5 on each side. The
    // zoom must not be 0.
    const double grow = 3.0 / zoom;
    return rect.adjusted(-grow, -grow, grow, grow);
}

JXBezierPath JXBezierPath::bezierPathWithRoundRectInRect(const QRectF &rect, float radius)
{
    // The corners of the inset are the arc centres. A 100 by 60 rectangle at the origin with
    // radius 10 has an 80 by 40 inset, so the first arc runs from (0,10) to (10,0) and the top
    // line on to (90,0).
    const QRectF inset = rect.adjusted(radius, radius, -radius, -radius);
    JXBezierPath path;
    appendArc(path, QPointF(inset.left(), inset.top()), radius, 180, 270);
    path.lineTo(path.currentPoint() + QPointF(inset.width(), 0));
    appendArc(path, QPointF(inset.right(), inset.top()), radius, 270, 360);
    path.lineTo(path.currentPoint() + QPointF(0, inset.height()));
    appendArc(path, QPointF(inset.right(), inset.bottom()), radius, 0, 90);
    path.lineTo(path.currentPoint() - QPointF(inset.width(), 0));
    appendArc(path, QPointF(inset.left(), inset.bottom()), radius, 90, 180);
    // The last arc ends at the bottom of the left side, so closing draws that side.
    path.closePath();
    return path;
}

void JXBezierPath::squiggleToPoint(QPointF target, float length)
{
    // An empty path has no point to start from, and a length of 0 or below would keep the loop
    // from ever reaching its end.
    if (m_elements.empty() || !std::isfinite(length) || length <= 0)
        return;
    const QPointF start = currentPoint();
    const float distance = float(JXGraphicsUtil::distanceFrom(start, target));
    if (!std::isfinite(distance) || distance <= length)
        return;
    // Step along the direction of travel and bulge along its left normal: a level rightward
    // line bulges to +y first, and every direction ends within one half wave of its target.
    const QPointF unit = (target - start) / double(distance);
    const QPointF normal(-unit.y(), unit.x());
    float remaining = distance;
    double side = 1.0;
    QPointF current = start;
    // Only whole half waves are drawn. With distance 10 and length 3, three curves cover 9 and the
    // path stops 1 short of the target.
    while (remaining > length) {
        const QPointF end = current + unit * double(length);
        // Both controls share this point, a third of the length off the line, so the curve itself
        // swings out by three quarters of that, a quarter of the length. Flipping `side`
        // alternates the bulges.
        const QPointF control = current + unit * (length / 2.0) + normal * (side * length / 3.0);
        curveTo(end, control, control);
        current = end;
        side = -side;
        remaining -= length;
    }
}

JXBezierPath JXBezierPath::bezierPathSelectingPath(const JXBezierPath &path)
{
    const JXBezierPath flat = path.flattened();
    JXBezierPath bands;
    for (int i = 0; i < flat.elementCount(); ++i) {
        // Closes get a band as well, so the closing edge can be hit like a drawn line. Each band
        // reaches 3 units past its segment's ends, so neighbouring bands overlap at the corners.
        const Type type = flat.m_elements[size_t(i)].type;
        if (type == Type::Line || type == Type::Close)
            bands.appendPath(bezierPathSelectingLine(flat.segmentStart(i), flat.segmentEnd(i), 2.0f));
    }
    return bands;
}

// Searches strictly before `index`, so asking at a Move finds the Move of the subpath before it; 0
// when there is none.
int JXBezierPath::lastMoveBeforeElement(int index) const
{
    for (int i = std::min(index, elementCount()) - 1; i >= 0; --i)
        if (m_elements[size_t(i)].type == Type::Move)
            return i;
    return 0;
}

// Gives the last element before the next Move. For move, line, line, curve, move, line, index 1
// gives 3 and index 4 gives 5.
int JXBezierPath::elementEndingSubpath(int index) const
{
    int i = std::max(0, index);
    while (i + 1 < elementCount() && m_elements[size_t(i + 1)].type != Type::Move)
        ++i;
    return i;
}

// `index` is both input and output: the search starts there, and a hit stores its element. To find
// further crossings the caller raises it by one and calls again; without a hit it is left alone.
// Curves are passed over, so the path should be flattened first.
bool JXBezierPath::intersectionOfLine(QPointF a, QPointF b, QPointF *crossing, int *index) const
{
    for (int i = std::max(0, *index); i < elementCount(); ++i) {
        const Type type = m_elements[size_t(i)].type;
        if (type != Type::Line && type != Type::Close)
            continue;
        if (JXGraphicsUtil::intersectionOfLineFrom(segmentStart(i), segmentEnd(i), a, b, crossing)) {
            *index = i;
            return true;
        }
    }
    return false;
}

bool JXBezierPath::trueContainsPoint(QPointF point) const
{
    if (!containsPoint(point))
        return false;
    if (m_windingRule == WindingRule::NonZero)
        return true;
    // The ray begins 10 units left of the bounds and so outside the path; an odd number of
    // crossings up to the point means inside. In a square from 0 to 10, the ray to (5,5) crosses
    // only the left side, which gives 1.
    const QPointF from(bounds().x() - 10.0, point.y());
    int count = 0;
    QPointF previous;
    QPointF crossing;
    for (int index = 0; intersectionOfLine(from, point, &crossing, &index); ++index) {
        // A ray through a vertex is reported by both segments meeting there.
        if (count == 0 || crossing != previous)
            ++count;
        previous = crossing;
    }
    return count % 2 == 1;
}

// Tests each subpath as a whole: its start and the points of its segments must lie inside
// `within`, and none of the tested lines may cross it. When `destination` is also `within`,
// subpaths added earlier take part in the tests of later ones.
void JXBezierPath::addFullyEnclosedSubpathsWithin(const JXBezierPath &within, JXBezierPath &destination) const
{
    for (int start = 0; start < elementCount();) {
        const int end = elementEndingSubpath(start);
        const QPointF move = pointOfElement(start);
        bool enclosed = within.trueContainsPoint(move);
        QPointF previous = move;
        for (int i = start + 1; enclosed && i <= end; ++i) {
            const Type type = m_elements[size_t(i)].type;
            if (type != Type::Line && type != Type::Close)
                continue;
            const QPointF point = pointOfElement(i);
            QPointF crossing;
            // The whole outline is searched: a subpath crossing `within` early is not inside.
            int from = 0;
            if (!within.trueContainsPoint(point) || within.intersectionOfLine(previous, point, &crossing, &from))
                enclosed = false;
            previous = point;
        }
        // Four elements are the least that make an area: a move, two lines and a close.
        if (enclosed && end - start + 1 >= 4) {
            // Copied before appending: `destination` may be `within`, and even this path.
            std::vector<Element> subpath(m_elements.begin() + start, m_elements.begin() + end + 1);
            bool first = true;
            for (const Element &element : subpath) {
                if (element.type == Type::Curve)
                    continue;
                if (first)
                    destination.moveTo(element.points[0]);
                else
                    destination.lineTo(element.points[0]);
                first = false;
            }
            destination.closePath();
        }
        start = end + 1;
    }
}

void JXBezierPath::addElementsToPath(JXBezierPath &destination, int from, QPointF fromPoint, int to, QPointF /*toPoint*/,
                                     const JXBezierPath &within) const
{
    const int move = lastMoveBeforeElement(from);
    const int end = elementEndingSubpath(to);
    // Crossings on different subpaths have no outline between them to follow, so only the starting
    // point is added and the next point joins it by a straight line.
    if (lastMoveBeforeElement(to) != move || from < move || from > end) {
        destination.addPoint(fromPoint);
        return;
    }
    // Steps wrap around within the subpath, from its Move to its last element and back.
    auto before = [&](int k) { return k - 1 < move ? end : k - 1; };
    auto after = [&](int k) { return k + 1 > end ? move : k + 1; };
    // A vertex is where a segment ends. For a line that is its point; for a close it is the
    // subpath's start, not the last point the close reports, which would add the corner the
    // closing segment leaves from.
    const QPointF a = segmentEnd(from);
    const QPointF b = segmentStart(from);
    // The walk sets off towards the end of the first segment that lies inside `within`: backwards
    // if that is its start, otherwise forwards.
    int direction = within.containsPoint(b) ? -1 : 1;
    // If both ends are inside, the far side decides: a forward walk arrives at the start of
    // segment `to`, so that point has to be inside too.
    if (within.containsPoint(a) && within.containsPoint(b))
        direction = within.containsPoint(segmentStart(to)) ? 1 : -1;
    // The walk stays within the subpath, so it ends after one round at most.
    const int limit = end - move + 1;
    int k = from;
    // With elements 0 to 4 and a walk from 1 to 3, forwards adds the ends of 1 and 2. Backwards
    // passes 0 and 4, which both end at the subpath's start and are added once, and then adds the
    // end of 3.
    for (int steps = 0; k != to && steps < limit; ++steps) {
        if (direction > 0) {
            destination.addPoint(segmentEnd(k));
            k = after(k);
        } else {
            k = before(k);
            destination.addPoint(segmentEnd(k));
        }
    }
}

namespace {

// A place where a rectangle edge meets the outline: the point, the outline element hit, and the
// squared distance from the edge's start, which serves only to sort the crossings along the edge.
struct Crossing {
    QPointF point;
    int elementIndex = 0;
    float distance = 0;
    bool insideBefore = false;
};

} // namespace

// Builds the common area by going round the rectangle once: corners inside the outline and all
// crossings are added, and between leaving and entering the outline is followed. Both arguments
// are changed: `closed` keeps the flatness set here and `rect` keeps its shift. The result is none
// when the two have no area in common.
std::optional<JXBezierPath> JXBezierPath::bezierPathIntersectingClosedPath(JXBezierPath &closed, JXBezierPath &rect)
{
    closed.setFlatness(0.3);
    const JXBezierPath flat = closed.flattened();
    // Moves the edges off round coordinates: an edge at 10 goes to 10.05 and no longer runs along
    // an outline side that is also at 10.
    rect.translate(0.05, 0.05);
    JXBezierPath out;

    bool inside = false;
    bool startInside = false;
    bool firstWanted = true;
    std::optional<Crossing> first;
    std::optional<QPointF> lastCrossing;
    // The crossing at which the rectangle last left the outline, kept while the walk stays outside
    // so that a later edge can continue from it.
    std::optional<Crossing> carried;
    QPointF current;
    QPointF start;

    // Adds each record's point in distance order, following the outline between a crossing
    // that leaves and the next one that enters.
    auto joinRecords = [&](std::vector<Crossing> &records) {
        // A carried crossing is the first record and is the one that leaves, so the state before
        // it is inside. Each record then flips the state, and a record met while outside is
        // reached by following the outline from the one before.
        bool state = carried ? true : inside;
        for (size_t j = 0; j < records.size(); ++j) {
            records[j].insideBefore = state;
            if (!state && j > 0)
                flat.addElementsToPath(out, records[j - 1].elementIndex, records[j - 1].point, records[j].elementIndex,
                                       records[j].point, rect);
            out.addPoint(records[j].point);
            state = !state;
        }
    };
    // Every crossing of the edge is kept: a cap (a fixed table of 16 once) loses the crossings
    // found last, which are not the farthest, and the outline is then followed between
    // crossings that do not pair up, out of the rectangle.
    auto crossingsOf = [&](QPointF c, QPointF n, bool firstOnly) {
        std::vector<Crossing> records;
        if (carried)
            records.push_back(*carried);
        // For a single crossing the limit allows one more than the carried record already in the
        // list.
        const size_t limit = firstOnly ? records.size() + 1 : SIZE_MAX;
        QPointF point;
        for (int index = 0; records.size() < limit && flat.intersectionOfLine(c, n, &point, &index); ++index) {
            // A crossing exactly at a corner is found by both edges that meet there; counting it
            // twice would flip the state back.
            if (lastCrossing && *lastCrossing == point)
                continue;
            Crossing record{point, index, float(JXGraphicsUtil::squaredDistanceFrom(c, point)), false};
            lastCrossing = point;
            // The search returns crossings in outline order, while joinRecords() needs them in
            // order along the edge. The carried record has distance 0 and goes in first, so it
            // stays at the front.
            auto at = std::upper_bound(records.begin(), records.end(), record.distance,
                                       [](float d, const Crossing &r) { return d < r.distance; });
            records.insert(at, record);
        }
        return records;
    };
    auto processEdge = [&](QPointF n) {
        std::vector<Crossing> records = crossingsOf(current, n, false);
        // When the walk starts outside, the first crossing enters the outline; it is kept so that
        // closingStep() can link the last exit to it.
        if (firstWanted && !startInside && !records.empty()) {
            first = records.front();
            firstWanted = false;
        }
        joinRecords(records);
        inside = flat.trueContainsPoint(n);
        if (inside) {
            out.addPoint(n);
            carried.reset();
        } else if (!records.empty()) {
            // The edge ended outside, so its last crossing is passed on with distance 0. An edge
            // without crossings of its own finds the carried one as its only record and hands it
            // on unchanged.
            Crossing last = records.back();
            last.distance = 0;
            last.insideBefore = true;
            carried = last;
        } else {
            carried.reset();
        }
        current = n;
    };
    auto closingStep = [&]() {
        // The walk began outside, so the outline is followed from the carried exit back to the
        // first entry, which completes the ring.
        if (first) {
            std::vector<Crossing> records;
            if (carried)
                records.push_back(*carried);
            Crossing firstRecord = *first;
            auto at = std::upper_bound(records.begin(), records.end(), firstRecord.distance,
                                       [](float d, const Crossing &r) { return d < r.distance; });
            records.insert(at, firstRecord);
            joinRecords(records);
        } else {
            std::vector<Crossing> records = crossingsOf(current, start, true);
            joinRecords(records);
        }
    };

    for (int i = 0; i < rect.elementCount(); ++i) {
        const Element element = rect.m_elements[size_t(i)];
        if (element.type == Type::Move) {
            // A second Move back to the start also marks the end of the rectangle.
            if (i > 0 && element.points[0] == start) {
                closingStep();
                break;
            }
            current = start = element.points[0];
            inside = startInside = flat.trueContainsPoint(start);
            if (inside)
                out.addPoint(start);
        } else if (element.type == Type::Line) {
            processEdge(element.points[0]);
        } else if (element.type == Type::Close) {
            // A rectangle path ends at its close: without joining the first crossing here, a
            // rectangle starting outside would cut straight across the closed path's corners.
            processEdge(start);
            closingStep();
            break;
        }
    }

    if (!out.isEmpty()) {
        // Closed first, so that the test for enclosed subpaths sees a finished ring. This adds
        // parts of the outline that no edge touched, such as holes inside the common area.
        out.closePath();
        flat.addFullyEnclosedSubpathsWithin(out, out);
        return out;
    }
    // No corner was inside and no edge crossed, so the two are either apart or the outline lies
    // wholly within the rectangle; in the second case its subpaths are copied.
    flat.addFullyEnclosedSubpathsWithin(rect, out);
    if (out.elementCount() >= 3)
        return out;
    return std::nullopt;
}

std::optional<JXBezierPath> JXBezierPath::bezierPathIntersectingClosedPath(JXBezierPath &closed, const QRectF &rect)
{
    // The shift applies to this local path, so the caller's rectangle keeps its place, but
    // `closed` still receives the new flatness.
    JXBezierPath rectPath = bezierPathWithRect(rect);
    return bezierPathIntersectingClosedPath(closed, rectPath);
}

bool JXBezierPath::hasAlignmentOfLine(QPointF a, QPointF b) const
{
    const QRectF target = boxOf(a, b);
    QPointF move;
    for (const Element &element : m_elements) {
        if (element.type == Type::Move) {
            move = element.points[0];
            continue;
        }
        if (element.type != Type::Line && element.type != Type::Close)
            continue;
        const QPointF q = element.points[0];
        // A point equal to the subpath's Move spans no segment and cannot align with anything.
        if (q == move)
            continue;
        // The cheap box test runs first, so the coincidence test is made only for segments near
        // the line.
        if (rectsIntersect(boxOf(move, q), target) && JXGraphicsUtil::coincidentSegmentsFrom(move, q, a, b))
            return true;
    }
    return false;
}

bool JXBezierPath::hasAlignmentWithPath(const JXBezierPath &other) const
{
    QPointF move;
    for (const Element &element : m_elements) {
        if (element.type == Type::Move) {
            move = element.points[0];
            continue;
        }
        if (element.type != Type::Line && element.type != Type::Close)
            continue;
        const QPointF q = element.points[0];
        // Hands each span to the other path's line test and stops at the first match; a span
        // without length is skipped.
        if (q != move && other.hasAlignmentOfLine(move, q))
            return true;
    }
    return false;
}
