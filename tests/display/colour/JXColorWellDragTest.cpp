// Colours dragged between wells through a real QDrag: pressed, moved past the drag distance, and
// let go over another well, whose drop gives it the colour and sends its action. The drag runs
// its own event loop until the release, so the moves and the release after the first move are
// queued before it starts.
//
// The offscreen platform ends every drag at once, with no drop; the minimal one runs Qt's own
// drag loop without a display. These tests run under it (tests/CMakeLists.txt, DRAG) and are
// skipped anywhere else.
#include "ColourTestSupport.h"
#include "JXColorWellCell.h"
#include "JXColorWellFillStroke.h"
#include "JXColorWellGradientView.h"
#include "JXColorWellMarker.h"
#include "JXColorWellMatrix.h"

#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWindow>

namespace {

class JXColorWellDragTest : public ColourPanelFixture {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("minimal"))
            GTEST_SKIP() << "a real drag needs the minimal platform; offscreen ends it unanswered";
        ColourPanelFixture::SetUp();
        window.resize(320, 140);
        source = new JXColorWellFillStroke(&window);
        source->setGeometry(0, 0, 40, 40);
        source->setColor(QColor(10, 200, 30));
        target = new JXColorWellFillStroke(&window);
        target->setTabView(JXColorWellFillStroke::StrokeRole);
        target->setGeometry(60, 0, 40, 40);
        target->setNoColor(true);
        editor = new JXColorWellGradientView(&window);
        editor->setGeometry(110, 0, 200, 40);
        editor->colorRamp();
        matrix = new JXColorWellMatrix(1, QSize(60, 30), &window);
        matrix->move(0, 60);
        cell = new JXColorWellCell(Qt::white);
        matrix->addRow({cell});
        matrix->resize(matrix->sizeHint());
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // Centre of `widget` in the window's coordinates.
    QPoint centreOf(const QWidget *widget) const { return widget->mapTo(&window, widget->rect().center()); }

    // Presses at `from`, moves past the drag distance (which starts the drag) and lets go at
    // `to`, all as the window system delivers them. Answers whether the release was delivered.
    bool dragColour(QPoint from, QPoint to)
    {
        QWindow *handle = window.windowHandle();
        QObject queue;
        bool released = false;
        // Each step is queued from the one before: the drag's loop runs them one at a time.
        QTimer::singleShot(10, &queue, [&] {
            QTest::mouseMove(handle, (from + to) / 2);
            QTimer::singleShot(10, &queue, [&] {
                QTest::mouseMove(handle, to);
                QTimer::singleShot(10, &queue, [&] {
                    QTest::mouseRelease(handle, Qt::LeftButton, {}, to);
                    released = true;
                });
            });
        });
        QTest::mousePress(handle, Qt::LeftButton, {}, from);
        QTest::mouseMove(handle, from + QPoint(QApplication::startDragDistance() + 2, 0));
        return QTest::qWaitFor([&] { return released; }, 3000);
    }

    QWidget window;
    JXColorWellFillStroke *source = nullptr;
    JXColorWellFillStroke *target = nullptr;
    JXColorWellGradientView *editor = nullptr;
    JXColorWellMatrix *matrix = nullptr;
    JXColorWellCell *cell = nullptr;
};

TEST_F(JXColorWellDragTest, AColourDraggedOntoAnotherWellReachesItAloneAndSendsItsActionOnce)
{
    QSignalSpy sourceActions(source, &JXColorWell::colorAction);
    QSignalSpy targetActions(target, &JXColorWell::colorAction);
    ASSERT_TRUE(dragColour(centreOf(source), centreOf(target)));

    EXPECT_EQ(target->color(), QColor(10, 200, 30));
    EXPECT_EQ(target->state(), JXColorWellFillStroke::PlainColorState);
    EXPECT_EQ(targetActions.count(), 1);
    EXPECT_EQ(sourceActions.count(), 0);
    EXPECT_EQ(source->color(), QColor(10, 200, 30));
    // A press that became a drag is no click: neither well was activated by it.
    EXPECT_FALSE(source->isActive());

    // Back onto the well it came from, nothing changes and nothing is sent.
    target->setColor(Qt::magenta);
    ASSERT_TRUE(dragColour(centreOf(target), centreOf(target) + QPoint(6, 6)));
    EXPECT_EQ(target->color(), QColor(Qt::magenta));
    EXPECT_EQ(targetActions.count(), 1);
}

TEST_F(JXColorWellDragTest, AMatrixCellsWellTakesADroppedColourAndAMarkerRefusesIt)
{
    // A cell becomes a well when pressed; that well takes drops like any other.
    clickAt(matrix, {20, 15});
    ASSERT_NE(cell->colorWellButton(), nullptr);
    // The panel that pressing opened is a window of its own: out of the way of the drops.
    JXColorPanel::shared().dialog()->hide();
    QSignalSpy cellActions(cell, &JXColorWellCell::cellAction);
    ASSERT_TRUE(dragColour(centreOf(source), centreOf(cell->colorWellButton())));
    EXPECT_EQ(cell->objectValue(), QColor(10, 200, 30));
    EXPECT_EQ(cellActions.count(), 1);

    // A marker is moved along the bar, not given colours by drops: its stop stays as it was.
    const QList<JXColorWellMarker *> markers = editor->markers();
    ASSERT_EQ(markers.size(), 2);
    const QColor before = markers.last()->color();
    QSignalSpy editorActions(editor, &JXColorWellGradientView::gradientChanged);
    ASSERT_TRUE(dragColour(centreOf(source), centreOf(markers.last())));
    EXPECT_EQ(markers.last()->color(), before);
    EXPECT_EQ(editorActions.count(), 0);
}

} // namespace
