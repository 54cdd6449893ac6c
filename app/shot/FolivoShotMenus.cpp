// folivo-shot's steps that drive the program as a user does through its menus, keys and the
// boxes and sheets that ask: saving and closing, printing, the preferences window, the toolbar
// and the Scripts menu's scripts. All but the toolbar's and the print steps run in any window,
// a start-up run's welcome window too.
//
// Steps that drive the program as a user does: menu=File/Save As… (the item reached by those
// titles, validated and triggered as a click on it does; "&" marks are ignored; ctrl+menu= and
// shift+menu= hold that key from before the menus open until the item has run),
// showmenu=Tools/Shapes (the menus on that path opened and left up for the step's picture,
// closed again by the next step), pulldown=highlight|view (the toolbar's highlight or view-mode
// control's menu opened under it and left up the same way), key=SEQUENCE
// (Ctrl+Shift+S, Up or Shift+Right, typed into the widget with the keyboard, else the window),
// save=PATH (Save As to PATH as PDF, the panel answered), close (the window's close button),
// answer=BUTTON (the next blocking box is answered with the button of that text, "&" marks
// ignored, instead of being dismissed; as the first step it answers a question the open asks,
// such as the redraw of a damaged file), sheet=BUTTON (the button of that text, "&" marks
// ignored, is clicked on the sheet up over the window that leaves the program running, such as
// a form submission's questions and status sheet; such sheets are left up for the pictures,
// never dismissed by the watch on blocking boxes), sheetpick=TITLE (that item of the sheet's
// pop-up chosen as a click does), sheettext=NAME,TEXT (the text field of that object name on such
// a sheet emptied and TEXT typed into it key by key, without Return, as the sign-in sheet's
// "username" and "password"), waitsheet=S (events run until no such sheet is up, at most S
// seconds), cancelwait=TEXT (the next wait whose progress dialog says TEXT, such as "Waiting for
// Evernote", is cancelled with a click on its Cancel once the dialog shows, half a second into
// the wait; the steps run on meanwhile, and each cancel is told on standard error as
// "folivo-shot: cancelled the wait \"TEXT\""; several steps cancel as many waits in turn).
// Print steps: printaccessory=PATH (the print accessory plug-in the later print dialogs load,
// "none" for none; the program's own unless given) and print=DEST (File > Print… picked as a
// user picks it; its dialog is pictured into DIR/print-dialog-N.png and, its options shown with
// the accessory's tab in front, DIR/print-options-N.png; then DEST: "cancel" dismisses it, a
// path prints to that file through "Print to File (PDF)", another text is a printer's name);
// printoption=KEY,on|off (the accessory tab's box of that key set with a click in the next
// print= dialog, before its options picture).
// Preferences steps: prefspane=N (a click on item N, 0-based, of the shown preferences window's
// toolbar, after menu=Edit/Preferences…; the step waits for the window's resize to end) and
// prefset=NAME,V (the shown pane's control of that object name, a setting's key, set as
// stripset= sets a strip's control; a list's row ticked by its name, prefset=ocrLanguages,German,
// or unticked, prefset=ocrLanguages,English,0);
// after each the window alone is pictured into DIR/preferences.png.
// Toolbar steps: toolbar (the window's toolbar pictured into DIR/toolbar.png),
// toolbarcustomize (its customisation sheet opened, pictured into DIR/toolbar-customize.png and
// cancelled) and toolbaritem=ID (a click on the toolbar's item of that identifier, such as
// toolbarAdjust; an item the bar does not show is first added through the customisation sheet:
// chosen in its palette, Add, Done).
// waitscripts waits, within the run's time limit, until the scripts the Scripts menu started
// have ended; it fails, printing their standard error, when one of those ended since the last
// waitscripts failed or could not start (its alert is shot into DIR/alert.png and dismissed).
// In a --startup run, waitopened[=N] waits (up to a minute) until more than N files (0 when not
// given) went to the desktop: the run shows each in a viewer window of its own, in the step's
// picture, and startup.json lists them as "desktopOpened".
#include "FolivoShotContext.h"

#include "JXFolivoDocDisplay.h"
#include "JXFolivoDocument.h"
#include "JXFolivoDocumentWindow.h"
#include "JXFolivoPrintPanelDialog.h"
#include "JXFolivoSavePanel.h"
#include "JXFolivoToolbar.h"
#include "JXFolivoToolbarCustomizeDialog.h"
#include "JXHighlightChoiceView.h"
#include "JXViewChoiceView.h"
#include "KVAppDelegate.h"
#include "KVPreferencePane.h"
#include "KVPrefsController.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPrintDialog>
#include <QProgressDialog>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <climits>
#include <cstdio>
#include <memory>
#include <optional>
#include <utility>

namespace folivoshot {

namespace {
// The accessory plug-in of the print dialogs to come: the program's own when empty, none for "none".
QString printAccessoryPath;
int printDialogsShown = 0;
// Boxes of the accessory's tab to set in the next print dialog: name, on.
QList<QPair<QString, bool>> pendingPrintOptions;

// Save As answered with a path, as PDF, no filter; then the panel goes back to the program's.
class AnsweredSavePanel : public JXFolivoSavePanel {
public:
    explicit AnsweredSavePanel(QString path) : m_path(std::move(path)) {}
    std::optional<JXSaveRequest> runSavePanel(JXFolivoDocument &, const QString &) override { return JXSaveRequest{m_path, 1, {}}; }
    void beginSaveProgress(JXFolivoDocument &) override {}
    void setSaveProgress(double) override {}
    void endSaveProgress() override {}

private:
    QString m_path;
};
} // namespace

QAction *menuItem(QMainWindow &window, const QString &path)
{
    QWidget *menu = window.menuBar();
    const QStringList titles = path.split(u'/');
    for (qsizetype i = 0; i < titles.size() && menu; ++i) {
        QAction *found = nullptr;
        for (QAction *item : menu->actions())
            if (plainTitle(item->text()) == titles.at(i))
                found = item;
        if (!found)
            return nullptr;
        if (i + 1 == titles.size())
            return found;
        if (!found->menu())
            return nullptr;
        // A menu opening validates its items.
        emit found->menu()->aboutToShow();
        menu = found->menu();
    }
    return nullptr;
}

void closeMenus(QAction *item)
{
    for (QObject *menu = item ? item->parent() : nullptr; qobject_cast<QMenu *>(menu); menu = menu->parent())
        emit static_cast<QMenu *>(menu)->aboutToHide();
}

namespace {
// Chooses the item titled `title` of a pop-up on the non-blocking sheet showing, as a click on it
// does; false without one.
bool pickSheetItem(const QString &title)
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (!widget->isVisible() || !widget->property("folivoSheet").toBool())
            continue;
        for (QComboBox *popUp : widget->findChildren<QComboBox *>()) {
            const int index = popUp->findText(title);
            if (popUp->isVisible() && index >= 0) {
                popUp->setCurrentIndex(index);
                emit popUp->activated(index);
                return true;
            }
        }
    }
    std::fprintf(stderr, "folivo-shot: no sheet with a pop-up item %s\n", qPrintable(title));
    return false;
}

// Clicks the button titled `title` on the non-blocking sheet showing; false without one.
bool clickSheetButton(const QString &title)
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (!widget->isVisible() || !widget->property("folivoSheet").toBool())
            continue;
        for (QAbstractButton *button : widget->findChildren<QAbstractButton *>()) {
            if (button->isVisible() && plainTitle(button->text()) == title) {
                button->click();
                return true;
            }
        }
    }
    std::fprintf(stderr, "folivo-shot: no sheet with a button %s\n", qPrintable(title));
    return false;
}

// The print dialog as the user sees it, pictured into DIR/print-dialog-N.png and, with its
// options shown and the accessory's tab (when there is one) in front, DIR/print-options-N.png;
// then answered: "cancel" dismisses it, a path prints to that file through "Print to File
// (PDF)", any other text is the printer of that name; then Print is clicked.
bool answerPrintDialog(QPrintDialog &dialog, const QString &destination)
{
    const int n = ++printDialogsShown;
    // Answered here, so the watch for blocking boxes must not dismiss it meanwhile.
    dialog.setProperty("folivoSheet", true);
    QTest::qWaitForWindowExposed(&dialog, 2000);
    QDir().mkpath(shotOutDir);
    const QDir out(shotOutDir);
    dialog.grab().save(out.filePath(QStringLiteral("print-dialog-%1.png").arg(n)), "PNG", kQuickPng);
    for (QAbstractButton *button : dialog.findChildren<QAbstractButton *>())
        if (button->isVisible() && plainTitle(button->text()).startsWith(QStringLiteral("Options")))
            button->click();
    for (QTabWidget *tabs : dialog.findChildren<QTabWidget *>())
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->tabText(i) == JXFolivoDocDisplay::applicationTitle())
                tabs->setCurrentIndex(i);
    QTest::qWait(50);
    for (const auto &[option, on] : std::exchange(pendingPrintOptions, {})) {
        auto *box = dialog.findChild<QCheckBox *>(option);
        if (!box || !box->isVisible()) {
            std::fprintf(stderr, "folivo-shot: the print dialog shows no option %s\n", qPrintable(option));
            dialog.reject();
            return false;
        }
        if (box->isChecked() != on)
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
    }
    dialog.grab().save(out.filePath(QStringLiteral("print-options-%1.png").arg(n)), "PNG", kQuickPng);
    if (destination == u"cancel") {
        dialog.reject();
        return true;
    }
    const bool toFile = destination.contains(u'/');
    auto *printers = dialog.findChild<QComboBox *>(QStringLiteral("printers"));
    const int index = !printers ? -1
                      : toFile  ? printers->findText(QStringLiteral("Print to File"), Qt::MatchStartsWith)
                                : printers->findText(destination);
    if (index < 0) {
        std::fprintf(stderr, "folivo-shot: the print dialog offers no %s\n", qPrintable(destination));
        dialog.reject();
        return false;
    }
    printers->setCurrentIndex(index);
    if (toFile) {
        auto *name = dialog.findChild<QLineEdit *>(QStringLiteral("filename"));
        if (!name) {
            dialog.reject();
            return false;
        }
        name->setText(destination);
    }
    for (QDialogButtonBox *buttons : dialog.findChildren<QDialogButtonBox *>())
        for (QAbstractButton *button : buttons->buttons())
            if (buttons->buttonRole(button) == QDialogButtonBox::AcceptRole && button->isVisible()) {
                button->click();
                return true;
            }
    dialog.accept();
    return true;
}

// The preferences window alone, as it shows after a pane step, into DIR/preferences.png.
void savePreferencesPicture(KVPrefsController &prefs)
{
    QDir().mkpath(shotOutDir);
    QCoreApplication::processEvents();
    prefs.prefsWindow()->grab().save(QDir(shotOutDir).filePath(QStringLiteral("preferences.png")), "PNG", kQuickPng);
}

// File > Print… picked as a user picks it, its dialog answered by answerPrintDialog.
bool printStep(JXFolivoDocumentWindow &window, const QString &destination)
{
    auto panel = std::make_shared<JXFolivoPrintPanelDialog>();
    if (!printAccessoryPath.isEmpty())
        panel->setAccessoryPath(printAccessoryPath == u"none" ? QString() : printAccessoryPath);
    bool answered = false;
    panel->setShownHook([&answered, destination](QPrintDialog &dialog) { answered = answerPrintDialog(dialog, destination); });
    window.document()->setPrintPanel(panel);
    const bool ok = pickMenuItem(window, QStringLiteral("File/Print…"));
    window.document()->setPrintPanel(nullptr);
    return ok && answered;
}
} // namespace

namespace {
// The menus a showmenu step left open for its picture; the next step closes them first, as a
// user's next click would.
QList<QPointer<QMenu>> shownMenus;
} // namespace

void closeShownMenus()
{
    for (qsizetype i = shownMenus.size(); i-- > 0;)
        if (shownMenus.at(i))
            shownMenus.at(i)->close();
    shownMenus.clear();
}

namespace {
// Opens the menus along `path` (Tools/Shapes), each beside the item that holds it, as a user
// holding them open sees them; false when the path names no menu.
bool showMenu(QMainWindow &window, const QString &path)
{
    QWidget *holder = window.menuBar();
    for (const QString &title : path.split(u'/')) {
        QAction *found = nullptr;
        for (QAction *item : holder->actions())
            if (plainTitle(item->text()) == title)
                found = item;
        if (!found || !found->menu())
            return false;
        QRect at;
        if (auto *bar = qobject_cast<QMenuBar *>(holder))
            at = bar->actionGeometry(found);
        else
            at = static_cast<QMenu *>(holder)->actionGeometry(found);
        const QPoint corner = qobject_cast<QMenuBar *>(holder) ? at.bottomLeft() : at.topRight();
        emit found->menu()->aboutToShow();
        found->menu()->popup(holder->mapToGlobal(corner));
        shownMenus.push_back(found->menu());
        holder = found->menu();
    }
    QTest::qWait(100);
    return true;
}

// Pictures the window's toolbar, or its customisation sheet as it opens over the window.
bool toolbarStep(JXFolivoDocumentWindow &window, bool customize)
{
    JXFolivoToolbar *toolbar = window.toolbar();
    if (!toolbar)
        return false;
    QDir().mkpath(shotOutDir);
    const QDir out(shotOutDir);
    // A layout just stored is laid out on the next turns of the loop.
    QTest::qWait(100);
    if (!customize)
        return toolbar->grab().save(out.filePath(QStringLiteral("toolbar.png")), "PNG", kQuickPng);
    JXFolivoToolbarCustomizeDialog dialog(toolbar, &window);
    dialog.show();
    if (!QTest::qWaitForWindowExposed(&dialog))
        return false;
    QTest::qWait(50);
    const bool saved = dialog.grab().save(out.filePath(QStringLiteral("toolbar-customize.png")), "PNG", kQuickPng);
    dialog.reject();
    return saved;
}

// Clicks the toolbar item `identifier` as a user does. An item the bar does not show is first
// put on it as a user would: the customise sheet opens, the item is chosen in its palette,
// Add and then Done are clicked.
bool toolbarItemStep(JXFolivoDocumentWindow &window, const QString &identifier)
{
    JXFolivoToolbar *toolbar = window.toolbar();
    if (!toolbar || !JXFolivoToolbar::allowedItemIdentifiers().contains(identifier) || JXFolivoToolbar::isSpacer(identifier))
        return false;
    if (!toolbar->itemIdentifiers().contains(identifier)) {
        JXFolivoToolbarCustomizeDialog dialog(toolbar, &window);
        dialog.show();
        if (!QTest::qWaitForWindowExposed(&dialog))
            return false;
        QListWidgetItem *entry = dialog.paletteEntry(identifier);
        auto *add = dialog.findChild<QPushButton *>(QStringLiteral("add"));
        QPushButton *done = nullptr;
        for (QPushButton *button : dialog.findChildren<QPushButton *>())
            if (button->text() == u"Done")
                done = button;
        if (!entry || !add || !done)
            return false;
        dialog.paletteList()->scrollToItem(entry);
        QTest::mouseClick(dialog.paletteList()->viewport(), Qt::LeftButton, {}, dialog.paletteList()->visualItemRect(entry).center());
        QTest::mouseClick(add, Qt::LeftButton);
        QTest::mouseClick(done, Qt::LeftButton);
        // The stored layout reaches the bar on the next turns of the loop.
        if (!QTest::qWaitFor([&] { return toolbar->itemIdentifiers().contains(identifier); }, 2000))
            return false;
    }
    QTest::qWait(50);
    QWidget *button = nullptr;
    for (QAction *action : toolbar->actions())
        if (auto *item = qobject_cast<JXFolivoToolbarItem *>(action); item && item->identifier() == identifier)
            button = toolbar->widgetForAction(action);
    if (!button || !button->isVisible() || !button->isEnabled())
        return false;
    QTest::mouseClick(button, Qt::LeftButton);
    return true;
}
} // namespace

bool pickMenuItem(QMainWindow &window, const QString &path)
{
    closeShownMenus();
    QAction *item = menuItem(window, path);
    const bool ok = item && item->isEnabled();
    if (ok)
        item->trigger();
    else
        std::fprintf(stderr, "folivo-shot: no enabled menu item %s\n", qPrintable(path));
    closeMenus(item);
    return ok;
}

bool stepMenu(const ShotStep &step)
{
    if (!step.modifiers)
        return pickMenuItem(step.window, step.value);
    // Held on the window as the keyboard holds it, so that what asks the keyboard's state
    // (menu rules, the command itself) sees it, as while a user keeps the key down.
    const Qt::Key key = step.modifiers == Qt::ShiftModifier ? Qt::Key_Shift : Qt::Key_Control;
    QTest::keyPress(step.window.windowHandle(), key, step.modifiers);
    const bool ok = pickMenuItem(step.window, step.value);
    QTest::keyRelease(step.window.windowHandle(), key, step.modifiers);
    return ok;
}

bool stepShowMenu(const ShotStep &step) { return showMenu(step.window, step.value); }

bool stepPullDown(const ShotStep &step)
{
    JXPopUpButton *control = nullptr;
    if (step.value == u"highlight")
        control = step.window.findChild<JXHighlightChoiceView *>();
    else if (step.value == u"view")
        control = step.window.findChild<JXViewChoiceView *>();
    const bool ok = control && control->isVisible();
    if (ok) {
        emit control->pullDownMenu()->aboutToShow();
        control->pullDownMenu()->popup(control->mapToGlobal(control->rect().bottomLeft()));
        shownMenus.push_back(control->pullDownMenu());
        QTest::qWait(100);
    } else
        std::fprintf(stderr, "folivo-shot: no %s control in the toolbar\n", qPrintable(step.value));
    return ok;
}

bool stepKey(const ShotStep &step)
{
    QMainWindow &window = step.window;
    const QKeySequence sequence(step.value);
    const bool ok = !sequence.isEmpty();
    if (ok) {
        // Keys go to the active window, as a user types into the window in front; a box
        // answered before may have left none active.
        window.raise();
        window.activateWindow();
        QTest::qWaitForWindowActive(&window, 1000);
        // To the widget with the keyboard (the document view after a click on it), as
        // typing does; shortcuts are looked up from there all the same.
        QWidget *focus = window.focusWidget();
        // While a sheet is up the keys are its own (Tab moves between its fields).
        if (QWidget *sheet = shownSheet())
            focus = sheet->focusWidget() ? sheet->focusWidget() : sheet;
        QTest::keySequence(focus && focus->isVisible() ? focus : &window, sequence);
    }
    return ok;
}

bool stepSave(const ShotStep &step)
{
    JXFolivoDocumentWindow *documentWindow = step.document;
    bool ok = documentWindow && !step.value.isEmpty();
    if (ok) {
        documentWindow->document()->setSavePanel(std::make_shared<AnsweredSavePanel>(step.value));
        QAction *item = menuItem(step.window, QStringLiteral("File/Save As…"));
        ok = item && item->isEnabled();
        if (ok)
            item->trigger();
        closeMenus(item);
        documentWindow->document()->setSavePanel(nullptr);
    }
    return ok;
}

bool stepClose(const ShotStep &step)
{
    step.window.close();
    return true;
}

bool stepAnswer(const ShotStep &step)
{
    nextAnswer = step.value;
    return !step.value.isEmpty();
}

bool stepSheet(const ShotStep &step) { return clickSheetButton(step.value); }

bool stepSheetPick(const ShotStep &step) { return pickSheetItem(step.value); }

bool stepSheetText(const ShotStep &step)
{
    const QString name = step.value.section(u',', 0, 0);
    const QString text = step.value.section(u',', 1);
    QWidget *sheet = shownSheet();
    auto *field = sheet && !name.isEmpty() ? sheet->findChild<QLineEdit *>(name) : nullptr;
    if (!field || !field->isVisible() || !field->isEnabled()) {
        std::fprintf(stderr, "folivo-shot: no text field %s on a sheet\n", qPrintable(name));
        return false;
    }
    field->setFocus(Qt::MouseFocusReason);
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    for (const QChar ch : text)
        typeCharacter(field, ch);
    return field->text() == text;
}

namespace {
// The waits cancelwait= armed, in order; a timer looks for the first one's dialog.
QStringList waitsToCancel;

void cancelShownWait()
{
    if (waitsToCancel.isEmpty())
        return;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *dialog = qobject_cast<QProgressDialog *>(widget);
        if (!dialog || !dialog->isVisible() || dialog->labelText() != waitsToCancel.constFirst())
            continue;
        for (QPushButton *button : dialog->findChildren<QPushButton *>()) {
            if (!button->isVisible())
                continue;
            const QString what = waitsToCancel.takeFirst();
            std::fprintf(stderr, "folivo-shot: cancelled the wait \"%s\"\n", qPrintable(what));
            button->click();
            return;
        }
    }
}
} // namespace

bool stepCancelWait(const ShotStep &step)
{
    if (step.value.isEmpty())
        return false;
    // Lives for the run: the waits it watches for come during later steps, inside their events.
    static QTimer *watch = nullptr;
    if (!watch) {
        watch = new QTimer(qApp);
        QObject::connect(watch, &QTimer::timeout, &cancelShownWait);
        watch->start(50);
    }
    waitsToCancel.append(step.value);
    return true;
}

bool stepWaitSheet(const ShotStep &step)
{
    bool isNumber = false;
    const double seconds = step.value.toDouble(&isNumber);
    const bool ok = isNumber && seconds >= 0;
    if (ok)
        QTest::qWaitFor([] { return !sheetShown(); }, int(seconds * 1000));
    return ok;
}

bool stepPrintAccessory(const ShotStep &step)
{
    printAccessoryPath = step.value;
    return !step.value.isEmpty();
}

bool stepPrintOption(const ShotStep &step)
{
    const QString state = step.value.section(u',', 1);
    const bool ok = !step.value.section(u',', 0, 0).isEmpty() && (state == u"on" || state == u"off");
    if (ok)
        pendingPrintOptions.append({step.value.section(u',', 0, 0), state == u"on"});
    return ok;
}

bool stepPrint(const ShotStep &step) { return !step.value.isEmpty() && printStep(*step.document, step.value); }

bool stepPrefsPane(const ShotStep &step)
{
    // A click on toolbar item N (0-based) of the preferences window, once it shows.
    bool isNumber = false;
    const int index = step.value.toInt(&isNumber);
    KVPrefsController *prefs = shotDelegate ? shotDelegate->prefsController() : nullptr;
    QAction *item = prefs && isNumber ? prefs->toolbarItem(index) : nullptr;
    QWidget *button = item && prefs->prefsWindow()->isVisible() ? prefs->toolbar()->widgetForAction(item) : nullptr;
    const bool ok = button != nullptr;
    if (ok) {
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        QTest::qWaitFor([prefs] { return !prefs->isResizing(); }, 2000);
        savePreferencesPicture(*prefs);
    } else
        std::fprintf(stderr, "folivo-shot: the preferences window shows no item %s\n", qPrintable(step.value));
    return ok;
}

bool stepPrefSet(const ShotStep &step)
{
    // The shown pane's control of that object name set as a user sets it.
    KVPrefsController *prefs = shotDelegate ? shotDelegate->prefsController() : nullptr;
    KVPreferencePane *pane = prefs && prefs->prefsWindow()->isVisible() ? prefs->currentPreference() : nullptr;
    const bool ok = pane && setNamedControl(pane->mainView(), step.value.section(u',', 0, 0), step.value.section(u',', 1));
    if (ok)
        savePreferencesPicture(*prefs);
    if (!pane)
        std::fprintf(stderr, "folivo-shot: no preference pane is shown\n");
    return ok;
}

bool stepToolbar(const ShotStep &step)
{
    return step.value.isEmpty() && toolbarStep(*step.document, step.name == u"toolbarcustomize");
}

bool stepToolbarItem(const ShotStep &step) { return toolbarItemStep(*step.document, step.value); }

bool stepWaitScripts(const ShotStep &step)
{
    bool ok = step.value.isEmpty() && shotDelegate;
    if (ok) {
        QTest::qWaitFor([] { return shotDelegate->scriptRunner().running() == 0; }, INT_MAX);
        for (const KVScriptRunner::Outcome &outcome : shotScriptsEnded) {
            if (!outcome.failed())
                continue;
            ok = false;
            std::fprintf(stderr, "folivo-shot: %s %s\n%s\n", qPrintable(KVScriptRunner::failureText(outcome)),
                         qPrintable(outcome.reason), outcome.errors.constData());
        }
        shotScriptsEnded.clear();
        // The failure's alert is up: the watch on blocking boxes shoots and dismisses it.
        if (!ok)
            QTest::qWaitFor([] { return !QApplication::activeModalWidget(); }, 5000);
    }
    return ok;
}

bool stepWaitOpened(const ShotStep &step)
{
    // A download before the file is handed over may take a while: up to a minute.
    const qsizetype before = step.value.toInt();
    const bool ok = QTest::qWaitFor([before] { return shotDesktopOpened.size() > before; }, 60000);
    if (!ok)
        std::fprintf(stderr, "folivo-shot: nothing more than %lld files went to the desktop\n", (long long)before);
    return ok;
}

} // namespace folivoshot
