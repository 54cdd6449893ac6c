/*
 * Checks the renderer by its output. A renderer gets a frame and at most one source (image, PDF
 * data, imprint, text view, stroke or page), then any transform, imaged size, colour and line
 * settings, and is asked to draw last. PDF bytes go through a temporary file to command-line tools
 * or to a poppler rendering whose pixels are examined, while drawInto paints straight into a
 * bitmap. Page space has y upward and picture rows run downward, so a point near the frame's top
 * lands in a low row. The base image drawer is static state shared by renderers, so the test that
 * installs one also removes it.
 */
#include "JXPDFImageRenderer.h"

#include "KVPDFDocument.h"
#include "KVPDFImprint.h"
#include "KVRTF.h"
#include "support/PdfStructure.h"
#include "support/ImageCompare.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QPainter>
#include <QPolygonF>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Writing to a name used before replaces that file, which lets loops reuse one name as long as
// each result is read before the next write. The QFile closes when the function returns, so the
// bytes are on disk before a tool opens the path.
QString write(const QTemporaryDir &dir, const QString &name, const QByteArray &data)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    // An EXPECT, because gtest's fatal assertions only compile in functions that return void.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
    return path;
}

// The default 300 x 200 is wider than high, so a quarter turn shows up as swapped page sides;
// tests that turn it repeat this size in their own numbers.
QImage redImage(QSize size = QSize(300, 200))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::red);
    return image;
}

// The PDF of an image source drawn at its own size.
QByteArray imagePdf(const QImage &image, const QColor &color = QColor(), double imagedHeight = 0)
{
    JXPDFImageRenderer renderer(QRectF(QPointF(), image.size()));
    renderer.setImage(image, QPointF());
    // Zero means the imaged size is left unset. A negative height is passed on as it is, which is
    // how the flip case is made.
    if (imagedHeight != 0)
        renderer.setImagedSize(QSizeF(image.width(), imagedHeight));
    // A default QColor is invalid, so callers that give no colour leave the renderer's own setting
    // untouched.
    if (color.isValid())
        renderer.setColor(color);
    return renderer.pdfDataInsideRect(renderer.bounds());
}

// Re-renders `previous` (a one-page PDF of `size`) turned by `degrees` about its lower-left
// corner, into the bounding box of the turned box, as an imprint re-renders itself.
QByteArray turnedPdf(const QByteArray &previous, QSizeF size, double degrees, QRectF *turnedBox)
{
    // QTransform turns (x, y) by 90 degrees into (-y, x). A 300 x 200 page then covers x from -200
    // to 0 and y from 0 to 300, so the box is (-200, 0, 200, 300) and the origin is moved by (200,
    // 0) to bring the turned page back inside it.
    const QTransform turn = QTransform().rotate(degrees);
    const QRectF box = turn.mapRect(QRectF(QPointF(), size));
    JXPDFImageRenderer renderer(box);
    renderer.setPDFImage(previous, QPointF());
    renderer.setTransform(turn);
    renderer.translateOriginToPoint(-box.topLeft());
    // The imaged size is that of the page before the turn; the box, which is larger at slanted
    // angles, only sets the frame.
    renderer.setImagedSize(size);
    *turnedBox = box;
    return renderer.pdfDataInsideRect(box);
}

// Splits at mid grey, so an antialiased edge pixel counts as dark only when it is more than about
// half covered by black.
bool isDark(QRgb pixel) { return qGray(pixel) < 128; }

// How well the red pixels of `image` (72 dpi, page `box` of page space) cover `size` turned by
// `degrees` about the origin.
double turnedRectangleIoU(const QImage &image, const QRectF &box, QSizeF size, double degrees)
{
    // The expected shape is a polygon, not a bounding box, since at slanted angles the box has
    // empty corners that would count as covered.
    return redIoU(image, box, QTransform().rotate(degrees).map(QPolygonF(QRectF(QPointF(), size))));
}

// A stand-in for the stroke imprint: one horizontal line across its box, 2 points wide.
class LineStandIn : public JXRendererStrokeSource {
public:
    // Returns the bare path bounds without the pen's width, so half of a line lying on the edge
    // falls outside them.
    QRectF boundsForPaths(const QList<QPainterPath> &paths, double) const override
    {
        QRectF bounds;
        for (const QPainterPath &path : paths)
            bounds |= path.boundingRect();
        return bounds;
    }
    QRectF bounds() const override { return QRectF(0, 0, 100, 100); }
    void drawInternal(QPainter &painter, const QList<QPainterPath> &paths, double lineScale) override
    {
        // Multiplying by lineScale cancels the scaling of the painter's transform, so the line
        // stays 2 points wide on the page. The flat cap ends the line exactly at its end points.
        painter.setPen(QPen(Qt::black, 2 * lineScale, Qt::SolidLine, Qt::FlatCap));
        for (const QPainterPath &path : paths)
            painter.drawPath(path);
    }
};

// The run of dark pixels through `column` of `image` that covers row `row`.
int darkRunThrough(const QImage &image, int column, int row)
{
    int top = row, bottom = row;
    while (top > 0 && isDark(image.pixel(column, top - 1)))
        --top;
    while (bottom + 1 < image.height() && isDark(image.pixel(column, bottom + 1)))
        ++bottom;
    // The two loops look only at the neighbours of the row, so they can run even when the row
    // itself is light; this check turns that case into 0. With dark rows 196 to 203 and row 200
    // asked for, top is 196, bottom is 203 and the result is 8.
    return isDark(image.pixel(column, row)) ? bottom - top + 1 : 0;
}

} // namespace

TEST(JXPDFImageRendererTest, NoSourceGivesAnEmptyPageOfTheFrame)
{
    QTemporaryDir dir;
    JXPDFImageRenderer renderer(QRectF(0, 0, 123.5, 45.25));
    const QString path = write(dir, QStringLiteral("empty.pdf"), renderer.pdfDataInsideRect(renderer.bounds()));
    EXPECT_EQ(runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), path}).exitCode, 0);
    EXPECT_TRUE(runTool(QStringLiteral("pdfinfo"), {path}).out.contains("123.5 x 45.25 pts"));
    // At 72 dpi one pixel is one point. The fatal assertion in the loop stops at the first pixel
    // that isn't white instead of reporting thousands.
    const QImage image = popplerRender(path, 72);
    ASSERT_FALSE(image.isNull());
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ASSERT_EQ(image.pixel(x, y), qRgb(255, 255, 255));
    // A rectangle without width gives no bytes at all, unlike a missing source, which still gives
    // a valid blank page.
    EXPECT_TRUE(JXPDFImageRenderer(QRectF(0, 0, 10, 10)).pdfDataInsideRect(QRectF(0, 0, 0, 10)).isEmpty());
}

TEST(JXPDFImageRendererTest, ImageSourceBecomesOneLosslessImageOfItsSize)
{
    QTemporaryDir dir;
    const QString path = write(dir, QStringLiteral("image.pdf"), imagePdf(redImage()));
    EXPECT_EQ(runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), path}).exitCode, 0);
    EXPECT_TRUE(runTool(QStringLiteral("pdfinfo"), {path}).out.contains("300 x 200 pts"));
    const QStringList list = QString::fromUtf8(runTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), path}).out)
                                 .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(list.size(), 3) << list.join(QLatin1Char('\n')).toStdString(); // two header lines, one image
    // pdfimages lists page, num, type, width, height, color, comp, bpc and enc in that order, so
    // columns 3 and 4 are the pixel size and column 8 is the encoding.
    const QStringList columns = list.at(2).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    EXPECT_EQ(columns.at(3), QStringLiteral("300"));
    EXPECT_EQ(columns.at(4), QStringLiteral("200"));
    EXPECT_NE(columns.at(8), QStringLiteral("jpeg"));
}

TEST(JXPDFImageRendererTest, DrawnSourceOnAPageOfFractionalSizeKeepsItsTopEdge)
{
    // The red band lies along the frame's top edge; a page set to whole points below it would
    // move it down or cut it.
    QImage band(1, 1, QImage::Format_RGB32);
    // A single pixel stretched to 60.5 x 10 points, from y 30.25 to 40.25, which is exactly the
    // top of the frame.
    band.fill(Qt::red);
    JXPDFImageRenderer renderer(QRectF(0, 0, 60.5, 40.25));
    renderer.setImage(band, QPointF(0, 30.25));
    renderer.setImagedSize(QSizeF(60.5, 10));
    QTemporaryDir dir;
    const QString path = write(dir, QStringLiteral("fraction.pdf"), renderer.pdfDataInsideRect(renderer.bounds()));
    EXPECT_EQ(runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), path}).exitCode, 0);
    EXPECT_TRUE(runTool(QStringLiteral("pdfinfo"), {path}).out.contains("60.5 x 40.25 pts"));
    const QImage drawn = popplerRender(path, 288);
    // 288 dpi is 4 pixels a point, which makes both fractional sides whole: 60.5 x 4 = 242 and
    // 40.25 x 4 = 161. The 10-point band fills rows 0 to 39, so rows 1 and 38 test just inside its
    // edges and row 43 lies a little below it.
    ASSERT_EQ(drawn.size(), QSize(242, 161));
    EXPECT_TRUE(isRed(drawn.pixel(100, 1)));
    EXPECT_TRUE(isRed(drawn.pixel(100, 38)));
    EXPECT_FALSE(isRed(drawn.pixel(100, 43)));
}

TEST(JXPDFImageRendererTest, ImageFlipAndOpacity)
{
    // Top half red, bottom half blue, as the image's rows run.
    QImage image(40, 40, QImage::Format_RGB32);
    image.fill(Qt::blue);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x)
            image.setPixel(x, y, qRgb(255, 0, 0));
    QTemporaryDir dir;
    struct Case {
        const char *name;
        QColor color;
        double imagedHeight;
        QRgb top;
        QRgb bottom;
    };
    // Only the colour's alpha matters for an image: the black in the opaque case must not tint it.
    // Alpha 128 is 128/255, about 0.502, so red over white keeps red at 255 and leaves green and
    // blue at 255 x 0.498, about 127.
    const Case cases[] = {
        {"upright", QColor(), 40, qRgb(255, 0, 0), qRgb(0, 0, 255)},
        {"negative height flips", QColor(), -40, qRgb(0, 0, 255), qRgb(255, 0, 0)},
        {"opaque colour draws fully", QColor(0, 0, 0, 255), 40, qRgb(255, 0, 0), qRgb(0, 0, 255)},
        {"alpha 0.5 draws half", QColor(0, 0, 0, 128), 40, qRgb(255, 127, 127), qRgb(127, 127, 255)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QImage drawn = popplerRender(write(dir, QStringLiteral("case.pdf"), imagePdf(image, c.color, c.imagedHeight)), 72);
        ASSERT_EQ(drawn.size(), QSize(40, 40));
        // Rows 10 and 30 are the middles of the two halves, well away from the seam where colours
        // could blend. The tolerance of 3 allows for rounding of the alpha.
        for (auto [pixel, expected] : {std::pair{drawn.pixel(20, 10), c.top}, std::pair{drawn.pixel(20, 30), c.bottom}}) {
            EXPECT_NEAR(qRed(pixel), qRed(expected), 3);
            EXPECT_NEAR(qGreen(pixel), qGreen(expected), 3);
            EXPECT_NEAR(qBlue(pixel), qBlue(expected), 3);
        }
    }
}

TEST(JXPDFImageRendererTest, TextFrameSitsInsideAndAOneLengthDashRepeats)
{
    QTemporaryDir dir;
    QTextDocument text;
    struct Case {
        const char *name;
        QList<qreal> pattern;
        // Whether light pixels must appear along the middle of the top line; a solid line must
        // have none.
        bool gapsOnTheTopEdge;
    };
    const Case cases[] = {{"solid", {}, false}, {"one-entry dash repeats, as PDF reads it", {3}, true}, {"zeros draw solid", {0, 0}, false}, {"two-entry dash", {6, 6}, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        JXPDFImageRenderer renderer(QRectF(0, 0, 100, 60));
        renderer.setTextView(&text, QPointF(), QPointF());
        renderer.setColor(Qt::black);
        renderer.setStrokeWidth(4);
        renderer.setPatternArray(c.pattern);
        // 288 dpi: 4 pixels a point.
        const QImage drawn = popplerRender(write(dir, QStringLiteral("frame.pdf"), renderer.pdfDataInsideRect(renderer.bounds())), 288);
        ASSERT_EQ(drawn.size(), QSize(400, 240));
        // The 4-point line lies wholly inside: from the edge to 4 points in, then white (a
        // dashed line somewhere along the edge).
        int depth = 0;
        // A single column could fall into a dash gap, so the deepest run over 100 columns (25
        // points) is taken; the gaps here are at most 6 points, or 24 pixels. The 4-point line
        // gives 4 x 4 = 16 rows, 0 to 15, and row 17 must be white.
        for (int x = 150; x < 250; ++x)
            depth = std::max(depth, darkRunThrough(drawn, x, 0));
        EXPECT_EQ(depth, 16);
        EXPECT_FALSE(isDark(drawn.pixel(200, 17)));
        int gaps = 0;
        // Row 8 is the middle of the line. The first and last 20 columns are left out because the
        // frame's vertical sides, 16 pixels wide, would be dark there.
        for (int x = 20; x < 380; ++x)
            gaps += !isDark(drawn.pixel(x, 8));
        EXPECT_EQ(gaps > 0, c.gapsOnTheTopEdge) << gaps;
    }
}

TEST(JXPDFImageRendererTest, StrokeLineScaleKeepsTheWidthInPoints)
{
    struct Case {
        const char *name;
        QTransform transform;
        double lineScale;
    };
    // The expected values follow one over the square root of the determinant. Scaling by 2 and
    // stretching 4 by 1 both have determinant 4, giving 1/2, and a turn has 1. A singular
    // transform has 0, which must fall back to 1 instead of dividing by zero.
    const Case cases[] = {
        {"identity", QTransform(), 1.0},
        {"turned 30 degrees", QTransform().rotate(30), 1.0},
        {"turned 45 degrees", QTransform().rotate(45), 1.0},
        {"scaled by 2", QTransform::fromScale(2, 2), 0.5},
        {"stretched 4 by 1", QTransform::fromScale(4, 1), 0.5},
        {"singular", QTransform::fromScale(0, 1), 1.0},
    };
    for (const Case &c : cases) {
        JXPDFImageRenderer renderer(QRectF(0, 0, 10, 10));
        renderer.setTransform(c.transform);
        EXPECT_NEAR(renderer.lineScale(), c.lineScale, 1e-12) << c.name;
    }

    LineStandIn stroke;
    QPainterPath line;
    line.moveTo(0, 50);
    line.lineTo(100, 50);
    QPainterPath corner;
    // This square's outline runs along the frame's edges, so it makes the paths' bounds fill the
    // frame without touching the pixels measured in the middle.
    corner.addRect(0, 0, 100, 100);
    JXPDFImageRenderer renderer(QRectF(0, 0, 100, 100));
    renderer.setStroke(&stroke, {corner, line}, QPointF());
    QTemporaryDir dir;
    const QImage drawn = popplerRender(write(dir, QStringLiteral("stroke.pdf"), renderer.pdfDataInsideRect(renderer.bounds())), 288);
    ASSERT_EQ(drawn.size(), QSize(400, 400));
    // The line at y 50 covers 49 to 51 points, which is rows 196 to 203 at 4 pixels a point.
    EXPECT_EQ(darkRunThrough(drawn, 200, 200), 8);
}

TEST(JXPDFImageRendererTest, TurnedImageStaysOneImageAndMatchesTheTurnedRectangle)
{
    QTemporaryDir dir;
    const QSizeF size(300, 200);
    const QByteArray first = imagePdf(redImage());
    QRectF box;
    const QString turned = write(dir, QStringLiteral("turned.pdf"), turnedPdf(first, size, 30, &box));
    EXPECT_EQ(runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), turned}).exitCode, 0);
    const QImage drawn = popplerRender(turned, 72);
    // The drawing covers partly covered pixels too.
    EXPECT_EQ(drawn.size(), QSize(int(std::ceil(box.width())), int(std::ceil(box.height()))));
    EXPECT_GT(turnedRectangleIoU(drawn, box, size, 30), 0.98);

    // Each re-rendering starts from the first one with the total turn, so nothing nests.
    QString last;
    for (int step = 1; step <= 9; ++step) {
        // Each call overwrites box, so after the loop it belongs to the 90 degree step, the one
        // checked below.
        last = write(dir, QStringLiteral("step%1.pdf").arg(step), turnedPdf(first, size, 10 * step, &box));
        EXPECT_EQ(runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), last}).exitCode, 0);
    }
    const QJsonObject objects = qpdfObjects(last);
    EXPECT_EQ(qpdfImages(objects).size(), 1);
    // Nesting of 1 shows that the earlier page is wrapped as a single form; feeding each result
    // into the next step would add a level every time.
    EXPECT_EQ(qpdfFormNesting(objects), 1);
    EXPECT_TRUE(runTool(QStringLiteral("pdfinfo"), {last}).out.contains("200 x 300 pts"));
    EXPECT_GT(turnedRectangleIoU(popplerRender(last, 72), box, size, 90), 0.98);
}

TEST(JXPDFImageRendererTest, TextSourceKeepsItsTextWhenRenderedAgainTurned)
{
    QTemporaryDir dir;
    QTextDocument text;
    text.setPlainText(QStringLiteral("Hello, wörld"));
    const QSizeF size = text.size();
    JXPDFImageRenderer renderer(QRectF(QPointF(), size));
    renderer.setTextView(&text, QPointF(), QPointF());
    const QByteArray first = renderer.pdfDataInsideRect(renderer.bounds());
    const QString firstPath = write(dir, QStringLiteral("text.pdf"), first);
    EXPECT_TRUE(QString::fromUtf8(runTool(QStringLiteral("pdftotext"), {firstPath, QStringLiteral("-")}).out).contains(QStringLiteral("Hello, wörld")));

    QRectF box;
    const QString turned = write(dir, QStringLiteral("turned.pdf"), turnedPdf(first, size, 30, &box));
    EXPECT_EQ(runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), turned}).exitCode, 0);
    // The raw option keeps the text in content stream order, so the slanted line isn't broken up
    // by pdftotext's layout analysis.
    const QString again = QString::fromUtf8(runTool(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), turned, QStringLiteral("-")}).out);
    EXPECT_TRUE(again.contains(QStringLiteral("Hello, wörld"))) << again.toStdString();
}

TEST(JXPDFImageRendererTest, PDFSourcesThatDoNotOpenDrawAnEmptyPage)
{
    QTemporaryDir dir;
    JXPDFImageRenderer renderer(QRectF(0, 0, 50, 40));
    // This data starts like a PDF but holds no objects, while the imprint below gets bytes without
    // even the header. Both must still give a page of the frame's size.
    renderer.setPDFImage("%PDF-1.4 nothing else", QPointF());
    const QString path = write(dir, QStringLiteral("broken.pdf"), renderer.pdfDataInsideRect(renderer.bounds()));
    EXPECT_EQ(runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), path}).exitCode, 0);
    EXPECT_TRUE(runTool(QStringLiteral("pdfinfo"), {path}).out.contains("50 x 40 pts"));

    auto imprint = KVPDFImprint::imprintWithData("not a PDF", QPointF());
    JXPDFImageRenderer fromImprint(QRectF(0, 0, 50, 40));
    fromImprint.setPDFImprint(imprint.get(), QPointF());
    EXPECT_TRUE(runTool(QStringLiteral("pdfinfo"), {write(dir, QStringLiteral("imprint.pdf"), fromImprint.pdfDataInsideRect(fromImprint.bounds()))})
                    .out.contains("50 x 40 pts"));
}

TEST(JXPDFImageRendererTest, PainterOutputDrawsTheSameSources)
{
    // An engine imprint of the red image, drawn turned a quarter into a 200 x 300 bitmap.
    auto imprint = KVPDFImprint::imprintWithData(imagePdf(redImage()), QPointF());
    // The box of a 300 x 200 page turned by 90 degrees about the origin, written out by hand; the
    // steps below match those of turnedPdf.
    const QRectF box(-200, 0, 200, 300);
    JXPDFImageRenderer renderer(box);
    renderer.setPDFImprint(imprint.get(), QPointF());
    renderer.setTransform(QTransform().rotate(90));
    renderer.translateOriginToPoint(-box.topLeft());
    renderer.setImagedSize(QSizeF(300, 200));
    QImage bitmap(200, 300, QImage::Format_RGB32);
    bitmap.fill(Qt::white);
    {
        // The inner scope ends the painter before the bitmap's pixels are read.
        QPainter painter(&bitmap);
        renderer.drawInto(painter, box);
    }
    EXPECT_GT(turnedRectangleIoU(bitmap, box, QSizeF(300, 200), 90), 0.98);

    // The application page's base image comes from the installed drawer.
    int calls = 0;
    // The lambda holds calls by reference and the drawer is static, so it has to be removed before
    // this test returns or a later page drawing would write to a dead variable.
    JXPDFImageRenderer::setBaseImageDrawer([&calls](QPainter &painter, JXFolivoPage *, double scale, JXPDFImager *) {
        ++calls;
        EXPECT_EQ(scale, 2.0);
        painter.fillRect(QRectF(0, 0, 10, 10), Qt::red);
    });
    JXPDFImageRenderer pageRenderer(QRectF(0, 0, 20, 20));
    // The address of calls merely fills the page argument, which the drawer above ignores and
    // never dereferences. The scale of 2.0 must reach the drawer unchanged.
    pageRenderer.setJXPDFPage(reinterpret_cast<JXFolivoPage *>(&calls), 2.0, nullptr);
    QImage pageBitmap(20, 20, QImage::Format_RGB32);
    pageBitmap.fill(Qt::white);
    {
        QPainter painter(&pageBitmap);
        pageRenderer.drawInto(painter, pageRenderer.bounds());
    }
    JXPDFImageRenderer::setBaseImageDrawer({});
    EXPECT_EQ(calls, 1);
    // y grows upward: the drawer's square at the origin shows at the bitmap's bottom left.
    EXPECT_TRUE(isRed(pageBitmap.pixel(5, 15)));
    // Row 5 is 15 points up, above the 10-point square; it would be red if the page were drawn
    // with y downward.
    EXPECT_FALSE(isRed(pageBitmap.pixel(5, 5)));
}

// Text drawn again as before may come back from the writer's earlier page: each drawing still
// gets its own, however little it differs from the one before (a colour, a letter, the spacing,
// the frame).
TEST(JXPDFImageRendererTest, TextDrawnAgainGivesItsOwnPageHoweverLikeTheLast)
{
    QTemporaryDir dir;
    struct Variant {
        const char *name;
        QString text;
        QColor color;
        double spacing;
        double frame;
    };
    const Variant variants[] = {
        {"plain", QStringLiteral("Hello"), Qt::black, 0, 0},
        {"another colour", QStringLiteral("Hello"), Qt::red, 0, 0},
        {"another letter", QStringLiteral("Hellp"), Qt::black, 0, 0},
        {"wider spacing", QStringLiteral("Hello"), Qt::black, 3, 0},
        {"a frame", QStringLiteral("Hello"), Qt::black, 0, 2},
    };
    // Each call makes a new document and a new renderer, so anything reused from an earlier
    // drawing is kept outside both.
    const auto render = [&](const Variant &v) {
        // The face, its size and the spacing as the text view takes them: from the characters'
        // format (it reads no document default font and no letter spacing of a QFont).
        QTextDocument text;
        QTextCharFormat format;
        format.setFontFamilies(QStringList{QStringLiteral("DejaVu Sans")});
        format.setFontPointSize(14);
        format.setForeground(v.color);
        if (v.spacing != 0)
            format.setProperty(kvrtf::kKernProperty, v.spacing);
        QTextCursor(&text).insertText(v.text, format);
        JXPDFImageRenderer renderer(QRectF(0, 0, 120, 40));
        renderer.setTextView(&text, QPointF(), QPointF(4, 4));
        renderer.setReusesWrittenText(true);
        // Without a frame neither colour nor width is set, so the black given here can't affect
        // the variants that differ only in their text.
        if (v.frame > 0) {
            renderer.setColor(Qt::black);
            renderer.setStrokeWidth(v.frame);
        }
        return popplerRender(write(dir, QStringLiteral("text.pdf"), renderer.pdfDataInsideRect(renderer.bounds())), 144);
    };
    std::vector<QImage> first;
    for (const Variant &v : variants)
        first.push_back(render(v));
    for (size_t i = 0; i < first.size(); ++i) {
        SCOPED_TRACE(variants[i].name);
        ASSERT_FALSE(first[i].isNull());
        // Compares each picture with those before it, so each pair is tested once; a page wrongly
        // reused would make two of them equal.
        for (size_t j = 0; j < i; ++j)
            EXPECT_NE(first[i], first[j]) << "drawn as " << variants[j].name;
    }
    // Again, last first, so each one follows a drawing unlike it.
    for (size_t i = first.size(); i-- > 0;) {
        SCOPED_TRACE(variants[i].name);
        // Exact equality is wanted: a reused page must match the first drawing pixel for pixel.
        // The loop tests i before lowering it, so it covers 4 down to 0 without the unsigned index
        // wrapping.
        EXPECT_EQ(render(variants[i]), first[i]);
    }
}
