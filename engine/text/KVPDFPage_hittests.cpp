// The page's hit tests: the character under or nearest a point, the lines between two characters
// and the bounds of lines, once the page is prepared for selection.
#include "KVPDFPage.h"

#include "KVPDFBaseline.h"
#include "KVPDFTextBlob.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// The line under a point. Lines overlap where marks are raised above a line (superscripts,
// accents set as runs of their own): of the lines whose bounds hold the point, the one whose
// middle lies nearest it, the first of equals.
std::shared_ptr<KVPDFBaseline> lineAt(const std::vector<std::shared_ptr<KVPDFBaseline>> &lines, QPointF point,
                                      std::optional<double> tolerance)
{
    std::shared_ptr<KVPDFBaseline> best;
    double bestDistance = 0;
    for (const std::shared_ptr<KVPDFBaseline> &line : lines) {
        if (!(tolerance ? line->hitTest(point, *tolerance) : line->hitTest(point)))
            continue;
        const double distance = std::fabs(line->bounds().center().y() - point.y());
        if (!best || distance < bestDistance) {
            best = line;
            bestDistance = distance;
        }
    }
    return best;
}

} // namespace

int64_t KVPDFPage::charPositionForPoint(QPointF point, std::shared_ptr<KVPDFBaseline> *baseline) const
{
    const std::shared_ptr<KVPDFBaseline> line = lineAt(baselines(), point, std::nullopt);
    if (!line)
        return KVPDFNotFound;
    if (baseline)
        *baseline = line;
    return line->charPositionForPoint(point);
}

int64_t KVPDFPage::charPositionForPoint(QPointF point, double tolerance, std::shared_ptr<KVPDFBaseline> *baseline) const
{
    const std::shared_ptr<KVPDFBaseline> line = lineAt(baselines(), point, tolerance);
    if (!line)
        return KVPDFNotFound;
    if (baseline)
        *baseline = line;
    return line->charPositionForPoint(point);
}

int64_t KVPDFPage::closestCharPositionForPoint(QPointF point) const
{
    const std::vector<std::shared_ptr<KVPDFBaseline>> lines = baselines();
    if (lines.empty())
        return 0;
    const auto lastOf = [](KVPDFBaseline &line) {
        const KVPDFRange range = line.rangeInPageString();
        return int64_t(range.location + range.length) - 1;
    };
    const auto firstOf = [](KVPDFBaseline &line) { return int64_t(line.rangeInPageString().location); };
    const double x = point.x(), y = point.y();
    KVPDFBaseline &last = *lines.back();
    // Below the text (or right of its end) is the end of the page; a point on the last line
    // itself still answers the character under it. Both are taken in the last line's frame.
    const QTransform lastFrame = last.blobs().empty() ? QTransform() : last.blobs().front()->lineFrame();
    const QRectF lastBounds = lastFrame.mapRect(last.bounds());
    const QPointF lastAlong = lastFrame.map(point);
    if (lastAlong.y() < lastBounds.bottom() && lastAlong.x() >= lastBounds.left() && !last.hitTest(point))
        return lastOf(last);

    if (const std::shared_ptr<KVPDFBaseline> hit = lineAt(lines, point, std::nullopt))
        return hit->charPositionForPoint(point);
    KVPDFBaseline *best = nullptr;
    double bestDistance = 999999;
    for (const std::shared_ptr<KVPDFBaseline> &line : lines) {
        const QRectF b = line->bounds();
        double d = 0;
        if (x < b.left() || x > b.right())
            d = std::min(std::fabs(x - b.left()), std::fabs(x - b.right()));
        if (y < b.top() || y > b.bottom())
            d += std::fabs(y - (b.top() + b.height() / 2));
        if (d < bestDistance) {
            bestDistance = d;
            best = line.get();
        }
    }
    if (!best)
        return 0;
    // Before the line's start, past its end or below it, taken along and across the line as its
    // text goes (a line going up or down the page in its frame).
    const QTransform frame = best->blobs().empty() ? QTransform() : best->blobs().front()->lineFrame();
    const QRectF b = frame.mapRect(best->bounds());
    const QPointF along = frame.map(point);
    if (along.x() <= b.left())
        return firstOf(*best);
    if (along.x() >= b.right() || b.top() > along.y())
        return lastOf(*best);
    return best->charPositionForPoint(point);
}

std::vector<std::shared_ptr<KVPDFBaseline>> KVPDFPage::baselinesFromCharPosition(int32_t from, int32_t to) const
{
    const std::vector<std::shared_ptr<KVPDFBaseline>> lines = baselines();
    if ((from < 1 && to < 1) || lines.empty())
        return {};
    const auto lineOf = [&](int64_t position) -> size_t {
        for (size_t k = 0; k < lines.size(); ++k) {
            const KVPDFRange range = lines[k]->rangeInPageString();
            if (position >= 0 && uint64_t(position) >= range.location && uint64_t(position) < range.location + range.length)
                return k;
        }
        return lines.size();
    };
    const size_t first = lineOf(from), last = lineOf(to);
    if (first == lines.size() || last == lines.size() || last < first)
        return {};
    return {lines.begin() + qsizetype(first), lines.begin() + qsizetype(last) + 1};
}

QRectF KVPDFPage::boundsForBaselines(const std::vector<std::shared_ptr<KVPDFBaseline>> &baselines)
{
    QRectF united;
    for (const std::shared_ptr<KVPDFBaseline> &line : baselines)
        united = united.isNull() ? line->bounds() : united.united(line->bounds());
    return united;
}

QRectF KVPDFPage::boundsForBaselines(const std::vector<std::shared_ptr<KVPDFBaseline>> &baselines, const QRectF &within)
{
    QRectF united;
    for (const std::shared_ptr<KVPDFBaseline> &line : baselines) {
        const QRectF part = line->bounds().intersected(within);
        if (part.isNull())
            continue;
        united = united.isNull() ? part : united.united(part);
    }
    return united;
}
