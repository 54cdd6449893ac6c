// folivo-shot's one table from a step's name to its handler, and the step loop's look-up in it:
// the shift+ and ctrl+ prefixes, the steps a window without a document takes, and the message
// for a bad step. Each family's file tells its steps' syntax (FolivoShotContext.h lists them).
#include "FolivoShotContext.h"

#include "JXFolivoDocScrollingView.h"
#include "JXFolivoDocumentWindow.h"

#include <QByteArray>
#include <QMainWindow>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string_view>

namespace folivoshot {

// Follows `document` without a null test. runStep fills that pointer, while runWindowStep builds
// its ShotStep without one, so a handler whose rules include kAnyWindow has to check `document`
// before it calls this.
JXFolivoDocDisplay &ShotStep::display() const { return *document->scrollView()->docDisplay(); }

namespace {
// Where a step may run and what it takes besides its value.
enum StepRules : unsigned {
    // Only in a document window: it acts on the document or its view.
    kDocumentWindow = 0,
    // In any window, a start-up run's welcome window too.
    kAnyWindow = 1,
    // With a shift+ or ctrl+ prefix, which holds that key (the step tells from when).
    kTakesKeys = 2,
};

// One row of the table. Several names may share a handler, as undo and redo share stepUndo; the
// handler then tells them apart by the name it gets in its ShotStep.
struct StepEntry {
    // Views a string literal, which lets the whole table be built and checked at compile time.
    std::string_view name;
    ShotStepHandler run;
    // A plain unsigned because joining two StepRules with | gives an integer, not the enum.
    // kDocumentWindow is 0 and cannot be tested with &: a step needs a document when its
    // kAnyWindow bit is absent.
    unsigned rules;
};

// Sorted by name for a binary search; the static_assert below keeps it so.
constexpr StepEntry kSteps[] = {
    {"activate", &stepActivate, kAnyWindow},
    {"altdrag", &stepTextSelection, kDocumentWindow},
    {"annot", &stepAnnot, kDocumentWindow},
    {"answer", &stepAnswer, kAnyWindow},
    {"cancelwait", &stepCancelWait, kAnyWindow},
    {"choose", &stepChoose, kDocumentWindow},
    {"choosetext", &stepChooseText, kDocumentWindow},
    {"click", &stepClick, kTakesKeys},
    {"cliptext", &stepTextSelection, kDocumentWindow},
    {"close", &stepClose, kAnyWindow},
    {"color", &stepColor, kDocumentWindow},
    {"colorpick", &stepColorPick, kAnyWindow},
    {"commit", &stepInputMethod, kDocumentWindow},
    {"copy", &stepClipboard, kDocumentWindow},
    {"create", &stepCreate, kDocumentWindow},
    {"cut", &stepClipboard, kDocumentWindow},
    {"dash", &stepDash, kDocumentWindow},
    {"dblclick", &stepTextSelection, kDocumentWindow},
    {"delete", &stepDelete, kDocumentWindow},
    {"drag", &stepDrag, kTakesKeys},
    {"dragover", &stepDrop, kDocumentWindow},
    {"drop", &stepDrop, kDocumentWindow},
    {"editannot", &stepEditAnnot, kDocumentWindow},
    {"end", &stepEnd, kDocumentWindow},
    {"endings", &stepEndings, kDocumentWindow},
    {"field", &stepField, kDocumentWindow},
    {"fillcolor", &stepColor, kDocumentWindow},
    {"fit", &stepFit, kDocumentWindow},
    {"grid", &stepGrid, kDocumentWindow},
    {"highlight", &stepDrawing, kDocumentWindow},
    {"highlighttext", &stepHighlightText, kDocumentWindow},
    {"home", &stepHome, kDocumentWindow},
    {"imagestrip", &stepImageStrip, kDocumentWindow},
    {"inspector", &stepInspector, kAnyWindow},
    {"key", &stepKey, kAnyWindow},
    {"libraryadd", &stepLibrary, kAnyWindow},
    {"librarycategory", &stepLibrary, kAnyWindow},
    {"librarydouble", &stepLibrary, kAnyWindow},
    {"librarydrag", &stepLibrary, kAnyWindow},
    {"librarydrop", &stepLibrary, kAnyWindow},
    {"libraryremove", &stepLibrary, kAnyWindow},
    {"libraryselect", &stepLibrary, kAnyWindow},
    {"line", &stepDrawing, kDocumentWindow},
    {"linewidth", &stepLineWidth, kDocumentWindow},
    {"menu", &stepMenu, kAnyWindow | kTakesKeys},
    {"noteclose", &stepNoteWindow, kDocumentWindow},
    {"notegrip", &stepNoteWindow, kDocumentWindow},
    {"notemove", &stepNoteWindow, kDocumentWindow},
    {"noterow", &stepNoteRow, kDocumentWindow},
    {"ocrhelper", &stepOCRHelper, kDocumentWindow},
    {"ocrwait", &stepOCRWait, kDocumentWindow},
    {"page", &stepPage, kDocumentWindow},
    {"pagedown", &stepPageDown, kDocumentWindow},
    {"pageshot", &stepPageShot, kDocumentWindow},
    {"pageup", &stepPageUp, kDocumentWindow},
    {"panelbutton", &stepPanelButton, kAnyWindow},
    {"panelset", &stepPanelSet, kAnyWindow},
    {"paste", &stepClipboard, kDocumentWindow},
    {"preedit", &stepInputMethod, kDocumentWindow},
    {"prefset", &stepPrefSet, kAnyWindow},
    {"prefspane", &stepPrefsPane, kAnyWindow},
    {"print", &stepPrint, kDocumentWindow},
    {"printaccessory", &stepPrintAccessory, kDocumentWindow},
    {"printoption", &stepPrintOption, kDocumentWindow},
    {"pulldown", &stepPullDown, kAnyWindow},
    {"redact", &stepRedact, kDocumentWindow},
    {"redo", &stepUndo, kDocumentWindow},
    {"release", &stepRelease, kDocumentWindow},
    {"resize", &stepResize, kDocumentWindow},
    {"resultclick", &stepResultClick, kDocumentWindow},
    {"rotate", &stepRotate, kDocumentWindow},
    {"save", &stepSave, kAnyWindow},
    {"scan", &stepScan, kAnyWindow},
    {"scanoption", &stepScanOption, kAnyWindow},
    {"scribble", &stepDrawing, kDocumentWindow},
    {"selectall", &stepTextSelection, kDocumentWindow},
    {"seltext", &stepTextSelection, kDocumentWindow},
    {"seltextrange", &stepSelectTextRange, kDocumentWindow},
    {"sheet", &stepSheet, kAnyWindow},
    {"sheetclick", &stepSheetMouse, kDocumentWindow},
    {"sheetdrag", &stepSheetMouse, kDocumentWindow},
    {"sheetpick", &stepSheetPick, kAnyWindow},
    {"sheetset", &stepSheetSet, kDocumentWindow},
    {"sheettext", &stepSheetText, kAnyWindow},
    {"showmenu", &stepShowMenu, kAnyWindow},
    {"sidebarclick", &stepSidebarClick, kDocumentWindow},
    {"sidebarset", &stepSidebarSet, kDocumentWindow},
    {"sidebarwidth", &stepSidebarWidth, kDocumentWindow},
    {"strip", &stepStrip, kDocumentWindow},
    {"stripbutton", &stepStripButton, kDocumentWindow},
    {"stripdouble", &stepStrip, kDocumentWindow},
    {"stripset", &stepStripSet, kDocumentWindow},
    {"textbox", &stepTextBox, kDocumentWindow},
    {"thumbclick", &stepThumbnails, kTakesKeys},
    {"thumbdrop", &stepThumbnails, kDocumentWindow},
    {"thumbgap", &stepThumbnails, kTakesKeys},
    {"thumbkey", &stepThumbnails, kDocumentWindow},
    {"thumbzoom", &stepThumbnails, kDocumentWindow},
    {"toc", &stepContents, kDocumentWindow},
    {"tocclick", &stepContents, kDocumentWindow},
    {"tocdrag", &stepContents, kDocumentWindow},
    {"tockey", &stepContents, kDocumentWindow},
    {"tocselect", &stepContents, kDocumentWindow},
    {"toctitle", &stepContents, kDocumentWindow},
    {"tool", &stepTool, kDocumentWindow},
    {"toolbar", &stepToolbar, kDocumentWindow},
    {"toolbarcustomize", &stepToolbar, kDocumentWindow},
    {"toolbaritem", &stepToolbarItem, kDocumentWindow},
    {"tripleclick", &stepTextSelection, kDocumentWindow},
    {"type", &stepType, kDocumentWindow},
    {"undo", &stepUndo, kDocumentWindow},
    {"waitopened", &stepWaitOpened, kAnyWindow},
    {"waitscripts", &stepWaitScripts, kAnyWindow},
    {"waitsheet", &stepWaitSheet, kAnyWindow},
    {"webimport", &stepWebImport, kAnyWindow},
    {"wheel", &stepWheel, kDocumentWindow},
    {"zoom", &stepZoom, kDocumentWindow},
};
// The order is by bytes, with a shorter name before the longer ones it begins: page, pagedown,
// pageshot, pageup. Equal neighbours pass this check too, but the look-up would only reach the
// first of them.
static_assert(std::ranges::is_sorted(kSteps, {}, &StepEntry::name), "the step table is searched by name: keep it sorted");

// Answers the row named exactly `name`, case included, or null. The row lies in the constant
// table, so the pointer stays good for the whole run. Prefixes are not known here; runStep takes
// them off first.
const StepEntry *findStep(const QString &name)
{
    // Must stay a named variable: `wanted` only views these bytes and would dangle if they
    // belonged to a temporary.
    const QByteArray key = name.toUtf8();
    const std::string_view wanted(key.constData(), size_t(key.size()));
    // Gives the first row whose name is not less than `wanted`, which need not be a match: "thumb"
    // lands on thumbclick, and "zoomin" runs past the last row.
    const auto found = std::ranges::lower_bound(kSteps, wanted, {}, &StepEntry::name);
    // The test against the end comes first, as there is no row there to read a name from.
    return found != std::end(kSteps) && found->name == wanted ? found : nullptr;
}
} // namespace

// Runs one step of the form NAME, NAME=VALUE or PREFIX+NAME=VALUE in a document window. kAnyWindow
// is not looked at, since a document window takes both kinds of step.
bool runStep(const QString &step, JXFolivoDocumentWindow &window)
{
    // Done before the name is looked up, so it happens even for a step that turns out to be bad.
    closeShownMenus();
    QString name = step.section(u'=', 0, 0);
    // Everything after the first =, later ones included: "field=a=b" gives the name field and the
    // value "a=b". Without an = the value is empty.
    const QString value = step.section(u'=', 1);
    Qt::KeyboardModifiers modifiers;
    // Only the name is searched for a prefix, so a value such as "ctrl+x" reaches the handler
    // whole. One prefix at most is taken off: "shift+ctrl+click" leaves "ctrl+click", which is not
    // in the table and fails.
    if (name.startsWith(u"shift+")) {
        modifiers = Qt::ShiftModifier;
        // 6 is the length of "shift+", as 5 below is that of "ctrl+"; a new prefix needs its own
        // count.
        name = name.mid(6);
    } else if (name.startsWith(u"ctrl+")) {
        modifiers = Qt::ControlModifier;
        name = name.mid(5);
    }
    const StepEntry *entry = findStep(name);
    // The order matters: a null entry stops the chain before its rules are read, and a prefix on a
    // step without kTakesKeys stops it before the handler runs. The handler gets the name without
    // its prefix and the held key as `modifiers`.
    const bool ok = entry && (!modifiers || (entry->rules & kTakesKeys))
                    && entry->run(ShotStep{name, value, modifiers, window, &window});
    // An unknown name, a prefix the step does not take and a handler that answers false all end in
    // this one message, which shows the step as it was written, prefix included.
    if (!ok)
        std::fprintf(stderr, "folivo-shot: bad step %s\n", qPrintable(step));
    return ok;
}

// The answer tells whether the step was run at all, and `*ok` whether it succeeded. On false `*ok`
// is left untouched and nothing is printed here, so the caller must read the answer first. The
// name comes already split from its value, and a prefix still on it makes the look-up fail.
bool runWindowStep(const QString &name, const QString &value, QMainWindow &window, bool *ok)
{
    closeShownMenus();
    const StepEntry *entry = findStep(name);
    // Turns away unknown names and steps that need a document alike. click, for one, has
    // kTakesKeys alone and is refused here.
    if (!entry || !(entry->rules & kAnyWindow))
        return false;
    *ok = entry->run(ShotStep{name, value, {}, window});
    return true;
}

} // namespace folivoshot
