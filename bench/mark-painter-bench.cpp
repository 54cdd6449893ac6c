// Times the picture column order is read from, page by page, as Select All makes it:
//   mark-painter-bench FILE [RUNS]
//   mark-painter-bench FILE --pictures DIR   writes each page's picture as column detection sees
//                                            it (the runs' boxes laid over, dark and light at its
//                                            threshold), painted and drawn by the imager
//                                            (N-painted.png, N-drawn.png) to DIR, for a person to
//                                            compare, and times nothing.
// paints every page of FILE at the analysis's half scale with the mark painter and draws the
// pages it gives up through the imager pool, RUNS times (5 unless given), keeping each page's
// fastest time. Prints a line for each page (its times), then one line:
//   pages P painted N painter-ms A imager-pages G imager-ms B total-ms T
// Exits 1 when the file does not open.
#include "BenchSupport.h"
#include "JXPDFImager.h"
#include "KVPDFDocument.h"
#include "KVPDFImager.h"
#include "KVPDFBaseline.h"
#include "KVPDFPage.h"
#include "KVPDFTextBlob.h"
#include "KVPDFServices.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

namespace {

// The runs' boxes over the picture, then the threshold, as column detection lays them.
void saveAsSeen(QImage picture, const KVPDFPage &page, bool painted, const QString &path)
{
    {
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing, painted);
        painter.setTransform(QTransform(0.5, 0, 0, -0.5, 0, picture.height()));
        for (const std::shared_ptr<KVPDFBaseline> &line : page.baselines())
            for (const std::shared_ptr<KVPDFTextBlob> &run : line->blobs())
                if (!run->string.isEmpty() && (run->string.size() > 4 || !run->string.trimmed().isEmpty()))
                    painter.fillRect(QRectF(run->location.x(), run->location.y() + run->descent,
                                            std::max(0.0, double(run->width) - 1),
                                            std::max(0.0, double(run->height()) - (painted ? 0 : 1))),
                                     Qt::black);
    }
    for (int y = 0; y < picture.height(); ++y) {
        uint8_t *row = picture.scanLine(y);
        for (int x = 0; x < picture.width(); ++x)
            row[x] = row[x] <= 216 ? 0 : 255;
    }
    picture.save(path);
}

} // namespace

int main(int argc, char **argv)
{
    bench::PrivateSettings settings;
    QGuiApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: mark-painter-bench FILE [RUNS]\n");
        return 2;
    }
    const bool pictures = argc > 3 && QByteArrayView(argv[2]) == "--pictures";
    const int runs = pictures ? 1 : argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    KVPDFServices services;
    services.imagerPool = JXPDFImagerPool::shared();
    KVPDFServices::Installer installed(services);
    KVPDFOpenResult result = KVPDFOpenBroken;
    auto document = KVPDFDocument::documentWithContentsOfFile(QString::fromLocal8Bit(argv[1]), &result);
    if (!document || result != KVPDFOpenOK) {
        std::fprintf(stderr, "mark-painter-bench: %s does not open\n", argv[1]);
        return 1;
    }
    const size_t pages = document->pageCount();
    std::vector<double> painterTime(pages, std::numeric_limits<double>::max()), imagerTime(pages, 0);
    std::vector<bool> painted(pages, false);
    for (int run = 0; run < runs; ++run)
        for (size_t index = 0; index < pages; ++index) {
            const std::shared_ptr<KVPDFPage> page = document->pageAtIndex(index);
            if (pictures)
                page->prepareForSelection();
            const QRectF box = page->cropBox().value_or(page->mediaBox());
            QImage picture(int(box.width() * 0.5 + 0.5), int(box.height() * 0.5 + 0.5), QImage::Format_Grayscale8);
            picture.fill(255);
            QElapsedTimer timer;
            timer.start();
            {
                QPainter painter(&picture);
                painter.setRenderHint(QPainter::Antialiasing, true);
                painter.setTransform(QTransform(0.5, 0, 0, -0.5, 0, picture.height()));
                painted[index] = page->paintMarksForColumns(painter);
            }
            painterTime[index] = std::min(painterTime[index], timer.nsecsElapsed() / 1e6);
            if (pictures)
                saveAsSeen(picture, *page, true,
                           QStringLiteral("%1/%2-painted.png").arg(QString::fromLocal8Bit(argv[3])).arg(index + 1));
            if (painted[index] && !pictures)
                continue;
            picture.fill(255);
            timer.restart();
            std::shared_ptr<KVPDFImager> imager = KVPDFImager::pooledPDFImagerForData(document->docData());
            if (!imager)
                continue;
            {
                QPainter painter(&picture);
                painter.setTransform(QTransform::fromScale(0.5, 0.5));
                imager->drawPage(int(index), 0, painter);
            }
            imager->returnToPool();
            if (pictures)
                saveAsSeen(picture, *page, false,
                           QStringLiteral("%1/%2-drawn.png").arg(QString::fromLocal8Bit(argv[3])).arg(index + 1));
            const double drawn = timer.nsecsElapsed() / 1e6;
            imagerTime[index] = run == 0 ? drawn : std::min(imagerTime[index], drawn);
        }
    double painterTotal = 0, imagerTotal = 0;
    size_t paintedPages = 0;
    for (size_t index = 0; index < pages; ++index) {
        painterTotal += painterTime[index];
        imagerTotal += imagerTime[index];
        paintedPages += painted[index] ? 1 : 0;
        if (painted[index])
            std::printf("page %zu painted: %.2f ms\n", index + 1, painterTime[index]);
        else
            std::printf("page %zu given up: painter %.2f ms, imager %.2f ms\n", index + 1, painterTime[index], imagerTime[index]);
    }
    std::printf("pages %zu painted %zu painter-ms %.1f imager-pages %zu imager-ms %.1f total-ms %.1f\n", pages, paintedPages,
                painterTotal, pages - paintedPages, imagerTotal, painterTotal + imagerTotal);
    return 0;
}
