// The process's copy buffer, its markers, what it renders for other programs, the renderer
// behind it and the clipboard data that renders only on request.
#include "JXFolivoCopyBuffer.h"

#include "JXFolivoDocument.h"
#include "JXFolivoImprint.h"
#include "JXFolivoLazyMimeData.h"
#include "JXFolivoPage.h"
#include "JXFolivoPasteboardTypes.h"
#include "JXFolivoTextImprint.h"
#include "JXPDFRenderer.h"
#include "KVBitmap.h"
#include "KVImageRep.h"
#include "KVRTF.h"
#include "JXImprintFixtures.h"
#include "support/KVPDFSaveChecks.h"
#include "support/PdfBuilder.h"
#include "support/PdfStreamText.h"
#include "support/TestSupport.h"

#include <QImage>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>
#include <QUuid>

#include <gtest/gtest.h>

using namespace savechecks;
namespace types = JXFolivoPasteboardTypes;

namespace {

// Two Letter pages whose content shows "Inside" at (150, 150) and "Outside" at (400, 600).
QByteArray textPages()
{
    // Objects 10 and 12 are named here before they are added below. Both pages share the one
    // content stream, so each shows both words.
    PdfBuilder builder =
        PdfBuilder::withPages(2, "/MediaBox [0 0 612 792] /Resources << /Font << /F1 10 0 R >> >> /Contents 12 0 R");
    builder.add(10, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    // Each word has its own BT and ET, because Td moves from the current line's start: in a single
    // text object the second word would land at (550, 750).
    builder.add(12, pdfStream("", "BT /F1 12 Tf 150 150 Td (Inside) Tj ET BT /F1 12 Tf 400 600 Td (Outside) Tj ET"));
    return builder.build();
}

std::shared_ptr<JXFolivoDocument> openDocument(const QByteArray &data)
{
    // An assertion that returns cannot be used in a function with a result, so a document that
    // fails to load is noted and still handed back.
    auto document = std::make_shared<JXFolivoDocument>();
    EXPECT_TRUE(document->readFromData(data, JXFolivoDocument::pdfTypeName()));
    return document;
}

QImage solid(int width, int height, QColor color)
{
    QImage image(width, height, QImage::Format_RGB888);
    image.fill(color);
    // 2835 dots per metre is 72 per inch, one pixel to a point. An image of 20 by 10 pixels placed
    // by its resolution is thus 20 by 10 points, which the pixel positions below count on.
    image.setDotsPerMeterX(2835);
    image.setDotsPerMeterY(2835);
    return image;
}

QString written(const QTemporaryDir &dir, const QString &name, const QByteArray &data)
{
    // Empty data is noted under the file's name before any tool sees it, so a render that gave
    // nothing is told apart from a tool's complaint about the file.
    EXPECT_FALSE(data.isEmpty()) << name.toStdString();
    return writeFile(dir, name, data);
}

// The buffer is given copies so that the originals stay on their pages. The order is kept.
std::vector<std::shared_ptr<JXFolivoImprint>> copiesOf(const std::vector<std::shared_ptr<JXFolivoImprint>> &imprints)
{
    std::vector<std::shared_ptr<JXFolivoImprint>> copies;
    for (const auto &imprint : imprints)
        copies.push_back(imprint->copy());
    return copies;
}

} // namespace

TEST(JXFolivoCopyBufferTest, OnlyTheCurrentCopysMarkerOfThisInstanceIsCurrent)
{
    // One buffer serves the whole process, so what a test leaves in it is still there for the
    // next. Each test that uses it fills it before reading.
    JXFolivoCopyBuffer &buffer = JXFolivoCopyBuffer::shared();
    auto document = openDocument(PdfBuilder::withPages(1).build());
    JXFolivoPage &page = *document->pages()[0];
    auto image = fixtures::imageOn(page, solid(10, 10, Qt::blue), QPointF(50, 50));

    // The same image is copied twice on purpose: equal contents must still give two different
    // markers.
    buffer.setImprints(document, {image->copy()});
    const QByteArray older = buffer.markerData();
    buffer.setImprints(document, {image->copy()});
    const QByteArray current = buffer.markerData();
    // Only the instance's ID differs from the current marker. If the marker did not contain that
    // ID, nothing would be replaced, the case would still count as current and the test would
    // fail.
    QByteArray foreign = current;
    foreign.replace(JXFolivoCopyBuffer::instanceID(), QUuid::createUuid().toByteArray(QUuid::WithoutBraces));

    // The last case is one byte short, so a comparison that accepts a matching beginning is
    // caught.
    const struct {
        const char *name;
        QByteArray marker;
        bool current;
    } cases[] = {
        {"this copy", current, true},
        {"an older copy of this instance", older, false},
        {"another running instance", foreign, false},
        {"garbage", QByteArrayLiteral("\x01\xff garbage"), false},
        {"nothing", QByteArray(), false},
        {"a prefix of the marker", current.left(current.size() - 1), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(buffer.isCurrentMarker(c.marker), c.current);
    }
    // A copy of text or of a rectangle empties the buffer: no marker stands for it.
    buffer.clear();
    // Whatever markerData() gives for an empty buffer, it must not pass as current.
    EXPECT_FALSE(buffer.isCurrentMarker(buffer.markerData()));
    EXPECT_TRUE(buffer.dataForType(types::pdf()).isEmpty());
}

TEST(JXFolivoCopyBufferTest, CopiedObjectsOutliveTheirDocumentAndPasteAsFreshCopies)
{
    JXFolivoCopyBuffer &buffer = JXFolivoCopyBuffer::shared();
    // Watches the document without owning it, so expired() tells whether anyone else still does.
    std::weak_ptr<JXFolivoDocument> gone;
    {
        // The document lives in a block of its own. After the closing brace this test holds
        // neither it nor its page, and only the buffer can keep it alive.
        auto document = openDocument(PdfBuilder::withPages(1).build());
        gone = document;
        JXFolivoPage &page = *document->pages()[0];
        auto box = fixtures::textBox(page, QStringLiteral("Kept after close"), QRectF(100, 500, 200, 40), QColor(200, 0, 0));
        buffer.setImprints(document, {box->copy()});
    }
    // The buffer holds the source document: its objects' data stays alive with it.
    EXPECT_FALSE(gone.expired());
    // Held without it too: the copies keep their own data.
    buffer.setImprints(nullptr, buffer.imprints());
    // Also shows that the copies do not own the document themselves, or it would still be alive
    // here.
    EXPECT_TRUE(gone.expired());

    const auto first = buffer.freshImprintCopies();
    const auto second = buffer.freshImprintCopies();
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    // Two pastes must not share an object with each other or with the buffer, or editing one
    // pasted object would change the others.
    EXPECT_NE(first[0], second[0]);
    EXPECT_NE(first[0], buffer.imprints()[0]);
    // A fresh copy sits on no page, ready to be put on whichever page receives the paste.
    EXPECT_EQ(first[0]->page(), nullptr);

    QTemporaryDir dir;
    // Rendered after the source document is gone, so the text can only come from the copies.
    const QString pdf = written(dir, QStringLiteral("kept.pdf"), buffer.dataForType(types::pdf()));
    EXPECT_TRUE(pdftotextPages(pdf).join(QString()).contains(QStringLiteral("Kept after close")));
}

TEST(JXFolivoCopyBufferTest, OneTextBoxGivesItsWholeTextAsRTFAndPlainText)
{
    auto document = openDocument(PdfBuilder::withPages(1).build());
    JXFolivoPage &page = *document->pages()[0];
    // The letters outside ASCII test the encodings: the plain text is read as UTF-8, the RTF
    // through its own reader.
    const QString string = QStringLiteral("Grüße, two words");
    auto box = fixtures::textBox(page, string, QRectF(100, 500, 200, 40), QColor(200, 0, 0));
    JXFolivoCopyBuffer &buffer = JXFolivoCopyBuffer::shared();
    buffer.setImprints(document, {box->copy()});

    EXPECT_EQ(QString::fromUtf8(buffer.dataForType(types::string())), string);
    QTextDocument read;
    const QByteArray rtf = buffer.dataForType(types::rtf());
    // Checked first, so that the reader is not given something that is no RTF at all. Afterwards
    // the text is compared and not the bytes, which leaves the writer free in its formatting and
    // escapes.
    ASSERT_TRUE(rtf.startsWith("{\\rtf"));
    EXPECT_TRUE(kvrtf::read(rtf, read).complete);
    EXPECT_EQ(read.toPlainText(), string);
    EXPECT_TRUE(buffer.dataForType(types::postScript()).isEmpty());

    // Two objects have no text of their own for other programs.
    auto image = fixtures::imageOn(page, solid(10, 10, Qt::blue), QPointF(50, 50));
    buffer.setImprints(document, copiesOf({box, image}));
    EXPECT_TRUE(buffer.dataForType(types::rtf()).isEmpty());
    EXPECT_TRUE(buffer.dataForType(types::string()).isEmpty());
}

TEST(JXFolivoCopyBufferTest, ObjectsOfTwoPagesRenderOnOnePageOfTheirUnionWithTextKeptAsText)
{
    auto document = openDocument(textPages());
    JXFolivoPage &first = *document->pages()[0];
    JXFolivoPage &second = *document->pages()[1];
    auto left = fixtures::textBox(first, QStringLiteral("Alpha"), QRectF(100, 100, 120, 30), QColor(200, 0, 0));
    // On the other page, but measured in the same coordinates: the union treats the objects as if
    // both pages lay on top of each other.
    auto right = fixtures::textBox(second, QStringLiteral("Omega"), QRectF(400, 500, 120, 30), QColor(200, 0, 0));
    auto image = fixtures::imageOn(first, solid(20, 10, Qt::red), QPointF(300, 300));
    JXFolivoCopyBuffer &buffer = JXFolivoCopyBuffer::shared();
    buffer.setImprints(document, copiesOf({left, right, image}));
    // Boxes that keep their given rectangles make this 420 by 430, from (100, 100) to (520, 530).
    // It is asked of the buffer, so the checks below follow the bounds the objects really have.
    const QRectF rect = buffer.imprintsBounds();

    QTemporaryDir dir;
    const QString pdf = written(dir, QStringLiteral("objects.pdf"), buffer.dataForType(types::pdf()));
    EXPECT_EQ(qpdfCheck(pdf).exitCode, 0) << qpdfCheck(pdf).out.toStdString();
    EXPECT_EQ(pdfinfoPages(pdf), 1);
    // arg() prints a double without trailing zeros, 420 and not 420.0, to match the tool's text.
    EXPECT_EQ(pdfinfoField(pdf, QStringLiteral("Page size")), QStringLiteral("%1 x %2 pts").arg(rect.width()).arg(rect.height()));
    const QString text = pdftotextPages(pdf).join(QString());
    EXPECT_TRUE(text.contains(QStringLiteral("Alpha")) && text.contains(QStringLiteral("Omega"))) << text.toStdString();
    // Only the objects: the pages' own text is not part of a copy of objects.
    EXPECT_FALSE(text.contains(QStringLiteral("Inside"))) << text.toStdString();

    // TIFF: the same union as pixels, one per point, the image where it lies.
    const QImage tiff = QImage::fromData(buffer.dataForType(types::tiff()), "TIFF");
    ASSERT_FALSE(tiff.isNull());
    // Rounded up, so a broken point at the edge still gets its pixel: 420.5 points need 421.
    EXPECT_EQ(tiff.size(), QSize(int(std::ceil(rect.width())), int(std::ceil(rect.height()))));
    // The middle of the image, (310, 305) on the page. Pixel rows count down from the top, and
    // bottom() is the larger y, the upper edge on the page. A union from (100, 100) to (520, 530)
    // makes this pixel (210, 225).
    const QPoint red(int(310 - rect.left()), int(rect.bottom() - 305));
    EXPECT_EQ(tiff.pixelColor(red).red(), 255);
    EXPECT_EQ(tiff.pixelColor(red).green(), 0);
}

TEST(JXFolivoCopyBufferTest, CopiedPagesGiveEveryPageAsPDFAndNoTIFF)
{
    auto source = openDocument(textPages());
    // Only the second page gets a box, so finding it on the second page of the result also shows
    // that the pages kept their order.
    fixtures::textBox(*source->pages()[1], QStringLiteral("Boxed"), QRectF(100, 100, 120, 30), QColor(200, 0, 0));
    auto copy = std::shared_ptr<JXFolivoDocument>(source->documentCopyWithPages(source->pages()));
    JXFolivoCopyBuffer &buffer = JXFolivoCopyBuffer::shared();
    // The pages are the copy's own and not the source's, so the document and the pages handed over
    // belong together.
    buffer.setPages(copy, copy->pages());

    QTemporaryDir dir;
    const QString pdf = written(dir, QStringLiteral("pages.pdf"), buffer.dataForType(types::pdf()));
    EXPECT_EQ(qpdfCheck(pdf).exitCode, 0);
    const QStringList pages = pdftotextPages(pdf);
    // Both pages are indexed next, so a wrong count has to stop the test here.
    ASSERT_EQ(pages.size(), 2);
    EXPECT_TRUE(pages[0].contains(QStringLiteral("Outside")));
    EXPECT_TRUE(pages[1].contains(QStringLiteral("Boxed")));
    EXPECT_TRUE(buffer.dataForType(types::tiff()).isEmpty());
    // Keeps the copied document from staying in the shared buffer after this test.
    buffer.clear();
}

TEST(JXPDFRendererTest, RectangleOfAPageGivesAPageOfItsSizeWithTheObjectsInIt)
{
    auto document = openDocument(textPages());
    JXFolivoPage &page = *document->pages()[0];
    fixtures::textBox(page, QStringLiteral("Within"), QRectF(120, 200, 120, 30), QColor(200, 0, 0));
    fixtures::textBox(page, QStringLiteral("Beyond"), QRectF(420, 650, 120, 30), QColor(200, 0, 0));

    QTemporaryDir dir;
    const struct {
        const char *name;
        bool imprints;
        QStringList found;
        QStringList absent;
    } cases[] = {
        {"with imprints", true, {"Inside", "Within"}, {"Outside", "Beyond"}},
        {"without imprints", false, {"Inside"}, {"Within", "Outside", "Beyond"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Covers 100 to 300 both ways. "Inside" at (150, 150) and the box from (120, 200) to (240,
        // 230) lie in it; "Outside" at (400, 600) and the box at (420, 650) do not.
        const QRectF rect(100, 100, 200, 200);
        JXPDFRenderer renderer(QRectF(QPointF(0, 0), rect.size()));
        renderer.setPages({document->pages()[0]});
        renderer.setDrawImprints(c.imprints);
        renderer.setCropToBounds(true);
        // The bounds were set up at the origin. Moving the origin by (-100, -100) shifts them to
        // start at (100, 100), which the next check confirms, and puts the rectangle's corner at
        // the corner of the new page.
        renderer.translateOriginToPoint(-rect.topLeft());
        EXPECT_EQ(renderer.bounds(), rect);
        const QString pdf = written(dir, QString::fromLatin1(c.name) + ".pdf", renderer.dataWithPDFInsideRect(rect));
        EXPECT_EQ(qpdfCheck(pdf).exitCode, 0);
        EXPECT_EQ(pdfinfoField(pdf, QStringLiteral("Page size")), QStringLiteral("200 x 200 pts"));
        const QString text = pdftotextPages(pdf).join(QString());
        for (const QString &word : c.found)
            EXPECT_TRUE(text.contains(word)) << word.toStdString() << " in " << text.toStdString();
        for (const QString &word : c.absent)
            EXPECT_FALSE(text.contains(word)) << word.toStdString() << " in " << text.toStdString();
    }
    // The page's own data with imprints goes the same way.
    const QString part = written(dir, QStringLiteral("part.pdf"), page.PDFdataInRect(QRectF(100, 100, 200, 200), true));
    EXPECT_TRUE(pdftotextPages(part).join(QString()).contains(QStringLiteral("Within")));
    // The source page keeps its objects, untouched.
    EXPECT_EQ(page.imprints().size(), 2u);
    // Rendering moves the origin of the output, and none of that may reach the page's own objects.
    EXPECT_EQ(page.imprints()[0]->bounds(), QRectF(120, 200, 120, 30));
}

TEST(JXPDFRendererTest, ObjectsGoOnOnePageWhereTheyLieAndPagesOnePageEach)
{
    auto document = openDocument(textPages());
    JXFolivoPage &page = *document->pages()[0];
    auto alpha = fixtures::textBox(page, QStringLiteral("Alpha"), QRectF(120, 200, 120, 30));
    auto omega = fixtures::textBox(page, QStringLiteral("Omega"), QRectF(300, 420, 120, 30));
    auto picture = fixtures::pictureOn(page, solid(40, 30, Qt::red), QPointF(200, 300));
    // From (100, 150) to (500, 550), large enough for all three objects. The two offsets differ,
    // so swapping x and y would show.
    const QRectF rect(100, 150, 400, 400);
    JXPDFRenderer renderer(QRectF(QPointF(0, 0), rect.size()));
    renderer.setImprints({alpha, omega, picture});
    renderer.translateOriginToPoint(-rect.topLeft());
    // However many objects there are, they share one page, unlike pages, which get one each.
    EXPECT_EQ(renderer.pageCount(), 1u);

    QTemporaryDir dir;
    const QString pdf = written(dir, QStringLiteral("objects.pdf"), renderer.dataWithPDFInsideRect(rect));
    EXPECT_EQ(qpdfCheck(pdf).exitCode, 0);
    EXPECT_EQ(pdfinfoPages(pdf), 1);
    EXPECT_EQ(pdfinfoField(pdf, QStringLiteral("Page size")), QStringLiteral("400 x 400 pts"));
    const QList<BoxedWord> words = boxedWords(pdf, 1);
    QStringList texts;
    QRectF a, o;
    // Every word that is not "Alpha" lands in the second box. That is harmless, because the exact
    // list of words is asserted before either box is used.
    for (const BoxedWord &word : words) {
        texts << word.text;
        (word.text == QLatin1String("Alpha") ? a : o) = word.box;
    }
    // Sorted so that the tool's reading order does not matter. The comparison is with the whole
    // list, so "Inside" or "Outside" from the page below would fail it.
    texts.sort();
    ASSERT_EQ(texts, (QStringList{QStringLiteral("Alpha"), QStringLiteral("Omega")})) << "no page under the objects";
    // Moved by the rectangle's origin together: the words keep their distance from each other
    // and from the rectangle's corner.
    EXPECT_NEAR(o.left() - a.left(), 180, 1);
    // These boxes measure down from the top of the page, so the word that lies higher has the
    // smaller top: 420 - 200 = 220.
    EXPECT_NEAR(a.top() - o.top(), 220, 1);
    // The box starts at 120 - 100 = 20. The word may begin up to 10 points further in, which
    // leaves room for a text inset, and half a point is allowed for rounding.
    EXPECT_GE(a.left(), 20 - 0.5);
    EXPECT_LT(a.left(), 30);
    // The picture keeps its stream: one image, where it lies; nothing else is pixels.
    const QStringList images = QString::fromUtf8(runTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf}).out)
                                   .split('\n', Qt::SkipEmptyParts);
    // The tool prints two heading lines and then one line for each image, so three lines mean
    // exactly one image.
    EXPECT_EQ(images.size(), 3) << images.join('\n').toStdString();
    const std::vector<QImage> pixels = renderGray(pdf, dir.filePath(QStringLiteral("pixels")));
    ASSERT_EQ(pixels.size(), 1u);
    // The middle of the picture at one pixel per point: x is 120, and y counted from the top is
    // 400 - 150 - 15 = 235. Red turns into a dark grey under 128, while bare page would be near
    // white.
    EXPECT_LT(qGray(pixels[0].pixel(200 - 100 + 20, 400 - (300 - 150) - 15)), 128);

    JXPDFRenderer pages(QRectF(QPointF(0, 0), page.bounds().size()));
    pages.setPages(document->pages());
    // The same document given as pages and not as objects: the count must agree with the pages in
    // the written file.
    EXPECT_EQ(pages.pageCount(), 2u);
    const QString both = written(dir, QStringLiteral("pages.pdf"), pages.dataWithPDFInsideRect(document->bounds()));
    EXPECT_EQ(pdfinfoPages(both), 2);
}

TEST(JXPDFRendererTest, NothingToRenderGivesNoData)
{
    // Comparisons with it are false, so a test for "zero or less" does not notice it. The case
    // below has it only in x, with a proper size, so looking at the size alone would let it
    // through.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    auto document = openDocument(PdfBuilder::withPages(1).build());
    const struct {
        const char *name;
        bool imprints;
        QRectF rect;
    } cases[] = {
        {"no imprints", true, QRectF(0, 0, 100, 100)},
        {"no pages", false, QRectF(0, 0, 100, 100)},
        {"empty rectangle", false, QRectF(0, 0, 0, 100)},
        {"rectangle not a number", false, QRectF(nan, 0, 100, 100)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        JXPDFRenderer renderer(c.rect);
        // An empty list of objects is set explicitly, while "no pages" calls neither setter. That
        // case is picked by its name, so renaming it would change what it tests. The other two
        // have a page to draw and fail by their rectangle alone.
        if (c.imprints)
            renderer.setImprints({});
        else if (std::string(c.name) != "no pages")
            renderer.setPages(document->pages());
        EXPECT_TRUE(renderer.dataWithPDFInsideRect(c.rect).isEmpty());
    }
}

TEST(JXFolivoLazyMimeDataTest, EachFormatIsRenderedOnceOnlyWhenAskedFor)
{
    // Declared before the data, which keeps a callback that refers to it: the list is destroyed
    // after its user.
    QStringList asked;
    JXFolivoLazyMimeData data({types::pdf(), types::imprints(), types::tiff()}, [&asked](const QString &format) {
        asked << format;
        // TIFF stands for a render that gives nothing, to see whether an empty result is
        // remembered like any other.
        return format == types::tiff() ? QByteArray() : format.toUtf8();
    });
    // The type is already in the list given above, so storing its data must not list it a second
    // time.
    data.setData(types::imprints(), QByteArrayLiteral("marker"));

    EXPECT_EQ(data.formats(), (QStringList{types::pdf(), types::imprints(), types::tiff()}));
    // An offered format counts as present before it is rendered, even this one, whose data will
    // turn out empty.
    EXPECT_TRUE(data.hasFormat(types::tiff()));
    EXPECT_FALSE(data.hasFormat(types::rtf()));
    EXPECT_TRUE(asked.isEmpty()) << "listing and testing formats renders nothing";

    EXPECT_EQ(data.data(types::imprints()), QByteArrayLiteral("marker"));
    EXPECT_TRUE(asked.isEmpty()) << "data given at once is not rendered";
    EXPECT_EQ(data.data(types::pdf()), types::pdf().toUtf8());
    EXPECT_EQ(data.data(types::pdf()), types::pdf().toUtf8());
    // Asked twice like the PDF: the empty answer must not start a second render.
    EXPECT_TRUE(data.data(types::tiff()).isEmpty());
    EXPECT_TRUE(data.data(types::tiff()).isEmpty());
    // A format that was not offered gives nothing, and the callback is not asked for it.
    EXPECT_TRUE(data.data(types::rtf()).isEmpty());
    // A clipboard manager asking for everything again costs nothing more.
    for (const QString &format : data.formats())
        data.data(format);
    // The whole record in order: one render each for PDF and TIFF, none for the marker given at
    // once or for the RTF that was not offered.
    EXPECT_EQ(asked, (QStringList{types::pdf(), types::tiff()}));
}
