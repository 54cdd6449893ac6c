// The document view's undoable item and page changes: each operation registers itself with the
// inverse record, so undo and redo run the same code.
#include "JXFolivoDocDisplay.h"

#include "JXFolivoDocument.h"
#include "JXFolivoHighlightImprint.h"
#include "JXFolivoImprint.h"
#include "JXFolivoPage.h"
#include "JXFolivoPrompter.h"
#include "JXFolivoProxyImageImprint.h"
#include "JXFolivoStrokeImprint.h"
#include "JXFolivoTextImprint.h"
#include "KVDefaults.h"
#include "KVLocalizedStrings.h"
#include "KVLog.h"
#include "KVNotificationCenter.h"
#include "KVPDFAnnotation.h"
#include "KVPDFDocument.h"
#include "KVPDFObjectStream.h"
#include "KVPDFPage.h"
#include "KVUndoManager.h"
#include "JXDocDisplayShared.h"
#include "JXUndoFollowing.h"

#include <QCoreApplication>

#include <algorithm>
#include <set>

namespace {

bool isAnnotation(const JXFolivoImprint &imprint)
{
    return std::dynamic_pointer_cast<KVPDFAnnotation>(imprint.pdfImprint()) != nullptr;
}

long indexIn(const JXFolivoDocDisplay::Imprints &list, const std::shared_ptr<JXFolivoImprint> &imprint)
{
    const auto found = std::find(list.begin(), list.end(), imprint);
    return found == list.end() ? -1 : long(found - list.begin());
}

QString contentEditFailure(KVPDFContentEditResult result)
{
    switch (result) {
    case KVPDFContentEditResult::Applied: return {};
    case KVPDFContentEditResult::NoEdits: return QStringLiteral("no edits");
    case KVPDFContentEditResult::NotDecoded: return QStringLiteral("a content stream did not read completely");
    case KVPDFContentEditResult::OutOfRange: return QStringLiteral("a range lies past the end of its stream");
    case KVPDFContentEditResult::Overlapping: return QStringLiteral("two ranges of one stream overlap");
    case KVPDFContentEditResult::NotStored: return QStringLiteral("a content stream has no object number");
    case KVPDFContentEditResult::NotCompressed: return QStringLiteral("the new content does not compress");
    }
    return {};
}

} // namespace

void JXFolivoDocDisplay::noteChange()
{
    m_document->updateChangeCount(undoManager().isUndoing() ? JXDocumentChange::Undone : JXDocumentChange::Done);
}

bool JXFolivoDocDisplay::mayModify(const QString &title)
{
    if (m_document->canModify())
        return true;
    showPermissionsDisallowDialog(title);
    return false;
}

// ---- Items of one page and of several -------------------------------------------------------------

void JXFolivoDocDisplay::addRemoveItems(const ItemRecord &record)
{
    const long pageNo = record.pageNo;
    if (pageNo < 0 || size_t(pageNo) >= m_document->pageCount()) {
        kvLog(QStringLiteral("An item change names page %1 of a document of %2 pages and is left out")
                  .arg(pageNo)
                  .arg(m_document->pageCount()));
        return;
    }
    const std::shared_ptr<JXFolivoPage> page = m_document->pages()[size_t(pageNo)];
    const Imprints before = page->imprints();
    noteChange();
    selectionNeedsDisplay();
    if (startingPageInView() != pageNo)
        flipStartingPageInViewTo(pageNo);
    selectNoChange(record.removed);
    selectionNeedsDisplay();
    // Their handles are marked; each removal's change notice would otherwise look for every
    // one of them on the page again.
    selectNoChange({});

    for (const auto &imprint : record.removed) {
        if (imprint && imprint->page() == page.get())
            page->removeImprint(imprint);
        if (imprint)
            imprint->resignViews(this);
    }

    // Those the old order places go back by ascending old index, so each lands where it stood
    // whatever order they were removed in; the rest follow at the end.
    struct Placed {
        long oldIndex;
        std::shared_ptr<JXFolivoImprint> imprint;
    };
    std::vector<Placed> placed;
    Imprints appended;
    for (const auto &imprint : record.added) {
        if (!imprint)
            continue;
        const long oldIndex = record.oldOrder ? indexIn(*record.oldOrder, imprint) : -1;
        if (oldIndex >= 0)
            placed.push_back({oldIndex, imprint});
        else
            appended.push_back(imprint);
    }
    std::stable_sort(placed.begin(), placed.end(), [](const Placed &a, const Placed &b) { return a.oldIndex < b.oldIndex; });
    const JXFieldNaming naming = record.newItems ? JXFieldNaming::RenameIfTaken : JXFieldNaming::Keep;
    std::map<const JXFolivoImprint *, std::shared_ptr<JXFolivoImprint>> standIns;
    const auto insert = [&](const std::shared_ptr<JXFolivoImprint> &imprint, long oldIndex) {
        const size_t count = page->imprints().size();
        const size_t index = oldIndex >= 0 && size_t(oldIndex) < count ? size_t(oldIndex) : count;
        page->insertImprint(imprint, index, naming);
        std::shared_ptr<JXFolivoImprint> shown = imprint;
        if (auto proxy = std::dynamic_pointer_cast<JXFolivoProxyImageImprint>(imprint); proxy && !proxy->restoreImage()) {
            // Its image cannot go back into this content: the picture comes back placed instead.
            page->removeImprint(imprint);
            shown = proxy->imageImprint();
            if (!shown) {
                kvLog(QStringLiteral("An image taken off page %1 cannot be put back and is left out").arg(pageNo + 1));
                standIns[imprint.get()] = nullptr;
                return;
            }
            page->insertImprint(shown, std::min(index, page->imprints().size()), JXFieldNaming::Keep);
            standIns[imprint.get()] = shown;
        }
        shown->prepareForDrawing(this, size_t(startingPageInView()));
    };
    for (const Placed &item : placed)
        insert(item.imprint, item.oldIndex);
    for (const auto &imprint : appended)
        insert(imprint, -1);

    // What is on the page now is what the inverse takes off.
    Imprints added;
    for (const auto &imprint : record.added) {
        if (!imprint)
            continue;
        const auto standIn = standIns.find(imprint.get());
        if (standIn == standIns.end())
            added.push_back(imprint);
        else if (standIn->second)
            added.push_back(standIn->second);
    }
    jxundo::registerFollowing(undoManager(), this, ItemRecord{record.removed, added, pageNo, before, false},
                              [this](const ItemRecord &inverse) { addRemoveItems(inverse); });

    if (!added.empty() && std::dynamic_pointer_cast<JXFolivoHighlightImprint>(added.back()))
        select({});
    else
        select(added);
}

void JXFolivoDocDisplay::deleteItems(const Imprints &imprints)
{
    addRemoveItems({{}, imprints, startingPageInView(), std::nullopt, false});
}

void JXFolivoDocDisplay::addRemoveItemsInPages(const PagesItemRecord &record)
{
    const auto pageAt = [this](long pageNo) -> std::shared_ptr<JXFolivoPage> {
        if (pageNo < 0 || size_t(pageNo) >= m_document->pageCount())
            return nullptr;
        return m_document->pages()[size_t(pageNo)];
    };
    // Every page the change touches: a page that only loses imprints needs its order to get
    // them back in place just as much.
    std::map<long, Imprints> snapshot;
    for (const auto *list : {&record.added, &record.removed})
        for (const PageItem &item : *list)
            if (auto page = pageAt(item.pageNo))
                snapshot.emplace(item.pageNo, page->imprints());
    jxundo::registerFollowing(undoManager(), this, PagesItemRecord{record.removed, record.added, snapshot},
                              [this](const PagesItemRecord &inverse) { addRemoveItemsInPages(inverse); });
    noteChange();
    const long editing = startingPageInView();
    for (const PageItem &item : record.removed) {
        auto page = pageAt(item.pageNo);
        if (!page || !item.imprint)
            continue;
        if (item.imprint->page() == page.get())
            page->removeImprint(item.imprint);
        if (item.pageNo == editing)
            item.imprint->resignViews(this);
    }
    // As on one page: by ascending old index within each page, then the rest.
    std::vector<std::pair<long, const PageItem *>> placed;
    std::vector<const PageItem *> appended;
    for (const PageItem &item : record.added) {
        if (!pageAt(item.pageNo) || !item.imprint)
            continue;
        const auto order = record.oldOrders.find(item.pageNo);
        const long oldIndex = order == record.oldOrders.end() ? -1 : indexIn(order->second, item.imprint);
        if (oldIndex >= 0)
            placed.push_back({oldIndex, &item});
        else
            appended.push_back(&item);
    }
    std::stable_sort(placed.begin(), placed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    const auto insert = [&](const PageItem &item, long oldIndex) {
        auto page = pageAt(item.pageNo);
        const size_t count = page->imprints().size();
        page->insertImprint(item.imprint, oldIndex >= 0 && size_t(oldIndex) < count ? size_t(oldIndex) : count);
        if (item.pageNo == editing)
            item.imprint->prepareForDrawing(this, size_t(editing));
    };
    for (const auto &[oldIndex, item] : placed)
        insert(*item, oldIndex);
    for (const PageItem *item : appended)
        insert(*item, -1);
    select({});
}

// ---- The page array ---------------------------------------------------------------------------------

void JXFolivoDocDisplay::setPages(const std::vector<std::shared_ptr<JXFolivoPage>> &pages,
                                  std::optional<std::vector<long>> selection)
{
    resignViews();
    noteChange();
    std::vector<std::shared_ptr<JXFolivoPage>> kept = m_document->savePageArray();
    std::optional<std::vector<long>> keptSelection = m_pageSelection;
    m_document->setPages(pages);
    if (selection && !selection->empty()) {
        m_pageSelection = *selection;
        std::sort(m_pageSelection.begin(), m_pageSelection.end());
        setStartingPageInView(std::min(m_pageSelection.front(), std::max(long(pages.size()) - 1, 0L)));
    } else {
        m_pageSelection.clear();
        setStartingPageInView(0);
    }
    jxundo::registerFollowing(undoManager(), this, std::move(kept),
                              [this, keptSelection = std::move(keptSelection)](
                                  const std::vector<std::shared_ptr<JXFolivoPage>> &back) { setPages(back, keptSelection); });
    clearSelectionRect();
    m_framing.setDocument(*m_document);
    newPageDisplayedLeaveUndo();
    m_document->pageChanged(editingPage(), nullptr, nullptr, nullptr, false);
    update();
}

void JXFolivoDocDisplay::setPagesNoUndo(const std::vector<std::shared_ptr<JXFolivoPage>> &pages,
                                        std::optional<std::vector<long>> selection)
{
    resignViews();
    m_document->setPages(pages);
    // The records name imprints of pages the document no longer holds.
    undoManager().removeAllActions();
    if (selection && !selection->empty()) {
        m_pageSelection = *selection;
        std::sort(m_pageSelection.begin(), m_pageSelection.end());
        setStartingPageInView(std::min(m_pageSelection.front(), std::max(long(pages.size()) - 1, 0L)));
    } else {
        m_pageSelection.clear();
        setStartingPageInView(0);
    }
    clearSelectionRect();
    m_framing.setDocument(*m_document);
    newPageDisplayedLeaveUndo();
    update();
}

void JXFolivoDocDisplay::flipStartingPageInViewTo(long index)
{
    resignViews();
    const long old = startingPageInView();
    const auto markPage = [this](long page) {
        if (page >= 0 && size_t(page) < m_document->pageCount())
            needsDisplayInWidgetRect(widgetRectForPageNo(page).toAlignedRect());
    };
    if ((m_viewGrid || m_viewFormNumbers) && (continuousScrolling() || viewState() == JXFolivoDocFraming::FacingPages))
        markPage(index);
    markPage(old);
    select({});
    setStartingPageInView(index);
    if (m_sidebarCommands)
        m_sidebarCommands->setThumbDisplayedViaDraw(startingPageInView());
    // A single-page view shows only the current page: it frames the new one.
    if (!continuousScrolling())
        placePDFPageViewNoFocus();
    prepareForDrawing();
    markPage(index);
}

// ---- Merging and locking -------------------------------------------------------------------------------

void JXFolivoDocDisplay::mergeUnMerge(const MergeRecord &record)
{
    jxundo::registerFollowing(undoManager(), this, MergeRecord{record.unflatten, record.flatten},
                              [this](const MergeRecord &inverse) { mergeUnMerge(inverse); });
    noteChange();
    selectionNeedsDisplay();
    // Annotations and form fields stay what they are: only imprints drawn into the content merge.
    if (!record.flatten.empty()) {
        for (const auto &imprint : record.flatten)
            if (imprint && !isAnnotation(*imprint))
                imprint->setFlatten(true);
    } else {
        for (const auto &imprint : record.unflatten)
            if (imprint && !isAnnotation(*imprint))
                imprint->setFlatten(false);
    }
    select(record.unflatten);
    update();
}

void JXFolivoDocDisplay::mergeImprintIntoPage(const QString &title)
{
    if (!hasSelectionBeyondForms() || !mayModify(title))
        return;
    mergeUnMerge({m_selection, {}});
    undoManager().setActionName(title);
}

JXFolivoDocDisplay::Imprints JXFolivoDocDisplay::selectedNonFormImprints() const
{
    Imprints imprints;
    for (const auto &imprint : m_selection)
        if (imprint && !isAnnotation(*imprint))
            imprints.push_back(imprint);
    return imprints;
}

void JXFolivoDocDisplay::toggleLockItems(const Imprints &items)
{
    if (items.empty())
        return;
    bool anyLocked = false;
    for (const auto &item : items) {
        if (!item->locked())
            anyLocked = true;
        item->setLocked(!item->locked());
    }
    noteChange();
    jxundo::registerFollowing(undoManager(), this, items, [this](const Imprints &locked) { toggleLockItems(locked); });
    if (anyLocked)
        select({});
    else
        select(items);
    update();
}

void JXFolivoDocDisplay::lockSelection()
{
    if (m_selection.empty() || !mayModify(KVLocalizedString(QStringLiteral("MenuLock"))))
        return;
    toggleLockItems(Imprints(m_selection));
    undoManager().setActionName(KVLocalizedString(QStringLiteral("MenuLock")));
}

void JXFolivoDocDisplay::unlockAll()
{
    JXFolivoPage *page = editingPage();
    if (!page || !mayModify(KVLocalizedString(QStringLiteral("MenuUnlockAll"))))
        return;
    const Imprints locked = page->lockedItemsInLayer(0);
    if (locked.empty())
        return;
    toggleLockItems(locked);
    undoManager().setActionName(KVLocalizedString(QStringLiteral("MenuUnlockAll")));
}

void JXFolivoDocDisplay::lockImagesInPage(JXFolivoPage &page, int mode)
{
    if (mode < 0 || mode > 2)
        return;
    const QRectF pageBounds = page.bounds();
    const float pageArea = float(pageBounds.width()) * float(pageBounds.height());
    for (const auto &imprint : page.imprints()) {
        if (!imprint->isImageObject())
            continue;
        if (mode == 0) {
            imprint->setLocked(false);
        } else if (mode == 2) {
            imprint->setLocked(true);
        } else {
            const QRectF bounds = imprint->bounds();
            if (float(bounds.width()) * float(bounds.height()) > 0.6f * pageArea)
                imprint->setLocked(true);
        }
    }
}

void JXFolivoDocDisplay::lockImagesPreferentially()
{
    if (startingPageInView() == m_lockedImagesPage)
        return;
    m_lockedImagesPage = startingPageInView();
    const int mode = int(KVDefaults::standardUserDefaults().integerForKey(QStringLiteral("lockLargeImages"), 1));
    for (JXFolivoPage *page : editingPages())
        lockImagesInPage(*page, mode);
}

void JXFolivoDocDisplay::selectAllImprints()
{
    JXFolivoPage *page = editingPage();
    if (!page)
        return;
    lockImagesPreferentially();
    Imprints all;
    for (const auto &imprint : page->imprints())
        if (!imprint->locked() && imprint->layer() == 0)
            all.push_back(imprint);
    select(std::move(all));
}

// ---- Page content ----------------------------------------------------------------------------------------

bool JXFolivoDocDisplay::replaceRanges(long pageNo, const std::vector<KVPDFEditRecord> &edits, KVPDFContentSnapshot *before,
                                       uint64_t joinedNumber, const std::map<uint64_t, uint64_t> &copyNumbers)
{
    if (before)
        *before = {};
    if (pageNo < 0 || size_t(pageNo) >= m_document->pageCount())
        return false;
    JXFolivoPage &page = *m_document->pages()[size_t(pageNo)];
    const std::shared_ptr<KVPDFPage> &pdfPage = page.pdfPage();
    KVPDFDocument *engine = pdfPage ? pdfPage->document() : nullptr;
    if (!engine)
        return false;
    KVPDFContentSnapshot kept;
    const KVPDFContentEditResult result = KVPDFApplyContentEdits(*pdfPage, edits, &kept, joinedNumber, copyNumbers);
    if (result != KVPDFContentEditResult::Applied) {
        kvLog(QStringLiteral("The text of page %1 is left as it was: %2").arg(pageNo + 1).arg(contentEditFailure(result)));
        return false;
    }
    if (!engine->updateDocData()) {
        KVPDFRestoreContent(*pdfPage, kept);
        kvLog(QStringLiteral("The text of page %1 is left as it was: the document did not rebuild").arg(pageNo + 1));
        return false;
    }
    if (before)
        *before = std::move(kept);
    return true;
}

namespace {

// The page's picture was drawn from the old content.
using jxfolivo::redrawPageImage;

using jxfolivo::imageDataOf;

void setImageData(const JXFolivoDocDisplay::Imprints &images, const std::vector<QByteArray> &data)
{
    for (size_t k = 0; k < images.size() && k < data.size(); ++k)
        if (images[k])
            images[k]->setImageData(data[k]);
}

} // namespace

void JXFolivoDocDisplay::contentStepFailed(long pageNo, const QString &reason)
{
    kvLog(QStringLiteral("Page %1: the content step is not undone or redone: %2").arg(pageNo + 1).arg(reason));
    // Later steps were made on the content this one left; on another base they would edit
    // the wrong bytes.
    undoManager().removeAllActions();
    warnUser(KVLocalizedString(QStringLiteral("The change to the page's text could not be undone or redone.")));
}

void JXFolivoDocDisplay::restoreContent(const ContentRecord &record)
{
    resignViews();
    setFocus(Qt::OtherFocusReason);
    if (record.pageNo < 0 || size_t(record.pageNo) >= m_document->pageCount())
        return;
    JXFolivoPage &page = *m_document->pages()[size_t(record.pageNo)];
    const std::shared_ptr<KVPDFPage> &pdfPage = page.pdfPage();
    KVPDFDocument *engine = pdfPage ? pdfPage->document() : nullptr;
    if (!engine)
        return;
    // A redaction of a rectangle without text changes no content, only boxes and images.
    const bool changedContent = !record.content.empty();
    if (changedContent && !KVPDFRestoreContent(*pdfPage, record.original)) {
        contentStepFailed(record.pageNo, QStringLiteral("its content is no longer what the step changed"));
        return;
    }
    if (changedContent && !engine->updateDocData()) {
        contentStepFailed(record.pageNo, QStringLiteral("the restored text did not rebuild the document"));
        return;
    }
    if (record.operationType != 4) {
        for (const auto &imprint : record.imprints) {
            if (imprint && imprint->page() == &page)
                page.removeImprint(imprint);
            if (imprint)
                imprint->resignViews(this);
        }
    }
    redrawPageImage(page);
    // The redo puts the changed pixels back.
    ContentRecord redo = record;
    redo.scanImageData = imageDataOf(record.scanImage);
    setImageData(record.scanImage, record.scanImageData);
    select({});
    setToolState(0);
    setToolItemTag(3);
    page.pageChanged();
    // The words are back in the content and the boxes that took them gone: the search's rows
    // follow at once.
    pageTextChanged(&page);
    update();
    jxundo::registerFollowing(undoManager(), this, std::move(redo), [this](const ContentRecord &again) { clearContent(again); });
    noteChange();
}

void JXFolivoDocDisplay::clearContent(const ContentRecord &record)
{
    resignViews();
    if (record.pageNo < 0 || size_t(record.pageNo) >= m_document->pageCount())
        return;
    JXFolivoPage &page = *m_document->pages()[size_t(record.pageNo)];
    const std::shared_ptr<KVPDFPage> &pdfPage = page.pdfPage();
    KVPDFDocument *engine = pdfPage ? pdfPage->document() : nullptr;
    if (!engine)
        return;
    // The streams were read again since: each edit goes to the stream now stored under its
    // number, an edit of the joined stream to the page's joined stream as it is now.
    std::set<uint64_t> stored;
    for (const KVPDFContentSnapshot::Stream &kept : record.original.streams)
        stored.insert(kept.number);
    // A stream shared with another page was left as it was: the edit copies it again.
    for (const KVPDFContentSnapshot::Copy &copy : record.original.copies)
        stored.insert(copy.original);
    const std::vector<std::shared_ptr<KVPDFObjectStream>> streams = pdfPage->contentStreams();
    std::vector<KVPDFEditRecord> edits = record.content;
    // A turn baked in since puts its opening ahead of what the step joined.
    const uint64_t shift = KVPDFJoinedContentShift(*pdfPage, record.original);
    for (KVPDFEditRecord &edit : edits) {
        const uint64_t number = edit.contentObject ? edit.contentObject->objectNumber() : 0;
        if (stored.count(number)) {
            edit.contentObject = kv_cast<KVPDFObjectStream>(engine->resolveObject(number, edit.contentObject->generation()));
        } else if (record.original.joined) {
            edit.contentObject = pdfPage->potentialNewStream();
            edit.range.location += shift;
        }
    }
    ContentRecord undo = record;
    if (!edits.empty()
        && !replaceRanges(record.pageNo, edits, &undo.original, record.original.joinedNumber, record.original.copyNumbers())) {
        contentStepFailed(record.pageNo, QStringLiteral("the text could not be changed again"));
        return;
    }
    undo.content = std::move(edits);
    if (record.operationType != 4) {
        for (const auto &imprint : record.imprints) {
            if (!imprint || imprint->page())
                continue;
            page.insertImprint(imprint, page.imprints().size());
            if (record.pageNo == startingPageInView())
                imprint->prepareForDrawing(this, size_t(record.pageNo));
        }
    }
    redrawPageImage(page);
    undo.scanImageData = imageDataOf(record.scanImage);
    setImageData(record.scanImage, record.scanImageData);
    select({});
    page.pageChanged();
    pageTextChanged(&page);
    update();
    jxundo::registerFollowing(undoManager(), this, std::move(undo), [this](const ContentRecord &back) { restoreContent(back); });
    noteChange();
}

// ---- Image proxies ---------------------------------------------------------------------------------------

std::shared_ptr<JXFolivoImprint> JXFolivoDocDisplay::replaceProxy(const std::shared_ptr<JXFolivoImprint> &proxy,
                                                                  const std::shared_ptr<JXFolivoImprint> &replacement)
{
    JXFolivoPage *page = proxy ? proxy->page() : nullptr;
    const long pageNo = m_document->indexOfPage(page);
    if (!replacement || pageNo < 0)
        return nullptr;
    const JXImprintList &imprints = page->imprints();
    const auto at = std::find(imprints.begin(), imprints.end(), proxy);
    if (at == imprints.end())
        return nullptr;
    const size_t index = size_t(at - imprints.begin());
    if (std::find(m_selection.begin(), m_selection.end(), proxy) != m_selection.end()) {
        Imprints selection = m_selection;
        std::replace(selection.begin(), selection.end(), proxy, replacement);
        select(std::move(selection));
    }
    // The picture goes on before the proxy comes off: removing the proxy blanks its image out of
    // the content, and the page is never without it.
    page->insertImprint(replacement, index);
    page->removeImprint(proxy);
    proxy->resignViews(this);
    replacement->prepareForDrawing(this, size_t(pageNo));
    return replacement;
}

std::shared_ptr<JXFolivoImprint>
JXFolivoDocDisplay::replaceImageProxyWithImageImprint(const std::shared_ptr<JXFolivoImprint> &proxy)
{
    auto image = std::dynamic_pointer_cast<JXFolivoProxyImageImprint>(proxy);
    if (!image)
        return nullptr;
    std::shared_ptr<JXFolivoImprint> replacement = image->imageImprint();
    if (!replacement) {
        kvLog(QStringLiteral("An image of the page could not be read and stays part of the page"));
        return nullptr;
    }
    return replaceProxy(proxy, replacement);
}

std::shared_ptr<JXFolivoImprint>
JXFolivoDocDisplay::replaceImageProxyWithCorrectableImageImprint(const std::shared_ptr<JXFolivoImprint> &proxy, QString *error)
{
    auto image = std::dynamic_pointer_cast<JXFolivoProxyImageImprint>(proxy);
    if (!image || !editingPage() || image->page() != editingPage())
        return nullptr;
    std::shared_ptr<JXFolivoImprint> replacement = image->imageImprintForCorrectText(error);
    if (!replacement)
        return nullptr;
    // Events were handled while the picture was drawn: the image may have left the page.
    if (!editingPage() || image->page() != editingPage())
        return nullptr;
    // The picture's pixels are about to be painted over: while the content still drew this
    // placement, what was painted out would show under the picture and stay in the file. Only
    // this placement goes; others of the image keep it.
    if (!image->blankOutPDFImage()) {
        const QString reason = QStringLiteral("The image could not be taken out of the page's content");
        kvLog(reason);
        if (error)
            *error = reason;
        return nullptr;
    }
    std::shared_ptr<JXFolivoImprint> placed = replaceProxy(proxy, replacement);
    if (!placed)
        image->restoreImage();
    return placed;
}

void JXFolivoDocDisplay::replaceImageProxiesInSelection()
{
    const Imprints selection = m_selection;
    for (const auto &imprint : selection)
        if (imprint && imprint->className() == QLatin1String("JXFolivoProxyImageImprint"))
            replaceImageProxyWithImageImprint(imprint);
}

JXFolivoDocDisplay::Imprints JXFolivoDocDisplay::scanImagesForImprints(const std::vector<QRectF> &areas) const
{
    Imprints found;
    JXFolivoPage *page = editingPage();
    if (!page)
        return found;
    for (const auto &imprint : page->imprints()) {
        if (!imprint->isImageObject())
            continue;
        const QRectF bounds = imprint->bounds();
        if (std::any_of(areas.begin(), areas.end(), [&bounds](const QRectF &area) { return area.intersects(bounds); }))
            found.push_back(imprint);
    }
    return found;
}

// ---- Select all, search results and the Edit menu ---------------------------------------------------------

void JXFolivoDocDisplay::selectAll()
{
    if (paletteItemFillsFormAndSelectsText()) {
        if (m_textSelectionSource)
            m_textSelectionSource->selectAllText();
        return;
    }
    selectAllImprints();
}

void JXFolivoDocDisplay::observeTextEdits()
{
    m_observations.push_back(KVNotificationCenter::defaultCenter().observeOnMainThread(
        JXFolivoTextImprint::textWasEditedNotification(), m_document.get(),
        [this](const KVNotification &notification) { documentTextChanged(notification); }));
}

void JXFolivoDocDisplay::documentTextChanged(const KVNotification &notification)
{
    pageTextChanged(notification.userInfo.value(QStringLiteral("page")).value<JXFolivoPage *>());
}

void JXFolivoDocDisplay::pageTextChanged(JXFolivoPage *page)
{
    if (m_searchResultsRefresher)
        m_searchResultsRefresher(page);
}

void JXFolivoDocDisplay::undo()
{
    if (undoManager().canUndo())
        undoManager().undo();
}

void JXFolivoDocDisplay::redo()
{
    if (undoManager().canRedo())
        undoManager().redo();
}

std::optional<bool> JXFolivoDocDisplay::validateUndoableCommand(const QByteArray &selector) const
{
    if (selector == "undo")
        return undoManager().canUndo();
    if (selector == "redo")
        return undoManager().canRedo();
    if (selector == "lockSelection" || selector == "delete")
        return !m_selection.empty();
    if (selector == "unlockAll")
        return editingPage() != nullptr;
    if (selector == "mergeImprintIntoPage")
        return editingPage() != nullptr && hasSelectionBeyondForms();
    return std::nullopt;
}

// ---- Following a save's read-back ------------------------------------------------------------------------

namespace jxundo {

bool take(const JXFolivoSuccessors &successors, JXFolivoDocDisplay::ItemRecord &record)
{
    if (!successors.take(record.added) || !successors.take(record.removed))
        return false;
    if (record.oldOrder)
        successors.takeWhatFollows(*record.oldOrder);
    return true;
}

bool take(const JXFolivoSuccessors &successors, JXFolivoDocDisplay::PagesItemRecord &record)
{
    for (auto *list : {&record.added, &record.removed})
        for (JXFolivoDocDisplay::PageItem &item : *list)
            if (!successors.take(item.imprint))
                return false;
    for (auto &[pageNo, order] : record.oldOrders)
        successors.takeWhatFollows(order);
    return true;
}

bool take(const JXFolivoSuccessors &successors, JXFolivoDocDisplay::MergeRecord &record)
{
    // A merged imprint was saved into the page content for good: the read-back has nothing to
    // unmerge, so a step naming one has no successor and goes.
    return successors.take(record.flatten) && successors.take(record.unflatten);
}

bool take(const JXFolivoSuccessors &successors, JXFolivoDocDisplay::ContentRecord &record)
{
    return successors.take(record.imprints) && successors.take(record.scanImage)
           && successors.take(record.original, record.content);
}

bool take(const JXFolivoSuccessors &successors, JXFolivoDocDisplay::ArrangementRecord &record)
{
    // The order must hold exactly the page's imprints: one without a successor spoils it.
    return successors.take(record.items) && successors.take(record.order);
}

bool take(const JXFolivoSuccessors &successors, JXFolivoDocDisplay::PropertyRecord &record)
{
    return successors.take(record.items);
}

bool take(const JXFolivoSuccessors &successors, JXFolivoDocDisplay::AlignmentRecord &record)
{
    return successors.take(record.items);
}

bool take(const JXFolivoSuccessors &successors, JXFolivoDocDisplay::TextStorageRecord &record)
{
    return successors.take(record.items);
}

bool take(const JXFolivoSuccessors &successors, JXFolivoDocDisplay::ImageChangeRecord &record)
{
    // The stored picture holds its own one-page document: only the imprint is the page's.
    if (!successors.take(record.imprint))
        return false;
    if (!record.redo)
        return true;
    JXFolivoDocDisplay::ImageChangeRecord redo = *record.redo;
    if (!take(successors, redo))
        return false;
    record.redo = std::make_shared<const JXFolivoDocDisplay::ImageChangeRecord>(std::move(redo));
    return true;
}

bool take(const JXFolivoSuccessors &successors, std::shared_ptr<JXFolivoStrokeImprint> &stroke)
{
    std::shared_ptr<JXFolivoImprint> imprint = stroke;
    if (!successors.take(imprint))
        return false;
    std::shared_ptr<JXFolivoStrokeImprint> successor = std::dynamic_pointer_cast<JXFolivoStrokeImprint>(imprint);
    if (imprint && !successor)
        return false;
    stroke = std::move(successor);
    return true;
}

} // namespace jxundo
