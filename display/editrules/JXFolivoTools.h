#pragma once
// The document view's tool rules, without widgets: which tool a (group, item tag) pair names,
// what each creation tool makes, the steps of each tool setter, and the cursor rectangles of
// each tool. The view (JXFolivoDocDisplay_tools.cpp) carries them out; tests read the tables.
//
// Groups: 0 the selection tools (1 select and edit, 2 scroll, 3 select text and fill forms,
// 4 rectangle select, 5 highlight text), 2 text and annotation tools (20 text box, 21 note,
// 22 URL link, 23 page link, 24 free text), 3 shapes (98 scribble, 99 polygon, 100 + n the
// library's built-in shape n), 4 form fields (10 text field, 11 check box, 12 radio button,
// 13 combo box, 14 list box, 15 submit button). Group 1 names no tool; groups above 1 are
// the creation tools.
//
// Pure functions and plain data; thread-safe, except OwnStrip, which is one view's.
#include "APNSCursor.h"
#include "JXToolStrip.h"

#include <QByteArray>
#include <QRectF>
#include <QString>
#include <QVariantMap>

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <vector>

namespace JXFolivoTools {

enum class Tool {
    None,
    Select,
    Scroll,
    SelectText,
    SelectRect,
    Highlight,
    Text,
    Note,
    URLLink,
    PageLink,
    FreeText,
    Scribble,
    Polygon,
    // A built-in shape whose path has exactly two elements: a straight line.
    Line,
    // Any other built-in shape.
    Shape,
    TextField,
    CheckBox,
    RadioButton,
    ComboBox,
    ListBox,
    SubmitButton,
};

inline constexpr int kSelectionGroup = 0;
inline constexpr int kTextGroup = 2;
inline constexpr int kShapeGroup = 3;
inline constexpr int kFormGroup = 4;
inline constexpr int kFirstBuiltinTag = 100;

// The tool of `group` and `tag`; `builtinElementCounts` gives the element count of each
// built-in shape's path in tag order. None for a pair that names no tool (a tag past the
// built-ins included).
Tool toolFor(int group, int tag, std::span<const int> builtinElementCounts);

// ---- What a creation tool makes ---------------------------------------------------------------
enum class Geometry {
    // The box from origin to corner, unrotated, normalised.
    Place,
    // As Place, but the corner is the origin plus the item's own size (a note keeps its size).
    PlaceAtOwnSize,
    // The box is the page's bounds, and the item stays being created: the mouse adds its path.
    SpanPage,
    // The two ends of a line annotation at origin and corner.
    LineEnds,
};

struct Creation {
    // The class of the imprint made.
    const char *className;
    Geometry geometry;
    // Whether the inspector's current colours, line and font go into it.
    bool takesProperties;
    // Whether it is returned still being created.
    bool staysBeingCreated;
    // Whether the document must allow changing annotations (checked by the factory itself).
    bool needsAnnotationPermission;
};
// Nothing for the selection tools and None.
std::optional<Creation> creationFor(Tool tool);

// ---- Tool setters -------------------------------------------------------------------------------
enum class Setter {
    Selects,
    FillsFormAndSelectsText,
    FillsFormAndSelectsTextLeavingSelection,
    Scrolls,
    // setPaletteItemSelectsRect: with clear false, and with true; the plain setter adds
    // hiding the overlays.
    SelectsRectKeepingSelection,
    SelectsRectClearing,
    SelectsRect,
    ShouldSelect,
    HighlightsText,
    Text,
    Note,
    FreeText,
    URLLink,
    PageLink,
    Scribble,
    Polygon,
    // The item is the menu item's (the sender's) tag.
    ShapeItem,
    FormItem,
};

enum class Step {
    // Before posting.
    ClearImprintFocus,
    SkipWhenActive,
    // Without annotation permission: the alert "FolivotoolbarHighlight", then the text-select
    // tool instead, and nothing more.
    RequireAnnotationPermission,
    Post,
    // After posting.
    ClearText, // selectNoneText when a text selection existed on entry
    ToolStateZero,
    DropSelectionRect,
    SelectNone,
    HideOverlays,
    Redraw,
};

struct SetterPlan {
    int group;
    // The item tag posted; -1 for the sender's tag.
    int item;
    // Posts {"viewState": group, "menuStateOnly": item} instead of "menuState".
    bool menuStateOnly;
    std::vector<Step> steps;
};
const SetterPlan &planFor(Setter setter);

// The setter that chooses `tool` (for Line and Shape, ShapeItem; for fields, FormItem); none
// for Tool::None.
std::optional<Setter> setterFor(Tool tool);

// The menu commands that choose tools: the selector the menu sends, the setter it runs, and the
// tool its check mark follows (None for the tag-taking commands, whose tool comes from the tag).
struct MenuCommand {
    const char *selector;
    Setter setter;
    Tool tool;
};
std::span<const MenuCommand> menuCommands();
const MenuCommand *menuCommand(const QByteArray &selector);

// ---- Cursor rectangles ----------------------------------------------------------------------------
// All rectangles in widget pixels of the view (y down).
struct CursorRect {
    QRectF rect;
    APNSCursor::Kind cursor;
    // 0...7 for the handles of the rectangle selection, else -1.
    int handle = -1;
    bool operator==(const CursorRect &) const = default;
};

struct CursorInput {
    Tool tool = Tool::Select;
    bool scrollable = false;
    // The view's bounds and the current page's rectangle.
    QRectF bounds;
    QRectF pageRect;
    // Rectangle-select tool: a corner or edge of the rectangle (or the rectangle itself) is
    // being dragged; a rectangle exists; the mouse button is down; the rectangle (cut to the
    // last selected object's bounds when objects are selected); whether objects are selected.
    bool draggingSelectionRect = false;
    bool hasSelectionRect = false;
    bool mouseButtonIsDown = false;
    QRectF selectionRect;
    bool anySelected = false;
    // Text tools: whether the page's text is not ready yet, its links and lines as shown, and
    // whether Option (Alt) is held.
    bool pageNeedsPreparation = false;
    std::vector<QRectF> links;
    std::vector<QRectF> lines;
    bool optionHeld = false;
    // Other tools: a control point of an object is being dragged.
    bool draggingControlPoint = false;
    // The select tool with objects selected: their own handle cursors.
    std::vector<CursorRect> imprintHandles;
};

struct CursorPlan {
    std::vector<CursorRect> rects;
    bool canDragScroll = false;
    // The page's text must be prepared first; the rectangles come once it is.
    bool prepareSelection = false;
};

// The first case that applies: scroll tool over a scrollable view; rectangle select; the text
// tools; a control point being dragged; otherwise the selected objects' handles (select tool).
// Later rectangles lie over earlier ones.
CursorPlan cursorRects(const CursorInput &input);

// ---- The view's own strip ------------------------------------------------------------------------
// Stands in for the window's tool strip while none is installed: one item per group, group 0
// active with item 1 at first, never locked. follow() answers a "toolbarTools" post as the strip
// does; `activated` runs when the post made another group active.
class OwnStrip : public JXToolStrip {
public:
    explicit OwnStrip(const void *sender) : m_sender(sender) { }
    int currentFunction() const override { return m_active; }
    int selectedItemTag(int group) const override;
    bool isLocked() const override { return false; }
    const void *toolbar() const override { return m_sender; }
    void follow(const QVariantMap &userInfo, const std::function<void()> &activated);
    // Sets the active group and an item without posting or calling anything (tests, shots).
    void choose(int group, int item) override;

private:
    const void *m_sender;
    int m_active = 0;
    std::map<int, int> m_items{{0, 1}, {2, 20}, {3, 98}, {4, 10}};
};

} // namespace JXFolivoTools
