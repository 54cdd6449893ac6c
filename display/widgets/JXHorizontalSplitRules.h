#pragma once
// Where the divider of a two-pane horizontal split may stop, with no widget involved, so that
// the split view, the sidebar's resize thumb and tests all answer through the same rules.
//
// Positions are the divider's x in the split view: the left pane's width. A split `width` wide
// with a divider `divider` thick leaves `width - divider` ("total") for the two panes; the
// position `total` closes the right pane.
//
// The rules, the first that applies:
//   1. Proportion: at divider 0 with maxLeftRightProportion above 0, a position beyond that
//      fraction of the total is pulled back to it (truncated to a whole point).
//   2. Left snapping (constraintZero c0 above 0): the left pane is closed (0) or c0 plus whole
//      steps of constraintMultiple m, the nearest of the two candidates around the position;
//      the steps stop once the previous candidate reaches half the split's width. With m = 0
//      the left pane is either closed or exactly c0.
//   3. Right snapping (constraintOne c1 above 0): the right pane is closed or c1 plus whole steps
//      of m, again the nearer of the two candidates; a right pane dragged more than half-way
//      below c1 snaps shut.
//   4. Otherwise the position stands.
//
// Bad input: a constraint that is not a finite number above 0 counts as unset, and a step that is
// not a finite number above 0 as no steps. The steps are counted, not walked, so a tiny step
// answers at once instead of looping a million times.
//
// Threads: any; the object is a plain value.
class JXHorizontalSplitRules {
public:
    // When above 0, the most the left pane may take of the total (a fraction).
    double maxLeftRightProportion = 0;
    // When above 0, the left pane snaps to this width plus whole steps.
    double constraintZero = 0;
    // When above 0 (and constraintZero is not), the right pane snaps to this width plus steps.
    double constraintOne = 0;
    // The step of the snapping; 0 means no steps.
    double constraintMultiple = 0;

    // The position the divider at `dividerIndex` (0: between panes 0 and 1) takes when dragged
    // to `proposed` in a split `width` wide whose divider is `divider` thick.
    double constrainSplitPosition(double proposed, int dividerIndex, double width, double divider) const;

    // The right pane's width when it opens again: the width it had (`lastRHSWidth`), else
    // constraintOne, else the step, else a quarter of the split's `width` (truncated).
    int rightWidthToUncollapse(int lastRHSWidth, int width) const;
};
