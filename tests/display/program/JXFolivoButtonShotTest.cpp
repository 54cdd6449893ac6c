// The buttons fixture filled through the window: a click on a check box turns on its namesake
// of the same export value, a click on a radio button moves the group's choice, closing asks to
// save and the saved file holds the choices as names.
#include "support/TestSupport.h"
#include "support/FolivoTestPaths.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
// (value, appearance state) of each widget named `name`, in page order, as qpdf reads them.
std::vector<std::pair<QString, QString>> seen(const QString &path, const QString &name)
{
    const ToolResult run =
        runTool(QStringLiteral("qpdf"), {QStringLiteral("--json"), QStringLiteral("--json-key=acroform"), path});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    std::vector<std::pair<QString, QString>> out;
    for (const QJsonValue &each :
         QJsonDocument::fromJson(run.out).object().value("acroform").toObject().value("fields").toArray()) {
        const QJsonObject field = each.toObject();
        if (field.value("fullname").toString() == name)
            out.emplace_back(field.value("value").toString(),
                             field.value("annotation").toObject().value("appearancestate").toString());
    }
    return out;
}
} // namespace

TEST(JXFolivoButtonShotTest, ClickedButtonsMoveTheirNamesakesAsksOnCloseAndSaveNames)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("buttons.pdf"));
    ASSERT_TRUE(QFile::copy(testDataDir() + QStringLiteral("/forms/buttons-qdf.pdf"), file));
    const QString copy = dir.filePath(QStringLiteral("filled.pdf"));
    const ToolResult shot = runTool(FOLIVO_SHOT,
                                    {file, QStringLiteral("zoom=1.5"), QStringLiteral("field=agree,1"),
                                     QStringLiteral("field=size,2"), QStringLiteral("answer=Cancel"), QStringLiteral("close"),
                                     QStringLiteral("save=") + copy, QStringLiteral("-o"), dir.filePath(QStringLiteral("shots"))});
    ASSERT_EQ(shot.exitCode, 0) << shot.err.toStdString();
    EXPECT_TRUE(shot.err.contains("answered \"Do you want to save the changes")) << shot.err.toStdString();

    const auto agree = seen(copy, QStringLiteral("agree"));
    ASSERT_EQ(agree.size(), 2u);
    for (const auto &[value, state] : agree) {
        EXPECT_EQ(value, QStringLiteral("/A"));
        EXPECT_EQ(state, QStringLiteral("/A"));
    }
    const auto size = seen(copy, QStringLiteral("size"));
    ASSERT_EQ(size.size(), 2u);
    EXPECT_EQ(size[0], std::make_pair(QStringLiteral("/large"), QStringLiteral("/Off")));
    EXPECT_EQ(size[1], std::make_pair(QStringLiteral("/large"), QStringLiteral("/large")));
}
