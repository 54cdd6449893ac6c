// The mark painter's reading of an image's samples: in grey at their own size, with its soft
// mask's, for the plain kinds of image it paints (KVPDFMarkPainter.h); others are the imager's.
#include "KVPDFMarkPainter.h"
#include "KVPDFMarkPainter_shared.h"

#include "KVPDFGreyColour.h"
#include "KVPDFImage.h"
#include "KVPDFObjectArray.h"
#include "KVPDFObjectBoolean.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectName.h"
#include "KVPDFObjectStream.h"
#include "KVPDFObjectString.h"

#include <QImage>

#include <algorithm>
#include <cmath>
#include <vector>

// Named, not anonymous: the library compiles in batches of several sources.
namespace kvpdf::marks {

// The largest image decoded here; a larger one is left to the imager.
constexpr qint64 kMaxImagePixels = qint64(64) << 20;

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

} // namespace kvpdf::marks
