// Making objects with the creation tools in a shown view, through real mouse events: click
// sizes, check box labels, Shift on lines and boxes, polygons closed by a double click in both
// event forms and by landing on the first vertex, freehand strokes joined by their timestamps,
// smoothed by pen and Ctrl and drawn live into small repaints, the strip's lock, and a document
// that refuses changes.
#include "JXDisplayTestSupport.h"
#include "JXFolivoAnnotationLine.h"
#include "JXFolivoAnnotationWidgetButton.h"
#include "JXFolivoDocDisplay.h"
#include "JXFolivoImprint.h"
#include "JXFolivoScribbleImprint.h"
#include "JXFolivoStrokeImprint.h"
#include "JXFolivoTextImprint.h"
#include "KVNotificationCenter.h"
#include "KVPDFImprint.h"
#include "KVPDFServices.h"
#include "KVUndoManager.h"
#include "document/JXDocumentTestSupport.h"
#include "support/ImagerServices.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTabletEvent>
#include <QTemporaryDir>
#include <QTest>

#include <utility>

#include <gtest/gtest.h>

namespace {

// The window's strip, locked or not, following the view's posts as the real strip does.
class Strip : public JXToolStrip {
public:
    // The view is held by reference, so a strip must go before its view. The tests make theirs as
    // locals and detach them with setToolStrip(nullptr) at the end, because the fixture's view
    // outlives them.
    Strip(JXFolivoDocDisplay &view, bool locked) : m_view(view), m_locked(locked)
    {
        m_observation = KVNotificationCenter::defaultCenter().observe(
            JXFolivoDocDisplay::toolbarToolsNotification(), this, [this](const KVNotification &n) {
                // An absent viewState converts to 0 here, so such a post would count as one for
                // group 0.
                const int group = n.userInfo.value("viewState").toInt();
                const bool only = n.userInfo.contains("menuStateOnly");
                // The item is stored before the view is called below, so selectedItemTag() already
                // answers with the new tag if the view asks during that call. A menuStateOnly post
                // stops after this line: it changes the remembered item of a group without making
                // that group the active one.
                m_items[group] = n.userInfo.value(only ? "menuStateOnly" : "menuState").toInt();
                if (!only && group != m_active) {
                    // Set before toolbarTools() so that a further post for the same group,
                    // arriving from inside that call, finds nothing to switch and does not call
                    // the view again.
                    m_active = group;
                    m_view.toolbarTools();
                }
            });
    }
    int currentFunction() const override { return m_active; }
    // A group without an entry gives -1 instead of inserting one, which operator[] would do.
    int selectedItemTag(int group) const override { return m_items.contains(group) ? m_items.at(group) : -1; }
    bool isLocked() const override { return m_locked; }
    // The strip's own address serves as the toolbar's identity, so it is non-null and differs
    // between strips alive at the same time.
    const void *toolbar() const override { return this; }

private:
    JXFolivoDocDisplay &m_view;
    bool m_locked;
    int m_active = 0;
    // Group to chosen item tag, filled in so that the groups have an answer before the first post.
    // The numbers are those passed to chooseTool(): {0, 1} is the select tool, {2, 20} text and
    // {3, 98} the scribble tool.
    std::map<int, int> m_items{{0, 1}, {2, 20}, {3, 98}, {4, 10}};
    KVObservation m_observation;
};

// Each test calls show() to get a fresh document and view, sends events in page coordinates
// through send(), stroke() or drag(), and then reads the result from the document with imprints().
// Tables of rows close the view with m_view.reset() after each row, which ends the life of the
// reference show() returned.
class JXFolivoDocCreateTest : public testing::Test {
protected:
    // Defaults are reset on both sides of a test, because one of them turns continuous scrolling
    // on and the setting would otherwise reach whatever runs next.
    void SetUp() override { resetViewDefaults(); }
    void TearDown() override { resetViewDefaults(); }

    JXFolivoDocDisplay &show(int pages = 1)
    {
        // The document starts with no imprints, so the counts in the tests are counts of what the
        // tools made.
        m_document = documentWithImprints(pages, {});
        m_view = showAtZoomOne(m_document, {900, 1000});
        return *m_view->docDisplay();
    }

    JXFolivoDocDisplay &display() { return *m_view->docDisplay(); }

    // On page m_onPage, or the current page while that is -1.
    QPointF at(QPointF page) const
    {
        // A page point becomes a view point by adding the corner of the page's rectangle, then a
        // widget point by the framing's transform. The point is added unscaled, which takes page
        // and view units to be equal. With y pointing up, topLeft() is the corner of smallest x
        // and y, hence the page's lower left.
        const JXFolivoDocDisplay &d = *m_view->docDisplay();
        // The current page can change while a test runs, since a press on another visible page
        // makes that one current. A test with two pages therefore fixes m_onPage instead of
        // leaving it at -1.
        const long pageNo = m_onPage >= 0 ? m_onPage : d.startingPageInView();
        return d.framing().viewToWidgetTransform(d.canvasOrigin()).map(page + d.framing().viewRectForPageNo(pageNo).topLeft());
    }

    // A stroke of the scribble tool: pressed at `from`, dragged in a zigzag 50 points along,
    // released; `time` stamps the press, the moves and the release follow it.
    void stroke(QPointF from, std::uint64_t time)
    {
        // With `time` 1000 the moves are stamped 1001 to 1010 and the release 1100. The gap to a
        // following stroke is counted from that release, so a second stroke at 2000 comes 0.9 s
        // later.
        send(QEvent::MouseButtonPress, from, time);
        for (int i = 1; i <= 10; ++i)
            send(QEvent::MouseMove, from + QPointF(5 * i, (i % 2) * 4), time + std::uint64_t(i));
        // The tenth move is even and so already ends at 50 across and 0 up; the release lands on
        // the same point and adds no distance.
        send(QEvent::MouseButtonRelease, from + QPointF(50, 0), time + 100);
        QCoreApplication::processEvents();
    }

    // One mouse event at page point `page`, stamped `time` ms.
    void send(QEvent::Type type, QPointF page, std::uint64_t time, Qt::KeyboardModifiers modifiers = {})
    {
        const QPointF w = at(page);
        // The left button counts as held for presses, double clicks and moves, which makes every
        // move part of a drag. A release reports no button held any more, and a move names no
        // button as its cause, as Qt does it.
        const bool down = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick || type == QEvent::MouseMove;
        QMouseEvent event(type, w, display().mapToGlobal(w), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          down ? Qt::LeftButton : Qt::NoButton, modifiers);
        // The stamp is set by hand so that gaps of about a second between strokes can be tested
        // without waiting for them.
        event.setTimestamp(time);
        // Delivery is direct and not queued: the view has handled the event when this returns, so
        // a test may look at the state between two events.
        QApplication::sendEvent(&display(), &event);
    }

    // A press at `from`, `steps` moves to `to` and a release there; the moves carry `during`, the
    // release `atRelease`. Stamped from `time` on, 10 ms apart.
    void drag(QPointF from, QPointF to, std::uint64_t time = 1000, Qt::KeyboardModifiers during = {},
              Qt::KeyboardModifiers atRelease = {}, int steps = 4)
    {
        // The press carries no modifiers, whatever `during` and `atRelease` say. With `steps` 0
        // the loop is skipped and the drag becomes a click, as long as `from` equals `to`.
        send(QEvent::MouseButtonPress, from, time);
        for (int i = 1; i <= steps; ++i)
            send(QEvent::MouseMove, from + (to - from) * (double(i) / steps), time + 10 * std::uint64_t(i), during);
        // With the default 4 steps from 1000 the moves are stamped 1010 to 1040 and the release
        // 1050.
        send(QEvent::MouseButtonRelease, to, time + 10 * std::uint64_t(steps + 1), atRelease);
        // Work the view has posted for later runs here, before the caller looks at the document.
        QCoreApplication::processEvents();
    }

    // Returns a copy of the list, so a caller can keep it or walk it while the document changes.
    // The page index is not checked. It reads the document alone and so still works after the view
    // is gone.
    std::vector<std::shared_ptr<JXFolivoImprint>> imprints(size_t page = 0) const
    {
        return m_document->pages()[page]->imprints();
    }

    long m_onPage = -1;
    std::shared_ptr<JXFolivoDocument> m_document;
    // Declared after the document so that the view is destroyed first.
    std::unique_ptr<JXFolivoDocScrollingView> m_view;
    // Built together with the fixture, so the services are installed before SetUp() and before any
    // document or view is made.
    KVPDFServices::Installer m_services{imagerServices()};
};

QRectF boxOf(const JXFolivoImprint &imprint) { return imprint.bounds(); }

// Tells a smoothed stroke from a plain one: smoothing puts Curve elements into the path, while an
// unsmoothed stroke has none.
bool hasCurve(const JXBezierPath &path)
{
    for (const auto &element : path.elements())
        if (element.type == JXBezierPath::ElementType::Curve)
            return true;
    return false;
}

TEST_F(JXFolivoDocCreateTest, ClicksMakeDefaultSizesAndChecksGetTheirLabel)
{
    struct Row {
        const char *what;
        int group, tag;
        QPointF from, to;  // equal for a click
        QSizeF size;       // of the first imprint made
        int count;         // imprints made
        double labelWidth; // of the second, when a label
    };
    // Sizes are in page units. The dragged check box is 120 wide in all: the box takes the drag's
    // height of 20 as its side, a gap of 4 follows, and the label gets the remaining 120 - 20 - 4
    // = 96. A clicked one has a 16 box, the same gap and an 80 label.
    const Row rows[] = {
        {"shape click: 96 x 16", 3, 100, {100, 500}, {100, 500}, {96, 16}, 1, 0},
        {"check box click: 16 x 16 and an 80-wide label", 4, 11, {100, 500}, {100, 500}, {16, 16}, 2, 80},
        {"radio click: likewise", 4, 12, {100, 500}, {100, 500}, {16, 16}, 2, 80},
        {"check box dragged 120 x 20: 20 x 20 and a 96-wide label", 4, 11, {100, 500}, {220, 480}, {20, 20}, 2, 96},
        {"submit click: 64 x 24", 4, 15, {100, 500}, {100, 500}, {64, 24}, 1, 0},
        {"combo box dragged", 4, 13, {100, 500}, {250, 470}, {150, 30}, 1, 0},
        {"shape dragged", 3, 101, {300, 300}, {200, 360}, {100, 60}, 1, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        JXFolivoDocDisplay &d = show();
        ASSERT_TRUE(d.chooseTool(row.group, row.tag));
        drag(row.from, row.to, 1000, {}, {}, row.from == row.to ? 0 : 4);
        const auto made = imprints();
        // Fatal on a wrong count, because made[0] and, for two, made[1] are read below.
        ASSERT_EQ(int(made.size()), row.count);
        const QRectF box = boxOf(*made[0]);
        EXPECT_NEAR(box.width(), row.size.width(), 1e-3);
        EXPECT_NEAR(box.height(), row.size.height(), 1e-3);
        // A click reaches right of and below the press (a submit button then grows upwards).
        EXPECT_NEAR(box.left(), std::min(row.from.x(), row.to.x()), 1e-3);
        // top() is the smaller y and so the lower edge on the page. Every click expects 500 - 16 =
        // 484, also for the submit button, whose 24 units then reach up to 508, above the press.
        // For a drag it is the lower of the two ends, 480 for the dragged check box.
        EXPECT_NEAR(box.top(), row.from == row.to ? row.from.y() - 16 : std::min(row.from.y(), row.to.y()), 1e-3);
        if (row.count == 2) {
            const QRectF label = boxOf(*made[1]);
            EXPECT_TRUE(dynamic_cast<JXFolivoTextImprint *>(made[1].get()));
            EXPECT_NEAR(label.left(), box.right() + 4, 1e-3);
            EXPECT_NEAR(label.width(), row.labelWidth, 1e-3);
        }
        // One undo step, the new objects selected, the select tool back.
        EXPECT_EQ(d.selection(), made);
        EXPECT_TRUE(d.paletteItemSelects());
        d.undoManager().undo();
        EXPECT_TRUE(imprints().empty());
        // The view goes before the next show() replaces the document it displays. From here on `d`
        // must not be used.
        m_view.reset();
    }
}

TEST_F(JXFolivoDocCreateTest, ATextClickFitsItsTextAndADragWrapsAtItsWidthWithTheEditorOpen)
{
    JXFolivoDocDisplay &d = show();
    ASSERT_TRUE(d.chooseTool(2, 20));
    drag({100, 500}, {100, 500}, 1000, {}, {}, 0);
    ASSERT_EQ(imprints().size(), 1u);
    auto clicked = std::dynamic_pointer_cast<JXFolivoTextImprint>(imprints()[0]);
    ASSERT_TRUE(clicked);
    EXPECT_TRUE(clicked->isEditing());
    // Sized to its one word, not left at 96.
    EXPECT_NE(float(clicked->bounds().width()), 96.0f);
    // A lower bound beside the check against 96, so that a width collapsed to nothing does not
    // pass as fitted.
    EXPECT_GT(clicked->bounds().width(), 4);

    // Chosen afresh for the second object, so the test does not depend on the text tool staying
    // chosen after the first.
    ASSERT_TRUE(d.chooseTool(2, 20));
    drag({100, 300}, {300, 260});
    ASSERT_EQ(imprints().size(), 2u);
    auto dragged = std::dynamic_pointer_cast<JXFolivoTextImprint>(imprints()[1]);
    ASSERT_TRUE(dragged);
    EXPECT_TRUE(dragged->isEditing());
    // The drag runs from x 100 to 300, and its 200 units stay as the wrapping width, whereas the
    // clicked text above takes its width from its content.
    EXPECT_EQ(dragged->wrap(), 1);
    EXPECT_NEAR(dragged->bounds().left(), 100, 1e-3);
    EXPECT_NEAR(dragged->bounds().width(), 200, 1e-3);
    EXPECT_EQ(d.selection(), std::vector<std::shared_ptr<JXFolivoImprint>>{dragged});
}

TEST_F(JXFolivoDocCreateTest, ShiftLevelsLinesWithin16AndSquaresBoxes)
{
    struct Row {
        const char *what;
        int tag;
        QPointF by;
        QPointF expectedEnd; // relative to the press
    };
    // A rise of 10 is under 16, so the line is levelled to the press's height. A rise of 30 is
    // over it and the line goes to 45 degrees, keeping its 100 across and taking 100 up as well. A
    // box takes its longer side, here 50, for both.
    const Row rows[] = {
        {"line 100 right, 10 up: level", 102, {100, 10}, {100, 0}},
        {"line 100 right, 30 up: 45 degrees", 102, {100, 30}, {100, 100}},
        {"box 50 right, 20 down: 50 x 50 below", 100, {50, -20}, {50, -50}},
    };
    const QPointF from(200, 400);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        show();
        ASSERT_TRUE(display().chooseTool(3, row.tag));
        // Shift is held for the moves and for the release, but not for the press.
        drag(from, from + row.by, 1000, Qt::ShiftModifier, Qt::ShiftModifier);
        ASSERT_EQ(imprints().size(), 1u);
        const std::shared_ptr<JXFolivoImprint> made = imprints()[0];
        // Read through a const reference to get the const overload of controlPoints(), which
        // cannot hand out points for changing.
        if (auto line = std::dynamic_pointer_cast<JXFolivoAnnotationLine>(made)) {
            EXPECT_EQ(std::as_const(*line).controlPoints()[0], from);
            EXPECT_EQ(std::as_const(*line).controlPoints()[1], from + row.expectedEnd);
        } else {
            const QRectF box = made->bounds();
            EXPECT_NEAR(box.width(), std::abs(row.expectedEnd.x()), 1e-3);
            EXPECT_NEAR(box.height(), std::abs(row.expectedEnd.y()), 1e-3);
            // The box grows downwards from the press, so its smaller y is 400 - 50 = 350 and not
            // the 380 where the pointer was released.
            EXPECT_NEAR(box.top(), from.y() + row.expectedEnd.y(), 1e-3);
        }
        m_view.reset();
    }
}

TEST_F(JXFolivoDocCreateTest, PolygonsCloseByDoubleClickInBothFormsAndOnTheFirstVertex)
{
    const QPointF a(100, 100), b(200, 100), c(200, 200), e(150, 260);
    struct Row {
        const char *what;
        int form; // 0 display server double click, 1 test library's, 2 a click on the first vertex
        int vertices;
    };
    // Three vertices are expected in every form, although the first two also click a fourth place,
    // `e`: the place of the closing double click does not count as a vertex.
    const Row rows[] = {
        {"display server: press, release, press, double click, release", 0, 3},
        {"test library: click, then a lone double-click event", 1, 3},
        {"a click within 2 units of the first vertex", 2, 3},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        show();
        ASSERT_TRUE(display().chooseTool(3, 99));
        std::uint64_t t = 1000;
        for (QPointF p : {a, b, c}) {
            // The clicks come a whole second apart, at 1000, 2000 and 3000, so that no two of them
            // pass for a double click.
            send(QEvent::MouseButtonPress, p, t);
            send(QEvent::MouseButtonRelease, p, t + 20);
            t += 1000;
        }
        EXPECT_TRUE(imprints().empty()) << "still open";
        // The open polygon is held by the view as its create item and is not on the page yet,
        // which is why the list above is still empty.
        ASSERT_TRUE(display().newCreateItem());
        if (row.form == 0) {
            send(QEvent::MouseButtonPress, e, t);
            send(QEvent::MouseButtonRelease, e, t + 20);
            // The second press and the double click carry the same stamp, as both stand for one
            // push of the button. The press alone must not leave an extra vertex or start a second
            // polygon.
            send(QEvent::MouseButtonPress, e, t + 150);
            send(QEvent::MouseButtonDblClick, e, t + 150);
            send(QEvent::MouseButtonRelease, e, t + 200);
        } else if (row.form == 1) {
            send(QEvent::MouseButtonPress, e, t);
            send(QEvent::MouseButtonRelease, e, t + 20);
            // No second press comes before this event, so the double click has to close the
            // polygon by itself.
            send(QEvent::MouseButtonDblClick, e, t + 520);
            send(QEvent::MouseButtonRelease, e, t + 540);
        } else {
            // Lands at (101.5, 99), off the first vertex by less than 2 in both directions, and
            // has to be drawn onto it.
            send(QEvent::MouseButtonPress, a + QPointF(1.5, -1), t);
            send(QEvent::MouseButtonRelease, a + QPointF(1.5, -1), t + 20);
        }
        QCoreApplication::processEvents();
        EXPECT_FALSE(display().newCreateItem());
        ASSERT_EQ(imprints().size(), 1u) << "one polygon, nothing more from the double click";
        auto polygon = std::dynamic_pointer_cast<JXFolivoStrokeImprint>(imprints()[0]);
        ASSERT_TRUE(polygon);
        EXPECT_FALSE(polygon->isBeingCreated());
        const JXBezierPath &path = *polygon->bezierPath();
        int lines = 0;
        for (const auto &element : path.elements())
            lines += element.type == JXBezierPath::ElementType::Line ? 1 : 0;
        EXPECT_EQ(path.elementTypeAt(0), JXBezierPath::ElementType::Move);
        // The Move gives the first vertex and each Line one more. Closed by a double click, the
        // path has 2 lines: 1 + 2 = 3. Closed on the first vertex, it has a third line back to
        // `a`, which is taken off again: 1 + 3 - 1 = 3.
        EXPECT_EQ(1 + lines - (row.form == 2 ? 1 : 0), row.vertices);
        if (row.form == 2)
            EXPECT_EQ(path.currentPoint(), a) << "the last vertex lands on the first";
        else
            EXPECT_EQ(path.elementTypeAt(path.elementCount() - 1), JXBezierPath::ElementType::Close);
        EXPECT_NEAR(polygon->bounds().left(), 100, 1.0);
        m_view.reset();
    }
}

TEST_F(JXFolivoDocCreateTest, StrokesJoinWithinASecondByTimestampAndDrawLiveIntoSmallRepaints)
{
    JXFolivoDocDisplay &d = show();
    // Locked: the scribble tool stays from stroke to stroke (choosing it again ends the joining).
    Strip strip(d, true);
    d.setToolStrip(&strip);
    std::vector<QRect> dirty;
    d.setDirtyRectRecorder([&dirty](const QRect &r) { dirty.push_back(r); });
    struct Row {
        const char *what;
        std::uint64_t gap; // from the first release to the second press
        size_t scribbles;
    };
    // The first release is stamped 1100, so the second press comes at 2000 or at 2100. A gap of
    // exactly 1000 ms already starts a new scribble.
    const Row rows[] = {{"0.9 s apart: one scribble", 900, 1}, {"1.0 s apart: two", 1000, 2}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_TRUE(d.chooseTool(3, 98));
        // On as the display server's platform has it.
        QCoreApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, true);
        send(QEvent::MouseButtonPress, {100, 100}, 1000);
        EXPECT_FALSE(QCoreApplication::testAttribute(Qt::AA_CompressHighFrequencyEvents)) << "every move counts";
        // Drops what the press repainted, so that the list below holds one rectangle for each of
        // the 30 moves.
        dirty.clear();
        // Neighbouring points are 4 across and 6 up or down apart. That leaves room for the line's
        // width inside the 16 x 16 area allowed below, while a repaint of the whole stroke, up to
        // 120 wide, would exceed it.
        for (int i = 1; i <= 30; ++i)
            send(QEvent::MouseMove, {100.0 + 4 * i, 100.0 + (i % 2) * 6}, 1000 + std::uint64_t(i));
        // Each move repaints its own segment's box, a few pixels across.
        ASSERT_EQ(dirty.size(), 30u);
        for (const QRect &r : dirty)
            EXPECT_LE(r.width() * r.height(), 16 * 16);
        send(QEvent::MouseButtonRelease, {220, 100}, 1100);
        EXPECT_TRUE(QCoreApplication::testAttribute(Qt::AA_CompressHighFrequencyEvents)) << "restored";
        EXPECT_TRUE(d.paletteItemIsScribbleTool());
        send(QEvent::MouseButtonPress, {100, 200}, 1100 + row.gap);
        for (int i = 1; i <= 10; ++i)
            send(QEvent::MouseMove, {100.0 + 5 * i, 200.0 + (i % 2) * 4}, 1100 + row.gap + std::uint64_t(i));
        send(QEvent::MouseButtonRelease, {150, 200}, 1200 + row.gap);
        QCoreApplication::processEvents();
        ASSERT_EQ(imprints().size(), row.scribbles);
        // Holds in both rows: the scribble just drawn or extended is the only one selected.
        EXPECT_EQ(d.selection().size(), 1u);
        // A joined scribble spans both strokes; a second one only its own.
        const QRectF last = imprints().back()->bounds();
        // The first stroke lies between y 100 and 106 and the second between 200 and 204. A lower
        // edge under 101 therefore shows that the first stroke is included, and one above 190 that
        // it is not.
        if (row.scribbles == 1)
            EXPECT_LT(last.top(), 101);
        else
            EXPECT_GT(last.top(), 190);
        EXPECT_GT(last.bottom(), 199);
        // Empties the page for the next row. The loop walks the copy that imprints() returns, so
        // deleting from the document does not disturb it.
        d.selectNone();
        for (const auto &imprint : imprints())
            d.deleteItems({imprint});
        ASSERT_TRUE(imprints().empty());
    }
    // The strip is a local and the view lives on in the fixture, so it is detached first. The
    // compression attribute belongs to the whole application and is switched off for the tests
    // after this one.
    d.setToolStrip(nullptr);
    QCoreApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, false);
}

TEST_F(JXFolivoDocCreateTest, AJoinedStrokeIsAnUndoStepOfItsOwn)
{
    JXFolivoDocDisplay &d = show();
    Strip strip(d, true);
    d.setToolStrip(&strip);
    ASSERT_TRUE(d.chooseTool(3, 98));
    struct Shape {
        std::vector<QPointF> points;
        QString path;
        QVariantMap record; // what a save writes of it
        bool operator==(const Shape &) const = default;
    };
    // Collects the shape in three forms, so that an undo which restored the points but left the
    // path or the saved record behind would show. The cast is unchecked: call it with stroke
    // imprints only. An imprint without a PDF record gives an empty map.
    const auto shapeOf = [](const std::shared_ptr<JXFolivoImprint> &imprint) {
        const auto points = std::as_const(*imprint).controlPoints();
        return Shape{{points.begin(), points.end()},
                     std::static_pointer_cast<JXFolivoStrokeImprint>(imprint)->pathString(),
                     imprint->pdfImprint() ? imprint->pdfImprint()->dictionary() : QVariantMap()};
    };
    stroke({100, 100}, 1000);
    ASSERT_EQ(imprints().size(), 1u);
    const std::shared_ptr<JXFolivoImprint> scribble = imprints().front();
    const Shape one = shapeOf(scribble);
    EXPECT_EQ(m_document->changeCount(), 1);
    stroke({100, 200}, 1100 + 900);
    // Compares the object itself, not just the count: joining extends the existing scribble
    // instead of putting a new one in its place.
    ASSERT_EQ(imprints(), JXImprintList{scribble});
    const Shape joined = shapeOf(scribble);
    ASSERT_NE(joined.points, one.points);
    EXPECT_EQ(m_document->changeCount(), 2);

    // Undo takes back the joined stroke alone, bit for bit; redo puts it back.
    d.undoManager().undo();
    EXPECT_EQ(imprints(), JXImprintList{scribble});
    EXPECT_EQ(shapeOf(scribble), one);
    // The change count follows the undo steps: 1 after the first stroke, 2 after the joined one,
    // and back to 1 here.
    EXPECT_EQ(m_document->changeCount(), 1);
    EXPECT_EQ(d.selection(), JXFolivoDocDisplay::Imprints{scribble});
    d.undoManager().redo();
    EXPECT_EQ(shapeOf(scribble), joined);
    EXPECT_EQ(m_document->changeCount(), 2);
    // A stroke after an undo or redo starts a scribble of its own.
    d.undoManager().undo();
    // The joined stroke was released at 2100, so this press comes only 0.9 s later and would join
    // by time alone. It is the undo before it that ends the joining.
    stroke({300, 300}, 3000);
    EXPECT_EQ(imprints().size(), 2u);
    EXPECT_EQ(shapeOf(scribble), one);
    // Two steps are left, this last stroke and the first one. Drawing after an undo has discarded
    // the joined stroke's redo, so these two undos empty the page.
    d.undoManager().undo();
    d.undoManager().undo();
    EXPECT_TRUE(imprints().empty());
    EXPECT_EQ(m_document->changeCount(), 0);
    d.setToolStrip(nullptr);
}

// A save reads the scribble back as a new object, the stroke it is; the joined stroke's step
// follows to it, and undo and redo give it the two shapes exactly.
TEST_F(JXFolivoDocCreateTest, AJoinedStrokeUndoesAndRedoesAfterASave)
{
    JXFolivoDocDisplay &d = show();
    Strip strip(d, true);
    d.setToolStrip(&strip);
    ASSERT_TRUE(d.chooseTool(3, 98));
    const auto pointsOf = [](const std::shared_ptr<JXFolivoImprint> &imprint) {
        const auto points = std::as_const(*imprint).controlPoints();
        return std::vector<QPointF>(points.begin(), points.end());
    };
    stroke({100, 100}, 1000);
    ASSERT_EQ(imprints().size(), 1u);
    const std::vector<QPointF> one = pointsOf(imprints().front());
    // Pressed at 2000, 0.9 s after the first release at 1100, and so joined. This leaves the undo
    // step that has to survive the save.
    stroke({100, 200}, 1100 + 900);
    ASSERT_EQ(imprints().size(), 1u);
    const std::vector<QPointF> joined = pointsOf(imprints().front());
    ASSERT_NE(joined, one);

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QString error;
    ASSERT_TRUE(
        m_document->writeToURL(folder.filePath(QStringLiteral("joined.pdf")), JXFolivoDocument::pdfTypeName(), &error, false))
        << error.toStdString();
    ASSERT_EQ(imprints().size(), 1u);
    // Fetched anew from the document, since pointers taken before the save may name an object the
    // page no longer holds.
    const std::shared_ptr<JXFolivoImprint> readBack = imprints().front();
    ASSERT_TRUE(std::dynamic_pointer_cast<JXFolivoStrokeImprint>(readBack));
    d.undoManager().undo();
    // The undo must reshape the object now on the page, not bring back the one from before the
    // save.
    EXPECT_EQ(imprints(), JXImprintList{readBack});
    EXPECT_EQ(pointsOf(readBack), one);
    d.undoManager().redo();
    EXPECT_EQ(pointsOf(readBack), joined);
    d.setToolStrip(nullptr);
}

TEST_F(JXFolivoDocCreateTest, MouseStrokesAreSmoothedUnlessCtrlAndPenStrokesOnlyWithCtrl)
{
    struct Row {
        const char *what;
        bool pen;
        Qt::KeyboardModifiers atRelease;
        bool smoothed;
    };
    // A stroke is smoothed when pen and Ctrl are both present or both absent; Ctrl turns the
    // device's usual behaviour round.
    const Row rows[] = {
        {"mouse", false, {}, true},
        {"mouse with Ctrl", false, Qt::ControlModifier, false},
        {"pen", true, {}, false},
        {"pen with Ctrl", true, Qt::ControlModifier, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        JXFolivoDocDisplay &d = show();
        ASSERT_TRUE(d.chooseTool(3, 98));
        send(QEvent::MouseButtonPress, {100, 100}, 1000);
        // A sine wave 20 units high gives the smoothing real bends to work on.
        for (int i = 1; i <= 20; ++i) {
            const QPointF p(100.0 + 6 * i, 100.0 + 20 * std::sin(i / 3.0));
            if (row.pen) {
                // The tablet's event comes first; the view leaves it for the mouse event made from it.
                const QPointF w = at(p);
                QTabletEvent tablet(QEvent::TabletMove, QPointingDevice::primaryPointingDevice(), w, d.mapToGlobal(w), 0.4, 0, 0,
                                    0, 0, 0, Qt::NoModifier, Qt::LeftButton, Qt::LeftButton);
                QApplication::sendEvent(&d, &tablet);
                // An accepted tablet event would tell Qt that no mouse event is wanted. The test
                // sends the matching mouse move itself, just below.
                EXPECT_FALSE(tablet.isAccepted());
            }
            send(QEvent::MouseMove, p, 1000 + std::uint64_t(i));
        }
        EXPECT_EQ(d.wasDrawnWithTablet(), row.pen);
        // Ctrl is passed with the release only, so that is the moment at which it has to be read.
        send(QEvent::MouseButtonRelease, {220, 100}, 1100, row.atRelease);
        ASSERT_EQ(imprints().size(), 1u);
        auto scribble = std::dynamic_pointer_cast<JXFolivoStrokeImprint>(imprints()[0]);
        ASSERT_TRUE(scribble);
        EXPECT_EQ(hasCurve(*scribble->bezierPath()), row.smoothed);
        m_view.reset();
    }
}

TEST_F(JXFolivoDocCreateTest, ALockedStripKeepsTheToolAndAPressWithoutAMoveMakesNoScribble)
{
    JXFolivoDocDisplay &d = show();
    Strip strip(d, true);
    d.setToolStrip(&strip);
    ASSERT_TRUE(d.chooseTool(3, 100));
    // The tool is chosen once for two drags; the second rectangle appears only if the lock has
    // kept the tool.
    drag({100, 100}, {150, 150});
    drag({200, 200}, {250, 260}, 3000);
    EXPECT_EQ(imprints().size(), 2u);
    EXPECT_TRUE(d.paletteItemIsShapeTool(100));
    ASSERT_TRUE(d.chooseTool(3, 98));
    send(QEvent::MouseButtonPress, {300, 300}, 5000);
    send(QEvent::MouseButtonRelease, {300, 300}, 5050);
    EXPECT_EQ(imprints().size(), 2u);
    // The press had begun a scribble. The release must drop it, and not leave it waiting as the
    // view's create item.
    EXPECT_FALSE(d.newCreateItem());
    d.setToolStrip(nullptr);
}

// A shape tool kept chosen leaves the shape it made selected but without handles, which would
// sit where the next shape starts; unlocked, the select tool comes back and shows them.
TEST_F(JXFolivoDocCreateTest, AShapeMadeWithALockedToolShowsNoHandles)
{
    for (const bool locked : {true, false}) {
        SCOPED_TRACE(locked ? "locked" : "unlocked");
        JXFolivoDocDisplay &d = show();
        Strip strip(d, locked);
        d.setToolStrip(&strip);
        ASSERT_TRUE(d.chooseTool(3, 100));
        drag({100, 100}, {250, 200});
        ASSERT_EQ(imprints().size(), 1u);
        ASSERT_EQ(d.selection().size(), 1u);
        d.repaint();
        const QImage selected = d.grab().toImage();
        d.selectNone();
        d.repaint();
        const QImage plain = d.grab().toImage();
        // The two pictures differ only by what the selection draws. Locked, they must be equal, as
        // no handles are shown; unlocked, they must differ.
        EXPECT_EQ(selected == plain, locked);
        d.setToolStrip(nullptr);
        m_view.reset();
    }
}

TEST_F(JXFolivoDocCreateTest, APressOnTheOtherVisiblePageCreatesThereAndFinishesAPolygonOnItsOwnPage)
{
    // Set before show() builds the view, so that both pages are laid out one below the other from
    // the start.
    KVDefaults::standardUserDefaults().setObject(QStringLiteral("continuousScrolling"), true);
    struct Row {
        const char *what;
        int tag;
        bool polygonFirst; // two vertices on page 0 before the press on page 1
    };
    const Row rows[] = {
        {"rectangle dragged on the lower page", 101, false},
        {"freehand stroke on the lower page", 98, false},
        {"a polygon open on the upper page, then a press on the lower", 99, true},
    };
    // Near the top of a 792-high page (y up), so that the lower page shows in the window.
    const QPointF from(100, 770), to(200, 730);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        JXFolivoDocDisplay &d = show(2);
        ASSERT_EQ(d.startingPageInView(), 0);
        ASSERT_TRUE(d.chooseTool(3, row.tag));
        std::uint64_t t = 1000;
        if (row.polygonFirst) {
            // Fixed to the upper page while its two vertices are placed, at 1000 and 2000; the
            // drag on the lower page then starts at 3000.
            m_onPage = 0;
            for (QPointF p : {QPointF(100, 500), QPointF(300, 500)}) {
                send(QEvent::MouseButtonPress, p, t);
                send(QEvent::MouseButtonRelease, p, t + 20);
                t += 1000;
            }
            ASSERT_TRUE(d.newCreateItem());
        }
        m_onPage = 1;
        // A precondition: both ends must lie inside the widget, or the drag would not stand for
        // one a user can make in this window.
        ASSERT_TRUE(d.rect().contains(at(from).toPoint()) && d.rect().contains(at(to).toPoint()));
        drag(from, to, t);
        // Back to following the current page, so that the next row starts like the first.
        m_onPage = -1;
        EXPECT_EQ(d.startingPageInView(), 1) << "the page pressed on is the one edited";
        EXPECT_FALSE(d.newCreateItem());
        if (row.polygonFirst) {
            // Finished where it was drawn, with its two vertices; the press added none on page 1.
            ASSERT_EQ(imprints(0).size(), 1u);
            auto polygon = std::dynamic_pointer_cast<JXFolivoStrokeImprint>(imprints(0)[0]);
            ASSERT_TRUE(polygon);
            EXPECT_FALSE(polygon->isBeingCreated());
            // Two vertices are enough for the polygon to be kept, whereas one alone is dropped, as
            // the test of strokes cut short shows.
            EXPECT_NEAR(polygon->bounds().left(), 100, 1.0);
            EXPECT_NEAR(polygon->bounds().right(), 300, 1.0);
            EXPECT_TRUE(imprints(1).empty());
        } else {
            EXPECT_TRUE(imprints(0).empty());
            ASSERT_EQ(imprints(1).size(), 1u);
            const QRectF box = imprints(1)[0]->bounds();
            // The tolerance of 2 leaves room for line width and smoothing, as the same check
            // serves the rectangle and the freehand stroke.
            EXPECT_NEAR(box.left(), 100, 2.0);
            EXPECT_NEAR(box.right(), 200, 2.0);
            EXPECT_NEAR(box.top(), 730, 2.0);
            EXPECT_NEAR(box.bottom(), 770, 2.0);
        }
        m_view.reset();
    }
    QCoreApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, false);
}

TEST_F(JXFolivoDocCreateTest, AStrokeCutShortRestoresMoveCompressionAndLeavesNothingInvisible)
{
    struct Row {
        const char *what;
        int tag;
        int moves;       // after the press; a polygon gets one click instead
        bool closeView;  // else a tool change ends it mid-stroke
        size_t imprints; // left on the page
    };
    const Row rows[] = {
        {"stroke ended by a tool change: kept", 98, 10, false, 1},
        {"press without a move ended by a tool change: nothing", 98, 0, false, 0},
        {"stroke of a view closed mid-stroke", 98, 10, true, 0},
        {"polygon of one vertex ended by a tool change: nothing", 99, 0, false, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        JXFolivoDocDisplay &d = show();
        ASSERT_TRUE(d.chooseTool(3, row.tag));
        // On as the display server's platform has it.
        QCoreApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, true);
        send(QEvent::MouseButtonPress, {100, 100}, 1000);
        // A polygon's vertex takes a whole click, while the scribble rows leave the button down,
        // so that the tool change or the closing comes in the middle of the stroke.
        if (row.tag == 99)
            send(QEvent::MouseButtonRelease, {100, 100}, 1020);
        for (int i = 1; i <= row.moves; ++i)
            send(QEvent::MouseMove, {100.0 + 4 * i, 100.0 + (i % 2) * 6}, 1000 + std::uint64_t(i));
        // Something must be under way in every row, also after a press without a move, or the
        // ending below would have nothing to end.
        ASSERT_TRUE(d.newCreateItem());
        if (row.closeView) {
            // Destroys the view with the button still down; `d` is dangling from here on. The
            // checks below use only the application and the document, and the second reset of the
            // empty pointer does nothing.
            m_view.reset();
        } else {
            ASSERT_TRUE(d.chooseTool(0, 1));
            EXPECT_FALSE(d.newCreateItem());
        }
        EXPECT_TRUE(QCoreApplication::testAttribute(Qt::AA_CompressHighFrequencyEvents)) << "restored";
        EXPECT_EQ(imprints().size(), row.imprints);
        m_view.reset();
    }
    QCoreApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, false);
}

TEST_F(JXFolivoDocCreateTest, ADocumentClosedToChangesRefusesCreationWithTheAlert)
{
    QTemporaryDir dir;
    const QString plain = writeFile(dir, QStringLiteral("plain.pdf"), PdfBuilder::withPages(1).build());
    const QString locked = dir.filePath(QStringLiteral("assembly-only.pdf"));
    // Makes a file with user password "u" and owner password "o" whose permissions allow page
    // assembly but no other changes. The qpdf tool has to be installed, or the test stops here.
    ASSERT_EQ(runTool(QStringLiteral("qpdf"), {QStringLiteral("--allow-weak-crypto"), QStringLiteral("--encrypt"),
                                               QStringLiteral("u"), QStringLiteral("o"), QStringLiteral("128"),
                                               QStringLiteral("--modify=assembly"), QStringLiteral("--"), plain, locked})
                  .exitCode,
              0);
    m_document = std::make_shared<JXFolivoDocument>();
    auto prompter = std::make_shared<JXScriptedPrompter>();
    // The answer is the user password, so the file's restrictions apply. The owner password would
    // open it with full rights.
    prompter->answers = {QStringLiteral("u")};
    m_document->setPrompter(prompter);
    ASSERT_TRUE(m_document->readFromFile(locked, JXFolivoDocument::pdfTypeName()));
    // The pages may arrive after readFromFile() has returned, so the test waits for them before it
    // relies on the document.
    ASSERT_TRUE(spinUntil([&] { return m_document->pageCount() > 0; }));
    ASSERT_FALSE(m_document->canModify());
    m_view = showAtZoomOne(m_document, {900, 1000});
    for (const auto &[group, tag] : std::vector<std::pair<int, int>>{{2, 20}, {3, 98}, {3, 99}, {4, 11}}) {
        SCOPED_TRACE(group * 100 + tag);
        ASSERT_TRUE(display().chooseTool(group, tag));
        // Counted before each drag, so that exactly one alert per attempt is required. The drag
        // sends a press, four moves and a release, and only one of these six events may raise it.
        const size_t alerts = prompter->alerts.size();
        drag({100, 100}, {200, 150});
        ASSERT_EQ(prompter->alerts.size(), alerts + 1);
        EXPECT_EQ(prompter->alerts.back().message, QStringLiteral("Document permissions do not allow this action."));
        EXPECT_TRUE(imprints().empty());
        EXPECT_FALSE(display().newCreateItem());
        EXPECT_EQ(m_document->changeCount(), 0);
    }
}

} // namespace
