// Resampling image objects: the description the strip shows (resolution, label, kinds), the pixel
// counts and kinds a run makes, the JPEG recompression it asks for, and the objects and targets it
// refuses. Stored results are read back by pdfimages.
#include "JXEditorHost.h"
#include "JXFolivoDocument.h"
#include "JXFolivoFilter.h"
#include "JXFolivoImageResample.h"
#include "JXFolivoImprint.h"
#include "JXFolivoPage.h"
#include "JXImageEditHost.h"
#include "KVBitmap.h"
#include "KVImageRep.h"
#include "KVPDFImprint.h"
#include "JXDocumentTestSupport.h"
#include "JXImprintFixtures.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"

#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using Resample = JXFolivoImageResample;

using StandInView = JXStandInImageView;

// A horizontal ramp from black to white (grey) or from red to blue (colour).
QImage ramp(QSize size, bool grey)
{
    QImage image(size, grey ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    for (int x = 0; x < size.width(); ++x) {
        const int v = size.width() > 1 ? 255 * x / (size.width() - 1) : 0;
        for (int y = 0; y < size.height(); ++y)
            image.setPixelColor(x, y, grey ? QColor(v, v, v) : QColor(255 - v, 0, v));
    }
    return image;
}

// An image object showing `image` in `box`.
std::shared_ptr<JXFolivoImprint> imprintOf(const QImage &image, const QRectF &box)
{
    auto imprint = JXFolivoImprint::imprintWithImageRep(KVImageRep(bitmapOf(image)), nullptr);
    if (imprint)
        imprint->setRectControlPointsOrigin(box.topLeft(), box.bottomRight(), 0);
    return imprint;
}

// pdfimages' rows: width, height, colour, components, bits and encoding of each image.
QStringList imageRows(const QTemporaryDir &dir, const QByteArray &pdf)
{
    const ToolResult listed =
        runTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), writeFile(dir, QStringLiteral("i.pdf"), pdf)});
    QStringList rows;
    const QStringList lines = QString::fromLatin1(listed.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (qsizetype i = 2; i < lines.size(); ++i) {
        const QStringList f = lines[i].split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        if (f.size() > 8)
            rows << QStringList{f[3], f[4], f[5], f[6], f[7], f[8]}.join(QLatin1Char(' '));
    }
    return rows;
}

Resample::Settings settings(int kind, int ppi, int maxPPI, int jpeg = Resample::kNoRecompression)
{
    Resample::Settings s;
    s.kind = kind;
    s.ppi = ppi;
    s.maxPPI = maxPPI;
    s.jpegPercentage = jpeg;
    return s;
}

} // namespace

// What the strip shows: resolution as the root mean square rounded half up, the label, which kinds
// can be chosen and which is, and whether the JPEG quality shows. A box without area describes no
// image rather than an infinite resolution.
TEST(JXFolivoImageResampleTest, DescriptionOfAnImage)
{
    struct Row {
        const char *name;
        QSizeF pixels;
        int bits;
        bool grey;
        qint64 length;
        QRectF bounds;
        bool hasImage;
        int dpi;
        const char *label;
        std::array<bool, 4> enabled;
        int selected;
        bool quality;
    };
    // clang-format off
    const Row rows[] = {
        {"colour at 144 dpi", {1000, 500}, 8, false, 2000000, {0, 0, 500, 250}, true, 144,
         "(1000,500) 144 dpi 8 bits per component, color 1.9M", {true, true, true, true}, 0, true},
        {"300 across, 150 down", {300, 150}, 8, false, 4096, {0, 0, 72, 72}, true, 237,
         "(300,150) 237 dpi 8 bits per component, color 4K", {true, true, true, true}, 0, true},
        {"1-bit grey", {4000, 1000}, 1, true, 500000, {0, 0, 400, 100}, true, 720,
         "(4000,1000) 720 dpi 1 bit per component 488K", {false, false, false, false}, 2, true},
        {"8-bit grey", {850, 1100}, 8, true, 1048575, {0, 0, 612, 792}, true, 100,
         "(850,1100) 100 dpi 8 bits per component 1023K", {false, true, true, true}, 1, true},
        {"4-bit colour", {100, 100}, 4, false, 1048576, {0, 0, 72, 72}, true, 100,
         "(100,100) 100 dpi 4 bits per component, color 1.0M", {false, true, true, true}, 2, false},
        {"one pixel over a page", {1, 1}, 8, false, 3, {0, 0, 612, 792}, true, 1,
         "(1,1) 1 dpi 8 bits per component, color 0K", {true, true, true, true}, 0, true},
        {"box without area", {100, 100}, 8, false, 100, {0, 0, 0, 72}, false, 0, "", {}, 0, false},
        {"no pixels", {0, 0}, 8, false, 100, {0, 0, 72, 72}, false, 0, "", {}, 0, false},
    };
    // clang-format on
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const Resample::Description d = Resample::describe(row.pixels, row.bits, row.grey, row.length, row.bounds);
        EXPECT_EQ(d.hasImage, row.hasImage);
        EXPECT_EQ(d.dpi, row.dpi);
        EXPECT_EQ(d.label, QString::fromLatin1(row.label));
        if (!row.hasImage)
            continue;
        EXPECT_EQ(d.kindEnabled, row.enabled);
        EXPECT_EQ(d.selectedKind, row.selected);
        EXPECT_EQ(d.qualityShown, row.quality);
    }
    EXPECT_EQ(Resample::sizeText(1048575), QStringLiteral("1023K"));
    EXPECT_EQ(Resample::sizeText(1048576), QStringLiteral("1.0M"));
    EXPECT_EQ(Resample::sizeText(500000), QStringLiteral("488K"));
}

// The engine image behind an image object and behind a page's own image (its proxy), with the
// length of its stored stream: a 1-bit grey image of 500,000 bytes.
TEST(JXFolivoImageResampleTest, DescriptionOfAPagesImage)
{
    const QByteArray samples(500000, '\x55');
    const QByteArray content = "q 400 0 0 100 100 100 cm /Im1 Do Q";
    PdfBuilder builder =
        PdfBuilder::withPages(1, "/MediaBox [0 0 612 792] /Resources << /XObject << /Im1 10 0 R >> >> /Contents 12 0 R");
    builder.add(10, "<< /Type /XObject /Subtype /Image /Width 4000 /Height 1000 /BitsPerComponent 1 /ColorSpace /DeviceGray "
                    "/Length 500000 >>\nstream\n"
                        + samples + "\nendstream");
    builder.add(12, "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream");
    JXFolivoDocument document;
    ASSERT_TRUE(document.readFromData(builder.build(), JXFolivoDocument::pdfTypeName()));
    ASSERT_EQ(document.pages().size(), 1u);
    const auto &imprints = document.pages()[0]->imprints();
    ASSERT_EQ(imprints.size(), 1u);
    const Resample::Description d = Resample::describeImprint(*imprints[0]);
    ASSERT_TRUE(d.hasImage);
    EXPECT_TRUE(d.label.endsWith(QStringLiteral("1 bit per component 488K"))) << d.label.toStdString();
    EXPECT_EQ(d.dpi, 720);
    // A page's own image is made a plain picture by the view before it can change.
    StandInView view;
    QString error;
    EXPECT_FALSE(Resample::resampleImprint(*imprints[0], settings(2, 360, 720), &view, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(view.changes.empty());

    const auto placed = imprintOf(ramp({1000, 500}, false), QRectF(0, 0, 500, 250));
    ASSERT_TRUE(placed);
    const Resample::Description colour = Resample::describeImprint(*placed);
    ASSERT_TRUE(colour.hasImage);
    EXPECT_TRUE(colour.label.startsWith(QStringLiteral("(1000,500) 144 dpi 8 bits per component, color ")))
        << colour.label.toStdString();
}

// Downsampling by ppi / maxPPI: pixel counts rounded half up, never below one; nothing at or above
// the maximum, or against a maximum below one.
TEST(JXFolivoImageResampleTest, DownsampledPixelCounts)
{
    struct Row {
        QSize pixels;
        int ppi, maxPPI;
        QSize expected;
    };
    const Row rows[] = {
        {{1000, 500}, 72, 144, {500, 250}},   {{1001, 501}, 72, 144, {501, 251}},   {{2550, 3300}, 150, 300, {1275, 1650}},
        {{1000, 500}, 144, 144, {1000, 500}}, {{1000, 500}, 200, 144, {1000, 500}}, {{10, 10}, 1, 600, {1, 1}},
        {{1000, 500}, 72, 0, {1000, 500}},    {{1000, 500}, 0, 144, {1000, 500}},
    };
    for (const Row &row : rows)
        EXPECT_EQ(Resample::downsampledSize(row.pixels, row.ppi, row.maxPPI), row.expected)
            << row.pixels.width() << "x" << row.pixels.height() << " " << row.ppi << "/" << row.maxPPI;
}

// The JPEG recompression: none at 100 %, quality (p - 50) / 50, and a limit never below the
// picture's own resolution.
TEST(JXFolivoImageResampleTest, JPEGRecipe)
{
    EXPECT_FALSE(Resample::jpegRecipe(100, 300));
    const auto at75 = Resample::jpegRecipe(75, 150);
    ASSERT_TRUE(at75 && at75->jpegQuality);
    EXPECT_FLOAT_EQ(*at75->jpegQuality, 0.5f);
    EXPECT_FALSE(at75->gray);
    EXPECT_GE(at75->maxPPI, 150);
    const auto at50 = Resample::jpegRecipe(50, 72);
    ASSERT_TRUE(at50 && at50->jpegQuality);
    EXPECT_FLOAT_EQ(*at50->jpegQuality, 0.0f);
    const auto scan = Resample::jpegRecipe(90, 600);
    ASSERT_TRUE(scan);
    EXPECT_GT(scan->maxPPI, 600) << "the default 300 would halve the scan";
}

// What a run makes of a picture: half the ppi halves the pixels and keeps the size in points; a
// 1-bit picture stays 1-bit and a grey one grey when downsampled; grey and black and white (plain
// and dithered) change the kind; colour and grey ask for the recompression, black and white never;
// a target of 0 is refused.
TEST(JXFolivoImageResampleTest, ResampledPictures)
{
    const auto rep = [](const KVBitmap &bitmap) { return std::make_shared<const KVImageRep>(bitmap); };
    {
        SCOPED_TRACE("colour, half the ppi, JPEG 75");
        const auto result = Resample::resampled(rep(bitmapOf(ramp({1000, 500}, false))), false, settings(0, 72, 144, 75));
        ASSERT_TRUE(result);
        const KVBitmap &b = result->rep->bitmap();
        EXPECT_EQ(b.width(), 500);
        EXPECT_EQ(b.height(), 250);
        EXPECT_EQ(b.size(), QSizeF(1000, 500));
        EXPECT_EQ(b.colorModel(), KVBitmap::ColorModel::RGB);
        ASSERT_TRUE(result->recipe && result->recipe->jpegQuality);
        EXPECT_FLOAT_EQ(*result->recipe->jpegQuality, 0.5f);
    }
    {
        SCOPED_TRACE("1-bit, downsampled");
        QImage mono = ramp({640, 64}, true).convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
        const auto result = Resample::resampled(rep(bitmapOf(mono)), true, settings(2, 100, 300));
        ASSERT_TRUE(result);
        EXPECT_EQ(result->rep->bitmap().bitsPerPixel(), 1);
        EXPECT_EQ(result->rep->bitmap().width(), 213);
        EXPECT_FALSE(result->recipe);
    }
    {
        SCOPED_TRACE("grey shown as RGB, downsampled, kept grey");
        const QImage grey = ramp({300, 200}, true).convertToFormat(QImage::Format_RGBA8888);
        const auto result = Resample::resampled(rep(bitmapOf(grey)), true, settings(1, 150, 300, 75));
        ASSERT_TRUE(result);
        const KVBitmap &b = result->rep->bitmap();
        EXPECT_EQ(b.colorModel(), KVBitmap::ColorModel::Gray);
        EXPECT_EQ(b.bitsPerPixel(), 8);
        EXPECT_FALSE(b.hasAlpha());
        EXPECT_EQ(b.width(), 150);
        EXPECT_TRUE(result->recipe);
    }
    {
        SCOPED_TRACE("black and white, plain and dithered, at full resolution");
        QImage flat(64, 64, QImage::Format_RGB888);
        flat.fill(QColor(100, 100, 100));
        const auto plain = Resample::resampled(rep(bitmapOf(flat)), false, settings(2, 300, 300, 75));
        const auto dithered = Resample::resampled(rep(bitmapOf(flat)), false, settings(3, 300, 300, 75));
        ASSERT_TRUE(plain && dithered);
        for (const auto *result : {&*plain, &*dithered}) {
            EXPECT_EQ(result->rep->bitmap().bitsPerPixel(), 1);
            EXPECT_EQ(result->rep->bitmap().width(), 64);
            EXPECT_FALSE(result->recipe) << "black and white is never recompressed";
        }
        // Grey 100 is below the threshold: all black plainly; dithered, about 100/255 white.
        const auto share = [](const KVBitmap &b) {
            return b.convertToBitmap().toQImage().convertToFormat(QImage::Format_Grayscale8);
        };
        const QImage p = share(plain->rep->bitmap());
        const QImage d = share(dithered->rep->bitmap());
        int whitePlain = 0, whiteDithered = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                whitePlain += qGray(p.pixel(x, y)) > 127;
                whiteDithered += qGray(d.pixel(x, y)) > 127;
            }
        EXPECT_EQ(whitePlain, 0);
        EXPECT_NEAR(whiteDithered / 4096.0, 100 / 255.0, 0.05);
    }
    {
        SCOPED_TRACE("at the maximum: only the kind and the recompression");
        const auto source = rep(bitmapOf(ramp({200, 100}, false)));
        const auto result = Resample::resampled(source, false, settings(0, 300, 300, 90));
        ASSERT_TRUE(result);
        EXPECT_EQ(result->rep, source) << "the very picture, not a copy";
        EXPECT_TRUE(result->recipe);
    }
    {
        SCOPED_TRACE("a drawing is handed back");
        const auto drawing = std::make_shared<const KVImageRep>(KVImageRep::Kind::PDF, PdfBuilder::withPages(1).build());
        const auto result = Resample::resampled(drawing, false, settings(1, 72, 300, 75));
        ASSERT_TRUE(result);
        EXPECT_EQ(result->rep, drawing);
        EXPECT_FALSE(result->recipe);
    }
    {
        SCOPED_TRACE("ppi 0 refused");
        QString error;
        EXPECT_FALSE(Resample::resampled(rep(bitmapOf(ramp({20, 20}, false))), false, settings(0, 0, 300), {}, &error));
        EXPECT_FALSE(error.isEmpty());
    }
}

// The whole change of an object, stored and recompressed as the view does: grey with JPEG 75 is a
// one-component grey JPEG; half the ppi keeps the box; a 600-ppi scan at its maximum keeps its
// pixels through the recompression; ppi 0 and an object that is not an image object change nothing.
TEST(JXFolivoImageResampleTest, ObjectsTakeTheirResampledPicture)
{
    QTemporaryDir dir;
    {
        SCOPED_TRACE("colour to grey, JPEG 75, half the ppi");
        const QRectF box(100, 100, 500, 250);
        auto imprint = imprintOf(ramp({1000, 500}, false), box);
        StandInView view;
        QString error;
        ASSERT_TRUE(Resample::resampleImprint(*imprint, settings(1, 72, 144, 75), &view, &error)) << error.toStdString();
        ASSERT_EQ(view.changes.size(), 1u);
        EXPECT_EQ(view.changes[0].bounds, box);
        EXPECT_EQ(imprint->bounds(), box);
        EXPECT_EQ(imageRows(dir, imprint->imageData()), QStringList{QStringLiteral("500 250 gray 1 8 jpeg")});
    }
    {
        SCOPED_TRACE("600-ppi grey scan at its maximum, JPEG 90");
        // Stored at its size in points: 600 pixels across an inch.
        const KVBitmap scan = bitmapOf(ramp({600, 300}, true), QSizeF(72, 36));
        const auto result = Resample::resampled(std::make_shared<const KVImageRep>(scan), true, settings(1, 600, 600, 90));
        ASSERT_TRUE(result && result->recipe);
        auto imprint = JXFolivoImprint::imprintWithImageRep(*result->rep, nullptr);
        ASSERT_TRUE(imprint);
        auto limitedByDefault = JXFolivoImprint::imprintWithImageRep(*result->rep, nullptr);
        ASSERT_TRUE(JXFolivoFilter::filterPDFDataWithFilter(*imprint->pdfImprint(), *result->recipe));
        EXPECT_EQ(imageRows(dir, imprint->imageData()), QStringList{QStringLiteral("600 300 gray 1 8 jpeg")});
        // What the recompression's default limit would have made of it.
        JXFolivoFilterRecipe byDefault = *result->recipe;
        byDefault.maxPPI = JXFolivoFilterRecipe().maxPPI;
        ASSERT_TRUE(JXFolivoFilter::filterPDFDataWithFilter(*limitedByDefault->pdfImprint(), byDefault));
        EXPECT_EQ(imageRows(dir, limitedByDefault->imageData()), QStringList{QStringLiteral("300 150 gray 1 8 jpeg")});
    }
    {
        SCOPED_TRACE("600-ppi grey object at its maximum, JPEG 75");
        auto imprint = imprintOf(ramp({600, 300}, true), QRectF(100, 100, 72, 36));
        const Resample::Description d = Resample::describeImprint(*imprint);
        ASSERT_EQ(d.dpi, 600);
        StandInView view;
        QString error;
        ASSERT_TRUE(Resample::resampleImprint(*imprint, settings(d.selectedKind, d.dpi, d.dpi, 75), &view, &error))
            << error.toStdString();
        EXPECT_EQ(imageRows(dir, imprint->imageData()), QStringList{QStringLiteral("600 300 gray 1 8 jpeg")});
    }
    {
        SCOPED_TRACE("refused");
        auto imprint = imprintOf(ramp({40, 20}, false), QRectF(0, 0, 40, 20));
        const QByteArray before = imprint->imageData();
        StandInView view;
        QString error;
        EXPECT_FALSE(Resample::resampleImprint(*imprint, settings(0, 0, 72), &view, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_FALSE(Resample::resampleImprint(*imprint, settings(0, 36, 72), nullptr, &error));
        EXPECT_TRUE(view.changes.empty());
        EXPECT_EQ(imprint->imageData(), before);
    }
}
