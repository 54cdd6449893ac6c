// File > Save to Evernote… driven through folivo-shot as a user drives the program, against the
// loopback note service: Cancel on the wait for the notebooks ends the export, the window says
// nothing was saved, and the service is asked nothing after the call that was cut off.
#include "Evernote/EDAMLoopback.h"
#include "ShotsFolder.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

TEST(JXFolivoEvernoteShotTest, CancelOnTheNotebooksWaitEndsTheExportAndNothingMoreIsAsked)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString calls = dir.filePath(QStringLiteral("calls"));
    ASSERT_TRUE(QDir().mkpath(calls));
    EDAMLoopbackStore store(calls);
    ASSERT_TRUE(store.started()) << store.errors().toStdString();
    const QString file = writeFile(dir, QStringLiteral("doc.pdf"), PdfBuilder::withPages(1).build());

    // "sloth" answers the notebook calls after 2 s: the wait's dialog shows and is cancelled.
    const ToolResult shot = runTool(
        FOLIVO_SHOT,
        {file, QStringLiteral("menu=File/Save to Evernote…"), QStringLiteral("sheettext=username,sloth"),
         QStringLiteral("sheettext=password,secret"), QStringLiteral("cancelwait=Waiting for Evernote"),
         QStringLiteral("sheet=Sign In"), QStringLiteral("-o"), shotsDir(QStringLiteral("evernote-cancel")),
         QStringLiteral("--settings"), dir.filePath(QStringLiteral("settings")), QStringLiteral("--setting"),
         QStringLiteral("EvernoteServiceURL=") + store.service()});
    const QString err = QString::fromUtf8(shot.err);
    EXPECT_EQ(shot.exitCode, 0) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("folivo-shot: cancelled the wait \"Waiting for Evernote\""))) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("folivo-shot: dismissed \"Nothing was saved to Evernote.\""))) << err.toStdString();
    EXPECT_EQ(err.count(QStringLiteral("folivo-shot: cancelled the wait")), 1) << "no second wait to cancel";

    // The cut-off call reaches the slow service late; nothing follows it.
    QTest::qWait(2500);
    EXPECT_EQ(edamOperations(edamLoggedCalls(calls)), QStringList({"checkVersion", "authenticate", "getDefaultNotebook"}));
}

} // namespace
