// The document view's moves and scales of the selection with the mouse: the select tool's press,
// drag steps and release, each finished gesture one undo step. The rules live in
// JXFolivoDragRules; this file applies them to the imprints and the undo manager.
#include "JXFolivoDocDisplay.h"
#include "JXFolivoDocument.h"
#include "JXFolivoDragRules.h"
#include "JXFolivoImprint.h"
#include "JXFolivoPage.h"
#include "JXFolivoProxyImageImprint.h"
#include "KVLocalizedStrings.h"
#include "KVUndoManager.h"

#include <algorithm>
#include <typeinfo>

using Rules = JXFolivoDragRules;

// Starts a gesture without moving anything yet: the press point seeds every position that later
// steps measure from. m_controlPointItem is read here but not set, so the caller must have chosen
// or cleared it before this call.
void JXFolivoDocDisplay::beginSelectionGesture(QPointF point, bool onSelection)
{
    m_downMouse = point;
    m_lastMouse = point;
    m_lastDragLocation = point;
    m_editTransform = QTransform();
    m_dragging = false;
    m_optionDragging = false;
    // With a handle grabbed this stays false, since selectionGestureStep picks the scale path from
    // m_controlPointItem alone.
    m_potentiallyDragging = onSelection && !m_controlPointItem;
    // -1 means the handle's index is still to be found; the first scale step looks it up.
    m_controlPointIndex = -1;
    m_pastPositionsOfSelection.clear();
}

bool JXFolivoDocDisplay::selectionGestureStep(QPointF point, Qt::KeyboardModifiers modifiers)
{
    // False tells the caller that no gesture is under way, so the event is still its to handle.
    if (!m_controlPointItem && !m_dragging && !m_potentiallyDragging)
        return false;
    // A movement too small to be a step is consumed, but m_lastMouse stays put, so slow movements
    // add up until they count.
    if (!Rules::isStep(point, m_lastMouse))
        return true;
    if (m_controlPointItem)
        scaleSelectionStep(point, modifiers);
    else
        moveSelectionStep(point, modifiers);
    // Stored only after the step has run: the first scale step looks for the grabbed handle at
    // m_lastMouse, which must still be the press point then.
    m_lastMouse = point;
    return true;
}

// Moves the selection by the difference between this snapped location and the last one, and
// gathers these differences in m_editTransform. The release relies on that total to register the
// undo, to place copies, or to put the originals back.
void JXFolivoDocDisplay::moveSelectionStep(QPointF point, Qt::KeyboardModifiers modifiers)
{
    draggingSelection(1);
    QPointF p = snapped(point);
    m_potentiallyDragging = false;
    m_dragging = true;
    const bool wasOptionDragging = m_optionDragging;
    m_optionDragging = modifiers & Qt::AltModifier;
    // The page shows the selection at its start too while Alt is held: redraw when that changes.
    if (m_optionDragging != wasOptionDragging)
        update();
    const QPointF anchor = snapped(m_downMouse);
    const QPointF last = snapped(m_lastDragLocation);
    // The constraint is measured from the press, not from the last step, so pressing Shift in
    // mid-drag applies to the whole move so far.
    if (modifiers & Qt::ShiftModifier)
        p = Rules::constrainMove(p, anchor);
    const QTransform step = Rules::moveStep(p, last);
    // The same step must go into both m_editTransform and the selection. If they differed, the
    // inverse taken at the release would not bring the originals back to where they started.
    m_editTransform *= step;
    transformSelection(step);
    // Keeps the snapped and constrained location, not the raw pointer, so the next difference
    // starts from where the selection really is.
    m_lastDragLocation = p;
    // Off its page, the selection shows over the page under the pointer.
    const long start = startingPageInView();
    long destination = start;
    // The pointer location is relative to the starting page; adding the corner of that page's view
    // rectangle turns it into the view location that the page lookup takes.
    if (Rules::hasLeftPage(m_framing.boundsOfPage(start), selectionBoundsRectangle()))
        destination =
            Rules::destinationPage(true, selectedPageAtPoint(point + m_framing.viewRectForPageNo(start).topLeft()), start);
    if (destination != m_draggingDestinationPageNo) {
        m_draggingDestinationPageNo = destination;
        update();
    }
}

// Scales the selection about the grabbed handle's origin, or about the selection's middle while
// Control is held. The first step finds the handle and records the starting positions; each later
// step puts those back before it scales again.
void JXFolivoDocDisplay::scaleSelectionStep(QPointF point, Qt::KeyboardModifiers modifiers)
{
    const std::shared_ptr<JXFolivoImprint> item = m_controlPointItem;
    if (m_controlPointIndex < 0) {
        m_controlPointIndex = item->controlPointIndexAt(m_lastMouse, float(zoom()));
        // No handle at that point: nothing has been recorded, so the next step tries the lookup
        // again.
        if (m_controlPointIndex < 0)
            return;
        m_controlPointOrigin = item->originForControlPoint(m_controlPointIndex);
        QRectF bounds;
        for (const auto &imprint : m_selection)
            bounds |= imprint->bounds();
        m_controlPointCenter = bounds.center();
        // Must be taken before the first scaling. It is the base of each later step and also the
        // state that undo returns to.
        m_pastPositionsOfSelection = positionsOfSelection();
    } else {
        // Every step scales from the positions at the press, so steps do not pile up rounding.
        setPositionsOfSelection(m_pastPositionsOfSelection);
    }
    draggingSelection(3);
    selectionNeedsDisplay();
    const int index = m_controlPointIndex;
    const std::span<const QPointF> points = std::as_const(*item).controlPoints();
    const int originIndex = item->indexOriginForControlPoint(index);
    // Leaving here on a later step keeps the selection at its starting positions, which were
    // restored above.
    if (index >= int(points.size()) || originIndex < 0 || originIndex >= int(points.size()))
        return;
    double angle = 0;
    const QRectF rotated = item->boundsWithRotation(&angle);
    // Pointer, handle and origin all go through the same mapping, so the factors are measured
    // along the item's own sides even when it is rotated.
    const QTransform m = Rules::unrotation(rotated, angle);
    const QPointF p = m.map(snapped(point));
    const QPointF handle = m.map(points[size_t(index)]);
    QPointF origin = m.map(points[size_t(originIndex)]);
    QPointF centre = m_controlPointOrigin;
    if (modifiers & Qt::ControlModifier) {
        centre = m_controlPointCenter;
        origin = m.map(centre);
    }
    Rules::Factors factors = Rules::scaleFactors(p, handle, origin, snapped(origin));
    if (modifiers & Qt::ShiftModifier)
        factors = Rules::constrainScale(factors);
    const QTransform scale = QTransform::fromScale(factors.sx, factors.sy);
    const QTransform toCentre = Rules::centreTranslation(centre);
    // The factors come from the grabbed item alone but apply to every selected imprint that can be
    // resized.
    for (const auto &imprint : m_selection) {
        if (!imprint->canResize())
            continue;
        if (imprint == item && imprint->nControlPoints() == 2) {
            // A line's grabbed end goes where the pointer is; the other end stays.
            QPointF ends[2] = {imprint->controlPoints()[0], imprint->controlPoints()[1]};
            ends[index] = p;
            imprint->setControlPoints(ends, 2);
        } else {
            imprint->scaleAroundTranslation(toCentre, scale);
        }
    }
    // Assigned, not multiplied as in a move, because each step scales afresh from the starting
    // positions.
    m_editTransform = scale;
    selectionNeedsDisplay();
}

// Ends the gesture and registers its undo in one of four ways: a move to another page, a scale, a
// copy, or a plain move. A click that neither grabbed a handle nor dragged returns false and
// registers nothing.
bool JXFolivoDocDisplay::endSelectionGesture(QPointF point, Qt::KeyboardModifiers modifiers)
{
    if (!m_controlPointItem && !m_dragging) {
        m_potentiallyDragging = false;
        return false;
    }
    // The release's own location counts as the last step.
    selectionGestureStep(point, modifiers);
    // Alt decides at the release, also when the pointer did not move since the last step.
    if (m_dragging)
        m_optionDragging = modifiers & Qt::AltModifier;
    draggingSelection(0);
    const Rules::Gesture gesture = Rules::gestureAt(bool(m_controlPointItem), m_dragging, m_optionDragging);
    KVUndoManager &undo = undoManager();
    // A copy of the list, so the undo actions keep these imprints whatever is selected by the time
    // they run.
    const Imprints selection = m_selection;
    long destination = startingPageInView();
    if (gesture != Rules::Gesture::Scale) {
        const bool left = Rules::hasLeftPage(m_framing.boundsOfPage(destination), selectionBoundsRectangle());
        const QPointF viewPoint = point + m_framing.viewRectForPageNo(destination).topLeft();
        destination = Rules::destinationPage(left, left ? selectedPageAtPoint(viewPoint) : -1, destination);
    }
    // A scale leaves the destination at the starting page, so it never takes the other-page
    // branch.
    const bool otherPage = destination != startingPageInView() && destination < long(m_document->pageCount());
    if (otherPage) {
        moveSelectionToOtherPage(destination, gesture == Rules::Gesture::Copy);
    } else if (gesture == Rules::Gesture::Scale) {
        const std::vector<QByteArray> current = positionsOfSelection();
        // No positions were recorded if no scale step took hold, as when a handle is pressed and
        // released in place. Past and current are then the same.
        const std::vector<QByteArray> past = m_pastPositionsOfSelection.empty() ? current : m_pastPositionsOfSelection;
        undo.registerUndo(this, [this, selection, past, current] { repositionObjectsWith(selection, past, current); });
    } else if (gesture == Rules::Gesture::Copy) {
        // The originals go back; copies made by the move become one new step of their own.
        transformSelection(m_editTransform.inverted());
        for (const auto &imprint : selection)
            imprint->fixTransform();
        Imprints copies;
        // Walks the page's list rather than the selection, so the copies keep the order the
        // originals have on the page.
        if (JXFolivoPage *page = editingPage())
            for (const auto &imprint : page->imprints())
                if (std::find(selection.begin(), selection.end(), imprint) != selection.end()) {
                    auto copy = imprint->copy();
                    // The originals are back at their start, so the whole move is applied to each
                    // copy at once.
                    copy->transform(m_editTransform);
                    copy->fixTransform();
                    copies.push_back(std::move(copy));
                }
        addItems(copies);
    } else {
        selectionNeedsDisplay();
        // The transform is captured by value because m_editTransform is reset below.
        undo.registerUndo(this, [this, transform = m_editTransform, selection] { transformObjectsWith(transform, selection); });
    }
    undo.setActionName(KVLocalizedString(Rules::actionNameKey(gesture)));
    if (Rules::releaseCountsChange(gesture, otherPage))
        m_document->updateChangeCount(JXDocumentChange::Done);
    for (const auto &imprint : m_selection)
        imprint->fixTransform();
    // Returns to the idle state, in which selectionGestureStep answers false. This must come last,
    // since the branches above still read these fields.
    m_controlPointItem.reset();
    m_controlPointIndex = -1;
    m_pastPositionsOfSelection.clear();
    m_dragging = false;
    m_optionDragging = false;
    m_potentiallyDragging = false;
    m_editTransform = QTransform();
    m_draggingDestinationPageNo = -1;
    update();
    return true;
}

// Puts the originals back, builds moved copies of them, and adds those to the given page. For a
// move the originals are deleted as well; for a copy they stay.
void JXFolivoDocDisplay::moveSelectionToOtherPage(long pageNo, bool copy)
{
    const long source = startingPageInView();
    transformSelection(m_editTransform.inverted());
    const Imprints selection = m_selection;
    for (const auto &imprint : selection)
        imprint->fixTransform();
    // QTransform products apply the left factor first: the offset between the two pages, then the
    // drag itself.
    const QTransform edit =
        Rules::otherPageOffset(m_framing.viewRectForPageNo(source).topLeft(), m_framing.viewRectForPageNo(pageNo).topLeft())
        * m_editTransform;
    Imprints moved;
    if (JXFolivoPage *page = editingPage())
        for (const auto &imprint : page->imprints()) {
            if (std::find(selection.begin(), selection.end(), imprint) == selection.end())
                continue;
            // A page image is carried as a placed image; it cannot live on another page.
            const auto *proxy = typeid(*imprint) == typeid(JXFolivoProxyImageImprint)
                                    ? static_cast<const JXFolivoProxyImageImprint *>(imprint.get())
                                    : nullptr;
            if (auto made = proxy ? proxy->imageImprint() : imprint->copy())
                moved.push_back(std::move(made));
        }
    KVUndoManager &undo = undoManager();
    if (!copy) {
        // Deleting and adding are grouped so that one undo reverts both. A copy only adds and
        // needs no group.
        undo.beginUndoGrouping();
        deleteItems(selection);
    }
    for (const auto &imprint : moved) {
        imprint->transform(edit);
        imprint->fixTransform();
    }
    // The flip follows the deletion, which therefore still runs with the source as the starting
    // page.
    flipStartingPageInViewTo(pageNo);
    addRemoveItems({moved, {}, pageNo, std::nullopt, copy});
    if (!copy)
        undo.endUndoGrouping();
}
