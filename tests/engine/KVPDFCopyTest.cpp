// Copies between two documents: pages and annotations put into the other document become its
// own, so copies going both ways never keep the two documents alive, and each document saves
// what it was given in full. Pages and annotations listed twice are freed once taken out.
#include "KVPDFAnnotation.h"
#include "KVPDFDocument.h"
#include "KVPDFObjectArray.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectStream.h"
#include "KVPDFObjectString.h"
#include "KVPDFPage.h"
#include "support/KVPDFSaveChecks.h"
#include "support/OpenedPdf.h"
#include "support/PdfBuilder.h"
#include "support/PdfStreamText.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {
// Two pages sharing resources (a font and a 2x2 image); the first page has a square whose
// appearance reaches an ExtGState, the square's pop-up, and a link to the second page, which
// links back. `name` tells the documents' text apart; each document's square sits elsewhere
// and has its own colour, so a copied square shows on the other document's page.
QByteArray twoPageFile(const QByteArray &name, int squareX, const QByteArray &colour)
{
    // Neither page has a MediaBox or Resources of its own: both inherit them from object 2. A page
    // copied into the other document therefore draws right only if the inherited entries come
    // along.
    PdfBuilder b;
    b.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.add(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 300 200] /Resources 6 0 R >>");
    b.add(3, "<< /Type /Page /Parent 2 0 R /Contents 5 0 R /Annots [10 0 R 11 0 R 12 0 R] >>");
    b.add(4, "<< /Type /Page /Parent 2 0 R /Contents 7 0 R /Annots [13 0 R] >>");
    b.add(5, pdfStream("", "BT /F1 18 Tf 20 150 Td (" + name + " first) Tj ET q 40 0 0 40 20 20 cm /Im1 Do Q"));
    b.add(6, "<< /Font << /F1 8 0 R >> /XObject << /Im1 9 0 R >> >>");
    b.add(7, pdfStream("", "BT /F1 18 Tf 20 150 Td (" + name + " second) Tj ET"));
    b.add(8, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    // Four RGB pixels, top row first: red and green above, blue and black below. Page 3 stretches
    // them over 20..60 in both directions, so the point (30, 30) falls into the blue lower left
    // quarter.
    b.add(9, pdfStream("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8"
                    " /Filter /ASCIIHexDecode",
                    "FF0000 00FF00 0000FF 000000>"));
    // The square is 50 wide and 40 high, the same size as the BBox of its appearance in object 14,
    // so the appearance is drawn unscaled and fills the rectangle.
    const QByteArray rect = "[" + QByteArray::number(squareX) + " 20 " + QByteArray::number(squareX + 50) + " 60]";
    // The square and its pop-up name each other through Popup and Parent, and both name their page
    // through P. A copy has to follow these circles without looping and without dragging the
    // source page along.
    b.add(10, "<< /Type /Annot /Subtype /Square /Rect " + rect + " /P 3 0 R /Popup 11 0 R /AP << /N 14 0 R >> >>");
    b.add(11, "<< /Type /Annot /Subtype /Popup /Rect [200 100 290 190] /P 3 0 R /Parent 10 0 R /Contents (" + name + " note) >>");
    b.add(12, "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /P 3 0 R /Dest [4 0 R /Fit] >>");
    b.add(13, "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /P 4 0 R /Dest [3 0 R /Fit] >>");
    // The appearance has Resources of its own, which lead on to object 15. Copying the stream
    // without what its dictionary reaches would leave /G undefined in the other document.
    b.add(14, pdfStream("/Type /XObject /Subtype /Form /BBox [0 0 50 40] /Resources << /ExtGState << /G 15 0 R >> >>",
                     "/G gs " + colour + " rg 0 0 50 40 re f"));
    b.add(15, "<< /Type /ExtGState /CA 1 /ca 1 >>");
    return b.build();
}

// The squares cover x 150 to 200 and x 220 to 270. They overlap neither each other nor the image
// at 20 to 60, so a dark point at one square's centre can't come from the other.
constexpr int kAlphaSquareX = 150;
constexpr int kBetaSquareX = 220;

std::shared_ptr<KVPDFImprint> squareCopy(KVPDFDocument &document)
{
    // Entry 0 is the square because Annots of the first page lists object 10 first. The document
    // still lists the original; the copy belongs to no page until a caller adds it to one.
    return document.pageAtIndex(0)->annotationImprints().at(0)->copy();
}

QByteArray popupText(KVPDFAnnotation &annotation)
{
    // Goes through the annotation's own dictionary rather than the page's list, so the text is
    // found only if the Popup entry still leads to a pop-up. Without one the answer is empty and a
    // comparison with the expected note fails.
    auto popup = kv_cast<KVPDFObjectDictionary>(annotation.annotDict()->resolvedObjectForKey("Popup"));
    auto text = kv_cast<KVPDFObjectString>(popup ? popup->resolvedObjectForKey("Contents") : nullptr);
    return text ? text->stringData() : QByteArray();
}

// Both saves of `document` (the full rewrite and the working copy) pass qpdf --check; answers
// the full rewrite's path.
QString saveAndCheck(KVPDFDocument &document, const QDir &folder, const QString &name)
{
    const QString full = folder.filePath(name + QStringLiteral(".pdf"));
    const QString working = folder.filePath(name + QStringLiteral("-working.pdf"));
    // EXPECT rather than ASSERT here and below: a function that returns a value can't use the
    // fatal form. After a failed write the later checks still run and report as well.
    EXPECT_TRUE(savechecks::writeFile(full, document.currentDataWithImprints(true)));
    EXPECT_TRUE(savechecks::writeFile(working, document.currentDataWithImprints(false)));
    for (const QString &path : {full, working}) {
        const ToolResult check = savechecks::qpdfCheck(path);
        EXPECT_EQ(check.exitCode, 0) << path.toStdString() << "\n" << check.out.toStdString() << check.err.toStdString();
    }
    // The shape check is for the full rewrite alone; the working copy only has to pass qpdf.
    EXPECT_TRUE(savechecks::fullRewriteShapeProblems(savechecks::readFile(full)).isEmpty());
    return full;
}

QStringList pageTexts(const QString &path)
{
    // One string per page, with runs of white space folded to single blanks, so line ends from the
    // tool don't matter. Comparing the whole list checks the page count and the page order too.
    QStringList texts;
    for (const QString &page : savechecks::pdftotextPages(path))
        texts << page.simplified();
    return texts;
}

// The gray level pdftoppm draws at (x, y) of a 300 x 200 page.
int grayAt(const QImage &page, int x, int y) { return qGray(page.pixel(x, 199 - y)); }
}

// Runs each case on two freshly opened documents: the act exchanges copies, both documents are
// saved, the saves are compared with the expected texts and with drawings of the original files,
// and at last the documents are let go one after the other to see that neither is still held.
TEST(KVPDFCopyTest, CopiesBothWaysLeaveNothingAliveAndSaveInFull)
{
    // A page of the other document's save that must draw as a page of the original file.
    struct SameDrawing {
        // Pages count from 0. For example {true, 2, false, 0} says that the third page of alpha's
        // save draws as the first page of beta's original file.
        bool inAlpha;
        int page;
        bool fromAlpha;
        int sourcePage;
    };
    using Act = std::function<void(KVPDFDocument & alpha, KVPDFDocument & beta)>;
    struct Case {
        const char *name;
        Act act;
        // The expected text of each page in order; its size is also the number of pages the save
        // must have.
        QStringList alphaTexts;
        QStringList betaTexts;
        std::vector<SameDrawing> copied;
        // The first page shows the other document's square, whose pop-up came along.
        bool alphaGetsSquare;
        bool betaGetsSquare;
    };
    const Case cases[] = {
        {"pages both ways",
         [](KVPDFDocument &alpha, KVPDFDocument &beta) {
             // Both copies are taken before either document changes, so the indexes still mean the
             // original pages. Alpha has two pages, so inserting at 2 puts the copy at the end,
             // while 0 puts the other one in front.
             auto fromBeta = beta.pageAtIndex(0)->copy();
             auto fromAlpha = alpha.pageAtIndex(1)->copy();
             alpha.insertPage(fromBeta, 2);
             beta.insertPage(fromAlpha, 0);
         },
         {"alpha first", "alpha second", "beta first"},
         {"alpha second", "beta first", "beta second"},
         {{true, 2, false, 0}, {false, 0, true, 1}},
         false,
         false},
        {"page lists both ways",
         [](KVPDFDocument &alpha, KVPDFDocument &beta) {
             // The new list replaces the old one: alpha drops its second page and gets beta's
             // second page ahead of its own first, and beta drops its second page for alpha's
             // first.
             auto fromBeta = beta.pageAtIndex(1)->copy();
             auto fromAlpha = alpha.pageAtIndex(0)->copy();
             alpha.setPagesFromArray({fromBeta, alpha.pageAtIndex(0)});
             beta.setPagesFromArray({beta.pageAtIndex(0), fromAlpha});
         },
         {"beta second", "alpha first"},
         {"beta first", "alpha first"},
         {{true, 0, false, 1}, {false, 1, true, 0}},
         false,
         false},
        {"annotations both ways",
         [](KVPDFDocument &alpha, KVPDFDocument &beta) {
             // The two ways in differ on purpose of the checks below: addImprint puts the square
             // last on alpha's page, insertImprint at 0 puts it first on beta's, and the reread
             // looks for it with back() and front().
             auto fromBeta = squareCopy(beta);
             auto fromAlpha = squareCopy(alpha);
             alpha.pageAtIndex(0)->addImprint(fromBeta);
             beta.pageAtIndex(0)->insertImprint(fromAlpha, 0);
         },
         {"alpha first", "alpha second"},
         {"beta first", "beta second"},
         {},
         true,
         true},
        {"a page of beta put into alpha, then a square of alpha put on it",
         [](KVPDFDocument &alpha, KVPDFDocument &beta) {
             auto page = beta.pageAtIndex(0)->copy();
             alpha.insertPage(page, 0);
             page->processAnnotations();
             page->addImprint(squareCopy(alpha));
         },
         {"beta first", "alpha first", "alpha second"},
         {"beta first", "beta second"},
         {},
         false,
         false},
        {"a page copied into beta and back into alpha",
         [](KVPDFDocument &alpha, KVPDFDocument &beta) {
             // The second copy is made from the page beta now owns, not from alpha's original, so
             // the content has passed through two documents. Both results must still draw as
             // alpha's first page.
             auto there = alpha.pageAtIndex(0)->copy();
             beta.insertPage(there, 2);
             alpha.insertPage(beta.pageAtIndex(2)->copy(), 2);
         },
         {"alpha first", "alpha second", "alpha first"},
         {"beta first", "beta second", "alpha first"},
         {{true, 2, true, 0}, {false, 2, true, 0}},
         false,
         false},
    };

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QDir folder(dir.path());
    // The original files go to disk as they were built, without passing through a save of the
    // engine, so the drawings made from them are an independent reference.
    const QByteArray alphaFile = twoPageFile("alpha", kAlphaSquareX, "0 0 1");
    const QByteArray betaFile = twoPageFile("beta", kBetaSquareX, "1 0 0");
    ASSERT_TRUE(savechecks::writeFile(folder.filePath(QStringLiteral("alpha-source.pdf")), alphaFile));
    ASSERT_TRUE(savechecks::writeFile(folder.filePath(QStringLiteral("beta-source.pdf")), betaFile));
    const std::vector<QImage> alphaSource =
        savechecks::renderGray(folder.filePath(QStringLiteral("alpha-source.pdf")), folder.filePath(QStringLiteral("r-a")));
    const std::vector<QImage> betaSource =
        savechecks::renderGray(folder.filePath(QStringLiteral("beta-source.pdf")), folder.filePath(QStringLiteral("r-b")));
    // The cases index these drawings with source pages 0 and 1, so anything but two pages each
    // ends the test here.
    ASSERT_EQ(alphaSource.size(), 2u);
    ASSERT_EQ(betaSource.size(), 2u);

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The acts change the documents, so each case opens both again from the same bytes.
        auto alpha = openPdf(alphaFile);
        auto beta = openPdf(betaFile);
        ASSERT_TRUE(alpha && beta);
        // Weak pointers see whether a document is still alive without keeping it so. The act's own
        // shared pointers end with its call, which leaves alpha and beta as the test's only
        // owners.
        std::weak_ptr<KVPDFDocument> watchAlpha = alpha, watchBeta = beta;
        c.act(*alpha, *beta);

        const QString alphaSaved = saveAndCheck(*alpha, folder, QStringLiteral("alpha"));
        const QString betaSaved = saveAndCheck(*beta, folder, QStringLiteral("beta"));
        EXPECT_EQ(pageTexts(alphaSaved), c.alphaTexts);
        EXPECT_EQ(pageTexts(betaSaved), c.betaTexts);
        const std::vector<QImage> alphaPages = savechecks::renderGray(alphaSaved, folder.filePath(QStringLiteral("r-as")));
        const std::vector<QImage> betaPages = savechecks::renderGray(betaSaved, folder.filePath(QStringLiteral("r-bs")));
        // Must hold before the indexing below, which takes the page numbers from the case.
        ASSERT_EQ(alphaPages.size(), size_t(c.alphaTexts.size()));
        ASSERT_EQ(betaPages.size(), size_t(c.betaTexts.size()));
        // A share of 0.0 means no pixel differs: text, image and the annotations drawn on the page
        // all have to match the original file's page.
        for (const SameDrawing &same : c.copied) {
            const QImage &copied = (same.inAlpha ? alphaPages : betaPages).at(size_t(same.page));
            const QImage &source = (same.fromAlpha ? alphaSource : betaSource).at(size_t(same.sourcePage));
            EXPECT_EQ(savechecks::differingPixelShare(copied, source), 0.0)
                << (same.inAlpha ? "alpha" : "beta") << " page " << same.page << " draws as the source page";
        }
        if (c.alphaGetsSquare) {
            // The centre of beta's square is x 220 + 25 = 245 and y 40, midway between 20 and 60;
            // grayAt turns that y into image row 199 - 40 = 159. Red and blue both come out darker
            // than 128, bare paper far lighter.
            EXPECT_LT(grayAt(alphaPages[0], kBetaSquareX + 25, 40), 128) << "beta's square is drawn on alpha's page";
            // Opened again from the saved bytes, so the pop-up is looked for in what was written
            // and not in the objects still in memory.
            auto reread = openPdf(savechecks::readFile(alphaSaved));
            ASSERT_TRUE(reread);
            const auto annotations = reread->pageAtIndex(0)->annotationImprints();
            ASSERT_FALSE(annotations.empty());
            EXPECT_EQ(popupText(*annotations.back()), QByteArray("beta note"));
        }
        if (c.betaGetsSquare) {
            EXPECT_LT(grayAt(betaPages[0], kAlphaSquareX + 25, 40), 128) << "alpha's square is drawn on beta's page";
            auto reread = openPdf(savechecks::readFile(betaSaved));
            ASSERT_TRUE(reread);
            const auto annotations = reread->pageAtIndex(0)->annotationImprints();
            ASSERT_FALSE(annotations.empty());
            EXPECT_EQ(popupText(*annotations.front()), QByteArray("alpha note"));
        }

        // Alpha goes first, while beta is still alive. If a page or annotation in beta still led
        // to alpha, the weak pointer would not have expired at this point.
        alpha.reset();
        EXPECT_TRUE(watchAlpha.expired()) << "nothing of beta holds alpha";
        beta.reset();
        EXPECT_TRUE(watchBeta.expired());
    }
}

// A copy put into another document is drawn and saved from that document alone.
TEST(KVPDFCopyTest, CopiesPutIntoAnotherDocumentOutliveTheirSource)
{
    auto target = openPdf(twoPageFile("alpha", kAlphaSquareX, "0 0 1"));
    std::weak_ptr<KVPDFDocument> watchSource;
    // Declared outside the block so that the copied page is still in hand when the source document
    // is gone.
    std::shared_ptr<KVPDFPage> page;
    {
        auto source = openPdf(twoPageFile("beta", kBetaSquareX, "1 0 0"));
        watchSource = source;
        // Read first, so the copy carries the annotations themselves rather than Annots alone.
        source->pageAtIndex(0)->processAnnotations();
        page = source->pageAtIndex(0)->copy();
        // The copy takes index 0, so the target's own first page is at index 1 from here on.
        target->insertPage(page, 0);
        target->pageAtIndex(1)->processAnnotations();
        target->pageAtIndex(1)->addImprint(squareCopy(*source));
    }
    // The test still holds the page, yet the source is gone: the insertion moved the page over to
    // the target.
    EXPECT_TRUE(watchSource.expired());
    EXPECT_EQ(page->document(), target.get());
    // A page its document lists knows that document through document() but doesn't hold it. Since
    // the document holds its pages, a holding pointer back would close a circle that never ends.
    EXPECT_EQ(page->heldDocument(), nullptr);
    // Decoded after the source has been freed, so the bytes must come from the target or the page
    // itself.
    EXPECT_TRUE(page->contentStreams().at(0)->decodedData().startsWith("BT /F1 18 Tf 20 150 Td (beta first) Tj ET"));
    const auto annotations = page->annotationImprints();
    ASSERT_EQ(annotations.size(), 2u) << "the square and its pop-up; the link to another page is left out";
    EXPECT_EQ(popupText(*annotations[0]), QByteArray("beta note"));
    // Compares object identity, not content: the Parent entry has to lead to the very dictionary
    // of the copied square, not to a second copy or the source's object.
    EXPECT_EQ(annotations[1]->annotDict()->resolvedObjectForKey("Parent"), annotations[0]->annotDict())
        << "the pop-up's Parent is the square's copy";
    // The page's dictionary and its list of annotations are two ways to the same objects. If they
    // led to different copies, a change made through one would not show in the other.
    auto annots = kv_cast<KVPDFObjectArray>(page->pageDictionary()->resolvedObjectForKey("Annots"));
    ASSERT_TRUE(annots);
    EXPECT_EQ(annots->resolvedObjectAtIndex(0), annotations[0]->annotDict()) << "Annots lists the same copy";
    EXPECT_FALSE(annotations[0]->pdfDataForAppearance("N").isEmpty());

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString saved = saveAndCheck(*target, QDir(dir.path()), QStringLiteral("target"));
    EXPECT_EQ(pageTexts(saved), (QStringList{"beta first", "alpha first", "alpha second"}));
    const std::vector<QImage> pages = savechecks::renderGray(saved, QDir(dir.path()).filePath(QStringLiteral("render")));
    ASSERT_EQ(pages.size(), 3u);
    // The point (30, 30) lies in the image's lower left quarter, which is the blue pixel, so it
    // draws dark. White there would mean the image got lost on the way.
    EXPECT_LT(grayAt(pages[0], 20 + 10, 20 + 10), 128) << "the image came along";
    EXPECT_LT(grayAt(pages[1], kBetaSquareX + 25, 40), 128) << "the pasted square is drawn";
}

// A page or annotation listed twice stays in its list when one entry is taken out: it must not
// hold its document then, or the pair would keep each other alive.
TEST(KVPDFCopyTest, PagesAndAnnotationsListedTwiceAreFreedOnceTakenOut)
{
    using Act = std::function<void(KVPDFDocument & alpha, KVPDFDocument & beta)>;
    struct Case {
        const char *name;
        Act act;
        // Alpha's page count once the act is done; it shows that just one of the two entries was
        // taken out.
        size_t alphaPages;
    };
    const Case cases[] = {
        {"a copy of its own page inserted twice, one removed",
         [](KVPDFDocument &alpha, KVPDFDocument &) {
             // Alpha starts with two pages, so the inserts at 2 and 3 make four. Removing index 3
             // leaves three with the page still listed at 2, and a listed page may not hold its
             // document.
             auto page = alpha.pageAtIndex(0)->copy();
             alpha.insertPage(page, 2);
             alpha.insertPage(page, 3);
             alpha.removePageAtIndex(3);
             EXPECT_EQ(page->heldDocument(), nullptr);
         },
         3},
        {"a page of beta inserted twice, one removed",
         [](KVPDFDocument &alpha, KVPDFDocument &beta) {
             // The first insert gives copy, first, second; the one at 2 gives copy, first, copy,
             // second. Here the earlier entry goes and the later one stays, the reverse of the
             // case above.
             auto page = beta.pageAtIndex(0)->copy();
             alpha.insertPage(page, 0);
             alpha.insertPage(page, 2);
             alpha.removePageAtIndex(0);
             EXPECT_EQ(page->heldDocument(), nullptr);
         },
         3},
        {"a page listed twice in a new list, one left out",
         [](KVPDFDocument &alpha, KVPDFDocument &) {
             // No copy is made: alpha's own second page stands at both ends of the new list.
             // Taking out index 2 leaves it at index 0 and two pages in all.
             auto page = alpha.pageAtIndex(1);
             alpha.setPagesFromArray({page, alpha.pageAtIndex(0), page});
             alpha.removePageAtIndex(2);
             EXPECT_EQ(page->heldDocument(), nullptr);
         },
         2},
        {"an annotation listed twice, one removed by index",
         [](KVPDFDocument &alpha, KVPDFDocument &) {
             auto page = alpha.pageAtIndex(1);
             auto square = squareCopy(alpha);
             page->addImprint(square);
             page->addImprint(square);
             // The last entry is found by size because the page has an annotation of its own
             // before the two added ones.
             page->removeImprintAtIndex(page->imprints().size() - 1);
             // squareCopy answers the base type, while heldDocument is asked of the annotation.
             // The cast isn't checked; it relies on squareCopy copying an annotation.
             EXPECT_EQ(std::static_pointer_cast<KVPDFAnnotation>(square)->heldDocument(), nullptr);
         },
         2},
        {"an annotation of beta listed twice, one removed by index",
         [](KVPDFDocument &alpha, KVPDFDocument &beta) {
             auto page = alpha.pageAtIndex(0);
             auto square = squareCopy(beta);
             // After the inserts the square stands at 0 and 1; removing index 0 moves the
             // remaining entry down to 0.
             page->insertImprint(square, 0);
             page->insertImprint(square, 1);
             page->removeImprintAtIndex(0);
             EXPECT_EQ(std::static_pointer_cast<KVPDFAnnotation>(square)->heldDocument(), nullptr);
         },
         2},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto alpha = openPdf(twoPageFile("alpha", kAlphaSquareX, "0 0 1"));
        auto beta = openPdf(twoPageFile("beta", kBetaSquareX, "1 0 0"));
        std::weak_ptr<KVPDFDocument> watchAlpha = alpha, watchBeta = beta;
        c.act(*alpha, *beta);
        EXPECT_EQ(alpha->pageCount(), c.alphaPages);
        // Both saves come before the release, so that whatever saving sets up between the objects
        // must not keep the documents alive either.
        saveAndCheck(*alpha, QDir(dir.path()), QStringLiteral("alpha"));
        saveAndCheck(*beta, QDir(dir.path()), QStringLiteral("beta"));
        alpha.reset();
        beta.reset();
        EXPECT_TRUE(watchAlpha.expired());
        EXPECT_TRUE(watchBeta.expired());
    }

    // Once the last entry is taken out too, the page holds its document for whoever keeps it.
    auto alpha = openPdf(twoPageFile("alpha", kAlphaSquareX, "0 0 1"));
    // This pointer alone tells later whether the document still exists.
    std::weak_ptr<KVPDFDocument> watch = alpha;
    auto page = alpha->pageAtIndex(0)->copy();
    // The list grows to copy, copy, first, second. Removing index 1 and then 0 takes out both
    // entries, the second removal being the one that ends the page's place in the document.
    alpha->insertPage(page, 0);
    alpha->insertPage(page, 1);
    alpha->removePageAtIndex(1);
    alpha->removePageAtIndex(0);
    // Now the document no longer lists the page, so holding it closes no circle and the page stays
    // usable for its keeper.
    EXPECT_EQ(page->heldDocument(), alpha);
    alpha.reset();
    // The test has let go of alpha, so the page is what keeps it alive; dropping the page must
    // then free both.
    ASSERT_FALSE(watch.expired());
    page.reset();
    EXPECT_TRUE(watch.expired());
}

// A page its own document still lists would belong to two documents if taken over: the other
// document gets a copy, and each keeps working without the other.
TEST(KVPDFCopyTest, APageStillListedByItsDocumentIsPutInAsACopy)
{
    auto alpha = openPdf(twoPageFile("alpha", kAlphaSquareX, "0 0 1"));
    auto beta = openPdf(twoPageFile("beta", kBetaSquareX, "1 0 0"));
    std::weak_ptr<KVPDFDocument> watchAlpha = alpha, watchBeta = beta;
    // The listed page itself, not a copy of it, which sets this test apart from the ones above.
    const std::shared_ptr<KVPDFPage> listed = beta->pageAtIndex(0);
    alpha->insertPage(listed, 0);
    // Alpha must list another object, and beta must still list and own the one it had.
    EXPECT_NE(alpha->pageAtIndex(0), listed);
    EXPECT_EQ(alpha->pageAtIndex(0)->document(), alpha.get());
    EXPECT_EQ(listed->document(), beta.get());
    EXPECT_EQ(beta->pageAtIndex(0), listed);

    beta.reset();
    // The test still holds `listed` here. That doesn't keep beta alive, because a listed page
    // doesn't hold its document.
    EXPECT_TRUE(watchBeta.expired()) << "nothing in alpha holds beta";
    // Read after beta is freed, so the copy must have its content without beta.
    EXPECT_TRUE(alpha->pageAtIndex(0)->contentStreams().at(0)->decodedData().contains("(beta first)"));
    alpha.reset();
    EXPECT_TRUE(watchAlpha.expired());
}
