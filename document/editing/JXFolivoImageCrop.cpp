/*
 * Cuts an image object's picture to a rectangle given on the page and hands the smaller picture
 * back to the object. cropImprint fetches the picture, croppedImageRep picks the path for its
 * kind, cutFor turns the page rectangle into the picture's own units, and croppedBitmap or
 * croppedPDF makes the cut. A step that fails yields an empty result, and the reason is recorded
 * before the object is touched. The steps share no state: what one works out reaches the next as a
 * Cut or a finished picture.
 */
#include "JXFolivoImageCrop.h"

#include "JXFolivoImprint.h"
#include "JXPDFImageRenderer.h"
#include "KVBitmap.h"
#include "KVImageRep.h"
#include "KVPDFDocument.h"
#include "KVPDFPage.h"
#include "JXFolivoRefusal.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

using jxfolivo::refused;

// A NaN or infinite side counts as no area, so the divisions by a box's width and height that
// follow this check have a usable divisor.
bool hasArea(const QRectF &rect)
{
    return std::isfinite(rect.width()) && std::isfinite(rect.height()) && rect.width() > 0 && rect.height() > 0;
}

// Whole pixels of a cut: truncated, but never none, or a sliver would make an empty bitmap.
int wholePixels(double units) { return std::max(1, int(std::min(units, double(1 << 30)))); }

} // namespace

std::optional<JXFolivoImageCrop::Cut> JXFolivoImageCrop::cutFor(QSizeF units, const QRectF &bounds, const QRectF &crop,
                                                                QString *error)
{
    if (!hasArea(bounds) || !(units.width() > 0) || !(units.height() > 0)) {
        refused(error, QStringLiteral("The image has no area to crop"));
        return std::nullopt;
    }
    if (!hasArea(crop)) {
        refused(error, QStringLiteral("The crop rectangle is empty"));
        return std::nullopt;
    }
    if (!crop.intersects(bounds)) {
        refused(error, QStringLiteral("The crop rectangle misses the image"));
        return std::nullopt;
    }
    // The crop's share of the box is applied to the picture's size. With 1000 x 500 pixels in a
    // box at (100, 100) of 200 x 100 points, a crop at (150, 120) of 100 x 50 gives nw 500, nh
    // 250, ox 250 and oy 100. A crop that reaches past the box is not trimmed, so ox or oy can be
    // negative.
    Cut cut;
    cut.nw = units.width() * crop.width() / bounds.width();
    cut.nh = units.height() * crop.height() / bounds.height();
    cut.ox = units.width() * (crop.x() - bounds.x()) / bounds.width();
    cut.oy = units.height() * (crop.y() - bounds.y()) / bounds.height();
    return cut;
}

QRectF JXFolivoImageCrop::scaledToFit(const QRectF &bounds, const QRectF &crop)
{
    // The larger ratio decides, so neither side outgrows the box. A 50 x 50 crop in a 200 x 100
    // box has ratios 0.25 and 0.5, hence factor 2 and a 100 x 100 result with 50 points free on
    // either side. A crop larger than the box gets a factor below 1 and shrinks.
    const float across = float(crop.width() / bounds.width());
    const float down = float(crop.height() / bounds.height());
    const float factor = 1.0f / std::max(across, down);
    QRectF fitted;
    fitted.setWidth(crop.width() * factor);
    fitted.setHeight(crop.height() * factor);
    fitted.moveTo(bounds.x() + (bounds.width() - fitted.width()) * 0.5, bounds.y() + (bounds.height() - fitted.height()) * 0.5);
    return fitted;
}

KVBitmap JXFolivoImageCrop::croppedBitmap(const KVBitmap &source, const Cut &cut)
{
    // Written as a negated comparison so that a NaN size is turned away too.
    if (source.isNull() || !(cut.nw > 0) || !(cut.nh > 0))
        return {};
    const QImage pixels = source.toQImage();
    if (pixels.isNull())
        return {};
    const int width = wholePixels(cut.nw);
    const int height = wholePixels(cut.nh);
    QImage made(width, height, QImage::Format_ARGB32_Premultiplied);
    if (made.isNull())
        return {};
    // A crop may reach past the picture; pixels the picture does not cover keep this white.
    made.fill(Qt::white);
    {
        // The inner block ends the painter before the image it draws into is read for conversion.
        QPainter painter(&made);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        // Replacing, not blending: clear pixels of the picture stay clear instead of white.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        // The cut is measured from the bottom; rows run from the top. The bottom edge stays
        // where the cut puts it when truncation drops a fraction of a row at the top.
        const QRectF from(cut.ox, pixels.height() - cut.oy - cut.nh, cut.nw, cut.nh);
        // With nh 10.7 the bitmap has 10 rows and the target starts at -0.7: the fraction falls
        // off at the top and the last row still ends on the cut's bottom edge.
        const QRectF to(0, height - cut.nh, cut.nw, cut.nh);
        painter.drawImage(to, pixels, from);
    }
    // Read from the source, because the drawing above turned its samples into 32-bit colour and
    // the result no longer tells.
    const bool oneBit = source.bitsPerPixel() == 1 && source.samples() == 1;
    KVBitmap bitmap =
        KVBitmap::fromQImage(made.convertToFormat(source.hasAlpha() ? QImage::Format_RGBA8888 : QImage::Format_RGB888));
    if (oneBit)
        bitmap = bitmap.convertToBitmap();
    if (bitmap.isNull())
        return {};
    // The same points per pixel as the source.
    bitmap.setSize(QSizeF(width * source.size().width() / source.width(), height * source.size().height() / source.height()));
    return bitmap;
}

std::optional<QSizeF> JXFolivoImageCrop::pdfPageSize(const QByteArray &pdf)
{
    const std::shared_ptr<KVPDFDocument> document = KVPDFDocument::documentWithData(pdf, nullptr);
    const std::shared_ptr<KVPDFPage> page = document && document->pageCount() > 0 ? document->pageAtIndex(0) : nullptr;
    if (!page)
        return std::nullopt;
    // The media box stands in when the page has no crop box of its own.
    const QRectF box = page->cropBox().value_or(page->mediaBox());
    if (!hasArea(box))
        return std::nullopt;
    return box.size();
}

QByteArray JXFolivoImageCrop::croppedPDF(const QByteArray &pdf, const Cut &cut, QString *error)
{
    const std::optional<QSizeF> size = pdfPageSize(pdf);
    if (!size) {
        refused(error, QStringLiteral("The image's drawing does not open"));
        return {};
    }
    // Only the page's size is passed on, not the origin of its box: the cut's offsets count from
    // (0, 0), the corner the drawing is placed at.
    JXPDFImageRenderer renderer(QRectF(QPointF(0, 0), *size));
    renderer.setDoScale(false);
    renderer.setPDFImage(pdf, QPointF(0, 0));
    QByteArray data = renderer.pdfDataInsideRect(QRectF(cut.ox, cut.oy, cut.nw, cut.nh));
    if (data.isEmpty())
        refused(error, QStringLiteral("The cropped drawing could not be made"));
    return data;
}

std::shared_ptr<const KVImageRep> JXFolivoImageCrop::croppedImageRep(const KVImageRep &source, const QRectF &box,
                                                                     const QRectF &crop, QString *error)
{
    switch (source.kind()) {
    case KVImageRep::Kind::Bitmap: {
        const KVBitmap &bitmap = source.bitmap();
        // For a bitmap the units are pixels, whatever its size in points, so the cut is made at
        // full resolution.
        const std::optional<Cut> cut = cutFor(QSizeF(bitmap.width(), bitmap.height()), box, crop, error);
        if (!cut)
            return nullptr;
        KVBitmap made = croppedBitmap(bitmap, *cut);
        if (made.isNull()) {
            refused(error, QStringLiteral("The cropped image could not be made"));
            return nullptr;
        }
        return std::make_shared<const KVImageRep>(std::move(made));
    }
    case KVImageRep::Kind::PDF: {
        const QByteArray pdf = source.getImageData();
        const std::optional<QSizeF> size = pdfPageSize(pdf);
        if (!size) {
            refused(error, QStringLiteral("The image's drawing does not open"));
            return nullptr;
        }
        // For a drawing the units are the points of its page, which may differ from the size of
        // the box the object shows it in.
        const std::optional<Cut> cut = cutFor(*size, box, crop, error);
        if (!cut)
            return nullptr;
        QByteArray data = croppedPDF(pdf, *cut, error);
        if (data.isEmpty())
            return nullptr;
        return std::make_shared<const KVImageRep>(KVImageRep::Kind::PDF, std::move(data));
    }
    // No cut exists for this kind; it leaves the switch and ends in the refusal below.
    case KVImageRep::Kind::EPS: break;
    }
    refused(error, QStringLiteral("The image cannot be cropped"));
    return nullptr;
}

bool JXFolivoImageCrop::cropImprint(JXFolivoImprint &imprint, const QRectF &pageCrop, bool scaleToFit, JXEditorHost *host,
                                    QString *error)
{
    if (!host)
        return refused(error, QStringLiteral("The window cannot change images"));
    // Its bitmap may be drawn while events are handled: the imprint is held through the edit.
    const std::shared_ptr<JXFolivoImprint> keep = imprint.weak_from_this().lock();
    // The pointer is not owned here, so the cut is finished before the object takes a new picture
    // and its caches are cleared.
    const KVImageRep *source = imprint.imageRepForCrop(error);
    if (!source)
        return false;
    // The picture for cropping is what the object shows in its upright box, a turn included,
    // so the rectangle applies to it as it is, and the result keeps the turn in its pixels.
    const QRectF box = imprint.bounds();
    std::shared_ptr<const KVImageRep> made = croppedImageRep(*source, box, pageCrop, error);
    if (!made)
        return false;
    // The pixels are cut to the rectangle as given; scaling only changes the box the result is
    // placed in. It comes after the cut because croppedImageRep has by then refused a rectangle or
    // box without area, which scaledToFit would divide by.
    const QRectF crop = scaleToFit ? scaledToFit(box, pageCrop) : pageCrop;
    const bool changed = imprint.setImageRepFromCrop(made, crop, host, QString(), error);
    imprint.clearCaches();
    return changed;
}
