// Text recognition through the program's window, as a user drives it, with the stand-in helper:
// the question a scan asks when opened, the progress sheet, the recognised words found by the
// window's search and by the peer reader, and where they lie once the page is turned and cropped.
// The pictures stay in shots/ocr-* to be looked at.
#include "JXOCRScanFixture.h"
#include "ShotsFolder.h"
#include "support/FolivoTestPaths.h"
#include "support/KVPDFSaveChecks.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <algorithm>

#include <gtest/gtest.h>

using namespace savechecks;

namespace {

class JXFolivoOCRShotTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        scan = dir.filePath(QStringLiteral("scan.pdf"));
        QFile file(scan);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(ocrscan::scanPages(1));
    }
    // folivo-shot on the scan with `steps`, the stand-in answering 300 ms a page; its own
    // settings folder, where nothing says not to ask about scans.
    ToolResult shoot(const QString &name, const QStringList &steps)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("FOLIVO_OCR_STANDIN_MODE"), QStringLiteral("slow"));
        environment.insert(QStringLiteral("FOLIVO_OCR_STANDIN_XML"), FOLIVO_TEST_DATA + QStringLiteral("/ocr/standin-page.xml"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("settings-") + name));
        out = shotsDir(QStringLiteral("ocr-") + name);
        QStringList arguments{scan, QStringLiteral("ocrhelper=") + FolivoTestPaths::ocrStandInHelper()};
        arguments << steps << QStringLiteral("-o") << out << QStringLiteral("--dump-rects");
        return runTool(FOLIVO_SHOT, arguments, 120000, &environment);
    }
    QJsonObject rects() const
    {
        QFile file(QDir(out).filePath(QStringLiteral("rects.json")));
        return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
    }
    QTemporaryDir dir;
    QString scan;
    QString out;
};

} // namespace

// The open question answered "Recognize Text": the sheet shows the run, the window's search then
// finds a recognised word, and the saved file holds the words for the peer reader.
TEST_F(JXFolivoOCRShotTest, TheQuestionOnOpeningRecognisesAndSearchFindsTheWords)
{
    const QString saved = dir.filePath(QStringLiteral("recognised.pdf"));
    const ToolResult run = shoot(QStringLiteral("open"), {QStringLiteral("fit"), QStringLiteral("sheet=Recognize Text"),
                                                          QStringLiteral("ocrwait"), QStringLiteral("menu=Edit/Find/Find…"),
                                                          QStringLiteral("type=Report"), QStringLiteral("resultclick=1"),
                                                          QStringLiteral("save=") + saved});
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    const QJsonObject search = rects().value(QStringLiteral("search")).toObject();
    EXPECT_EQ(search.value(QStringLiteral("summary")).toString(), QStringLiteral("1 found"));
    EXPECT_EQ(pdftotextPages(saved).value(0).simplified(), QStringLiteral("Quarterly Report Cell second zone"));
}

// Recognised, then turned a quarter and cropped to its right half in the window: the saved page's
// words lie where the turn and the crop put their pictures.
TEST_F(JXFolivoOCRShotTest, RecognisedWordsFollowATurnAndACrop)
{
    const QString saved = dir.filePath(QStringLiteral("turned.pdf"));
    const ToolResult run = shoot(QStringLiteral("turn"), {QStringLiteral("sheet=This Page Only"), QStringLiteral("ocrwait"),
                                                          QStringLiteral("rotate=1"), QStringLiteral("fit"), QStringLiteral("tool=0,4"),
                                                          QStringLiteral("drag=396,10:782,602"),
                                                          QStringLiteral("menu=Edit/Crop Page to Selection"),
                                                          QStringLiteral("save=") + saved});
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    // Upright, "Quarterly" spans x 10..60 with its bottom 34 points below the top of the 792-point
    // page. Turned clockwise, a point (x, down) goes to (792 - down, x) on the 792 x 612 page; the
    // crop then takes off 396 across and 612 - 602 = 10 from the top.
    const QList<BoxedWord> words = boxedWords(saved, 1);
    const auto quarterly = std::find_if(words.begin(), words.end(), [](const BoxedWord &w) { return w.text == QStringLiteral("Quarterly"); });
    ASSERT_NE(quarterly, words.end());
    EXPECT_NEAR(quarterly->box.top(), 10 - 10, 1.5);
    EXPECT_NEAR(quarterly->box.bottom(), 60 - 10, 1.5);
    EXPECT_NEAR(quarterly->box.left(), 792 - 34 - 396, 3.0);
}
