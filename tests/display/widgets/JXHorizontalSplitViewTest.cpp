// The split views shown offscreen and driven with the mouse: the document window's split and its
// sidebar thumb, collapsing and reopening by double-click, locking, reopening with nothing
// recorded, and the sidebar keeping its width while the window is resized.
#include "DBSourceSplitView.h"
#include "DBSourceView.h"
#include "JXHorizontalSplitView.h"

#include "KVNotificationCenter.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QSplitterHandle>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr int kWidth = 1000;

void sendMouse(QWidget *widget, QEvent::Type type, QPoint local, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, QPointF(local), QPointF(widget->mapToGlobal(local)), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// Presses at `local` in `widget`, moves `dx` pixels and lets go.
void drag(QWidget *widget, QPoint local, int dx)
{
    sendMouse(widget, QEvent::MouseButtonPress, local, Qt::LeftButton);
    // The widget may have moved with the split; the move is where the mouse is on the screen.
    const QPoint global = widget->mapToGlobal(local) + QPoint(dx, 0);
    QMouseEvent move(QEvent::MouseMove, QPointF(widget->mapFromGlobal(global)), QPointF(global), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
    sendMouse(widget, QEvent::MouseButtonRelease, widget->mapFromGlobal(global), Qt::NoButton);
}

// The two clicks of a double-click as the platform delivers them.
void doubleClick(QWidget *widget, QPoint local)
{
    sendMouse(widget, QEvent::MouseButtonPress, local, Qt::LeftButton);
    sendMouse(widget, QEvent::MouseButtonRelease, local, Qt::NoButton);
    sendMouse(widget, QEvent::MouseButtonDblClick, local, Qt::LeftButton);
    sendMouse(widget, QEvent::MouseButtonRelease, local, Qt::NoButton);
}

QPoint dividerPoint(JXHorizontalSplitView &split) { return split.handle(1)->contentsRect().center(); }

template <typename Split> std::unique_ptr<Split> shownSplit(QWidget *right = nullptr, int width = kWidth)
{
    auto split = std::make_unique<Split>();
    split->addWidget(new QWidget);
    split->addWidget(right ? right : new QWidget);
    split->resize(width, 600);
    split->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(split.get()));
    return split;
}

// Counts "JXHorizontalSplitResized" from one split.
struct ResizedCounter {
    explicit ResizedCounter(const JXHorizontalSplitView &split)
        : observation(KVNotificationCenter::defaultCenter().observe(JXHorizontalSplitView::splitResizedNotification(), &split,
                                                                    [this](const KVNotification &) { ++count; }))
    {
    }
    int count = 0;
    KVObservation observation;
};

TEST(JXHorizontalSplitViewTest, TheSidebarStarts148WideAndDragsOfTheDividerOrThumbSnap)
{
    auto *sidebar = new DBSourceView;
    auto split = shownSplit<DBSourceSplitView>(sidebar);
    ASSERT_EQ(split->dividerThickness(), 1);
    EXPECT_EQ(split->paneWidth(1), 148);
    EXPECT_EQ(split->paneWidth(0), kWidth - 148 - 1);

    const struct {
        const char *name;
        int dragged; // the sidebar's width where the mouse lets go
        int expected;
    } cases[] = {
        {"narrower than the minimum opens to it", 100, 148},
        {"half the minimum or less closes", 74, 0},
        {"wider stays as wide", 200, 200},
    };
    for (const auto &c : cases) {
        for (const bool byThumb : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (byThumb ? ", by the thumb" : ", by the divider"));
            split->setLeftWidth(kWidth - 1 - 300);
            ASSERT_EQ(split->paneWidth(1), 300);
            ResizedCounter resized(*split);
            const int dx = 300 - c.dragged;
            if (byThumb)
                drag(sidebar, sidebar->thumbRect().center(), dx);
            else
                drag(split->handle(1), dividerPoint(*split), dx);
            EXPECT_EQ(split->paneWidth(1), c.expected);
            EXPECT_EQ(split->paneWidth(0) + split->paneWidth(1), kWidth - 1);
            EXPECT_GE(resized.count, 1);
        }
    }
}

TEST(JXHorizontalSplitViewTest, ADoubleClickOnTheDividerClosesTheSidebarAndASecondReopensItAsItWas)
{
    auto *sidebar = new DBSourceView;
    auto split = shownSplit<DBSourceSplitView>(sidebar);
    drag(split->handle(1), dividerPoint(*split), 148 - 230);
    ASSERT_EQ(split->paneWidth(1), 230);

    ResizedCounter resized(*split);
    doubleClick(split->handle(1), dividerPoint(*split));
    EXPECT_EQ(split->paneWidth(1), 0);
    EXPECT_EQ(split->paneWidth(0), kWidth - 1);
    EXPECT_FALSE(split->rightViewVisible());
    EXPECT_EQ(resized.count, 1);
    // The second double-click's first press finds the sidebar closed: that must not become the
    // width to reopen it to.
    doubleClick(split->handle(1), dividerPoint(*split));
    EXPECT_EQ(split->paneWidth(1), 230);
    EXPECT_EQ(split->dividerClickCount(), -1);

    // A double-click inside the sidebar closes it as well; the divider reopens it.
    doubleClick(sidebar, QPoint(60, 100));
    EXPECT_EQ(split->paneWidth(1), 0);
    doubleClick(split->handle(1), dividerPoint(*split));
    EXPECT_EQ(split->paneWidth(1), 230);
}

TEST(JXHorizontalSplitViewTest, ASplitCollapsingToTheLeftAndLockedToTheRight)
{
    auto split = shownSplit<JXHorizontalSplitView>();
    split->setDividerThickness(3);
    split->setCollapseToLeft(true);
    split->setLeftWidth(300);
    const int room = kWidth - 3;
    doubleClick(split->handle(1), dividerPoint(*split));
    EXPECT_EQ(split->paneWidth(0), 0);
    EXPECT_EQ(split->paneWidth(1), room);
    doubleClick(split->handle(1), dividerPoint(*split));
    EXPECT_EQ(split->paneWidth(0), 300);

    split->lockSplitToRight();
    EXPECT_TRUE(split->lockedRightView());
    EXPECT_EQ(split->dividerThickness(), 0);
    EXPECT_EQ(split->paneWidth(0), 0);
    EXPECT_EQ(split->paneWidth(1), kWidth);
    split->uncollapseLHS();
    EXPECT_FALSE(split->lockedRightView());
    EXPECT_EQ(split->dividerThickness(), 3);
    EXPECT_EQ(split->paneWidth(0), 300);
    EXPECT_EQ(split->paneWidth(1), room - 300);
}

TEST(JXHorizontalSplitViewTest, ReopeningARightPaneWithNothingRecordedGivesAQuarter)
{
    auto split = shownSplit<JXHorizontalSplitView>();
    split->setDividerThickness(1);
    split->setLeftWidth(kWidth);
    ASSERT_FALSE(split->rightViewVisible());
    split->uncollapseRHS();
    EXPECT_EQ(split->paneWidth(1), kWidth / 4);
    EXPECT_EQ(split->paneWidth(0), kWidth - kWidth / 4 - 1);
}

TEST(JXHorizontalSplitViewTest, ResizingTheWindowKeepsTheSidebarWidth)
{
    auto split = shownSplit<DBSourceSplitView>(new DBSourceView);
    split->setLeftWidth(kWidth - 1 - 200);
    ResizedCounter resized(*split);
    split->resize(1300, 600);
    QApplication::processEvents();
    // Kept as the resize happens, not only once it is over.
    EXPECT_EQ(split->paneWidth(1), 200);
    EXPECT_EQ(split->paneWidth(0), 1300 - 1 - 200);
    EXPECT_GE(resized.count, 1);

    // A window dragged narrower than the sidebar and wide again: once the resize is over the
    // sidebar has the width it had before.
    split->resize(150, 600);
    QApplication::processEvents();
    split->resize(900, 600);
    QApplication::processEvents();
    QTest::qWait(JXHorizontalSplitView::kLiveResizeEndMs + 200);
    EXPECT_FALSE(split->inLiveResize());
    EXPECT_EQ(split->paneWidth(1), 200);
    EXPECT_EQ(split->paneWidth(0), 900 - 1 - 200);
    EXPECT_EQ(split->lastRHSWidth(), 200);
}

TEST(JXHorizontalSplitViewTest, ANewLeftViewTakesTheOldOnesPlace)
{
    auto split = shownSplit<DBSourceSplitView>(new DBSourceView);
    QPointer<QWidget> old = split->leftView();
    auto *replacement = new QWidget;
    split->setLeftView(replacement);
    EXPECT_TRUE(old.isNull());
    EXPECT_EQ(split->leftView(), replacement);
    QApplication::processEvents();
    EXPECT_EQ(split->paneWidth(0), kWidth - 1 - 148);
    EXPECT_EQ(split->paneWidth(1), 148);
}

} // namespace
