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

#include <QImage>
#include <QString>

#include <memory>
#include <vector>

class JXFolivoStrokeImprint;

namespace JXLibraryBuiltins {

inline constexpr int kFirstTag = 100;

// A stroke item on no page made of `paths` (copies of them), as the object library makes every
// shape it keeps: black, 1 point wide, no fill, the paths moved together so that their bounds
// start at the origin, the box fitted to them. Null paths are left out.
std::shared_ptr<JXFolivoStrokeImprint> imprintFromArg(const JXBezierPathArray &paths);
// The same from stored path text (JXBezierPathText); text that reads to no path gives an item
// with no paths.
std::shared_ptr<JXFolivoStrokeImprint> imprintFromArg(const QString &pathText);

// The built-in items, in tag order.
const std::vector<std::shared_ptr<JXFolivoStrokeImprint>> &globalBuiltinsLibrary();
// The path of built-in `index` (tag − 100); null when there is no such built-in.
std::shared_ptr<const JXBezierPath> builtinPath(int index);
// The number of elements of each built-in's path, in order: what the tool rules need to tell a
// line from a shape without reaching for the items.
std::vector<int> builtinElementCounts();
// The menu title of built-in `index`; empty when there is no such built-in.
QString builtinTitle(int index);

// The picture of built-in `index`: a transparent `side`-pixel square with the shape's path
// fitted (aspect kept, centred) into it `inset` pixels in from each edge and stroked 1 pixel
// wide in black, y up as on a page. The tool strip and the Shapes menus both show these, so a
// built-in looks the same wherever it is chosen. A null image when there is no such built-in
// or the square leaves no room.
QImage builtinIcon(int index, int side, int inset);
// The built-ins' pictures as menus list them (14 pixels, 2 in), in tag order, made once.
const std::vector<QImage> &globalBuiltinsLibraryIcons();

} // namespace JXLibraryBuiltins
