/*
 * Decides which commands of the menus and toolbars are enabled, checked or retitled, by reading
 * the document view and the clipboard and changing neither. validate finds a selector's row in the
 * table and calls its rule, which builds a State. The rules share one signature so that the table
 * can hold them, and those that need no selector or tag leave it unnamed. Nothing is cached, so an
 * answer holds only for the moment it is asked.
 */
#include "JXFolivoMenuRules.h"

#include "JXFolivoDocument.h"
#include "JXFolivoPage.h"
#include "JXFolivoPasteboardTypes.h"
#include "KVLocalizedStrings.h"
#include "KVUndoManager.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace JXFolivoMenuRules {

namespace {

using Display = JXFolivoDocDisplay;

// Leaves the check mark and the title empty, which is not the same as unchecked: checkedIf gives 0
// for that.
State enabledIf(bool enabled) { return {enabled, std::nullopt, std::nullopt}; }
State checkedIf(bool enabled, bool checked) { return {enabled, checked ? 1 : 0, std::nullopt}; }

bool editing(const Display &display) { return display.editingPage() != nullptr; }
// The document pointer is tested first, so a view without a document counts as having no page.
bool hasPage(const Display &display) { return display.document() && display.document()->pageCount() > 0; }

State always(const Display &, const QByteArray &, int) { return enabledIf(true); }
State whileEditing(const Display &display, const QByteArray &, int) { return enabledIf(editing(display)); }
State withPage(const Display &display, const QByteArray &, int) { return enabledIf(hasPage(display)); }
State withObjectSelection(const Display &display, const QByteArray &, int) { return enabledIf(hasObjectSelection(display)); }

State undoRedo(const Display &display, const QByteArray &selector, int)
{
    // The view may give no answer for the selector; that counts as disabled.
    return enabledIf(display.validateUndoableCommand(selector).value_or(false));
}

State save(const Display &display, const QByteArray &, int)
{
    return enabledIf(display.document() && display.document()->isDocumentEdited());
}

State pageUp(const Display &display, const QByteArray &, int) { return enabledIf(display.isPageUpOK()); }
State pageDown(const Display &display, const QByteArray &, int) { return enabledIf(display.isPageDownOK()); }
State zoomIn(const Display &display, const QByteArray &, int) { return enabledIf(display.isZoomInOK()); }
State zoomOut(const Display &display, const QByteArray &, int) { return enabledIf(display.isZoomOutOK()); }

State sidebarSegment(const Display &display, const QByteArray &, int tag)
{
    const Display::SidebarCommands *sidebar = display.sidebarCommands();
    // The tag is the segment's number. With the drawer closed no segment is checked, though the
    // command stays enabled.
    const bool shown = display.drawerIsOpen() && sidebar && sidebar->selectedSegment() == tag;
    return checkedIf(true, shown);
}

// The outline commands act on the outline segment, and only when the sidebar can act on them.
State outlineCommand(const Display &display, const QByteArray &selector, int)
{
    const Display::SidebarCommands *sidebar = display.sidebarCommands();
    // The pointer test must come first: the view may have no sidebar commands to ask.
    return enabledIf(sidebar && sidebar->selectedSegment() == 1 && sidebar->validate(selector));
}

State grid(const Display &display, const QByteArray &, int) { return checkedIf(true, display.viewGrid()); }
State snap(const Display &display, const QByteArray &, int) { return checkedIf(true, display.snapToGrid()); }
State formNumbers(const Display &display, const QByteArray &, int) { return checkedIf(true, display.viewFormNumbers()); }

State copy(const Display &display, const QByteArray &, int)
{
    // A selection rectangle counts only while the chosen tool selects rectangles; one left over
    // under another tool does not enable the command.
    return enabledIf(hasObjectSelection(display) || display.hasTextSelection()
                     || (display.hasSelectionRect() && display.paletteItemSelectsRect()));
}

State paste(const Display &, const QByteArray &, int) { return enabledIf(clipboardOffersPaste()); }

State selectAll(const Display &display, const QByteArray &, int)
{
    JXFolivoPage *page = display.editingPage();
    // The text-selecting tool needs only a page, which may hold text without having any imprints.
    // For the other tools there must be an imprint to select.
    if (display.paletteItemFillsFormAndSelectsText())
        return enabledIf(page != nullptr);
    return enabledIf(page && !page->imprints().empty());
}

State tool(const Display &display, const QByteArray &selector, int tag)
{
    const bool onPage = editing(display);
    // Without a page to edit the tool is neither enabled nor checked, whatever the view has
    // chosen.
    return checkedIf(onPage, onPage && display.toolCommandIsChosen(selector, tag));
}

State merge(const Display &display, const QByteArray &, int)
{
    return enabledIf(editing(display) && display.hasSelectionBeyondForms());
}

State sidebarToggle(const Display &display, const QByteArray &, int)
{
    State state = enabledIf(true);
    // The title names what the command will do next, so an open drawer gives the hiding title.
    state.title =
        KVLocalizedString(display.drawerIsOpen() ? QStringLiteral("FolivoHideSidebar") : QStringLiteral("FolivoShowSidebar"));
    return state;
}

// This rule and facingPages compare the same view state, so at most one of them is checked.
// Continuous scrolling is a separate setting and can be checked beside either.
State singlePage(const Display &display, const QByteArray &, int)
{
    return checkedIf(true, display.viewState() == JXFolivoDocFraming::SinglePage);
}
State facingPages(const Display &display, const QByteArray &, int)
{
    return checkedIf(true, display.viewState() == JXFolivoDocFraming::FacingPages);
}
State continuous(const Display &display, const QByteArray &, int) { return checkedIf(true, display.continuousScrolling()); }

} // namespace

// Ties each selector to its rule. The table is built on the first call and shared afterwards. A
// new command needs a row here, or validate has no answer for it. Each selector should have just
// one row, because the search stops at the first match.
const std::vector<Row> &rows()
{
    static const std::vector<Row> table{
        {"undo", undoRedo},
        {"redo", undoRedo},
        {"saveDocument", save},
        {"saveDocumentAs", withPage},
        {"pageDown", pageDown},
        {"pageUp", pageUp},
        {"performAltFindPanelAction", always},
        {"viewSidebarAction", sidebarSegment},
        {"addTOCEntry", whileEditing},
        {"removeTOCEntry", outlineCommand},
        {"tabRightTOCEntry", outlineCommand},
        {"tabLeftTOCEntry", outlineCommand},
        {"toggleShowGrid", grid},
        {"toggleSnapToGrid", snap},
        {"toggleShowFormNumbers", formNumbers},
        {"resetTabOrder", whileEditing},
        {"delete", withObjectSelection},
        {"cut", withObjectSelection},
        {"copy", copy},
        {"paste", paste},
        {"selectAll", selectAll},
        {"toolSelectText", tool},
        {"toolHighlightText", tool},
        {"toolSelectRect", tool},
        {"toolText", tool},
        {"toolNote", tool},
        {"toolComment", tool},
        {"toolURLLink", tool},
        {"toolPageLink", tool},
        {"toolScribble", tool},
        {"toolPolygon", tool},
        {"toolEdit", tool},
        {"toolScroll", tool},
        {"toolShapeItem", tool},
        {"toolFormItem", tool},
        {"mergeImprintIntoPage", merge},
        {"moveForward", withObjectSelection},
        {"moveToFront", withObjectSelection},
        {"moveBackward", withObjectSelection},
        {"moveToBack", withObjectSelection},
        {"lockSelection", withObjectSelection},
        {"unlockAll", whileEditing},
        {"toggleViewDrawer", sidebarToggle},
        {"zoomToFit", always},
        {"zoomActualSize", always},
        {"insertBlankPage", always},
        {"setPageView", singlePage},
        {"setFacingPagesView", facingPages},
        {"continuousScrolling", continuous},
        {"zoomIn", zoomIn},
        {"zoomOut", zoomOut},
        {"resetForm", always},
    };
    return table;
}

// An empty result means that the table does not know the selector, which callers must tell apart
// from a disabled command. With nothing selected, "cut" returns a State with enabled false, while
// a selector without a row returns nullopt.
std::optional<State> validate(const JXFolivoDocDisplay &display, const QByteArray &selector, int tag)
{
    for (const Row &row : rows())
        if (selector == row.selector)
            return row.rule(display, selector, tag);
    return std::nullopt;
}

// Selected objects do not count while the form-filling and text-selecting tool is chosen, so
// deleting, cutting, reordering and locking are off under that tool.
bool hasObjectSelection(const JXFolivoDocDisplay &display)
{
    return !display.selection().empty() && !display.paletteItemFillsFormAndSelectsText();
}

bool clipboardOffersPaste()
{
    namespace types = JXFolivoPasteboardTypes;
    const QClipboard *clipboard = QGuiApplication::clipboard();
    // Both the clipboard and its data can be null; either way there is nothing to paste.
    const QMimeData *data = clipboard ? clipboard->mimeData() : nullptr;
    if (!data)
        return false;
    // One known format is enough. Only the formats on offer are looked at, so enabling the command
    // does not show that the data can be read.
    for (const QString &type :
         {types::imprints(), types::pages(), types::pdf(), types::tiff(), types::png(), types::rtf(), types::rtfAlternative(),
          types::string(), types::stringUTF8(), types::filenames(), types::text(), types::bezier()})
        if (data->hasFormat(type))
            return true;
    return false;
}

// Filled by position: up comes first, then down.
Segments pageUpDownSegments(const JXFolivoDocDisplay &display) { return {display.isPageUpOK(), display.isPageDownOK()}; }

// Here zooming out comes first, then zooming in.
Segments zoomSegments(const JXFolivoDocDisplay &display) { return {display.isZoomOutOK(), display.isZoomInOK()}; }

ToolStripState toolStripState(const JXFolivoDocDisplay &display)
{
    const bool onPage = editing(display);
    // Scrolling depends on the view's size and framing, not on a page being edited, so it is
    // worked out apart from the other two values.
    const bool scrollable = display.scrollView() && display.framing().isScrollable(QSizeF(display.size()));
    return {scrollable, onPage, onPage};
}

bool toolbarItemEnabled(const JXFolivoDocDisplay &display, const QString &identifier)
{
    // Only printing depends on a page; any other identifier, even an unknown one, is enabled.
    if (identifier == u"toolbarPrint")
        return editing(display);
    return true;
}

} // namespace JXFolivoMenuRules
