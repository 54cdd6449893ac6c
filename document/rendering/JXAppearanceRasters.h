#pragma once
// Rasters of the one-page PDFs imprints draw over their box (stored appearances, stamps), made in
// the background for the window, so that a slow or endless one never holds up its thread.
//
// rasterFirstPage draws on the calling thread. raster() does the same off the main thread (on a
// drawing thread already). On the main thread without a deferral (an export's or a check's page
// bitmap) it draws on a drawing thread of JXForegroundDrawing under its budget and waits,
// handling no events meanwhile: one that runs past the budget gives a null image and is kept as
// failed, as below, and asked for again at as many pixels or more it gives a null image at once
// and counts as stopped for JXForegroundDrawing's watches. While a deferral is set on the
// calling thread (a page sets one while the document view paints its imprints with a
// background drawing installed) it answers the raster made earlier for the same bytes and
// pixels, or asks the deferral's drawing for one, marks the deferral pending and answers a
// stand-in meanwhile: the raster of the same appearance nearest in scale at another size or placement,
// scaled to the pixels wanted (null when there is none). When an asked-for raster arrives, every
// deferral's `arrived` that asked for it runs (main thread), so that its page repaints.
//
// An appearance is known by its identity, whatever its size or placement (a stamp's bytes as
// stored, while the bytes drawn carry the sub-pixel placement). One that fails or outlives the
// drawing's budget is kept as failed and not asked for again at as many pixels or more: each ask
// would hold a drawing thread for the whole budget. There the stand-in shows, as while a raster
// is on its way: the kept raster nearest in scale, smaller or larger, carried to the pixels
// wanted, rather than nothing. An asker asking for an appearance for the same thing at new
// pixels no longer wants it at the pixels it asked for before (a zoom gesture, a drag): that
// drawing is cancelled, unless another asker or thing waits for it too.
//
// Kept: the rasters last used, up to kKeptBytes of pixels and source bytes; more only while
// every one kept was drawn since the newest was asked for (what one screen needs at once).
// Threads: a deferral belongs to the thread that set it; the kept rasters and the callbacks are
// the main thread's. Bad input: data that makes no page, a page or a size of no width or
// height, give a null image.
#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QSizeF>
#include <QTransform>

#include <cstddef>
#include <functional>
#include <memory>

class JXPageBaseDrawing;
class QPainter;

namespace JXAppearanceRasters {

constexpr std::size_t kKeptBytes = 64u << 20;

// The first page of `data` rastered so that the whole page is `whole` pixels, over no paper of
// its own; only the pixels `part` of that raster when it is not empty. Null when it cannot be
// drawn, or when `shouldAbort` (asked as poppler goes, when given) stopped it.
QImage rasterFirstPage(const QByteArray &data, QSizeF whole, QRect part, const std::function<bool()> &shouldAbort = {});

struct Deferral {
    JXPageBaseDrawing *drawing = nullptr;
    // Main thread, once a raster this deferral asked for has arrived; run once for each
    // `asker` (a page) however often it asked meanwhile.
    std::function<void()> arrived;
    // Who asks: one owner per thing that repaints (a page's view, its small image); and for
    // what (an imprint), so that only its own newer ask supersedes an ask.
    std::weak_ptr<const void> asker;
    const void *what = nullptr;
    // Set by raster() when it asked for a raster instead of answering one.
    bool pending = false;
};

// Borrowed: whoever sets it clears it (nullptr) before it goes.
void setDeferral(Deferral *deferral);

// rasterFirstPage, made as above. `identity` is asked only when the raster is not kept, and on
// the main thread without a deferral; without it the identity is `data`.
QImage raster(const QByteArray &data, QSizeF whole, QRect part, const std::function<QByteArray()> &identity = {});

// Whether raster() and rasterDrawing() defer on this thread now.
bool deferring();
// Whether raster() and rasterDrawing() draw on a drawing thread now: while deferring, and on
// the main thread.
bool drawsAside();

// A drawing of the caller's own: `paint` paints into a transparent picture of the device pixels
// `pixels`, its transform set to `device` (the caller's device transform) moved to their corner,
// and answers whether it drew whole (false when `shouldAbort` stopped it). Made where and when
// raster() is made; on a drawing thread `paint` reads only what it holds (copies). Known by
// `data` (its identity too), `device` and `pixels`. While a deferred one is made, and where it
// failed, the drawing of the same `data` nearest in scale under another transform stands in,
// carried to this one; null when there is none, and for no pixels.
using Painting = std::function<bool(QPainter &painter, const std::function<bool()> &shouldAbort)>;
QImage rasterDrawing(const QByteArray &data, const QTransform &device, QRect pixels, Painting paint);

// Forgets every kept or asked-for raster (tests start from none).
void forgetKept();
// How many rasters are kept (failed ones and failed identities included) or asked for, and what
// the kept ones cost: their pixels and the bytes they were made from.
std::size_t keptCount();
std::size_t keptBytes();

} // namespace JXAppearanceRasters
