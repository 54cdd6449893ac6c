// File > New from Web Page… driven through folivo-shot as a user drives it, against the fixture
// site on a loopback server: the dialog mid-run and the new window are pictured, the new
// document saved from the window has every page; a start page that fails opens nothing.
#include "ShotsFolder.h"
#include "support/FixtureWebSite.h"
#include "support/FolivoTestPaths.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct ShotRun {
    QJsonObject report;
    QString err;
    int exitCode = -1;
};

// folivo-shot --startup with `steps`, run while this thread's event loop serves the site.
ShotRun startupWith(const QStringList &steps, const QString &out)
{
    QTemporaryDir home, runtime;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    environment.remove(QStringLiteral("XDG_DATA_DIRS"));
    // Under AddressSanitizer: the web engine frees some of its objects through a base class with
    // the base's size, which the sanitizer takes for a mismatch, and keeps its process-wide
    // objects until the end (tests/lsan.supp); neither is ours.
    if (environment.contains(QStringLiteral("ASAN_OPTIONS")))
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
                           environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":new_delete_type_mismatch=0"));
    QProcess shot;
    shot.setProcessEnvironment(environment);
    shot.start(FOLIVO_SHOT, QStringList{QStringLiteral("--startup"), QStringLiteral("panel=cancel")} << steps
                                                                                                 << QStringLiteral("-o") << out);
    ShotRun run;
    if (!shot.waitForStarted(10000))
        return run;
    EXPECT_TRUE(waitLoopUntil([&shot] { return shot.state() == QProcess::NotRunning; }, 180000));
    run.exitCode = shot.exitCode();
    run.err = QString::fromUtf8(shot.readAllStandardError());
    QFile report(QDir(out).filePath(QStringLiteral("startup.json")));
    if (report.open(QIODevice::ReadOnly))
        run.report = QJsonDocument::fromJson(report.readAll()).object();
    return run;
}

TEST(JXFolivoWebImportShotTest, TheSiteOpensAsANewWindowAndAFailingStartOpensNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    {
        FixtureWebSite site;
        const QString out = shotsDir(QStringLiteral("webimport"));
        const QString saved = dir.filePath(QStringLiteral("site.pdf"));
        const ShotRun run = startupWith({QStringLiteral("webimport=%1,2,0").arg(site.url("/index.html")), QStringLiteral("save=") + saved}, out);
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QStringLiteral("the web import opened a new window"))) << run.err.toStdString();
        EXPECT_EQ(run.report.value("documentWindows").toInt(), 1);
        EXPECT_TRUE(QFileInfo::exists(QDir(out).filePath(QStringLiteral("webimport-running.png"))));
        // index, a.html, the three sheets of b.html, c.html.
        const ToolResult info = runTool(QStringLiteral("pdfinfo"), {saved});
        EXPECT_TRUE(info.out.contains("Pages:")) << info.err.toStdString();
        EXPECT_TRUE(QString::fromUtf8(info.out).contains(QRegularExpression(QStringLiteral("Pages:\\s+6\\n")))) << info.out.toStdString();
        EXPECT_EQ(site.requestsFor("/b.html"), 1);
    }
    {
        FixtureWebSite site;
        const QString out = shotsDir(QStringLiteral("webimport-failed"));
        const ShotRun run = startupWith({QStringLiteral("webimport=%1").arg(site.url("/missing.html"))}, out);
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QStringLiteral("the web import failed:"))) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QStringLiteral("HTTP 404"))) << run.err.toStdString();
        EXPECT_EQ(run.report.value("documentWindows").toInt(), 0);
    }
}

} // namespace
