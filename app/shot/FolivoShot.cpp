// folivo-shot FILE [steps] -o DIR [--mode single|facing] [--continuous] [--dump-rects]
//             [--password-file FILE] [--time-limit SECONDS] [--page-budget MS] [--verbose]
//             [--settings DIR] [--setting KEY=VALUE]
// folivo-shot --startup [FILE] [steps] -o DIR [--time-limit SECONDS] [--verbose] [--plugins DIR] [--update-feed URL] [--help-site URL]
// folivo-shot --files LIST -o DIR [--time-limit SECONDS] [--page-budget MS] [--verbose]
//
// Opens FILE in the program's window on an offscreen screen of 1400 x 1000 pixels, applies the
// mode and the steps in order, waits for the window to be painted, and writes DIR/window.png
// (the window's own grab()) and DIR/screen.png (the screen's grabWindow(0)). With --dump-rects
// it also writes DIR/rects.json: every page's rectangle in view points and in widget pixels,
// the zoom, the canvas, the scroll bars and what the placard shows, the window's title
// ("title", "[*]" shown as "*" when modified, and "modified"), and longestWaitMs, the
// longest the window went without answering events during the steps.
//
// This file holds the run; the steps, each family's syntax told at the top of its file, are
// those of FolivoShotView.cpp (zoom, pages, scrolling, the window's size), FolivoShotSidebar.cpp
// (thumbnails, search results, notes, the contents pane), FolivoShotEditing.cpp (clicks, drags,
// typing, drawing, tools, undo, colours, the clipboard), FolivoShotCorrection.cpp (text
// selection and correction, image strips and sheets), FolivoShotForms.cpp (fields, choices,
// annotations, note windows), FolivoShotMenus.cpp (menus, keys, save and close, blocking boxes
// and sheets, printing, preferences, the toolbar, scripts), FolivoShotPanels.cpp (the inspector,
// the library, the windows' order) and FolivoShotImport.cpp (web import, scans, dropped files,
// text recognition); FolivoShotSteps.cpp names them all in one table.
// --setting KEY=VALUE writes a setting before the window opens (the note service's address).
// After each step the screen is written to DIR/step-N.png (N from 1). A step that closes the
// last window ends the steps; the pictures are then of the screen only.
// --plugins DIR loads the preference panes from DIR instead of the program's plug-ins folder;
// --update-feed URL reads the update feed from URL (a server of the caller's own), for
// menu=Help/Check for Updates…; the update alert is shot into DIR/alert.png and dismissed;
// --help-site URL refreshes the help from URL's "/cgi-bin/help.pl" for menu=Help/Folivo Help
// (its progress sheet shows in the step's picture while the download runs).
//
// --startup runs the program's start, with its settings and data folders under HOME (give it a
// fresh one): without a file the welcome window and the open panel as they come; with FILE (an
// existing file, given first) the start the program makes with that file on its command line.
// Then the steps, then DIR/screen.png and DIR/startup.json: which windows show
// ("welcomeShown", "openPanelShown", "openPanelOverWelcome" at the start, "welcomeShownAtEnd"
// after the steps), which window has the keyboard ("startActiveWindow", "activeWindow":
// "welcome", "openPanel", "document NAME"), whether the program quit during the steps
// ("quitBeforeEnd"), the library's and the inspector's frames at the start and at the end
// ("startLibrary", "startInspector", "library", "inspectorFrame": [x, y, width, height], null
// when hidden), the menu tree's titles, and the settings file's content after a quit.
// Settings are read from and written to a private folder, never the user's; --settings DIR
// names that folder (the settings' XDG_CONFIG_HOME, the helpers' too), so that what one run
// stores the next finds. A message box that
// would stop the program until answered (an unsupported security handler) is shot into
// DIR/alert.png and dismissed as Escape would, so a file the program refuses ends the run
// instead of hanging it; so is a password request (the run then ends as the file did not open).
// --password-file gives the password of an encrypted FILE as folivo takes it; --verbose shows
// the engine's and poppler's notes on damaged files on standard error, as folivo's does.
// --page-budget gives a page's drawing (and an appearance's) that many milliseconds instead of
// the program's 20 s before it is told as not drawn.
//
// Exit status: 0 when the pictures were written; 1 when FILE did not open (refused, not
// readable, its password not given) or a picture could not be written; 2 for a bad argument or
// step; 3 when the run passed its time limit (120 s unless --time-limit says otherwise): a
// watchdog thread ends the process then, so a hang shows as a failure.
#include "FolivoShotContext.h"

#include "JXFolivoApplication.h"
#include "JXFolivoDocDisplay.h"
#include "JXFolivoDocScrollingView.h"
#include "JXFolivoDocument.h"
#include "JXFolivoDocumentWindow.h"
#include "JXFolivoPage.h"
#include "JXLibraryPanel.h"
#include "JXPDFImager.h"
#include "JXPageBaseDrawing.h"
#include "JXPropertiesPanel.h"
#include "KVAppDelegate.h"
#include "KVDefaults.h"
#include "KVDesktopOpener.h"
#include "KVFolivoApplication.h"
#include "KVScriptServer.h"
#include "KVSparkleController.h"

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QScopeGuard>
#include <QScreen>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace folivoshot {

KVAppDelegate *shotDelegate = nullptr;
QString nextAnswer;
QString shotOutDir;
std::vector<KVScriptRunner::Outcome> shotScriptsEnded;
QStringList shotDesktopOpened;

namespace {
// --update-feed and --plugins: given to each delegate the run makes.
QString shotUpdateFeed;
QString shotPluginsFolder;
QString shotHelpSite;

void prepareShotDelegate(KVAppDelegate &delegate)
{
    QObject::connect(&delegate.scriptRunner(), &KVScriptRunner::finished,
                     [](const KVScriptRunner::Outcome &outcome) { shotScriptsEnded.push_back(outcome); });
    if (!shotHelpSite.isEmpty())
        delegate.setHelpSite(shotHelpSite);
    if (!shotUpdateFeed.isEmpty())
        delegate.sparkleController()->setFeedURL(QUrl(shotUpdateFeed));
    if (!shotPluginsFolder.isEmpty())
        delegate.setPluginsFolder(shotPluginsFolder);
}

// The run stands in for the desktop's viewer of files: a file handed over shows in a browser
// window of the run's own, so the step's picture shows what the user would see. The startup
// report lists them as "desktopOpened".
class ShotDesktopViewer : public QTextBrowser {
protected:
    void doSetSource(const QUrl &url, QTextDocument::ResourceType type) override
    {
        shotDesktopOpened << url.toString();
        QTextBrowser::doSetSource(url, type);
        setWindowTitle(url.fileName());
        show();
        raise();
    }
};

int usage()
{
    std::fprintf(stderr, "usage: folivo-shot FILE [zoom=Z|page=N|pageshot=N|end|home|pagedown|pageup|resize=WxH|fit|rotate=N|grid|"
                         "[shift+|ctrl+]click=X,Y|[shift+|ctrl+]drag=X,Y:X,Y[,alt+shift+ctrl+hold]|release|textbox=X,Y|type=TEXT|preedit=TEXT|commit=TEXT|"
                         "field=NAME,K|annot=P,K[,N]|noteclose|notegrip=DX,DY|notemove=DX,DY|choose=NAME,K,I;J|choosetext=TEXT|"
                         "editannot=P,K|menu=PATH|showmenu=PATH|pulldown=highlight|view|key=KEYS|save=PATH|close|prefspane=N|prefset=NAME,V|waitopened[=N]|"
                         "webimport=URL[,LEVELS[,FOLLOW[,BUDGET]]]|"
                         "answer=BUTTON|sheet=BUTTON|sheetpick=TITLE|waitsheet=S|scribble=X,Y;X,Y;...|line=X,Y:X,Y[:dash]|highlight=X,Y:X,Y|"
                         "highlighttext=X,Y:X,Y|tool=G,T|create="
                         "X,Y[:X,Y]|delete|undo|redo|copy|cut|paste|color=R,G,B|fillcolor=R,G,B|dash=L,L,...|linewidth=W|endings=A,B|"
                         "[shift+|ctrl+]thumbclick=N|[shift+|ctrl+]thumbgap=N|"
                         "thumbkey=KEYS|thumbzoom=V|thumbdrop=N|resultclick=N|noterow=N|sidebarclick=NAME[,K]|sidebarwidth=W|imagestrip=crop|resample|deskew|"
                         "sidebarset=NAME,V|toc=add|remove|promote|demote|tocselect=PATH|tocclick=PATH|toctitle=TEXT|tockey=KEYS|"
                         "tocdrag=PATH:PATH[,on|,hold]|"
                         "stripbutton=TITLE|toolbaritem=ID|"
                         "stripset=NAME,V|sheetclick=X,Y|sheetdrag=X,Y:X,Y[,shift]|sheetset=NAME,V|"
                         "inspector=N|panelset=NAME,V|panelbutton=TITLE|colorpick=NAME,R,G,B[,A]|activate=N|"
                         "printaccessory=PATH|none|printoption=KEY,on|off|print=FILE|PRINTER|cancel|ocrhelper=PATH|ocrwait[=SECONDS] ...]\n"
                         "printaccessory=PATH|none|print=FILE|PRINTER|cancel|ocrhelper=PATH|ocrwait[=SECONDS]|scanoption=NAME=VALUE|"
                         "scan=DEVICE[,MODE[,DPI]] ...]\n"
                         "       -o DIR [--mode single|facing] [--continuous] [--dump-rects]\n"
                         "                   [--password-file FILE] [--time-limit SECONDS] [--page-budget MS] [--verbose] [--settings DIR] [--setting KEY=VALUE]\n"
                         "       folivo-shot --startup [FILE] [steps ...] -o DIR [--time-limit SECONDS] [--verbose] [--plugins DIR] [--update-feed URL] [--help-site URL]\n"
                         "       folivo-shot --files LIST -o DIR [--time-limit SECONDS] [--page-budget MS] [--verbose]\n");
    return 2;
}

QJsonArray menuTree(QWidget *menu)
{
    QJsonArray items;
    if (!menu)
        return items;
    for (QAction *item : menu->actions()) {
        if (item->isSeparator())
            continue;
        QJsonObject entry{{"title", item->text()}};
        if (!item->shortcut().isEmpty())
            entry.insert("key", item->shortcut().toString());
        if (item->menu())
            entry.insert("items", menuTree(item->menu()));
        items.append(entry);
    }
    return items;
}

// The window the steps of a start-up run act on: the front document window, else the welcome
// window.
QMainWindow *frontWindow(KVAppDelegate &delegate)
{
    const QList<JXFolivoDocumentWindow *> windows = delegate.documentWindows();
    if (!windows.isEmpty())
        return windows.constLast();
    return delegate.welcomeWindow() && delegate.welcomeWindow()->isVisible() ? delegate.welcomeWindow() : nullptr;
}

// Start-up steps besides the driving ones: panel=uncheck (clears the open panel's check box),
// panel=cancel (its Cancel), panel=escape (the Escape key in it), panel=close (its window closed,
// as from its title bar), panel=open:PATH (chooses PATH and confirms), open=PATH (as a file given at
// launch would be opened, through the document controller).
bool runStartupStep(KVAppDelegate &delegate, const QString &step)
{
    const QString name = step.section(u'=', 0, 0);
    const QString value = step.section(u'=', 1);
    bool ok = true;
    if (name == u"panel") {
        QFileDialog *panel = delegate.openPanel();
        ok = panel != nullptr;
        if (ok && value == u"uncheck")
            delegate.showOnLaunchDialogButton()->setChecked(false);
        else if (ok && value == u"cancel")
            panel->reject();
        else if (ok && value == u"escape")
            QTest::keyClick(panel->focusWidget() ? panel->focusWidget() : panel, Qt::Key_Escape);
        else if (ok && value == u"close")
            panel->close();
        else if (ok && value.startsWith(u"open:")) {
            panel->selectFile(value.mid(5));
            QMetaObject::invokeMethod(panel, "accept");
        } else
            ok = false;
    } else if (name == u"open") {
        ok = delegate.openDocument(value, true) != nullptr;
    } else if (QMainWindow *window = frontWindow(delegate)) {
        if (auto *documentWindow = qobject_cast<JXFolivoDocumentWindow *>(window))
            ok = runStep(step, *documentWindow);
        else if (!runWindowStep(name, value, *window, &ok))
            ok = false;
    } else
        ok = false;
    if (!ok)
        std::fprintf(stderr, "folivo-shot: bad step %s\n", qPrintable(step));
    return ok;
}

// The offscreen platform with one screen of kScreenWidth x kScreenHeight at 96 dpi, described
// in a file in `scratch`; false when the file cannot be written.
bool useOffscreenScreen(const QTemporaryDir &scratch)
{
    QFile config(scratch.filePath(QStringLiteral("screen.json")));
    if (!config.open(QIODevice::WriteOnly))
        return false;
    const QJsonObject screen{{"name", "shot"},  {"x", 0},         {"y", 0},
                             {"width", kScreenWidth}, {"height", kScreenHeight}, {"logicalDpi", 96},
                             {"logicalBaseDpi", 96},  {"dpr", 1}};
    config.write(QJsonDocument(QJsonObject{{"screens", QJsonArray{screen}}}).toJson());
    config.close();
    qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + config.fileName().toLocal8Bit());
    return true;
}

// Opens `file` as the program does (with `password` for an encrypted one) and shows its window
// over the whole screen until it has painted its pages; null, with the reason on standard error,
// when the file did not open. `paints` counts the view's paints.
std::unique_ptr<JXFolivoDocumentWindow> openShown(KVAppDelegate &delegate, const QString &file, const QString &password, int &paints)
{
    QString error;
    std::unique_ptr<JXFolivoDocumentWindow> window;
    KVFolivoApplication::handleOpenScriptCommand(password, [&] { window = jxFolivoOpenDocument(file, &error); });
    if (!window) {
        std::fprintf(stderr, "folivo-shot: %s: %s\n", qPrintable(file), qPrintable(error));
        return nullptr;
    }
    delegate.adoptDocumentWindow(window.get());
    JXFolivoDocDisplay &display = *window->scrollView()->docDisplay();
    QObject::connect(&display, &JXFolivoDocDisplay::painted, [&paints] { ++paints; });
    window->resize(kScreenWidth, kScreenHeight);
    window->move(0, 0);
    window->show();
    // A password request dismissed before the first paint closes the document and its window,
    // which then never paints: that is told below as a file that did not open.
    if (!waitFor([&] { return paints >= 1 || window->document()->isClosed(); }, 30000)) {
        std::fprintf(stderr, "folivo-shot: the window was never painted\n");
        return nullptr;
    }
    // An encrypted file opens its window locked and asks for the password; the request is
    // dismissed, which closes the document.
    if (!waitFor([&] { return window->document()->isClosed() || window->document()->pageCount() > 0; }, 15000)
        || window->document()->isClosed()) {
        std::fprintf(stderr, "folivo-shot: %s: the document did not open\n", qPrintable(file));
        return nullptr;
    }
    return window;
}

// After the steps: the resize's end and the zoom's full redraw come after a pause; then one more
// paint, and the pages drawn. False, said on standard error, when the view never paints again.
bool paintedAgain(JXFolivoDocDisplay &display, const int &paints)
{
    settle(700);
    const int before = paints;
    display.update();
    if (!waitFor([&] { return paints > before && paints >= 2; }, 30000)) {
        std::fprintf(stderr, "folivo-shot: the window was not painted again\n");
        return false;
    }
    waitForPages();
    return true;
}

// --files: each file of the list opened and shown as a run of its own would, then closed, in one
// process (a start costs more than most files' opening). A line is the file, then optionally a
// tab and a password file (empty when there is none), then tabs and steps, which run as they
// would in a run of that file alone, writing into OUT/N for the list's N-th file; without steps
// nothing is pictured. Standard error gets "folivo-shot: file N: PATH" before the file's own
// lines and "folivo-shot: file N status S" after them, S being the status a run of that file
// alone ends with (0, 1, or 2 for a step that failed); the time limit holds for each file.
int runFiles(KVAppDelegate &delegate, const QString &list, const QString &outDir)
{
    QFile listed(list);
    if (!listed.open(QIODevice::ReadOnly | QIODevice::Text)) {
        std::fprintf(stderr, "folivo-shot: %s: cannot be read\n", qPrintable(list));
        return 2;
    }
    int fileNo = 0;
    for (const QString &line : QString::fromUtf8(listed.readAll()).split(u'\n', Qt::SkipEmptyParts)) {
        const QString file = line.section(u'\t', 0, 0), passwordFile = line.section(u'\t', 1, 1);
        const QStringList steps = line.section(u'\t', 2).split(u'\t', Qt::SkipEmptyParts);
        restartTimeLimit();
        std::fprintf(stderr, "folivo-shot: file %d: %s\n", ++fileNo, qPrintable(file));
        QString password, error;
        if (!passwordFile.isEmpty() && !KVFolivoApplication::readPasswordFile(passwordFile, &password, &error)) {
            std::fprintf(stderr, "folivo-shot: %s: %s\n", qPrintable(passwordFile), qPrintable(error));
            return 2;
        }
        int paints = 0;
        std::unique_ptr<JXFolivoDocumentWindow> window = openShown(delegate, file, password, paints);
        bool stepsRan = true;
        if (window && !steps.isEmpty()) {
            shotOutDir = QDir(outDir).filePath(QString::number(fileNo));
            JXFolivoDocDisplay &display = *window->scrollView()->docDisplay();
            // A run of its own shows the pages one after another unless told otherwise.
            if (display.continuousScrolling())
                display.continuousScrolling(nullptr);
            for (const QString &step : steps)
                if (!(stepsRan = runStep(step, *window)))
                    break;
        }
        const bool shown = window && stepsRan && paintedAgain(*window->scrollView()->docDisplay(), paints)
                           && !window->grab().isNull() && !QGuiApplication::primaryScreen()->grabWindow(0).isNull();
        if (window)
            window->close();
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        std::fprintf(stderr, "folivo-shot: file %d status %d\n", fileNo, shown ? 0 : stepsRan ? 1 : 2);
        std::fflush(stderr);
    }
    return 0;
}

// What startup.json calls a window: "welcome", "openPanel", "document NAME", else its object
// name or title; empty for none.
QString windowName(KVAppDelegate &delegate, QWidget *window)
{
    if (!window)
        return {};
    if (window == delegate.welcomeWindow())
        return QStringLiteral("welcome");
    if (window == delegate.openPanel())
        return QStringLiteral("openPanel");
    if (auto *document = qobject_cast<JXFolivoDocumentWindow *>(window))
        return QStringLiteral("document ") + QFileInfo(document->windowFilePath()).fileName();
    return window->objectName().isEmpty() ? window->windowTitle() : window->objectName();
}

// A panel's frame as [x, y, width, height], or null when it does not show.
QJsonValue panelFrame(const QWidget *panel)
{
    if (!panel || !panel->isVisible())
        return QJsonValue();
    const QRect frame = panel->geometry();
    return QJsonArray{frame.x(), frame.y(), frame.width(), frame.height()};
}

int runStartup(int argc, char **argv, const QString &outDir, const QStringList &launchDocuments, const QStringList &steps)
{
    const QByteArray home = qgetenv("HOME");
    if (home.isEmpty())
        return 2;
    // Everything the program keeps goes under HOME, whatever the caller's environment says.
    qputenv("XDG_CONFIG_HOME", home + "/.config");
    qputenv("XDG_DATA_HOME", home + "/.local/share");
    QTemporaryDir scratch;
    if (!scratch.isValid())
        return 1;
    if (!useOffscreenScreen(scratch))
        return 1;

    KVFolivoApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("quorvane"));
    QApplication::setApplicationName(QStringLiteral("Folivo"));
    QApplication::setApplicationVersion(QStringLiteral(FOLIVO_VERSION));
    jxFolivoStartApplication();
    ShotDesktopViewer desktopViewer;
    desktopViewer.resize(720, 520);
    desktopViewer.move(240, 120);
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &desktopViewer, "setSource");
    kvdesktop::setOpener([](const QUrl &url) { return QDesktopServices::openUrl(url); });
    const std::unique_ptr<ShotDesktopViewer, void (*)(ShotDesktopViewer *)> handlerGone(&desktopViewer, [](ShotDesktopViewer *) {
        kvdesktop::setOpener({});
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    });
    KVAppDelegate delegate(KVDefaults::standardUserDefaults());
    shotDelegate = &delegate;
    prepareShotDelegate(delegate);
    QTimer watchdog;
    watchForBlockingBoxes(watchdog, outDir);
    // The Scripts menu's scripts drive the run's program.
    KVScriptServer scripting(delegate);
    delegate.setScriptServer(&scripting);

    delegate.awakeFromNib(jxFolivoShippedScriptsFolder());
    delegate.applicationWillFinishLaunching();
    if (launchDocuments.isEmpty())
        delegate.applicationShouldOpenUntitledFile();
    for (const QString &document : launchDocuments)
        if (!delegate.openDocument(document, true))
            return 1;
    delegate.applicationDidFinishLaunching();
    int panelsShown = 0;
    QPointer<QFileDialog> seen;
    auto countPanel = [&] {
        if (delegate.openPanel() && delegate.openPanel() != seen) {
            seen = delegate.openPanel();
            ++panelsShown;
        }
    };
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 800) {
        turnEventLoop();
        countPanel();
    }
    QDir().mkpath(outDir);
    const QDir out(outDir);
    QGuiApplication::primaryScreen()->grabWindow(0).save(out.filePath(QStringLiteral("start.png")), "PNG", kQuickPng);
    QJsonObject report{{"welcomeShown", delegate.welcomeWindow() && delegate.welcomeWindow()->isVisible()},
                       {"openPanelShown", delegate.openPanel() && delegate.openPanel()->isVisible()},
                       {"startActiveWindow", windowName(delegate, QApplication::activeWindow())},
                       {"startLibrary", panelFrame(JXLibraryPanel::libraryPanel())},
                       {"startInspector", panelFrame(JXPropertiesPanel::propertiesPanel())}};
    if (QFileDialog *panel = delegate.openPanel(); panel && panel->windowHandle() && delegate.welcomeWindow())
        report.insert("openPanelOverWelcome", panel->windowHandle()->transientParent() == delegate.welcomeWindow()->windowHandle());
    if (QMainWindow *window = frontWindow(delegate))
        report.insert("menus", menuTree(window->menuBar()));
    int stepNo = 0;
    for (const QString &step : steps) {
        if (!runStartupStep(delegate, step))
            return 2;
        QElapsedTimer stepTimer;
        stepTimer.start();
        while (stepTimer.elapsed() < 400) {
            turnEventLoop();
            countPanel();
        }
        shootStep(outDir, ++stepNo);
    }
    report.insert("openPanelsShown", panelsShown);
    report.insert("welcomeShownAtEnd", delegate.welcomeWindow() && delegate.welcomeWindow()->isVisible());
    report.insert("quitBeforeEnd", delegate.hasTerminated());
    report.insert("activeWindow", windowName(delegate, QApplication::activeWindow()));
    report.insert("library", panelFrame(JXLibraryPanel::libraryPanel()));
    if (JXLibraryPanel *library = JXLibraryPanel::libraryPanel(); library && library->isVisible()) {
        report.insert("libraryTitle", library->windowTitle());
        report.insert("libraryCutLabels", cutLabels(*library));
        library->grab().save(out.filePath(QStringLiteral("library.png")), "PNG", kQuickPng);
    }
    report.insert("inspectorFrame", panelFrame(JXPropertiesPanel::propertiesPanel()));
    report.insert("documentWindows", int(delegate.documentWindows().size()));
    QJsonArray titles;
    for (JXFolivoDocumentWindow *window : delegate.documentWindows())
        titles.append(QFileInfo(window->windowFilePath()).fileName());
    report.insert("documentTitles", titles);
    if (QMainWindow *window = frontWindow(delegate))
        report.insert("frontMenus", menuTree(window->menuBar()));
    report.insert("inspector", inspectorJson());
    if (JXPropertiesPanel *panel = JXPropertiesPanel::propertiesPanel(); panel && panel->isVisible())
        panel->grab().save(out.filePath(QStringLiteral("inspector.png")), "PNG", kQuickPng);
    report.insert("scriptPaths", QJsonArray::fromStringList(delegate.scriptPaths()));
    report.insert("desktopOpened", QJsonArray::fromStringList(shotDesktopOpened));
    delegate.waitForRecentOthers();
    QCoreApplication::processEvents();
    QJsonArray recent;
    for (const QVariantMap &entry : delegate.recentPaths())
        recent.append(QJsonObject::fromVariantMap(entry));
    report.insert("recentPaths", recent);
    bool written = QGuiApplication::primaryScreen()->grabWindow(0).save(out.filePath(QStringLiteral("screen.png")), "PNG", kQuickPng);
    if (QMainWindow *window = frontWindow(delegate))
        written = window->grab().save(out.filePath(QStringLiteral("window.png")), "PNG", kQuickPng) && written;
    // Quit as the user does; the settings are then what the next launch finds.
    const bool quit = delegate.terminate();
    report.insert("quit", quit);
    KVDefaults::standardUserDefaults().synchronize();
    QFile settings(KVDefaults::standardUserDefaults().filePath());
    report.insert("settings", settings.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(settings.readAll()).object() : QJsonObject());
    QFile file(out.filePath(QStringLiteral("startup.json")));
    written = file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(report).toJson()) > 0 && written;
    return written ? 0 : 1;
}
} // namespace
} // namespace folivoshot

using namespace folivoshot;

static int runShot(int argc, char **argv)
{
    QString file, outDir, mode, passwordFile, filesList;
    QStringList steps;
    bool continuous = false, dumpRects = false, startup = false;
    QString settingsFolder;
    QStringList settings; // KEY=VALUE, written before the window opens
    int timeLimit = 120;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == u"-o" && i + 1 < argc)
            outDir = shotOutDir = QString::fromLocal8Bit(argv[++i]);
        else if (arg == u"--verbose")
            QLoggingCategory::setFilterRules(QStringLiteral("folivo.*.warning=true"));
        else if (arg == u"--password-file" && i + 1 < argc)
            passwordFile = QString::fromLocal8Bit(argv[++i]);
        else if (arg == u"--time-limit" && i + 1 < argc) {
            bool ok = false;
            timeLimit = QString::fromLocal8Bit(argv[++i]).toInt(&ok);
            if (!ok || timeLimit <= 0)
                return usage();
        } else if (arg == u"--page-budget" && i + 1 < argc) {
            bool ok = false;
            const int budget = QString::fromLocal8Bit(argv[++i]).toInt(&ok);
            if (!ok || budget <= 0)
                return usage();
            JXPageBaseDrawing::setSharedBudget(std::chrono::milliseconds(budget));
        } else if (arg == u"--mode" && i + 1 < argc)
            mode = QString::fromLocal8Bit(argv[++i]);
        else if (arg == u"--continuous")
            continuous = true;
        else if (arg == u"--dump-rects")
            dumpRects = true;
        else if (arg == u"--startup")
            startup = true;
        else if (arg == u"--files" && i + 1 < argc)
            filesList = QString::fromLocal8Bit(argv[++i]);
        else if (arg == u"--update-feed" && i + 1 < argc)
            shotUpdateFeed = QString::fromLocal8Bit(argv[++i]);
        else if (arg == u"--help-site" && i + 1 < argc)
            shotHelpSite = QString::fromLocal8Bit(argv[++i]);
        else if (arg == u"--plugins" && i + 1 < argc)
            shotPluginsFolder = QString::fromLocal8Bit(argv[++i]);
        else if (arg == u"--settings" && i + 1 < argc)
            settingsFolder = QString::fromLocal8Bit(argv[++i]);
        else if (arg == u"--setting" && i + 1 < argc && QString::fromLocal8Bit(argv[i + 1]).contains(u'='))
            settings.append(QString::fromLocal8Bit(argv[++i]));
        else if (arg.startsWith(u"-"))
            return usage();
        else if (file.isEmpty())
            file = arg;
        else
            steps.append(arg);
    }
    startTimeLimit(timeLimit);
    if (startup) {
        // A file that exists is given to the start as a file on the command line is; anything
        // else is the first step.
        QStringList launchDocuments;
        if (!file.isEmpty() && !file.contains(u'=') && QFileInfo(file).isFile())
            launchDocuments << file;
        else if (!file.isEmpty())
            steps.prepend(file);
        return outDir.isEmpty() ? usage() : runStartup(argc, argv, outDir, launchDocuments, steps);
    }
    if (!filesList.isEmpty() && (!file.isEmpty() || !mode.isEmpty() || continuous || dumpRects || !passwordFile.isEmpty()))
        return usage();
    if ((file.isEmpty() && filesList.isEmpty()) || outDir.isEmpty() || (!mode.isEmpty() && mode != u"single" && mode != u"facing"))
        return usage();
    QString password;
    if (!passwordFile.isEmpty()) {
        QString error;
        if (!KVFolivoApplication::readPasswordFile(passwordFile, &password, &error)) {
            std::fprintf(stderr, "folivo-shot: %s: %s\n", qPrintable(passwordFile), qPrintable(error));
            return 2;
        }
    }

    QTemporaryDir scratch;
    if (!scratch.isValid())
        return 1;
    if (!useOffscreenScreen(scratch))
        return 1;
    qputenv("XDG_CONFIG_HOME", (settingsFolder.isEmpty() ? scratch.filePath(QStringLiteral("config")) : settingsFolder).toLocal8Bit());
    qputenv("XDG_DATA_HOME", scratch.filePath(QStringLiteral("data")).toLocal8Bit());

    KVFolivoApplication application(argc, argv);
    jxFolivoStartApplication();
    JXFolivoPage::setBackgroundDrawing(&JXPageBaseDrawing::shared());
    for (const QString &setting : settings)
        KVDefaults::standardUserDefaults().setString(setting.section(u'=', 0, 0), setting.section(u'=', 1));
    KVAppDelegate delegate(KVDefaults::standardUserDefaults());
    shotDelegate = &delegate;
    prepareShotDelegate(delegate);
    // Scripts reach the shot's program as they reach the program itself.
    KVScriptServer scripting(delegate);
    delegate.setScriptServer(&scripting);
    QTimer watchdog;
    watchForBlockingBoxes(watchdog, outDir);
    if (!filesList.isEmpty())
        return runFiles(delegate, filesList, outDir);
    // An answer= before every other step is for a question the open itself asks (the redraw
    // of a damaged file).
    if (!steps.isEmpty() && steps.constFirst().startsWith(u"answer=")) {
        nextAnswer = steps.takeFirst().section(u'=', 1);
    }
    int paints = 0;
    std::unique_ptr<JXFolivoDocumentWindow> window = openShown(delegate, file, password, paints);
    if (!window)
        return 1;
    JXFolivoDocDisplay &display = *window->scrollView()->docDisplay();
    if (mode == u"facing")
        display.setFacingPagesView();
    else if (mode == u"single")
        display.setPageView();
    if (continuous != display.continuousScrolling())
        display.continuousScrolling(nullptr);
    // The longest the window went without answering: a timer due every 10 ms notes how late it
    // came (a page that never ends drawn on the window's thread would show here).
    QElapsedTimer sinceTick;
    qint64 longestWait = 0;
    QTimer answering;
    answering.setInterval(10);
    QObject::connect(&answering, &QTimer::timeout, [&] { longestWait = std::max(longestWait, sinceTick.restart()); });
    sinceTick.start();
    answering.start();
    int stepNo = 0;
    QJsonArray dirty;
    display.setDirtyRectRecorder(
        [&dirty](const QRect &rect) { dirty.append(QJsonArray{rect.x(), rect.y(), rect.width(), rect.height()}); });
    // The window outlives `dirty`: whatever its closing marks is not written into a gone array.
    const auto stopRecording = qScopeGuard([&display] { display.setDirtyRectRecorder({}); });
    for (const QString &step : steps) {
        if (!runStep(step, *window))
            return 2;
        settle(50);
        shootStep(outDir, ++stepNo);
        // The picture's own writing is not the window's.
        sinceTick.restart();
        if (!window->isVisible()) {
            // The window is gone: what is left to show is the screen.
            settle(300);
            const bool written = QGuiApplication::primaryScreen()->grabWindow(0).save(QDir(outDir).filePath(QStringLiteral("screen.png")), "PNG", kQuickPng);
            return written ? 0 : 1;
        }
    }
    if (!paintedAgain(display, paints))
        return 1;

    QDir().mkpath(outDir);
    const QDir out(outDir);
    bool written = window->grab().save(out.filePath(QStringLiteral("window.png")), "PNG", kQuickPng);
    written = QGuiApplication::primaryScreen()->grabWindow(0).save(out.filePath(QStringLiteral("screen.png")), "PNG", kQuickPng) && written;
    if (JXPropertiesPanel *panel = JXPropertiesPanel::propertiesPanel(); panel && panel->isVisible())
        written = panel->grab().save(out.filePath(QStringLiteral("inspector.png")), "PNG", kQuickPng) && written;
    if (JXLibraryPanel *library = JXLibraryPanel::libraryPanel(); library && library->isVisible())
        written = library->grab().save(out.filePath(QStringLiteral("library.png")), "PNG", kQuickPng) && written;
    if (dumpRects) {
        QFile rects(out.filePath(QStringLiteral("rects.json")));
        QJsonObject report = dump(display, dirty);
        report.insert(QStringLiteral("longestWaitMs"), double(longestWait));
        report.insert(QStringLiteral("inspector"), inspectorJson());
        report.insert(QStringLiteral("search"), searchJson(*window));
        report.insert(QStringLiteral("sidebar"), sidebarJson(*window));
        written = rects.open(QIODevice::WriteOnly) && rects.write(QJsonDocument(report).toJson()) > 0 && written;
    }
    if (!written) {
        std::fprintf(stderr, "folivo-shot: could not write into %s\n", qPrintable(outDir));
        return 1;
    }
    return 0;
}

int main(int argc, char **argv)
{
    JXPDFImager::keepPageSizedBuffersInHeap();
    jxFolivoPrepareWebEngine();
    const int status = runShot(argc, argv);
    // A page drawing stuck inside poppler is still running: ending normally would destroy
    // poppler's static objects under it.
    if (JXPageBaseDrawing::sharedDrawingLeftThreadsBehind()) {
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}
