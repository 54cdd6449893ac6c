#include "JXShadowPainter.h"

#include "JXBezierPath.h"
#include "JXFillColor.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <functional>

namespace {

QImage drawn(int w, int h, const std::function<void(QPainter &)> &draw, double dpr = 1)
{
    QImage image(int(w * dpr), int(h * dpr), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::white);
    QPainter painter(&image);
    draw(painter);
    painter.end();
    return image;
}

JXColorRamp redToBlue() { return JXColorRamp().addColor(Qt::red, 0).addColor(Qt::blue, 1); }

const QRectF kBox(20, 20, 20, 20);

void fillBox(QPainter &painter, const JXShadow &shadow, float scale)
{
    const JXFillColor fill = JXFillColor::fillColorWithGradientAxial(redToBlue(), {0, 0.5}, {1, 0.5});
    JXShadowPainter(shadow, scale).fillPath(painter, fill, JXBezierPath::bezierPathWithRect(kBox), kBox, 0);
}

bool isShadow(QRgb pixel) { return qRed(pixel) < 10 && qGreen(pixel) < 10 && qBlue(pixel) < 10; }

} // namespace

TEST(JXShadowPainterTest, WithoutAShadowTheFillIsExactlyThePlainFill)
{
    const JXFillColor fill = JXFillColor::fillColorWithGradientAxial(redToBlue(), {0, 0.5}, {1, 0.5});
    const QImage plain = drawn(60, 60, [&](QPainter &p) {
        p.setRenderHint(QPainter::Antialiasing);
        fill.fillPath(p, JXBezierPath::bezierPathWithRect(kBox), kBox, 0);
    });
    struct Case {
        const char *name;
        JXShadow shadow;
        float scale;
    } cases[] = {
        {"off", JXShadow::shadowNone(), 1},
        {"on without a readable colour", JXShadow(QStringLiteral("x:90:3:3")), 1},
        {"at scale 0", JXShadow(Qt::black, 90, 3, 3), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(JXShadowPainter(c.shadow, c.scale).draws());
        const QImage passed = drawn(60, 60, [&](QPainter &p) {
            p.setRenderHint(QPainter::Antialiasing);
            fillBox(p, c.shadow, c.scale);
        });
        EXPECT_EQ(passed, plain);
    }
}

TEST(JXShadowPainterTest, ShadowFallsByItsAngleAndDistanceAtTheScale)
{
    struct Case {
        const char *name;
        float angle, distance, scale;
        double dpr;
        QPoint inShadow, clear;
    } cases[] = {
        // Only the shadow's colour reaches beyond the shape, on the side it falls to.
        {"towards +x", 90, 4, 1, 1, {42, 30}, {18, 30}},
        {"down is +y on screen", 180, 4, 1, 1, {30, 42}, {30, 18}},
        {"up", 0, 4, 1, 1, {30, 18}, {30, 42}},
        {"scale 2 doubles the distance", 270, 3, 2, 1, {15, 30}, {13, 30}},
        {"device pixel ratio keeps logical units", 90, 4, 1, 2, {42, 30}, {45, 30}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QImage image = drawn(60, 60, [&](QPainter &p) { fillBox(p, JXShadow(Qt::black, c.angle, 0, c.distance), c.scale); }, c.dpr);
        const auto pixel = [&](QPoint at) { return image.pixel(int(at.x() * c.dpr), int(at.y() * c.dpr)); };
        EXPECT_TRUE(isShadow(pixel(c.inShadow)));
        EXPECT_EQ(pixel(c.clear), qRgb(255, 255, 255));
        // The shape itself is drawn over its shadow, once: its edge keeps the ramp's ends.
        EXPECT_GT(qRed(pixel({20, 30})), 240);
        EXPECT_GT(qBlue(pixel({39, 30})), 240);
    }
}

TEST(JXShadowPainterTest, BlurSpreadsWithinItsReachAndKeepsTheInk)
{
    QImage alpha(81, 81, QImage::Format_Alpha8);
    alpha.fill(0);
    for (int y = 35; y <= 45; ++y)
        std::fill_n(alpha.scanLine(y) + 35, 11, uchar(255));
    qint64 before = 0;
    for (int y = 0; y < 81; ++y)
        for (int x = 0; x < 81; ++x)
            before += alpha.constScanLine(y)[x];
    JXShadowPainter::blurAlpha(alpha, 10);
    const int reach = JXShadowPainter::blurReach(10);
    EXPECT_GT(reach, 5);
    EXPECT_LT(reach, 20);
    qint64 after = 0;
    for (int y = 0; y < 81; ++y)
        for (int x = 0; x < 81; ++x) {
            const int v = alpha.constScanLine(y)[x];
            after += v;
            if (std::abs(x - 40) > 5 + reach || std::abs(y - 40) > 5 + reach) {
                ASSERT_EQ(v, 0) << x << "," << y;
            }
            ASSERT_EQ(v, alpha.constScanLine(80 - y)[80 - x]) << "symmetric at " << x << "," << y;
        }
    ASSERT_EQ(before, 121 * 255);
    EXPECT_NEAR(double(after), double(before), before * 0.02);
    EXPECT_LT(alpha.constScanLine(40)[40], 255);
    EXPECT_GT(alpha.constScanLine(40)[40 + 5 + reach / 2], 0);
}

TEST(JXShadowPainterTest, HugeShapesAndBlurStayWithinTheDevice)
{
    // A page-sized rectangle at a huge zoom with the largest blur: the image is bounded by the
    // device, so this neither allocates gigabytes nor takes long.
    const JXShadow shadow(Qt::black, 135, 1e9f, 5);
    const QImage image = drawn(50, 50, [&](QPainter &p) {
        p.scale(1e5, 1e5);
        const JXBezierPath page = JXBezierPath::bezierPathWithRect(QRectF(0, 0, 612, 792));
        JXShadowPainter(shadow, 1).fillPath(p, JXFillColor(QColor(Qt::green)), page, page.bounds(), 0);
    });
    EXPECT_EQ(image.pixel(25, 25), qRgb(0, 255, 0));
}

TEST(JXShadowPainterTest, AShadowTooLargeForMemoryIsLeftOutAndTheShapeStillDrawn)
{
    // The blur is capped in points times the scale, so a huge scale grows the shadow's image past
    // any device; so does an offset that is not finite. The shape is drawn all the same.
    struct Case {
        const char *what;
        JXShadow shadow;
        float scale;
        bool draws;
    };
    const Case cases[] = {
        {"a huge scale", JXShadow(Qt::black, 135, 100, 5), 1e4f, true},
        {"an offset past any float", JXShadow(Qt::black, 0, 1, 3e38f), 2, false},
        {"an offset past any float at a slant", JXShadow(Qt::black, 45, 1, 3e38f), 2, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(JXShadowPainter(c.shadow, c.scale).draws(), c.draws);
        const QImage image = drawn(60, 60, [&](QPainter &p) { fillBox(p, c.shadow, c.scale); });
        EXPECT_NE(image.pixel(30, 30), qRgb(255, 255, 255));
        EXPECT_FALSE(isShadow(image.pixel(30, 30)));
    }
}

TEST(JXShadowPainterTest, TheImageIsBoundedByTheDevicesPixelsAtEveryRatio)
{
    // An image counts its size in pixels whatever its ratio: a shape over all of it gets a
    // shadow image of the image's pixels moved back by the offset and grown by the blur's reach, never the
    // image's pixels times the ratio again.
    const JXShadow shadow(Qt::black, 0, 4, 6); // 6 points up
    for (const double dpr : {1.0, 2.0, 3.0}) {
        SCOPED_TRACE(dpr);
        QImage image(120, 80, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        QPainter painter(&image);
        const JXShadowPainter shadowPainter(shadow, 1);
        const QRect area = shadowPainter.imageRect(painter, QRectF(-1000, -1000, 3000, 3000));
        const int reach = JXShadowPainter::blurReach(float(4 * dpr)) + 1;
        EXPECT_EQ(area, QRect(-reach, int(6 * dpr) - reach, 120 + 2 * reach, 80 + 2 * reach));
        // A shape within the image is grown by the reach alone.
        const QRect small = shadowPainter.imageRect(painter, QRectF(10, 10, 10, 10));
        EXPECT_EQ(small.size(), QSize(int(10 * dpr) + 2 * reach, int(10 * dpr) + 2 * reach));
    }
}
