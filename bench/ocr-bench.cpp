// Recognises page images through the program's recognition run (one FolivoOCR helper per worker)
// and prints the wall time:
//   ocr-bench HELPER WORKERS PAGE.png...
// WORKERS 0 lets the run choose from the machine's processors. Prints
// "workers W pages P seconds S words N".
#include "KVPDFOCRRun.h"

#include <QGuiApplication>
#include <QElapsedTimer>
#include <QImage>

#include <atomic>
#include <cstdio>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen"); // the client measures its fonts; no window
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: ocr-bench HELPER WORKERS PAGE.png...\n");
        return 2;
    }
    const QStringList pages = args.mid(3);
    std::atomic<int> words{0};
    KVPDFOCRRun::Options options;
    options.helperPath = args.at(1);
    const int workers = args.at(2).toInt();
    if (workers > 0)
        options.processors = workers + 2; // the run keeps two processors for the program
    KVPDFOCRRun run(0, int(pages.size()), options, [&](int page, KVPDFOCRView &client) {
        const QImage image = QImage(pages.at(page)).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        client.setFrame(QRectF(0, 0, image.width() * 72.0 / 300.0, image.height() * 72.0 / 300.0));
        client.setBitmap(image);
        if (!client.recognize())
            return false;
        if (const auto lines = client.collectStringsAndRects())
            for (const KVPDFOCRLine &line : *lines)
                words += int(line.words.size());
        return true;
    });
    QElapsedTimer timer;
    timer.start();
    const KVPDFOCRRun::Outcome outcome = run.run();
    std::printf("workers %d pages %lld seconds %.2f words %d failed %lld\n", run.workers(), qint64(pages.size()),
                timer.elapsed() / 1000.0, words.load(), qint64(outcome.failed.size()));
    return outcome.failed.isEmpty() ? 0 : 1;
}
