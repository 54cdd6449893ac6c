// Text recognition driven from the document view, with the stand-in helper: the recognised page
// swapped in (one undo step for a page, none for a range), its words where the scan shows them,
// links and outline following it, a second recognition keeping one layer, and every failure and
// cancel leaving the document as it was with a message.
#include "JXDisplayTestSupport.h"
#include "JXLinkTargetChecks.h"
#include "JXOCRScanFixture.h"
#include "document/JXImprintFixtures.h"
#include "JXFolivoDocDisplay.h"
#include "JXFolivoDocScrollingView.h"
#include "JXFolivoDocument.h"
#include "JXFolivoDocumentWindow.h"
#include "JXFolivoImprint.h"
#include "JXFolivoMenuRules.h"
#include "JXFolivoPage.h"
#include "JXOCROptionsView.h"
#include "JXOCRPanel.h"
#include "KVPDFAnnotationLink.h"
#include "KVPDFDestination.h"
#include "KVPDFDocument.h"
#include "KVPDFObjectArray.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectStream.h"
#include "KVPDFOutline.h"
#include "KVPDFPage.h"
#include "KVUndoManager.h"
#include "support/FolivoTestPaths.h"
#include "support/KVPDFSaveChecks.h"
#include "support/PdfBuilder.h"
#include "support/PdfStreamText.h"
#include "support/ScopedTessdata.h"
#include "support/TestSupport.h"

#include <QDialog>
#include <QListWidget>
#include <QRegularExpression>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <csignal>
#include <functional>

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
        JXFolivoDocDisplay::setOCRHelperLimits(0, 0);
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
    // The scan written to a file and opened as the program opens one, so that it asks.
    OpenedWindow openScanFile(const QByteArray &data)
    {
        const QString path = dir.filePath(QStringLiteral("scan.pdf"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
        file.close();
        OpenedWindow open;
        open.document = std::make_shared<JXFolivoDocument>();
        EXPECT_TRUE(open.document->readFromFile(path, JXFolivoDocument::pdfTypeName()));
        open.document->setFilePath(path);
        open.document->setPrompter(open.alerts);
        open.view = showAtZoomOne(open.document, QSize(900, 700));
        return open;
    }
    // The objects of a saved file that are forms and fonts, counted in its uncompressed copy.
    std::pair<int, int> formsAndFonts(const QString &path)
    {
        const QString plain = path + QStringLiteral(".qdf");
        runTool(QStringLiteral("qpdf"), {QStringLiteral("--qdf"), QStringLiteral("--object-streams=disable"), path, plain});
        const QString text = QString::fromLatin1(readFile(plain));
        return {int(text.count(QRegularExpression(QStringLiteral("/Subtype /Form\\b")))),
                int(text.count(QRegularExpression(QStringLiteral("/Type /Font\\b"))))};
    }
    // Every page's crop box drawn by pdftoppm at 300 dpi in gray.
    std::vector<QImage> renderGray300(const QString &path, const QString &name)
    {
        const QString folder = dir.filePath(name);
        QDir().mkpath(folder);
        runTool(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("300"), QStringLiteral("-gray"), QStringLiteral("-cropbox"), path,
                                             QDir(folder).filePath(QStringLiteral("page"))});
        std::vector<QImage> images;
        for (const QString &file : QDir(folder).entryList({QStringLiteral("page-*.pgm")}, QDir::Files, QDir::Name))
            images.push_back(QImage(QDir(folder).filePath(file)).convertToFormat(QImage::Format_Grayscale8));
        return images;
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
// The helpers hang and are waited for an hour: only the cancel can end the run before the
// suite's time limit.
TEST_F(JXFolivoDocOCRTest, CancelAndCloseEndTheRunAndLeaveThePage)
{
    qputenv("FOLIVO_OCR_STANDIN_MODE", "hang");
    JXFolivoDocDisplay::setOCRHelperLimits(3600 * 1000, 3600 * 1000);
    {
        OpenedWindow open = openWindow(ocrscan::scanPages(1));
        JXFolivoDocDisplay &display = open.display();
        const std::shared_ptr<JXFolivoPage> scan = open.document->pages()[0];
        ASSERT_TRUE(display.presentOCRInterface(0, 1));
        QTest::qWait(600);
        display.ocrPanel()->cancelButton()->click();
        ASSERT_TRUE(ocrEnded(display));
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
        // Returns once the close cancelled the run.
        open.view.reset();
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

// No Italian pack (the engine's folder holds English alone): under the question Italian's row
// says what installs its pack and cannot be ticked. A run in which Italian is the only language
// chosen is refused with that sentence, before any helper starts; the page stays a scan.
TEST_F(JXFolivoDocOCRTest, ALanguageWithoutItsPackCannotBeChosenAndARunInNoneIsRefused)
{
    ScopedTessdata tessdata({QStringLiteral("eng")});
    ASSERT_TRUE(tessdata.valid);
    JXFolivoDocDisplay::setOCRHelperPath(FolivoTestPaths::ocrHelper());
    KVDefaults &defaults = KVDefaults::standardUserDefaults();
    defaults.removeObject(QStringLiteral("ocrLanguages"));
    defaults.removeObject(QStringLiteral("ocrOnOpenDocument"));
    OpenedWindow open = openScanFile(ocrscan::scanPages(1));
    JXFolivoDocDisplay &display = open.display();
    ASSERT_TRUE(QTest::qWaitFor([&display] { return display.ocrQuestionSheet() != nullptr; }, 3000));
    defaults.setBool(QStringLiteral("ocrOnOpenDocument"), false);
    auto *options = display.ocrQuestionSheet()->findChild<JXOCROptionsView *>();
    ASSERT_TRUE(options);
    QListWidget *list = options->languageList();
    const QString sentence = QStringLiteral("The text recognition language pack for Italian is not installed. "
                                            "Install it with “apt install tesseract-ocr-ita”.");
    QListWidgetItem *english = nullptr;
    QListWidgetItem *italian = nullptr;
    for (int row = 0; row < list->count(); ++row) {
        if (list->item(row)->text() == QStringLiteral("English"))
            english = list->item(row);
        if (list->item(row)->text() == QStringLiteral("Italian (not installed: apt install tesseract-ocr-ita)"))
            italian = list->item(row);
    }
    ASSERT_TRUE(english && italian);
    EXPECT_TRUE(english->flags() & Qt::ItemIsUserCheckable);
    EXPECT_FALSE(italian->flags() & Qt::ItemIsUserCheckable);
    EXPECT_EQ(italian->checkState(), Qt::Unchecked);
    EXPECT_EQ(italian->toolTip(), sentence);
    // A click on Italian's box ticks nothing.
    list->scrollToItem(italian);
    const QRect rect = list->visualItemRect(italian);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(rect.left() + rect.height() / 2, rect.center().y()));
    EXPECT_EQ(italian->checkState(), Qt::Unchecked);
    display.ocrQuestionSheet()->reject();
    endOfEvent();

    // Italian alone chosen, as a settings file written elsewhere can hold it.
    defaults.setObject(QStringLiteral("ocrLanguages"),
                       QVariantList{QVariantMap{{QStringLiteral("languageEnum"), 0}, {QStringLiteral("languageEnabled"), false}},
                                    QVariantMap{{QStringLiteral("languageEnum"), 13}, {QStringLiteral("languageEnabled"), true}}});
    const std::shared_ptr<JXFolivoPage> scan = open.document->pages()[0];
    display.doOCR();
    EXPECT_FALSE(display.isRunningOCR());
    EXPECT_EQ(display.lastOCROutcome().message, sentence);
    EXPECT_EQ(display.lastOCROutcome().failed, std::vector<long>{0});
    ASSERT_EQ(open.alerts->alerts.size(), 1u);
    EXPECT_EQ(open.alerts->alerts[0].message, sentence);
    EXPECT_EQ(open.document->pages()[0], scan);
    EXPECT_FALSE(open.document->isDocumentEdited());
    EXPECT_EQ(ocrHelpersLeft(), QString());
    defaults.removeObject(QStringLiteral("ocrLanguages"));
}

// One of the run's helpers is killed outright (SIGKILL) while it recognises: a new helper takes
// its place, the page is tried once more, and every page of the run is recognised, with no alert.
TEST_F(JXFolivoDocOCRTest, AKilledHelperIsReplacedAndNoPageIsLost)
{
    JXFolivoDocDisplay::setOCRHelperPath(FolivoTestPaths::ocrHelper());
    JXFolivoDocDisplay::setOCRProcessors(4);
    OpenedWindow open = openWindow(ocrscan::scanPages(4));
    JXFolivoDocDisplay &display = open.display();
    ASSERT_TRUE(display.presentOCRInterface(0, 4));
    // Progress comes only from a page under recognition.
    ASSERT_TRUE(QTest::qWaitFor([&display] { return display.ocrPanel()->progressValue() > 0 || !display.isRunningOCR(); }, 120000));
    ASSERT_TRUE(display.isRunningOCR()) << "the run ended before a helper could be killed";
    const QStringList helpers = ocrHelpersLeft().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_FALSE(helpers.isEmpty());
    ASSERT_EQ(::kill(pid_t(helpers.first().section(QLatin1Char(' '), 0, 0).toLongLong()), SIGKILL), 0);
    ASSERT_TRUE(ocrEnded(display));
    EXPECT_EQ(display.lastOCROutcome().done, 4) << display.lastOCROutcome().message.toStdString();
    EXPECT_TRUE(display.lastOCROutcome().failed.empty());
    EXPECT_TRUE(open.alerts->alerts.empty());
    for (const auto &page : open.document->pages())
        EXPECT_TRUE(page->pdfPage()->containsOCRText());
    EXPECT_EQ(ocrHelpersLeft(), QString());
}

// A page recognised with the program's helper, recognised again: the new layer takes the place of
// the old one, and the saved file is the size of the first, with as many forms and fonts and the
// words once.
TEST_F(JXFolivoDocOCRTest, RecognisingAgainReplacesTheLayerInTheSavedFile)
{
    JXFolivoDocDisplay::setOCRHelperPath(FolivoTestPaths::ocrHelper());
    OpenedWindow open = openWindow(ocrscan::scanPages(2));
    JXFolivoDocDisplay &display = open.display();
    ASSERT_TRUE(display.presentOCRInterface(0, 2));
    ASSERT_TRUE(ocrEnded(display));
    ASSERT_EQ(display.lastOCROutcome().done, 2) << display.lastOCROutcome().message.toStdString();
    const QString once = ocrSaved(*open.document, QStringLiteral("once.pdf"));
    ASSERT_TRUE(display.presentOCRInterface(0, 2));
    ASSERT_TRUE(ocrEnded(display));
    ASSERT_EQ(display.lastOCROutcome().done, 2) << display.lastOCROutcome().message.toStdString();
    const QString twice = ocrSaved(*open.document, QStringLiteral("twice.pdf"));

    const QStringList textOnce = pdftotextPages(once);
    ASSERT_EQ(textOnce.size(), 2);
    EXPECT_TRUE(textOnce[0].contains(QStringLiteral("Quarterly"))) << textOnce[0].toStdString();
    EXPECT_EQ(pdftotextPages(twice), textOnce);
    const std::pair<int, int> counted = formsAndFonts(once);
    EXPECT_GT(counted.first, 0);
    EXPECT_GT(counted.second, 0);
    EXPECT_EQ(formsAndFonts(twice), counted);
    EXPECT_LT(std::abs(QFileInfo(twice).size() - QFileInfo(once).size()), QFileInfo(once).size() / 50)
        << QFileInfo(once).size() << " then " << QFileInfo(twice).size();
    const std::vector<QImage> shownOnce = renderGray(once, dir.filePath(QStringLiteral("shown-once")));
    const std::vector<QImage> shownTwice = renderGray(twice, dir.filePath(QStringLiteral("shown-twice")));
    ASSERT_EQ(shownOnce.size(), 2u);
    ASSERT_EQ(shownTwice.size(), 2u);
    EXPECT_EQ(differingPixelShare(shownOnce[0], shownTwice[0]), 0.0);
}

// Pages whose box is fractional (842.16 pt high), or away from the origin: the recognised layer
// lies over the page's box exactly, and the scan draws as it did before, to the pixel at 300 dpi.
TEST_F(JXFolivoDocOCRTest, TheLayerLiesOverAPageOfFractionalSizeExactly)
{
    JXFolivoDocDisplay::setOCRHelperPath(FolivoTestPaths::ocrHelper());
    for (const QRectF &box : {QRectF(0, 0, 595.28, 842.16), QRectF(20.5, 30.25, 595.28, 842.16)}) {
        SCOPED_TRACE(QStringLiteral("box %1 %2 %3 %4").arg(box.x()).arg(box.y()).arg(box.width()).arg(box.height()).toStdString());
        OpenedWindow open = openWindow(ocrscan::scanPagesInBox(1, box));
        JXFolivoDocDisplay &display = open.display();
        const QString before = ocrSaved(*open.document, QStringLiteral("before.pdf"));
        display.doOCR();
        ASSERT_TRUE(ocrEnded(display));
        ASSERT_EQ(display.lastOCROutcome().done, 1) << display.lastOCROutcome().message.toStdString();

        // The layer's box in the page's space: its BBox under the matrix it is drawn with.
        const std::shared_ptr<KVPDFPage> page = open.document->pages()[0]->pdfPage();
        const QRectF pageBox = page->mediaBox();
        EXPECT_NEAR(pageBox.width(), box.width(), 0.001);
        EXPECT_NEAR(pageBox.height(), box.height(), 0.001);
        const auto xobjects = kv_cast<KVPDFObjectDictionary>(page->resources()->resolvedObjectForKey("XObject"));
        ASSERT_TRUE(xobjects);
        const auto layer = kv_cast<KVPDFObjectStream>(xobjects->resolvedObjectForKey("Layer"));
        ASSERT_TRUE(layer);
        const QRectF layerBox = KVPDFPage::getPDFRectFromArray(layer->dictionary()->resolvedObjectForKey("BBox"));
        const QByteArray content = KVPDFPage::joinedContent(page->contentStreams(), QStringLiteral("test"));
        QTransform placement;
        const QRegularExpressionMatch cm = QRegularExpression(QStringLiteral(R"(q\n(\S+) (\S+) (\S+) (\S+) (\S+) (\S+) cm\n/Layer Do)"))
                                               .match(QString::fromLatin1(content));
        if (cm.hasMatch())
            placement = QTransform(cm.captured(1).toDouble(), cm.captured(2).toDouble(), cm.captured(3).toDouble(), cm.captured(4).toDouble(),
                                   cm.captured(5).toDouble(), cm.captured(6).toDouble());
        const QRectF placed = placement.mapRect(layerBox);
        EXPECT_NEAR(placed.left(), pageBox.left(), 0.001) << content.toStdString();
        EXPECT_NEAR(placed.top(), pageBox.top(), 0.001) << content.toStdString();
        EXPECT_NEAR(placed.right(), pageBox.right(), 0.001) << content.toStdString();
        EXPECT_NEAR(placed.bottom(), pageBox.bottom(), 0.001) << content.toStdString();

        const QString after = ocrSaved(*open.document, QStringLiteral("after.pdf"));
        EXPECT_TRUE(pdftotextPages(after).value(0).contains(QStringLiteral("Quarterly")));
        const std::vector<QImage> shownBefore = renderGray300(before, QStringLiteral("before"));
        const std::vector<QImage> shownAfter = renderGray300(after, QStringLiteral("after"));
        ASSERT_EQ(shownBefore.size(), 1u);
        ASSERT_EQ(shownAfter.size(), 1u);
        EXPECT_EQ(differingPixelShare(shownBefore[0], shownAfter[0]), 0.0);
        QDir(dir.filePath(QStringLiteral("before"))).removeRecursively();
        QDir(dir.filePath(QStringLiteral("after"))).removeRecursively();
    }
}

// A recognised page changed since (a picture merged into it and the file saved and opened again,
// the file only saved and opened again, the page put into another document) is recognised again
// with the program's helper: the new layer takes the old one's place whatever happened to the
// page, so the saved file holds the words once and no font beside the new layer's.
TEST_F(JXFolivoDocOCRTest, RecognisingAPageChangedSinceItsRecognitionReplacesItsLayer)
{
    JXFolivoDocDisplay::setOCRHelperPath(FolivoTestPaths::ocrHelper());
    OpenedWindow first = openWindow(ocrscan::scanPages(1));
    first.display().doOCR();
    ASSERT_TRUE(ocrEnded(first.display()));
    ASSERT_EQ(first.display().lastOCROutcome().done, 1) << first.display().lastOCROutcome().message.toStdString();
    const QString once = ocrSaved(*first.document, QStringLiteral("once.pdf"));
    const QString wordsOnce = pdftotextPages(once).value(0);
    ASSERT_TRUE(wordsOnce.contains(QStringLiteral("Quarterly"))) << wordsOnce.toStdString();
    const int fontsOnce = formsAndFonts(once).second;
    ASSERT_GT(fontsOnce, 0);

    // A picture merged into the page, then saved: the page's content now draws the recognised
    // page and the picture over it.
    QImage square(40, 40, QImage::Format_RGB32);
    square.fill(Qt::red);
    const std::shared_ptr<JXFolivoImprint> picture = fixtures::pictureOn(*first.document->pages()[0], square, QPointF(30, 30));
    picture->setFlatten(true);
    const QString merged = ocrSaved(*first.document, QStringLiteral("merged.pdf"));
    const auto combined = [&] {
        return JXFolivoDocument::documentWithPagesImported({first.document->pages()[0]});
    };

    struct Row {
        const char *name;
        std::function<OpenedWindow()> open;
    };
    const Row rows[] = {
        {"merged, saved and opened again", [&] { return openWindowOnFile(merged); }},
        {"saved and opened again", [&] { return openWindowOnFile(once); }},
        {"put into another document", [&] {
             OpenedWindow other;
             std::unique_ptr<JXFolivoDocument> made = combined();
             other.document = std::shared_ptr<JXFolivoDocument>(made.release());
             if (other.document) {
                 other.document->setPrompter(other.alerts);
                 other.view = showAtZoomOne(other.document, QSize(900, 700));
             }
             return other;
         }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        OpenedWindow again = row.open();
        ASSERT_TRUE(again.document && again.view);
        ASSERT_EQ(again.document->pages().size(), 1u);
        ASSERT_TRUE(again.document->pages()[0]->pdfPage()->containsOCRText());
        again.display().doOCR();
        ASSERT_TRUE(ocrEnded(again.display()));
        ASSERT_EQ(again.display().lastOCROutcome().done, 1) << again.display().lastOCROutcome().message.toStdString();
        const QString twice = ocrSaved(*again.document, QStringLiteral("twice.pdf"));
        const QString words = pdftotextPages(twice).value(0);
        EXPECT_EQ(words.count(QStringLiteral("Quarterly")), wordsOnce.count(QStringLiteral("Quarterly"))) << words.toStdString();
        EXPECT_EQ(formsAndFonts(twice).second, fontsOnce) << "the earlier layer's font stayed";
    }
}
