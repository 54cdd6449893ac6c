// Turned pages baked into the file as it is written: the page keeps its object and what points
// at it, its content and boxes turn, annotations turn with it exactly once, and pages that are
// not turned (an explicit /Rotate 0 included) are written as they were.
#include "JXFolivoAnnotationShape.h"
#include "JXFolivoDocument.h"
#include "JXFolivoPage.h"
#include "KVPDFAnnotation.h"
#include "KVPDFAnnotationLink.h"
#include "KVPDFDestination.h"
#include "KVPDFDocument.h"
#include "KVPDFObjectArray.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectString.h"
#include "KVPDFOutline.h"
#include "KVPDFPage.h"
#include "support/ImageCompare.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"
#include "support/FolivoTestPaths.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QJsonObject probe(const QString &command, const QString &path)
{
    const ToolResult result = runTool(FOLIVO_KVPROBE, {command, path});
    EXPECT_EQ(result.exitCode, 0) << result.err.constData();
    return QJsonDocument::fromJson(result.out).object();
}

std::shared_ptr<JXFolivoDocument> opened(const QString &path)
{
    auto document = std::make_shared<JXFolivoDocument>();
    EXPECT_TRUE(document->readFromFile(path, JXFolivoDocument::pdfTypeName())) << path.toStdString();
    document->setFilePath(path);
    return document;
}

// A copy of a corpus file in `folder`, or empty when the corpus lacks it.
QString corpusCopy(const QTemporaryDir &folder, const QString &name)
{
    const QString source = QDir(corpusDir()).filePath(name);
    const QString copy = folder.filePath(QFileInfo(name).fileName());
    if (!QFile::exists(source) || !QFile::copy(source, copy))
        return {};
    QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);
    return copy;
}

QImage rendered(const QString &path, int page, const QString &prefix)
{
    const ToolResult result =
        runTool(QStringLiteral("pdftoppm"),
                {QStringLiteral("-r"), QStringLiteral("50"), QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                 QString::number(page), QStringLiteral("-singlefile"), QStringLiteral("-png"), path, prefix});
    EXPECT_EQ(result.exitCode, 0) << result.err.constData();
    return QImage(prefix + QStringLiteral(".png")).convertToFormat(QImage::Format_RGB32);
}

// The share of pixels any channel of which differs by more than 32.
double differingShare(const QImage &a, const QImage &b)
{
    if (a.size() != b.size() || a.isNull())
        return 1.0;
    qint64 differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (std::abs(qRed(p) - qRed(q)) > 32 || std::abs(qGreen(p) - qGreen(q)) > 32 || std::abs(qBlue(p) - qBlue(q)) > 32)
                ++differing;
        }
    return double(differing) / (double(a.width()) * a.height());
}

// The bounding box of the pixels strong in one channel (0 red, 1 green, 2 blue) and weak in the
// others.
QRect colouredBox(const QImage &image, int channel)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            const int channels[3] = {qRed(p), qGreen(p), qBlue(p)};
            bool strong = channels[channel] > 150;
            for (int other = 0; other < 3; ++other)
                strong = strong && (other == channel || channels[other] < 120);
            if (strong)
                box |= QRect(x, y, 1, 1);
        }
    return box;
}

TEST(JXFolivoRotationBakeTest, CorpusLinkPageTurnedRightIsWrittenUprightWithItsLinksTurnedOnce)
{
    QTemporaryDir folder;
    const QString path = corpusCopy(folder, QStringLiteral("qpdf/link-annots.pdf"));
    if (path.isEmpty())
        GTEST_SKIP() << "corpus file missing";
    const QJsonArray before = probe(QStringLiteral("links"), path).value(QStringLiteral("pages")).toArray();
    const QString peer = folder.filePath(QStringLiteral("peer.pdf"));
    ASSERT_EQ(runTool(QStringLiteral("qpdf"), {QStringLiteral("--rotate=+90:2"), path, peer}).exitCode, 0);

    std::shared_ptr<JXFolivoDocument> document = opened(path);
    document->pages()[1]->rotatePage(-90); // right: a quarter clockwise
    ASSERT_TRUE(document->saveDocument()) << document->saveError().toStdString();

    const QString info = QString::fromUtf8(runTool(QStringLiteral("pdfinfo"), {QStringLiteral("-f"), QStringLiteral("2"),
                                                                               QStringLiteral("-l"), QStringLiteral("2"), path})
                                               .out);
    EXPECT_TRUE(info.contains(QStringLiteral("Page    2 size:  792 x 612 pts"))) << info.toStdString();
    EXPECT_TRUE(info.contains(QStringLiteral("Page    2 rot:   0"))) << info.toStdString();

    const QJsonArray after = probe(QStringLiteral("links"), path).value(QStringLiteral("pages")).toArray();
    ASSERT_EQ(after.size(), before.size());
    for (qsizetype page = 0; page < before.size(); ++page) {
        const QJsonArray was = before[page].toArray(), is = after[page].toArray();
        ASSERT_EQ(is.size(), was.size());
        for (qsizetype i = 0; i < was.size(); ++i) {
            QJsonObject expected = was[i].toObject();
            if (page == 1) {
                // Turned a quarter clockwise on a 612-wide page: (x, y) -> (y, 612 - x).
                const QJsonArray r = expected.value(QStringLiteral("rect")).toArray();
                expected[QStringLiteral("rect")] =
                    QJsonArray{r[1].toDouble(), 612 - r[2].toDouble(), r[3].toDouble(), 612 - r[0].toDouble()};
            }
            QJsonObject actual = is[i].toObject();
            const QJsonArray r = actual.value(QStringLiteral("rect")).toArray();
            const QJsonArray e = expected.value(QStringLiteral("rect")).toArray();
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR(r[k].toDouble(), e[k].toDouble(), 0.01) << "page " << page + 1 << " link " << i;
            actual.remove(QStringLiteral("rect"));
            expected.remove(QStringLiteral("rect"));
            EXPECT_EQ(actual, expected) << "page " << page + 1 << " link " << i;
        }
    }

    const QImage ours = rendered(path, 2, folder.filePath(QStringLiteral("ours")));
    const QImage theirs = rendered(peer, 2, folder.filePath(QStringLiteral("theirs")));
    ASSERT_EQ(ours.size(), theirs.size());
    EXPECT_LE(differingShare(ours, theirs), 0.005);
}

TEST(JXFolivoRotationBakeTest, CorpusOutlineIsUnchangedWhenAPageItNamesIsTurned)
{
    QTemporaryDir folder;
    const QString path = corpusCopy(folder, QStringLiteral("qpdf/page-labels-and-outlines.pdf"));
    if (path.isEmpty())
        GTEST_SKIP() << "corpus file missing";
    const QJsonObject before = probe(QStringLiteral("outline"), path);
    std::shared_ptr<JXFolivoDocument> document = opened(path);
    document->pages()[5]->rotatePage(90);
    ASSERT_TRUE(document->saveDocument()) << document->saveError().toStdString();
    EXPECT_EQ(document->pages()[5]->pdfPage()->rotate().value_or(-1), 0);
    EXPECT_EQ(probe(QStringLiteral("outline"), path), before);
}

TEST(JXFolivoRotationBakeTest, CorpusExplicitRotateZeroSavedUneditedKeepsEveryPagesContent)
{
    QTemporaryDir folder;
    const QString path = corpusCopy(folder, QStringLiteral("qpdf/V4.pdf"));
    if (path.isEmpty())
        GTEST_SKIP() << "corpus file missing";
    std::shared_ptr<JXFolivoDocument> document = opened(path);
    std::vector<QByteArray> contents;
    for (const auto &page : document->pages())
        contents.push_back(KVPDFPage::joinedContent(page->pdfPage()->contentStreams(), QString()));
    EXPECT_TRUE(document->bakePageRotations().empty());
    ASSERT_TRUE(document->saveDocument()) << document->saveError().toStdString();
    ASSERT_EQ(document->pageCount(), contents.size());
    for (size_t i = 0; i < contents.size(); ++i) {
        const std::shared_ptr<KVPDFPage> &page = document->pages()[i]->pdfPage();
        EXPECT_EQ(KVPDFPage::joinedContent(page->contentStreams(), QString()), contents[i]) << "page " << i + 1;
        EXPECT_EQ(page->rotate().value_or(-1), 0) << "page " << i + 1;
    }
}

// A page the file itself turns, with a square whose appearance is drawn in its own box, and a
// page of the same content the user turns: both come out upright, the square where it was seen.
TEST(JXFolivoRotationBakeTest, AFileTurnedPageTurnsItsAnnotationsAndTheirAppearancesOnce)
{
    PdfBuilder builder = PdfBuilder::withPages(1, "/MediaBox [0 0 200 100] /Rotate 90 /Contents 6 0 R /Annots [5 0 R]");
    builder.add(5, "<< /Type /Annot /Subtype /Square /Rect [10 20 50 30] /C [1 0 0] /AP << /N 7 0 R >> >>");
    builder.add(6, "<< /Length 24 >>\nstream\n0 0 1 rg 0 0 20 10 re f\nendstream");
    builder.add(7,
                "<< /Type /XObject /Subtype /Form /BBox [0 0 40 10] /Length 24 >>\nstream\n1 0 0 rg 0 0 40 10 re f\nendstream");
    QTemporaryDir folder;
    const QString path = writeFile(folder, QStringLiteral("turned.pdf"), builder.build());
    std::shared_ptr<JXFolivoDocument> document = opened(path);
    ASSERT_EQ(document->pages()[0]->rotation(), 90u);
    EXPECT_EQ(document->bakePageRotations().size(), 1u);
    const std::shared_ptr<KVPDFPage> page = document->pages()[0]->pdfPage();
    EXPECT_EQ(page->rotate().value_or(-1), 0);
    EXPECT_EQ(page->mediaBox(), QRectF(0, 0, 100, 200));
    // Shown a quarter clockwise: (x, y) -> (y, 200 - x).
    const auto annotations = page->annotationImprints();
    ASSERT_EQ(annotations.size(), 1u);
    EXPECT_EQ(annotations[0]->dictionaryRect(), QRectF(20, 150, 10, 40));
    ASSERT_TRUE(annotations[0]->matrix());
    EXPECT_EQ(annotations[0]->matrix()->map(QPointF(1, 0)), QPointF(0, -1));
    // Baking again finds nothing turned.
    EXPECT_TRUE(document->bakePageRotations().empty());

    // Drawn, the baked page is the file's page as readers show it.
    ASSERT_TRUE(document->saveDocument()) << document->saveError().toStdString();
    const QString original = writeFile(folder, QStringLiteral("original.pdf"), builder.build());
    const QImage ours = rendered(path, 1, folder.filePath(QStringLiteral("ours")));
    const QImage theirs = rendered(original, 1, folder.filePath(QStringLiteral("theirs")));
    ASSERT_EQ(ours.size(), theirs.size());
    EXPECT_LE(differingShare(ours, theirs), 0.005);
}

// A square changed on a page the file turns gets its new appearance drawn before the page is
// baked, so the bake turns it with the page: readers show it as the same change made on the
// unturned page and turned by a peer, not squeezed into the turned box.
TEST(JXFolivoRotationBakeTest, AShapeChangedOnAFileTurnedPageIsDrawnBeforeTheBake)
{
    QTemporaryDir folder;
    const auto changed = [&folder](const QString &name, const QByteArray &rotate) {
        PdfBuilder builder = PdfBuilder::withPages(1, "/MediaBox [0 0 200 100] /Annots [5 0 R]" + rotate);
        builder.add(5, "<< /Type /Annot /Subtype /Square /Rect [20 20 140 60] /C [1 0 0] >>");
        const QString path = writeFile(folder, name, builder.build());
        std::shared_ptr<JXFolivoDocument> document = opened(path);
        std::shared_ptr<JXFolivoAnnotationShape> shape;
        for (const auto &imprint : document->pages()[0]->imprints())
            if (auto found = std::dynamic_pointer_cast<JXFolivoAnnotationShape>(imprint))
                shape = found;
        EXPECT_TRUE(shape);
        if (shape) {
            shape->setColor(QColor(0, 0, 255));
            shape->setStrokeWidthF(8);
        }
        EXPECT_TRUE(document->saveDocument()) << document->saveError().toStdString();
        return path;
    };
    const QString upright = changed(QStringLiteral("upright.pdf"), "");
    const QString peer = folder.filePath(QStringLiteral("peer.pdf"));
    ASSERT_EQ(runTool(QStringLiteral("qpdf"), {QStringLiteral("--rotate=+90:1"), upright, peer}).exitCode, 0);
    const QString turned = changed(QStringLiteral("turned.pdf"), " /Rotate 90");

    const QImage ours = rendered(turned, 1, folder.filePath(QStringLiteral("ours")));
    const QImage theirs = rendered(peer, 1, folder.filePath(QStringLiteral("theirs")));
    ASSERT_EQ(ours.size(), theirs.size());
    EXPECT_LE(differingShare(ours, theirs), 0.005);
}

// A page the file turns and the user turns again: its annotations stand where its content is,
// as when a peer adds the user's turn to the file's, whatever the two turns are.
TEST(JXFolivoRotationBakeTest, AnAnnotationOnAPageTurnedByTheFileAndByTheUserTurnsWithItsContentOnce)
{
    struct Case {
        int file;     // the page's /Rotate
        int userTurn; // rotatePage's degrees (counterclockwise)
    };
    // A write that fails after the bake leaves the document to a later save, which must find
    // the turn written in once and nothing left to turn.
    for (const bool failedFirst : {false, true})
        for (const Case &c : {Case{90, -90}, Case{90, 90}, Case{270, -90}, Case{90, 180}, Case{0, -90}}) {
            SCOPED_TRACE(testing::Message() << "file " << c.file << ", user " << c.userTurn
                                            << (failedFirst ? ", failed write first" : ""));
            // A red square annotation and a green highlight beside a blue block of the content, off
            // every axis of symmetry. The square turns with the page as the user turns it; the
            // highlight stays with the file's words until the save.
            PdfBuilder builder = PdfBuilder::withPages(1, "/MediaBox [0 0 200 100] /Rotate " + QByteArray::number(c.file)
                                                              + " /Contents 6 0 R /Annots [5 0 R 8 0 R]");
            builder.add(8, "<< /Type /Annot /Subtype /Highlight /Rect [120 10 190 40] "
                           "/QuadPoints [120 40 190 40 120 10 190 10] /C [0 1 0] >>");
            builder.add(5, "<< /Type /Annot /Subtype /Square /Rect [10 20 90 50] /C [1 0 0] /BS << /W 8 >> "
                           "/AP << /N 7 0 R >> >>");
            builder.add(6, "<< /Length 26 >>\nstream\n0 0 1 rg 120 55 60 30 re f\nendstream");
            builder.add(7, "<< /Type /XObject /Subtype /Form /BBox [0 0 80 30] /Length 23 >>\nstream\n"
                           "1 0 0 rg 0 0 80 30 re f\nendstream");
            QTemporaryDir folder;
            const QString path = writeFile(folder, QStringLiteral("turned.pdf"), builder.build());
            const QString original = writeFile(folder, QStringLiteral("original.pdf"), builder.build());
            std::shared_ptr<JXFolivoDocument> document = opened(path);
            document->pages()[0]->rotatePage(c.userTurn);
            if (failedFirst) {
                // The page shows the same before and after the failed write.
                const auto shownBounds = [&document] {
                    std::vector<QRectF> bounds;
                    for (const auto &imprint : document->pages()[0]->imprints())
                        bounds.push_back(imprint->bounds());
                    return bounds;
                };
                const std::vector<QRectF> before = shownBounds();
                QString error;
                ASSERT_FALSE(document->writeToURL(folder.filePath(QStringLiteral("missing/saved.pdf")),
                                                  JXFolivoDocument::pdfTypeName(), &error, false));
                const std::vector<QRectF> after = shownBounds();
                ASSERT_EQ(before.size(), after.size());
                for (size_t i = 0; i < before.size(); ++i) {
                    SCOPED_TRACE(i);
                    EXPECT_LE(std::abs(before[i].x() - after[i].x()) + std::abs(before[i].y() - after[i].y())
                                  + std::abs(before[i].width() - after[i].width())
                                  + std::abs(before[i].height() - after[i].height()),
                              0.01);
                }
            }
            ASSERT_TRUE(document->saveDocument()) << document->saveError().toStdString();

            // rotatePage turns counterclockwise; a peer's +N turns clockwise.
            const int clockwise = ((-c.userTurn) % 360 + 360) % 360;
            const QString peer = folder.filePath(QStringLiteral("peer.pdf"));
            const ToolResult turnedByPeer =
                runTool(QStringLiteral("qpdf"), {QStringLiteral("--rotate=+%1:1").arg(clockwise), original, peer});
            ASSERT_EQ(turnedByPeer.exitCode, 0) << turnedByPeer.err.constData();
            // The turn rebuilds the square's appearance (a red frame where the file had a red block):
            // where red and blue lie is compared, not every pixel.
            const QImage ours = rendered(path, 1, folder.filePath(QStringLiteral("ours")));
            const QImage theirs = rendered(peer, 1, folder.filePath(QStringLiteral("theirs")));
            ASSERT_EQ(ours.size(), theirs.size());
            for (const int channel : {0, 1, 2}) {
                const QRect mine = colouredBox(ours, channel);
                const QRect peers = colouredBox(theirs, channel);
                static const char *const names[] = {"the square", "the highlight", "the content"};
                SCOPED_TRACE(testing::Message() << names[channel] << " ours " << mine.x() << "," << mine.y() << " "
                                                << mine.width() << "x" << mine.height() << " peer " << peers.x() << ","
                                                << peers.y() << " " << peers.width() << "x" << peers.height());
                ASSERT_FALSE(peers.isEmpty());
                if (channel == 1) {
                    // A peer draws a highlight without an appearance with rounded ends of its own
                    // making: only where it lies is compared.
                    EXPECT_LE((mine.center() - peers.center()).manhattanLength(), 3);
                    continue;
                }
                EXPECT_LE(std::abs(mine.left() - peers.left()), 2);
                EXPECT_LE(std::abs(mine.top() - peers.top()), 2);
                EXPECT_LE(std::abs(mine.right() - peers.right()), 2);
                EXPECT_LE(std::abs(mine.bottom() - peers.bottom()), 2);
            }
        }
}

// Form generators reuse one appearance (here the AP dictionary and its stream) on several
// pages. Turning one page must not turn what the others draw: each page, baked or not, reads as
// the file showed it, whatever turns the pages have.
TEST(JXFolivoRotationBakeTest, AnAppearanceSharedAcrossPagesTurnsOnlyWhereItsPageTurns)
{
    struct Case {
        int first, second;
    };
    for (const Case &c : {Case{90, 0}, Case{90, 270}, Case{90, 90}}) {
        SCOPED_TRACE(testing::Message() << "rotations " << c.first << ", " << c.second);
        PdfBuilder builder = PdfBuilder::withPages(2);
        for (int i = 0; i < 2; ++i)
            builder.add(3 + i, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Rotate "
                                   + QByteArray::number(i ? c.second : c.first) + " /Annots [" + QByteArray::number(5 + i)
                                   + " 0 R] >>");
        for (int i = 0; i < 2; ++i)
            builder.add(5 + i, "<< /Type /Annot /Subtype /Square /Rect [10 20 90 40] /AP 7 0 R >>");
        builder.add(7, "<< /N 8 0 R >>");
        // Red left, blue right: drawn turned into its Rect, the halves lie top and bottom.
        builder.add(8, "<< /Type /XObject /Subtype /Form /BBox [0 0 80 20] /Length 48 >>\nstream\n"
                       "1 0 0 rg 0 0 40 20 re f 0 0 1 rg 40 0 40 20 re f\nendstream");
        QTemporaryDir folder;
        const QString path = writeFile(folder, QStringLiteral("shared.pdf"), builder.build());
        const QString original = writeFile(folder, QStringLiteral("original.pdf"), builder.build());
        std::shared_ptr<JXFolivoDocument> document = opened(path);
        const size_t turned = c.second ? 2u : 1u;
        ASSERT_EQ(document->bakePageRotations().size(), turned);
        if (!c.second) {
            const auto annotations = document->pages()[1]->pdfPage()->annotationImprints();
            ASSERT_EQ(annotations.size(), 1u);
            const std::optional<QTransform> matrix = annotations[0]->matrix();
            EXPECT_TRUE(!matrix || matrix->isIdentity());
        }

        ASSERT_TRUE(document->saveDocument()) << document->saveError().toStdString();
        for (int page = 1; page <= 2; ++page) {
            const QImage ours = rendered(path, page, folder.filePath(QStringLiteral("ours%1").arg(page)));
            const QImage theirs = rendered(original, page, folder.filePath(QStringLiteral("theirs%1").arg(page)));
            ASSERT_EQ(ours.size(), theirs.size()) << "page " << page;
            EXPECT_LE(differingShare(ours, theirs), 0.005) << "page " << page;
        }
    }
}

// Where a destination leads, as "page fit operands" (pages from 1, null for a null operand).
QString described(const std::shared_ptr<KVPDFPage> &page, const KVPDFFitOperands &operands, KVPDFDocument &document)
{
    const auto &pages = document.pages();
    const auto found = std::find(pages.begin(), pages.end(), page);
    QString text = found == pages.end() ? QStringLiteral("?") : QString::number(found - pages.begin() + 1);
    text += QLatin1Char(' ') + QString::fromLatin1(KVPDFFitOperands::nameForFit(operands.fit));
    std::vector<const std::optional<double> *> shown;
    switch (operands.fit) {
    case KVPDFFitOperands::XYZ: shown = {&operands.left, &operands.top, &operands.zoom}; break;
    case KVPDFFitOperands::FitH: shown = {&operands.top}; break;
    case KVPDFFitOperands::FitV: shown = {&operands.left}; break;
    case KVPDFFitOperands::FitR: shown = {&operands.left, &operands.bottom, &operands.right, &operands.top}; break;
    default: break;
    }
    for (const auto *value : shown)
        text += QLatin1Char(' ') + (*value ? QString::number(std::round(**value * 100) / 100) : QStringLiteral("null"));
    return text;
}

QString describedArray(const KVPDFObjectPtr &value, KVPDFDocument &document)
{
    auto array = kv_cast<KVPDFObjectArray>(document.resolveDestination(value));
    KVPDFDestination destination;
    if (!array || !destination.readArray(*array, document))
        return QStringLiteral("none");
    return described(destination.page(), destination.operands(), document);
}

// Every way a file leads into a page, the page turned by the file or by the user: read back,
// each leads to the same place on the page as shown, now upright. A destination shared by a
// link and a name moves once, and a failed write before the save moves nothing twice.
TEST(JXFolivoRotationBakeTest, DestinationsIntoATurnedPageLeadWhereTheyLedAfterTheBake)
{
    struct Case {
        int file;     // page 2's /Rotate
        int userTurn; // rotatePage's degrees (counterclockwise)
        bool failedFirst;
    };
    for (const Case &c : {Case{90, 0, false}, Case{0, -90, false}, Case{0, -90, true}, Case{180, -90, false}}) {
        SCOPED_TRACE(testing::Message() << "file " << c.file << ", user " << c.userTurn
                                        << (c.failedFirst ? ", failed write first" : ""));
        PdfBuilder builder = PdfBuilder::withPages(2);
        builder.add(1, "<< /Type /Catalog /Pages 2 0 R /Outlines 10 0 R /Names << /Dests 20 0 R >> "
                       "/OpenAction [4 0 R /FitV 40] >>");
        builder.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [30 0 R 31 0 R 32 0 R 33 0 R] >>");
        builder.add(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Rotate " + QByteArray::number(c.file) + " >>");
        builder.add(10, "<< /Type /Outlines /First 11 0 R /Last 15 0 R /Count 5 >>");
        const QByteArray items[] = {"[4 0 R /XYZ 30 80 2]", "[4 0 R /FitR 10 20 50 60]", "[4 0 R /FitH 70]", "[4 0 R /Fit]",
                                    "[3 0 R /XYZ 30 80 0]"};
        for (int i = 0; i < 5; ++i)
            builder.add(11 + i, "<< /Title (item" + QByteArray::number(i) + ") /Parent 10 0 R /Dest " + items[i]
                                    + (i > 0 ? " /Prev " + QByteArray::number(10 + i) + " 0 R" : QByteArray())
                                    + (i < 4 ? " /Next " + QByteArray::number(12 + i) + " 0 R" : QByteArray()) + " >>");
        builder.add(20, "<< /Names [(sec) 21 0 R] >>");
        builder.add(21, "[4 0 R /XYZ 10 90 null]");
        builder.add(30, "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /Dest [4 0 R /XYZ 30 80 0] >>");
        builder.add(31, "<< /Type /Annot /Subtype /Link /Rect [0 20 10 30] /A << /S /GoTo /D (sec) >> >>");
        builder.add(32, "<< /Type /Annot /Subtype /Link /Rect [0 40 10 50] /Dest (sec) >>");
        builder.add(33, "<< /Type /Annot /Subtype /Link /Rect [0 60 10 70] /A << /S /GoTo /D [4 0 R /XYZ null 80 null] >> >>");
        QTemporaryDir folder;
        const QString path = writeFile(folder, QStringLiteral("dests.pdf"), builder.build());
        {
            std::shared_ptr<JXFolivoDocument> document = opened(path);
            if (c.userTurn)
                document->pages()[1]->rotatePage(c.userTurn);
            if (c.failedFirst) {
                QString error;
                ASSERT_FALSE(document->writeToURL(folder.filePath(QStringLiteral("missing/saved.pdf")),
                                                  JXFolivoDocument::pdfTypeName(), &error, false));
            }
            ASSERT_TRUE(document->saveDocument()) << document->saveError().toStdString();
        }

        std::shared_ptr<JXFolivoDocument> document = opened(path);
        KVPDFDocument &pdf = *document->pdfDocument();
        ASSERT_EQ(pdf.pageCount(), 2u);
        ASSERT_EQ(pdf.pages()[1]->rotate().value_or(0), 0);
        // Shown a quarter clockwise (a quarter counterclockwise and a half turn make the same
        // page): (x, y) -> (y, 200 - x), on the new 100 x 200 page.
        const bool halfAndQuarter = c.file == 180;
        const auto point = [halfAndQuarter](double x, double y) {
            return halfAndQuarter ? QPointF(100 - y, x) : QPointF(y, 200 - x);
        };
        const auto n = [](double value) { return QString::number(std::round(value * 100) / 100); };
        const QPointF xyz = point(30, 80), named = point(10, 90), corner1 = point(10, 20), corner2 = point(50, 60);
        const QString xyzText = n(xyz.x()) + QLatin1Char(' ') + n(xyz.y());
        const QString fitR = n(std::min(corner1.x(), corner2.x())) + QLatin1Char(' ') + n(std::min(corner1.y(), corner2.y()))
                             + QLatin1Char(' ') + n(std::max(corner1.x(), corner2.x())) + QLatin1Char(' ')
                             + n(std::max(corner1.y(), corner2.y()));

        std::vector<QString> outline;
        for (const auto &item : pdf.flattenedOutlineItemsStartingAt(*pdf.outlines()))
            outline.push_back(described(item->destination()->page(), item->destination()->operands(), pdf));
        EXPECT_EQ(outline, (std::vector<QString>{QStringLiteral("2 XYZ ") + xyzText + QStringLiteral(" 2"),
                                                 QStringLiteral("2 FitR ") + fitR, QStringLiteral("2 FitH null"),
                                                 QStringLiteral("2 Fit"), QStringLiteral("1 XYZ 30 80 0")}));

        std::vector<QString> links;
        for (const auto &annotation : pdf.pages()[0]->annotationImprints())
            if (auto link = std::dynamic_pointer_cast<KVPDFAnnotationLink>(annotation))
                links.push_back(described(link->destinationPage(), link->fit(), pdf));
        const QString namedText =
            QStringLiteral("2 XYZ ") + n(named.x()) + QLatin1Char(' ') + n(named.y()) + QStringLiteral(" null");
        // Only the old top of [null 80] survives the quarter turn, as the new left.
        const QString halfOpen = halfAndQuarter ? QStringLiteral("2 XYZ ") + n(point(0, 80).x()) + QStringLiteral(" null null")
                                                : QStringLiteral("2 XYZ 80 null null");
        EXPECT_EQ(links, (std::vector<QString>{QStringLiteral("2 XYZ ") + xyzText + QStringLiteral(" 0"), namedText, namedText,
                                               halfOpen}));
        EXPECT_EQ(describedArray(KVPDFObjectString::stringWithString(QStringLiteral("sec")), pdf), namedText);
        EXPECT_EQ(describedArray(pdf.rootObject()->objectForKey("OpenAction"), pdf), QStringLiteral("2 FitV null"));
    }
}

} // namespace
