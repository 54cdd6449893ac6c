#pragma once
// Smoothing a freehand polyline into a chain of cubic curves that stays within 2 points of it
// (Schneider's fitting of digitised curves: chord-length parameters, least-squares inner
// control points along fixed end tangents, Newton-Raphson reparameterisation, and splitting
// at the point of greatest error with a shared tangent so the chain is smooth at the joint).
//
// All work is on plain arrays sized to the input; nothing is limited to a fixed number of
// points. Pure functions, thread-safe.
//
// Bad input: fewer than two points, or points that all coincide, give a path of one move (or
// an empty path for no points); a run of coincident points inside the input adds no curve.
// Degenerate least-squares systems fall back to control points at a third of the chord, and a
// reparameterisation step that cannot be taken keeps its parameter, so no coordinate is ever
// divided by zero.
#include "JXBezierPath.h"

#include <QPointF>

#include <array>
#include <vector>

namespace JXCurveFitting {

using Point = QPointF;
using Curve = std::array<QPointF, 4>;

// A new path: a move to the first point, then cubic curves; never closed. The points of every
// move and line of `path`, in order, are fitted as one sequence (subpaths are joined); curves
// and closes contribute nothing. The error bound is 4 in squared distance.
JXBezierPath smoothPath(const JXBezierPath &path);
// The same over a plain list of points.
JXBezierPath smoothPoints(const std::vector<QPointF> &points);

// The building blocks, exposed for tests.
// Appends `curve` to `path`, moving to its start first when the path is empty.
void drawBezierCurve(JXBezierPath &path, const Curve &curve);
// Fits points[first..last] with end tangents t1, t2 into `path`.
void FitCubic(const std::vector<QPointF> &points, int first, int last, JXBezierPath &path, QPointF t1, QPointF t2);
Curve GenerateBezier(const std::vector<QPointF> &points, int first, int last, const std::vector<double> &u, QPointF t1,
                     QPointF t2);
// The largest squared distance of an interior point from the curve at its parameter;
// `*split` the index of the last point with that distance.
double ComputeMaxError(const std::vector<QPointF> &points, int first, int last, const Curve &curve, const std::vector<double> &u,
                       int *split);
QPointF Bezier(int degree, const QPointF *controlPoints, double t);
QPointF ComputeLeftTangent(const std::vector<QPointF> &points, int index);
QPointF ComputeRightTangent(const std::vector<QPointF> &points, int index);
QPointF ComputeCenterTangent(const std::vector<QPointF> &points, int index);

} // namespace JXCurveFitting
