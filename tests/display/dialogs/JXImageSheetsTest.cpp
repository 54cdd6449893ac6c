// The two image sheets as a user drives them: window-modal over their window, ended by their
// buttons once, the information sheet's first Cancel only clearing a selection, OK refused while
// a dialog of the sheet's own is up, and a pick in the transparency preview under the mouse.
#include "JXImageSheets.h"

#include "KVImageRep.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QDialogButtonBox>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>

namespace {

std::shared_ptr<const KVImageRep> sheetTestPicture()
{
    QImage image(200, 100, QImage::Format_RGB888);
    image.fill(Qt::white);
    for (int y = 0; y < 100; ++y)
        for (int x = 100; x < 200; ++x)
            image.setPixelColor(x, y, Qt::red);
    return std::make_shared<const KVImageRep>(KVBitmap::fromQImage(image));
}

QPushButton *sheetButton(QDialog &sheet, const QString &title)
{
    for (QPushButton *button : sheet.findChildren<QPushButton *>())
        if (button->text() == title)
            return button;
    return nullptr;
}

} // namespace

TEST(JXImageSheetsTest, InformationSheetEndsOnceAndItsFirstCancelClearsTheSelection)
{
    QWidget window;
    window.resize(600, 500);
    window.show();
    JXImageInfoSheet sheet(&window);
    EXPECT_EQ(sheet.windowModality(), Qt::WindowModal);
    sheet.setSizeInPicas(QSizeF(200, 100));
    sheet.setImageRep(sheetTestPicture());
    std::vector<int> codes;
    sheet.beginSheet([&](int code) { codes.push_back(code); });
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    EXPECT_EQ(sheet.findChild<QLabel *>(QStringLiteral("widthField"))->text(), QStringLiteral("200"));

    // A drag in the preview selects; the fields show the selection.
    JXImageInfoEditView *view = sheet.editView();
    const QTransform toWidget = sheet.rules().editView().drawingTransform(QSizeF(view->size()));
    const QPoint from = toWidget.map(QPointF(10, 10)).toPoint();
    const QPoint to = toWidget.map(QPointF(110, 60)).toPoint();
    QTest::mousePress(view, Qt::LeftButton, {}, from);
    QMouseEvent move(QEvent::MouseMove, QPointF(to), view->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(view, &move);
    QTest::mouseRelease(view, Qt::LeftButton, {}, to);
    ASSERT_TRUE(sheet.rules().editView().hasSelection());
    EXPECT_NEAR(sheet.rules().widthField(), 100, 2);
    // The selection's right edge runs over the red half: drawn light, it shows there (a dark
    // edge would leave the green channel near 0 or 61).
    const QImage shown = view->grab().toImage();
    const QPoint edge = toWidget.map(QPointF(110, 35)).toPoint();
    int lightest = 0;
    for (int dx = -1; dx <= 1; ++dx)
        lightest = std::max(lightest, shown.pixelColor(edge + QPoint(dx, 0)).green());
    EXPECT_GT(lightest, 150);
    EXPECT_EQ(shown.pixelColor(toWidget.map(QPointF(104, 35)).toPoint()).green(), 0) << "red inside the selection, clear of its edge";

    // OK waits while a dialog of the sheet's own is up.
    QDialog child(&sheet);
    child.show();
    sheetButton(sheet, QStringLiteral("Reduce"))->click();
    EXPECT_TRUE(codes.empty());
    child.hide();

    sheetButton(sheet, QStringLiteral("Cancel"))->click();
    EXPECT_TRUE(codes.empty()) << "the first cancel clears the selection";
    EXPECT_FALSE(sheet.rules().editView().hasSelection());
    EXPECT_TRUE(sheet.isVisible());
    sheetButton(sheet, QStringLiteral("Cancel"))->click();
    EXPECT_EQ(codes, std::vector<int>{0});
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_TRUE(sheet.getAndReleaseImageRep());
}

TEST(JXImageSheetsTest, TransparencyPreviewPicksUnderTheMouseAndConfirmHandsTheResult)
{
    QWidget window;
    window.resize(600, 500);
    window.show();
    JXTransparencyPanel panel(&window);
    const std::shared_ptr<const KVImageRep> given = sheetTestPicture();
    panel.setImageRep(given);
    std::vector<int> codes;
    panel.beginSheet([&](int code) { codes.push_back(code); });
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    // Points: the picture's size as the bitmap reports it (200 × 100 at 72 per inch).
    const QTransform toWidget = JXImageSheetFit::drawingTransform(QSizeF(panel.editView()->size()), panel.rules().imageSize());
    QTest::mouseClick(panel.editView(), Qt::LeftButton, {}, toWidget.map(QPointF(150, 50)).toPoint());
    EXPECT_EQ(QColor(panel.rules().red(), panel.rules().green(), panel.rules().blue()), QColor(Qt::red));
    sheetButton(panel, QStringLiteral("Make Transparent"))->click();
    EXPECT_EQ(codes, std::vector<int>{1});
    const std::shared_ptr<const KVImageRep> result = panel.getAndReleaseImageRep();
    ASSERT_TRUE(result);
    EXPECT_NE(result, given);
    EXPECT_TRUE(result->bitmap().reallyHasAlpha());
}
