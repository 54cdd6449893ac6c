// The text view's answers that a rectangular text view takes from its line rectangles: which
// character lies under a point, where the caret is, what to scroll to and where moving up or
// down lands, here taken from the line paths.
#include "JXTextView.h"

#include "JXGraphicsUtil.h"

#include <QPainter>
#include <QPolygonF>
#include <QTextLayout>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace {

// The search loops compare squared distances with this starting value, so it stands for a distance
// of 10,000 units.
constexpr float kFarAway = 100000000.0f;

// The band of a line on its path: from `from` to `to` along it, between the offsets `lower` and
// `upper`, through every segment start in between so that it bends with the path.
QPolygonF bandOnPath(const JXBezierPathFlattener &path, float from, float to, float lower, float upper)
{
    // The last segment is kept at or after the first, so a `to` that falls before `from` yields a
    // plain quad on one segment rather than a walk backwards.
    const int first = path.lineSegmentAtDistance(from);
    const int last = std::max(first, path.lineSegmentAtDistance(to));
    QPolygonF band;
    band << path.pointAtDistance(from, first, lower, true);
    // With segments starting at 0, 40 and 90 and a band from 10 to 100, the lower edge gets points
    // at 10, 40, 90 and 100.
    for (int s = first + 1; s <= last; ++s)
        band << path.pointAtDistance(path.lineSegment(s).startDistance, s, lower, true);
    band << path.pointAtDistance(to, last, lower, true);
    band << path.pointAtDistance(to, last, upper, true);
    // The upper edge is walked in the opposite direction, so that the outline runs round the band;
    // walked forwards, its two edges would cross and the odd-even test would miss part of the
    // inside.
    for (int s = last; s > first; --s)
        band << path.pointAtDistance(path.lineSegment(s).startDistance, s, upper, true);
    band << path.pointAtDistance(from, first, upper, true);
    band << band.first();
    return band;
}

} // namespace

// Clamps the index to the text and asks for the empty range there. Callers add the rectangle's
// width to its x to get the caret's distance along the path, so a zero-wide result stands at its
// own x.
std::optional<QRectF> JXTextView::caretRectAt(int index)
{
    if (!m_textStorage)
        return std::nullopt;
    const int length = m_layoutManager.numberOfGlyphs();
    index = std::clamp(index, 0, length);
    QList<QRectF> rects = m_layoutManager.rectArrayForGlyphRange({index, 0});
    // The length test keeps an empty text out of this branch, where `length - 1` would be a
    // negative index.
    if (rects.isEmpty() && index == length && length > 0) {
        // The end of a text that does not end in a paragraph break belongs to its last line.
        const QList<QRectF> last = m_layoutManager.rectArrayForGlyphRange({length - 1, 1});
        if (last.isEmpty())
            return std::nullopt;
        return QRectF(last.first().right(), last.first().y(), 0, last.first().height());
    }
    if (rects.isEmpty())
        return std::nullopt;
    return rects.first();
}

JXGlyphRange JXTextView::rangeForLineAtPointOrNot(QPointF point, bool *inside)
{
    const JXGlyphRange none{kNotFound, kNotFound};
    if (inside)
        *inside = false;
    if (!m_textStorage)
        return none;
    // Has to come before the layout is read, since it drops paths and layout built for an earlier
    // frame.
    initPaths();
    const std::vector<JXLayoutManager::LineFragment> fragments = m_layoutManager.lineFragments();
    for (const JXLayoutManager::LineFragment &fragment : fragments) {
        // A line's path is looked up by the top of the line. The first line without one ends the
        // whole search, and later lines are not tried.
        JXBezierPathFlattener *path = m_path ? m_path->pathForYLocation(float(fragment.rect.y())) : nullptr;
        if (!path)
            return none;
        QList<QRectF> rects = m_layoutManager.rectArrayForGlyphRange(fragment.range);
        if (rects.isEmpty())
            rects.append(QRectF(fragment.rect.x(), fragment.rect.y(), 0, fragment.rect.height()));
        const QRectF r = rects.first().adjusted(0.01, 0.01, -0.01, -0.01);
        const float x = float(r.x());
        const float w = float(r.width());
        const float h = float(r.height());
        const QPolygonF band = bandOnPath(*path, x, x + w, 0, -(h + 1.0f));
        // All three probes are tried on one line before the next line is looked at, so where the
        // bands of two lines overlap the earlier fragment wins, even if only a shifted probe hit
        // it.
        for (const QPointF probe : {point, point + QPointF(0.5, 0), point + QPointF(0.5, 0.5)}) {
            if (band.containsPoint(probe, Qt::OddEvenFill)) {
                if (inside)
                    *inside = true;
                return fragment.range;
            }
        }
    }
    return none;
}

int JXTextView::characterLocationAtPointOrNot(QPointF point, float *distance)
{
    if (!m_textStorage)
        return -1;
    initPaths();
    const int length = m_layoutManager.numberOfGlyphs();
    bool inside = false;
    JXGlyphRange range = rangeForLineAtPointOrNot(point, &inside);
    // Off every line the search covers the whole text, one rectangle query per glyph, so a miss
    // costs more than a hit on a long text.
    if (!inside)
        range = {0, length};
    float best = kFarAway;
    int bestIndex = -1;
    // An empty text still runs the loop once, with the empty range at 0, so that the rectangle of
    // its one empty line can be measured.
    const bool empty = length == 0;
    const int stop = empty ? 1 : range.end();
    for (int i = empty ? 0 : range.location; i < stop; ++i) {
        const QList<QRectF> rects = m_layoutManager.rectArrayForGlyphRange({i, empty ? 0 : 1});
        if (rects.isEmpty())
            continue;
        const QRectF r = rects.first();
        JXBezierPathFlattener *path = m_path ? m_path->pathForYLocation(float(r.y())) : nullptr;
        if (!path)
            return ~bestIndex;
        const float x = float(r.x());
        const float right = float(r.x() + r.width());
        const float h = float(r.height());
        // Each side of the glyph takes its own path segment, so a glyph that straddles a bend gets
        // a box that follows both directions.
        const int s0 = path->lineSegmentAtDistance(x);
        const int s1 = path->lineSegmentAtDistance(right);
        // The corners run from the baseline at the left (a) up to the top (b), across (c) and down
        // to the baseline at the right (d). So a-b is the leading edge and c-d the trailing one.
        const QPointF a = path->pointAtDistance(x, s0, 0, true);
        const QPointF b = path->pointAtDistance(x, s0, -h, true);
        const QPointF c = path->pointAtDistance(right, s1, -h, true);
        const QPointF d = path->pointAtDistance(right, s1, 0, true);
        const QPolygonF glyph{a, b, c, d, a};
        if (glyph.containsPoint(point, Qt::OddEvenFill)) {
            if (distance) {
                // The fraction comes from the distances to the two edges: 3 from the leading and 9
                // from the trailing gives 3 / 12 = 0.25. The sum is tested to avoid dividing by
                // zero.
                const double dA = JXGraphicsUtil::distanceToLineFrom(a, b, point);
                const double dB = JXGraphicsUtil::distanceToLineFrom(c, d, point);
                *distance = dA + dB > 0 ? float(dA / (dA + dB)) : 0.0f;
            }
            return i;
        }
        const float cx = (float(a.x()) + float(b.x()) + float(c.x()) + float(d.x())) / 4;
        const float cy = (float(a.y()) + float(b.y()) + float(c.y()) + float(d.y())) / 4;
        const float dx = float(point.x()) - cx;
        const float dy = float(point.y()) - cy;
        const float squared = dx * dx + dy * dy;
        // The first glyph measured is taken however far away it is; after that only a strictly
        // nearer one replaces it, so the earlier glyph wins a tie.
        if (bestIndex < 0 || squared < best) {
            best = squared;
            bestIndex = i;
            // Overwritten each time a nearer glyph turns up. The root is taken only here, as
            // squares are enough for comparing.
            if (distance)
                *distance = std::sqrt(squared);
        }
    }
    return ~bestIndex;
}

int JXTextView::characterLocationAtPoint(QPointF point)
{
    // A miss comes back as a complement, so -6 is turned into index 5 by a second complement; an
    // exact hit passes through unchanged.
    const int found = characterLocationAtPointOrNot(point, nullptr);
    return found < 0 ? ~found : found;
}

// Works on the layout's flat rectangles, not on the paths, because moving up and down builds its
// probe point from line fragment rectangles.
int JXTextView::characterLocationAtRectPoint(QPointF point)
{
    if (!m_textStorage)
        return -1;
    initPaths();
    const int length = m_layoutManager.numberOfGlyphs();
    JXGlyphRange range{0, length};
    for (const JXLayoutManager::LineFragment &fragment : m_layoutManager.lineFragments()) {
        const QList<QRectF> rects = m_layoutManager.rectArrayForGlyphRange(fragment.range);
        // A line holding the point narrows the search to its own glyphs. Otherwise the range stays
        // the whole text and the nearest glyph of any line may win.
        if (!rects.isEmpty() && rects.first().contains(point)) {
            range = fragment.range;
            break;
        }
    }
    const bool empty = length == 0;
    float best = kFarAway;
    int bestIndex = -1;
    const int stop = empty ? 1 : range.end();
    for (int i = empty ? 0 : range.location; i < stop; ++i) {
        QRectF r;
        if (!empty) {
            const QList<QRectF> rects = m_layoutManager.rectArrayForGlyphRange({i, 1});
            if (rects.isEmpty())
                continue;
            r = rects.first();
        }
        // For a glyph from x 10 to 20, a point at 14 gives the index before it and one at 16 the
        // index after it.
        if (r.contains(point))
            return point.x() > r.center().x() ? i + 1 : i;
        // Outside the glyphs, nearness is measured to the left edge at mid-height, the place where
        // a caret before the glyph would stand.
        const float dx = float(point.x()) - float(r.x());
        const float dy = float(point.y()) - float(r.center().y());
        const float squared = dx * dx + dy * dy;
        if (squared < best) {
            best = squared;
            // A point exactly on the left edge stays before the glyph; anything to the right of it
            // goes after.
            bestIndex = dx > 0 ? i + 1 : i;
        }
    }
    return bestIndex;
}

QPointF JXTextView::locationForGlyphRange(JXGlyphRange range)
{
    initPaths();
    const QPointF start = m_path ? m_path->pointAtDistance(0, 0) : QPointF();
    const int length = m_textStorage ? m_layoutManager.numberOfGlyphs() : 0;
    if (length == 0)
        return start;
    // A range that starts or ends beyond the text is replaced by the last glyph, so the glyph
    // queries below get a valid index.
    if (range.location >= length || range.end() > length)
        range = {length - 1, 1};
    const QRectF fragment = m_layoutManager.lineFragmentRectForGlyphAtIndex(range.location);
    const QList<QRectF> rects = m_layoutManager.rectArrayForGlyphRange(range);
    JXBezierPathFlattener *path = m_path && !rects.isEmpty() ? m_path->pathForYLocation(float(fragment.y())) : nullptr;
    if (rects.isEmpty() || rects.first().width() < 0 || !path)
        return start;
    // The glyph's start within its line plus the width of the range's first rectangle: a glyph at
    // 30 that is 8 wide gives the path distance 38.
    const float distance = float(m_layoutManager.locationForGlyphAtIndex(range.location).x() + rects.first().width());
    return path->pointAtDistance(distance, path->lineSegmentAtDistance(distance));
}

QPointF JXTextView::rectLocationForGlyphRange(JXGlyphRange range)
{
    const int length = m_textStorage ? m_layoutManager.numberOfGlyphs() : 0;
    if (length == 0)
        return {};
    initPaths();
    // An index at the end of the text is answered with the place of the last glyph, as there is no
    // glyph at the end itself.
    if (range.location >= length || range.end() > length)
        range = {length - 1, 1};
    const QList<QRectF> rects = m_layoutManager.rectArrayForGlyphRange(range);
    if (rects.isEmpty() || rects.first().width() < 0)
        return {};
    return m_layoutManager.locationForGlyphAtIndex(range.location);
}

// Flips y within the bounds, adds the frame's origin, then turns. In an unturned frame at (100,
// 50), 80 high, the point (10, 20) becomes (10, 60) and then (110, 110).
QPointF JXTextView::convertToSuperview(QPointF point) const
{
    const QRectF b = bounds();
    const QPointF flipped(point.x(), b.y() + b.height() - (point.y() - b.y()));
    const QPointF placed = flipped + m_frame.topLeft();
    if (m_frameRotation == 0)
        return placed;
    // QTransform applies the call made last first: the point is moved so that the frame's origin
    // is at zero, turned there, and moved back.
    QTransform turn;
    turn.translate(m_frame.x(), m_frame.y());
    turn.rotate(m_frameRotation);
    turn.translate(-m_frame.x(), -m_frame.y());
    return turn.map(placed);
}

// Undoes convertToSuperview in the reverse order: turn back, subtract the frame's origin, flip.
// The flip is its own inverse, so the same formula serves both ways.
bool JXTextView::hitTest(QPointF superviewPoint) const
{
    QPointF p = superviewPoint;
    if (m_frameRotation != 0) {
        QTransform unturn;
        unturn.translate(m_frame.x(), m_frame.y());
        unturn.rotate(-m_frameRotation);
        unturn.translate(-m_frame.x(), -m_frame.y());
        p = unturn.map(p);
    }
    p -= m_frame.topLeft();
    const QRectF b = bounds();
    p.setY(b.y() + b.height() - (p.y() - b.y()));
    return b.contains(p);
}

// Uses the nearest character, so a point beside the text counts as inside when the character
// nearest to it is in the range. An empty range contains nothing.
bool JXTextView::rangeContainsPoint(JXGlyphRange range, QPointF point)
{
    const int index = characterLocationAtPoint(point);
    return index >= range.location && index < range.end();
}

QPainterPath JXTextView::computeCursorPath()
{
    // The drop indicator goes first, so during a drag a caret shows even while a non-empty
    // selection would otherwise suppress it.
    int index = m_drawInsertionPointOnDrag;
    if (index < 0) {
        if (m_selectedRange.length != 0)
            return {};
        index = m_selectedRange.location;
    }
    initPaths();
    const std::optional<QRectF> rect = caretRectAt(index);
    if (!rect || !m_path)
        return {};
    JXBezierPathFlattener *path = m_path->pathForYLocation(float(rect->y()));
    if (!path)
        return {};
    // Cut to a whole number: a caret at 37.8 is drawn at distance 37.
    const float t = float(int(rect->x() + rect->width()));
    const int s = path->lineSegmentAtDistance(t);
    // How far the line's bottom lies below its baseline. With the top at 20, a height of 16 and
    // the baseline at 32 it is 4, so a caret 16 high runs from 4 below the baseline to 12 above.
    // The shift cancels the one already in the path's start point.
    const float o = path->yOffset() + path->yLocation() + pathShift() - float(path->pointAtDistance(0, 0).y());
    QPainterPath caret;
    caret.moveTo(path->pointAtDistance(t, s, o, true));
    caret.lineTo(path->pointAtDistance(t, s, o - float(rect->height()), true));
    return caret;
}

void JXTextView::drawMarkedText(QPainter &painter, const QColor &color, const QColor &background)
{
    if (m_markedText.isEmpty() || !m_textStorage)
        return;
    initPaths();
    // Follows the selection's start, not the drop indicator. Clamping keeps a selection that
    // reaches past a shortened text usable.
    const int index = std::clamp(m_selectedRange.location, 0, m_layoutManager.numberOfGlyphs());
    const std::optional<QRectF> rect = caretRectAt(index);
    JXBezierPathFlattener *path = rect && m_path ? m_path->pathForYLocation(float(rect->y())) : nullptr;
    if (!path)
        return;
    // Composed in the font typing would insert it with: the run before the caret's.
    const QTextCharFormat format = m_layoutManager.formatAtGlyph(std::max(0, index - 1));
    QTextLayout layout(m_markedText, QFont(JXLayoutManager::layoutFont(format), JXLayoutManager::layoutDevice()),
                       JXLayoutManager::layoutDevice());
    QTextLayout::FormatRange underline;
    underline.start = 0;
    underline.length = int(m_markedText.size());
    underline.format.setFontUnderline(true);
    underline.format.setForeground(color);
    layout.setFormats({underline});
    // Without wrapping, the single createLine below takes the whole composed text.
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setUseDesignMetrics(true);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    if (!line.isValid())
        return;
    const float t = float(rect->x() + rect->width());
    // The caret after a full line stands at the path's very end, which is no reason to wrap.
    const QPointF baseline = path->pointAtDistance(t, path->lineSegmentAtDistance(t), 0, true);
    // A text layout is drawn from its top left corner, so the ascent is taken off to put its
    // baseline on the path. Only the starting point follows the path; the composed text itself
    // runs horizontally.
    const QPointF topLeft(baseline.x(), baseline.y() - line.ascent());
    painter.save();
    // Maps y to height - y, matching the mirrored drawing of the text; the restore below undoes
    // it.
    if (m_reflectVertically) {
        painter.translate(0, bounds().height());
        painter.scale(1, -1);
    }
    // Must be filled before the text is drawn, or the box would cover it.
    painter.fillRect(QRectF(topLeft, QSizeF(line.naturalTextWidth(), line.height())), background);
    painter.setPen(color);
    layout.draw(&painter, topLeft);
    painter.restore();
}

// The off state strokes the same path in the background colour, so blinking needs no redraw of the
// text. Save and restore enclose everything, so the painter's state is unchanged even when there
// is no caret.
void JXTextView::drawInsertionPoint(QPainter &painter, const QColor &color, bool on, const QColor &background)
{
    painter.save();
    if (m_reflectVertically) {
        painter.translate(0, bounds().height());
        painter.scale(1, -1);
    }
    const QPainterPath caret = computeCursorPath();
    if (!caret.isEmpty()) {
        // Keeps partly covered edge pixels out of the stroke; blended edges would leave a trace
        // when the caret is painted over in the background colour.
        painter.setRenderHint(QPainter::Antialiasing, false);
        QPen pen(on ? color : background, kCaretWidth);
        pen.setCapStyle(Qt::FlatCap);
        painter.setPen(pen);
        painter.drawPath(caret);
    }
    painter.restore();
}

void JXTextView::scrollToCursor()
{
    const QPainterPath caret = computeCursorPath();
    if (caret.isEmpty() || !m_scrollHandler)
        return;
    m_scrollHandler(convertToSuperview(caret.boundingRect().center()));
}

void JXTextView::scrollRangeToVisible(JXGlyphRange range, bool askRedisplay)
{
    // Read before the flag is set, so the handler is asked only when no request was waiting. A
    // later call still replaces the range, and the newest one is kept.
    const bool pending = m_hasScrollingRange;
    m_scrollingRange = range;
    m_hasScrollingRange = true;
    if (!pending && askRedisplay && m_needsDisplay)
        m_needsDisplay();
}

// Scrolls at once instead of waiting for the next drawing, to the end of the range's first
// rectangle on its path.
void JXTextView::forceScrollRangeToVisible(JXGlyphRange range)
{
    if (!m_scrollHandler)
        return;
    m_scrollHandler(convertToSuperview(locationForGlyphRange(range)));
}

QPointF JXTextView::scrollOriginToShow(const QRectF &visible, QPointF point)
{
    const QRectF inner =
        visible.adjusted(visible.width() * 0.1, visible.height() * 0.1, -visible.width() * 0.1, -visible.height() * 0.1);
    if (inner.contains(point))
        return visible.topLeft();
    // The axes are handled separately. With a visible area of 100 by 100 at (0, 0), the point
    // (150, 50) moves the origin to (100, 0), while (95, 50), in the margin but still visible,
    // leaves it alone.
    QPointF origin = visible.topLeft();
    if (point.x() < visible.left() || point.x() > visible.right())
        origin.setX(point.x() - visible.width() / 2);
    if (point.y() < visible.top() || point.y() > visible.bottom())
        origin.setY(point.y() - visible.height() / 2);
    return origin;
}

namespace {

// Where a vertical move starts from: the x to keep and the rectangle of the line being left.
struct ReferenceLine {
    int index = 0;
    double x = 0;
    QRectF line;
};

} // namespace

static ReferenceLine referenceLine(JXTextView &view, JXLayoutManager &layout, int index)
{
    ReferenceLine ref;
    ref.index = index;
    ref.x = view.rectLocationForGlyphRange({index, 0}).x();
    const int length = layout.numberOfGlyphs();
    // The end of the text has no glyph of its own, so its line is taken from the last glyph; an
    // empty text asks for glyph 0.
    const int glyph = index >= length ? std::max(0, length - 1) : index;
    ref.line = layout.lineFragmentRectForGlyphAtIndex(glyph);
    return ref;
}

int JXTextView::moveDownLocation()
{
    const int length = m_textStorage ? m_layoutManager.numberOfGlyphs() : 0;
    initPaths();
    const int index = m_drawInsertionPointOnDrag >= 0 ? m_drawInsertionPointOnDrag : m_selectedRange.end();
    const ReferenceLine ref = referenceLine(*this, m_layoutManager, index);
    // For a line with its top at 20 and a height of 16 the probe is at y 38, just inside the line
    // below.
    const int found = characterLocationAtRectPoint(QPointF(ref.x, ref.line.y() + ref.line.height() + 2.0));
    // An answer at or before the index, or -1, means that no line lies below, and the caret goes
    // to the end of the text.
    return found > index ? found : length;
}

int JXTextView::moveUpLocation()
{
    initPaths();
    // A selection is left from its start when moving up, whereas moveDownLocation leaves it from
    // its end.
    const int index = m_drawInsertionPointOnDrag >= 0 ? m_drawInsertionPointOnDrag : m_selectedRange.location;
    const ReferenceLine ref = referenceLine(*this, m_layoutManager, index);
    const int found = characterLocationAtRectPoint(QPointF(ref.x, ref.line.y() - 2.0));
    // Nothing above the first line: the probe finds the reference line itself, at or after
    // the index, and the caret goes to the start.
    return found >= index || found < 0 ? 0 : found;
}
