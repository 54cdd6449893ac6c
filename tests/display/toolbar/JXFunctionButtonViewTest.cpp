// The tool strip as a widget, driven by mouse events as Qt delivers them offscreen: clicks
// choose, double clicks lock (XCB's press, release, DblClick, release and QTest's lone DblClick),
// the setting locks every click, holding opens the menu, press-hold-drag-release picks a
// variant, and in the document window the strip and the view follow each other. Pictures of the
// states go to FOLIVO_STRIP_SHOTS (a folder) when it is set.
#include "JXFolivoDocDisplay.h"
#include "JXFolivoDocScrollingView.h"
#include "JXFolivoDocument.h"
#include "JXFolivoDocumentWindow.h"
#include "JXFolivoTools.h"
#include "JXFunctionButtonCell.h"
#include "JXFolivoToolbar.h"
#include "JXFunctionButtonView.h"
#include "JXLibraryBuiltins.h"
#include "KVDefaults.h"
#include "support/PdfBuilder.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

#include <memory>

namespace {

void send(QWidget *widget, QEvent::Type type, QPoint at, Qt::MouseButtons buttons)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(at), QPointF(widget->mapToGlobal(at)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

enum class Form { Click, XcbDouble, LoneDblClick };

void clickCell(JXFunctionButtonView &strip, int index, Form form)
{
    JXMatrix *matrix = strip.matrix();
    const QPoint at = matrix->cellFrame(index).center();
    if (form != Form::LoneDblClick) {
        send(matrix, QEvent::MouseButtonPress, at, Qt::LeftButton);
        send(matrix, QEvent::MouseButtonRelease, at, Qt::NoButton);
    }
    if (form == Form::XcbDouble) {
        send(matrix, QEvent::MouseButtonDblClick, at, Qt::LeftButton);
        send(matrix, QEvent::MouseButtonRelease, at, Qt::NoButton);
    }
    if (form == Form::LoneDblClick) {
        QTest::mouseDClick(matrix, Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseRelease(matrix, Qt::LeftButton, Qt::NoModifier, at);
    }
}

void shot(QWidget *widget, const char *name)
{
    const QByteArray folder = qgetenv("FOLIVO_STRIP_SHOTS");
    if (folder.isEmpty())
        return;
    QDir().mkpath(QString::fromLocal8Bit(folder));
    widget->grab().save(QDir(QString::fromLocal8Bit(folder)).filePath(QString::fromLatin1(name) + QStringLiteral(".png")));
}

class JXFunctionButtonViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        KVDefaults::standardUserDefaults().removeObject(QStringLiteral("keepToolsSelected"));
        host = std::make_unique<QWidget>();
        strip = JXFunctionButtonView::makeToolsStrip(host.get());
        strip->setAllowsLocking(true, 2);
        strip->setAction([this] { ++sends; });
        strip->awake();
        host->resize(strip->size() + QSize(20, 20));
        strip->move(10, 10);
        host->show();
        host->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(host.get()));
    }
    void TearDown() override { KVDefaults::standardUserDefaults().removeObject(QStringLiteral("keepToolsSelected")); }

    std::unique_ptr<QWidget> host;
    JXFunctionButtonView *strip = nullptr;
    int sends = 0;
};

TEST_F(JXFunctionButtonViewTest, StartsWithTheSelectionToolsAndTag100)
{
    EXPECT_EQ(strip->tag(), 100);
    EXPECT_EQ(strip->currentFunction(), 0);
    EXPECT_EQ(strip->selectedItemTag(0), 1);
    EXPECT_EQ(strip->selectedItemTag(3), 98);
    EXPECT_EQ(strip->cellCount(), 4);
    EXPECT_EQ(sends, 0);
    auto *shapes = qobject_cast<JXFunctionButtonMenuCell *>(strip->cellWithTag(3));
    ASSERT_NE(shapes, nullptr);
    EXPECT_NE(shapes->itemWithTag(100), nullptr);
    EXPECT_NE(shapes->itemWithTag(99), nullptr);
    shot(host.get(), "strip-start");
}

TEST_F(JXFunctionButtonViewTest, ClicksChooseAndDoubleClicksLock)
{
    struct Row {
        const char *name;
        Form form;
        bool keep;
        bool locked;
    };
    const Row rows[] = {
        {"a click chooses", Form::Click, false, false},
        {"XCB's double click locks", Form::XcbDouble, false, true},
        {"QTest's lone DblClick locks", Form::LoneDblClick, false, true},
        {"the setting locks a click", Form::Click, true, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        if (row.keep)
            KVDefaults::standardUserDefaults().setObject(QStringLiteral("keepToolsSelected"), true);
        strip->activateButton(0);
        sends = 0;
        clickCell(*strip, 1, row.form);
        EXPECT_EQ(strip->currentFunction(), 2);
        EXPECT_EQ(strip->isLocked(), row.locked);
        EXPECT_EQ(sends, 1);
        // No menu comes of a quick click, nor of the second press of a double click.
        QTest::qWait(JXFunctionButtonMenuCell::kHoldMs + 100);
        EXPECT_EQ(strip->openMenu(), nullptr);
        if (row.form == Form::XcbDouble)
            shot(host.get(), "strip-locked");
        KVDefaults::standardUserDefaults().removeObject(QStringLiteral("keepToolsSelected"));
    }
    // A single click on the locked cell unlocks it and sends nothing.
    clickCell(*strip, 1, Form::XcbDouble);
    ASSERT_TRUE(strip->isLocked());
    sends = 0;
    clickCell(*strip, 1, Form::Click);
    EXPECT_FALSE(strip->isLocked());
    EXPECT_EQ(sends, 0);
    if (QMenu *menu = strip->openMenu())
        menu->close();
}

TEST_F(JXFunctionButtonViewTest, HoldingAnotherCellOpensItsMenuAndPressHoldDragReleasePicksAVariant)
{
    JXMatrix *matrix = strip->matrix();
    const QPoint at = matrix->cellFrame(2).center();
    send(matrix, QEvent::MouseButtonPress, at, Qt::LeftButton);
    QTest::qWait(JXFunctionButtonMenuCell::kHoldMs / 2);
    EXPECT_EQ(strip->openMenu(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([this] { return strip->openMenu() != nullptr; }, 1000));
    QMenu *menu = strip->openMenu();
    EXPECT_EQ(strip->menuCellIndex(), 2);
    // The strip still shows the tool the view has while the menu is up.
    EXPECT_EQ(strip->currentFunction(), 0);
    shot(host.get(), "strip-menu-cell");
    shot(menu, "strip-menu");
    auto *cell = qobject_cast<JXFunctionButtonMenuCell *>(strip->cellAt(2));
    QAction *oval = cell->itemWithTag(101);
    ASSERT_NE(oval, nullptr);
    // The drag reaches the menu, which has the mouse now, and the release lands on the oval.
    const QPoint onOval = menu->actionGeometry(oval).center();
    send(menu, QEvent::MouseMove, onOval, Qt::LeftButton);
    send(menu, QEvent::MouseButtonRelease, onOval, Qt::NoButton);
    ASSERT_TRUE(QTest::qWaitFor([this] { return strip->currentFunction() == 3; }, 1000));
    EXPECT_EQ(strip->selectedItemTag(3), 101);
    EXPECT_EQ(sends, 1);
    EXPECT_FALSE(strip->isLocked());
    EXPECT_EQ(cell->selectedItem(), oval);
    // The cell's picture is the oval's with the badge over it.
    QImage expected(cell->baseImage().size(), QImage::Format_ARGB32_Premultiplied);
    expected.fill(Qt::transparent);
    {
        QPainter painter(&expected);
        painter.drawImage(0, 0, JXLibraryBuiltins::builtinIcon(1, 24, 4));
        painter.drawPixmap(0, 0, cell->baseImage());
    }
    EXPECT_EQ(cell->image().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied), expected);
    QTest::qWait(50);
    shot(host.get(), "strip-variant");
}

TEST_F(JXFunctionButtonViewTest, AnEarlyReleaseOnlyActivatesAndAReleaseAwayChoosesNothing)
{
    JXMatrix *matrix = strip->matrix();
    const QPoint at = matrix->cellFrame(3).center();
    send(matrix, QEvent::MouseButtonPress, at, Qt::LeftButton);
    QTest::qWait(50);
    send(matrix, QEvent::MouseButtonRelease, at, Qt::NoButton);
    QTest::qWait(JXFunctionButtonMenuCell::kHoldMs + 100);
    EXPECT_EQ(strip->openMenu(), nullptr);
    EXPECT_EQ(strip->currentFunction(), 4);
    EXPECT_EQ(sends, 1);

    send(matrix, QEvent::MouseButtonPress, matrix->cellFrame(1).center(), Qt::LeftButton);
    send(matrix, QEvent::MouseMove, QPoint(matrix->width() + 30, 5), Qt::LeftButton);
    send(matrix, QEvent::MouseButtonRelease, QPoint(matrix->width() + 30, 5), Qt::NoButton);
    QTest::qWait(JXFunctionButtonMenuCell::kHoldMs + 100);
    EXPECT_EQ(strip->openMenu(), nullptr);
    EXPECT_EQ(strip->currentFunction(), 4);
    EXPECT_TRUE(strip->rules().cell(3)->on);
    EXPECT_FALSE(strip->rules().cell(1)->on);
    EXPECT_EQ(sends, 1);
}

TEST_F(JXFunctionButtonViewTest, TheActiveCellsMenuOpensAtOnceButNotOnADoubleClick)
{
    JXMatrix *matrix = strip->matrix();
    const QPoint at = matrix->cellFrame(0).center();
    send(matrix, QEvent::MouseButtonDblClick, at, Qt::LeftButton);
    QTest::qWait(20);
    EXPECT_EQ(strip->openMenu(), nullptr);
    send(matrix, QEvent::MouseButtonRelease, at, Qt::NoButton);

    send(matrix, QEvent::MouseButtonPress, at, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([this] { return strip->openMenu() != nullptr; }, JXFunctionButtonMenuCell::kHoldMs / 2));
    QMenu *menu = strip->openMenu();
    // Its release has not moved since the menu opened: the menu stays up and nothing is chosen.
    send(menu, QEvent::MouseButtonRelease, menu->mapFromGlobal(matrix->mapToGlobal(at)), Qt::NoButton);
    QTest::qWait(20);
    EXPECT_EQ(strip->openMenu(), menu);
    EXPECT_EQ(sends, 0);
    menu->close();
}

TEST_F(JXFunctionButtonViewTest, CellsFadeWhileTheirWindowIsNotActive)
{
    JXMatrix *matrix = strip->matrix();
    // On the active cell, whose blue stands apart from the window's grey.
    const QPoint inside = matrix->cellFrame(0).topLeft() + QPoint(3, 15);
    const QColor active = matrix->grab().toImage().pixelColor(inside);
    QWidget other;
    other.resize(100, 100);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    ASSERT_TRUE(QTest::qWaitFor([this] { return !host->isActiveWindow(); }));
    // Half the cell's own grey over the window's ground.
    const QColor ground = host->grab().toImage().pixelColor(2, 2);
    const QColor faded = matrix->grab().toImage().pixelColor(inside);
    ASSERT_GT(std::abs(active.red() - ground.red()), 20);
    EXPECT_NEAR(faded.red(), (active.red() + ground.red()) / 2, 2);
    EXPECT_NEAR(faded.blue(), (active.blue() + ground.blue()) / 2, 2);
    shot(host.get(), "strip-inactive");
    host->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(host.get()));
    EXPECT_EQ(matrix->grab().toImage().pixelColor(inside), active);
}

TEST_F(JXFunctionButtonViewTest, FollowsToolbarToolsPostsFromItsToolbar)
{
    int toolbar = 0;
    strip->setToolbar(&toolbar);
    KVNotificationCenter::defaultCenter().post(QStringLiteral("toolbarTools"), &toolbar, {{"viewState", 3}, {"menuState", 99}});
    EXPECT_EQ(strip->currentFunction(), 3);
    EXPECT_EQ(strip->selectedItemTag(3), 99);
    EXPECT_EQ(sends, 1);
    // Another sender's posts are another window's.
    int other = 0;
    KVNotificationCenter::defaultCenter().post(QStringLiteral("toolbarTools"), &other, {{"viewState", 2}});
    EXPECT_EQ(strip->currentFunction(), 3);
    KVNotificationCenter::defaultCenter().post(QStringLiteral("toolbarTools"), &toolbar,
                                               {{"viewState", 0}, {"menuStateOnly", 4}});
    EXPECT_EQ(strip->currentFunction(), 3);
    EXPECT_EQ(strip->selectedItemTag(0), 4);
    EXPECT_EQ(sends, 1);
    strip->setToolbar(nullptr);
}

// A removed cell leaves the strip narrower by one cell and its neighbours close up; the cells that
// moved still open and pick from their own menus.
TEST_F(JXFunctionButtonViewTest, RemovingACellClosesTheStripUpAndTheOthersKeepTheirMenus)
{
    const int width = strip->width();
    strip->removeButtonWithTag(7);
    EXPECT_EQ(strip->cellCount(), 4);
    EXPECT_EQ(strip->width(), width);

    strip->removeButtonWithTag(2);
    EXPECT_EQ(strip->cellCount(), 3);
    EXPECT_EQ(strip->cellWithTag(2), nullptr);
    EXPECT_EQ(strip->width(), width - JXFunctionButtonView::kCellWidth);
    EXPECT_EQ(strip->currentFunction(), 0);
    EXPECT_EQ(sends, 0);

    // The shapes cell is at index 1 now: held, it opens its own menu, and an item picks a shape.
    JXMatrix *matrix = strip->matrix();
    const QPoint at = matrix->cellFrame(1).center();
    send(matrix, QEvent::MouseButtonPress, at, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([this] { return strip->openMenu() != nullptr; }, 5000));
    auto *shapes = qobject_cast<JXFunctionButtonMenuCell *>(strip->cellWithTag(3));
    ASSERT_NE(shapes, nullptr);
    EXPECT_EQ(strip->openMenu(), shapes->menu());
    QAction *polygon = shapes->itemWithTag(99);
    ASSERT_NE(polygon, nullptr);
    polygon->trigger();
    EXPECT_EQ(strip->currentFunction(), 3);
    EXPECT_EQ(strip->selectedItemTag(3), 99);
    EXPECT_EQ(sends, 1);
    if (QMenu *menu = strip->openMenu())
        menu->close();

    // The active cell goes: none is active and nothing is sent; a click chooses again.
    strip->removeButtonWithTag(3);
    EXPECT_EQ(strip->currentFunction(), -1);
    EXPECT_EQ(sends, 1);
    clickCell(*strip, 1, Form::Click);
    EXPECT_EQ(strip->currentFunction(), 4);
    EXPECT_EQ(sends, 2);
    shot(host.get(), "strip-removed");
}

// Left with one cell, the strip is one one-column matrix, its only subview: the cell draws as the
// right end, the cap against its right edge and the middle picture's first 2 pixels at its left.
TEST_F(JXFunctionButtonViewTest, AStripOfOneColumnDrawsTheRightCapOverTheMiddlePicture)
{
    for (const int tag : {2, 3, 4})
        strip->removeButtonWithTag(tag);
    ASSERT_EQ(strip->cellCount(), 1);
    ASSERT_TRUE(strip->rules().cell(0)->on);
    const QImage drawn = strip->matrix()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage cap =
        JXFunctionButtonCell::background(QStringLiteral("rightcellm.png")).toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage centre =
        JXFunctionButtonCell::background(QStringLiteral("centercellm.png")).toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(cap.width(), JXFunctionButtonView::kCellWidth);
    ASSERT_FALSE(centre.isNull());
    const int right = JXFunctionButtonView::kCellWidth - 1;
    int compared = 0;
    for (int y = 0; y < JXFunctionButtonView::kCellHeight; ++y) {
        // Opaque pixels only: elsewhere the window's ground shows through.
        if (qAlpha(cap.pixel(right, y)) == 255) {
            EXPECT_EQ(QColor(drawn.pixel(right, y)), QColor(cap.pixel(right, y))) << "right edge, row " << y;
            ++compared;
        }
        if (qAlpha(centre.pixel(0, y)) == 255) {
            EXPECT_EQ(QColor(drawn.pixel(0, y)), QColor(centre.pixel(0, y))) << "left edge, row " << y;
            ++compared;
        }
    }
    EXPECT_GT(compared, 0);
    shot(host.get(), "strip-one-column");
}

TEST(JXFunctionButtonViewWindowTest, TheWindowsStripIsTheViewsTools)
{
    KVDefaults::standardUserDefaults().removeObject(QStringLiteral("keepToolsSelected"));
    auto document = std::make_shared<JXFolivoDocument>();
    ASSERT_TRUE(document->readFromData(PdfBuilder::withPages(1).build(), JXFolivoDocument::pdfTypeName()));
    JXFolivoDocumentWindow window(document);
    window.resize(700, 500);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    JXFunctionButtonView *strip = window.toolsStrip();
    ASSERT_NE(strip, nullptr);
    JXFolivoDocDisplay &display = *window.docDisplay();
    EXPECT_EQ(&display.toolStrip(), static_cast<const JXToolStrip *>(strip));
    EXPECT_EQ(strip->toolbar(), window.toolbar());
    EXPECT_TRUE(window.toolbar()->isAncestorOf(strip));

    // A click on the text cell: the view's tool follows.
    clickCell(*strip, 1, Form::Click);
    EXPECT_EQ(display.toolState(), 2);
    EXPECT_EQ(display.currentTool(), JXFolivoTools::Tool::Text);
    EXPECT_FALSE(display.toolStrip().isLocked());
    // A double click locks: a finished object keeps the tool.
    clickCell(*strip, 3, Form::XcbDouble);
    EXPECT_EQ(display.toolState(), 4);
    EXPECT_TRUE(display.toolStrip().isLocked());
    // A menu command shows in the strip.
    display.setPaletteItemScribble();
    EXPECT_EQ(strip->currentFunction(), 3);
    EXPECT_EQ(strip->selectedItemTag(3), 98);
    EXPECT_EQ(display.currentTool(), JXFolivoTools::Tool::Scribble);
    display.setPaletteItemSelects();
    EXPECT_EQ(strip->currentFunction(), 0);
    EXPECT_EQ(display.currentTool(), JXFolivoTools::Tool::Select);
    display.setToolItemTag(3);
    EXPECT_EQ(strip->selectedItemTag(0), 3);
    QTest::qWait(50);
    shot(&window, "window-strip");
}

} // namespace
