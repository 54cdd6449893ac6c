/*
 * Builds imprints around small PDF drawings and checks what their rendering leaves in the record:
 * its place, size, dictionary and embedded one-page document. The helpers make a red image or a
 * text into PDF data and wrap that in a record, which JXFolivoImprint::imprintWith then adopts.
 * Each test changes the imprint through its points, transforms, colour or appearance, and reads
 * the result back from the record or annotation. Where the file itself matters, the data is
 * written to a temporary directory and judged by qpdf, pdftotext or a Poppler rendering. Counting
 * renderings depends on a process-wide re-renderer hook, which has to be put back after use.
 */
#include "JXFolivoImprint.h"

#include "JXFolivoImprintGeometry.h"
#include "JXFolivoPage.h"
#include "JXPDFImageRenderer.h"
#include "KVPDFAnnotation.h"
#include "KVPDFAnnotationText.h"
#include "KVPDFDocument.h"
#include "KVPDFImprint.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectReference.h"
#include "KVPDFObjectStream.h"
#include "KVPDFPage.h"
#include "support/PdfBuilder.h"
#include "support/PdfStructure.h"
#include "support/ImageCompare.h"
#include "support/TestSupport.h"

#include <QImage>
#include <QPolygonF>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The 300 x 200 size matches the first boxes given to several imprints below, so those start
// unscaled. The solid red is what the pixel checks look for on the rendered pages.
QImage redImage()
{
    QImage image(QSize(300, 200), QImage::Format_RGB32);
    image.fill(Qt::red);
    return image;
}

// The renderer's bounds equal the image size, so one pixel covers one PDF unit and the page has no
// margin around the image.
QByteArray imagePdf(const QImage &image)
{
    JXPDFImageRenderer renderer(QRectF(QPointF(), image.size()));
    renderer.setImage(image, QPointF());
    return renderer.pdfDataInsideRect(renderer.bounds());
}

// Takes the document by non-const reference because the renderer wants a mutable pointer; the text
// must outlive the call to pdfDataInsideRect.
QByteArray textPdf(QTextDocument &text)
{
    JXPDFImageRenderer renderer(QRectF(QPointF(), text.size()));
    renderer.setTextView(&text, QPointF(), QPointF());
    return renderer.pdfDataInsideRect(renderer.bounds());
}

// A record drawing `data` with the properties `dictionary`, boxed by its page.
std::shared_ptr<KVPDFImprint> recordDrawing(const QByteArray &data, const QVariantMap &dictionary = {})
{
    auto record = KVPDFImprint::imprintWithData(data, QPointF());
    const std::shared_ptr<KVPDFPage> page = record->document() ? record->document()->pageAtIndex(0) : nullptr;
    // Data that gives no page leaves the record with an invalid QSizeF (-1 x -1) instead of
    // failing here, so the tests notice it in their own expectations.
    record->setSize(page ? page->mediaBox().size() : QSizeF());
    record->setDictionary(dictionary);
    return record;
}

std::shared_ptr<KVPDFDocument> open(const QByteArray &data, KVPDFOpenMode mode = KVPDFOpenMode::Editing)
{
    // Starts as broken so that a call which never sets the result counts as a failure. A document
    // returned with any result other than OK is dropped, and callers only need to test for null.
    KVPDFOpenResult result = KVPDFOpenBroken;
    auto document = KVPDFDocument::documentWithData(data, &result, {}, mode);
    return result == KVPDFOpenOK ? document : nullptr;
}

// Counts the renderings that reach a record through the installed re-renderer.
struct RenderingCounter {
    // The re-renderer that was installed before, to which the counting one forwards. It is filled
    // in only after the swap, so no imprint may render in between.
    JXFolivoImprint::Rerenderer real;
    int renderings = 0;
    RenderingCounter()
    {
        // The lambda captures this, so the counter must stay at one address, uncopied, for as long
        // as it is installed.
        real = JXFolivoImprint::setRerenderer([this](JXFolivoImprint &imprint, const QRectF &rect) {
            // Holding the old document keeps it alive during the rendering, so a new one cannot
            // reuse its address and look unchanged. Only a replaced document counts; a call that
            // leaves the drawing alone does not.
            const auto before = imprint.pdfImprint() ? imprint.pdfImprint()->document() : nullptr;
            real(imprint, rect);
            if (imprint.pdfImprint() && imprint.pdfImprint()->document() != before)
                ++renderings;
        });
    }
    // Without this, later tests in the same process would call a lambda whose counter is gone.
    ~RenderingCounter() { JXFolivoImprint::setRerenderer(std::move(real)); }
};



QStringList sortedKeys(const QVariantMap &dictionary)
{
    QStringList keys = dictionary.keys();
    keys.sort();
    return keys;
}

} // namespace

// The new rendering lies at the drawn box plus the page's cropped media box origin, unnarrowed,
// and the dictionary keeps only what the imprint itself stores.
TEST(JXFolivoImprintRenderTest, PlacesTheRenderingInPdfSpaceAndRebuildsTheDictionary)
{
    struct Case {
        const char *name;
        QByteArray pageKeys;
        // Expected origin of the cropped media box, and so the offset between page and PDF
        // coordinates.
        QPointF pdfOrigin;
        // An invalid colour means setColor is not called, and then no "color" key may appear in
        // the dictionary.
        QColor color;
    };
    const Case cases[] = {
        {"media box at (10, 20)", "/MediaBox [10 20 622 812]", {10, 20}, QColor()},
        {"crop box inside it", "/MediaBox [0 0 612 792] /CropBox [10 20 500 700]", {10, 20}, QColor(Qt::blue)},
        {"fractional origin", "/MediaBox [10.1 20.3 622 812]", {10.1, 20.3}, QColor(0, 0, 255, 128)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto document = open(PdfBuilder::withPages(1, c.pageKeys).build());
        ASSERT_TRUE(document);
        auto page = JXFolivoPage::pageWith(document->pageAtIndex(0), nullptr);
        // "custom" is a key the imprint does not store, so it must vanish when the dictionary is
        // rebuilt, while "filename" has to survive.
        auto record = recordDrawing(imagePdf(redImage()), {{"custom", 7}, {"filename", "/tmp/red.png"}});
        auto imprint = JXFolivoImprint::imprintWith(record, page.get());
        ASSERT_EQ(imprint->className(), "JXFolivoImprint");
        if (c.color.isValid())
            imprint->setColor(c.color);
        // The corners span 200 x 100. With the crop origin at (10, 20) the record must land at
        // (60, 80), with the fractional one at (60.1, 80.3).
        imprint->setRectControlPointsOrigin({50, 60}, {250, 160}, 0);

        const QRectF cropped = document->pageAtIndex(0)->croppedMediaBox();
        // A tolerance is needed for origins such as 10.1. The location below is compared with the
        // values the page reports, not with the literals, so this rounding does not enter it.
        EXPECT_NEAR(cropped.x(), c.pdfOrigin.x(), 1e-5);
        EXPECT_NEAR(cropped.y(), c.pdfOrigin.y(), 1e-5);
        EXPECT_EQ(record->location(), QPointF(50 + cropped.x(), 60 + cropped.y()));
        EXPECT_EQ(record->size(), QSizeF(200, 100));
        ASSERT_TRUE(record->document() && record->document()->pageCount() == 1);
        // The rendering's own page starts at zero; the offset lives only in the record's location
        // and must not be applied twice.
        EXPECT_EQ(record->document()->pageAtIndex(0)->mediaBox(), QRectF(0, 0, 200, 100));

        QStringList keys{"controlPoints", "filename", "locked"};
        if (c.color.isValid())
            keys.append("color");
        keys.sort();
        EXPECT_EQ(sortedKeys(record->dictionary()), keys);
        EXPECT_EQ(record->dictionary().value("locked"), false);
        if (c.color.isValid()) {
            EXPECT_EQ(record->dictionary().value("color").value<QColor>(), c.color);
        }
        // The stored points stay in page coordinates, without the crop origin that was added to
        // the location.
        const auto stored = JXFolivoImprintGeometry::controlPointsFromStored(record->dictionary().value("controlPoints").toByteArray());
        EXPECT_EQ(stored, JXFolivoImprintGeometry::rectControlPoints({50, 60}, {250, 160}));
    }
}

// Geometry may change many times during a drag, but the record's document is replaced only after
// the drag has ended and the transform is settled.
TEST(JXFolivoImprintRenderTest, NothingRendersWhileDraggedAndSettlingRendersOnce)
{
    RenderingCounter counter;
    // The counter has to exist before the first rendering, since it sees only calls made while it
    // is installed.
    auto imprint = JXFolivoImprint::imprintWith(recordDrawing(imagePdf(redImage())), nullptr);
    imprint->setRectControlPointsOrigin({0, 0}, {300, 200}, 0);
    ASSERT_EQ(counter.renderings, 1);

    // A non-zero argument starts the drag and holds rendering back; the later call with 0 ends it.
    imprint->beingDragged(3);
    imprint->scaleAroundTranslation(QTransform(), QTransform::fromScale(0.5, 0.5));
    imprint->translateViaControlPoint(2, {10, 10});
    EXPECT_EQ(counter.renderings, 1);
    EXPECT_EQ(imprint->pdfImprint()->document()->pageAtIndex(0)->mediaBox().size(), QSizeF(300, 200));
    imprint->beingDragged(0);
    imprint->fixTransform();
    EXPECT_EQ(counter.renderings, 2);
    // Both changes made during the drag arrive in one rendering: 300 x 200 halved is 150 x 100,
    // and moving point 2 by (10, 10) makes it 160 x 110.
    EXPECT_EQ(imprint->pdfImprint()->document()->pageAtIndex(0)->mediaBox().size(), QSizeF(160, 110));
    // Settled again at the same size, the rendering stands.
    imprint->fixTransform();
    EXPECT_EQ(counter.renderings, 2);
}

// Turns compose from the first rendering: one image, one form, however many turns, and the
// red pixels are the original box under the total turn.
TEST(JXFolivoImprintRenderTest, TurnsDrawTheFirstRenderingUnderTheTotalTurn)
{
    QTemporaryDir dir;
    auto record = recordDrawing(imagePdf(redImage()), {});
    auto imprint = JXFolivoImprint::imprintWith(record, nullptr);
    imprint->setRectControlPointsOrigin({100, 100}, {400, 300}, 0);
    // The expected outline, turned alongside the imprint and never read back from it, so the
    // comparison stays independent.
    QPolygonF shape(QRectF(100, 100, 300, 200));

    auto turnBy = [&](double degrees) {
        // A turn leaves its own pivot in place, so successive turns share the first control point
        // as centre and their angles add up. The same transform goes to the outline and to the
        // imprint.
        const QTransform turn = JXFolivoImprintGeometry::rotationAbout(imprint->controlPoints()[0], degrees);
        shape = turn.map(shape);
        imprint->transform(turn);
    };
    auto check = [&](const QString &name, double minimumIoU) {
        const QString path = writeFile(dir, name, record->document()->docData());
        EXPECT_EQ(runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), path}).exitCode, 0);
        const QJsonObject objects = qpdfObjects(path);
        EXPECT_EQ(qpdfImages(objects).size(), 1);
        // If each turn wrapped the previous rendering in another form, nesting would grow with the
        // number of turns; it must stay at 1 even after ten.
        EXPECT_EQ(qpdfFormNesting(objects), 1);
        const QRectF box(record->location(), record->size());
        QRectF red;
        // At 72 dpi one pixel is one point, so pixels convert to page coordinates through the
        // record's box alone.
        EXPECT_GT(redIoU(popplerRender(path, 72), box, shape, &red), minimumIoU);
        // After 30 degrees, for example, the 300 x 200 box needs about 359.8 x 323.2 points. The
        // 1.5 point margin allows for blurred edge pixels.
        const QRectF turned = shape.boundingRect();
        EXPECT_NEAR(red.left(), turned.left(), 1.5);
        EXPECT_NEAR(red.right(), turned.right(), 1.5);
        EXPECT_NEAR(red.top(), turned.top(), 1.5);
        EXPECT_NEAR(red.bottom(), turned.bottom(), 1.5);
    };

    turnBy(30);
    check(QStringLiteral("turned30.pdf"), 0.98);
    // Nine turns of 10 on top of the 30 make 120 degrees.
    for (int step = 0; step < 9; ++step)
        turnBy(10);
    check(QStringLiteral("turned120.pdf"), 0.98);
}

// pdftotext finds characters only where the file still holds text, so outlines or pixels in place
// of the words would fail here. The "ö" also covers a character outside ASCII.
TEST(JXFolivoImprintRenderTest, TextKeepsItsTextWhenTurned)
{
    QTemporaryDir dir;
    QTextDocument text;
    text.setPlainText(QStringLiteral("Hello, wörld"));
    auto record = recordDrawing(textPdf(text));
    auto imprint = JXFolivoImprint::imprintWith(record, nullptr);
    // The box has exactly the text's size, which leaves the turn as the only change to the
    // drawing.
    imprint->setRectControlPointsOrigin({20, 20}, QPointF(20, 20) + QPointF(text.size().width(), text.size().height()), 0);
    imprint->transform(JXFolivoImprintGeometry::rotationAbout({20, 20}, 30));
    const QString path = writeFile(dir, QStringLiteral("text.pdf"), record->document()->docData());
    EXPECT_EQ(runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), path}).exitCode, 0);
    const QString words = QString::fromUtf8(runTool(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), path, QStringLiteral("-")}).out);
    EXPECT_TRUE(words.contains(QStringLiteral("Hello, wörld"))) << words.toStdString();
}

// A rendering that yields nothing to parse leaves the record drawing what it drew, while the
// properties still follow the imprint.
TEST(JXFolivoImprintRenderTest, ARenderingThatDoesNotParseKeepsThePreviousOne)
{
    auto record = recordDrawing(imagePdf(redImage()));
    auto imprint = JXFolivoImprint::imprintWith(record, nullptr);
    imprint->setRectControlPointsOrigin({0, 0}, {300, 200}, 0);
    const std::shared_ptr<KVPDFDocument> previous = record->document();
    ASSERT_TRUE(previous);
    const double nan = std::nan("");
    // Zero width, a NaN width and a negative height: three rectangles from which no usable page
    // can come.
    for (const QRectF &rect : {QRectF(0, 0, 0, 200), QRectF(0, 0, nan, 200), QRectF(0, 0, 300, -5)}) {
        SCOPED_TRACE(rect.width());
        imprint->stillBeingInitialized();
        imprint->setColor(Qt::green);
        imprint->doneInitialization();
        // Emptied after the colour was set, so a colour found below must have been written by
        // rerenderInRect itself. The document is also noted only now, which leaves out any
        // rendering done by the steps above.
        record->setDictionary({});
        const std::shared_ptr<KVPDFDocument> before = record->document();
        imprint->rerenderInRect(rect);
        EXPECT_EQ(record->document(), before);
        EXPECT_EQ(record->document()->pageAtIndex(0)->mediaBox().size(), QSizeF(300, 200));
        EXPECT_EQ(record->dictionary().value("color").value<QColor>(), QColor(Qt::green));
    }
}

// An annotation's appearance drawn from the imprint is a form of the drawing's box, with "CA"
// only for a colour between opaque and invisible, as a reader finds it in the saved file.
TEST(JXFolivoImprintRenderTest, AppearanceCarriesPartialOpacityOnly)
{
    struct Case {
        const char *name;
        QColor color;
        QByteArray ca; // empty: no CA
    };
    // Alpha 0.5 is the one case that writes the key; alpha 1, alpha 0 and an invalid colour must
    // all leave it out.
    const Case cases[] = {
        {"half transparent", QColor::fromRgbF(1, 0, 0, 0.5), "/CA 0.5"},
        {"opaque", QColor(Qt::red), ""},
        {"invisible", QColor::fromRgbF(1, 0, 0, 0), ""},
        {"no colour", QColor(), ""},
    };
    QTemporaryDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto document = open(PdfBuilder::withPages(1, "/MediaBox [0 0 300 300]").build());
        ASSERT_TRUE(document);
        const std::shared_ptr<KVPDFPage> pdfPage = document->pageAtIndex(0);
        // The two rectangles differ in size on purpose of the check: the appearance box must come
        // out as 40 x 25, from the second one, and not as 100 x 50.
        auto note = KVPDFAnnotationText::annotationWithContents(QStringLiteral("x"), QRectF(100, 100, 100, 50), QStringLiteral("me"),
                                                                pdfPage.get(), QRectF(20, 30, 40, 25), KVColor(), nullptr);
        ASSERT_TRUE(note);
        auto imprint = std::make_shared<JXFolivoImprint>();
        imprint->initWith(note, nullptr);
        imprint->stillBeingInitialized();
        if (c.color.isValid())
            imprint->setColor(c.color);
        imprint->setupAppearance();
        auto stream = kv_cast<KVPDFObjectStream>(note->appearance() ? note->appearance()->resolvedObjectForKey("N") : nullptr);
        ASSERT_TRUE(stream);
        const std::shared_ptr<KVPDFObjectDictionary> &form = stream->dictionary();
        EXPECT_EQ(form->nameForKey("Type"), "XObject");
        EXPECT_EQ(form->nameForKey("Subtype"), "Form");
        // MediaBox and Parent belong to page dictionaries. A form carries its box as BBox, and a
        // leftover Parent would tie it to a page tree.
        EXPECT_FALSE(form->objectForKey("MediaBox"));
        EXPECT_FALSE(form->objectForKey("Parent"));
        EXPECT_TRUE(form->objectForKey("Resources"));
        // The default of -1 makes a missing Length fail. Length counts the stored bytes, so
        // equality with the decoded size expects a stream without compression.
        EXPECT_EQ(form->integerForKey("Length", -1), stream->decodedData().size());

        pdfPage->addImprint(note);
        const QString saved = dir.filePath(QStringLiteral("note.pdf"));
        ASSERT_TRUE(document->writeUpdatedDocument(saved, {}));
        EXPECT_EQ(runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), saved}).exitCode, 0);
        auto stored = KVPDFDocument::documentWithContentsOfFile(saved, nullptr, {}, KVPDFOpenMode::AsStored);
        ASSERT_TRUE(stored);
        const auto annotations = stored->pageAtIndex(0)->annotationImprints();
        ASSERT_EQ(annotations.size(), 1u);
        auto ap = kv_cast<KVPDFObjectDictionary>(annotations[0]->annotDict()->resolvedObjectForKey("AP"));
        ASSERT_TRUE(ap);
        // Read without resolving, because the entry has to be an indirect reference: its object
        // number is what qpdf needs to show the form.
        auto reference = ap->objectForKey("N");
        ASSERT_TRUE(reference && reference->objectType() == KVPDFObject::TypeReference);
        const QByteArray shown = runTool(QStringLiteral("qpdf"), {QStringLiteral("--show-object=%1").arg(reference->objectNumber()), saved}).out;
        // The numbers as the appearance was written: whole points, with or without decimals.
        static const QRegularExpression box(QStringLiteral("/BBox \\[ 0 0 40(\\.0+)? 25(\\.0+)? \\]"));
        EXPECT_TRUE(box.match(QString::fromLatin1(shown)).hasMatch()) << shown.toStdString();
        if (c.ca.isEmpty()) {
            EXPECT_FALSE(shown.contains("/CA")) << shown.toStdString();
        } else {
            // A substring match also accepts further digits. QColor keeps alpha in 16 bits, so 0.5
            // may be written as roughly 0.5000076.
            EXPECT_TRUE(shown.contains(c.ca)) << shown.toStdString();
        }
    }
}

// Saved by the engine writer, the rendering shows at its place; reopened, the factory gives
// back the points, colour and lock.
TEST(JXFolivoImprintRenderTest, SavedImageImprintShowsAtItsPlaceAndComesBack)
{
    QTemporaryDir dir;
    auto document = open(PdfBuilder::withPages(1, "/MediaBox [10 20 410 420]").build());
    ASSERT_TRUE(document);
    auto page = JXFolivoPage::pageWith(document->pageAtIndex(0), nullptr);
    auto imprint = JXFolivoImprint::imprintWith(recordDrawing(imagePdf(redImage())), nullptr);
    // The points are set while the imprint has no page. The page's origin (10, 20) can only enter
    // the location once the imprint is inserted.
    imprint->setRectControlPointsOrigin({50, 60}, {200, 160}, 0);
    page->insertImprint(imprint, 0);
    imprint->setLocked(true);
    imprint->setColor(QColor(0, 128, 255));

    const QString saved = dir.filePath(QStringLiteral("saved.pdf"));
    ASSERT_TRUE(document->writeUpdatedDocument(saved, {}));
    EXPECT_EQ(runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), saved}).exitCode, 0);
    const QImage shown = popplerRender(saved, 72);
    // Must hold before pixels are read: the 400 x 400 point page gives one pixel per point at 72
    // dpi, and pixelAt relies on that height to flip rows.
    ASSERT_EQ(shown.size(), QSize(400, 400));
    // Page coordinates run up from the cropped box's lower-left corner; rows run down.
    auto pixelAt = [&](double x, double y) { return shown.pixel(int(x), int(400 - y)); };
    // Samples lie 2 points inside two opposite corners, at the centre, and 3 points outside each
    // of the four sides. For example, (52, 62) reads column 52, row 338.
    EXPECT_TRUE(isRed(pixelAt(52, 62)));
    EXPECT_TRUE(isRed(pixelAt(198, 158)));
    EXPECT_TRUE(isRed(pixelAt(125, 110)));
    EXPECT_FALSE(isRed(pixelAt(47, 110)));
    EXPECT_FALSE(isRed(pixelAt(203, 110)));
    EXPECT_FALSE(isRed(pixelAt(125, 163)));
    EXPECT_FALSE(isRed(pixelAt(125, 57)));

    KVPDFOpenResult result = KVPDFOpenBroken;
    auto reopened = KVPDFDocument::documentWithContentsOfFile(saved, &result);
    ASSERT_TRUE(reopened && result == KVPDFOpenOK);
    auto again = JXFolivoPage::pageWith(reopened->pageAtIndex(0), nullptr);
    std::shared_ptr<JXFolivoImprint> back;
    // The page may hold other kinds of imprint, so the content type picks out the one that was
    // saved.
    for (const auto &candidate : again->imprints())
        if (candidate->pdfImprint() && candidate->pdfImprint()->imprintType() == KVPDFImprint::ImprintContent)
            back = candidate;
    ASSERT_TRUE(back);
    EXPECT_EQ(back->className(), "JXFolivoImprint");
    const auto points = back->controlPoints();
    // Copied into the geometry's own container type for comparison. The points return as (50, 60)
    // to (200, 160), so the page origin added on saving has been taken off again.
    EXPECT_EQ(JXFolivoImprintGeometry::ControlPoints(points.begin(), points.end()),
              JXFolivoImprintGeometry::rectControlPoints({50, 60}, {200, 160}));
    EXPECT_EQ(back->color(), QColor(0, 128, 255));
    EXPECT_TRUE(back->locked());
}
