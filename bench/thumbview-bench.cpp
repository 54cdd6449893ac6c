// Times the thumbnail view on a long file for bench/thumbview-vs-pdftoppm.sh, offscreen:
//   thumbview-bench FILE [THREADS] [WIDTH HEIGHT] [--page-steps] [--zoom=Z]
// opens FILE, shows a thumbnail view of WIDTH x HEIGHT (260 x 900 by default: two columns at
// the initial zoom) with THREADS page drawing threads (1 or 2, through the "parallelDrawing"
// setting of a private settings folder), waits until every page in view has its small image,
// then scrolls to the end one viewport at a time, each time waiting for the pages in view. The
// scroll sets the bar's value as a program would; with --page-steps it takes the bar's page
// steps as a user paging with the bar does, which holds the drawing back kUserQuiet each time.
// --zoom=Z shows the thumbnails at zoom Z (at 2, the small images of 1,008 Letter pages pass
// the view's memory budget, so the peak shows whether it holds).
// Afterwards times repaints of the last screenful. A 10 ms timer runs from the open's end to
// the last image; its lateness, less the time this program spends on its own bookkeeping, is the
// longest the main thread stalled. The view goes into a window that was shown before the open
// with a scroll area of text in it: the process's first paint of a scroll bar and of text (style
// and font set-up) and a new window's first exposure take tens of milliseconds on their own,
// and are no stall of the thumbnail view.
// With FOLIVO_BENCH_TRACE set, prints to stderr every event that took over 3 ms to handle and
// every tick over 20 ms late (over FOLIVO_BENCH_TRACE's value in milliseconds, when it is a
// number), to find where a stall comes from: with each late tick, how the
// main thread spent the interval (its own CPU time, its wait for a processor on the run queue,
// its voluntary and forced switches, page faults) and the events it handled meanwhile (their
// count, their summed time and the longest).
//
// Prints one "key value" line each (seconds unless the key says otherwise):
//   pages, threads, image_width, image_height   the file and the small images' size
//   open                                        reading the file into a document
//   first_screen, first_screen_from_show       open start (or show) to the first screen's images
//   scroll, scroll_steps, held_back             the scroll to the end; of it, the time the
//                                               drawing threads were held back by the scrolls
//                                               counting as the user's interaction
//   all_images                                  open start to the last image
//   images, images_missing                      pages that posted an image; pages never drawn
//   stall_ms, stall_phase                       the worst lateness and where it happened
//   idle_stall_ms                               the worst lateness, over the same time, of a
//                                               thread of this program that does nothing but
//                                               wait for its own 10 ms timer: what the machine
//                                               (its load, its timers) adds to any waiting thread
//   paint_median_ms, paint_max_ms, paints       a screenful's repaint
//   peak_bytes, budget_bytes                    the view's small image bytes at most, its budget
// Exits 1 when a page in view never gets its image (after a minute).
#include "BenchSupport.h"
#include "JXDocumentOrganizer.h"
#include "JXFolivoDocDisplay.h"
#include "JXFolivoDocument.h"
#include "JXFolivoPage.h"
#include "JXFolivoThumbDisplay.h"
#include "JXPageImageQueue.h"
#include "KVDefaults.h"
#include "KVNotificationCenter.h"
#include "KVProcess.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

namespace {

using Steady = std::chrono::steady_clock;

const bool kTrace = qEnvironmentVariableIsSet("FOLIVO_BENCH_TRACE");
const qint64 kTraceLateNs = [] {
    bool number = false;
    const int ms = qEnvironmentVariableIntValue("FOLIVO_BENCH_TRACE", &number);
    return qint64(number && ms > 0 ? ms : 20) * 1'000'000;
}();
const Steady::time_point kStart = Steady::now();

double secondsSinceStart() { return std::chrono::duration<double>(Steady::now() - kStart).count(); }

// What the main thread did with its time, read at each tick for the trace.
struct ThreadTimes {
    double cpuMs = 0;      // running
    double runDelayMs = 0; // runnable, waiting for a processor
    long voluntary = 0;    // switches away to wait (a lock, a fault's I/O, a sleep)
    long forced = 0;       // switches away by the scheduler
    long faults = 0;       // minor page faults

    static ThreadTimes now()
    {
        ThreadTimes times;
        timespec cpu{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
        times.cpuMs = cpu.tv_sec * 1e3 + cpu.tv_nsec / 1e6;
        if (std::FILE *file = std::fopen("/proc/thread-self/schedstat", "r")) {
            unsigned long long run = 0, wait = 0;
            if (std::fscanf(file, "%llu %llu", &run, &wait) == 2)
                times.runDelayMs = double(wait) / 1e6;
            std::fclose(file);
        }
        rusage usage{};
        getrusage(RUSAGE_THREAD, &usage);
        times.voluntary = usage.ru_nvcsw;
        times.forced = usage.ru_nivcsw;
        times.faults = usage.ru_minflt;
        return times;
    }
};

// The events the main thread handled since the last tick, for the trace.
struct EventTally {
    int count = 0;
    double totalMs = 0;
    double longestMs = 0;
    std::string longest;
};
EventTally g_tally;

// Times every event's handling, for the trace.
class TracingApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override
    {
        // Other threads send events too (a pooled thread's own at its end): only the main
        // thread's are timed, and the tally is the main thread's alone.
        if (!kTrace || QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        // Named before it is handled: an event may delete its receiver.
        const int type = event->type();
        const char *className = receiver->metaObject()->className();
        const QString name = receiver->objectName();
        QElapsedTimer timer;
        timer.start();
        ++m_depth;
        const bool handled = QApplication::notify(receiver, event);
        --m_depth;
        const double ms = timer.nsecsElapsed() / 1e6;
        if (m_depth == 0) {
            ++g_tally.count;
            g_tally.totalMs += ms;
            if (ms > g_tally.longestMs) {
                g_tally.longestMs = ms;
                g_tally.longest = std::to_string(type) + " to " + className;
            }
        }
        if (ms > 3)
            std::fprintf(stderr, "%.3f s %*sevent %d to %s \"%s\": %.1f ms\n", secondsSinceStart(), m_depth * 2, "", type,
                         className, qPrintable(name), ms);
        return handled;
    }

private:
    int m_depth = 0;
};

// The lateness of a 10 ms timer by phase. Time the program spends on its own measuring is
// reported to it (own) and not counted as a stall of the view.
class StallMeter {
public:
    explicit StallMeter(std::function<void()> onTick) : m_onTick(std::move(onTick))
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
    }
    void start(const char *phase)
    {
        m_phase = phase;
        m_own = 0;
        m_clock.start();
        m_last = 0;
        m_timer.start();
    }
    void setPhase(const char *phase) { m_phase = phase; }
    void stop()
    {
        tick();
        m_timer.stop();
    }
    void own(qint64 nanoseconds) { m_own += nanoseconds; }
    double worstMs() const { return m_worst / 1e6; }
    const std::string &worstPhase() const { return m_worstPhase; }

private:
    void tick()
    {
        const qint64 now = m_clock.nsecsElapsed();
        const qint64 late = now - m_last - 10'000'000 - m_own;
        if (kTrace) {
            const ThreadTimes times = ThreadTimes::now();
            if (late > kTraceLateNs)
                std::fprintf(stderr,
                             "%.3f s tick %.1f ms late (%s): main thread ran %.1f ms, waited for a processor %.1f ms, "
                             "%ld voluntary and %ld forced switches, %ld faults; %d events took %.1f ms, the longest "
                             "%.1f ms (%s)\n",
                             secondsSinceStart(), late / 1e6, m_phase, times.cpuMs - m_times.cpuMs,
                             times.runDelayMs - m_times.runDelayMs, times.voluntary - m_times.voluntary,
                             times.forced - m_times.forced, times.faults - m_times.faults, g_tally.count, g_tally.totalMs,
                             g_tally.longestMs, g_tally.longest.c_str());
            m_times = times;
            g_tally = EventTally();
        }
        if (late > m_worst) {
            m_worst = late;
            m_worstPhase = m_phase;
        }
        m_last = now;
        m_own = 0;
        if (m_onTick) {
            QElapsedTimer spent;
            spent.start();
            m_onTick();
            m_own += spent.nsecsElapsed();
        }
    }

    std::function<void()> m_onTick;
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_own = 0;
    qint64 m_worst = 0;
    const char *m_phase = "";
    std::string m_worstPhase = "none";
    ThreadTimes m_times;
};

// A thread that only waits for a 10 ms timer and records how late it wakes: the same lateness
// on the window's thread is the machine's, not the view's.
class IdleTicker {
public:
    IdleTicker()
        : m_thread([this] {
            Steady::time_point due = Steady::now();
            while (!m_stop.load()) {
                due += std::chrono::milliseconds(10);
                std::this_thread::sleep_until(due);
                const Steady::time_point woke = Steady::now();
                m_worstNs.store(std::max<qint64>(m_worstNs.load(), std::chrono::duration_cast<std::chrono::nanoseconds>(woke - due).count()));
                // A tick missed as a whole is counted once, as the window's timer counts it.
                if (woke > due)
                    due = woke;
            }
        })
    {
    }
    ~IdleTicker() { stop(); }
    void stop()
    {
        m_stop.store(true);
        if (m_thread.joinable())
            m_thread.join();
    }
    double worstMs() const { return m_worstNs.load() / 1e6; }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_worstNs{0};
    std::thread m_thread;
};

// The pages whose rectangles meet the visible part of the canvas. The layout puts later pages
// never above earlier ones, so a binary search finds the first.
std::vector<long> pagesInView(JXFolivoThumbDisplay &view)
{
    JXDocumentOrganizer &organizer = view.documentOrganizer();
    const QRectF frame = view.canvasFrame();
    const QRectF visible = view.visibleCanvasRect();
    const long count = long(view.document()->pages().size());
    long low = 0, high = count;
    while (low < high) {
        const long middle = (low + high) / 2;
        const QRectF rect = organizer.rectForPageNo(middle, frame);
        if (!rect.isEmpty() && rect.bottom() < visible.top())
            low = middle + 1;
        else
            high = middle;
    }
    std::vector<long> pages;
    for (long page = low; page < count; ++page) {
        const QRectF rect = organizer.rectForPageNo(page, frame);
        if (rect.top() > visible.bottom())
            break;
        if (rect.intersects(visible))
            pages.push_back(page);
    }
    return pages;
}

} // namespace

int main(int argc, char **argv)
{
    const bench::PrivateSettings privateSettings;
    TracingApplication application(argc, argv);
    if (kTrace)
        std::fprintf(stderr, "times from %.6f s on the monotonic clock\n",
                     std::chrono::duration<double>(kStart.time_since_epoch()).count());
    if (argc < 2) {
        std::fprintf(stderr, "usage: thumbview-bench FILE [THREADS] [WIDTH HEIGHT] [--page-steps] [--zoom=Z]\n");
        return 2;
    }
    // Options after the positional arguments.
    bool pageSteps = false;
    double zoom = JXFolivoThumbDisplay::kInitialZoom;
    int positional = argc;
    while (positional > 2 && QByteArray(argv[positional - 1]).startsWith("--")) {
        const QByteArray option = argv[--positional];
        if (option == "--page-steps")
            pageSteps = true;
        else if (option.startsWith("--zoom="))
            zoom = option.mid(7).toDouble();
    }
    const int threads = positional > 2 ? std::atoi(argv[2]) : 1;
    const int width = positional > 4 ? std::atoi(argv[3]) : 260;
    const int height = positional > 4 ? std::atoi(argv[4]) : 900;
    // Read once, when the shared queue is first used: before anything draws.
    KVDefaults::standardUserDefaults().setObject(QStringLiteral("parallelDrawing"),
                                                 threads > 1 ? QStringLiteral("true") : QStringLiteral("false"));
    bench::installImagerPool();
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    const QByteArray bytes = file.readAll();
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    {
        auto *other = new QScrollArea;
        auto *text = new QLabel(QStringLiteral("Page 1\nPage 2\nPage 3"));
        text->setMinimumHeight(2000);
        other->setWidget(text);
        layout->addWidget(other);
        window.resize(width, height);
        window.show();
        bench::settle(200);
        delete other;
    }

    QElapsedTimer total;
    total.start();
    auto document = std::make_shared<JXFolivoDocument>();
    if (!document->readFromData(bytes, JXFolivoDocument::pdfTypeName())) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    const double openSeconds = total.nsecsElapsed() / 1e9;
    const size_t pageCount = document->pages().size();

    std::unordered_set<const JXFolivoPage *> posted;
    KVObservation token = KVNotificationCenter::defaultCenter().observe(
        JXFolivoDocument::pageAvailableNotification(), document.get(),
        [&](const KVNotification &note) { posted.insert(note.userInfo.value(QStringLiteral("page")).value<JXFolivoPage *>()); });

    JXFolivoThumbDisplay *viewPointer = nullptr;
    size_t peakBytes = 0;
    StallMeter meter([&] {
        if (viewPointer)
            peakBytes = std::max(peakBytes, viewPointer->smallImageBytes());
    });
    meter.start("first_screen");
    IdleTicker idle;

    auto *shown = new JXFolivoThumbDisplay(document, nullptr);
    JXFolivoThumbDisplay &view = *shown;
    viewPointer = shown;
    if (zoom != JXFolivoThumbDisplay::kInitialZoom) {
        view.setCurrentZoom(zoom);
        view.setZoom(zoom);
    }
    layout->addWidget(shown);
    view.show();
    const qint64 shownAt = total.nsecsElapsed();

    // Runs the event loop until every page in view has its small image; false after a minute.
    // The pages in view are found again only when the view's frame or visible rectangle moved:
    // finding them costs the layout's page rectangles, and this loop runs at every event.
    auto screenDrawn = [&] {
        QElapsedTimer waited;
        waited.start();
        QRectF frame, visible;
        std::vector<long> inView;
        for (;;) {
            QElapsedTimer own;
            own.start();
            if (view.canvasFrame() != frame || view.visibleCanvasRect() != visible) {
                frame = view.canvasFrame();
                visible = view.visibleCanvasRect();
                inView = pagesInView(view);
            }
            const bool done = !inView.empty() && std::all_of(inView.begin(), inView.end(), [&](long page) {
                return !document->pages()[size_t(page)]->cachedImageRep().isNull();
            });
            peakBytes = std::max(peakBytes, view.smallImageBytes());
            meter.own(own.nsecsElapsed());
            if (done)
                return true;
            if (waited.elapsed() > 60'000) {
                std::fprintf(stderr, "pages %ld to %ld never got their images\n", inView.empty() ? -1 : inView.front(),
                             inView.empty() ? -1 : inView.back());
                return false;
            }
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
    };
    if (pageCount == 0 || !screenDrawn())
        return 1;
    const qint64 firstScreenAt = total.nsecsElapsed();

    meter.setPhase("scroll");
    QScrollBar *bar = view.verticalScrollBar();
    int steps = 0;
    qint64 heldBack = 0;
    while (bar->value() < bar->maximum()) {
        const Steady::time_point stepStart = Steady::now();
        if (pageSteps)
            bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        else
            bar->setValue(std::min(bar->maximum(), bar->value() + std::max(1, view.viewport()->height())));
        ++steps;
        if (!screenDrawn())
            return 1;
        // The scroll bar counts as the user's: drawing waits kUserQuiet after it.
        const Steady::time_point free = lastInteractionTime() + JXPageImageQueue::kUserQuiet;
        if (free > stepStart)
            heldBack += std::chrono::duration_cast<std::chrono::nanoseconds>(std::min(free, Steady::now()) - stepStart).count();
    }
    const qint64 lastImageAt = total.nsecsElapsed();
    meter.stop();
    idle.stop();

    std::vector<double> paints;
    for (int i = 0; i < 30; ++i) {
        QElapsedTimer paint;
        paint.start();
        view.viewport()->repaint();
        paints.push_back(paint.nsecsElapsed() / 1e6);
    }

    size_t missing = 0;
    for (const auto &page : document->pages())
        missing += !posted.count(page.get()) && page->cachedImageRep().isNull();
    // The last page is in view at the end, so its image is kept whatever the budget dropped.
    const QImage sample = document->pages().back()->cachedImageRep();
    std::printf("pages %zu\n", pageCount);
    std::printf("threads %d\n", JXPageImageQueue::shared().parallelDrawing() ? 2 : 1);
    std::printf("image_width %d\nimage_height %d\n", sample.width(), sample.height());
    std::printf("open %.4f\n", openSeconds);
    std::printf("first_screen %.4f\n", firstScreenAt / 1e9);
    std::printf("first_screen_from_show %.4f\n", (firstScreenAt - shownAt) / 1e9);
    std::printf("scroll %.4f\nscroll_steps %d\nheld_back %.4f\n", (lastImageAt - firstScreenAt) / 1e9, steps,
                heldBack / 1e9);
    std::printf("all_images %.4f\n", lastImageAt / 1e9);
    std::printf("images %zu\nimages_missing %zu\n", posted.size(), missing);
    std::printf("stall_ms %.2f\nstall_phase %s\n", meter.worstMs(), meter.worstPhase().c_str());
    std::printf("idle_stall_ms %.2f\n", idle.worstMs());
    std::printf("paint_median_ms %.3f\npaint_max_ms %.3f\npaints %zu\n", bench::percentile(paints, 0.5),
                *std::max_element(paints.begin(), paints.end()), paints.size());
    std::printf("peak_bytes %zu\nbudget_bytes %zu\n", peakBytes, JXFolivoThumbDisplay::kSmallImageBudget);
    return missing == 0 ? 0 : 1;
}
