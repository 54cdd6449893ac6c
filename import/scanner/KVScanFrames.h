#pragma once
// What a scanner sends, made into a picture and a page: the size checks a device's announced
// frame must pass before any buffer is made for it, the frames joined into one QImage, and the
// one-page PDF of that picture at the scan's resolution. Pure functions over values; nothing
// here calls the scanner library (KVScanSession does, and hands its frames here).
//
// Frames follow the scanner library's parameters: a format (grey, RGB, or one of red, green
// and blue for a scanner that sends the colours one after another), bytes a line, pixels a
// line, lines (-1 when the device does not know them before the end, as a hand scanner), and
// bits a sample (1, 8 or 16). Rows are read from the top; 16-bit samples are in the byte order
// of this machine; in a 1-bit grey frame a set bit is black.
//
// Bad input: the sizes come from the device, so none is trusted. checkFrame refuses a frame
// whose lines are shorter than its pixels need, whose data would pass kMaxScanBytes or overflow,
// or whose format or depth is unknown; imageFromFrames refuses frames that disagree with each
// other, a colour set missing a colour, and data shorter than the frame announced (the scan
// ended early: nothing is made of part of a page). Data longer than announced is cut. Every
// refusal answers a null image or an empty PDF and a sentence in `error` (without the "scan
// error: " the caller's log line puts before it).
//
// Threads: any; every function works on its arguments only.
#include <QByteArray>
#include <QImage>
#include <QString>

#include <cstdint>
#include <vector>

namespace kvscan {

// The most bytes a frame (or all frames of one colour scan together) may hold: a device that
// announces more, or a hand scan that grows past it, is refused.
inline constexpr qint64 kMaxScanBytes = qint64(1) << 30;

// The scanner library's frame formats, by their numbers.
enum class FrameFormat : int { Gray = 0, RGB = 1, Red = 2, Green = 3, Blue = 4 };

struct FrameParameters {
    int format = int(FrameFormat::Gray);
    bool lastFrame = true;
    int bytesPerLine = 0;
    int pixelsPerLine = 0;
    int lines = 0; // -1: unknown until the data ends
    int depth = 8;
};

struct Frame {
    FrameParameters parameters;
    QByteArray data;
};

// The samples a pixel of `format` carries: 3 for RGB, else 1.
int samplesPerPixel(int format);
// The bytes a line of the frame needs at least (pixels x samples x depth, rounded up to whole
// bytes); -1 when that cannot be worked out (an unknown format or depth, a negative width).
qint64 minimumBytesPerLine(const FrameParameters &parameters);
// Empty when a buffer may be made for the frame; else why not.
QString checkFrame(const FrameParameters &parameters);
// The bytes to make room for: bytes per line x lines, or 0 for a frame of unknown length.
// Only for a frame checkFrame passed.
qint64 announcedBytes(const FrameParameters &parameters);

// The picture of one scan: a grey frame, an RGB frame, or red, green and blue frames in any
// order. Grey 1 bit gives Format_Mono (index 1 black), grey 8 Format_Grayscale8, grey 16
// Format_Grayscale16, colour at 8 bits Format_RGB888 and colour at 16 bits Format_RGBX64;
// colour at 1 bit gives Format_RGB888 with each sample at 0 or 255. A frame of unknown length
// is as tall as its whole lines.
QImage imageFromFrames(const std::vector<Frame> &frames, QString *error = nullptr);

// The one-page PDF of `image` scanned at `dpi`: the page is exactly pixels / dpi x 72 points
// each way and the picture covers it. Empty, with the reason, for a null image or a resolution
// that is not a number above 0.
QByteArray pagePDF(const QImage &image, double dpi, QString *error = nullptr);

} // namespace kvscan
