// The page's small image for the thumbnails, drawn in the background through the shared queue
// (JXPageImageQueue), and the two text recognition hints built on the page bitmap.
#include "JXFolivoPage.h"

#include "JXAppearanceRasters.h"
#include "JXFolivoDocument.h"
#include "JXFolivoGeometry.h"
#include "JXFolivoImprint.h"
#include "JXForegroundDrawing.h"
#include "JXPDFImager.h"
#include "JXPageImageQueue.h"
#include "KVBitmap.h"
#include "KVImageRep.h"
#include "KVNotificationCenter.h"
#include "KVPDFDocument.h"
#include "KVPDFImage.h"
#include "KVPDFImprint.h"
#include "KVPDFPage.h"
#include "JXDrawingChecks.h"
#include "JXRowBandDrawing.h"

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>

#include <cmath>
#include <typeinfo>

namespace {

using jxfolivo::drawsToScreen;

bool isPlainImage(const JXFolivoImprint &imprint)
{
    return typeid(imprint) == typeid(JXFolivoImprint);
}

// A page image: the proxy class, or a plain imprint standing for an image the page content draws.
bool isPageImage(const JXFolivoImprint &imprint)
{
    return imprint.className() == QLatin1String("JXFolivoProxyImageImprint") || (isPlainImage(imprint) && imprint.pdfImage());
}

// The imprints over a small image's base, at `scale` pixels per point. A copy of the list: drawing
// may settle an imprint, which reports a change. Drawn directly, not through the page's imprint
// bitmaps: those are the document view's, made for its zoom.
void drawImprintsOver(QImage &image, double scale, const JXImprintList list, JXAppearanceRasters::Deferral *deferral = nullptr)
{
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.translate(0, image.height());
    painter.scale(scale, -scale);
    for (const std::shared_ptr<JXFolivoImprint> &imprint : list) {
        if (!imprint)
            continue;
        if (deferral)
            deferral->what = imprint.get();
        painter.save();
        imprint->drawIn(painter);
        painter.restore();
    }
}

constexpr float kCandidateMinWidth = 432;
constexpr float kCandidateMinHeight = 360;
constexpr float kCandidateCoverage = 0.6f;
constexpr float kCandidateDarkness = 0.26f;

} // namespace

// ---- Queueing ----------------------------------------------------------------------------------

void JXFolivoPage::computeCachedPages(const std::vector<std::shared_ptr<JXFolivoPage>> &pages,
                                      const std::shared_ptr<JXPageImageClient> &view, int generation)
{
    JXPageImageQueue::shared().computeCachedPages(pages, view, generation);
}

void JXFolivoPage::removeComputeCachedPagesIn(const JXPageImageClient *view)
{
    JXPageImageQueue::shared().removeComputeCachedPagesIn(view);
}

// ---- The small image ---------------------------------------------------------------------------

QSize JXFolivoPage::smallImagePixels(const QSizeF &pageSize, int width)
{
    const double pageWidth = pageSize.width();
    const double pageHeight = pageSize.height();
    if (width < 1 || !std::isfinite(pageWidth) || !std::isfinite(pageHeight) || !(pageWidth > 0) || !(pageHeight > 0))
        return {};
    double scale = double(width) / pageWidth;
    // A very tall page would otherwise ask for a strip millions of pixels high.
    const double maxHeight = double(width) * kSmallImageMaxAspect;
    if (pageHeight * scale > maxHeight)
        scale = maxHeight / pageHeight;
    const int w = std::max(1, int(std::lround(pageWidth * scale)));
    const int h = std::max(1, int(std::lround(pageHeight * scale)));
    return QSize(w, h);
}

std::optional<JXFolivoPage::SmallImageJob> JXFolivoPage::smallImageJob(const JXPageImageClient &view, int generation,
                                                                        int width)
{
    if (!view.windowIsVisible() || view.thumbGeneration() != generation)
        return std::nullopt;
    SmallImageJob job;
    if (!m_pdfPage || !m_pdfPage->document())
        return std::nullopt;
    const QSizeF size = bounds().size();
    job.pixels = smallImagePixels(size, width);
    if (job.pixels.isEmpty())
        return std::nullopt;
    {
        std::lock_guard<std::mutex> lock(m_cacheLock);
        if (holdsSmallImage(job.pixels.width(), generation))
            return std::nullopt;
        job.epoch = m_smallImageEpoch;
    }
    job.scale = double(job.pixels.width()) / size.width();
    job.data = m_pdfPage->document()->docData();
    job.pageIndex = int(m_pdfPage->pageNumberInDocument());
    job.rotation = JXFolivoGeometry::pageRotation(m_pdfPage->rotate());
    return job;
}

QImage JXFolivoPage::drawSmallImageBase(const SmallImageJob &job, const std::function<bool()> &shouldAbort)
{
    if (job.pixels.isEmpty() || !(job.scale > 0))
        return {};
    QImage image(job.pixels, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    image.fill(Qt::white);
    std::shared_ptr<JXPDFImager> imager = JXPDFImagerPool::shared()->pooledImagerForData(job.data, shouldAbort);
    if (!imager)
        return {};
    imager->setShouldAbort(shouldAbort);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The page as the view shows it, y upwards from its lower-left corner.
        painter.translate(0, job.pixels.height());
        painter.scale(job.scale, -job.scale);
        imager->drawPage(job.pageIndex, (360 - job.rotation) % 360, true, painter);
    }
    const bool aborted = imager->drawingWasAborted();
    // The question holds the caller's state: the pooled imager must not keep it.
    imager->setShouldAbort({});
    imager->returnToPool();
    return aborted ? QImage() : image;
}

bool JXFolivoPage::finishSmallImage(const JXPageImageClient &view, int generation, const SmallImageJob &job, QImage base)
{
    if (base.isNull() || !view.windowIsVisible() || view.thumbGeneration() != generation)
        return false;
    const int width = job.pixels.width();
    {
        std::lock_guard<std::mutex> lock(m_cacheLock);
        if (m_smallImageEpoch != job.epoch || holdsSmallImage(width, generation)
            || (m_wantedSmallImageWidth > 0 && width != m_wantedSmallImageWidth))
            return false;
    }
    drawImprintsOverSmallImage(base, job.scale);
    {
        std::lock_guard<std::mutex> lock(m_cacheLock);
        // Changed since the job was made (or drawn meanwhile by another request, or asked for
        // at another width since).
        if (m_smallImageEpoch != job.epoch || holdsSmallImage(width, generation)
            || (m_wantedSmallImageWidth > 0 && width != m_wantedSmallImageWidth))
            return false;
        m_cachedImageRep = std::move(base);
        m_cachedImageGeneration = generation;
        m_smallImageFailedGeneration.reset();
    }
    KVNotificationCenter::defaultCenter().post(JXFolivoDocument::pageAvailableNotification(), m_document,
                                               {{QStringLiteral("page"), QVariant::fromValue(this)}});
    return true;
}

bool JXFolivoPage::noteSmallImageFailed(const JXPageImageClient &view, int generation, const SmallImageJob &job)
{
    if (!view.windowIsVisible() || view.thumbGeneration() != generation)
        return false;
    {
        std::lock_guard<std::mutex> lock(m_cacheLock);
        if (m_smallImageEpoch != job.epoch)
            return false;
        m_smallImageFailedGeneration = generation;
    }
    KVNotificationCenter::defaultCenter().post(JXFolivoDocument::pageAvailableNotification(), m_document,
                                               {{QStringLiteral("page"), QVariant::fromValue(this)}});
    return true;
}

bool JXFolivoPage::smallImageFailed(int generation) const
{
    std::lock_guard<std::mutex> lock(m_cacheLock);
    return m_smallImageFailedGeneration == generation;
}

int JXFolivoPage::cachedImageGeneration() const
{
    std::lock_guard<std::mutex> lock(m_cacheLock);
    return m_cachedImageGeneration;
}

void JXFolivoPage::setWantedSmallImageWidth(int width)
{
    std::lock_guard<std::mutex> lock(m_cacheLock);
    m_wantedSmallImageWidth = std::max(0, width);
}

bool JXFolivoPage::holdsSmallImage(int width, int generation) const
{
    return !m_cachedImageRep.isNull() && m_cachedImageRep.width() == width && m_cachedImageGeneration == generation;
}

void JXFolivoPage::computeCachedImage(int width)
{
    class Shown : public JXPageImageClient {
    public:
        bool windowIsVisible() const override { return true; }
        int thumbGeneration() const override { return 0; }
    } shown;
    dropSmallImage();
    const std::optional<SmallImageJob> job = smallImageJob(shown, 0, width);
    if (!job)
        return;
    QImage base = drawSmallImageBase(*job);
    if (base.isNull())
        return;
    drawImprintsOver(base, job->scale, imprintsOverSmallImage());
    std::lock_guard<std::mutex> lock(m_cacheLock);
    if (m_smallImageEpoch == job->epoch) {
        m_cachedImageRep = std::move(base);
        m_cachedImageGeneration = 0;
    }
}

void JXFolivoPage::drawImprintsOverSmallImage(QImage &base, double scale)
{
    JXPageBaseDrawing *drawing = backgroundDrawing();
    const std::weak_ptr<JXFolivoPage> self = weak_from_this();
    if (!drawing || self.expired()) {
        drawImprintsOver(base, scale, imprintsOverSmallImage());
        return;
    }
    // An appearance poppler never finishes must not hold up the window for the thumbnails
    // either: the small image goes without it and is made again once it comes.
    JXAppearanceRasters::Deferral deferral;
    deferral.drawing = drawing;
    deferral.asker = m_smallImageAsker;
    deferral.arrived = [self] {
        const std::shared_ptr<JXFolivoPage> page = self.lock();
        if (!page)
            return;
        {
            // Only the image held turns stale: a drawing under way finishes here, after the
            // raster came, and has it; one released is asked for anew when it is shown.
            std::lock_guard<std::mutex> lock(page->m_cacheLock);
            if (page->m_cachedImageRep.isNull() || page->m_cachedImageGeneration == kStaleSmallImageGeneration)
                return;
            page->m_cachedImageGeneration = kStaleSmallImageGeneration;
        }
        KVNotificationCenter::defaultCenter().post(JXFolivoDocument::pageAvailableNotification(), page->m_document,
                                                   {{QStringLiteral("page"), QVariant::fromValue(page.get())}});
    };
    JXAppearanceRasters::setDeferral(&deferral);
    drawImprintsOver(base, scale, imprintsOverSmallImage(), &deferral);
    JXAppearanceRasters::setDeferral(nullptr);
}

JXImprintList JXFolivoPage::imprintsOverSmallImage()
{
    if (m_processedEmbeddedImages)
        return imprints();
    // Finding the proxies of the images the content draws means interpreting the whole
    // content, a stop of tens of milliseconds for the main thread on a page of text, and they
    // add nothing here: the base page draws those images, and a proxy draws over it only once
    // its image was changed, which builds the list.
    return drawingImprints();
}

void JXFolivoPage::dropSmallImage()
{
    std::lock_guard<std::mutex> lock(m_cacheLock);
    m_cachedImageRep = QImage();
    m_cachedImageGeneration = 0;
    m_smallImageFailedGeneration.reset();
    ++m_smallImageEpoch;
}

void JXFolivoPage::markSmallImageStale()
{
    std::lock_guard<std::mutex> lock(m_cacheLock);
    if (!m_cachedImageRep.isNull())
        m_cachedImageGeneration = kStaleSmallImageGeneration;
    m_smallImageFailedGeneration.reset();
    ++m_smallImageEpoch;
}

void JXFolivoPage::releaseCachedImage()
{
    dropSmallImage();
}

QImage JXFolivoPage::cachedImageRep() const
{
    std::lock_guard<std::mutex> lock(m_cacheLock);
    return m_cachedImageRep;
}

bool JXFolivoPage::delayedDrawWithoutFrameIn(QPainter &painter, float scale)
{
    const QRectF b(QPointF(0, 0), bounds().size());
    if (double(scale) * b.width() < JXPageImageQueue::kSmallImageWidth) {
        // A stale image is the thumbnails' to show meanwhile; here the page waits for its successor.
        if (cachedImageGeneration() == kStaleSmallImageGeneration)
            return true;
        const QImage image = cachedImageRep();
        if (image.isNull())
            return true;
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Row 0 is the top of the page; the page's coordinates run upwards.
        painter.translate(b.left(), b.bottom());
        painter.scale(1, -1);
        jxfolivo::drawImageInRowBands(painter, QRectF(0, 0, b.width(), b.height()), image);
        painter.restore();
        return false;
    }
    drawUncachedIn(painter, nullptr, nullptr, scale, nullptr);
    return false;
}

bool JXFolivoPage::drawPageIfCachedIn(QPainter &painter, float scale)
{
    if (drawsToScreen(painter))
        drawBlankPage(painter, false, scale);
    return delayedDrawWithoutFrameIn(painter, scale);
}

// ---- Text recognition hints --------------------------------------------------------------------

bool JXFolivoPage::isOCRCandidateComputed()
{
    if (m_isOCRCandidate != 0)
        return m_isOCRCandidate == 1;
    if (!m_pdfPage)
        return false;
    // A page with text is no candidate, and neither is one images do not cover. Reading the
    // text is the dearer question (a document's first page is asked as its window opens): it
    // is asked only of a page the images cover.
    const auto hasText = [this] {
        m_pdfPage->prepareForSelection();
        return !m_pdfPage->baselines().empty();
    };
    const QRectF b(QPointF(0, 0), bounds().size());
    if (b.width() < kCandidateMinWidth || b.height() < kCandidateMinHeight) {
        if (hasText())
            m_isOCRCandidate = -1;
        return false;
    }
    const float area = float(b.width() * b.height());
    // Only what lies on the page covers it: an image placed half off the page covers half.
    float coverage = 0;
    for (const std::shared_ptr<JXFolivoImprint> &imprint : imprints()) {
        if (!imprint || !(isPlainImage(*imprint) || isPageImage(*imprint)))
            continue;
        const QRectF covered = imprint->bounds().intersected(b);
        coverage += float(covered.width() * covered.height()) / area;
    }
    if (!(coverage > kCandidateCoverage) || hasText()) {
        m_isOCRCandidate = -1;
        return false;
    }
    JXPageBitmapOptions options;
    options.bits = 8;
    options.dpi = 300;
    options.capWidth = true;
    options.plainImagesOnly = true;
    // Waited for without handling events: the page and its imprints are read after the wait.
    const JXForegroundDrawing::WithoutEvents holdEvents;
    JXForegroundDrawing::StopWatch watch;
    const QImage image = imageForKVPDFPage(m_pdfPage, b, imprints(), options);
    // A page that does not draw within its budget will not next time either, and one whose
    // drawing the user stopped is not to be drawn again: neither is offered for recognition,
    // nor one whose image was left out for its drawing's time (the bitmap would be judged
    // without it). Anything else may be passing: asked again next time.
    if (watch.stopped()) {
        m_isOCRCandidate = -1;
        return false;
    }
    if (image.isNull())
        return false;
    const float darkness = coverage * float(KVBitmap::fromQImage(image).proportionBlack());
    m_isOCRCandidate = darkness < kCandidateDarkness ? 1 : -1;
    return m_isOCRCandidate == 1;
}

bool JXFolivoPage::containsAnyImages()
{
    for (const std::shared_ptr<JXFolivoImprint> &imprint : imprints())
        if (imprint && (isPlainImage(*imprint) || isPageImage(*imprint)))
            return true;
    return false;
}

int JXFolivoPage::preferredOCRBitDepth()
{
    if (!m_pdfPage)
        return 32;
    m_pdfPage->prepareForSelection();
    if (!m_pdfPage->baselines().empty())
        return 32;
    for (const std::shared_ptr<JXFolivoImprint> &imprint : imprints()) {
        if (!imprint)
            continue;
        if (isPageImage(*imprint)) {
            if (imprint->pdfImage() && !imprint->pdfImage()->isGrayScale())
                return 32;
        } else if (isPlainImage(*imprint)) {
            // The picture of a placed image is the one image of its one-page PDF; anything
            // else is asked through its bitmap (a drawing has none and counts as colour).
            const std::shared_ptr<KVPDFImprint> &record = imprint->pdfImprint();
            const std::shared_ptr<KVPDFDocument> document = record ? record->document() : nullptr;
            const std::shared_ptr<KVPDFPage> page = document ? document->pageAtIndex(0) : nullptr;
            if (!page)
                return 32;
            page->parseContent();
            const std::vector<std::shared_ptr<KVPDFImage>> &images = page->images();
            if (images.size() == 1 && images.front()) {
                if (!images.front()->isGrayScale())
                    return 32;
                continue;
            }
            // A bitmap held for an edit in progress is the picture being shown; it stays held.
            const bool held = imprint->imageRep() != nullptr;
            const KVImageRep *rep = imprint->computeImageRep();
            const bool colour = !rep || rep->kind() != KVImageRep::Kind::Bitmap || rep->bitmap().bitsPerPixel() > 8;
            if (!held)
                imprint->releaseImageRep();
            if (colour)
                return 32;
        }
    }
    return 8;
}
