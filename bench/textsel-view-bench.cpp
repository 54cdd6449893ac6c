// Times Select All and Copy through the document view, for bench/select-all-vs-pdftotext.sh:
//   textsel-view-bench FILE
// opens FILE in a view (offscreen, 1000 x 800, continuous pages) with the text-select tool, lets
// it settle, then runs the view's Select All and its Copy from one turn of the event loop, as the
// Edit menu does, while a 10 ms timer records the longest the main thread went between two of
// its ticks (Select All, the wait for the worker threads and putting the text on the clipboard
// all count). Prints one line:
//   pages P chars C selectall S copy S longest-main-ms M
// (seconds, except the last). Exits 1 when the file does not open or nothing was copied.
#include "BenchSupport.h"
#include "JXFolivoDocDisplay.h"
#include "JXFolivoDocScrollingView.h"
#include "JXFolivoDocument.h"
#include "KVDefaults.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>

int main(int argc, char **argv)
{
    const bench::PrivateSettings settings;
    QApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: textsel-view-bench FILE\n");
        return 2;
    }
    bench::installImagerPool();
    auto document = std::make_shared<JXFolivoDocument>();
    if (!document->readFromFile(QString::fromLocal8Bit(argv[1]), JXFolivoDocument::pdfTypeName())) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    KVDefaults::standardUserDefaults().setObject(QStringLiteral("continuousScrolling"), true);
    KVDefaults::standardUserDefaults().setObject(QStringLiteral("rememberdocs"), false);
    JXFolivoDocScrollingView view(document);
    view.resize(1000, 800);
    view.show();
    bench::settle(300);
    JXFolivoDocDisplay &display = *view.docDisplay();
    display.setPaletteItemFillsFormAndSelectsText();
    bench::settle(1500);

    qint64 longest = 0;
    QElapsedTimer tick;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { longest = std::max(longest, tick.restart()); });
    double selectAll = 0, copy = 0;
    bool copied = false;
    QTimer::singleShot(0, [&] {
        QElapsedTimer step;
        step.start();
        display.selectAll();
        selectAll = step.nsecsElapsed() / 1e9;
        step.restart();
        copied = display.copy(QStringLiteral("Copy"));
        copy = step.nsecsElapsed() / 1e9;
        QTimer::singleShot(50, &application, &QCoreApplication::quit);
    });
    tick.start();
    ticker.start(10);
    application.exec();
    const qsizetype chars = QGuiApplication::clipboard()->text().size();
    std::printf("pages %zu chars %lld selectall %.3f copy %.3f longest-main-ms %lld\n", document->pageCount(), (long long)chars,
                selectAll, copy, (long long)longest);
    return copied && chars > 0 ? 0 : 1;
}
