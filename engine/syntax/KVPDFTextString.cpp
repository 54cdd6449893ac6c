/*
 * Converts between the bytes of a PDF text string and a QString, and turns little-endian UTF-16
 * bytes into big-endian ones. Decoding picks the encoding from the leading byte order mark, and
 * falls back to a single-byte table when there is none. Encoding searches that same table in
 * reverse and switches the whole string to UTF-16 at the first character it cannot hold. The
 * functions share no state, so they can be called in any order.
 */
#include "KVPDFTextString.h"

#include <utility>

namespace {
// PDFDocEncoding where it differs from Latin-1; 0 = same as Latin-1.
char16_t docEncodingSpecial(uint8_t byte)
{
    static const char16_t low[8] = {0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC}; // 0x18-0x1F
    static const char16_t high[33] = {0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044, 0x2039,
                                      0x203A, 0x2212, 0x2030, 0x201E, 0x201C, 0x201D, 0x2018, 0x2019, 0x201A,
                                      0x2122, 0xFB01, 0xFB02, 0x0141, 0x0152, 0x0160, 0x0178, 0x017D, 0x0131,
                                      0x0142, 0x0153, 0x0161, 0x017E, 0,      0x20AC}; // 0x80-0xA0
    if (byte >= 0x18 && byte <= 0x1F)
        return low[byte - 0x18];
    if (byte >= 0x80 && byte <= 0xA0)
        return high[byte - 0x80];
    return 0;
}

int docEncodingByte(char16_t ch)
{
    // These code units are their own byte. 0x7F, 0x80-0xA0 and 0xAD are left out, so as characters
    // they end at -1 and force UTF-16.
    if (ch < 0x18 || (ch >= 0x20 && ch < 0x7F) || (ch >= 0xA1 && ch <= 0xFF && ch != 0xAD))
        return ch;
    for (int b = 0x18; b <= 0xA0; ++b) {
        // Jumps over the plain range: after 0x1F the search goes on at 0x80. U+20AC is found last,
        // at 0xA0.
        if (b == 0x20)
            b = 0x80;
        if (docEncodingSpecial(uint8_t(b)) == ch)
            return b;
    }
    return -1;
}
}

namespace {
bool asciiLetter(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// A Unicode text string may mark the language of what follows with ESC, a two-letter language
// code, an optional two-letter country code and ESC again: the marks are no part of the text,
// and shown they are a box and a stray "zh". A lone ESC, or one around anything else, stays.
QString withoutLanguageMarks(QString text)
{
    if (!text.contains(QChar(0x1B)))
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QChar(0x1B)) {
            bool skipped = false;
            // With "zhCN" between the marks, length 2 finds "C" where ESC must stand, and length 4
            // then matches.
            for (const qsizetype length : {2, 4}) {
                const qsizetype end = i + 1 + length;
                if (end >= text.size() || text[end] != QChar(0x1B))
                    continue;
                bool letters = true;
                for (qsizetype k = i + 1; k < end && letters; ++k)
                    letters = asciiLetter(text[k]);
                if (letters) {
                    // Stops on the closing ESC; the loop's own increment steps past it.
                    i = end;
                    skipped = true;
                    break;
                }
            }
            if (skipped)
                continue;
        }
        out.append(text[i]);
    }
    return out;
}
} // namespace

QString kvDecodeTextString(const QByteArray &bytes)
{
    const auto *b = reinterpret_cast<const uint8_t *>(bytes.constData());
    const qsizetype n = bytes.size();
    if (n >= 2 && ((b[0] == 0xFE && b[1] == 0xFF) || (b[0] == 0xFF && b[1] == 0xFE))) {
        const bool bigEndian = b[0] == 0xFE;
        QString text;
        text.reserve((n - 2) / 2);
        // An odd last byte forms no unit and is dropped.
        for (qsizetype i = 2; i + 1 < n; i += 2)
            text.append(QChar(bigEndian ? char16_t(b[i] << 8 | b[i + 1]) : char16_t(b[i + 1] << 8 | b[i])));
        return withoutLanguageMarks(std::move(text));
    }
    if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF)
        return withoutLanguageMarks(QString::fromUtf8(bytes.constData() + 3, n - 3));
    QString text;
    text.reserve(n);
    for (qsizetype i = 0; i < n; ++i) {
        // Byte 0x1B becomes U+02D9 here, not ESC, so this path has no language marks to strip.
        const char16_t special = docEncodingSpecial(b[i]);
        text.append(QChar(special ? special : char16_t(b[i])));
    }
    return text;
}

QByteArray kvEncodeTextString(const QString &text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (QChar ch : text) {
        const int b = docEncodingByte(ch.unicode());
        if (b < 0) {
            // Drops the single bytes gathered so far and starts over, since one string cannot mix
            // encodings. U+4E2D alone gives FE FF 4E 2D; surrogate pairs go out as two units.
            bytes = QByteArray("\xFE\xFF", 2);
            bytes.reserve(2 + text.size() * 2);
            for (QChar c : text) {
                bytes.append(char(c.unicode() >> 8));
                bytes.append(char(c.unicode() & 0xFF));
            }
            return bytes;
        }
        bytes.append(char(b));
    }
    return bytes;
}

QByteArray kvBigEndianTextBytes(const QByteArray &bytes)
{
    if (bytes.size() < 2 || uint8_t(bytes[0]) != 0xFF || uint8_t(bytes[1]) != 0xFE)
        return bytes;
    QByteArray out = bytes;
    out[0] = char(0xFE);
    out[1] = char(0xFF);
    // Starts after the mark; an odd last byte keeps its place.
    for (qsizetype i = 2; i + 1 < out.size(); i += 2)
        std::swap(out[i], out[i + 1]);
    return out;
}
