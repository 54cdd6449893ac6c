// The form fixture filled through the window as a user fills it: a press hands a text field
// the keyboard, typing replaces its text, closing asks to save, and the saved file holds the
// value in every field of the name and no password; a password's namesakes show its bullets.
#include "support/TestSupport.h"
#include "support/FolivoTestPaths.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <algorithm>

#include <gtest/gtest.h>

TEST(JXFolivoFieldShotTest, TypingIntoAFieldFillsItsNamesakesAsksOnCloseAndSavesNoPassword)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("form.pdf"));
    ASSERT_TRUE(QFile::copy(testDataDir() + QStringLiteral("/forms/namesakes-qdf.pdf"), file));
    const QString copy = dir.filePath(QStringLiteral("filled.pdf"));
    const ToolResult shot =
        runTool(FOLIVO_SHOT,
                {file, QStringLiteral("zoom=1"), QStringLiteral("field=a,1"), QStringLiteral("type=x y"),
                 QStringLiteral("field=pw,1"), QStringLiteral("type=hunter2"), QStringLiteral("field=pin,1"),
                 QStringLiteral("type=letmein"), QStringLiteral("answer=Cancel"), QStringLiteral("close"),
                 QStringLiteral("save=") + copy, QStringLiteral("-o"), dir.filePath(QStringLiteral("shots"))});
    ASSERT_EQ(shot.exitCode, 0) << shot.err.toStdString();
    EXPECT_TRUE(shot.err.contains("answered \"Do you want to save the changes")) << shot.err.toStdString();

    const ToolResult probe = runTool(FOLIVO_KVPROBE, {QStringLiteral("fields"), copy});
    ASSERT_EQ(probe.exitCode, 0) << probe.err.toStdString();
    int named = 0, pins = 0;
    for (const QJsonValue &each : QJsonDocument::fromJson(probe.out).object().value(QStringLiteral("fields")).toArray()) {
        const QJsonObject field = each.toObject();
        const QString name = field.value(QStringLiteral("fullname")).toString();
        if (name == QLatin1String("a")) {
            ++named;
            EXPECT_EQ(field.value(QStringLiteral("value")).toString(), QStringLiteral("u:x y"));
        } else if (name == QLatin1String("pw") || name == QLatin1String("pin")) {
            // A password typed into one of its widgets reaches the others, and none saves it.
            pins += name == QLatin1String("pin");
            EXPECT_TRUE(field.value(QStringLiteral("value")).isNull()) << name.toStdString();
        }
    }
    EXPECT_EQ(named, 3);
    EXPECT_EQ(pins, 3);
    const ToolResult qdf = runTool(QStringLiteral("qpdf"), {QStringLiteral("--qdf"), copy, QStringLiteral("-")});
    ASSERT_EQ(qdf.exitCode, 0);
    EXPECT_FALSE(qdf.out.contains("hunter2"));
    EXPECT_FALSE(qdf.out.contains("s3cret"));
    EXPECT_FALSE(qdf.out.contains("letmein"));
    // No old value stays beneath the new one.
    EXPECT_FALSE(qdf.out.contains("(old) Tj"));
    EXPECT_FALSE(qdf.out.contains("(other) Tj"));

    // Each "pin" widget, on either page, shows seven separate marks low in its box, as the peer
    // draws the saved file at two pixels a point: the bullets, where letters would be taller.
    struct Widget {
        int page;
        QRect box; // page points, y up
    };
    const Widget widgets[] = {{1, QRect(240, 340, 140, 30)}, {1, QRect(240, 300, 140, 30)}, {2, QRect(240, 340, 140, 30)}};
    for (const Widget &pin : widgets) {
        SCOPED_TRACE(pin.page);
        const QString stem = dir.filePath(QStringLiteral("peer%1").arg(pin.page));
        const ToolResult peer =
            runTool(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("144"), QStringLiteral("-f"),
                                                 QString::number(pin.page), QStringLiteral("-l"), QString::number(pin.page),
                                                 QStringLiteral("-png"), QStringLiteral("-singlefile"), copy, stem});
        ASSERT_EQ(peer.exitCode, 0) << peer.err.toStdString();
        const QImage page(stem + QStringLiteral(".png"));
        ASSERT_EQ(page.width(), 800);
        const QRect area(pin.box.x() * 2 + 1, (400 - pin.box.y() - pin.box.height()) * 2 + 1, pin.box.width() * 2 - 2,
                         pin.box.height() * 2 - 2);
        int runs = 0, top = page.height(), bottom = -1;
        bool inRun = false;
        for (int x = area.left(); x <= area.right(); ++x) {
            bool inked = false;
            for (int y = area.top(); y <= area.bottom(); ++y)
                if (qGray(page.pixel(x, y)) < 128) {
                    inked = true;
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
            runs += inked && !inRun;
            inRun = inked;
        }
        EXPECT_EQ(runs, 7);
        EXPECT_LE(bottom - top, 12);
    }
}
