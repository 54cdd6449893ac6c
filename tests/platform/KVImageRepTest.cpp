// Image data and extensions of bitmaps and pictures, checked with libtiff's own tiffinfo and
// Qt's JPEG reader; colour adjustment of images read from CMYK files.
#include "KVImageRep.h"

#include <QFile>
#include <QPainter>
#include <QTemporaryDir>

#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace {
// Writes the same pixel at each position of an 8-bit bitmap. The list must hold one byte per
// sample, alpha included, because its length is also the step between pixels: with {200, 100, 50,
// 128} the pixel at x = 2 starts 8 bytes into its row. At other depths nothing is copied, so the
// list may be empty and the bitmap keeps what its constructor gave it.
KVBitmap filled(int width, int height, KVBitmap::ColorModel model, bool alpha, std::vector<uint8_t> pixel, int bits = 8)
{
    KVBitmap bitmap(width, height, model, alpha, bits);
    uint8_t *to = bitmap.mutableBits();
    // Rows are stepped by bytesPerRow, so a row longer than its pixels is still filled in the
    // right place.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width && bits == 8; ++x)
            std::copy(pixel.begin(), pixel.end(), to + y * bitmap.bytesPerRow() + x * qsizetype(pixel.size()));
    return bitmap;
}

// Joins both output channels of the tool, so that its complaints about a file also appear in the
// text that failed checks print.
QString tiffinfo(const QString &path)
{
    const ToolResult run = runTool(QStringLiteral("tiffinfo"), {path}, 10000);
    return QString::fromLatin1(run.out + run.err);
}
}

TEST(KVImageRepTest, DataFormatAndExtensionAgree)
{
    struct Case {
        const char *name;
        KVImageRep rep;
        const char *extension;
        QByteArray magic;
    };
    // The bitmap's shape decides the format: opaque RGB and CMYK give JPEG, while alpha, gray or
    // 1-bit samples give TIFF. PDF and EPS reps answer with data that begins as the bytes they
    // were made from.
    const Case cases[] = {
        {"opaque 24-bit", filled(9, 5, KVBitmap::ColorModel::RGB, false, {200, 100, 50}), "jpg", "\xFF\xD8"},
        {"opaque CMYK", filled(9, 5, KVBitmap::ColorModel::CMYK, false, {0, 50, 100, 0}), "jpg", "\xFF\xD8"},
        {"with alpha", filled(9, 5, KVBitmap::ColorModel::RGB, true, {200, 100, 50, 128}), "tiff", "II*"},
        // An 8-bit gray bitmap is written as TIFF: its name must say so too.
        {"8-bit gray", filled(9, 5, KVBitmap::ColorModel::Gray, false, {77}), "tiff", "II*"},
        {"1-bit", filled(70, 5, KVBitmap::ColorModel::Gray, false, {}, 1), "tiff", "II*"},
        {"PDF", KVImageRep(KVImageRep::Kind::PDF, "%PDF-1.4 ..."), "pdf", "%PDF-1.4 ..."},
        {"EPS", KVImageRep(KVImageRep::Kind::EPS, "%!PS-Adobe-3.0 EPSF-3.0"), "eps", "%!PS"},
        {"null bitmap", KVImageRep(KVBitmap()), "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.rep.getImageFileExtension(), QLatin1String(c.extension));
        const QByteArray data = c.rep.getImageData();
        EXPECT_TRUE(data.startsWith(c.magic));
        // startsWith accepts an empty prefix whatever the data is, so this check is what proves
        // that the null bitmap gives no bytes and that the other rows give some.
        EXPECT_EQ(data.isEmpty(), c.magic.isEmpty());
    }
}

TEST(KVImageRepTest, TiffDataIsLzwCompressedWithTheBitmapsShape)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        const char *name;
        KVBitmap bitmap;
        const char *photometric;
        const char *samples;
    };
    // 65 one-bit pixels fill eight bytes and a single bit of a ninth, so a width rounded to whole
    // bytes would not match the 65 expected below.
    KVBitmap oneBit = filled(65, 3, KVBitmap::ColorModel::Gray, false, {}, 1);
    const Case cases[] = {
        {"1-bit", oneBit, "min-is-black", "Bits/Sample: 1"},
        {"gray", filled(7, 3, KVBitmap::ColorModel::Gray, false, {90}), "min-is-black", "Samples/Pixel: 1"},
        {"RGBA", filled(7, 3, KVBitmap::ColorModel::RGB, true, {1, 2, 3, 4}), "RGB color", "Samples/Pixel: 4"},
        {"CMYK with alpha", filled(7, 3, KVBitmap::ColorModel::CMYK, true, {1, 2, 3, 4, 5}), "separated", "Samples/Pixel: 5"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The data goes through a file because tiffinfo reads a path; the case name keeps the
        // files of the loop apart.
        const QString path = writeFile(dir, QString::fromLatin1(c.name) + ".tiff", KVImageRep(c.bitmap).getImageData());
        ASSERT_FALSE(path.isEmpty());
        const QString info = tiffinfo(path);
        // The length is fixed at 3 in the pattern, so a new case must be three rows high.
        EXPECT_TRUE(info.contains(QStringLiteral("Image Width: %1 Image Length: 3").arg(c.bitmap.width()))) << info.toStdString();
        EXPECT_TRUE(info.contains(QLatin1String("Compression Scheme: LZW"))) << info.toStdString();
        EXPECT_TRUE(info.contains(QLatin1String(c.photometric))) << info.toStdString();
        EXPECT_TRUE(info.contains(QLatin1String(c.samples))) << info.toStdString();
    }
}

TEST(KVImageRepTest, JpegDataDecodesToTheBitmap)
{
    const KVBitmap rgb = filled(16, 8, KVBitmap::ColorModel::RGB, false, {200, 100, 50});
    QImage decoded;
    ASSERT_TRUE(decoded.loadFromData(KVImageRep(rgb).getImageData(), "JPEG"));
    EXPECT_EQ(decoded.size(), QSize(16, 8));
    const QColor pixel = decoded.pixelColor(5, 5);
    // JPEG is lossy, so even a bitmap of one colour may come back a few levels off.
    EXPECT_NEAR(pixel.red(), 200, 4);
    EXPECT_NEAR(pixel.green(), 100, 4);
    EXPECT_NEAR(pixel.blue(), 50, 4);

    // Quality 0.85 sits between the sizes of lower and higher qualities of a busy image.
    KVBitmap noisy(64, 64, KVBitmap::ColorModel::RGB, false);
    // Successive bytes advance by 138 modulo 251 (0, 138, 25, 163, ...), so neighbours differ
    // widely and the JPEG's size responds to its quality. The values stay below 251 and fit a
    // byte, and the largest product, 12287 * 7919, still fits an int.
    for (int i = 0; i < 64 * 64 * 3; ++i)
        noisy.mutableBits()[i] = uint8_t((i * 7919) % 251);
    const qsizetype atDefault = KVImageRep(noisy).getImageData().size();
    EXPECT_LT(KVBitmapJPEGData(noisy, 0.80).size(), atDefault);
    EXPECT_GT(KVBitmapJPEGData(noisy, 0.90).size(), atDefault);
    EXPECT_EQ(KVBitmapJPEGData(noisy, 0.85).size(), atDefault);
}

TEST(KVImageRepTest, ImagesFromCmykOrGrayFilesAreReadAgainAsRgba)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // No cyan, full magenta, full yellow and no black make red, which the first case below expects
    // as {255, 0, 0}.
    const KVBitmap cmyk = filled(6, 4, KVBitmap::ColorModel::CMYK, false, {0, 255, 255, 0});
    const KVBitmap gray = filled(6, 4, KVBitmap::ColorModel::Gray, false, {60});
    const QString cmykJpeg = writeFile(dir, "cmyk.jpg", KVBitmapJPEGData(cmyk, 0.85));
    const QString grayTiff = writeFile(dir, "gray.tiff", KVBitmapTIFFData(gray));
    const QString rgbJpeg = writeFile(dir, "rgb.jpg", KVBitmapJPEGData(filled(6, 4, KVBitmap::ColorModel::RGB, false, {1, 2, 3}), 0.85));

    // The image as first read: the file's samples taken as they are, at another size.
    KVBitmap shown = filled(6, 4, KVBitmap::ColorModel::CMYK, false, {0, 255, 255, 0});
    // The 6 by 4 pixels now measure 12 by 8, two units to a pixel. An adjusted rep has to carry
    // this size over to the pixels it reads again.
    shown.setSize(QSizeF(12, 8));
    const KVImageRep rep(shown);
    struct Case {
        const char *name;
        QString path;
        // Also tells whether the path is expected to be emptied, which is how
        // colorAdjustedImageRep reports that it replaced the image.
        bool adjusted;
        // Left empty when nothing is adjusted; the loop moves on before it would index it.
        std::vector<int> rgb;
    };
    const Case cases[] = {
        {"CMYK JPEG: red", cmykJpeg, true, {255, 0, 0}},
        {"gray TIFF", grayTiff, true, {60, 60, 60}},
        {"RGB JPEG", rgbJpeg, false, {}},
        {"missing file", dir.filePath("none.jpg"), false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The call may clear the path it is given, so it gets a copy and the case keeps its own.
        QString path = c.path;
        // The same bytes pasted, with no file.
        QFile file(c.path);
        // For the missing file the bytes are empty, so that row also covers adjusting from no data
        // at all.
        const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        const KVImageRep fromData = rep.colorAdjustedImageRepFromData(bytes);
        const KVImageRep result = rep.colorAdjustedImageRep(path);
        EXPECT_EQ(path.isEmpty(), c.adjusted);
        if (!c.adjusted) {
            // Without an adjustment both ways must return the samples of the shown bitmap
            // unchanged, still CMYK.
            EXPECT_EQ(result.bitmap().bits(), shown.bits());
            EXPECT_EQ(fromData.bitmap().bits(), shown.bits());
            continue;
        }
        for (const KVImageRep *adjusted : {&result, &fromData}) {
            const KVBitmap &bitmap = adjusted->bitmap();
            EXPECT_EQ(bitmap.samples(), 4);
            EXPECT_EQ(bitmap.size(), QSizeF(12, 8));
            uint8_t r, g, b, a;
            // The point is the middle of the 12 by 8 size. Taken as pixel indexes, 6 and 4 would
            // lie just outside the 6 by 4 grid.
            bitmap.pixelValueAtPoint({6, 4}, r, g, b, a);
            EXPECT_NEAR(r, c.rgb[0], 6);
            EXPECT_NEAR(g, c.rgb[1], 6);
            EXPECT_NEAR(b, c.rgb[2], 6);
            EXPECT_EQ(a, 255);
        }
    }

    // Bitmaps with alpha or of 8 bits or less are never adjusted.
    QString path = cmykJpeg;
    // This is the same CMYK JPEG that was adjusted above, so only the rep's own 8-bit gray bitmap
    // can be the reason that the path stays. The returned rep is not needed: the untouched path is
    // the evidence.
    KVImageRep(gray).colorAdjustedImageRep(path);
    EXPECT_EQ(path, cmykJpeg);
}

TEST(KVImageRepTest, PixelRepresentationAndBitmapContextsAreRgba)
{
    KVBitmap gray = filled(3, 2, KVBitmap::ColorModel::Gray, false, {90});
    gray.setSize(QSizeF(30, 20));
    const KVBitmap rgba = KVPixelRepresentation(gray);
    ASSERT_EQ(rgba.samples(), 4);
    EXPECT_EQ(rgba.size(), QSizeF(30, 20));
    // The one gray sample is repeated for red, green and blue, and an opaque alpha is added. Row 1
    // is read so that the conversion is checked beyond the first row.
    EXPECT_EQ(std::vector<uint8_t>(rgba.row(1), rgba.row(1) + 4), (std::vector<uint8_t>{90, 90, 90, 255}));

    std::vector<uchar> pixels(4 * 3 * 2, 0);
    QImage context = KVCreateBitmapContext(4, 3, pixels.data());
    ASSERT_EQ(context.bytesPerLine(), 16);
    // The temporary painter is destroyed at the end of this statement, which finishes the painting
    // before the pixels are read.
    QPainter(&context).fillRect(QRect(0, 0, 1, 1), QColor(255, 0, 0, 128));
    // Premultiplied: half-transparent red is stored as 128, 0, 0, 128.
    EXPECT_NEAR(pixels[0], 128, 1);
    EXPECT_EQ(pixels[1], 0);
    // Alpha is the fourth byte, after red, green and blue, and is stored as it was given.
    EXPECT_EQ(pixels[3], 128);
    EXPECT_TRUE(KVCreateBitmapContext(0, 3, pixels.data()).isNull());
}
