// The form fixture filled through the window as a user fills it: a press hands a text field
// the keyboard, typing replaces its text, closing asks to save, and the saved file holds the
// value in every field of the name and no password.
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(JXFolivoFieldShotTest, TypingIntoAFieldFillsItsNamesakesAsksOnCloseAndSavesNoPassword)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("form.pdf"));
    ASSERT_TRUE(QFile::copy(testDataDir() + QStringLiteral("/forms/namesakes-qdf.pdf"), file));
    const QString copy = dir.filePath(QStringLiteral("filled.pdf"));
    const ToolResult shot = runTool(QStringLiteral(FOLIVO_SHOT),
                                    {file, QStringLiteral("zoom=1"), QStringLiteral("field=a,1"), QStringLiteral("type=x y"),
                                     QStringLiteral("field=pw,1"), QStringLiteral("type=hunter2"), QStringLiteral("answer=Cancel"),
                                     QStringLiteral("close"), QStringLiteral("save=") + copy, QStringLiteral("-o"),
                                     dir.filePath(QStringLiteral("shots"))});
    ASSERT_EQ(shot.exitCode, 0) << shot.err.toStdString();
    EXPECT_TRUE(shot.err.contains("answered \"Do you want to save the changes")) << shot.err.toStdString();

    const ToolResult probe = runTool(QStringLiteral(FOLIVO_KVPROBE), {QStringLiteral("fields"), copy});
    ASSERT_EQ(probe.exitCode, 0) << probe.err.toStdString();
    int named = 0;
    for (const QJsonValue &each : QJsonDocument::fromJson(probe.out).object().value(QStringLiteral("fields")).toArray()) {
        const QJsonObject field = each.toObject();
        const QString name = field.value(QStringLiteral("fullname")).toString();
        if (name == QLatin1String("a")) {
            ++named;
            EXPECT_EQ(field.value(QStringLiteral("value")).toString(), QStringLiteral("u:x y"));
        } else if (name == QLatin1String("pw")) {
            EXPECT_TRUE(field.value(QStringLiteral("value")).isNull());
        }
    }
    EXPECT_EQ(named, 3);
    const ToolResult qdf = runTool(QStringLiteral("qpdf"), {QStringLiteral("--qdf"), copy, QStringLiteral("-")});
    ASSERT_EQ(qdf.exitCode, 0);
    EXPECT_FALSE(qdf.out.contains("hunter2"));
    EXPECT_FALSE(qdf.out.contains("s3cret"));
    // No old value stays beneath the new one.
    EXPECT_FALSE(qdf.out.contains("(old) Tj"));
    EXPECT_FALSE(qdf.out.contains("(other) Tj"));
}
