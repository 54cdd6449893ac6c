// The page drawn into views and print jobs: the base page from the engine's current bytes, its
// imprints over it, and the two screen caches that keep redrawing cheap.
#include "JXFolivoPage.h"

#include "JXAppearanceRasters.h"
#include "JXDrawingExtensions.h"
#include "JXFolivoGeometry.h"
#include "JXFolivoImprint.h"
#include "JXPDFImageRenderer.h"
#include "JXPDFImager.h"
#include "JXPageBaseDrawing.h"
#include "JXFolivoDocument.h"
#include "KVNotificationCenter.h"
#include "KVPDFDocument.h"
#include "KVPDFImage.h"
#include "KVPDFPage.h"
#include "JXDrawingChecks.h"

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

using jxfolivo::drawsToScreen;

double pixelRatio(const QPainter &painter)
{
    const QPaintDevice *device = painter.device();
    const double ratio = device ? device->devicePixelRatioF() : 1.0;
    return ratio > 0 && std::isfinite(ratio) ? ratio : 1.0;
}

// A mapping that only scales and moves along the axes (either way up): such a drawing can be
// put down pixel for pixel.
bool isAxisAligned(const QTransform &t)
{
    constexpr double kEpsilon = 1e-9;
    return std::abs(t.m12()) < kEpsilon && std::abs(t.m21()) < kEpsilon && std::abs(t.m13()) < kEpsilon
        && std::abs(t.m23()) < kEpsilon && std::abs(t.m11()) > kEpsilon && std::abs(t.m22()) > kEpsilon;
}

// Whether a cache made at `pixelScale` lands pixel for pixel under `device` (page coordinates,
// y up, to device pixels, y down).
bool putsDownPixelForPixel(const QTransform &device, double pixelScale)
{
    return isAxisAligned(device) && std::abs(device.m11() - pixelScale) < 1e-6
        && std::abs(device.m22() + pixelScale) < 1e-6;
}

bool sameMapping(const QTransform &a, const QTransform &b)
{
    constexpr double kEpsilon = 1e-6;
    return std::abs(a.m11() - b.m11()) < kEpsilon && std::abs(a.m22() - b.m22()) < kEpsilon
        && std::abs(a.m12() - b.m12()) < kEpsilon && std::abs(a.m21() - b.m21()) < kEpsilon
        && std::abs(a.dx() - b.dx()) < kEpsilon && std::abs(a.dy() - b.dy()) < kEpsilon;
}

// The whole device pixels covering `rect` (device coordinates), grown by one pixel each side
// for antialiased edges; empty when the rectangle is not finite or exceeds the budget.
QRect coveringPixels(const QRectF &rect)
{
    if (!std::isfinite(rect.left()) || !std::isfinite(rect.top()) || !std::isfinite(rect.right())
        || !std::isfinite(rect.bottom()))
        return {};
    const double left = std::floor(rect.left()) - 1;
    const double top = std::floor(rect.top()) - 1;
    const double width = std::ceil(rect.right()) + 1 - left;
    const double height = std::ceil(rect.bottom()) + 1 - top;
    constexpr double kCoordinateLimit = 1 << 29;
    if (!(width * height <= JXFolivoPage::kCachePixelBudget) || std::abs(left) > kCoordinateLimit
        || std::abs(top) > kCoordinateLimit)
        return {};
    return QRect(int(left), int(top), int(width), int(height));
}

// Draws `image` with its top-left pixel on device pixel `at`, one image pixel to one device
// pixel, whatever the painter's transform. The device transform also holds what the painter
// was redirected by (a child widget painted into its window's backing store): that stays.
void drawOnDevicePixels(QPainter &painter, const QImage &image, QPoint at)
{
    painter.save();
    painter.resetTransform();
    const QTransform redirection = painter.deviceTransform();
    painter.setWorldTransform(QTransform::fromTranslate(at.x(), at.y()) * redirection.inverted());
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(QPointF(0, 0), image);
    painter.restore();
}

// Draws a y-down image (row 0 the top of the page) over `box` of a y-up page coordinate space.
void drawStretched(QPainter &painter, const QImage &image, const QRectF &box)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.translate(box.left(), box.bottom());
    painter.scale(1, -1);
    painter.drawImage(QRectF(0, 0, box.width(), box.height()), image);
    painter.restore();
}

JXPageBaseDrawing *installedBackgroundDrawing = nullptr;
thread_local bool appearancesFromBackground = false;

} // namespace

// ---- The whole page ----------------------------------------------------------------------------

void JXFolivoPage::drawIn(QPainter &painter, bool transparent, float scale, const QRectF *rect)
{
    const bool screen = drawsToScreen(painter);
    if (screen)
        drawBlankPage(painter, transparent, scale);
    drawWithoutFrameIn(painter, scale, nullptr, nullptr, rect);
    if (screen)
        drawPageFrame(painter, transparent, scale);
}

void JXFolivoPage::drawIn(QPainter &painter, bool transparent, float scale, const JXImprintList &doubleDrawItems,
                          const QTransform &transform)
{
    drawBlankPage(painter, transparent, scale);
    drawWithoutFrameIn(painter, scale, &doubleDrawItems, &transform, nullptr);
    drawPageFrame(painter, transparent, scale);
}

void JXFolivoPage::drawBlankPage(QPainter &painter, bool transparent, float scale)
{
    const QRectF b(QPointF(0, 0), bounds().size());
    painter.save();
    if (transparent) {
        painter.fillRect(b, QColor::fromRgbF(1, 1, 1, 0.5));
    } else {
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(b, Qt::white);
    }
    painter.restore();
    drawPageFrame(painter, transparent, scale);
}

void JXFolivoPage::drawPageFrame(QPainter &painter, bool, float)
{
    const QRectF b(QPointF(0, 0), bounds().size());
    painter.save();
    painter.setPen(QPen(Qt::darkGray, 0.01));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(b);
    painter.restore();
}

void JXFolivoPage::drawPageNumberIn(QPainter &painter, float scale, long pageNumber)
{
    if (!(scale > 0) || !std::isfinite(scale))
        return;
    painter.save();
    // The badge keeps its size on the screen at every zoom.
    painter.translate(bounds().width(), 0);
    painter.scale(1.0 / double(scale), 1.0 / double(scale));
    painter.translate(-30, 0);
    JXDrawingExtensions::drawStringInFilledRect(painter, QString::number(pageNumber + 1), QRectF(0, 0, 30, 14),
                                                QColor::fromRgbF(1, 1, 1, 0.5), QColor::fromRgbF(1, 1, 1, 1));
    painter.restore();
}

void JXFolivoPage::drawWithoutFrameIn(QPainter &painter, float scale, const JXImprintList *doubleDrawItems,
                                      const QTransform *transform, const QRectF *rect)
{
    // The small page images of the thumbnails are theirs to use; the document view and paper
    // always get the page in full.
    drawUncachedIn(painter, doubleDrawItems, transform, scale, rect);
}

// ---- The base page -----------------------------------------------------------------------------

void JXFolivoPage::baseImagePage(QPainter &painter, double scale, JXPDFImager *imager)
{
    if (m_pdfPage)
        drawEnginePage(painter, *m_pdfPage, scale, imager);
}

void JXFolivoPage::drawEnginePage(QPainter &painter, KVPDFPage &page, double scale, JXPDFImager *imager)
{
    if (!page.document())
        return;
    std::shared_ptr<JXPDFImager> pooled;
    if (!imager) {
        pooled = JXPDFImagerPool::shared()->pooledImagerForData(page.document()->docData());
        imager = pooled.get();
    }
    if (!imager)
        return;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (scale != 1.0)
        painter.scale(scale, scale);
    // Drawn in page space and turned by the engine page's rotation, not the bytes' Rotate: a
    // page turned since the bytes were made shows turned.
    const int rotation = JXFolivoGeometry::pageRotation(page.rotate());
    imager->drawPage(int(page.pageNumberInDocument()), (360 - rotation) % 360, true, painter);
    painter.restore();
    if (pooled)
        pooled->returnToPool();
}

void JXFolivoPage::drawPageOnlyScale(QPainter &painter, float scale)
{
    baseImagePage(painter, double(scale), nullptr);
}

bool JXFolivoPage::renderPageCache(int width, int height, double pixelScale)
{
    m_pageCache = QImage();
    m_pageCacheScale = 0;
    std::shared_ptr<JXPDFImager> imager;
    if (m_pdfPage && m_pdfPage->document())
        imager = JXPDFImagerPool::shared()->pooledImagerForData(m_pdfPage->document()->docData());
    const QSize pixels(width, height);
    QImage cache;
    // The cache is the page drawn y-up at pixelScale, as drawEnginePage draws it through the
    // renderer below; when poppler's picture fills it exactly, that picture is the cache.
    if (imager && !JXPDFImageRenderer::hasBaseImageDrawer()) {
        QTransform transform = QTransform::fromTranslate(0, height);
        transform.scale(pixelScale, -pixelScale);
        const int rotation = JXFolivoGeometry::pageRotation(m_pdfPage->rotate());
        cache = imager->wholePicture(int(m_pdfPage->pageNumberInDocument()), (360 - rotation) % 360, true, transform, pixels);
    }
    if (cache.isNull()) {
        cache = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        if (cache.isNull()) {
            if (imager)
                imager->returnToPool();
            return false;
        }
        cache.fill(Qt::transparent);
        QPainter cachePainter(&cache);
        JXPDFImageRenderer renderer(QRectF(0, 0, width, height));
        renderer.setJXPDFPage(this, pixelScale, imager.get());
        renderer.drawInto(cachePainter, QRectF(0, 0, width, height));
    }
    if (imager)
        imager->returnToPool();
    ++m_drawCounters.baseRenders;
    m_pageCache = cache;
    m_pageCacheScale = pixelScale;
    return true;
}

void JXFolivoPage::setBackgroundDrawing(JXPageBaseDrawing *drawing) { installedBackgroundDrawing = drawing; }

JXFolivoPage::AppearancesFromBackground::AppearancesFromBackground() : m_was(appearancesFromBackground)
{
    appearancesFromBackground = true;
}

JXFolivoPage::AppearancesFromBackground::~AppearancesFromBackground() { appearancesFromBackground = m_was; }

JXPageBaseDrawing *JXFolivoPage::backgroundDrawing() { return installedBackgroundDrawing; }

QString JXFolivoPage::baseDrawnNotification() { return QStringLiteral("pageBaseDrawn"); }

QString JXFolivoPage::notDrawnMessage() { return QStringLiteral("This page could not be drawn."); }

bool JXFolivoPage::requestPageCache(int width, int height, double pixelScale, const QRectF &region)
{
    JXPageBaseDrawing *drawing = installedBackgroundDrawing;
    if (!drawing || !m_pdfPage || !m_pdfPage->document())
        return false;
    if (m_baseTicket && std::abs(m_baseTicket->job.pixelScale - pixelScale) < 1e-6
        && m_baseTicket->job.pixels == QSize(width, height) && m_baseTicket->job.region == region)
        return true;
    const std::weak_ptr<JXFolivoPage> self = weak_from_this();
    if (self.expired())
        return false;
    // A drawing at another scale is no longer wanted.
    JXPageBaseDrawing::cancel(m_baseTicket);
    m_baseTicket.reset();
    JXPageBaseJob job;
    job.data = m_pdfPage->document()->docData();
    job.pageIndex = int(m_pdfPage->pageNumberInDocument());
    job.rotation = JXFolivoGeometry::pageRotation(m_pdfPage->rotate());
    job.pixels = QSize(width, height);
    job.pixelScale = pixelScale;
    job.region = region;
    auto ticket = std::make_shared<std::weak_ptr<JXPageBaseTicket>>();
    m_baseTicket = drawing->request(std::move(job), [self, ticket](QImage picture) {
        std::shared_ptr<JXFolivoPage> page = self.lock();
        const std::shared_ptr<JXPageBaseTicket> mine = ticket->lock();
        if (!page || !mine || page->m_baseTicket != mine)
            return;
        page->m_baseTicket.reset();
        if (picture.isNull()) {
            page->m_baseNotDrawnScale = mine->job.pixelScale;
        } else if (!mine->job.region.isEmpty()) {
            page->m_regionCache = std::move(picture);
            page->m_regionCacheRect = mine->job.region;
            page->m_regionCacheScale = mine->job.pixelScale;
            page->m_baseNotDrawnScale = 0;
            ++page->m_drawCounters.baseRenders;
        } else {
            page->m_pageCache = std::move(picture);
            page->m_pageCacheScale = mine->job.pixelScale;
            page->m_baseNotDrawnScale = 0;
            ++page->m_drawCounters.baseRenders;
        }
        KVNotificationCenter::defaultCenter().post(baseDrawnNotification(), page->m_document,
                                                   {{QStringLiteral("page"), QVariant::fromValue(page.get())}});
    });
    *ticket = m_baseTicket;
    return m_baseTicket != nullptr;
}

void JXFolivoPage::dropBaseDrawing()
{
    JXPageBaseDrawing::cancel(m_baseTicket);
    m_baseTicket.reset();
    m_baseNotDrawnScale = 0;
    m_regionCache = QImage();
    m_regionCacheRect = QRectF();
    m_regionCacheScale = 0;
}

bool JXFolivoPage::drawVisiblePartFromBackground(QPainter &painter, const QRectF &pageBox, double pixelScale, float scale)
{
    if (!installedBackgroundDrawing || !m_pdfPage || !(pixelScale > 0) || !std::isfinite(pixelScale))
        return false;
    bool invertible = false;
    const QTransform toDevice = painter.worldTransform().inverted(&invertible);
    if (!invertible)
        return false;
    // The device's whole area, not the part being repainted: a scroll repaints a thin strip,
    // and a picture of only that would be asked for anew at every step.
    const QRectF visible = toDevice.mapRect(QRectF(painter.window())).intersected(pageBox);
    if (visible.isEmpty())
        return true;
    const bool drawnAtThisScale = !m_regionCache.isNull() && std::abs(m_regionCacheScale - pixelScale) < 1e-6;
    if (drawnAtThisScale) {
        const QTransform device = painter.deviceTransform();
        const QRectF onDevice = device.mapRect(m_regionCacheRect);
        if (putsDownPixelForPixel(device, pixelScale))
            drawOnDevicePixels(painter, m_regionCache, QPoint(int(std::lround(onDevice.left())), int(std::lround(onDevice.top()))));
        else
            drawStretched(painter, m_regionCache, m_regionCacheRect);
        if (m_regionCacheRect.contains(visible))
            return true;
    }
    // A page that could not be drawn at this scale is not asked for again part by part: each
    // part of a page that never ends would hold a thread for the whole budget.
    if (std::abs(m_baseNotDrawnScale - pixelScale) < 1e-6) {
        drawNotDrawnMessage(painter, scale, visible);
        return true;
    }
    if (m_baseTicket && std::abs(m_baseTicket->job.pixelScale - pixelScale) < 1e-6
        && m_baseTicket->job.region.contains(visible)) {
        drawBusyMark(painter, scale, visible);
        return true;
    }
    // Half the view more on each side, on whole pixels of the page as drawn at this scale;
    // only the view itself when that would be too large.
    const auto onPixels = [&](const QRectF &part) {
        const QRectF clipped = part.intersected(pageBox);
        const double left = std::floor(clipped.left() * pixelScale) / pixelScale;
        const double bottom = std::floor(clipped.top() * pixelScale) / pixelScale;
        const double right = std::ceil(clipped.right() * pixelScale) / pixelScale;
        const double top = std::ceil(clipped.bottom() * pixelScale) / pixelScale;
        return QRectF(QPointF(left, bottom), QPointF(right, top));
    };
    const auto pixelsOf = [&](const QRectF &part) {
        return QSizeF(std::round(part.width() * pixelScale), std::round(part.height() * pixelScale));
    };
    QRectF region = onPixels(visible.adjusted(-visible.width() / 2, -visible.height() / 2, visible.width() / 2,
                                              visible.height() / 2));
    if (pixelsOf(region).width() * pixelsOf(region).height() > kCachePixelBudget)
        region = onPixels(visible);
    const QSizeF pixels = pixelsOf(region);
    if (!(pixels.width() >= 1 && pixels.height() >= 1 && pixels.width() * pixels.height() <= kCachePixelBudget))
        return false;
    if (!requestPageCache(int(pixels.width()), int(pixels.height()), pixelScale, region))
        return false;
    drawBusyMark(painter, scale, visible);
    return true;
}

void JXFolivoPage::drawBusyMark(QPainter &painter, float scale, const QRectF &within)
{
    if (!(scale > 0) || !std::isfinite(scale))
        return;
    const QRectF area = within.isEmpty() ? QRectF(QPointF(0, 0), bounds().size()) : within;
    // A broken ring at the top-left corner, the same size on the screen at every zoom.
    painter.save();
    painter.translate(area.left(), area.bottom());
    painter.scale(1.0 / double(scale), -1.0 / double(scale));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(120, 120, 120), 2.5, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    painter.drawArc(QRectF(10, 10, 16, 16), 90 * 16, 270 * 16);
    painter.restore();
}

void JXFolivoPage::drawNotDrawnMessage(QPainter &painter, float scale, const QRectF &within)
{
    if (!(scale > 0) || !std::isfinite(scale))
        return;
    const QRectF area = within.isEmpty() ? QRectF(QPointF(0, 0), bounds().size()) : within;
    const QSizeF size = area.size();
    painter.save();
    painter.translate(area.left(), area.bottom());
    painter.scale(1.0 / double(scale), -1.0 / double(scale));
    painter.setPen(QColor(90, 90, 90));
    painter.drawText(QRectF(0, 0, size.width() * double(scale), size.height() * double(scale)),
                     Qt::AlignCenter | Qt::TextWordWrap, notDrawnMessage());
    painter.restore();
}

void JXFolivoPage::drawUncachedIn(QPainter &painter, const JXImprintList *doubleDrawItems, const QTransform *transform,
                                  float scale, const QRectF *rect)
{
    const bool screen = drawsToScreen(painter);
    const QRectF b(QPointF(0, 0), bounds().size());
    if (!screen) {
        drawPageOnlyScale(painter, 1.0f);
    } else {
        const double pixelScale = double(scale) * pixelRatio(painter);
        const double w = std::ceil(b.width() * pixelScale - 1e-6);
        const double h = std::ceil(b.height() * pixelScale - 1e-6);
        const bool cacheable = std::isfinite(w) && std::isfinite(h) && w >= 1 && h >= 1
            && w * h <= kCachePixelBudget;
        const bool cachedAtThisScale =
            !m_pageCache.isNull() && std::abs(m_pageCacheScale - pixelScale) < 1e-6;
        if (!cachedAtThisScale && !m_pageCache.isNull()
            && (m_drawWithMatch == -1 || (m_drawWithMatch == 0 && m_pageCacheScale > pixelScale))) {
            ++m_drawCounters.baseStretched;
            drawStretched(painter, m_pageCache, b);
        } else if (!cachedAtThisScale && m_drawWithMatch == -1) {
            // Zooming: nothing is rendered until the zoom settles.
            painter.fillRect(b, Qt::white);
        } else if (!cachedAtThisScale && cacheable && std::abs(m_baseNotDrawnScale - pixelScale) < 1e-6) {
            drawNotDrawnMessage(painter, scale);
        } else if (!cachedAtThisScale && cacheable && requestPageCache(int(w), int(h), pixelScale)) {
            // Until the picture comes: the old one stretched, if any, and the busy mark.
            if (!m_pageCache.isNull()) {
                ++m_drawCounters.baseStretched;
                drawStretched(painter, m_pageCache, b);
            }
            drawBusyMark(painter, scale);
        } else if (!cachedAtThisScale && !cacheable && drawVisiblePartFromBackground(painter, b, pixelScale, scale)) {
            m_pageCache = QImage();
            m_pageCacheScale = 0;
        } else if (!cachedAtThisScale && !(cacheable && renderPageCache(int(w), int(h), pixelScale))) {
            // Too large to keep (or no memory for it): only what the device shows is rendered,
            // each time.
            m_pageCache = QImage();
            m_pageCacheScale = 0;
            ++m_drawCounters.baseRenders;
            drawPageOnlyScale(painter, 1.0f);
        } else {
            const QTransform device = painter.deviceTransform();
            const QRectF onDevice = device.mapRect(b);
            const QPoint at(int(std::lround(onDevice.left())), int(std::lround(onDevice.top())));
            if (!putsDownPixelForPixel(device, pixelScale))
                drawStretched(painter, m_pageCache, b);
            else if (drawOverLivePictures(painter, at, scale, doubleDrawItems, transform, rect))
                return;
            else
                drawOnDevicePixels(painter, m_pageCache, at);
        }
    }

    // Imprints, back to front. A copy: drawing may settle an imprint, which reports a change.
    const JXImprintList list = imprintsOverSmallImage();
    for (const std::shared_ptr<JXFolivoImprint> &imprint : list) {
        if (!imprint)
            continue;
        if (screen && rect && !imprint->bounds().intersects(*rect))
            continue;
        drawImprint(painter, *imprint, screen, scale, doubleDrawItems, transform);
    }
}

void JXFolivoPage::drawImprint(QPainter &painter, JXFolivoImprint &imprint, bool screen, float scale,
                               const JXImprintList *doubleDrawItems, const QTransform *transform)
{
    if (doubleDrawItems && transform
        && std::any_of(doubleDrawItems->begin(), doubleDrawItems->end(),
                       [&imprint](const auto &item) { return item.get() == &imprint; })) {
        painter.save();
        painter.setTransform(*transform, true);
        if (imprint.isTextImprint()) {
            painter.fillPath(imprint.boundsPath(), QColor::fromRgbF(0, 0, 1, 0.2));
        } else if (screen) {
            cacheImprint(imprint, painter, scale);
        } else {
            imprint.drawIn(painter);
        }
        painter.restore();
    }
    if (screen && imprint.canBeCachedForScreen())
        cacheImprint(imprint, painter, scale);
    else if (screen)
        drawAppearancesDeferred(imprint, painter);
    else
        imprint.drawIn(painter);
}

bool JXFolivoPage::drawAppearancesDeferred(JXFolivoImprint &imprint, QPainter &painter)
{
    // Appearances poppler rasters come from the background, as base pages do. One in motion
    // asks anew at every step and shows its last raster moved or stretched meanwhile.
    const std::weak_ptr<JXFolivoPage> self = weak_from_this();
    if (!installedBackgroundDrawing || !appearancesFromBackground || self.expired()) {
        imprint.drawIn(painter);
        return false;
    }
    JXAppearanceRasters::Deferral deferral;
    deferral.drawing = installedBackgroundDrawing;
    deferral.asker = self;
    deferral.what = &imprint;
    deferral.arrived = [self] {
        if (const std::shared_ptr<JXFolivoPage> page = self.lock())
            KVNotificationCenter::defaultCenter().post(baseDrawnNotification(), page->m_document,
                                                       {{QStringLiteral("page"), QVariant::fromValue(page.get())}});
    };
    JXAppearanceRasters::setDeferral(&deferral);
    imprint.drawIn(painter);
    JXAppearanceRasters::setDeferral(nullptr);
    if (deferral.pending)
        m_appearancePending = true;
    return deferral.pending;
}

// ---- Live imprints over the rest of the page ---------------------------------------------------

void JXFolivoPage::setLiveImprints(const JXImprintList &live)
{
    std::vector<const JXFolivoImprint *> set;
    set.reserve(live.size());
    for (const auto &imprint : live)
        if (imprint)
            set.push_back(imprint.get());
    std::sort(set.begin(), set.end());
    set.erase(std::unique(set.begin(), set.end()), set.end());
    if (set == m_liveImprints)
        return;
    m_liveImprints = std::move(set);
    m_livePicturesRefused.reset();
    dropLivePictures();
}

bool JXFolivoPage::isLive(const JXFolivoImprint *imprint) const
{
    return std::binary_search(m_liveImprints.begin(), m_liveImprints.end(), imprint);
}

void JXFolivoPage::dropLivePictures()
{
    m_composite.reset();
    ++m_livePictureDrops;
}

bool JXFolivoPage::drawOverLivePictures(QPainter &painter, QPoint at, float scale, const JXImprintList *doubleDrawItems,
                                        const QTransform *transform, const QRectF *rect)
{
    if (m_liveImprints.empty() || m_pageCache.isNull())
        return false;
    if (doubleDrawItems && transform)
        for (const auto &item : *doubleDrawItems)
            if (item && !isLive(item.get()))
                return false;
    // Where the pictures' pixels land on the device, so that they are kept only while a pass
    // draws the page on the same pixels (a scroll by whole pixels does).
    const QTransform mapping = painter.deviceTransform() * QTransform::fromTranslate(-at.x(), -at.y());
    const bool current = m_composite && m_composite->baseKey == m_pageCache.cacheKey()
                         && m_composite->listVersion == m_listVersion && sameMapping(m_composite->mapping, mapping);
    std::optional<LivePictures> made;
    if (!current) {
        // Their last making was lost to a change reported while it drew, and nothing has changed
        // since: it would be lost again at every pass.
        if (m_livePicturesRefused && m_livePicturesRefused->first == m_pageCache.cacheKey()
            && m_livePicturesRefused->second == m_listVersion)
            return false;
        // A copy: drawing may settle an imprint, which reports a change.
        const JXImprintList list = imprints();
        const uint64_t listVersion = m_listVersion;
        const uint64_t drops = m_livePictureDrops;
        // An imprint in motion elsewhere (a text box being typed into) is drawn afresh too.
        size_t first = list.size(), last = 0;
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i] && (isLive(list[i].get()) || list[i]->dragType() != 0)) {
                first = std::min(first, i);
                last = i;
            }
        if (first == list.size())
            return false;
        // What mixes with the page under it cannot be drawn apart above the live stretch.
        for (size_t i = last + 1; i < list.size(); ++i)
            if (list[i] && list[i]->blendsWithPage())
                return false;
        LivePictures pictures;
        pictures.under = m_pageCache.copy();
        if (pictures.under.isNull())
            return false;
        if (last + 1 < list.size()) {
            pictures.over = QImage(m_pageCache.size(), QImage::Format_ARGB32_Premultiplied);
            if (pictures.over.isNull())
                return false;
            pictures.over.fill(Qt::transparent);
        }
        const auto drawInto = [&](QImage &image, size_t from, size_t to) {
            QPainter picture(&image);
            picture.setRenderHints(painter.renderHints());
            picture.setTransform(mapping);
            for (size_t i = from; i < to; ++i)
                if (list[i])
                    drawImprint(picture, *list[i], true, scale, nullptr, nullptr);
        };
        m_appearancePending = false;
        drawInto(pictures.under, 0, first);
        if (!pictures.over.isNull())
            drawInto(pictures.over, last + 1, list.size());
        // Something reported a change while it was drawn: what the pictures show may be gone.
        if (m_listVersion != listVersion)
            return false;
        // Pictures still waiting for an appearance are shown once and made again when it comes.
        const bool complete = !m_appearancePending;
        pictures.first = first;
        pictures.last = last;
        pictures.baseKey = m_pageCache.cacheKey();
        pictures.listVersion = listVersion;
        pictures.mapping = mapping;
        ++m_drawCounters.livePictures;
        if (m_livePictureDrops == drops && complete) {
            m_composite = std::make_unique<LivePictures>(std::move(pictures));
            m_livePicturesRefused.reset();
        } else {
            if (complete)
                m_livePicturesRefused.emplace(pictures.baseKey, pictures.listVersion);
            made = std::move(pictures);
        }
    }
    const LivePictures &pictures = made ? *made : *m_composite;
    drawOnDevicePixels(painter, pictures.under, at);
    // A copy: drawing may settle an imprint, which reports a change.
    const JXImprintList live(m_imprints.begin() + qsizetype(pictures.first), m_imprints.begin() + qsizetype(pictures.last) + 1);
    for (const std::shared_ptr<JXFolivoImprint> &imprint : live) {
        if (!imprint)
            continue;
        if (rect && !imprint->bounds().intersects(*rect))
            continue;
        drawImprint(painter, *imprint, true, scale, doubleDrawItems, transform);
    }
    if (!pictures.over.isNull())
        drawOnDevicePixels(painter, pictures.over, at);
    return true;
}

// ---- Imprint bitmaps ---------------------------------------------------------------------------

void JXFolivoPage::cacheImprint(JXFolivoImprint &imprint, QPainter &painter, float)
{
    const QTransform device = painter.deviceTransform();
    const auto direct = [&] {
        ++m_drawCounters.imprintsDirect;
        painter.save();
        drawAppearancesDeferred(imprint, painter);
        painter.restore();
    };
    // What mixes with the page under it (a highlight multiplies it) would mix with the bitmap's
    // transparent pixels instead, and then cover the page.
    if (imprint.dragType() != 0 || imprint.prefersNotToBeCached() || imprint.blendsWithPage() || !isAxisAligned(device)) {
        direct();
        return;
    }
    // Placed and sized in device pixels: a bitmap at whole points would cut off the right edge of
    // an imprint at a fractional x, and the left of one at a negative x.
    const QRect pixels = coveringPixels(device.mapRect(imprint.bounds()));
    if (pixels.isEmpty()) {
        direct();
        return;
    }
    // What the bitmap's pixels are made under: the page-to-device mapping moved to the bitmap's
    // corner. A scroll by whole pixels keeps it; a zoom or a sub-pixel shift does not.
    const QTransform mapping = device * QTransform::fromTranslate(-pixels.left(), -pixels.top());
    const auto matches = [&](const ImprintBitmap &bitmap) {
        return bitmap.image.size() == pixels.size() && sameMapping(bitmap.deviceMapping, mapping);
    };

    const ImprintBitmap *found = nullptr;
    if (const auto cached = m_imprintCache.find(&imprint); cached != m_imprintCache.end() && matches(cached->second))
        found = &cached->second;
    const std::shared_ptr<KVPDFImage> &image = imprint.pdfImage();
    const bool proxy = imprint.className() == QLatin1String("JXFolivoProxyImageImprint") && image;
    const QByteArray imageName = proxy ? image->name() : QByteArray();
    if (!found && proxy) {
        // Two proxies of one image at the same size land on the same pixels but for the sub-pixel
        // phase: they share the bitmap.
        for (const auto &entry : m_imageCache)
            if (entry.first == imageName && entry.second.image.size() == pixels.size()
                && std::abs(entry.second.deviceMapping.m11() - mapping.m11()) < 1e-6
                && std::abs(entry.second.deviceMapping.m22() - mapping.m22()) < 1e-6)
                found = &entry.second;
    }
    ImprintBitmap made;
    if (!found) {
        made.image = QImage(pixels.size(), QImage::Format_ARGB32_Premultiplied);
        if (made.image.isNull()) {
            direct();
            return;
        }
        made.image.fill(Qt::transparent);
        made.deviceMapping = mapping;
        bool pending = false;
        {
            QPainter bitmapPainter(&made.image);
            bitmapPainter.setRenderHint(QPainter::Antialiasing);
            bitmapPainter.setRenderHint(QPainter::SmoothPixmapTransform);
            bitmapPainter.setTransform(mapping);
            pending = drawAppearancesDeferred(imprint, bitmapPainter);
        }
        // A bitmap still waiting for an appearance is shown without it and made again later;
        // an imprint that changed in place shows its look from before meanwhile.
        if (pending) {
            const auto before = m_imprintStandIns.find(&imprint);
            const bool standsIn = before != m_imprintStandIns.end() && matches(before->second);
            drawOnDevicePixels(painter, standsIn ? before->second.image : made.image, pixels.topLeft());
            return;
        }
        ++m_drawCounters.imprintBitmaps;
        m_imprintCache.insert_or_assign(&imprint, made);
        m_imprintStandIns.erase(&imprint);
        if (proxy) {
            std::erase_if(m_imageCache, [&imageName](const auto &entry) { return entry.first == imageName; });
            m_imageCache.emplace_back(imageName, made);
        }
        found = &made;
    } else if (proxy && !m_imprintCache.contains(&imprint)) {
        found = &m_imprintCache.emplace(&imprint, *found).first->second;
    }
    drawOnDevicePixels(painter, found->image, pixels.topLeft());
}

void JXFolivoPage::releaseCachedImprint(const JXFolivoImprint *imprint)
{
    m_imprintCache.erase(imprint);
    m_imprintStandIns.erase(imprint);
    if (!isLive(imprint))
        dropLivePictures();
}
