#pragma once
// Paints what a page's content paints besides its text into the column analysis's picture:
// filled and stroked paths in their darkness, under their clips and opacity. The analysis only
// asks which pixels come out dark, so on a page that paints nothing else this stands in for a
// whole drawing of the page, at a small part of its cost (no fonts, glyphs, colour profiles or
// page-sized bitmaps). Images are painted in grey under their soft masks where they are of the
// plain kinds (8 bits a component in a grey, RGB or CMYK space, ICC-based or calibrated ones by
// their component count, unfiltered, Flate-compressed or a JPEG of one or three components),
// averaged down to the size they take. Axial shadings (by sh or as a pattern) are painted as
// the gradient of their function's greys (sampled, exponential or stitching functions of one
// input), and coloured tiling patterns whose step is their cell by painting the cell as a page
// of its own and tiling it. What it cannot paint faithfully makes it give up: other
// images (stencil and colour-key masks, Decode arrays, other depths, spaces and filters),
// inline images, other shadings and patterns, strokes with a pattern, spot, indexed or Lab
// colours, soft masks in the graphics state. The caller then draws the page through the
// imager. Text used as a clip (modes 4 to 7) clips away everything after it until the state is
// restored: its glyphs lie inside the runs' boxes, which the analysis paints over whatever was
// painted there.
//
// Glyphs are never painted: the analysis lays each text run's box over the picture.
//
// Coordinates: paths are mapped by the keeper's CTM when they are built (page space, as the
// keeper was started with), then by the painter's own transform into the picture. Strokes are
// as wide as the CTM makes them (its mean scale); a width of 0 is the thinnest line, one pixel,
// and so is a path of level and upright lines no wider than a pixel, unsmoothed, as the imager
// snaps such lines. A pattern's matrix places it in the space of the content that chose it: the
// page's, or the form's being painted.
// Dash patterns are painted solid, caps flat and joins mitred: the darkness of a line is what
// counts, not its shape. Clips (W, W* and each form's BBox) are kept in page space and restored
// with the state at Q.
//
// Bad input: a path operator without enough operands never arrives (the dispatcher drops it);
// a painting or clipping operator with no path paints or clips nothing; non-finite numbers make
// a path that paints nothing. The saved clips follow the keeper's saved states, so a save it
// only counts (past its limit) restores no clip either, and Q's stay paired.
// Threads: one run at a time; the painter and its picture belong to the caller.
#include "KVPDFContentInterpreter.h"
#include "KVPDFGraphicsState.h"

#include <QBrush>
#include <QImage>
#include <QPainterPath>

#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

class QPainter;

class KVPDFMarkPainter : public KVPDFContentSink {
public:
    // Put it after `keeper` in a KVPDFContentSinkList, so the state it reads is the one in force.
    KVPDFMarkPainter(const KVPDFGraphicsStateKeeper &keeper, QPainter &painter);
    // The painter of a pattern cell inside `outer`'s content: it shares the images decoded, and
    // a cell that paints itself gives up a few cells deep.
    KVPDFMarkPainter(const KVPDFGraphicsStateKeeper &keeper, QPainter &painter, const KVPDFMarkPainter &outer);

    // Whether the content held something this cannot paint; painting stops at the first such.
    bool gaveUp() const { return m_gaveUp; }

    void graphicsState(const KVPDFContentEvent &event) override;
    void colour(const KVPDFContentEvent &event) override;
    void path(const KVPDFContentEvent &event) override;
    void textShow(const KVPDFContentEvent &event) override;
    void textObject(const KVPDFContentEvent &event) override;
    void shading(const KVPDFContentEvent &event) override;
    void xobject(const KVPDFContentEvent &event, const QByteArray &name,
                 const std::shared_ptr<KVPDFObjectStream> &object) override;
    void inlineImage(const KVPDFContentEvent &event, const KVPDFInlineImage &image) override;
    // A form paints only inside its BBox.
    void formBegin(const KVPDFContentEvent &event, const std::shared_ptr<KVPDFObjectStream> &form) override;
    void formEnd(const KVPDFContentEvent &event, const std::shared_ptr<KVPDFObjectStream> &form) override;

private:
    // A pattern chosen by scn, with the page space of the content it was chosen in.
    struct PatternUse {
        KVPDFObjectPtr pattern;
        QTransform base;
        KVPDFObjectContext *context = nullptr;
    };
    struct Saved {
        std::optional<QPainterPath> clip;
        PatternUse fillPattern;
    };

    void paint(bool fill, bool stroke, Qt::FillRule rule);
    // The brush a pattern fills with, in page space, and where it paints at all (`limit`, empty
    // for everywhere); none when it is of a kind left to the imager.
    std::optional<QBrush> patternBrush(const PatternUse &use, QPainterPath *limit) const;
    std::optional<QBrush> tilingBrush(KVPDFObjectStream &pattern, const QTransform &toPage, KVPDFObjectContext *context) const;
    // The page area the picture shows.
    QRectF reach() const;
    void endPath();
    void clipTo(QPainterPath clip);
    void applyClip();
    // The grey a colour paints with, or none when its space has no faithful grey here.
    static std::optional<int> greyOf(const KVColor &colour, KVPDFColorSpace space);

    const KVPDFGraphicsStateKeeper &m_keeper;
    QPainter &m_painter;
    QPainterPath m_path;
    std::optional<Qt::FillRule> m_pendingClip;
    std::optional<QPainterPath> m_clip; // page space; none: the whole page
    std::vector<Saved> m_saved;
    PatternUse m_fillPattern;
    std::vector<QTransform> m_formSpaces; // the page space of each form being painted
    // Each image's picture (none: left to the imager), decoded once for the whole run, and
    // averaged down once to each size it is shown at.
    struct Images {
        std::map<std::shared_ptr<KVPDFObjectStream>, std::optional<QImage>> decoded;
        std::map<std::tuple<const KVPDFObjectStream *, int, int>, QImage> shown;
    };
    std::shared_ptr<Images> m_images;
    int m_depth = 0;
    bool m_clipApplied = false; // the painter's clip is m_clip
    bool m_textClip = false; // a show of this text object adds its glyphs to the clip
    bool m_gaveUp = false;
};
