// The page's runs made ready for its text: glyphs outside the crop box cut, glyphs put in the order
// they stand, runs stood as they are shown, and lines of right-to-left text put in reading order.
#include "KVPDFPage_prepare_shared.h"

#include "KVPDFBaseline.h"
#include "KVPDFBidi.h"
#include "KVPDFFont.h"
#include "KVPDFPageString.h"
#include "KVPDFTextBlob.h"
#include "KVPDFTextRunBuilder.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

namespace {

// Where a measured run's glyphs lie, from its descent up to its ascent.
QRectF runBox(const KVPDFTextBlob &run)
{
    return QRectF(run.location.x(), run.location.y() + double(run.descent), double(run.width), double(run.height())).normalized();
}

// The run's up (its text space's y axis) in its line frame.
QPointF upInLine(const KVPDFTextBlob &run)
{
    // The frame is a pure turn, so it maps a direction as it maps a point.
    const QTransform m = run.textMatrix * run.CTM;
    return run.lineFrame().map(QPointF(m.m21(), m.m22()));
}

// The pieces a run is cut into so that each piece's characters are read one after another:
// where its text, read from `from` in the line, changes direction and the reading leaves it
// for another run (a show ending inside a number or a word of the other direction). Each
// piece starts at the first character of the run or of its own stretch; none when the run
// reads in one stretch, and nothing (std::nullopt) when it would have to be cut inside a
// surrogate pair.
std::optional<std::vector<qsizetype>> readingCuts(const QString &text, qsizetype from, const std::vector<qsizetype> &readAt)
{
    std::vector<qsizetype> cuts;
    qsizetype start = 0, low = readAt[size_t(from)], high = low;
    for (qsizetype v = 1; v < text.size(); ++v) {
        const qsizetype r = readAt[size_t(from + v)];
        if (std::max(high, r) - std::min(low, r) == v - start) {
            low = std::min(low, r);
            high = std::max(high, r);
            continue;
        }
        if (text[v].isLowSurrogate())
            return std::nullopt;
        cuts.push_back(v);
        start = v;
        low = high = r;
    }
    return cuts;
}

// Copies of the run cut at `cuts` (see readingCuts), each standing where its glyphs stand and
// sharing the run's show (its stream, operand and placement); the advance cut at the crop box
// goes with the first.
KVPDFBaseline::Blobs piecesOf(const std::shared_ptr<KVPDFTextBlob> &run, const std::vector<qsizetype> &cuts)
{
    KVPDFBaseline::Blobs pieces;
    double before = 0;
    for (size_t k = 0; k <= cuts.size(); ++k) {
        const qsizetype start = k == 0 ? 0 : cuts[k - 1], end = k == cuts.size() ? run->string.size() : cuts[k];
        auto piece = std::make_shared<KVPDFTextBlob>(*run);
        piece->string = run->string.mid(start, end - start);
        // A fresh vector: assigning into the copy would keep the capacity of all the run's
        // widths in every piece, the square of the run's length for a run cut at each glyph.
        piece->widths = std::vector<float>(run->widths.begin() + start, run->widths.begin() + end);
        double advance = 0;
        for (float w : piece->widths)
            advance += double(w);
        piece->location = QPointF(run->location.x() + before, run->location.y());
        piece->width = float(advance);
        piece->clippedAdvance = k == 0 ? run->clippedAdvance : 0;
        piece->rangeInPageString = {run->rangeInPageString.location + uint64_t(start), uint64_t(end - start)};
        before += advance;
        pieces.push_back(std::move(piece));
    }
    return pieces;
}

} // namespace

// Named, not anonymous: the part files share them (KVPDFPage_prepare_shared.h).
namespace kvpdf::pagetext {

bool touches(const QRectF &a, const QRectF &b)
{
    return a.left() <= b.right() && b.left() <= a.right() && a.top() <= b.bottom() && b.top() <= a.bottom();
}

bool keepGlyphsWithin(KVPDFTextBlob &run, const QRectF &visible)
{
    const QRectF box = runBox(run);
    if (run.string.isEmpty() || !std::isfinite(box.left()) || !std::isfinite(box.top()) || !std::isfinite(box.width())
        || !std::isfinite(box.height()))
        return true;
    const qsizetype count = run.string.size();
    const QTransform m = run.textMatrix * run.CTM;
    const double along = std::hypot(m.m11(), m.m12()), across = std::hypot(m.m21(), m.m22());
    if (run.widths.size() != size_t(count) || !std::all_of(run.widths.begin(), run.widths.end(), [](float w) { return w >= 0; })
        || !(along > 0) || !(across > 0) || !std::isfinite(along) || !std::isfinite(across))
        return touches(box, visible);
    const QPointF direction(m.m11() / along, m.m12() / along), up(m.m21() / across, m.m22() / across);
    // The box of the glyphs from `from` to `to` along the run, from its descent to its ascent.
    const auto glyphsBox = [&](double from, double to) {
        const QPointF start = run.location + direction * from, end = run.location + direction * to;
        const QPointF low = up * double(run.descent), high = up * double(run.ascent);
        const QPointF corners[] = {start + low, start + high, end + low, end + high};
        double left = corners[0].x(), right = left, bottom = corners[0].y(), top = bottom;
        for (const QPointF &c : corners) {
            left = std::min(left, c.x()), right = std::max(right, c.x());
            bottom = std::min(bottom, c.y()), top = std::max(top, c.y());
        }
        return QRectF(left, bottom, right - left, top - bottom);
    };
    // Each glyph with the units that ride on it: [start, next).
    const auto glyphEnd = [&](qsizetype start) {
        qsizetype next = start + 1;
        while (next < count && (run.widths[size_t(next)] == 0 || run.string[next].isLowSurrogate()))
            ++next;
        return next;
    };
    qsizetype first = 0;
    double before = 0;
    while (first < count) {
        const qsizetype next = glyphEnd(first);
        double advance = 0;
        for (qsizetype k = first; k < next; ++k)
            advance += double(run.widths[size_t(k)]);
        if (touches(glyphsBox(before, before + advance), visible))
            break;
        before += advance;
        first = next;
    }
    if (first >= count)
        return false;
    qsizetype end = count;
    double after = 0, glyphEndAt = double(run.width);
    while (end > first) {
        qsizetype start = end - 1;
        while (start > first && (run.widths[size_t(start)] == 0 || run.string[start].isLowSurrogate()))
            --start;
        double advance = 0;
        for (qsizetype k = start; k < end; ++k)
            advance += double(run.widths[size_t(k)]);
        if (touches(glyphsBox(glyphEndAt - advance, glyphEndAt), visible))
            break;
        glyphEndAt -= advance;
        after += advance;
        end = start;
    }
    if (first == 0 && end == count)
        return true;
    run.string = run.string.mid(first, end - first);
    run.widths = std::vector<float>(run.widths.begin() + first, run.widths.begin() + end);
    run.location += direction * before;
    run.width -= float(before + after);
    run.clippedAdvance += float(before + after);
    return true;
}

void putGlyphsInTheOrderTheyStand(KVPDFTextBlob &run, const std::vector<float> &moves, const std::vector<float> &spacings)
{
    const qsizetype count = run.string.size();
    if (count < 1 || run.widths.size() != size_t(count) || moves.size() != size_t(count) || spacings.size() != size_t(count)
        || KVPDFBaseline::wayOf(run) == KVPDFBaseline::Way::Slanted)
        return;
    // Nearly every show moves only forward: nothing is gathered until one is seen not to.
    const auto back = [](float amount) { return amount < 0; };
    if (std::none_of(moves.begin(), moves.end(), back) && std::none_of(spacings.begin(), spacings.end(), back))
        return;
    struct Stretch {
        qsizetype from, to; // characters [from, to)
        double left, right; // where its first glyph starts and where its farthest glyph ends
        double pen;         // where the pen ends after it
    };
    std::vector<Stretch> stretches;
    double pen = 0, previousStart = 0;
    for (qsizetype i = 0; i < count; ++i) {
        const double width = double(run.widths[size_t(i)]), move = double(moves[size_t(i)]);
        const double spacing = double(spacings[size_t(i)]);
        if (!std::isfinite(width) || !std::isfinite(move) || !std::isfinite(spacing))
            return;
        // Units without a glyph of their own ride on the one before.
        const bool rides = i > 0 && (run.string[i].isLowSurrogate() || (width == 0 && move == 0));
        if (!rides) {
            const double start = pen + move;
            if (stretches.empty() || start < previousStart)
                stretches.push_back({i, i, start, start, start});
            previousStart = start;
        }
        pen += width;
        Stretch &s = stretches.back();
        s.to = i + 1;
        s.pen = pen;
        s.right = std::max({s.right, pen, pen - spacing});
    }
    // One stretch stands as it is shown, unless the pen ends left of its start: a lone letter
    // set back by spacing still stands as wide as it is drawn.
    if (!std::isfinite(pen) || (stretches.size() < 2 && !(pen < stretches.front().left)))
        return;
    std::vector<size_t> order(stretches.size());
    for (size_t k = 0; k < order.size(); ++k)
        order[k] = k;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return stretches[a].left < stretches[b].left; });
    const double overlap = KVPDFBaseline::kWordBreakOverlapEm * KVPDFBaseline::emAlongLine(run);
    for (size_t k = 0; k < order.size(); ++k) {
        const Stretch &s = stretches[order[k]];
        if (s.right < s.left || (k > 0 && s.left < stretches[order[k - 1]].right - overlap))
            return;
    }

    const double wordGap = KVPDFBaseline::wordBreakGap(run);
    const double leaderGap = KVPDFBaseline::leaderBreakGap(run);
    QString text;
    std::vector<float> widths;
    text.reserve(count + qsizetype(order.size()));
    widths.reserve(size_t(count) + order.size());
    const double origin = stretches[order.front()].left;
    double at = origin;
    for (size_t k : order) {
        const Stretch &s = stretches[k];
        const double gap = s.left - at;
        const bool leader = !text.isEmpty() && KVPDFBaseline::isLeaderPair(text.back(), run.string[s.from]);
        const bool space = wordGap > 0 && gap > (leader ? leaderGap : wordGap) && !text.isEmpty() && !text.back().isSpace()
                           && !run.string[s.from].isSpace();
        if (space) {
            text += QLatin1Char(' ');
            widths.push_back(float(gap));
        }
        for (qsizetype i = s.from; i < s.to; ++i) {
            text += run.string[i];
            // The first glyph's move was the jump to this stretch; the gap before it takes its
            // place. The last reaches as far as the stretch's glyphs do.
            double w = double(run.widths[size_t(i)]);
            if (i == s.from)
                w += (space ? 0 : gap) - double(moves[size_t(i)]);
            if (i + 1 == s.to)
                w += s.right - s.pen;
            widths.push_back(float(w));
        }
        at = s.right;
    }
    double width = 0;
    for (float w : widths)
        width += double(w);
    const QTransform m = run.textMatrix * run.CTM;
    const double length = std::hypot(m.m11(), m.m12());
    if (!(length > 0) || !std::isfinite(length))
        return;
    run.string = std::move(text);
    run.widths = std::move(widths);
    run.location += QPointF(m.m11() / length, m.m12() / length) * origin;
    run.width = float(width);
    run.clippedAdvance += float(pen - width);
}

bool hangsBelow(const KVPDFTextBlob &run)
{
    const QPointF up = upInLine(run);
    return up.y() < 0 && std::fabs(up.x()) <= 0.01 * -up.y();
}

int readingGroup(const KVPDFTextBlob &run)
{
    switch (KVPDFBaseline::wayOf(run)) {
    case KVPDFBaseline::Way::Up:
        return 1;
    case KVPDFBaseline::Way::Down:
        return 2;
    default:
        return hangsBelow(run) ? 3 : 0;
    }
}

void snapTurnedBaselines(std::vector<std::shared_ptr<KVPDFTextBlob>> &runs)
{
    std::vector<std::pair<std::pair<int, double>, KVPDFTextBlob *>> turned;
    for (const std::shared_ptr<KVPDFTextBlob> &run : runs)
        if (run->isQuarterTurned() && std::isfinite(run->placeInLine().y()))
            turned.push_back({{readingGroup(*run), run->placeInLine().y()}, run.get()});
    std::sort(turned.begin(), turned.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    for (size_t k = 1; k < turned.size(); ++k) {
        const auto &[key, run] = turned[k];
        const auto &[previousKey, previous] = turned[k - 1];
        const double baseline = previous->placeInLine().y();
        if (key.first == previousKey.first && key.second - baseline <= KVPDFTextRunBuilder::kBaselineSnap)
            run->location = run->lineFrame().inverted().map(QPointF(run->placeInLine().x(), baseline));
    }
}

std::unordered_map<const KVPDFTextBlob *, double> joinShiftedLetters(const std::vector<std::shared_ptr<KVPDFTextBlob>> &runs)
{
    std::unordered_map<const KVPDFTextBlob *, double> joined;
    // The runs that may join or be joined, by baseline, with each baseline's character count.
    std::map<double, std::vector<const KVPDFTextBlob *>> byBaseline;
    std::map<double, qsizetype> characters;
    for (const std::shared_ptr<KVPDFTextBlob> &run : runs) {
        if (run->string.isEmpty() || !(run->width > 0) || !std::isfinite(run->width) || !KVPDFBaseline::isUpright(*run)
            || hangsBelow(*run) || !std::isfinite(run->location.x()) || !std::isfinite(run->location.y()))
            continue;
        byBaseline[run->location.y()].push_back(run.get());
        characters[run->location.y()] += run->string.size();
    }
    if (byBaseline.size() < 2)
        return joined;
    for (const auto &baselineRuns : byBaseline) {
        // A plain copy: the lambda below may not capture a structured binding.
        const double y = baselineRuns.first;
        for (const KVPDFTextBlob *run : baselineRuns.second) {
            const double start = run->location.x(), end = run->maxX();
            std::optional<double> best;
            // Only baselines within the largest em a neighbour could have are looked at.
            const double reach = kShiftedLetterEm * 4 * std::max(KVPDFBaseline::emAlongLine(*run), double(run->height()));
            for (auto it = byBaseline.lower_bound(y - reach); it != byBaseline.end() && it->first <= y + reach; ++it) {
                const double baseline = it->first;
                if (baseline == y || characters[baseline] <= characters[y]
                    || (best && std::fabs(baseline - y) >= std::fabs(*best - y)))
                    continue;
                const bool beside = std::any_of(it->second.begin(), it->second.end(), [&](const KVPDFTextBlob *line) {
                    const double em = KVPDFBaseline::emAlongLine(*line);
                    if (!(std::fabs(baseline - y) <= kShiftedLetterEm * em))
                        return false;
                    const bool after = start >= line->location.x() && start <= line->maxX() + KVPDFBaseline::wordBreakGap(*line);
                    const bool before = start < line->location.x() && line->location.x() - end <= KVPDFBaseline::wordBreakGap(*run);
                    return after || before;
                });
                if (beside)
                    best = baseline;
            }
            if (best)
                joined[run] = *best;
        }
    }
    return joined;
}

void standAsShown(KVPDFTextBlob &run)
{
    if (run.isQuarterTurned()) {
        const double em = std::fabs(double(run.TfontSize) * upInLine(run).y());
        const double ascent = run.font ? std::fabs(double(run.font->ascent()) * em) : 0;
        const double descent = run.font ? std::fabs(double(run.font->descent()) * em) : 0;
        if (std::isfinite(em)) {
            run.ascent = float(ascent > 0 && std::isfinite(ascent) ? ascent : em);
            run.descent = -float(descent > 0 && std::isfinite(descent) ? descent : em);
        }
    }
    if (hangsBelow(run)) {
        const float ascent = run.ascent;
        run.ascent = -run.descent;
        run.descent = -ascent;
    }
    const qsizetype count = run.string.size();
    if (count == 0 || run.widths.size() != size_t(count) || !std::isfinite(run.width) || !KVPDFBaseline::facesLeft(run))
        return;
    run.location.rx() -= double(run.width);
    run.visualOrder.resize(size_t(count));
    for (qsizetype v = 0; v < count; ++v)
        run.visualOrder[size_t(v)] = count - 1 - v;
}

bool putInReadingOrder(KVPDFBaseline::Blobs &runs, KVPDFPageString &string, qsizetype lineStart)
{
    const QString visual = string.text.mid(lineStart);
    const qsizetype n = visual.size();
    const kvpdf::BidiReading reading = kvpdf::readingOfVisualLine(visual);
    const std::vector<qsizetype> &order = reading.order;
    std::vector<qsizetype> readAt(size_t(n), 0);
    for (qsizetype i = 0; i < n; ++i)
        readAt[size_t(order[size_t(i)])] = i;
    struct Placed {
        KVPDFTextBlob *run;
        qsizetype from;   // where its text stands in the line
        qsizetype read;   // where it is read
        qsizetype spaceAt = -1; // the space read after it, where it stands
    };
    // A repeated run takes the text of the run it repeats, which must stay whole for that.
    const bool mayCut = std::none_of(runs.begin(), runs.end(), [](const auto &run) { return run->repeatsPrevious; });
    KVPDFBaseline::Blobs cut;
    // Each run cut, with its first piece, which it becomes once the line is read.
    std::vector<std::pair<std::shared_ptr<KVPDFTextBlob>, size_t>> firstPieces;
    std::vector<Placed> placed;
    std::vector<bool> owned(size_t(n), false);
    for (const std::shared_ptr<KVPDFTextBlob> &run : runs) {
        if (run->string.isEmpty() || run->repeatsPrevious) {
            cut.push_back(run);
            continue;
        }
        const qsizetype from = qsizetype(run->rangeInPageString.location) - lineStart, length = run->string.size();
        if (from < 0 || from + length > n)
            return false;
        KVPDFBaseline::Blobs pieces{run};
        if (mayCut && run->widths.size() == size_t(length) && KVPDFBaseline::isUpright(*run)) {
            const std::optional<std::vector<qsizetype>> cuts = readingCuts(run->string, from, readAt);
            if (!cuts)
                return false;
            if (!cuts->empty()) {
                pieces = piecesOf(run, *cuts);
                firstPieces.emplace_back(run, cut.size());
            }
        }
        for (const std::shared_ptr<KVPDFTextBlob> &piece : pieces) {
            const qsizetype start = qsizetype(piece->rangeInPageString.location) - lineStart;
            qsizetype low = n, high = -1;
            for (qsizetype v = start; v < start + piece->string.size(); ++v) {
                low = std::min(low, readAt[size_t(v)]);
                high = std::max(high, readAt[size_t(v)]);
                owned[size_t(v)] = true;
            }
            if (high - low + 1 != piece->string.size())
                return false;
            placed.push_back({piece.get(), start, low});
            cut.push_back(piece);
        }
    }
    std::sort(placed.begin(), placed.end(), [](const Placed &a, const Placed &b) { return a.read < b.read; });
    for (qsizetype v = 0; v < n; ++v) {
        if (owned[size_t(v)])
            continue;
        const auto before = std::find_if(placed.begin(), placed.end(), [&](const Placed &p) {
            return p.read + p.run->string.size() == readAt[size_t(v)];
        });
        if (before == placed.end() || before->spaceAt >= 0)
            return false;
        before->spaceAt = v;
    }
    qsizetype at = 0;
    for (const Placed &p : placed) {
        if (p.read != at)
            return false;
        at += p.run->string.size() + (p.spaceAt >= 0 ? 1 : 0);
    }
    if (at != n)
        return false;

    const KVPDFPageString line = string.substring(lineStart, n);
    string.truncate(lineStart);
    for (const Placed &p : placed) {
        KVPDFTextBlob &run = *p.run;
        const qsizetype length = run.string.size();
        QString text(length, QChar());
        std::vector<float> widths(run.widths.size() == size_t(length) ? size_t(length) : 0);
        for (qsizetype i = 0; i < length; ++i) {
            const qsizetype v = order[size_t(p.read + i)];
            text[i] = reading.text[p.read + i];
            if (!widths.empty())
                widths[size_t(i)] = run.widths[size_t(v - p.from)];
        }
        std::vector<qsizetype> standing(static_cast<size_t>(length));
        bool leftToRight = true;
        for (qsizetype v = 0; v < length; ++v) {
            standing[size_t(v)] = readAt[size_t(p.from + v)] - p.read;
            leftToRight = leftToRight && standing[size_t(v)] == v;
        }
        const qsizetype start = string.size();
        const KVPDFPageString::Attributes *attributes = line.attributesAt(p.from);
        string.append(text, attributes ? attributes->font : QFont(), attributes ? attributes->colour : QColor());
        if (p.spaceAt >= 0)
            string.appendPlain(QString(visual[p.spaceAt]));
        run.string = std::move(text);
        run.widths = std::move(widths);
        if (KVPDFBaseline::facesLeft(run)) {
            // Its glyphs stand from the page's right, where a reader turning the page starts.
            std::reverse(standing.begin(), standing.end());
            run.visualOrder = std::move(standing);
        } else {
            run.visualOrder = leftToRight ? std::vector<qsizetype>() : std::move(standing);
        }
        run.rangeInPageString = {uint64_t(start), uint64_t(string.size() - start)};
    }
    for (const auto &[run, at] : firstPieces) {
        *run = *cut[at];
        cut[at] = run;
    }
    runs = std::move(cut);
    return true;
}

} // namespace kvpdf::pagetext
