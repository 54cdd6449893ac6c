// The text recognition hints on the page bitmap: whether a page is a scan that recognition
// could help, which bit depth suits it, whether it holds images; and the bitmap's size at 300
// ppi with the width cap.
#include "JXFolivoDocument.h"
#include "JXFolivoPage.h"
#include "JXForegroundDrawing.h"
#include "JXOpenedDocument.h"
#include "JXPageBaseDrawing.h"
#include "KVPDFServices.h"
#include "support/ImagerServices.h"
#include "support/PdfBuilder.h"
#include "support/PdfStreamText.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace {

// One page of `mediaBox` drawing `image` (grey or RGB, 8 bits) over `placement` (points), with
// `more` content after it (Helvetica is /F1).
QByteArray imagePage(const QImage &image, const QRectF &placement, const QByteArray &mediaBox = "0 0 612 792",
                     const QByteArray &more = {})
{
    // Anything that is not 8 bit grey is converted to RGB888, so the samples always fit one of the
    // two colour spaces written below.
    const bool gray = image.format() == QImage::Format_Grayscale8;
    const QImage pixels = gray ? image : image.convertToFormat(QImage::Format_RGB888);
    QByteArray samples;
    // QImage pads each row to a multiple of 4 bytes but the PDF expects 8 bit samples without
    // padding. A grey row 1275 pixels wide takes 1276 bytes in memory, and only the first 1275 may
    // be copied, or each row would shift against the last.
    const int rowBytes = pixels.width() * (gray ? 1 : 3);
    for (int y = 0; y < pixels.height(); ++y)
        samples.append(reinterpret_cast<const char *>(pixels.constScanLine(y)), rowBytes);
    // qCompress puts the length before the zlib stream.
    const QByteArray flate = qCompress(samples).mid(4);
    // An image is drawn into the unit square, so the matrix scales it to the placement's size and
    // moves it to its corner. The q and Q around it keep that matrix from reaching `more`, which
    // is written in page coordinates.
    const QByteArray content = "q " + QByteArray::number(placement.width()) + " 0 0 "
        + QByteArray::number(placement.height()) + " " + QByteArray::number(placement.x()) + " "
        + QByteArray::number(placement.y()) + " cm /Im1 Do Q\n" + more;
    PdfBuilder b = PdfBuilder::withPages(1, "/MediaBox [" + mediaBox
                                                + "] /Contents 4 0 R /Resources << /XObject << /Im1 5 0 R >> /Font << /F1 6 0 R >> >>");
    // The numbers 4, 5 and 6 must match the references in the page dictionary above.
    b.add(4, pdfStream({}, content));
    b.add(5, pdfStream("/Type /XObject /Subtype /Image /Width " + QByteArray::number(pixels.width()) + " /Height "
                           + QByteArray::number(pixels.height()) + " /ColorSpace " + (gray ? "/DeviceGray" : "/DeviceRGB")
                           + " /BitsPerComponent 8 /Filter /FlateDecode",
                       flate));
    b.add(6, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    return b.build();
}

// A 150 ppi grey "scan" of a Letter page: white with `inkShare` of it in black bars, as lines of
// words are.
QImage scan(double inkShare, QImage::Format format = QImage::Format_Grayscale8)
{
    // Letter at 150 ppi: 8.5 x 150 = 1275 by 11 x 150 = 1650.
    QImage image(1275, 1650, format);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, false);
    const int lineHeight = 20;
    // The bars run the full width, so the ink share is simply the inked part of each 20 rows: 0.1
    // gives 2 rows, 0.5 gives 10. The last 10 rows of the image hold no full line and stay white.
    const int inkHeight = int(std::lround(lineHeight * inkShare));
    for (int y = 0; y + lineHeight <= image.height(); y += lineHeight)
        painter.fillRect(0, y, image.width(), inkHeight, format == QImage::Format_Grayscale8 ? Qt::black : Qt::darkBlue);
    return image;
}

// Relies on the /F1 font that imagePage puts in the page's resources.
const QByteArray kTextLine = "BT /F1 24 Tf 72 720 Td (A line of text over the scan) Tj ET\n";

} // namespace

TEST(JXFolivoPageHints, ThePageBitmapAt300PpiIsExactAndTheWidthCapKeepsTheProportions)
{
    // Has to be a named local: a temporary would be destroyed at the end of this statement, before
    // any page is drawn.
    KVPDFServices::Installer services(imagerServices());
    struct Case {
        QByteArray mediaBox;
        bool cap;
        QSize pixels;
    };
    // Pixels are points x 300 / 72 with the fraction dropped: 842 gives 3508.3, so 3508, and 1191
    // gives 4962.5, so 4962. Since fractions are dropped, a product a hair under 2550 would lose a
    // whole pixel. With the cap, the height follows the width: 1191 x 2550 / 842 = 3606.9, so
    // 3606.
    const Case cases[] = {
        {"0 0 612 792", true, {2550, 3300}},       // Letter: no single-precision 2549 x 3299
        {"0 0 842 1191", false, {3508, 4962}},     // A3 in full
        {"0 0 842 1191", true, {2550, 3606}},      // A3 capped
    };
    for (const Case &c : cases) {
        auto document = documentFromData(PdfBuilder::withPages(1, "/MediaBox [" + c.mediaBox + "]").build());
        ASSERT_TRUE(document);
        const std::shared_ptr<JXFolivoPage> &page = document->pages()[0];
        JXPageBitmapOptions options;
        options.bits = 8;
        options.capWidth = c.cap;
        EXPECT_EQ(JXFolivoPage::imageForKVPDFPage(page->pdfPage(), page->bounds(), {}, options).size(), c.pixels)
            << c.mediaBox.constData();
    }
}

TEST(JXFolivoPageHints, AScanWithoutTextIsACandidateWhenItCoversThePageAndIsNotTooDark)
{
    KVPDFServices::Installer services(imagerServices());
    struct Case {
        const char *name;
        QByteArray file;
        bool candidate;
        // 1 is a stored yes, -1 a stored no, and 0 means no answer has been kept.
        int stored;  // after asking
        // 8 is for grey, 32 for colour; the grey scan with a line of real text also gets 32.
        int bitDepth;
        bool images;
    };
    // Each refused scan differs from the first case in one respect. The half page scan covers 396
    // of 792 points, and the one placed at x = 400 has only 612 - 400 = 212 of its 612 points on
    // the page, although its own size would cover it all.
    const Case cases[] = {
        {"a light grey scan over the page", imagePage(scan(0.1), {0, 0, 612, 792}), true, 1, 8, true},
        {"a dark scan", imagePage(scan(0.5), {0, 0, 612, 792}), false, -1, 8, true},
        {"a scan over half the page", imagePage(scan(0.1), {0, 0, 612, 396}), false, -1, 8, true},
        // Coverage counts what lies on the page.
        {"a scan mostly off the page", imagePage(scan(0.1), {400, 0, 612, 792}), false, -1, 8, true},
        {"a scan with a line of text", imagePage(scan(0.1), {0, 0, 612, 792}, "0 0 612 792", kTextLine), false, -1,
         32, true},
        {"a colour scan", imagePage(scan(0.1, QImage::Format_RGB32), {0, 0, 612, 792}), true, 1, 32, true},
        // Too small to tell: not stored, asked again.
        {"a page 400 points wide", imagePage(scan(0.1), {0, 0, 400, 792}, "0 0 400 792"), false, 0, 8, true},
        {"a page 350 points high", imagePage(scan(0.1), {0, 0, 612, 350}, "0 0 612 350"), false, 0, 8, true},
        {"an empty page", PdfBuilder::withPages(1).build(), false, -1, 8, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto document = documentFromData(c.file);
        ASSERT_TRUE(document);
        JXFolivoPage &page = *document->pages()[0];
        // The order matters: the first call works out the answer, the next line reads what it
        // stored, and the repeated call must agree with it, whether it uses the stored value or
        // works it out again.
        EXPECT_EQ(page.isOCRCandidateComputed(), c.candidate);
        EXPECT_EQ(page.isOCRCandidate(), c.stored);
        EXPECT_EQ(page.isOCRCandidateComputed(), c.candidate);
        EXPECT_EQ(page.preferredOCRBitDepth(), c.bitDepth);
        // Independent of candidacy: a scan that is too dark, too small or mostly off the page
        // still counts as an image.
        EXPECT_EQ(page.containsAnyImages(), c.images);
    }
}

// A page poppler is slow over, drawn under a budget it cannot meet: the drawing is stopped, the
// page is not offered for recognition nor asked again, and an export fails saying why.
TEST(JXFolivoPageHints, APageThatDrawsPastItsBudgetIsNoCandidateAndDoesNotExport)
{
    KVPDFServices::Installer services(imagerServices());
    // 40000 separate one point squares make the drawing slow. They are nearly white and lie over
    // the same light scan that is accepted in the table above, so a refusal here comes from the
    // budget and not from the page's looks.
    QByteArray dots;
    for (int i = 0; i < 40000; ++i)
        dots += "0.9 g " + QByteArray::number(i % 600) + ' ' + QByteArray::number(i / 600 % 790) + " 1 1 re f\n";
    auto document = documentFromData(imagePage(scan(0.1), {0, 0, 612, 792}, "0 0 612 792", dots));
    ASSERT_TRUE(document);

    JXPageBaseDrawing::Settings settings;
    settings.budget = std::chrono::milliseconds(1);
    JXPageBaseDrawing drawing(std::move(settings));
    JXForegroundDrawing::setDrawing(&drawing);
    // Declared after `drawing`, so it is destroyed first and clears the shared pointer before the
    // object it points to goes away. Being a destructor, it also runs when an ASSERT leaves the
    // test early.
    struct Restore {
        ~Restore() { JXForegroundDrawing::setDrawing(nullptr); }
    } restore;

    JXFolivoPage &page = *document->pages()[0];
    EXPECT_FALSE(page.isOCRCandidateComputed());
    EXPECT_EQ(page.isOCRCandidate(), -1);
    QString error;
    // The failure shows as an empty result with the reason in `error`, whose page number counts
    // from 1.
    EXPECT_TRUE(document->makeTIFF(72, &error).isEmpty());
    EXPECT_TRUE(error.contains(QStringLiteral("Page 1")) && error.contains(QStringLiteral("longer"))) << error.toStdString();
}

TEST(JXFolivoPageHints, AnAnswerSetFromOutsideIsKept)
{
    KVPDFServices::Installer services(imagerServices());
    auto document = documentFromData(PdfBuilder::withPages(1).build());
    ASSERT_TRUE(document);
    JXFolivoPage &page = *document->pages()[0];
    // A scanner's new page is marked so without looking.
    page.setIsOCRCandidate(1);
    // The page is empty, which the table above shows would be worked out as no candidate, so a yes
    // can only come from the value set.
    EXPECT_TRUE(page.isOCRCandidateComputed());
}

TEST(JXFolivoPageHints, APdftoppmGreyPictureOfATextPageIsACandidateForGreyAndItsOriginalIsNot)
{
    const QString pdftoppm = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
    if (pdftoppm.isEmpty())
        GTEST_SKIP() << "pdftoppm is not installed";
    KVPDFServices::Installer services(imagerServices());
    QByteArray lines;
    for (int i = 0; i < 40; ++i)
        lines += "BT /F1 11 Tf 72 " + QByteArray::number(740 - i * 16)
            + " Td (The quick brown fox jumps over the lazy dog, line " + QByteArray::number(i) + ".) Tj ET\n";
    PdfBuilder b = PdfBuilder::withPages(1, "/MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >>");
    b.add(4, pdfStream({}, lines));
    b.add(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    const QByteArray original = b.build();

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile in(dir.filePath(QStringLiteral("text.pdf")));
    ASSERT_TRUE(in.open(QIODevice::WriteOnly));
    in.write(original);
    // Closing flushes the file, so the other process reads it whole.
    in.close();
    QProcess process;
    // -gray makes the output a .pgm, and -singlefile leaves the page number out of its name, so
    // the result is exactly scan.pgm.
    process.start(pdftoppm, {QStringLiteral("-r"), QStringLiteral("150"), QStringLiteral("-gray"),
                             QStringLiteral("-singlefile"), in.fileName(), dir.filePath(QStringLiteral("scan"))});
    ASSERT_TRUE(process.waitForFinished(120000));
    ASSERT_EQ(process.exitCode(), 0);
    const QImage picture = QImage(dir.filePath(QStringLiteral("scan.pgm"))).convertToFormat(QImage::Format_Grayscale8);
    // Also catches a picture that could not be loaded, as a null QImage has size 0 x 0.
    ASSERT_EQ(picture.size(), QSize(1275, 1650));

    auto scanned = documentFromData(imagePage(picture, {0, 0, 612, 792}));
    ASSERT_TRUE(scanned);
    EXPECT_TRUE(scanned->pages()[0]->isOCRCandidateComputed());
    EXPECT_EQ(scanned->pages()[0]->preferredOCRBitDepth(), 8);

    auto text = documentFromData(original);
    ASSERT_TRUE(text);
    // The same words as in the scanned copy, but drawn as text with no image behind them.
    EXPECT_FALSE(text->pages()[0]->isOCRCandidateComputed());
    // Asked as the window opens: a page no image covers is answered without reading its text.
    EXPECT_FALSE(text->pages()[0]->pdfPage()->preparedForSelection());
    EXPECT_EQ(text->pages()[0]->preferredOCRBitDepth(), 32);
}
