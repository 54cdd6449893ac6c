// The page's text preparation: the page string and its lines for search, then widths, column
// order, paragraph spacing and links for selection, and the hit tests that use them.
#include "KVPDFPage.h"

#include "KVBitmap.h"
#include "KVPDFBaseline.h"
#include "KVPDFBidi.h"
#include "KVPDFColumns.h"
#include "KVPDFDocument.h"
#include "KVPDFFont.h"
#include "KVPDFImager.h"
#include "KVPDFLog.h"
#include "KVPDFMarkPainter.h"
#include "KVPDFObjectStream.h"
#include "KVPDFPageString.h"
#include "KVPDFServices.h"
#include "KVPDFTextBlob.h"
#include "KVPDFTextRunBuilder.h"
#include "KVPDFTextWidths.h"
#include "KVSystemFont.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <map>
#include <mutex>
#include <optional>

namespace {

// ---- Fonts of the page string ------------------------------------------------------------

QFont qFontFrom(const KVSystemFont &font, double size, bool bold, bool italic)
{
    QFont out(font.familyName());
    const QString style = font.styleName();
    out.setBold(bold || style.contains(QLatin1String("Bold"), Qt::CaseInsensitive));
    out.setItalic(italic || style.contains(QLatin1String("Italic"), Qt::CaseInsensitive)
                  || style.contains(QLatin1String("Oblique"), Qt::CaseInsensitive));
    // QFont refuses sizes of 0 and below; such text keeps the default size.
    if (size > 0 && std::isfinite(size))
        out.setPointSizeF(size);
    return out;
}

// The system font a PDF font without a usable name stands for, from its descriptor's flags
// and the hints its name gives.
std::shared_ptr<KVSystemFont> fontFromFlags(const KVPDFFont &font, const QString &name, double size, QFont::StyleHint *hint,
                                            bool *bold, bool *italic)
{
    const int64_t flags = font.descriptorFlags();
    const QString lower = name.toLower();
    const bool fixedPitch = flags & 1;
    const bool serif = flags & 2;
    const bool symbolic = flags & 4;
    const bool script = flags & 8;
    *bold = (flags & 0x40000) || lower.contains(QLatin1String("bold"));
    *italic = (flags & 64) || lower.contains(QLatin1String("italic")) || lower.contains(QLatin1String("oblique"));
    *hint = serif ? QFont::Serif : symbolic ? QFont::AnyStyle : script ? QFont::Cursive : QFont::SansSerif;
    // No face of Helvetica or Times is monospaced, so the trait decides the family.
    QString family = fixedPitch ? QStringLiteral("Courier") : (serif || script) ? QStringLiteral("Times") : QStringLiteral("Helvetica");
    if (fixedPitch)
        *hint = QFont::TypeWriter;
    const bool slanted = family != QLatin1String("Times");
    QString style;
    if (*bold)
        style += QLatin1String("Bold");
    if (*italic)
        style += slanted ? QLatin1String("Oblique") : QLatin1String("Italic");
    std::shared_ptr<KVSystemFont> found = KVSystemFont::fontWithName(style.isEmpty() ? family : family + '-' + style, size);
    if (!found || !found->hasFace())
        found = KVSystemFont::fontWithName(QStringLiteral("Helvetica"), size);
    return found;
}

// Finds each run's font for the page string, remembering the last name matched on the page.
class FontMatcher {
public:
    FontMatcher(QString &lastName, std::shared_ptr<KVSystemFont> &lastMatch) : m_lastName(lastName), m_lastMatch(lastMatch) { }

    QFont fontFor(const KVPDFTextBlob &run)
    {
        const double size = std::fabs(double(float(run.TfontSize * run.textMatrix.m22() * run.CTM.m22())));
        KVPDFFont *record = run.font.get();
        const auto key = std::make_pair(static_cast<const KVPDFFont *>(record), size);
        if (auto it = m_made.find(key); it != m_made.end())
            return it->second;
        QFont font = make(record, size);
        m_made.emplace(key, font);
        return font;
    }

private:
    QFont make(KVPDFFont *record, double size)
    {
        if (!record)
            return qFontFrom(*KVSystemFont::fontWithName(QStringLiteral("Helvetica"), size), size, false, false);
        std::shared_ptr<KVSystemFont> known;
        {
            // Fonts are shared by the document's pages, which other threads may be preparing.
            std::lock_guard<std::mutex> guard(KVPDFPageLock);
            known = record->nsFont();
        }
        if (known)
            return qFontFrom(*known, size, false, false);

        QString name = record->fontName();
        if (const qsizetype plus = name.indexOf(QLatin1Char('+')); plus >= 0)
            name = name.mid(plus + 1);
        // Only a name says two records are one font: nameless ones differ by their flags.
        if (m_lastMatch && !name.isEmpty() && name == m_lastName)
            return qFontFrom(*m_lastMatch, size, false, false);

        std::shared_ptr<KVSystemFont> found;
        if (!name.isEmpty()) {
            found = KVSystemFont::fontWithName(name, size);
            if (found && !found->hasFace())
                found.reset();
        }
        QFont::StyleHint hint = QFont::AnyStyle;
        bool bold = false, italic = false;
        if (!found)
            found = fontFromFlags(*record, name, size, &hint, &bold, &italic);
        m_lastName = name;
        m_lastMatch = found;
        {
            std::lock_guard<std::mutex> guard(KVPDFPageLock);
            if (!record->nsFont())
                record->setNSFont(found);
        }
        QFont font = qFontFrom(*found, size, bold, italic);
        font.setStyleHint(hint);
        return font;
    }

    QString &m_lastName;
    std::shared_ptr<KVSystemFont> &m_lastMatch;
    std::map<std::pair<const KVPDFFont *, double>, QFont> m_made;
};

// ---- Links ---------------------------------------------------------------------------------

// Characters a sentence puts after a link rather than the link itself.
QString trimmedLink(QString text)
{
    static const QString trailing = QStringLiteral(".,;:!?'\"");
    for (;;) {
        if (text.isEmpty())
            return text;
        const QChar last = text.back();
        if (trailing.contains(last)) {
            text.chop(1);
            continue;
        }
        static const std::pair<QChar, QChar> brackets[] = {{u'(', u')'}, {u'[', u']'}, {u'{', u'}'}};
        bool unbalanced = false;
        for (const auto &[open, close] : brackets)
            if (last == close && text.count(close) > text.count(open))
                unbalanced = true;
        if (!unbalanced)
            return text;
        text.chop(1);
    }
}

std::vector<KVPDFDetectedLink> detectLinks(const QString &text)
{
    struct Pattern {
        QRegularExpression expression;
        QString prefix; // put in front of the matched text to make the URL
        bool trim;
    };
    // One set per thread: matching never shares a pattern between threads.
    static thread_local const Pattern patterns[] = {
        {QRegularExpression(QStringLiteral("(?<![\\w.+-])https?://[^\\s<>\"]+"), QRegularExpression::CaseInsensitiveOption),
         QString(), true},
        {QRegularExpression(QStringLiteral("(?<![\\w@./:-])www\\.[a-z0-9-]+(?:\\.[a-z0-9-]+)+(?:[/?#][^\\s<>\"]*)?"),
                            QRegularExpression::CaseInsensitiveOption),
         QStringLiteral("http://"), true},
        {QRegularExpression(QStringLiteral("(?<![\\w.%+-])[a-z0-9._%+-]+@[a-z0-9-]+(?:\\.[a-z0-9-]+)*\\.[a-z]{2,}(?![\\w-])"),
                            QRegularExpression::CaseInsensitiveOption),
         QStringLiteral("mailto:"), false},
    };
    struct Found {
        qsizetype start;
        qsizetype length;
        QUrl url;
    };
    std::vector<Found> found;
    for (const Pattern &pattern : patterns) {
        QRegularExpressionMatchIterator it = pattern.expression.globalMatch(text);
        while (it.hasNext()) {
            const QRegularExpressionMatch match = it.next();
            QString link = match.captured(0);
            if (pattern.trim)
                link = trimmedLink(link);
            if (link.isEmpty())
                continue;
            // A sentence's full stop after an address is no part of it either.
            while (link.endsWith(QLatin1Char('.')))
                link.chop(1);
            const QUrl url(pattern.prefix + link, QUrl::StrictMode);
            if (url.isValid() && !url.host().isEmpty() == (pattern.prefix != QLatin1String("mailto:")))
                found.push_back({match.capturedStart(0), link.size(), url});
        }
    }
    // A link inside another (an address in a URL's query, a "www." in an http URL) is part of
    // the one that starts first.
    std::stable_sort(found.begin(), found.end(), [](const Found &a, const Found &b) { return a.start < b.start; });
    std::vector<KVPDFDetectedLink> links;
    qsizetype covered = 0;
    for (const Found &f : found) {
        if (f.start < covered)
            continue;
        links.push_back({KVPDFRange{uint64_t(f.start), uint64_t(f.length)}, f.url});
        covered = f.start + f.length;
    }
    return links;
}

// ---- Geometry ------------------------------------------------------------------------------

double finiteOr0(double value) { return std::isfinite(value) ? value : 0.0; }

// Closed rectangles, so a line of no width (its runs unmeasured) on the box still counts.
bool touches(const QRectF &a, const QRectF &b)
{
    return a.left() <= b.right() && b.left() <= a.right() && a.top() <= b.bottom() && b.top() <= a.bottom();
}

// Where a measured run's glyphs lie, from its descent up to its ascent.
QRectF runBox(const KVPDFTextBlob &run)
{
    return QRectF(run.location.x(), run.location.y() + double(run.descent), double(run.width), double(run.height())).normalized();
}

// Whether any of a run lies in `visible`, cutting the glyphs of a measured run that lie wholly
// outside from its text and widths, and moving its location past those cut at the start. The
// glyphs go along the run's own direction, so a run turned or mirrored on the page is cut as
// an upright one is; as the glyphs stand on a straight line, those inside are one stretch. The
// advance the cut glyphs had stays with the run (clippedAdvance), so clearing the show still
// moves later text as far as the whole show did. A glyph is cut with the units of its text that
// follow it without width of their own, and a surrogate pair is never split. A run that is not
// measured (or has a negative width, which moves back over its own glyphs) is judged whole.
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

// A show whose TJ numbers or spacing move the pen back, placing glyphs left of those shown
// before them (a word set from its last letter, right-to-left text written in the order it is
// read, letters each set left of the one before by a negative character spacing), is
// read as its glyphs stand. The run is cut where a glyph starts left of the one before it;
// when the stretches so made do not overlap by more than kWordBreakOverlapEm em (an accent set
// back over its letter, a word struck over with another), they are put left to right: the
// run's text and widths in that order, its location at the leftmost glyph, a space between
// two stretches as far apart as isWordBreak asks of two runs; a run of one stretch is put so
// only when the pen ends left of where it started. The pen still ends where the
// show left it, so clippedAdvance takes what the show's advance differs from the new width:
// clearing the show moves later text as far as the show did. `moves` holds the TJ move in
// each width and `spacings` the character and word spacing after each glyph
// (KVPDFTextWidths::measure): a glyph whose spacing takes the pen back still reaches as far as
// its font draws it. "Left" is back along the run's own direction: a run turned or mirrored is
// put in order along it as an upright one is along x. A slanted run stays as it is.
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
    QString text;
    std::vector<float> widths;
    text.reserve(count + qsizetype(order.size()));
    widths.reserve(size_t(count) + order.size());
    const double origin = stretches[order.front()].left;
    double at = origin;
    for (size_t k : order) {
        const Stretch &s = stretches[k];
        const double gap = s.left - at;
        const bool space = wordGap > 0 && gap > wordGap && !text.isEmpty() && !text.back().isSpace() && !run.string[s.from].isSpace();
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

// The run's up (its text space's y axis) in its line frame.
QPointF upInLine(const KVPDFTextBlob &run)
{
    // The frame is a pure turn, so it maps a direction as it maps a point.
    const QTransform m = run.textMatrix * run.CTM;
    return run.lineFrame().map(QPointF(m.m21(), m.m22()));
}

// Whether the run's glyphs stand upside down in its line frame, below its baseline: turned half
// round, or flipped. Lines of such text follow one another up the frame.
bool hangsBelow(const KVPDFTextBlob &run)
{
    const QPointF up = upInLine(run);
    return up.y() < 0 && std::fabs(up.x()) <= 0.01 * -up.y();
}

// Runs read together: upright and slanted text, then text going up the page, then down it, and
// upside-down text last, as lines of those stand apart.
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

// Runs of text going up or down the page whose baselines lie within the builder's snap of one
// another share one: the builder only snaps y, which is across upright lines alone.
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

// A run whose text goes right to left on the page (turned half round, or mirrored) is put where
// its glyphs stand, as a line's lookups expect every run to be: its location at its left end
// and its characters read from the right (visualOrder), its text still in the order it is read.
// A run turned a quarter takes its ascent and descent across its line (the builder measures them
// up the page, where such a run has none). A run whose glyphs hang below its baseline in its
// line frame (turned half round, or flipped upside down) has its ascent and descent turned with
// it, so that its box, and the selection and redaction boxes made from it, cover the glyphs.
// Only a measured run is moved: an unmeasured one has no width to move by.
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

// Puts a line of the page string that holds right-to-left text, from `lineStart` to the end,
// in the order it is read (kvpdf::readingOfVisualLine, brackets mirrored), and its runs with it: each run's
// text, widths and range go in reading order, with the order its glyphs stand in kept
// (visualOrder), and a space put between two runs follows the run it is read after. The
// runs stay where they are in `runs` (left to right), but for an upright, measured run whose
// characters would not be read one after another, which is cut into pieces that are
// (piecesOf) where no run of the line repeats another: the run itself becomes the first piece
// (it stays in the page's runs, where a rewrite of its show is entered under it), copies the
// others. Nothing changes, and false is answered, when a run's characters still would not be
// read one after another, or a space would not follow a run: such a line keeps the order its
// glyphs stand in. A line of text going right to left on the page (facesLeft) is given in the
// order a reader turning the page sees it, from the page's right: its runs' visualOrder then
// counts from the page's left, as a line's lookups expect.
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

bool isBlankRun(const QString &text)
{
    if (text.isEmpty())
        return true;
    return text.size() <= 4 && std::all_of(text.begin(), text.end(), [](QChar c) { return c == QLatin1Char(' '); });
}

// The turn a page is cut into columns at: none for a page of upright text (and of mirrored or
// slanted text, which no reader turns the page for); a quarter or a half turn clockwise of its
// picture where more than half of its characters go up the page, down it, or stand upside
// down. A line splits at a column's edge only when its text goes the way the page was turned
// for.
struct PageTurn {
    int degrees = 0;

    static int degreesFor(const KVPDFTextBlob &run)
    {
        switch (KVPDFBaseline::wayOf(run)) {
        case KVPDFBaseline::Way::Up:
            return 90;
        case KVPDFBaseline::Way::Down:
            return 270;
        case KVPDFBaseline::Way::Left:
            return hangsBelow(run) ? 180 : -1;
        default:
            return 0;
        }
    }
    bool splits(const KVPDFTextBlob &run) const { return degreesFor(run) == degrees; }
};

PageTurn pageTurn(const std::vector<std::shared_ptr<KVPDFBaseline>> &lines)
{
    std::map<int, qsizetype> characters;
    qsizetype all = 0;
    for (const std::shared_ptr<KVPDFBaseline> &line : lines)
        for (const std::shared_ptr<KVPDFTextBlob> &run : line->blobs()) {
            characters[PageTurn::degreesFor(*run)] += run->string.size();
            all += run->string.size();
        }
    for (const auto &[degrees, count] : characters)
        if (degrees > 0 && 2 * count > all)
            return {degrees};
    return {};
}

// The sections of `bitmap` (thresholded, as KVPDFColumns reads it) cut from its picture turned
// clockwise by `degrees`, in the order they are read there, turned back onto the bitmap: pixels,
// bottom-up, as KVPDFColumns::sectionsInRect answers.
std::vector<QRect> sectionsTurned(const KVBitmap &bitmap, int degrees)
{
    const int width = bitmap.width(), height = bitmap.height();
    const QImage upright(reinterpret_cast<const uchar *>(bitmap.bits().constData()), width, height, bitmap.bytesPerRow(),
                         QImage::Format_Grayscale8);
    const QTransform rotation = QTransform().rotate(degrees);
    const QImage turned = upright.transformed(rotation).convertToFormat(QImage::Format_Grayscale8);
    const int turnedWidth = turned.width(), turnedHeight = turned.height();
    const qsizetype rowBytes = (qsizetype(turnedWidth) + 3) & ~qsizetype(3);
    QByteArray rows(rowBytes * turnedHeight, char(255));
    for (int y = 0; y < turnedHeight; ++y)
        std::copy_n(turned.constScanLine(y), turnedWidth, rows.data() + rowBytes * y);
    const KVBitmap turnedBitmap = KVBitmap::fromData(rows, turnedWidth, turnedHeight, rowBytes, KVBitmap::ColorModel::Gray, false);
    if (turnedBitmap.isNull())
        return {};
    const QTransform back = QImage::trueMatrix(rotation, width, height).inverted();
    std::vector<QRect> sections;
    for (const QRect &p : KVPDFColumns::sectionsInRect(turnedBitmap, QRect(0, 0, turnedWidth, turnedHeight))) {
        // Bottom-up to rows, turned back, then bottom-up again.
        const QRectF rows(p.x(), turnedHeight - p.y() - p.height(), p.width(), p.height());
        const QRect onBitmap = back.mapRect(rows).toAlignedRect();
        sections.emplace_back(onBitmap.x(), height - onBitmap.y() - onBitmap.height(), onBitmap.width(), onBitmap.height());
    }
    return sections;
}

constexpr double kAnalysisScale = 0.5;
// The picture of a page of 14400 points square, PDF's largest, at that scale, with room to spare.
constexpr qint64 kAnalysisMaxPixels = qint64(1) << 28;

} // namespace

// ---- Stages ------------------------------------------------------------------------------------

void KVPDFPage::prepareForSearch()
{
    if (preparedForSearch())
        return;
    // What preparing makes (fonts, the page's content and text) is the page's own reading.
    const KVPDFDocument::ReadingOnThisThread reading;
    std::lock_guard<std::recursive_mutex> prepare(m_prepareMutex);
    if (preparedForSearch())
        return;
    auto string = std::make_shared<KVPDFPageString>();
    std::vector<std::shared_ptr<KVPDFBaseline>> lines;
    try {
        setupFontInfo(resources());
        parseContent();
        std::vector<std::shared_ptr<KVPDFTextBlob>> runs = textBlobs();
        // Word breaks are judged by where each run ends, so the runs are measured here.
        std::vector<float> moves, spacings;
        for (const std::shared_ptr<KVPDFTextBlob> &run : runs)
            if (KVPDFTextWidths::measureRun(*run, &moves, &spacings))
                putGlyphsInTheOrderTheyStand(*run, moves, spacings);
        // Text outside the crop box is not on the page as shown, so search does not find it
        // there: runs wholly outside leave, and a run that crosses an edge keeps the glyphs
        // inside, where they stand.
        if (const QRectF crop = cropBox().value_or(mediaBox()); crop.width() > 0 && crop.height() > 0) {
            const QRectF visible(0, 0, crop.width(), crop.height());
            std::erase_if(runs, [&](const std::shared_ptr<KVPDFTextBlob> &run) { return !keepGlyphsWithin(*run, visible); });
        }
        for (const std::shared_ptr<KVPDFTextBlob> &run : runs)
            standAsShown(*run);
        snapTurnedBaselines(runs);
        // The runs' reading order, by where their glyphs stand once put in the order they stand
        // in, with positions that are no numbers counting as 0 so the order stays an order. Text
        // going right to left on the page is read from its right end, on a line of its own;
        // text going up or down the page is read along its own lines after the upright text, as
        // a reader turning the page would, and upside-down text comes last, its lines read up
        // the page.
        std::stable_sort(runs.begin(), runs.end(), [](const auto &a, const auto &b) {
            const int aGroup = readingGroup(*a), bGroup = readingGroup(*b);
            if (aGroup != bGroup)
                return aGroup < bGroup;
            const bool aDown = hangsBelow(*a), bDown = hangsBelow(*b);
            if (aDown != bDown)
                return bDown;
            const QPointF aPlace = a->placeInLine(), bPlace = b->placeInLine();
            const double ay = finiteOr0(aPlace.y()), by = finiteOr0(bPlace.y());
            if (ay != by)
                return aDown ? ay < by : ay > by;
            const bool aBack = KVPDFBaseline::facesLeft(*a), bBack = KVPDFBaseline::facesLeft(*b);
            if (aBack != bBack)
                return bBack;
            const double ax = finiteOr0(aBack ? -a->maxX() : aPlace.x()), bx = finiteOr0(bBack ? -b->maxX() : bPlace.x());
            if (ax != bx)
                return ax < bx;
            return a->dataRange.location < b->dataRange.location;
        });
        std::vector<std::pair<KVPDFTextBlob *, KVPDFTextBlob *>> repeats;
        FontMatcher fonts(m_lastFontName, m_lastFontMatch);
        KVPDFBaseline::Blobs lineRuns;
        qsizetype lineStart = 0;
        // The last run of the current line that has text: a word break goes after it.
        KVPDFTextBlob *lastWithText = nullptr;
        for (size_t i = 0; i < runs.size(); ++i) {
            KVPDFTextBlob &run = *runs[i];
            lineRuns.push_back(runs[i]);
            run.repeatsPrevious = lastWithText && KVPDFBaseline::repeatsRun(*lastWithText, run);
            if (run.repeatsPrevious)
                repeats.emplace_back(&run, lastWithText);
            if (lastWithText && !run.repeatsPrevious && !run.string.isEmpty() && KVPDFBaseline::isWordBreak(*lastWithText, run)) {
                string->appendPlain(QStringLiteral(" "));
                lastWithText->rangeInPageString.length += 1;
            }
            const bool hasText = !run.string.isEmpty() && !run.repeatsPrevious;
            if (hasText)
                lastWithText = &run;
            const qsizetype start = string->size();
            if (hasText)
                string->append(run.string, fonts.fontFor(run), run.nonstrokeColor.toQColor());
            const qsizetype length = string->size() - start;
            const bool backwards = KVPDFBaseline::facesLeft(run);
            if (i + 1 < runs.size() && readingGroup(*runs[i + 1]) == readingGroup(run)
                && runs[i + 1]->placeInLine().y() == run.placeInLine().y() && KVPDFBaseline::facesLeft(*runs[i + 1]) == backwards) {
                run.rangeInPageString = {uint64_t(start), uint64_t(length)};
                continue;
            }
            // Right-to-left text is read from the right: the line goes in that order before
            // its break, which then follows the run read last.
            bool readingOrder = false;
            if (backwards) {
                // Read from the right already, as a reader turning the page sees it; right-to-left
                // text in it is then put in the order it is read as on an upright line. Its runs
                // go left to right as every line's do.
                run.rangeInPageString = {uint64_t(start), uint64_t(length)};
                if (kvpdf::hasRightToLeft(QStringView(string->text).sliced(lineStart)))
                    putInReadingOrder(lineRuns, *string, lineStart);
                std::stable_sort(lineRuns.begin(), lineRuns.end(), [](const auto &a, const auto &b) {
                    return finiteOr0(a->location.x()) < finiteOr0(b->location.x());
                });
                readingOrder = true;
            } else if (kvpdf::hasRightToLeft(QStringView(string->text).sliced(lineStart))) {
                run.rangeInPageString = {uint64_t(start), uint64_t(length)};
                readingOrder = putInReadingOrder(lineRuns, *string, lineStart);
            }
            string->appendPlain(QStringLiteral("\n"));
            if (readingOrder) {
                KVPDFTextBlob *lastRead = nullptr;
                for (const std::shared_ptr<KVPDFTextBlob> &r : lineRuns)
                    if (!r->string.isEmpty() && !r->repeatsPrevious
                        && (!lastRead || r->rangeInPageString.location > lastRead->rangeInPageString.location))
                        lastRead = r.get();
                if (lastRead)
                    lastRead->rangeInPageString.length += 1;
            } else {
                run.rangeInPageString = {uint64_t(start), uint64_t(length + 1)};
            }
            // Runs without text leave their line once it is measured, so the line break goes
            // with the last run that has text.
            if (length == 0 && !readingOrder) {
                for (auto it = lineRuns.rbegin() + 1; it != lineRuns.rend(); ++it) {
                    if ((*it)->string.isEmpty() || (*it)->repeatsPrevious)
                        continue;
                    run.rangeInPageString.length = 0;
                    (*it)->rangeInPageString.length += 1;
                    break;
                }
            }
            lines.push_back(KVPDFBaseline::baselineWithBlobs(std::move(lineRuns),
                                                             {uint64_t(lineStart), uint64_t(string->size() - lineStart)}));
            lines.back()->setReadingOrder(readingOrder);
            lineRuns.clear();
            lineStart = string->size();
            lastWithText = nullptr;
        }
        // A repeated run shares the characters of the run it repeats (not the space or line
        // break after them), so selecting or clearing those takes both.
        for (const auto &[repeat, original] : repeats) {
            repeat->rangeInPageString = {original->rangeInPageString.location,
                                         std::min<uint64_t>(original->rangeInPageString.length, uint64_t(original->string.size()))};
            // A run put in reading order takes its repeat along.
            if (repeat->string != original->string) {
                repeat->string = original->string;
                repeat->widths = original->widths;
                repeat->visualOrder = original->visualOrder;
            }
        }
    } catch (const std::exception &failure) {
        kvLog(QStringLiteral("Page %1 text unreadable: %2").arg(m_pageNumber + 1).arg(QString::fromUtf8(failure.what())));
    }
    m_pageString = std::move(string);
    m_baselines = std::move(lines);
    m_preparedForSearch.store(true, std::memory_order_release);
}

bool KVPDFPage::prepareForSelection(std::vector<QRectF> *sections, const std::function<bool()> &shouldStop)
{
    if (preparedForSelection())
        return true;
    const KVPDFDocument::ReadingOnThisThread reading;
    std::lock_guard<std::recursive_mutex> prepare(m_prepareMutex);
    if (preparedForSelection())
        return true;
    prepareForSearch();
    try {
        for (const std::shared_ptr<KVPDFTextBlob> &run : textBlobs())
            if (run->widths.size() != size_t(run->string.size()))
                KVPDFTextWidths::measureRun(*run);
        for (const std::shared_ptr<KVPDFBaseline> &line : m_baselines)
            line->bounds();

        bool dropped = false;
        if (const std::optional<QRectF> crop = cropBox()) {
            const QRectF visible(0, 0, crop->width(), crop->height());
            const auto outside = [&](const std::shared_ptr<KVPDFBaseline> &line) { return !touches(line->bounds(), visible); };
            const size_t before = m_baselines.size();
            m_baselines.erase(std::remove_if(m_baselines.begin(), m_baselines.end(), outside), m_baselines.end());
            dropped = m_baselines.size() != before;
        }
        const std::shared_ptr<const KVPDFPageString> unordered = m_pageString;
        bool stopped = false;
        std::vector<QRectF> found = prepareColumns(shouldStop, &stopped);
        if (sections)
            *sections = std::move(found);
        if (m_pageString == unordered && dropped) {
            // No column order, but the dropped lines still leave the text.
            auto rebuilt = std::make_shared<KVPDFPageString>();
            for (const std::shared_ptr<KVPDFBaseline> &line : m_baselines)
                line->addBaselineBlobsToPageString(*rebuilt, *m_pageString);
            m_pageString = std::move(rebuilt);
        }
        // The lines left are measured and their text holds them alone, as the next preparation
        // expects to find them: it draws for column order again.
        if (stopped)
            return false;

        // Paragraph spacing: a gap above a line starts a paragraph; lines closer than that keep
        // their own line height.
        auto spaced = std::make_shared<KVPDFPageString>(*m_pageString);
        std::optional<QRectF> previous;
        for (const std::shared_ptr<KVPDFBaseline> &line : m_baselines) {
            const QRectF current = line->rectForClearing();
            if (previous && previous->height() != 0 && current.y() < previous->y()) {
                const double gap = previous->y() - current.y() - current.height();
                const KVPDFRange range = line->rangeInPageString();
                KVPDFPageString::Paragraph paragraph{qsizetype(range.location), qsizetype(range.length), 0, 0};
                if (gap > 0) {
                    paragraph.spacingBefore = gap;
                } else {
                    const KVPDFTextBlob *first = line->blobs().empty() ? nullptr : line->blobs().front().get();
                    const double descent = first && first->font ? double(first->font->descent()) : 0.0;
                    const double multiple = gap + 1 + descent;
                    paragraph.lineHeightMultiple = multiple < 0.75 ? 1.0 : multiple;
                }
                spaced->paragraphs.push_back(paragraph);
            }
            previous = current;
        }
        m_pageString = std::move(spaced);
        m_clickableURLs = detectLinks(m_pageString->text);
    } catch (const std::exception &failure) {
        kvLog(QStringLiteral("Page %1 text unreadable: %2").arg(m_pageNumber + 1).arg(QString::fromUtf8(failure.what())));
    }
    m_preparedForSelection.store(true, std::memory_order_release);
    return true;
}

// ---- Column order ------------------------------------------------------------------------------

bool KVPDFPage::paintMarksForColumns(QPainter &painter)
{
    try {
        // The same start as the content's own reading: the crop box's corner at the origin.
        KVPDFGraphicsState initial;
        const QPointF origin = cropBox().value_or(mediaBox()).topLeft();
        initial.CTM = QTransform::fromTranslate(-origin.x(), -origin.y());
        const std::vector<std::shared_ptr<KVPDFObjectStream>> streams = contentStreams();
        const QByteArray data = streams.empty() ? QByteArray() : streams.front()->decodedData();
        KVPDFGraphicsStateKeeper keeper(initial);
        KVPDFMarkPainter marks(keeper, painter);
        KVPDFContentSinkList sinks({&keeper, &marks});
        KVPDFContentInterpreter interpreter(sinks, m_document);
        interpreter.interpret(data, resources());
        return !marks.gaveUp();
    } catch (const std::exception &failure) {
        kvLog(QStringLiteral("Page %1 paths unreadable for column order: %2").arg(m_pageNumber + 1).arg(QString::fromUtf8(failure.what())));
        return false;
    }
}

std::vector<QRectF> KVPDFPage::prepareColumns(const std::function<bool()> &shouldStop, bool *stopped)
{
    if (stopped)
        *stopped = false;
    std::lock_guard<std::recursive_mutex> prepare(m_prepareMutex);
    // Without lines there is nothing to order, and a scan's page is not drawn for nothing; a
    // page that once ran past the budget would only run past it again.
    if (m_baselines.empty() || columnAnalysisAbandoned())
        return {};
    // The runs lie in the unrotated page with the crop box's corner as origin, so the page is
    // analysed unrotated: turned back by its own rotation when drawn.
    const QRectF media = mediaBox();
    const QRectF crop = cropBox().value_or(media);
    QRectF visible = media.intersected(crop);
    if (!visible.isValid())
        visible = media;
    const int width = int(visible.width() * kAnalysisScale + 0.5);
    const int height = int(visible.height() * kAnalysisScale + 0.5);

    // The analysis reads the bitmap the page is painted into, in place: rows a QImage can take,
    // white to start with.
    KVBitmap bitmap;
    QImage picture;
    // A page past any viewer's size gets no picture rather than an allocation that fails.
    if (width > 0 && height > 0 && qint64(width) * height <= kAnalysisMaxPixels) {
        const qsizetype rowBytes = (qsizetype(width) + 3) & ~qsizetype(3);
        bitmap = KVBitmap::fromData(QByteArray(rowBytes * height, char(255)), width, height, rowBytes, KVBitmap::ColorModel::Gray,
                                    false);
        if (!bitmap.isNull())
            picture = QImage(bitmap.mutableBits(), width, height, rowBytes, QImage::Format_Grayscale8);
    }
    if (picture.isNull()) {
        kvLog(QStringLiteral("graphics or image creation problem: %1, %2").arg(width).arg(height));
        return {};
    }
    // The budget covers reading the file as well as drawing the page: a file the renderer never
    // finishes reading is given up on as a page it never finishes drawing.
    const auto deadline =
        std::chrono::steady_clock::now() + KVPDFServices::installed()->columnAnalysisBudget.value_or(kColumnAnalysisBudget);
    const auto pastDeadline = [deadline] { return std::chrono::steady_clock::now() >= deadline; };
    const auto stopAsked = [&shouldStop] { return shouldStop && shouldStop(); };
    const auto giveUp = [&] { return stopAsked() || pastDeadline(); };
    // A stop is the reader's, not the page's: the page keeps its tries.
    const auto stop = [stopped] {
        if (stopped)
            *stopped = true;
    };
    const auto overrun = [this] {
        m_columnAnalysisOverruns.fetch_add(1, std::memory_order_acq_rel);
        kvLog(QStringLiteral("Page %1 drew too slowly for column order; its text keeps the order of its lines")
                  .arg(m_pageNumber + 1));
    };
    const std::shared_ptr<const KVPDFServices> services = KVPDFServices::installed();
    // Without a pool there is no drawing to stand in for either: the page keeps its order.
    if (!services->imagerPool || !m_document)
        return {};
    // Run coordinates to pixels: y upwards from the crop box's corner.
    const QTransform runsToPixels(kAnalysisScale, 0, 0, -kAnalysisScale, kAnalysisScale * (crop.left() - visible.left()),
                                  kAnalysisScale * (visible.bottom() - crop.top()));
    bool painted = false;
    if (services->columnAnalysisPaintsPaths) {
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setTransform(runsToPixels);
        painted = paintMarksForColumns(painter);
        if (!painted)
            picture.fill(255);
    }
    if (!painted) {
        bool refused = false;
        std::shared_ptr<KVPDFImager> imager = KVPDFImager::pooledPDFImagerForDataAsking(m_document->docData(), giveUp, refused);
        if (!imager) {
            if (refused && stopAsked())
                stop();
            else if (refused)
                overrun();
            return {};
        }
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        // The imager puts the visible box's top-left corner at the painter's origin, as the
        // picture does: no shift, even where the crop box reaches past the media box.
        painter.setTransform(QTransform::fromScale(kAnalysisScale, kAnalysisScale));
        const bool whole = imager->drawPageUnlessAborted(int(m_pageNumber), -double(rotate().value_or(0)), painter, giveUp);
        imager->returnToPool();
        imager.reset();
        if (!whole && stopAsked()) {
            stop();
            return {};
        }
        // An imager that cannot stop may still end late: its picture is dropped all the same, so
        // the page's order is the same at every preparation.
        if (!whole || pastDeadline()) {
            overrun();
            return {};
        }
    }
    {
        QPainter painter(&picture);
        // A drawn page's capitals and ascenders reach up to the run's ascent, past the box, and
        // the grey of their smoothed edges counts as dark: a row they barely touch closes the
        // gap between two lines set close. Without the glyphs (paths painted alone) the box
        // stands in for them, reaching up to the ascent and smoothed at its edges, or those
        // lines would stand a row further apart than on the drawn page, and a cut across there
        // would take two columns' first lines together.
        painter.setRenderHint(QPainter::Antialiasing, painted);
        painter.setTransform(runsToPixels);
        const double lower = painted ? 0 : 1;
        for (const std::shared_ptr<KVPDFBaseline> &line : m_baselines)
            for (const std::shared_ptr<KVPDFTextBlob> &run : line->blobs()) {
                if (isBlankRun(run->string))
                    continue;
                // One point less each way (but up, where nothing else draws the glyphs) keeps
                // boxes of neighbouring lines and words apart. A turned run's box is made
                // along its line and turned back onto the page.
                const QPointF place = run->placeInLine();
                const QRectF box(place.x(), place.y() + run->descent, std::max(0.0, double(run->width) - 1),
                                 std::max(0.0, double(run->height()) - lower));
                const QTransform toPage = run->lineFrame().inverted();
                if (painted && toPage.isIdentity()) {
                    // Smoothed only at its top, where ascenders reach: its sides and foot cover
                    // the pixels a drawn box does, as glyphs' ink stops short of their advance.
                    const QRectF pixels = runsToPixels.mapRect(box);
                    const double left = std::ceil(pixels.left() - 0.5), right = std::ceil(pixels.right() - 0.5);
                    const double foot = std::ceil(pixels.bottom() - 0.5);
                    if (right > left && foot > pixels.top()) {
                        painter.save();
                        painter.resetTransform();
                        painter.fillRect(QRectF(left, pixels.top(), right - left, foot - pixels.top()), Qt::black);
                        painter.restore();
                    }
                    continue;
                }
                painter.fillRect(toPage.mapRect(box), Qt::black);
            }
    }
    picture = QImage();
    bitmap.forceAdjustContrastGrayscale();
    // A page whose text mostly goes another way is cut as a reader turning it sees it: its
    // columns then follow one another as its text reads.
    const PageTurn turn = pageTurn(m_baselines);
    const std::vector<QRect> pixels = turn.degrees == 0 ? KVPDFColumns::sectionsInRect(bitmap, QRect(0, 0, width, height))
                                                        : sectionsTurned(bitmap, turn.degrees);

    // Back to page units, a pixel of margin around each, then to run coordinates.
    std::vector<QRectF> sections;
    sections.reserve(pixels.size());
    const QPointF shift = visible.topLeft() - crop.topLeft();
    for (const QRect &p : pixels)
        sections.emplace_back(2.0 * p.x() - 1 + shift.x(), 2.0 * p.y() - 1 + shift.y(), 2.0 * p.width() + 2, 2.0 * p.height() + 2);

    const auto sectionOf = [&](const KVPDFTextBlob &run) -> int {
        const QPointF place = run.placeInLine();
        const QPointF centre = run.lineFrame().inverted().map(QPointF(place.x() + run.width / 2, place.y()));
        for (size_t k = 0; k < sections.size(); ++k)
            if (sections[k].contains(centre))
                return int(k);
        return -1;
    };
    std::vector<std::vector<std::shared_ptr<KVPDFBaseline>>> buckets(sections.size() + 1);
    for (const std::shared_ptr<KVPDFBaseline> &whole : m_baselines) {
        // A line split off is walked from its start like any other.
        std::shared_ptr<KVPDFBaseline> line = whole;
        while (line) {
            std::shared_ptr<KVPDFBaseline> rest;
            int section = -1;
            const KVPDFBaseline::Blobs runs = line->blobs();
            for (size_t k = 0; k < runs.size(); ++k) {
                const int found = sectionOf(*runs[k]);
                if (found < 0)
                    continue;
                if (section < 0) {
                    section = found;
                    buckets[size_t(section)].push_back(line);
                } else if (found != section && turn.splits(*runs[k])) {
                    // A line splits after the run it is given, so the run in the other section
                    // starts the new line. A line of text going another way than the page was
                    // cut for stays whole: on an upright page the sections go left to right
                    // and down it, so the part of a line going right to left read last would
                    // come first, and a line going up or down the page would be cut at a gap
                    // between lines of upright text.
                    rest = line->splitBaselineAtBlob(runs[k - 1].get());
                    if (rest)
                        break;
                }
            }
            if (section < 0)
                buckets.back().push_back(line);
            line = rest;
        }
    }
    m_baselines.clear();
    for (auto &bucket : buckets)
        m_baselines.insert(m_baselines.end(), bucket.begin(), bucket.end());

    auto rebuilt = std::make_shared<KVPDFPageString>();
    const std::shared_ptr<const KVPDFPageString> old = m_pageString ? m_pageString : std::make_shared<KVPDFPageString>();
    for (const std::shared_ptr<KVPDFBaseline> &line : m_baselines)
        line->addBaselineBlobsToPageString(*rebuilt, *old);
    m_pageString = std::move(rebuilt);
    return sections;
}

// ---- Getters -----------------------------------------------------------------------------------

std::shared_ptr<const KVPDFPageString> KVPDFPage::richPageString() const
{
    std::lock_guard<std::recursive_mutex> prepare(m_prepareMutex);
    return m_pageString ? m_pageString : std::make_shared<const KVPDFPageString>();
}

QString KVPDFPage::pageString() const { return richPageString()->text; }

void KVPDFPage::setPageString(std::shared_ptr<const KVPDFPageString> pageString)
{
    willWrite();
    std::lock_guard<std::recursive_mutex> prepare(m_prepareMutex);
    m_pageString = std::move(pageString);
}

std::vector<std::shared_ptr<KVPDFBaseline>> KVPDFPage::baselines() const
{
    std::lock_guard<std::recursive_mutex> prepare(m_prepareMutex);
    return m_baselines;
}

void KVPDFPage::setBaselines(std::vector<std::shared_ptr<KVPDFBaseline>> baselines)
{
    willWrite();
    std::lock_guard<std::recursive_mutex> prepare(m_prepareMutex);
    m_baselines = std::move(baselines);
}

std::vector<KVPDFDetectedLink> KVPDFPage::clickableURLs() const
{
    std::lock_guard<std::recursive_mutex> prepare(m_prepareMutex);
    return m_clickableURLs;
}

QUrl KVPDFPage::clickableURLForCharPosition(int32_t position) const
{
    QUrl answer;
    if (position < 0)
        return answer;
    for (const KVPDFDetectedLink &link : clickableURLs())
        if (link.range.location <= uint64_t(position) && uint64_t(position) <= link.range.location + link.range.length)
            answer = link.url;
    return answer;
}

QString KVPDFPage::lastFontName() const
{
    std::lock_guard<std::recursive_mutex> prepare(m_prepareMutex);
    return m_lastFontName;
}

std::shared_ptr<KVSystemFont> KVPDFPage::lastFontMatch() const
{
    std::lock_guard<std::recursive_mutex> prepare(m_prepareMutex);
    return m_lastFontMatch;
}

// ---- Hit tests ---------------------------------------------------------------------------------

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
