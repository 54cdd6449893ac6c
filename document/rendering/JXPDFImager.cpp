#include "JXPDFImager.h"

#include "JXPopplerBytes.h"
#include "JXSplashOutput.h"
#include "KVLog.h"
#include "KVPDFMappedFile.h"
#include "KVPDFServices.h"

#include <Catalog.h>
#include <PDFDoc.h>
#include <Page.h>
#include <SplashOutputDev.h>
#include <Stream.h>
#include <goo/gmem.h>
#include <splash/SplashBitmap.h>

#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QScopeGuard>
#include <QSysInfo>
#include <QThread>

#include <algorithm>
#include <climits>
#include <cmath>
#include <malloc.h>
#include <optional>
#include <utility>
#include <system_error>
#include <thread>

namespace {

thread_local bool t_refusedPastBudget = false;

// Rasters past this many pixels are drawn smaller and scaled up, so a huge device cannot ask
// for gigabytes.
constexpr double kMaxRasterPixels = 64.0 * 1024 * 1024;

int quarterTurns(double degrees) { return ((int(std::lround(degrees / 90.0)) % 4) + 4) % 4; }

// The upright picture of a w × h box (y down, corner at the origin) to the same picture turned
// clockwise by `quarters` quarter turns, its corner again at the origin.
QTransform turnedPicture(int quarters, double w, double h)
{
    QTransform turn;
    turn.rotate(90.0 * quarters);
    const QRectF box = turn.mapRect(QRectF(0, 0, w, h));
    return turn * QTransform::fromTranslate(-box.left(), -box.top());
}

bool isUprightScale(const QTransform &t)
{
    constexpr double kEpsilon = 1e-9;
    return std::abs(t.m12()) < kEpsilon && std::abs(t.m21()) < kEpsilon && t.m11() > kEpsilon && t.m22() > kEpsilon
        && std::abs(t.m13()) < kEpsilon && std::abs(t.m23()) < kEpsilon;
}

} // namespace

JXPDFImager::JXPDFImager(QByteArray data, std::unique_ptr<PDFDoc> document)
    : m_data(std::move(data))
    , m_document(std::move(document))
{
}

JXPDFImager::~JXPDFImager()
{
    // The rasteriser was started on the document: it goes first.
    m_output.reset();
    m_document.reset();
}

std::shared_ptr<JXPDFImager> JXPDFImager::imagerWithData(const QByteArray &data)
{
    // Poppler's process-wide parameters and profiles exist before any document is parsed, and
    // outlive every imager.
    JXPopplerBytes::prepareForThreads();
    if (data.isEmpty())
        return nullptr;
    // Each imager of a file reads the one shared array where it is (six imagers of a 100 MB
    // file would otherwise hold 600 MB); the stream only reads it.
    auto stream = std::make_unique<MemStream>(data.constData(), 0, Goffset(data.size()), Object(objNull));
    auto document = std::make_unique<PDFDoc>(stream.release());
    // A document that needs a password is refused as one that does not load.
    if (!document->isOk())
        return nullptr;
    // Only the catalog's form entry is looked at here, not the field tree.
    const bool withoutForm = document->getCatalog()->getFormType() == Catalog::NoForm;
    // The parse read the whole cross-reference table, over a megabyte of text in a file of
    // 60,000 objects, which its entries now hold: where the bytes are a mapped file, its pages
    // leave memory again, and a drawing brings back only the few it reads.
    KVPDFMappedFile::releaseReadBytes(data.constData(), data.constData() + data.size());
    std::shared_ptr<JXPDFImager> imager(new JXPDFImager(data, std::move(document)));
    imager->m_formRead = withoutForm;
    return imager;
}

void JXPDFImager::readFormTree()
{
    if (m_formRead)
        return;
    // The catalog builds the form, its whole field tree, when first asked for it.
    (void)m_document->getCatalog()->getForm();
    m_formRead = true;
}

int JXPDFImager::pageCount() const { return m_document->getNumPages(); }

bool JXPDFImager::pageGeometry(int pageIndex, PageGeometry &geometry) const
{
    if (pageIndex < 0 || pageIndex >= m_document->getNumPages())
        return false;
    const ::Page *page = m_document->getPage(pageIndex + 1);
    if (!page)
        return false;
    switch (page->getRotate()) {
    case 90: geometry.rotate = 90; break;
    case 180: geometry.rotate = 180; break;
    case 270: geometry.rotate = 270; break;
    default: geometry.rotate = 0; break;
    }
    // Poppler keeps the crop box with its corners in order and clipped to the media box.
    const PDFRectangle *crop = page->getCropBox();
    geometry.cropBox = QRectF(crop->x1, crop->y1, crop->x2 - crop->x1, crop->y2 - crop->y1);
    return geometry.cropBox.width() > 0 && geometry.cropBox.height() > 0;
}

QRectF JXPDFImager::boundsOfPage(int pageIndex) const
{
    PageGeometry geometry;
    return pageGeometry(pageIndex, geometry) ? geometry.cropBox : QRectF();
}

QRectF JXPDFImager::bounds() const
{
    QRectF all;
    for (int i = 0; i < pageCount(); ++i)
        all = all.united(boundsOfPage(i));
    return all;
}

QTransform JXPDFImager::pageSpaceTransform(const QRectF &cropBox, int rotatedBy, bool applyTranslation)
{
    const QTransform toCorner = QTransform::fromTranslate(-cropBox.left(), -cropBox.top());
    const QTransform back = applyTranslation ? QTransform() : QTransform::fromTranslate(cropBox.left(), cropBox.top());
    if (rotatedBy == 0)
        return toCorner * back;
    const double w = cropBox.width();
    const double h = cropBox.height();
    // An odd number of quarter turns exchanges the frame's sides.
    const bool sidesKept = (std::abs(rotatedBy) / 90) % 2 == 0;
    const QTransform turn = QTransform::fromTranslate(-w / 2, -h / 2) * QTransform().rotate(double(float(rotatedBy)))
        * (sidesKept ? QTransform::fromTranslate(w / 2, h / 2) : QTransform::fromTranslate(h / 2, w / 2));
    return toCorner * turn * back;
}

void JXPDFImager::drawPage(int pageIndex, double rotatedBy, QPainter &painter)
{
    PageGeometry geometry;
    if (!pageGeometry(pageIndex, geometry))
        return;
    const int quarters = (geometry.rotate / 90 + quarterTurns(rotatedBy)) % 4;
    drawUpright(pageIndex, geometry, turnedPicture(quarters, geometry.cropBox.width(), geometry.cropBox.height()), painter);
}

bool JXPDFImager::drawPageUnlessAborted(int pageIndex, double rotatedBy, QPainter &painter,
                                        const std::function<bool()> &shouldAbort)
{
    return drawAsking(shouldAbort, [&] { drawPage(pageIndex, rotatedBy, painter); });
}

bool JXPDFImager::drawPageUnlessAborted(int pageIndex, int rotatedBy, bool applyTranslation, QPainter &painter,
                                        const std::function<bool()> &shouldAbort)
{
    return drawAsking(shouldAbort, [&] { drawPage(pageIndex, rotatedBy, applyTranslation, painter); });
}

bool JXPDFImager::drawAsking(const std::function<bool()> &shouldAbort, const std::function<void()> &draw)
{
    setShouldAbort(shouldAbort);
    draw();
    const bool aborted = drawingWasAborted();
    // The imager goes back to a pool shared by other callers, who must not inherit the question.
    setShouldAbort({});
    return !aborted;
}

void JXPDFImager::drawPage(int pageIndex, int rotatedBy, bool applyTranslation, QPainter &painter)
{
    PageGeometry geometry;
    if (!pageGeometry(pageIndex, geometry))
        return;
    const QRectF &crop = geometry.cropBox;
    // The upright picture has y down from the crop box's top edge.
    const QTransform toPage(1, 0, 0, -1, crop.left(), crop.bottom());
    drawUpright(pageIndex, geometry, toPage * pageSpaceTransform(crop, rotatedBy, applyTranslation), painter);
}

QRect JXPDFImager::devicePixels(const QPainter &painter)
{
    const QPaintDevice *device = painter.device();
    if (!device)
        return QRect(QPoint(-(1 << 30), -(1 << 30)), QPoint((1 << 30) - 1, (1 << 30) - 1));
    QSizeF size(device->width(), device->height());
    if ((device->devType() == QInternal::Image || device->devType() == QInternal::Pixmap) && device->devicePixelRatio() > 0)
        size /= device->devicePixelRatio();
    const QTransform deviceOnly = painter.worldTransform().inverted() * painter.deviceTransform();
    return deviceOnly.mapRect(QRectF(QPointF(0, 0), size)).toAlignedRect();
}

std::optional<JXPDFImager::UprightRaster> JXPDFImager::uprightRaster(const PageGeometry &geometry, const QTransform &upright,
                                                                     const QTransform &device)
{
    const double w = geometry.cropBox.width();
    const double h = geometry.cropBox.height();
    const int ownQuarters = geometry.rotate / 90;
    // Poppler turns its picture by quarters; the turn that leaves the picture upright on the
    // device, if any, is drawn pixel for pixel.
    for (int quarters = 0; quarters < 4; ++quarters) {
        const QTransform picture = turnedPicture(quarters, w, h);
        const QTransform toDevice = picture.inverted() * upright * device;
        if (!isUprightScale(toDevice))
            continue;
        const QSizeF points = picture.mapRect(QRectF(0, 0, w, h)).size();
        const double sx = toDevice.m11();
        const double sy = toDevice.m22();
        if (points.width() * sx > INT_MAX / 2 || points.height() * sy > INT_MAX / 2)
            return std::nullopt;
        const QPoint at(int(std::lround(toDevice.dx())), int(std::lround(toDevice.dy())));
        const QRect whole(at, QSize(int(std::ceil(points.width() * sx - 1e-6)), int(std::ceil(points.height() * sy - 1e-6))));
        return UprightRaster{whole, sx, sy, (quarters - ownQuarters + 4) % 4};
    }
    return std::nullopt;
}

QImage JXPDFImager::wholePicture(int pageIndex, int rotatedBy, bool applyTranslation, const QTransform &transform,
                                 const QSize &pixels)
{
    m_aborted = false;
    PageGeometry geometry;
    if (pixels.isEmpty() || !pageGeometry(pageIndex, geometry))
        return {};
    const QRectF &crop = geometry.cropBox;
    const QTransform toPage(1, 0, 0, -1, crop.left(), crop.bottom());
    const std::optional<UprightRaster> raster
        = uprightRaster(geometry, toPage * pageSpaceTransform(crop, rotatedBy, applyTranslation), transform);
    if (!raster || raster->whole != QRect(QPoint(0, 0), pixels) || double(pixels.width()) * pixels.height() > kMaxRasterPixels)
        return {};
    QImage image = render(pageIndex, 72.0 * raster->sx, 72.0 * raster->sy, -1, -1, -1, -1, raster->rotation);
    if (image.isNull())
        return {};
    if (image.size() == pixels) {
        // In place: the formats poppler gives have the same depth.
        image.convertTo(QImage::Format_ARGB32_Premultiplied);
        return image;
    }
    // Poppler rounds a page's fractional size where the image takes the next whole pixel: the
    // picture goes into the image as drawPage puts it, never drawn a second time.
    QImage filled(pixels, QImage::Format_ARGB32_Premultiplied);
    if (filled.isNull())
        return {};
    filled.fill(Qt::transparent);
    QPainter painter(&filled);
    painter.drawImage(QPointF(0, 0), image);
    return filled;
}

void JXPDFImager::drawUpright(int pageIndex, const PageGeometry &geometry, const QTransform &upright, QPainter &painter)
{
    if (!painter.isActive())
        return;
    if (painter.paintEngine() && painter.paintEngine()->type() == QPaintEngine::Pdf) {
        kvLog(QStringLiteral("A page is not drawn into PDF output as an image"));
        return;
    }
    m_aborted = false;
    const double w = geometry.cropBox.width();
    const double h = geometry.cropBox.height();
    const int ownQuarters = geometry.rotate / 90;

    if (const std::optional<UprightRaster> raster = uprightRaster(geometry, upright, painter.deviceTransform())) {
        // Only what falls on the device is rasterised: at a high zoom the rest may be huge.
        const QRect onDevice = raster->whole.intersected(devicePixels(painter));
        if (onDevice.isEmpty())
            return;
        if (double(onDevice.width()) * onDevice.height() <= kMaxRasterPixels) {
            const QPoint at = raster->whole.topLeft();
            const QRect slice = onDevice == raster->whole ? QRect(-1, -1, -1, -1) : onDevice.translated(-at);
            const QImage image = render(pageIndex, 72.0 * raster->sx, 72.0 * raster->sy, slice.x(), slice.y(), slice.width(),
                                        slice.height(), raster->rotation);
            if (image.isNull())
                return;
            painter.save();
            painter.resetTransform();
            const QTransform base = painter.deviceTransform();
            painter.setWorldTransform(QTransform::fromTranslate(onDevice.left(), onDevice.top()) * base.inverted());
            painter.drawImage(QPointF(0, 0), image);
            painter.restore();
            return;
        }
    }

    // A shear, a turn other than by quarters, or a mirror: a raster at the mean scale, resampled.
    const QTransform picture = turnedPicture(ownQuarters, w, h);
    const QTransform toDevice = picture.inverted() * upright * painter.deviceTransform();
    double scale = std::sqrt(std::abs(toDevice.determinant()));
    if (!(scale > 0))
        return;
    scale = std::min(scale, std::sqrt(kMaxRasterPixels / (w * h)));
    const QImage image = render(pageIndex, 72.0 * scale, 72.0 * scale, -1, -1, -1, -1, 0);
    if (image.isNull())
        return;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setWorldTransform(QTransform::fromScale(1 / scale, 1 / scale) * picture.inverted() * upright * painter.worldTransform());
    painter.drawImage(QPointF(0, 0), image);
    painter.restore();
}

QImage JXPDFImager::render(int pageIndex, double xres, double yres, int x, int y, int w, int h, int rotation)
{
    if (!m_output) {
        // As the view shows pages: antialiased shapes and text, no hinting, and no paper (it
        // stays transparent: pages are laid over the view's own blank page).
        m_output = std::make_unique<JXSplashOutput>(splashModeXBGR8, 4, false, nullptr, true, splashThinLineDefault, false);
        m_output->setFontAntialias(true);
        m_output->setVectorAntialias(true);
        m_output->setFreeTypeHinting(false, false);
        // Makes the font engine, which keeps the document's fonts from page to page.
        m_output->startDoc(m_document.get());
    }
    const auto ask = [](void *closure) {
        auto *imager = static_cast<JXPDFImager *>(closure);
        if (!imager->m_aborted && imager->m_shouldAbort())
            imager->m_aborted = true;
        return imager->m_aborted;
    };
    // Annotations are imprints, which draw themselves over the page: none is drawn here.
    const auto noAnnotation = [](Annot *, void *) { return false; };
    // The cross-reference table is read in place: this document is drawn by one thread at a time.
    m_document->displayPageSlice(m_output.get(), pageIndex + 1, xres, yres, 90 * rotation, false, true, false, x, y, w, h,
                                 m_shouldAbort ? +ask : nullptr, this, +noAnnotation, nullptr, false);
    // Drawing a page reads the form's field tree before its content.
    m_formRead = true;
    const std::unique_ptr<SplashBitmap> bitmap(m_output->takeBitmap());
    // A stopped drawing is half a page: never shown. So is one stopped just as it ended.
    if (m_shouldAbort)
        ask(this);
    if (m_aborted || !bitmap || !bitmap->convertToXBGR(SplashBitmap::conversionAlphaPremultiplied))
        return QImage();
    const int width = bitmap->getWidth();
    const int height = bitmap->getHeight();
    const int rowSize = bitmap->getRowSize();
    unsigned char *data = bitmap->takeData();
    if (!data)
        return QImage();
    if constexpr (QSysInfo::ByteOrder == QSysInfo::BigEndian) {
        // Poppler's words are B, G, R, A in memory; Qt's ARGB32 words are A, R, G, B there.
        for (int row = 0; row < height; ++row)
            for (unsigned char *pixel = data + size_t(row) * size_t(rowSize), *end = pixel + 4 * width; pixel < end; pixel += 4) {
                std::swap(pixel[0], pixel[3]);
                std::swap(pixel[1], pixel[2]);
            }
    }
    // The image owns poppler's pixels from here: no copy of a page-sized buffer.
    QImage image(data, width, height, rowSize, QImage::Format_ARGB32_Premultiplied, gfree, data);
    if (image.isNull())
        gfree(data);
    return image;
}

void JXPDFImager::returnToPool()
{
    if (std::shared_ptr<JXPDFImagerPool> pool = m_pool.lock())
        pool->giveBack(shared_from_this());
}

JXPDFImagerPool::JXPDFImagerPool(Clock clock, Opener opener)
    : m_clock(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })),
      m_opener(opener ? std::move(opener) : Opener(&JXPDFImager::imagerWithData))
{
}

namespace {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kUnderSanitizer = true;
#elif defined(__has_feature)
constexpr bool kUnderSanitizer = __has_feature(address_sanitizer) || __has_feature(thread_sanitizer);
#else
constexpr bool kUnderSanitizer = false;
#endif
} // namespace

void JXPDFImager::keepPageSizedBuffersInHeap()
{
    // Poppler allocates each page's bitmap afresh and clears it. Above malloc's mapping threshold
    // a bitmap is mapped for one drawing and unmapped after it, so every page faults its ten or so
    // megabytes in again, which cost more than drawing the content of a text page. Kept in the
    // heap, the next page's bitmap takes the last one's memory. Past 32 MB (the file's bytes, a
    // deep zoom) buffers are still mapped apart, and the heap gives memory back past 128 MB free.
    // Set once, before any thread allocates: malloc's settings are the whole process's. Under
    // the sanitizers their own allocator serves malloc and this setting means nothing there.
    if (kUnderSanitizer)
        return;
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024 * 1024);
}

std::shared_ptr<JXPDFImagerPool> JXPDFImagerPool::create(Clock clock, Opener opener)
{
    return std::shared_ptr<JXPDFImagerPool>(new JXPDFImagerPool(std::move(clock), std::move(opener)));
}

std::shared_ptr<JXPDFImagerPool> JXPDFImagerPool::shared()
{
    static const std::shared_ptr<JXPDFImagerPool> pool = create();
    return pool;
}

std::shared_ptr<KVPDFImager> JXPDFImagerPool::pooledPDFImagerForData(const QByteArray &data)
{
    return pooledImagerForData(data);
}

std::shared_ptr<KVPDFImager>
JXPDFImagerPool::pooledPDFImagerForDataAsking(const QByteArray &data, const std::function<bool()> &shouldAbort, bool &refused)
{
    return pooledImagerForData(data, shouldAbort, &refused);
}

std::shared_ptr<KVPDFImager> JXPDFImagerPool::installedPooledImagerForData(const QByteArray &data,
                                                                           const std::function<bool()> &shouldAbort)
{
    bool refused = false;
    return KVPDFImager::pooledPDFImagerForDataAsking(data, shouldAbort, refused);
}

bool JXPDFImagerPool::tookRefusalPastBudget() { return std::exchange(t_refusedPastBudget, false); }

namespace {

// What a lookup reads of an entry: its bytes and their hash, made at most once in its life.
struct HeldBytes {
    const QByteArray &data;
    bool &hashed;
    size_t &hash;
};

// The index of the first of `count` entries (`heldAt(i)` their bytes) holding bytes equal to
// `data` that `eligible` allows, or -1. Bytes in the buffer of `data` itself are found without
// reading a byte (those in that buffer all not allowed: -1). Others of the same size are hashed,
// `data` once for the whole take (`hash`/`haveHash`), and compared in full on equal hashes;
// `byteReads` counts each full read.
template <class HeldAt, class Eligible>
ptrdiff_t findEqualBytes(size_t count, const HeldAt &heldAt, const Eligible &eligible, const QByteArray &data, size_t &hash,
                         bool &haveHash, size_t &byteReads)
{
    bool sameBuffer = false;
    for (size_t i = 0; i < count; ++i) {
        const HeldBytes held = heldAt(i);
        if (held.data.constData() == data.constData() && held.data.size() == data.size()) {
            if (eligible(i))
                return ptrdiff_t(i);
            sameBuffer = true;
        }
    }
    if (sameBuffer)
        return -1;
    for (size_t i = 0; i < count; ++i) {
        const HeldBytes held = heldAt(i);
        if (held.data.size() != data.size() || !eligible(i))
            continue;
        if (!haveHash) {
            hash = qHash(data, 0);
            haveHash = true;
            ++byteReads;
        }
        if (!held.hashed) {
            held.hash = qHash(held.data, 0);
            held.hashed = true;
            ++byteReads;
        }
        if (held.hash != hash)
            continue;
        ++byteReads;
        if (held.data == data)
            return ptrdiff_t(i);
    }
    return -1;
}

} // namespace

ptrdiff_t JXPDFImagerPool::findIdle(const QByteArray &data, size_t &hash, bool &haveHash, bool formRead)
{
    return findEqualBytes(
        m_idle.size(),
        [this](size_t i) {
            JXPDFImager &idle = *m_idle[i].imager;
            return HeldBytes{idle.data(), idle.m_hashed, idle.m_hash};
        },
        [this, formRead](size_t i) { return !formRead || m_idle[i].imager->m_formRead; }, data, hash, haveHash, m_byteReads);
}

ptrdiff_t JXPDFImagerPool::findOpening(const QByteArray &data, size_t &hash, bool &haveHash)
{
    return findEqualBytes(
        m_openings.size(),
        [this](size_t i) {
            Opening &opening = m_openings[i];
            return HeldBytes{opening.data, opening.hashed, opening.hash};
        },
        [](size_t) { return true; }, data, hash, haveHash, m_byteReads);
}

std::shared_ptr<JXPDFImager> JXPDFImagerPool::pooledImagerForData(const QByteArray &data,
                                                                  const std::function<bool()> &shouldAbort, bool *refused)
{
    if (refused)
        *refused = false;
    const auto refuse = [refused] {
        if (refused)
            *refused = true;
        return std::shared_ptr<JXPDFImager>();
    };
    // A take that can be let go of never gets an imager whose form is still to be read: its
    // drawing would read it where no question reaches.
    const bool formRead = bool(shouldAbort);
    uint64_t serial = 0;
    {
        std::unique_lock<std::mutex> lock(m_lock);
        const auto takeIdle = [this](ptrdiff_t found) {
            std::shared_ptr<JXPDFImager> imager = std::move(m_idle[size_t(found)].imager);
            m_idle.erase(m_idle.begin() + found);
            return imager;
        };
        // One hash of the bytes serves the whole take, however often it looks again.
        size_t hash = 0;
        bool haveHash = false;
        const ptrdiff_t found = findIdle(data, hash, haveHash, formRead);
        std::shared_ptr<JXPDFImager> imager = found >= 0 ? takeIdle(found) : nullptr;
        ++m_takes;
        if (m_takes & 64u) {
            const auto now = m_clock();
            std::erase_if(m_idle, [&](const Idle &idle) { return now - idle.returnedAt >= kIdleLifetime; });
        }
        if (imager)
            return imager;
        // Once the opening waited for has ended, these bytes are known to open: the takes that
        // waited open side by side, as every take did before, rather than one after another.
        uint64_t waitedFor = 0;
        // The opening this take began aside, which it waits for as for any other.
        uint64_t own = 0;
        bool waited = false;
        const auto leaveOwn = [&] {
            for (Opening &opening : m_openings)
                if (opening.serial == own)
                    opening.ownerWaiting = false;
        };
        for (;;) {
            ptrdiff_t opening = -1;
            if (own) {
                const auto ended = m_ended.find(own);
                if (ended != m_ended.end()) {
                    const Ended result = std::move(ended->second);
                    m_ended.erase(ended);
                    return result.failed ? refuse() : result.imager;
                }
                // An imager of these bytes given back while this take waited serves it at once:
                // a large form takes seconds to read, a page far less to draw. The opening goes
                // on, and its imager into the pool, as for a take that stopped waiting.
                if (waited) {
                    const ptrdiff_t idle = findIdle(data, hash, haveHash, formRead);
                    if (idle >= 0) {
                        leaveOwn();
                        return takeIdle(idle);
                    }
                }
                for (size_t i = 0; i < m_openings.size(); ++i)
                    if (m_openings[i].serial == own)
                        opening = ptrdiff_t(i);
            } else {
                if (waited) {
                    const ptrdiff_t idle = findIdle(data, hash, haveHash, formRead);
                    if (idle >= 0)
                        return takeIdle(idle);
                }
                opening = findOpening(data, hash, haveHash);
                const bool another = opening >= 0 && waitedFor != 0 && m_openings[size_t(opening)].serial != waitedFor
                                     && m_clock() - m_openings[size_t(opening)].startedAt < m_openingBudget;
                if (opening < 0 || another) {
                    // A caller that cannot be asked to stop opens on its own thread, as before.
                    if (!shouldAbort)
                        break;
                    own = openAside(data, hash, haveHash);
                    if (!own)
                        return refuse();
                    continue;
                }
            }
            Opening &under = m_openings[size_t(opening)];
            if (m_clock() - under.startedAt >= m_openingBudget) {
                if (!under.told) {
                    under.told = true;
                    kvLog(QStringLiteral("A document's reading did not end within %1 s: its pages are not drawn")
                              .arg(std::chrono::duration<double>(m_openingBudget).count()));
                }
                leaveOwn();
                t_refusedPastBudget = true;
                return refuse();
            }
            // A caller that cannot be asked to stop would wait out the other opening and then
            // parse anyway: it opens beside it, as before there was any waiting.
            if (!shouldAbort)
                break;
            if (waited && shouldAbort()) {
                leaveOwn();
                return refuse();
            }
            // Woken when an opening ends; the budget and the question are looked at meanwhile.
            // Only an opening that reads the form tells, by ending, that the bytes read whole:
            // after one that only parsed them, the takes that waited would each read the form
            // aside, and a form that never ends would hold a thread for each.
            if (!own && under.readsForm)
                waitedFor = under.serial;
            m_openingEnded.wait_for(lock, std::chrono::milliseconds(20));
            waited = true;
        }
        serial = ++m_openingSerial;
        m_openings.push_back(Opening{data, m_clock(), serial, haveHash, hash, false, false, false});
    }
    // Ended however the opener leaves, by a throw too (no memory for a large file): an opening
    // left behind would hold its waiters for the whole budget, then refuse the bytes for good.
    const auto ended = qScopeGuard([this, serial] {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            std::erase_if(m_openings, [serial](const Opening &opening) { return opening.serial == serial; });
        }
        m_openingEnded.notify_all();
    });
    // Parsing a large file takes a while; other threads take and return meanwhile. The form is
    // left unread, as it would be without a pool: it is read by the first drawing.
    std::shared_ptr<JXPDFImager> imager = m_opener(data);
    if (imager) {
        std::lock_guard<std::mutex> guard(m_lock);
        imager->m_pool = weak_from_this();
    }
    return imager;
}

uint64_t JXPDFImagerPool::openAside(const QByteArray &data, size_t hash, bool haveHash)
{
    const uint64_t serial = ++m_openingSerial;
    m_openings.push_back(Opening{data, m_clock(), serial, haveHash, hash, false, true, true});
    try {
        // The thread holds the pool and a copy of the bytes: a taker that gives up on it
        // leaves, and a reading that never ends holds this thread alone.
        std::thread([pool = shared_from_this(), data, serial] { pool->openAsideRun(data, serial); }).detach();
    } catch (...) {
        // No thread (or no memory for one): an opening left registered would refuse the bytes
        // for good.
        m_openings.pop_back();
        kvLog(QStringLiteral("No thread to read a document on: its page is not drawn"));
        return 0;
    }
    return serial;
}

void JXPDFImagerPool::openAsideRun(const QByteArray &data, uint64_t serial)
{
    std::shared_ptr<JXPDFImager> imager;
    bool failed = false;
    try {
        imager = m_opener(data);
        if (imager)
            imager->readFormTree();
    } catch (...) {
        // Nobody above this thread could catch it: the bytes are refused as a stuck opening is.
        imager.reset();
        failed = true;
    }
    {
        std::lock_guard<std::mutex> guard(m_lock);
        bool ownerWaiting = false;
        std::erase_if(m_openings, [&](const Opening &opening) {
            if (opening.serial != serial)
                return false;
            ownerWaiting = opening.ownerWaiting;
            return true;
        });
        if (imager)
            imager->m_pool = weak_from_this();
        if (ownerWaiting)
            m_ended[serial] = Ended{imager, failed};
        else if (imager)
            keepIdle(imager);
    }
    m_openingEnded.notify_all();
}

void JXPDFImagerPool::setOpeningBudget(std::chrono::steady_clock::duration budget)
{
    if (budget <= std::chrono::steady_clock::duration::zero())
        return;
    std::lock_guard<std::mutex> guard(m_lock);
    m_openingBudget = budget;
}

std::chrono::steady_clock::duration JXPDFImagerPool::openingBudget() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_openingBudget;
}

void JXPDFImagerPool::giveBack(const std::shared_ptr<JXPDFImager> &imager)
{
    std::lock_guard<std::mutex> guard(m_lock);
    keepIdle(imager);
    wakeTrimmer();
}

JXPDFImagerPool::~JXPDFImagerPool()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stopTrimmer = true;
    }
    m_trimWake.notify_all();
    if (m_trimmer.joinable())
        m_trimmer.join();
}

void JXPDFImagerPool::setQuietBeforeTrim(std::chrono::steady_clock::duration quiet)
{
    if (quiet <= std::chrono::steady_clock::duration::zero())
        return;
    std::lock_guard<std::mutex> guard(m_lock);
    m_quietBeforeTrim = quiet;
    m_trimWake.notify_all();
}

std::chrono::steady_clock::duration JXPDFImagerPool::quietBeforeTrim() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_quietBeforeTrim;
}

void JXPDFImagerPool::wakeTrimmer()
{
    // Real time, not the pool's clock: the quiet is the user's, while the clock a test drives
    // stands still.
    m_lastGiveBack = std::chrono::steady_clock::now();
    if (m_stopTrimmer)
        return;
    m_trimDue = true;
    if (!m_trimmer.joinable()) {
        try {
            m_trimmer = std::thread([this] { trimWhenQuiet(); });
        } catch (...) {
            // No thread: the imagers stay, as they did before there was a trimmer.
            m_trimDue = false;
        }
    }
    m_trimWake.notify_all();
}

void JXPDFImagerPool::trimWhenQuiet()
{
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        m_trimWake.wait(lock, [this] { return m_stopTrimmer || m_trimDue; });
        if (m_stopTrimmer)
            return;
        const auto quietUntil = m_lastGiveBack + m_quietBeforeTrim;
        if (std::chrono::steady_clock::now() < quietUntil) {
            m_trimWake.wait_until(lock, quietUntil);
            continue;
        }
        m_trimDue = false;
        // Of each set of idle imagers sharing one buffer (as the copies of one document's bytes
        // do), the newest whose form is read stays, else the newest: a take that may be let go
        // of needs the form read. Equal bytes in buffers of their own are left as they are.
        std::vector<std::shared_ptr<JXPDFImager>> going;
        std::vector<Idle> kept;
        for (size_t i = 0; i < m_idle.size(); ++i) {
            const QByteArray &data = m_idle[i].imager->data();
            const auto sameBuffer = [&data](const Idle &idle) {
                return idle.imager->data().constData() == data.constData() && idle.imager->data().size() == data.size();
            };
            if (std::any_of(kept.begin(), kept.end(), sameBuffer))
                continue;
            size_t keep = i;
            for (size_t j = i; j < m_idle.size(); ++j)
                if (sameBuffer(m_idle[j]) && m_idle[j].imager->m_formRead) {
                    keep = j;
                    break;
                }
            kept.push_back(m_idle[keep]);
        }
        for (Idle &idle : m_idle)
            if (std::none_of(kept.begin(), kept.end(), [&idle](const Idle &k) { return k.imager == idle.imager; }))
                going.push_back(std::move(idle.imager));
        m_idle = std::move(kept);
        lock.unlock();
        going.clear();
        // What the imagers held, and what the drawings allocated and freed, lies in the arenas
        // of the threads that parsed and drew, which keep freed memory for their next
        // allocation (the program keeps up to 128 MB of it, for page-sized buffers): a window
        // left open would hold it for good. Once a quiet spell, not at every return.
        if (!kUnderSanitizer)
            malloc_trim(0);
        lock.lock();
    }
}

size_t JXPDFImagerPool::idlePerBytes()
{
    static const size_t kept = size_t(std::max(1, QThread::idealThreadCount()));
    return kept;
}

void JXPDFImagerPool::keepIdle(const std::shared_ptr<JXPDFImager> &imager)
{
    const auto now = m_clock();
    // Returned twice: stamped again, still one entry.
    for (Idle &idle : m_idle)
        if (idle.imager == imager) {
            idle.returnedAt = now;
            return;
        }
    size_t hash = imager->m_hash;
    bool haveHash = imager->m_hashed;
    // The idle imagers of equal bytes, most recently returned first.
    std::vector<size_t> equal;
    for (;;) {
        const ptrdiff_t found = findEqualBytes(
            m_idle.size(),
            [this](size_t i) {
                JXPDFImager &idle = *m_idle[i].imager;
                return HeldBytes{idle.data(), idle.m_hashed, idle.m_hash};
            },
            [&equal](size_t i) { return std::find(equal.begin(), equal.end(), i) == equal.end(); }, imager->data(), hash,
            haveHash, m_byteReads);
        if (found < 0)
            break;
        equal.push_back(size_t(found));
    }
    imager->m_hash = hash;
    imager->m_hashed = haveHash;
    // The newest first, so a take finds the imager whose parsed objects are the freshest.
    if (equal.size() < idlePerBytes()) {
        m_idle.insert(m_idle.begin(), Idle{imager, now});
        return;
    }
    // Full: an imager whose form is read serves every take; one whose form is not serves only
    // those that cannot be let go of. The one given back replaces the oldest of the kind that
    // serves least, unless every one kept serves more than it does.
    std::sort(equal.begin(), equal.end());
    const auto unread = std::find_if(equal.rbegin(), equal.rend(), [this](size_t i) { return !m_idle[i].imager->m_formRead; });
    if (!imager->m_formRead && unread == equal.rend()) {
        m_idle[equal.front()].returnedAt = now;
        return;
    }
    const size_t replaced = unread != equal.rend() ? *unread : equal.back();
    m_idle.erase(m_idle.begin() + ptrdiff_t(replaced));
    m_idle.insert(m_idle.begin(), Idle{imager, now});
}

size_t JXPDFImagerPool::idleCount() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_idle.size();
}

size_t JXPDFImagerPool::byteReads() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_byteReads;
}
