// Drops on the document view: the operation a drag shows, the page under the pointer, and what
// a drop inserts.
#include "JXFolivoDocDisplay.h"

#include "JXFolivoDocument.h"
#include "JXFolivoImprint.h"
#include "JXFolivoInsertRules.h"
#include "JXFolivoPage.h"
#include "JXFolivoPasteboardTypes.h"
#include "JXDocDisplayShared.h"

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include <algorithm>
#include <set>

namespace {
namespace Rules = JXFolivoInsertRules;

// A page drag counts only from a page view of this process; another program's page marker is
// an address of its own process and says nothing here.
using jxfolivo::pageSourceOf;

bool offersLocalFile(const QMimeData &data)
{
    if (!data.hasFormat(JXFolivoPasteboardTypes::filenames()))
        return false;
    // Only the names matter here; the drop reads the list again when it lands.
    for (const QByteArray &raw : data.data(JXFolivoPasteboardTypes::filenames()).split('\n')) {
        const QByteArray line = raw.trimmed();
        if (!line.isEmpty() && !line.startsWith('#') && QUrl::fromEncoded(line).isLocalFile())
            return true;
    }
    return false;
}

bool readableDrop(const QMimeData *data)
{
    if (!data)
        return false;
    const Rules::Format format = Rules::firstReadableFormat(data->formats(), offersLocalFile(*data));
    return format != Rules::Format::None && format != Rules::Format::PostScript;
}
} // namespace

Qt::DropAction JXFolivoDocDisplay::draggingEntered(const QMimeData *data, QObject *source, Qt::DropActions actions) const
{
    JXFolivoPageDragSource *pages = pageSourceOf(data, source);
    return Rules::dragOperation(pages != nullptr, pages == this, actions, readableDrop(data));
}

void JXFolivoDocDisplay::noteDraggedPages(JXFolivoPageDragSource *source, bool fresh)
{
    if (!source) {
        m_draggedPages.clear();
        m_draggedPagesSource = nullptr;
        return;
    }
    if (!fresh && source == m_draggedPagesSource && !m_draggedPages.empty())
        return;
    m_draggedPages = source->selectedPages();
    m_draggedPagesSource = source;
}

Qt::DropAction JXFolivoDocDisplay::privateDraggingUpdated(const QMimeData *data, QObject *source, Qt::DropActions actions,
                                                          QPointF widgetPoint, bool leave)
{
    if (leave) {
        noteDraggedPages(nullptr, true);
        update();
        return Qt::IgnoreAction;
    }
    JXFolivoPageDragSource *pages = pageSourceOf(data, source);
    const Qt::DropAction operation = Rules::dragOperation(pages != nullptr, pages == this, actions, readableDrop(data));
    // Before the view turns: with no page selection the source's pages are its current page.
    if (pages && operation != Qt::IgnoreAction)
        noteDraggedPages(pages, false);
    if (operation != Qt::IgnoreAction && m_document->pageCount() > 0) {
        const long page = selectedPageAtPoint(viewPointForWidgetPoint(widgetPoint));
        if (page >= 0 && size_t(page) < m_document->pageCount() && page != startingPageInView())
            flipStartingPageInViewTo(page);
    }
    return operation;
}

bool JXFolivoDocDisplay::performDragOperation(const QMimeData *data, QObject *source, Qt::DropActions actions,
                                              QPointF widgetPoint)
{
    if (!data)
        return false;
    JXFolivoPageDragSource *pageSource = pageSourceOf(data, source);
    if (pageSource) {
        if (!m_document->canAssembleDocument()) {
            showPermissionsDisallowDialog(QString());
            update();
            return false;
        }
        const bool move = pageSource == this && (actions & Qt::MoveAction);
        JXFolivoDocument *sourceDocument = pageSource->pageSourceDocument();
        std::vector<std::shared_ptr<JXFolivoPage>> dragged =
            pageSource == m_draggedPagesSource && !m_draggedPages.empty() ? m_draggedPages : pageSource->selectedPages();
        noteDraggedPages(nullptr, true);
        // Pages taken out of the source since the drag began are not carried.
        if (sourceDocument) {
            std::set<const JXFolivoPage *> present;
            for (const auto &page : sourceDocument->pages())
                present.insert(page.get());
            std::erase_if(dragged, [&present](const auto &page) { return present.count(page.get()) == 0; });
        }
        if (dragged.empty() || !sourceDocument)
            return false;
        if (!sourceDocument->allowsTakingContentInto(m_document.get())) {
            showPermissionsDisallowDialog(QString());
            update();
            return false;
        }
        std::vector<std::shared_ptr<JXFolivoPage>> originals = dragged;
        std::vector<std::shared_ptr<JXFolivoPage>> all = m_document->savePageArray();
        m_pageSelection.clear();
        const long index = Rules::dropInsertionIndex(startingPageInView(), long(all.size()));
        std::vector<std::shared_ptr<JXFolivoPage>> made;
        if (move) {
            for (const auto &page : dragged) {
                auto copy = page ? page->copy() : nullptr;
                if (copy && copy->pdfPage())
                    made.push_back(copy);
            }
        } else {
            // Copies come into this document's own data through one import: fonts and images
            // the pages share are written once.
            made = m_document->pagesForInsertion(dragged, true);
        }
        if (made.empty())
            return false;
        all.insert(all.begin() + index, made.begin(), made.end());
        if (move) {
            const std::set<const JXFolivoPage *> gone = [&originals] {
                std::set<const JXFolivoPage *> set;
                for (const auto &page : originals)
                    set.insert(page.get());
                return set;
            }();
            std::erase_if(all, [&gone](const auto &page) { return gone.count(page.get()) > 0; });
        }
        const long first = long(std::find(all.begin(), all.end(), made.front()) - all.begin());
        std::vector<long> selection;
        for (long i = 0; i < long(made.size()); ++i)
            selection.push_back(first + i);
        setPages(all, selection);
        m_document->somePagesChanged();
        update();
        return true;
    }

    // Whether this needs the right to change pages or to assemble the document depends on what
    // the data turns out to be: each insertion asks for its own.
    JXFolivoPage *page = editingPage();
    const long pageNo = startingPageInView();
    std::set<const JXFolivoImprint *> before;
    if (page) {
        for (const auto &imprint : page->imprints())
            before.insert(imprint.get());
    }
    const bool inserted = insertFromPasteboard(data);
    // Only an object the drop itself put on the page goes to the pointer: the user's selection
    // stays where it was whatever the drop did.
    JXFolivoPage *after = editingPage();
    if (inserted && page && after == page && startingPageInView() == pageNo && selection().size() == 1) {
        const std::shared_ptr<JXFolivoImprint> &added = selection().front();
        if (added && before.count(added.get()) == 0) {
            added->fixCenterAround(pageConvertPoint(widgetPoint), page->bounds());
            setPaletteItemSelects();
        }
    }
    update();
    return inserted;
}

void JXFolivoDocDisplay::dragEnterEvent(QDragEnterEvent *event)
{
    const Qt::DropAction operation = draggingEntered(event->mimeData(), event->source(), event->possibleActions());
    if (operation == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    noteDraggedPages(pageSourceOf(event->mimeData(), event->source()), true);
    event->setDropAction(operation);
    event->accept();
}

void JXFolivoDocDisplay::dragMoveEvent(QDragMoveEvent *event)
{
    const Qt::DropAction operation =
        privateDraggingUpdated(event->mimeData(), event->source(), event->possibleActions(), event->position(), false);
    if (operation == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    event->setDropAction(operation);
    event->accept();
}

void JXFolivoDocDisplay::dragLeaveEvent(QDragLeaveEvent *event)
{
    privateDraggingUpdated(nullptr, nullptr, Qt::IgnoreAction, QPointF(), true);
    event->accept();
}

void JXFolivoDocDisplay::dropEvent(QDropEvent *event)
{
    const Qt::DropAction operation = draggingEntered(event->mimeData(), event->source(), event->possibleActions());
    if (operation == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    const bool inserted = performDragOperation(event->mimeData(), event->source(), event->possibleActions(), event->position());
    event->setDropAction(inserted ? operation : Qt::IgnoreAction);
    if (inserted)
        event->accept();
    else
        event->ignore();
}
