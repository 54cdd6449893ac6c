/*
 * Turns image representations into file bytes and, for some files, reads the pixels again in a
 * known colour layout. One format choice drives both the encoder and the file extension, so the
 * two agree. TIFF passes through libtiff, loaded on first use, with callbacks that work on a byte
 * array; JPEG passes through libjpeg, whose errors come back by longjmp. Colour adjustment goes
 * the other way: it finds the colour model stored in the file and replaces the bitmap only when
 * that is gray or CMYK. Failures give empty data, a null image or the unchanged representation.
 */
#include "KVImageRep.h"

#include "KVLazyLibrary.h"

#include <QFile>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio> // jpeglib.h needs FILE
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include <jpeglib.h>
#include <tiffio.h>

namespace {
enum class DataFormat { None, TIFF, JPEG };

// JPEG has no alpha channel, so bitmaps with alpha go to TIFF, as do those of 8 bits per pixel or
// fewer. An opaque 24-bit bitmap becomes JPEG, an 8-bit gray one TIFF.
DataFormat bitmapDataFormat(const KVBitmap &bitmap)
{
    if (bitmap.isNull())
        return DataFormat::None;
    if (bitmap.hasAlpha() || bitmap.bitsPerPixel() <= 8)
        return DataFormat::TIFF;
    return DataFormat::JPEG;
}

// libtiff writes through these into a growing byte array.
struct MemoryFile {
    QByteArray bytes;
    // May lie past the end of the bytes after a seek; reads there give 0 bytes and a write grows
    // the array.
    qsizetype position = 0;
};

// Gives at most what is left: with 10 bytes and position 8, a request for 4 returns 2. Past the
// end the difference is negative and is clamped to 0.
tsize_t memoryRead(thandle_t handle, tdata_t buffer, tsize_t size)
{
    auto *file = static_cast<MemoryFile *>(handle);
    const qsizetype count = std::clamp<qsizetype>(file->bytes.size() - file->position, 0, size);
    std::memcpy(buffer, file->bytes.constData() + file->position, size_t(count));
    file->position += count;
    return count;
}

// Overwrites in place and grows the array only when the write runs past its end, because libtiff
// goes back to fill in offsets it could not know earlier. With 10 bytes and position 8, writing 4
// makes 12.
tsize_t memoryWrite(thandle_t handle, tdata_t buffer, tsize_t size)
{
    auto *file = static_cast<MemoryFile *>(handle);
    // Comparing by subtraction keeps the check itself from overflowing.
    if (size < 0 || file->position > std::numeric_limits<qsizetype>::max() - size)
        return -1;
    if (file->position + size > file->bytes.size())
        file->bytes.resize(file->position + size);
    std::memcpy(file->bytes.data() + file->position, buffer, size_t(size));
    file->position += size;
    return size;
}

toff_t memorySeek(thandle_t handle, toff_t offset, int whence)
{
    auto *file = static_cast<MemoryFile *>(handle);
    const qsizetype base = whence == SEEK_CUR ? file->position : whence == SEEK_END ? file->bytes.size() : 0;
    // The offset type is unsigned, so the cast to a signed type is what lets a backward seek work.
    // A target before the start fails and leaves the position as it was.
    const auto target = qsizetype(base + qsizetype(offset));
    if (target < 0)
        return toff_t(-1);
    file->position = target;
    return toff_t(target);
}

// There is nothing to release: the MemoryFile belongs to the caller, who reads its bytes after the
// TIFF is closed.
int memoryClose(thandle_t) { return 0; }
toff_t memorySize(thandle_t handle) { return toff_t(static_cast<MemoryFile *>(handle)->bytes.size()); }
// Answering 0 says that no mapping is available, so libtiff uses the read callback.
int memoryMap(thandle_t, tdata_t *, toff_t *) { return 0; }
void memoryUnmap(thandle_t, tdata_t, toff_t) { }

struct JPEGErrors {
    // Must stay the first member: onJPEGError casts libjpeg's pointer to this base back to the
    // whole struct.
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

// libjpeg requires that error_exit does not return, and its default one ends the process. The jump
// lands in the setjmp of the function that made the call, which must still be running.
[[noreturn]] void onJPEGError(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JPEGErrors *>(info->err)->jump, 1);
}

// Drops warnings and trace messages, which libjpeg would otherwise handle itself and may print to
// stderr.
void ignoreJPEGMessage(j_common_ptr, int) { }

// The libjpeg calls alone, so that a longjmp out of libjpeg crosses no C++ object's lifetime.
// `rows` holds the samples as libjpeg takes them, one tight row after another.
bool compressJPEG(const unsigned char *rows, int width, int height, int components, J_COLOR_SPACE space, int quality,
                  unsigned char **out, unsigned long *outSize)
{
    jpeg_compress_struct info;
    JPEGErrors errors;
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = onJPEGError;
    errors.base.emit_message = ignoreJPEGMessage;
    // setjmp answers 0 when first passed and 1 when onJPEGError jumps back here. It has to be
    // armed before the first libjpeg call that can fail.
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, out, outSize);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = components;
    info.in_color_space = space;
    // The defaults depend on in_color_space, so that is set first; the quality follows because the
    // defaults would overwrite its tables.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    const size_t rowBytes = size_t(width) * size_t(components);
    // libjpeg advances next_scanline itself as it accepts rows, so the loop needs no counter.
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rows + size_t(info.next_scanline) * rowBytes);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

// The colour model a JPEG or TIFF file stores its samples in; RGB for anything else.
KVBitmap::ColorModel fileColorModel(const QByteArray &bytes)
{
    // FF D8 is the marker that opens every JPEG stream.
    if (bytes.startsWith("\xFF\xD8")) {
        jpeg_decompress_struct info;
        JPEGErrors errors;
        info.err = jpeg_std_error(&errors.base);
        errors.base.error_exit = onJPEGError;
        errors.base.emit_message = ignoreJPEGMessage;
        if (setjmp(errors.jump)) {
            jpeg_destroy_decompress(&info);
            return KVBitmap::ColorModel::RGB;
        }
        jpeg_create_decompress(&info);
        jpeg_mem_src(&info, reinterpret_cast<const unsigned char *>(bytes.constData()), static_cast<unsigned long>(bytes.size()));
        // Only the header is parsed; no pixels are decoded to learn the colour space.
        jpeg_read_header(&info, TRUE);
        const J_COLOR_SPACE space = info.jpeg_color_space;
        jpeg_destroy_decompress(&info);
        if (space == JCS_GRAYSCALE)
            return KVBitmap::ColorModel::Gray;
        // YCCK is CMYK in a transformed encoding, so both count as CMYK.
        return space == JCS_CMYK || space == JCS_YCCK ? KVBitmap::ColorModel::CMYK : KVBitmap::ColorModel::RGB;
    }
    // A TIFF also ends up here; its real model comes from readTIFF().
    return KVBitmap::ColorModel::RGB;
}

// The libtiff functions this file calls. libtiff is opened when a TIFF is first read or written:
// linked, it and the formats it brings were loaded by every process of the engine.
struct TIFFCalls {
    decltype(&TIFFClientOpen) clientOpen;
    decltype(&TIFFClose) close;
    decltype(&TIFFDefaultStripSize) defaultStripSize;
    decltype(&TIFFGetField) getField;
    decltype(&TIFFGetFieldDefaulted) getFieldDefaulted;
    decltype(&TIFFReadRGBAImageOriented) readRGBAImageOriented;
    decltype(&TIFFSetField) setField;
    decltype(&TIFFWriteDirectory) writeDirectory;
    decltype(&TIFFWriteScanline) writeScanline;
};

// Null when libtiff does not load: then no TIFF reads or writes, as when libtiff refuses one.
const TIFFCalls *tiffCalls()
{
    // The types and the names below list the same functions in the order of the TIFFCalls members;
    // keep all three in step when adding one.
    return KVLazyLibrary::callsOnce<TIFFCalls, decltype(&TIFFClientOpen), decltype(&TIFFClose), decltype(&TIFFDefaultStripSize),
                                    decltype(&TIFFGetField), decltype(&TIFFGetFieldDefaulted),
                                    decltype(&TIFFReadRGBAImageOriented), decltype(&TIFFSetField), decltype(&TIFFWriteDirectory),
                                    decltype(&TIFFWriteScanline)>(
        FOLIVO_TIFF_SONAME, "TIFFClientOpen", "TIFFClose", "TIFFDefaultStripSize", "TIFFGetField", "TIFFGetFieldDefaulted",
        "TIFFReadRGBAImageOriented", "TIFFSetField", "TIFFWriteDirectory", "TIFFWriteScanline");
}

TIFF *openMemoryTIFF(const TIFFCalls &calls, MemoryFile &file, const char *mode)
{
    // "memory" is only the name libtiff shows in its messages. The address of `file` becomes the
    // handle, so `file` must outlive the returned TIFF.
    return calls.clientOpen("memory", mode, &file, memoryRead, memoryWrite, memorySeek, memoryClose, memorySize, memoryMap,
                            memoryUnmap);
}

// Every TIFF libtiff reads, as straight RGBA with row 0 the top; the photometric model in `model`.
KVBitmap readTIFF(const QByteArray &bytes, KVBitmap::ColorModel &model)
{
    const TIFFCalls *calls = tiffCalls();
    // The byte array is implicitly shared, so this makes no copy of the file while it is only
    // read.
    MemoryFile file{bytes, 0};
    // The "m" in the mode turns off memory mapping.
    TIFF *tiff = calls ? openMemoryTIFF(*calls, file, "rm") : nullptr;
    if (!tiff)
        return {};
    uint32_t width = 0, height = 0;
    uint16_t photometric = PHOTOMETRIC_RGB;
    calls->getField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    calls->getField(tiff, TIFFTAG_IMAGELENGTH, &height);
    calls->getFieldDefaulted(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
    // Both gray polarities count as Gray and separated inks as CMYK. Everything else, palette
    // images included, is reported as RGB, which makes readAgainAdjusted() keep the existing
    // bitmap.
    model = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE ? KVBitmap::ColorModel::Gray
        : photometric == PHOTOMETRIC_SEPARATED                                               ? KVBitmap::ColorModel::CMYK
                                                                                             : KVBitmap::ColorModel::RGB;
    KVBitmap bitmap(int(std::min<uint32_t>(width, INT32_MAX)), int(std::min<uint32_t>(height, INT32_MAX)),
                    KVBitmap::ColorModel::RGB, true);
    // TIFFReadRGBAImageOriented packs ABGR words in the machine's order: on a little-endian
    // machine that is R, G, B, A in memory, which is our layout.
    const bool read = !bitmap.isNull() && Q_BYTE_ORDER == Q_LITTLE_ENDIAN
        && calls->readRGBAImageOriented(tiff, width, height, reinterpret_cast<uint32_t *>(bitmap.mutableBits()),
                                     ORIENTATION_TOPLEFT, 0);
    calls->close(tiff);
    return read ? bitmap : KVBitmap();
}
}

// Writes the tags, then the rows, then the directory, each step only while the ones before
// succeeded. The TIFF is closed on either path, and a failure gives empty data rather than a
// partial file.
QByteArray KVBitmapTIFFData(const KVBitmap &bitmap)
{
    if (bitmap.isNull())
        return {};
    const TIFFCalls *calls = tiffCalls();
    MemoryFile file;
    TIFF *tiff = calls ? openMemoryTIFF(*calls, file, "w") : nullptr;
    if (!tiff)
        return {};
    // Alpha is not a colour: four samples with alpha leave 3 and mean RGB, four without alpha stay
    // 4 and mean CMYK, and gray with alpha leaves 1.
    const int colorSamples = bitmap.samples() - (bitmap.hasAlpha() ? 1 : 0);
    const uint16_t photometric = colorSamples == 1 ? PHOTOMETRIC_MINISBLACK
        : colorSamples == 3                        ? PHOTOMETRIC_RGB
                                                   : PHOTOMETRIC_SEPARATED;
    // The chain stops at the first refused tag. The strip size comes last because libtiff derives
    // it from the width, depth, sample count and compression set before it.
    bool ok = calls->setField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(bitmap.width()))
        && calls->setField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(bitmap.height()))
        && calls->setField(tiff, TIFFTAG_BITSPERSAMPLE, uint16_t(bitmap.bitsPerPixel() == 1 ? 1 : 8))
        && calls->setField(tiff, TIFFTAG_SAMPLESPERPIXEL, uint16_t(bitmap.samples()))
        && calls->setField(tiff, TIFFTAG_PHOTOMETRIC, photometric)
        && calls->setField(tiff, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG))
        && calls->setField(tiff, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_LZW))
        && calls->setField(tiff, TIFFTAG_ROWSPERSTRIP, calls->defaultStripSize(tiff, 0));
    if (ok && photometric == PHOTOMETRIC_SEPARATED)
        ok = calls->setField(tiff, TIFFTAG_INKSET, uint16_t(INKSET_CMYK));
    if (ok && bitmap.hasAlpha()) {
        // Marks the extra sample as alpha with colours that are not premultiplied by it.
        const uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
        ok = calls->setField(tiff, TIFFTAG_EXTRASAMPLES, uint16_t(1), extra);
    }
    const QSizeF size = bitmap.size();
    if (ok && size.width() > 0 && size.height() > 0) {
        // The size is in points, 72 to the inch: 600 pixels across 144 points gives 72 * 600 / 144
        // = 300 per inch. Without a positive size no resolution is written.
        ok = calls->setField(tiff, TIFFTAG_RESOLUTIONUNIT, uint16_t(RESUNIT_INCH))
            && calls->setField(tiff, TIFFTAG_XRESOLUTION, float(72.0 * bitmap.width() / size.width()))
            && calls->setField(tiff, TIFFTAG_YRESOLUTION, float(72.0 * bitmap.height() / size.height()));
    }
    // The encoder may work in the row it is given, so each row goes through a copy.
    const qsizetype rowBytes = (qsizetype(bitmap.width()) * bitmap.bitsPerPixel() + 7) / 8;
    // The byte count is rounded up to whole bytes: 10 pixels of 1 bit need (10 + 7) / 8 = 2, and 3
    // pixels of 24 bits need 79 / 8 = 9.
    std::vector<uint8_t> row(static_cast<size_t>(rowBytes));
    for (int y = 0; ok && y < bitmap.height(); ++y) {
        std::copy_n(bitmap.row(y), rowBytes, row.data());
        ok = calls->writeScanline(tiff, row.data(), uint32_t(y), 0) == 1;
    }
    ok = ok && calls->writeDirectory(tiff);
    calls->close(tiff);
    return ok ? file.bytes : QByteArray();
}

// Answers empty data for a null bitmap, one with alpha or one of 1 bit per pixel, since the
// encoder is given whole-byte samples and JPEG stores no alpha. Gray of 8 bits is accepted here,
// although getImageData() sends it to TIFF.
QByteArray KVBitmapJPEGData(const KVBitmap &bitmap, double quality)
{
    if (bitmap.isNull() || bitmap.hasAlpha() || bitmap.bitsPerPixel() == 1)
        return {};
    const int components = bitmap.samples();
    const J_COLOR_SPACE space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
    const qsizetype rowBytes = qsizetype(bitmap.width()) * components;
    std::vector<unsigned char> rows;
    // A bitmap too large to copy gives empty data instead of an exception reaching the caller.
    try {
        rows.resize(size_t(rowBytes) * size_t(bitmap.height()));
    } catch (const std::bad_alloc &) {
        return {};
    }
    for (int y = 0; y < bitmap.height(); ++y) {
        // Rows are packed without padding, because compressJPEG() finds row n at n * width *
        // components.
        unsigned char *out = rows.data() + size_t(y) * size_t(rowBytes);
        std::copy_n(bitmap.row(y), rowBytes, out);
        // A CMYK JPEG file holds its inks inverted, with the Adobe marker libjpeg writes; the
        // readers of such files expect that.
        if (space == JCS_CMYK)
            std::for_each(out, out + rowBytes, [](unsigned char &b) { b = static_cast<unsigned char>(255 - b); });
    }
    // Starting from null makes libjpeg allocate the output buffer itself.
    unsigned char *out = nullptr;
    unsigned long outSize = 0;
    // Maps 0 to 1 onto libjpeg's percent scale: 0.85 becomes 85, and 1.5 is clamped to 100. A
    // result of 0 is raised to 1 in the call below.
    const int level = int(std::lround(std::clamp(quality, 0.0, 1.0) * 100));
    const bool ok = compressJPEG(rows.data(), bitmap.width(), bitmap.height(), components, space, std::max(level, 1), &out,
                                 &outSize);
    QByteArray data;
    if (ok && out)
        data = QByteArray(reinterpret_cast<const char *>(out), qsizetype(outSize));
    // libjpeg allocated this buffer with malloc, and the QByteArray above holds its own copy.
    std::free(out);
    return data;
}

// PDF and EPS bytes are returned as stored, while a bitmap is encoded anew on each call. Callers
// recognise failure by an empty result, which is also logged.
QByteArray KVImageRep::getImageData() const
{
    QByteArray data;
    switch (m_kind) {
    case Kind::PDF:
    case Kind::EPS: data = m_data; break;
    case Kind::Bitmap:
        switch (bitmapDataFormat(m_bitmap)) {
        case DataFormat::TIFF: data = KVBitmapTIFFData(m_bitmap); break;
        case DataFormat::JPEG: data = KVBitmapJPEGData(m_bitmap, 0.85); break;
        case DataFormat::None: break;
        }
        break;
    }
    // Catches a null bitmap, a failed encoder and a PDF or EPS without bytes alike.
    if (data.isEmpty())
        qWarning().noquote() << QStringLiteral("Cannot write image %1")
                                    .arg(m_kind == Kind::Bitmap ? QStringLiteral("bitmap %1 x %2, %3 bits per pixel")
                                                                      .arg(m_bitmap.width())
                                                                      .arg(m_bitmap.height())
                                                                      .arg(m_bitmap.bitsPerPixel())
                                                                : QStringLiteral("picture without data"));
    return data;
}

// Must choose by the same bitmapDataFormat() as getImageData(), or a file would carry the wrong
// extension. A null bitmap has none; whether encoding would succeed is not checked.
QString KVImageRep::getImageFileExtension() const
{
    switch (m_kind) {
    case Kind::PDF: return QStringLiteral("pdf");
    case Kind::EPS: return QStringLiteral("eps");
    case Kind::Bitmap:
        switch (bitmapDataFormat(m_bitmap)) {
        case DataFormat::TIFF: return QStringLiteral("tiff");
        case DataFormat::JPEG: return QStringLiteral("jpg");
        case DataFormat::None: break;
        }
        break;
    }
    return {};
}

// `filePath` is both input and output. It is cleared only when a new representation is returned,
// because the file no longer holds the same pixels; in every other case it keeps its value.
KVImageRep KVImageRep::colorAdjustedImageRep(QString &filePath) const
{
    if (!needsColorCheck() || filePath.isEmpty())
        return *this;
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return *this;
    std::optional<KVImageRep> adjusted = readAgainAdjusted(file.readAll());
    if (!adjusted)
        return *this;
    filePath.clear();
    // Dereferencing the optional gives an lvalue, so without the move the representation would be
    // copied.
    return std::move(*adjusted);
}

// Works like colorAdjustedImageRep() for bytes already in memory, with no path to clear.
KVImageRep KVImageRep::colorAdjustedImageRepFromData(const QByteArray &data) const
{
    if (!needsColorCheck())
        return *this;
    std::optional<KVImageRep> adjusted = readAgainAdjusted(data);
    return adjusted ? std::move(*adjusted) : *this;
}

// Bitmaps with alpha or with at most 8 bits per pixel are left out, so an 8-bit gray bitmap is
// returned unchanged without its file being read.
bool KVImageRep::needsColorCheck() const
{
    return m_kind == Kind::Bitmap && !m_bitmap.isNull() && m_bitmap.bitsPerPixel() > 8 && !m_bitmap.hasAlpha();
}

// Answers nothing when the file is RGB, of another format or unreadable, and the callers then keep
// what they have. For a JPEG the header settles this before any pixels are decoded; for a TIFF the
// model is known only after readTIFF().
std::optional<KVImageRep> KVImageRep::readAgainAdjusted(const QByteArray &bytes) const
{
    KVBitmap::ColorModel model = fileColorModel(bytes);
    KVBitmap adjusted;
    if (bytes.startsWith("II*") || bytes.startsWith("MM\0*")) {
        adjusted = readTIFF(bytes, model);
    } else {
        if (model == KVBitmap::ColorModel::RGB)
            return std::nullopt;
        QImage image;
        if (!image.loadFromData(bytes))
            return std::nullopt;
        // Qt's decoder does the conversion from gray or CMYK; here the result is only brought into
        // straight RGBA order.
        adjusted = KVBitmap::fromQImage(image.convertToFormat(QImage::Format_RGBA8888));
    }
    if (model == KVBitmap::ColorModel::RGB || adjusted.isNull())
        return std::nullopt;
    // The new pixels keep the size of the bitmap they replace, so a resolution stored in the file
    // cannot change how large the image appears.
    adjusted.setSize(m_bitmap.size());
    return KVImageRep(adjusted);
}

// Redraws a bitmap of whatever layout as straight RGBA, 8 bits per channel, with the same pixel
// dimensions and the same size. A null bitmap, or a canvas that cannot be allocated, gives a null
// one.
KVBitmap KVPixelRepresentation(const KVBitmap &bitmap)
{
    if (bitmap.isNull())
        return {};
    // The canvas is premultiplied because QPainter composes in that form; the conversion at the
    // end undoes it.
    QImage canvas(bitmap.width(), bitmap.height(), QImage::Format_RGBA8888_Premultiplied);
    if (canvas.isNull())
        return {};
    // A new QImage holds undefined pixels, and source-over drawing would blend with them.
    canvas.fill(Qt::transparent);
    {
        // The inner block ends the painter before the canvas is converted.
        QPainter painter(&canvas);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(QPoint(0, 0), bitmap.toQImage());
    }
    KVBitmap result = KVBitmap::fromQImage(canvas.convertToFormat(QImage::Format_RGBA8888));
    result.setSize(bitmap.size());
    return result;
}

// The image draws straight into `pixels` and does not own them: the caller provides width * 4 *
// height bytes and keeps them alive as long as the image uses them. Bad arguments give a null
// image.
QImage KVCreateBitmapContext(int width, int height, uchar *pixels)
{
    // The width limit keeps the bytes of one row, four per pixel, within a 32-bit int.
    if (!pixels || width <= 0 || height <= 0 || width > INT32_MAX / 4)
        return {};
    return QImage(pixels, width, height, qsizetype(width) * 4, QImage::Format_RGBA8888_Premultiplied);
}
