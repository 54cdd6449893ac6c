// Markups and shapes as the window shows them, taken by folivo-shot and kept in
// shots/markup-* for a person to look at: each markup kind, with and without the appearance its
// file stores (both are drawn live from the quadrilaterals and the colour), and squares and
// circles.
#include "support/TestSupport.h"
#include "support/FolivoTestPaths.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

TEST(JXFolivoMarkupShotTest, EachMarkupKindShowsInItsColour)
{
    const char *kinds[] = {"highlight", "underline", "strikeout", "squiggly", "square-circle"};
    for (const char *kind : kinds) {
        for (const bool without : {false, true}) {
            const QString name = QStringLiteral("annotation-%1%2.pdf")
                                     .arg(QLatin1String(kind), without ? QStringLiteral("-without-appearance") : QString());
            SCOPED_TRACE(name.toStdString());
            const QString file = QDir(corpusDir()).filePath(QStringLiteral("pdfjs/") + name);
            if (!QFile::exists(file))
                GTEST_SKIP() << "no corpus";
            const QString dir = QDir::current().filePath(QStringLiteral("shots/markup-") + QFileInfo(name).completeBaseName());
            QDir().mkpath(dir);
            const ToolResult run = runTool(FOLIVO_SHOT, {file, QStringLiteral("zoom=2"), QStringLiteral("home"), QStringLiteral("-o"), dir});
            ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
            const QImage window(QDir(dir).filePath(QStringLiteral("window.png")));
            ASSERT_FALSE(window.isNull());
            // The pages' text is black on white: the markups are what has colour.
            int coloured = 0;
            for (int y = 0; y < window.height(); ++y)
                for (int x = 0; x < window.width(); ++x)
                    coloured += QColor(window.pixel(x, y)).hsvSaturation() > 100;
            EXPECT_GT(coloured, 100);
        }
    }
}
