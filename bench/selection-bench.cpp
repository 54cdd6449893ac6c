// Times hit testing on a crowded page, offscreen:
//   selection-bench FILE [COUNT]   puts COUNT (10,000 unless given) small image imprints in a
//                                  grid over FILE's first page, shows it at zoom 1 and times
//                                  500 clicks at spread-out points (the click selection of the
//                                  view, the handles of the selection looked at first) and 100
//                                  rubber bands of 100 x 100 points; prints, in milliseconds,
//                                  the median and 95th percentile of each, and the imprint count
#include "BenchView.h"
#include "JXFolivoDocument.h"
#include "JXFolivoImprint.h"
#include "JXFolivoPage.h"
#include "JXPDFImager.h"
#include "KVPDFServices.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

int main(int argc, char **argv)
{
    const bench::PrivateSettings settings;
    QApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: selection-bench FILE [COUNT]\n");
        return 2;
    }
    bench::installImagerPool();
    const int count = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10000;
    auto document = std::make_shared<JXFolivoDocument>();
    if (!document->readFromFile(QString::fromLocal8Bit(argv[1]), JXFolivoDocument::pdfTypeName()) || document->pageCount() == 0) {
        std::fprintf(stderr, "selection-bench: cannot read %s\n", argv[1]);
        return 1;
    }
    JXFolivoPage &page = *document->pages()[0];
    const QSizeF size = document->boundsOfPage(0).size();
    const JXImprintList imprints = bench::gridOfBoxes(count, QRectF(QPointF(0, 0), size));
    page.imprints();
    page.addImprintsFromArray(imprints);

    JXFolivoDocScrollingView view(document);
    JXFolivoDocDisplay &display = bench::shownAtActualSize(view);

    std::vector<double> clicks, bands;
    QElapsedTimer timer;
    for (int i = 0; i < 500; ++i) {
        // Spread over the page by a fixed irrational step, the same on every run.
        const QPointF at(std::fmod(i * 0.618034 * size.width(), size.width()),
                         std::fmod(i * 0.414214 * size.height(), size.height()));
        timer.start();
        display.selectItemAt(at, false);
        clicks.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    display.selectNone();
    for (int i = 0; i < 100; ++i) {
        const QPointF at(std::fmod(i * 0.618034 * size.width(), size.width() - 100),
                         std::fmod(i * 0.414214 * size.height(), size.height() - 100));
        timer.start();
        display.setSelectionRect(QRectF(at, QSizeF(100, 100)));
        display.select(display.itemsSelectedBySelectionRect());
        display.clearSelectionRect();
        bands.push_back(double(timer.nsecsElapsed()) / 1e6);
        display.selectNone();
    }
    std::printf("imprints %zu\nclick median %.3f ms p95 %.3f ms\nband median %.3f ms p95 %.3f ms\n", page.imprints().size(),
                bench::percentile(clicks, 0.5), bench::percentile(clicks, 0.95), bench::percentile(bands, 0.5),
                bench::percentile(bands, 0.95));
    return 0;
}
