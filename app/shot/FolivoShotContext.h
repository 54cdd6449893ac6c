#pragma once
// What the files of folivo-shot share: the run's state, the step as the step table hands it to
// a handler, the handlers the table names, and the helpers more than one family of steps uses.
// FolivoShot.cpp holds the run itself (its options, the start-up and --files runs, the usage);
// FolivoShotSteps.cpp the one table from a step's name to its handler and the step loop's
// look-up; each other FolivoShot<Family>.cpp a family of steps, whose syntax its opening comment
// tells.
//
// Threads: all of it runs on the program's main thread, turning its event loop; only the time
// limit's watchdog (startTimeLimit) has a thread of its own, which reads nothing but the limit.
//
// Coordinates: a page point is in points on the current page, y up; a widget point is in pixels
// from the widget's top left, y down.
//
// Bad input: a handler answers false for a value it cannot take or a step that could not be
// done, having said why on standard error where the reason is not plain; the step loop then
// says "bad step" and the run ends with status 2.
#include "KVScriptRunner.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <vector>

class JXFolivoDocDisplay;
class JXFolivoDocumentWindow;
class KVAppDelegate;
class QAction;
class QMainWindow;
class QRectF;
class QTimer;

namespace folivoshot {

// ---- The run's state, set up by FolivoShot.cpp

// The program's delegate, and the answer for the next blocking box ("" dismisses it).
extern KVAppDelegate *shotDelegate;
extern QString nextAnswer;
// Where the pictures go; print dialogs are pictured there as they show.
extern QString shotOutDir;
// The scripts the menu ran that ended since the last waitscripts.
extern std::vector<KVScriptRunner::Outcome> shotScriptsEnded;
// What the program handed to the desktop (help, read-me), in order (see ShotDesktopViewer).
extern QStringList shotDesktopOpened;

// The offscreen screen the run shows its windows on, in pixels.
constexpr int kScreenWidth = 1400;
constexpr int kScreenHeight = 1000;
// The pictures are compared pixel by pixel, never shipped: PNG's fastest deflate level (Qt maps
// quality 80 to zlib level 1; still lossless) writes a window a quarter faster than the default,
// for files a tenth larger.
constexpr int kQuickPng = 80;

// ---- Helpers several families use (FolivoShotSupport.cpp, but for the menus')

// A title as the user reads it: the "&" marks of its shortcut letter removed.
QString plainTitle(QString title);
// The non-blocking sheet up over the window, else null; the active one when several are.
QWidget *shownSheet();
bool sheetShown();
// The shown widget of `root` named by `path`: object names joined by "/", each found below the
// one before ("textColorAttributesView/fillColorWell").
template <class T> T *shownNamedChild(QWidget *root, const QString &path)
{
    QWidget *at = root;
    const QStringList names = path.split(u'/');
    for (int i = 0; at && i < names.size(); ++i) {
        QWidget *next = nullptr;
        for (QWidget *child : at->findChildren<QWidget *>(names[i]))
            if (child->isVisible() && (i + 1 < names.size() || qobject_cast<T *>(child))) {
                next = child;
                break;
            }
        at = next;
    }
    return at == root ? nullptr : qobject_cast<T *>(at);
}
// One character typed into `target`, one key (see FolivoShotSupport.cpp).
void typeCharacter(QWidget *target, QChar ch);
// `control` set to `value` as a user sets it (see FolivoShotSupport.cpp for each kind).
bool setControl(QWidget *control, const QString &value);
// The usable control of `root` named by `name` (a path, as shownNamedChild takes it) set to
// `value` as a user sets it (setControl); false, said on standard error, when there is none.
bool setNamedControl(QWidget *root, const QString &name, const QString &value);
// One turn of the event loop, and waits made of such turns (see FolivoShotSupport.cpp).
void turnEventLoop();
bool waitFor(const std::function<bool()> &done, int milliseconds);
void settle(int milliseconds);
// "X,Y" as a point; false when it is not two numbers.
bool parsePoint(const QString &text, QPointF *point);
// "A,B" as two whole numbers; false when it is not two.
bool parseNumberPair(const QString &text, int *first, int *second);
// Page point (current page, y up) to the view's widget pixels.
QPointF widgetPointForPagePoint(const JXFolivoDocDisplay &display, QPointF point);
// A rectangle as [x, y, width, height].
QJsonArray rectJson(const QRectF &r);
// What rects.json tells of the view: pages, zoom, scroll bars, placard, selection, tool, and
// `dirty`, the rectangles the steps marked for repainting.
QJsonObject dump(JXFolivoDocDisplay &display, const QJsonArray &dirty);
// The watch that shoots and answers (or dismisses) blocking boxes into `outDir` while `watchdog` runs.
void watchForBlockingBoxes(QTimer &watchdog, const QString &outDir);
// The run's time limit: status 3 once `seconds` have passed since the start or the last restart.
void startTimeLimit(int seconds);
void restartTimeLimit();
// Waits, bounded, until the pages in view and the thumbnails' small images are drawn.
void waitForPages();
// The screen, once the pages are drawn, into `outDir`/step-N.png.
void shootStep(const QString &outDir, int stepNo);

// The item reached by `path` (titles separated by '/') in the window's menu bar, the menus on the
// way validated; null when there is none (FolivoShotMenus.cpp).
QAction *menuItem(QMainWindow &window, const QString &path);
// The menus that opened on the way to `item` close again, as after a click.
void closeMenus(QAction *item);
// The menus a showmenu or pulldown step left up close, as a user's next click closes them.
void closeShownMenus();
// The menu item at `path` validated and triggered as a click on it does, as menu=PATH does;
// false, said on standard error, when it is missing or disabled.
bool pickMenuItem(QMainWindow &window, const QString &path);

// What rects.json and startup.json tell of the inspector (FolivoShotPanels.cpp) and of the
// window's sidebar and search (FolivoShotSidebar.cpp).
QJsonObject inspectorJson();
QJsonObject sidebarJson(JXFolivoDocumentWindow &window);
// The texts of the controls under `root` that show cut short: buttons narrower than they ask
// to be, one-line labels narrower than their text, tabs narrower than their title.
QJsonArray cutLabels(QWidget &root);
QJsonObject searchJson(JXFolivoDocumentWindow &window);

// ---- The step table (FolivoShotSteps.cpp)

// One step as the table hands it to its handler: its name without a shift+ or ctrl+ prefix, the
// text after its first "=" (empty without one), the key such a prefix holds (only for the steps
// the table lets take one), and the window the run drives.
struct ShotStep {
    QString name;
    QString value;
    Qt::KeyboardModifiers modifiers;
    QMainWindow &window;
    // `window` as a document window; null in a start-up run whose front window shows no
    // document (the welcome window), where only the table's steps for any window run.
    JXFolivoDocumentWindow *document = nullptr;

    // The document view of `document`, which must not be null.
    JXFolivoDocDisplay &display() const;
};

// Runs `step` ("name=value", name optionally prefixed shift+ or ctrl+) in `window`; false, said
// on standard error as a bad step, when it is no step or could not be done.
bool runStep(const QString &step, JXFolivoDocumentWindow &window);
// Runs a step of those that work in any window (a start-up run's welcome window): false when
// `name` is none of them, `ok` then untouched; else `ok` says whether it could be done.
bool runWindowStep(const QString &name, const QString &value, QMainWindow &window, bool *ok);

// ---- The handlers the step table names, by family; each answers whether the step was done.

// Reading and navigation of the view (FolivoShotView.cpp).
bool stepZoom(const ShotStep &step);
bool stepPage(const ShotStep &step);
bool stepPageShot(const ShotStep &step);
bool stepEnd(const ShotStep &step);
bool stepHome(const ShotStep &step);
bool stepWheel(const ShotStep &step);
bool stepPageDown(const ShotStep &step);
bool stepPageUp(const ShotStep &step);
bool stepFit(const ShotStep &step);
bool stepGrid(const ShotStep &step);
bool stepRotate(const ShotStep &step);
bool stepResize(const ShotStep &step);

// The sidebar: thumbnails, search results, notes, its controls, the contents pane
// (FolivoShotSidebar.cpp).
bool stepThumbnails(const ShotStep &step);
bool stepResultClick(const ShotStep &step);
bool stepNoteRow(const ShotStep &step);
bool stepSidebarClick(const ShotStep &step);
bool stepSidebarSet(const ShotStep &step);
bool stepSidebarWidth(const ShotStep &step);
bool stepContents(const ShotStep &step);

// Editing and tools: pointer, typing, drawing, tools, undo, colours, clipboard
// (FolivoShotEditing.cpp).
bool stepClick(const ShotStep &step);
bool stepDrag(const ShotStep &step);
bool stepRelease(const ShotStep &step);
bool stepTextBox(const ShotStep &step);
bool stepType(const ShotStep &step);
bool stepInputMethod(const ShotStep &step);
bool stepDrawing(const ShotStep &step);
bool stepHighlightText(const ShotStep &step);
bool stepTool(const ShotStep &step);
bool stepCreate(const ShotStep &step);
bool stepStrip(const ShotStep &step);
bool stepUndo(const ShotStep &step);
bool stepColor(const ShotStep &step);
bool stepDash(const ShotStep &step);
bool stepLineWidth(const ShotStep &step);
bool stepEndings(const ShotStep &step);
bool stepDelete(const ShotStep &step);
bool stepClipboard(const ShotStep &step);

// Text selection and correction, image strips and image sheets (FolivoShotCorrection.cpp).
bool stepTextSelection(const ShotStep &step);
bool stepSelectTextRange(const ShotStep &step);
bool stepRedact(const ShotStep &step);
bool stepImageStrip(const ShotStep &step);
bool stepStripButton(const ShotStep &step);
bool stepStripSet(const ShotStep &step);
bool stepSheetMouse(const ShotStep &step);
bool stepSheetSet(const ShotStep &step);

// Forms and notes: fields, choices, annotations, note windows (FolivoShotForms.cpp).
bool stepField(const ShotStep &step);
bool stepAnnot(const ShotStep &step);
bool stepNoteWindow(const ShotStep &step);
bool stepChoose(const ShotStep &step);
bool stepChooseText(const ShotStep &step);
bool stepEditAnnot(const ShotStep &step);

// Menus, keys, saving and closing, blocking boxes and sheets, printing, preferences, the toolbar
// and the Scripts menu (FolivoShotMenus.cpp).
bool stepMenu(const ShotStep &step);
bool stepShowMenu(const ShotStep &step);
bool stepPullDown(const ShotStep &step);
bool stepKey(const ShotStep &step);
bool stepSave(const ShotStep &step);
bool stepClose(const ShotStep &step);
bool stepAnswer(const ShotStep &step);
bool stepSheet(const ShotStep &step);
bool stepSheetPick(const ShotStep &step);
bool stepSheetText(const ShotStep &step);
bool stepWaitSheet(const ShotStep &step);
bool stepCancelWait(const ShotStep &step);
bool stepPrintAccessory(const ShotStep &step);
bool stepPrintOption(const ShotStep &step);
bool stepPrint(const ShotStep &step);
bool stepPrefsPane(const ShotStep &step);
bool stepPrefSet(const ShotStep &step);
bool stepToolbar(const ShotStep &step);
bool stepToolbarItem(const ShotStep &step);
bool stepWaitScripts(const ShotStep &step);
bool stepWaitOpened(const ShotStep &step);

// The inspector, the library and the document windows' order (FolivoShotPanels.cpp).
bool stepInspector(const ShotStep &step);
bool stepPanelSet(const ShotStep &step);
bool stepPanelButton(const ShotStep &step);
bool stepColorPick(const ShotStep &step);
bool stepActivate(const ShotStep &step);
bool stepLibrary(const ShotStep &step);

// Import: web pages, scans, dropped files, and the text recognition run (FolivoShotImport.cpp).
bool stepWebImport(const ShotStep &step);
bool stepScan(const ShotStep &step);
bool stepScanOption(const ShotStep &step);
bool stepDrop(const ShotStep &step);
bool stepOCRHelper(const ShotStep &step);
bool stepOCRWait(const ShotStep &step);

// What the step table holds for each name.
using ShotStepHandler = bool (*)(const ShotStep &step);

} // namespace folivoshot
