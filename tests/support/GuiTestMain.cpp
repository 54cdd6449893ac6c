// The main of the document, display and app test binaries: they draw with QPainter, write with
// QPdfWriter and show widgets, all of which need an application object, and CI has no display.
// The settings store and the data folder are a private folder's: tests change the view's settings and memory, and a
// developer's own settings must not be what they change.
#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <unistd.h>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir config;
    if (!config.isValid())
        return 1;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    // So are the data folders (user filters, scripts, the desktop's recent documents).
    qputenv("XDG_DATA_HOME", (config.path() + QStringLiteral("/data")).toLocal8Bit());
    // The web engine of the web-page import refuses to run as root with its sandbox on.
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
