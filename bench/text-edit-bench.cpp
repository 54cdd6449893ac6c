// Times typing into a text box, offscreen:
//   text-edit-bench [FILE] [ROUNDS]
//                            puts a wrapping text box on the first page of FILE (a blank Letter
//                            page without one), shows it at zoom 1, opens it for editing and
//                            types 200 keys at the end of its text; for a box of about 1.2 KB
//                            (12 points, 300 points wide) and one of about 5 KB (9 points, 460
//                            points wide), each ROUNDS times (default 5, at least 5) with a new
//                            box. Each keystroke is timed from the key press to a finished
//                            repaint of what the editor marked: the insertion, the layout, the
//                            refit that follows the edit (with the paint it posts) and a paint
//                            pass over the marked rectangles. Then times the end of editing (the
//                            re-rendering of the box into its one-page PDF).
//                            Prints, in milliseconds, each round's median and 95th percentile
//                            of the keystrokes (with the medians of their parts, of the main
//                            thread's processor time and of the marked area against the box's)
//                            and its end of editing; for each box the median of the rounds'
//                            figures with their spread, and whether it met the target (median
//                            <= 8 ms, 95th percentile <= 16 ms), met only when every round's
//                            figures are under it; then the load average.
#include "BenchView.h"
#include "JXFolivoDocument.h"
#include "JXFolivoPage.h"
#include "JXFolivoTextEditor.h"
#include "JXFolivoTextImprint.h"
#include "JXPDFImager.h"
#include "KVPDFServices.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QRegion>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <time.h>

// The main thread's processor time in milliseconds: on a busy machine the wall time of a
// keystroke mostly measures the other processes.
static double threadMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

int main(int argc, char **argv)
{
    const bench::PrivateSettings settings;
    QApplication application(argc, argv);
    bench::installImagerPool();
    auto document = std::make_shared<JXFolivoDocument>();
    // A number alone is the rounds; anything else names the file.
    int rounds = 5;
    const char *path = nullptr;
    for (int i = 1; i < argc; ++i) {
        bool number = false;
        const int value = QByteArray(argv[i]).toInt(&number);
        if (number)
            rounds = std::max(5, value);
        else
            path = argv[i];
    }
    const bool read = path ? document->readFromFile(QString::fromLocal8Bit(path), JXFolivoDocument::pdfTypeName())
                           : document->readFromData(bench::blankPage(), JXFolivoDocument::pdfTypeName());
    if (!read || document->pageCount() == 0) {
        std::fprintf(stderr, "text-edit-bench: cannot read the document\n");
        return 1;
    }
    JXFolivoPage *page = document->pages()[0].get();
    JXFolivoDocScrollingView view(document);
    JXFolivoDocDisplay &display = bench::shownAtActualSize(view);

    struct Box {
        int bytes;
        double points;
        QRectF place; // its control points, page coordinates
    };
    const Box boxes[] = {{1200, 12, QRectF(72, 400, 300, 300)}, {5000, 9, QRectF(72, 60, 460, 700)}};
    bool allMet = true;
    for (const Box &each : boxes) {
        std::vector<double> roundMedians, roundP95s;
        long long characters = 0;
        for (int round = 0; round < rounds; ++round) {
            QTextDocument text;
            QTextCharFormat format;
            format.setFontFamilies(QStringList{QStringLiteral("Helvetica")});
            format.setFontPointSize(each.points);
            QString body;
            while (body.size() < each.bytes)
                body += QStringLiteral("The quick brown fox jumps over the lazy dog. ");
            QTextCursor(&text).insertText(body, format);
            auto box = JXFolivoTextImprint::imprintWithTextStorage(text, page);
            box->setRectControlPointsOrigin(each.place.topLeft(), each.place.bottomRight(), 0);
            box->setWrap(1);
            page->insertImprint(box, page->imprints().size());
            box->fitSizeBox();
            bench::settle(200);

            const QPointF inside = box->drawnBounds().center();
            box->assignViews(&display, &inside, 1, 0);
            JXFolivoTextEditor *editor = display.textEditor();
            if (!editor) {
                std::fprintf(stderr, "text-edit-bench: no editor\n");
                return 1;
            }
            editor->setFocus();
            editor->setSelection({int(body.size()), 0});
            bench::settle(200);

            QRegion marked;
            display.setDirtyRectRecorder([&marked](const QRect &rect) { marked += rect; });
            std::vector<double> keys, edits, refits, paints, processor, areas;
            QElapsedTimer timer;
            QElapsedTimer part;
            const QString typed = QStringLiteral("pack my box with five dozen liquor jugs ");
            for (int i = 0; i < 200; ++i) {
                const QChar ch = typed.at(i % typed.size());
                QKeyEvent press(QEvent::KeyPress, ch == u' ' ? Qt::Key_Space : Qt::Key(ch.toUpper().unicode()),
                                Qt::NoModifier, QString(ch));
                QKeyEvent release(QEvent::KeyRelease, press.key(), Qt::NoModifier, QString(ch));
                marked = QRegion();
                timer.start();
                const double cpuStart = threadMilliseconds();
                part.start();
                QApplication::sendEvent(editor, &press);
                QApplication::sendEvent(editor, &release);
                edits.push_back(double(part.nsecsElapsed()) / 1e6);
                // The refit is queued behind the edit; the paint of what was marked follows it.
                part.start();
                QCoreApplication::processEvents();
                refits.push_back(double(part.nsecsElapsed()) / 1e6);
                part.start();
                // What the editor and the refit marked, painted for certain.
                display.repaint(marked);
                paints.push_back(double(part.nsecsElapsed()) / 1e6);
                keys.push_back(double(timer.nsecsElapsed()) / 1e6);
                processor.push_back(threadMilliseconds() - cpuStart);
                const QRect whole = display.widgetRectForPageRect(0, box->drawnBounds()).toAlignedRect();
                double area = 0;
                for (const QRect &rect : marked & whole)
                    area += double(rect.width()) * rect.height();
                areas.push_back(area / std::max(1.0, double(whole.width()) * whole.height()));
            }
            display.setDirtyRectRecorder({});
            timer.start();
            const double cpuEnd = threadMilliseconds();
            box->resignViews(&display);
            const double end = double(timer.nsecsElapsed()) / 1e6;
            const double endProcessor = threadMilliseconds() - cpuEnd;
            const double median = bench::percentile(keys, 0.5);
            const double p95 = bench::percentile(keys, 0.95);
            roundMedians.push_back(median);
            roundP95s.push_back(p95);
            std::printf("round %d: keystroke median %.3f ms p95 %.3f ms (medians: edit %.3f, refit %.3f, repaint %.3f); "
                        "processor time median %.3f ms; marked %.0f%% of the box; end of editing %.3f ms (processor %.3f ms)\n",
                        round + 1, median, p95, bench::percentile(edits, 0.5), bench::percentile(refits, 0.5),
                        bench::percentile(paints, 0.5), bench::percentile(processor, 0.5), 100 * bench::percentile(areas, 0.5),
                        end, endProcessor);
            characters = static_cast<long long>(box->textStorage().characterCount() - 1);
            page->removeImprint(box);
            bench::settle(100);
        }
        // A target is met only when every round's figure is under it: the whole spread, so
        // noise can neither hide a miss nor make one.
        const double median = bench::percentile(roundMedians, 0.5);
        const double p95 = bench::percentile(roundP95s, 0.5);
        const double worstMedian = bench::percentile(roundMedians, 1.0);
        const double worstP95 = bench::percentile(roundP95s, 1.0);
        const bool met = worstMedian <= 8 && worstP95 <= 16;
        const bool missed = bench::percentile(roundMedians, 0.0) > 8 || bench::percentile(roundP95s, 0.0) > 16;
        allMet = allMet && met;
        std::printf("text %lld characters, %d rounds: keystroke median %.3f ms (spread %.3f to %.3f), p95 %.3f ms "
                    "(spread %.3f to %.3f)\ntarget median <= 8 ms, p95 <= 16 ms: %s\n",
                    characters, rounds, median, bench::percentile(roundMedians, 0.0), worstMedian, p95,
                    bench::percentile(roundP95s, 0.0), worstP95,
                    met ? "met" : missed ? "missed" : "not met (the spread crosses the target)");
    }
    std::printf("load average: %s\nkeystroke target: %s\n", bench::loadAverage().c_str(), allMet ? "met" : "not met");
    return 0;
}
