// folivo [--verbose] [--password-file FILE] [DOCUMENT ...]: the program. --help and --version
// print and exit before any display is needed. Without documents it
// shows the welcome window and the open panel; with them, a window for each. --verbose shows
// the engine's and poppler's notes on damaged files on standard error (QT_LOGGING_RULES=
// "folivo.*.warning=true" does too).
//
// Exit status 1 when documents were named and none of them opened (refused, unreadable, its
// password not given) and the program ended without another window to go on with; each
// failure is told in a box and on standard error. 2 for a bad argument.
#include "JXFolivoApplication.h"
#include "JXFolivoDocument.h"
#include "JXFolivoDocumentWindow.h"
#include "JXFolivoPage.h"
#include "JXPDFImager.h"
#include "JXPageBaseDrawing.h"
#include "KVAppDelegate.h"
#include "KVDefaults.h"
#include "KVFolivoApplication.h"
#include "KVFolivoPreferences.h"
#include "KVScriptServer.h"

#include <QLoggingCategory>

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

void printUsage(std::FILE *to)
{
    std::fprintf(to, "usage: folivo [--verbose] [--password-file FILE] [DOCUMENT ...]\n");
}

void printHelp()
{
    printUsage(stdout);
    std::printf("\n%s %s: open, annotate, fill in, redact and save PDF documents.\n"
                "Each DOCUMENT (a PDF, an image or a Word file) opens in a window of its own; without\n"
                "one, the welcome window and the open panel show.\n\n"
                "Options:\n"
                "  --password-file FILE  the password of the encrypted DOCUMENTs, the first line of FILE (a\n"
                "                        password is never taken on the command line, where others can read it)\n"
                "  --verbose             tell the notes on damaged files on standard error\n"
                "  --                    every argument after it is a DOCUMENT, even one that begins with -\n"
                "  -h, --help            print this help and exit\n"
                "  --version             print the version and exit\n\n"
                "While it runs, folivo-script drives it from the shell (folivo-script --help).\n",
                qPrintable(KVAppDelegateAppName), FOLIVO_VERSION);
}

// --help, --version and a password file not named are answered before the application is made,
// so they work without a display: the exit status, or -1 to go on (options count only before
// "--"). Other options wait for the application, which takes its own (-platform, -display …) out
// first.
int answerBeforeStart(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--")
            break;
        if (argument == "--password-file") {
            if (++i == argc) {
                std::fprintf(stderr, "folivo: --password-file needs a FILE\n");
                printUsage(stderr);
                return 2;
            }
        } else if (argument == "--help" || argument == "-h") {
            printHelp();
            return 0;
        } else if (argument == "--version") {
            std::printf("%s %s\n", qPrintable(KVAppDelegateAppName), FOLIVO_VERSION);
            return 0;
        }
    }
    return -1;
}

int runFolivo(int argc, char **argv)
{
    KVFolivoApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("quorvane"));
    QApplication::setApplicationName(QStringLiteral("Folivo"));
    QApplication::setApplicationVersion(QStringLiteral(FOLIVO_VERSION));
    QStringList documents;
    QString password;
    const QStringList arguments = QApplication::arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == u"--password-file" && i + 1 < arguments.size()) {
            QString error;
            if (!KVFolivoApplication::readPasswordFile(arguments.at(++i), &password, &error)) {
                std::fprintf(stderr, "folivo: %s: %s\n", qPrintable(arguments.at(i)), qPrintable(error));
                return 2;
            }
        } else if (argument == u"--verbose") {
            QLoggingCategory::setFilterRules(QStringLiteral("folivo.*.warning=true"));
        } else if (argument == u"--") {
            documents << arguments.mid(i + 1);
            break;
        } else if (argument.startsWith(u'-') && argument.size() > 1) {
            std::fprintf(stderr, "folivo: unknown option %s\n", qPrintable(argument));
            printUsage(stderr);
            std::fprintf(stderr, "folivo --help tells the options.\n");
            return 2;
        } else {
            documents << argument;
        }
    }

    jxFolivoStartApplication();
    // Pages are drawn off the window's thread: a slow page never freezes the window.
    JXFolivoPage::setBackgroundDrawing(&JXPageBaseDrawing::shared());
    KVAppDelegate delegate(KVDefaults::standardUserDefaults());
    delegate.awakeFromNib(jxFolivoShippedScriptsFolder());
    delegate.applicationWillFinishLaunching();
    if (documents.isEmpty())
        delegate.applicationShouldOpenUntitledFile();
    // Documents that opened and were not closed again before they could be shown (a password
    // request cancelled), counting those opened later from the program's own windows.
    int opened = 0;
    QObject::connect(&delegate, &KVAppDelegate::documentWindowOpened, [&opened](JXFolivoDocumentWindow *window) {
        ++opened;
        JXFolivoDocument *document = window->document();
        const QString path = document->filePath();
        QObject::connect(document, &JXFolivoDocument::closed, [&opened, document, path] {
            if (document->pageCount() > 0)
                return;
            --opened;
            std::fprintf(stderr, "folivo: %s: %s\n", qPrintable(path), "The document was closed without its password.");
        });
    });
    for (const QString &document : documents) {
        application.handleOpenScriptCommand(password, [&] {
            QString error;
            if (!delegate.openDocument(document, true, &error))
                std::fprintf(stderr, "folivo: %s: %s\n", qPrintable(document), qPrintable(error));
        });
    }
    delegate.applicationDidFinishLaunching();
    KVScriptServer scripting(delegate);
    delegate.setScriptServer(&scripting);
    const int status = application.exec();
    return status == 0 && !documents.isEmpty() && opened <= 0 ? 1 : status;
}

} // namespace

int main(int argc, char **argv)
{
    if (const int answered = answerBeforeStart(argc, argv); answered >= 0)
        return answered;
    JXPDFImager::keepPageSizedBuffersInHeap();
    jxFolivoPrepareWebEngine();
    const int status = runFolivo(argc, argv);
    // A page drawing stuck inside poppler is still running: ending normally would destroy
    // poppler's static objects under it.
    if (JXPageBaseDrawing::sharedDrawingLeftThreadsBehind()) {
        KVDefaults::standardUserDefaults().synchronize();
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}
