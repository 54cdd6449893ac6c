// Times a drop of a PDF file on the document view, offscreen:
//   drop-bench BASE DROPPED [RUNS]   BASE opened as the program opens it and shown at zoom 1;
//                                    DROPPED dragged in and dropped on the current page (the
//                                    drag events the window system sends), then the view
//                                    repainted; prints the median and the slowest of RUNS (3
//                                    unless given) drops in milliseconds, each into a fresh
//                                    window, with the page counts before and after. Compared
//                                    with `qpdf --empty --pages BASE DROPPED` by
//                                    bench/drop-vs-qpdf.sh.
#include "BenchView.h"
#include "JXFolivoDocument.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

#include <cstdio>

int main(int argc, char **argv)
{
    bench::PrivateSettings settings;
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: drop-bench BASE DROPPED [RUNS]\n");
        return 1;
    }
    bench::installImagerPool();
    const QString base = QString::fromLocal8Bit(argv[1]);
    const QString dropped = QFileInfo(QString::fromLocal8Bit(argv[2])).absoluteFilePath();
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    std::vector<double> times;
    size_t before = 0, after = 0;
    for (int run = 0; run < runs; ++run) {
        auto document = std::make_shared<JXFolivoDocument>();
        if (!document->readFromFile(base, JXFolivoDocument::pdfTypeName())) {
            std::fprintf(stderr, "drop-bench: %s does not open\n", argv[1]);
            return 1;
        }
        JXFolivoDocScrollingView view(document);
        JXFolivoDocDisplay &display = bench::shownAtActualSize(view);
        before = document->pageCount();

        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(dropped)});
        const QPoint at = display.widgetRectForPageNo(display.startingPageInView()).center().toPoint();
        QElapsedTimer timer;
        timer.start();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&display, &enter);
        QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&display, &move);
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&display, &drop);
        display.repaint();
        QCoreApplication::processEvents();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        after = document->pageCount();
        if (!drop.isAccepted()) {
            std::fprintf(stderr, "drop-bench: the drop was refused\n");
            return 1;
        }
    }
    std::printf("pages %zu -> %zu\n", before, after);
    std::printf("drop %.1f ms (median of %d), slowest %.1f ms\n", bench::percentile(times, 0.5), runs,
                bench::percentile(times, 1.0));
    return 0;
}
