// Times the view's undoable changes, offscreen:
//   undo-bench items [COUNT]   a blank page with COUNT (5,000 unless given) small imprints, shown
//                              at zoom 1; times deleting them all (one step) and undoing it;
//                              prints both in milliseconds and their ratio (target: undo within
//                              1.5 x the delete)
//   undo-bench content FILE    FILE opened as the program opens it; the first page whose content
//                              decodes whole gets one edit of its content stream (a line end in
//                              front), then times the undo (restoreContent: the streams put back
//                              and the document's data rebuilt); prints milliseconds (compared
//                              with `qpdf FILE out.pdf` by bench/undo-vs-qpdf.sh)
#include "BenchView.h"
#include "JXFolivoDocument.h"
#include "JXFolivoImprint.h"
#include "JXFolivoPage.h"
#include "JXPDFImager.h"
#include "KVPDFObjectStream.h"
#include "KVPDFPage.h"
#include "KVPDFServices.h"
#include "KVUndoManager.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

static int items(int count)
{
    auto document = std::make_shared<JXFolivoDocument>();
    if (!document->readFromData(bench::blankPage(), JXFolivoDocument::pdfTypeName()) || document->pageCount() == 0) {
        std::fprintf(stderr, "undo-bench: the blank page does not read\n");
        return 1;
    }
    JXFolivoPage &page = *document->pages()[0];
    const JXImprintList imprints = bench::gridOfBoxes(count, QRectF(QPointF(0, 0), document->boundsOfPage(0).size()));
    page.imprints();
    page.addImprintsFromArray(imprints);

    JXFolivoDocScrollingView view(document);
    JXFolivoDocDisplay &display = bench::shownAtActualSize(view);

    QElapsedTimer timer;
    timer.start();
    display.deleteItems(imprints);
    const double deleted = double(timer.nsecsElapsed()) / 1e6;
    QCoreApplication::processEvents();
    timer.start();
    display.undoManager().undo();
    const double undone = double(timer.nsecsElapsed()) / 1e6;
    if (page.imprints().size() != size_t(count)) {
        std::fprintf(stderr, "undo-bench: %zu imprints after the undo, not %d\n", page.imprints().size(), count);
        return 1;
    }
    std::printf("imprints %d\ndelete %.2f ms\nundo %.2f ms\nratio %.2f\n", count, deleted, undone, undone / deleted);
    return 0;
}

static int content(const QString &path)
{
    auto document = std::make_shared<JXFolivoDocument>();
    if (!document->readFromFile(path, JXFolivoDocument::pdfTypeName()) || document->pageCount() == 0) {
        std::fprintf(stderr, "undo-bench: cannot read %s\n", qPrintable(path));
        return 1;
    }
    JXFolivoDocScrollingView view(document);
    JXFolivoDocDisplay &display = bench::shownAtActualSize(view);
    for (size_t index = 0; index < document->pageCount(); ++index) {
        KVPDFPage &pdfPage = *document->pages()[index]->pdfPage();
        const auto streams = pdfPage.contentStreams();
        if (streams.empty() || streams[0]->decodedData().isEmpty())
            continue;
        JXFolivoDocDisplay::ContentRecord record;
        record.pageNo = long(index);
        record.content = {{streams[0], {0, 0}, QByteArray("\n")}};
        QElapsedTimer timer;
        timer.start();
        if (!display.replaceRanges(long(index), record.content, &record.original))
            continue;
        const double edited = double(timer.nsecsElapsed()) / 1e6;
        display.undoManager().registerUndo(&display, [&display, record] { display.restoreContent(record); });
        QCoreApplication::processEvents();
        timer.start();
        display.undoManager().undo();
        const double undone = double(timer.nsecsElapsed()) / 1e6;
        std::printf("pages %zu\nedited page %zu\nedit %.1f ms\nrestoreContent %.1f ms\n", document->pageCount(), index + 1,
                    edited, undone);
        return 0;
    }
    std::fprintf(stderr, "undo-bench: no page of %s has content to edit\n", qPrintable(path));
    return 1;
}

int main(int argc, char **argv)
{
    const bench::PrivateSettings settings;
    QApplication application(argc, argv);
    bench::installImagerPool();
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (mode == QLatin1String("items"))
        return items(argc > 2 ? std::max(1, std::atoi(argv[2])) : 5000);
    if (mode == QLatin1String("content") && argc > 2)
        return content(QString::fromLocal8Bit(argv[2]));
    std::fprintf(stderr, "usage: undo-bench items [COUNT] | undo-bench content FILE\n");
    return 2;
}
