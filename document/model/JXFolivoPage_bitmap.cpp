// The page drawn into a bitmap of its own at a chosen resolution, for export and for text
// recognition; the screen's page images are made elsewhere.
#include "JXFolivoPage.h"
#include "JXFolivoRefusal.h"

#include "JXFolivoGeometry.h"
#include "JXFolivoImprint.h"
#include "JXForegroundDrawing.h"
#include "KVLog.h"
#include "KVPDFDocument.h"
#include "JXPDFImager.h"
#include "KVPDFPage.h"

#include <QPainter>

#include <algorithm>
#include <climits>
#include <cmath>
#include <typeinfo>
#include <utility>

namespace {

QImage bitmapFailed(QString *error, const QString &reason)
{
    jxfolivo::failed(error, reason);
    return {};
}

} // namespace

QImage JXFolivoPage::imageForKVPDFPage(const std::shared_ptr<KVPDFPage> &page, const QRectF &bounds,
                                       const JXImprintList &imprints, const JXPageBitmapOptions &options, QString *error)
{
    KVPDFDocument *document = page ? page->document() : nullptr;
    if (!document)
        return bitmapFailed(error, QStringLiteral("A page bitmap was asked for a page without a document"));

    double k = double(options.dpi) / 72.0;
    const double widthPixels = bounds.width() * k;
    const double heightPixels = bounds.height() * k;
    // Checked before truncating: a NaN or a huge product has no integer to become.
    if (!(k > 0) || !std::isfinite(widthPixels) || !std::isfinite(heightPixels) || widthPixels < 1 || heightPixels < 1
        || widthPixels > INT_MAX || heightPixels > INT_MAX)
        return bitmapFailed(error, QStringLiteral("A page bitmap of %1 x %2 points at %3 ppi has no pixels to draw")
                                 .arg(bounds.width())
                                 .arg(bounds.height())
                                 .arg(double(options.dpi)));
    // Truncated to whole pixels, but a product a rounding error short of a whole number is that
    // number: in single precision a Letter page at 300 ppi came out 2,549 pixels wide.
    constexpr double kSlack = 1e-6;
    int w = int(std::floor(widthPixels + kSlack));
    int h = int(std::floor(heightPixels + kSlack));
    if (options.capWidth && w > kBitmapWidthCap) {
        const double f = double(w) / double(kBitmapWidthCap);
        k = k / f;
        h = std::max(1, int(std::floor(double(h) / f + kSlack)));
        w = kBitmapWidthCap;
    }

    // poppler may take long over the page, or never finish it: the base is drawn on a drawing
    // thread, from copies of what it reads, under the drawing's budget.
    const QImage::Format format = options.bits == 32 ? QImage::Format_ARGB32_Premultiplied : QImage::Format_Grayscale8;
    const QByteArray data = document->docData();
    const int pageIndex = int(page->pageNumberInDocument());
    // Turned by the engine page's current rotation, so a page turned since it was read exports turned.
    const int turn = (360 - JXFolivoGeometry::pageRotation(page->rotate())) % 360;
    const double pageHeight = bounds.height();
    const double pointsToPixels = k;
    JXForegroundDrawing::Result drawn = JXForegroundDrawing::draw(
        QStringLiteral("Drawing the page…"), [data, pageIndex, turn, pageHeight, pointsToPixels, w, h,
                                              format](const std::function<bool()> &shouldAbort, QString &why) {
            QImage image(w, h, format);
            // Drawing on into a bitmap that was never made would give a blank page in place of
            // the page, reported as made.
            if (image.isNull()) {
                why = QStringLiteral("graphics or image creation problem: %1, %2").arg(w).arg(h);
                return QImage();
            }
            image.fill(Qt::white);
            bool refused = false;
            std::shared_ptr<JXPDFImager> imager = JXPDFImagerPool::shared()->pooledImagerForData(data, shouldAbort, &refused);
            if (!imager) {
                // A take stopped by the question is told as the drawing's own stop.
                if (!refused)
                    why = QStringLiteral("The page's document could not be opened for drawing");
                else if (!shouldAbort())
                    why = QStringLiteral("The page's document was not read within the time allowed");
                return QImage();
            }
            bool whole = false;
            {
                QPainter painter(&image);
                painter.setRenderHint(QPainter::Antialiasing);
                painter.setRenderHint(QPainter::SmoothPixmapTransform);
                // The page as the view draws it, y upwards from its lower-left corner.
                painter.translate(0, pageHeight * pointsToPixels);
                painter.scale(pointsToPixels, -pointsToPixels);
                whole = imager->drawPageUnlessAborted(pageIndex, turn, true, painter, shouldAbort);
            }
            imager->returnToPool();
            return whole ? image : QImage();
        });
    if (!drawn.drawn())
        return bitmapFailed(
            error,
            !drawn.why.isEmpty()
                ? drawn.why
                : QStringLiteral("The page was not drawn: its drawing %1").arg(JXForegroundDrawing::outcomeText(drawn.outcome)));
    // Moved, not shared: the imprints' painter would otherwise copy the whole picture.
    QImage image = std::move(drawn.picture);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);

    // Imprints are placed in the page as shown, y upwards from its lower-left corner.
    painter.translate(0, bounds.height() * pointsToPixels);
    painter.scale(pointsToPixels, -pointsToPixels);
    // A look that did not draw in time (or is known not to) is missing from the picture: the
    // page is not drawn, and said so, rather than handed on without it.
    const JXForegroundDrawing::StopWatch looks;
    for (const std::shared_ptr<JXFolivoImprint> &imprint : imprints) {
        if (!imprint)
            continue;
        // A bitmap counts as the screen for an imprint's own drawing, which would then draw
        // fields and notes that are kept off paper.
        if (options.plainImagesOnly ? typeid(*imprint) != typeid(JXFolivoImprint) : !imprint->shouldPrint())
            continue;
        painter.save();
        imprint->draw(painter);
        painter.restore();
        if (looks.stopped())
            return bitmapFailed(error, QStringLiteral("An annotation or picture on the page could not be drawn in the time allowed"));
    }
    painter.end();

    const int dotsPerMeter = int(std::lround(k * 72.0 / 0.0254));
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    return image;
}
