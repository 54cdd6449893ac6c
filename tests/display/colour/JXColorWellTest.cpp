// Colour wells and the one colour panel: the fill, stroke and shadow well's states after each
// setter and the fill colour each answers, a disabled well's refusal, colours dragged between
// wells, and which well the panel's colour reaches.
#include "ColourTestSupport.h"
#include "JXColorWellFillStroke.h"
#include "JXColorWellGradientView.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QSignalSpy>

#include <functional>
#include <memory>

namespace {

class JXColorWellTest : public ColourPanelFixture { };

TEST_F(JXColorWellTest, EachSetterLeavesTheWellInOneOfItsThreeStates)
{
    JXColorWellGradientView editor;
    editor.resize(200, 40);
    using State = JXColorWellFillStroke::State;
    // The state and the kind of fill are checked apart because one state covers two kinds: a
    // gradient well answers Axial until setGradientStyle(1) makes it Radial. Rows with two calls
    // check that the later one wins, whatever the well held before.
    struct Row {
        const char *name;
        std::function<void(JXColorWellFillStroke &)> set;
        State state;
        int fillKind;
    } rows[] = {
        {"a colour", [](auto &w) { w.setColor(Qt::red); }, State::PlainColorState, JXFillColor::Solid},
        {"no colour", [](auto &w) { w.setNoColor(true); }, State::NoColorState, JXFillColor::None},
        {"a gradient", [&](auto &w) { w.setGradient(&editor); }, State::GradientState, JXFillColor::Axial},
        {"no colour, then a gradient", [&](auto &w) { w.setNoColor(true); w.setGradient(&editor); }, State::GradientState,
         JXFillColor::Axial},
        {"a gradient, then a colour", [&](auto &w) { w.setGradient(&editor); w.setColor(Qt::blue); }, State::PlainColorState,
         JXFillColor::Solid},
        {"a gradient, then no colour", [&](auto &w) { w.setGradient(&editor); w.setNoColor(true); }, State::NoColorState,
         JXFillColor::None},
        {"a radial gradient", [&](auto &w) { w.setGradient(&editor); w.setGradientStyle(1); }, State::GradientState,
         JXFillColor::Radial},
        {"fill colour none", [](auto &w) { w.setFillColor(JXFillColor::fillColorNone()); }, State::NoColorState,
         JXFillColor::None},
        {"fill colour solid", [](auto &w) { w.setNoColor(true); w.setFillColor(JXFillColor(QColor(Qt::green))); },
         State::PlainColorState, JXFillColor::Solid},
        {"a gradient fill colour changes nothing",
         [](auto &w) {
             // Starts from no colour, so that a gradient taken by mistake would show in both the
             // state and the kind.
             w.setNoColor(true);
             w.setFillColor(JXFillColor::fillColorWithGradientRadial(JXColorRamp(), {0.5, 0.5}, {1, 1}));
         },
         State::NoColorState, JXFillColor::None},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A new well for each row, so nothing carries over from the row before; only the editor is
        // shared, and it outlives them all.
        JXColorWellFillStroke well;
        row.set(well);
        EXPECT_EQ(well.state(), row.state);
        EXPECT_EQ(well.fillColor().fillColorType(), row.fillKind);
    }
}

TEST_F(JXColorWellTest, AGradientWellAnswersTheEditorsRampAtItsAngle)
{
    JXColorWellGradientView editor;
    editor.resize(200, 40);
    JXColorRamp ramp;
    ramp.addColor(Qt::yellow, 0).addColor(Qt::red, 0.4f).addColor(Qt::blue, 1);
    editor.setColorRamp(ramp);
    JXColorWellFillStroke well;
    well.setGradient(&editor);
    well.setGradientAngle(45);
    const JXFillColor fill = well.fillColor();
    // Stops the test here if there is no ramp, since the next lines dereference it.
    ASSERT_TRUE(fill.colorRamp());
    EXPECT_EQ(fill.colorRamp()->numberOfColors(), 3);
    // Red at 0.4 can only come from the middle stop: yellow blended straight into blue would be a
    // dull mix there. So the well answers the editor's own stops, not just its ends.
    EXPECT_EQ(fill.colorRamp()->colorAtValue(0.4), QColor(Qt::red));
    // The angle comes back in the unit it was set in, 45 for 45, with no conversion on the way.
    EXPECT_FLOAT_EQ(fill.angle(), 45);
}

TEST_F(JXColorWellTest, APressedDisabledWellBeepsAndStaysInactive)
{
    QWidget parent;
    auto *well = new JXColorWellFillStroke(&parent);
    well->setGeometry(0, 0, 40, 40);
    QSignalSpy tabs(well, &JXColorWellFillStroke::tabSelected);
    // QWidget does not pass mouse events on to the handlers of a disabled widget, so the well has
    // to notice the press before that point in order to beep.
    well->setEnabled(false);
    clickAt(well, {20, 20});
    EXPECT_EQ(beeps, 1);
    EXPECT_FALSE(well->isActive());
    EXPECT_EQ(tabs.count(), 0);

    well->setEnabled(true);
    clickAt(well, {20, 20});
    // The counter runs on through the test, so this is still the one beep of the first click: the
    // enabled well added none. The single tabSelected below likewise belongs to the second click
    // alone.
    EXPECT_EQ(beeps, 1);
    EXPECT_TRUE(well->isActive());
    EXPECT_EQ(tabs.count(), 1);
}

TEST_F(JXColorWellTest, AColourDroppedOnAWellReachesOnlyThatWellAndSendsItsAction)
{
    QWidget parent;
    auto *source = new JXColorWellFillStroke(&parent);
    auto *target = new JXColorWellFillStroke(&parent);
    target->setTabView(JXColorWellFillStroke::StrokeRole);
    source->setColor(QColor(10, 200, 30));
    // Starting without a colour, the target has to change both its colour and its state for the
    // drop to count as taken.
    target->setNoColor(true);
    source->setGeometry(0, 0, 40, 40);
    target->setGeometry(50, 0, 40, 40);
    parent.show();
    QSignalSpy sourceActions(source, &JXColorWell::colorAction);
    QSignalSpy targetActions(target, &JXColorWell::colorAction);

    // No QDrag takes this data over, so the test owns it. The events below hold only a plain
    // pointer to it, and it must outlive them.
    std::unique_ptr<QMimeData> data(source->colorMimeData());
    EXPECT_TRUE(data->hasFormat(QStringLiteral("application/x-color")));
    // The application sends the drop only to the widget that took the drag's entry.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDragMoveEvent move(QPoint(6, 6), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    // Sent straight to the target, with no drag loop and no search for the widget under the
    // pointer, so this checks the well's handlers alone and runs on any platform.
    QDropEvent drop(QPointF(6, 6), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);

    EXPECT_EQ(target->color(), QColor(10, 200, 30));
    EXPECT_EQ(target->state(), JXColorWellFillStroke::PlainColorState);
    EXPECT_EQ(targetActions.count(), 1);
    EXPECT_EQ(sourceActions.count(), 0);
    // A drag copies the colour: the source keeps its own and, as nothing was set on it, sends no
    // action.
    EXPECT_EQ(source->color(), QColor(10, 200, 30));
}

TEST_F(JXColorWellTest, ThePanelsColourReachesTheActiveWellAloneOnce)
{
    JXColorWellFillStroke first, second;
    first.setColor(Qt::red);
    second.setColor(Qt::green);
    QSignalSpy firstActions(&first, &JXColorWell::colorAction);
    QSignalSpy secondActions(&second, &JXColorWell::colorAction);
    int extra = 0;
    // The receiver counts through a reference to a local, so it is only good for calls made while
    // this test runs.
    JXColorPanel::shared().setExtraReceiver([&](const QColor &) { ++extra; });

    first.activate(true);
    EXPECT_TRUE(JXColorPanel::shared().dialog()->isVisible());
    EXPECT_EQ(JXColorPanel::shared().dialog()->currentColor(), QColor(Qt::red));
    second.activate(true);
    // Activating shows the well's colour in the panel, which is no pick.
    EXPECT_FALSE(first.isActive());
    EXPECT_TRUE(second.isActive());
    EXPECT_EQ(JXColorPanel::shared().activeWell(), &second);
    // Neither the well that was left nor the one entered sent anything, and the second still has
    // its green: it did not take over the red the panel was showing for the first.
    EXPECT_EQ(firstActions.count() + secondActions.count(), 0);
    EXPECT_EQ(second.color(), QColor(Qt::green));

    pick(Qt::blue);
    EXPECT_EQ(second.color(), QColor(Qt::blue));
    EXPECT_EQ(secondActions.count(), 1);
    EXPECT_EQ(first.color(), QColor(Qt::red));
    EXPECT_EQ(firstActions.count(), 0);
    // The extra receiver gets the pick as well as the active well, not instead of it. A count of
    // exactly 1 also shows that the two activations before did not reach it.
    EXPECT_EQ(extra, 1);

    // Closing the panel leaves no well active; a colour then reaches the extra receiver alone.
    JXColorPanel::shared().dialog()->close();
    EXPECT_FALSE(second.isActive());
    EXPECT_EQ(JXColorPanel::shared().activeWell(), nullptr);
    pick(Qt::yellow);
    EXPECT_EQ(extra, 2);
    // Still the one action from the blue pick: the well that was active when the panel closed gets
    // nothing of the yellow.
    EXPECT_EQ(secondActions.count(), 1);
}

TEST_F(JXColorWellTest, AWellThatGoesLeavesThePanel)
{
    // Held by a pointer so that it can be destroyed at a chosen moment, while it is still the
    // panel's active well.
    auto well = std::make_unique<JXColorWellFillStroke>();
    well->activate(true);
    well.reset();
    EXPECT_EQ(JXColorPanel::shared().activeWell(), nullptr);
    // Nothing is left to compare after this pick; the test passes by getting through it. A panel
    // that had kept the old pointer would be setting a colour on a destroyed widget here.
    pick(Qt::magenta);
}

} // namespace
