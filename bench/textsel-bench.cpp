// Times Select All and the text it copies, for bench/select-all-vs-pdftotext.sh:
//   textsel-bench FILE [THREADS]
// opens FILE as a document, selects all its text on the main thread, takes the copying job
// there, and gathers the text on THREADS threads (1 by default) started from a worker, while the
// main thread runs its event loop with a 10 ms timer and records the longest wait between two
// ticks. Prints one line:
//   pages P threads T chars C open S selectall S job S gather S total S longest-main-ms M
// (seconds, except the last). Exits 1 when the file does not open.
#include "BenchSupport.h"
#include "JXFolivoDocument.h"
#include "JXFolivoTextSelection.h"
#include "JXPDFImager.h"
#include "KVPDFServices.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

int main(int argc, char **argv)
{
    JXPDFImager::keepPageSizedBuffersInHeap();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: textsel-bench FILE [THREADS]\n");
        return 2;
    }
    const int threads = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
    KVPDFServices services;
    services.imagerPool = JXPDFImagerPool::shared();
    KVPDFServices::Installer installed(services);

    QElapsedTimer total, step;
    total.start();
    step.start();
    JXFolivoDocument document;
    if (!bench::readDocument(argv[1], document))
        return 1;
    const double open = step.nsecsElapsed() / 1e9;

    step.restart();
    JXFolivoTextSelection selection(&document);
    selection.selectAll();
    const double selectAll = step.nsecsElapsed() / 1e9;
    step.restart();
    const JXFolivoTextSelection::TextJob job = selection.textJob();
    const double jobTime = step.nsecsElapsed() / 1e9;

    step.restart();
    std::atomic<qsizetype> chars{-1};
    std::thread worker([&] {
        chars = JXFolivoTextSelection::gatherText(job, threads).size();
        QMetaObject::invokeMethod(&application, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    qint64 longest = 0;
    QElapsedTimer tick;
    tick.start();
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { longest = std::max(longest, tick.restart()); });
    timer.start(10);
    application.exec();
    worker.join();
    const double gather = step.nsecsElapsed() / 1e9;

    std::printf("pages %zu threads %d chars %lld open %.3f selectall %.3f job %.3f gather %.3f total %.3f longest-main-ms %lld\n",
                document.pageCount(), threads, (long long)chars.load(), open, selectAll, jobTime, gather,
                total.nsecsElapsed() / 1e9, (long long)longest);
    return 0;
}
