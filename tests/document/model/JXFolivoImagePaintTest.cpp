// Painting over an image's pixels, as redaction does: what is painted is every pixel a
// rectangle touches, opaque, and gone from the saved file; the way back gives the picture and
// its file name back.
#include "JXFolivoImprint.h"

#include "JXFolivoDocument.h"
#include "JXFolivoImprintGeometry.h"
#include "JXFolivoPage.h"
#include "JXFolivoProxyImageImprint.h"
#include "KVImageRep.h"
#include "KVPDFDocument.h"
#include "KVPDFImage.h"
#include "KVPDFImprint.h"
#include "KVPDFObjectStream.h"
#include "KVPDFPage.h"
#include "support/ImagerServices.h"
#include "support/KVPDFSaveChecks.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

std::shared_ptr<JXFolivoImprint> bitmapImprintOf(const QImage &image)
{
    KVBitmap bitmap = KVBitmap::fromQImage(image);
    bitmap.setSize(QSizeF(image.size()));
    return JXFolivoImprint::imprintWithImageRep(KVImageRep(bitmap), nullptr);
}

QByteArray jpegOf(const QImage &image)
{
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(90);
    return writer.write(image) ? jpeg : QByteArray();
}

// The raw bytes of the one image page 0 of the one-page PDF `data` draws; empty when it draws
// another number of images.
QByteArray soleImageBytes(const QByteArray &data)
{
    std::shared_ptr<KVPDFDocument> stored = KVPDFDocument::documentWithData(data, nullptr);
    if (!stored || stored->pageCount() != 1)
        return {};
    auto page = stored->pageAtIndex(0);
    page->parseContent();
    return page->images().size() == 1 ? page->images()[0]->xObject()->rawData() : QByteArray();
}

using savechecks::readFile;

// pdfimages' rows of `path`: page, width, height, encoding, object number.
struct ListedImage {
    int page = 0;
    int width = 0;
    int height = 0;
    QString encoding;
    int object = 0;
};
std::vector<ListedImage> listedImages(const QString &path)
{
    const ToolResult listed = runTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), path});
    std::vector<ListedImage> images;
    const QStringList rows = QString::fromLatin1(listed.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (qsizetype i = 2; i < rows.size(); ++i) {
        const QStringList cells = rows[i].split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (cells.size() > 10)
            images.push_back({cells[0].toInt(), cells[3].toInt(), cells[4].toInt(), cells[8], cells[10].toInt()});
    }
    return images;
}

// The images pdfimages writes for page `page` of `path`, in its order.
std::vector<QImage> extractedImages(const QString &path, int page)
{
    QTemporaryDir dir;
    const ToolResult run = runTool(QStringLiteral("pdfimages"),
                                   {QStringLiteral("-png"), QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                                    QString::number(page), path, dir.filePath(QStringLiteral("image"))});
    std::vector<QImage> images;
    if (run.exitCode != 0)
        return images;
    const QStringList names = QDir(dir.path()).entryList({QStringLiteral("image-*.png")}, QDir::Files, QDir::Name);
    for (const QString &name : names)
        images.emplace_back(dir.filePath(name));
    return images;
}

// pdfimages' type, colour and bits per component of each image of the one-page PDF `data`.
QStringList storedForm(const QByteArray &data)
{
    QTemporaryDir dir;
    const ToolResult listed =
        runTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), writeFile(dir, QStringLiteral("i.pdf"), data)});
    QStringList form;
    const QStringList rows = QString::fromLatin1(listed.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (qsizetype i = 2; i < rows.size(); ++i) {
        const QStringList cells = rows[i].split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (cells.size() > 7)
            form.append(cells[2] + QLatin1Char(' ') + cells[5] + QLatin1Char(' ') + cells[7]);
    }
    return form;
}

} // namespace

TEST(JXFolivoImagePaintTest, ARectangleMeetsEveryPixelItTouches)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        const char *name;
        QRectF rect; // page coordinates, y upwards
        QRectF box;
        QSize pixels;
        QRect expected; // columns from the left, rows from the top
    } rows[] = {
        {"fractional edges round outwards", {3.6, 2.2, 4.8, 3.6}, {0, 0, 20, 10}, {20, 10}, {3, 4, 6, 4}},
        {"edges on pixel boundaries take no neighbour", {3, 2, 5, 4}, {0, 0, 20, 10}, {20, 10}, {3, 4, 5, 4}},
        {"noise on a boundary is not a pixel", {3 + 1e-9, 2, 5 - 2e-9, 4}, {0, 0, 20, 10}, {20, 10}, {3, 4, 5, 4}},
        {"a sliver inside one pixel", {3.4, 2.2, 0.1, 0.1}, {0, 0, 20, 10}, {20, 10}, {3, 7, 1, 1}},
        {"a box elsewhere, two pixels a point", {101.3, 52.1, 2, 1}, {100, 50, 20, 10}, {40, 20}, {2, 13, 5, 3}},
        {"a negative size is the same rectangle", {8.4, 5.8, -4.8, -3.6}, {0, 0, 20, 10}, {20, 10}, {3, 4, 6, 4}},
        {"clipped to the image", {-5, -5, 10, 100}, {0, 0, 20, 10}, {20, 10}, {0, 0, 5, 10}},
        {"beside the image", {25, 2, 4, 4}, {0, 0, 20, 10}, {20, 10}, {}},
        {"no width", {3.6, 2, 0, 4}, {0, 0, 20, 10}, {20, 10}, {}},
        {"not a number", {nan, 2, 4, 4}, {0, 0, 20, 10}, {20, 10}, {}},
        {"an endless rectangle", {0, 0, std::numeric_limits<double>::infinity(), 4}, {0, 0, 20, 10}, {20, 10}, {}},
        {"an image without area", {3, 2, 4, 4}, {0, 0, 0, 10}, {20, 10}, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(JXFolivoImprint::pixelsMeeting(row.rect, row.box, row.pixels), row.expected);
    }
}

// An aliased fill from x 3.6 to 8.4 would paint columns 4 to 7 and leave a sliver of what lay
// under columns 3 and 8. Every kind of image gets the whole columns, opaque: a half-transparent
// paint over a transparent image would leave the image's colour under it.
TEST(JXFolivoImagePaintTest, PaintIsOpaqueOverEveryPixelARectangleTouchesInEveryKindOfImage)
{
    QImage grey(20, 10, QImage::Format_Grayscale8);
    grey.fill(40);
    QImage mono(20, 10, QImage::Format_Mono);
    mono.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    mono.fill(0);
    QImage colour(20, 10, QImage::Format_RGB32);
    colour.fill(qRgb(30, 60, 90));
    QImage seeThrough(20, 10, QImage::Format_RGBA8888);
    seeThrough.fill(QColor(30, 60, 90, 0));
    QImage fine(40, 20, QImage::Format_Grayscale8); // two pixels a point
    fine.fill(40);
    struct Row {
        const char *name;
        QImage image;
        QSizeF size;
        QStringList stored; // pdfimages' type, colour and bits of each image of the picture
        QColor paint;
        QRect painted; // columns from the left, rows from the top
    } rows[] = {
        {"8-bit grey", grey, {20, 10}, {"image gray 8"}, Qt::white, {3, 4, 6, 4}},
        {"1-bit", mono, {20, 10}, {"image gray 1"}, Qt::white, {3, 4, 6, 4}},
        {"RGB", colour, {20, 10}, {"image rgb 8"}, QColor(255, 255, 255, 128), {3, 4, 6, 4}},
        // Nothing of its colour shows: the picture is white where painted, and grey.
        {"RGBA, transparent everywhere",
         seeThrough,
         {20, 10},
         {"image gray 8", "smask gray 8"},
         QColor(255, 255, 255, 128),
         {3, 4, 6, 4}},
        // 7.2 to 16.8 across, 8.4 to 15.6 down.
        {"grey, two pixels a point", fine, {20, 10}, {"image gray 8"}, Qt::white, {7, 8, 10, 8}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        KVBitmap bitmap = KVBitmap::fromQImage(row.image);
        bitmap.setSize(row.size);
        std::shared_ptr<JXFolivoImprint> imprint = JXFolivoImprint::imprintWithImageRep(KVImageRep(bitmap), nullptr);
        ASSERT_TRUE(imprint);
        ASSERT_EQ(imprint->bounds(), QRectF(QPointF(0, 0), row.size));
        QString error;
        ASSERT_TRUE(imprint->fillRects({QRectF(3.6, 2.2, 4.8, 3.6)}, row.paint, &error)) << error.toStdString();
        EXPECT_EQ(storedForm(imprint->imageData()), row.stored);
        // As a reader of the file sees them: the picture, and its soft mask when it has one.
        QTemporaryDir dir;
        const QString file = writeFile(dir, QStringLiteral("picture.pdf"), imprint->imageData());
        const std::vector<QImage> stored = extractedImages(file, 1);
        ASSERT_EQ(stored.size(), size_t(row.stored.size()));
        const QImage shown = stored[0].convertToFormat(QImage::Format_RGB888);
        const QImage mask = stored.size() > 1 ? stored[1].convertToFormat(QImage::Format_Grayscale8) : QImage();
        ASSERT_EQ(shown.size(), row.image.size());
        const QRect &painted = row.painted;
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width(); ++x) {
                const QColor pixel = shown.pixelColor(x, y);
                const QColor before = row.image.pixelColor(x, y);
                const int alpha = mask.isNull() ? 255 : qGray(mask.pixel(x, y));
                if (painted.contains(x, y)) {
                    ASSERT_EQ(pixel, QColor(255, 255, 255)) << x << ", " << y;
                    ASSERT_EQ(alpha, 255) << x << ", " << y;
                } else {
                    ASSERT_EQ(alpha, before.alpha()) << x << ", " << y;
                    // Where nothing shows, no colour is kept.
                    if (before.alpha() != 0) {
                        ASSERT_EQ(pixel, QColor(before.rgb())) << x << ", " << y;
                    }
                }
            }
        }
    }
}

// A JPEG placed from a file keeps the file's bytes, and a save may store the file itself: once
// painted over, the picture is pixels of its own without the file's name, and the file's bytes
// are gone. The data from before (what the caller keeps for the way back) brings back the very
// JPEG and its name; the painted data again drops them.
TEST(JXFolivoImagePaintTest, APaintedJPEGLosesItsFileAndTheWayBackGivesItBack)
{
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(qRgb(20, 30, 40));
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; x += 2)
            picture.setPixel(x, y, qRgb(220, 200, 180));
    const QByteArray jpeg = jpegOf(picture);
    ASSERT_FALSE(jpeg.isEmpty());
    std::shared_ptr<JXFolivoImprint> imprint = bitmapImprintOf(picture);
    ASSERT_TRUE(imprint);
    const QString file = QStringLiteral("/pictures/stripes.jpg");
    imprint->pdfImprint()->setDictionary({{QStringLiteral("filename"), file}});
    QString error;
    ASSERT_TRUE(imprint->setImageData(jpeg, &error)) << error.toStdString();
    ASSERT_EQ(soleImageBytes(imprint->imageData()), jpeg);
    ASSERT_EQ(imprint->pdfImprint()->fileName(), file);

    const QByteArray before = imprint->imageData();
    ASSERT_TRUE(imprint->fillRects({QRectF(10.5, 10.5, 20, 8)}, Qt::black, &error)) << error.toStdString();
    const QByteArray after = imprint->imageData();
    EXPECT_EQ(imprint->pdfImprint()->fileName(), QString());
    EXPECT_FALSE(after.contains(jpeg.mid(jpeg.size() / 2, 64)));

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(imprint->setImageData(before, &error)) << error.toStdString();
        EXPECT_EQ(soleImageBytes(imprint->imageData()), jpeg) << "the JPEG comes back as it was, not as pixels";
        EXPECT_EQ(imprint->pdfImprint()->fileName(), file);
        const QByteArray undone = imprint->imageData();
        ASSERT_TRUE(imprint->setImageData(after, &error)) << error.toStdString();
        EXPECT_EQ(imprint->pdfImprint()->fileName(), QString());
        EXPECT_FALSE(imprint->imageData().contains(jpeg.mid(jpeg.size() / 2, 64)));
        // The next way back starts from the data the last step left.
        if (round == 0) {
            ASSERT_TRUE(imprint->setImageData(undone, &error)) << error.toStdString();
            EXPECT_EQ(imprint->pdfImprint()->fileName(), file);
            ASSERT_TRUE(imprint->setImageData(after, &error)) << error.toStdString();
        }
    }
    // Rectangles that miss the picture change nothing, its file included.
    ASSERT_TRUE(imprint->setImageData(before, &error)) << error.toStdString();
    const QByteArray untouched = imprint->imageData();
    ASSERT_TRUE(imprint->fillRects({QRectF(100, 100, 5, 5), QRectF(3, 3, 0, 5)}, Qt::black, &error)) << error.toStdString();
    EXPECT_EQ(imprint->imageData(), untouched);
    EXPECT_EQ(imprint->pdfImprint()->fileName(), file);
    // No colour paints nothing.
    EXPECT_FALSE(imprint->fillRects({QRectF(10, 10, 5, 5)}, QColor(), &error));
    EXPECT_EQ(imprint->imageData(), untouched);
}

// The same through a document's save: the picture placed on a page from a JPEG is written with
// the JPEG's bytes until painted over, and without them afterwards.
TEST(JXFolivoImagePaintTest, ASavedPaintedJPEGLeavesNoneOfItsBytesInTheFile)
{
    QImage picture(80, 60, QImage::Format_RGB32);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 80; ++x)
            picture.setPixel(x, y, qRgb(x * 3, y * 4, (x + y) % 256));
    const QByteArray jpeg = jpegOf(picture);
    ASSERT_FALSE(jpeg.isEmpty());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString jpegPath = writeFile(dir, QStringLiteral("picture.jpg"), jpeg);
    const QString input = writeFile(dir, QStringLiteral("in.pdf"), PdfBuilder::withPages(1, "/MediaBox [0 0 612 792]").build());
    for (const bool paint : {false, true}) {
        SCOPED_TRACE(paint ? "painted" : "as placed");
        JXFolivoDocument document;
        ASSERT_TRUE(document.readFromFile(input, JXFolivoDocument::pdfTypeName()));
        JXFolivoPage &page = *document.pages()[0];
        std::shared_ptr<JXFolivoImprint> imprint = bitmapImprintOf(picture);
        ASSERT_TRUE(imprint);
        page.insertImprint(imprint, page.imprints().size());
        QVariantMap properties = imprint->pdfImprint()->dictionary();
        properties.insert(QStringLiteral("filename"), jpegPath);
        imprint->pdfImprint()->setDictionary(properties);
        QString error;
        ASSERT_TRUE(imprint->setImageData(jpeg, &error)) << error.toStdString();
        if (paint) {
            ASSERT_TRUE(imprint->fillRects({QRectF(10.5, 10.5, 30, 20)}, Qt::black, &error)) << error.toStdString();
        }
        const QString out = dir.filePath(paint ? QStringLiteral("painted.pdf") : QStringLiteral("placed.pdf"));
        ASSERT_TRUE(document.writeToURL(out, JXFolivoDocument::pdfTypeName(), &error, false)) << error.toStdString();
        const QByteArray written = readFile(out);
        ASSERT_FALSE(written.isEmpty());
        // Any stretch of the file's entropy-coded data would do; the middle is past every header.
        EXPECT_EQ(written.contains(jpeg.mid(jpeg.size() / 2, 48)), !paint);
    }
}

namespace {

// The scan of tess-scan.pdf's page, 1275 x 1650 pixels over 612 x 792 points.
constexpr double kScanScale = 1275.0 / 612.0;

QString scanPath() { return testDataDir() + QStringLiteral("/ocr/tess-scan.pdf"); }

std::shared_ptr<JXFolivoImprint> proxyOn(JXFolivoPage &page)
{
    for (const auto &imprint : page.imprints())
        if (imprint->className() == QLatin1String("JXFolivoProxyImageImprint"))
            return imprint;
    return nullptr;
}

// Takes the scan's proxy off `page` for a picture of its pixels, painted white over `rect`, as
// erasing a scanned word does; the picture, or null.
std::shared_ptr<JXFolivoImprint> paintOverScan(JXFolivoPage &page, const QRectF &rect, QString *error)
{
    const std::shared_ptr<JXFolivoImprint> proxy = proxyOn(page);
    auto scan = std::dynamic_pointer_cast<JXFolivoProxyImageImprint>(proxy);
    if (!scan)
        return nullptr;
    std::shared_ptr<JXFolivoImprint> picture = scan->imageImprintForCorrectText(error);
    if (!picture)
        return nullptr;
    page.insertImprint(picture, 0);
    page.removeImprint(proxy);
    if (!picture->fillRects({rect}, Qt::white, error))
        return nullptr;
    return picture;
}

} // namespace

// The title word "Trace-based" (pdftotext: x 81.12 to 165.60, 74.20 to 91.22 from the top) painted
// out of the scan: the saved page draws the painted picture, white over every pixel the box
// touches, and the scan itself is neither drawn under it nor in the file.
TEST(JXFolivoImagePaintTest, AWordPaintedOutOfAScanIsWhiteInTheSavedImageAndTheScanIsGone)
{
    KVPDFServices::Installer services(imagerServices());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    JXFolivoDocument document;
    ASSERT_TRUE(document.readFromFile(scanPath(), JXFolivoDocument::pdfTypeName()));
    JXFolivoPage &page = *document.pages()[0];
    const std::shared_ptr<JXFolivoImprint> proxy = proxyOn(page);
    ASSERT_TRUE(proxy && proxy->pdfImage());
    const QByteArray scanBytes = proxy->pdfImage()->xObject()->rawData();
    ASSERT_GT(scanBytes.size(), 100000);

    // Edges off the pixel grid: 168.75 to 345.42 across, 154.17 to 190.42 down.
    const QRectF word(81.0, 792 - 91.4, 84.8, 17.4);
    QString error;
    const auto picture = paintOverScan(page, word, &error);
    ASSERT_TRUE(picture) << error.toStdString();
    ASSERT_EQ(picture->bounds(), QRectF(0, 0, 612, 792));
    const QString out = dir.filePath(QStringLiteral("erased.pdf"));
    ASSERT_TRUE(document.writeToURL(out, JXFolivoDocument::pdfTypeName(), &error, false)) << error.toStdString();

    int large = 0;
    for (const ListedImage &listed : listedImages(out)) {
        if (listed.width == 1275 && listed.height == 1650)
            ++large;
        else
            EXPECT_TRUE(listed.width <= 1 && listed.height <= 1) << listed.width << " x " << listed.height;
    }
    EXPECT_EQ(large, 1);
    const std::vector<QImage> images = extractedImages(out, 1);
    const auto scan = std::find_if(images.begin(), images.end(), [](const QImage &image) { return image.width() == 1275; });
    ASSERT_NE(scan, images.end());
    ASSERT_EQ(scan->height(), 1650);
    const QRect box(QPoint(int(std::floor(81.0 * kScanScale)), int(std::floor(74.0 * kScanScale))),
                    QPoint(int(std::ceil(165.8 * kScanScale)) - 1, int(std::ceil(91.4 * kScanScale)) - 1));
    ASSERT_EQ(box, QRect(QPoint(168, 154), QPoint(345, 190)));
    int darkest = 255;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            const QRgb pixel = scan->pixel(x, y);
            darkest = std::min({darkest, qRed(pixel), qGreen(pixel), qBlue(pixel)});
        }
    EXPECT_GE(darkest, 250);
    // The next word is still printed.
    int nextWord = 255;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = int(180 * kScanScale); x < int(265 * kScanScale); ++x)
            nextWord = std::min(nextWord, qGray(scan->pixel(x, y)));
    EXPECT_LT(nextWord, 100);
    EXPECT_FALSE(readFile(out).contains(scanBytes.mid(scanBytes.size() / 2, 64)));
}

// The same scan drawn by two pages (the peer's copy of a page shares the image object): painting
// it out of page 1 leaves page 2 drawing the scan as it was.
TEST(JXFolivoImagePaintTest, PaintingAScanOnOnePageLeavesThePageSharingItAlone)
{
    KVPDFServices::Installer services(imagerServices());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString two = dir.filePath(QStringLiteral("two.pdf"));
    const ToolResult copied = runTool(QStringLiteral("qpdf"), {scanPath(), QStringLiteral("--pages"), scanPath(),
                                                               QStringLiteral("1,1"), QStringLiteral("--"), two});
    ASSERT_EQ(copied.exitCode, 0) << copied.err.toStdString();
    const std::vector<ListedImage> before = listedImages(two);
    ASSERT_EQ(before.size(), 2u);
    ASSERT_EQ(before[0].object, before[1].object) << "the pages share one image";
    const std::vector<QImage> original = extractedImages(two, 2);
    ASSERT_EQ(original.size(), 1u);

    JXFolivoDocument document;
    ASSERT_TRUE(document.readFromFile(two, JXFolivoDocument::pdfTypeName()));
    QString error;
    ASSERT_TRUE(paintOverScan(*document.pages()[0], QRectF(81.0, 792 - 91.4, 84.8, 17.4), &error)) << error.toStdString();
    const QString out = dir.filePath(QStringLiteral("erased.pdf"));
    ASSERT_TRUE(document.writeToURL(out, JXFolivoDocument::pdfTypeName(), &error, false)) << error.toStdString();

    const std::vector<QImage> second = extractedImages(out, 2);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_TRUE(second[0] == original[0]) << "page 2 draws the scan as it was";
    const std::vector<QImage> first = extractedImages(out, 1);
    const auto painted = std::find_if(first.begin(), first.end(), [](const QImage &image) { return image.width() == 1275; });
    ASSERT_NE(painted, first.end());
    EXPECT_GE(qGray(painted->pixel(200, 170)), 250);
    for (const QImage &image : first)
        EXPECT_TRUE(image.width() == 1275 || (image.width() <= 1 && image.height() <= 1))
            << image.width() << " x " << image.height();
}

// A picture turned by quarter turns keeps its pixels and is drawn turned: a box is painted
// where the pixels lie under it, not where its upright bounds would put them. A 40 x 20 picture
// turned about its centre, a box in page points, the pixels painted by columns from the left
// and rows from the top of the picture as stored, rounded out to whole pixels as an upright
// picture's are.
TEST(JXFolivoImagePaintTest, ABoxOverATurnedPicturePaintsThePixelsUnderIt)
{
    struct Row {
        const char *name;
        double degrees;
        QRectF box;
        QRect painted;
    } rows[] = {
        {"a quarter turn", 90, QRectF(10, 20, 5, 10), {30, 0, 10, 5}},
        {"a half turn", 180, QRectF(0, 0, 10, 5), {30, 0, 10, 5}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QImage picture(40, 20, QImage::Format_Grayscale8);
        picture.fill(128);
        std::shared_ptr<JXFolivoImprint> imprint = bitmapImprintOf(picture);
        ASSERT_TRUE(imprint);
        imprint->transform(JXFolivoImprintGeometry::rotationAbout(QPointF(20, 10), row.degrees));
        QString error;
        ASSERT_TRUE(imprint->fillRects({row.box}, Qt::white, &error)) << error.toStdString();
        QTemporaryDir dir;
        const std::vector<QImage> stored = extractedImages(writeFile(dir, QStringLiteral("turned.pdf"), imprint->imageData()), 1);
        ASSERT_EQ(stored.size(), 1u);
        const QImage shown = stored[0].convertToFormat(QImage::Format_Grayscale8);
        ASSERT_EQ(shown.size(), picture.size());
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                ASSERT_EQ(qGray(shown.pixel(x, y)) == 255, row.painted.contains(x, y)) << x << ", " << y;
    }
}
