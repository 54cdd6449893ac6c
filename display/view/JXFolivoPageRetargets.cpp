#include "JXFolivoPageRetargets.h"

#include "JXFolivoDocDisplay.h"
#include "JXFolivoDocument.h"
#include "JXFolivoImprint.h"
#include "JXFolivoPage.h"
#include "KVPDFAnnotationLink.h"
#include "KVPDFDestination.h"
#include "KVPDFDocument.h"
#include "KVPDFOutline.h"
#include "KVPDFPage.h"
#include "KVUndoManager.h"

#include <map>

namespace JXFolivoPageRetargets {

void retarget(JXFolivoDocDisplay *display, std::shared_ptr<Retargets> retargets, bool toNew, bool registerUndo)
{
    for (const LinkRetarget &entry : retargets->links)
        entry.link->setDestinationPage(toNew ? entry.after : entry.before);
    const std::shared_ptr<KVPDFDocument> engine = display->document()->pdfDocument();
    if (toNew) {
        // The page change parked the items of the pages it took out on those pages.
        retargets->outline.clear();
        std::vector<std::shared_ptr<KVPDFPage>> replacements;
        for (size_t i = 0; i < retargets->pages.size(); ++i) {
            const auto &[before, after] = retargets->pages[i];
            std::vector<std::shared_ptr<KVPDFOutline>> parked = std::move(before->deletedTOCEntries());
            before->deletedTOCEntries().clear();
            if (parked.empty())
                continue;
            for (const auto &item : parked) {
                if (item && item->destination())
                    item->destination()->setPage(after);
                retargets->outline.emplace_back(item, i);
            }
            std::vector<std::shared_ptr<KVPDFOutline>> &onNew = after->deletedTOCEntries();
            onNew.insert(onNew.end(), parked.begin(), parked.end());
            replacements.push_back(after);
        }
        if (engine && !replacements.empty())
            engine->addTOCEntriesForPages(replacements);
    } else {
        // Led back while the new pages are still listed, the items stay when the page change
        // takes those pages out.
        for (const auto &[item, pair] : retargets->outline)
            if (item && item->destination())
                item->destination()->setPage(retargets->pages[pair].first);
    }
    // The links, outline items and engine pages are objects of the engine document a save
    // replaces, which the read-back does not pair: without a rewrite, a save drops this step
    // and the steps behind it rather than leave it leading the old objects.
    if (registerUndo)
        display->undoManager().registerUndo(display, [display, retargets, toNew] { retarget(display, retargets, !toNew); });
}

std::shared_ptr<Retargets> retargetsFor(const std::vector<std::shared_ptr<JXFolivoPage>> &before,
                                        const std::vector<std::shared_ptr<JXFolivoPage>> &after)
{
    auto retargets = std::make_shared<Retargets>();
    std::map<const KVPDFPage *, std::shared_ptr<KVPDFPage>> replaced;
    for (size_t i = 0; i < before.size() && i < after.size(); ++i)
        if (before[i] != after[i] && before[i] && after[i] && before[i]->pdfPage() && after[i]->pdfPage()) {
            replaced[before[i]->pdfPage().get()] = after[i]->pdfPage();
            retargets->pages.emplace_back(before[i]->pdfPage(), after[i]->pdfPage());
        }
    for (const auto &page : after) {
        if (!page)
            continue;
        for (const auto &imprint : page->imprints()) {
            auto link = imprint ? std::dynamic_pointer_cast<KVPDFAnnotationLink>(imprint->pdfImprint()) : nullptr;
            const std::shared_ptr<KVPDFPage> target = link && link->leadsToPage() ? link->destinationPage() : nullptr;
            const auto found = target ? replaced.find(target.get()) : replaced.end();
            if (found != replaced.end())
                retargets->links.push_back({link, target, found->second});
        }
    }
    return retargets;
}

} // namespace JXFolivoPageRetargets
