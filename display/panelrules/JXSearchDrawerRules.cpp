/*
 * Maps between segments, chooser tags, pane identifiers and widths without keeping any state;
 * selectedSegment reads back what planForSegment lays down, given the area's state.
 */
#include "JXSearchDrawerRules.h"

#include <QDebug>

#include <array>

namespace JXSearchDrawerRules {

namespace {
// Order matters: the index is paneIdentifier's segment, and index plus one is drawerContents'
// result.
const std::array<const char *, 4> kPaneIdentifiers = {"search", "contents", "notes", "thumbnails"};
}

int selectedSegment(const std::vector<ChooserItem> &items, bool areaOpen, int areaPage)
{
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        if (!it->checked)
            continue;
        if (it->tag != 0 || !areaOpen)
            return it->tag;
        return areaPage == kReplacePage ? 4 : areaPage == kRedactPage ? 5 : 0;
    }
    return 1;
}

SegmentPlan planForSegment(int segment)
{
    SegmentPlan plan;
    if (segment < 0 || segment > 5)
        return plan;
    plan.valid = true;
    plan.showSlider = segment == 3;
    plan.showActionButton = segment == 1;
    if (segment <= 3) {
        plan.pane = segment;
        plan.checkedTag = segment;
        return plan;
    }
    // Segments 4 and 5 share pane and tag 0 with plain search, so only the area's state and page
    // let selectedSegment tell them apart.
    plan.pane = 0;
    plan.checkedTag = 0;
    plan.openArea = true;
    plan.areaPage = segment == 4 ? kReplacePage : kRedactPage;
    return plan;
}

bool needsWideSidebar(int checkedTag, bool areaOpen) { return checkedTag == 0 && areaOpen; }

int disclosureWidening(int width) { return width < kSearchReplaceMinimumWidth ? kSearchReplaceMinimumWidth - width : 0; }

int searchFieldWidth(int superWidth, int leftGap)
{
    // With a gap of 20, 100 gives 60, 40 gives 0 and 30 gives -10, hence the fallback 50.
    const int width = superWidth - 2 * leftGap;
    return width < 0 ? kFieldFallbackWidth : width;
}

int drawerContents(const QString &identifier)
{
    for (size_t k = 0; k < kPaneIdentifiers.size(); ++k)
        if (identifier == QLatin1String(kPaneIdentifiers[k]))
            return int(k) + 1;
    qWarning("unknown drawer item");
    return 0;
}

QString paneIdentifier(int segment)
{
    // Must precede the cast below, which would turn a negative segment into a huge index.
    if (segment < 0 || segment >= int(kPaneIdentifiers.size()))
        return {};
    return QString::fromLatin1(kPaneIdentifiers[size_t(segment)]);
}

} // namespace JXSearchDrawerRules
