#pragma once
// Where a document's page links and outline items lead, for the tests of page changes that must
// keep them leading to the pages standing in for the ones they replaced (crops, recognised pages).
#include "JXFolivoImprint.h"
#include "JXFolivoPage.h"
#include "KVPDFAnnotationLink.h"
#include "KVPDFDestination.h"
#include "KVPDFDocument.h"
#include "KVPDFOutline.h"
#include "KVPDFPage.h"

#include <memory>

namespace linkchecks {

// The last link among the page's objects, or null.
inline std::shared_ptr<KVPDFAnnotationLink> linkOn(JXFolivoPage &page)
{
    std::shared_ptr<KVPDFAnnotationLink> found;
    for (const auto &imprint : page.imprints())
        if (auto link = std::dynamic_pointer_cast<KVPDFAnnotationLink>(imprint->pdfImprint()))
            found = link;
    return found;
}

// The same among an engine page's imprints (a file read back).
inline std::shared_ptr<KVPDFAnnotationLink> linkOn(KVPDFPage &page)
{
    std::shared_ptr<KVPDFAnnotationLink> found;
    for (const auto &imprint : page.imprints())
        if (auto link = std::dynamic_pointer_cast<KVPDFAnnotationLink>(imprint))
            found = link;
    return found;
}

// The page the outline's one item, titled `title`, leads to; null for any other outline.
inline std::shared_ptr<KVPDFPage> outlineTarget(KVPDFDocument &document, const QString &title)
{
    const auto &items = document.outlines()->children();
    if (items.size() != 1 || items[0]->title() != title || !items[0]->destination())
        return nullptr;
    return items[0]->destination()->page();
}

} // namespace linkchecks
