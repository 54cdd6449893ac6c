#pragma once
// What leads to pages that a page change replaced by others (a crop, a recognised page): page
// links and outline items follow the page standing in the old one's place, and come back with
// it on undo. A link still naming a page the document no longer lists would be saved leading
// nowhere, and the outline items of a page that leaves the document would leave the outline
// with it.
//
// Use: after the page change (setPages or setPagesNoUndo), which parks the outline items of the
// pages it took out on those pages, gather with retargetsFor(old array, new array) and apply
// toward the new pages. With undo, the way back is registered in the same event as the page
// change, so one undo step puts both back.
//
// Threads: main thread, as the document is.
#include <memory>
#include <utility>
#include <vector>

class JXFolivoDocDisplay;
class JXFolivoPage;
class KVPDFAnnotationLink;
class KVPDFOutline;
class KVPDFPage;

namespace JXFolivoPageRetargets {

struct LinkRetarget {
    std::shared_ptr<KVPDFAnnotationLink> link;
    std::shared_ptr<KVPDFPage> before;
    std::shared_ptr<KVPDFPage> after;
};
struct Retargets {
    std::vector<LinkRetarget> links;
    // The replaced engine pages and those standing in their place.
    std::vector<std::pair<std::shared_ptr<KVPDFPage>, std::shared_ptr<KVPDFPage>>> pages;
    // Outline items led to a new page, and the index of their pair in `pages`.
    std::vector<std::pair<std::shared_ptr<KVPDFOutline>, size_t>> outline;
};

// The pages at the same index that differ, and the links on the new pages leading to old ones.
std::shared_ptr<Retargets> retargetsFor(const std::vector<std::shared_ptr<JXFolivoPage>> &before,
                                        const std::vector<std::shared_ptr<JXFolivoPage>> &after);

// Leads the links and outline items to the new pages (or back); with `registerUndo`, registers
// the opposite with the view's undo manager.
void retarget(JXFolivoDocDisplay *display, std::shared_ptr<Retargets> retargets, bool toNew, bool registerUndo = true);

} // namespace JXFolivoPageRetargets
