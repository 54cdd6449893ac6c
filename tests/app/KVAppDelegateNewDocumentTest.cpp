// New One-Page Document from the File menu, with or without a document open: each makes a window
// of its own, one blank page, edited, kept with the others.
#include "KVAppDelegate.h"

#include "JXFolivoApplication.h"
#include "JXFolivoDocument.h"
#include "JXFolivoDocumentWindow.h"
#include "JXNSMenuExtensions.h"
#include "KVDefaults.h"

#include <QAction>
#include <QMainWindow>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

TEST(KVAppDelegateNewDocumentTest, NewOnePageDocumentOpensAWindowFromTheWelcomeWindowAndFromADocument)
{
    jxFolivoStartApplication();
    QTemporaryDir dir;
    // The settings live in the temporary folder, so the run neither reads nor changes those of the
    // user.
    KVDefaults defaults(dir.filePath(QStringLiteral("settings.json")));
    defaults.setString(QStringLiteral("doNotOpenFileDialogAtStart"), QStringLiteral("TRUE"));
    auto delegate = std::make_unique<KVAppDelegate>(defaults);
    // The request for an untitled file comes before the end of launching, the order a launch
    // without documents follows.
    delegate->applicationShouldOpenUntitledFile();
    delegate->applicationDidFinishLaunching();
    QMainWindow *welcome = delegate->welcomeWindow();
    ASSERT_NE(welcome, nullptr);
    ASSERT_TRUE(delegate->documentWindows().isEmpty());

    // The command is looked up in the welcome window's own menu bar, since no document window
    // exists yet.
    QAction *fromWelcome = jxmenu::itemWithSelector(welcome->menuBar(), "newOnePageDocument");
    ASSERT_NE(fromWelcome, nullptr);
    fromWelcome->trigger();
    // Runs the event loop for a moment so that work the command left queued is done before windows
    // are counted.
    QTest::qWait(50);
    ASSERT_EQ(delegate->documentWindows().size(), 1);
    JXFolivoDocumentWindow *first = delegate->documentWindows().first();
    EXPECT_EQ(first->document()->pageCount(), 1u);
    EXPECT_TRUE(first->document()->isDocumentEdited());

    // The second document comes from the first one's menu bar and must add a window, not replace
    // the page.
    jxmenu::itemWithSelector(first->menuBar(), "newOnePageDocument")->trigger();
    QTest::qWait(50);
    ASSERT_EQ(delegate->documentWindows().size(), 2);
    for (JXFolivoDocumentWindow *window : delegate->documentWindows()) {
        EXPECT_EQ(window->document()->pageCount(), 1u);
        // New documents count as edited; clearing that leaves nothing to ask about when the
        // delegate goes.
        window->document()->updateChangeCount(JXDocumentChange::Cleared);
    }
    delegate.reset();
}
