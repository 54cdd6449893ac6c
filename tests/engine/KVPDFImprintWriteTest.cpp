// Imprints written by a save: a live imprint shows at its place and reads back with the same
// place, size and properties; saving again leaves one marker pair and one placement stream per
// imprint; a rotated page places it in the page as the viewer sees it; a flattened imprint
// stays page content; annotations go back through their dictionaries; and an encrypted output
// encrypts the imprint's and the annotation's streams with the output's own numbers.
#include "KVPDFAnnotation.h"
#include "KVPDFAnnotationText.h"
#include "KVPDFDocument.h"
#include "KVPDFImprint.h"
#include "KVPDFObjectArray.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectInteger.h"
#include "KVPDFObjectName.h"
#include "KVPDFObjectReference.h"
#include "KVPDFObjectStream.h"
#include "KVPDFObjectString.h"
#include "KVPDFPage.h"
#include "support/FolivoTestPaths.h"
#include "support/KVPDFSaveChecks.h"
#include "support/OpenedPdf.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <set>

#include <gtest/gtest.h>

using namespace savechecks;

namespace {
// The samples of the 8 x 8 grey image pictureFile() draws.
const QByteArray kPicturePixels(8 * 8 * 3, '\x7f');

// A 40-point page drawing an 8 x 8 grey image, object 5.
QByteArray pictureFile()
{
    // 8 x 8 pixels of three bytes make 192 bytes. The /Length below is taken from the same array,
    // so the dictionary and the data cannot drift apart.
    const QByteArray &pixels = kPicturePixels;
    // The page's keys already point to objects 5 and 6, so the two adds below must keep these
    // numbers. Tests find the image by its number 5 or by its resource name Im1.
    PdfBuilder b = PdfBuilder::withPages(1, "/MediaBox [0 0 40 40] /Resources << /XObject << /Im1 5 0 R >> >> /Contents 6 0 R");
    b.add(5, "<< /Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Length "
                 + QByteArray::number(pixels.size()) + " >>\nstream\n" + pixels + "\nendstream");
    // PDF draws an image into the unit square, so this matrix stretches it over the whole 40-point
    // page, each pixel covering 5 x 5 points.
    const QByteArray drawing = "q 40 0 0 40 0 0 cm /Im1 Do Q\n";
    b.add(6, "<< /Length " + QByteArray::number(drawing.size()) + " >>\nstream\n" + drawing + "endstream");
    return b.build();
}

// A one-page PDF of w x h points filled black: what an imprint draws.
QByteArray blackBox(double w, double h)
{
    // The same text goes into the MediaBox and the rectangle, so the black always fills the page
    // exactly. For 40 x 40 the content reads "0 g 0 0 40 40 re f", which the encryption test
    // searches for word by word.
    const QByteArray size = QByteArray::number(w) + ' ' + QByteArray::number(h);
    const QByteArray content = "0 g 0 0 " + size + " re f\n";
    PdfBuilder b;
    b.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + size + "] /Resources << >> /Contents 4 0 R >>");
    // The length counts the content's closing newline, so endstream can follow it directly.
    b.add(4, "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "endstream");
    return b.build();
}

// Builds an imprint whose lower-left corner is at the given point. Its drawing is a page of
// exactly the requested size, so nothing is scaled when it is placed. The imprint belongs to no
// page until the caller passes it to addImprint().
std::shared_ptr<KVPDFImprint> boxImprint(QPointF at, QSizeF size, const QVariantMap &properties, bool flatten = false)
{
    auto imprint = KVPDFImprint::imprintWithData(blackBox(size.width(), size.height()), at);
    imprint->setSize(size);
    imprint->setDictionary(properties);
    imprint->setFlatten(flatten);
    return imprint;
}

// Gray value at a point given in the rendered page's own space (origin at the lower left).
int grayAt(const QImage &image, double x, double y) { return qGray(image.pixel(int(x), image.height() - 1 - int(y))); }

// Streams of the page's Contents as stored, and how many carry a key.
struct ContentCounts {
    // Streams carrying FolivoMarker. A page with imprints is expected to hold two, one pair.
    int markers = 0;
    // Streams with a FolivoImprint key and no Flattened key; these come back as editable imprints
    // when the file is reopened.
    int livePlacements = 0;
    // Streams with both FolivoImprint and Flattened, which stay page content after reopening.
    int flattenedPlacements = 0;
    // Length of the page's own FolivoImprints array, counted apart from Contents; 0 when the key
    // is absent or is not an array.
    int listed = 0;
};

// Tallies the streams by the keys in their dictionaries, without looking at what they draw. The
// page must come from a document opened AsStored: the default mode takes the stored imprints out
// of the page, and FolivoImprints would then be missing.
ContentCounts countsOf(KVPDFPage &page)
{
    ContentCounts counts;
    // Contents may also be a single stream instead of an array. The cast then gives null, the loop
    // does not run and the counts stay 0.
    auto contents = kv_cast<KVPDFObjectArray>(page.pageDictionary()->resolvedObjectForKey("Contents"));
    for (size_t i = 0; contents && i < contents->count(); ++i) {
        auto stream = kv_cast<KVPDFObjectStream>(contents->resolvedObjectAtIndex(i));
        if (!stream)
            continue;
        const auto &d = stream->dictionary();
        // The comparison adds 1 when the key is there and 0 when it is not.
        counts.markers += d->objectForKey("FolivoMarker") != nullptr;
        // The conditional yields the chosen counter itself, so the increment after it lands in
        // exactly one of the two.
        if (d->objectForKey("FolivoImprint"))
            (d->objectForKey("Flattened") ? counts.flattenedPlacements : counts.livePlacements)++;
    }
    if (auto listed = kv_cast<KVPDFObjectArray>(page.pageDictionary()->resolvedObjectForKey("FolivoImprints")))
        counts.listed = int(listed->count());
    return counts;
}

// Takes the entries by value and moves them on, so that nested dictionaries can be written as
// brace lists in place.
std::shared_ptr<KVPDFObjectDictionary> dictionary(std::vector<KVPDFObjectDictionary::Entry> entries)
{
    return KVPDFObjectDictionary::dictionaryWithDictionary(std::move(entries));
}

KVPDFObjectPtr name(const char *bytes) { return KVPDFObjectName::nameWithBytes(bytes); }

// A square annotation made in this session, with an appearance stream of its own.
std::shared_ptr<KVPDFAnnotation> squareWithAppearance(KVPDFPage &page, QRectF rect, const QByteArray &drawing)
{
    // The drawing is in the appearance's own space, which starts at 0 0, and not in page
    // coordinates.
    auto appearance = KVPDFObjectStream::streamWithData(drawing);
    appearance->dictionary()->setObject("Type", name("XObject"));
    appearance->dictionary()->setObject("Subtype", name("Form"));
    // The box has the size of the annotation's Rect but starts at the origin. With equal sizes the
    // appearance is only shifted, not scaled: for a Rect of 40 x 30 at 150,150 the box is 40 x 30
    // at 0,0.
    appearance->dictionary()->setObject("BBox", KVPDFAnnotation::arrayForRect(QRectF(QPointF(0, 0), rect.size())));
    // The appearance goes in by reference because a PDF stream has to be an indirect object. No P
    // key is set here, and the annotation is only returned: the caller still has to add it to the
    // page.
    auto annotation = KVPDFAnnotation::annotationWithDictionary(
        dictionary({{"Type", name("Annot")},
                    {"Subtype", name("Square")},
                    {"Rect", KVPDFAnnotation::arrayForRect(rect)},
                    {"F", KVPDFObjectInteger::integerWithLongLong(4)},
                    {"AP", dictionary({{"N", KVPDFObjectReference::referenceWithObject(appearance)}})}}),
        &page);
    return annotation;
}

// Gives each test a temporary directory of its own, so the fixed file names used below cannot
// clash between tests.
class KVPDFImprintWriteTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test works with a directory
    // that was never made.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString path(const QString &name) const { return m_dir.filePath(name); }
    // Writes the document and returns the path even when the write failed: an ASSERT cannot be
    // used in a function that returns a value, so the failure is recorded and the caller goes on.
    // Loops that pass the same name write over the previous case's file.
    QString save(KVPDFDocument &document, const QString &name)
    {
        EXPECT_TRUE(document.writeUpdatedDocument(path(name), {}));
        return path(name);
    }
    // QTemporaryDir removes the directory and everything in it when the fixture is destroyed.
    QTemporaryDir m_dir;
};
}

// The imprint shows where it was put, whatever the page's rotation, and comes back as it was.
TEST_F(KVPDFImprintWriteTest, ImprintShowsAtItsPlaceAndReadsBack)
{
    struct Case {
        const char *name;
        // Keys for the holding page, which decide its boxes and its rotation.
        QByteArray pageKeys;
        QPointF at; // in the page as the viewer sees it
        QSizeF size;
        QSizeF rendered; // the page as drawn, rotation applied
    };
    // In the last row the media box is larger than the crop box. The page shows the 300 x 200 crop
    // box turned on its side, hence 200 x 300, and the imprint's place is counted from the corner
    // of what shows.
    const Case cases[] = {
        {"upright page", "/MediaBox [0 0 300 200]", {40, 30}, {60, 40}, {300, 200}},
        {"page turned by 90 degrees", "/MediaBox [0 0 300 200] /Rotate 90", {40, 30}, {60, 40}, {200, 300}},
        {"page turned by 270 degrees with a crop box",
         "/MediaBox [0 0 400 300] /CropBox [0 0 300 200] /Rotate 270",
         {20, 150},
         {30, 30},
         {200, 300}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto document = openPdf(PdfBuilder::withPages(1, c.pageKeys).build());
        ASSERT_TRUE(document);
        // One text and one fractional number, so that the comparison after reading back covers the
        // value types as well as the keys.
        const QVariantMap properties{{QStringLiteral("kind"), QStringLiteral("rectangle")}, {QStringLiteral("lineWidth"), 2.5}};
        document->pageAtIndex(0)->addImprint(boxImprint(c.at, c.size, properties));
        const QString saved = save(*document, QStringLiteral("imprint.pdf"));
        // qpdf exits with 3 when it only has warnings, so asking for 0 rejects a file it merely
        // had to repair.
        const ToolResult check = qpdfCheck(saved);
        EXPECT_EQ(check.exitCode, 0) << check.out.toStdString();

        const std::vector<QImage> pages = renderGray(saved, path(QStringLiteral("render")));
        ASSERT_EQ(pages.size(), 1u);
        const QImage &page = pages[0];
        // The rendering has one pixel per point, which lets the checks below use page coordinates
        // as pixel positions.
        EXPECT_EQ(page.size(), c.rendered.toSize());
        // For the upright page this is 40 + 30 and 30 + 20, the point 70,50.
        const QPointF middle = c.at + QPointF(c.size.width() / 2, c.size.height() / 2);
        EXPECT_EQ(grayAt(page, middle.x(), middle.y()), 0) << "inside the imprint";
        // The corner probes lie 2 points inside the box and the outer ones 3 points away, so
        // blended pixels along the edge do not matter. For the upright page they are 42,32 and
        // 98,68 inside, 37,50 and 70,73 outside.
        EXPECT_EQ(grayAt(page, c.at.x() + 2, c.at.y() + 2), 0) << "near its lower-left corner";
        EXPECT_EQ(grayAt(page, c.at.x() + c.size.width() - 2, c.at.y() + c.size.height() - 2), 0)
            << "near its upper-right corner";
        EXPECT_EQ(grayAt(page, c.at.x() - 3, middle.y()), 255) << "left of it";
        EXPECT_EQ(grayAt(page, middle.x(), c.at.y() + c.size.height() + 3), 255) << "above it";

        // Read from the file's bytes by a new document, so that nothing kept in memory by the
        // first one can make the comparison pass.
        auto reread = openPdf(readFile(saved));
        ASSERT_TRUE(reread);
        const auto imprints = reread->pageAtIndex(0)->contentImprints();
        ASSERT_EQ(imprints.size(), 1u);
        EXPECT_EQ(imprints[0]->location(), c.at);
        EXPECT_EQ(imprints[0]->size(), c.size);
        EXPECT_EQ(imprints[0]->dictionary(), properties);
        // The default open mode lifts the live imprints off the page and hands them out through
        // contentImprints(). Only an AsStored open still shows this key.
        EXPECT_FALSE(reread->pageAtIndex(0)->pageDictionary()->objectForKey("FolivoImprints"))
            << "the working copy's page holds no stored imprint";
    }
}

// A placed page of its own, turned by its /Rotate or cut to its crop box, is saved as it shows
// alone (as the screen draws it into the imprint's box): the same pixels at the imprint's place
// and nothing of it past that box. It reads back at the same place and size and shows the same,
// and a second save from what was read back shows it the same again. An upright page at the
// origin keeps the form it always had, without a Matrix.
TEST_F(KVPDFImprintWriteTest, APlacedPageIsSavedTurnedAndCutAsItShows)
{
    // Black with a white square off its middle, so that a turn, a shift or a cut shows.
    const auto placedPage = [](const QByteArray &boxes) {
        // The black runs from -100 to 300 across and from -100 to 200 up, beyond every box used
        // below, so a missing cut would paint outside the imprint. The white square covers 20 to
        // 35 and 10 to 25, which lies inside all the media and crop boxes.
        const QByteArray content = "0 g -100 -100 400 300 re f 1 g 20 10 15 15 re f\n";
        PdfBuilder b = PdfBuilder::withPages(1, boxes + " /Contents 9 0 R");
        b.add(9, "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "endstream");
        return b.build();
    };
    struct Case {
        const char *name;
        QByteArray boxes; // the placed page's
        bool matrix;      // whether the form needs one
    };
    // These two rows and the seven added by the loop make nine cases. The second row has the same
    // size as the first and differs only in its origin, which is enough to need a Matrix.
    std::vector<Case> cases{{"upright, uncut", "/MediaBox [0 0 100 50]", false},
                            {"upright, its media box away from the origin", "/MediaBox [10 5 110 55]", true}};
    // Rotation 0 without a crop box is skipped because the first row already covers it. With the
    // crop box, even rotation 0 needs a Matrix, as that box starts at 10,5.
    for (int rotate : {0, 90, 180, 270}) {
        const QByteArray turn = " /Rotate " + QByteArray::number(rotate);
        if (rotate)
            cases.push_back({"turned, uncut", "/MediaBox [0 0 100 50]" + turn, true});
        cases.push_back({"cut to its crop box", "/MediaBox [0 0 100 50] /CropBox [10 5 70 45]" + turn, true});
    }
    const QPointF at(40, 30);
    // Must match the MediaBox of the holding page opened below; its height turns page coordinates
    // into image rows.
    const QSizeF holder(300, 200);
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": " + c.boxes.toStdString());
        const QByteArray placed = placedPage(c.boxes);
        // The placed page rendered by itself is the reference for both saves and for the page read
        // back.
        const std::vector<QImage> alone =
            renderGray(writeFile(m_dir, QStringLiteral("alone.pdf"), placed), path(QStringLiteral("alone")));
        ASSERT_EQ(alone.size(), 1u);
        // Counting the white pixels proves that the reference shows the square whole. The square
        // lies on whole points, so it gives exactly 225 pixels; a blank or wrongly cut reference
        // would make the later comparisons worthless.
        int white = 0;
        for (int y = 0; y < alone[0].height(); ++y)
            for (int x = 0; x < alone[0].width(); ++x)
                white += qGray(alone[0].pixel(x, y)) == 255;
        ASSERT_EQ(white, 15 * 15) << "the whole white square shows";

        auto document = openPdf(PdfBuilder::withPages(1, "/MediaBox [0 0 300 200]").build());
        ASSERT_TRUE(document);
        auto imprint = KVPDFImprint::imprintWithData(placed, at);
        ASSERT_TRUE(imprint && imprint->document());
        // This size has to include both the cut and the turn: the 60 x 40 crop box gives 40 x 60
        // when turned by 90 degrees. The check below ties it to the size of the rendering.
        const QSizeF shown = imprint->document()->pageAtIndex(0)->croppedMediaBox().size();
        ASSERT_EQ(alone[0].size(), shown.toSize());
        // Giving the imprint the size at which the page shows keeps the scale at 1, so the pixels
        // can be compared one to one.
        imprint->setSize(shown);
        document->pageAtIndex(0)->addImprint(imprint);

        // Opened AsStored to look at the written form itself, before reading back turns it into an
        // imprint again.
        auto stored = openPdf(document->currentDataWithImprints(true), QString(), KVPDFOpenMode::AsStored);
        ASSERT_TRUE(stored);
        auto resources =
            kv_cast<KVPDFObjectDictionary>(stored->pageAtIndex(0)->pageDictionary()->resolvedObjectForKey("Resources"));
        auto xobjects = resources ? kv_cast<KVPDFObjectDictionary>(resources->resolvedObjectForKey("XObject")) : nullptr;
        ASSERT_TRUE(xobjects);
        // The name given to the first form in a new document.
        auto form = kv_cast<KVPDFObjectStream>(xobjects->resolvedObjectForKey("FolivoImprint0"));
        ASSERT_TRUE(form);
        EXPECT_EQ(form->dictionary()->objectForKey("Matrix") != nullptr, c.matrix);

        // Each save is compared with the page shown alone at the imprint's place.
        const auto expectShownAlone = [&](const QString &saved) {
            // An ASSERT inside this lambda only leaves the lambda. The test goes on afterwards,
            // with the failure recorded.
            EXPECT_EQ(qpdfCheck(saved).exitCode, 0);
            const std::vector<QImage> pages = renderGray(saved, path(QStringLiteral("render")));
            ASSERT_EQ(pages.size(), 1u);
            const QImage &page = pages[0];
            // Image rows count down from the top while the page counts up from the bottom. For a
            // 100 x 50 imprint the top row is 200 - 30 - 50 = 120, so the box is 100 x 50 at
            // 40,120.
            const QRect box(int(at.x()), int(holder.height() - at.y() - shown.height()), int(shown.width()), int(shown.height()));
            // Up to one pixel in a hundred may differ, which leaves room for edges that are drawn
            // slightly differently.
            EXPECT_LT(differingPixelShare(page.copy(box), alone[0]), 0.01) << "the imprint's box";
            // Four pixels are added on each side and only the outer three are checked. The one
            // touching the box is left out because the edge may blend into it. Everything else
            // must be white, as the holding page has no drawing of its own.
            const QImage whole = page.copy(box.adjusted(-4, -4, 4, 4));
            for (int x = 0; x < whole.width(); ++x)
                for (int y = 0; y < whole.height(); ++y)
                    if (x < 3 || y < 3 || x >= whole.width() - 3 || y >= whole.height() - 3)
                        ASSERT_EQ(qGray(whole.pixel(x, y)), 255) << "past the imprint's box at " << x << "," << y;
        };
        const QString saved = save(*document, QStringLiteral("placed.pdf"));
        expectShownAlone(saved);

        auto reread = openPdf(readFile(saved));
        ASSERT_TRUE(reread);
        const auto imprints = reread->pageAtIndex(0)->contentImprints();
        ASSERT_EQ(imprints.size(), 1u);
        EXPECT_EQ(imprints[0]->location(), at);
        EXPECT_EQ(imprints[0]->size(), shown);
        ASSERT_TRUE(imprints[0]->document());
        // The page rebuilt from the stored form must report the cut and turned size again, or the
        // next save would scale it.
        const QSizeF readShown = imprints[0]->document()->pageAtIndex(0)->croppedMediaBox().size();
        EXPECT_EQ(readShown, shown) << "the size the screen draws it from";
        // The rebuilt document is also rendered by itself, so that a wrong rebuild is told apart
        // from a wrong placement.
        const std::vector<QImage> readAlone = renderGray(
            writeFile(m_dir, QStringLiteral("read.pdf"), imprints[0]->document()->docData()), path(QStringLiteral("read")));
        ASSERT_EQ(readAlone.size(), 1u);
        EXPECT_LT(differingPixelShare(readAlone[0], alone[0]), 0.01) << "read back, it shows as before";
        // This save starts from the imprint as it was read back, not from the original page.
        expectShownAlone(save(*reread, QStringLiteral("again.pdf")));
    }
}

TEST_F(KVPDFImprintWriteTest, RotatedPagePlacementIsThePageTransform)
{
    struct Case {
        const char *name;
        QByteArray pageKeys;
        QByteArray matrix;
    };
    // The matrix turns viewer coordinates into page coordinates. At 90 degrees a point x,y goes to
    // 300 - y, x, so the imprint's 10,20 lands at 280,10; at 180 degrees it goes to 300 - x, 200 -
    // y, which is 290,180.
    const Case cases[] = {
        {"no rotation", "/MediaBox [0 0 300 200]", "1.000000 0.000000 0.000000 1.000000 0.000000 0.000000 cm"},
        // The translation (0, -h) then the rotation, h being the turned page's height (300 wide).
        {"90 degrees", "/MediaBox [0 0 300 200] /Rotate 90", "0.000000 1.000000 -1.000000 0.000000 300.000000 0.000000 cm"},
        {"180 degrees", "/MediaBox [0 0 300 200] /Rotate 180", "-1.000000 0.000000 0.000000 -1.000000 300.000000 200.000000 cm"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto document = openPdf(PdfBuilder::withPages(1, c.pageKeys).build());
        ASSERT_TRUE(document);
        document->pageAtIndex(0)->addImprint(boxImprint({10, 20}, {5, 5}, {}));
        auto stored = openPdf(document->currentDataWithImprints(true), QString(), KVPDFOpenMode::AsStored);
        ASSERT_TRUE(stored);
        // The page's FolivoImprints array lists the placement streams, so the first one is found
        // without searching Contents.
        auto listed = kv_cast<KVPDFObjectArray>(stored->pageAtIndex(0)->pageDictionary()->resolvedObjectForKey("FolivoImprints"));
        ASSERT_TRUE(listed);
        auto placement = kv_cast<KVPDFObjectStream>(listed->resolvedObjectAtIndex(0));
        ASSERT_TRUE(placement);
        const QByteArray text = placement->decodedData();
        // The text is compared byte for byte, tabs included. Only the second matrix depends on the
        // rotation; the last one is the imprint's location in viewer coordinates. The rest of the
        // form's name is left open between this check and the one for the ending.
        EXPECT_TRUE(text.startsWith("q\n\t\t\t\t1 0 0 1 0 0 cm\n\t\t\t\t" + c.matrix
                                    + "\n\t\t\t\t1 0 0 1 10.000000 20.000000 cm\n\t\t\t\t/FolivoImprint"))
            << text.toStdString();
        EXPECT_TRUE(text.endsWith(" Do\nQ")) << text.toStdString();
    }
}

// Saving, reopening and saving again (and again) never piles up markers or placement streams.
TEST_F(KVPDFImprintWriteTest, EverySaveLeavesOneMarkerPairAndOnePlacementPerImprint)
{
    // The second page never gets an imprint and serves to show that such a page is left without
    // markers.
    auto document = openPdf(PdfBuilder::withPages(2, "/MediaBox [0 0 300 300]").build());
    ASSERT_TRUE(document);
    document->pageAtIndex(0)->addImprint(boxImprint({10, 10}, {20, 20}, {{QStringLiteral("n"), 1}}));
    document->pageAtIndex(0)->addImprint(boxImprint({100, 100}, {20, 20}, {{QStringLiteral("n"), 2}}));
    document->pageAtIndex(0)->addImprint(boxImprint({200, 10}, {20, 20}, {}, true));
    // The first save; its bytes are the input of cycle 1.
    QByteArray data = document->currentDataWithImprints(true);
    EXPECT_TRUE(document->currentDataWithImprints(true) == data) << "a save changes nothing in memory";
    // Each cycle inspects the data of the save before it, then reopens and saves that data for the
    // next cycle. Anything left over from a save would therefore add up and show in the counts.
    for (int cycle = 1; cycle <= 3; ++cycle) {
        SCOPED_TRACE(cycle);
        auto stored = openPdf(data, QString(), KVPDFOpenMode::AsStored);
        ASSERT_TRUE(stored);
        const ContentCounts counts = countsOf(*stored->pageAtIndex(0));
        EXPECT_EQ(counts.markers, 2);
        EXPECT_EQ(counts.livePlacements, 2);
        EXPECT_EQ(counts.flattenedPlacements, 1) << "the flattened imprint stays, once";
        // The first save wrote the flattened imprint too, so it lists 3. After reopening, that one
        // is plain page content and only the two live ones are written and listed again.
        EXPECT_EQ(counts.listed, cycle == 1 ? 3 : 2) << "later saves list only the live imprints they wrote";
        EXPECT_EQ(countsOf(*stored->pageAtIndex(1)).markers, 0) << "a page without imprints gets no markers";

        // A second open of the same bytes in the default mode: the AsStored document above is only
        // for counting, and the next save has to come from this one.
        auto reopened = openPdf(data);
        ASSERT_TRUE(reopened);
        const auto imprints = reopened->pageAtIndex(0)->contentImprints();
        ASSERT_EQ(imprints.size(), 2u) << "the flattened imprint is page content, not an imprint";
        // Checking the numbers by index also fixes the order, which has to survive each save.
        EXPECT_EQ(imprints[0]->dictionary().value(QStringLiteral("n")).toInt(), 1);
        EXPECT_EQ(imprints[1]->dictionary().value(QStringLiteral("n")).toInt(), 2);
        data = reopened->currentDataWithImprints(true);
        ASSERT_FALSE(data.isEmpty());
    }
    // By now the data has gone through four saves in a row, the first one and one per cycle.
    const QString last = path(QStringLiteral("last.pdf"));
    ASSERT_TRUE(writeFile(last, data));
    const std::vector<QImage> pages = renderGray(last, path(QStringLiteral("render")));
    ASSERT_EQ(pages.size(), 2u);
    // The middles of the three boxes, each 20 points wide; the last belongs to the flattened one.
    // The point 150,150 checked afterwards lies outside all of them.
    for (QPointF at : {QPointF(20, 20), QPointF(110, 110), QPointF(210, 20)})
        EXPECT_EQ(grayAt(pages[0], at.x(), at.y()), 0) << at.x() << "," << at.y();
    EXPECT_EQ(grayAt(pages[0], 150, 150), 255);
}

// A page whose flattened imprint was saved keeps drawing it when a new one is added after
// reopening: the new form must not take the old one's name.
TEST_F(KVPDFImprintWriteTest, NewFlattenedImprintNeverShadowsAnOldOne)
{
    auto document = openPdf(PdfBuilder::withPages(1, "/MediaBox [0 0 300 300]").build());
    ASSERT_TRUE(document);
    document->pageAtIndex(0)->addImprint(boxImprint({10, 10}, {20, 20}, {}, true));
    document->pageAtIndex(0)->addImprint(boxImprint({100, 10}, {20, 20}, {}));
    auto reopened = openPdf(document->currentDataWithImprints(true));
    ASSERT_TRUE(reopened);
    // Puts the name counter back to its start while the file already holds forms named by the
    // earlier save. A new form has to get a free name even then.
    reopened->setNameCount(0);
    reopened->pageAtIndex(0)->addImprint(boxImprint({200, 10}, {20, 20}, {}, true));
    const QString saved = path(QStringLiteral("flattened.pdf"));
    ASSERT_TRUE(reopened->writeUpdatedDocument(saved, {}));
    const std::vector<QImage> pages = renderGray(saved, path(QStringLiteral("render")));
    ASSERT_EQ(pages.size(), 1u);
    // The middles of the old flattened, the old live and the new flattened box, in this order.
    for (double x : {20.0, 110.0, 210.0})
        EXPECT_EQ(grayAt(pages[0], x, 20), 0) << x;
}

TEST_F(KVPDFImprintWriteTest, AnnotationsAreWrittenBackThroughTheirDictionaries)
{
    PdfBuilder b = PdfBuilder::withPages(2, "/MediaBox [0 0 300 300]");
    // Object 3 is the first page made by withPages() and is given again here to add its Annots.
    // Object 4 stays as the second page, which the link leads to. Numbers 10 and 11 keep clear of
    // the builder's own objects.
    b.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Annots [10 0 R 11 0 R] >>");
    b.add(10, "<< /Type /Annot /Subtype /Link /Rect [10 10 60 40] /Border [0 0 0] /Dest [4 0 R /Fit] >>");
    b.add(11, "<< /Type /Annot /Subtype /Text /Rect [100 100 120 120] /Contents (gone) >>");
    auto document = openPdf(b.build());
    ASSERT_TRUE(document);
    auto page = document->pageAtIndex(0);
    // A local copy of the list, so its indexes still hold after the removal below.
    auto annotations = page->annotationImprints();
    ASSERT_EQ(annotations.size(), 2u);
    annotations[0]->setLocation({50, 60}); // moved
    page->removeImprint(annotations[1]);   // deleted
    page->addImprint(squareWithAppearance(*page, {150, 150, 40, 30}, "0 0 1 rg 0 0 40 30 re f"));
    const QString saved = path(QStringLiteral("annotations.pdf"));
    ASSERT_TRUE(document->writeUpdatedDocument(saved, {}));
    EXPECT_EQ(qpdfCheck(saved).exitCode, 0);

    auto reread = openPdf(readFile(saved));
    ASSERT_TRUE(reread);
    const auto written = reread->pageAtIndex(0)->annotationImprints();
    // The link and the new square; the removed Text annotation must not come back from the file's
    // old Annots.
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0]->subtype(), QByteArray("Link"));
    // Only the corner moved. The size is still that of the old Rect, 60 - 10 by 40 - 10, so 50 x
    // 30.
    EXPECT_EQ(written[0]->dictionaryRect(), QRectF(50, 60, 50, 30));
    auto dest = kv_cast<KVPDFObjectArray>(written[0]->annotDict()->resolvedObjectForKey("Dest"));
    ASSERT_TRUE(dest);
    // This compares object identity: the destination must resolve to the very dictionary of page
    // 2, not to a copy of it.
    EXPECT_EQ(dest->resolvedObjectAtIndex(0), reread->pageAtIndex(1)->pageDictionary()) << "the link still leads to page 2";
    EXPECT_EQ(written[1]->subtype(), QByteArray("Square"));
    // The test never set P on the square, so the link to its page comes from the engine.
    EXPECT_EQ(written[1]->annotDict()->resolvedObjectForKey("P"), reread->pageAtIndex(0)->pageDictionary());
    const std::vector<QImage> pages = renderGray(saved, path(QStringLiteral("render")));
    ASSERT_EQ(pages.size(), 2u);
    // The point is the middle of the square. Pure blue has a qGray value of 39, far below both the
    // limit and the white of the page.
    EXPECT_LT(grayAt(pages[0], 170, 165), 100) << "the new square's appearance is drawn";
}

// In an encrypted output every string and stream is encrypted with the output's own number,
// also those that came from the imprint's and the appearance's own documents.
TEST_F(KVPDFImprintWriteTest, EncryptedOutputsEncryptImprintAndAnnotationStreams)
{
    struct Case {
        const char *name;
        QString file;
        QString password;
        // Whether qpdf must report AESv2 for strings and streams; for the RC4 file it must not.
        bool aes;
    };
    const Case cases[] = {
        {"AES-128", QStringLiteral("qpdf/V4-aes.pdf"), QString(), true},
        {"RC4 with a user password", QStringLiteral("qpdf/enc-R3,V2,U=view,O=master.pdf"), QStringLiteral("view"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto document = openPdf(readFile(QDir(corpusDir()).filePath(c.file)), c.password);
        ASSERT_TRUE(document);
        EXPECT_FALSE(document->isDecrypting()) << "the document holds its plain copy";
        auto page = document->pageAtIndex(0);
        // Called before anything is added, and its result is not needed. The opposite order,
        // adding first, has its own test at the end of the file.
        page->imprints();
        page->addImprint(boxImprint({30, 30}, {40, 40}, {{QStringLiteral("secret"), QStringLiteral("value")}}));
        auto square = squareWithAppearance(*page, {200, 200, 40, 30}, "0 0 1 rg 0 0 40 30 re f");
        // The content and appearance checks cover streams; this text covers strings, which the PDF
        // format encrypts separately.
        square->annotDict()->setObject("Contents", KVPDFObjectString::stringWithString(QStringLiteral("a private note")));
        page->addImprint(square);
        const QString saved = path(QStringLiteral("encrypted.pdf"));
        ASSERT_TRUE(document->writeUpdatedDocument(saved, {}));

        const ToolResult check = qpdfCheck(saved, c.password);
        EXPECT_EQ(check.exitCode, 0) << check.out.toStdString() << check.err.toStdString();
        const ToolResult shown = runTool(
            QStringLiteral("qpdf"), {QStringLiteral("--show-encryption"), QStringLiteral("--password=") + c.password, saved});
        // Comparing with the flag tests both directions, so an RC4 file that came out as AES would
        // fail too.
        EXPECT_EQ(shown.out.contains("stream encryption method: AESv2"), c.aes) << shown.out.toStdString();
        EXPECT_EQ(shown.out.contains("string encryption method: AESv2"), c.aes) << shown.out.toStdString();
        // The file's bytes as they are on disk, searched below for pieces of the drawings and the
        // note.
        const QByteArray raw = readFile(saved);
        EXPECT_FALSE(raw.contains("0 g 0 0 40")) << "the imprint's content is not in clear";
        EXPECT_FALSE(raw.contains("0 0 1 rg")) << "the appearance is not in clear";
        EXPECT_FALSE(raw.contains("private note")) << "the annotation's text is not in clear";

        // Decrypted by qpdf, the streams hold what was drawn.
        const QString plain = path(QStringLiteral("decrypted.pdf"));
        // Streams are also uncompressed, because the searches below look for plain drawing
        // operators.
        const ToolResult decrypted =
            runTool(QStringLiteral("qpdf"), {QStringLiteral("--decrypt"), QStringLiteral("--password=") + c.password,
                                             QStringLiteral("--stream-data=uncompress"), saved, plain});
        // 3 is qpdf's exit code for success with warnings, which is enough here as the file itself
        // was already checked above.
        ASSERT_TRUE(decrypted.exitCode == 0 || decrypted.exitCode == 3) << decrypted.err.toStdString();
        const QByteArray clear = readFile(plain);
        // These searches balance the ones in the raw file: the same texts must be present once
        // decrypted, so their absence before does not come from their having been lost.
        EXPECT_TRUE(clear.contains("0 g 0 0 40 40 re f"));
        EXPECT_TRUE(clear.contains("0 0 1 rg 0 0 40 30 re f"));
        EXPECT_TRUE(clear.contains("(a private note)"));

        auto reread = openPdf(raw, c.password);
        ASSERT_TRUE(reread);
        const auto imprints = reread->pageAtIndex(0)->contentImprints();
        ASSERT_EQ(imprints.size(), 1u);
        EXPECT_EQ(imprints[0]->dictionary().value(QStringLiteral("secret")).toString(), QStringLiteral("value"));
        const std::vector<QImage> pages = renderGray(saved, path(QStringLiteral("render")), c.password);
        ASSERT_FALSE(pages.empty());
        // The middle of the 40-point box at 30,30.
        EXPECT_EQ(grayAt(pages[0], 50, 50), 0);
    }
}

// A picture made in this session from a JPEG file is stored as that file's own bytes where they
// are the pixels drawn (8 x 8, RGB); a file of another size (changed on disk since), with four
// components (CMYK) or one (grey, for an RGB image) keeps the stored pixels. No local path is
// written either way.
TEST_F(KVPDFImprintWriteTest, PictureFromAJpegFileStoresTheFileItselfWhenItShowsThePixels)
{
    // Returns the path, so a failed write is only recorded: ASSERT cannot be used in a lambda that
    // returns a value.
    const auto jpegOf = [this](const QString &name, QImage picture) {
        const QString file = path(name);
        EXPECT_TRUE(picture.save(file, "JPEG"));
        return file;
    };
    // Red, while the samples in kPicturePixels are grey. The row that stores the file as it is
    // matches the image in width, height and number of components, not in the colour of its
    // pixels.
    QImage rgb(8, 8, QImage::Format_RGB32);
    rgb.fill(Qt::red);
    QImage larger(16, 16, QImage::Format_RGB32);
    larger.fill(Qt::red);
    QImage grey(8, 8, QImage::Format_Grayscale8);
    grey.fill(128);
    struct Row {
        const char *what;
        QString jpeg;
        bool storedAsIs;
    };
    std::vector<Row> rows{{"the same pixels", jpegOf(QStringLiteral("same.jpg"), rgb), true},
                          {"another size", jpegOf(QStringLiteral("larger.jpg"), larger), false},
                          {"grey for an RGB image", jpegOf(QStringLiteral("grey.jpg"), grey), false}};
    // Made by ImageMagick from the first row's file, which therefore has to be written before this
    // runs.
    const QString cmyk = path(QStringLiteral("cmyk.jpg"));
    ASSERT_EQ(runTool(QStringLiteral("convert"), {rows[0].jpeg, QStringLiteral("-colorspace"), QStringLiteral("CMYK"), cmyk}).exitCode, 0);
    rows.push_back({"CMYK", cmyk, false});
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const QByteArray jpegBytes = readFile(row.jpeg);
        auto imprint = KVPDFImprint::imprintWithData(pictureFile(), {10, 10});
        imprint->setSize({40, 40});
        // Object 5 is the image in pictureFile(). The file name is attached to its dictionary
        // before the imprint is added and saved, so the save can find the JPEG.
        auto image = kv_cast<KVPDFObjectStream>(imprint->document()->resolveObject(5, 0));
        ASSERT_TRUE(image);
        KVPDFImprint::setImageFileName(image->dictionary(), row.jpeg);

        auto document = openPdf(PdfBuilder::withPages(1, "/MediaBox [0 0 200 200]").build());
        ASSERT_TRUE(document);
        document->pageAtIndex(0)->addImprint(imprint);
        const QByteArray saved = document->currentDataWithImprints(true);
        // The name is searched for in the encoding used for file names on disk.
        EXPECT_FALSE(saved.contains(QFile::encodeName(row.jpeg))) << "no local path in the file";
        auto stored = openPdf(saved, QString(), KVPDFOpenMode::AsStored);
        ASSERT_TRUE(stored);
        int images = 0;
        // Goes through every object of the stored file, since the image's new number is not known.
        for (const uint64_t number : stored->objectNumbers()) {
            auto stream = kv_cast<KVPDFObjectStream>(stored->resolveObject(number, 0));
            if (!stream || stream->dictionary()->nameForKey("Subtype") != "Image")
                continue;
            ++images;
            // Both sides are booleans, so each row tests both directions: a matching file must be
            // stored with its own filter and bytes, and one that does not match must have neither.
            EXPECT_EQ(stream->dictionary()->nameForKey("Filter") == "DCTDecode", row.storedAsIs);
            EXPECT_EQ(stream->rawData() == jpegBytes, row.storedAsIs);
            if (!row.storedAsIs)
                EXPECT_TRUE(stream->decodedData() == kPicturePixels) << "the drawn pixels are kept";
        }
        // Also guards the loop: without an image object none of the checks inside it would have
        // run.
        EXPECT_EQ(images, 1);
        const QString file = path(QStringLiteral("picture.pdf"));
        ASSERT_TRUE(writeFile(file, saved));
        EXPECT_EQ(qpdfCheck(file).exitCode, 0);
    }
}

// Fifty copies of one picture store one image; read back for editing they rebuild it once
// between them, so the next save stores it once again instead of fifty times.
TEST_F(KVPDFImprintWriteTest, CopiesOfOnePictureRebuildAndSaveItsImageOnce)
{
    auto picture = KVPDFImprint::imprintWithData(pictureFile(), {0, 0});
    picture->setSize({40, 40});

    constexpr int kCopies = 50;
    auto document = openPdf(PdfBuilder::withPages(1, "/MediaBox [0 0 612 792]").build());
    ASSERT_TRUE(document);
    for (int i = 0; i < kCopies; ++i) {
        // Each placement is a copy with its own location and properties, while the drawing comes
        // from the one picture.
        auto copy = picture->copy();
        // Ten columns 10 points apart and five rows 40 points apart: copy 23 goes to 30,80 and the
        // last, 49, to 90,160. The pictures overlap within a row, which does not matter as nothing
        // is rendered here.
        copy->setLocation(QPointF(10 * (i % 10), 40 * (i / 10)));
        copy->setDictionary({{"n", i}});
        document->pageAtIndex(0)->addImprint(copy);
    }

    // Image objects of a file as stored.
    auto storedImages = [](const QByteArray &data) {
        // Data that cannot be opened counts as 0 images, so the comparison with 1 fails instead of
        // a null document being used.
        auto stored = openPdf(data, QString(), KVPDFOpenMode::AsStored);
        int images = 0;
        for (const uint64_t number : stored ? stored->objectNumbers() : std::vector<uint64_t>{}) {
            auto stream = kv_cast<KVPDFObjectStream>(stored->resolveObject(number, 0));
            images += stream && stream->dictionary()->nameForKey("Subtype") == "Image";
        }
        return images;
    };
    const QByteArray saved = document->currentDataWithImprints(true);
    EXPECT_EQ(storedImages(saved), 1);

    auto reread = openPdf(saved);
    ASSERT_TRUE(reread);
    const auto imprints = reread->pageAtIndex(0)->contentImprints();
    ASSERT_EQ(imprints.size(), size_t(kCopies));
    // Holds addresses, so its size tells how many separate image objects there are, even though
    // all have equal bytes.
    std::set<const KVPDFObject *> images;
    for (int i = 0; i < kCopies; ++i) {
        SCOPED_TRACE(i);
        // Location and number are checked by index, so the imprints must come back in the order in
        // which they were added.
        EXPECT_EQ(imprints[i]->location(), QPointF(10 * (i % 10), 40 * (i / 10)));
        EXPECT_EQ(imprints[i]->dictionary().value(QStringLiteral("n")), QVariant(i));
        ASSERT_TRUE(imprints[i]->document());
        auto page = imprints[i]->document()->pageAtIndex(0);
        ASSERT_TRUE(page);
        // Follows the rebuilt page's Resources to its XObject entry Im1, the name used by
        // pictureFile(). Each step allows for null, so a missing link ends in the ASSERT below.
        auto resources = kv_cast<KVPDFObjectDictionary>(page->pageDictionary()->resolvedObjectForKey("Resources"));
        auto xobjects = resources ? kv_cast<KVPDFObjectDictionary>(resources->resolvedObjectForKey("XObject")) : nullptr;
        auto image = xobjects ? kv_cast<KVPDFObjectStream>(xobjects->resolvedObjectForKey("Im1")) : nullptr;
        ASSERT_TRUE(image);
        EXPECT_TRUE(image->rawData() == kPicturePixels);
        images.insert(image.get());
    }
    EXPECT_EQ(images.size(), 1u) << "one rebuilt image for every imprint drawing it";

    // This save starts from the imprints as rebuilt, the case in which separate images would be
    // written fifty times.
    const QByteArray again = reread->currentDataWithImprints(true);
    EXPECT_EQ(storedImages(again), 1);
    auto third = openPdf(again);
    ASSERT_TRUE(third);
    EXPECT_EQ(third->pageAtIndex(0)->contentImprints().size(), size_t(kCopies));
    const QString file = path(QStringLiteral("copies.pdf"));
    ASSERT_TRUE(writeFile(file, again));
    EXPECT_EQ(qpdfCheck(file).exitCode, 0);
}

// The probe adds an imprint and reports it back, for tests outside the engine.
TEST_F(KVPDFImprintWriteTest, ProbeAddsAndReportsImprints)
{
    const QString input = path(QStringLiteral("in.pdf"));
    ASSERT_TRUE(writeFile(input, PdfBuilder::withPages(2, "/MediaBox [0 0 300 300]").build()));
    const QString output = path(QStringLiteral("out.pdf"));
    // The probe runs as a separate program, so the imprint has to pass through the output file. It
    // counts pages from 1: page 2 here is index 1 in the report.
    const ToolResult added = runTool(FOLIVO_KVPROBE,
                                     {QStringLiteral("add-imprint"), input, output, QStringLiteral("--page"), QStringLiteral("2"),
                                      QStringLiteral("--at"), QStringLiteral("12.5,20"), QStringLiteral("--size"),
                                      QStringLiteral("30,40"), QStringLiteral("--property"), QStringLiteral("kind=stamp"),
                                      QStringLiteral("--property"), QStringLiteral("by=test")});
    ASSERT_EQ(added.exitCode, 0) << added.err.toStdString();
    const ToolResult listed = runTool(FOLIVO_KVPROBE, {QStringLiteral("imprints"), output});
    ASSERT_EQ(listed.exitCode, 0);
    const QJsonObject report = QJsonDocument::fromJson(listed.out).object();
    EXPECT_EQ(report.value(QStringLiteral("result")).toInt(), 0);
    const QJsonArray pages = report.value(QStringLiteral("pages")).toArray();
    ASSERT_EQ(pages.size(), 2);
    // A page without imprints still has an entry, an empty array, so the indexes stay in step with
    // the pages.
    EXPECT_TRUE(pages[0].toArray().isEmpty());
    ASSERT_EQ(pages[1].toArray().size(), 1);
    const QJsonObject imprint = pages[1].toArray()[0].toObject();
    EXPECT_EQ(imprint.value(QStringLiteral("location")).toArray(), (QJsonArray{12.5, 20}));
    EXPECT_EQ(imprint.value(QStringLiteral("size")).toArray(), (QJsonArray{30, 40}));
    // JSON objects are compared by key, so the order in which the properties were given does not
    // matter.
    EXPECT_EQ(imprint.value(QStringLiteral("properties")).toObject(),
              (QJsonObject{{QStringLiteral("kind"), QStringLiteral("stamp")}, {QStringLiteral("by"), QStringLiteral("test")}}));

    // The input has two pages, so 3 is the first number out of range. This run names the same
    // output file and therefore comes after the report has been read.
    const ToolResult bad =
        runTool(FOLIVO_KVPROBE,
                {QStringLiteral("add-imprint"), input, output, QStringLiteral("--page"), QStringLiteral("3"),
                 QStringLiteral("--at"), QStringLiteral("1,1"), QStringLiteral("--size"), QStringLiteral("1,1")});
    EXPECT_NE(bad.exitCode, 0) << "no page 3";
}

// An annotation added or inserted before anything read the page's own annotations is saved
// with them, not left out because the save kept Annots as the file had it.
TEST_F(KVPDFImprintWriteTest, AnnotationAddedBeforeThePageReadItsOwnIsSavedWithThem)
{
    // Both ways of adding go through the same checks: addImprint() at the end and insertImprint()
    // at index 0.
    for (const bool insert : {false, true}) {
        SCOPED_TRACE(insert ? "inserted" : "added");
        // The annotation is written directly inside the Annots array, without an object number of
        // its own.
        auto document = openPdf(PdfBuilder::withPages(1, "/MediaBox [0 0 300 300] /Annots [<< /Type /Annot /Subtype /Square "
                                                      "/Rect [200 200 250 250] /C [1 0 0] >>]")
                                 .build());
        ASSERT_TRUE(document);
        const std::shared_ptr<KVPDFPage> page = document->pageAtIndex(0);
        // The condition the test depends on: if the page had already read its annotations, the
        // steps below would no longer cover this case.
        ASSERT_FALSE(page->processedAnnotations());
        auto note = KVPDFAnnotationText::annotationWithContents(QStringLiteral("added"), QRectF(100, 100, 100, 50),
                                                                QStringLiteral("me"), page.get(), QRectF(20, 30, 24, 24),
                                                                KVColor(), nullptr);
        ASSERT_TRUE(note);
        if (insert)
            page->insertImprint(note, 0);
        else
            page->addImprint(note);
        // A content imprint is added as well, so the save writes both kinds for the same page.
        page->addImprint(boxImprint({10, 10}, {20, 20}, {}));

        auto reopened = openPdf(document->currentDataWithImprints(true));
        ASSERT_TRUE(reopened);
        // A multiset ignores the order, which differs between adding and inserting, but still
        // counts duplicates: the old Square written twice would show.
        std::multiset<QByteArray> subtypes;
        for (const auto &annotation : reopened->pageAtIndex(0)->annotationImprints())
            subtypes.insert(annotation->annotDict()->nameForKey("Subtype"));
        EXPECT_EQ(subtypes, (std::multiset<QByteArray>{"Square", "Text"}));
        EXPECT_EQ(reopened->pageAtIndex(0)->contentImprints().size(), 1u);
    }
}
