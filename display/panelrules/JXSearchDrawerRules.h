#pragma once
// The sidebar's rules, with no widget involved, so that the sidebar and tests answer through the
// same code: which segment its controls say is shown, what showing a segment does to them, the
// widening the search-and-replace area asks for, and the search field's width.
//
// Segments: 0 search, 1 contents, 2 notes, 3 thumbnails, 4 search with the area open on its
// replace page, 5 search with the area open on its redact page. Panes (drawerContents) count
// from 1: 1 search, 2 contents, 3 notes, 4 thumbnails, 0 for none.
//
// Threads: any; plain functions.
#include <QString>

#include <vector>

namespace JXSearchDrawerRules {

// The narrowest sidebar that holds the search-and-replace area, in points.
constexpr int kSearchReplaceMinimumWidth = 249;
// The search field's width when its superview leaves less than nothing for it.
constexpr int kFieldFallbackWidth = 50;
// The area's pages.
constexpr int kReplacePage = 0;
constexpr int kRedactPage = 1;

struct ChooserItem {
    int tag = 0;
    bool checked = false;
};

// The pane chooser's items walked from the last to the first: the first checked one's tag, 1
// with none checked. Tag 0 gives 4 or 5 while the area is open on its replace or redact page
// (any other page: 0).
int selectedSegment(const std::vector<ChooserItem> &items, bool areaOpen, int areaPage);

// What showing segment `segment` does. Segments outside 0 ... 5 change nothing (valid false):
// checking no item at all would leave the chooser naming a pane that is not shown.
struct SegmentPlan {
    bool valid = false;
    int pane = -1;           // 0 ... 3, the pane shown
    int checkedTag = -1;     // the chooser item checked
    bool openArea = false;   // the area opens when it is closed
    int areaPage = -1;       // the area's page to show, -1 to leave it
    bool showSlider = false; // the thumbnails' zoom slider
    bool showActionButton = false; // the contents pane's action button
};
SegmentPlan planForSegment(int segment);

// Whether the split must hold the sidebar at kSearchReplaceMinimumWidth or more: the search item
// checked with the area open.
bool needsWideSidebar(int checkedTag, bool areaOpen);

// How much an opening area widens a sidebar `width` wide: what it lacks of the minimum, else 0.
int disclosureWidening(int width);

// The search field's width in a superview `superWidth` wide with the left margin `leftGap`:
// the width less twice the margin, or kFieldFallbackWidth where that would be negative.
int searchFieldWidth(int superWidth, int leftGap);

// The pane number of a tab identifier ("search" 1, "contents" 2, "notes" 3, "thumbnails" 4);
// any other logs "unknown drawer item" and counts as 0.
int drawerContents(const QString &identifier);
// The tab identifier of pane `segment` 0 ... 3; empty for any other.
QString paneIdentifier(int segment);

} // namespace JXSearchDrawerRules
