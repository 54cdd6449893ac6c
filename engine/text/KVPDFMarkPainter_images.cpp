// The mark painter's images: each laid on the pixels the imager fills for it, scaled as the imager
// scales it, or drawn where the CTM puts it; inline images are left to the imager.
#include "KVPDFMarkPainter.h"
#include "KVPDFMarkPainter_shared.h"

#include "KVPDFExceptions.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectName.h"
#include "KVPDFObjectStream.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

// Named, not anonymous: the library compiles in batches of several sources.
namespace kvpdf::marks {

// The most pixels an image shrunk one way is scaled to, for a part of it grown the other way
// past any picture's size: past it, it is drawn as an image that is not shrunk.
constexpr qint64 kMaxShownPixels = qint64(4) << 20;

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
