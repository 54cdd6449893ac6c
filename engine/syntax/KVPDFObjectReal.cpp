/*
 * Reads, converts and writes real numbers. Reading stores both the float and, where it qualifies,
 * the source text; writing prefers that text and formats the float only when there is none.
 */
#include "KVPDFObjectReal.h"

#include "KVPDFParser.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {
// A sign, digits and at most one point, with a digit somewhere: text any reader takes as the
// same number. Anything else a lenient read accepted is written in the engine's own form.
bool isPlainNumberText(const char *text, size_t length)
{
    size_t at = 0;
    if (at < length && (text[at] == '+' || text[at] == '-'))
        ++at;
    // Needed because a lone sign or point, such as "-" or ".", would otherwise pass.
    bool digit = false;
    bool point = false;
    for (; at < length; ++at) {
        if (text[at] >= '0' && text[at] <= '9')
            digit = true;
        else if (text[at] == '.' && !point)
            point = true;
        else
            return false;
    }
    return digit;
}
}

KVPDFObjectReal::KVPDFObjectReal(float value) : m_value(value) { m_type = TypeReal; }

std::shared_ptr<KVPDFObjectReal> KVPDFObjectReal::realWithFloat(float value) { return std::make_shared<KVPDFObjectReal>(value); }

std::shared_ptr<KVPDFObjectReal> KVPDFObjectReal::realWithPtr(const char *text, const char *end, KVPDFObjectContext *context)
{
    const char *stop = text;
    auto object = std::make_shared<KVPDFObjectReal>(KVPDFObjectStrToFloat(text, end, &stop));
    object->m_context = context;
    object->m_rawLength = uint64_t(stop - text);
    const size_t length = size_t(stop - text);
    // Text that fails a test is not kept, leaving the source length at 0, and the number is later
    // written from its float.
    if (length <= sizeof object->m_source && isPlainNumberText(text, length) && std::isfinite(object->m_value)) {
        std::copy(text, stop, object->m_source);
        object->m_sourceLength = uint8_t(length);
    }
    return object;
}

int64_t KVPDFObjectReal::longLongValue() const
{
    // Must come before the cast below: converting NaN or infinity to an integer is undefined.
    if (!std::isfinite(m_value))
        return 0;
    // The limit lies just under 2^63, about 9.22e18, so values near or past the 64-bit range
    // saturate instead of overflowing the cast.
    if (m_value >= 9.2e18f || m_value <= -9.2e18f)
        return m_value > 0 ? INT64_MAX : INT64_MIN;
    return int64_t(m_value);
}

QByteArray KVPDFObjectReal::syntax(KVPDFEncryption encryption)
{
    QByteArray out;
    appendSyntax(out, encryption);
    return out;
}

void KVPDFObjectReal::appendSyntax(QByteArray &out, KVPDFEncryption)
{
    // The stored text has no terminator; its length alone marks the end, and 0 means there is
    // none.
    if (m_sourceLength) {
        out.append(m_source, m_sourceLength);
        return;
    }
    char buffer[64];
    if (!std::isfinite(m_value)) {
        out.append('0');
        return;
    }
    const double value = m_value;
    std::to_chars_result r;
    // The magnitude is tested first, so the cast to int64_t is reached only for values that fit.
    // 2.0 is written as "2".
    if (std::fabs(value) < 9.2e18 && value == double(int64_t(value)))
        r = std::to_chars(buffer, buffer + sizeof buffer, int64_t(value));
    else if (std::fabs(value) >= 9.2e18)
        r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 0);
    else
        r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    out.append(buffer, r.ptr - buffer);
}

uint64_t KVPDFObjectReal::rawLength() const
{
    if (m_rawLength)
        return m_rawLength;
    return uint64_t(const_cast<KVPDFObjectReal *>(this)->directObject().size());
}

KVPDFObjectPtr KVPDFObjectReal::copy()
{
    auto object = std::make_shared<KVPDFObjectReal>(m_value);
    copyBaseInto(*object);
    // The constructor starts without source text, so it is carried over here; otherwise the copy
    // could write fewer digits than the original.
    object->m_sourceLength = m_sourceLength;
    std::copy(m_source, m_source + m_sourceLength, object->m_source);
    return object;
}

QString KVPDFObjectReal::description()
{
    return QStringLiteral("<KVPDFObjectReal, 0x%1>: %2")
        .arg(quintptr(this), 8, 16, QLatin1Char('0'))
        .arg(QString::fromLatin1(directObject()));
}
