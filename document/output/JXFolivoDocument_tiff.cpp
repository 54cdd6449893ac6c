// TIFF export: every page drawn at a resolution and written as one directory of a multi-page
// file through libtiff, since Qt's own TIFF writer holds one image per file.
#include "JXFolivoDocument.h"

#include "JXFolivoPage.h"
#include "JXForegroundDrawing.h"
#include "KVLog.h"
#include "KVPDFDocument.h"
#include "JXFolivoRefusal.h"

#include <QBuffer>
#include <QByteArray>
#include <QIODevice>
#include <QImage>

#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace {

// libtiff reaches the device through these procedures; offsets are counted from where the
// device stood when the file was opened, so a TIFF may follow other data.
struct TIFFSink {
    QIODevice *device = nullptr;
    qint64 base = 0;
    QString error;

    void fail(const QString &reason)
    {
        if (error.isEmpty())
            error = reason;
    }
};

TIFFSink &sinkOf(thandle_t handle) { return *static_cast<TIFFSink *>(handle); }

tmsize_t readProc(thandle_t handle, void *buffer, tmsize_t size)
{
    const qint64 read = sinkOf(handle).device->read(static_cast<char *>(buffer), qint64(size));
    return tmsize_t(read);
}

tmsize_t writeProc(thandle_t handle, void *buffer, tmsize_t size)
{
    TIFFSink &sink = sinkOf(handle);
    const qint64 written = sink.device->write(static_cast<const char *>(buffer), qint64(size));
    if (written != qint64(size))
        sink.fail(QStringLiteral("The TIFF data could not be written: %1").arg(sink.device->errorString()));
    return tmsize_t(written);
}

toff_t seekProc(thandle_t handle, toff_t offset, int whence)
{
    TIFFSink &sink = sinkOf(handle);
    qint64 target = 0;
    switch (whence) {
    case SEEK_SET: target = sink.base + qint64(offset); break;
    case SEEK_CUR: target = sink.device->pos() + qint64(offset); break;
    case SEEK_END: target = sink.device->size() + qint64(offset); break;
    default: return toff_t(-1);
    }
    if (target < sink.base || !sink.device->seek(target))
        return toff_t(-1);
    return toff_t(target - sink.base);
}

int closeProc(thandle_t) { return 0; }

toff_t sizeProc(thandle_t handle)
{
    TIFFSink &sink = sinkOf(handle);
    return toff_t(std::max<qint64>(0, sink.device->size() - sink.base));
}

int mapProc(thandle_t, void **, toff_t *) { return 0; }
void unmapProc(thandle_t, void *, toff_t) { }

QString formatted(const char *module, const char *format, va_list arguments)
{
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    return module && *module ? QStringLiteral("%1: %2").arg(QString::fromUtf8(module), QString::fromUtf8(text))
                             : QString::fromUtf8(text);
}

// Kept per file rather than process-wide, so that two exports never mix their messages.
int errorHandler(TIFF *, void *user, const char *module, const char *format, va_list arguments)
{
    static_cast<TIFFSink *>(user)->fail(QStringLiteral("TIFF library: %1").arg(formatted(module, format, arguments)));
    return 1;
}

int warningHandler(TIFF *, void *, const char *module, const char *format, va_list arguments)
{
    kvLog(QStringLiteral("TIFF library warning: %1").arg(formatted(module, format, arguments)));
    return 1;
}

// One page as an RGB directory. The bitmap was filled white before drawing, so it is opaque and
// its premultiplied channels are the plain ones.
bool writePage(TIFF *tiff, TIFFSink &sink, const QImage &image, int ppi, int index, int count)
{
    const uint32_t width = uint32_t(image.width());
    const uint32_t height = uint32_t(image.height());
    bool ok = TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE) && TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width)
              && TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height) && TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8)
              && TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3) && TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB)
              && TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG)
              && TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT)
              && TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW)
              && TIFFSetField(tiff, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL)
              && TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0))
              && TIFFSetField(tiff, TIFFTAG_XRESOLUTION, float(ppi)) && TIFFSetField(tiff, TIFFTAG_YRESOLUTION, float(ppi))
              && TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH)
              && TIFFSetField(tiff, TIFFTAG_PAGENUMBER, uint16_t(std::min(index, 0xFFFF)), uint16_t(std::min(count, 0xFFFF)));
    if (!ok) {
        sink.fail(QStringLiteral("The TIFF directory of page %1 could not be set up").arg(index + 1));
        return false;
    }
    // libtiff may encode in place (the predictor does), so each row gets a buffer of its own.
    std::vector<unsigned char> row(size_t(width) * 3);
    const bool grey = image.format() == QImage::Format_Grayscale8;
    for (uint32_t y = 0; y < height; ++y) {
        const uchar *line = image.constScanLine(int(y));
        for (uint32_t x = 0; x < width; ++x) {
            if (grey) {
                row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = line[x];
            } else {
                const QRgb pixel = reinterpret_cast<const QRgb *>(line)[x];
                row[3 * x] = uchar(qRed(pixel));
                row[3 * x + 1] = uchar(qGreen(pixel));
                row[3 * x + 2] = uchar(qBlue(pixel));
            }
        }
        if (TIFFWriteScanline(tiff, row.data(), y, 0) < 0 || !sink.error.isEmpty()) {
            sink.fail(QStringLiteral("Row %1 of page %2 could not be written").arg(y).arg(index + 1));
            return false;
        }
    }
    if (!TIFFWriteDirectory(tiff) || !sink.error.isEmpty()) {
        sink.fail(QStringLiteral("The TIFF directory of page %1 could not be written").arg(index + 1));
        return false;
    }
    return true;
}

using jxfolivo::failed;

} // namespace

QByteArray JXFolivoDocument::makeTIFF(int ppi, QString *error)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadWrite);
    if (!writeTIFF(buffer, ppi, error))
        return {};
    buffer.close();
    return data;
}

bool JXFolivoDocument::writeTIFF(QIODevice &device, int ppi, QString *error)
{
    if (ppi < 1)
        return failed(error, QStringLiteral("A TIFF cannot be made at %1 ppi").arg(ppi));
    if (m_pages.empty())
        return failed(error, QStringLiteral("A document without pages makes no TIFF"));
    if (!device.isOpen() || !device.isWritable() || device.isSequential())
        return failed(error, QStringLiteral("The TIFF data has no seekable device open for writing"));

    TIFFSink sink;
    sink.device = &device;
    sink.base = device.pos();
    TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, errorHandler, &sink);
    TIFFOpenOptionsSetWarningHandlerExtR(options, warningHandler, nullptr);
    TIFF *tiff = TIFFClientOpenExt("Folivo TIFF export", "w", &sink, readProc, writeProc, seekProc, closeProc, sizeProc, mapProc,
                                   unmapProc, options);
    TIFFOpenOptionsFree(options);
    if (!tiff) {
        sink.fail(QStringLiteral("The TIFF data could not be started"));
        return failed(error, sink.error);
    }

    // Each page is drawn on a drawing thread under its budget but waited for without handling
    // events: the export stands on this document, its pages and their imprints, which a
    // window closed or edited meanwhile would take away.
    const JXForegroundDrawing::WithoutEvents holdEvents;
    const int count = int(m_pages.size());
    JXPageBitmapOptions bitmap;
    bitmap.bits = 32;
    bitmap.dpi = float(ppi);
    bool ok = true;
    for (int index = 0; index < count && ok; ++index) {
        if (m_pdfDocument)
            m_pdfDocument->postNotification(QString::fromLatin1(KVPDFDocument::SaveProgressNotification),
                                            {{QStringLiteral("Percentage"), double(index) / double(count)}});
        const std::shared_ptr<JXFolivoPage> &page = m_pages[size_t(index)];
        QString reason;
        // Each page keeps its own size: a document of mixed sizes is not stretched onto the
        // largest one.
        const QImage image =
            page ? JXFolivoPage::imageForKVPDFPage(page->pdfPage(), page->bounds(), page->imprints(), bitmap, &reason) : QImage();
        if (image.isNull()) {
            sink.fail(QStringLiteral("Page %1 could not be drawn for the TIFF: %2").arg(index + 1).arg(reason));
            ok = false;
            break;
        }
        ok = writePage(tiff, sink, image, ppi, index, count);
    }
    // Closing flushes what is still buffered, which may fail in its turn.
    TIFFClose(tiff);
    if (!ok || !sink.error.isEmpty())
        return failed(error, sink.error.isEmpty() ? QStringLiteral("The TIFF data could not be written") : sink.error);
    if (error)
        error->clear();
    return true;
}
