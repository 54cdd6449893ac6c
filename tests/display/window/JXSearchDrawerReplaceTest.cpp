// Replace and redact from the sidebar's area, read back by outsiders: every match of a search
// replaced (page text, a text box, a free-text note) or redacted as one undo step, the matches of
// one line in one correction, a stopped run keeping what it did, and matches inside objects that
// cannot be redacted counted in an alert with their rows kept.
#include "document/JXDocumentTestSupport.h"
#include "JXFolivoAnnotationFreeText.h"
#include "JXFolivoAnnotationShape.h"
#include "JXFolivoAnnotationText.h"
#include "JXFolivoDocDisplay.h"
#include "JXFolivoDocument.h"
#include "JXFolivoDocumentSearch.h"
#include "JXFolivoDocumentWindow.h"
#include "JXFolivoPage.h"
#include "JXFolivoTextImprint.h"
#include "document/JXImprintFixtures.h"
#include "JXSearchDrawer.h"
#include "JXSearchDrawerTestSupport.h"
#include "document/JXTextSelectionFixtures.h"
#include "KVPDFServices.h"
#include "KVUndoManager.h"
#include "support/FolivoTestPaths.h"
#include "support/AnnotationTestSupport.h"
#include "support/ImagerServices.h"
#include "support/KVPDFSaveChecks.h"

using savechecks::qpdfCheck;
using savechecks::readFile;
#include "support/TestSupport.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTableView>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Three pages of Helvetica text; page 3 may carry a free-text note holding `note`, or, when
// `comment` is set, a note (an icon, its text not drawn) holding `comment` in Contents, in RC as
// rich text and in its pop-up's own Contents.
QByteArray replaceAreaFixture(const std::vector<QByteArray> &contents, const QByteArray &note = {},
                              const QByteArray &comment = {}, const QByteArray &noteBackground = {})
{
    PdfBuilder b = PdfBuilder::withPages(int(contents.size()));
    for (size_t k = 0; k < contents.size(); ++k) {
        const int pageNumber = 3 + int(k), contentNumber = 1000 + int(k);
        const QByteArray annots = k != 2               ? ""
                                  : !comment.isEmpty() ? " /Annots [810 0 R 811 0 R]"
                                  : !note.isEmpty()    ? " /Annots [800 0 R]"
                                                       : "";
        b.add(pageNumber, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " + QByteArray::number(contentNumber)
                              + " 0 R /Resources << /Font << /F1 900 0 R >> >>" + annots + " >>");
        b.add(contentNumber, "<< /Length " + QByteArray::number(contents[k].size()) + " >>\nstream\n" + contents[k] + "\nendstream");
    }
    b.add(900, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    if (!comment.isEmpty()) {
        b.add(810, "<< /Type /Annot /Subtype /Text /Rect [300 300 324 320] /Contents (" + comment
                       + ") /RC (<?xml version=\"1.0\"?><body xmlns=\"http://www.w3.org/1999/xhtml\"><p>" + comment
                       + "</p></body>) /Popup 811 0 R /T (Ann) >>");
        b.add(811, "<< /Type /Annot /Subtype /Popup /Rect [330 200 480 300] /Parent 810 0 R /Contents (" + comment + ") >>");
    }
    if (!note.isEmpty())
        b.add(800, "<< /Type /Annot /Subtype /FreeText /Rect [300 300 500 340] /Contents (" + note + ") /DA (/Helv 12 Tf 0 g)"
                       + (noteBackground.isEmpty() ? QByteArray() : " /C [" + noteBackground + "]") + " >>");
    return b.build();
}

const std::vector<QByteArray> kAlphaPages{textfixtures::line(72, 700, "alpha comes first"),
                                     textfixtures::line(72, 700, "the alpha and the alpha end"),
                                     textfixtures::line(72, 700, "and a last alpha")};

QString replacedTextOf(const QString &path) { return QString::fromUtf8(runTool(QStringLiteral("pdftotext"), {path, QStringLiteral("-")}).out); }

void expectSavedClean(const QString &path)
{
    const ToolResult check = qpdfCheck(path);
    EXPECT_EQ(check.exitCode, 0) << check.out.toStdString() << check.err.toStdString();
}

// Who still reads `word` (lower case, whole) in the saved file: pdftotext, mutool's text (when
// installed), or the file's own bytes in QDF form, the strings of its shows joined so that a word
// shown in pieces ("(fo) -15 (nt)") is found too. Empty when none does.
QStringList readersOf(const QString &path, const QString &word)
{
    QStringList readers;
    const QRegularExpression whole(QStringLiteral("(?<![A-Za-z\\\\/])%1(?![A-Za-z])").arg(word));
    if (QString::fromUtf8(runTool(QStringLiteral("pdftotext"), {path, QStringLiteral("-")}).out).contains(whole))
        readers << QStringLiteral("pdftotext");
    const ToolResult mupdf =
        runTool(QStringLiteral("mutool"), {QStringLiteral("draw"), QStringLiteral("-q"), QStringLiteral("-F"),
                                           QStringLiteral("txt"), QStringLiteral("-o"), QStringLiteral("-"), path});
    if (mupdf.started && QString::fromUtf8(mupdf.out).contains(whole))
        readers << QStringLiteral("mutool");
    const QByteArray qdf = runTool(QStringLiteral("qpdf"), {QStringLiteral("--qdf"), QStringLiteral("--object-streams=disable"),
                                                            path, QStringLiteral("-")})
                               .out;
    EXPECT_FALSE(qdf.isEmpty());
    const QString bytes = QString::fromLatin1(qdf);
    if (bytes.contains(whole))
        readers << QStringLiteral("the file's bytes");
    QString shown;
    static const QRegularExpression literal(QStringLiteral("\\(((?:[^()\\\\]|\\\\.)*)\\)"));
    for (auto it = literal.globalMatch(bytes); it.hasNext();)
        shown += it.next().captured(1);
    if (shown.contains(whole))
        readers << QStringLiteral("the strings the file shows");
    return readers;
}

QString probedAnnotsOf(const QString &path)
{
    return QString::fromUtf8(runTool(FolivoTestPaths::kvprobe(), {QStringLiteral("annots"), path}).out);
}

class JXSearchDrawerReplaceTest : public testing::Test {
protected:
    void open(const QByteArray &data, bool withBox)
    {
        m_data = data;
        drawertests::openDrawerWindow(data, m_document, m_window);
        if (testing::Test::HasFatalFailure())
            return;
        m_prompter = std::make_shared<JXScriptedPrompter>();
        m_document->setPrompter(m_prompter);
        if (withBox)
            m_box = fixtures::textBox(*m_document->pages()[1], QStringLiteral("boxed alpha"), QRectF(72, 400, 200, 40));
        m_document->undoManager().removeAllActions();
    }
    void TearDown() override { m_window.reset(); }

    JXSearchDrawer &drawer() { return *m_window->sidebar(); }
    JXFolivoDocDisplay &display() { return *m_window->docDisplay(); }
    void searchFor(const QString &string)
    {
        drawer().performFind(1);
        drawer().searchField()->setText(string);
        waitForSearch();
    }
    void waitForSearch()
    {
        QElapsedTimer clock;
        clock.start();
        while (drawer().search()->isRunning() && clock.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    QString save(const QString &name)
    {
        const QString path = m_dir.filePath(name);
        QString error;
        EXPECT_TRUE(m_document->writeToURL(path, JXFolivoDocument::pdfTypeName(), &error, false, true)) << error.toStdString();
        return path;
    }
    QString originalText()
    {
        const QString path = m_dir.filePath(QStringLiteral("original.pdf"));
        savechecks::writeFile(path, m_data);
        return replacedTextOf(path);
    }

    KVPDFServices::Installer m_services{imagerServices()};
    QTemporaryDir m_dir;
    QByteArray m_data;
    std::shared_ptr<JXFolivoDocument> m_document;
    std::unique_ptr<JXFolivoDocumentWindow> m_window;
    std::shared_ptr<JXScriptedPrompter> m_prompter;
    std::shared_ptr<JXFolivoTextImprint> m_box;
};

} // namespace

TEST_F(JXSearchDrawerReplaceTest, ReplaceAllChangesPageTextABoxAndAFreeTextAsOneUndoStep)
{
    open(replaceAreaFixture(kAlphaPages, "note alpha"), true);
    ASSERT_FALSE(HasFatalFailure());
    searchFor(QStringLiteral("alpha"));
    ASSERT_EQ(drawer().search()->resultCount(), 6);
    drawer().selectSegment(JXSearchDrawer::kSearchReplace);
    drawer().replaceField()->setText(QStringLiteral("omega"));
    drawer().replaceAll();
    EXPECT_EQ(drawer().lastRun().done, 6);
    EXPECT_EQ(drawer().lastRun().left, 0);
    EXPECT_FALSE(drawer().duringRedact());
    EXPECT_EQ(m_box->searchStringRep(), QStringLiteral("boxed omega"));
    // The search ran again once, whole: nothing is left to find.
    waitForSearch();
    EXPECT_EQ(drawer().search()->resultCount(), 0);
    searchFor(QStringLiteral("omega"));
    EXPECT_EQ(drawer().search()->resultCount(), 6);

    const QString replaced = save(QStringLiteral("replaced.pdf"));
    expectSavedClean(replaced);
    const QString text = replacedTextOf(replaced);
    EXPECT_FALSE(text.contains(QStringLiteral("alpha"))) << text.toStdString();
    // The page text's four, the box's and the free text's drawing.
    EXPECT_EQ(text.count(QStringLiteral("omega")), 6) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("the omega and the omega end"))) << text.toStdString();
    const QString annots = probedAnnotsOf(replaced);
    EXPECT_TRUE(annots.contains(QStringLiteral("note omega"))) << annots.toStdString();

    // One Undo gives every match back.
    display().undoManager().undo();
    EXPECT_FALSE(display().undoManager().canUndo());
    EXPECT_EQ(m_box->searchStringRep(), QStringLiteral("boxed alpha"));
    m_box->page()->removeImprint(m_box);
    const QString undone = save(QStringLiteral("undone.pdf"));
    expectSavedClean(undone);
    EXPECT_EQ(replacedTextOf(undone).simplified(), originalText().simplified());
}

TEST_F(JXSearchDrawerReplaceTest, MatchesOfOneLineAreReplacedTogetherLeavingTheTextBetween)
{
    open(replaceAreaFixture({textfixtures::line(72, 700, "alpha x alpha y alpha") + textfixtures::line(72, 680, "then alpha")}), false);
    ASSERT_FALSE(HasFatalFailure());
    searchFor(QStringLiteral("alpha"));
    ASSERT_EQ(drawer().search()->resultCount(), 4);
    drawer().replaceField()->setText(QStringLiteral("be"));
    drawer().replaceAll();
    EXPECT_EQ(drawer().lastRun().done, 4);
    const QString text = replacedTextOf(save(QStringLiteral("line.pdf")));
    EXPECT_TRUE(text.contains(QStringLiteral("be x be y be"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("then be"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("alpha"))) << text.toStdString();
}

TEST_F(JXSearchDrawerReplaceTest, RedactAllTakesThePageTextOutInEitherStyle)
{
    for (int style : {0, 1}) {
        SCOPED_TRACE(style);
        open(replaceAreaFixture(kAlphaPages), false);
        ASSERT_FALSE(HasFatalFailure());
        searchFor(QStringLiteral("alpha"));
        drawer().selectSegment(JXSearchDrawer::kSearchRedact);
        drawer().redactStylePopup()->setCurrentIndex(style);
        drawer().redactAll();
        EXPECT_EQ(drawer().lastRun().done, 4);
        EXPECT_TRUE(m_prompter->alerts.empty());
        const QString path = save(QStringLiteral("redacted-%1.pdf").arg(style));
        expectSavedClean(path);
        EXPECT_FALSE(replacedTextOf(path).contains(QStringLiteral("alpha")));
        const QByteArray bytes = runTool(QStringLiteral("qpdf"), {QStringLiteral("--qdf"), QStringLiteral("--object-streams=disable"), path,
                                                                  QStringLiteral("-")})
                                     .out;
        EXPECT_FALSE(bytes.contains("alpha"));
        EXPECT_TRUE(replacedTextOf(path).contains(QStringLiteral("comes first")));
        display().undoManager().undo();
        EXPECT_FALSE(display().undoManager().canUndo());
    }
}

TEST_F(JXSearchDrawerReplaceTest, RedactAllTakesTheMatchesOutOfATextBoxAndAFreeTextToo)
{
    open(replaceAreaFixture(kAlphaPages, "note alpha"), true);
    ASSERT_FALSE(HasFatalFailure());
    searchFor(QStringLiteral("alpha"));
    ASSERT_EQ(drawer().search()->resultCount(), 6);
    drawer().redactAll();
    EXPECT_EQ(drawer().lastRun().done, 6);
    EXPECT_EQ(drawer().lastRun().left, 0);
    EXPECT_TRUE(m_prompter->alerts.empty());
    EXPECT_EQ(m_box->searchStringRep().trimmed(), QStringLiteral("boxed"));
    waitForSearch();
    EXPECT_EQ(drawer().search()->resultCount(), 0);
    const QString path = save(QStringLiteral("objects.pdf"));
    expectSavedClean(path);
    EXPECT_EQ(readersOf(path, QStringLiteral("alpha")), QStringList());
    EXPECT_FALSE(probedAnnotsOf(path).contains(QStringLiteral("alpha")));
    display().undoManager().undo();
    EXPECT_EQ(m_box->searchStringRep(), QStringLiteral("boxed alpha"));
}

// A free text with a background of its own is drawn over the page's content: the black box where
// its redacted word was must lie over it, in the view (as printing draws it too) and in the
// saved file as another reader draws it, while its word is gone from both.
TEST_F(JXSearchDrawerReplaceTest, TheBoxOverARedactedFreeTextShowsOverItsBackground)
{
    open(replaceAreaFixture(kAlphaPages, "note alpha", {}, "1 1 0"), false);
    ASSERT_FALSE(HasFatalFailure());
    searchFor(QStringLiteral("alpha"));
    ASSERT_EQ(drawer().search()->resultCount(), 5);
    drawer().redactAll();
    EXPECT_EQ(drawer().lastRun().done, 5);
    JXFolivoPage &page = *m_document->pages()[2];
    // The box the redaction laid where the free text's word was (the page's own word, higher
    // up, has its own).
    QRectF box;
    for (const auto &imprint : page.imprints())
        if (!dynamic_cast<JXFolivoAnnotationFreeText *>(imprint.get()) && imprint->bounds().intersects(QRectF(300, 300, 200, 40)))
            box = imprint->bounds();
    ASSERT_GT(box.width(), 10) << "no box over the free text's word";
    const QRectF inside = box.adjusted(1.5, 1.5, -1.5, -1.5);
    const auto darkness = [&inside](const QImage &image, double scale) {
        // The share of pixels inside the box that are nearly black.
        int dark = 0, all = 0;
        for (double y = inside.top(); y < inside.bottom(); y += 1 / scale)
            for (double x = inside.left(); x < inside.right(); x += 1 / scale) {
                ++all;
                dark += qGray(at(image, QPointF(x, y), scale)) < 64;
            }
        return all ? double(dark) / all : 0.0;
    };
    const QSizeF size = page.bounds().size();
    EXPECT_GT(darkness(drawnPage(page, (size * 2).toSize(), 2), 2), 0.95) << "in the view";

    const QString path = save(QStringLiteral("free-text-box.pdf"));
    expectSavedClean(path);
    EXPECT_EQ(readersOf(path, QStringLiteral("alpha")), QStringList());
    const std::vector<QImage> pages = savechecks::renderGray(path, m_dir.filePath(QStringLiteral("pages")));
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_GT(darkness(pages[2], 1), 0.95) << "in the saved file";
}

// A note's text is not drawn on the page, but a save writes it: its match goes like the page's,
// from Contents and from the copies the file keeps beside it (the rich text, the pop-up's own
// Contents), counted with the others, with no alert, and one Undo gives all of it back. A note
// made in the program and one read from the file, each with a match.
TEST_F(JXSearchDrawerReplaceTest, RedactAllTakesTheMatchesOutOfNotesAndEveryCopyTheFileKeeps)
{
    open(replaceAreaFixture(kAlphaPages, {}, "filed alpha here"), false);
    ASSERT_FALSE(HasFatalFailure());
    const auto made = JXFolivoAnnotationText::imprintWithString(QStringLiteral("a note on alpha"), m_document->pages()[1].get());
    m_document->pages()[1]->insertImprint(made, m_document->pages()[1]->imprints().size());
    m_document->undoManager().removeAllActions();
    searchFor(QStringLiteral("alpha"));
    ASSERT_EQ(drawer().search()->resultCount(), 6);
    drawer().redactAll();
    EXPECT_EQ(drawer().lastRun().done, 6);
    EXPECT_EQ(drawer().lastRun().left, 0);
    EXPECT_EQ(drawer().lastRun().pagesDone, std::vector<int>({0, 1, 2}));
    EXPECT_TRUE(m_prompter->alerts.empty());
    EXPECT_EQ(made->searchStringRep(), QStringLiteral("a note on "));
    waitForSearch();
    EXPECT_EQ(drawer().search()->resultCount(), 0);
    const QString path = save(QStringLiteral("notes.pdf"));
    expectSavedClean(path);
    EXPECT_EQ(readersOf(path, QStringLiteral("alpha")), QStringList());
    EXPECT_FALSE(probedAnnotsOf(path).contains(QStringLiteral("alpha")));
    EXPECT_TRUE(probedAnnotsOf(path).contains(QStringLiteral("filed  here"))) << probedAnnotsOf(path).toStdString();

    EXPECT_EQ(display().undoManager().undoActionName(), QStringLiteral("Redact"));
    display().undoManager().undo();
    EXPECT_FALSE(display().undoManager().canUndo());
    EXPECT_EQ(made->searchStringRep(), QStringLiteral("a note on alpha"));
    waitForSearch();
    EXPECT_EQ(drawer().search()->resultCount(), 6);
    const QString undone = save(QStringLiteral("notes-undone.pdf"));
    const QByteArray qdf = runTool(QStringLiteral("qpdf"), {QStringLiteral("--qdf"), QStringLiteral("--object-streams=disable"),
                                                            undone, QStringLiteral("-")})
                               .out;
    EXPECT_EQ(qdf.count("filed alpha here"), 3) << "Contents, RC and the pop-up's Contents come back";
}

TEST_F(JXSearchDrawerReplaceTest, NextActsOnTheSelectedRowAndAllWithoutMatchesRecordsNothing)
{
    open(replaceAreaFixture(kAlphaPages), true);
    ASSERT_FALSE(HasFatalFailure());
    searchFor(QStringLiteral("alpha"));
    // Nothing selected: nothing happens.
    drawer().replaceNext();
    drawer().redactNext();
    EXPECT_FALSE(display().undoManager().canUndo());
    // The box's row: its own text changes, undoably.
    int boxRow = -1;
    for (int k = 0; k < drawer().search()->resultCount(); ++k)
        if (drawer().search()->resultAt(k)->objectRow)
            boxRow = k;
    ASSERT_GE(boxRow, 0);
    drawer().resultsTable()->selectRow(boxRow);
    drawer().replaceField()->setText(QStringLiteral("beta"));
    drawer().replaceNext();
    EXPECT_EQ(m_box->searchStringRep(), QStringLiteral("boxed beta"));
    // Redacting inside the box: its characters give way to spaces, one step of its own.
    searchFor(QStringLiteral("boxed"));
    drawer().resultsTable()->selectRow(0);
    drawer().redactNext();
    EXPECT_EQ(m_box->searchStringRep().simplified(), QStringLiteral("beta"));
    display().undoManager().undo();
    EXPECT_EQ(m_box->searchStringRep(), QStringLiteral("boxed beta"));
    display().undoManager().undo();
    EXPECT_EQ(m_box->searchStringRep(), QStringLiteral("boxed alpha"));
    EXPECT_FALSE(display().undoManager().canUndo());

    searchFor(QStringLiteral("nowhere"));
    drawer().replaceAll();
    drawer().redactAll();
    EXPECT_FALSE(display().undoManager().canUndo());
    EXPECT_TRUE(m_prompter->alerts.empty());
}

TEST_F(JXSearchDrawerReplaceTest, AStoppedRunKeepsWhatItDidAsOneStep)
{
    std::vector<QByteArray> pages;
    for (int k = 0; k < JXSearchDrawer::kProgressThreshold + 5; ++k)
        pages.push_back(textfixtures::line(72, 700, "one alpha here"));
    open(replaceAreaFixture(pages), false);
    ASSERT_FALSE(HasFatalFailure());
    searchFor(QStringLiteral("alpha"));
    const int total = drawer().search()->resultCount();
    ASSERT_EQ(total, int(pages.size()));
    drawer().replaceField()->setText(QStringLiteral("omega"));
    // Stop pressed while the run shows its progress.
    QTimer::singleShot(0, &drawer(), [this, total] {
        EXPECT_TRUE(drawer().stopButton()->isVisible());
        EXPECT_TRUE(drawer().summaryLabel()->text().endsWith(QStringLiteral(" of %1").arg(total)));
        QTest::mouseClick(drawer().stopButton(), Qt::LeftButton);
    });
    drawer().replaceAll();
    EXPECT_TRUE(drawer().lastRun().stopped);
    const int done = drawer().lastRun().done;
    EXPECT_GE(done, 1);
    EXPECT_LT(done, total);
    EXPECT_EQ(drawer().lastRun().left, total - done);
    EXPECT_FALSE(drawer().stopButton()->isVisible());
    // The user holds a document replaced in part: one alert says what was replaced on which
    // pages (the last first) and what is left, and why.
    ASSERT_EQ(m_prompter->alerts.size(), 1u);
    EXPECT_EQ(m_prompter->alerts[0].title, QStringLiteral("Some matches were not replaced"));
    const auto pagesFromTo = [](int from, int to) {
        return from == to       ? QStringLiteral("page %1").arg(from)
               : to == from + 1 ? QStringLiteral("pages %1 and %2").arg(from).arg(to)
                                : QStringLiteral("pages %1 to %2").arg(from).arg(to);
    };
    const int firstDone = total - done + 1;
    EXPECT_EQ(m_prompter->alerts[0].message,
              QStringLiteral("%1 replaced on %2. %3 on %4 %5 left as %6: the run was stopped before them. "
                             "One Undo takes back what was done.")
                  .arg(done == 1 ? QStringLiteral("1 match was") : QStringLiteral("%1 matches were").arg(done))
                  .arg(pagesFromTo(firstDone, total),
                       total - done == 1 ? QStringLiteral("1 match") : QStringLiteral("%1 matches").arg(total - done),
                       pagesFromTo(1, total - done), total - done == 1 ? QStringLiteral("was") : QStringLiteral("were"),
                       total - done == 1 ? QStringLiteral("it is") : QStringLiteral("they are")));
    waitForSearch();
    EXPECT_EQ(drawer().search()->resultCount(), total - drawer().lastRun().done);
    // The results follow the Undo at once, without the search being run again.
    display().undoManager().undo();
    EXPECT_FALSE(display().undoManager().canUndo());
    waitForSearch();
    EXPECT_EQ(drawer().search()->resultCount(), total);
    EXPECT_EQ(drawer().summaryLabel()->text(), QStringLiteral("%1 found").arg(total));
    // And the Redo.
    display().undoManager().redo();
    waitForSearch();
    EXPECT_EQ(drawer().search()->resultCount(), total - drawer().lastRun().done);
}

// The first page's match lies under an image drawn inside its content, which redaction cannot
// paint: the view refuses it and says why, the run ends there, and the later pages' redactions,
// done before it, stay as one undo step. Its row stays.
TEST_F(JXSearchDrawerReplaceTest, ACorrectionTheViewRefusesEndsTheRunKeepingWhatWasDoneAsOneStep)
{
    std::vector<QByteArray> pages = kAlphaPages;
    pages[0] += "\nq 150 0 0 30 72 695 cm BI /W 1 /H 1 /CS /G /BPC 8 ID \x80 EI Q";
    open(replaceAreaFixture(pages), false);
    ASSERT_FALSE(HasFatalFailure());
    searchFor(QStringLiteral("alpha"));
    ASSERT_EQ(drawer().search()->resultCount(), 4);
    drawer().selectSegment(JXSearchDrawer::kSearchRedact);
    drawer().redactAll();
    EXPECT_TRUE(drawer().lastRun().refused);
    EXPECT_FALSE(drawer().lastRun().stopped);
    EXPECT_EQ(drawer().lastRun().done, 3);
    EXPECT_EQ(drawer().lastRun().left, 1);
    EXPECT_FALSE(drawer().duringRedact());
    // One alert, the run's: what it did, and the match it left with the view's reason, never
    // the view's "nothing was changed".
    ASSERT_EQ(m_prompter->alerts.size(), 1u);
    const QString message = m_prompter->alerts[0].message;
    EXPECT_TRUE(
        message.startsWith(QStringLiteral("3 matches were redacted on pages 2 and 3. 1 match on page 1 was left as it is: "
                                          "An image drawn inside the page's content lies under the area to redact, and it "
                                          "cannot be painted over.")))
        << message.toStdString();
    EXPECT_FALSE(message.contains(QStringLiteral("Nothing was changed"))) << message.toStdString();
    waitForSearch();
    ASSERT_EQ(drawer().search()->resultCount(), 1);
    EXPECT_EQ(drawer().search()->resultAt(0)->page, 0);

    const QString path = save(QStringLiteral("refused.pdf"));
    expectSavedClean(path);
    const QString text = replacedTextOf(path);
    EXPECT_EQ(text.count(QStringLiteral("alpha")), 1) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("alpha comes first"))) << text.toStdString();

    // One Undo gives back the three redactions, and the results show all four again.
    EXPECT_EQ(display().undoManager().undoActionName(), QStringLiteral("Redact"));
    display().undoManager().undo();
    EXPECT_FALSE(display().undoManager().canUndo());
    waitForSearch();
    EXPECT_EQ(drawer().search()->resultCount(), 4);
    EXPECT_EQ(replacedTextOf(save(QStringLiteral("undone.pdf"))).simplified(), originalText().simplified());
}

namespace {

// Fourteen pages of sample text, "font" once on each and "quick" on pages 1 to 12, on the odd ones
// of those in the same line (tests/data/redact/make-sample-text.py).
QByteArray sampleText()
{
    QFile file(testDataDir() + QStringLiteral("/redact/sample-text.pdf"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

} // namespace

// A replacement rewrites the pages it touches and gives their lines back as text boxes; the
// redaction after it must still take the word off every page, from the page's text and from
// those boxes, say nothing went wrong, and leave it nowhere in the saved file.
TEST_F(JXSearchDrawerReplaceTest, RedactAllAfterAReplaceAllTakesTheWordOffEveryPage)
{
    open(sampleText(), false);
    ASSERT_FALSE(HasFatalFailure());
    searchFor(QStringLiteral("quick"));
    ASSERT_EQ(drawer().search()->resultCount(), 12);
    drawer().selectSegment(JXSearchDrawer::kSearchReplace);
    drawer().replaceField()->setText(QStringLiteral("rapid"));
    drawer().replaceAll();
    EXPECT_EQ(drawer().lastRun().done, 12);

    searchFor(QStringLiteral("font"));
    ASSERT_EQ(drawer().search()->resultCount(), 14);
    drawer().selectSegment(JXSearchDrawer::kSearchRedact);
    drawer().redactStylePopup()->setCurrentIndex(0);
    drawer().redactAll();
    EXPECT_EQ(drawer().lastRun().done, 14);
    EXPECT_EQ(drawer().lastRun().left, 0);
    EXPECT_FALSE(drawer().lastRun().refused);
    for (const JXAlert &alert : m_prompter->alerts)
        ADD_FAILURE() << alert.message.toStdString();
    waitForSearch();
    EXPECT_EQ(drawer().search()->resultCount(), 0);

    const QString path = save(QStringLiteral("redacted.pdf"));
    expectSavedClean(path);
    EXPECT_EQ(readersOf(path, QStringLiteral("font")), QStringList()) << replacedTextOf(path).toStdString();
    const QString text = replacedTextOf(path);
    EXPECT_EQ(text.count(QStringLiteral("rapid")), 12) << text.toStdString();
    EXPECT_EQ(text.count(QStringLiteral("twelve points")), 14) << text.toStdString();

    // The redaction is one step, and the replacement stays under it.
    EXPECT_EQ(display().undoManager().undoActionName(), QStringLiteral("Redact"));
    display().undoManager().undo();
    searchFor(QStringLiteral("font"));
    EXPECT_EQ(drawer().search()->resultCount(), 14);
    searchFor(QStringLiteral("rapid"));
    EXPECT_EQ(drawer().search()->resultCount(), 12);
}

// The lines a replacement gave back as text boxes are the program's own text: their words are
// redacted like the page's, the characters gone from the box and a black box over their place.
TEST_F(JXSearchDrawerReplaceTest, RedactAllTakesTheWordsOutOfTheBoxesAReplaceMade)
{
    open(sampleText(), false);
    ASSERT_FALSE(HasFatalFailure());
    searchFor(QStringLiteral("quick"));
    drawer().replaceField()->setText(QStringLiteral("rapid"));
    drawer().replaceAll();
    ASSERT_EQ(drawer().lastRun().done, 12);
    const auto stroked = [this](int page) {
        int count = 0;
        for (const auto &imprint : m_document->pages()[size_t(page)]->imprints())
            count += imprint->className() == QStringLiteral("JXFolivoStrokeImprint");
        return count;
    };

    searchFor(QStringLiteral("rapid"));
    ASSERT_EQ(drawer().search()->resultCount(), 12);
    for (int k = 0; k < 12; ++k)
        ASSERT_TRUE(drawer().search()->resultAt(k)->objectRow);
    const auto box = std::dynamic_pointer_cast<JXFolivoTextImprint>(drawer().search()->resultAt(0)->imprint.lock());
    ASSERT_TRUE(box);
    const QRectF word = box->pageRectsForRange(drawer().search()->resultAt(0)->location, 5).at(0);
    const QString boxText = box->searchStringRep();
    EXPECT_EQ(boxText.trimmed(), QStringLiteral("The rapid brown fox jumps over the font."));
    drawer().selectSegment(JXSearchDrawer::kSearchRedact);
    drawer().redactAll();
    EXPECT_EQ(drawer().lastRun().done, 12);
    EXPECT_EQ(drawer().lastRun().left, 0);
    EXPECT_TRUE(m_prompter->alerts.empty());
    EXPECT_EQ(box->searchStringRep().simplified(), QStringLiteral("The brown fox jumps over the font."))
        << box->searchStringRep().toStdString();
    // One black box on the page, where the word was.
    ASSERT_EQ(stroked(0), 1);
    for (const auto &imprint : m_document->pages()[0]->imprints())
        if (imprint->className() == QStringLiteral("JXFolivoStrokeImprint")) {
            EXPECT_TRUE(imprint->bounds().intersects(word)) << imprint->bounds().x() << " " << word.x();
            EXPECT_LT(imprint->bounds().width(), box->bounds().width() / 2);
        }
    EXPECT_EQ(stroked(12), 0);

    const QString path = save(QStringLiteral("boxes.pdf"));
    expectSavedClean(path);
    EXPECT_EQ(readersOf(path, QStringLiteral("rapid")), QStringList());
    const QString text = replacedTextOf(path);
    EXPECT_EQ(text.count(QStringLiteral("brown fox")), 12) << text.toStdString();

    display().undoManager().undo();
    EXPECT_EQ(box->searchStringRep(), boxText);
    EXPECT_EQ(stroked(0), 0);
}

// A word a line-end hyphen parts is found whole and redacted whole: both of its pieces go.
TEST_F(JXSearchDrawerReplaceTest, AWordPartedAtALineEndIsFoundAndRedactedWhole)
{
    open(replaceAreaFixture({textfixtures::line(72, 700, "high perfor-") + textfixtures::line(72, 686, "mance here")}), false);
    ASSERT_FALSE(HasFatalFailure());
    searchFor(QStringLiteral("performance"));
    ASSERT_EQ(drawer().search()->resultCount(), 1);
    drawer().redactAll();
    EXPECT_EQ(drawer().lastRun().done, 1);
    EXPECT_TRUE(m_prompter->alerts.empty());
    const QString text = replacedTextOf(save(QStringLiteral("parted.pdf")));
    EXPECT_FALSE(text.contains(QStringLiteral("perfor"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("mance"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("high"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("here"))) << text.toStdString();
}

namespace {

class JXSearchDrawerReplaceCorpusTest : public JXSearchDrawerReplaceTest { };

} // namespace

// A text field's value is the program's own text too: redacted, the field keeps spaces in its
// value and its look, and neither the page nor the field holds the word in the saved file.
TEST_F(JXSearchDrawerReplaceCorpusTest, RedactAllTakesTheWordOutOfAFieldsValueAndThePage)
{
    QFile file(corpusDir() + QStringLiteral("/qpdf/form-fields-and-annotations.pdf"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    open(file.readAll(), false);
    ASSERT_FALSE(HasFatalFailure());
    searchFor(QStringLiteral("Formy"));
    ASSERT_EQ(drawer().search()->resultCount(), 2);
    EXPECT_EQ(drawer().search()->resultAt(1)->where, JXFolivoDocumentSearch::Where::Field);
    const int fieldPage = drawer().search()->resultAt(1)->page;
    drawer().redactAll();
    EXPECT_EQ(drawer().lastRun().done, 2);
    EXPECT_TRUE(m_prompter->alerts.empty());
    // The boxes over the field's word lie over the field, as annotations of their own.
    std::vector<QRectF> boxes;
    for (const auto &imprint : m_document->pages()[size_t(fieldPage)]->imprints())
        if (dynamic_cast<JXFolivoAnnotationShape *>(imprint.get()))
            boxes.push_back(imprint->bounds());
    ASSERT_FALSE(boxes.empty());
    const QString path = save(QStringLiteral("field.pdf"));
    const std::vector<QImage> pages = savechecks::renderGray(path, m_dir.filePath(QStringLiteral("pages")));
    ASSERT_GT(pages.size(), size_t(fieldPage));
    for (const QRectF &box : boxes) {
        int dark = 0, all = 0;
        for (double y = box.top() + 1.5; y < box.bottom() - 1.5; y += 1)
            for (double x = box.left() + 1.5; x < box.right() - 1.5; x += 1, ++all)
                dark += qGray(at(pages[size_t(fieldPage)], QPointF(x, y))) < 64;
        EXPECT_GT(dark, 0.95 * all) << "the box over the field's word in the saved file";
    }
    expectSavedClean(path);
    EXPECT_EQ(readersOf(path, QStringLiteral("Formy")), QStringList());
    const QString fields = QString::fromUtf8(runTool(FolivoTestPaths::kvprobe(), {QStringLiteral("fields"), path}).out);
    EXPECT_FALSE(fields.contains(QStringLiteral("Formy"))) << fields.toStdString();
    EXPECT_TRUE(fields.contains(QStringLiteral("Rot-ccw field"))) << fields.toStdString();
}
