// Text recognition driven from the document view, with the stand-in helper: the recognised page
// swapped in (one undo step for a page, none for a range), its words where the scan shows them,
// links and outline following it, a second recognition keeping one layer, and every failure and
// cancel leaving the document as it was with a message.
#include "JXDisplayTestSupport.h"
#include "JXLinkTargetChecks.h"
#include "JXOCRScanFixture.h"
#include "JXFolivoDocDisplay.h"
#include "JXFolivoDocScrollingView.h"
#include "JXFolivoDocument.h"
#include "JXFolivoDocumentWindow.h"
#include "JXFolivoImprint.h"
#include "JXFolivoMenuRules.h"
#include "JXFolivoPage.h"
#include "JXOCRPanel.h"
#include "KVPDFAnnotationLink.h"
#include "KVPDFDestination.h"
#include "KVPDFDocument.h"
#include "KVPDFOutline.h"
#include "KVPDFPage.h"
#include "KVUndoManager.h"
#include "support/FolivoTestPaths.h"
#include "support/KVPDFSaveChecks.h"
#include "support/PdfBuilder.h"
#include "support/PdfStreamText.h"
#include "support/TestSupport.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace savechecks;

namespace {

class JXFolivoDocOCRTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetViewDefaults();
        KVDefaults::standardUserDefaults().setBool(QStringLiteral("ocrOnOpenDocument"), false);
        qputenv("FOLIVO_OCR_STANDIN_XML", QFile::encodeName(FOLIVO_TEST_DATA + QStringLiteral("/ocr/standin-page.xml")));
        qunsetenv("FOLIVO_OCR_STANDIN_MODE");
        JXFolivoDocDisplay::setOCRHelperPath(FolivoTestPaths::ocrStandInHelper());
        JXFolivoDocDisplay::setOCRProcessors(4);
    }
    void TearDown() override
    {
        JXFolivoDocDisplay::setOCRHelperPath(QString());
        JXFolivoDocDisplay::setOCRProcessors(0);
        qunsetenv("FOLIVO_OCR_STANDIN_MODE");
        qunsetenv("FOLIVO_OCR_STANDIN_XML");
        KVDefaults::standardUserDefaults().removeObject(QStringLiteral("ocrOnOpenDocument"));
    }
    // Waits until the view's run has ended. The bound only keeps a broken run from hanging the
    // suite: on a loaded machine starting the helpers alone can take many seconds.
    static bool ocrEnded(JXFolivoDocDisplay &display, int ms = 120000)
    {
        return QTest::qWaitFor([&display] { return !display.isRunningOCR(); }, ms);
    }
    // The helpers this process started and has not ended (pgrep -P finds none: status 1).
    static QString ocrHelpersLeft()
    {
        const ToolResult left = runTool(QStringLiteral("pgrep"), {QStringLiteral("-a"), QStringLiteral("-P"), QString::number(QCoreApplication::applicationPid())});
        return left.exitCode == 1 ? QString() : QString::fromUtf8(left.out);
    }
    QString ocrSaved(JXFolivoDocument &document, const QString &name)
    {
        const QString path = dir.filePath(name);
        QString error;
        EXPECT_TRUE(document.writeToURL(path, JXFolivoDocument::pdfTypeName(), &error, false, true)) << error.toStdString();
        return path;
    }
    QTemporaryDir dir;
};

} // namespace

// One page recognised: the stand-in's words lie, invisible, where it said; the picture of the page
// is unchanged; the change is one undo step named "OCR" that gives the scan back.
TEST_F(JXFolivoDocOCRTest, OnePageIsRecognisedAsOneUndoStep)
{
    OpenedWindow open = openWindow(ocrscan::scanPages(1));
    JXFolivoDocDisplay &display = open.display();
    const std::shared_ptr<JXFolivoPage> scan = open.document->pages()[0];
    ASSERT_TRUE(display.isOCRCandidate());
    const QString before = ocrSaved(*open.document, QStringLiteral("before.pdf"));

    display.doOCR();
    EXPECT_TRUE(display.isRunningOCR());
    EXPECT_TRUE(display.ocrPanel()->isVisible());
    ASSERT_TRUE(ocrEnded(display));
    EXPECT_FALSE(display.ocrPanel()->isVisible());
    EXPECT_EQ(display.lastOCROutcome().done, 1);
    EXPECT_TRUE(display.lastOCROutcome().message.isEmpty()) << display.lastOCROutcome().message.toStdString();
    EXPECT_TRUE(open.alerts->alerts.empty());
    EXPECT_FALSE(open.document->performingOCR());
    ASSERT_NE(open.document->pages()[0], scan);
    EXPECT_TRUE(open.document->pages()[0]->pdfPage()->containsOCRText());
    EXPECT_TRUE(display.undoManager().canUndo());
    EXPECT_EQ(display.undoManager().undoActionName(), QStringLiteral("OCR"));
    EXPECT_TRUE(open.document->isDocumentEdited());

    const QString after = ocrSaved(*open.document, QStringLiteral("after.pdf"));
    const QString text = pdftotextPages(after).value(0).simplified();
    EXPECT_EQ(text, QStringLiteral("Quarterly Report Cell second zone"));
    // Each word over its box (twentieths of a point from the top left in the fixture).
    struct Expected {
        const char *word;
        double left;
        double right;
        double bottom; // from the page's top
    };
    const Expected expected[] = {{"Quarterly", 10, 60, 34}, {"Report", 63, 120, 34}, {"Cell", 10, 45, 57},
                                 {"second", 10, 35, 107}, {"zone", 40, 100, 107}};
    const QList<BoxedWord> words = boxedWords(after, 1);
    ASSERT_EQ(words.size(), qsizetype(std::size(expected)));
    for (qsizetype i = 0; i < words.size(); ++i) {
        EXPECT_EQ(words[i].text, QString::fromLatin1(expected[i].word));
        EXPECT_NEAR(words[i].box.left(), expected[i].left, 1.0) << expected[i].word;
        EXPECT_NEAR(words[i].box.right(), expected[i].right, 1.0) << expected[i].word;
        EXPECT_NEAR(words[i].box.bottom(), expected[i].bottom, 3.0) << expected[i].word;
    }
    const std::vector<QImage> shownBefore = renderGray(before, dir.filePath(QStringLiteral("shown-before")));
    const std::vector<QImage> shownAfter = renderGray(after, dir.filePath(QStringLiteral("shown-after")));
    ASSERT_EQ(shownBefore.size(), 1u);
    ASSERT_EQ(shownAfter.size(), 1u);
    EXPECT_EQ(differingPixelShare(shownBefore[0], shownAfter[0]), 0.0);

    display.undoManager().undo();
    endOfEvent();
    EXPECT_EQ(open.document->pages()[0], scan);
    EXPECT_FALSE(scan->pdfPage()->containsOCRText());
    display.undoManager().redo();
    endOfEvent();
    EXPECT_TRUE(open.document->pages()[0]->pdfPage()->containsOCRText());
}

// A range is recognised by several workers; it cannot be undone and marks the document changed.
TEST_F(JXFolivoDocOCRTest, ARangeReplacesEveryPageWithoutUndo)
{
    OpenedWindow open = openWindow(ocrscan::scanPages(5));
    JXFolivoDocDisplay &display = open.display();
    display.undoManager().registerUndo(&display, [] {});
    endOfEvent();
    ASSERT_TRUE(display.validateMenuItem("doOCRDocument").value_or(JXFolivoDocDisplay::MenuItemState{}).enabled);
    display.doOCRDocument();
    EXPECT_FALSE(display.validateMenuItem("doOCRDocument").value_or(JXFolivoDocDisplay::MenuItemState{true}).enabled);
    ASSERT_TRUE(ocrEnded(display));
    EXPECT_EQ(display.lastOCROutcome().done, 5);
    EXPECT_TRUE(display.lastOCROutcome().failed.empty());
    for (const auto &page : open.document->pages())
        EXPECT_TRUE(page->pdfPage()->containsOCRText());
    EXPECT_FALSE(display.undoManager().canUndo());
    EXPECT_TRUE(open.document->isDocumentEdited());
    const QStringList texts = pdftotextPages(ocrSaved(*open.document, QStringLiteral("range.pdf")));
    ASSERT_EQ(texts.size(), 5);
    for (const QString &text : texts)
        EXPECT_EQ(text.simplified(), QStringLiteral("Quarterly Report Cell second zone"));
}

// The command stays off on a page with text, and on for a scan.
TEST_F(JXFolivoDocOCRTest, TheCommandIsForScans)
{
    OpenedWindow text = openWindow(PdfBuilder::withPages(1, "/MediaBox [0 0 612 792] /Contents 5 0 R /Resources << /Font << /F1 6 0 R >> >>")
                                       .add(5, pdfStream({}, "BT /F1 24 Tf 72 700 Td (Words) Tj ET"))
                                       .add(6, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
                                       .build());
    EXPECT_FALSE(text.display().validateMenuItem("doOCR")->enabled);
    EXPECT_FALSE(text.display().validateMenuItem("doOCRDocument")->enabled);
    OpenedWindow scan = openWindow(ocrscan::scanPages(1));
    EXPECT_TRUE(scan.display().validateMenuItem("doOCR")->enabled);
}

// A helper that is missing, crashes mid-page or drops the link leaves every page as it was, the
// document unchanged, and says so; the run ends.
TEST_F(JXFolivoDocOCRTest, AFailingHelperLeavesTheDocumentAsItWas)
{
    struct Case {
        const char *name;
        QString helper;
        QByteArray mode;
        int pages;
    };
    const Case cases[] = {
        {"missing helper", dir.filePath(QStringLiteral("no-such-helper")), "normal", 1},
        {"crash mid-page", FolivoTestPaths::ocrStandInHelper(), "crash", 1},
        {"refused", FolivoTestPaths::ocrStandInHelper(), "refuse", 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        JXFolivoDocDisplay::setOCRHelperPath(c.helper);
        qputenv("FOLIVO_OCR_STANDIN_MODE", c.mode);
        OpenedWindow open = openWindow(ocrscan::scanPages(c.pages));
        JXFolivoDocDisplay &display = open.display();
        const std::vector<std::shared_ptr<JXFolivoPage>> pages = open.document->pages();
        ASSERT_TRUE(display.presentOCRInterface(0, c.pages));
        ASSERT_TRUE(ocrEnded(display));
        EXPECT_EQ(open.document->pages(), pages);
        EXPECT_FALSE(open.document->isDocumentEdited());
        EXPECT_FALSE(display.undoManager().canUndo());
        EXPECT_EQ(display.lastOCROutcome().done, 0);
        EXPECT_EQ(display.lastOCROutcome().failed.size(), size_t(c.pages));
        ASSERT_EQ(open.alerts->alerts.size(), 1u);
        EXPECT_TRUE(open.alerts->alerts[0].message.contains(QStringLiteral(" left as "))) << open.alerts->alerts[0].message.toStdString();
        EXPECT_TRUE(open.alerts->alerts[0].message.contains(QStringLiteral("Page 1: "))) << open.alerts->alerts[0].message.toStdString();
        EXPECT_FALSE(display.ocrPanel()->isVisible());
        EXPECT_EQ(ocrHelpersLeft(), QString());
    }
}

// Cancel (the panel's button) stops a hanging helper; the page stays.
// Closing the view during a run waits for the run's workers before the view goes.
TEST_F(JXFolivoDocOCRTest, CancelAndCloseEndTheRunAndLeaveThePage)
{
    qputenv("FOLIVO_OCR_STANDIN_MODE", "hang");
    {
        OpenedWindow open = openWindow(ocrscan::scanPages(1));
        JXFolivoDocDisplay &display = open.display();
        const std::shared_ptr<JXFolivoPage> scan = open.document->pages()[0];
        ASSERT_TRUE(display.presentOCRInterface(0, 1));
        QTest::qWait(600);
        display.ocrPanel()->cancelButton()->click();
        // The helper hangs: only the cancel can end the run long before the 60 s after which a
        // silent helper is killed.
        ASSERT_TRUE(ocrEnded(display, 30000));
        EXPECT_EQ(open.document->pages()[0], scan);
        EXPECT_TRUE(display.lastOCROutcome().canceled);
        ASSERT_EQ(open.alerts->alerts.size(), 1u);
        EXPECT_TRUE(open.alerts->alerts[0].message.contains(QStringLiteral("cancelled")));
        EXPECT_FALSE(open.document->isDocumentEdited());
        EXPECT_EQ(ocrHelpersLeft(), QString());
    }
    {
        OpenedWindow open = openWindow(ocrscan::scanPages(4));
        ASSERT_TRUE(open.display().presentOCRInterface(0, 4));
        QTest::qWait(600);
        QElapsedTimer timer;
        timer.start();
        open.view.reset();
        // Well short of the 60 s a silent helper is given: the close cancelled the run.
        EXPECT_LT(timer.elapsed(), 30000);
        EXPECT_FALSE(open.document->performingOCR());
        EXPECT_TRUE(open.alerts->alerts.empty());
        EXPECT_EQ(ocrHelpersLeft(), QString());
    }
}

// A page recognised before (the fixture carries a recognition engine's layer) is recognised
// afresh: the old words go, one layer stays.
TEST_F(JXFolivoDocOCRTest, ASecondRecognitionKeepsOneLayer)
{
    OpenedWindow open = openWindowOnFile(FOLIVO_TEST_DATA + QStringLiteral("/ocr/tess-scan.pdf"));
    JXFolivoDocDisplay &display = open.display();
    ASSERT_TRUE(open.document->pages()[0]->pdfPage()->containsOCRText());
    display.doOCR();
    ASSERT_TRUE(ocrEnded(display));
    ASSERT_EQ(display.lastOCROutcome().done, 1) << display.lastOCROutcome().message.toStdString();
    display.doOCR();
    ASSERT_TRUE(ocrEnded(display));
    ASSERT_EQ(display.lastOCROutcome().done, 1) << display.lastOCROutcome().message.toStdString();
    const QString text = pdftotextPages(ocrSaved(*open.document, QStringLiteral("again.pdf"))).value(0).simplified();
    EXPECT_EQ(text, QStringLiteral("Quarterly Report Cell second zone"));
}

// The page-1 link and the outline item that lead to page 2 still lead to it once it is recognised,
// in the saved file too; undo leads them back to the scan.
TEST_F(JXFolivoDocOCRTest, LinksAndOutlineFollowTheRecognisedPage)
{
    OpenedWindow open = openWindow(ocrscan::scanPages(2, "/Annots [20 0 R]", "/Outlines 21 0 R",
                                                {{20, "<< /Type /Annot /Subtype /Link /Rect [100 130 180 150] /Dest [11 0 R /Fit] /Border [0 0 0] >>"},
                                                 {21, "<< /Type /Outlines /First 22 0 R /Last 22 0 R /Count 1 >>"},
                                                 {22, "<< /Title (Second) /Parent 21 0 R /Dest [11 0 R /Fit] >>"}}));
    JXFolivoDocDisplay &display = open.display();
    const auto linkOf = [&open] { return linkchecks::linkOn(*open.document->pages()[0]); };
    const auto outlineTarget = [](KVPDFDocument &document) { return linkchecks::outlineTarget(document, QStringLiteral("Second")); };
    const std::shared_ptr<KVPDFPage> second = open.document->pages()[1]->pdfPage();
    ASSERT_TRUE(linkOf());
    ASSERT_EQ(linkOf()->destinationPage(), second);

    ASSERT_TRUE(display.presentOCRInterface(1, 1));
    ASSERT_TRUE(ocrEnded(display));
    ASSERT_EQ(display.lastOCROutcome().done, 1);
    EXPECT_NE(open.document->pages()[1]->pdfPage(), second);
    EXPECT_EQ(linkOf()->destinationPage(), open.document->pages()[1]->pdfPage());
    EXPECT_EQ(outlineTarget(*open.document->pdfDocument()), open.document->pages()[1]->pdfPage());

    const QString path = ocrSaved(*open.document, QStringLiteral("links.pdf"));
    std::shared_ptr<KVPDFDocument> reread = KVPDFDocument::documentWithData(readFile(path), nullptr);
    ASSERT_TRUE(reread && reread->pageCount() == 2);
    std::shared_ptr<KVPDFAnnotationLink> savedLink = linkchecks::linkOn(*reread->pageAtIndex(0));
    ASSERT_TRUE(savedLink);
    EXPECT_EQ(savedLink->destinationPage(), reread->pageAtIndex(1));
    EXPECT_EQ(outlineTarget(*reread), reread->pageAtIndex(1));
    EXPECT_TRUE(pdftotextPages(path).value(1).contains(QStringLiteral("Quarterly")));

    display.undoManager().undo();
    endOfEvent();
    EXPECT_EQ(linkOf()->destinationPage(), second);
    EXPECT_EQ(outlineTarget(*open.document->pdfDocument()), second);
}

// A scan opened from a file asks whether to recognise it, its languages under the question;
// "This Page Only" recognises the current page and stores the languages as left. With
// "ocrOnOpenDocument" off, or for a document without a file, nothing is asked.
TEST_F(JXFolivoDocOCRTest, AScanOpenedFromAFileAsksFirst)
{
    const QString path = dir.filePath(QStringLiteral("scan.pdf"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(ocrscan::scanPages(2));
    }
    KVDefaults &defaults = KVDefaults::standardUserDefaults();
    defaults.removeObject(QStringLiteral("ocrLanguages"));
    {
        auto off = std::make_shared<JXFolivoDocument>();
        ASSERT_TRUE(off->readFromFile(path, JXFolivoDocument::pdfTypeName()));
        off->setFilePath(path);
        auto offView = showAtZoomOne(off, QSize(900, 700));
        EXPECT_EQ(offView->docDisplay()->ocrQuestionSheet(), nullptr);
        defaults.removeObject(QStringLiteral("ocrOnOpenDocument"));
        OpenedWindow noFile = openWindow(ocrscan::scanPages(1));
        EXPECT_EQ(noFile.display().ocrQuestionSheet(), nullptr);
    }
    // As the document controller opens it: read, then named after its file.
    OpenedWindow open;
    open.document = std::make_shared<JXFolivoDocument>();
    ASSERT_TRUE(open.document->readFromFile(path, JXFolivoDocument::pdfTypeName()));
    open.document->setFilePath(path);
    open.document->setPrompter(open.alerts);
    open.view = showAtZoomOne(open.document, QSize(900, 700));
    JXFolivoDocDisplay &display = open.display();
    ASSERT_TRUE(QTest::qWaitFor([&display] { return display.ocrQuestionSheet() != nullptr; }, 3000));
    QDialog *sheet = display.ocrQuestionSheet();
    QPushButton *pageOnly = nullptr;
    for (QPushButton *button : sheet->findChildren<QPushButton *>())
        if (button->text() == QStringLiteral("This Page Only"))
            pageOnly = button;
    ASSERT_TRUE(pageOnly);
    pageOnly->click();
    EXPECT_EQ(display.ocrQuestionSheet(), nullptr);
    ASSERT_TRUE(ocrEnded(display));
    EXPECT_EQ(display.lastOCROutcome().done, 1);
    EXPECT_TRUE(open.document->pages()[0]->pdfPage()->containsOCRText());
    EXPECT_FALSE(open.document->pages()[1]->pdfPage()->containsOCRText());
    EXPECT_FALSE(defaults.arrayForKey(QStringLiteral("ocrLanguages")).isEmpty());
    defaults.setBool(QStringLiteral("ocrOnOpenDocument"), false);
}

// In a document window, a press of the text tool on a scan without text recognises the page
// instead of selecting, in the window's own progress sheet.
TEST_F(JXFolivoDocOCRTest, ATextPressOnAScanRecognisesThePage)
{
    auto document = std::make_shared<JXFolivoDocument>();
    ASSERT_TRUE(document->readFromData(ocrscan::scanPages(1), JXFolivoDocument::pdfTypeName()));
    auto alerts = std::make_shared<AlertRecorder>();
    document->setPrompter(alerts);
    JXFolivoDocumentWindow window(document);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(300);
    JXFolivoDocDisplay &display = *window.docDisplay();
    ASSERT_TRUE(display.isOCRCandidate());
    display.setPaletteItemFillsFormAndSelectsText();
    const QPoint point = display.widgetRectForPageNo(0).center().toPoint();
    QTest::mousePress(&display, Qt::LeftButton, {}, point);
    QTest::mouseRelease(&display, Qt::LeftButton, {}, point);
    EXPECT_TRUE(display.isRunningOCR());
    EXPECT_EQ(display.ocrPanel(), window.ocrPanel());
    EXPECT_TRUE(window.ocrPanel()->isVisible());
    ASSERT_TRUE(ocrEnded(display));
    EXPECT_EQ(display.lastOCROutcome().done, 1);
    EXPECT_FALSE(display.hasTextSelection());
    EXPECT_TRUE(alerts->alerts.empty());
}

// A form field on the scan comes over to the recognised page under its own name, and the saved
// file still has one field of that name.
TEST_F(JXFolivoDocOCRTest, AFieldKeepsItsName)
{
    OpenedWindow open = openWindow(ocrscan::scanPages(
        1, "/Annots [20 0 R]", "/AcroForm << /Fields [20 0 R] >>",
        {{20, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (Customer) /V (Ann) /Rect [300 300 450 320] /P 10 0 R >>"}}));
    JXFolivoDocDisplay &display = open.display();
    const auto fieldNames = [&open] {
        QStringList names;
        for (const auto &imprint : open.document->pages()[0]->imprints())
            if (imprint->hasName())
                names << imprint->fieldName();
        return names;
    };
    ASSERT_EQ(fieldNames(), QStringList{QStringLiteral("Customer")});
    display.doOCR();
    ASSERT_TRUE(ocrEnded(display));
    ASSERT_EQ(display.lastOCROutcome().done, 1);
    EXPECT_EQ(fieldNames(), QStringList{QStringLiteral("Customer")});
    const QString saved = ocrSaved(*open.document, QStringLiteral("field.pdf"));
    const ToolResult info = runTool(QStringLiteral("qpdf"), {QStringLiteral("--json"), QStringLiteral("--json-key=acroform"), saved});
    EXPECT_EQ(QString::fromUtf8(info.out).count(QStringLiteral("\"fullname\": \"Customer\"")), 1) << info.out.constData();
    EXPECT_TRUE(pdftotextPages(saved).value(0).contains(QStringLiteral("Quarterly")));
}
