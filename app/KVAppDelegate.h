#pragma once
// The application's spine: start-up and shutdown, the document controller (a window per
// document, opened by what the file holds), the menus every document window and the welcome
// window carry, the welcome window, the open panel at start, the About box, the Scripts menu
// and the submenu of other applications' recent documents.
//
// Menus. There is no menu bar of the application: each document window carries its own menus,
// and with no document open the welcome window carries them. Every item names a command (its
// selector, JXNSMenuExtensions.h). A command goes to the first that answers it: the focused
// widget of the item's window, that window's document view, the window itself (slots or
// Q_INVOKABLE methods of that name, without arguments), then this delegate. Items are
// validated when their menu is about to show (validateMenuItem) and again when triggered, so a
// shortcut of an item that cannot act now does nothing. Commands of panels that come later
// exist and do nothing.
//
// The inspector (JXPropertiesPanel) is made with the delegate, hidden, and lives as long as it:
// View > Inspector and the toolbar's Info item show or hide it, the category items switch it to
// their category (or, on the one showing, show or hide it); each item's check mark says what
// shows. It reopens at start when it was showing at the last quit. Every document view gives the
// objects it makes the inspector's settings. The library panel (JXLibraryPanel) is made and
// lives alike: View > Library (checked while it shows) and the toolbar's Library item show or
// hide it, and it reopens at start when it was showing at the last quit.
// Command is Ctrl, Option Alt.
//
// Documents: opened with the read road the file's content calls for (PDF, image, Word). Closing
// a window whose document is edited asks whether to save it first; Cancel, or a failed save,
// keeps the window. With no document window, no welcome window and no dialog up, the
// application quits.
//
// Settings that did not read: when the store moved its file aside (KVDefaults::setAsidePath()),
// launching ends by telling the user so, and where the file went, in a box that does not block
// (object name "settingsSetAside").
//
// Recent documents: each document opened from a file goes first in File > Open Recent (at most
// ten, "recentDocuments", with Clear Menu) and is recorded in the desktop's recently-used list.
//
// Settings written: "lastversionlaunched" (at start), "libraryVisible", "propertiesVisible",
// "welcomeVisible" (at quit, "TRUE"/"FALSE"), "doNotOpenFileDialogAtStart" ("FALSE" when the
// open panel's check box was cleared), "recentothers240" (its initial list on first use).
//
// Ownership: owns the windows it opens (each deleted when closed), the welcome window, the
// About box and the open panel. Threads: main thread only, but for the worker that reads other
// applications' recent documents; it hands its result to the main thread and is waited for
// when the delegate goes.
#include "KVFolivoPreferences.h"
#include "KVRecentOthers.h"
#include "KVScanController.h"
#include "KVScriptRunner.h"
#include "KVScripts.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <future>
#include <map>
#include <memory>
#include <vector>

class JXFolivoDocument;
class JXFolivoDocumentWindow;
class JXLibraryPanel;
class JXPropertiesPanel;
class KVDefaults;
class KVHelpUpdate;
class KVPrefsController;
class KVScriptServer;
class KVSparkleController;
class QAction;
class QCheckBox;
class QDialog;
class QFileDialog;
class QKeyEvent;
class QMainWindow;
class QMenu;
class QMenuBar;
class QTextBrowser;
class QTextDocument;
class QUrl;
class QWidget;

inline const QString KVAppDelegateAppNameBase = QStringLiteral("Folivo");
inline const QString KVAppLastVersionLaunchedPref = QStringLiteral("lastversionlaunched");
inline const QString KVAppDelegateRecentOthersPref = QStringLiteral("recentothers240");

class KVAppDelegate : public QObject {
    Q_OBJECT
public:
    // `defaults` must outlive the delegate.
    explicit KVAppDelegate(KVDefaults &defaults, QObject *parent = nullptr);
    ~KVAppDelegate() override;

    // Start-up, in this order; `documents` are the files given at launch.
    void awakeFromNib(const QString &shippedScripts);
    void applicationWillFinishLaunching();
    // A launch without documents: the application never makes an untitled document itself.
    void applicationShouldOpenUntitledFile();
    void applicationDidFinishLaunching();
    // Shutdown; runs once, also when the event loop ends by other means.
    void applicationWillTerminate();
    // Closes every document window (each may ask to save); false, and nothing quits, when one
    // stays open. Then quits.
    bool terminate();

    // The document controller. Opens `path` in a new window, shown when `display`; null with
    // the reason in *error. A failure not already shown is shown when `display`.
    JXFolivoDocumentWindow *openDocument(const QString &path, bool display, QString *error = nullptr);
    // A window whose document was read elsewhere (a script's open) joins the others as an
    // opened one does.
    JXFolivoDocumentWindow *showOpenedDocument(std::unique_ptr<JXFolivoDocumentWindow> made, bool display);
    // Gives a window made elsewhere the menus and the close question (the window stays its
    // maker's).
    void adoptDocumentWindow(JXFolivoDocumentWindow *window);
    QList<JXFolivoDocumentWindow *> documentWindows() const;
    // The save-changes question for an edited document; true when the window may close.
    bool shouldCloseDocumentWindow(JXFolivoDocumentWindow *window);
    // A fresh read of the file into a new window in the old one's place; false when the document
    // has no file or the read fails (the old window stays).
    bool revertDocumentToSaved(JXFolivoDocumentWindow *window);

    // Menus
    QMenuBar *makeMenuBar(QMainWindow *window);
    bool validateMenuItem(QAction *item, QMainWindow *window);
    void dispatch(QAction *item, QMainWindow *window);
    // Validates the items of `window`'s menus whose shortcut is `event`'s key.
    void revalidateShortcut(const QKeyEvent &event, QMainWindow *window);

    // The open panel at start
    void checkShouldOpenOpenFileDialog();
    QFileDialog *openPanel() const;
    QCheckBox *showOnLaunchDialogButton() const;
    // The image formats given minus those beginning "ep", "'ep", "EP" or "'EP", then "pdf",
    // "doc", "docx" and "xml" (each once).
    static QStringList openPanelFileTypes(const QList<QByteArray> &imageFormats);

    void checkForNewVersionLaunched();
    // The inspector when "propertiesVisible" reads "TRUE", the welcome window unless
    // "welcomeVisible" reads "FALSE".
    void openVisibleUtilityWindows();

    // The inspector
    JXPropertiesPanel *propertiesPanel() const;
    // The object library's panel; View > Library and the toolbar's Library item show or hide it.
    JXLibraryPanel *libraryPanel() const;
    void doLibrary();
    void toggleInspector();
    // A category item of the View menu (0 Properties ... 4 Document Info).
    void doInspectorCategory(int category);

    // The welcome window
    enum class WelcomePlace { InFront, Behind };
    void openWelcomeWindow(WelcomePlace place = WelcomePlace::InFront);
    void cancelWelcomeWindow();
    void saveWelcomeState();
    QMainWindow *welcomeWindow() const;
    // The window's top-left corner on `available`: centred across, its centre a third of the
    // height below the top.
    static QPoint welcomeWindowOrigin(const QRect &available, const QSize &window);

    // The About box
    void doAboutBox();
    QDialog *aboutBox() const;
    // Every paragraph gets the first paragraph's format with its right margin equal to its left
    // one, so the credits fill the view's width whatever it is.
    static void adjustCreditsMargins(QTextDocument &credits);

    // Scripts. A script runs as a program of its own (KVScriptRunner.h) that drives this one
    // through `server` (none: scripts learn of no program and no document); `window` is the
    // window whose menu ran it. With a modifier key held the file opens in its default
    // application instead. A script that fails or cannot start is told in an alert with its
    // name and the end of what it wrote on standard error; one that succeeds shows nothing.
    const QStringList &scriptPaths() const { return m_scriptPaths; }
    void setScriptServer(KVScriptServer *server);
    void doScript(int tag, Qt::KeyboardModifiers modifiers, QMainWindow *window = nullptr);
    KVScriptRunner &scriptRunner() { return m_scriptRunner; }

    // Other applications' recent documents: read on a worker, installed on the main thread.
    void setupOpenRecentOthers();
    void installRecentOthers(std::vector<KVRecentOthersGroup> groups);
    const QList<QVariantMap> &recentPaths() const { return m_recentPaths; }
    // Waits for a running read (tests).
    void waitForRecentOthers();

    // The preferences window, made on first use; its panes come from `pluginsFolder` (the
    // program's plug-ins folder unless set before first use).
    KVPrefsController *prefsController();
    void setPluginsFolder(const QString &folder) { m_pluginsFolder = folder; }
    // File > Import from Scanner…: the scan window, brought to the front; made (with
    // `current`, the document of the window the command came from, as the document scans go
    // into) unless it is open already. Null before the first.
    void importFromScanner(JXFolivoDocument *current);
    KVScanController *scanController() const { return m_scanController.get(); }
    // The update check, made at start.
    KVSparkleController *sparkleController() const { return m_sparkle.get(); }

    // Help and the ways out of the program (KVHelpActions.h). Each failure is told in a box.
    void openHelp();
    KVHelpUpdate *helpUpdate() const { return m_helpUpdate.get(); }
    // The help server, the maker's unless set (folivo-shot and tests give their own).
    void setHelpSite(const QString &site);

    bool openedWithNoFiles() const { return m_openedWithNoFiles; }
    bool showedOpenAtStartup() const { return m_showedOpenAtStartup; }
    // Shutdown has run (the program is quitting).
    bool hasTerminated() const { return m_terminated; }

public slots:
    // The delegate's own menu commands, dispatched by their selector's name.
    void doPreferences();
    void checkForUpdates();
    // Both refresh the help from the help server first (KVHelpUpdate.h), then open it.
    void showHelp();
    void doHelpWebBrowser();
    void doReadMe();
    void doVideoTutorials();
    void doEmailSupport();
    // Installs the "Open with" desktop entry, replacing one that exists when `replace`.
    void doInstallPDFWorkflow(bool replace = false);
    // File > New from Web Page…: the web-page import's dialog (JXImportFromHTMLDialog.h), titled
    // by the menu's and the item's titles; its result opens as a new, unsaved document.
    void newFromHTML(const QString &itemTitle);

signals:
    void documentWindowOpened(JXFolivoDocumentWindow *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void openFileDialogAtStart();
    void openPanelDidEnd(int result);
    void fillScriptsMenu(QMenu *menu);
    void showScriptFailure(const KVScriptRunner::Outcome &outcome);
    void tellOfSetAsideSettings();
    void fillRecentOthersMenu(QMenu *menu);
    // File > Open Recent: the program's own recent documents (KVRecentDocuments.h).
    void noteRecentDocument(const QString &path);
    void fillRecentDocumentsMenu(QMenu *menu, QMainWindow *window);
    void rebuildRecentDocumentsMenus();
    void rebuildRecentOthersMenus();
    void quitWhenNothingIsOpen();
    void runOpenPanel(QWidget *over);
    // Hands `url` to the desktop; when it cannot be shown an alert says so with its address.
    void openWithDesktop(const QUrl &url, const QString &what);
    QMainWindow *windowOf(QAction *item) const;
    bool closeAllDocumentWindows();

    KVDefaults &m_defaults;
    std::unique_ptr<KVSparkleController> m_sparkle;
    std::unique_ptr<KVPrefsController> m_prefs;
    std::unique_ptr<KVHelpUpdate> m_helpUpdate;
    std::unique_ptr<KVScanController> m_scanController;
    // Shows a new document in a window of its own (the views' new documents, scans).
    QString m_pluginsFolder;
    std::vector<QPointer<JXFolivoDocumentWindow>> m_windows;
    std::vector<QPointer<QMenuBar>> m_menuBars;
    std::unique_ptr<JXPropertiesPanel> m_propertiesPanel;
    std::unique_ptr<JXLibraryPanel> m_libraryPanel;
    QPointer<QMainWindow> m_welcomeWindow;
    QPointer<QCheckBox> m_welcomeCheckbox;
    QPointer<QDialog> m_aboutBox;
    QPointer<QFileDialog> m_openPanel;
    QPointer<QCheckBox> m_showOnLaunchDialogButton;
    QStringList m_scriptPaths;
    KVScriptRunner m_scriptRunner;
    QPointer<KVScriptServer> m_scriptServer;
    std::vector<std::vector<KVScriptEntry>> m_scriptFolders;
    std::vector<KVRecentOthersGroup> m_recentGroups;
    QList<QVariantMap> m_recentPaths;
    std::future<void> m_recentWorker;
    bool m_willTerminate = false;
    bool m_terminated = false;
    bool m_openedWithNoFiles = false;
    // Shows a new document in a window of its own, as every other new document is shown.
    std::function<void(std::shared_ptr<JXFolivoDocument>)> m_presentNewDocument;
    bool m_initialDialogsDone = false;
    bool m_showedOpenAtStartup = false;
    bool m_awake = false;
};
