// Imprints drawn over a page bitmap on the main thread (the TIFF export, the check for pages
// text recognition could help): their poppler drawings are waited for on a drawing thread under
// the budget. A look poppler never finishes makes the page fail, said so, once the budget stopped
// its one drawing; an ordinary page comes out pixel for pixel as drawing the imprints in place
// made it. Poppler takes minutes over the looks that never finish: a drawing the budget failed
// to stop holds the test past the suite's time limit.
#include "JXAppearanceRasters.h"
#include "JXFolivoDocument.h"
#include "JXFolivoImprint.h"
#include "JXFolivoPage.h"
#include "JXForegroundDrawing.h"
#include "JXPageBaseDrawing.h"
#include "KVPDFFilters.h"
#include "KVPDFImprint.h"
#include "KVPDFServices.h"
#include "support/ImagerServices.h"
#include "support/PdfBuilder.h"
#include "support/PdfStreamText.h"

#include <QImage>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

using namespace std::chrono_literals;

namespace {

// A square filled 400000 times over: poppler takes minutes over it, asking its abort question
// every few fills.
QByteArray endlessFills()
{
    QByteArray fills;
    for (int i = 0; i < 400000; ++i)
        fills += "0 0 1 rg 5 5 90 90 re f\n";
    return KVPDFDeflate(fills).data;
}

const QByteArray kForm = "/Type /XObject /Subtype /Form /BBox [0 0 100 100]";
const QByteArray kGreyPage = "0.5 g 0 0 612 792 re f";

// Pages of Letter size painted grey, each with `annotation` (its number 10, its object numbers
// from 20 on given to `objects`) at 100..200 x 500..600.
QByteArray pagesWith(int count, const QByteArray &annotation, const std::vector<std::pair<int, QByteArray>> &objects,
                     const QByteArray &catalogExtra = {})
{
    PdfBuilder b;
    QByteArray kids, fields;
    for (int i = 0; i < count; ++i) {
        kids += QByteArray::number(100 + 2 * i) + " 0 R ";
        fields += QByteArray::number(200 + i) + " 0 R ";
    }
    b.add(1, "<< /Type /Catalog /Pages 2 0 R " + QByteArray(catalogExtra).replace("%fields", fields) + " >>");
    b.add(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(count) + " >>");
    for (int i = 0; i < count; ++i) {
        const QByteArray page = QByteArray::number(100 + 2 * i);
        b.add(100 + 2 * i, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " + QByteArray::number(101 + 2 * i)
                               + " 0 R /Annots [" + QByteArray::number(200 + i) + " 0 R] >>");
        b.add(101 + 2 * i, pdfStream("", kGreyPage));
        b.add(200 + i, QByteArray(annotation).replace("%page", page).replace("%n", QByteArray::number(i)));
    }
    for (const auto &[number, object] : objects)
        b.add(number, object);
    return b.build();
}

// A one-page PDF of 100 x 100 points drawing `content`, placed as a plain image over `place`.
std::shared_ptr<JXFolivoImprint> placedImage(const QByteArray &content, const QByteArray &filter = {},
                                             const QRectF &place = {100, 500, 100, 100})
{
    PdfBuilder pdf = PdfBuilder::withPages(1, "/MediaBox [0 0 100 100] /Contents 4 0 R");
    pdf.add(4, pdfStream(filter, content));
    auto record = KVPDFImprint::imprintWithData(pdf.build(), place.topLeft());
    record->setSize(place.size());
    return JXFolivoImprint::imprintWith(record, nullptr);
}

std::unique_ptr<JXFolivoDocument> readDocument(const QByteArray &bytes)
{
    auto document = std::make_unique<JXFolivoDocument>();
    EXPECT_TRUE(document->readFromData(bytes, JXFolivoDocument::pdfTypeName()));
    return document;
}

// The colour at a point of a 612 x 792 page (points, y up) in its bitmap.
QColor colourAt(const QImage &image, QPointF point)
{
    const double k = image.width() / 612.0;
    return image.pixelColor(int(point.x() * k), int((792 - point.y()) * k));
}

// Drawings waited for run under `budget` on a drawing of their own, with nothing kept from
// earlier appearances.
class JXPageBitmapImprintsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        JXAppearanceRasters::forgetKept();
        useBudget(kBudget);
    }
    // Drawings that must end get a budget no loaded machine runs past.
    void useBudget(std::chrono::milliseconds budget)
    {
        JXForegroundDrawing::setDrawing(nullptr);
        drawing.reset();
        JXPageBaseDrawing::Settings settings;
        settings.budget = budget;
        drawing = std::make_unique<JXPageBaseDrawing>(std::move(settings));
        JXForegroundDrawing::setDrawing(drawing.get());
    }
    void TearDown() override
    {
        JXForegroundDrawing::setDrawing(nullptr);
        drawing.reset();
        JXAppearanceRasters::forgetKept();
    }

    static constexpr auto kBudget = 3000ms;
    static constexpr auto kAmpleBudget = 30000ms;
    // For a drawing only something other than its budget may end.
    static constexpr std::chrono::milliseconds kNoBudget = 1h;
    KVPDFServices::Installer services{imagerServices()};
    std::unique_ptr<JXPageBaseDrawing> drawing;
};

} // namespace

// Three pages, each with the same look poppler never finishes: the export draws it once, until
// the budget stops it, and fails, saying why, rather than hand on pages without it; asked again
// it fails without drawing it. The check does not offer the page for recognition and does not
// ask again.
TEST_F(JXPageBitmapImprintsTest, ALookThatNeverEndsFailsTheExportAndTheCheckWithinTheBudget)
{
    const QByteArray endless = endlessFills();
    struct Row {
        const char *name;
        std::function<std::unique_ptr<JXFolivoDocument>()> make;
    };
    const Row rows[] = {
        {"a stored appearance",
         [&] {
             return readDocument(pagesWith(3,
                                           "<< /Type /Annot /Subtype /Square /Rect [100 500 200 600] /F 4 /AP << /N 20 0 R >> >>",
                                           {{20, pdfStream(kForm + " /Filter /FlateDecode", endless)}}));
         }},
        {"a check box",
         [&] {
             return readDocument(pagesWith(
                 3,
                 "<< /Type /Annot /Subtype /Widget /F 4 /FT /Btn /T (box%n) /V /On /AS /On /P %page 0 R"
                 " /Rect [100 500 200 600] /AP << /N << /On 20 0 R /Off 21 0 R >> >> >>",
                 {{20, pdfStream(kForm + " /Filter /FlateDecode", endless)}, {21, pdfStream(kForm, "0 0 1 RG 2 2 96 96 re S")}},
                 "/AcroForm << /Fields [%fields] >>"));
         }},
        {"an image placed on the page",
         [&] {
             auto document = readDocument(
                 PdfBuilder::withPages(3, "/MediaBox [0 0 612 792] /Contents 9 0 R").add(9, pdfStream("", kGreyPage)).build());
             for (const std::shared_ptr<JXFolivoPage> &page : document->pages())
                 page->insertImprint(placedImage(endless, "/Filter /FlateDecode"), page->imprints().size());
             return document;
         }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        JXAppearanceRasters::forgetKept();
        std::unique_ptr<JXFolivoDocument> document = row.make();
        ASSERT_EQ(document->pageCount(), 3u);
        ASSERT_EQ(document->pages()[0]->imprints().size(), 1u);
        const int before = drawing->drawingsPastBudget();
        QString error;
        const QByteArray tiff = document->makeTIFF(72, &error);
        EXPECT_EQ(drawing->drawingsPastBudget() - before, 1) << "a budget waited for each page, not once";
        EXPECT_TRUE(tiff.isEmpty()) << "a page without its look is no page of the file";
        EXPECT_TRUE(error.contains(QStringLiteral("could not be drawn in the time allowed"))) << error.toStdString();
        // Once more, now that the look is known to run long.
        error.clear();
        EXPECT_TRUE(document->makeTIFF(72, &error).isEmpty());
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(drawing->drawingsPastBudget() - before, 1) << "the look was drawn again";
    }

    // A scan the recognition could help is a page-sized image: a blank one is offered, one that
    // never finishes is not, nor asked again.
    const struct {
        const char *name;
        QByteArray content;
        QByteArray filter;
        bool candidate;
    } scans[] = {
        {"a blank scan", "1 1 1 rg 0 0 100 100 re f", {}, true},
        {"a scan that never finishes", endless, "/Filter /FlateDecode", false},
    };
    for (const auto &row : scans) {
        SCOPED_TRACE(row.name);
        JXAppearanceRasters::forgetKept();
        // A page-sized picture at 300 ppi takes a while under a sanitizer: only the one that
        // never finishes is held to the short budget.
        useBudget(row.candidate ? kAmpleBudget : kBudget);
        auto scanned = readDocument(PdfBuilder::withPages(1, "/MediaBox [0 0 612 792]").build());
        JXFolivoPage &page = *scanned->pages()[0];
        page.insertImprint(placedImage(row.content, row.filter, {0, 0, 612, 792}), 0);
        EXPECT_EQ(page.isOCRCandidateComputed(), row.candidate);
        EXPECT_EQ(page.isOCRCandidate(), row.candidate ? 1 : -1);
        EXPECT_EQ(drawing->drawingsPastBudget(), row.candidate ? 0 : 1);
    }
}

// A placed picture whose own document's reading never ends is refused by the pool past its
// opening budget, at once once refused: the export fails, said so, rather than hand on the page
// without it, though no drawing has a budget to run past, and though nothing is remembered of it.
// A pool that waited for the reading would hold the test past the suite's time limit.
TEST_F(JXPageBitmapImprintsTest, APictureWhoseReadingNeverEndsFailsTheExportToo)
{
    // Shared with the reading's own thread, which outlives the test.
    const auto release = std::make_shared<std::atomic<bool>>(false);
    // The pool imprints take from (the page's own base takes the program's): every reading
    // through it never ends.
    const auto pool = JXPDFImagerPool::create({}, [release](const QByteArray &bytes) {
        while (!*release)
            std::this_thread::sleep_for(5ms);
        return JXPDFImager::imagerWithData(bytes);
    });
    pool->setOpeningBudget(300ms);
    useBudget(kNoBudget);
    KVPDFServices services = imagerServices();
    services.imagerPool = pool;
    const KVPDFServices::Installer installed{services};
    const auto released = qScopeGuard([release] { *release = true; });

    auto document = readDocument(
        PdfBuilder::withPages(1, "/MediaBox [0 0 612 792] /Contents 9 0 R").add(9, pdfStream("", kGreyPage)).build());
    JXFolivoPage &page = *document->pages()[0];
    page.insertImprint(placedImage("0 0 1 rg 0 0 100 100 re f"), 0);
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt == 0 ? "first export" : "again, nothing remembered");
        JXAppearanceRasters::forgetKept();
        QString error;
        EXPECT_TRUE(document->makeTIFF(72, &error).isEmpty()) << "the page was handed on without its picture";
        EXPECT_TRUE(error.contains(QStringLiteral("could not be drawn in the time allowed"))) << error.toStdString();
    }
}

// A page with a stamp, a check box on and one off, a square's stored appearance and a placed
// image: its bitmap made on the main thread (the imprints' drawings waited for on a drawing
// thread) is the one made on another thread, where they are drawn in place; each imprint shows.
TEST_F(JXPageBitmapImprintsTest, AnOrdinaryPageComesOutAsDrawingInPlaceMadeIt)
{
    PdfBuilder b;
    b.add(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [12 0 R 13 0 R] >> >>");
    b.add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Annots [10 0 R 11 0 R 12 0 R 13 0 R] >>");
    b.add(4, pdfStream("", "0.9 0.9 0.6 rg 0 0 612 792 re f"));
    b.add(10, "<< /Type /Annot /Subtype /Stamp /Rect [300.3 500.6 420.1 560.7] /F 4 /AP << /N 20 0 R >> >>");
    b.add(11, "<< /Type /Annot /Subtype /Square /Rect [100 300 200 400] /F 4 /AP << /N 21 0 R >> >>");
    const QByteArray box = "/Type /Annot /Subtype /Widget /F 4 /FT /Btn /P 3 0 R /AP << /N << /On 22 0 R /Off 23 0 R >> >>";
    b.add(12, "<< " + box + " /T (on) /V /On /AS /On /Rect [300.5 300.25 340.5 340.25] >>");
    b.add(13, "<< " + box + " /T (off) /V /Off /AS /Off /Rect [400 300 440 340] >>");
    b.add(20, pdfStream("/Type /XObject /Subtype /Form /BBox [0 0 120 60]",
                        "1 0 0 RG 4 w 4 4 112 52 re S 0.8 0 0 rg 20 20 80 20 re f"));
    b.add(21, pdfStream(kForm, "0 0.5 0 rg 10 10 80 80 re f"));
    b.add(22, pdfStream("/Type /XObject /Subtype /Form /BBox [0 0 40 40]", "0 0 1 rg 6 6 28 28 re f 0 G 1 1 38 38 re S"));
    b.add(23, pdfStream("/Type /XObject /Subtype /Form /BBox [0 0 40 40]", "0 G 1 1 38 38 re S"));
    auto document = readDocument(b.build());
    const std::shared_ptr<JXFolivoPage> &page = document->pages()[0];
    ASSERT_EQ(page->imprints().size(), 4u);
    useBudget(kAmpleBudget);
    page->insertImprint(placedImage("0 1 0 rg 10 10 80 80 re f 0 g 30 30 40 40 re f"), page->imprints().size());

    for (const int bits : {32, 8}) {
        for (const float dpi : {72.f, 150.f}) {
            SCOPED_TRACE(testing::Message() << bits << " bits at " << dpi);
            JXPageBitmapOptions options;
            options.bits = bits;
            options.dpi = dpi;
            const auto made = [&] {
                return JXFolivoPage::imageForKVPDFPage(page->pdfPage(), page->bounds(), page->imprints(), options);
            };
            QImage inPlace;
            std::thread([&] { inPlace = made(); }).join();
            QImage aside;
            {
                const JXForegroundDrawing::WithoutEvents holdEvents;
                aside = made();
            }
            ASSERT_FALSE(aside.isNull());
            ASSERT_FALSE(inPlace.isNull());
            EXPECT_TRUE(aside == inPlace);
            const QColor paper = colourAt(aside, {50, 50});
            for (const QPointF at :
                 {QPointF(360, 530), QPointF(150, 350), QPointF(320, 320), QPointF(401, 320), QPointF(150, 550)})
                EXPECT_NE(colourAt(aside, at), paper) << at.x() << ", " << at.y();
        }
    }
}
