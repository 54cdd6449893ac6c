#pragma once
// What an open path with line endings is drawn from, as a line annotation (two points) or a
// polyline (any number) shows it: the stroked path (the segments, butts, slashes, open arrows)
// and, when an ending needs one, the ending path (squares, circles, diamonds, closed arrows)
// that is filled with the interior colour and stroked. The endings are the names LE gives
// ("None", "Square", "Circle", "Diamond", "OpenArrow", "ClosedArrow", "Butt", "ROpenArrow",
// "RClosedArrow", "Slash"; any other name draws nothing there), each along the segment it ends.
//
// Pure functions, thread-safe. Bad input: fewer than two points give empty parts; a zero-length
// end segment points its ending along +x.
#include <QColor>
#include <QPainterPath>
#include <QPointF>
#include <QString>

#include <optional>
#include <span>
#include <vector>

class QPainter;

class JXLineEndings {
public:
    struct Parts {
        QPainterPath line;
        std::optional<QPainterPath> endings;
    };
    // The parts of the path through `points`, `width` wide, with `start` at the first point and
    // `end` at the last. s = 3w and A = 3s in single precision; angles and each offset are
    // rounded to single precision. A non-"None" end ending always gives an ending path,
    // possibly empty.
    static Parts pathParts(std::span<const QPointF> points, float width, const QString &start, const QString &end);
    // The same parts as other readers draw an open path that has no stored look: each ending is
    // e = min(6w, half the segment it ends) long. Arrows reach e along the segment (their sides
    // at 30 degrees); squares, circles and diamonds are e across with their centre e/2 inside the
    // end; butts are e across, slashes e across at the same slant as above. A zero-length end
    // segment draws its ending at no size.
    static Parts readersPathParts(std::span<const QPointF> points, float width, const QString &start, const QString &end);
    // Strokes the parts `width` wide in `stroke` with `dash` (lengths in points; one length
    // means [d d]), flat caps and PDF's miter joins, the endings filled with `fill` when it is
    // valid first. Nothing for a width not above 0.
    static void drawParts(QPainter &painter, const Parts &parts, const QColor &stroke, const QColor &fill, double width,
                          const std::vector<double> &dash);
};
