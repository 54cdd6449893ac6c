// Lines, ink, polygons and stamps as the window shows them, each selected in turn by a click as
// a user selects it, taken by folivo-shot and kept in shots/line-ink-* for a person to look at;
// and the kinds shown but not edited here (a caret, a polyline, a file attachment), which show
// in the window where the peer draws them yet a click does not select.
#include "support/TestSupport.h"
#include "support/FolivoTestPaths.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

TEST(JXFolivoLineInkShotTest, EachKindIsSelectedByAClickAndTheShownOnlyKindsAreNot)
{
    struct Row {
        const char *name;
        const char *file;
        const char *click; // page point, y up
        bool selects;
    } rows[] = {
        {"line", "pdfjs/annotation-line.pdf", "160.45,709.13", true},
        {"ink", "pdfjs/annotation-caret-ink.pdf", "79.42,682.51", true},
        {"caret", "pdfjs/annotation-caret-ink.pdf", "130.2,738.3", false},
        {"polygon", "pdfjs/annotation-polyline-polygon.pdf", "130,700", true},
        {"polyline", "pdfjs/annotation-polyline-polygon.pdf", "72.32,585.7", false},
        {"stamp", "pdfjs/annotation-stamp.pdf", "120,736", true},
        {"fileattachment", "pdfjs/annotation-fileattachment.pdf", "80.7,736.3", false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QString file = QDir(corpusDir()).filePath(QString::fromLatin1(row.file));
        if (!QFile::exists(file))
            GTEST_SKIP() << "no corpus";
        const QString dir = QDir::current().filePath(QStringLiteral("shots/line-ink-") + QString::fromLatin1(row.name));
        QDir().mkpath(dir);
        const ToolResult run = runTool(FOLIVO_SHOT, {file, QStringLiteral("zoom=2"), QStringLiteral("home"),
                                                                     QStringLiteral("click=") + QString::fromLatin1(row.click),
                                                                     QStringLiteral("--dump-rects"), QStringLiteral("-o"), dir});
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        QFile rects(QDir(dir).filePath(QStringLiteral("rects.json")));
        ASSERT_TRUE(rects.open(QIODevice::ReadOnly));
        const QJsonArray selection =
            QJsonDocument::fromJson(rects.readAll()).object().value(QStringLiteral("selection")).toArray();
        EXPECT_EQ(selection.size(), row.selects ? 1 : 0);
        const QImage window(QDir(dir).filePath(QStringLiteral("window.png")));
        ASSERT_FALSE(window.isNull());
        // The pages' text is black on white: the annotations are what has colour.
        int coloured = 0;
        for (int y = 0; y < window.height(); ++y)
            for (int x = 0; x < window.width(); ++x)
                coloured += QColor(window.pixel(x, y)).hsvSaturation() > 100;
        EXPECT_GT(coloured, 50);
    }
}
