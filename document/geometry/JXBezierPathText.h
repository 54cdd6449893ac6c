#pragma once
// The path text: how stroke imprints store their paths (and the object library its scribbles).
// One line per element and attribute, fields separated by single spaces, the keyword last:
//   "x y m", "x y l", "x1 y1 x2 y2 x y c", "h", "n cap", "n join", "w strokewidth",
//   and for imported drawing paths "0|1 filled", "0|1 stroked".
// Paths are joined by the separator "//" and a line feed. Numbers are written in the C
// locale whatever the user's: coordinates with two decimals, widths with three.
//
// Reading never fails: a line whose keyword is unknown or whose field count is not exactly
// the keyword's (empty lines, doubled or trailing spaces) is skipped. Numbers read as single
// precision; a field that is not a number, "inf", "nan" or a value beyond single precision
// reads as 0, so nothing non-finite reaches geometry. A "filled" or "stroked" line turns the
// path being read into an imported drawing path (JXSVGBezierPath).
//
// Pure functions; thread-safe.
#include "JXBezierPath.h"

#include <QString>

namespace JXBezierPathText {

inline constexpr char kSeparator[] = "//\n";

// The paths of `text` in order; none for a null text. Every piece between separators gives
// a path, an empty piece an empty path.
JXBezierPathArray bezierPathsFromString(const QString &text);
// The texts of the paths joined by the separator; a null string (no text at all, not an
// empty one) for no paths.
QString pathStringFromBezierPaths(const JXBezierPathArray &paths);
QString pathStringFromBezier(const JXBezierPath &path);
// `path` itself when it already is an imported drawing path, else a new one with its
// elements, cap, join and width, not filled and stroked.
std::shared_ptr<JXBezierPath> convertToSVGBezier(const std::shared_ptr<JXBezierPath> &path);

} // namespace JXBezierPathText
