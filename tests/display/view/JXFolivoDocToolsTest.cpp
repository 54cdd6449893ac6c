// The document view's tools in a shown view: the strip it talks to (a fake one recording the
// order of posts, answers and the setter's own steps, or the view's own), the predicates, what
// each tool creates on a page, the permission alert of a protected file, the cursor rectangles
// of the text tools over a page with text and a link, and tools chosen from the menus with
// their cursors through folivo-shot.
#include "JXDisplayTestSupport.h"
#include "JXFolivoAnnotationLine.h"
#include "JXFolivoDocDisplay.h"
#include "JXFolivoImprint.h"
#include "JXFolivoPage.h"
#include "JXFolivoStrokeImprint.h"
#include "JXLibraryBuiltins.h"
#include "KVLocalizedStrings.h"
#include "KVNotificationCenter.h"
#include "KVUndoManager.h"
#include "document/JXDocumentTestSupport.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"
#include "support/FolivoTestPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

using namespace JXFolivoTools;

namespace {
using Log = std::vector<QString>;

// The window's strip as the view sees it: follows "toolbarTools" from its toolbar as the real
// strip does, and writes down what happens in which order.
class FakeStrip : public JXToolStrip {
public:
    // The view and the log are held by reference and have to outlive the strip. Following starts
    // at construction, so a strip has to be built before the tool changes it is meant to record.
    FakeStrip(JXFolivoDocDisplay &view, Log &log) : m_view(view), m_log(log)
    {
        // The observed object is this strip, the same pointer that toolbar() hands out, so posts
        // the view makes in the name of this toolbar reach follow().
        m_observation = KVNotificationCenter::defaultCenter().observe(JXFolivoDocDisplay::toolbarToolsNotification(), this,
                                                                      [this](const KVNotification &n) { follow(n.userInfo); });
    }
    int currentFunction() const override { return m_active; }
    // A group without an entry, such as 1, answers -1, which is no tool's tag.
    int selectedItemTag(int group) const override { return m_items.contains(group) ? m_items.at(group) : -1; }
    bool isLocked() const override { return false; }
    const void *toolbar() const override { return this; }
    // Puts the strip into a starting state without a post, a log entry or a call back into the
    // view. The view therefore knows nothing of it until it asks or is given its tool state.
    void set(int group, int item)
    {
        m_active = group;
        m_items[group] = item;
    }

private:
    // Runs inside the view's post, so what it logs comes before the steps the setter takes after
    // posting. From 0/1, a post with viewState 2 and menuState 20 logs "post 2 item 20" and "shows
    // 2 20", then makes group 2 active and calls back into the view, and finally logs "toolState
    // 2".
    void follow(const QVariantMap &info)
    {
        const int group = info.value("viewState").toInt();
        // The key that is present decides the kind of post: menuStateOnly carries an item to show
        // without activating its group, menuState one that may activate it. The item is read from
        // whichever key was found.
        const bool only = info.contains("menuStateOnly");
        const int item = info.value(only ? "menuStateOnly" : "menuState").toInt();
        m_log.push_back(QStringLiteral("post %1 %2 %3").arg(group).arg(only ? "only" : "item").arg(item));
        // The item is stored before the view is called back, so selectedItemTag() already gives
        // the new tag while the view handles the change of group.
        m_items[group] = item;
        m_log.push_back(QStringLiteral("shows %1 %2").arg(group).arg(item));
        // The view is called back only when the group really changes. Another item of the active
        // group ends here, which is why such rows have no "toolState" entry.
        if (!only && group != m_active) {
            // The group has to be set before toolbarTools(), since the view takes its new tool
            // state from currentFunction() in that call. The other way round it would read the old
            // group.
            m_active = group;
            m_view.toolbarTools();
            m_log.push_back(QStringLiteral("toolState %1").arg(m_view.toolState()));
        }
    }

    JXFolivoDocDisplay &m_view;
    Log &m_log;
    int m_active = 0;
    // The item each group shows before anything is chosen, by group number: the select tool, text,
    // scribble and form item 10. Group 1 has no tools and so no entry.
    std::map<int, int> m_items{{0, 1}, {2, 20}, {3, 98}, {4, 10}};
    // Holds the registration made in the constructor. The callback captures this strip, so the
    // observation must not outlast it; as the last member it is destroyed first.
    KVObservation m_observation;
};

// A text selection that says whether it has one and writes down being dropped.
class LoggingTextSelection : public JXTextSelectionSource {
public:
    // The log is shared with the strip and the test's other recorders, so that one list shows the
    // order among them. It is kept by reference and must outlive this object, which the view holds
    // through a shared pointer.
    explicit LoggingTextSelection(Log &log) : m_log(log) { }
    // Set directly by the tests to pretend that text is selected, and cleared by selectNoneText().
    // Without a selected range the path, quads and page indexes stay empty or -1, whatever this
    // says.
    bool has = false;
    QPainterPath pathForCharSelectionInPage(long) const override { return {}; }
    std::vector<QPointF> quadPointsForCharSelectionInPage(long) const override { return {}; }
    RectCharSelection rectCharSelection() const override { return {}; }
    long startingSelectionPageIndex() const override { return -1; }
    long endingSelectionPageIndex() const override { return -1; }
    bool hasTextSelection() const override { return has; }
    void selectNoneText() override
    {
        // The flag goes down together with the log entry, so a setter that asks again after
        // dropping the text sees none, and a test can tell from the flag alone whether the
        // selection survived.
        has = false;
        m_log.push_back(QStringLiteral("selectNoneText"));
    }
    void selectAllText() override { m_log.push_back(QStringLiteral("selectAllText")); }

private:
    Log &m_log;
};

class JXFolivoDocToolsTest : public testing::Test {
protected:
    // The view defaults are reset on both sides of a test, so that neither values left by an
    // earlier test nor those changed here influence the next one.
    void SetUp() override { resetViewDefaults(); }
    void TearDown() override { resetViewDefaults(); }

    std::unique_ptr<JXFolivoDocScrollingView> show(std::shared_ptr<JXFolivoDocument> document)
    {
        // The document is copied into the member before the parameter is moved from on the next
        // line. Reversing the two would leave m_document null for the tests that look at its
        // pages.
        m_document = document;
        return showAtZoomOne(std::move(document), QSize(900, 1000));
    }
    std::shared_ptr<JXFolivoDocument> m_document;
};

TEST_F(JXFolivoDocToolsTest, TheStripAnswersInsideThePostBeforeTheSettersLaterSteps)
{
    // The group, item and text flag describe the state before the choice; the log and the last two
    // numbers describe what is expected after it. The log is compared whole, so a missing, extra
    // or swapped step fails the row.
    struct Row {
        const char *name;
        int group, item;
        bool textSelected;
        std::function<void(JXFolivoDocDisplay &)> choose;
        Log expected;
        int toolState, toolItem;
    };
    // In the first row the two "hide" entries before "toolState 2" happen inside the strip's
    // answer, that is, while the post is still running. The "hide", "selection", "hide" after it
    // are the setter's own later steps. Moving a step across the post in the view shows up here as
    // a changed order.
    const Row rows[] = {
        {"a creation setter: post, the strip's answer, then selectNone",
         0,
         1,
         false,
         [](JXFolivoDocDisplay &v) { v.setPaletteItemText(); },
         {"post 2 item 20", "shows 2 20", "hide", "hide", "toolState 2", "hide", "selection", "hide"},
         2,
         20},
        {"a shape from the menu takes the item's tag",
         0,
         1,
         false,
         [](JXFolivoDocDisplay &v) { v.toolShapeItem(101); },
         {"post 3 item 101", "shows 3 101", "hide", "hide", "toolState 3", "hide", "selection", "hide"},
         3,
         101},
        {"another shape of the active group: no answer, only the item",
         3,
         101,
         false,
         [](JXFolivoDocDisplay &v) { v.toolShapeItem(100); },
         {"post 3 item 100", "shows 3 100", "hide", "selection", "hide"},
         3,
         100},
        {"select from a creation tool: setToolState clears the text, then the reset hides the overlays",
         2,
         20,
         false,
         [](JXFolivoDocDisplay &v) { v.setPaletteItemSelects(); },
         {"post 0 item 1", "shows 0 1", "hide", "selectNoneText", "hide", "toolState 0", "hide"},
         0,
         1},
        {"select from highlighting with text selected: the text goes after the post",
         0,
         5,
         true,
         [](JXFolivoDocDisplay &v) { v.setPaletteItemSelects(); },
         {"post 0 item 1", "shows 0 1", "selectNoneText", "hide"},
         0,
         1},
        {"text select posts once: chosen again it does nothing",
         0,
         1,
         false,
         [](JXFolivoDocDisplay &v) {
             // The first call posts and changes the item from 1 to 3. The second finds the tool
             // already chosen, so the expected log holds one post and one "hide", not two of each.
             v.setPaletteItemFillsFormAndSelectsText();
             v.setPaletteItemFillsFormAndSelectsText();
         },
         {"post 0 item 3", "shows 0 3", "hide"},
         0,
         3},
        {"highlight chosen again posts nothing",
         0,
         5,
         true,
         [](JXFolivoDocDisplay &v) { v.setPaletteItemHighlightsText(); },
         {},
         0,
         5},
        {"leaving the selection keeps the text selected",
         0,
         5,
         true,
         [](JXFolivoDocDisplay &v) { v.setPaletteItemFillsFormAndSelectsTextLeavingSelection(); },
         {"post 0 item 3", "shows 0 3", "hide"},
         0,
         3},
        {"should-select shows item 1 without activating and keeps the tool state",
         2,
         20,
         false,
         [](JXFolivoDocDisplay &v) { v.setPaletteItemShouldSelect(); },
         {"post 0 only 1", "shows 0 1", "hide"},
         2,
         20},
    };
    auto view = show(documentWithImprints(1, {}));
    JXFolivoDocDisplay &display = *view->docDisplay();
    // One view serves the whole table, so a row has to set its full starting state and take its
    // helpers off again at the end.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Declared ahead of the strip, the text source and the observation, which refer to it, so
        // it is destroyed after them at the end of the row.
        Log log;
        FakeStrip strip(display, log);
        auto text = std::make_shared<LoggingTextSelection>(log);
        display.setToolStrip(&strip);
        strip.set(row.group, row.item);
        // set() told the view nothing, so its tool state is brought to the row's group by hand.
        // Otherwise it would still be in the group where the previous row ended.
        display.setToolState(row.group);
        display.setTextSelectionSource(text);
        display.setOverlayHider([&log] { log.push_back(QStringLiteral("hide")); });
        // Lives for one row only, so a later row's selection changes are not written into a log
        // that is gone.
        KVObservation selection = KVNotificationCenter::defaultCenter().observe(
            JXFolivoDocDisplay::selectionChangedNotification(), &display,
            [&log](const KVNotification &) { log.push_back(QStringLiteral("selection")); });
        text->has = row.textSelected;
        // Drops whatever the setup above has logged, so the comparison covers the steps of the
        // choice alone.
        log.clear();
        row.choose(display);
        EXPECT_EQ(log, row.expected);
        EXPECT_EQ(display.toolState(), row.toolState);
        EXPECT_EQ(display.toolItemTag(), row.toolItem);
        // The hider captures this row's log and the strip is a local known to the view by pointer.
        // Both are detached before the row ends, or the view would call into destroyed objects in
        // the next one.
        display.setOverlayHider({});
        display.setTextSelectionSource(nullptr);
        display.setToolStrip(nullptr);
    }
}

// The rows start with the tool they are expected to end with. What tells a reset from no action is
// therefore the log: choosing 0/3 posts again although the strip already shows it.
TEST_F(JXFolivoDocToolsTest, APageChosenInTheSidebarPutsTheFormToolBackAndKeepsTheTextSelected)
{
    // The form tool is chosen again (its reset: overlays hidden, no selection rectangle) with
    // the text selection left alone; other tools are left as they are.
    struct Row {
        const char *name;
        int group, item;
        std::function<void(JXFolivoDocDisplay &)> choose;
        bool resets;
    };
    const Row rows[] = {
        {"another page, form tool", 0, 3, [](JXFolivoDocDisplay &v) { v.setPageFromThumb(2, false); }, true},
        {"the page shown, with focus", 0, 3, [](JXFolivoDocDisplay &v) { v.setPageFromThumb(0, true); }, true},
        {"without resigning", 0, 3, [](JXFolivoDocDisplay &v) { v.setPageFromThumbNoResign(1); }, true},
        {"another page, select tool", 0, 1, [](JXFolivoDocDisplay &v) { v.setPageFromThumb(2, false); }, false},
        {"another page, text creation tool", 2, 20, [](JXFolivoDocDisplay &v) { v.setPageFromThumb(2, false); }, false},
        {"without resigning, select tool", 0, 1, [](JXFolivoDocDisplay &v) { v.setPageFromThumbNoResign(1); }, false},
    };
    auto view = show(documentWithImprints(3, {}));
    JXFolivoDocDisplay &display = *view->docDisplay();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Brings the view to page index 0 before the row's helpers are installed. The rows named
        // "another page" then really change the page, and the one named "the page shown" does not.
        display.setPageFromThumbNoResign(0);
        Log log;
        FakeStrip strip(display, log);
        auto text = std::make_shared<LoggingTextSelection>(log);
        display.setToolStrip(&strip);
        strip.set(row.group, row.item);
        display.setToolState(row.group);
        display.setTextSelectionSource(text);
        display.setOverlayHider([&log] { log.push_back(QStringLiteral("hide")); });
        // Text counts as selected in every row, so a reset that went through the ordinary way of
        // dropping the text would be seen below as a cleared flag.
        text->has = true;
        log.clear();
        row.choose(display);
        // Only the presence of this post counts, not the whole log, because a change of page may
        // bring other steps of its own.
        const bool posted = std::find(log.begin(), log.end(), QStringLiteral("post 0 item 3")) != log.end();
        EXPECT_EQ(posted, row.resets);
        // Whether reset or left alone, the tool after the page change is the one before it.
        EXPECT_EQ(display.toolState(), row.group);
        EXPECT_EQ(display.toolItemTag(), row.item);
        if (row.resets) {
            EXPECT_TRUE(text->has);
            EXPECT_FALSE(display.hasSelectionRect());
            EXPECT_NE(std::find(log.begin(), log.end(), QStringLiteral("hide")), log.end());
        }
        display.setOverlayHider({});
        display.setTextSelectionSource(nullptr);
        display.setToolStrip(nullptr);
    }
}

// A strip that never answers: what the view shows is what the strip holds.
class SilentStrip : public JXToolStrip {
public:
    // The group and the items are open to the test, which changes them behind the view's back.
    // Nothing here observes the view's posts, so a setter gets no answer.
    int group = 0;
    std::map<int, int> items{{0, 1}, {2, 20}, {3, 98}, {4, 10}};
    int currentFunction() const override { return group; }
    int selectedItemTag(int g) const override { return items.contains(g) ? items.at(g) : -1; }
    bool isLocked() const override { return false; }
    const void *toolbar() const override { return this; }
};

// Two sources are told apart here: the item, asked from the strip at each question, and the tool
// state, which the view changes only when the strip calls toolbarTools().
TEST_F(JXFolivoDocToolsTest, PredicatesAskTheStripEachTimeAndSettersLeaveTheToolStateToIt)
{
    auto view = show(documentWithImprints(1, {}));
    JXFolivoDocDisplay &display = *view->docDisplay();
    SilentStrip strip;
    display.setToolStrip(&strip);
    EXPECT_TRUE(display.paletteItemSelects());
    // The item changes in the strip alone: the next question sees it.
    strip.items[0] = 4;
    // Item 4 of group 0 is the rectangle tool. The view was not told of the change, so a tag
    // remembered by the view would give the old answer here.
    EXPECT_TRUE(display.paletteItemSelectsRect());
    EXPECT_FALSE(display.paletteItemSelects());
    // A creation setter posts and waits for the strip: nothing answers, so the group stays.
    display.setPaletteItemScribble();
    EXPECT_EQ(display.toolState(), 0);
    // The strip holds 98, the scribble's tag, for group 3 all along. The predicate is still false
    // because the tool state is 0: both group and tag have to match.
    EXPECT_FALSE(display.paletteItemIsScribbleTool());
    // The strip's own action brings its group.
    strip.group = 3;
    // Called as the strip would call it after its own group changed. The view reads 3 from
    // currentFunction(), and with the tag 98 already there the scribble predicate turns true
    // without another post.
    display.toolbarTools();
    EXPECT_EQ(display.toolState(), 3);
    EXPECT_TRUE(display.paletteItemIsScribbleTool());
    strip.items[3] = 102;
    EXPECT_TRUE(display.paletteItemIsLine());
    // The strip is declared after the view and is destroyed before it, so the view has to let go
    // of it first.
    display.setToolStrip(nullptr);
    // Back with its own strip, whose group 0 shows the select tool.
    display.setToolState(0);
    EXPECT_TRUE(display.paletteItemSelects());
}

// Every tool in the table is chosen in turn and every predicate is asked about it, so a predicate
// that also answers for a neighbour's tag fails as surely as one that misses its own.
TEST_F(JXFolivoDocToolsTest, WithoutAStripTheViewAnswersItselfAndEachPredicateAsksForItsOwnTool)
{
    auto view = show(documentWithImprints(1, {}));
    JXFolivoDocDisplay &display = *view->docDisplay();
    struct Predicate {
        const char *name;
        // Takes both member function pointers and lambdas. The lambdas are for the predicates that
        // want a tag as argument.
        std::function<bool(const JXFolivoDocDisplay &)> holds;
        int group, tag;
    };
    const Predicate predicates[] = {
        {"selects", &JXFolivoDocDisplay::paletteItemSelects, 0, 1},
        {"scrolls", &JXFolivoDocDisplay::paletteItemScrolls, 0, 2},
        {"selects text", &JXFolivoDocDisplay::paletteItemFillsFormAndSelectsText, 0, 3},
        {"selects a rectangle", &JXFolivoDocDisplay::paletteItemSelectsRect, 0, 4},
        {"highlights", &JXFolivoDocDisplay::paletteItemHighlightsText, 0, 5},
        {"text", &JXFolivoDocDisplay::paletteItemIsTextTool, 2, 20},
        {"note", &JXFolivoDocDisplay::paletteItemIsNoteTool, 2, 21},
        {"URL link", &JXFolivoDocDisplay::paletteItemIsURLLinkTool, 2, 22},
        {"page link", &JXFolivoDocDisplay::paletteItemIsPageLinkTool, 2, 23},
        {"free text", &JXFolivoDocDisplay::paletteItemIsFreeTextTool, 2, 24},
        {"scribble", &JXFolivoDocDisplay::paletteItemIsScribbleTool, 3, 98},
        {"polygon", &JXFolivoDocDisplay::paletteItemIsPolygonTool, 3, 99},
        {"the line shape", &JXFolivoDocDisplay::paletteItemIsLine, 3, 102},
        {"shape 101", [](const JXFolivoDocDisplay &v) { return v.paletteItemIsShapeTool(101); }, 3, 101},
        {"combo box", [](const JXFolivoDocDisplay &v) { return v.paletteItemIsFormTool(13); }, 4, 13},
    };
    for (const Predicate &chosen : predicates) {
        SCOPED_TRACE(chosen.name);
        // chooseTool() reports whether the pair names a tool. A refusal would leave the previous
        // tool in place and make the checks below meaningless, so the test stops here.
        ASSERT_TRUE(display.chooseTool(chosen.group, chosen.tag));
        EXPECT_EQ(display.toolState(), chosen.group);
        EXPECT_EQ(display.toolItemTag(), chosen.tag);
        // True for the groups that create something, 2 to 4 in this table, and false for the
        // selection tools of group 0.
        EXPECT_EQ(display.paletteItemIsTool(), chosen.group > 1);
        // The row's address serves as its identity: the predicate is expected to hold exactly when
        // the asked row is the chosen one.
        for (const Predicate &asked : predicates)
            EXPECT_EQ(asked.holds(display), &asked == &chosen) << asked.name;
    }
    // A pair naming no tool changes nothing.
    EXPECT_FALSE(display.chooseTool(3, 104));
    EXPECT_FALSE(display.chooseTool(1, 1));
    // The loop ended on its last row, the combo box 4/13, and that must still be the tool after
    // the two refused pairs.
    EXPECT_TRUE(display.paletteItemIsFormTool(13));
    // The menu command's check mark follows the tool.
    EXPECT_TRUE(display.toolCommandIsChosen("toolFormItem", 13));
    // The command is the right one but the tag is not, so a check on the command's name alone
    // would wrongly mark item 14 too.
    EXPECT_FALSE(display.toolCommandIsChosen("toolFormItem", 14));
    EXPECT_FALSE(display.toolCommandIsChosen("toolEdit", 0));
    display.toolEdit();
    EXPECT_TRUE(display.toolCommandIsChosen("toolEdit", 0));
}

// The view answers itself here, so choosing a tool takes effect at once and the item can be
// created in the same step. The table leaves out 3/102, which makes a line annotation and has its
// own test.
TEST_F(JXFolivoDocToolsTest, EachCreationToolMakesItsClassPlacedOnTheEditingPage)
{
    auto view = show(documentWithImprints(1, {}));
    JXFolivoDocDisplay &display = *view->docDisplay();
    std::vector<QString> withProperties;
    // Called by the view for items that take the current properties. Recording the calls shows
    // both that it was asked and that it was asked once only.
    display.setCurrentPropertiesSource([&](JXFolivoImprint &imprint) { withProperties.push_back(imprint.className()); });
    const QPointF origin(100, 300), corner(220, 360);
    // The rectangle spanned by the two points: 220 - 100 = 120 wide and 360 - 300 = 60 high, with
    // its origin at the first point.
    const QRectF placed(100, 300, 120, 60);
    // The whole page. Scribble and polygon get this box instead of the dragged one, because their
    // path is still to be drawn and may go anywhere on the page.
    const QRectF page(0, 0, 612, 792);
    struct Row {
        int group, tag;
        const char *className;
        // Whether the current properties are applied to the new item. The note and the two links
        // are made without them.
        bool props;
        // Empty: the note's own size at the origin.
        QRectF box;
        bool beingCreated = false;
    };
    const Row rows[] = {
        {2, 20, "JXFolivoTextImprint", true, placed},
        {2, 21, "JXFolivoAnnotationText", false, QRectF()},
        {2, 22, "JXFolivoAnnotationLink", false, placed},
        {2, 23, "JXFolivoAnnotationLink", false, placed},
        {2, 24, "JXFolivoAnnotationFreeText", true, placed},
        {3, 98, "JXFolivoScribbleImprint", true, page, true},
        {3, 99, "JXFolivoStrokeImprint", true, page, true},
        {3, 100, "JXFolivoStrokeImprint", true, placed},
        {3, 101, "JXFolivoStrokeImprint", true, placed},
        {3, 103, "JXFolivoStrokeImprint", true, placed},
        {4, 10, "JXFolivoAnnotationWidgetText", true, placed},
        {4, 11, "JXFolivoAnnotationWidgetButtonCheckbox", true, placed},
        {4, 12, "JXFolivoAnnotationWidgetButtonRadio", true, placed},
        {4, 13, "JXFolivoAnnotationWidgetChoice", true, placed},
        {4, 14, "JXFolivoAnnotationWidgetChoice", true, placed},
        {4, 15, "JXFolivoAnnotationWidgetButton", true, placed},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(QStringLiteral("%1/%2").arg(row.group).arg(row.tag).toStdString());
        ASSERT_TRUE(display.chooseTool(row.group, row.tag));
        // Empties the record after the tool was chosen, so the count below belongs to this
        // creation alone.
        withProperties.clear();
        // The rectangle passed is null, so the place of the item has to come from the two points.
        const auto item = display.createFromPaletteItemInRect(QRectF(), origin, corner);
        ASSERT_TRUE(item);
        EXPECT_EQ(item->className(), QLatin1String(row.className));
        EXPECT_EQ(item->page(), display.editingPage());
        EXPECT_EQ(withProperties.size(), row.props ? 1u : 0u);
        const QRectF box = item->boundsWithRotation(nullptr);
        // A default QRectF has no width and no height and is therefore null, which marks the one
        // row without a fixed size, the note.
        if (row.box.isNull()) {
            // The note keeps its own size at the pressed point.
            EXPECT_NEAR(box.x(), origin.x(), 0.5);
            EXPECT_NEAR(box.y(), origin.y(), 0.5);
            EXPECT_LT(box.width(), placed.width());
        } else {
            EXPECT_NEAR(box.x(), row.box.x(), 0.5);
            EXPECT_NEAR(box.y(), row.box.y(), 0.5);
            EXPECT_NEAR(box.width(), row.box.width(), 0.5);
            EXPECT_NEAR(box.height(), row.box.height(), 0.5);
        }
        // Scribbles and polygons stay being created; shapes are finished. (A link is a stroke
        // that its own class marks as being created.)
        auto stroke = std::dynamic_pointer_cast<JXFolivoStrokeImprint>(item);
        // Limited to group 3, because the cast also succeeds for links. An item that is no stroke
        // makes the left side false and passes only where no drawing is expected.
        if (row.group == 3)
            EXPECT_EQ(stroke && stroke->isBeingCreated(), row.beingCreated);
        // A shape carries a copy of its built-in's path.
        if (row.group == 3 && row.tag >= 100) {
            ASSERT_TRUE(stroke && stroke->bezierPath());
            const auto builtin = JXLibraryBuiltins::builtinPath(row.tag - 100);
            EXPECT_EQ(stroke->bezierPath()->elementCount(), builtin->elementCount());
            EXPECT_NE(stroke->bezierPath().get(), builtin.get());
        }
    }
    // The selection tools make nothing.
    for (int tag = 1; tag <= 5; ++tag) {
        ASSERT_TRUE(display.chooseTool(0, tag));
        EXPECT_FALSE(display.createFromPaletteItemInRect(QRectF(), origin, corner)) << tag;
    }
}

// The line shape becomes a line annotation from the pressed point to the corner, with the
// current properties.
TEST_F(JXFolivoDocToolsTest, TheTwoElementBuiltinMakesALineAnnotationBetweenThePoints)
{
    // The count of 1 further down also rules out that the properties are applied twice, once for a
    // stroke and again for the line that takes its place.
    auto view = show(documentWithImprints(1, {}));
    JXFolivoDocDisplay &display = *view->docDisplay();
    int withProperties = 0;
    display.setCurrentPropertiesSource([&](JXFolivoImprint &) { ++withProperties; });
    ASSERT_TRUE(display.chooseTool(3, 102));
    EXPECT_TRUE(display.paletteItemIsLine());
    const auto item = display.createFromPaletteItemInRect(QRectF(), QPointF(100, 300), QPointF(220, 360));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->className(), QStringLiteral("JXFolivoAnnotationLine"));
    // The two points are indexed next, so too few of them must stop the test rather than read past
    // the end.
    ASSERT_GE(item->nControlPoints(), 2);
    // The order matters as well as the values: the pressed point is the line's first end and the
    // corner its second, which a rectangle around them would not tell.
    EXPECT_EQ(std::as_const(*item).controlPoints()[0], QPointF(100, 300));
    EXPECT_EQ(std::as_const(*item).controlPoints()[1], QPointF(220, 360));
    EXPECT_EQ(withProperties, 1);
    auto line = std::dynamic_pointer_cast<JXFolivoAnnotationLine>(item);
    ASSERT_TRUE(line);
    // A line is complete as soon as it has both ends, unlike a polygon, so it does not come out
    // marked as being created.
    EXPECT_FALSE(line->isBeingCreated());
    // The other built-ins are no lines.
    ASSERT_TRUE(display.chooseTool(3, 100));
    EXPECT_FALSE(display.paletteItemIsLine());
}

TEST_F(JXFolivoDocToolsTest, AFileThatOnlyAllowsFillingFormsRefusesHighlightingAndNotesWithTheAlert)
{
    QTemporaryDir dir;
    const QString plain = writeFile(dir, QStringLiteral("plain.pdf"), PdfBuilder::withPages(1).build());
    ASSERT_FALSE(plain.isEmpty());
    const QString locked = dir.filePath(QStringLiteral("forms-only.pdf"));
    // qpdf takes the user password, the owner password and the key length after --encrypt, up to
    // the lone "--". The modify setting allows filling in forms and nothing beyond that. Recent
    // qpdf wants --allow-weak-crypto before it writes such an old cipher.
    ASSERT_EQ(runTool(QStringLiteral("qpdf"), {QStringLiteral("--allow-weak-crypto"), QStringLiteral("--encrypt"),
                                               QStringLiteral("u"), QStringLiteral("o"), QStringLiteral("128"),
                                               QStringLiteral("--modify=form"), QStringLiteral("--"), plain, locked})
                  .exitCode,
              0);
    auto document = std::make_shared<JXFolivoDocument>();
    auto prompter = std::make_shared<JXScriptedPrompter>();
    // The prompter answers with the user password. The owner password would open the file with
    // full rights, and the refusals below would not happen.
    prompter->answers = {QStringLiteral("u")};
    document->setPrompter(prompter);
    ASSERT_TRUE(document->readFromFile(locked, JXFolivoDocument::pdfTypeName()));
    // The pages may arrive only after readFromFile() has returned, so the event loop is run until
    // there are some.
    ASSERT_TRUE(spinUntil([&] { return document->pageCount() > 0; }));
    // Makes sure the permission really arrived from the file; without it the missing alerts below
    // would look like a fault of the tools.
    ASSERT_FALSE(document->canModifyAnnotations());
    auto view = show(document);
    JXFolivoDocDisplay &display = *view->docDisplay();

    // The refusal comes from the setter itself: it shows the alert and falls back to selecting
    // text, which needs no right to change annotations.
    display.setPaletteItemHighlightsText();
    ASSERT_EQ(prompter->alerts.size(), 1u);
    EXPECT_EQ(prompter->alerts[0].title, KVLocalizedString(QStringLiteral("FolivotoolbarHighlight")));
    EXPECT_EQ(prompter->alerts[0].message, QStringLiteral("Document permissions do not allow this action."));
    // The text-select tool instead: 0/3.
    EXPECT_EQ(display.toolState(), 0);
    EXPECT_EQ(display.toolItemTag(), 3);
    EXPECT_TRUE(display.paletteItemFillsFormAndSelectsText());

    // The note tool asks itself; the alert has the application's name as its title.
    ASSERT_TRUE(display.chooseTool(2, 21));
    EXPECT_FALSE(display.createFromPaletteItemInRect(QRectF(), QPointF(100, 100), QPointF(100, 100)));
    ASSERT_EQ(prompter->alerts.size(), 2u);
    EXPECT_FALSE(prompter->alerts[1].title.isEmpty());
    // The first title names the highlight tool and the second does not, so comparing the two
    // catches one title being used for both.
    EXPECT_NE(prompter->alerts[1].title, prompter->alerts[0].title);
}

// A page with a line of text and a link under it.
QByteArray pageWithTextAndLink()
{
    PdfBuilder b = PdfBuilder::withPages(
        1, "/MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> /Annots [6 0 R]");
    const QByteArray content = "BT /F1 14 Tf 72 700 Td (Tools and their cursors) Tj ET";
    // The length counts the content bytes alone, without the line breaks around them that belong
    // to the stream syntax.
    b.add(4, "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream");
    // Helvetica is one of the standard PDF fonts, so the file needs no embedded font to show its
    // text.
    b.add(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    b.add(6, "<< /Type /Annot /Subtype /Link /Rect [72 600 200 620] /Border [0 0 0] /A << /S /URI /URI "
             "(https://example.org/) >> >>");
    return b.build();
}

// The test goes from the rectangles' list to the cursor really shown, first with the mouse and
// then with the keyboard. Links come first in the list and lines after them, and the indexes 0 and
// 1 below rely on that.
TEST_F(JXFolivoDocToolsTest, TheTextToolsShowAHandPerLinkAnIBeamPerLineAndWithAltOneCrosshair)
{
    auto document = std::make_shared<JXFolivoDocument>();
    ASSERT_TRUE(document->readFromData(pageWithTextAndLink(), JXFolivoDocument::pdfTypeName()));
    auto view = show(document);
    JXFolivoDocDisplay &display = *view->docDisplay();
    display.setPaletteItemFillsFormAndSelectsText();
    // The page's text is read after the event, then the rectangles come.
    display.cursorRects();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !display.cursorRects().empty(); }, 5000));
    std::vector<APNSCursor::Kind> kinds;
    for (const auto &c : display.cursorRects())
        kinds.push_back(c.cursor);
    EXPECT_EQ(kinds, (std::vector<APNSCursor::Kind>{APNSCursor::Link, APNSCursor::IBeam}));
    // The hand lies over the link as shown.
    const QRectF link = display.cursorRects()[0].rect;
    // Leads from page points to widget pixels for page index 0. The y axis turns over on the way,
    // so the link's lower edge at y 600 becomes the bottom of the rectangle in the widget.
    const QTransform toWidget = display.framing().pageToWidgetTransform(0, display.canvasOrigin());
    EXPECT_NEAR(link.left(), toWidget.map(QPointF(72, 600)).x(), 1.0);
    EXPECT_NEAR(link.bottom(), toWidget.map(QPointF(72, 600)).y(), 1.0);
    // Over the link the pointer is our hand, its point at the finger's tip.
    const QPointF over = link.center();
    // Sends the event straight to the view with the modifiers it should see. Neither the real
    // pointer nor the real keyboard takes part, so the Alt state is exactly what the call says.
    const auto move = [&](QPointF at, Qt::KeyboardModifiers modifiers) {
        QMouseEvent event(QEvent::MouseMove, at, display.mapToGlobal(at), Qt::NoButton, Qt::NoButton, modifiers);
        QApplication::sendEvent(&display, &event);
    };
    move(over, Qt::NoModifier);
    EXPECT_EQ(display.cursor().shape(), Qt::BitmapCursor);
    EXPECT_EQ(display.cursor().hotSpot(), QPoint(5, 1));
    // Alt held while the pointer moves: the lines give way to one crosshair over the page, which
    // lies over the link too.
    move(over, Qt::AltModifier);
    kinds.clear();
    for (const auto &c : display.cursorRects())
        kinds.push_back(c.cursor);
    EXPECT_EQ(kinds, (std::vector<APNSCursor::Kind>{APNSCursor::Link, APNSCursor::Crosshair}));
    // The crosshair covers the shown page as a whole and comes after the link in the list. At a
    // point in both, the later one wins, as the cursor's shape shows.
    EXPECT_EQ(display.cursorRects()[1].rect, display.widgetRectForPageNo(0));
    EXPECT_EQ(display.cursor().shape(), Qt::CrossCursor);
    // Off the page nothing is asked for: the arrow.
    move(QPointF(2, 2), Qt::NoModifier);
    EXPECT_EQ(display.cursor().shape(), Qt::ArrowCursor);

    // Alt pressed and let go while the pointer rests on the line: the cursor follows at once.
    ASSERT_EQ(display.cursorRects().size(), 2u);
    const QPointF onLine = display.cursorRects()[1].rect.center();
    // A key event carries no pointer position, so the system's pointer has to stand on the line as
    // well. The event sent by move() alone does not move it.
    QCursor::setPos(display.mapToGlobal(onLine.toPoint()));
    move(onLine, Qt::NoModifier);
    ASSERT_EQ(display.cursor().shape(), Qt::IBeamCursor);
    // Nothing moves between the key and the check, so the cursor has to be worked out again by the
    // key event itself.
    QTest::keyPress(&display, Qt::Key_Alt);
    EXPECT_EQ(display.cursor().shape(), Qt::CrossCursor);
    QTest::keyRelease(&display, Qt::Key_Alt);
    EXPECT_EQ(display.cursor().shape(), Qt::IBeamCursor);
    // Any modifier key brings the whole state: Alt, held at the last move but let go out of the
    // view's sight, is known gone once Shift goes down.
    move(onLine, Qt::AltModifier);
    ASSERT_EQ(display.cursor().shape(), Qt::CrossCursor);
    // The Shift press arrives with a modifier state that has no Alt in it. A view that only added
    // Shift to what it remembered would keep the crosshair.
    QTest::keyPress(&display, Qt::Key_Shift);
    EXPECT_EQ(display.cursor().shape(), Qt::IBeamCursor);
    QTest::keyRelease(&display, Qt::Key_Shift);
    EXPECT_EQ(display.cursor().shape(), Qt::IBeamCursor);
}

// While a drag is going on, the list of cursor rectangles offers no handles, yet the press has to
// be able to find the handle it started on. The test checks both at the same time.
TEST_F(JXFolivoDocToolsTest, TheRectangleSelectToolInstallsNoHandlesWhileTheButtonIsDown)
{
    auto view = show(documentWithImprints(1, {}));
    JXFolivoDocDisplay &display = *view->docDisplay();
    display.setPaletteItemSelectsRect();
    display.setSelectionRect(QRectF(100, 100, 200, 100));
    EXPECT_EQ(display.cursorRects().size(), 10u);
    const QRectF corner = display.cornerSelectRect()[0];
    // Handles are found by their index in cornerSelectRect(), so the centre of the first corner
    // gives 0.
    EXPECT_EQ(display.selectionRectHandleAt(corner.center()), 0);
    const QTransform toWidget = display.framing().pageToWidgetTransform(0, display.canvasOrigin());
    // The point (200, 150) is the centre of the rectangle that runs from (100, 100) to (300, 200),
    // so the press lies well away from the corners.
    const QPointF inside = toWidget.map(QPointF(200, 150));
    QMouseEvent press(QEvent::MouseButtonPress, inside, display.mapToGlobal(inside), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&display, &press);
    // The checks after it mean something only while the view holds the button for pressed.
    ASSERT_TRUE(display.mouseButtonIsDown());
    // A handle of -1 marks a rectangle that only sets a cursor and cannot be dragged by.
    for (const auto &c : display.cursorRects())
        EXPECT_EQ(c.handle, -1);
    // The press still finds the handles installed before it.
    EXPECT_EQ(display.selectionRectHandleAt(corner.center()), 0);
    // The button that changed is the left one, and the buttons still held are none, which is how
    // Qt describes the last button going up.
    QMouseEvent release(QEvent::MouseButtonRelease, inside, display.mapToGlobal(inside), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(&display, &release);

    // Choosing another tool drops the rectangle and paints it away: the reset alone would
    // leave it on the screen until something else repainted there.
    display.setSelectionRect(QRectF(100, 100, 200, 100));
    // Lets the painting asked for by the new rectangle happen before the filter is installed, so
    // the region collected holds only what was painted after the change of tool.
    QTest::qWait(50);
    // Adds up the regions of the paint events that arrive, since the repainting may be spread over
    // several. Returning false passes the events on, so the view still paints itself.
    struct Painted : QObject {
        QRegion region;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint)
                region += static_cast<QPaintEvent *>(event)->region();
            return false;
        }
    } painted;
    display.installEventFilter(&painted);
    display.setPaletteItemSelects();
    EXPECT_FALSE(display.hasSelectionRect());
    // Painting is asked for and not done at once, so the loop has to run before the filter comes
    // off.
    QTest::qWait(50);
    display.removeEventFilter(&painted);
    EXPECT_TRUE(painted.region.contains(toWidget.mapRect(QRectF(100, 100, 200, 100)).toAlignedRect()));
}

// ---- Through the program's menus --------------------------------------------------------------------

struct ShotRun {
    int exitCode = -1;
    QJsonObject rects;
    QString err;
};

// Runs the program once for a file and a list of steps, which are passed on in their order, so a
// menu or tool step has to stand before the create step that uses it.
ShotRun shoot(const QString &file, const QString &name, const QStringList &steps)
{
    const QString out = QDir::current().filePath(QStringLiteral("shots/tools-") + name);
    // Removes what an earlier run of the same name has left. Otherwise a run that fails before
    // writing would be judged by an old rects.json.
    QDir(out).removeRecursively();
    QStringList arguments{file};
    arguments << steps << QStringLiteral("-o") << out << QStringLiteral("--dump-rects");
    const ToolResult run = runTool(FOLIVO_SHOT, arguments);
    ShotRun shot;
    shot.exitCode = run.exitCode;
    shot.err = QString::fromUtf8(run.err);
    QFile rects(QDir(out).filePath(QStringLiteral("rects.json")));
    // A file that cannot be opened is no error here. The tests check the exit code first, and
    // lookups in the empty object yield empty arrays.
    if (rects.open(QIODevice::ReadOnly))
        shot.rects = QJsonDocument::fromJson(rects.readAll()).object();
    return shot;
}

TEST(JXFolivoDocToolsShotTest, ToolsChosenFromTheMenusBringTheirCursorsAndCreateTheirObjects)
{
    QTemporaryDir dir;
    const QString file = writeFile(dir, QStringLiteral("tools.pdf"), pageWithTextAndLink());
    ASSERT_FALSE(file.isEmpty());

    const ShotRun marquee = shoot(file, "select-rect", {QStringLiteral("menu=Tools/Select Rectangle")});
    ASSERT_EQ(marquee.exitCode, 0) << marquee.err.toStdString();
    // The dump gives the tool as a pair of group and item, the same numbers the view's own tests
    // use: 0/4 is the rectangle tool.
    EXPECT_EQ(marquee.rects.value("tool").toArray(), (QJsonArray{0, 4}));
    const QJsonArray cursors = marquee.rects.value("cursors").toArray();
    ASSERT_FALSE(cursors.isEmpty());
    EXPECT_EQ(cursors.at(0).toObject().value("picture").toString(), QStringLiteral("marqueeCursor.png"));

    const ShotRun text = shoot(file, "select-text", {QStringLiteral("menu=Tools/Select Text and Fill In Forms")});
    ASSERT_EQ(text.exitCode, 0) << text.err.toStdString();
    EXPECT_EQ(text.rects.value("tool").toArray(), (QJsonArray{0, 3}));

    // A shape from the submenu, made by create= and added through the view: the select tool
    // comes back with the new object selected.
    const ShotRun oval =
        shoot(file, "oval", {QStringLiteral("menu=Tools/Shapes/Oval"), QStringLiteral("create=300,300:450,400")});
    ASSERT_EQ(oval.exitCode, 0) << oval.err.toStdString();
    const QJsonArray selection = oval.rects.value("selection").toArray();
    ASSERT_EQ(selection.size(), 1);
    const QJsonArray bounds = selection.at(0).toObject().value("bounds").toArray();
    EXPECT_NEAR(bounds.at(0).toDouble(), 300, 2);
    EXPECT_NEAR(bounds.at(2).toDouble(), 150, 4);
    EXPECT_EQ(oval.rects.value("tool").toArray(), (QJsonArray{0, 1}));

    // The line shape makes a line annotation between the two points.
    const ShotRun line =
        shoot(file, "line", {QStringLiteral("menu=Tools/Shapes/Line"), QStringLiteral("create=100,450:300,550")});
    ASSERT_EQ(line.exitCode, 0) << line.err.toStdString();
    ASSERT_EQ(line.rects.value("selection").toArray().size(), 1);

    // tool= reaches the same setters; a tool that makes nothing fails the step.
    const ShotRun note = shoot(file, "note", {QStringLiteral("tool=2,21"), QStringLiteral("create=100,500")});
    ASSERT_EQ(note.exitCode, 0) << note.err.toStdString();
    EXPECT_EQ(note.rects.value("selection").toArray().size(), 1);
    // The tool 0/1 exists but creates nothing, so the create step fails. In the next line the pair
    // 3/104 names no tool, and already the tool step fails.
    EXPECT_NE(shoot(file, "bad", {QStringLiteral("tool=0,1"), QStringLiteral("create=100,500")}).exitCode, 0);
    EXPECT_NE(shoot(file, "bad", {QStringLiteral("tool=3,104")}).exitCode, 0);
}
} // namespace

// A switch to another group reaches the tool state with the item it brings, not the one the
// group showed last time: from the note to Select Text the imprint selection comes off, though
// group 0 last showed the select tool.
TEST_F(JXFolivoDocToolsTest, ASwitchToAnotherGroupActsOnTheItemItBrings)
{
    auto imprint = std::make_shared<JXFolivoImprint>();
    imprint->initWith(nullptr, nullptr);
    imprint->setRectControlPointsOrigin(QPointF(100, 100), QPointF(200, 200), 0);
    auto view = show(documentWithImprints(1, {imprint}));
    JXFolivoDocDisplay &display = *view->docDisplay();
    ASSERT_TRUE(display.paletteItemSelects());
    display.setPaletteItemNote();
    ASSERT_TRUE(display.paletteItemIsNoteTool());
    // The selection is made after the note tool was chosen, because choosing a creation tool takes
    // the selection off and would leave nothing to observe.
    display.select({imprint});
    ASSERT_EQ(display.selection().size(), 1u);
    display.setPaletteItemFillsFormAndSelectsText();
    EXPECT_TRUE(display.paletteItemFillsFormAndSelectsText());
    EXPECT_TRUE(display.selection().empty());
}

// A polygon drawn as far as its second vertex.
static void withTwoVertices(JXFolivoStrokeImprint &polygon, QPointF a, QPointF b)
{
    const std::shared_ptr<JXBezierPath> path = polygon.bezierPath();
    path->moveTo(a);
    path->lineTo(b);
    polygon.setBezierPath(path);
}

// A drawing finished while another page is shown lands on the page it was begun on; one whose
// page has left the document lands nowhere.
TEST_F(JXFolivoDocToolsTest, AFinishedDrawingLandsOnThePageItWasDrawnOn)
{
    auto view = show(documentWithImprints(6, {}));
    JXFolivoDocDisplay &display = *view->docDisplay();
    // Pages are counted from 0 in the calls, so index 1 is page 2 and index 4 is page 5. The item
    // is created while page 2 is shown and stays pending when the view moves on.
    const auto drawOnPage2ThenShowPage5 = [&] {
        display.flipStartingPageInViewTo(1);
        EXPECT_TRUE(display.chooseTool(3, 99));
        auto item = display.createFromPaletteItemInRect(QRectF(), QPointF(100, 100), QPointF(200, 150));
        EXPECT_TRUE(item);
        // Two vertices: a polygon of fewer is dropped, not finished.
        if (auto polygon = std::dynamic_pointer_cast<JXFolivoStrokeImprint>(item))
            withTwoVertices(*polygon, QPointF(100, 100), QPointF(200, 150));
        // Makes the item the pending one. From here on releaseNewCreateItemIfNeeded() is what
        // finishes or drops it.
        display.setNewCreateItem(item);
        display.flipStartingPageInViewTo(4);
        return item;
    };
    const auto item = drawOnPage2ThenShowPage5();
    ASSERT_TRUE(item);
    const auto page2 = m_document->pages()[1];
    const auto page5 = m_document->pages()[4];
    display.releaseNewCreateItemIfNeeded();
    EXPECT_EQ(item->page(), page2.get());
    // Counting rather than searching also catches the drawing being added twice.
    EXPECT_EQ(std::count(page2->imprints().begin(), page2->imprints().end(), item), 1);
    EXPECT_TRUE(page5->imprints().empty());

    const auto orphan = drawOnPage2ThenShowPage5();
    ASSERT_TRUE(orphan);
    // Takes away page 2, on which the second drawing was begun, while that drawing is still
    // pending. The local page2 pointer keeps the page object itself alive.
    m_document->removePageAtIndex(1);
    display.releaseNewCreateItemIfNeeded();
    for (const auto &page : m_document->pages())
        EXPECT_EQ(std::count(page->imprints().begin(), page->imprints().end(), orphan), 0);
    // The pending item is given up even though it had no page to land on, so it cannot turn up at
    // a later release.
    EXPECT_FALSE(display.newCreateItem());
}

// Select All selects the page's text with the text-select tool and its free imprints with the
// others.
TEST_F(JXFolivoDocToolsTest, SelectAllSelectsTextWithTheTextToolAndImprintsOtherwise)
{
    auto free = std::make_shared<JXFolivoImprint>();
    free->initWith(nullptr, nullptr);
    free->setRectControlPointsOrigin(QPointF(100, 100), QPointF(200, 200), 0);
    auto locked = std::make_shared<JXFolivoImprint>();
    locked->initWith(nullptr, nullptr);
    locked->setRectControlPointsOrigin(QPointF(300, 100), QPointF(350, 150), 0);
    locked->setLocked(true);
    auto view = show(documentWithImprints(1, {free, locked}));
    JXFolivoDocDisplay &display = *view->docDisplay();
    Log log;
    display.setTextSelectionSource(std::make_shared<LoggingTextSelection>(log));
    display.setPaletteItemFillsFormAndSelectsText();
    // Choosing a tool may itself drop the text selection and write that down, so the log is
    // emptied after the choice and before Select All.
    log.clear();
    display.selectAll();
    EXPECT_EQ(log, Log{QStringLiteral("selectAllText")});
    EXPECT_TRUE(display.selection().empty());
    display.setPaletteItemSelects();
    log.clear();
    display.selectAll();
    EXPECT_TRUE(log.empty());
    // Only the free imprint is in the list; the empty log just before shows that the text was left
    // alone.
    EXPECT_EQ(display.selection(), JXFolivoDocDisplay::Imprints{free});
    display.setTextSelectionSource(nullptr);
}

// Finished on the page shown, a drawing goes in as added items do: its creation ends, one landing
// exactly on an imprint of its size steps aside, and it is selected; one undo takes it off.
TEST_F(JXFolivoDocToolsTest, ADrawingFinishedOnThePageShownEndsItsCreationAndStepsOffAnEqualOne)
{
    auto view = show(documentWithImprints(1, {}));
    JXFolivoDocDisplay &display = *view->docDisplay();
    JXFolivoPage &page = *m_document->pages()[0];
    // Draws with the same two points whichever tool is given, so calling it twice with one tool
    // makes two items of equal size at the same place.
    const auto draw = [&](int group, int tag) {
        EXPECT_TRUE(display.chooseTool(group, tag));
        auto item = display.createFromPaletteItemInRect(QRectF(), QPointF(100, 100), QPointF(200, 160));
        EXPECT_TRUE(item);
        display.setNewCreateItem(item);
        display.releaseNewCreateItemIfNeeded();
        // Gives the event loop a turn between the drawings. The end of the test counts on them
        // being separate undo steps, which is why the later drawings do the same.
        QCoreApplication::processEvents();
        return item;
    };
    const auto first = draw(3, 100);
    const auto second = draw(3, 100);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(page.imprints(), (JXImprintList{first, second}));
    // With the first shape at (100, 100), the second, drawn on the same spot, is moved to (108,
    // 92): 8 to the right and 8 down, as page coordinates count upwards.
    EXPECT_EQ(second->bounds().topLeft() - first->bounds().topLeft(), QPointF(8, -8));
    EXPECT_EQ(display.selection(), JXFolivoDocDisplay::Imprints{second});
    EXPECT_FALSE(display.newCreateItem());

    // A polygon still being drawn, and a line the mouse marked as being drawn, end it.
    EXPECT_TRUE(display.chooseTool(3, 99));
    // Both points are the same, as after a click without a drag. The two vertices that keep the
    // polygon from being dropped are added afterwards.
    auto polygon = std::dynamic_pointer_cast<JXFolivoStrokeImprint>(
        display.createFromPaletteItemInRect(QRectF(), QPointF(100, 300), QPointF(100, 300)));
    ASSERT_TRUE(polygon);
    ASSERT_TRUE(polygon->isBeingCreated());
    withTwoVertices(*polygon, QPointF(100, 300), QPointF(160, 340));
    display.setNewCreateItem(polygon);
    display.releaseNewCreateItemIfNeeded();
    EXPECT_FALSE(polygon->isBeingCreated());
    QCoreApplication::processEvents();
    EXPECT_TRUE(display.chooseTool(3, 102));
    auto line = std::dynamic_pointer_cast<JXFolivoAnnotationLine>(
        display.createFromPaletteItemInRect(QRectF(), QPointF(100, 500), QPointF(300, 520)));
    ASSERT_TRUE(line);
    // The line comes out of its creation already finished, so the mark is set by hand to stand for
    // a drag in progress. Without it the check after the release would prove nothing.
    line->setBeingCreated(true);
    display.setNewCreateItem(line);
    display.releaseNewCreateItemIfNeeded();
    EXPECT_FALSE(line->isBeingCreated());
    EXPECT_EQ(line->page(), &page);
    QCoreApplication::processEvents();

    // The undo takes back the last step alone: the line loses its page, while the polygon added
    // one step earlier keeps its own.
    display.undoManager().undo();
    EXPECT_EQ(line->page(), nullptr);
    EXPECT_EQ(polygon->page(), &page);
}
