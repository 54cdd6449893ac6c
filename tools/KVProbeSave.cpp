/*
 * Opens a PDF through JXFolivoDocument, optionally turns every page, saves it to another path and
 * prints the page count, document ID and the seconds for opening and saving as JSON. It exits 2 on
 * bad usage, 4 when nothing opens and 5 when the save fails.
 */
#include "KVProbeSave.h"

#include "JXFolivoDocument.h"
#include "JXFolivoPage.h"
#include "KVPDFDocument.h"
#include "KVProbeJson.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonObject>

#include <cstdio>

int kvprobeDocSave(int argc, char **argv)
{
    // A platform already set is kept. This has to come before the QGuiApplication, which picks its
    // platform plugin when constructed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    QString in;
    QString out;
    QString password;
    int turn = 0;
    bool extra = false;
    // Starts past the program and the subcommand. The first bare argument is IN; a second one ends
    // in the usage text.
    for (qsizetype i = 2; i < args.size(); ++i) {
        if (args[i] == QLatin1String("-o") && i + 1 < args.size())
            out = args[++i];
        else if (args[i] == QLatin1String("--password") && i + 1 < args.size())
            password = args[++i];
        else if (args[i] == QLatin1String("--turn") && i + 1 < args.size())
            turn = args[++i].toInt();
        else if (in.isEmpty())
            in = args[i];
        else
            extra = true;
    }
    if (extra || in.isEmpty() || out.isEmpty()) {
        std::fprintf(stderr, "usage: kvprobe docsave IN -o OUT [--password P] [--turn DEGREES]\n");
        return 2;
    }

    QElapsedTimer clock;
    clock.start();
    JXFolivoDocument document;
    // The setter is static and readFromFile takes no password, so this has to come first.
    JXFolivoDocument::setPasswordFromOpenScriptCommand(password);
    // A document that reads but has no pages also counts as not opened.
    if (!document.readFromFile(in, JXFolivoDocument::pdfTypeName()) || document.pageCount() == 0) {
        std::fprintf(stderr, "kvprobe docsave: %s does not open: %s\n", qPrintable(in), qPrintable(document.readError()));
        return 4;
    }
    // Every page turned as the user turns it (its imprints along), before the save is timed.
    if (turn != 0)
        for (const auto &page : document.pages())
            page->rotatePage(turn);
    // Includes the time for turning the pages; the restart below then times the save alone.
    const double openSeconds = clock.nsecsElapsed() / 1e9;
    clock.restart();
    QString error;
    if (!document.writeToURL(out, JXFolivoDocument::pdfTypeName(), &error, false)) {
        std::fprintf(stderr, "kvprobe docsave: %s\n", qPrintable(error));
        return 5;
    }
    const double saveSeconds = clock.nsecsElapsed() / 1e9;

    QJsonObject report;
    report[QStringLiteral("pages")] = qint64(document.pageCount());
    report[QStringLiteral("docID")] = document.pdfDocument()->docID(0);
    report[QStringLiteral("seconds")] = QJsonObject{{QStringLiteral("open"), openSeconds}, {QStringLiteral("save"), saveSeconds}};
    return kvProbePrintUnlessFailed(report, 0);
}
