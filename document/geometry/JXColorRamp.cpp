/*
 * Holds a gradient's colour stops in a fixed array and answers the colour at a value between them.
 * Stops enter in two ways: addColor places each one by its value, while the text and archive
 * readers go through appendRead, which keeps the order given. m_nColors says how many slots are in
 * use, and lookups, comparison and both writers go no further than that. A lookup walks the stops
 * from the front, so their order decides its answer.
 */
#include "JXColorRamp.h"

#include "KVLog.h"
#include "KVNumbers.h"


#include <algorithm>
#include <cmath>

namespace {

void logRampFull() { kvLog(QStringLiteral("ignoring ramp color, as max ramp exceeded")); }

// The order must match the parts arrays in encodeWithCoder and initWithCoder: the position first,
// then the four components.
const char *const kComponentKeys[] = {"i", "r", "g", "b", "a"};

// Stop 3 with component 1 gives "3-r".
QString archiveKey(int stop, int component)
{
    return QString::fromLatin1(kvFormatSigned(stop) + '-' + kComponentKeys[component]);
}

} // namespace

JXColorRamp::JXColorRamp(const QString &text)
{
    if (text.isEmpty())
        return;
    // Read a stop at a time, so a text of a million commas costs no more than 17 stops.
    qsizetype from = 0;
    // `from` is where the next piece starts, or -1 once the last piece is taken. For "0,1,0,0,1"
    // five calls succeed and the sixth answers false, which ends the loop with one stop.
    const auto nextPiece = [&](float *value) {
        if (from < 0)
            return false;
        const qsizetype comma = text.indexOf(QLatin1Char(','), from);
        *value = kvLeadingFloat(text.mid(from, comma < 0 ? -1 : comma - from));
        from = comma < 0 ? -1 : comma + 1;
        return true;
    };
    for (;;) {
        Stop stop;
        bool whole = nextPiece(&stop.index);
        for (int c = 0; c < 4 && whole; ++c)
            whole = nextPiece(&stop.rgba[c]);
        if (!whole || !appendRead(stop))
            break;
    }
}

bool JXColorRamp::appendRead(const Stop &stop)
{
    if (m_nColors >= kMaxColors) {
        logRampFull();
        return false;
    }
    m_colors[size_t(m_nColors++)] = stop;
    return true;
}

JXColorRamp &JXColorRamp::addColor(const QColor &color, float value)
{
    if (m_nColors >= kMaxColors) {
        logRampFull();
        return *this;
    }
    int at = 0;
    // Stops at the first strictly greater value, so equal values keep the order they were added
    // in: 0.5 added to 0, 0.5, 1 goes to slot 2.
    while (at < m_nColors && !(m_colors[size_t(at)].index > value))
        ++at;
    // Runs from the end down so that no stop is overwritten before it is copied; the count check
    // above guarantees the free slot.
    for (int i = m_nColors; i > at; --i)
        m_colors[size_t(i)] = m_colors[size_t(i - 1)];
    Stop stop;
    stop.index = value;
    if (color.isValid()) {
        const QColor rgb = color.toRgb();
        stop.rgba[0] = rgb.redF();
        stop.rgba[1] = rgb.greenF();
        stop.rgba[2] = rgb.blueF();
        stop.rgba[3] = rgb.alphaF();
    }
    m_colors[size_t(at)] = stop;
    ++m_nColors;
    return *this;
}

float JXColorRamp::valueAtIndex(int stop, float rgba[4]) const
{
    const Stop s = stop >= 0 && stop < m_nColors ? m_colors[size_t(stop)] : Stop{};
    for (int c = 0; c < 4; ++c)
        rgba[c] = s.rgba[c];
    return s.index;
}

void JXColorRamp::colorAtValue(double value, double rgba[4]) const
{
    const auto answer = [rgba](const Stop &s) {
        for (int c = 0; c < 4; ++c)
            rgba[c] = s.rgba[c];
    };
    if (m_nColors <= 1) {
        answer(m_colors[0]);
        return;
    }
    int i = 0;
    // The first stop at or above `value` wins. With two stops at 0.5, the value 0.5 takes the
    // first one's colour and anything just above starts from the second, which makes a hard edge.
    // The negated test sends a NaN value past every stop, to the last colour.
    while (i < m_nColors && !(double(m_colors[size_t(i)].index) >= value))
        ++i;
    if (i == 0) {
        answer(m_colors[0]);
        return;
    }
    if (i == m_nColors) {
        answer(m_colors[size_t(m_nColors - 1)]);
        return;
    }
    const Stop &a = m_colors[size_t(i - 1)];
    const Stop &b = m_colors[size_t(i)];
    const float span = b.index - a.index;
    // Stops at 0.2 and 0.6 with value 0.3 give t = 0.1 / 0.4 = 0.25, so red 0 and 1 mix to 0.25.
    // The search left a below `value` and b at or above it, so equal stops never meet here as a
    // zero span.
    const float t = float((value - double(a.index)) / double(span));
    for (int c = 0; c < 4; ++c)
        rgba[c] = double((b.rgba[c] - a.rgba[c]) * t + a.rgba[c]);
}

QColor JXColorRamp::colorAtValue(double value) const
{
    double rgba[4];
    colorAtValue(value, rgba);
    // Stops read from text may hold components such as 2 or -1, so they are brought into 0..1
    // here; the overload that fills an array hands them out as they are.
    const auto unit = [](double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; };
    return QColor::fromRgbF(float(unit(rgba[0])), float(unit(rgba[1])), float(unit(rgba[2])), float(unit(rgba[3])));
}

bool JXColorRamp::hasTransparency() const
{
    for (int i = 0; i < m_nColors; ++i)
        if (m_colors[size_t(i)].rgba[3] < 1.0f)
            return true;
    return false;
}

bool JXColorRamp::isEqualTo(const JXColorRamp &other) const
{
    if (m_nColors != other.m_nColors)
        return false;
    for (int i = 0; i < m_nColors; ++i) {
        const Stop &a = m_colors[size_t(i)];
        const Stop &b = other.m_colors[size_t(i)];
        if (!(a.index == b.index))
            return false;
        for (int c = 0; c < 4; ++c)
            if (!(a.rgba[c] == b.rgba[c]))
                return false;
    }
    return true;
}

QString JXColorRamp::asString() const
{
    // Three decimals round the values, so a ramp read back from its text may differ from this one:
    // 0.12345 returns as 0.123.
    QByteArray text;
    for (int i = 0; i < m_nColors; ++i) {
        const Stop &s = m_colors[size_t(i)];
        const float parts[] = {s.index, s.rgba[0], s.rgba[1], s.rgba[2], s.rgba[3]};
        for (const float part : parts) {
            if (!text.isEmpty())
                text += ',';
            text += kvFormatFixed(part, 3);
        }
    }
    return QString::fromLatin1(text);
}

QCborMap JXColorRamp::encodeWithCoder() const
{
    QCborMap archive;
    archive.insert(QStringLiteral("JXnColors"), m_nColors);
    for (int i = 0; i < m_nColors; ++i) {
        const Stop &s = m_colors[size_t(i)];
        const float parts[] = {s.index, s.rgba[0], s.rgba[1], s.rgba[2], s.rgba[3]};
        // A float widens to double without loss, so the archive keeps the exact values that the
        // text form rounds.
        for (int c = 0; c < 5; ++c)
            archive.insert(archiveKey(i, c), double(parts[c]));
    }
    return archive;
}

JXColorRamp JXColorRamp::initWithCoder(const QCborMap &archive)
{
    JXColorRamp ramp;
    const qint64 count = archive.value(QStringLiteral("JXnColors")).toInteger(0);
    // The stored count drives the loop, not the keys present: a count of 3 with entries for one
    // stop adds two stops of zeros. A huge count ends at the sixteenth stop with a single log
    // line.
    for (qint64 i = 0; i < count; ++i) {
        if (i >= kMaxColors) {
            logRampFull();
            break;
        }
        float parts[5];
        for (int c = 0; c < 5; ++c)
            parts[c] = kvStoredFloat(archive.value(archiveKey(int(i), c)).toDouble(0));
        Stop stop;
        stop.index = parts[0];
        for (int c = 0; c < 4; ++c)
            stop.rgba[c] = parts[c + 1];
        ramp.appendRead(stop);
    }
    return ramp;
}
