#include "JXSizeDragView.h"

#include "JXDisplayTestSupport.h"
#include "JXFolivoAnnotationText.h"
#include "KVPDFAnnotationText.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QGlyphRun>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>

namespace {

struct Noted {
    std::shared_ptr<JXFolivoDocument> document;
    std::shared_ptr<JXFolivoAnnotationText> note;
    std::unique_ptr<JXFolivoDocScrollingView> view;
    JXFolivoDocDisplay *display = nullptr;
    JXSizeDragView *window = nullptr;
};

// A new note at (100, 600) on a Letter page, its window opened by a double click on the icon
// and settled past its animation.
Noted openNote()
{
    resetViewDefaults();
    Noted n;
    n.document = documentWithImprints(1, {});
    JXFolivoPage *page = n.document->pages()[0].get();
    n.note = JXFolivoAnnotationText::imprintWithString(QStringLiteral("first words"), page);
    n.note->setXPosition(100);
    n.note->setYPosition(600);
    page->insertImprint(n.note, page->imprints().size());
    n.document->updateChangeCount(JXDocumentChange::Cleared);
    n.view = showAtZoomOne(n.document, QSize(800, 900));
    n.display = n.view->docDisplay();
    n.view->activateWindow();
    const QPointF centre = n.note->bounds().center();
    n.note->mouseDown(n.display, centre, 1);
    n.note->mouseUp(n.display, centre, 1);
    n.note->mouseDown(n.display, centre, 2);
    n.note->mouseUp(n.display, centre, 2);
    n.window = n.display->noteWindow(n.note.get());
    if (n.window)
        QTest::qWaitFor([&n] { return !n.window->isAnimating(); }, 2000);
    return n;
}

} // namespace

TEST(JXSizeDragViewTest, ADoubleClickOpensTheWindowWhereTypingAndTheCloseBoxEditTheNote)
{
    Noted n = openNote();
    ASSERT_NE(n.window, nullptr);
    EXPECT_TRUE(n.window->isVisible());
    EXPECT_TRUE(n.document->isDocumentEdited()) << "opening changes Open";
    const QRectF icon = n.note->bounds();
    EXPECT_EQ(n.window->frame(), QRectF(icon.center().x() - 75, icon.top() - 100, 150, 100));
    EXPECT_EQ(n.window->geometry(), n.display->widgetRectForPageRect(0, n.window->frame()).toAlignedRect());
    EXPECT_EQ(n.window->textEdit()->toPlainText(), QStringLiteral("first words"));
    EXPECT_TRUE(QTest::qWaitFor([&n] { return n.window->textEdit()->hasFocus(); }, 2000));

    n.document->updateChangeCount(JXDocumentChange::Cleared);
    QTest::keyClick(n.window->textEdit(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(n.window->textEdit(), QStringLiteral(" and more"));
    EXPECT_TRUE(n.document->isDocumentEdited()) << "typing marks edited";
    EXPECT_EQ(n.note->windowText(), QStringLiteral("first words and more"));

    n.document->updateChangeCount(JXDocumentChange::Cleared);
    const QPoint close = JXFolivoNoteWindowRules::closeBox(n.window->size()).center().toPoint();
    QTest::mouseClick(n.window, Qt::LeftButton, Qt::NoModifier, close);
    QTest::qWaitFor([&n] { return !n.window->isVisible(); }, 2000);
    EXPECT_FALSE(n.window->isVisible());
    EXPECT_FALSE(n.note->isOpen());
    EXPECT_TRUE(n.document->isDocumentEdited());
    EXPECT_EQ(n.note->annotationText()->contents(), QStringLiteral("first words and more"));
}

TEST(JXSizeDragViewTest, TheGripAndTheTitleBarStopAtTheirLimits)
{
    Noted n = openNote();
    ASSERT_NE(n.window, nullptr);
    const QRectF start = n.window->frame();
    // Sizing far up and left: 80 x 60, the top edge kept.
    const QPoint grip = JXFolivoNoteWindowRules::resizeCorner(n.window->size()).center().toPoint();
    QTest::mousePress(n.window, Qt::LeftButton, Qt::NoModifier, grip);
    QMouseEvent drag(QEvent::MouseMove, QPointF(grip - QPoint(600, 600)), n.window->mapToGlobal(QPointF(grip - QPoint(600, 600))),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(n.window, &drag);
    QTest::mouseRelease(n.window, Qt::LeftButton, Qt::NoModifier, grip - QPoint(600, 600));
    EXPECT_EQ(n.window->frame().size(), QSizeF(80, 60));
    EXPECT_DOUBLE_EQ(n.window->frame().bottom(), start.bottom());
    // The stored pop-up follows the frame (page space is the page's here).
    EXPECT_EQ(n.note->popup()->rect(), n.window->frame());

    // Moving far left stops 150 points past the page's edge.
    const QPoint title(40, 8);
    QTest::mousePress(n.window, Qt::LeftButton, Qt::NoModifier, title);
    QMouseEvent move(QEvent::MouseMove, QPointF(title - QPoint(2000, 0)), n.window->mapToGlobal(QPointF(title - QPoint(2000, 0))),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(n.window, &move);
    QTest::mouseRelease(n.window, Qt::LeftButton, Qt::NoModifier, title - QPoint(2000, 0));
    EXPECT_DOUBLE_EQ(n.window->frame().left(), -150);
    EXPECT_EQ(n.note->popup()->rect().left(), -150);
}

TEST(JXSizeDragViewTest, AtAnotherZoomTheWindowItsTextAndItsBoxesGrowWithThePage)
{
    Noted n = openNote();
    ASSERT_NE(n.window, nullptr);
    const double textPoints = n.window->textEdit()->font().pointSizeF();
    const int textWidth = n.window->textEdit()->width();
    const QRectF start = n.window->frame();

    n.display->setZoom(2.0);
    QTest::qWaitFor(
        [&n] { return n.window->geometry() == n.display->widgetRectForPageRect(0, n.window->frame()).toAlignedRect(); }, 2000);
    EXPECT_EQ(n.window->frame(), start) << "the stored rectangle is in page points";
    EXPECT_NEAR(n.window->width(), 300, 1);
    EXPECT_NEAR(n.window->height(), 200, 1);
    EXPECT_DOUBLE_EQ(n.window->textEdit()->font().pointSizeF(), 2 * textPoints);
    EXPECT_NEAR(n.window->textEdit()->width(), 2 * textWidth, 2);

    // The grip where it is drawn, twice as far in: a drag of 100 x 60 pixels is 50 x 30 points.
    const QPoint grip = (JXFolivoNoteWindowRules::resizeCorner(start.size()).center() * 2).toPoint();
    QTest::mousePress(n.window, Qt::LeftButton, Qt::NoModifier, grip);
    const QPoint to = grip + QPoint(100, 60);
    QMouseEvent drag(QEvent::MouseMove, QPointF(to), n.window->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(n.window, &drag);
    QTest::mouseRelease(n.window, Qt::LeftButton, Qt::NoModifier, to);
    EXPECT_EQ(n.window->frame().size(), QSizeF(200, 130));
    EXPECT_DOUBLE_EQ(n.window->frame().bottom(), start.bottom());

    // The close box likewise.
    const QPoint close = (JXFolivoNoteWindowRules::closeBox(n.window->frame().size()).center() * 2).toPoint();
    QTest::mouseClick(n.window, Qt::LeftButton, Qt::NoModifier, close);
    QTest::qWaitFor([&n] { return !n.window->isVisible(); }, 2000);
    EXPECT_FALSE(n.note->isOpen());
}

// A note in another script shows every character, the first too, in a face that has it: the
// window's font falls back through the system's fonts character by character, as the page's
// text does (tests/data/looks/chinese-note.pdf, made by make-looks.py there).
TEST(JXSizeDragViewTest, ANoteInAnotherScriptShowsEveryCharacter)
{
    resetViewDefaults();
    QFile file(testDataDir() + QStringLiteral("/looks/chinese-note.pdf"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    auto document = std::make_shared<JXFolivoDocument>();
    ASSERT_TRUE(document->readFromData(file.readAll(), JXFolivoDocument::pdfTypeName()));
    std::shared_ptr<JXFolivoAnnotationText> note;
    for (const auto &imprint : document->pages()[0]->imprints())
        if (auto found = std::dynamic_pointer_cast<JXFolivoAnnotationText>(imprint))
            note = found;
    ASSERT_TRUE(note);
    auto view = showAtZoomOne(document, QSize(800, 900));
    JXFolivoDocDisplay *display = view->docDisplay();
    display->showNoteWindow(note, 0, QRectF(80, 620, 220, 140), std::nullopt);
    JXSizeDragView *window = display->noteWindow(note.get());
    ASSERT_NE(window, nullptr);
    const QString text = window->textEdit()->toPlainText();
    ASSERT_EQ(text.size(), 10);
    EXPECT_EQ(text.at(0), QChar(0x4E2D));
    // The text laid out in the window's own font, as its editor lays it.
    QTextLayout laid(text, window->textEdit()->document()->defaultFont());
    laid.beginLayout();
    laid.createLine().setLineWidth(1e6);
    laid.endLayout();
    int glyphs = 0;
    for (const QGlyphRun &run : laid.glyphRuns()) {
        for (const quint32 glyph : run.glyphIndexes()) {
            // Glyph 0 is a face's missing-glyph box.
            EXPECT_NE(glyph, 0u) << run.rawFont().familyName().toStdString();
            ++glyphs;
        }
    }
    EXPECT_EQ(glyphs, text.size());
}

// Note windows of the script fixture (tests/data/looks/script-notes.pdf): a text whose
// language is marked (ESC zh ESC) shows no mark, and Latin mixed with Chinese, Arabic,
// Cyrillic and an emoji, or Cyrillic under a Chinese author, has a face for every character.
// (Its first note, in simplified Chinese, needs a face that holds simplified characters: the
// test machine may have none.)
TEST(JXSizeDragViewTest, NoteWindowsShowTextInOtherScriptsWithoutLanguageMarks)
{
    resetViewDefaults();
    QFile file(testDataDir() + QStringLiteral("/looks/script-notes.pdf"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    auto document = std::make_shared<JXFolivoDocument>();
    ASSERT_TRUE(document->readFromData(file.readAll(), JXFolivoDocument::pdfTypeName()));
    std::vector<std::shared_ptr<JXFolivoAnnotationText>> notes;
    for (const auto &imprint : document->pages()[0]->imprints())
        if (auto found = std::dynamic_pointer_cast<JXFolivoAnnotationText>(imprint))
            notes.push_back(found);
    ASSERT_EQ(notes.size(), 4u);
    auto view = showAtZoomOne(document, QSize(800, 900));
    JXFolivoDocDisplay *display = view->docDisplay();
    struct Row {
        size_t note;
        QString text;
    };
    const Row rows[] = {
        {1, QStringLiteral(u"Note: \u4e2d\u6587 \u0639\u0631\u0628\u064a \u041f\u0440\u0438\u0432\u0435\u0442 \U0001F600 end")},
        {2, QStringLiteral(u"\u4e2d\u6587\u5099\u5fd8")},
        {3, QStringLiteral(u"\u041f\u0440\u0438\u0432\u0435\u0442, \u043c\u0438\u0440")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.note);
        const std::shared_ptr<JXFolivoAnnotationText> &note = notes[row.note];
        display->showNoteWindow(note, 0, QRectF(80, 620, 300, 140), std::nullopt);
        JXSizeDragView *window = display->noteWindow(note.get());
        ASSERT_NE(window, nullptr);
        const QString text = window->textEdit()->toPlainText();
        EXPECT_EQ(text, row.text);
        QTextLayout laid(text, window->textEdit()->document()->defaultFont());
        laid.beginLayout();
        laid.createLine().setLineWidth(1e6);
        laid.endLayout();
        for (const QGlyphRun &run : laid.glyphRuns())
            for (const quint32 glyph : run.glyphIndexes())
                EXPECT_NE(glyph, 0u) << run.rawFont().familyName().toStdString();
    }
}
