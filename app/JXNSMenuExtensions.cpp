/*
 * Finds, renames, gathers and removes menu items by a command name stored on each action as a Qt
 * dynamic property. The walks share itemsOf, which turns a null menu into an empty list, so
 * recursion ends at an item without a submenu.
 */
#include "JXNSMenuExtensions.h"

#include <QAction>
#include <QMenu>
#include <QVariant>
#include <QWidget>

namespace jxmenu {

namespace {
const char *const kSelectorProperty = "selector";

QList<QAction *> itemsOf(QWidget *menu) { return menu ? menu->actions() : QList<QAction *>(); }
} // namespace

QByteArray selector(const QAction *item) { return item ? item->property(kSelectorProperty).toByteArray() : QByteArray(); }

void setSelector(QAction *item, const QByteArray &selector) { item->setProperty(kSelectorProperty, selector); }

void replaceString(QWidget *menu, const QString &from, const QString &to)
{
    if (from.isEmpty())
        return;
    for (QAction *item : itemsOf(menu)) {
        if (item->text().contains(from))
            item->setText(QString(item->text()).replace(from, to));
        if (QMenu *submenu = item->menu()) {
            if (submenu->title().contains(from))
                submenu->setTitle(QString(submenu->title()).replace(from, to));
            replaceString(submenu, from, to);
        }
    }
}

QAction *itemWithSelector(QWidget *menu, const QByteArray &wanted)
{
    for (QAction *item : itemsOf(menu)) {
        if (!item->isSeparator() && selector(item) == wanted)
            return item;
        if (QAction *found = itemWithSelector(item->menu(), wanted))
            return found;
    }
    return nullptr;
}

void removeItemWithSelector(QWidget *menu, const QByteArray &wanted)
{
    // The loop runs over its own copy of the action list, so taking an item out of the menu does
    // not disturb it.
    for (QAction *item : itemsOf(menu)) {
        if (!item->isSeparator() && selector(item) == wanted) {
            menu->removeAction(item);
            if (item->parent() == menu)
                delete item;
            // Ends the scan of this menu only: a caller one level up goes on with its next item.
            return;
        }
        if (item->menu())
            removeItemWithSelector(item->menu(), wanted);
    }
}

void leafMenuItemsInto(QWidget *menu, QList<QAction *> &items)
{
    for (QAction *item : itemsOf(menu)) {
        if (item->menu())
            leafMenuItemsInto(item->menu(), items);
        else if (!item->isSeparator())
            items.append(item);
    }
}

QWidget *superviewWithTag(QWidget *view, int tag)
{
    for (QWidget *candidate = view; candidate; candidate = candidate->parentWidget()) {
        bool ok = false;
        // A widget without the property converts to 0, so `ok` keeps a search for tag 0 from
        // stopping at an untagged widget.
        if (candidate->property("tag").toInt(&ok) == tag && ok)
            return candidate;
    }
    return nullptr;
}

} // namespace jxmenu
