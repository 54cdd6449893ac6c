// Menu walks by command, and the search for an enclosing view by tag.
#include "JXNSMenuExtensions.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

#include <gtest/gtest.h>

namespace {
// Returns the new action so that a caller can chain onto it or keep it; the menu that made it
// stays its owner.
QAction *add(QMenu *menu, const QString &title, const QByteArray &selector)
{
    QAction *item = menu->addAction(title);
    jxmenu::setSelector(item, selector);
    return item;
}

// File (Open, Quit Folivo), View (Zoom > (In, Deeper > (Reset, About Folivo)), Folivo Tools).
struct Tree {
    // The bar owns the menus made through it, and they own their items, so the raw pointers below
    // stay valid as long as the Tree does.
    QMenuBar bar;
    QMenu *file, *view, *zoom, *deeper;
    QAction *deepAbout, *deepReset;
    Tree()
    {
        file = bar.addMenu(QStringLiteral("File"));
        add(file, QStringLiteral("Open…"), "openDocument")->setShortcut(QKeySequence(QStringLiteral("Ctrl+O")));
        file->addSeparator();
        add(file, QStringLiteral("Quit Folivo"), "terminate");
        view = bar.addMenu(QStringLiteral("View"));
        zoom = view->addMenu(QStringLiteral("Zoom"));
        add(zoom, QStringLiteral("In"), "zoomIn");
        deeper = zoom->addMenu(QStringLiteral("Deeper"));
        deepReset = add(deeper, QStringLiteral("Reset"), "reset");
        deepAbout = add(deeper, QStringLiteral("About Folivo"), "doAboutBox");
        add(view, QStringLiteral("Folivo Tools"), "doTools");
    }
};

// Lists titles depth first: an item, then at once the items of its submenu, then its next sibling.
// It takes a QWidget because a menu bar and a menu both give their items through
// QWidget::actions().
QStringList titles(QWidget *menu)
{
    QStringList all;
    for (QAction *item : menu->actions()) {
        if (item->isSeparator())
            continue;
        all << item->text();
        if (item->menu())
            all << titles(item->menu());
    }
    return all;
}
} // namespace

TEST(JXNSMenuExtensionsTest, ReplacingTheProductNameReachesEveryDepthAndLeavesOtherTitlesAlone)
{
    Tree tree;
    jxmenu::replaceString(&tree.bar, QStringLiteral("Folivo"), QStringLiteral("FolivoPro"));
    // The word stands at three depths here: in the File menu, in the View menu and in Deeper,
    // three menus below the bar. Titles without it must come back unchanged, the order included.
    EXPECT_EQ(titles(&tree.bar), (QStringList{"File", "Open…", "Quit FolivoPro", "View", "Zoom", "In", "Deeper", "Reset",
                                              "About FolivoPro", "FolivoPro Tools"}));
    // The shortcut is set on the action apart from its title, so rewriting titles must not drop
    // it.
    EXPECT_EQ(tree.file->actions().first()->shortcut(), QKeySequence(QStringLiteral("Ctrl+O")));
    // A menu without the word is left as it was.
    const QStringList before = titles(&tree.bar);
    jxmenu::replaceString(&tree.bar, QStringLiteral("Nowhere"), QStringLiteral("X"));
    EXPECT_EQ(titles(&tree.bar), before);
}

TEST(JXNSMenuExtensionsTest, FindingAnItemLooksTwoSubmenusDeepAndAnItemBeforeItsSubmenu)
{
    Tree tree;
    // This item is reached through View, Zoom and Deeper.
    EXPECT_EQ(jxmenu::itemWithSelector(&tree.bar, "doAboutBox"), tree.deepAbout);
    EXPECT_EQ(jxmenu::itemWithSelector(&tree.bar, "missing"), nullptr);
    // A null menu is accepted and gives no match.
    EXPECT_EQ(jxmenu::itemWithSelector(nullptr, "reset"), nullptr);
    // The same command in a menu and in its later submenu: the menu's own item comes first.
    QMenu *outer = tree.view;
    QAction *shallow = add(outer, QStringLiteral("Reset too"), "reset");
    // addAction puts the item last, after the Zoom submenu. Taking it out does not delete it, so
    // the same action can go back in at the front.
    outer->removeAction(shallow);
    outer->insertAction(outer->actions().first(), shallow);
    // Deeper still holds a "reset" item of its own, so the walk has to stop at the first match.
    EXPECT_EQ(jxmenu::itemWithSelector(&tree.bar, "reset"), shallow);
}

TEST(JXNSMenuExtensionsTest, RemovingTakesAtMostOneItemFromEachMenuVisited)
{
    Tree tree;
    // Two "reset" items in the deepest menu, one in the zoom menu after the deeper submenu.
    add(tree.deeper, QStringLiteral("Reset again"), "reset");
    add(tree.zoom, QStringLiteral("Zoom reset"), "reset");
    // Deeper holds Reset, About Folivo and Reset again, and loses the first match alone. Zoom then
    // loses Zoom reset, so one call removes two items.
    jxmenu::removeItemWithSelector(&tree.bar, "reset");
    EXPECT_EQ(titles(tree.deeper), (QStringList{"About Folivo", "Reset again"}));
    EXPECT_EQ(titles(tree.zoom), (QStringList{"In", "Deeper", "About Folivo", "Reset again"}))
        << "the zoom menu's own item is its match, taken";
}

TEST(JXNSMenuExtensionsTest, LeavesAreTheItemsWithoutSubmenusInOrder)
{
    Tree tree;
    QList<QAction *> leaves;
    jxmenu::leafMenuItemsInto(&tree.bar, leaves);
    QStringList names;
    for (QAction *item : leaves)
        names << item->text();
    // The separator in File adds no entry, and the titles View, Zoom and Deeper are missing
    // because those items open submenus.
    EXPECT_EQ(names, (QStringList{"Open…", "Quit Folivo", "In", "Reset", "About Folivo", "Folivo Tools"}));
}

TEST(JXNSMenuExtensionsTest, TheNearestViewWithTheTagIsFoundFromTheViewItself)
{
    // Parents are declared before their children, so the children are destroyed first and no
    // parent deletes a widget on the stack.
    QWidget outer, middle(&outer), inner(&middle);
    outer.setProperty("tag", 7);
    middle.setProperty("tag", 110);
    EXPECT_EQ(jxmenu::superviewWithTag(&inner, 110), &middle);
    // The search starts at the view passed in, so a view carrying the tag is its own answer.
    EXPECT_EQ(jxmenu::superviewWithTag(&middle, 110), &middle);
    EXPECT_EQ(jxmenu::superviewWithTag(&inner, 7), &outer);
    // An unset property reads as an invalid QVariant, which converts to 0; the search must tell
    // that apart from a stored 0.
    EXPECT_EQ(jxmenu::superviewWithTag(&inner, 0), nullptr) << "a view without a tag has none, not 0";
    EXPECT_EQ(jxmenu::superviewWithTag(nullptr, 7), nullptr);
}
