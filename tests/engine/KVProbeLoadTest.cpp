// What the engine's own process loads: a walk over a long file took less time than loading the
// libraries of HTTP, the keyring, TIFF files and colour profiles did, when the platform linked
// them all.
#include "support/FolivoTestPaths.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QProcessEnvironment>

TEST(KVProbeLoad, TheEngineProbeLoadsNoNetworkKeyringTIFFOrColourProfileLibrary)
{
    // The dynamic loader lists what the program would load, and stops before main.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LD_TRACE_LOADED_OBJECTS"), QStringLiteral("1"));
    const ToolResult listed = runTool(FOLIVO_KVPROBE, {}, 60000, &environment);
    ASSERT_TRUE(listed.started);
    ASSERT_EQ(listed.exitCode, 0) << listed.err.toStdString();
    const QString loaded = QString::fromLocal8Bit(listed.out);
    ASSERT_TRUE(loaded.contains(QStringLiteral("libQt6Core"))) << loaded.toStdString();
    for (const char *library : {"libcurl", "libsecret", "libtiff", "liblcms2", "libgnutls", "libgio-2.0"})
        EXPECT_FALSE(loaded.contains(QString::fromLatin1(library))) << library << " in:\n" << loaded.toStdString();
}
