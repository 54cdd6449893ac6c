// Times a freehand stroke's moves in a shown view, offscreen:
//   scribble-bench [FILE]   draws with the scribble tool on FILE's first page (a blank page
//                           without one) at zoom 1 and times 300 moves when the stroke holds
//                           about 20 points and 300 when it holds about 2,000: each move's event
//                           and the repaint it asks for, run to the end. Prints, in
//                           milliseconds, the median and 95th percentile at each length, their
//                           ratio, and the largest repainted area of a move as a share of the
//                           view.
#include "BenchSupport.h"
#include "JXFolivoDocDisplay.h"
#include "JXFolivoDocScrollingView.h"
#include "JXFolivoDocument.h"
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

static const char kBlank[] = "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                             "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
                             "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >> endobj\n"
                             "trailer << /Root 1 0 R /Size 4 >>\n%%EOF\n";

int main(int argc, char **argv)
{
    const bench::PrivateSettings settings;
    QApplication application(argc, argv);
    bench::installImagerPool();
    auto document = std::make_shared<JXFolivoDocument>();
    const bool read = argc > 1 ? document->readFromFile(QString::fromLocal8Bit(argv[1]), JXFolivoDocument::pdfTypeName())
                               : document->readFromData(QByteArray(kBlank), JXFolivoDocument::pdfTypeName());
    if (!read || document->pageCount() == 0) {
        std::fprintf(stderr, "scribble-bench: cannot read the page\n");
        return 1;
    }
    JXFolivoDocScrollingView view(document);
    view.resize(1000, 1000);
    view.show();
    bench::settle(500);
    JXFolivoDocDisplay &display = *view.docDisplay();
    display.setZoom(1.0);
    bench::settle(800);
    display.chooseTool(3, 98);
    const QSizeF page = document->boundsOfPage(0).size();
    const auto widgetPoint = [&display](QPointF p) {
        return display.framing()
            .viewToWidgetTransform(display.canvasOrigin())
            .map(p + display.framing().viewRectForPageNo(display.startingPageInView()).topLeft());
    };
    std::uint64_t time = 1000;
    const auto send = [&](QEvent::Type type, QPointF p) {
        const QPointF w = widgetPoint(p);
        QMouseEvent event(type, w, display.mapToGlobal(w), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        event.setTimestamp(time++);
        QApplication::sendEvent(&display, &event);
    };
    // A wavy line back and forth over the page, one point per step.
    int step = 0;
    const auto next = [&]() {
        // Back and forth across the page, a step of 1.5 points at a time.
        const double span = page.width() - 80;
        const double along = std::fmod(step * 1.5, 2 * span);
        const double x = 40 + (along < span ? along : 2 * span - along);
        const double y = 100 + 400 * double(step) / 2400 + 10 * std::sin(step / 4.0);
        ++step;
        return QPointF(x, y);
    };
    QRect largest;
    std::vector<QRect> pending;
    const double viewArea = double(display.width()) * display.height();
    display.setDirtyRectRecorder([&](const QRect &r) {
        pending.push_back(r);
        if (r.width() * r.height() > largest.width() * largest.height())
            largest = r;
    });
    int passes = 0;
    QObject::connect(&display, &JXFolivoDocDisplay::painted, [&passes] { ++passes; });
    send(QEvent::MouseButtonPress, next());
    QCoreApplication::processEvents();
    // A move and the repaint it asks for, painted at once.
    const auto timeMovesLoop = [&](int count) {
        std::vector<double> ms;
        for (int i = 0; i < count; ++i) {
            pending.clear();
            QElapsedTimer timer;
            timer.start();
            send(QEvent::MouseMove, next());
            for (const QRect &r : pending)
                display.repaint(r);
            ms.push_back(timer.nsecsElapsed() / 1e6);
        }
        return ms;
    };
    while (step < 20)
        send(QEvent::MouseMove, next());
    if (!display.newCreateItem()) {
        std::fprintf(stderr, "scribble-bench: the press made no scribble\n");
        return 1;
    }
    largest = QRect();
    const std::vector<double> short20 = timeMovesLoop(300);
    const QRect largestShort = largest;
    while (step < 2000)
        send(QEvent::MouseMove, next());
    QCoreApplication::processEvents();
    largest = QRect();
    const std::vector<double> long2000 = timeMovesLoop(300);
    const QRect largestLong = largest;
    send(QEvent::MouseButtonRelease, next());
    const double m20 = bench::percentile(short20, 0.5), m2000 = bench::percentile(long2000, 0.5);
    std::printf("moves at ~20 points:    median %.3f ms, p95 %.3f ms\n", m20, bench::percentile(short20, 0.95));
    std::printf("moves at ~2000 points:  median %.3f ms, p95 %.3f ms\n", m2000, bench::percentile(long2000, 0.95));
    std::printf("paint passes: %d\n", passes);
    std::printf("ratio of medians: %.2f\n", m20 > 0 ? m2000 / m20 : 0.0);
    const QRect biggest =
        largestLong.width() * largestLong.height() > largestShort.width() * largestShort.height() ? largestLong : largestShort;
    std::printf("largest repaint of a move: %d x %d px, %.4f %% of the view\n", biggest.width(), biggest.height(),
                100.0 * biggest.width() * biggest.height() / viewArea);
    return 0;
}
