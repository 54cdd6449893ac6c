#pragma once
// The content tokens and byte edits the field appearance pipeline's part files share, private to
// them (KVPDFFieldAppearance.cpp defines them): the names, the recolouring, the value check and
// the reading of a rendering all read content as PDF tokens and change it by byte spans.
//
// Pure functions of their arguments, callable from any thread. Bad input: content is any bytes;
// nothing here fails or throws (see tokenize).
#include <QByteArray>

#include <vector>

namespace kvpdf::fieldappearance {

enum class TokenKind { Number, Name, String, HexString, Open, Close, Operator, Comment, InlineData, Other };

// A token's kind and its bytes' span [begin, end) in the content.
struct Token {
    TokenKind kind;
    qsizetype begin;
    qsizetype end;
};

// PDF's white-space characters.
bool isWhite(char c);

// Content tokens with their byte spans. Never fails: a string or comment cut by the end of
// the data ends there, and a lone ")" or ">" is a token of its own.
std::vector<Token> tokenize(const QByteArray &data);

QByteArray bytesOf(const QByteArray &data, const Token &token);

// A name token's name: without its slash, "#xx" escapes decoded.
QByteArray decodedName(const QByteArray &data, const Token &token);
// The same of a name written alone, with its slash.
QByteArray decodedName(const QByteArray &nameWithSlash);

// One place in the content where bytes are replaced.
struct Edit {
    qsizetype begin;
    qsizetype end;
    QByteArray with;
};

// `content` with each edit's span replaced, in the order the spans begin; an edit that begins
// inside one applied before it is passed over.
QByteArray applyEdits(const QByteArray &content, std::vector<Edit> edits);

} // namespace kvpdf::fieldappearance
