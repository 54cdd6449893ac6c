/*
 * Ties each tool to its group and tag, to the object it creates, to its setter and to its menu
 * command, and works out the cursor areas for the current tool. A group and tag go through toolFor
 * to a Tool, which creationFor and setterFor turn into a Creation or a Setter; planFor gives that
 * setter's row of steps. These lookups read constant tables and keep no state. OwnStrip does keep
 * some: the active group and one item per group, which follow and choose change.
 */
#include "JXFolivoTools.h"

#include "JXFolivoDocDrawing.h"

#include <QByteArray>

namespace JXFolivoTools {

namespace {
struct Named {
    int group;
    int tag;
    Tool tool;
};

// toolFor searches these rows, except for shape tags from kFirstBuiltinTag up, which it answers
// earlier. Tags 1 to 5, 20 to 24, 98 and 99 also stand in kPlans, so both tables must change
// together.
constexpr Named kTools[] = {
    {kSelectionGroup, 1, Tool::Select},     {kSelectionGroup, 2, Tool::Scroll},    {kSelectionGroup, 3, Tool::SelectText},
    {kSelectionGroup, 4, Tool::SelectRect}, {kSelectionGroup, 5, Tool::Highlight}, {kTextGroup, 20, Tool::Text},
    {kTextGroup, 21, Tool::Note},           {kTextGroup, 22, Tool::URLLink},       {kTextGroup, 23, Tool::PageLink},
    {kTextGroup, 24, Tool::FreeText},       {kShapeGroup, 98, Tool::Scribble},     {kShapeGroup, 99, Tool::Polygon},
    {kFormGroup, 10, Tool::TextField},      {kFormGroup, 11, Tool::CheckBox},      {kFormGroup, 12, Tool::RadioButton},
    {kFormGroup, 13, Tool::ComboBox},       {kFormGroup, 14, Tool::ListBox},       {kFormGroup, 15, Tool::SubmitButton},
};

using enum Step;

// Indexed by Setter.
const SetterPlan kPlans[] = {
    /* Selects */ {0, 1, false, {ClearImprintFocus, Post, ClearText, ToolStateZero, DropSelectionRect, HideOverlays}},
    /* FillsFormAndSelectsText */
    {0, 3, false, {SkipWhenActive, Post, ClearText, ToolStateZero, DropSelectionRect, HideOverlays}},
    /* FillsFormAndSelectsTextLeavingSelection */ {0, 3, false, {Post, ToolStateZero, DropSelectionRect, HideOverlays}},
    /* Scrolls */ {0, 2, false, {Post, ClearText, ToolStateZero, DropSelectionRect, HideOverlays}},
    /* SelectsRectKeepingSelection */ {0, 4, false, {Post, ClearText, ToolStateZero, DropSelectionRect, Redraw}},
    /* SelectsRectClearing */ {0, 4, false, {Post, ClearText, ToolStateZero, DropSelectionRect, SelectNone, Redraw}},
    /* SelectsRect */
    {0, 4, false, {Post, ClearText, ToolStateZero, DropSelectionRect, SelectNone, Redraw, HideOverlays}},
    /* ShouldSelect */ {0, 1, true, {Post, ClearText, HideOverlays}},
    /* HighlightsText */
    {0,
     5,
     false,
     {ClearImprintFocus, SkipWhenActive, RequireAnnotationPermission, Post, ClearText, ToolStateZero, DropSelectionRect,
      HideOverlays}},
    /* Text */ {2, 20, false, {Post, SelectNone}},
    /* Note */ {2, 21, false, {Post, SelectNone}},
    /* FreeText */ {2, 24, false, {Post, SelectNone}},
    /* URLLink */ {2, 22, false, {Post, SelectNone}},
    /* PageLink */ {2, 23, false, {Post, SelectNone}},
    /* Scribble */ {3, 98, false, {Post, SelectNone}},
    /* Polygon */ {3, 99, false, {Post, SelectNone}},
    /* ShapeItem */ {3, -1, false, {Post, SelectNone}},
    /* FormItem */ {4, -1, false, {Post, SelectNone}},
};

// The first row with a given tool is the one setterFor finds. The last two rows hold Tool::None,
// as one command there covers several tools.
constexpr MenuCommand kMenuCommands[] = {
    {"toolEdit", Setter::Selects, Tool::Select},
    {"toolScroll", Setter::Scrolls, Tool::Scroll},
    {"toolSelectText", Setter::FillsFormAndSelectsText, Tool::SelectText},
    {"toolSelectRect", Setter::SelectsRect, Tool::SelectRect},
    {"toolHighlightText", Setter::HighlightsText, Tool::Highlight},
    {"toolText", Setter::Text, Tool::Text},
    {"toolNote", Setter::Note, Tool::Note},
    {"toolComment", Setter::FreeText, Tool::FreeText},
    {"toolURLLink", Setter::URLLink, Tool::URLLink},
    {"toolPageLink", Setter::PageLink, Tool::PageLink},
    {"toolScribble", Setter::Scribble, Tool::Scribble},
    {"toolPolygon", Setter::Polygon, Tool::Polygon},
    {"toolShapeItem", Setter::ShapeItem, Tool::None},
    {"toolFormItem", Setter::FormItem, Tool::None},
};

// The handles of the rectangle selection keep their size on the screen: laid out in widget
// pixels with y turned up, so that index 0 is the lower-left corner as the user sees it.
std::array<QRectF, 8> handlesInWidget(const QRectF &r)
{
    // Negating y turns the rectangle over: top 100 and height 50 become y -150 to -100, so the
    // lower edge on the screen is now the smaller y. The loop turns each handle back: one from
    // -153 to -147 lands at 147 to 153.
    const QRectF upright(r.left(), -r.bottom(), r.width(), r.height());
    std::array<QRectF, 8> handles = JXFolivoDocDrawing::selectionRectHandles(upright);
    for (QRectF &h : handles)
        h = QRectF(h.left(), -h.bottom(), h.width(), h.height());
    return handles;
}

constexpr APNSCursor::Kind kHandleCursors[8] = {APNSCursor::NESW,
                                                APNSCursor::NESW,
                                                APNSCursor::NWSE,
                                                APNSCursor::NWSE,
                                                APNSCursor::ResizeUpDown,
                                                APNSCursor::ResizeUpDown,
                                                APNSCursor::ResizeLeftRight,
                                                APNSCursor::ResizeLeftRight};
} // namespace

Tool toolFor(int group, int tag, std::span<const int> builtinElementCounts)
{
    if (group == kShapeGroup && tag >= kFirstBuiltinTag) {
        const size_t index = size_t(tag - kFirstBuiltinTag);
        if (index >= builtinElementCounts.size())
            return Tool::None;
        // A built-in shape with two elements counts as a line, which creationFor places by its
        // ends; another count gives a Shape.
        return builtinElementCounts[index] == 2 ? Tool::Line : Tool::Shape;
    }
    for (const Named &named : kTools)
        if (named.group == group && named.tag == tag)
            return named.tool;
    return Tool::None;
}

std::optional<Creation> creationFor(Tool tool)
{
    // The two link tools share one result, and so do the combo and list boxes, so a caller that
    // must tell them apart needs the Tool as well.
    switch (tool) {
    case Tool::Text: return Creation{"JXFolivoTextImprint", Geometry::Place, true, false, false};
    case Tool::Note: return Creation{"JXFolivoAnnotationText", Geometry::PlaceAtOwnSize, false, false, true};
    case Tool::URLLink:
    case Tool::PageLink: return Creation{"JXFolivoAnnotationLink", Geometry::Place, false, false, false};
    case Tool::FreeText: return Creation{"JXFolivoAnnotationFreeText", Geometry::Place, true, false, false};
    case Tool::Scribble: return Creation{"JXFolivoScribbleImprint", Geometry::SpanPage, true, true, false};
    case Tool::Polygon: return Creation{"JXFolivoStrokeImprint", Geometry::SpanPage, true, true, false};
    case Tool::Line: return Creation{"JXFolivoAnnotationLine", Geometry::LineEnds, true, false, false};
    case Tool::Shape: return Creation{"JXFolivoStrokeImprint", Geometry::Place, true, false, false};
    case Tool::TextField: return Creation{"JXFolivoAnnotationWidgetText", Geometry::Place, true, false, false};
    case Tool::CheckBox: return Creation{"JXFolivoAnnotationWidgetButtonCheckbox", Geometry::Place, true, false, false};
    case Tool::RadioButton: return Creation{"JXFolivoAnnotationWidgetButtonRadio", Geometry::Place, true, false, false};
    case Tool::SubmitButton: return Creation{"JXFolivoAnnotationWidgetButton", Geometry::Place, true, false, false};
    case Tool::ComboBox:
    case Tool::ListBox: return Creation{"JXFolivoAnnotationWidgetChoice", Geometry::Place, true, false, false};
    default: return std::nullopt;
    }
}

// The enumerator is the row number, so kPlans must keep the order of Setter and a new setter needs
// its row in the same place. ShapeItem and FormItem hold -1 where the other rows hold a tag.
const SetterPlan &planFor(Setter setter) { return kPlans[size_t(setter)]; }

std::optional<Setter> setterFor(Tool tool)
{
    switch (tool) {
    case Tool::Line:
    case Tool::Shape: return Setter::ShapeItem;
    case Tool::TextField:
    case Tool::CheckBox:
    case Tool::RadioButton:
    case Tool::ComboBox:
    case Tool::ListBox:
    case Tool::SubmitButton: return Setter::FormItem;
    // Answered before the table search: the toolShapeItem and toolFormItem rows carry Tool::None,
    // and the search would take the first of them as a match.
    case Tool::None: return std::nullopt;
    default:
        for (const MenuCommand &command : kMenuCommands)
            if (command.tool == tool)
                return command.setter;
        return std::nullopt;
    }
}

std::span<const MenuCommand> menuCommands() { return kMenuCommands; }

// The pointer leads into the constant table, so the caller must not free it. Matching includes
// case; an unknown selector gives null.
const MenuCommand *menuCommand(const QByteArray &selector)
{
    for (const MenuCommand &command : kMenuCommands)
        if (selector == command.selector)
            return &command;
    return nullptr;
}

// The first branch that fits returns, so a plan holds the areas of one mode. Scroll with nothing
// to scroll fits none of the tool branches and ends with an empty plan unless a control point is
// being dragged.
CursorPlan cursorRects(const CursorInput &in)
{
    CursorPlan plan;
    if (in.tool == Tool::Scroll && in.scrollable) {
        plan.rects.push_back({in.bounds, APNSCursor::Grab});
        plan.canDragScroll = true;
        return plan;
    }
    if (in.tool == Tool::SelectRect) {
        if (in.draggingSelectionRect) {
            // One entry covers the whole view, so passing over a handle during the drag does not
            // switch to its cursor.
            plan.rects.push_back({in.bounds, APNSCursor::Current});
            return plan;
        }
        // Entries overlap from here on and go from wide to narrow: the view, the inside of the
        // rectangle, the handles.
        plan.rects.push_back({in.bounds, APNSCursor::Marquee});
        // While the button is down the handles would chase the drag.
        if (!in.hasSelectionRect || in.mouseButtonIsDown)
            return plan;
        const QRectF r = in.selectionRect;
        // The inside is drawn in by 3 on each side, so a 100 by 40 rectangle shows the grab cursor
        // over 94 by 34. With something selected the marquee cursor stays there.
        if (!in.anySelected)
            plan.rects.push_back({r.adjusted(3, 3, -3, -3), APNSCursor::Grab});
        const std::array<QRectF, 8> handles = handlesInWidget(r);
        for (int i = 0; i < 8; ++i)
            plan.rects.push_back({handles[size_t(i)], kHandleCursors[i], i});
        return plan;
    }
    if (in.tool == Tool::SelectText || in.tool == Tool::Highlight) {
        // The input is only read here, so the flag passes the preparation to the caller, and no
        // link or line areas are given until it is done.
        if (in.pageNeedsPreparation) {
            plan.prepareSelection = true;
            return plan;
        }
        for (const QRectF &link : in.links)
            plan.rects.push_back({link, APNSCursor::Link});
        if (in.optionHeld) {
            plan.rects.push_back({in.pageRect, APNSCursor::Crosshair});
        } else {
            for (const QRectF &line : in.lines)
                plan.rects.push_back({line, APNSCursor::IBeam});
        }
        return plan;
    }
    if (in.draggingControlPoint) {
        plan.rects.push_back({in.bounds, APNSCursor::Current});
        return plan;
    }
    if (in.tool == Tool::Select)
        plan.rects = in.imprintHandles;
    return plan;
}

int OwnStrip::selectedItemTag(int group) const
{
    // Looks up without adding the group, as being in m_items is what follow takes for having a
    // cell.
    const auto found = m_items.find(group);
    return found == m_items.end() ? -1 : found->second;
}

// Reads a change sent as a map: viewState names the group, menuStateOnly stores an item without
// activating, menuState stores one and may activate. With group 0 active and a cell for group 3,
// viewState 3 and menuState 99 store 99 and call `activated`; the same map again calls nothing.
void OwnStrip::follow(const QVariantMap &userInfo, const std::function<void()> &activated)
{
    const QString viewState = QStringLiteral("viewState");
    if (!userInfo.contains(viewState))
        return;
    const int group = userInfo.value(viewState).toInt();
    const QString onlyKey = QStringLiteral("menuStateOnly");
    if (userInfo.contains(onlyKey)) {
        if (m_items.contains(group))
            m_items[group] = userInfo.value(onlyKey).toInt();
        return;
    }
    // A group the strip has no cell for is not activated.
    if (!m_items.contains(group))
        return;
    // The item is stored before activation: the tool change it starts reads the group's item.
    const QString itemKey = QStringLiteral("menuState");
    if (userInfo.contains(itemKey))
        m_items[group] = userInfo.value(itemKey).toInt();
    if (group != m_active) {
        // Set before the callback, so a nested follow for this group ends at the comparison
        // instead of calling back again.
        m_active = group;
        if (activated)
            activated();
    }
}

// Unlike follow, this adds a group the strip did not have and runs no callback.
void OwnStrip::choose(int group, int item)
{
    m_active = group;
    m_items[group] = item;
}

} // namespace JXFolivoTools
