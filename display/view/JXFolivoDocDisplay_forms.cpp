// Form navigation, the tab order, the form reset, saving with required fields, the sidebar
// commands and menu validation of the document view.
#include "JXFolivoDocDisplay.h"

#include "JXFolivoAnnotationWidgetButton.h"
#include "JXFolivoAnnotationWidgetChoice.h"
#include "JXFolivoAnnotationWidgetText.h"
#include "JXFolivoDocument.h"
#include "JXFolivoMenuRules.h"
#include "JXFolivoPage.h"
#include "JXFolivoTextRows.h"
#include "JXHorizontalSplitView.h"
#include "KVLocalizedStrings.h"
#include "KVUndoManager.h"
#include "JXUndoFollowing.h"

namespace {

// A form field of any kind that takes part in the tab order, read-only ones included.
bool isField(const JXFolivoImprint &imprint)
{
    // A failed pointer cast gives null, so this holds when the imprint is any one of the three
    // widget classes. A new kind of field has to be added here, or it drops out of the tab walk,
    // the tab reset and the page search alike.
    return dynamic_cast<const JXFolivoAnnotationWidgetText *>(&imprint)
           || dynamic_cast<const JXFolivoAnnotationWidgetButton *>(&imprint)
           || dynamic_cast<const JXFolivoAnnotationWidgetChoice *>(&imprint);
}

// Uses the same test as the walk in focusOnNextField, so a page chosen through it has something
// the walk can stop on. A page with nothing but read-only fields counts as having none.
bool pageHasFillableField(JXFolivoPage &page)
{
    for (const auto &imprint : page.imprints())
        if (JXFolivoDocDisplay::isFillableField(*imprint))
            return true;
    return false;
}

} // namespace

// Narrower than isField by the read-only test: resetTabOrder places read-only fields too, while
// keyboard navigation passes over them.
bool JXFolivoDocDisplay::isFillableField(const JXFolivoImprint &imprint) { return isField(imprint) && !imprint.readOnly(); }

// ---- Field navigation ----------------------------------------------------------------------------------

void JXFolivoDocDisplay::focusOnFieldAfter(const JXFolivoImprint *field) { focusOnNextField(field, +1); }

void JXFolivoDocDisplay::focusOnFieldBefore(const JXFolivoImprint *field) { focusOnNextField(field, -1); }

// Walks the page's own imprint order, which is the order resetTabOrder writes. A null field means
// starting from the page's edge: the first object going forward, the last going backward.
void JXFolivoDocDisplay::focusOnNextField(const JXFolivoImprint *field, int direction)
{
    if (!paletteItemFillsFormAndSelectsText())
        return;
    invalidateFocusRing();
    // A page turned to always holds a fillable field, so the second look finds one; no page with
    // one (nextPageWithFormField examines every page, this one last) ends the walk, and the
    // bound guards against a page that changes under it.
    for (int turn = 0; turn < 3 && m_document->canFillForm(); ++turn) {
        JXFolivoPage *page = editingPage();
        if (!page)
            return;
        const Imprints imprints = page->imprints();
        const long count = long(imprints.size());
        // Where the walk starts: just past the field, or at the page's first (last) object.
        long at = direction > 0 ? 0 : count - 1;
        // With the field at index 4, the walk starts at 5 going forward or 3 going backward. A
        // field that is not on this page leaves the edge position in place. Either result may lie
        // outside the page, which the bounds in the next loop turn into "nothing left here".
        for (long i = 0; field && i < count; ++i)
            if (imprints[size_t(i)].get() == field)
                at = i + direction;
        for (; at >= 0 && at < count; at += direction)
            if (isFillableField(*imprints[size_t(at)]))
                return focusField(imprints[size_t(at)]);
        if (!nextPageWithFormField(direction))
            return;
        // The old field belongs to the page just left; without it the next turn starts at the new
        // page's edge.
        field = nullptr;
    }
}

// Shows the next page in the given direction that has a fillable field, wrapping at the ends.
// Returns false, leaving page and focus alone, when no page has one, the document is empty or the
// direction is not +1 or -1.
bool JXFolivoDocDisplay::nextPageWithFormField(int direction)
{
    const long count = long(m_document->pageCount());
    if (count == 0 || (direction != 1 && direction != -1))
        return false;
    const long start = std::clamp(startingPageInView(), 0L, count - 1);
    long pageNo = start;
    // count steps: every other page once, then the starting page itself.
    for (long step = 0; step < count; ++step) {
        // Adding count keeps the remainder from going negative: from page 0 backward in a
        // five-page document, (0 - 1 + 5) % 5 is 4. Forward from page 3 the order is 4, 0, 1, 2,
        // 3.
        pageNo = (pageNo + direction + count) % count;
        if (!pageHasFillableField(*m_document->pages()[size_t(pageNo)]))
            continue;
        setFocus(Qt::OtherFocusReason);
        // After a full circle the target is the page already in view, so it is presented again
        // instead of being navigated to.
        if (pageNo != startingPageInView())
            gotoPageNo(pageNo);
        else
            newPageDisplayedLeaveUndo(true, false);
        return true;
    }
    return false;
}

// Gives the field its views according to its kind, text fields first, then choices, then
// everything else as a button. The page number passed on is the one in view, so the field's page
// must already be showing.
void JXFolivoDocDisplay::focusField(const std::shared_ptr<JXFolivoImprint> &field)
{
    // The focus held by an earlier button is dropped first; only the last branch sets a new one.
    setImprintFocus(nullptr);
    const size_t pageNo = size_t(startingPageInView());
    if (auto text = std::dynamic_pointer_cast<JXFolivoTextImprint>(field)) {
        text->assignViews(this, nullptr, 0, pageNo);
        text->selectAndSetFocus();
    } else if (std::dynamic_pointer_cast<JXFolivoAnnotationWidgetChoice>(field)) {
        // The live control opens for a point inside the field.
        const QPointF centre = field->bounds().center();
        field->assignViews(this, &centre, 1, pageNo);
    } else {
        // A button has no editor: it takes the keys (Space, Return) through the view.
        field->assignViews(this, nullptr, 0, pageNo);
        setImprintFocus(field);
        setFocus(Qt::OtherFocusReason);
        redrawImprint(*field);
    }
}

// ---- Tab order and form reset ------------------------------------------------------------------------

void JXFolivoDocDisplay::resetTabOrder(const QString &title)
{
    if (!mayModify(title))
        return;
    JXFolivoPage *page = editingPage();
    if (!page)
        return;
    // A copy, because it becomes the undo record: the order has to be kept as it was before
    // reorderImprints changes it.
    const Imprints before = page->imprints();
    Imprints others;
    Imprints fields;
    std::vector<QRectF> bounds;
    for (const auto &imprint : before) {
        if (isField(*imprint)) {
            fields.push_back(imprint);
            bounds.push_back(imprint->bounds());
        } else {
            others.push_back(imprint);
        }
    }
    // Rows by a sweep, not by a comparator: "bottoms within 3 units" is not transitive.
    Imprints order = others;
    // The indices refer to bounds, which was filled in step with fields, so both vectors must stay
    // parallel. Non-fields keep their relative order and come first: objects A, f2, B, f1 with f1
    // read before f2 end as A, B, f1, f2.
    for (size_t index : JXFolivoTextRows::readingOrder(bounds))
        order.push_back(fields[index]);
    // When the page reports no reordering, the method stops before an undo step is recorded or the
    // document is marked as changed.
    if (!page->reorderImprints(order))
        return;
    const long pageNo = startingPageInView();
    jxundo::registerFollowing(undoManager(), this, ArrangementRecord{m_selection, before, pageNo},
                              [this](const ArrangementRecord &inverse) { restoreArrangement(inverse); });
    undoManager().setActionName(title);
    noteChange();
    update();
}

// Needs only the right to fill forms, not the right to modify the document. The reset cannot be
// undone, and the earlier undo steps go with it.
void JXFolivoDocDisplay::resetForm(const QString &title)
{
    if (!m_document->canFillForm()) {
        showPermissionsDisallowDialog(title);
        return;
    }
    // Open editors are closed before the values are reset, so none is still at work on a field
    // while its value is replaced.
    resignViewsLeaveViews();
    m_document->resetForm();
    undoManager().removeAllActions();
    noteChange();
    update();
}

// ---- Saving ------------------------------------------------------------------------------------------

bool JXFolivoDocDisplay::saveDocument()
{
    releaseNewCreateItemIfNeeded();
    return saveCheckingRequiredFields(false);
}

bool JXFolivoDocDisplay::saveDocumentAs() { return saveCheckingRequiredFields(true); }

// Ends editing, then looks for a required field left empty, and asks before saving if there is
// one. The result is that of the save itself, or false when the user chose not to save.
bool JXFolivoDocDisplay::saveCheckingRequiredFields(bool saveAs)
{
    resignViews();
    setFocus(Qt::OtherFocusReason);
    std::shared_ptr<JXFolivoImprint> field;
    // Both parts are needed because the question names the field and may lead to its page; without
    // a field the save simply goes ahead.
    if (m_document->formFieldRequiredAndNotFilled(&field) && field) {
        JXQuestion question;
        question.title = KVLocalizedString(QStringLiteral("This document has form fields that are required but not yet filled."));
        question.message = KVLocalizedString(QStringLiteral("The first field not filled is named: ")) + field->fieldName();
        question.defaultButton = KVLocalizedString(QStringLiteral("Save"));
        question.alternateButton = KVLocalizedString(QStringLiteral("Go to Page"));
        question.otherButton = KVLocalizedString(QStringLiteral("Cancel"));
        const int answer = m_document->prompter().question(*m_document, question);
        return saveAsSheetDidEnd(answer, field, saveAs);
    }
    return saveDocumentOnSaveRoad(saveAs);
}

// Answer 1 saves despite the empty field, and 0 shows the field's page. Any other answer does
// nothing. Everything but 1 returns false, which tells the caller that no save took place.
bool JXFolivoDocDisplay::saveAsSheetDidEnd(int returnCode, const std::shared_ptr<JXFolivoImprint> &field, bool saveAs)
{
    if (returnCode == 1)
        return saveDocumentOnSaveRoad(saveAs);
    if (returnCode == 0 && field) {
        // The lookup gives a negative number for a field that is on no page, and then the view
        // stays where it is.
        const long pageNo = m_document->pageNoForImprint(field.get());
        if (pageNo >= 0)
            gotoPageNo(pageNo);
    }
    return false;
}

void JXFolivoDocDisplay::revertDocumentToSaved()
{
    resignViews();
    // The reverted page's large images are locked again when it shows.
    m_lockedImagesPage = -1;
}

// ---- Permissions -------------------------------------------------------------------------------------

void JXFolivoDocDisplay::showNoPermissionForFormEditing()
{
    // The exchange sets the flag and returns its old value in one step: the first refusal shows
    // the dialog, later ones only beep.
    if (std::exchange(m_formEditingRefusalShown, true)) {
        beep();
        return;
    }
    showPermissionsDisallowDialog(QString());
}

// ---- Sidebar -----------------------------------------------------------------------------------------

JXHorizontalSplitView *JXFolivoDocDisplay::sidebarSplitView() const
{
    // The search starts at the parent and stops at the nearest split view. The result is null when
    // the view is not inside one, so each caller tests it.
    for (QWidget *widget = parentWidget(); widget; widget = widget->parentWidget())
        if (auto *split = qobject_cast<JXHorizontalSplitView *>(widget))
            return split;
    return nullptr;
}

bool JXFolivoDocDisplay::drawerIsOpen() const
{
    const JXHorizontalSplitView *split = sidebarSplitView();
    return split && split->rightViewVisible();
}

void JXFolivoDocDisplay::toggleViewDrawer()
{
    JXHorizontalSplitView *split = sidebarSplitView();
    if (!split)
        return;
    if (split->rightViewVisible()) {
        split->collapseRHS();
        return;
    }
    split->uncollapseRHS();
    // Only opening moves the focus to the thumbnails; closing has already returned above.
    if (m_sidebarCommands)
        m_sidebarCommands->focusThumbnailIfNeeded();
}

void JXFolivoDocDisplay::viewSidebarAction(int tag)
{
    // The sidebar is opened before the segment is chosen. With no split view around, the toggle
    // does nothing and the segment is still selected.
    if (!drawerIsOpen())
        toggleViewDrawer();
    if (m_sidebarCommands)
        m_sidebarCommands->selectSegment(tag);
}

void JXFolivoDocDisplay::addTOCEntry()
{
    if (!drawerIsOpen())
        toggleViewDrawer();
    if (!m_sidebarCommands)
        return;
    // The entry command is sent only once segment 1 is selected; a segment already showing is not
    // selected again.
    if (m_sidebarCommands->selectedSegment() != 1)
        m_sidebarCommands->selectSegment(1);
    m_sidebarCommands->perform("addTOCEntry");
}

void JXFolivoDocDisplay::forwardToSidebar(const QByteArray &selector)
{
    if (m_sidebarCommands)
        m_sidebarCommands->perform(selector);
}

// ---- Menu validation ---------------------------------------------------------------------------------

std::optional<JXFolivoDocDisplay::MenuItemState> JXFolivoDocDisplay::validateMenuItem(const QByteArray &selector, int tag) const
{
    return JXFolivoMenuRules::validate(*this, selector, tag);
}
