// Times the Arrange menu's stacking on a crowded page, offscreen:
//   arrange-bench [COUNT]   a blank page with COUNT (5,000 unless given) small placed objects
//                           (each with its engine record), shown at zoom 1; the lowest and one
//                           in the middle are brought to the front, then the step is undone, five
//                           times; prints the median of each in milliseconds and their ratio
//                           (target: the undo within 2 x the command)
#include "BenchView.h"
#include "JXFolivoDocument.h"
#include "JXFolivoImprint.h"
#include "JXFolivoPage.h"
#include "JXPDFImager.h"
#include "KVPDFImprint.h"
#include "KVPDFServices.h"
#include "KVUndoManager.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

static double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

static int run(int count)
{
    auto document = std::make_shared<JXFolivoDocument>();
    if (!document->readFromData(bench::blankPage(), JXFolivoDocument::pdfTypeName()) || document->pageCount() == 0) {
        std::fprintf(stderr, "arrange-bench: the blank page does not read\n");
        return 1;
    }
    JXFolivoPage &page = *document->pages()[0];
    const JXImprintList imprints = bench::gridOfBoxes(count, QRectF(QPointF(0, 0), document->boundsOfPage(0).size()));
    for (const auto &imprint : imprints)
        imprint->setPDFImprint(std::make_shared<KVPDFImprint>());
    page.imprints();
    page.addImprintsFromArray(imprints);

    JXFolivoDocScrollingView view(document);
    JXFolivoDocDisplay &display = bench::shownAtActualSize(view);

    std::vector<double> commands, undos;
    for (int round = 0; round < 5; ++round) {
        display.select({imprints[0], imprints[size_t(count / 2)]});
        QElapsedTimer timer;
        timer.start();
        display.moveToFront();
        commands.push_back(double(timer.nsecsElapsed()) / 1e6);
        QCoreApplication::processEvents();
        timer.start();
        display.undoManager().undo();
        undos.push_back(double(timer.nsecsElapsed()) / 1e6);
        QCoreApplication::processEvents();
        if (page.imprints() != imprints) {
            std::fprintf(stderr, "arrange-bench: the undo did not restore the order\n");
            return 1;
        }
    }
    const double command = median(commands), undo = median(undos);
    std::printf("imprints %d\nbring to front %.2f ms\nundo %.2f ms\nratio %.2f\n", count, command, undo, undo / command);
    return 0;
}

int main(int argc, char **argv)
{
    const bench::PrivateSettings settings;
    QApplication application(argc, argv);
    bench::installImagerPool();
    return run(argc > 1 ? std::max(3, std::atoi(argv[1])) : 5000);
}
