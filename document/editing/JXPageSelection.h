#pragma once
// Which pages of a document are selected in the thumbnail sidebar and in the document view's
// page commands: a flag per page, or else a gap between two pages where pages are to be
// inserted or dropped; a temporary range whose flags read inverted while the user drags with
// Ctrl down; and the place where dragged pages would land.
//
// Hits in those views are signed ranges: `location` a page index and `length` a kind code,
// kPageHit for the page at `location`, kGapHit for the gap after it (location -1 is the gap
// before the first page); any other kind means nothing was hit.
//
// Every reader goes through selectsPage(), so an active toggle range counts everywhere. The
// flags grow on demand and never shrink; an index the flags do not reach reads as unselected.
// Negative indices are never selected and never written: select() and toggleSelect() ignore
// the part of a range below 0 (a range of a view with no page selected, page -1 and before,
// would otherwise write before the flags).
//
// Ownership: a value; copy() gives the copy the views keep for undo. Threads: main thread only.
#include <QByteArray>

#include <cstdint>
#include <optional>
#include <vector>

struct JXSignedRange {
    int64_t location = 0;
    int64_t length = 0;

    static constexpr int64_t kPageHit = 1;
    static constexpr int64_t kGapHit = 2;

    bool operator==(const JXSignedRange &) const = default;
};

inline JXSignedRange JXMakeSignedRange(int64_t location, int64_t length) { return {location, length}; }
inline int64_t JXMaxSignedRange(JXSignedRange range) { return range.location + range.length; }
inline bool JXEqualSignedRanges(JXSignedRange a, JXSignedRange b) { return a == b; }

// A packed array of 32-bit integers in machine byte order (index i at byte 4i). Nothing in the
// program uses it; it is kept, bounds-checked, for data that stores such arrays: an index
// outside the array (for insertion, past its count) changes nothing and answers false or none.
namespace JXIntegerArray {
size_t count(const QByteArray &data);
std::optional<int32_t> intAtIndex(const QByteArray &data, size_t index);
bool replaceIntAtIndex(QByteArray &data, size_t index, int32_t value);
bool removeIntAtIndex(QByteArray &data, size_t index);
bool insertIntAtIndex(QByteArray &data, int32_t value, size_t index);
} // namespace JXIntegerArray

class JXPageSelection {
public:
    // An unsigned page range, as the toggle range and select() take it.
    struct Range {
        uint64_t location = 0;
        uint64_t length = 0;
        bool operator==(const Range &) const = default;
    };
    static constexpr int64_t kNoInsertionPoint = -911;
    static constexpr size_t kInitialFlags = 30;

    // 30 unselected pages, no toggle range, no gap (gap page 0), no drag highlight.
    JXPageSelection();

    // The selected pages and the toggle range; the copy has no gap and no drag highlight.
    JXPageSelection copy() const;
    // Replaces the flags (one byte per page, non-zero selected).
    void setPagesSelected(std::vector<uint8_t> flags);
    const std::vector<uint8_t> &pagesSelected() const { return m_flags; }

    // ---- Reading -----------------------------------------------------------------------------
    bool selectsPage(int64_t index) const;
    // Any page of the range, scanned from its end down, stopping below 0.
    bool selectsPageInRange(Range range) const;
    size_t numberOfPagesSelected() const;
    // -1 when none.
    int64_t firstPageSelected() const;
    int64_t lastPageSelected() const;
    // The gap's page + 1 with a gap selected, else the first selected page, else
    // kNoInsertionPoint.
    int64_t selectionInsertionPoint() const;
    // The elements of `items` at selected (unselected) indices, in order.
    template <typename T>
    std::vector<T> elementsAtSelectedIndices(const std::vector<T> &items) const
    {
        std::vector<T> kept;
        for (size_t i = 0; i < items.size(); ++i) {
            if (selectsPage(int64_t(i)))
                kept.push_back(items[i]);
        }
        return kept;
    }
    template <typename T>
    std::vector<T> elementsWithoutSelectedIndices(const std::vector<T> &items) const
    {
        std::vector<T> kept;
        for (size_t i = 0; i < items.size(); ++i) {
            if (!selectsPage(int64_t(i)))
                kept.push_back(items[i]);
        }
        return kept;
    }
    bool hasGapSelection() const { return m_hasGapSelection; }
    int64_t gapSelectedAfterPage() const { return m_gapSelectedAfterPage; }
    bool hasDragHighlightLocation() const { return m_hasDragHighlight; }
    int64_t dragHighlightLocation() const { return m_dragHighlightLocation; }
    bool hasOverlayToggleSelection() const { return m_hasOverlayToggleSelection; }
    Range overlayToggleSelection() const { return m_overlayToggleSelection; }

    // ---- Changing ----------------------------------------------------------------------------
    // Exactly the range selected (every other flag cleared); the toggle range and the gap end.
    // Indices below 0 are left out.
    void select(int64_t location, int64_t length);
    // Flips each flag of the range; the toggle range and the gap stay. Indices below 0 are left
    // out.
    void toggleSelect(int64_t location, int64_t length);
    // Every flag cleared; the gap ends (its page -1); the toggle range stays.
    void clear();
    // The toggle range ends and the gap after `page` is selected; the flags stay.
    void selectGapAfter(int64_t page);
    // Extends the selection as Shift does, to a page (kPageHit) or a gap (any other kind).
    void shiftSelectTo(JXSignedRange hit);
    // The toggle range becomes `range` (the gap ends); storeOverlayToggleSelect() makes it for
    // good and ends it.
    void overlayToggleSelect(Range range);
    void storeOverlayToggleSelect();
    // Lengthens the flags with unselected pages to `count`.
    void makeFit(size_t count);
    void setDragHighlightLocation(int64_t location);
    void clearDragHighlightLocation();

private:
    std::vector<uint8_t> m_flags;
    bool m_hasOverlayToggleSelection = false;
    Range m_overlayToggleSelection;
    bool m_hasGapSelection = false;
    int64_t m_gapSelectedAfterPage = 0;
    bool m_hasDragHighlight = false;
    int64_t m_dragHighlightLocation = 0;
};
