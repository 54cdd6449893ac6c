// Hit testing of imprints: what a click or a band finds, the handles, the cursors and the
// drawn handles.
#include "JXCollector.h"
#include "JXFolivoImprint.h"
#include "JXFolivoSelectionHandles.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <vector>

namespace {

std::shared_ptr<JXFolivoImprint> box(QRectF rect, float rotation = 0)
{
    auto imprint = std::make_shared<JXFolivoImprint>();
    imprint->initWith(nullptr, nullptr);
    imprint->setRectControlPointsOrigin(rect.topLeft(), rect.bottomRight(), rotation);
    return imprint;
}

// A flattened imprint: out of the ordinary selection's layer.
class FlattenedImprint : public JXFolivoImprint {
public:
    int layer() const override { return -1; }
};

class ReadOnlyField : public JXFolivoImprint {
public:
    bool readOnly() const override { return true; }
};

// A kind that keeps its turn in its points (a plain image is boxed again after a turn).
class TurnableImprint : public JXFolivoImprint {
public:
    QString className() const override { return QStringLiteral("JXFolivoShapeImprint"); }
};

std::shared_ptr<JXFolivoImprint> turned(QRectF rect, float rotation)
{
    auto imprint = std::make_shared<TurnableImprint>();
    imprint->initWith(nullptr, nullptr);
    imprint->setRectControlPointsOrigin(rect.topLeft(), rect.bottomRight(), rotation);
    return imprint;
}

class FixedImprint : public JXFolivoImprint {
public:
    bool canResize() const override { return false; }
};

template <typename Kind> std::shared_ptr<JXFolivoImprint> boxOf(QRectF rect)
{
    auto imprint = std::make_shared<Kind>();
    imprint->initWith(nullptr, nullptr);
    imprint->setRectControlPointsOrigin(rect.topLeft(), rect.bottomRight(), 0);
    return imprint;
}

bool clickFinds(JXFolivoImprint &imprint, QPointF at, float zoom = 1)
{
    JXCollector collector(QRectF(at, QSizeF(0, 0)), zoom, 0);
    imprint.addIfSelected(collector);
    return collector.hasArray();
}

} // namespace

TEST(JXCollectorTest, AClickFindsAnOutlineWithFourUnitsOfSlackWhateverTheZoom)
{
    auto image = box(QRectF(100, 100, 50, 40));
    struct Row {
        QPointF at;
        bool hits;
    } rows[] = {
        {{125, 120}, true},  {{97, 120}, true},  {{95, 120}, false},  {{153, 120}, true},
        {{155, 120}, false}, {{125, 143}, true}, {{125, 145}, false}, {{97, 97}, true}, // diagonal
        {{95, 95}, false},
    };
    for (float zoom : {0.25f, 1.0f, 8.0f})
        for (const Row &row : rows)
            EXPECT_EQ(clickFinds(*image, row.at, zoom), row.hits) << row.at.x() << "," << row.at.y() << " @" << zoom;
}

TEST(JXCollectorTest, LockedFlattenedAndOtherLayersAreNeverFound)
{
    auto locked = box(QRectF(0, 0, 50, 50));
    locked->setLocked(true);
    auto flattened = boxOf<FlattenedImprint>(QRectF(0, 0, 50, 50));
    for (const auto &imprint : {locked, flattened}) {
        EXPECT_FALSE(clickFinds(*imprint, QPointF(25, 25)));
        JXCollector band(QRectF(-10, -10, 100, 100), 1, 0);
        imprint->addIfSelected(band);
        EXPECT_FALSE(band.hasArray());
        JXCollector handle(QPointF(0, 0), 1, 0);
        imprint->addIfControlPointSelected(handle);
        EXPECT_FALSE(handle.hasArray());
    }
    // A collector asking no layer, or of the wrong kind, finds nothing either.
    auto plain = box(QRectF(0, 0, 50, 50));
    JXCollector unset;
    plain->addIfSelected(unset);
    JXCollector pointForABand(QPointF(25, 25), 1, 0);
    plain->addIfSelected(pointForABand);
    EXPECT_FALSE(unset.hasArray() || pointForABand.hasArray());
    EXPECT_EQ(unset.lastObject(), nullptr);
}

TEST(JXCollectorTest, ABandFindsWhatItTouchesEvenOutsideATurnedOutline)
{
    // Turned 45 degrees: the corners of its bounding box lie outside the outline.
    auto diamond = turned(QRectF(100, 100, 40, 40), 45);
    const QRectF bounds = diamond->boundsPath().boundingRect();
    QPointF corner;
    for (QPointF candidate : {bounds.topLeft(), bounds.topRight(), bounds.bottomLeft(), bounds.bottomRight()})
        if (!diamond->boundsPath().contains(candidate + (bounds.center() - candidate) * 0.05))
            corner = candidate;
    ASSERT_FALSE(corner.isNull());
    // A small band over that corner, touching the box but not the outline.
    const QPointF inward = (bounds.center() - corner) * 0.05;
    JXCollector touching(QRectF(corner + inward, corner - inward).normalized(), 1, 0);
    diamond->addIfSelected(touching);
    EXPECT_TRUE(touching.hasArray());
    JXCollector apart(QRectF(corner - inward * 4, corner - inward * 2).normalized(), 1, 0);
    diamond->addIfSelected(apart);
    EXPECT_FALSE(apart.hasArray());
}

TEST(JXCollectorTest, TheLaterImprintIsTheLastObjectAndReadOnlyItemsCanBeLeftOut)
{
    auto below = box(QRectF(0, 0, 100, 100));
    auto above = box(QRectF(50, 50, 100, 100));
    auto field = boxOf<ReadOnlyField>(QRectF(60, 60, 10, 10));
    JXCollector collector(QRectF(65, 65, 0, 0), 1, 0);
    for (const auto &imprint : {below, above, field})
        imprint->addIfSelected(collector);
    ASSERT_EQ(collector.array().size(), 3u);
    EXPECT_EQ(collector.lastObject(), field);
    collector.removeReadOnlyItems();
    EXPECT_EQ(collector.array(), (JXCollector::Array{below, above}));
    EXPECT_EQ(collector.lastObject(), above);
}

TEST(JXCollectorTest, HandleGrabSquaresShrinkWithTheZoomAndTheFirstPointWins)
{
    auto image = box(QRectF(100, 100, 3, 50));
    // Point 0 is (100, 100), point 1 (100, 150), point 2 (103, 150), point 3 (103, 100).
    struct Row {
        QPointF at;
        float zoom;
        int index;
    } rows[] = {
        // clang-format off
        {{98, 98}, 2, 0},     // the square at zoom 2 runs from 98 to 102: left and bottom edges in
        {{101.9, 101.9}, 2, 0},
        {{102, 100}, 2, 3},   // right edge out of point 0's square, inside point 3's
        {{97.9, 100}, 2, -1},
        {{96, 96}, 1, 0},     // 8 units at zoom 1
        {{101, 100}, 1, 0},   // both squares hold it: the first point wins
        {{125, 125}, 1, -1},
        {{100, 100}, 0, -1},  // no zoom, no handles
        // clang-format on
    };
    for (const Row &row : rows)
        EXPECT_EQ(image->controlPointIndexAt(row.at, row.zoom), row.index) << row.at.x() << "," << row.at.y();

    JXCollector handle(QPointF(100, 100), 2, 0);
    image->addIfControlPointSelected(handle);
    EXPECT_TRUE(handle.hasArray());
    auto fixed = boxOf<FixedImprint>(QRectF(100, 100, 3, 50));
    JXCollector none(QPointF(100, 100), 2, 0);
    fixed->addIfControlPointSelected(none);
    EXPECT_FALSE(none.hasArray());
}

TEST(JXCollectorTest, CursorSquaresAlternateDiagonalsAndATurnedBoxStartsOnTheOther)
{
    auto level = box(QRectF(10, 20, 40, 30));
    const auto rects = level->resetCursorRects(2, QPointF(5, 7));
    ASSERT_EQ(rects.size(), 4u);
    // 7 / z on a side, centred on the point, moved by the offset.
    EXPECT_EQ(rects[0].rect, QRectF(10 - 1.75 + 5, 20 - 1.75 + 7, 3.5, 3.5));
    EXPECT_EQ(rects[0].cursor, Qt::SizeBDiagCursor);
    EXPECT_EQ(rects[1].cursor, Qt::SizeFDiagCursor);
    EXPECT_EQ(rects[2].cursor, Qt::SizeBDiagCursor);
    EXPECT_EQ(turned(QRectF(10, 20, 40, 30), 0)->resetCursorRects(1, {})[0].cursor, Qt::SizeBDiagCursor);
    EXPECT_EQ(turned(QRectF(10, 20, 40, 30), 90)->resetCursorRects(1, {})[0].cursor, Qt::SizeFDiagCursor);
    EXPECT_TRUE(boxOf<FixedImprint>(QRectF(0, 0, 5, 5))->resetCursorRects(1, {}).empty());
    // Two points or fewer move every way.
    auto line = std::make_shared<JXFolivoImprint>();
    line->initWith(nullptr, nullptr);
    const QPointF ends[2] = {{0, 0}, {10, 10}};
    line->setControlPoints(ends, 2);
    for (const auto &c : line->resetCursorRects(1, {}))
        EXPECT_EQ(c.cursor, Qt::SizeAllCursor);
}

TEST(JXCollectorTest, DrawnHandlesAreFiveOverZoomWhiteInsideFramedInTheColour)
{
    // Page units to pixels at zoom 2, y up, the box's lower-left handle at pixel (40, 160).
    auto image = box(QRectF(20, 20, 40, 30));
    QImage pixels(200, 200, QImage::Format_ARGB32_Premultiplied);
    pixels.fill(Qt::black);
    QPainter painter(&pixels);
    painter.translate(0, 200);
    painter.scale(2, -2);
    image->drawSelection(painter, 2, Qt::red);
    painter.end();
    // The handle at zoom 2 is 2.5 units: 5 pixels, the frame 0.5 units (1 pixel) wide.
    EXPECT_EQ(pixels.pixelColor(40, 160), QColor(Qt::white));
    EXPECT_EQ(pixels.pixelColor(37, 160).red(), 255); // the frame
    EXPECT_EQ(pixels.pixelColor(34, 160), QColor(Qt::black));
    // Nothing between the handles: a plain image has no outline.
    EXPECT_EQ(pixels.pixelColor(80, 130), QColor(Qt::black));
}

TEST(JXCollectorTest, ASelectionDrawnTogetherIsEachImprintsDrawnInTurn)
{
    // Two boxes a unit apart, so their handles overlap by three pixels of five at zoom 2
    // (pixels as above), with an antialiased painter as the view's: the later box's handles lie
    // over the earlier's, as when each draws its own selection.
    const std::vector<std::shared_ptr<JXFolivoImprint>> both{box(QRectF(20, 20, 40, 30)), box(QRectF(21, 20, 40, 30.25))};
    QImage together(200, 200, QImage::Format_ARGB32_Premultiplied), inTurn(200, 200, QImage::Format_ARGB32_Premultiplied);
    for (QImage *pixels : {&together, &inTurn}) {
        pixels->fill(Qt::black);
        QPainter painter(pixels);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(0, 200);
        painter.scale(2, -2);
        if (pixels == &together) {
            JXFolivoSelectionHandles::drawSelections(painter, 2, Qt::red, both);
        } else {
            for (const auto &imprint : both)
                imprint->drawSelection(painter, 2, Qt::red);
        }
    }
    EXPECT_EQ(together, inTurn);
    EXPECT_EQ(together.pixelColor(41, 160), QColor(Qt::white));
    EXPECT_EQ(together.pixelColor(37, 160).red(), 255); // the first box's frame
    EXPECT_EQ(together.pixelColor(44, 160).red(), 255); // the second box's, over the first's inside
    EXPECT_EQ(together.pixelColor(80, 130), QColor(Qt::black));
    // No handles at all draw nothing.
    QImage none(20, 20, QImage::Format_ARGB32_Premultiplied);
    none.fill(Qt::black);
    QPainter painter(&none);
    JXFolivoSelectionHandles::drawSelections(painter, 2, Qt::red, {});
    painter.end();
    EXPECT_EQ(none.pixelColor(10, 10), QColor(Qt::black));
}
