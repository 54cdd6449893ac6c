// Times a scan made into a page for bench/scan-vs-scanimage.sh:
//   scan-bench DEVICE DPI N   N colour scans of DEVICE's whole area at DPI ("Color pattern"),
//                             each read through the program's scanner session, made into its
//                             one-page PDF (compressed) and read into a new document as the scan
//                             window reads it; prints the best seconds of the whole and the
//                             picture's width and height. The device comes from the caller's
//                             SANE_CONFIG_DIR.
#include "BenchSupport.h"
#include "JXFolivoDocument.h"
#include "KVScanSession.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <cstdio>
#include <limits>

int main(int argc, char **argv)
{
    bench::PrivateSettings settings;
    QApplication application(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: scan-bench DEVICE DPI N\n");
        return 2;
    }
    const QString device = QString::fromLocal8Bit(argv[1]);
    const double dpi = QByteArray(argv[2]).toDouble();
    const int runs = QByteArray(argv[3]).toInt();
    KVScanSession session;
    double best = std::numeric_limits<double>::max();
    QSize size;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer clock;
        clock.start();
        QEventLoop loop;
        QString error;
        bool read = false;
        QObject::connect(&session, &KVScanSession::scanned, &loop, [&](const QImage &image, double, const QByteArray &pdf) {
            size = image.size();
            JXFolivoDocument document;
            read = document.makePDFDocumentFromImagePages(pdf) && document.pageCount() == 1;
            if (!read)
                error = document.readError();
            loop.quit();
        });
        QObject::connect(&session, &KVScanSession::failed, &loop, [&](const QString &why) {
            error = why;
            loop.quit();
        });
        session.scan(device, {{"mode", "Color"}, {"resolution", dpi}, {"test-picture", "Color pattern"}});
        loop.exec();
        if (!read) {
            std::fprintf(stderr, "scan-bench: %s\n", qPrintable(error));
            return 1;
        }
        best = std::min(best, clock.nsecsElapsed() / 1e9);
    }
    std::printf("%.3f %d %d\n", best, size.width(), size.height());
    return 0;
}
