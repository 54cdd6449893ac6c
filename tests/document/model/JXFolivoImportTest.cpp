// The roads from images, Word files and nothing to PDF data, checked with the peer tools
// (qpdf, pdfimages, pdfinfo, tiffcp, soffice) on fixtures made here.
#include "JXFolivoImport.h"

#include "KVPDFImprint.h"
#include "KVProcess.h"
#include "support/FifoRelease.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <poppler-qt6.h>

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <sys/stat.h>

#include <memory>

namespace {

using jximport::FileKind;

// The quality of -1 leaves the choice to Qt's writer for the format. A failed save is recorded
// with EXPECT, because ASSERT cannot be used in a function that returns a value, so the test goes
// on with whatever bytes were written.
QByteArray encoded(const QImage &image, const char *format, int quality = -1)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format, quality)) << format;
    return data;
}

// qpdf --check passes (exit 0, or 3 for warnings only, which it also gives for files it fixes
// would be a fault here: only 0 is accepted).
void expectQpdfClean(const QTemporaryDir &dir, const QByteArray &pdf, const char *what)
{
    // ASSERT leaves only this helper, not the test that called it. Callers that need the data
    // afterwards therefore assert for themselves that it is not empty.
    ASSERT_FALSE(pdf.isEmpty()) << what;
    const QString path = writeFile(dir, QStringLiteral("check.pdf"), pdf);
    const ToolResult check = runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), path});
    EXPECT_EQ(check.exitCode, 0) << what << "\n" << check.out.constData() << check.err.constData();
}

// pdfimages -list rows: type, width, height, colour, components, bpc, enc.
struct ImportListedImage {
    // The order of the fields matters: listImages fills the struct by position. The components
    // column is not kept.
    QString type;
    int width = 0;
    int height = 0;
    QString color;
    int bpc = 0;
    QString enc;
};

std::vector<ImportListedImage> listImages(const QTemporaryDir &dir, const QByteArray &pdf)
{
    // The name list.pdf is relied on outside this function:
    // DecodedImagesKeepTheirSamplesChannelsAndOpacity runs pdfimages again on the file left here.
    // Each call replaces what the one before wrote.
    const QString path = writeFile(dir, QStringLiteral("list.pdf"), pdf);
    const ToolResult list = runTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), path});
    EXPECT_EQ(list.exitCode, 0) << list.err.constData();
    std::vector<ImportListedImage> images;
    const QList<QByteArray> lines = list.out.split('\n');
    // The first two lines are the column headings and the dashes under them, so the images start
    // at index 2.
    for (qsizetype i = 2; i < lines.size(); ++i) {
        const QStringList cells = QString::fromLatin1(lines[i]).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // Splitting at newlines leaves an empty piece after the last one, and this drops it. It
        // also keeps the indexes below in range, the highest being 8.
        if (cells.size() < 10)
            continue;
        // Counted from 0, the columns are page, num, type, width, height, color, comp, bpc, enc,
        // so 6 is the component count that is skipped.
        images.push_back({cells[2], cells[3].toInt(), cells[4].toInt(), cells[5], cells[7].toInt(), cells[8]});
    }
    return images;
}

// "W x H" of each page, as pdfinfo prints it.
QStringList pageSizes(const QTemporaryDir &dir, const QByteArray &pdf, const QString &name = QStringLiteral("sizes.pdf"))
{
    const QString path = writeFile(dir, name, pdf);
    // Given a first and a last page, pdfinfo prints one "Page N size:" line for each page instead
    // of a single "Page size:" line, which the pattern below would not match. It stops at the
    // document's real last page, so 9999 stands for all of them.
    const ToolResult info =
        runTool(QStringLiteral("pdfinfo"), {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("9999"), path});
    EXPECT_EQ(info.exitCode, 0) << info.err.constData();
    QStringList sizes;
    // MultilineOption lets ^ match at the start of each line rather than just at the start of the
    // output. What follows "pts", such as a paper name in brackets, is left out of the capture,
    // giving for example "300 x 200".
    static const QRegularExpression line(QStringLiteral("^Page +\\d+ size: +([0-9.]+ x [0-9.]+) pts"), QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(QString::fromLatin1(info.out)); it.hasNext();)
        sizes << it.next().captured(1);
    return sizes;
}

// Pages count from 0. At the default 72 dpi a pixel is a point, so tests can use page positions,
// measured from the top left, as pixel positions. A document that does not load or a page beyond
// the end gives a null image.
QImage render(const QByteArray &pdf, int page = 0, double dpi = 72)
{
    std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(pdf);
    if (!document || document->numPages() <= page)
        return {};
    std::unique_ptr<Poppler::Page> p = document->page(page);
    return p ? p->renderToImage(dpi, dpi) : QImage();
}

// Each channel is compared by itself and alpha is left out. With the default tolerance, 255 and
// 243 are near and 255 and 242 are not.
bool near(QRgb a, QRgb b, int tolerance = 12)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// A picture that compresses like a photograph: gradients with noise.
QImage photo(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    // The fixed seed gives the same noise, and so the same picture, on every run.
    QRandomGenerator random(7);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // One noise value serves all three channels of a pixel. Sums past 255 wrap instead of
            // stopping there: at x 599 of 600 the red is 254 plus noise, and noise of 39 gives
            // 293, stored as 37.
            const int noise = int(random.bounded(40));
            image.setPixel(x, y, qRgb((x * 255 / width + noise) % 256, (y * 255 / height + noise) % 256, (x + y + noise) % 256));
        }
    return image;
}

// Tests that store this value expect a page of as many points as the image has pixels, so the
// import has to take 72.009 as 72. Used as it is, 100 pixels would make 99.9875 points and pdfinfo
// would not print "100".
constexpr int kDotsPerMeterAt72 = 2835; // 72.009 ppi, what 72 ppi is stored as

// PNG bytes without their pHYs chunk, so the file states no resolution.
QByteArray withoutPhys(const QByteArray &png)
{
    // The first 8 bytes are the PNG signature. Chunks follow it back to back.
    QByteArray out = png.left(8);
    qsizetype at = 8;
    // A chunk without data takes 12 bytes: 4 of length, 4 of type and 4 of checksum. Fewer bytes
    // than that cannot hold another chunk.
    while (at + 12 <= png.size()) {
        const auto *p = reinterpret_cast<const uchar *>(png.constData() + at);
        // The length is stored high byte first and counts the data alone, which is why 12 is added
        // wherever a whole chunk is copied or passed over. A pHYs chunk has 9 bytes of data, so 21
        // bytes are dropped. Each chunk carries its own checksum, so the others stay valid.
        const qsizetype length = qsizetype(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
        if (png.mid(at + 4, 4) != "pHYs")
            out += png.mid(at, 12 + length);
        at += 12 + length;
    }
    return out;
}

// A JPEG with an EXIF orientation inserted after its start marker.
QByteArray withOrientation(const QByteArray &jpeg, int orientation)
{
    // A TIFF header in big-endian order: "MM", the number 42 (which is '*') and the offset 8,
    // where the directory begins right after the header. The lengths are given to the constructors
    // because the literals contain zero bytes, at which they would otherwise end.
    QByteArray tiff("MM\0*\0\0\0\x08", 8);
    tiff += QByteArray("\0\x01", 2);                                              // one entry
    // One directory entry of 12 bytes: tag 0x0112 (orientation), type 3 (a 16-bit number), count
    // 1, then a four-byte value field. A 16-bit value sits at the front of that field, so the
    // orientation is its second byte and two zeros fill the rest.
    tiff += QByteArray("\x01\x12\0\x03\0\0\0\x01", 8) + char(0) + char(orientation) + QByteArray(2, 0);
    tiff += QByteArray(4, 0);                                                      // no next IFD
    const QByteArray body = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray segment("\xFF\xE1", 2);
    // The segment length is big-endian and counts its own two bytes but not the marker. Here the
    // TIFF part has 8 + 2 + 12 + 4 = 26 bytes, the body 32, and the length is 34.
    segment += char((body.size() + 2) >> 8);
    segment += char((body.size() + 2) & 0xFF);
    segment += body;
    // The first two bytes are the start marker, which has to stay in front. The EXIF segment goes
    // directly behind it, before any segment the encoder wrote.
    return jpeg.left(2) + segment + jpeg.mid(2);
}

TEST(JXFolivoImportTest, FileKindComesFromTheBytesNotTheName)
{
    QImage small(4, 3, QImage::Format_RGB32);
    small.fill(Qt::red);
    // The 8-byte signature and 504 zeros make up a 512-byte compound file header. The Word and the
    // other compound file both begin with it, so the signature alone cannot decide between them.
    QByteArray compound = QByteArray::fromHex("d0cf11e0a1b11ae1") + QByteArray(504, '\0');
    // Names in a compound file's directory are UTF-16, hence the zero after each letter. "Root"
    // takes 8 bytes and the 56 zeros fill its 64-byte name field. The name "WordDocument" behind
    // it is what sets this data apart from compoundSheet.
    QByteArray compoundWord = compound + QByteArray("R\0o\0o\0t\0", 8) + QByteArray(56, '\0') + QByteArray("W\0o\0r\0d\0D\0o\0c\0u\0m\0e\0n\0t\0", 24);
    QByteArray compoundSheet = compound + QByteArray("W\0o\0r\0k\0b\0o\0o\0k\0", 16);
    // A zip entry's fixed header is 30 bytes, the signature and 26 more, and the entry's name
    // follows directly. The header fields are zero here, so nothing can be unpacked and the kind
    // has to be found from the names in the raw bytes.
    QByteArray zipWord = QByteArray("PK\x03\x04", 4) + QByteArray(26, '\0') + "[Content_Types].xml" + QByteArray(300, 'x') + "PK\x03\x04" +
                         QByteArray(26, '\0') + "word/document.xml";
    QByteArray zipOther = QByteArray("PK\x03\x04", 4) + QByteArray(26, '\0') + "content.xml" + QByteArray(300, 'x');
    // The two PDF rows with junk in front bracket how far in a header may start: 200 bytes in is
    // accepted, 1200 bytes in is not.
    struct Row {
        const char *what;
        QByteArray data;
        FileKind kind;
    } rows[] = {
        {"a PDF", KVPDFBlankPage(), FileKind::PDF},
        {"a PDF after junk", QByteArray(200, 'j') + KVPDFBlankPage(), FileKind::PDF},
        {"a PDF header too far in", QByteArray(1200, 'j') + KVPDFBlankPage(), FileKind::Unknown},
        {"a PNG", encoded(small, "png"), FileKind::Image},
        {"a JPEG", encoded(small, "jpeg"), FileKind::Image},
        {"a TIFF", encoded(small, "tiff"), FileKind::Image},
        {"a Word binary", compoundWord, FileKind::Word},
        {"another compound file", compoundSheet, FileKind::Unknown},
        {"a docx", zipWord, FileKind::Word},
        {"another zip", zipOther, FileKind::Unknown},
        {"text", QByteArray("hello, world\n"), FileKind::Unknown},
        {"nothing", QByteArray(), FileKind::Unknown},
    };
    QTemporaryDir dir;
    // Each row is asked twice, as data and as a file, and both have to agree. The file is called
    // renamed.png for every row, so a kind taken from the name would fail on all but the images.
    for (const Row &row : rows) {
        EXPECT_EQ(jximport::fileKindOfData(row.data), row.kind) << row.what;
        // Named as something else entirely.
        EXPECT_EQ(jximport::fileKindOfFile(writeFile(dir, QStringLiteral("renamed.png"), row.data)), row.kind) << row.what;
    }
    // A file that cannot be read gives Unknown, even though its name ends in .pdf.
    EXPECT_EQ(jximport::fileKindOfFile(dir.filePath(QStringLiteral("missing.pdf"))), FileKind::Unknown);

    // A docx whose part names sit only in its central directory, beyond the first bytes read.
    QByteArray bigZip = zipOther + QByteArray(200 * 1024, 'z') + "PK\x01\x02" + QByteArray(42, '\0') + "word/document.xml";
    // A central directory entry has a fixed header of 46 bytes, the signature and 42 more, before
    // its name. The start of this file is that of zipOther, which is Unknown, so the answer has to
    // come from the name after the 200 KiB of filling.
    EXPECT_EQ(jximport::fileKindOfFile(writeFile(dir, QStringLiteral("big.bin"), bigZip)), FileKind::Word);
}

TEST(JXFolivoImportTest, JpegIsStoredAsItIsAtItsResolution)
{
    QTemporaryDir dir;
    QImage image = photo(600, 400);
    // Like the 72 ppi constant, this is a rounded value: 5669 dots per metre are 143.99 ppi, and
    // the page is expected to come out as for 144.
    image.setDotsPerMeterX(5669); // 144 ppi
    image.setDotsPerMeterY(5669);
    const QByteArray jpeg = encoded(image, "jpeg", 90);
    QString error;
    const QByteArray pdf = jximport::pdfFromImageFile(writeFile(dir, QStringLiteral("photo.jpg"), jpeg), &error);
    ASSERT_FALSE(pdf.isEmpty()) << qPrintable(error);
    expectQpdfClean(dir, pdf, "jpeg");
    // These two sizes go into the test report and decide nothing.
    RecordProperty("jpegBytes", int(jpeg.size()));
    RecordProperty("pdfBytes", int(pdf.size()));
    // The 4096 bytes leave room for the PDF's own objects around the JPEG. Decoded samples would
    // need 600 x 400 x 3 = 720000 bytes before compression.
    EXPECT_LE(pdf.size(), jpeg.size() + 4096);
    // The JPEG is searched for as one unbroken run, so encoding it again or putting a second
    // filter over it would fail here.
    EXPECT_GE(pdf.indexOf(jpeg), 0) << "the JPEG's bytes are not in the PDF unchanged";

    const std::vector<ImportListedImage> images = listImages(dir, pdf);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].enc, QStringLiteral("jpeg"));
    EXPECT_EQ(images[0].color, QStringLiteral("rgb"));
    EXPECT_EQ(images[0].width, 600);
    // 600 x 400 pixels at 144 ppi are 600 / 144 x 72 = 300 by 200 points.
    EXPECT_EQ(pageSizes(dir, pdf), QStringList{QStringLiteral("300 x 200")});

    // Grey JPEGs stay grey and one channel.
    QImage grey = photo(64, 48).convertToFormat(QImage::Format_Grayscale8);
    const QByteArray greyPdf = jximport::pdfFromImageData(encoded(grey, "jpeg", 90), &error);
    ASSERT_FALSE(greyPdf.isEmpty()) << qPrintable(error);
    const std::vector<ImportListedImage> greyImages = listImages(dir, greyPdf);
    ASSERT_EQ(greyImages.size(), 1u);
    EXPECT_EQ(greyImages[0].enc, QStringLiteral("jpeg"));
    EXPECT_EQ(greyImages[0].color, QStringLiteral("gray"));
}

TEST(JXFolivoImportTest, JpegOrientationTurnsThePageAndKeepsTheBytes)
{
    QTemporaryDir dir;
    // Red at the stored top left, blue elsewhere.
    QImage image(80, 40, QImage::Format_RGB32);
    // One red corner is enough to tell all eight orientations apart. 1 to 4 keep the 80 x 40 shape
    // and put red at the top left, top right, bottom right and bottom left. 5 to 8 make it 40 x 80
    // and go through the same corners in the same order.
    image.fill(Qt::blue);
    // The painter is a temporary that ends with this statement, so its drawing is finished before
    // the image is encoded.
    QPainter(&image).fillRect(0, 0, 20, 10, Qt::red);
    image.setDotsPerMeterX(kDotsPerMeterAt72);
    image.setDotsPerMeterY(kDotsPerMeterAt72);
    const QByteArray plain = encoded(image, "jpeg", 95);
    for (int orientation : {1, 2, 3, 4, 5, 6, 7, 8}) {
        SCOPED_TRACE(orientation);
        const QByteArray jpeg = withOrientation(plain, orientation);
        QImageReader reader(writeFile(dir, QStringLiteral("turned.jpg"), jpeg));
        // QImageReader ignores the orientation unless told otherwise. With this set, Qt's own
        // reading becomes the reference for the page's size and corners.
        reader.setAutoTransform(true);
        const QImage shown = reader.read();
        ASSERT_FALSE(shown.isNull());

        QString error;
        const QByteArray pdf = jximport::pdfFromImageData(jpeg, &error);
        ASSERT_FALSE(pdf.isEmpty()) << qPrintable(error);
        // The bytes are there with the orientation segment included, so the pixels were not turned
        // and encoded again. The turn has to come from the way the page draws the image.
        EXPECT_GE(pdf.indexOf(jpeg), 0);
        EXPECT_EQ(pageSizes(dir, pdf), QStringList{QStringLiteral("%1 x %2").arg(shown.width()).arg(shown.height())});
        const QImage drawn = render(pdf);
        // The sizes have to agree before pixels are compared, since the corner positions are
        // worked out from the shown image. They lie 3 pixels in from the edges, and the tolerance
        // of 40 allows for JPEG losses while red and blue stay 255 apart in two channels.
        ASSERT_EQ(drawn.size(), shown.size());
        // Each corner as Qt shows the file.
        for (QPoint corner : {QPoint(3, 3), QPoint(shown.width() - 4, 3), QPoint(3, shown.height() - 4),
                              QPoint(shown.width() - 4, shown.height() - 4)})
            EXPECT_TRUE(near(drawn.pixel(corner), shown.pixel(corner), 40)) << corner.x() << "," << corner.y();
    }
}

TEST(JXFolivoImportTest, DecodedImagesKeepTheirSamplesChannelsAndOpacity)
{
    QTemporaryDir dir;
    QImage grey(7, 5, QImage::Format_Grayscale8);
    QImage colour(7, 5, QImage::Format_RGB32);
    QImage translucent(7, 5, QImage::Format_ARGB32);
    QImage greyTranslucent(7, 5, QImage::Format_ARGB32);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) {
            grey.setPixel(x, y, qRgb(x * 30, x * 30, x * 30));
            colour.setPixel(x, y, qRgb(x * 30, y * 50, 200 - x * 20));
            // Alpha runs from 0 in the first column to 216 in the last. The colour check below
            // includes that first column, so the colour of a fully transparent pixel must be
            // stored as it was, not multiplied by its alpha.
            translucent.setPixel(x, y, qRgba(x * 30, y * 50, 17, x * 36));
            // The three channels are equal although the format is a colour one, and the row
            // expects a one-channel image from it. Alpha falls from 255 to 75 across the columns.
            greyTranslucent.setPixel(x, y, qRgba(y * 40, y * 40, y * 40, 255 - x * 30));
        }
    struct Row {
        const char *what;
        QImage image;
        const char *format;
        const char *color;
        bool smask;
    } rows[] = {
        {"grey PNG", grey, "png", "gray", false},
        {"colour PNG", colour, "png", "rgb", false},
        {"translucent PNG", translucent, "png", "rgb", true},
        {"grey translucent PNG", greyTranslucent, "png", "gray", true},
        {"colour BMP", colour, "bmp", "rgb", false},
        {"grey TIFF", grey, "tiff", "gray", false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        QString error;
        const QByteArray pdf = jximport::pdfFromImageData(encoded(row.image, row.format), &error);
        ASSERT_FALSE(pdf.isEmpty()) << qPrintable(error);
        expectQpdfClean(dir, pdf, row.what);
        const std::vector<ImportListedImage> images = listImages(dir, pdf);
        // This has to stop the row when it fails, because images[1] is read below when a soft mask
        // is expected.
        ASSERT_EQ(images.size(), row.smask ? 2u : 1u);
        EXPECT_EQ(images[0].type, QStringLiteral("image"));
        EXPECT_EQ(images[0].color, QString::fromLatin1(row.color));
        EXPECT_EQ(images[0].bpc, 8);
        if (row.smask)
            EXPECT_EQ(images[1].type, QStringLiteral("smask"));

        // The samples come back exactly (pdfimages writes what the PDF stores).
        const QString prefix = dir.filePath(QStringLiteral("out"));
        // The input is the list.pdf that listImages wrote a few lines up, so that call has to come
        // first in each round.
        ASSERT_EQ(runTool(QStringLiteral("pdfimages"), {QStringLiteral("-png"), dir.filePath(QStringLiteral("list.pdf")), prefix}).exitCode, 0);
        const QImage stored(prefix + QStringLiteral("-000.png"));
        ASSERT_EQ(stored.size(), row.image.size());
        // pdfimages writes the colour and the soft mask as separate pictures, so the top byte,
        // alpha, is masked out of both sides here and compared on its own below.
        const QImage expected = row.image.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x)
                EXPECT_EQ(stored.pixel(x, y) & 0xFFFFFF, expected.pixel(x, y) & 0xFFFFFF) << x << "," << y;
        if (row.smask) {
            // The soft mask is the second image written. Alpha depends on the column alone in both
            // translucent pictures, so one row of pixels covers every value.
            const QImage mask(prefix + QStringLiteral("-001.png"));
            for (int x = 0; x < 7; ++x)
                EXPECT_EQ(qGray(mask.pixel(x, 2)), qAlpha(expected.pixel(x, 2))) << x;
        }
        // Pictures left from one row could stand in for ones the next row failed to write, so they
        // are removed before it starts.
        for (const QString &name : QDir(dir.path()).entryList({QStringLiteral("out-*")}))
            QFile::remove(dir.filePath(name));
    }
}

TEST(JXFolivoImportTest, TiffPagesBecomePagesOfTheirSizes)
{
    QTemporaryDir dir;
    // The third frame has 200 x 100 pixels at 144 ppi and makes a page of 100 x 50 points, the
    // size of the first. Its colour shows that the pages are still in order, and its resolution
    // that each frame's own is used.
    struct Frame {
        int width;
        int height;
        int dotsPerMeter;
        QColor colour;
    } frames[] = {{100, 50, kDotsPerMeterAt72, Qt::red}, {60, 80, kDotsPerMeterAt72, Qt::green}, {200, 100, 5669, Qt::blue}};
    QStringList arguments;
    for (size_t i = 0; i < std::size(frames); ++i) {
        QImage image(frames[i].width, frames[i].height, QImage::Format_RGB32);
        image.fill(frames[i].colour);
        image.setDotsPerMeterX(frames[i].dotsPerMeter);
        image.setDotsPerMeterY(frames[i].dotsPerMeter);
        arguments << writeFile(dir, QStringLiteral("frame%1.tif").arg(i), encoded(image, "tiff"));
    }
    const QString joined = dir.filePath(QStringLiteral("joined.tif"));
    // tiffcp takes its inputs in order and the output last. It joins them into one file with a
    // frame for each.
    const ToolResult tiffcp = runTool(QStringLiteral("tiffcp"), arguments << joined);
    ASSERT_EQ(tiffcp.exitCode, 0) << tiffcp.err.constData();

    QString error;
    const QByteArray pdf = jximport::pdfFromImageFile(joined, &error);
    ASSERT_FALSE(pdf.isEmpty()) << qPrintable(error);
    expectQpdfClean(dir, pdf, "tiff");
    EXPECT_EQ(pageSizes(dir, pdf), (QStringList{QStringLiteral("100 x 50"), QStringLiteral("60 x 80"), QStringLiteral("100 x 50")}));
    for (int page = 0; page < 3; ++page) {
        // A flat colour fills each frame, so the middle pixel is enough to tell which frame the
        // page shows.
        const QImage drawn = render(pdf, page);
        ASSERT_FALSE(drawn.isNull());
        EXPECT_TRUE(near(drawn.pixel(drawn.width() / 2, drawn.height() / 2), frames[page].colour.rgb())) << page;
    }
}

TEST(JXFolivoImportTest, ResolutionIsTheStatedOneOr72)
{
    QTemporaryDir dir;
    QImage image(90, 60, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    image.setDotsPerMeterX(11811); // 300 ppi
    image.setDotsPerMeterY(11811);
    // The copy shares the picture and differs in resolution alone. Because Qt reports the same
    // number for an image that states none, the import cannot tell the two apart from QImage and
    // has to look at the file itself.
    QImage screen = image;
    screen.setDotsPerMeterX(3780); // 96 ppi, which Qt also gives an image that states none
    screen.setDotsPerMeterY(3780);
    // The width is pixels / ppi x 72: 90 / 300 x 72 = 21.6, 90 / 96 x 72 = 67.5, and 90 when 72
    // ppi is assumed. If Qt's 96 were used for the rows that state none, they would come out as
    // 67.5 x 45 too.
    struct Row {
        const char *what;
        QByteArray data;
        const char *size;
    } rows[] = {
        {"PNG at 300 ppi", encoded(image, "png"), "21.6 x 14.4"},
        {"PNG at 96 ppi", encoded(screen, "png"), "67.5 x 45"},
        {"PNG stating none", withoutPhys(encoded(image, "png")), "90 x 60"},
        {"JPEG at 300 ppi", encoded(image, "jpeg"), "21.6 x 14.4"},
        {"TIFF at 300 ppi", encoded(image, "tiff"), "21.6 x 14.4"},
        {"BMP at 300 ppi", encoded(image, "bmp"), "21.6 x 14.4"},
        {"PPM, which states none", encoded(image, "ppm"), "90 x 60"},
    };
    for (const Row &row : rows) {
        QString error;
        const QByteArray pdf = jximport::pdfFromImageData(row.data, &error);
        ASSERT_FALSE(pdf.isEmpty()) << row.what << ": " << qPrintable(error);
        EXPECT_EQ(pageSizes(dir, pdf), QStringList{QString::fromLatin1(row.size)}) << row.what;
    }
}

TEST(JXFolivoImportTest, UnreadableImagesFailWithAReason)
{
    QTemporaryDir dir;
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::gray);
    const QByteArray png = encoded(image, "png");
    // A JPEG whose frame header claims 65535 x 65535 pixels.
    QByteArray huge = encoded(image, "jpeg");
    // FF C0 begins the baseline frame header: marker (2 bytes), length (2), precision (1), height
    // (2), width (2). Counted from the marker, height is at 5 and 6 and width at 7 and 8.
    const qsizetype sof = huge.indexOf(QByteArray("\xFF\xC0", 2));
    // Without this, a marker that was not found would give -1 and the line below would overwrite
    // bytes elsewhere in the file.
    ASSERT_GT(sof, 0);
    // That is 4294836225 pixels, about 16 GiB at four bytes each, claimed by a file holding a 40 x
    // 30 picture.
    huge[sof + 5] = huge[sof + 6] = huge[sof + 7] = huge[sof + 8] = char(0xFF);
    // The cut PNG keeps its signature (8 bytes), its whole header chunk (25) and 7 bytes of what
    // follows, so its size can be read but its pixels cannot. The PDF is good data of another
    // kind, which this road does not take.
    struct Row {
        const char *what;
        QByteArray data;
    } rows[] = {
        {"nothing", QByteArray()},
        {"text", QByteArray("not an image at all")},
        {"a PNG cut after its header", png.left(40)},
        {"a JPEG claiming 65535 x 65535 pixels", huge},
        {"a PDF", KVPDFBlankPage()},
    };
    for (const Row &row : rows) {
        // A new string for each row, so a reason left by the row before cannot pass for this
        // one's.
        QString error;
        EXPECT_TRUE(jximport::pdfFromImageData(row.data, &error).isEmpty()) << row.what;
        EXPECT_FALSE(error.isEmpty()) << row.what;
    }
    QString error;
    EXPECT_TRUE(jximport::pdfFromImageFile(dir.filePath(QStringLiteral("missing.png")), &error).isEmpty());
    EXPECT_TRUE(error.contains(QStringLiteral("missing.png"))) << qPrintable(error);
}

// What no process should make the program read: a pipe waits for a writer and a device's bytes
// never end. Each road refuses them unopened, with the reason.
TEST(JXFolivoImportTest, PipesAndDevicesAreRefusedUnopened)
{
    QTemporaryDir dir;
    const QString pipe = dir.filePath(QStringLiteral("pipe.png"));
    const FifoRelease release(pipe);
    ASSERT_TRUE(release.made());
    for (const QString &path : {pipe, QStringLiteral("/dev/zero")}) {
        SCOPED_TRACE(path.toStdString());
        // The two cases have sentences of their own, and all four calls below have to give the
        // matching one.
        const QString told = path == pipe ? QStringLiteral("It is a pipe, not a file.") : QStringLiteral("It is a device, not a file.");
        QString why;
        EXPECT_EQ(jximport::fileKindOfFile(path, &why), FileKind::Unknown);
        EXPECT_EQ(why, told);
        QString error;
        EXPECT_TRUE(jximport::pdfFromImageFile(path, &error).isEmpty());
        // This road puts text of its own before the reason, so just the end is compared. The
        // others return the reason alone.
        EXPECT_TRUE(error.endsWith(told)) << qPrintable(error);
        EXPECT_FALSE(jximport::readImportedFile(path, KVFileKind::PDF, &why));
        EXPECT_EQ(why, told);
        QString filename = path;
        // The data passed is empty, so the file name is what leads this call to the pipe or
        // device.
        EXPECT_TRUE(jximport::readColorAdjustedBitmap(QByteArray(), filename, &why).bitmap().isNull());
        EXPECT_EQ(why, told);
    }
    // Asked after every road has been tried, because a refusal with the right words could still
    // come after an open.
    EXPECT_FALSE(release.released()) << "the pipe was opened";
}

TEST(JXFolivoImportTest, ImageOnAPageIsShrunkAndCentredNeverEnlarged)
{
    // The scale is the smallest of 1, page width / image width and page height / image height. For
    // 100 x 400 on 200 x 100 that is 0.25, giving 25 x 100, with x = (200 - 25) / 2 = 87.5. The
    // result is measured from the page's own corner. An image without area becomes an empty
    // rectangle at the middle.
    struct Row {
        QSizeF image;
        QRectF page;
        QRectF expected;
    } rows[] = {
        {{100, 50}, {0, 0, 200, 100}, {50, 25, 100, 50}},      // smaller: kept, centred
        {{400, 100}, {0, 0, 200, 100}, {0, 25, 200, 50}},      // too wide
        {{100, 400}, {10, 10, 200, 100}, {87.5, 0, 25, 100}},  // too high; the page's origin does not matter
        {{400, 400}, {0, 0, 200, 100}, {50, 0, 100, 100}},     // both
        {{200, 100}, {0, 0, 200, 100}, {0, 0, 200, 100}},      // exactly
        {{0, 10}, {0, 0, 200, 100}, {100, 50, 0, 0}},          // no area
    };
    for (const Row &row : rows)
        EXPECT_EQ(jximport::imageRectOnPage(row.image, row.page), row.expected)
            << row.image.width() << "x" << row.image.height() << " on " << row.page.width() << "x" << row.page.height();
}

TEST(JXFolivoImportTest, ImageIsDrawnWhereThePageRectSays)
{
    QTemporaryDir dir;
    QImage image(50, 40, QImage::Format_RGB32);
    image.fill(Qt::red);
    QPainter(&image).fillRect(0, 0, 10, 10, Qt::blue); // marks the image's top left
    // The rectangle is measured from the page's top left and doubles the 50 x 40 image. The blue
    // mark becomes 20 x 20 points and covers x 30 to 50 and y 20 to 40.
    const QRectF where(30, 20, 100, 80);
    QString error;
    const QByteArray pdf = jximport::pdfFromImage(image, QSizeF(200, 150), where, &error);
    ASSERT_FALSE(pdf.isEmpty()) << qPrintable(error);
    expectQpdfClean(dir, pdf, "placed image");
    EXPECT_EQ(pageSizes(dir, pdf), QStringList{QStringLiteral("200 x 150")});
    const QImage drawn = render(pdf);
    ASSERT_EQ(drawn.size(), QSize(200, 150));
    // The four points are one outside the top left, one in the blue mark, one in the red, and one
    // just past the right edge at 130. A flipped image would put red at (35, 25), and one drawn at
    // its own size would leave (100, 70) white.
    EXPECT_TRUE(near(drawn.pixel(10, 10), qRgb(255, 255, 255)));
    EXPECT_TRUE(near(drawn.pixel(35, 25), qRgb(0, 0, 255)));
    EXPECT_TRUE(near(drawn.pixel(100, 70), qRgb(255, 0, 0)));
    EXPECT_TRUE(near(drawn.pixel(135, 95), qRgb(255, 255, 255)));

    // A null image, a page without width and a target without width each give no data.
    EXPECT_TRUE(jximport::pdfFromImage(QImage(), QSizeF(10, 10), QRectF(0, 0, 5, 5), &error).isEmpty());
    EXPECT_TRUE(jximport::pdfFromImage(image, QSizeF(0, 10), QRectF(0, 0, 5, 5), &error).isEmpty());
    EXPECT_TRUE(jximport::pdfFromImage(image, QSizeF(10, 10), QRectF(0, 0, 0, 5), &error).isEmpty());
}

TEST(JXFolivoImportTest, BaseNameDropsTrailingDigitsButNotTheLastCharacter)
{
    // Digits are taken off the end until another character or the last remaining one is reached,
    // so "77" keeps a 7. A digit before a letter stays, as in "1a2", and so does the space in
    // "Group 3".
    const std::pair<const char *, const char *> rows[] = {
        {"Text12", "Text"}, {"7", "7"}, {"A7", "A"}, {"77", "7"}, {"", ""}, {"Text", "Text"}, {"1a2", "1a"}, {"Group 3", "Group "},
    };
    for (const auto &[name, base] : rows)
        EXPECT_EQ(jximport::baseName(QString::fromLatin1(name)), QString::fromLatin1(base)) << name;
}

TEST(JXFolivoImportTest, BlankPageHasExactlyItsSize)
{
    QTemporaryDir dir;
    // 14400 points is the largest side accepted and 14401 below is refused, so the limit itself is
    // included. The fractional size shows that sides are not rounded to whole points.
    for (QSizeF size : {QSizeF(612, 792), QSizeF(100.5, 200.25), QSizeF(14400, 1)}) {
        QString error;
        const QByteArray pdf = jximport::blankPagePDF(size, &error);
        ASSERT_FALSE(pdf.isEmpty()) << qPrintable(error);
        expectQpdfClean(dir, pdf, "blank page");
        // QString's default number form has six significant digits and no trailing zeros, which
        // matches what pdfinfo prints for these sizes.
        EXPECT_EQ(pageSizes(dir, pdf), QStringList{QStringLiteral("%1 x %2").arg(size.width()).arg(size.height())});
    }
    // NaN needs a row of its own because every comparison with it is false: a check written as
    // "not above 0" and one written as "above 14400" treat it differently.
    for (QSizeF size : {QSizeF(0, 100), QSizeF(-5, 100), QSizeF(100, 14401), QSizeF(qQNaN(), 10)}) {
        QString error;
        EXPECT_TRUE(jximport::blankPagePDF(size, &error).isEmpty()) << size.width() << "x" << size.height();
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST(JXFolivoImportTest, TemporaryFilesAreMadeExclusivelyInThePrivateFolder)
{
    QString error;
    std::unique_ptr<QFile> first = jximport::createTemporaryFile(QStringLiteral("wordXXX.pdf"), &error);
    ASSERT_TRUE(first) << qPrintable(error);
    // The same template a second time, while the first file still exists, has to lead to another
    // name.
    std::unique_ptr<QFile> second = jximport::createTemporaryFile(QStringLiteral("wordXXX.pdf"), &error);
    ASSERT_TRUE(second) << qPrintable(error);
    std::unique_ptr<QFile> data = jximport::createTemporaryFile(jximport::kDataFileTemplate, &error);
    ASSERT_TRUE(data) << qPrintable(error);
    const QFileInfo info(first->fileName());
    EXPECT_EQ(info.absolutePath(), QFileInfo(kvTemporaryFolder()).absoluteFilePath());
    // Just the run of X is replaced, by as many letters or digits. The ending after it is kept.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^word[A-Za-z0-9]{3}\\.pdf$")).match(info.fileName()).hasMatch()) << qPrintable(info.fileName());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^com\\.quorvane\\.folivo\\.data[A-Za-z0-9]{8}$"))
                    .match(QFileInfo(data->fileName()).fileName())
                    .hasMatch());
    EXPECT_NE(first->fileName(), second->fileName());
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(first->fileName()).constData(), &status), 0);
    // The mask leaves the permission bits without the file type. 0600 lets the owner read and
    // write and gives nobody else access.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_TRUE(first->isOpen() && first->isWritable());
    // A QFile does not delete its file when it is destroyed, so the test removes what it made.
    for (auto *file : {first.get(), second.get(), data.get()})
        file->remove();

    // No X to replace, a path separator, and an empty template: each is refused with a reason, and
    // the string is cleared first so that the reason is the call's own.
    for (const char *bad : {"noplaceholders.pdf", "sub/dirXXX", ""}) {
        error.clear();
        EXPECT_FALSE(jximport::createTemporaryFile(QString::fromLatin1(bad), &error)) << bad;
        EXPECT_FALSE(error.isEmpty()) << bad;
    }
    // A single X leaves 62 names: once they are all taken the call fails instead of looping.
    std::vector<std::unique_ptr<QFile>> taken;
    // The 62 names are 26 capitals, 26 small letters and 10 digits. The files are held in a list
    // so that their names stay taken until the loop ends on a null result.
    while (auto file = jximport::createTemporaryFile(QStringLiteral("oneX"), &error))
        taken.push_back(std::move(file));
    // Fewer than 62 is allowed, since some of the names may already exist in the folder.
    EXPECT_LE(taken.size(), 62u);
    EXPECT_FALSE(error.isEmpty());
    // Left in place, these files would use up the names for the next run.
    for (const auto &file : taken)
        file->remove();
}

// Whether `pid` runs (a zombie waiting for its parent does not), given a moment to be reaped.
bool stillRuns(pid_t pid)
{
    // Up to 40 looks 50 ms apart give the process about two seconds to go before it counts as
    // running.
    for (int tries = 0; tries < 40; ++tries) {
        // The process's state letter follows its name in brackets, so ") Z " marks a zombie. A
        // file that cannot be opened means that the process is gone.
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly) || stat.readAll().contains(") Z "))
            return false;
        QThread::msleep(50);
    }
    return true;
}

// A stand-in for LibreOffice: a script that acts on the arguments the road gives soffice.
QString fakeOffice(const QTemporaryDir &dir, const QString &name, const QByteArray &body)
{
    // The loop remembers the argument before the current one, so the argument after --outdir ends
    // up in $out. The body comes after it and can write its result there.
    const QString path = writeFile(dir, name,
                                   "#!/bin/sh\n"
                                   "out=; for a in \"$@\"; do if [ \"$prev\" = --outdir ]; then out=$a; fi; prev=$a; done\n" +
                                       body);
    // The script is started as a program, so the owner needs the execute permission.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

TEST(JXFolivoImportTest, WordConversionFailuresAreErrors)
{
    QTemporaryDir dir;
    // The length of 21 is 4 bytes of signature and 17 of name. No real document is needed, because
    // none of the scripts reads its input.
    const QString docx = writeFile(dir, QStringLiteral("letter.docx"), QByteArray("PK\x03\x04word/document.xml", 21));
    // A PDF whose page tree is empty.
    const QByteArray noPages = "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                               "2 0 obj << /Type /Pages /Kids [] /Count 0 >> endobj\n"
                               "trailer << /Root 1 0 R >>\n%%EOF\n";
    writeFile(dir, QStringLiteral("nopages.pdf"), noPages);
    // The scripts write to document.pdf in the output folder, the name under which the result is
    // looked for. All of them end by themselves, so the four rows cover what is found after a
    // finished run: nothing, an empty file, a PDF without pages, and bytes that are no PDF.
    struct Row {
        const char *what;
        QByteArray script;
        const char *error;
    } rows[] = {
        {"no PDF", "exit 0\n", "could not convert"},
        {"an empty PDF", ": > \"$out/document.pdf\"\n", "could not convert"},
        {"a PDF without pages", "cp " + QFile::encodeName(dir.filePath(QStringLiteral("nopages.pdf"))) + " \"$out/document.pdf\"\n", "no pages"},
        {"not a PDF", "echo hello > \"$out/document.pdf\"\n", "cannot be read"},
    };
    for (const Row &row : rows) {
        jximport::WordConversionOptions options;
        options.program = fakeOffice(dir, QStringLiteral("office.sh"), row.script);
        QString error;
        EXPECT_TRUE(jximport::convertWordToPDF(docx, options, &error).isEmpty()) << row.what;
        EXPECT_TRUE(error.contains(QLatin1String(row.error))) << row.what << ": " << qPrintable(error);
    }

    // Over its time limit the program and what it started are stopped, and the caller was kept
    // informed meanwhile.
    jximport::WordConversionOptions slow;
    const QString pidFile = dir.filePath(QStringLiteral("child.pid"));
    // The script starts a child in the background, notes its process id and waits for it. Stopping
    // the script alone would leave the child sleeping for its minute, which the check further down
    // would see.
    slow.program = fakeOffice(dir, QStringLiteral("slow.sh"), "sleep 60 & echo $! > " + QFile::encodeName(pidFile) + "\nwait\n");
    slow.timeLimit = std::chrono::milliseconds(800);
    int busyCalls = 0;
    slow.busy = [&busyCalls] { ++busyCalls; };
    QString error;
    EXPECT_TRUE(jximport::convertWordToPDF(docx, slow, &error).isEmpty());
    // Left to run, the program ends after its minute without a PDF, which says otherwise.
    EXPECT_TRUE(error.contains(QLatin1String("did not finish"))) << qPrintable(error);
    // How often a loaded machine lets the wait wake is its own affair; that the caller heard
    // during the wait at all is the rule.
    EXPECT_GE(busyCalls, 1);
    QFile pid(pidFile);
    ASSERT_TRUE(pid.open(QIODevice::ReadOnly));
    const QByteArray child = pid.readAll().trimmed();
    // An empty file would turn into process 0, which has no entry under /proc, and the check below
    // would then pass without having looked at the child.
    ASSERT_FALSE(child.isEmpty());
    EXPECT_FALSE(stillRuns(child.toInt())) << "the converter's child still runs";

    // A missing input, and a missing LibreOffice.
    jximport::WordConversionOptions fine;
    fine.program = fakeOffice(dir, QStringLiteral("fine.sh"), "exit 0\n");
    EXPECT_TRUE(jximport::convertWordToPDF(dir.filePath(QStringLiteral("gone.docx")), fine, &error).isEmpty());
    EXPECT_TRUE(error.contains(QLatin1String("gone.docx"))) << qPrintable(error);
    // The search path belongs to the whole process, so it is put back right after the call. The
    // check in between is an EXPECT, which does not leave the test, so the restoring line is
    // reached even when it fails.
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", "");
    EXPECT_TRUE(jximport::convertWordToPDF(docx, {}, &error).isEmpty());
    qputenv("PATH", path);
    EXPECT_TRUE(error.contains(QLatin1String("LibreOffice is needed"))) << qPrintable(error);
}

// Two landscape A4 pages, as a flat OpenDocument text.
const char kLandscapeFodt[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">
 <office:automatic-styles>
  <style:page-layout style:name="pm1">
   <style:page-layout-properties fo:page-width="29.7cm" fo:page-height="21cm" style:print-orientation="landscape"
    fo:margin-top="1.5cm" fo:margin-bottom="1.5cm" fo:margin-left="2cm" fo:margin-right="2cm"/>
  </style:page-layout>
  <style:style style:name="P2" style:family="paragraph"><style:paragraph-properties fo:break-before="page"/></style:style>
 </office:automatic-styles>
 <office:master-styles><style:master-page style:name="Standard" style:page-layout-name="pm1"/></office:master-styles>
 <office:body><office:text>
  <text:p>First page, landscape.</text:p>
  <text:p text:style-name="P2">Second page.</text:p>
 </office:text></office:body>
</office:document>
)";

// soffice run by the test itself, with a profile of the test's own.
bool officeConvert(const QTemporaryDir &dir, const QString &input, const char *format)
{
    // A profile folder of its own keeps this run apart from any LibreOffice already open, which
    // would otherwise take over the request. Results go to the folder "made", where the test then
    // looks for them.
    const ToolResult run = runTool(QStringLiteral("soffice"),
                                   {QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(dir.filePath(QStringLiteral("profile"))).toString(),
                                    QStringLiteral("--headless"), QStringLiteral("--norestore"), QStringLiteral("--convert-to"),
                                    QString::fromLatin1(format), QStringLiteral("--outdir"), dir.filePath(QStringLiteral("made")), input},
                                   120000);
    return run.exitCode == 0;
}

TEST(JXFolivoImportTest, WordFileOpensWithTheOfficeSuitesOwnPageSizes)
{
    QTemporaryDir dir;
    const QString fodt = writeFile(dir, QStringLiteral("landscape.fodt"), kLandscapeFodt);
    ASSERT_TRUE(officeConvert(dir, fodt, "docx"));
    // The reference: the suite's own PDF of the same source. Page sizes are compared with this
    // instead of fixed numbers, so differences in how the suite rounds do not matter.
    ASSERT_TRUE(officeConvert(dir, fodt, "pdf"));
    const QString docx = dir.filePath(QStringLiteral("made/landscape.docx"));
    QFile own(dir.filePath(QStringLiteral("made/landscape.pdf")));
    ASSERT_TRUE(own.open(QIODevice::ReadOnly));
    // Written under its own name, so the later call for the converted file does not replace it.
    const QStringList expected = pageSizes(dir, own.readAll(), QStringLiteral("own.pdf"));
    ASSERT_EQ(expected.size(), 2);
    EXPECT_EQ(jximport::fileKindOfFile(docx), FileKind::Word);

    int busyCalls = 0;
    jximport::WordConversionOptions options;
    options.timeLimit = std::chrono::seconds(50);
    options.busy = [&busyCalls] { ++busyCalls; };
    QString error;
    const QByteArray pdf = jximport::convertWordToPDF(docx, options, &error);
    ASSERT_FALSE(pdf.isEmpty()) << qPrintable(error);
    expectQpdfClean(dir, pdf, "word");
    const QStringList sizes = pageSizes(dir, pdf);
    EXPECT_EQ(sizes, expected);
    // The widths and heights come from text such as "841.89 x 595.276". The comparison with the
    // reference would also hold if both were upright, so the page is checked here to be wider than
    // it is high.
    const QStringList first = sizes.value(0).split(QStringLiteral(" x "));
    ASSERT_EQ(first.size(), 2);
    EXPECT_GT(first[0].toDouble(), first[1].toDouble()) << "not landscape";
    EXPECT_GT(busyCalls, 0);
    // Nothing is left beside the user's file.
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("made"))).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

} // namespace
