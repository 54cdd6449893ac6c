// Imports a generated local site of PAGES pages (an index linking to PAGES - 1 pages) through the
// program's web-page import, and the same pages through the same loader one after another, in
// the same run after one warm-up page:
//   webimport-bench [PAGES]
// Prints "serial P pages S s", "import P pages S s joined N" and "peak MB M" (the largest
// resident size of this process with its web engine processes, sampled every 50 ms).
#include "JXImportFromHTML.h"
#include "JXImportWebViewServer.h"
#include "KVPDFDocument.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <unistd.h>

namespace {

QString pageText(int n)
{
    QString body = QStringLiteral("<h1>Page %1</h1>").arg(n);
    for (int p = 0; p < 12; ++p)
        body += QStringLiteral("<p>Paragraph %1 of page %2: the quick brown fox jumps over the lazy dog, and again, "
                               "so that the page fills about one printed sheet.</p>")
                    .arg(p)
                    .arg(n);
    return QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Page %1</title></head><body>%2</body></html>")
        .arg(n)
        .arg(body);
}

// Resident kilobytes of `pid` and every process below it.
long treeKilobytes(pid_t root)
{
    long total = 0;
    QDir proc(QStringLiteral("/proc"));
    for (const QString &entry : proc.entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        if (!number)
            continue;
        // Walk up the parents to see whether it is ours.
        pid_t at = pid;
        for (int depth = 0; depth < 8 && at > 1 && at != root; ++depth) {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(at));
            if (!stat.open(QIODevice::ReadOnly))
                break;
            const QByteArray text = stat.readAll();
            at = pid_t(text.mid(text.lastIndexOf(')') + 2).split(' ').value(1).toInt());
        }
        if (at != root)
            continue;
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                total += line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return total;
}

QPageLayout layout() { return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(36, 36, 36, 36), QPageLayout::Point); }

bool spin(const std::function<bool()> &done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > 600000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QApplication app(argc, argv);
    const int pages = argc > 1 ? std::max(2, atoi(argv[1])) : 50;
    QTemporaryDir site;
    QStringList urls;
    QString index = QStringLiteral("<!DOCTYPE html><html><head><title>Index</title></head><body><ul>");
    for (int n = 1; n < pages; ++n) {
        QFile file(site.filePath(QStringLiteral("p%1.html").arg(n)));
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        file.write(pageText(n).toUtf8());
        index += QStringLiteral("<li><a href=\"p%1.html\">Page %1</a></li>").arg(n);
        urls << QUrl::fromLocalFile(file.fileName()).toString();
    }
    index += QStringLiteral("</ul></body></html>");
    QFile indexFile(site.filePath(QStringLiteral("index.html")));
    if (!indexFile.open(QIODevice::WriteOnly))
        return 1;
    indexFile.write(index.toUtf8());
    indexFile.close();
    const QString start = QUrl::fromLocalFile(indexFile.fileName()).toString();
    urls.prepend(start);

    long peak = 0;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&peak] { peak = std::max(peak, treeKilobytes(getpid())); });
    sampler.start(50);

    JXImportWebViewServer serial(1);
    int arrived = 0, failed = 0;
    serial.setReport([&](int, const JXImportWebPageSource::Outcome &outcome) {
        ++arrived;
        failed += outcome.pdfdoc ? 0 : 1;
    });
    serial.load(start, 0, layout());
    if (!spin([&] { return arrived == 1; }))
        return 1;
    arrived = 0;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < urls.size(); ++i)
        serial.load(urls[i], i, layout());
    if (!spin([&] { return arrived == urls.size(); }))
        return 1;
    const double serialSeconds = clock.elapsed() / 1000.0;
    std::printf("serial %d pages %.2f s failed %d\n", int(urls.size()), serialSeconds, failed);

    JXImportFromHTML::Settings settings;
    settings.levels = 2;
    settings.follow = JXImportFromHTML::FollowFolder;
    settings.maxPages = 100000;
    settings.layout = layout();
    JXImportFromHTML import(std::make_unique<JXImportWebViewServer>(), settings);
    QByteArray joined;
    QString failure;
    QObject::connect(&import, &JXImportFromHTML::finished, [&joined](const QByteArray &pdf) { joined = pdf; });
    QObject::connect(&import, &JXImportFromHTML::failed, [&failure](const QString &reason) { failure = reason; });
    double loadedSeconds = 0;
    QObject::connect(&import, &JXImportFromHTML::progress, [&](const QString &address, int processed, int known, int) {
        if (address.isEmpty() && processed == known)
            loadedSeconds = clock.elapsed() / 1000.0;
    });
    clock.restart();
    import.doImport(start);
    if (!spin([&] { return !joined.isEmpty() || !failure.isEmpty(); }))
        return 1;
    const double importSeconds = clock.elapsed() / 1000.0;
    KVPDFOpenResult result;
    const auto document = joined.isEmpty() ? nullptr : KVPDFDocument::documentWithData(joined, &result);
    std::printf("import %d pages %.2f s joined %d %s\n", int(urls.size()), importSeconds, document ? int(document->pageCount()) : 0,
                qPrintable(failure));
    std::printf("loaded %.2f s, joined in %.2f s\n", loadedSeconds, importSeconds - loadedSeconds);
    std::printf("peak MB %.0f\n", peak / 1024.0);
    return document ? 0 : 1;
}
