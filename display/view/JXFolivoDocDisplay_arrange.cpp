// The document view's Arrange commands, nudges, deletion and keys: the rules come from
// JXFolivoArrangeRules; this file applies them to the page and the undo manager.
#include "JXFolivoDocDisplay.h"

#include "JXFolivoDocDrawing.h"
#include "JXFolivoDocScrollingView.h"
#include "JXFolivoDocument.h"
#include "JXFolivoImprint.h"
#include "JXFolivoPage.h"
#include "JXFolivoTextImprint.h"
#include "KVDefaults.h"
#include "KVLocalizedStrings.h"
#include "KVLog.h"
#include "KVUndoManager.h"
#include "JXUndoFollowing.h"

#include <QCursor>
#include <QKeyEvent>

using Rules = JXFolivoArrangeRules;

// ---- Stacking ---------------------------------------------------------------------------------------

JXFolivoDocDisplay::Imprints JXFolivoDocDisplay::documentOrder(const Imprints &items) const
{
    JXFolivoPage *page = editingPage();
    // With no page being edited the answer is an empty list, not the items as given, so callers
    // cannot take the result as a full copy of what they passed in.
    return page ? Rules::documentOrder(page->imprints(), items) : Imprints();
}

JXFolivoDocDisplay::Imprints JXFolivoDocDisplay::reverseDocumentOrder(const Imprints &items) const
{
    Imprints order = documentOrder(items);
    std::reverse(order.begin(), order.end());
    return order;
}

// Restacks items within their layers. The undo record holds the order of the whole page, not just
// of the moved items, because putting one object back among its neighbours depends on where the
// others stand.
void JXFolivoDocDisplay::moveItems(const Imprints &items, Stacking stacking)
{
    JXFolivoPage *page = editingPage();
    if (!page || items.empty())
        return;
    if (!m_document->canModify()) {
        showPermissionsDisallowDialog(QString());
        return;
    }
    // Proxies become placed images before they change (the commands pass the selection itself,
    // which then holds those).
    replaceImageProxiesInSelection();
    // Taken after the proxies are replaced, so the saved order names the objects now on the page.
    // An order saved earlier could name proxies that restoreArrangement would then fail to match.
    const Imprints kept = page->imprints();
    const Imprints arranged = Rules::arrangeInLayers(
        stacking, kept, items, [](const std::shared_ptr<JXFolivoImprint> &imprint) { return imprint->layer(); },
        [page](int layer) { return std::pair(page->minIndexForLayer(layer), page->maxIndexForLayer(layer)); });
    // The new order goes in before select and before the undo is registered, and the record
    // carries the old order in kept.
    page->reorderImprints(arranged);
    select(items);
    jxundo::registerFollowing(undoManager(), this, ArrangementRecord{items, kept, startingPageInView()},
                              [this](const ArrangementRecord &record) { restoreArrangement(record); });
    undoManager().setActionName(KVLocalizedString(Rules::actionNameKey(stacking)));
    noteChange();
    update();
}

// Serves both undo and redo, since each successful run registers its own inverse. If A, B, C
// became C, A, B, undo puts back A, B, C and registers C, A, B for the redo. A record that no
// longer fits is logged and dropped, with no inverse registered.
void JXFolivoDocDisplay::restoreArrangement(const ArrangementRecord &record)
{
    const long pageNo = record.pageNo;
    // Page numbers count from zero: in a document of 3 pages, 0 to 2 pass and 3 is refused. The
    // sign is tested first, so the cast to size_t never sees a negative number.
    if (pageNo < 0 || size_t(pageNo) >= m_document->pageCount()) {
        kvLog(QStringLiteral("An arrangement names page %1 of a document of %2 pages and is left out")
                  .arg(pageNo)
                  .arg(m_document->pageCount()));
        return;
    }
    if (startingPageInView() != pageNo)
        flipStartingPageInViewTo(pageNo);
    JXFolivoPage &page = *m_document->pages()[size_t(pageNo)];
    // The current order has to be copied before reorderImprints replaces it, as it becomes the
    // order the inverse restores.
    const Imprints kept = page.imprints();
    if (!page.reorderImprints(record.order)) {
        kvLog(QStringLiteral("An arrangement of page %1 no longer matches its objects and is left out").arg(pageNo + 1));
        return;
    }
    noteChange();
    jxundo::registerFollowing(undoManager(), this, ArrangementRecord{record.items, kept, pageNo},
                              [this](const ArrangementRecord &inverse) { restoreArrangement(inverse); });
    select(record.items);
    update();
}

// ---- Alignment and distribution -----------------------------------------------------------------------

namespace {

// Gives one entry per imprint in the same order. offsetSelection relies on this, because it
// matches offsets to selected objects by index alone.
std::vector<JXFolivoArrangeRules::Item> arrangeItems(const JXFolivoDocDisplay::Imprints &imprints)
{
    std::vector<JXFolivoArrangeRules::Item> items;
    items.reserve(imprints.size());
    for (const auto &imprint : imprints)
        items.push_back({imprint->drawnBounds(), imprint->centerPoint()});
    return items;
}

} // namespace

void JXFolivoDocDisplay::alignItems(Alignment alignment)
{
    if (m_selection.empty() || !editingPage())
        return;
    if (!m_document->canModify()) {
        showPermissionsDisallowDialog(QString());
        return;
    }
    // Proxies are replaced before anything is measured, so the bounds, the offsets and the objects
    // moved afterwards all come from the same selection.
    replaceImageProxiesInSelection();
    const std::vector<QPointF> offsets =
        Rules::alignOffsets(alignment, arrangeItems(m_selection), m_framing.regionBoundsForSelection());
    offsetSelection(offsets);
}

void JXFolivoDocDisplay::distributeItems(bool horizontal)
{
    // Spacing out needs at least one object between two others, so one or two selected objects are
    // left alone and no undo is registered.
    if (m_selection.size() < 3 || !editingPage())
        return;
    if (!m_document->canModify()) {
        showPermissionsDisallowDialog(QString());
        return;
    }
    replaceImageProxiesInSelection();
    const std::vector<QPointF> offsets = Rules::distributeOffsets(horizontal, arrangeItems(m_selection));
    offsetSelection(offsets);
}

// Shared last step of alignItems and distributeItems, and so both carry the same undo name. The
// offsets must run parallel to m_selection with at least one entry for each object: they are
// indexed without a length check.
void JXFolivoDocDisplay::offsetSelection(const std::vector<QPointF> &offsets)
{
    const Imprints selection = m_selection;
    const std::vector<QByteArray> before = positionsOfSelection();
    // Called before and after the move, so that both the area the objects leave and the area they
    // arrive in are redrawn.
    selectionNeedsDisplay();
    for (size_t i = 0; i < selection.size(); ++i)
        if (!offsets[i].isNull())
            selection[i]->transform(QTransform::fromTranslate(offsets[i].x(), offsets[i].y()));
    selectionNeedsDisplay();
    const std::vector<QByteArray> after = positionsOfSelection();
    jxundo::registerFollowing(undoManager(), this, selection,
                              [this, before, after](const Imprints &moved) { repositionObjectsWith(moved, before, after); });
    undoManager().setActionName(KVLocalizedString(QStringLiteral("MenuAlign")));
    noteChange();
    update();
}

// The plain mean of the centres, whatever the size of the objects: centres (0, 0), (10, 0) and
// (20, 30) give (10, 10). An empty selection gives (0, 0) and avoids dividing by zero.
QPointF JXFolivoDocDisplay::centerPointOfSelection() const
{
    QPointF sum(0, 0);
    for (const auto &imprint : m_selection)
        sum += imprint->centerPoint();
    return m_selection.empty() ? sum : sum / double(m_selection.size());
}

// ---- Nudging --------------------------------------------------------------------------------------------

void JXFolivoDocDisplay::moveArrow(Arrow arrow, Qt::KeyboardModifiers modifiers)
{
    const QPointF step = Rules::nudgeStep(arrow, modifiers.testFlag(Qt::ShiftModifier));
    genericMoveXBy(step.x(), step.y(), Rules::nudgeActionNameKey(arrow));
}

// One step has three possible targets, tried in order: the selected objects, the selection
// rectangle, then the scroll view. While a form field is being filled the selection is not empty,
// so both earlier branches are passed over and the view scrolls.
void JXFolivoDocDisplay::genericMoveXBy(double dx, double dy, const QString &menuKey)
{
    if (!m_selection.empty() && !paletteItemFillsFormAndSelectsText()) {
        if (!m_document->canModify()) {
            beep();
            return;
        }
        replaceImageProxiesInSelection();
        const KVDefaults &defaults = KVDefaults::standardUserDefaults();
        const QString gridKey = QStringLiteral("gridlineEvery");
        const QString incrementKey = QStringLiteral("keyboardIncrement");
        // Whether the key exists is passed along with its value, so that a missing setting can be
        // told apart from a stored 0.
        const bool gridPresent = defaults.contains(gridKey);
        const double unit = Rules::nudgeUnit(
            m_snapToGrid, JXFolivoDocDrawing::gridSpacing(gridPresent, gridPresent ? defaults.doubleForKey(gridKey) : 0.0),
            defaults.contains(incrementKey), defaults.doubleForKey(incrementKey, 1.0));
        const Imprints selection = m_selection;
        // The undo puts the points back as they were: adding and taking away the same step does
        // not always come back to the same bits (0.1 + 18 - 18).
        const std::vector<QByteArray> before = positionsOfSelection();
        // The step is multiplied by the unit: (0, 2) with a unit of 0.5 moves the objects by (0,
        // 1).
        transformSelection(QTransform::fromTranslate(dx * unit, dy * unit));
        const std::vector<QByteArray> after = positionsOfSelection();
        jxundo::registerFollowing(undoManager(), this, selection,
                                  [this, before, after](const Imprints &moved) { repositionObjectsWith(moved, before, after); });
        undoManager().setActionName(KVLocalizedString(menuKey));
        noteChange();
        return;
    }
    if (m_hasSelectionRect && m_selection.empty()) {
        // The rectangle moves by the bare step, without the grid or keyboard unit. It is not page
        // content, so there is no permission check, undo or change note.
        setSelectionRect(m_selectionRect.translated(dx, dy));
        update();
        return;
    }
    if (!m_scrollView)
        return;
    // The view moves the way the arrow points: Up shows what lies above.
    const auto scroll = [this](Rules::Scroll direction) {
        switch (direction) {
        case Rules::Scroll::LineUp: m_scrollView->scrollLineUp(); break;
        case Rules::Scroll::LineDown: m_scrollView->scrollLineDown(); break;
        case Rules::Scroll::LineLeft: m_scrollView->scrollLineLeft(); break;
        case Rules::Scroll::LineRight: m_scrollView->scrollLineRight(); break;
        }
    };
    // Positive dy means up here. Just the sign counts when scrolling, so a longer step still
    // scrolls a single line, and a step with both parts scrolls once along each axis.
    if (dy > 0)
        scroll(Rules::scrollFor(Arrow::Up));
    else if (dy < 0)
        scroll(Rules::scrollFor(Arrow::Down));
    if (dx > 0)
        scroll(Rules::scrollFor(Arrow::Right));
    else if (dx < 0)
        scroll(Rules::scrollFor(Arrow::Left));
}

// ---- Deletion ------------------------------------------------------------------------------------------

void JXFolivoDocDisplay::delete_(const QString &title)
{
    // Nothing selected is nothing to refuse: no alert for a key that had nothing to act on.
    if (m_selection.empty())
        return;
    // Taking objects off a page changes its content: assembly (which only moves whole pages)
    // does not cover it.
    if (!m_document->canModify()) {
        showPermissionsDisallowDialog(title);
        return;
    }
    // A copy, so the list handed to deleteItems stays the same even if m_selection changes during
    // the deletion.
    const Imprints items = m_selection;
    deleteItems(items);
    undoManager().setActionName(KVLocalizedString(QStringLiteral("FolivoMenuDelete")));
}

// ---- Keys ------------------------------------------------------------------------------------------------

void JXFolivoDocDisplay::insertTab()
{
    if (paletteItemFillsFormAndSelectsText())
        focusOnFieldAfter(imprintFocus().get());
}

void JXFolivoDocDisplay::insertBacktab()
{
    if (paletteItemFillsFormAndSelectsText())
        focusOnFieldBefore(imprintFocus().get());
}

// Qt asks this before it delivers Tab to a widget as a key press. Answering false keeps the focus
// here and lets Tab and Backtab go on to the key handling.
bool JXFolivoDocDisplay::focusNextPrevChild(bool) { return false; }

namespace {

// The modifier a key is, or none.
Qt::KeyboardModifier modifierOfKey(int key)
{
    switch (key) {
    case Qt::Key_Shift: return Qt::ShiftModifier;
    case Qt::Key_Control: return Qt::ControlModifier;
    case Qt::Key_Alt: return Qt::AltModifier;
    case Qt::Key_Meta: return Qt::MetaModifier;
    case Qt::Key_AltGr: return Qt::GroupSwitchModifier;
    default: return Qt::NoModifier;
    }
}

// The modifiers held once a modifier key's press or release has taken effect: whether the
// event's own state already counts its key differs between window systems and test drivers.
Qt::KeyboardModifiers modifiersAfter(const QKeyEvent &event)
{
    // Setting or clearing the bit gives the same result whether or not the event already counted
    // it. Pressing Shift yields Shift either way, and releasing Shift while Control is held leaves
    // Control.
    const Qt::KeyboardModifier modifier = modifierOfKey(event.key());
    Qt::KeyboardModifiers held = event.modifiers();
    if (event.type() == QEvent::KeyPress)
        held |= modifier;
    else
        held &= ~Qt::KeyboardModifiers(modifier);
    return held;
}

} // namespace

// Returns true when the key was used up and false when it is left to the caller. A modifier key
// updates the drag and cursor through flagsChanged but still returns false.
bool JXFolivoDocDisplay::arrangeKeyPress(QKeyEvent *event)
{
    const int key = event->key();
    if (modifierOfKey(key) != Qt::NoModifier) {
        flagsChanged(modifiersAfter(*event));
        return false;
    }
    // Qt marks keys from the numeric pad with a modifier of their own. Left in, it would make
    // plain false for the pad's Enter.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const bool plain = modifiers == Qt::NoModifier;
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down: {
        // Shift is passed on to moveArrow, while a combination such as Control+Left is left to the
        // caller.
        if (modifiers & ~Qt::ShiftModifier)
            return false;
        const Arrow arrow = key == Qt::Key_Left    ? Arrow::Left
                            : key == Qt::Key_Right ? Arrow::Right
                            : key == Qt::Key_Up    ? Arrow::Up
                                                   : Arrow::Down;
        moveArrow(arrow, modifiers);
        return true;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        // Return opens a text for editing when it is the sole selected object. With several
        // objects, or one of another kind, the key is not consumed.
        if (!plain || m_selection.size() != 1)
            return false;
        const auto text = std::dynamic_pointer_cast<JXFolivoTextImprint>(m_selection.front());
        if (!text)
            return false;
        text->assignViews(this, nullptr, 0, size_t(startingPageInView()));
        text->selectAndSetFocus();
        return true;
    }
    // Shift+Tab can arrive as Tab with Shift or as Backtab, so both lead to insertBacktab. The key
    // counts as handled even when no form field is being filled and nothing happens.
    case Qt::Key_Tab:
        if (modifiers == Qt::ShiftModifier)
            insertBacktab();
        else if (plain)
            insertTab();
        else
            return false;
        return true;
    // No test for plain here, because Shift is normally held when this key arrives.
    case Qt::Key_Backtab: insertBacktab(); return true;
    case Qt::Key_Backspace:
        if (!plain)
            return false;
        deleteBackward();
        return true;
    case Qt::Key_Delete:
        if (!plain)
            return false;
        deleteForward();
        return true;
    default: return false;
    }
}

void JXFolivoDocDisplay::keyReleaseEvent(QKeyEvent *event)
{
    if (modifierOfKey(event->key()) != Qt::NoModifier)
        flagsChanged(modifiersAfter(*event));
    QWidget::keyReleaseEvent(event);
}

// Called on both press and release of a modifier key, so a drag and the cursor follow the keys
// while the pointer stands still.
void JXFolivoDocDisplay::flagsChanged(Qt::KeyboardModifiers modifiers)
{
    m_cursorModifiers = modifiers;
    redoDragStep(modifiers);
    // The pointer need not move for its cursor to follow; while the button is down the drag
    // owns the cursor, as it does on a move.
    const QPointF at = mapFromGlobal(QCursor::pos().toPointF());
    if (m_mouseButtonIsDown || !QRectF(rect()).contains(at)) {
        resetCursorRects();
        return;
    }
    // Current stands for no change, so the cursor already shown is kept.
    if (const APNSCursor::Kind kind = cursorUnder(at); kind != APNSCursor::Current)
        setCursor(APNSCursor::cursor(kind));
}

// Repeats the last drag step at the last mouse position with the new modifiers. Index 0 is a valid
// control point, hence the test for >= 0; a negative index means none is held.
void JXFolivoDocDisplay::redoDragStep(Qt::KeyboardModifiers modifiers)
{
    // Only a move or scale under way: a modifier alone never starts one.
    if (!m_mouseButtonIsDown || !((m_controlPointItem && m_controlPointIndex >= 0) || m_dragging))
        return;
    checkDraggingItem(lastMouse(), modifiers);
}
