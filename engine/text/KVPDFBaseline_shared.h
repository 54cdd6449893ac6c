#pragma once
// What the line's part files (KVPDFBaseline.cpp, KVPDFBaseline_clearing.cpp) share, defined in
// KVPDFBaseline.cpp. Ranges are page-string ranges, as in KVPDFBaseline.h; none of these throws.
#include "KVPDFBaseline.h"

#include <QRectF>
#include <QTransform>

class KVPDFTextBlob;

namespace kvpdf::baseline {
// The stretch both ranges cover; an empty range at the later start when they do not overlap.
KVPDFRange intersection(KVPDFRange a, KVPDFRange b);
// The run's own characters in the page string, without the space or line break the page
// string put after them.
KVPDFRange textRange(const KVPDFTextBlob &blob);
// A rectangle without width or height adds nothing, so a range that covers only a line break
// does not stretch the union to the run's end.
void unite(QRectF &into, const QRectF &rect);
// The scale the run's text space has on the page along x: the matrices' a, or b when a is 0
// (a quarter-turned run).
double xScale(const QTransform &m);
// Whether two runs come from one show: the same operand of the same stream, drawn by the same
// placement (the pieces text preparation cuts a run into, and nothing else).
bool sameShow(const KVPDFTextBlob &a, const KVPDFTextBlob &b);
} // namespace kvpdf::baseline
