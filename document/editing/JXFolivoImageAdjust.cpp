#include "JXFolivoImageAdjust.h"

#include "JXForegroundDrawing.h"

#include "JXFolivoImprint.h"
#include "JXFolivoPage.h"
#include "JXFolivoProxyImageImprint.h"
#include "KVImageRep.h"
#include "KVPDFImage.h"
#include "KVPDFImprint.h"
#include "JXFolivoRefusal.h"

#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace {

using jxfolivo::refused;

float finiteOrNone(float value) { return std::isfinite(value) ? std::clamp(value, -1.0f, 1.0f) : 0.0f; }

// The sRGB transfer curve: samples are stored encoded, exposure is a product of light.
double toLinear(double encoded) { return encoded <= 0.04045 ? encoded / 12.92 : std::pow((encoded + 0.055) / 1.055, 2.4); }
double toEncoded(double linear) { return linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055; }

// The colour bytes of each pixel through `table`, alpha kept. `image` is ARGB32 (not
// premultiplied) or Grayscale8.
void applyTable(QImage &image, const std::array<uint8_t, 256> &table)
{
    const bool grey = image.format() == QImage::Format_Grayscale8;
    const int width = image.width();
    for (int y = 0; y < image.height(); ++y) {
        uchar *row = image.scanLine(y);
        if (grey) {
            for (int x = 0; x < width; ++x)
                row[x] = table[row[x]];
            continue;
        }
        auto *pixel = reinterpret_cast<QRgb *>(row);
        for (int x = 0; x < width; ++x) {
            const QRgb p = pixel[x];
            pixel[x] = qRgba(table[qRed(p)], table[qGreen(p)], table[qBlue(p)], qAlpha(p));
        }
    }
}

} // namespace

float JXFolivoImageAdjust::contrastFactor(float contrast)
{
    const float v = finiteOrNone(contrast);
    return v >= 0 ? 1.0f + 3.0f * v : 1.0f - 0.75f * v;
}

float JXFolivoImageAdjust::exposureEV(float exposure) { return finiteOrNone(exposure) * 3.0f; }

float JXFolivoImageAdjust::skewDegrees(float skew) { return finiteOrNone(skew) * 5.0f; }

std::array<uint8_t, 256> JXFolivoImageAdjust::toneTable(float exposure, float contrast)
{
    const double gain = std::exp2(double(exposureEV(exposure)));
    const double k = contrastFactor(contrast);
    std::array<uint8_t, 256> table{};
    for (int value = 0; value < 256; ++value) {
        double v = value / 255.0;
        if (gain != 1.0)
            v = toEncoded(std::min(1.0, toLinear(v) * gain));
        // Contrast on the encoded sample, about the middle grey as the eye sees it.
        v = (v - 0.5) * k + 0.5;
        table[size_t(value)] = uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
    }
    return table;
}

bool JXFolivoImageAdjust::adjusts(const KVImageRep &source)
{
    return source.kind() == KVImageRep::Kind::Bitmap && !source.bitmap().isNull() && source.bitmap().bitsPerPixel() >= 8;
}

QImage JXFolivoImageAdjust::adjustedImage(const QImage &pixels, QSizeF pointSize, const Values &values)
{
    if (pixels.isNull())
        return {};
    const bool grey = pixels.format() == QImage::Format_Grayscale8;
    const float degrees = skewDegrees(values.skew);
    const bool tones = exposureEV(values.exposure) != 0 || contrastFactor(values.contrast) != 1.0f;
    // Grey stays one byte a pixel through the tones; the turn needs alpha.
    QImage toned = grey && degrees == 0 ? pixels : pixels.convertToFormat(QImage::Format_ARGB32);
    if (tones)
        applyTable(toned, toneTable(values.exposure, values.contrast));
    if (degrees == 0) {
        if (grey)
            return toned;
        return toned.convertToFormat(pixels.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    }
    const double w = pixels.width();
    const double h = pixels.height();
    // Points per pixel across and down: the turn is true on the page, not in pixel steps.
    const double sx = pointSize.width() > 0 ? pointSize.width() / w : 1.0;
    const double sy = pointSize.height() > 0 ? pointSize.height() / h : 1.0;
    // The turn about the centre; rows run down here, so a positive angle turns clockwise as the
    // picture shows.
    QTransform turn;
    turn.translate(w / 2, h / 2);
    turn.scale(1 / sx, 1 / sy);
    turn.rotate(degrees);
    turn.scale(sx, sy);
    turn.translate(-w / 2, -h / 2);
    QImage shape(pixels.size(), QImage::Format_ARGB32_Premultiplied);
    if (shape.isNull())
        return {};
    shape.fill(Qt::transparent);
    {
        QPainter painter(&shape);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setTransform(turn);
        painter.drawImage(QPointF(0, 0), toned);
    }

    // The clear corners take the colour of the picture's edge beside them in their row, not
    // black: a reader that interpolates colour and mask apart (most PDF viewers when zoomed)
    // would otherwise draw a dark seam along every cut edge. In an opaque picture the pixels the
    // turn barely covers take it too: their colour, taken back out of so little alpha, is mostly
    // rounding. A picture with its own transparency keeps every colour it shows.
    QImage made = shape.convertToFormat(QImage::Format_ARGB32);
    shape = QImage();
    const int kSolid = pixels.hasAlphaChannel() ? 1 : 128;
    constexpr QRgb kColour = 0x00ffffffu;
    const int width = made.width();
    int lastCovered = -1;
    for (int y = 0; y < made.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(made.scanLine(y));
        int first = 0;
        while (first < width && qAlpha(row[first]) < kSolid)
            ++first;
        if (first == width) {
            // Nothing solid in the row: the colours of the last row that had something.
            if (lastCovered >= 0) {
                const auto *above = reinterpret_cast<const QRgb *>(made.constScanLine(lastCovered));
                for (int x = 0; x < width; ++x)
                    row[x] = (above[x] & kColour) | (row[x] & ~kColour);
            }
            continue;
        }
        lastCovered = y;
        QRgb carried = row[first] & kColour;
        for (int x = 0; x < width; ++x) {
            if (qAlpha(row[x]) < kSolid)
                row[x] = carried | (row[x] & ~kColour);
            else
                carried = row[x] & kColour;
        }
    }
    return made;
}

KVBitmap JXFolivoImageAdjust::adjustedBitmap(const KVBitmap &source, const Values &values)
{
    if (source.isNull() || source.bitsPerPixel() < 8)
        return source;
    const QImage pixels = source.toQImage();
    const QImage made = adjustedImage(pixels, source.size(), values);
    if (made.isNull())
        return source;
    KVBitmap bitmap = KVBitmap::fromQImage(made);
    if (bitmap.isNull())
        return source;
    bitmap.setSize(source.size());
    return bitmap;
}

std::shared_ptr<const KVImageRep> JXFolivoImageAdjust::transformImageRep(const KVImageRep &source, const Values &values)
{
    if (!adjusts(source))
        return std::make_shared<const KVImageRep>(source);
    return std::make_shared<const KVImageRep>(adjustedBitmap(source.bitmap(), values));
}

bool JXFolivoImageAdjust::adjustImprint(JXFolivoImprint &imprint, const Values &values, JXEditorHost *host, QString *error)
{
    if (!host)
        return refused(error, QStringLiteral("The window cannot change images"));
    const QRectF bounds = imprint.bounds();
    imprint.clearCaches();
    // Its bitmap may be drawn while events are handled: the imprint is held through the edit.
    const std::shared_ptr<JXFolivoImprint> keep = imprint.weak_from_this().lock();
    const KVImageRep *source = imprint.imageRepForCrop(error);
    if (!source)
        return false;
    const std::shared_ptr<const KVImageRep> made = transformImageRep(*source, values);
    const bool changed = imprint.setImageRepFromCrop(made, bounds, host, QString(), error);
    imprint.clearCaches();
    return changed;
}

std::shared_ptr<const KVImageRep> JXFolivoImageAdjust::previewSource(JXFolivoImprint &imprint, QString *error)
{
    if (auto *proxy = dynamic_cast<JXFolivoProxyImageImprint *>(&imprint)) {
        JXFolivoPage *page = proxy->page();
        if (!proxy->pdfImage() || !page || !page->pdfPage()) {
            refused(error, QStringLiteral("The image is not on a page"));
            return nullptr;
        }
        KVBitmap bitmap = proxy->bitmapRep(error);
        if (bitmap.isNull())
            return nullptr;
        return std::make_shared<const KVImageRep>(std::move(bitmap));
    }
    // An imprint holding a bitmap draws from it on every pass, a full-size conversion each time:
    // one that held none before is left without one. Its own bitmap serves: the grey one the
    // edit would widen to RGB first shows the same, drawn once instead of twice.
    const bool held = imprint.imageRep() != nullptr;
    const KVImageRep *rep = held ? imprint.imageRep() : imprint.computeImageRep(error);
    std::shared_ptr<const KVImageRep> copy = rep ? std::make_shared<const KVImageRep>(*rep) : nullptr;
    if (!held)
        imprint.releaseImageRep();
    return copy;
}

// ---- Preview -----------------------------------------------------------------------------------------

JXFolivoImageAdjustPreview::Entry *JXFolivoImageAdjustPreview::entryFor(const std::shared_ptr<JXFolivoImprint> &object)
{
    std::erase_if(m_entries, [](const Entry &entry) { return entry.object.expired(); });
    for (Entry &entry : m_entries)
        if (entry.object.lock() == object)
            return &entry;
    m_entries.push_back(Entry{});
    m_entries.back().object = object;
    return &m_entries.back();
}

QImage JXFolivoImageAdjustPreview::preview(const std::shared_ptr<JXFolivoImprint> &object, QSize target,
                                           const JXFolivoImageAdjust::Values &values)
{
    if (!object || target.isEmpty())
        return {};
    // What the picture is now, without reading it: the stored image, or a proxy's page image.
    std::shared_ptr<const void> source;
    if (auto *proxy = dynamic_cast<JXFolivoProxyImageImprint *>(object.get()))
        source = proxy->pdfImage();
    else if (object->pdfImprint())
        source = object->pdfImprint()->document();
    if (!source)
        return {};
    Entry *entry = entryFor(object);
    if (entry->source != source || entry->target != target) {
        entry->source = source;
        entry->target = target;
        entry->adjustedValid = false;
        entry->screenCopy = QImage();
        ++m_sourcesRead;
        std::shared_ptr<const KVImageRep> full;
        {
            // Called from a paint: an image drawn for it is waited for without handling events.
            const JXForegroundDrawing::WithoutEvents inPaint;
            full = JXFolivoImageAdjust::previewSource(*object);
        }
        // The entries may have moved while the picture was read.
        entry = entryFor(object);
        if (full && JXFolivoImageAdjust::adjusts(*full)) {
            const KVBitmap &bitmap = full->bitmap();
            const QSize pixels(bitmap.width(), bitmap.height());
            // Never more than the screen shows, nor more than the picture has.
            const QSize size = pixels.boundedTo(target).expandedTo(QSize(1, 1));
            const QImage image = bitmap.toQImage();
            entry->screenCopy = size == pixels ? image : image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            entry->pointSize = bitmap.size();
        }
    }
    if (entry->screenCopy.isNull())
        return {};
    if (!entry->adjustedValid || !(entry->values == values)) {
        entry->values = values;
        entry->adjusted = JXFolivoImageAdjust::adjustedImage(entry->screenCopy, entry->pointSize, values);
        entry->adjustedValid = true;
        ++m_adjustments;
    }
    return entry->adjusted;
}

void JXFolivoImageAdjustPreview::clear() { m_entries.clear(); }
