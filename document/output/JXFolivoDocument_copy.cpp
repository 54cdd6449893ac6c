#include "JXFolivoDocument.h"

#include "JXFolivoFilter.h"
#include "JXFolivoImprint.h"
#include "JXFolivoPage.h"
#include "KVLog.h"
#include "KVPDFAnnotationLink.h"
#include "KVPDFDocument.h"
#include "KVPDFImprint.h"
#include "KVPDFPage.h"
#include "KVPDFServices.h"
#include "KVDocInfoController.h"

namespace {

// Proxies stand for images the page content draws: the copied page data holds them already.
// A link to a page would lead into the source document, which the copy does not hold.
bool staysBehindInCopy(const JXFolivoImprint &imprint)
{
    if (imprint.pdfImage())
        return true;
    auto link = std::dynamic_pointer_cast<KVPDFAnnotationLink>(imprint.pdfImprint());
    return link && link->linkType() == KVPDFAnnotationLink::LinkPage;
}

} // namespace

JXFolivoDocument *JXFolivoDocument::documentCopyWithPages(const std::vector<std::shared_ptr<JXFolivoPage>> &pages,
                                                          const QRectF *rect, JXFolivoDocument *target, bool postProgress,
                                                          const JXFolivoFilterRecipe *filter)
{
    if (!target)
        return nullptr;
    // Counted before the copy: when the target is this document its page count changes at the end.
    const size_t engineCount = m_pdfDocument ? m_pdfDocument->pageCount() : 0;
    std::vector<std::shared_ptr<JXFolivoPage>> copies;
    copies.reserve(pages.size());
    size_t copied = 0;
    for (const auto &page : pages) {
        if (!page)
            continue;
        const QRectF area = rect ? *rect : page->bounds();
        QByteArray data = page->PDFdataInRect(area, false);
        if (!data.isEmpty() && filter && filter->changesImages()) {
            QString error;
            data = JXFolivoFilter::filterPDFData(data, *filter, &error);
            if (data.isEmpty())
                kvLog(QStringLiteral("A copied page did not filter: %1").arg(error));
        }
        KVPDFOpenResult result = KVPDFOpenBroken;
        std::shared_ptr<KVPDFDocument> pageDocument = data.isEmpty() ? nullptr : KVPDFDocument::documentWithData(data, &result);
        if (!pageDocument || result != KVPDFOpenOK || pageDocument->pageCount() == 0) {
            kvLog(QStringLiteral("A page could not be copied and is left out"));
            continue;
        }
        target->extraDocuments().push_back(pageDocument);
        std::shared_ptr<JXFolivoPage> copy = JXFolivoPage::pageWith(pageDocument->pageAtIndex(0), target);
        if (!copy)
            continue;

        // The copied data shows the page as it was shown, upright. Imprints lie in the page as
        // shown, and so do copies' records.
        const QTransform shift = QTransform::fromTranslate(-area.x(), -area.y());
        for (const auto &imprint : page->imprints()) {
            if (!imprint || staysBehindInCopy(*imprint))
                continue;
            std::shared_ptr<JXFolivoImprint> twin = imprint->copy();
            if (!twin)
                continue;
            twin->transform(shift);
            if (filter && filter->changesImages() && twin->pdfImprint()
                && twin->pdfImprint()->imprintType() == KVPDFImprint::ImprintContent)
                JXFolivoFilter::filterPDFDataWithFilter(*twin->pdfImprint(), *filter);
            copy->insertImprint(twin, copy->imprints().size());
        }
        copies.push_back(std::move(copy));
        ++copied;
        if (postProgress && m_pdfDocument && engineCount > 0)
            m_pdfDocument->postNotification(QString::fromLatin1(KVPDFDocument::SaveProgressNotification),
                                            {{QStringLiteral("Percentage"), double(copied) / double(engineCount)}});
    }
    target->setPages(std::move(copies));
    return target;
}

std::unique_ptr<JXFolivoDocument> JXFolivoDocument::documentCopyWithPages(const std::vector<std::shared_ptr<JXFolivoPage>> &pages,
                                                                          const QRectF *rect)
{
    auto target = std::make_unique<JXFolivoDocument>();
    documentCopyWithPages(pages, rect, target.get());
    return target;
}

std::unique_ptr<JXFolivoDocument> JXFolivoDocument::documentCopyWithPageRange(size_t location, size_t length, const QRectF *rect)
{
    return documentCopyWithPages(pagesInRange(location, length), rect);
}

std::vector<std::shared_ptr<JXFolivoPage>>
JXFolivoDocument::pageCopiesImported(const std::vector<std::shared_ptr<JXFolivoPage>> &pages)
{
    std::vector<std::shared_ptr<JXFolivoPage>> copies;
    if (!m_pdfDocument) {
        KVPDFOpenResult result = KVPDFOpenOK;
        setPDFDocument(KVPDFDocument::documentWithData(KVPDFBlankPage(), &result));
        if (!m_pdfDocument)
            return copies;
        m_pdfDocument->removePageAtIndex(0);
        KVDocInfoController::blankDocument(*m_pdfDocument);
    }
    // A page of this document copied into it would share its objects, its dictionary's number
    // among them, with its original, and links to the original could lead to the copy: such
    // pages are copied into a document of their own first, and those copies are brought in.
    std::vector<std::shared_ptr<JXFolivoPage>> sources;
    std::vector<std::shared_ptr<JXFolivoPage>> ownPages;
    for (const auto &page : pages)
        if (page && page->pdfPage() && page->pdfPage()->document() == m_pdfDocument.get())
            ownPages.push_back(page);
    JXFolivoDocument staging;
    if (!ownPages.empty()) {
        const std::vector<std::shared_ptr<JXFolivoPage>> staged = staging.pageCopiesImported(ownPages);
        if (staged.size() == ownPages.size()) {
            size_t next = 0;
            for (const auto &page : pages)
                sources.push_back(page && page->pdfPage() && page->pdfPage()->document() == m_pdfDocument.get() ? staged[next++]
                                                                                                                : page);
        } else {
            // Which of them failed is not known: none of this document's pages is copied.
            for (const auto &page : pages)
                if (!(page && page->pdfPage() && page->pdfPage()->document() == m_pdfDocument.get()))
                    sources.push_back(page);
        }
    } else {
        sources = pages;
    }
    std::vector<KVPDFPage *> enginePages;
    for (const auto &page : sources) {
        if (!page || !page->pdfPage())
            continue;
        // The copy holds the source's engine document until the move lets go of it.
        std::shared_ptr<JXFolivoPage> copy = page->copy();
        if (!copy || !copy->pdfPage())
            continue;
        enginePages.push_back(copy->pdfPage().get());
        copies.push_back(std::move(copy));
    }
    // Kept until the copies are complete: a source let go of here may have no other owner.
    const std::vector<std::shared_ptr<KVPDFDocument>> released = KVPDFPage::movePagesToDocument(enginePages, *m_pdfDocument);
    for (const auto &copy : copies) {
        copy->setDocument(this);
        copy->resetFromKVPDFpage(copy->pdfPage());
    }
    return copies;
}

std::unique_ptr<JXFolivoDocument>
JXFolivoDocument::documentWithPagesImported(const std::vector<std::shared_ptr<JXFolivoPage>> &pages)
{
    auto document = std::make_unique<JXFolivoDocument>();
    std::vector<std::shared_ptr<JXFolivoPage>> copies = document->pageCopiesImported(pages);
    document->setPages(std::move(copies));
    return document;
}
