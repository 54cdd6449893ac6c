// Times form text fields, offscreen:
//   field-bench [RUNS]
//                 1. an auto-sized field (60 x 14 points) filled until its font is at 4 points:
//                    200 keystrokes at its end, each the typing check (which measures the text at
//                    the current size and shrinks or refuses) and the insertion;
//                 2. a document of 500 pages, each with a widget of the one field "a": a value
//                    committed into the first, until every widget of the name has taken it (the
//                    exchange the document view relays, here relayed in process).
//                 1b. a paste into an empty auto-sized field (200 x 20) that shrinks it from the
//                    default size to its fit, 200 times (deleted again between, untimed);
//                 Prints milliseconds: the keystrokes' and the pastes' median and 95th percentile,
//                 and the commit's exchange (the median of RUNS, default 7, with its spread, after
//                 one untimed run; the main thread's processor time and minor page faults beside
//                 each run, the untimed first one's too, as fresh memory is most of what it adds), the load
//                 average, and its targets (100 ms; 60 ms on a quiet machine), each met only when
//                 the whole spread is under it.
#include "BenchSupport.h"
#include "JXFolivoAnnotationWidgetText.h"
#include "JXFolivoDocument.h"
#include "JXFolivoPage.h"
#include "KVNotificationCenter.h"
#include "KVPDFAnnotationWidgetText.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

#include <sys/resource.h>
#include <time.h>

namespace {

QByteArray manyPagesForm(int pages)
{
    std::map<int, QByteArray> objects;
    QByteArray kids, widgets;
    const int first = 10;
    for (int i = 0; i < pages; ++i) {
        const int page = first + 2 * i;
        const int widget = page + 1;
        kids += QByteArray::number(page) + " 0 R ";
        widgets += QByteArray::number(widget) + " 0 R ";
        objects[page] =
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Annots [" + QByteArray::number(widget) + " 0 R] >>";
        objects[widget] =
            "<< /Type /Annot /Subtype /Widget /Parent 3 0 R /P " + QByteArray::number(page) + " 0 R /Rect [20 340 220 370] >>";
    }
    objects[1] = "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [3 0 R] /DA (/Helv 12 Tf 0 g) >> >>";
    objects[2] = "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages) + " >>";
    objects[3] = "<< /FT /Tx /T (a) /V (old) /DA (/Helv 12 Tf 0 g) /Kids [" + widgets + "] >>";
    return bench::fileOfObjects(objects);
}

using bench::percentile;

// The main thread's processor time in milliseconds: what a busy machine adds to the wall time is
// the other processes' share.
double threadMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The main thread's minor page faults so far: memory the commit touches for the first time.
long threadFaults()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    // 1. Keystrokes at 4 points.
    auto widget = std::make_shared<KVPDFAnnotationWidgetText>();
    widget->setSize(QSizeF(60, 14));
    widget->setSizeToFit(true);
    JXFolivoAnnotationWidgetText field;
    field.initWith(widget, nullptr);
    field.setRectControlPointsOrigin(QPointF(0, 0), QPointF(60, 14), 0);
    QString text;
    while (field.fontSize() > 4.25 && text.size() < 400) {
        if (!field.shouldChangeText(int(text.size()), 0, QStringLiteral("m")))
            break;
        text += QLatin1Char('i');
        QTextCursor cursor(&field.textStorage());
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(QStringLiteral("i"));
    }
    std::vector<double> keys;
    for (int i = 0; i < 200; ++i) {
        QElapsedTimer timer;
        timer.start();
        const int end = field.textStorage().characterCount() - 1;
        if (field.shouldChangeText(end, 0, QStringLiteral("i"))) {
            QTextCursor cursor(&field.textStorage());
            cursor.movePosition(QTextCursor::End);
            cursor.insertText(QStringLiteral("i"));
        }
        keys.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::printf("keystroke at %.2f pt: median %.3f ms, p95 %.3f ms\n", field.fontSize(), percentile(keys, 0.5),
                percentile(keys, 0.95));

    // 1b. A paste that takes an auto-sized field from the default size down to its fit: the
    //     check finds the size from up to 32 quarter points in a few measurements.
    {
        auto wide = std::make_shared<KVPDFAnnotationWidgetText>();
        wide->setSize(QSizeF(200, 20));
        wide->setSizeToFit(true);
        JXFolivoAnnotationWidgetText pasted;
        pasted.initWith(wide, nullptr);
        pasted.setRectControlPointsOrigin(QPointF(0, 0), QPointF(200, 20), 0);
        const QString paste = QStringLiteral("A pasted line long enough to need about five points");
        std::vector<double> pastes;
        double size = 0;
        for (int i = 0; i < 200; ++i) {
            QElapsedTimer timer;
            timer.start();
            pasted.shouldChangeText(0, 0, paste);
            pastes.push_back(double(timer.nsecsElapsed()) / 1e6);
            size = pasted.fontSize();
            pasted.shouldChangeText(0, int(paste.size()), QString());
        }
        std::printf("paste shrinking to %.2f pt: median %.3f ms, p95 %.3f ms\n", size, percentile(pastes, 0.5),
                    percentile(pastes, 0.95));
    }

    // 2. One commit over 500 pages. A first, untimed run stands for what the program has done
    //    before anyone commits: drawn the field in its font once.
    std::vector<double> commits, processor;
    const int runs = argc > 1 ? std::max(5, std::atoi(argv[1])) : 7;
    for (int run = -1; run < runs; ++run) {
        JXFolivoDocument document;
        if (!document.readFromData(manyPagesForm(500), JXFolivoDocument::pdfTypeName())) {
            std::fprintf(stderr, "the 500-page form did not open\n");
            return 1;
        }
        int posted = 0;
        KVObservation relay = KVNotificationCenter::defaultCenter().observe(
            JXFolivoImprint::fieldChange(), &document, [&](const KVNotification &note) {
                ++posted;
                document.setFieldName(note.userInfo.value(QStringLiteral("fieldName")).toString(),
                                      note.userInfo.value(QStringLiteral("value")));
            });
        const JXImprintList named = document.widgetsNamed(QStringLiteral("a"));
        auto first = std::dynamic_pointer_cast<JXFolivoAnnotationWidgetText>(named.front());
        QElapsedTimer timer;
        timer.start();
        const double cpuStart = threadMilliseconds();
        const long faultsStart = threadFaults();
        QTextCursor cursor(&first->textStorage());
        cursor.select(QTextCursor::Document);
        cursor.insertText(QStringLiteral("x y"));
        first->rerenderImprint();
        const double wall = double(timer.nsecsElapsed()) / 1e6;
        const double cpu = threadMilliseconds() - cpuStart;
        const long faults = threadFaults() - faultsStart;
        if (run < 0) {
            std::printf("untimed first run: %.1f ms (processor %.1f ms), %ld page faults\n", wall, cpu, faults);
            continue;
        }
        commits.push_back(wall);
        processor.push_back(cpu);
        int filled = 0;
        for (const auto &each : document.widgetsNamed(QStringLiteral("a")))
            filled += std::dynamic_pointer_cast<JXFolivoAnnotationWidgetText>(each)->textStorage().toPlainText() == "x y";
        std::printf("run %d: %.1f ms (processor %.1f ms, %ld page faults), %zu widgets, %d filled, %d notifications\n", run + 1,
                    wall, cpu, faults, named.size(), filled, posted);
    }
    // A target is met only when the whole spread is under it: noise can neither hide a miss nor
    // make one. The load says how busy the machine was.
    const double median = percentile(commits, 0.5);
    const double lowest = percentile(commits, 0.0);
    const double highest = percentile(commits, 1.0);
    const auto verdict = [&](double target) {
        return highest <= target ? "met" : lowest > target ? "missed" : "not met (the spread crosses the target)";
    };
    std::printf("load average: %s; processor time median %.1f ms (spread %.1f to %.1f)\n", bench::loadAverage().c_str(),
                percentile(processor, 0.5), percentile(processor, 0.0), percentile(processor, 1.0));
    std::printf("commit exchange over 500 pages: median %.1f ms (spread %.1f to %.1f, %zu runs); "
                "target <= 100 ms: %s; quiet machine <= 60 ms: %s\n",
                median, lowest, highest, commits.size(), verdict(100), verdict(60));
    return 0;
}
