#include "KVPDFMarkPainter.h"

#include "KVPDFExceptions.h"
#include "KVPDFGreyColour.h"
#include "KVPDFImage.h"
#include "KVPDFObjectArray.h"
#include "KVPDFObjectBoolean.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectName.h"
#include "KVPDFObjectStream.h"
#include "KVPDFObjectString.h"
#include "KVPDFPage.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <numeric>
#include <cmath>
#include <vector>

// Named, not anonymous: the library compiles in batches of several sources.
namespace kvpdf::marks {

double unit(double value) { return std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0; }

// Whether a rectangle of pixels can be rounded to whole pixels: finite and near the picture.
bool withinReach(const QRectF &pixels)
{
    const auto near = [](double v) { return std::isfinite(v) && std::fabs(v) < 1e6; };
    return near(pixels.left()) && near(pixels.right()) && near(pixels.top()) && near(pixels.bottom());
}

// The largest image decoded here; a larger one is left to the imager.
constexpr qint64 kMaxImagePixels = qint64(64) << 20;
// The most pixels an image shrunk one way is scaled to, for a part of it grown the other way
// past any picture's size: past it, it is drawn as an image that is not shrunk.
constexpr qint64 kMaxShownPixels = qint64(4) << 20;

// A whole number entry, or -1 when it is missing, not a number or out of int's range.
int wholeEntry(KVPDFObjectDictionary &dictionary, QByteArrayView key)
{
    const KVPDFObjectPtr value = kvpdfImageEntry(dictionary, key);
    if (!kvIsNumber(value))
        return -1;
    const double number = value->realValue();
    return std::isfinite(number) && number >= 0 && number <= 1e9 && number == std::trunc(number) ? int(number) : -1;
}

// The image's one filter by name: empty for none, none for a chain or a filter that is no name.
std::optional<QByteArray> filterName(KVPDFObjectDictionary &dictionary)
{
    KVPDFObjectPtr filter = kvpdfImageEntry(dictionary, "Filter");
    if (auto array = kv_cast<KVPDFObjectArray>(filter))
        filter = array->count() == 1 ? kvpdfImageElement(*array, 0) : array->count() == 0 ? nullptr : filter;
    if (!filter)
        return QByteArray();
    const auto name = kv_cast<KVPDFObjectName>(filter);
    return name ? std::optional<QByteArray>(name->bytes()) : std::nullopt;
}

// The image's samples, `rowBytes` a row, rows from the top: none unless it is unfiltered or
// Flate-compressed and whole.
std::optional<QByteArray> plainSamples(KVPDFObjectStream &stream, const QByteArray &filter, qsizetype rowBytes, int height)
{
    if (!filter.isEmpty() && filter != "FlateDecode" && filter != "Fl")
        return std::nullopt;
    QByteArray samples = stream.decodedData();
    if (!stream.decodeComplete() || samples.size() < rowBytes * height)
        return std::nullopt;
    return samples;
}

// The greys of `colours` (0xRRGGBB each) as Qt turns them grey when it draws them into a grey
// picture, as the imager draws them.
std::vector<uint8_t> greysOf(const std::vector<QRgb> &colours)
{
    QImage rgb(int(colours.size()), 1, QImage::Format_RGB32);
    std::copy(colours.begin(), colours.end(), reinterpret_cast<QRgb *>(rgb.scanLine(0)));
    const QImage grey = rgb.convertToFormat(QImage::Format_Grayscale8);
    return std::vector<uint8_t>(grey.constScanLine(0), grey.constScanLine(0) + colours.size());
}

// A colour of `components` 8-bit components (1, 3 or 4) as RGB: CMYK by its plain complement,
// as kvpdfPlainGrey turns it.
QRgb rgbOf(const uint8_t *in, int components)
{
    switch (components) {
    case 1: return qRgb(in[0], in[0], in[0]);
    case 3: return qRgb(in[0], in[1], in[2]);
    default: {
        const int white = 255 - in[3];
        return qRgb((255 - in[0]) * white / 255, (255 - in[1]) * white / 255, (255 - in[2]) * white / 255);
    }
    }
}

// The image's samples, 8 bits a component, `components` a pixel, rows from the top: none
// unless it is unfiltered, Flate-compressed or a JPEG of one or three components, whole.
std::optional<QImage> greyPicture(KVPDFObjectStream &stream, int width, int height, int components)
{
    const std::optional<QByteArray> filter = filterName(*stream.dictionary());
    if (!filter)
        return std::nullopt;
    if (*filter == "DCTDecode" || *filter == "DCT") {
        if (components == 4)
            return std::nullopt; // Adobe's inverted CMYK is not told apart here
        QImage decoded = QImage::fromData(stream.rawData(), "JPEG");
        if (decoded.isNull() || decoded.width() != width || decoded.height() != height)
            return std::nullopt;
        return decoded.convertToFormat(QImage::Format_Grayscale8);
    }
    const qsizetype rowBytes = qsizetype(width) * components;
    const std::optional<QByteArray> samples = plainSamples(stream, *filter, rowBytes, height);
    if (!samples)
        return std::nullopt;
    const auto *bytes = reinterpret_cast<const uint8_t *>(samples->constData());
    // Grey as Qt turns an RGB image grey when it is drawn into a grey picture, as the imager
    // draws it: by its luminance (kvpdfGreyOfRGB).
    if (components == 1) {
        QImage grey(width, height, QImage::Format_Grayscale8);
        if (grey.isNull())
            return std::nullopt;
        for (int y = 0; y < height; ++y)
            std::copy_n(bytes + y * rowBytes, width, grey.scanLine(y));
        return grey;
    }
    // Through RGB32: Qt turns RGB888 grey by other weights than those it draws with.
    QImage rgb(width, height, QImage::Format_RGB32);
    if (rgb.isNull())
        return std::nullopt;
    for (int y = 0; y < height; ++y) {
        const uint8_t *in = bytes + y * rowBytes;
        auto *out = reinterpret_cast<QRgb *>(rgb.scanLine(y));
        for (int x = 0; x < width; ++x, in += components)
            out[x] = rgbOf(in, components);
    }
    return rgb.convertToFormat(QImage::Format_Grayscale8);
}

// An indexed image's picture in grey: each sample, mapped through the Decode array to an index
// (rounded, and held to hival as the imager holds it), takes the grey of its entry in the
// lookup table. None unless the base is a plain space, hival lies in 0..255 and the table holds
// all of its hival + 1 entries (the imager pads a short stream with zeros but refuses a short
// string: either is left to it), the depth is 1, 2, 4 or 8 and the samples are whole.
std::optional<QImage> indexedPicture(KVPDFObjectStream &stream, KVPDFObjectArray &space, int width, int height, int depth)
{
    if (space.count() != 4 || (depth != 1 && depth != 2 && depth != 4 && depth != 8))
        return std::nullopt;
    const int components = kvpdfPlainComponents(kvpdfImageElement(space, 1));
    const KVPDFObjectPtr high = kvpdfImageElement(space, 2);
    if (components == 0 || !kvIsNumber(high))
        return std::nullopt;
    const double hival = high->realValue();
    if (!(hival >= 0 && hival <= 255) || hival != std::trunc(hival))
        return std::nullopt;
    const int entries = int(hival) + 1;
    const KVPDFObjectPtr lookupEntry = kvpdfImageElement(space, 3);
    QByteArray lookup;
    if (auto string = kv_cast<KVPDFObjectString>(lookupEntry))
        lookup = string->stringData();
    else if (auto lookupStream = kv_cast<KVPDFObjectStream>(lookupEntry)) {
        lookup = lookupStream->decodedData();
        if (!lookupStream->decodeComplete())
            return std::nullopt;
    } else
        return std::nullopt;
    if (lookup.size() < qsizetype(entries) * components)
        return std::nullopt;

    // The index each sample value stands for, by the Decode array ([0 2^depth - 1] unless given).
    const int maxSample = (1 << depth) - 1;
    double low = 0, span = maxSample;
    if (const KVPDFObjectPtr decodeEntry = kvpdfImageEntry(*stream.dictionary(), "Decode")) {
        auto decode = kv_cast<KVPDFObjectArray>(decodeEntry);
        if (!decode || decode->count() != 2)
            return std::nullopt;
        const KVPDFObjectPtr from = kvpdfImageElement(*decode, 0), to = kvpdfImageElement(*decode, 1);
        if (!kvIsNumber(from) || !kvIsNumber(to) || !std::isfinite(from->realValue()) || !std::isfinite(to->realValue()))
            return std::nullopt;
        low = from->realValue();
        span = to->realValue() - low;
    }
    const auto *table = reinterpret_cast<const uint8_t *>(lookup.constData());
    std::vector<QRgb> colours(size_t(maxSample) + 1);
    for (int sample = 0; sample <= maxSample; ++sample) {
        const double index = std::floor(low + sample * span / maxSample + 0.5);
        const int entry = std::isfinite(index) ? int(std::clamp(index, 0.0, double(entries - 1))) : 0;
        colours[size_t(sample)] = rgbOf(table + qsizetype(entry) * components, components);
    }
    const std::vector<uint8_t> greys = greysOf(colours);

    const std::optional<QByteArray> filter = filterName(*stream.dictionary());
    if (!filter)
        return std::nullopt;
    const qsizetype rowBytes = (qsizetype(width) * depth + 7) / 8;
    const std::optional<QByteArray> samples = plainSamples(stream, *filter, rowBytes, height);
    if (!samples)
        return std::nullopt;
    QImage grey(width, height, QImage::Format_Grayscale8);
    if (grey.isNull())
        return std::nullopt;
    const auto *bytes = reinterpret_cast<const uint8_t *>(samples->constData());
    const int perByte = 8 / depth;
    for (int y = 0; y < height; ++y) {
        const uint8_t *in = bytes + y * rowBytes;
        uint8_t *out = grey.scanLine(y);
        if (depth == 8) {
            for (int x = 0; x < width; ++x)
                out[x] = greys[in[x]];
            continue;
        }
        // The leftmost sample in the high bits of each byte.
        for (int x = 0; x < width; ++x) {
            const int shift = 8 - depth * (x % perByte + 1);
            out[x] = greys[(in[x / perByte] >> shift) & maxSample];
        }
    }
    return grey;
}

// An image as the imager would show it: its samples in grey, and its soft mask's at the
// mask's own size (null for none); none when it is of a kind left to the imager (a stencil or
// colour-key mask, a Decode array or a depth other than 8 outside an indexed space, a colour
// space without a plain grey, another filter, a size past the limit).
std::optional<ImageSamples> imagePicture(KVPDFObjectStream &stream)
{
    if (!stream.dictionary())
        return std::nullopt;
    KVPDFObjectDictionary &dictionary = *stream.dictionary();
    const int width = wholeEntry(dictionary, "Width"), height = wholeEntry(dictionary, "Height");
    if (width <= 0 || height <= 0 || qint64(width) * height > kMaxImagePixels)
        return std::nullopt;
    const auto stencil = kv_cast<KVPDFObjectBoolean>(kvpdfImageEntry(dictionary, "ImageMask"));
    if ((stencil && stencil->boolValue()) || kvpdfImageEntry(dictionary, "Mask"))
        return std::nullopt;
    const KVPDFObjectPtr space = kvpdfImageEntry(dictionary, "ColorSpace");
    const int depth = wholeEntry(dictionary, "BitsPerComponent");
    std::optional<QImage> grey;
    auto spaceArray = kv_cast<KVPDFObjectArray>(space);
    const auto family = spaceArray && spaceArray->count() > 0 ? kv_cast<KVPDFObjectName>(kvpdfImageElement(*spaceArray, 0)) : nullptr;
    if (family && (family->bytes() == "Indexed" || family->bytes() == "I")) {
        grey = indexedPicture(stream, *spaceArray, width, height, depth);
    } else {
        const int components = kvpdfPlainComponents(space);
        if (components == 0 || depth != 8 || kvpdfImageEntry(dictionary, "Decode"))
            return std::nullopt;
        grey = greyPicture(stream, width, height, components);
    }
    if (!grey)
        return std::nullopt;
    const KVPDFObjectPtr maskEntry = kvpdfImageEntry(dictionary, "SMask");
    if (!maskEntry)
        return ImageSamples{std::move(*grey), QImage()};
    auto mask = kv_cast<KVPDFObjectStream>(maskEntry);
    if (!mask || !mask->dictionary() || kvpdfImageEntry(*mask->dictionary(), "Matte")
        || kvpdfImageEntry(*mask->dictionary(), "Decode") || wholeEntry(*mask->dictionary(), "BitsPerComponent") != 8)
        return std::nullopt;
    const int maskWidth = wholeEntry(*mask->dictionary(), "Width"), maskHeight = wholeEntry(*mask->dictionary(), "Height");
    if (maskWidth <= 0 || maskHeight <= 0 || qint64(maskWidth) * maskHeight > kMaxImagePixels)
        return std::nullopt;
    std::optional<QImage> alpha = greyPicture(*mask, maskWidth, maskHeight, 1);
    if (!alpha)
        return std::nullopt;
    return ImageSamples{std::move(*grey), std::move(*alpha)};
}

// `grey` under `alpha` (both 8-bit grey of one size), premultiplied as scaling and drawing want
// it; `grey` itself without an alpha.
QImage underAlpha(const QImage &grey, const QImage &alpha)
{
    if (alpha.isNull())
        return grey;
    QImage picture(grey.size(), QImage::Format_ARGB32_Premultiplied);
    if (picture.isNull())
        return picture;
    for (int y = 0; y < grey.height(); ++y) {
        const uint8_t *g = grey.constScanLine(y), *a = alpha.constScanLine(y);
        auto *out = reinterpret_cast<QRgb *>(picture.scanLine(y));
        for (int x = 0; x < grey.width(); ++x)
            out[x] = qPremultiply(qRgba(g[x], g[x], g[x], a[x]));
    }
    return picture;
}

// The image at its samples' size, its soft mask smoothed to that size.
QImage wholePicture(const ImageSamples &samples)
{
    if (samples.alpha.isNull() || samples.alpha.size() == samples.grey.size())
        return underAlpha(samples.grey, samples.alpha);
    return underAlpha(samples.grey, samples.alpha.scaled(samples.grey.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

// Where each of `to` pixels along an axis takes its samples from, of `from` samples, as the
// imager spreads them: shrinking, each pixel a run of whole samples, n or n + 1 of them (n =
// from / to), the longer runs spread evenly; growing, each sample over a run of n or n + 1
// pixels (n = to / from) the same way, so each pixel one sample.
struct SampleRun {
    int first, count;
};
// `total` cut into `parts` runs of n or n + 1 (n = total / parts), the longer runs spread evenly.
std::vector<int> evenRuns(int total, int parts)
{
    std::vector<int> counts;
    counts.reserve(size_t(parts));
    const int whole = total / parts, rest = total % parts;
    int carry = 0;
    for (int k = 0; k < parts; ++k) {
        carry += rest;
        const bool longer = carry >= parts;
        if (longer)
            carry -= parts;
        counts.push_back(longer ? whole + 1 : whole);
    }
    return counts;
}

std::vector<SampleRun> sampleRuns(int from, int to)
{
    std::vector<SampleRun> runs;
    runs.reserve(size_t(to));
    if (to <= from) {
        int first = 0;
        for (const int count : evenRuns(from, to)) {
            runs.push_back({first, count});
            first += count;
        }
    } else {
        int sample = 0;
        for (const int count : evenRuns(to, from))
            runs.insert(runs.end(), size_t(count), SampleRun{sample++, 1});
    }
    return runs;
}

// `grey` (8-bit grey) on `size` pixels as the imager scales an image it shows there, each axis
// by its runs (sampleRuns): each pixel the mean of the samples its runs take, rounded down. A
// null picture for another format or an empty size, or when memory runs out.
QImage imagerScaled(const QImage &grey, QSize size)
{
    if (grey.format() != QImage::Format_Grayscale8 || grey.isNull() || size.isEmpty())
        return QImage();
    QImage scaled(size, QImage::Format_Grayscale8);
    if (scaled.isNull())
        return scaled;
    const std::vector<SampleRun> across = sampleRuns(grey.width(), size.width());
    const std::vector<SampleRun> down = sampleRuns(grey.height(), size.height());
    std::vector<uint64_t> column(size_t(grey.width()));
    for (int y = 0; y < size.height(); ++y) {
        const SampleRun rows = down[size_t(y)];
        std::fill(column.begin(), column.end(), uint64_t(0));
        for (int r = rows.first; r < rows.first + rows.count; ++r) {
            const uint8_t *in = grey.constScanLine(r);
            for (int x = 0; x < grey.width(); ++x)
                column[size_t(x)] += in[x];
        }
        uint8_t *out = scaled.scanLine(y);
        for (int x = 0; x < size.width(); ++x) {
            const SampleRun columns = across[size_t(x)];
            uint64_t sum = 0;
            for (int c = columns.first; c < columns.first + columns.count; ++c)
                sum += column[size_t(c)];
            // The mean rounded down through a fixed-point reciprocal, to the imager's grey:
            // a white run of three samples comes out 254.
            const uint64_t reciprocal = (uint64_t(1) << 23) / (uint64_t(rows.count) * uint64_t(columns.count));
            out[x] = uint8_t(std::min<uint64_t>((sum * reciprocal) >> 23, 255));
        }
    }
    return scaled;
}

// The image on `size` pixels as the imager scales it there, its soft mask scaled there on its
// own; null when memory runs out.
QImage shownPicture(const ImageSamples &samples, QSize size)
{
    const QImage grey = imagerScaled(samples.grey, size);
    if (grey.isNull() || samples.alpha.isNull())
        return grey;
    // A mask grown both ways, under four times either way, the imager smooths, as Qt does.
    const QSize mask = samples.alpha.size();
    const bool smoothed = size.width() >= mask.width() && size.height() >= mask.height()
        && size.width() / mask.width() < 4 && size.height() / mask.height() < 4;
    const QImage alpha = smoothed ? samples.alpha.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                  : imagerScaled(samples.alpha, size);
    return alpha.isNull() ? alpha : underAlpha(grey, alpha);
}

// `pixels` of the picture as the imager fills them from `shown`, an image scaled to the size it
// takes with its first row's left corner at `corner`, its rows running `alongRow` and
// `downRows` on the picture: each pixel takes the pixel of `shown` its centre maps back into,
// held to the edges. Null when memory runs out or the image's square is flat.
QImage sampledThrough(const QImage &shown, const QRect &pixels, QPointF corner, QPointF alongRow, QPointF downRows)
{
    const double r00 = alongRow.x() / shown.width(), r01 = alongRow.y() / shown.width();
    const double r10 = downRows.x() / shown.height(), r11 = downRows.y() / shown.height();
    const double det = r00 * r11 - r01 * r10;
    if (!std::isfinite(det) || det == 0)
        return QImage();
    const double i00 = r11 / det, i01 = -r01 / det, i10 = -r10 / det, i11 = r00 / det;
    QImage laid(pixels.size(), shown.format());
    if (laid.isNull())
        return laid;
    const int depth = shown.depth() / 8;
    const auto held = [](double at, int size) { return std::isfinite(at) ? int(std::clamp(std::floor(at), 0.0, double(size - 1))) : 0; };
    for (int y = 0; y < pixels.height(); ++y) {
        uint8_t *out = laid.scanLine(y);
        const double cy = pixels.top() + y + 0.5 - corner.y();
        for (int x = 0; x < pixels.width(); ++x) {
            const double cx = pixels.left() + x + 0.5 - corner.x();
            const int column = held(cx * i00 + cy * i10, shown.width());
            const int row = held(cx * i01 + cy * i11, shown.height());
            std::copy_n(shown.constScanLine(row) + qsizetype(column) * depth, depth, out + qsizetype(x) * depth);
        }
    }
    return laid;
}

// A stroke's dashes as a pen takes them, in units of `unit` (page space), from the state's dash
// array in the stroke's own space (`scale` its CTM's mean scale); none for a solid line (no
// array, or one with a negative or non-finite length), an empty list for an array of nothing
// but zeros, which the imager paints nothing of. The pen's caps are flat, so a round or square
// cap's reach (half the line's own width each way, `unit` for a line of width 0) lengthens each
// dash and shortens each gap; a gap it closes leaves the line solid. An odd count repeats, as
// the dash array does.
std::optional<QList<qreal>> dashPattern(const KVPDFGraphicsState &state, double scale, double unit)
{
    const std::vector<float> &array = state.dashArray;
    if (array.empty() || !(unit > 0) || !std::isfinite(scale))
        return std::nullopt;
    double total = 0;
    for (const float length : array) {
        if (!std::isfinite(length) || length < 0)
            return std::nullopt;
        total += length;
    }
    if (!(total > 0))
        return QList<qreal>();
    if (!std::isfinite(total * scale / unit))
        return std::nullopt;
    const double lineWidth = std::isfinite(state.lineWidth) ? std::fabs(state.lineWidth) * scale : 0;
    const double reach = state.lineCap == 1 || state.lineCap == 2 ? (lineWidth > 0 ? lineWidth : unit) : 0;
    QList<qreal> pattern;
    for (size_t k = 0; k < array.size() * (array.size() % 2 ? 2 : 1); ++k) {
        const double length = double(array[k % array.size()]) * scale + (k % 2 ? -reach : reach);
        if (k % 2 && length <= 0)
            return std::nullopt;
        pattern.push_back(std::max(length, 0.0) / unit);
    }
    return pattern;
}

// The pixels the imager's stroke adjustment fills for a stroke `width` pixels wide of a path in
// pixels whose segments all run level or upright: each segment's bar, its sides at the nearest
// pixel edges (a pixel apart at the least), reaching past its ends by half the width where it
// meets the next segment or ends in a round or square cap. None for another path.
std::optional<std::vector<QRect>> snappedStroke(const QPainterPath &path, double width, int cap)
{
    if (!std::isfinite(width) || width <= 0 || width > 1e4)
        return std::nullopt;
    std::vector<QRect> bars;
    const double half = width / 2;
    const auto snap = [](double from, double to) {
        const double low = std::round(from), high = std::max(std::round(to), low + 1);
        return std::pair<int, int>(int(low), int(high));
    };
    for (int k = 0; k < path.elementCount();) {
        // One subpath: its points, and whether it ends where it began.
        std::vector<QPointF> points{path.elementAt(k)};
        int next = k + 1;
        for (; next < path.elementCount() && !path.elementAt(next).isMoveTo(); ++next) {
            const QPainterPath::Element e = path.elementAt(next);
            if (!e.isLineTo())
                return std::nullopt;
            points.emplace_back(e);
        }
        k = next;
        const bool closed = points.size() > 2 && points.front() == points.back();
        for (size_t j = 1; j < points.size(); ++j) {
            const QPointF a = points[j - 1], b = points[j];
            if (a.x() != b.x() && a.y() != b.y())
                return std::nullopt;
            if (a == b)
                continue;
            const bool joinedBefore = j > 1 || closed, joinedAfter = j + 1 < points.size() || closed;
            const double before = joinedBefore || cap != 0 ? half : 0, after = joinedAfter || cap != 0 ? half : 0;
            QRectF bar;
            if (a.y() == b.y()) {
                const double left = std::min(a.x(), b.x()) - (a.x() < b.x() ? before : after);
                const double right = std::max(a.x(), b.x()) + (a.x() < b.x() ? after : before);
                bar = QRectF(QPointF(left, a.y() - half), QPointF(right, a.y() + half));
            } else {
                const double top = std::min(a.y(), b.y()) - (a.y() < b.y() ? before : after);
                const double bottom = std::max(a.y(), b.y()) + (a.y() < b.y() ? after : before);
                bar = QRectF(QPointF(a.x() - half, top), QPointF(a.x() + half, bottom));
            }
            if (!withinReach(bar))
                return std::nullopt;
            const auto [left, right] = snap(bar.left(), bar.right());
            const auto [top, bottom] = snap(bar.top(), bar.bottom());
            bars.emplace_back(QPoint(left, top), QPoint(right - 1, bottom - 1));
        }
    }
    if (bars.empty())
        return std::nullopt;
    return bars;
}

// Whether every segment of the path runs level or upright (no curves, no slants).
bool isLevelOrUpright(const QPainterPath &path)
{
    for (int k = 1; k < path.elementCount(); ++k) {
        const QPainterPath::Element e = path.elementAt(k);
        if (e.isMoveTo())
            continue;
        if (!e.isLineTo())
            return false;
        const QPainterPath::Element from = path.elementAt(k - 1);
        if (e.x != from.x && e.y != from.y)
            return false;
    }
    return true;
}

bool isImage(const std::shared_ptr<KVPDFObjectStream> &object)
{
    if (!object || !object->dictionary())
        return false;
    try {
        auto subtype = kv_cast<KVPDFObjectName>(object->dictionary()->resolvedObjectForKey("Subtype"));
        return subtype && subtype->bytes() == "Image";
    } catch (const FolivoException &) {
        return true; // unreadable: assume the worst
    }
}

} // namespace kvpdf::marks

KVPDFMarkPainter::KVPDFMarkPainter(const KVPDFGraphicsStateKeeper &keeper, QPainter &painter)
    : KVPDFMarkPainter(keeper, painter, 0, std::make_shared<Images>())
{
}

KVPDFMarkPainter::KVPDFMarkPainter(const KVPDFGraphicsStateKeeper &keeper, QPainter &painter, int nesting,
                                   std::shared_ptr<Images> images)
    : m_keeper(keeper), m_painter(painter), m_nesting(nesting), m_patternSpaces{keeper.state().CTM}, m_images(std::move(images))
{
}

std::optional<int> KVPDFMarkPainter::greyOf(const KVColor &colour, KVPDFColorSpace space)
{
    switch (space) {
    case KVPDFColorSpace::DeviceGray:
    case KVPDFColorSpace::DeviceRGB:
    case KVPDFColorSpace::DeviceCMYK:
    case KVPDFColorSpace::CalGray:
    case KVPDFColorSpace::CalRGB:
    case KVPDFColorSpace::ICCBased: break;
    default: return std::nullopt;
    }
    const std::span<const float> c = colour.components();
    switch (colour.space()) {
    case KVColor::Space::Gray: return kvpdfPlainGrey(std::array<double, 1>{c[0]});
    case KVColor::Space::RGB: return kvpdfPlainGrey(std::array<double, 3>{c[0], c[1], c[2]});
    case KVColor::Space::CMYK: return kvpdfPlainGrey(std::array<double, 4>{c[0], c[1], c[2], c[3]});
    case KVColor::Space::Invalid: break;
    }
    return std::nullopt;
}

void KVPDFMarkPainter::graphicsState(const KVPDFContentEvent &event)
{
    switch (event.op) {
    // The keeper has already saved or restored: the clips, patterns and masks follow its
    // saved states.
    case KVPDFContentOp::q:
        if (m_keeper.savedStates().size() > m_saved.size())
            m_saved.push_back({m_clip, m_softMask, m_fillPattern, m_strokePattern, m_fillBase, m_strokeBase});
        break;
    case KVPDFContentOp::Q:
        if (m_keeper.savedStates().size() < m_saved.size()) {
            Saved &saved = m_saved.back();
            m_clip = std::move(saved.clip);
            m_softMask = std::move(saved.softMask);
            m_fillPattern = std::move(saved.fill);
            m_strokePattern = std::move(saved.stroke);
            m_fillBase = std::move(saved.fillBase);
            m_strokeBase = std::move(saved.strokeBase);
            m_saved.pop_back();
            m_clipApplied = false;
        }
        break;
    case KVPDFContentOp::gs:
        if (!m_gaveUp && !updateSoftMask(event))
            m_gaveUp = true;
        break;
    default: break;
    }
}

void KVPDFMarkPainter::path(const KVPDFContentEvent &event)
{
    if (m_gaveUp)
        return;
    const QTransform &ctm = m_keeper.state().CTM;
    const auto at = [&](size_t k) { return ctm.map(QPointF(event.number(k), event.number(k + 1))); };
    switch (event.op) {
    case KVPDFContentOp::m: m_path.moveTo(at(0)); break;
    case KVPDFContentOp::l: m_path.lineTo(at(0)); break;
    case KVPDFContentOp::c: m_path.cubicTo(at(0), at(2), at(4)); break;
    case KVPDFContentOp::v: m_path.cubicTo(m_path.currentPosition(), at(0), at(2)); break;
    case KVPDFContentOp::y: m_path.cubicTo(at(0), at(2), at(2)); break;
    case KVPDFContentOp::h: m_path.closeSubpath(); break;
    case KVPDFContentOp::re: {
        const float x = event.number(0), y = event.number(1), w = event.number(2), h = event.number(3);
        m_path.moveTo(ctm.map(QPointF(x, y)));
        m_path.lineTo(ctm.map(QPointF(x + w, y)));
        m_path.lineTo(ctm.map(QPointF(x + w, y + h)));
        m_path.lineTo(ctm.map(QPointF(x, y + h)));
        m_path.closeSubpath();
        break;
    }
    case KVPDFContentOp::W: m_pendingClip = Qt::WindingFill; break;
    case KVPDFContentOp::WStar: m_pendingClip = Qt::OddEvenFill; break;
    case KVPDFContentOp::S: paint(event, false, true, Qt::WindingFill); break;
    case KVPDFContentOp::s:
        m_path.closeSubpath();
        paint(event, false, true, Qt::WindingFill);
        break;
    case KVPDFContentOp::f:
    case KVPDFContentOp::F: paint(event, true, false, Qt::WindingFill); break;
    case KVPDFContentOp::fStar: paint(event, true, false, Qt::OddEvenFill); break;
    case KVPDFContentOp::B: paint(event, true, true, Qt::WindingFill); break;
    case KVPDFContentOp::BStar: paint(event, true, true, Qt::OddEvenFill); break;
    case KVPDFContentOp::b:
        m_path.closeSubpath();
        paint(event, true, true, Qt::WindingFill);
        break;
    case KVPDFContentOp::bStar:
        m_path.closeSubpath();
        paint(event, true, true, Qt::OddEvenFill);
        break;
    case KVPDFContentOp::n: endPath(); break;
    default: break;
    }
}

void KVPDFMarkPainter::paint(const KVPDFContentEvent &event, bool fill, bool stroke, Qt::FillRule rule)
{
    const KVPDFGraphicsState &state = m_keeper.state();
    const bool fillPattern = fill && state.nonstrokeColorSpace == KVPDFColorSpace::Pattern;
    const bool strokePattern = stroke && state.strokeColorSpace == KVPDFColorSpace::Pattern;
    const std::optional<int> fillGrey =
        fill && !fillPattern ? greyOf(state.nonstrokeColor, state.nonstrokeColorSpace) : std::nullopt;
    const std::optional<int> strokeGrey =
        stroke && !strokePattern ? greyOf(state.strokeColor, state.strokeColorSpace) : std::nullopt;
    if ((fill && !fillPattern && !fillGrey) || (stroke && !strokePattern && !strokeGrey)) {
        m_gaveUp = true;
        return;
    }
    if (!m_path.isEmpty()) {
        m_path.setFillRule(rule);
        // A rectangle fills the pixels the imager snaps it to.
        QPainterPath area = m_path;
        if (const std::optional<QRect> snapped = fill ? snappedRectangle(m_path) : std::nullopt) {
            area = QPainterPath();
            area.addPolygon(m_painter.transform().inverted().map(QPolygonF(QRectF(*snapped))));
            area.closeSubpath();
        }
        if (fill && fillPattern && !fillWithPattern(event, area, m_fillPattern, kvpdf::marks::unit(state.ca))) {
            m_gaveUp = true;
            return;
        }
        if (fill && fillGrey)
            paintMasked(area.controlPointRect(), [&](QPainter &painter) {
                painter.setOpacity(kvpdf::marks::unit(state.ca));
                painter.fillPath(area, QColor(*fillGrey, *fillGrey, *fillGrey));
                painter.setOpacity(1);
            });
        if (stroke) {
            // The stroke's width in page space: the CTM's mean scale. A line thinner than a
            // pixel of the picture is painted a pixel wide. Level and upright ones at their full
            // darkness, unsmoothed, as the imager's stroke adjustment widens a hairline rule to
            // a whole pixel; slanted and curved ones smoothed, as the imager leaves them, so one
            // passing between two pixels darkens both.
            const QTransform &ctm = state.CTM;
            const double scale = std::sqrt(std::fabs(ctm.m11() * ctm.m22() - ctm.m12() * ctm.m21()));
            const QTransform &toPixels = m_painter.transform();
            const double perPixel = std::sqrt(std::fabs(toPixels.m11() * toPixels.m22() - toPixels.m12() * toPixels.m21()));
            const double pixel = perPixel > 0 && std::isfinite(perPixel) ? 1 / perPixel : 1;
            double width = std::isfinite(state.lineWidth) ? std::fabs(state.lineWidth) * scale : 0;
            const bool hairline = !(width >= pixel && std::isfinite(width));
            const int shade = strokePattern ? 0 : *strokeGrey;
            QPen pen(QColor(shade, shade, shade));
            pen.setCapStyle(Qt::FlatCap);
            pen.setJoinStyle(Qt::MiterJoin);
            // How much of a pixel a thin line's own width covers.
            const double across = hairline && width > 0 ? width / pixel : 0;
            if (hairline) {
                width = pixel;
                pen.setWidth(0);
                pen.setCosmetic(true);
            } else {
                pen.setWidthF(width);
            }
            // Dashes in the pen's units: a pixel for a hairline, its width otherwise.
            const std::optional<QList<qreal>> dashes = kvpdf::marks::dashPattern(state, scale, width);
            if (dashes && dashes->isEmpty()) {
                endPath();
                return;
            }
            if (dashes) {
                pen.setDashPattern(*dashes);
                if (std::isfinite(state.dashPhase))
                    pen.setDashOffset(double(state.dashPhase) * scale / width);
            }
            if (strokePattern) {
                // A pattern paints the area the stroke covers.
                QPen outline = pen;
                outline.setCosmetic(false);
                outline.setWidthF(width);
                QPainterPathStroker stroker(outline);
                if (!fillWithPattern(event, stroker.createStroke(m_path), m_strokePattern, kvpdf::marks::unit(state.CA))) {
                    m_gaveUp = true;
                    return;
                }
            } else if (const std::optional<std::vector<QRect>> bars =
                           !hairline && !dashes ? kvpdf::marks::snappedStroke(m_painter.transform().map(m_path), width / pixel,
                                                                              state.lineCap)
                                                : std::nullopt) {
                // A wide rule or frame, level and upright: the imager's stroke adjustment
                // rounds each side's edges to the nearest pixel edges, so a line a pixel and a
                // bit wide astride two pixels darkens one, not both, as smoothing would.
                const QRect reach = std::accumulate(bars->begin(), bars->end(), QRect(), [](const QRect &a, const QRect &b) { return a | b; });
                paintMasked(m_painter.transform().inverted().mapRect(QRectF(reach)), [&](QPainter &painter) {
                    painter.save();
                    painter.resetTransform();
                    painter.setRenderHint(QPainter::Antialiasing, false);
                    painter.setOpacity(kvpdf::marks::unit(state.CA));
                    QPainterPath area;
                    for (const QRect &bar : *bars)
                        area.addRect(bar);
                    area.setFillRule(Qt::WindingFill);
                    painter.fillPath(area, QColor(shade, shade, shade));
                    painter.restore();
                });
            } else {
                const bool rule = hairline && kvpdf::marks::isLevelOrUpright(m_path);
                const std::optional<QRect> hairlineClip = rule ? clipPixels() : std::nullopt;
                // A cosmetic pen turns each dash into whole pixels, darker than the imager's
                // smoothed dashes of a thin slanted line; at its own width (half a pixel at
                // the least, as the imager's smoothing darkens a sliver's pixels more than its
                // cover) each dash darkens the pixels it crosses as much as the imager's do.
                const double own = std::max(across, 0.5) * pixel;
                if (const std::optional<QList<qreal>> ownDashes =
                        dashes && hairline && !rule ? kvpdf::marks::dashPattern(state, scale, own) : std::nullopt;
                    ownDashes && !ownDashes->isEmpty()) {
                    pen.setCosmetic(false);
                    pen.setWidthF(own);
                    pen.setDashPattern(*ownDashes);
                    if (std::isfinite(state.dashPhase))
                        pen.setDashOffset(double(state.dashPhase) * scale / own);
                }
                paintMasked(m_path.controlPointRect().adjusted(-width, -width, width, width), [&](QPainter &painter) {
                    painter.save();
                    const QTransform base = painter.transform();
                    if (rule) {
                        // The imager's stroke adjustment rounds a thin line's edge to the
                        // nearest pixel edge and fills the pixel after it, so the line's
                        // upper (or left) edge picks the pixel: a line across a pixel's middle
                        // goes to the nearer of the two by its edge, not its centre. A line of
                        // width 0 stays on the pixel it passes through, as unsmoothed lines do.
                        // Qt draws an unsmoothed line on the pixel its coordinate falls in: moved
                        // half a pixel less half its width, it lands where the imager puts it.
                        // The imager's clip lets through the pixels a rectangle touches, so a
                        // frame drawn along its clip's edge stays.
                        painter.setRenderHint(QPainter::Antialiasing, false);
                        if (hairlineClip) {
                            painter.resetTransform();
                            painter.setClipRect(*hairlineClip);
                        }
                        const double nudge = state.lineWidth != 0 ? 0.5 - across / 2 : 0;
                        painter.setTransform(base * QTransform::fromTranslate(nudge, nudge));
                    }
                    painter.setOpacity(kvpdf::marks::unit(state.CA));
                    painter.strokePath(m_path, pen);
                    painter.restore();
                });
            }
        }
    }
    endPath();
}

void KVPDFMarkPainter::endPath()
{
    if (m_pendingClip && !m_gaveUp) {
        QPainterPath clip = m_path;
        clip.setFillRule(*m_pendingClip);
        clipTo(std::move(clip));
    }
    m_pendingClip.reset();
    m_path = QPainterPath();
}

void KVPDFMarkPainter::clipTo(QPainterPath clip)
{
    m_clip = m_clip ? m_clip->intersected(clip) : std::move(clip);
    m_clipApplied = false;
}

void KVPDFMarkPainter::applyClip()
{
    if (m_clipApplied)
        return;
    if (m_clip)
        m_painter.setClipPath(*m_clip);
    else
        m_painter.setClipping(false);
    m_clipApplied = true;
}

QRectF KVPDFMarkPainter::clipBounds() const
{
    QRectF visible;
    if (const QPaintDevice *device = m_painter.device(); device && m_painter.transform().isInvertible())
        visible = m_painter.transform().inverted().mapRect(QRectF(0, 0, device->width(), device->height()));
    return m_clip ? visible.intersected(m_clip->boundingRect()) : visible;
}

std::optional<QRect> KVPDFMarkPainter::snappedRectangle(const QPainterPath &path) const
{
    // One rectangle: a move and three or four lines (the last back to the start).
    const int count = path.elementCount();
    if (count < 4 || count > 5 || !path.elementAt(0).isMoveTo())
        return std::nullopt;
    const QPainterPath onDevice = m_painter.transform().map(path);
    const QRectF bounds = onDevice.boundingRect();
    for (int k = 0; k < count; ++k) {
        const QPainterPath::Element corner = onDevice.elementAt(k);
        if (k > 0 && !corner.isLineTo())
            return std::nullopt;
        if ((std::fabs(corner.x - bounds.left()) > 1e-6 && std::fabs(corner.x - bounds.right()) > 1e-6)
            || (std::fabs(corner.y - bounds.top()) > 1e-6 && std::fabs(corner.y - bounds.bottom()) > 1e-6))
            return std::nullopt;
    }
    if (!kvpdf::marks::withinReach(bounds))
        return std::nullopt;
    // Each edge to the nearest pixel edge, at least a pixel across.
    const auto snap = [](double from, double to) {
        const int low = int(std::floor(from + 0.5));
        const int high = std::max(int(std::floor(to + 0.5)), low + 1);
        return std::pair{low, high};
    };
    const auto [left, right] = snap(bounds.left(), bounds.right());
    const auto [top, bottom] = snap(bounds.top(), bounds.bottom());
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

std::optional<QRect> KVPDFMarkPainter::clipPixels() const
{
    if (!m_clip)
        return std::nullopt;
    const QPainterPath onDevice = m_painter.transform().map(*m_clip);
    const QRectF bounds = onDevice.boundingRect();
    for (int k = 0; k < onDevice.elementCount(); ++k) {
        const QPainterPath::Element corner = onDevice.elementAt(k);
        const bool onSide = std::fabs(corner.x - bounds.left()) < 1e-6 || std::fabs(corner.x - bounds.right()) < 1e-6;
        const bool onTopOrBottom = std::fabs(corner.y - bounds.top()) < 1e-6 || std::fabs(corner.y - bounds.bottom()) < 1e-6;
        if (!corner.isMoveTo() && !corner.isLineTo())
            return std::nullopt;
        if (!onSide || !onTopOrBottom)
            return std::nullopt;
    }
    return kvpdf::marks::withinReach(bounds) ? std::optional<QRect>(bounds.toAlignedRect()) : std::nullopt;
}

void KVPDFMarkPainter::paintMasked(const QRectF &bounds, const std::function<void(QPainter &)> &draw)
{
    if (!m_softMask) {
        applyClip();
        draw(m_painter);
        return;
    }
    // The pixels `draw` can reach, a pixel more each way for smoothed edges.
    const QRect pixels = m_painter.transform()
                             .mapRect(bounds.intersected(clipBounds()))
                             .toAlignedRect()
                             .adjusted(-1, -1, 1, 1)
                             .intersected(m_softMask->rect());
    if (pixels.isEmpty())
        return;
    if (m_layer.size() != m_softMask->size()) {
        m_layer = QImage(m_softMask->size(), QImage::Format_ARGB32_Premultiplied);
        if (m_layer.isNull())
            return;
    }
    for (int y = pixels.top(); y <= pixels.bottom(); ++y)
        std::fill_n(reinterpret_cast<QRgb *>(m_layer.scanLine(y)) + pixels.left(), pixels.width(), QRgb(0));
    {
        QPainter layer(&m_layer);
        layer.setRenderHints(m_painter.renderHints());
        layer.setClipRect(pixels);
        layer.setTransform(m_painter.transform());
        if (m_clip)
            layer.setClipPath(*m_clip, Qt::IntersectClip);
        draw(layer);
    }
    // Each pixel shows as much as the mask lets through.
    for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(m_layer.scanLine(y));
        const uint8_t *mask = m_softMask->constScanLine(y);
        for (int x = pixels.left(); x <= pixels.right(); ++x) {
            const uint32_t m = mask[x];
            if (m == 255 || row[x] == 0)
                continue;
            const QRgb p = row[x];
            row[x] = qRgba(int(qRed(p) * m / 255), int(qGreen(p) * m / 255), int(qBlue(p) * m / 255), int(qAlpha(p) * m / 255));
        }
    }
    m_painter.save();
    m_painter.resetTransform();
    m_painter.setClipping(false);
    m_painter.setOpacity(1);
    m_painter.drawImage(pixels.topLeft(), m_layer, pixels);
    m_painter.restore();
}

void KVPDFMarkPainter::textShow(const KVPDFContentEvent &)
{
    if (m_keeper.state().Tmode >= 4)
        m_textClip = true;
}

void KVPDFMarkPainter::textObject(const KVPDFContentEvent &event)
{
    // Text used as a clip lets paint through only inside its glyphs, which lie inside the runs'
    // boxes the analysis lays over the picture anyway: what is painted there counts for nothing.
    if (event.op == KVPDFContentOp::ET && m_textClip) {
        clipTo(QPainterPath());
        m_textClip = false;
    }
}

void KVPDFMarkPainter::xobject(const KVPDFContentEvent &, const QByteArray &, const std::shared_ptr<KVPDFObjectStream> &object)
{
    if (m_gaveUp || !kvpdf::marks::isImage(object))
        return;
    auto known = m_images->decoded.find(object);
    if (known == m_images->decoded.end()) {
        std::optional<kvpdf::marks::ImageSamples> decoded;
        try {
            decoded = kvpdf::marks::imagePicture(*object);
        } catch (const FolivoException &) {
            decoded.reset();
        }
        known = m_images->decoded.emplace(object, std::move(decoded)).first;
    }
    if (!known->second) {
        m_gaveUp = true;
        return;
    }
    const kvpdf::marks::ImageSamples &samples = *known->second;
    const QSize sampleSize = samples.grey.size();
    const QTransform &ctm = m_keeper.state().CTM;
    const QTransform unitToPixels = ctm * m_painter.transform();
    const double opacity = kvpdf::marks::unit(m_keeper.state().ca);
    const auto shownAt = [&](QSize size) -> const QImage & {
        QImage &scaled = m_images->shown[{object.get(), size.width(), size.height()}];
        if (scaled.isNull())
            scaled = kvpdf::marks::shownPicture(samples, size);
        return scaled;
    };

    // Lays `shown` on the picture through `place` (its pixels to the picture's), `pixels` the
    // picture's pixels it covers.
    const auto lay = [&](const QImage &shown, const QRect &pixels, const QTransform &place) {
        paintMasked(m_painter.transform().inverted().mapRect(QRectF(pixels)), [&](QPainter &painter) {
            const QTransform base = painter.transform();
            painter.setTransform(place);
            painter.setOpacity(opacity);
            painter.drawImage(QPoint(0, 0), shown);
            painter.setOpacity(1);
            painter.setTransform(base);
        });
    };
    // The image's own square onto the picture: its first row's left corner, the way along its
    // rows and the way down them.
    const QPointF corner(unitToPixels.m21() + unitToPixels.dx(), unitToPixels.m22() + unitToPixels.dy());
    const QPointF alongRow(unitToPixels.m11(), unitToPixels.m12()), downRows(-unitToPixels.m21(), -unitToPixels.m22());
    // Flatter than a millionth of a pixel, the imager draws nothing of it.
    if (!(std::fabs(alongRow.x() * downRows.y() - alongRow.y() * downRows.x()) >= 1e-6))
        return;
    const bool level = alongRow.y() == 0 && downRows.x() == 0;
    const bool turned = alongRow.x() == 0 && downRows.y() == 0;
    // An image with its edges level and upright on the picture, shrunk either way, is laid on
    // the pixels the imager fills for it (from the one its left or top edge falls in to the one
    // its right or bottom edge falls in), scaled as the imager scales it: averaged over runs of
    // whole samples. Averaged over each pixel's share of the samples instead, a diagram's thin
    // frames and a logo's letters came out one even grey on the light side of the threshold,
    // where the imager's drawing has some of their pixels dark.
    if (level || turned) {
        const QRectF square = QPolygonF({corner, corner + alongRow, corner + downRows, corner + alongRow + downRows}).boundingRect();
        if (kvpdf::marks::withinReach(square)) {
            const QRect pixels(QPoint(int(std::floor(square.left())), int(std::floor(square.top()))),
                               QPoint(int(std::floor(square.right())), int(std::floor(square.bottom()))));
            // The size the imager scales it to: its rows along the picture's, or turned across them.
            const QSize size = std::fabs(alongRow.x()) >= std::fabs(alongRow.y()) ? pixels.size() : pixels.size().transposed();
            const bool shrunk = size.width() < sampleSize.width() || size.height() < sampleSize.height();
            if (shrunk && qint64(size.width()) * size.height() <= kvpdf::marks::kMaxShownPixels) {
                const QImage &shown = shownAt(size);
                if (shown.isNull())
                    return;
                // Upright, its rows left to right: laid as it is, its first row on top or at the
                // bottom.
                if (level && alongRow.x() > 0) {
                    const bool flipped = downRows.y() < 0;
                    lay(shown, pixels,
                        flipped ? QTransform(1, 0, 0, -1, pixels.left(), pixels.top() + pixels.height())
                                : QTransform::fromTranslate(pixels.left(), pixels.top()));
                    return;
                }
                // Mirrored or turned: each pixel takes the scaled image's pixel its centre falls
                // in, mapped back through the image's own square, held to its edges.
                const QImage turnedOver = kvpdf::marks::sampledThrough(shown, pixels, corner, alongRow, downRows);
                if (!turnedOver.isNull())
                    lay(turnedOver, pixels, QTransform::fromTranslate(pixels.left(), pixels.top()));
                return;
            }
        }
    }

    // Otherwise the unit square the CTM places, its top row first, drawn at the size it takes
    // in the picture.
    const double across = std::hypot(unitToPixels.m11(), unitToPixels.m12());
    const double down = std::hypot(unitToPixels.m21(), unitToPixels.m22());
    if (!std::isfinite(across) || !std::isfinite(down))
        return;
    const QSize shown(std::clamp(int(std::ceil(across)), 1, sampleSize.width()),
                      std::clamp(int(std::ceil(down)), 1, sampleSize.height()));
    // Slanted, shrunk past half its samples, an image's thin dark strokes fall on other pixels
    // than where the imager puts them, some of them dark and some light: the page is the
    // imager's to draw.
    if (sampleSize.width() > 2 * shown.width() || sampleSize.height() > 2 * shown.height()) {
        m_gaveUp = true;
        return;
    }
    const QImage *picture = nullptr;
    if (shown != sampleSize) {
        picture = &shownAt(shown);
    } else {
        QImage &whole = m_images->whole[object.get()];
        if (whole.isNull())
            whole = kvpdf::marks::wholePicture(samples);
        picture = &whole;
    }
    if (picture->isNull())
        return;
    paintMasked(ctm.mapRect(QRectF(0, 0, 1, 1)), [&](QPainter &painter) {
        const QTransform base = painter.transform();
        painter.setTransform(QTransform(1.0 / shown.width(), 0, 0, -1.0 / shown.height(), 0, 1) * ctm * base);
        painter.setOpacity(opacity);
        painter.drawImage(QPointF(0, 0), *picture);
        painter.setOpacity(1);
        painter.setTransform(base);
    });
}

void KVPDFMarkPainter::inlineImage(const KVPDFContentEvent &, const KVPDFInlineImage &) { m_gaveUp = true; }

void KVPDFMarkPainter::formBegin(const KVPDFContentEvent &, const std::shared_ptr<KVPDFObjectStream> &form)
{
    m_patternSpaces.push_back(m_keeper.state().CTM);
    if (m_gaveUp || !form || !form->dictionary())
        return;
    QRectF box;
    try {
        box = KVPDFPage::getPDFRectFromArray(form->dictionary()->resolvedObjectForKey("BBox"));
    } catch (const FolivoException &) {
        return;
    }
    if (!box.isValid())
        return;
    QPainterPath clip;
    clip.addPolygon(m_keeper.state().CTM.map(QPolygonF(box)));
    clip.closeSubpath();
    clipTo(std::move(clip));
}

void KVPDFMarkPainter::formEnd(const KVPDFContentEvent &, const std::shared_ptr<KVPDFObjectStream> &)
{
    if (m_patternSpaces.size() > 1)
        m_patternSpaces.pop_back();
}
