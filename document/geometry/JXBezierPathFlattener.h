#pragma once
// A path turned into a table of straight, measured segments, so that text can be laid glyph by
// glyph along it: for a distance along the path it answers the segment holding it, the point
// there (optionally moved sideways) and the direction there, blended across segment joints so
// that glyphs turn smoothly at corners.
//
// Coordinates are whatever the caller's are; angles are in degrees, counter-clockwise from the
// positive x axis when y points up (clockwise on screen when y points down, which is also the
// direction QPainter::rotate turns there), in (0, 360]: a segment pointing along +x is 360.
//
// Flatteners form a doubly linked list ordered by y location (the baseline list of a text
// view). Ownership runs forward: each flattener owns its next one, the list's holder owns the
// head, and the previous link is a plain back pointer. Threads: one thread at a time.
//
// Bad input: a path without segments (empty, a single point, only moves) makes a flattener
// with no segments. It answers length 0, segment 0 for every distance, the zero point, angle
// 360 and an open path; nothing reads outside the table. Lookups with an index outside the
// table answer the zero point and angle 360. Distances that are not numbers answer segment 0.
#include <QPainterPath>
#include <QPointF>
#include <QString>

#include <memory>
#include <vector>

class QPainter;

class JXBezierPathFlattener {
public:
    // How far curves may stray from their flattened segments.
    static constexpr double kFlatness = 0.15;

    struct Segment {
        QPointF start;
        QPointF end;
        float length = 0;
        float startDistance = 0;
        mutable float angle = -9999.0f; // cached on first use
    };

    // Flattens `path` (curves to within kFlatness) and builds the table; `offset` is kept as
    // yOffset. Equal consecutive points make no segment.
    static std::unique_ptr<JXBezierPathFlattener> create(const QPainterPath &path, float offset);
    // A flattener of the path alongside `from` at the sideways `offset`, with y location `y`.
    // The caller links it (linkAfter).
    static std::unique_ptr<JXBezierPathFlattener> createFrom(const JXBezierPathFlattener &from, float y, float offset);
    // The path alongside this one at the sideways `offset`: each vertex where a segment starts
    // moved along the perpendicular of the blended direction there; a closed path stays closed,
    // and an open one also reaches its moved end point.
    QPainterPath computePath(float offset) const;

    // Curves of `path` replaced by line segments within `flatness`.
    static QPainterPath flattened(const QPainterPath &path, double flatness = kFlatness);

    int count() const { return int(m_segments.size()); }
    const Segment &lineSegment(int index) const { return m_segments[size_t(index)]; }
    float lengthOfLineSegment(int index) const;
    float length() const;
    bool pathIsClosed() const;

    // The index of the segment holding `distance`; a distance past the end wraps around.
    int lineSegmentAtDistance(float distance) const;
    // The point on the line of segment `index` at `distance`, wrapped first when the distance
    // is not below the total length.
    QPointF pointAtDistance(float distance, int index) const;
    QPointF pointAtDistanceIgnoreDrop(float distance, int index) const;
    // The same moved sideways by `offset` (the vector (0, offset) turned by the blended direction).
    QPointF pointAtDistance(float distance, int index, float offset, bool ignoreDrop = false) const;
    float angleDegreesOfLineSegment(int index) const;
    // The direction at `point` of segment `index`: from the mean of the previous segment and
    // this one at its start to the mean of this one and the next at its end. The segment
    // before the first is the last one and the segment after the last is the first.
    float angleDegreesOfLineSegment(int index, QPointF point) const;

    // Strokes, with the painter's pen colour and `width`, the path from distance `from` to `to`
    // moved sideways by `offset`.
    void underline(QPainter &painter, float from, float to, float offset, float width) const;
    // A drawing aid: the segments starting up to `distance` as thin blue lines.
    void drawToDistance(QPainter &painter, float distance) const;

    // ---- The list -----------------------------------------------------------------------
    // Links `node` after `other`, which must be in the list headed by `head`. When both have
    // the same y location, `node` replaces `other` (which is destroyed). Answers `node`.
    static JXBezierPathFlattener *linkAfter(std::unique_ptr<JXBezierPathFlattener> node, JXBezierPathFlattener *other,
                                            std::unique_ptr<JXBezierPathFlattener> &head);
    JXBezierPathFlattener *nextPath() const { return m_next.get(); }
    JXBezierPathFlattener *prevPath() const { return m_prev; }
    JXBezierPathFlattener *lastPath();
    // From this one forward: the first within 0.5 of `y` (strictly); when one lies at or past
    // y + 0.5 first, the one before it (or itself when it heads the list); none past the end.
    JXBezierPathFlattener *pathForYLocation(float y);
    // From this one forward: the one before the first whose y location is greater than `y`
    // (itself when it heads the list); none when no y location is greater.
    JXBezierPathFlattener *pathBeforeYLocation(float y);
    // From this one forward: the first whose y location and y offset equal these exactly.
    JXBezierPathFlattener *pathForLineAt(float y, float offset);

    float yLocation() const { return m_yLocation; }
    void setYLocation(float y) { m_yLocation = y; }
    float yOffset() const { return m_yOffset; }
    void setYOffset(float offset) { m_yOffset = offset; }

    // "y len(length)" followed by "-> " and the next one's description.
    QString description() const;

    ~JXBezierPathFlattener();
    JXBezierPathFlattener(const JXBezierPathFlattener &) = delete;
    JXBezierPathFlattener &operator=(const JXBezierPathFlattener &) = delete;

private:
    JXBezierPathFlattener() = default;
    void buildTable(const QPainterPath &flatPath);
    float wrapped(float distance) const;

    QPainterPath m_flattenedPath;
    std::vector<Segment> m_segments;
    float m_yLocation = 0;
    float m_yOffset = 0;
    std::unique_ptr<JXBezierPathFlattener> m_next;
    JXBezierPathFlattener *m_prev = nullptr;
};
