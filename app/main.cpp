// folivo [--password-file FILE] [DOCUMENT ...]: the program. Without documents it shows the
// welcome window and the open panel; with them, a window for each.
#include "JXFolivoApplication.h"
#include "JXFolivoDocumentWindow.h"
#include "JXFolivoPage.h"
#include "JXPageBaseDrawing.h"
#include "KVAppDelegate.h"
#include "KVDefaults.h"
#include "KVFolivoApplication.h"

#include <cstdio>

int main(int argc, char **argv)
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
        } else if (argument == u"--") {
            documents << arguments.mid(i + 1);
            break;
        } else if (argument.startsWith(u'-') && argument.size() > 1) {
            std::fprintf(stderr, "usage: folivo [--password-file FILE] [document ...]\n");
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
    for (const QString &document : documents) {
        application.handleOpenScriptCommand(password, [&] {
            QString error;
            if (!delegate.openDocument(document, true, &error))
                std::fprintf(stderr, "folivo: %s: %s\n", qPrintable(document), qPrintable(error));
        });
    }
    delegate.applicationDidFinishLaunching();
    return application.exec();
}
