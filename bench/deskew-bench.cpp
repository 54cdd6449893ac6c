// Times straightening and adjusting pictures for bench/deskew-vs-convert.sh:
//   deskew-bench full SCAN N      the scan (a grey PGM) read and turned by 5 degrees at full size,
//                                 N times; prints the best seconds of read + turn, of the turn of
//                                 the grey bitmap alone, and of the turn of the RGB bitmap an edit
//                                 works on (a grey picture is edited as RGB), and the peak of the
//                                 process's resident memory in kB
//   deskew-bench preview SCAN N   the scan placed over a letter page in a shown document view,
//                                 the deskew strip over it; N frames each with a slider moved,
//                                 then N without a change; prints the first frame's ms, the
//                                 median and 95th percentile ms of the moving frames, the median
//                                 ms of the still ones, and that of frames before the strip showed
#include "BenchSupport.h"
#include "JXDeskewImageOverlay.h"
#include "JXFolivoDocDisplay.h"
#include "JXFolivoDocScrollingView.h"
#include "JXFolivoDocument.h"
#include "JXFolivoImageAdjust.h"
#include "KVBitmap.h"
#include "KVImageRep.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QSlider>

#include <sys/resource.h>

#include <cstdio>
#include <limits>

static int usage()
{
    std::fprintf(stderr, "usage: deskew-bench full SCAN N | preview SCAN N\n");
    return 2;
}

static long peakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

int main(int argc, char **argv)
{
    bench::PrivateSettings settings;
    QApplication application(argc, argv);
    if (argc != 4)
        return usage();
    const QByteArray mode = argv[1];
    const QString path = QString::fromLocal8Bit(argv[2]);
    const int n = std::max(1, std::atoi(argv[3]));
    const JXFolivoImageAdjust::Values skew{1, 0, 0};

    if (mode == "full") {
        double bestWhole = std::numeric_limits<double>::max();
        double bestGrey = bestWhole, bestRGB = bestWhole;
        for (int i = 0; i < n; ++i) {
            QElapsedTimer timer;
            timer.start();
            const QImage read(path);
            if (read.isNull()) {
                std::fprintf(stderr, "cannot read %s\n", argv[2]);
                return 1;
            }
            const KVBitmap scan = KVBitmap::fromQImage(read);
            const qint64 readNs = timer.nsecsElapsed();
            const KVBitmap turned = JXFolivoImageAdjust::adjustedBitmap(scan, skew);
            const qint64 wholeNs = timer.nsecsElapsed();
            if (turned.width() != scan.width())
                return 1;
            bestWhole = std::min(bestWhole, wholeNs / 1e9);
            bestGrey = std::min(bestGrey, (wholeNs - readNs) / 1e9);
            const KVBitmap rgb = KVBitmap::fromQImage(read.convertToFormat(QImage::Format_RGB888));
            timer.restart();
            const KVBitmap turnedRGB = JXFolivoImageAdjust::adjustedBitmap(rgb, skew);
            bestRGB = std::min(bestRGB, timer.nsecsElapsed() / 1e9);
            if (turnedRGB.isNull())
                return 1;
        }
        std::printf("%.4f %.4f %.4f %ld\n", bestWhole, bestGrey, bestRGB, peakKilobytes());
        return 0;
    }
    if (mode == "preview") {
        bench::installImagerPool();
        const QImage read(path);
        if (read.isNull())
            return 1;
        KVBitmap scan = KVBitmap::fromQImage(read);
        scan.setSize(QSizeF(612, 792));
        auto document = std::make_shared<JXFolivoDocument>();
        if (!document->readFromData(bench::blankPage(), JXFolivoDocument::pdfTypeName()))
            return 1;
        JXFolivoPage &page = *document->pages()[0];
        auto image = JXFolivoImprint::imprintWithImageRep(KVImageRep(scan), &page);
        if (!image)
            return 1;
        page.insertImprint(image, 0);
        JXFolivoDocScrollingView view(document);
        view.resize(900, 1000);
        view.show();
        bench::settle(400);
        JXFolivoDocDisplay &display = *view.docDisplay();
        display.setZoom(1.0);
        bench::settle(600);
        display.select({image});
        QElapsedTimer timer;
        std::vector<double> alone;
        for (int i = 0; i < n; ++i) {
            timer.restart();
            display.repaint();
            alone.push_back(timer.nsecsElapsed() / 1e6);
        }
        display.toolDeskewAndAdjust();
        JXDeskewImageOverlay &overlay = *view.deskewImageOverlay();
        timer.restart();
        overlay.skewSlider()->setValue(50);
        display.repaint();
        const double first = timer.nsecsElapsed() / 1e6;
        std::vector<double> moving, still;
        for (int i = 0; i < n; ++i) {
            timer.restart();
            overlay.skewSlider()->setValue(-100 + (i * 7) % 200);
            overlay.exposureSlider()->setValue((i * 13) % 100 - 50);
            display.repaint();
            moving.push_back(timer.nsecsElapsed() / 1e6);
        }
        for (int i = 0; i < n; ++i) {
            timer.restart();
            display.repaint();
            still.push_back(timer.nsecsElapsed() / 1e6);
        }
        std::printf("%.2f %.2f %.2f %.2f %.2f %d\n", first, bench::percentile(moving, 0.5), bench::percentile(moving, 0.95),
                    bench::percentile(still, 0.5), bench::percentile(alone, 0.5), overlay.preview().sourcesRead());
        return 0;
    }
    return usage();
}
