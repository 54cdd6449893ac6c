// The sidebar's page selection: flags, the toggle range a Ctrl drag lays over them, the selected
// gap, Shift extension, the copy kept for undo, and the packed integer arrays beside them.
#include "JXPageSelection.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Range = JXPageSelection::Range;

// The pages the selection answers for, among the first `upTo`.
std::vector<int64_t> selectedPages(const JXPageSelection &selection, int64_t upTo = 60)
{
    // The probe starts at -3 rather than 0, so a selection that wrongly answered for a negative
    // page would show up in the list and fail the comparison.
    std::vector<int64_t> pages;
    for (int64_t i = -3; i < upTo; ++i) {
        if (selection.selectsPage(i))
            pages.push_back(i);
    }
    return pages;
}

// Both ends are inclusive, so (5, 7) gives 5, 6 and 7, while select() takes a start and a length.
std::vector<int64_t> pagesFromThrough(int64_t first, int64_t last)
{
    std::vector<int64_t> pages;
    for (int64_t i = first; i <= last; ++i)
        pages.push_back(i);
    return pages;
}

} // namespace

TEST(JXPageSelectionTest, ANewSelectionHoldsNothing)
{
    const JXPageSelection selection;
    EXPECT_TRUE(selectedPages(selection).empty());
    // The flags exist before any page is selected, so the size of the array says nothing about how
    // many pages are selected or how many there are.
    EXPECT_EQ(selection.pagesSelected().size(), JXPageSelection::kInitialFlags);
    EXPECT_EQ(selection.numberOfPagesSelected(), 0u);
    EXPECT_EQ(selection.firstPageSelected(), -1);
    EXPECT_EQ(selection.lastPageSelected(), -1);
    EXPECT_EQ(selection.selectionInsertionPoint(), JXPageSelection::kNoInsertionPoint);
    EXPECT_FALSE(selection.hasGapSelection());
    // The gap page reads 0 here although no gap is selected, so hasGapSelection() has to be asked
    // before the page is used.
    EXPECT_EQ(selection.gapSelectedAfterPage(), 0);
    EXPECT_FALSE(selection.hasOverlayToggleSelection());
    EXPECT_FALSE(selection.hasDragHighlightLocation());
}

TEST(JXPageSelectionTest, ChangesLeaveTheFlagsTheToggleRangeAndTheGapAsExpected)
{
    // Each row runs its steps on a new selection and states what must hold afterwards. The
    // expected pages are those selectsPage() answers for, so flags and toggle range are combined
    // in them; toggleActive then tells whether the range is still laid over the flags or has
    // ended.
    struct Case {
        const char *name;
        std::function<void(JXPageSelection &)> steps;
        std::vector<int64_t> selected;
        bool toggleActive;
        bool gap;
    };
    const std::vector<Case> cases = {
        {"select takes exactly its range", [](JXPageSelection &s) { s.makeFit(10), s.select(3, 2); }, {3, 4}, false, false},
        {"select replaces what was selected", [](JXPageSelection &s) { s.select(1, 3), s.select(7, 1); }, {7}, false, false},
        {"select past the flags grows them", [](JXPageSelection &s) { s.select(40, 2); }, {40, 41}, false, false},
        // With no page selected a view asks to select the page before its first selected one,
        // page -2: that used to write before the flags.
        {"select below page 0 selects nothing and clears",
         [](JXPageSelection &s) { s.select(4, 1), s.select(-2, 1); },
         {},
         false,
         false},
        {"select across page 0 keeps the part from 0", [](JXPageSelection &s) { s.select(-1, 3); }, {0, 1}, false, false},
        {"select of nothing clears", [](JXPageSelection &s) { s.select(2, 2), s.select(5, 0); }, {}, false, false},
        {"select ends the toggle range",
         [](JXPageSelection &s) {
             // Page 1 is selected only through the toggle range. It is missing from the expected
             // pages because select() drops the range as well as replacing the flags.
             s.overlayToggleSelect({1, 1}), s.select(8, 1);
         },
         {8},
         false,
         false},
        {"select ends the gap", [](JXPageSelection &s) { s.selectGapAfter(3), s.select(8, 1); }, {8}, false, false},
        {"toggle flips each flag of its range",
         [](JXPageSelection &s) { s.select(2, 3), s.toggleSelect(4, 3); },
         {2, 3, 5, 6},
         false,
         false},
        {"toggle below page 0 changes nothing",
         [](JXPageSelection &s) { s.select(2, 1), s.toggleSelect(-3, 2); },
         {2},
         false,
         false},
        {"toggle across page 0 flips from page 0",
         [](JXPageSelection &s) { s.select(0, 1), s.toggleSelect(-2, 4); },
         {1},
         false,
         false},
        {"toggle keeps the gap", [](JXPageSelection &s) { s.selectGapAfter(2), s.toggleSelect(0, 1); }, {0}, false, true},
        {"toggle keeps the toggle range",
         [](JXPageSelection &s) {
             // toggleSelect() changes flags only: page 5 becomes selected by its flag, page 9
             // still by the range, which stays active.
             s.overlayToggleSelect({9, 1}), s.toggleSelect(5, 1);
         },
         {5, 9},
         true,
         false},
        {"the toggle range reads inverted",
         [](JXPageSelection &s) {
             // The flags are 2, 3 and 4, and the range covers 4, 5 and 6. Page 4 has its flag set
             // and reads as unselected, 5 and 6 read as selected, which leaves 2, 3, 5 and 6.
             s.select(2, 3), s.overlayToggleSelect({4, 3});
         },
         {2, 3, 5, 6},
         true,
         false},
        {"storing the toggle range keeps it for good",
         [](JXPageSelection &s) {
             // The pages are the same as in the row above, but the range is no longer active: the
             // inverted answers are now in the flags themselves.
             s.select(2, 3), s.overlayToggleSelect({4, 3}), s.storeOverlayToggleSelect();
         },
         {2, 3, 5, 6},
         false,
         false},
        {"storing without a toggle range changes nothing",
         [](JXPageSelection &s) { s.select(2, 1), s.storeOverlayToggleSelect(); },
         {2},
         false,
         false},
        {"a toggle range past the flags reads as unselected",
         [](JXPageSelection &s) {
             // The range covers 28 to 32, yet only 28 and 29 are expected. Unlike select(), which
             // grows the flags for page 40, laying a range over them leaves their number alone,
             // and a page without a flag is not inverted.
             s.overlayToggleSelect({28, 5});
         },
         {28, 29},
         true,
         false},
        {"clear keeps the toggle range",
         [](JXPageSelection &s) {
             // Clearing resets the flags 2 to 4 but not the range over 4 to 6. Page 4 was inverted
             // to unselected before; with its flag gone it now reads as selected, like 5 and 6.
             s.select(2, 3), s.overlayToggleSelect({4, 3}), s.clear();
         },
         {4, 5, 6},
         true,
         false},
        {"a toggle range ends the gap",
         [](JXPageSelection &s) {
             // Gap and toggle range exclude each other, and whichever is set last wins. This row
             // sets the range last, the next one the gap.
             s.selectGapAfter(1), s.overlayToggleSelect({0, 1});
         },
         {0},
         true,
         false},
        {"a gap keeps the flags and ends the toggle range",
         [](JXPageSelection &s) {
             // Page 5 was selected by the range alone and goes with it, while the flag of page 2
             // survives beside the new gap.
             s.select(2, 1), s.overlayToggleSelect({5, 1}), s.selectGapAfter(3);
         },
         {2},
         false,
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        JXPageSelection selection;
        c.steps(selection);
        EXPECT_EQ(selectedPages(selection), c.selected);
        EXPECT_EQ(selection.hasOverlayToggleSelection(), c.toggleActive);
        EXPECT_EQ(selection.hasGapSelection(), c.gap);
        // No sequence of steps may leave fewer flags than a new selection has, not even clearing
        // or selecting nothing.
        EXPECT_GE(selection.pagesSelected().size(), JXPageSelection::kInitialFlags);
    }
}

TEST(JXPageSelectionTest, ClearEndsTheGapAtPageMinusOne)
{
    JXPageSelection selection;
    selection.selectGapAfter(4);
    // The insertion point is the index a new page would get, one more than the page the gap
    // follows: 4 gives 5.
    EXPECT_EQ(selection.selectionInsertionPoint(), 5);
    selection.clear();
    EXPECT_FALSE(selection.hasGapSelection());
    // -1 is also the page that stands for the gap before page 0, so the number alone cannot tell a
    // cleared selection from that gap; hasGapSelection() can.
    EXPECT_EQ(selection.gapSelectedAfterPage(), -1);
    EXPECT_EQ(selection.selectionInsertionPoint(), JXPageSelection::kNoInsertionPoint);
}

TEST(JXPageSelectionTest, EveryReaderSeesTheToggleRange)
{
    // Flags 3..5 with the toggle range over 5..8: pages 3, 4, 6, 7 and 8 read as selected.
    JXPageSelection selection;
    selection.select(3, 3);
    selection.overlayToggleSelect({5, 4});
    EXPECT_EQ(selection.numberOfPagesSelected(), 5u);
    EXPECT_EQ(selection.firstPageSelected(), 3);
    EXPECT_EQ(selection.lastPageSelected(), 8);
    // Without a gap the insertion point is the first page that reads as selected.
    EXPECT_EQ(selection.selectionInsertionPoint(), 3);
    // Page 5 has its flag set, but the toggle range inverts it, so a reader that looked at the
    // flags alone would answer true here.
    EXPECT_FALSE(selection.selectsPageInRange({5, 1}));
    EXPECT_TRUE(selection.selectsPageInRange({0, 4}));
    EXPECT_TRUE(selection.selectsPageInRange({8, 100}));
    EXPECT_FALSE(selection.selectsPageInRange({9, 100}));
    // A length of 0 contains no page and must answer false.
    EXPECT_FALSE(selection.selectsPageInRange({0, 0}));
    // A range reaching to the largest index is scanned from the end of the flags, not from there.
    EXPECT_TRUE(selection.selectsPageInRange({4, UINT64_MAX - 4}));
    // 7 + UINT64_MAX wraps round to 6, so an end found by plain addition would lie before the
    // start and page 7 would be missed.
    EXPECT_TRUE(selection.selectsPageInRange({7, UINT64_MAX}));

    // There are fewer items than flags, so both calls have to stop at the end of the items.
    // Between them they return each item once, in its original order: indices 3, 4, 6, 7 and 8
    // from the first, the rest from the second.
    const std::vector<char> items = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j'};
    EXPECT_EQ(selection.elementsAtSelectedIndices(items), (std::vector<char>{'d', 'e', 'g', 'h', 'i'}));
    EXPECT_EQ(selection.elementsWithoutSelectedIndices(items), (std::vector<char>{'a', 'b', 'c', 'f', 'j'}));

    // A toggle range from the page before the first (a signed -1 taken unsigned) covers page 0.
    JXPageSelection wrapped;
    wrapped.overlayToggleSelect({uint64_t(-1), 2});
    EXPECT_EQ(selectedPages(wrapped), (std::vector<int64_t>{0}));
    // Storing has to handle the wrapped start too: it writes page 0 and must not use the huge
    // unsigned location as an index into the flags.
    wrapped.storeOverlayToggleSelect();
    EXPECT_EQ(selectedPages(wrapped), (std::vector<int64_t>{0}));
}

TEST(JXPageSelectionTest, ShiftExtendsToAPageOrAGap)
{
    struct Case {
        const char *name;
        std::function<void(JXPageSelection &)> before;
        // The location is signed so that -1 can name the gap before page 0; the length tells a hit
        // on a page from a hit on the gap after it.
        JXSignedRange hit;
        std::vector<int64_t> selected;
        bool gap;
        // Compared only when a gap is expected; in the other rows the 0 is a filler.
        int64_t gapPage;
    };
    // Turns inclusive ends into the start and length of select(): pages(5, 7) runs select(5, 3).
    // The values are captured by copy because the returned lambda runs after this call has ended.
    const auto pages = [](int64_t first, int64_t last) {
        return [first, last](JXPageSelection &s) { s.select(first, last - first + 1); };
    };
    const auto gapAfter = [](int64_t page) { return [page](JXPageSelection &s) { s.selectGapAfter(page); }; };
    const auto nothing = [](JXPageSelection &) {};
    const int64_t page = JXSignedRange::kPageHit;
    const int64_t gap = JXSignedRange::kGapHit;
    // A hit before the selected pages extends from the last of them, any other hit from the first,
    // so hitting page 6 of 5 to 7 shrinks the selection to 5 and 6. A gap lies behind its page:
    // extending 5 to 7 back to gap 2 begins at page 3, and starting from gap 2 also begins at page
    // 3.
    const std::vector<Case> cases = {
        {"pages, to a page before them", pages(5, 7), {2, page}, pagesFromThrough(2, 7), false, 0},
        {"pages, to the gap before them", pages(5, 7), {2, gap}, pagesFromThrough(3, 7), false, 0},
        {"pages, to a page after them", pages(5, 7), {9, page}, pagesFromThrough(5, 9), false, 0},
        {"pages, to a gap after them", pages(5, 7), {9, gap}, pagesFromThrough(5, 9), false, 0},
        {"pages, to a page inside them", pages(5, 7), {6, page}, pagesFromThrough(5, 6), false, 0},
        {"pages, to the gap before page 0", pages(5, 7), {-1, gap}, pagesFromThrough(0, 7), false, 0},
        {"nothing, to a page", nothing, {4, page}, {4}, false, 0},
        {"nothing, to a gap", nothing, {4, gap}, {}, true, 4},
        {"a gap, to a page before it", gapAfter(6), {3, page}, pagesFromThrough(3, 6), false, 0},
        {"a gap, to a page after it", gapAfter(2), {5, page}, pagesFromThrough(3, 5), false, 0},
        {"a gap, to the same gap", gapAfter(2), {2, gap}, {}, true, 2},
        {"a gap, to a later gap", gapAfter(2), {6, gap}, pagesFromThrough(3, 6), false, 0},
        // The pages between the two gaps, as in the other direction: page 2 lies before both.
        {"a gap, to an earlier gap", gapAfter(6), {2, gap}, pagesFromThrough(3, 6), false, 0},
        {"the gap before page 0, to a later gap", gapAfter(-1), {3, gap}, pagesFromThrough(0, 3), false, 0},
        {"a toggle range counts and ends",
         [](JXPageSelection &s) {
             // The flags are 5 to 7, but page 1 from the toggle range makes the first selected
             // page 1. The hit on page 3 therefore extends from 1 to 3; pages 5 to 7 are dropped
             // and the range ends.
             s.select(5, 3), s.overlayToggleSelect({1, 1});
         },
         {3, page},
         pagesFromThrough(1, 3),
         false,
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        JXPageSelection selection;
        c.before(selection);
        selection.shiftSelectTo(c.hit);
        EXPECT_EQ(selectedPages(selection), c.selected);
        EXPECT_EQ(selection.hasGapSelection(), c.gap);
        if (c.gap) {
            EXPECT_EQ(selection.gapSelectedAfterPage(), c.gapPage);
        }
        EXPECT_FALSE(selection.hasOverlayToggleSelection());
    }
}

TEST(JXPageSelectionTest, ACopyKeepsPagesAndTheToggleRangeButNoGapOrDragMarker)
{
    JXPageSelection selection;
    selection.select(2, 2);
    // Flags 2 and 3 under a range over 3 and 4 read as pages 2 and 4.
    selection.overlayToggleSelect({3, 2});
    selection.setDragHighlightLocation(7);
    JXPageSelection gapped;
    gapped.selectGapAfter(5);

    const JXPageSelection copy = selection.copy();
    // The raw flags are compared as well as the pages, because the copy must carry the range
    // separately and not merge it into the flags.
    EXPECT_EQ(copy.pagesSelected(), selection.pagesSelected());
    EXPECT_EQ(selectedPages(copy), (std::vector<int64_t>{2, 4}));
    EXPECT_TRUE(copy.hasOverlayToggleSelection());
    EXPECT_EQ(copy.overlayToggleSelection(), (Range{3, 2}));
    EXPECT_FALSE(copy.hasDragHighlightLocation());
    EXPECT_FALSE(gapped.copy().hasGapSelection());
    EXPECT_EQ(gapped.copy().selectionInsertionPoint(), JXPageSelection::kNoInsertionPoint);

    // The copy is the views' undo state: later changes to either leave the other alone.
    JXPageSelection changed = selection.copy();
    // select() replaces the flags and ends the toggle range of this copy, so sharing either with
    // the original would change the pages checked next.
    changed.select(9, 1);
    EXPECT_EQ(selectedPages(selection), (std::vector<int64_t>{2, 4}));
    EXPECT_TRUE(selection.hasDragHighlightLocation());
    EXPECT_EQ(selection.dragHighlightLocation(), 7);
    selection.clearDragHighlightLocation();
    EXPECT_FALSE(selection.hasDragHighlightLocation());
}

TEST(JXPageSelectionTest, FlagsAreReplacedGrownAndNeverShrunk)
{
    JXPageSelection selection;
    // The array given replaces the old one completely, size included, so four flags remain. Any
    // value other than 0 counts as selected, as the 2 for page 3 shows.
    selection.setPagesSelected({0, 1, 0, 2});
    EXPECT_EQ(selectedPages(selection), (std::vector<int64_t>{1, 3}));
    selection.makeFit(2);
    EXPECT_EQ(selection.pagesSelected().size(), 4u);
    selection.makeFit(6);
    // New flags are added at the end as 0 and the old values stay as they were, even the 2.
    EXPECT_EQ(selection.pagesSelected(), (std::vector<uint8_t>{0, 1, 0, 2, 0, 0}));
    // select() resets the old flags in place, sets its own to 1 and keeps all six.
    selection.select(0, 1);
    EXPECT_EQ(selection.pagesSelected(), (std::vector<uint8_t>{1, 0, 0, 0, 0, 0}));
}

TEST(JXPageSelectionTest, SignedRangesAddAndCompare)
{
    EXPECT_EQ(JXMakeSignedRange(-1, 2), (JXSignedRange{-1, 2}));
    // The maximum is location plus length, the first position after the range: 5 + 3 is 8,
    // although the last page inside is 7.
    EXPECT_EQ(JXMaxSignedRange({5, 3}), 8);
    EXPECT_EQ(JXMaxSignedRange({-4, 1}), -3);
    EXPECT_TRUE(JXEqualSignedRanges({3, 1}, {3, 1}));
    EXPECT_FALSE(JXEqualSignedRanges({3, 1}, {3, 2}));
    EXPECT_FALSE(JXEqualSignedRanges({3, 1}, {4, 1}));
}

TEST(JXIntegerArrayTest, IndicesOutsideTheArrayChangeNothing)
{
    // Packs the values as the raw bytes of 32-bit integers in the machine's own byte order.
    // QByteArray copies them, so the vector may go out of scope.
    const auto ints = [](std::vector<int32_t> values) {
        return QByteArray(reinterpret_cast<const char *>(values.data()), qsizetype(values.size() * sizeof(int32_t)));
    };
    struct Case {
        const char *name;
        std::function<bool(QByteArray &)> step;
        bool answer;
        QByteArray after;
    };
    // With three integers, index 3 is refused by replace and remove but accepted by insert, where
    // it means appending. Index 4 is refused by insert as well.
    const std::vector<Case> cases = {
        {"replace inside", [](QByteArray &d) { return JXIntegerArray::replaceIntAtIndex(d, 1, -7); }, true, ints({10, -7, 30})},
        {"replace past the end", [](QByteArray &d) { return JXIntegerArray::replaceIntAtIndex(d, 3, 1); }, false,
         ints({10, 20, 30})},
        {"remove the first", [](QByteArray &d) { return JXIntegerArray::removeIntAtIndex(d, 0); }, true, ints({20, 30})},
        {"remove past the end", [](QByteArray &d) { return JXIntegerArray::removeIntAtIndex(d, 3); }, false, ints({10, 20, 30})},
        {"insert in the middle", [](QByteArray &d) { return JXIntegerArray::insertIntAtIndex(d, 15, 1); }, true,
         ints({10, 15, 20, 30})},
        {"insert at the count appends", [](QByteArray &d) { return JXIntegerArray::insertIntAtIndex(d, 40, 3); }, true,
         ints({10, 20, 30, 40})},
        {"insert past the count", [](QByteArray &d) { return JXIntegerArray::insertIntAtIndex(d, 40, 4); }, false,
         ints({10, 20, 30})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray data = ints({10, 20, 30});
        EXPECT_EQ(c.step(data), c.answer);
        // A refused step must also leave the bytes untouched, not just return false.
        EXPECT_EQ(data, c.after);
    }

    const QByteArray data = ints({10, 20, 30}) + "xy"; // a partial integer at the end does not count
    EXPECT_EQ(JXIntegerArray::count(data), 3u);
    EXPECT_EQ(JXIntegerArray::intAtIndex(data, 2), 30);
    // An index outside the array gives no value instead of 0, which could be a stored integer.
    EXPECT_EQ(JXIntegerArray::intAtIndex(data, 3), std::nullopt);
    EXPECT_EQ(JXIntegerArray::count(QByteArray()), 0u);
    EXPECT_EQ(JXIntegerArray::intAtIndex(QByteArray(), 0), std::nullopt);
}
