/*
 * Carries the program from launch to quit: it opens and adopts document windows, gives each window
 * a menu bar, routes menu commands and ends the run when nothing is left open. An action holds a
 * selector and often an integer tag; dispatch validates it again, offers it to the widgets that
 * may answer it and then falls back on the delegate's own branches. Tags index shared lists of
 * recent files and scripts, so lists and menus must be refilled together. awakeFromNib has to come
 * before the first menu bar, which copies the script list it loads, and
 * applicationDidFinishLaunching before any automatic quit.
 */
#include "KVAppDelegate.h"

#include "JXColorPanel.h"
#include "JXColorWell.h"
#include "JXFolivoApplication.h"
#include "JXFolivoDocDisplay.h"
#include "JXFolivoDocument.h"
#include "JXImportFromHTMLDialog.h"
#include "JXFolivoDocumentWindow.h"
#include "JXFolivoLinkOpener.h"
#include "JXFolivoThumbDisplay.h"
#include "JXHighlightMenu.h"
#include "JXInspectorRules.h"
#include "JXLibraryPanel.h"
#include "JXPropertiesPanel.h"
#include "JXViewChoiceView.h"
#include "JXLibraryBuiltins.h"
#include "JXNSMenuExtensions.h"
#include "KVDefaults.h"
#include "KVDesktopOpener.h"
#include "KVFolivoApplication.h"
#include "KVHelpActions.h"
#include "KVHelpUpdate.h"
#include "KVHelperProcesses.h"
#include "KVLocalizedStrings.h"
#include "KVPrefsController.h"
#include "KVRecentDocuments.h"
#include "KVRTF.h"
#include "KVScriptServer.h"
#include "KVSparkleController.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QImageReader>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMetaMethod>
#include <QMimeDatabase>
#include <QProcess>
#include <QScreen>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

#include <tuple>

namespace {
// These strings are the keys under which earlier runs stored their state, so changing one makes
// the program forget that setting.
const QString kWelcomeVisible = QStringLiteral("welcomeVisible");
const QString kLibraryVisible = QStringLiteral("libraryVisible");
const QString kPropertiesVisible = QStringLiteral("propertiesVisible");
const QString kDoNotOpenFileDialogAtStart = QStringLiteral("doNotOpenFileDialogAtStart");
const QString kOldToolbarConfiguration = QStringLiteral("NSToolbar Configuration FolivoDocToolbar");
// Object names rather than titles: the rebuild functions look a menu up by them in each bar,
// whatever its wording is.
const char *const kRecentOthersMenu = "recentOthersMenu";
const char *const kRecentDocumentsMenu = "recentDocumentsMenu";
const char *const kScriptsMenu = "scriptsMenu";

// Commands that act on the document of the item's window.
bool needsDocument(const QByteArray &selector)
{
    // A name listed here is validated by the window's document instead of by who answers it, and
    // dispatch keeps it from the thumbnails, the focused widget and the generic method lookup.
    static const QList<QByteArray> commands{"toggleViewDrawer", "viewSidebarAction",     "saveDocument",
                                            "saveDocumentAs",   "revertDocumentToSaved", "mailDocument"};
    return commands.contains(selector);
}

// Commands of panels and services that come later: they exist so that the menus are complete.
bool isLaterCommand(const QByteArray &selector)
{
    // Being listed here only makes validateMenuItem answer true. dispatch still offers the command
    // to the widgets, and newOnePageDocument has a branch of its own for a window that shows no
    // document.
    static const QList<QByteArray> commands{"newOnePageDocument", "toggleRuler", "doOpenPreferences"};
    return commands.contains(selector);
}

// Commands of the preferences, the update check, the Help menu and the web-page import, which the
// delegate answers itself whatever window is in front.
bool isDelegateCommand(const QByteArray &selector)
{
    // dispatch reaches these by name through invokeIfAnswered on the delegate itself, so a name
    // added here needs a method that Qt's meta-object lists in one of the three forms looked up
    // there.
    static const QList<QByteArray> commands{"doPreferences",  "checkForUpdates",      "showHelp",   "doHelpWebBrowser",
                                            "doReadMe",       "doVideoTutorials",     "doEmailSupport",
                                            "doInstallPDFWorkflow", "newFromHTML"};
    return commands.contains(selector);
}

// View > First Page and Last Page (Ctrl+Home, Ctrl+End): the thumbnails answer the same commands
// by scrolling themselves, but the items turn the document's pages.
bool goesToDocumentEnd(const QByteArray &selector)
{
    return selector == "moveToBeginningOfDocument" || selector == "moveToEndOfDocument";
}

// A selector that is a C++ keyword ("delete") is answered by the method of that name with an
// underscore.
QByteArray methodName(const QByteArray &selector) { return selector == "delete" ? QByteArray("delete_") : selector; }

// The receiver's method of that name without arguments, when it has one; else its method of
// that name taking the item's tag (an integer), as commands that read their sender's tag do;
// else the one taking the item's title, as commands that name an alert after their item do.
bool invokeIfAnswered(QObject *receiver, const QByteArray &selector, const QAction *item)
{
    if (!receiver)
        return false;
    const QByteArray name = methodName(selector);
    const QMetaObject *meta = receiver->metaObject();
    // The lookup compares full signatures and sees only what the meta-object lists: signals, slots
    // and invokable methods. A plain C++ method of the right name is not found. The selector
    // "delete" is looked up as "delete_()".
    int index = meta->indexOfMethod(name + "()");
    // The answer says whether the call was made, not whether the command achieved anything;
    // dispatch stops at the first receiver that returns true. The direct connection means that the
    // command has finished by then.
    if (index >= 0)
        return meta->method(index).invoke(receiver, Qt::DirectConnection);
    if (!item)
        return false;
    index = meta->indexOfMethod(name + "(int)");
    // An item that was given no tag has empty data, which converts to 0, so such a method gets 0
    // and not an error.
    if (index >= 0)
        return meta->method(index).invoke(receiver, Qt::DirectConnection, Q_ARG(int, item->data().toInt()));
    index = meta->indexOfMethod(name + "(QString)");
    if (index < 0)
        return false;
    // The title is passed without its mnemonic marks: "&Open" arrives as "Open". The text is the
    // one shown at the moment of the click, after any retitling by validateMenuItem.
    return meta->method(index).invoke(receiver, Qt::DirectConnection, Q_ARG(QString, QString(item->text()).remove(u'&')));
}

// A disabled item's shortcut never fires, and items are validated when their menu shows: a
// shortcut is validated again as it is pressed (the focused widget is asked whether it takes the
// key itself first), so Paste works after a copy made with the menu closed.
class ShortcutRevalidator : public QObject {
public:
    // The delegate is parent and target at once, so the filter is destroyed with it and the raw
    // pointer stays valid as long as the filter exists.
    explicit ShortcutRevalidator(KVAppDelegate *delegate) : QObject(delegate), m_delegate(delegate) { }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Qt sends this event before it looks for a matching shortcut, so the enabled state set
        // here counts for the very key press being handled. For a widget in a dialog the cast to
        // QMainWindow gives null, and revalidateShortcut returns at once.
        if (event->type() == QEvent::ShortcutOverride)
            if (auto *widget = qobject_cast<QWidget *>(watched))
                m_delegate->revalidateShortcut(*static_cast<QKeyEvent *>(event), qobject_cast<QMainWindow *>(widget->window()));
        // False passes the event on, so the widget can still claim the key for itself.
        return false;
    }

private:
    KVAppDelegate *m_delegate;
};


// Tests the same three signatures as invokeIfAnswered without calling anything. The two have to
// change together: a form known only here would enable items that then do nothing, and one known
// only there would leave items grey that could work.
bool answers(QObject *receiver, const QByteArray &selector)
{
    const QByteArray name = methodName(selector);
    return receiver
        && (receiver->metaObject()->indexOfMethod(name + "()") >= 0
            || receiver->metaObject()->indexOfMethod(name + "(int)") >= 0
            || receiver->metaObject()->indexOfMethod(name + "(QString)") >= 0);
}
} // namespace

// Needs the QApplication to exist already, since it connects to it and installs an event filter on
// it.
KVAppDelegate::KVAppDelegate(KVDefaults &defaults, QObject *parent)
    : QObject(parent), m_defaults(defaults), m_sparkle(std::make_unique<KVSparkleController>(defaults)),
      m_helpUpdate(std::make_unique<KVHelpUpdate>(defaults, KVAppDelegateHelpUpdateSite, kvhelp::helpParentFolder())),
      m_pluginsFolder(KVPrefsController::defaultPluginsFolder())
{
    // The delegate decides when nothing is left open; Qt's rule would quit while the open panel
    // is still coming.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    // Catches a quit that came neither from terminate nor from quitWhenNothingIsOpen. After one of
    // those the handler finds m_terminated set and does nothing.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &KVAppDelegate::applicationWillTerminate);
    qApp->installEventFilter(new ShortcutRevalidator(this));
    connect(&m_scriptRunner, &KVScriptRunner::finished, this, &KVAppDelegate::showScriptFailure);
    // A new document of the sidebar (made of its pages) or of the document view (a one-page
    // document, one from the selection) joins the others: menus, and the quit when none is left.
    const auto present = [this](std::shared_ptr<JXFolivoDocument> document) {
        auto *window = new JXFolivoDocumentWindow(std::move(document));
        window->setAttribute(Qt::WA_DeleteOnClose);
        // Adopted before it is shown, so the window has its menu bar and its close question from
        // the first moment. The signal at the end goes out once the window is visible, when
        // documentWindows already lists it.
        adoptDocumentWindow(window);
        window->show();
        window->raise();
        window->activateWindow();
        emit documentWindowOpened(window);
    };
    JXFolivoThumbDisplay::setNewDocumentPresenter(present);
    // Kept as a member too, because the scan window and the web-page import present their
    // documents through the same function.
    m_presentNewDocument = present;
    JXFolivoDocDisplay::setNewDocumentPresenter(present);
    // A link to a PDF file that opens here opens as File > Open does, in this run.
    JXFolivoLinkOpener::setDocumentOpener([this](const QString &path) { openDocument(path, true); });
    // The inspector lives as long as the application, hidden until asked for or reopened.
    m_propertiesPanel = std::make_unique<JXPropertiesPanel>(m_defaults);
    JXFolivoDocDisplay::setInspectorToggler([this] { toggleInspector(); });
    // So does the library.
    m_libraryPanel = std::make_unique<JXLibraryPanel>(m_defaults);
    JXFolivoDocDisplay::setLibraryToggler([this] { doLibrary(); });
}

KVAppDelegate::~KVAppDelegate()
{
    // The five setters are static and their functions hold this object's address. They are emptied
    // before anything is torn down, so no view or link is left with a function that points at a
    // destroyed delegate.
    JXFolivoThumbDisplay::setNewDocumentPresenter({});
    // ---- Cropping and new documents
    JXFolivoDocDisplay::setNewDocumentPresenter({});
    JXFolivoLinkOpener::setDocumentOpener({});
    JXFolivoDocDisplay::setInspectorToggler({});
    JXFolivoDocDisplay::setLibraryToggler({});
    // The worker posts its result to this object, so it has to end before the object does. A
    // result already posted but not yet delivered is dropped by Qt together with its receiver.
    waitForRecentOthers();
    m_scanController.reset();
    m_prefs.reset();
    delete m_welcomeWindow.data();
    delete m_aboutBox.data();
    delete m_openPanel.data();
    // Only windows set to delete themselves on close are deleted, since the delegate gave them
    // that ownership; a window without the attribute is left to whoever holds it. Deleting one
    // turns its guarded pointer null and leaves the vector's length alone, so the loop stays
    // valid.
    for (const QPointer<JXFolivoDocumentWindow> &window : m_windows)
        if (window && window->testAttribute(Qt::WA_DeleteOnClose))
            delete window.data();
}

QFileDialog *KVAppDelegate::openPanel() const { return m_openPanel; }
QCheckBox *KVAppDelegate::showOnLaunchDialogButton() const { return m_showOnLaunchDialogButton; }
QMainWindow *KVAppDelegate::welcomeWindow() const { return m_welcomeWindow; }
QDialog *KVAppDelegate::aboutBox() const { return m_aboutBox; }

// Start-up

void KVAppDelegate::awakeFromNib(const QString &shippedScripts)
{
    if (m_awake)
        return;
    // Later calls return at once, so the script list is read a single time in a run and the tags
    // already handed to menus keep their meaning.
    m_awake = true;
    kvCopyScripts(shippedScripts, kvUserScriptsFolder(), m_defaults);
    // Both lists are emptied together: an empty m_scriptPaths is what tells fillScriptsMenu to
    // collect the paths again, and it must match the folders loaded here.
    m_scriptFolders.clear();
    m_scriptPaths.clear();
    for (const QString &folder : kvScriptsFolders())
        m_scriptFolders.push_back(kvScriptEntries(folder));
    checkForNewVersionLaunched();
    setupOpenRecentOthers();
}

void KVAppDelegate::applicationWillFinishLaunching()
{
    // Menu titles get the edition's name as each menu bar is made (makeMenuBar).
    kvhelpers::endLeftoverHelpers();
}

void KVAppDelegate::applicationShouldOpenUntitledFile()
{
    // Start-up may arrive here before or after applicationDidFinishLaunching. Each of the two sets
    // its own flag and then asks, and the panel opens on whichever call finds both set.
    m_openedWithNoFiles = true;
    checkShouldOpenOpenFileDialog();
}

void KVAppDelegate::applicationDidFinishLaunching()
{
    openVisibleUtilityWindows();
    // The files given at launch are what the user started the program for: the last one comes
    // over the welcome window and the panels, and takes the keyboard.
    if (const QList<JXFolivoDocumentWindow *> opened = documentWindows(); !opened.isEmpty()) {
        opened.constLast()->raise();
        opened.constLast()->activateWindow();
    }
    tellOfSetAsideSettings();
    // Written after awakeFromNib has asked whether the key exists, which is how a first run is
    // recognised. Stored any earlier, it would hide the first run from checkForNewVersionLaunched.
    m_defaults.setString(KVAppLastVersionLaunchedPref, QStringLiteral(FOLIVO_VERSION));
    m_defaults.synchronize();
    // Until this is set neither the start panel nor quitWhenNothingIsOpen does anything, so a
    // window that closes during launch cannot end the program.
    m_initialDialogsDone = true;
    checkShouldOpenOpenFileDialog();
    // Looked at once the event loop runs: a quit before it would be lost.
    QTimer::singleShot(0, this, &KVAppDelegate::quitWhenNothingIsOpen);
}

void KVAppDelegate::tellOfSetAsideSettings()
{
    // The store moved the file aside before anything read it; the user learns why the settings
    // are the standard ones again, and where the old ones went, once, without blocking the start.
    const QString setAside = m_defaults.setAsidePath();
    if (setAside.isEmpty())
        return;
    auto *box = new QMessageBox(QMessageBox::Warning, KVBundleName,
                                QStringLiteral("Your settings could not be read, so the standard settings are used."),
                                QMessageBox::Ok);
    box->setObjectName(QStringLiteral("settingsSetAside"));
    box->setInformativeText(QStringLiteral("The damaged settings file was kept as “%1”. Settings you change now are saved in a new file.")
                                .arg(QDir::toNativeSeparators(setAside)));
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Returns at once, and the box deletes itself when closed. While it is visible it counts as an
    // open dialog, so quitWhenNothingIsOpen leaves the program running under it.
    box->open();
}

void KVAppDelegate::applicationWillTerminate()
{
    // Reached from terminate, from quitWhenNothingIsOpen and from aboutToQuit. A second pass would
    // find the panels already hidden and store them as closed, so only the first one does the
    // work.
    if (m_terminated)
        return;
    m_terminated = true;
    // Stops validateMenuItem from starting another reading of the recent files while the program
    // shuts down.
    m_willTerminate = true;
    // Read before the panel is hidden below, since afterwards it would report false and the next
    // run would not reopen it. The inspector follows the same order.
    const bool libraryVisible = m_libraryPanel && m_libraryPanel->isVisible();
    m_defaults.setFlag(kLibraryVisible, libraryVisible);
    // Hidden, it keeps its frame for the next run.
    if (libraryVisible)
        m_libraryPanel->setIsVisible(false);
    const bool inspectorVisible = m_propertiesPanel && m_propertiesPanel->isVisible();
    m_defaults.setFlag(kPropertiesVisible, inspectorVisible);
    // Hidden, it keeps its frame for the next run.
    if (inspectorVisible)
        m_propertiesPanel->setIsVisible(false);
    JXColorPanel::shared().close();
    saveWelcomeState();
    if (m_prefs)
        m_prefs->applicationWillTerminate();
    // Comes after the panels, the welcome check box and the preferences have stored their values,
    // so one write to disk takes them all in.
    m_defaults.synchronize();
    kvhelpers::endOwnHelpers();
}

bool KVAppDelegate::terminate()
{
    // One refusal stops the quit, but windows already closed stay closed. With three documents and
    // Cancel on the second, the first is gone and the other two remain open.
    if (!closeAllDocumentWindows())
        return false;
    applicationWillTerminate();
    QCoreApplication::quit();
    return true;
}

bool KVAppDelegate::closeAllDocumentWindows()
{
    // Works on a list made for this call, so windows that disappear on the way do not upset the
    // loop. close() passes through eventFilter, where the user may be asked about unsaved changes,
    // and returns false when the close is refused.
    for (JXFolivoDocumentWindow *window : documentWindows()) {
        if (!window->close())
            return false;
    }
    return true;
}

void KVAppDelegate::openVisibleUtilityWindows()
{
    // The two panels need a stored TRUE, while the welcome window opens unless FALSE is stored.
    // Settings that hold neither value therefore show the welcome window alone.
    if (m_libraryPanel && m_defaults.flagForKey(kLibraryVisible) == QLatin1String("TRUE"))
        m_libraryPanel->setIsVisible(true);
    if (m_propertiesPanel && m_defaults.flagForKey(kPropertiesVisible) == QLatin1String("TRUE"))
        m_propertiesPanel->setIsVisible(true);
    if (m_defaults.flagForKey(kWelcomeVisible) != QLatin1String("FALSE"))
        openWelcomeWindow(documentWindows().isEmpty() ? WelcomePlace::InFront : WelcomePlace::Behind);
}

JXPropertiesPanel *KVAppDelegate::propertiesPanel() const { return m_propertiesPanel.get(); }

JXLibraryPanel *KVAppDelegate::libraryPanel() const { return m_libraryPanel.get(); }

void KVAppDelegate::doLibrary()
{
    if (m_libraryPanel)
        m_libraryPanel->toggle();
}

void KVAppDelegate::toggleInspector()
{
    if (m_propertiesPanel)
        m_propertiesPanel->toggle();
}

void KVAppDelegate::doInspectorCategory(int category)
{
    if (!m_propertiesPanel)
        return;
    const JXInspectorRules::ViewCommandResult after =
        JXInspectorRules::afterCategoryCommand(category, m_propertiesPanel->isVisible(), m_propertiesPanel->category());
    // The rule is worked out from the state before the command, then the category is set ahead of
    // the visibility, so a hidden panel appears with the right category already in place.
    if (after.category != m_propertiesPanel->category())
        m_propertiesPanel->setCategory(after.category);
    m_propertiesPanel->setIsVisible(after.visible);
}

void KVAppDelegate::checkForNewVersionLaunched()
{
    // Only the presence of the key counts, not the version in it: an update from an earlier
    // version that recorded itself returns here as well. The old toolbar setting is dropped just
    // for settings that have no version yet.
    if (m_defaults.contains(KVAppLastVersionLaunchedPref))
        return;
    m_defaults.removeObject(kOldToolbarConfiguration);
    m_defaults.synchronize();
}

// The open panel at start

void KVAppDelegate::checkShouldOpenOpenFileDialog()
{
    // Three conditions guard the panel: the program was started without files, the launch steps
    // are over, and the panel has not been shown in this run.
    if (!m_openedWithNoFiles || !m_initialDialogsDone || m_showedOpenAtStartup)
        return;
    // In spite of the key's name, a stored FALSE is what keeps the panel away, and that is what
    // openPanelDidEnd writes when the box is unchecked. A missing key or another value lets the
    // panel open.
    if (m_defaults.contains(kDoNotOpenFileDialogAtStart)
        && m_defaults.flagForKey(kDoNotOpenFileDialogAtStart) == QLatin1String("FALSE"))
        return;
    openFileDialogAtStart();
    m_showedOpenAtStartup = true;
}

QStringList KVAppDelegate::openPanelFileTypes(const QList<QByteArray> &imageFormats)
{
    // Keeps the formats in the order given, without repeats and without those that begin with "ep"
    // or "EP", quoted or not, then adds the document types. For example png, eps, jpg, png gives
    // png, jpg, pdf, doc, docx, xml.
    QStringList types;
    for (const QByteArray &format : imageFormats) {
        if (format.startsWith("ep") || format.startsWith("'ep") || format.startsWith("EP") || format.startsWith("'EP"))
            continue;
        const QString type = QString::fromLatin1(format);
        if (!types.contains(type))
            types.append(type);
    }
    for (const QString &type : {QStringLiteral("pdf"), QStringLiteral("doc"), QStringLiteral("docx"), QStringLiteral("xml")})
        if (!types.contains(type))
            types.append(type);
    return types;
}

void KVAppDelegate::openFileDialogAtStart()
{
    auto *panel = new QFileDialog(nullptr, QStringLiteral("Open"));
    panel->setOption(QFileDialog::DontUseNativeDialog, true);
    panel->setFileMode(QFileDialog::ExistingFiles);
    panel->setAcceptMode(QFileDialog::AcceptOpen);
    QStringList patterns;
    for (const QString &type : openPanelFileTypes(QImageReader::supportedImageFormats()))
        patterns << QStringLiteral("*.") + type;
    panel->setNameFilters({QStringLiteral("Documents (%1)").arg(patterns.join(u' ')), QStringLiteral("All Files (*)")});
    auto *check = new QCheckBox(
        KVLocalizedString(QStringLiteral("Show this panel when %@ starts")).replace(QStringLiteral("%@"), KVBundleName), panel);
    check->setChecked(true);
    // The non-native dialog lays itself out on a grid: the check box takes a full row below.
    if (auto *grid = qobject_cast<QGridLayout *>(panel->layout()))
        grid->addWidget(check, grid->rowCount(), 0, 1, grid->columnCount());
    // As long as this pointer is set, quitWhenNothingIsOpen keeps the program running, even if the
    // panel is the only thing on the screen.
    m_openPanel = panel;
    m_showOnLaunchDialogButton = check;
    // `finished` fires for Open and for Cancel alike, so the check box is honoured and the panel
    // cleared away in both cases.
    connect(panel, &QDialog::finished, this, &KVAppDelegate::openPanelDidEnd);
    panel->setWindowModality(Qt::NonModal);
    // Kept over the welcome window by the window manager, without being its child: closing the
    // welcome window leaves the panel up.
    if (m_welcomeWindow && m_welcomeWindow->isVisible()) {
        // Asking for the window id makes Qt create the native window. Before that windowHandle()
        // would be null, since the panel has not been shown yet.
        panel->winId();
        panel->windowHandle()->setTransientParent(m_welcomeWindow->windowHandle());
    }
    panel->show();
    panel->raise();
    panel->activateWindow();
}

void KVAppDelegate::openPanelDidEnd(int result)
{
    QFileDialog *panel = m_openPanel;
    if (!panel)
        return;
    // Looked at whatever the result was, so unchecking the box and pressing Cancel is remembered
    // too. It is read while the panel that owns the box still exists.
    if (m_showOnLaunchDialogButton && !m_showOnLaunchDialogButton->isChecked()) {
        m_defaults.setString(kDoNotOpenFileDialogAtStart, QStringLiteral("FALSE"));
        m_defaults.synchronize();
    }
    // The chosen names are copied out before the panel is given up. The member is cleared ahead of
    // the loop, so that opening files no longer counts the panel as open.
    const QStringList files = result == QDialog::Accepted ? panel->selectedFiles() : QStringList();
    m_openPanel = nullptr;
    panel->deleteLater();
    for (const QString &file : files)
        openDocument(file, true);
    // A cancelled panel with no window behind it ends the program here. The look is put off to the
    // next turn of the event loop, after the panel's own signal has returned.
    QTimer::singleShot(0, this, &KVAppDelegate::quitWhenNothingIsOpen);
}

void KVAppDelegate::runOpenPanel(QWidget *over)
{
    // On the window it came from, so that it never opens behind it.
    const QStringList files = QFileDialog::getOpenFileNames(over, QStringLiteral("Open"), QString(), QString(), nullptr,
                                                            QFileDialog::DontUseNativeDialog);
    for (const QString &file : files)
        openDocument(file, true);
}

// Documents

JXFolivoDocumentWindow *KVAppDelegate::openDocument(const QString &path, bool display, QString *error)
{
    // Files are told apart by absolute path, so "a.pdf" and "./a.pdf" from the same folder are one
    // document. Symbolic links are not followed: a file reached by its link and by its own name
    // counts as two.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    // A document already open in a visible window is brought forward instead of being read a
    // second time, and it still moves through the recent list. Untitled documents have an empty
    // path and are passed over.
    for (JXFolivoDocumentWindow *open : documentWindows()) {
        if (!open->document()->filePath().isEmpty() && open->document()->filePath() == absolute) {
            noteRecentDocument(absolute);
            if (display) {
                open->show();
                open->raise();
                open->activateWindow();
            }
            return open;
        }
    }
    QString reason;
    bool shown = false;
    std::unique_ptr<JXFolivoDocumentWindow> made = jxFolivoOpenDocument(path, &reason, &shown);
    if (!made) {
        if (error)
            *error = reason;
        // `shown` reports that the user has been told already, so the message does not appear
        // twice. With `display` false a failure is silent, and the reason reaches the caller only
        // through `error`.
        if (display && !shown)
            QMessageBox::critical(
                nullptr, KVBundleName,
                QStringLiteral("The document “%1” could not be opened. %2").arg(QFileInfo(path).fileName(), reason));
        return nullptr;
    }
    return showOpenedDocument(std::move(made), display);
}

JXFolivoDocumentWindow *KVAppDelegate::showOpenedDocument(std::unique_ptr<JXFolivoDocumentWindow> made, bool display)
{
    // Ownership passes from the unique pointer to the window itself, which deletes itself on
    // closing. The returned pointer is therefore good only while the window is open.
    JXFolivoDocumentWindow *window = made.release();
    window->setAttribute(Qt::WA_DeleteOnClose);
    adoptDocumentWindow(window);
    if (display) {
        window->show();
        window->raise();
        window->activateWindow();
    }
    // An untitled document has no path and is left out of the recent list.
    if (JXFolivoDocument *document = window->document(); document && !document->filePath().isEmpty())
        noteRecentDocument(document->filePath());
    emit documentWindowOpened(window);
    return window;
}

void KVAppDelegate::noteRecentDocument(const QString &path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    kvrecent::note(m_defaults, absolute);
    // Runs right after the stored list has changed, because the tags in the menus are positions in
    // that list.
    rebuildRecentDocumentsMenus();
    // The desktop's record is a courtesy to other programs: a file it cannot be written to costs
    // this program nothing but the line in the log.
    const kvrecent::Use use{absolute, QMimeDatabase().mimeTypeForFile(absolute).name(), QCoreApplication::applicationName(),
                            QStringLiteral("'folivo %u'"), QDateTime::currentDateTimeUtc()};
    QString error;
    if (!kvrecent::recordUse(recentlyUsedFilePath(), use, &error))
        qWarning("The desktop's list of recent files was left as it was: %s", qPrintable(error));
}

void KVAppDelegate::fillRecentDocumentsMenu(QMenu *menu, QMainWindow *window)
{
    const QStringList paths = kvrecent::stored(m_defaults);
    for (int tag = 0; tag < paths.size(); ++tag) {
        QAction *item = menu->addAction(QFileInfo(paths.at(tag)).fileName());
        jxmenu::setSelector(item, "openRecentDocument");
        // The tag is the position in the stored list at this moment, and dispatch looks the path
        // up again by it. A change to the list that was not followed by
        // rebuildRecentDocumentsMenus would make an item open its neighbour's file.
        item->setData(tag);
        item->setToolTip(paths.at(tag));
        connect(item, &QAction::triggered, this, [this, item, window] { dispatch(item, window); });
    }
    menu->addSeparator();
    QAction *clear = menu->addAction(QStringLiteral("Clear Menu"));
    jxmenu::setSelector(clear, "clearRecentDocuments");
    // This submenu is not made by makeMenuBar's addMenu helper and so is not validated as it
    // opens: the state given here is the one the user sees until the next rebuild.
    clear->setEnabled(!paths.isEmpty());
    connect(clear, &QAction::triggered, this, [this, clear, window] { dispatch(clear, window); });
}

void KVAppDelegate::rebuildRecentDocumentsMenus()
{
    for (const QPointer<QMenuBar> &bar : m_menuBars) {
        // The pointer turns null when the window and its bar are destroyed, while the entry stays
        // in the vector.
        if (!bar)
            continue;
        if (auto *menu = bar->findChild<QMenu *>(QLatin1String(kRecentDocumentsMenu))) {
            // The list changes from its own items (an open, Clear Menu): those go once their
            // signal has returned.
            for (QAction *item : menu->actions()) {
                // Taken out of the menu at once, so that the refill below does not list old and
                // new entries together while the old ones wait for deletion.
                menu->removeAction(item);
                item->deleteLater();
            }
            fillRecentDocumentsMenu(menu, qobject_cast<QMainWindow *>(bar->parentWidget()));
        }
    }
}

void KVAppDelegate::adoptDocumentWindow(JXFolivoDocumentWindow *window)
{
    m_windows.emplace_back(window);
    window->setMenuBar(makeMenuBar(window));
    // Brings the window's close events to eventFilter. Without it a window with unsaved changes
    // would close without a question.
    window->installEventFilter(this);
    // Every object the view makes takes the inspector's settings.
    if (JXFolivoDocDisplay *display = window->docDisplay())
        display->setCurrentPropertiesSource([](JXFolivoImprint &imprint) {
            // The panel is looked up when an object is made and not captured, so the view can go
            // on using this function after the panel is gone.
            if (JXPropertiesPanel *panel = JXPropertiesPanel::propertiesPanel())
                panel->setCurrentPropertiesInImprint(imprint);
        });
    // The document closing itself (a cancelled password) ends the window; the next turn looks
    // whether anything is left.
    connect(window, &QObject::destroyed, this, [this] { QTimer::singleShot(0, this, &KVAppDelegate::quitWhenNothingIsOpen); });
    // A file saved under a new name is the document the user works on now, as one opened is.
    if (JXFolivoDocument *document = window->document())
        connect(document, &JXFolivoDocument::savedUnderNewName, this, &KVAppDelegate::noteRecentDocument);
}

QList<JXFolivoDocumentWindow *> KVAppDelegate::documentWindows() const
{
    QList<JXFolivoDocumentWindow *> windows;
    // Living and visible windows only, in the order they were adopted, so the last entry is the
    // newest. Qt counts a minimised window as visible, so minimising the last document does not
    // end the program; a window opened without display is not listed until it is shown.
    for (const QPointer<JXFolivoDocumentWindow> &window : m_windows)
        if (window && window->isVisible())
            windows.append(window);
    return windows;
}

bool KVAppDelegate::shouldCloseDocumentWindow(JXFolivoDocumentWindow *window)
{
    JXFolivoDocument *document = window->document();
    // Nothing is asked when the window has no document, when its document is already closed, or
    // when there are no changes to lose.
    if (!document || document->isClosed() || !document->isDocumentEdited())
        return true;
    const QString name = document->filePath().isEmpty() ? window->windowTitle() : QFileInfo(document->filePath()).fileName();
    QMessageBox box(QMessageBox::Warning, KVBundleName,
                    QStringLiteral("Do you want to save the changes you made in the document “%1”?").arg(name),
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, window);
    box.setInformativeText(QStringLiteral("Your changes will be lost if you don’t save them."));
    box.button(QMessageBox::Discard)->setText(QStringLiteral("Don’t Save"));
    box.setDefaultButton(QMessageBox::Save);
    box.setEscapeButton(QMessageBox::Cancel);
    box.setWindowModality(Qt::WindowModal);
    const int answer = box.exec();
    // Save lets the window close only if saving reports success, so a save that fails or is given
    // up leaves the window and its changes in place. Don't Save closes; Cancel or Escape keeps the
    // window.
    if (answer == QMessageBox::Save)
        return document->saveDocument();
    return answer == QMessageBox::Discard;
}

bool KVAppDelegate::revertDocumentToSaved(JXFolivoDocumentWindow *window)
{
    JXFolivoDocument *document = window->document();
    // A document that was never saved, or whose file has gone since, has nothing to go back to;
    // this ends without a message.
    if (!document || document->filePath().isEmpty() || !QFileInfo::exists(document->filePath()))
        return false;
    const QString path = document->filePath();
    const QString type = jxFolivoReadTypeOfFile(path);
    // An encrypted file reopens with the password it was opened with, without asking again.
    const QString password = document->documentPassword();
    // A read empties the document before it reads: the file is tried on a scratch document
    // first, so a file that no longer reads leaves the edited one as it was.
    bool readable = false;
    auto read = [&](JXFolivoDocument &into) {
        KVFolivoApplication::handleOpenScriptCommand(password, [&] { readable = into.readFromFile(path, type); });
        return readable;
    };
    JXFolivoDocument scratch;
    // The trial read must not ask the user anything: the silent prompter takes the questions, and
    // a failure is reported once, with the scratch document's own reason.
    scratch.setPrompter(std::make_shared<JXFolivoSilentPrompter>());
    if (!read(scratch)) {
        QMessageBox::critical(
            window, KVBundleName,
            QStringLiteral("The document “%1” could not be reverted. %2").arg(QFileInfo(path).fileName(), scratch.readError()));
        return false;
    }
    if (!read(*document))
        return false;
    // The edited mark goes only after the real document has been read, so a failed second read
    // does not pass for an unchanged document.
    document->updateChangeCount(JXDocumentChange::Cleared);
    return true;
}

bool KVAppDelegate::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Close) {
        if (auto *window = qobject_cast<JXFolivoDocumentWindow *>(watched)) {
            if (!shouldCloseDocumentWindow(window)) {
                // Ignoring the event makes close() return false, which closeAllDocumentWindows
                // relies on to stop a quit; returning true keeps the event from the window's own
                // handler.
                event->ignore();
                return true;
            }
            // The window is still visible while its close event is handled, so a look now would
            // find it open. The next turn of the event loop sees the real state.
            QTimer::singleShot(0, this, &KVAppDelegate::quitWhenNothingIsOpen);
        } else if (watched == m_welcomeWindow) {
            // Unlike a document, the welcome window is not asked about: its state is stored, it is
            // marked for deletion, and the event goes on so that it closes.
            cancelWelcomeWindow();
            QTimer::singleShot(0, this, &KVAppDelegate::quitWhenNothingIsOpen);
        }
    }
    return QObject::eventFilter(watched, event);
}

void KVAppDelegate::quitWhenNothingIsOpen()
{
    // Each test below names something that keeps the program alive. It is asked again after each
    // close, so a call that finds something open simply does nothing.
    if (m_terminated || !m_initialDialogsDone)
        return;
    if (!documentWindows().isEmpty() || (m_welcomeWindow && m_welcomeWindow->isVisible()))
        return;
    if (m_prefs && m_prefs->prefsWindow()->isVisible())
        return;
    if (m_openPanel || QApplication::activeModalWidget())
        return;
    // Covers the About box, the scan window and message boxes, which are visible dialogs without a
    // pointer of their own in the tests above. A top-level window that is neither a dialog nor
    // named above does not hold the program.
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && qobject_cast<QDialog *>(widget))
            return;
    // State is saved here, before quit() is asked for; aboutToQuit comes later and finds the work
    // done.
    applicationWillTerminate();
    QCoreApplication::quit();
}

// Menus

QMainWindow *KVAppDelegate::windowOf(QAction *item) const
{
    // Climbs from the action through its menus and the menu bar to the window. The script entries
    // and the other programs' recent files use it, because they are filled in without being told
    // their window.
    for (QObject *object = item; object; object = object->parent())
        if (auto *window = qobject_cast<QMainWindow *>(object))
            return window;
    return nullptr;
}

QMenuBar *KVAppDelegate::makeMenuBar(QMainWindow *window)
{
    auto *bar = new QMenuBar(window);
    // The item and its window are captured together, so a command acts on the window whose menu it
    // was chosen from, even if another one is active by the time it runs.
    auto addItem = [window, this](QMenu *menu, const QString &title, const QByteArray &selector,
                                  const QKeySequence &key = QKeySequence()) {
        QAction *item = menu->addAction(title);
        jxmenu::setSelector(item, selector);
        if (!key.isEmpty())
            item->setShortcut(key);
        connect(item, &QAction::triggered, this, [this, item, window] { dispatch(item, window); });
        return item;
    };
    auto addMenu = [bar, window, this](const QString &title) {
        QMenu *menu = bar->addMenu(title);
        // States are worked out as the menu opens, so they follow changes made since it was last
        // shown. Submenus, separators and items without a selector are skipped and keep the state
        // they were given.
        connect(menu, &QMenu::aboutToShow, this, [this, menu, window] {
            for (QAction *item : menu->actions())
                if (!item->menu() && !item->isSeparator() && !jxmenu::selector(item).isEmpty())
                    item->setEnabled(validateMenuItem(item, window));
        });
        return menu;
    };

    QMenu *file = addMenu(QStringLiteral("&File"));
    addItem(file, QStringLiteral("New One-Page Document"), "newOnePageDocument", QKeySequence(QStringLiteral("Ctrl+N")));
    addItem(file, QStringLiteral("Open…"), "openDocument", QKeySequence(QStringLiteral("Ctrl+O")));
    QMenu *own = file->addMenu(QStringLiteral("Open Recent"));
    own->setObjectName(QLatin1String(kRecentDocumentsMenu));
    fillRecentDocumentsMenu(own, window);
    QMenu *recent = file->addMenu(QStringLiteral("Open Recent from Other Applications"));
    recent->setObjectName(QLatin1String(kRecentOthersMenu));
    fillRecentOthersMenu(recent);
    file->addSeparator();
    addItem(file, QStringLiteral("Close"), "performClose", QKeySequence(QStringLiteral("Ctrl+W")));
    addItem(file, QStringLiteral("Save"), "saveDocument", QKeySequence(QStringLiteral("Ctrl+S")));
    addItem(file, QStringLiteral("Save As…"), "saveDocumentAs", QKeySequence(QStringLiteral("Ctrl+Shift+S")));
    addItem(file, QStringLiteral("Revert to Saved"), "revertDocumentToSaved");
    addItem(file, QStringLiteral("Mail Document…"), "mailDocument");
    addItem(file, KVLocalizedString(QStringLiteral("SaveEvernote")) + QStringLiteral("…"), "saveToEvernote");
    addItem(file, QStringLiteral("Print…"), "printDocument", QKeySequence(QStringLiteral("Ctrl+P")));
    file->addSeparator();
    addItem(file, QStringLiteral("Import from Scanner…"), "importFromScanner");
    addItem(file, QStringLiteral("New from Web Page…"), "newFromHTML");
    file->addSeparator();
    addItem(file, QStringLiteral("Quit Folivo"), "terminate", QKeySequence(QStringLiteral("Ctrl+Q")));

    QMenu *edit = addMenu(QStringLiteral("&Edit"));
    addItem(edit, QStringLiteral("Undo"), "undo", QKeySequence(QStringLiteral("Ctrl+Z")));
    addItem(edit, QStringLiteral("Redo"), "redo", QKeySequence(QStringLiteral("Ctrl+Shift+Z")));
    edit->addSeparator();
    addItem(edit, QStringLiteral("Cut"), "cut", QKeySequence(QStringLiteral("Ctrl+X")));
    addItem(edit, QStringLiteral("Copy"), "copy", QKeySequence(QStringLiteral("Ctrl+C")));
    addItem(edit, QStringLiteral("Paste"), "paste", QKeySequence(QStringLiteral("Ctrl+V")));
    // Delete goes without a modifier.
    addItem(edit, QStringLiteral("Delete"), "delete", QKeySequence(Qt::Key_Delete));
    addItem(edit, QStringLiteral("Select All"), "selectAll", QKeySequence(QStringLiteral("Ctrl+A")));
    addItem(edit, QStringLiteral("Insert Blank Page"), "insertBlankPage");
    edit->addSeparator();
    // The sidebar's search, by the item's tag: 1 show, 2 next, 3 previous, 7 use the selection.
    QMenu *find = edit->addMenu(QStringLiteral("Find"));
    connect(find, &QMenu::aboutToShow, this, [this, find, window] {
        for (QAction *item : find->actions())
            item->setEnabled(validateMenuItem(item, window));
    });
    for (auto [title, tag, key] : {std::tuple{"Find…", 1, QKeySequence::Find},
                                   {"Find Next", 2, QKeySequence::FindNext},
                                   {"Find Previous", 3, QKeySequence::FindPrevious}}) {
        // The search items share one selector and differ only in their tag: dispatch hands the
        // command to the document view, and the tag goes along as the argument when the method
        // takes an integer.
        QAction *item = addItem(find, QString::fromUtf8(title), "performAltFindPanelAction");
        item->setData(tag);
        // Gives the item all the platform's bindings for that standard key, where setShortcut
        // would keep only one.
        item->setShortcuts(QKeySequence::keyBindings(key));
    }
    addItem(find, QStringLiteral("Use Selection for Find"), "performAltFindPanelAction", QKeySequence(QStringLiteral("Ctrl+E")))
        ->setData(7);
    edit->addSeparator();
    addItem(edit, KVLocalizedString(QStringLiteral("MenuLock")), "lockSelection");
    addItem(edit, KVLocalizedString(QStringLiteral("MenuUnlockAll")), "unlockAll");
    addItem(edit, QStringLiteral("Merge Into Page"), "mergeImprintIntoPage");
    edit->addSeparator();
    addItem(edit, QStringLiteral("OCR Document…"), "doOCRDocument", QKeySequence(QStringLiteral("Ctrl+Alt+O")));
    edit->addSeparator();
    addItem(edit, QStringLiteral("Preferences…"), "doPreferences", QKeySequence(QStringLiteral("Ctrl+,")));

    QMenu *view = addMenu(QStringLiteral("&View"));
    addItem(view, KVLocalizedString(QStringLiteral("FolivoShowSidebar")), "toggleViewDrawer");
    // The sidebar's panes; the shown one is checked.
    for (auto [title, tag] : {std::pair{"Search", 0}, {"Contents", 1}, {"Notes", 2}, {"Thumbnails", 3}}) {
        QAction *item = addItem(view, QString::fromUtf8(title), "viewSidebarAction");
        item->setCheckable(true);
        // The tag tells the panes apart, since the four items send the same selector; validation
        // passes it to the view as well, so each can get its own check mark.
        item->setData(tag);
    }
    // The contents pane's outline commands, which the sidebar validates and performs.
    QMenu *toc = view->addMenu(KVLocalizedString(QStringLiteral("TOC")));
    connect(toc, &QMenu::aboutToShow, this, [this, toc, window] {
        for (QAction *item : toc->actions())
            item->setEnabled(validateMenuItem(item, window));
    });
    for (auto [key, selector] : {std::pair{"Add TOC Entry", "addTOCEntry"}, {"Remove TOC Entry", "removeTOCEntry"},
                                 {"Demote TOC Entry", "tabRightTOCEntry"}, {"Promote TOC Entry", "tabLeftTOCEntry"}})
        addItem(toc, KVLocalizedString(QString::fromLatin1(key)), selector);
    addItem(view, QStringLiteral("Show Ruler"), "toggleRuler");
    // The two page layouts; the toolbar's view-mode control takes its titles from here.
    QMenu *layouts = view->addMenu(QStringLiteral("Page Layout"));
    layouts->menuAction()->setData(JXViewChoiceView::kMenuTag);
    connect(layouts, &QMenu::aboutToShow, this, [this, layouts, window] {
        for (QAction *item : layouts->actions())
            if (!item->isSeparator())
            item->setEnabled(validateMenuItem(item, window));
    });
    for (auto [title, selector] : {std::pair{"Single Page", "setPageView"}, {"Facing Pages", "setFacingPagesView"}})
        addItem(layouts, QString::fromUtf8(title), selector)->setCheckable(true);
    layouts->addSeparator();
    addItem(layouts, QStringLiteral("Continuous Scrolling"), "continuousScrolling")->setCheckable(true);
    view->addSeparator();
    // Ctrl+= as well, for keyboards whose plus needs Shift.
    addItem(view, QStringLiteral("Zoom In"), "zoomIn")
        ->setShortcuts({QKeySequence(QKeySequence::ZoomIn), QKeySequence(QStringLiteral("Ctrl+="))});
    addItem(view, QStringLiteral("Zoom Out"), "zoomOut", QKeySequence(QKeySequence::ZoomOut));
    addItem(view, QStringLiteral("Zoom to Fit"), "zoomToFit");
    addItem(view, QStringLiteral("Actual Size"), "zoomActualSize", QKeySequence(QStringLiteral("Ctrl+0")));
    view->addSeparator();
    for (auto [title, selector] : {std::pair{"Library", "doLibrary"}, {"Inspector", "doInspector"}}) {
        QAction *item = addItem(view, KVLocalizedString(QString::fromUtf8(title)), selector);
        // Qt flips the mark of a checkable item by itself on a click. validateMenuItem, run by
        // dispatch and whenever the menu opens, sets it back to what the panel really shows.
        item->setCheckable(true);
    }
    view->addSeparator();
    // The inspector's categories, titled as its panel is.
    for (auto [category, selector] : {std::pair{0, "doProperties"}, {1, "doTools"}, {2, "doTextProps"}, {3, "doForms"}, {4, "doDocInfo"}}) {
        // The number here only picks the title. What a click opens is decided from the selector by
        // JXInspectorRules::categoryOfViewCommand, so the pairs have to agree with that mapping.
        QAction *item = addItem(view, JXLocalizedString(JXInspectorRules::categoryIdentifiers().at(category)), selector);
        item->setCheckable(true);
    }

    // Paging and turning pages; the keys (Page Up, Page Down, Home, End) go to the view itself.
    // Ctrl+Home and Ctrl+End reach the first and last page from anywhere in the window; an editor
    // with the keyboard keeps them for its own text.
    view->addSeparator();
    // An empty key text makes an empty sequence, for which addItem sets no shortcut.
    for (auto [title, selector, key] : {std::tuple{"Previous Page", "pageUp", ""},
                                        {"Next Page", "pageDown", ""},
                                        {"First Page", "moveToBeginningOfDocument", "Ctrl+Home"},
                                        {"Last Page", "moveToEndOfDocument", "Ctrl+End"},
                                        {"Go to Page…", "goToPage", ""},
                                        {"Back", "navigateBack", ""},
                                        {"Forward", "navigateForward", ""}})
        addItem(view, QString::fromUtf8(title), selector, QKeySequence(QString::fromLatin1(key)));
    view->addSeparator();
    for (auto [title, selector] : {std::pair{"Rotate Left", "rotateLeft"},
                                   {"Rotate Right", "rotateRight"},
                                   {"Show Page Numbers", "viewPageNumbers"},
                                   {"Pages Right to Left", "pagesRightToLeft"}})
        addItem(view, QString::fromUtf8(title), selector);

    // The tools, as the tool strip offers them; each item's check mark follows the current tool.
    QMenu *tools = addMenu(QStringLiteral("&Tools"));
    auto addSubmenu = [window, this](QMenu *menu, const QString &title) {
        QMenu *submenu = menu->addMenu(title);
        // A submenu sends its own aboutToShow, and its parent's validation leaves out items that
        // have a submenu. Without this connection the entries below would keep their old state and
        // check marks.
        connect(submenu, &QMenu::aboutToShow, this, [this, submenu, window] {
            for (QAction *item : submenu->actions())
                if (!item->menu() && !item->isSeparator() && !jxmenu::selector(item).isEmpty())
                    item->setEnabled(validateMenuItem(item, window));
        });
        return submenu;
    };
    auto addTool = [&](QMenu *menu, const char *title, const QByteArray &selector, int tag = 0) {
        QAction *item = addItem(menu, QString::fromUtf8(title), selector);
        item->setCheckable(true);
        // Tag 0 is not stored, because an item without data reads back as 0 anyway.
        if (tag)
            item->setData(tag);
        return item;
    };
    addTool(tools, "Select and Edit Objects", "toolEdit");
    addTool(tools, "Scroll", "toolScroll");
    addTool(tools, "Select Text and Fill In Forms", "toolSelectText");
    addTool(tools, "Select Rectangle", "toolSelectRect");
    addTool(tools, "Highlight Text", "toolHighlightText");
    tools->addSeparator();
    addTool(tools, "Text Box", "toolText");
    addTool(tools, "Note", "toolNote");
    addTool(tools, "Comment", "toolComment");
    addTool(tools, "Link to Web Address", "toolURLLink");
    addTool(tools, "Link to Page", "toolPageLink");
    tools->addSeparator();
    addTool(tools, "Scribble", "toolScribble");
    addTool(tools, "Polygon", "toolPolygon");
    QMenu *shapes = addSubmenu(tools, QStringLiteral("Shapes"));
    // The built-in shapes with their pictures, as the library makes them.
    const std::vector<QImage> &shapeIcons = JXLibraryBuiltins::globalBuiltinsLibraryIcons();
    // Picture, title and tag come from the same index, so they stay matched: the first shape gets
    // kFirstTag, the third kFirstTag + 2. The tag is what toolShapeItem receives.
    for (int i = 0; i < int(shapeIcons.size()); ++i) {
        QAction *item = addTool(shapes, JXLibraryBuiltins::builtinTitle(i).toUtf8().constData(), "toolShapeItem",
                                JXLibraryBuiltins::kFirstTag + i);
        item->setIcon(QIcon(QPixmap::fromImage(shapeIcons[size_t(i)])));
    }
    QMenu *fields = addSubmenu(tools, QStringLiteral("Form Fields"));
    // Six items send one selector, and the tags 10 to 15 tell toolFormItem which kind of field was
    // chosen.
    for (auto [title, tag] : {std::pair{"Text Field", 10},
                              {"Check Box", 11},
                              {"Radio Button", 12},
                              {"Combo Box", 13},
                              {"List Box", 14},
                              {"Submit Button", 15}})
        addTool(fields, title, "toolFormItem", tag);
    tools->addSeparator();
    // The colours and markings come ahead of the menu's own item; every window has its own menu,
    // the toolbar's highlight control copies the last one made.
    auto *highlight = new JXHighlightMenu(KVLocalizedString(QStringLiteral("FolivotoolbarHighlight")), tools);
    connect(highlight, &QMenu::aboutToShow, this, [this, highlight, window] {
        for (QAction *item : highlight->actions())
            if (!item->isSeparator() && !jxmenu::selector(item).isEmpty())
                item->setEnabled(validateMenuItem(item, window));
    });
    QAction *removeHighlight =
        addItem(highlight, QStringLiteral("Remove Highlight"), "removeHighlightColor", QKeySequence(Qt::Key_0));
    removeHighlight->setData(JXHighlightMenu::kKeyModifiersTag);
    // Items handled by the menu class itself reach dispatch this way instead of through addItem's
    // connection, and so pass the same validation as the others.
    highlight->setItemHandler([this, window](QAction *item) { dispatch(item, window); });
    highlight->awakeFromNib();
    tools->addMenu(highlight);
    // ---- Text correction and redaction
    tools->addSeparator();
    addItem(tools, QStringLiteral("Correct Text"), "toolCorrectText");
    addItem(tools, QStringLiteral("Redact by Blocking"), "doRedactBlock");
    addItem(tools, QStringLiteral("Redact by Erasing"), "doRedactErase");
    // ---- Image strips over the document view
    tools->addSeparator();
    addItem(tools, QStringLiteral("Crop Image"), "toolCropImage");
    addItem(tools, QStringLiteral("Resample Image"), "toolResampleImage");
    addItem(tools, QStringLiteral("Deskew and Adjust Image"), "toolDeskewAndAdjust");
    addItem(tools, QStringLiteral("Image Size…"), "toolAdjustImage");
    addItem(tools, QStringLiteral("Make Transparent…"), "makeTransparent");

    // The Arrange menu: stacking, alignment and distribution of the selection.
    QMenu *arrange = addMenu(QStringLiteral("&Arrange"));
    for (auto [title, selector] : {std::pair{"MenuMoveToFront", "moveToFront"},
                                   {"MenuMoveForward", "moveForward"},
                                   {"MenuMoveBackward", "moveBackward"},
                                   {"MenuMoveToBack", "moveToBack"}})
        addItem(arrange, KVLocalizedString(QString::fromLatin1(title)), selector);
    arrange->addSeparator();
    for (auto [title, selector] : {std::pair{"Align Left Edges", "alignItemsLeft"},
                                   {"Align Right Edges", "alignItemsRight"},
                                   {"Align Top Edges", "alignItemsTop"},
                                   {"Align Bottom Edges", "alignItemsBottom"},
                                   {"Align Centers Horizontally", "alignItemsHorizontal"},
                                   {"Align Centers Vertically", "alignItemsVertical"}})
        addItem(arrange, QString::fromUtf8(title), selector);
    arrange->addSeparator();
    addItem(arrange, QStringLiteral("Distribute Horizontally"), "distributeItemsHorizontal");
    addItem(arrange, QStringLiteral("Distribute Vertically"), "distributeItemsVertical");

    // The Format menu: the type and alignment of the selected text boxes.
    QMenu *format = addMenu(QStringLiteral("F&ormat"));
    for (auto [title, selector] : {std::pair{"Underline", "underline"},
                                   {"Bigger", "increaseFontSize"},
                                   {"Smaller", "decreaseFontSize"},
                                   {"", ""},
                                   {"Align Left", "alignLeft"},
                                   {"Center", "alignCenter"},
                                   {"Justify", "alignJustified"},
                                   {"Align Right", "alignRight"}}) {
        // The pair of empty strings in the list stands for a separator: the test looks at the
        // selector's first character, which is the terminator in an empty string.
        if (*selector)
            addItem(format, QString::fromUtf8(title), selector);
        else
            format->addSeparator();
    }

    // ---- Cropping and new documents
    edit->addSeparator();
    addItem(edit, QStringLiteral("Crop Page to Selection"), "cropPageToSelection");
    addItem(edit, QStringLiteral("Crop Document to Selection"), "cropDocumentToSelection");
    addItem(edit, QStringLiteral("New Document from Selection"), "newFromSelection");
    addItem(edit, QStringLiteral("Enlarge Image"), "expandImage");

    QMenu *windowMenu = addMenu(QStringLiteral("&Window"));
    addItem(windowMenu, QStringLiteral("Minimize"), "performMiniaturize", QKeySequence(QStringLiteral("Ctrl+M")));
    addItem(windowMenu, QStringLiteral("Welcome to Folivo"), "openWelcomeWindow");

    QMenu *help = addMenu(QStringLiteral("&Help"));
    addItem(help, QStringLiteral("Folivo Help"), "showHelp", QKeySequence(QStringLiteral("Ctrl+?")));
    addItem(help, QStringLiteral("Help in Web Browser"), "doHelpWebBrowser");
    addItem(help, QStringLiteral("Read Me"), "doReadMe");
    addItem(help, QStringLiteral("Video Tutorials"), "doVideoTutorials");
    addItem(help, QStringLiteral("Email Support"), "doEmailSupport");
    help->addSeparator();
    addItem(help, QStringLiteral("Install \"Open with\" Entry"), "doInstallPDFWorkflow");
    addItem(help, QStringLiteral("Check for Updates…"), "checkForUpdates");
    addItem(help, QStringLiteral("About Folivo"), "doAboutBox");

    // Made directly on the bar, so nothing is validated as it opens; dispatch still validates a
    // script when it is chosen. The entries come from m_scriptFolders as it stands now, and no
    // later step refills this menu.
    QMenu *scripts = bar->addMenu(QStringLiteral("Scripts"));
    scripts->setObjectName(QLatin1String(kScriptsMenu));
    fillScriptsMenu(scripts);

    // Runs after the last menu is filled, so titles in submenus get the edition's name too. Only
    // titles change: selectors, tags and tool tips stay as they are.
    jxmenu::replaceString(bar, KVAppDelegateAppNameBase, KVAppDelegateAppName);
    // Remembered so that a change in the recent files reaches this bar too. The guarded pointer
    // does not keep the bar alive.
    m_menuBars.emplace_back(bar);
    return bar;
}

// The first rule that matches decides, so the order of the tests is part of the result. Besides
// answering, it sets check marks and titles. It runs when a menu opens, when a shortcut is pressed
// and again in dispatch before a command is carried out.
bool KVAppDelegate::validateMenuItem(QAction *item, QMainWindow *window)
{
    const QByteArray selector = jxmenu::selector(item);
    const bool anyDocument = !documentWindows().isEmpty();
    auto *documentWindow = qobject_cast<JXFolivoDocumentWindow *>(window);
    if (selector == "doLibrary") {
        item->setChecked(m_libraryPanel && m_libraryPanel->isVisible());
        return true;
    }
    const bool inspectorVisible = m_propertiesPanel && m_propertiesPanel->isVisible();
    const int category = m_propertiesPanel ? m_propertiesPanel->category() : 0;
    // No value means that the selector is not one of the inspector's commands, and the search goes
    // on; a value, true or false, sets the mark and leaves the item enabled.
    if (const std::optional<bool> checked = JXInspectorRules::viewItemChecked(selector, inspectorVisible, category)) {
        item->setChecked(*checked);
        return true;
    }
    if (selector == "doAboutBox") {
        // This item is validated whenever the Help menu opens, and that moment is used to read the
        // other programs' recent files afresh.
        if (!m_willTerminate)
            setupOpenRecentOthers();
        return true;
    }
    // Close acts on the front window, whichever it is: the welcome window has the item too.
    if (selector == "performClose")
        return window != nullptr;
    // In a document window the view's rule titles the item after what the sidebar does now.
    if (selector == "toggleViewDrawer" && !(anyDocument && documentWindow)) {
        // With no document open the item may still carry a title from earlier use, so it goes back
        // to the wording for a hidden sidebar.
        if (!anyDocument)
            item->setText(KVLocalizedString(QStringLiteral("FolivoShowSidebar")));
        return false;
    }
    if (selector == "openRecentDocument")
        return true;
    if (selector == "clearRecentDocuments")
        return !kvrecent::stored(m_defaults).isEmpty();
    // With the keyboard in the thumbnails their page commands follow the page selection there;
    // the first and last page are the document's, wherever the keyboard is.
    if (JXFolivoThumbDisplay *thumbs = JXFolivoThumbDisplay::focusedIn(window); thumbs && !goesToDocumentEnd(selector))
        if (const std::optional<bool> enabled = thumbs->validateMenuItem(selector))
            return *enabled;
    // The document view's own commands follow its table, unless another focused widget (an
    // editor with its own undo and clipboard) takes them; a command without a row goes on.
    if (JXFolivoDocDisplay *display = documentWindow ? documentWindow->docDisplay() : nullptr) {
        // With a QLineEdit focused, "copy" is answered by its own copy() slot, so the document
        // view's rule is skipped and the last line of this function enables the item. With the
        // view focused, or a widget that does not know the command, the view's rule decides.
        QWidget *focus = window->focusWidget();
        if (focus == display || !answers(focus, selector))
            if (const auto state = display->validateMenuItem(selector, item->data().toInt())) {
                // State and title are optional: an item whose rule gives neither keeps what it
                // had. Only the state 1 shows a check mark; any other value clears it.
                if (state->state)
                    item->setChecked(*state->state == 1);
                if (state->title)
                    item->setText(*state->title);
                return state->enabled;
            }
    }
    if (needsDocument(selector)) {
        if (!documentWindow || !documentWindow->document())
            return false;
        // Needs both changes to throw away and a file to read again.
        if (selector == "revertDocumentToSaved")
            return documentWindow->document()->isDocumentEdited() && !documentWindow->document()->filePath().isEmpty();
        if (selector == "mailDocument")
            return documentWindow->document()->pageCount() > 0;
        return true;
    }
    if (isDelegateCommand(selector))
        return true;
    if (isLaterCommand(selector) || selector == "importFromScanner" || selector == "openDocument" || selector == "terminate"
        || selector == "openWelcomeWindow"
        || selector == "performMiniaturize" || selector == "doScript" || selector == "doOpenRecent")
        return true;
    // Editing commands: enabled when the focused widget or the document view answers them.
    QWidget *focus = window ? window->focusWidget() : nullptr;
    // Asks the same receivers that dispatch tries, so an item enabled here finds someone to carry
    // it out: the focused widget, then the document view, then the window.
    return answers(focus, selector) || (documentWindow && answers(documentWindow->docDisplay(), selector))
           || answers(window, selector);
}

void KVAppDelegate::revalidateShortcut(const QKeyEvent &event, QMainWindow *window)
{
    if (!window || !window->menuWidget())
        return;
    const QKeySequence pressed(event.keyCombination());
    // With Shift held an X server delivers the shifted character (Ctrl+Alt+Shift+! for
    // Ctrl+Alt+Shift+1) and Qt still fires the shortcut named with the digit: items on the same
    // modifiers are validated too, or one left disabled by an earlier look at its menu stays so.
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
    // The keypad flag was taken out of the modifiers above, because shortcuts are written without
    // it and the comparison has to be equal. Items caught by the wider test are merely validated,
    // not triggered.
    const bool shifted = modifiers & Qt::ShiftModifier;
    // The search goes down through all menus of the bar, submenus included, so a shortcut is
    // refreshed even if its menu was never opened.
    for (QAction *item : window->menuWidget()->findChildren<QAction *>()) {
        if (jxmenu::selector(item).isEmpty())
            continue;
        for (const QKeySequence &key : item->shortcuts())
            if (key.matches(pressed) == QKeySequence::ExactMatch
                || (shifted && key.count() == 1 && key[0].keyboardModifiers() == modifiers)) {
                item->setEnabled(validateMenuItem(item, window));
                // One matching key is enough; an item with several shortcuts is validated once.
                break;
            }
    }
}

void KVAppDelegate::dispatch(QAction *item, QMainWindow *window)
{
    // The state shown may be older than the click, and items such as the scripts are not validated
    // when their menu opens. A command that is no longer valid is dropped without a message.
    if (!validateMenuItem(item, window))
        return;
    const QByteArray selector = jxmenu::selector(item);
    auto *documentWindow = qobject_cast<JXFolivoDocumentWindow *>(window);
    // Saving and the sidebar are the document view's first (it checks required fields before a
    // save), and so are the first and last page; revert lets the view end its editing before the
    // controller reads the file again.
    if (JXFolivoDocDisplay *display = documentWindow ? documentWindow->docDisplay() : nullptr) {
        if (selector == "saveDocument" || selector == "saveDocumentAs" || selector == "toggleViewDrawer"
            || selector == "viewSidebarAction" || selector == "performAltFindPanelAction" || goesToDocumentEnd(selector)) {
            // Returns whether or not the view has such a method, so these commands never fall
            // through to the focused widget or to the delegate's branches once a document view
            // exists.
            invokeIfAnswered(display, selector, item);
            return;
        }
        // Does not return: the view only finishes its editing here, and the delegate's branch
        // further down reads the file again.
        if (selector == "revertDocumentToSaved")
            display->revertDocumentToSaved();
        // Commands that read their item: its picture's colour, its tag, its control.
        if (selector == "setHighlightColor") {
            display->setHighlightColor(JXHighlightMenu::senderForItem(item));
            return;
        }
        if (selector == "removeHighlightColor") {
            display->removeHighlightColor(JXHighlightMenu::senderForItem(item));
            return;
        }
        if (selector == "setPageView" || selector == "setFacingPagesView") {
            selector == "setPageView" ? display->setPageView() : display->setFacingPagesView();
            return;
        }
        // The view's own, even with an editor focused whose text has a zoom of its own.
        if (selector == "continuousScrolling") {
            display->continuousScrolling(item);
            return;
        }
        if (selector == "zoomIn" || selector == "zoomOut" || selector == "zoomToFit" || selector == "zoomActualSize") {
            selector == "zoomIn"      ? display->zoomIn()
            : selector == "zoomOut"   ? display->zoomOut()
            : selector == "zoomToFit" ? display->zoomToFit()
                                      : display->zoomActualSize();
            return;
        }
    }
    // Document commands belong to the controller; the rest go down the responder chain first.
    if (!needsDocument(selector) && selector != "terminate" && selector != "openDocument") {
        QWidget *focus = window ? window->focusWidget() : nullptr;
        JXFolivoThumbDisplay *thumbs = JXFolivoThumbDisplay::focusedIn(window);
        // The thumbnails get a command only when their own rule enables it; without a rule
        // value_or turns the missing answer into a no. After them come the focused widget, the
        // document view and the window, and the first call that goes through ends the search.
        if ((thumbs && thumbs->validateMenuItem(selector).value_or(false) && invokeIfAnswered(thumbs, selector, item))
            || invokeIfAnswered(focus, selector, item)
            || (documentWindow && invokeIfAnswered(documentWindow->docDisplay(), selector, item))
            || invokeIfAnswered(window, selector, item))
            return;
    }
    // Save and Save As arrive in this chain only for a document window without a document view,
    // since the block above has returned for the others.
    if (selector == "openDocument")
        runOpenPanel(window);
    else if (selector == "performClose" && window)
        window->close();
    else if (selector == "saveDocument" && documentWindow)
        documentWindow->document()->saveDocument();
    else if (selector == "saveDocumentAs" && documentWindow)
        documentWindow->document()->saveDocumentAs();
    else if (selector == "revertDocumentToSaved" && documentWindow)
        revertDocumentToSaved(documentWindow);
    else if (selector == "mailDocument" && documentWindow)
        documentWindow->document()->mailDocument();
    else if (selector == "terminate")
        terminate();
    else if (selector == "openWelcomeWindow")
        openWelcomeWindow();
    else if (selector == "performMiniaturize" && window)
        window->showMinimized();
    else if (selector == "doAboutBox")
        doAboutBox();
    else if (isDelegateCommand(selector))
        invokeIfAnswered(this, selector, item);
    else if (selector == "doInspector")
        toggleInspector();
    else if (selector == "doLibrary")
        doLibrary();
    else if (const std::optional<int> category = JXInspectorRules::categoryOfViewCommand(selector))
        doInspectorCategory(*category);
    else if (selector == "doScript")
        doScript(item->data().toInt(), QGuiApplication::keyboardModifiers(), window);
    else if (selector == "openRecentDocument") {
        // The list is read again rather than remembered from the filling of the menu, so the tag
        // is checked against its present length before it is used.
        const QStringList recent = kvrecent::stored(m_defaults);
        const int tag = item->data().toInt();
        if (tag >= 0 && tag < recent.size())
            openDocument(recent.at(tag), true);
    } else if (selector == "clearRecentDocuments") {
        kvrecent::clear(m_defaults);
        rebuildRecentDocumentsMenus();
    } else if (selector == "doOpenRecent") {
        const int tag = item->data().toInt();
        // m_recentPaths is emptied and filled anew whenever the other programs' list arrives, so a
        // tag is used only if it still lies inside it.
        if (tag >= 0 && tag < m_recentPaths.size())
            openDocument(m_recentPaths.at(tag).value(QStringLiteral("path")).toString(), true);
    }
    // ---- Cropping and new documents
    else if (selector == "newOnePageDocument" && !documentWindow)
        JXFolivoDocDisplay::doNewOnePager();
    else if (selector == "importFromScanner")
        importFromScanner(documentWindow ? documentWindow->document() : nullptr);
    // The later commands do nothing until their panels come.
}

// Preferences and updates

KVPrefsController *KVAppDelegate::prefsController()
{
    // Made on first use and kept until the delegate goes. Closing its window only hides one reason
    // to stay open, so the quit check is connected to that.
    if (!m_prefs) {
        m_prefs = std::make_unique<KVPrefsController>(m_defaults, KVPreferencePanes, m_pluginsFolder);
        connect(m_prefs.get(), &KVPrefsController::windowClosed, this, &KVAppDelegate::quitWhenNothingIsOpen);
    }
    return m_prefs.get();
}

void KVAppDelegate::doPreferences() { prefsController()->preferences(); }

void KVAppDelegate::importFromScanner(JXFolivoDocument *current)
{
    // One scan window at a time: the scanner library serves one session in a process.
    if (!m_scanController || !m_scanController->scanWindow()) {
        // The old controller is destroyed first. Assigning the new one directly would build it
        // while the old one still existed, and for a moment there would be two sessions.
        m_scanController.reset();
        m_scanController = std::make_unique<KVScanController>(m_presentNewDocument);
        // Has to come before the connection below, which needs the scan window. The current
        // document may be null, as it is when the command comes from the welcome window; a scan
        // window that is already open is only brought forward and keeps the document it was given.
        m_scanController->awakeFromNib(current);
        // The window's end is watched because it may be the last thing open. The check waits a
        // turn, so that it does not run in the middle of the destruction.
        connect(m_scanController->scanWindow(), &QObject::destroyed, this,
                [this] { QTimer::singleShot(0, this, &KVAppDelegate::quitWhenNothingIsOpen); });
    }
    QDialog *window = m_scanController->scanWindow();
    window->show();
    window->raise();
    window->activateWindow();
}

void KVAppDelegate::checkForUpdates() { m_sparkle->checkForUpdates(true); }

namespace {
QWidget *activeTopWindow()
{
    QWidget *window = QApplication::activeWindow();
    return window ? window->window() : nullptr;
}
} // namespace

void KVAppDelegate::openWithDesktop(const QUrl &url, const QString &what)
{
    kvdesktop::openOrTell(url, what, activeTopWindow(), this);
}

void KVAppDelegate::setHelpSite(const QString &site)
{
    m_helpUpdate = std::make_unique<KVHelpUpdate>(m_defaults, site, kvhelp::helpParentFolder());
}

// Without a help viewer on Linux both hand the help to the desktop; an update already running
// opens it when it ends.
void KVAppDelegate::showHelp()
{
    QWidget *window = QApplication::activeWindow();
    // The help opens from the callback, once the update has run its course, and not from this
    // method.
    m_helpUpdate->start(window ? window->window() : nullptr, [this] { openHelp(); });
}

void KVAppDelegate::doHelpWebBrowser() { showHelp(); }

void KVAppDelegate::openHelp()
{
    const QString index = kvhelp::helpIndexFile();
    // A missing index becomes an empty address; the name passed beside it says what was wanted.
    openWithDesktop(index.isEmpty() ? QUrl() : QUrl::fromLocalFile(index), tr("The help"));
}

void KVAppDelegate::doReadMe()
{
    const QString readMe = kvhelp::readMeFile();
    openWithDesktop(readMe.isEmpty() ? QUrl() : QUrl::fromLocalFile(readMe), tr("The read-me"));
}

void KVAppDelegate::doVideoTutorials() { openWithDesktop(kvhelp::videoTutorialsURL(), tr("The video tutorials")); }

void KVAppDelegate::doEmailSupport()
{
    // As the document's mail: the desktop's mail program through xdg-email.
    if (!QProcess::startDetached(QStringLiteral("xdg-email"), {kvhelp::supportMailAddress()}))
        QMessageBox::warning(nullptr, KVAppDelegateAppName, tr("The mail program (xdg-email) could not be started."));
}

void KVAppDelegate::doInstallPDFWorkflow(bool replace)
{
    QString error;
    // Only a failure is reported here; success passes without a message.
    if (!kvhelp::installOpenWithEntry(m_defaults, QCoreApplication::applicationFilePath(), replace, &error))
        QMessageBox::warning(nullptr, KVAppDelegateAppName, tr("The \"Open with\" entry could not be installed: %1").arg(error));
}

// The welcome window

QPoint KVAppDelegate::welcomeWindowOrigin(const QRect &available, const QSize &window)
{
    // Centres the window across the screen and puts its middle a third of the way down. On a
    // screen of 1920 by 1080 at the origin, a window of 640 by 600 goes to x = (1920 - 640) / 2 =
    // 640 and y = 360 - 300 = 60. The left and top of the available area are added, so panels at
    // the edges are respected.
    const int x = available.left() + (available.width() - window.width()) / 2;
    const int y = available.top() + available.height() / 3 - window.height() / 2;
    return {x, y};
}

void KVAppDelegate::openWelcomeWindow(WelcomePlace place)
{
    // Built once and then only shown again, until cancelWelcomeWindow clears the pointer and the
    // next call builds a new one.
    if (!m_welcomeWindow) {
        auto *window = new QMainWindow;
        window->setWindowTitle(QStringLiteral("Welcome to %1").arg(KVAppDelegateAppName));
        auto *content = new QWidget(window);
        auto *layout = new QVBoxLayout(content);
        auto *browser = new QTextBrowser(content);
        browser->setObjectName(QStringLiteral("welcomeWebView"));
        // Local content only: links leave for the desktop's browser, nothing is fetched here.
        browser->setOpenLinks(false);
        browser->setOpenExternalLinks(false);
        connect(browser, &QTextBrowser::anchorClicked, browser, [browser](const QUrl &url) {
            // Relative and built-in pages are shown in place; any other scheme goes to the
            // desktop.
            if (url.isRelative() || url.scheme() == QLatin1String("qrc"))
                browser->setSource(url);
            else
                kvdesktop::openOrTell(url, tr("The page"), browser->window(), browser);
        });
        browser->setSource(QUrl(QStringLiteral("qrc:/Folivo Help/welcome.html")));
        browser->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        layout->addWidget(browser);
        auto *check = new QCheckBox(QStringLiteral("Show this window when %1 starts").arg(KVAppDelegateAppName), content);
        check->setObjectName(QStringLiteral("welcomeCheckbox"));
        check->setChecked(m_defaults.flagForKey(kWelcomeVisible) != QLatin1String("FALSE"));
        layout->addWidget(check);
        window->setCentralWidget(content);
        // The window gets the full menu bar but is not a document window, so the casts in
        // validateMenuItem and dispatch give null and the document commands stay disabled.
        window->setMenuBar(makeMenuBar(window));
        window->installEventFilter(this);
        // Tall enough for the page, which does not scroll.
        window->resize(640, 600);
        if (QScreen *screen = QGuiApplication::primaryScreen())
            window->move(welcomeWindowOrigin(screen->availableGeometry(), window->size()));
        m_welcomeWindow = window;
        m_welcomeCheckbox = check;
    }
    if (place == WelcomePlace::Behind) {
        // A window manager gives the keyboard to the newest window it maps, and raising the
        // documents afterwards does not take it back: shown without asking for the keyboard, the
        // welcome window is stacked under the documents opened at launch instead of over them.
        m_welcomeWindow->setAttribute(Qt::WA_ShowWithoutActivating, true);
        m_welcomeWindow->show();
        m_welcomeWindow->lower();
        // Taken back at once, or a later call that wants the window in front would show it without
        // the keyboard.
        m_welcomeWindow->setAttribute(Qt::WA_ShowWithoutActivating, false);
        return;
    }
    m_welcomeWindow->show();
    m_welcomeWindow->raise();
    m_welcomeWindow->activateWindow();
}

void KVAppDelegate::cancelWelcomeWindow()
{
    // The state is read from the check box, so it is saved before the window and the pointer to
    // the box are given up.
    saveWelcomeState();
    if (m_welcomeWindow) {
        m_welcomeWindow->removeEventFilter(this);
        // This runs inside the window's own close event, where deleting it directly would destroy
        // an object that is still in use.
        m_welcomeWindow->deleteLater();
    }
    m_welcomeWindow = nullptr;
    m_welcomeCheckbox = nullptr;
}

void KVAppDelegate::saveWelcomeState()
{
    // No check box means that the window was not opened or has been closed already. The stored
    // value then stays, and the call made at termination cannot overwrite what closing the window
    // has saved.
    if (!m_welcomeCheckbox)
        return;
    m_defaults.setFlag(kWelcomeVisible, m_welcomeCheckbox->isChecked());
    m_defaults.synchronize();
}

// The About box

void KVAppDelegate::adjustCreditsMargins(QTextDocument &credits)
{
    // The first block's format, its right margin set equal to its left, replaces the format of all
    // blocks in the document. With a left margin of 36 in the first block, each paragraph ends up
    // with 36 on both sides; differing alignments or margins further down are lost.
    QTextBlockFormat format = credits.firstBlock().blockFormat();
    format.setRightMargin(format.leftMargin());
    QTextCursor cursor(&credits);
    cursor.select(QTextCursor::Document);
    cursor.setBlockFormat(format);
}

void KVAppDelegate::doAboutBox()
{
    // The box is built once and reused, while the credits below are read again each time it is
    // opened.
    if (!m_aboutBox) {
        auto *box = new QDialog;
        box->setWindowTitle(perhapsProString(QStringLiteral("About Folivo")));
        auto *layout = new QVBoxLayout(box);
        auto *name = new QLabel(KVAppDelegateAppName, box);
        name->setObjectName(QStringLiteral("aboutBoxProductName"));
        QFont big = name->font();
        // Scales with the desktop's font instead of fixing a size: 10 points become 16.
        big.setPointSizeF(big.pointSizeF() * 1.6);
        big.setBold(true);
        name->setFont(big);
        layout->addWidget(name, 0, Qt::AlignHCenter);
        auto *version = new QLabel(QStringLiteral("Version %1").arg(QStringLiteral(FOLIVO_VERSION)), box);
        version->setObjectName(QStringLiteral("aboutBoxVersion"));
        layout->addWidget(version, 0, Qt::AlignHCenter);
        auto *copyright = new QLabel(QStringLiteral("© quorvane"), box);
        copyright->setObjectName(QStringLiteral("aboutBoxCopyright"));
        layout->addWidget(copyright, 0, Qt::AlignHCenter);
        auto *credits = new QTextBrowser(box);
        credits->setObjectName(QStringLiteral("aboutBoxCredits"));
        credits->setOpenExternalLinks(true);
        layout->addWidget(credits);
        box->resize(420, 420);
        m_aboutBox = box;
    }
    auto *credits = m_aboutBox->findChild<QTextBrowser *>(QStringLiteral("aboutBoxCredits"));
    QFile file(QStringLiteral(":/Credits.rtf"));
    if (credits && file.open(QIODevice::ReadOnly)) {
        // The text is read first and the margins are set afterwards, because reading brings the
        // file's own paragraph formats with it. If the resource cannot be opened, the box appears
        // without new credits.
        kvrtf::read(file.readAll(), *credits->document());
        adjustCreditsMargins(*credits->document());
    }
    m_aboutBox->show();
    m_aboutBox->raise();
    m_aboutBox->activateWindow();
}

// Scripts

void KVAppDelegate::fillScriptsMenu(QMenu *menu)
{
    // Each window's Scripts menu numbers the same scripts alike: the paths are listed once.
    const bool firstFill = m_scriptPaths.isEmpty();
    int next = 0;
    // The filler calls itself for folders inside folders, and a lambda can do that only through a
    // named std::function captured by reference.
    std::function<void(QMenu *, const std::vector<KVScriptEntry> &)> fill = [&](QMenu *into,
                                                                                const std::vector<KVScriptEntry> &entries) {
        for (const KVScriptEntry &entry : entries) {
            if (entry.isFolder) {
                fill(into->addMenu(KVLocalizedString(entry.title)), entry.children);
                continue;
            }
            QAction *item = into->addAction(KVLocalizedString(entry.title));
            jxmenu::setSelector(item, "doScript");
            // Numbers run in the order of the walk and folders take none: a folder with two
            // scripts followed by a single script gives 0, 1 and 2. Each window's menu walks the
            // same lists, so a number means the same path everywhere.
            item->setData(next++);
            // Paths are collected by the first fill alone. Appending them again for a second
            // window would lengthen the list without any tag pointing to the new entries.
            if (firstFill)
                m_scriptPaths.append(entry.path);
            connect(item, &QAction::triggered, this, [this, item] { dispatch(item, windowOf(item)); });
        }
    };
    for (const auto &folder : m_scriptFolders)
        fill(menu, folder);
}

void KVAppDelegate::setScriptServer(KVScriptServer *server) { m_scriptServer = server; }

void KVAppDelegate::doScript(int tag, Qt::KeyboardModifiers modifiers, QMainWindow *window)
{
    // A tag outside the list is ignored without a message.
    if (tag < 0 || tag >= m_scriptPaths.size())
        return;
    const QString path = m_scriptPaths.at(tag);
    // With Shift, Ctrl, Alt or Meta held, the script is opened in the desktop's program for it and
    // not run.
    if (modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
        return;
    }
    const bool serving = m_scriptServer && m_scriptServer->serving();
    auto *documentWindow = qobject_cast<JXFolivoDocumentWindow *>(window);
    JXFolivoDocument *document = documentWindow ? documentWindow->document() : nullptr;
    // A document's path on the script server makes sense only while the server runs. Without a
    // server, or from a window without a document, the script gets an empty path.
    const QString documentPath = serving && document ? m_scriptServer->pathOf(document).path() : QString();
    // How the script ended comes back through the runner's finished signal, which the constructor
    // connects to showScriptFailure.
    m_scriptRunner.run(path, KVLocalizedString(kvScriptTitle(QFileInfo(path))),
                       KVScriptRunner::environmentFor(QProcessEnvironment::systemEnvironment(),
                                                      serving ? m_scriptServer->uniqueName() : QString(), documentPath,
                                                      QCoreApplication::applicationDirPath()));
}

void KVAppDelegate::showScriptFailure(const KVScriptRunner::Outcome &outcome)
{
    // A script that succeeds stays silent.
    if (!outcome.failed())
        return;
    auto *box = new QMessageBox(QMessageBox::Warning, KVBundleName, KVScriptRunner::failureText(outcome), QMessageBox::Ok);
    box->setObjectName(QStringLiteral("scriptFailure"));
    box->setInformativeText(KVScriptRunner::failureDetail(outcome));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

// Other applications' recent documents

void KVAppDelegate::setupOpenRecentOthers()
{
    // Waiting zero seconds just asks whether the worker is done. While one is still reading, a new
    // request is dropped. The test also keeps the interface from freezing: a future made by
    // std::async waits for its thread when it is replaced, and here it is replaced only when
    // finished.
    if (m_recentWorker.valid() && m_recentWorker.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        return;
    // The first time, the built-in list of applications is copied into the settings; from then on
    // the stored list counts, even if it is empty.
    if (!m_defaults.contains(KVAppDelegateRecentOthersPref)) {
        const QVariantList initial = KVStringsTable::mainTable().entry(QStringLiteral("KVOpenRecentOthersPref")).toList();
        m_defaults.setObject(KVAppDelegateRecentOthersPref, initial);
    }
    // The list and the path are fetched here, on the main thread, and handed to the worker as
    // copies, so the thread does not touch the settings.
    const QVariantList applications = m_defaults.arrayForKey(KVAppDelegateRecentOthersPref);
    const QString file = recentlyUsedFilePath();
    QPointer<KVAppDelegate> self(this);
    m_recentWorker = std::async(std::launch::async, [self, applications, file] {
        QFile xbel(file);
        // A missing or unreadable file counts as empty data and is not reported.
        const QByteArray bytes = xbel.open(QIODevice::ReadOnly) ? xbel.readAll() : QByteArray();
        std::vector<KVRecentOthersGroup> groups = recentOthersGroups(bytes, applications);
        // The menu is the main thread's: the list goes there to be installed.
        QMetaObject::invokeMethod(
            self.data(),
            [self, groups = std::move(groups)]() mutable {
                // Checked on the main thread, where the delegate is also destroyed, so it cannot
                // vanish between the test and the call.
                if (self)
                    self->installRecentOthers(std::move(groups));
            },
            Qt::QueuedConnection);
    });
}

void KVAppDelegate::waitForRecentOthers()
{
    if (m_recentWorker.valid())
        m_recentWorker.wait();
}

void KVAppDelegate::installRecentOthers(std::vector<KVRecentOthersGroup> groups)
{
    // The groups are replaced before the rebuild, because the menus are filled from this member,
    // and so are the bars of windows opened later.
    m_recentGroups = std::move(groups);
    rebuildRecentOthersMenus();
}

void KVAppDelegate::rebuildRecentOthersMenus()
{
    // Emptying the paths first makes the first bar filled below collect them again; the other bars
    // find the list filled and only repeat its tags.
    m_recentPaths.clear();
    for (const QPointer<QMenuBar> &bar : m_menuBars) {
        if (!bar)
            continue;
        if (auto *menu = bar->findChild<QMenu *>(QLatin1String(kRecentOthersMenu))) {
            menu->clear();
            fillRecentOthersMenu(menu);
        }
    }
}

void KVAppDelegate::fillRecentOthersMenu(QMenu *menu)
{
    // Every menu bar lists the same entries under the same tags.
    const bool listPaths = m_recentPaths.isEmpty();
    int tag = 0;
    for (size_t g = 0; g < m_recentGroups.size(); ++g) {
        const KVRecentOthersGroup &group = m_recentGroups[g];
        // The program's name is a heading: it is disabled, sends no selector and takes no tag.
        menu->addAction(group.name)->setEnabled(false);
        for (const QString &path : group.paths) {
            QAction *item = menu->addAction(QFileInfo(path).fileName());
            jxmenu::setSelector(item, "doOpenRecent");
            // Numbers run on from one group to the next. Groups of two and three files get 0 and
            // 1, then 2, 3 and 4, which are the positions in m_recentPaths.
            item->setData(tag++);
            item->setToolTip(path);
            if (listPaths)
                m_recentPaths.append(QVariantMap{{QStringLiteral("path"), path}, {QStringLiteral("id"), group.id}});
            connect(item, &QAction::triggered, this, [this, item] { dispatch(item, windowOf(item)); });
        }
        // Separators stand between groups only, so none follows the last one.
        if (g + 1 < m_recentGroups.size())
            menu->addSeparator();
    }
    // With no groups the submenu itself is greyed and cannot be opened.
    menu->menuAction()->setEnabled(!m_recentGroups.empty());
}

void KVAppDelegate::newFromHTML(const QString &itemTitle)
{
    // The dialog hands over the finished pages as PDF data, and the document is made only then.
    JXImportFromHTMLDialog::importFromHTML(m_defaults, QStringLiteral("File %1").arg(itemTitle), [this](const QByteArray &pdf) {
        auto document = std::make_shared<JXFolivoDocument>();
        QString error;
        // Data that does not read ends in a message, and no window is opened for it.
        if (!document->readFromData(pdf, JXFolivoDocument::pdfTypeName(), &error)) {
            QMessageBox::critical(nullptr, KVBundleName, QStringLiteral("The imported web pages could not be opened. %1").arg(error));
            return;
        }
        // Untitled and unsaved: closing it asks first.
        document->updateChangeCount(JXDocumentChange::Done);
        // Goes the way of the other new documents, so the window gets its menus, its close
        // question and its place in the quit check.
        m_presentNewDocument(std::move(document));
    });
}
