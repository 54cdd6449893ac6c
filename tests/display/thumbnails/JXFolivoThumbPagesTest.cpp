// Page edits in the thumbnail sidebar: pages dragged to another place, deleted, inserted blank,
// turned, copied between windows and made into a new document, each one undo step, and the
// image a page drag shows.
#include "JXAppearanceRasters.h"
#include "JXDisplayTestSupport.h"
#include "JXFolivoCopyBuffer.h"
#include "JXFolivoDocDisplay.h"
#include "JXFolivoDocScrollingView.h"
#include "JXFolivoDocument.h"
#include "JXFolivoDocumentWindow.h"
#include "JXFolivoPage.h"
#include "JXFolivoPasteboardTypes.h"
#include "JXFolivoPrompter.h"
#include "JXFolivoThumbDisplay.h"
#include "JXPageBaseDrawing.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFPage.h"
#include "KVUndoManager.h"
#include "support/KVPDFSaveChecks.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QPainter>
#include <QScopeGuard>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

namespace {

namespace T = JXFolivoPasteboardTypes;

QByteArray streamObject(const QByteArray &data)
{
    return "<< /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// `count` pages reading "Page 1", "Page 2", ..., 612 x 792 but for the widths given per page.
QByteArray numberedPages(int count, const std::vector<int> &widths = {}, const QByteArray &label = "Page ")
{
    PdfBuilder builder;
    builder.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    QByteArray kids;
    for (int i = 0; i < count; ++i) {
        const int page = 20 + 2 * i;
        const int width = size_t(i) < widths.size() ? widths[size_t(i)] : 612;
        kids += QByteArray::number(page) + " 0 R ";
        builder.add(page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + QByteArray::number(width)
                              + " 792] /Resources << /Font << /F1 10 0 R >> >> /Contents " + QByteArray::number(page + 1)
                              + " 0 R >>");
        builder.add(page + 1, streamObject("BT /F1 36 Tf 72 600 Td (" + label + QByteArray::number(i + 1) + ") Tj ET"));
    }
    builder.add(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(count) + " >>");
    builder.add(10, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    return builder.build();
}

QStringList pageTexts(const QString &path)
{
    QStringList pages = savechecks::pdftotextPages(path);
    for (QString &page : pages)
        page = page.simplified();
    return pages;
}

// The field names (/T) of every field and widget of the saved file, as qpdf reads them.
QStringList fieldNamesOf(const QString &path)
{
    const ToolResult run = runTool(QStringLiteral("qpdf"), {QStringLiteral("--json=2"), QStringLiteral("--json-key=qpdf"), path});
    const QJsonArray qpdf = QJsonDocument::fromJson(run.out).object().value(QStringLiteral("qpdf")).toArray();
    QStringList names;
    const QJsonObject objects = qpdf.size() > 1 ? qpdf.at(1).toObject() : QJsonObject();
    for (auto it = objects.begin(); it != objects.end(); ++it) {
        const QJsonObject value = it.value().toObject().value(QStringLiteral("value")).toObject();
        const QString name = value.value(QStringLiteral("/T")).toString();
        if (!name.isEmpty())
            names << name.mid(2); // qpdf writes strings as "u:text"
    }
    names.sort();
    return names;
}

// A document window's two views: the document view and the thumbnails beside it.
struct Window {
    std::shared_ptr<JXFolivoDocument> document;
    std::unique_ptr<JXFolivoDocScrollingView> scroll;
    std::unique_ptr<JXFolivoThumbDisplay> thumbs;
    std::shared_ptr<AlertRecorder> alerts = std::make_shared<AlertRecorder>();

    explicit Window(const QByteArray &pdf)
    {
        document = std::make_shared<JXFolivoDocument>();
        EXPECT_TRUE(document->readFromData(pdf, JXFolivoDocument::pdfTypeName()));
        document->setPrompter(alerts);
        document->updateChangeCount(JXDocumentChange::Cleared);
        scroll = showAtZoomOne(document, {600, 700});
        thumbs = std::make_unique<JXFolivoThumbDisplay>(document, scroll->docDisplay());
        thumbs->resize(220, 700);
        thumbs->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(thumbs.get()));
    }
    JXFolivoDocDisplay &docDisplay() { return *scroll->docDisplay(); }
    KVUndoManager &undo() { return *thumbs->undoManager(); }
    void select(long first, long count)
    {
        JXPageSelection selection;
        selection.select(first, count);
        thumbs->setPageSelection(selection);
    }
    void selectPages(const std::vector<long> &pages)
    {
        JXPageSelection selection;
        for (long page : pages)
            selection.toggleSelect(page, 1);
        thumbs->setPageSelection(selection);
    }
    void selectGapAfter(long page)
    {
        JXPageSelection selection;
        selection.clear();
        selection.selectGapAfter(page);
        thumbs->setPageSelection(selection);
    }
    // A point in the gap after `page` (-1: before the first), on that page's line.
    QPointF gapPoint(long page)
    {
        JXDocumentOrganizer &organizer = thumbs->documentOrganizer();
        if (page < 0) {
            const QRectF first = organizer.rectForPageNo(0, thumbs->canvasFrame());
            return {first.left() - 6, first.center().y()};
        }
        const QRectF rect = organizer.rectForPageNo(page, thumbs->canvasFrame());
        return {rect.right() + 6, rect.center().y()};
    }
    QString save(const QTemporaryDir &dir, const QString &name)
    {
        const QString path = dir.filePath(name);
        QString error;
        // As a copy: the document stays as it was read, whatever the save makes of it.
        EXPECT_TRUE(document->writeToURL(path, JXFolivoDocument::pdfTypeName(), &error, false, true)) << error.toStdString();
        return path;
    }
};

QStringList pagesNamed(const std::vector<int> &numbers)
{
    QStringList names;
    for (int number : numbers)
        names << QStringLiteral("Page %1").arg(number);
    return names;
}

class JXFolivoThumbPagesTest : public testing::Test {
protected:
    void SetUp() override { resetViewDefaults(); }
    void TearDown() override { resetViewDefaults(); }
};

} // namespace

// Thumbnails dragged within the view move the pages themselves; the saved file matches what
// qpdf makes of the same order, and one undo puts every page back.
TEST_F(JXFolivoThumbPagesTest, DraggedThumbnailsMoveThePagesAndOneUndoRestores)
{
    QTemporaryDir dir;
    const QString in = writeFile(dir, QStringLiteral("in.pdf"), numberedPages(10));
    // The first row is qpdf's: thumbnails 2 and 3 dropped after 6.
    const QString reference = dir.filePath(QStringLiteral("ref.pdf"));
    const ToolResult qpdf = runTool(QStringLiteral("qpdf"), {in, QStringLiteral("--pages"), in, QStringLiteral("1,4-6,2-3,7-10"),
                                                             QStringLiteral("--"), reference});
    ASSERT_EQ(qpdf.exitCode, 0) << qpdf.err.toStdString();
    struct Row {
        const char *what;
        std::vector<long> selected;
        long gapAfter;
        QStringList expected;
    } rows[] = {
        {"2 and 3 after 6", {1, 2}, 5, pageTexts(reference)},
        {"9 before the first", {8}, -1, pagesNamed({9, 1, 2, 3, 4, 5, 6, 7, 8, 10})},
        {"1 and 10, apart, after 5", {0, 9}, 4, pagesNamed({2, 3, 4, 5, 1, 10, 6, 7, 8, 9})},
        {"6 onto its own place", {5}, 5, pagesNamed({1, 2, 3, 4, 5, 6, 7, 8, 9, 10})},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        Window window(numberedPages(10));
        window.selectPages(row.selected);
        std::unique_ptr<QMimeData> data(window.thumbs->pageDragMimeData());
        const QPointF point = window.gapPoint(row.gapAfter);
        const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
        EXPECT_EQ(window.thumbs->privateDraggingUpdated(data.get(), window.thumbs.get(), actions, point, false), Qt::MoveAction);
        EXPECT_TRUE(window.thumbs->pageSelection().hasDragHighlightLocation());
        ASSERT_TRUE(window.thumbs->performDragOperation(data.get(), window.thumbs.get(), actions, point));
        EXPECT_FALSE(window.thumbs->pageSelection().hasDragHighlightLocation());
        EXPECT_EQ(window.thumbs->pageSelection().numberOfPagesSelected(), row.selected.size());
        EXPECT_EQ(window.document->pageCount(), 10u);
        EXPECT_EQ(pageTexts(window.save(dir, QStringLiteral("moved.pdf"))), row.expected);

        window.undo().undo();
        EXPECT_EQ(pageTexts(window.save(dir, QStringLiteral("undone.pdf"))), pagesNamed({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    }
}

// Delete takes the selected pages and selects the page before the first of them; without a
// selected page (only a gap, or nothing) it changes nothing and records no step.
TEST_F(JXFolivoThumbPagesTest, DeleteTakesTheSelectedPagesOnly)
{
    struct Row {
        const char *what;
        std::function<void(Window &)> select;
        size_t pagesLeft;
        long selectedAfter; // -1: nothing recorded
        const char *firstText;
    } rows[] = {
        {"pages 1 to 3", [](Window &w) { w.select(0, 3); }, 7, 0, "Page 4"},
        {"pages 5 and 6", [](Window &w) { w.select(4, 2); }, 8, 3, "Page 1"},
        {"only the gap after page 3", [](Window &w) { w.selectGapAfter(2); }, 10, -1, "Page 1"},
        {"nothing", [](Window &w) { w.thumbs->setPageSelection(JXPageSelection()); }, 10, -1, "Page 1"},
    };
    QTemporaryDir dir;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        Window window(numberedPages(10));
        row.select(window);
        const int beeps = window.thumbs->beepCount();
        window.thumbs->delete_(QString());
        EXPECT_EQ(window.document->pageCount(), row.pagesLeft);
        EXPECT_EQ(window.thumbs->beepCount() - beeps, row.selectedAfter < 0 ? 1 : 0);
        if (row.selectedAfter < 0) {
            EXPECT_FALSE(window.undo().canUndo());
            EXPECT_FALSE(window.document->isDocumentEdited());
            continue;
        }
        EXPECT_EQ(window.thumbs->pageSelection().firstPageSelected(), row.selectedAfter);
        EXPECT_EQ(window.thumbs->pageSelection().numberOfPagesSelected(), 1u);
        EXPECT_EQ(pageTexts(window.save(dir, QStringLiteral("deleted.pdf"))).value(0), QString::fromLatin1(row.firstText));
        window.undo().undo();
        EXPECT_EQ(window.document->pageCount(), 10u);
    }
}

// A blank page goes after the selected page with that page's size, or into the selected gap
// with the size new pages are made at; it becomes the selection.
TEST_F(JXFolivoThumbPagesTest, BlankPageTakesTheSizeOfWhereItGoes)
{
    const std::vector<int> widths{300, 400, 500, 600};
    struct Row {
        const char *what;
        std::function<void(Window &)> select;
        long insertedAt;
        bool creationSize;
        double width;
    } rows[] = {
        {"after selected page 2", [](Window &w) { w.select(1, 1); }, 2, false, 400},
        {"after selected pages 1 to 3", [](Window &w) { w.select(0, 3); }, 3, false, 300},
        {"in the gap after page 3", [](Window &w) { w.selectGapAfter(2); }, 3, true, 0},
        {"in the gap before the first", [](Window &w) { w.selectGapAfter(-1); }, 0, true, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        Window window(numberedPages(4, widths));
        row.select(window);
        window.thumbs->insertBlankPage(QString());
        ASSERT_EQ(window.document->pageCount(), 5u);
        const QRectF bounds = window.document->pages()[size_t(row.insertedAt)]->bounds();
        const QSizeF expected = row.creationSize ? window.document->defaultPageSizeForCreation().size() : QSizeF(row.width, 792);
        EXPECT_NEAR(bounds.width(), expected.width(), 0.5);
        EXPECT_NEAR(bounds.height(), expected.height(), 0.5);
        EXPECT_EQ(window.thumbs->pageSelection().firstPageSelected(), row.insertedAt);
        EXPECT_EQ(window.thumbs->pageSelection().numberOfPagesSelected(), 1u);
        window.undo().undo();
        EXPECT_EQ(window.document->pageCount(), 4u);
    }
}

// Turned in the sidebar, a page saves turned; edits need the permission to assemble.
TEST_F(JXFolivoThumbPagesTest, TurnedThumbnailSavesTurnedAndRefusalsChangeNothing)
{
    QTemporaryDir dir;
    {
        Window window(numberedPages(3));
        window.select(0, 1);
        window.thumbs->rotateRight(QString());
        const QString saved = window.save(dir, QStringLiteral("turned.pdf"));
        // Turned by /Rotate, or with the turn written into the page: either way it reads landscape.
        const int rot = savechecks::pdfinfoField(saved, QStringLiteral("Page rot")).toInt();
        const QString size = savechecks::pdfinfoField(saved, QStringLiteral("Page size")).section(u' ', 0, 2);
        EXPECT_TRUE((rot == 90 && size == QStringLiteral("612 x 792")) || (rot == 0 && size == QStringLiteral("792 x 612")))
            << rot << " " << size.toStdString();
        EXPECT_EQ(pageTexts(saved), pagesNamed({1, 2, 3}));
        window.undo().undo();
        EXPECT_EQ(window.document->pages()[0]->rotation(), 0u);
    }
    // A file whose owner does not allow assembly: each edit shows the alert and changes nothing.
    const QString plain = writeFile(dir, QStringLiteral("plain.pdf"), numberedPages(3));
    const QString locked = dir.filePath(QStringLiteral("locked.pdf"));
    ASSERT_EQ(runTool(QStringLiteral("qpdf"),
                      {QStringLiteral("--allow-weak-crypto"), QStringLiteral("--encrypt"), QString(), QStringLiteral("o"),
                       QStringLiteral("128"), QStringLiteral("--assemble=n"), QStringLiteral("--"), plain, locked})
                  .exitCode,
              0);
    QFile lockedFile(locked);
    ASSERT_TRUE(lockedFile.open(QIODevice::ReadOnly));
    const QByteArray lockedBytes = lockedFile.readAll();
    struct Row {
        const char *what;
        std::function<void(Window &)> edit;
    } rows[] = {
        {"delete", [](Window &w) { w.thumbs->delete_(QStringLiteral("Delete")); }},
        {"blank page", [](Window &w) { w.thumbs->insertBlankPage(QStringLiteral("Insert Blank Page")); }},
        {"turn", [](Window &w) { w.thumbs->rotateRight(QStringLiteral("Rotate Right")); }},
        {"move by drag",
         [](Window &w) {
             std::unique_ptr<QMimeData> data(w.thumbs->pageDragMimeData());
             EXPECT_FALSE(
                 w.thumbs->performDragOperation(data.get(), w.thumbs.get(), Qt::CopyAction | Qt::MoveAction, w.gapPoint(2)));
         }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        Window window(lockedBytes);
        ASSERT_FALSE(window.document->canAssembleDocument());
        window.select(0, 1);
        row.edit(window);
        EXPECT_EQ(window.alerts->alerts.size(), 1u);
        EXPECT_EQ(window.document->pageCount(), 3u);
        EXPECT_EQ(window.document->pages()[0]->rotation(), 0u);
        EXPECT_FALSE(window.undo().canUndo());
    }
}

// Pages copied in one window paste into another as copies whose fields take fresh names there;
// moved within one view, fields keep their names.
TEST_F(JXFolivoThumbPagesTest, PagesPastedIntoAnotherWindowGetFreshFieldNames)
{
    QFile forms(testDataDir() + QStringLiteral("/forms/namesakes-qdf.pdf"));
    ASSERT_TRUE(forms.open(QIODevice::ReadOnly));
    const QByteArray bytes = forms.readAll();
    QTemporaryDir dir;
    Window source(bytes);
    Window target(bytes);
    // The names as this program writes the file unchanged.
    const QStringList original = fieldNamesOf(target.save(dir, QStringLiteral("unchanged.pdf")));
    ASSERT_FALSE(original.isEmpty());
    source.select(0, 1);
    ASSERT_TRUE(source.thumbs->copy(QString()));
    ASSERT_TRUE(QGuiApplication::clipboard()->mimeData()->hasFormat(T::pages()));
    const size_t before = target.document->pageCount();
    target.selectGapAfter(long(before) - 1);
    target.thumbs->paste(QString());
    ASSERT_EQ(target.document->pageCount(), before + 1);
    EXPECT_EQ(target.thumbs->pageSelection().firstPageSelected(), long(before));
    const QStringList pasted = fieldNamesOf(target.save(dir, QStringLiteral("pasted.pdf")));
    EXPECT_GT(pasted.size(), original.size());
    // No pasted field joins one of the document's, a signature field (shown, never edited)
    // no more than the others: two fields of one name are one field in the saved file.
    ASSERT_TRUE(original.contains(QStringLiteral("sig")));
    for (const QString &name : original)
        EXPECT_EQ(pasted.count(name), original.count(name)) << "a pasted field took " << name.toStdString();
    EXPECT_TRUE(pasted.contains(QStringLiteral("sig1"))) << pasted.join(u' ').toStdString();
    EXPECT_EQ(source.document->pageCount(), before) << "copying takes nothing from the source";

    // Moved within the view: the same names.
    if (source.document->pageCount() > 1) {
        source.select(0, 1);
        std::unique_ptr<QMimeData> data(source.thumbs->pageDragMimeData());
        const QPointF point = source.gapPoint(long(source.document->pageCount()) - 1);
        ASSERT_TRUE(source.thumbs->performDragOperation(data.get(), source.thumbs.get(), Qt::CopyAction | Qt::MoveAction, point));
        EXPECT_EQ(fieldNamesOf(source.save(dir, QStringLiteral("moved.pdf"))), original);
    }
}

// Pages pasted or dropped into a document view come in through one import, as into the
// thumbnails: a font the pages share is written once, not once per page.
TEST_F(JXFolivoThumbPagesTest, PagesPastedOrDroppedInTheDocumentViewWriteEachSharedFontOnce)
{
    QFile paper(corpusDir() + QStringLiteral("/pdfjs/tracemonkey.pdf"));
    if (!paper.open(QIODevice::ReadOnly))
        GTEST_SKIP() << "no corpus";
    const QByteArray bytes = paper.readAll();
    // pdffonts' font names (subset tags included) after its two header lines, sorted.
    const auto fontNames = [](const QString &path) {
        const ToolResult fonts = runTool(QStringLiteral("pdffonts"), {path});
        EXPECT_EQ(fonts.exitCode, 0) << fonts.err.toStdString();
        QStringList names = QString::fromUtf8(fonts.out).split(u'\n', Qt::SkipEmptyParts).mid(2);
        for (QString &name : names)
            name = name.section(u' ', 0, 0, QString::SectionSkipEmpty);
        names.sort();
        return names;
    };
    QTemporaryDir dir;
    const QString original = dir.filePath(QStringLiteral("paper.pdf"));
    ASSERT_TRUE(savechecks::writeFile(original, bytes));
    QStringList expected = fontNames(original) << QStringLiteral("Helvetica");
    expected.sort();
    struct Row {
        const char *name;
        std::function<void(Window &source, Window &target)> bring;
    };
    const Row rows[] = {
        {"pasted",
         [](Window &source, Window &target) {
             ASSERT_TRUE(source.thumbs->copy(QString()));
             target.docDisplay().paste(QString());
         }},
        {"dropped",
         [](Window &source, Window &target) {
             std::unique_ptr<QMimeData> data(source.thumbs->pageDragMimeData());
             ASSERT_TRUE(
                 target.docDisplay().performDragOperation(data.get(), source.thumbs.get(), Qt::CopyAction, QPointF(50, 50)));
         }},
        {"dropped as a file",
         [&original](Window &, Window &target) { ASSERT_TRUE(target.docDisplay().addDataFromFiles({original})); }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Window source(bytes);
        Window target(numberedPages(1));
        source.select(0, long(source.document->pageCount()));
        row.bring(source, target);
        ASSERT_EQ(target.document->pageCount(), 1 + source.document->pageCount());
        const QString path = target.save(dir, QString::fromLatin1(row.name) + QStringLiteral(".pdf"));
        EXPECT_EQ(fontNames(path), expected);
        QStringList texts = pageTexts(path);
        EXPECT_EQ(texts.removeAll(QStringLiteral("Page 1")), 1);
        EXPECT_EQ(texts, pageTexts(original));
    }
}

// A page drag from another program's process (no source view) and a drop while the document
// refuses assembly insert nothing.
TEST_F(JXFolivoThumbPagesTest, ForeignPageMarkersAreRefused)
{
    Window window(numberedPages(3));
    window.select(0, 1);
    QMimeData foreign;
    foreign.setData(T::pages(), QByteArray("PAGES 12345"));
    const QPointF point = window.gapPoint(2);
    EXPECT_EQ(window.thumbs->privateDraggingUpdated(&foreign, nullptr, Qt::CopyAction, point, false), Qt::IgnoreAction);
    EXPECT_FALSE(window.thumbs->pageSelection().hasDragHighlightLocation());
    EXPECT_FALSE(window.thumbs->performDragOperation(&foreign, nullptr, Qt::CopyAction, point));
    EXPECT_EQ(window.document->pageCount(), 3u);
    EXPECT_FALSE(window.undo().canUndo());
}

// Pages of a document whose permissions forbid copying stay in it, whichever way they are taken
// out: each way shows the one alert Copy shows and brings nothing anywhere. Within the document
// they still move.
TEST_F(JXFolivoThumbPagesTest, PagesOfADocumentThatForbidsCopyingStayInIt)
{
    QFile file(testDataDir() + QStringLiteral("/script/restricted.pdf"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray restricted = file.readAll();
    std::shared_ptr<JXFolivoDocument> made;
    JXFolivoThumbDisplay::setNewDocumentPresenter([&made](std::shared_ptr<JXFolivoDocument> document) { made = document; });
    const auto forget = qScopeGuard([] { JXFolivoThumbDisplay::setNewDocumentPresenter({}); });
    struct Row {
        const char *way;
        std::function<void(Window &source, Window &target)> take;
    };
    const Row rows[] = {
        {"thumbnails dragged to another window's thumbnails",
         [](Window &source, Window &target) {
             std::unique_ptr<QMimeData> data(source.thumbs->pageDragMimeData());
             EXPECT_FALSE(target.thumbs->performDragOperation(data.get(), source.thumbs.get(), Qt::CopyAction | Qt::MoveAction,
                                                              target.gapPoint(0)));
         }},
        {"thumbnails dragged to another window's page view",
         [](Window &source, Window &target) {
             std::unique_ptr<QMimeData> data(source.thumbs->pageDragMimeData());
             EXPECT_FALSE(target.docDisplay().performDragOperation(data.get(), source.thumbs.get(), Qt::CopyAction, QPointF(50, 50)));
         }},
        {"pages copied", [](Window &source, Window &) { EXPECT_FALSE(source.thumbs->copy(QString())); }},
        {"a new document of the selection", [](Window &source, Window &) { source.thumbs->newFromSelection(QString()); }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.way);
        Window source(restricted);
        ASSERT_EQ(source.document->pageCount(), 1u);
        ASSERT_FALSE(source.document->canCopy());
        Window target(numberedPages(2));
        source.select(0, 1);
        row.take(source, target);
        const size_t alerts = source.alerts->alerts.size() + target.alerts->alerts.size();
        EXPECT_EQ(alerts, 1u);
        for (const auto *recorder : {source.alerts.get(), target.alerts.get()})
            for (const JXAlert &alert : recorder->alerts)
                EXPECT_EQ(alert.message, QStringLiteral("Document permissions do not allow this action."));
        EXPECT_EQ(target.document->pageCount(), 2u);
        EXPECT_FALSE(target.undo().canUndo());
        EXPECT_FALSE(made) << "a new document was made";
        made.reset();
    }
    // Moved within its own document a page is not taken out of it.
    Window within(restricted);
    within.select(0, 1);
    std::unique_ptr<QMimeData> data(within.thumbs->pageDragMimeData());
    EXPECT_TRUE(within.thumbs->performDragOperation(data.get(), within.thumbs.get(), Qt::CopyAction, within.gapPoint(0)));
    EXPECT_EQ(within.document->pageCount(), 2u);
    EXPECT_TRUE(within.alerts->alerts.empty());
}

// A new document of the selection holds copies of the selected pages and is marked edited.
TEST_F(JXFolivoThumbPagesTest, NewDocumentFromSelection)
{
    std::shared_ptr<JXFolivoDocument> made;
    JXFolivoThumbDisplay::setNewDocumentPresenter([&made](std::shared_ptr<JXFolivoDocument> document) { made = document; });
    Window window(numberedPages(5));
    window.selectPages({1, 3});
    window.thumbs->newFromSelection(QString());
    JXFolivoThumbDisplay::setNewDocumentPresenter({});
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->isDocumentEdited());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("new.pdf"));
    QString error;
    ASSERT_TRUE(made->writeToURL(path, JXFolivoDocument::pdfTypeName(), &error, false)) << error.toStdString();
    EXPECT_EQ(pageTexts(path), pagesNamed({2, 4}));
    EXPECT_EQ(window.document->pageCount(), 5u);
}

// The drag image: the first selected page 100 to 200 units on its long side, a stack edge of
// 0, 3 or 6 units for one, two or more pages, and a red badge with the count.
TEST_F(JXFolivoThumbPagesTest, PageDragImageShowsStackAndCount)
{
    Window window(numberedPages(4));
    // 612 x 792 pages at the first zoom: the thumbnail's own scale (0.163 x 0.9) gives 116 pt on
    // the long side, within 100-200, so the image is the page at that scale plus a point each side.
    const int w = 91;
    const int h = 118;
    struct Row {
        long count;
        int stack;
    } rows[] = {{1, 0}, {2, 3}, {3, 6}, {4, 6}};
    QDir().mkpath(QStringLiteral("shots"));
    for (const Row &row : rows) {
        SCOPED_TRACE(row.count);
        window.select(0, row.count);
        const QImage image = window.thumbs->pageDragImage();
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.width(), w + row.stack);
        EXPECT_EQ(image.height(), h + row.stack);
        // The badge's centre: (w - 20, 20) up from the lower-left corner.
        const QColor badge = image.pixelColor(w - 20 - 11, image.height() - 1 - 20);
        EXPECT_GT(badge.red(), badge.blue() + 30) << "no red badge";
        if (row.stack > 0) {
            // The stack's edge shows above the page's top right.
            EXPECT_GT(image.pixelColor(w + row.stack - 2, row.stack + 10).alpha(), 0);
        } else {
            EXPECT_EQ(image.width(), w);
        }
        // Over a grey ground and three times as large, for looking at.
        QImage shown(image.size() * 3, QImage::Format_ARGB32);
        shown.fill(QColor(128, 144, 160));
        {
            QPainter painter(&shown);
            painter.drawImage(QRect(QPoint(0, 0), shown.size()), image);
        }
        shown.save(QStringLiteral("shots/thumb-drag-image-%1.png").arg(row.count));
    }
    window.thumbs->setPageSelection(JXPageSelection());
    EXPECT_TRUE(window.thumbs->pageDragImage().isNull());

    // A 1600 pt wide page would be 235 pt at the thumbnail's scale: it is brought down to 200.
    Window wide(numberedPages(1, {1600}));
    wide.select(0, 1);
    const QImage image = wide.thumbs->pageDragImage();
    EXPECT_EQ(image.width(), 202);
    EXPECT_EQ(image.height(), 101);
}

// A page with a check box, on, over 100,100 to 400,400: its look blue. A slow look is a million
// small squares through forms nested five deep, seconds of poppler's time.
QByteArray checkedBoxPage(bool slow)
{
    PdfBuilder b;
    b.add(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [10 0 R] >> >>");
    b.add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [10 0 R] >>");
    b.add(10, "<< /Type /Annot /Subtype /Widget /F 4 /FT /Btn /T (box) /V /On /AS /On /P 3 0 R /Rect [100 100 400 400]"
              " /AP << /N << /On 11 0 R /Off 12 0 R >> >> >>");
    const QByteArray form = "/Type /XObject /Subtype /Form /BBox [0 0 300 300]";
    QByteArray on = "0 0 1 rg 0 0 300 300 re f\n";
    if (slow) {
        on += "/X Do";
        QByteArray leaf;
        for (int i = 0; i < 20; ++i)
            leaf += "0 0 1 rg " + QByteArray::number(i * 7 % 290) + ' ' + QByteArray::number(i * 13 % 290) + " 5 5 re f\n";
        b.add(100, "<< " + form + " /Length " + QByteArray::number(leaf.size()) + " >>\nstream\n" + leaf + "\nendstream");
        const QByteArray tenTimes = QByteArray("/X Do\n").repeated(10);
        for (int level = 1; level <= 5; ++level)
            b.add(100 + level, "<< " + form + " /Resources << /XObject << /X " + QByteArray::number(99 + level)
                                   + " 0 R >> >> /Length " + QByteArray::number(tenTimes.size()) + " >>\nstream\n" + tenTimes
                                   + "\nendstream");
    }
    b.add(11, "<< " + form + (slow ? " /Resources << /XObject << /X 105 0 R >> >>" : "") + " /Length "
                  + QByteArray::number(on.size()) + " >>\nstream\n" + on + "\nendstream");
    const QByteArray off = "0 0 1 RG 2 w 2 2 296 296 re S";
    b.add(12, "<< " + form + " /Length " + QByteArray::number(off.size()) + " >>\nstream\n" + off + "\nendstream");
    return b.build();
}

// The drag image's check-box look is poppler's drawing, which may take long: it comes as the
// view has it (a stand-in at another size), asked of a drawing thread, never drawn at once as
// the drag starts.
TEST_F(JXFolivoThumbPagesTest, ADragImageTakesACheckBoxsLookFromTheViewAndNeverWaitsForPoppler)
{
    const struct {
        const char *name;
        bool slow;
    } rows[] = {{"a look drawn for the view", false}, {"a look that takes seconds", true}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        JXAppearanceRasters::forgetKept();
        JXPageBaseDrawing drawing(JXPageBaseDrawing::Settings{});
        JXFolivoPage::setBackgroundDrawing(&drawing);
        // A failed row leaves no page drawing on this drawing once it is gone.
        const auto uninstalled = qScopeGuard([] { JXFolivoPage::setBackgroundDrawing(nullptr); });
        {
            Window window(checkedBoxPage(row.slow));
            window.docDisplay().repaint();
            if (!row.slow)
                EXPECT_TRUE(drawing.waitUntilDrawn(std::chrono::seconds(10)));
            window.select(0, 1);
            QElapsedTimer made;
            made.start();
            const QImage image = window.thumbs->pageDragImage();
            const qint64 took = made.elapsed();
            ASSERT_FALSE(image.isNull());
            // The box's middle, at 250,250 of the page: the image is the page at its scale, a
            // unit in from each side, y down.
            const double scale = (image.width() - 2) / 612.0;
            const QColor middle = image.pixelColor(int(1 + 250 * scale), image.height() - 1 - int(250 * scale));
            if (row.slow) {
                EXPECT_LT(took, 1000) << "the look was drawn at once";
            } else {
                EXPECT_TRUE(middle.blue() > 200 && middle.red() < 80) << "the view's look stands in";
            }
        }
        JXFolivoPage::setBackgroundDrawing(nullptr);
        drawing.shutdown();
        EXPECT_FALSE(drawing.leftThreadsBehind());
    }
    JXAppearanceRasters::forgetKept();
}

// What the menus offer while the sidebar has the keyboard.
TEST_F(JXFolivoThumbPagesTest, MenuValidationFollowsTheSelection)
{
    Window window(numberedPages(3));
    struct Row {
        const char *what;
        std::function<void(Window &)> select;
        QByteArray selector;
        bool enabled;
    } rows[] = {
        {"delete with a page", [](Window &w) { w.select(1, 1); }, "delete", true},
        {"delete with a gap", [](Window &w) { w.selectGapAfter(0); }, "delete", false},
        {"rotate with a gap", [](Window &w) { w.selectGapAfter(0); }, "rotateLeft", false},
        {"blank page with a gap", [](Window &w) { w.selectGapAfter(0); }, "insertBlankPage", true},
        {"blank page with nothing", [](Window &w) { w.thumbs->setPageSelection(JXPageSelection()); }, "insertBlankPage", false},
        {"copy with a page", [](Window &w) { w.select(2, 1); }, "copy", true},
        {"undo with nothing done", [](Window &w) { w.select(0, 1); }, "undo", false},
        {"select all", [](Window &w) { w.select(0, 1); }, "selectAll", true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        row.select(window);
        EXPECT_EQ(window.thumbs->validateMenuItem(row.selector), std::optional<bool>(row.enabled));
    }
    EXPECT_EQ(window.thumbs->validateMenuItem("zoomIn"), std::nullopt);
}

// Two files let go of over the thumbnails of a window whose document view has the keyboard:
// both files' pages go in after the gap, in file order, all of them selected, as one change that
// one undo takes back.
TEST_F(JXFolivoThumbPagesTest, FilesDroppedIntoAWindowsThumbnailsGoInTogetherAndStaySelected)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString a = dir.filePath(QStringLiteral("a.pdf"));
    const QString b = dir.filePath(QStringLiteral("b.pdf"));
    ASSERT_TRUE(savechecks::writeFile(a, numberedPages(3, {}, "A")));
    ASSERT_TRUE(savechecks::writeFile(b, numberedPages(2, {}, "B")));
    const QStringList expected = pagesNamed({1, 2, 3, 4, 5}) + QStringList{"A1", "A2", "A3", "B1", "B2"};
    for (const bool dropped : {false, true}) {
        SCOPED_TRACE(dropped ? "dropped" : "added as files");
        auto document = std::make_shared<JXFolivoDocument>();
        ASSERT_TRUE(document->readFromData(numberedPages(5), JXFolivoDocument::pdfTypeName()));
        document->updateChangeCount(JXDocumentChange::Cleared);
        JXFolivoDocumentWindow window(document);
        window.resize(1000, 700);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        JXFolivoThumbDisplay *thumbs = window.thumbDisplay();
        ASSERT_TRUE(thumbs && window.docDisplay());
        window.docDisplay()->setFocus();
        ASSERT_FALSE(thumbs->hasFocusForDrawing());
        JXPageSelection gap;
        gap.clear();
        gap.selectGapAfter(4);
        thumbs->setPageSelection(gap);
        if (dropped) {
            QMimeData data;
            data.setData(T::filenames(),
                         QUrl::fromLocalFile(b).toEncoded() + "\r\n" + QUrl::fromLocalFile(a).toEncoded() + "\r\n");
            const QRectF last = thumbs->documentOrganizer().rectForPageNo(4, thumbs->canvasFrame());
            ASSERT_TRUE(thumbs->performDragOperation(&data, nullptr, Qt::CopyAction, {last.right() + 6, last.center().y()}));
        } else {
            ASSERT_TRUE(thumbs->addDataFromFiles({b, a}));
        }
        QCoreApplication::processEvents();
        EXPECT_EQ(document->changeCount(), 1) << "one change of the page list for the whole drop";
        const QString path = dir.filePath(QStringLiteral("joined.pdf"));
        QString error;
        ASSERT_TRUE(document->writeToURL(path, JXFolivoDocument::pdfTypeName(), &error, false, true)) << error.toStdString();
        EXPECT_EQ(pageTexts(path), expected);
        EXPECT_EQ(thumbs->pageSelection().numberOfPagesSelected(), 5);
        EXPECT_EQ(thumbs->pageSelection().firstPageSelected(), 5);
        EXPECT_EQ(thumbs->pageSelection().lastPageSelected(), 9);
        ASSERT_TRUE(thumbs->undoManager()->canUndo());
        thumbs->undoManager()->undo();
        EXPECT_EQ(document->pageCount(), 5u);
        EXPECT_FALSE(thumbs->undoManager()->canUndo()) << "one undo takes the whole drop back";
        document->updateChangeCount(JXDocumentChange::Cleared);
        window.close();
    }
}

// Files dropped together go in as one change, yet the fields of each keep apart from the
// document's and from each other's: the same form dropped twice gives two new sets of names.
TEST_F(JXFolivoThumbPagesTest, FormsDroppedTogetherKeepTheirFieldsApart)
{
    QFile forms(testDataDir() + QStringLiteral("/forms/namesakes-qdf.pdf"));
    ASSERT_TRUE(forms.open(QIODevice::ReadOnly));
    const QByteArray bytes = forms.readAll();
    QTemporaryDir dir;
    const QString first = dir.filePath(QStringLiteral("first.pdf"));
    const QString second = dir.filePath(QStringLiteral("second.pdf"));
    ASSERT_TRUE(savechecks::writeFile(first, bytes));
    ASSERT_TRUE(savechecks::writeFile(second, bytes));
    Window window(bytes);
    const QStringList own = window.document->widgetNames();
    ASSERT_FALSE(own.isEmpty());
    window.selectGapAfter(long(window.document->pageCount()) - 1);
    ASSERT_TRUE(window.thumbs->addDataFromFiles({first, second}));
    const QStringList all = window.document->widgetNames();
    QStringList distinctOwn = own;
    distinctOwn.removeDuplicates();
    QStringList distinctAll = all;
    distinctAll.removeDuplicates();
    EXPECT_EQ(distinctAll.size(), 3 * distinctOwn.size()) << all.join(QLatin1Char(' ')).toStdString();
    for (const QString &name : distinctOwn)
        EXPECT_EQ(all.count(name), own.count(name)) << "a dropped field joined " << name.toStdString();
}

// A page dragged from the document view onto its own document's thumbnails goes in as a new
// page: its dictionary is not the original's, and the saved file checks clean.
TEST_F(JXFolivoThumbPagesTest, APageDraggedFromTheDocumentViewOntoItsOwnThumbnailsIsANewPage)
{
    QTemporaryDir dir;
    Window window(numberedPages(3));
    const std::vector<std::shared_ptr<JXFolivoPage>> dragged = window.docDisplay().selectedPages();
    ASSERT_FALSE(dragged.empty());
    const std::shared_ptr<JXFolivoPage> original = dragged.front();
    QMimeData data;
    data.setData(T::pages(), QByteArray("pages"));
    ASSERT_TRUE(window.thumbs->performDragOperation(&data, &window.docDisplay(), Qt::CopyAction, window.gapPoint(2)));
    ASSERT_EQ(window.document->pageCount(), 3u + dragged.size());
    const std::shared_ptr<JXFolivoPage> copy = window.document->pages()[3];
    ASSERT_NE(copy, original);
    ASSERT_TRUE(copy->pdfPage() && copy->pdfPage()->pageDictionary());
    EXPECT_NE(copy->pdfPage()->pageDictionary()->objectNumber(), original->pdfPage()->pageDictionary()->objectNumber());
    const QString path = window.save(dir, QStringLiteral("own-copy.pdf"));
    EXPECT_EQ(pageTexts(path), pagesNamed({1, 2, 3, 1}));
    const ToolResult check = runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), path});
    EXPECT_EQ(check.exitCode, 0) << check.out.toStdString() << check.err.toStdString();
}
