// Images drawn in row bands: the same pixels as one drawImage under the transforms the views
// use, and no wait on Qt's thread pool while it is busy.
#include "JXRowBandDrawing.h"

#include <QImage>
#include <QPainter>
#include <QSemaphore>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <string>

namespace {

// A picture with detail in every row and column, half transparent in places: any row drawn
// twice, left out or sampled from elsewhere changes some pixel.
QImage patterned(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelColor(x, y, QColor((x * 37 + y * 11) % 256, (x * 5 + y * 53) % 256, (x ^ y) % 256, (x + y) % 3 ? 255 : 128));
    return image;
}

// Where two drawings differ: empty when every pixel is the same.
std::string differences(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return "sizes differ";
    int count = 0;
    std::string first;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y) && count++ == 0)
                first = "first at " + std::to_string(x) + "," + std::to_string(y);
    return count ? std::to_string(count) + " pixels differ, " + first : std::string();
}

struct Placement {
    const char *name;
    QTransform transform;
    bool smooth;
    bool antialiased = false;
};

// The picture drawn into its 90 x 116 rectangle under the row's transform, over a canvas that
// shows as a widget in its window does (offset, under its paint event's clip); then a square
// over it that shows whether the painter's state came back.
QImage drawn(const Placement &row, const QImage &picture, bool bands)
{
    QImage image(300, 400, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(200, 220, 240));
    QPainter painter(&image);
    painter.translate(7, 9);
    painter.setClipRect(QRect(0, 0, 260, 300));
    painter.save();
    painter.setTransform(row.transform, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, row.smooth);
    painter.setRenderHint(QPainter::Antialiasing, row.antialiased);
    const QRectF target(0, 0, 90, 116);
    if (bands)
        jxfolivo::drawImageInRowBands(painter, target, picture);
    else
        painter.drawImage(target, picture);
    painter.fillRect(QRectF(80, 100, 30, 30), Qt::red);
    painter.restore();
    painter.fillRect(QRect(250, 290, 30, 30), Qt::green);
    painter.end();
    return image;
}

} // namespace

TEST(JXRowBandDrawing, BandsGiveTheSamePixelsAsOneDrawing)
{
    const QImage picture = patterned(90, 116);
    // y up from the page's lower-left corner, as the thumbnails and the document view draw.
    const Placement rows[] = {
        {"flipped, whole pixels", QTransform(1, 0, 0, -1, 10, 130), true},
        {"flipped at a fraction of a pixel, a little narrower than the image", QTransform(0.9978, 0, 0, -0.9978, 10.3, 140.6), true},
        {"at a fraction of a pixel, upright", QTransform::fromTranslate(20.5, 30.25), true},
        {"scaled up twice", QTransform(2, 0, 0, 2, 5.5, 3.25), true},
        {"taller than the canvas, cut by its clip", QTransform(1, 0, 0, 4, 20, -30), true},
        {"scaled down without smoothing: copied by the engine", QTransform(0.7, 0, 0, 0.7, 0, 0), false},
        {"turned: one drawing", QTransform().rotate(30) * QTransform::fromTranslate(150, 20), true},
        // The thumbnail view's painter is antialiased: partly covered pixels at the edges.
        {"antialiased, flipped at a fraction of a pixel", QTransform(0.9978, 0, 0, -0.9978, 10.3, 140.6), true, true},
        {"antialiased, scaled up twice at a fraction", QTransform(2, 0, 0, -2, 5.5, 240.25), true, true},
        {"antialiased, turned: one drawing", QTransform().rotate(30) * QTransform::fromTranslate(150, 20), true, true},
    };
    for (const Placement &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(differences(drawn(row, picture, true), drawn(row, picture, false)), "");
    }
}

TEST(JXRowBandDrawing, NothingForUnusableInput)
{
    QImage image(50, 50, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    const QImage before = image;
    QPainter painter(&image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.scale(1, -1);
    const QImage picture = patterned(10, 10);
    for (const QRectF &target : {QRectF(), QRectF(0, 0, std::nan(""), 10), QRectF(0, 0, 10, -5)})
        jxfolivo::drawImageInRowBands(painter, target, picture);
    jxfolivo::drawImageInRowBands(painter, QRectF(0, -40, 40, 40), QImage());
    painter.end();
    EXPECT_EQ(image, before);
}

// The fault this prevents: a large smooth drawing on the window's thread waits for the parts of
// its fill handed to Qt's pool, however busy the pool is. With the pool's one thread held, the
// banded drawing still ends; the pool is let go of afterwards whatever happened. Antialiased at a
// fraction of a pixel, as the thumbnail view draws, each row is three spans: bands of 32 rows
// reached the pool there.
TEST(JXRowBandDrawing, EndsWhileQtsThreadPoolIsHeld)
{
    const Placement rows[] = {
        {"scaled twice, flipped", QTransform(2, 0, 0, -2, 10, 850), true},
        {"antialiased, flipped at a fraction of a pixel", QTransform(0.9978, 0, 0, -0.9978, 10.3, 850.6), true, true},
        {"antialiased, scaled twice at a fraction", QTransform(2, 0, 0, -2, 10.5, 850.25), true, true},
    };
    const QImage picture = patterned(90, 400);
    for (const Placement &row : rows) {
        SCOPED_TRACE(row.name);
        QThreadPool *pool = QThreadPool::globalInstance();
        const int threads = pool->maxThreadCount();
        pool->setMaxThreadCount(1);
        QSemaphore started, release;
        pool->start([&] {
            started.release();
            release.acquire();
        });
        started.acquire();
        std::future<void> done = std::async(std::launch::async, [&] {
            QImage image(300, 900, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::white);
            QPainter painter(&image);
            painter.setTransform(row.transform);
            painter.setRenderHint(QPainter::SmoothPixmapTransform, row.smooth);
            painter.setRenderHint(QPainter::Antialiasing, row.antialiased);
            jxfolivo::drawImageInRowBands(painter, QRectF(0, 0, 90, 400), picture);
        });
        const bool ended = done.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        release.release();
        done.wait();
        pool->waitForDone();
        pool->setMaxThreadCount(threads);
        EXPECT_TRUE(ended) << "the drawing waited for Qt's pool";
    }
}
