// The plain image imprint's edits through the view's sheets and panels: the transparency
// sheet, the crop and deskew result and the image edit panel. Each ends in the view's undoable
// image change; the imprint only supplies the picture, fitted to the kind of image it stores.
#include "JXFolivoImprint.h"

#include "JXEditorHost.h"
#include "JXFolivoPage.h"
#include "JXImageEditHost.h"
#include "KVImageRep.h"
#include "KVLog.h"
#include "KVPDFDocument.h"
#include "KVPDFImage.h"
#include "KVPDFImprint.h"
#include "KVPDFPage.h"
#include "JXFolivoRefusal.h"

#include <QPainter>

#include <cmath>

namespace {

using jxfolivo::failed;

JXImageEditHost *editHostOf(JXEditorHost *host) { return host ? host->imageEditHost() : nullptr; }

// The stored page's first image; null without one.
std::shared_ptr<KVPDFImage> firstStoredImage(const KVPDFImprint *record)
{
    const std::shared_ptr<KVPDFDocument> document = record ? record->document() : nullptr;
    const std::shared_ptr<KVPDFPage> page = document && document->pageCount() > 0 ? document->pageAtIndex(0) : nullptr;
    if (!page)
        return nullptr;
    page->parseContent();
    return page->images().empty() ? nullptr : page->images().front();
}

// Whether the stored page's first image is grey (a 1-bit image counts).
bool storesGreyImage(const KVPDFImprint *record)
{
    const std::shared_ptr<KVPDFImage> image = firstStoredImage(record);
    return image && image->isGrayScale();
}

// The byte count of the stored page's first image stream; 0 without one.
uint64_t storedImageBytes(const KVPDFImprint *record)
{
    const std::shared_ptr<KVPDFImage> image = firstStoredImage(record);
    return image && image->length() > 0 ? uint64_t(image->length()) : 0;
}

// An edited picture brought back to the kind of image stored: over a grey image a picture with
// no real transparency is drawn into 8-bit grey (from colour samples, or, unless
// `greyOnlyFromSamples` is false, only from pictures of at least 2 bits a sample), and a 1-bit
// picture over a held bitmap is taken to 1 bit in the bitmap layout. Anything else, and a
// picture whose grey form cannot be made (logged), is returned as it is.
std::shared_ptr<const KVImageRep> fittedToStoredImage(const std::shared_ptr<const KVImageRep> &rep, bool storedGrey,
                                                      bool holdsBitmap, bool greyOnlyFromSamples)
{
    if (!rep || rep->kind() != KVImageRep::Kind::Bitmap || rep->bitmap().isNull())
        return rep;
    KVBitmap bitmap = rep->bitmap();
    bool changed = false;
    const int bitsPerSample = bitmap.samples() > 0 ? bitmap.bitsPerPixel() / bitmap.samples() : 0;
    const bool alreadyGrey = bitmap.colorModel() == KVBitmap::ColorModel::Gray && !bitmap.hasAlpha();
    if (storedGrey && !alreadyGrey && !bitmap.reallyHasAlpha() && (!greyOnlyFromSamples || bitsPerSample >= 2)) {
        // Same pixel grid: a conversion, with no resampling to blur it.
        const QImage grey = bitmap.toQImage().convertToFormat(QImage::Format_Grayscale8);
        KVBitmap made = grey.isNull() ? KVBitmap() : KVBitmap::fromQImage(grey);
        if (made.isNull()) {
            kvLog(QStringLiteral("graphics or image creation problem: %1, %2").arg(bitmap.width()).arg(bitmap.height()));
        } else {
            made.setSize(bitmap.size());
            bitmap = std::move(made);
            changed = true;
        }
    }
    if (holdsBitmap && bitmap.bitsPerPixel() == 1 && bitmap.samples() == 1) {
        const QSizeF size = bitmap.size();
        bitmap = bitmap.convertToBitmap();
        bitmap.setSize(size);
        changed = true;
    }
    return changed ? std::make_shared<const KVImageRep>(std::move(bitmap)) : rep;
}

} // namespace

bool JXFolivoImprint::drawHeldBitmap(QPainter &painter) const
{
    if (!m_imageRep || m_imageRep->kind() != KVImageRep::Kind::Bitmap || m_imageRep->bitmap().isNull())
        return false;
    const QImage pixels = m_imageRep->bitmap().toQImage();
    const QRectF b = bounds();
    if (pixels.isNull() || !(b.width() > 0) || !(b.height() > 0))
        return true;
    painter.save();
    // Row 0 is the top of the picture; page coordinates run upwards.
    painter.translate(b.x(), b.y() + b.height());
    painter.scale(b.width() / pixels.width(), -b.height() / pixels.height());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QPointF(0, 0), pixels);
    painter.restore();
    return true;
}

QImage JXFolivoImprint::image() const
{
    if (!m_imageRep || m_imageRep->kind() != KVImageRep::Kind::Bitmap)
        return {};
    return m_imageRep->bitmap().toQImage();
}

bool JXFolivoImprint::makeTransparent(JXEditorHost *host, QString *error)
{
    return beginImageSheet(host, error, QStringLiteral("The window has no transparency sheet"),
                           [](JXImageEditHost &edits) -> JXBaseImagePanel * { return edits.transparencyPanel(); }, {});
}

bool JXFolivoImprint::reduceImage(JXEditorHost *host, QString *error)
{
    const QRectF box = boundsWithRotation(nullptr);
    const QSizeF sizeInPicas(std::abs(box.width()), std::abs(box.height()));
    const uint64_t bytes = storedImageBytes(m_pdfImprint.get());
    return beginImageSheet(
        host, error, QStringLiteral("The window has no image information sheet"),
        [](JXImageEditHost &edits) -> JXBaseImagePanel * { return edits.imageInfoPanel(); },
        [sizeInPicas, bytes](JXBaseImagePanel &panel) {
            auto &info = static_cast<JXImageInfoPanel &>(panel);
            info.setSizeInPicas(sizeInPicas);
            info.setNoOfBytes(bytes);
        });
}

bool JXFolivoImprint::beginImageSheet(JXEditorHost *host, QString *error, const QString &missing,
                                      const std::function<JXBaseImagePanel *(JXImageEditHost &)> &sheetOf,
                                      const std::function<void(JXBaseImagePanel &)> &prepare)
{
    JXImageEditHost *edits = editHostOf(host);
    if (!edits || !sheetOf(*edits))
        return failed(error, missing);
    if (!imageRepForCrop(error))
        return false;
    // The bitmap may have been drawn while events were handled: the window's sheet is asked for
    // again, not kept from before.
    edits = editHostOf(host);
    JXBaseImagePanel *panel = edits ? sheetOf(*edits) : nullptr;
    if (!panel || !m_imageRep)
        return failed(error, missing);
    if (prepare)
        prepare(*panel);
    panel->setImageRep(m_imageRep);
    std::weak_ptr<JXFolivoImprint> weak = weak_from_this();
    panel->beginSheet([weak, host, panel](int returnCode) {
        if (std::shared_ptr<JXFolivoImprint> imprint = weak.lock()) {
            imprint->sheetDidEnd(host, *panel, returnCode);
        } else {
            // The imprint went while the sheet was up: the panel still lets go of its pictures.
            panel->getAndReleaseImageRep();
            panel->close();
        }
    });
    return true;
}

void JXFolivoImprint::sheetDidEnd(JXEditorHost *host, JXBaseImagePanel &panel, int returnCode)
{
    std::shared_ptr<const KVImageRep> result = panel.getAndReleaseImageRep();
    if (returnCode == 0) {
        panel.close();
        return;
    }
    const bool keepSize = panel.scaleToFit();
    // The very picture it was given: nothing was made of it.
    if (!result || result == m_imageRep)
        return;
    JXImageEditHost *edits = editHostOf(host);
    if (!edits)
        return;
    if (keepSize && m_imageRep && m_imageRep->kind() == KVImageRep::Kind::Bitmap && result->kind() == KVImageRep::Kind::Bitmap) {
        KVBitmap sized = result->bitmap();
        sized.setSize(m_imageRep->bitmap().size());
        result = std::make_shared<const KVImageRep>(std::move(sized));
    }
    const bool holdsBitmap = m_imageRep && m_imageRep->kind() == KVImageRep::Kind::Bitmap;
    result = fittedToStoredImage(result, storesGreyImage(m_pdfImprint.get()), holdsBitmap, false);
    edits->changeImageRepForImprint(shared_from_this(), result, bounds(), QString());
}

bool JXFolivoImprint::setImageRepFromCrop(const std::shared_ptr<const KVImageRep> &rep, const QRectF &bounds, JXEditorHost *host,
                                          const QString &filter, QString *error)
{
    return handCropResult(rep, host, error, [&](JXImageEditHost &edits, const std::shared_ptr<const KVImageRep> &fitted) {
        edits.changeImageRepForImprint(shared_from_this(), fitted, bounds, filter);
        return true;
    });
}

bool JXFolivoImprint::setImageRepFromCrop(const std::shared_ptr<const KVImageRep> &rep, const QRectF &bounds, JXEditorHost *host,
                                          const JXFolivoFilterRecipe &recipe, QString *error)
{
    return handCropResult(rep, host, error, [&](JXImageEditHost &edits, const std::shared_ptr<const KVImageRep> &fitted) {
        if (!edits.changeImageRepForImprintWithRecipe(shared_from_this(), fitted, bounds, recipe))
            return failed(error, QStringLiteral("The window cannot recompress images"));
        return true;
    });
}

bool JXFolivoImprint::handCropResult(
    const std::shared_ptr<const KVImageRep> &rep, JXEditorHost *host, QString *error,
    const std::function<bool(JXImageEditHost &, const std::shared_ptr<const KVImageRep> &)> &hand)
{
    JXImageEditHost *edits = editHostOf(host);
    if (!edits)
        return failed(error, QStringLiteral("The window cannot change images"));
    if (!rep)
        return failed(error, QStringLiteral("The crop gave no picture"));
    const bool holdsBitmap = m_imageRep && m_imageRep->kind() == KVImageRep::Kind::Bitmap;
    return hand(*edits, fittedToStoredImage(rep, storesGreyImage(m_pdfImprint.get()), holdsBitmap, true));
}

void JXFolivoImprint::assignViews(JXEditorHost *host, const QPointF *pagePoint, int, size_t)
{
    // Stand-ins of other kinds are base imprints too; they are not pictures to edit.
    if (!isPlainImage() || !host)
        return;
    JXImageEditHost *edits = editHostOf(host);
    // Without the shared edit panel the window's information sheet edits the picture: a picture
    // opened with the Adjust command or a double click is reduced or cropped there.
    if (edits && !edits->imageEditPanel() && edits->imageInfoPanel()) {
        QString error;
        if (!reduceImage(host, &error)) {
            kvLog(QStringLiteral("The image cannot be edited: %1").arg(error));
            host->beep();
        }
        return;
    }
    if (!pagePoint)
        return;
    // The bitmap may be drawn while events are handled: the window's panels are asked for after.
    const KVImageRep *rep = imageRepForCrop();
    edits = editHostOf(host);
    if (JXImageInfoPanel *info = edits ? edits->imageInfoPanel() : nullptr) {
        const QRectF box = boundsWithRotation(nullptr);
        info->setSizeInPicas(QSizeF(std::abs(box.width()), std::abs(box.height())));
    }
    JXImageEditPanel *panel = edits ? edits->imageEditPanel() : nullptr;
    if (!rep || rep->kind() != KVImageRep::Kind::Bitmap || !panel) {
        host->beep();
        return;
    }
    panel->setHidesOnDeactivate(true);
    // The panel asks for the picture as it takes its source and hands it straight back; that
    // first answer is no edit.
    const bool wasBeingInitialized = beingInitialized();
    stillBeingInitialized();
    panel->setDataSource(shared_from_this());
    if (!wasBeingInitialized)
        notBeingInitialized();
    panel->setFrameOrigin(QPointF(200, 300));
    panel->orderFront();
}

void JXFolivoImprint::setImage(JXEditorHost *host, const QImage &image, const QVariantMap &)
{
    if (beingInitialized())
        return;
    JXImageEditHost *edits = editHostOf(host);
    if (!edits || image.isNull()) {
        if (host)
            host->beep();
        return;
    }
    KVBitmap bitmap = KVBitmap::fromQImage(image);
    if (bitmap.isNull()) {
        host->beep();
        return;
    }
    bitmap.setSize(QSizeF(image.size()));
    m_imageRep = std::make_shared<KVImageRep>(std::move(bitmap));
    m_editedImageRep = m_imageRep;
    if (m_page) {
        const QRectF b = bounds();
        m_page->pageChanged(this, &b, nullptr, false);
    }
    edits->changeImageRepForImprint(shared_from_this(), m_imageRep, bounds(), QString());
}

void JXFolivoImprint::resignViews(JXEditorHost *host)
{
    if (!isPlainImage())
        return;
    JXImageEditHost *edits = editHostOf(host);
    JXImageEditPanel *panel = edits ? edits->imageEditPanel() : nullptr;
    if (!panel || panel->dataSource().get() != this)
        return;
    // Only a picture of the panel's not yet stored is handed on: the editing bitmap as it was
    // made would store the same image again (a grey one as colour) as an undo step of nothing.
    std::shared_ptr<const KVImageRep> kept = m_imageRep;
    const bool edited = kept && kept == m_editedImageRep.lock();
    panel->setDataSource(nullptr);
    m_imageRep.reset();
    m_editedImageRep.reset();
    if (m_page)
        m_page->pageChanged(this, nullptr, nullptr, false);
    if (edited)
        edits->changeImageRepForImprint(shared_from_this(), kept, bounds(), QString());
    if (panel->isVisible())
        panel->close();
}
