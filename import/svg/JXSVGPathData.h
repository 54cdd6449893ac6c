#pragma once
// Paths from SVG text: path data ("d") and polyline point lists ("points"). Shared by the
// drawing importer and by scripts that build strokes from path data, so both get the shapes SVG
// itself draws from the same text.
//
// Understood: M L H V C S Q T Z, absolute and relative. Extra pairs after a move are lines.
// Quadratics become the exactly equal cubics. S after anything but C or S, and T after anything
// but Q or T, take the current point as their first control. Arcs (A) are logged ("ignoring
// elliptical arc in SVG") and their numbers stepped over; other characters are stepped over too.
// A command whose numbers do not fit it (C with four) adds nothing. A coordinate that leaves
// the finite plane (1e308 added to itself), or an H or V value beyond single precision, ends the
// path there: what was built is kept.
//
// Numbers: kvParseDouble's form on the UTF-8 bytes, in any locale (".5", "1.5.5" is 1.5 and .5,
// "1,5" is two numbers, "inf" and "nan" are none); white space between them, and commas after a
// run's first. At most 1,000 numbers a run: the 1,000th logs "point limit exceeded in
// JXSVGImporter (ignored)" and the rest of that run is stepped over. Points take numbers in
// pairs; an odd last number is dropped.
//
// Pure functions apart from the log; thread-safe.
#include "JXSVGBezierPath.h"

#include <QByteArrayView>
#include <QPointF>

#include <memory>

constexpr int kSVGNumbersPerRun = 1000;

// A new path (stroked, not filled, width 1) drawn from path data / from a polyline's points.
std::shared_ptr<JXSVGBezierPath> bezierPathWithSVGPathDataString(QByteArrayView pathData);
std::shared_ptr<JXSVGBezierPath> bezierPathWithPolylineDataString(QByteArrayView points);

// Appends the elements of path data / of a polyline (a move to the first point, lines to the
// others, not closed; nothing without a point) to `path`.
void setupFromString(JXBezierPath &path, QByteArrayView pathData);
void setupFromPolylineString(JXBezierPath &path, QByteArrayView points);

// Reads a run of numbers from `*index` into `numbers` (room for kSVGNumbersPerRun) and answers
// how many; `*index` ends after the last one read, except at the limit, where it is left alone.
int fetchFloats(double *numbers, QByteArrayView text, qsizetype *index);
// The same run read as (x, y) pairs into `points` (room for kSVGNumbersPerRun / 2); answers the
// count of points.
int fetchPoints(QPointF *points, QByteArrayView text, qsizetype *index);

// A line to x (or y) with the other coordinate kept. The step is the difference from the current
// point taken in single precision, so paths read from these files keep the points they always had.
// From a point beyond single precision the absolute forms go straight to x (or y). False, adding
// nothing, when the line would leave the finite plane.
bool horizontalLineTo(JXBezierPath &path, float x);
bool verticalLineTo(JXBezierPath &path, float y);
bool relativeHorizontalLineTo(JXBezierPath &path, float dx);
bool relativeVerticalLineTo(JXBezierPath &path, float dy);

// Four cubics round the oval in `rect`, closed.
void appendOvalInRect(JXBezierPath &path, const QRectF &rect);
