/*
 * Renders either a set of pages or a set of imprints as PDF data for a rectangle. Each setter
 * clears the other's content and sets the flag by which dataWithPDFInsideRect picks its path. Both
 * paths fill composed sheets through JXFolivoPrintJob and hand them to KVPDFPageComposer. Failure
 * comes back as an empty array. The sheets point into the pages and imprints, which the shared
 * pointers held here keep alive while composing.
 */
#include "JXPDFRenderer.h"

#include "JXFolivoImprint.h"
#include "JXFolivoPage.h"
#include "JXFolivoPrintJob.h"
#include "KVLog.h"
#include "KVPDFPageComposition.h"
#include "JXDrawingChecks.h"

#include <cmath>

namespace {

using jxfolivo::usableRect;

} // namespace

JXPDFRenderer::JXPDFRenderer(const QRectF &frame) : m_frame(frame) { }

void JXPDFRenderer::setPages(std::vector<std::shared_ptr<JXFolivoPage>> pages)
{
    m_pages = std::move(pages);
    m_imprints.clear();
    m_isImprints = false;
}

void JXPDFRenderer::setImprints(std::vector<std::shared_ptr<JXFolivoImprint>> imprints)
{
    m_imprints = std::move(imprints);
    m_pages.clear();
    m_isImprints = true;
}

// Subtracts, so calls add up: from an origin of (0, 0), a move by (10, 20) makes bounds() start at
// (-10, -20). Rendering doesn't read this origin.
void JXPDFRenderer::translateOriginToPoint(QPointF point) { m_origin -= point; }

// Only the size comes from the frame; its position is ignored.
QRectF JXPDFRenderer::bounds() const { return QRectF(m_origin, m_frame.size()); }

QByteArray JXPDFRenderer::dataWithPDFInsideRect(const QRectF &rect) const
{
    if (!usableRect(rect)) {
        kvLog(QStringLiteral("No PDF for the empty rectangle %1 %2 %3 %4")
                  .arg(rect.x())
                  .arg(rect.y())
                  .arg(rect.width())
                  .arg(rect.height()));
        return {};
    }
    return m_isImprints ? imprintsData(rect) : pagesData(rect);
}

QByteArray JXPDFRenderer::imprintsData(const QRectF &rect) const
{
    std::vector<JXFolivoImprint *> imprints;
    for (const auto &imprint : m_imprints)
        if (imprint)
            imprints.push_back(imprint.get());
    if (imprints.empty()) {
        kvLog(QStringLiteral("No imprints to render"));
        return {};
    }
    // All of them on one page of the rectangle's size, the rectangle's origin at the page's.
    const QRectF mediaBox(QPointF(0, 0), rect.size());
    KVPDFComposedSheet sheet;
    // The media box doubles as the clip. For a rectangle at (100, 200), the point (110, 205) lands
    // at (10, 5).
    if (!JXFolivoPrintJob::fillSheetWithImprints(imprints, QTransform::fromTranslate(-rect.x(), -rect.y()), mediaBox, mediaBox,
                                                 &sheet))
        return {};
    QString error;
    QByteArray data = KVPDFPageComposer::compose(nullptr, sheet.composition, &error);
    if (data.isEmpty())
        kvLog(QStringLiteral("The rendered objects did not compose: %1").arg(error));
    return data;
}

QByteArray JXPDFRenderer::pagesData(const QRectF &rect) const
{
    std::vector<std::shared_ptr<JXFolivoPage>> pages;
    for (const auto &page : m_pages)
        if (page)
            pages.push_back(page);
    if (pages.empty()) {
        kvLog(QStringLiteral("No pages to render"));
        return {};
    }
    // One page shows exactly the rectangle; several pages each show their whole page, as the
    // rectangle asked of them is the union of their boxes. All of them go into one file, each
    // object they share once.
    std::vector<KVPDFComposedSheet> sheets;
    for (const auto &page : pages) {
        // The count is taken after null entries are dropped, so one page beside a null still uses
        // the rectangle.
        const QRectF area = pages.size() == 1 ? rect : page->bounds();
        const QRectF mediaBox(QPointF(0, 0), area.size());
        KVPDFComposedSheet sheet;
        if (JXFolivoPrintJob::fillSheet(*page, QTransform::fromTranslate(-area.x(), -area.y()), mediaBox, mediaBox,
                                        {true, !m_noImprints}, &sheet))
            sheets.push_back(std::move(sheet));
        else
            kvLog(QStringLiteral("A page could not be rendered and is left out"));
    }
    // Failed pages shorten the file, so its page numbers may not match m_pages; the result is
    // empty here only if every page failed.
    if (sheets.empty())
        return {};
    QString error;
    QByteArray data = KVPDFPageComposer::composeSheets(sheets, &error);
    if (data.isEmpty())
        kvLog(QStringLiteral("The rendered pages did not compose: %1").arg(error));
    return data;
}
