#include "JXFolivoProxyImageImprint.h"

#include "JXForegroundDrawing.h"

#include "JXFolivoGeometry.h"
#include "JXFolivoPage.h"
#include "JXPDFImageRenderer.h"
#include "JXPDFImager.h"
#include "KVImageRep.h"
#include "KVLog.h"
#include "KVPDFDocument.h"
#include "KVPDFImage.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectStream.h"
#include "KVPDFImprint.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectStream.h"
#include "KVPDFPage.h"

#include <QPainter>

#include <cmath>

namespace {

QString refuse(QString *error, const QString &reason)
{
    kvLog(reason);
    if (error)
        *error = reason;
    return reason;
}

bool isMasked(KVPDFObjectStream &stream)
{
    return stream.dictionary() && (stream.dictionary()->objectForKey("SMask") || stream.dictionary()->objectForKey("Mask"));
}

// The samples of a plain 1-bit grey image (no mask, no decode array, fully decoded) as 8-bit
// grey, black 0 and white 255; null for any other image. Drawn and thresholded instead, a
// smoothed edge would move by a pixel with every edit.
KVBitmap oneBitSamples(KVPDFObjectStream &stream, QSize size)
{
    const std::shared_ptr<KVPDFObjectDictionary> &dictionary = stream.dictionary();
    if (!dictionary)
        return {};
    for (const char *key : {"ImageMask", "Decode", "Mask", "SMask"})
        if (dictionary->objectForKey(key))
            return {};
    const qsizetype rowBytes = (qsizetype(size.width()) + 7) / 8;
    const QByteArray data = stream.decodedData();
    if (!stream.decodeComplete() || data.size() < rowBytes * size.height())
        return {};
    const KVBitmap bits = KVBitmap::fromData(data.left(rowBytes * size.height()), size.width(), size.height(), rowBytes,
                                             KVBitmap::ColorModel::Gray, false, 1);
    if (bits.isNull())
        return {};
    return KVBitmap::fromQImage(bits.toQImage().convertToFormat(QImage::Format_Grayscale8));
}

} // namespace

QString JXFolivoProxyImageImprint::tooLargeMessage(double width, double height)
{
    return QStringLiteral("The image is too large to edit: %1 x %2 pixels (at most %3 megapixels).")
        .arg(width, 0, 'f', 0)
        .arg(height, 0, 'f', 0)
        .arg(kMaxBitmapPixels / 1e6, 0, 'f', 0);
}

std::shared_ptr<JXFolivoProxyImageImprint>
JXFolivoProxyImageImprint::imprintWithPDFImage(const std::shared_ptr<KVPDFImage> &image, JXFolivoPage *page)
{
    if (!image)
        return nullptr;
    auto proxy = std::make_shared<JXFolivoProxyImageImprint>();
    proxy->initWithPDFImage(image, page);
    return proxy;
}

void JXFolivoProxyImageImprint::initWithPDFImage(const std::shared_ptr<KVPDFImage> &image, JXFolivoPage *page)
{
    initWith(nullptr, page);
    setPDFImage(image);
    if (KVPDFDocument *document = page && page->pdfPage() ? page->pdfPage()->document() : nullptr) {
        m_readFrom = document->weak_from_this();
        m_readFromKnown = true;
    }
    stillBeingInitialized();
    const QRectF placed(double(image->x()), double(image->y()), double(image->width()), double(image->height()));
    const int turned = page ? int(page->rotation()) : 0;
    m_rotation = turned == 90 || turned == 270 ? turned : 0;
    // Imprints live in the page as shown: the image's box on the unturned page is turned with
    // it, whatever the quarter turn.
    const QRectF shown = turned ? JXFolivoGeometry::pageToTurnedView(turned, page->bounds().size()).mapRect(placed) : placed;
    const QPointF points[4] = {
        {shown.left(), shown.top()},
        {shown.left(), shown.bottom()},
        {shown.right(), shown.bottom()},
        {shown.right(), shown.top()},
    };
    setControlPoints(points, 4);
    notBeingInitialized();
}

void JXFolivoProxyImageImprint::rerender()
{
    if (beingInitialized())
        return;
    if (page())
        page()->releaseCachedImprint(this);
    JXFolivoImprint::rerender();
}

QString JXFolivoProxyImageImprint::description() const
{
    return JXFolivoImprint::description() + QLatin1Char(' ') + (pdfImage() ? pdfImage()->description() : QString());
}

std::shared_ptr<JXFolivoImprint> JXFolivoProxyImageImprint::newInstance() const
{
    return std::make_shared<JXFolivoProxyImageImprint>();
}

std::shared_ptr<JXFolivoImprint> JXFolivoProxyImageImprint::copy() const
{
    auto twin = std::make_shared<JXFolivoProxyImageImprint>();
    twin->initWith(nullptr, nullptr);
    twin->setPDFImage(pdfImage());
    twin->m_rotation = m_rotation;
    twin->m_readFrom = m_readFrom;
    twin->m_readFromKnown = m_readFromKnown;
    twin->m_keptImageData = m_keptImageData;
    twin->stillBeingInitialized();
    const auto points = controlPoints();
    twin->setControlPoints(points.data(), int(points.size()));
    twin->setLocked(locked());
    twin->notBeingInitialized();
    return twin;
}

KVPDFDocument *JXFolivoProxyImageImprint::imagesDocument() const
{
    JXFolivoPage *on = page();
    KVPDFDocument *document = on && on->pdfPage() ? on->pdfPage()->document() : nullptr;
    if (!document || !m_readFromKnown)
        return document;
    return m_readFrom.lock().get() == document ? document : nullptr;
}

bool JXFolivoProxyImageImprint::imageDocumentGone() const { return m_readFromKnown && m_readFrom.expired(); }

bool JXFolivoProxyImageImprint::blankOutPDFImage()
{
    const std::shared_ptr<KVPDFImage> &image = pdfImage();
    JXFolivoPage *on = page();
    if (!image || !on || !on->pdfPage())
        return false;
    KVPDFDocument *document = imagesDocument();
    if (!document) {
        kvLog(QStringLiteral("An image of a document since saved or closed is not blanked out"));
        return false;
    }
    // Taking the proxy off after blanking it out ahead (to know it worked) blanks nothing more.
    if (image->blankedOut())
        return true;
    // Keeps the record alive through the rebuild, which drops the engine page's list.
    const std::shared_ptr<KVPDFImage> keep = image;
    // The picture outlives this document: after a save only these bytes can bring it back.
    QByteArray kept = keep->pdfData();
    if (!keep->blankOutImageOnPage(on->pdfPage()))
        return false;
    if (!m_readFromKnown) {
        m_readFrom = document->weak_from_this();
        m_readFromKnown = true;
    }
    m_keptImageData = std::move(kept);
    on->pageChanged();
    return true;
}

bool JXFolivoProxyImageImprint::restoreImage()
{
    const std::shared_ptr<KVPDFImage> keep = pdfImage();
    JXFolivoPage *on = page();
    if (!keep || !on || !on->pdfPage())
        return false;
    KVPDFDocument *document = imagesDocument();
    if (!document) {
        kvLog(QStringLiteral("An image deleted before the document was saved cannot be put back into its content"));
        return false;
    }
    if (!keep->restoreImage(*document))
        return false;
    // The page's image was drawn from the old bytes.
    const bool fully = on->isFullyCached();
    on->fullyCache(false);
    on->fullyCache(fully);
    on->pageChanged();
    return true;
}

void JXFolivoProxyImageImprint::preRemoveFrom(JXFolivoPage *from)
{
    JXFolivoImprint::preRemoveFrom(from);
    blankOutPDFImage();
    if (from) {
        const bool fully = from->isFullyCached();
        from->fullyCache(false);
        from->fullyCache(fully);
    }
}

QByteArray JXFolivoProxyImageImprint::pdfImageData() const
{
    const std::shared_ptr<KVPDFImage> &image = pdfImage();
    if (!image)
        return {};
    // Off the document it was read from, the image's object may refer to data that is gone; once
    // that document is gone it surely does, and only the kept bytes are safe to read.
    QByteArray data;
    if (!m_keptImageData.isEmpty() && !imagesDocument())
        data = m_keptImageData;
    else if (imageDocumentGone())
        kvLog(QStringLiteral("An image of a document since saved or closed cannot be read"));
    else
        data = image->pdfData();
    const int turned = page() ? int(page()->rotation()) : m_rotation;
    if (data.isEmpty() || (turned != 90 && turned != 180 && turned != 270))
        return data;
    // The image turned about its centre as the page turns it, into the proxy's (shown) box.
    const QRectF b = bounds();
    const QSizeF unturned = turned == 180 ? b.size() : b.size().transposed();
    QTransform turn = QTransform::fromTranslate(-unturned.width() / 2, -unturned.height() / 2);
    turn *= QTransform().rotate(-turned);
    turn *= QTransform::fromTranslate(b.width() / 2, b.height() / 2);
    JXPDFImageRenderer renderer(QRectF(0, 0, b.width(), b.height()));
    renderer.setPDFImage(data, QPointF(0, 0));
    renderer.setDoScale(false);
    renderer.setTransform(turn);
    return renderer.pdfDataInsideRect(QRectF(0, 0, b.width(), b.height()));
}

std::shared_ptr<JXFolivoImprint> JXFolivoProxyImageImprint::imageImprint() const
{
    const QByteArray data = pdfImageData();
    if (data.isEmpty())
        return nullptr;
    std::shared_ptr<JXFolivoImprint> plain =
        JXFolivoImprint::imprintWithImageRep(KVImageRep(KVImageRep::Kind::PDF, data), nullptr);
    if (!plain)
        return nullptr;
    plain->stillBeingInitialized();
    const auto points = controlPoints();
    plain->setControlPoints(points.data(), int(points.size()));
    plain->notBeingInitialized();
    return plain;
}

KVBitmap JXFolivoProxyImageImprint::bitmapRep(QString *error) const
{
    const std::shared_ptr<KVPDFImage> &image = pdfImage();
    if (!image || !page() || !page()->pdfPage()) {
        refuse(error, QStringLiteral("The image has no page to be read from"));
        return {};
    }
    // Events may be handled while the image is drawn: this proxy is held through it.
    const std::shared_ptr<const JXFolivoImprint> keep = weak_from_this().lock();
    const QByteArray data = pdfImageData();
    if (imageDocumentGone()) {
        if (data.isEmpty()) {
            refuse(error, QStringLiteral("The image belongs to a document since saved or closed"));
            return {};
        }
        return drawnBitmap(*image, data, *page()->pdfPage(), false, false, error, false);
    }
    return bitmapRepFrom(*image, data, *page()->pdfPage(), false, false, error);
}

std::shared_ptr<JXFolivoImprint> JXFolivoProxyImageImprint::imageImprintForCorrectText(QString *error) const
{
    const KVBitmap bitmap = bitmapRep(error);
    if (bitmap.isNull())
        return nullptr;
    std::shared_ptr<JXFolivoImprint> plain = JXFolivoImprint::imprintWithImageRep(KVImageRep(bitmap), nullptr);
    if (!plain)
        return nullptr;
    plain->stillBeingInitialized();
    const auto points = controlPoints();
    plain->setControlPoints(points.data(), int(points.size()));
    plain->notBeingInitialized();
    return plain;
}

std::optional<QSize> JXFolivoProxyImageImprint::bitmapPixelSize(const KVPDFImage &image, const QRectF &mediaBox,
                                                                const std::optional<QRectF> &cropBox, QString *error)
{
    // Each factor comes from the file: a placement 0 wide, a media box 0 high or a declared
    // size in the billions must stop here, before any of it becomes an integer.
    double sx = 1, sy = 1;
    if (!image.hasPixels()) {
        sx = mediaBox.width() / double(image.width());
        sy = mediaBox.height() / double(image.height());
    }
    double w = std::trunc(double(image.pixelWidth()) * sx);
    double h = std::trunc(double(image.pixelHeight()) * sy);
    if (cropBox && std::isfinite(w) && std::isfinite(h)) {
        h = std::trunc(h * cropBox->height() / mediaBox.height() + 0.5);
        w = std::trunc(w * cropBox->width() / mediaBox.width() + 0.5);
    }
    if (!std::isfinite(w) || !std::isfinite(h) || w < 1 || h < 1) {
        refuse(error, QStringLiteral("The image has no pixels to edit"));
        return std::nullopt;
    }
    if (w * h > kMaxBitmapPixels) {
        refuse(error, tooLargeMessage(w, h));
        return std::nullopt;
    }
    return QSize(int(w), int(h));
}

KVBitmap JXFolivoProxyImageImprint::bitmapRepFrom(const KVPDFImage &image, const QByteArray &data, KVPDFPage &page,
                                                  bool upsampleRGB, bool clear, QString *error)
{
    return drawnBitmap(image, data, page, upsampleRGB, clear, error, true);
}

KVBitmap JXFolivoProxyImageImprint::drawnBitmap(const KVPDFImage &image, const QByteArray &data, KVPDFPage &page,
                                                bool upsampleRGB, bool clear, QString *error, bool readSamples)
{
    const std::optional<QSize> size = bitmapPixelSize(image, page.mediaBox(), page.cropBox(), error);
    if (!size)
        return {};
    const bool oneBit = image.bitspercomponent() == 1;
    const bool grey = !upsampleRGB && (image.isGrayScale() || oneBit);
    // Plain samples drawn upright at their own size are the bitmap itself: a drawing would
    // resample them, and every edit would blur the picture a little more. Not with a mask: the
    // samples alone would show what the mask hides, and store it opaque after an edit.
    const QTransform &placed = image.gstate().CTM;
    if (readSamples && image.xObject() && placed.m12() == 0 && placed.m21() == 0 && placed.m11() > 0 && placed.m22() > 0
        && QSize(int(image.pixelWidth()), int(image.pixelHeight())) == *size && !isMasked(*image.xObject())) {
        const KVBitmap samples = KVPDFPage::bitmapFromImage(*image.xObject());
        if (!samples.isNull() && samples.width() == size->width() && samples.height() == size->height()) {
            KVBitmap bitmap =
                grey && samples.colorModel() == KVBitmap::ColorModel::Gray ? samples : KVPixelRepresentation(samples);
            if (!bitmap.isNull()) {
                bitmap.setSize(QSizeF(*size));
                return bitmap;
            }
        }
        if (oneBit && image.isGrayScale() && !upsampleRGB) {
            KVBitmap bitmap = oneBitSamples(*image.xObject(), *size);
            if (!bitmap.isNull() && bitmap.width() == size->width() && bitmap.height() == size->height()) {
                bitmap.setSize(QSizeF(*size));
                return bitmap;
            }
        }
    }
    // poppler may take long over the image, or never finish it: the drawing runs on a drawing
    // thread from copies of what it needs, and nothing of `image` or `page` is read after it.
    const QSize pixels = *size;
    const bool white = grey || clear || oneBit;
    const bool smooth = image.hasPixels();
    const JXForegroundDrawing::Result drawn = JXForegroundDrawing::draw(
        QStringLiteral("Drawing the image…"),
        [data, pixels, white, smooth](const std::function<bool()> &shouldAbort, QString &why) {
            std::shared_ptr<JXPDFImager> imager = JXPDFImager::imagerWithData(data);
            const QSizeF bounds = imager ? imager->boundsOfPage(0).size() : QSizeF();
            if (!imager || !(bounds.width() > 0) || !(bounds.height() > 0))
                return QImage();
            QImage canvas(pixels, QImage::Format_ARGB32_Premultiplied);
            if (canvas.isNull()) {
                why = QStringLiteral("graphics or image creation problem: %1, %2").arg(pixels.width()).arg(pixels.height());
                return QImage();
            }
            canvas.fill(white ? Qt::white : Qt::transparent);
            bool whole = false;
            {
                QPainter painter(&canvas);
                const double kx = pixels.width() / bounds.width(), ky = pixels.height() / bounds.height();
                if (kx != 1 || ky != 1)
                    painter.scale(kx, ky);
                if (smooth) {
                    painter.setRenderHint(QPainter::Antialiasing);
                    painter.setRenderHint(QPainter::SmoothPixmapTransform);
                }
                whole = imager->drawPageUnlessAborted(0, 0.0, painter, shouldAbort);
            }
            return whole ? canvas : QImage();
        });
    if (!drawn.drawn()) {
        const bool told = !drawn.why.isEmpty();
        if (!told)
            kvLog(QStringLiteral("An image's bitmap was not made: its drawing %1")
                      .arg(JXForegroundDrawing::outcomeText(drawn.outcome)));
        // The user who cancelled is told so, not that the image is at fault.
        const bool cancelled = drawn.outcome == JXForegroundDrawing::Outcome::Cancelled;
        refuse(error, told        ? drawn.why
                      : cancelled ? QStringLiteral("The image's drawing was cancelled")
                                  : QStringLiteral("The image's data could not be drawn"));
        return {};
    }
    const QImage &canvas = drawn.picture;
    KVBitmap bitmap = KVBitmap::fromQImage(canvas.convertToFormat(grey ? QImage::Format_Grayscale8 : QImage::Format_RGBA8888));
    bitmap.setSize(QSizeF(*size));
    return bitmap;
}
