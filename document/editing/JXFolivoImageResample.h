#pragma once
// Resampling image objects: the description the resample strip shows for an image, the kinds it
// offers, and the change it makes to one object (fewer pixels, grey, black and white, JPEG
// recompression). No widget is involved; the strip fills its controls from `describe` and calls
// resampleImprint for each object, and tests drive every part directly.
//
// Resolution. An image's resolution is the root mean square of its pixels per inch across and
// down over the object's box, rounded half up, and never below 1. Downsampling to `ppi` of a
// maximum `maxPPI` (the resolution of the image the strip was opened on) scales every image by
// ppi / maxPPI, whatever its own resolution: a page's images keep their relative fineness. The
// new pixel counts are rounded half up, at least one each way, and the picture keeps its size
// in points, so it keeps its place and size on the page.
//
// Kinds. Colour keeps the colours, grey draws the picture into 8-bit grey (over white: the grey
// form has no transparency), black and white thresholds it into 1 bit, with error diffusion for
// the dithered kind. A 1-bit picture stays 1-bit when downsampled, an 8-bit grey one stays grey,
// and neither is ever made colour again. Colour and grey pictures of 8 bits are then recompressed
// as JPEG when a quality below 100 % is chosen; the recompression never scales the picture down
// again (its limit is at least the picture's own resolution).
//
// Bad input: a target resolution below 1, an object that is not an image object (a text box, a
// note, a field, an image proxy not yet made plain), or a picture that cannot be had is refused:
// false with the reason in *error, the object unchanged. A box without area describes no image.
// A PDF picture is neither resampled nor converted: it is handed back as it is (one undo step
// that changes nothing). Nothing throws.
// Threads: pure functions apart from resampleImprint, which is the main thread's (it changes the
// imprint through the view).
#include "JXFolivoFilter.h"
#include "KVBitmap.h"

#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <array>
#include <memory>
#include <optional>

class JXEditorHost;
class JXFolivoImprint;
class KVImageRep;
class KVPDFImage;

class JXFolivoImageResample {
public:
    // The kinds of result, by the tag of the strip's items.
    enum Kind : int { Colour = 0, Grey = 1, BlackAndWhite = 2, BlackAndWhiteDithered = 3 };
    // The JPEG quality that means "keep the compression as it is".
    static constexpr int kNoRecompression = 100;

    // What the strip shows for the image of an object.
    struct Description {
        // False: no single image stands behind the object; the label is empty and the controls
        // are hidden.
        bool hasImage = false;
        int pixelWidth = 0;
        int pixelHeight = 0;
        int dpi = 0;
        int bitsPerComponent = 0;
        bool grey = false;
        qint64 length = 0;
        // Colour of at least 8 bits a component.
        bool colour8 = false;
        bool qualityShown = false;
        std::array<bool, 4> kindEnabled{};
        int selectedKind = Colour;
        QString label;
    };

    // The settings of one run.
    struct Settings {
        int kind = Colour;
        // The target resolution and the resolution it is measured against (see above).
        int ppi = 0;
        int maxPPI = 0;
        // JPEG quality in percent; kNoRecompression or more for none.
        int jpegPercentage = kNoRecompression;
    };

    // The engine image behind an object: a proxy's page image, else the only image of its
    // one-page PDF's first page; null when that page draws other than exactly one image.
    static std::shared_ptr<KVPDFImage> engineImageOf(const JXFolivoImprint &imprint);

    // Pixels per inch of `pixels` spread over `points`, as described above; 0 for a box or
    // pixel count without area or not finite.
    static int resolution(QSizeF pixels, QSizeF points);
    // "1.9M" above 1048575 bytes (one decimal), else whole kilobytes ("488K").
    static QString sizeText(qint64 length);
    // Everything the strip shows for an image of that shape, length and depth in `bounds`.
    static Description describe(QSizeF pixels, int bitsPerComponent, bool grey, qint64 length, const QRectF &bounds);
    // The same for an object's engine image; hasImage false without one.
    static Description describeImprint(const JXFolivoImprint &imprint);
    // Whether the JPEG quality applies to a kind (it does not to black and white).
    static bool qualityShownForKind(int kind) { return kind <= Grey; }

    // The recompression for a JPEG percentage, applied to a picture of `imagePPI` pixels per
    // inch: none at kNoRecompression or above; quality (p − 50) / 50 clamped to 0...1.
    static std::optional<JXFolivoFilterRecipe> jpegRecipe(int percentage, double imagePPI);
    // The pixel size after downsampling `pixels` from `maxPPI` to `ppi`; `pixels` itself when
    // nothing is to be downsampled (ppi at least maxPPI, or maxPPI below 1).
    static QSize downsampledSize(QSize pixels, int ppi, int maxPPI);
    // `source` smoothly scaled to `pixels`, keeping its size in points and its alpha; grey stays
    // grey. Null for a null source or an empty size.
    static KVBitmap downsampled(const KVBitmap &source, QSize pixels);
    // `source` as 8-bit grey without alpha (drawn over white), keeping its size; the source
    // itself, logged, when the grey bitmap cannot be made.
    static KVBitmap redrawnGrey(const KVBitmap &source);
    // `source` thresholded into 1 bit, dithered when asked, keeping its size.
    static KVBitmap blackAndWhite(const KVBitmap &source, bool dither);

    // The picture of one object after the run: the new picture and the recompression to run over
    // its stored data, if any.
    struct Result {
        std::shared_ptr<const KVImageRep> rep;
        std::optional<JXFolivoFilterRecipe> recipe;
    };
    // `source` (a picture for cropping) changed by `settings`; `sourceGrey` says the stored image
    // is grey, `shown` is the size in points the picture is shown at (its object's box; empty:
    // its own size), which the recompression's limit is measured against. Refused (nullopt) for
    // a target below 1.
    static std::optional<Result> resampled(const std::shared_ptr<const KVImageRep> &source, bool sourceGrey,
                                           const Settings &settings, QSizeF shown = {}, QString *error = nullptr);

    // The whole change of one image object: its picture for cropping, resampled, taken back with
    // its box through the host's undoable image change (one step), the recompression run over
    // the stored data. Its caches are cleared. False, the object unchanged, when refused.
    static bool resampleImprint(JXFolivoImprint &imprint, const Settings &settings, JXEditorHost *host, QString *error = nullptr);
};
