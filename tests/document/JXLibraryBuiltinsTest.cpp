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
