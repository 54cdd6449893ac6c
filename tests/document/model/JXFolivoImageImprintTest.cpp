#include "JXFolivoImprint.h"

#include "JXFolivoImport.h"
#include "KVImageRep.h"
#include "KVPDFDocument.h"
#include "KVPDFImage.h"
#include "KVPDFImprint.h"
#include "KVPDFObjectStream.h"
#include "KVPDFPage.h"
#include "JXImprintFixtures.h"
#include "support/KVPDFSaveChecks.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// pdfimages' row of the one image in `pdf`: type, width, height, color, comp, bpc, enc.
QStringList peerImageRow(const QByteArray &pdf)
{
    QTemporaryDir dir;
    const ToolResult listed =
        runTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), writeFile(dir, QStringLiteral("i.pdf"), pdf)});
    const QStringList lines = QString::fromLatin1(listed.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (listed.exitCode != 0 || lines.size() != 3)
        return {QStringLiteral("rows: %1").arg(lines.size() - 2)};
    return lines[2].split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts).mid(2, 7);
}

std::shared_ptr<JXFolivoImprint> imprintOf(const QImage &image)
{
    KVBitmap bitmap = KVBitmap::fromQImage(image);
    bitmap.setSize(QSizeF(image.size()));
    return JXFolivoImprint::imprintWithImageRep(KVImageRep(bitmap), nullptr);
}

} // namespace

// Erasing two rectangles paints them into the pixels and stores the image in the form it had:
// a black-and-white image stays at 1 bit, a grey one 8-bit DeviceGray.
TEST(JXFolivoImageImprintTest, ErasingKeepsTheImagesForm)
{
    QImage mono(64, 48, QImage::Format_Mono);
    mono.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    mono.fill(1);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 16; ++x)
            mono.setPixel(x, y, 0);
    QImage grey(64, 48, QImage::Format_Grayscale8);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            grey.scanLine(y)[x] = uchar(100 + x);
    struct Row {
        const char *name;
        QImage image;
        QString bpc;
        QPointF untouched; // page point whose grey must stay
        int untouchedGrey;
    };
    const Row rows[] = {
        {"1-bit", mono, QStringLiteral("1"), {30.5, 24.5}, 255},
        {"8-bit grey", grey, QStringLiteral("8"), {30.5, 24.5}, 130},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        std::shared_ptr<JXFolivoImprint> imprint = imprintOf(row.image);
        ASSERT_TRUE(imprint);
        EXPECT_EQ(imprint->bounds(), QRectF(0, 0, 64, 48));
        const QStringList expected{QStringLiteral("image"), QStringLiteral("64"), QStringLiteral("48"),
                                   QStringLiteral("gray"),  QStringLiteral("1"),  row.bpc,
                                   QStringLiteral("image")};
        EXPECT_EQ(peerImageRow(imprint->imageData()), expected);

        QString error;
        ASSERT_TRUE(imprint->fillRects({QRectF(40, 30, 10, 10), QRectF(20, 4, 8, 8)}, Qt::black, &error)) << error.toStdString();
        EXPECT_EQ(peerImageRow(imprint->imageData()), expected);

        const KVImageRep *after = imprint->computeImageRep(&error);
        ASSERT_TRUE(after && after->kind() == KVImageRep::Kind::Bitmap) << error.toStdString();
        const KVBitmap &pixels = after->bitmap();
        EXPECT_EQ(pixels.bitsPerPixel(), row.bpc == QLatin1String("1") ? 1 : 8);
        // Rows run down from the top; the page's y runs up.
        auto at = [&](QPointF page) { return int(pixels.grayscaleValueAtPoint(QPointF(page.x(), 48 - page.y()))); };
        EXPECT_EQ(at({45, 35}), 0);
        EXPECT_EQ(at({24, 8}), 0);
        EXPECT_NEAR(at(row.untouched), row.untouchedGrey, 3);
    }
}

// A JPEG placed as new data is stored as it is, and keeps the file name; an edited bitmap
// drops it.
TEST(JXFolivoImageImprintTest, PlacedJPEGKeepsItsBytes)
{
    QImage colour(40, 30, QImage::Format_RGB32);
    colour.fill(qRgb(200, 40, 60));
    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        ASSERT_TRUE(writer.write(colour));
    }
    std::shared_ptr<JXFolivoImprint> imprint = imprintOf(colour);
    ASSERT_TRUE(imprint);
    imprint->pdfImprint()->setDictionary({{QStringLiteral("filename"), QStringLiteral("/pictures/red.jpg")}});

    QString error;
    ASSERT_TRUE(imprint->setImageData(jpeg, &error)) << error.toStdString();
    const QStringList row = peerImageRow(imprint->imageData());
    ASSERT_EQ(row.size(), 7) << row.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(row[6], QStringLiteral("jpeg"));
    std::shared_ptr<KVPDFDocument> stored = KVPDFDocument::documentWithData(imprint->imageData(), nullptr);
    ASSERT_TRUE(stored && stored->pageCount() == 1);
    auto page = stored->pageAtIndex(0);
    page->parseContent();
    ASSERT_EQ(page->images().size(), 1u);
    EXPECT_EQ(page->images()[0]->xObject()->rawData(), jpeg);
    EXPECT_EQ(imprint->pdfImprint()->fileName(), QStringLiteral("/pictures/red.jpg"));

    ASSERT_TRUE(imprint->setImageRep(KVImageRep(KVBitmap::fromQImage(colour)), &error)) << error.toStdString();
    EXPECT_EQ(imprint->pdfImprint()->fileName(), QString());
}

// A drawing that is not one image has no pixels to erase.
TEST(JXFolivoImageImprintTest, DrawingWithoutOneImageIsNotErased)
{
    const QByteArray pdf = "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                           "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
                           "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 50 50] /Contents 4 0 R >> endobj\n"
                           "4 0 obj << /Length 20 >> stream\n0 0 m 50 50 l S\n    \nendstream endobj\n"
                           "trailer << /Root 1 0 R >>\n%%EOF\n";
    std::shared_ptr<JXFolivoImprint> imprint =
        JXFolivoImprint::imprintWithImageRep(KVImageRep(KVImageRep::Kind::PDF, pdf), nullptr);
    ASSERT_TRUE(imprint);
    QString error;
    EXPECT_FALSE(imprint->fillRects({QRectF(0, 0, 10, 10)}, Qt::white, &error));
    EXPECT_FALSE(error.isEmpty());
    ASSERT_TRUE(imprint->computeImageRep());
    EXPECT_EQ(imprint->computeImageRep()->kind(), KVImageRep::Kind::PDF);
}

// The bitmap of a stored image has the image's own pixels: grey stays one 8-bit sample, and
// the editing form of a grey image is RGBA, the transparency sheet and crop working on colour.
TEST(JXFolivoImageImprintTest, BitmapOfAGreyImageAndItsEditingForm)
{
    QImage grey(80, 60, QImage::Format_Grayscale8);
    grey.fill(90);
    std::shared_ptr<JXFolivoImprint> imprint = imprintOf(grey);
    ASSERT_TRUE(imprint);
    // Drawn at a quarter of its pixel size: the bitmap keeps the pixels.
    imprint->setWidth(20);
    imprint->setHeight(15);

    QString error;
    const KVImageRep *rep = imprint->computeImageRep(&error);
    ASSERT_TRUE(rep && rep->kind() == KVImageRep::Kind::Bitmap) << error.toStdString();
    EXPECT_EQ(rep->bitmap().width(), 80);
    EXPECT_EQ(rep->bitmap().height(), 60);
    EXPECT_EQ(rep->bitmap().bitsPerPixel(), 8);
    EXPECT_FALSE(rep->bitmap().hasAlpha());

    imprint->releaseImageRep();
    rep = imprint->imageRepForCrop(&error);
    ASSERT_TRUE(rep && rep->kind() == KVImageRep::Kind::Bitmap) << error.toStdString();
    EXPECT_EQ(rep->bitmap().bitsPerPixel(), 32);
    EXPECT_EQ(rep->bitmap().width(), 80);
    // Nothing was transparent before, so the RGBA form is opaque: filled white under the image.
    EXPECT_FALSE(rep->bitmap().reallyHasAlpha());
    EXPECT_NEAR(int(rep->bitmap().grayscaleValueAtPoint(QPointF(40, 30))), 90, 2);
}

// Only black and white samples make an 8-bit image a 1-bit bitmap; a flat grey or two greys
// stay grey, or thresholding would turn them black.
TEST(JXFolivoImageImprintTest, OnlyBlackAndWhiteBecomesOneBit)
{
    struct Row {
        const char *name;
        int left, right;
        int bits;
    };
    const Row rows[] = {{"black and white", 0, 255, 1}, {"flat grey", 90, 90, 8}, {"two greys", 60, 200, 8}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QImage image(40, 20, QImage::Format_Grayscale8);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 40; ++x)
                image.scanLine(y)[x] = uchar(x < 20 ? row.left : row.right);
        std::shared_ptr<JXFolivoImprint> imprint = imprintOf(image);
        ASSERT_TRUE(imprint);
        const KVImageRep *rep = imprint->computeImageRep();
        ASSERT_TRUE(rep && rep->kind() == KVImageRep::Kind::Bitmap);
        EXPECT_EQ(rep->bitmap().bitsPerPixel(), row.bits);
        EXPECT_NEAR(int(rep->bitmap().grayscaleValueAtPoint(QPointF(30, 10))), row.right, 2);
    }
}

// A 1-bit picture file is stored at 1 bit, black where it is black whichever index of its
// colour table is white.
TEST(JXFolivoImageImprintTest, OneBitFilesAreStoredAtOneBit)
{
    for (bool whiteFirst : {false, true}) {
        SCOPED_TRACE(whiteFirst ? "white at index 0" : "black at index 0");
        QImage mono(30, 10, QImage::Format_Mono);
        mono.setColorTable(whiteFirst ? QList<QRgb>{qRgb(255, 255, 255), qRgb(0, 0, 0)}
                                      : QList<QRgb>{qRgb(0, 0, 0), qRgb(255, 255, 255)});
        const int black = whiteFirst ? 1 : 0;
        mono.fill(1 - black);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x)
                mono.setPixel(x, y, black);
        QByteArray png;
        {
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            ASSERT_TRUE(mono.save(&buffer, "PNG"));
        }
        QString error;
        const QByteArray pdf = jximport::pdfFromImageData(png, &error);
        ASSERT_FALSE(pdf.isEmpty()) << error.toStdString();
        const QStringList row = peerImageRow(pdf);
        ASSERT_EQ(row.size(), 7) << row.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(row[3], QStringLiteral("gray"));
        EXPECT_EQ(row[5], QStringLiteral("1"));

        std::shared_ptr<KVPDFDocument> document = KVPDFDocument::documentWithData(pdf, nullptr);
        ASSERT_TRUE(document && document->pageCount() == 1);
        auto page = document->pageAtIndex(0);
        page->parseContent();
        ASSERT_EQ(page->images().size(), 1u);
        const QRectF media = page->mediaBox();
        QTemporaryDir dir;
        const QString prefix = dir.filePath(QStringLiteral("p"));
        ASSERT_EQ(
            runTool(QStringLiteral("pdftoppm"),
                    {QStringLiteral("-gray"), QStringLiteral("-scale-to-x"), QStringLiteral("30"), QStringLiteral("-scale-to-y"),
                     QStringLiteral("10"), QStringLiteral("-singlefile"), writeFile(dir, QStringLiteral("m.pdf"), pdf), prefix})
                .exitCode,
            0);
        const QImage shown(prefix + QStringLiteral(".pgm"));
        ASSERT_FALSE(shown.isNull());
        EXPECT_LT(qGray(shown.pixel(5, 5)), 60) << media.width();
        EXPECT_GT(qGray(shown.pixel(25, 5)), 200);
    }
}

// A page this program saved keeps its text box as an object of the page, not in the page's own
// content; placed as a picture it must still draw the box, whichever road placed it.
TEST(JXFolivoImageImprintTest, APDFPictureDrawsTheObjectsStoredInIt)
{
    QTemporaryDir folder;
    const QString saved = folder.filePath(QStringLiteral("withbox.pdf"));
    QString error;
    ASSERT_TRUE(fixtures::savePageWithTextBox(saved, QStringLiteral("Hello"), &error)) << error.toStdString();
    QFile file(saved);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    auto placed = JXFolivoImprint::imprintWithImageRep(KVImageRep(KVImageRep::Kind::PDF, bytes), nullptr);
    ASSERT_TRUE(placed);
    EXPECT_EQ(placed->bounds().size(), QSizeF(300, 120));
    const QString picture = writeFile(folder, QStringLiteral("picture.pdf"), placed->imageData());
    EXPECT_TRUE(savechecks::pdftotextPages(picture).value(0).contains(QStringLiteral("Hello")));
    // The page's own content draws no box: the picture holds it only because it was merged in.
    auto plain = KVPDFDocument::documentWithData(bytes, nullptr);
    ASSERT_TRUE(plain && plain->pageCount() == 1);
    EXPECT_FALSE(plain->pageAtIndex(0)->contentImprints().empty());
}
