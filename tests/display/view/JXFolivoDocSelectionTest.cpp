// The document view's selection: the widget-free rules (grid snap, units, labels, the page under
// a point, the rectangle's handles) in tables, then a shown view: clicks, toggles, bands, the
// notification, repaints of only the handle areas, undo of moves, added copies and golden
// images of handles and of a rectangle selection.
#include "JXDisplayTestSupport.h"
#include "JXFolivoDocDisplay.h"
#include "JXFolivoDocDrawing.h"
#include "JXFolivoDocScrollingView.h"
#include "JXFolivoDocument.h"
#include "JXFolivoImprint.h"
#include "JXFolivoPage.h"
#include "KVDefaults.h"
#include "KVNotificationCenter.h"
#include "KVPDFServices.h"
#include "KVUndoManager.h"
#include "support/ImageCompare.h"
#include "support/ImagerServices.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace JXFolivoDocDrawing;

namespace {


// Records the regions the view is asked to paint.
class PaintRecorder : public QObject {
public:
    // Paint events add to this region in the view's own pixels, so several partial repaints can be
    // checked together by subtracting the rectangles they were allowed to touch.
    QRegion painted;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent *>(event)->region();
        // False lets the event go on to the view, so it still paints as usual while being watched.
        return false;
    }
};

// Shared ground for the tests of a shown view. The document is kept in the fixture so that a test
// can change its pages after show() has returned the view; the view itself belongs to the test
// body and is gone before TearDown runs.
class JXFolivoDocSelectionTest : public testing::Test {
protected:
    // Defaults are reset on both sides of a test because they outlive it: the units test, for one,
    // leaves measurementUnits at 2, which would change the labels drawn by a later test.
    void SetUp() override { resetViewDefaults(); }
    void TearDown() override { resetViewDefaults(); }

    // One or more blank pages; the first holds `imprints`.
    std::unique_ptr<JXFolivoDocScrollingView> show(int pages, const JXImprintList &imprints, QSize size = {900, 1000})
    {
        // A second call replaces the fixture's document, so m_document refers to the view shown
        // last.
        m_document = documentWithImprints(pages, imprints);
        return showAtZoomOne(m_document, size);
    }

    // A press and release (or a drag) at page points, with modifiers carried by the events.
    static void mouse(JXFolivoDocDisplay &display, QPointF from, QPointF to, Qt::KeyboardModifiers modifiers = {})
    {
        // The point is moved by the top-left of the starting page's rectangle, then mapped to
        // pixels. This is worked out anew for each event, so a view that scrolls during a drag
        // still gets its events at the page points asked for.
        const auto at = [&display](QPointF page) {
            return display.framing()
                .viewToWidgetTransform(display.canvasOrigin())
                .map(page + display.framing().viewRectForPageNo(display.startingPageInView()).topLeft());
        };
        // sendEvent delivers before it returns, so a test can check the selection straight after
        // mouse(). As Qt expects, a move names no button of its own but reports the left one as
        // held, and the release reports none held.
        const auto send = [&](QEvent::Type type, QPointF point, Qt::MouseButton button, Qt::MouseButtons buttons) {
            QMouseEvent event(type, point, display.mapToGlobal(point), button, buttons, modifiers);
            QApplication::sendEvent(&display, &event);
        };
        send(QEvent::MouseButtonPress, at(from), Qt::LeftButton, Qt::LeftButton);
        // Equal points make a plain click without a move. Otherwise four moves go out at quarters
        // of the way, the last exactly on the end point: from (80, 60) to (301, 149) the first
        // lands on (135.25, 82.25).
        if (from != to)
            for (int i = 1; i <= 4; ++i)
                send(QEvent::MouseMove, at(from + (to - from) * (i / 4.0)), Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, at(to), Qt::LeftButton, Qt::NoButton);
    }

    std::shared_ptr<JXFolivoDocument> m_document;
    // Built with the fixture, so the services are in place before SetUp and before a document is
    // made.
    KVPDFServices::Installer m_services{imagerServices()};
};

using Imprints = JXFolivoDocDisplay::Imprints;

} // namespace

// ---- Rules ---------------------------------------------------------------------------------------

TEST(JXFolivoDocSelectionRules, GridSnapRoundsToTheNearestStepAndRefusesWhatWouldNotFit)
{
    // The rows fit adding half a step and cutting the fraction towards zero: 9/18 + 0.5 is 1 and
    // gives 18, 27/18 + 0.5 is 2 and gives 36, while -10/18 + 0.5 is about -0.06 and gives 0.
    // Negative values therefore turn over at a different place from positive ones, as -27.1 going
    // to -18 shows.
    struct Row {
        double in;
        float step;
        double out;
    } rows[] = {
        // clang-format off
        {8.9, 18, 0}, {9, 18, 18}, {27, 18, 36}, {-10, 18, 0}, {-27.1, 18, -18}, {100, 10, 100},
        {5, 0, 0},        // a step of 0 would divide by zero: the default 18 is used
        {10, -4, 18},     // so is a negative one
        {1e12, 18, 1e12}, {-1e12, 18, -1e12}, // a multiple beyond a 32-bit count: left alone
        // clang-format on
    };
    // The same number goes in as x and as y, so one row checks both axes.
    for (const Row &row : rows)
        EXPECT_EQ(gridSnap(QPointF(row.in, row.in), row.step), QPointF(row.out, row.out)) << row.in << " / " << row.step;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN is unequal to itself, so an equality check could not pass here; what matters is that it
    // comes through instead of turning into some grid line.
    EXPECT_TRUE(std::isnan(gridSnap(QPointF(nan, 0), 18).x()));
}

// An inch is 72 points or 25.4 mm, so one length serves all three units. Inches carry two
// decimals, the others one. In unitsFromDefault the first argument overrules the number: with
// false, even 1 gives points.
TEST(JXFolivoDocSelectionRules, UnitsFormatPointsInchesAndMillimetres)
{
    EXPECT_EQ(formatUnits(72, Units::Points), "72.0 pts");
    EXPECT_EQ(formatUnits(72, Units::Inches), "1.00 in");
    EXPECT_EQ(formatUnits(72, Units::Millimetres), "25.4 mm");
    EXPECT_EQ(unitsFromDefault(false, 1), Units::Points);
    EXPECT_EQ(unitsFromDefault(true, 0), Units::Points);
    EXPECT_EQ(unitsFromDefault(true, 1), Units::Inches);
    EXPECT_EQ(unitsFromDefault(true, 7), Units::Millimetres);
}

TEST(JXFolivoDocSelectionRules, ThePageUnderAPointIsTheOneHoldingItElseTheNearestCentre)
{
    // Two pages in a column, 100 high, 20 apart: centres at y 50 and 170.
    const std::vector<QRectF> pages{QRectF(0, 0, 100, 100), QRectF(0, 120, 100, 100)};
    // The gap runs from y 100 to 120. At 105 the centres are 55 and 65 away, so page 0 wins; at
    // 115 it is the other way round; at 110 both are 60 away. At 20000 the nearer centre is 19830
    // away, past the limit, and the answer falls back to page 0.
    struct Row {
        QPointF at;
        long page;
    } rows[] = {
        // clang-format off
        {{50, 50}, 0}, {{50, 150}, 1}, {{50, 105}, 0}, {{50, 115}, 1},
        {{50, 110}, 1},   // equally near both centres: the later page
        {{50, 20000}, 0}, // 10000 or more from every centre
        // clang-format on
    };
    for (const Row &row : rows)
        EXPECT_EQ(pageAtPointInColumn(row.at, pages), row.page) << row.at.y();
    // Without pages the answer is 0 as well, so a caller cannot take it as a sign that page 0
    // exists.
    EXPECT_EQ(pageAtPointInColumn({1, 1}, {}), 0);
}

TEST(JXFolivoDocSelectionRules, RectangleLabelsSitOutsideWhenTheyFitAndInsideOnlyWhenTheRectangleIsLargeEnough)
{
    // A made-up measure of 5 units a character and 10 a line keeps the expected places free of the
    // fonts installed on the machine.
    const auto measure = [](const QString &text) { return QSizeF(text.size() * 5.0, 10.0); };
    const QSizeF page(612, 792);
    // Far from every edge: four distances outside, then the width and the height inside.
    auto labels = selectionRectLabels(QRectF(100, 100, 200, 300), page, true, Units::Points, measure);
    // The order of the labels is fixed and the checks below index by it: distance above, below,
    // left and right, then width and height. The count is asserted first because those indexes
    // would otherwise run off the end.
    ASSERT_EQ(labels.size(), 6u);
    EXPECT_EQ(labels[0].text, QString::fromUtf8("\u2191 392.0 pts")); // 792 - 400
    // The label above starts on the rectangle's top edge, 100 + 300; the one below is 10 high and
    // so starts at 100 - 10.
    EXPECT_EQ(labels[0].rect.y(), 400);
    EXPECT_EQ(labels[1].text, QString::fromUtf8("\u2193 100.0 pts"));
    EXPECT_EQ(labels[1].rect.y(), 90);
    EXPECT_EQ(labels[2].rotation, 90);
    EXPECT_EQ(labels[2].origin.x(), 100);
    EXPECT_EQ(labels[3].rotation, -90);
    // The right edge is at 300, which leaves 612 - 300 = 312 to the page's edge.
    EXPECT_EQ(labels[3].text, QString::fromUtf8("\u2191 312.0 pts"));
    EXPECT_EQ(labels[4].text, QString::fromUtf8("\u2190200.0 pts\u2192"));
    EXPECT_EQ(labels[5].origin, QPointF(110, 100));

    // 4 units under the top edge: the top label moves inside, below the edge.
    labels = selectionRectLabels(QRectF(100, 100, 200, 688), page, true, Units::Inches, measure);
    // The top edge is at 788 and leaves 4 units to the page's edge, less than the label's 10, so
    // the label hangs down from the edge inside the rectangle.
    EXPECT_EQ(labels[0].rect.y(), 788 - 10);
    // A rectangle lower than the label cannot take it.
    labels = selectionRectLabels(QRectF(100, 783, 200, 5), page, true, Units::Points, measure);
    // With a label left out the indexes shift, so the missing one is looked for by what it shows.
    // The arrow alone would not do: the label on the right uses the same one, turned by -90.
    for (const MeasureLabel &label : labels)
        EXPECT_FALSE(label.text.startsWith(QChar(0x2191)) && label.rotation == 0) << label.text.toStdString();
    // Too narrow for its width label, too low for its height label; no distances asked.
    labels = selectionRectLabels(QRectF(100, 100, 20, 20), page, false, Units::Points, measure);
    // "20.0 pts" with its two arrows is 10 characters, 50 units by this measure, against a side of
    // 20. With the distances switched off nothing else remains.
    EXPECT_TRUE(labels.empty());
}

TEST(JXFolivoDocSelectionRules, TheRectanglesHandlesLeaveTheCornersToTheCornerSquares)
{
    // The numbering is a contract with hit testing and cursors: 0 and 1 are opposite corners, 2
    // and 3 the other two, 4 and 5 the edges of smallest and largest y, 6 and 7 those of smallest
    // and largest x. Corner squares are 10 wide and centred on the corner, so an edge strip starts
    // 5 in and is 10 shorter than its side, here 100 - 10 = 90.
    const auto handles = selectionRectHandles(QRectF(10, 20, 100, 50));
    EXPECT_EQ(handles[0], QRectF(5, 15, 10, 10));
    EXPECT_EQ(handles[1], QRectF(105, 65, 10, 10));
    EXPECT_EQ(handles[2], QRectF(105, 15, 10, 10));
    EXPECT_EQ(handles[3], QRectF(5, 65, 10, 10));
    EXPECT_EQ(handles[4], QRectF(15, 18, 90, 5));
    EXPECT_EQ(handles[5], QRectF(15, 68, 90, 5));
    EXPECT_EQ(handles[6], QRectF(8, 25, 5, 40));
    EXPECT_EQ(handles[7], QRectF(108, 25, 5, 40));
    // A side of 4 less the 10 for the corners would be -6; the strip's width stops at 0 rather
    // than turning negative.
    EXPECT_EQ(selectionRectHandles(QRectF(0, 0, 4, 4))[4].width(), 0);
}

// ---- The view ------------------------------------------------------------------------------------

TEST_F(JXFolivoDocSelectionTest, ClicksSelectTheTopmostToggleWithShiftOrCtrlAndHandlesWinOverHigherImprints)
{
    // The two overlap between 150 and 200 on both axes, and high, coming later in the list, lies
    // on top.
    auto low = box(QRectF(100, 100, 100, 100));
    auto high = box(QRectF(150, 150, 100, 100));
    auto view = show(1, {low, high});
    JXFolivoDocDisplay &display = *view->docDisplay();

    EXPECT_TRUE(display.selectItemAt({175, 175}, false));
    EXPECT_EQ(display.selection(), Imprints{high});
    EXPECT_FALSE(display.selectItemAt({400, 400}, true)); // toggling on nothing changes nothing
    EXPECT_EQ(display.selection(), Imprints{high});
    // The result tells whether an imprint was picked, not whether the selection changed: this
    // click answers false and still empties the selection, because it does not toggle.
    EXPECT_FALSE(display.selectItemAt({400, 400}, false));
    EXPECT_TRUE(display.selection().empty());

    // Through the mouse: ctrl and shift come with the events.
    mouse(display, {120, 120}, {120, 120});
    EXPECT_EQ(display.selection(), Imprints{low});
    mouse(display, {240, 240}, {240, 240}, Qt::ControlModifier);
    EXPECT_EQ(display.selection(), (Imprints{low, high}));
    mouse(display, {120, 120}, {120, 120}); // a plain click on a selected one keeps both
    EXPECT_EQ(display.selection(), (Imprints{low, high}));
    mouse(display, {120, 120}, {120, 120}, Qt::ShiftModifier);
    EXPECT_EQ(display.selection(), Imprints{high});

    // low's upper-right handle (200, 200) lies under high: the handle wins, nothing changes.
    display.select({low});
    // The point lies inside high, which spans 150 to 250, so without the handle's precedence this
    // click would select high. The handle counts because low is selected, and the view remembers
    // low as the imprint whose control point was hit.
    EXPECT_FALSE(display.selectItemAt({201, 199}, false));
    EXPECT_EQ(display.controlPointItem(), low);
    EXPECT_EQ(display.selection(), Imprints{low});
    // Locked imprints are never found.
    high->setLocked(true);
    display.selectNone();
    // Of the two imprints this point belongs to high alone, so the lock is what makes the click
    // find nothing.
    EXPECT_FALSE(display.selectItemAt({240, 240}, false));
    EXPECT_TRUE(display.selection().empty());
}

TEST_F(JXFolivoDocSelectionTest, ABandSelectsWhatItTouchesAndWithShiftTogglesWhatItCovers)
{
    auto left = box(QRectF(100, 100, 50, 50));
    auto right = box(QRectF(300, 100, 50, 50));
    auto far = box(QRectF(100, 500, 50, 50));
    auto view = show(1, {left, right, far});
    JXFolivoDocDisplay &display = *view->docDisplay();
    // The press has to start on empty page for a band to begin. right starts at x 300 and the band
    // ends at 301, so one unit of overlap is enough.
    mouse(display, {80, 60}, {301, 149}); // touches right's edge only
    EXPECT_EQ(display.selection(), (Imprints{left, right}));
    // The band is a passing thing and must not be left behind as a rectangle selection.
    EXPECT_FALSE(display.hasSelectionRect());
    // Shift makes the band square; drawn leftwards it stays clear of `right`.
    mouse(display, {160, 90}, {90, 560}, Qt::ShiftModifier);
    EXPECT_EQ(display.selection(), (Imprints{far, right}));
    mouse(display, {500, 700}, {520, 720}); // a band over nothing empties the selection
    EXPECT_TRUE(display.selection().empty());
}

TEST_F(JXFolivoDocSelectionTest, EveryChangeIsAnnouncedWithTheSelectionAndWithoutPagesWithNothing)
{
    auto one = box(QRectF(100, 100, 50, 50));
    auto view = show(1, {one});
    JXFolivoDocDisplay &display = *view->docDisplay();
    std::vector<QVariantMap> seen;
    // The callback holds seen by reference, so the vector has to be there for as long as notices
    // can arrive.
    KVObservation observation =
        KVNotificationCenter::defaultCenter().observe(JXFolivoDocDisplay::selectionChangedNotification(), &display,
                                                      [&seen](const KVNotification &n) { seen.push_back(n.userInfo); });
    display.selectItemAt({120, 120}, false);
    display.selectNone();
    // No event loop runs between the changes and this count, so a notice is out by the time the
    // call that caused it returns.
    ASSERT_EQ(seen.size(), 2u);
    const QVariantList first = seen[0].value(QStringLiteral("selection")).toList();
    ASSERT_EQ(first.size(), 1);
    // The list carries plain pointers that own nothing; a receiver that wants to keep an imprint
    // needs its own hold on it.
    EXPECT_EQ(first[0].value<JXFolivoImprint *>(), one.get());
    // Receivers meet two kinds of nothing. With pages the key is present and its list is empty;
    // for a document without pages the whole user info is empty, as the second half of the test
    // checks.
    EXPECT_TRUE(seen[1].contains(QStringLiteral("selection")));
    EXPECT_TRUE(seen[1].value(QStringLiteral("selection")).toList().isEmpty());

    auto empty = std::make_shared<JXFolivoDocument>();
    JXFolivoDocScrollingView bare(empty);
    std::vector<QVariantMap> bareSeen;
    KVObservation bareObservation =
        KVNotificationCenter::defaultCenter().observe(JXFolivoDocDisplay::selectionChangedNotification(), bare.docDisplay(),
                                                      [&bareSeen](const KVNotification &n) { bareSeen.push_back(n.userInfo); });
    bare.docDisplay()->selectNone();
    // The notice is sent although nothing was selected before the call.
    ASSERT_EQ(bareSeen.size(), 1u);
    EXPECT_TRUE(bareSeen[0].isEmpty());
}

TEST_F(JXFolivoDocSelectionTest, ASelectionChangeRepaintsOnlyTheOldAndNewHandleAreas)
{
    auto first = box(QRectF(100, 100, 50, 50));
    auto second = box(QRectF(300, 400, 60, 40));
    auto view = show(1, {first, second});
    JXFolivoDocDisplay &display = *view->docDisplay();
    display.select({first});
    // Lets the paints caused by showing the window and by the first selection pass before
    // recording starts; they would otherwise count as painted beyond the handles.
    QTest::qWait(100);
    std::vector<QRect> marked;
    display.setDirtyRectRecorder([&marked](const QRect &rect) { marked.push_back(rect); });
    PaintRecorder recorder;
    display.installEventFilter(&recorder);
    display.selectItemAt({320, 420}, false);
    QTest::qWait(100);
    display.removeEventFilter(&recorder);
    ASSERT_EQ(marked.size(), 2u);
    // Handles reach beyond the imprint's bounds by an amount that depends on the zoom, so the area
    // is asked of the imprint. toAlignedRect rounds outwards to whole pixels, and the view must
    // round the same way for the comparison to hold.
    const auto handles = [&display](const JXFolivoImprint &imprint) {
        return display.framing()
            .pageToWidgetTransform(0, display.canvasOrigin())
            .mapRect(imprint.selectionBoundsWithZoom(float(display.zoom())))
            .toAlignedRect();
    };
    EXPECT_EQ(marked[0], handles(*first));
    EXPECT_EQ(marked[1], handles(*second));
    // Guards the next check, which an empty region would pass without anything having been
    // painted.
    ASSERT_FALSE(recorder.painted.isEmpty());
    EXPECT_TRUE((recorder.painted - QRegion(marked[0]) - QRegion(marked[1])).isEmpty()) << "painted beyond the handles";
}

TEST_F(JXFolivoDocSelectionTest, UndoAndRedoOfAMoveGiveBackThePointsBitForBit)
{
    // Values such as 100.1 and 10.01 have no exact binary form, so adding a shift and subtracting
    // it again can miss the start by the last bits. That is why a move is undone from recorded
    // positions and not by the opposite shift.
    auto one = box(QRectF(100.1, 100.3, 50.7, 50.9));
    auto view = show(1, {one});
    JXFolivoDocDisplay &display = *view->docDisplay();
    display.select({one});
    const std::vector<QPointF> before(one->controlPoints().begin(), one->controlPoints().end());
    // The positions have to be taken before the transform and again after it, as both ends are
    // needed for the record below.
    const auto start = display.positionsOfSelection();
    display.transformSelection(QTransform::fromTranslate(10.01, -3.3));
    const auto moved = display.positionsOfSelection();
    const std::vector<QPointF> after(one->controlPoints().begin(), one->controlPoints().end());
    // The move's own record: applied once more (a no-op on the points), it registers the way back.
    display.repositionObjectsWith({one}, moved, start);
    // A count of 1 shows that transformSelection registered no step of its own; the step comes
    // from repositionObjectsWith, which takes the positions to apply and then those to return to.
    EXPECT_EQ(m_document->changeCount(), 1);
    display.undoManager().undo();
    EXPECT_EQ(std::vector<QPointF>(one->controlPoints().begin(), one->controlPoints().end()), before);
    EXPECT_EQ(m_document->changeCount(), 0);
    display.undoManager().redo();
    EXPECT_EQ(std::vector<QPointF>(one->controlPoints().begin(), one->controlPoints().end()), after);
    EXPECT_EQ(m_document->changeCount(), 1);
    display.undoManager().undo();
    EXPECT_EQ(display.positionsOfSelection(), start);

    // A transform step undoes by its inverse (a plain image settles on whole points after each).
    auto whole = box(QRectF(10, 10, 20, 20));
    m_document->pages()[0]->insertImprint(whole, 1);
    // The transform handed in is the one to be reversed: a shift by -20 moves the point from 10 to
    // 30. Undoing that brings it back to 10.
    display.transformObjectsWith(QTransform::fromTranslate(-20, 0), {whole});
    EXPECT_EQ(whole->controlPoints()[0], QPointF(30, 10));
    EXPECT_EQ(display.selection(), Imprints{whole});
    display.undoManager().undo();
    EXPECT_EQ(whole->controlPoints()[0], QPointF(10, 10));
}

TEST_F(JXFolivoDocSelectionTest, CopiesStepAwayFromEqualImprintsAndAZeroHeightTextBoxStillLands)
{
    auto original = box(QRectF(100, 500, 40, 30));
    auto text = textBoxStandIn(QRectF(300, 500, 80, 20));
    auto flat = textBoxStandIn(QRectF(300, 200, 80, 0));
    auto view = show(1, {original, text, flat});
    JXFolivoDocDisplay &display = *view->docDisplay();
    for (int i = 1; i <= 3; ++i) {
        auto copy = original->copy();
        auto textCopy = text->copy();
        display.addItems({copy, textCopy});
        // Each add its own undo step, as separate user actions are.
        QCoreApplication::processEvents();
        // A fresh copy lies exactly on its original, so it steps 8 right and 8 down until no equal
        // imprint is there. The third passes the original and two earlier copies and ends at (124,
        // 476).
        EXPECT_EQ(copy->bounds().topLeft(), QPointF(100 + 8 * i, 500 - 8 * i)) << i;
        // Text boxes go straight down by their own height instead, here 20 a step.
        EXPECT_EQ(textCopy->bounds().topLeft(), QPointF(300, 500 - 20 * i)) << i;
        EXPECT_EQ(display.selection(), (Imprints{copy, textCopy}));
    }
    auto flatCopy = flat->copy();
    display.addItems({flatCopy});
    QCoreApplication::processEvents();
    EXPECT_EQ(flatCopy->page(), m_document->pages()[0].get());
    // A step as high as the box would be 0 here and would not get it clear of its original, so
    // some lower place is all that is asked.
    EXPECT_LT(flatCopy->bounds().y(), 200);
    // Three to begin with, two from each of three rounds and the flat copy make 10.
    EXPECT_EQ(m_document->pages()[0]->imprints().size(), 10u);
    // One undo takes the last one off again.
    display.undoManager().undo();
    EXPECT_EQ(m_document->pages()[0]->imprints().size(), 9u);
    EXPECT_EQ(flatCopy->page(), nullptr);
}

TEST_F(JXFolivoDocSelectionTest, PastedImprintsAlignOnTheGridOnlyWhileSnappingIsOn)
{
    auto a = box(QRectF(10, 100, 20, 20));
    auto b = box(QRectF(40, 80, 20, 20));
    auto view = show(1, {});
    JXFolivoDocDisplay &display = *view->docDisplay();
    display.testGridTopmostItem({a, b});
    EXPECT_EQ(a->bounds().topLeft(), QPointF(10, 100));
    display.setSnapToGrid(true);
    display.testGridTopmostItem({a, b});
    // a's top-left (10, 120) lands on (18, 126); b moves with it.
    EXPECT_EQ(a->bounds().topLeft(), QPointF(18, 106));
    EXPECT_EQ(b->bounds().topLeft(), QPointF(48, 86));
    auto below = box(QRectF(0, -50, 10, 10));
    display.testGridTopmostItem({below});
    // This one lies wholly under the page's lower edge, its top at -40, and stays put although
    // snapping is on.
    EXPECT_EQ(below->bounds().topLeft(), QPointF(0, -50));
}

TEST_F(JXFolivoDocSelectionTest, ThePageUnderAPointFollowsTheMode)
{
    auto view = show(3, {});
    JXFolivoDocDisplay &display = *view->docDisplay();
    display.gotoPageNo(1);
    QTest::qWait(50);
    const QRectF second = display.framing().viewRectForPageNo(1);
    EXPECT_EQ(display.selectedPageAtPoint(second.center() + QPointF(0, 5000)), 1); // single page: the current
    display.continuousScrolling(nullptr);
    QTest::qWait(50);
    // The rectangles are read after the switch, since the pages are laid out anew in the other
    // mode.
    const QRectF first = display.framing().viewRectForPageNo(0);
    const QRectF third = display.framing().viewRectForPageNo(2);
    EXPECT_EQ(display.selectedPageAtPoint(first.center()), 0);
    EXPECT_EQ(display.selectedPageAtPoint(third.center()), 2);
    display.continuousScrolling(nullptr);
}

TEST_F(JXFolivoDocSelectionTest, TheCursorListAnswersTheRectanglesHandlesAndTheImprintsResizeSquares)
{
    auto one = box(QRectF(100, 100, 100, 100));
    auto view = show(1, {one});
    JXFolivoDocDisplay &display = *view->docDisplay();
    display.select({one});
    // This is a reference to the view's own list, so it is read before the selection changes
    // below.
    const auto &imprintRects = display.cursorRects();
    ASSERT_EQ(imprintRects.size(), 4u);
    // -1 marks an entry that is not one of the selection rectangle's handles; the filter further
    // down relies on it.
    EXPECT_EQ(imprintRects[0].handle, -1);
    display.selectNone();
    display.setToolItemTag(4);
    display.setSelectionRect(QRectF(100, 100, 200, 100));
    // Under the handles lie the marquee over the view and the grab over the rectangle.
    std::vector<JXFolivoDocDisplay::CursorRect> rects;
    for (const auto &c : display.cursorRects())
        if (c.handle >= 0)
            rects.push_back(c);
    ASSERT_EQ(rects.size(), 8u);
    // Ties two things together: the list that sets the cursor and the hit test that starts a
    // resize must agree on the number of a handle, or the cursor would promise another resize than
    // the one done.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(display.selectionRectHandleAt(rects[size_t(i)].rect.center()), i) << i;
    // The lower-left corner of the rectangle, in widget pixels, is handle 0.
    const QPointF lowerLeft = display.framing().pageToWidgetTransform(0, display.canvasOrigin()).map(QPointF(100, 100));
    EXPECT_EQ(display.selectionRectHandleAt(lowerLeft), 0);
    EXPECT_EQ(rects[4].cursor, APNSCursor::ResizeUpDown);
    // With something selected (an image being cropped) the rectangle is cut to its bounds.
    display.select({one});
    // The rectangle is 200 wide and the imprint covers its left 100. With the other tool below,
    // the same rectangle and selection come back uncut.
    EXPECT_EQ(display.selectedRectIntersect(), QRectF(100, 100, 100, 100));
    display.setToolItemTag(1);
    EXPECT_EQ(display.selectedRectIntersect(), QRectF(100, 100, 200, 100));
}

// ---- Golden images -------------------------------------------------------------------------------

namespace {
// The view's grab against tests/data/golden/NAME.png, within 1 % mean difference; with
// FOLIVO_UPDATE_GOLDEN set the grab becomes the golden image.
void expectGolden(const QImage &grab, const QString &name)
{
    const QString path = testDataDir() + QStringLiteral("/golden/") + name + QStringLiteral(".png");
    // In update mode the image is saved and then read back, so the checks below still run against
    // the file just written. An ASSERT ends just this helper; the calling test goes on to its next
    // image.
    if (qEnvironmentVariableIsSet("FOLIVO_UPDATE_GOLDEN"))
        ASSERT_TRUE(grab.save(path));
    const QImage golden(path);
    ASSERT_FALSE(golden.isNull()) << path.toStdString();
    ASSERT_EQ(golden.size(), grab.size());
    EXPECT_LT(meanDifference(grab, golden, 0), 0.01 * 255) << name.toStdString();
}
} // namespace

TEST_F(JXFolivoDocSelectionTest, HandlesAtZoomOneAndThreeInKeyAndOtherWindows)
{
    // Near the page's middle, which a zoom keeps in the window's middle.
    auto one = box(QRectF(280, 380, 60, 40));
    auto view = show(1, {one}, QSize(900, 900));
    JXFolivoDocDisplay &display = *view->docDisplay();
    display.select({one});
    for (double zoom : {1.0, 3.0}) {
        display.setZoom(zoom);
        QTest::qWait(400);
        // Worked out after the zoom has settled, because the zoom moves and scales the pixels. The
        // 4 pixels of margin let paint that strays just outside the handles show in the
        // comparison.
        const QRectF handles = display.framing()
                                   .pageToWidgetTransform(0, display.canvasOrigin())
                                   .mapRect(one->selectionBoundsWithZoom(float(zoom)))
                                   .adjusted(-4, -4, 4, 4);
        for (bool key : {true, false}) {
            if (key) {
                view->activateWindow();
                QApplication::setActiveWindow(view.get());
            } else {
                QApplication::setActiveWindow(nullptr);
            }
            QTest::qWait(100);
            // A window system may be slow to change the active window or refuse it; without this
            // check the grab would be compared with the wrong golden image.
            ASSERT_EQ(display.isActiveWindow(), key);
            display.repaint();
            const QImage grab = display.grab(handles.toAlignedRect()).toImage();
            expectGolden(grab, QStringLiteral("selection-handles-z%1-%2").arg(int(zoom)).arg(key ? "key" : "other"));
        }
    }
}

TEST_F(JXFolivoDocSelectionTest, ARectangleSelectionDimsItsSurroundAndShowsFourDistancesInEachUnit)
{
    auto view = show(1, {}, QSize(700, 900));
    JXFolivoDocDisplay &display = *view->docDisplay();
    display.setZoom(1.0);
    QTest::qWait(300);
    display.setToolItemTag(4);
    display.setSelectionRect(QRectF(150, 300, 300, 200));
    // 50 units more than the rectangle on each side, so that the dimmed surround and the labels
    // outside are part of the image.
    const QRect area =
        display.framing().pageToWidgetTransform(0, display.canvasOrigin()).mapRect(QRectF(100, 250, 400, 300)).toAlignedRect();
    for (int units : {0, 1, 2}) {
        // The unit is changed in the stored defaults and not through the view, so the repaint has
        // to pick it up from there.
        KVDefaults::standardUserDefaults().setObject(QStringLiteral("measurementUnits"), units);
        display.repaint();
        expectGolden(display.grab(area).toImage(), QStringLiteral("selection-rect-units%1").arg(units));
    }
    display.setToolItemTag(1);
}

TEST_F(JXFolivoDocSelectionTest, TheSelectionLeavesWithItsImprintAndWithItsPage)
{
    auto kept = box(QRectF(100, 100, 50, 50));
    auto removed = box(QRectF(300, 100, 50, 50));
    auto view = show(2, {kept, removed});
    JXFolivoDocDisplay &display = *view->docDisplay();
    display.select({kept, removed});
    m_document->pages()[0]->removeImprint(removed);
    // The removal is given a turn of the event loop before the selection is read. It must take out
    // the removed imprint alone, while the change of page after it clears the rest.
    QCoreApplication::processEvents();
    EXPECT_EQ(display.selection(), Imprints{kept});
    display.gotoPageNo(1);
    EXPECT_TRUE(display.selection().empty());
}
