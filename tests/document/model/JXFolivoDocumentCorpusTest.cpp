// Every corpus file read through the application document (`kvprobe doc`, offscreen), against
// the page counts of the manifest.
#include "KVProbeDoc.h"
#include "support/CorpusManifest.h"
#include "support/TestSupport.h"
#include "support/FolivoTestPaths.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace {
// Where the document differs from the manifest's reference reader, and why. A row whose
// difference disappears fails, so the table stays true.
struct KnownDifference {
    // Compared whole and case-sensitively with the manifest's file name, so a row needs the same
    // folder and spelling as the manifest entry.
    const char *file;
    const char *reason;
};
const KnownDifference kKnownDifferences[] = {
    {"qpdf/enc-XI-R6,V5,U=view,O=master.pdf",
     "the AES-256 security handler is not supported: the read fails with the alert"},
};

// Scans the table for an exact match; a file with no row is held to the manifest's page count.
bool isKnownDifference(const QString &file)
{
    for (const auto &row : kKnownDifferences) {
        if (file == QLatin1String(row.file))
            return true;
    }
    return false;
}
}

TEST(JXFolivoDocumentCorpusTest, EveryFileReadsToTheManifestsPageCount)
{
    const auto entries = readCorpusManifest();
    // Without this an empty manifest would run the loop zero times and pass, having checked
    // nothing.
    if (entries.empty())
        GTEST_SKIP() << "no corpus at " << corpusDir().toStdString();
    // The probe's report is called in process: a probe started for each file cost more than
    // most files' reading. A crash or a hang still fails this test, as its own process.
    for (const auto &entry : entries) {
        SCOPED_TRACE(entry.file.toStdString());
        QStringList options;
        // The password goes in up front, and only where the manifest gives one. That is why the
        // report must list no prompts further down.
        if (!entry.password.isEmpty())
            options << QStringLiteral("--password") << entry.password;
        // Starts at a failing value, so a call that never sets it cannot pass for a success.
        int exitCode = -1;
        const QJsonObject report = kvprobeDocJson(QDir(corpusDir()).filePath(entry.file), options, &exitCode);
        // Zero is expected even for a file that can't be read: that failure is told in the report,
        // not in the exit code. A failed ASSERT leaves the whole test, so the files after this one
        // go unchecked, while a failed EXPECT lets the loop go on.
        ASSERT_EQ(exitCode, 0);
        ASSERT_FALSE(report.isEmpty());
        const bool read = report.value("read").toBool();
        const qint64 pages = report.value("pageCount").toInteger();
        // The application pages and the engine pages are the same list.
        EXPECT_EQ(pages, report.value("enginePageCount").toInteger());
        EXPECT_TRUE(report.value("prompts").toArray().isEmpty()) << "asked for a password it was given";
        // Comes before the manifest's checks and ends in continue, so a listed file is never
        // compared with the manifest's page count. It must fail to read, with exactly one alert.
        if (isKnownDifference(entry.file)) {
            EXPECT_FALSE(read) << "difference gone: remove the row";
            const QJsonArray alerts = report.value("alerts").toArray();
            ASSERT_EQ(alerts.size(), 1);
            EXPECT_EQ(alerts[0].toObject().value("title").toString(), QStringLiteral("Unsupported Security Handler"));
            EXPECT_TRUE(alerts[0].toObject().value("message").toString().startsWith("FolivoPro does not support"));
            continue;
        }
        // A negative count marks a file the manifest expects to fail: no pages and an error text,
        // rather than a count to compare.
        if (entry.pages < 0) {
            EXPECT_FALSE(read);
            EXPECT_EQ(pages, 0);
            EXPECT_FALSE(report.value("error").toString().isEmpty());
        } else {
            EXPECT_TRUE(read) << report.value("error").toString().toStdString();
            EXPECT_EQ(pages, entry.pages);
        }
    }
}

TEST(JXFolivoDocumentCorpusTest, BrokenFileFailsCleanlyWithTheRedrawDeclined)
{
    const QString path = QDir(corpusDir()).filePath(QStringLiteral("qpdf/bad1.pdf"));
    if (!QFile::exists(path))
        GTEST_SKIP() << "no corpus";
    const ToolResult run = runTool(FOLIVO_KVPROBE, {QStringLiteral("doc"), path, QStringLiteral("--redraw"),
                                                                    QStringLiteral("no")}, 60000);
    ASSERT_EQ(run.exitCode, 0);
    const QJsonObject report = QJsonDocument::fromJson(run.out).object();
    EXPECT_FALSE(report.value("read").toBool());
    EXPECT_EQ(report.value("pageCount").toInteger(), 0);
    // A declined redraw fails the read but leaves the document unclosed and raises no alert,
    // unlike three wrong passwords, which close it.
    EXPECT_FALSE(report.value("closed").toBool());
    EXPECT_TRUE(report.value("alerts").toArray().isEmpty());
}

TEST(JXFolivoDocumentCorpusTest, EncryptedFileAnswers)
{
    const QString path = QDir(corpusDir()).filePath(QStringLiteral("qpdf/enc-R3,V2,U=view,O=master.pdf"));
    if (!QFile::exists(path))
        GTEST_SKIP() << "no corpus";
    struct Case {
        const char *name;
        QStringList options;
        bool opens;
        // How many times the document must ask, counting the prompt that gets the right answer.
        int prompts;
    };
    // Answers are used up in order, one for each prompt. With "x,y,view" the third prompt opens
    // the file; with "x,y,z" the third failure closes the document; a preset password opens it
    // with no prompt.
    const Case cases[] = {
        {"two failures then the password", {"--password-answers", "x,y,view"}, true, 3},
        {"three failures", {"--password-answers", "x,y,z"}, false, 3},
        {"preset", {"--password", "view"}, true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ToolResult run = runTool(FOLIVO_KVPROBE, QStringList{QStringLiteral("doc"), path} + c.options, 60000);
        ASSERT_EQ(run.exitCode, 0);
        const QJsonObject report = QJsonDocument::fromJson(run.out).object();
        EXPECT_EQ(report.value("pageCount").toInteger(), c.opens ? 30 : 0);
        EXPECT_EQ(report.value("closed").toBool(), !c.opens);
        const QJsonArray prompts = report.value("prompts").toArray();
        EXPECT_EQ(prompts.size(), c.prompts);
        // Starts at 1 because the first prompt follows no failure. With three prompts, the texts
        // of the second and third are checked; with none, the loop doesn't run.
        for (int i = 1; i < prompts.size(); ++i)
            EXPECT_EQ(prompts[i].toObject().value("text").toString(), QStringLiteral("Password Incorrect. Try Again."));
        if (!c.opens) {
            // The close after the last failure must be delayed, but not for long: 950 passes, 949
            // and 3000 fail.
            EXPECT_GE(report.value("closedAfterMs").toInteger(), 950);
            EXPECT_LT(report.value("closedAfterMs").toInteger(), 3000);
        }
    }
}
