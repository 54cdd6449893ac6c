/*
 * Measures, orders and cuts out runs of shown text. A box is worked out in a frame where the text
 * goes along x and is then turned back onto the page, so the width sums need no case for vertical
 * lines. The sums rest on the per-unit widths and the run's range in the page string, which must
 * be filled in before a box can have any width. Clearing reads the decoded stream bytes without
 * changing them and returns a range, with replacement bytes for two of the operators.
 */
#include "KVPDFTextBlob.h"

#include "KVPDFObjectStream.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

QString rangeText(KVPDFRange range) { return QStringLiteral("{%1, %2}").arg(range.location).arg(range.length); }

} // namespace

KVPDFTextBlob::KVPDFTextBlob(QPointF location, float ascent, float descent, const KVPDFGraphicsState &state,
                             std::shared_ptr<KVPDFObjectStream> contentObject, KVPDFRange dataRange, QString string)
    : KVPDFGraphicsState(state),
      location(location),
      contentObject(std::move(contentObject)),
      dataRange(dataRange),
      string(std::move(string)),
      ascent(ascent),
      descent(descent)
{
}

bool KVPDFTextBlob::isQuarterTurned() const
{
    const QTransform m = textMatrix * CTM;
    // Both parts count: m11 = 0.005 with m12 = 1 passes, m11 = 0.02 does not. The test for a
    // non-zero m12 keeps out a matrix with both at 0, for which the ratio test alone would hold.
    return m.m12() != 0 && std::fabs(m.m11()) <= 0.01 * std::fabs(m.m12());
}

QTransform KVPDFTextBlob::lineFrame() const
{
    if (!isQuarterTurned())
        return QTransform();
    const QTransform m = textMatrix * CTM;
    // Qt takes x to m11 * x + m21 * y and y to m12 * x + m22 * y, so the first turn takes (10,
    // 200) to (200, -10).
    return m.m12() > 0 ? QTransform(0, -1, 1, 0, 0, 0) : QTransform(0, 1, -1, 0, 0, 0);
}

QRectF KVPDFTextBlob::rectForRangeInPageString(KVPDFRange range) const
{
    const QTransform frame = lineFrame();
    if (frame.isIdentity())
        return rectInLine(location, range);
    // Measured where the run stands in its frame, then turned back: a quarter turn takes a box
    // to a box.
    return frame.inverted().mapRect(rectInLine(frame.map(location), range));
}

QRectF KVPDFTextBlob::rectInLine(QPointF location, KVPDFRange range) const
{
    // Signed arithmetic, so offsets from the run's start can go negative without wrapping round.
    const int64_t runStart = int64_t(rangeInPageString.location);
    int64_t first = std::max(int64_t(range.location), runStart);
    const int64_t count = int64_t(widths.size());
    // A unit without an advance of its own (a later letter of a ligature, the low half of a
    // surrogate pair) rides on the glyph before it: a range starting on it covers that glyph.
    while (visualOrder.empty() && first > runStart && first - runStart < count && first - runStart < string.size()
           && (widths[size_t(first - runStart)] == 0 || string[qsizetype(first - runStart)].isLowSurrogate()))
        --first;
    // The last index is inclusive and stops at the run's end: for a run of 5 units at 10, the
    // range {12, 10} ends at min(21, 14) = 14.
    const int64_t last = std::min(int64_t(range.location) + int64_t(range.length) - 1, runStart + int64_t(string.size()) - 1);
    if (!visualOrder.empty()) {
        float left = 0, from = 0, to = 0;
        bool any = false;
        // Walks the glyphs from the left while testing their reading-order index. With widths {1,
        // 2, 3} and visualOrder {2, 1, 0}, unit 0 stands last, from 5 to 6. Covered glyphs that
        // stand apart still give one box, which takes in what lies between them.
        for (int64_t v = 0; v < count; ++v) {
            const int64_t k = int64_t(glyphOnTheLeft(qsizetype(v)));
            const float right = left + (k >= 0 && k < count ? widths[size_t(k)] : 0.0f);
            if (k >= first - runStart && k <= last - runStart) {
                from = any ? from : left;
                to = right;
                any = true;
            }
            left = right;
        }
        if (!any)
            from = to = 0;
        return QRectF(location.x() + double(from), location.y() + double(descent), double(to - from), double(ascent - descent));
    }
    float before = 0;
    for (int64_t k = 0; k < std::min(first - runStart, count); ++k)
        before += widths[size_t(k)];
    float covered = 0;
    for (int64_t k = std::max<int64_t>(first - runStart, 0); k <= last - runStart && k < count; ++k)
        covered += widths[size_t(k)];
    return QRectF(location.x() + double(before), location.y() + double(descent), double(covered), double(ascent - descent));
}

int KVPDFTextBlob::compare(const KVPDFTextBlob &other) const
{
    // The comparison is exact, so runs share a line only if their y values are identical; the run
    // builder sees to that by snapping a nearly equal baseline to the run before.
    if (location.y() != other.location.y())
        return location.y() > other.location.y() ? -1 : 1;
    if (location.x() != other.location.x())
        return location.x() < other.location.x() ? -1 : 1;
    if (dataRange.location != other.dataRange.location)
        return dataRange.location < other.dataRange.location ? -1 : 1;
    return 0;
}

int KVPDFTextBlob::orderBlobs(const KVPDFTextBlob &other) const
{
    // Two runs at the same position in one stream, as from a form drawn twice, give 1 whichever is
    // asked, so a sort has to test for -1.
    if (contentObject == other.contentObject)
        return other.dataRange.location > dataRange.location ? -1 : 1;
    // std::less orders unrelated pointers consistently, which a plain < does not promise. The
    // order follows addresses and can differ from one launch to the next.
    return std::less<const KVPDFObjectStream *>()(contentObject.get(), other.contentObject.get()) ? -1 : 1;
}

std::optional<KVPDFRange> KVPDFTextBlob::clearContentFrom(const QByteArray &data, KVPDFRange dataRange, KVPDFRange stringRange)
{
    if (stringRange.length == 0)
        return std::nullopt;
    const uint64_t size = uint64_t(data.size());
    const char *b = data.constData();
    // The scan starts behind the operand, so quotes inside the shown string are not taken for
    // operators. For "(Hi) Tj" and the range {0, 4} it finds the T at 5 and returns {0, 7}.
    for (uint64_t p = dataRange.location + dataRange.length; p < size; ++p) {
        if (b[p] == '"' || b[p] == '\'')
            return KVPDFRange{dataRange.location, p + 1 - dataRange.location};
        if (b[p] == 'T' && p + 1 < size && (b[p + 1] == 'J' || b[p + 1] == 'j'))
            return KVPDFRange{dataRange.location, p + 2 - dataRange.location};
    }
    return dataRange;
}

std::optional<KVPDFTextBlob::Clearing> KVPDFTextBlob::contentForClearing() const
{
    qsizetype n = string.size();
    if (n > 0 && string.back() == QLatin1Char('\n'))
        --n;
    if (n == 0 || !contentObject)
        return std::nullopt;
    // The call only looks at whether the string range is empty. The bytes it returns cover the
    // whole show, however many characters count here.
    std::optional<KVPDFRange> range = clearContentFrom(contentObject->decodedData(), dataRange, {0, uint64_t(n)});
    if (!range)
        return std::nullopt;
    Clearing clearing{*range, contentObject, std::nullopt, placement};
    const QByteArray data = contentObject->decodedData();
    const uint64_t end = range->location + range->length;
    // A length above 0 keeps end - 1 from going below the start of the data, and the size test
    // covers an operand range that reaches past its end.
    if (range->length > 0 && end <= uint64_t(data.size())) {
        const char op = data[qsizetype(end - 1)];
        if (op == '\'')
            clearing.replacement = QByteArrayLiteral("() '");
        else if (op == '"')
            clearing.replacement = QByteArrayLiteral("() \"");
    }
    return clearing;
}

QString KVPDFTextBlob::description() const
{
    // One substitution pass, so a "%1" in the run's text stays as it is.
    return QStringLiteral("KVPDFTextBlob <%1>{%2, %3}: '%4' (%5, %6) %7 %8")
        .arg(QStringLiteral("%1").arg(quintptr(this) & 0xFFFFFFFFu, 8, 16, QLatin1Char('0')),
             contentObject ? contentObject->description() : QStringLiteral("(null)"), rangeText(dataRange), string,
             QString::number(location.x(), 'f', 1), QString::number(location.y(), 'f', 1), QString::number(double(width), 'f', 1),
             rangeText(rangeInPageString));
}

bool kvpdf::leader::isLeaderPair(QChar before, QChar after)
{
    if (before != after)
        return false;
    switch (before.category()) {
    case QChar::Punctuation_Other:
    case QChar::Punctuation_Dash:
    // Both ASCII quotes fall in Punctuation_Other and have to be taken out by hand. Two full stops
    // pair up; a full stop and a dash do not.
    case QChar::Punctuation_Connector: return before != QLatin1Char('"') && before != QLatin1Char('\'');
    default: return false;
    }
}
