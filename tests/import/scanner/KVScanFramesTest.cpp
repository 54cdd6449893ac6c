// A device's frames checked and joined into a picture, and the page made of it: sizes a device
// may lie about are refused before a buffer is made, short data adds nothing, long data is cut,
// and the page is exactly the picture's size at the scan's resolution.
#include "KVScanFrames.h"

#include "KVPDFDocument.h"
#include "KVPDFPage.h"

#include <QImage>

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>

using kvscan::Frame;
using kvscan::FrameFormat;
using kvscan::FrameParameters;

namespace {

// Bytes a line as the pixels need unless given.
FrameParameters parameters(FrameFormat format, int pixels, int lines, int depth, int bytesPerLine = INT_MIN, bool last = true)
{
    FrameParameters p;
    p.format = int(format);
    p.pixelsPerLine = pixels;
    p.lines = lines;
    p.depth = depth;
    p.lastFrame = last;
    p.bytesPerLine = bytesPerLine != INT_MIN ? bytesPerLine : int(kvscan::minimumBytesPerLine(p));
    return p;
}

// A frame whose byte i is `(i * step + seed) % 251`: no two rows alike.
Frame patterned(const FrameParameters &p, qsizetype bytes, int seed = 0, int step = 7)
{
    Frame frame{p, QByteArray(bytes, Qt::Uninitialized)};
    for (qsizetype i = 0; i < bytes; ++i)
        frame.data[i] = char((i * step + seed) % 251);
    return frame;
}

struct SizeCase {
    const char *fault;
    FrameParameters parameters;
    const char *refusal; // a fragment of the reason; empty: accepted
};

TEST(KVScanFramesTest, AnnouncedSizesAreCheckedBeforeAnyBuffer)
{
    const SizeCase cases[] = {
        {"grey 8 with lines exactly as wide as the pixels", parameters(FrameFormat::Gray, 472, 590, 8), ""},
        {"lineart rounds a partial byte up", parameters(FrameFormat::Gray, 9, 10, 1, 2), ""},
        {"padding after the pixels is allowed", parameters(FrameFormat::RGB, 10, 10, 8, 40), ""},
        {"a hand scanner does not know its lines", parameters(FrameFormat::Gray, 649, -1, 8), ""},
        {"lineart one byte short", parameters(FrameFormat::Gray, 9, 10, 1, 1), "fewer than"},
        {"grey 16 counted as 8 bits", parameters(FrameFormat::Gray, 100, 10, 16, 100), "fewer than"},
        {"colour counted as one sample", parameters(FrameFormat::RGB, 100, 10, 8, 100), "fewer than"},
        {"negative bytes a line", parameters(FrameFormat::Gray, 100, 10, 8, -4), "fewer than"},
        {"just over 1 GB", parameters(FrameFormat::Gray, 32768, 32769, 8), "1 GB"},
        {"pixels whose bytes pass the largest number", parameters(FrameFormat::RGB, 800000000, INT_MAX, 8, INT_MAX), "fewer than"},
        {"the largest lines a device can send", parameters(FrameFormat::Gray, 1000, INT_MAX, 8, INT_MAX), "1 GB"},
        {"one line over 1 GB in a hand scan", parameters(FrameFormat::Gray, 1, -1, 8, INT_MAX), "1 GB"},
        {"no pixels", parameters(FrameFormat::Gray, 0, 10, 8, 0), "pixels"},
        {"no lines", parameters(FrameFormat::Gray, 10, 0, 8), "lines"},
        {"lines below the unknown mark", parameters(FrameFormat::Gray, 10, -2, 8), "lines"},
        {"four bits a sample", parameters(FrameFormat::Gray, 10, 10, 4, 10), "bits"},
        {"a format after blue", parameters(FrameFormat(5), 10, 10, 8, 10), "format"},
    };
    for (const SizeCase &c : cases) {
        SCOPED_TRACE(c.fault);
        const QString reason = kvscan::checkFrame(c.parameters);
        if (*c.refusal == 0)
            EXPECT_TRUE(reason.isEmpty()) << reason.toStdString();
        else
            EXPECT_TRUE(reason.contains(QLatin1String(c.refusal))) << reason.toStdString();
    }
}

TEST(KVScanFramesTest, GreyFramesKeepTheirSamplesWithoutTheLinePadding)
{
    // Grey 8: rows padded to 12 bytes for 10 pixels.
    const Frame grey = patterned(parameters(FrameFormat::Gray, 10, 3, 8, 12), 36);
    const QImage image = kvscan::imageFromFrames({grey});
    ASSERT_EQ(image.format(), QImage::Format_Grayscale8);
    ASSERT_EQ(image.size(), QSize(10, 3));
    for (int y = 0; y < 3; ++y)
        EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(image.constScanLine(y)), 10), grey.data.mid(y * 12, 10));

    // Grey 16 in this machine's byte order: sample values survive.
    Frame deep{parameters(FrameFormat::Gray, 2, 1, 16), QByteArray(4, Qt::Uninitialized)};
    const quint16 samples[2] = {0x1234, 0xFEDC};
    std::memcpy(deep.data.data(), samples, 4);
    const QImage deepImage = kvscan::imageFromFrames({deep});
    ASSERT_EQ(deepImage.format(), QImage::Format_Grayscale16);
    EXPECT_EQ(reinterpret_cast<const quint16 *>(deepImage.constScanLine(0))[0], 0x1234);
    EXPECT_EQ(reinterpret_cast<const quint16 *>(deepImage.constScanLine(0))[1], 0xFEDC);

    // Lineart: a set bit is black.
    Frame lineart{parameters(FrameFormat::Gray, 9, 1, 1), QByteArray("\x80\x00", 2)};
    const QImage mono = kvscan::imageFromFrames({lineart});
    ASSERT_EQ(mono.format(), QImage::Format_Mono);
    EXPECT_EQ(mono.pixel(0, 0), qRgb(0, 0, 0));
    EXPECT_EQ(mono.pixel(1, 0), qRgb(255, 255, 255));
    EXPECT_EQ(mono.pixel(8, 0), qRgb(255, 255, 255));
}

TEST(KVScanFramesTest, ColourFramesInAnyOrderMakeTheSamePictureAsOneRGBFrame)
{
    const FrameParameters rgb = parameters(FrameFormat::RGB, 5, 4, 8, 16);
    const Frame whole = patterned(rgb, 64, 3);
    // The same samples sent one colour at a time, blue first.
    std::vector<Frame> passes;
    for (FrameFormat colour : {FrameFormat::Blue, FrameFormat::Red, FrameFormat::Green}) {
        const int c = int(colour) - int(FrameFormat::Red);
        Frame pass{parameters(colour, 5, 4, 8, 5, colour == FrameFormat::Green), QByteArray(20, '\0')};
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x)
                pass.data[y * 5 + x] = whole.data[y * 16 + 3 * x + c];
        passes.push_back(pass);
    }
    const QImage one = kvscan::imageFromFrames({whole});
    const QImage three = kvscan::imageFromFrames(passes);
    ASSERT_EQ(one.format(), QImage::Format_RGB888);
    EXPECT_EQ(one.pixel(1, 2), qRgb(uchar(whole.data[2 * 16 + 3]), uchar(whole.data[2 * 16 + 4]), uchar(whole.data[2 * 16 + 5])));
    EXPECT_EQ(three.convertToFormat(QImage::Format_RGB888), one);

    // 16-bit colour keeps its depth.
    const Frame deep = patterned(parameters(FrameFormat::RGB, 2, 2, 16), 24);
    const QImage deepImage = kvscan::imageFromFrames({deep});
    ASSERT_EQ(deepImage.format(), QImage::Format_RGBX64);
    quint16 red;
    std::memcpy(&red, deep.data.constData() + 6, 2);
    EXPECT_EQ(deepImage.pixelColor(1, 0).rgba64().red(), red);
}

struct JoinCase {
    const char *fault;
    std::vector<Frame> frames;
    const char *refusal;
};

TEST(KVScanFramesTest, FramesThatDoNotMakeOnePictureAddNothing)
{
    const FrameParameters grey = parameters(FrameFormat::Gray, 10, 4, 8);
    const auto colour = [](FrameFormat format, int lines = 4, int pixels = 10) {
        return parameters(format, pixels, lines, 8, INT_MIN, format == FrameFormat::Blue);
    };
    const JoinCase cases[] = {
        {"nothing came", {}, "no data"},
        {"the scan ended a byte short", {patterned(grey, 39)}, "ended after 39 of 40"},
        {"a hand scan shorter than a line", {patterned(parameters(FrameFormat::Gray, 10, -1, 8), 9)}, "no data"},
        {"green never came", {patterned(colour(FrameFormat::Red), 40), patterned(colour(FrameFormat::Blue), 40)}, "every colour"},
        {"red came twice",
         {patterned(colour(FrameFormat::Red), 40), patterned(colour(FrameFormat::Red), 40), patterned(colour(FrameFormat::Blue), 40)},
         "twice"},
        {"colours of different widths",
         {patterned(colour(FrameFormat::Red), 40), patterned(colour(FrameFormat::Green, 5, 8), 40),
          patterned(colour(FrameFormat::Blue), 40)},
         "sizes"},
        {"a grey frame among colours",
         {patterned(colour(FrameFormat::Red), 40), patterned(grey, 40), patterned(colour(FrameFormat::Blue), 40)},
         "whole picture"},
        {"a frame whose sizes lie", {patterned(parameters(FrameFormat::Gray, 10, 4, 8, 5), 20)}, "fewer than"},
    };
    for (const JoinCase &c : cases) {
        SCOPED_TRACE(c.fault);
        QString reason;
        EXPECT_TRUE(kvscan::imageFromFrames(c.frames, &reason).isNull());
        EXPECT_TRUE(reason.contains(QLatin1String(c.refusal))) << reason.toStdString();
    }
}

TEST(KVScanFramesTest, DataBeyondTheAnnouncedSizeIsCutAndAHandScanKeepsItsWholeLines)
{
    const Frame longer = patterned(parameters(FrameFormat::Gray, 10, 4, 8), 55);
    const QImage cut = kvscan::imageFromFrames({longer});
    EXPECT_EQ(cut.size(), QSize(10, 4));

    // Unknown lines: as tall as the whole lines that came; a partial last line is dropped.
    const Frame hand = patterned(parameters(FrameFormat::Gray, 10, -1, 8, 12), 12 * 7 + 5);
    const QImage tall = kvscan::imageFromFrames({hand});
    EXPECT_EQ(tall.size(), QSize(10, 7));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(tall.constScanLine(6)), 10), hand.data.mid(6 * 12, 10));
}

TEST(KVScanFramesTest, ThePageIsThePicturesSizeAtItsResolutionExactly)
{
    QImage image(472, 590, QImage::Format_Grayscale8);
    image.fill(128);
    // What a QImage would say (whole dots per metre) must not count.
    image.setDotsPerMeterX(5906);
    image.setDotsPerMeterY(5906);
    QString error;
    const QByteArray pdf = kvscan::pagePDF(image, 150, &error);
    ASSERT_FALSE(pdf.isEmpty()) << error.toStdString();
    KVPDFOpenResult result = KVPDFOpenBroken;
    const auto document = KVPDFDocument::documentWithData(pdf, &result);
    ASSERT_TRUE(document);
    ASSERT_EQ(document->pageCount(), 1u);
    const QRectF box = document->pageAtIndex(0)->mediaBox();
    EXPECT_NEAR(box.width(), 226.56, 1e-4);
    EXPECT_NEAR(box.height(), 283.2, 1e-4);

    for (double dpi : {0.0, -150.0, std::nan("")}) {
        SCOPED_TRACE(dpi);
        EXPECT_TRUE(kvscan::pagePDF(image, dpi, &error).isEmpty());
        EXPECT_TRUE(error.contains(QLatin1String("resolution")));
    }
    EXPECT_TRUE(kvscan::pagePDF(QImage(), 150, &error).isEmpty());
}

} // namespace
