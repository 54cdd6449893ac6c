// Times drag steps of the select tool through the view's own mouse events, offscreen:
//   drag-bench FILE [COUNT [empty|crowded|scale]]
//                             shows FILE's first page at zoom 1 and times 200 steps (a move
//                             event and the repaint of the rectangle bounding what it
//                             marked) of
//                             - a move of one selected imprint on the page alone (empty),
//                             - the same move with COUNT (5,000 unless given) other imprints on
//                               the page (crowded),
//                             - a scale by a handle with 1,000 of them selected (scale);
//                             prints the median and 95th percentile of each in milliseconds,
//                             the scale's release, and crowded's median over empty's, then the
//                             scale's targets (median at most 16 ms a step, release at most
//                             50 ms), met or missed
#include "BenchSupport.h"
#include "JXFolivoDocDisplay.h"
#include "JXFolivoDocScrollingView.h"
#include "JXFolivoDocument.h"
#include "JXFolivoImprint.h"
#include "JXFolivoPage.h"
#include "JXPDFImager.h"
#include "KVPDFServices.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

std::shared_ptr<JXFolivoImprint> boxAt(QRectF rect)
{
    auto imprint = std::make_shared<JXFolivoImprint>();
    imprint->initWith(nullptr, nullptr);
    imprint->setRectControlPointsOrigin(rect.topLeft(), rect.bottomRight(), 0);
    return imprint;
}

// A grid of `count` small boxes over the page's lower half.
JXImprintList grid(int count, QSizeF size)
{
    const int columns = std::max(1, int(std::ceil(std::sqrt(double(count)))));
    const int rows = (count + columns - 1) / columns;
    const double cellW = size.width() / columns, cellH = size.height() / 2 / std::max(1, rows);
    JXImprintList imprints;
    for (int i = 0; i < count; ++i) {
        const QPointF origin((i % columns) * cellW, (i / columns) * cellH);
        imprints.push_back(boxAt(QRectF(origin, QSizeF(cellW * 0.7, cellH * 0.7))));
    }
    return imprints;
}

void send(JXFolivoDocDisplay &display, QEvent::Type type, QPointF widget)
{
    const bool up = type == QEvent::MouseButtonRelease;
    QMouseEvent event(type, widget, display.mapToGlobal(widget), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      up ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&display, &event);
}

QPointF widgetPoint(const JXFolivoDocDisplay &display, QPointF page)
{
    return display.framing()
        .viewToWidgetTransform(display.canvasOrigin())
        .map(page + display.framing().viewRectForPageNo(display.startingPageInView()).topLeft());
}

// The time of the last gesture's release (its undo step and the repaint after it).
double lastRelease = 0;
// What the steps of the last gesture cost the page's caches.
JXFolivoPage::DrawCounters stepCounters;

// Presses at page point `from`, then times 200 steps back and forth along `by`, each a move
// event and the repaint it asks for; releases and undoes the gesture.
std::vector<double> timeSteps(JXFolivoDocDisplay &display, QPointF from, QPointF by)
{
    const QPointF start = widgetPoint(display, from);
    send(display, QEvent::MouseButtonPress, start);
    std::vector<double> steps;
    QElapsedTimer timer;
    // What each step marks is painted at once, in the step's time, as a paint pass draws it:
    // the pages meeting the bounding rectangle of the marked parts.
    QRect marked;
    display.setDirtyRectRecorder([&marked](const QRect &rect) { marked |= rect; });
    JXFolivoPage &page = *display.editingPage();
    const JXFolivoPage::DrawCounters before = page.drawCounters();
    for (int i = 1; i <= 200; ++i) {
        const double t = double(i % 40) / 40;
        const QPointF at = start + by * (t < 0.5 ? t : 1 - t) + QPointF(0.25 * (i % 2), 0);
        timer.start();
        marked = QRect();
        send(display, QEvent::MouseMove, at);
        display.repaint(marked);
        steps.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    display.setDirtyRectRecorder(nullptr);
    const JXFolivoPage::DrawCounters &after = page.drawCounters();
    stepCounters.baseRenders = after.baseRenders - before.baseRenders;
    stepCounters.baseStretched = after.baseStretched - before.baseStretched;
    stepCounters.imprintBitmaps = after.imprintBitmaps - before.imprintBitmaps;
    stepCounters.imprintsDirect = after.imprintsDirect - before.imprintsDirect;
    stepCounters.livePictures = after.livePictures - before.livePictures;
    timer.start();
    send(display, QEvent::MouseButtonRelease, start + QPointF(1, 0));
    QCoreApplication::processEvents();
    lastRelease = double(timer.nsecsElapsed()) / 1e6;
    return steps;
}

} // namespace

int main(int argc, char **argv)
{
    const bench::PrivateSettings settings;
    QApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: drag-bench FILE [COUNT]\n");
        return 2;
    }
    bench::installImagerPool();
    const int count = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5000;

    const auto open = [&argv] {
        auto document = std::make_shared<JXFolivoDocument>();
        if (!document->readFromFile(QString::fromLocal8Bit(argv[1]), JXFolivoDocument::pdfTypeName())
            || document->pageCount() == 0)
            return std::shared_ptr<JXFolivoDocument>();
        return document;
    };
    const auto run = [&](int others, int selected, bool scale) -> std::vector<double> {
        auto document = open();
        if (!document)
            return {};
        JXFolivoPage &page = *document->pages()[0];
        const QSizeF size = document->boundsOfPage(0).size();
        page.imprints();
        JXImprintList imprints = grid(others, size);
        const auto dragged = boxAt(QRectF(size.width() / 2 - 50, size.height() * 0.7, 100, 50));
        imprints.push_back(dragged);
        page.addImprintsFromArray(imprints);
        JXFolivoDocScrollingView view(document);
        view.resize(1000, 1000);
        view.show();
        bench::settle(500);
        JXFolivoDocDisplay &display = *view.docDisplay();
        display.setZoom(1.0);
        bench::settle(300);
        // Past the zoom's held-back redraw: until then the page is drawn stretched, not from its
        // pictures.
        for (int waited = 0; display.redrawPending() && waited < 3000; waited += 20)
            bench::settle(20);
        JXFolivoDocDisplay::Imprints selection;
        if (selected > 1)
            selection.assign(imprints.end() - 1 - std::min<long>(selected - 1, long(imprints.size()) - 1), imprints.end() - 1);
        selection.push_back(dragged);
        display.select(selection);
        bench::settle(100);
        const QRectF box = dragged->bounds();
        // A move grabs the box's middle; a scale its top-right handle.
        std::vector<double> steps =
            scale ? timeSteps(display, box.topRight(), QPointF(60, 40)) : timeSteps(display, box.center(), QPointF(120, -60));
        std::printf("  %s of %d imprints: 200 steps drew the base page %d times (%d stretched), made %d imprint "
                    "bitmaps, drew %d imprints directly, made the picture of the others %d times\n",
                    scale ? "scale" : "move", int(imprints.size()), stepCounters.baseRenders, stepCounters.baseStretched,
                    stepCounters.imprintBitmaps, stepCounters.imprintsDirect, stepCounters.livePictures);
        return steps;
    };
    // A third argument runs one case alone, for a profiler: empty, crowded or scale.
    const QByteArray only = argc > 3 ? QByteArray(argv[3]) : QByteArray();
    const std::vector<double> empty = only.isEmpty() || only == "empty" ? run(0, 1, false) : std::vector<double>{1};
    const std::vector<double> crowded = only.isEmpty() || only == "crowded" ? run(count, 1, false) : std::vector<double>{1};
    const std::vector<double> scale = only.isEmpty() || only == "scale" ? run(count, 1000, true) : std::vector<double>{1};
    if (empty.empty() || crowded.empty() || scale.empty()) {
        std::fprintf(stderr, "drag-bench: cannot read %s\n", argv[1]);
        return 1;
    }
    std::printf("empty move median %.3f ms p95 %.3f ms\n", bench::percentile(empty, 0.5), bench::percentile(empty, 0.95));
    std::printf("crowded (%d) move median %.3f ms p95 %.3f ms\n", count, bench::percentile(crowded, 0.5),
                bench::percentile(crowded, 0.95));
    std::printf("scale of 1000 selected median %.3f ms p95 %.3f ms, its release %.1f ms\n", bench::percentile(scale, 0.5),
                bench::percentile(scale, 0.95), lastRelease);
    std::printf("crowded / empty %.2f\n", bench::percentile(crowded, 0.5) / std::max(1e-9, bench::percentile(empty, 0.5)));
    if (only.isEmpty() || only == "scale") {
        const double step = bench::percentile(scale, 0.5);
        std::printf("scale step median (target <= 16 ms): %s\n", step <= 16 ? "met" : "missed");
        std::printf("scale release (target <= 50 ms): %s\n", lastRelease <= 50 ? "met" : "missed");
    }
    return 0;
}
