// The delegate as the user meets it: start-up windows and settings, the menus the windows carry,
// and documents opened, closed with the save question, and reverted.
#include "KVAppDelegate.h"

#include "JXFolivoApplication.h"
#include "JXFolivoDocDisplay.h"
#include "JXFolivoDocument.h"
#include "JXFolivoAnnotationLink.h"
#include "JXFolivoDocumentWindow.h"
#include "JXFolivoImprint.h"
#include "JXFolivoPage.h"
#include "JXFolivoTextImprint.h"
#include "JXFolivoThumbDisplay.h"
#include "JXFolivoLinkOpener.h"
#include "JXLibraryBuiltins.h"
#include "JXNSMenuExtensions.h"
#include "KVPDFImprint.h"
#include "KVUndoManager.h"
#include "KVDefaults.h"
#include "KVProcess.h"
#include "AppDelegateFixture.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QClipboard>
#include <QFileDialog>
#include <QImage>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>

namespace {
// Adds a launch without documents to the shared fixture. The untitled-file request must come
// before the end of launching: a test that leaves it out stands for a launch with documents and
// gets no open panel.
struct Fixture : DelegateFixture {
    void launchWithoutFiles()
    {
        delegate->applicationShouldOpenUntitledFile();
        delegate->applicationDidFinishLaunching();
    }
};

// Opens the menu holding `selector` (validating it) and answers whether the item is enabled.
bool enabledWhenShown(QMainWindow *window, const QByteArray &selector)
{
    // A window without the item counts as not enabled, so a true answer proves both that the item
    // exists and that it can act.
    QAction *found = item(window, selector);
    if (!found)
        return false;
    auto *menu = qobject_cast<QMenu *>(found->parent());
    // Emitting aboutToShow runs the validation a real opening would, without a popup on screen.
    // Titles and check marks are refreshed by it too, so tests call this helper before they read
    // either.
    if (menu)
        emit menu->aboutToShow();
    return found->isEnabled();
}

// Answers the next blocking box with the button of that text, recording its message.
void answerNextBox(const QString &button, QString *message)
{
    // A message box run modally keeps its caller waiting in a nested event loop, so the answer has
    // to be set up beforehand. The timer fires inside that loop, looks for the box, and tries
    // again 50 ms later if none is up. The caller's string must outlive the timer, which writes to
    // it.
    auto *timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, timer, [timer, button, message] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        *message = box->text();
        // The label must match exactly, the curly apostrophe in Don’t Save included. The first box
        // seen ends the timer, so each expected box needs its own call.
        for (QAbstractButton *candidate : box->buttons())
            if (candidate->text() == button)
                candidate->click();
        timer->deleteLater();
    });
    timer->start(50);
}

// Writes a PDF of the given number of pages and returns its path. Tests that give no number rely
// on the two pages when they check pageCount().
QString pdf(const QTemporaryDir &dir, const QString &name, int pages = 2)
{
    // The page box is US Letter: 612 by 792 points is 8.5 by 11 inches at 72 points to the inch.
    return writeFile(dir, name, PdfBuilder::withPages(pages, "/MediaBox [0 0 612 792]").build());
}
} // namespace

TEST(KVAppDelegateTest, TheOpenPanelOffersImageTypesButEncapsulatedPostScriptAndAddsTheDocumentTypes)
{
    // The list mixes letter case and entries with a leading apostrophe to show that both forms are
    // dropped. "xeps" stays, so containing "eps" is not enough to be left out.
    const QList<QByteArray> formats{"bmp", "eps", "epsf", "EPSI", "'ep", "'EPS", "jpeg", "png", "pdf", "xeps"};
    EXPECT_EQ(KVAppDelegate::openPanelFileTypes(formats),
              (QStringList{"bmp", "jpeg", "png", "pdf", "xeps", "doc", "docx", "xml"}));
    // With no image formats the document types still come, pdf among them. In the list above pdf
    // keeps its place after png and is not added a second time.
    EXPECT_EQ(KVAppDelegate::openPanelFileTypes({}), (QStringList{"pdf", "doc", "docx", "xml"}));
}

TEST(KVAppDelegateTest, TheWelcomeWindowIsCentredAcrossWithItsCentreAThirdDown)
{
    // Across: (1400 - 600) / 2 = 400 from the left edge. Down: a third of 900 is 300, less half
    // the window's 400, plus the screen area's top of 30, which gives 130.
    EXPECT_EQ(KVAppDelegate::welcomeWindowOrigin(QRect(0, 30, 1400, 900), QSize(600, 400)), QPoint(400, 30 + 300 - 200));
    // The result is not held inside the screen: 600 / 3 - 600 / 2 = -100 puts the top of a window
    // as tall as the area above its edge.
    EXPECT_EQ(KVAppDelegate::welcomeWindowOrigin(QRect(100, 0, 800, 600), QSize(800, 600)), QPoint(100, -100));
}

TEST(KVAppDelegateTest, AFirstLaunchRemovesOnlyTheOldToolbarLayoutAndALaterOneNothing)
{
    Fixture f;
    f.defaults.setString(QStringLiteral("NSToolbar Configuration FolivoDocToolbar"), QStringLiteral("old"));
    f.defaults.setString(QStringLiteral("NSToolbar Configuration Folivo5DocToolbar"), QStringLiteral("current"));
    f.defaults.setString(QStringLiteral("zoom"), QStringLiteral("2"));
    // No last version is stored yet, which is what makes this a first launch. The key for the
    // current toolbar differs from the old one by a single digit, so the removal must go by the
    // whole key.
    f.delegate->checkForNewVersionLaunched();
    EXPECT_FALSE(f.defaults.contains(QStringLiteral("NSToolbar Configuration FolivoDocToolbar")));
    EXPECT_EQ(f.defaults.stringForKey(QStringLiteral("NSToolbar Configuration Folivo5DocToolbar")), QStringLiteral("current"));
    EXPECT_EQ(f.defaults.stringForKey(QStringLiteral("zoom")), QStringLiteral("2"));

    // A stored version, whichever it is, makes the next check a later launch, and the old key put
    // back must survive it.
    f.defaults.setString(KVAppLastVersionLaunchedPref, QStringLiteral("5.0.2"));
    f.defaults.setString(QStringLiteral("NSToolbar Configuration FolivoDocToolbar"), QStringLiteral("again"));
    f.delegate->checkForNewVersionLaunched();
    EXPECT_TRUE(f.defaults.contains(QStringLiteral("NSToolbar Configuration FolivoDocToolbar")));
}

TEST(KVAppDelegateTest, ALaunchWithoutDocumentsShowsTheOpenPanelOnceAfterLaunchingUnlessTurnedOff)
{
    {
        // Each case has a block of its own, so its delegate and settings are gone before the next
        // case starts.
        Fixture f;
        f.delegate->applicationShouldOpenUntitledFile();
        EXPECT_EQ(f.delegate->openPanel(), nullptr) << "not before launching has finished";
        f.delegate->applicationDidFinishLaunching();
        ASSERT_NE(f.delegate->openPanel(), nullptr);
        QFileDialog *panel = f.delegate->openPanel();
        EXPECT_TRUE(panel->isVisible());
        // The panel must not be modal, because the welcome window is shown beside it and has to
        // stay usable.
        EXPECT_FALSE(panel->isModal());
        EXPECT_TRUE(f.delegate->showOnLaunchDialogButton()->isChecked());
        EXPECT_TRUE(f.delegate->showOnLaunchDialogButton()->text().contains(QStringLiteral("FolivoPro")));
        // A second check in the same run must neither build another panel nor replace this one.
        f.delegate->checkShouldOpenOpenFileDialog();
        EXPECT_EQ(f.delegate->openPanel(), panel) << "once per run";
        // Leaving the box on stores nothing; the welcome window shows too (absent counts as show).
        panel->reject();
        // The box is read as the panel closes. Left on, it writes no setting, and an absent
        // setting shows the panel at the next launch as well.
        EXPECT_FALSE(f.defaults.contains(QStringLiteral("doNotOpenFileDialogAtStart")));
        ASSERT_NE(f.delegate->welcomeWindow(), nullptr);
        EXPECT_TRUE(f.delegate->welcomeWindow()->isVisible());
    }
    {
        Fixture f;
        f.launchWithoutFiles();
        f.delegate->showOnLaunchDialogButton()->setChecked(false);
        f.delegate->openPanel()->reject();
        // What is stored is the state of the box, not what the key's name says: FALSE means the
        // panel stays away, as the loop below shows.
        EXPECT_EQ(f.defaults.stringForKey(QStringLiteral("doNotOpenFileDialogAtStart")), QStringLiteral("FALSE"));
    }
    // The stored word is compared without regard to case, so settings spelled differently still
    // count.
    for (const char *stored : {"FALSE", "false", "False"}) {
        SCOPED_TRACE(stored);
        Fixture f;
        f.defaults.setString(QStringLiteral("doNotOpenFileDialogAtStart"), QString::fromLatin1(stored));
        f.launchWithoutFiles();
        EXPECT_EQ(f.delegate->openPanel(), nullptr);
    }
    {
        // A launch with documents.
        Fixture f;
        // Without the untitled-file request first, the delegate takes it that documents are being
        // opened and leaves the panel out.
        f.delegate->applicationDidFinishLaunching();
        EXPECT_EQ(f.delegate->openPanel(), nullptr);
    }
}

TEST(KVAppDelegateTest, MenusCarryTheEditionNameUseCtrlAndValidateAgainstOpenDocuments)
{
    Fixture f;
    // FALSE keeps the open panel away, which leaves the welcome window in front for the menu
    // checks.
    f.defaults.setString(QStringLiteral("doNotOpenFileDialogAtStart"), QStringLiteral("FALSE"));
    f.launchWithoutFiles();
    QMainWindow *welcome = f.delegate->welcomeWindow();
    ASSERT_NE(welcome, nullptr);
    ASSERT_NE(welcome->menuBar(), nullptr);
    // The menus must show the edition's name in place of the plain product name before the user
    // sees them.
    EXPECT_EQ(item(welcome, "terminate")->text(), QStringLiteral("Quit FolivoPro"));
    EXPECT_EQ(item(welcome, "doAboutBox")->text(), QStringLiteral("About FolivoPro"));
    EXPECT_EQ(item(welcome, "saveDocumentAs")->text(), QStringLiteral("Save As…"));
    EXPECT_EQ(item(welcome, "saveDocumentAs")->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    EXPECT_EQ(item(welcome, "doOCRDocument")->shortcut(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_O));
    EXPECT_EQ(item(welcome, "delete")->shortcut(), QKeySequence(Qt::Key_Delete));
    // No document: the document commands are off, the others on; Close closes the front window,
    // which is the welcome window.
    EXPECT_TRUE(enabledWhenShown(welcome, "performClose"));
    EXPECT_FALSE(enabledWhenShown(welcome, "toggleViewDrawer"));
    EXPECT_FALSE(enabledWhenShown(welcome, "saveDocument"));
    EXPECT_EQ(item(welcome, "mailDocument")->text(), QStringLiteral("Mail Document…"));
    EXPECT_FALSE(enabledWhenShown(welcome, "mailDocument"));
    EXPECT_EQ(item(welcome, "saveToEvernote")->text(), QStringLiteral("Save to Evernote…"));
    EXPECT_FALSE(enabledWhenShown(welcome, "saveToEvernote"));
    EXPECT_TRUE(enabledWhenShown(welcome, "openDocument"));
    EXPECT_TRUE(enabledWhenShown(welcome, "doLibrary"));
    // The item is enabled and unchecked at once: enabled because the library can be opened,
    // unchecked because it is not open.
    EXPECT_FALSE(item(welcome, "doLibrary")->isChecked()) << "no library panel is shown";

    const QString file = pdf(f.dir, QStringLiteral("two.pdf"));
    // The welcome window stays open beside the new one, so the checks below can compare two menu
    // bars in one run.
    JXFolivoDocumentWindow *window = f.delegate->openDocument(file, true);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(enabledWhenShown(window, "performClose"));
    // The sidebar shows: the item hides it, and says so.
    ASSERT_TRUE(window->docDisplay()->drawerIsOpen());
    EXPECT_TRUE(enabledWhenShown(window, "toggleViewDrawer"));
    // The title was refreshed by the validation on the line before; read without it, it could
    // still tell of the earlier state.
    EXPECT_EQ(item(window, "toggleViewDrawer")->text(), QStringLiteral("Hide Sidebar"));
    window->docDisplay()->toggleViewDrawer();
    EXPECT_TRUE(enabledWhenShown(window, "toggleViewDrawer"));
    EXPECT_EQ(item(window, "toggleViewDrawer")->text(), QStringLiteral("Show Sidebar"));
    EXPECT_TRUE(enabledWhenShown(window, "saveDocumentAs"));
    EXPECT_TRUE(enabledWhenShown(window, "mailDocument"));
    EXPECT_TRUE(enabledWhenShown(window, "saveToEvernote"));
    EXPECT_FALSE(enabledWhenShown(window, "revertDocumentToSaved")) << "nothing to revert";
    // Validation goes by the window whose menu is shown, so an open document elsewhere does not
    // enable the item here.
    EXPECT_FALSE(enabledWhenShown(welcome, "toggleViewDrawer")) << "the welcome window has no sidebar";
    // Opening the same path again has to return the same window pointer.
    EXPECT_EQ(f.delegate->openDocument(file, true), window) << "a file already open is brought forward, not opened again";
    window->close();
}

TEST(KVAppDelegateTest, TheToolsMenuChoosesEachToolAndChecksTheCurrentOne)
{
    Fixture f;
    f.defaults.setString(QStringLiteral("doNotOpenFileDialogAtStart"), QStringLiteral("FALSE"));
    f.launchWithoutFiles();
    QMainWindow *welcome = f.delegate->welcomeWindow();
    ASSERT_NE(welcome, nullptr);
    // The tools need a document view, and the welcome window has none.
    EXPECT_FALSE(enabledWhenShown(welcome, "toolEdit")) << "no page is being edited";

    JXFolivoDocumentWindow *window = f.delegate->openDocument(pdf(f.dir, QStringLiteral("tools.pdf")), true);
    ASSERT_NE(window, nullptr);
    JXFolivoDocDisplay *display = window->docDisplay();
    ASSERT_NE(display, nullptr);
    EXPECT_TRUE(enabledWhenShown(window, "toolEdit"));
    EXPECT_TRUE(item(window, "toolEdit")->isChecked());
    // The oval is the shapes submenu's item of tag 101; the command takes the item's tag.
    QList<QAction *> shapes;
    // The rectangle item's parent is the shapes submenu, so its siblings are the whole list of
    // built-in shapes.
    for (QAction *candidate : item(window, "toolShapeItem")->parentWidget()->actions())
        shapes.push_back(candidate);
    // The shapes share one command name, so the tag kept in the action's data is what tells them
    // apart.
    auto oval = std::find_if(shapes.begin(), shapes.end(), [](QAction *a) { return a->data().toInt() == 101; });
    ASSERT_NE(oval, shapes.end());
    EXPECT_EQ((*oval)->text(), QStringLiteral("Oval"));
    // Each built-in shape is listed with its picture, drawn from its path.
    const std::vector<QImage> &pictures = JXLibraryBuiltins::globalBuiltinsLibraryIcons();
    // One item for each picture; a shape added to the library without a menu item, or the other
    // way round, stops the test here.
    ASSERT_EQ(shapes.size(), qsizetype(pictures.size()));
    for (QAction *shape : shapes) {
        // A tag is the shape's index plus kFirstTag, so subtracting it gives the place in the
        // picture list.
        const int index = shape->data().toInt() - JXLibraryBuiltins::kFirstTag;
        // Checked before the index is used, since a tag below kFirstTag would give a negative one.
        ASSERT_TRUE(index >= 0 && size_t(index) < pictures.size()) << index;
        EXPECT_EQ(shape->text(), JXLibraryBuiltins::builtinTitle(index));
        ASSERT_FALSE(shape->icon().isNull()) << index;
        // The icon is drawn at the picture's own size and brought to one pixel format, because
        // QImage's comparison needs equal size and format before it looks at the pixels.
        EXPECT_EQ(
            shape->icon().pixmap(pictures[size_t(index)].size()).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
            pictures[size_t(index)]);
    }
    EXPECT_TRUE(enabledWhenShown(window, "toolShapeItem"));
    (*oval)->trigger();
    EXPECT_TRUE(display->paletteItemIsShapeTool(101));
    // Choosing a tool does not show the menu, so it is validated once more before the check marks
    // are read.
    EXPECT_TRUE(enabledWhenShown(window, "toolShapeItem"));
    EXPECT_TRUE((*oval)->isChecked());
    EXPECT_FALSE(item(window, "toolShapeItem")->isChecked()) << "the rectangle is not the tool";
    EXPECT_TRUE(enabledWhenShown(window, "toolEdit"));
    // The edit tool was checked at the start; choosing a shape must take its mark away, so one
    // tool is shown as current.
    EXPECT_FALSE(item(window, "toolEdit")->isChecked());
    item(window, "toolComment")->trigger();
    EXPECT_TRUE(display->paletteItemIsFreeTextTool());
    window->close();
}

TEST(KVAppDelegateTest, MailDocumentHandsTheDocumentsPdfToTheMailProgram)
{
    Fixture f;
    JXFolivoDocumentWindow *window = f.delegate->openDocument(pdf(f.dir, QStringLiteral("plan.pdf")), true);
    ASSERT_NE(window, nullptr);
    // A fake xdg-email first on PATH records what it was handed; the mail folder goes under a
    // TMPDIR of the test's own (this run's private folder is made before, where it was).
    ASSERT_FALSE(kvTemporaryFolder().isEmpty());
    // Everything the fake program needs lies in the fixture's folder: its own bin, the temporary
    // folder, and the log it writes.
    const QString bin = f.dir.filePath(QStringLiteral("bin"));
    const QString tmp = f.dir.filePath(QStringLiteral("tmp"));
    const QString log = f.dir.filePath(QStringLiteral("mail.log"));
    ASSERT_TRUE(QDir().mkpath(bin) && QDir().mkpath(tmp));
    // The script writes its arguments one to a line into a .part file and then renames it. The log
    // thus appears complete, and the loop waiting for it cannot read half of it.
    writeFile(f.dir, QStringLiteral("bin/xdg-email"),
              "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + QFile::encodeName(log) + ".part'\nmv '" + QFile::encodeName(log)
                  + ".part' '" + QFile::encodeName(log) + "'\n");
    // The execute permission is needed for the PATH search to accept the file as a program.
    QFile::setPermissions(bin + QStringLiteral("/xdg-email"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const QByteArray oldPath = qgetenv("PATH");
    const QByteArray oldTmp = qgetenv("TMPDIR");
    // The fake folder goes in front so that it is found before an installed xdg-email. The old
    // PATH stays behind it because the script itself needs mv.
    qputenv("PATH", QFile::encodeName(bin) + ':' + oldPath);
    qputenv("TMPDIR", QFile::encodeName(tmp));
    ASSERT_TRUE(enabledWhenShown(window, "mailDocument"));
    item(window, "mailDocument")->trigger();
    // The environment belongs to the whole process, so both values are put back as soon as the
    // command returns, before the waiting and before a failed check could leave the test early.
    qputenv("PATH", oldPath);
    qputenv("TMPDIR", oldTmp);
    // The program runs on its own, so the test polls for its log, for at most 400 times 25 ms,
    // about 10 seconds.
    for (int i = 0; i < 400 && !QFile::exists(log); ++i)
        QTest::qWait(25);
    QFile seen(log);
    ASSERT_TRUE(seen.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = seen.readAll().split('\n');
    // Two lines are needed before they are indexed: the option, then the path of the attachment.
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[0], "--attach");
    const QFileInfo attached(QFile::decodeName(lines[1]));
    // The attachment keeps the document's file name, which is what the receiver of the mail will
    // see.
    EXPECT_EQ(attached.fileName(), QStringLiteral("plan.pdf"));
    EXPECT_TRUE(attached.isFile());
    // The first absolutePath() gives the folder holding the attachment, the second the folder
    // above that. The file therefore lies in a folder of its own inside the temporary one, as
    // tmp/x/plan.pdf would.
    EXPECT_EQ(QFileInfo(attached.absolutePath()).absolutePath(), QFileInfo(tmp).absoluteFilePath());
    window->close();
}

TEST(KVAppDelegateTest, TheEditMenusUndoRedoAndLockActOnTheDocumentView)
{
    Fixture f;
    JXFolivoDocumentWindow *window = f.delegate->openDocument(pdf(f.dir, QStringLiteral("edit.pdf")), true);
    ASSERT_NE(window, nullptr);
    JXFolivoDocDisplay *display = window->docDisplay();
    ASSERT_NE(display, nullptr);
    // A document just opened has no history, and opening it must not leave an undo step behind.
    EXPECT_FALSE(enabledWhenShown(window, "undo"));
    EXPECT_FALSE(enabledWhenShown(window, "redo"));
    EXPECT_FALSE(enabledWhenShown(window, "lockSelection")) << "nothing is selected";
    EXPECT_TRUE(enabledWhenShown(window, "unlockAll"));

    // The test holds its own shared pointer, so the box can still be examined after an undo has
    // taken it off the page.
    auto imprint = std::make_shared<JXFolivoImprint>();
    imprint->initWith(nullptr, nullptr);
    imprint->setRectControlPointsOrigin(QPointF(100, 100), QPointF(200, 200), 0);
    imprint->setPDFImprint(std::make_shared<KVPDFImprint>());
    display->addItems({imprint});
    // Runs what the change left queued before the next menu validation; the same is done between
    // the later commands.
    QCoreApplication::processEvents();
    ASSERT_TRUE(enabledWhenShown(window, "lockSelection"));
    // Adding the box also selects it, which is why the lock can act without a selection step here.
    item(window, "lockSelection")->trigger();
    EXPECT_TRUE(imprint->locked());
    QCoreApplication::processEvents();
    ASSERT_TRUE(enabledWhenShown(window, "undo"));
    // Undo and redo must carry the lock state itself, so the same object is checked after each.
    item(window, "undo")->trigger();
    EXPECT_FALSE(imprint->locked());
    ASSERT_TRUE(enabledWhenShown(window, "redo"));
    item(window, "redo")->trigger();
    EXPECT_TRUE(imprint->locked());
    QCoreApplication::processEvents();
    item(window, "unlockAll")->trigger();
    EXPECT_FALSE(imprint->locked());
    QCoreApplication::processEvents();
    // The unlocked box is selected again, and it can merge into the page.
    ASSERT_TRUE(enabledWhenShown(window, "mergeImprintIntoPage"));
    item(window, "mergeImprintIntoPage")->trigger();
    EXPECT_TRUE(imprint->pdfImprint()->flatten());
    // The undo step is named after the menu item, so both texts have to stay the same when one is
    // changed.
    EXPECT_EQ(display->undoManager().undoActionName(), item(window, "mergeImprintIntoPage")->text());
    EXPECT_FALSE(enabledWhenShown(window, "mergeImprintIntoPage")) << "a merge leaves nothing selected";
    QCoreApplication::processEvents();
    item(window, "undo")->trigger();
    EXPECT_FALSE(imprint->pdfImprint()->flatten());
    EXPECT_TRUE(enabledWhenShown(window, "mergeImprintIntoPage")) << "its undo selects the box again";
    // Undone to the start: the lock, then the addition.
    for (int step = 0; step < 3; ++step)
        item(window, "undo")->trigger();
    // Three steps were left after the merge was undone: the unlocking, the locking and the adding.
    // With the last one gone, the box belongs to no page.
    EXPECT_EQ(imprint->page(), nullptr);
    EXPECT_FALSE(enabledWhenShown(window, "undo"));
    // Undoing everything brings the document back to the state it was opened in, so closing asks
    // no question.
    EXPECT_FALSE(window->document()->isDocumentEdited());
    window->close();
}

TEST(KVAppDelegateTest, AShortcutIsValidatedAsItIsPressedAndQuitIsNeverTheViewsToDisable)
{
    Fixture f;
    JXFolivoDocumentWindow *window = f.delegate->openDocument(pdf(f.dir, QStringLiteral("paste.pdf")), true);
    ASSERT_NE(window, nullptr);
    JXFolivoDocDisplay *display = window->docDisplay();
    window->activateWindow();
    display->setFocus();
    // Focus arrives with the window system's events, so it is waited for, up to two seconds; key
    // presses reach the menu shortcuts through the focused view.
    ASSERT_TRUE(QTest::qWaitFor([display] { return display->hasFocus(); }, 2000));
    EXPECT_TRUE(enabledWhenShown(window, "terminate"));

    // The Edit menu shown with nothing to paste leaves Paste disabled.
    QGuiApplication::clipboard()->clear();
    QCoreApplication::processEvents();
    // This validation leaves Paste disabled, and the menu is not shown again before the key press.
    // The check below therefore proves that the press itself validates.
    ASSERT_FALSE(enabledWhenShown(window, "paste"));
    auto imprint = std::make_shared<JXFolivoImprint>();
    imprint->initWith(nullptr, nullptr);
    imprint->setRectControlPointsOrigin(QPointF(100, 100), QPointF(200, 200), 0);
    imprint->setPDFImprint(std::make_shared<KVPDFImprint>());
    display->addItems({imprint});
    QCoreApplication::processEvents();
    JXFolivoPage *page = display->editingPage();
    // One box before the paste, so the count of two after it can come from the paste alone.
    ASSERT_EQ(page->imprints().size(), 1u);

    // A copy with the menu closed, then Ctrl+V: the item is validated again as the keys go down.
    ASSERT_TRUE(display->copy(QStringLiteral("Copy")));
    QCoreApplication::processEvents();
    // A disabled action's shortcut does not fire, so the item must be enabled again before the
    // shortcut is looked up.
    QTest::keyClick(display, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(page->imprints().size(), 2u);
    // And a shortcut that cannot act now is disabled as it is pressed, so it does nothing.
    display->selectNone();
    QTest::keyClick(display, Qt::Key_X, Qt::ControlModifier);
    // Read directly and not through enabledWhenShown, which would validate the item itself and
    // hide whether the key press had done so.
    EXPECT_FALSE(item(window, "cut")->isEnabled());
    EXPECT_EQ(page->imprints().size(), 2u);
    // The added and pasted boxes left the document edited. Without this, close() would ask about
    // saving and wait for an answer nobody gives.
    window->document()->updateChangeCount(JXDocumentChange::Cleared);
    window->close();
}

TEST(KVAppDelegateTest, TheFormatMenuUnderlinesSizesAndAlignsTheSelectedTextBox)
{
    Fixture f;
    JXFolivoDocumentWindow *window = f.delegate->openDocument(pdf(f.dir, QStringLiteral("format.pdf")), true);
    ASSERT_NE(window, nullptr);
    JXFolivoDocDisplay *display = window->docDisplay();
    ASSERT_NE(display, nullptr);
    QTextDocument text;
    text.setPlainText(QStringLiteral("Format me"));
    // The box takes its text from the document built above and is tied to the page being edited,
    // where addItems then puts it.
    auto box = JXFolivoTextImprint::imprintWithTextStorage(text, display->editingPage());
    box->setRectControlPointsOrigin(QPointF(72, 500), QPointF(272, 540), 0);
    display->addItems({box});
    QCoreApplication::processEvents();
    // The size is noted first, because the check further down is for one point more than this, not
    // for a fixed size.
    const double size = display->fontsOfSelection().at(0).pointSizeF();

    item(window, "underline")->trigger();
    EXPECT_TRUE(box->underline());
    QCoreApplication::processEvents();
    // The same command goes both ways: it adds the line to a selection without it and removes it
    // from one that has it.
    item(window, "underline")->trigger();
    EXPECT_FALSE(box->underline()) << "an underlined selection loses it";
    QCoreApplication::processEvents();
    item(window, "increaseFontSize")->trigger();
    EXPECT_EQ(display->fontsOfSelection().at(0).pointSizeF(), size + 1);
    QCoreApplication::processEvents();
    item(window, "alignCenter")->trigger();
    // 2 is the value the centre command stores in the box's alignment.
    EXPECT_EQ(box->alignment(), 2);
    QCoreApplication::processEvents();
    item(window, "undo")->trigger();
    // The last step was the alignment, so one undo is enough to take the centring back.
    EXPECT_NE(box->alignment(), 2);
    // Closed without the question about saving.
    window->document()->updateChangeCount(JXDocumentChange::Cleared);
    window->close();
}

TEST(KVAppDelegateTest, ACommandGoesToTheFocusedWidgetFirst)
{
    Fixture f;
    f.defaults.setString(QStringLiteral("doNotOpenFileDialogAtStart"), QStringLiteral("FALSE"));
    f.launchWithoutFiles();
    QMainWindow *welcome = f.delegate->welcomeWindow();
    ASSERT_NE(welcome, nullptr);
    // The browser is found by its object name, which has to stay as it is for this lookup.
    auto *browser = welcome->findChild<QTextBrowser *>(QStringLiteral("welcomeWebView"));
    ASSERT_NE(browser, nullptr);
    EXPECT_TRUE(browser->toPlainText().contains(QStringLiteral("Welcome to FolivoPro")));
    welcome->activateWindow();
    browser->setFocus();
    QTest::qWait(50);
    // focusWidget() of a window names the child that has the focus or would get it on activation,
    // so this holds even if the desktop did not activate the window.
    ASSERT_EQ(welcome->focusWidget(), browser);
    EXPECT_TRUE(enabledWhenShown(welcome, "selectAll"));
    item(welcome, "selectAll")->trigger();
    // characterCount() includes the closing paragraph mark that each QTextDocument has, and a
    // selection leaves it out, hence one less.
    EXPECT_EQ(browser->textCursor().selectedText().size(), browser->document()->characterCount() - 1);
    EXPECT_FALSE(enabledWhenShown(welcome, "delete")) << "nothing in the window answers Delete";
}

TEST(KVAppDelegateTest, FilesOpenByWhatTheyHold)
{
    Fixture f;
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::red);
    const QString png = f.dir.filePath(QStringLiteral("photo.png"));
    ASSERT_TRUE(picture.save(png));
    // A JPEG named .pdf is still a picture.
    const QString disguised = f.dir.filePath(QStringLiteral("scan.pdf"));
    // The explicit format overrides the one Qt would take from the .pdf suffix, so the content and
    // the name disagree.
    ASSERT_TRUE(picture.save(disguised, "JPEG"));
    for (const QString &path : {png, disguised}) {
        SCOPED_TRACE(path.toStdString());
        QString error;
        JXFolivoDocumentWindow *window = f.delegate->openDocument(path, false, &error);
        ASSERT_NE(window, nullptr) << error.toStdString();
        // Both files must be taken for pictures, each giving a document of one page; going by the
        // suffix would fail for the second.
        EXPECT_TRUE(window->document()->wasCreatedFromImage());
        EXPECT_EQ(window->document()->pageCount(), 1u);
        window->close();
    }
    QString error;
    // A path that does not exist gives no window, and the reason comes back through the error
    // argument.
    EXPECT_EQ(f.delegate->openDocument(f.dir.filePath(QStringLiteral("missing.pdf")), false, &error), nullptr);
    EXPECT_FALSE(error.isEmpty());
}

TEST(KVAppDelegateTest, ALinkToAPdfFileOpensItAsADocumentOfThisRun)
{
    Fixture f;
    ASSERT_EQ(JXFolivoLinkOpener::installed(), nullptr) << "the view's own opener is the one under test";
    // The suffix is in capitals, so recognising a PDF link must not depend on letter case.
    const QString target = f.dir.filePath(QStringLiteral("Other.PDF"));
    QFile other(target);
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write(PdfBuilder::withPages(2).build());
    other.close();
    PdfBuilder b = PdfBuilder::withPages(1, "/MediaBox [0 0 400 400]");
    // Object 3 is given again as a page with an /Annots entry, which points at the link added as
    // object 10.
    b.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Annots [10 0 R] >>");
    // The link covers 100 by 50 points and names the target as a file URL, encoded so that unusual
    // characters in the path survive.
    b.add(10, "<< /Type /Annot /Subtype /Link /Rect [100 100 200 150] /A << /S /URI /URI ("
                  + QUrl::fromLocalFile(target).toEncoded() + ") >> >>");
    const QString source = f.dir.filePath(QStringLiteral("source.pdf"));
    QFile file(source);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(b.build());
    file.close();

    JXFolivoDocumentWindow *window = f.delegate->openDocument(source, true);
    ASSERT_NE(window, nullptr);
    std::shared_ptr<JXFolivoAnnotationLink> link;
    // Links are kept among the page's imprints with other kinds, so the cast picks out the one
    // wanted.
    for (const auto &imprint : window->document()->pages()[0]->imprints())
        if (auto found = std::dynamic_pointer_cast<JXFolivoAnnotationLink>(imprint))
            link = found;
    ASSERT_TRUE(link);
    link->follow(window->docDisplay());
    EXPECT_EQ(f.delegate->documentWindows().size(), 1) << "opened once the press that followed the link is over";
    // The opening is queued by follow(), so the second window exists only after pending events
    // have run.
    QCoreApplication::processEvents();

    const QList<JXFolivoDocumentWindow *> windows = f.delegate->documentWindows();
    ASSERT_EQ(windows.size(), 2);
    // The order of documentWindows() is not relied on; whichever entry is not the source is the
    // one the link opened.
    JXFolivoDocumentWindow *opened = windows[0] == window ? windows[1] : windows[0];
    EXPECT_EQ(opened->document()->filePath(), QFileInfo(target).absoluteFilePath());
    // Two pages prove that the target was opened, since the source has one.
    EXPECT_EQ(opened->document()->pageCount(), 2u);
    EXPECT_TRUE(opened->isVisible());

    // Followed again, the window already open comes forward; no second one.
    link->follow(window->docDisplay());
    QCoreApplication::processEvents();
    // The path is already open, so the second request must be matched to that window even though
    // it comes through the link.
    EXPECT_EQ(f.delegate->documentWindows().size(), 2);
}

// Saving keeps the history: Edit > Undo is there after File > Save, and an undo past the save
// marks the window changed again and brings back the question at closing; a redo to the saved
// state takes both away.
TEST(KVAppDelegateTest, AnUndoAfterSavingMarksTheWindowChangedUntilTheRedo)
{
    Fixture f;
    const QString file = pdf(f.dir, QStringLiteral("kept.pdf"));
    JXFolivoDocumentWindow *window = f.delegate->openDocument(file, true);
    ASSERT_NE(window, nullptr);
    JXFolivoDocDisplay *display = window->docDisplay();
    ASSERT_NE(display, nullptr);
    // A rectangle, as the shape tool makes one.
    ASSERT_TRUE(display->chooseTool(3, 100));
    // The shape spans the two drag points, (100, 100) and (200, 160), and comes back without being
    // on a page; addItems puts it there as an undoable step.
    std::shared_ptr<JXFolivoImprint> shape = display->createFromPaletteItemInRect(QRectF(), {100, 100}, {200, 160});
    ASSERT_NE(shape, nullptr);
    display->addItems({shape});
    // Back to the select tool, so that the menu commands below meet the view in its usual state.
    display->setPaletteItemSelects();
    QCoreApplication::processEvents();
    ASSERT_TRUE(window->isWindowModified());

    item(window, "saveDocument")->trigger();
    EXPECT_FALSE(window->isWindowModified());
    // Counted after the save, so the number includes the shape: one undo must give one less, and
    // the redo this number again.
    const size_t saved = window->document()->pages()[0]->imprints().size();
    ASSERT_TRUE(enabledWhenShown(window, "undo"));
    item(window, "undo")->trigger();
    EXPECT_EQ(window->document()->pages()[0]->imprints().size(), saved - 1);
    // Changed means differing from the file on disk, so an undo past the save counts as a change
    // like an edit does.
    EXPECT_TRUE(window->isWindowModified());
    QString message;
    // Set up before close(), which does not return while its question is open.
    answerNextBox(QStringLiteral("Cancel"), &message);
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(message.contains(QStringLiteral("kept.pdf"))) << message.toStdString();

    ASSERT_TRUE(enabledWhenShown(window, "redo"));
    item(window, "redo")->trigger();
    EXPECT_EQ(window->document()->pages()[0]->imprints().size(), saved);
    // The redo reaches exactly the state that was saved, so the mark goes without another save.
    EXPECT_FALSE(window->isWindowModified());
    message.clear();
    // No answer is set up this time, so the close has to go through without a question.
    EXPECT_TRUE(window->close());
    EXPECT_TRUE(message.isEmpty());
}

TEST(KVAppDelegateTest, ClosingAnEditedDocumentAsksAndCancelKeepsTheWindowWhileRevertUndoesTheEdit)
{
    Fixture f;
    const QString file = pdf(f.dir, QStringLiteral("turn.pdf"));
    JXFolivoDocumentWindow *window = f.delegate->openDocument(file, true);
    ASSERT_NE(window, nullptr);
    // The QPointer turns null when the window is deleted, which lets the test tell a closed window
    // from one that is gone.
    QPointer<JXFolivoDocumentWindow> guard(window);
    JXFolivoPage &page = *window->document()->pages()[0];
    page.setRotation(90);
    // Setting the rotation on the page directly bypasses the undoable commands, so the change has
    // to be counted by hand for the document to be edited.
    window->document()->updateChangeCount(JXDocumentChange::Done);

    QString message;
    answerNextBox(QStringLiteral("Cancel"), &message);
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(message.contains(QStringLiteral("turn.pdf"))) << message.toStdString();
    ASSERT_TRUE(guard);
    EXPECT_TRUE(window->isVisible());

    EXPECT_TRUE(enabledWhenShown(window, "revertDocumentToSaved"));
    item(window, "revertDocumentToSaved")->trigger();
    EXPECT_FALSE(window->document()->isDocumentEdited());
    ASSERT_EQ(window->document()->pageCount(), 2u);
    // The page is fetched anew because a revert loads the file again; the reference taken earlier
    // must not be used past this point.
    EXPECT_EQ(window->document()->pages()[0]->rotation(), 0);

    // Unedited, it closes without a question; the window goes.
    message.clear();
    EXPECT_TRUE(window->close());
    EXPECT_TRUE(message.isEmpty());
    // The window is deleted through the event loop after closing, so the loop gets a moment before
    // the pointer is checked.
    QTest::qWait(20);
    EXPECT_FALSE(guard);
}

TEST(KVAppDelegateTest, DontSaveClosesAndAFileThatNoLongerReadsIsNotReverted)
{
    Fixture f;
    const QString file = pdf(f.dir, QStringLiteral("gone.pdf"));
    JXFolivoDocumentWindow *window = f.delegate->openDocument(file, true);
    ASSERT_NE(window, nullptr);
    window->document()->pages()[0]->setRotation(180);
    // The edit is counted by hand here too, so that there is something to lose when the revert
    // fails.
    window->document()->updateChangeCount(JXDocumentChange::Done);
    // The file is overwritten with something that is no PDF: revert keeps the edited document.
    writeFile(f.dir, QStringLiteral("gone.pdf"), "not a pdf at all");
    QString message;
    // A failed revert tells the user in a box and waits for OK, so the answer is set up before the
    // call.
    answerNextBox(QStringLiteral("OK"), &message);
    // Called on the delegate rather than through the menu, because the return value is what is
    // tested.
    EXPECT_FALSE(f.delegate->revertDocumentToSaved(window));
    EXPECT_TRUE(window->document()->isDocumentEdited());
    EXPECT_EQ(window->document()->pageCount(), 2u);
    // A rotation of 180 shows that the file is read before the open document is given up.
    EXPECT_EQ(window->document()->pages()[0]->rotation(), 180);

    answerNextBox(QStringLiteral("Don’t Save"), &message);
    // Don’t Save lets the close go on and leaves the file as it is.
    EXPECT_TRUE(window->close());
}

TEST(KVAppDelegateTest, QuittingStoresThePanelAndWelcomeFlags)
{
    Fixture f;
    f.defaults.setString(QStringLiteral("doNotOpenFileDialogAtStart"), QStringLiteral("FALSE"));
    f.launchWithoutFiles();
    // The launch itself records the running version, which is what lets the next launch tell that
    // it is not the first.
    EXPECT_FALSE(f.defaults.stringForKey(KVAppLastVersionLaunchedPref).isNull());
    auto *check = f.delegate->welcomeWindow()->findChild<QCheckBox *>(QStringLiteral("welcomeCheckbox"));
    ASSERT_NE(check, nullptr);
    check->setChecked(false);
    // The three flags are written at quitting, so unticking the box alone would not yet be in the
    // settings.
    f.delegate->applicationWillTerminate();
    // Neither panel was shown in this run, and that is stored as an explicit FALSE rather than
    // left absent, since an absent welcome flag counts as show.
    EXPECT_EQ(f.defaults.stringForKey(QStringLiteral("libraryVisible")), QStringLiteral("FALSE"));
    EXPECT_EQ(f.defaults.stringForKey(QStringLiteral("propertiesVisible")), QStringLiteral("FALSE"));
    EXPECT_EQ(f.defaults.stringForKey(QStringLiteral("welcomeVisible")), QStringLiteral("FALSE"));

    // The next launch shows no welcome window.
    Fixture next;
    // Written in small letters, where quitting writes capitals, to show that this flag too is read
    // without regard to case.
    next.defaults.setString(QStringLiteral("welcomeVisible"), QStringLiteral("false"));
    next.defaults.setString(QStringLiteral("doNotOpenFileDialogAtStart"), QStringLiteral("FALSE"));
    next.launchWithoutFiles();
    EXPECT_EQ(next.delegate->welcomeWindow(), nullptr);
}

// Settings that did not read are told once, at the launch that set them aside, naming where
// they went; what the user changes in that session is saved and there at the next launch, which
// tells nothing.
TEST(KVAppDelegateTest, ALaunchOverDamagedSettingsTellsOnceAndTheSessionsSettingsAreSaved)
{
    // The box is not application modal, so it is looked for among the top-level windows by its
    // object name; other message boxes are left out of the count.
    const auto shownBoxes = [] {
        QList<QMessageBox *> boxes;
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible() && box->objectName() == u"settingsSetAside")
                boxes << box;
        return boxes;
    };
    QTemporaryDir dir;
    const QString settings = dir.filePath(QStringLiteral("settings.json"));
    // The text breaks off inside a string value, so it is not valid JSON and cannot be read as
    // settings.
    const QByteArray damaged = "{\n  \"welcomeVisible\": \"TR";
    ASSERT_FALSE(writeFile(dir, QStringLiteral("settings.json"), damaged).isEmpty());
    const auto launch = [&](KVDefaults &defaults) {
        jxFolivoStartApplication();
        auto delegate = std::make_unique<KVAppDelegate>(defaults);
        // Set after the damaged file has been dealt with, this keeps the open panel away and is
        // itself one of the settings changed in the session.
        defaults.setString(QStringLiteral("doNotOpenFileDialogAtStart"), QStringLiteral("FALSE"));
        delegate->applicationShouldOpenUntitledFile();
        delegate->applicationDidFinishLaunching();
        return delegate;
    };
    {
        // The block ends the first session, delegate before settings, so that the file is read
        // afresh by the next one.
        KVDefaults defaults(settings);
        std::unique_ptr<KVAppDelegate> delegate = launch(defaults);
        const QList<QMessageBox *> boxes = shownBoxes();
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_NE(boxes.front()->windowModality(), Qt::ApplicationModal) << "the windows of the start stay usable";
        EXPECT_TRUE(boxes.front()->informativeText().contains(defaults.setAsidePath())) << boxes.front()->informativeText().toStdString();
        QFile kept(defaults.setAsidePath());
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        // The file set aside must hold the damaged bytes unchanged, so that the user can still
        // recover something from it.
        EXPECT_EQ(kept.readAll(), damaged);
        boxes.front()->close();
        auto *check = delegate->welcomeWindow()->findChild<QCheckBox *>(QStringLiteral("welcomeCheckbox"));
        ASSERT_NE(check, nullptr);
        check->setChecked(false);
        // Quitting writes the unticked welcome box as FALSE, the value looked for in the second
        // session.
        delegate->applicationWillTerminate();
    }
    QApplication::processEvents();
    KVDefaults next(settings);
    // An empty path means nothing was set aside, so the file written by the first session is
    // readable.
    EXPECT_TRUE(next.setAsidePath().isEmpty());
    EXPECT_EQ(next.stringForKey(QStringLiteral("welcomeVisible")), QStringLiteral("FALSE"));
    std::unique_ptr<KVAppDelegate> delegate = launch(next);
    EXPECT_TRUE(shownBoxes().isEmpty());
    EXPECT_EQ(delegate->welcomeWindow(), nullptr);
}

TEST(KVAppDelegateTest, CreditsFillTheWidthWithEqualMargins)
{
    QTextDocument credits;
    credits.setPlainText(QStringLiteral("one\ntwo\nthree"));
    QTextCursor cursor(&credits);
    // The format goes to the first of the three paragraphs alone, since the cursor stands at the
    // start without a selection. The others keep their default margins.
    QTextBlockFormat first;
    first.setLeftMargin(12);
    first.setRightMargin(300);
    cursor.setBlockFormat(first);
    KVAppDelegate::adjustCreditsMargins(credits);
    for (QTextBlock block = credits.firstBlock(); block.isValid(); block = block.next()) {
        // The first paragraph's left margin of 12 becomes both margins of each paragraph: its own
        // right one shrinks from 300 to 12, and the other two take 12 on both sides.
        EXPECT_EQ(block.blockFormat().leftMargin(), 12);
        EXPECT_EQ(block.blockFormat().rightMargin(), 12);
    }
}

TEST(KVAppDelegateTest, OtherApplicationsRecentDocumentsAreReadAwayAndInstalledInEveryMenu)
{
    Fixture f;
    const QString kept = pdf(f.dir, QStringLiteral("kept.pdf"));
    const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    // The list of recent files is written below this folder, so the test stops unless one was set
    // for it and the user's own list stays untouched.
    ASSERT_FALSE(dataHome.isEmpty());
    QDir().mkpath(dataHome);
    QFile xbel(dataHome + QStringLiteral("/recently-used.xbel"));
    ASSERT_TRUE(xbel.open(QIODevice::WriteOnly));
    // Two bookmarks carry the same application name, one for the file made above and one for a
    // file that does not exist.
    xbel.write(
        "<?xml version=\"1.0\"?><xbel xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\">"
        "<bookmark href=\""
        + QUrl::fromLocalFile(kept).toEncoded()
        + "\" modified=\"2026-01-01T00:00:00Z\"><info><metadata>"
          "<bookmark:applications><bookmark:application name=\"Writer\"/></bookmark:applications></metadata></info></bookmark>"
          "<bookmark href=\"file:///nowhere/lost.pdf\"><info><metadata><bookmark:applications>"
          "<bookmark:application name=\"Writer\"/></bookmark:applications></metadata></info></bookmark></xbel>");
    xbel.close();
    // The suite is matched with the application name in the bookmarks, the name becomes the
    // heading in the menu, and the id is carried along with each path found.
    f.defaults.setObject(KVAppDelegateRecentOthersPref,
                         QVariantList{QVariantMap{{"name", "Office Writer"}, {"suite", "Writer"}, {"id", "w"}}});
    f.defaults.setString(QStringLiteral("doNotOpenFileDialogAtStart"), QStringLiteral("FALSE"));
    f.launchWithoutFiles();
    f.delegate->setupOpenRecentOthers();
    // The list is read away from the caller, so this waits for the reading to end; the short wait
    // after it lets the event loop bring the result into the menus.
    f.delegate->waitForRecentOthers();
    QTest::qWait(20);
    // One entry from two bookmarks: the file that does not exist is left out.
    ASSERT_EQ(f.delegate->recentPaths().size(), 1);
    EXPECT_EQ(f.delegate->recentPaths().at(0).value(QStringLiteral("path")).toString(), kept);
    EXPECT_EQ(f.delegate->recentPaths().at(0).value(QStringLiteral("id")).toString(), QStringLiteral("w"));
    QMenu *menu = f.delegate->welcomeWindow()->menuBar()->findChild<QMenu *>(QStringLiteral("recentOthersMenu"));
    ASSERT_NE(menu, nullptr);
    QStringList titles;
    // A heading is a disabled entry, so its state is put into the text and one comparison covers
    // both titles and kinds.
    for (QAction *entry : menu->actions())
        titles << entry->text() + (entry->isEnabled() ? QString() : QStringLiteral(" (header)"));
    EXPECT_EQ(titles, (QStringList{"Office Writer (header)", "kept.pdf"}));
    // The data folder is set for the process rather than for this fixture, so the file is removed
    // before it can reach other tests.
    QFile::remove(xbel.fileName());
}

TEST(KVAppDelegateTest, WithTheKeyboardInTheThumbnailsDeleteFollowsTheirPageSelection)
{
    Fixture f;
    // Four pages, so that deleting two from the middle leaves pages on both sides.
    JXFolivoDocumentWindow *window = f.delegate->openDocument(pdf(f.dir, QStringLiteral("thumbs.pdf"), 4), true);
    ASSERT_NE(window, nullptr);
    JXFolivoThumbDisplay *thumbs = window->thumbDisplay();
    ASSERT_NE(thumbs, nullptr);
    window->activateWindow();
    thumbs->setFocus();
    // The focus may rest on a child of the thumbnail view, and that counts as being in it.
    ASSERT_TRUE(QTest::qWaitFor(
        [window, thumbs] { return window->focusWidget() == thumbs || thumbs->isAncestorOf(window->focusWidget()); }, 2000));

    // Only a gap: nothing to delete, whatever the document view would say.
    JXPageSelection gap;
    gap.clear();
    gap.selectGapAfter(1);
    thumbs->setPageSelection(gap);
    EXPECT_FALSE(enabledWhenShown(window, "delete"));
    // A gap marks a place between pages, which is enough to insert at though there is nothing to
    // delete.
    EXPECT_TRUE(enabledWhenShown(window, "insertBlankPage"));

    // Pages 2 and 3: the menu's Delete takes them.
    JXPageSelection pages;
    // The selection counts pages from 0, so 1 and 2 are the second and third page.
    pages.select(1, 2);
    thumbs->setPageSelection(pages);
    ASSERT_TRUE(enabledWhenShown(window, "delete"));
    item(window, "delete")->trigger();
    // Four pages less the two selected leave two; deleting through the document view would not
    // have followed this selection.
    EXPECT_EQ(window->document()->pageCount(), 2u);
    window->document()->updateChangeCount(JXDocumentChange::Cleared);
    window->close();
}
