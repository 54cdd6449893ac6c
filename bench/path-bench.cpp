// Times the drawing paths' heavy operations on synthetic input:
//   path-bench [RUNS]   smoothing a freehand drag of 4,000 and of 20,000 points, and the part of
//                       a closed 1,000-vertex star polygon within a rectangle; prints, in
//                       milliseconds, the median and the worst of RUNS runs (21 unless given).
// A drag is a slow scrawl sampled every half point with a pointer's jitter of a point either
// way, so the fitting splits often, as a real stroke makes it.
#include "BenchTiming.h"
#include "JXBezierPath.h"
#include "JXCurveFitting.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <vector>

namespace {

std::vector<QPointF> drag(int count)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<double> jitter(-1.0, 1.0);
    std::vector<QPointF> points;
    points.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        const double t = i * 0.005;
        points.push_back({300 + 250 * std::sin(t * 1.3) + 40 * std::sin(t * 7) + jitter(random),
                          400 + 300 * std::cos(t) + 30 * std::cos(t * 5) + jitter(random)});
    }
    return points;
}

JXBezierPath star(int vertices)
{
    JXBezierPath path;
    for (int i = 0; i < vertices; ++i) {
        const double angle = 2 * M_PI * i / vertices;
        const double radius = i % 2 ? 200 : 140;
        const QPointF p(300 + radius * std::cos(angle), 300 + radius * std::sin(angle));
        if (i == 0)
            path.moveTo(p);
        else
            path.lineTo(p);
    }
    path.closePath();
    return path;
}

} // namespace

int main(int argc, char **argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
    for (int count : {4000, 20000}) {
        JXBezierPath path;
        for (const QPointF &p : drag(count))
            path.addPoint(p);
        int curves = 0;
        char name[64];
        std::snprintf(name, sizeof name, "smoothing %d points", count);
        bench::report(name, runs, [&] { curves = JXCurveFitting::smoothPath(path).elementCount() - 1; });
        std::printf("%-40s %d curves\n", "", curves);
    }
    const JXBezierPath polygon = star(1000);
    int elements = 0;
    bench::report("clipping a 1000-vertex polygon", runs, [&] {
        JXBezierPath closed = polygon;
        const std::optional<JXBezierPath> part =
            JXBezierPath::bezierPathIntersectingClosedPath(closed, QRectF(150, 150, 250, 200));
        elements = part ? part->elementCount() : 0;
    });
    std::printf("%-40s %d elements\n", "", elements);
    return 0;
}
