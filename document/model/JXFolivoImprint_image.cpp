// The plain image imprint's image: made from an image representation, kept as a bitmap for
// pixel edits, and replaced by new file data or an edited bitmap.
#include "JXFolivoImprint.h"

#include "JXFolivoImport.h"
#include "JXFolivoProxyImageImprint.h"
#include "KVImageRep.h"
#include "KVLog.h"
#include "KVPDFDocument.h"
#include "KVPDFImage.h"
#include "KVPDFImprint.h"
#include "KVPDFPage.h"
#include "JXFolivoRefusal.h"

#include <QCryptographicHash>
#include <QPainter>
#include <QPen>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

using jxfolivo::failed;

bool isPDFData(const QByteArray &data) { return data.left(1024).contains("%PDF-"); }

// The one-page PDF of a representation: a PDF picture's own bytes, a bitmap's pixels through
// the one-image writer on a page of the bitmap's size.
QByteArray pdfDataOf(const KVImageRep &rep, QString *error)
{
    if (rep.kind() == KVImageRep::Kind::PDF)
        return rep.getImageData();
    if (rep.kind() != KVImageRep::Kind::Bitmap || rep.bitmap().isNull()) {
        failed(error, QStringLiteral("The picture cannot be placed as an image"));
        return {};
    }
    const KVBitmap &bitmap = rep.bitmap();
    const QSizeF size = bitmap.size();
    return jximport::pdfFromImage(bitmap.toQImage(), size, QRectF(QPointF(0, 0), size), error);
}

// The bytes of `pdf` (read from `bytes`) to place page 0 of as a picture. Objects this program
// stored in the page are held as objects when it is read, and a picture draws the page's own
// content only: they are merged into the page for good first, so what was seen is what lands.
// Empty when that write fails.
QByteArray withStoredObjectsMerged(KVPDFDocument &pdf, const QByteArray &bytes)
{
    const std::shared_ptr<KVPDFPage> page = pdf.pageAtIndex(0);
    bool merged = false;
    for (const auto &imprint : page ? page->contentImprints() : std::vector<std::shared_ptr<KVPDFImprint>>{}) {
        if (imprint && imprint->imprintType() == KVPDFImprint::ImprintContent && !imprint->flatten()) {
            imprint->setFlatten(true);
            merged = true;
        }
    }
    if (!merged)
        return bytes;
    const QByteArray written = pdf.currentDataWithImprints(true);
    if (written.isEmpty())
        kvLog(QStringLiteral("The objects stored in the PDF could not be merged into its page"));
    return written;
}

// The image drawn by page 0 of the stored document when it draws exactly one, with that page.
std::pair<std::shared_ptr<KVPDFImage>, std::shared_ptr<KVPDFPage>> soleImage(const KVPDFImprint *record)
{
    const std::shared_ptr<KVPDFDocument> document = record ? record->document() : nullptr;
    std::shared_ptr<KVPDFPage> page = document && document->pageCount() > 0 ? document->pageAtIndex(0) : nullptr;
    if (!page)
        return {};
    page->parseContent();
    if (page->images().size() != 1)
        return {nullptr, page};
    return {page->images().front(), page};
}

// Page points to the pixels of a picture its one-page PDF draws turned (a turned picture is
// drawn anew turned into its bounds): boxes are painted where its pixels lie, not over its
// upright bounds. Nothing for a picture drawn upright, which fills its bounds and which
// pixelsMeeting rounds out exactly.
std::optional<QTransform> pagePointsToTurnedPixels(const KVPDFImprint *record, const QRectF &bounds, QSize pixels)
{
    auto [image, page] = soleImage(record);
    if (!image || !page || pixels.isEmpty())
        return std::nullopt;
    const QTransform &ctm = image->gstate().CTM;
    if (ctm.m12() == 0 && ctm.m21() == 0 && ctm.m11() > 0 && ctm.m22() > 0)
        return std::nullopt;
    const QRectF shown = page->croppedMediaBox();
    if (!(shown.width() > 0) || !(shown.height() > 0))
        return std::nullopt;
    // Rows from the top onto the image's unit square, that through the Do's matrix onto the
    // PDF's page, and the page onto the picture's bounds (as draw() lays it).
    const QTransform toUnit(1.0 / pixels.width(), 0, 0, -1.0 / pixels.height(), 0, 1);
    const QTransform toBounds(bounds.width() / shown.width(), 0, 0, bounds.height() / shown.height(), bounds.x(), bounds.y());
    bool invertible = false;
    const QTransform toPixels = (toUnit * ctm * toBounds).inverted(&invertible);
    if (!invertible)
        return std::nullopt;
    return toPixels;
}

// Every pixel black or white. Two values alone are not enough: a flat grey, or two greys,
// would be thresholded into black and white and lose what they show.
bool blackAndWhiteOnly(const KVBitmap &bitmap)
{
    if (bitmap.isNull() || bitmap.bitsPerPixel() != 8 || !bitmap.isBitmapReally())
        return false;
    for (int y = 0; y < bitmap.height(); ++y) {
        const uint8_t *row = bitmap.row(y);
        for (int x = 0; x < bitmap.width(); ++x)
            if (row[x] != 0 && row[x] != 255)
                return false;
    }
    return true;
}

} // namespace

std::shared_ptr<JXFolivoImprint> JXFolivoImprint::imprintWithImageRep(const KVImageRep &rep, JXFolivoPage *page)
{
    QSizeF size;
    QByteArray data;
    if (rep.kind() == KVImageRep::Kind::Bitmap) {
        size = rep.bitmap().size();
        if (size.width() > 0 && size.height() > 0)
            data = pdfDataOf(rep, nullptr);
    } else if (rep.kind() == KVImageRep::Kind::PDF) {
        std::shared_ptr<KVPDFDocument> document = KVPDFDocument::documentWithData(rep.getImageData(), nullptr);
        if (document && document->pageCount() > 0) {
            size = document->pageAtIndex(0)->croppedMediaBox().size();
            data = withStoredObjectsMerged(*document, rep.getImageData());
        }
    }
    if (!(size.width() > 0) || !(size.height() > 0))
        return nullptr;
    if (data.isEmpty())
        return nullptr;
    std::shared_ptr<KVPDFImprint> record = KVPDFImprint::imprintWithData(data, computeOriginOffsetWithPage(page, QPointF(0, 0)));
    if (!record->document() || record->document()->pageCount() == 0)
        return nullptr;
    record->setSize(size);
    record->setDictionary({});
    std::shared_ptr<JXFolivoImprint> imprint = std::make_shared<JXFolivoImprint>();
    imprint->initWith(record, page);
    return imprint;
}

QByteArray JXFolivoImprint::imageData() const
{
    return m_pdfImprint && m_pdfImprint->document() ? m_pdfImprint->document()->docData() : QByteArray();
}

bool JXFolivoImprint::imageChangedSince(const QByteArray &data, QString *error)
{
    // An image replaced while its bitmap was drawn (an edit or its undo while events were
    // handled): the bitmap shows the old one. A bitmap made meanwhile for the new image is
    // kept; none is made from the old one.
    if (imageData() == data)
        return false;
    if (!m_imageRep)
        failed(error, QStringLiteral("The image changed while it was drawn"));
    return true;
}

const KVImageRep *JXFolivoImprint::computeImageRep(QString *error)
{
    if (m_imageRep)
        return m_imageRep.get();
    if (!m_pdfImprint) {
        failed(error, QStringLiteral("The imprint has no stored image"));
        return nullptr;
    }
    auto [image, page] = soleImage(m_pdfImprint.get());
    if (image) {
        // Events may be handled while the image is drawn: this imprint is held through it.
        const std::shared_ptr<JXFolivoImprint> keep = weak_from_this().lock();
        const QByteArray data = imageData();
        KVBitmap bitmap = JXFolivoProxyImageImprint::bitmapRepFrom(*image, data, *page, false, false, error);
        if (bitmap.isNull())
            return nullptr;
        if (imageChangedSince(data, error))
            return m_imageRep.get();
        // A black-and-white image stays 1-bit through edits, whether the file stored it at 1
        // bit or as 8-bit samples of only black and white.
        if (image->bitspercomponent() == 1 || (image->bitspercomponent() == 8 && blackAndWhiteOnly(bitmap)))
            bitmap = bitmap.convertToBitmap();
        m_imageRep = std::make_shared<KVImageRep>(std::move(bitmap));
    } else {
        m_imageRep = std::make_shared<KVImageRep>(KVImageRep::Kind::PDF, imageData());
    }
    return m_imageRep.get();
}

const KVImageRep *JXFolivoImprint::computeImageRepRGB(QString *error)
{
    bool transparent = true;
    if (m_imageRep) {
        transparent = m_imageRep->kind() == KVImageRep::Kind::Bitmap && m_imageRep->bitmap().reallyHasAlpha();
        m_imageRep.reset();
    }
    auto [image, page] = soleImage(m_pdfImprint.get());
    if (!image)
        return computeImageRep(error);
    const std::shared_ptr<JXFolivoImprint> keep = weak_from_this().lock();
    const QByteArray data = imageData();
    KVBitmap bitmap = JXFolivoProxyImageImprint::bitmapRepFrom(*image, data, *page, true, !transparent, error);
    if (bitmap.isNull())
        return nullptr;
    if (imageChangedSince(data, error))
        return m_imageRep.get();
    m_imageRep = std::make_shared<KVImageRep>(std::move(bitmap));
    return m_imageRep.get();
}

const KVImageRep *JXFolivoImprint::imageRepForCrop(QString *error)
{
    if (m_imageRep)
        return m_imageRep.get();
    const KVImageRep *rep = computeImageRep(error);
    if (!rep || rep->kind() != KVImageRep::Kind::Bitmap)
        return rep;
    auto [image, page] = soleImage(m_pdfImprint.get());
    if (image && image->isGrayScale() && rep->bitmap().bitsPerPixel() >= 2)
        return computeImageRepRGB(error);
    return rep;
}

bool JXFolivoImprint::setImageData(const QByteArray &data, QString *error)
{
    if (!m_pdfImprint)
        return failed(error, QStringLiteral("The imprint has no stored image"));
    const QByteArray pdf = isPDFData(data) ? data : jximport::pdfFromImageData(data, error);
    if (pdf.isEmpty())
        return false;
    std::shared_ptr<KVPDFDocument> document = KVPDFDocument::documentWithData(pdf, nullptr);
    if (!document || document->pageCount() == 0)
        return failed(error, QStringLiteral("The new image does not open"));
    m_pdfImprint->setDocument(document);
    m_pdfImprint->setDictionary({});
    rerender();
    m_imageRep.reset();
    if (m_fileNamesOfData.empty())
        return true;
    // Data this imprint showed before (an undo or redo of an erase) takes back the file name it
    // had then, and the rendering it now has is known by that name too.
    const QByteArray digest = QCryptographicHash::hash(data, QCryptographicHash::Sha256);
    const auto known = std::find_if(m_fileNamesOfData.begin(), m_fileNamesOfData.end(),
                                    [&digest](const auto &entry) { return entry.first == digest; });
    if (known != m_fileNamesOfData.end()) {
        const QString fileName = known->second;
        m_pdfImprint->removeFileName();
        if (!fileName.isEmpty()) {
            QVariantMap dictionary = m_pdfImprint->dictionary();
            dictionary.insert(QStringLiteral("filename"), fileName);
            m_pdfImprint->setDictionary(dictionary);
        }
    }
    rememberFileNameOf(imageData(), m_pdfImprint->fileName());
    return true;
}

bool JXFolivoImprint::setImageRep(const KVImageRep &rep, QString *error)
{
    if (!m_pdfImprint)
        return failed(error, QStringLiteral("The imprint has no stored image"));
    const QByteArray pdf = pdfDataOf(rep, error);
    if (pdf.isEmpty())
        return false;
    std::shared_ptr<KVPDFDocument> document = KVPDFDocument::documentWithData(pdf, nullptr);
    if (!document || document->pageCount() == 0)
        return failed(error, QStringLiteral("The new image does not open"));
    m_pdfImprint->setDocument(document);
    m_pdfImprint->setDictionary({});
    // A picture made by an edit is no longer the file it came from.
    m_pdfImprint->removeFileName();
    pushControlPointsToPDFDictionary();
    rerender();
    m_imageRep.reset();
    return true;
}

bool JXFolivoImprint::fillRects(const std::vector<QRectF> &rects, const QColor &color, QString *error)
{
    if (!color.isValid())
        return failed(error, QStringLiteral("No colour was given to paint the image with"));
    const QRectF b = bounds();
    const KVImageRep *rep = computeImageRep(error);
    if (!rep)
        return false;
    if (rep->kind() != KVImageRep::Kind::Bitmap)
        return failed(error, QStringLiteral("The image is a drawing, not pixels, and cannot be erased"));
    if (!(b.width() > 0) || !(b.height() > 0) || !std::isfinite(b.width()) || !std::isfinite(b.height()))
        return failed(error, QStringLiteral("The image has no area to erase"));
    const KVBitmap &bitmap = rep->bitmap();
    const bool oneBit = bitmap.bitsPerPixel() == 1;
    // 1-bit pixels are painted as grey and brought back to 1 bit afterwards.
    QImage pixels = bitmap.toQImage();
    const QImage::Format stored = pixels.format();
    pixels.convertTo(oneBit || stored == QImage::Format_Grayscale8 ? QImage::Format_Grayscale8
                     : pixels.hasAlphaChannel()                    ? QImage::Format_RGBA8888
                                                                   : QImage::Format_RGB888);
    if (pixels.isNull())
        return failed(error,
                      QStringLiteral("graphics or image creation problem: %1, %2").arg(bitmap.width()).arg(bitmap.height()));
    // What is painted over is gone for good: a see-through paint would leave it readable.
    QColor paint = color;
    paint.setAlpha(255);
    bool painted = false;
    {
        QPainter painter(&pixels);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        const std::optional<QTransform> toPixels = pagePointsToTurnedPixels(m_pdfImprint.get(), b, pixels.size());
        for (auto it = rects.rbegin(); it != rects.rend(); ++it) {
            if (toPixels) {
                const QRectF r = it->normalized();
                if (!(r.width() > 0) || !(r.height() > 0))
                    continue;
                const QPolygonF area = toPixels->map(QPolygonF(r));
                if ((std::abs(toPixels->m12()) < 1e-9 && std::abs(toPixels->m21()) < 1e-9)
                    || (std::abs(toPixels->m11()) < 1e-9 && std::abs(toPixels->m22()) < 1e-9)) {
                    // Turned by quarter turns the box is still a rectangle of pixels, rounded
                    // out as an upright picture's (rows counted the other way).
                    const QRectF in = area.boundingRect();
                    const QRectF rowsUp(in.left(), pixels.height() - in.bottom(), in.width(), in.height());
                    const QRect whole = pixelsMeeting(rowsUp, QRectF(QPointF(0, 0), QSizeF(pixels.size())), pixels.size());
                    if (!whole.isEmpty())
                        painter.fillRect(whole, paint);
                    painted = painted || !whole.isEmpty();
                    continue;
                }
                // Outlined as well as filled: a pixel the box only touches is painted too.
                painter.setPen(QPen(paint, 1.5));
                painter.setBrush(paint);
                painter.drawPolygon(area);
                painted = painted || area.boundingRect().intersects(QRectF(pixels.rect()));
                continue;
            }
            const QRect whole = pixelsMeeting(*it, b, pixels.size());
            if (!whole.isEmpty())
                painter.fillRect(whole, paint);
            painted = painted || !whole.isEmpty();
        }
    }
    if (!painted)
        return true;
    KVBitmap result = KVBitmap::fromQImage(pixels);
    if (oneBit)
        result = result.convertToBitmap();
    result.setSize(bitmap.size());
    const QString fileName = m_pdfImprint ? m_pdfImprint->fileName() : QString();
    const QByteArray before = imageData();
    // The painted picture is no longer the file: a save must not store the file's bytes, which
    // still show what was painted over.
    if (!setImageRep(KVImageRep(result), error))
        return false;
    rememberFileNameOf(before, fileName);
    rememberFileNameOf(imageData(), QString());
    return true;
}

QRect JXFolivoImprint::pixelsMeeting(const QRectF &rect, const QRectF &box, QSize pixels)
{
    const QRectF r = rect.normalized();
    if (!(r.width() > 0) || !(r.height() > 0) || !(box.width() > 0) || !(box.height() > 0) || pixels.isEmpty())
        return {};
    const double sx = pixels.width() / box.width(), sy = pixels.height() / box.height();
    // Columns from the left, rows from the top: the page's y runs upwards.
    const double edges[4] = {(r.left() - box.left()) * sx, (r.right() - box.left()) * sx, (box.bottom() - r.bottom()) * sy,
                             (box.bottom() - r.top()) * sy};
    for (double edge : edges)
        if (!std::isfinite(edge))
            return {};
    // Rounding noise on an edge that lies on a pixel boundary must not take in the pixel
    // beside it; anything more does.
    constexpr double kNoise = 1e-6;
    const auto low = [](double v, int limit) { return int(std::clamp(std::floor(v + kNoise), 0.0, double(limit))); };
    const auto high = [](double v, int limit) { return int(std::clamp(std::ceil(v - kNoise), 0.0, double(limit))); };
    const int left = low(edges[0], pixels.width()), right = high(edges[1], pixels.width());
    const int top = low(edges[2], pixels.height()), bottom = high(edges[3], pixels.height());
    if (right <= left || bottom <= top)
        return {};
    return QRect(left, top, right - left, bottom - top);
}

void JXFolivoImprint::rememberFileNameOf(const QByteArray &data, const QString &fileName)
{
    if (data.isEmpty())
        return;
    const QByteArray digest = QCryptographicHash::hash(data, QCryptographicHash::Sha256);
    for (auto &entry : m_fileNamesOfData)
        if (entry.first == digest) {
            entry.second = fileName;
            return;
        }
    m_fileNamesOfData.emplace_back(digest, fileName);
}
