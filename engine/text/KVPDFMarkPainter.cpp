#include "KVPDFMarkPainter.h"

#include "KVPDFExceptions.h"
#include "KVPDFImage.h"
#include "KVPDFObjectArray.h"
#include "KVPDFObjectBoolean.h"
#include "KVPDFObjectStream.h"
#include "KVPDFPage.h"

#include <QImage>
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
            switch (components) {
            case 1: out[x] = in[0]; break;
            case 3: out[x] = uint8_t(greyOfRGB(in[0] / 255.0, in[1] / 255.0, in[2] / 255.0)); break;
            default: {
                const double white = 1 - in[3] / 255.0;
                out[x] = uint8_t(greyOfRGB((1 - in[0] / 255.0) * white, (1 - in[1] / 255.0) * white, (1 - in[2] / 255.0) * white));
            }
            }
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
    QImage picture(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
        const uint8_t *g = grey->constScanLine(y), *a = alpha->constScanLine(y);
        auto *out = reinterpret_cast<QRgb *>(picture.scanLine(y));
        for (int x = 0; x < width; ++x)
            out[x] = qRgba(g[x], g[x], g[x], a[x]);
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

} // namespace

KVPDFMarkPainter::KVPDFMarkPainter(const KVPDFGraphicsStateKeeper &keeper, QPainter &painter)
    : m_keeper(keeper), m_painter(painter)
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
        if (m_keeper.savedStates().size() > m_savedClips.size())
            m_savedClips.push_back(m_clip);
        break;
    case KVPDFContentOp::Q:
        if (m_keeper.savedStates().size() < m_savedClips.size()) {
            m_clip = std::move(m_savedClips.back());
            m_savedClips.pop_back();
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
    const std::optional<int> fillGrey = fill ? greyOf(state.nonstrokeColor, state.nonstrokeColorSpace) : std::nullopt;
    const std::optional<int> strokeGrey = stroke ? greyOf(state.strokeColor, state.strokeColorSpace) : std::nullopt;
    if ((fill && !fillGrey) || (stroke && !strokeGrey)) {
        m_gaveUp = true;
        return;
    }
    if (!m_path.isEmpty()) {
        applyClip();
        m_path.setFillRule(rule);
        if (fill) {
            m_painter.setOpacity(unit(state.ca));
            m_painter.fillPath(m_path, QColor(*fillGrey, *fillGrey, *fillGrey));
        }
        if (stroke) {
            // The stroke's width in page space: the CTM's mean scale.
            const QTransform &ctm = state.CTM;
            const double scale = std::sqrt(std::fabs(ctm.m11() * ctm.m22() - ctm.m12() * ctm.m21()));
            const double width = std::isfinite(state.lineWidth) ? std::fabs(state.lineWidth) * scale : 0;
            QPen pen(QColor(*strokeGrey, *strokeGrey, *strokeGrey));
            pen.setCapStyle(Qt::FlatCap);
            pen.setJoinStyle(Qt::MiterJoin);
            if (width > 0 && std::isfinite(width)) {
                pen.setWidthF(width);
            } else {
                pen.setWidth(0);
                pen.setCosmetic(true);
            }
            m_painter.setOpacity(unit(state.CA));
            m_painter.strokePath(m_path, pen);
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

void KVPDFMarkPainter::shading(const KVPDFContentEvent &) { m_gaveUp = true; }

void KVPDFMarkPainter::xobject(const KVPDFContentEvent &, const QByteArray &, const std::shared_ptr<KVPDFObjectStream> &object)
{
    if (m_gaveUp || !isImage(object))
        return;
    std::optional<QImage> picture;
    try {
        picture = imagePicture(*object);
    } catch (const FolivoException &) {
        picture.reset();
    }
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
    if (shown != picture->size())
        *picture = picture->scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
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
