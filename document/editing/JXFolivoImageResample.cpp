/*
 * Describes the picture of an image object and remakes it at a lower resolution, in another colour
 * kind, or with a JPEG recipe for storing it. The describing path goes from describeImprint
 * through engineImageOf to describe, which works out the resolution, the kinds on offer and the
 * label. The changing path starts in resampleImprint, which fetches the picture, lets resampled do
 * the pixel work and hands the result back in the same box. Within resampled, scaling comes first,
 * then the change of kind, then the recipe, because each step depends on the bitmap the one before
 * it left.
 */
#include "JXFolivoImageResample.h"

#include "JXFolivoImprint.h"
#include "JXFolivoProxyImageImprint.h"
#include "KVImageRep.h"
#include "KVLocalizedStrings.h"
#include "KVLog.h"
#include "KVPDFDocument.h"
#include "KVPDFImage.h"
#include "KVPDFImprint.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectStream.h"
#include "KVPDFPage.h"
#include "JXFolivoRefusal.h"

#include <QImage>
#include <QPainter>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace {

using jxfolivo::refused;

// The format's "%d" and "%@" filled in order from `values`, each as it is: a value holding a
// "%" is never read as a format of its own.
QString filledFormat(const QString &format, const QStringList &values)
{
    QString out;
    // Values are matched by position, not by type, so a translated format has to keep the
    // placeholders in the same order. "(%d,%d)" with 640 and 480 gives "(640,480)".
    qsizetype next = 0;
    for (qsizetype i = 0; i < format.size(); ++i) {
        if (format[i] == QLatin1Char('%') && i + 1 < format.size()
            && (format[i + 1] == QLatin1Char('d') || format[i + 1] == QLatin1Char('@'))) {
            // A placeholder without a value left is dropped from the text rather than shown.
            if (next < values.size())
                out += values[next];
            ++next;
            ++i;
            continue;
        }
        out += format[i];
    }
    return out;
}

// A bitmap reporting no samples gives 0, which avoids dividing by zero and matches neither the
// 1-bit nor the 8-bit case in resampled.
int bitsPerSample(const KVBitmap &bitmap) { return bitmap.samples() > 0 ? bitmap.bitsPerPixel() / bitmap.samples() : 0; }

// Pixels per inch of a bitmap across and down over its own size in points and over the size it
// is shown at: the largest. The object's stored drawing takes its box's size once placed, so the
// recompression sees the picture at that resolution.
double ownPPI(const KVBitmap &bitmap, QSizeF shown)
{
    // A bitmap 600 pixels wide and high has 300 ppi over its own 144 points but 600 over a shown
    // size of 72, so 600 is returned. A size without area is passed over; with none usable the
    // result stays 0, which jpegRecipe takes as unknown.
    double ppi = 0;
    for (const QSizeF size : {bitmap.size(), shown})
        if (size.width() > 0 && size.height() > 0)
            ppi = std::max({ppi, bitmap.width() * 72.0 / size.width(), bitmap.height() * 72.0 / size.height()});
    return ppi;
}

// A grey image of 8 bits without a mask: its grey samples are the whole picture.
bool plainGrey(const KVPDFImage *image)
{
    if (!image || !image->isGrayScale() || image->bitspercomponent() != 8 || !image->xObject())
        return false;
    // A mask is kept in the image's dictionary apart from its samples, so a picture that has one
    // needs the fuller form for editing.
    const std::shared_ptr<KVPDFObjectDictionary> &dictionary = image->xObject()->dictionary();
    return dictionary && !dictionary->objectForKey("SMask") && !dictionary->objectForKey("Mask");
}

bool isImageObject(const JXFolivoImprint &imprint)
{
    // Subclasses do not count; a stand-in for a kind not built here reports that kind's name.
    return typeid(imprint) == typeid(JXFolivoImprint) && imprint.className() == QLatin1String("JXFolivoImprint");
}

} // namespace

std::shared_ptr<KVPDFImage> JXFolivoImageResample::engineImageOf(const JXFolivoImprint &imprint)
{
    // A proxy answers with its own image; other objects are looked up on the first page of their
    // stored drawing.
    if (dynamic_cast<const JXFolivoProxyImageImprint *>(&imprint))
        return imprint.pdfImage();
    const std::shared_ptr<KVPDFImprint> &record = imprint.pdfImprint();
    const std::shared_ptr<KVPDFDocument> document = record ? record->document() : nullptr;
    const std::shared_ptr<KVPDFPage> page = document && document->pageCount() > 0 ? document->pageAtIndex(0) : nullptr;
    if (!page)
        return nullptr;
    // The images are counted after the content is parsed. With none or several on the page, no
    // single one stands for the object, and the result is null.
    page->parseContent();
    return page->images().size() == 1 ? page->images().front() : nullptr;
}

int JXFolivoImageResample::resolution(QSizeF pixels, QSizeF points)
{
    // Each side is checked before it divides or is divided. 0 means that there is no resolution,
    // and describe relies on that.
    const double values[] = {pixels.width(), pixels.height(), points.width(), points.height()};
    for (double value : values)
        if (!std::isfinite(value) || !(value > 0))
            return 0;
    const float across = float(pixels.width() / (points.width() / 72));
    const float down = float(pixels.height() / (points.height() / 72));
    // The two directions are combined as a root mean square and rounded to the nearest whole
    // number. 600 x 300 pixels over 144 x 144 points give 300 across and 150 down, and so 237 dpi.
    const float squares = across * across + down * down;
    const double dpi = std::trunc(std::sqrt(double(squares)) / 1.4142135623730951 + 0.5);
    if (!std::isfinite(dpi))
        return 0;
    // A picture a point wide spread over a page still has a resolution to aim at.
    return int(std::clamp(dpi, 1.0, 1.0e9));
}

QString JXFolivoImageResample::sizeText(qint64 length)
{
    // The last length shown in K is 1048575 bytes, as "1023K". K is cut to whole units, so 1536
    // bytes show as "1K", while M keeps one decimal and 1572864 bytes show as "1.5M".
    if (length > 1048575)
        return QString::asprintf("%.1fM", double(float(length) * 0x1p-20f));
    return QStringLiteral("%1K").arg(std::max<qint64>(0, length) / 1024);
}

JXFolivoImageResample::Description JXFolivoImageResample::describe(QSizeF pixels, int bitsPerComponent, bool grey, qint64 length,
                                                                   const QRectF &bounds)
{
    Description d;
    d.dpi = resolution(pixels, bounds.size());
    // Without a usable resolution the description goes back before hasImage is set, and the caller
    // sees no picture.
    if (d.dpi < 1)
        return d;
    d.hasImage = true;
    // The limit keeps the conversion to int within range.
    d.pixelWidth = int(std::min(pixels.width(), 2.0e9));
    d.pixelHeight = int(std::min(pixels.height(), 2.0e9));
    d.bitsPerComponent = bitsPerComponent;
    d.grey = grey;
    d.length = length;
    // Kinds are offered only downwards. An 8-bit colour picture can become any of the four; an
    // 8-bit grey one loses Colour and starts at Grey; a 1-bit one has nothing enabled and
    // BlackAndWhite selected.
    d.colour8 = bitsPerComponent >= 8 && !grey;
    d.qualityShown = d.colour8 || grey;
    d.kindEnabled[Colour] = d.colour8;
    d.kindEnabled[Grey] = d.colour8 || bitsPerComponent > 1;
    d.kindEnabled[BlackAndWhite] = bitsPerComponent > 1;
    d.kindEnabled[BlackAndWhiteDithered] = bitsPerComponent > 1;
    d.selectedKind = d.colour8 ? Colour : bitsPerComponent > 7 ? Grey : BlackAndWhite;
    // Seven placeholders take seven values, in this order. An untranslated label reads "(640,480)
    // 72 dpi 8 bits per component, color 1K" for a colour picture of 1536 bytes.
    d.label = filledFormat(KVLocalizedString(QStringLiteral("(%d,%d) %d dpi %d bit%@ per component%@ %@")),
                           {QString::number(d.pixelWidth), QString::number(d.pixelHeight), QString::number(d.dpi),
                            QString::number(bitsPerComponent), bitsPerComponent > 1 ? QStringLiteral("s") : QString(),
                            grey ? QString() : KVLocalizedString(QStringLiteral(", color")), sizeText(length)});
    return d;
}

JXFolivoImageResample::Description JXFolivoImageResample::describeImprint(const JXFolivoImprint &imprint)
{
    const std::shared_ptr<KVPDFImage> image = engineImageOf(imprint);
    if (!image)
        return {};
    // Pixels and length come from the stored image, but the resolution is measured over the
    // object's present box, so resizing the object changes the dpi reported.
    return describe(QSizeF(image->pixelWidth(), image->pixelHeight()), image->bitspercomponent(), image->isGrayScale(),
                    image->length(), imprint.bounds());
}

std::optional<JXFolivoFilterRecipe> JXFolivoImageResample::jpegRecipe(int percentage, double imagePPI)
{
    if (percentage >= kNoRecompression)
        return std::nullopt;
    JXFolivoFilterRecipe recipe;
    // The upper half of the percentage scale covers the whole quality range: 50 gives 0, 75 gives
    // 0.5 and 100 gives 1. Anything lower stays at 0.
    recipe.jpegQuality = float(std::clamp((percentage - 50) / 50.0, 0.0, 1.0));
    // The recompression scales down what is finer than its limit; the resolution was chosen
    // already, so the limit lies above the picture's own (the default 300 would halve a 600-ppi
    // scan left at its full resolution).
    const double own = std::isfinite(imagePPI) && imagePPI > 0 ? std::ceil(imagePPI) + 1 : 0;
    // The limit is only ever raised: a 600-ppi picture gets 601, while one of 150 ppi, or of
    // unknown resolution, keeps the recipe's default.
    recipe.maxPPI = int(std::clamp(own, double(recipe.maxPPI), 1.0e9));
    return recipe;
}

QSize JXFolivoImageResample::downsampledSize(QSize pixels, int ppi, int maxPPI)
{
    // A picture is never enlarged: a wanted resolution at or above maxPPI, or a maxPPI below 1,
    // leaves the size alone.
    if (maxPPI < 1 || ppi < 1 || ppi >= maxPPI)
        return pixels;
    const double f = double(ppi) / double(maxPPI);
    // Rounded to the nearest pixel but never to none. From 300 to 150 ppi, 1000 pixels become 500
    // and a single pixel stays one.
    const auto scaled = [f](int count) { return std::max(1, int(std::trunc(count * f + 0.5))); };
    return QSize(scaled(pixels.width()), scaled(pixels.height()));
}

KVBitmap JXFolivoImageResample::downsampled(const KVBitmap &source, QSize pixels)
{
    if (source.isNull() || pixels.isEmpty())
        return {};
    QImage image = source.toQImage();
    if (image.isNull())
        return {};
    QImage scaled;
    if (source.hasAlpha()) {
        // Premultiplied, so that the colour of clear pixels does not bleed into their neighbours.
        scaled = image.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                     .scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                     .convertToFormat(QImage::Format_RGBA8888);
    } else {
        // The format to return to is chosen before a 1-bit image is turned into grey below; grey
        // and 1-bit pictures end as 8-bit grey, the others as RGB.
        const QImage::Format kept = image.format() == QImage::Format_Grayscale8 || image.format() == QImage::Format_Mono
                                        ? QImage::Format_Grayscale8
                                        : QImage::Format_RGB888;
        // A 1-bit picture is averaged in grey, then thresholded again by the caller.
        if (image.format() == QImage::Format_Mono)
            image = image.convertToFormat(QImage::Format_Grayscale8);
        scaled = image.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(kept);
    }
    // Fewer pixels over the same size in points is what lowers the resolution; without setting the
    // size the picture would lose its measure on the page.
    KVBitmap bitmap = scaled.isNull() ? KVBitmap() : KVBitmap::fromQImage(scaled);
    if (!bitmap.isNull())
        bitmap.setSize(source.size());
    return bitmap;
}

KVBitmap JXFolivoImageResample::redrawnGrey(const KVBitmap &source)
{
    if (source.isNull())
        return source;
    // Already in the wanted form, so a second call in the same run, as resampled can make after
    // scaling, costs no redraw.
    if (source.colorModel() == KVBitmap::ColorModel::Gray && !source.hasAlpha() && source.bitsPerPixel() == 8)
        return source;
    QImage grey(source.width(), source.height(), QImage::Format_Grayscale8);
    const QImage pixels = source.toQImage();
    KVBitmap made;
    if (!grey.isNull() && !pixels.isNull()) {
        // The picture is blended over white, so its clear parts come out white and the result has
        // no alpha.
        grey.fill(Qt::white);
        QPainter painter(&grey);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(QPoint(0, 0), pixels);
        // Painting has to be finished before the grey image is read.
        painter.end();
        made = KVBitmap::fromQImage(grey);
    }
    // A failure is logged and the source is returned, so the caller carries on with the picture in
    // its old colours instead of none.
    if (made.isNull()) {
        kvLog(QStringLiteral("graphics or image creation problem: %1, %2").arg(source.width()).arg(source.height()));
        return source;
    }
    made.setSize(source.size());
    return made;
}

KVBitmap JXFolivoImageResample::blackAndWhite(const KVBitmap &source, bool dither)
{
    return dither ? source.convertToBitmapDither() : source.convertToBitmap();
}

std::optional<JXFolivoImageResample::Result> JXFolivoImageResample::resampled(const std::shared_ptr<const KVImageRep> &source,
                                                                              bool sourceGrey, const Settings &settings,
                                                                              QSizeF shown, QString *error)
{
    if (settings.ppi < 1) {
        refused(error, QStringLiteral("The resolution must be at least 1 pixel per inch"));
        return std::nullopt;
    }
    if (!source) {
        refused(error, QStringLiteral("The object has no picture"));
        return std::nullopt;
    }
    Result result;
    result.rep = source;
    // A drawing has no pixels to resample: it is handed back as it is.
    if (source->kind() != KVImageRep::Kind::Bitmap || source->bitmap().isNull())
        return result;
    KVBitmap bitmap = source->bitmap();
    bool changed = false;
    // Taken from the bitmap before it is scaled, since scaling turns a 1-bit picture into 8-bit
    // grey. A picture that is 1-bit already is not converted again.
    const bool bw = bitmap.bitsPerPixel() >= 2 && settings.kind >= BlackAndWhite;

    const QSize pixels(bitmap.width(), bitmap.height());
    const QSize target = downsampledSize(pixels, settings.ppi, settings.maxPPI);
    // The same condition under which downsampledSize returns a scaled size; otherwise the pixels
    // are left untouched and not copied through a scaler.
    if (settings.maxPPI >= 1 && settings.ppi < settings.maxPPI) {
        KVBitmap made = downsampled(bitmap, target);
        if (made.isNull()) {
            refused(error, QStringLiteral("The resampled image could not be made"));
            return std::nullopt;
        }
        // Scaling leaves in-between greys in a 1-bit picture, so it is thresholded back to 1 bit
        // here. If black and white was asked for, the step below does it, with dithering if
        // chosen.
        if (bitsPerSample(bitmap) == 1 && !bw)
            made = made.convertToBitmap();
        else if (bitsPerSample(bitmap) == 8 && sourceGrey && !bitmap.reallyHasAlpha())
            made = redrawnGrey(made);
        bitmap = std::move(made);
        changed = true;
    }

    // These branches see the bitmap as scaling left it. A 1-bit picture matches none of them, so
    // it keeps its kind and gets no JPEG recipe, as does a result in black and white.
    if (bw) {
        bitmap = blackAndWhite(bitmap, settings.kind == BlackAndWhiteDithered);
        changed = true;
    } else if (bitmap.bitsPerPixel() >= 2 && settings.kind == Grey) {
        bitmap = redrawnGrey(bitmap);
        changed = true;
        // Measured on the finished bitmap: after halving its pixels the picture has half the
        // resolution, and the recipe's limit follows that.
        result.recipe = jpegRecipe(settings.jpegPercentage, ownPPI(bitmap, shown));
    } else if (bitmap.bitsPerPixel() >= 8 && settings.kind == Colour) {
        // A colour picture kept at its resolution has no new pixels, yet it can still carry a
        // recipe, so the result is the source's own picture to be stored anew.
        result.recipe = jpegRecipe(settings.jpegPercentage, ownPPI(bitmap, shown));
    }
    // Catches a conversion to black and white that produced nothing, before it could be wrapped
    // and handed on as a picture.
    if (bitmap.isNull()) {
        refused(error, QStringLiteral("The resampled image could not be made"));
        return std::nullopt;
    }
    if (changed)
        result.rep = std::make_shared<const KVImageRep>(std::move(bitmap));
    return result;
}

bool JXFolivoImageResample::resampleImprint(JXFolivoImprint &imprint, const Settings &settings, JXEditorHost *host,
                                            QString *error)
{
    if (!host)
        return refused(error, QStringLiteral("The window cannot change images"));
    // Stricter than describeImprint, which also describes a proxy: a proxy is a subclass, so it is
    // refused here.
    if (!isImageObject(imprint))
        return refused(error, QStringLiteral("Only a picture can be resampled"));
    if (settings.ppi < 1)
        return refused(error, QStringLiteral("The resolution must be at least 1 pixel per inch"));
    // The box is read at the start and handed back with the result, so the object keeps its place
    // and size whatever its new pixel count.
    const QRectF box = imprint.bounds();
    imprint.clearCaches();
    const std::shared_ptr<KVPDFImage> image = engineImageOf(imprint);
    // A plain grey image is worked on as grey: its RGB form for editing would only be made grey
    // again, at four times the memory and twice the decoding.
    // Its bitmap may be drawn while events are handled: the imprint is held through the edit.
    const std::shared_ptr<JXFolivoImprint> keep = imprint.weak_from_this().lock();
    // The grey route still reaches resampled with sourceGrey set, which keeps the scaled picture
    // grey.
    const KVImageRep *picture = plainGrey(image.get()) ? imprint.computeImageRep(error) : imprint.imageRepForCrop(error);
    if (!picture)
        return false;
    // The picture is put into a representation of its own, since the result may hand that very one
    // back and outlive what the object holds.
    const std::optional<Result> result =
        resampled(std::make_shared<const KVImageRep>(*picture), image && image->isGrayScale(), settings, box.size(), error);
    // A refusal by resampled comes before any change to the object; only its caches are cleared.
    if (!result) {
        imprint.clearCaches();
        return false;
    }
    // A recipe is passed on only when recompression was chosen for a grey or colour result;
    // otherwise the overload without one is used.
    const bool changed = result->recipe ? imprint.setImageRepFromCrop(result->rep, box, host, *result->recipe, error)
                                        : imprint.setImageRepFromCrop(result->rep, box, host, QString(), error);
    imprint.clearCaches();
    return changed;
}
