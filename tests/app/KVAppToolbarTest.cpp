// The document toolbar seen from the menus: with the tools item taken off the toolbar, the Tools
// menu still chooses the view's tool, and an item put back takes over where the menu left off.
#include "KVAppDelegate.h"

#include "JXFolivoApplication.h"
#include "JXFolivoDocDisplay.h"
#include "JXFolivoDocumentWindow.h"
#include "JXFolivoToolbar.h"
#include "JXFunctionButtonView.h"
#include "JXNSMenuExtensions.h"
#include "KVDefaults.h"
#include "support/PdfBuilder.h"

#include <QAction>
#include <QFile>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Searches all actions below the menu bar, at any depth, by the selector attached to them, so
// titles and their translation do not matter. The first match wins; null means that there is none.
QAction *menuItem(QMainWindow *window, const QByteArray &selector)
{
    for (QAction *item : window->menuBar()->findChildren<QAction *>())
        if (jxmenu::selector(item) == selector)
            return item;
    return nullptr;
}

} // namespace

TEST(KVAppToolbarTest, WithoutTheToolsItemTheToolsMenuStillChoosesTheTool)
{
    jxFolivoStartApplication();
    QTemporaryDir dir;
    // The toolbar's list of items lives in the shared standard defaults, while the delegate gets a
    // store of its own in the temporary folder.
    KVDefaults &standard = KVDefaults::standardUserDefaults();
    const QString key = JXFolivoToolbar::configurationKey();
    standard.setBool(QStringLiteral("upgradetoolbar"), true);
    QStringList without = JXFolivoToolbar::defaultItemIdentifiers();
    without.removeAll(QStringLiteral("toolbarTools"));
    // Stored before the delegate and the window exist, so that the window's toolbar is built
    // without the tools item from the start.
    JXFolivoToolbar::storeItemIdentifiers(standard, without);

    KVDefaults defaults(dir.filePath(QStringLiteral("settings.json")));
    auto delegate = std::make_unique<KVAppDelegate>(defaults);
    const QString path = dir.filePath(QStringLiteral("doc.pdf"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(PdfBuilder::withPages(2).build());
    file.close();
    JXFolivoDocumentWindow *window = delegate->openDocument(path, true);
    ASSERT_NE(window, nullptr);
    QTest::qWait(50);
    ASSERT_FALSE(window->toolbar()->itemIdentifiers().contains(QStringLiteral("toolbarTools")));
    JXFolivoDocDisplay *display = window->docDisplay();

    struct Step {
        const char *selector;
        int group;
        int tag;
    };
    // Text, edit and text again: the third step shows that the menu can also go back, and it
    // leaves tag 3 chosen for the check after the loop.
    for (const Step &step : {Step{"toolSelectText", 0, 3}, Step{"toolEdit", 0, 1}, Step{"toolSelectText", 0, 3}}) {
        SCOPED_TRACE(step.selector);
        QAction *item = menuItem(window, step.selector);
        ASSERT_NE(item, nullptr);
        item->trigger();
        EXPECT_EQ(display->toolState(), step.group);
        EXPECT_EQ(display->toolItemTag(), step.tag);
    }

    // Put back, the item shows the tool the menu chose.
    JXFolivoToolbar::storeItemIdentifiers(standard, JXFolivoToolbar::defaultItemIdentifiers());
    // This is still the window opened without the item; storing the new list is enough for its
    // toolbar to have a tools view.
    ASSERT_NE(window->toolbar()->toolsView(), nullptr);
    EXPECT_EQ(window->toolbar()->toolsView()->selectedItemTag(0), 3);
    // The list is in the shared defaults, so it is removed here; otherwise later tests in the same
    // process would find it.
    standard.removeObject(key);
    window->close();
    delegate.reset();
}
