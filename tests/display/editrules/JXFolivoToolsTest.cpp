// The tool rules without a view: what each (group, tag) names and makes, the steps of the
// setters, the view's own strip following "toolbarTools", and the cursor rectangles per tool as
// plain data.
#include "JXFolivoTools.h"

#include <QVariantMap>

#include <gtest/gtest.h>

#include <algorithm>

using namespace JXFolivoTools;

namespace {
// The library's built-ins: rectangle, oval, line, rounded rectangle.
const std::vector<int> kBuiltins = {5, 6, 2, 10};

// Group and tag count together, so tag 1 means Select in group 0 and nothing in group 2. In group
// 3 the tags from 100 on index the built-ins, and the list holds each shape's number of elements.
// Tag 102 finds the third entry, 2, and is therefore a line; tag 104 is past the four entries and
// names nothing.
TEST(JXFolivoToolsTest, EachGroupAndTagNamesItsToolAndOthersNone)
{
    struct Row {
        const char *name;
        int group, tag;
        Tool tool;
    };
    const Row rows[] = {
        {"select", 0, 1, Tool::Select},
        {"scroll", 0, 2, Tool::Scroll},
        {"select text", 0, 3, Tool::SelectText},
        {"rectangle select", 0, 4, Tool::SelectRect},
        {"highlight", 0, 5, Tool::Highlight},
        {"text box", 2, 20, Tool::Text},
        {"note", 2, 21, Tool::Note},
        {"URL link", 2, 22, Tool::URLLink},
        {"page link", 2, 23, Tool::PageLink},
        {"free text", 2, 24, Tool::FreeText},
        {"scribble", 3, 98, Tool::Scribble},
        {"polygon", 3, 99, Tool::Polygon},
        {"built-in rectangle", 3, 100, Tool::Shape},
        {"built-in oval", 3, 101, Tool::Shape},
        {"a two-element built-in is a line", 3, 102, Tool::Line},
        {"built-in rounded rectangle", 3, 103, Tool::Shape},
        {"a tag past the built-ins", 3, 104, Tool::None},
        {"text field", 4, 10, Tool::TextField},
        {"check box", 4, 11, Tool::CheckBox},
        {"radio button", 4, 12, Tool::RadioButton},
        {"combo box", 4, 13, Tool::ComboBox},
        {"list box", 4, 14, Tool::ListBox},
        {"submit button", 4, 15, Tool::SubmitButton},
        {"group 1 has no tools", 1, 1, Tool::None},
        {"a selection tag in another group", 2, 1, Tool::None},
        {"a form tag in the text group", 2, 10, Tool::None},
        {"tag 0", 0, 0, Tool::None},
        {"tag 16 in the form group", 4, 16, Tool::None},
        {"a shape tag below 98", 3, 97, Tool::None},
        {"a negative group", -1, 1, Tool::None},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(toolFor(row.group, row.tag, kBuiltins), row.tool);
    }
    // Without built-ins every library tag names nothing; a three-element shape is no line.
    EXPECT_EQ(toolFor(3, 100, {}), Tool::None);
    // The same tag 100 is a shape here because its entry is 3; it is the element count, not the
    // tag, that makes a line.
    EXPECT_EQ(toolFor(3, 100, std::vector<int>{3}), Tool::Shape);
}

// The class name alone does not identify a tool: both links share one, as do the combo and list
// box, and a polygon and a built-in shape. Code that needs to tell them apart has to keep the tool
// as well. Of the tools listed, only the note needs the annotation permission.
TEST(JXFolivoToolsTest, WhatEachCreationToolMakes)
{
    struct Row {
        Tool tool;
        const char *className;
        Geometry geometry;
        bool props, staysCreated, annotationPermission;
    };
    const Row rows[] = {
        {Tool::Text, "JXFolivoTextImprint", Geometry::Place, true, false, false},
        // A note keeps its own size, and links and notes take no properties.
        {Tool::Note, "JXFolivoAnnotationText", Geometry::PlaceAtOwnSize, false, false, true},
        {Tool::URLLink, "JXFolivoAnnotationLink", Geometry::Place, false, false, false},
        {Tool::PageLink, "JXFolivoAnnotationLink", Geometry::Place, false, false, false},
        {Tool::FreeText, "JXFolivoAnnotationFreeText", Geometry::Place, true, false, false},
        // Scribbles and polygons span the page and come back still being created.
        {Tool::Scribble, "JXFolivoScribbleImprint", Geometry::SpanPage, true, true, false},
        {Tool::Polygon, "JXFolivoStrokeImprint", Geometry::SpanPage, true, true, false},
        {Tool::Line, "JXFolivoAnnotationLine", Geometry::LineEnds, true, false, false},
        {Tool::Shape, "JXFolivoStrokeImprint", Geometry::Place, true, false, false},
        {Tool::TextField, "JXFolivoAnnotationWidgetText", Geometry::Place, true, false, false},
        {Tool::CheckBox, "JXFolivoAnnotationWidgetButtonCheckbox", Geometry::Place, true, false, false},
        {Tool::RadioButton, "JXFolivoAnnotationWidgetButtonRadio", Geometry::Place, true, false, false},
        {Tool::ComboBox, "JXFolivoAnnotationWidgetChoice", Geometry::Place, true, false, false},
        {Tool::ListBox, "JXFolivoAnnotationWidgetChoice", Geometry::Place, true, false, false},
        {Tool::SubmitButton, "JXFolivoAnnotationWidgetButton", Geometry::Place, true, false, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.className);
        const std::optional<Creation> creation = creationFor(row.tool);
        // The creation is read through the optional below, so a tool without one has to end the
        // test here.
        ASSERT_TRUE(creation);
        EXPECT_STREQ(creation->className, row.className);
        EXPECT_EQ(creation->geometry, row.geometry);
        EXPECT_EQ(creation->takesProperties, row.props);
        EXPECT_EQ(creation->staysBeingCreated, row.staysCreated);
        EXPECT_EQ(creation->needsAnnotationPermission, row.annotationPermission);
    }
    // These tools select, scroll or mark what is already there, so they must have no creation at
    // all rather than an empty one.
    for (Tool none : {Tool::None, Tool::Select, Tool::Scroll, Tool::SelectText, Tool::SelectRect, Tool::Highlight})
        EXPECT_FALSE(creationFor(none));
}

// A plan is an ordered list of steps and the test checks that order. What comes before the post
// may still stop the change; what follows it runs after the new tool has been announced.
TEST(JXFolivoToolsTest, SettersPostTheirToolFirstAndOnlyResetToolStateToZero)
{
    // Walks the enum by number, so a new setter is covered only if it stands between Selects and
    // FormItem.
    for (int s = int(Setter::Selects); s <= int(Setter::FormItem); ++s) {
        const SetterPlan &plan = planFor(Setter(s));
        SCOPED_TRACE(s);
        const auto post = std::find(plan.steps.begin(), plan.steps.end(), Step::Post);
        // Without a post the search returns the end of the list, and the checks below would then
        // say nothing about the order.
        ASSERT_NE(post, plan.steps.end());
        // Nothing but focus, the skip and the permission check come before the post.
        for (auto step = plan.steps.begin(); step != post; ++step)
            EXPECT_TRUE(*step == Step::ClearImprintFocus || *step == Step::SkipWhenActive
                        || *step == Step::RequireAnnotationPermission);
        // The creation setters leave the tool state to the strip's answer.
        if (plan.group > 1) {
            // Compares everything from the post to the end, so another step added there, such as a
            // reset of the tool state, fails even if it comes last.
            EXPECT_EQ(std::vector<Step>(post, plan.steps.end()), (std::vector<Step>{Step::Post, Step::SelectNone}));
        }
    }
    // Re-choosing text select or highlight posts nothing: the skip comes before the post.
    for (Setter setter : {Setter::FillsFormAndSelectsText, Setter::HighlightsText}) {
        const auto &steps = planFor(setter).steps;
        // A step that is missing is found at the end of the list, so a plan that lost its skip
        // fails here too.
        EXPECT_LT(std::find(steps.begin(), steps.end(), Step::SkipWhenActive) - steps.begin(),
                  std::find(steps.begin(), steps.end(), Step::Post) - steps.begin());
    }
    // The "leaving selection" variant keeps the text selection; "should select" only shows item 1.
    const auto &leaving = planFor(Setter::FillsFormAndSelectsTextLeavingSelection).steps;
    EXPECT_EQ(std::count(leaving.begin(), leaving.end(), Step::ClearText), 0);
    EXPECT_TRUE(planFor(Setter::ShouldSelect).menuStateOnly);
    EXPECT_EQ(
        std::count(planFor(Setter::ShouldSelect).steps.begin(), planFor(Setter::ShouldSelect).steps.end(), Step::ToolStateZero),
        0);
}

// Checks the way back from a tool to its setter, and that some menu command uses that setter.
// Tool::None has no setter. The loop runs by enum number, so it covers a new tool only if it
// stands between Select and SubmitButton.
TEST(JXFolivoToolsTest, EveryToolHasTheSetterAndMenuCommandThatChooseIt)
{
    for (int t = int(Tool::Select); t <= int(Tool::SubmitButton); ++t) {
        const std::optional<Setter> setter = setterFor(Tool(t));
        ASSERT_TRUE(setter) << t;
        const SetterPlan &plan = planFor(*setter);
        // A negative item means that the plan has no fixed tag and takes the one of the chosen
        // menu item.
        const bool fromTag = plan.item < 0;
        // The shapes and fields come from the menu item's tag.
        const bool taggedTool =
            Tool(t) == Tool::Line || Tool(t) == Tool::Shape || (Tool(t) >= Tool::TextField && Tool(t) <= Tool::SubmitButton);
        // Holds in both directions: a shape or field setter with a fixed item fails, and so does
        // any other setter without one.
        EXPECT_EQ(fromTag, taggedTool) << t;
        const bool hasCommand =
            std::any_of(menuCommands().begin(), menuCommands().end(), [&](const MenuCommand &c) { return c.setter == *setter; });
        EXPECT_TRUE(hasCommand) << t;
    }
    EXPECT_FALSE(setterFor(Tool::None));
    // The lookup returns a pointer, null for an unknown name, so it has to be checked before the
    // next line reads through it.
    ASSERT_TRUE(menuCommand("toolComment"));
    EXPECT_EQ(menuCommand("toolComment")->setter, Setter::FreeText);
    EXPECT_EQ(menuCommand("toolUnknown"), nullptr);
}

// Drives one strip through a series of changes, so each check depends on the calls before it. The
// strip starts in group 0 with item 1 shown.
TEST(JXFolivoToolsTest, TheOwnStripActivatesOnlyAnotherGroupAndThenShowsTheItem)
{
    int activations = 0;
    std::vector<int> itemSeenWhenActivated;
    // The strip is handed the counter's address merely as a toolbar identity, which toolbar() has
    // to give back unchanged.
    OwnStrip strip(&activations);
    EXPECT_EQ(strip.currentFunction(), 0);
    EXPECT_EQ(strip.selectedItemTag(0), 1);
    EXPECT_EQ(strip.toolbar(), &activations);
    // Runs inside follow() and looks up the item through the current group. It sees 101 only if
    // both the group and its item are already set by then; with the old group still current it
    // would see 3.
    const auto activated = [&] {
        ++activations;
        itemSeenWhenActivated.push_back(strip.selectedItemTag(strip.currentFunction()));
    };
    // The active group again: no activation, only the item.
    strip.follow({{"viewState", 0}, {"menuState", 3}}, activated);
    EXPECT_EQ(activations, 0);
    EXPECT_EQ(strip.selectedItemTag(0), 3);
    // Another group: the item is shown before activation, so the tool change it starts reads
    // the new item, not the one the cell showed last time.
    strip.follow({{"viewState", 3}, {"menuState", 101}}, activated);
    EXPECT_EQ(activations, 1);
    EXPECT_EQ(itemSeenWhenActivated, std::vector<int>{101});
    EXPECT_EQ(strip.currentFunction(), 3);
    EXPECT_EQ(strip.selectedItemTag(3), 101);
    // "menuStateOnly" shows the item without activating.
    strip.follow({{"viewState", 0}, {"menuStateOnly", 1}}, activated);
    // Group 0 now shows item 1 although group 3 stays the current one, so each group's item is
    // kept apart from the choice of group.
    EXPECT_EQ(activations, 1);
    EXPECT_EQ(strip.currentFunction(), 3);
    EXPECT_EQ(strip.selectedItemTag(0), 1);
    // Without "viewState", or for a group with no cell, nothing happens.
    strip.follow({{"menuState", 5}}, activated);
    strip.follow({{"viewState", 1}, {"menuState", 5}}, activated);
    EXPECT_EQ(activations, 1);
    EXPECT_EQ(strip.currentFunction(), 3);
    // Group 1 has no cell, so asking for its item gives -1, even after a change that named it.
    EXPECT_EQ(strip.selectedItemTag(1), -1);
    EXPECT_FALSE(strip.isLocked());
}

// ---- Cursor rectangles ------------------------------------------------------------------------------

CursorInput base(Tool tool)
{
    // The smallest input for a tool; the other fields keep their defaults and the rows switch on
    // what they need. The page runs to y 812, below the view's 600, so a rectangle cut to the view
    // would differ from the page's own.
    CursorInput in;
    in.tool = tool;
    in.bounds = QRectF(0, 0, 800, 600);
    in.pageRect = QRectF(100, 20, 612, 792);
    return in;
}

std::vector<APNSCursor::Kind> kinds(const CursorPlan &plan)
{
    // Keeps the order of the plan, so the comparisons below also notice rectangles that have
    // changed places.
    std::vector<APNSCursor::Kind> result;
    for (const CursorRect &c : plan.rects)
        result.push_back(c.cursor);
    return result;
}

// The inputs are built as copies with one thing changed, so a row that differs from its parent
// shows what that one flag does. For instance, a selected image takes away the grab, while a
// pressed button takes away the handles as well.
TEST(JXFolivoToolsTest, CursorRectanglesFollowTheFirstCaseThatApplies)
{
    using K = APNSCursor::Kind;
    struct Row {
        const char *name;
        CursorInput in;
        std::vector<K> cursors;
        bool canDragScroll = false;
        bool prepare = false;
    };
    // Being scrollable decides alone here: the same tool over a view that fits gives no rectangle
    // and no drag scrolling.
    CursorInput scroll = base(Tool::Scroll);
    scroll.scrollable = true;
    CursorInput scrollFits = base(Tool::Scroll);
    CursorInput rect = base(Tool::SelectRect);
    rect.hasSelectionRect = true;
    rect.selectionRect = QRectF(200, 100, 300, 200);
    CursorInput rectSelected = rect;
    rectSelected.anySelected = true;
    CursorInput rectDown = rect;
    rectDown.mouseButtonIsDown = true;
    CursorInput rectDragged = rect;
    // A drag in progress replaces all the rectangles with one for the current cursor, so the
    // pointer does not change its look when it runs over the marquee or another handle.
    rectDragged.draggingSelectionRect = true;
    CursorInput rectNone = base(Tool::SelectRect);
    // Two links and three lines make five rectangles, links first. Alt keeps both links but puts
    // one crosshair in place of the three lines.
    CursorInput text = base(Tool::SelectText);
    text.links = {QRectF(110, 30, 50, 10), QRectF(110, 60, 50, 10)};
    text.lines = {QRectF(110, 100, 400, 12), QRectF(110, 114, 400, 12), QRectF(110, 128, 300, 12)};
    CursorInput textAlt = text;
    textAlt.optionHeld = true;
    CursorInput highlight = text;
    highlight.tool = Tool::Highlight;
    CursorInput textUnready = text;
    // The links and lines are still filled in, yet the plan must come back empty and ask for
    // preparation instead.
    textUnready.pageNeedsPreparation = true;
    CursorInput handles = base(Tool::Select);
    // These are the system's diagonal cursors. NWSE and NESW, used for the selection rectangle,
    // are separate kinds with pictures of their own.
    handles.imprintHandles = {{QRectF(10, 10, 7, 7), K::SizeFDiag}, {QRectF(40, 10, 7, 7), K::SizeBDiag}};
    CursorInput handlesOtherTool = handles;
    handlesOtherTool.tool = Tool::Text;
    CursorInput pointDragged = handles;
    pointDragged.draggingControlPoint = true;

    const Row rows[] = {
        {"scroll tool over a view larger than its window: one grab", scroll, {K::Grab}, true},
        {"scroll tool over a view that fits: nothing", scrollFits, {}},
        {"rectangle select: marquee, grab inside, eight handles exactly",
         rect,
         {K::Marquee, K::Grab, K::NESW, K::NESW, K::NWSE, K::NWSE, K::ResizeUpDown, K::ResizeUpDown, K::ResizeLeftRight,
          K::ResizeLeftRight}},
        {"rectangle select over a selected image: no grab",
         rectSelected,
         {K::Marquee, K::NESW, K::NESW, K::NWSE, K::NWSE, K::ResizeUpDown, K::ResizeUpDown, K::ResizeLeftRight,
          K::ResizeLeftRight}},
        {"no handles while the button is down", rectDown, {K::Marquee}},
        {"a handle being dragged keeps the current cursor", rectDragged, {K::Current}},
        {"no rectangle: the marquee only", rectNone, {K::Marquee}},
        {"text select: a hand per link, an I-beam per line", text, {K::Link, K::Link, K::IBeam, K::IBeam, K::IBeam}},
        {"highlight: the same", highlight, {K::Link, K::Link, K::IBeam, K::IBeam, K::IBeam}},
        {"Alt: the links and one crosshair", textAlt, {K::Link, K::Link, K::Crosshair}},
        {"text not ready: nothing until prepared", textUnready, {}, false, true},
        {"select tool: the selected imprints' own handles", handles, {K::SizeFDiag, K::SizeBDiag}},
        {"a creation tool shows no handles", handlesOtherTool, {}},
        {"a control point being dragged keeps the current cursor", pointDragged, {K::Current}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const CursorPlan plan = cursorRects(row.in);
        EXPECT_EQ(kinds(plan), row.cursors);
        EXPECT_EQ(plan.canDragScroll, row.canDragScroll);
        EXPECT_EQ(plan.prepareSelection, row.prepare);
    }
}

// Ten rectangles in a fixed order: the marquee over the whole view, the grab, then the eight
// handles from index 2 on. The handle numbers are those that dragSelectionRect in the drag rules
// takes, so the two have to be changed together.
TEST(JXFolivoToolsTest, CursorRectanglesLieWhereTheToolAsksForThem)
{
    CursorInput rect = base(Tool::SelectRect);
    rect.hasSelectionRect = true;
    // Widget pixels, y down: the rectangle's lower edge is at y 300.
    rect.selectionRect = QRectF(200, 100, 300, 200);
    const CursorPlan plan = cursorRects(rect);
    // The checks below index up to 9, so a shorter plan has to stop the test here.
    ASSERT_EQ(plan.rects.size(), 10u);
    EXPECT_EQ(plan.rects[0].rect, rect.bounds);
    EXPECT_EQ(plan.rects[1].rect, QRectF(203, 103, 294, 194)); // inset by 3 to move it
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(plan.rects[size_t(2 + i)].handle, i);
    // Handle 0 is the lower-left corner as seen, 1 the upper right; each a 10 by 10 square.
    EXPECT_EQ(plan.rects[2].rect, QRectF(195, 295, 10, 10));
    // The upper right corner is at (500, 100), and a square of 10 centred on it starts at (495,
    // 95).
    EXPECT_EQ(plan.rects[3].rect, QRectF(495, 95, 10, 10));
    // The edges leave 5 at each end to the corners and are 5 thick.
    EXPECT_EQ(plan.rects[6].rect.width(), 290);
    // Index 6 is handle 4, a horizontal edge: 300 - 2 * 5 = 290 long. Index 8 below is handle 6, a
    // vertical edge: 200 - 2 * 5 = 190.
    EXPECT_EQ(plan.rects[6].rect.height(), 5);
    EXPECT_EQ(plan.rects[8].rect.height(), 190);

    CursorInput alt = base(Tool::SelectText);
    alt.optionHeld = true;
    alt.lines = {QRectF(110, 100, 400, 12)};
    const CursorPlan crosshair = cursorRects(alt);
    ASSERT_EQ(crosshair.rects.size(), 1u);
    // The crosshair covers the whole page and not just the line, and it is not cut to the view.
    EXPECT_EQ(crosshair.rects[0].rect, alt.pageRect);
}

// Needs a running QGuiApplication, because the cursors are built from pixmaps. The hot spot is the
// pixel that counts as the pointer's position, so a replaced picture needs its point checked
// against the new drawing.
TEST(JXFolivoToolsTest, OurCursorPicturesCarryTheirHotSpots)
{
    struct Row {
        APNSCursor::Kind kind;
        const char *picture;
        QPoint hotSpot;
    };
    const Row rows[] = {
        {APNSCursor::Link, "linkCursor.png", {5, 1}},
        {APNSCursor::EyeDropper, "eyeDropperCursor.png", {0, 15}},
        {APNSCursor::Grab, "handCursor.png", {0, 15}},
        {APNSCursor::NSEW, "resizeCursorNSEW.png", {8, 8}},
        {APNSCursor::NWSE, "resizeCursorNWSE.png", {8, 8}},
        {APNSCursor::NESW, "resizeCursorNESW.png", {8, 8}},
        {APNSCursor::TextJoin, "textJoinCursor.png", {1, 1}},
        {APNSCursor::TextMenu, "textMenuCursor.png", {4, 3}},
        {APNSCursor::DragDelete, "dragDeleteCursor.png", {4, 1}},
        {APNSCursor::ArrowPlusText, "arrowPlusTextCursor.png", {4, 1}},
        {APNSCursor::Marquee, "marqueeCursor.png", {7, 7}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.picture);
        EXPECT_EQ(APNSCursor::imageName(row.kind), QLatin1String(row.picture));
        const QCursor cursor = APNSCursor::cursor(row.kind);
        // Loaded from the resources, not the system fallback, with the point where the picture has it.
        ASSERT_EQ(cursor.shape(), Qt::BitmapCursor);
        EXPECT_EQ(cursor.hotSpot(), row.hotSpot);
        // Something is drawn at the hot spot or right beside it (a crosshair is open in the middle).
        const QImage image = cursor.pixmap().toImage();
        // Adds up the alpha of the 3 by 3 pixels around the hot spot. Spots such as (0, 15) lie on
        // the edge of the picture, so neighbours outside it are skipped, as reading them is not
        // valid.
        int alpha = 0;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (image.rect().contains(row.hotSpot + QPoint(dx, dy)))
                    alpha += qAlpha(image.pixel(row.hotSpot + QPoint(dx, dy)));
        EXPECT_GT(alpha, 0) << "nothing drawn at the hot spot";
    }
    // Kinds without a picture of ours use the system's shapes and have an empty image name.
    EXPECT_EQ(APNSCursor::cursor(APNSCursor::IBeam).shape(), Qt::IBeamCursor);
    EXPECT_EQ(APNSCursor::cursor(APNSCursor::ResizeUpDown).shape(), Qt::SizeVerCursor);
    EXPECT_EQ(APNSCursor::cursor(APNSCursor::Crosshair).shape(), Qt::CrossCursor);
    EXPECT_TRUE(APNSCursor::imageName(APNSCursor::IBeam).isEmpty());
    // The way back from a system shape leads to the system kind, not to NWSE, which looks alike
    // but has its own picture.
    EXPECT_EQ(APNSCursor::kindForShape(Qt::SizeFDiagCursor), APNSCursor::SizeFDiag);
}
} // namespace
