// The inspector as the application keeps it: the View menu's items and check marks, the
// toolbar's Info item, the settings every new object takes, and the panel reopened where and as
// it was at the last quit.
#include "KVAppDelegate.h"

#include "AppDelegateFixture.h"
#include "JXColorAttributesView.h"
#include "JXColorWellFillStroke.h"
#include "JXColorWellGradientView.h"
#include "JXFolivoDocDisplay.h"
#include "JXFolivoDocumentWindow.h"
#include "JXFolivoDocument.h"
#include "JXFolivoImprint.h"
#include "JXPropertiesPanel.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"

#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Validates the item as its menu does when it opens: enabled, and checked as it then shows.
std::pair<bool, bool> shownInspectorItem(QMainWindow *window, const QByteArray &selector)
{
    QAction *found = item(window, selector);
    // A selector that no action carries reads as disabled and unchecked. In the second value an
    // absent item therefore looks like an unmarked one, and only a true value proves that the item
    // was found.
    if (!found)
        return {false, false};
    // The check marks are brought up to date by aboutToShow, which a menu emits as it opens, so it
    // is emitted by hand before the item is read. An item whose parent is not a QMenu is read as
    // it stands.
    if (auto *menu = qobject_cast<QMenu *>(found->parent()))
        emit menu->aboutToShow();
    return {found->isEnabled(), found->isChecked()};
}

// Writes a one-page PDF into the fixture's folder and opens it through the delegate. Callers check
// the window for null before they use it.
JXFolivoDocumentWindow *openInspected(DelegateFixture &f, const QString &name)
{
    return f.delegate->openDocument(writeFile(f.dir, name, PdfBuilder::withPages(1, "/MediaBox [0 0 612 792]").build()), true);
}

} // namespace

TEST(KVAppInspectorTest, ViewItemsShowSwitchAndToggleTheInspectorAndMarkWhatShows)
{
    DelegateFixture f;
    JXFolivoDocumentWindow *window = openInspected(f, QStringLiteral("inspect.pdf"));
    ASSERT_TRUE(window);
    JXPropertiesPanel *panel = f.delegate->propertiesPanel();
    ASSERT_TRUE(panel);
    ASSERT_FALSE(panel->isVisible());
    const QByteArray categories[] = {"doProperties", "doTools", "doTextProps", "doForms", "doDocInfo"};
    // Gives six marks: the Inspector item first, then the five categories in the array's order, so
    // category n sits at position n + 1. With category 1, doTools, showing, the marks at positions
    // 0 and 1 + 1 = 2 are true and the rest false.
    const auto checks = [&] {
        std::vector<bool> marks{shownInspectorItem(window, "doInspector").second};
        for (const QByteArray &selector : categories)
            marks.push_back(shownInspectorItem(window, selector).second);
        return marks;
    };
    EXPECT_EQ(checks(), (std::vector<bool>{false, false, false, false, false, false}));
    EXPECT_TRUE(shownInspectorItem(window, "doForms").first) << "always enabled";

    // The action goes straight to the delegate's dispatch together with its window, so no menu has
    // to be open. No category was chosen before, and the panel comes up on doProperties.
    f.delegate->dispatch(item(window, "doInspector"), window);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_FALSE(panel->isActiveWindow()) << "shown without taking the keyboard";
    EXPECT_EQ(checks(), (std::vector<bool>{true, true, false, false, false, false}));

    // Another category: switched to, still shown.
    f.delegate->dispatch(item(window, "doTools"), window);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->category(), 1);
    EXPECT_EQ(checks(), (std::vector<bool>{true, false, true, false, false, false}));
    // The same one again: hidden, and nothing is marked.
    f.delegate->dispatch(item(window, "doTools"), window);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(checks(), (std::vector<bool>{false, false, false, false, false, false}));
    // Hidden, any category item shows it.
    f.delegate->dispatch(item(window, "doDocInfo"), window);
    // One category item does two things here: it shows the panel and moves it from category 1,
    // where it was hidden, to 4, the index of doDocInfo in the array above.
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->category(), 4);

    // The toolbar's Info item toggles it.
    window->docDisplay()->toolbarInfo();
    EXPECT_FALSE(panel->isVisible());
    window->docDisplay()->toolbarInfo();
    EXPECT_TRUE(panel->isVisible());
}

TEST(KVAppInspectorTest, EveryWindowsViewGivesNewObjectsTheInspectorsSettings)
{
    DelegateFixture f;
    JXFolivoDocumentWindow *window = openInspected(f, QStringLiteral("settings.pdf"));
    ASSERT_TRUE(window);
    JXPropertiesPanel *panel = f.delegate->propertiesPanel();
    // The colour is set on the panel's stroke well alone. Nothing is set on the view itself, so
    // the new object can get the green only through the link between panel and view.
    panel->colorAttributesView()->strokeColorWell()->takeColorFromPanel(QColor(0, 160, 0));
    JXFolivoDocDisplay &display = *window->docDisplay();
    ASSERT_TRUE(display.chooseTool(3, 100));
    // The rectangle is null, so the two points are the only coordinates given: 60 apart across and
    // 40 apart in height, well inside the 612 by 792 page.
    std::shared_ptr<JXFolivoImprint> item = display.createFromPaletteItemInRect(QRectF(), QPointF(100, 500), QPointF(160, 540));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->color(), QColor(0, 160, 0));
}

TEST(KVAppInspectorTest, ThePanelReopensAtStartWhereAndAsItWasAtQuit)
{
    QTemporaryDir dir;
    // The folder and the defaults are declared outside the inner block and outlive both delegates,
    // so what the first run stores at quit is what the second starts from.
    KVDefaults defaults(dir.filePath(QStringLiteral("settings.json")));
    jxFolivoStartApplication();
    QPoint placed;
    {
        // The block ends this delegate before the second is made; two runs of the program do not
        // overlap on the same settings either.
        KVAppDelegate delegate(defaults);
        delegate.applicationDidFinishLaunching();
        delegate.doInspectorCategory(2);
        JXPropertiesPanel *panel = delegate.propertiesPanel();
        ASSERT_TRUE(panel->isVisible());
        panel->move(140, 90);
        // Read back after the move instead of taken as (140, 90): move counts the window's frame
        // and geometry leaves it out, and the second run is compared by geometry.
        placed = panel->geometry().topLeft();
        // Quitting both stores the state and closes the panel. The visibility stored has to be the
        // one from before the closing, TRUE here, although the panel is hidden right afterwards.
        delegate.applicationWillTerminate();
        EXPECT_EQ(defaults.stringForKey(QStringLiteral("propertiesVisible")), QStringLiteral("TRUE"));
        EXPECT_EQ(defaults.stringForKey(QStringLiteral("infoCategory")), QStringLiteral("2"));
        EXPECT_FALSE(panel->isVisible()) << "closed at quit";
    }
    KVAppDelegate delegate(defaults);
    delegate.applicationDidFinishLaunching();
    JXPropertiesPanel *panel = delegate.propertiesPanel();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->geometry().topLeft(), placed);
    // The category comes back later than position and visibility, so it is polled for up to a
    // second. The result of the wait is left unchecked because the next line reports the category
    // actually found.
    QTest::qWaitFor([panel] { return panel->category() == 2; }, 1000);
    EXPECT_EQ(panel->category(), 2) << "restored a moment after start";

    // Quit with it hidden: the next start leaves it hidden.
    panel->setIsVisible(false);
    delegate.applicationWillTerminate();
    // FALSE replaces the TRUE that the first quit stored under the same key.
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("propertiesVisible")), QStringLiteral("FALSE"));
}
