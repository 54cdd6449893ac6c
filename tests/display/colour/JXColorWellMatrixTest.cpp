// The colour matrix: a swatch and its well cut to 80 pixels, the well put back over its cell after
// a drawing pass, colours from the panel reaching the cell, rows taken out, and the angle dial's
// snapping while Shift alone is held.
#include "ColourTestSupport.h"
#include "JXCircularAngleSlider.h"
#include "JXColorWell.h"
#include "JXColorWellCell.h"
#include "JXColorWellMatrix.h"

#include <QCoreApplication>
#include <QImage>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>
#include <vector>

namespace {

class JXColorWellMatrixTest : public ColourPanelFixture { };

TEST_F(JXColorWellMatrixTest, ASwatchAndItsWellTakeTheLeftmostEightyOfAWideCell)
{
    JXColorWellMatrix matrix(1, QSize(120, 30));
    auto *cell = new JXColorWellCell(Qt::red);
    matrix.addRow({cell});
    matrix.resize(matrix.sizeHint());
    const QImage drawn = matrix.grab().toImage();
    EXPECT_EQ(drawn.pixelColor(40, 15), QColor(Qt::red));
    EXPECT_EQ(drawn.pixelColor(74, 15), QColor(Qt::red));
    EXPECT_NE(drawn.pixelColor(90, 15), QColor(Qt::red));
    EXPECT_NE(drawn.pixelColor(110, 15), QColor(Qt::red));

    clickAt(&matrix, {100, 15});
    ASSERT_NE(cell->colorWellButton(), nullptr);
    EXPECT_EQ(cell->colorWellButton()->geometry(), QRect(0, 0, 80, 30));
    EXPECT_TRUE(cell->colorWellButton()->isActive());
    EXPECT_EQ(cell->colorWellButton()->color(), QColor(Qt::red));
}

TEST_F(JXColorWellMatrixTest, APanelColourBecomesTheCellsValueAndSendsItsActionOnce)
{
    JXColorWellMatrix matrix(2, QSize(60, 30));
    auto *left = new JXColorWellCell(Qt::red);
    auto *right = new JXColorWellCell(Qt::green);
    matrix.addRow({left, right});
    QSignalSpy leftActions(left, &JXColorWellCell::cellAction);
    QSignalSpy rightActions(right, &JXColorWellCell::cellAction);
    clickAt(&matrix, {70, 10});
    pick(Qt::blue);
    EXPECT_EQ(right->objectValue(), QColor(Qt::blue));
    EXPECT_EQ(rightActions.count(), 1);
    EXPECT_EQ(left->objectValue(), QColor(Qt::red));
    EXPECT_EQ(leftActions.count(), 0);
    // The value set from outside shows in the well.
    right->setObjectValue(Qt::yellow);
    EXPECT_EQ(right->colorWellButton()->color(), QColor(Qt::yellow));
}

TEST_F(JXColorWellMatrixTest, AWellOutOfPlaceIsMovedAfterTheDrawingPass)
{
    JXColorWellMatrix matrix(1, QSize(120, 30));
    auto *cell = new JXColorWellCell(Qt::red);
    matrix.addRow({new JXColorWellCell(Qt::green)});
    matrix.addRow({cell});
    matrix.resize(matrix.sizeHint());
    clickAt(&matrix, {10, 40});
    JXColorWell *well = cell->colorWellButton();
    ASSERT_NE(well, nullptr);
    EXPECT_EQ(well->geometry(), QRect(0, 30, 80, 30));

    matrix.removeRow(0);
    (void)matrix.grab();
    EXPECT_EQ(well->geometry(), QRect(0, 30, 80, 30));
    QCoreApplication::processEvents();
    EXPECT_EQ(well->geometry(), QRect(0, 0, 80, 30));

    matrix.removeRow(0);
    EXPECT_EQ(JXColorPanel::shared().activeWell(), nullptr);
    EXPECT_EQ(matrix.numberOfRows(), 0);
}

// Where the pointer is on `dial` to point at `degrees` (0 at the top, clockwise).
QPointF dialPointAt(const JXCircularAngleSlider &dial, double degrees)
{
    const QPointF centre(dial.width() / 2.0, dial.height() / 2.0);
    const double radians = degrees / 180 * std::numbers::pi;
    return centre + QPointF(std::sin(radians), -std::cos(radians)) * 12;
}

// Drags the dial's knob once around, and answers every value it sent.
std::set<int> dragAround(JXCircularAngleSlider &dial, Qt::KeyboardModifiers modifiers)
{
    std::set<int> values;
    const QMetaObject::Connection recording =
        QObject::connect(&dial, &QAbstractSlider::valueChanged, &dial, [&](int value) { values.insert(value); });
    sendMouse(&dial, QEvent::MouseButtonPress, dialPointAt(dial, 3), modifiers);
    EXPECT_EQ(dial.isSnapping(), modifiers == Qt::ShiftModifier);
    for (double degrees = 10; degrees < 360; degrees += 7)
        sendMouse(&dial, QEvent::MouseMove, dialPointAt(dial, degrees), modifiers);
    sendMouse(&dial, QEvent::MouseButtonRelease, dialPointAt(dial, 357), modifiers);
    EXPECT_FALSE(dial.isSnapping());
    EXPECT_FALSE(dial.notchesVisible());
    QObject::disconnect(recording);
    return values;
}

TEST_F(JXColorWellMatrixTest, ShiftDraggingTheAngleDialTakesOnlyItsEightDirections)
{
    JXColorWellMatrix matrix(1, QSize(40, 40));
    auto *dial = new JXCircularAngleSlider;
    matrix.addRow({dial});
    EXPECT_EQ(dial->minimum(), -180);
    EXPECT_EQ(dial->maximum(), 180);
    EXPECT_TRUE(dial->wrapping());

    const std::set<int> snapped = dragAround(*dial, Qt::ShiftModifier);
    EXPECT_GE(snapped.size(), 6u);
    for (int value : snapped)
        EXPECT_EQ(value % 45, 0) << value;

    const std::set<int> free = dragAround(*dial, Qt::NoModifier);
    EXPECT_GT(free.size(), 20u);
    EXPECT_TRUE(std::any_of(free.begin(), free.end(), [](int value) { return value % 45 != 0; }));

    // Shift with another key is no snapping.
    const std::set<int> withControl = dragAround(*dial, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_TRUE(std::any_of(withControl.begin(), withControl.end(), [](int value) { return value % 45 != 0; }));

    dial->setAngle(std::numbers::pi / 2);
    EXPECT_EQ(dial->value(), 90);
    EXPECT_DOUBLE_EQ(dial->angle(), std::numbers::pi / 2);
}

// Shift is followed through a drag: held from the middle of it (as a key press, or first seen in
// a move's modifiers) it snaps the dial at once and keeps it on the ticks; let go, the dial is
// free again from there.
TEST_F(JXColorWellMatrixTest, ShiftPressedOrLetGoDuringADragSnapsOrFreesTheDialFromThen)
{
    JXColorWellMatrix matrix(1, QSize(40, 40));
    auto *dial = new JXCircularAngleSlider;
    matrix.addRow({dial});
    matrix.show();
    std::vector<int> sentValues;
    QObject::connect(dial, &QAbstractSlider::valueChanged, dial, [&](int value) { sentValues.push_back(value); });
    auto moveTo = [&](double degrees, Qt::KeyboardModifiers modifiers) {
        sendMouse(dial, QEvent::MouseMove, dialPointAt(*dial, degrees), modifiers);
        return dial->value();
    };
    auto onTicks = [&](size_t from) {
        return std::all_of(sentValues.begin() + std::ptrdiff_t(from), sentValues.end(), [](int v) { return v % 45 == 0; });
    };

    sendMouse(dial, QEvent::MouseButtonPress, dialPointAt(*dial, 3), Qt::NoModifier);
    EXPECT_NE(moveTo(17, Qt::NoModifier) % 45, 0);
    EXPECT_FALSE(dial->notchesVisible());

    size_t from = sentValues.size();
    QTest::keyPress(dial, Qt::Key_Shift, Qt::ShiftModifier);
    EXPECT_TRUE(dial->isSnapping());
    EXPECT_TRUE(dial->notchesVisible());
    EXPECT_EQ(dial->value(), 0) << "17 degrees snaps to the nearest tick at once";
    for (double degrees = 24; degrees < 170; degrees += 7)
        moveTo(degrees, Qt::ShiftModifier);
    EXPECT_TRUE(onTicks(from));
    EXPECT_GE(std::set<int>(sentValues.begin() + std::ptrdiff_t(from), sentValues.end()).size(), 3u);

    QTest::keyRelease(dial, Qt::Key_Shift, Qt::NoModifier);
    EXPECT_FALSE(dial->isSnapping());
    EXPECT_FALSE(dial->notchesVisible());
    EXPECT_NEAR(moveTo(172, Qt::NoModifier), 172, 3);

    // Shift seen first in a move (its key went to another window), then gone from the next one.
    from = sentValues.size();
    EXPECT_EQ(moveTo(210, Qt::ShiftModifier), -135);
    EXPECT_TRUE(dial->isSnapping());
    EXPECT_TRUE(onTicks(from));
    EXPECT_NEAR(moveTo(250, Qt::NoModifier), -110, 3);
    EXPECT_FALSE(dial->isSnapping());

    // Shift pressed while Control is held is no snapping; nor is Shift once the button is up.
    QKeyEvent shiftWithControl(QEvent::KeyPress, Qt::Key_Shift, Qt::ControlModifier);
    QApplication::sendEvent(dial, &shiftWithControl);
    EXPECT_FALSE(dial->isSnapping());
    sendMouse(dial, QEvent::MouseButtonRelease, dialPointAt(*dial, 250), Qt::NoModifier);
    const int released = dial->value();
    EXPECT_NEAR(released, -110, 3);
    QTest::keyPress(dial, Qt::Key_Shift, Qt::ShiftModifier);
    EXPECT_FALSE(dial->isSnapping());
    EXPECT_EQ(dial->value(), released);
}

} // namespace
