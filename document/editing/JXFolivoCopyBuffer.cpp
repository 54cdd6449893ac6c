/*
 * Holds what was last copied, either imprints or pages, and turns it into a clipboard format only
 * when dataForType is asked for one. Both setters begin with startCopy, which empties the buffer
 * and raises the serial, so the two kinds are never held together. The marker joins this process's
 * id with that serial, which lets isCurrentMarker tell whether given bytes still stand for the
 * present content. PDF is rendered from the held objects, and TIFF is made by drawing the first
 * page of that PDF.
 */
#include "JXFolivoCopyBuffer.h"

#include "JXFolivoDocument.h"
#include "JXForegroundDrawing.h"
#include "JXFolivoImprint.h"
#include "JXFolivoPage.h"
#include "JXFolivoPasteboardTypes.h"
#include "JXFolivoTextImprint.h"
#include "JXPDFImager.h"
#include "JXPDFRenderer.h"
#include "KVBitmap.h"
#include "KVImageRep.h"
#include "KVLog.h"
#include "KVRTF.h"

#include <QImage>
#include <QPainter>
#include <QUuid>

#include <cmath>

namespace {
const QByteArray kMarkerWord = QByteArrayLiteral("folivo-copy");
} // namespace

JXFolivoCopyBuffer &JXFolivoCopyBuffer::shared()
{
    // Never destroyed: a clipboard manager may ask for the data while the program quits, after
    // static objects could already be gone.
    static JXFolivoCopyBuffer *buffer = new JXFolivoCopyBuffer;
    return *buffer;
}

// Made on the first call and kept until the process ends, so equal serials in two running programs
// still give different markers.
QByteArray JXFolivoCopyBuffer::instanceID()
{
    static const QByteArray id = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    return id;
}

// The serial rises even if nothing is stored afterwards, so a marker written for the earlier
// content no longer matches.
void JXFolivoCopyBuffer::startCopy()
{
    m_kind = Kind::Empty;
    m_imprints.clear();
    m_pages.clear();
    m_document.reset();
    ++m_serial;
}

void JXFolivoCopyBuffer::clear() { startCopy(); }

// Holds the given imprints themselves, not copies. Nulls are dropped here because the later loops
// dereference each entry unchecked. A list with nothing left leaves the buffer empty, not with the
// earlier copy.
void JXFolivoCopyBuffer::setImprints(std::shared_ptr<JXFolivoDocument> source,
                                     std::vector<std::shared_ptr<JXFolivoImprint>> imprints)
{
    startCopy();
    std::erase(imprints, nullptr);
    if (imprints.empty())
        return;
    m_document = std::move(source);
    m_imprints = std::move(imprints);
    m_kind = Kind::Imprints;
}

// Unlike setImprints this refuses a null document, because dataForType takes the size of the
// pages' PDF from it.
void JXFolivoCopyBuffer::setPages(std::shared_ptr<JXFolivoDocument> copyDocument,
                                  std::vector<std::shared_ptr<JXFolivoPage>> pages)
{
    startCopy();
    std::erase(pages, nullptr);
    if (pages.empty() || !copyDocument)
        return;
    m_document = std::move(copyDocument);
    m_pages = std::move(pages);
    m_kind = Kind::Pages;
}

QByteArray JXFolivoCopyBuffer::markerData() const
{
    return kMarkerWord + ' ' + instanceID() + ' ' + QByteArray::number(qulonglong(m_serial));
}

// The emptiness test is needed because markerData still gives a well-formed text after clear,
// which would otherwise match itself.
bool JXFolivoCopyBuffer::isCurrentMarker(const QByteArray &bytes) const { return !isEmpty() && bytes == markerData(); }

// Each call copies anew, so two pastes do not share objects. An imprint whose copy is null is left
// out, so the result can be shorter than the held list.
std::vector<std::shared_ptr<JXFolivoImprint>> JXFolivoCopyBuffer::freshImprintCopies() const
{
    std::vector<std::shared_ptr<JXFolivoImprint>> copies;
    copies.reserve(m_imprints.size());
    for (const auto &imprint : m_imprints)
        if (auto copy = imprint->copy())
            copies.push_back(std::move(copy));
    return copies;
}

QRectF JXFolivoCopyBuffer::imprintsBounds() const
{
    QRectF bounds;
    // The first box is taken as it is, then each one widens the union: (0, 0, 10, 10) and (20, 5,
    // 10, 10) give (0, 0, 30, 15).
    for (const auto &imprint : m_imprints)
        bounds = bounds.isNull() ? imprint->drawnBounds() : bounds.united(imprint->drawnBounds());
    return bounds;
}

QByteArray JXFolivoCopyBuffer::dataForType(const QString &type) const
{
    namespace types = JXFolivoPasteboardTypes;
    if (isEmpty())
        return {};
    // Text formats are offered only for a single text imprint; two text imprints give just PDF and
    // TIFF. Other types asked of a single text fall through to the drawing below.
    if (m_kind == Kind::Imprints && m_imprints.size() == 1) {
        if (const auto *text = dynamic_cast<const JXFolivoTextImprint *>(m_imprints.front().get())) {
            if (type == types::rtf())
                return kvrtf::write(text->textStorage());
            if (type == types::string())
                return text->textStorage().toPlainText().toUtf8();
        }
    }
    // Pages are offered as PDF only, so a TIFF request for them ends here with empty data.
    if (type != types::pdf() && !(type == types::tiff() && m_kind == Kind::Imprints))
        return {};
    QByteArray pdf;
    if (m_kind == Kind::Imprints) {
        const QRectF rect = imprintsBounds();
        JXPDFRenderer renderer(QRectF(QPointF(0, 0), rect.size()));
        renderer.setImprints(m_imprints);
        // Moves the content's corner to the page's origin: a rect at (100, 200) sized 50 x 20 is
        // shifted by (-100, -200) onto a 50 x 20 page.
        renderer.translateOriginToPoint(-rect.topLeft());
        pdf = renderer.dataWithPDFInsideRect(rect);
    } else {
        const QRectF rect = m_document->bounds();
        JXPDFRenderer renderer(QRectF(QPointF(0, 0), rect.size()));
        renderer.setPages(m_pages);
        renderer.translateOriginToPoint(-rect.topLeft());
        pdf = renderer.dataWithPDFInsideRect(rect);
    }
    if (type == types::pdf())
        return pdf;
    return tiffFromPDFData(pdf);
}

QByteArray JXFolivoCopyBuffer::tiffFromPDFData(const QByteArray &pdf)
{
    // poppler may take long over the page, or never finish it: the drawing runs on a drawing
    // thread and holds its own copy of the bytes. Why it drew nothing is told from there.
    const JXForegroundDrawing::Result drawn = JXForegroundDrawing::draw(
        QStringLiteral("Making a picture of the copy…"), [pdf](const std::function<bool()> &shouldAbort, QString &why) -> QImage {
            std::shared_ptr<JXPDFImager> imager = JXPDFImager::imagerWithData(pdf);
            if (!imager || imager->pageCount() < 1) {
                why = QStringLiteral("No picture of PDF data that does not load");
                return {};
            }
            const QRectF box = imager->boundsOfPage(0);
            // Rounded up so a fractional edge keeps its pixels: 612.4 points become 613.
            const double width = std::ceil(box.width());
            const double height = std::ceil(box.height());
            // The finiteness test catches NaN, which would pass all the comparisons after it. With
            // both sides at least 1, the limit on the product also bounds each side before the
            // casts to int.
            if (!std::isfinite(width) || !std::isfinite(height) || width < 1 || height < 1 || width * height > kMaxTIFFPixels) {
                why = QStringLiteral("No picture of a PDF page of %1 x %2 points").arg(box.width()).arg(box.height());
                return {};
            }
            QImage image(int(width), int(height), QImage::Format_ARGB32_Premultiplied);
            if (image.isNull())
                return {};
            // A new QImage has uninitialised pixels, so undrawn areas must be cleared first.
            image.fill(Qt::transparent);
            // One pixel per point, as the picture measures the page.
            const int dotsPerMeter = int(std::lround(72.0 / 0.0254));
            // 72 / 0.0254 is about 2834.6, rounded to 2835.
            image.setDotsPerMeterX(dotsPerMeter);
            image.setDotsPerMeterY(dotsPerMeter);
            bool whole = false;
            {
                // The inner scope ends the painter before the image is handed back.
                QPainter painter(&image);
                whole = imager->drawPageUnlessAborted(0, 0.0, painter, shouldAbort);
            }
            // An aborted drawing is dropped whole, so no half-drawn picture is passed on.
            return whole ? image : QImage();
        });
    if (!drawn.drawn()) {
        // The PDF stays on the clipboard: only its pixels are left out.
        if (!drawn.why.isEmpty())
            kvLog(drawn.why);
        else
            kvLog(QStringLiteral("The picture of the copy is left out: its drawing %1")
                      .arg(JXForegroundDrawing::outcomeText(drawn.outcome)));
        return {};
    }
    return KVBitmapTIFFData(KVBitmap::fromQImage(drawn.picture));
}
