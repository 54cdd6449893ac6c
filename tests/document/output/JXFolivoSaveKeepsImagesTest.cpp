// A save keeps every image and all the text of the file it read: damaged files that must be
// rebuilt by walking their objects, streams whose line ends and lengths disagree, images behind
// filter chains with any decode parameters, and every file of the corpus. The file is opened
// and saved through the document's Save As, as the File menu does, and read back by the peer
// tools: pdfimages lists the images, pdftotext the text, and the peer's rasteriser draws them.
#include "JXFolivoDocument.h"

#include "JXDocumentTestSupport.h"
#include "support/CorpusManifest.h"
#include "support/ImagerServices.h"
#include "support/KVPDFSaveChecks.h"
#include "support/PeerRaster.h"
#include "support/TestSupport.h"

#include <QColor>
#include <QDir>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>

namespace {

// The images pdfimages lists, one "page width height" a row, sorted: a multiset per page.
struct ListedImages {
    bool read = false;
    QStringList rows;
};

ListedImages listedImages(const QString &path, const QString &password)
{
    const ToolResult run =
        runTool(QStringLiteral("pdfimages"), savechecks::popplerPassword(password) << QStringLiteral("-list") << path);
    ListedImages listed;
    listed.read = run.exitCode == 0;
    // Two heading lines, then: page num type width height color comp bpc enc interp object ID ...
    const QStringList lines = QString::fromLatin1(run.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    static const QRegularExpression space(QStringLiteral("\\s+"));
    for (qsizetype i = 2; i < lines.size(); ++i) {
        const QStringList fields = lines[i].split(space, Qt::SkipEmptyParts);
        if (fields.size() >= 5)
            listed.rows << QStringList{fields[0], fields[3], fields[4]}.join(QLatin1Char(' '));
    }
    listed.rows.sort();
    return listed;
}

// Opens `source` as the program opens a file (a `password` as the open command gives it) and
// saves it under `out` through Save As. Empty when saved; else why not.
QString openAndSaveAs(const QString &source, const QString &out, const QString &password = {})
{
    // The program draws and reads pages through its imager pool.
    KVPDFServices::Installer services(imagerServices());
    JXFolivoDocument::setPasswordFromOpenScriptCommand(password);
    JXFolivoDocument document;
    document.setPrompter(std::make_shared<JXScriptedPrompter>());
    const bool read = document.readFromFile(source, JXFolivoDocument::pdfTypeName());
    JXFolivoDocument::setPasswordFromOpenScriptCommand({});
    if (!read || document.pages().empty())
        return QStringLiteral("the file did not open");
    document.setFilePath(source);
    document.setFileType(JXFolivoDocument::pdfTypeName());
    auto panel = std::make_shared<JXRecordingSavePanel>();
    panel->answers.push_back({out, 1, {}});
    document.setSavePanel(panel);
    if (!document.saveDocumentAs())
        return QStringLiteral("the save failed: ") + document.saveError();
    return {};
}

// A pixel of a fixture page and the colour its image gives it there.
struct Probe {
    int page;
    QPoint at; // in pixels at 72 dpi, from the page's top left
    QRgb colour;
};

struct FixtureCase {
    const char *file;
    QStringList images; // as listedImages() answers
    std::vector<Probe> probes;
};

// Every fixture page draws its 24 x 16 image over the rectangle 20 20 100 80 of a 200 x 200
// page: in the picture, x 20..120 and y 100..180, a sample 4.17 by 5 pixels.
const QPoint kCentre(70, 140);
const QPoint kTopLeftSample(22, 102);
const QPoint kBottomRightSample(118, 177);

QStringList imageRows(int pages)
{
    QStringList rows;
    for (int page = 1; page <= pages; ++page)
        rows << QStringLiteral("%1 24 16").arg(page);
    rows.sort();
    return rows;
}

std::vector<Probe> centres(int pages, QRgb colour)
{
    std::vector<Probe> probes;
    for (int page = 1; page <= pages; ++page)
        probes.push_back({page, kCentre, colour});
    return probes;
}

bool near(QRgb a, QRgb b, int tolerance)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance
           && std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}
} // namespace

// tests/data/images/make-fixtures.py says what each fixture holds.
TEST(JXFolivoSaveKeepsImages, FixturesKeepTheirImagesWhereTheyDrawThem)
{
    std::vector<Probe> chains = centres(10, qRgb(32, 160, 65));
    for (int page : {7, 8})
        chains[size_t(page - 1)].colour = qRgb(224, 128, 32); // raw samples behind Flate
    chains[9].colour = qRgb(0, 0, 0);                          // CCITT, all black
    const FixtureCase cases[] = {
        // Reading the samples after the CR LF that is not one would lose the first (0x0A) and
        // the last; the centre holds whichever way the lengths are recovered.
        {"repair-cr-streams.pdf", imageRows(2), {{1, kCentre, qRgb(192, 192, 192)}, {2, kCentre, qRgb(32, 64, 192)}}},
        {"cr-exact-length.pdf",
         imageRows(1),
         {{1, kCentre, qRgb(192, 192, 192)}, {1, kTopLeftSample, qRgb(10, 10, 10)}, {1, kBottomRightSample, qRgb(32, 32, 32)}}},
        {"hex-dct-empty-parms.pdf", imageRows(2), {{1, kCentre, qRgb(192, 48, 32)}, {2, kCentre, qRgb(64, 64, 64)}}},
        {"filter-chains.pdf", imageRows(10), chains},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const FixtureCase &c : cases) {
        SCOPED_TRACE(c.file);
        const QString source = QDir(testDataDir()).filePath(QStringLiteral("images/") + QLatin1String(c.file));
        const QString out = dir.filePath(QLatin1String(c.file));
        ASSERT_EQ(openAndSaveAs(source, out), QString());
        const ListedImages saved = listedImages(out, {});
        EXPECT_TRUE(saved.read);
        EXPECT_EQ(saved.rows, c.images);
        for (const Probe &probe : c.probes) {
            const QImage page = peerRaster(out, probe.page, 72);
            ASSERT_FALSE(page.isNull()) << "page " << probe.page;
            const QRgb drawn = page.pixel(probe.at);
            EXPECT_TRUE(near(drawn, probe.colour, 24))
                << "page " << probe.page << " at " << probe.at.x() << "," << probe.at.y() << ": drawn "
                << QColor(drawn).name().toStdString() << ", expected " << QColor(probe.colour).name().toStdString();
        }
    }
}

namespace {
// Corpus files this test cannot save, and why; each is checked to fail as said, so that a row
// whose reason goes away is noticed.
struct NotSaved {
    const char *file;
    const char *reason;
};
const NotSaved kNotSaved[] = {
    {"qpdf/bad1.pdf", "the reference reader refuses it too (ERR in the manifest); the read fails"},
    {"qpdf/enc-XI-R6,V5,U=view,O=master.pdf", "the AES-256 security handler is not supported: the read fails"},
};

const char *notSavedReason(const QString &file)
{
    for (const NotSaved &row : kNotSaved)
        if (file == QLatin1String(row.file))
            return row.reason;
    return nullptr;
}
} // namespace

TEST(JXFolivoSaveKeepsImagesCorpus, EveryFileKeepsItsImagesAndItsTextPageByPage)
{
    const auto entries = readCorpusManifest();
    if (entries.empty())
        GTEST_SKIP() << "no corpus at " << corpusDir().toStdString();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    int kept = 0;
    int saved = 0;
    for (const auto &entry : entries) {
        SCOPED_TRACE(entry.file.toStdString());
        const QString source = QDir(corpusDir()).filePath(entry.file);
        const QString out = dir.filePath(QString(entry.file).replace(QLatin1Char('/'), QLatin1Char('_')));
        const QString failure = openAndSaveAs(source, out, entry.password);
        if (const char *reason = notSavedReason(entry.file)) {
            EXPECT_FALSE(failure.isEmpty()) << "saved now (" << reason << "): remove the row";
            continue;
        }
        ASSERT_EQ(failure, QString());
        ++saved;
        const ListedImages before = listedImages(source, entry.password);
        const ListedImages after = listedImages(out, entry.password);
        ASSERT_TRUE(before.read) << "the peer cannot list the images of the file itself";
        EXPECT_TRUE(after.read);
        EXPECT_EQ(after.rows, before.rows);
        // One run a file, split at the form feed pdftotext ends each page with: the text of
        // each page as `pdftotext -f N -l N` gives it, at a process a file instead of a page.
        const QStringList textBefore = savechecks::pdftotextPages(source, entry.password);
        const QStringList textAfter = savechecks::pdftotextPages(out, entry.password);
        EXPECT_EQ(textAfter.size(), textBefore.size());
        for (qsizetype page = 0; page < std::min(textBefore.size(), textAfter.size()); ++page)
            EXPECT_EQ(textAfter[page], textBefore[page]) << "page " << page + 1;
        if (after.read && after.rows == before.rows && textAfter == textBefore)
            ++kept;
    }
    std::cout << kept << " of " << saved << " saved corpus files keep every image and all their text\n";
    EXPECT_EQ(kept, saved);
}
