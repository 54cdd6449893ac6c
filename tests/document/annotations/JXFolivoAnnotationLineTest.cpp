// Line annotations: the ending geometry as numbers and as golden images, reading without
// writing, L kept in PDF space on a cropped page, the colour rules, and the appearance shown
// only while the points lie on L.
#include "JXFolivoAnnotationLine.h"

#include "JXCollector.h"
#include "JXFolivoDocument.h"
#include "JXFolivoPage.h"
#include "KVPDFAnnotationLine.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFPage.h"
#include "support/AnnotationTestSupport.h"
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
#include <QLineF>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

// A page of 612 x 792 cropped to [36 36 576 756] with three lines, in PDF space:
//   10: (136, 136) to (236, 186), blue, width 2, with an appearance drawing it;
//   11: (136, 336) to (336, 336), blue, a Circle and a ClosedArrow, red interior, CA 0.5,
//       width 2 dashed [3], no appearance;
//   12: an appearance and an empty Rect (as a QDF file may hold), L (136, 536) to (236, 536).
QByteArray linesFixture()
{
    PdfBuilder b = PdfBuilder::withPages(1);
    b.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /CropBox [36 36 576 756]"
             " /Annots [10 0 R 11 0 R 12 0 R] >>");
    b.add(10, "<< /Type /Annot /Subtype /Line /Rect [130 130 242 192] /L [136 136 236 186] /C [0 0 1]"
              " /BS << /W 2 >> /F 4 /AP << /N 20 0 R >> >>");
    const QByteArray drawing = "0 0 1 RG 2 w 136 136 m 236 186 l S";
    b.add(20, "<< /Type /XObject /Subtype /Form /BBox [130 130 242 192] /Length " + QByteArray::number(drawing.size())
                  + " >>\nstream\n" + drawing + "\nendstream");
    b.add(11, "<< /Type /Annot /Subtype /Line /Rect [100 300 400 400] /L [136 336 336 336] /LE [/Circle /ClosedArrow]"
              " /C [0 0 1] /IC [1 0 0] /CA 0.5 /BS << /W 2 /S /D /D [3] >> /F 4 >>");
    b.add(12, "<< /Type /Annot /Subtype /Line /Rect [0 0 0 0] /L [136 536 236 536] /C [0 0 1] /F 4"
              " /AP << /N 21 0 R >> >>");
    const QByteArray flat = "0 0 1 RG 136 536 m 236 536 l S";
    b.add(21, "<< /Type /XObject /Subtype /Form /BBox [130 530 242 542] /Length " + QByteArray::number(flat.size())
                  + " >>\nstream\n" + flat + "\nendstream");
    return b.build();
}

std::shared_ptr<JXFolivoAnnotationLine> lineAt(JXFolivoPage &page, size_t index)
{
    const auto imprints = annotationImprints(page);
    return index < imprints.size() ? std::dynamic_pointer_cast<JXFolivoAnnotationLine>(imprints[index]) : nullptr;
}

// The first annotation of page 1 as the probe reports it.
QJsonObject probedAnnotation(const QString &path, int index = 0)
{
    const ToolResult probe = runTool(FOLIVO_KVPROBE, {QStringLiteral("annots"), path});
    EXPECT_EQ(probe.exitCode, 0) << probe.err.toStdString();
    return QJsonDocument::fromJson(probe.out)
        .object()
        .value(QStringLiteral("pages"))
        .toArray()
        .at(0)
        .toArray()
        .at(index)
        .toObject();
}

QJsonArray jsonNumbers(std::initializer_list<double> values)
{
    QJsonArray array;
    for (double value : values)
        array.append(value);
    return array;
}

// The direction of `v` in degrees in [0, 360), counter-clockwise with y up.
double degrees(QPointF v)
{
    const double angle = std::atan2(v.y(), v.x()) * 180 / M_PI;
    return angle < 0 ? angle + 360 : angle;
}

const char *const kEndings[] = {"None",        "Square", "Circle",     "Diamond",      "OpenArrow",
                                "ClosedArrow", "Butt",   "ROpenArrow", "RClosedArrow", "Slash"};

} // namespace

// ---- Ending geometry ------------------------------------------------------------------------------

TEST(JXFolivoAnnotationLineParts, EndingsAsNumbers)
{
    using Parts = JXFolivoAnnotationLine::Parts;
    // Width 2: s = 6, A = 18.
    const float w = 2;
    // A right-to-left OpenArrow at the start: the tip at P pointing right, both sides running
    // back to the left of P at 30 degrees to the line, 9w long.
    {
        const QPointF p(200, 100), q(100, 100);
        const Parts parts = JXFolivoAnnotationLine::lineParts(p, q, w, QStringLiteral("OpenArrow"), QStringLiteral("None"));
        EXPECT_FALSE(parts.endings) << "no ending path for an open arrow and None";
        ASSERT_EQ(parts.line.elementCount(), 5);
        const QPointF side1 = parts.line.elementAt(2), tip = parts.line.elementAt(3), side2 = parts.line.elementAt(4);
        EXPECT_EQ(tip, p);
        EXPECT_NEAR(QLineF(tip, side1).length(), 9 * w, 1e-4);
        EXPECT_NEAR(QLineF(tip, side2).length(), 9 * w, 1e-4);
        EXPECT_LT(side1.x(), p.x());
        EXPECT_LT(side2.x(), p.x());
        // y up: the line runs at 180 degrees, its sides at 150 and 210.
        EXPECT_NEAR(degrees(side1 - tip), 150, 1e-3);
        EXPECT_NEAR(degrees(side2 - tip), 210, 1e-3);
    }
    // Butts on a vertical line pointing up: horizontal, 6w long, centred on the end points.
    {
        const QPointF p(100, 100), q(100, 200);
        const Parts parts = JXFolivoAnnotationLine::lineParts(p, q, w, QStringLiteral("Butt"), QStringLiteral("Butt"));
        ASSERT_EQ(parts.line.elementCount(), 6);
        for (int i : {2, 4}) {
            const QLineF butt(parts.line.elementAt(i), parts.line.elementAt(i + 1));
            EXPECT_NEAR(butt.length(), 6 * w, 1e-4);
            EXPECT_NEAR(butt.dy(), 0, 1e-4);
            EXPECT_NEAR(butt.center().x(), 100, 1e-4);
            EXPECT_NEAR(butt.center().y(), i == 2 ? 100 : 200, 1e-4);
        }
        // A non-None end ending always gives an ending path, possibly empty.
        ASSERT_TRUE(parts.endings);
        EXPECT_TRUE(parts.endings->isEmpty());
    }
    // Slashes: 18w long, through the end point, at 117 degrees to the line.
    {
        const QPointF p(100, 100), q(300, 100);
        const Parts parts = JXFolivoAnnotationLine::lineParts(p, q, w, QStringLiteral("Slash"), QStringLiteral("None"));
        ASSERT_EQ(parts.line.elementCount(), 4);
        const QLineF slash(parts.line.elementAt(2), parts.line.elementAt(3));
        EXPECT_NEAR(slash.length(), 18 * w, 1e-4);
        EXPECT_NEAR(slash.center().x(), p.x(), 1e-4);
        EXPECT_NEAR(slash.center().y(), p.y(), 1e-4);
        // Along -117 degrees from the line (the line runs at 0): 243, or 63 as the same line.
        EXPECT_NEAR(std::fmod(degrees(slash.p2() - slash.p1()), 180.0), 63, 1e-3);
    }
    // Squares, circles and diamonds are 6w across, in the ending path; closed arrows too; a
    // name nobody knows draws nothing.
    struct Row {
        const char *name;
        bool inEndings;
        QSizeF across;
    } rows[] = {
        {"Square", true, {12, 12}},          {"Circle", true, {12, 12}},           {"Diamond", true, {12, 12}},
        {"ClosedArrow", true, {15.588, 18}}, {"RClosedArrow", true, {15.588, 18}}, {"Foo", false, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const Parts parts = JXFolivoAnnotationLine::lineParts(QPointF(100, 100), QPointF(300, 100), w,
                                                              QString::fromLatin1(row.name), QStringLiteral("None"));
        EXPECT_EQ(parts.line.elementCount(), 2);
        ASSERT_EQ(bool(parts.endings), row.inEndings);
        if (row.inEndings) {
            EXPECT_NEAR(parts.endings->boundingRect().width(), row.across.width(), 1e-3);
            EXPECT_NEAR(parts.endings->boundingRect().height(), row.across.height(), 1e-3);
        }
    }
    // None at both ends: only the segment.
    const Parts plain =
        JXFolivoAnnotationLine::lineParts(QPointF(0, 0), QPointF(10, 0), w, QStringLiteral("None"), QStringLiteral("None"));
    EXPECT_EQ(plain.line.elementCount(), 2);
    EXPECT_FALSE(plain.endings);
}

namespace {

// The ending `name` at both ends of a line from (20, 30) to (100, 30), width 2, blue on
// yellow, at 300 ppi, on white.
QImage endingImage(const QString &name)
{
    constexpr double scale = 300.0 / 72.0;
    QImage image(int(120 * scale), int(60 * scale), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.translate(0, image.height());
    painter.scale(scale, -scale);
    const auto parts = JXFolivoAnnotationLine::lineParts(QPointF(20, 30), QPointF(100, 30), 2, name, name);
    JXFolivoAnnotationLine::drawLineParts(painter, parts, QColor(0, 0, 255), QColor(255, 255, 0), 2, {});
    return image;
}

} // namespace

// The ten endings drawn at width 2 and 300 ppi against tests/data/golden/line-ending-NAME.png,
// within 1 % mean difference; with FOLIVO_UPDATE_GOLDEN set the drawing becomes the golden image.
TEST(JXFolivoAnnotationLineParts, TheTenEndingsMatchTheirGoldenImages)
{
    for (const char *ending : kEndings) {
        SCOPED_TRACE(ending);
        const QString name = QString::fromLatin1(ending);
        const QImage drawn = endingImage(name);
        const QString path = testDataDir() + QStringLiteral("/golden/line-ending-") + name + QStringLiteral(".png");
        if (qEnvironmentVariableIsSet("FOLIVO_UPDATE_GOLDEN"))
            ASSERT_TRUE(drawn.save(path));
        const QImage golden(path);
        ASSERT_FALSE(golden.isNull()) << path.toStdString();
        ASSERT_EQ(golden.size(), drawn.size());
        EXPECT_LT(meanDifference(drawn, golden, 0), 0.01 * 255);
    }
}

TEST(JXFolivoAnnotationLineParts, ClosedEndingsFillWithTheInteriorColourAndWidthZeroDrawsNothing)
{
    constexpr double scale = 4;
    auto draw = [&](const QColor &fill, double width, const QString &ending) {
        QImage image(int(120 * scale), int(60 * scale), QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.translate(0, image.height());
        painter.scale(scale, -scale);
        const auto parts =
            JXFolivoAnnotationLine::lineParts(QPointF(20, 30), QPointF(100, 30), float(width), QStringLiteral("None"), ending);
        JXFolivoAnnotationLine::drawLineParts(painter, parts, QColor(0, 0, 255), fill, width, {});
        return image;
    };
    // Inside the arrowhead at (100, 30), pointing right: 9w long, so around (93, 30) lies inside.
    const QImage filled = draw(QColor(255, 0, 0), 2, QStringLiteral("ClosedArrow"));
    EXPECT_EQ(at(filled, {92, 31.5}, scale), qRgb(255, 0, 0));
    const QImage outlined = draw(QColor(), 2, QStringLiteral("ClosedArrow"));
    EXPECT_EQ(at(outlined, {92, 31.5}, scale), qRgb(255, 255, 255));
    EXPECT_EQ(at(outlined, {60, 30}, scale), qRgb(0, 0, 255));
    // Width 0: neither the line nor its endings.
    EXPECT_EQ(inked(draw(QColor(255, 0, 0), 0, QStringLiteral("Circle"))), 0);

    // A dash of lengths that are all 0 (or one below 0) makes no dash: drawn solid.
    for (const std::vector<double> &dash : {std::vector<double>{0, 0}, std::vector<double>{3, -1}}) {
        QImage image(int(120 * scale), int(60 * scale), QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.translate(0, image.height());
        painter.scale(scale, -scale);
        const auto parts = JXFolivoAnnotationLine::lineParts(QPointF(20, 30), QPointF(100, 30), 2, QStringLiteral("None"),
                                                             QStringLiteral("None"));
        JXFolivoAnnotationLine::drawLineParts(painter, parts, QColor(0, 0, 255), QColor(), 2, dash);
        painter.end();
        for (double x = 25; x < 95; x += 0.5)
            EXPECT_EQ(at(image, {x, 30}, scale), qRgb(0, 0, 255)) << x;
    }
}

// ---- The imprint over a file's lines -----------------------------------------------------------

TEST(JXFolivoAnnotationLine, ReadingTakesPointsAndColoursFromTheKeysAndWritesNothing)
{
    QTemporaryDir dir;
    const QString source = writeFile(dir, QStringLiteral("lines.pdf"), linesFixture());
    JXFolivoDocument document;
    ASSERT_TRUE(document.readFromFile(source, JXFolivoDocument::pdfTypeName()));
    JXFolivoPage &page = *document.pages()[0];
    auto drawn = lineAt(page, 0), styled = lineAt(page, 1), flat = lineAt(page, 2);
    ASSERT_TRUE(drawn && styled && flat);
    EXPECT_EQ(drawn->className(), QStringLiteral("JXFolivoAnnotationLine"));
    EXPECT_TRUE(drawn->description().startsWith(QStringLiteral("markup ")));
    // Page coordinates: L less the crop origin.
    ASSERT_EQ(drawn->nControlPoints(), 2);
    EXPECT_EQ(drawn->controlPoints()[0], QPointF(100, 100));
    EXPECT_EQ(drawn->controlPoints()[1], QPointF(200, 150));
    EXPECT_EQ(drawn->x2(), 200);
    EXPECT_EQ(drawn->y2(), 150);
    EXPECT_EQ(drawn->xPosition(), 100);
    EXPECT_FALSE(drawn->canBeCachedForScreen());
    EXPECT_TRUE(drawn->showsStoredAppearance());
    EXPECT_EQ(drawn->drawnBounds(), QRectF(94, 94, 112, 62));

    EXPECT_EQ(styled->strokeEndpoints(), (QStringList{QStringLiteral("Circle"), QStringLiteral("ClosedArrow")}));
    EXPECT_NEAR(styled->color().alphaF(), 0.5, 0.01);
    EXPECT_NEAR(styled->fillColor().alphaF(), 0.5, 0.01);
    EXPECT_EQ(styled->fillColor().red(), 255);
    EXPECT_EQ(styled->strokeWidthF(), 2);
    // A stored one-length dash reads as PDF means it, [3 3], and draws so: gaps along the line.
    EXPECT_EQ(styled->patternArray(), (QList<qreal>{3, 3}));
    auto gapsAlong = [&](JXFolivoImprint &imprint) {
        const QImage image = drawnAlone(imprint, page.bounds().size(), 4);
        int gaps = 0;
        for (double x = 120; x < 250; x += 0.25)
            gaps += at(image, {x, 300}, 4) == qRgb(255, 255, 255);
        return gaps;
    };
    EXPECT_GT(gapsAlong(*styled), 200);
    EXPECT_LT(gapsAlong(*styled), 320);
    // Without appearance: the segment grown by 9w + 1 on every side.
    EXPECT_EQ(styled->drawnBounds(), QRectF(100 - 19, 300 - 19, 200 + 38, 38));

    // No width or height of its own.
    EXPECT_EQ(styled->width(), 0);
    EXPECT_EQ(styled->height(), 0);
    styled->setWidth(50);
    styled->setHeight(50);
    EXPECT_EQ(styled->controlPoints()[1], QPointF(300, 300));

    // A copy has its own engine line with the colours, its L as the page shows it (less the
    // crop origin) until it joins a page, which puts it back into its own space.
    auto twin = std::dynamic_pointer_cast<JXFolivoAnnotationLine>(styled->copy());
    ASSERT_TRUE(twin);
    EXPECT_NE(twin->line(), styled->line());
    EXPECT_EQ(twin->line()->points(), (std::array<QPointF, 2>{QPointF(100, 300), QPointF(300, 300)}));
    EXPECT_EQ(twin->controlPoints()[0], QPointF(100, 300));
    EXPECT_EQ(twin->fillColor(), styled->fillColor());
    // A one-length dash set here is reported empty, yet draws as [d d].
    twin->setPatternArray({3});
    EXPECT_TRUE(twin->patternArray().isEmpty());
    EXPECT_EQ(twin->line()->strokePatternCount(), 1);
    EXPECT_GT(gapsAlong(*twin), 200);
    EXPECT_LT(gapsAlong(*twin), 320);

    const QString saved = dir.filePath(QStringLiteral("saved.pdf"));
    QString error;
    ASSERT_TRUE(document.writeToURL(saved, JXFolivoDocument::pdfTypeName(), &error, false)) << error.toStdString();
    const QJsonArray after = annotationDictionaries(saved), before = annotationDictionaries(source);
    EXPECT_TRUE(sameJson(after, before)) << QJsonDocument(after).toJson().constData();
}

TEST(JXFolivoAnnotationLine, ANewLineOnACroppedPageIsStoredInPDFSpaceAndThePeerDrawsItThere)
{
    QTemporaryDir dir;
    JXFolivoDocument document;
    ASSERT_TRUE(document.readFromData(linesFixture(), JXFolivoDocument::pdfTypeName()));
    JXFolivoPage &page = *document.pages()[0];
    auto line = JXFolivoAnnotationLine::markupWithRect(QRectF(100, 100, 100, 50), &page);
    page.insertImprint(line, page.imprints().size());
    line->setBeingCreated(true);
    line->setLineControlPointsOrigin(QPointF(100, 100), QPointF(200, 150));
    line->setColor(QColor(255, 0, 0));
    line->setStrokeWidthF(3);
    line->setStrokeEndpoints({QStringLiteral("OpenArrow"), QStringLiteral("None")});
    line->setBeingCreated(false);
    EXPECT_EQ(line->line()->points()[0], QPointF(136, 136));
    EXPECT_EQ(line->line()->points()[1], QPointF(236, 186));
    // The Rect covers the arrowheads: the segment grown by 9w + 1.
    EXPECT_EQ(line->drawnBounds(), QRectF(100 - 28, 100 - 28, 100 + 56, 50 + 56));

    const QString saved = dir.filePath(QStringLiteral("new-line.pdf"));
    QString error;
    ASSERT_TRUE(document.writeToURL(saved, JXFolivoDocument::pdfTypeName(), &error, false)) << error.toStdString();
    const QJsonObject entry = probedAnnotation(saved, 3);
    EXPECT_EQ(entry.value(QStringLiteral("subtype")).toString(), QStringLiteral("Line"));
    EXPECT_TRUE(sameJson(entry.value(QStringLiteral("L")), jsonNumbers({136, 136, 236, 186})))
        << QJsonDocument(entry).toJson().constData();
    EXPECT_EQ(entry.value(QStringLiteral("LE")).toArray(), (QJsonArray{QStringLiteral("/OpenArrow"), QStringLiteral("/None")}));
    EXPECT_EQ(entry.value(QStringLiteral("BS")).toObject().value(QStringLiteral("/W")).toDouble(), 3);
    EXPECT_TRUE(sameJson(entry.value(QStringLiteral("C")), jsonNumbers({1, 0, 0})));
    EXPECT_FALSE(entry.contains(QStringLiteral("CA")));

    // The peer draws it there: red along the segment in PDF space, nothing red off it.
    const ToolResult peer =
        runTool(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-png"),
                                             QStringLiteral("-singlefile"), saved, dir.filePath(QStringLiteral("peer"))});
    ASSERT_EQ(peer.exitCode, 0);
    const QImage rendered = QImage(dir.filePath(QStringLiteral("peer.png"))).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(rendered.size(), QSize(612, 792));
    auto redNear = [&](QPointF pdf) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (isRed(rendered.pixel(int(pdf.x()) + dx, 792 - int(pdf.y()) + dy)))
                    return true;
        return false;
    };
    for (double t : {0.2, 0.5, 0.8})
        EXPECT_TRUE(redNear(QPointF(136 + 100 * t, 136 + 50 * t))) << t;
    EXPECT_FALSE(redNear(QPointF(100 + 100 * 0.5, 100 + 50 * 0.5)));
}

TEST(JXFolivoAnnotationLine, MovingTheEndPointsWritesLOnceAndASaveKeepsIt)
{
    QTemporaryDir dir;
    JXFolivoDocument document;
    ASSERT_TRUE(document.readFromData(linesFixture(), JXFolivoDocument::pdfTypeName()));
    JXFolivoPage &page = *document.pages()[0];
    auto line = lineAt(page, 1);
    ASSERT_TRUE(line);
    // As the handle drag will: the end point moves, L follows.
    line->translateViaControlPoint(1, QSizeF(20, 40));
    EXPECT_EQ(line->line()->points()[1], QPointF(356, 376));
    line->setX2(320);
    line->setY2(310);
    EXPECT_EQ(line->line()->points()[1], QPointF(356, 346));
    EXPECT_EQ(line->line()->points()[0], QPointF(136, 336));
    // A move goes through the points once.
    line->transform(QTransform::fromTranslate(10, -20));
    EXPECT_EQ(line->line()->points()[0], QPointF(146, 316));
    EXPECT_EQ(line->line()->points()[1], QPointF(366, 326));
    EXPECT_EQ(line->controlPoints()[0], QPointF(110, 280));
    EXPECT_EQ(line->drawnBounds(), QRectF(110 - 19, 280 - 19, 220 + 38, 10 + 38));
    // Width and dash are written as BS.
    line->setStrokeWidthF(3);
    line->setStrokeWidthF(2);

    const QString saved = dir.filePath(QStringLiteral("moved.pdf"));
    QString error;
    ASSERT_TRUE(document.writeToURL(saved, JXFolivoDocument::pdfTypeName(), &error, false)) << error.toStdString();
    const QJsonObject entry = probedAnnotation(saved, 1);
    EXPECT_TRUE(sameJson(entry.value(QStringLiteral("L")), jsonNumbers({146, 316, 366, 326})))
        << QJsonDocument(entry).toJson().constData();
    // The Rect is the drawn bounds in PDF space.
    EXPECT_TRUE(sameJson(entry.value(QStringLiteral("rect")), jsonNumbers({127, 297, 385, 345})));
    const QJsonObject bs = entry.value(QStringLiteral("BS")).toObject();
    EXPECT_EQ(bs.value(QStringLiteral("/W")).toDouble(), 2);
    EXPECT_EQ(bs.value(QStringLiteral("/S")).toString(), QStringLiteral("/D"));
    EXPECT_TRUE(sameJson(bs.value(QStringLiteral("/D")), jsonNumbers({3, 3})));
}

TEST(JXFolivoAnnotationLine, AlphaCarriesBetweenTheColoursAndIsWrittenWithC)
{
    JXFolivoDocument document;
    ASSERT_TRUE(document.readFromData(linesFixture(), JXFolivoDocument::pdfTypeName()));
    JXFolivoPage &page = *document.pages()[0];
    auto line = lineAt(page, 0);
    ASSERT_TRUE(line);
    line->setFillColor(QColor(255, 255, 0));
    EXPECT_EQ(line->color().alphaF(), 1.0);
    // A half-transparent stroke colour: the interior colour takes its alpha, CA is written.
    line->setColor(QColor::fromRgbF(0, 1, 0, 0.5f));
    EXPECT_NEAR(line->fillColor().alphaF(), 0.5, 0.01);
    auto dictionary = line->line()->annotDict();
    ASSERT_TRUE(dictionary->objectForKey("CA"));
    // An opaque stroke colour afterwards carries nothing.
    line->setColor(QColor(0, 255, 0));
    EXPECT_NEAR(line->fillColor().alphaF(), 0.5, 0.01);
    // The interior colour's alpha goes to the stroke colour.
    line->setFillColor(QColor::fromRgbF(1, 0, 0, 0.25f));
    EXPECT_NEAR(line->color().alphaF(), 0.25, 0.01);
    EXPECT_FALSE(line->showsStoredAppearance());
}

TEST(JXFolivoAnnotationLine, TheAppearanceShowsOnlyWhileThePointsLieOnL)
{
    JXFolivoDocument document;
    ASSERT_TRUE(document.readFromData(linesFixture(), JXFolivoDocument::pdfTypeName()));
    JXFolivoPage &page = *document.pages()[0];
    auto line = lineAt(page, 0);
    ASSERT_TRUE(line);
    const QSizeF size = page.bounds().size();
    EXPECT_GT(inked(drawnAlone(*line, size, 2)), 0);
    // Points moved in place (a drag not yet written): the stale appearance is not shown.
    line->controlPoints()[1] += QPointF(0, 100);
    EXPECT_FALSE(line->showsStoredAppearance());
    const QImage moved = drawnAlone(*line, size, 2);
    // Drawn from its parts: along the moved segment, nothing where the appearance drew.
    const QRgb onMoved = at(moved, {150, 175}, 2);
    EXPECT_TRUE(qRed(onMoved) < 100 && qBlue(onMoved) > 200);
    EXPECT_EQ(at(moved, {150, 125}, 2), qRgb(255, 255, 255));
    line->resized();
    EXPECT_EQ(line->line()->points()[1], QPointF(236, 286));
    EXPECT_FALSE(line->line()->annotDict()->objectForKey("AP"));
}

TEST(JXFolivoAnnotationLine, AnAppearanceWithAnEmptyRectDrawsNothingAndStaysSelectable)
{
    JXFolivoDocument document;
    ASSERT_TRUE(document.readFromData(linesFixture(), JXFolivoDocument::pdfTypeName()));
    JXFolivoPage &page = *document.pages()[0];
    auto line = lineAt(page, 2);
    ASSERT_TRUE(line);
    EXPECT_TRUE(line->showsStoredAppearance());
    EXPECT_EQ(inked(drawnAlone(*line, page.bounds().size(), 2)), 0);
    JXCollector click(QRectF(QPointF(150, 500), QSizeF(0, 0)), 1, 0);
    line->addIfSelected(click);
    EXPECT_TRUE(click.hasArray());
    JXCollector off(QRectF(QPointF(150, 520), QSizeF(0, 0)), 1, 0);
    line->addIfSelected(off);
    EXPECT_FALSE(off.hasArray());
}

TEST(JXFolivoAnnotationLine, AWidthTooLargeForAFloatIsHeldAndTheLineStillDrawsWithFiniteBounds)
{
    // /W is 1e300 written out, with arrowheads that scale with the width; no appearance.
    PdfBuilder b = PdfBuilder::withPages(1);
    b.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [10 0 R] >>");
    b.add(10, "<< /Type /Annot /Subtype /Line /Rect [100 100 200 200] /L [100 100 200 100]"
              " /LE [/ClosedArrow /Circle] /C [0 0 1] /IC [1 0 0] /BS << /W 1"
                  + QByteArray(300, '0') + " >> /F 4 >>");
    QTemporaryDir dir;
    const QString source = writeFile(dir, QStringLiteral("wide.pdf"), b.build());
    JXFolivoDocument document;
    ASSERT_TRUE(document.readFromFile(source, JXFolivoDocument::pdfTypeName()));
    JXFolivoPage &page = *document.pages()[0];
    auto line = lineAt(page, 0);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->strokeWidthF(), 14400);
    const QRectF bounds = line->drawnBounds();
    EXPECT_TRUE(std::isfinite(bounds.left()) && std::isfinite(bounds.right()) && std::isfinite(bounds.top())
                && std::isfinite(bounds.bottom()));
    EXPECT_EQ(bounds.width(), 100 + 2 * (9 * 14400 + 1));
    // Wider than the page, so it covers it.
    EXPECT_GT(inked(drawnAlone(*line, page.bounds().size(), 1)), 0);
    // A width set from outside is held the same way.
    line->setStrokeWidthF(1e300);
    EXPECT_EQ(line->strokeWidthF(), 14400);
}

// A path drawn without a stored look (polygons, ink, lines) that turns back on itself ends at
// its corner, bevelled as PDF and the page renderer draw a miter past its limit: a file's
// polygon whose last vertex nearly repeats its first showed a spike above its corner, a miter
// cut at the limit, where the peer shows none.
TEST(JXFolivoAnnotationLine, APathTurningBackOnItselfShowsNoSpikeAtItsCorner)
{
    JXFolivoAnnotationLine::Parts parts;
    parts.line.moveTo(10, 50);
    parts.line.lineTo(100, 50);
    parts.line.lineTo(10, 51);
    QImage image(200, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        JXFolivoAnnotationLine::drawLineParts(painter, parts, Qt::black, QColor(), 4, {});
    }
    const int right = rightmostDarkColumn(image);
    EXPECT_GT(right, 95);
    EXPECT_LT(right, 103);
}
