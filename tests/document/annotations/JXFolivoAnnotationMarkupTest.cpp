#include "JXFolivoAnnotationLink.h"
#include "JXFolivoAnnotationMarkup.h"
#include "JXFolivoAnnotationShape.h"

#include "JXFolivoDocument.h"
#include "JXFolivoPage.h"
#include "KVPDFAnnotationLink.h"
#include "KVPDFAnnotationMarkup.h"
#include "KVPDFAnnotationShape.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFPage.h"
#include "KVPDFServices.h"
#include "support/ImageCompare.h"
#include "support/ImagerServices.h"
#include "support/PeerRaster.h"
#include "support/PdfBuilder.h"
#include "support/AnnotationTestSupport.h"
#include "support/TestSupport.h"
#include "support/FolivoTestPaths.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

namespace {

QString expectedClass(const QByteArray &subtype)
{
    if (subtype == "Link")
        return QStringLiteral("JXFolivoAnnotationLink");
    if (subtype == "Highlight" || subtype == "Underline" || subtype == "StrikeOut" || subtype == "Squiggly")
        return QStringLiteral("JXFolivoAnnotationMarkup");
    if (subtype == "Square" || subtype == "Circle")
        return QStringLiteral("JXFolivoAnnotationShape");
    return {};
}

} // namespace

// Each corpus file's links, markups and shapes open as the imprint kind their Subtype names, each
// draws something, and a save without edits leaves every annotation dictionary as it was.
TEST(JXFolivoAnnotationMarkupCorpus, KindsOpenAsTheirImprintsDrawAndSaveUnchanged)
{
    const char *files[] = {"qpdf/link-annots.pdf",
                           "pdfjs/annotation-highlight.pdf",
                           "pdfjs/annotation-highlight-without-appearance.pdf",
                           "pdfjs/annotation-underline.pdf",
                           "pdfjs/annotation-underline-without-appearance.pdf",
                           "pdfjs/annotation-strikeout.pdf",
                           "pdfjs/annotation-strikeout-without-appearance.pdf",
                           "pdfjs/annotation-squiggly.pdf",
                           "pdfjs/annotation-squiggly-without-appearance.pdf",
                           "pdfjs/annotation-square-circle.pdf",
                           "pdfjs/annotation-square-circle-without-appearance.pdf",
                           "pdfjs/annotation-border-styles.pdf"};
    QTemporaryDir dir;
    for (const char *file : files) {
        SCOPED_TRACE(file);
        const QString path = corpusFile(file);
        if (!QFile::exists(path))
            GTEST_SKIP() << "no corpus";
        JXFolivoDocument document;
        ASSERT_TRUE(document.readFromFile(path, JXFolivoDocument::pdfTypeName()));
        int links = 0, ours = 0;
        for (const auto &page : document.pages()) {
            for (const auto &imprint : annotationImprints(*page)) {
                const auto annotation = std::static_pointer_cast<KVPDFAnnotation>(imprint->pdfImprint());
                const QString wanted = expectedClass(annotation->subtype());
                if (wanted.isEmpty())
                    continue;
                ++ours;
                EXPECT_EQ(imprint->className(), wanted) << annotation->subtype().constData();
                if (auto link = std::dynamic_pointer_cast<JXFolivoAnnotationLink>(imprint)) {
                    ++links;
                    continue;
                }
                EXPECT_GT(inked(drawnAlone(*imprint, page->bounds().size())), 0) << annotation->subtype().constData();
            }
        }
        EXPECT_GT(ours, 0);
        // The probe reads as many links, of the kinds the imprints have.
        const ToolResult probe = runTool(FOLIVO_KVPROBE, {QStringLiteral("links"), path});
        ASSERT_EQ(probe.exitCode, 0);
        int probed = 0;
        for (const QJsonValue &page : QJsonDocument::fromJson(probe.out).object().value(QStringLiteral("pages")).toArray())
            probed += int(page.toArray().size());
        EXPECT_EQ(links, probed);

        const QString saved = dir.filePath(QFileInfo(path).fileName());
        QString error;
        ASSERT_TRUE(document.writeToURL(saved, JXFolivoDocument::pdfTypeName(), &error, false)) << error.toStdString();
        const QJsonArray after = annotationDictionaries(saved), before = annotationDictionaries(path);
        EXPECT_TRUE(sameJson(after, before)) << QJsonDocument(after).toJson().left(4000).constData() << "\n---\n"
                                             << QJsonDocument(before).toJson().left(4000).constData();
    }
}

TEST(JXFolivoAnnotationMarkupCorpus, LinkKindsAndTargetsMatchTheProbe)
{
    const QString path = corpusFile("qpdf/link-annots.pdf");
    if (!QFile::exists(path))
        GTEST_SKIP() << "no corpus";
    JXFolivoDocument document;
    ASSERT_TRUE(document.readFromFile(path, JXFolivoDocument::pdfTypeName()));
    const ToolResult probe = runTool(FOLIVO_KVPROBE, {QStringLiteral("links"), path});
    ASSERT_EQ(probe.exitCode, 0);
    const QJsonArray pages = QJsonDocument::fromJson(probe.out).object().value(QStringLiteral("pages")).toArray();
    const char *kinds[] = {"none", "page", "uri", "file"};
    for (size_t p = 0; p < document.pages().size(); ++p) {
        const QJsonArray probed = pages.at(int(p)).toArray();
        int k = 0;
        for (const auto &imprint : annotationImprints(*document.pages()[p])) {
            auto link = std::dynamic_pointer_cast<JXFolivoAnnotationLink>(imprint);
            if (!link)
                continue;
            const QJsonObject entry = probed.at(k++).toObject();
            EXPECT_EQ(entry.value(QStringLiteral("kind")).toString(), QLatin1String(kinds[link->link()->linkType()]));
            if (link->link()->linkType() == KVPDFAnnotationLink::LinkPage) {
                const auto fill = link->sheetFill();
                ASSERT_TRUE(fill);
                EXPECT_EQ(entry.value(QStringLiteral("page")).toInt(1), fill->pageNumber);
            } else if (entry.contains(QStringLiteral("uri"))) {
                EXPECT_EQ(entry.value(QStringLiteral("uri")).toString(), link->link()->destinationText());
            }
        }
        EXPECT_EQ(k, probed.size());
    }
}

namespace {

// One page of 612 x 792 cropped to [36 36 576 756], a line of Helvetica at (136, 636) in PDF
// space, and four markups of one quadrilateral each over the box (136..236, 236..256) in PDF
// space, one of each subtype, in yellow; the fifth has five corners.
QByteArray croppedFixture()
{
    PdfBuilder b = PdfBuilder::withPages(1);
    b.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /CropBox [36 36 576 756] /Contents 9 0 R"
             " /Resources << /Font << /F1 8 0 R >> >> /Annots [10 0 R 11 0 R 12 0 R 13 0 R 14 0 R] >>");
    b.add(8, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    const QByteArray content = "BT /F1 24 Tf 136 636 Td (Folivo marks words) Tj ET";
    b.add(9, "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream");
    const char *subtypes[] = {"Highlight", "Underline", "StrikeOut", "Squiggly", "Highlight"};
    for (int i = 0; i < 5; ++i) {
        const QByteArray y0 = QByteArray::number(236 - 40 * i), y1 = QByteArray::number(256 - 40 * i);
        QByteArray quads = "136 " + y1 + " 236 " + y1 + " 136 " + y0 + " 236 " + y0;
        if (i == 4)
            quads += " 300 300";
        b.add(10 + i, "<< /Type /Annot /Subtype /" + QByteArray(subtypes[i]) + " /Rect [136 " + y0 + " 236 " + y1
                          + "] /QuadPoints [" + quads + "] /C [1 1 0] /F 4 >>");
    }
    return b.build();
}

} // namespace

TEST(JXFolivoAnnotationMarkup, EachSubtypeDrawsWhereItsQuadsLieOnACroppedPage)
{
    JXFolivoDocument document;
    ASSERT_TRUE(document.readFromData(croppedFixture(), JXFolivoDocument::pdfTypeName()));
    JXFolivoPage &page = *document.pages()[0];
    const auto markups = annotationImprints(page);
    ASSERT_EQ(markups.size(), 5u);
    const QSizeF size = page.bounds().size();
    // Page coordinates: the stored (136, 236) less the crop origin.
    auto highlight = std::dynamic_pointer_cast<JXFolivoAnnotationMarkup>(markups[0]);
    ASSERT_TRUE(highlight);
    EXPECT_EQ(highlight->quadPoints()[2], QPointF(100, 200));
    EXPECT_EQ(highlight->bounds(), QRectF(100, 200, 100, 20));
    EXPECT_EQ(highlight->layer(), -1);
    EXPECT_FALSE(highlight->canBeCachedForScreen());

    constexpr double scale = 4;
    // Highlight: the colour multiplies what lies under it (white here) whatever its alpha.
    highlight->setColor(QColor::fromRgbF(1, 1, 0, 0.9));
    QImage image = drawnAlone(*highlight, size, scale);
    const QRgb filled = at(image, {150, 210}, scale);
    EXPECT_LE(qBlue(filled), 1);
    EXPECT_EQ(qRed(filled), 255);
    EXPECT_EQ(at(image, {150, 225}, scale), qRgb(255, 255, 255));

    // Underline: a fifth of the run's height up (y 164 for the run 160..180), opaque, 0.75 wide.
    image = drawnAlone(*markups[1], size, scale);
    EXPECT_EQ(qBlue(at(image, {150, 164}, scale)), 0);
    EXPECT_EQ(at(image, {150, 167}, scale), qRgb(255, 255, 255));
    EXPECT_EQ(at(image, {150, 170}, scale), qRgb(255, 255, 255));
    // Strike-out through the middle (y 130 for 120..140).
    image = drawnAlone(*markups[2], size, scale);
    EXPECT_EQ(qBlue(at(image, {150, 130}, scale)), 0);
    EXPECT_EQ(at(image, {150, 124}, scale), qRgb(255, 255, 255));
    // Squiggly: about the underline's line (y 84 for 80..100), wandering off it.
    image = drawnAlone(*markups[3], size, scale);
    int rows = 0;
    for (double y = 80; y <= 90; y += 0.25)
        for (double x = 110; x < 190; x += 0.25)
            if (qBlue(at(image, {x, y}, scale)) < 128) {
                ++rows;
                break;
            }
    EXPECT_GT(rows, 6);
    EXPECT_EQ(at(image, {150, 97}, scale), qRgb(255, 255, 255));
    // Five corners: the group of four draws, the lone fifth nothing.
    image = drawnAlone(*markups[4], size, scale);
    EXPECT_NE(at(image, {150, 50}, scale), qRgb(255, 255, 255));
    EXPECT_EQ(inked(image), inked(drawnAlone(*highlight, size, scale)));
}

TEST(JXFolivoAnnotationMarkup, MovingMovesTheQuadsAScaleOnACroppedPageKeepsThemOnTheBoxAndTheInspectorMovesOnlyTheBox)
{
    JXFolivoDocument document;
    ASSERT_TRUE(document.readFromData(croppedFixture(), JXFolivoDocument::pdfTypeName()));
    JXFolivoPage &page = *document.pages()[0];
    auto markup = std::dynamic_pointer_cast<JXFolivoAnnotationMarkup>(annotationImprints(page)[0]);
    ASSERT_TRUE(markup);
    EXPECT_EQ(markup->drawnBounds(), QRectF(100, 200, 100, 20));

    markup->transform(QTransform::fromTranslate(10, -20));
    EXPECT_EQ(markup->bounds(), QRectF(110, 180, 100, 20));
    EXPECT_EQ(markup->markup()->quadPoints()[2], QPointF(146, 216));

    // Twice the size about the box's centre (160, 190).
    const QTransform scale = QTransform::fromTranslate(-160, -190) * QTransform::fromScale(2, 2) * QTransform::fromTranslate(160, 190);
    markup->transform(scale);
    EXPECT_EQ(markup->bounds(), QRectF(60, 170, 200, 40));
    EXPECT_EQ(markup->bounds(), markup->drawnBounds());

    markup->setXPosition(0);
    markup->setWidth(20);
    EXPECT_EQ(markup->drawnBounds(), QRectF(0, 170, 20, 40));
    EXPECT_EQ(markup->bounds(), QRectF(60, 170, 200, 40));
}

TEST(JXFolivoAnnotationMarkup, AHighlightFromAWordBoxLandsOnTheWordInThePeerRendering)
{
    QTemporaryDir dir;
    PdfBuilder b = PdfBuilder::withPages(1);
    b.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /CropBox [36 36 576 756] /Contents 9 0 R"
             " /Resources << /Font << /F1 8 0 R >> >> >>");
    b.add(8, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    const QByteArray content = "BT /F1 24 Tf 136 636 Td (Folivo marks words) Tj ET";
    b.add(9, "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream");
    const QString source = writeFile(dir, QStringLiteral("line.pdf"), b.build());

    // The word's box: pdftotext gives it in the crop box, y down.
    const ToolResult words = runTool(QStringLiteral("pdftotext"), {QStringLiteral("-cropbox"), QStringLiteral("-bbox"), source, QStringLiteral("-")});
    ASSERT_EQ(words.exitCode, 0);
    const QRegularExpression word(QStringLiteral("xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">marks<"));
    const QRegularExpressionMatch found = word.match(QString::fromUtf8(words.out));
    ASSERT_TRUE(found.hasMatch()) << words.out.constData();
    const double cropHeight = 720;
    const QRectF box(found.captured(1).toDouble(), cropHeight - found.captured(4).toDouble(),
                     found.captured(3).toDouble() - found.captured(1).toDouble(),
                     found.captured(4).toDouble() - found.captured(2).toDouble());

    JXFolivoDocument document;
    ASSERT_TRUE(document.readFromFile(source, JXFolivoDocument::pdfTypeName()));
    JXFolivoPage &page = *document.pages()[0];
    const std::vector<QPointF> inPage = {box.bottomLeft(), box.bottomRight(), box.topLeft(), box.topRight()};
    // QRectF's "bottom" is the larger y: with y up these are the upper corners first.
    auto markup = JXFolivoAnnotationMarkup::markupWithRect(box, JXFolivoImprint::computePointsOriginOffsetWithPage(&page, inPage),
                                                           "Highlight", &page);
    page.insertImprint(markup, page.imprints().size());
    markup->setColor(QColor(255, 255, 0));
    EXPECT_EQ(markup->bounds(), box);

    auto rendered = [&](const QString &name) {
        const QString saved = dir.filePath(name + QStringLiteral(".pdf"));
        QString error;
        EXPECT_TRUE(document.writeToURL(saved, JXFolivoDocument::pdfTypeName(), &error, false)) << error.toStdString();
        const ToolResult peer = runTool(QStringLiteral("pdftoppm"), {QStringLiteral("-cropbox"), QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-png"),
                                                                      QStringLiteral("-singlefile"), saved, dir.filePath(name)});
        EXPECT_EQ(peer.exitCode, 0);
        return QImage(dir.filePath(name + QStringLiteral(".png"))).convertToFormat(QImage::Format_RGB32);
    };
    // Yellow (no blue, red and green kept) between the letters inside the box, nowhere a word's
    // height above or below it.
    auto yellowIn = [](const QImage &image, const QRectF &pageRect) {
        int yellow = 0;
        for (int y = int(720 - pageRect.bottom()) + 1; y < int(720 - pageRect.top()) - 1; ++y)
            for (int x = int(pageRect.left()) + 1; x < int(pageRect.right()) - 1; ++x) {
                const QRgb pixel = image.pixel(x, y);
                yellow += qBlue(pixel) < 100 && qRed(pixel) > 200 && qGreen(pixel) > 200;
            }
        return yellow;
    };
    const QImage first = rendered(QStringLiteral("highlighted"));
    ASSERT_EQ(first.size(), QSize(540, 720));
    EXPECT_GT(yellowIn(first, box), int(box.width() * box.height() / 4));
    EXPECT_EQ(yellowIn(first, box.translated(0, box.height() * 1.5)), 0);
    EXPECT_EQ(yellowIn(first, box.translated(0, -box.height() * 1.5)), 0);

    // Twice the size about its centre: the quadrilateral stays on the box.
    const QPointF c = box.center();
    // The save read the file back: the page lists new imprints.
    markup = std::dynamic_pointer_cast<JXFolivoAnnotationMarkup>(annotationImprints(*document.pages()[0]).back());
    ASSERT_TRUE(markup);
    ASSERT_TRUE(markup->page());
    markup->transform(QTransform::fromTranslate(-c.x(), -c.y()) * QTransform::fromScale(2, 2) * QTransform::fromTranslate(c.x(), c.y()));
    const QRectF grown(c.x() - box.width(), c.y() - box.height(), box.width() * 2, box.height() * 2);
    EXPECT_NEAR(markup->bounds().left(), grown.left(), 0.01);
    EXPECT_NEAR(markup->bounds().top(), grown.top(), 0.01);
    EXPECT_NEAR(markup->bounds().width(), grown.width(), 0.01);
    EXPECT_NEAR(markup->drawnBounds().left(), grown.left(), 0.01);
    EXPECT_NEAR(markup->drawnBounds().top(), grown.top(), 0.01);
    const QImage second = rendered(QStringLiteral("scaled"));
    EXPECT_GT(yellowIn(second, grown.adjusted(2, 2, -2, -2)), int(grown.width() * grown.height() / 4));
}

namespace {

QByteArray shapeFixture()
{
    PdfBuilder b = PdfBuilder::withPages(1, "/MediaBox [0 0 300 300]");
    b.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Annots [10 0 R 11 0 R] >>");
    b.add(10, "<< /Type /Annot /Subtype /Square /Rect [20 20 120 70] /C [0 0 1] /BS << /W 2 >> /F 4 >>");
    b.add(11, "<< /Type /Annot /Subtype /Circle /Rect [150 150 250 200] /C [1 0 0] /BS << /W 4 >> /F 4 >>");
    return b.build();
}

// Reads the shape fixture into `document` and answers its square, or nullptr.
std::shared_ptr<JXFolivoAnnotationShape> fixtureSquare(JXFolivoDocument &document)
{
    if (!document.readFromData(shapeFixture(), JXFolivoDocument::pdfTypeName()))
        return nullptr;
    const auto imprints = annotationImprints(*document.pages()[0]);
    return imprints.empty() ? nullptr : std::dynamic_pointer_cast<JXFolivoAnnotationShape>(imprints[0]);
}

} // namespace

TEST(JXFolivoAnnotationShape, OutlinesAlphaCarryAndAZeroWidthFillsWithoutOutline)
{
    JXFolivoDocument document;
    ASSERT_TRUE(document.readFromData(shapeFixture(), JXFolivoDocument::pdfTypeName()));
    JXFolivoPage &page = *document.pages()[0];
    const auto shapes = annotationImprints(page);
    ASSERT_EQ(shapes.size(), 2u);
    auto square = std::dynamic_pointer_cast<JXFolivoAnnotationShape>(shapes[0]);
    auto circle = std::dynamic_pointer_cast<JXFolivoAnnotationShape>(shapes[1]);
    ASSERT_TRUE(square && circle);
    EXPECT_EQ(circle->bezierPath().boundingRect(), QRectF(152, 152, 96, 46));
    EXPECT_EQ(square->bezierPath().boundingRect(), QRectF(21, 21, 98, 48));
    EXPECT_EQ(square->bezierPathScaled().boundingRect().size(), QSizeF(98, 48));

    // An interior colour with alpha 0.3 carries its alpha to the stroke colour; opaque colours
    // carry nothing.
    square->setFillColor(QColor::fromRgbF(0, 1, 0, 0.3f));
    EXPECT_NEAR(square->color().alphaF(), 0.3, 0.01);
    square->setFillColor(QColor(0, 255, 0));
    EXPECT_NEAR(square->color().alphaF(), 0.3, 0.01);
    circle->setFillColor(QColor(0, 255, 0));
    circle->setColor(QColor::fromRgbF(1, 0, 0, 0.3f));
    EXPECT_NEAR(circle->fillColor().alphaF(), 0.3, 0.01);

    // Width 0: filled, no outline.
    square->setFillColor(QColor(0, 255, 0));
    square->setColor(QColor(0, 0, 255));
    square->setStrokeWidthF(0);
    const QImage image = drawnAlone(*square, page.bounds().size(), 2);
    EXPECT_EQ(at(image, {70, 45}, 2), qRgb(0, 255, 0));
    EXPECT_EQ(at(image, {20.2, 45}, 2), qRgb(0, 255, 0));
    square->setStrokeWidthF(4);
    EXPECT_EQ(at(drawnAlone(*square, page.bounds().size(), 2), {21, 45}, 2), qRgb(0, 0, 255));
}

TEST(JXFolivoAnnotationShape, SettersWriteTheKeysAndASavedSquareRendersAsWeDrawIt)
{
    KVPDFServices::Installer services{imagerServices()};
    QTemporaryDir dir;
    JXFolivoDocument document;
    const auto square = fixtureSquare(document);
    ASSERT_TRUE(square);
    JXFolivoPage &page = *document.pages()[0];
    square->setStrokeWidthF(6);
    square->setPatternArray({6, 3});
    square->setColor(QColor::fromRgbF(0, 0, 1, 0.3f));
    square->setFillColor(QColor::fromRgbF(1, 0.5f, 0, 0.3f));
    EXPECT_EQ(square->patternArray(), (QList<qreal>{6, 3}));

    // Drawn before the save, which reads the file back into new pages.
    const QImage ours = drawnAlone(*square, page.bounds().size(), 2).convertToFormat(QImage::Format_RGB32);
    const QString saved = dir.filePath(QStringLiteral("square.pdf"));
    QString error;
    ASSERT_TRUE(document.writeToURL(saved, JXFolivoDocument::pdfTypeName(), &error, false)) << error.toStdString();
    const ToolResult probe = runTool(FOLIVO_KVPROBE, {QStringLiteral("annots"), saved});
    ASSERT_EQ(probe.exitCode, 0);
    const QJsonObject entry = QJsonDocument::fromJson(probe.out).object().value(QStringLiteral("pages")).toArray().at(0).toArray().at(0).toObject();
    EXPECT_TRUE(sameJson(entry.value(QStringLiteral("C")), QJsonArray{0, 0, 1}));
    EXPECT_TRUE(sameJson(entry.value(QStringLiteral("IC")), QJsonArray{1, 0.5, 0})) << QJsonDocument(entry).toJson().constData();
    // The opacity is in the look the save drew, not beside it, where a reader would apply it again.
    EXPECT_FALSE(entry.contains(QStringLiteral("CA")));
    const QJsonObject bs = entry.value(QStringLiteral("BS")).toObject();
    EXPECT_EQ(bs.value(QStringLiteral("/W")).toDouble(), 6);
    EXPECT_EQ(bs.value(QStringLiteral("/S")).toString(), QStringLiteral("/D"));
    EXPECT_EQ(bs.value(QStringLiteral("/D")).toArray(), (QJsonArray{6, 3}));

    // The peer's rendering of the saved appearance against our drawing, at 144 dpi.
    const ToolResult peer = runTool(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("144"), QStringLiteral("-png"),
                                                                  QStringLiteral("-singlefile"), saved, dir.filePath(QStringLiteral("peer"))});
    ASSERT_EQ(peer.exitCode, 0);
    const QImage reference = QImage(dir.filePath(QStringLiteral("peer.png"))).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(reference.size(), ours.size());
    // Within the square's box grown by 4 points (the circle is drawn by the peer only).
    const QRect region = QRect(2 * 16, ours.height() - 2 * 74, 2 * 108, 2 * 58);
    qint64 differing = 0, marked = 0;
    for (int y = region.top(); y <= region.bottom(); ++y)
        for (int x = region.left(); x <= region.right(); ++x) {
            const QRgb a = reference.pixel(x, y), b = ours.pixel(x, y);
            differing += std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))}) > 24;
            marked += b != qRgb(255, 255, 255);
        }
    const double share = double(differing) / double(region.width() * region.height());
    std::printf("saved square: %.3f %% of pixels differ from our drawing\n", 100.0 * share);
    EXPECT_GT(marked, 5000);
    EXPECT_LT(share, 0.01);
}

namespace {

// A line of Helvetica at (136, 636) on a 612 x 792 page turned by `rotate`, cropped when asked,
// with a yellow highlight from the file over "Folivo" (PDF space, the unturned page).
QByteArray turnedFixture(int rotate, bool cropped)
{
    PdfBuilder b = PdfBuilder::withPages(1);
    b.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792]" + QByteArray(cropped ? " /CropBox [36 36 576 756]" : "")
                 + " /Rotate " + QByteArray::number(rotate)
                 + " /Contents 9 0 R /Resources << /Font << /F1 8 0 R >> >> /Annots [10 0 R] >>");
    b.add(8, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    const QByteArray content = "BT /F1 24 Tf 136 636 Td (Folivo marks words) Tj ET";
    b.add(9, "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream");
    b.add(10, "<< /Type /Annot /Subtype /Highlight /Rect [136 630 206 660] /QuadPoints [136 660 206 660 136 630 206 630]"
              " /C [1 1 0] /F 4 >>");
    return b.build();
}

// A word's box as the page is shown (turned and cropped), y up, from the peer's word list, which
// gives the boxes turned but the page's size unturned.
std::optional<QRectF> peerWordBox(const QString &file, const QString &text, int rotate)
{
    const ToolResult words =
        runTool(QStringLiteral("pdftotext"), {QStringLiteral("-cropbox"), QStringLiteral("-bbox"), file, QStringLiteral("-")});
    const QString out = QString::fromUtf8(words.out);
    const QRegularExpressionMatch page =
        QRegularExpression(QStringLiteral("<page width=\"([\\d.]+)\" height=\"([\\d.]+)\"")).match(out);
    const QRegularExpressionMatch word =
        QRegularExpression(
            QStringLiteral("xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">%1<").arg(text))
            .match(out);
    if (words.exitCode != 0 || !page.hasMatch() || !word.hasMatch())
        return std::nullopt;
    const double height = page.captured(rotate == 90 || rotate == 270 ? 1 : 2).toDouble();
    return QRectF(QPointF(word.captured(1).toDouble(), height - word.captured(4).toDouble()),
                  QPointF(word.captured(3).toDouble(), height - word.captured(2).toDouble()));
}

std::vector<std::vector<QPointF>> storedQuads(const QString &file)
{
    JXFolivoDocument document;
    EXPECT_TRUE(document.readFromFile(file, JXFolivoDocument::pdfTypeName()));
    std::vector<std::vector<QPointF>> quads;
    if (document.pageCount() == 0)
        return quads;
    for (const auto &imprint : annotationImprints(*document.pages()[0]))
        if (auto markup = std::dynamic_pointer_cast<JXFolivoAnnotationMarkup>(imprint))
            quads.push_back(markup->markup()->quadPoints());
    return quads;
}


// In another reader's drawing of `file` (its page upright), "Folivo" and "marks" are each at
// least a quarter covered in the highlight's yellow.
void expectMarksCoverTheirWords(const QString &file, const QTemporaryDir &dir)
{
    const ToolResult peer = runTool(QStringLiteral("pdftoppm"),
                                    {QStringLiteral("-cropbox"), QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-png"),
                                     QStringLiteral("-singlefile"), file, dir.filePath(QStringLiteral("drawn"))});
    ASSERT_EQ(peer.exitCode, 0);
    const QImage image = QImage(dir.filePath(QStringLiteral("drawn.png"))).convertToFormat(QImage::Format_RGB32);
    const double height = image.height();
    for (const QString &text : {QStringLiteral("Folivo"), QStringLiteral("marks")}) {
        const std::optional<QRectF> r = peerWordBox(file, text, 0);
        ASSERT_TRUE(r) << text.toStdString();
        int yellow = 0;
        for (int y = int(height - r->bottom()) + 1; y < int(height - r->top()) - 1; ++y)
            for (int x = int(r->left()) + 1; x < int(r->right()) - 1; ++x) {
                if (x < 0 || y < 0 || x >= image.width() || y >= image.height())
                    continue;
                const QRgb pixel = image.pixel(x, y);
                yellow += qBlue(pixel) < 100 && qRed(pixel) > 200 && qGreen(pixel) > 200;
            }
        EXPECT_GT(yellow, int(r->width() * r->height() / 4)) << text.toStdString() << " in " << file.toStdString();
    }
}
} // namespace

// On a turned page the markups are shown over their words as the page is turned, and other
// readers find them over the same words in the saved file.
TEST(JXFolivoAnnotationMarkup, MarkupsOnTurnedPagesLieOverTheirWordsInTheViewAndInThePeerRendering)
{
    const struct Row {
        int rotate;
        bool cropped;
    } rows[] = {{90, false}, {180, false}, {270, false}, {90, true}, {270, true}};
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << "Rotate " << row.rotate << (row.cropped ? " cropped" : ""));
        QTemporaryDir dir;
        const QString source = writeFile(dir, QStringLiteral("turned.pdf"), turnedFixture(row.rotate, row.cropped));
        const std::optional<QRectF> folivo = peerWordBox(source, QStringLiteral("Folivo"), row.rotate);
        const std::optional<QRectF> marks = peerWordBox(source, QStringLiteral("marks"), row.rotate);
        ASSERT_TRUE(folivo && marks);

        JXFolivoDocument document;
        ASSERT_TRUE(document.readFromFile(source, JXFolivoDocument::pdfTypeName()));
        JXFolivoPage &page = *document.pages()[0];
        ASSERT_EQ(int(page.rotation()), row.rotate);
        // The file's highlight shows over its word (the quad is a little larger than the word).
        auto existing = std::dynamic_pointer_cast<JXFolivoAnnotationMarkup>(annotationImprints(page).front());
        ASSERT_TRUE(existing);
        const QRectF shared = existing->bounds().intersected(*folivo);
        EXPECT_GT(shared.width() * shared.height(), 0.8 * folivo->width() * folivo->height())
            << "markup " << existing->bounds().x() << "," << existing->bounds().y();
        EXPECT_GT(existing->drawnBounds().intersected(*folivo).width(), 0.8 * folivo->width());

        // A new highlight over "marks" as the view gives it.
        const std::vector<QPointF> inPage = {marks->bottomLeft(), marks->bottomRight(), marks->topLeft(), marks->topRight()};
        auto markup = JXFolivoAnnotationMarkup::markupWithRect(
            *marks, JXFolivoImprint::computePointsOriginOffsetWithPage(&page, inPage), "Highlight", &page);
        page.insertImprint(markup, page.imprints().size());
        markup->setColor(QColor(255, 255, 0));
        EXPECT_NEAR(markup->bounds().left(), marks->left(), 0.01);
        EXPECT_NEAR(markup->bounds().top(), marks->top(), 0.01);
        EXPECT_NEAR(markup->bounds().width(), marks->width(), 0.01);

        // Copied into a new document (a crop to a selection, a filtered copy), which shows the
        // page upright: the marks stay on their words, a cropped page's too.
        QString error;
        {
            std::unique_ptr<JXFolivoDocument> copied = document.documentCopyWithPages(document.pages());
            ASSERT_TRUE(copied);
            const QString copy = dir.filePath(QStringLiteral("copied.pdf"));
            ASSERT_TRUE(copied->writeToURL(copy, JXFolivoDocument::pdfTypeName(), &error, false)) << error.toStdString();
            expectMarksCoverTheirWords(copy, dir);
        }

        const QString saved = dir.filePath(QStringLiteral("saved.pdf"));
        ASSERT_TRUE(document.writeToURL(saved, JXFolivoDocument::pdfTypeName(), &error, false)) << error.toStdString();
        // Both marks cover their words as another reader draws the saved file (the save writes
        // the turn into the page, marks and all).
        expectMarksCoverTheirWords(saved, dir);

        // Turned once more and saved: the marks turn with their words.
        JXFolivoDocument reread;
        ASSERT_TRUE(reread.readFromFile(saved, JXFolivoDocument::pdfTypeName()));
        reread.pages()[0]->rotatePage(-90);
        const QString turned = dir.filePath(QStringLiteral("turned-again.pdf"));
        ASSERT_TRUE(reread.writeToURL(turned, JXFolivoDocument::pdfTypeName(), &error, false)) << error.toStdString();
        EXPECT_EQ(storedQuads(turned).size(), 2u);
        expectMarksCoverTheirWords(turned, dir);
    }
}

namespace {

// The share of pixels in `region` that differ by more than 24/255 in a channel.
double differingIn(const QImage &a, const QImage &b, const QRect &region)
{
    qint64 differing = 0;
    for (int y = region.top(); y <= region.bottom(); ++y)
        for (int x = region.left(); x <= region.right(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            differing += std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))}) > 24;
        }
    return double(differing) / double(region.width() * region.height());
}

// Half red over white, as a reader that fades once draws it.
void expectHalfRed(QRgb pixel, const char *who)
{
    EXPECT_NEAR(qRed(pixel), 255, 2) << who;
    EXPECT_NEAR(qGreen(pixel), 127, 2) << who;
    EXPECT_NEAR(qBlue(pixel), 127, 2) << who;
}

} // namespace

// A square faded to half by its colours fades once however it is read: by the peer from the
// saved file, by us from the reopened file, and after a second save of that file. The saved
// dictionary has no CA, so a reader that applies CA to the stored look fades it once too, and
// the reopened shape still gives the opacity it was set to.
TEST(JXFolivoAnnotationShape, AHalfFadedSquareFadesOnceAfterSaveAndReopen)
{
    KVPDFServices::Installer services{imagerServices()};
    QTemporaryDir dir;
    JXFolivoDocument document;
    const auto square = fixtureSquare(document);
    ASSERT_TRUE(square);
    JXFolivoPage &page = *document.pages()[0];
    square->setStrokeWidthF(6);
    square->setColor(QColor::fromRgbF(0, 0, 1, 0.5f));
    square->setFillColor(QColor::fromRgbF(1, 0, 0, 0.5f));
    const QImage first = drawnAlone(*square, page.bounds().size(), 2).convertToFormat(QImage::Format_RGB32);
    // Its box grown by 4 points, at 144 dpi (the circle lies elsewhere).
    const QRect region(2 * 16, first.height() - 2 * 74, 2 * 108, 2 * 58);
    // Half red over white in the middle: once faded, not a quarter.
    const QRgb middle = at(first, {70, 45}, 2);
    EXPECT_NEAR(qGreen(middle), 128, 16);

    QString path = dir.filePath(QStringLiteral("saved.pdf"));
    QString error;
    ASSERT_TRUE(document.writeToURL(path, JXFolivoDocument::pdfTypeName(), &error, false)) << error.toStdString();
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        const ToolResult peer = runTool(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("144"), QStringLiteral("-png"),
                                                                      QStringLiteral("-singlefile"), path, dir.filePath(QStringLiteral("peer"))});
        ASSERT_EQ(peer.exitCode, 0);
        const QImage drawn = QImage(dir.filePath(QStringLiteral("peer.png"))).convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(drawn.size(), first.size());
        EXPECT_LT(differingIn(first, drawn, region), 0.01) << "the peer, from " << path.toStdString();
        expectHalfRed(at(drawn, {70, 45}, 2), "the peer");
        if (const QString mutool = QStandardPaths::findExecutable(QStringLiteral("mutool")); !mutool.isEmpty()) {
            const QString other = dir.filePath(QStringLiteral("other.png"));
            ASSERT_EQ(runTool(mutool, {QStringLiteral("draw"), QStringLiteral("-q"), QStringLiteral("-r"), QStringLiteral("144"),
                                       QStringLiteral("-o"), other, path})
                          .exitCode,
                      0);
            expectHalfRed(at(QImage(other).convertToFormat(QImage::Format_RGB32), {70, 45}, 2), "the other peer");
        }

        QFile saved(path);
        ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
        JXFolivoDocument reopened;
        ASSERT_TRUE(reopened.readFromData(saved.readAll(), JXFolivoDocument::pdfTypeName()));
        JXFolivoPage &again = *reopened.pages()[0];
        auto read = std::dynamic_pointer_cast<JXFolivoAnnotationShape>(annotationImprints(again)[0]);
        ASSERT_TRUE(read);
        EXPECT_FALSE(read->shape()->annotDict()->objectForKey("CA")) << "a reader applying CA would fade the look again";
        EXPECT_NEAR(read->color().alphaF(), 0.5, 0.01);
        EXPECT_NEAR(read->fillColor().alphaF(), 0.5, 0.01);
        const QImage ours = drawnAlone(*read, again.bounds().size(), 2).convertToFormat(QImage::Format_RGB32);
        EXPECT_LT(differingIn(first, ours, region), 0.01) << "our drawing of the reopened file";
        expectHalfRed(at(ours, {70, 45}, 2), "our drawing");
        // Saved again without an edit, and drawn the same.
        path = dir.filePath(QStringLiteral("saved-%1.pdf").arg(round));
        ASSERT_TRUE(reopened.writeToURL(path, JXFolivoDocument::pdfTypeName(), &error, false)) << error.toStdString();
    }
}

namespace {

// A 200 x 100 page of two bands (red below, blue above) under a square whose look is `form`
// (keys after the form's own) drawing `content` at `rect` ([50 20 150 80] in the rows); `inner`
// is a form the look may draw as /Fm; `page` are more keys of the page.
QByteArray blendedLookPage(const QByteArray &rect, const QByteArray &form, const QByteArray &content, const QByteArray &inner,
                           const QByteArray &page = {})
{
    PdfBuilder b = PdfBuilder::withPages(1, "/MediaBox [0 0 200 100] /Contents 4 0 R /Annots [10 0 R] " + page);
    const auto stream = [](const QByteArray &keys, const QByteArray &data) {
        return "<< " + keys + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data + "\nendstream";
    };
    b.add(4, stream("", "0.9 0.2 0.2 rg 0 0 200 50 re f 0.2 0.4 0.9 rg 0 50 200 50 re f 0 g 90 0 20 100 re f"));
    b.add(10, "<< /Type /Annot /Subtype /Square /F 4 /Rect " + rect + " /AP << /N 11 0 R >> >>");
    b.add(11, stream("/Type /XObject /Subtype /Form /BBox [0 0 100 60] " + form, content));
    if (!inner.isEmpty())
        b.add(12, stream("/Type /XObject /Subtype /Form /BBox [0 0 100 60] " + inner, "/M gs 1 1 0 rg 0 0 100 60 re f"));
    return b.build();
}

} // namespace

// A look whose parts blend in different ways (several modes, a mode of hue and light, a group
// that is not isolated) comes out over the page as the peer draws it, through the view's page
// drawing and through the page bitmap of thumbnails and TIFF export: drawn as one picture in one
// mode, its parts would each meet the page in the wrong mode.
TEST(JXFolivoAnnotationLook, ALookOfSeveralBlendsDrawsOverThePageAsThePeerDrawsIt)
{
    KVPDFServices::Installer services{imagerServices()};
    const QByteArray states = "/ExtGState << /M << /BM /Multiply >> /D << /BM /Difference >> /S << /BM /Screen >>"
                              " /L << /BM /Luminosity >> /C << /BM /Color >> /N << /BM /Normal >> >>";
    const QByteArray rect = "[50 20 150 80]";
    const struct {
        const char *name;
        QByteArray rect;
        QByteArray form;
        QByteArray content;
        QByteArray inner;
    } rows[] = {
        {"multiply and difference", rect, "/Resources << " + states + " >>",
         "/M gs 1 1 0 rg 0 0 100 60 re f /D gs 1 1 1 rg 30 10 40 40 re f", {}},
        // Its pixels fall between the device's: the look is drawn over a page grown to them.
        {"multiply and difference between pixels", "[50.3 20.4 150.3 80.4]", "/Resources << " + states + " >>",
         "/M gs 1 1 0 rg 0 0 100 60 re f /D gs 1 1 1 rg 30 10 40 40 re f", {}},
        {"multiply and screen", rect, "/Resources << " + states + " >>",
         "/M gs 0 1 1 rg 0 0 100 60 re f /S gs 0.6 0.6 0 rg 20 15 60 30 re f", {}},
        {"luminosity", rect, "/Resources << /ExtGState << /L << /BM /Luminosity >> >> >>", "/L gs 1 1 0 rg 0 0 100 60 re f", {}},
        {"color", rect, "/Resources << /ExtGState << /C << /BM /Color >> >> >>", "/C gs 0 0.8 0 rg 0 0 100 60 re f", {}},
        {"a group that is not isolated, a multiplying part under a plain one",
         rect, "/Group << /S /Transparency >> /Resources << " + states + " /XObject << /Fm 12 0 R >> >>",
         "/Fm Do /N gs 1 0 1 rg 35 15 30 30 re f", "/Group << /S /Transparency >> /Resources << " + states + " >>"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir dir;
        const QByteArray data = blendedLookPage(row.rect, row.form, row.content, row.inner);
        const QString file = writeFile(dir, QStringLiteral("look.pdf"), data);
        const ToolResult peer = runTool(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("144"), QStringLiteral("-png"),
                                                                      QStringLiteral("-singlefile"), file, dir.filePath(QStringLiteral("peer"))});
        ASSERT_EQ(peer.exitCode, 0);
        const QImage reference = QImage(dir.filePath(QStringLiteral("peer.png"))).convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(reference.size(), QSize(400, 200));

        JXFolivoDocument document;
        ASSERT_TRUE(document.readFromData(data, JXFolivoDocument::pdfTypeName()));
        JXFolivoPage &page = *document.pages()[0];
        QImage viewed(400, 200, QImage::Format_ARGB32_Premultiplied);
        viewed.fill(Qt::gray);
        {
            QPainter painter(&viewed);
            painter.setTransform(QTransform::fromScale(2, -2) * QTransform::fromTranslate(0, 200));
            const QRectF all(QPointF(0, 0), page.bounds().size());
            page.drawIn(painter, false, 2.0f, &all);
        }
        JXPageBitmapOptions options;
        options.dpi = 144;
        const QImage exported = JXFolivoPage::imageForKVPDFPage(page.pdfPage(), page.bounds(), page.imprints(), options);
        ASSERT_EQ(exported.size(), QSize(400, 200));
        // The annotation's box grown by 4 points, in pixels y down.
        const QRect region(2 * 46, 2 * 16, 2 * 108, 2 * 68);
        const double view = differingIn(reference, viewed.convertToFormat(QImage::Format_RGB32), region);
        const double bitmap = differingIn(reference, exported.convertToFormat(QImage::Format_RGB32), region);
        std::printf("%s: %.3f %% of the box differs in the view, %.3f %% in the page bitmap\n", row.name, 100 * view, 100 * bitmap);
        EXPECT_LT(view, 0.005);
        EXPECT_LT(bitmap, 0.005);
    }
}

// A page the file turns by a quarter (its Rotate) draws such a look over its pixels as well, in
// the view and in the page bitmap: the device is turned then, and drawn flat the look's parts
// would all meet the page in one mode.
TEST(JXFolivoAnnotationLook, ALookOfSeveralBlendsOnATurnedPageDrawsAsThePeerDrawsIt)
{
    KVPDFServices::Installer services{imagerServices()};
    const QByteArray form = "/Resources << /ExtGState << /M << /BM /Multiply >> /D << /BM /Difference >> >> >>";
    const QByteArray content = "/M gs 1 1 0 rg 0 0 100 60 re f /D gs 1 1 1 rg 30 10 40 40 re f 0 0 1 rg 5 40 10 15 re f";
    for (const int rotate : {90, 180, 270}) {
        SCOPED_TRACE(rotate);
        QTemporaryDir dir;
        const QByteArray data = blendedLookPage("[50 20 150 80]", form, content, {}, "/Rotate " + QByteArray::number(rotate));
        const QString file = writeFile(dir, QStringLiteral("look.pdf"), data);
        ASSERT_EQ(runTool(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("144"), QStringLiteral("-png"),
                                                       QStringLiteral("-singlefile"), file, dir.filePath(QStringLiteral("peer"))})
                      .exitCode,
                  0);
        const QImage reference = QImage(dir.filePath(QStringLiteral("peer.png"))).convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(reference.size(), rotate == 180 ? QSize(400, 200) : QSize(200, 400));

        JXFolivoDocument document;
        ASSERT_TRUE(document.readFromData(data, JXFolivoDocument::pdfTypeName()));
        JXFolivoPage &page = *document.pages()[0];
        QImage viewed(reference.size(), QImage::Format_ARGB32_Premultiplied);
        viewed.fill(Qt::gray);
        {
            QPainter painter(&viewed);
            painter.setTransform(QTransform::fromScale(2, -2) * QTransform::fromTranslate(0, reference.height()));
            const QRectF all(QPointF(0, 0), page.bounds().size());
            page.drawIn(painter, false, 2.0f, &all);
        }
        JXPageBitmapOptions options;
        options.dpi = 144;
        const QImage exported = JXFolivoPage::imageForKVPDFPage(page.pdfPage(), page.bounds(), page.imprints(), options);
        ASSERT_EQ(exported.size(), reference.size());
        // The whole page: the look covers 30 % of it, and drawn in one mode most of that differs.
        const QRect all(QPoint(0, 0), reference.size());
        const double view = differingIn(reference, viewed.convertToFormat(QImage::Format_RGB32), all);
        const double bitmap = differingIn(reference, exported.convertToFormat(QImage::Format_RGB32), all);
        std::printf("Rotate %d: %.3f %% of the page differs in the view, %.3f %% in the page bitmap\n", rotate, 100 * view,
                    100 * bitmap);
        EXPECT_LT(view, 0.002);
        EXPECT_LT(bitmap, 0.002);
    }
}

// A stored look whose box starts part of a pixel into the device is drawn where the peer draws
// it, to the sub-pixel: moved by as little as a thirtieth of a pixel, its glyphs fall into other
// sub-pixel positions and the edges of its whole text differ.
TEST(JXFolivoAnnotationLook, TextOfALookBetweenPixelsDrawsWhereThePeerDrawsIt)
{
    KVPDFServices::Installer services{imagerServices()};
    const QByteArray font = "/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>";
    const QByteArray text = "1 0 0 rg BT /F1 7 Tf 2 45 Td (Original document: http://www.w3.org/Style) Tj 0 -10 Td "
                            "(and: http://www.w3.org/Style/XSL/TestSuite) Tj 0 -10 Td (0123456789 abcdefghijklmnop) Tj ET";
    for (const QByteArray &rect : {QByteArray("[43.7858 22.29 143.7858 82.29]"), QByteArray("[20.44 30.71 120.44 90.71]")}) {
        SCOPED_TRACE(rect.toStdString());
        QTemporaryDir dir;
        const QByteArray data = blendedLookPage(rect, font, text, {});
        const QString file = writeFile(dir, QStringLiteral("look.pdf"), data);
        JXFolivoDocument document;
        ASSERT_TRUE(document.readFromData(data, JXFolivoDocument::pdfTypeName()));
        JXFolivoPage &page = *document.pages()[0];
        for (const int dpi : {72, 108}) {
            SCOPED_TRACE(dpi);
            const QImage reference = peerRaster(file, 1, dpi).convertToFormat(QImage::Format_RGB32);
            const QImage viewed = drawnPage(page, reference.size(), dpi / 72.0);
            EXPECT_LT(differingShare(reference, viewed, 24), 0.0002);
        }
    }
}
