// Every corpus page that carries annotations, as the window shows it (folivo-shot's page
// pictures, one run for every file), against the peer rasteriser's drawing at the view's resolution:
// at most 0.05 % of the page's pixels may differ by more than 24/255 in a channel. A mean over
// the page would let a missing icon or border pass; a count of pixels does not.
//
// The known differences are where the peer draws what a reader should not, or draws nothing
// where the file asks for something; each row says why. Those pages are still pictured and
// compared, so that a crash or a hang on them fails, but their share is only reported.
#include "KVProbeAnnots.h"
#include "support/CorpusManifest.h"
#include "support/FolivoTestPaths.h"
#include "support/ImageCompare.h"
#include "support/PeerRaster.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr double kMostDiffering = 0.0005;
constexpr int kTolerance = 24;

struct KnownDifference {
    const char *file;
    int page; // 0: every page of the file
    const char *reason;
};

const KnownDifference kKnownDifferences[] = {
    {"pdfjs/annotation-text-without-popup.pdf", 1,
     "the icon's outline is 0.6 point wide, under a pixel at this zoom: we draw it as wide as it is, the peer widens it "
     "to a whole dark pixel and moves its top and right edges out onto pixel rows (its other back-end widens it too, "
     "with the icon where ours lies)"},
    {"pdfjs/annotation-tx.pdf", 1,
     "no stored look and NeedAppearances: each program lays the value out itself, the peer a pixel further right"},
    {"pdfjs/annotation-tx2.pdf", 1, "the file's look: the peer snaps its 1-point border's left edge to one pixel column"},
    {"pdfjs/annotation-tx3.pdf", 1, "the file's look: the peer snaps its 1-point border's right edge to one pixel column"},
    // Without a stored look each program draws one of its own making.
    {"pdfjs/annotation-ink-without-appearance.pdf", 1,
     "no stored look: both programs draw the strokes solid (their BS gives D but no dashed style) and 1 point wide; "
     "the peer moves a thin stroke onto whole pixel rows where we spread it over the two it straddles"},
    {"pdfjs/annotation-polyline-polygon-without-appearance.pdf", 1,
     "no stored look: both programs draw the polygon and the polyline from their vertices, the peer with its edges "
     "moved onto whole pixels"},
    {"pdfjs/annotation-square-circle-without-appearance.pdf", 1,
     "no stored look: the peer's own border and fill, their widths as ours, their edges otherwise"},
    {"pdfjs/annotation-squiggly-without-appearance.pdf", 1, "no stored look: the peer's own wave"},
    {"pdfjs/annotation-strikeout-without-appearance.pdf", 1, "no stored look: the peer's own line"},
    {"pdfjs/annotation-underline-without-appearance.pdf", 1, "no stored look: the peer's own line"},
};

const KnownDifference *knownDifference(const QString &file, int page)
{
    for (const KnownDifference &known : kKnownDifferences)
        if (file == QLatin1String(known.file) && (known.page == 0 || known.page == page))
            return &known;
    return nullptr;
}

// The pages (1-based) on which the engine reads an annotation that can draw: any but a pop-up,
// whose window the page never shows.
QList<int> annotatedPages(const QString &file, const QString &password)
{
    QStringList options;
    if (!password.isEmpty())
        options << QStringLiteral("--password") << password;
    int status = 0;
    QList<int> pages;
    const QJsonArray listed = kvprobeAnnotsJson(file, options, &status).value(QStringLiteral("pages")).toArray();
    for (qsizetype i = 0; i < listed.size(); ++i)
        for (const QJsonValue &annotation : listed.at(i).toArray())
            if (annotation.toObject().value(QStringLiteral("subtype")).toString() != QLatin1String("Popup")) {
                pages << int(i + 1);
                break;
            }
    return pages;
}

} // namespace

TEST(JXFolivoAnnotationPeerCorpusTest, AnnotatedPagesShowAsThePeerDrawsThem)
{
    const std::vector<CorpusManifestEntry> entries = readCorpusManifest();
    ASSERT_FALSE(entries.empty()) << "no corpus at " << corpusDir().toStdString();
    QTemporaryDir dir;
    struct Listed {
        const CorpusManifestEntry *entry;
        QString file;
        QList<int> pages;
    };
    std::vector<Listed> listed;
    QByteArray list;
    for (const CorpusManifestEntry &entry : entries) {
        if (entry.pages < 1)
            continue;
        const QString file = QDir(corpusDir()).filePath(entry.file);
        const QList<int> pages = annotatedPages(file, entry.password);
        if (pages.isEmpty())
            continue;
        listed.push_back({&entry, file, pages});
        QString line = file + u'\t';
        if (!entry.password.isEmpty())
            line += writeFile(dir, QStringLiteral("password-%1.txt").arg(listed.size()), entry.password.toUtf8() + '\n');
        line += QStringLiteral("\tzoom=1");
        for (int page : pages)
            line += QStringLiteral("\tpageshot=%1").arg(page);
        list += line.toUtf8() + '\n';
    }
    ASSERT_FALSE(listed.empty());
    // One run pictures every file, each into a folder of its own: a start of the program costs
    // more than most files' pictures.
    const QString shots = dir.filePath(QStringLiteral("shots"));
    // The view's page-number badge, half-transparent white at each page's lower right, is the
    // view's and not the page's: it shows wherever a page is not white there (a dark border).
    const ToolResult shot = runTool(FOLIVO_SHOT, {QStringLiteral("--setting"), QStringLiteral("showPageNumbers=false"),
                                                  QStringLiteral("--files"), writeFile(dir, QStringLiteral("list.txt"), list),
                                                  QStringLiteral("-o"), shots},
                                    180000 * int(listed.size()));
    ASSERT_EQ(shot.exitCode, 0) << shot.err.toStdString();
    int files = 0, over = 0;
    QStringList report;
    for (const Listed &item : listed) {
        const CorpusManifestEntry &entry = *item.entry;
        const QString &file = item.file;
        const QList<int> &pages = item.pages;
        SCOPED_TRACE(entry.file.toStdString());
        ++files;
        // The status folivo-shot tells for the file: 0 when it opened, every step ran and the
        // window painted again, as a run of the file alone ends.
        EXPECT_TRUE(shot.err.contains(QStringLiteral("folivo-shot: file %1 status 0\n").arg(files).toUtf8()))
            << shot.err.toStdString();
        const QString out = QDir(shots).filePath(QString::number(files));
        double worst = 0;
        for (int page : pages) {
            SCOPED_TRACE(page);
            const QImage shown(QDir(out).filePath(QStringLiteral("page-%1.png").arg(page)));
            QFile placing(QDir(out).filePath(QStringLiteral("page-%1.json").arg(page)));
            ASSERT_FALSE(shown.isNull());
            ASSERT_TRUE(placing.open(QIODevice::ReadOnly));
            const QJsonObject placed = QJsonDocument::fromJson(placing.readAll()).object();
            const double zoom = placed.value(QStringLiteral("zoom")).toDouble();
            const QJsonArray rect = placed.value(QStringLiteral("rect")).toArray();
            // The view's page may begin part of a pixel into the picture: the peer's raster is
            // compared from the pixel where the page begins.
            const int dx = int(std::lround(rect.at(0).toDouble() - std::floor(rect.at(0).toDouble())));
            const int dy = int(std::lround(rect.at(1).toDouble() - std::floor(rect.at(1).toDouble())));
            // The view shows the crop box, as the peer draws it.
            const QImage drawn = peerRaster(file, page, 72 * zoom, entry.password);
            ASSERT_FALSE(drawn.isNull());
            const QImage onPage = shown.copy(dx, dy, shown.width() - dx, shown.height() - dy);
            const double share = differingShare(onPage, drawn, kTolerance);
            worst = std::max(worst, share);
            // The same with an edge a pixel off forgiven: what is left are marks drawn
            // differently, not placed differently.
            const double beyond = differingShareBeyondReach(onPage, drawn, kTolerance);
            const KnownDifference *known = knownDifference(entry.file, page);
            report << QStringLiteral("%1 p%2: %3 %, %4 % beyond a pixel%5")
                          .arg(entry.file)
                          .arg(page)
                          .arg(share * 100, 0, 'f', 3)
                          .arg(beyond * 100, 0, 'f', 3)
                          .arg(known ? QStringLiteral(" (known: %1)").arg(QLatin1String(known->reason)) : QString());
            if (!known && share > kMostDiffering) {
                drawn.save(QDir(out).filePath(QStringLiteral("peer-%1.png").arg(page)));
                ADD_FAILURE() << share << " of the page's pixels differ; page pictures kept in " << out.toStdString();
            }
        }
        over += worst > kMostDiffering;
    }
    dir.setAutoRemove(qEnvironmentVariableIsEmpty("FOLIVO_KEEP_SHOTS"));
    std::printf("%s\n%d of %d files over %.2f %%\n", qPrintable(report.join(u'\n')), over, files, kMostDiffering * 100);
    EXPECT_GT(files, 0);
}
