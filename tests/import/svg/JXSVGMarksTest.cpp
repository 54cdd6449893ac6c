// The shipped proofreader marks: every mark lands in its category, and what the importer draws
// matches what librsvg's renderer draws from the same file.
#include "JXSVGImporter.h"
#include "KVLog.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Reads from the Qt resources built into the test binary. A sheet that cannot be opened comes back
// as empty bytes, which the category test rejects before importing.
QByteArray marksResource(const QString &name)
{
    QFile file(QStringLiteral(":/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What one sheet must hold. `entries` and `counts` run in parallel, so a group added to a sheet
// needs a value in both, in document order.
struct MarksSheet {
    const char *file;
    std::vector<const char *> entries;
    std::vector<std::array<size_t, 3>> counts; // editing, proofreading, margin per entry
};

TEST(JXSVGMarksTest, EveryMarkLandsInItsCategory)
{
    // In `marks2.svg`, for example, the first entry has 3 editing and 3 proofreading marks and no
    // margin marks, and the second has 5 margin marks only. Adding or moving a mark in a sheet
    // means changing these numbers.
    const std::vector<MarksSheet> sheets = {
        {"marks1.svg", {"Text Marks"}, {{5, 4, 2}}},
        {"marks2.svg", {"Placement Marks", "Margin Signs"}, {{3, 3, 0}, {0, 0, 5}}},
    };
    for (const MarksSheet &sheet : sheets) {
        SCOPED_TRACE(sheet.file);
        const QByteArray data = marksResource(QString::fromLatin1(sheet.file));
        ASSERT_FALSE(data.isEmpty());
        KVPDFLogCapture log;
        JXSVGImporter importer;
        ASSERT_TRUE(importer.importData(data));
        const std::vector<JXSVGMarkEntry> entries = importer.marksToArrayOfDicts();
        // Fatal, because the loop uses the same index into the expected names and counts.
        ASSERT_EQ(entries.size(), sheet.entries.size());
        for (size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(entries[i].name, QString::fromLatin1(sheet.entries[i]));
            EXPECT_EQ(entries[i].editing.size(), sheet.counts[i][0]);
            EXPECT_EQ(entries[i].proofreading.size(), sheet.counts[i][1]);
            EXPECT_EQ(entries[i].margin.size(), sheet.counts[i][2]);
            // Pointers, because a braced list of the vectors themselves would copy them.
            for (const auto *category : {&entries[i].editing, &entries[i].proofreading, &entries[i].margin}) {
                for (const JXSVGMarkEntry::Mark &mark : *category) {
                    // The importer keeps a mark whose group has no paths, so a mark that lost its
                    // drawing shows up only through this check, not in the counts.
                    EXPECT_FALSE(mark.empty());
                    for (const auto &path : mark)
                        EXPECT_FALSE(path->isEmpty());
                }
            }
        }
        // A silent log means that no element of a shipped sheet was ignored and no group was left
        // without a category.
        EXPECT_TRUE(log.messages.isEmpty()) << log.messages.join(QLatin1Char('\n')).toStdString();
    }
}

// The importer's paths drawn black on white, `width` pixels wide, as the marks' own size scaled.
QImage marksDrawnByImporter(const QByteArray &data, int width, int height, double scale)
{
    JXSVGImporter importer;
    // Not an ASSERT, which needs a function returning void. If the import fails, the test is
    // marked failed and the image stays white.
    EXPECT_TRUE(importer.importData(data));
    std::vector<std::shared_ptr<JXSVGBezierPath>> paths;
    if (importer.svgTree())
        importer.svgTree()->collectPathsIn(paths);
    QImage image(width, height, QImage::Format_ARGB32);
    // A new QImage has undefined pixels. White matches the background asked of rsvg-convert.
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(scale, scale);
    painter.setPen(Qt::black);
    for (const auto &path : paths)
        path->draw(painter, 1.0);
    return image;
}

// A pixel differs when one of its channels is more than 64 of 255 apart: edge anti-aliasing of
// two renderers differs by less; a missing, moved or thicker stroke by more.
bool marksPixelsDiffer(QRgb a, QRgb b)
{
    // The limit itself still passes: 255 against 191 is 64 apart and counts as equal, 255 against
    // 190 differs. Alpha is left out, as both images are drawn on opaque white.
    return std::abs(qRed(a) - qRed(b)) > 64 || std::abs(qGreen(a) - qGreen(b)) > 64 || std::abs(qBlue(a) - qBlue(b)) > 64;
}

TEST(JXSVGMarksTest, DrawingMatchesLibrsvg)
{
    const QString rsvg = QStandardPaths::findExecutable(QStringLiteral("rsvg-convert"));
    if (rsvg.isEmpty())
        GTEST_SKIP() << "rsvg-convert (librsvg2-bin) is not installed";
    // The directory and the files written to it are removed when this goes out of scope.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const QString &name : {QStringLiteral("marks1.svg"), QStringLiteral("marks2.svg")}) {
        SCOPED_TRACE(name.toStdString());
        const QByteArray data = marksResource(name);
        const QString svgPath = dir.filePath(name);
        QFile svg(svgPath);
        ASSERT_TRUE(svg.open(QIODevice::WriteOnly));
        svg.write(data);
        // Closing flushes the data, so the other process reads a complete file.
        svg.close();
        const QString pngPath = dir.filePath(name + QStringLiteral(".png"));
        QProcess process;
        // Only the width is set here; the height is taken from the picture that comes back.
        process.start(rsvg, {QStringLiteral("-w"), QStringLiteral("600"), QStringLiteral("-b"), QStringLiteral("white"),
                             QStringLiteral("-o"), pngPath, svgPath});
        // False when the program could not start or took longer than two minutes.
        ASSERT_TRUE(process.waitForFinished(120000));
        ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        const QImage peer = QImage(pngPath).convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(peer.isNull());
        ASSERT_EQ(peer.width(), 600);
        // The scale is 2.5, so a point at 10 in the drawing lands on pixel 25. It holds only for a
        // peer 600 pixels wide, hence the check above.
        const QImage ours = marksDrawnByImporter(data, peer.width(), peer.height(), 600.0 / 240.0);

        // A pixel counts as inked when either picture is dark there, so a stroke missing from one
        // of them is still counted.
        qint64 differing = 0, inked = 0;
        // Three panels from left to right: the importer's drawing, librsvg's, and the comparison,
        // with differing pixels in red over a pale grey copy of the importer's ink.
        QImage sideBySide(peer.width() * 3, peer.height(), QImage::Format_ARGB32);
        sideBySide.fill(Qt::white);
        for (int y = 0; y < peer.height(); ++y) {
            for (int x = 0; x < peer.width(); ++x) {
                const QRgb a = ours.pixel(x, y), b = peer.pixel(x, y);
                const bool differs = marksPixelsDiffer(a, b);
                differing += differs ? 1 : 0;
                inked += (qGray(a) < 128 || qGray(b) < 128) ? 1 : 0;
                sideBySide.setPixel(x, y, a);
                sideBySide.setPixel(x + peer.width(), y, b);
                sideBySide.setPixel(x + 2 * peer.width(), y, differs ? qRgb(255, 0, 0) : (qGray(a) < 128 ? qRgb(200, 200, 200) : qRgb(255, 255, 255)));
            }
        }
        // The share is taken over the whole sheet, blank paper included. A picture of 600 by 400
        // pixels would have to stay under 2,400 differing ones.
        const double share = double(differing) / double(peer.width() * peer.height());
        std::printf("%s: %lld of %d pixels differ (%.3f %%), %.2f %% of the %lld inked\n", qPrintable(name),
                    static_cast<long long>(differing), peer.width() * peer.height(), share * 100,
                    inked ? 100.0 * double(differing) / double(inked) : 0.0, static_cast<long long>(inked));
        EXPECT_LT(share, 0.01);
        // Two blank pictures would agree perfectly and pass the check above.
        EXPECT_GT(inked, 1000); // both drew something
        // Saved only when the variable names a directory, and also when the checks above failed,
        // since they do not end the test.
        if (const QByteArray evidence = qgetenv("FOLIVO_EVIDENCE_DIR"); !evidence.isEmpty())
            sideBySide.save(QString::fromLocal8Bit(evidence) + QLatin1Char('/') + name + QStringLiteral("-importer-rsvg-diff.png"));
    }
}

} // namespace
