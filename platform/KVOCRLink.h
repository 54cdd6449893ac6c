#pragma once
// The link between the program and its text recognition helper: the message framing and the
// keys both sides use. The helper program includes this header too, so a change here is a change
// of both.
//
// The program listens on a local socket at kvRuntimeFolder()/<name>, where <name> is the
// connection name it starts the helper with (arguments: name, "0"). Messages go both ways at any
// time: each is a CBOR map, preceded by its length as 4 bytes, most significant first.
//
// Calls, by the value of key "call":
//   helper -> program  "setOCRAppDelegate"       once, when the helper is ready; no answer.
//   helper -> program  "updateProgressPercent"   "percent": integer; answered with "reply": bool,
//                                                true when the user has cancelled.
//   helper -> program  "isCanceled"              answered with "reply": bool.
//   program -> helper  "doRecognize"             "request": the request map, or absent (the
//                                                helper then ends); answered with "reply": the
//                                                result XML as bytes, and "error": a sentence
//                                                for the user when the page was not recognised
//                                                for a reason other than a cancel (no result).
// Every call carries "id" (integer), which its answer repeats; an answer has no "call".
//
// The request map: "frame" [x, y, w, h] page points; "data" path of the bitmap file;
// "bitmapsize" [w, h] points; "pixelsize" [w, h] pixels; "bytesperrow"; "bitsperpixel". The
// bitmap file holds the rows top first, each pixel bytes R, G, B, A (premultiplied).
//
// Bad input: a length over kMaxMessageBytes, or a body that is not a CBOR map, makes the reader
// fail for good; the caller drops the connection.
// Threads: a Reader belongs to one thread; the functions may be called from any.
#include <QByteArray>
#include <QCborMap>
#include <QLatin1StringView>

#include <optional>
#include <sys/types.h>

namespace kvocrlink {

inline constexpr qsizetype kMaxMessageBytes = 16 * 1024 * 1024;

inline constexpr QLatin1StringView kCall{"call"};
inline constexpr QLatin1StringView kId{"id"};
inline constexpr QLatin1StringView kReply{"reply"};
inline constexpr QLatin1StringView kError{"error"};
inline constexpr QLatin1StringView kPercent{"percent"};
inline constexpr QLatin1StringView kRequest{"request"};
inline constexpr QLatin1StringView kSetOCRAppDelegate{"setOCRAppDelegate"};
inline constexpr QLatin1StringView kUpdateProgressPercent{"updateProgressPercent"};
inline constexpr QLatin1StringView kIsCanceled{"isCanceled"};
inline constexpr QLatin1StringView kDoRecognize{"doRecognize"};

inline constexpr QLatin1StringView kFrame{"frame"};
inline constexpr QLatin1StringView kData{"data"};
inline constexpr QLatin1StringView kBitmapSize{"bitmapsize"};
inline constexpr QLatin1StringView kPixelSize{"pixelsize"};
inline constexpr QLatin1StringView kBytesPerRow{"bytesperrow"};
inline constexpr QLatin1StringView kBitsPerPixel{"bitsperpixel"};

// One message framed for sending; empty when the map encodes to more than kMaxMessageBytes.
QByteArray frame(const QCborMap &message);

// Splits the bytes read from a socket into messages.
class Reader {
public:
    void append(const QByteArray &bytes);
    // The next whole message, or nothing when more bytes are needed or the reader has failed.
    std::optional<QCborMap> next();
    bool failed() const { return m_failed; }

private:
    QByteArray m_buffer;
    bool m_failed = false;
};

// Whether the peer of connected local socket `fd` runs as this user and, when `pid` is given
// (> 0), is that process. False when the kernel cannot tell.
bool peerIsTrusted(int fd, qint64 pid);

} // namespace kvocrlink
