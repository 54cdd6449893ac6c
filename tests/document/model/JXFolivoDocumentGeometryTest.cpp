// A document's geometry on documents read from small files made here: bounds kept between
// reads, the print paper of new pages, caching passes over real pages, the window's first
// size against a given screen, and the reduction of large scans right after a read.
#include "JXFolivoDocument.h"
#include "JXFolivoImprint.h"
#include "JXFolivoPage.h"
#include "KVDefaults.h"
#include "KVUndoManager.h"
#include "support/PdfBuilder.h"
#include "support/StuckImager.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <zlib.h>

#include <functional>
#include <memory>

namespace {

// A failed read is reported but the document is still returned, so a test goes on and its own
// checks say what is missing.
std::unique_ptr<JXFolivoDocument> readDocument(const QByteArray &bytes,
                                               JXFolivoDocument::ScanPageMaker maker = {})
{
    auto document = std::make_unique<JXFolivoDocument>();
    // Scans are reduced while readFromData runs, so the maker has to be set before it. Without
    // one, the document keeps the maker it came with.
    if (maker)
        document->setScanPageMaker(std::move(maker));
    EXPECT_TRUE(document->readFromData(bytes, JXFolivoDocument::pdfTypeName()));
    return document;
}

// Builds a file with one blank page for each size, in the given order. Objects 1 and 2 are the
// catalog and the page tree, so pages are numbered from 3: two sizes give the kids "3 0 R 4 0 R"
// and a count of 2.
QByteArray pagesOfSizes(const std::vector<QSizeF> &sizes)
{
    PdfBuilder b;
    b.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    QByteArray kids;
    for (size_t i = 0; i < sizes.size(); ++i) {
        const int number = int(3 + i);
        kids += QByteArray::number(number) + " 0 R ";
        b.add(number, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + QByteArray::number(sizes[i].width()) + ' '
                          + QByteArray::number(sizes[i].height()) + "] >>");
    }
    // The page tree comes last because its kids are known only after the loop; PDF objects are
    // found by number, not by their order in the file.
    b.add(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(qsizetype(sizes.size())) + " >>");
    return b.build();
}

} // namespace

TEST(JXFolivoDocumentGeometry, BoundsOfAllPagesKeptUntilTheNextRead)
{
    auto one = readDocument(pagesOfSizes({{612, 792}}));
    EXPECT_EQ(one->bounds(), QRectF(0, 0, 612, 792));

    auto two = readDocument(pagesOfSizes({{612, 792}, {842, 595}}));
    // The two sides come from different pages: 842 is the width of the second, 792 the height of
    // the first.
    EXPECT_EQ(two->bounds(), QRectF(0, 0, 842, 792));
    // Worked out anew, the width would fall to 612 once this page is gone, so the 842 below can
    // only be the kept value.
    two->removePageAtIndex(1);
    EXPECT_EQ(two->bounds(), QRectF(0, 0, 842, 792)) << "kept while pages change";
    // The same object reads another file here: the new read has to drop the kept bounds, or 842 by
    // 792 would still be reported.
    ASSERT_TRUE(two->readFromData(pagesOfSizes({{300, 400}}), JXFolivoDocument::pdfTypeName()));
    EXPECT_EQ(two->bounds(), QRectF(0, 0, 300, 400));
}

TEST(JXFolivoDocumentGeometry, PagesOutsideTheDocumentTakeThePrintPaper)
{
    auto document = readDocument(pagesOfSizes({{612, 792}, {842, 595}, {500, 700}}));
    // The paper is given upright with the flag set, and the pages expected from it have the sides
    // swapped, 842 by 595, with a rotation of 90.
    document->setPrintPaper(KVPDFPaper{QSizeF(595, 842), true});
    // Page 1 lies inside the document and has this size itself. Index 3 is one past the last page
    // and -1 comes before the first, so both take the paper.
    EXPECT_EQ(document->boundsOfPage(1), QRectF(0, 0, 842, 595));
    EXPECT_EQ(document->boundsOfPage(3), QRectF(0, 0, 842, 595));
    EXPECT_EQ(document->boundsOfPage(-1), QRectF(0, 0, 842, 595));
    EXPECT_EQ(document->defaultPageRotationWhenNone(), 90);
    // Stays at letter size although a paper was set just before: it is asked of the class, not of
    // this document.
    EXPECT_EQ(JXFolivoDocument::defaultPageSizeWhenNone(), QRectF(0, 0, 612, 792));

    // With false, page 0 stands alone and is paired with an empty half of its own size, 612 + 612
    // = 1224; pages 1 and 2 then share a spread, 842 + 500 = 1342 wide and as high as the taller,
    // 700. With true, pages 0 and 1 are paired, 612 + 842 = 1454, and page 2 is left alone, 500 +
    // 500 = 1000.
    EXPECT_EQ(document->boundsOfFacingPage(0, false), QRectF(0, 0, 1224, 792));
    EXPECT_EQ(document->boundsOfFacingPage(2, false), QRectF(0, 0, 1342, 700));
    EXPECT_EQ(document->boundsOfFacingPage(1, true), QRectF(0, 0, 1454, 792));
    EXPECT_EQ(document->boundsOfFacingPage(2, true), QRectF(0, 0, 1000, 700));

    // With the flag off the sides stay as given and there is no rotation.
    document->setPrintPaper(KVPDFPaper{QSizeF(612, 792), false});
    EXPECT_EQ(document->defaultPageSizeForCreation(), QRectF(0, 0, 612, 792));
    EXPECT_EQ(document->defaultPageRotationWhenNone(), 0);
}

TEST(JXFolivoDocumentGeometry, CachingPassesLetGoOfPagesNoLongerAskedFor)
{
    auto document = readDocument(pagesOfSizes({{612, 792}, {612, 792}, {612, 792}}));
    auto cached = [&] {
        std::vector<bool> on;
        for (const auto &page : document->pages())
            on.push_back(page->isFullyCached());
        return on;
    };
    document->beginFullyCachePages();
    document->fullyCachePage(0);
    document->fullyCachePage(1);
    // There are three pages, so this index has none; the pass has to go on without failing.
    document->fullyCachePage(7);
    document->endFullyCachePages();
    EXPECT_EQ(cached(), (std::vector<bool>{true, true, false}));

    // Page 0 is cached from the first pass but not asked for in this one. Page 1 is asked for in
    // both and has to stay cached throughout.
    document->beginFullyCachePages();
    document->fullyCachePage(1);
    document->fullyCachePage(2);
    EXPECT_EQ(cached(), (std::vector<bool>{true, true, true})) << "let go only at the end of the pass";
    document->endFullyCachePages();
    EXPECT_EQ(cached(), (std::vector<bool>{false, true, true}));
}

TEST(JXFolivoDocumentGeometry, WindowHeightOneFillsTheScreensHeight)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    KVDefaults defaults(folder.filePath(QStringLiteral("defaults.ini")));
    const QRectF screen(0, 0, 1400, 1000);
    auto document = readDocument(pagesOfSizes({{612, 792}}));

    JXFolivoGeometry::WindowPlacement plain = document->windowPlacement(screen, screen, QSizeF(), defaults);
    // Before windowHeight is set the page keeps its own size: 612 + 164 = 776 wide and 792 + 16 =
    // 808 high, which fits on the screen.
    EXPECT_EQ(plain.contentSize, QSizeF(776, 808));

    defaults.setInteger(QStringLiteral("windowHeight"), 1);
    JXFolivoGeometry::WindowPlacement full = document->windowPlacement(screen, screen, QSizeF(), defaults);
    EXPECT_DOUBLE_EQ(full.contentSize.height(), 1000);
    // The page is scaled by 1000 / 792, about 1.2626, which makes 612 about 772.7 and the window
    // about 936.7 wide. The ratio goes through float as the expected result does: EXPECT_DOUBLE_EQ
    // allows only a few units in the last place, so a ratio kept in double would miss.
    EXPECT_DOUBLE_EQ(full.contentSize.width(), 612 * double(float(1000.0 / 792.0)) + 164);
    EXPECT_EQ(full.frameTopLeft, QPointF(0, 0));

    JXFolivoDocument empty;
    EXPECT_EQ(empty.windowPlacement(screen, screen, QSizeF(), defaults).contentSize.height(), 1000)
        << "letter size without pages";
}

namespace {

// A page of `media` drawing one grey image of `pixels` over all of it, and text when asked.
QByteArray scanPage(QSizeF media, QSize pixels, bool withText, int pages = 1)
{
    // One byte for each pixel, matching the 8 bits of DeviceGray declared for the image below.
    QByteArray raw(qsizetype(pixels.width()) * pixels.height(), char(0xc0));
    // compressBound gives the most room the packed data can need. compress then stores the real
    // size in packedSize, and the buffer is cut to it so that /Length agrees with the stream.
    uLongf packedSize = compressBound(uLong(raw.size()));
    QByteArray packed(qsizetype(packedSize), Qt::Uninitialized);
    compress(reinterpret_cast<Bytef *>(packed.data()), &packedSize, reinterpret_cast<const Bytef *>(raw.constData()),
             uLong(raw.size()));
    packed.resize(qsizetype(packedSize));

    const QByteArray w = QByteArray::number(media.width()), h = QByteArray::number(media.height());
    // An image is drawn into a unit square, so the matrix stretches it over the page, whatever its
    // pixel count. Q takes the matrix back before the text, which would otherwise be scaled by it
    // too.
    QByteArray content = "q " + w + " 0 0 " + h + " 0 0 cm /Im1 Do Q";
    if (withText)
        content += " BT /F1 12 Tf 100 100 Td (recognised) Tj ET";
    // The pages share objects 5 to 7, so with two pages both show the same image.
    PdfBuilder b =
        PdfBuilder::withPages(pages, "/MediaBox [0 0 " + w + ' ' + h
                                         + "] /Contents 5 0 R /Resources << /XObject << /Im1 6 0 R >> /Font << /F1 7 0 R >> >>");
    b.add(5, "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream");
    b.add(6, "<< /Type /XObject /Subtype /Image /Width " + QByteArray::number(pixels.width()) + " /Height "
                 + QByteArray::number(pixels.height()) + " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode /Length "
                 + QByteArray::number(packed.size()) + " >>\nstream\n" + packed + "\nendstream");
    b.add(7, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    return b.build();
}

} // namespace

TEST(JXFolivoDocumentGeometry, LargeScansAreReducedRightAfterTheRead)
{
    struct Case {
        const char *name;
        QSizeF media;
        QSize pixels;
        bool withText;
        QRectF bounds; // after the read
    };
    // Letter paper is 8.5 by 11 inches, so 150 pixels an inch make 1275 by 1650; at one point for
    // each pixel, such a page is reduced to 612 by 792. The second case is 1.5 times letter, 612 *
    // 1.5 = 918, and stays. In the last, 637 pixels over 1275 points are about 36 an inch.
    const Case cases[] = {
        {"letter scanned at 150 dpi", {1275, 1650}, {1275, 1650}, false, {0, 0, 612, 792}},
        {"no wider than 918", {918, 1188}, {918, 1188}, false, {0, 0, 918, 1188}},
        {"with recognised text", {1275, 1650}, {1275, 1650}, true, {0, 0, 1275, 1650}},
        {"image not at 72 pixels per inch", {1275, 1650}, {637, 825}, false, {0, 0, 1275, 1650}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QRectF madeOn;
        // The maker receives the scan's image and the rectangle of the smaller page. A blank page
        // is enough here, as only sizes are compared.
        auto maker = [&](JXFolivoDocument &document, JXFolivoImprint &image, const QRectF &pageRect) {
            EXPECT_TRUE(image.pdfImage());
            madeOn = pageRect;
            return JXFolivoPage::blankPageWithRect(pageRect, &document);
        };
        auto document = readDocument(scanPage(c.media, c.pixels, c.withText), maker);
        ASSERT_EQ(document->pageCount(), 1u);
        EXPECT_EQ(document->bounds(), c.bounds);
        EXPECT_EQ(document->pages()[0]->bounds(), c.bounds);
        // madeOn stays null unless the maker ran, so this shows that it is called for the reduced
        // case and not for the others.
        EXPECT_EQ(madeOn.isNull(), c.bounds.size() != QSizeF(612, 792));
    }
}

TEST(JXFolivoDocumentGeometry, TheScanCheckEndsOnAPageThatNeverFinishesDrawing)
{
    // The check reads each page's text on the window's thread, right after the read.
    auto imager = std::make_shared<StuckImager>(true);
    // A page the column analysis could paint itself is drawn here, as one it cannot.
    KVPDFServices services = servicesWithPool(imager);
    services.columnAnalysisPaintsPaths = false;
    // Has to be in place before the read, since the check draws the page during it.
    KVPDFServices::Installer installed(services);
    auto document = readDocument(scanPage({1275, 1650}, {1275, 1650}, true),
                                 [](JXFolivoDocument &document, JXFolivoImprint &, const QRectF &pageRect) {
                                     return JXFolivoPage::blankPageWithRect(pageRect, &document);
                                 });
    // Ended by its question, not by running out of drawing a minute later.
    EXPECT_GT(imager->asked, 0);
    EXPECT_EQ(imager->stopped, imager->draws);
    // Keeps the comparison above from passing as 0 == 0 when nothing was drawn.
    EXPECT_GT(imager->draws, 0);
    // The text is still found: not taken for a scan.
    ASSERT_EQ(document->pageCount(), 1u);
    EXPECT_EQ(document->bounds(), QRectF(0, 0, 1275, 1650));
    EXPECT_TRUE(document->pages()[0]->pdfPage()->pageString().contains(QStringLiteral("recognised")));

    // A scan without text is not drawn to be read.
    const int draws = imager->draws;
    auto scan = readDocument(scanPage({1275, 1650}, {1275, 1650}, false),
                             [](JXFolivoDocument &document, JXFolivoImprint &, const QRectF &pageRect) {
                                 return JXFolivoPage::blankPageWithRect(pageRect, &document);
                             });
    EXPECT_EQ(scan->bounds(), QRectF(0, 0, 612, 792));
    EXPECT_EQ(imager->draws, draws);
}

TEST(JXFolivoDocumentGeometry, ScanStaysWhenNoSmallerPageCanBeMade)
{
    auto document = readDocument(scanPage({1275, 1650}, {1275, 1650}, false),
                                 [](JXFolivoDocument &, JXFolivoImprint &, const QRectF &) { return nullptr; });
    ASSERT_EQ(document->pageCount(), 1u);
    // The maker's null must not end up in the page list in place of the scan.
    ASSERT_TRUE(document->pages()[0]);
    EXPECT_EQ(document->bounds(), QRectF(0, 0, 1275, 1650));
}

// A scan's smaller page is made while events are handled (its drawing is waited for): whatever
// changed in the document meanwhile is kept, and no scan is reduced, nor any undo step dropped.
TEST(JXFolivoDocumentGeometry, ScansStayWhenTheDocumentChangedWhileOneWasReduced)
{
    struct Case {
        const char *name;
        std::function<void(JXFolivoDocument &)> meanwhile;
        // Whether both pages end at letter size; otherwise both must keep the size of the scan.
        bool reduced;
    };
    const Case cases[] = {
        {"nothing", [](JXFolivoDocument &) {}, true},
        {"the second scan's image removed", [](JXFolivoDocument &d) { d.pages()[1]->removeAllImprints(); }, false},
        {"an image added to the first scan",
         [](JXFolivoDocument &d) {
             JXFolivoPage &page = *d.pages()[0];
             // The copy goes in after the original, so the first page then holds two images
             // instead of one.
             page.insertImprint(page.imprints().front()->copy(), 1);
         },
         false},
        {"an edit with its undo step",
         [](JXFolivoDocument &d) {
             // Three parts of one edit: an undo step that does nothing, its name, and the change
             // count. The name is looked for again at the end of the test.
             d.undoManager().registerUndo(&d, [] {});
             d.undoManager().setActionName(QStringLiteral("Typing"));
             d.updateChangeCount(JXDocumentChange::Done);
         },
         false},
        {"a page removed", [](JXFolivoDocument &d) { d.removePageAtIndex(1); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int made = 0;
        // The change is made in the first call only, while the read is still waiting for that
        // scan's smaller page. With no change the maker runs twice, once for each scan; after a
        // change the second call must not come.
        auto maker = [&](JXFolivoDocument &document, JXFolivoImprint &, const QRectF &pageRect) {
            if (made++ == 0)
                c.meanwhile(document);
            return JXFolivoPage::blankPageWithRect(pageRect, &document);
        };
        JXFolivoDocument document;
        document.setScanPageMaker(maker);
        ASSERT_TRUE(document.readFromData(scanPage({1275, 1650}, {1275, 1650}, false, 2), JXFolivoDocument::pdfTypeName()));
        // One case removes a page, so one or two may be left.
        ASSERT_GE(document.pageCount(), 1u);
        // This includes the first scan when something changed: its smaller page was already made,
        // but must not be used.
        for (const auto &page : document.pages())
            EXPECT_EQ(page->bounds().size(), c.reduced ? QSizeF(612, 792) : QSizeF(1275, 1650));
        EXPECT_EQ(made, c.reduced ? 2 : 1) << "nothing more is drawn once the document changed";
        // c.name is a plain character pointer; the std::string makes this compare the text and not
        // the addresses.
        if (c.name == std::string("an edit with its undo step")) {
            EXPECT_EQ(document.undoManager().undoActionName(), QStringLiteral("Typing")) << "the edit's undo step is kept";
        }
    }
}
