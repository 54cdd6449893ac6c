// Moving, copying and scaling the selection with the mouse in a shown view: each gesture is one
// undo step under its own name, undo gives back the points bit for bit, and the document's change
// count comes back to 0.
#include "JXDisplayTestSupport.h"
#include "JXFolivoDocDisplay.h"
#include "JXFolivoDocScrollingView.h"
#include "JXFolivoDocument.h"
#include "JXFolivoImprint.h"
#include "JXFolivoPage.h"
#include "KVDefaults.h"
#include "KVPDFServices.h"
#include "KVUndoManager.h"
#include "support/ImagerServices.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using Points = std::vector<QPointF>;

std::shared_ptr<JXFolivoImprint> box(QRectF rect)
{
    auto imprint = std::make_shared<JXFolivoImprint>();
    imprint->initWith(nullptr, nullptr);
    imprint->setRectControlPointsOrigin(rect.topLeft(), rect.bottomRight(), 0);
    return imprint;
}

// A kind that keeps fractional points (a plain image settles on whole ones).
class TextBox : public JXFolivoImprint {
public:
    // This name and the flag below are what make a plain imprint pass for the text kind; the
    // geometry code stays the base class's.
    QString className() const override { return QStringLiteral("JXFolivoTextImprint"); }
    bool isTextImprint() const override { return true; }
    // Makes another TextBox, so an imprint created through this call keeps the overridden name and
    // flag instead of falling back to the plain kind.
    std::shared_ptr<JXFolivoImprint> newInstance() const override { return std::make_shared<TextBox>(); }
};

// Takes the rectangle's two opposite corners as control points, so the fractions in a test's
// numbers reach the imprint.
std::shared_ptr<JXFolivoImprint> textBox(QRectF rect)
{
    auto imprint = std::make_shared<TextBox>();
    imprint->initWith(nullptr, nullptr);
    imprint->setRectControlPointsOrigin(rect.topLeft(), rect.bottomRight(), 0);
    return imprint;
}

// Copies the points into a vector of its own, so a snapshot taken before a gesture stays as it was
// while the imprint changes, and two snapshots compare in one EXPECT_EQ, number of points
// included.
Points pointsOf(const JXFolivoImprint &imprint)
{
    const auto points = imprint.controlPoints();
    return {points.begin(), points.end()};
}

// Each test shows a view over a fresh document, selects imprints, sends a gesture through drag()
// and then reads points, undo name and change count. The fixture holds the document beside the
// view because pages and change count are read from it directly.
class JXFolivoDocMouseTest : public testing::Test {
protected:
    // The defaults are shared by the whole process, so they are reset on both sides of a test:
    // before, against what ran earlier, and after, because a test here turns continuous scrolling
    // on.
    void SetUp() override { resetViewDefaults(); }
    void TearDown() override { resetViewDefaults(); }

    std::unique_ptr<JXFolivoDocScrollingView> show(const JXImprintList &imprints, int pages = 1)
    {
        // Replaces the document of an earlier call. The tests that loop over rows therefore start
        // each row with a change count of 0 and no undo steps, and page references taken from the
        // old document must not be used after this.
        m_document = documentWithImprints(pages, imprints);
        return showAtZoomOne(m_document, {900, 1000});
    }

    // A page point of the current page in the view's widget.
    static QPointF widgetPoint(const JXFolivoDocDisplay &display, QPointF page)
    {
        // Adds the page's origin in the view, then maps view to widget. QRectF's topLeft is the
        // corner of smallest x and y, which with y up is the page's lower left. The result depends
        // on which page is current at the time of the call.
        return display.framing()
            .viewToWidgetTransform(display.canvasOrigin())
            .map(page + display.framing().viewRectForPageNo(display.startingPageInView()).topLeft());
    }

    // A plain press at `from` (shift or ctrl at a press would toggle the selection), steps to
    // `to` and a release there, in page points; the steps carry `during`, the release `atRelease`.
    static void drag(JXFolivoDocDisplay &display, QPointF from, QPointF to, Qt::KeyboardModifiers during = {},
                     Qt::KeyboardModifiers atRelease = {})
    {
        // Worked out anew for each event, so a drag that changed the current page midway would
        // have its later points read on another page. The drag off the page relies on page 0
        // staying current until the release is sent.
        const auto at = [&display](QPointF page) { return widgetPoint(display, page); };
        const auto send = [&](QEvent::Type type, QPointF point, Qt::MouseButton button, Qt::MouseButtons buttons,
                              Qt::KeyboardModifiers modifiers) {
            // sendEvent delivers at once and leaves ownership here, so the event can live on the
            // stack.
            QMouseEvent event(type, point, display.mapToGlobal(point), button, buttons, modifiers);
            QApplication::sendEvent(&display, &event);
        };
        send(QEvent::MouseButtonPress, at(from), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        // Four even steps, the last at `to` itself: from x 200 to 272.5 they fall at 218.125,
        // 236.25, 254.375 and 272.5. The release then adds no movement of its own.
        for (int i = 1; i <= 4; ++i)
            send(QEvent::MouseMove, at(from + (to - from) * (i / 4.0)), Qt::NoButton, Qt::LeftButton, during);
        // The release has its own modifiers because move or copy is decided by the keys held at
        // this moment, not by those held during the steps.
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
    // `moved` is `to` less the press at (200, 100). With shift the larger part stays and the other
    // drops to 0: 30 against 10 keeps x. At 10 against 10 the vertical part wins the tie.
    const Row rows[] = {
        {"plain", {272.5, 120}, {}, {72.5, 20}},
        {"shift, 30 right and 10 up: right only", {230, 110}, Qt::ShiftModifier, {30, 0}},
        {"shift, 10 and 10: up only", {210, 110}, Qt::ShiftModifier, {0, 10}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        auto one = textBox(QRectF(150.1, 70.3, 100.7, 60.9));
        auto view = show({one});
        JXFolivoDocDisplay &display = *view->docDisplay();
        display.select({one});
        const Points before = pointsOf(*one);
        drag(display, {200, 100}, row.to, row.modifiers, row.modifiers);
        Points expected = before;
        for (QPointF &p : expected)
            p += row.moved;
        const Points after = pointsOf(*one);
        // The offset has gone through the widget mapping and back, so rounding is allowed for
        // here.
        for (size_t i = 0; i < after.size(); ++i) {
            EXPECT_NEAR(after[i].x(), expected[i].x(), 1e-9);
            EXPECT_NEAR(after[i].y(), expected[i].y(), 1e-9);
        }
        EXPECT_EQ(display.undoManager().undoActionName(), QStringLiteral("Move"));
        EXPECT_EQ(m_document->changeCount(), 1);
        display.undoManager().undo();
        EXPECT_EQ(pointsOf(*one), before);
        EXPECT_EQ(m_document->changeCount(), 0);
        // With nothing left to undo, the four mouse moves and the release are shown to have made a
        // single step.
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
    // An assertion that stops the test, since the copy is read at index 1 below. The copy comes
    // after the original, which keeps its points; the copy sits 40 further right, at 150 + 40 =
    // 190.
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

TEST_F(JXFolivoDocMouseTest, HandlesScaleFromTheOppositeCornerOrTheCentreAndUndoExactly)
{
    // The top-right handle of a 100 x 50 box at (100, 100) starts at (200, 150).
    struct Row {
        const char *what;
        QPointF to;
        Qt::KeyboardModifiers modifiers;
        QRectF bounds;
    };
    // The fixed corner is (100, 100), the handle 100 and 50 away from it. Dragged to (300, 200) it
    // is 200 and 100 away, a factor of 2 both ways. With shift the 100 across outweighs the 10
    // down, so the height stays 50. With ctrl the centre (150, 125) is fixed: the handle goes from
    // (50, 25) to (100, 50) away, again a factor of 2, and the box spreads to both sides.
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
    // Set before the view is made; the ASSERT below checks that the view took it up, as without it
    // page 1 would not lie under page 0.
    KVDefaults::standardUserDefaults().setObject(QStringLiteral("continuousScrolling"), true);
    for (const bool alt : {false, true}) {
        SCOPED_TRACE(alt ? "Alt copies" : "moves");
        auto one = textBox(QRectF(100, 20, 50, 30));
        auto view = show({one}, 2);
        JXFolivoDocDisplay &display = *view->docDisplay();
        ASSERT_TRUE(display.continuousScrolling());
        display.select({one});
        const Points before = pointsOf(*one);
        // Page 1 lies below page 0: 60 below page 0's bottom edge is inside page 1.
        const Qt::KeyboardModifiers modifiers = alt ? Qt::AltModifier : Qt::NoModifier;
        // The box is grabbed at its middle and carried down by 35 + 60 = 95.
        drag(display, {125, 35}, {125, -60}, modifiers, modifiers);
        JXFolivoPage &first = *m_document->pages()[0];
        JXFolivoPage &second = *m_document->pages()[1];
        EXPECT_EQ(display.startingPageInView(), 1);
        ASSERT_EQ(second.imprints().size(), 1u);
        EXPECT_EQ(first.imprints().size(), alt ? 1u : 0u);
        const QRectF landed = second.imprints()[0]->bounds();
        const QPointF offset =
            display.framing().viewRectForPageNo(0).topLeft() - display.framing().viewRectForPageNo(1).topLeft();
        // The box's corner in page 0's points is (100, -75); adding the difference of the two page
        // origins restates it in page 1's points. Were page 1's origin 800 lower, it would land at
        // y 725.
        EXPECT_EQ(landed.topLeft(), QPointF(100, 20 - 95) + offset);
        EXPECT_EQ(display.undoManager().undoActionName(), alt ? QStringLiteral("Duplicate") : QStringLiteral("Move"));
        display.undoManager().undo();
        EXPECT_EQ(second.imprints().size(), 0u);
        ASSERT_EQ(first.imprints().size(), 1u);
        EXPECT_EQ(pointsOf(*first.imprints()[0]), before);
        EXPECT_EQ(m_document->changeCount(), 0);
        // Taking the imprint off one page and putting it on the other must come back with one
        // undo, in the move as in the copy.
        EXPECT_FALSE(display.undoManager().canUndo());
    }
}

TEST_F(JXFolivoDocMouseTest, ALineEndDragsAloneAndAShiftBandIsSquare)
{
    auto line = textBox(QRectF(100, 100, 100, 50));
    const QPointF ends[2] = {{100, 100}, {200, 150}};
    // Two points in place of the rectangle's make this a line, and its handles are then its ends.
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
    // The events are sent by hand because drag() would release before the band could be read. The
    // pointer goes 60 across and 20 up; the larger distance gives both sides, hence 60 by 60.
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
    auto flat = textBox(QRectF(100, 100, 0, 50));
    auto other = textBox(QRectF(300, 100, 100, 50));
    auto view = show({flat, other});
    JXFolivoDocDisplay &display = *view->docDisplay();
    display.select({flat, other});
    // Up, the handle goes from 50 to 100 above the fixed corner, a factor of 2, so the other box
    // grows from 50 to 100 high. Across it would be 10 over 0, which gives no factor, so the 10 is
    // ignored and the widths stay 100 and 0.
    drag(display, {100, 150}, {110, 200});
    EXPECT_EQ(other->bounds(), QRectF(300, 100, 100, 100));
    EXPECT_EQ(flat->bounds().width(), 0);
    display.undoManager().undo();
    EXPECT_EQ(other->bounds(), QRectF(300, 100, 100, 50));
    EXPECT_EQ(m_document->changeCount(), 0);
}
