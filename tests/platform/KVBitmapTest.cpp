// The bitmap type: its pixel operations, the row layouts of its own bitmaps and of QImage's,
// and bitmaps whose rows carry spare bytes.
#include "KVBitmap.h"

#include <gtest/gtest.h>

#include <climits>
#include <numeric>
#include <vector>

namespace {
// An 8-bit gray bitmap of one row holding `bytes`.
KVBitmap grayRow(const std::vector<uint8_t> &bytes)
{
    // The row length handed over equals the width, so these bitmaps have no spare bytes and byte i
    // of the list is pixel i.
    return KVBitmap::fromData(QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size())),
                              int(bytes.size()), 1, qsizetype(bytes.size()), KVBitmap::ColorModel::Gray, false);
}

// Copies out the bytes of row y that hold pixels and leaves out what pads the row, so expected
// values need not mention it.
std::vector<uint8_t> rowBytes(const KVBitmap &bitmap, int y)
{
    // Rounds a partly used byte up: 65 one-bit pixels give (65 + 7) / 8 = 9 bytes, although such a
    // row is stored in 16.
    const qsizetype count = (qsizetype(bitmap.width()) * bitmap.bitsPerPixel() + 7) / 8;
    // Pointers do not convert to uint8_t, so the braces select the vector's range constructor and
    // copy everything between the two.
    return {bitmap.row(y), bitmap.row(y) + count};
}

// Gray rows of `width` pixels followed by `spare` bytes of 7 (neither black, white nor gray
// levels the tests use).
KVBitmap paddedGray(const std::vector<std::vector<uint8_t>> &rows, int spare)
{
    // The first row sets the width for the whole bitmap. There must be at least one row, and no
    // row may be shorter than the first, because the loop reads `width` bytes from each.
    const int width = int(rows.front().size());
    QByteArray bytes;
    for (const auto &row : rows) {
        bytes.append(reinterpret_cast<const char *>(row.data()), width);
        bytes.append(QByteArray(spare, char(7)));
    }
    // The row length includes the spare bytes: three pixels and five spare bytes make rows of 8,
    // so row 1 starts at byte 8.
    return KVBitmap::fromData(bytes, width, int(rows.size()), width + spare, KVBitmap::ColorModel::Gray, false);
}
}

TEST(KVBitmapTest, ThresholdMapsUpTo216ToBlackAndTheRestToWhite)
{
    // 216 is the last level to go black and 217 the first to go white, so a limit that is off by
    // one changes the fourth or fifth byte.
    KVBitmap bitmap = grayRow({0, 1, 128, 216, 217, 218, 255});
    bitmap.forceAdjustContrastGrayscale();
    EXPECT_EQ(rowBytes(bitmap, 0), (std::vector<uint8_t>{0, 0, 0, 0, 255, 255, 255}));
}

TEST(KVBitmapTest, ProportionBlackIsZeroBytesOverAllBytes)
{
    struct Case {
        const char *name;
        int zeros;
        int total;
        double expected;
    };
    const Case cases[] = {
        {"300 of 1,000", 300, 1000, 0.3},
        {"no zero byte", 0, 1000, 0.0},
        {"all zero", 10, 10, 1.0},
        // 1 / (3 / 2) would be 1 in whole numbers.
        {"2 of 3", 2, 3, 2.0 / 3.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // 200 stands for a byte that is not black. It is far from zero, yet must count no
        // differently from 255.
        std::vector<uint8_t> bytes(size_t(c.total), 200);
        std::fill_n(bytes.begin(), c.zeros, 0);
        EXPECT_DOUBLE_EQ(grayRow(bytes).proportionBlack(), c.expected);
    }
}

TEST(KVBitmapTest, IsBitmapReallyAllowsTwoDistinctBytes)
{
    // Two distinct values are the limit, whatever they are: a row holding only 17 passes as well,
    // while a third value such as 128 fails.
    EXPECT_TRUE(grayRow({0, 255, 255, 0}).isBitmapReally());
    EXPECT_TRUE(grayRow({17, 17}).isBitmapReally());
    EXPECT_FALSE(grayRow({0, 255, 128}).isBitmapReally());
}

TEST(KVBitmapTest, SpareRowBytesCountInNoAnswerAndStayUnchanged)
{
    // With rows of 8 bytes the pixels lie at bytes 0 to 2 and 8 to 10, and the spare sevens at 3
    // to 7 and 11 to 15.
    KVBitmap bitmap = paddedGray({{0, 255, 255}, {255, 0, 255}}, 5);
    ASSERT_FALSE(bitmap.isNull());
    // The pixels hold just 0 and 255. If the sevens were looked at, they would be a third value
    // and the answer would be false.
    EXPECT_TRUE(bitmap.isBitmapReally());
    // Two of the six pixels are zero. Dividing by the whole buffer would give 2/16 instead.
    EXPECT_DOUBLE_EQ(bitmap.proportionBlack(), 2.0 / 6.0);
    bitmap.invert();
    EXPECT_EQ(rowBytes(bitmap, 1), (std::vector<uint8_t>{0, 255, 0}));
    bitmap.forceAdjustContrastGrayscale();
    // Either operation would leave a trace on a spare byte: inverting 7 gives 248, thresholding it
    // gives 0, and doing both in this order gives 255.
    const QByteArray spare = bitmap.bits().mid(3, 5) + bitmap.bits().mid(11, 5);
    EXPECT_EQ(spare, QByteArray(10, char(7)));

    // RGBA rows padded with zero bytes: the zeros are no transparent pixel.
    QByteArray rgba(2 * 12, char(0));
    for (int y = 0; y < 2; ++y)
        for (int i = 0; i < 8; ++i)
            rgba[y * 12 + i] = char(255);
    // Two RGBA pixels fill 8 of the 12 bytes in a row. A scan that ran on to the row's end would
    // take the last four zeros for a pixel with alpha 0.
    const KVBitmap opaque = KVBitmap::fromData(rgba, 2, 2, 12, KVBitmap::ColorModel::RGB, true);
    ASSERT_FALSE(opaque.isNull());
    EXPECT_FALSE(opaque.reallyHasAlpha());
}

TEST(KVBitmapTest, ColourDistanceWeighsRedGreenBlueThreeFourTwo)
{
    // The distance is 3·dr² + 4·dg² + 2·db², and a pixel is cleared when that is strictly below
    // the squared tolerance. Some cases lie above the reference colour and some below it, since
    // squaring makes the sign irrelevant.
    struct Case {
        const char *name;
        uint8_t red, green, blue;
        float tolerance;
        bool transparent;
    };
    // Against the colour (100, 100, 100) with tolerance 18, so tolerance² = 324.
    const Case cases[] = {
        {"red off by 10: 300", 110, 100, 100, 18, true},
        {"green off by 9: 324 is not below", 100, 109, 100, 18, false},
        {"green off by 8: 256", 100, 92, 100, 18, true},
        {"blue off by 12: 288", 100, 100, 112, 18, true},
        {"blue off by 13: 338", 100, 100, 87, 18, false},
        {"red off by 11: 363", 89, 100, 100, 18, false},
        {"tolerance 0 spares even the colour itself", 100, 100, 100, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        KVBitmap bitmap(1, 1, KVBitmap::ColorModel::RGB, true);
        uint8_t *pixel = bitmap.mutableBits();
        pixel[0] = c.red;
        pixel[1] = c.green;
        pixel[2] = c.blue;
        pixel[3] = 255;
        bitmap.makeColorTransparent(100, 100, 100, c.tolerance);
        // A matching pixel loses its colour along with its alpha, so all four bytes become zero. A
        // pixel that does not match keeps every byte, its alpha included.
        const std::vector<uint8_t> expected
            = c.transparent ? std::vector<uint8_t>{0, 0, 0, 0} : std::vector<uint8_t>{c.red, c.green, c.blue, 255};
        EXPECT_EQ(rowBytes(bitmap, 0), expected);
    }
}

TEST(KVBitmapTest, OneBitRowsArePaddedTo64Bits)
{
    struct Case {
        int width;
        qsizetype bytesPerRow;
    };
    // The widths sit on both sides of each 64-bit step. 65 pixels would fit in 9 bytes but take
    // two 8-byte words, and 129 pixels take three.
    for (const Case &c : {Case{1, 8}, Case{64, 8}, Case{65, 16}, Case{128, 16}, Case{129, 24}}) {
        SCOPED_TRACE(c.width);
        const KVBitmap converted = KVBitmap(c.width, 3, KVBitmap::ColorModel::Gray, false).convertToBitmap();
        EXPECT_EQ(converted.bitsPerPixel(), 1);
        EXPECT_EQ(converted.bytesPerRow(), c.bytesPerRow);
    }
}

TEST(KVBitmapTest, ConversionToOneBitThresholdsAt128AndLeavesTheSourceAlone)
{
    // 65 pixels push the last one into the second 64-bit word. The fill value 127 is the brightest
    // level that still turns black, and 128 the darkest that turns white.
    std::vector<uint8_t> levels(65, 127);
    levels[1] = 128;
    levels[64] = 255;
    const KVBitmap gray = grayRow(levels);
    const KVBitmap converted = gray.convertToBitmap();
    EXPECT_EQ(converted.size(), gray.size());
    // Pixel 1 and pixel 64 white: bits 0b0100'0000 of byte 0 and the top bit of byte 8.
    std::vector<uint8_t> expected(9, 0);
    expected[0] = 0x40;
    expected[8] = 0x80;
    // Byte 8 holds one pixel only, so this comparison also demands that its seven unused bits are
    // clear.
    EXPECT_EQ(rowBytes(converted, 0), expected);

    // Level 100 is below 128, so a plain threshold would give an all-black result. White pixels
    // can only come from the dithering.
    KVBitmap mid(40, 40, KVBitmap::ColorModel::Gray, false);
    std::fill_n(mid.mutableBits(), 40 * 40, uint8_t(100));
    const KVBitmap dithered = mid.convertToBitmapDither();
    EXPECT_EQ(mid.bits(), QByteArray(40 * 40, char(100)));
    // Error diffusion keeps the mean roughly: 100/255 of the pixels white.
    int white = 0;
    // Pixels are stored highest bit first, eight to a byte: pixel 9 is in byte 9 >> 3 = 1 and is
    // brought down by a shift of 7 - 1 = 6.
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            white += (dithered.row(y)[x >> 3] >> (7 - (x & 7))) & 1;
    // The target share is about 0.392, so the tolerance accepts roughly 500 to 755 white pixels
    // out of 1,600.
    EXPECT_NEAR(white / 1600.0, 100 / 255.0, 0.08);
}

TEST(KVBitmapTest, DeeperBitmapsConvertOverWhiteByLuminance)
{
    KVBitmap rgba(4, 1, KVBitmap::ColorModel::RGB, true);
    const uint8_t pixels[] = {
        0,   0,   0,   0,   // transparent black: white once put over white
        0,   0,   0,   255, // black
        255, 255, 0,   255, // yellow: luminance 226
        0,   0,   255, 255, // blue: luminance 29
    };
    std::copy(std::begin(pixels), std::end(pixels), rgba.mutableBits());
    // 0xA0 is 1010 0000: pixels 0 and 2 are white. If alpha were ignored, pixel 0 would stay black
    // and the byte would be 0x20.
    EXPECT_EQ(rowBytes(rgba.convertToBitmap(), 0), (std::vector<uint8_t>{0xA0}));
}

TEST(KVBitmapTest, DitherOnlyTouchesEightBitGrayAndLeavesTwoLevels)
{
    // The 256 pixels take each gray level once, so the two-value check after dithering can pass
    // only if the pixels were really rewritten.
    KVBitmap gray(16, 16, KVBitmap::ColorModel::Gray, false);
    uint8_t *bits = gray.mutableBits();
    for (int i = 0; i < 256; ++i)
        bits[i] = uint8_t(i);
    gray.dither();
    EXPECT_TRUE(gray.isBitmapReally());

    KVBitmap rgb(2, 2, KVBitmap::ColorModel::RGB, false);
    // 2 × 2 pixels of three bytes make 12. The call on an RGB bitmap must return without changing
    // one of them.
    std::fill_n(rgb.mutableBits(), 12, uint8_t(100));
    rgb.dither();
    EXPECT_EQ(rgb.bits(), QByteArray(12, char(100)));
}

TEST(KVBitmapTest, PointsMapThroughTheSizeAndClampToTheBitmap)
{
    // 4 × 2 pixels shown at 8 × 4 points; pixel (x, y) has gray 10 y + x.
    KVBitmap gray(4, 2, KVBitmap::ColorModel::Gray, false);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            gray.mutableBits()[y * 4 + x] = uint8_t(10 * y + x);
    // Each pixel now spans two points in both directions, so a point's coordinates are halved
    // before a pixel is looked up.
    gray.setSize(QSizeF(8, 4));
    struct Case {
        QPointF point;
        uint8_t gray;
    };
    // The scaled position goes to the nearest pixel: 2.9 / 2 = 1.45 gives pixel 1 and 3.1 / 2 =
    // 1.55 gives pixel 2. Point (6, 2) is pixel (3, 1), gray 13. The 1e300 case needs the clamp to
    // come before the conversion to int, which is undefined for values that int cannot hold.
    const Case cases[] = {
        {{0, 0}, 0}, {{2.9, 0}, 1}, {{3.1, 0}, 2}, {{6, 2}, 13}, {{1000, 1000}, 13}, {{-5, -5}, 0}, {{1e300, -1e300}, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.point.x() << ", " << c.point.y());
        EXPECT_EQ(gray.grayscaleValueAtPoint(c.point), c.gray);
        // The last pixel of a gray bitmap has one byte: the rest of the answer is filled in,
        // not read from beyond the buffer.
        uint8_t r, g, b, a;
        gray.pixelValueAtPoint(c.point, r, g, b, a);
        // A gray level is repeated as red, green and blue, and without an alpha channel the pixel
        // reports as opaque.
        EXPECT_EQ(std::vector<uint8_t>({r, g, b, a}), std::vector<uint8_t>({c.gray, c.gray, c.gray, 255}));
    }
}

TEST(KVBitmapTest, TransitionsAreCountedOnTheTopRowOfARectangleCountedFromTheBottom)
{
    KVBitmap gray(8, 4, KVBitmap::ColorModel::Gray, false);
    std::fill_n(gray.mutableBits(), 32, uint8_t(255));
    // The two outer rows get different numbers of transitions, so a result tells which row was
    // scanned. A transition is a pixel that differs from its left neighbour.
    uint8_t *top = gray.mutableBits();             // data row 0: the top
    uint8_t *bottom = gray.mutableBits() + 3 * 8;  // data row 3
    top[2] = top[3] = top[6] = 0;                 // transitions at 2, 4, 6, 7
    bottom[1] = 0;                                // transitions at 1, 2
    // Vertical positions grow upwards from the bottom edge: bottom 0 plus height 4 reaches the top
    // of the bitmap, which is data row 0.
    EXPECT_EQ(gray.numberOfTransitionsInTopLineOfRect(QRectF(0, 0, 8, 4)), 4);
    // With no height the rectangle's top edge lies on the bottom of the bitmap, so the last data
    // row is scanned.
    EXPECT_EQ(gray.numberOfTransitionsInTopLineOfRect(QRectF(0, 0, 8, 0)), 2);
    // The scan starts at pixel 3, inside the black run, so the change at pixel 2 is not seen and
    // the one at pixel 4 is.
    EXPECT_EQ(gray.numberOfTransitionsInTopLineOfRect(QRectF(3, 0, 2, 4)), 1);
    // A rectangle reaching past every edge is cut down to the bitmap and gives the same answer as
    // the full one.
    EXPECT_EQ(gray.numberOfTransitionsInTopLineOfRect(QRectF(-100, -100, 1000, 1000)), 4);
}

TEST(KVBitmapTest, ScreenshotWhiteFrom246BecomesTransparent)
{
    KVBitmap rgb(3, 1, KVBitmap::ColorModel::RGB, false);
    // All three channels must reach 246. The first pixel does, the second misses by one in red
    // alone, and the third is plainly dark.
    const uint8_t pixels[] = {246, 250, 255, 245, 255, 255, 10, 20, 30};
    std::copy(std::begin(pixels), std::end(pixels), rgb.mutableBits());
    rgb.setSize(QSizeF(6, 2));
    const KVBitmap result = rgb.bitmapWithWhiteTransparentInScreenshot();
    EXPECT_EQ(result.size(), QSizeF(6, 2));
    // The cleared pixel is also lifted from (246, 250, 255) to pure white with alpha 0. The others
    // keep their colour and gain alpha 255.
    EXPECT_EQ(rowBytes(result, 0), (std::vector<uint8_t>{255, 255, 255, 0, 245, 255, 255, 255, 10, 20, 30, 255}));
    EXPECT_TRUE(result.reallyHasAlpha());
    // The source has no alpha channel and must be unchanged by the call.
    EXPECT_FALSE(rgb.reallyHasAlpha());
}

TEST(KVBitmapTest, QImageRowsPaddedTo32BitsBecomeTightRowsAndBack)
{
    // Width 5: QImage pads gray rows to 8 bytes and mono rows to 4, ours have 5 and 8.
    QImage gray(5, 3, QImage::Format_Grayscale8);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            gray.scanLine(y)[x] = uchar(40 * y + x);
    gray.setDotsPerMeterX(5906); // 150 pixels per inch
    gray.setDotsPerMeterY(5906);
    const KVBitmap bitmap = KVBitmap::fromQImage(gray);
    ASSERT_EQ(bitmap.bytesPerRow(), 5);
    // Row 2 begins at byte 16 of the QImage. A copy that ignored the padding would begin at byte
    // 10, which is row 1's third pixel, 42.
    EXPECT_EQ(rowBytes(bitmap, 2), (std::vector<uint8_t>{80, 81, 82, 83, 84}));
    // Sizes are in points, 72 to the inch: five pixels at 150 per inch are 2.4 points wide.
    EXPECT_NEAR(bitmap.size().width(), 5 * 72 / 150.0, 0.01);
    const QImage back = bitmap.toQImage();
    EXPECT_EQ(back, gray);
    // The resolution goes through a size in points and back, so one unit of rounding is allowed.
    EXPECT_NEAR(back.dotsPerMeterX(), 5906, 1);

    // A mono image whose colour table has white at index 0 still gives set bits for white.
    QImage mono(5, 1, QImage::Format_Mono);
    // With this table the image's raw bits are the reverse of the bitmap's, so copying them
    // straight over would swap black and white.
    mono.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    mono.fill(0);
    mono.setPixel(1, 0, 1);
    const KVBitmap oneBit = KVBitmap::fromQImage(mono);
    ASSERT_EQ(oneBit.bytesPerRow(), 8);
    // The mask keeps the five bits that are pixels. 0xB8 is 1011 1000, where only pixel 1, the
    // black one, is clear.
    EXPECT_EQ(oneBit.row(0)[0] & 0xF8, 0xB8);
    EXPECT_EQ(oneBit.toQImage().pixel(1, 0), qRgb(0, 0, 0));
    EXPECT_EQ(oneBit.toQImage().pixel(0, 0), qRgb(255, 255, 255));
    // A two-colour table of white and red (a 1-bit palette PNG) is colour: red stays red.
    mono.setColorTable({qRgb(255, 255, 255), qRgb(255, 0, 0)});
    // Only the table has changed and pixel 1 still has index 1, so the decision between one bit
    // and RGB has to come from the table's colours.
    const KVBitmap twoColours = KVBitmap::fromQImage(mono);
    EXPECT_EQ(twoColours.samples(), 3);
    EXPECT_EQ(twoColours.toQImage().pixel(1, 0), qRgb(255, 0, 0));

    // Opaque colour becomes RGB, colour with alpha RGBA.
    QImage argb(2, 2, QImage::Format_ARGB32);
    argb.fill(QColor(10, 20, 30, 40));
    const KVBitmap rgba = KVBitmap::fromQImage(argb);
    EXPECT_EQ(rgba.samples(), 4);
    EXPECT_TRUE(rgba.reallyHasAlpha());
    QImage rgb32(2, 2, QImage::Format_RGB32);
    rgb32.fill(QColor(10, 20, 30));
    const KVBitmap rgb = KVBitmap::fromQImage(rgb32);
    EXPECT_EQ(rgb.samples(), 3);
    // The bytes must come out as red, green, blue whatever the order inside QImage's 32-bit
    // pixels, and in rows of 6 bytes where QImage uses 8.
    EXPECT_EQ(rowBytes(rgb, 1), (std::vector<uint8_t>{10, 20, 30, 10, 20, 30}));
}

TEST(KVBitmapTest, ShapesThatCannotHoldMakeNullBitmaps)
{
    struct Case {
        const char *name;
        KVBitmap bitmap;
    };
    // Four RGB pixels need 12 bytes, so rows of 9 are too short, and three such rows need 36
    // bytes, one more than the 35 given. The two huge shapes go beyond a 64-bit count, so the size
    // has to be checked without trusting a wrapped product.
    const Case cases[] = {
        {"no pixels", KVBitmap(0, 5, KVBitmap::ColorModel::Gray, false)},
        {"1-bit colour", KVBitmap(4, 4, KVBitmap::ColorModel::RGB, false, 1)},
        {"16-bit samples", KVBitmap(4, 4, KVBitmap::ColorModel::Gray, false, 16)},
        {"bytes past qsizetype", KVBitmap(INT_MAX, INT_MAX, KVBitmap::ColorModel::CMYK, true)},
        {"rows shorter than the pixels", KVBitmap::fromData(QByteArray(30, 0), 4, 3, 9, KVBitmap::ColorModel::RGB, false)},
        {"fewer bytes than the rows", KVBitmap::fromData(QByteArray(35, 0), 4, 3, 12, KVBitmap::ColorModel::RGB, false)},
        {"row bytes times rows overflow",
         KVBitmap::fromData(QByteArray(8, 0), 2, INT_MAX, qsizetype(1) << 40, KVBitmap::ColorModel::Gray, false)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The table is const while invert and dither modify the bitmap, so they run on a copy.
        KVBitmap bitmap = c.bitmap;
        EXPECT_TRUE(bitmap.isNull());
        bitmap.invert();
        bitmap.dither();
        // A null bitmap has no bytes to divide by, and the answer must be 0 and not the NaN of 0 /
        // 0.
        EXPECT_EQ(bitmap.proportionBlack(), 0);
        EXPECT_TRUE(bitmap.convertToBitmap().isNull());
        EXPECT_TRUE(bitmap.toQImage().isNull());
        EXPECT_EQ(bitmap.grayscaleValueAtPoint({0, 0}), 0);
    }
}

TEST(KVBitmapTest, ABorrowedImageShowsTheBitmapsOwnBytesOrIsNull)
{
    struct Case {
        const char *name;
        KVBitmap::ColorModel model;
        bool alpha;
        int bitsPerSample;
        bool borrowed;
    } cases[] = {
        {"gray", KVBitmap::ColorModel::Gray, false, 8, true},
        {"rgb", KVBitmap::ColorModel::RGB, false, 8, true},
        {"rgba", KVBitmap::ColorModel::RGB, true, 8, true},
        // No QImage format holds these bytes as they are.
        {"gray with alpha", KVBitmap::ColorModel::Gray, true, 8, false},
        {"cmyk", KVBitmap::ColorModel::CMYK, false, 8, false},
        {"one bit", KVBitmap::ColorModel::Gray, false, 1, false},
    };
    for (const Case &c : cases) {
        // Width 5 with a spare word at each row's end: the image must step by the bitmap's rows.
        const int samples = (c.model == KVBitmap::ColorModel::Gray ? 1 : c.model == KVBitmap::ColorModel::RGB ? 3 : 4) + (c.alpha ? 1 : 0);
        // Rounds the pixel bytes up to a 32-bit word and adds one more word: five RGB pixels take
        // 15 bytes, then 16, then 20. One-bit rows keep the 8 bytes that five pixels need at
        // 64-bit padding.
        const qsizetype rowBytes = c.bitsPerSample == 1 ? 8 : (5 * samples + 3) / 4 * 4 + 4;
        QByteArray bytes(rowBytes * 3, Qt::Uninitialized);
        for (qsizetype i = 0; i < bytes.size(); ++i)
            bytes[i] = char(uint8_t(i * 37 + 11));
        const KVBitmap bitmap = KVBitmap::fromData(bytes, 5, 3, rowBytes, c.model, c.alpha, c.bitsPerSample);
        ASSERT_FALSE(bitmap.isNull()) << c.name;
        // The image points into the bitmap's buffer, so it may be used only while the bitmap is
        // alive and unchanged.
        const QImage image = bitmap.borrowedQImage();
        EXPECT_EQ(!image.isNull(), c.borrowed) << c.name;
        if (image.isNull())
            continue;
        EXPECT_EQ(image.constBits(), reinterpret_cast<const uchar *>(bitmap.bits().constData())) << c.name << ": copied";
        EXPECT_EQ(image.bytesPerLine(), rowBytes) << c.name;
        // Equal pointers do not prove equal pixels. Both images are brought to one format so that
        // a wrong pixel format or row step shows up as a difference.
        EXPECT_EQ(image.convertToFormat(QImage::Format_ARGB32), bitmap.toQImage().convertToFormat(QImage::Format_ARGB32))
            << c.name;
    }
    // Rows that do not end on a 32-bit word are copied: QImage would misread them.
    const KVBitmap tight = KVBitmap::fromData(QByteArray(15 * 2, char(9)), 5, 2, 15, KVBitmap::ColorModel::RGB, false);
    // Makes sure that the null image below is due to the row length and not to a null bitmap.
    ASSERT_FALSE(tight.isNull());
    EXPECT_TRUE(tight.borrowedQImage().isNull());
}
