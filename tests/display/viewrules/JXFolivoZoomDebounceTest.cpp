// The full redraw after a burst of zoom changes comes once, and not before 0.4 s of quiet.
#include "JXFolivoZoomDebounce.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

TEST(JXFolivoZoomDebounceTest, TenZoomChangesInASecondGiveOneFullRedrawAfterTheLast)
{
    JXFolivoZoomDebounce debounce;
    QSignalSpy redraws(&debounce, &JXFolivoZoomDebounce::fullRedrawDue);
    EXPECT_FALSE(debounce.pending());

    QElapsedTimer sinceLast;
    qint64 firedAfter = -1;
    QObject::connect(&debounce, &JXFolivoZoomDebounce::fullRedrawDue, [&] { firedAfter = sinceLast.elapsed(); });
    for (int i = 0; i < 10; ++i) {
        sinceLast.start(); // before the change, which starts the delay
        debounce.zoomChanged();
        EXPECT_TRUE(debounce.pending());
        QTest::qWait(100); // the event loop runs: a timer that was not restarted would fire
    }
    EXPECT_EQ(redraws.count(), 0);
    ASSERT_TRUE(redraws.wait(2000));
    EXPECT_GE(firedAfter, JXFolivoZoomDebounce::kDelayMs);
    EXPECT_FALSE(debounce.pending());
    QTest::qWait(600);
    EXPECT_EQ(redraws.count(), 1);
}

TEST(JXFolivoZoomDebounceTest, CancelledRedrawIsNotAnnounced)
{
    JXFolivoZoomDebounce debounce;
    QSignalSpy redraws(&debounce, &JXFolivoZoomDebounce::fullRedrawDue);
    debounce.zoomChanged();
    debounce.cancel();
    EXPECT_FALSE(debounce.pending());
    QTest::qWait(600);
    EXPECT_EQ(redraws.count(), 0);
}
