/*
 * Checks how a window frame becomes text and comes back, and how that text is kept in a KVDefaults
 * store under a key. textForFrame writes one form with braces, while frameForText also reads four
 * plain numbers and gives no value for anything else. storeFrame and storedFrame add the store
 * around these, and storedFrame also needs the current screens, since a readable frame is useless
 * when it lies on none of them.
 */
#include "KVDefaultsFrame.h"
#include "KVDefaults.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

// The origin may be negative, as on a screen left of or above the main one, but width and height
// must be above zero.
TEST(KVDefaultsFrameTest, TextFormReadsBackAndRefusesWhatNoWindowCouldHave)
{
    const QRect frame(40, -12, 320, 480);
    EXPECT_EQ(KVDefaultsFrame::textForFrame(frame), QStringLiteral("{{40, -12}, {320, 480}}"));
    EXPECT_EQ(KVDefaultsFrame::frameForText(KVDefaultsFrame::textForFrame(frame)), frame);
    // Settings written by earlier versions ("x y w h"), hand-edited spacing and real numbers
    // still read.
    struct Read {
        // 300.4 is read as 300 and 1e2 as 100, so numbers are parsed as reals and then brought to
        // whole pixels.
        const char *text;
        QRect frame;
    } const read[] = {{"40 -12 320 480", frame},
                      {"  10  20 300.4 200 ", QRect(10, 20, 300, 200)},
                      {"{{10.4,20},{500,60}}", QRect(10, 20, 500, 60)},
                      {" { {-5 , 7} , {1e2, 60} } ", QRect(-5, 7, 100, 60)}};
    for (const Read &row : read)
        EXPECT_EQ(KVDefaultsFrame::frameForText(QString::fromLatin1(row.text)), row.frame) << row.text;
    // Plain numbers must be exactly four and parted by blanks; the form with braces needs its
    // commas, both inner pairs and nothing behind it. 1e300 is refused because it fits no int.
    struct Row {
        const char *text;
    } const refused[] = {{""},
                         {"1 2 3"},
                         {"1 2 3 4 5"},
                         {"a b c d"},
                         {"0 0 nan 100"},
                         {"0 0 inf 1"},
                         {"0 0 0 100"},
                         {"0 0 100 -5"},
                         {"1e300 0 1 1"},
                         {"0,0,10,10"},
                         {"{{10, 20}, {500, 0}}"},
                         {"{{10, 20}, {500, 60}} and more"},
                         {"{{1e300, 20}, {500, 60}}"},
                         {"{{10, 20}, {500}}"},
                         {"{{10, 20, 500, 60}}"},
                         {"{10, 20}, {500, 60}"},
                         {"{{10 20}, {500 60}}"}};
    for (const Row &row : refused)
        EXPECT_FALSE(KVDefaultsFrame::frameForText(QString::fromLatin1(row.text))) << row.text;
}

TEST(KVDefaultsFrameTest, AStoredFrameOffEveryScreenIsNoFrame)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    KVDefaults defaults(dir.filePath(QStringLiteral("Folivo.json")));
    // The second screen covers x from 1400 to 2199, so the frame stored below at x 1500 lies on it
    // alone.
    const QList<QRect> screens{QRect(0, 0, 1400, 1000), QRect(1400, 0, 800, 600)};
    // A key never stored gives no frame, so the caller can choose its own default.
    EXPECT_FALSE(KVDefaultsFrame::storedFrame(defaults, QStringLiteral("propertiesPaletteRect"), screens));

    KVDefaultsFrame::storeFrame(defaults, QStringLiteral("propertiesPaletteRect"), QRect(1500, 100, 200, 300));
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("propertiesPaletteRect")), QStringLiteral("{{1500, 100}, {200, 300}}"));
    EXPECT_EQ(KVDefaultsFrame::storedFrame(defaults, QStringLiteral("propertiesPaletteRect"), screens),
              QRect(1500, 100, 200, 300));
    // The second screen gone: the frame would open where nobody can see it.
    EXPECT_FALSE(KVDefaultsFrame::storedFrame(defaults, QStringLiteral("propertiesPaletteRect"), {screens[0]}));

    // An empty frame is never written over a good one.
    KVDefaultsFrame::storeFrame(defaults, QStringLiteral("propertiesPaletteRect"), QRect());
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("propertiesPaletteRect")), QStringLiteral("{{1500, 100}, {200, 300}}"));
    // The key may hold something other than text; a lone number is not a frame either.
    defaults.setInteger(QStringLiteral("propertiesPaletteRect"), 7);
    EXPECT_FALSE(KVDefaultsFrame::storedFrame(defaults, QStringLiteral("propertiesPaletteRect"), screens));
}

} // namespace
