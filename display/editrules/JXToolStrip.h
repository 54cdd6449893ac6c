#pragma once
// What the document view asks of the window's tool strip. The active tool lives in the strip:
// the group is the tag of its active cell, the item the tag of the menu item that cell shows.
// The view keeps no copy of the item and asks each time it needs it.
//
// The strip also follows the view: the view posts "toolbarTools" on the default notification
// centre with toolbar() as the sender and userInfo {"viewState": group, "menuState": item} or
// {"viewState": 0, "menuStateOnly": item}. A strip observing it activates the group's cell
// and, when that made another cell active, calls the view's toolbarTools() before the post
// returns; then it shows the item in the group's cell ("menuStateOnly" shows the item only).
// Delivery is synchronous, so a setter that posts sees the new tool state on its next line.
//
// Implemented by the toolbar's strip, and by the view itself while no strip is installed
// (JXFolivoTools::OwnStrip). Threads: the main thread only.
class JXToolStrip {
public:
    virtual ~JXToolStrip() = default;
    // The tag of the active cell: the tool group.
    virtual int currentFunction() const = 0;
    // The tag of the item the cell tagged `group` shows; -1 when there is no such cell.
    virtual int selectedItemTag(int group) const = 0;
    // Whether a cell is locked: a creation tool that stays chosen after an object is made.
    virtual bool isLocked() const = 0;
    // The sender of the "toolbarTools" posts the strip observes (the window's toolbar).
    virtual const void *toolbar() const = 0;
    // Makes `group` active showing `item` without posting or calling anything (tests, shots,
    // and a view putting its tool back after an undo). A strip that cannot be set so ignores it.
    virtual void choose(int group, int item) { (void)group, (void)item; }
};
