// Times the sidebar's document search, for bench/document-search-vs-pdftotext.sh:
//   document-search-bench FILE WORD [THREADS]
// opens FILE as a document and searches it for WORD on THREADS workers (0, the default: one per
// processor) while the main thread runs its event loop, as the window's does, with a 10 ms timer
// that records the longest wait between two ticks (the moving of finished pages into the table
// and their object snapshots run there). Then the same search again on the same document, whose
// pages are prepared by then. Prints one line:
//   pages P threads T rows R open S first-rows S search S repeat S longest-main-ms M ran-ms R queued-ms Q
// (seconds, except the last three; first-rows: until the first rows were in the table). Of the
// longest wait, ran-ms is what the main thread spent on a processor and queued-ms what it spent
// ready but waiting for one (the kernel's schedstat of the thread); the rest it slept or was
// blocked. Exits 1 when the file does not open.
#include "BenchSupport.h"
#include "JXFolivoDocument.h"
#include "JXFolivoDocumentSearch.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// Nanoseconds the calling thread has run and waited for a processor, as the kernel counts them
// (zeros where it does not).
struct SchedStat {
    qint64 ran = 0;
    qint64 queued = 0;
};
SchedStat threadSchedStat()
{
    QFile file(QStringLiteral("/proc/thread-self/schedstat"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> fields = file.readAll().simplified().split(' ');
    if (fields.size() < 2)
        return {};
    return {fields[0].toLongLong(), fields[1].toLongLong()};
}

struct Run {
    double firstRows = -1;
    double total = 0;
    int rows = 0;
};

Run timeSearch(JXFolivoDocumentSearch &search, const QString &word)
{
    Run run;
    QElapsedTimer clock;
    clock.start();
    search.startSearch(word);
    while (search.isRunning()) {
        // Sleeps until an event comes, as the window's loop does (the 10 ms tick wakes it at the
        // latest): the variant with a time limit returns at once and would spin a processor.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (run.firstRows < 0 && search.resultCount() > 0)
            run.firstRows = clock.nsecsElapsed() / 1e9;
    }
    run.total = clock.nsecsElapsed() / 1e9;
    run.rows = search.resultCount();
    if (run.firstRows < 0)
        run.firstRows = run.total;
    return run;
}

} // namespace

int main(int argc, char **argv)
{
    bench::PrivateSettings settings;
    QGuiApplication application(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: document-search-bench FILE WORD [THREADS]\n");
        return 2;
    }
    const QString word = QString::fromLocal8Bit(argv[2]);
    int threads = argc > 3 ? std::atoi(argv[3]) : 0;
    if (threads <= 0)
        threads = std::max(1, QThread::idealThreadCount());
    bench::installImagerPool();

    QElapsedTimer step;
    step.start();
    JXFolivoDocument document;
    if (!bench::readDocument(argv[1], document))
        return 1;
    const double open = step.nsecsElapsed() / 1e9;

    // The window's event loop: how late a tick due every 10 ms comes is how long the window
    // would not have answered.
    qint64 longest = 0;
    SchedStat atLongest;
    SchedStat lastTick = threadSchedStat();
    QElapsedTimer sinceTick;
    sinceTick.start();
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 wait = sinceTick.restart() - 10;
        const SchedStat now = threadSchedStat();
        if (wait > longest) {
            longest = wait;
            atLongest = {now.ran - lastTick.ran, now.queued - lastTick.queued};
        }
        lastTick = now;
    });
    tick.start(10);

    JXFolivoDocumentSearch search(&document, threads);
    sinceTick.restart();
    const Run first = timeSearch(search, word);
    const Run again = timeSearch(search, word);
    std::printf("pages %zu threads %d rows %d open %.3f first-rows %.3f search %.3f repeat %.3f longest-main-ms %lld ran-ms %.1f "
                "queued-ms %.1f\n",
                document.pageCount(), threads, first.rows, open, first.firstRows, first.total, again.total,
                static_cast<long long>(std::max<qint64>(longest, 0)), atLongest.ran / 1e6, atLongest.queued / 1e6);
    return first.rows == again.rows ? 0 : 1;
}
