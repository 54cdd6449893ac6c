#pragma once
// Walks over menus by the command their items send. An item's command is its "selector"
// (setSelector), the name the menu's dispatcher sends; a menu is a QMenu or the QMenuBar of a
// window (anything whose actions() are the items), and a submenu is an item's menu().
//
// Every walk is depth first in item order; an item is looked at before its submenu. Recursion
// follows submenus only, so a menu hung under one of its own items would recur without end:
// callers build trees.
//
// Threads: main thread only, as widgets are. Null menus are empty.
#include <QByteArray>
#include <QList>
#include <QString>

class QAction;
class QWidget;

namespace jxmenu {

QByteArray selector(const QAction *item);
void setSelector(QAction *item, const QByteArray &selector);

// Every title holding `from` gets every occurrence replaced by `to`, in submenus too; titles
// without it, and their shortcuts, are left as they were.
void replaceString(QWidget *menu, const QString &from, const QString &to);
// The first item sending `selector`, or null.
QAction *itemWithSelector(QWidget *menu, const QByteArray &selector);
// Removes the first item sending `selector` from `menu`; submenus met before it are scanned the
// same way, so at most one item goes from each menu visited. The item is deleted when `menu`
// owned it.
void removeItemWithSelector(QWidget *menu, const QByteArray &selector);
// Appends every item without a submenu that is not a separator.
void leafMenuItemsInto(QWidget *menu, QList<QAction *> &items);

// The nearest widget, starting with `view` and going up its parents, whose "tag" property is
// `tag`; null when none has it.
QWidget *superviewWithTag(QWidget *view, int tag);

} // namespace jxmenu
