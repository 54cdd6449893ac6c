// Fuzz entry point for the stored path text of strokes: the reader must take any bytes without
// crashing, hanging or leaving a coordinate that is not finite, and what it read must write and
// read back to the same text (the writer's two decimals are a fixed point after one round).
// The geometry strokes run on stored paths (bounds, flattening, containment, clipping by a
// rectangle, hit bands) must take whatever was read.
#include "JXBezierPath.h"
#include "JXBezierPathText.h"

#include <QString>

#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const JXBezierPathArray paths = JXBezierPathText::bezierPathsFromString(text);
    for (const auto &path : paths) {
        for (const JXBezierPath::Element &element : path->elements())
            for (const QPointF &point : element.points)
                if (!std::isfinite(point.x()) || !std::isfinite(point.y()))
                    std::abort();
        if (!std::isfinite(path->lineWidth()) || path->lineCapStyle() < 0 || path->lineCapStyle() > 2)
            std::abort();
        (void)path->bounds();
        // Only small paths go through the quadratic geometry, so inputs stay fast.
        if (path->elementCount() <= 64) {
            JXBezierPath closed = *path;
            closed.closePath();
            (void)closed.trueContainsPoint(closed.firstPoint());
            (void)JXBezierPath::bezierPathIntersectingClosedPath(closed, QRectF(0, 0, 100, 100));
            (void)JXBezierPath::bezierPathSelectingPath(*path);
        }
    }
    const QString written = JXBezierPathText::pathStringFromBezierPaths(paths);
    const QString again = JXBezierPathText::pathStringFromBezierPaths(JXBezierPathText::bezierPathsFromString(written));
    if (written != again)
        std::abort();
    return 0;
}
