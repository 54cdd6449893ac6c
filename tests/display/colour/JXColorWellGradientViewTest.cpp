// The gradient editor driven with the mouse: its first ramp, stops added by clicks under the
// bar, markers dragged along and off the strip, the sixteen-stop limit, ramps set from outside
// and the presets.
#include "ColourTestSupport.h"
#include "JXColorWellGradientView.h"
#include "JXColorWellMarker.h"

#include <QAction>
#include <QImage>
#include <QMenu>
#include <QSignalSpy>
#include <QToolButton>

namespace {

// The bar is centred, so 8 pixels are left on each side of it ((216 - 200) / 2) and a click at x
// stands for the value (x - 8) / 200. Below it is a strip 16 high, from y 24 to 40, and the y of
// 32 used throughout is its middle. Changing either size moves every position in these tests.
constexpr int kWidth = 216;  // a bar 200 wide
constexpr int kHeight = 40;  // a bar 24 high

class JXColorWellGradientViewTest : public ColourPanelFixture {
protected:
    void SetUp() override
    {
        ColourPanelFixture::SetUp();
        editor.resize(kWidth, kHeight);
        editor.show();
    }
    // Grabs the bar's rectangle alone, so a marker that appears in the strip below cannot make two
    // grabs differ.
    QImage barPixels() { return editor.grab(editor.gradientRect().toRect()).toImage(); }
    // Presses the marker, moves the pointer to `p` in the editor and, when asked, lets go there.
    void dragMarker(JXColorWellMarker *marker, QPointF p, bool release)
    {
        sendMouse(marker, QEvent::MouseButtonPress, {8, 8});
        // The event takes a position in the marker's own coordinates, and the marker moves as it
        // is dragged, so its place is read again for each event instead of being kept from the
        // press.
        sendMouse(marker, QEvent::MouseMove, p - QPointF(marker->pos()));
        if (release)
            sendMouse(marker, QEvent::MouseButtonRelease, p - QPointF(marker->pos()));
    }

    JXColorWellGradientView editor;
};

TEST_F(JXColorWellGradientViewTest, AFreshBarRunsFromWhiteOnTheLeftToBlackOnTheRight)
{
    const QImage bar = barPixels();
    // The samples are taken just inside the ends, so they are not quite white or black: on a 200
    // pixel bar pixel 1 comes to about 253 and pixel 197 to about 3. The bounds leave room for
    // that.
    EXPECT_GE(bar.pixelColor(1, bar.height() / 2).lightness(), 250);
    EXPECT_LT(bar.pixelColor(bar.width() - 3, bar.height() / 2).lightness(), 8);
    ASSERT_EQ(editor.markers().size(), 2);
    EXPECT_EQ(editor.markers()[0]->value(), 0);
    EXPECT_EQ(editor.markers()[1]->value(), 1);
    EXPECT_FALSE(editor.markers()[0]->isActive());
    EXPECT_FALSE(editor.markers()[1]->isActive());
}

TEST_F(JXColorWellGradientViewTest, AClickUnderTheMiddleAddsTheMiddleColourActiveAndTheBarStaysTheSame)
{
    const QImage before = barPixels();
    QSignalSpy actions(&editor, &JXColorWellGradientView::gradientChanged);
    clickAt(&editor, {108, 32});
    ASSERT_EQ(editor.markers().size(), 3);
    // Markers are listed in the order they were added, not by value: the new one at 0.5 comes
    // after those at 0 and 1.
    JXColorWellMarker *added = editor.markers()[2];
    EXPECT_FLOAT_EQ(added->value(), 0.5f);
    EXPECT_NEAR(added->color().redF(), 0.5, 0.01);
    EXPECT_TRUE(added->isActive());
    EXPECT_EQ(actions.count(), 1);
    // The new stop has the colour the ramp already had at that place, so both halves blend as the
    // whole did and the pixels match exactly.
    EXPECT_EQ(barPixels(), before);
    // Clicks on the bar itself or beside it add nothing.
    clickAt(&editor, {108, 10});
    // This one is level with the strip, but x 4 is left of the bar's start at 8.
    clickAt(&editor, {4, 32});
    EXPECT_EQ(editor.markers().size(), 3);
    EXPECT_EQ(actions.count(), 1);
}

TEST_F(JXColorWellGradientViewTest, AMarkerDraggedOffEachSideHidesAndLetGoThereLosesItsStop)
{
    // The sides do not have the same limits. One pixel past the left or top edge is already off,
    // while on the right a pointer 4 past the edge still holds its marker (see the next test), so
    // these rows go further out, 17 to the right and 9 below.
    struct Row {
        const char *name;
        QPointF off;
    } rows[] = {
        {"left of the editor", {-1, 32}},
        {"right of the editor", {kWidth + 17, 32}},
        {"below the strip", {100, kHeight + 9}},
        {"above the editor", {100, -1}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Set anew for each row, because the row before ended with the red stop removed. The spy
        // is made after it and counts only what the drags send.
        editor.setColorRamp(JXColorRamp().addColor(Qt::white, 0).addColor(Qt::red, 0.5f).addColor(Qt::black, 1));
        JXColorWellMarker *red = editor.markers()[1];
        QSignalSpy actions(&editor, &JXColorWellGradientView::gradientChanged);

        // Off and back again: it shows and keeps its stop.
        dragMarker(red, row.off, false);
        // While the button is held, an off marker only hides: its stop leaves the ramp, but the
        // marker must live on to receive the moves that may bring it back.
        EXPECT_TRUE(red->isMarkerHidden());
        EXPECT_EQ(editor.colorRamp().numberOfColors(), 2);
        sendMouse(red, QEvent::MouseMove, QPointF(100, 32) - QPointF(red->pos()));
        EXPECT_FALSE(red->isMarkerHidden());
        EXPECT_EQ(editor.colorRamp().numberOfColors(), 3);
        sendMouse(red, QEvent::MouseButtonRelease, QPointF(100, 32) - QPointF(red->pos()));
        EXPECT_EQ(editor.markers().size(), 3);
        EXPECT_TRUE(red->isActive());

        // Off and let go: the marker and its stop are gone.
        dragMarker(red, row.off, true);
        EXPECT_EQ(editor.markers().size(), 2);
        EXPECT_EQ(editor.colorRamp().numberOfColors(), 2);
        // With only white and black left, the middle is a grey, whose red and blue are equal. Were
        // the red stop still there, they would be 1 and 0.
        EXPECT_EQ(editor.colorRamp().colorAtValue(0.5).redF(), editor.colorRamp().colorAtValue(0.5).blueF());
        // Counts both drags together: two presses, three moves and two releases send three
        // actions.
        EXPECT_EQ(actions.count(), 3);
        EXPECT_EQ(JXColorPanel::shared().activeWell(), nullptr);
    }
}

TEST_F(JXColorWellGradientViewTest, MarkersStayWithinTheEditorAndAreActivatedOnlyWhenLetGo)
{
    (void)editor.colorRamp(); // the first build places the markers
    JXColorWellMarker *white = editor.markers()[0];
    sendMouse(white, QEvent::MouseButtonPress, {8, 8});
    EXPECT_FALSE(white->isActive());
    // x 220 is past the bar's end at 208, so the value is held at 1 and the marker, 16 wide, stops
    // at 200 with its right edge on the editor's. Going back, x 4 is held at 0 in the same way.
    sendMouse(white, QEvent::MouseMove, QPointF(kWidth + 4, 32) - QPointF(white->pos()));
    EXPECT_EQ(white->x(), kWidth - 16);
    EXPECT_FLOAT_EQ(white->value(), 1);
    sendMouse(white, QEvent::MouseMove, QPointF(4, 32) - QPointF(white->pos()));
    EXPECT_EQ(white->x(), 0);
    EXPECT_FLOAT_EQ(white->value(), 0);
    EXPECT_FALSE(white->isMarkerHidden());
    EXPECT_FALSE(white->isActive());
    sendMouse(white, QEvent::MouseButtonRelease, QPointF(4, 32) - QPointF(white->pos()));
    EXPECT_TRUE(white->isActive());
}

TEST_F(JXColorWellGradientViewTest, ASeventeenthStopIsRefusedWithABeep)
{
    JXColorRamp sixteen;
    for (int i = 0; i < 16; ++i)
        sixteen.addColor(QColor::fromHsv(i * 20, 255, 255), i / 15.0f);
    editor.setColorRamp(sixteen);
    QSignalSpy actions(&editor, &JXColorWellGradientView::gradientChanged);
    // x 50 is the value 0.21, a free place between the stops at 0.2 and 0.267, so only the number
    // of stops can be the reason for the refusal.
    clickAt(&editor, {50, 32});
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(editor.markers().size(), 16);
    EXPECT_EQ(actions.count(), 0);
    EXPECT_EQ(JXColorPanel::shared().activeWell(), nullptr);
}

TEST_F(JXColorWellGradientViewTest, ARampEqualToTheShownOneChangesNothingAndNoneRemovesAll)
{
    const JXColorRamp ramp(QStringLiteral("0,1,0,0,1,0.185,0.251,0,0.502,1,1,0,0,1,1"));
    editor.setColorRamp(ramp);
    const QList<JXColorWellMarker *> markers = editor.markers();
    ASSERT_EQ(markers.size(), 3);
    // Its stops are kept exactly, so the same ramp from a file is the one shown.
    EXPECT_TRUE(editor.colorRamp().isEqualTo(ramp));
    editor.setColorRamp(ramp);
    // The lists hold pointers, so equality means the very same markers were kept, not that equal
    // ones were built again.
    EXPECT_EQ(editor.markers(), markers);
    editor.setColorRamp(std::nullopt);
    EXPECT_TRUE(editor.markers().isEmpty());
    // Having no ramp is not the same as never having had one: asking for the ramp here answers an
    // empty one and does not build the first white to black ramp.
    EXPECT_EQ(editor.colorRamp().numberOfColors(), 0);
}

TEST_F(JXColorWellGradientViewTest, EachPresetSetsItsRampAndSendsTheActionOnce)
{
    QToolButton button;
    editor.setPresetButton(&button);
    const QList<QAction *> items = button.menu()->actions();
    ASSERT_EQ(items.size(), JXColorWellGradientView::kPresetCount);
    const int stops[] = {2, 2, 7, 2, 2};
    for (int preset = 0; preset < JXColorWellGradientView::kPresetCount; ++preset) {
        SCOPED_TRACE(preset);
        // The menu items carry numbers from 1, while colorRampDefault() counts from 0: the item
        // with 2 sets default 1, yellow to red.
        EXPECT_EQ(items[preset]->data().toInt(), preset + 1);
        EXPECT_FALSE(items[preset]->icon().isNull());
        QSignalSpy actions(&editor, &JXColorWellGradientView::gradientChanged);
        items[preset]->trigger();
        EXPECT_EQ(actions.count(), 1);
        EXPECT_TRUE(editor.colorRamp().isEqualTo(JXColorWellGradientView::colorRampDefault(preset)));
        EXPECT_EQ(editor.markers().size(), stops[preset]);
    }
    const JXColorRamp &yellowRed = JXColorWellGradientView::colorRampDefault(1);
    EXPECT_EQ(yellowRed.colorAtValue(0.0), QColor(Qt::yellow));
    EXPECT_EQ(yellowRed.colorAtValue(1.0), QColor(Qt::red));
}

TEST_F(JXColorWellGradientViewTest, TheFirstBuildEndsWithTheLastSolidColourPicked)
{
    // An editor of its own, because the last solid colour has to be set before the first build,
    // which colorRamp() below sets off. The none given after blue is passed over, so blue takes
    // the place of the usual black.
    JXColorWellGradientView fresh;
    fresh.resize(kWidth, kHeight);
    fresh.setLastSolidColor(JXFillColor(QColor(Qt::blue)));
    fresh.setLastSolidColor(JXFillColor::fillColorNone());
    EXPECT_EQ(fresh.lastSolidColor(), QColor(Qt::blue));
    EXPECT_EQ(fresh.colorRamp().colorAtValue(1.0), QColor(Qt::blue));
    EXPECT_EQ(fresh.colorRamp().colorAtValue(0.0), QColor(Qt::white));
}

} // namespace
