/*
 * Turns a list of points into a path of joined cubic curves. smoothPath gathers the points,
 * smoothPoints finds the two end tangents, and FitCubic works through runs of points. For each run
 * it assigns parameters by chord length, has GenerateBezier solve for a curve and ComputeMaxError
 * measure it, then accepts the curve, refines the parameters or splits the run in two. Accepted
 * curves are appended in point order, because each one starts where the path currently ends.
 */
#include "JXCurveFitting.h"

#include <cmath>

namespace JXCurveFitting {

namespace {

// Both limits are squared distances: 4 means 2 units off the curve and 16 means 4 units.
constexpr double kError = 4.0;
constexpr double kIterationError = 16.0;
constexpr int kMaxIterations = 4;

double dot(QPointF a, QPointF b) { return a.x() * b.x() + a.y() * b.y(); }

double length(QPointF v) { return std::sqrt(dot(v, v)); }

// A zero vector stays as it is.
QPointF normalized(QPointF v)
{
    const double len = length(v);
    return len == 0 ? v : v / len;
}

// Keeps the direction and sets the length. A zero vector has no direction and stays zero, so a
// control point placed along a zero tangent falls on its end point.
QPointF scaledTo(QPointF v, double newLength)
{
    const double len = length(v);
    return len == 0 ? v : v * (newLength / len);
}

// The cubic Bernstein weights, which add up to 1 for any u. At u = 0.5 they are 0.125, 0.375,
// 0.375 and 0.125.
double B0(double u) { return (1 - u) * (1 - u) * (1 - u); }
double B1(double u) { return 3 * u * (1 - u) * (1 - u); }
double B2(double u) { return 3 * u * u * (1 - u); }
double B3(double u) { return u * u * u; }

std::vector<double> chordLengthParameters(const std::vector<QPointF> &points, int first, int last)
{
    std::vector<double> u(size_t(last - first + 1), 0.0);
    for (int i = first + 1; i <= last; ++i)
        u[size_t(i - first)] = u[size_t(i - first - 1)] + length(points[size_t(i)] - points[size_t(i - 1)]);
    const double total = u.back();
    for (size_t i = 1; i < u.size(); ++i)
        u[i] /= total;
    return u;
}

// One Newton-Raphson step towards the parameter of the curve's point nearest `p`.
double newtonRaphsonRootFind(const Curve &q, QPointF p, double u)
{
    // q1 and q2 are the control points of the curve's first and second derivatives, each one
    // degree lower than the one before.
    QPointF q1[3], q2[2];
    for (int i = 0; i < 3; ++i)
        q1[i] = (q[size_t(i + 1)] - q[size_t(i)]) * 3.0;
    for (int i = 0; i < 2; ++i)
        q2[i] = (q1[i + 1] - q1[i]) * 2.0;
    const QPointF qu = Bezier(3, q.data(), u);
    const QPointF q1u = Bezier(2, q1, u);
    const QPointF q2u = Bezier(1, q2, u);
    // The numerator is 0 when the line from p to the curve is at right angles to the curve, which
    // is the condition for the nearest point. The denominator is its derivative by u.
    const double numerator = dot(qu - p, q1u);
    const double denominator = dot(q1u, q1u) + dot(qu - p, q2u);
    if (denominator == 0 || !std::isfinite(denominator))
        return u;
    const double next = u - numerator / denominator;
    return std::isfinite(next) ? next : u;
}

// A run of points still to be fitted, both indices included. t1 points forward from the first
// point and t2 backward from the last, so both lead into the run.
struct Segment {
    int first;
    int last;
    QPointF t1;
    QPointF t2;
};

} // namespace

// De Casteljau's scheme: neighbouring points are blended until one is left. Values 0, 4, 8 at t =
// 0.5 become 2, 6 and then 4. The buffer holds four points, so the degree may be at most 3.
QPointF Bezier(int degree, const QPointF *controlPoints, double t)
{
    QPointF temp[4];
    for (int i = 0; i <= degree; ++i)
        temp[i] = controlPoints[i];
    // Working in place is sound because temp[j + 1] still holds the previous round's value when
    // temp[j] is written.
    for (int i = 1; i <= degree; ++i)
        for (int j = 0; j <= degree - i; ++j)
            temp[j] = temp[j] * (1.0 - t) + temp[j + 1] * t;
    return temp[0];
}

// Needs a point after `index`. Two coinciding points give a zero tangent, which GenerateBezier
// answers with its fallback.
QPointF ComputeLeftTangent(const std::vector<QPointF> &points, int index)
{
    return normalized(points[size_t(index + 1)] - points[size_t(index)]);
}

QPointF ComputeRightTangent(const std::vector<QPointF> &points, int index)
{
    return normalized(points[size_t(index - 1)] - points[size_t(index)]);
}

// The sum is the previous point minus the next one, so the tangent points backward and the middle
// point itself cancels out. Neighbours at (0, 0) and (4, 0) give (-1, 0).
QPointF ComputeCenterTangent(const std::vector<QPointF> &points, int index)
{
    const QPointF v1 = points[size_t(index - 1)] - points[size_t(index)];
    const QPointF v2 = points[size_t(index)] - points[size_t(index + 1)];
    return normalized((v1 + v2) / 2.0);
}

// Only the first curve adds a move; later ones rely on the path already ending at curve[0].
// curveTo takes the end point first, then the two control points.
void drawBezierCurve(JXBezierPath &path, const Curve &curve)
{
    if (path.isEmpty())
        path.moveTo(curve[0]);
    path.curveTo(curve[3], curve[1], curve[2]);
}

// The end points and tangent directions are fixed, so only the two distances along the tangents
// are unknown. Least squares over the run gives two linear equations for them. `u` must hold one
// parameter per point, starting with that of points[first].
Curve GenerateBezier(const std::vector<QPointF> &points, int first, int last, const std::vector<double> &u, QPointF t1,
                     QPointF t2)
{
    const QPointF &p0 = points[size_t(first)];
    const QPointF &p3 = points[size_t(last)];
    double c11 = 0, c12 = 0, c22 = 0, x1 = 0, x2 = 0;
    for (int i = 0; i <= last - first; ++i) {
        const double t = u[size_t(i)];
        const QPointF a1 = scaledTo(t1, B1(t));
        const QPointF a2 = scaledTo(t2, B2(t));
        c11 += dot(a1, a1);
        c12 += dot(a1, a2);
        c22 += dot(a2, a2);
        // What remains of the point after a curve whose inner control points sit on the ends; the
        // tangent terms have to make up for it.
        const QPointF v = points[size_t(first + i)] - (p0 * (B0(t) + B1(t)) + p3 * (B2(t) + B3(t)));
        x1 += dot(a1, v);
        x2 += dot(a2, v);
    }
    double det = c11 * c22 - c12 * c12;
    // Three points on a straight line at 0, 1 and 2 give a determinant of exactly 0, since only
    // the middle one counts and the tangents are opposite. The nudge lets the division go through,
    // and both distances come out as 0.
    if (det == 0)
        det = c11 * c22 * 1e-11;
    double alphaL = (x1 * c22 - x2 * c12) / det;
    double alphaR = (c11 * x2 - c12 * x1) / det;
    // A negative distance turns a control point backwards; a system with no solution (a zero
    // tangent makes the determinant 0 even after the nudge) gives none at all. Either way the
    // control points go a third of the chord along the tangents.
    if (!(alphaL >= 0) || !(alphaR >= 0) || !std::isfinite(alphaL) || !std::isfinite(alphaR))
        alphaL = alphaR = length(p3 - p0) / 3.0;
    return {p0, p0 + scaledTo(t1, alphaL), p3 + scaledTo(t2, alphaR), p3};
}

double ComputeMaxError(const std::vector<QPointF> &points, int first, int last, const Curve &curve, const std::vector<double> &u,
                       int *split)
{
    *split = (last - first + 1) / 2;
    double maxDistance = 0;
    for (int i = first + 1; i < last; ++i) {
        const QPointF d = Bezier(3, curve.data(), u[size_t(i - first)]) - points[size_t(i)];
        const double distance = dot(d, d);
        // Starting from 0 with >= lets even a curve through every point set `*split` to an
        // interior index.
        if (distance >= maxDistance) {
            maxDistance = distance;
            *split = i;
        }
    }
    return maxDistance;
}

void FitCubic(const std::vector<QPointF> &points, int first, int last, JXBezierPath &path, QPointF t1, QPointF t2)
{
    // Worked through with a stack rather than recursion: a long zig-zag splits once per
    // corner, and thousands of nested calls would risk the thread's stack.
    std::vector<Segment> pending{{first, last, t1, t2}};
    while (!pending.empty()) {
        // Must be a copy: the pop and the later pushes would leave a reference into the vector
        // dangling.
        const Segment s = pending.back();
        pending.pop_back();
        const QPointF &p0 = points[size_t(s.first)];
        const QPointF &p3 = points[size_t(s.last)];
        // With no interior point there is nothing to fit, so the control points go a third of the
        // chord along the tangents: from (0, 0) to (3, 0) with tangents along the chord, to (1, 0)
        // and (2, 0).
        if (s.last - s.first == 1) {
            if (p0 == p3)
                continue;
            const double d = length(p3 - p0) / 3.0;
            drawBezierCurve(path, {p0, p0 + scaledTo(s.t1, d), p3 + scaledTo(s.t2, d), p3});
            continue;
        }
        std::vector<double> u = chordLengthParameters(points, s.first, s.last);
        if (!std::isfinite(u.back())) {
            // Every point of the run coincides: the chain already stands there.
            continue;
        }
        Curve curve = GenerateBezier(points, s.first, s.last, u, s.t1, s.t2);
        int split = 0;
        double error = ComputeMaxError(points, s.first, s.last, curve, u, &split);
        bool fitted = error < kError;
        // Only a near miss is worth refining; a curve at 16 or more is split at once.
        if (!fitted && error < kIterationError) {
            for (int iteration = 0; iteration < kMaxIterations; ++iteration) {
                std::vector<double> uPrime(u.size());
                for (int i = s.first; i <= s.last; ++i)
                    uPrime[size_t(i - s.first)] = newtonRaphsonRootFind(curve, points[size_t(i)], u[size_t(i - s.first)]);
                curve = GenerateBezier(points, s.first, s.last, uPrime, s.t1, s.t2);
                // Also refreshes `split`, so if the last round still misses, the run is cut where
                // the newest curve is furthest off.
                error = ComputeMaxError(points, s.first, s.last, curve, uPrime, &split);
                if (error < kError) {
                    fitted = true;
                    break;
                }
                // The next Newton step must start from the parameters that the current curve was
                // built with.
                u = std::move(uPrime);
            }
        }
        if (fitted) {
            drawBezierCurve(path, curve);
            continue;
        }
        // A split outside the run (errors that are not numbers) would never end.
        if (split <= s.first || split >= s.last)
            split = s.first + (s.last - s.first) / 2;
        // Reads the points on both sides of `split`, which the check above keeps strictly inside
        // the run. The tangent points back into the left half, and its negative leads into the
        // right half, so the two curves meet along one line.
        const QPointF center = ComputeCenterTangent(points, split);
        // The right half waits beneath the left one, so curves come out in order.
        pending.push_back({split, s.last, -center, s.t2});
        pending.push_back({s.first, split, s.t1, center});
    }
}

JXBezierPath smoothPoints(const std::vector<QPointF> &points)
{
    JXBezierPath smoothed;
    if (points.empty())
        return smoothed;
    const int last = int(points.size()) - 1;
    if (last >= 1)
        FitCubic(points, 0, last, smoothed, ComputeLeftTangent(points, 0), ComputeRightTangent(points, last));
    // No curve was added, for a single point or points that all coincide, so the path gets just
    // its start.
    if (smoothed.isEmpty())
        smoothed.moveTo(points.front());
    return smoothed;
}

JXBezierPath smoothPath(const JXBezierPath &path)
{
    std::vector<QPointF> points;
    points.reserve(size_t(path.elementCount()));
    for (const JXBezierPath::Element &element : path.elements())
        if (element.type == JXBezierPath::ElementType::Move || element.type == JXBezierPath::ElementType::Line)
            points.push_back(element.points[0]);
    return smoothPoints(points);
}

} // namespace JXCurveFitting
