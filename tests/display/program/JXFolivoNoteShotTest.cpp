// A note edited through the window as a user edits it: a double click on its icon opens its
// window, typing goes into it, the close box stores the text and the window's place and clears
// Open, and closing the document asks to save.
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"
#include "support/FolivoTestPaths.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(JXFolivoNoteShotTest, ANoteWithAnUnusablePopUpOpensUnderItsIconAndSavesWhatWasTyped)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("note.pdf"));
    {
        PdfBuilder b = PdfBuilder::withPages(1);
        b.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [10 0 R 11 0 R] >>");
        b.add(10, "<< /Type /Annot /Subtype /Text /Rect [100 600 120 618] /Contents (old) /Popup 11 0 R /F 28 >>");
        b.add(11, "<< /Type /Annot /Subtype /Popup /Rect [0 0 1e300 1e300] /Parent 10 0 R /F 28 >>");
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(b.build());
    }
    const QString copy = dir.filePath(QStringLiteral("noted.pdf"));
    const ToolResult shot =
        runTool(FOLIVO_SHOT,
                {file, QStringLiteral("zoom=1"), QStringLiteral("annot=1,1,2"), QStringLiteral("type=Hello"),
                 QStringLiteral("noteclose"), QStringLiteral("answer=Cancel"), QStringLiteral("close"),
                 QStringLiteral("save=") + copy, QStringLiteral("-o"), dir.filePath(QStringLiteral("shots"))});
    ASSERT_EQ(shot.exitCode, 0) << shot.err.toStdString();
    EXPECT_TRUE(shot.err.contains("answered \"Do you want to save the changes")) << shot.err.toStdString();

    const ToolResult probe = runTool(FOLIVO_KVPROBE, {QStringLiteral("annots"), copy});
    ASSERT_EQ(probe.exitCode, 0) << probe.err.toStdString();
    const QJsonArray annots =
        QJsonDocument::fromJson(probe.out).object().value(QStringLiteral("pages")).toArray().at(0).toArray();
    ASSERT_EQ(annots.size(), 2);
    EXPECT_EQ(annots.at(0).toObject().value(QStringLiteral("Contents")).toString(), QStringLiteral("u:Hello"));
    // The default place: 150 x 100, centred under the icon. Without a look of its own the note
    // shows the standard icon, 24 points square from its Rect's upper-left corner (100, 618), as
    // other readers draw it: the icon spans 100 to 124 across and reaches down to 594.
    QJsonArray rect = annots.at(1).toObject().value(QStringLiteral("rect")).toArray();
    ASSERT_EQ(rect.size(), 4);
    const double expected[] = {37, 494, 187, 594};
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(rect.at(i).toDouble(), expected[i], 1.0) << i;
    const ToolResult qdf = runTool(QStringLiteral("qpdf"), {QStringLiteral("--qdf"), copy, QStringLiteral("-")});
    ASSERT_EQ(qdf.exitCode, 0);
    EXPECT_FALSE(qdf.out.contains("/Open true"));
}
