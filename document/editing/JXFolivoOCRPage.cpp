#include "JXFolivoOCRPage.h"

#include "JXFolivoCrop.h"
#include "JXFolivoDocument.h"
#include "JXFolivoPage.h"
#include "JXFolivoRefusal.h"
#include "KVLog.h"
#include "KVPDFDocument.h"
#include "KVPDFPage.h"

#include <exception>

namespace {

std::shared_ptr<JXFolivoPage> ocrPageFailed(QString *error, const QString &reason)
{
    kvLog(QStringLiteral("The recognised page was not made: %1").arg(reason));
    jxfolivo::refused(error, reason);
    return nullptr;
}

std::shared_ptr<KVPDFDocument> openedOnePage(const QByteArray &data)
{
    KVPDFOpenResult result = KVPDFOpenBroken;
    std::shared_ptr<KVPDFDocument> document = data.isEmpty() ? nullptr : KVPDFDocument::documentWithData(data, &result);
    if (!document || result != KVPDFOpenOK || document->pageCount() == 0)
        return nullptr;
    return document;
}

} // namespace

namespace JXFolivoOCRPage {

std::shared_ptr<JXFolivoPage> recognisedPage(JXFolivoDocument &document, const std::shared_ptr<JXFolivoPage> &page,
                                             const Lines &lines, QString *error)
{
    if (!page || !page->pdfPage())
        return ocrPageFailed(error, QStringLiteral("the page has no page data"));
    try {
        const QRectF bounds = page->bounds();
        std::shared_ptr<KVPDFPage> source = page->pdfPage();
        // Text recognised before is taken out of a copy: the old page stays as undo gives it back.
        std::shared_ptr<KVPDFDocument> cleaned;
        if (source->containsOCRText()) {
            cleaned = openedOnePage(page->PDFdataInRect(bounds, false));
            if (!cleaned)
                return ocrPageFailed(error, QStringLiteral("the page could not be copied to take its earlier text out"));
            source = cleaned->pageAtIndex(0);
            source->removeOCRText();
            if (source->containsOCRText())
                return ocrPageFailed(error, QStringLiteral("the text recognised earlier could not be taken off the page"));
        }
        const QRectF box(QPointF(), bounds.size());
        JXPDFImageRenderer renderer(box);
        renderer.setStringsAndRects(lines, source.get());
        // A cleaned copy is upright already, from (0, 0); the page itself is placed as it shows.
        const std::shared_ptr<KVPDFDocument> made = openedOnePage(renderer.pdfDataInsideRect(box));
        if (!made)
            return ocrPageFailed(error, QStringLiteral("the recognised page could not be written"));
        std::shared_ptr<JXFolivoPage> recognised = JXFolivoPage::pageWith(made->pageAtIndex(0), &document);
        if (!recognised)
            return ocrPageFailed(error, QStringLiteral("the recognised page could not be made"));
        document.extraDocuments().push_back(made);
        return recognised;
    } catch (const std::exception &failure) {
        return ocrPageFailed(error, QStringLiteral("the page's objects do not parse (%1)").arg(QString::fromUtf8(failure.what())));
    }
}

bool carryObjects(JXFolivoPage &page, JXFolivoPage &recognised, QString *error)
{
    const QRectF bounds = page.bounds();
    return JXFolivoCrop::carryImprints(page, recognised, QTransform::fromTranslate(-bounds.x(), -bounds.y()),
                                       QRectF(QPointF(), bounds.size()), error);
}

} // namespace JXFolivoOCRPage
