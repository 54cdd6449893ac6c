/*
 * Flattens a path to lines, measures them into a table and answers positions and directions from
 * it. create runs flattened and then buildTable; after that the table stays fixed apart from the
 * angle each segment caches on first request. A lookup takes two steps: lineSegmentAtDistance
 * finds an index, and pointAtDistance uses that index with the same distance. computePath and
 * underline build on these lookups to make shifted copies and strokes. The list functions rely on
 * ascending y locations, an order linkAfter does not check.
 */
#include "JXBezierPathFlattener.h"

#include "JXBezierPathAttributeExtensions.h"

#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace {

// Must equal the initial value of Segment::angle; computed angles lie between 0 and 360, so it
// cannot be mistaken for one.
constexpr float kUnknownAngle = -9999.0f;
// Bounds the halving, so one curve yields at most 2^16 = 65536 lines whatever its control points
// are.
constexpr int kMaxCurveDepth = 16;

double distanceToLine(QPointF p, QPointF a, QPointF b)
{
    const double dx = b.x() - a.x();
    const double dy = b.y() - a.y();
    const double length = std::hypot(dx, dy);
    // With a and b equal there is no line to measure from, and the division below would be by 0.
    if (length == 0)
        return std::hypot(p.x() - a.x(), p.y() - a.y());
    return std::abs(dx * (a.y() - p.y()) - dy * (a.x() - p.x())) / length;
}

void flattenCubic(QPainterPath &out, QPointF p0, QPointF p1, QPointF p2, QPointF p3, double flatness, int depth)
{
    // A cubic stays inside the hull of its four points, so once both control points are this near
    // the chord's line the curve is too.
    if (depth >= kMaxCurveDepth || (distanceToLine(p1, p0, p3) <= flatness && distanceToLine(p2, p0, p3) <= flatness)) {
        out.lineTo(p3);
        return;
    }
    // De Casteljau's split at the middle: the two halves share mid and together trace exactly the
    // same curve.
    const QPointF p01 = (p0 + p1) / 2, p12 = (p1 + p2) / 2, p23 = (p2 + p3) / 2;
    const QPointF p012 = (p01 + p12) / 2, p123 = (p12 + p23) / 2;
    const QPointF mid = (p012 + p123) / 2;
    flattenCubic(out, p0, p01, p012, mid, flatness, depth + 1);
    flattenCubic(out, mid, p123, p23, p3, flatness, depth + 1);
}

} // namespace

QPainterPath JXBezierPathFlattener::flattened(const QPainterPath &path, double flatness)
{
    QPainterPath out;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element element = path.elementAt(i);
        switch (element.type) {
        case QPainterPath::MoveToElement: out.moveTo(element); break;
        case QPainterPath::LineToElement: out.lineTo(element); break;
        case QPainterPath::CurveToElement:
            // QPainterPath stores a curve as three elements: the first control point here, then
            // the second one and the end point as data elements. All three are consumed at once.
            if (i + 2 < path.elementCount()) {
                flattenCubic(out, out.currentPosition(), element, path.elementAt(i + 1), path.elementAt(i + 2), flatness, 0);
                i += 2;
            }
            break;
        case QPainterPath::CurveToDataElement: break;
        }
    }
    return out;
}

std::unique_ptr<JXBezierPathFlattener> JXBezierPathFlattener::create(const QPainterPath &path, float offset)
{
    std::unique_ptr<JXBezierPathFlattener> flattener(new JXBezierPathFlattener());
    flattener->buildTable(flattened(path));
    flattener->m_yOffset = offset;
    return flattener;
}

std::unique_ptr<JXBezierPathFlattener> JXBezierPathFlattener::createFrom(const JXBezierPathFlattener &from, float y, float offset)
{
    // The shifted path gets a table of its own, so its distances are measured along the shifted
    // line and differ from those of `from` wherever the path bends.
    std::unique_ptr<JXBezierPathFlattener> flattener = create(from.computePath(offset), offset);
    flattener->m_yLocation = y;
    return flattener;
}

JXBezierPathFlattener::~JXBezierPathFlattener()
{
    // Unlink the chain one by one: a long list released recursively could exhaust the stack.
    std::unique_ptr<JXBezierPathFlattener> next = std::move(m_next);
    // The move takes the rest of the chain out of a node before that node is deleted, so each one
    // dies with an empty next link.
    while (next)
        next = std::move(next->m_next);
}

void JXBezierPathFlattener::buildTable(const QPainterPath &flatPath)
{
    m_flattenedPath = flatPath;
    m_segments.clear();
    m_segments.reserve(size_t(flatPath.elementCount()));
    float distance = 0;
    QPointF previous;
    for (int i = 0; i < flatPath.elementCount(); ++i) {
        const QPainterPath::Element element = flatPath.elementAt(i);
        const QPointF point(element.x, element.y);
        // A move only updates `previous`, so gaps between subpaths add no distance. Repeated
        // points are dropped because a segment of length 0 would be divided by later.
        if (element.type == QPainterPath::LineToElement && i > 0 && point != previous) {
            Segment segment;
            segment.start = previous;
            segment.end = point;
            segment.length = float(std::hypot(point.x() - previous.x(), point.y() - previous.y()));
            segment.startDistance = distance;
            distance += segment.length;
            m_segments.push_back(segment);
        }
        previous = point;
    }
}

float JXBezierPathFlattener::lengthOfLineSegment(int index) const
{
    return index >= 0 && index < count() ? m_segments[size_t(index)].length : 0.0f;
}

float JXBezierPathFlattener::length() const
{
    return m_segments.empty() ? 0.0f : m_segments.back().startDistance + m_segments.back().length;
}

bool JXBezierPathFlattener::pathIsClosed() const
{
    // Only the very first start and the very last end are compared, also when the path has several
    // subpaths.
    return !m_segments.empty() && m_segments.back().end == m_segments.front().start;
}

float JXBezierPathFlattener::wrapped(float distance) const
{
    const float total = length();
    // With a total of 10, 25 becomes 5 and 10 becomes 0; negative distances come back unchanged.
    if (total > 0 && distance >= total)
        distance -= std::trunc(distance / total) * total;
    return distance;
}

int JXBezierPathFlattener::lineSegmentAtDistance(float distance) const
{
    const float total = length();
    // Paths shorter than 0.5 are not searched and answer their first segment.
    if (std::isnan(total) || total < 0.5f || std::isnan(distance))
        return 0;
    float d = wrapped(std::max(distance, 0.0f));
    if (d == 0)
        return 0;
    int lo = 0;
    int hi = count() - 1;
    int mid = hi / 2;
    // Binary search over rising start distances. The budget ends it when no segment can match, as
    // for an infinite distance, which wrapped turns into NaN.
    for (int budget = count() + 3; budget > 0; --budget) {
        const Segment &segment = m_segments[size_t(mid)];
        if (segment.startDistance <= d && d < segment.startDistance + segment.length)
            return mid;
        if (segment.startDistance > d) {
            hi = mid;
            mid = lo + (mid - lo) / 2;
        } else {
            lo = mid;
            // The + 1 lets the search reach the last segment: with mid 2 and hi 3, (3 - 2) / 2
            // would be 0 and mid would never move.
            mid = std::min(mid + (hi + 1 - mid) / 2, hi);
        }
    }
    return mid;
}

QPointF JXBezierPathFlattener::pointAtDistanceIgnoreDrop(float distance, int index) const
{
    if (index < 0 || index >= count())
        return QPointF();
    const Segment &segment = m_segments[size_t(index)];
    // Nothing limits t to 0..1, so a distance outside the segment gives a point on its extension.
    const double t = (double(distance) - segment.startDistance) / segment.length;
    return segment.start + (segment.end - segment.start) * t;
}

QPointF JXBezierPathFlattener::pointAtDistance(float distance, int index) const
{
    // Wrapping changes the distance but not the index. If the last segment starts at 10 and is 5
    // long, 15 wraps to 0 and t becomes -2, which is why end points are asked for with ignoreDrop.
    return pointAtDistanceIgnoreDrop(wrapped(distance), index);
}

QPointF JXBezierPathFlattener::pointAtDistance(float distance, int index, float offset, bool ignoreDrop) const
{
    if (index < 0 || index >= count())
        return QPointF();
    const QPointF point = ignoreDrop ? pointAtDistanceIgnoreDrop(distance, index) : pointAtDistance(distance, index);
    // At 90 degrees an offset of 2 moves the point by (-2, 0).
    const double radians = angleDegreesOfLineSegment(index, point) * M_PI / 180.0;
    // (0, offset) turned counter-clockwise by the angle.
    return point + QPointF(-offset * std::sin(radians), offset * std::cos(radians));
}

float JXBezierPathFlattener::angleDegreesOfLineSegment(int index) const
{
    if (index < 0 || index >= count())
        return 360.0f;
    const Segment &segment = m_segments[size_t(index)];
    if (segment.angle != kUnknownAngle)
        return segment.angle;
    const double dx = segment.end.x() - segment.start.x();
    const double dy = segment.end.y() - segment.start.y();
    // The stored length was rounded to float, so the ratio can slightly exceed 1, where acos would
    // give NaN; hence the clamp.
    double a = std::acos(std::clamp(dx / segment.length, -1.0, 1.0)) * 360.0 / (2 * M_PI);
    // acos cannot tell up from down, so the sign of dy decides. For (0, 1) it gives 90, turned
    // into 270 here and into 90 by the final subtraction; (0, -1) keeps 90 and ends as 270.
    if (dy > 0 || (dy == 0 && dx < 0))
        a = 360.0 - a;
    while (a < 0)
        a += 360.0;
    while (a > 360.0)
        a -= 360.0;
    segment.angle = float(360.0 - a);
    return segment.angle;
}

float JXBezierPathFlattener::angleDegreesOfLineSegment(int index, QPointF point) const
{
    if (index < 0 || index >= count())
        return 360.0f;
    const int last = count() - 1;
    float previous = angleDegreesOfLineSegment(index == 0 ? last : index - 1);
    float current = angleDegreesOfLineSegment(index);
    float next = angleDegreesOfLineSegment(index == last ? 0 : index + 1);
    // Directions either side of 0/360 are brought next to each other before they are averaged.
    if (next > 270 && previous < 90)
        next -= 360;
    if (current > 270 && previous < 90)
        current -= 360;
    // A previous direction of 350 beside a current one of 10 becomes -10, so their mean is 0 and
    // not 180.
    if (previous > 270 && (current < 90 || next < 90))
        previous -= 360;
    if (current > 270 && next < 90)
        current -= 360;
    // The steps above miss a neighbour at exactly 90 beside one past 270 (a right turn into
    // 90): averaged as they stand, the two would point the opposite way. A neighbour still
    // more than half a turn away is brought to the current direction's side.
    if (previous - current > 180)
        previous -= 360;
    else if (current - previous > 180)
        previous += 360;
    if (next - current > 180)
        next -= 360;
    else if (current - next > 180)
        next += 360;
    // The mean at the end of one segment and at the start of the next uses the same two
    // directions, which keeps the angle continuous across the joint.
    const float in = (previous + current) / 2;
    const float out = (current + next) / 2;
    const Segment &segment = m_segments[size_t(index)];
    const double dx = segment.end.x() - segment.start.x();
    const double dy = segment.end.y() - segment.start.y();
    // Progress is measured on the longer axis, which avoids dividing by a zero or tiny difference.
    const double t = std::abs(dx) > std::abs(dy) ? std::abs((point.x() - segment.start.x()) / dx)
                                                 : std::abs((point.y() - segment.start.y()) / dy);
    // The result is not brought back into the 0 to 360 range and can be 0 or negative, which makes
    // no difference to sin and cos.
    return float(in + (out - in) * t);
}

QPainterPath JXBezierPathFlattener::computePath(float offset) const
{
    QPainterPath path;
    for (int i = 0; i < count(); ++i) {
        // At its start a segment has t = 0, so the vertex moves square to the mean of the two
        // directions meeting there, by the offset itself even at sharp corners.
        const QPointF point = pointAtDistance(m_segments[size_t(i)].startDistance, i, offset);
        if (i == 0)
            path.moveTo(point);
        else
            path.lineTo(point);
    }
    // The last segment of a closed path ends at the first vertex, which is already moved, so
    // closing replaces a final point.
    if (pathIsClosed())
        path.closeSubpath();
    else if (count() > 0)
        path.lineTo(pointAtDistance(length(), count() - 1, offset, true));
    return path;
}

void JXBezierPathFlattener::underline(QPainter &painter, float from, float to, float offset, float width) const
{
    if (count() == 0)
        return;
    const int first = lineSegmentAtDistance(from);
    const int last = lineSegmentAtDistance(to);
    QPainterPath line;
    bool started = false;
    for (int i = first; i <= last && i < count(); ++i) {
        const Segment &segment = m_segments[size_t(i)];
        if (segment.startDistance > to)
            break;
        // Going from 5 to 15 over two segments of 10 draws 5 to 10 on the first, then 10 to 15 on
        // the second.
        const float end = segment.startDistance + segment.length;
        if (from > end)
            continue;
        // Points are taken without wrapping: an underline reaching the path's end must not
        // jump back to its start.
        if (!started) {
            line.moveTo(pointAtDistance(from, i, offset, true));
            started = true;
        } else {
            line.lineTo(pointAtDistance(segment.startDistance, i, offset, true));
        }
        line.lineTo(pointAtDistance(std::min(end, to), i, offset, true));
    }
    if (!started)
        return;
    painter.save();
    // The colour has to be read before setPen replaces the painter's pen.
    QPen pen(painter.pen().color(), width);
    // QPen's default square cap would lengthen the line by half its width at both ends.
    pen.setCapStyle(Qt::FlatCap);
    // Mitred as any stroke of a page's content that says nothing else, in the window and in
    // the content written from this drawing alike.
    JXBezierPathAttributeExtensions::setLineJoin(pen);
    painter.setPen(pen);
    // drawPath also fills with the current brush, which would colour the area enclosed by a bent
    // line.
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(line);
    painter.restore();
}

void JXBezierPathFlattener::drawToDistance(QPainter &painter, float distance) const
{
    painter.save();
    painter.setPen(QPen(Qt::blue, 0.25));
    for (const Segment &segment : m_segments) {
        // Segments are stored by rising start distance, so the loop can stop here. The one holding
        // `distance` is drawn whole.
        if (segment.startDistance > distance)
            break;
        painter.drawLine(segment.start, segment.end);
    }
    painter.restore();
}

JXBezierPathFlattener *JXBezierPathFlattener::linkAfter(std::unique_ptr<JXBezierPathFlattener> node, JXBezierPathFlattener *other,
                                                        std::unique_ptr<JXBezierPathFlattener> &head)
{
    // Kept as a plain pointer because `node` is empty once it has been moved into the list.
    JXBezierPathFlattener *added = node.get();
    if (!other) {
        added->m_next = std::move(head);
        if (added->m_next)
            added->m_next->m_prev = added;
        head = std::move(node);
        return added;
    }
    // The rest of the list is taken from `other` first; otherwise replacing `other` below would
    // destroy everything after it. The node's y location must be set by now, since it decides
    // between replacing and inserting.
    added->m_next = std::move(other->m_next);
    if (added->m_next)
        added->m_next->m_prev = added;
    if (added->m_yLocation == other->m_yLocation) {
        added->m_prev = other->m_prev;
        // The slot is whichever pointer owns `other`: the previous flattener's next link, or the
        // head. Callers must drop their pointers to `other` after a replacement.
        std::unique_ptr<JXBezierPathFlattener> &slot = other->m_prev ? other->m_prev->m_next : head;
        slot = std::move(node); // destroys `other`, whose next link is already cleared
    } else {
        added->m_prev = other;
        other->m_next = std::move(node);
    }
    return added;
}

JXBezierPathFlattener *JXBezierPathFlattener::lastPath()
{
    JXBezierPathFlattener *path = this;
    while (path->m_next)
        path = path->m_next.get();
    return path;
}

JXBezierPathFlattener *JXBezierPathFlattener::pathForYLocation(float y)
{
    for (JXBezierPathFlattener *path = this; path; path = path->m_next.get()) {
        if (std::abs(path->m_yLocation - y) < 0.5f)
            return path;
        // With locations 10, 20 and 30, 20.3 answers 20, 17 answers 10 and 35 answers none. Called
        // in mid-list, this can return the flattener before the starting one.
        if (path->m_yLocation - 0.5f >= y)
            return path->m_prev ? path->m_prev : path;
    }
    return nullptr;
}

JXBezierPathFlattener *JXBezierPathFlattener::pathBeforeYLocation(float y)
{
    for (JXBezierPathFlattener *path = this; path; path = path->m_next.get()) {
        // A location equal to `y` is passed over, so with 10, 20 and 30 a `y` of 20 answers 20,
        // and 30 answers none.
        if (path->m_yLocation > y)
            return path->m_prev ? path->m_prev : path;
    }
    return nullptr;
}

JXBezierPathFlattener *JXBezierPathFlattener::pathForLineAt(float y, float offset)
{
    for (JXBezierPathFlattener *path = this; path; path = path->m_next.get()) {
        // Both are compared as exact floats, so the arguments must be the very values stored, not
        // recomputed ones.
        if (path->m_yLocation == y && path->m_yOffset == offset)
            return path;
    }
    return nullptr;
}

QString JXBezierPathFlattener::description() const
{
    // Two linked flatteners at 10 and 20, each 25 long, read "10.0 len(25.0) -> 20.0 len(25.0) ".
    QString text = QString::asprintf("%.1f len(%.1f) ", double(m_yLocation), double(length()));
    if (m_next)
        text += QStringLiteral("-> ") + m_next->description();
    return text;
}
