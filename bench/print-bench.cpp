// Drives printing for bench/print-vs-lp.sh:
//   print-bench text PAGES OUT      writes a PAGES-page PDF of plain text lines (the text-file
//                                   bench document), outside any timing
//   print-bench compose FILE OUT    opens FILE and writes its print job on A4 sheets to OUT, as
//                                   the print command composes it; prints the seconds taken
//   print-bench print FILE QUEUE    the same job composed into a temporary file and handed to
//                                   QUEUE of the scheduler CUPS_SERVER names, A4 media; prints
//                                   the job's id
// Not part of ctest.
#include "BenchSupport.h"
#include "JXFolivoDocument.h"
#include "JXFolivoPrintJob.h"
#include "JXPrintSystem.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr QSizeF kA4(595, 842);

int usage()
{
    std::fprintf(stderr, "usage: print-bench text PAGES OUT | compose FILE OUT | print FILE QUEUE\n");
    return 2;
}

// Sixty lines of a monospaced listing on each Letter page, every line different.
bool writeTextPages(int pages, const QString &path)
{
    QPdfWriter writer(path);
    writer.setResolution(72);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait, QMarginsF(36, 36, 36, 36)));
    QPainter painter(&writer);
    if (!painter.isActive())
        return false;
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPointSizeF(9);
    painter.setFont(font);
    for (int page = 0; page < pages; ++page) {
        if (page > 0)
            writer.newPage();
        for (int line = 0; line < 60; ++line)
            painter.drawText(QPointF(0, 12 * (line + 1)), QStringLiteral("%1:%2  the quick brown fox jumps over the lazy dog %3")
                                                              .arg(page + 1, 4)
                                                              .arg(line + 1, 2)
                                                              .arg(page * 60 + line, 6));
    }
    return painter.end();
}

bool compose(const QString &source, const QString &out)
{
    QFile file(source);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    JXFolivoDocument document;
    QString error;
    if (!document.readFromData(file.readAll(), JXFolivoDocument::pdfTypeName(), &error)
        || !JXFolivoPrintJob::writeJob(document, 0, document.pages().size(), kA4, {}, out, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    bench::PrivateSettings settings;
    QGuiApplication application(argc, argv);
    if (argc != 4)
        return usage();
    const QByteArray mode = argv[1];
    const QString first = QString::fromLocal8Bit(argv[2]);
    const QString second = QString::fromLocal8Bit(argv[3]);
    if (mode == "text")
        return writeTextPages(std::atoi(argv[2]), second) ? 0 : 1;
    if (mode == "compose") {
        QElapsedTimer timer;
        timer.start();
        if (!compose(first, second))
            return 1;
        std::printf("%.4f\n", timer.nsecsElapsed() / 1e9);
        return 0;
    }
    if (mode == "print") {
        QTemporaryDir folder;
        const QString job = folder.filePath(QStringLiteral("job.pdf"));
        if (!compose(first, job))
            return 1;
        JXPrintSystem::Job settingsOfJob;
        settingsOfJob.printer = second;
        settingsOfJob.title = QStringLiteral("print-bench");
        settingsOfJob.media = QStringLiteral("iso_a4_210x297mm");
        QString error;
        const int id = JXPrintSystem::submit(job, settingsOfJob, &error);
        if (id <= 0) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        std::printf("%d\n", id);
        return 0;
    }
    return usage();
}
