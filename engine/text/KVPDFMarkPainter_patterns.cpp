// The mark painter's shadings, patterns and soft masks: what it paints by reading other
// content (a tiling pattern's cell, a mask's group) through a painter of its own.
#include "KVPDFMarkPainter.h"

#include "KVPDFExceptions.h"
#include "KVPDFFunction.h"
#include "KVPDFGreyColour.h"
#include "KVPDFGreyShading.h"
#include "KVPDFImage.h"
#include "KVPDFObjectArray.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectName.h"
#include "KVPDFObjectStream.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

// Named, not anonymous: the library compiles in batches of several sources.
namespace kvpdf::markpatterns {

// A value that is not finite becomes 0, so an opacity that cannot be read paints nothing rather
// than reaching QPainter as NaN.
double unit(double value) { return std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0; }

// A stream's or a dictionary's dictionary.
std::shared_ptr<KVPDFObjectDictionary> dictionaryOf(const KVPDFObjectPtr &object)
{
    // The stream is tried first because a tiling pattern is a stream while a shading pattern is a
    // plain dictionary. Another kind of object falls through to null, which the caller has to test
    // for.
    if (auto stream = kv_cast<KVPDFObjectStream>(object))
        return stream->dictionary();
    return kv_cast<KVPDFObjectDictionary>(object);
}

// A matrix entry, identity when it is missing or not six numbers.
QTransform matrixEntry(KVPDFObjectDictionary &dictionary, QByteArrayView key)
{
    // The six numbers go into QTransform in the order PDF writes them, and both take points as row
    // vectors, so `matrixEntry(...) * outer` applies the entry first and `outer` after it. One bad
    // element drops the whole matrix to identity; the good ones are not kept.
    auto array = kv_cast<KVPDFObjectArray>(kvpdfImageEntry(dictionary, key));
    if (!array || array->count() != 6)
        return {};
    double m[6];
    for (size_t k = 0; k < 6; ++k) {
        const KVPDFObjectPtr element = kvpdfImageElement(*array, k);
        if (!kvIsNumber(element) || !std::isfinite(element->realValue()))
            return {};
        m[k] = element->realValue();
    }
    return QTransform(m[0], m[1], m[2], m[3], m[4], m[5]);
}

// A number entry, or `otherwise`.
double numberEntry(KVPDFObjectDictionary &dictionary, QByteArrayView key, double otherwise)
{
    const KVPDFObjectPtr value = kvpdfImageEntry(dictionary, key);
    return kvIsNumber(value) && std::isfinite(value->realValue()) ? value->realValue() : otherwise;
}

// A rectangle entry (BBox), normalised; none when it is not four numbers.
std::optional<QRectF> boxEntry(KVPDFObjectDictionary &dictionary)
{
    auto array = kv_cast<KVPDFObjectArray>(kvpdfImageEntry(dictionary, "BBox"));
    if (!array || array->count() != 4)
        return std::nullopt;
    double v[4];
    for (size_t k = 0; k < 4; ++k) {
        const KVPDFObjectPtr element = kvpdfImageElement(*array, k);
        if (!kvIsNumber(element) || !std::isfinite(element->realValue()))
            return std::nullopt;
        v[k] = element->realValue();
    }
    // The corners may come in either order. After normalising, left() and top() are the smallest x
    // and y, and since y runs up in pattern space top() is the box's lower edge; tileBrush counts
    // on that.
    return QRectF(QPointF(v[0], v[1]), QPointF(v[2], v[3])).normalized();
}

// The lookup holds the event by reference, so it may be used only while that event is alive; here
// it is made afresh for each read.
KVPDFGreyColourSpace::Lookup colourSpaces(const KVPDFContentEvent &event)
{
    return [&event](const QByteArray &name) { return event.resource("ColorSpace", name); };
}

// The resources a pattern's or group's content reads: its own, else those in force.
std::shared_ptr<KVPDFObjectDictionary> resourcesOf(KVPDFObjectDictionary &dictionary, const KVPDFContentEvent &event)
{
    if (auto own = kv_cast<KVPDFObjectDictionary>(kvpdfImageEntry(dictionary, "Resources")))
        return own;
    return event.resources ? *event.resources : nullptr;
}

} // namespace kvpdf::markpatterns

// Keeps m_fillPattern and m_strokePattern in step with the colour operators, for later fills and
// strokes. It reads the colour space from the keeper's state, so the keeper has to take each event
// before the painter does.
void KVPDFMarkPainter::colour(const KVPDFContentEvent &event)
{
    if (m_gaveUp)
        return;
    switch (event.op) {
    case KVPDFContentOp::CS:
    case KVPDFContentOp::cs: rememberPatternSpace(event, event.op == KVPDFContentOp::CS); break;
    case KVPDFContentOp::SCN:
    case KVPDFContentOp::scn: {
        const bool forStroke = event.op == KVPDFContentOp::SCN;
        const KVPDFGraphicsState &state = m_keeper.state();
        // The empty test comes before `count() - 1`, which would wrap round on no operands. When
        // the last operand is not a name, the pattern set earlier stays.
        if ((forStroke ? state.strokeColorSpace : state.nonstrokeColorSpace) != KVPDFColorSpace::Pattern || event.count() == 0
            || !event.isName(event.count() - 1))
            break;
        Pattern pattern;
        pattern.object = event.resource("Pattern", event.name(event.count() - 1));
        // An uncoloured pattern's colour: the components before the name, in the space under
        // the Pattern space.
        if (const KVPDFObjectPtr &base = forStroke ? m_strokeBase : m_fillBase) {
            // With `0.2 0.4 0.6 /P1 scn` the count is 4: k runs over 0 to 2 and the name at 3 is
            // left out.
            std::vector<double> components;
            for (size_t k = 0; k + 1 < event.count(); ++k)
                components.push_back(event.number(k));
            const std::optional<KVPDFGreyColourSpace> space =
                KVPDFGreyColourSpace::read(base, kvpdf::markpatterns::colourSpaces(event));
            // On a wrong number of components the grey stays unset, and tileBrush then refuses the
            // pattern if it is an uncoloured one.
            if (space && int(components.size()) == space->components())
                pattern.grey = space->grey(components);
        }
        (forStroke ? m_strokePattern : m_fillPattern) = std::move(pattern);
        break;
    }
    default: break;
    }
}

// Run for CS and cs. It drops the old pattern and its underlying space before looking at the new
// one, so neither can outlive a change of colour space.
void KVPDFMarkPainter::rememberPatternSpace(const KVPDFContentEvent &event, bool forStroke)
{
    // A new colour space starts without a pattern.
    (forStroke ? m_strokePattern : m_fillPattern) = Pattern();
    KVPDFObjectPtr &base = forStroke ? m_strokeBase : m_fillBase;
    base = nullptr;
    const KVPDFGraphicsState &state = m_keeper.state();
    if ((forStroke ? state.strokeColorSpace : state.nonstrokeColorSpace) != KVPDFColorSpace::Pattern)
        return;
    // In an array such as `[/Pattern /DeviceRGB]` element 1 is the space an uncoloured pattern's
    // components are given in. A plain Pattern name has no such array, and the base stays null.
    if (auto array = kv_cast<KVPDFObjectArray>(event.resource("ColorSpace", event.name(0))); array && array->count() >= 2)
        base = kvpdfImageElement(*array, 1);
}

// Paints a shading over the whole clip, with no path to hold it in; one that cannot be read makes
// the painter give up.
void KVPDFMarkPainter::shading(const KVPDFContentEvent &event)
{
    if (m_gaveUp)
        return;
    const std::shared_ptr<const KVPDFGreyShading> shading =
        KVPDFGreyShading::read(event.resource("Shading", event.name(0)), kvpdf::markpatterns::colourSpaces(event));
    if (!shading) {
        m_gaveUp = true;
        return;
    }
    const QTransform ctm = m_keeper.state().CTM;
    const double opacity = kvpdf::markpatterns::unit(m_keeper.state().ca);
    // These bounds lie in the space the CTM leads into, ahead of the painter's own transform,
    // which is why the CTM is handed to the shading separately.
    const QRectF within = clipBounds();
    paintMasked(within, [&](QPainter &painter) {
        painter.setOpacity(opacity);
        m_shadingWork += shading->paint(painter, ctm, nullptr, within, false);
        painter.setOpacity(1);
    });
    // The work adds up over the shadings this painter draws, those of fillWithPattern included,
    // and is checked after painting: the shading that passes the limit has been drawn by then, but
    // the painter still gives up.
    if (m_shadingWork > kMaxShadingWork)
        m_gaveUp = true;
}

// Fills `area` with a shading or a tiling pattern. False means the result cannot be relied on, and
// not that nothing was painted: a shading that goes over the work limit has already left its
// marks.
bool KVPDFMarkPainter::fillWithPattern(const KVPDFContentEvent &event, const QPainterPath &area, const Pattern &pattern,
                                       double opacity)
{
    try {
        const std::shared_ptr<KVPDFObjectDictionary> dictionary = kvpdf::markpatterns::dictionaryOf(pattern.object);
        if (!dictionary)
            return false;
        const KVPDFObjectPtr type = kvpdfImageEntry(*dictionary, "PatternType");
        // The pattern's matrix leads into the innermost pattern space and not through the current
        // CTM, so a pattern stays put on the page when content moves or scales the CTM between
        // fills.
        const QTransform space = kvpdf::markpatterns::matrixEntry(*dictionary, "Matrix") * m_patternSpaces.back();
        if (kvIsNumber(type) && type->longLongValue() == 2) {
            const std::shared_ptr<const KVPDFGreyShading> shading =
                KVPDFGreyShading::read(kvpdfImageEntry(*dictionary, "Shading"), kvpdf::markpatterns::colourSpaces(event));
            if (!shading)
                return false;
            const QRectF within = clipBounds();
            // The control points' rectangle is quick to get and holds the whole path, though it
            // may be larger than the path's true bounds; the exact edge comes from `area` itself.
            paintMasked(area.controlPointRect(), [&](QPainter &painter) {
                painter.setOpacity(opacity);
                m_shadingWork += shading->paint(painter, space, &area, within, true);
                painter.setOpacity(1);
            });
            return m_shadingWork <= kMaxShadingWork;
        }
        if (kvIsNumber(type) && type->longLongValue() == 1) {
            const std::optional<QBrush> brush = tileBrush(event, pattern.object, space, pattern.grey);
            if (!brush)
                return false;
            paintMasked(area.controlPointRect(), [&](QPainter &painter) {
                painter.setOpacity(opacity);
                painter.fillPath(area, *brush);
                painter.setOpacity(1);
            });
            return true;
        }
        return false;
    } catch (const FolivoException &) {
        // An object that throws while being read counts the same as an unsupported pattern.
        return false;
    }
}

// Draws one step of the pattern into an image and makes a brush that repeats it, or a flat colour
// for a very fine pattern. No brush is returned when the cell is malformed, too costly or holds
// content the nested painter gives up on.
std::optional<QBrush> KVPDFMarkPainter::tileBrush(const KVPDFContentEvent &event, const KVPDFObjectPtr &pattern,
                                                  const QTransform &space, std::optional<int> grey)
{
    // The grey is part of the key because an uncoloured cell has it written into its pixels: one
    // pattern used in two greys needs two tiles.
    for (const Tile &tile : m_tiles)
        if (tile.pattern == pattern && tile.space == space && tile.grey == grey)
            return tile.brush;
    auto stream = kv_cast<KVPDFObjectStream>(pattern);
    if (!stream || !stream->dictionary())
        return std::nullopt;
    KVPDFObjectDictionary &dictionary = *stream->dictionary();
    const bool uncoloured = kvpdf::markpatterns::numberEntry(dictionary, "PaintType", 1) == 2;
    // A negative step repeats the cell over the same grid as a positive one, so the sign is
    // dropped. A missing step reads as 0 and is refused below.
    const double xStep = std::fabs(kvpdf::markpatterns::numberEntry(dictionary, "XStep", 0));
    const double yStep = std::fabs(kvpdf::markpatterns::numberEntry(dictionary, "YStep", 0));
    const std::optional<QRectF> box = kvpdf::markpatterns::boxEntry(dictionary);
    if ((uncoloured && !grey) || !box || xStep == 0 || yStep == 0 || !std::isfinite(xStep) || !std::isfinite(yStep))
        return std::nullopt;
    // Copies of the cell reach into the first one where its box is wider or taller than a step;
    // past a few each way the pattern is left to the imager.
    const double copies[2] = {std::ceil(box->width() / xStep), std::ceil(box->height() / yStep)};
    // Written as a negated test so that NaN is refused too. A box 25 wide with a step of 10 gives
    // 3 copies and passes; one 45 wide gives 5 and does not.
    if (!(copies[0] <= 4) || !(copies[1] <= 4))
        return std::nullopt;
    // A box without width or height gives 0 copies, raised to 1 so the cell's content is still run
    // once.
    const int wraps[2] = {std::max(1, int(copies[0])), std::max(1, int(copies[1]))};

    // The cell at about the pixels it takes, but never under 8 a side: a cell of a pixel or two
    // shows as its average grey, as the imager's smoothing shows a fine pattern.
    const QTransform toPixels = space * m_painter.transform();
    // The length of a pattern unit along x in device pixels, times the step: at a scale of 2 a
    // step of 10 takes 20 pixels. Using the length keeps this right for turned patterns.
    const double across = std::hypot(toPixels.m11(), toPixels.m12()) * xStep;
    const double down = std::hypot(toPixels.m21(), toPixels.m22()) * yStep;
    if (!std::isfinite(across) || !std::isfinite(down))
        return std::nullopt;
    const bool fine = across < 4 || down < 4;
    // A cell that takes more than 512 pixels is drawn at 512 and stretched by the brush's
    // transform, which bounds the memory one tile can use.
    const int width = std::clamp(int(std::ceil(across)), 8, 512), height = std::clamp(int(std::ceil(down)), 8, 512);
    QImage cell(width, height, QImage::Format_ARGB32_Premultiplied);
    if (cell.isNull())
        return std::nullopt;
    cell.fill(Qt::transparent);
    // The cell's pattern space, from the box's lower left corner a step each way, to its pixels.
    const QTransform cellPixels(width / xStep, 0, 0, -height / yStep, -box->left() * width / xStep,
                                (box->top() + yStep) * height / yStep);
    {
        // With a box starting at (0, 0), steps of 10 and a cell of 20 by 20 pixels, cellPixels
        // takes (0, 0) to (0, 20) and (0, 10) to (0, 0): y is turned over because image rows run
        // down. The painter's block ends before the pixels are read below.
        QPainter painter(&cell);
        painter.setRenderHint(QPainter::Antialiasing, true);
        QPainterPath clip;
        clip.addRect(*box);
        const QByteArray data = stream->decodedData();
        for (int i = 0; i < wraps[0]; ++i)
            for (int j = 0; j < wraps[1]; ++j) {
                // Copy i, j is moved back by that many steps, bringing what sticks out past the
                // first step into the cell. With a box 25 wide and a step of 10, copy 2 puts x
                // from 20 to 25 at 0 to 5. The clip to the box moves along with it.
                painter.setTransform(QTransform::fromTranslate(-i * xStep, -j * yStep) * cellPixels);
                // The cell starts from a default graphics state, not the one in force at the fill.
                // If one copy fails the whole tile is dropped and nothing is cached.
                if (!paintNested(event, painter, data, kvpdf::markpatterns::resourcesOf(dictionary, event), KVPDFGraphicsState(),
                                 clip))
                    return std::nullopt;
            }
    }
    if (uncoloured) {
        // Only where the cell paints counts: it paints there in the colour scn gave.
        for (int y = 0; y < height; ++y) {
            auto *row = reinterpret_cast<QRgb *>(cell.scanLine(y));
            for (int x = 0; x < width; ++x) {
                // The image is premultiplied, so the shade has to be scaled by the coverage: grey
                // 100 at alpha 128 is stored as 50. The colours the cell set itself are
                // overwritten.
                const int alpha = qAlpha(row[x]), shade = *grey * alpha / 255;
                row[x] = qRgba(shade, shade, shade, alpha);
            }
        }
    }
    QBrush brush;
    if (fine) {
        double sum = 0, alpha = 0;
        for (int y = 0; y < height; ++y) {
            const auto *row = reinterpret_cast<const QRgb *>(cell.constScanLine(y));
            for (int x = 0; x < width; ++x) {
                sum += qRed(row[x]);
                alpha += qAlpha(row[x]);
            }
        }
        // The sums are of premultiplied values, so their ratio is the shade weighted by coverage.
        // Half the pixels opaque black and half clear give shade 0 at alpha 128. An empty cell
        // takes the 255 branch, which avoids dividing by zero, and its alpha is 0.
        const int shade = alpha > 0 ? std::clamp(int(std::lround(sum * 255 / alpha)), 0, 255) : 255;
        brush = QBrush(QColor(shade, shade, shade, std::clamp(int(std::lround(alpha / (double(width) * height))), 0, 255)));
    } else {
        brush = QBrush(cell);
        // From cell pixels back to pattern space, then into the space the painter fills in;
        // QPainter adds its own transform when it draws with the brush.
        brush.setTransform(cellPixels.inverted() * space);
    }
    m_tiles.push_back({pattern, space, grey, brush});
    return brush;
}

// Brings m_softMask in line with the graphics state a gs operator names. True means the mask is
// now right, including when the entry has no SMask and the old mask stays; false means it could
// not be worked out.
bool KVPDFMarkPainter::updateSoftMask(const KVPDFContentEvent &event)
{
    try {
        auto state = kv_cast<KVPDFObjectDictionary>(event.resource("ExtGState", event.name(0)));
        const KVPDFObjectPtr entry = state ? state->resolvedObjectForKey("SMask") : nullptr;
        if (!entry)
            return true;
        // A name clears the mask whatever it says, but only None counts as understood.
        if (auto name = kv_cast<KVPDFObjectName>(entry)) {
            m_softMask.reset();
            return name->bytes() == "None";
        }
        // The mask is placed by the CTM in force at the gs operator, not by later ones, so the CTM
        // is half of the cache key: the same state set under another CTM gets its own picture.
        const QTransform ctm = m_keeper.state().CTM;
        for (const Mask &mask : m_masks)
            if (mask.state == state && mask.ctm == ctm) {
                m_softMask = mask.picture;
                return true;
            }
        auto dictionary = kv_cast<KVPDFObjectDictionary>(entry);
        auto group = dictionary ? kv_cast<KVPDFObjectStream>(kvpdfImageEntry(*dictionary, "G")) : nullptr;
        auto kind = dictionary ? kv_cast<KVPDFObjectName>(kvpdfImageEntry(*dictionary, "S")) : nullptr;
        const QPaintDevice *device = m_painter.device();
        if (!group || !group->dictionary() || !kind || (kind->bytes() != "Luminosity" && kind->bytes() != "Alpha") || !device)
            return false;
        const bool luminosity = kind->bytes() == "Luminosity";
        KVPDFObjectDictionary &groupDictionary = *group->dictionary();

        // A luminosity mask shows the group over its backdrop colour (black unless BC says
        // otherwise), an alpha mask the group's coverage alone.
        int backdrop = 0;
        if (auto colour = kv_cast<KVPDFObjectArray>(kvpdfImageEntry(*dictionary, "BC"))) {
            std::vector<double> components;
            for (size_t k = 0; k < colour->count(); ++k) {
                const KVPDFObjectPtr element = kvpdfImageElement(*colour, k);
                components.push_back(kvIsNumber(element) ? element->realValue() : 0);
            }
            auto attributes = kv_cast<KVPDFObjectDictionary>(kvpdfImageEntry(groupDictionary, "Group"));
            const std::optional<KVPDFGreyColourSpace> space =
                attributes
                    ? KVPDFGreyColourSpace::read(kvpdfImageEntry(*attributes, "CS"), kvpdf::markpatterns::colourSpaces(event))
                    : std::nullopt;
            // The components are read in the group's own space when their number fits it.
            // Otherwise 1, 3 or 4 of them are taken as plain colour, and another number leaves the
            // backdrop black.
            if (space && int(components.size()) == space->components())
                backdrop = space->grey(components).value_or(0);
            else if (components.size() == 1 || components.size() == 3 || components.size() == 4)
                backdrop = kvpdfPlainGrey(components);
        }
        // The transfer function from what the group shows to what the mask lets through.
        std::array<uint8_t, 256> transfer{};
        const KVPDFObjectPtr function = kvpdfImageEntry(*dictionary, "TR");
        // A name for TR is taken as the identity, leaving `read` null; a function object that
        // cannot be read fails the mask.
        const std::shared_ptr<const KVPDFFunction> read =
            function && !kv_cast<KVPDFObjectName>(function) ? KVPDFFunction::read(function, 1, 1) : nullptr;
        if (function && !kv_cast<KVPDFObjectName>(function) && !read)
            return false;
        // The function is run once for each of the 256 levels rather than for each pixel. One that
        // gives 1 - x turns level 64 into 191.
        for (size_t k = 0; k < transfer.size(); ++k) {
            double value = double(k) / 255;
            if (read)
                read->evaluate(std::span<const double>(&value, 1), std::span<double>(&value, 1));
            transfer[k] = uint8_t(std::clamp(int(std::lround(value * 255)), 0, 255));
        }

        // The mask is as large as the device and drawn under the same transform, so its pixels
        // match the device's one for one.
        QImage shown(device->width(), device->height(), QImage::Format_ARGB32_Premultiplied);
        if (shown.isNull())
            return false;
        // For luminosity the backdrop is opaque, so red can be read below as the grey itself
        // without undoing premultiplication. For alpha the picture must start clear, or the
        // coverage would be full everywhere.
        shown.fill(luminosity ? QColor(backdrop, backdrop, backdrop) : QColor(Qt::transparent));
        KVPDFGraphicsState initial;
        initial.CTM = kvpdf::markpatterns::matrixEntry(groupDictionary, "Matrix") * ctm;
        QPainterPath clip;
        // The box is mapped as a polygon, not as a rectangle, so a turned or slanted group is
        // clipped to its true shape and not to the larger upright box around it.
        if (const std::optional<QRectF> box = kvpdf::markpatterns::boxEntry(groupDictionary))
            clip.addPolygon(initial.CTM.map(QPolygonF(*box)));
        else
            clip.addRect(clipBounds());
        clip.closeSubpath();
        {
            QPainter painter(&shown);
            painter.setRenderHints(m_painter.renderHints());
            painter.setTransform(m_painter.transform());
            if (!paintNested(event, painter, group->decodedData(), kvpdf::markpatterns::resourcesOf(groupDictionary, event),
                             initial, clip))
                return false;
        }
        auto picture = std::make_shared<QImage>(shown.size(), QImage::Format_Grayscale8);
        for (int y = 0; y < shown.height(); ++y) {
            const auto *in = reinterpret_cast<const QRgb *>(shown.constScanLine(y));
            uint8_t *out = picture->scanLine(y);
            // Pixels the group left alone go through the table too: without BC or TR they give 0
            // in both kinds of mask, while an inverting TR makes them 255.
            for (int x = 0; x < shown.width(); ++x)
                out[x] = transfer[luminosity ? qRed(in[x]) : qAlpha(in[x])];
        }
        m_softMask = picture;
        // The cache and m_softMask share one picture, so it must not be changed in place once
        // stored. Masks that failed are not stored and are tried again next time.
        m_masks.push_back({state, ctm, picture});
        return true;
    } catch (const FolivoException &) {
        return false;
    }
}

// Runs `data` through a keeper and mark painter of its own, drawing on the `painter` given. `clip`
// is in the space `initial.CTM` leads into. This painter's state, patterns and soft mask are not
// passed on; the image cache is, so an image decoded for one copy of a cell serves the next.
bool KVPDFMarkPainter::paintNested(const KVPDFContentEvent &event, QPainter &painter, const QByteArray &data,
                                   const std::shared_ptr<KVPDFObjectDictionary> &resources, const KVPDFGraphicsState &initial,
                                   const QPainterPath &clip)
{
    // The depth limit is what ends a pattern whose cell paints with itself, or a group that sets
    // its own mask, since each level comes back through here.
    if (m_nesting + 1 > kMaxNesting)
        return false;
    KVPDFGraphicsStateKeeper keeper(initial);
    KVPDFMarkPainter marks(keeper, painter, m_nesting + 1, m_images);
    marks.m_clip = clip;
    // The keeper is listed ahead of the painter because the painter reads the state an operator
    // has just set.
    KVPDFContentSinkList sinks({&keeper, &marks});
    KVPDFContentInterpreter interpreter(sinks, event.context);
    interpreter.interpret(data, resources);
    // Giving up part way leaves a partial drawing on `painter`, so on false the callers throw
    // their image away.
    return !marks.gaveUp();
}
