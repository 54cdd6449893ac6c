/*
 * Turns the raw frames of one scan into a QImage, and an image with its resolution into PDF data.
 * imageFromFrames first has checkFrame refuse impossible parameters, then sorts the frames into
 * one grey picture, one RGB picture or three single colours, settles a common height, and only
 * then allocates and copies. The pixel helpers make no checks of their own beyond a failed
 * allocation, so they depend on that order. The functions share no state; a failure returns a null
 * image or empty data, with the reason in the optional error string.
 */
#include "KVScanFrames.h"

#include "JXFolivoImport.h"

#include <QRgba64>

#include <array>
#include <climits>
#include <cmath>
#include <cstring>

namespace kvscan {

namespace {
void fail(QString *error, const QString &reason)
{
    if (error)
        *error = reason;
}

// Relies on the FrameFormat values running without gaps from Gray to Blue; a format added outside
// that range is refused by checkFrame.
bool knownFormat(int format) { return format >= int(FrameFormat::Gray) && format <= int(FrameFormat::Blue); }

// Sample `index` of a line of `depth` bits a sample, as 0 ... 65535.
quint16 sample16(const uchar *line, qsizetype index, int depth)
{
    switch (depth) {
    // The leftmost sample sits in the highest bit: index 10 reads byte 1, bit 5.
    case 1: return ((line[index >> 3] >> (7 - (index & 7))) & 1) ? 0xFFFF : 0;
    // Multiplying by 257 repeats the byte in both halves, so 255 becomes 65535 and 128 becomes
    // 0x8080; taking the high byte later gives the original back.
    case 8: return quint16(line[index] * 257);
    default: {
        quint16 value;
        // Copied rather than read through a pointer, since a line need not start at an even
        // address. The two bytes are taken in the machine's own order.
        std::memcpy(&value, line + 2 * index, 2);
        return value;
    }
    }
}

// The whole lines of a frame's data: all it announced (more is cut), or as many as came of a
// frame of unknown length; -1 when the data falls short of what was announced.
qint64 wholeLines(const Frame &frame)
{
    const FrameParameters &p = frame.parameters;
    // Dividing is sound only after checkFrame, which guarantees at least one byte a line. An
    // incomplete last line is dropped: 1050 bytes at 100 a line give 10 lines.
    if (p.lines < 0)
        return frame.data.size() / p.bytesPerLine;
    return frame.data.size() >= announcedBytes(p) ? p.lines : -1;
}

QImage greyImage(const Frame &frame, int height)
{
    const FrameParameters &p = frame.parameters;
    const int width = p.pixelsPerLine;
    const QImage::Format format = p.depth == 1   ? QImage::Format_Mono
                                  : p.depth == 8 ? QImage::Format_Grayscale8
                                                 : QImage::Format_Grayscale16;
    QImage image(width, height, format);
    if (image.isNull())
        return image;
    // In a one-bit grey frame a set bit is black, the opposite of sample16, where a set bit means
    // full intensity of a colour.
    if (p.depth == 1)
        image.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    // Copies only the bytes that hold pixels, row by row, because the device's line length and
    // QImage's padded one may differ. Copying bytesPerLine instead could run past the image's row.
    const qsizetype rowBytes = minimumBytesPerLine(p);
    for (int y = 0; y < height; ++y)
        std::memcpy(image.scanLine(y), frame.data.constData() + qsizetype(y) * p.bytesPerLine, rowBytes);
    return image;
}

// Colour from one RGB frame (each channel's frame the same) or from three frames of one colour
// each.
QImage colourImage(const std::array<const Frame *, 3> &channels, int height)
{
    const FrameParameters &p = channels[0]->parameters;
    const int width = p.pixelsPerLine;
    // imageFromFrames puts the same pointer in all three slots for an RGB frame, so equal pointers
    // mean the samples lie side by side.
    const bool interleaved = channels[0] == channels[1];
    if (interleaved && p.depth == 8) {
        QImage image(width, height, QImage::Format_RGB888);
        if (image.isNull())
            return image;
        for (int y = 0; y < height; ++y)
            std::memcpy(image.scanLine(y), channels[0]->data.constData() + qsizetype(y) * p.bytesPerLine, qsizetype(width) * 3);
        return image;
    }
    const bool deep = p.depth == 16;
    QImage image(width, height, deep ? QImage::Format_RGBX64 : QImage::Format_RGB888);
    if (image.isNull())
        return image;
    for (int y = 0; y < height; ++y) {
        std::array<const uchar *, 3> lines;
        for (int c = 0; c < 3; ++c)
            lines[size_t(c)] = reinterpret_cast<const uchar *>(channels[size_t(c)]->data.constData()) + qsizetype(y) * p.bytesPerLine;
        uchar *out = image.scanLine(y);
        for (qsizetype x = 0; x < width; ++x) {
            std::array<quint16, 3> rgb;
            // For the green sample of pixel 2, an RGB line is read at index 7 and a green-only
            // line at index 2.
            for (int c = 0; c < 3; ++c)
                rgb[size_t(c)] = sample16(lines[size_t(c)], interleaved ? 3 * x + c : x, p.depth);
            if (deep) {
                const QRgba64 pixel = QRgba64::fromRgba64(rgb[0], rgb[1], rgb[2], 0xFFFF);
                std::memcpy(out + 8 * x, &pixel, 8);
            } else {
                for (int c = 0; c < 3; ++c)
                    out[3 * x + c] = uchar(rgb[size_t(c)] >> 8);
            }
        }
    }
    return image;
}
} // namespace

int samplesPerPixel(int format) { return format == int(FrameFormat::RGB) ? 3 : 1; }

qint64 minimumBytesPerLine(const FrameParameters &parameters)
{
    if (!knownFormat(parameters.format) || (parameters.depth != 1 && parameters.depth != 8 && parameters.depth != 16)
        || parameters.pixelsPerLine < 0)
        return -1;
    // Widened to 64 bits before multiplying, so a huge pixel count cannot overflow. Ten one-bit
    // RGB pixels need 30 bits, rounded up to 4 bytes.
    const qint64 bits = qint64(parameters.pixelsPerLine) * samplesPerPixel(parameters.format) * parameters.depth;
    return (bits + 7) / 8;
}

QString checkFrame(const FrameParameters &p)
{
    if (!knownFormat(p.format))
        return QStringLiteral("the device sent a frame of unknown format %1").arg(p.format);
    if (p.depth != 1 && p.depth != 8 && p.depth != 16)
        return QStringLiteral("the device sent %1 bits a sample, which cannot be read").arg(p.depth);
    if (p.pixelsPerLine <= 0)
        return QStringLiteral("the device announced %1 pixels a line").arg(p.pixelsPerLine);
    if (p.lines == 0 || p.lines < -1)
        return QStringLiteral("the device announced %1 lines").arg(p.lines);
    // Cannot be -1 here, because format, depth and width have already passed the tests above.
    const qint64 needed = minimumBytesPerLine(p);
    if (p.bytesPerLine < needed)
        return QStringLiteral("the device announced %1 bytes a line, fewer than its %2 pixels of %3 bits need (%4)")
            .arg(p.bytesPerLine)
            .arg(p.pixelsPerLine)
            .arg(qint64(p.depth) * samplesPerPixel(p.format))
            .arg(needed);
    // Both factors are below 2^31, so the product is exact in 64 bits.
    if (p.lines > 0 && qint64(p.bytesPerLine) * p.lines > kMaxScanBytes)
        return QStringLiteral("the device announced %1 lines of %2 bytes, more than a scan may hold (1 GB)")
            .arg(p.lines)
            .arg(p.bytesPerLine);
    // Covers frames of unknown length (-1 lines), which the product test above skips.
    if (p.bytesPerLine > kMaxScanBytes)
        return QStringLiteral("the device announced lines of %1 bytes, more than a scan may hold (1 GB)").arg(p.bytesPerLine);
    return {};
}

qint64 announcedBytes(const FrameParameters &parameters)
{
    return parameters.lines > 0 ? qint64(parameters.bytesPerLine) * parameters.lines : 0;
}

QImage imageFromFrames(const std::vector<Frame> &frames, QString *error)
{
    if (frames.empty()) {
        fail(error, QStringLiteral("no data"));
        return {};
    }
    for (const Frame &frame : frames) {
        const QString refused = checkFrame(frame.parameters);
        if (!refused.isEmpty()) {
            fail(error, refused);
            return {};
        }
    }
    std::array<const Frame *, 3> channels{};
    const Frame *grey = nullptr;
    for (const Frame &frame : frames) {
        const int format = frame.parameters.format;
        if (format == int(FrameFormat::Gray) || format == int(FrameFormat::RGB)) {
            if (frames.size() != 1) {
                fail(error, QStringLiteral("the device sent a whole picture among the frames of one colour"));
                return {};
            }
            if (format == int(FrameFormat::Gray))
                grey = &frame;
            else
                channels = {&frame, &frame, &frame};
            continue;
        }
        // Red, Green and Blue map to slots 0, 1 and 2; the reference lets the same slot be tested
        // for a repeat and then filled, so the colours may arrive in any order.
        const Frame *&slot = channels[size_t(format - int(FrameFormat::Red))];
        if (slot) {
            fail(error, QStringLiteral("the device sent one colour twice"));
            return {};
        }
        slot = &frame;
    }
    if (!grey && (!channels[0] || !channels[1] || !channels[2])) {
        fail(error, QStringLiteral("the device did not send every colour"));
        return {};
    }
    const FrameParameters &first = frames.front().parameters;
    qint64 height = -1;
    for (const Frame &frame : frames) {
        const FrameParameters &p = frame.parameters;
        // colourImage takes width, depth and line length from the first channel for all three, so
        // a frame with a shorter line would be read beyond its end.
        if (p.pixelsPerLine != first.pixelsPerLine || p.depth != first.depth || p.bytesPerLine != first.bytesPerLine) {
            fail(error, QStringLiteral("the device sent colours of different sizes"));
            return {};
        }
        const qint64 lines = wholeLines(frame);
        if (lines < 0) {
            fail(error, QStringLiteral("the scan ended after %1 of %2 bytes").arg(frame.data.size()).arg(announcedBytes(p)));
            return {};
        }
        if (height >= 0 && lines != height) {
            fail(error, QStringLiteral("the device sent colours of different heights"));
            return {};
        }
        height = lines;
    }
    // Reached with 0 when a frame of unknown length brought less than one whole line.
    if (height <= 0) {
        fail(error, QStringLiteral("no data"));
        return {};
    }
    // The INT_MAX test must come before the casts to int below.
    if (height > INT_MAX || qint64(first.pixelsPerLine) * height > jximport::kMaxImagePixels) {
        fail(error, QStringLiteral("the scan of %1 x %2 pixels is too large for a page").arg(first.pixelsPerLine).arg(height));
        return {};
    }
    QImage image = grey ? greyImage(*grey, int(height)) : colourImage(channels, int(height));
    if (image.isNull())
        fail(error, QStringLiteral("there is not enough memory for a picture of %1 x %2 pixels").arg(first.pixelsPerLine).arg(height));
    return image;
}

QByteArray pagePDF(const QImage &image, double dpi, QString *error)
{
    // Written as a negation so that NaN is refused too; infinity would give a page of size zero.
    if (!(dpi > 0) || !std::isfinite(dpi)) {
        fail(error, QStringLiteral("the scan's resolution (%1) is no number of dots per inch").arg(dpi));
        return {};
    }
    if (image.isNull()) {
        fail(error, QStringLiteral("no data"));
        return {};
    }
    // The size comes from the resolution itself: a QImage keeps whole dots per metre, and 150
    // dpi read back from 5906 would make a page 0.02 points short.
    const QSizeF size(image.width() / dpi * 72.0, image.height() / dpi * 72.0);
    // The picture's rectangle equals the page: 1240 x 1754 pixels at 150 dpi give 595.2 x 841.92
    // points.
    return jximport::pdfFromImage(image, size, QRectF(QPointF(0, 0), size), error);
}

} // namespace kvscan
