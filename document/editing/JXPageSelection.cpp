/*
 * Keeps one byte per page for the stored selection and lays a toggle range over it that inverts
 * what those bytes read. The counting and searching methods ask selectsPage(), which combines
 * both, while select() and toggleSelect() trim their range to indices from 0 up, lengthen the
 * bytes with makeFit() and then write them. The toggle range leaves the bytes alone until
 * storeOverlayToggleSelect() flips them for good. A gap is held beside the flags, and
 * shiftSelectTo() starts from it only when no page reads as selected. The integer array functions
 * work on raw bytes and share nothing with the selection.
 */
#include "JXPageSelection.h"

#include <algorithm>
#include <cstring>
#include <limits>

// ---- Packed integer arrays -------------------------------------------------------------------

size_t JXIntegerArray::count(const QByteArray &data) { return size_t(data.size()) / sizeof(int32_t); }

std::optional<int32_t> JXIntegerArray::intAtIndex(const QByteArray &data, size_t index)
{
    if (index >= count(data))
        return std::nullopt;
    int32_t value = 0;
    // Copied bytewise, since packed data need not be aligned for a 32-bit read.
    std::memcpy(&value, data.constData() + index * sizeof(int32_t), sizeof(int32_t));
    return value;
}

bool JXIntegerArray::replaceIntAtIndex(QByteArray &data, size_t index, int32_t value)
{
    if (index >= count(data))
        return false;
    // The non-const data() detaches a shared QByteArray first, so other copies of the array keep
    // their old value.
    std::memcpy(data.data() + index * sizeof(int32_t), &value, sizeof(int32_t));
    return true;
}

bool JXIntegerArray::removeIntAtIndex(QByteArray &data, size_t index)
{
    if (index >= count(data))
        return false;
    data.remove(qsizetype(index * sizeof(int32_t)), qsizetype(sizeof(int32_t)));
    return true;
}

bool JXIntegerArray::insertIntAtIndex(QByteArray &data, int32_t value, size_t index)
{
    // An index equal to the count is allowed and appends: with 3 integers, index 3 writes at byte
    // 12.
    if (index > count(data))
        return false;
    data.insert(qsizetype(index * sizeof(int32_t)), reinterpret_cast<const char *>(&value), qsizetype(sizeof(int32_t)));
    return true;
}

// ---- Page selection --------------------------------------------------------------------------

namespace {

// The indices [first, end) of a signed range that lie at 0 or above; empty for a length of 0 or
// below. The end saturates, so a range reaching past the largest index cannot wrap around.
struct Span {
    int64_t first = 0;
    int64_t end = 0;
};

Span nonNegativePart(int64_t location, int64_t length)
{
    if (length <= 0)
        return {};
    // Location -2 with length 5 ends at 3 and is cut to [0, 3). The subtraction cannot overflow,
    // because length is above 0 here.
    const int64_t end =
        location > std::numeric_limits<int64_t>::max() - length ? std::numeric_limits<int64_t>::max() : location + length;
    const int64_t first = std::max<int64_t>(location, 0);
    return first < end ? Span{first, end} : Span{};
}

} // namespace

JXPageSelection::JXPageSelection() : m_flags(kInitialFlags, 0) { }

JXPageSelection JXPageSelection::copy() const
{
    JXPageSelection copy;
    copy.m_flags = m_flags;
    copy.m_hasOverlayToggleSelection = m_hasOverlayToggleSelection;
    copy.m_overlayToggleSelection = m_overlayToggleSelection;
    return copy;
}

// The number of pages becomes that of `flags`, which may be lower than before; the toggle range
// and the gap are left as they were.
void JXPageSelection::setPagesSelected(std::vector<uint8_t> flags) { m_flags = std::move(flags); }

bool JXPageSelection::selectsPage(int64_t index) const
{
    if (index < 0 || uint64_t(index) >= m_flags.size())
        return false;
    const bool flag = m_flags[size_t(index)] != 0;
    // Unsigned, so a toggle range that starts past the index does not hold it.
    if (m_hasOverlayToggleSelection && uint64_t(index) - m_overlayToggleSelection.location < m_overlayToggleSelection.length)
        return !flag;
    return flag;
}

bool JXPageSelection::selectsPageInRange(Range range) const
{
    if (range.length == 0 || range.location >= m_flags.size())
        return false;
    // Past the flags nothing is selected, so the scan starts at the last flag the range reaches.
    const uint64_t lastFlag = m_flags.size() - 1;
    // Compared by subtraction so that nothing overflows; the check above keeps location at or
    // below lastFlag. With 30 flags, location 28 and length 10, 9 exceeds 1 and the scan starts at
    // 29.
    const uint64_t last = range.length - 1 > lastFlag - range.location ? lastFlag : range.location + (range.length - 1);
    for (uint64_t i = last + 1; i-- > range.location;) {
        if (selectsPage(int64_t(i)))
            return true;
    }
    return false;
}

size_t JXPageSelection::numberOfPagesSelected() const
{
    size_t count = 0;
    for (size_t i = 0; i < m_flags.size(); ++i)
        count += selectsPage(int64_t(i)) ? 1 : 0;
    return count;
}

int64_t JXPageSelection::firstPageSelected() const
{
    for (size_t i = 0; i < m_flags.size(); ++i) {
        if (selectsPage(int64_t(i)))
            return int64_t(i);
    }
    return -1;
}

int64_t JXPageSelection::lastPageSelected() const
{
    for (size_t i = m_flags.size(); i-- > 0;) {
        if (selectsPage(int64_t(i)))
            return int64_t(i);
    }
    return -1;
}

int64_t JXPageSelection::selectionInsertionPoint() const
{
    // A gap wins over selected flags. The gap after page 4 gives 5, and the gap before the first
    // page (-1) gives 0.
    if (m_hasGapSelection)
        return m_gapSelectedAfterPage + 1;
    const int64_t first = firstPageSelected();
    return first >= 0 ? first : kNoInsertionPoint;
}

void JXPageSelection::select(int64_t location, int64_t length)
{
    const Span span = nonNegativePart(location, length);
    // The flags must reach span.end before the fills below form iterators up to it. An empty span
    // ends at 0, so a length of 0 just clears the selection.
    makeFit(size_t(span.end));
    std::fill(m_flags.begin(), m_flags.end(), 0);
    std::fill(m_flags.begin() + span.first, m_flags.begin() + span.end, 1);
    m_hasOverlayToggleSelection = false;
    m_hasGapSelection = false;
}

void JXPageSelection::toggleSelect(int64_t location, int64_t length)
{
    const Span span = nonNegativePart(location, length);
    makeFit(size_t(span.end));
    // Works on the stored byte, not on what selectsPage() reads, so an active toggle range goes on
    // inverting the result.
    for (int64_t i = span.first; i < span.end; ++i)
        m_flags[size_t(i)] = m_flags[size_t(i)] ? 0 : 1;
}

void JXPageSelection::clear()
{
    // Pages inside a toggle range that is still active read as selected once their flags are 0.
    std::fill(m_flags.begin(), m_flags.end(), 0);
    m_hasGapSelection = false;
    m_gapSelectedAfterPage = -1;
}

void JXPageSelection::selectGapAfter(int64_t page)
{
    m_hasOverlayToggleSelection = false;
    m_hasGapSelection = true;
    m_gapSelectedAfterPage = page;
}

void JXPageSelection::shiftSelectTo(JXSignedRange hit)
{
    const int64_t target = hit.location;
    const bool onPage = hit.length == JXSignedRange::kPageHit;
    const auto selectPages = [this](int64_t from, int64_t through) { select(from, through - from + 1); };
    // Read with the toggle range still active, so the extension starts from what the user sees
    // selected.
    const int64_t first = firstPageSelected();
    if (first < 0) {
        const int64_t gap = m_gapSelectedAfterPage;
        if (!m_hasGapSelection) {
            // With neither a page nor a gap to extend from, the hit itself becomes the selection.
            if (onPage)
                select(target, 1);
            else
                selectGapAfter(target);
        } else if (onPage) {
            // From the gap after page 4, a hit on page 2 selects 2 to 4 and a hit on page 7
            // selects 5 to 7. Two equal gaps have no pages between them and match none of the
            // branches.
            if (gap >= target)
                selectPages(target, gap);
            else
                selectPages(gap + 1, target);
        } else if (gap > target) {
            // The pages between the two gaps: page `target` lies before the gap after it.
            selectPages(target + 1, gap);
        } else if (gap < target) {
            selectPages(gap + 1, target);
        }
    } else if (first > target) {
        // The last page is looked up before select() clears the flags. With 5 to 8 selected, page
        // 3 gives 3 to 8, and the gap after page 3 gives 4 to 8.
        selectPages(onPage ? target : target + 1, lastPageSelected());
    } else {
        // The first page is the fixed end, so this can also shrink: with 5 to 8 selected, a hit on
        // 6 leaves 5 to 6.
        selectPages(first, target);
    }
    m_hasOverlayToggleSelection = false;
}

void JXPageSelection::overlayToggleSelect(Range range)
{
    // Only the range is replaced, so a drag can move it repeatedly without disturbing the stored
    // flags.
    m_hasOverlayToggleSelection = true;
    m_overlayToggleSelection = range;
    m_hasGapSelection = false;
}

void JXPageSelection::storeOverlayToggleSelect()
{
    if (!m_hasOverlayToggleSelection)
        return;
    // Read as signed, the way selectsPage() wraps: a range that starts at the page before the
    // first toggles from page 0 on.
    const int64_t location = int64_t(m_overlayToggleSelection.location);
    const uint64_t length = m_overlayToggleSelection.length;
    toggleSelect(location,
                 length > uint64_t(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max() : int64_t(length));
    // If the range stayed active it would invert the flags just flipped, and the pages would read
    // as they did before.
    m_hasOverlayToggleSelection = false;
}

void JXPageSelection::makeFit(size_t count)
{
    if (m_flags.size() < count)
        m_flags.resize(count, 0);
}

void JXPageSelection::setDragHighlightLocation(int64_t location)
{
    m_hasDragHighlight = true;
    m_dragHighlightLocation = location;
}

void JXPageSelection::clearDragHighlightLocation() { m_hasDragHighlight = false; }
