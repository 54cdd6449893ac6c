// Moving, copying and scaling the selection with the mouse in a shown view: each gesture is one
// undo step under its own name, undo gives back the points bit for bit, and the document's change
// count comes back to 0.
#include "JXDisplayTestSupport.h"
#include "JXFolivoDocDisplay.h"
#include "JXFolivoDocScrollingView.h"
#include "JXFolivoDocument.h"
#include "JXFolivoImprint.h"
#include "JXFolivoPage.h"
#include "JXFolivoTextEditor.h"
#include "JXFolivoTextImprint.h"
#include "KVProcess.h"
#include "KVDefaults.h"
#include "KVPDFImprint.h"
#include "KVPDFServices.h"
#include "KVUndoManager.h"
#include "support/ContentEditPdf.h"
#include "support/ImagerServices.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QGuiApplication>
#include <QStyleHints>
#include <QMouseEvent>
#include <QTest>
#include <QRegion>
#include <QTemporaryDir>
#include <QTextDocument>

#include <algorithm>
#include <chrono>
#include <functional>

#include <gtest/gtest.h>

namespace {

using Points = std::vector<QPointF>;

Points pointsOf(const JXFolivoImprint &imprint)
{
    const auto points = imprint.controlPoints();
    return {points.begin(), points.end()};
}

class JXFolivoDocMouseTest : public testing::Test {
protected:
    void SetUp() override { resetViewDefaults(); }
    void TearDown() override { resetViewDefaults(); }

    std::unique_ptr<JXFolivoDocScrollingView> show(const JXImprintList &imprints, int pages = 1)
    {
        m_document = documentWithImprints(pages, imprints);
        return showAtZoomOne(m_document, {900, 1000});
    }

    // A page point of the current page in the view's widget.
    static QPointF widgetPoint(const JXFolivoDocDisplay &display, QPointF page)
    {
        return display.framing()
            .viewToWidgetTransform(display.canvasOrigin())
            .map(page + display.framing().viewRectForPageNo(display.startingPageInView()).topLeft());
    }

    // A plain press at `from` (shift or ctrl at a press would toggle the selection), steps to
    // `to` and a release there, in page points; the steps carry `during`, the release `atRelease`.
    static void drag(JXFolivoDocDisplay &display, QPointF from, QPointF to, Qt::KeyboardModifiers during = {},
                     Qt::KeyboardModifiers atRelease = {})
    {
        const auto at = [&display](QPointF page) { return widgetPoint(display, page); };
        const auto send = [&](QEvent::Type type, QPointF point, Qt::MouseButton button, Qt::MouseButtons buttons,
                              Qt::KeyboardModifiers modifiers) {
            QMouseEvent event(type, point, display.mapToGlobal(point), button, buttons, modifiers);
            QApplication::sendEvent(&display, &event);
        };
        send(QEvent::MouseButtonPress, at(from), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        for (int i = 1; i <= 4; ++i)
            send(QEvent::MouseMove, at(from + (to - from) * (i / 4.0)), Qt::NoButton, Qt::LeftButton, during);
        send(QEvent::MouseButtonRelease, at(to), Qt::LeftButton, Qt::NoButton, atRelease);
        // The undo group of the gesture closes with the event loop's turn.
        QCoreApplication::processEvents();
    }

    std::shared_ptr<JXFolivoDocument> m_document;
    KVPDFServices::Installer m_services{imagerServices()};
};

} // namespace

TEST_F(JXFolivoDocMouseTest, MovesAreOneStepConstrainedByShiftAndUndoneBitForBit)
{
    // Page points, y up; the box is selected first, so the press lands on a selected imprint.
    struct Row {
        const char *what;
        QPointF to;
        Qt::KeyboardModifiers modifiers;
        QPointF moved;
    };
    const Row rows[] = {
        {"plain", {272.5, 120}, {}, {72.5, 20}},
        {"shift, 30 right and 10 up: right only", {230, 110}, Qt::ShiftModifier, {30, 0}},
        {"shift, 10 and 10: up only", {210, 110}, Qt::ShiftModifier, {0, 10}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        auto one = textBoxStandIn(QRectF(150.1, 70.3, 100.7, 60.9));
        auto view = show({one});
        JXFolivoDocDisplay &display = *view->docDisplay();
        display.select({one});
        const Points before = pointsOf(*one);
        drag(display, {200, 100}, row.to, row.modifiers, row.modifiers);
        Points expected = before;
        for (QPointF &p : expected)
            p += row.moved;
        const Points after = pointsOf(*one);
        for (size_t i = 0; i < after.size(); ++i) {
            EXPECT_NEAR(after[i].x(), expected[i].x(), 1e-9);
            EXPECT_NEAR(after[i].y(), expected[i].y(), 1e-9);
        }
        EXPECT_EQ(display.undoManager().undoActionName(), QStringLiteral("Move"));
        EXPECT_EQ(m_document->changeCount(), 1);
        display.undoManager().undo();
        EXPECT_EQ(pointsOf(*one), before);
        EXPECT_EQ(m_document->changeCount(), 0);
        EXPECT_FALSE(display.undoManager().canUndo());
        display.undoManager().redo();
        EXPECT_EQ(pointsOf(*one), after);
        EXPECT_EQ(m_document->changeCount(), 1);
    }
}

TEST_F(JXFolivoDocMouseTest, AltAtTheReleaseCopiesInOneStepAndAltLetGoMoves)
{
    auto one = box(QRectF(150, 70, 100, 60));
    auto view = show({one});
    JXFolivoDocDisplay &display = *view->docDisplay();
    JXFolivoPage &page = *m_document->pages()[0];
    display.select({one});
    const Points before = pointsOf(*one);
    drag(display, {200, 100}, {240, 100}, Qt::AltModifier, Qt::AltModifier);
    ASSERT_EQ(page.imprints().size(), 2u);
    EXPECT_EQ(pointsOf(*one), before);
    EXPECT_EQ(page.imprints()[1]->bounds().topLeft(), QPointF(190, 70));
    EXPECT_EQ(display.undoManager().undoActionName(), QStringLiteral("Duplicate"));
    // Counted once, by the addition itself: one undo leaves the document unedited.
    EXPECT_EQ(m_document->changeCount(), 1);
    display.undoManager().undo();
    EXPECT_EQ(page.imprints().size(), 1u);
    EXPECT_EQ(m_document->changeCount(), 0);
    EXPECT_FALSE(display.undoManager().canUndo());

    // Alt held during the drag but let go before the release: a move.
    display.select({one});
    drag(display, {200, 100}, {240, 100}, Qt::AltModifier, Qt::NoModifier);
    EXPECT_EQ(page.imprints().size(), 1u);
    EXPECT_EQ(one->bounds().topLeft(), QPointF(190, 70));
    EXPECT_EQ(display.undoManager().undoActionName(), QStringLiteral("Move"));
}

TEST_F(JXFolivoDocMouseTest, AScanIsMovedOrScaledAsAPlacedImage)
{
    // A page drawing one 4 x 4 grey image 200 x 150 at (72, 100) through its content: the view
    // shows it as a stand-in, which only stands for what the content draws. Moved or scaled as
    // it is, the picture would stay where the content draws it.
    struct Row {
        const char *what;
        QPointF from, to;
        QRectF bounds;
    };
    const Row rows[] = {
        {"moved from inside", {172, 175}, {182, 175}, {82, 100, 200, 150}},
        {"scaled by its top-right handle", {272, 250}, {372, 350}, {72, 100, 300, 250}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        PdfBuilder builder =
            PdfBuilder::withPages(1, "/MediaBox [0 0 612 792] /Resources << /XObject << /Im1 10 0 R >> >> /Contents 12 0 R");
        builder.add(10, "<< /Type /XObject /Subtype /Image /Width 4 /Height 4 /BitsPerComponent 8 /ColorSpace /DeviceGray "
                        "/Length 16 >>\nstream\n"
                            + QByteArray(16, char(0x20)) + "\nendstream");
        builder.add(12, contentEditPdf::streamObject("", "q 200 0 0 150 72 100 cm /Im1 Do Q"));
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        m_document = std::make_shared<JXFolivoDocument>();
        ASSERT_TRUE(m_document->readFromFile(writeFile(folder, QStringLiteral("scan.pdf"), builder.build()),
                                             JXFolivoDocument::pdfTypeName()));
        JXFolivoPage &page = *m_document->pages()[0];
        ASSERT_EQ(page.imprints().size(), 1u);
        const auto proxy = page.imprints()[0];
        ASSERT_EQ(proxy->className(), QStringLiteral("JXFolivoProxyImageImprint"));
        auto view = showAtZoomOne(m_document, {900, 1000});
        JXFolivoDocDisplay &display = *view->docDisplay();
        display.select({proxy});
        drag(display, row.from, row.to);
        ASSERT_EQ(display.selection().size(), 1u);
        const auto placed = display.selection()[0];
        EXPECT_NE(placed->className(), QStringLiteral("JXFolivoProxyImageImprint"));
        EXPECT_EQ(page.imprints(), (JXImprintList{placed}));
        const QRectF bounds = placed->bounds();
        EXPECT_NEAR(bounds.x(), row.bounds.x(), 1e-3);
        EXPECT_NEAR(bounds.y(), row.bounds.y(), 1e-3);
        EXPECT_NEAR(bounds.width(), row.bounds.width(), 1e-3);
        EXPECT_NEAR(bounds.height(), row.bounds.height(), 1e-3);
    }
}

TEST_F(JXFolivoDocMouseTest, HandlesScaleFromTheOppositeCornerOrTheCentreAndUndoExactly)
{
    // The top-right handle of a 100 x 50 box at (100, 100) starts at (200, 150).
    struct Row {
        const char *what;
        QPointF to;
        Qt::KeyboardModifiers modifiers;
        QRectF bounds;
    };
    const Row rows[] = {
        {"twice the distance", {300, 200}, {}, {100, 100, 200, 100}},
        {"shift, width alone", {300, 140}, Qt::ShiftModifier, {100, 100, 200, 50}},
        {"ctrl, about the centre", {250, 175}, Qt::ControlModifier, {50, 75, 200, 100}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        auto one = box(QRectF(100, 100, 100, 50));
        auto view = show({one});
        JXFolivoDocDisplay &display = *view->docDisplay();
        display.select({one});
        const Points before = pointsOf(*one);
        drag(display, {200, 150}, row.to, row.modifiers, row.modifiers);
        const QRectF bounds = one->bounds();
        EXPECT_NEAR(bounds.x(), row.bounds.x(), 1e-6);
        EXPECT_NEAR(bounds.y(), row.bounds.y(), 1e-6);
        EXPECT_NEAR(bounds.width(), row.bounds.width(), 1e-6);
        EXPECT_NEAR(bounds.height(), row.bounds.height(), 1e-6);
        const Points after = pointsOf(*one);
        EXPECT_EQ(display.undoManager().undoActionName(), QStringLiteral("Scale"));
        EXPECT_EQ(m_document->changeCount(), 1);
        display.undoManager().undo();
        EXPECT_EQ(pointsOf(*one), before);
        EXPECT_EQ(m_document->changeCount(), 0);
        display.undoManager().redo();
        EXPECT_EQ(pointsOf(*one), after);
    }
}

TEST_F(JXFolivoDocMouseTest, ADragOffThePageCarriesTheSelectionToTheNextInOneStep)
{
    KVDefaults::standardUserDefaults().setObject(QStringLiteral("continuousScrolling"), true);
    for (const bool alt : {false, true}) {
        SCOPED_TRACE(alt ? "Alt copies" : "moves");
        auto one = textBoxStandIn(QRectF(100, 20, 50, 30));
        auto view = show({one}, 2);
        JXFolivoDocDisplay &display = *view->docDisplay();
        ASSERT_TRUE(display.continuousScrolling());
        display.select({one});
        const Points before = pointsOf(*one);
        // Page 1 lies below page 0: 60 below page 0's bottom edge is inside page 1.
        const Qt::KeyboardModifiers modifiers = alt ? Qt::AltModifier : Qt::NoModifier;
        drag(display, {125, 35}, {125, -60}, modifiers, modifiers);
        JXFolivoPage &first = *m_document->pages()[0];
        JXFolivoPage &second = *m_document->pages()[1];
        EXPECT_EQ(display.startingPageInView(), 1);
        ASSERT_EQ(second.imprints().size(), 1u);
        EXPECT_EQ(first.imprints().size(), alt ? 1u : 0u);
        const QRectF landed = second.imprints()[0]->bounds();
        const QPointF offset =
            display.framing().viewRectForPageNo(0).topLeft() - display.framing().viewRectForPageNo(1).topLeft();
        EXPECT_EQ(landed.topLeft(), QPointF(100, 20 - 95) + offset);
        EXPECT_EQ(display.undoManager().undoActionName(), alt ? QStringLiteral("Duplicate") : QStringLiteral("Move"));
        display.undoManager().undo();
        EXPECT_EQ(second.imprints().size(), 0u);
        ASSERT_EQ(first.imprints().size(), 1u);
        EXPECT_EQ(pointsOf(*first.imprints()[0]), before);
        EXPECT_EQ(m_document->changeCount(), 0);
        EXPECT_FALSE(display.undoManager().canUndo());
    }
}

TEST_F(JXFolivoDocMouseTest, ALineEndDragsAloneAndAShiftBandIsSquare)
{
    auto line = textBoxStandIn(QRectF(100, 100, 100, 50));
    const QPointF ends[2] = {{100, 100}, {200, 150}};
    line->setControlPoints(ends, 2);
    auto view = show({line});
    JXFolivoDocDisplay &display = *view->docDisplay();
    display.select({line});
    drag(display, {200, 150}, {260, 190});
    EXPECT_EQ(pointsOf(*line), (Points{{100, 100}, {260, 190}}));
    EXPECT_EQ(display.undoManager().undoActionName(), QStringLiteral("Scale"));
    display.undoManager().undo();
    EXPECT_EQ(pointsOf(*line), (Points{{100, 100}, {200, 150}}));

    // A band from empty space drawn with shift, seen before the release: a square.
    display.selectNone();
    const QPointF from = widgetPoint(display, {400, 400});
    const QPointF to = widgetPoint(display, {460, 420});
    QMouseEvent press(QEvent::MouseButtonPress, from, display.mapToGlobal(from), Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(&display, &press);
    QMouseEvent move(QEvent::MouseMove, to, display.mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::ShiftModifier);
    QApplication::sendEvent(&display, &move);
    EXPECT_EQ(display.selectionRect(), QRectF(400, 400, 60, 60));
    QMouseEvent release(QEvent::MouseButtonRelease, to, display.mapToGlobal(to), Qt::LeftButton, Qt::NoButton, {});
    QApplication::sendEvent(&display, &release);
    EXPECT_EQ(m_document->changeCount(), 0);
}

TEST_F(JXFolivoDocMouseTest, AGrabbedBoxWithoutWidthLeavesTheOthersWidths)
{
    // The grabbed box's handle starts level with its fixed corner across x, so a drag cannot
    // say how far in proportion it went that way: x scales by 1, y by the drag.
    auto flat = textBoxStandIn(QRectF(100, 100, 0, 50));
    auto other = textBoxStandIn(QRectF(300, 100, 100, 50));
    auto view = show({flat, other});
    JXFolivoDocDisplay &display = *view->docDisplay();
    display.select({flat, other});
    drag(display, {100, 150}, {110, 200});
    EXPECT_EQ(other->bounds(), QRectF(300, 100, 100, 100));
    EXPECT_EQ(flat->bounds().width(), 0);
    display.undoManager().undo();
    EXPECT_EQ(other->bounds(), QRectF(300, 100, 100, 50));
    EXPECT_EQ(m_document->changeCount(), 0);
}

namespace {

// A kind whose in-place editor is only counted: how often, and with which click count.
class EditedBox : public JXFolivoImprint {
public:
    std::shared_ptr<JXFolivoImprint> newInstance() const override { return std::make_shared<EditedBox>(); }
    void assignViews(JXEditorHost *, const QPointF *pagePoint, int clickCount, size_t) override
    {
        if (pagePoint)
            opened.push_back(clickCount);
    }
    std::vector<int> opened;
};

// Mouse events at page points of the current page, as the platform sends them.
class Mouse {
public:
    explicit Mouse(JXFolivoDocDisplay &display) : m_display(display) { }
    QPointF at(QPointF page) const
    {
        return m_display.framing()
            .viewToWidgetTransform(m_display.canvasOrigin())
            .map(page + m_display.framing().viewRectForPageNo(m_display.startingPageInView()).topLeft());
    }
    void sendAtWidget(QEvent::Type type, QPointF widget, Qt::KeyboardModifiers modifiers = {})
    {
        const bool up = type == QEvent::MouseButtonRelease;
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, widget, m_display.mapToGlobal(widget), button, up ? Qt::NoButton : Qt::LeftButton, modifiers);
        QApplication::sendEvent(&m_display, &event);
    }
    void send(QEvent::Type type, QPointF page, Qt::KeyboardModifiers modifiers = {}) { sendAtWidget(type, at(page), modifiers); }
    void click(QPointF page, Qt::KeyboardModifiers modifiers = {})
    {
        send(QEvent::MouseButtonPress, page, modifiers);
        send(QEvent::MouseButtonRelease, page, modifiers);
    }
    // What a window system sends for a double click: press, release, double click, release.
    void doubleClickAsDelivered(QPointF page)
    {
        click(page);
        send(QEvent::MouseButtonDblClick, page);
        send(QEvent::MouseButtonRelease, page);
    }
    // What the test library sends: the double click alone (its release is ours to send).
    void doubleClickAsTested(QPointF page)
    {
        QTest::mouseDClick(&m_display, Qt::LeftButton, {}, at(page).toPoint());
        QTest::mouseRelease(&m_display, Qt::LeftButton, {}, at(page).toPoint());
    }

private:
    JXFolivoDocDisplay &m_display;
};

// Text selection's stand-in: text lies in `textArea`; it records what it was handed and the
// last interaction time as it saw it, and may hand its press straight back to the view.
class TextMouseLog : public JXFolivoDocDisplay::TextMouse {
public:
    using Clock = std::chrono::steady_clock;
    bool hasCharPositionInPage(long, QPointF point) override { return textArea.contains(point); }
    void mouseDownInFormSelectText(QMouseEvent *event, long, QPointF, int clickCount) override
    {
        log.push_back(QStringLiteral("down %1").arg(clickCount));
        seen.push_back({lastInteractionTime(), Clock::now()});
        if (handBack && display && log.size() < 4)
            QApplication::sendEvent(display, event);
    }
    void mouseDraggedInFormSelectText(long, QPointF, Qt::KeyboardModifiers) override
    {
        if (log.empty() || log.back() != QStringLiteral("drag"))
            log.push_back(QStringLiteral("drag"));
        seen.push_back({lastInteractionTime(), Clock::now()});
    }
    void mouseUpInFormSelectText(long, QPointF, Qt::KeyboardModifiers) override
    {
        log.push_back(QStringLiteral("up"));
        seen.push_back({lastInteractionTime(), Clock::now()});
    }
    QRectF textArea;
    bool handBack = false;
    JXFolivoDocDisplay *display = nullptr;
    QStringList log;
    // Inside each call: the last interaction time, and the time of the call.
    std::vector<std::pair<Clock::time_point, Clock::time_point>> seen;
};

} // namespace

TEST_F(JXFolivoDocMouseTest, ADoubleClickOpensAnEditorOnceInBothFormsAndASingleClickNone)
{
    struct Row {
        const char *what;
        std::function<void(Mouse &, QPointF)> gesture;
        std::vector<int> opened;
    };
    const Row rows[] = {
        {"one click on the selected box", [](Mouse &m, QPointF p) { m.click(p); }, {}},
        {"double click as a window system delivers it", [](Mouse &m, QPointF p) { m.doubleClickAsDelivered(p); }, {2}},
        {"double click as the test library sends it", [](Mouse &m, QPointF p) { m.doubleClickAsTested(p); }, {2}},
        {"a third click after a double click",
         [](Mouse &m, QPointF p) {
             m.doubleClickAsDelivered(p);
             m.click(p);
         },
         {2}},
        {"a fourth click, a double click again",
         [](Mouse &m, QPointF p) {
             m.doubleClickAsDelivered(p);
             m.click(p);
             m.send(QEvent::MouseButtonDblClick, p);
             m.send(QEvent::MouseButtonRelease, p);
         },
         {2, 4}},
        {"shift double click toggles instead",
         [](Mouse &m, QPointF p) {
             m.send(QEvent::MouseButtonDblClick, p, Qt::ShiftModifier);
             m.send(QEvent::MouseButtonRelease, p, Qt::ShiftModifier);
         },
         {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        auto edited = std::make_shared<EditedBox>();
        edited->initWith(nullptr, nullptr);
        edited->setRectControlPointsOrigin({100, 100}, {200, 150}, 0);
        auto view = show({edited});
        JXFolivoDocDisplay &display = *view->docDisplay();
        Mouse mouse(display);
        display.select({edited});
        row.gesture(mouse, {150, 125});
        EXPECT_EQ(edited->opened, row.opened);
        // A click that opens an editor is no edit.
        EXPECT_EQ(m_document->changeCount(), 0);
        EXPECT_FALSE(display.undoManager().canUndo());
    }
}

TEST_F(JXFolivoDocMouseTest, ASecondClickOnATextBoxStartsTypingAndTheFirstOnlySelects)
{
    for (const bool delivered : {true, false}) {
        SCOPED_TRACE(delivered ? "clicks as delivered" : "click, then a double click as tested");
        m_document = documentWithImprints(1, {});
        JXFolivoPage *page = m_document->pages()[0].get();
        QTextDocument empty;
        auto text = JXFolivoTextImprint::imprintWithTextStorage(empty, page);
        text->setRectControlPointsOrigin(QPointF(72, 550), QPointF(172, 600), 0);
        page->insertImprint(text, 0);
        auto view = showAtZoomOne(m_document, {900, 1000});
        JXFolivoDocDisplay &display = *view->docDisplay();
        view->activateWindow();
        Mouse mouse(display);
        mouse.click({100, 575});
        EXPECT_EQ(display.selection(), JXFolivoDocDisplay::Imprints{text});
        EXPECT_EQ(display.textEditor(), nullptr);
        if (delivered)
            mouse.click({100, 575});
        else
            mouse.doubleClickAsTested({100, 575});
        ASSERT_NE(display.textEditor(), nullptr);
        EXPECT_TRUE(QTest::qWaitFor([&] { return text->hasFirstResponder(); }, 2000));
        // The press belonged to the editor: its release neither moved nor registered anything.
        EXPECT_EQ(text->bounds(), QRectF(72, 550, 100, 50));
        EXPECT_FALSE(display.undoManager().canUndo());
    }
}

TEST_F(JXFolivoDocMouseTest, PressesOnTextGoToTextSelectionAndAPressHandedBackIsIgnored)
{
    auto one = box(QRectF(300, 300, 100, 50));
    auto view = show({one});
    JXFolivoDocDisplay &display = *view->docDisplay();
    TextMouseLog text;
    text.textArea = QRectF(50, 50, 200, 100);
    text.display = &display;
    display.setTextMouse(&text);
    Mouse mouse(display);

    // Shift over text is a toggle press of the select tool: a band, not text.
    mouse.send(QEvent::MouseButtonPress, {60, 60}, Qt::ShiftModifier);
    mouse.send(QEvent::MouseMove, {90, 80}, Qt::ShiftModifier);
    mouse.send(QEvent::MouseButtonRelease, {90, 80}, Qt::ShiftModifier);
    EXPECT_TRUE(text.log.isEmpty());
    EXPECT_TRUE(display.paletteItemSelects());

    // A plain press on text (no imprint there) selects text from then on.
    mouse.send(QEvent::MouseButtonPress, {60, 60});
    mouse.send(QEvent::MouseMove, {90, 80});
    mouse.send(QEvent::MouseButtonRelease, {120, 80});
    EXPECT_EQ(text.log, (QStringList{"down 1", "drag", "up"}));
    EXPECT_TRUE(display.paletteItemFillsFormAndSelectsText());
    EXPECT_FALSE(display.hasSelectionRect());

    // The text selection hands its press back: the view does not take it a second time.
    text.log.clear();
    text.handBack = true;
    mouse.click({60, 60});
    EXPECT_EQ(text.log, (QStringList{"down 1", "drag", "up"}));
    display.setTextMouse(nullptr);
}

TEST_F(JXFolivoDocMouseTest, EveryPressStepAndReleaseStampsTheInteractionTimeAtBothEnds)
{
    auto view = show({});
    JXFolivoDocDisplay &display = *view->docDisplay();
    TextMouseLog text;
    display.setTextMouse(&text);
    display.setPaletteItemHighlightsText();
    ASSERT_TRUE(display.paletteItemHighlightsText());
    Mouse mouse(display);
    using Clock = std::chrono::steady_clock;
    const struct {
        QEvent::Type type;
        QPointF at;
    } events[] = {{QEvent::MouseButtonPress, {60, 60}}, {QEvent::MouseMove, {90, 80}}, {QEvent::MouseButtonRelease, {90, 80}}};
    for (const auto &e : events) {
        const Clock::time_point before = Clock::now();
        text.seen.clear();
        mouse.send(e.type, e.at);
        // The release runs the last step first; each call saw a stamp of its own event...
        ASSERT_FALSE(text.seen.empty());
        for (const auto &[stamped, called] : text.seen)
            EXPECT_GE(stamped, before);
        // ...and the event stamped again once it was through.
        EXPECT_GT(lastInteractionTime(), text.seen.back().second);
    }
    EXPECT_EQ(text.log, (QStringList{"down 1", "drag", "up"}));
    display.setTextMouse(nullptr);
}

TEST_F(JXFolivoDocMouseTest, TheRectangleSelectToolDrawsMovesAndResizesItsRectangle)
{
    auto view = show({});
    JXFolivoDocDisplay &display = *view->docDisplay();
    display.setPaletteItemSelectsRect();
    ASSERT_TRUE(display.paletteItemSelectsRect());
    Mouse mouse(display);
    const auto drag = [&](QPointF fromWidget, QPointF toWidget) {
        mouse.sendAtWidget(QEvent::MouseButtonPress, fromWidget);
        for (int i = 1; i <= 5; ++i)
            mouse.sendAtWidget(QEvent::MouseMove, fromWidget + (toWidget - fromWidget) * (i / 5.0));
        mouse.sendAtWidget(QEvent::MouseButtonRelease, toWidget);
    };
    // A band drawn right to left stays after the release, with positive sizes, selecting nothing.
    drag(mouse.at({300, 250}), mouse.at({100, 150}));
    ASSERT_TRUE(display.hasSelectionRect());
    EXPECT_EQ(display.selectionRect(), QRectF(100, 150, 200, 100));
    EXPECT_TRUE(display.selection().empty());
    // Inside it, a drag moves it whole.
    drag(mouse.at({200, 200}), mouse.at({230, 190}));
    EXPECT_EQ(display.selectionRect(), QRectF(130, 140, 200, 100));
    // The left edge dragged far past the right one stops while the width is still positive.
    display.resetCursorRects();
    const QPointF leftEdge = display.cornerSelectRect()[6].center();
    drag(leftEdge, leftEdge + QPointF(500, 0));
    EXPECT_GT(display.selectionRect().width(), 0);
    EXPECT_LE(display.selectionRect().width(), 100);
    EXPECT_EQ(display.selectionRect().right(), 330);
    EXPECT_EQ(display.selectionRect().height(), 100);
    // The top-right corner resizes both ways.
    const QRectF before = display.selectionRect();
    display.resetCursorRects();
    const QPointF corner = display.cornerSelectRect()[1].center();
    drag(corner, corner + QPointF(20, -10));
    EXPECT_EQ(display.selectionRect(), QRectF(before.x(), before.y(), before.width() + 20, before.height() + 10));
    // A click outside it with nothing selected drops it.
    mouse.click({500, 600});
    EXPECT_FALSE(display.hasSelectionRect());
    EXPECT_EQ(m_document->changeCount(), 0);
}

TEST_F(JXFolivoDocMouseTest, AHandleReleasedUnmovedIsAScaleStepThatChangesNothing)
{
    auto one = box(QRectF(100, 100, 100, 50));
    auto view = show({one});
    JXFolivoDocDisplay &display = *view->docDisplay();
    display.select({one});
    const Points before = pointsOf(*one);
    Mouse(display).click({200, 150});
    EXPECT_EQ(pointsOf(*one), before);
    EXPECT_EQ(display.undoManager().undoActionName(), QStringLiteral("Scale"));
    display.undoManager().undo();
    EXPECT_EQ(pointsOf(*one), before);
    EXPECT_EQ(m_document->changeCount(), 0);
}

TEST_F(JXFolivoDocMouseTest, HeldBelowTheViewTheTimerScrollsUntilRelease)
{
    KVDefaults::standardUserDefaults().setObject(QStringLiteral("continuousScrolling"), true);
    auto one = box(QRectF(100, 300, 100, 50));
    m_document = documentWithImprints(3, {one});
    auto view = showAtZoomOne(m_document, {700, 500});
    JXFolivoDocDisplay &display = *view->docDisplay();
    ASSERT_TRUE(display.continuousScrolling());
    display.select({one});
    Mouse mouse(display);
    const QPointF press = mouse.at({150, 325});
    ASSERT_TRUE(QRectF(display.rect()).contains(press));
    const QPointF below(press.x(), display.height() + 30);
    const double startY = display.canvasOrigin().y();
    mouse.sendAtWidget(QEvent::MouseButtonPress, press);
    mouse.sendAtWidget(QEvent::MouseMove, below);
    EXPECT_TRUE(display.isAutoscrolling());
    const double afterMove = display.canvasOrigin().y();
    // No more moves come; the pointer rests below the view.
    QTest::qWait(400);
    const double afterRest = display.canvasOrigin().y();
    EXPECT_GT(afterMove, startY);
    EXPECT_GT(afterRest, afterMove + 30);
    // The selection went along, under the pointer.
    EXPECT_LT(one->bounds().y(), 300 - (afterRest - startY) + 40);
    mouse.sendAtWidget(QEvent::MouseButtonRelease, below);
    EXPECT_FALSE(display.isAutoscrolling());
    const double atRelease = display.canvasOrigin().y();
    QTest::qWait(200);
    EXPECT_EQ(display.canvasOrigin().y(), atRelease);
    // The whole drag is one step.
    EXPECT_TRUE(display.undoManager().canUndo());
}

TEST_F(JXFolivoDocMouseTest, TheScrollToolsHandDragsThePage)
{
    auto view = show({});
    JXFolivoDocDisplay &display = *view->docDisplay();
    display.setZoom(3);
    display.setPaletteItemScrolls();
    Mouse mouse(display);
    const QPointF start = display.canvasOrigin();
    const QPointF from(300, 400);
    mouse.sendAtWidget(QEvent::MouseButtonPress, from);
    ASSERT_TRUE(display.canDragScroll());
    mouse.sendAtWidget(QEvent::MouseMove, from + QPointF(-40, -100));
    mouse.sendAtWidget(QEvent::MouseButtonRelease, from + QPointF(-40, -100));
    EXPECT_EQ(display.canvasOrigin(), start + QPointF(40, 100));
    EXPECT_EQ(m_document->changeCount(), 0);
}

TEST_F(JXFolivoDocMouseTest, EachDragStepRepaintsWhereTheSelectionWasAndIs)
{
    // The steps answer the imprints' change reports themselves: a scale step that shrinks the box
    // must still repaint the larger box the step before grew it to, and a move step the place it
    // left.
    struct Row {
        const char *what;
        QPointF from, mid, to;
    };
    const Row rows[] = {
        {"grown, then shrunk", {300, 200}, {360, 240}, {220, 160}},
        {"move", {150, 125}, {170, 135}, {260, 200}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        auto one = box(QRectF(100, 100, 200, 100));
        auto view = show({one});
        JXFolivoDocDisplay &display = *view->docDisplay();
        display.select({one});
        Mouse mouse(display);
        const auto shown = [&] {
            return display.framing().pageToWidgetTransform(0, display.canvasOrigin()).mapRect(one->bounds()).toAlignedRect();
        };
        // The first step repaints the place at the press; each later one the last step's.
        const QRect pressed = shown();
        QRegion marked;
        display.setDirtyRectRecorder([&marked](const QRect &rect) { marked += rect; });
        mouse.send(QEvent::MouseButtonPress, row.from);
        mouse.send(QEvent::MouseMove, row.mid);
        const QRect before = shown();
        EXPECT_NE(pressed, before);
        EXPECT_TRUE((QRegion(pressed) - marked).isEmpty());
        EXPECT_TRUE((QRegion(before) - marked).isEmpty());
        marked = QRegion();
        mouse.send(QEvent::MouseMove, row.to);
        display.setDirtyRectRecorder(nullptr);
        const QRect after = shown();
        EXPECT_NE(before, after);
        EXPECT_TRUE((QRegion(before) - marked).isEmpty());
        EXPECT_TRUE((QRegion(after) - marked).isEmpty());
        mouse.send(QEvent::MouseButtonRelease, row.to);
    }
}

namespace {

// A box of one colour ("r g b") at the end of `page`'s list.
std::shared_ptr<JXFolivoImprint> colourBox(JXFolivoPage &page, QRectF rect, const QByteArray &rgb)
{
    const QByteArray w = QByteArray::number(rect.width()), h = QByteArray::number(rect.height());
    PdfBuilder look = PdfBuilder::withPages(1, "/MediaBox [0 0 " + w + " " + h + "] /Contents 4 0 R");
    const QByteArray content = rgb + " rg 0 0 " + w + " " + h + " re f";
    look.add(4, "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream");
    auto record = KVPDFImprint::imprintWithData(look.build(), rect.topLeft());
    record->setSize(rect.size());
    auto imprint = JXFolivoImprint::imprintWith(record, &page);
    if (imprint)
        page.insertImprint(imprint, page.imprints().size());
    return imprint;
}

int largestDifference(const QImage &a, const QImage &b)
{
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    if (x.size() != y.size())
        return 255;
    int most = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row), q = y.pixel(col, row);
            most = std::max({most, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
        }
    return most;
}

} // namespace

TEST_F(JXFolivoDocMouseTest, ADragOverACrowdedPageKeepsThePictureOfTheRestAndLeavesNothingStale)
{
    // Sixty boxes in rows, the dragged one in the middle of the stack: some lie under it, some over.
    m_document = documentWithImprints(1, {});
    JXFolivoPage &page = *m_document->pages()[0];
    JXImprintList boxes;
    for (int i = 0; i < 60; ++i) {
        const QByteArray rgb = QByteArray::number((i % 3) * 0.4) + " " + QByteArray::number((i % 5) * 0.2) + " 0.8";
        boxes.push_back(colourBox(page, QRectF(40 + (i % 10) * 50, 300 + (i / 10) * 50, 45, 45), rgb));
    }
    m_document->updateChangeCount(JXDocumentChange::Cleared);
    auto view = showAtZoomOne(m_document, {900, 1000});
    JXFolivoDocDisplay &display = *view->docDisplay();
    Mouse mouse(display);
    // What the window shows now, and what it shows drawn from nothing.
    const auto shown = [&display] {
        QCoreApplication::processEvents();
        return display.grab().toImage();
    };
    const auto fresh = [&] {
        page.fullyCache(false);
        return shown();
    };
    const auto same = [&](const char *what) {
        SCOPED_TRACE(what);
        const QImage now = shown();
        EXPECT_LE(largestDifference(now, fresh()), 2);
    };
    const std::shared_ptr<JXFolivoImprint> dragged = boxes[24];
    display.select({dragged});
    same("selected");

    // The steps repaint over the picture of the other 59: it is made once, at the first.
    const QPointF grab = dragged->bounds().center();
    mouse.send(QEvent::MouseButtonPress, grab);
    mouse.send(QEvent::MouseMove, grab + QPointF(20, 7));
    display.repaint();
    EXPECT_TRUE(page.hasLivePictures());
    const int made = page.drawCounters().livePictures;
    for (int i = 2; i <= 6; ++i) {
        mouse.send(QEvent::MouseMove, grab + QPointF(20 * i, 7 * i));
        display.repaint();
    }
    EXPECT_EQ(page.drawCounters().livePictures, made);
    mouse.send(QEvent::MouseButtonRelease, grab + QPointF(120, 42));
    QCoreApplication::processEvents();
    EXPECT_EQ(dragged->bounds().center(), grab + QPointF(120, 42));
    same("dragged");
    display.undoManager().undo();
    same("undone");
    display.undoManager().redo();
    same("redone");
    display.selectNone();
    same("deselected");
    display.select({boxes[30]});
    same("another selected");
    display.deleteItems({boxes[30]});
    same("deleted");
    display.undoManager().undo();
    same("deletion undone");
    page.rotatePage(90);
    same("page turned");
}

namespace {

// A square whose colour changes with no report to its page, as a note's icon does when pressed;
// the view is told to redraw it.
class RecolouredSquare : public JXFolivoImprint {
public:
    explicit RecolouredSquare(QRectF box) : m_box(box) { initWith(nullptr, nullptr); }
    QRectF bounds() const override { return m_box; }
    QRectF drawnBounds() const override { return m_box; }
    void drawIn(QPainter &painter) override { painter.fillRect(m_box, colour); }
    QColor colour = Qt::green;

private:
    QRectF m_box;
};

} // namespace

TEST_F(JXFolivoDocMouseTest, OnlyADragInThisViewKeepsPicturesOfThePageAndOtherViewsLeaveThemAlone)
{
    m_document = documentWithImprints(1, {});
    JXFolivoPage &page = *m_document->pages()[0];
    JXImprintList boxes;
    for (int i = 0; i < 12; ++i)
        boxes.push_back(colourBox(page, QRectF(40 + (i % 4) * 60, 300 + (i / 4) * 60, 50, 50), "0.2 0.4 0.8"));
    m_document->updateChangeCount(JXDocumentChange::Cleared);
    auto view = showAtZoomOne(m_document, {900, 1000});
    auto other = showAtZoomOne(m_document, {900, 1000});
    JXFolivoDocDisplay &display = *view->docDisplay();
    JXFolivoDocDisplay &otherDisplay = *other->docDisplay();
    const auto paintBoth = [&] {
        display.repaint();
        otherDisplay.repaint();
    };

    // A selection alone is no gesture: the page keeps no second copy of itself for it.
    const std::shared_ptr<JXFolivoImprint> dragged = boxes[5];
    display.select({dragged});
    paintBoth();
    EXPECT_FALSE(page.hasLivePictures());
    EXPECT_EQ(page.drawCounters().livePictures, 0);

    // A drag here, with the other view repainting the same page between the steps.
    Mouse mouse(display);
    const QPointF grab = dragged->bounds().center();
    mouse.send(QEvent::MouseButtonPress, grab);
    mouse.send(QEvent::MouseMove, grab + QPointF(15, 5));
    paintBoth();
    EXPECT_TRUE(page.hasLivePictures());
    const int made = page.drawCounters().livePictures;
    for (int i = 2; i <= 5; ++i) {
        mouse.send(QEvent::MouseMove, grab + QPointF(15 * i, 5 * i));
        paintBoth();
    }
    EXPECT_EQ(page.drawCounters().livePictures, made);
    EXPECT_TRUE(page.hasLivePictures());

    // A square that is not dragged changes its look during the drag: the view shows the new one.
    auto square = std::make_shared<RecolouredSquare>(QRectF(500, 600, 60, 60));
    page.insertImprint(square, 0);
    paintBoth();
    square->colour = Qt::magenta;
    display.imprintNeedsDisplay(*square);
    paintBoth();
    const QPoint centre = mouse.at(square->bounds().center()).toPoint();
    EXPECT_EQ(display.grab().toImage().pixelColor(centre), QColor(Qt::magenta));

    // Released, the pictures go at the next pass.
    mouse.send(QEvent::MouseButtonRelease, grab + QPointF(75, 25));
    paintBoth();
    EXPECT_FALSE(page.hasLivePictures());
}

TEST_F(JXFolivoDocMouseTest, AThirdClickCountsThreeInBothFormsOfTheDoubleClick)
{
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    struct Event {
        QEvent::Type type;
        std::uint64_t at; // ms
        QPointF page;
        Qt::MouseButton button = Qt::LeftButton;
    };
    const QPointF p(100, 100);
    const QPointF away = p + QPointF(30, 0);
    using E = QEvent;
    struct Row {
        const char *what;
        std::vector<Event> events;
        QStringList log;
    };
    const std::uint64_t late = 1000 + std::uint64_t(interval) + 400;
    const Row rows[] = {
        {"as a window system delivers them",
         {{E::MouseButtonPress, 1000, p},
          {E::MouseButtonRelease, 1050, p},
          {E::MouseButtonDblClick, 1150, p},
          {E::MouseButtonRelease, 1200, p},
          {E::MouseButtonPress, 1250, p},
          {E::MouseButtonRelease, 1300, p}},
         {"down 1", "drag", "up", "down 2", "drag", "up", "down 3", "drag", "up"}},
        {"a lone double-click event, then a press",
         {{E::MouseButtonDblClick, 1000, p},
          {E::MouseButtonRelease, 1050, p},
          {E::MouseButtonPress, 1100, p},
          {E::MouseButtonRelease, 1150, p}},
         {"down 2", "drag", "up", "down 3", "drag", "up"}},
        {"the third press too late",
         {{E::MouseButtonPress, 1000, p},
          {E::MouseButtonRelease, 1050, p},
          {E::MouseButtonDblClick, 1100, p},
          {E::MouseButtonRelease, 1150, p},
          {E::MouseButtonPress, late, p},
          {E::MouseButtonRelease, late + 50, p}},
         {"down 1", "drag", "up", "down 2", "drag", "up", "down 1", "drag", "up"}},
        {"the third press elsewhere",
         {{E::MouseButtonDblClick, 1000, p},
          {E::MouseButtonRelease, 1050, p},
          {E::MouseButtonPress, 1100, away},
          {E::MouseButtonRelease, 1150, away}},
         {"down 2", "drag", "up", "down 1", "drag", "up"}},
        {"a drag after the double click",
         {{E::MouseButtonDblClick, 1000, p},
          {E::MouseMove, 1020, away},
          {E::MouseMove, 1040, p},
          {E::MouseButtonRelease, 1050, p},
          {E::MouseButtonPress, 1100, p},
          {E::MouseButtonRelease, 1150, p}},
         {"down 2", "drag", "up", "down 1", "drag", "up"}},
        {"another button pressed between",
         {{E::MouseButtonDblClick, 1000, p},
          {E::MouseButtonRelease, 1050, p},
          {E::MouseButtonPress, 1070, p, Qt::RightButton},
          {E::MouseButtonRelease, 1080, p, Qt::RightButton},
          {E::MouseButtonPress, 1100, p},
          {E::MouseButtonRelease, 1150, p}},
         {"down 2", "drag", "up", "down 1", "drag", "up"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        auto view = show({});
        JXFolivoDocDisplay &display = *view->docDisplay();
        TextMouseLog text;
        text.textArea = QRectF(50, 50, 200, 100);
        display.setTextMouse(&text);
        Mouse mouse(display);
        for (const Event &e : row.events) {
            const QPointF w = mouse.at(e.page);
            const bool up = e.type == QEvent::MouseButtonRelease;
            QMouseEvent event(e.type, w, display.mapToGlobal(w), e.type == QEvent::MouseMove ? Qt::NoButton : e.button,
                              up ? Qt::NoButton : Qt::MouseButtons(e.button), {});
            event.setTimestamp(e.at);
            QApplication::sendEvent(&display, &event);
        }
        EXPECT_EQ(text.log, row.log);
        display.setTextMouse(nullptr);
    }
}

// A real double click on a text box not yet selected comes as press, release, double click,
// release: the first click selects the box, the double click opens its editor on the word under
// the pointer, and the release (which ends with a move at its own point) keeps that word; a drag
// after the double click grows the selection by whole words.
TEST_F(JXFolivoDocMouseTest, ADoubleClickOnATextBoxSelectsTheWordUnderThePointer)
{
    struct Row {
        const char *name;
        double dragTo; // points right of the press; 0: no drag
        JXGlyphRange expected;
    };
    for (const Row &row : {Row{"resting", 0, {0, 9}}, Row{"dragged onto the next word", 100, {0, 17}}}) {
        SCOPED_TRACE(row.name);
        m_document = documentWithImprints(1, {});
        JXFolivoPage *page = m_document->pages()[0].get();
        QTextDocument words;
        words.setPlainText(QStringLiteral("Quarterly figures"));
        auto text = JXFolivoTextImprint::imprintWithTextStorage(words, page);
        text->setRectControlPointsOrigin(QPointF(72, 550), QPointF(372, 600), 0);
        page->insertImprint(text, 0);
        auto view = showAtZoomOne(m_document, {900, 1000});
        JXFolivoDocDisplay &display = *view->docDisplay();
        view->activateWindow();
        Mouse mouse(display);
        // Inside "Quarterly", past its first letters.
        const QPointF inWord(100, 575);
        mouse.click(inWord);
        mouse.send(QEvent::MouseButtonDblClick, inWord);
        ASSERT_NE(display.textEditor(), nullptr);
        if (row.dragTo > 0)
            mouse.send(QEvent::MouseMove, inWord + QPointF(row.dragTo, 0));
        mouse.send(QEvent::MouseButtonRelease, inWord + QPointF(row.dragTo, 0));
        ASSERT_NE(display.textEditor(), nullptr);
        EXPECT_EQ(display.textEditor()->selection(), row.expected);
    }
}

TEST_F(JXFolivoDocMouseTest, APressThatOpensATextBoxsEditorSelectsTextAsItIsDragged)
{
    for (const bool delivered : {true, false}) {
        SCOPED_TRACE(delivered ? "second click as a press" : "second click as a double click");
        m_document = documentWithImprints(1, {});
        JXFolivoPage *page = m_document->pages()[0].get();
        QTextDocument words;
        words.setPlainText(QStringLiteral("Quarterly figures"));
        auto text = JXFolivoTextImprint::imprintWithTextStorage(words, page);
        text->setRectControlPointsOrigin(QPointF(72, 550), QPointF(372, 600), 0);
        page->insertImprint(text, 0);
        auto view = showAtZoomOne(m_document, {900, 1000});
        JXFolivoDocDisplay &display = *view->docDisplay();
        view->activateWindow();
        Mouse mouse(display);
        // Selected first; the second press opens the editor and the drag runs over the text.
        const QPointF start(74, 575);
        mouse.click(start);
        ASSERT_EQ(display.selection(), JXFolivoDocDisplay::Imprints{text});
        mouse.send(delivered ? QEvent::MouseButtonPress : QEvent::MouseButtonDblClick, start);
        ASSERT_NE(display.textEditor(), nullptr);
        for (int i = 1; i <= 5; ++i)
            mouse.send(QEvent::MouseMove, start + QPointF(60 * i, 0));
        mouse.send(QEvent::MouseButtonRelease, start + QPointF(300, 0));
        ASSERT_NE(display.textEditor(), nullptr);
        const JXGlyphRange selected = display.textEditor()->selection();
        // From the first letter across both words of "Quarterly figures".
        EXPECT_EQ(selected.location, 0);
        EXPECT_GE(selected.length, 16);
        // The box stays where it was: the drag was the editor's.
        EXPECT_EQ(text->bounds().topLeft(), QPointF(72, 550));
        EXPECT_FALSE(display.undoManager().canUndo());
    }
}

// Once a double click has opened a text box's editor, the next press lands on the editor itself.
// It is counted by the view's rule, on from the view's double click: soon and close it is a third
// click and selects the paragraph; late or away it is a first click and places the caret; a
// double-click event after it is a fourth, a word again.
TEST_F(JXFolivoDocMouseTest, AThirdClickOnAnOpenEditorIsCountedByTheViewsRule)
{
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    const int distance = QGuiApplication::styleHints()->mouseDoubleClickDistance();
    enum class Then { Paragraph, Caret, Word };
    struct Press {
        QEvent::Type type;
        std::uint64_t at; // ms
        QPointF offset;   // page points from the first press
    };
    struct Row {
        const char *what;
        bool loneDoubleClick; // the test library's form: no first click before the double click
        std::vector<Press> after;
        Then then;
    };
    using E = QEvent;
    const std::uint64_t late = 1150 + std::uint64_t(interval) + 100;
    const QPointF away(3.0 * distance + 10, 0);
    const Row rows[] = {
        {"a press soon after, in the same place", false, {{E::MouseButtonPress, 1300, {}}}, Then::Paragraph},
        {"after the test library's lone double click", true, {{E::MouseButtonPress, 1300, {}}}, Then::Paragraph},
        {"a press too late", false, {{E::MouseButtonPress, late, {}}}, Then::Caret},
        {"a press away", false, {{E::MouseButtonPress, 1300, away}}, Then::Caret},
        {"a double-click event after the third click",
         false,
         {{E::MouseButtonPress, 1300, {}}, {E::MouseButtonDblClick, 1400, {}}},
         Then::Word},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        m_document = documentWithImprints(1, {});
        JXFolivoPage *page = m_document->pages()[0].get();
        QTextDocument words;
        words.setPlainText(QStringLiteral("Quarterly figures rose\nSecond paragraph"));
        auto text = JXFolivoTextImprint::imprintWithTextStorage(words, page);
        text->setRectControlPointsOrigin(QPointF(72, 520), QPointF(472, 600), 0);
        page->insertImprint(text, 0);
        auto view = showAtZoomOne(m_document, {900, 1000});
        JXFolivoDocDisplay &display = *view->docDisplay();
        view->activateWindow();
        display.select({text});
        Mouse mouse(display);
        // As the platform routes them: a press to the widget under the pointer, which then has the
        // mouse until its release.
        QWidget *grabber = &display;
        const auto deliver = [&](QEvent::Type type, std::uint64_t at, QPointF page) {
            const QPointF w = mouse.at(page);
            if (type != QEvent::MouseButtonRelease) {
                QWidget *under = display.childAt(w.toPoint());
                grabber = under ? under : &display;
            }
            const QPointF local = grabber->mapFrom(&display, w);
            const bool up = type == QEvent::MouseButtonRelease;
            QMouseEvent event(type, local, display.mapToGlobal(w), Qt::LeftButton, up ? Qt::NoButton : Qt::LeftButton, {});
            event.setTimestamp(at);
            QApplication::sendEvent(grabber, &event);
        };
        // Inside "figures", on the first paragraph.
        const QPointF inWord(140, 590);
        if (!row.loneDoubleClick) {
            deliver(E::MouseButtonPress, 1000, inWord);
            deliver(E::MouseButtonRelease, 1050, inWord);
        }
        deliver(E::MouseButtonDblClick, 1150, inWord);
        deliver(E::MouseButtonRelease, 1200, inWord);
        ASSERT_NE(display.textEditor(), nullptr);
        JXFolivoTextEditor *editor = display.textEditor();
        const JXGlyphRange word = editor->selection();
        ASSERT_GT(word.length, 0);
        for (const Press &press : row.after) {
            deliver(press.type, press.at, inWord + press.offset);
            // The presses after the double click are the editor's own, not the view's.
            ASSERT_EQ(grabber, editor);
            deliver(E::MouseButtonRelease, press.at + 40, inWord + press.offset);
        }
        ASSERT_EQ(display.textEditor(), editor);
        const JXGlyphRange selected = editor->selection();
        switch (row.then) {
        case Then::Paragraph: EXPECT_EQ(selected, (JXGlyphRange{0, 23})); break;
        case Then::Caret: EXPECT_EQ(selected.length, 0); break;
        case Then::Word: EXPECT_EQ(selected, word); break;
        }
    }
}
