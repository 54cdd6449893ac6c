// Times the thumbnails' small page images for bench/thumbnails-vs-pdftoppm.sh:
//   thumbnail-bench FILE [THREADS]
// opens FILE as a document, asks a stand-in thumbnail view's small image of every page through
// a page image queue of THREADS drawing threads (2 by default, 1 or 2) with the user idle, and
// runs the main thread's event loop until every page has posted "paveAvailable". Prints the
// pages, the seconds from opening to the last post, the longest and the mean time the main
// thread spent in one step of a request (milliseconds), how many steps took 16 ms or more, and
// which step was the longest.
#include "JXFolivoDocument.h"
#include "JXFolivoPage.h"
#include "JXPDFImager.h"
#include "JXPageImageQueue.h"
#include "KVNotificationCenter.h"
#include "KVPDFServices.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QMetaObject>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

class StandInView : public JXPageImageClient {
public:
    bool windowIsVisible() const override { return true; }
    int thumbGeneration() const override { return 1; }
};

} // namespace

int main(int argc, char **argv)
{
    JXPDFImager::keepPageSizedBuffersInHeap();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: thumbnail-bench FILE [THREADS]\n");
        return 2;
    }
    const int threads = argc > 2 ? std::atoi(argv[2]) : 2;
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    KVPDFServices services;
    services.imagerPool = JXPDFImagerPool::shared();
    KVPDFServices::Installer installed(services);

    QElapsedTimer total;
    total.start();
    JXFolivoDocument document;
    if (!document.readFromData(file.readAll(), JXFolivoDocument::pdfTypeName())) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    const size_t pages = document.pages().size();

    qint64 longest = 0;
    qint64 sum = 0;
    qint64 steps = 0;
    qint64 over = 0;
    qint64 longestAt = 0;
    JXPageImageQueue::Settings settings;
    settings.parallelDrawing = threads > 1;
    settings.lastInteraction = [] { return std::chrono::steady_clock::time_point(); };
    settings.runOnMainThread = [&](std::function<void()> step) {
        return QMetaObject::invokeMethod(
            &application,
            [&, step = std::move(step)] {
                QElapsedTimer timer;
                timer.start();
                step();
                const qint64 spent = timer.nsecsElapsed();
                if (spent > longest)
                    longestAt = steps;
                longest = std::max(longest, spent);
                over += spent >= 16000000;
                sum += spent;
                ++steps;
            },
            Qt::QueuedConnection);
    };
    size_t posted = 0;
    KVObservation token = KVNotificationCenter::defaultCenter().observe(
        JXFolivoDocument::pageAvailableNotification(), &document, [&](const KVNotification &) {
            if (++posted == pages)
                QTimer::singleShot(0, &application, &QCoreApplication::quit);
        });
    JXPageImageQueue queue(settings);
    auto view = std::make_shared<StandInView>();
    queue.computeCachedPages(document.pages(), view, 1);
    if (pages > 0)
        application.exec();
    const double seconds = total.nsecsElapsed() / 1e9;
    queue.shutdown();
    std::printf("%zu %.4f %.3f %.3f %lld %lld\n", posted, seconds, longest / 1e6, steps ? sum / 1e6 / double(steps) : 0.0, over,
                longestAt);
    return posted == pages ? 0 : 1;
}
