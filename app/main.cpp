// folivo [--verbose] [--password-file FILE] [DOCUMENT ...]: the program. Without documents it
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
#include "KVScriptServer.h"

#include <QLoggingCategory>

#include <cstdio>
#include <cstdlib>

namespace {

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
            std::fprintf(stderr, "usage: folivo [--verbose] [--password-file FILE] [document ...]\n");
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
