#pragma once
// Cropping one image object to a rectangle: the arithmetic that maps the rectangle into the
// picture, the pixel copy, and the step that hands the result to the view. No widget is involved;
// the crop overlay calls cropImprint and tests drive every part directly.
//
// Coordinates. `bounds` and `crop` are page points (y up). The picture fills `bounds`, its row 0
// at the top of the box. An image object's picture for cropping is what it shows in its upright
// box (a picture placed turned comes turned in its pixels), so a turned picture is cropped to the
// part the rectangle shows and keeps its turn.
//
// Pixels. A bitmap is cut at its own resolution, never resampled: the source rectangle is the
// crop's share of the picture's pixel size, truncated to whole pixels (at least one each way),
// and the result keeps the source's points per pixel. The copy replaces pixels (a clear pixel
// stays clear); a bitmap without alpha stays opaque, a 1-bit bitmap stays 1-bit. A PDF picture
// is cut as a PDF: its drawing stays vector.
//
// Bad input: a crop rectangle without area, one that misses the picture, a box without area,
// a picture without pixels or a PDF picture that does not open are refused: no result, with the
// reason in *error. Nothing throws.
// Threads: pure functions apart from cropImprint, which is the main thread's (it changes the
// imprint through the view).
#include <QByteArray>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <memory>
#include <optional>

class JXEditorHost;
class JXFolivoImprint;
class KVBitmap;
class KVImageRep;

class JXFolivoImageCrop {
public:
    // The crop worked out in the picture's own units (pixels for a bitmap, points for a PDF
    // picture), y measured from the bottom as in the page: size (nw, nh) at offset (ox, oy).
    struct Cut {
        double nw = 0;
        double nh = 0;
        double ox = 0;
        double oy = 0;
    };
    // The picture of `units` (its pixel or point size) filling `bounds`, cut to `crop`. Refused
    // (nullopt) for a box or crop without area and for a crop that does not meet the box.
    static std::optional<Cut> cutFor(QSizeF units, const QRectF &bounds, const QRectF &crop, QString *error = nullptr);

    // The crop grown, keeping its proportions, until it fills `bounds` in one direction, and
    // centred in `bounds`. The ratios and the factor are single precision. `crop` must have
    // area (cutFor refuses it otherwise).
    static QRectF scaledToFit(const QRectF &bounds, const QRectF &crop);

    // The bitmap's pixels under `cut` (see Cut), as a new bitmap of the same points per pixel.
    // Null when the cut has no pixels or the bitmap none.
    static KVBitmap croppedBitmap(const KVBitmap &source, const Cut &cut);
    // The PDF picture's page cut to `cut` (points of its page), as a one-page PDF of the cut's
    // size; empty when it does not open.
    static QByteArray croppedPDF(const QByteArray &pdf, const Cut &cut, QString *error = nullptr);
    // The point size of a PDF picture's page (its crop box), or nullopt when it does not open.
    static std::optional<QSizeF> pdfPageSize(const QByteArray &pdf);

    // The picture `source`, filling `box`, cut to `crop` (both in the same frame).
    static std::shared_ptr<const KVImageRep> croppedImageRep(const KVImageRep &source, const QRectF &box, const QRectF &crop,
                                                             QString *error = nullptr);

    // The whole crop of an image object to `pageCrop` (page points): its picture for cropping
    // (imageRepForCrop), cut; with `scaleToFit` the result grown to fill the old box in one
    // direction, centred. The object takes it through the host's undoable image change (one
    // step) as an upright box of the rectangle. Its caches are cleared. False, the object
    // unchanged, when the crop is refused (see above) or the object has no picture.
    static bool cropImprint(JXFolivoImprint &imprint, const QRectF &pageCrop, bool scaleToFit, JXEditorHost *host,
                            QString *error = nullptr);
};
