// Times the document view's drawing for bench/view-scroll.sh, offscreen:
//   view-bench scroll FILE ZOOM [STEPS]  continuous mode at ZOOM in a 1000 x 800 window: the
//                                        pages in view drawn once, then STEPS scroll steps of
//                                        40 pixels down the document, each step's repaint
//                                        timed; prints, in milliseconds, the median and 95th
//                                        percentile of frames drawn from caches and their count,
//                                        then the median of frames that rendered a page coming
//                                        into view and their count
//   view-bench first FILE DPI            every page drawn once by the page (base page into its
//                                        cache at DPI, then onto a canvas), as a first view of
//                                        each page; prints the total seconds and the page count
#include "BenchSupport.h"
#include "JXCenteringClipView.h"
#include "JXFolivoDocDisplay.h"
#include "JXFolivoDocScrollingView.h"
#include "JXFolivoDocument.h"
#include "JXFolivoPage.h"
#include "JXPDFImager.h"
#include "KVDefaults.h"
#include "KVPDFServices.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

static int usage()
{
    std::fprintf(stderr, "usage: view-bench scroll FILE ZOOM [STEPS] | first FILE DPI\n");
    return 2;
}

int main(int argc, char **argv)
{
    const bench::PrivateSettings settings;
    QApplication application(argc, argv);
    if (argc < 4)
        return usage();
    bench::installImagerPool();
    const QByteArray mode = argv[1];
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
    if (mode != "scroll")
        return usage();

    KVDefaults::standardUserDefaults().setObject(QStringLiteral("continuousScrolling"), true);
    KVDefaults::standardUserDefaults().setObject(QStringLiteral("rememberdocs"), false);
    const double zoom = std::atof(argv[3]);
    const int steps = argc > 4 ? std::atoi(argv[4]) : 200;
    JXFolivoDocScrollingView view(document);
    view.resize(1000, 800);
    view.show();
    bench::settle(300);
    JXFolivoDocDisplay &display = *view.docDisplay();
    display.setZoom(zoom);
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
