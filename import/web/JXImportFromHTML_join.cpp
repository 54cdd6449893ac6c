// The join of a web-page import: every printed page in one document, its outline and its links.
#include "JXImportFromHTML.h"

#include "KVDocInfoController.h"
#include "KVLocalizedStrings.h"
#include "KVPDFAnnotationLink.h"
#include "KVPDFDestination.h"
#include "KVPDFDocument.h"
#include "KVPDFOutline.h"
#include "KVPDFPage.h"

namespace {
// An outline entry leading to `page`, framing its media box.
std::shared_ptr<KVPDFOutline> entryFor(const QString &title, KVPDFDocument &document, const std::shared_ptr<KVPDFPage> &page)
{
    auto destination = std::make_shared<KVPDFDestination>();
    destination->setPage(page);
    destination->setBounds(page->mediaBox());
    auto entry = KVPDFOutline::outlineWithTitle(title, 0, std::nullopt, destination);
    entry->setDocument(&document);
    return entry;
}

// An empty answer counts as no title: join then uses the localized TOC text for the root entry,
// and gives a later document no entry at all.
QString titleOf(KVPDFDocument &document)
{
    return KVDocInfoController::valueFrom(KVDocInfoController::existingInfo(document).get(), QStringLiteral("Title"));
}
} // namespace

// Works in place: the first kept document grows by copies of the others' pages, so a cancel
// partway answers empty bytes but leaves that document with the pages added so far.
QByteArray JXImportFromHTML::join(std::vector<JXURLDoc> &documents, const std::atomic_bool &canceled,
                                  const std::function<void(int)> &percent, const std::function<void(const QString &)> &phase)
{
    std::vector<JXURLDoc *> kept;
    size_t total = 0;
    for (JXURLDoc &each : documents)
        if (!each.failed && each.doc && each.doc->pageCount() > 0) {
            // A running sum over the kept documents only: with 3, 2 and 4 pages they start at 0, 3
            // and 5. This matches the joined order because the loop below appends them in the same
            // sequence. A skipped document's number is not touched.
            each.startingPageNo = total;
            total += each.doc->pageCount();
            kept.push_back(&each);
        }
    // Past this check there is a first document to join into, and total is at least 1, so the
    // percentage below never divides by zero.
    if (kept.empty() || canceled)
        return {};
    if (phase)
        phase(KVLocalizedString(QStringLiteral("PageTotal")).replace(QStringLiteral("%d"), QString::number(total)));

    KVPDFDocument &base = *kept.front()->doc;
    QString rootTitle = titleOf(base);
    if (rootTitle.isEmpty())
        rootTitle = KVLocalizedString(QStringLiteral("TOC"));
    const std::shared_ptr<KVPDFOutline> root = entryFor(rootTitle, base, base.pageAtIndex(0));
    base.outlines()->addChild(root);

    for (size_t d = 1; d < kept.size(); ++d) {
        if (canceled)
            return {};
        KVPDFDocument &source = *kept[d]->doc;
        // Taken before the append: page j of this source ends up at index before + j, which the
        // link, progress and outline steps below rely on.
        const size_t before = base.pageCount();
        std::vector<std::shared_ptr<KVPDFPage>> pages = base.pages();
        for (const std::shared_ptr<KVPDFPage> &page : source.pages()) {
            // Read first, so that the copy knows its page links and leaves them out: copied
            // unread, they would come along pointing at pages of the source.
            page->processAnnotations();
            pages.push_back(page->copy());
        }
        base.setPagesFromArray(std::move(pages));
        // A page copy leaves out links to pages of its own document: each comes back at its own
        // place among the page's annotations, leading to the copy of its target.
        for (size_t j = 0; j < source.pageCount(); ++j) {
            if (canceled)
                return {};
            const std::shared_ptr<KVPDFPage> copied = base.pageAtIndex(before + j);
            const std::vector<std::shared_ptr<KVPDFImprint>> imprints = source.pageAtIndex(j)->imprints();
            for (size_t k = 0; k < imprints.size(); ++k) {
                const auto link = std::dynamic_pointer_cast<KVPDFAnnotationLink>(imprints[k]);
                if (!link || link->linkType() != KVPDFAnnotationLink::LinkPage)
                    continue;
                const std::shared_ptr<KVPDFPage> target = link->destinationPage();
                const auto at = std::find(source.pages().begin(), source.pages().end(), target);
                if (!target || at == source.pages().end())
                    continue;
                const auto copy = std::static_pointer_cast<KVPDFAnnotationLink>(link->copy());
                // Going up through k keeps the order: where the source has text, link, note, the
                // copy starts as text, note, and inserting at 1 puts the link back between them.
                copied->insertImprint(copy, k);
                // Same offset as for the pages: with before at 3, a link to the source's second
                // page (index 1) leads to joined page index 4.
                copy->setDestinationPage(base.pageAtIndex(before + size_t(at - source.pages().begin())));
            }
            // The first document's pages count as done from the outset: joining 3 and 2 pages
            // reports 80, then 100. A single document reports nothing.
            if (percent)
                percent(int((before + 1 + j) * 100 / total));
        }
        const QString title = titleOf(source);
        if (!title.isEmpty())
            root->addChild(entryFor(title, base, base.pageAtIndex(before)));
    }
    if (canceled)
        return {};
    if (phase)
        phase(KVLocalizedString(QStringLiteral("UpdatingLinks")));
    QHash<QString, size_t> starts;
    for (const JXURLDoc *each : kept)
        starts.insert(each->url, each->startingPageNo);
    // Runs once every page is in place, so that a link on an early page can reach a document
    // appended later.
    updateLinksToIncorporatedPages(base, starts);
    if (canceled)
        return {};
    if (phase)
        phase(KVLocalizedString(QStringLiteral("ConstructingDocument")));
    return base.currentDataWithImprints(true);
}

void JXImportFromHTML::updateLinksToIncorporatedPages(KVPDFDocument &joined, const QHash<QString, size_t> &starts)
{
    for (const std::shared_ptr<KVPDFPage> &page : joined.pages())
        for (const std::shared_ptr<KVPDFAnnotation> &annotation : page->links()) {
            auto *link = static_cast<KVPDFAnnotationLink *>(annotation.get());
            if (link->linkType() != KVPDFAnnotationLink::LinkURI)
                continue;
            const QString address = link->destinationText().section(u'#', 0, 0);
            const auto found = starts.constFind(address);
            // An index past the last page leaves the link as it was.
            if (found != starts.constEnd() && *found < joined.pageCount())
                link->setDestinationPage(joined.pageAtIndex(*found));
        }
}
