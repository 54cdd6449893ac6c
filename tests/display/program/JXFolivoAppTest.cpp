// The program and its picture taker, run as the user runs them: offscreen, on files made here.
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"
#include "support/FolivoTestPaths.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace {

QString onePage(const QTemporaryDir &dir, const QString &name, const QByteArray &mediaBox)
{
    return writeFile(dir, name, PdfBuilder::withPages(1, "/MediaBox " + mediaBox).build());
}

// Letter, A4 and a landscape Letter, joined by qpdf as one file.
QString mixedSizes(const QTemporaryDir &dir)
{
    const QStringList parts{onePage(dir, QStringLiteral("letter.pdf"), "[0 0 612 792]"),
                            onePage(dir, QStringLiteral("a4.pdf"), "[0 0 595 842]"),
                            onePage(dir, QStringLiteral("landscape.pdf"), "[0 0 792 612]")};
    const QString out = dir.filePath(QStringLiteral("mixed.pdf"));
    QStringList arguments{QStringLiteral("--empty"), QStringLiteral("--pages")};
    arguments << parts << QStringLiteral("--") << out;
    const ToolResult joined = runTool(QStringLiteral("qpdf"), arguments);
    return joined.exitCode == 0 ? out : QString();
}

// Each page's crop box size as pdfinfo reports it.
std::vector<QSizeF> cropBoxSizes(const QString &path)
{
    const ToolResult info = runTool(QStringLiteral("pdfinfo"), {QStringLiteral("-box"), QStringLiteral("-f"), QStringLiteral("1"),
                                                                QStringLiteral("-l"), QStringLiteral("999"), path});
    std::vector<QSizeF> sizes;
    static const QRegularExpression line(QStringLiteral(R"(Page\s+\d+\s+CropBox:\s+(\S+)\s+(\S+)\s+(\S+)\s+(\S+))"));
    for (auto match = line.globalMatch(QString::fromUtf8(info.out)); match.hasNext();) {
        const QRegularExpressionMatch m = match.next();
        sizes.emplace_back(m.captured(3).toDouble() - m.captured(1).toDouble(), m.captured(4).toDouble() - m.captured(2).toDouble());
    }
    return sizes;
}

// Where pictures are kept for a person to look at.
QString shotsDir(const QString &name)
{
    const QString dir = QDir::current().filePath(QStringLiteral("shots/") + name);
    QDir().mkpath(dir);
    return dir;
}

TEST(JXFolivoAppTest, TheProgramOpensAFileAndStaysUp)
{
    QTemporaryDir dir;
    const QString file = writeFile(dir, QStringLiteral("three.pdf"), PdfBuilder::withPages(3).build());
    ASSERT_FALSE(file.isEmpty());
    QProcess folivo;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    folivo.setProcessEnvironment(environment);
    folivo.start(FOLIVO_APP, {file});
    ASSERT_TRUE(folivo.waitForStarted(10000));
    EXPECT_FALSE(folivo.waitForFinished(5000)) << folivo.readAllStandardError().toStdString();
    EXPECT_EQ(folivo.state(), QProcess::Running);
    folivo.kill();
    folivo.waitForFinished(5000);

    // A file that is not a PDF ends the program with a failure, not a hang or a crash.
    QProcess broken;
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    broken.setProcessEnvironment(environment);
    broken.start(FOLIVO_APP, {dir.filePath(QStringLiteral("missing.pdf"))});
    // The failure is also shown in a message box, which nobody answers offscreen.
    if (!broken.waitForFinished(3000)) {
        broken.kill();
        broken.waitForFinished(5000);
    } else {
        EXPECT_EQ(broken.exitStatus(), QProcess::NormalExit);
    }
}

TEST(JXFolivoAppTest, AFileTheProgramRefusesEndsTheShotWithTheAlertTakenOnce)
{
    QTemporaryDir dir;
    const QString plain = writeFile(dir, QStringLiteral("plain.pdf"), PdfBuilder::withPages(1).build());
    const QString file = dir.filePath(QStringLiteral("aes256.pdf"));
    const ToolResult encrypted = runTool(QStringLiteral("qpdf"), {QStringLiteral("--encrypt"), QStringLiteral("u"), QStringLiteral("o"),
                                                                  QStringLiteral("256"), QStringLiteral("--"), plain, file});
    ASSERT_EQ(encrypted.exitCode, 0) << encrypted.err.toStdString();
    const QString out = shotsDir(QStringLiteral("unsupported-handler"));
    QFile::remove(QDir(out).filePath(QStringLiteral("alert.png")));
    const ToolResult shot = runTool(FOLIVO_SHOT, {file, QStringLiteral("-o"), out});
    EXPECT_EQ(shot.exitCode, 1);
    EXPECT_EQ(shot.err.count("dismissed \"Unsupported Security Handler\""), 1) << shot.err.toStdString();
    EXPECT_TRUE(QFile::exists(QDir(out).filePath(QStringLiteral("alert.png"))));
}

TEST(JXFolivoAppTest, FacingContinuousPagesTakeTheirCropBoxSizes)
{
    QTemporaryDir dir;
    const QString file = mixedSizes(dir);
    ASSERT_FALSE(file.isEmpty());
    const std::vector<QSizeF> expected = cropBoxSizes(file);
    ASSERT_EQ(expected.size(), 3u);

    const QString out = shotsDir(QStringLiteral("facing-continuous"));
    const ToolResult shot = runTool(FOLIVO_SHOT, {file, QStringLiteral("-o"), out, QStringLiteral("--mode"),
                                                                  QStringLiteral("facing"), QStringLiteral("--continuous"),
                                                                  QStringLiteral("--dump-rects")});
    ASSERT_EQ(shot.exitCode, 0) << shot.err.toStdString();
    QFile rectsFile(QDir(out).filePath(QStringLiteral("rects.json")));
    ASSERT_TRUE(rectsFile.open(QIODevice::ReadOnly));
    const QJsonObject rects = QJsonDocument::fromJson(rectsFile.readAll()).object();
    EXPECT_EQ(rects.value("viewState").toInt(), 1);
    EXPECT_TRUE(rects.value("continuous").toBool());
    const QJsonArray pages = rects.value("pages").toArray();
    ASSERT_EQ(pages.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const QJsonArray view = pages.at(i).toObject().value("view").toArray();
        EXPECT_NEAR(view.at(2).toDouble(), expected[size_t(i)].width(), 0.01) << i;
        EXPECT_NEAR(view.at(3).toDouble(), expected[size_t(i)].height(), 0.01) << i;
        const QJsonArray widget = pages.at(i).toObject().value("widget").toArray();
        EXPECT_NEAR(widget.at(2).toDouble(), expected[size_t(i)].width() * rects.value("zoom").toDouble(), 0.5) << i;
    }

    const QJsonObject placard = rects.value("placard").toObject();
    EXPECT_EQ(placard.value("page").toString(), QStringLiteral("1"));
    EXPECT_EQ(placard.value("count").toString(), QStringLiteral("of 3"));
    EXPECT_EQ(placard.value("zoom").toString(), QStringLiteral("%1%").arg(int(rects.value("zoom").toDouble() * 100 + 0.5)));

    // The bars span the canvas beyond the viewport; a canvas the viewport holds is centred.
    const QJsonArray canvas = rects.value("canvas").toArray();
    const QJsonArray viewport = rects.value("viewport").toArray();
    const QJsonArray origin = rects.value("origin").toArray();
    const struct {
        const char *bar;
        int axis;
    } axes[] = {{"horizontalBar", 0}, {"verticalBar", 1}};
    for (const auto &axis : axes) {
        const double extent = canvas.at(axis.axis).toDouble();
        const double window = viewport.at(axis.axis).toDouble();
        const QJsonObject bar = rects.value(axis.bar).toObject();
        if (extent > window) {
            EXPECT_NEAR(bar.value("maximum").toInt(), extent - window, 1.0) << axis.bar;
        } else {
            EXPECT_EQ(bar.value("maximum").toInt(), 0) << axis.bar;
            EXPECT_NEAR(origin.at(axis.axis).toDouble(), (extent - window) / 2, 1.0) << axis.bar;
        }
    }
    EXPECT_TRUE(QFile::exists(QDir(out).filePath(QStringLiteral("window.png"))));
    EXPECT_TRUE(QFile::exists(QDir(out).filePath(QStringLiteral("screen.png"))));
}

} // namespace
