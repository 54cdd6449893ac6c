/*
 * Cuts a rectangle of a page out as PDF data of its own, with or without the imprints. Without
 * them the engine composes the page directly onto a sheet the size of the rectangle; with them a
 * JXPDFRenderer draws the page and its imprints. Failures found here are logged and give empty
 * data, so callers test for emptiness.
 */
#include "JXFolivoPage.h"

#include "JXPDFRenderer.h"

#include "KVLog.h"
#include "KVPDFPageComposition.h"

#include <cmath>

namespace {
bool finiteRect(const QRectF &rect)
{
    return std::isfinite(rect.x()) && std::isfinite(rect.y()) && std::isfinite(rect.width()) && std::isfinite(rect.height());
}
} // namespace

QByteArray JXFolivoPage::PDFdataInRect(const QRectF &rect, bool withImprints) const
{
    if (!m_pdfPage) {
        kvLog(QStringLiteral("No page data for a page without an engine page"));
        return {};
    }
    // The finite test comes first: a NaN width compares false with <= 0 and would pass the size
    // checks.
    if (!finiteRect(rect) || rect.width() <= 0 || rect.height() <= 0) {
        kvLog(QStringLiteral("No page data for the empty rectangle %1 %2 %3 %4")
                  .arg(rect.x())
                  .arg(rect.y())
                  .arg(rect.width())
                  .arg(rect.height()));
        return {};
    }
    if (withImprints) {
        // The imprints are written over the page by the engine, as a save writes them.
        std::shared_ptr<const JXFolivoPage> self = weak_from_this().lock();
        if (!self) {
            kvLog(QStringLiteral("No page data with imprints for a page no document holds"));
            return {};
        }
        JXPDFRenderer renderer(QRectF(QPointF(0, 0), rect.size()));
        renderer.setCropToBounds(true);
        renderer.setDrawImprints(true);
        renderer.setPages({std::const_pointer_cast<JXFolivoPage>(self)});
        renderer.translateOriginToPoint(-rect.topLeft());
        return renderer.dataWithPDFInsideRect(rect);
    }
    KVPDFPageComposition composition;
    composition.mediaBox = QRectF(0, 0, rect.width(), rect.height());
    // Turned upright first, then moved: for a rectangle at (100, 200) sized 50 by 40, the shown
    // point (100, 200) lands on the new sheet's origin.
    composition.transform = KVPDFPageComposer::uprightTransform(*m_pdfPage) * QTransform::fromTranslate(-rect.x(), -rect.y());
    composition.clip = composition.mediaBox;
    QString error;
    QByteArray data = KVPDFPageComposer::compose(m_pdfPage.get(), composition, &error);
    if (data.isEmpty())
        kvLog(QStringLiteral("The page did not compose: %1").arg(error));
    return data;
}

QByteArray JXFolivoPage::PDFdataWithImprints(bool withImprints) const
{
    return PDFdataInRect(bounds(), withImprints);
}
