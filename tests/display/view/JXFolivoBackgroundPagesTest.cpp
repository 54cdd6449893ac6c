// The document window with its pages drawn in the background by stand-in drawers: scrolling
// through a file stays answering while pages are slow, the stuck page shows its message after
// its budget while its neighbours draw, and a zoom abandons a slow drawing.
#include "JXDisplayTestSupport.h"
#include "JXPageBaseDrawing.h"
#include "KVPDFPage.h"
#include "document/JXPageBaseStandIn.h"
#include "support/PdfBuilder.h"

#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>

using namespace std::chrono_literals;

namespace {

class JXFolivoBackgroundPagesTest : public ::testing::Test {
protected:
    void SetUp() override { resetViewDefaults(); }
    void TearDown() override { JXFolivoPage::setBackgroundDrawing(nullptr); }
    std::unique_ptr<JXPageBaseDrawing> install(JXPageBaseStandIn &standIn, std::chrono::milliseconds budget)
    {
        JXPageBaseDrawing::Settings settings;
        settings.budget = budget;
        settings.drawer = [&standIn](const JXPageBaseJob &job, const std::function<bool()> &shouldAbort) {
            return standIn.draw(job, shouldAbort);
        };
        auto drawing = std::make_unique<JXPageBaseDrawing>(std::move(settings));
        JXFolivoPage::setBackgroundDrawing(drawing.get());
        return drawing;
    }
};

TEST_F(JXFolivoBackgroundPagesTest, ScrollingAFileWithASlowAndAStuckPageKeepsTheWindowAnswering)
{
    JXPageBaseStandIn standIn;
    // No drawing ends while the view goes through the file: a repaint that waited for one would
    // find its page drawn, or never end.
    standIn.held = true;
    standIn.stuckIndex = 2;
    // Far longer than the scroll, so that the stuck page is told only after it.
    auto drawing = install(standIn, 10s);
    auto document = documentWithImprints(20, {});
    auto view = showAtZoomOne(document, QSize(700, 900));
    JXFolivoDocDisplay &display = *view->docDisplay();
    const auto &pages = document->pages();

    // A timer runs while the view goes through the whole file twice, a page every 30 ms.
    bool answered = false;
    QTimer::singleShot(0, [&answered] { answered = true; });
    for (int i = 0; i < 40; ++i) {
        display.gotoPageNo(i % 20);
        display.repaint();
        EXPECT_FALSE(pages[size_t(i % 20)]->hasPageCache()) << "the repaint of page " << i % 20 + 1 << " drew it";
        QTest::qWait(30);
    }
    EXPECT_TRUE(answered) << "the window's thread answered no timer while the pages drew";
    standIn.held = false;

    // Page 1 draws; page 3 shows its frame, then its message.
    display.gotoPageNo(0);
    display.repaint();
    EXPECT_TRUE(QTest::qWaitFor([&] { return pages[0]->hasPageCache(); }, 120000));
    display.gotoPageNo(2);
    display.repaint();
    QTest::qWait(100);
    EXPECT_FALSE(pages[2]->hasPageCache());
    EXPECT_FALSE(pages[2]->baseNotDrawn());
    EXPECT_TRUE(QTest::qWaitFor([&] { return pages[2]->baseNotDrawn(); }, 60000));
    EXPECT_GE(standIn.stuckAborted.load(), 1);
    // The rest of the file is still drawn.
    display.gotoPageNo(10);
    display.repaint();
    EXPECT_TRUE(QTest::qWaitFor([&] { return pages[10]->hasPageCache(); }, 120000));
    view.reset();
    EXPECT_TRUE(drawing->waitUntilDrawn(2min));
}

TEST_F(JXFolivoBackgroundPagesTest, AZoomDuringASlowDrawingAbandonsIt)
{
    JXPageBaseStandIn standIn;
    standIn.perPageMs = 5000;
    auto drawing = install(standIn, 20s);
    auto document = documentWithImprints(1, {});
    auto view = showAtZoomOne(document, QSize(700, 900));
    JXFolivoDocDisplay &display = *view->docDisplay();
    display.repaint();
    EXPECT_FALSE(document->pages()[0]->hasPageCache());
    standIn.perPageMs = 0;
    display.setZoom(1.5);
    EXPECT_TRUE(QTest::qWaitFor([&] { return standIn.aborted.load() >= 1; }, 120000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return document->pages()[0]->hasPageCache(); }, 120000));
    view.reset();
    EXPECT_TRUE(drawing->waitUntilDrawn(2min));
}

// Reading a page's content can take seconds (forms drawn inside forms), and the window's thread
// must never wait for it: painting a page, with a combo box's arrow and the form numbers shown,
// finds what it draws over the page without reading what the page draws itself.
TEST_F(JXFolivoBackgroundPagesTest, PaintingAPageWithAFieldAndAPictureReadsNoneOfItsContent)
{
    JXPageBaseStandIn standIn;
    auto drawing = install(standIn, 5s);
    PdfBuilder b = PdfBuilder::withPages(
        1, "/MediaBox [0 0 612 792] /Contents 10 0 R /Resources << /XObject << /Im 11 0 R >> >> /Annots [12 0 R]");
    const QByteArray content = "q 100 0 0 100 50 600 cm /Im Do Q";
    b.add(10, "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream");
    b.add(11, "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 "
              "/Length 1 >>\nstream\n\x80\nendstream");
    b.add(12, "<< /Type /Annot /Subtype /Widget /Rect [50 400 250 420] /FT /Ch /Ff 131072 /T (combo) "
              "/Opt [(a) (b)] /V (a) /DA (0 g /Helv 10 Tf) >>");
    b.add(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [12 0 R] >> >>");
    OpenedWindow opened = openWindow(b.build());
    JXFolivoDocDisplay &display = opened.display();
    display.toggleShowFormNumbers();
    const auto &pages = opened.document->pages();
    ASSERT_EQ(pages.size(), 1u);
    display.repaint();
    EXPECT_TRUE(QTest::qWaitFor([&] { return pages[0]->hasPageCache(); }, 120000));
    display.repaint();
    ASSERT_TRUE(pages[0]->pdfPage());
    EXPECT_FALSE(pages[0]->pdfPage()->parsedContent());
    // The list as a whole, when something asks for it, still holds the picture's stand-in.
    EXPECT_EQ(pages[0]->imprints().size(), 2u);
    opened.view.reset();
    EXPECT_TRUE(drawing->waitUntilDrawn(2min));
}

} // namespace
