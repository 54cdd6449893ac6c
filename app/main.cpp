// folivo FILE: opens the document in a window.
#include "JXFolivoApplication.h"
#include "JXFolivoDocumentWindow.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("quorvane"));
    QApplication::setApplicationName(QStringLiteral("Folivo"));
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() != 2) {
        std::fprintf(stderr, "usage: folivo document.pdf\n");
        return 2;
    }
    jxFolivoStartApplication();
    QString error;
    bool shown = false;
    std::unique_ptr<JXFolivoDocumentWindow> window = jxFolivoOpenDocument(arguments.at(1), &error, &shown);
    if (!window) {
        std::fprintf(stderr, "folivo: %s: %s\n", qPrintable(arguments.at(1)), qPrintable(error));
        if (!shown)
            QMessageBox::critical(nullptr, QStringLiteral("Folivo"), error);
        return 1;
    }
    window->show();
    return application.exec();
}
