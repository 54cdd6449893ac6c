// folivo-shot FILE [steps] -o DIR [--mode single|facing] [--continuous] [--dump-rects]
//             [--password-file FILE] [--time-limit SECONDS] [--page-budget MS] [--verbose]
//             [--settings DIR] [--setting KEY=VALUE]
// folivo-shot --startup [steps] -o DIR [--time-limit SECONDS] [--verbose] [--plugins DIR] [--update-feed URL] [--help-site URL]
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
// Steps: zoom=Z (a zoom factor), page=N (go to page N, 1-based), pageshot=N (page N scrolled
// into view and pictured alone, as the window shows it once nothing more arrives, into DIR/page-N.png, its rectangle in widget pixels and the zoom
// into DIR/page-N.json; the step fails when the page does not fit in the view), end (scroll to the end),
// home (scroll to the start), wheel=N (N notches of the mouse wheel over the view, down the
// document; negative up), pagedown, pageup, resize=WxH (the window's size), fit,
// rotate=N (turns page N, 1-based, a quarter clockwise, as an unsaved edit), grid (shows or
// hides the grid), click=X,Y (a press and release at page point X,Y of the current page,
// y up) and drag=X,Y:X,Y[,KEYS] (press at the first point, move to the second in steps,
// release; KEYS, joined by "+", are alt, shift or ctrl held during the moves and the release,
// and hold, which keeps the button down until a later release step), either one optionally
// with shift+ or ctrl+ before it (shift+click=X,Y) to hold that key from the press on;
// textbox=X,Y (a new wrapping text box in the default font, its top-left corner at page point
// X,Y, opened for editing with the keyboard in it) and type=TEXT (typed into the widget with
// the keyboard, a key a character, any character); preedit=TEXT and commit=TEXT (an input
// method's event to the widget with the keyboard: TEXT being composed, or committed); field=NAME,K (the K-th field named NAME,
// 1-based in page order, gets a triple press at its centre as the view hands it one: opened
// for editing with the keyboard in it and its whole text selected, so that type= replaces it;
// any other kind of field gets one press and its release there); annot=P,K[,N] (page P's K-th
// annotation imprint, 1-based in the page's list, gets N clicks at its centre, 1 unless given,
// as the view tracks a click on it: press and release with click counts 1 to N); noteclose (a
// click in the close box of the shown note window, the one with the keyboard first),
// notegrip=DX,DY and notemove=DX,DY (that window's size grip or title bar dragged by DX,DY
// widget pixels, y down); each waits for the window's animation to end;
// choose=NAME,K,I;J;... (the K-th choice field named NAME is pressed as field= does, then rows
// I, J... of its open list or combo box, 0-based, are selected as a user's clicks would and
// committed; none listed clears a list) and choosetext=TEXT (TEXT typed into the open editable
// combo box and editing ended); editannot=P,K (the imprint annot= finds gets the view's edit
// press at its centre, as a click with the editing tool gives it: a link opens its sheet, which,
// blocking the window, is shot into DIR/alert.png and dismissed as a message box is);
// delete (the selection taken off its page as the Delete command does, one undo step), undo and
// redo (the document's newest step undone or redone; a bad step when there is none); copy, cut
// and paste (the Edit menu's items, as menu=Edit/Copy picks them); color=R,G,B and
// fillcolor=R,G,B (0 to 255, or none), dash=L,L,... (lengths in points, or none for solid),
// linewidth=W (points) and endings=A,B (a line's two endings by name: None, OpenArrow,
// ClosedArrow...) set the selection's stroke colour, fill colour, dash, width and endings as
// the colour and line controls do, one undoable step each (a bad step when nothing is selected).
// With --dump-rects rects.json also lists the selection (each selected imprint's index in its
// page's list and its bounds in page points) and "dirty", every rectangle (widget pixels) the
// view marked for repainting by a selection change during the steps.
// Steps that drive the program as a user does: menu=File/Save As… (the item reached by those
// titles, validated and triggered as a click on it does; "&" marks are ignored; ctrl+menu= and
// shift+menu= hold that key from before the menus open until the item has run),
// showmenu=Tools/Shapes (the menus on that path opened and left up for the step's picture,
// closed again by the next step), pulldown=highlight|view (the toolbar's highlight or view-mode
// control's menu opened under it and left up the same way), key=SEQUENCE
// (Ctrl+Shift+S, Up or Shift+Right, typed into the widget with the keyboard, else the window),
// save=PATH (Save As to PATH as PDF, the panel answered), close (the window's close button),
// answer=BUTTON (the next blocking box is answered with the button of that text, "&" marks ignored, instead of being dismissed;
// as the first step it answers a question the open asks, such as the redraw of a damaged file), sheet=BUTTON (the button of that
// text, "&" marks ignored, is clicked on the sheet up over the window that leaves the program running, such as a form
// submission's questions and status sheet; such sheets are left up for the pictures, never dismissed by the watch on blocking
// boxes), sheetpick=TITLE (that item of the sheet's pop-up chosen as a click does), waitsheet=S (events run until no such sheet
// is up, at most S seconds). --setting KEY=VALUE writes a setting before the window opens (the note service's address). After each step the screen is written to DIR/step-N.png (N from 1). A step that closes the last window ends the steps;
// the pictures are then of the screen only. Drawing steps place an imprint on the current page as the drawing tools do (page
// points, y up): scribble=X,Y;X,Y;... (a freehand stroke, smoothed when the drag ends), line=X,Y:X,Y (a line; line=X,Y:X,Y:dash
// draws it dashed) and highlight=X,Y:X,Y (a highlighter stroke, in the page's lowest layer). click= then selects them as a user
// does. highlighttext=X,Y:X,Y selects the current page's text by words from the first page point to the second, as a double click
// and a drag do, and releases the highlight tool over it (the tool must be the current one): the highlight control's marking is
// laid over the words. Tool steps: tool=G,T (the tool of group G and item tag T chosen as its menu command chooses it: 0,1
// select, 0,2 scroll, 0,3 select text, 0,4 rectangle select, 0,5 highlight; 2,20...24 text box, note, URL link, page link, free
// text; 3,98 scribble, 3,99 polygon, 3,100...103 the built-in shapes; 4,10...15 the form fields) and create=X,Y[:X,Y] (the
// current tool's new imprint from the first page point to the second, added to the current page through the view; a scribble or
// polygon gets the one segment between them). With --dump-rects rects.json also gives the tool and the view's cursor rectangles.
// Strip steps press the toolbar's tool strip with the mouse: strip=G (a click on the cell of
// group G), strip=G,T (the cell pressed and held until its menu opens, the pointer dragged onto
// item T and released there) and stripdouble=G (press, release, double click, release, as X
// delivers a double click: the tool is chosen and locked). With --dump-rects rects.json says
// whether the tool is locked ("toolLocked").
// Thumbnail steps drive the sidebar's page thumbnails (the sidebar opened first when closed):
// thumbclick=N (a press and release on page N's thumbnail, 1-based, scrolled into view; shift+
// or ctrl+ before it hold that key), thumbgap=N (the same in the gap after page N, 0 the gap
// before the first), thumbkey=SEQUENCE (typed into the thumbnails with the keyboard in them) and
// thumbzoom=V (the zoom slider set to V, 0 to 100), thumbdrop=N (the selected thumbnails dragged
// into the gap after page N and let go there).
// Search steps: resultclick=N (row N of the sidebar's search results, 1-based, pressed and
// released with the mouse once the search has ended and the row is scrolled into view: its result
// is shown). With --dump-rects rects.json gives "search": the string, its rows, the pages
// searched of the pages, the selected row (0-based, -1 for none) and whether a search runs.
// Sidebar steps: noterow=N (row N of the notes list, 1-based, pressed and released with the mouse
// once the list is gathered and the row scrolled into view; the notes pane must be shown, as
// menu=View/Notes shows it: the row's object opens) and sidebarclick=NAME[,K] (a press and release
// at the centre of the sidebar's shown control of that object name, such as
// searchReplaceDisclosureButton; for a tab bar such as searchReplaceChoice, on its tab K,
// 0-based), sidebarwidth=W (the divider dragged so that the open sidebar is W points wide, as far
// as the split's rules let it go). With --dump-rects rects.json gives "sidebar": its width, the segment shown, the
// notes' rows, header and selected row, whether they are being gathered, whether the
// search-and-replace area is open, the search field's width and the view's beeps so far.
// The search-and-replace area: sidebarset=NAME,V (the sidebar's control of that object name,
// such as replaceField or redactStylePopup, set as stripset= sets a strip's). Contents pane
// steps (menu=View/Contents shows it): toc=add|remove|promote|demote (the pane's action button's
// item, validated and triggered as a click on it does), tocselect=PATH (the entry at PATH
// selected, "2.1" the first child of the second entry), tocclick=PATH (a press and release on
// its row), toctitle=TEXT (the title being edited, else the selected one opened, given TEXT and
// Return), tockey=KEYS (typed into the tree), tocdrag=PATH:PATH[,on|,hold] (the entry dragged
// just above the second one's row, or onto it with on, and dropped, with the drag events the
// window system sends; hold stops before the drop, shown mid-drag, and the next step lets go
// of it). With --dump-rects rects.json gives "toc": the tree as titles, children in brackets.
// Drop steps send the drag events the window system sends (an offscreen QDrag returns at once):
// drop=FILE[;FILE...]@X,Y (the files dragged in, moved to and dropped at the widget point X,Y
// of the view, pixels from its top left) and dragover=FILE[;FILE...]@X,Y (the same drag entered
// and moved there and held: no drop; the view turns to the page under the pointer).
// Text correction steps: seltextrange=P,S:Q,E (the character selection from character S of page
// P to character E of page Q, pages 1-based, characters 0-based in the page text) and
// redact=block|erase|correct (the Tools menu's Redact by Blocking, Redact by Erasing or Correct
// Text item, validated and triggered as a click on it does; a rectangle of the rectangle-select
// tool, drawn with drag=, is redacted instead of the characters).
// Image strip steps: imagestrip=crop|resample|deskew (the Tools menu's Crop Image, Resample Image
// or Deskew and Adjust Image item, validated and triggered as a click on it does; the strip must
// then be shown), stripbutton=TITLE (the shown strip's button of that title, "&" marks ignored,
// clicked with the mouse) and stripset=NAME,V (the strip's control of that object name set as a
// user sets it: a pop-up's item of tag V, else of title V; a slider moved to V; a number field
// given V typed and Return).
// Image sheet steps (the sheets open with menu=Tools/Make Transparent… and menu=Tools/Image
// Size…; sheet=TITLE clicks their buttons): sheetclick=X,Y (a press and release in the shown
// sheet's preview, widget pixels from its top left), sheetdrag=X,Y:X,Y[,shift] (a press there,
// moves in steps and the release at the second point, Shift held throughout when asked) and
// sheetset=NAME,V (the sheet's control of that object name set as stripset= sets a strip's; a
// check box turned on by 1, off by 0).
// Text recognition steps: ocrhelper=PATH (the helper program later runs start instead of the
// program's own) and ocrwait[=SECONDS] (waits, a minute or SECONDS at most, until the view's run
// has ended; a bad step when it has not). A run's progress sheet shows in the pictures of the steps taken meanwhile.
// Print steps: printaccessory=PATH (the print accessory plug-in the later print dialogs load,
// "none" for none; the program's own unless given) and print=DEST (File > Print… picked as a
// user picks it; its dialog is pictured into DIR/print-dialog-N.png and, its options shown with
// the accessory's tab in front, DIR/print-options-N.png; then DEST: "cancel" dismisses it, a
// path prints to that file through "Print to File (PDF)", another text is a printer's name);
// printoption=KEY,on|off (the accessory tab's box of that key set with a click in the next
// print= dialog, before its options picture).
// Scanner steps: scan=DEVICE[,MODE[,DPI]] (File > Import from Scanner… picked, the device of that
// name chosen in the scan window, the mode and resolution set, Scan pressed; the step waits for
// the page or the error, told on standard error, and DIR/scans.json lists each scan with every
// document's pages and recognition marks; the scan window is pictured into DIR/scan-window.png
// when the scan ends, or when it lists no such device) and scanoption=NAME=VALUE (a device option the later
// scans set after the mode and resolution, such as test-picture=Color pattern).
// Preferences steps: prefspane=N (a click on item N, 0-based, of the shown preferences window's
// toolbar, after menu=Edit/Preferences…; the step waits for the window's resize to end) and
// prefset=NAME,V (the shown pane's control of that object name, a setting's key, set as
// stripset= sets a strip's control; a list's row ticked by its name, prefset=ocrLanguages,German,
// or unticked, prefset=ocrLanguages,English,0);
// after each the window alone is pictured into DIR/preferences.png.
// Web import step: webimport=URL[,LEVELS[,FOLLOW[,BUDGET]]] (File > New from Web Page…, the
// fields typed, Create; DIR/webimport-dialog.png and webimport-running.png mid-run; waits for
// the new window or the error).
// --plugins DIR loads the preference panes from DIR instead of the program's plug-ins folder;
// --update-feed URL reads the update feed from URL (a server of the caller's own), for
// menu=Help/Check for Updates…; the update alert is shot into DIR/alert.png and dismissed;
// --help-site URL refreshes the help from URL's "/cgi-bin/help.pl" for menu=Help/Folivo Help
// (its progress sheet shows in the step's picture while the download runs).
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
// Inspector steps (View > Inspector shows it first): inspector=N (a click on the category
// strip's cell N, 0 Properties ... 4 Document Info), panelset=NAME,V (the inspector's control of
// that object name, or path of names joined by "/", set as stripset= sets a strip's; a check box is clicked when its state is not
// V, 1 or 0), panelbutton=TITLE (its enabled button of that title or tooltip clicked),
// colorpick=NAME,R,G,B[,A] (its colour well of that object name pressed, which opens the colour
// panel on it, and the panel's colour set as a user picks it); activate=N (the N-th document
// window, in the order opened, brought to the front). With the inspector shown the run also
// writes DIR/inspector.png, and rects.json (and startup.json) give "inspector": its frame,
// category and the values and states of its controls ("docInfo": the Document information
// page's fields as shown).
// Library steps (menu=View/Library shows it first): librarycategory=N (a click on its strip's
// cell N, 0 Built-ins ... 4 Proofreader), libraryselect=ROW[,COL] (a click on that cell, 0-based),
// librarydouble=ROW[,COL] (a double click on it), librarydrag=ROW[,COL]@X,Y (the cell pressed
// and its drag dropped on the document view's widget point, the events sent as drop= sends
// them; @library drops it back on the library's table instead), librarydrop=FILE[;FILE] (files
// dropped on the table), libraryadd (its Add Selection item), libraryremove (its remove
// button). A drop the library refuses is told on standard error and ends no run. With the
// library shown the run also writes DIR/library.png.
//
// --startup runs the program's start without a file, with its settings and data folders under
// HOME (give it a fresh one): the welcome window and the open panel as they come, then the
// steps, then DIR/screen.png and DIR/startup.json: which windows show, the menu tree's titles,
// and the settings file's content after a quit.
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
#include "APNSCursor.h"
#include "JXCenteringClipView.h"
#include "JXFolivoChoiceControl.h"
#include "JXFolivoApplication.h"
#include "JXImportFromHTMLDialog.h"
#include "JXFolivoDocDisplay.h"
#include "KVPrefsController.h"
#include "KVPreferencePane.h"
#include "KVSparkleController.h"
#include "JXFolivoDocScrollingView.h"
#include "JXFolivoDocumentWindow.h"
#include "JXFolivoDocument.h"
#include "JXFolivoHighlightImprint.h"
#include "JXFolivoToolbar.h"
#include "JXFolivoToolbarCustomizeDialog.h"
#include "JXFolivoImprint.h"
#include "JXFolivoLineImprint.h"
#include "JXFolivoPage.h"
#include "JXFolivoPrintPanelDialog.h"
#include "JXPDFImager.h"
#include "JXPageBaseDrawing.h"
#include "JXPageImageQueue.h"
#include "JXFolivoScribbleImprint.h"
#include "JXFunctionButtonCell.h"
#include "JXFunctionButtonView.h"
#include "JXHighlightChoiceView.h"
#include "JXImageOverlayStrip.h"
#include "JXFolivoTextImprint.h"
#include "JXFolivoTextSelection.h"
#include "JXFolivoThumbDisplay.h"
#include "KVFolivoPreferences.h"
#include "JXPagePlacard.h"
#include "JXViewChoiceView.h"
#include "JXSearchDrawer.h"
#include "JXFolivoOutlineModel.h"
#include "JXTOCOutlineView.h"
#include "JXRectPopUpButton.h"
#include "KVPDFOutline.h"
#include "JXFolivoNotesList.h"
#include "DBSourceSplitView.h"
#include "JXFolivoDocumentSearch.h"
#include "JXSizeDragView.h"
#include "JXFolivoAnnotationText.h"
#include "JXNSMenuExtensions.h"
#include "JXCategoryStrip.h"
#include "JXColorAttributesView.h"
#include "JXColorPanel.h"
#include "JXColorWellFillStroke.h"
#include "JXColorWellGradientView.h"
#include "JXDocInfoPane.h"
#include "JXLibraryPanel.h"
#include "JXPropertiesPanel.h"
#include "JXToolsPanel.h"
#include "KVAppDelegate.h"
#include "KVScanController.h"
#include "KVDefaults.h"
#include "KVFolivoApplication.h"
#include "KVScriptServer.h"
#include "KVLocalizedStrings.h"
#include "KVUndoManager.h"
#include "KVPDFImprint.h"
#include "JXFolivoSavePanel.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPushButton>
#include <QWheelEvent>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollBar>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>
#include <QStackedWidget>
#include <QTabBar>
#include <QTableView>
#include <QItemSelectionModel>
#include <QDialogButtonBox>
#include <QPrintDialog>
#include <QProgressDialog>
#include <QTabWidget>
#include <QAbstractButton>
#include <QCheckBox>
#include <QColorDialog>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QDropEvent>
#include <QUrl>
#include <QSlider>
#include <QAbstractSpinBox>
#include <QSpinBox>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextBrowser>
#include <QDesktopServices>
#include <map>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>

#include <dlfcn.h>
#include <set>
#include <thread>

namespace {
constexpr int kScreenWidth = 1400;
// The pictures are compared pixel by pixel, never shipped: PNG's fastest deflate level (Qt maps
// quality 80 to zlib level 1; still lossless) writes a window a quarter faster than the default,
// for files a tenth larger.
constexpr int kQuickPng = 80;
// The program's delegate, and the answer for the next blocking box ("" dismisses it).
KVAppDelegate *shotDelegate = nullptr;
// --update-feed and --plugins: given to each delegate the run makes.
QString shotUpdateFeed;
QString shotPluginsFolder;
QString shotHelpSite;
// The scripts the menu ran that ended since the last waitscripts.
std::vector<KVScriptRunner::Outcome> shotScriptsEnded;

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
// What the program handed to the desktop (help, read-me), in order. The run stands in for the
// desktop's viewer of files: a file handed over shows in a browser window of the run's own, so
// the step's picture shows what the user would see. The startup report lists them as
// "desktopOpened".
QStringList shotDesktopOpened;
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
QString nextAnswer;
// Where the pictures go; print dialogs are pictured there as they show.
QString shotOutDir;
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

QString plainTitle(QString title) { return title.remove(u'&'); }

// The item reached by `path` (titles separated by '/') in the window's menu bar.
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

// The menus that opened on the way to `item` close again, as after a click.
void closeMenus(QAction *item)
{
    for (QObject *menu = item ? item->parent() : nullptr; qobject_cast<QMenu *>(menu); menu = menu->parent())
        emit static_cast<QMenu *>(menu)->aboutToHide();
}

// The non-blocking sheet up over the window, else null; the active one when several are.
QWidget *shownSheet()
{
    QWidget *shown = nullptr;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget->property("folivoSheet").toBool() && (!shown || widget->isActiveWindow()))
            shown = widget;
    return shown;
}

bool sheetShown() { return shownSheet() != nullptr; }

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

// The image strip shown over the window's document view; null when none is.
JXImageOverlayStrip *shownImageStrip(QMainWindow &window)
{
    for (JXImageOverlayStrip *strip : window.findChildren<JXImageOverlayStrip *>())
        if (strip->isActive())
            return strip;
    std::fprintf(stderr, "folivo-shot: no image strip is shown\n");
    return nullptr;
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

bool runDriveStep(const QString &name, const QString &value, QMainWindow &window, bool *ok);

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
    bool ok = false;
    runDriveStep(QStringLiteral("menu"), QStringLiteral("File/Print…"), window, &ok);
    window.document()->setPrintPanel(nullptr);
    return ok && answered;
}

// The shown strip's button of that title ("&" marks ignored) clicked with the mouse.
bool clickStripButton(QMainWindow &window, const QString &title)
{
    JXImageOverlayStrip *strip = shownImageStrip(window);
    if (!strip)
        return false;
    for (QAbstractButton *button : strip->findChildren<QAbstractButton *>()) {
        if (button->isVisible() && button->isEnabled() && plainTitle(button->text()) == title) {
            QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
            return true;
        }
    }
    std::fprintf(stderr, "folivo-shot: the strip has no enabled button %s\n", qPrintable(title));
    return false;
}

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

bool setControl(QWidget *control, const QString &value);

// The usable control of `root` named by `name` (a path, as shownNamedChild takes it) set to
// `value` as a user sets it (setControl).
bool setNamedControl(QWidget *root, const QString &name, const QString &value)
{
    QWidget *control = root ? shownNamedChild<QWidget>(root, name) : nullptr;
    if (!control || !control->isVisible() || !control->isEnabled()) {
        std::fprintf(stderr, "folivo-shot: no usable control %s\n", qPrintable(name));
        return false;
    }
    return setControl(control, value);
}

// The image sheet up over the window; null when none is.
QDialog *shownImageSheet()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *sheet = qobject_cast<QDialog *>(widget))
            if (sheet->isVisible() && sheet->property("folivoSheet").toBool()
                && (sheet->findChild<QWidget *>(QStringLiteral("editView"))
                    || sheet->findChild<QWidget *>(QStringLiteral("transparencyEditView"))))
                return sheet;
    std::fprintf(stderr, "folivo-shot: no image sheet is shown\n");
    return nullptr;
}

QWidget *shownSheetPreview()
{
    QDialog *sheet = shownImageSheet();
    if (!sheet)
        return nullptr;
    QWidget *view = sheet->findChild<QWidget *>(QStringLiteral("editView"));
    return view ? view : sheet->findChild<QWidget *>(QStringLiteral("transparencyEditView"));
}

void sendPreviewMouse(QWidget *view, QEvent::Type type, QPointF at, Qt::MouseButtons buttons, Qt::KeyboardModifiers keys)
{
    QMouseEvent event(type, at, view->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, keys);
    QApplication::sendEvent(view, &event);
    QApplication::processEvents();
}

// A press and release (sheetclick=X,Y) or a drag in steps (sheetdrag=X,Y:X,Y[,shift]) in the shown
// sheet's preview, widget pixels.
bool sheetMouse(const QString &value, bool drag)
{
    const auto pointOf = [](const QString &text) -> std::optional<QPointF> {
        bool okX = false, okY = false;
        const double x = text.section(u',', 0, 0).toDouble(&okX);
        const double y = text.section(u',', 1, 1).toDouble(&okY);
        return okX && okY && text.count(u',') == 1 ? std::optional<QPointF>(QPointF(x, y)) : std::nullopt;
    };
    QWidget *view = shownSheetPreview();
    const QString points = drag ? value.section(u',', 0, 2) : value;
    const QString keys = drag ? value.section(u',', 3) : QString();
    const Qt::KeyboardModifiers held = keys == u"shift" ? Qt::ShiftModifier : Qt::NoModifier;
    const std::optional<QPointF> from = pointOf(points.section(u':', 0, 0));
    const std::optional<QPointF> to = drag ? pointOf(points.section(u':', 1)) : from;
    if (!view || !from || !to || (!keys.isEmpty() && keys != u"shift"))
        return false;
    sendPreviewMouse(view, QEvent::MouseButtonPress, *from, Qt::LeftButton, held);
    if (drag)
        for (int step = 1; step <= 8; ++step)
            sendPreviewMouse(view, QEvent::MouseMove, *from + (*to - *from) * (step / 8.0), Qt::LeftButton, held);
    sendPreviewMouse(view, QEvent::MouseButtonRelease, *to, Qt::NoButton, held);
    view->update();
    return true;
}

// sheetset=NAME,V: the shown sheet's control of that object name set as stripset= sets a strip's;
// a check box is turned on by 1 and off by 0, with a click.
bool setSheetControl(const QString &name, const QString &value)
{
    QDialog *sheet = shownImageSheet();
    return sheet && setNamedControl(sheet, name, value);
}

// One character typed into `target`, one key; characters a key code cannot name come as
// Qt::Key_unknown with their text, as an input method's keys do.
void typeCharacter(QWidget *target, QChar ch)
{
    const bool named = ch.unicode() < 0x80 && ch.isLetterOrNumber();
    const Qt::Key key = named ? Qt::Key(ch.toUpper().unicode()) : (ch == u' ' ? Qt::Key_Space : Qt::Key_unknown);
    QTest::sendKeyEvent(QTest::Press, target, key, QString(ch), Qt::NoModifier);
    QTest::sendKeyEvent(QTest::Release, target, key, QString(ch), Qt::NoModifier);
    // Keys typed by hand arrive a turn of the event loop apart: what a key posts (a text
    // box's refit, a repaint) is done before the next key comes.
    QCoreApplication::processEvents();
}

// `control` set to `value` as a user sets it: a pop-up's item whose tag (else title) is `value`
// chosen, a slider moved there, a check box clicked when its state differs from `value` (1 or 0),
// a list's row named `value` ticked ("NAME" or "NAME,1") or unticked ("NAME,0"), made current
// and Space pressed unless it shows so already, a number field's text replaced by typing `value`
// and Return.
bool setControl(QWidget *control, const QString &value)
{
    if (auto *list = qobject_cast<QAbstractItemView *>(control)) {
        QAbstractItemModel *model = list->model();
        const QString row = value.section(u',', 0, 0);
        const QString state = value.section(u',', 1);
        const QModelIndexList rows = model ? model->match(model->index(0, 0), Qt::DisplayRole, row, 1, Qt::MatchExactly)
                                           : QModelIndexList();
        if (rows.isEmpty() || (!state.isEmpty() && state != u"1" && state != u"0"))
            return false;
        const int wanted = state == u"0" ? Qt::Unchecked : Qt::Checked;
        if (rows.front().data(Qt::CheckStateRole).toInt() != wanted) {
            list->setFocus(Qt::MouseFocusReason);
            list->setCurrentIndex(rows.front());
            QTest::keyClick(list, Qt::Key_Space);
        }
        return rows.front().data(Qt::CheckStateRole).toInt() == wanted;
    }
    if (auto *check = qobject_cast<QCheckBox *>(control)) {
        if (value != u"1" && value != u"0")
            return false;
        if (check->isChecked() != (value == u"1"))
            QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(8, check->height() / 2));
        return check->isChecked() == (value == u"1");
    }
    if (auto *box = qobject_cast<QComboBox *>(control)) {
        bool isTag = false;
        const int tag = value.toInt(&isTag);
        const int index = isTag ? box->findData(tag) : box->findText(value);
        if (index < 0)
            return false;
        box->setCurrentIndex(index);
        emit box->activated(index);
        return true;
    }
    if (auto *slider = qobject_cast<QSlider *>(control)) {
        bool isNumber = false;
        const int to = value.toInt(&isNumber);
        if (!isNumber || to < slider->minimum() || to > slider->maximum())
            return false;
        slider->setSliderDown(true);
        slider->setSliderPosition(to);
        slider->setSliderDown(false);
        return true;
    }
    auto *spin = qobject_cast<QAbstractSpinBox *>(control);
    auto *line = qobject_cast<QLineEdit *>(control);
    if (!spin && !line)
        return false;
    control->setFocus(Qt::MouseFocusReason);
    if (spin)
        spin->selectAll();
    else
        line->selectAll();
    for (const QChar ch : value)
        typeCharacter(control, ch);
    QTest::keyClick(control, Qt::Key_Return);
    return true;
}

bool setStripControl(QMainWindow &window, const QString &name, const QString &value)
{
    return setNamedControl(shownImageStrip(window), name, value);
}

// ---- The inspector

// `panel` when it shows; else null, told on standard error.
template <class Panel>
Panel *shownPanel(Panel *panel, const char *what)
{
    if (panel && panel->isVisible())
        return panel;
    std::fprintf(stderr, "folivo-shot: %s is not shown\n", what);
    return nullptr;
}

JXPropertiesPanel *shownInspector() { return shownPanel(JXPropertiesPanel::propertiesPanel(), "the inspector"); }

// The inspector's button of that title (or tooltip), "&" marks ignored, clicked with the mouse.
bool clickPanelButton(const QString &title)
{
    JXPropertiesPanel *panel = shownInspector();
    if (!panel)
        return false;
    for (QAbstractButton *button : panel->findChildren<QAbstractButton *>()) {
        if (button->isVisible() && button->isEnabled()
            && (plainTitle(button->text()) == title || button->toolTip() == title)) {
            QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
            return true;
        }
    }
    std::fprintf(stderr, "folivo-shot: the inspector has no enabled button %s\n", qPrintable(title));
    return false;
}

// colorpick=NAME,R,G,B[,A]: the inspector's well of that object name pressed, which opens the
// colour panel on it, and the panel's colour set as a user picks it there.
bool pickPanelColor(const QString &value)
{
    JXPropertiesPanel *panel = shownInspector();
    const QStringList parts = value.split(u',');
    if (!panel || (parts.size() != 4 && parts.size() != 5))
        return false;
    int channels[4] = {0, 0, 0, 255};
    for (int i = 1; i < parts.size(); ++i) {
        bool ok = false;
        channels[i - 1] = parts[i].toInt(&ok);
        if (!ok || channels[i - 1] < 0 || channels[i - 1] > 255)
            return false;
    }
    auto *well = shownNamedChild<JXColorWell>(panel, parts[0]);
    if (!well || !well->isVisible() || !well->isEnabled()) {
        std::fprintf(stderr, "folivo-shot: the inspector has no usable well %s\n", qPrintable(parts[0]));
        return false;
    }
    if (!well->isActive())
        QTest::mouseClick(well, Qt::LeftButton, {}, well->rect().center());
    QColorDialog *dialog = JXColorPanel::shared().dialog();
    if (!well->isActive() || !dialog)
        return false;
    dialog->setCurrentColor(QColor(channels[0], channels[1], channels[2], channels[3]));
    QTest::qWait(50);
    return true;
}

QJsonArray colorJson(const QColor &color)
{
    return color.isValid() ? QJsonArray{color.red(), color.green(), color.blue(), color.alpha()} : QJsonArray();
}

// The Document information page's fields as shown, and whether the editable ones are enabled.
QJsonObject docInfoJson(JXDocInfoPane &pane)
{
    QJsonObject fields;
    for (const char *name : {"title", "author", "subject", "keywords", "application", "producer", "created", "modified"})
        if (auto *edit = pane.findChild<QLineEdit *>(QString::fromLatin1(name)))
            fields.insert(QString::fromLatin1(name), edit->text());
    fields.insert("editable", pane.controller().fieldsEditable());
    return fields;
}

// What the inspector shows: its place, category and the values of its controls.
QJsonObject inspectorJson()
{
    JXPropertiesPanel *panel = JXPropertiesPanel::propertiesPanel();
    if (!panel)
        return {};
    const JXColorAttributesView &colors = *panel->colorAttributesView();
    const JXFillColor fill = colors.fillColor();
    const JXFillColor background = panel->textColorAttributesView()->fillColor();
    QJsonArray tools;
    for (int tag = 101; tag <= 108; ++tag)
        if (QAbstractButton *control = panel->toolsPanel()->controlWithTag(tag); control && control->isEnabled())
            tools.append(tag);
    const QRect frame = panel->geometry();
    return QJsonObject{
        {"visible", panel->isVisible()},
        {"category", panel->category()},
        {"title", panel->windowTitle()},
        {"frame", QJsonArray{frame.x(), frame.y(), frame.width(), frame.height()}},
        {"strokeColor", colorJson(colors.strokeColor())},
        {"strokeWidth", colors.strokeWidth()},
        {"strokeStyle", colors.strokeStyle()},
        {"fillColor", colorJson(fill.fills() ? fill.asColor() : QColor())},
        {"endpoints", QJsonArray::fromStringList(colors.strokeEndpoints())},
        {"strokeColorEnabled", colors.strokeColorWell()->isEnabled()},
        {"fillColorEnabled", colors.fillColorWell()->isEnabled()},
        {"endpointsEnabled", colors.strokeEndpoint1()->isEnabled()},
        {"textColor", colorJson(panel->textColorWell()->noColor() ? QColor() : panel->textColorWell()->color())},
        {"textBackgroundColor", colorJson(background.fills() ? background.asColor() : QColor())},
        {"toolsEnabled", tools},
        {"hasSelectedImprint", panel->selectedLast() != nullptr},
        {"docInfo", docInfoJson(*panel->docInfoPane())}};
}

// The menus a showmenu step left open for its picture; the next step closes them first, as a
// user's next click would.
QList<QPointer<QMenu>> shownMenus;

void closeShownMenus()
{
    for (qsizetype i = shownMenus.size(); i-- > 0;)
        if (shownMenus.at(i))
            shownMenus.at(i)->close();
    shownMenus.clear();
}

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

// ---- The library

JXLibraryPanel *shownLibrary() { return shownPanel(JXLibraryPanel::libraryPanel(), "the library"); }

// "ROW[,COL]" of the library's table; the cell's centre in its viewport.
bool libraryCell(JXLibraryPanel &panel, const QString &value, QPoint *at, int *row, int *column)
{
    const QStringList parts = value.split(u',');
    bool okRow = false, okColumn = true;
    *row = parts.value(0).toInt(&okRow);
    *column = parts.size() > 1 ? parts.value(1).toInt(&okColumn) : 0;
    QAbstractItemModel *model = panel.tableView()->model();
    if (!okRow || !okColumn || parts.size() > 2 || *row < 0 || *row >= model->rowCount() || *column < 0
        || *column >= model->columnCount()) {
        std::fprintf(stderr, "folivo-shot: the library has no cell %s\n", qPrintable(value));
        return false;
    }
    const QModelIndex index = model->index(*row, *column);
    panel.tableView()->scrollTo(index);
    *at = panel.tableView()->visualRect(index).center();
    return true;
}

// The drag events the window system sends over `target` at `at`, dropped there; true when the
// drop was taken.
bool sendDropEvents(QWidget *target, QPoint at, const QMimeData &data)
{
    const Qt::DropActions actions = Qt::CopyAction;
    QDragEnterEvent enter(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted())
        return false;
    QDragMoveEvent move(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    if (!move.isAccepted())
        return false;
    QDropEvent dropped(QPointF(at), actions, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &dropped);
    return dropped.isAccepted();
}

bool parsePoint(const QString &text, QPointF *point);

bool libraryStep(const QString &name, const QString &value, QMainWindow &window, bool *ok)
{
    if (!name.startsWith(u"library"))
        return false;
    JXLibraryPanel *panel = shownLibrary();
    *ok = panel != nullptr;
    if (!panel)
        return true;
    QWidget *viewport = panel->tableView()->viewport();
    QPoint at;
    int row = 0, column = 0;
    if (name == u"librarycategory") {
        bool isNumber = false;
        const int cell = value.toInt(&isNumber);
        *ok = isNumber && cell >= 0 && cell < panel->categoryStrip()->count();
        if (*ok)
            QTest::mouseClick(panel->categoryStrip(), Qt::LeftButton, {}, panel->categoryStrip()->cellRect(cell).center());
    } else if (name == u"libraryselect") {
        *ok = libraryCell(*panel, value, &at, &row, &column);
        if (*ok)
            QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
    } else if (name == u"librarydouble") {
        *ok = libraryCell(*panel, value, &at, &row, &column);
        if (*ok) {
            QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
            QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
        }
    } else if (name == u"librarydrag") {
        const QString target = value.section(u'@', 1);
        *ok = value.count(u'@') == 1 && libraryCell(*panel, value.section(u'@', 0, 0), &at, &row, &column);
        QPointF drop;
        const bool back = target == u"library";
        auto *documentWindow = qobject_cast<JXFolivoDocumentWindow *>(&window);
        *ok = *ok && (back || (parsePoint(target, &drop) && documentWindow));
        if (*ok) {
            QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
            std::unique_ptr<QMimeData> data = panel->mimeDataForCell(row, column);
            if (!data) {
                std::fprintf(stderr, "folivo-shot: library cell %s gives nothing to drag\n", qPrintable(value.section(u'@', 0, 0)));
            } else if (back) {
                const bool taken = sendDropEvents(viewport, viewport->rect().center(), *data);
                std::fprintf(stderr, "folivo-shot: the library %s its own drag\n", taken ? "took" : "refused");
            } else {
                *ok = sendDropEvents(documentWindow->docDisplay(), drop.toPoint(), *data);
                if (!*ok)
                    std::fprintf(stderr, "folivo-shot: the document view refused the library drag\n");
            }
        }
    } else if (name == u"librarydrop") {
        const QStringList files = value.split(u';', Qt::SkipEmptyParts);
        *ok = !files.isEmpty();
        if (*ok) {
            QMimeData data;
            QList<QUrl> urls;
            for (const QString &file : files)
                urls.append(QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()));
            data.setUrls(urls);
            const bool taken = sendDropEvents(viewport, viewport->rect().center(), data);
            std::fprintf(stderr, "folivo-shot: the library %s the drop of %s\n", taken ? "took" : "refused", qPrintable(value));
        }
    } else if (name == u"libraryadd") {
        *ok = panel->addSelectionItem()->isEnabled();
        if (*ok)
            panel->addSelectionItem()->trigger();
        else
            std::fprintf(stderr, "folivo-shot: the library's Add Selection is not enabled\n");
    } else if (name == u"libraryremove") {
        *ok = panel->removeButton()->isEnabled();
        if (*ok)
            QTest::mouseClick(panel->removeButton(), Qt::LeftButton);
        else
            std::fprintf(stderr, "folivo-shot: the library's remove button is not enabled\n");
    } else {
        return false;
    }
    QTest::qWait(50);
    return true;
}

// webimport=URL[,LEVELS[,FOLLOW[,BUDGET]]]: File > New from Web Page… picked, the fields typed
// (the follow mode by its tag), Create pressed; DIR/webimport-dialog.png shows the dialog and
// DIR/webimport-running.png the screen once the dialog names a page it loads. Waits (ten minutes at most) until the dialog has gone and a
// new window or the failure box shows; tells which on standard error.
bool runWebImport(const QString &value, QMainWindow &window)
{
    const QStringList parts = value.split(u',');
    if (parts.value(0).isEmpty())
        return false;
    const qsizetype windowsBefore = shotDelegate ? shotDelegate->documentWindows().size() : 0;
    QAction *item = menuItem(window, QStringLiteral("File/New from Web Page…"));
    if (!item || !item->isEnabled()) {
        std::fprintf(stderr, "folivo-shot: no enabled menu item File/New from Web Page…\n");
        return false;
    }
    item->trigger();
    closeMenus(item);
    QPointer<JXImportFromHTMLDialog> dialog;
    (void)QTest::qWaitFor([&dialog] {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *shown = qobject_cast<JXImportFromHTMLDialog *>(widget); shown && shown->isVisible())
                dialog = shown;
        return dialog != nullptr;
    }, 5000);
    if (!dialog)
        return false;
    const auto typeInto = [](QWidget *field, const QString &text) {
        if (auto *line = qobject_cast<QLineEdit *>(field))
            line->selectAll();
        else if (auto *spin = qobject_cast<QAbstractSpinBox *>(field))
            spin->selectAll();
        QTest::keyClicks(field, text);
    };
    typeInto(dialog->findChild<QLineEdit *>(QStringLiteral("urlTextField")), parts[0]);
    if (parts.size() > 1)
        typeInto(dialog->findChild<QSpinBox *>(QStringLiteral("levelsTextField")), parts[1]);
    if (parts.size() > 2) {
        auto *follow = dialog->findChild<QComboBox *>(QStringLiteral("followChoice"));
        follow->setCurrentIndex(std::max(0, follow->findData(parts[2].toInt())));
    }
    if (parts.size() > 3)
        typeInto(dialog->findChild<QSpinBox *>(QStringLiteral("maxPagesTextField")), parts[3]);
    QLabel *loading = dialog->findChild<QLabel *>(QStringLiteral("progressTextField"));
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("createButton")), Qt::LeftButton);
    if (QTest::qWaitFor([&] { return !dialog || !loading->text().isEmpty(); }, 60000) && dialog) {
        QDir().mkpath(shotOutDir);
        dialog->repaint();
        dialog->grab().save(QDir(shotOutDir).filePath(QStringLiteral("webimport-dialog.png")), "PNG", kQuickPng);
        // The screen shows the dialog once its window has been exposed and flushed.
        (void)QTest::qWaitForWindowExposed(dialog, 2000);
        QTest::qWait(100);
        QGuiApplication::primaryScreen()->grabWindow(0).save(QDir(shotOutDir).filePath(QStringLiteral("webimport-running.png")), "PNG",
                                                           kQuickPng);
    }
    if (!QTest::qWaitFor([&] { return !dialog || !dialog->isVisible(); }, 600000)) {
        std::fprintf(stderr, "folivo-shot: the web import did not end\n");
        return false;
    }
    QString failure;
    const bool opened = QTest::qWaitFor([&] {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible()
                                                                  && box->objectName() == QLatin1String("importFromHTMLFailure"))
                failure = box->informativeText();
        return !failure.isEmpty() || (shotDelegate && shotDelegate->documentWindows().size() > windowsBefore);
    }, 10000) && failure.isEmpty();
    if (opened)
        std::fprintf(stderr, "folivo-shot: the web import opened a new window\n");
    else
        std::fprintf(stderr, "folivo-shot: the web import failed: %s\n", qPrintable(failure));
    return true;
}

// Options scanoption= gathered for the scans after it, and what each scan step found.
QList<KVScanSession::Option> shotScanOptions;
QJsonArray shotScans;

// scan=DEVICE[,MODE[,DPI]]: File > Import from Scanner… picked in `window`, the device chosen,
// the mode and resolution set, Scan pressed; waits for the page or the error and records both,
// with every document window's pages and their recognition marks, in DIR/scans.json.
bool scanStep(const QString &value, QMainWindow &window)
{
    // The scanner library closes its device libraries at each session's end; the test device's,
    // kept loaded, keeps its frames named for the sanitizer's leak check (tests/lsan.supp).
    static void *const testBackend = dlopen("/usr/lib/x86_64-linux-gnu/sane/libsane-test.so.1", RTLD_NOW | RTLD_NODELETE);
    (void)testBackend;
    const QStringList parts = value.split(u',');
    const QString device = parts.value(0);
    QAction *command = menuItem(window, QStringLiteral("File/Import from Scanner…"));
    if (device.isEmpty() || !shotDelegate || !command || !command->isEnabled())
        return false;
    command->trigger();
    closeMenus(command);
    KVScanController *controller = shotDelegate->scanController();
    if (!controller || !QTest::qWaitFor([controller] { return controller->devicesListed(); }, 30000))
        return false;
    // The scan window as it stands, into DIR/scan-window.png.
    const auto shootScanWindow = [controller] {
        QDir().mkpath(shotOutDir);
        if (QDialog *scanWindow = controller->scanWindow())
            scanWindow->grab().save(QDir(shotOutDir).filePath(QStringLiteral("scan-window.png")), "PNG");
    };
    const QList<QListWidgetItem *> found = controller->deviceView()->findItems(device, Qt::MatchExactly);
    if (found.isEmpty()) {
        shootScanWindow();
        std::fprintf(stderr, "folivo-shot: the scan window lists no device %s\n", qPrintable(device));
        return false;
    }
    controller->deviceView()->setCurrentItem(found.first());
    if (!QTest::qWaitFor([controller] { return controller->deviceDescribed(); }, 30000))
        return false;
    if (parts.size() > 1) {
        const int mode = controller->modeBox()->findText(parts[1]);
        if (mode < 0) {
            std::fprintf(stderr, "folivo-shot: the device offers no mode %s\n", qPrintable(parts[1]));
            return false;
        }
        controller->modeBox()->setCurrentIndex(mode);
    }
    if (parts.size() > 2) {
        const int dpi = controller->resolutionBox()->findData(parts[2].toDouble());
        if (dpi < 0) {
            std::fprintf(stderr, "folivo-shot: the device offers no resolution %s\n", qPrintable(parts[2]));
            return false;
        }
        controller->resolutionBox()->setCurrentIndex(dpi);
    }
    controller->setExtraOptions(shotScanOptions);
    std::optional<QString> ended;
    long pageIndex = -1;
    const auto connection = QObject::connect(controller, &KVScanController::scanEnded, [&](JXFolivoPage *page, const QString &error) {
        ended = error;
        if (page && page->document())
            pageIndex = page->document()->indexOfPage(page);
    });
    QTest::mouseClick(controller->scanButton(), Qt::LeftButton);
    const bool done = QTest::qWaitFor([&ended] { return ended.has_value(); }, 120000);
    QObject::disconnect(connection);
    if (!done) {
        std::fprintf(stderr, "folivo-shot: the scan did not end\n");
        return false;
    }
    if (!ended->isEmpty())
        std::fprintf(stderr, "folivo-shot: scan error: %s\n", qPrintable(*ended));
    shootScanWindow();
    QJsonArray documents;
    for (JXFolivoDocumentWindow *documentWindow : shotDelegate->documentWindows()) {
        JXFolivoDocument *document = documentWindow->document();
        QJsonArray marks;
        for (const auto &page : document->pages())
            marks.append(page->isOCRCandidate());
        documents.append(QJsonObject{{"title", document->displayName()},
                                     {"pages", int(document->pageCount())},
                                     {"candidates", marks},
                                     {"edited", document->isDocumentEdited()},
                                     {"active", document == controller->activeDoc()}});
    }
    shotScans.append(QJsonObject{{"device", value}, {"added", pageIndex >= 0}, {"pageIndex", int(pageIndex)},
                                 {"error", *ended}, {"documents", documents}});
    QDir().mkpath(shotOutDir);
    QFile report(QDir(shotOutDir).filePath(QStringLiteral("scans.json")));
    if (report.open(QIODevice::WriteOnly))
        report.write(QJsonDocument(shotScans).toJson());
    return true;
}

// A menu step, key step, save, close or answer; false when it is not one of these. `ok` says
// whether it could be done.
bool runDriveStep(const QString &name, const QString &value, QMainWindow &window, bool *ok)
{
    closeShownMenus();
    if (libraryStep(name, value, window, ok))
        return true;
    if (name == u"showmenu") {
        *ok = showMenu(window, value);
    } else if (name == u"pulldown") {
        JXPopUpButton *control = nullptr;
        if (value == u"highlight")
            control = window.findChild<JXHighlightChoiceView *>();
        else if (value == u"view")
            control = window.findChild<JXViewChoiceView *>();
        *ok = control && control->isVisible();
        if (*ok) {
            emit control->pullDownMenu()->aboutToShow();
            control->pullDownMenu()->popup(control->mapToGlobal(control->rect().bottomLeft()));
            shownMenus.push_back(control->pullDownMenu());
            QTest::qWait(100);
        } else
            std::fprintf(stderr, "folivo-shot: no %s control in the toolbar\n", qPrintable(value));
    } else if (name == u"webimport") {
        *ok = runWebImport(value, window);
    } else if (name == u"waitopened") {
        // A download before the file is handed over may take a while: up to a minute.
        const qsizetype before = value.toInt();
        *ok = QTest::qWaitFor([before] { return shotDesktopOpened.size() > before; }, 60000);
        if (!*ok)
            std::fprintf(stderr, "folivo-shot: nothing more than %lld files went to the desktop\n", (long long)before);
    } else if (name == u"waitscripts") {
        *ok = value.isEmpty() && shotDelegate;
        if (*ok) {
            QTest::qWaitFor([] { return shotDelegate->scriptRunner().running() == 0; }, INT_MAX);
            for (const KVScriptRunner::Outcome &outcome : shotScriptsEnded) {
                if (!outcome.failed())
                    continue;
                *ok = false;
                std::fprintf(stderr, "folivo-shot: %s %s\n%s\n", qPrintable(KVScriptRunner::failureText(outcome)),
                             qPrintable(outcome.reason), outcome.errors.constData());
            }
            shotScriptsEnded.clear();
            // The failure's alert is up: the watch on blocking boxes shoots and dismisses it.
            if (!*ok)
                QTest::qWaitFor([] { return !QApplication::activeModalWidget(); }, 5000);
        }
    } else if (name == u"menu") {
        QAction *item = menuItem(window, value);
        *ok = item && item->isEnabled();
        if (*ok)
            item->trigger();
        else
            std::fprintf(stderr, "folivo-shot: no enabled menu item %s\n", qPrintable(value));
        closeMenus(item);
    } else if (name == u"key") {
        const QKeySequence sequence(value);
        *ok = !sequence.isEmpty();
        if (*ok) {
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
    } else if (name == u"save") {
        auto *documentWindow = qobject_cast<JXFolivoDocumentWindow *>(&window);
        *ok = documentWindow && !value.isEmpty();
        if (*ok) {
            documentWindow->document()->setSavePanel(std::make_shared<AnsweredSavePanel>(value));
            QAction *item = menuItem(window, QStringLiteral("File/Save As…"));
            *ok = item && item->isEnabled();
            if (*ok)
                item->trigger();
            closeMenus(item);
            documentWindow->document()->setSavePanel(nullptr);
        }
    } else if (name == u"close") {
        window.close();
        *ok = true;
    } else if (name == u"prefspane") {
        // A click on toolbar item N (0-based) of the preferences window, once it shows.
        bool isNumber = false;
        const int index = value.toInt(&isNumber);
        KVPrefsController *prefs = shotDelegate ? shotDelegate->prefsController() : nullptr;
        QAction *item = prefs && isNumber ? prefs->toolbarItem(index) : nullptr;
        QWidget *button = item && prefs->prefsWindow()->isVisible() ? prefs->toolbar()->widgetForAction(item) : nullptr;
        *ok = button != nullptr;
        if (*ok) {
            QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
            QTest::qWaitFor([prefs] { return !prefs->isResizing(); }, 2000);
            savePreferencesPicture(*prefs);
        } else
            std::fprintf(stderr, "folivo-shot: the preferences window shows no item %s\n", qPrintable(value));
    } else if (name == u"prefset") {
        // The shown pane's control of that object name set as a user sets it.
        KVPrefsController *prefs = shotDelegate ? shotDelegate->prefsController() : nullptr;
        KVPreferencePane *pane = prefs && prefs->prefsWindow()->isVisible() ? prefs->currentPreference() : nullptr;
        *ok = pane && setNamedControl(pane->mainView(), value.section(u',', 0, 0), value.section(u',', 1));
        if (*ok)
            savePreferencesPicture(*prefs);
        if (!pane)
            std::fprintf(stderr, "folivo-shot: no preference pane is shown\n");
    } else if (name == u"scan") {
        *ok = scanStep(value, window);
    } else if (name == u"scanoption") {
        // NAME=VALUE: true, false and numbers by their look, anything else as text.
        const QString option = value.section(u'=', 0, 0);
        const QString text = value.section(u'=', 1);
        bool isNumber = false;
        const double number = text.toDouble(&isNumber);
        QVariant typed = text == u"true" ? QVariant(true) : text == u"false" ? QVariant(false) : isNumber ? QVariant(number) : QVariant(text);
        *ok = !option.isEmpty() && value.contains(u'=');
        if (*ok)
            shotScanOptions.append(KVScanSession::Option{option.toUtf8(), typed});
    } else if (name == u"answer") {
        nextAnswer = value;
        *ok = !value.isEmpty();
    } else if (name == u"sheet") {
        *ok = clickSheetButton(value);
    } else if (name == u"sheetpick") {
        *ok = pickSheetItem(value);
    } else if (name == u"waitsheet") {
        bool isNumber = false;
        const double seconds = value.toDouble(&isNumber);
        *ok = isNumber && seconds >= 0;
        if (*ok)
            QTest::qWaitFor([] { return !sheetShown(); }, int(seconds * 1000));
    } else if (name == u"inspector") {
        // A click on the category strip's cell N.
        JXPropertiesPanel *panel = shownInspector();
        bool isNumber = false;
        const int cell = value.toInt(&isNumber);
        *ok = panel && isNumber && cell >= 0 && cell < panel->categoryStrip()->count();
        if (*ok)
            QTest::mouseClick(panel->categoryStrip(), Qt::LeftButton, {}, panel->categoryStrip()->cellRect(cell).center());
    } else if (name == u"panelset") {
        *ok = setNamedControl(shownInspector(), value.section(u',', 0, 0), value.section(u',', 1));
    } else if (name == u"panelbutton") {
        *ok = clickPanelButton(value);
    } else if (name == u"colorpick") {
        *ok = pickPanelColor(value);
    } else if (name == u"activate") {
        // The N-th document window (1-based, in the order opened) brought to the front as a
        // click on it does.
        const QList<JXFolivoDocumentWindow *> windows = shotDelegate ? shotDelegate->documentWindows() : QList<JXFolivoDocumentWindow *>();
        bool isNumber = false;
        const int n = value.toInt(&isNumber);
        *ok = isNumber && n >= 1 && n <= windows.size();
        if (*ok) {
            windows[n - 1]->raise();
            windows[n - 1]->activateWindow();
            *ok = QTest::qWaitForWindowActive(windows[n - 1], 2000);
        }
    } else
        return false;
    return true;
}
constexpr int kScreenHeight = 1000;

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
                         "       folivo-shot --startup [steps ...] -o DIR [--time-limit SECONDS] [--verbose] [--plugins DIR] [--update-feed URL] [--help-site URL]\n"
                         "       folivo-shot --files LIST -o DIR [--time-limit SECONDS] [--page-budget MS] [--verbose]\n");
    return 2;
}

// Runs the event loop until `done` or the time is up; answers `done`.
// One turn of the event loop: what is pending, else the first thing to arrive within 5 ms.
// processEvents with a time limit returns at once when nothing is pending, and the waits below,
// turning it in a loop, kept the processor busy for as long as they waited.
void turnEventLoop()
{
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(5);
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

bool waitFor(const std::function<bool()> &done, int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < milliseconds)
        turnEventLoop();
    return done();
}

void settle(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds)
        turnEventLoop();
}

QJsonArray rectJson(const QRectF &r) { return QJsonArray{r.x(), r.y(), r.width(), r.height()}; }

QJsonArray selectionJson(const JXFolivoDocDisplay &display)
{
    QJsonArray selection;
    for (const auto &imprint : display.selection()) {
        long index = -1;
        if (JXFolivoPage *page = imprint->page()) {
            const JXImprintList &list = page->imprintsAsBuilt();
            index = long(std::find(list.begin(), list.end(), imprint) - list.begin());
        }
        selection.append(QJsonObject{{"index", int(index)}, {"bounds", rectJson(imprint->bounds())}});
    }
    return selection;
}

QJsonObject barJson(const QScrollBar *bar)
{
    return QJsonObject{{"visible", bar->isVisible()}, {"minimum", bar->minimum()}, {"maximum", bar->maximum()},
                       {"pageStep", bar->pageStep()}, {"value", bar->value()}};
}

// The view's cursor rectangles for the active tool: widget pixels and the cursor's kind
// (APNSCursor::Kind) with its picture's name when it is one of ours.
QJsonArray cursorsJson(JXFolivoDocDisplay &display)
{
    QJsonArray cursors;
    for (const JXFolivoDocDisplay::CursorRect &c : display.cursorRects())
        cursors.append(QJsonObject{{"rect", rectJson(c.rect)},
                                   {"kind", int(c.cursor)},
                                   {"picture", APNSCursor::imageName(c.cursor)},
                                   {"handle", c.handle}});
    return cursors;
}

QJsonObject dump(JXFolivoDocDisplay &display, const QJsonArray &dirty)
{
    const JXFolivoDocScrollingView *scroll = display.scrollView();
    const JXPagePlacard *placard = display.pagePlacard();
    QJsonArray pages;
    for (long i = 0; i < long(display.document()->pageCount()); ++i)
        pages.append(QJsonObject{{"index", int(i)},
                                 {"view", rectJson(display.framing().viewRectForPageNo(i))},
                                 {"widget", rectJson(display.widgetRectForPageNo(i))}});
    const QSizeF canvas = display.framing().canvasSize();
    return QJsonObject{
        // The window's title as the window manager shows it, "[*]" filled in.
        {"title", QString(display.window()->windowTitle()).replace(QLatin1String("[*]"),
                                                                   display.window()->isWindowModified() ? QStringLiteral("*") : QString())},
        {"modified", display.window()->isWindowModified()},
        {"viewState", display.viewState()},
        {"continuous", display.continuousScrolling()},
        {"zoom", display.zoom()},
        {"startingPageInView", int(display.startingPageInView())},
        {"framing", rectJson(display.framing().computeFramingBoundsRect())},
        {"canvas", QJsonArray{canvas.width(), canvas.height()}},
        {"origin", QJsonArray{display.canvasOrigin().x(), display.canvasOrigin().y()}},
        {"viewport", QJsonArray{display.width(), display.height()}},
        // Where the view's top-left pixel lies in window.png.
        {"viewInWindow", QJsonArray{display.mapTo(display.window(), QPoint(0, 0)).x(),
                                    display.mapTo(display.window(), QPoint(0, 0)).y()}},
        {"horizontalBar", barJson(scroll->horizontalScrollBar())},
        {"verticalBar", barJson(scroll->verticalScrollBar())},
        {"placard", QJsonObject{{"page", placard->pageNumberField()->text()},
                                {"count", placard->numberOfPagesField()->text()},
                                {"zoom", placard->zoomTitle()}}},
        {"pages", pages},
        {"selection", selectionJson(display)},
        {"tool", QJsonArray{display.toolState(), display.toolItemTag()}},
        {"toolLocked", display.toolStrip().isLocked()},
        {"cursors", cursorsJson(display)},
        {"dirty", dirty}};
}

// R,G,B in 0..255, or "none".
bool parseColorStep(const QString &text, QColor *color)
{
    if (text == u"none") {
        *color = QColor();
        return true;
    }
    const QStringList parts = text.split(u',');
    if (parts.size() != 3)
        return false;
    int rgb[3];
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        rgb[i] = parts[i].toInt(&ok);
        if (!ok || rgb[i] < 0 || rgb[i] > 255)
            return false;
    }
    *color = QColor(rgb[0], rgb[1], rgb[2]);
    return true;
}

// Lengths in points joined by ",", or "none" for a solid line.
bool parseDashStep(const QString &text, QList<qreal> *lengths)
{
    lengths->clear();
    if (text == u"none")
        return true;
    for (const QString &part : text.split(u',')) {
        bool ok = false;
        lengths->append(part.toDouble(&ok));
        if (!ok)
            return false;
    }
    return !lengths->isEmpty();
}

// Page point (current page, y up) to the view's widget pixels.
QPointF widgetPointForPagePoint(const JXFolivoDocDisplay &display, QPointF point)
{
    const QPointF view = point + display.framing().viewRectForPageNo(display.startingPageInView()).topLeft();
    return display.framing().viewToWidgetTransform(display.canvasOrigin()).map(view);
}

bool parsePoint(const QString &text, QPointF *point)
{
    bool okX = false, okY = false;
    const double x = text.section(u',', 0, 0).toDouble(&okX);
    const double y = text.section(u',', 1).toDouble(&okY);
    *point = QPointF(x, y);
    return okX && okY && !text.section(u',', 2).size();
}

void sendMouse(JXFolivoDocDisplay &display, QEvent::Type type, QPointF at, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers modifiers)
{
    const QPointF global = display.mapToGlobal(at);
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, global, button, buttons, modifiers);
    QApplication::sendEvent(&display, &event);
}

// A drag through the view as the pointer makes one: a press at the first page point (with
// `pressModifiers`), eight moves to the second and a release there. An optional third part of
// the second point names the keys held during the moves and the release, joined by "+" (alt,
// shift, ctrl), and "hold" keeps the button down so the step's picture shows the gesture under
// way; `release` then lets go where it was held.
struct HeldDrag {
    bool held = false;
    QPointF at;
    Qt::KeyboardModifiers modifiers;
};
HeldDrag heldDrag; // one run drives one window at a time

bool dragStep(JXFolivoDocDisplay &display, const QString &value, Qt::KeyboardModifiers pressModifiers)
{
    QPointF from, to;
    const QString second = value.section(u':', 1);
    if (!parsePoint(value.section(u':', 0, 0), &from) || !parsePoint(second.section(u',', 0, 1), &to) || value.count(u':') != 1
        || second.count(u',') > 2 || heldDrag.held)
        return false;
    Qt::KeyboardModifiers during = pressModifiers;
    bool hold = false;
    for (const QString &key : second.section(u',', 2).split(u'+', Qt::SkipEmptyParts)) {
        if (key == u"alt")
            during |= Qt::AltModifier;
        else if (key == u"shift")
            during |= Qt::ShiftModifier;
        else if (key == u"ctrl")
            during |= Qt::ControlModifier;
        else if (key == u"hold")
            hold = true;
        else
            return false;
    }
    const QPointF start = widgetPointForPagePoint(display, from);
    const QPointF end = widgetPointForPagePoint(display, to);
    sendMouse(display, QEvent::MouseButtonPress, start, Qt::LeftButton, pressModifiers);
    constexpr int kSteps = 8;
    for (int i = 1; i <= kSteps; ++i)
        sendMouse(display, QEvent::MouseMove, start + (end - start) * (double(i) / kSteps), Qt::LeftButton, during);
    if (hold) {
        heldDrag = {true, end, during};
        return true;
    }
    sendMouse(display, QEvent::MouseButtonRelease, end, Qt::NoButton, during);
    return true;
}

bool releaseHeldDrag(JXFolivoDocDisplay &display)
{
    if (!heldDrag.held)
        return false;
    heldDrag.held = false;
    sendMouse(display, QEvent::MouseButtonRelease, heldDrag.at, Qt::NoButton, heldDrag.modifiers);
    return true;
}

// The text selection steps; false when `name` is none of them. Page points of the current page,
// y up: dblclick=X,Y and tripleclick=X,Y (the clicks a window system sends for them: press,
// release, double click, release, and a press and release more), altdrag=X,Y:X,Y (Alt held from
// the press on: a rectangle of text), selectall (Edit > Select All, as the menu picks it),
// seltext=PATH (the view's selected text written to PATH, UTF-8) and cliptext=PATH (the
// clipboard's plain text written to PATH). Each click is timed well after the last, so steps
// never join into one double click.
bool runTextSelectionStep(const QString &name, const QString &value, JXFolivoDocumentWindow &window, bool *ok)
{
    JXFolivoDocDisplay &display = *window.scrollView()->docDisplay();
    static std::uint64_t clock = 1000000;
    clock += 10000;
    const auto send = [&display](QEvent::Type type, QPointF at, Qt::KeyboardModifiers modifiers = {}) {
        const bool up = type == QEvent::MouseButtonRelease;
        QMouseEvent event(type, at, display.mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          up ? Qt::NoButton : Qt::LeftButton, modifiers);
        event.setTimestamp(clock += 30);
        QApplication::sendEvent(&display, &event);
    };
    const auto writeText = [](const QString &path, const QString &text) {
        QFile file(path);
        return !path.isEmpty() && file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text.toUtf8()) >= 0;
    };
    QPointF point;
    if (name == u"dblclick" || name == u"tripleclick") {
        *ok = parsePoint(value, &point);
        if (!*ok)
            return true;
        const QPointF at = widgetPointForPagePoint(display, point);
        send(QEvent::MouseButtonPress, at);
        send(QEvent::MouseButtonRelease, at);
        send(QEvent::MouseButtonDblClick, at);
        send(QEvent::MouseButtonRelease, at);
        if (name == u"tripleclick") {
            send(QEvent::MouseButtonPress, at);
            send(QEvent::MouseButtonRelease, at);
        }
    } else if (name == u"altdrag") {
        QPointF to;
        *ok = value.count(u':') == 1 && parsePoint(value.section(u':', 0, 0), &point) && parsePoint(value.section(u':', 1), &to);
        if (!*ok)
            return true;
        const QPointF start = widgetPointForPagePoint(display, point), end = widgetPointForPagePoint(display, to);
        send(QEvent::MouseButtonPress, start, Qt::AltModifier);
        for (int i = 1; i <= 8; ++i)
            send(QEvent::MouseMove, start + (end - start) * (i / 8.0), Qt::AltModifier);
        send(QEvent::MouseButtonRelease, end, Qt::AltModifier);
    } else if (name == u"selectall") {
        *ok = value.isEmpty() && runDriveStep(QStringLiteral("menu"), QStringLiteral("Edit/Select All"), window, ok) && *ok;
    } else if (name == u"seltext") {
        *ok = writeText(value, display.pageTextSelection().selectedText().text);
    } else if (name == u"cliptext") {
        *ok = writeText(value, QGuiApplication::clipboard()->text());
    } else {
        return false;
    }
    return true;
}

// The drawing steps; false when `name` is none of them. `ok` says whether the value was good.
bool runDrawingStep(const QString &name, const QString &value, JXFolivoDocDisplay &display, bool *ok)
{
    if (name != u"scribble" && name != u"line" && name != u"highlight")
        return false;
    JXFolivoDocument *document = display.document();
    const size_t pageNo = size_t(display.startingPageInView());
    *ok = document && pageNo < document->pageCount();
    std::vector<QPointF> points;
    const QStringList parts = value.split(name == u"scribble" ? u';' : u':');
    for (const QString &part : parts) {
        QPointF point;
        if (part == u"dash" && name == u"line" && points.size() == 2)
            continue;
        *ok = *ok && parsePoint(part, &point);
        points.push_back(point);
    }
    *ok = *ok && points.size() >= 2 && (name == u"scribble" || points.size() == 2);
    if (!*ok)
        return true;
    JXFolivoPage &page = *document->pages()[pageNo];
    if (name == u"line") {
        auto line = std::make_shared<JXFolivoLineImprint>();
        line->initWith(nullptr, &page);
        line->setStrokeWidthF(2);
        if (parts.size() == 3)
            line->setPatternArray(QList<qreal>{8, 4});
        line->setLineControlPointsOrigin(points[0], points[1]);
        page.insertImprint(line, page.imprints().size());
        line->rerender();
        return true;
    }
    std::shared_ptr<JXFolivoStrokeImprint> stroke;
    auto path = std::make_shared<JXBezierPath>();
    for (const QPointF &point : points)
        path->addPoint(point);
    if (name == u"scribble") {
        auto scribble = std::make_shared<JXFolivoScribbleImprint>();
        scribble->initWith(nullptr, &page);
        scribble->setBeingCreated(true);
        scribble->setColor(QColor(200, 30, 30));
        scribble->setStrokeWidthF(2);
        scribble->setBezierPath(path);
        scribble->smoothPath();
        stroke = scribble;
    } else {
        stroke = std::make_shared<JXFolivoHighlightImprint>();
        stroke->initWith(nullptr, &page);
        stroke->setBeingCreated(true);
        stroke->setColor(QColor::fromRgbF(1, 0.9, 0, 0.5));
        stroke->setStrokeWidthF(14);
        path->setLineCapStyle(JXBezierPath::ButtCap);
        stroke->setBezierPath(path);
    }
    stroke->setBeingCreated(false);
    stroke->sizeToFit();
    page.insertImprint(stroke, name == u"highlight" ? size_t(page.minIndexForLayer(-1)) : page.imprints().size());
    stroke->rerender();
    return true;
}

// A new text box in the default font, 100 points wide and wrapping, its top-left corner at page
// point `topLeft`, added as the text tool adds one and opened for editing by a click inside it;
// the view shows the text tools' focus ring around it.
void startTextBox(JXFolivoDocDisplay &display, QPointF topLeft)
{
    const KVFolivoFont font = KVFolivoDefaultFont();
    QTextDocument text;
    QTextCharFormat format;
    format.setFontFamilies(QStringList{font.name});
    format.setFontPointSize(font.size);
    QTextCursor(&text).setBlockCharFormat(format);
    auto box = JXFolivoTextImprint::imprintWithTextStorage(text, display.editingPage());
    const double height = font.size * 1.2 + 2.0;
    box->setRectControlPointsOrigin(QPointF(topLeft.x(), topLeft.y() - height), QPointF(topLeft.x() + 100, topLeft.y()), 0);
    box->setWrap(1);
    // The keyboard goes to the window in front, as when a user clicks into the box.
    QWidget *window = display.window();
    window->raise();
    window->activateWindow();
    QTest::qWaitForWindowActive(window, 1000);
    display.addItems({box});
    display.selectNone();
    // Adding leaves the selection tool on; a text box is typed into with the text tools.
    display.setToolItemTag(3);
    const QPointF inside = topLeft + QPointF(2, -2);
    box->assignViews(&display, &inside, 1, size_t(std::max(display.startingPageInView(), 0L)));
}

// The current tool's new imprint from page point `origin` to `corner`, added to the current
// page as one undoable step through the view. A scribble or polygon, which the tool hands back
// still being created, gets one segment to `corner` as a drag would draw it, and is finished
// as the view finishes one. Then the select tool comes back, as after a drag. False when the
// tool makes nothing.
bool createWithTool(JXFolivoDocDisplay &display, QPointF origin, QPointF corner)
{
    std::shared_ptr<JXFolivoImprint> item = display.createFromPaletteItemInRect(QRectF(), origin, corner);
    if (!item)
        return false;
    auto stroke = std::dynamic_pointer_cast<JXFolivoStrokeImprint>(item);
    if (stroke && stroke->isBeingCreated()) {
        auto path = std::make_shared<JXBezierPath>();
        path->moveTo(origin);
        path->lineTo(corner);
        stroke->setBezierPath(path);
        display.setNewCreateItem(item);
        display.releaseNewCreateItemIfNeeded();
    } else {
        display.addItems({item});
    }
    // As after a drag that makes an object: back to the select tool unless the tool is locked.
    if (!display.toolStrip().isLocked())
        display.setPaletteItemSelects();
    return true;
}

// Opens the `ordinal`-th (1-based) text field named `name` for editing as a click into it does.
// Shows page `pageIndex` in an active window with the editing tool chosen, as a user's click
// on an object finds it.
void bringPageForClick(JXFolivoDocDisplay &display, long pageIndex)
{
    display.gotoPageNo(pageIndex);
    QWidget *window = display.window();
    window->raise();
    window->activateWindow();
    (void)QTest::qWaitForWindowActive(window, 1000);
    display.setToolItemTag(3);
}

// The K-th field named `name` (1-based in page order) gets the press the view gives it at its
// centre: a text field a triple press that opens it with its whole text selected; any other
// kind one press and its release.
bool startFieldEditing(JXFolivoDocDisplay &display, const QString &name, long ordinal)
{
    JXFolivoDocument *document = display.document();
    if (!document || ordinal < 1 || size_t(ordinal) > document->widgetsNamed(name).size())
        return false;
    const std::shared_ptr<JXFolivoImprint> field = document->widgetsNamed(name)[size_t(ordinal - 1)];
    const long pageIndex = document->indexOfPage(field->page());
    if (pageIndex < 0)
        return false;
    bringPageForClick(display, pageIndex);
    const QPointF inside = field->bounds().center();
    field->prepareForDrawing(&display, size_t(pageIndex));
    if (auto text = std::dynamic_pointer_cast<JXFolivoTextImprint>(field)) {
        text->assignViews(&display, &inside, 3, size_t(pageIndex));
        return text->isEditing();
    }
    field->assignViews(&display, &inside, 1, size_t(pageIndex));
    field->mouseUp(&display, inside, 1);
    return true;
}

// Page `pageNo`'s (1-based) K-th annotation imprint, in the page's list order, shown in an
// active window with the editing tool and made ready for a press; null when there is none.
std::shared_ptr<JXFolivoImprint> annotationForPress(JXFolivoDocDisplay &display, long pageNo, long ordinal)
{
    JXFolivoDocument *document = display.document();
    if (!document || pageNo < 1 || size_t(pageNo) > document->pageCount() || ordinal < 1)
        return nullptr;
    const size_t pageIndex = size_t(pageNo - 1);
    long seen = 0;
    for (const auto &imprint : document->pages()[pageIndex]->imprints()) {
        const std::shared_ptr<KVPDFImprint> record = imprint->pdfImprint();
        if (!record || record->imprintType() != KVPDFImprint::ImprintAnnotation || ++seen != ordinal)
            continue;
        bringPageForClick(display, long(pageIndex));
        imprint->prepareForDrawing(&display, pageIndex);
        return imprint;
    }
    return nullptr;
}

// That imprint gets `clicks` presses and releases at its centre as the view tracks a click on
// it: click counts 1, 2, ...
bool clickAnnotation(JXFolivoDocDisplay &display, long pageNo, long ordinal, long clicks)
{
    const std::shared_ptr<JXFolivoImprint> imprint = clicks >= 1 ? annotationForPress(display, pageNo, ordinal) : nullptr;
    if (!imprint)
        return false;
    const QPointF inside = imprint->bounds().center();
    for (int count = 1; count <= clicks; ++count) {
        imprint->mouseDown(&display, inside, count);
        imprint->mouseUp(&display, inside, count);
    }
    return true;
}

// The note window steps: the shown note window (the one with the keyboard first) is clicked in
// its close box, or dragged by its size grip or its title bar by DX,DY widget pixels; then the
// run waits for its animation to end.
bool noteWindowStep(JXFolivoDocDisplay &display, const QString &name, const QString &value)
{
    JXSizeDragView *view = nullptr;
    for (JXSizeDragView *each : display.findChildren<JXSizeDragView *>())
        if (each->isVisible() && (!view || each->hasFocusInside()))
            view = each;
    if (!view)
        return false;
    waitFor([view] { return !view->isAnimating(); }, 2000);
    QPointF delta;
    if (name != u"noteclose" && !parsePoint(value, &delta))
        return false;
    const QPointF from = name == u"noteclose" ? JXFolivoNoteWindowRules::closeBox(view->size()).center()
                         : name == u"notegrip" ? JXFolivoNoteWindowRules::resizeCorner(view->size()).center()
                                               : QPointF(40, 8);
    QPointer<JXSizeDragView> held = view;
    auto send = [&held](QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons) {
        if (!held)
            return;
        QMouseEvent event(type, at, held->mapToGlobal(at), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(held, &event);
    };
    const QPointF pressedAt = QPointF(view->pos()) + from;
    send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    QPointF last = from;
    if (name != u"noteclose") {
        // The view moves under the pointer as it is dragged: each point is taken where it now lies.
        constexpr int kSteps = 8;
        for (int i = 1; i <= kSteps && held; ++i) {
            last = pressedAt + delta * (double(i) / kSteps) - QPointF(held->pos());
            send(QEvent::MouseMove, last, Qt::NoButton, Qt::LeftButton);
        }
        if (held)
            last = pressedAt + delta - QPointF(held->pos());
    }
    send(QEvent::MouseButtonRelease, last, Qt::LeftButton, Qt::NoButton);
    if (held)
        waitFor([held] { return !held || !held->isAnimating(); }, 2000);
    return true;
}

// That imprint gets the view's edit press at its centre.
bool editAnnotation(JXFolivoDocDisplay &display, long pageNo, long ordinal)
{
    const std::shared_ptr<JXFolivoImprint> imprint = annotationForPress(display, pageNo, ordinal);
    if (!imprint)
        return false;
    const QPointF inside = imprint->bounds().center();
    imprint->assignViews(&display, &inside, 1, size_t(pageNo - 1));
    return true;
}

// Types `text` into the widget that has the keyboard, one key a character; characters a key
// code cannot name come as Qt::Key_unknown with their text, as an input method's keys do.
void typeText(const QString &text)
{
    for (const QChar ch : text) {
        // Into the sheet up over the window, where the user's keys go while it shows.
        QWidget *sheet = shownSheet();
        QWidget *target = sheet && sheet->focusWidget() ? sheet->focusWidget() : QApplication::focusWidget();
        if (!target)
            return;
        typeCharacter(target, ch);
    }
}

// What an input method sends the widget with the keyboard: a preedit being composed, or text
// committed (which ends the composing). False when no widget has the keyboard.
bool inputMethodText(const QString &text, bool commit)
{
    QWidget *target = QApplication::focusWidget();
    if (!target)
        return false;
    QInputMethodEvent event(commit ? QString() : text, {});
    if (commit)
        event.setCommitString(text);
    QApplication::sendEvent(target, &event);
    return true;
}

void sendStripMouse(QWidget *widget, QEvent::Type type, QPoint at, Qt::MouseButtons buttons)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(at), QPointF(widget->mapToGlobal(at)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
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

// Presses the window's tool strip as a user does (see the strip steps above).
bool stripStep(JXFolivoDocumentWindow &window, bool doubleClick, const QString &value)
{
    JXFunctionButtonView *strip = window.toolsStrip();
    const QStringList parts = value.split(u',');
    bool okGroup = false, okItem = true;
    const int group = parts.value(0).toInt(&okGroup);
    const int item = parts.size() > 1 ? parts.value(1).toInt(&okItem) : -1;
    if (!strip || !okGroup || !okItem || parts.size() > 2 || (doubleClick && parts.size() > 1))
        return false;
    const int index = strip->rules().indexOfTag(group);
    if (index < 0)
        return false;
    JXMatrix *matrix = strip->matrix();
    const QPoint at = matrix->cellFrame(index).center();
    sendStripMouse(matrix, QEvent::MouseButtonPress, at, Qt::LeftButton);
    if (item < 0) {
        sendStripMouse(matrix, QEvent::MouseButtonRelease, at, Qt::NoButton);
        if (doubleClick) {
            sendStripMouse(matrix, QEvent::MouseButtonDblClick, at, Qt::LeftButton);
            sendStripMouse(matrix, QEvent::MouseButtonRelease, at, Qt::NoButton);
        }
        return true;
    }
    // Held until the menu opens (at once on the active cell), then dragged onto the item.
    if (!QTest::qWaitFor([strip] { return strip->openMenu() != nullptr; }, 2000))
        return false;
    QMenu *menu = strip->openMenu();
    auto *cell = qobject_cast<JXFunctionButtonMenuCell *>(strip->cellAt(index));
    QAction *action = cell ? cell->itemWithTag(item) : nullptr;
    if (!action) {
        menu->close();
        return false;
    }
    const QPoint on = menu->actionGeometry(action).center();
    sendStripMouse(menu, QEvent::MouseMove, on, Qt::LeftButton);
    QTest::qWait(20);
    sendStripMouse(menu, QEvent::MouseButtonRelease, on, Qt::NoButton);
    QTest::qWait(20);
    return strip->selectedItemTag(group) == item;
}

// A drag of local files over the view to a widget point, dropped there when `drop`.
bool dropStep(JXFolivoDocDisplay &display, const QString &value, bool drop)
{
    const QStringList files = value.section(u'@', 0, 0).split(u';', Qt::SkipEmptyParts);
    QPointF at;
    if (files.isEmpty() || value.count(u'@') != 1 || !parsePoint(value.section(u'@', 1), &at))
        return false;
    QMimeData data;
    QList<QUrl> urls;
    for (const QString &file : files)
        urls.append(QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()));
    data.setUrls(urls);
    const Qt::DropActions actions = Qt::CopyAction;
    QDragEnterEvent enter(at.toPoint(), actions, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&display, &enter);
    if (!enter.isAccepted())
        return false;
    QDragMoveEvent move(at.toPoint(), actions, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&display, &move);
    if (!drop)
        return move.isAccepted();
    QDropEvent dropped(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&display, &dropped);
    return dropped.isAccepted();
}

// The thumbnails shown, in the open sidebar.
JXFolivoThumbDisplay *shownThumbnails(JXFolivoDocumentWindow &window)
{
    JXFolivoDocDisplay &display = *window.scrollView()->docDisplay();
    if (!display.drawerIsOpen())
        display.toggleViewDrawer();
    QCoreApplication::processEvents();
    JXFolivoThumbDisplay *thumbs = window.thumbDisplay();
    return thumbs && thumbs->isVisible() ? thumbs : nullptr;
}

// A press and release where the pointer is over the thumbnail canvas point `at`, brought into view.
bool clickThumbnails(JXFolivoThumbDisplay &thumbs, QPointF at, Qt::KeyboardModifiers modifiers)
{
    thumbs.scrollCanvasRectToVisible(QRectF(at - QPointF(1, 1), QSizeF(2, 2)));
    const QPointF point = at - thumbs.visibleCanvasRect().topLeft();
    QWidget *viewport = thumbs.viewport();
    const QPointF global = viewport->mapToGlobal(point);
    QMouseEvent press(QEvent::MouseButtonPress, point, global, Qt::LeftButton, Qt::LeftButton, modifiers);
    QApplication::sendEvent(viewport, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, point, global, Qt::LeftButton, Qt::NoButton, modifiers);
    QApplication::sendEvent(viewport, &release);
    return true;
}

bool thumbnailStep(JXFolivoDocumentWindow &window, const QString &name, const QString &value, Qt::KeyboardModifiers modifiers)
{
    JXFolivoThumbDisplay *thumbs = shownThumbnails(window);
    if (!thumbs)
        return false;
    const long count = long(window.document()->pageCount());
    bool ok = false;
    if (name == u"thumbzoom") {
        const int slider = value.toInt(&ok);
        ok = ok && slider >= 0 && slider <= 100 && window.thumbZoomSlider();
        if (ok)
            window.thumbZoomSlider()->setValue(slider);
        return ok;
    }
    if (name == u"thumbkey") {
        const QKeySequence sequence(value);
        if (sequence.isEmpty())
            return false;
        thumbs->setFocus(Qt::OtherFocusReason);
        QTest::keySequence(thumbs, sequence);
        return true;
    }
    const long pageNo = value.toLong(&ok);
    JXDocumentOrganizer &organizer = thumbs->documentOrganizer();
    const QRectF frame = thumbs->canvasFrame();
    if (name == u"thumbclick") {
        if (!ok || pageNo < 1 || pageNo > count)
            return false;
        return clickThumbnails(*thumbs, organizer.rectForPageNo(pageNo - 1, frame).center(), modifiers);
    }
    // thumbgap: half-way between the page and the next one on its line, else just past its edge.
    if (!ok || pageNo < 0 || pageNo > count || count == 0)
        return false;
    const QRectF before = pageNo > 0 ? organizer.rectForPageNo(pageNo - 1, frame) : QRectF();
    const QRectF after = pageNo < count ? organizer.rectForPageNo(pageNo, frame) : QRectF();
    QPointF at;
    if (!before.isEmpty() && !after.isEmpty() && std::abs(before.center().y() - after.center().y()) < 1)
        at = QPointF((before.right() + after.left()) / 2, before.center().y());
    else if (!before.isEmpty())
        at = QPointF(before.right() + JXDocumentOrganizer::kBetweenGapWidth / 2 - 1, before.center().y());
    else
        at = QPointF(after.left() - JXDocumentOrganizer::kEdgeWidth / 2, after.center().y());
    if (name == u"thumbdrop") {
        // The selected thumbnails dragged there and let go (a drag cannot run offscreen).
        std::unique_ptr<QMimeData> data(thumbs->pageDragMimeData());
        const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
        thumbs->privateDraggingUpdated(data.get(), thumbs, actions, at, false);
        return thumbs->performDragOperation(data.get(), thumbs, actions, at);
    }
    return clickThumbnails(*thumbs, at, modifiers);
}

// One notch of the mouse wheel over the middle of the view, as the window system sends it:
// towards the user (down the document) or away.
void wheelNotch(JXFolivoDocDisplay &display, bool down)
{
    const QPointF at(display.width() / 2.0, display.height() / 2.0);
    const QPoint delta(0, down ? -120 : 120);
    QWheelEvent event(at, display.mapToGlobal(at), QPoint(), delta, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&display, &event);
    QCoreApplication::processEvents();
}

bool shootPage(JXFolivoDocDisplay &display, long pageNo);

// A press and release at `at` in `widget`, as a user clicks there.
void clickWidgetAt(QWidget *widget, QPoint at)
{
    QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
    QCoreApplication::processEvents();
}

// Row `value` (1-based) of one of the sidebar's tables pressed as a user presses it, once
// `busy` (the search running, the notes being gathered) is over and the row scrolled into view.
bool pressSidebarRow(QTableView *table, const QString &value, const std::function<bool()> &busy)
{
    bool ok = false;
    const int row = value.toInt(&ok) - 1;
    if (!table || !ok || row < 0)
        return false;
    QElapsedTimer clock;
    clock.start();
    while (busy() && clock.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (row >= table->model()->rowCount() || !table->isVisible())
        return false;
    table->scrollTo(table->model()->index(row, 0));
    QCoreApplication::processEvents();
    clickWidgetAt(table->viewport(), table->visualRect(table->model()->index(row, 1)).center());
    return true;
}

// Row `value` of the search results: its result is shown.
bool resultClickStep(JXFolivoDocumentWindow &window, const QString &value)
{
    JXSearchDrawer *drawer = window.sidebar();
    return drawer && pressSidebarRow(drawer->resultsTable(), value, [drawer] { return drawer->search()->isRunning(); });
}

// Row `value` of the notes list: its object opens.
bool noteRowStep(JXFolivoDocumentWindow &window, const QString &value)
{
    JXSearchDrawer *drawer = window.sidebar();
    return drawer && pressSidebarRow(drawer->imprintsTable(), value, [drawer] { return drawer->notesList()->isGathering(); });
}

// The sidebar's shown control named `value` ("NAME" or "NAME,K" for tab K of a tab bar) clicked.
bool sidebarClickStep(JXFolivoDocumentWindow &window, const QString &value)
{
    JXSearchDrawer *drawer = window.sidebar();
    const QString name = value.section(u',', 0, 0);
    QWidget *control = drawer && !name.isEmpty() ? drawer->findChild<QWidget *>(name) : nullptr;
    if (!control || !control->isVisible())
        return false;
    if (value.contains(u',')) {
        bool ok = false;
        const int tab = value.section(u',', 1).toInt(&ok);
        auto *tabs = qobject_cast<QTabBar *>(control);
        if (!ok || !tabs || tab < 0 || tab >= tabs->count())
            return false;
        clickWidgetAt(tabs, tabs->tabRect(tab).center());
        return true;
    }
    clickWidgetAt(control, control->rect().center());
    return true;
}

// ---- The contents pane

// The outline as titles, children in brackets: "A(A1,A2),B".
QString tocShape(const KVPDFOutline &item)
{
    QStringList parts;
    for (const auto &child : item.children())
        parts << child->title() + (child->hasChildren() ? u'(' + tocShape(*child) + u')' : QString());
    return parts.join(u',');
}

// A drag held over the tree by tocdrag=...,hold, let go of by the next contents step.
std::unique_ptr<QMimeData> heldTOCDrag;

void letGoOfHeldTOCDrag(JXTOCOutlineView *tree)
{
    if (!heldTOCDrag)
        return;
    QDragLeaveEvent leave;
    QApplication::sendEvent(tree->viewport(), &leave);
    heldTOCDrag.reset();
    QCoreApplication::processEvents();
}

bool tocStep(JXFolivoDocumentWindow &window, const QString &name, const QString &value)
{
    JXSearchDrawer *drawer = window.sidebar();
    JXTOCOutlineView *tree = drawer ? drawer->tocOutline() : nullptr;
    if (!tree)
        return false;
    letGoOfHeldTOCDrag(tree);
    JXFolivoOutlineModel *model = drawer->outlineModel();
    const auto shownIndex = [tree, model](const QString &path) {
        const QModelIndex index = model->indexForPath(path);
        for (QModelIndex up = index.parent(); up.isValid(); up = up.parent())
            tree->expand(up);
        if (index.isValid())
            tree->scrollTo(index);
        QCoreApplication::processEvents();
        return index;
    };
    if (name == u"toc") {
        static const std::map<QString, QByteArray> commands{
            {QStringLiteral("add"), "addTOCEntry"}, {QStringLiteral("remove"), "removeTOCEntry"},
            {QStringLiteral("promote"), "tabLeftTOCEntry"}, {QStringLiteral("demote"), "tabRightTOCEntry"}};
        const auto command = commands.find(value);
        QMenu *menu = drawer->tocActionButton()->menu();
        if (command == commands.end() || !menu || !drawer->tocActionButton()->isVisible())
            return false;
        emit menu->aboutToShow();
        for (QAction *item : menu->actions())
            if (item->data().toByteArray() == command->second) {
                if (!item->isEnabled())
                    return false;
                item->trigger();
                QCoreApplication::processEvents();
                return true;
            }
        return false;
    }
    if (name == u"tocselect" || name == u"tocclick") {
        const QModelIndex index = shownIndex(value);
        if (!index.isValid() || !tree->isVisible())
            return false;
        if (name == u"tocselect")
            tree->setCurrentIndex(index);
        else
            clickWidgetAt(tree->viewport(), tree->visualRect(index).center());
        QCoreApplication::processEvents();
        return true;
    }
    if (name == u"toctitle") {
        if (!tree->isEditingTitle()) {
            if (!tree->currentIndex().isValid())
                return false;
            tree->edit(tree->currentIndex());
            QCoreApplication::processEvents();
        }
        auto *editor = tree->viewport()->findChild<QLineEdit *>();
        if (!editor || !editor->isVisible())
            return false;
        editor->setFocus(Qt::OtherFocusReason);
        editor->selectAll();
        for (const QChar ch : value)
            typeCharacter(editor, ch);
        QTest::keyClick(editor, Qt::Key_Return);
        QCoreApplication::processEvents();
        return true;
    }
    if (name == u"tockey") {
        const QKeySequence sequence(value);
        if (sequence.isEmpty())
            return false;
        tree->setFocus(Qt::OtherFocusReason);
        QTest::keySequence(tree, sequence);
        QCoreApplication::processEvents();
        return true;
    }
    // tocdrag=FROM:TO[,on|,hold]
    const QString from = value.section(u':', 0, 0);
    const QString rest = value.section(u':', 1);
    const QString to = rest.section(u',', 0, 0);
    const QString how = rest.section(u',', 1);
    if (!how.isEmpty() && how != u"on" && how != u"hold")
        return false;
    const QModelIndex source = shownIndex(from);
    const QModelIndex target = shownIndex(to);
    if (!source.isValid() || !target.isValid())
        return false;
    tree->setCurrentIndex(source);
    std::unique_ptr<QMimeData> data(model->mimeData({source}));
    if (!data)
        return false;
    const QRect row = tree->visualRect(target);
    const QPoint at = how == u"on" ? row.center() : QPoint(row.center().x(), row.top() + 1);
    QWidget *viewport = tree->viewport();
    QDragEnterEvent enter(at, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    QDragMoveEvent move(at, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    QCoreApplication::processEvents();
    if (!move.isAccepted()) {
        QDragLeaveEvent leave;
        QApplication::sendEvent(viewport, &leave);
        model->endDrag();
        return false;
    }
    if (how == u"hold") {
        heldTOCDrag = std::move(data);
        return true;
    }
    QDropEvent drop(QPointF(at), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
    model->endDrag();
    QCoreApplication::processEvents();
    return drop.isAccepted();
}

QJsonObject sidebarJson(JXFolivoDocumentWindow &window)
{
    JXSearchDrawer *drawer = window.sidebar();
    if (!drawer)
        return {};
    const QModelIndexList selected = drawer->imprintsTable()->selectionModel()->selectedRows();
    return QJsonObject{{"width", drawer->width()},
                       {"segment", drawer->selectedSegment()},
                       {"noteRows", drawer->notesList()->imprintCount()},
                       {"notesHeader", drawer->notesList()->summary()},
                       {"notesGathering", drawer->notesList()->isGathering()},
                       {"selectedNoteRow", selected.isEmpty() ? -1 : selected.front().row()},
                       {"searchReplaceOpen", drawer->searchReplaceOpen()},
                       {"searchReplacePage", drawer->searchReplaceTabs()->currentIndex()},
                       {"searchFieldWidth", drawer->searchField()->width()},
                       {"documentPaneWidth", window.splitView()->paneWidth(0)},
                       {"beeps", window.docDisplay() ? window.docDisplay()->beepCount() : 0},
                       {"toc", drawer->outlineModel()->root() ? tocShape(*drawer->outlineModel()->root()) : QString()}};
}

QJsonObject searchJson(JXFolivoDocumentWindow &window)
{
    JXSearchDrawer *drawer = window.sidebar();
    if (!drawer)
        return {};
    const JXFolivoDocumentSearch *search = drawer->search();
    const QModelIndexList selected = drawer->resultsTable()->selectionModel()->selectedRows();
    return QJsonObject{{"string", search->searchString()},
                       {"rows", search->resultCount()},
                       {"pagesSearched", search->pagesSearched()},
                       {"pages", search->pageTotal()},
                       {"running", search->isRunning()},
                       {"selectedRow", selected.isEmpty() ? -1 : selected.front().row()},
                       {"summary", drawer->summaryLabel()->text()}};
}

bool runStep(const QString &step, JXFolivoDocumentWindow &window)
{
    closeShownMenus();
    JXFolivoDocDisplay &display = *window.scrollView()->docDisplay();
    QString name = step.section(u'=', 0, 0);
    const QString value = step.section(u'=', 1);
    Qt::KeyboardModifiers modifiers;
    if (name.startsWith(u"shift+")) {
        modifiers = Qt::ShiftModifier;
        name = name.mid(6);
    } else if (name.startsWith(u"ctrl+")) {
        modifiers = Qt::ControlModifier;
        name = name.mid(5);
    }
    bool ok = true;
    if (modifiers && name != u"click" && name != u"drag" && name != u"thumbclick" && name != u"thumbgap" && name != u"menu")
        ok = false;
    else if (modifiers && name == u"menu") {
        // Held on the window as the keyboard holds it, so that what asks the keyboard's state
        // (menu rules, the command itself) sees it, as while a user keeps the key down.
        const Qt::Key key = modifiers == Qt::ShiftModifier ? Qt::Key_Shift : Qt::Key_Control;
        QTest::keyPress(window.windowHandle(), key, modifiers);
        runDriveStep(name, value, window, &ok);
        QTest::keyRelease(window.windowHandle(), key, modifiers);
    }
    else if (name == u"thumbclick" || name == u"thumbgap" || name == u"thumbkey" || name == u"thumbzoom" || name == u"thumbdrop")
        ok = thumbnailStep(window, name, value, modifiers);
    else if (name == u"resultclick")
        ok = resultClickStep(window, value);
    else if (name == u"noterow")
        ok = noteRowStep(window, value);
    else if (name == u"sidebarclick")
        ok = sidebarClickStep(window, value);
    else if (name == u"sidebarset")
        ok = window.sidebar() && setNamedControl(window.sidebar(), value.section(u',', 0, 0), value.section(u',', 1));
    else if (name == u"toc" || name == u"tocselect" || name == u"tocclick" || name == u"toctitle" || name == u"tockey"
             || name == u"tocdrag")
        ok = tocStep(window, name, value);
    else if (name == u"sidebarwidth") {
        const int width = value.toInt(&ok);
        DBSourceSplitView *split = window.splitView();
        ok = ok && width > 0 && split->rightViewVisible();
        if (ok) {
            split->recordPaneWidths();
            split->dragDividerTo(split->contentsRect().width() - split->dividerThickness() - width);
            QCoreApplication::processEvents();
        }
    }
    else if (name == u"click") {
        QPointF point;
        ok = parsePoint(value, &point);
        if (ok) {
            const QPointF at = widgetPointForPagePoint(display, point);
            sendMouse(display, QEvent::MouseButtonPress, at, Qt::LeftButton, modifiers);
            sendMouse(display, QEvent::MouseButtonRelease, at, Qt::NoButton, modifiers);
        }
    } else if (name == u"drag") {
        ok = dragStep(display, value, modifiers);
    } else if (name == u"release") {
        ok = value.isEmpty() && releaseHeldDrag(display);
    } else if (name == u"zoom")
        display.setZoom(value.toDouble(&ok));
    else if (name == u"page")
        display.gotoPageNo(value.toLong(&ok) - 1);
    else if (name == u"pageshot") {
        const long pageNo = value.toLong(&ok);
        ok = ok && shootPage(display, pageNo);
    }
    else if (name == u"end")
        window.scrollView()->verticalScrollBar()->setValue(window.scrollView()->verticalScrollBar()->maximum());
    else if (name == u"home")
        window.scrollView()->verticalScrollBar()->setValue(0);
    else if (name == u"wheel") {
        const int notches = value.toInt(&ok);
        for (int i = 0; ok && i < std::abs(notches); ++i)
            wheelNotch(display, notches > 0);
    } else if (name == u"pagedown")
        display.pageDown();
    else if (name == u"pageup")
        display.pageUp();
    else if (name == u"fit")
        display.zoomToFit();
    else if (name == u"grid")
        display.toggleShowGrid();
    else if (name == u"textbox") {
        QPointF point;
        ok = parsePoint(value, &point) && display.editingPage();
        if (ok)
            startTextBox(display, point);
    } else if (name == u"type") {
        typeText(value);
    } else if (name == u"preedit" || name == u"commit") {
        ok = inputMethodText(value, name == u"commit");
    } else if (name == u"field") {
        const long ordinal = value.section(u',', -1).toLong(&ok);
        ok = ok && startFieldEditing(display, value.section(u',', 0, -2), ordinal);
    } else if (name == u"annot") {
        const QStringList parts = value.split(u',');
        bool okOrdinal = false, okClicks = true;
        const long pageNo = parts.value(0).toLong(&ok);
        const long ordinal = parts.value(1).toLong(&okOrdinal);
        const long clicks = parts.size() > 2 ? parts.value(2).toLong(&okClicks) : 1;
        ok = ok && okOrdinal && okClicks && parts.size() <= 3 && clickAnnotation(display, pageNo, ordinal, clicks);
    } else if (name == u"noteclose" || name == u"notegrip" || name == u"notemove") {
        ok = noteWindowStep(display, name, value);
    } else if (name == u"choose") {
        const QStringList parts = value.split(u',');
        const long ordinal = parts.value(1).toLong(&ok);
        std::set<size_t> rows;
        for (const QString &row : parts.value(2).split(u';', Qt::SkipEmptyParts)) {
            bool okRow = false;
            const long index = row.toLong(&okRow);
            ok = ok && okRow && index >= 0;
            rows.insert(size_t(std::max(0L, index)));
        }
        ok = ok && parts.size() == 3 && startFieldEditing(display, parts.value(0), ordinal) && display.choiceControl();
        if (ok)
            display.choiceControl()->chooseRows(rows);
    } else if (name == u"choosetext") {
        ok = display.choiceControl() && display.choiceControl()->combo() && display.choiceControl()->combo()->isEditable();
        if (ok)
            display.choiceControl()->typeText(value);
    } else if (name == u"editannot") {
        const QStringList parts = value.split(u',');
        bool okOrdinal = false;
        const long pageNo = parts.value(0).toLong(&ok);
        const long ordinal = parts.value(1).toLong(&okOrdinal);
        ok = ok && okOrdinal && parts.size() == 2 && editAnnotation(display, pageNo, ordinal);
    }
    else if (name == u"tool") {
        const QStringList parts = value.split(u',');
        bool okTag = false;
        const int group = parts.value(0).toInt(&ok);
        const int tag = parts.value(1).toInt(&okTag);
        ok = ok && okTag && parts.size() == 2 && display.chooseTool(group, tag);
    } else if (name == u"toolbar" || name == u"toolbarcustomize") {
        ok = value.isEmpty() && toolbarStep(window, name == u"toolbarcustomize");
    } else if (name == u"toolbaritem") {
        ok = toolbarItemStep(window, value);
    } else if (name == u"strip" || name == u"stripdouble") {
        ok = stripStep(window, name == u"stripdouble", value);
    } else if (name == u"create") {
        QPointF origin, corner;
        ok = parsePoint(value.section(u':', 0, 0), &origin);
        corner = origin;
        if (value.contains(u':'))
            ok = ok && parsePoint(value.section(u':', 1), &corner);
        ok = ok && createWithTool(display, origin, corner);
    } else if (runDriveStep(name, value, window, &ok)) {
    } else if (runDrawingStep(name, value, display, &ok)) {
    } else if (runTextSelectionStep(name, value, window, &ok)) {
    } else if (name == u"highlighttext") {
        QPointF from, to;
        const long pageNo = display.startingPageInView();
        ok = parsePoint(value.section(u':', 0, 0), &from) && parsePoint(value.section(u':', 1), &to)
             && display.paletteItemHighlightsText() && display.editingPage();
        if (ok) {
            // A double click: its first click starts a new gesture.
            JXFolivoTextSelection &selection = display.pageTextSelection();
            selection.press(int32_t(pageNo), from, 1, false, false);
            selection.release(int32_t(pageNo), from);
            selection.press(int32_t(pageNo), from, 2, false, false);
            selection.drag(int32_t(pageNo), to);
            selection.release(int32_t(pageNo), to);
            ok = display.highlightTextSelectionFromTool();
        }
    } else if (name == u"undo" || name == u"redo") {
        KVUndoManager &undo = display.undoManager();
        ok = value.isEmpty() && (name == u"undo" ? undo.canUndo() : undo.canRedo());
        if (ok)
            name == u"undo" ? undo.undo() : undo.redo();
    } else if (name == u"drop" || name == u"dragover") {
        ok = dropStep(display, value, name == u"drop");
    } else if (name == u"color" || name == u"fillcolor") {
        // As the colour controls set the selection's colour: one undoable step, "none" for none.
        QColor color;
        ok = !display.selection().empty() && parseColorStep(value, &color);
        if (ok)
            name == u"color" ? display.setColorOfSelection(color) : display.setFillColorOfSelection(color);
    } else if (name == u"dash") {
        QList<qreal> lengths;
        ok = !display.selection().empty() && parseDashStep(value, &lengths);
        if (ok)
            display.setPatternArrayOfSelection(lengths.isEmpty() ? QVariant() : QVariant::fromValue(lengths));
    } else if (name == u"linewidth") {
        // As the line-width control sets the selection's stroke width: one undoable step.
        const double width = value.toDouble(&ok);
        ok = ok && width >= 0 && !display.selection().empty();
        if (ok)
            display.setStrokeWidth(width);
    } else if (name == u"endings") {
        // As the line-ending control sets a selected line's two endings.
        const QStringList endings = value.split(u',');
        ok = endings.size() == 2 && !display.selection().empty();
        if (ok)
            display.setStrokeEndpointsOfSelection(endings);
    } else if (name == u"delete") {
        // The Delete command, permissions and all.
        ok = value.isEmpty() && !display.selection().empty();
        if (ok)
            display.delete_(QStringLiteral("Delete"));
    } else if (name == u"copy" || name == u"cut" || name == u"paste") {
        // The Edit menu's item, picked as a user picks it: validated, then triggered.
        const QString title = name == u"copy" ? QStringLiteral("Copy")
                              : name == u"cut" ? QStringLiteral("Cut")
                                               : QStringLiteral("Paste");
        ok = value.isEmpty() && runDriveStep(QStringLiteral("menu"), QStringLiteral("Edit/") + title, window, &ok) && ok;
    }
    // ---- Text correction and redaction
    else if (name == u"seltextrange") {
        const QStringList ends = value.split(u':');
        const QStringList from = ends.value(0).split(u','), to = ends.value(1).split(u',');
        bool a = false, b = false, c = false, d = false;
        const JXFolivoTextSelection::CharSelection chars{from.value(0).toInt(&a) - 1, from.value(1).toInt(&b),
                                                         to.value(0).toInt(&c) - 1, to.value(1).toInt(&d)};
        ok = ends.size() == 2 && a && b && c && d && chars.startPage >= 0 && chars.endPage >= 0;
        if (ok) {
            display.pageTextSelection().setCharSelection(chars);
            display.update();
        }
    } else if (name == u"redact") {
        const QString title = value == u"block"     ? QStringLiteral("Redact by Blocking")
                              : value == u"erase"   ? QStringLiteral("Redact by Erasing")
                              : value == u"correct" ? QStringLiteral("Correct Text")
                                                    : QString();
        ok = !title.isEmpty() && runDriveStep(QStringLiteral("menu"), QStringLiteral("Tools/") + title, window, &ok) && ok;
    }
    // ---- Image strips
    else if (name == u"imagestrip") {
        const QString title = value == u"crop"       ? QStringLiteral("Crop Image")
                              : value == u"resample" ? QStringLiteral("Resample Image")
                              : value == u"deskew"   ? QStringLiteral("Deskew and Adjust Image")
                                                     : QString();
        ok = !title.isEmpty() && runDriveStep(QStringLiteral("menu"), QStringLiteral("Tools/") + title, window, &ok) && ok
             && shownImageStrip(window);
    } else if (name == u"stripbutton") {
        ok = clickStripButton(window, value);
    } else if (name == u"stripset") {
        ok = setStripControl(window, value.section(u',', 0, 0), value.section(u',', 1));
    }
    // ---- Image sheets
    else if (name == u"sheetclick" || name == u"sheetdrag") {
        ok = sheetMouse(value, name == u"sheetdrag");
    } else if (name == u"sheetset") {
        ok = setSheetControl(value.section(u',', 0, 0), value.section(u',', 1));
    }
    // ---- Text recognition
    else if (name == u"ocrhelper") {
        JXFolivoDocDisplay::setOCRHelperPath(value);
        ok = !value.isEmpty();
    } else if (name == u"ocrwait") {
        // Until the run has ended, within a minute unless told; its panel then has closed. The
        // real helper takes seconds a page, so a long scan is given longer.
        bool number = true;
        const int seconds = value.isEmpty() ? 60 : value.toInt(&number);
        ok = number && seconds > 0
             && QTest::qWaitFor([&display] { return !display.isRunningOCR(); }, seconds * 1000);
        if (!ok)
            std::fprintf(stderr, "folivo-shot: the text recognition run did not end within %d seconds\n", seconds);
        QTest::qWait(200);
    }
    // ---- Printing
    else if (name == u"printaccessory") {
        printAccessoryPath = value;
        ok = !value.isEmpty();
    } else if (name == u"printoption") {
        const QString state = value.section(u',', 1);
        ok = !value.section(u',', 0, 0).isEmpty() && (state == u"on" || state == u"off");
        if (ok)
            pendingPrintOptions.append({value.section(u',', 0, 0), state == u"on"});
    } else if (name == u"print") {
        ok = !value.isEmpty() && printStep(window, value);
    } else if (name == u"rotate") {
        const long index = value.toLong(&ok) - 1;
        JXFolivoDocument *document = display.document();
        ok = ok && index >= 0 && size_t(index) < document->pageCount();
        if (ok) {
            JXFolivoPage &page = *document->pages()[size_t(index)];
            page.setRotation((page.rotation() + 90) % 360);
        }
    } else if (name == u"resize") {
        const int w = value.section(u'x', 0, 0).toInt(&ok);
        bool okH = false;
        const int h = value.section(u'x', 1).toInt(&okH);
        ok = ok && okH && w > 0 && h > 0;
        if (ok)
            window.resize(w, h);
    } else
        ok = false;
    if (!ok)
        std::fprintf(stderr, "folivo-shot: bad step %s\n", qPrintable(step));
    return ok;
}

// Answers a blocking box: with the button named by answer=, else as Escape would. The box is
// shot first into DIR/alert.png.
void answerBox(QMessageBox *box)
{
    if (!nextAnswer.isEmpty()) {
        for (QAbstractButton *button : box->buttons()) {
            if (plainTitle(button->text()) == nextAnswer) {
                std::fprintf(stderr, "folivo-shot: answered \"%s\" with %s\n", qPrintable(box->text()), qPrintable(nextAnswer));
                nextAnswer.clear();
                button->click();
                return;
            }
        }
        std::fprintf(stderr, "folivo-shot: no button %s in \"%s\"\n", qPrintable(nextAnswer), qPrintable(box->text()));
        nextAnswer.clear();
    }
    std::fprintf(stderr, "folivo-shot: dismissed \"%s\"\n", qPrintable(box->text()));
    box->reject();
}

// A message box that would stop the program until answered is shot into DIR/alert.png and
// answered (or dismissed) every half second; another dialog (a password request) is dismissed.
void watchForBlockingBoxes(QTimer &watchdog, const QString &outDir)
{
    QObject::connect(&watchdog, &QTimer::timeout, [outDir] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        // A sheet that leaves the program running stays up: sheet= answers it.
        // A progress dialog waits for nobody: it goes when its work ends.
        if (!dialog || !dialog->isVisible() || dialog->property("folivoSheet").toBool()
            || qobject_cast<QProgressDialog *>(dialog))
            return;
        QDir().mkpath(outDir);
        QGuiApplication::primaryScreen()->grabWindow(0).save(QDir(outDir).filePath(QStringLiteral("alert.png")), "PNG", kQuickPng);
        if (auto *box = qobject_cast<QMessageBox *>(dialog)) {
            answerBox(box);
        } else {
            std::fprintf(stderr, "folivo-shot: dismissed \"%s\"\n", qPrintable(dialog->windowTitle()));
            dialog->reject();
        }
    });
    watchdog.start(500);
}

// Ends the process with status 3 once `seconds` have passed, whatever the main thread is doing
// (a drawing that never returns included).
// The time limit runs from startTimeLimit() or the last restartTimeLimit(): with --files each
// file gets the whole limit, as a run of its own would.
int timeLimitSeconds = 0;
std::atomic<std::chrono::steady_clock::rep> timeLimitEnd{0};

void restartTimeLimit()
{
    timeLimitEnd = (std::chrono::steady_clock::now() + std::chrono::seconds(timeLimitSeconds)).time_since_epoch().count();
}

void startTimeLimit(int seconds)
{
    timeLimitSeconds = seconds;
    restartTimeLimit();
    std::thread([] {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            if (std::chrono::steady_clock::now().time_since_epoch().count() < timeLimitEnd)
                continue;
            std::fprintf(stderr, "folivo-shot: the run passed its time limit of %d s\n", timeLimitSeconds);
            std::fflush(stderr);
            std::_Exit(3);
        }
    }).detach();
}

// Pages are drawn in the background as in the program; a picture waits for the pages in view
// (a page past its budget shows that it could not be drawn), then for the small images the
// thumbnails asked for, so that a thumbnail made again after an edit shows in it. Both waits are
// bounded: a page or small image that never ends is told a grace past its budget.
void waitForPages()
{
    using namespace std::chrono;
    JXPageBaseDrawing &pages = JXPageBaseDrawing::shared();
    pages.waitUntilDrawn(JXPageBaseDrawing::kDefaultBudget + seconds(5));
    const steady_clock::time_point end = steady_clock::now() + pages.budget() + seconds(5);
    const auto settled = [&pages] { return !JXPageImageQueue::sharedBusy() && pages.outstanding() == 0; };
    // An image that arrives repaints the thumbnails, which may ask for more: one made without a
    // stamp whose raster was still being drawn is asked for again once the raster comes.
    while (steady_clock::now() < end) {
        turnEventLoop();
        QCoreApplication::sendPostedEvents();
        if (settled()) {
            QCoreApplication::processEvents();
            if (settled())
                return;
        }
        std::this_thread::sleep_for(milliseconds(2));
    }
}

// The view's picture of page `pageNo` (1-based) as it shows it now, scrolled into view:
// DIR/page-N.png, the widget pixels the page's rectangle touches, and DIR/page-N.json, that
// rectangle in widget pixels and the zoom. False when the page does not fit in the view whole.
bool shootPage(JXFolivoDocDisplay &display, long pageNo)
{
    if (!display.document() || pageNo < 1 || pageNo > long(display.document()->pageCount()))
        return false;
    display.gotoPageNo(pageNo - 1);
    settle(50);
    const QRectF rect = display.widgetRectForPageNo(pageNo - 1);
    const QRect pixels = rect.toAlignedRect();
    if (!QRect(QPoint(0, 0), display.size()).contains(pixels)) {
        std::fprintf(stderr, "folivo-shot: page %ld does not fit in the view at this zoom\n", pageNo);
        return false;
    }
    // Cut from the screen, as the window shows it (the widget drawn again into a picture of its
    // own is another pass, which can differ from what was shown). A page is asked for when it is
    // painted, and what arrives asks for more (the page, then the appearances over it, each
    // shown by a later paint): passes paint and wait until two pictures in a row agree.
    const auto shown = [&display, &pixels]() -> QImage {
        const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
        const double ratio = screen.devicePixelRatio();
        const QRect onScreen(display.mapToGlobal(pixels.topLeft()) * ratio, pixels.size() * ratio);
        return QRect(QPoint(0, 0), screen.size()).contains(onScreen) ? screen.copy(onScreen).toImage() : QImage();
    };
    // Until a zoom settles the view paints blank pages; only then is a page asked for.
    QElapsedTimer settling;
    settling.start();
    while (display.redrawPending() && settling.elapsed() < 10000)
        settle(20);
    QImage picture;
    for (int pass = 0; pass < 8; ++pass) {
        display.repaint();
        settle(50);
        waitForPages();
        display.repaint();
        QImage now = shown();
        const bool same = !now.isNull() && now == picture;
        picture = std::move(now);
        if (same)
            break;
    }
    const QDir out(shotOutDir);
    QDir().mkpath(shotOutDir);
    const QString name = QStringLiteral("page-%1").arg(pageNo);
    if (picture.isNull() || !picture.save(out.filePath(name + QStringLiteral(".png")), "PNG", kQuickPng))
        return false;
    QFile json(out.filePath(name + QStringLiteral(".json")));
    return json.open(QIODevice::WriteOnly)
           && json.write(QJsonDocument(QJsonObject{{"zoom", display.zoom()}, {"rect", rectJson(rect)}}).toJson()) > 0;
}

void shootStep(const QString &outDir, int stepNo)
{
    waitForPages();
    QDir().mkpath(outDir);
    QGuiApplication::primaryScreen()->grabWindow(0).save(QDir(outDir).filePath(QStringLiteral("step-%1.png").arg(stepNo)), "PNG", kQuickPng);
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
// panel=cancel, panel=open:PATH (chooses PATH and confirms), open=PATH (as a file given at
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
        else if (!runDriveStep(name, value, *window, &ok))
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

int runStartup(int argc, char **argv, const QString &outDir, const QStringList &steps)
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
    const std::unique_ptr<ShotDesktopViewer, void (*)(ShotDesktopViewer *)> handlerGone(
        &desktopViewer, [](ShotDesktopViewer *) { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); });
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
    delegate.applicationShouldOpenUntitledFile();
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
                       {"openPanelShown", delegate.openPanel() && delegate.openPanel()->isVisible()}};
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
        if (!file.isEmpty())
            steps.prepend(file);
        return outDir.isEmpty() ? usage() : runStartup(argc, argv, outDir, steps);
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
