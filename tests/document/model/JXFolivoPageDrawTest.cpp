// A page drawn into a bitmap as the document view draws it: the base page's cache at each scale
// and match mode, the imprint bitmaps placed on device pixels, form widgets left to their
// imprints, and a page turned since it was read drawn turned.
#include "JXFolivoDocument.h"
#include "JXFolivoImprint.h"
#include "JXFolivoPage.h"
#include "JXOpenedDocument.h"
#include "JXPDFImager.h"
#include "KVImageRep.h"
#include "KVPDFDocument.h"
#include "KVPDFPage.h"
#include "KVPDFImprint.h"
#include "KVPDFServices.h"
#include "support/ImageCompare.h"
#include "support/ImagerServices.h"
#include "support/PdfBuilder.h"
#include "support/PdfStructure.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

// One red square (100, 100)-(200, 200) drawn by the page content.
QByteArray redSquarePage(const QByteArray &pageKeys = "/MediaBox [0 0 300 400]")
{
    PdfBuilder b = PdfBuilder::withPages(1, pageKeys + " /Contents 4 0 R");
    const QByteArray content = "1 0 0 rg 100 100 100 100 re f";
    b.add(4, "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream");
    return b.build();
}

// A bitmap of the page at `scale` and a painter in the page's coordinates (y up) over it, as the
// view sets one up.
struct PageCanvas {
    QImage image;
    PageCanvas(const JXFolivoPage &page, double scale, QPointF offset = {})
        : image(int(std::ceil(page.bounds().width() * scale)) + 4, int(std::ceil(page.bounds().height() * scale)) + 4,
                QImage::Format_ARGB32_Premultiplied)
    {
        image.fill(Qt::gray);
        m_offset = offset;
        m_height = page.bounds().height();
        m_scale = scale;
    }
    void draw(JXFolivoPage &page, int match, const QRectF *rect = nullptr)
    {
        QPainter painter(&image);
        painter.setTransform(transform());
        page.setDrawWithMatch(match);
        page.drawIn(painter, false, float(m_scale), rect ? rect : &all(page));
        page.setDrawWithMatch(0);
    }
    QTransform transform() const
    {
        return QTransform::fromScale(m_scale, -m_scale) * QTransform::fromTranslate(m_offset.x(), m_offset.y() + m_height * m_scale);
    }
    const QRectF &all(const JXFolivoPage &page)
    {
        m_all = QRectF(QPointF(0, 0), page.bounds().size());
        return m_all;
    }
    // The colour at page point p.
    QColor at(QPointF p) const
    {
        const QPointF pixel = transform().map(p);
        return image.pixelColor(int(pixel.x()), int(pixel.y()));
    }

private:
    QPointF m_offset;
    double m_height = 0;
    double m_scale = 1;
    QRectF m_all;
};

bool isRedColor(const QColor &c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; }

class JXFolivoPageDrawTest : public testing::Test {
protected:
    KVPDFServices::Installer m_services{imagerServices()};
};

} // namespace

TEST_F(JXFolivoPageDrawTest, TheBasePageRendersOncePerScaleAndStretchesWhileTheMatchModeAllows)
{
    auto document = documentFromData(redSquarePage());
    ASSERT_TRUE(document);
    JXFolivoPage &page = *document->pages()[0];
    page.fullyCache(true);
    struct Step {
        const char *what;
        double scale;
        int match;
        int renders, stretched; // counts after the step
        bool red;               // the square shows (a white page while zooming shows nothing)
    } steps[] = {
        {"zooming, nothing cached yet: plain white", 1.0, -1, 0, 0, false},
        {"first drawing at 1", 1.0, 1, 1, 0, true},
        {"again at 1", 1.0, 1, 1, 0, true},
        {"at 2 with the match asked", 2.0, 1, 2, 0, true},
        {"back at 1, resting: the larger cache stretched", 1.0, 0, 2, 1, true},
        {"at 3 while zooming: stretched", 3.0, -1, 2, 2, true},
        {"at 3, resting, the cache smaller: rendered", 3.0, 0, 3, 2, true},
        {"at 3 once more", 3.0, 1, 3, 2, true},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        PageCanvas canvas(page, step.scale);
        canvas.draw(page, step.match);
        EXPECT_EQ(page.drawCounters().baseRenders, step.renders);
        EXPECT_EQ(page.drawCounters().baseStretched, step.stretched);
        EXPECT_EQ(isRedColor(canvas.at({150, 150})), step.red);
        EXPECT_EQ(canvas.at({50, 50}), QColor(Qt::white));
    }
    // The view's pass lets the cache go with the page out of view; the next drawing renders.
    page.fullyCache(false);
    EXPECT_FALSE(page.hasPageCache());
    PageCanvas canvas(page, 3.0);
    canvas.draw(page, 1);
    EXPECT_EQ(page.drawCounters().baseRenders, 4);
}

TEST_F(JXFolivoPageDrawTest, APageTooLargeToCacheRendersOnlyWhatTheDeviceShows)
{
    // 14,400 points square at scale 1 would be 207 million pixels.
    auto document = documentFromData(redSquarePage("/MediaBox [0 0 14400 14400]"));
    ASSERT_TRUE(document);
    JXFolivoPage &page = *document->pages()[0];
    QImage image(400, 300, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::gray);
    for (int pass = 1; pass <= 2; ++pass) {
        QPainter painter(&image);
        // The lower-left corner of the page at the device's lower-left corner.
        painter.setTransform(QTransform::fromScale(1, -1) * QTransform::fromTranslate(0, 300));
        page.setDrawWithMatch(1);
        const QRectF part(0, 0, 400, 300);
        page.drawIn(painter, false, 1.0f, &part);
        EXPECT_FALSE(page.hasPageCache());
        EXPECT_EQ(page.drawCounters().baseRenders, pass);
    }
    EXPECT_TRUE(isRedColor(image.pixelColor(150, 300 - 150)));
    EXPECT_EQ(image.pixelColor(50, 300 - 50), QColor(Qt::white));
}

TEST_F(JXFolivoPageDrawTest, AnImprintAtAFractionalPlaceDrawsTheSameFromItsBitmapAsDirectly)
{
    auto document = documentFromData(PdfBuilder::withPages(1, "/MediaBox [0 0 300 300]").build());
    ASSERT_TRUE(document);
    JXFolivoPage &page = *document->pages()[0];
    // A red 40 × 30 image imprint at x = 100.7, and one reaching past the page's left edge.
    PdfBuilder look = PdfBuilder::withPages(1, "/MediaBox [0 0 40 30] /Contents 4 0 R");
    const QByteArray content = "1 0 0 rg 0 0 40 30 re f";
    look.add(4, "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream");
    for (QPointF origin : {QPointF(100.7, 50.3), QPointF(-10.4, 120.6)}) {
        auto record = KVPDFImprint::imprintWithData(look.build(), origin);
        record->setSize({40, 30});
        auto imprint = JXFolivoImprint::imprintWith(record, &page);
        ASSERT_TRUE(imprint);
        page.insertImprint(imprint, page.imprints().size());
    }
    ASSERT_EQ(page.imprints().size(), 2u);

    const double zoom = 8.0;
    QImage cached(2400, 2400, QImage::Format_ARGB32_Premultiplied), direct = cached;
    cached.fill(Qt::white);
    direct.fill(Qt::white);
    const QTransform toDevice = QTransform::fromScale(zoom, -zoom) * QTransform::fromTranslate(0.25, 2400);
    {
        QPainter painter(&cached);
        painter.setTransform(toDevice);
        for (const auto &imprint : page.imprints())
            page.cacheImprint(*imprint, painter, float(zoom));
    }
    {
        QPainter painter(&direct);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setTransform(toDevice);
        for (const auto &imprint : page.imprints())
            imprint->drawIn(painter);
    }
    EXPECT_EQ(page.drawCounters().imprintBitmaps, 2);
    // The right edge of the first and the left of the second are whole: the red reaches as far.
    const int rightEdge = int(std::floor((100.7 + 40) * zoom + 0.25)) - 1;
    EXPECT_TRUE(isRedColor(cached.pixelColor(rightEdge, 2400 - int(60 * zoom))));
    EXPECT_TRUE(isRedColor(cached.pixelColor(1, 2400 - int(130 * zoom))));
    EXPECT_LT(meanDifference(cached, direct, 0), 0.05);

    // The same place and zoom again: the bitmaps serve; a whole-pixel scroll keeps them too.
    {
        QPainter painter(&cached);
        painter.setTransform(toDevice * QTransform::fromTranslate(-37, 12));
        for (const auto &imprint : page.imprints())
            page.cacheImprint(*imprint, painter, float(zoom));
    }
    EXPECT_EQ(page.drawCounters().imprintBitmaps, 2);
    // Another zoom makes new ones; a change of the imprint lets its bitmap go.
    {
        QPainter painter(&cached);
        painter.setTransform(QTransform::fromScale(2, -2) * QTransform::fromTranslate(0, 2400));
        for (const auto &imprint : page.imprints())
            page.cacheImprint(*imprint, painter, 2.0f);
    }
    EXPECT_EQ(page.drawCounters().imprintBitmaps, 4);
    page.releaseCachedImprint(page.imprints()[0].get());
    {
        QPainter painter(&cached);
        painter.setTransform(QTransform::fromScale(2, -2) * QTransform::fromTranslate(0, 2400));
        for (const auto &imprint : page.imprints())
            page.cacheImprint(*imprint, painter, 2.0f);
    }
    EXPECT_EQ(page.drawCounters().imprintBitmaps, 5);
}

TEST_F(JXFolivoPageDrawTest, TwoProxiesOfOneImageShareABitmap)
{
    // The page content draws one image XObject twice, the same size.
    PdfBuilder b = PdfBuilder::withPages(1, "/MediaBox [0 0 300 300] /Contents 4 0 R /Resources << /XObject << /Im1 5 0 R >> >>");
    const QByteArray content = "q 60 0 0 40 10 10 cm /Im1 Do Q q 60 0 0 40 150 200 cm /Im1 Do Q";
    b.add(4, "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream");
    b.add(5, "<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Length 12 >>\n"
             "stream\n" + QByteArray::fromHex("ff00000000ff000000ffffffff") .left(12) + "\nendstream");
    auto document = documentFromData(b.build());
    ASSERT_TRUE(document);
    JXFolivoPage &page = *document->pages()[0];
    int proxies = 0;
    for (const auto &imprint : page.imprints())
        proxies += imprint->className() == QLatin1String("JXFolivoProxyImageImprint");
    ASSERT_EQ(proxies, 2);
    PageCanvas canvas(page, 1.0);
    canvas.draw(page, 1);
    EXPECT_EQ(page.drawCounters().imprintBitmaps, 1);
}

TEST_F(JXFolivoPageDrawTest, FormWidgetsAreLeftOutOfTheBaseAndDrawnOnceByTheirImprints)
{
    // A widget whose appearance is a blue box, and a page with a red square of its own.
    PdfBuilder b = PdfBuilder::withPages(1, "/MediaBox [0 0 300 400] /Contents 4 0 R /Annots [6 0 R 7 0 R]");
    b.add(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [6 0 R] >> >>");
    const QByteArray content = "1 0 0 rg 100 100 100 100 re f";
    b.add(4, "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream");
    const QByteArray look = "0 0 1 rg 0 0 80 20 re f";
    b.add(5, "<< /Type /XObject /Subtype /Form /BBox [0 0 80 20] /Length " + QByteArray::number(look.size())
                 + " >>\nstream\n" + look + "\nendstream");
    b.add(6, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (Name) /Rect [20 300 100 320] /F 4 /AP << /N 5 0 R >> /P 3 0 R >>");
    // A second widget outside the form's field tree: hidden all the same.
    b.add(7, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (Other) /Rect [200 300 280 320] /F 4 /AP << /N 5 0 R >> /P 3 0 R >>");
    auto document = documentFromData(b.build());
    ASSERT_TRUE(document);
    JXFolivoPage &page = *document->pages()[0];

    // The base alone.
    QImage base(300, 400, QImage::Format_ARGB32_Premultiplied);
    base.fill(Qt::white);
    {
        QPainter painter(&base);
        painter.setTransform(QTransform::fromScale(1, -1) * QTransform::fromTranslate(0, 400));
        page.drawPageOnlyScale(painter, 1.0f);
    }
    EXPECT_TRUE(isRedColor(base.pixelColor(150, 250)));
    EXPECT_EQ(base.pixelColor(60, 90), QColor(Qt::white)); // where the widgets are
    EXPECT_EQ(base.pixelColor(240, 90), QColor(Qt::white));

    // Base and imprints: the widget once, from its imprint.
    PageCanvas canvas(page, 1.0);
    canvas.draw(page, 1);
    for (QPointF centre : {QPointF(60, 310), QPointF(240, 310)}) {
        const QColor field = canvas.at(centre);
        EXPECT_TRUE(field.blue() > 200 && field.red() < 60) << field.name().toStdString();
    }
    EXPECT_TRUE(isRedColor(canvas.at({150, 150})));
}

TEST_F(JXFolivoPageDrawTest, APageTurnedSinceItWasReadDrawsAsAFileSavedTurned)
{
    // An asymmetric page: a red square near the lower left of a portrait page.
    auto turned = documentFromData(redSquarePage("/MediaBox [0 0 300 400] /CropBox [10 20 290 390]"));
    ASSERT_TRUE(turned);
    JXFolivoPage &page = *turned->pages()[0];
    page.rotatePage(90);
    ASSERT_EQ(page.rotation(), 270u);
    auto saved = documentFromData(redSquarePage("/MediaBox [0 0 300 400] /CropBox [10 20 290 390] /Rotate 270"));
    ASSERT_TRUE(saved);
    JXFolivoPage &reference = *saved->pages()[0];
    ASSERT_EQ(page.bounds(), reference.bounds());

    PageCanvas a(page, 1.5), b(reference, 1.5);
    a.draw(page, 1);
    b.draw(reference, 1);
    EXPECT_LT(meanDifference(a.image, b.image), 0.5);

    // The page bitmap of export and text recognition follows the turn too.
    const QImage exported = JXFolivoPage::imageForKVPDFPage(page.pdfPage(), page.bounds(), {}, JXPageBitmapOptions{32, 72});
    const QImage expected =
        JXFolivoPage::imageForKVPDFPage(reference.pdfPage(), reference.bounds(), {}, JXPageBitmapOptions{32, 72});
    ASSERT_FALSE(exported.isNull());
    EXPECT_EQ(exported.size(), expected.size());
    EXPECT_LT(meanDifference(exported, expected), 0.5);
}

// A placed page turned by its own /Rotate or cut to its crop box, kept as its own bytes, shows
// in the saved file where and as the screen showed it, and the file read back puts it in the
// same box and shows it the same.
TEST_F(JXFolivoPageDrawTest, APlacedPageTurnedOrCutShowsInTheSavedFileAsOnTheScreen)
{
    // Blue with a white square off its middle, so that a turn, a shift or a cut shows.
    const QByteArray content = "0 0 1 rg -100 -100 400 300 re f 1 1 1 rg 20 10 15 15 re f";
    // The blue and the white square within it, in pixels.
    struct Marks {
        QRect blue, white;
    };
    const auto marksOf = [](const QImage &image) {
        Marks marks;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QRgb pixel = image.pixel(x, y);
                if (qBlue(pixel) > 200 && qRed(pixel) < 60 && qGreen(pixel) < 60)
                    marks.blue |= QRect(x, y, 1, 1);
            }
        for (int y = marks.blue.top(); y <= marks.blue.bottom(); ++y)
            for (int x = marks.blue.left(); x <= marks.blue.right(); ++x)
                if (qGray(image.pixel(x, y)) > 240)
                    marks.white |= QRect(x, y, 1, 1);
        return marks;
    };
    const auto expectSame = [](const Marks &shown, const Marks &expected, const char *what) {
        for (const auto &[a, b] : {std::pair(shown.blue, expected.blue), std::pair(shown.white, expected.white)}) {
            EXPECT_LE((a.topLeft() - b.topLeft()).manhattanLength(), 1) << what;
            EXPECT_LE((a.bottomRight() - b.bottomRight()).manhattanLength(), 1) << what;
        }
    };
    QTemporaryDir dir;
    for (int rotate : {0, 90, 180, 270})
        for (const QByteArray &crop : {QByteArray(), QByteArray("/CropBox [10 5 70 45]")}) {
            SCOPED_TRACE("/Rotate " + std::to_string(rotate) + " " + crop.toStdString());
            PdfBuilder picture = PdfBuilder::withPages(1, "/MediaBox [0 0 100 50] " + crop + " /Rotate "
                                                              + QByteArray::number(rotate) + " /Contents 9 0 R");
            picture.add(9, "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream");
            auto document = documentFromData(PdfBuilder::withPages(1, "/MediaBox [0 0 300 200]").build());
            ASSERT_TRUE(document);
            JXFolivoPage &page = *document->pages()[0];
            // Placed without being drawn anew, as a move leaves it: its own bytes are saved.
            const JXFolivoImprint::Rerenderer rerenderer = JXFolivoImprint::setRerenderer({});
            const auto placed = JXFolivoImprint::imprintWithImageRep(KVImageRep(KVImageRep::Kind::PDF, picture.build()), &page);
            placed->setXPosition(40);
            placed->setYPosition(60);
            page.insertImprint(placed, 0);
            JXFolivoImprint::setRerenderer(rerenderer);
            ASSERT_EQ(placed->pdfImprint()->document()->pageAtIndex(0)->rotate().value_or(0), rotate);
            const QRectF bounds = placed->bounds();

            PageCanvas screen(page, 1);
            screen.draw(page, 1);
            const Marks before = marksOf(screen.image);
            ASSERT_EQ(before.white.size(), QSize(15, 15));
            ASSERT_EQ(QRectF(before.blue).size(), bounds.size());

            const QString path = dir.filePath(QStringLiteral("placed.pdf"));
            QString error;
            ASSERT_TRUE(document->writeToURL(path, JXFolivoDocument::pdfTypeName(), &error, false)) << error.toStdString();
            expectSame(marksOf(popplerRender(path, 72)), before, "the saved file");

            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            auto reread = documentFromData(file.readAll());
            ASSERT_TRUE(reread);
            JXFolivoPage &back = *reread->pages()[0];
            ASSERT_EQ(back.imprints().size(), 1u);
            EXPECT_EQ(back.imprints()[0]->bounds(), bounds);
            PageCanvas again(back, 1);
            again.draw(back, 1);
            expectSame(marksOf(again.image), before, "read back");
        }
}

TEST(JXFolivoImprintSelection, ARectangleGrowsByTheHandlesReachAtEachZoom)
{
    struct Row {
        float zoom;
        QRectF in, out;
    } rows[] = {
        {1.0f, {10, 20, 100, 50}, {6.5, 16.5, 107.5, 57.5}},
        {2.0f, {10, 20, 100, 50}, {7.75, 17.75, 105, 55}},
        {0.5f, {0, 0, 0, 0}, {-6, -6, 12.5, 12.5}},
        {0.0f, {1, 2, 3, 4}, {1, 2, 3, 4}}, // no zoom: left alone rather than grown without end
    };
    for (const Row &row : rows) {
        const QRectF out = JXFolivoImprint::rectExpandedForSelection(row.in, row.zoom);
        EXPECT_NEAR(out.x(), row.out.x(), 1e-5) << row.zoom;
        EXPECT_NEAR(out.y(), row.out.y(), 1e-5) << row.zoom;
        EXPECT_NEAR(out.width(), row.out.width(), 1e-5) << row.zoom;
        EXPECT_NEAR(out.height(), row.out.height(), 1e-5) << row.zoom;
    }
}

// Real forms: the base page the view caches is the page without its annotations, as pdftoppm
// draws it with -hide-annotations (which leaves out form widgets too).
TEST_F(JXFolivoPageDrawTest, CorpusFormsBaseIsThePageWithoutItsAnnotations)
{
    for (const char *name : {"pdfjs/annotation-choice-widget.pdf", "qpdf/form-filled-by-acrobat.pdf",
                             "pdfjs/annotation-text-widget.pdf", "qpdf/form-fields-and-annotations.pdf"}) {
        SCOPED_TRACE(name);
        const QString path = QDir(corpusDir()).filePath(QString::fromLatin1(name));
        if (!QFile::exists(path))
            GTEST_SKIP() << "no corpus at " << corpusDir().toStdString();
        auto document = std::make_unique<JXFolivoDocument>();
        ASSERT_TRUE(document->readFromFile(path, JXFolivoDocument::pdfTypeName()));
        JXFolivoPage &page = *document->pages()[0];
        const QSizeF size = page.bounds().size();
        QImage base(int(std::ceil(size.width())), int(std::ceil(size.height())), QImage::Format_ARGB32_Premultiplied);
        base.fill(Qt::white);
        {
            QPainter painter(&base);
            painter.setTransform(QTransform::fromScale(1, -1) * QTransform::fromTranslate(0, size.height()));
            page.drawPageOnlyScale(painter, 1.0f);
        }
        QTemporaryDir dir;
        const ToolResult peer = runTool(QStringLiteral("pdftoppm"),
                                        {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-cropbox"),
                                         QStringLiteral("-hide-annotations"), QStringLiteral("-png"), QStringLiteral("-singlefile"),
                                         QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"), path,
                                         dir.filePath(QStringLiteral("base"))});
        ASSERT_EQ(peer.exitCode, 0) << peer.err.toStdString();
        EXPECT_LT(meanDifference(base, QImage(dir.filePath(QStringLiteral("base.png")))), 1.0);
    }
}

namespace {

// A box of one colour ("r g b"), `size` points at `origin`, on `page`'s list at its end.
std::shared_ptr<JXFolivoImprint> colourBox(JXFolivoPage &page, QPointF origin, QSizeF size, const QByteArray &rgb)
{
    PdfBuilder look = PdfBuilder::withPages(1, "/MediaBox [0 0 " + QByteArray::number(size.width()) + " "
                                                   + QByteArray::number(size.height()) + "] /Contents 4 0 R");
    const QByteArray content =
        rgb + " rg 0 0 " + QByteArray::number(size.width()) + " " + QByteArray::number(size.height()) + " re f";
    look.add(4, "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream");
    auto record = KVPDFImprint::imprintWithData(look.build(), origin);
    record->setSize(size);
    auto imprint = JXFolivoImprint::imprintWith(record, &page);
    if (imprint)
        page.insertImprint(imprint, page.imprints().size());
    return imprint;
}

// The largest difference of any channel between two images of one size.
int largestDifference(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return 255;
    int most = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            most = std::max({most, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
        }
    return most;
}

} // namespace

namespace {

// A square of one colour that may multiply what lies under it, as a highlight does, and may
// report a change each time it is drawn, as an empty bordered field does.
class TestSquare : public JXFolivoImprint {
public:
    TestSquare(JXFolivoPage &page, QRectF box, QColor colour, bool multiplies, bool reportsEachDrawing)
        : m_page(page), m_box(box), m_colour(colour), m_multiplies(multiplies), m_reports(reportsEachDrawing)
    {
        initWith(nullptr, &page);
    }
    QRectF bounds() const override { return m_box; }
    QRectF drawnBounds() const override { return m_box; }
    bool canBeCachedForScreen() const override { return false; }
    bool blendsWithPage() const override { return m_multiplies; }
    void drawIn(QPainter &painter) override
    {
        painter.save();
        if (m_multiplies)
            painter.setCompositionMode(QPainter::CompositionMode_Multiply);
        painter.fillRect(m_box, m_colour);
        painter.restore();
        if (m_reports)
            m_page.pageChanged(this, nullptr, nullptr);
    }

private:
    JXFolivoPage &m_page;
    QRectF m_box;
    QColor m_colour;
    bool m_multiplies;
    bool m_reports;
};

} // namespace

TEST_F(JXFolivoPageDrawTest, LivePicturesAreLeftAsideWhereTheyWouldShowOrCostMore)
{
    struct Row {
        const char *what;
        bool multiplies;
        bool reports;
        bool above; // the square lies above the live box in the list
        int madeInThreePasses;
    };
    const Row rows[] = {
        // Drawn onto the transparent picture of what lies above, a multiplying square would
        // cover the red square in its own colour.
        {"a highlight above the live box", true, false, true, 0},
        {"a highlight below the live box", true, false, false, 1},
        {"a square above reporting a change at every drawing", false, true, true, 1},
        {"a square below reporting a change at every drawing", false, true, false, 1},
        {"a plain square above", false, false, true, 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        auto document = documentFromData(redSquarePage());
        ASSERT_TRUE(document);
        JXFolivoPage &page = *document->pages()[0];
        page.fullyCache(true);
        auto live = colourBox(page, {40, 40}, {60, 60}, "0 0 1");
        auto square = std::make_shared<TestSquare>(page, QRectF(90, 90, 80, 80), QColor(255, 255, 0), row.multiplies, row.reports);
        page.insertImprint(square, row.above ? page.imprints().size() : 0);
        const auto draw = [&page] {
            PageCanvas canvas(page, 1.0);
            canvas.draw(page, 1);
            return canvas.image;
        };
        const QImage plain = draw();
        page.setLiveImprints({live});
        const int before = page.drawCounters().livePictures;
        QImage shown;
        for (int pass = 0; pass < 3; ++pass)
            shown = draw();
        EXPECT_EQ(page.drawCounters().livePictures - before, row.madeInThreePasses);
        EXPECT_LE(largestDifference(shown, plain), 2);
    }
}

TEST_F(JXFolivoPageDrawTest, LivePicturesOutlastOnlyChangesOfTheLiveImprints)
{
    // Four overlapping boxes over the red square of the page: the live one has one box below it
    // and two above, so both pictures are in use.
    auto document = documentFromData(redSquarePage());
    ASSERT_TRUE(document);
    JXFolivoPage &page = *document->pages()[0];
    page.fullyCache(true);
    auto below = colourBox(page, {20, 20}, {100, 100}, "0.5 0.5 0.5");
    auto live = colourBox(page, {60, 60}, {80, 80}, "0 0 1");
    auto above = colourBox(page, {100, 100}, {80, 80}, "0 1 0");
    auto apart = colourBox(page, {200, 250}, {60, 60}, "1 1 0");
    ASSERT_TRUE(below && live && above && apart);
    JXImprintList liveSet = {live};

    const auto draw = [&page] {
        PageCanvas canvas(page, 1.0);
        canvas.draw(page, 1);
        return canvas.image;
    };
    page.setLiveImprints(liveSet);
    draw();
    ASSERT_TRUE(page.hasLivePictures());

    struct Row {
        const char *what;
        std::function<void()> change;
        bool madeAgain; // the pictures of the others are made again for the next drawing
    };
    const Row rows[] = {
        {"the live box moves", [&] { live->transform(QTransform::fromTranslate(30, 0)); }, false},
        {"the live box moves under the one above", [&] { live->transform(QTransform::fromTranslate(0, 40)); }, false},
        {"the live box reports a change", [&] { page.pageChanged(live.get(), nullptr, nullptr); }, false},
        {"a box below it moves", [&] { below->transform(QTransform::fromTranslate(-10, 5)); }, true},
        {"a box above it moves", [&] { above->transform(QTransform::fromTranslate(40, 0)); }, true},
        {"a box reports a change in place", [&] { page.releaseCachedImprint(apart.get()); }, true},
        {"a box apart is deleted", [&] { page.removeImprint(apart); }, true},
        {"the deleted box is put back", [&] { page.insertImprint(apart, 1); }, true},
        {"the live box goes to the back",
         [&] {
             page.reorderImprints({live, below, apart, above});
         },
         true},
        {"the live box is deleted",
         [&] {
             page.removeImprint(live);
             liveSet = {};
         },
         false},
        {"the live box is put back on top",
         [&] {
             page.insertImprint(live, page.imprints().size());
             liveSet = {live};
         },
         true},
        {"another box is made live", [&] { liveSet = {above}; }, true},
        {"the page is turned", [&] { page.rotatePage(90); }, true},
        {"the page goes out of view", [&] { page.fullyCache(false); }, true},
        {"nothing is live", [&] { liveSet = {}; }, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        row.change();
        page.setLiveImprints(liveSet);
        const int made = page.drawCounters().livePictures;
        const QImage shown = draw();
        EXPECT_EQ(page.drawCounters().livePictures - made, row.madeAgain ? 1 : 0);
        EXPECT_EQ(page.hasLivePictures(), !liveSet.empty());
        // What the page shows without the pictures, from its base and the imprints' bitmaps.
        page.setLiveImprints({});
        EXPECT_LE(largestDifference(shown, draw()), 2);
        page.setLiveImprints(liveSet);
        draw();
    }
}
