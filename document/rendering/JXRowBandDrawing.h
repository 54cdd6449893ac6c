#pragma once
// Images drawn on the window's thread that Qt's raster engine fills on that thread alone.
//
// The raster engine hands a fill of 96 spans or more (a span is a run of pixels of one device
// row alike in coverage) to its global thread pool in parts and waits for every part. An image
// drawn smoothly under a scale or a flip is such a fill, one span a row or three when
// antialiased: the small picture of a thumbnail 116 pixels high as much as a whole page. On a loaded machine a part can wait tens of milliseconds for a
// processor, and the window's thread waits with it. drawImageInRowBands draws the image once per
// band of kBandRows device rows, clipped to the band: each fill stays under the engine's
// threshold and is done by the calling thread. The pixels are those of one drawImage: the
// engine samples every pixel of such a fill from its own device position, so a clip to whole
// rows changes none of them.
//
// Banded only where the engine fills by spans: a raster engine, smooth image transforms on, a
// transform that scales or flips without turning. Anything else (an image put down pixel for
// pixel or scaled without smoothing, which the engine copies itself; a printer or a PDF; a
// turned painter) is one drawImage as before. The painter's state is as it was afterwards.
// Bad input: an empty or non-finite target or a null image draws nothing.
// Threads: any thread that owns the painter.
#include <QRect>
#include <QRectF>

class QImage;
class QPainter;

namespace jxfolivo {

// Device rows per band. An antialiased painter (the thumbnails' is) fills the image's rectangle
// at a fraction of a pixel with three spans a row, a partly covered pixel at each end; a clip of
// two rectangles side by side adds two more. Five spans a row stay under the engine's threshold
// of 96 at 16 rows; at 32 rows three spans a row reach it.
constexpr int kBandRows = 16;

// painter.drawImage(target, image), in bands where that would hand the fill to Qt's pool.
void drawImageInRowBands(QPainter &painter, const QRectF &target, const QImage &image);

} // namespace jxfolivo
