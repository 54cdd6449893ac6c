/*
 * Checks link annotations by loading a small PDF built in memory and driving its link imprints as
 * an editor would. Clicks, edit presses and sheet answers go into a link; what it decides comes
 * back through a recording host and the opener that host hands out, so a test can compare requests
 * without a browser or file manager. Each fixture test loads the PDF afresh, but within one test
 * the links and the host keep their state from step to step. Other tests read the engine link to
 * see what was stored in the PDF, draw links into images or PDF files, and compare their borders
 * with a peer renderer's pixels.
 */
#include "JXFolivoAnnotationLink.h"

#include "JXDocumentTestSupport.h"
#include "JXFolivoDocument.h"
#include "JXFolivoLinkOpener.h"
#include "JXFolivoPage.h"
#include "KVPDFAnnotationLink.h"
#include "KVPDFDocument.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFPage.h"
#include "KVPDFServices.h"
#include "support/AnnotationTestSupport.h"
#include "support/ImageCompare.h"
#include "support/ImagerServices.h"
#include "support/PdfBuilder.h"
#include "support/PeerRaster.h"
#include "support/TestSupport.h"

#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Three pages; page 1 holds, in order: a page link to page 2, links to an http address, a PDF
// file URL in capitals, a program, a script, a link to page 3 without C and with no border, a
// link to a page the document lacks, and a link to another file (GoToR).
QByteArray linksFixture()
{
    // The three pages become objects 3, 4 and 5, so a Dest of 4 0 R means page 2, which the tests
    // see as page index 1.
    PdfBuilder b = PdfBuilder::withPages(3, "/MediaBox [0 0 400 400]");
    // Replaces page 1 to give it its Annots. Their order sets the indexes the tests use: object 10
    // + n becomes m_links[n], so a new link belongs at the end.
    b.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Annots [10 0 R 11 0 R 12 0 R 13 0 R 14 0 R 15 0 R 16 0 R 17 0 R] >>");
    // The red C and the width of 2, the third number of Border, are read back by the colour and
    // stroke tests.
    b.add(10, "<< /Type /Annot /Subtype /Link /Rect [100 100 200 150] /Dest [4 0 R /Fit] /C [1 0 0] /Border [0 0 2] >>");
    // Has neither C nor Border on purpose: the test that reading writes nothing needs a link
    // without these keys.
    b.add(11, "<< /Type /Annot /Subtype /Link /Rect [100 160 200 190] /A << /S /URI /URI (http://example.com/a) >> >>");
    b.add(12, "<< /Type /Annot /Subtype /Link /Rect [100 200 200 230] /A << /S /URI /URI (file:///docs/Y.PDF) >> >>");
    b.add(13, "<< /Type /Annot /Subtype /Link /Rect [100 240 200 270] /A << /S /URI /URI (file:///usr/bin/xterm) >> >>");
    // The doubled backslashes leave \( and \) in the PDF string, which are read there as plain
    // parentheses.
    b.add(14, "<< /Type /Annot /Subtype /Link /Rect [100 280 200 310] /A << /S /URI /URI (javascript:alert\\(1\\)) >> >>");
    b.add(15, "<< /Type /Annot /Subtype /Link /Rect [10 10 60 60] /Dest [5 0 R /Fit] /Border [0 0 0] >>");
    // No object 99 is added, so the reference leads to no page, while the link itself still loads
    // and counts among the eight.
    b.add(16, "<< /Type /Annot /Subtype /Link /Rect [300 10 350 60] /Dest [99 0 R /Fit] >>");
    b.add(17, "<< /Type /Annot /Subtype /Link /Rect [300 300 350 350] /A << /S /GoToR /F (/tmp/other.pdf) /D [0 /Fit] >> >>");
    return b.build();
}

// Writes each request as a verb and its target into one list, so a single comparison checks what
// was asked for, how often and in which order. A confirmation is logged as "ask" without its
// message, which leaves the wording free to change.
class RecordingOpener : public JXFolivoLinkOpener {
public:
    QStringList calls;
    // What confirm returns. False declines, so a test that wants the step after the question has
    // to set it.
    bool answer = false;
    void openURL(const QUrl &url) override { calls << QStringLiteral("open ") + url.toString(); }
    void openDocumentHere(const QString &path) override { calls << QStringLiteral("here ") + path; }
    void revealInFileManager(const QString &path) override { calls << QStringLiteral("reveal ") + path; }
    bool confirm(const QString &) override
    {
        calls << QStringLiteral("ask");
        return answer;
    }
};

// Collects what a link asks of its editor. Page indexes count from zero, and the sheets list
// shares ownership of the links passed to it.
class RecordingHost : public JXStandInEditorHost {
public:
    std::vector<size_t> pagesShown;
    std::vector<std::shared_ptr<JXFolivoAnnotationLink>> sheets;
    int redisplays = 0;
    RecordingOpener opener;

    void imprintNeedsDisplay(const JXFolivoImprint &) override { ++redisplays; }
    void linkForwardToPage(size_t pageIndex) override { pagesShown.push_back(pageIndex); }
    void editLinkTarget(const std::shared_ptr<JXFolivoAnnotationLink> &link) override { sheets.push_back(link); }
    // The opener is a member of the host, so the pointer is good only as long as the host lives.
    JXFolivoLinkOpener *linkOpener() override { return &opener; }
};

class JXFolivoAnnotationLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_document = std::make_unique<JXFolivoDocument>();
        // A fatal failure in SetUp keeps GoogleTest from running the test body, so no test goes on
        // to index an empty link list.
        ASSERT_TRUE(m_document->readFromData(linksFixture(), JXFolivoDocument::pdfTypeName()));
        // The cast passes over imprints of other kinds, so the collected links keep the order of
        // the page's own list.
        for (const auto &imprint : m_document->pages()[0]->imprints())
            if (auto link = std::dynamic_pointer_cast<JXFolivoAnnotationLink>(imprint))
                m_links.push_back(link);
        // Guards the fixed indexes up to m_links[7] used below.
        ASSERT_EQ(m_links.size(), 8u);
    }
    // A tracked click at the link's centre.
    void click(JXFolivoAnnotationLink &link)
    {
        // Press and release share one point. The press is needed: a release alone follows nothing.
        const QPointF centre = link.bounds().center();
        link.mouseDown(&m_host, centre, 1);
        link.mouseUp(&m_host, centre, 1);
    }

    // Members are destroyed last to first, so the host and the link list let go of their links
    // before the document is destroyed.
    std::unique_ptr<JXFolivoDocument> m_document;
    std::vector<std::shared_ptr<JXFolivoAnnotationLink>> m_links;
    RecordingHost m_host;
};

} // namespace

TEST_F(JXFolivoAnnotationLinkTest, AClickFollowsEachKindByTheSchemeRulesAndRunsNothing)
{
    // One click and all it may cause: the link's index, the answer to a confirmation, the opener's
    // log and the zero-based pages shown. An empty list is a claim too, that nothing of that kind
    // happened.
    struct Row {
        size_t link;
        bool answer;
        QStringList calls;
        std::vector<size_t> pages;
    };
    const Row rows[] = {
        {0, false, {}, {1}},
        {1, false, {QStringLiteral("open http://example.com/a")}, {}},
        // A PDF, whatever the case of its name, opens here without asking.
        {2, false, {QStringLiteral("here /docs/Y.PDF")}, {}},
        // Any other local file: asked first, and at most shown in the file manager.
        {3, false, {QStringLiteral("ask")}, {}},
        {3, true, {QStringLiteral("ask"), QStringLiteral("reveal /usr/bin/xterm")}, {}},
        {4, false, {QStringLiteral("ask")}, {}},
        {5, false, {}, {2}},
        // A page the document lacks is not followed.
        {6, false, {}, {}},
        {7, false, {QStringLiteral("here /tmp/other.pdf")}, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.link);
        // One host serves all rows, so its records are emptied first. Link 3 is clicked twice,
        // once per answer, and would otherwise carry its first "ask" into the second comparison.
        m_host.opener.calls.clear();
        m_host.opener.answer = row.answer;
        m_host.pagesShown.clear();
        click(*m_links[row.link]);
        EXPECT_EQ(m_host.opener.calls, row.calls);
        EXPECT_EQ(m_host.pagesShown, row.pages);
        // Both tracking flags must be down after the release, so the next click on the same link
        // starts from rest.
        EXPECT_FALSE(m_links[row.link]->isMouseDown());
        EXPECT_FALSE(m_links[row.link]->isMouseInside());
    }
}

TEST(JXFolivoLinkOpenerRules, SchemesAndFiles)
{
    using A = JXFolivoLinkOpener::Action;
    const std::pair<const char *, A> rows[] = {
        {"https://example.com", A::OpenURL},        {"HTTP://example.com", A::OpenURL},
        {"mailto:a@example.com", A::OpenURL},        {"ftp://example.com/x", A::AskThenOpenURL},
        {"javascript:alert(1)", A::AskThenOpenURL}, {"file:///a/b.pdf", A::OpenHere},
        {"file:///a/b.Pdf", A::OpenHere},            {"file:///a/b.pdf.sh", A::AskThenReveal},
        {"file:///usr/bin/xterm", A::AskThenReveal}, {"www.example.com", A::Nothing},
        {"", A::Nothing},
    };
    for (const auto &[text, action] : rows) {
        SCOPED_TRACE(text);
        EXPECT_EQ(JXFolivoLinkOpener::actionFor(JXFolivoLinkOpener::urlForDestination(QString::fromLatin1(text))), action);
    }
    // A bare absolute path becomes a file URL with its ".." resolved and its space kept:
    // /docs/../docs/x y.pdf gives /docs/x y.pdf.
    EXPECT_EQ(JXFolivoLinkOpener::urlForDestination(QStringLiteral("/docs/../docs/x y.pdf")),
              QUrl::fromLocalFile(QStringLiteral("/docs/x y.pdf")));
}

TEST_F(JXFolivoAnnotationLinkTest, AReleaseOutsideFollowsNothingAndComingBackInsideDoes)
{
    JXFolivoAnnotationLink &link = *m_links[0];
    const QPointF inside = link.bounds().center();
    // The top of a QRectF is its smaller y. For a Rect of [100 100 200 150] the corner is (200,
    // 100) and the point (220, 120): beyond the right edge, though still within the link's height.
    const QPointF outside = link.bounds().topRight() + QPointF(20, 20);
    link.mouseDown(&m_host, inside, 1);
    link.mouseDragged(&m_host, outside);
    EXPECT_FALSE(link.isMouseInside());
    link.mouseUp(&m_host, outside, 1);
    EXPECT_TRUE(m_host.pagesShown.empty());

    // The same link is pressed again, so this also shows that the release outside left no state to
    // block a later click.
    link.mouseDown(&m_host, inside, 1);
    link.mouseDragged(&m_host, outside);
    link.mouseDragged(&m_host, inside);
    link.mouseUp(&m_host, inside, 1);
    EXPECT_EQ(m_host.pagesShown, std::vector<size_t>{1});
    // A release without a press is no click.
    link.mouseUp(&m_host, inside, 1);
    // The list is not cleared after the click above, so a size still at 1 means the extra release
    // added nothing.
    EXPECT_EQ(m_host.pagesShown.size(), 1u);
}

TEST_F(JXFolivoAnnotationLinkTest, AnEditPressOpensTheSheetButAFileLinkBeeps)
{
    // All three links get the centre of the first, which lies outside the Rects of the other two:
    // an edit press is not tested against the link's bounds.
    const QPointF point = m_links[0]->bounds().center();
    m_links[0]->assignViews(&m_host, &point, 1, 0);
    m_links[1]->assignViews(&m_host, &point, 1, 0);
    m_links[7]->assignViews(&m_host, &point, 1, 0);
    // Links 0 and 1 reach the sheet and link 7 does not. The size is asserted first because the
    // next check indexes the list.
    ASSERT_EQ(m_host.sheets.size(), 2u);
    EXPECT_EQ(m_host.sheets[0], m_links[0]);
    EXPECT_EQ(m_host.beeps, 1);
    // Without a point the press follows.
    m_links[0]->assignViews(&m_host, nullptr, 1, 0);
    EXPECT_EQ(m_host.pagesShown, std::vector<size_t>{1});
}

TEST_F(JXFolivoAnnotationLinkTest, TheSheetShowsTheTargetAndItsAnswerIsClampedAndMarksTheDocument)
{
    using Fill = JXFolivoAnnotationLink::SheetFill;
    // The fields are whether the target is a page, its number counted from 1, the URL text and the
    // document's page count. Page index 1 thus shows as 2, of 3.
    EXPECT_EQ(m_links[0]->sheetFill(), (Fill{true, 2, QString(), 3}));
    EXPECT_EQ(m_links[1]->sheetFill(), (Fill{false, 0, QStringLiteral("http://example.com/a"), 3}));
    // A page that is gone shows as page 1; a file link leaves the sheet as it was.
    EXPECT_EQ(m_links[6]->sheetFill(), (Fill{true, 1, QString(), 3}));
    EXPECT_FALSE(m_links[7]->sheetFill());

    // The engine link is held by reference through all rows, so a sheet answer has to change that
    // object in place rather than put another in its stead.
    KVPDFAnnotationLink &engine = *m_links[0]->link();
    const auto &pages = m_document->pdfDocument()->pages();
    // A sheet answer and the state expected after it. The page typed counts from 1, while target
    // is an index from 0.
    struct Row {
        int code;
        bool isPage;
        long page;
        const char *url;
        bool applied;
        int kind;
        long target; // page index, or -1 for none
    };
    // The rows build on each other. The first two are refused and keep the file's target, index 1.
    // Page 99 is cut to 3, index 2. The last row sets page 2 so that the repeated answer after the
    // loop really names the current page.
    const Row rows[] = {
        {0, true, 3, "", false, KVPDFAnnotationLink::LinkPage, 1},   // Cancel
        {1, true, 0, "", false, KVPDFAnnotationLink::LinkPage, 1},   // below 1
        {1, true, 99, "", true, KVPDFAnnotationLink::LinkPage, 2},   // past the count: the last
        {1, true, 1, "", true, KVPDFAnnotationLink::LinkPage, 0},
        {1, false, 0, "https://example.org/b", true, KVPDFAnnotationLink::LinkURI, -1},
        {1, true, 2, "", true, KVPDFAnnotationLink::LinkPage, 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.page);
        const int before = m_document->changeCount();
        EXPECT_EQ(m_links[0]->applySheetResult(row.code, row.isPage, row.page, QString::fromLatin1(row.url)), row.applied);
        // The change count must move exactly when the answer is applied: a refused answer may not
        // mark the document as edited.
        EXPECT_EQ(m_document->changeCount() != before, row.applied);
        EXPECT_EQ(engine.linkType(), row.kind);
        if (row.target >= 0)
            EXPECT_EQ(engine.destinationPage(), pages[size_t(row.target)]);
        else
            EXPECT_EQ(engine.destinationText(), QString::fromLatin1(row.url));
    }
    // The same page again still marks the document changed.
    const int before = m_document->changeCount();
    EXPECT_TRUE(m_links[0]->applySheetResult(1, true, 2, QString()));
    EXPECT_NE(m_document->changeCount(), before);
    EXPECT_TRUE(m_document->isDocumentEdited());
}

TEST_F(JXFolivoAnnotationLinkTest, AURLAnswerStoresItsURIAndANewPageLinkIs24PointsWithFit)
{
    ASSERT_TRUE(m_links[0]->applySheetResult(1, false, 0, QStringLiteral("https://example.org/b")));
    const auto action = kv_cast<KVPDFObjectDictionary>(m_links[0]->link()->annotDict()->objectForKey("A"));
    ASSERT_TRUE(action);
    EXPECT_EQ(action->nameForKey("S"), "URI");
    // PDF does not permit an A action beside a Dest in one link, so storing the URL has to remove
    // the Dest that the file gave this link.
    EXPECT_FALSE(m_links[0]->link()->annotDict()->objectForKey("Dest"));

    JXFolivoPage *page = m_document->pages()[1].get();
    // Type 1 makes a link to the page it is created on, and type 2 below a URL link whose text
    // starts empty.
    auto pageLink = JXFolivoAnnotationLink::linkWithType(1, page);
    EXPECT_EQ(pageLink->link()->linkType(), KVPDFAnnotationLink::LinkPage);
    EXPECT_EQ(pageLink->link()->destinationPage(), page->pdfPage());
    EXPECT_EQ(pageLink->link()->fitStyle(), KVPDFFitOperands::Fit);
    EXPECT_EQ(pageLink->bounds(), QRectF(0, 0, 24, 24));
    EXPECT_EQ(pageLink->link()->dictionary().value(QStringLiteral("link")).toString(), QStringLiteral("link"));
    EXPECT_TRUE(pageLink->isBeingCreated());
    auto webLink = JXFolivoAnnotationLink::linkWithType(2, page);
    EXPECT_EQ(webLink->link()->linkType(), KVPDFAnnotationLink::LinkURI);
    EXPECT_EQ(webLink->link()->destinationText(), QString());

    // The factory knows a link by its dictionary's "link" entry.
    auto made = JXFolivoImprint::imprintWith(pageLink->link(), page);
    EXPECT_EQ(made->className(), QStringLiteral("JXFolivoAnnotationLink"));
}

TEST_F(JXFolivoAnnotationLinkTest, ReadingWritesNothingAndBorderSettersWriteCAndBorder)
{
    // No C: the engine's default link colour is shown, not written.
    JXFolivoAnnotationLink &plain = *m_links[1];
    EXPECT_EQ(plain.color(), KVPDFAnnotationLink::defaultLinkColor().toQColor());
    EXPECT_FALSE(plain.link()->annotDict()->objectForKey("C"));
    EXPECT_FALSE(plain.link()->annotDict()->objectForKey("Border"));
    EXPECT_EQ(m_links[0]->strokeWidthF(), 2.0);
    EXPECT_EQ(m_links[0]->color(), QColor(Qt::red));

    // This link had neither key, so finding C afterwards shows that the setter wrote it, and the
    // width read back comes from the engine.
    plain.setColor(QColor(0, 255, 0));
    plain.setStrokeWidthF(3);
    EXPECT_TRUE(plain.link()->annotDict()->objectForKey("C"));
    EXPECT_EQ(plain.link()->borderWidth(), 3.0f);
    EXPECT_EQ(plain.link()->color().toQColor(), QColor(0, 255, 0));
    EXPECT_EQ(plain.description().left(5), QStringLiteral("link "));

    // Moving it moves the engine link and stores the imprint's dictionary.
    plain.setXPosition(50);
    EXPECT_EQ(plain.link()->location().x(), 50);
    EXPECT_TRUE(plain.link()->dictionary().contains(QStringLiteral("link")));
}

TEST_F(JXFolivoAnnotationLinkTest, LinksDrawOnTheScreenOnlyAndAZeroBorderDrawsNoOutline)
{
    // Counts the pixels a link changes on a white page at one pixel per point. The translation and
    // the negative scale turn y upwards as in PDF space, and the painter is ended before the
    // pixels are read.
    auto inked = [](JXFolivoAnnotationLink &link) {
        QImage image(400, 400, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.translate(0, 400);
        painter.scale(1, -1);
        link.drawIn(painter);
        painter.end();
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                count += image.pixel(x, y) != qRgb(255, 255, 255);
        return count;
    };
    // A border 2 wide around a box of 100 by 50 covers nearly 600 pixels, so 200 leaves ample room
    // for differences in drawing.
    EXPECT_GT(inked(*m_links[0]), 200);
    EXPECT_EQ(inked(*m_links[5]), 0);

    // A PDF device: the page drawn with the link is the same size as one drawn without.
    QTemporaryDir dir;
    auto printed = [&](JXFolivoAnnotationLink *link) {
        const QString path = dir.filePath(link ? QStringLiteral("with.pdf") : QStringLiteral("without.pdf"));
        {
            // The inner block ends the painter and then the writer, in reverse order of
            // declaration, so the file is complete when its size is taken.
            QPdfWriter writer(path);
            writer.setCreator(QStringLiteral("test"));
            QPainter painter(&writer);
            // Both files get this same small mark, so the link is the one thing that could make
            // their sizes differ.
            painter.fillRect(QRectF(0, 0, 1, 1), Qt::white);
            if (link)
                link->drawIn(painter);
        }
        return QFileInfo(path).size();
    };
    EXPECT_EQ(printed(m_links[0].get()), printed(nullptr));
}

TEST_F(JXFolivoAnnotationLinkTest, ACopyHasItsOwnEngineLinkAndNoPage)
{
    auto twin = std::dynamic_pointer_cast<JXFolivoAnnotationLink>(m_links[0]->copy());
    ASSERT_TRUE(twin);
    // Compares pointers: with a shared engine link, editing the copy would change the original as
    // well.
    EXPECT_NE(twin->link(), m_links[0]->link());
    EXPECT_EQ(twin->page(), nullptr);
    EXPECT_EQ(twin->color(), m_links[0]->color());
    EXPECT_EQ(twin->bounds(), m_links[0]->bounds());
    EXPECT_EQ(twin->link()->linkType(), KVPDFAnnotationLink::LinkPage);
}

// A link's border falls on the pixels the peer renderer gives it, at the view's resolutions and
// on a page the file turns: its sides on whole pixels, a border thinner than a pixel one pixel
// wide, dashes starting where the peer starts them, an underline along the lower edge only.
// Smoothed over the grid instead, every side is a grey band two pixels wide.
TEST(JXFolivoAnnotationLinkBorder, BordersFallOnThePixelsThePeerGivesThem)
{
    KVPDFServices::Installer services{imagerServices()};
    // The corners lie at fractions of a point, so the sides fall between pixels and must be placed
    // by rule. Widths run from 0.4 to 3, and dashes are given both through BS and as the fourth
    // entry of Border.
    const QByteArray links[] = {
        "/Rect [20.3 20.6 120.7 50.2] /Border [0 0 1] /C [0 0 0]",
        "/Rect [20.824 60.02 123.363 71.06] /BS << /W 3 >> /C [1 0 0]",
        "/Rect [140.4 20.3 190.5 40.8] /Border [0 0 0.4] /C [0 0 1]",
        "/Rect [140.2 60.45 230.9 80.55] /BS << /S /D /D [3] /W 1 >> /C [0 0.5 0]",
        "/Rect [20.5 90.25 130.75 110.5] /BS << /S /U /W 1.5 >> /C [0 0 0]",
        "/Rect [150.6 90.6 230.3 112.2] /Border [0 0 2 [4 2]] /C [0.5 0 0.5]",
    };
    for (const QByteArray &turn : {QByteArray(), QByteArray("/Rotate 90")}) {
        // The six references match the objects added in the loop, 10 to 15. A seventh link would
        // need a change here, in the loop's limit and in the table.
        PdfBuilder b = PdfBuilder::withPages(1, "/MediaBox [0 0 250 125] /Annots [10 0 R 11 0 R 12 0 R 13 0 R 14 0 R 15 0 R] " + turn);
        for (int i = 0; i < 6; ++i)
            b.add(10 + i, "<< /Type /Annot /Subtype /Link /Dest [3 0 R /Fit] " + links[i] + " >>");
        const QByteArray data = b.build();
        QTemporaryDir dir;
        // The peer reads the same bytes from disk that the document reads from memory, so a
        // difference can come only from the drawing.
        const QString file = writeFile(dir, QStringLiteral("links.pdf"), data);
        JXFolivoDocument document;
        ASSERT_TRUE(document.readFromData(data, JXFolivoDocument::pdfTypeName()));
        JXFolivoPage &page = *document.pages()[0];
        for (const int dpi : {72, 144}) {
            SCOPED_TRACE(QStringLiteral("%1 at %2 dpi").arg(turn.isEmpty() ? "upright" : "turned").arg(dpi).toStdString());
            const QImage reference = peerRaster(file, 1, dpi).convertToFormat(QImage::Format_RGB32);
            ASSERT_FALSE(reference.isNull());
            // Drawn at the reference's own size, so the images compare pixel by pixel. The scale
            // is 1 at 72 dpi and 2 at 144.
            const QImage shown = drawnPage(page, reference.size(), dpi / 72.0);
            const double share = differingShare(reference, shown, 24);
            // Taken over the whole page, 250 by 125 pixels at 72 dpi, this allows 6 differing
            // pixels, far fewer than one misplaced side would give.
            EXPECT_LT(share, 0.0002) << share;
        }
    }
}
