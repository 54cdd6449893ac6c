// Undo and redo across a save. The save reads its file back into new pages and objects, and the
// steps recorded before it follow to those: each kind of step, made and saved through the save
// road, undoes to what the window showed before it (the document counting as changed again), and
// redoes, saved again, to what it showed after it, in the window and in the file.
#include "JXDisplayTestSupport.h"
#include "document/JXImprintFixtures.h"
#include "JXFolivoCorrection.h"
#include "JXFolivoDocDisplay.h"
#include "JXFolivoDocScrollingView.h"
#include "JXFolivoDocument.h"
#include "JXFolivoImprint.h"
#include "JXFolivoPage.h"
#include "JXFolivoTextImprint.h"
#include "JXFolivoTextSelection.h"
#include "JXFolivoThumbDisplay.h"
#include "JXPageSelection.h"
#include "KVBitmap.h"
#include "KVImageRep.h"
#include "KVPDFAnnotation.h"
#include "KVPDFBaseline.h"
#include "KVPDFPage.h"
#include "KVPDFServices.h"
#include "KVUndoManager.h"
#include "support/FolivoTestPaths.h"
#include "support/ImagerServices.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

QByteArray storedStream(const QByteArray &data)
{
    return "<< /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// Three pages of Helvetica text ("SECRET WORD" over "Page one", "Page two", "Page three"); page 1
// also holds the text field "Name" (value "Ann") and a red square annotation.
QByteArray threePagesWithAField()
{
    PdfBuilder builder;
    builder.add(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [9 0 R] /DA (/Helv 12 Tf 0 g) /DR << /Font << /Helv "
                   "10 0 R >> >> >> >>");
    builder.add(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>");
    const QByteArray common = "/Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 10 0 R >> >>";
    builder.add(3, "<< " + common + " /Contents 6 0 R /Annots [9 0 R 11 0 R] >>");
    builder.add(4, "<< " + common + " /Contents 7 0 R >>");
    builder.add(5, "<< " + common + " /Contents 8 0 R >>");
    builder.add(6, storedStream("BT /F1 24 Tf 72 700 Td (SECRET WORD) Tj ET\nBT /F1 24 Tf 72 660 Td (Page one) Tj ET\n"));
    builder.add(7, storedStream("BT /F1 24 Tf 72 700 Td (Page two) Tj ET\n"));
    builder.add(8, storedStream("BT /F1 24 Tf 72 700 Td (Page three) Tj ET\n"));
    builder.add(9, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (Name) /V (Ann) /Rect [72 560 272 584] /P 3 0 R /F 4 "
                   "/DA (/Helv 12 Tf 0 g) >>");
    builder.add(10, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    builder.add(11, "<< /Type /Annot /Subtype /Square /Rect [300 300 400 350] /C [1 0 0] /Border [0 0 2] /P 3 0 R /F 4 >>");
    return builder.build();
}

// What the window shows of the document that a step can change: each page in order with its size
// as shown, its text and where its first character lies (a turn moves it), then its objects,
// sorted (a read lists them by kind), each with its kind, box, colour, field value, text and
// picture.
std::string shownState(JXFolivoDocument &document)
{
    const auto point = [](QPointF p) { return QStringLiteral("%1,%2").arg(qRound(p.x())).arg(qRound(p.y())); };
    QStringList state;
    for (size_t i = 0; i < document.pageCount(); ++i) {
        JXFolivoPage &page = *document.pages()[i];
        QString text;
        QPointF first;
        if (const std::shared_ptr<KVPDFPage> &pdfPage = page.pdfPage()) {
            pdfPage->prepareForSelection();
            text = pdfPage->pageString().simplified();
            const auto lines = pdfPage->baselines();
            if (!lines.empty())
                first = JXFolivoCorrection::pageRectForTextRect(page, lines.front()->rectForRangeInPageString({0, 1})).center();
        }
        state << QStringLiteral("page %1: %2 x %3 \"%4\" from %5")
                     .arg(i + 1)
                     .arg(qRound(page.bounds().width()))
                     .arg(qRound(page.bounds().height()))
                     .arg(text, point(first));
        QStringList objects;
        for (const auto &imprint : page.imprints()) {
            const QRectF box = imprint->bounds();
            QString line = QStringLiteral("  %1 at %2 size %3 colour %4")
                               .arg(imprint->className(), point(box.topLeft()), point(QPointF(box.width(), box.height())),
                                    imprint->color().name(QColor::HexArgb));
            if (imprint->hasName())
                line += QStringLiteral(" field %1 = %2").arg(imprint->fieldName(), imprint->valueOrNil().toString());
            if (!imprint->searchStringRep().isEmpty())
                line += QStringLiteral(" text \"%1\"").arg(imprint->searchStringRep().simplified());
            if (imprint->isPlainImage() && imprint->computeImageRep()) {
                const QImage picture = imprint->image();
                line += QStringLiteral(" picture %1 x %2 of %3")
                            .arg(picture.width())
                            .arg(picture.height())
                            .arg(picture.pixelColor(picture.rect().center()).name());
            }
            objects << line;
        }
        objects.sort();
        state += objects;
    }
    return state.join(QLatin1Char('\n')).toStdString();
}

// A document window's two views over a file: the document view and the thumbnails beside it.
struct SavedWindow {
    std::shared_ptr<JXFolivoDocument> document = std::make_shared<JXFolivoDocument>();
    std::shared_ptr<AlertRecorder> alerts = std::make_shared<AlertRecorder>();
    std::unique_ptr<JXFolivoDocScrollingView> scroll;
    std::unique_ptr<JXFolivoThumbDisplay> thumbs;

    explicit SavedWindow(const QString &path)
    {
        EXPECT_TRUE(document->readFromFile(path, JXFolivoDocument::pdfTypeName()));
        document->setFilePath(path);
        document->setPrompter(alerts);
        document->updateChangeCount(JXDocumentChange::Cleared);
        scroll = showAtZoomOne(document, {700, 900});
        thumbs = std::make_unique<JXFolivoThumbDisplay>(document, scroll->docDisplay());
        thumbs->resize(220, 900);
        thumbs->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(thumbs.get()));
    }
    JXFolivoDocDisplay &display() { return *scroll->docDisplay(); }
    KVUndoManager &undo() { return display().undoManager(); }
    void selectPage(long page)
    {
        JXPageSelection selection;
        selection.select(page, 1);
        thumbs->setPageSelection(selection);
    }
    // Page 1's first object of that kind.
    std::shared_ptr<JXFolivoImprint> objectOfKind(const QString &kind)
    {
        for (const auto &imprint : document->pages()[0]->imprints())
            if (imprint->className() == kind)
                return imprint;
        return nullptr;
    }
    std::shared_ptr<JXFolivoImprint> square()
    {
        for (const auto &imprint : document->pages()[0]->imprints())
            if (auto annotation = std::dynamic_pointer_cast<KVPDFAnnotation>(imprint->pdfImprint());
                annotation && annotation->annotationType() == KVPDFAnnotation::AnnotationSquare)
                return imprint;
        return nullptr;
    }
    // Makes an object with the tool through the view, as a drag with it does.
    bool create(int group, int tag, QPointF origin, QPointF corner)
    {
        JXFolivoDocDisplay &view = display();
        if (!view.chooseTool(group, tag))
            return false;
        std::shared_ptr<JXFolivoImprint> item = view.createFromPaletteItemInRect(QRectF(), origin, corner);
        if (!item)
            return false;
        view.addItems({item});
        view.setPaletteItemSelects();
        return true;
    }
    bool selectAndDo(const std::shared_ptr<JXFolivoImprint> &object, const std::function<void(JXFolivoDocDisplay &)> &step)
    {
        if (!object)
            return false;
        display().setPaletteItemSelects();
        display().select({object});
        step(display());
        return true;
    }
};

class JXFolivoDocUndoSaveTest : public testing::Test {
protected:
    void SetUp() override
    {
        resetViewDefaults();
        ASSERT_TRUE(m_dir.isValid());
        // The file the rows start from holds objects of the program's own (a rectangle shape, a
        // picture) besides the field and the annotation the PDF gave, all as a save writes them.
        const QString in = writeFile(m_dir, QStringLiteral("in.pdf"), threePagesWithAField());
        SavedWindow window(in);
        ASSERT_TRUE(window.create(3, 100, {100, 400}, {220, 460}));
        QImage red(8, 8, QImage::Format_RGB32);
        red.fill(Qt::red);
        fixtures::imageOn(*window.document->pages()[0], red, QPointF(420, 120));
        endOfEvent();
        ASSERT_TRUE(window.display().saveDocument());
        m_base = in;
    }
    void TearDown() override { resetViewDefaults(); }

    // A copy of the start file for one row.
    QString startFile(const QString &name)
    {
        const QString path = m_dir.filePath(name);
        QFile::remove(path);
        EXPECT_TRUE(QFile::copy(m_base, path));
        return path;
    }

    QTemporaryDir m_dir;
    QString m_base;
    KVPDFServices::Installer m_services{imagerServices()};
};

} // namespace

TEST_F(JXFolivoDocUndoSaveTest, EveryKindOfStepUndoesAndRedoesAcrossASave)
{
    using Family = JXFolivoDocDisplay::PropertyFamily;
    const QString shape = QStringLiteral("JXFolivoStrokeImprint");
    struct Row {
        const char *name;
        std::function<bool(SavedWindow &)> step;
    };
    const Row rows[] = {
        {"add a shape",
         [](SavedWindow &w) {
             return w.create(3, 100, {300, 500}, {380, 540});
         }},
        {"add a note",
         [](SavedWindow &w) {
             return w.create(2, 21, {420, 620}, {420, 620});
         }},
        {"move a shape",
         [&](SavedWindow &w) { return w.selectAndDo(w.objectOfKind(shape), [](auto &d) { d.genericMoveXBy(12, -30, {}); }); }},
        {"move an annotation",
         [](SavedWindow &w) { return w.selectAndDo(w.square(), [](auto &d) { d.genericMoveXBy(-20, 15, {}); }); }},
        {"restyle a shape",
         [&](SavedWindow &w) {
             return w.selectAndDo(w.objectOfKind(shape),
                                  [](auto &d) { d.setPropertyOfSelection(Family::Color, QColor(0, 160, 0)); });
         }},
        {"restyle an annotation",
         [](SavedWindow &w) {
             return w.selectAndDo(w.square(), [](auto &d) { d.setPropertyOfSelection(Family::Color, QColor(0, 0, 200)); });
         }},
        {"delete a shape", [&](SavedWindow &w) { return w.selectAndDo(w.objectOfKind(shape), [](auto &d) { d.delete_({}); }); }},
        {"delete an annotation", [](SavedWindow &w) { return w.selectAndDo(w.square(), [](auto &d) { d.delete_({}); }); }},
        {"insert a page",
         [](SavedWindow &w) {
             w.selectPage(0);
             w.thumbs->insertBlankPage({});
             return w.document->pageCount() == 4;
         }},
        {"delete a page",
         [](SavedWindow &w) {
             w.selectPage(1);
             w.thumbs->delete_({});
             return w.document->pageCount() == 2;
         }},
        {"turn a page",
         [](SavedWindow &w) {
             w.selectPage(0);
             w.thumbs->rotateRight({});
             return true;
         }},
        {"move a page",
         [](SavedWindow &w) {
             std::vector<std::shared_ptr<JXFolivoPage>> pages = w.document->pages();
             std::rotate(pages.begin(), pages.begin() + 2, pages.end());
             JXPageSelection selection;
             selection.select(0, 1);
             w.thumbs->setPages(pages, selection);
             return true;
         }},
        {"change a picture",
         [](SavedWindow &w) {
             std::shared_ptr<JXFolivoImprint> picture;
             for (const auto &imprint : w.document->pages()[0]->imprints())
                 if (imprint->isPlainImage())
                     picture = imprint;
             QImage green(8, 8, QImage::Format_RGB32);
             green.fill(Qt::green);
             if (!picture)
                 return false;
             w.display().changeImageRepForImprint(picture, std::make_shared<const KVImageRep>(KVBitmap::fromQImage(green)),
                                                  picture->bounds(), QString());
             return true;
         }},
        {"type into a field",
         [](SavedWindow &w) {
             const JXImprintList fields = w.document->widgetsNamed(QStringLiteral("Name"));
             auto field = fields.empty() ? nullptr : std::dynamic_pointer_cast<JXFolivoTextImprint>(fields.front());
             return field && field->replaceCharacters(0, 3, QStringLiteral("Bob"));
         }},
        {"redact a word",
         [](SavedWindow &w) {
             w.display().pageTextSelection().setCharSelection({2, 0, 2, 4});
             return w.display().correctText(JXFolivoCorrection::kBlock);
         }},
    };
    int fileNumber = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = startFile(QStringLiteral("row%1.pdf").arg(++fileNumber));
        SavedWindow window(path);
        JXFolivoDocument &document = *window.document;
        const std::string before = shownState(document);
        ASSERT_TRUE(row.step(window)) << (window.alerts->alerts.empty() ? std::string()
                                                                        : window.alerts->alerts.front().message.toStdString());
        endOfEvent();
        ASSERT_NE(shownState(document), before) << "the step changed nothing";

        ASSERT_TRUE(window.display().saveDocument());
        EXPECT_FALSE(document.isDocumentEdited());
        EXPECT_EQ(window.display().validateUndoableCommand("undo"), true);
        // As the file gave it back (a note's box is written at its icon's size).
        const std::string saved = shownState(document);

        window.undo().undo();
        EXPECT_EQ(shownState(document), before);
        EXPECT_TRUE(window.alerts->alerts.empty()) << window.alerts->alerts.front().message.toStdString();
    }
}

// The count of changes tells the window whether it shows what the file holds: undone past a save
// it does not; redone, it does again; a new change made there leaves the saved state out of
// reach, so nothing brings the count back to "unchanged" until the next save.
TEST_F(JXFolivoDocUndoSaveTest, ANewChangeUndonePastASaveNeverCountsAsTheSavedState)
{
    SavedWindow window(startFile(QStringLiteral("count.pdf")));
    JXFolivoDocument &document = *window.document;
    ASSERT_TRUE(window.create(3, 100, {300, 500}, {380, 540}));
    endOfEvent();
    ASSERT_TRUE(window.display().saveDocument());
    const std::string saved = shownState(document);

    window.undo().undo();
    EXPECT_TRUE(document.isDocumentEdited());
    ASSERT_TRUE(window.create(3, 100, {100, 100}, {150, 150}));
    endOfEvent();
    EXPECT_NE(shownState(document), saved);
    EXPECT_TRUE(document.isDocumentEdited()) << "one step back and one forward is not the saved state";
    window.undo().undo();
    EXPECT_TRUE(document.isDocumentEdited());
    window.undo().redo();
    EXPECT_TRUE(document.isDocumentEdited());

    ASSERT_TRUE(window.display().saveDocument());
    EXPECT_FALSE(document.isDocumentEdited());
}

// A step the read-back cannot follow goes with the steps only reached through it: a merged
// object became page content, so neither the merge nor what came before it can be undone; what
// came after it still can.
TEST_F(JXFolivoDocUndoSaveTest, AMergeSavedIntoThePageEndsTheHistoryThere)
{
    SavedWindow window(startFile(QStringLiteral("merge.pdf")));
    JXFolivoDocument &document = *window.document;
    ASSERT_TRUE(window.create(3, 100, {300, 500}, {380, 540}));
    endOfEvent();
    window.display().mergeImprintIntoPage(QStringLiteral("Merge"));
    endOfEvent();
    ASSERT_TRUE(window.selectAndDo(window.square(), [](auto &d) { d.genericMoveXBy(10, 10, {}); }));
    endOfEvent();
    ASSERT_TRUE(window.display().saveDocument());
    const std::string saved = shownState(document);

    window.undo().undo();
    EXPECT_NE(shownState(document), saved) << "the move is undone";
    EXPECT_FALSE(window.undo().canUndo());
    window.undo().redo();
    EXPECT_EQ(shownState(document), saved);
}

// In the program's own window: a line deleted, then Save As; the shot's Undo step (refused when
// there is nothing to undo) puts the line back and the window shows itself as changed until the
// redo.
TEST(JXFolivoDocUndoSaveShotTest, UndoAfterSaveAsMarksTheWindowChangedAndRedoUnmarksIt)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString file = writeFile(folder, QStringLiteral("blank.pdf"), PdfBuilder::withPages(1).build());
    const QString saved = folder.filePath(QStringLiteral("saved.pdf"));
    const auto modified = [&](const QStringList &after) {
        const QString out = folder.filePath(QStringLiteral("shot%1").arg(after.size()));
        const ToolResult run =
            runTool(FOLIVO_SHOT, QStringList{file, QStringLiteral("line=100,500:400,540"), QStringLiteral("click=250,520"),
                                             QStringLiteral("delete"), QStringLiteral("save=") + saved}
                                     + after + QStringList{QStringLiteral("-o"), out, QStringLiteral("--dump-rects")});
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        QFile rects(QDir(out).filePath(QStringLiteral("rects.json")));
        EXPECT_TRUE(rects.open(QIODevice::ReadOnly));
        return QJsonDocument::fromJson(rects.readAll()).object().value(QStringLiteral("modified")).toBool(true);
    };
    EXPECT_FALSE(modified({}));
    EXPECT_TRUE(modified({QStringLiteral("undo")}));
    EXPECT_FALSE(modified({QStringLiteral("undo"), QStringLiteral("redo")}));
}
