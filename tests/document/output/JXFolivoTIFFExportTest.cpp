// The TIFF export and the page bitmap it draws, read back with libtiff and its tiffinfo and
// compared with pdftoppm's drawing of the same pages.
#include "JXFolivoDocument.h"
#include "JXFolivoImprint.h"
#include "JXFolivoPage.h"
#include "JXDocumentTestSupport.h"
#include "KVPDFDocument.h"
#include "KVPDFImprint.h"
#include "support/ImagerServices.h"
#include "support/PdfBuilder.h"
#include "support/ImageCompare.h"
#include "support/PdfStreamText.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <tiffio.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

const QByteArray kFont = "/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >> >> >>";

// Letter, then A4 turned to landscape by its Rotate; dark quarters and text make a misplaced
// or wrongly scaled drawing differ on a large area.
QByteArray letterAndA4Landscape()
{
    PdfBuilder b;
    b.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.add(2, "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>");
    b.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + kFont + " /Contents 4 0 R >>");
    b.add(4, pdfStream("", "0.9 0.9 0.6 rg 0 0 612 792 re f 0.3 g 0 0 306 396 re f 306 396 306 396 re f "
                           "1 0 0 rg 36 36 60 60 re f BT /F1 24 Tf 72 700 Td (Letter, top left) Tj ET"));
    b.add(5, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Rotate 90 " + kFont + " /Contents 6 0 R >>");
    b.add(6, pdfStream("", "0.6 0.8 0.9 rg 0 0 595 842 re f 0.2 g 0 0 200 300 re f 0 0.6 0 rg 400 700 150 100 re f "
                           "BT /F1 30 Tf 60 500 Td (A4 turned) Tj ET"));
    return b.build();
}

std::unique_ptr<JXFolivoDocument> readDocument(const QByteArray &bytes)
{
    auto document = std::make_unique<JXFolivoDocument>();
    EXPECT_TRUE(document->readFromData(bytes, JXFolivoDocument::pdfTypeName()));
    return document;
}

struct TIFFDirectory {
    int width = 0;
    int height = 0;
    uint16_t compression = 0;
    float xResolution = 0;
    float yResolution = 0;
    QImage image;
};

// Every directory of the file, its pixels as libtiff decodes them.
std::vector<TIFFDirectory> readTIFF(const QString &path)
{
    std::vector<TIFFDirectory> directories;
    TIFF *tiff = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (!tiff)
        return directories;
    do {
        TIFFDirectory d;
        uint32_t width = 0, height = 0;
        TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
        TIFFGetField(tiff, TIFFTAG_COMPRESSION, &d.compression);
        TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &d.xResolution);
        TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &d.yResolution);
        d.width = int(width);
        d.height = int(height);
        QImage image(d.width, d.height, QImage::Format_RGBA8888);
        if (!image.isNull()
            && TIFFReadRGBAImageOriented(tiff, width, height, reinterpret_cast<uint32_t *>(image.bits()), ORIENTATION_TOPLEFT, 0))
            d.image = image.convertToFormat(QImage::Format_RGB32);
        directories.push_back(d);
    } while (TIFFReadDirectory(tiff));
    TIFFClose(tiff);
    return directories;
}

// Every page of `path` drawn by pdftoppm at `dpi`, in page order.
std::vector<QImage> popplerPages(const QString &path, int dpi)
{
    QTemporaryDir dir;
    const ToolResult result = runTool(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QString::number(dpi),
                                                                   QStringLiteral("-png"), path, dir.filePath("p")});
    EXPECT_TRUE(result.started && result.exitCode == 0) << "pdftoppm (poppler-utils): " << result.err.toStdString();
    std::vector<QImage> pages;
    const QStringList names = QDir(dir.path()).entryList({QStringLiteral("p-*.png")}, QDir::Files, QDir::Name);
    for (const QString &name : names)
        pages.push_back(QImage(dir.filePath(name)).convertToFormat(QImage::Format_RGB32));
    return pages;
}


} // namespace

TEST(JXFolivoTIFFExport, OneLZWDirectoryPerPageAtItsOwnSizeMatchingPdftoppm)
{
    KVPDFServices::Installer services(imagerServices());
    QTemporaryDir dir;
    const QByteArray bytes = letterAndA4Landscape();
    const QString pdfPath = writeFile(dir, QStringLiteral("pages.pdf"), bytes);
    auto document = readDocument(bytes);
    ASSERT_EQ(document->pageCount(), 2u);

    for (int ppi : {200, 72}) {
        SCOPED_TRACE(ppi);
        QString error = QStringLiteral("stale");
        const QByteArray tiff = document->makeTIFF(ppi, &error);
        ASSERT_FALSE(tiff.isEmpty()) << error.toStdString();
        EXPECT_TRUE(error.isEmpty());
        const QString tiffPath = writeFile(dir, QStringLiteral("pages-%1.tiff").arg(ppi), tiff);

        const ToolResult info = runTool(QStringLiteral("tiffinfo"), {tiffPath});
        ASSERT_TRUE(info.started) << "tiffinfo missing (libtiff-tools)";
        EXPECT_EQ(info.exitCode, 0) << info.err.toStdString();
        const QString text = QString::fromLatin1(info.out);
        EXPECT_EQ(text.count(QStringLiteral("TIFF Directory at offset")), 2) << text.toStdString();
        EXPECT_EQ(text.count(QStringLiteral("Compression Scheme: LZW")), 2);
        EXPECT_EQ(text.count(QStringLiteral("Resolution: %1, %1 pixels/inch").arg(ppi)), 2);

        const std::vector<TIFFDirectory> directories = readTIFF(tiffPath);
        const std::vector<QImage> expected = popplerPages(pdfPath, ppi);
        ASSERT_EQ(directories.size(), 2u);
        ASSERT_EQ(expected.size(), 2u);
        for (size_t i = 0; i < 2; ++i) {
            SCOPED_TRACE(i);
            const TIFFDirectory &d = directories[i];
            EXPECT_EQ(d.compression, COMPRESSION_LZW);
            EXPECT_FLOAT_EQ(d.xResolution, float(ppi));
            EXPECT_FLOAT_EQ(d.yResolution, float(ppi));
            EXPECT_LE(std::abs(d.width - expected[i].width()), 1) << d.width << " vs " << expected[i].width();
            EXPECT_LE(std::abs(d.height - expected[i].height()), 1) << d.height << " vs " << expected[i].height();
            ASSERT_FALSE(d.image.isNull());
            EXPECT_LT(meanDifference(d.image, expected[i]), 3.0);
        }
        // Letter stays portrait and the turned A4 is landscape: neither takes the other's size.
        EXPECT_LT(directories[0].width, directories[0].height);
        EXPECT_GT(directories[1].width, directories[1].height);
    }
}

TEST(JXFolivoTIFFExport, ThreePagesThreeDirectoriesWithRisingProgressFromTheEngineDocument)
{
    KVPDFServices::Installer services(imagerServices());
    auto document = readDocument(PdfBuilder::withPages(3, "/MediaBox [0 0 144 72]").build());
    ASSERT_EQ(document->pageCount(), 3u);
    JXNotificationRecorder recorder({QString::fromLatin1(KVPDFDocument::SaveProgressNotification)});

    const QByteArray tiff = document->makeTIFF(300);
    ASSERT_FALSE(tiff.isEmpty());
    QTemporaryDir dir;
    const std::vector<TIFFDirectory> directories = readTIFF(writeFile(dir, QStringLiteral("three.tiff"), tiff));
    ASSERT_EQ(directories.size(), 3u);
    for (const TIFFDirectory &d : directories) {
        EXPECT_EQ(d.width, 600);
        EXPECT_EQ(d.height, 300);
        EXPECT_FLOAT_EQ(d.xResolution, 300.f);
    }

    ASSERT_EQ(recorder.posted.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(recorder.posted[i].sender, document->pdfDocument().get());
        EXPECT_DOUBLE_EQ(recorder.posted[i].userInfo.value(QStringLiteral("Percentage")).toDouble(), double(i) / 3);
    }
}

namespace {

// A page with a printing square annotation (red, at 100..200 x 500..600) and one that does not
// print (blue, at 300..400 x 500..600); both have appearances, which pdftoppm-like drawing of
// the page content leaves out.
QByteArray pageWithAnnotations()
{
    PdfBuilder b = PdfBuilder::withPages(1, "/MediaBox [0 0 612 792] /Annots [10 0 R 12 0 R]");
    b.add(10, "<< /Type /Annot /Subtype /Square /Rect [100 500 200 600] /F 4 /AP << /N 11 0 R >> >>");
    b.add(11, pdfStream("/Type /XObject /Subtype /Form /BBox [0 0 100 100]", "1 0 0 rg 0 0 100 100 re f"));
    b.add(12, "<< /Type /Annot /Subtype /Square /Rect [300 500 400 600] /F 0 /AP << /N 13 0 R >> >>");
    b.add(13, pdfStream("/Type /XObject /Subtype /Form /BBox [0 0 100 100]", "0 0 1 rg 0 0 100 100 re f"));
    return b.build();
}

// A plain image imprint: a green one-page PDF put at 100..200 x 200..300 of the page.
std::shared_ptr<JXFolivoImprint> greenImprint()
{
    PdfBuilder pdf = PdfBuilder::withPages(1, "/MediaBox [0 0 100 100] /Contents 4 0 R");
    pdf.add(4, pdfStream("", "0 1 0 rg 0 0 100 100 re f"));
    auto record = KVPDFImprint::imprintWithData(pdf.build(), {100, 200});
    record->setSize({100, 100});
    return JXFolivoImprint::imprintWith(record, nullptr);
}

// The colour at a point of the page (points, y up) in a bitmap of the 612 x 792 page.
QColor colourAt(const QImage &image, QPointF point)
{
    const double k = image.width() / 612.0;
    return image.pixelColor(int(point.x() * k), int((792 - point.y()) * k));
}

} // namespace

TEST(JXFolivoTIFFExport, PrintingImprintsShowAndOthersDoNot)
{
    KVPDFServices::Installer services(imagerServices());
    auto document = readDocument(pageWithAnnotations());
    ASSERT_EQ(document->pageCount(), 1u);
    const std::shared_ptr<JXFolivoPage> &page = document->pages()[0];
    ASSERT_EQ(page->imprints().size(), 2u);
    page->insertImprint(greenImprint(), page->imprints().size());

    const QPointF printing(150, 550), notPrinting(350, 550), plainImage(150, 250), bare(500, 100);
    struct Case {
        const char *name;
        JXPageBitmapOptions options;
        bool showsPrinting;
    };
    JXPageBitmapOptions grey;
    grey.bits = 8;
    JXPageBitmapOptions plainOnly;
    plainOnly.plainImagesOnly = true;
    const std::vector<Case> cases = {
        {"ARGB, printing imprints", {}, true},
        {"grey, printing imprints", grey, true},
        {"plain images only", plainOnly, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        const QImage image =
            JXFolivoPage::imageForKVPDFPage(page->pdfPage(), page->bounds(), page->imprints(), c.options, &error);
        ASSERT_FALSE(image.isNull()) << error.toStdString();
        EXPECT_EQ(image.format(), c.options.bits == 32 ? QImage::Format_ARGB32_Premultiplied : QImage::Format_Grayscale8);
        EXPECT_EQ(image.size(), QSize(2550, 3300));
        EXPECT_EQ(colourAt(image, bare), QColor(Qt::white));
        EXPECT_EQ(colourAt(image, notPrinting), QColor(Qt::white));
        EXPECT_NE(colourAt(image, plainImage), QColor(Qt::white));
        EXPECT_EQ(colourAt(image, printing) != QColor(Qt::white), c.showsPrinting);
    }

    // Through the export too: the red square is there, the blue one is not.
    const QByteArray tiff = document->makeTIFF(72);
    QTemporaryDir dir;
    const std::vector<TIFFDirectory> directories = readTIFF(writeFile(dir, QStringLiteral("imprints.tiff"), tiff));
    ASSERT_EQ(directories.size(), 1u);
    ASSERT_FALSE(directories[0].image.isNull());
    EXPECT_EQ(colourAt(directories[0].image, printing), QColor(Qt::red));
    EXPECT_EQ(colourAt(directories[0].image, notPrinting), QColor(Qt::white));
    EXPECT_EQ(colourAt(directories[0].image, plainImage), QColor(Qt::green));
}

TEST(JXFolivoTIFFExport, TheWidthCapScalesDownOnlyWhenAskedAndKeepsTheResolutionTrue)
{
    KVPDFServices::Installer services(imagerServices());
    auto document = readDocument(PdfBuilder::withPages(1, "/MediaBox [0 0 1224 792]").build());
    const std::shared_ptr<JXFolivoPage> &page = document->pages()[0];
    JXPageBitmapOptions options;
    options.dpi = 300;
    const QImage full = JXFolivoPage::imageForKVPDFPage(page->pdfPage(), page->bounds(), {}, options);
    EXPECT_EQ(full.size(), QSize(5100, 3300));
    options.capWidth = true;
    const QImage capped = JXFolivoPage::imageForKVPDFPage(page->pdfPage(), page->bounds(), {}, options);
    EXPECT_EQ(capped.size(), QSize(JXFolivoPage::kBitmapWidthCap, 1650));
    // Still measures the page in points: half the pixels at half the resolution.
    EXPECT_NEAR(capped.dotsPerMeterX() * 0.0254, 150, 0.1);
    EXPECT_NEAR(full.dotsPerMeterX() * 0.0254, 300, 0.1);
}

namespace {

// Takes `limit` bytes, then refuses every write, as a full disk does.
class FullDevice : public QBuffer {
public:
    explicit FullDevice(qint64 limit) : m_limit(limit) { }

protected:
    qint64 writeData(const char *data, qint64 length) override
    {
        if (size() + length > m_limit)
            return -1;
        return QBuffer::writeData(data, length);
    }

private:
    qint64 m_limit;
};

} // namespace

TEST(JXFolivoTIFFExport, FailuresAnswerEmptyWithAReason)
{
    KVPDFServices::Installer services(imagerServices());
    auto document = readDocument(PdfBuilder::withPages(2, "/MediaBox [0 0 144 72]").build());
    ASSERT_EQ(document->pageCount(), 2u);

    QString error;
    EXPECT_TRUE(document->makeTIFF(0, &error).isEmpty());
    EXPECT_FALSE(error.isEmpty()) << "no resolution";

    JXFolivoDocument empty;
    error.clear();
    EXPECT_TRUE(empty.makeTIFF(200, &error).isEmpty());
    EXPECT_FALSE(error.isEmpty()) << "no pages";

    for (qint64 limit : {qint64(0), qint64(8), qint64(5000)}) {
        SCOPED_TRACE(limit);
        FullDevice device(limit);
        ASSERT_TRUE(device.open(QIODevice::ReadWrite));
        error.clear();
        EXPECT_FALSE(document->writeTIFF(device, 300, &error));
        EXPECT_FALSE(error.isEmpty());
    }

    QByteArray readOnly;
    QBuffer closedForWriting(&readOnly);
    ASSERT_TRUE(closedForWriting.open(QIODevice::ReadOnly));
    error.clear();
    EXPECT_FALSE(document->writeTIFF(closedForWriting, 300, &error));
    EXPECT_FALSE(error.isEmpty());

    // The same document still exports once the device has room.
    FullDevice roomy(1 << 24);
    ASSERT_TRUE(roomy.open(QIODevice::ReadWrite));
    error = QStringLiteral("stale");
    EXPECT_TRUE(document->writeTIFF(roomy, 300, &error)) << error.toStdString();
    EXPECT_TRUE(error.isEmpty());
}

TEST(JXFolivoTIFFExport, AnnotationsLetThePageShowWhereTheirAppearanceDoesNotCoverIt)
{
    KVPDFServices::Installer services(imagerServices());
    // Black squares in the page content; over the first a square annotation that only strokes
    // its border, over the second a yellow highlight.
    PdfBuilder b = PdfBuilder::withPages(1, "/MediaBox [0 0 612 792] /Contents 4 0 R /Annots [10 0 R 12 0 R]");
    b.add(4, pdfStream("", "0 g 100 100 100 100 re f 320 120 60 60 re f"));
    b.add(10, "<< /Type /Annot /Subtype /Square /Rect [80 80 220 220] /F 4 /AP << /N 11 0 R >> >>");
    b.add(11, pdfStream("/Type /XObject /Subtype /Form /BBox [0 0 140 140]", "1 0 0 RG 4 w 2 2 136 136 re S"));
    b.add(12, "<< /Type /Annot /Subtype /Highlight /Rect [300 100 400 200] /F 4 /AP << /N 13 0 R >>"
              " /QuadPoints [300 200 400 200 300 100 400 100] /C [1 1 0] >>");
    b.add(13, pdfStream("/Type /XObject /Subtype /Form /BBox [0 0 100 100] "
                        "/Resources << /ExtGState << /G << /BM /Multiply >> >> >>",
                        "/G gs 1 1 0 rg 0 0 100 100 re f"));
    auto document = readDocument(b.build());
    ASSERT_EQ(document->pageCount(), 1u);
    const std::shared_ptr<JXFolivoPage> &page = document->pages()[0];
    ASSERT_EQ(page->imprints().size(), 2u);

    const QPointF insideBorder(150, 150), border(82, 150), underHighlight(350, 150), highlightOnly(310, 110);
    JXPageBitmapOptions colour;
    colour.dpi = 72;
    JXPageBitmapOptions grey = colour;
    grey.bits = 8;
    for (const JXPageBitmapOptions &options : {colour, grey}) {
        SCOPED_TRACE(options.bits);
        QString error;
        const QImage image = JXFolivoPage::imageForKVPDFPage(page->pdfPage(), page->bounds(), page->imprints(), options, &error);
        ASSERT_FALSE(image.isNull()) << error.toStdString();
        EXPECT_LT(qGray(colourAt(image, insideBorder).rgb()), 40) << "the page under an unfilled square";
        // A highlight draws live, its colour at alpha 0.4 over the page.
        EXPECT_LT(qGray(colourAt(image, underHighlight).rgb()), 128) << "text under a highlight";
        const QColor highlighted = colourAt(image, highlightOnly);
        const QColor stroked = colourAt(image, border);
        if (options.bits == 32) {
            EXPECT_GT(highlighted.red(), 200);
            EXPECT_GT(highlighted.green(), 200);
            EXPECT_LT(highlighted.blue(), 200);
            EXPECT_GT(stroked.red(), 200);
            EXPECT_LT(stroked.green(), 60);
        } else {
            EXPECT_NE(highlighted, QColor(Qt::white));
            EXPECT_NE(highlighted, QColor(Qt::black));
        }
    }
}
