// Where a utility panel's frame lands on its screen: moved on whole, its size kept where it fits.
#include "JXPaletteFrame.h"

#include "JXDisplayTestSupport.h"
#include "KVDefaults.h"
#include "KVDefaultsFrame.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

QString text(const QRect &rect)
{
    return QStringLiteral("%1,%2 %3x%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

} // namespace

TEST(JXPaletteFrameTest, AFramePartlyOffItsScreenIsMovedOnWholeKeepingItsSizeWhereItFits)
{
    const QRect screen(0, 24, 1400, 976); // a panel bar above
    const struct {
        const char *name;
        QRect frame;
        QRect expected;
    } rows[] = {
        {"inside: stays", QRect(600, 100, 300, 400), QRect(600, 100, 300, 400)},
        {"touching the right edge: stays", QRect(1100, 100, 300, 400), QRect(1100, 100, 300, 400)},
        {"made wide at the right edge: moved left", QRect(1200, 80, 432, 400), QRect(968, 80, 432, 400)},
        {"past the left edge", QRect(-50, 80, 200, 400), QRect(0, 80, 200, 400)},
        {"under the panel bar", QRect(300, 0, 200, 400), QRect(300, 24, 200, 400)},
        {"below the bottom", QRect(300, 900, 200, 400), QRect(300, 600, 200, 400)},
        {"off at a corner", QRect(1350, 950, 200, 300), QRect(1200, 700, 200, 300)},
        {"wider than the screen: cut to it", QRect(100, 100, 1600, 400), QRect(0, 100, 1400, 400)},
        {"taller than the screen: cut to it", QRect(100, 100, 200, 1200), QRect(100, 24, 200, 976)},
        {"wholly off the screen", QRect(2000, 2000, 200, 300), QRect(1200, 700, 200, 300)},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const QRect kept = JXPaletteFrame::keptOnScreen(row.frame, screen);
        EXPECT_EQ(kept, row.expected) << text(kept).toStdString();
        EXPECT_TRUE(screen.contains(kept));
    }
    EXPECT_EQ(JXPaletteFrame::keptOnScreen(QRect(5000, 5, 10, 10), QRect()), QRect(5000, 5, 10, 10)) << "no screen to keep it on";
}

// A panel restored at a stored place near the right edge, at a width larger than the stored
// one (the library's grid made it wide), shows whole on the screen, and still beside another
// panel it would otherwise cover.
TEST(JXPaletteFrameTest, APanelRestoredWideAtTheRightEdgeShowsWholeAndBesideTheOther)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    ASSERT_TRUE(screen);
    const QRect available = screen->availableGeometry();
    QTemporaryDir dir;
    KVDefaults defaults(dir.filePath(QStringLiteral("settings.json")));
    KVDefaultsFrame::storeFrame(defaults, QStringLiteral("wideRect"), QRect(available.right() - 150, available.top() + 80, 144, 300));
    QWidget wide(nullptr, Qt::Tool);
    wide.setFixedSize(432, 300);
    JXPaletteFrame::setVisible(wide, defaults, QStringLiteral("wideRect"), true, JXPaletteFrame::Height::Own);
    EXPECT_TRUE(available.contains(wide.geometry())) << text(wide.geometry()).toStdString();
    EXPECT_EQ(wide.size(), QSize(432, 300));
    EXPECT_EQ(wide.geometry().right(), available.right()) << "moved no further than it takes";

    // The other panel at its default place, which the wide one now covers: moved beside it.
    QWidget other(nullptr, Qt::Tool);
    other.setFixedSize(200, 200);
    JXPaletteFrame::setVisible(other, defaults, QStringLiteral("otherRect"), true, JXPaletteFrame::Height::Own);
    EXPECT_TRUE(available.contains(other.geometry())) << text(other.geometry()).toStdString();
    EXPECT_FALSE(other.geometry().intersects(wide.geometry())) << text(other.geometry()).toStdString() << " over "
                                                                << text(wide.geometry()).toStdString();
    JXPaletteFrame::setVisible(other, defaults, QStringLiteral("otherRect"), false, JXPaletteFrame::Height::Own);
    JXPaletteFrame::setVisible(wide, defaults, QStringLiteral("wideRect"), false, JXPaletteFrame::Height::Own);
}
