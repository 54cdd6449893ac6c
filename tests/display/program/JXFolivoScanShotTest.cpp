// File > Import from Scanner… in the real program, driven through folivo-shot's scan steps over
// SANE's test device: scans with no document open make one untitled document, saved at the
// scan's exact size; closing it makes the next scan open another; a scan with a file open goes
// after its current page and only that page is marked for recognition.
#include "support/FolivoTestPaths.h"
#include "support/PdfBuilder.h"
#include "support/SaneTestDevice.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct ScanShot {
    SaneTestDevice device;
    QTemporaryDir home;
    QTemporaryDir out;

    // folivo-shot with `arguments`, the test device its only scanner; the scans it recorded.
    QJsonArray run(const QStringList &arguments)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("SANE_CONFIG_DIR"), device.configFolder());
        const ToolResult shot = runTool(FOLIVO_SHOT, arguments + QStringList{QStringLiteral("-o"), out.path()}, 180000, &environment);
        EXPECT_EQ(shot.exitCode, 0) << shot.err.toStdString();
        QFile report(out.filePath(QStringLiteral("scans.json")));
        if (!report.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(report.readAll()).array();
    }
};

QJsonArray documentsAfter(const QJsonArray &scans, int scan) { return scans.at(scan).toObject().value("documents").toArray(); }

TEST(JXFolivoScanShotTest, ScansWithNoDocumentMakeOneUntitledDocumentSavedAtTheScansSize)
{
    ScanShot shot;
    const QString saved = shot.out.filePath(QStringLiteral("scanned.pdf"));
    const QJsonArray scans = shot.run({QStringLiteral("--startup"), QStringLiteral("panel=cancel"),
                                       QStringLiteral("scanoption=test-picture=Color pattern"), QStringLiteral("scan=test:0,Color,150"),
                                       QStringLiteral("scan=test:0,Color,150"), QStringLiteral("save=") + saved,
                                       QStringLiteral("close"), QStringLiteral("scan=test:0,Gray,150")});
    ASSERT_EQ(scans.size(), 3);
    const QJsonObject first = documentsAfter(scans, 0).at(0).toObject();
    EXPECT_EQ(documentsAfter(scans, 0).size(), 1);
    EXPECT_EQ(first.value("title").toString(), QStringLiteral("Untitled"));
    EXPECT_TRUE(first.value("edited").toBool());
    EXPECT_TRUE(first.value("active").toBool());
    EXPECT_EQ(first.value("candidates").toArray(), (QJsonArray{1}));
    // The second scan joins the first document.
    ASSERT_EQ(documentsAfter(scans, 1).size(), 1);
    EXPECT_EQ(documentsAfter(scans, 1).at(0).toObject().value("candidates").toArray(), (QJsonArray{1, 1}));
    EXPECT_EQ(scans.at(1).toObject().value("pageIndex").toInt(), 1);
    // Its window closed, the next scan opens a new document.
    ASSERT_EQ(documentsAfter(scans, 2).size(), 1);
    EXPECT_EQ(documentsAfter(scans, 2).at(0).toObject().value("pages").toInt(), 1);
    EXPECT_TRUE(documentsAfter(scans, 2).at(0).toObject().value("active").toBool());

    // 472 x 590 pixels at 150 dpi: 226.56 x 283.2 points, one picture of that size a page.
    const ToolResult info = runTool(QStringLiteral("pdfinfo"), {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("2"), saved});
    const QString sizes = QString::fromUtf8(info.out);
    EXPECT_EQ(sizes.count(QStringLiteral("226.56 x 283.2 pts")), 2) << sizes.toStdString();
    const ToolResult images = runTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), saved});
    static const QRegularExpression row(QStringLiteral(R"(^\s*(\d+)\s+\d+\s+image\s+(\d+)\s+(\d+)\s+(\w+))"),
                                        QRegularExpression::MultilineOption);
    QStringList found;
    for (auto match = row.globalMatch(QString::fromUtf8(images.out)); match.hasNext();) {
        const auto m = match.next();
        found << QStringLiteral("page %1: %2x%3 %4").arg(m.captured(1), m.captured(2), m.captured(3), m.captured(4));
    }
    EXPECT_EQ(found, (QStringList{QStringLiteral("page 1: 472x590 rgb"), QStringLiteral("page 2: 472x590 rgb")}));
}

TEST(JXFolivoScanShotTest, AScanWithAFileOpenGoesAfterItsCurrentPageAndFailuresAddNothing)
{
    ScanShot shot;
    const QString file = shot.home.filePath(QStringLiteral("three.pdf"));
    QFile pdf(file);
    ASSERT_TRUE(pdf.open(QIODevice::WriteOnly));
    pdf.write(PdfBuilder::withPages(3).build());
    pdf.close();
    const QJsonArray scans = shot.run({file, QStringLiteral("scan=test:0,Gray,150"), QStringLiteral("scanoption=read-return-value=SANE_STATUS_IO_ERROR"),
                                       QStringLiteral("scan=test:0,Gray,150")});
    ASSERT_EQ(scans.size(), 2);
    EXPECT_EQ(scans.at(0).toObject().value("pageIndex").toInt(), 1);
    ASSERT_EQ(documentsAfter(scans, 0).size(), 1);
    const QJsonArray marks = documentsAfter(scans, 0).at(0).toObject().value("candidates").toArray();
    ASSERT_EQ(marks.size(), 4);
    EXPECT_EQ(marks.at(1).toInt(), 1);
    for (int page : {0, 2, 3})
        EXPECT_NE(marks.at(page).toInt(), 1) << "page " << page;
    // The failing scan adds nothing and says why.
    EXPECT_FALSE(scans.at(1).toObject().value("added").toBool());
    EXPECT_EQ(scans.at(1).toObject().value("error").toString(), QStringLiteral("Error during device I/O"));
    EXPECT_EQ(documentsAfter(scans, 1).at(0).toObject().value("pages").toInt(), 4);
}

} // namespace
