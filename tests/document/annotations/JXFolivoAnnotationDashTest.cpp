// Stored dash arrays of annotations without appearances, drawn by us and by the peer renderer:
// tests/data/dash/dash-annotations.pdf (made by make-dash-annotations.py beside it).
#include "JXFolivoAnnotationFreeText.h"
#include "JXFolivoAnnotationShape.h"

#include "JXFolivoDocument.h"
#include "JXFolivoPage.h"
#include "KVPDFServices.h"
#include "support/AnnotationTestSupport.h"
#include "support/ImagerServices.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <tuple>

namespace {

constexpr double kScale = 2; // 144 dpi

QString fixture() { return testDataDir() + QStringLiteral("/dash/dash-annotations.pdf"); }

QImage peerRendering(const QString &pdf, const QString &folder)
{
    const ToolResult peer = runTool(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("144"), QStringLiteral("-png"),
                                                                  QStringLiteral("-singlefile"), pdf, folder + QStringLiteral("/peer")});
    if (peer.exitCode != 0)
        return {};
    return QImage(folder + QStringLiteral("/peer.png")).convertToFormat(QImage::Format_RGB32);
}

// A pixel of the stroke: blue, or the green of the recoloured square. The free text's red
// background is no stroke, so the comparison sees only the dashes (the peer insets that
// background within the border, which is not what is measured here).
bool isStroke(QRgb p) { return (qBlue(p) > 128 && qRed(p) < 128) || (qGreen(p) > 100 && qRed(p) < 100 && qBlue(p) < 100); }

// The share of pixels within `box` (page points, y up) grown by 4 points that are stroke in one
// drawing and not in the other.
double differingShareAround(const QImage &ours, const QImage &peer, const QRectF &box)
{
    const QRectF grown = box.adjusted(-4, -4, 4, 4);
    const QRect region(int(grown.left() * kScale), int(ours.height() - grown.bottom() * kScale), int(grown.width() * kScale),
                       int(grown.height() * kScale));
    qint64 differing = 0;
    for (int y = region.top(); y <= region.bottom(); ++y)
        for (int x = region.left(); x <= region.right(); ++x) {
            differing += isStroke(peer.pixel(x, y)) != isStroke(ours.pixel(x, y));
        }
    return double(differing) / double(region.width() * region.height());
}

// Whether the stroke along the top edge of `box` is inked all the way, between the corners.
bool topEdgeIsSolid(const QImage &image, const QRectF &box)
{
    for (double x = box.left() + 4; x < box.right() - 4; x += 0.5)
        if (!isStroke(at(image, {x, box.bottom() - 1}, kScale)))
            return false;
    return true;
}

const QRectF kOddBox(20, 200, 120, 80);
const QRectF kZerosBox(160, 200, 120, 80);
const QRectF kNegativeBox(20, 100, 120, 80);
const QRectF kFreeTextBox(160, 100, 120, 80);

} // namespace

TEST(JXFolivoAnnotationDash, StoredDashArraysDrawAsThePeerDrawsThem)
{
    KVPDFServices::Installer services{imagerServices()};
    QTemporaryDir dir;
    QFile file(fixture());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    JXFolivoDocument document;
    ASSERT_TRUE(document.readFromData(file.readAll(), JXFolivoDocument::pdfTypeName()));
    JXFolivoPage &page = *document.pages()[0];
    const auto annotations = annotationImprints(page);
    ASSERT_EQ(annotations.size(), 4u);
    const QImage peer = peerRendering(fixture(), dir.path());
    ASSERT_FALSE(peer.isNull());

    struct Row {
        const char *name;
        int annotation;
        QRectF box;
    } rows[] = {{"square [3 2 1] repeats the odd array", 0, kOddBox}, {"free text [3 2 1]", 3, kFreeTextBox}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QImage ours = drawnAlone(*annotations[size_t(row.annotation)], page.bounds().size(), kScale).convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(ours.size(), peer.size());
        const double share = differingShareAround(ours, peer, row.box);
        std::printf("%s: %.3f %% of pixels differ from the peer\n", row.name, 100.0 * share);
        EXPECT_LT(share, 0.01);
        EXPECT_FALSE(topEdgeIsSolid(ours, row.box));
    }

    // Readers disagree on arrays that make no dash; we stroke them solid.
    for (const auto &[name, index, box] : {std::tuple{"[0 0]", 1, kZerosBox}, std::tuple{"[-3 2]", 2, kNegativeBox}}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(topEdgeIsSolid(drawnAlone(*annotations[size_t(index)], page.bounds().size(), kScale), box));
    }

    // Recoloured and saved: the appearance we write draws the same runs in the peer.
    auto square = std::dynamic_pointer_cast<JXFolivoAnnotationShape>(annotations[0]);
    ASSERT_TRUE(square);
    square->setColor(QColor(0, 160, 0));
    const QImage recoloured = drawnAlone(*square, page.bounds().size(), kScale).convertToFormat(QImage::Format_RGB32);
    const QString saved = dir.filePath(QStringLiteral("saved.pdf"));
    QString error;
    ASSERT_TRUE(document.writeToURL(saved, JXFolivoDocument::pdfTypeName(), &error, false)) << error.toStdString();
    const QImage savedPeer = peerRendering(saved, dir.path());
    ASSERT_FALSE(savedPeer.isNull());
    const double share = differingShareAround(recoloured, savedPeer, kOddBox);
    std::printf("saved square [3 2 1]: %.3f %% of pixels differ from the peer\n", 100.0 * share);
    EXPECT_LT(share, 0.01);
}
