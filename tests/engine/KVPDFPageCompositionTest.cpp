/*
 * Builds small PDFs in memory, has KVPDFPageComposer turn their pages into new PDFs, and judges
 * the output with outside tools rather than with the engine itself. Bytes from a builder are
 * opened as a KVPDFDocument, a raw page pointer from it goes into a composition or a list of
 * sheets, and the returned bytes are written to a temporary folder for qpdf, pdftotext, pdfinfo
 * and Poppler renders to read. The documents are held for as long as those page pointers are in
 * use. Positions in PDF space run upwards and those in renders and word boxes run downwards, so
 * expected values are converted between the two. One test goes through the command-line probe on a
 * corpus file instead.
 */
#include "KVPDFDocument.h"
#include "KVPDFPage.h"
#include "KVPDFPageComposition.h"
#include "support/PdfBuilder.h"
#include "support/PdfStructure.h"
#include "support/KVPDFSaveChecks.h"
#include "support/TestSupport.h"
#include "support/FolivoTestPaths.h"

#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A page whose text uses a font inherited from the page tree, a filled square, and a second
// content stream, so the composition has to join streams and find inherited resources.
QByteArray sourcePdf(const QByteArray &pageKeys = "/MediaBox [0 0 200 100]")
{
    // Page 3 has no /Resources of its own; /F1 is reachable only through its parent, object 2. A
    // composer that read just the page dictionary would lose the font and with it the words.
    PdfBuilder b;
    b.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /Resources << /Font << /F1 6 0 R >> >> >>");
    b.add(3, "<< /Type /Page /Parent 2 0 R " + pageKeys + " /Contents [4 0 R 5 0 R] >>");
    // The blue square covers 10 to 40 on both axes. In a 72 dpi render of the 100 pt high page
    // that is x 10 to 40 and y 60 to 90 counted from the top, which is what the pixel checks below
    // rely on.
    const QByteArray first = "0 0 1 rg 10 10 30 30 re f";
    const QByteArray second = "BT /F1 12 Tf 50 40 Td (Composed words) Tj ET";
    // /Length counts the operators alone. The line break before endstream is not part of the data.
    b.add(4, "<< /Length " + QByteArray::number(first.size()) + " >>\nstream\n" + first + "\nendstream");
    b.add(5, "<< /Length " + QByteArray::number(second.size()) + " >>\nstream\n" + second + "\nendstream");
    b.add(6, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    return b.build();
}

// A one-page PDF to lay over another page. Its objects 4 and 5 carry numbers that sourcePdf uses
// too, for different things, so merging the two files needs renumbering. Courier instead of
// Helvetica lets the fonts of layer and source be told apart in the output.
QByteArray layerPdf()
{
    PdfBuilder b = PdfBuilder::withPages(1, "/MediaBox [0 0 200 100] /Contents 4 0 R /Resources << /Font << /F9 5 0 R >> >>");
    const QByteArray text = "BT /F9 10 Tf 5 80 Td (Layer words) Tj ET";
    b.add(4, "<< /Length " + QByteArray::number(text.size()) + " >>\nstream\n" + text + "\nendstream");
    b.add(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>");
    return b.build();
}

// Returns the path even when opening fails, since an ASSERT cannot be used in a function that
// returns a value; the failed EXPECT still marks the test. The file is flushed and closed when
// `file` goes out of scope, before a tool reads it. A name used before is overwritten.
QString write(const QTemporaryDir &dir, const QString &name, const QByteArray &data)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
    return path;
}

} // namespace

TEST(KVPDFPageCompositionTest, TurnedFadedPageKeepsItsTextAndGainsTheLayer)
{
    auto document = KVPDFDocument::documentWithData(sourcePdf(), nullptr);
    ASSERT_TRUE(document && document->pageCount() == 1);
    KVPDFPageComposition composition;
    composition.mediaBox = QRectF(0, 0, 300, 300);
    // Qt applies the left factor first, so the page turns about its origin and then moves. Its
    // corner (200, 0) goes to about (173, 100) and then to (273, 120); the other corners also land
    // inside the 300 x 300 media box, so no text is lost off the page.
    composition.transform = QTransform().rotate(30) * QTransform::fromTranslate(100, 20);
    composition.opacity = 0.5;
    composition.layer = layerPdf();
    QString error;
    const QByteArray data = KVPDFPageComposer::compose(document->pageAtIndex(0).get(), composition, &error);
    ASSERT_FALSE(data.isEmpty()) << qPrintable(error);

    QTemporaryDir dir;
    const QString path = write(dir, QStringLiteral("composed.pdf"), data);
    // qpdf exits with 0 only when it finds neither errors nor warnings, so this also catches
    // damage that a viewer would quietly repair.
    const ToolResult check = runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), path});
    EXPECT_EQ(check.exitCode, 0) << check.out.toStdString() << check.err.toStdString();
    const ToolResult text = runTool(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), path, QStringLiteral("-")});
    EXPECT_TRUE(text.out.contains("Composed words")) << text.out.toStdString();
    EXPECT_TRUE(text.out.contains("Layer words")) << text.out.toStdString();

    const QJsonObject objects = qpdfObjects(path);
    EXPECT_EQ(qpdfFormNesting(objects), 1);
    // Only the source fades, as one group; the layer stays opaque.
    const QByteArray json = QJsonDocument(objects).toJson(QJsonDocument::Compact);
    // The compact form has no spaces, so exact byte strings can be counted. This one matches a
    // group dictionary that holds /S and nothing else; adding another key to the group would make
    // the count 0.
    EXPECT_EQ(json.count("\"/Group\":{\"/S\":\"/Transparency\"}"), 1) << json.toStdString();
    // /CA sets the opacity of strokes and /ca that of fills. The square and the text are both
    // fills, so the drawing alone would not show a missing /CA.
    EXPECT_EQ(json.count("\"/CA\":0.5"), 1);
    EXPECT_EQ(json.count("\"/ca\":0.5"), 1);
}

// One opened document serves the five compositions in turn, so a composition that altered its
// source page would upset the rows after it.
TEST(KVPDFPageCompositionTest, PlacementAndOpacityShowInTheDrawing)
{
    auto document = KVPDFDocument::documentWithData(sourcePdf(), nullptr);
    ASSERT_TRUE(document);
    QTemporaryDir dir;
    struct Case {
        const char *name;
        QTransform transform;
        std::optional<QRectF> clip;
        double opacity;
        QPoint bluePixel;   // in 72 dpi pixels, y down on a 200 x 100 page
        QPoint whitePixel;
        int blueLevel;      // the blue pixel's red channel: 0 opaque, about 128 at half
    };
    // A point (x, y) of the page is pixel (x, 100 - y). The square's centre (25, 25) is therefore
    // pixel (25, 75), and moved by (100, 50) it is (125, 75) on the page and (125, 25) in the
    // image. A negative x in bluePixel means that no blue is expected. The clip starts at x = 100,
    // to the right of the whole square.
    const Case cases[] = {
        {"identity", QTransform(), std::nullopt, 1.0, {25, 75}, {25, 40}, 0},
        {"moved", QTransform::fromTranslate(100, 50), std::nullopt, 1.0, {125, 25}, {25, 75}, 0},
        {"clipped away", QTransform(), QRectF(100, 0, 100, 100), 1.0, {-1, -1}, {25, 75}, 0},
        {"half opacity", QTransform(), std::nullopt, 0.5, {25, 75}, {25, 40}, 128},
        {"opacity clamped to one", QTransform(), std::nullopt, 7.0, {25, 75}, {25, 40}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        KVPDFPageComposition composition;
        composition.mediaBox = QRectF(0, 0, 200, 100);
        composition.transform = c.transform;
        composition.clip = c.clip;
        composition.opacity = c.opacity;
        const QByteArray data = KVPDFPageComposer::compose(document->pageAtIndex(0).get(), composition);
        ASSERT_FALSE(data.isEmpty());
        const QImage image = popplerRender(write(dir, QStringLiteral("case.pdf"), data), 72);
        // At 72 dpi one point is one pixel. The size has to be right before pixels are read, as
        // the coordinates in the table assume it.
        ASSERT_EQ(image.size(), QSize(200, 100));
        EXPECT_EQ(image.pixelColor(c.whitePixel), QColor(Qt::white));
        if (c.bluePixel.x() >= 0) {
            const QColor blue = image.pixelColor(c.bluePixel);
            // Blue over white leaves 255 x (1 - opacity) in the red channel: 0 when opaque, 127.5
            // at half. The tolerance of 3 takes up the renderer's rounding. The blue channel is
            // 255 in both colours, so it stays full at any opacity.
            EXPECT_NEAR(blue.red(), c.blueLevel, 3);
            EXPECT_EQ(blue.blue(), 255);
        } else {
            // The centre of the square when nothing moves or clips it, so white here means that
            // the clip really removed it.
            EXPECT_EQ(image.pixelColor(25, 75), QColor(Qt::white));
        }
    }
}

// Checks the transform by what it does to the crop box, not by its matrix: the box must land at
// the origin with the size it has on screen, and one corner must land where the turn takes it. The
// size and origin alone would not tell 90 from 270.
TEST(KVPDFPageCompositionTest, UprightTransformShowsTheCropBoxTurnedByRotate)
{
    // A 200 x 100 media box cropped to 20..120 x 10..70 (100 x 60).
    for (int rotate : {0, 90, 180, 270}) {
        SCOPED_TRACE(rotate);
        auto document = KVPDFDocument::documentWithData(
            sourcePdf("/MediaBox [0 0 200 100] /CropBox [20 10 120 70] /Rotate " + QByteArray::number(rotate)), nullptr);
        ASSERT_TRUE(document);
        // The smart pointer from pageAtIndex is not kept, so the page's life rests on `document`,
        // which has to outlive this reference.
        KVPDFPage &page = *document->pageAtIndex(0);
        // A PDF box lists two corners and QRectF takes a corner and a size, so [20 10 120 70]
        // becomes (20, 10) with 100 x 60.
        EXPECT_EQ(KVPDFPageComposer::visibleBox(page), QRectF(20, 10, 100, 60));
        const QTransform upright = KVPDFPageComposer::uprightTransform(page);
        const QRectF shown = upright.mapRect(QRectF(20, 10, 100, 60));
        // A quarter turn, 90 or 270, leaves a remainder of 90 and swaps the sides; 0 and 180 keep
        // them.
        const QSizeF expected = rotate % 180 ? QSizeF(60, 100) : QSizeF(100, 60);
        EXPECT_NEAR(shown.x(), 0, 1e-9);
        EXPECT_NEAR(shown.y(), 0, 1e-9);
        EXPECT_NEAR(shown.width(), expected.width(), 1e-9);
        EXPECT_NEAR(shown.height(), expected.height(), 1e-9);
        // The crop box's top-left corner as shown: where a clockwise turn by /Rotate takes it.
        const QPointF topLeft = upright.map(QPointF(20, 70));
        // Indexed by rotate / 90. The corner starts at the top left, (0, 60) in a box of 100 x 60.
        // A quarter turn takes it to the top right of a 60 x 100 box, a half turn to the bottom
        // right, and three quarters to the bottom left, which is the origin.
        const QPointF shownTopLeft[] = {{0, 60}, {60, 100}, {100, 0}, {0, 0}};
        EXPECT_NEAR(topLeft.x(), shownTopLeft[rotate / 90].x(), 1e-9);
        EXPECT_NEAR(topLeft.y(), shownTopLeft[rotate / 90].y(), 1e-9);
    }
}

TEST(KVPDFPageCompositionTest, BadInputGivesNoDataAndSaysWhy)
{
    auto document = KVPDFDocument::documentWithData(sourcePdf(), nullptr);
    ASSERT_TRUE(document);
    const double nan = std::nan("");
    struct Case {
        const char *name;
        QRectF mediaBox;
        QTransform transform;
        std::optional<QRectF> clip;
        double opacity;
        QByteArray layer;
    };
    // Each row spoils one field and leaves the others usable, so a failure can only come from that
    // field. The perspective row has a nonzero m13, which a PDF matrix of six numbers cannot
    // express. A scale of 0 in x gives a determinant of 0, so the transform has no inverse.
    const Case cases[] = {
        {"empty media box", QRectF(0, 0, 0, 100), QTransform(), std::nullopt, 1, {}},
        {"infinite media box", QRectF(0, 0, INFINITY, 100), QTransform(), std::nullopt, 1, {}},
        {"singular transform", QRectF(0, 0, 10, 10), QTransform::fromScale(0, 1), std::nullopt, 1, {}},
        {"not finite transform", QRectF(0, 0, 10, 10), QTransform(nan, 0, 0, 1, 0, 0), std::nullopt, 1, {}},
        {"perspective transform", QRectF(0, 0, 10, 10), QTransform(1, 0, 0.001, 0, 1, 0, 0, 0, 1), std::nullopt, 1, {}},
        {"not finite clip", QRectF(0, 0, 10, 10), QTransform(), QRectF(0, 0, nan, 1), 1, {}},
        {"opacity not a number", QRectF(0, 0, 10, 10), QTransform(), std::nullopt, nan, {}},
        {"layer not a PDF", QRectF(0, 0, 10, 10), QTransform(), std::nullopt, 1, "not a PDF at all"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Filled by position, so the order here must follow the order of the members in
        // KVPDFPageComposition. A member added ahead of these would shift the values that follow
        // it.
        KVPDFPageComposition composition{c.mediaBox, c.transform, c.clip, c.opacity, c.layer};
        QString error;
        // Failure has two signs that must agree: no data, and a message in `error`.
        EXPECT_TRUE(KVPDFPageComposer::compose(document->pageAtIndex(0).get(), composition, &error).isEmpty());
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST(KVPDFPageCompositionTest, WithoutASourceThePageHoldsTheLayerOrNothing)
{
    QTemporaryDir dir;
    KVPDFPageComposition composition;
    // The fractions show that the page size is written as given and not rounded to whole points.
    composition.mediaBox = QRectF(0, 0, 123.5, 45.25);
    const QString empty = write(dir, QStringLiteral("empty.pdf"), KVPDFPageComposer::compose(nullptr, composition));
    EXPECT_EQ(runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), empty}).exitCode, 0);
    const ToolResult info = runTool(QStringLiteral("pdfinfo"), {empty});
    EXPECT_TRUE(info.out.contains("123.5 x 45.25 pts")) << info.out.toStdString();

    // The same composition is used again with only the box and the layer changed, so the second
    // page differs from the blank one by its layer.
    composition.mediaBox = QRectF(0, 0, 200, 100);
    composition.layer = layerPdf();
    const QString layered = write(dir, QStringLiteral("layer.pdf"), KVPDFPageComposer::compose(nullptr, composition));
    const ToolResult text = runTool(QStringLiteral("pdftotext"), {layered, QStringLiteral("-")});
    EXPECT_TRUE(text.out.contains("Layer words")) << text.out.toStdString();
}

TEST(KVPDFPageCompositionCorpusTest, TracemonkeyTurnedAndFadedKeepsItsWords)
{
    const QString source = corpusDir() + QStringLiteral("/pdfjs/tracemonkey.pdf");
    // The corpus is optional for this test, so a machine without it reports a skip and not a
    // failure.
    if (!QFile::exists(source))
        GTEST_SKIP() << "no corpus";
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("turned.pdf"));
    const ToolResult probe = runTool(FOLIVO_KVPROBE,
                                     {QStringLiteral("compose"), source, QStringLiteral("--page"), QStringLiteral("1"),
                                      QStringLiteral("--rotate"), QStringLiteral("30"), QStringLiteral("--opacity"),
                                      QStringLiteral("0.5"), QStringLiteral("-o"), out});
    ASSERT_EQ(probe.exitCode, 0) << probe.err.toStdString();
    EXPECT_EQ(runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), out}).exitCode, 0);

    // pdftotext expects its options ahead of the file names, so the page range is put before the
    // path. The final "-" sends the text to standard output, where runTool collects it.
    auto words = [](const QString &path, const QStringList &range) {
        const ToolResult text = runTool(QStringLiteral("pdftotext"), QStringList{QStringLiteral("-raw")} + range + QStringList{path, QStringLiteral("-")});
        return QString::fromUtf8(text.out).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    };
    // Limits the source to its first page, the one that was composed. The output needs no range.
    const QStringList before = words(source, {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1")});
    const QStringList after = words(out, {});
    // Guards the ratio below: with few or no words extracted, a share of them would mean little,
    // and with none it would divide by zero.
    ASSERT_GT(before.size(), 500);
    // A set makes each lookup cheap, but the loop runs over the list, so a word that occurs ten
    // times weighs ten times. With 1000 words at least 951 have to be found.
    const QSet<QString> kept(after.begin(), after.end());
    qsizetype found = 0;
    for (const QString &word : before)
        found += kept.contains(word);
    // Turned text may split a word where the extractor guesses the line apart; nearly all stay.
    EXPECT_GT(double(found) / double(before.size()), 0.95) << found << " of " << before.size();
    EXPECT_TRUE(kept.contains(QStringLiteral("Trace-based")));
    EXPECT_EQ(qpdfFormNesting(qpdfObjects(out)), 1);
}

namespace {

// Three pages that share one font and one picture (a 48 KB stream of noise, so writing it
// twice shows in the size), each with its own words.
QByteArray sharedResourcesPdf()
{
    // 128 x 128 pixels of three bytes are 49152 bytes, the amount by which the output would grow
    // if the picture were written a second time.
    QByteArray noise(128 * 128 * 3, '\0');
    // A fixed seed gives the same bytes on each run, which keeps the size comparison repeatable.
    quint32 state = 12345;
    for (char &byte : noise) {
        state = state * 1103515245u + 12345u;
        // Takes the top byte of the state, because the low bits of such a generator repeat after
        // short periods. Noise without patterns hardly compresses, so a duplicate could not hide
        // behind a filter.
        byte = char(state >> 24);
    }
    PdfBuilder b;
    b.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.add(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /MediaBox [0 0 200 100]"
             " /Resources << /Font << /F1 9 0 R >> /XObject << /Im 10 0 R >> >> >>");
    // Pages take the numbers 3 to 5 and their contents 6 to 8, just below the font at 9. A fourth
    // page would collide, so the numbering has to change together with the count.
    for (int i = 0; i < 3; ++i) {
        const QByteArray text =
            "q 40 0 0 20 150 70 cm /Im Do Q BT /F1 12 Tf 20 40 Td (Sheet" + QByteArray::number(i + 1) + " words) Tj ET";
        b.add(3 + i, "<< /Type /Page /Parent 2 0 R /Contents " + QByteArray::number(6 + i) + " 0 R >>");
        b.add(6 + i, "<< /Length " + QByteArray::number(text.size()) + " >>\nstream\n" + text + "\nendstream");
    }
    b.add(9, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    b.add(10, "<< /Type /XObject /Subtype /Image /Width 128 /Height 128 /ColorSpace /DeviceRGB /BitsPerComponent 8"
              " /Length "
                  + QByteArray::number(noise.size()) + " >>\nstream\n" + noise + "\nendstream");
    return b.build();
}

using savechecks::BoxedWord;
using savechecks::boxedWords;

} // namespace

TEST(KVPDFPageCompositionSheetsTest, ManySheetsWriteEachPageAndSharedObjectOnce)
{
    const QByteArray sourceData = sharedResourcesPdf();
    auto document = KVPDFDocument::documentWithData(sourceData, nullptr);
    ASSERT_TRUE(document && document->pageCount() == 3);
    auto layer = KVPDFDocument::documentWithData(layerPdf(), nullptr);
    ASSERT_TRUE(layer && layer->pageCount() == 1);

    // Two copies of the three pages, each sheet with the layer page placed on it: six sheets.
    std::vector<KVPDFComposedSheet> sheets;
    for (int copy = 0; copy < 2; ++copy)
        for (size_t i = 0; i < 3; ++i) {
            KVPDFComposedSheet sheet;
            // A sheet holds a plain pointer to its page. `document` and `layer` must therefore
            // stay alive until composeSheets has returned.
            sheet.source = document->pageAtIndex(i).get();
            sheet.composition.mediaBox = QRectF(0, 0, 300, 200);
            sheet.composition.transform = QTransform::fromTranslate(50, 50);
            // The layer is given as an open page here, with its data left empty; other tests give
            // PDF bytes and a null page. Moved by (50, 50), the 200 x 100 layer fits inside the
            // 300 x 200 sheet.
            sheet.composition.placed.push_back({layer->pageAtIndex(0).get(), {}, QTransform::fromTranslate(50, 50), {}});
            sheets.push_back(sheet);
        }
    QString error;
    const QByteArray data = KVPDFPageComposer::composeSheets(sheets, &error);
    ASSERT_FALSE(data.isEmpty()) << qPrintable(error);

    QTemporaryDir dir;
    const QString path = write(dir, QStringLiteral("sheets.pdf"), data);
    const ToolResult check = runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), path});
    EXPECT_EQ(check.exitCode, 0) << check.out.toStdString() << check.err.toStdString();
    const ToolResult info = runTool(QStringLiteral("pdfinfo"), {path});
    EXPECT_TRUE(info.out.contains("Pages:           6")) << info.out.toStdString();
    EXPECT_TRUE(info.out.contains("300 x 200 pts")) << info.out.toStdString();
    for (int page = 1; page <= 6; ++page) {
        SCOPED_TRACE(page);
        const QList<BoxedWord> words = boxedWords(path, page);
        QStringList texts;
        for (const BoxedWord &word : words)
            texts << word.text;
        // Pages count from 1 and the sources repeat after three, so page 4 must show Sheet1 again.
        EXPECT_TRUE(texts.contains(QStringLiteral("Sheet%1").arg((page - 1) % 3 + 1))) << texts.join(' ').toStdString();
        EXPECT_TRUE(texts.contains(QStringLiteral("Layer"))) << texts.join(' ').toStdString();
        // The source's words at (20, 40) moved by (50, 50): baseline at 90 from the bottom,
        // 110 from the top of a 200 pt sheet.
        for (const BoxedWord &word : words)
            if (word.text.startsWith(QStringLiteral("Sheet"))) {
                // 20 + 50 gives the left edge. The bottom of a word's box lies below the baseline,
                // by 12 (the font size) times 0.212, so about 112.5 is expected.
                EXPECT_NEAR(word.box.left(), 70, 1);
                EXPECT_NEAR(word.box.bottom(), 110 + 12 * 0.212, 1.5);
            }
    }

    const QJsonObject objects = qpdfObjects(path);
    EXPECT_EQ(qpdfImages(objects).size(), 1) << "the shared picture is written once";
    const QByteArray json = QJsonDocument(objects).toJson(QJsonDocument::Compact);
    // The layer's font is Courier, so it does not enter this count.
    EXPECT_EQ(json.count("\"/BaseFont\":\"/Helvetica\""), 1) << "the shared font is written once";
    // Three page forms and one layer form, however many sheets draw them.
    EXPECT_EQ(json.count("\"/Subtype\":\"/Form\""), 4);
    // A second copy of the picture would add 49152 bytes, far over the 8192 allowed for the page
    // objects and forms, so the limit catches duplication without fixing an exact size.
    EXPECT_LT(data.size(), sourceData.size() + 8 * 1024) << "six sheets are about the source's size";
}

TEST(KVPDFPageCompositionSheetsTest, PlacedLayersDrawInOrderWhereTheirTransformsPutThem)
{
    auto document = KVPDFDocument::documentWithData(sourcePdf(), nullptr);
    ASSERT_TRUE(document);
    KVPDFPageComposition composition;
    composition.mediaBox = QRectF(0, 0, 200, 100);
    // The layer's words (at 5, 80) moved right by 100 and down by 60; a second copy clipped away.
    composition.placed.push_back({nullptr, layerPdf(), QTransform::fromTranslate(100, -60), {}});
    // Courier is 6 pt wide per letter at size 10, so the 11 characters run from x = 5 to 71, well
    // left of a clip that begins at 150.
    composition.placed.push_back({nullptr, layerPdf(), QTransform(), QRectF(150, 0, 50, 50)});
    QString error;
    const QByteArray data = KVPDFPageComposer::compose(document->pageAtIndex(0).get(), composition, &error);
    ASSERT_FALSE(data.isEmpty()) << qPrintable(error);
    QTemporaryDir dir;
    const QString path = write(dir, QStringLiteral("placed.pdf"), data);
    EXPECT_EQ(runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), path}).exitCode, 0);
    const QImage image = popplerRender(path, 72);
    ASSERT_EQ(image.size(), QSize(200, 100));
    // The first placement's text is near (105, 80 - 60 = 20 up), so 80 down; the second one's
    // is outside its clip and leaves the top-left corner white.
    int dark = 0;
    // Covers the rows just above the moved baseline at 80. The source's own text has its baseline
    // at 60 down and the square ends at x = 40, so dark pixels here come from the placed layer.
    for (int x = 105; x < 160; ++x)
        for (int y = 70; y < 82; ++y)
            dark += image.pixelColor(x, y).lightness() < 128;
    EXPECT_GT(dark, 10);
    // The area where the second copy would appear without its clip, with its baseline at 20 down.
    // ASSERT stops at the first wrong pixel instead of reporting up to 660 of them.
    for (int x = 5; x < 60; ++x)
        for (int y = 10; y < 22; ++y)
            ASSERT_EQ(image.pixelColor(x, y), QColor(Qt::white)) << x << "," << y;
    // The stream draws the source, then the layers in the order given.
    const QByteArray json = QJsonDocument(qpdfObjects(path)).toJson(QJsonDocument::Compact);
    // Works because the page has a single content stream. An array of streams would not match and
    // would stop the test at the next line.
    const auto contents = QRegularExpression(QStringLiteral("\"/Contents\":\"(\\d+) 0 R\"")).match(QString::fromUtf8(json));
    ASSERT_TRUE(contents.hasMatch());
    // The stream data is decoded first, so the operators can be searched as plain text even if the
    // stream was compressed.
    const ToolResult stream = runTool(QStringLiteral("qpdf"), {QStringLiteral("--show-object=") + contents.captured(1),
                                                               QStringLiteral("--filtered-stream-data"), path});
    const qsizetype source = stream.out.indexOf("/Source Do");
    const qsizetype first = stream.out.indexOf("/Placed1 Do");
    const qsizetype second = stream.out.indexOf("/Placed2 Do");
    // indexOf gives -1 for a missing name. Requiring the first position to be 0 or more and each
    // next one to be larger rules that out for all three.
    EXPECT_TRUE(source >= 0 && source < first && first < second) << stream.out.toStdString();
}

TEST(KVPDFPageCompositionSheetsTest, ABadSheetFailsTheJobAndIsNamed)
{
    auto document = KVPDFDocument::documentWithData(sourcePdf(), nullptr);
    ASSERT_TRUE(document);
    KVPDFComposedSheet good{document->pageAtIndex(0).get(), {}};
    good.composition.mediaBox = QRectF(0, 0, 200, 100);
    // The bad sheets are copies of a sheet that works, each with one faulty placement, so the
    // message can be traced to that placement.
    KVPDFComposedSheet badLayer = good;
    badLayer.composition.placed.push_back({nullptr, "not a PDF at all", QTransform(), {}});
    KVPDFComposedSheet singular = good;
    singular.composition.placed.push_back({document->pageAtIndex(0).get(), {}, QTransform::fromScale(0, 1), {}});
    const struct {
        const char *name;
        std::vector<KVPDFComposedSheet> sheets;
        QString reason;
    } cases[] = {
        {"no sheets", {}, QStringLiteral("there are no sheets")},
        {"placed data not a PDF", {good, badLayer}, QStringLiteral("sheet 2: a placed layer is not a PDF with a page")},
        {"placed transform singular", {singular}, QStringLiteral("sheet 1: a placed layer's transform or clip is not usable")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        // One bad sheet yields no data at all, even when a good sheet comes before it. The sheet
        // number in the message counts from 1, so the second entry of the list is "sheet 2".
        EXPECT_TRUE(KVPDFPageComposer::composeSheets(c.sheets, &error).isEmpty());
        EXPECT_EQ(error, c.reason);
    }
}

namespace {

// Pages drawing two content streams ("Alpha", "Beta") under resources that are shared, their
// own, or written in the page; the key of each page says what it is made of.
QByteArray repeatedContentPdf(const QList<QByteArray> &pageKeys)
{
    // Pages are numbered from 100 up, clear of the fixed objects, which end at 30. The list of
    // pages can grow without collisions.
    PdfBuilder b;
    QByteArray kids;
    for (int i = 0; i < pageKeys.size(); ++i)
        kids += QByteArray::number(100 + i) + " 0 R ";
    b.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.add(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pageKeys.size()) + " >>");
    // Each stream has its own BT and ET and sets its own position, so the two can be joined in
    // either order and the words stay where they are.
    const QByteArray alpha = "BT /F1 12 Tf 20 40 Td (Alpha) Tj ET";
    const QByteArray beta = "BT /F1 12 Tf 20 60 Td (Beta) Tj ET";
    b.add(10, "<< /Length " + QByteArray::number(alpha.size()) + " >>\nstream\n" + alpha + "\nendstream");
    b.add(11, "<< /Length " + QByteArray::number(beta.size()) + " >>\nstream\n" + beta + "\nendstream");
    b.add(20, "<< /Font << /F1 30 0 R >> >>");
    // Equal to object 20 in content but a separate object. Pages that use it test that forms are
    // matched by the resource object and not by comparing what it holds.
    b.add(21, "<< /Font << /F1 30 0 R >> >>");
    b.add(30, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    for (int i = 0; i < pageKeys.size(); ++i)
        b.add(100 + i, "<< /Type /Page /Parent 2 0 R " + pageKeys[i] + " >>");
    return b.build();
}

} // namespace

TEST(KVPDFPageCompositionSheetsTest, PagesOfTheSameContentAndResourcesShareOneForm)
{
    const QByteArray box = "/MediaBox [0 0 200 100] ";
    const QByteArray shared = "/Resources 20 0 R ";
    struct Page {
        QByteArray keys;
        const char *words;
    };
    const Page pages[] = {
        {box + shared + "/Contents 10 0 R", "Alpha"},                                // form A
        {box + shared + "/Contents 11 0 R", "Beta"},                                 // form B
        {box + shared + "/Contents 10 0 R", "Alpha"},                                // A again
        {box + "/Resources 21 0 R /Contents 10 0 R", "Alpha"},                       // other resources: own
        {box + "/Resources << /Font << /F1 30 0 R >> >> /Contents 10 0 R", "Alpha"}, // in the page: own
        {box + "/Resources << /Font << /F1 30 0 R >> >> /Contents 10 0 R", "Alpha"}, // and again own
        {box + shared + "/Contents [10 0 R 11 0 R]", "Beta Alpha"},                  // form C
        {box + shared + "/Contents [10 0 R 11 0 R]", "Beta Alpha"},                  // C again
        {box + shared + "/Contents [11 0 R 10 0 R]", "Beta Alpha"},                  // other order: own
        {"/MediaBox [0 0 150 100] " + shared + "/Contents 10 0 R", "Alpha"},         // other box: own
        {box + "/CropBox [0 0 200 100] " + shared + "/Contents 10 0 R", "Alpha"},    // same box shown: A
    };
    // Rows 1, 3 and 11 share A, row 2 has B, and rows 7 and 8 share C. Rows 4, 5, 6, 9 and 10 each
    // have a form of their own, which makes 3 + 5 = 8. A new row above has to be counted here as
    // well.
    const int distinctForms = 8;
    QList<QByteArray> keys;
    for (const Page &page : pages)
        keys << page.keys;
    auto document = KVPDFDocument::documentWithData(repeatedContentPdf(keys), nullptr);
    ASSERT_TRUE(document && document->pageCount() == std::size(pages));

    // Each sheet moves its page by its own offset, so a shared form must not share placements.
    std::vector<KVPDFComposedSheet> sheets;
    for (size_t i = 0; i < std::size(pages); ++i) {
        KVPDFComposedSheet sheet;
        sheet.source = document->pageAtIndex(i).get();
        sheet.composition.mediaBox = QRectF(0, 0, 300, 200);
        sheet.composition.transform = QTransform::fromTranslate(10.0 * double(i), 50);
        sheets.push_back(sheet);
    }
    QString error;
    const QByteArray data = KVPDFPageComposer::composeSheets(sheets, &error);
    ASSERT_FALSE(data.isEmpty()) << qPrintable(error);
    QTemporaryDir dir;
    const QString path = write(dir, QStringLiteral("repeated.pdf"), data);
    const ToolResult check = runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), path});
    EXPECT_EQ(check.exitCode, 0) << check.out.toStdString() << check.err.toStdString();

    const QByteArray json = QJsonDocument(qpdfObjects(path)).toJson(QJsonDocument::Compact);
    // Fails in both directions: a higher count means that equal pages were not shared, a lower one
    // that pages which differ were merged.
    EXPECT_EQ(json.count("\"/Subtype\":\"/Form\""), distinctForms) << json.toStdString();
    for (size_t i = 0; i < std::size(pages); ++i) {
        SCOPED_TRACE(i + 1);
        const QList<BoxedWord> words = boxedWords(path, int(i) + 1);
        QStringList texts;
        for (const BoxedWord &word : words) {
            texts << word.text;
            // Both words start at x = 20 in their streams, so on sheet i, counted from 0, they
            // start at 20 + 10i; the last sheet has them at 120. Had a shared form carried its
            // first placement along, later sheets would miss this.
            EXPECT_NEAR(word.box.left(), 20 + 10.0 * double(i), 1) << word.text.toStdString();
        }
        // The order in which words are extracted is not under test, so both lists are sorted.
        // Comparing whole lists still catches a word that is missing or drawn twice.
        texts.sort();
        QStringList expected = QString::fromLatin1(pages[i].words).split(' ');
        expected.sort();
        EXPECT_EQ(texts, expected);
    }
}
