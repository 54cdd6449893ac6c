/*
 * Turns a rectangle of a page into PDF data whose page has the rectangle's size. With imprints the
 * work goes to JXFolivoPrintJob::regionData, without them the engine page is composed here
 * directly; either way a failure is logged and gives empty data.
 */
#include "JXFolivoPage.h"

#include "JXFolivoPrintJob.h"

#include "KVLog.h"
#include "KVPDFPageComposition.h"

#include <cmath>

namespace {
bool finiteRect(const QRectF &rect)
{
    // Needed besides the size test, since NaN compares false with everything and would pass "<=
    // 0".
    return std::isfinite(rect.x()) && std::isfinite(rect.y()) && std::isfinite(rect.width()) && std::isfinite(rect.height());
}
} // namespace

QByteArray JXFolivoPage::PDFdataInRect(const QRectF &rect, bool withImprints) const
{
    if (!m_pdfPage) {
        kvLog(QStringLiteral("No page data for a page without an engine page"));
        return {};
    }
    if (!finiteRect(rect) || rect.width() <= 0 || rect.height() <= 0) {
        kvLog(QStringLiteral("No page data for the empty rectangle %1 %2 %3 %4")
                  .arg(rect.x())
                  .arg(rect.y())
                  .arg(rect.width())
                  .arg(rect.height()));
        return {};
    }
    if (withImprints) {
        // The page's content and its printing imprints composed as objects, text kept as text.
        QString error;
        // regionData takes a non-const page, hence the cast in this const method.
        QByteArray data = JXFolivoPrintJob::regionData(const_cast<JXFolivoPage &>(*this), rect, &error);
        if (data.isEmpty())
            kvLog(QStringLiteral("The page with its objects did not compose: %1").arg(error));
        return data;
    }
    KVPDFPageComposition composition;
    composition.mediaBox = QRectF(0, 0, rect.width(), rect.height());
    // Applied left to right: the page is set upright, then the rectangle's corner moves to the
    // origin. For a rectangle at (100, 200), that point lands on (0, 0).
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
