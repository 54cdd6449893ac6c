// Markups and shapes as the window shows them, taken by folivo-shot and kept in
// shots/markup-* for a person to look at: each markup kind, with and without the appearance its
// file stores (both draw live, so the two pictures match), and squares and circles.
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

TEST(JXFolivoMarkupShotTest, EachMarkupKindDrawsTheSameWithOrWithoutItsStoredAppearance)
{
    const char *kinds[] = {"highlight", "underline", "strikeout", "squiggly", "square-circle"};
    for (const char *kind : kinds) {
        SCOPED_TRACE(kind);
        QImage pictures[2];
        for (int without = 0; without < 2; ++without) {
            const QString name = QStringLiteral("annotation-%1%2.pdf").arg(QLatin1String(kind), without ? QStringLiteral("-without-appearance") : QString());
            const QString file = QDir(corpusDir()).filePath(QStringLiteral("pdfjs/") + name);
            if (!QFile::exists(file))
                GTEST_SKIP() << "no corpus";
            const QString dir = QDir::current().filePath(QStringLiteral("shots/markup-") + QFileInfo(name).completeBaseName());
            QDir().mkpath(dir);
            const ToolResult run = runTool(QStringLiteral(FOLIVO_SHOT), {file, QStringLiteral("zoom=1"), QStringLiteral("-o"), dir});
            ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
            pictures[without].load(QDir(dir).filePath(QStringLiteral("window.png")));
            ASSERT_FALSE(pictures[without].isNull());
        }
        // The two files differ only by the stored appearance, which the window does not draw.
        ASSERT_EQ(pictures[0].size(), pictures[1].size());
        qint64 differing = 0;
        for (int y = 0; y < pictures[0].height(); ++y)
            for (int x = 0; x < pictures[0].width(); ++x)
                differing += pictures[0].pixel(x, y) != pictures[1].pixel(x, y);
        EXPECT_LT(double(differing) / double(pictures[0].width() * pictures[0].height()), 0.001);
    }
}
