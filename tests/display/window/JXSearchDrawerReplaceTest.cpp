// Replace and redact from the sidebar's area, read back by outsiders: every match of a search
// replaced (page text, a text box, a free-text note) or redacted as one undo step, the matches of
// one line in one correction, a stopped run keeping what it did, and matches inside objects that
// cannot be redacted counted in an alert with their rows kept.
#include "document/JXDocumentTestSupport.h"
#include "JXFolivoAnnotationFreeText.h"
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
#include "support/ImagerServices.h"
#include "support/KVPDFSaveChecks.h"

using savechecks::qpdfCheck;
using savechecks::readFile;
#include "support/TestSupport.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Three pages of Helvetica text; page 3 may carry a free-text note holding `note`.
QByteArray replaceAreaFixture(const std::vector<QByteArray> &contents, const QByteArray &note = {})
{
    PdfBuilder b = PdfBuilder::withPages(int(contents.size()));
    for (size_t k = 0; k < contents.size(); ++k) {
        const int pageNumber = 3 + int(k), contentNumber = 1000 + int(k);
        const QByteArray annots = k == 2 && !note.isEmpty() ? " /Annots [800 0 R]" : "";
        b.add(pageNumber, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " + QByteArray::number(contentNumber)
                              + " 0 R /Resources << /Font << /F1 900 0 R >> >>" + annots + " >>");
        b.add(contentNumber, "<< /Length " + QByteArray::number(contents[k].size()) + " >>\nstream\n" + contents[k] + "\nendstream");
    }
    b.add(900, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    if (!note.isEmpty())
        b.add(800, "<< /Type /Annot /Subtype /FreeText /Rect [300 300 500 340] /Contents (" + note + ") /DA (/Helv 12 Tf 0 g) >>");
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

TEST_F(JXSearchDrawerReplaceTest, RedactAllCountsTheMatchesInsideObjectsItLeftAndKeepsTheirRows)
{
    open(replaceAreaFixture(kAlphaPages, "note alpha"), true);
    ASSERT_FALSE(HasFatalFailure());
    searchFor(QStringLiteral("alpha"));
    ASSERT_EQ(drawer().search()->resultCount(), 6);
    drawer().redactAll();
    EXPECT_EQ(drawer().lastRun().done, 4);
    EXPECT_EQ(drawer().lastRun().left, 2);
    ASSERT_EQ(m_prompter->alerts.size(), 1u);
    EXPECT_TRUE(m_prompter->alerts[0].message.startsWith(QStringLiteral("2 matches"))) << m_prompter->alerts[0].message.toStdString();
    waitForSearch();
    ASSERT_EQ(drawer().search()->resultCount(), 2);
    EXPECT_TRUE(drawer().search()->resultAt(0)->objectRow);
    EXPECT_TRUE(drawer().search()->resultAt(1)->objectRow);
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
    // Redacting inside an object is refused with a beep.
    const int beeps = display().beepCount();
    drawer().resultsTable()->selectRow(0);
    searchFor(QStringLiteral("boxed"));
    drawer().resultsTable()->selectRow(0);
    drawer().redactNext();
    EXPECT_EQ(display().beepCount(), beeps + 1);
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
    EXPECT_GE(drawer().lastRun().done, 1);
    EXPECT_LT(drawer().lastRun().done, total);
    EXPECT_FALSE(drawer().stopButton()->isVisible());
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
    // The view's own alert alone: the run does not add its count of matches left inside objects.
    ASSERT_EQ(m_prompter->alerts.size(), 1u);
    EXPECT_TRUE(m_prompter->alerts[0].message.contains(QStringLiteral("cannot be painted over"))) << m_prompter->alerts[0].message.toStdString();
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
