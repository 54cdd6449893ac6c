#pragma once
// The payloads of the object library's clipboard and drag formats, which any program can write
// and so are read as untrusted input: "JXFolivoText" (a text box: its RTF and its size) and
// "JXFolivoBezier" (drawing paths in the path text of JXBezierPathText). Each is one CBOR map:
//   {"format": "JXFolivoText", "version": 1, "rtf": bytes, "width": double, "height": double}
//   {"format": "JXFolivoBezier", "version": 1, "paths": text}
// Decoding accepts exactly that: the whole input one map of this format and version, with
// finite sizes above 0 and up to kMaxSide points (the largest page viewers show), at most
// kMaxRTFBytes of RTF, and paths within kMaxPaths paths and kMaxElements elements whose text
// reads to at least one element. Anything else (truncated or trailing bytes, another version,
// a missing or mistyped key, NaN, 1e9) is refused with the reason in `error`; unknown extra keys
// are ignored, so a later version may add some without breaking readers of this one.
//
// Threads: pure functions, any thread.
#include "JXBezierPath.h"

#include <QByteArray>
#include <QSizeF>
#include <QString>

#include <optional>

namespace JXFolivoLibraryPayload {

inline constexpr int kVersion = 1;
inline constexpr double kMaxSide = 14400.0;
inline constexpr qsizetype kMaxRTFBytes = 8 * 1024 * 1024;
inline constexpr qsizetype kMaxPathTextBytes = 8 * 1024 * 1024;
inline constexpr size_t kMaxPaths = 1000;
inline constexpr size_t kMaxElements = 200'000;
// No payload of either format is larger than this; a larger one is refused unread.
inline constexpr qsizetype kMaxPayloadBytes = 9 * 1024 * 1024;

struct Text {
    QByteArray rtf;
    QSizeF size;
};

QByteArray encodeText(const Text &text);
std::optional<Text> decodeText(const QByteArray &data, QString *error = nullptr);

QByteArray encodeBezier(const JXBezierPathArray &paths);
// The paths, each non-null; never empty.
std::optional<JXBezierPathArray> decodeBezier(const QByteArray &data, QString *error = nullptr);

} // namespace JXFolivoLibraryPayload
