// Imports a generated local site of PAGES pages (an index linking to PAGES - 1 pages) through the
// program's web-page import, and the same pages through the same loader one after another, in
// the same run, each from a loader prepared as the import's dialog prepares it and started once
// its pages are up:
//   webimport-bench [PAGES]
// Prints "serial P pages S s", "import P pages S s joined N", "at once P pages S s joined N"
// (the import started as soon as its source was asked to prepare) and "peak MB M" (the largest
// resident size of this process with its web engine processes, sampled every 50 ms on a thread
// of its own, so the sampling takes nothing from the main thread the engine's pages report to).
// Where the import's time goes: "parallel P pages S s" is the same loader given every page at
// once (no crawl, no join); "pages: ..." the mean time from a page's start to its report in the
// serial and the parallel run; "loaded/joined" the import's loading and joining; "main thread
// busy" the share of the import's wall time the main thread spent on the processor.
#include "JXImportFromHTML.h"
#include "JXImportWebViewServer.h"
#include "KVPDFDocument.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <QScopeGuard>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

QString pageText(int n)
{
    QString body = QStringLiteral("<h1>Page %1</h1>").arg(n);
    for (int p = 0; p < 12; ++p)
        body += QStringLiteral("<p>Paragraph %1 of page %2: the quick brown fox jumps over the lazy dog, and again, "
                               "so that the page fills about one printed sheet.</p>")
                    .arg(p)
                    .arg(n);
    return QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Page %1</title></head><body>%2</body></html>")
        .arg(n)
        .arg(body);
}

// Resident kilobytes of `root` and every process below it: each process's stat read once (its
// parent and resident pages), then the tree summed.
long treeKilobytes(pid_t root)
{
    static const long pageKilobytes = sysconf(_SC_PAGESIZE) / 1024;
    std::map<pid_t, std::pair<pid_t, long>> processes; // pid: parent, resident pages
    QDir proc(QStringLiteral("/proc"));
    for (const QString &entry : proc.entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // After the name: state, parent, ... the 22nd field after the state is rss.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        processes[pid] = {pid_t(fields.value(1).toInt()), fields.value(21).toLong()};
    }
    long total = 0;
    for (const auto &[pid, entry] : processes) {
        pid_t at = pid;
        for (int depth = 0; depth < 16 && at > 1 && at != root; ++depth) {
            const auto found = processes.find(at);
            at = found == processes.end() ? 0 : found->second.first;
        }
        if (at == root)
            total += entry.second * pageKilobytes;
    }
    return total;
}

double mainThreadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

QPageLayout layout() { return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(36, 36, 36, 36), QPageLayout::Point); }

// Runs the event loop until `done`, sleeping between events as the program's loop does
// (processEvents with a time-out returns at once when nothing is pending: the loop would spin).
bool spin(const std::function<bool()> &done)
{
    QElapsedTimer clock;
    clock.start();
    QTimer wake; // bounds each sleep, so `done` is asked again
    wake.start(20);
    while (!done()) {
        if (clock.elapsed() > 600000)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QApplication app(argc, argv);
    const int pages = argc > 1 ? std::max(2, atoi(argv[1])) : 50;
    QTemporaryDir site;
    QStringList urls;
    QString index = QStringLiteral("<!DOCTYPE html><html><head><title>Index</title></head><body><ul>");
    for (int n = 1; n < pages; ++n) {
        QFile file(site.filePath(QStringLiteral("p%1.html").arg(n)));
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        file.write(pageText(n).toUtf8());
        index += QStringLiteral("<li><a href=\"p%1.html\">Page %1</a></li>").arg(n);
        urls << QUrl::fromLocalFile(file.fileName()).toString();
    }
    index += QStringLiteral("</ul></body></html>");
    QFile indexFile(site.filePath(QStringLiteral("index.html")));
    if (!indexFile.open(QIODevice::WriteOnly))
        return 1;
    indexFile.write(index.toUtf8());
    indexFile.close();
    const QString start = QUrl::fromLocalFile(indexFile.fileName()).toString();
    urls.prepend(start);

    std::atomic<long> peak{0};
    std::atomic<bool> sampling{true};
    std::thread sampler([&peak, &sampling, self = getpid()] {
        while (sampling.load()) {
            peak = std::max(peak.load(), treeKilobytes(self));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    const auto stopSampling = qScopeGuard([&] {
        sampling = false;
        sampler.join();
    });

    QElapsedTimer clock;
    // The web engine itself (its helper processes and threads) starts once per program, before
    // any of the three runs: one page printed by a loader of its own, then let go.
    {
        JXImportWebViewServer engine(1);
        bool printed = false;
        engine.setReport([&printed](int, const JXImportWebPageSource::Outcome &) { printed = true; });
        engine.load(start, -1, layout());
        if (!spin([&] { return printed; }))
            return 1;
    }
    // Each run gets a loader of its own, prepared as the dialog prepares the import's while the
    // user types an address, and starts once its pages are up. Waits at most a minute.
    const auto prepared = [](JXImportWebViewServer &loader) {
        loader.prepare();
        QElapsedTimer waited;
        waited.start();
        if (!spin([&] { return loader.warming() == 0 || waited.elapsed() > 60000; }))
            return false;
        if (loader.idle() < loader.concurrent())
            std::printf("prepared: only %d of %d pages came up\n", loader.idle(), loader.concurrent());
        return loader.idle() > 0;
    };
    // The same loader over every address: one at a time, or all given at once. Prints the run
    // and the mean time from a page's start (its turn in the queue) to its report.
    const auto loadAll = [&](const char *name, int concurrent) -> double {
        JXImportWebViewServer loader(concurrent);
        if (!prepared(loader))
            return -1;
        int arrived = 0, failed = 0, started = 0;
        double waited = 0;
        std::vector<qint64> since(size_t(urls.size()), -1);
        loader.setReport([&](int uid, const JXImportWebPageSource::Outcome &outcome) {
            ++arrived;
            failed += outcome.pdfdoc ? 0 : 1;
            if (since[size_t(uid)] >= 0)
                waited += double(clock.nsecsElapsed() - since[size_t(uid)]) / 1e9;
            // The next queued page starts as this one reports.
            if (started < urls.size())
                since[size_t(started++)] = clock.nsecsElapsed();
        });
        clock.start();
        for (int i = 0; i < urls.size(); ++i)
            loader.load(urls[i], i, layout());
        for (; started < std::min(loader.concurrent(), int(urls.size())); ++started)
            since[size_t(started)] = 0;
        if (!spin([&] { return arrived == urls.size(); }))
            return -1;
        const double seconds = clock.elapsed() / 1000.0;
        std::printf("%s %d pages %.2f s failed %d, %d at once, %.3f s a page from its start to its report\n", name,
                    int(urls.size()), seconds, failed, loader.concurrent(), waited / double(urls.size()));
        return seconds;
    };
    if (loadAll("serial", 1) < 0 || loadAll("parallel", 0) < 0)
        return 1;

    JXImportFromHTML::Settings settings;
    settings.levels = 2;
    settings.follow = JXImportFromHTML::FollowFolder;
    settings.maxPages = 100000;
    settings.layout = layout();
    // The import as the dialog runs it: its source prepared when the dialog opened. With
    // `waitForPages` its pages are up when Create is pressed, as after typing an address; without,
    // Create comes at once, as with an address the dialog filled in from last time.
    const auto runImport = [&](bool waitForPages) -> bool {
        auto source = std::make_unique<JXImportWebViewServer>();
        if (!waitForPages)
            source->prepare();
        else if (!prepared(*source))
            return false;
        JXImportFromHTML import(std::move(source), settings);
        QByteArray joined;
        QString failure;
        QObject::connect(&import, &JXImportFromHTML::finished, [&joined](const QByteArray &pdf) { joined = pdf; });
        QObject::connect(&import, &JXImportFromHTML::failed, [&failure](const QString &reason) { failure = reason; });
        double loadedSeconds = 0, firstSeconds = 0;
        QObject::connect(&import, &JXImportFromHTML::progress, [&](const QString &address, int processed, int known, int) {
            if (processed >= 1 && firstSeconds == 0)
                firstSeconds = clock.elapsed() / 1000.0;
            if (address.isEmpty() && processed == known)
                loadedSeconds = clock.elapsed() / 1000.0;
        });
        clock.restart();
        const double mainBefore = mainThreadSeconds();
        import.doImport(start);
        if (!spin([&] { return !joined.isEmpty() || !failure.isEmpty(); }))
            return false;
        const double importSeconds = clock.elapsed() / 1000.0;
        const double mainBusy = mainThreadSeconds() - mainBefore;
        KVPDFOpenResult result;
        const auto document = joined.isEmpty() ? nullptr : KVPDFDocument::documentWithData(joined, &result);
        std::printf("%s %d pages %.2f s joined %d %s\n", waitForPages ? "import" : "at once", int(urls.size()), importSeconds,
                    document ? int(document->pageCount()) : 0, qPrintable(failure));
        if (!waitForPages)
            return document != nullptr;
        std::printf("loaded %.2f s (the start page by %.2f s), joined in %.2f s\n", loadedSeconds, firstSeconds,
                    importSeconds - loadedSeconds);
        std::printf("main thread busy %.2f s of %.2f s (%.0f %%)\n", mainBusy, importSeconds, 100.0 * mainBusy / importSeconds);
        return document != nullptr;
    };
    const bool imported = runImport(true) && runImport(false);
    std::printf("peak MB %.0f\n", peak / 1024.0);
    return imported ? 0 : 1;
}
