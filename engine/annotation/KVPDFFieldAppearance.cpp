/*
 * Splits PDF content into tokens and answers questions about it or rewrites it through them.
 * tokenize() is the base: the font lookup, the renaming and the name collection all run on its
 * list, so text inside strings, comments or inline image data is never taken for a name or an
 * operator. Tokens hold only offsets, so they must be used with the same bytes they were made
 * from. Changes are gathered as edits against those offsets and applied in one pass by
 * applyEdits(). Nothing is kept between calls.
 */
#include "KVPDFFieldAppearance.h"
#include "KVPDFFieldAppearance_shared.h"

#include "KVPDFObjectArray.h"
#include "KVPDFObjectReal.h"

#include <QColor>

#include <algorithm>

namespace kvpdf::fieldappearance {
namespace {
bool isDelimiter(char c)
{
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' || c == '/'
           || c == '%';
}
bool isRegular(char c) { return !isWhite(c) && !isDelimiter(c); }

// Inline image data runs from one blank after ID to an EI that stands alone between blanks.
qsizetype inlineDataEnd(const QByteArray &data, qsizetype from)
{
    const qsizetype size = data.size();
    for (qsizetype i = from; i + 1 < size; ++i) {
        // Image bytes may contain the letters EI by chance, so the pair counts only with a blank,
        // or the start of the data, before it, and a blank, a delimiter or the end after it. In
        // "aEIb EI Q" the first pair is passed over and the second ends the data.
        if (data[i] == 'E' && data[i + 1] == 'I' && (i == from || isWhite(data[i - 1]))
            && (i + 2 >= size || isWhite(data[i + 2]) || isDelimiter(data[i + 2])))
            return i;
    }
    // Without a closing EI the data takes the rest of the content, so none of it is read as
    // operators.
    return size;
}

bool isOperator(const QByteArray &data, const Token &token, QByteArrayView op)
{
    return token.kind == TokenKind::Operator && QByteArrayView(data.constData() + token.begin, token.end - token.begin) == op;
}
}

bool isWhite(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0'; }

// Broken content never fails here: an unclosed string, hex string or inline image becomes a token
// that ends with the data. Blanks yield no token, while comments do.
std::vector<Token> tokenize(const QByteArray &data)
{
    std::vector<Token> tokens;
    const qsizetype size = data.size();
    qsizetype i = 0;
    while (i < size) {
        const char c = data[i];
        const qsizetype start = i;
        if (isWhite(c)) {
            ++i;
            continue;
        }
        if (c == '%') {
            while (i < size && data[i] != '\n' && data[i] != '\r')
                ++i;
            tokens.push_back({TokenKind::Comment, start, i});
            continue;
        }
        if (c == '(') {
            // The opening parenthesis is read by the loop itself and raises the depth to 1.
            // "(a(b)c)" goes 1, 2, 1, 0 and ends at the last character; an escaped parenthesis is
            // skipped and does not count.
            int depth = 0;
            while (i < size) {
                const char s = data[i++];
                if (s == '\\') {
                    ++i;
                } else if (s == '(') {
                    ++depth;
                } else if (s == ')' && --depth == 0) {
                    break;
                }
            }
            // A backslash as the last byte moves i one past the end, so it is pulled back.
            i = std::min(i, size);
            tokens.push_back({TokenKind::String, start, i});
            continue;
        }
        if (c == '<') {
            if (i + 1 < size && data[i + 1] == '<') {
                i += 2;
                tokens.push_back({TokenKind::Open, start, i});
                continue;
            }
            while (i < size && data[i] != '>')
                ++i;
            i = std::min(i + 1, size);
            tokens.push_back({TokenKind::HexString, start, i});
            continue;
        }
        if (c == '>') {
            i += (i + 1 < size && data[i + 1] == '>') ? 2 : 1;
            tokens.push_back({TokenKind::Close, start, i});
            continue;
        }
        if (c == '[' || c == '{') {
            ++i;
            tokens.push_back({TokenKind::Open, start, i});
            continue;
        }
        if (c == ']' || c == '}' || c == ')') {
            ++i;
            tokens.push_back({TokenKind::Close, start, i});
            continue;
        }
        if (c == '/') {
            ++i;
            while (i < size && isRegular(data[i]))
                ++i;
            tokens.push_back({TokenKind::Name, start, i});
            continue;
        }
        // The delimiters were all handled above, so c is regular here and the word takes at least
        // one byte, which keeps the loop moving.
        while (i < size && isRegular(data[i]))
            ++i;
        const QByteArrayView word(data.constData() + start, i - start);
        // The test looks at characters only: "-.5" is a number, while words such as "true" get the
        // Operator kind.
        const bool number = std::all_of(word.begin(), word.end(), [](char d) {
            return (d >= '0' && d <= '9') || d == '.' || d == '-' || d == '+';
        });
        tokens.push_back({number ? TokenKind::Number : TokenKind::Operator, start, i});
        if (!number && word == "ID") {
            // Steps over the single blank after ID. The scan then resumes at EI, which is read as
            // an ordinary operator.
            const qsizetype dataStart = std::min(i + 1, size);
            const qsizetype dataEnd = inlineDataEnd(data, dataStart);
            tokens.push_back({TokenKind::InlineData, dataStart, dataEnd});
            i = dataEnd;
        }
    }
    return tokens;
}

QByteArray bytesOf(const QByteArray &data, const Token &token) { return data.mid(token.begin, token.end - token.begin); }

// Drops the slash and resolves #xx escapes, so "/F#31" and "/F1" both give "F1" and compare equal.
// A # without two hex digits after it inside the token stays as written.
QByteArray decodedName(const QByteArray &data, const Token &token)
{
    QByteArray name;
    for (qsizetype i = token.begin + 1; i < token.end; ++i) {
        if (data[i] == '#' && i + 2 < token.end) {
            bool ok = false;
            const int value = data.mid(i + 1, 2).toInt(&ok, 16);
            if (ok) {
                name.append(char(value));
                i += 2;
                continue;
            }
        }
        name.append(data[i]);
    }
    return name;
}

QByteArray decodedName(const QByteArray &nameWithSlash)
{
    return decodedName(nameWithSlash, Token{TokenKind::Name, 0, nameWithSlash.size()});
}

// Edit positions refer to the original content, so callers need not adjust them for earlier
// replacements or sort them.
QByteArray applyEdits(const QByteArray &content, std::vector<Edit> edits)
{
    std::sort(edits.begin(), edits.end(), [](const Edit &a, const Edit &b) { return a.begin < b.begin; });
    QByteArray out;
    out.reserve(content.size());
    qsizetype at = 0;
    for (const Edit &edit : edits) {
        // An edit that starts inside one already applied is dropped: after 2 to 5, one from 4 to 6
        // has no effect.
        if (edit.begin < at)
            continue;
        out.append(content.constData() + at, edit.begin - at);
        out.append(edit.with);
        at = edit.end;
    }
    out.append(content.constData() + at, content.size() - at);
    return out;
}

KVPDFObjectPtr rgbArray(const KVColor &color)
{
    const QColor rgb = color.toQColor();
    return KVPDFObjectArray::arrayWithArray({KVPDFObjectReal::realWithFloat(float(rgb.redF())),
                                             KVPDFObjectReal::realWithFloat(float(rgb.greenF())),
                                             KVPDFObjectReal::realWithFloat(float(rgb.blueF()))});
}

// Returns the name as written, slash included, or an empty array if no Tf has one.
QByteArray firstFontOperand(const QByteArray &content)
{
    const std::vector<Token> tokens = tokenize(content);
    qsizetype operandsFrom = 0;
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i].kind != TokenKind::Operator)
            continue;
        if (isOperator(content, tokens[i], "Tf")) {
            for (size_t j = size_t(operandsFrom); j < i; ++j)
                if (tokens[j].kind == TokenKind::Name)
                    return bytesOf(content, tokens[j]);
        }
        // Operands start after the previous operator. In "/Tx BMC /F1 9 Tf", BMC moves the start
        // to /F1, so /Tx is not mistaken for the font.
        operandsFrom = qsizetype(i) + 1;
    }
    return QByteArray();
}

// Both names come with their slash. Matching is on the decoded form, but the replacement is
// inserted as given, so it must already be escaped.
QByteArray renameName(const QByteArray &content, const QByteArray &from, const QByteArray &to)
{
    const QByteArray wanted = decodedName(from);
    std::vector<Edit> edits;
    for (const Token &token : tokenize(content))
        if (token.kind == TokenKind::Name && decodedName(content, token) == wanted)
            edits.push_back({token.begin, token.end, to});
    return applyEdits(content, std::move(edits));
}

// Names are decoded and without slash. Tags such as the Tx of "/Tx BMC" are included too, so a
// result need not be a resource.
std::set<QByteArray> namesUsed(const QByteArray &content)
{
    std::set<QByteArray> names;
    for (const Token &token : tokenize(content))
        if (token.kind == TokenKind::Name)
            names.insert(decodedName(content, token));
    return names;
}
}
