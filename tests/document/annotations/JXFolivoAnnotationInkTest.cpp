// Ink, polygon and stamp annotations, and the annotations shown but not edited here: reading
// without writing, the points moved and scaled once with the box, recolouring, the outline
// never filled, a stamp without appearance, the corpus files drawn as the peer draws them, and
// every kind drawn from its keys faded by its opacity once and as one group, in the view, the
// print, the saved look and an edited free text (tests/data/looks/faded-shapes.pdf), and
// thick borders meeting in mitred corners there too (tests/data/looks/corner-joins.pdf).
#include "JXFolivoAnnotationFreeText.h"
#include "KVPDFAnnotationFreeText.h"
#include "JXFolivoAnnotationInk.h"
#include "JXFolivoAnnotationLine.h"
#include "JXFolivoAnnotationPolygon.h"
#include "JXFolivoAnnotationShape.h"
#include "JXFolivoPrintJob.h"
#include "JXFolivoAnnotationStamp.h"

#include "JXCollector.h"
#include "JXFolivoDocument.h"
#include "JXFolivoPage.h"
#include "KVPDFAnnotationInk.h"
#include "KVPDFAnnotationPolygon.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFPage.h"
#include "JXDocumentTestSupport.h"
#include "JXOpenedDocument.h"
#include "support/AnnotationTestSupport.h"
#include "support/ImageCompare.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"
#include "support/FolivoTestPaths.h"
#include "support/ImagerServices.h"
#include "support/PeerRaster.h"
#include "KVPDFServices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

namespace {

QByteArray formStream(const QByteArray &bbox, const QByteArray &drawing)
{
    return "<< /Type /XObject /Subtype /Form /BBox [" + bbox + "] /Length " + QByteArray::number(drawing.size()) + " >>\nstream\n"
           + drawing + "\nendstream";
}

// A page of 612 x 792 cropped to [36 36 576 756], in PDF space:
//   10: an ink of two strokes in red, width 2, no appearance, Rect [130 130 250 250];
//   11: a polygon (a triangle) in blue with a yellow interior, width 2, no appearance;
//   12: an ink with an appearance drawing one black stroke, Rect [300 300 400 400];
//   13: a stamp with an appearance filling its box in green, Rect [136 436 236 486];
//   14: a stamp without appearance, Rect [336 436 436 486];
//   15: a stamp whose appearance has a BBox of no width.
QByteArray inkFixture()
{
    PdfBuilder b = PdfBuilder::withPages(1);
    b.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /CropBox [36 36 576 756]"
             " /Annots [10 0 R 11 0 R 12 0 R 13 0 R 14 0 R 15 0 R] >>");
    b.add(10, "<< /Type /Annot /Subtype /Ink /Rect [130 130 250 250] /InkList [[136 136 186 186 236 136] [136 236 236 236]]"
              " /C [1 0 0] /BS << /W 2 >> /F 4 >>");
    b.add(11, "<< /Type /Annot /Subtype /Polygon /Rect [130 530 250 650] /Vertices [136 536 236 536 186 636]"
              " /C [0 0 1] /IC [1 1 0] /BS << /W 2 >> /F 4 >>");
    b.add(12, "<< /Type /Annot /Subtype /Ink /Rect [300 300 400 400] /InkList [[310 350 390 350]] /C [0 0 0]"
              " /BS << /W 2 >> /F 4 /AP << /N 20 0 R >> >>");
    b.add(20, formStream("300 300 400 400", "0 G 2 w 310 350 m 390 350 l S"));
    b.add(13, "<< /Type /Annot /Subtype /Stamp /Rect [136 436 236 486] /F 4 /AP << /N 21 0 R >> >>");
    b.add(21, formStream("0 0 100 50", "0 1 0 rg 0 0 100 50 re f"));
    b.add(14, "<< /Type /Annot /Subtype /Stamp /Rect [336 436 436 486] /F 4 >>");
    b.add(15, "<< /Type /Annot /Subtype /Stamp /Rect [436 536 486 586] /F 4 /AP << /N 22 0 R >> >>");
    b.add(22, formStream("0 0 0 50", "0 1 0 rg 0 0 100 50 re f"));
    return b.build();
}

template <class Kind> std::shared_ptr<Kind> imprintAt(JXFolivoPage &page, size_t index)
{
    const auto imprints = annotationImprints(page);
    return index < imprints.size() ? std::dynamic_pointer_cast<Kind>(imprints[index]) : nullptr;
}

bool selectsAt(JXFolivoImprint &imprint, QPointF point)
{
    JXCollector click(QRectF(point, QSizeF(0, 0)), 1, 0);
    imprint.addIfSelected(click);
    return click.hasArray();
}

bool reddish(QRgb pixel) { return qRed(pixel) > 150 && qGreen(pixel) < 120 && qBlue(pixel) < 120; }

} // namespace

TEST(JXFolivoAnnotationInk, PointsAreDrawnWhereTheyLieOnACroppedPageAndReadingWritesNothing)
{
    QTemporaryDir dir;
    const QString source = writeFile(dir, QStringLiteral("ink.pdf"), inkFixture());
    JXFolivoDocument document;
    ASSERT_TRUE(document.readFromFile(source, JXFolivoDocument::pdfTypeName()));
    JXFolivoPage &page = *document.pages()[0];
    auto ink = imprintAt<JXFolivoAnnotationInk>(page, 0);
    auto polygon = imprintAt<JXFolivoAnnotationPolygon>(page, 1);
    ASSERT_TRUE(ink && polygon);
    EXPECT_EQ(ink->className(), QStringLiteral("JXFolivoAnnotationInk"));
    EXPECT_TRUE(ink->description().startsWith(QStringLiteral("markup ")));
    EXPECT_FALSE(ink->canBeCachedForScreen());
    // The box is the Rect, the outline the stored points, both in page coordinates.
    EXPECT_EQ(ink->bounds(), QRectF(94, 94, 120, 120));
    const QPainterPath strokes = ink->bezierPath();
    ASSERT_EQ(strokes.elementCount(), 5);
    EXPECT_EQ(QPointF(strokes.elementAt(0)), QPointF(100, 100));
    EXPECT_EQ(QPointF(strokes.elementAt(3)), QPointF(100, 200));
    EXPECT_TRUE(strokes.elementAt(3).isMoveTo());
    EXPECT_EQ(polygon->bezierPath().boundingRect(), QRectF(100, 500, 100, 100));

    // Drawn where the peer draws them on the cropped page.
    const ToolResult peer =
        runTool(QStringLiteral("pdftoppm"),
                {QStringLiteral("-cropbox"), QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-png"),
                 QStringLiteral("-singlefile"), source, dir.filePath(QStringLiteral("peer"))});
    ASSERT_EQ(peer.exitCode, 0);
    const QImage reference = QImage(dir.filePath(QStringLiteral("peer.png"))).convertToFormat(QImage::Format_RGB32);
    const QImage ours = drawnAlone(*ink, page.bounds().size()).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(reference.size(), ours.size());
    qint64 both = 0, either = 0;
    for (int y = 0; y < ours.height(); ++y)
        for (int x = 0; x < ours.width(); ++x) {
            const bool a = reddish(ours.pixel(x, y)), b = reddish(reference.pixel(x, y));
            both += a && b;
            either += a || b;
        }
    ASSERT_GT(either, 100);
    EXPECT_GT(double(both) / double(either), 0.6) << both << " of " << either;

    const QString saved = dir.filePath(QStringLiteral("saved.pdf"));
    QString error;
    ASSERT_TRUE(document.writeToURL(saved, JXFolivoDocument::pdfTypeName(), &error, false)) << error.toStdString();
    EXPECT_TRUE(sameJson(annotationDictionaries(saved), annotationDictionaries(source)));
}

TEST(JXFolivoAnnotationInk, MovingAndScalingMovesAndScalesThePointsOnce)
{
    QTemporaryDir dir;
    JXFolivoDocument document;
    ASSERT_TRUE(document.readFromData(inkFixture(), JXFolivoDocument::pdfTypeName()));
    JXFolivoPage &page = *document.pages()[0];
    auto ink = imprintAt<JXFolivoAnnotationInk>(page, 0);
    auto polygon = imprintAt<JXFolivoAnnotationPolygon>(page, 1);
    ASSERT_TRUE(ink && polygon);
    ink->transform(QTransform::fromTranslate(10, 20));
    EXPECT_EQ(ink->ink()->inkList()[0][0], QPointF(146, 156));
    EXPECT_EQ(ink->ink()->inkList()[1][1], QPointF(246, 256));
    // Twice the size about the box's lower-left corner (104, 114) in page coordinates.
    ink->transform(QTransform::fromTranslate(-104, -114) * QTransform::fromScale(2, 2) * QTransform::fromTranslate(104, 114));
    EXPECT_EQ(ink->bounds(), QRectF(104, 114, 240, 240));
    // (146, 156) in PDF is (110, 120) in the page: 6 right and 6 up of the corner, now 12.
    EXPECT_EQ(ink->ink()->inkList()[0][0], QPointF(152, 162));
    EXPECT_EQ(ink->bezierPath().elementAt(0), QPointF(116, 126));
    // The inspector's setters place the box the same way.
    polygon->setXPosition(300);
    EXPECT_EQ(polygon->polygon()->polygon()[0], QPointF(342, 536));
    polygon->setWidth(240);
    EXPECT_EQ(polygon->polygon()->polygon()[0], QPointF(348, 536));
    EXPECT_EQ(polygon->polygon()->polygon()[1], QPointF(548, 536));

    const QString saved = dir.filePath(QStringLiteral("moved.pdf"));
    QString error;
    ASSERT_TRUE(document.writeToURL(saved, JXFolivoDocument::pdfTypeName(), &error, false)) << error.toStdString();
    const ToolResult probe = runTool(FOLIVO_KVPROBE, {QStringLiteral("annots"), saved});
    ASSERT_EQ(probe.exitCode, 0);
    const QJsonArray entries =
        QJsonDocument::fromJson(probe.out).object().value(QStringLiteral("pages")).toArray().at(0).toArray();
    EXPECT_TRUE(sameJson(entries.at(0).toObject().value(QStringLiteral("InkList")).toArray().at(0),
                         QJsonArray{152, 162, 252, 262, 352, 162}))
        << QJsonDocument(entries.at(0).toObject()).toJson().constData();
    EXPECT_TRUE(sameJson(entries.at(1).toObject().value(QStringLiteral("Vertices")), QJsonArray{348, 536, 548, 536, 448, 636}))
        << QJsonDocument(entries.at(1).toObject()).toJson().constData();
}

TEST(JXFolivoAnnotationInk, RecolouringDropsTheAppearanceAndDrawsTheStrokesInTheNewColour)
{
    JXFolivoDocument document;
    ASSERT_TRUE(document.readFromData(inkFixture(), JXFolivoDocument::pdfTypeName()));
    JXFolivoPage &page = *document.pages()[0];
    auto ink = imprintAt<JXFolivoAnnotationInk>(page, 2);
    ASSERT_TRUE(ink);
    const QSizeF size = page.bounds().size();
    EXPECT_TRUE(ink->showsStoredAppearance());
    EXPECT_EQ(at(drawnAlone(*ink, size, 2), {300, 314}, 2), qRgb(0, 0, 0));
    // A move keeps the appearance: it is fitted to the box anyway.
    ink->transform(QTransform::fromTranslate(0, 10));
    EXPECT_TRUE(ink->showsStoredAppearance());
    ink->setColor(QColor(0, 160, 0));
    EXPECT_FALSE(ink->showsStoredAppearance());
    EXPECT_FALSE(ink->ink()->annotDict()->objectForKey("AP"));
    const QImage image = drawnAlone(*ink, size, 2);
    EXPECT_EQ(at(image, {300, 324}, 2), qRgb(0, 160, 0));
    EXPECT_EQ(ink->strokeWidthF(), 2);
    // Width 0 draws nothing; a dash of one length draws as [d d] yet reads empty.
    ink->setPatternArray({4});
    EXPECT_TRUE(ink->patternArray().isEmpty());
    ink->setStrokeWidthF(0);
    EXPECT_EQ(inked(drawnAlone(*ink, size, 2)), 0);
    // A width too large for a float is held, as for lines and shapes: the file gets a number, never "inf".
    ink->setStrokeWidthF(1e300);
    EXPECT_EQ(ink->strokeWidthF(), 14400);
    // One that is no number, or negative, changes nothing.
    ink->setStrokeWidthF(std::nan(""));
    ink->setStrokeWidthF(-3);
    EXPECT_EQ(ink->strokeWidthF(), 14400);
    const KVPDFObjectPtr style = ink->ink()->annotDict()->objectForKey("BS");
    ASSERT_TRUE(style);
    const QByteArray written = style->directObject();
    EXPECT_TRUE(written.contains("/W 14400")) << written.toStdString();
    EXPECT_FALSE(written.contains("inf")) << written.toStdString();
}

TEST(JXFolivoAnnotationInk, APolygonIsOnlyOutlinedEvenWithAnInteriorColour)
{
    JXFolivoDocument document;
    ASSERT_TRUE(document.readFromData(inkFixture(), JXFolivoDocument::pdfTypeName()));
    JXFolivoPage &page = *document.pages()[0];
    auto polygon = imprintAt<JXFolivoAnnotationPolygon>(page, 1);
    ASSERT_TRUE(polygon);
    const QImage image = drawnAlone(*polygon, page.bounds().size(), 2);
    EXPECT_EQ(at(image, {150, 530}, 2), qRgb(255, 255, 255));
    EXPECT_EQ(at(image, {150, 500}, 2), qRgb(0, 0, 255));
    // The closing side, from the apex back to the first vertex, is drawn too.
    EXPECT_EQ(qBlue(at(image, {125, 550}, 2)), 255);
    EXPECT_LT(qRed(at(image, {125, 550}, 2)), 128);
}

TEST(JXFolivoAnnotationStamp, ShownOnlyByItsAppearanceAndSelectableWithoutOne)
{
    JXFolivoDocument document;
    ASSERT_TRUE(document.readFromData(inkFixture(), JXFolivoDocument::pdfTypeName()));
    JXFolivoPage &page = *document.pages()[0];
    auto stamp = imprintAt<JXFolivoAnnotationStamp>(page, 3);
    auto bare = imprintAt<JXFolivoAnnotationStamp>(page, 4);
    auto flat = imprintAt<JXFolivoAnnotationStamp>(page, 5);
    ASSERT_TRUE(stamp && bare && flat);
    EXPECT_TRUE(stamp->description().startsWith(QStringLiteral("stamp ")));
    const QSizeF size = page.bounds().size();
    EXPECT_EQ(at(drawnAlone(*stamp, size, 2), {150, 420}, 2), qRgb(0, 255, 0));
    EXPECT_EQ(stamp->width(), 100);
    EXPECT_EQ(stamp->height(), 50);
    EXPECT_EQ(stamp->bezierPath().boundingRect(), QRectF(100, 400, 100, 50));
    EXPECT_FALSE(stamp->bezierPath().contains(QPointF(101, 401)));
    // Resized: the appearance stretched to the new box.
    stamp->setWidth(200);
    const QImage wide = drawnAlone(*stamp, size, 2);
    EXPECT_EQ(at(wide, {290, 420}, 2), qRgb(0, 255, 0));
    // Without an appearance: invisible, yet a click selects it.
    EXPECT_EQ(inked(drawnAlone(*bare, size, 2)), 0);
    EXPECT_TRUE(selectsAt(*bare, QPointF(350, 420)));
    // A BBox of no width would scale by an infinite ratio: nothing is drawn.
    EXPECT_EQ(inked(drawnAlone(*flat, size, 2)), 0);
}

// ---- The corpus -----------------------------------------------------------------------------------

namespace {

QString expectedPathClass(const QByteArray &subtype)
{
    if (subtype == "Line")
        return QStringLiteral("JXFolivoAnnotationLine");
    if (subtype == "Ink")
        return QStringLiteral("JXFolivoAnnotationInk");
    if (subtype == "Polygon")
        return QStringLiteral("JXFolivoAnnotationPolygon");
    if (subtype == "Stamp")
        return QStringLiteral("JXFolivoAnnotationStamp");
    if (subtype == "PolyLine" || subtype == "Caret" || subtype == "FileAttachment")
        return QStringLiteral("JXFolivoDisplayOnlyStandIn");
    return {};
}

} // namespace

// Each corpus file's lines, inks, polygons and stamps open as their imprint kinds, and the
// kinds shown but not edited as display-only stand-ins that a click does not select; each
// draws something, and a save without edits keeps every annotation dictionary.
TEST(JXFolivoAnnotationInkCorpus, KindsOpenAsTheirImprintsDrawAndSaveUnchanged)
{
    const char *files[] = {"pdfjs/annotation-line.pdf",
                           "pdfjs/annotation-line-without-appearance.pdf",
                           "pdfjs/annotation-line-without-appearance-empty-Rect.pdf",
                           "pdfjs/annotation-ink-without-appearance.pdf",
                           "pdfjs/annotation-caret-ink.pdf",
                           "pdfjs/annotation-polyline-polygon.pdf",
                           "pdfjs/annotation-polyline-polygon-without-appearance.pdf",
                           "pdfjs/annotation-stamp.pdf",
                           "pdfjs/annotation-fileattachment.pdf"};
    QTemporaryDir dir;
    for (const char *file : files) {
        SCOPED_TRACE(file);
        const QString path = corpusFile(file);
        if (!QFile::exists(path))
            GTEST_SKIP() << "no corpus";
        JXFolivoDocument document;
        ASSERT_TRUE(document.readFromFile(path, JXFolivoDocument::pdfTypeName()));
        int ours = 0;
        for (const auto &page : document.pages()) {
            for (const auto &imprint : annotationImprints(*page)) {
                const auto annotation = std::static_pointer_cast<KVPDFAnnotation>(imprint->pdfImprint());
                const QString wanted = expectedPathClass(annotation->subtype());
                if (wanted.isEmpty())
                    continue;
                ++ours;
                EXPECT_EQ(imprint->className(), wanted) << annotation->subtype().constData();
                EXPECT_GT(inked(drawnAlone(*imprint, page->bounds().size(), 2)), 0) << annotation->subtype().constData();
                if (wanted == QStringLiteral("JXFolivoDisplayOnlyStandIn")) {
                    EXPECT_TRUE(imprint->locked());
                    EXPECT_FALSE(selectsAt(*imprint, imprint->bounds().center()));
                }
            }
        }
        EXPECT_GT(ours, 0);
        const QString saved = dir.filePath(QFileInfo(path).fileName());
        QString error;
        ASSERT_TRUE(document.writeToURL(saved, JXFolivoDocument::pdfTypeName(), &error, false)) << error.toStdString();
        const QJsonArray after = annotationDictionaries(saved), before = annotationDictionaries(path);
        EXPECT_TRUE(sameJson(after, before)) << QJsonDocument(after).toJson().left(4000).constData() << "\n---\n"
                                             << QJsonDocument(before).toJson().left(4000).constData();
    }
}

// The share of the pixels inside `boxes` of `ours` that differ from `reference`: a pixel differs
// when no reference pixel next to it (or under it) is within 64 in every channel, since two
// rasterisers place an antialiased edge each a little differently.
double differingShare(const QImage &ours, const QImage &reference, const std::vector<QRect> &boxes)
{
    qint64 area = 0, differing = 0;
    for (const QRect &box : boxes) {
        area += qint64(box.width()) * box.height();
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x) {
                const QRgb mine = ours.pixel(x, y);
                bool near = false;
                for (int dy = -1; dy <= 1 && !near; ++dy)
                    for (int dx = -1; dx <= 1 && !near; ++dx) {
                        if (!reference.rect().contains(x + dx, y + dy))
                            continue;
                        const QRgb peer = reference.pixel(x + dx, y + dy);
                        near = std::abs(qRed(peer) - qRed(mine)) <= 64 && std::abs(qGreen(peer) - qGreen(mine)) <= 64
                               && std::abs(qBlue(peer) - qBlue(mine)) <= 64;
                    }
                differing += !near;
            }
    }
    return area ? double(differing) / double(area) : 0.0;
}

// Page 1 of `path` as the peer draws it at `dpi`, with or without its annotations, made in
// `dir`; `window` (pdftoppm's -x, -y, -W and -H with their values) cuts a part of it.
QImage peerPicture(const QString &path, double dpi, bool annotations, const QTemporaryDir &dir, const QStringList &window = {})
{
    const QString name = annotations ? QStringLiteral("with") : QStringLiteral("without");
    QStringList arguments{QStringLiteral("-r"), QString::number(dpi)};
    arguments << window << QStringLiteral("-png") << QStringLiteral("-singlefile");
    if (!annotations)
        arguments << QStringLiteral("-hide-annotations");
    arguments << path << dir.filePath(name);
    const ToolResult run = runTool(QStringLiteral("pdftoppm"), arguments);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    return QImage(dir.filePath(name + QStringLiteral(".png"))).convertToFormat(QImage::Format_RGB32);
}

// The share of the pixels inside the boxes of our path kinds (expectedPathClass) that differ
// from the peer's drawing of page 1 of `path` at `dpi`: our imprints are drawn over the peer's
// page without annotations. A pixel differs when no peer pixel next to it (or under it) is
// within 64 in every channel: two rasterisers place an antialiased edge each a little
// differently. -1 when nothing could be compared.
double shareDifferingFromThePeer(const QString &path, double dpi)
{
    const double scale = dpi / 72;
    QTemporaryDir dir;
    const QImage reference = peerPicture(path, dpi, true, dir);
    QImage ours = peerPicture(path, dpi, false, dir);
    if (reference.isNull() || ours.size() != reference.size())
        return -1;

    JXFolivoDocument document;
    if (!document.readFromFile(path, JXFolivoDocument::pdfTypeName()))
        return -1;
    JXFolivoPage &page = *document.pages()[0];
    QPainter painter(&ours);
    painter.translate(0, ours.height());
    painter.scale(scale, -scale);
    std::vector<QRect> boxes;
    for (const auto &imprint : annotationImprints(page)) {
        const auto annotation = std::static_pointer_cast<KVPDFAnnotation>(imprint->pdfImprint());
        if (expectedPathClass(annotation->subtype()).isEmpty())
            continue;
        imprint->drawIn(painter);
        const QRectF box = imprint->bounds();
        boxes.push_back(QRect(int(box.left() * scale), ours.height() - int(box.bottom() * scale), int(box.width() * scale) + 1,
                              int(box.height() * scale) + 1)
                            .intersected(ours.rect()));
    }
    painter.end();
    if (boxes.empty())
        return -1;
    return differingShare(ours, reference, boxes);
}

// Our imprints against the peer's page, at 144 dpi, inside the boxes of the annotations we draw.
TEST(JXFolivoAnnotationInkCorpus, DrawnAsThePeerDrawsThem)
{
    // Known differences, with what causes them:
    struct Row {
        const char *file;
        double limit;
        const char *why;
    } rows[] = {
        {"pdfjs/annotation-line.pdf", 0.01, ""},
        {"pdfjs/annotation-caret-ink.pdf", 0.01, ""},
        {"pdfjs/annotation-polyline-polygon.pdf", 0.01, ""},
        {"pdfjs/annotation-polyline-polygon-without-appearance.pdf", 0.01, ""},
        {"pdfjs/annotation-stamp.pdf", 0.01, ""},
        {"pdfjs/annotation-fileattachment.pdf", 0.03,
         "the attachment icon is 20 x 24 points of curved edges the two rasterisers antialias a little differently; "
         "about 1 % of its box"},
    };
    constexpr double dpi = 144;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.file);
        const QString path = corpusFile(row.file);
        if (!QFile::exists(path))
            GTEST_SKIP() << "no corpus";
        const double share = shareDifferingFromThePeer(path, dpi);
        ASSERT_GE(share, 0);
        std::printf("%s: %.2f %% of the annotations' area differs from the peer\n", row.file, 100 * share);
        EXPECT_LT(share, row.limit) << row.why;
    }
}

// ---- Shown but not edited ------------------------------------------------------------------------

namespace {

// A page of 612 x 792 with a caret (printing), a polyline (printing) and a file attachment that
// does not print, each with an appearance filling its box in red.
// Far zoomed in, only the part of a stored appearance the painter can change is rastered, and
// it lands where the peer draws that part of the page.
TEST(JXFolivoAnnotationInkCorpus, AFarZoomedInStampDrawsThePartInViewWhereThePeerDoes)
{
    const QString path = corpusFile("pdfjs/annotation-stamp.pdf");
    if (!QFile::exists(path))
        GTEST_SKIP() << "no corpus";
    // 1440 dpi: the stamp's 99 x 31 points are about 1980 x 620 pixels; the window shows 400 x 300
    // of them, 200 right of and 100 below its top-left corner.
    constexpr double dpi = 1440, scale = dpi / 72;
    JXFolivoDocument document;
    ASSERT_TRUE(document.readFromFile(path, JXFolivoDocument::pdfTypeName()));
    JXFolivoPage &page = *document.pages()[0];
    std::shared_ptr<JXFolivoImprint> stamp;
    for (const auto &imprint : annotationImprints(page))
        if (std::dynamic_pointer_cast<JXFolivoAnnotationStamp>(imprint))
            stamp = imprint;
    ASSERT_TRUE(stamp);
    const double pageHeight = page.bounds().height();
    const QRectF box = stamp->bounds();
    const int x = int(box.left() * scale) + 200, y = int((pageHeight - box.bottom()) * scale) + 100;
    QTemporaryDir dir;
    const QStringList window{QStringLiteral("-x"), QString::number(x),    QStringLiteral("-y"), QString::number(y),
                             QStringLiteral("-W"), QStringLiteral("400"), QStringLiteral("-H"), QStringLiteral("300")};
    const QImage reference = peerPicture(path, dpi, true, dir, window);
    QImage ours = peerPicture(path, dpi, false, dir, window);
    ASSERT_EQ(ours.size(), QSize(400, 300));
    ASSERT_EQ(reference.size(), ours.size());
    const QImage bare = ours.copy();
    QPainter painter(&ours);
    painter.translate(-x, -y);
    painter.translate(0, pageHeight * scale);
    painter.scale(scale, -scale);
    stamp->drawIn(painter);
    painter.end();
    const double share = differingShare(ours, reference, {ours.rect()});
    std::printf("annotation-stamp at %g dpi, a window of it: %.2f %% differs from the peer\n", dpi, 100 * share);
    EXPECT_LT(share, 0.01);
    EXPECT_NE(ours, bare) << "the stamp drawn at all";
}

QByteArray shownOnlyFixture()
{
    PdfBuilder b = PdfBuilder::withPages(1);
    b.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [10 0 R 11 0 R 12 0 R] >>");
    b.add(10, "<< /Type /Annot /Subtype /Caret /Rect [100 600 140 640] /F 4 /AP << /N 20 0 R >> >>");
    b.add(11, "<< /Type /Annot /Subtype /PolyLine /Rect [100 400 200 450] /Vertices [100 400 200 450] /F 4"
              " /AP << /N 20 0 R >> >>");
    b.add(12, "<< /Type /Annot /Subtype /FileAttachment /Rect [300 600 340 640] /F 0"
              " /FS << /Type /Filespec /F (a.txt) >> /AP << /N 20 0 R >> >>");
    b.add(20, formStream("0 0 10 10", "1 0 0 rg 0 0 10 10 re f"));
    return b.build();
}

} // namespace

TEST(JXFolivoDisplayOnlyStandIn, ShownOnScreenAndInTheSmallImagePrintedByItsFlagNeverSelectedOrMoved)
{
    JXFolivoDocument document;
    ASSERT_TRUE(document.readFromData(shownOnlyFixture(), JXFolivoDocument::pdfTypeName()));
    JXFolivoPage &page = *document.pages()[0];
    const auto shown = annotationImprints(page);
    ASSERT_EQ(shown.size(), 3u);
    for (const auto &imprint : shown) {
        SCOPED_TRACE(std::static_pointer_cast<KVPDFAnnotation>(imprint->pdfImprint())->subtype().constData());
        EXPECT_EQ(imprint->className(), QStringLiteral("JXFolivoDisplayOnlyStandIn"));
        EXPECT_TRUE(imprint->locked());
        EXPECT_FALSE(imprint->canResize());
        EXPECT_FALSE(selectsAt(*imprint, imprint->bounds().center()));
        EXPECT_EQ(at(drawnAlone(*imprint, page.bounds().size()), imprint->bounds().center()), qRgb(255, 0, 0));
    }
    // Nothing moves it.
    const QRectF read = std::static_pointer_cast<KVPDFAnnotation>(shown[0]->pdfImprint())->rect();
    shown[0]->transform(QTransform::fromTranslate(50, 50));
    shown[0]->setXPosition(300);
    EXPECT_EQ(std::static_pointer_cast<KVPDFAnnotation>(shown[0]->pdfImprint())->rect(), read);
    EXPECT_EQ(shown[0]->bounds(), read);

    // The page's small image shows them where the file puts them.
    page.computeCachedImage(612);
    const QImage small = page.cachedImageRep();
    ASSERT_EQ(small.width(), 612);
    EXPECT_TRUE(isRed(small.pixel(120, 792 - 620)));
    EXPECT_TRUE(isRed(small.pixel(150, 792 - 425)));

    // Printed by the Print flag: the attachment adds nothing to a printed page, the caret does.
    QTemporaryDir dir;
    auto printed = [&](JXFolivoImprint *imprint) {
        const QString path =
            dir.filePath(imprint ? imprint->className() + QString::number(quintptr(imprint)) : QStringLiteral("none"));
        {
            QPdfWriter writer(path);
            writer.setCreator(QStringLiteral("test"));
            QPainter painter(&writer);
            painter.fillRect(QRectF(0, 0, 1, 1), Qt::white);
            if (imprint)
                imprint->drawIn(painter);
        }
        return QFileInfo(path).size();
    };
    const qint64 blank = printed(nullptr);
    EXPECT_EQ(printed(shown[2].get()), blank);
    EXPECT_GT(printed(shown[1].get()), blank);
}

// A polyline without a stored look is drawn from its keys where and as the peer draws it: the
// open path through its vertices (never closed), in its width, colour and dash, and each kind of
// ending in the peer's size and place; on an upright and a turned page. Its endings lie along its
// first and last segments, filled with its interior colour, and are inside what it reports as
// drawn even where they pass its Rect.
TEST(JXFolivoDisplayOnlyStandIn, APolylineWithoutALookIsDrawnFromItsKeysAsThePeerDrawsIt)
{
    QTemporaryDir dir;
    for (int turn : {0, 90}) {
        SCOPED_TRACE(turn);
        PdfBuilder b = PdfBuilder::withPages(1);
        b.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Rotate " + QByteArray::number(turn)
                     + " /Annots [10 0 R 11 0 R] >>");
        b.add(10, "<< /Type /Annot /Subtype /PolyLine /Rect [20 20 180 180] /Vertices [30 30 70 160 130 50 170 170]"
                  " /C [1 0 0] /BS << /W 4 >> /F 4 >>");
        b.add(11, "<< /Type /Annot /Subtype /PolyLine /Rect [190 20 290 280] /Vertices [200 40 280 100 200 160 280 260]"
                  " /C [0 0.5 0] /Border [0 0 2 [6 3]] /F 4 >>");
        const QString path = writeFile(dir, QStringLiteral("polyline-%1.pdf").arg(turn), b.build());
        const double share = shareDifferingFromThePeer(path, 144);
        ASSERT_GE(share, 0);
        std::printf("polylines on a page turned %d: %.3f %% of their boxes differ from the peer\n", turn, 100 * share);
        EXPECT_LT(share, 0.01);

        // Every kind of ending, each polyline in a band of its own: what differs is the endings.
        PdfBuilder e = PdfBuilder::withPages(1);
        e.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 120] /Rotate " + QByteArray::number(turn)
                     + " /Annots [10 0 R 11 0 R 12 0 R 13 0 R 14 0 R] >>");
        const char *endings[] = {"/ClosedArrow /Square", "/Slash /RClosedArrow", "/OpenArrow /Circle", "/Butt /Diamond",
                                 "/ROpenArrow /ClosedArrow"};
        for (int i = 0; i < 5; ++i) {
            const int low = 10 + 20 * i, mid = low + 10;
            e.add(10 + i, QStringLiteral("<< /Type /Annot /Subtype /PolyLine /Rect [20 %1 180 %2] /Vertices [40 %3 100 %4 160 %3]"
                                         " /C [1 0 0] /IC [0 0 1] /BS << /W 1.5 >> /LE [%5] /F 4 >>")
                              .arg(low)
                              .arg(low + 20)
                              .arg(mid - 3)
                              .arg(mid + 3)
                              .arg(QLatin1String(endings[i]))
                              .toLatin1());
        }
        const double endingsShare =
            shareDifferingFromThePeer(writeFile(dir, QStringLiteral("endings-%1.pdf").arg(turn), e.build()), 144);
        ASSERT_GE(endingsShare, 0);
        std::printf("polyline endings on a page turned %d: %.3f %% of their boxes differ from the peer\n", turn,
                    100 * endingsShare);
        EXPECT_LT(endingsShare, 0.01);
    }

    PdfBuilder b = PdfBuilder::withPages(1, "/MediaBox [0 0 300 300] /Annots [10 0 R]");
    b.add(10, "<< /Type /Annot /Subtype /PolyLine /Rect [20 20 180 180] /Vertices [30 30 70 160 130 50 170 170]"
              " /C [1 0 0] /IC [0 0 1] /BS << /W 4 >> /LE [/ClosedArrow /Circle] /F 4 >>");
    JXFolivoDocument document;
    ASSERT_TRUE(document.readFromData(b.build(), JXFolivoDocument::pdfTypeName()));
    JXFolivoPage &page = *document.pages()[0];
    const auto shown = annotationImprints(page);
    ASSERT_EQ(shown.size(), 1u);
    const QImage drawn = drawnAlone(*shown[0], page.bounds().size(), 2);
    // Inside the arrow at the first vertex, along the first segment; the circle's centre, 12 points
    // (half of six widths) back along the last segment from the last vertex.
    EXPECT_EQ(at(drawn, QPointF(33.5, 41.5), 2), qRgb(0, 0, 255));
    const QPointF centre = QPointF(170, 170) - QPointF(40, 120) * (12 / std::hypot(40.0, 120.0));
    EXPECT_EQ(at(drawn, centre, 2), qRgb(0, 0, 255));
    EXPECT_EQ(at(drawn, centre + QPointF(0, 13), 2), qRgb(255, 0, 0)) << "the circle's edge";
    EXPECT_TRUE(shown[0]->drawnBounds().contains(QRectF(centre - QPointF(14, 14), QSizeF(28, 28)))) << "the circle passes the Rect";
    // The path is open: nothing between the last and the first vertex.
    EXPECT_EQ(at(drawn, QPointF(150, 150), 2), qRgb(255, 255, 255));
}

namespace {

QString lookFixture(const char *name) { return testDataDir() + QStringLiteral("/looks/") + QLatin1String(name); }

bool withinColour(QRgb pixel, QRgb expected, int tolerance)
{
    return std::abs(qRed(pixel) - qRed(expected)) <= tolerance && std::abs(qGreen(pixel) - qGreen(expected)) <= tolerance
           && std::abs(qBlue(pixel) - qBlue(expected)) <= tolerance;
}

std::string rgbText(QRgb pixel) { return QStringLiteral("(%1, %2, %3)").arg(qRed(pixel)).arg(qGreen(pixel)).arg(qBlue(pixel)).toStdString(); }

} // namespace

// Every kind whose look we draw from its keys is painted at its CA once: the stroke and fill
// where the peer draws them, at the peer's colours. A stored look is faded by CA once too (the
// peer leaves it unfaded; readers that fade by CA, as the standard asks, show it so).
TEST(JXFolivoAnnotationFromKeys, ShapesDrawnFromTheirKeysFadeByTheirOpacityOnce)
{
    KVPDFServices::Installer services{imagerServices()};
    auto document = documentFromFile(lookFixture("faded-shapes.pdf"));
    ASSERT_TRUE(document);
    JXFolivoPage &page = *document->pages()[0];
    constexpr double kScale = 2;
    const QImage ours = drawnPage(page, QSize(800, 600), kScale).convertToFormat(QImage::Format_RGB32);
    const QImage peer = peerRaster(lookFixture("faded-shapes.pdf"), 1, 72 * kScale);
    ASSERT_EQ(peer.size(), ours.size());
    const QRgb kFadedRed = qRgb(255, 179, 179);
    struct Row {
        const char *name;
        QPointF at; // page points, y up
        bool peerDrawsIt;
        QRgb expected; // when the peer does not
    };
    const Row rows[] = {
        {"polyline", {45, 240}, true, 0},
        {"polygon", {170, 240}, true, 0},
        {"ink", {320, 240}, true, 0},
        {"line", {70, 140}, true, 0},
        {"square's border", {141.5, 140}, true, 0},
        {"square's interior", {190, 140}, true, 0},
        {"circle's border", {261.5, 140}, true, 0},
        {"circle's interior", {320, 140}, true, 0},
        {"free text's background", {70, 50}, true, 0},
        {"square with a stored look", {190, 50}, false, kFadedRed},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QRgb shown = at(ours, row.at, kScale);
        const QRgb expected = row.peerDrawsIt ? at(peer, row.at, kScale) : row.expected;
        EXPECT_TRUE(withinColour(shown, expected, 24)) << "ours " << rgbText(shown) << ", expected " << rgbText(expected);
        // Faded, not gone: no channel lighter than a 0.3 coat of it leaves.
        EXPECT_FALSE(withinColour(shown, qRgb(255, 255, 255), 24)) << rgbText(shown);
    }
}

namespace {

// The darkest channel over `region` (page points, y up) of a page drawn at `scale`.
int darkestChannelIn(const QImage &image, const QRectF &region, double scale)
{
    const QRect pixels =
        QRectF(region.left() * scale, image.height() - region.bottom() * scale, region.width() * scale, region.height() * scale)
            .toAlignedRect()
        & image.rect();
    int darkest = 255;
    for (int y = pixels.top(); y <= pixels.bottom(); ++y)
        for (int x = pixels.left(); x <= pixels.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            darkest = std::min({darkest, qRed(p), qGreen(p), qBlue(p)});
        }
    return darkest;
}

// Each look drawn from its keys faded at CA 0.3 is one group: where a border lies over its
// fill, or an arrow's outline over its interior, the top part shows alone, one coat of 0.3
// (every channel at least 179). Faded part by part, the two coats stack (a channel near 125).
void expectOneCoat(const QImage &drawn, const char *who)
{
    struct Row {
        const char *name;
        QRectF region;
    };
    const Row rows[] = {
        {"polygon", {140, 200, 100, 80}}, {"ink", {260, 200, 120, 80}},     {"square", {140, 110, 100, 60}},
        {"circle", {260, 110, 120, 60}},  {"free text", {20, 20, 100, 60}}, {"line with a closed arrow", {260, 20, 120, 60}},
    };
    for (const Row &row : rows)
        EXPECT_GE(darkestChannelIn(drawn, row.region, 2), 179 - 12) << who << ": " << row.name;
}

} // namespace

// Every look drawn from the keys is faded by its CA as one group, in the window, in print and
// in the appearance a changed shape is saved with, as the peer composites it.
TEST(JXFolivoAnnotationFromKeys, AFadedLookIsOneGroupInTheViewThePrintAndTheSavedFile)
{
    KVPDFServices::Installer services{imagerServices()};
    QTemporaryDir dir;
    auto document = documentFromFile(lookFixture("faded-shapes.pdf"));
    ASSERT_TRUE(document);
    JXFolivoPage &page = *document->pages()[0];
    expectOneCoat(peerRaster(lookFixture("faded-shapes.pdf"), 1, 144), "the peer, from the fixture");
    expectOneCoat(drawnPage(page, QSize(800, 600), 2).convertToFormat(QImage::Format_RGB32), "the view");

    QString error;
    const QByteArray printed = JXFolivoPrintJob::regionData(page, page.bounds(), &error);
    ASSERT_FALSE(printed.isEmpty()) << error.toStdString();
    expectOneCoat(peerRaster(writeFile(dir, QStringLiteral("printed.pdf"), printed), 1, 144), "the print");

    // A changed shape is saved with a look of ours, drawn opaque and faded as a whole.
    for (const auto &imprint : annotationImprints(page))
        if (auto shape = std::dynamic_pointer_cast<JXFolivoAnnotationShape>(imprint))
            shape->setStrokeWidthF(8);
    const QString saved = dir.filePath(QStringLiteral("saved.pdf"));
    ASSERT_TRUE(document->writeToURL(saved, JXFolivoDocument::pdfTypeName(), &error, false)) << error.toStdString();
    expectOneCoat(peerRaster(saved, 1, 144), "the peer, from the saved file");
    QFile file(saved);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    JXFolivoDocument reopened;
    ASSERT_TRUE(reopened.readFromData(file.readAll(), JXFolivoDocument::pdfTypeName()));
    expectOneCoat(drawnPage(*reopened.pages()[0], QSize(800, 600), 2).convertToFormat(QImage::Format_RGB32), "the reopened file");
}

namespace {

// Pixels inside the free text's border where its black text lies over its red background:
// less red than the faded background alone.
int textPixelsInTheFadedBox(const QImage &drawn)
{
    const QRect inside = QRectF(2 * 30, drawn.height() - 2 * 70, 2 * 80, 2 * 40).toAlignedRect();
    int text = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            text += qRed(drawn.pixel(x, y)) < 215;
    return text;
}

} // namespace

// A free text edited in the window is faded by its CA as a whole, its text and border with its
// background (its text the DS's black), while it is drawn here, in the look it is saved with as the peer draws that, and
// reopened: one coat of 0.3 everywhere, the text there but never at full strength.
TEST(JXFolivoAnnotationFromKeys, AnEditedFreeTextFadesItsTextAndBorderWithItsBackground)
{
    KVPDFServices::Installer services{imagerServices()};
    QTemporaryDir dir;
    auto document = documentFromFile(lookFixture("faded-shapes.pdf"));
    ASSERT_TRUE(document);
    JXFolivoPage &page = *document->pages()[0];
    std::shared_ptr<JXFolivoAnnotationFreeText> box;
    for (const auto &imprint : annotationImprints(page))
        if (auto found = std::dynamic_pointer_cast<JXFolivoAnnotationFreeText>(imprint))
            box = found;
    ASSERT_TRUE(box);
    {
        QTextCursor cursor(&box->textStorage());
        cursor.select(QTextCursor::Document);
        cursor.insertText(QStringLiteral("MMMM"));
    }
    box->rerenderImprint();
    ASSERT_TRUE(box->updated());
    const QRectF whole(20, 20, 100, 60);
    const QImage shown = drawnPage(page, QSize(800, 600), 2).convertToFormat(QImage::Format_RGB32);
    EXPECT_GE(darkestChannelIn(shown, whole, 2), 179 - 12) << "the view";
    EXPECT_GT(textPixelsInTheFadedBox(shown), 20) << "the view";

    const QString saved = dir.filePath(QStringLiteral("saved.pdf"));
    QString error;
    ASSERT_TRUE(document->writeToURL(saved, JXFolivoDocument::pdfTypeName(), &error, false)) << error.toStdString();
    const QImage peer = peerRaster(saved, 1, 144);
    EXPECT_GE(darkestChannelIn(peer, whole, 2), 179 - 12) << "the peer, from the saved file";
    EXPECT_GT(textPixelsInTheFadedBox(peer), 20) << "the peer, from the saved file";

    QFile file(saved);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    JXFolivoDocument reopened;
    ASSERT_TRUE(reopened.readFromData(file.readAll(), JXFolivoDocument::pdfTypeName()));
    const QImage again = drawnPage(*reopened.pages()[0], QSize(800, 600), 2).convertToFormat(QImage::Format_RGB32);
    EXPECT_GE(darkestChannelIn(again, whole, 2), 179 - 12) << "the reopened file";
    EXPECT_GT(textPixelsInTheFadedBox(again), 20) << "the reopened file";
    for (const auto &imprint : annotationImprints(*reopened.pages()[0])) {
        if (auto read = std::dynamic_pointer_cast<JXFolivoAnnotationFreeText>(imprint))
            EXPECT_NEAR(read->freeText()->alpha(), 0.3, 0.01) << "the opacity is read back";
    }
}

namespace {

// Where the thick borders of tests/data/looks/corner-joins.pdf meet: a mitred corner covers
// each point with its border's colour; a bevelled one leaves the free text's and the square's
// background, or the page beyond the polyline's turn.
void expectMitredCorners(const QImage &drawn, const char *who)
{
    struct Row {
        const char *name;
        QPointF at; // page points, y up, drawn at twice their size
        QRgb border;
    };
    const Row rows[] = {
        {"free text, lower left", {20.6, 20.6}, qRgb(0, 0, 255)},
        {"free text, upper right", {139.4, 99.4}, qRgb(0, 0, 255)},
        {"beyond the free text's corner", {19.4, 19.4}, qRgb(255, 255, 255)},
        {"square, lower left", {180.6, 20.6}, qRgb(255, 0, 0)},
        {"square, upper right", {299.4, 99.4}, qRgb(255, 0, 0)},
        // Four fifths of the way out to the tip of the polyline's 15-degree turn at (200, 150),
        // 7.7 widths away along its bisector: inside the miter, beyond any bevel.
        {"polyline's turn", {223.8, 146.9}, qRgb(0, 0, 255)},
    };
    for (const Row &row : rows) {
        const QRgb shown = at(drawn, row.at, 2);
        EXPECT_TRUE(withinColour(shown, row.border, 40)) << who << ", " << row.name << ": " << rgbText(shown);
    }
}

} // namespace

// Borders drawn from the keys join as PDF joins when nothing says otherwise: mitred up to a
// limit of 10 widths, in the window, in print, in the looks a saved file carries and when that
// file is read again, as the peer draws the keys.
TEST(JXFolivoAnnotationFromKeys, BordersMeetInMitredCornersInTheViewThePrintAndTheSavedFile)
{
    KVPDFServices::Installer services{imagerServices()};
    QTemporaryDir dir;
    auto document = documentFromFile(lookFixture("corner-joins.pdf"));
    ASSERT_TRUE(document);
    JXFolivoPage &page = *document->pages()[0];
    expectMitredCorners(peerRaster(lookFixture("corner-joins.pdf"), 1, 144), "the peer, from the fixture");
    expectMitredCorners(drawnPage(page, QSize(800, 600), 2).convertToFormat(QImage::Format_RGB32), "the view");

    QString error;
    const QByteArray printed = JXFolivoPrintJob::regionData(page, page.bounds(), &error);
    ASSERT_FALSE(printed.isEmpty()) << error.toStdString();
    expectMitredCorners(peerRaster(writeFile(dir, QStringLiteral("printed.pdf"), printed), 1, 144), "the print");

    // While the free text is edited its border stays, mitred, around the live text.
    {
        auto edited = documentFromFile(lookFixture("corner-joins.pdf"));
        ASSERT_TRUE(edited);
        JXFolivoPage &editedPage = *edited->pages()[0];
        JXStandInEditorHost host;
        for (const auto &imprint : annotationImprints(editedPage)) {
            if (auto box = std::dynamic_pointer_cast<JXFolivoAnnotationFreeText>(imprint)) {
                const QPointF centre = box->bounds().center();
                box->assignViews(&host, &centre, 1, 0);
                ASSERT_TRUE(box->isEditing());
            }
        }
        expectMitredCorners(drawnPage(editedPage, QSize(800, 600), 2).convertToFormat(QImage::Format_RGB32),
                            "the view while the free text is edited");
    }

    // Changed, the square and the free text are saved with looks of ours; the polyline without
    // one, for readers to draw from its keys.
    for (const auto &imprint : annotationImprints(page)) {
        if (auto square = std::dynamic_pointer_cast<JXFolivoAnnotationShape>(imprint))
            square->setStrokeWidthF(6);
        if (auto box = std::dynamic_pointer_cast<JXFolivoAnnotationFreeText>(imprint)) {
            QTextCursor cursor(&box->textStorage());
            cursor.insertText(QStringLiteral("M"));
            box->rerenderImprint();
        }
    }
    const QString saved = dir.filePath(QStringLiteral("saved.pdf"));
    ASSERT_TRUE(document->writeToURL(saved, JXFolivoDocument::pdfTypeName(), &error, false)) << error.toStdString();
    expectMitredCorners(peerRaster(saved, 1, 144), "the peer, from the saved file");
    QFile file(saved);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    JXFolivoDocument reopened;
    ASSERT_TRUE(reopened.readFromData(file.readAll(), JXFolivoDocument::pdfTypeName()));
    expectMitredCorners(drawnPage(*reopened.pages()[0], QSize(800, 600), 2).convertToFormat(QImage::Format_RGB32),
                        "the reopened file");
}
