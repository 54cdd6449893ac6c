#include "KVPDFBaseline.h"
#include "KVPDFBaseline_shared.h"

#include "KVPDFFont.h"
#include "KVPDFTextBlob.h"

#include <algorithm>
#include <cmath>

namespace {

// Characters a lookup may walk: one width each, never past the widths, and never past the
// text (widths beyond it would name positions of the next run).
int64_t measuredCount(const KVPDFTextBlob &blob)
{
    return int64_t(std::min<size_t>(blob.widths.size(), size_t(blob.string.size())));
}

int64_t runStart(const KVPDFTextBlob &blob) { return int64_t(blob.rangeInPageString.location); }

// Where a run starts along its line, in the line frame.
double placeX(const KVPDFTextBlob &blob) { return blob.placeInLine().x(); }
double endX(const KVPDFTextBlob &blob) { return placeX(blob) + double(blob.width); }

// The frame a line's runs share (KVPDFTextBlob::lineFrame).
QTransform frameOf(const KVPDFBaseline::Blobs &blobs) { return blobs.empty() ? QTransform() : blobs.front()->lineFrame(); }

// Grows [first, last] over the units that ride on a glyph it takes part of: a later letter of a
// ligature or the low half of a surrogate pair has no advance of its own, so the glyph's first
// unit and every unit after it without an advance go together. Runs set in their own visual
// order keep their range.
void growOverWholeGlyphs(const KVPDFBaseline::Blobs &blobs, int64_t &first, int64_t &last)
{
    for (const std::shared_ptr<KVPDFTextBlob> &blob : blobs) {
        if (!blob->visualOrder.empty())
            continue;
        const int64_t start = runStart(*blob), count = measuredCount(*blob);
        if (first > start && first < start + count)
            while (first > start && blob->widths[size_t(first - start)] == 0)
                --first;
        if (last >= start && last < start + count)
            while (last + 1 < start + count && blob->widths[size_t(last + 1 - start)] == 0)
                ++last;
    }
}

bool rangeHolds(KVPDFRange range, int64_t position)
{
    return position >= 0 && uint64_t(position) >= range.location && uint64_t(position) - range.location < range.length;
}

// Inside when minX <= x < maxX and minY <= y < maxY, so lines that touch never both answer.
bool pointInRect(QPointF point, const QRectF &rect)
{
    return point.x() >= rect.left() && point.x() < rect.right() && point.y() >= rect.top() && point.y() < rect.bottom();
}

// The width of the font's space in em: its code 32 when that code shows a space and has a
// width of its own (a code outside FirstChar..LastChar only borrows the first width); 0 when
// the font has no space, as fonts that set words apart by moving the pen often have not.
double spaceWidth(const KVPDFFont &font)
{
    if (font.isTwoByte() || font.stringForCode(32) != QLatin1String(" "))
        return 0;
    const std::vector<float> &widths = font.widths();
    if (!widths.empty() && (32 < font.firstChar() || 32 - font.firstChar() >= widths.size()))
        return 0;
    const double width = double(font.glyphWidth(32));
    return std::isfinite(width) && width > 0 ? width : 0;
}

QString rectText(const QRectF &r)
{
    return QStringLiteral("{{%1, %2}, {%3, %4}}").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

} // namespace

// Named, not anonymous: the part files share them (KVPDFBaseline_shared.h).
namespace kvpdf::baseline {

KVPDFRange intersection(KVPDFRange a, KVPDFRange b)
{
    const uint64_t start = std::max(a.location, b.location);
    const uint64_t end = std::min(a.location + a.length, b.location + b.length);
    return end > start ? KVPDFRange{start, end - start} : KVPDFRange{start, 0};
}

KVPDFRange textRange(const KVPDFTextBlob &blob)
{
    return {blob.rangeInPageString.location, std::min<uint64_t>(blob.rangeInPageString.length, uint64_t(blob.string.size()))};
}

void unite(QRectF &into, const QRectF &rect)
{
    if (rect.width() <= 0 || rect.height() <= 0)
        return;
    into = into.isNull() ? rect : into.united(rect);
}

double xScale(const QTransform &m) { return std::abs(m.m11() != 0 ? m.m11() : m.m12()); }

bool sameShow(const KVPDFTextBlob &a, const KVPDFTextBlob &b)
{
    if (a.contentObject != b.contentObject || !(a.dataRange == b.dataRange) || a.placement.size() != b.placement.size())
        return false;
    for (size_t k = 0; k < a.placement.size(); ++k) {
        const KVPDFFormPlacement &p = a.placement[k], &q = b.placement[k];
        if (p.form != q.form || !(p.doRange == q.doRange) || p.drawnFrom != q.drawnFrom)
            return false;
    }
    return true;
}

} // namespace kvpdf::baseline

KVPDFGap KVPDFIntersectGaps(KVPDFGap a, KVPDFGap b)
{
    const float start = std::max(a.location, b.location);
    if (start < KVPDFGapMax(a) && start < KVPDFGapMax(b))
        return {start, std::min(KVPDFGapMax(a) - start, KVPDFGapMax(b) - start)};
    return KVPDFEmptyGap;
}

KVPDFBaseline::KVPDFBaseline(Blobs blobs, KVPDFRange rangeInPageString)
    : m_blobs(std::move(blobs)), m_rangeInPageString(rangeInPageString)
{
}

std::shared_ptr<KVPDFBaseline> KVPDFBaseline::baselineWithBlobs(Blobs blobs, KVPDFRange rangeInPageString)
{
    return std::make_shared<KVPDFBaseline>(std::move(blobs), rangeInPageString);
}

void KVPDFBaseline::setBlobs(Blobs blobs)
{
    m_blobs = std::move(blobs);
    m_boundsCalculated = false;
}

QRectF KVPDFBaseline::bounds()
{
    if (!m_boundsCalculated)
        calculateBounds();
    return m_bounds;
}

void KVPDFBaseline::setBounds(const QRectF &bounds)
{
    m_bounds = bounds;
    m_boundsCalculated = true;
}

void KVPDFBaseline::calculateBounds()
{
    for (size_t i = 1; i < m_blobs.size();) {
        KVPDFTextBlob &blob = *m_blobs[i];
        if (blob.string.isEmpty()) {
            m_blobs.erase(m_blobs.begin() + ptrdiff_t(i));
            continue;
        }
        // Two runs drawn from one place (a Tj repeated for a fake bold, a run and its rewrite)
        // would otherwise share their characters' boxes.
        const KVPDFTextBlob &previous = *m_blobs[i - 1];
        const QPointF place = blob.placeInLine();
        if (place.x() == placeX(previous) && !blob.repeatsPrevious)
            blob.location = blob.lineFrame().inverted().map(QPointF(endX(previous), place.y()));
        ++i;
    }
    m_boundsCalculated = true;
    if (m_blobs.empty()) {
        m_bounds = QRectF();
        return;
    }
    // Measured along the line and across it, in the frame its runs share, from the first run's
    // baseline; a raised or lowered letter read with the line (its own baseline apart) widens
    // it to cover that letter.
    const KVPDFTextBlob &first = *m_blobs.front();
    const QPointF place = first.placeInLine();
    double height = 0, descent = 0, top = 0;
    bool shifted = false;
    for (const std::shared_ptr<KVPDFTextBlob> &blob : m_blobs) {
        double shift = blob->placeInLine().y() - place.y();
        shift = std::isfinite(shift) ? shift : 0;
        shifted = shifted || shift != 0;
        height = std::max(height, double(blob->height()));
        descent = std::min(descent, shift + double(blob->descent));
        top = std::max(top, shift + double(blob->ascent));
    }
    if (shifted)
        height = std::max(height, top - descent);
    const double left = place.x();
    const double right = endX(*m_blobs.back());
    m_bounds = first.lineFrame().inverted().mapRect(QRectF(left, place.y() + descent, right - left, height));
}

bool KVPDFBaseline::hitTest(QPointF point) { return pointInRect(point, bounds()); }

bool KVPDFBaseline::hitTest(QPointF point, double tolerance)
{
    // A line without runs has no place on the page, however far the tolerance reaches.
    const QRectF rect = bounds();
    return !rect.isNull() && pointInRect(point, rect.adjusted(-tolerance, -tolerance, tolerance, tolerance));
}

int64_t KVPDFBaseline::charPositionForPoint(QPointF point) const
{
    const double x = frameOf(m_blobs).map(point).x();
    for (auto it = m_blobs.rbegin(); it != m_blobs.rend(); ++it) {
        const KVPDFTextBlob &blob = **it;
        if (!(placeX(blob) < x))
            continue;
        const int64_t count = measuredCount(blob);
        if (count == 0)
            return runStart(blob) - 1;
        double right = placeX(blob);
        for (int64_t v = 0; v < count; ++v) {
            const int64_t k = blob.glyphOnTheLeft(v);
            right += double(blob.widths[size_t(k)]);
            if (right >= x)
                return runStart(blob) + k;
        }
        return runStart(blob) + blob.glyphOnTheLeft(count - 1);
    }
    return -1;
}

int64_t KVPDFBaseline::charPositionRightOfX(double x) const
{
    for (auto it = m_blobs.rbegin(); it != m_blobs.rend(); ++it) {
        const KVPDFTextBlob &blob = **it;
        if (placeX(blob) > x)
            continue;
        const int64_t count = measuredCount(blob);
        double left = placeX(blob);
        for (int64_t v = 0; v < count; ++v) {
            if (left >= x)
                return runStart(blob) + blob.glyphOnTheLeft(v);
            left += double(blob.widths[size_t(blob.glyphOnTheLeft(v))]);
        }
        return runStart(blob) + count;
    }
    if (!m_blobs.empty() && placeX(*m_blobs.front()) >= x)
        return runStart(*m_blobs.front());
    return KVPDFNotFound;
}

int64_t KVPDFBaseline::charPositionLeftOfX(double x) const
{
    for (auto it = m_blobs.rbegin(); it != m_blobs.rend(); ++it) {
        const KVPDFTextBlob &blob = **it;
        const int64_t count = measuredCount(blob);
        const double firstWidth = count > 0 ? double(blob.widths[size_t(blob.glyphOnTheLeft(0))]) : 0;
        if (placeX(blob) + firstWidth > x)
            continue;
        int64_t last = -1;
        double left = placeX(blob);
        for (int64_t v = 0; v < count; ++v) {
            const int64_t k = blob.glyphOnTheLeft(v);
            if (left < x)
                last = k;
            left += double(blob.widths[size_t(k)]);
        }
        return runStart(blob) + last;
    }
    return KVPDFNotFound;
}

KVPDFRange KVPDFBaseline::charRangeWithinRect(const QRectF &pageRect) const
{
    const QRectF rect = frameOf(m_blobs).mapRect(pageRect);
    if (m_readingOrder) {
        // Characters read in another order than they stand: every one whose left edge lies
        // in the rectangle's stretch of x, from the first read to the last.
        int64_t first = KVPDFNotFound, last = -1;
        for (const std::shared_ptr<KVPDFTextBlob> &blob : m_blobs) {
            double left = placeX(*blob);
            for (int64_t v = 0, count = measuredCount(*blob); v < count; ++v) {
                const int64_t k = blob->glyphOnTheLeft(v);
                if (left >= rect.left() && left < rect.right()) {
                    first = first == KVPDFNotFound ? runStart(*blob) + k : std::min(first, runStart(*blob) + k);
                    last = std::max(last, runStart(*blob) + k);
                }
                left += double(blob->widths[size_t(k)]);
            }
        }
        if (first == KVPDFNotFound)
            return {uint64_t(KVPDFNotFound), 0};
        return {uint64_t(first), uint64_t(last - first + 1)};
    }
    int64_t from = charPositionRightOfX(rect.left());
    int64_t to = charPositionLeftOfX(rect.right());
    if (to == KVPDFNotFound || from == KVPDFNotFound || to < from)
        return {uint64_t(KVPDFNotFound), 0};
    // The box of a range takes whole glyphs; its text takes all the letters the glyphs show.
    growOverWholeGlyphs(m_blobs, from, to);
    return {uint64_t(from), uint64_t(to - from + 1)};
}

KVPDFRange KVPDFBaseline::charRangeMeetingRect(const QRectF &rect) const
{
    const KVPDFRange none{uint64_t(KVPDFNotFound), 0};
    const QRectF box = frameOf(m_blobs).mapRect(rect.normalized());
    if (!std::isfinite(box.left()) || !std::isfinite(box.right()) || !std::isfinite(box.top()) || !std::isfinite(box.bottom())
        || !(box.width() > 0) || !(box.height() > 0))
        return none;
    int64_t first = KVPDFNotFound, last = KVPDFNotFound;
    for (const std::shared_ptr<KVPDFTextBlob> &blob : m_blobs) {
        // A run above or below the box keeps its characters, whatever their x.
        const QPointF place = blob->placeInLine();
        const double low = place.y() + double(std::min(blob->descent, 0.0f));
        const double high = place.y() + double(std::max(blob->ascent, 0.0f));
        if (!(low < box.bottom() && box.top() < high))
            continue;
        const int64_t count = measuredCount(*blob);
        double left = place.x();
        for (int64_t v = 0; v < count; ++v) {
            const int64_t k = blob->glyphOnTheLeft(v);
            const double right = left + double(blob->widths[size_t(k)]);
            // A glyph that only touches the box's edge is not under it; one without width
            // counts where it stands.
            const double from = std::min(left, right), to = std::max(left, right);
            const bool meets = from == to ? box.left() <= from && from < box.right() : from < box.right() && box.left() < to;
            if (meets) {
                const int64_t position = runStart(*blob) + k;
                first = first == KVPDFNotFound ? position : std::min(first, position);
                last = last == KVPDFNotFound ? position : std::max(last, position);
            }
            left = right;
        }
    }
    if (first == KVPDFNotFound)
        return none;
    growOverWholeGlyphs(m_blobs, first, last);
    return {uint64_t(first), uint64_t(last - first + 1)};
}

KVPDFBaseline::Blobs KVPDFBaseline::blobsFromCharPosition(int64_t from, int64_t to) const
{
    if (m_blobs.empty())
        return {};
    const int64_t lineLast = int64_t(m_rangeInPageString.location + m_rangeInPageString.length) - 1;
    to = std::min(to, lineLast);
    if (m_readingOrder) {
        // Ranges do not rise with the runs here: the runs holding any position between.
        const KVPDFRange wanted{uint64_t(std::max<int64_t>(from, 0)), uint64_t(std::max<int64_t>(to - std::max<int64_t>(from, 0) + 1, 0))};
        Blobs found;
        bool holdsFrom = false, holdsTo = false;
        for (const std::shared_ptr<KVPDFTextBlob> &blob : m_blobs) {
            holdsFrom = holdsFrom || rangeHolds(blob->rangeInPageString, from);
            holdsTo = holdsTo || rangeHolds(blob->rangeInPageString, to);
            if (kvpdf::baseline::intersection(wanted, blob->rangeInPageString).length > 0)
                found.push_back(blob);
        }
        return holdsFrom && holdsTo && from <= to ? found : Blobs();
    }
    auto holding = [this](int64_t position) {
        return std::find_if(m_blobs.begin(), m_blobs.end(),
                            [position](const std::shared_ptr<KVPDFTextBlob> &blob) { return rangeHolds(blob->rangeInPageString, position); });
    };
    const auto first = holding(from);
    const auto last = holding(to);
    if (first == m_blobs.end() || last == m_blobs.end() || last < first)
        return {};
    return Blobs(first, last + 1);
}

QRectF KVPDFBaseline::rectForRangeInPageString(KVPDFRange range) const
{
    if (range.length == 0)
        return QRectF();
    QRectF rect;
    for (const std::shared_ptr<KVPDFTextBlob> &blob :
         blobsFromCharPosition(int64_t(range.location), int64_t(range.location + range.length) - 1))
        kvpdf::baseline::unite(rect, blob->rectForRangeInPageString(range));
    return rect;
}

QRectF KVPDFBaseline::rectForClearingRange(KVPDFRange range)
{
    bounds();
    QRectF rect;
    for (const std::shared_ptr<KVPDFTextBlob> &blob : m_blobs) {
        const KVPDFRange part = kvpdf::baseline::intersection(range, blob->rangeInPageString);
        if (part.length > 0)
            kvpdf::baseline::unite(rect, blob->rectForRangeInPageString(part));
    }
    return rect;
}

QRectF KVPDFBaseline::rectForClearing() { return rectForClearingRange(m_rangeInPageString); }

std::shared_ptr<KVPDFBaseline> KVPDFBaseline::splitBaselineAtXPos(double x)
{
    size_t rightStart = m_blobs.size();
    while (rightStart > 0 && !(endX(*m_blobs[rightStart - 1]) < x))
        --rightStart;
    if (rightStart == m_blobs.size())
        return nullptr;
    return splitAtIndex(rightStart);
}

std::shared_ptr<KVPDFBaseline> KVPDFBaseline::splitBaselineAtBlob(const KVPDFTextBlob *blob)
{
    const auto it = std::find_if(m_blobs.begin(), m_blobs.end(),
                                 [blob](const std::shared_ptr<KVPDFTextBlob> &b) { return b.get() == blob; });
    if (it == m_blobs.end())
        return nullptr;
    // The run itself stays: the new line starts after it.
    const size_t rightStart = size_t(it - m_blobs.begin()) + 1;
    if (rightStart >= m_blobs.size())
        return nullptr;
    return splitAtIndex(rightStart);
}

std::shared_ptr<KVPDFBaseline> KVPDFBaseline::splitAtIndex(size_t index)
{
    if (m_readingOrder) {
        // Each part's stretch of the line's characters, from its first read to its last; a
        // repeated run shares the range of the run it repeats and adds nothing.
        const auto stretch = [](Blobs::const_iterator from, Blobs::const_iterator to) {
            uint64_t start = UINT64_MAX, end = 0;
            for (auto it = from; it != to; ++it) {
                const KVPDFRange range = (*it)->rangeInPageString;
                if (range.length == 0 || (*it)->repeatsPrevious)
                    continue;
                start = std::min(start, range.location);
                end = std::max(end, range.location + range.length);
            }
            return start < end ? KVPDFRange{start, end - start} : KVPDFRange{0, 0};
        };
        const auto cut = m_blobs.begin() + ptrdiff_t(index);
        for (auto a = m_blobs.begin(); a != cut; ++a)
            for (auto b = cut; b != m_blobs.end(); ++b)
                if (kvpdf::baseline::sameShow(**a, **b))
                    return nullptr;
        const KVPDFRange left = stretch(m_blobs.begin(), cut), right = stretch(cut, m_blobs.end());
        if (left.length > 0 && right.length > 0) {
            if (left.location < right.location + right.length && right.location < left.location + left.length)
                return nullptr;
            auto split = baselineWithBlobs(Blobs(cut, m_blobs.end()), right);
            m_blobs.erase(cut, m_blobs.end());
            split->m_readingOrder = true;
            // The part read last ends where the line did and keeps its break; the one read
            // first needs its own.
            const bool rightReadLast = right.location > left.location;
            split->m_needsNewline = rightReadLast ? m_needsNewline : true;
            m_needsNewline = rightReadLast || m_needsNewline;
            m_rangeInPageString = left;
            m_boundsCalculated = false;
            return split;
        }
    }
    Blobs right(m_blobs.begin() + ptrdiff_t(index), m_blobs.end());
    m_blobs.erase(m_blobs.begin() + ptrdiff_t(index), m_blobs.end());
    const uint64_t lineEnd = m_rangeInPageString.location + m_rangeInPageString.length;
    const uint64_t splitAt = std::clamp(right.front()->rangeInPageString.location, m_rangeInPageString.location, lineEnd);
    auto split = baselineWithBlobs(std::move(right), {splitAt, lineEnd - splitAt});
    // A line cut before holds no line break either, so the part after this cut must bring
    // its own or its text would run into the next line's.
    split->m_needsNewline = m_needsNewline;
    split->m_readingOrder = m_readingOrder;
    m_rangeInPageString.length = splitAt - m_rangeInPageString.location;
    m_boundsCalculated = false;
    m_needsNewline = true;
    return split;
}

void KVPDFBaseline::addBaselineBlobsToPageString(KVPDFPageString &newString, const KVPDFPageString &oldString)
{
    const qsizetype spaces = oldString.text.count(QLatin1Char(' '));
    const double spaceRatio = oldString.isEmpty() ? 0 : double(spaces) / double(oldString.size());
    const qsizetype lineStart = newString.size();
    KVPDFTextBlob *previous = nullptr;
    Blobs inOrder = m_blobs;
    // A line read in another order than its runs stand is copied in the order it is read; a
    // repeated run keeps the run it repeats by its side.
    if (m_readingOrder)
        std::stable_sort(inOrder.begin(), inOrder.end(), [](const auto &a, const auto &b) {
            return a->rangeInPageString.location < b->rangeInPageString.location;
        });
    for (const std::shared_ptr<KVPDFTextBlob> &blob : inOrder) {
        if (blob->repeatsPrevious && previous) {
            blob->rangeInPageString = kvpdf::baseline::textRange(*previous);
            continue;
        }
        const KVPDFPageString part = oldString.substring(qsizetype(blob->rangeInPageString.location),
                                                         qsizetype(std::min<uint64_t>(blob->rangeInPageString.length, uint64_t(oldString.size()))));
        // Text set without spaces (each word its own run) gets one where the runs stand a
        // space apart, so words do not run together.
        // A space the search text already put there (a word break) is not doubled.
        const bool blank = !newString.isEmpty() && newString.text.back().isSpace();
        if (previous && !blank && spaceRatio < 0.05 && !blob->string.isEmpty() && blob->width > 0) {
            const double averageWidth = double(blob->width) / double(blob->string.size());
            const double gap = m_readingOrder ? std::max(placeX(*blob) - endX(*previous), placeX(*previous) - endX(*blob))
                                              : placeX(*blob) - endX(*previous);
            if (gap / averageWidth > 0.18) {
                newString.appendPlain(QStringLiteral(" "));
                previous->rangeInPageString.length += 1;
            }
        }
        const qsizetype at = newString.size();
        newString.append(part);
        blob->rangeInPageString = {uint64_t(at), uint64_t(part.size())};
        previous = blob.get();
    }
    if (m_needsNewline) {
        if (!newString.isEmpty() && newString.text.back().isSpace()) {
            newString.text.back() = QLatin1Char('\n');
        } else {
            newString.appendPlain(QStringLiteral("\n"));
            if (previous)
                previous->rangeInPageString.length += 1;
        }
        m_needsNewline = false;
    }
    m_rangeInPageString = {uint64_t(lineStart), uint64_t(newString.size() - lineStart)};
}

double KVPDFBaseline::emAlongLine(const KVPDFTextBlob &run)
{
    const double em = std::fabs(double(run.TfontSize) * double(run.ThorizontalScaling)) * kvpdf::baseline::xScale(run.textMatrix)
        * kvpdf::baseline::xScale(run.CTM);
    return std::isfinite(em) && em > 0 ? em : 0;
}

double KVPDFBaseline::wordBreakGap(const KVPDFTextBlob &run)
{
    const double space = run.font ? spaceWidth(*run.font) : 0;
    return (space > 0 ? kWordBreakSpaceFraction * space : kWordBreakEm) * emAlongLine(run);
}

double KVPDFBaseline::leaderBreakGap(const KVPDFTextBlob &run)
{
    const double space = run.font ? spaceWidth(*run.font) : 0;
    return (space > 0 ? kLeaderBreakSpaceFraction * space : kLeaderBreakEm) * emAlongLine(run);
}

bool KVPDFBaseline::isLeaderPair(QChar before, QChar after) { return kvpdf::leader::isLeaderPair(before, after); }

bool KVPDFBaseline::isWordBreak(const KVPDFTextBlob &left, const KVPDFTextBlob &right)
{
    if (left.string.isEmpty() || right.string.isEmpty() || left.string.back().isSpace() || right.string.front().isSpace())
        return false;
    // Runs of two directions belong to two lines, and slanted text is judged by no line: they
    // always part.
    const Way way = wayOf(left);
    if (way == Way::Slanted || way != wayOf(right))
        return true;
    if (!(left.width > 0))
        return false;
    const bool backwards = way == Way::Left;
    const double gap = backwards ? left.location.x() - right.maxX() : placeX(right) - endX(left);
    const double em = emAlongLine(left);
    if (!std::isfinite(gap) || em <= 0)
        return false;
    // A run that starts well inside the one before it is no continuation of its word: runs set
    // over one another, or a line's text drawn again over its end. A letter raised or lowered
    // beside its word may be kerned under the one before (the TeX logo's A under its L).
    if (gap < -kWordBreakOverlapEm * em && left.placeInLine().y() == right.placeInLine().y())
        return true;
    return gap > (isLeaderPair(left.string.back(), right.string.front()) ? leaderBreakGap(left) : wordBreakGap(left));
}

bool KVPDFBaseline::isUpright(const KVPDFTextBlob &run)
{
    const QTransform m = run.textMatrix * run.CTM;
    return m.m11() > 0 && std::fabs(m.m12()) <= 0.01 * m.m11();
}

bool KVPDFBaseline::facesLeft(const KVPDFTextBlob &run)
{
    const QTransform m = run.textMatrix * run.CTM;
    return m.m11() < 0 && std::fabs(m.m12()) <= 0.01 * -m.m11();
}

KVPDFBaseline::Way KVPDFBaseline::wayOf(const KVPDFTextBlob &run)
{
    if (isUpright(run))
        return Way::Right;
    if (facesLeft(run))
        return Way::Left;
    if (run.isQuarterTurned())
        return (run.textMatrix * run.CTM).m12() > 0 ? Way::Up : Way::Down;
    return Way::Slanted;
}

bool KVPDFBaseline::repeatsRun(const KVPDFTextBlob &previous, const KVPDFTextBlob &run)
{
    const Way way = wayOf(run);
    if (run.string.isEmpty() || run.string != previous.string || way == Way::Slanted || way != wayOf(previous))
        return false;
    const double em = emAlongLine(previous);
    const double shift = std::fabs(placeX(run) - placeX(previous));
    return std::isfinite(shift) && shift <= kRepeatShiftEm * em
           && std::fabs(double(run.width) - double(previous.width)) <= kRepeatShiftEm * em;
}

KVPDFGap KVPDFBaseline::findFirstGapOfWidth(float width)
{
    bounds();
    for (size_t i = 0; i + 1 < m_blobs.size(); ++i) {
        const float edge = float(endX(*m_blobs[i]));
        const float gap = float(placeX(*m_blobs[i + 1])) - edge;
        if (gap >= width)
            return {edge, gap};
    }
    return KVPDFEmptyGap;
}

KVPDFGap KVPDFBaseline::findGapInGap(KVPDFGap gap, float width)
{
    const double gapEnd = double(KVPDFGapMax(gap));
    const QRectF along = frameOf(m_blobs).mapRect(bounds());
    if (!(gapEnd - double(width) < along.right() && along.left() < gapEnd))
        return gap;
    const KVPDFGap own = findFirstGapOfWidth(width);
    return KVPDFIsEmptyGap(own) ? KVPDFEmptyGap : KVPDFIntersectGaps(gap, own);
}

QString KVPDFBaseline::description() const
{
    return QStringLiteral("KVPDFBaseline {%1, %2} %3")
        .arg(m_rangeInPageString.location)
        .arg(m_rangeInPageString.length)
        .arg(rectText(m_bounds));
}
