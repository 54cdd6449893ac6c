#pragma once
// Byte helpers of the XML reader, pure functions.
#include <QByteArray>
#include <QString>

// True when `bytes` is empty or its first min(length, 128) bytes are all space, tab, line feed or
// carriage return. Bytes after the first 128 are not looked at: the reader calls this on every
// run of text, and a run that starts blank for that long is layout, not content.
bool isWhitespace(const QByteArray &bytes);

// Two upper-case hexadecimal digits a byte, high half first ("00ABFF"); empty for no bytes.
QString stringWithHexBytes(const QByteArray &bytes);
