// Times the document view's drawing for bench/view-scroll.sh, offscreen:
//   view-bench scroll FILE ZOOM [STEPS]  continuous mode at ZOOM in a 1000 x 800 window: the
//                                        pages in view drawn once, then STEPS scroll steps of
//                                        40 pixels down the document, each step's repaint
//                                        timed; prints, in milliseconds, the median and 95th
//                                        percentile of frames drawn from caches and their count,
//                                        then the median of frames that rendered a page coming
//                                        into view and their count
//   view-bench arrive FILE ZOOM [STEPS] the same window and steps, one a frame (16 ms) with the
//                                        event loop turning between them and the pages drawn
//                                        in the background as in the program; prints the
//                                        median and 95th percentile in milliseconds from a page
//                                        coming into view to its picture arriving, the pages
//                                        that arrived and came into view, the 95th percentile
//                                        and the longest frame's repaint, and the longest
//                                        lateness of a frame's timer (the window's stall)
//   view-bench first FILE DPI            every page drawn once by the page (base page into its
//                                        cache at DPI, then onto a canvas), as a first view of
//                                        each page; prints the total seconds and the page count
//   view-bench jump FILE [JUMPS]         the document window 1400 x 1000, then JUMPS page changes
//                                        (default 12) spread over the document as the page field
//                                        makes them, each followed by the event loop until the
//                                        pages shown and the thumbnails asked for are drawn (on
//                                        their own threads); prints, in milliseconds of the
//                                        window's thread (its CPU time, so waits and the other
//                                        threads' drawing are left out), the median and the
//                                        largest jump, then the page count
//   view-bench memory FILE [SECONDS]     the document window 1400 x 1000 as the program opens it,
//                                        its first pictures and the thumbnails it asks for
//                                        drawn, then SECONDS (default 8, past the imager pool's
//                                        quiet before it lets surplus imagers go) of the event
//                                        loop with nothing to do; prints the page count, the resident
//                                        memory then and the process's peak, in kB
#include "BenchSupport.h"
#include "JXCenteringClipView.h"
#include "JXFolivoDocDisplay.h"
#include "JXFolivoDocScrollingView.h"
#include "JXFolivoDocument.h"
#include "JXFolivoDocumentWindow.h"
#include "JXFolivoPage.h"
#include "JXPDFImager.h"
#include "JXPageBaseDrawing.h"
#include "JXPageImageQueue.h"
#include "KVDefaults.h"
#include "KVPDFServices.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

static int usage()
{
    std::fprintf(stderr, "usage: view-bench scroll|arrive FILE ZOOM [STEPS] | first FILE DPI | jump FILE [JUMPS] | memory FILE [SECONDS]\n");
    return 2;
}

namespace {

double threadMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The event loop, sleeping between events (a loop that polls would be timed as the window's
// work), for `milliseconds`.
void idle(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// The event loop until the pages and thumbnails asked for are drawn, at least `milliseconds`.
void settleDrawn(int milliseconds)
{
    idle(milliseconds);
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 30000
           && (JXPageBaseDrawing::shared().outstanding() > 0 || JXPageImageQueue::sharedBusy()))
        idle(20);
    idle(50);
}

int jumps(const std::shared_ptr<JXFolivoDocument> &document, int count)
{
    KVDefaults::standardUserDefaults().setObject(QStringLiteral("rememberdocs"), false);
    JXFolivoDocumentWindow window(document);
    window.resize(1400, 1000);
    window.show();
    settleDrawn(500);
    JXFolivoDocDisplay &display = *window.scrollView()->docDisplay();
    const long pages = long(document->pageCount());
    std::vector<double> times;
    for (int i = 1; i <= count; ++i) {
        // Far and near, forwards and back: every step lands on a page not shown yet.
        const long target = (long(i) * 7919 * 13) % pages;
        const double start = threadMilliseconds();
        display.gotoPageNo(target);
        settleDrawn(150);
        times.push_back(threadMilliseconds() - start);
    }
    std::sort(times.begin(), times.end());
    std::printf("%.2f %.2f %ld\n", times[times.size() / 2], times.back(), pages);
    return 0;
}

// A field of /proc/self/status in kB ("VmRSS", "VmHWM"); 0 when it is not there.
long statusKilobytes(const char *field)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray wanted = QByteArray(field) + ':';
    for (QByteArray line = file.readLine(); !line.isEmpty(); line = file.readLine())
        if (line.startsWith(wanted))
            return line.mid(wanted.size()).simplified().split(' ').value(0).toLong();
    return 0;
}

// What a window's open leaves resident once it has shown its first pictures and gone quiet: the
// memory the user keeps for as long as the document stays open, not only the passing peak.
int windowMemory(const std::shared_ptr<JXFolivoDocument> &document, int seconds)
{
    KVDefaults::standardUserDefaults().setObject(QStringLiteral("rememberdocs"), false);
    JXFolivoDocumentWindow window(document);
    window.resize(1400, 1000);
    window.show();
    settleDrawn(500);
    idle(seconds * 1000);
    std::printf("%zu %ld %ld\n", document->pageCount(), statusKilobytes("VmRSS"), statusKilobytes("VmHWM"));
    std::fflush(stdout);
    // Left as it is, so that a heap profiler counts what the open keeps as never freed.
    std::_Exit(0);
}

// The scrolling window of both scroll modes, shown and set to `zoom`.
JXFolivoDocDisplay &shownAtZoom(JXFolivoDocScrollingView &view, double zoom)
{
    view.resize(1000, 800);
    view.show();
    bench::settle(300);
    JXFolivoDocDisplay &display = *view.docDisplay();
    display.setZoom(zoom);
    return display;
}

double percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[size_t(double(values.size() - 1) * fraction)];
}

// Pages come into view at a user's scrolling pace while their pictures are drawn on the
// program's own threads: a page is timed from the first frame that shows part of it to the turn
// of the event loop that finds its picture. A page that leaves the view before its picture comes
// is not drawn at all (its drawing is given up), so it is counted as seen but not arrived.
int arrivals(const std::shared_ptr<JXFolivoDocument> &document, double zoom, int steps)
{
    JXFolivoDocScrollingView view(document);
    JXFolivoDocDisplay &display = shownAtZoom(view, zoom);
    settleDrawn(600);
    QScrollBar *bar = view.verticalScrollBar();
    const auto &pages = document->pages();
    const size_t count = pages.size();
    std::vector<double> seen(count, -1), arrived(count, -1);
    std::vector<int> rendersWhenSeen(count, 0);
    for (size_t i = 0; i < count; ++i)
        if (display.widgetRectForPageNo(long(i)).intersects(QRectF(display.rect())))
            seen[i] = arrived[i] = 0; // shown before the scrolling began
    std::vector<double> frames;
    double stall = 0;
    QElapsedTimer clock;
    clock.start();
    const auto look = [&] {
        const double now = clock.nsecsElapsed() / 1e6;
        const QRectF shown(display.rect());
        for (size_t i = 0; i < count; ++i) {
            if (seen[i] < 0 && display.widgetRectForPageNo(long(i)).intersects(shown)) {
                seen[i] = now;
                rendersWhenSeen[i] = pages[i]->drawCounters().baseRenders;
            } else if (seen[i] > 0 && arrived[i] < 0 && pages[i]->drawCounters().baseRenders > rendersWhenSeen[i]) {
                arrived[i] = now;
            }
        }
    };
    for (int step = 1; step <= steps && bar->value() < bar->maximum(); ++step) {
        const double due = step * 16.0;
        stall = std::max(stall, clock.nsecsElapsed() / 1e6 - due);
        const qint64 start = clock.nsecsElapsed();
        bar->setValue(step * 40);
        display.repaint();
        frames.push_back((clock.nsecsElapsed() - start) / 1e6);
        look();
        const double left = due + 16.0 - clock.nsecsElapsed() / 1e6;
        if (left > 0)
            idle(int(left));
        look();
    }
    // The pages still in view when the scrolling stopped finish too.
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 30000 && JXPageBaseDrawing::shared().outstanding() > 0) {
        idle(5);
        look();
    }
    std::vector<double> latencies;
    int cameIntoView = 0;
    for (size_t i = 0; i < count; ++i) {
        if (seen[i] > 0)
            ++cameIntoView;
        if (seen[i] > 0 && arrived[i] > 0)
            latencies.push_back(arrived[i] - seen[i]);
    }
    if (frames.empty() || latencies.empty())
        return 1;
    std::printf("%.3f %.3f %zu %d %.3f %.3f %.3f\n", percentile(latencies, 0.5), percentile(latencies, 0.95),
                latencies.size(), cameIntoView, percentile(frames, 0.95), percentile(frames, 1.0), stall);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const bench::PrivateSettings settings;
    QApplication application(argc, argv);
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (argc < 4 && !((mode == "jump" || mode == "memory") && argc == 3))
        return usage();
    bench::installImagerPool();
    if (mode == "jump" || mode == "arrive" || mode == "memory")
        JXFolivoPage::setBackgroundDrawing(&JXPageBaseDrawing::shared());
    auto document = std::make_shared<JXFolivoDocument>();
    if (!document->readFromFile(QString::fromLocal8Bit(argv[2]), JXFolivoDocument::pdfTypeName())) {
        std::fprintf(stderr, "cannot read %s\n", argv[2]);
        return 1;
    }

    if (mode == "first") {
        const double scale = std::atof(argv[3]) / 72.0;
        QElapsedTimer timer;
        timer.start();
        QImage canvas;
        for (const auto &page : document->pages()) {
            const QSizeF shown = page->bounds().size();
            const QSize size(int(std::ceil(shown.width() * scale)), int(std::ceil(shown.height() * scale)));
            if (canvas.size() != size)
                canvas = QImage(size, QImage::Format_ARGB32_Premultiplied);
            QPainter painter(&canvas);
            painter.setTransform(QTransform::fromScale(scale, -scale) * QTransform::fromTranslate(0, size.height()));
            page->fullyCache(true);
            page->setDrawWithMatch(1);
            const QRectF all(QPointF(0, 0), shown);
            page->drawIn(painter, false, float(scale), &all);
            page->fullyCache(false);
        }
        std::printf("%.4f %zu\n", timer.nsecsElapsed() / 1e9, document->pageCount());
        return 0;
    }
    if (mode == "memory")
        return windowMemory(document, argc > 3 ? std::atoi(argv[3]) : 8);
    if (mode == "jump")
        return jumps(document, argc > 3 ? std::atoi(argv[3]) : 12);
    if (mode == "arrive") {
        KVDefaults::standardUserDefaults().setObject(QStringLiteral("continuousScrolling"), true);
        KVDefaults::standardUserDefaults().setObject(QStringLiteral("rememberdocs"), false);
        return arrivals(document, std::atof(argv[3]), argc > 4 ? std::atoi(argv[4]) : 400);
    }
    if (mode != "scroll")
        return usage();

    KVDefaults::standardUserDefaults().setObject(QStringLiteral("continuousScrolling"), true);
    KVDefaults::standardUserDefaults().setObject(QStringLiteral("rememberdocs"), false);
    const double zoom = std::atof(argv[3]);
    const int steps = argc > 4 ? std::atoi(argv[4]) : 200;
    JXFolivoDocScrollingView view(document);
    JXFolivoDocDisplay &display = shownAtZoom(view, zoom);
    bench::settle(600);
    QScrollBar *bar = view.verticalScrollBar();
    const auto renders = [&] {
        int n = 0;
        for (const auto &page : document->pages())
            n += page->drawCounters().baseRenders;
        return n;
    };
    // Pages that leave the view let their caches go, so a frame either shows cached pages only
    // or brings a page into view and renders it: the two kinds are timed apart.
    std::vector<double> cached, rendering;
    QElapsedTimer timer;
    for (int step = 1; step <= steps && bar->value() < bar->maximum(); ++step) {
        const int before = renders();
        timer.start();
        bar->setValue(step * 40);
        display.repaint();
        const double ms = timer.nsecsElapsed() / 1e6;
        (renders() == before ? cached : rendering).push_back(ms);
    }
    if (cached.empty())
        return 1;
    std::sort(cached.begin(), cached.end());
    std::sort(rendering.begin(), rendering.end());
    const auto median = [](const std::vector<double> &v) { return v.empty() ? 0.0 : v[v.size() / 2]; };
    std::printf("%.3f %.3f %zu %.3f %zu\n", median(cached), cached[size_t(double(cached.size() - 1) * 0.95)], cached.size(),
                median(rendering), rendering.size());
    return 0;
}
