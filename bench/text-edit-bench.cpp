// Times typing into a text box, offscreen:
//   text-edit-bench [FILE]   puts a wrapping text box on the first page of FILE (a blank Letter
//                            page without one), shows it at zoom 1, opens it for editing and
//                            types 200 keys at the end of its text; twice, for a box of about
//                            1.2 KB (12 points, 300 points wide) and one of about 5 KB (9 points,
//                            460 points wide). Each keystroke is timed from the key press to a
//                            finished repaint of what the editor marked: the insertion, the
//                            layout, the refit that follows the edit (with the paint it posts)
//                            and a paint pass over the marked rectangles. Then times the end of
//                            editing (the re-rendering of the box into its one-page PDF).
//                            Prints, in milliseconds, the median and 95th percentile of the
//                            keystrokes (with the medians of their parts, of the main thread's
//                            processor time and of the marked area against the box's) and the
//                            end of editing, and whether each box met the target: median
//                            <= 8 ms, 95th percentile <= 16 ms.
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
    const bool read = argc > 1 ? document->readFromFile(QString::fromLocal8Bit(argv[1]), JXFolivoDocument::pdfTypeName())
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
        const bool met = median <= 8 && p95 <= 16;
        allMet = allMet && met;
        std::printf("text %lld characters\nkeystroke median %.3f ms p95 %.3f ms (medians: edit %.3f, refit %.3f, "
                    "repaint %.3f); processor time median %.3f ms; marked %.0f%% of the box\n"
                    "end of editing %.3f ms (processor %.3f ms)\ntarget median <= 8 ms, p95 <= 16 ms: %s\n",
                    static_cast<long long>(box->textStorage().characterCount() - 1), median, p95,
                    bench::percentile(edits, 0.5), bench::percentile(refits, 0.5), bench::percentile(paints, 0.5),
                    bench::percentile(processor, 0.5), 100 * bench::percentile(areas, 0.5), end, endProcessor,
                    met ? "met" : "missed");
        page->removeImprint(box);
        bench::settle(100);
    }
    std::printf("keystroke target: %s\n", allMet ? "met" : "missed");
    return 0;
}
