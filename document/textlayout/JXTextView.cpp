#include "JXTextView.h"

#include <QTransform>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QPolygonF>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextCursor>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Lays the lines of a text one after another, each at the width it is asked for, as a plain
// rectangular layout would: the simulation the baseline rule measures lines with.
class LineWalker {
public:
    struct Line {
        double height = 0;
        double ascent = 0;
        int end = 0;       // the first character after the line
        double before = 0; // the paragraph's space above its first line
        double after = 0;  // the paragraph's space below its last line
    };

    explicit LineWalker(QTextDocument *document) : m_block(document->begin()) { }

    // Lays the next line at `width`; asking again with another width lays it again.
    Line peek(double width)
    {
        if (!m_block.isValid())
            return {0, 0, std::numeric_limits<int>::max()};
        if (!m_layout) {
            m_layout = JXLayoutManager::makeBlockLayout(m_block);
            m_kernSums = JXLayoutManager::kernSums(*m_layout);
            m_layout->beginLayout();
        }
        if (!m_line.isValid())
            m_line = m_layout->createLine();
        const JXLayoutManager::ParagraphSpacing spacing =
            JXLayoutManager::paragraphSpacing(m_block.blockFormat(), m_block.blockNumber() == 0);
        if (!m_hasWidth || width != m_width) {
            const double indents = spacing.headIndentOfLine(m_line.lineNumber()) + spacing.tailIndent;
            JXLayoutManager::setLineWidth(m_line, std::max(0.0, width - indents), *m_layout, m_kernSums);
            m_width = width;
            m_hasWidth = true;
        }
        const int blockLength = std::max(0, m_block.length() - 1);
        const bool endsBlock = m_line.textStart() + m_line.textLength() >= blockLength;
        const bool last = !m_block.next().isValid();
        return {m_line.height(), m_line.ascent(),
                m_block.position() + m_line.textStart() + m_line.textLength() + (endsBlock && !last ? 1 : 0),
                m_line.lineNumber() == 0 ? spacing.before : 0.0, endsBlock ? spacing.after : 0.0};
    }

    // Moves past the line peek laid last.
    void consume()
    {
        const int blockLength = std::max(0, m_block.length() - 1);
        const bool endsBlock = m_line.textStart() + m_line.textLength() >= blockLength;
        m_line = QTextLine();
        m_hasWidth = false;
        if (endsBlock) {
            m_layout->endLayout();
            m_layout.reset();
            m_block = m_block.next();
        }
    }

private:
    QTextBlock m_block;
    std::unique_ptr<QTextLayout> m_layout;
    std::vector<double> m_kernSums;
    QTextLine m_line;
    double m_width = 0;
    bool m_hasWidth = false;
};

constexpr double kSameY = 0.01;

// Blanks leave no ink, and the PDF writer would map a drawn space glyph to a tab (the first
// code its face's cmap gives that glyph), which text extraction then reports: they are not
// drawn; readers take word breaks from the gaps.
bool isBlank(const QString &text, JXGlyphRange cluster)
{
    for (int i = cluster.location; i < cluster.end() && i < text.size(); ++i) {
        if (!text.at(i).isSpace())
            return false;
    }
    return true;
}

bool isUsableFrame(const QRectF &frame)
{
    return std::isfinite(frame.x()) && std::isfinite(frame.y()) && std::isfinite(frame.width()) && std::isfinite(frame.height())
           && frame.width() > 0 && frame.height() > 0;
}

} // namespace

struct JXTextView::BaselineWalk {
    explicit BaselineWalk(QTextDocument *document) : walker(document) { }
    LineWalker walker;
    JXBezierPathFlattener *passed = nullptr; // the path of the last line walked past
    float top = 0;
};

JXTextView::JXTextView(const QRectF &frame, QTextDocument *textStorage) : m_frame(frame)
{
    m_container.setClient(this);
    m_layoutManager.setTextContainer(&m_container);
    setTextStorage(textStorage);
}

JXTextView::~JXTextView() { QObject::disconnect(m_changeConnection); }

void JXTextView::setTextStorage(QTextDocument *textStorage)
{
    QObject::disconnect(m_changeConnection);
    m_textStorage = textStorage;
    if (textStorage)
        m_changeConnection =
            QObject::connect(textStorage, &QTextDocument::contentsChanged, textStorage, [this] { dropWalk(); });
    dropWalk();
    m_layoutManager.setDocument(textStorage);
}

void JXTextView::setMultiline(bool multiline)
{
    if (multiline == m_multiline)
        return;
    m_multiline = multiline;
    m_cacheRect = QRectF();
    initPaths();
}

void JXTextView::setTrackingInside(bool trackingInside)
{
    if (trackingInside == m_trackingInside)
        return;
    m_trackingInside = trackingInside;
    m_cacheRect = QRectF();
}

double JXTextView::formatHeight() { return double(float(bounds().height() + 10000000.0)); }

// ---- Paths ---------------------------------------------------------------------------------

void JXTextView::dropWalk() { m_walk.reset(); }

void JXTextView::initPaths()
{
    if (m_cacheRect == m_frame)
        return;
    m_pathHint = nullptr;
    m_path.reset();
    dropWalk();
    invalidateTextContainers();
}

void JXTextView::invalidateTextContainers() { m_layoutManager.invalidateLayout(); }

void JXTextView::clearPaths(float height)
{
    m_cacheRect = m_frame;
    m_pathHint = nullptr;
    m_path.reset();
    dropWalk();
    m_path = computePath(0, height);
    postInitNewPath(m_path.get());
    if (m_textStorage)
        m_container.setContainerSize(QSizeF(m_path->length(), m_container.containerSize().height()));
}

std::unique_ptr<JXBezierPathFlattener> JXTextView::computePath(float y, float height)
{
    const float width = computedTextRegionWidth();
    const float baseline = baselineStartingLineAtY(y, width, height);
    QPainterPath line;
    line.moveTo(0, y + height - baseline);
    line.lineTo(width, y + height - baseline);
    std::unique_ptr<JXBezierPathFlattener> path = JXBezierPathFlattener::create(line, height - baseline);
    path->setYLocation(y);
    path->setYOffset(height);
    return path;
}

JXBezierPathFlattener *JXTextView::createPathFrom(JXBezierPathFlattener *previous, float y, float height)
{
    std::unique_ptr<JXBezierPathFlattener> path = computePath(y, height);
    path->setYLocation(y);
    path->setYOffset(height);
    // A path changed among those the walk has passed invalidates what it measured.
    if (m_walk && y < m_walk->top)
        dropWalk();
    return JXBezierPathFlattener::linkAfter(std::move(path), previous, m_path);
}

void JXTextView::postInitNewPath(JXBezierPathFlattener *) { }

float JXTextView::lineWidthForLineAtY(float y, float height)
{
    if (!m_textStorage)
        return computedTextRegionWidth();
    if (y == 0 && (!m_path || m_path->yOffset() != height))
        clearPaths(height);
    if (!m_path)
        return computedTextRegionWidth();
    if (double(y) + double(height) >= formatHeight())
        return 0;
    // Lines are asked for top to bottom: searching from the last path made or found, which
    // lies above, gives the answers a search from the first path gives, without walking the
    // whole list for every line.
    JXBezierPathFlattener *from = m_pathHint && m_pathHint->yLocation() <= y ? m_pathHint : m_path.get();
    if (JXBezierPathFlattener *path = from->pathForLineAt(y, height)) {
        m_pathHint = path;
        return path->length();
    }
    JXBezierPathFlattener *before = from->pathBeforeYLocation(y);
    if (!before)
        before = from->lastPath();
    JXBezierPathFlattener *made = createPathFrom(before, y, height);
    m_pathHint = made;
    postInitNewPath(made);
    return made->length();
}

float JXTextView::storedLineWidthForLineAtY(double y, double *height)
{
    if (!m_path) {
        if (height)
            *height = 20.0;
        return computedTextRegionWidth();
    }
    JXBezierPathFlattener *path = m_path->pathForYLocation(float(y));
    if (!path)
        path = m_path->pathBeforeYLocation(float(y));
    if (!path)
        path = m_path.get();
    if (height)
        *height = path->yOffset();
    return path->length();
}

float JXTextView::fallbackBaseline(float height) const { return m_trackingInside ? 5 * height / 6 : height / 6; }

float JXTextView::baselineForTopLineWidth(float width, float height)
{
    double ascent = 0;
    double lineHeight = 0;
    if (m_textStorage && m_textStorage->characterCount() > 1) {
        LineWalker walker(m_textStorage);
        const LineWalker::Line line = walker.peek(width);
        ascent = line.ascent;
        lineHeight = line.height;
    } else {
        // An empty text is measured on one space in the font the text would start with.
        QTextDocument space;
        if (m_textStorage)
            space.setDefaultFont(m_textStorage->defaultFont());
        QTextCursor cursor(&space);
        cursor.insertText(QStringLiteral(" "), m_textStorage ? m_textStorage->begin().charFormat() : QTextCharFormat());
        LineWalker walker(&space);
        const LineWalker::Line line = walker.peek(width);
        ascent = line.ascent;
        lineHeight = line.height;
    }
    const double f = lineHeight;
    return float(f - ascent - (f > height ? (f - height) * 0.5 : 0.0));
}

float JXTextView::baselineStartingLineAtY(float y, float width, float height)
{
    if (!m_textStorage)
        return fallbackBaseline(height);
    if (!m_path || y == 0)
        return baselineForTopLineWidth(width, height);
    if (m_walk && y < m_walk->top)
        dropWalk();
    if (!m_walk)
        m_walk = std::make_unique<BaselineWalk>(m_textStorage);
    const int textLength = m_layoutManager.numberOfGlyphs();
    for (;;) {
        JXBezierPathFlattener *path = m_walk->passed ? m_walk->passed->nextPath() : m_path.get();
        const float lineWidth = path ? path->length() : width;
        if (lineWidth < 10.0f)
            return fallbackBaseline(height);
        const LineWalker::Line line = m_walk->walker.peek(lineWidth);
        // The walk sums the same heights the layout sums, rounded in another order: a line
        // whose bottom meets y to within rounding lies above it.
        const float lineTop = float(m_walk->top + line.before);
        if (lineTop + line.height > y + kSameY || lineTop > y + kSameY) {
            const double offset = textLength == 0 ? 12.0 : line.ascent;
            return float(m_trackingInside ? offset : line.height - offset);
        }
        if (line.end >= textLength || !path)
            return fallbackBaseline(height);
        m_walk->walker.consume();
        m_walk->top = float(lineTop + line.height + line.after);
        m_walk->passed = path;
    }
}

// ---- Drawing -------------------------------------------------------------------------------

QRectF JXTextView::reflected(const QRectF &rect) const
{
    if (!m_reflectVertically)
        return rect;
    return QRectF(rect.x(), bounds().height() - rect.bottom(), rect.width(), rect.height());
}

QRectF JXTextView::lineReach(const JXLayoutManager::LineFragment &fragment)
{
    // Without a path to measure, the line may be anywhere.
    const QRectF anywhere(-1e9, -1e9, 2e9, 2e9);
    if (!m_path)
        return anywhere;
    JXBezierPathFlattener *path = m_path->pathForYLocation(float(fragment.rect.y()));
    if (!path)
        path = m_path->lastPath();
    if (!path || path->count() == 0)
        return anywhere;
    QRectF along(path->lineSegment(0).start, QSizeF());
    for (int i = 0; i < path->count(); ++i) {
        const JXBezierPathFlattener::Segment &segment = path->lineSegment(i);
        along |= QRectF(segment.start, segment.end).normalized();
    }
    // A glyph turns about its point on the path: twice the line's height either way holds its
    // ascent, its descent and half its advance, whichever way the path runs.
    const double margin = 2 * std::max(1.0, fragment.rect.height());
    return along.adjusted(-margin, -margin, margin, margin);
}

void JXTextView::drawRect(QPainter &painter, const QRectF &rect)
{
    if (!isUsableFrame(m_frame))
        return;
    painter.save();
    if (m_reflectVertically) {
        painter.translate(0, bounds().height());
        painter.scale(1, -1);
    }
    initPaths();
    const int end = m_layoutManager.glyphRangeForTextContainer().end();
    if (m_drawsToScreen)
        drawSelection(painter, end);
    // A rectangle holding the view draws every line, those that overflow it included.
    const QRectF reach = rect.contains(bounds()) ? QRectF(-1e9, -1e9, 2e9, 2e9) : reflected(rect);
    drawGlyphs(painter, end, reach);
    drawUnderlines(painter, end, reach);
    painter.restore();
    // A scroll asked for while an edit was being processed: the layout is current now. Only a
    // drawing on the screen shows where the text is; a rendering into PDF leaves it waiting.
    if (m_hasScrollingRange && m_drawsToScreen) {
        m_hasScrollingRange = false;
        forceScrollRangeToVisible(m_scrollingRange);
    }
}

JXTextView::LineSnapshot JXTextView::snapshotLines()
{
    LineSnapshot snapshot;
    if (!m_textStorage || !m_layoutManager.isLaidOut() || m_cacheRect != m_frame)
        return snapshot;
    snapshot.laidOut = true;
    for (const JXLayoutManager::LineFragment &fragment : m_layoutManager.lineFragments())
        snapshot.lines.push_back({fragment.range, fragment.rect, reflected(lineReach(fragment))});
    return snapshot;
}

std::optional<QRectF> JXTextView::changedLinesRect(const LineSnapshot &before, int location, int removed, int inserted)
{
    if (!before.laidOut || !isUsableFrame(m_frame))
        return std::nullopt;
    initPaths();
    performLayoutForDrawRect(bounds());
    // A line is the same when the same glyphs, shifted past the edit, sit on the same place.
    // A line touching the edit is never the same: joining and kerning reach across it.
    const auto moved = [&](JXGlyphRange range) -> std::optional<JXGlyphRange> {
        if (range.end() < location)
            return range;
        if (range.location > location + removed)
            return JXGlyphRange{range.location - removed + inserted, range.length};
        return std::nullopt;
    };
    const std::vector<JXLayoutManager::LineFragment> &fragments = m_layoutManager.lineFragments();
    std::vector<bool> kept(fragments.size(), false);
    QRectF changed;
    size_t next = 0;
    for (const LineSnapshot::Line &line : before.lines) {
        const std::optional<JXGlyphRange> now = moved(line.range);
        bool found = false;
        if (now) {
            // Both lists run in text order: the match, if any, is at or after the last one.
            for (size_t i = next; i < fragments.size() && fragments[i].range.location <= now->location; ++i) {
                if (fragments[i].range == *now && fragments[i].rect == line.rect) {
                    kept[i] = true;
                    next = i + 1;
                    found = true;
                    break;
                }
            }
        }
        if (!found)
            changed |= line.reach;
    }
    for (size_t i = 0; i < fragments.size(); ++i)
        if (!kept[i])
            changed |= reflected(lineReach(fragments[i]));
    return changed;
}

void JXTextView::drawGlyphs(QPainter &painter, int end, const QRectF &reach)
{
    const std::vector<JXLayoutManager::LineFragment> &fragments = m_layoutManager.lineFragments();
    JXGlyphRange previousRange{-1, -1};
    QList<quint32> lastGlyphs;
    QList<QPointF> lastPositions;
    JXBezierPathFlattener *previousPath = nullptr;
    for (const JXLayoutManager::LineFragment &fragment : fragments) {
        if (fragment.range.location >= end || fragment.range == previousRange)
            break;
        previousRange = fragment.range;
        if (!lineReach(fragment).intersects(reach))
            continue;
        const QList<QRectF> lineRects = m_layoutManager.rectArrayForGlyphRange(fragment.range);
        if (lineRects.isEmpty() || lineRects.first().width() < 0 || !m_path)
            continue;
        JXBezierPathFlattener *from =
            previousPath && previousPath->yLocation() <= float(lineRects.first().y()) ? previousPath : m_path.get();
        JXBezierPathFlattener *path = from->pathForYLocation(float(lineRects.first().y()));
        if (!path)
            path = from->lastPath();
        previousPath = path;
        const float pathLength = path->length();
        for (int glyph = fragment.range.location; glyph < fragment.range.end();) {
            const JXGlyphRange cluster = m_layoutManager.clusterAtGlyph(glyph);
            glyph += std::max(1, cluster.length);
            if (cluster.length == 0 || isBlank(m_layoutManager.text(), cluster))
                continue;
            const QPointF location = m_layoutManager.locationForGlyphAtIndex(cluster.location);
            if (location.x() > pathLength)
                continue;
            const QList<QRectF> rects = m_layoutManager.rectArrayForGlyphRange(cluster);
            if (rects.isEmpty() || rects.first().width() < 0)
                continue;
            const QList<QGlyphRun> runs = m_layoutManager.glyphRuns(cluster);
            if (runs.isEmpty() || runs.first().positions().isEmpty())
                continue;
            // A glyph that a script still joined with its neighbour comes back for each of its
            // characters: draw it once.
            if (runs.first().glyphIndexes() == lastGlyphs && runs.first().positions() == lastPositions)
                continue;
            lastGlyphs = runs.first().glyphIndexes();
            lastPositions = runs.first().positions();
            const float width = float(rects.first().width());
            const float middle = float(location.x()) + width * 0.5f;
            // An open path has no place past its end: such a glyph is left out rather than
            // wrapped back to the path's start.
            if (middle > pathLength && !path->pathIsClosed())
                continue;
            const int segment = path->lineSegmentAtDistance(middle);
            const QPointF point = path->pointAtDistance(middle, segment);
            float angle = path->angleDegreesOfLineSegment(segment, point);
            const int hundredths = int(angle * 100);
            if (hundredths >= 36000 && hundredths <= 36099)
                angle = 0;
            const QBrush foreground = m_layoutManager.formatAtGlyph(cluster.location).foreground();
            painter.save();
            painter.setPen(foreground.style() != Qt::NoBrush ? foreground.color() : QColor(Qt::black));
            painter.translate(point);
            if (angle != 0)
                painter.rotate(angle);
            // The cluster's origin sits on the path half its advance before the centre. Its
            // runs are placed in the layout's coordinates, where the origin is the cluster's
            // place on the line's baseline (a mark from a fallback face may come first).
            const QPointF origin(fragment.rect.x() + location.x(), fragment.rect.y() + fragment.ascent);
            const QPointF shift = QPointF(-width * 0.5, 0) - origin;
            // The view draws underlines itself, along the paths: a run's own decoration would
            // be drawn by the painter where the run lay in the paragraph, lines away.
            for (QGlyphRun run : runs) {
                run.setUnderline(false);
                run.setStrikeOut(false);
                run.setOverline(false);
                painter.drawGlyphRun(shift, run);
            }
            painter.restore();
        }
    }
}

void JXTextView::drawUnderlines(QPainter &painter, int end, const QRectF &reach)
{
    const std::vector<JXLayoutManager::LineFragment> &fragments = m_layoutManager.lineFragments();
    for (const JXLayoutManager::LineFragment &fragment : fragments) {
        if (fragment.range.location >= end || fragment.range.length == 0)
            break;
        if (!lineReach(fragment).intersects(reach))
            continue;
        int glyph = fragment.range.location;
        const int lineEnd = std::min(fragment.range.end(), end);
        while (glyph < lineEnd) {
            if (!m_layoutManager.formatAtGlyph(glyph).fontUnderline()) {
                ++glyph;
                continue;
            }
            int runEnd = glyph;
            float thickness = 0;
            float position = 999.0f;
            bool found = false;
            while (runEnd < lineEnd) {
                const QTextCharFormat format = m_layoutManager.formatAtGlyph(runEnd);
                if (!format.fontUnderline())
                    break;
                if (format.property(JXLayoutManager::kRunHasFont).toBool()) {
                    const QFontMetricsF metrics(format.font(), JXLayoutManager::layoutDevice());
                    thickness = std::max(thickness, float(metrics.lineWidth()));
                    // Qt counts the position downward from the baseline; it is taken here as
                    // the text system's upward value.
                    position = std::min(position, float(-metrics.underlinePos()));
                    found = true;
                }
                ++runEnd;
            }
            const float lineWidth = found ? thickness : 0.5f;
            const float offset = found ? -position : 1.0f;
            // One stroke per colour run of the underline.
            for (int start = glyph; start < runEnd;) {
                const QBrush brush = m_layoutManager.formatAtGlyph(start).foreground();
                int stop = start + 1;
                while (stop < runEnd && m_layoutManager.formatAtGlyph(stop).foreground() == brush)
                    ++stop;
                painter.save();
                painter.setPen(brush.style() != Qt::NoBrush ? brush.color() : QColor(Qt::black));
                drawUnderline(painter, {start, stop - start}, offset, lineWidth);
                painter.restore();
                start = stop;
            }
            glyph = runEnd;
        }
    }
}

void JXTextView::drawUnderline(QPainter &painter, JXGlyphRange range, float baselineOffset, float lineWidth)
{
    const QRectF fragment = m_layoutManager.lineFragmentRectForGlyphAtIndex(range.location);
    const QList<QRectF> rects = m_layoutManager.rectArrayForGlyphRange(range);
    if (rects.isEmpty() || rects.first().width() < 0 || !m_path)
        return;
    JXBezierPathFlattener *path = m_path->pathForYLocation(float(fragment.y()));
    if (!path)
        return;
    const float x0 = float(m_layoutManager.locationForGlyphAtIndex(range.location).x());
    path->underline(painter, x0, x0 + float(rects.first().width()), baselineOffset, lineWidth);
}

void JXTextView::drawSelection(QPainter &painter, int end)
{
    QColor color = QGuiApplication::palette().color(QPalette::Highlight);
    color.setAlphaF(0.6f);
    colorRange(painter, end, m_selectedRange, color);
}

void JXTextView::colorRange(QPainter &painter, int end, JXGlyphRange range, const QColor &color)
{
    const std::vector<QPolygonF> bands = bandsForRange(end, range);
    if (bands.empty())
        return;
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    for (const QPolygonF &band : bands)
        painter.drawPolygon(band);
    painter.restore();
}

std::vector<QPolygonF> JXTextView::bandsForRange(int end, JXGlyphRange range)
{
    std::vector<QPolygonF> bands;
    if (range.length <= 0)
        return bands;
    const std::vector<JXLayoutManager::LineFragment> &fragments = m_layoutManager.lineFragments();
    if (!m_path)
        return bands;
    int index = m_layoutManager.fragmentIndexForGlyph(range.location);
    if (index < 0)
        return bands;
    for (; index < int(fragments.size()) && fragments[size_t(index)].range.location < end; ++index) {
        const JXLayoutManager::LineFragment &fragment = fragments[size_t(index)];
        const int start = std::max(range.location, fragment.range.location);
        const int stop = std::min(range.end(), fragment.range.end());
        JXBezierPathFlattener *path = m_path->pathForYLocation(float(fragment.rect.y()));
        const QList<QRectF> rects =
            stop > start ? m_layoutManager.rectArrayForGlyphRange({start, stop - start}) : QList<QRectF>();
        if (!path || rects.isEmpty() || rects.first().width() < 0)
            break;
        // The band runs from the bottom of the line (the path's offset below its baseline) up
        // by the line's height, following the path's bends.
        const float lower = path->yOffset() + path->yLocation() + pathShift() - float(path->pointAtDistance(0, 0).y());
        for (const QRectF &rect : rects) {
            const float x = float(rect.x());
            const float right = float(rect.x() + rect.width());
            const float height = float(rect.height());
            const int first = path->lineSegmentAtDistance(x);
            const int last = std::max(first, path->lineSegmentAtDistance(right));
            QPolygonF band;
            band << path->pointAtDistance(x, first, lower, true);
            for (int s = first + 1; s <= last; ++s)
                band << path->pointAtDistance(path->lineSegment(s).startDistance, s, lower, true);
            band << path->pointAtDistance(right, last, lower, true);
            band << path->pointAtDistance(right, last, lower - height, true);
            for (int s = last; s > first; --s)
                band << path->pointAtDistance(path->lineSegment(s).startDistance, s, lower - height, true);
            band << path->pointAtDistance(x, first, lower - height, true);
            bands.push_back(band);
        }
        if (range.end() <= fragment.range.end())
            break;
    }
    return bands;
}

std::vector<QRectF> JXTextView::rectsForRange(JXGlyphRange range)
{
    std::vector<QRectF> rects;
    if (!isUsableFrame(m_frame))
        return rects;
    initPaths();
    const int end = m_layoutManager.glyphRangeForTextContainer().end();
    QTransform drawn;
    if (m_reflectVertically)
        drawn = QTransform(1, 0, 0, -1, 0, bounds().height());
    for (const QPolygonF &band : bandsForRange(end, range))
        rects.push_back(drawn.map(band).boundingRect());
    return rects;
}

int JXTextView::lastDisplayedIndexWithAttribute(int attribute)
{
    m_container.doEnd(false);
    int last = -1;
    const int length = m_layoutManager.numberOfGlyphs();
    for (int i = 0; i < length; ++i) {
        if (attribute >= 0 && !m_layoutManager.formatAtGlyph(i).hasProperty(attribute))
            continue;
        const QList<QRectF> rects = m_layoutManager.rectArrayForGlyphRange({i, 1}, {i, 1});
        if (rects.isEmpty() || rects.first().width() < 0)
            continue;
        if (!m_path || !m_path->pathForYLocation(float(rects.first().y())))
            break;
        last = i;
    }
    m_container.doEnd(true);
    return last;
}

void JXTextView::performLayoutForDrawRect(const QRectF &)
{
    if (!m_textStorage)
        return;
    m_container.doEnd(false);
    m_layoutManager.ensureLayout();
    m_container.doEnd(true);
}

void JXTextView::drawBaselines(QPainter &painter, const QRectF &)
{
    if (!m_path)
        return;
    for (const JXLayoutManager::LineFragment &fragment : m_layoutManager.lineFragments()) {
        if (JXBezierPathFlattener *path = m_path->pathForYLocation(float(fragment.rect.y())))
            path->drawToDistance(painter, 600.0f);
    }
}
