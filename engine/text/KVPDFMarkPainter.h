#pragma once
// Paints what a page's content paints besides its text into the column analysis's picture:
// filled and stroked paths in their darkness, under their clips and opacity. The analysis only
// asks which pixels come out dark, so on a page that paints nothing else this stands in for a
// whole drawing of the page, at a small part of its cost (no fonts, glyphs, colour profiles or
// page-sized bitmaps). Images are painted in grey under their soft masks where they are of the
// plain kinds (8 bits a component in a grey, RGB or CMYK space, ICC-based or calibrated ones by
// their component count, unfiltered, Flate-compressed or a JPEG of one or three components; or
// 1, 2, 4 or 8 bits in an indexed space over such a base, unfiltered or Flate-compressed, its
// Decode array followed, its lookup table holding every entry up to hival). An image whose
// edges lie level and upright on the picture (upright, mirrored or turned by quarters), shrunk
// either way, covers the pixels the imager fills for it (from the one its leftmost or top edge
// falls in to the one its rightmost or bottom edge falls in), scaled as the imager scales it:
// along an axis it shrinks, each pixel the mean, rounded down, of a run of whole samples (n or
// n + 1 of them, the longer runs spread evenly); along one it grows, each sample repeated over
// n or n + 1 pixels; its soft mask scaled to that size on its own. Upright, it is laid as
// scaled (its first row on top or at the bottom); mirrored or turned, each pixel takes the
// scaled pixel its centre maps back into. Another image is drawn where the CTM puts it, scaled
// that way to the size it takes where it shrinks. Shadings (the sh operator, and shading
// patterns as a fill or stroke colour) are painted in grey by KVPDFGreyShading; tiling patterns
// by painting their cell once through a painter of their own and laying it as a tile (a cell
// smaller than a few pixels as its average grey, as the imager's averaging shows it). Soft
// masks of the graphics state (luminosity and alpha) are painted from their group the same
// way, and each painting under them goes through a layer the mask thins before it is laid on
// the picture. What it cannot paint faithfully makes it give up: images slanted on the picture
// and shown at less than half their samples' width or height (their thin strokes would fall on
// other pixels than the imager's), other images (stencil and colour-key masks, Decode arrays
// outside indexed spaces, other depths, spaces and filters, lookup tables cut short),
// inline images, fill colours of a spot, indexed or Lab space, shadings KVPDFGreyShading cannot
// read, patterns and mask groups nested past kMaxNesting or holding such content themselves,
// shadings past kMaxShadingWork. The caller then draws the page through the imager. Text used
// as a clip (modes 4 to 7) clips away everything after it until the state is restored: its
// glyphs lie inside the runs' boxes, which the analysis paints over whatever was painted there.
//
// Glyphs are never painted: the analysis lays each text run's box over the picture.
//
// Coordinates: paths are mapped by the keeper's CTM when they are built (page space, as the
// keeper was started with), then by the painter's own transform into the picture. Strokes are
// as wide as the CTM makes them (its mean scale). As the imager's stroke adjustment draws them,
// a stroke thinner than a pixel (a width of 0 among them) of level and upright lines is a whole
// pixel wide at its full darkness, unsmoothed, on the pixel nearest to it, and kept by a
// rectangular clip on any pixel the clip touches; a wider stroke of level and upright lines
// (undashed) covers the pixels its edges round to, at least one across, unsmoothed; a thin
// slanted or curved stroke is a smoothed line a pixel wide, darkening both pixels it passes
// between; a fill that is one upright rectangle covers the pixels its edges round to,
// at least one each way. Dashes are painted with their gaps, so a dashed or dotted line comes
// out as light as the imager draws it; caps are flat (a round or square cap's reach lengthens
// each dash instead) and joins mitred: the darkness of a line is what counts, not its shape. Clips (W, W* and each form's BBox) are kept in page space and restored
// with the state at Q. A pattern's space is that of the content it is used in: the page's
// starting state, or the form's at its start. A soft mask is painted where the CTM of its gs
// puts its group, at the picture's own pixels.
//
// Bad input: a path operator without enough operands never arrives (the dispatcher drops it);
// a painting or clipping operator with no path paints or clips nothing; non-finite numbers make
// a path that paints nothing. The saved clips, patterns and masks follow the keeper's saved
// states, so a save it only counts (past its limit) restores none of them either, and Q's stay
// paired. A tiling pattern with a step of 0, a pattern or shading name that is not found and a
// pattern colour never set give up the page.
// Threads: one run at a time; the painter and its picture belong to the caller.
#include "KVPDFContentInterpreter.h"
#include "KVPDFGraphicsState.h"

#include <QBrush>
#include <QImage>
#include <QPainterPath>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

class KVPDFGreyShading;
class QPainter;

namespace kvpdf::marks {
// An image's samples in 8-bit grey, rows from the top, and its soft mask's the same way at the
// mask's own size (null: none).
struct ImageSamples {
    QImage grey, alpha;
};
} // namespace kvpdf::marks

class KVPDFMarkPainter : public KVPDFContentSink {
public:
    // Patterns and mask groups painted inside one another, past which the page is given up.
    static constexpr int kMaxNesting = 6;
    // The shading work (pixels worked out, mesh cells painted) of one run, past which the page
    // is left to the imager, whose drawing is bounded in time.
    static constexpr size_t kMaxShadingWork = size_t(1) << 24;

    // Put it after `keeper` in a KVPDFContentSinkList, so the state it reads is the one in force.
    KVPDFMarkPainter(const KVPDFGraphicsStateKeeper &keeper, QPainter &painter);

    // Whether the content held something this cannot paint; painting stops at the first such.
    bool gaveUp() const { return m_gaveUp; }

    void graphicsState(const KVPDFContentEvent &event) override;
    void path(const KVPDFContentEvent &event) override;
    void colour(const KVPDFContentEvent &event) override;
    void textShow(const KVPDFContentEvent &event) override;
    void textObject(const KVPDFContentEvent &event) override;
    void shading(const KVPDFContentEvent &event) override;
    void xobject(const KVPDFContentEvent &event, const QByteArray &name,
                 const std::shared_ptr<KVPDFObjectStream> &object) override;
    void inlineImage(const KVPDFContentEvent &event, const KVPDFInlineImage &image) override;
    // A form paints only inside its BBox, and its patterns lie in its space.
    void formBegin(const KVPDFContentEvent &event, const std::shared_ptr<KVPDFObjectStream> &form) override;
    void formEnd(const KVPDFContentEvent &event, const std::shared_ptr<KVPDFObjectStream> &form) override;

private:
    // The pattern a fill or stroke colour names, as scn set it.
    struct Pattern {
        KVPDFObjectPtr object;   // null: none set
        std::optional<int> grey; // an uncoloured tiling pattern's colour
    };
    // What q saves besides the keeper's state.
    struct Saved {
        std::optional<QPainterPath> clip;
        std::shared_ptr<const QImage> softMask;
        Pattern fill, stroke;
        KVPDFObjectPtr fillBase, strokeBase; // the colour space under a Pattern space
    };
    // A tiling pattern's cell once painted, for its next uses.
    struct Tile {
        KVPDFObjectPtr pattern;
        QTransform space; // the pattern's space to page space
        std::optional<int> grey;
        QBrush brush;
    };
    struct Mask {
        KVPDFObjectPtr state; // the ExtGState
        QTransform ctm;
        std::shared_ptr<const QImage> picture;
    };

    // Each image's samples (none: left to the imager), decoded once for the whole run, its
    // picture at the samples' size made once, and scaled once to each size it is shown at; the
    // painters of patterns and masks inside the run share them, as a chart's cells may show one
    // image many times.
    struct Images {
        std::map<std::shared_ptr<KVPDFObjectStream>, std::optional<kvpdf::marks::ImageSamples>> decoded;
        std::map<const KVPDFObjectStream *, QImage> whole;
        std::map<std::tuple<const KVPDFObjectStream *, int, int>, QImage> shown;
    };

    KVPDFMarkPainter(const KVPDFGraphicsStateKeeper &keeper, QPainter &painter, int nesting, std::shared_ptr<Images> images);

    void paint(const KVPDFContentEvent &event, bool fill, bool stroke, Qt::FillRule rule);
    void endPath();
    void clipTo(QPainterPath clip);
    void applyClip();
    // The pixels the imager fills for a path that is one rectangle upright on the picture: its
    // edges moved to the nearest pixel edges, never less than a pixel across; none for
    // another path.
    std::optional<QRect> snappedRectangle(const QPainterPath &path) const;
    // The pixels a clip that is a rectangle on the picture touches; none for another clip.
    std::optional<QRect> clipPixels() const;
    // The page-space rectangle that can still show paint: the clip's bounds, or everything.
    QRectF clipBounds() const;
    // Paints through `draw` on the picture, or, under a soft mask, on a layer the mask thins
    // before it is laid on the picture; `bounds` (page space) holds what `draw` paints.
    void paintMasked(const QRectF &bounds, const std::function<void(QPainter &)> &draw);
    // Fills `area` (page space) with a pattern; false when the pattern is left to the imager.
    bool fillWithPattern(const KVPDFContentEvent &event, const QPainterPath &area, const Pattern &pattern, double opacity);
    // The brush that paints a tiling pattern, from the cache or painted now; none to give up.
    std::optional<QBrush> tileBrush(const KVPDFContentEvent &event, const KVPDFObjectPtr &pattern, const QTransform &space,
                                    std::optional<int> grey);
    // Takes the soft mask a gs sets (a picture of the painter's device, 0 where it hides and 255
    // where it shows; none for /None), or keeps the one in force when the state sets none;
    // false when the mask is left to the imager.
    bool updateSoftMask(const KVPDFContentEvent &event);
    // Runs `data` with its own keeper (starting at `initial`) and painter, nested one deeper,
    // clipped to `clip` (page space of that run); false when it gave up.
    bool paintNested(const KVPDFContentEvent &event, QPainter &painter, const QByteArray &data,
                     const std::shared_ptr<KVPDFObjectDictionary> &resources, const KVPDFGraphicsState &initial,
                     const QPainterPath &clip);
    void rememberPatternSpace(const KVPDFContentEvent &event, bool forStroke);
    // The grey a colour paints with, or none when its space has no faithful grey here.
    static std::optional<int> greyOf(const KVColor &colour, KVPDFColorSpace space);

    const KVPDFGraphicsStateKeeper &m_keeper;
    QPainter &m_painter;
    int m_nesting = 0;
    QPainterPath m_path;
    std::optional<Qt::FillRule> m_pendingClip;
    std::optional<QPainterPath> m_clip; // page space; none: the whole page
    std::shared_ptr<const QImage> m_softMask;
    Pattern m_fillPattern, m_strokePattern;
    KVPDFObjectPtr m_fillBase, m_strokeBase;
    std::vector<Saved> m_saved;
    std::vector<QTransform> m_patternSpaces; // the page's, then each form's in force
    std::vector<Tile> m_tiles;
    std::vector<Mask> m_masks;
    QImage m_layer;             // where paint under a soft mask goes first
    std::shared_ptr<Images> m_images;
    bool m_clipApplied = false; // the painter's clip is m_clip
    bool m_textClip = false;    // a show of this text object adds its glyphs to the clip
    size_t m_shadingWork = 0;
    bool m_gaveUp = false;
};
