/*
 * Works out whether a menu or toolbar command is enabled, checked or retitled from the current
 * state of the document display. validate() finds the command's selector in the table from rows()
 * and calls the rule stored there with the display, the selector and the item's tag. The rules are
 * small functions that only query the display or the clipboard and keep nothing between calls, so
 * an answer holds just for the moment it was asked. The functions after validate() answer similar
 * questions for segmented controls, the tool strip and toolbar items, partly through the same
 * helpers.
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

// The empty second field means the command has no check state at all, which differs from the 0
// that checkedIf() gives for an unchecked one.
State enabledIf(bool enabled) { return {enabled, std::nullopt, std::nullopt}; }
State checkedIf(bool enabled, bool checked) { return {enabled, checked ? 1 : 0, std::nullopt}; }

bool editing(const Display &display) { return display.editingPage() != nullptr; }
// Covers a display without a document as well as a document without pages, so rules built on it
// need no null check of their own.
bool hasPage(const Display &display) { return display.document() && display.document()->pageCount() > 0; }

State always(const Display &, const QByteArray &, int) { return enabledIf(true); }
State whileEditing(const Display &display, const QByteArray &, int) { return enabledIf(editing(display)); }
State withPage(const Display &display, const QByteArray &, int) { return enabledIf(hasPage(display)); }
State withObjectSelection(const Display &display, const QByteArray &, int) { return enabledIf(hasObjectSelection(display)); }

State undoRedo(const Display &display, const QByteArray &selector, int)
{
    // One rule serves both undo and redo, as the selector tells the display which is meant. When
    // the display gives no answer, the command is disabled.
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
    // The tag is the segment the menu item stands for. A closed drawer leaves every segment
    // unchecked, even if the sidebar still has one selected: with segment 1 selected, the item
    // with tag 1 is checked only while the drawer is open. The null test must come before the
    // sidebar is used.
    const bool shown = display.drawerIsOpen() && sidebar && sidebar->selectedSegment() == tag;
    return checkedIf(true, shown);
}

// The outline commands act on the outline segment, and only when the sidebar can act on them.
State outlineCommand(const Display &display, const QByteArray &selector, int)
{
    const Display::SidebarCommands *sidebar = display.sidebarCommands();
    return enabledIf(sidebar && sidebar->selectedSegment() == 1 && sidebar->validate(selector));
}

// With Alt or Ctrl held, any page; else a page that looks like a scan without text. One run at
// a time.
State recognise(const Display &display, const QByteArray &, int)
{
    // The page test comes first, so the display is asked about recognition only when there is a
    // page.
    return enabledIf(hasPage(display) && !display.isRunningOCR() && display.pageNeedsOCR());
}
State grid(const Display &display, const QByteArray &, int) { return checkedIf(true, display.viewGrid()); }
State snap(const Display &display, const QByteArray &, int) { return checkedIf(true, display.snapToGrid()); }
State formNumbers(const Display &display, const QByteArray &, int) { return checkedIf(true, display.viewFormNumbers()); }

State copy(const Display &display, const QByteArray &, int)
{
    // Any one of the three sources is enough. A selection rectangle counts only while the current
    // palette item selects rectangles, so one left over under another tool doesn't enable the
    // command.
    return enabledIf(hasObjectSelection(display) || display.hasTextSelection()
                     || (display.hasSelectionRect() && display.paletteItemSelectsRect()));
}

State paste(const Display &, const QByteArray &, int) { return enabledIf(clipboardOffersPaste()); }

State selectAll(const Display &display, const QByteArray &, int)
{
    JXFolivoPage *page = display.editingPage();
    // With the palette item that fills forms and selects text, an editing page is enough, even one
    // without imprints. With any other item there must be at least one imprint to select.
    if (display.paletteItemFillsFormAndSelectsText())
        return enabledIf(page != nullptr);
    return enabledIf(page && !page->imprints().empty());
}

State tool(const Display &display, const QByteArray &selector, int tag)
{
    const bool onPage = editing(display);
    // Without an editing page the tool is both disabled and unchecked, and the display isn't asked
    // which tool is chosen. Selector and tag are passed on together, since the selector alone may
    // not identify the tool.
    return checkedIf(onPage, onPage && display.toolCommandIsChosen(selector, tag));
}

State merge(const Display &display, const QByteArray &, int)
{
    return enabledIf(editing(display) && display.hasSelectionBeyondForms());
}

State sidebarToggle(const Display &display, const QByteArray &, int)
{
    State state = enabledIf(true);
    // The title names what the command will do next, so an open drawer gives the hide text.
    state.title =
        KVLocalizedString(display.drawerIsOpen() ? QStringLiteral("FolivoHideSidebar") : QStringLiteral("FolivoShowSidebar"));
    return state;
}

State singlePage(const Display &display, const QByteArray &, int)
{
    return checkedIf(true, display.viewState() == JXFolivoDocFraming::SinglePage);
}
State facingPages(const Display &display, const QByteArray &, int)
{
    return checkedIf(true, display.viewState() == JXFolivoDocFraming::FacingPages);
}
State continuous(const Display &display, const QByteArray &, int) { return checkedIf(true, display.continuousScrolling()); }
State back(const Display &display, const QByteArray &, int) { return enabledIf(display.canNavigateBack()); }
State forward(const Display &display, const QByteArray &, int) { return enabledIf(display.canNavigateForward()); }
State pageNumbers(const Display &display, const QByteArray &, int) { return checkedIf(true, display.showPageNumbers()); }
State rightToLeft(const Display &display, const QByteArray &, int)
{
    const bool facing = display.viewState() == JXFolivoDocFraming::FacingPages;
    // Outside the facing pages view the command is disabled, but its check mark still shows the
    // setting.
    return checkedIf(facing, display.pagesAreRightToLeft());
}
State rotate(const Display &display, const QByteArray &, int) { return enabledIf(display.okToRotate()); }
State centerSelection(const Display &display, const QByteArray &, int)
{
    return enabledIf(hasObjectSelection(display) || display.hasTextSelection());
}
State highlight(const Display &display, const QByteArray &, int) { return enabledIf(display.hasTextSelection()); }
State removeHighlight(const Display &display, const QByteArray &, int)
{
    return enabledIf(display.hasTextSelection() && display.hasHighlightColor());
}
// The font controls act while text items are selected (the font manager follows the selection).
bool fontControlsEnabled(const Display &display) { return !display.fontsOfSelection().isEmpty(); }
State alignment(const Display &display, const QByteArray &selector, int)
{
    const bool fonts = fontControlsEnabled(display);
    State state = enabledIf(fonts || display.hasAtLeastOneTextItemSelected());
    // Any selector other than the first three falls through to 3, which in the table is only
    // alignJustified. A new alignment command sharing this rule would need its own case here.
    const int chosen = selector == "alignLeft" ? 0 : selector == "alignRight" ? 1 : selector == "alignCenter" ? 2 : 3;
    const int current = display.selectionAlignment();
    // The state is 1 for the command that matches the selection's alignment and 0 for the others:
    // a current value of 2 checks alignCenter alone. The value 4 matches none of the four commands
    // and gives each of them -1, but only while the font controls are enabled; otherwise they all
    // show 0.
    state.state = current == chosen ? 1 : (fonts && current == 4 ? -1 : 0);
    return state;
}
State underline(const Display &display, const QByteArray &, int)
{
    const bool fonts = fontControlsEnabled(display);
    // With no fonts in the selection the check mark is cleared too, not just the command disabled.
    return checkedIf(fonts, fonts && display.isSelectionUnderlined());
}
State fontSize(const Display &display, const QByteArray &, int) { return enabledIf(fontControlsEnabled(display)); }
State wrap(const Display &display, const QByteArray &, int)
{
    // Only the enabled flag depends on the editing page and the selection; the check mark follows
    // selectedWrap() even when the command is disabled.
    return checkedIf(editing(display) && !display.wrapsOfSelection().isEmpty(), display.selectedWrap());
}

// ---- Cropping and new documents
// A rubber-band rectangle drawn with the rectangle-select tool.
State cropToRect(const Display &display, const QByteArray &, int)
{
    // The same rectangle test as in copy(), but here an object or text selection can't stand in
    // for it.
    return enabledIf(display.hasSelectionRect() && display.paletteItemSelectsRect());
}
State singleImage(const Display &display, const QByteArray &, int)
{
    return enabledIf(editing(display) && display.hasSingleImageSelected());
}

// ---- Text correction and redaction
State correctText(const Display &display, const QByteArray &, int) { return enabledIf(display.canCorrectText()); }
State redact(const Display &display, const QByteArray &, int) { return enabledIf(display.canRedact()); }
State imagesOnPage(const Display &display, const QByteArray &, int)
{
    // Wider than singleImage(): it also accepts what the display reports as containing images,
    // where that rule needs exactly one selected image.
    return enabledIf(editing(display) && display.hasSingleImageSelectedOrContainsImages());
}

} // namespace

const std::vector<Row> &rows()
{
    // Built once, on the first call, and shared by reference afterwards. A rule may serve several
    // selectors: moveToEndOfDocument uses pageDown, so it is disabled exactly when paging down is.
    // A new command needs a row here, or validate() returns no state for it.
    static const std::vector<Row> table{
        {"undo", undoRedo},
        {"redo", undoRedo},
        {"saveDocument", save},
        {"saveDocumentAs", withPage},
        {"mailDocument", withPage},
        {"saveToEvernote", withPage},
        {"printDocument", withPage},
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
        {"navigateBack", back},
        {"navigateForward", forward},
        {"viewPageNumbers", pageNumbers},
        {"moveToEndOfDocument", pageDown},
        {"moveToBeginningOfDocument", pageUp},
        {"centerSelectionInVisibleArea", centerSelection},
        {"setHighlightColor", highlight},
        {"removeHighlightColor", removeHighlight},
        {"makeWrap", wrap},
        {"alignLeft", alignment},
        {"alignRight", alignment},
        {"alignCenter", alignment},
        {"alignJustified", alignment},
        {"underline", underline},
        {"decreaseFontSize", fontSize},
        {"increaseFontSize", fontSize},
        {"pagesRightToLeft", rightToLeft},
        {"goToPage", withPage},
        {"rotateLeft", rotate},
        {"rotateRight", rotate},
        {"flipHorizontal", rotate},
        {"flipVertical", rotate},
        // ---- Cropping and new documents
        {"cropPageToSelection", cropToRect},
        {"cropDocumentToSelection", cropToRect},
        {"expandImage", singleImage},
        {"newFromSelection", whileEditing},
        {"newOnePageDocument", always},
        // ---- Text recognition
        {"doOCR", recognise},
        {"doOCRDocument", recognise},
        // ---- Text correction and redaction
        {"toolCorrectText", correctText},
        {"doCorrectText", correctText},
        {"doRedactBlock", redact},
        {"doRedactErase", redact},
        {"toolCropImage", singleImage},
        {"toolAdjustImage", singleImage},
        {"makeTransparent", singleImage},
        {"toolResampleImage", imagesOnPage},
        {"toolDeskewAndAdjust", imagesOnPage},
    };
    return table;
}

std::optional<State> validate(const JXFolivoDocDisplay &display, const QByteArray &selector, int tag)
{
    // The whole selector has to match, so saveDocument doesn't pick up the row of saveDocumentAs.
    // The first match wins, which makes a second row for the same selector useless.
    for (const Row &row : rows())
        if (selector == row.selector)
            return row.rule(display, selector, tag);
    // No value means that the table doesn't know the command, which callers must keep apart from a
    // state that is disabled.
    return std::nullopt;
}

bool hasObjectSelection(const JXFolivoDocDisplay &display)
{
    // While the palette item fills forms and selects text, selected objects don't count, which
    // also turns off delete, cut and the move commands.
    return !display.selection().empty() && !display.paletteItemFillsFormAndSelectsText();
}

bool clipboardOffersPaste()
{
    namespace types = JXFolivoPasteboardTypes;
    const QClipboard *clipboard = QGuiApplication::clipboard();
    // Both the clipboard and its data can be null; either case means there is nothing to paste.
    const QMimeData *data = clipboard ? clipboard->mimeData() : nullptr;
    if (!data)
        return false;
    // One known format is enough, so the order of the list has no effect on the result. Only the
    // presence of a format is tested; the data isn't read, so a paste can still find content it
    // can't use.
    for (const QString &type :
         {types::imprints(), types::pages(), types::pdf(), types::tiff(), types::png(), types::rtf(), types::rtfAlternative(),
          types::string(), types::stringUTF8(), types::filenames(), types::text(), types::bezier()})
        if (data->hasFormat(type))
            return true;
    return false;
}

// The order matters, as the fields are filled by position: up comes first, then down.
Segments pageUpDownSegments(const JXFolivoDocDisplay &display) { return {display.isPageUpOK(), display.isPageDownOK()}; }

// Zooming out is the first segment and zooming in the second.
Segments zoomSegments(const JXFolivoDocDisplay &display) { return {display.isZoomOutOK(), display.isZoomInOK()}; }

ToolStripState toolStripState(const JXFolivoDocDisplay &display)
{
    const bool onPage = editing(display);
    // A display without a scroll view is never scrollable, and its framing isn't consulted. The
    // other two flags both depend on there being an editing page.
    const bool scrollable = display.scrollView() && display.framing().isScrollable(QSizeF(display.size()));
    return {scrollable, onPage, onPage};
}

bool toolbarItemEnabled(const JXFolivoDocDisplay &display, const QString &identifier)
{
    // Printing from the toolbar needs an editing page, while the printDocument menu rule asks only
    // for a document with pages.
    if (identifier == u"toolbarPrint")
        return editing(display);
    // ---- Text correction and redaction
    if (identifier == u"toolbarCorrectText")
        return editing(display) && display.canCorrectText();
    // Unknown identifiers are enabled, unlike in validate(), so an item that needs a condition has
    // to be named above.
    return true;
}

} // namespace JXFolivoMenuRules
