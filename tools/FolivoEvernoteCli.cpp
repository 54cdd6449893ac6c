// folivo-evernote-cli: sends a PDF to the note service as the document window does, without a
// window: signs in, prints the default notebook and the notebooks, uploads, prints the outcome.
//
//   folivo-evernote-cli --service URL --user U --password P [--notebook GUID]
//                       --title T --file-name F doc.pdf
//   folivo-evernote-cli --service URL --keychain DIR [--user U --password P] ...
//
// With --keychain the sign-in is the window's with its keyring box on: the password goes to the
// session's keyring and the user name to DIR's settings file; without --user and --password the
// stored ones sign in. It prints "keychain=available" or "keychain=unavailable <reason>" first.
// Prints "default=<guid>", one "notebook=<guid>\t<name>" per notebook, "progress=<fraction>"
// lines while the upload runs, then "saved=1" or "saved=0", "message=<reason>" and
// "upload-seconds=<s>" (from the start of the upload, the document's write included, to its
// finished notification; the benchmark reads it). The title is sent as the window sends it
// (KVEvernoteController::sendableTitle); one with nothing left prints "saved=0" and
// "message=<why>" before anything is asked of the service. A failed sign-in's message tells its
// cause. Exit status
// 0 when the note was saved, 1 when not, 2 for a bad argument or an unreadable document. Nothing
// of the user's own settings is read or written: the stored user name lives in a temporary file
// and no password is stored.
#include "JXFolivoDocument.h"
#include "KVDefaults.h"
#include "KVEvernoteController.h"
#include "KVFolivoPreferences.h"
#include "KVLog.h"
#include "KVNotificationCenter.h"
#include "KVSecretStore.h"
#include "THTTPClient.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <atomic>
#include <cstdio>
#include <mutex>

namespace {

std::mutex g_printLock;

void printLine(const QString &line)
{
    std::lock_guard guard(g_printLock);
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

int usage(const QString &problem)
{
    std::fprintf(stderr, "folivo-evernote-cli: %s\n", problem.toUtf8().constData());
    std::fprintf(stderr, "usage: folivo-evernote-cli --service URL [--keychain DIR] --user U --password P [--notebook GUID] "
                         "--title T --file-name F doc.pdf\n");
    return 2;
}

// One line, so that a reason never reads as another key.
QString oneLine(QString text) { return text.replace(QLatin1Char('\n'), QLatin1Char(' ')); }

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);

    QMap<QString, QString> options;
    QString documentPath;
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        static const QStringList known{"--service", "--user", "--password", "--notebook", "--title", "--file-name", "--keychain"};
        if (known.contains(argument)) {
            if (i + 1 >= arguments.size())
                return usage(argument + QStringLiteral(" needs a value"));
            options.insert(argument, arguments[++i]);
        } else if (argument.startsWith(QLatin1String("--"))) {
            return usage(QStringLiteral("unknown option ") + argument);
        } else if (documentPath.isEmpty()) {
            documentPath = argument;
        } else {
            return usage(QStringLiteral("one document only"));
        }
    }
    const bool keychain = options.contains(QLatin1String("--keychain"));
    const bool stored = keychain && !options.contains(QLatin1String("--user")) && !options.contains(QLatin1String("--password"));
    for (const char *required : {"--service", "--user", "--password", "--title", "--file-name"}) {
        if (stored && (QLatin1String(required) == QLatin1String("--user") || QLatin1String(required) == QLatin1String("--password")))
            continue;
        if (!options.contains(QLatin1String(required)))
            return usage(QStringLiteral("%1 is missing").arg(QLatin1String(required)));
    }
    if (documentPath.isEmpty())
        return usage(QStringLiteral("no document given"));
    const QUrl service(options.value("--service"), QUrl::StrictMode);
    if (!service.isValid() || service.host().isEmpty())
        return usage(QStringLiteral("--service is no web address"));

    JXFolivoDocument document;
    if (!document.readFromFile(documentPath, JXFolivoDocument::pdfTypeName()))
        return usage(QStringLiteral("%1 could not be read as a PDF").arg(documentPath));

    if (KVEvernoteController::sendableTitle(options.value("--title")).isEmpty()) {
        printLine(QStringLiteral("saved=0"));
        printLine(QStringLiteral("message=") + KVEvernoteController::titleRefusal());
        return 1;
    }

    QTemporaryDir settings;
    if (!settings.isValid())
        return usage(QStringLiteral("no temporary folder"));
    KVEvernoteController controller(KVAppDelegateAppName);
    controller.setServiceURL(service);
    const QString settingsFolder = keychain ? options.value("--keychain") : settings.path();
    controller.setSecretStore(keychain ? KVSecretStore::standard() : std::make_shared<KVNoSecretStore>());
    controller.setEvernotePreferences(std::make_shared<KVDefaults>(QDir(settingsFolder).filePath(QStringLiteral("evernote.json"))));
    if (keychain) {
        QString reason;
        printLine(controller.canStorePassword(&reason) ? QStringLiteral("keychain=available")
                                                       : QStringLiteral("keychain=unavailable ") + oneLine(reason));
    }

    {
        KVPDFLogCapture log;
        const bool signedIn = stored ? controller.loginImmediately()
                                     : controller.loginWithUsername(options.value("--user"), options.value("--password"), keychain);
        if (!signedIn) {
            const QString why = controller.lastFailure().message;
            printLine(QStringLiteral("saved=0"));
            printLine(QStringLiteral("message=")
                      + oneLine(!why.isEmpty()               ? why
                                : log.messages.isEmpty() ? QStringLiteral("Sign-in failed")
                                                         : log.messages.last()));
            return 1;
        }
    }
    printLine(QStringLiteral("default=") + controller.defaultNotebookGuid());
    for (const QVariant &notebook : controller.notebooks()) {
        const QVariantMap entry = notebook.toMap();
        printLine(QStringLiteral("notebook=%1\t%2").arg(entry.value("guid").toString(), entry.value("name").toString()));
    }

    std::atomic<bool> finished{false};
    bool saved = false;
    QString message;
    KVNotificationCenter &center = KVNotificationCenter::defaultCenter();
    const KVObservation progress =
        center.observe(QString::fromLatin1(KVEvernoteControllerDocumentProgress), &document, [](const KVNotification &note) {
            printLine(QStringLiteral("progress=%1").arg(note.userInfo.value(QStringLiteral("progress")).toFloat(), 0, 'f', 3));
        });
    const KVObservation done =
        center.observe(QString::fromLatin1(KVEvernoteControllerDocumentFinished), &document, [&](const KVNotification &note) {
            saved = note.userInfo.value(QStringLiteral("saved")).toBool();
            message = note.userInfo.value(QStringLiteral("errorMessage")).toString();
            finished.store(true);
        });
    QElapsedTimer uploadClock;
    uploadClock.start();
    QString error;
    const QString notebook = options.contains("--notebook") ? options.value("--notebook") : QString();
    if (!controller.saveDocument(document, notebook, options.value("--title"), options.value("--file-name"), &error)) {
        printLine(QStringLiteral("saved=0"));
        printLine(QStringLiteral("message=") + oneLine(error));
        return 1;
    }
    while (!finished.load()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    const double seconds = double(uploadClock.nsecsElapsed()) / 1e9;
    printLine(QStringLiteral("saved=%1").arg(saved ? 1 : 0));
    printLine(QStringLiteral("message=") + oneLine(message));
    printLine(QStringLiteral("upload-seconds=%1").arg(seconds, 0, 'f', 3));
    return saved ? 0 : 1;
}
