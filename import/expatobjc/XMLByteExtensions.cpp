/*
 * Tests a run of bytes for blanks and writes bytes as hexadecimal text, without any shared state.
 */
#include "XMLByteExtensions.h"

#include <algorithm>

bool isWhitespace(const QByteArray &bytes)
{
    const qsizetype examined = std::min<qsizetype>(bytes.size(), 128);
    for (qsizetype i = 0; i < examined; ++i) {
        const char c = bytes.at(i);
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
            return false;
    }
    return true;
}

QString stringWithHexBytes(const QByteArray &bytes)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    QString text(bytes.size() * 2, Qt::Uninitialized);
    QChar *out = text.data();
    for (const char c : bytes) {
        // Where char is signed, a byte from 0x80 up would shift to a negative index; unsigned,
        // 0xAB splits into 10 and 11, which gives "AB".
        const auto byte = static_cast<unsigned char>(c);
        *out++ = QLatin1Char(kDigits[byte >> 4]);
        *out++ = QLatin1Char(kDigits[byte & 0xF]);
    }
    return text;
}
