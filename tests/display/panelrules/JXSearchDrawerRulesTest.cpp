// The sidebar's rules: the segment its chooser and search-and-replace area say is shown, what
// showing a segment does, the area's widening and the search field's width.
#include "JXSearchDrawerRules.h"

#include <gtest/gtest.h>

// Inside the rules' namespace rather than a using-directive, which would reach the other test
// files of its batch.
namespace JXSearchDrawerRules {

// Only a checked item 0 lets the area decide: open on the replace page it gives 4, on the redact
// page 5, and with page -1 it stays 0. For another checked item the area's state is ignored.
TEST(JXSearchDrawerRulesTest, TheSegmentShownIsTheLastCheckedItemWithTheAreaTurningSearchIntoFourOrFive)
{
    const std::vector<ChooserItem> search = {{0, true}, {1, false}, {2, false}, {3, false}};
    const std::vector<ChooserItem> notes = {{0, false}, {1, false}, {2, true}, {3, false}};
    // With nothing checked the answer falls back to segment 1, whether the area is open or not.
    const std::vector<ChooserItem> none = {{0, false}, {1, false}, {2, false}, {3, false}};
    // Walking from the last item meets 3 first, so the open area is not consulted; a walk from the
    // front would stop at 0 and give 4.
    const std::vector<ChooserItem> two = {{0, true}, {1, false}, {2, false}, {3, true}};
    const struct {
        const std::vector<ChooserItem> &items;
        bool areaOpen;
        int areaPage;
        int segment;
    } cases[] = {
        {search, false, kReplacePage, 0},
        {search, false, kRedactPage, 0},
        {search, true, kReplacePage, 4},
        {search, true, kRedactPage, 5},
        {search, true, -1, 0},
        {notes, true, kRedactPage, 2},
        {none, false, 0, 1},
        {none, true, 0, 1},
        {two, true, kReplacePage, 3}, // walked from the last item
    };
    for (const auto &each : cases)
        EXPECT_EQ(selectedSegment(each.items, each.areaOpen, each.areaPage), each.segment)
            << each.areaOpen << " " << each.areaPage;
}

// Segments 4 and 5 have no pane of their own: they show pane 0 with item 0 checked and differ only
// in the area's page, the reverse of what selectedSegment reads back. A segment outside 0 to 5
// gives an invalid plan with pane and tag -1.
TEST(JXSearchDrawerRulesTest, ShowingASegmentPicksThePaneTheCheckTheBarAndTheAreasPage)
{
    const struct {
        int segment;
        bool valid;
        int pane, checkedTag;
        bool openArea;
        int areaPage;
        bool slider, actionButton;
    } cases[] = {
        {0, true, 0, 0, false, -1, false, false},
        {1, true, 1, 1, false, -1, false, true},
        {2, true, 2, 2, false, -1, false, false},
        {3, true, 3, 3, false, -1, true, false},
        {4, true, 0, 0, true, kReplacePage, false, false},
        {5, true, 0, 0, true, kRedactPage, false, false},
        {6, false, -1, -1, false, -1, false, false},
        {-1, false, -1, -1, false, -1, false, false},
    };
    for (const auto &each : cases) {
        // The checks below do not print the segment, so the trace names the failing row.
        SCOPED_TRACE(each.segment);
        const SegmentPlan plan = planForSegment(each.segment);
        EXPECT_EQ(plan.valid, each.valid);
        EXPECT_EQ(plan.pane, each.pane);
        EXPECT_EQ(plan.checkedTag, each.checkedTag);
        EXPECT_EQ(plan.openArea, each.openArea);
        EXPECT_EQ(plan.areaPage, each.areaPage);
        EXPECT_EQ(plan.showSlider, each.slider);
        EXPECT_EQ(plan.showActionButton, each.actionButton);
    }
    // Both arguments count: segment 0 alone is not enough, nor is the flag with segment 2.
    EXPECT_TRUE(needsWideSidebar(0, true));
    EXPECT_FALSE(needsWideSidebar(0, false));
    EXPECT_FALSE(needsWideSidebar(2, true));
}

TEST(JXSearchDrawerRulesTest, TheAreaWidensANarrowSidebarToTheMinimumAndTheFieldKeepsItsMargins)
{
    // The minimum is 249: a width of 148 lacks 101, and from 249 up the result stays 0 rather than
    // going negative.
    const struct {
        int width, widening;
    } widenings[] = {{0, 249}, {148, 101}, {200, 49}, {248, 1}, {249, 0}, {400, 0}};
    for (const auto &each : widenings)
        EXPECT_EQ(disclosureWidening(each.width), each.widening) << each.width;
    // The gap is taken off both sides: 300 - 2 * 6 = 288. A result of exactly 0 is kept (12 - 12),
    // but a negative one (11 - 12) is replaced by 50.
    const struct {
        int superWidth, gap, field;
    } fields[] = {{300, 6, 288}, {120, 6, 108}, {20, 6, 8}, {12, 6, 0}, {11, 6, 50}, {0, 6, 50}, {-5, 0, 50}};
    for (const auto &each : fields)
        EXPECT_EQ(searchFieldWidth(each.superWidth, each.gap), each.field) << each.superWidth;
}

TEST(JXSearchDrawerRulesTest, PaneIdentifiersCountFromOneAndAnUnknownOneIsNoPane)
{
    EXPECT_EQ(drawerContents(QStringLiteral("search")), 1);
    EXPECT_EQ(drawerContents(QStringLiteral("contents")), 2);
    EXPECT_EQ(drawerContents(QStringLiteral("notes")), 3);
    EXPECT_EQ(drawerContents(QStringLiteral("thumbnails")), 4);
    // The match is case-sensitive.
    EXPECT_EQ(drawerContents(QStringLiteral("Notes")), 0);
    EXPECT_EQ(drawerContents(QString()), 0);
    // Segments count from 0 and drawer contents from 1, so the round trip through the identifier
    // adds one.
    for (int segment = 0; segment < 4; ++segment)
        EXPECT_EQ(drawerContents(paneIdentifier(segment)), segment + 1);
    EXPECT_TRUE(paneIdentifier(4).isEmpty());
}

} // namespace JXSearchDrawerRules
