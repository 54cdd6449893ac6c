// The library's built-in shapes the shape tools draw: four, in tag order, each fitted to its
// own 72-point box at the origin, and only the third a straight line.
#include "JXLibraryBuiltins.h"

#include "JXFolivoStrokeImprint.h"

#include <gtest/gtest.h>

TEST(JXLibraryBuiltinsTest, RectangleOvalLineAndRoundedRectangleInTagOrder)
{
    const auto &items = JXLibraryBuiltins::globalBuiltinsLibrary();
    ASSERT_EQ(items.size(), 4u);
    const std::vector<int> counts = JXLibraryBuiltins::builtinElementCounts();
    ASSERT_EQ(counts.size(), 4u);
    // Move, three lines, close; move, four quarter curves, close; move, line; a rounded box.
    EXPECT_EQ(counts[0], 5);
    EXPECT_EQ(counts[1], 6);
    EXPECT_EQ(counts[2], 2);
    EXPECT_GT(counts[3], 2);
    for (size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(i);
        const std::shared_ptr<JXFolivoStrokeImprint> &item = items[i];
        EXPECT_FALSE(item->isBeingCreated());
        EXPECT_EQ(item->page(), nullptr);
        EXPECT_DOUBLE_EQ(item->strokeWidthF(), 1.0);
        EXPECT_EQ(item->color(), QColor(Qt::black));
        EXPECT_FALSE(item->fillColor().isValid());
        // The path moved to the origin: its bounds start at (0, 0) and span 72 points.
        const QRectF bounds = item->bezierPath()->bounds();
        EXPECT_NEAR(bounds.x(), 0, 1e-3);
        EXPECT_NEAR(bounds.y(), 0, 1e-3);
        EXPECT_NEAR(bounds.width(), 72, 1e-3);
        EXPECT_NEAR(bounds.height(), 72, 1e-3);
    }
    EXPECT_EQ(JXLibraryBuiltins::builtinPath(2)->elementCount(), 2);
    EXPECT_EQ(JXLibraryBuiltins::builtinPath(4), nullptr);
    EXPECT_EQ(JXLibraryBuiltins::builtinPath(-1), nullptr);
}

// Each built-in's picture is drawn from its own path: a few pixels tell the four apart, show the
// line rising to the right as on a page, and keep the ink inside the inset.
TEST(JXLibraryBuiltinsTest, PicturesAreDrawnFromThePathsUprightAndInsideTheirInset)
{
    struct Row {
        const char *shape;
        std::vector<QPoint> inked, clear;
    };
    const Row rows[] = {
        {"rectangle", {{4, 4}, {19, 19}, {4, 12}, {12, 19}}, {{12, 12}, {8, 8}}},
        {"oval", {{4, 12}, {12, 4}, {19, 12}, {12, 19}}, {{4, 4}, {19, 19}, {12, 12}}},
        {"line", {{4, 19}, {19, 4}, {12, 11}}, {{4, 4}, {19, 19}}},
        {"rounded rectangle", {{4, 12}, {12, 4}, {19, 12}, {12, 19}}, {{4, 4}, {19, 4}, {12, 12}}},
    };
    const auto inked = [](const QImage &image, QPoint at) { return qAlpha(image.pixel(at)) > 64; };
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(rows[i].shape);
        const QImage icon = JXLibraryBuiltins::builtinIcon(i, 24, 4);
        ASSERT_EQ(icon.size(), QSize(24, 24));
        for (QPoint at : rows[i].inked)
            EXPECT_TRUE(inked(icon, at)) << at.x() << "," << at.y();
        for (QPoint at : rows[i].clear)
            EXPECT_FALSE(inked(icon, at)) << at.x() << "," << at.y();
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 24; ++x)
                if (x < 4 || y < 4 || x > 19 || y > 19)
                    ASSERT_EQ(qAlpha(icon.pixel(x, y)), 0) << x << "," << y;
        EXPECT_FALSE(JXLibraryBuiltins::builtinTitle(i).isEmpty());
    }
    // The menus' pictures are the same drawings at their own size.
    const std::vector<QImage> &menuIcons = JXLibraryBuiltins::globalBuiltinsLibraryIcons();
    ASSERT_EQ(menuIcons.size(), 4u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(menuIcons[size_t(i)], JXLibraryBuiltins::builtinIcon(i, 14, 2));
    EXPECT_TRUE(JXLibraryBuiltins::builtinIcon(4, 24, 4).isNull());
    EXPECT_TRUE(JXLibraryBuiltins::builtinIcon(-1, 24, 4).isNull());
    EXPECT_TRUE(JXLibraryBuiltins::builtinIcon(0, 8, 4).isNull());
    EXPECT_TRUE(JXLibraryBuiltins::builtinTitle(4).isEmpty());
}
