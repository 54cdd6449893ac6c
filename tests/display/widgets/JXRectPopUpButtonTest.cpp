// The pop-up button that draws a picture behind its title: where the picture comes from, and the
// darkening of a pressed button.
#include "JXRectPopUpButton.h"

#include <QAction>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QPixmap>

#include <gtest/gtest.h>

namespace {

QPixmap rectPopUpSwatch(const QColor &colour)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(colour);
    return pixmap;
}

} // namespace

TEST(JXRectPopUpButtonTest, TheFirstItemsPictureBecomesTheBackgroundElseTheViewTypePicture)
{
    JXRectPopUpButton button;
    auto *menu = new QMenu(&button);
    QAction *first = menu->addAction(QIcon(rectPopUpSwatch(Qt::red)), QStringLiteral("First"));
    menu->addAction(QStringLiteral("Second"));
    button.setMenu(menu);
    button.awakeFromNib();
    ASSERT_FALSE(button.backgroundImage().isNull());
    EXPECT_EQ(button.backgroundImage().toImage().pixelColor(8, 8), QColor(Qt::red));
    EXPECT_TRUE(first->icon().isNull());

    JXRectPopUpButton plain;
    auto *plainMenu = new QMenu(&plain);
    plainMenu->addAction(QStringLiteral("Only"));
    plain.setMenu(plainMenu);
    plain.awakeFromNib();
    ASSERT_FALSE(JXRectPopUpButton::viewTypeImage().isNull());
    EXPECT_EQ(plain.backgroundImage().toImage(), JXRectPopUpButton::viewTypeImage().toImage());
    EXPECT_EQ(JXRectPopUpButton::viewTypeImage().size(), QSize(16, 16));
}

TEST(JXRectPopUpButtonTest, APressedEnabledButtonIsDarkenedInsideItsInsetBounds)
{
    JXRectPopUpButton button;
    button.setMenu(new QMenu(&button));
    button.setBackgroundImage(rectPopUpSwatch(Qt::white));
    button.resize(80, 22);
    const QImage up = button.grab().toImage();
    button.setDown(true);
    const QImage down = button.grab().toImage();
    const QPoint inPicture(4, 8); // the white picture, at the inset bounds' left
    EXPECT_EQ(up.pixelColor(inPicture), QColor(Qt::white));
    EXPECT_NEAR(down.pixelColor(inPicture).red(), int(255 * (1 - JXRectPopUpButton::kHighlightAlpha)), 2);
    // The 1-point edge is not darkened by the highlight itself.
    button.setEnabled(false);
    const QImage disabled = button.grab().toImage();
    EXPECT_EQ(disabled.pixelColor(inPicture), QColor(Qt::white));
}
