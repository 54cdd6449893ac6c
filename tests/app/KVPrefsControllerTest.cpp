// The preferences window over three test panes 300, 200 and 250 pixels high
// (app/plugin/KVTestPreferencePane.cpp): loading on first show, the top edge kept as panes
// switch, the pane and frame kept across runs, and plug-ins that fail to load.
#include "AppDelegateFixture.h"
#include "KVDefaults.h"
#include "KVLog.h"
#include "KVNotificationCenter.h"
#include "KVPreferencePane.h"
#include "KVPrefsController.h"
#include "support/FolivoTestPaths.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QGuiApplication>
#include <QFile>
#include <QLineEdit>
#include <QMainWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

// Generated with the build's other paths (tests/CMakeLists.txt).
namespace FolivoTestPaths {
// Gives the folder with the built test panes as .so files, from which the controller loads its
// plug-ins.
QString testPreferencePanes();
}

namespace {

// The order is that of the toolbar and gives the indices used below: 0 is General with 300 pixels,
// 1 is OCR with 200, 2 is Update with 250.
const QStringList kTestPaneNames{QStringLiteral("KVTestPaneGeneral"), QStringLiteral("KVTestPaneOCR"), QStringLiteral("KVTestPaneUpdate")};

// Every call a test pane reports, as "General.willSelect".
struct PrefsPaneCalls {
    QStringList calls;
    // The handler writes into this object, so an instance has to stay where it is for as long as
    // it observes.
    KVObservation token = KVNotificationCenter::defaultCenter().observe(
        QStringLiteral("KVTestPreferencePaneCall"), nullptr, [this](const KVNotification &note) {
            calls << note.userInfo.value(QStringLiteral("pane")).toString() + u'.' + note.userInfo.value(QStringLiteral("call")).toString();
        });
    // Empties the list as it returns it, so each check sees only the calls since the last take.
    QStringList take() { return std::exchange(calls, {}); }
};

// One settings file and the controller built on it, which can be ended and made again to play
// several runs of the program. The controller is declared after the defaults it is given, so it is
// destroyed before them.
struct PrefsWindowFixture {
    QTemporaryDir dir;
    std::unique_ptr<KVDefaults> defaults = std::make_unique<KVDefaults>(dir.filePath(QStringLiteral("settings.json")));
    std::unique_ptr<KVPrefsController> controller;

    // Replaces the controller of an earlier call, so references to that one are dead afterwards.
    // To carry settings over, call quit first: run alone neither stores anything nor ends the old
    // controller before the new one is built.
    KVPrefsController &run(const QStringList &names = kTestPaneNames, const QString &folder = FolivoTestPaths::testPreferencePanes())
    {
        controller = std::make_unique<KVPrefsController>(*defaults, names, folder);
        return *controller;
    }
    // Ends the run as the program ends, and reads the settings as the next run does.
    void quit()
    {
        // The order counts: the controller stores its pane and frame, then goes before the
        // defaults it was built on are replaced, and those are synchronized before a new object
        // reads the same file.
        controller->applicationWillTerminate();
        controller.reset();
        defaults->synchronize();
        defaults = std::make_unique<KVDefaults>(dir.filePath(QStringLiteral("settings.json")));
    }
    // A switch of panes may still be resizing the window, so the geometry is read once that is
    // over. After five seconds a failure is recorded and the frame is returned as it then is.
    QRect settledFrame() const
    {
        EXPECT_TRUE(QTest::qWaitFor([this] { return !controller->isResizing(); }, 5000));
        return controller->prefsWindow()->geometry();
    }
};

TEST(KVPrefsControllerTest, PanesLoadOnFirstShowInOrderAndASwitchKeepsTheTopEdge)
{
    // Observing starts before the controller exists, so a pane loaded too early, during
    // construction, would be noticed.
    PrefsPaneCalls calls;
    PrefsWindowFixture fixture;
    KVPrefsController &controller = fixture.run();
    EXPECT_TRUE(controller.preferencePanes().empty());
    EXPECT_TRUE(calls.take().isEmpty());
    // The window before any pane is shown. Its height is the base to which each pane's own height
    // is added in the checks below.
    const QRect empty = controller.prefsWindow()->geometry();

    controller.preferences();
    // All panes load their views in the order of the names before the first is selected. The other
    // two hear nothing more until they are chosen.
    EXPECT_EQ(calls.take(), (QStringList{"General.loadMainView", "OCR.loadMainView", "Update.loadMainView", "General.willSelect",
                                         "General.didSelect"}));
    ASSERT_EQ(controller.preferencePanes().size(), 3u);
    EXPECT_EQ(controller.currentPreferenceIndex(), 0);
    const QList<QAction *> items = controller.toolbar()->actions();
    ASSERT_EQ(items.size(), 3);
    // Each item carries the index of its pane as data, the same number that currentPreferenceIndex
    // gives.
    for (int tag = 0; tag < 3; ++tag)
        EXPECT_EQ(items[tag]->data().toInt(), tag);
    EXPECT_EQ(items[0]->text(), "General");
    EXPECT_EQ(items[2]->objectName(), "KVTestUpdateToolbarItem");
    EXPECT_TRUE(items[0]->isChecked());
    const QRect general = fixture.settledFrame();
    // General adds its 300 pixels to the base height while the top edge stays, so the window grows
    // downwards.
    EXPECT_EQ(general.height(), empty.height() + 300);
    EXPECT_EQ(general.top(), empty.top());

    // 300 to 200: the window loses 100 at the bottom, its top and width stay.
    items[1]->trigger();
    // The pane being left is told first, so its settings are written before the next pane is told
    // to show.
    EXPECT_EQ(calls.take(), (QStringList{"General.didUnselect", "OCR.willSelect", "OCR.didSelect"}));
    const QRect ocr = fixture.settledFrame();
    EXPECT_EQ(ocr.height(), general.height() - 100);
    EXPECT_EQ(ocr.top(), general.top());
    EXPECT_EQ(ocr.width(), general.width());
    EXPECT_EQ(ocr.left(), general.left());
    EXPECT_TRUE(controller.prefsWindow()->findChild<QWidget *>(QStringLiteral("testPaneOCR"))->isVisible());
    EXPECT_FALSE(controller.prefsWindow()->findChild<QWidget *>(QStringLiteral("testPaneGeneral"))->isVisible());

    // By name, counting labelled items; an unknown name does nothing.
    controller.showPreferencePaneWithName(QStringLiteral("Update"));
    EXPECT_EQ(controller.currentPreferenceIndex(), 2);
    // Compared with General although OCR was shown in between: 250 is 50 less than 300, whatever
    // the path, so repeated switches do not add up to an error.
    EXPECT_EQ(fixture.settledFrame().height(), general.height() - 50);
    // Drops the calls made by the switch to Update, so the next take holds only what the unknown
    // name causes.
    calls.take();
    controller.showPreferencePaneWithName(QStringLiteral("Nothing"));
    EXPECT_EQ(controller.currentPreferenceIndex(), 2);
    EXPECT_TRUE(calls.take().isEmpty());
}

TEST(KVPrefsControllerTest, APaneWritesItsSettingsWhenLeftAndReadsThemWhenShown)
{
    PrefsPaneCalls calls;
    PrefsWindowFixture fixture;
    // The test panes keep their text in the shared defaults, not in the fixture's own, so the key
    // is removed at the end of the test.
    KVDefaults &shared = KVDefaults::standardUserDefaults();
    shared.setString(QStringLiteral("testPaneGeneral"), QStringLiteral("before"));
    KVPrefsController &controller = fixture.run();
    controller.showPreferencePaneWithIndex(0);
    auto *edit = controller.prefsWindow()->findChild<QWidget *>(QStringLiteral("testPaneGeneral"))->findChild<QLineEdit *>();
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->text(), "before");
    edit->setText(QStringLiteral("typed"));
    controller.showPreferencePaneWithIndex(1);
    EXPECT_EQ(shared.stringForKey(QStringLiteral("testPaneGeneral")), "typed");
    // Changed while the other pane shows. On return the pane has to read this value; keeping its
    // own text would leave typed in the field. The same line edit is read again, since a pane that
    // is left is hidden and not rebuilt.
    shared.setString(QStringLiteral("testPaneGeneral"), QStringLiteral("elsewhere"));
    controller.showPreferencePaneWithIndex(0);
    EXPECT_EQ(edit->text(), "elsewhere");
    // The window losing the keyboard makes the pane write its settings.
    calls.take();
    // Sent straight to the window, so the check does not depend on the window system really moving
    // the focus.
    QEvent deactivate(QEvent::WindowDeactivate);
    QCoreApplication::sendEvent(controller.prefsWindow(), &deactivate);
    EXPECT_EQ(calls.take(), QStringList{"General.didUnselect"});
    shared.removeObject(QStringLiteral("testPaneGeneral"));
}

TEST(KVPrefsControllerTest, QuitKeepsThePaneAndTheFrameTheWindowHasForTheNextRun)
{
    PrefsWindowFixture fixture;
    const QRect empty = fixture.run().prefsWindow()->geometry();
    fixture.controller->showPreferencePaneWithIndex(2);
    QRect shown = fixture.settledFrame();
    fixture.controller->prefsWindow()->move(shown.left() + 40, shown.top() + 30);
    // The geometry is read again after the move, because move places the window's frame while
    // geometry describes the area inside it.
    shown = fixture.controller->prefsWindow()->geometry();
    ASSERT_EQ(shown.height(), empty.height() + 250);
    fixture.quit();
    EXPECT_EQ(fixture.defaults->integerForKey(KVPrefsLastPane), 2);
    // The stored text has the form {{left, top}, {width, height}}, in the terms of geometry, so no
    // frame of the window system is counted.
    EXPECT_EQ(fixture.defaults->stringForKey(KVPrefsWindowFrame),
              QStringLiteral("{{%1, %2}, {%3, %4}}").arg(shown.left()).arg(shown.top()).arg(shown.width()).arg(shown.height()))
        << "the frame the window has, its pane included";

    // The next run opens on pane 2 where the window was, as large as it was.
    KVPrefsController &next = fixture.run();
    next.preferences();
    EXPECT_EQ(next.currentPreferenceIndex(), 2);
    EXPECT_TRUE(next.toolbar()->actions()[2]->isChecked());
    // The stored frame already holds the pane, so its height must not be added again. With a base
    // height h the result is h + 250, not h + 500.
    EXPECT_EQ(fixture.settledFrame(), shown);

    // Another pane first: it takes the stored pane's place under the same top edge.
    fixture.quit();
    fixture.run().showPreferencePaneWithIndex(0);
    // The stored height h + 250 gives up the 250 of the stored pane and takes the 300 of General:
    // h + 300, not h + 550.
    EXPECT_EQ(fixture.settledFrame(), QRect(shown.left(), shown.top(), shown.width(), empty.height() + 300));

    // A frame stored without its pane (as the toolbar alone) still grows by the pane shown.
    fixture.quit();
    fixture.defaults->setString(KVPrefsWindowFrame, QStringLiteral("{{%1, %2}, {%3, %4}}")
                                                        .arg(shown.left())
                                                        .arg(shown.top())
                                                        .arg(shown.width())
                                                        .arg(empty.height()));
    fixture.run().showPreferencePaneWithIndex(1);
    // The last pane stored is General with 300 pixels, but the frame is only h high, so there is
    // no pane height to take off. The 200 of OCR is just added: h + 200.
    EXPECT_EQ(fixture.settledFrame(), QRect(shown.left(), shown.top(), shown.width(), empty.height() + 200));

    // A quit before any pane was shown stores -1, which reads as the first pane.
    fixture.quit();
    fixture.run();
    fixture.quit();
    EXPECT_EQ(fixture.defaults->integerForKey(KVPrefsLastPane), -1);
    fixture.run().preferences();
    // The -1 replaced the 1 stored by the run before, so the pane last seen is forgotten and the
    // first one opens.
    EXPECT_EQ(fixture.controller->currentPreferenceIndex(), 0);
}

TEST(KVPrefsControllerTest, StoredPanesAndFramesThatDoNotFitAreIgnored)
{
    // An invalid lastPane or an empty frame leaves that key unset. shown is the index expected to
    // open, and frameUsed says whether the window starts at (10, 20) with 500 by 60 before any
    // pane is shown.
    struct Case {
        QVariant lastPane;
        QString frame;
        int shown;
        bool frameUsed;
    };
    // Indices past the last pane, 7 and INT_MAX, fall back to 0, while the text "1" still reads as
    // 1. A frame is refused for a height of 0, for text after its closing brace and for 1e300,
    // which fits no int; 10.4 is accepted and becomes 10.
    const Case cases[] = {
        {{}, {}, 0, false},
        {7, "{{10, 20}, {500, 0}}", 0, false},
        {-1, "{{10, 20}, {500, 60}}", 0, true},
        {QStringLiteral("1"), "{{10, 20}, {500, 60}} and more", 1, false},
        {1, "{{10.4, 20}, {500, 60}}", 1, true},
        {INT_MAX, "{{1e300, 20}, {500, 60}}", 0, false},
    };
    for (const Case &each : cases) {
        SCOPED_TRACE((each.frame + u' ' + each.lastPane.toString()).toStdString());
        PrefsWindowFixture fixture;
        if (each.lastPane.isValid())
            fixture.defaults->setObject(KVPrefsLastPane, each.lastPane);
        if (!each.frame.isEmpty())
            fixture.defaults->setString(KVPrefsWindowFrame, each.frame);
        KVPrefsController &controller = fixture.run();
        // Compared as two truth values because the place of a window whose stored frame is refused
        // is not known beforehand; it only has to differ from the stored one.
        EXPECT_EQ(controller.prefsWindow()->geometry() == QRect(10, 20, 500, 60), each.frameUsed);
        // Here -1 asks for the stored pane, or for the first one where no stored index fits.
        controller.showPreferencePaneWithIndex(-1);
        EXPECT_EQ(controller.currentPreferenceIndex(), each.shown);
        EXPECT_TRUE(controller.toolbar()->actions()[each.shown]->isChecked());
    }
}

TEST(KVPrefsControllerTest, PlugInsThatDoNotLoadAreLeftOutAndTheTagsStillMatch)
{
    PrefsWindowFixture fixture;
    QDir folder(fixture.dir.path());
    for (const QString &name : {QStringLiteral("KVTestPaneGeneral.so"), QStringLiteral("KVTestPaneUpdate.so")})
        ASSERT_TRUE(QFile::copy(QDir(FolivoTestPaths::testPreferencePanes()).filePath(name), folder.filePath(name)));
    QFile garbage(folder.filePath(QStringLiteral("Broken.so")));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    // The literal is split after \x7f because a hex escape takes in all hex digits that follow,
    // and E is one. The file begins with the four bytes that mark an ELF file, but what follows is
    // no library.
    garbage.write("\x7f" "ELF but nothing after it");
    garbage.close();
    // The capture begins before the panes are loaded, so the messages about both plug-ins are
    // caught.
    KVPDFLogCapture log;
    KVPrefsController &controller = fixture.run(
        {QStringLiteral("KVTestPaneGeneral"), QStringLiteral("Broken"), QStringLiteral("Missing"), QStringLiteral("KVTestPaneUpdate")},
        folder.path());
    controller.showPreferencePaneWithIndex(1);
    EXPECT_TRUE(log.contains(QStringLiteral("Broken was left out")));
    EXPECT_TRUE(log.contains(QStringLiteral("Missing was left out")));
    ASSERT_EQ(controller.preferencePanes().size(), 2u);
    const QList<QAction *> items = controller.toolbar()->actions();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[1]->text(), "Update");
    // Update is the fourth name but the second pane loaded. The indices close up over the two left
    // out, so 1 means Update in the list, on the toolbar and in the item's data alike.
    EXPECT_EQ(items[1]->data().toInt(), 1);
    EXPECT_EQ(controller.currentPreference()->label(), "Update");

    // No pane at all: nothing shows, nothing breaks.
    PrefsWindowFixture none;
    none.run({QStringLiteral("Missing")}, folder.path()).preferences();
    EXPECT_FALSE(none.controller->prefsWindow()->isVisible());
    // The index is -1 for as long as no pane is shown, so callers cannot use it on the list
    // without a check.
    EXPECT_EQ(none.controller->currentPreferenceIndex(), -1);
}

TEST(KVPrefsControllerTest, EscapeAndCtrlWCloseTheWindow)
{
    for (const QKeySequence &key : {QKeySequence(Qt::Key_Escape), QKeySequence(QStringLiteral("Ctrl+W"))}) {
        PrefsWindowFixture fixture;
        KVPrefsController &controller = fixture.run();
        QSignalSpy closed(&controller, &KVPrefsController::windowClosed);
        controller.preferences();
        // Qt matches a window's shortcuts against the active window, so the key is sent only after
        // the window has become active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(controller.prefsWindow()));
        QTest::keySequence(controller.prefsWindow(), key);
        EXPECT_FALSE(controller.prefsWindow()->isVisible());
        // wait counts only signals that arrive after it is called. If the window closed while the
        // key was handled, the signal is already in the spy and wait returns false, so the size is
        // checked as well.
        EXPECT_TRUE(closed.wait(2000) || closed.size() == 1);
    }
}

TEST(KVPrefsControllerTest, ByNameAPaneWithoutALabelIsSkippedAndTheOthersKeepTheirIndex)
{
    PrefsWindowFixture fixture;
    KVPrefsController &controller =
        fixture.run({QStringLiteral("KVTestPaneGeneral"), QStringLiteral("KVTestPaneUnlabelled"), QStringLiteral("KVTestPaneOCR")});
    controller.showPreferencePaneWithIndex(0);
    ASSERT_EQ(controller.preferencePanes().size(), 3u);
    ASSERT_TRUE(controller.toolbar()->actions()[1]->text().isEmpty());

    controller.showPreferencePaneWithName(QStringLiteral("OCR"));
    // OCR is the second labelled pane but the third of all. Counting labelled panes alone would
    // give 1 and show the unlabelled one.
    EXPECT_EQ(controller.currentPreferenceIndex(), 2);
    EXPECT_EQ(controller.currentPreference()->label(), "OCR");
    EXPECT_TRUE(controller.toolbar()->actions()[2]->isChecked());
    // Called for its wait alone, so that visibility is checked after the resizing is over.
    fixture.settledFrame();
    EXPECT_TRUE(controller.prefsWindow()->findChild<QWidget *>(QStringLiteral("testPaneOCR"))->isVisible());
    EXPECT_FALSE(controller.prefsWindow()->findChild<QWidget *>(QStringLiteral("testPaneUnlabelled"))->isVisible());

    // The unlabelled pane's empty label names nothing.
    controller.showPreferencePaneWithName(QString());
    EXPECT_EQ(controller.currentPreferenceIndex(), 2);
    controller.showPreferencePaneWithName(QStringLiteral("General"));
    EXPECT_EQ(controller.currentPreferenceIndex(), 0);
}

TEST(KVPrefsControllerTest, ThePaneShownRereadsItsSettingsWhenTheProgramBecomesActive)
{
    PrefsPaneCalls calls;
    PrefsWindowFixture fixture;
    KVDefaults &shared = KVDefaults::standardUserDefaults();
    shared.setString(QStringLiteral("testPaneOCR"), QStringLiteral("first"));
    KVPrefsController &controller = fixture.run();
    controller.showPreferencePaneWithIndex(1);
    auto *edit = controller.prefsWindow()->findChild<QWidget *>(QStringLiteral("testPaneOCR"))->findChild<QLineEdit *>();
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->text(), "first");
    calls.take();

    // Changed while the program was in the background (by another window of it, or by hand).
    shared.setString(QStringLiteral("testPaneOCR"), QStringLiteral("changed meanwhile"));
    // The signal is emitted by hand, so the program need not really lose and regain the desktop's
    // attention. Becoming inactive leaves the pane alone.
    emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_TRUE(calls.take().isEmpty());
    EXPECT_EQ(edit->text(), "first");
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    // willSelect comes without a didUnselect before it, which would have written the old text in
    // the field over the changed setting.
    EXPECT_EQ(calls.take(), QStringList{"OCR.willSelect"});
    EXPECT_EQ(edit->text(), "changed meanwhile");
    shared.removeObject(QStringLiteral("testPaneOCR"));

    // Before any pane was shown there is nothing to tell.
    fixture.controller.reset();
    // The first controller is gone by now. With its pane shown it would answer the signal below,
    // and the list of calls would not stay empty.
    PrefsWindowFixture unshown;
    unshown.run();
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_TRUE(calls.take().isEmpty());
}

// The program as it runs with the test panes installed under the names it ships.
struct PrefsDelegateFixture : DelegateFixture {
    QTemporaryDir plugins;
    // Links each built test pane under one of the program's own pane names, paired by position, so
    // index 1 is the OCR test pane whatever the program calls its second pane.
    PrefsDelegateFixture()
    {
        const QDir built(FolivoTestPaths::testPreferencePanes());
        const QStringList built3{QStringLiteral("KVTestPaneGeneral.so"), QStringLiteral("KVTestPaneOCR.so"), QStringLiteral("KVTestPaneUpdate.so")};
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(QFile::link(built.filePath(built3[i]), QDir(plugins.path()).filePath(KVPreferencePanes[i] + QStringLiteral(".so"))));
        // Set before the preferences are first shown, since the panes are loaded from the folder
        // at that point.
        delegate->setPluginsFolder(plugins.path());
    }
};

TEST(KVPrefsControllerTest, TheProgramEndsWhenThePreferencesWindowClosesLastAndOnlyThen)
{
    for (const bool welcomeShows : {false, true}) {
        SCOPED_TRACE(welcomeShows ? "welcome window open" : "nothing else open");
        PrefsDelegateFixture f;
        // The flag goes in before launching finishes, so that it can decide whether the welcome
        // window comes up.
        f.defaults.setFlag(QStringLiteral("welcomeVisible"), welcomeShows);
        f.delegate->applicationDidFinishLaunching();
        f.delegate->doPreferences();
        QMainWindow *window = f.delegate->prefsController()->prefsWindow();
        ASSERT_TRUE(window->isVisible());
        // Pane 1 is chosen so that the number stored later cannot be mistaken for the first pane,
        // which opens by itself.
        f.delegate->prefsController()->showPreferencePaneWithIndex(1);
        window->close();
        // The program ending stores the pane shown; a program that goes on stores nothing yet.
        if (welcomeShows) {
            // There is no event to wait for when nothing should happen, so the event loop runs for
            // a tenth of a second before the key is found absent.
            QTest::qWait(100);
            EXPECT_FALSE(f.defaults.contains(KVPrefsLastPane));
        } else {
            // The stored pane is the sign that the program is ending. It is polled because the
            // ending may follow only after close has returned.
            EXPECT_TRUE(QTest::qWaitFor([&] { return f.defaults.contains(KVPrefsLastPane); }, 5000));
            EXPECT_EQ(f.defaults.integerForKey(KVPrefsLastPane), 1);
        }
    }
}

} // namespace
