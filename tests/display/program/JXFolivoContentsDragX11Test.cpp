// The contents pane's entries dragged with a real mouse: a document window on a real X server
// (Xvfb), the pointer pressed, moved and let go by xdotool, another program, so the drag runs
// through the window system's own drag and drop as a user's hand drives it. The test runs this
// binary again in an X server of its own (support/x-server.sh) on the xcb platform, where only
// the child case does the work; without Xvfb or xdotool it is skipped.
#include "document/JXOutlineShape.h"
#include "JXFolivoDocDisplay.h"
#include "JXFolivoOutlineModel.h"
#include "JXSearchDrawer.h"
#include "window/JXSearchDrawerTestSupport.h"
#include "JXTOCOutlineView.h"
#include "KVPDFOutline.h"
#include "KVPDFServices.h"
#include "KVUndoManager.h"
#include "support/ImagerServices.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

namespace {

constexpr char kContentsDragChildVariable[] = "FOLIVO_X11_CONTENTS_DRAG_CHILD";

} // namespace

TEST(JXFolivoContentsDragX11Test, EntriesDraggedWithARealMouseMoveOrAreRefused)
{
    if (qEnvironmentVariableIsSet(kContentsDragChildVariable))
        GTEST_SKIP() << "the child runs the drag case";
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "needs xdotool";
    if (const QString why = xServerUnavailable(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kContentsDragChildVariable), QStringLiteral("1"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    const ToolResult child = runInXServer(
        {QCoreApplication::applicationFilePath(), QStringLiteral("--gtest_filter=JXFolivoContentsDragX11Child.*")}, 180000, &environment);
    ASSERT_TRUE(child.started);
    EXPECT_EQ(child.exitCode, 0) << child.out.toStdString() << child.err.toStdString();
    EXPECT_TRUE(child.out.contains("[  PASSED  ] 1 test")) << child.out.toStdString();
}

TEST(JXFolivoContentsDragX11Child, EntriesDraggedWithARealMouseMoveOrAreRefused)
{
    if (!qEnvironmentVariableIsSet(kContentsDragChildVariable))
        GTEST_SKIP() << "run by JXFolivoContentsDragX11Test under Xvfb";
    KVPDFServices::Installer services{imagerServices()};
    std::shared_ptr<JXFolivoDocument> document;
    std::unique_ptr<JXFolivoDocumentWindow> window;
    drawertests::openDrawerWindow(outlineFixture(), document, window);
    ASSERT_FALSE(HasFatalFailure());
    JXFolivoDocDisplay &display = *window->docDisplay();
    JXSearchDrawer &drawer = *window->sidebar();
    display.viewSidebarAction(JXSearchDrawer::kContents);
    QCoreApplication::processEvents();
    JXTOCOutlineView &tree = *drawer.tocOutline();
    JXFolivoOutlineModel &model = *drawer.outlineModel();
    ASSERT_TRUE(tree.isVisible());
    const auto shape = [&] { return outlineShape(*model.root()); };
    const QString original = QStringLiteral("A(A1,A2,A3),B,C");
    ASSERT_EQ(shape(), original);

    // Pressed on the middle of `from`'s row, moved past the drag distance, held over the middle
    // of `to`'s row and let go there; answers once the pointer is up and the window has
    // answered.
    const auto drag = [&](const char *from, const char *to) {
        const auto centre = [&](const char *path) {
            const QModelIndex index = model.indexForPath(QString::fromLatin1(path));
            return tree.viewport()->mapToGlobal(tree.visualRect(index).center());
        };
        const QPoint start = centre(from), end = centre(to);
        const auto at = [](QPoint p) { return QStringList{QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y())}; };
        const QString pause = QStringLiteral("0.4");
        QStringList steps = at(start);
        steps << QStringLiteral("sleep") << pause << QStringLiteral("mousedown") << QStringLiteral("1") << QStringLiteral("sleep") << pause;
        steps << at(start + QPoint(0, 12)) << QStringLiteral("sleep") << pause;
        steps << at(end + QPoint(0, 3)) << QStringLiteral("sleep") << pause;
        steps << at(end) << QStringLiteral("sleep") << pause << QStringLiteral("mouseup") << QStringLiteral("1");
        QProcess xdotool;
        xdotool.start(QStringLiteral("xdotool"), steps);
        ASSERT_TRUE(xdotool.waitForStarted(5000));
        // The drag runs its own event loop inside this one until the button is let go.
        ASSERT_TRUE(QTest::qWaitFor([&xdotool] { return xdotool.state() == QProcess::NotRunning; }, 120000));
        EXPECT_EQ(xdotool.exitCode(), 0) << xdotool.readAllStandardError().toStdString();
        QTest::qWait(300);
    };

    // Collapsed: C let go over A's row becomes A's last child, one undoable step.
    tree.collapseAll();
    QCoreApplication::processEvents();
    const std::shared_ptr<KVPDFOutline> c = model.root()->children().back();
    drag("3", "1");
    EXPECT_EQ(shape(), QStringLiteral("A(A1,A2,A3,C),B"));
    // The entry itself, not a copy: older steps still find it.
    ASSERT_EQ(model.root()->children().front()->children().size(), 4u);
    EXPECT_EQ(model.root()->children().front()->children().back(), c);
    EXPECT_EQ(display.undoManager().undoActionName(), QStringLiteral("Move TOC Entry"));
    EXPECT_TRUE(document->isDocumentEdited());
    display.undoManager().undo();
    EXPECT_EQ(shape(), original);
    EXPECT_FALSE(display.undoManager().canUndo());

    // Open: A let go over its own child A1 would be its own descendant: refused, nothing changes.
    tree.expandAll();
    QCoreApplication::processEvents();
    drag("1", "1.1");
    EXPECT_EQ(shape(), original);
    EXPECT_FALSE(display.undoManager().canUndo());

    window.reset();
}
