#pragma once
// The object library's built-in shapes, which the shape tools draw: in this order a
// rectangle, an oval, a straight line and a rounded rectangle, each 72 points across. A tool's
// item tag is 100 plus the shape's index here; a shape whose path has exactly two elements is a
// straight line, which the line tool makes as a line annotation.
//
// Each built-in is a stroke item on no page made as the library makes a stroke from path text:
// black, 1 point wide, no fill, its path moved to the origin and its box fitted to it. They are
// made once, on first use, and live as long as the process; callers copy a path before
// changing it. Threads: the main thread only.
#include "JXBezierPath.h"

#include <memory>
#include <vector>

class JXFolivoStrokeImprint;

namespace JXLibraryBuiltins {

inline constexpr int kFirstTag = 100;

// The built-in items, in tag order.
const std::vector<std::shared_ptr<JXFolivoStrokeImprint>> &globalBuiltinsLibrary();
// The path of built-in `index` (tag − 100); null when there is no such built-in.
std::shared_ptr<const JXBezierPath> builtinPath(int index);
// The number of elements of each built-in's path, in order: what the tool rules need to tell a
// line from a shape without reaching for the items.
std::vector<int> builtinElementCounts();

} // namespace JXLibraryBuiltins
