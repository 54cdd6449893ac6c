// Text correction and redaction through the document view, judged on the saved file the way an
// outsider reads it: qpdf's uncompressed rewrite searched for the words, pdftotext, qpdf --check
// and the number of startxref. Small files in Helvetica literals make the search meaningful;
// corpus files show annotations and filled fields going with the text under them.
#include "JXDisplayTestSupport.h"
#include "JXFolivoCorrection.h"
#include "JXFolivoCorrectionBoxes.h"
#include "JXFolivoDocDisplay.h"
#include "JXFolivoDocScrollingView.h"
#include "JXFolivoDocument.h"
#include "JXFolivoTextEditor.h"
#include "JXFolivoMenuRules.h"
#include "JXFolivoPage.h"
#include "JXFolivoStrokeImprint.h"
#include "JXFolivoTextImprint.h"
#include "JXFolivoTextSelection.h"
#include "JXLayoutManager.h"
#include "JXTextView.h"
#include "KVPDFPage.h"
#include "KVPDFServices.h"
#include "KVRTF.h"
#include "KVUndoManager.h"
#include "document/JXDocumentTestSupport.h"
#include "support/ContentEditPdf.h"
#include "support/CorpusManifest.h"
#include "support/ImagerServices.h"
#include "support/PdfBuilder.h"
#include "support/PdfStructure.h"
#include "support/TestSupport.h"
#include "support/FolivoTestPaths.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

using Correction = JXFolivoCorrection;
using CharSelection = JXFolivoTextSelection::CharSelection;

QByteArray streamObject(const QByteArray &data, const QByteArray &keys = {})
{
    return "<< /Length " + QByteArray::number(data.size()) + (keys.isEmpty() ? QByteArray() : " " + keys) + " >>\nstream\n" + data
           + "\nendstream";
}

const QByteArray kPage1 = "BT /F1 24 Tf 72 700 Td (SECRET WORD) Tj ET\nBT /F1 24 Tf 72 600 Td (Public text) Tj ET\n";
const QByteArray kPage2 = "BT /F1 24 Tf 72 700 Td (Page two HIDDEN) Tj ET\nBT /F1 24 Tf 72 600 Td (Open words) Tj ET\n";

// Two pages in Helvetica: "SECRET WORD" over "Public text", and "Page two SECRET" over "Open
// words". `page1`: page 1's content instead; `page1Keys`: more entries of page 1 (its /Contents
// included when given); `more`: more objects (from 20).
QByteArray secretFile(const QByteArray &page1 = kPage1, const QByteArray &page1Keys = "/Contents 5 0 R",
                      const std::map<int, QByteArray> &more = {})
{
    PdfBuilder builder = PdfBuilder::withPages(2);
    const QByteArray common = "/Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 10 0 R >> >>";
    builder.add(3, "<< " + common + " " + page1Keys + " >>");
    builder.add(4, "<< " + common + " /Contents 6 0 R >>");
    builder.add(5, streamObject(page1));
    builder.add(6, streamObject(kPage2));
    builder.add(10, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    for (const auto &[number, text] : more)
        builder.add(number, text);
    return builder.build();
}

// How often `word` occurs in lines of the file's uncompressed rewrite, as grep -c counts them.
int linesHolding(const QString &path, const QByteArray &word)
{
    const ToolResult qdf = runTool(
        QStringLiteral("qpdf"), {QStringLiteral("--qdf"), QStringLiteral("--object-streams=disable"), path, QStringLiteral("-")});
    int count = 0;
    for (const QByteArray &line : qdf.out.split('\n'))
        if (line.contains(word))
            ++count;
    return qdf.out.isEmpty() ? -1 : count;
}

// The kerning property of every character (NaN where it is not set).
std::vector<double> kernsOf(const QTextDocument &text)
{
    std::vector<double> kerns;
    for (QTextBlock block = text.begin(); block.isValid(); block = block.next())
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            for (int i = 0; i < it.fragment().length(); ++i)
                kerns.push_back(format.hasProperty(kvrtf::kKernProperty) ? format.doubleProperty(kvrtf::kKernProperty) : NAN);
        }
    return kerns;
}

QString textOf(const QString &path)
{
    return QString::fromUtf8(runTool(QStringLiteral("pdftotext"), {path, QStringLiteral("-")}).out);
}

class JXFolivoDocCorrectTest : public testing::Test {
public:
    void SetUp() override
    {
        resetViewDefaults();
        ASSERT_TRUE(m_dir.isValid());
    }
    void TearDown() override { resetViewDefaults(); }

    std::unique_ptr<JXFolivoDocScrollingView> open(const QByteArray &data)
    {
        m_document = std::make_shared<JXFolivoDocument>();
        m_prompter = std::make_shared<JXScriptedPrompter>();
        m_document->setPrompter(m_prompter);
        EXPECT_TRUE(m_document->readFromData(data, JXFolivoDocument::pdfTypeName()));
        m_document->updateChangeCount(JXDocumentChange::Cleared);
        return showAtZoomOne(m_document, {700, 800});
    }
    std::unique_ptr<JXFolivoDocScrollingView> openFile(const QString &path)
    {
        m_document = std::make_shared<JXFolivoDocument>();
        m_prompter = std::make_shared<JXScriptedPrompter>();
        m_document->setPrompter(m_prompter);
        EXPECT_TRUE(m_document->readFromFile(path, JXFolivoDocument::pdfTypeName()));
        m_document->updateChangeCount(JXDocumentChange::Cleared);
        return showAtZoomOne(m_document, {700, 800});
    }
    QString save(const QString &name)
    {
        const QString path = m_dir.filePath(name);
        QString error;
        EXPECT_TRUE(m_document->writeToURL(path, JXFolivoDocument::pdfTypeName(), &error, false, true)) << error.toStdString();
        return path;
    }
    // The file as read, saved unchanged: what an undone step must save as.
    QString plainSave(const QByteArray &data, const QString &name)
    {
        JXFolivoDocument untouched;
        EXPECT_TRUE(untouched.readFromData(data, JXFolivoDocument::pdfTypeName()));
        const QString path = m_dir.filePath(name);
        QString error;
        EXPECT_TRUE(untouched.writeToURL(path, JXFolivoDocument::pdfTypeName(), &error, false, true)) << error.toStdString();
        return path;
    }
    // A saved file is sound: qpdf finds nothing wrong, and it was written whole, not appended to.
    void expectSound(const QString &path)
    {
        const ToolResult check = runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), path});
        EXPECT_EQ(check.exitCode, 0) << check.out.constData() << check.err.constData();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll().count("startxref"), 1);
    }
    // The first five letters of the page's first line redacted by `operation` and the page
    // turned a quarter counter-clockwise, in either order; a turn that comes first is baked in by
    // a save before the redaction. A failure when the redaction is refused or anything alerts.
    testing::AssertionResult redactAndTurn(JXFolivoDocDisplay &display, int operation, bool turnFirst)
    {
        const auto alert = [&] {
            return m_prompter->alerts.empty() ? std::string() : m_prompter->alerts.front().message.toStdString();
        };
        if (turnFirst) {
            display.rotatePages({0}, -90);
            save(QStringLiteral("turned.pdf"));
        }
        display.pageTextSelection().setCharSelection({0, 0, 0, 5});
        if (!display.correctText(operation))
            return testing::AssertionFailure() << "the redaction was refused: " << alert();
        if (!turnFirst)
            display.rotatePages({0}, -90);
        if (!m_prompter->alerts.empty())
            return testing::AssertionFailure() << alert();
        return testing::AssertionSuccess();
    }
    // Page `page`'s rectangle (page coordinates) of characters [from, from + length) of line `line`.
    void expectPage2Keeps(const QByteArray &file);
    QRectF charRect(int page, size_t line, uint64_t from, uint64_t length)
    {
        JXFolivoPage &p = *m_document->pages()[size_t(page)];
        p.pdfPage()->prepareForSelection();
        const auto lines = p.pdfPage()->baselines();
        return Correction::pageRectForTextRect(p, lines.at(line)->rectForRangeInPageString({from, length}));
    }

    QTemporaryDir m_dir;
    std::shared_ptr<JXFolivoDocument> m_document;
    std::shared_ptr<JXScriptedPrompter> m_prompter;
    KVPDFServices::Installer m_services{imagerServices()};
};

} // namespace

TEST_F(JXFolivoDocCorrectTest, RedactedTextIsGoneFromTheSavedFile)
{
    struct Row {
        const char *name;
        std::function<bool(JXFolivoDocCorrectTest &, JXFolivoDocDisplay &)> act;
        QStringList gone;
        QStringList kept;
        int boxes; // black boxes laid, over both pages
    } rows[] = {
        {"SECRET selected and blocked",
         [](JXFolivoDocCorrectTest &, JXFolivoDocDisplay &display) {
             display.pageTextSelection().setCharSelection({0, 0, 0, 5});
             display.doRedactBlock();
             return true;
         },
         {"SECRET"},
         {"WORD", "Public text", "Page two HIDDEN"},
         1},
        {"SECRET selected and erased",
         [](JXFolivoDocCorrectTest &, JXFolivoDocDisplay &display) {
             display.pageTextSelection().setCharSelection({0, 5, 0, 0});
             display.doRedactErase();
             return true;
         },
         {"SECRET"},
         {"WORD", "Public text"},
         0},
        // The rectangle's left edge in the middle of the W: none of the W stays.
        {"a rectangle from inside the W of WORD",
         [](JXFolivoDocCorrectTest &test, JXFolivoDocDisplay &display) {
             const QRectF w = test.charRect(0, 0, 7, 1);
             display.setPaletteItemSelectsRect();
             display.setSelectionRect(QRectF(QPointF(w.center().x(), w.top() + 3), QPointF(w.right() + 80, w.bottom() - 3)));
             if (!display.canRedact())
                 return false;
             display.doRedactBlock();
             return !display.hasSelectionRect();
         },
         {"WORD", "ORD"},
         {"SECRET", "Public text"},
         1},
        // From page 1's SECRET to page 2's HIDDEN: each page loses its own part.
        {"a selection across two pages",
         [](JXFolivoDocCorrectTest &, JXFolivoDocDisplay &display) {
             display.pageTextSelection().setCharSelection({0, 0, 1, 14});
             display.doRedactBlock();
             return true;
         },
         {"SECRET", "WORD", "Public", "Page two", "HIDDEN"},
         {"Open words"},
         3},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        auto view = open(secretFile());
        JXFolivoDocDisplay &display = *view->docDisplay();
        display.setPaletteItemFillsFormAndSelectsText();
        ASSERT_TRUE(row.act(*this, display));
        EXPECT_TRUE(m_prompter->alerts.empty());
        EXPECT_TRUE(m_document->isDocumentEdited());
        int boxes = 0;
        for (const auto &page : m_document->pages())
            for (const auto &imprint : page->imprints())
                if (auto box = std::dynamic_pointer_cast<JXFolivoStrokeImprint>(imprint))
                    boxes += box->fillColor() == QColor(Qt::black) ? 1 : 0;
        EXPECT_EQ(boxes, row.boxes);
        const QString saved = save(QStringLiteral("redacted.pdf"));
        expectSound(saved);
        const QString text = textOf(saved);
        // A second reader's text, drawn rather than extracted.
        const ToolResult drawn =
            runTool(QStringLiteral("mutool"), {QStringLiteral("draw"), QStringLiteral("-q"), QStringLiteral("-F"),
                                               QStringLiteral("txt"), QStringLiteral("-o"), QStringLiteral("-"), saved});
        EXPECT_EQ(drawn.exitCode, 0) << drawn.err.toStdString();
        EXPECT_FALSE(drawn.out.isEmpty());
        for (const QString &gone : row.gone) {
            EXPECT_FALSE(text.contains(gone)) << gone.toStdString() << " in " << text.toStdString();
            EXPECT_FALSE(QString::fromUtf8(drawn.out).contains(gone)) << gone.toStdString() << " drawn by mutool";
            EXPECT_EQ(linesHolding(saved, gone.toLatin1()), 0) << gone.toStdString();
        }
        for (const QString &kept : row.kept)
            EXPECT_TRUE(text.contains(kept)) << kept.toStdString() << " not in " << text.toStdString();
    }
}

TEST_F(JXFolivoDocCorrectTest, OneUndoGivesBackTheInputsStreamsOfEveryPageAndRedoRedactsAgain)
{
    const QByteArray file = secretFile();
    const QString plain = plainSave(file, QStringLiteral("plain.pdf"));
    auto view = open(file);
    JXFolivoDocDisplay &display = *view->docDisplay();
    display.pageTextSelection().setCharSelection({0, 2, 1, 14});
    ASSERT_TRUE(display.correctText(Correction::kBlock));
    QCoreApplication::processEvents();
    const QString redacted = save(QStringLiteral("redacted.pdf"));
    EXPECT_EQ(linesHolding(redacted, "SECRET"), 0);

    ASSERT_TRUE(display.undoManager().canUndo());
    display.undoManager().undo();
    EXPECT_FALSE(display.undoManager().canUndo()) << "both pages are one step";
    EXPECT_EQ(m_document->changeCount(), 0);
    for (const auto &page : m_document->pages())
        EXPECT_TRUE(page->imprints().empty());
    const QString undone = save(QStringLiteral("undone.pdf"));
    // The very bytes of every stream, not a rewrite of them that reads the same.
    EXPECT_EQ(contentEditPdf::streamHashes(undone), contentEditPdf::streamHashes(plain));
    EXPECT_EQ(contentEditPdf::contentsOfPages(undone), contentEditPdf::contentsOfPages(plain));

    display.undoManager().redo();
    const QString redone = save(QStringLiteral("redone.pdf"));
    expectSound(redone);
    EXPECT_EQ(linesHolding(redone, "SECRET"), 0);
    EXPECT_FALSE(textOf(redone).contains(QStringLiteral("CRET")));
    EXPECT_FALSE(textOf(redone).contains(QStringLiteral("HIDDEN")));
    EXPECT_TRUE(textOf(redone).contains(QStringLiteral("Open words")));
    display.undoManager().undo();
    EXPECT_EQ(contentEditPdf::streamHashes(save(QStringLiteral("undone-again.pdf"))), contentEditPdf::streamHashes(plain));
}

TEST_F(JXFolivoDocCorrectTest, ARedactionTheEngineCannotBeSureOfAlertsAndChangesNothing)
{
    struct Row {
        const char *name;
        QByteArray file;
    } rows[] = {
        {"an inline image under the box",
         secretFile(kPage1 + "q 150 0 0 30 72 695 cm BI /W 1 /H 1 /CS /G /BPC 8 ID \x80 EI Q\n")},
        {"a second content stream that does not decode",
         secretFile(kPage1, "/Contents [5 0 R 20 0 R]",
                    {{20, streamObject("x\x9c\xff\xff not deflate at all", "/Filter /FlateDecode")}})},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QString plain = plainSave(row.file, QStringLiteral("plain.pdf"));
        auto view = open(row.file);
        JXFolivoDocDisplay &display = *view->docDisplay();
        display.pageTextSelection().setCharSelection({0, 0, 0, 5});
        EXPECT_FALSE(display.correctText(Correction::kBlock));
        EXPECT_EQ(m_prompter->alerts.size(), 1u);
        EXPECT_FALSE(display.undoManager().canUndo());
        EXPECT_EQ(m_document->changeCount(), 0);
        EXPECT_TRUE(m_document->pages()[0]->imprints().empty());
        EXPECT_EQ(contentEditPdf::streamHashes(save(QStringLiteral("refused.pdf"))), contentEditPdf::streamHashes(plain));
    }
}

TEST_F(JXFolivoDocCorrectTest, WithoutTheRightToCopyOrModifyThePermissionAlertAndNothingChanges)
{
    const QString plain = writeFile(m_dir, QStringLiteral("plain.pdf"), secretFile());
    for (const char *forbid : {"--extract=n", "--modify=none"}) {
        SCOPED_TRACE(forbid);
        const QString locked = m_dir.filePath(QStringLiteral("locked.pdf"));
        ASSERT_EQ(runTool(QStringLiteral("qpdf"),
                          {QStringLiteral("--allow-weak-crypto"), QStringLiteral("--encrypt"), QString(), QStringLiteral("o"),
                           QStringLiteral("128"), QString::fromLatin1(forbid), QStringLiteral("--"), plain, locked})
                      .exitCode,
                  0);
        auto view = openFile(locked);
        JXFolivoDocDisplay &display = *view->docDisplay();
        display.pageTextSelection().setCharSelection({0, 0, 0, 5});
        for (int operation : {1, 3, 4}) {
            const size_t alerts = m_prompter->alerts.size();
            EXPECT_FALSE(display.correctText(operation));
            ASSERT_EQ(m_prompter->alerts.size(), alerts + 1);
            EXPECT_TRUE(m_prompter->alerts.back().message.contains(QStringLiteral("permissions")));
        }
        EXPECT_EQ(m_document->changeCount(), 0);
        EXPECT_FALSE(display.undoManager().canUndo());
    }
}

TEST_F(JXFolivoDocCorrectTest, AnnotationsOverTheBoxGoInTheSameStepAndComeBackOnUndo)
{
    // A free-text box saying SECRET over the word, a note far from it.
    const QByteArray file = secretFile(kPage1, "/Contents 5 0 R /Annots [20 0 R 21 0 R]",
                                       {{20, "<< /Type /Annot /Subtype /FreeText /Rect [70 690 200 730] /Contents (SECRET) "
                                             "/DA (/Helv 12 Tf 0 g) >>"},
                                        {21, "<< /Type /Annot /Subtype /Text /Rect [300 100 320 120] /Contents (note) >>"}});
    auto view = open(file);
    JXFolivoDocDisplay &display = *view->docDisplay();
    JXFolivoPage &page = *m_document->pages()[0];
    const JXImprintList before = page.imprints();
    ASSERT_EQ(before.size(), 2u);
    display.pageTextSelection().setCharSelection({0, 0, 0, 5});
    ASSERT_TRUE(display.correctText(Correction::kBlock));
    QCoreApplication::processEvents();
    // The note stays, the free text goes, the black box comes.
    ASSERT_EQ(page.imprints().size(), 2u);
    EXPECT_EQ(page.imprints()[0], before[1]);
    EXPECT_TRUE(std::dynamic_pointer_cast<JXFolivoStrokeImprint>(page.imprints()[1]));
    const QString saved = save(QStringLiteral("redacted.pdf"));
    expectSound(saved);
    EXPECT_EQ(linesHolding(saved, "SECRET"), 0);
    EXPECT_EQ(linesHolding(saved, "note"), 1);

    display.undoManager().undo();
    EXPECT_FALSE(display.undoManager().canUndo());
    EXPECT_EQ(page.imprints(), before);
}

TEST_F(JXFolivoDocCorrectTest, TheMenuCommandsAreThereWhenTheyCanAct)
{
    auto view = open(secretFile());
    JXFolivoDocDisplay &display = *view->docDisplay();
    const auto enabled = [&display](const char *selector) {
        const std::optional<JXFolivoMenuRules::State> state = JXFolivoMenuRules::validate(display, selector, 0);
        return state && state->enabled;
    };
    display.setPaletteItemFillsFormAndSelectsText();
    for (const char *selector : {"toolCorrectText", "doRedactBlock", "doRedactErase"})
        EXPECT_FALSE(enabled(selector)) << selector << " without a selection";
    display.pageTextSelection().setCharSelection({0, 0, 0, 5});
    for (const char *selector : {"toolCorrectText", "doRedactBlock", "doRedactErase"})
        EXPECT_TRUE(enabled(selector)) << selector;
    display.pageTextSelection().selectNone();
    // The rectangle of the rectangle-select tool redacts; it corrects nothing.
    display.setPaletteItemSelectsRect();
    display.setSelectionRect(QRectF(60, 680, 200, 60));
    EXPECT_TRUE(enabled("doRedactBlock"));
    EXPECT_FALSE(enabled("toolCorrectText"));
    EXPECT_TRUE(JXFolivoMenuRules::validate(display, "toolResampleImage", 0).has_value());
}

TEST_F(JXFolivoDocCorrectTest, CorpusAnnotationsAndFilledFieldsUnderTheBoxLeaveTheFile)
{
    struct Row {
        const char *file;
        QByteArray word;
        // The page and the annotation (by subtype) whose rectangle is redacted.
        int page;
        QString className;
    } rows[] = {
        {"pdfjs/annotation-freetext.pdf", "FreeText content", 0, QStringLiteral("JXFolivoAnnotationFreeText")},
        {"qpdf/form-filled-by-acrobat.pdf", "abc potato", 0, QStringLiteral("JXFolivoAnnotationWidgetText")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.file);
        const QString path = QDir(corpusDir()).filePath(QString::fromLatin1(row.file));
        if (!QFile::exists(path))
            GTEST_SKIP() << "the corpus is not here";
        auto view = openFile(path);
        JXFolivoDocDisplay &display = *view->docDisplay();
        display.gotoPageNo(row.page);
        JXFolivoPage &page = *m_document->pages()[size_t(row.page)];
        std::shared_ptr<JXFolivoImprint> target;
        // The largest of that kind (the free-text file also has one a point wide).
        const auto area = [](const QRectF &r) { return r.width() * r.height(); };
        for (const auto &imprint : page.imprints())
            if (imprint->className() == row.className && (!target || area(imprint->bounds()) > area(target->bounds())))
                target = imprint;
        ASSERT_TRUE(target);
        display.setPaletteItemSelectsRect();
        display.setSelectionRect(target->bounds().adjusted(2, 2, -2, -2));
        display.doRedactBlock();
        EXPECT_TRUE(m_prompter->alerts.empty());
        const auto &now = page.imprints();
        EXPECT_EQ(std::find(now.begin(), now.end(), target), now.end());
        const QString saved = save(QStringLiteral("corpus-redacted.pdf"));
        expectSound(saved);
        EXPECT_EQ(linesHolding(saved, row.word), 0);
        EXPECT_FALSE(textOf(saved).contains(QString::fromLatin1(row.word)));
        display.undoManager().undo();
        EXPECT_NE(std::find(page.imprints().begin(), page.imprints().end(), target), page.imprints().end());
    }
}

TEST(JXFolivoDocCorrectShotTest, TheToolsMenuRedactsASelectionAndARectangleAndTheSaveHoldsNeither)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString file = writeFile(folder, QStringLiteral("secret.pdf"), secretFile());
    const QString saved = folder.filePath(QStringLiteral("saved.pdf"));
    // SECRET through the text tool's selection, "text" under a rectangle of the rectangle tool.
    const ToolResult run =
        runTool(FOLIVO_SHOT,
                {file, QStringLiteral("tool=0,3"), QStringLiteral("seltextrange=1,0:1,5"), QStringLiteral("redact=block"),
                 QStringLiteral("tool=0,4"), QStringLiteral("drag=150,590:200,625"), QStringLiteral("redact=erase"),
                 QStringLiteral("save=") + saved, QStringLiteral("-o"), folder.filePath(QStringLiteral("out"))});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QString text = textOf(saved);
    EXPECT_FALSE(text.contains(QStringLiteral("SECRET"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("text"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("WORD")));
    EXPECT_TRUE(text.contains(QStringLiteral("Public")));
    EXPECT_EQ(linesHolding(saved, "SECRET"), 0);
    // Without a selection the item is not there to pick: a bad step.
    const ToolResult none = runTool(FOLIVO_SHOT, {file, QStringLiteral("redact=block"), QStringLiteral("-o"),
                                                                  folder.filePath(QStringLiteral("none"))});
    EXPECT_NE(none.exitCode, 0);
}

// A page saved with an object of its own (a line) is redacted when opened again: its text lies
// between the markers that keep the object apart.
TEST(JXFolivoDocCorrectShotTest, APageSavedWithAnObjectOfItsOwnIsRedactedWhenOpenedAgain)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString file = writeFile(folder, QStringLiteral("secret.pdf"), secretFile());
    const QString lined = folder.filePath(QStringLiteral("lined.pdf"));
    const QString saved = folder.filePath(QStringLiteral("saved.pdf"));
    const ToolResult line = runTool(FOLIVO_SHOT, {file, QStringLiteral("line=300,300:400,350"), QStringLiteral("save=") + lined,
                                                  QStringLiteral("-o"), folder.filePath(QStringLiteral("line"))});
    ASSERT_EQ(line.exitCode, 0) << line.err.toStdString();
    const ToolResult run =
        runTool(FOLIVO_SHOT, {lined, QStringLiteral("tool=0,3"), QStringLiteral("seltextrange=1,0:1,5"), QStringLiteral("redact=block"),
                              QStringLiteral("save=") + saved, QStringLiteral("-o"), folder.filePath(QStringLiteral("out"))});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_FALSE(run.err.contains("dismissed")) << "an alert came up: " << run.err.toStdString();
    const QString text = textOf(saved);
    EXPECT_FALSE(text.contains(QStringLiteral("SECRET"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("WORD")));
    EXPECT_EQ(linesHolding(saved, "SECRET"), 0);
}

// Two pages drawing one content stream (as qpdf's page copy leaves them), or one form.
QByteArray sharedFile(bool form)
{
    PdfBuilder builder = PdfBuilder::withPages(2);
    const QByteArray page = "/Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 10 0 R >> "
                            + QByteArray(form ? "/XObject << /Fm1 11 0 R >> " : "") + ">>";
    builder.add(3, "<< " + page + " /Contents 5 0 R >>");
    builder.add(4, "<< " + page + (form ? " /Contents 6 0 R >>" : " /Contents 5 0 R >>"));
    builder.add(5, streamObject(form ? "/Fm1 Do\n" : kPage1));
    builder.add(6, streamObject("/Fm1 Do\n"));
    builder.add(10, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    if (form)
        builder.add(11, streamObject(
                            kPage1, "/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << /F1 10 0 R >> >>"));
    return builder.build();
}

// Redacting page 1 of such a file leaves page 2 its words.
void JXFolivoDocCorrectTest::expectPage2Keeps(const QByteArray &file)
{
    auto view = open(file);
    JXFolivoDocDisplay &display = *view->docDisplay();
    display.pageTextSelection().setCharSelection({0, 0, 0, 5});
    ASSERT_TRUE(display.correctText(Correction::kBlock));
    const QString saved = save(QStringLiteral("shared.pdf"));
    expectSound(saved);
    const auto pageText = [&saved](int page) {
        return QString::fromUtf8(
            runTool(QStringLiteral("pdftotext"), {QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                                                  QString::number(page), saved, QStringLiteral("-")})
                .out);
    };
    EXPECT_FALSE(pageText(1).contains(QStringLiteral("SECRET"))) << pageText(1).toStdString();
    EXPECT_TRUE(pageText(1).contains(QStringLiteral("WORD")));
    EXPECT_TRUE(pageText(2).contains(QStringLiteral("SECRET WORD"))) << pageText(2).toStdString();
    // Undone, both pages read as before.
    display.undoManager().undo();
    const QString undone = save(QStringLiteral("shared-undone.pdf"));
    EXPECT_EQ(linesHolding(undone, "SECRET WORD"), 1);
}

TEST_F(JXFolivoDocCorrectTest, AContentStreamPage2DrawsTooKeepsItsWordsThere) { expectPage2Keeps(sharedFile(false)); }

TEST_F(JXFolivoDocCorrectTest, AFormPage2DrawsTooKeepsItsWordsThere)
{
    expectPage2Keeps(sharedFile(true));
}

TEST_F(JXFolivoDocCorrectTest, TheActualTextOfARedactedSpanLeavesTheFile)
{
    const QByteArray page = "/Span << /ActualText (SECRET) >> BDC\nBT /F1 24 Tf 72 700 Td (SECRET) Tj ET\nEMC\n"
                            "BT /F1 24 Tf 72 600 Td (Public text) Tj ET\n";
    auto view = open(secretFile(page));
    JXFolivoDocDisplay &display = *view->docDisplay();
    display.pageTextSelection().setCharSelection({0, 0, 0, 5});
    ASSERT_TRUE(display.correctText(Correction::kBlock));
    const QString saved = save(QStringLiteral("span.pdf"));
    expectSound(saved);
    EXPECT_EQ(linesHolding(saved, "SECRET"), 0);
    EXPECT_FALSE(textOf(saved).contains(QStringLiteral("SECRET")));
}

// A recognised scan: its words are in the picture and, invisible, in the text. Erasing the
// title's first word takes it out of both: the picture is white over the whole box, also when
// the first selected line is drawn visibly. Undo gives back the input's very streams (the
// picture drawn from the page content again), redo erases again, and so on.
TEST_F(JXFolivoDocCorrectTest, ErasingAWordOfAScanPaintsThePictureWhiteUnderItAndUndoRedoTakeTurns)
{
    const QString scan = QDir(testDataDir()).filePath(QStringLiteral("ocr/tess-scan.pdf"));
    // The title drawn visibly: its run's invisible mode (the first "3 Tr" of the page) becomes
    // fill, the same length, so the uncompressed rewrite stays a sound file.
    QByteArray visible = runTool(QStringLiteral("qpdf"),
                                 {QStringLiteral("--qdf"), QStringLiteral("--object-streams=disable"), scan, QStringLiteral("-")})
                             .out;
    const qsizetype mode = visible.indexOf("3 Tr 1 0 0 1 81.12 700.8 Tm");
    ASSERT_GE(mode, 0);
    visible[mode] = '0';
    QFile original(scan);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    struct Row {
        const char *name;
        QByteArray file;
    } rows[] = {{"the scan as recognised", original.readAll()}, {"its title drawn visibly", visible}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QString plain = plainSave(row.file, QStringLiteral("plain.pdf"));
        auto view = open(row.file);
        JXFolivoDocDisplay &display = *view->docDisplay();
        JXFolivoPage &page = *m_document->pages()[0];
        KVPDFPage &pdf = *page.pdfPage();
        pdf.prepareForSelection();
        const qsizetype word = pdf.pageString().indexOf(QStringLiteral("Trace-based"));
        ASSERT_GE(word, 0);
        QRectF box;
        for (const auto &line : pdf.baselines()) {
            const KVPDFRange range = line->rangeInPageString();
            if (range.location <= uint64_t(word) && uint64_t(word) < range.location + range.length)
                box = Correction::pageRectForTextRect(page, line->rectForClearingRange({uint64_t(word), 11}));
        }
        ASSERT_FALSE(box.isEmpty());
        const QRectF bounds = page.bounds();
        // Pixels under the box, rounded out to whole pixels, darker than 250 in some channel in
        // the largest picture of the saved page (it fills the page).
        const auto darkUnderBox = [&](const QString &saved, const QString &prefix) {
            const ToolResult images =
                runTool(QStringLiteral("pdfimages"), {QStringLiteral("-png"), saved, m_dir.filePath(prefix)});
            EXPECT_EQ(images.exitCode, 0);
            QImage largest;
            for (const QString &name : QDir(m_dir.path()).entryList({prefix + QStringLiteral("-*.png")})) {
                const QImage image(m_dir.filePath(name));
                if (qint64(image.width()) * image.height() > qint64(largest.width()) * largest.height())
                    largest = image;
            }
            if (largest.isNull())
                return -1;
            const double sx = largest.width() / bounds.width(), sy = largest.height() / bounds.height();
            // Image rows run down the page, page points up it.
            const QRect pixels(
                QPoint(int(std::floor(box.left() * sx)), int(std::floor((bounds.height() - box.bottom()) * sy))),
                QPoint(int(std::ceil(box.right() * sx)) - 1, int(std::ceil((bounds.height() - box.top()) * sy)) - 1));
            const QImage rgb = largest.convertToFormat(QImage::Format_RGB32);
            int dark = 0;
            for (int y = std::max(0, pixels.top()); y <= std::min(rgb.height() - 1, pixels.bottom()); ++y)
                for (int x = std::max(0, pixels.left()); x <= std::min(rgb.width() - 1, pixels.right()); ++x) {
                    const QRgb c = rgb.pixel(x, y);
                    dark += (qRed(c) < 250 || qGreen(c) < 250 || qBlue(c) < 250) ? 1 : 0;
                }
            return dark;
        };
        const auto expectErased = [&](const QString &name) {
            SCOPED_TRACE(name.toStdString());
            const QString saved = save(name + QStringLiteral(".pdf"));
            expectSound(saved);
            EXPECT_FALSE(textOf(saved).contains(QStringLiteral("Trace-based")));
            EXPECT_EQ(darkUnderBox(saved, name), 0);
        };
        const auto expectAsRead = [&](const QString &name) {
            SCOPED_TRACE(name.toStdString());
            const QString saved = save(name + QStringLiteral(".pdf"));
            EXPECT_TRUE(textOf(saved).contains(QStringLiteral("Trace-based")));
            EXPECT_GT(darkUnderBox(saved, name), 0) << "the word is in the picture again";
            EXPECT_EQ(contentEditPdf::streamHashes(saved), contentEditPdf::streamHashes(plain));
            EXPECT_EQ(contentEditPdf::contentsOfPages(saved), contentEditPdf::contentsOfPages(plain));
        };

        display.pageTextSelection().setCharSelection({0, int32_t(word), 0, int32_t(word + 10)});
        ASSERT_TRUE(display.correctText(Correction::kErase))
            << (m_prompter->alerts.empty() ? std::string() : m_prompter->alerts.back().message.toStdString());
        expectErased(QStringLiteral("erased"));
        ASSERT_TRUE(display.undoManager().canUndo());
        display.undoManager().undo();
        EXPECT_FALSE(display.undoManager().canUndo()) << "one step";
        expectAsRead(QStringLiteral("undone"));
        ASSERT_TRUE(display.undoManager().canRedo());
        display.undoManager().redo();
        expectErased(QStringLiteral("redone"));
        display.undoManager().undo();
        expectAsRead(QStringLiteral("undone-again"));
        EXPECT_TRUE(m_prompter->alerts.empty());
        EXPECT_TRUE(display.undoManager().canRedo());
    }
}

// Correcting takes the lines out and gives them back as text boxes: the saved file still reads
// them, now from the boxes.
TEST_F(JXFolivoDocCorrectTest, ACorrectionNeverLosesTheWords)
{
    const QByteArray file = secretFile();
    const QString plain = plainSave(file, QStringLiteral("plain.pdf"));
    auto view = open(file);
    JXFolivoDocDisplay &display = *view->docDisplay();
    display.pageTextSelection().setCharSelection({0, 0, 0, 5});
    ASSERT_TRUE(display.correctText(Correction::kCorrect));
    JXFolivoPage &page = *m_document->pages()[0];
    ASSERT_EQ(page.imprints().size(), 1u);
    EXPECT_EQ(page.imprints()[0]->className(), QStringLiteral("JXFolivoTextImprint"));
    const QString saved = save(QStringLiteral("corrected.pdf"));
    expectSound(saved);
    EXPECT_TRUE(textOf(saved).contains(QStringLiteral("SECRET WORD"))) << textOf(saved).toStdString();
    display.undoManager().undo();
    EXPECT_TRUE(page.imprints().empty());
    EXPECT_EQ(contentEditPdf::streamHashes(save(QStringLiteral("undone.pdf"))), contentEditPdf::streamHashes(plain));
}

// The corrected line is typed into at once, without a click on it first, and keeps the look of
// the page's own font: each standard family lays out in the face the engine draws it with.
TEST_F(JXFolivoDocCorrectTest, TheCorrectedLineTakesTheKeyboardAtOnceInThePagesFont)
{
    struct Row {
        const char *baseFont;
        const char *family;
    } rows[] = {{"Times-Roman", "Nimbus Roman"},
                {"Times-Bold", "Nimbus Roman"},
                {"Helvetica", "Nimbus Sans"},
                {"Courier", "Nimbus Mono PS"},
                {"ABCDEF+TimesNewRomanPS-BoldMT", "Nimbus Roman"},
                {"Arial,Italic", "Nimbus Sans"}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.baseFont);
        QByteArray file = secretFile();
        file.replace("/BaseFont /Helvetica", QByteArray("/BaseFont /") + row.baseFont);
        auto view = open(file);
        JXFolivoDocDisplay &display = *view->docDisplay();
        view->activateWindow();
        QTest::qWaitForWindowActive(view.get(), 1000);
        display.pageTextSelection().setCharSelection({0, 0, 0, 5});
        ASSERT_TRUE(display.correctText(Correction::kCorrect));
        JXFolivoPage &page = *m_document->pages()[0];
        ASSERT_EQ(page.imprints().size(), 1u);
        auto box = std::dynamic_pointer_cast<JXFolivoTextImprint>(page.imprints()[0]);
        ASSERT_TRUE(box);
        EXPECT_EQ(JXLayoutManager::layoutFont(box->textStorage().begin().begin().fragment().charFormat()).family(),
                  QString::fromLatin1(row.family));
        ASSERT_NE(display.textEditor(), nullptr);
        EXPECT_TRUE(QTest::qWaitFor([&display] { return display.textEditor()->hasFocus(); }, 1000));
        const QString before = box->textStorage().toPlainText();
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Z"));
        EXPECT_NE(box->textStorage().toPlainText(), before) << "the first key lands in the box";
    }
}

// Replacing puts the replacement in the box the correction makes, however much longer: the
// kerning stops at its floor, the saved file reads the replacement, and the box reopened from it
// breaks its lines where it did. Lines in two columns (the second higher on the page again)
// become a box each, and the saved file reads both.
TEST_F(JXFolivoDocCorrectTest, AReplacementAndACorrectionAcrossColumnsKeepTheirWordsInTheirBoxes)
{
    const auto lineBreaks = [](JXFolivoTextImprint &box) {
        box.prepareTextView();
        std::vector<JXGlyphRange> lines;
        for (const auto &fragment : box.textView()->layoutManager().lineFragments())
            lines.push_back(fragment.range);
        box.releaseTextView();
        return lines;
    };
    const auto boxesOf = [](JXFolivoPage &page) {
        std::vector<std::shared_ptr<JXFolivoTextImprint>> boxes;
        for (const auto &imprint : page.imprints())
            if (auto box = std::dynamic_pointer_cast<JXFolivoTextImprint>(imprint))
                boxes.push_back(box);
        return boxes;
    };
    struct Row {
        const char *name;
        QByteArray page1;
        CharSelection selection;
        int operation;
        QString replacement;
        QStringList read; // by pdftotext in the saved file
        QStringList gone;
        size_t boxes;
    } rows[] = {
        {"SECRET replaced by a text twenty times as long",
         kPage1,
         {0, 0, 0, 5},
         Correction::kReplace,
         QStringLiteral("Classified\n").repeated(11).trimmed(),
         {QStringLiteral("WORD")},
         {QStringLiteral("SECRET")},
         1},
        {"two columns corrected",
         "BT /F1 12 Tf 72 700 Td (Left one) Tj ET\nBT /F1 12 Tf 72 680 Td (Left two) Tj ET\n"
         "BT /F1 12 Tf 320 700 Td (Right one) Tj ET\nBT /F1 12 Tf 320 680 Td (Right two) Tj ET\n",
         {0, 0, 0, 35},
         Correction::kCorrect,
         QString(),
         {QStringLiteral("Left one"), QStringLiteral("Left two"), QStringLiteral("Right one"), QStringLiteral("Right two")},
         {},
         2},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        auto view = open(secretFile(row.page1));
        JXFolivoDocDisplay &display = *view->docDisplay();
        display.pageTextSelection().setCharSelection(row.selection);
        ASSERT_TRUE(display.correctText(row.operation, row.replacement));
        EXPECT_TRUE(m_prompter->alerts.empty());
        JXFolivoPage &page = *m_document->pages()[0];
        const auto boxes = boxesOf(page);
        ASSERT_EQ(boxes.size(), row.boxes);
        if (!row.replacement.isEmpty())
            EXPECT_TRUE(boxes[0]->textStorage().toPlainText().contains(row.replacement));
        std::vector<std::vector<JXGlyphRange>> linesBefore;
        for (const auto &box : boxes) {
            for (const double kern : kernsOf(box->textStorage()))
                EXPECT_FALSE(kern < JXFolivoCorrectionBoxes::kKerningFloor) << kern; // NaN: none set
            linesBefore.push_back(lineBreaks(*box));
        }
        const QString saved = save(QStringLiteral("corrected.pdf"));
        expectSound(saved);
        const QString text = textOf(saved).simplified();
        for (const QString &read : row.read)
            EXPECT_TRUE(text.contains(read)) << read.toStdString() << " not in " << text.toStdString();
        if (!row.replacement.isEmpty())
            EXPECT_EQ(text.count(row.replacement.split(u'\n').front()), row.replacement.count(u'\n') + 1) << text.toStdString();
        for (const QString &gone : row.gone)
            EXPECT_EQ(linesHolding(saved, gone.toLatin1()), 0) << gone.toStdString();

        JXFolivoDocument reopened;
        ASSERT_TRUE(reopened.readFromFile(saved, JXFolivoDocument::pdfTypeName()));
        const auto again = boxesOf(*reopened.pages()[0]);
        ASSERT_EQ(again.size(), boxes.size());
        for (size_t k = 0; k < again.size(); ++k) {
            EXPECT_EQ(again[k]->textStorage().toPlainText(), boxes[k]->textStorage().toPlainText());
            EXPECT_EQ(lineBreaks(*again[k]), linesBefore[k]) << "box " << k;
        }
    }
}

// Page 1's content in two or three streams, its /Contents array in the page or an object of its
// own, SECRET once whole in one stream and once split between two (the show's array opened in
// one, closed in the next). Redacting SECRET takes it from whichever stream holds it, keeps the
// words of the others, and one undo gives back every stream byte for byte.
TEST_F(JXFolivoDocCorrectTest, APageOfSeveralContentStreamsLosesTheWordWhereverItLiesAndUndoGivesEveryStreamBack)
{
    const QByteArray top = "BT /F1 24 Tf 72 700 Td (SECRET WORD) Tj ET\n";
    const QByteArray middle = "BT /F1 24 Tf 72 600 Td (Public text) Tj ET\n";
    const QByteArray bottom = "BT /F1 24 Tf 72 500 Td (Last line) Tj ET\n";
    struct Row {
        const char *name;
        std::vector<QByteArray> parts;
        bool indirectArray;
    } rows[] = {
        {"two streams, the array in the page", {top, middle}, false},
        {"two streams, SECRET in the second", {middle, top}, false},
        {"three streams, the array an object", {middle, top, bottom}, true},
        {"three streams, the show split between two",
         {"BT /F1 24 Tf 72 700 Td [(SEC)", "(RET) ( WORD)] TJ ET\n" + middle, bottom},
         true},
        {"two streams, the show's operator alone in the second", {"BT /F1 24 Tf 72 700 Td (SECRET WORD)", "Tj ET\n" + middle}, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        std::map<int, QByteArray> more;
        QByteArray array = "[";
        for (size_t k = 0; k < row.parts.size(); ++k) {
            more[int(20 + k)] = streamObject(row.parts[k]);
            array += QByteArray::number(20 + k) + " 0 R ";
        }
        array += "]";
        if (row.indirectArray)
            more[30] = array;
        const QByteArray file = secretFile(kPage1, "/Contents " + (row.indirectArray ? QByteArray("30 0 R") : array), more);
        const QString plain = plainSave(file, QStringLiteral("plain.pdf"));
        auto view = open(file);
        JXFolivoDocDisplay &display = *view->docDisplay();
        display.pageTextSelection().setCharSelection({0, 0, 0, 5});
        ASSERT_TRUE(display.correctText(Correction::kBlock));
        EXPECT_TRUE(m_prompter->alerts.empty());
        QCoreApplication::processEvents();
        const QString saved = save(QStringLiteral("redacted.pdf"));
        expectSound(saved);
        const QString text = textOf(saved);
        const QString drawn = QString::fromUtf8(
            runTool(QStringLiteral("mutool"), {QStringLiteral("draw"), QStringLiteral("-q"), QStringLiteral("-F"),
                                               QStringLiteral("txt"), QStringLiteral("-o"), QStringLiteral("-"), saved})
                .out);
        for (const QString &gone : {QStringLiteral("SECRET"), QStringLiteral("SEC"), QStringLiteral("RET ")}) {
            EXPECT_FALSE(text.contains(gone)) << text.toStdString();
            EXPECT_FALSE(drawn.contains(gone)) << drawn.toStdString();
        }
        EXPECT_EQ(linesHolding(saved, "SECRET"), 0);
        EXPECT_EQ(linesHolding(saved, "(SEC)"), 0);
        for (const QString &kept : {QStringLiteral("WORD"), QStringLiteral("Public text"), QStringLiteral("Page two HIDDEN")}) {
            EXPECT_TRUE(text.contains(kept)) << kept.toStdString() << " not in " << text.toStdString();
            EXPECT_TRUE(drawn.contains(kept)) << kept.toStdString() << " not drawn in " << drawn.toStdString();
        }
        if (row.parts.size() == 3) {
            EXPECT_TRUE(text.contains(QStringLiteral("Last line")));
        }

        display.undoManager().undo();
        const QString undone = save(QStringLiteral("undone.pdf"));
        EXPECT_EQ(contentEditPdf::streamHashes(undone), contentEditPdf::streamHashes(plain));
        EXPECT_EQ(contentEditPdf::contentsOfPages(undone), contentEditPdf::contentsOfPages(plain));
        display.undoManager().redo();
        EXPECT_EQ(linesHolding(save(QStringLiteral("redone.pdf")), "SECRET"), 0);
    }
}

// A redaction of words a form draws, through a page-level Do in the second of two content
// streams, and a turn that a save bakes into the page, in either order: undoing both and redoing
// both redacts again, and the save holds no trace of the word.
TEST_F(JXFolivoDocCorrectTest, ARedactionInAFormRedoesAfterATurnASaveBakedIn)
{
    const QByteArray form = "BT /F1 24 Tf 72 700 Td (SECRET WORD) Tj ET\n";
    const QByteArray file = secretFile(
        kPage1, "/Contents [20 0 R 21 0 R] /Resources << /Font << /F1 10 0 R >> /XObject << /Fm0 22 0 R >> >>",
        {{20, streamObject("BT /F1 24 Tf 72 600 Td (Public text) Tj ET\n")},
         {21, streamObject("q /Fm0 Do Q\n")},
         {22, streamObject(form, "/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << /F1 10 0 R >> >>")}});
    for (int operation : {Correction::kBlock, Correction::kErase})
        for (bool turnFirst : {false, true}) {
            SCOPED_TRACE(testing::Message() << "operation " << operation << (turnFirst ? ", turned first" : ", redacted first"));
            auto view = open(file);
            JXFolivoDocDisplay &display = *view->docDisplay();
            ASSERT_TRUE(redactAndTurn(display, operation, turnFirst));
            EXPECT_EQ(linesHolding(save(QStringLiteral("done.pdf")), "SECRET"), 0);
            display.undoManager().undo();
            display.undoManager().undo();
            save(QStringLiteral("undone.pdf"));
            display.undoManager().redo();
            display.undoManager().redo();
            EXPECT_TRUE(m_prompter->alerts.empty()) << m_prompter->alerts.front().message.toStdString();
            const QString redone = save(QStringLiteral("redone.pdf"));
            expectSound(redone);
            EXPECT_EQ(linesHolding(redone, "SECRET"), 0);
            EXPECT_TRUE(textOf(redone).contains(QStringLiteral("Public text")));
        }
}

// A redaction over a picture the page draws twice, so only the placement under the box is
// blanked out of the page's content: on a page of one content stream and of two, with a turn
// that a save bakes into the page before or after it. Undoing and redoing both steps, twice,
// redacts again each time; the saved page shows the box where the word and the picture were,
// and the other placement as it was.
TEST_F(JXFolivoDocCorrectTest, ARedactionOverAPictureRedoesAfterATurnASaveBakedIn)
{
    // A 2 by 2 red picture under "SECRET WORD", and again lower down; the words in their own stream.
    const QByteArray text = "BT /F1 24 Tf 72 700 Td (SECRET WORD) Tj ET\nBT /F1 24 Tf 72 400 Td (Public text) Tj ET\n";
    const QByteArray pictures = "q 200 0 0 40 60 690 cm /Im0 Do Q\nq 200 0 0 40 60 200 cm /Im0 Do Q\n";
    const QByteArray red = QByteArray::fromHex("ff0000ff0000ff0000ff0000");
    const QByteArray image = "<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
                             "/Length "
                             + QByteArray::number(red.size()) + " >>\nstream\n" + red + "\nendstream";
    const QByteArray resources = "/Resources << /Font << /F1 10 0 R >> /XObject << /Im0 22 0 R >> >>";
    struct Layout {
        const char *name;
        QByteArray contents;
        std::map<int, QByteArray> objects;
    } layouts[] = {
        {"one stream", "/Contents 20 0 R", {{20, streamObject(pictures + text)}, {22, image}}},
        {"two streams", "/Contents [20 0 R 21 0 R]", {{20, streamObject(pictures)}, {21, streamObject(text)}, {22, image}}},
    };
    for (const Layout &layout : layouts)
        for (int operation : {Correction::kBlock, Correction::kErase})
            for (bool turnFirst : {false, true}) {
                SCOPED_TRACE(testing::Message() << layout.name << ", operation " << operation
                                                << (turnFirst ? ", turned first" : ", redacted first"));
                auto view = open(secretFile(kPage1, layout.contents + " " + resources, layout.objects));
                JXFolivoDocDisplay &display = *view->docDisplay();
                ASSERT_TRUE(redactAndTurn(display, operation, turnFirst));
                // Drawn by the peer: the word's first letters, over the upper picture, under the
                // box; the lower picture as it was.
                const auto expectRedacted = [&](const QString &name) {
                    SCOPED_TRACE(name.toStdString());
                    const QString saved = save(name + QStringLiteral(".pdf"));
                    expectSound(saved);
                    EXPECT_EQ(linesHolding(saved, "SECRET"), 0);
                    EXPECT_TRUE(textOf(saved).contains(QStringLiteral("Public text")));
                    const QImage shown = popplerRender(saved, 72);
                    ASSERT_EQ(shown.size(), QSize(792, 612));
                    // What stood at (x, y) of the upright page, on the page turned a quarter
                    // either way: the lower picture, red as it was, says which.
                    const auto red = [](QRgb c) { return qRed(c) > 220 && qGreen(c) < 40 && qBlue(c) < 40; };
                    const auto left = [&](int x, int y) { return shown.pixel(792 - y, 612 - x); };
                    const auto right = [&](int x, int y) { return shown.pixel(y, x); };
                    const bool turnedLeft = red(left(160, 220));
                    ASSERT_TRUE(turnedLeft || red(right(160, 220))) << "the other placement is still red";
                    const QRgb underWord = turnedLeft ? left(90, 708) : right(90, 708);
                    if (operation == Correction::kBlock)
                        EXPECT_LT(qRed(underWord), 40) << "black over the word";
                    else
                        EXPECT_GT(qGreen(underWord), 220) << "white over the word";
                };
                expectRedacted(QStringLiteral("done"));
                for (int round = 0; round < 2; ++round) {
                    display.undoManager().undo();
                    display.undoManager().undo();
                    EXPECT_TRUE(textOf(save(QStringLiteral("undone.pdf"))).contains(QStringLiteral("SECRET")));
                    display.undoManager().redo();
                    display.undoManager().redo();
                    EXPECT_TRUE(m_prompter->alerts.empty()) << m_prompter->alerts.front().message.toStdString();
                    expectRedacted(QStringLiteral("redone%1").arg(round));
                }
            }
}
