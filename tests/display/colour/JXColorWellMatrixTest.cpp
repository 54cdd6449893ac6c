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
#include <QSignalSpy>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>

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

// Drags the dial's knob once around, and answers every value it sent.
std::set<int> dragAround(JXCircularAngleSlider &dial, Qt::KeyboardModifiers modifiers)
{
    std::set<int> values;
    QObject::connect(&dial, &QAbstractSlider::valueChanged, &dial, [&](int value) { values.insert(value); });
    const QPointF centre(dial.width() / 2.0, dial.height() / 2.0);
    auto at = [&](double degrees) {
        const double radians = degrees / 180 * std::numbers::pi;
        return centre + QPointF(std::sin(radians), -std::cos(radians)) * 12;
    };
    sendMouse(&dial, QEvent::MouseButtonPress, at(3), modifiers);
    EXPECT_EQ(dial.isSnapping(), modifiers == Qt::ShiftModifier);
    for (double degrees = 10; degrees < 360; degrees += 7)
        sendMouse(&dial, QEvent::MouseMove, at(degrees), modifiers);
    sendMouse(&dial, QEvent::MouseButtonRelease, at(357), modifiers);
    EXPECT_FALSE(dial.isSnapping());
    EXPECT_FALSE(dial.notchesVisible());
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

} // namespace
