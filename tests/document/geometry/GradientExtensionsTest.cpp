/*
 * Paints gradients and fill colours into small transparent images and compares single pixels with
 * the values the ramp should give there. Each test hands its drawing code to one helper that owns
 * the image and painter, so whatever is not painted keeps an alpha of 0. Pixels are sampled at
 * their centres, half a pixel in from the edge, which is why the ends of a ramp are checked with a
 * small tolerance.
 */
#include "GradientExtensions.h"

#include "JXBezierPath.h"
#include "JXColorRamp.h"
#include "JXFillColor.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cmath>
#include <functional>

namespace {

JXColorRamp gradientWhiteToBlack() { return JXColorRamp().addColor(Qt::white, 0).addColor(Qt::black, 1); }

QImage drawn(int w, int h, const std::function<void(QPainter &)> &draw)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    draw(painter);
    // The painter must be finished before the image it draws on is returned.
    painter.end();
    return image;
}

// Reading red alone is enough for the white to black ramp, whose three channels are equal.
int gray(const QImage &image, int x, int y) { return qRed(image.pixel(x, y)); }

} // namespace

TEST(GradientExtensionsTest, AxialFillRunsWhiteToBlackAndExtendsBothEnds)
{
    const JXBezierPath bar = JXBezierPath::bezierPathWithRect(QRectF(0, 0, 100, 10));
    const QImage full = drawn(100, 10, [&](QPainter &p) { GradientExtensions::axialFill(p, bar, {0, 5}, {100, 5}, gradientWhiteToBlack()); });
    // The centre of pixel 0 lies at 0.5 of 100, so the ramp has already dropped by 0.005 * 255,
    // about 1.3, from 255. Pixel 99 is as far from black.
    EXPECT_GE(gray(full, 0, 5), 253);
    EXPECT_LE(gray(full, 99, 5), 3);
    EXPECT_NEAR(gray(full, 50, 5), 128, 2);
    // Monotonic from left to right.
    for (int x = 1; x < 100; ++x)
        ASSERT_LE(gray(full, x, 5), gray(full, x - 1, 5)) << x;

    // The ramp spans only x from 30 to 70, so pixels 10 and 90 lie outside it and must take the
    // end colours.
    const QImage middle = drawn(100, 10, [&](QPainter &p) { GradientExtensions::axialFill(p, bar, {30, 5}, {70, 5}, gradientWhiteToBlack()); });
    EXPECT_EQ(gray(middle, 10, 5), 255);
    EXPECT_EQ(qAlpha(middle.pixel(10, 5)), 255);
    EXPECT_EQ(gray(middle, 90, 5), 0);
    // An unpainted pixel would also read as 0 in red; only the alpha shows that black was really
    // drawn here.
    EXPECT_EQ(qAlpha(middle.pixel(90, 5)), 255);
}

TEST(GradientExtensionsTest, RadialFillIsSymmetricAboutItsCentre)
{
    const JXBezierPath square = JXBezierPath::bezierPathWithRect(QRectF(0, 0, 60, 60));
    // The second point lies on the circle, which gives a radius of 55 - 30 = 25.
    const QImage image = drawn(60, 60, [&](QPainter &p) { GradientExtensions::radialFill(p, square, {30, 30}, {30, 55}, gradientWhiteToBlack()); });
    for (int y = 0; y < 30; y += 3)
        for (int x = 0; x < 30; x += 3) {
            SCOPED_TRACE(testing::Message() << x << "," << y);
            const int v = gray(image, x, y);
            // The centre at 30 falls on the border between pixels 29 and 30, so the mirror image
            // of x is 59 - x: 29 pairs with 30, 0 with 59.
            EXPECT_NEAR(gray(image, 59 - x, y), v, 1);
            EXPECT_NEAR(gray(image, x, 59 - y), v, 1);
            // Swapping x and y mirrors about the diagonal, which catches a circle stretched along
            // one axis.
            EXPECT_NEAR(gray(image, y, x), v, 1);
        }
    EXPECT_GE(gray(image, 30, 30), 245);
    EXPECT_EQ(gray(image, 0, 0), 0); // beyond the circle: the last colour

    // Between circles: from a circle of radius 0 about the centre to one of radius 25 about it
    // is the radial fill above.
    const QImage between =
        drawn(60, 60, [&](QPainter &p) { GradientExtensions::radialFill(p, square, {30, 30}, {30, 30}, 25.0f, gradientWhiteToBlack()); });
    EXPECT_EQ(between, image);
    // From the circle of radius 10 about (30, 30) through (40, 30): white up to it.
    const QImage ring =
        drawn(60, 60, [&](QPainter &p) { GradientExtensions::radialFill(p, square, {30, 30}, {40, 30}, 25.0f, gradientWhiteToBlack()); });
    EXPECT_EQ(gray(ring, 35, 30), 255);
}

TEST(GradientExtensionsTest, TransparentRampMatchesItsOwnColoursPerComponent)
{
    // Red to transparent blue: premultiplied interpolation would keep the middle red.
    const JXColorRamp ramp = JXColorRamp().addColor(Qt::red, 0).addColor(QColor(0, 0, 255, 0), 0.6f).addColor(QColor(0, 255, 0, 128), 1);
    const JXBezierPath bar = JXBezierPath::bezierPathWithRect(QRectF(0, 0, 200, 4));
    // Converted from premultiplied to plain ARGB, so that the channels can be compared with the
    // ramp's own components.
    const QImage image = drawn(200, 4, [&](QPainter &p) { GradientExtensions::axialFill(p, bar, {0, 2}, {200, 2}, ramp); })
                             .convertToFormat(QImage::Format_ARGB32);
    for (int x = 0; x < 200; ++x) {
        SCOPED_TRACE(x);
        double want[4];
        ramp.colorAtValue((x + 0.5) / 200, want);
        const QRgb got = image.pixel(x, 2);
        const double alpha = qAlpha(got) / 255.0;
        ASSERT_NEAR(alpha, want[3], 2.0 / 255);
        if (want[3] > 0.2) { // unpremultiplied colour is only meaningful with some coverage
            // Premultiplied channels are stored in 8 bits, so dividing by a small alpha magnifies
            // the rounding error. The tolerance grows to match: 3/255 at full alpha, nearly 11/255
            // at 0.2.
            ASSERT_NEAR(qRed(got) / 255.0, want[0], 2.0 / 255 / want[3] + 1.0 / 255);
            ASSERT_NEAR(qBlue(got) / 255.0, want[2], 2.0 / 255 / want[3] + 1.0 / 255);
        }
    }
}

TEST(GradientExtensionsTest, NothingForAnEmptyPathOrRamp)
{
    const JXBezierPath square = JXBezierPath::bezierPathWithRect(QRectF(0, 0, 10, 10));
    const QImage blank = drawn(10, 10, [](QPainter &) {});
    const QImage emptyPath = drawn(10, 10, [&](QPainter &p) {
        GradientExtensions::axialFill(p, JXBezierPath(), {0, 0}, {10, 0}, gradientWhiteToBlack());
        GradientExtensions::radialFill(p, JXBezierPath(), {5, 5}, {10, 5}, gradientWhiteToBlack());
        GradientExtensions::radialFill(p, JXBezierPath(), {5, 5}, {10, 5}, 3, gradientWhiteToBlack());
    });
    EXPECT_EQ(emptyPath, blank);
    const QImage emptyRamp = drawn(10, 10, [&](QPainter &p) { GradientExtensions::axialFill(p, square, {0, 0}, {10, 0}, JXColorRamp()); });
    EXPECT_EQ(emptyRamp, blank);
    // A point that is not a number defines no axis, so nothing may be painted, not even an end
    // colour.
    const QImage nanPoint = drawn(10, 10, [&](QPainter &p) {
        GradientExtensions::axialFill(p, square, {std::nan(""), 0}, {10, 0}, gradientWhiteToBlack());
    });
    EXPECT_EQ(nanPoint, blank);
}

TEST(GradientExtensionsTest, FillColourPlacesItsGradientInTheRectangle)
{
    const QRectF rect(10, 10, 100, 10);
    const JXBezierPath path = JXBezierPath::bezierPathWithRect(rect);
    // The points are fractions of the rectangle: (0, 0.5) and (1, 0.5) become (10, 15) and (110,
    // 15). Pixel 11 is then 1.5% along the ramp, about 251.
    const JXFillColor axial = JXFillColor::fillColorWithGradientAxial(gradientWhiteToBlack(), {0, 0.5}, {1, 0.5});
    const QImage image = drawn(120, 30, [&](QPainter &p) { axial.fillPath(p, path, rect, 0); });
    EXPECT_GE(gray(image, 11, 15), 250);
    EXPECT_LE(gray(image, 108, 15), 5);
    EXPECT_EQ(qAlpha(image.pixel(5, 5)), 0); // outside the path nothing
    const JXFillColor solid(QColor(Qt::red));
    const QImage red = drawn(120, 30, [&](QPainter &p) { solid.fillPath(p, path, rect, 0); });
    EXPECT_EQ(red.pixel(50, 15), qRgba(255, 0, 0, 255));
    // A default fill colour and one made from a string that gives no usable colour both leave the
    // image untouched.
    const QImage none = drawn(120, 30, [&](QPainter &p) {
        JXFillColor().fillPath(p, path, rect, 0);
        JXFillColor(QStringLiteral("solid:x")).fillPath(p, path, rect, 0);
    });
    EXPECT_EQ(none, drawn(120, 30, [](QPainter &) {}));
}
