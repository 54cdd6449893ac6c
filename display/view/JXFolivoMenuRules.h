#pragma once
// When the document view's menu and toolbar commands can act, as data: one row per command the
// view validates (its selector, as the menus name it, and its rule). A command without a row is
// not the view's to validate and goes on to the next handler (the application's delegate), so a
// command such as Quit is never disabled by the view. The first row of a selector wins.
//
// A rule reads the view's state only; it never changes it. Main thread only (the pasteboard
// rule reads the clipboard).
#include "JXFolivoDocDisplay.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace JXFolivoMenuRules {

using State = JXFolivoDocDisplay::MenuItemState;
// `selector` is the row's own (rows shared by several commands tell them apart by it); `tag` the
// menu item's.
using Rule = State (*)(const JXFolivoDocDisplay &display, const QByteArray &selector, int tag);

struct Row {
    const char *selector;
    Rule rule;
};

// The table, in order.
const std::vector<Row> &rows();
// The first row's answer for `selector`; nothing when no row names it.
std::optional<State> validate(const JXFolivoDocDisplay &display, const QByteArray &selector, int tag);

// Something is selected and the tool is not the one that selects text and fills in forms.
bool hasObjectSelection(const JXFolivoDocDisplay &display);
// The clipboard holds copied objects or pages, or a format a paste can insert.
bool clipboardOffersPaste();

// ---- Toolbar items ------------------------------------------------------------------------------
// Two-segment controls: which segments can act.
struct Segments {
    bool first = false;
    bool second = false;
};
// Page up (first) and page down (second): the same rules as the Page Up and Page Down keys.
Segments pageUpDownSegments(const JXFolivoDocDisplay &display);
// Zoom out (first) and zoom in (second).
Segments zoomSegments(const JXFolivoDocDisplay &display);
// The tool strip: the scroll item of the selection cell while the view can scroll, the
// rectangle-select item and the creation cells (groups 2 to 4) while a page is being edited.
struct ToolStripState {
    bool scrollItem = false;
    bool rectSelectItem = false;
    bool creationCells = false;
};
ToolStripState toolStripState(const JXFolivoDocDisplay &display);
// A plain toolbar item by identifier: "toolbarPrint" while a page is being edited,
// "toolbarCorrectText" while one is and the text can be corrected; any other known or unknown
// identifier is enabled.
bool toolbarItemEnabled(const JXFolivoDocDisplay &display, const QString &identifier);

} // namespace JXFolivoMenuRules
