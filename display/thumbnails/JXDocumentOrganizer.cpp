#include "JXDocumentOrganizer.h"

#include "JXFolivoDocument.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>
#include <QThread>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>

namespace {

// The layout is read and rebuilt on the main thread only; the page-image threads never see it.
void assertMainThread()
{
    Q_ASSERT(!QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread());
}

bool isOdd(long page) { return page % 2 != 0; }

} // namespace

JXDocumentOrganizer::JXDocumentOrganizer(std::shared_ptr<JXFolivoDocument> document) : m_document(std::move(document)) { }

void JXDocumentOrganizer::setZoom(double zoom) { m_scale = zoom * kBaseScale; }

// ---- Measures --------------------------------------------------------------------------------

double JXDocumentOrganizer::fitFactor(const QSizeF &bounds) const
{
    return m_fitsWidePages && bounds.width() > bounds.height() && bounds.width() > 0 ? bounds.height() / bounds.width() : 1.0;
}

QSizeF JXDocumentOrganizer::shownPageSize(long page) const
{
    // An empty facing place, and any index the document does not hold, is as large as page 0.
    if (page < 0 || size_t(page) >= m_document->pageCount())
        page = 0;
    const QSizeF bounds = m_document->boundsOfPage(page).size();
    return bounds * fitFactor(bounds);
}

double JXDocumentOrganizer::pageScale(long page) const
{
    if (page < 0 || size_t(page) >= m_document->pageCount())
        page = 0;
    return m_scale * fitFactor(m_document->boundsOfPage(page).size());
}

QSizeF JXDocumentOrganizer::scaledPageSize(long page) const { return shownPageSize(page) * m_scale; }

double JXDocumentOrganizer::entryWidth(const Entry &entry) const
{
    switch (entry.kind) {
    case Entry::Page: return scaledPageSize(entry.page).width();
    case Entry::Edge: return kEdgeWidth;
    case Entry::FacingGap: return kFacingGapWidth;
    case Entry::BetweenGap: return kBetweenGapWidth;
    case Entry::BlankFacingPage: return scaledPageSize(0).width();
    }
    return 0;
}

double JXDocumentOrganizer::lineHeight(const Line &line) const
{
    double height = 0;
    for (const Entry &entry : line) {
        if (entry.kind == Entry::Page)
            height = std::max(height, scaledPageSize(entry.page).height());
        else if (entry.kind == Entry::BlankFacingPage)
            height = std::max(height, scaledPageSize(0).height());
    }
    return height;
}

double JXDocumentOrganizer::heightOfLine(size_t index) const
{
    return index < m_lineHeights.size() ? m_lineHeights[index] * m_scale : lineHeight(m_lines[index]);
}

// ---- Layout ----------------------------------------------------------------------------------

JXDocumentOrganizer::Line &JXDocumentOrganizer::lineArrayForLine(size_t lineNo)
{
    while (m_lines.size() <= lineNo) {
        // Room for the fewest a line holds (a page between its edges): there is a line for
        // nearly every page of the file, and room for ten held 160 bytes a page unused.
        m_lines.emplace_back();
        m_lines.back().reserve(3);
    }
    return m_lines[lineNo];
}

void JXDocumentOrganizer::addPage(long page, size_t &lineNo, int &pagesOnLine, double &currentWidth, double width)
{
    const long count = long(m_document->pageCount());
    const bool blank = page < 0 || page >= count;
    const Entry entry = blank ? Entry{Entry::BlankFacingPage, 0} : Entry{Entry::Page, page};
    const double pageWidth = scaledPageSize(page).width();
    // In facing mode the second page of a pair (in the order pages are added) joins the first.
    const bool joinsPair = m_facingPages && (m_pagesRightToLeft ? isOdd(page) : !isOdd(page));

    if (pagesOnLine > 0) {
        const double gap = joinsPair ? kFacingGapWidth : kBetweenGapWidth;
        double needed = gap + pageWidth + kEdgeWidth;
        if (m_facingPages && !joinsPair) {
            // A page that starts a pair needs room for the whole pair, since the two never part.
            const long partner = m_pagesRightToLeft ? page - 1 : page + 1;
            const double partnerWidth = partner >= 0 && partner < count ? scaledPageSize(partner).width() : pageWidth;
            needed = kBetweenGapWidth + pageWidth + kFacingGapWidth + partnerWidth + kEdgeWidth;
        }
        if (joinsPair || currentWidth + needed <= width) {
            Line &line = lineArrayForLine(lineNo);
            line.push_back({joinsPair ? Entry::FacingGap : Entry::BetweenGap, 0});
            line.push_back(entry);
            currentWidth += gap + pageWidth;
            ++pagesOnLine;
            return;
        }
        lineArrayForLine(lineNo).push_back({Entry::Edge, 0});
        currentWidth = 0;
        ++lineNo;
        pagesOnLine = 0;
    }
    Line &line = lineArrayForLine(lineNo);
    line.push_back({Entry::Edge, 0});
    line.push_back(entry);
    ++pagesOnLine;
    currentWidth = pageWidth + kEdgeWidth;
}

void JXDocumentOrganizer::formatForWidth(double width)
{
    assertMainThread();
    m_lineIndex.valid = false;
    m_lines.clear();
    m_lineHeights.clear();
    m_lines.reserve(100);
    const long count = long(m_document->pageCount());
    // Without pages there is nothing to lay out, not even the empty place before page 0.
    if (count == 0)
        return;
    size_t lineNo = 0;
    int pagesOnLine = 0;
    double currentWidth = 0;
    if (m_facingPages && m_pagesRightToLeft) {
        for (long page = -1; page < count; page += 2) {
            addPage(page + 1, lineNo, pagesOnLine, currentWidth, width);
            addPage(page, lineNo, pagesOnLine, currentWidth, width);
        }
    } else {
        for (long page = m_facingPages ? -1 : 0; page < count; ++page)
            addPage(page, lineNo, pagesOnLine, currentWidth, width);
    }
    if (pagesOnLine > 0)
        lineArrayForLine(lineNo).push_back({Entry::Edge, 0});
    // max(a * s, b * s) is max(a, b) * s exactly for s > 0: read back, the record is what
    // lineHeight gives.
    if (m_scale > 0) {
        m_lineHeights.reserve(m_lines.size());
        for (const Line &line : m_lines) {
            double height = 0;
            for (const Entry &entry : line)
                if (entry.kind == Entry::Page || entry.kind == Entry::BlankFacingPage)
                    height = std::max(height, shownPageSize(entry.kind == Entry::Page ? entry.page : 0).height());
            m_lineHeights.push_back(height);
        }
    }
}

QSizeF JXDocumentOrganizer::formatSize() const
{
    assertMainThread();
    double width = 0;
    double height = kLineGap;
    for (const Line &line : m_lines) {
        double lineWidth = 0;
        for (const Entry &entry : line)
            lineWidth += entryWidth(entry);
        width = std::max(width, lineWidth);
        height += lineHeight(line) + kLineGap;
    }
    return {width, height};
}

QRectF JXDocumentOrganizer::formatRectForSize(const QRectF &rect, bool facingPages, bool pagesRightToLeft)
{
    assertMainThread();
    m_facingPages = facingPages;
    m_pagesRightToLeft = pagesRightToLeft;
    formatForWidth(rect.width());
    const QSizeF size = formatSize();
    m_horizontalOffset = (rect.width() - std::max(16.0, size.width())) * 0.5;
    return {0, 0, rect.width(), std::max(16.0, size.height())};
}

QRectF JXDocumentOrganizer::formatRectForSizeWithExpand(const QRectF &rect, bool facingPages, bool pagesRightToLeft,
                                                        bool continuous)
{
    assertMainThread();
    m_isPageViewFormatter = true;
    m_facingPages = facingPages;
    m_pagesRightToLeft = pagesRightToLeft;
    m_continuous = continuous;
    const QSizeF size = formatSize();
    m_horizontalOffset = std::max(0.0, (rect.width() - std::max(16.0, size.width())) * 0.5);
    return {0, 0, std::max(rect.width(), std::max(16.0, size.width())), std::max(rect.height(), std::max(16.0, size.height()))};
}

// ---- Geometry --------------------------------------------------------------------------------

const JXDocumentOrganizer::LineIndex &JXDocumentOrganizer::lineIndex() const
{
    LineIndex &index = m_lineIndex;
    if (index.valid && index.scale == m_scale)
        return index;
    index.valid = true;
    index.scale = m_scale;
    index.ordered = true;
    index.tops.clear();
    index.pagesBefore.clear();
    index.lineOfPage.clear();
    index.tops.reserve(m_lines.size());
    index.pagesBefore.reserve(m_lines.size());
    double top = kLineGap;
    int64_t pages = 0;
    for (size_t lineNo = 0; lineNo < m_lines.size(); ++lineNo) {
        index.tops.push_back(top);
        index.pagesBefore.push_back(pages);
        const double height = heightOfLine(lineNo);
        if (!(height >= 0))
            index.ordered = false;
        for (const Entry &entry : m_lines[lineNo]) {
            if (entry.kind != Entry::Page)
                continue;
            ++pages;
            if (entry.page < 0)
                continue;
            if (size_t(entry.page) >= index.lineOfPage.size())
                index.lineOfPage.resize(size_t(entry.page) + 1, SIZE_MAX);
            // A walk from the first line stops at the first line that holds the page.
            if (index.lineOfPage[size_t(entry.page)] == SIZE_MAX)
                index.lineOfPage[size_t(entry.page)] = lineNo;
        }
        top += height + kLineGap;
    }
    return index;
}

size_t JXDocumentOrganizer::firstLineReaching(double y, const QRectF &frame, double slack) const
{
    const LineIndex &index = lineIndex();
    if (!index.ordered)
        return 0;
    size_t low = 0, high = m_lines.size();
    while (low < high) {
        const size_t middle = low + (high - low) / 2;
        ++m_linesWalked;
        if (frame.top() + index.tops[middle] + heightOfLine(middle) + slack < y)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

QRectF JXDocumentOrganizer::rectForPageNo(long page, const QRectF &frame) const
{
    assertMainThread();
    const LineIndex &index = lineIndex();
    if (page < 0 || size_t(page) >= index.lineOfPage.size() || index.lineOfPage[size_t(page)] == SIZE_MAX)
        return {};
    const size_t lineNo = index.lineOfPage[size_t(page)];
    ++m_linesWalked;
    const Line &line = m_lines[lineNo];
    const double height = heightOfLine(lineNo);
    const double top = index.tops[lineNo];
    double x = 0;
    for (const Entry &entry : line) {
        if (entry.kind == Entry::Page && entry.page == page) {
            const QSizeF size = scaledPageSize(page);
            return {frame.left() + x + m_horizontalOffset, frame.top() + top + (height - size.height()) / 2, size.width(),
                    size.height()};
        }
        x += entryWidth(entry);
    }
    return {};
}

std::pair<long, long> JXDocumentOrganizer::pageRangeInRect(const QRectF &rect, const QRectF &frame) const
{
    assertMainThread();
    long first = -1;
    long last = -2;
    const LineIndex &lines = lineIndex();
    for (size_t index = firstLineReaching(rect.top(), frame, 0); index < m_lines.size(); ++index) {
        ++m_linesWalked;
        const Line &line = m_lines[index];
        const double top = frame.top() + lines.tops[index];
        if (top > rect.bottom())
            break;
        const double bottom = top + heightOfLine(index);
        if (bottom >= rect.top()) {
            for (const Entry &entry : line) {
                if (entry.kind != Entry::Page)
                    continue;
                first = first < 0 ? entry.page : std::min(first, entry.page);
                last = std::max(last, entry.page);
            }
        }
    }
    return {first, last};
}

const JXDocumentOrganizer::Line *JXDocumentOrganizer::lineAtPoint(QPointF point, const QRectF &frame) const
{
    assertMainThread();
    if (m_lines.empty())
        return nullptr;
    const LineIndex &lines = lineIndex();
    for (size_t index = firstLineReaching(point.y(), frame, kLineGap / 2); index < m_lines.size(); ++index) {
        ++m_linesWalked;
        const double bottom = frame.top() + lines.tops[index] + heightOfLine(index);
        // A line owns the upper half of the gap below it.
        if (point.y() <= bottom + kLineGap / 2)
            return &m_lines[index];
    }
    return &m_lines.back();
}

double JXDocumentOrganizer::heightOfLineAtPoint(QPointF point, const QRectF &frame) const
{
    const Line *line = lineAtPoint(point, frame);
    return line ? lineHeight(*line) : 0;
}

JXSignedRange JXDocumentOrganizer::selectedPageAtPoint(QPointF point, const QRectF &frame) const
{
    assertMainThread();
    const double px = point.x() - frame.left() - m_horizontalOffset;
    const Line *line = lineAtPoint(point, frame);
    const bool facingRightToLeft = m_facingPages && m_pagesRightToLeft;
    long lastPage = -1;
    if (!line)
        return {lastPage, JXSignedRange::kGapHit};
    bool seenPage = false;
    bool passed = false;
    double x = 0;
    for (const Entry &entry : *line) {
        if (entry.kind == Entry::Page) {
            lastPage = entry.page;
            if (passed) {
                // The point lies before the line's first pair or page: the gap before it. Right
                // to left a pair (e, e - 1) shows its even page first, except the last pair of
                // an even count, whose even place is empty: its first page is the odd one.
                if (facingRightToLeft)
                    return {std::max(isOdd(lastPage) ? lastPage - 1 : lastPage - 2, -1L), JXSignedRange::kGapHit};
                return {lastPage - 1, JXSignedRange::kGapHit};
            }
            seenPage = true;
            x += entryWidth(entry);
            if (x > px)
                return {lastPage, JXSignedRange::kPageHit};
            continue;
        }
        x += entryWidth(entry);
        if (x <= px)
            continue;
        if (!seenPage) {
            passed = true;
            continue;
        }
        if (facingRightToLeft) {
            // Right to left, a pair's even page is drawn first: past it lies the gap inside the
            // pair, past the odd one the gap after the pair, which for a last page without a
            // partner is the gap after that page (a gap after the page count would insert past
            // the end).
            if (!isOdd(lastPage))
                return {lastPage - 1, JXSignedRange::kGapHit};
            return {std::min(lastPage + 1, long(m_document->pageCount()) - 1), JXSignedRange::kGapHit};
        }
        return {lastPage, JXSignedRange::kGapHit};
    }
    return {lastPage, JXSignedRange::kGapHit};
}

long JXDocumentOrganizer::pageOnNextLine(long page, const QRectF &frame, int direction) const
{
    const QRectF rect = rectForPageNo(page, frame);
    if (rect.isNull())
        return page;
    const QPointF centre = rect.center();
    const double ownHeight = heightOfLineAtPoint(centre, frame);
    const double probeY = centre.y() + direction * (ownHeight / 2 + kLineGap + 2);
    const double nextHeight = heightOfLineAtPoint({centre.x(), probeY}, frame);
    const QPointF probe(centre.x(), probeY + direction * nextHeight / 2);
    const JXSignedRange hit = selectedPageAtPoint(probe, frame);
    if (hit.length == JXSignedRange::kPageHit)
        return long(hit.location);
    // A gap's number is a page in reading order, which may lie on another line (the gap before
    // a line's first page names the last page of the line before) or, right to left, on the
    // other side of the gap: the page of the probed line nearest the probe is the one meant.
    const Line *line = lineAtPoint(probe, frame);
    if (!line)
        return page;
    const double px = probe.x() - frame.left() - m_horizontalOffset;
    long nearest = page;
    double nearestDistance = std::numeric_limits<double>::infinity();
    double x = 0;
    for (const Entry &entry : *line) {
        const double width = entryWidth(entry);
        if (entry.kind == Entry::Page) {
            const double distance = px < x ? x - px : std::max(0.0, px - (x + width));
            if (distance < nearestDistance) {
                nearest = entry.page;
                nearestDistance = distance;
            }
        }
        x += width;
    }
    return nearest;
}

long JXDocumentOrganizer::pageAbove(long page, const QRectF &frame) const { return pageOnNextLine(page, frame, -1); }

long JXDocumentOrganizer::pageBelow(long page, const QRectF &frame) const { return pageOnNextLine(page, frame, +1); }

// ---- Drawing ---------------------------------------------------------------------------------

QColor JXDocumentOrganizer::selectionColor(bool focus)
{
    return focus ? QColor::fromRgbF(0.482f, 0.757f, 0.94f, 1.0f) : QColor(Qt::lightGray);
}

long JXDocumentOrganizer::drawRect(QPainter &painter, const QRectF &dirty, const QRectF &frame, const JXPageSelection &selection,
                                   bool showPageNumbers, bool hasFocus, PageDrawer &drawer)
{
    assertMainThread();
    const QColor selectColor = selectionColor(hasFocus);
    QColor selectFill = hasFocus ? selectColor : QColor(Qt::lightGray);
    selectFill.setAlphaF(0.3f);
    const QColor boundsColor = hasFocus ? QColor(Qt::gray) : QColor(Qt::lightGray);
    const long count = long(m_document->pageCount());
    const float scale = float(m_scale);
    // The number under a page of the lowest line reaches below the band drawing starts from.
    const QRectF reach = m_numbersUnderPages ? dirty.adjusted(0, -kLineGap, 0, 0) : dirty;

    // Dashes are counted in pen widths: 3 units on, 2 off, with flat ends (square ends would
    // close the gaps).
    QPen gapPen(selectColor, 3, Qt::SolidLine, Qt::FlatCap);
    gapPen.setDashPattern({1.0, 2.0 / 3.0});
    QPen framePen(selectColor, 3);
    QPen boundsPen(boundsColor, 1);
    QFont numberFont = painter.font();
    numberFont.setPixelSize(kNumberPixelSize);
    // The page's number under it, in the gap below its line, clear of the selection frame.
    const auto drawNumber = [&](const QRectF &rect, long page, bool emphasised) {
        if (!m_numbersUnderPages)
            return;
        painter.save();
        painter.setFont(numberFont);
        painter.setPen(emphasised ? QColor(Qt::black) : QColor(Qt::darkGray));
        painter.drawText(numberRect(rect.size()).translated(rect.topLeft()), Qt::AlignHCenter | Qt::AlignTop | Qt::TextDontClip,
                         QString::number(page + 1));
        painter.restore();
    };

    std::vector<long> missing;
    std::optional<QLineF> dragLine;
    long firstDrawn = -1;
    // Every page of a line lies within the line's band: the drawing starts at the first band
    // that reaches the dirty rectangle and ends before the first that starts below it.
    const LineIndex &lines = lineIndex();
    const size_t start = firstLineReaching(reach.top(), frame, 0);
    int64_t position = start < m_lines.size() ? lines.pagesBefore[start] : 0;
    for (size_t index = start; index < m_lines.size(); ++index) {
        ++m_linesWalked;
        const Line &line = m_lines[index];
        const double height = heightOfLine(index);
        const double top = lines.tops[index];
        if (frame.top() + top > dirty.bottom() || frame.top() + top + height < reach.top()) {
            if (lines.ordered && frame.top() + top > dirty.bottom())
                break;
            position += std::count_if(line.begin(), line.end(), [](const Entry &entry) { return entry.kind == Entry::Page; });
            continue;
        }
        double x = 0;
        double previousFillerWidth = 0;
        for (size_t i = 0; i < line.size(); ++i) {
            const Entry &entry = line[i];
            const double width = entryWidth(entry);
            if (entry.kind != Entry::Page) {
                // An empty facing place counts as a between gap for a marker before the next page.
                previousFillerWidth = entry.kind == Entry::BlankFacingPage ? kBetweenGapWidth : width;
                x += width;
                continue;
            }
            const long page = entry.page;
            const int64_t k = position++;
            const QSizeF size = scaledPageSize(page);
            const QRectF rect(frame.left() + x + m_horizontalOffset, frame.top() + top + (height - size.height()) / 2,
                              size.width(), size.height());
            x += width;
            if (!rect.intersects(dirty)) {
                // Only its number may show in the area: nothing of the page is drawn or asked for.
                if (m_numbersUnderPages && numberRect(size).translated(rect.topLeft()).intersects(dirty))
                    drawNumber(rect, page, false);
                continue;
            }
            if (firstDrawn < 0)
                firstDrawn = page;

            painter.save();
            painter.translate(rect.topLeft());
            const auto markerRect = [&](int64_t location) {
                if (location == -1)
                    return QRectF(-0.5 - previousFillerWidth, 0, previousFillerWidth, size.height());
                double nextWidth = 0;
                if (i + 1 < line.size()) {
                    const Entry::Kind next = line[i + 1].kind;
                    if (next == Entry::Edge || next == Entry::BetweenGap || next == Entry::FacingGap)
                        nextWidth = entryWidth(line[i + 1]);
                }
                return QRectF(size.width(), 0, nextWidth + 0.5, size.height());
            };
            const auto marks = [k](int64_t location) { return location == k || (location == -1 && k == 0); };
            if (selection.hasGapSelection() && marks(selection.gapSelectedAfterPage())) {
                const QRectF marker = markerRect(selection.gapSelectedAfterPage()).adjusted(2, -2, -2, 2);
                painter.setPen(gapPen);
                painter.setBrush(Qt::NoBrush);
                painter.drawRect(marker);
            }
            if (selection.hasDragHighlightLocation() && marks(selection.dragHighlightLocation())) {
                const QRectF marker = markerRect(selection.dragHighlightLocation()).translated(rect.topLeft());
                dragLine = QLineF(marker.center().x(), marker.bottom(), marker.center().x(), marker.top());
            }
            const bool selected = selection.selectsPage(page);
            const double pageScale = this->pageScale(page);
            if (selected) {
                painter.setPen(framePen);
                painter.setBrush(Qt::NoBrush);
                painter.drawRect(QRectF(-2, -2, size.width() + 4, size.height() + 4));
            }

            const QRectF bounds(0, 0, size.width(), size.height());
            if (page != m_skipPage && page < count) {
                painter.save();
                // The drawer works in page points, y up from the lower-left corner.
                painter.translate(0, size.height());
                painter.scale(pageScale, -pageScale);
                const PageDrawer::Image image = drawer.drawPageImage(page, painter, float(pageScale));
                painter.restore();
                painter.setBrush(Qt::NoBrush);
                if (image == PageDrawer::Image::Missing)
                    missing.push_back(page);
                else if (image == PageDrawer::Image::Failed) {
                    painter.setPen(boundsPen);
                    painter.drawLine(bounds.topLeft(), bounds.bottomRight());
                    painter.drawLine(bounds.bottomLeft(), bounds.topRight());
                }
                painter.setPen(boundsPen);
                painter.drawRect(bounds);
            }
            if (selected)
                painter.fillRect(bounds, selectFill);
            if (showPageNumbers) {
                painter.save();
                painter.translate(0, size.height());
                painter.scale(pageScale, -pageScale);
                drawer.drawPageNumber(page, painter, float(pageScale));
                painter.restore();
            }
            painter.restore();
            drawNumber(rect, page, hasFocus && selected);
        }
    }
    if (dragLine) {
        painter.save();
        painter.setPen(QPen(Qt::black, 5, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(*dragLine);
        painter.restore();
    }
    if (!missing.empty())
        drawer.computeCachedPages(missing, scale);
    return firstDrawn;
}
