// Highlights over the text selection: text markups laid, found and removed.
#include "JXFolivoDocDisplay.h"

#include "JXFolivoAnnotationMarkup.h"
#include "JXFolivoDocDrawing.h"
#include "JXFolivoDocument.h"
#include "JXFolivoHighlightImprint.h"
#include "JXFolivoPage.h"
#include "JXFolivoTextSelection.h"
#include "KVLocalizedStrings.h"
#include "KVPDFBaseline.h"
#include "KVUndoManager.h"

#include <QPainterPath>

#include <algorithm>

namespace {

using PageItem = JXFolivoDocDisplay::PageItem;

// The pages the selection covers, first to last; an empty range (first > last) without one.
std::pair<long, long> selectionPages(const JXFolivoTextSelection &selection)
{
    if (selection.rectSelection().pageNo >= 0)
        return {selection.rectSelection().pageNo, selection.rectSelection().pageNo};
    const JXFolivoTextSelection::CharSelection chars = selection.charSelection().ordered();
    if (chars.startPage < 0 || chars.startChar < 0 || chars.endPage < 0 || chars.endChar < 0)
        return {0, -1};
    return {chars.startPage, chars.endPage};
}

JXFolivoPage *pageAt(const JXFolivoDocument &document, long pageNo)
{
    if (pageNo < 0 || size_t(pageNo) >= document.pageCount())
        return nullptr;
    return document.pages()[size_t(pageNo)].get();
}

// A new markup over `quads` (page points of `page`) bounded by `rect`. The markup keeps its
// quads in the file's space, which is the page's own: a page whose crop box starts elsewhere
// moves its words there, whatever page is being edited.
std::shared_ptr<JXFolivoAnnotationMarkup> markupOnPage(JXFolivoPage *page, const QRectF &rect, const std::vector<QPointF> &quads,
                                                       const QString &subtype, const QColor &color)
{
    const std::vector<QPointF> stored = JXFolivoImprint::computePointsOriginOffsetWithPage(page, quads);
    auto markup = JXFolivoAnnotationMarkup::markupWithRect(rect, stored, subtype.toLatin1(), page);
    markup->setColor(color);
    return markup;
}

QRectF boundsOf(const std::vector<QPointF> &points)
{
    QPolygonF polygon;
    for (const QPointF &point : points)
        polygon << point;
    return polygon.boundingRect();
}

// What of an imprint a selection meets: a markup's quads one by one (a markup laid over a page
// reaches from its first to its last line, and its bounds would take in words it never marked),
// anything else its bounds.
QPainterPath regionOf(const JXFolivoImprint &imprint)
{
    QPainterPath region;
    if (const auto *markup = dynamic_cast<const JXFolivoAnnotationMarkup *>(&imprint)) {
        const std::vector<QPointF> quads = markup->quadPoints();
        for (size_t k = 0; k + 3 < quads.size(); k += 4)
            region.addRect(boundsOf({quads[k], quads[k + 1], quads[k + 2], quads[k + 3]}));
        if (!region.isEmpty())
            return region;
    }
    region.addRect(imprint.bounds());
    return region;
}

// Whether two outlines share some area: lines that only touch (tight leading) do not meet.
bool meets(const QPainterPath &a, const QPainterPath &b)
{
    if (!a.intersects(b))
        return false;
    const QRectF shared = a.intersected(b).boundingRect();
    return shared.width() > 0.01 && shared.height() > 0.01;
}

// The highlight strokes and text markups of the selection's pages that meet its outline there.
std::vector<PageItem> highlightsMeetingSelection(const JXFolivoDocument &document, const JXFolivoTextSelection &selection)
{
    std::vector<PageItem> found;
    const auto [first, last] = selectionPages(selection);
    for (long pageNo = first; pageNo <= last; ++pageNo) {
        JXFolivoPage *page = pageAt(document, pageNo);
        if (!page)
            continue;
        const QPainterPath outline = selection.pathForCharSelectionInPage(int32_t(pageNo));
        if (outline.isEmpty())
            continue;
        for (const auto &imprint : page->imprints()) {
            const bool isHighlight = dynamic_cast<const JXFolivoHighlightImprint *>(imprint.get())
                                     || dynamic_cast<const JXFolivoAnnotationMarkup *>(imprint.get());
            if (isHighlight && meets(outline, regionOf(*imprint)))
                found.push_back({pageNo, imprint});
        }
    }
    return found;
}

QColor blue() { return QColor::fromRgbF(0.0f, 0.0f, 1.0f, 1.0f); }

// The sender's markups over the selection, made but not yet on their pages.
std::vector<PageItem> markupsOverSelection(const JXFolivoDocument &document, const JXFolivoTextSelection &selection,
                                           const JXFolivoDocDisplay::HighlightSender &sender)
{
    const bool hasColor = sender.imageColor.isValid();
    const QString subtype = JXFolivoDocDrawing::highlightSubtype(hasColor, sender.tag);
    const QColor color = hasColor ? sender.imageColor : blue();
    std::vector<PageItem> laid;
    const JXFolivoTextSelection::RectSelection &rect = selection.rectSelection();
    if (rect.pageNo >= 0) {
        // One markup per line under the rectangle, over the characters of that line inside it.
        JXFolivoPage *page = pageAt(document, rect.pageNo);
        for (const JXFolivoTextSelection::RectEntry &entry : selection.sortedBaselinesInRectCharSelection(true)) {
            if (!page || !entry.line || entry.range.length == 0)
                continue;
            const QRectF text = entry.line->rectForRangeInPageString(entry.range);
            if (text.isNull())
                continue;
            const std::vector<QPointF> quads = JXFolivoTextSelection::pagePointsForTextRect(*page, text);
            laid.push_back({rect.pageNo, markupOnPage(page, boundsOf(quads), quads, subtype, color)});
        }
        return laid;
    }
    const auto [first, last] = selectionPages(selection);
    for (long pageNo = first; pageNo <= last; ++pageNo) {
        JXFolivoPage *page = pageAt(document, pageNo);
        const std::vector<QPointF> quads = selection.quadPointsForCharSelectionInPage(int32_t(pageNo));
        // A page whose part holds no text (a scan between two pages of text) gets no markup: one
        // without quads marks nothing and only litters the file.
        if (!page || quads.empty())
            continue;
        const QRectF bounds = selection.pathForCharSelectionInPage(int32_t(pageNo)).boundingRect();
        laid.push_back({pageNo, markupOnPage(page, bounds, quads, subtype, color)});
    }
    return laid;
}

} // namespace

void JXFolivoDocDisplay::setHighlightColor(const HighlightSender &sender)
{
    if (sender.lastPerformedFrom)
        sender.lastPerformedFrom();
    if (!hasTextSelection()) {
        setPaletteItemHighlightsText();
        return;
    }
    if (!m_document->canModifyAnnotations()) {
        showPermissionsDisallowDialog(sender.isMenuItem ? sender.title : QString());
        return;
    }
    setHighlightColor_Balance(sender);
}

std::vector<JXFolivoDocDisplay::PageItem> JXFolivoDocDisplay::setHighlightColor_Balance(const HighlightSender &sender)
{
    std::vector<PageItem> laid = markupsOverSelection(*m_document, pageTextSelection(), sender);
    if (laid.empty())
        return laid;
    addRemoveItemsInPages({laid, {}, {}});
    undoManager().setActionName(sender.menuTitle);
    return laid;
}

bool JXFolivoDocDisplay::hasHighlightColor() const
{
    return hasTextSelection() && !highlightsMeetingSelection(*m_document, pageTextSelection()).empty();
}

void JXFolivoDocDisplay::removeHighlightColor(const HighlightSender &sender)
{
    if (sender.lastPerformedFrom)
        sender.lastPerformedFrom();
    if (!hasTextSelection())
        return;
    const std::vector<PageItem> found = highlightsMeetingSelection(*m_document, pageTextSelection());
    if (found.empty())
        return;
    if (!m_document->canModifyAnnotations()) {
        showPermissionsDisallowDialog(sender.isMenuItem ? sender.title : QString());
        return;
    }
    addRemoveItemsInPages({{}, found, {}});
    undoManager().setActionName(sender.title);
}

bool JXFolivoDocDisplay::highlightTextSelectionFromTool()
{
    JXFolivoTextSelection &selection = pageTextSelection();
    if (!paletteItemHighlightsText() || !selection.hasTextSelection())
        return false;
    const JXHighlightChoice choice = m_highlightChoiceSource ? m_highlightChoiceSource() : JXHighlightChoice{};
    HighlightSender sender;
    sender.title = KVLocalizedString(QStringLiteral("FolivotoolbarHighlight"));
    sender.menuTitle = sender.title;
    sender.isMenuItem = true;
    sender.tag = choice.tag;
    sender.imageColor = choice.color;
    if (!m_document->canModifyAnnotations()) {
        showPermissionsDisallowDialog(sender.title);
        return false;
    }
    // A later release of the same gesture replaces what the earlier one laid. While the earlier
    // release's step is still the newest, it is undone, so the gesture stays one step. Else
    // those markups are taken off by this release's own step rather than by undoing the newest
    // step, which is another view's or another command's; ones the user already took off stay
    // off.
    KVUndoManager &undo = undoManager();
    if (selection.stackedSelectionHighlight() && undo.newestUndoStepHasTarget(&m_gestureMarkups)) {
        undo.undo();
        m_gestureMarkups.clear();
    }
    std::vector<PageItem> earlier;
    if (selection.stackedSelectionHighlight())
        for (const PageItem &item : m_gestureMarkups) {
            JXFolivoPage *page = pageAt(*m_document, item.pageNo);
            if (page && item.imprint && item.imprint->page() == page
                && std::ranges::find(page->imprints(), item.imprint) != page->imprints().end())
                earlier.push_back(item);
        }
    std::vector<PageItem> laid = markupsOverSelection(*m_document, selection, sender);
    m_gestureMarkups = laid;
    if (!laid.empty() || !earlier.empty()) {
        addRemoveItemsInPages({laid, earlier, {}});
        // Marks the step as this gesture's, for its later release; it names nothing a save's
        // read-back replaces.
        undo.registerUndo(
            &m_gestureMarkups, [] {}, [](const KVUndoSuccessors &, const void *&) { return true; });
        undo.setActionName(sender.menuTitle);
    }
    selection.setStackedSelectionHighlight(true);
    return !laid.empty();
}
