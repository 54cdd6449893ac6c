// The link sheet over a shown document view: filled for the link it edits, window-modal, its OK
// applying the clamped answer and its Cancel nothing; a page link clicked in the view shows its
// page; the desktop's opener is replaced by a recording one.
#include "JXDisplayTestSupport.h"
#include "JXFolivoAnnotationLink.h"
#include "JXFolivoLinkOpener.h"
#include "JXLinkPanel.h"
#include "KVPDFAnnotationLink.h"
#include "KVPDFDocument.h"
#include "support/TestSupport.h"
#include "support/FolivoTestPaths.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QIntValidator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QTabWidget>
#include <QTemporaryDir>

namespace {

// Three Letter pages; page 1 holds a link to page 3 and a link to a web address.
QByteArray linksFixture()
{
    // The object numbers follow the builder's layout: 2 is the page tree and 3 to 5 are the pages,
    // so /Dest [5 0 R /Fit] means page 3. Object 3 is given again here to hang annotations 10 and
    // 11 on page 1. Their order in /Annots matters, because the tests tell the two links apart by
    // position.
    PdfBuilder b = PdfBuilder::withPages(3);
    b.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [10 0 R 11 0 R] >>");
    b.add(10, "<< /Type /Annot /Subtype /Link /Rect [72 600 272 640] /Dest [5 0 R /Fit] /C [0 0 1] /Border [0 0 1] >>");
    b.add(11, "<< /Type /Annot /Subtype /Link /Rect [72 500 272 540] /A << /S /URI /URI (https://example.com/) >> >>");
    return b.build();
}

// The three opening calls append to one list in call order, so comparing the whole list also shows
// that nothing else was opened. A question put through confirm is answered with no.
class RecordingOpener : public JXFolivoLinkOpener {
public:
    QStringList calls;
    void openURL(const QUrl &url) override { calls << url.toString(); }
    void openDocumentHere(const QString &path) override { calls << path; }
    void revealInFileManager(const QString &path) override { calls << path; }
    bool confirm(const QString &) override { return false; }
};

// Each test gets its own document, view and opener. m_links[0] is the link to page 3 and
// m_links[1] the web address, and the tests index them without checking again.
class JXLinkPanelTest : public testing::Test {
protected:
    void SetUp() override
    {
        resetViewDefaults();
        m_document = std::make_shared<JXFolivoDocument>();
        ASSERT_TRUE(m_document->readFromData(linksFixture(), JXFolivoDocument::pdfTypeName()));
        m_view = showAtZoomOne(m_document, QSize(700, 600));
        // Imprints that are not links are passed over by the cast; the rest keep the page's order.
        for (const auto &imprint : m_document->pages()[0]->imprints())
            if (auto link = std::dynamic_pointer_cast<JXFolivoAnnotationLink>(imprint))
                m_links.push_back(link);
        // Fewer than two links would leave the tests indexing past the end, so the set-up stops
        // here and the test body is not run.
        ASSERT_EQ(m_links.size(), 2u);
        // install hands back the opener it replaces. TearDown puts that one back, so the recorder
        // does not stay in place for later tests.
        m_previous = JXFolivoLinkOpener::install(m_opener);
    }
    void TearDown() override { JXFolivoLinkOpener::install(m_previous); }

    // Asks the link to edit itself at its centre, then looks for the sheet among the window's
    // children, since the call does not hand it over. The result is null when no sheet was made,
    // so callers assert it before use. The window keeps its sheet after closing, and a second call
    // finds the same one.
    JXLinkPanel *openSheet(JXFolivoAnnotationLink &link)
    {
        const QPointF centre = link.bounds().center();
        link.assignViews(m_view->docDisplay(), &centre, 1, 0);
        JXLinkPanel *panel = m_view->window()->findChild<JXLinkPanel *>();
        if (panel) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(panel));
        }
        return panel;
    }

    // Members are destroyed in reverse order, so the links and the view let go before this hold on
    // the document does.
    std::shared_ptr<JXFolivoDocument> m_document;
    std::unique_ptr<JXFolivoDocScrollingView> m_view;
    std::vector<std::shared_ptr<JXFolivoAnnotationLink>> m_links;
    std::shared_ptr<RecordingOpener> m_opener = std::make_shared<RecordingOpener>();
    std::shared_ptr<JXFolivoLinkOpener> m_previous;
};

} // namespace

TEST_F(JXLinkPanelTest, TheSheetShowsThePageTabForAPageLinkAndItsOKTakesTheLastPageForANumberPastTheCount)
{
    JXLinkPanel *panel = openSheet(*m_links[0]);
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(panel->isPage());
    // The field counts pages from 1 while pages() counts from 0: "3" here is pages()[2] below.
    EXPECT_EQ(panel->pageNumberTextField()->text(), QStringLiteral("3"));
    EXPECT_EQ(panel->pageValidator()->top(), 3);
    EXPECT_EQ(panel->urlString(), QString());
    // setText is not held back by the validator as typing would be, so 99 really reaches doOK,
    // which has to bring it down to 3 itself.
    panel->pageNumberTextField()->setText(QStringLiteral("99"));
    // Filling the field alone must not touch the document; the edited mark may come only from OK.
    EXPECT_FALSE(m_document->isDocumentEdited());
    panel->doOK();
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(m_links[0]->link()->destinationPage(), m_document->pdfDocument()->pages()[2]);
    EXPECT_TRUE(m_document->isDocumentEdited());
}

TEST_F(JXLinkPanelTest, TheAddressTabShowsTheAddressCancelChangesNothingAndOKOnThePageTabMakesAPageLink)
{
    JXLinkPanel *panel = openSheet(*m_links[1]);
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->isURL());
    EXPECT_EQ(panel->urlString(), QStringLiteral("https://example.com/"));
    // An address link has no page to show, and the sheet reports that as 0, which is no valid page
    // number.
    EXPECT_EQ(panel->pageNumber(), 0);
    // Tab 0 is the page tab. Choosing it and typing a page sets up a real change of kind, so
    // Cancel has something to throw away.
    panel->tabView()->setCurrentIndex(0);
    panel->pageNumberTextField()->setText(QStringLiteral("2"));
    panel->doCancel();
    EXPECT_EQ(m_links[1]->link()->linkType(), KVPDFAnnotationLink::LinkURI);
    EXPECT_FALSE(m_document->isDocumentEdited());

    // The same sheet again, and this time OK.
    panel = openSheet(*m_links[1]);
    ASSERT_TRUE(panel);
    // Opening again must reuse the window's sheet; a second child would make findChild in
    // openSheet ambiguous.
    EXPECT_EQ(m_view->window()->findChildren<JXLinkPanel *>().size(), 1);
    panel->tabView()->setCurrentIndex(0);
    panel->pageNumberTextField()->setText(QStringLiteral("2"));
    panel->doOK();
    // OK goes by the tab that is showing, so the link changes from an address to a page, and "2"
    // becomes pages()[1].
    EXPECT_EQ(m_links[1]->link()->linkType(), KVPDFAnnotationLink::LinkPage);
    EXPECT_EQ(m_links[1]->link()->destinationPage(), m_document->pdfDocument()->pages()[1]);
    EXPECT_TRUE(m_document->isDocumentEdited());
}

TEST_F(JXLinkPanelTest, TheSheetTakesTheKeyboardAndReturnCommitsTheTypedAddressButNeverAnEmptyOne)
{
    JXLinkPanel *panel = openSheet(*m_links[1]);
    ASSERT_TRUE(panel);
    // Typed as a user types: into whatever has the keyboard.
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel));
    // The typing below goes to the focus widget, so this has to hold first or the keys would land
    // elsewhere.
    ASSERT_EQ(QApplication::focusWidget(), panel->urlTextField());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("https://typed.example/"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_FALSE(panel->isVisible());
    // The keys replace the old address instead of adding to it, which needs the field's text to be
    // selected when the sheet opens.
    EXPECT_EQ(m_links[1]->link()->destinationText(), QStringLiteral("https://typed.example/"));
    EXPECT_TRUE(m_document->isDocumentEdited());

    // Turning to the page tab takes the keyboard there.
    panel = openSheet(*m_links[1]);
    ASSERT_TRUE(panel);
    panel->tabView()->setCurrentIndex(0);
    EXPECT_EQ(QApplication::focusWidget(), panel->pageNumberTextField());
    panel->doCancel();

    // An address emptied (or only spaces) and committed keeps the one the link had.
    for (const QString &blank : {QString(), QStringLiteral("   ")}) {
        panel = openSheet(*m_links[1]);
        ASSERT_TRUE(panel);
        // The text is selected on opening, so one Delete empties the field. The first round then
        // types nothing and the second three spaces. In both, the link must keep the address
        // committed earlier in this test.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);
        QTest::keyClicks(QApplication::focusWidget(), blank);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        EXPECT_EQ(m_links[1]->link()->linkType(), KVPDFAnnotationLink::LinkURI);
        EXPECT_EQ(m_links[1]->link()->destinationText(), QStringLiteral("https://typed.example/"));
    }
}

TEST_F(JXLinkPanelTest, AClickOnAPageLinkShowsItsPageAndOnAnAddressReachesTheOpener)
{
    JXFolivoDocDisplay *display = m_view->docDisplay();
    // A press and a release at the same point make a click; both go straight to the link, without
    // passing through the window.
    auto click = [display](JXFolivoAnnotationLink &link) {
        const QPointF centre = link.bounds().center();
        link.mouseDown(display, centre, 1);
        link.mouseUp(display, centre, 1);
    };
    EXPECT_EQ(display->startingPageInView(), 0);
    click(*m_links[0]);
    // Pages in view count from 0, so 2 is page 3.
    EXPECT_EQ(display->startingPageInView(), 2);
    click(*m_links[1]);
    // The list holds the address alone, so the page link before it was followed inside the view
    // and did not reach the opener.
    EXPECT_EQ(m_opener->calls, QStringList{QStringLiteral("https://example.com/")});
}

// Pictures through folivo-shot, kept in shots/links-* for a person to look at: the sheet's two
// tabs over the window, and the page a clicked page link shows.
TEST(JXLinkShotTest, TheSheetsTabsAndAFollowedPageLink)
{
    QTemporaryDir scratch;
    const QString file = scratch.filePath(QStringLiteral("links.pdf"));
    {
        // The inner scope closes the file, which writes out its buffer before the tool reads it.
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(linksFixture());
    }
    // Runs the tool on the scratch file with the given steps and returns the output folder. The
    // folder is emptied first, so a picture left by an earlier run cannot pass for a new one. It
    // lies under the current directory, not in the scratch folder, and so outlives the test.
    auto shot = [&](const QString &name, const QStringList &steps) {
        const QString dir = QDir::current().filePath(QStringLiteral("shots/links-") + name);
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        QStringList arguments{file};
        arguments << steps << QStringLiteral("-o") << dir << QStringLiteral("--dump-rects");
        const ToolResult run = runTool(FOLIVO_SHOT, arguments);
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        return dir;
    };
    // The ordinal counts the links on page 1 from 1: editannot=1,1 opens the page link and
    // editannot=1,2 the address.
    for (const auto &[name, ordinal] : {std::pair{QStringLiteral("page-tab"), 1}, std::pair{QStringLiteral("address-tab"), 2}}) {
        const QString dir = shot(name, {QStringLiteral("zoom=1"), QStringLiteral("editannot=1,%1").arg(ordinal)});
        // The sheet blocks the window: the harness shoots it into alert.png and dismisses it.
        const QImage sheet(QDir(dir).filePath(QStringLiteral("alert.png")));
        // A QImage is null when its file is missing or unreadable, so this fails if no sheet came
        // up.
        EXPECT_FALSE(sheet.isNull());
    }
    const QString followed = shot(QStringLiteral("followed"), {QStringLiteral("zoom=1"), QStringLiteral("annot=1,1")});
    QFile rects(QDir(followed).filePath(QStringLiteral("rects.json")));
    ASSERT_TRUE(rects.open(QIODevice::ReadOnly));
    const QJsonObject dump = QJsonDocument::fromJson(rects.readAll()).object();
    // The placard gives the page as text counted from 1, unlike startingPageInView.
    EXPECT_EQ(dump.value(QStringLiteral("placard")).toObject().value(QStringLiteral("page")).toString(), QStringLiteral("3"));
}
