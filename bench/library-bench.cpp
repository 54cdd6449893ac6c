// Times the object library's listing of its images, offscreen:
//   library-bench [COUNT] [SIDE]   COUNT pictures (1000 unless given), SIDE × (SIDE·3/4) pixels
//                                  (400 unless given), PNG and JPEG in turn, written into a fresh
//                                  library folder; then the images listed cold (every icon drawn
//                                  from its picture and cached in Icons/) and warm (a new store
//                                  over the same folder, the icons read back). Prints both times
//                                  in milliseconds, the icons written by each listing and their
//                                  ratio. The warm listing should take a tenth of the cold one
//                                  or less.
#include "JXLibraryStore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace {

int iconFiles(const QString &library) { return int(QDir(library + QStringLiteral("/Icons")).entryList(QDir::Files).size()); }

double listImages(const QString &library, size_t *count)
{
    QElapsedTimer timer;
    timer.start();
    JXLibraryStore store(library);
    *count = store.items(JXLibraryStore::kImages).size();
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    const int side = argc > 2 ? std::max(8, std::atoi(argv[2])) : 400;
    QTemporaryDir dir;
    const QString library = dir.filePath(QStringLiteral("Library"));
    QDir().mkpath(library);
    for (int i = 0; i < count; ++i) {
        QImage image(side, side * 3 / 4, QImage::Format_RGB32);
        image.fill(QColor::fromHsv(i * 37 % 360, 160, 220));
        QPainter painter(&image);
        painter.setPen(QPen(Qt::black, 3));
        painter.drawEllipse(image.rect().adjusted(10, 10, -10 - i % 50, -10));
        painter.end();
        const char *format = i % 2 ? "JPG" : "PNG";
        image.save(QStringLiteral("%1/%2.%3").arg(library).arg(i).arg(i % 2 ? QStringLiteral("jpg") : QStringLiteral("png")), format);
    }
    size_t coldItems = 0, warmItems = 0;
    const double cold = listImages(library, &coldItems);
    const int coldIcons = iconFiles(library);
    const double warm = listImages(library, &warmItems);
    const int warmIcons = iconFiles(library) - coldIcons;
    std::printf("images %d of %dx%d: cold %.1f ms (%zu listed, %d icons written), warm %.1f ms (%zu listed, %d icons "
                "written), warm/cold %.3f\n",
                count, side, side * 3 / 4, cold, coldItems, coldIcons, warm, warmItems, warmIcons, warm / cold);
    return coldItems == size_t(count) && warmItems == size_t(count) ? 0 : 1;
}
