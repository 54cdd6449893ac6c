#include "KVPDFMarkPainter.h"

#include "KVPDFExceptions.h"
#include "KVPDFImage.h"
#include "KVPDFObjectArray.h"
#include "KVPDFObjectBoolean.h"
#include "KVPDFObjectStream.h"
#include "KVPDFPage.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

double unit(float value) { return std::isfinite(value) ? std::clamp(double(value), 0.0, 1.0) : 0.0; }

// Qt's own weights, as a colour drawn into a grey picture is turned grey.
int greyOfRGB(double red, double green, double blue)
{
    return std::clamp(int(std::lround((red * 11 + green * 16 + blue * 5) / 32 * 255)), 0, 255);
}

// The grey of `components` values from 0 to 1 in a space of that many (grey, RGB or CMYK).
int greyOfComponents(const double *c, int components)
{
    switch (components) {
    case 1: return greyOfRGB(c[0], c[0], c[0]);
    case 3: return greyOfRGB(c[0], c[1], c[2]);
    default: {
        const double white = 1 - c[3];
        return greyOfRGB((1 - c[0]) * white, (1 - c[1]) * white, (1 - c[2]) * white);
    }
    }
}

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

// The components of an image's colour space that has a plain grey here, else 0.
int componentsOf(const KVPDFObjectPtr &space)
{
    if (auto name = kv_cast<KVPDFObjectName>(space)) {
        const QByteArray family = name->bytes();
        return family == "DeviceGray" || family == "G" ? 1 : family == "DeviceRGB" || family == "RGB" ? 3
            : family == "DeviceCMYK" || family == "CMYK"                                            ? 4
                                                                                                    : 0;
    }
    auto array = kv_cast<KVPDFObjectArray>(space);
    if (!array || array->count() < 2)
        return 0;
    auto family = kv_cast<KVPDFObjectName>(kvpdfImageElement(*array, 0));
    if (!family)
        return 0;
    if (family->bytes() == "CalGray")
        return 1;
    if (family->bytes() == "CalRGB")
        return 3;
    if (family->bytes() == "ICCBased") {
        auto profile = kv_cast<KVPDFObjectStream>(kvpdfImageElement(*array, 1));
        const int n = profile && profile->dictionary() ? wholeEntry(*profile->dictionary(), "N") : -1;
        return n == 1 || n == 3 || n == 4 ? n : 0;
    }
    return 0;
}

// The image's samples, 8 bits a component, `components` a pixel, rows from the top: none
// unless it is unfiltered, Flate-compressed or a JPEG of one or three components, whole.
std::optional<QImage> greyPicture(KVPDFObjectStream &stream, int width, int height, int components)
{
    KVPDFObjectDictionary &dictionary = *stream.dictionary();
    KVPDFObjectPtr filter = kvpdfImageEntry(dictionary, "Filter");
    if (auto array = kv_cast<KVPDFObjectArray>(filter))
        filter = array->count() == 1 ? kvpdfImageElement(*array, 0) : array->count() == 0 ? nullptr : filter;
    const auto filterName = kv_cast<KVPDFObjectName>(filter);
    if (filter && !filterName)
        return std::nullopt;
    QImage grey(width, height, QImage::Format_Grayscale8);
    if (grey.isNull())
        return std::nullopt;
    if (filterName && (filterName->bytes() == "DCTDecode" || filterName->bytes() == "DCT")) {
        if (components == 4)
            return std::nullopt; // Adobe's inverted CMYK is not told apart here
        QImage decoded = QImage::fromData(stream.rawData(), "JPEG");
        if (decoded.isNull() || decoded.width() != width || decoded.height() != height)
            return std::nullopt;
        return decoded.convertToFormat(QImage::Format_Grayscale8);
    }
    if (filterName && filterName->bytes() != "FlateDecode" && filterName->bytes() != "Fl")
        return std::nullopt;
    const QByteArray samples = stream.decodedData();
    const qsizetype rowBytes = qsizetype(width) * components;
    if (!stream.decodeComplete() || samples.size() < rowBytes * height)
        return std::nullopt;
    for (int y = 0; y < height; ++y) {
        const auto *in = reinterpret_cast<const uint8_t *>(samples.constData()) + y * rowBytes;
        uint8_t *out = grey.scanLine(y);
        for (int x = 0; x < width; ++x, in += components) {
            if (components == 1) {
                out[x] = in[0];
                continue;
            }
            if (components == 3) {
                // greyOfRGB's sum in whole numbers, rounded half up as lround rounds it.
                out[x] = uint8_t((in[0] * 11 + in[1] * 16 + in[2] * 5 + 16) >> 5);
                continue;
            }
            const double c[4] = {in[0] / 255.0, in[1] / 255.0, in[2] / 255.0, components == 4 ? in[3] / 255.0 : 0.0};
            out[x] = uint8_t(greyOfComponents(c, components));
        }
    }
    return grey;
}

// An image as the imager would show it, in grey with its soft mask as alpha; none when it is
// of a kind left to the imager (a stencil or colour-key mask, a Decode array, a depth other
// than 8, a colour space without a plain grey, another filter, a size past the limit).
std::optional<QImage> imagePicture(KVPDFObjectStream &stream)
{
    if (!stream.dictionary())
        return std::nullopt;
    KVPDFObjectDictionary &dictionary = *stream.dictionary();
    const int width = wholeEntry(dictionary, "Width"), height = wholeEntry(dictionary, "Height");
    if (width <= 0 || height <= 0 || qint64(width) * height > kMaxImagePixels)
        return std::nullopt;
    const auto stencil = kv_cast<KVPDFObjectBoolean>(kvpdfImageEntry(dictionary, "ImageMask"));
    if ((stencil && stencil->boolValue()) || kvpdfImageEntry(dictionary, "Mask") || kvpdfImageEntry(dictionary, "Decode")
        || wholeEntry(dictionary, "BitsPerComponent") != 8)
        return std::nullopt;
    const int components = componentsOf(kvpdfImageEntry(dictionary, "ColorSpace"));
    if (components == 0)
        return std::nullopt;
    std::optional<QImage> grey = greyPicture(stream, width, height, components);
    if (!grey)
        return std::nullopt;
    const KVPDFObjectPtr maskEntry = kvpdfImageEntry(dictionary, "SMask");
    if (!maskEntry)
        return grey;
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
    if (alpha->size() != grey->size())
        *alpha = alpha->scaled(grey->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Premultiplied, as scaling and drawing want it: no converted copy each time it is shown.
    QImage picture(width, height, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < height; ++y) {
        const uint8_t *g = grey->constScanLine(y), *a = alpha->constScanLine(y);
        auto *out = reinterpret_cast<QRgb *>(picture.scanLine(y));
        for (int x = 0; x < width; ++x)
            out[x] = qPremultiply(qRgba(g[x], g[x], g[x], a[x]));
    }
    return picture;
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

// A soft mask other than /None changes what shows in a way only a real drawing gives.
bool setsSoftMask(const KVPDFContentEvent &event)
{
    try {
        auto state = kv_cast<KVPDFObjectDictionary>(event.resource("ExtGState", event.name(0)));
        if (!state)
            return false;
        KVPDFObjectPtr mask = state->resolvedObjectForKey("SMask");
        if (!mask)
            return false;
        auto name = kv_cast<KVPDFObjectName>(mask);
        return !name || name->bytes() != "None";
    } catch (const FolivoException &) {
        return true;
    }
}

// Whether every segment of the path runs level or upright in page space (no curves).
bool isLevelOrUpright(const QPainterPath &path)
{
    for (int k = 1; k < path.elementCount(); ++k) {
        const QPainterPath::Element e = path.elementAt(k);
        if (e.type == QPainterPath::MoveToElement)
            continue;
        if (e.type != QPainterPath::LineToElement)
            return false;
        const QPainterPath::Element from = path.elementAt(k - 1);
        if (e.x != from.x && e.y != from.y)
            return false;
    }
    return true;
}

// ---- Shadings ----------------------------------------------------------------------------------

// The numbers of an array, none when it is missing or holds anything else.
std::optional<std::vector<double>> numbersOf(const KVPDFObjectPtr &object)
{
    auto array = kv_cast<KVPDFObjectArray>(object);
    if (!array)
        return std::nullopt;
    std::vector<double> numbers;
    for (size_t k = 0; k < array->count(); ++k) {
        const KVPDFObjectPtr value = kvpdfImageElement(*array, k);
        if (!kvIsNumber(value) || !std::isfinite(value->realValue()))
            return std::nullopt;
        numbers.push_back(double(value->realValue()));
    }
    return numbers;
}

double mapInto(double x, double from0, double from1, double to0, double to1)
{
    return from1 == from0 ? to0 : to0 + (x - from0) * (to1 - to0) / (from1 - from0);
}

// A function of one input (sampled, exponential or stitching; or an array of such with one
// output each): its outputs at t, appended to `out`; false for kinds left to the imager.
using OneInput = std::function<bool(double, std::vector<double> &)>;

std::optional<OneInput> oneInputFunction(const KVPDFObjectPtr &object, int depth);

// Each function of an array, none when one of them is left to the imager.
std::optional<std::vector<OneInput>> functionsOf(KVPDFObjectArray &array, int depth)
{
    std::vector<OneInput> parts;
    for (size_t k = 0; k < array.count(); ++k) {
        std::optional<OneInput> part = oneInputFunction(kvpdfImageElement(array, k), depth + 1);
        if (!part)
            return std::nullopt;
        parts.push_back(std::move(*part));
    }
    return parts;
}

std::optional<OneInput> oneInputFunction(const KVPDFObjectPtr &object, int depth)
{
    if (depth > 8)
        return std::nullopt;
    if (auto array = kv_cast<KVPDFObjectArray>(object)) {
        std::optional<std::vector<OneInput>> parts = functionsOf(*array, depth);
        if (!parts || parts->empty())
            return std::nullopt;
        return OneInput([parts = std::move(*parts)](double t, std::vector<double> &out) {
            for (const OneInput &part : parts)
                if (!part(t, out))
                    return false;
            return true;
        });
    }
    auto stream = kv_cast<KVPDFObjectStream>(object);
    std::shared_ptr<KVPDFObjectDictionary> dictionary = stream ? stream->dictionary() : kv_cast<KVPDFObjectDictionary>(object);
    if (!dictionary)
        return std::nullopt;
    const int type = wholeEntry(*dictionary, "FunctionType");
    const std::optional<std::vector<double>> domain = numbersOf(kvpdfImageEntry(*dictionary, "Domain"));
    if (!domain || domain->size() != 2)
        return std::nullopt;
    const double d0 = (*domain)[0], d1 = (*domain)[1];
    const auto clampIn = [](double x, double a, double b) { return std::clamp(x, std::min(a, b), std::max(a, b)); };
    const std::optional<std::vector<double>> range = numbersOf(kvpdfImageEntry(*dictionary, "Range"));
    if (type == 2) {
        const std::vector<double> c0 = numbersOf(kvpdfImageEntry(*dictionary, "C0")).value_or(std::vector<double>{0});
        const std::vector<double> c1 = numbersOf(kvpdfImageEntry(*dictionary, "C1")).value_or(std::vector<double>{1});
        const KVPDFObjectPtr exponent = kvpdfImageEntry(*dictionary, "N");
        if (c0.size() != c1.size() || c0.empty() || !kvIsNumber(exponent))
            return std::nullopt;
        const double n = exponent->realValue();
        return OneInput([=](double t, std::vector<double> &out) {
            const double x = std::pow(clampIn(t, d0, d1), n);
            if (!std::isfinite(x))
                return false;
            for (size_t k = 0; k < c0.size(); ++k) {
                double y = c0[k] + x * (c1[k] - c0[k]);
                if (range && range->size() >= 2 * (k + 1))
                    y = clampIn(y, (*range)[2 * k], (*range)[2 * k + 1]);
                out.push_back(y);
            }
            return true;
        });
    }
    if (type == 3) {
        auto functions = kv_cast<KVPDFObjectArray>(kvpdfImageEntry(*dictionary, "Functions"));
        const std::optional<std::vector<double>> bounds = numbersOf(kvpdfImageEntry(*dictionary, "Bounds"));
        const std::optional<std::vector<double>> encode = numbersOf(kvpdfImageEntry(*dictionary, "Encode"));
        if (!functions || functions->count() == 0 || !bounds || !encode || bounds->size() + 1 != functions->count()
            || encode->size() != 2 * functions->count())
            return std::nullopt;
        std::optional<std::vector<OneInput>> parts = functionsOf(*functions, depth);
        if (!parts)
            return std::nullopt;
        return OneInput([=, parts = std::move(*parts)](double t, std::vector<double> &out) {
            const double x = clampIn(t, d0, d1);
            size_t k = 0;
            while (k < bounds->size() && x >= (*bounds)[k])
                ++k;
            const double low = k == 0 ? d0 : (*bounds)[k - 1], high = k == bounds->size() ? d1 : (*bounds)[k];
            return parts[k](mapInto(x, low, high, (*encode)[2 * k], (*encode)[2 * k + 1]), out);
        });
    }
    if (type != 0 || !stream || !range || range->empty() || range->size() % 2 != 0)
        return std::nullopt;
    const std::optional<std::vector<double>> size = numbersOf(kvpdfImageEntry(*dictionary, "Size"));
    const int bits = wholeEntry(*dictionary, "BitsPerSample");
    if (!size || size->size() != 1 || !((*size)[0] >= 1 && (*size)[0] <= 1 << 20)
        || (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 12 && bits != 16 && bits != 24 && bits != 32))
        return std::nullopt;
    const int64_t count = int64_t((*size)[0]);
    const size_t outputs = range->size() / 2;
    const std::vector<double> encode = numbersOf(kvpdfImageEntry(*dictionary, "Encode")).value_or(std::vector<double>{0, double(count - 1)});
    const std::vector<double> decode = numbersOf(kvpdfImageEntry(*dictionary, "Decode")).value_or(*range);
    const QByteArray samples = stream->decodedData();
    if (encode.size() != 2 || decode.size() != range->size() || !stream->decodeComplete()
        || samples.size() * 8 < count * int64_t(outputs) * bits)
        return std::nullopt;
    const double largest = std::ldexp(1.0, bits) - 1;
    const auto sample = [samples, bits](int64_t index) {
        const int64_t bit = index * bits;
        uint64_t value = 0;
        for (int64_t b = bit; b < bit + bits; ++b)
            value = (value << 1) | ((uint8_t(samples[qsizetype(b / 8)]) >> (7 - b % 8)) & 1);
        return double(value);
    };
    return OneInput([=](double t, std::vector<double> &out) {
        const double e = std::clamp(mapInto(clampIn(t, d0, d1), d0, d1, encode[0], encode[1]), 0.0, double(count - 1));
        const int64_t low = int64_t(std::floor(e)), high = std::min<int64_t>(low + 1, count - 1);
        const double part = e - double(low);
        for (size_t k = 0; k < outputs; ++k) {
            const double v = sample(low * int64_t(outputs) + int64_t(k)) * (1 - part) + sample(high * int64_t(outputs) + int64_t(k)) * part;
            out.push_back(clampIn(mapInto(v, 0, largest, decode[2 * k], decode[2 * k + 1]), (*range)[2 * k], (*range)[2 * k + 1]));
        }
        return true;
    });
}

// An axial shading as a brush in page space (`toPage` takes its space there) and the part of
// the page it paints (`paints`, page space): the band between its ends, past an end only where
// it extends there, inside its BBox. `reach` is the page area to be covered. None for other
// shadings, colour spaces without a plain grey, functions left to the imager.
std::optional<QBrush> axialShading(KVPDFObjectDictionary &shading, const QTransform &toPage, const QRectF &reach, QPainterPath *paints)
{
    if (wholeEntry(shading, "ShadingType") != 2 || !toPage.isInvertible())
        return std::nullopt;
    const int components = componentsOf(kvpdfImageEntry(shading, "ColorSpace"));
    const std::optional<std::vector<double>> coords = numbersOf(kvpdfImageEntry(shading, "Coords"));
    const std::vector<double> domain = numbersOf(kvpdfImageEntry(shading, "Domain")).value_or(std::vector<double>{0, 1});
    std::vector<bool> extend{false, false};
    if (auto array = kv_cast<KVPDFObjectArray>(kvpdfImageEntry(shading, "Extend")); array && array->count() == 2)
        for (size_t k = 0; k < 2; ++k)
            if (auto flag = kv_cast<KVPDFObjectBoolean>(kvpdfImageElement(*array, k)))
                extend[k] = flag->boolValue();
    const std::optional<OneInput> function = oneInputFunction(kvpdfImageEntry(shading, "Function"), 0);
    if (components == 0 || !coords || coords->size() != 4 || domain.size() != 2 || !function)
        return std::nullopt;
    const QPointF p0((*coords)[0], (*coords)[1]), p1((*coords)[2], (*coords)[3]);
    const double length = std::hypot(p1.x() - p0.x(), p1.y() - p0.y());
    if (!(length > 0) || !std::isfinite(length))
        return std::nullopt;

    QLinearGradient gradient(p0, p1);
    gradient.setSpread(QGradient::PadSpread);
    constexpr int kStops = 64;
    std::vector<double> values;
    for (int k = 0; k <= kStops; ++k) {
        values.clear();
        const double s = double(k) / kStops;
        if (!(*function)(domain[0] + s * (domain[1] - domain[0]), values) || values.size() != size_t(components))
            return std::nullopt;
        for (double &v : values)
            v = std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0;
        const int grey = greyOfComponents(values.data(), components);
        gradient.setColorAt(s, QColor(grey, grey, grey));
    }
    QBrush brush(gradient);
    brush.setTransform(toPage);

    // The band, in the shading's space: along the axis from p0, across from its line.
    const QPointF along((p1.x() - p0.x()) / length, (p1.y() - p0.y()) / length), across(-along.y(), along.x());
    const QPolygonF corners = toPage.inverted().map(QPolygonF(reach));
    double lowAlong = 0, highAlong = length, lowAcross = 0, highAcross = 0;
    for (const QPointF &c : corners) {
        const QPointF d = c - p0;
        const double a = d.x() * along.x() + d.y() * along.y(), b = d.x() * across.x() + d.y() * across.y();
        lowAlong = std::min(lowAlong, a);
        highAlong = std::max(highAlong, a);
        lowAcross = std::min(lowAcross, b);
        highAcross = std::max(highAcross, b);
    }
    const double from = extend[0] ? lowAlong - 1 : 0, to = extend[1] ? highAlong + 1 : length;
    lowAcross -= 1;
    highAcross += 1;
    QPolygonF band;
    for (const auto &[a, b] : {std::pair{from, lowAcross}, std::pair{to, lowAcross}, std::pair{to, highAcross}, std::pair{from, highAcross}})
        band << p0 + along * a + across * b;
    QPainterPath area;
    area.addPolygon(band);
    area.closeSubpath();
    if (KVPDFObjectPtr boxEntry = kvpdfImageEntry(shading, "BBox")) {
        const QRectF box = KVPDFPage::getPDFRectFromArray(boxEntry).normalized();
        QPainterPath boxPath;
        boxPath.addRect(box);
        area = area.intersected(boxPath);
    }
    *paints = toPage.map(area);
    return brush;
}

} // namespace

KVPDFMarkPainter::KVPDFMarkPainter(const KVPDFGraphicsStateKeeper &keeper, QPainter &painter)
    : m_keeper(keeper), m_painter(painter), m_formSpaces{keeper.state().CTM}, m_images(std::make_shared<Images>())
{
}

KVPDFMarkPainter::KVPDFMarkPainter(const KVPDFGraphicsStateKeeper &keeper, QPainter &painter, const KVPDFMarkPainter &outer)
    : m_keeper(keeper), m_painter(painter), m_formSpaces{keeper.state().CTM}, m_images(outer.m_images), m_depth(outer.m_depth + 1)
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
    case KVColor::Space::Gray: return greyOfRGB(unit(c[0]), unit(c[0]), unit(c[0]));
    case KVColor::Space::RGB: return greyOfRGB(unit(c[0]), unit(c[1]), unit(c[2]));
    case KVColor::Space::CMYK: {
        const double white = 1 - unit(c[3]);
        return greyOfRGB((1 - unit(c[0])) * white, (1 - unit(c[1])) * white, (1 - unit(c[2])) * white);
    }
    case KVColor::Space::Invalid: break;
    }
    return std::nullopt;
}

void KVPDFMarkPainter::graphicsState(const KVPDFContentEvent &event)
{
    switch (event.op) {
    // The keeper has already saved or restored: the clips follow its saved states.
    case KVPDFContentOp::q:
        if (m_keeper.savedStates().size() > m_saved.size())
            m_saved.push_back({m_clip, m_fillPattern});
        break;
    case KVPDFContentOp::Q:
        if (m_keeper.savedStates().size() < m_saved.size()) {
            m_clip = std::move(m_saved.back().clip);
            m_fillPattern = std::move(m_saved.back().fillPattern);
            m_saved.pop_back();
            m_clipApplied = false;
        }
        break;
    case KVPDFContentOp::gs:
        if (setsSoftMask(event))
            m_gaveUp = true;
        break;
    default: break;
    }
}

void KVPDFMarkPainter::colour(const KVPDFContentEvent &event)
{
    // The keeper keeps the space; the pattern a fill paints with is the name among the operands.
    if (event.op != KVPDFContentOp::scn || m_gaveUp)
        return;
    for (size_t k = event.count(); k-- > 0;)
        if (event.isName(k)) {
            m_fillPattern = {event.resource("Pattern", event.name(k)), m_formSpaces.back(), event.context};
            return;
        }
    m_fillPattern = {};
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
    case KVPDFContentOp::S: paint(false, true, Qt::WindingFill); break;
    case KVPDFContentOp::s:
        m_path.closeSubpath();
        paint(false, true, Qt::WindingFill);
        break;
    case KVPDFContentOp::f:
    case KVPDFContentOp::F: paint(true, false, Qt::WindingFill); break;
    case KVPDFContentOp::fStar: paint(true, false, Qt::OddEvenFill); break;
    case KVPDFContentOp::B: paint(true, true, Qt::WindingFill); break;
    case KVPDFContentOp::BStar: paint(true, true, Qt::OddEvenFill); break;
    case KVPDFContentOp::b:
        m_path.closeSubpath();
        paint(true, true, Qt::WindingFill);
        break;
    case KVPDFContentOp::bStar:
        m_path.closeSubpath();
        paint(true, true, Qt::OddEvenFill);
        break;
    case KVPDFContentOp::n: endPath(); break;
    default: break;
    }
}

void KVPDFMarkPainter::paint(bool fill, bool stroke, Qt::FillRule rule)
{
    const KVPDFGraphicsState &state = m_keeper.state();
    std::optional<QBrush> fillBrush;
    QPainterPath fillLimit;
    if (fill && state.nonstrokeColorSpace == KVPDFColorSpace::Pattern) {
        fillBrush = patternBrush(m_fillPattern, &fillLimit);
    } else if (fill) {
        if (const std::optional<int> grey = greyOf(state.nonstrokeColor, state.nonstrokeColorSpace))
            fillBrush = QBrush(QColor(*grey, *grey, *grey));
    }
    const std::optional<int> strokeGrey = stroke ? greyOf(state.strokeColor, state.strokeColorSpace) : std::nullopt;
    if ((fill && !fillBrush) || (stroke && !strokeGrey)) {
        m_gaveUp = true;
        return;
    }
    if (!m_path.isEmpty()) {
        applyClip();
        m_path.setFillRule(rule);
        if (fill) {
            m_painter.setOpacity(unit(state.ca));
            m_painter.fillPath(fillLimit.isEmpty() ? m_path : m_path.intersected(fillLimit), *fillBrush);
        }
        if (stroke) {
            // The stroke's width in page space: the CTM's mean scale.
            const QTransform &ctm = state.CTM;
            const double scale = std::sqrt(std::fabs(ctm.m11() * ctm.m22() - ctm.m12() * ctm.m21()));
            const double width = std::isfinite(state.lineWidth) ? std::fabs(state.lineWidth) * scale : 0;
            const QTransform &toPixels = m_painter.transform();
            const double pixels = width * std::sqrt(std::fabs(toPixels.m11() * toPixels.m22() - toPixels.m12() * toPixels.m21()));
            QPen pen(QColor(*strokeGrey, *strokeGrey, *strokeGrey));
            pen.setCapStyle(Qt::FlatCap);
            pen.setJoinStyle(Qt::MiterJoin);
            // A level or upright line no wider than a pixel is snapped by the imager to a whole
            // pixel in its full colour: drawn so here too, not as the faint smoothed trace that
            // would leave out a light grid or frame. Others keep their width.
            const bool none = !(width > 0 && std::isfinite(width));
            const bool thin = none || (!(pixels > 1) && isLevelOrUpright(m_path));
            if (thin) {
                pen.setWidth(0);
                pen.setCosmetic(true);
            } else {
                pen.setWidthF(width);
            }
            const bool smooth = m_painter.testRenderHint(QPainter::Antialiasing);
            m_painter.setRenderHint(QPainter::Antialiasing, smooth && (none || !thin));
            m_painter.setOpacity(unit(state.CA));
            m_painter.strokePath(m_path, pen);
            m_painter.setRenderHint(QPainter::Antialiasing, smooth);
        }
        m_painter.setOpacity(1);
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

void KVPDFMarkPainter::shading(const KVPDFContentEvent &event)
{
    if (m_gaveUp)
        return;
    auto shading = kv_cast<KVPDFObjectDictionary>(event.resource("Shading", event.name(0)));
    QPainterPath area;
    std::optional<QBrush> brush;
    try {
        brush = shading ? axialShading(*shading, m_keeper.state().CTM, reach(), &area) : std::nullopt;
    } catch (const FolivoException &) {
        brush.reset();
    }
    if (!brush) {
        m_gaveUp = true;
        return;
    }
    // The whole clip, as far as the shading reaches.
    applyClip();
    m_painter.setOpacity(unit(m_keeper.state().ca));
    m_painter.fillPath(area, *brush);
    m_painter.setOpacity(1);
}

QRectF KVPDFMarkPainter::reach() const
{
    const QPaintDevice *device = m_painter.device();
    const QRectF pixels = device ? QRectF(0, 0, device->width(), device->height()) : QRectF();
    return m_painter.transform().inverted().mapRect(pixels);
}

std::optional<QBrush> KVPDFMarkPainter::patternBrush(const PatternUse &use, QPainterPath *limit) const
{
    if (!use.pattern)
        return std::nullopt;
    try {
        auto stream = kv_cast<KVPDFObjectStream>(use.pattern);
        const std::shared_ptr<KVPDFObjectDictionary> dictionary = stream ? stream->dictionary() : kv_cast<KVPDFObjectDictionary>(use.pattern);
        // An ExtGState of its own changes what it paints in ways left to the imager.
        if (!dictionary || kvpdfImageEntry(*dictionary, "ExtGState"))
            return std::nullopt;
        QTransform matrix;
        if (KVPDFObjectPtr entry = kvpdfImageEntry(*dictionary, "Matrix")) {
            const std::optional<std::vector<double>> m = numbersOf(entry);
            if (!m || m->size() != 6)
                return std::nullopt;
            matrix = QTransform((*m)[0], (*m)[1], (*m)[2], (*m)[3], (*m)[4], (*m)[5]);
        }
        const QTransform toPage = matrix * use.base;
        const int type = wholeEntry(*dictionary, "PatternType");
        if (type == 1 && stream)
            return tilingBrush(*stream, toPage, use.context);
        auto shading = kv_cast<KVPDFObjectDictionary>(kvpdfImageEntry(*dictionary, "Shading"));
        // A background paints outside the shading's band as well.
        if (type != 2 || !shading || kvpdfImageEntry(*shading, "Background"))
            return std::nullopt;
        return axialShading(*shading, toPage, reach(), limit);
    } catch (const FolivoException &) {
        return std::nullopt;
    }
}

std::optional<QBrush> KVPDFMarkPainter::tilingBrush(KVPDFObjectStream &pattern, const QTransform &toPage, KVPDFObjectContext *context) const
{
    KVPDFObjectDictionary &dictionary = *pattern.dictionary();
    const QRectF cell = KVPDFPage::getPDFRectFromArray(kvpdfImageEntry(dictionary, "BBox")).normalized();
    const KVPDFObjectPtr xStep = kvpdfImageEntry(dictionary, "XStep"), yStep = kvpdfImageEntry(dictionary, "YStep");
    // Only a cell that is its own step tiles as a texture does; an uncoloured one takes the
    // colour of each use.
    if (m_depth >= 4 || wholeEntry(dictionary, "PaintType") != 1 || !cell.isValid() || !kvIsNumber(xStep) || !kvIsNumber(yStep))
        return std::nullopt;
    const auto sameSize = [](double step, double side) { return std::fabs(std::fabs(step) - side) <= 1e-6 * side; };
    if (!sameSize(xStep->realValue(), cell.width()) || !sameSize(yStep->realValue(), cell.height()))
        return std::nullopt;
    // The cell at the size it takes in the picture, a pixel at least.
    const QTransform toPixels = toPage * m_painter.transform();
    const double across = cell.width() * std::hypot(toPixels.m11(), toPixels.m12());
    const double down = cell.height() * std::hypot(toPixels.m21(), toPixels.m22());
    if (!std::isfinite(across) || !std::isfinite(down) || across > 2048 || down > 2048)
        return std::nullopt;
    const int width = std::max(1, int(std::ceil(across))), height = std::max(1, int(std::ceil(down)));
    QImage picture(width, height, QImage::Format_ARGB32_Premultiplied);
    if (picture.isNull())
        return std::nullopt;
    picture.fill(Qt::transparent);
    const QTransform cellToPicture(width / cell.width(), 0, 0, -height / cell.height(), -cell.left() * width / cell.width(),
                                   cell.bottom() * height / cell.height());
    {
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setTransform(cellToPicture);
        KVPDFGraphicsStateKeeper keeper;
        KVPDFMarkPainter marks(keeper, painter, *this);
        KVPDFContentSinkList sinks({&keeper, &marks});
        KVPDFContentInterpreter interpreter(sinks, context);
        interpreter.interpret(pattern.decodedData(), kv_cast<KVPDFObjectDictionary>(kvpdfImageEntry(dictionary, "Resources")));
        if (marks.gaveUp())
            return std::nullopt;
    }
    QBrush brush(picture);
    brush.setTransform(cellToPicture.inverted() * toPage);
    return brush;
}

void KVPDFMarkPainter::xobject(const KVPDFContentEvent &, const QByteArray &, const std::shared_ptr<KVPDFObjectStream> &object)
{
    if (m_gaveUp || !isImage(object))
        return;
    // A chart's pattern cells may show one image many times: it is decoded once a page.
    auto known = m_images->decoded.find(object);
    if (known == m_images->decoded.end()) {
        std::optional<QImage> decoded;
        try {
            decoded = imagePicture(*object);
        } catch (const FolivoException &) {
            decoded.reset();
        }
        known = m_images->decoded.emplace(object, std::move(decoded)).first;
    }
    std::optional<QImage> picture = known->second;
    if (!picture) {
        m_gaveUp = true;
        return;
    }
    // The unit square the CTM places, its top row first; drawn at the size it takes in the
    // picture, averaged down as the imager averages a large image.
    const QTransform &ctm = m_keeper.state().CTM;
    const QTransform unitToPixels = ctm * m_painter.transform();
    const double across = std::hypot(unitToPixels.m11(), unitToPixels.m12());
    const double down = std::hypot(unitToPixels.m21(), unitToPixels.m22());
    if (!std::isfinite(across) || !std::isfinite(down))
        return;
    const QSize shown(std::clamp(int(std::ceil(across)), 1, picture->width()), std::clamp(int(std::ceil(down)), 1, picture->height()));
    if (shown != picture->size()) {
        QImage &scaled = m_images->shown[{object.get(), shown.width(), shown.height()}];
        if (scaled.isNull())
            scaled = picture->scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        *picture = scaled;
    }
    applyClip();
    const QTransform base = m_painter.transform();
    m_painter.setTransform(QTransform(1.0 / shown.width(), 0, 0, -1.0 / shown.height(), 0, 1) * ctm * base);
    m_painter.setOpacity(unit(m_keeper.state().ca));
    m_painter.drawImage(QPointF(0, 0), *picture);
    m_painter.setOpacity(1);
    m_painter.setTransform(base);
}

void KVPDFMarkPainter::inlineImage(const KVPDFContentEvent &, const KVPDFInlineImage &) { m_gaveUp = true; }

void KVPDFMarkPainter::formBegin(const KVPDFContentEvent &, const std::shared_ptr<KVPDFObjectStream> &form)
{
    // Patterns chosen inside the form are placed in its space (the keeper has applied its matrix).
    m_formSpaces.push_back(m_keeper.state().CTM);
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
    if (m_formSpaces.size() > 1)
        m_formSpaces.pop_back();
}
