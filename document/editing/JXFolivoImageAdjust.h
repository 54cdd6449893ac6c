#pragma once
// Straightening an image object's picture and adjusting its exposure and contrast: the values of
// the deskew strip's three sliders, the pixel work they stand for, and a preview that redoes that
// work at screen size only when something it depends on changed. No widget is involved; the
// deskew strip drives it and tests call every part directly.
//
// Values. Each slider runs from -1 to 1, 0 meaning no change:
// - skew s turns the picture s x 5 degrees clockwise as it shows on the page, about its centre;
// - exposure e scales the light by 2^(3e) (3e stops), in linear light;
// - contrast c stretches each sample about the middle grey by a factor of 1 + 3c for c >= 0 and
//   1 - 0.75c for c < 0 (single precision): a negative value raises the factor too, -1 gives 1.75.
// Order: exposure, then contrast, then the turn. Colour samples change, alpha does not.
//
// Pixels. A bitmap of at least 8 bits per pixel keeps its pixel size and its size in points. A
// turned picture is drawn into a canvas of the same size, so its corners are cut off and the
// corners it no longer covers are transparent: the result then has alpha. An unturned one keeps
// its kind (grey stays grey, opaque stays opaque). A picture that is not such a bitmap (a PDF
// picture, a 1-bit bitmap) passes through unchanged.
//
// Bad input: values that are not finite count as 0; a null bitmap passes through. Nothing throws.
// Threads: the pure functions run on any thread; the preview and adjustImprint belong to the
// main thread (they read and change imprints).
#include "KVBitmap.h"

#include <QImage>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class JXEditorHost;
class JXFolivoImprint;
class KVImageRep;

class JXFolivoImageAdjust {
public:
    // The three sliders, each -1...1.
    struct Values {
        float skew = 0;
        float exposure = 0;
        float contrast = 0;
        bool operator==(const Values &) const = default;
        // No slider moved: the picture's pixels come back as they were.
        bool isNone() const { return *this == Values(); }
    };

    static float contrastFactor(float contrast);
    // Stops of exposure: the slider x 3.
    static float exposureEV(float exposure);
    // Degrees clockwise on the page: the slider x 5.
    static float skewDegrees(float skew);
    // What exposure and contrast make of each 8-bit sample value.
    static std::array<uint8_t, 256> toneTable(float exposure, float contrast);

    // Whether `source` is a bitmap the adjustment changes (at least 8 bits per pixel).
    static bool adjusts(const KVImageRep &source);
    // `pixels`, a picture of `pointSize` points, adjusted by `values`: ARGB32 with its turned
    // corners clear when turned, otherwise in the source's own format family (grey, RGB, RGBA).
    // The turn is about the centre in points, so pixels that are not square turn true on the page.
    static QImage adjustedImage(const QImage &pixels, QSizeF pointSize, const Values &values);
    // The same for a bitmap of at least 8 bits per pixel, with its size in points kept; any
    // other bitmap comes back as it is.
    static KVBitmap adjustedBitmap(const KVBitmap &source, const Values &values);
    // The picture to store for `source` adjusted by `values`: a new bitmap, or `source` itself
    // (as a copy) when it passes through.
    static std::shared_ptr<const KVImageRep> transformImageRep(const KVImageRep &source, const Values &values);

    // The whole apply on one plain image object: its picture for editing (imageRepForCrop),
    // transformed, handed back with the same bounds and no filter through the host's undoable
    // image change (one "Edit Image" step); caches cleared. False, the object unchanged, with the
    // reason in *error, when it has no picture or the host cannot change images.
    static bool adjustImprint(JXFolivoImprint &imprint, const Values &values, JXEditorHost *host, QString *error = nullptr);

    // The picture an image object shows, for previewing: a proxy's page image drawn as a bitmap
    // from its data, another object's own bitmap (a grey picture stays grey: it shows the same as
    // the RGB one an edit works on). The object is left holding no bitmap it did not hold before.
    // Null when there is none.
    static std::shared_ptr<const KVImageRep> previewSource(JXFolivoImprint &imprint, QString *error = nullptr);
};

// The live preview of image objects while the sliders move. For each object it keeps a copy of
// its picture scaled to the size it takes on the screen and that copy adjusted; a drawing pass
// asks again and gets the kept image unless the object, its picture, the target size or the
// values changed. Nothing is redone at full size, and a redraw without a change redoes nothing.
//
// A picture counts as changed when the object's stored image is another one (every image change
// stores a new one, undo puts the old one back); the preview holds the stored image it scaled
// from, so no other can take its place unseen. A proxy's page image does not change in place.
// Ownership: the preview holds objects weakly. Threads: the main thread.
class JXFolivoImageAdjustPreview {
public:
    // `object`'s picture adjusted by `values` at `target` pixels (at most the picture's own
    // pixels each way, keeping neither more nor less than the screen needs). Null when the
    // picture passes through unchanged (a PDF picture, a 1-bit bitmap), when there is none, or
    // for an empty target: the object then shows as it is.
    QImage preview(const std::shared_ptr<JXFolivoImprint> &object, QSize target, const JXFolivoImageAdjust::Values &values);
    // Drops everything kept (the strip closed).
    void clear();
    // Objects' pictures read and scaled, and adjusted images made, since the preview was made:
    // what tests and the benchmark watch to see that redraws reuse the kept work.
    int sourcesRead() const { return m_sourcesRead; }
    int adjustments() const { return m_adjustments; }

private:
    struct Entry {
        std::weak_ptr<JXFolivoImprint> object;
        // The stored image (or a proxy's page image) the copy was made from.
        std::shared_ptr<const void> source;
        QSize target;
        // Null when the picture passes through.
        QImage screenCopy;
        QSizeF pointSize;
        bool adjustedValid = false;
        JXFolivoImageAdjust::Values values;
        QImage adjusted;
    };
    Entry *entryFor(const std::shared_ptr<JXFolivoImprint> &object);

    std::vector<Entry> m_entries;
    int m_sourcesRead = 0;
    int m_adjustments = 0;
};
