// Open, save, open, save is a fixed point: every kind of object and annotation this program
// makes, saved once through the document's own save, then opened, shown and saved again without
// an edit, is written the second time exactly as the first time: its record's place and size,
// its stored control points, its control points as read back, and the bytes of everything its
// page holds (the objects' forms and placements, the annotations and their looks). And the
// first save writes each object of the page where the program showed it. On an unturned page,
// on pages the file turns by a quarter, half and three quarters, on pages whose visible area does
// not start at 0, 0, and on one the user turned.
//
// The records are compared as the file holds them, not as the program holds them after reading:
// a reading that moved a record would move it the same way in both files, and a comparison of
// what it read would not see it.
#include "JXFolivoAnnotationFreeText.h"
#include "JXFolivoAnnotationInk.h"
#include "JXFolivoAnnotationLine.h"
#include "JXFolivoAnnotationLink.h"
#include "JXFolivoAnnotationMarkup.h"
#include "JXFolivoAnnotationPolygon.h"
#include "JXFolivoAnnotationShape.h"
#include "JXFolivoAnnotationStamp.h"
#include "JXFolivoAnnotationText.h"
#include "JXFolivoAnnotationWidgetButton.h"
#include "JXFolivoAnnotationWidgetChoice.h"
#include "JXFolivoAnnotationWidgetText.h"
#include "JXFolivoDocument.h"
#include "JXFolivoHighlightImprint.h"
#include "JXFolivoImprint.h"
#include "JXFolivoLineImprint.h"
#include "JXFolivoPage.h"
#include "JXFolivoScribbleImprint.h"
#include "JXFolivoStrokeImprint.h"
#include "JXImprintFixtures.h"
#include "JXLibraryBuiltins.h"
#include "KVPDFAnnotation.h"
#include "KVPDFDocument.h"
#include "KVPDFImprint.h"
#include "KVPDFPage.h"
#include "support/AnnotationTestSupport.h"
#include "support/KVPDFSaveChecks.h"
#include "support/PdfBuilder.h"
#include "support/PdfStructure.h"
#include "support/TestSupport.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

// ---- What a file holds --------------------------------------------------------------------------

// The page of the one-page file at `path` as qpdf reads it, every reference followed: a stream
// as its dictionary and decoded data, the page an annotation names as "page". The keys that
// only number or link objects (Length, Parent, P) are left out, so files whose objects are
// numbered otherwise read the same. Read by another program than ours: our engine takes the
// page's objects out of the page it hands on.
QByteArray pageAsQpdfReadsIt(const QString &path)
{
    const ToolResult run = runTool(QStringLiteral("qpdf"), {QStringLiteral("--json"), QStringLiteral("--json-key=pages"),
                                                            QStringLiteral("--json-key=qpdf"), QStringLiteral("--json-stream-data=inline"),
                                                            QStringLiteral("--decode-level=generalized"), path});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QJsonObject json = QJsonDocument::fromJson(run.out).object();
    const QJsonObject objects = json.value(QStringLiteral("qpdf")).toArray().at(1).toObject();
    const QJsonArray pages = json.value(QStringLiteral("pages")).toArray();
    if (pages.size() != 1) {
        ADD_FAILURE() << "not one page: " << path.toStdString();
        return {};
    }
    const QJsonValue page = qpdfFollowed(objects, pages.at(0).toObject().value(QStringLiteral("object")), QpdfStreams::DictionaryAndData);
    return QJsonDocument(page.toObject()).toJson(QJsonDocument::Compact);
}

struct Record {
    bool content;               // an object of the page, not an annotation
    QRectF box;                 // location and size, the file's space
    QByteArray controlPoints;   // as the object's dictionary stores them; none for annotations
};

struct SavedPage {
    std::vector<Record> records; // the page's objects, then its annotations
    QPointF corner;              // of the page's visible area, the file's space
    QByteArray bytes;            // the whole page
};

SavedPage savedPage(const QString &path)
{
    KVPDFOpenResult result = KVPDFOpenBroken;
    const std::shared_ptr<KVPDFDocument> engine = KVPDFDocument::documentWithData(savechecks::readFile(path), &result);
    if (!engine || engine->pageCount() != 1) {
        ADD_FAILURE() << "does not read as one page: " << path.toStdString();
        return {};
    }
    const std::shared_ptr<KVPDFPage> page = engine->pageAtIndex(0);
    SavedPage saved;
    for (const auto &record : page->contentImprints())
        saved.records.push_back({true, QRectF(record->location(), record->size()),
                                 record->dictionary().value(QStringLiteral("controlPoints")).toByteArray()});
    for (const auto &record : page->annotationImprints())
        saved.records.push_back({false, QRectF(record->location(), record->size()), {}});
    saved.corner = page->croppedMediaBox().topLeft();
    saved.bytes = pageAsQpdfReadsIt(path);
    return saved;
}

std::string boxText(const QRectF &r)
{
    return "(" + std::to_string(r.x()) + ", " + std::to_string(r.y()) + ", " + std::to_string(r.width()) + " x "
           + std::to_string(r.height()) + ")";
}

// Where two texts first differ, with a little on either side, readable.
std::string firstDifference(const QByteArray &a, const QByteArray &b)
{
    qsizetype at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at])
        ++at;
    const auto around = [at](const QByteArray &text) {
        const qsizetype from = std::max<qsizetype>(0, at - 120);
        QByteArray part = text.mid(from, 240);
        for (char &c : part)
            if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126)
                c = '.';
        return part.toStdString();
    };
    return "at byte " + std::to_string(at) + ":\n  first:  " + around(a) + "\n  second: " + around(b);
}

// The control points of the page's objects as the program reads them back, in page order, as
// text: "x y" each, a line an object.
std::string pointsOf(JXFolivoPage &page)
{
    std::string points;
    for (const auto &imprint : page.imprints())
        if (imprint && imprint->pdfImprint()) {
            for (const QPointF &point : std::as_const(*imprint).controlPoints())
                points += std::to_string(point.x()) + ' ' + std::to_string(point.y()) + ", ";
            points += '\n';
        }
    return points;
}

// The file at `path` opened, shown as the window shows it and saved without an edit into
// `again`; answers the points it read.
std::string openedShownAndSaved(const QString &path, const QString &again)
{
    JXFolivoDocument document;
    if (!document.readFromFile(path, JXFolivoDocument::pdfTypeName())) {
        ADD_FAILURE() << "does not read: " << path.toStdString();
        return {};
    }
    JXFolivoPage &page = *document.pages()[0];
    const QSizeF size = page.bounds().size();
    (void)drawnPage(page, QSize(int(size.width()), int(size.height())), 1);
    const std::string points = pointsOf(page);
    QString error;
    EXPECT_TRUE(document.writeToURL(again, JXFolivoDocument::pdfTypeName(), &error, false)) << error.toStdString();
    return points;
}

// ---- Each kind as its tool makes it ----------------------------------------------------------------

// Its box as a tool places it: the corners dragged, then made upright.
void place(JXFolivoImprint &imprint, QRectF box)
{
    imprint.setRectControlPointsOrigin(box.topLeft(), box.bottomRight(), 0);
    imprint.normalizeRectangle();
}

void add(JXFolivoPage &page, const std::shared_ptr<JXFolivoImprint> &imprint)
{
    ASSERT_TRUE(imprint);
    page.insertImprint(imprint, page.imprints().size());
}

// A drawing as the drawing tools end one: its paths made, then its box fitted to them.
void addStroke(JXFolivoPage &page, const std::shared_ptr<JXFolivoStrokeImprint> &stroke, double width,
               const std::vector<QPointF> &points, bool closed)
{
    stroke->initWith(nullptr, &page);
    stroke->setBeingCreated(true);
    stroke->setColor(QColor(200, 30, 30));
    stroke->setStrokeWidthF(width);
    auto path = std::make_shared<JXBezierPath>();
    for (const QPointF &point : points)
        path->addPoint(point);
    if (closed)
        path->addPoint(points.front());
    stroke->setBezierPath(path);
    if (auto scribble = std::dynamic_pointer_cast<JXFolivoScribbleImprint>(stroke))
        scribble->smoothPath();
    stroke->setBeingCreated(false);
    stroke->consolidateLastPoint();
    stroke->sizeToFit();
    add(page, stroke);
    stroke->rerender();
}

void addLine(JXFolivoPage &page, double width, bool dashed)
{
    auto line = std::make_shared<JXFolivoLineImprint>();
    line->initWith(nullptr, &page);
    line->setStrokeWidthF(width);
    if (dashed)
        line->setPatternArray(QList<qreal>{8, 4});
    line->setLineControlPointsOrigin({20, 25}, {70, 45});
    add(page, line);
    line->rerender();
}

void addLineAnnotation(JXFolivoPage &page, bool arrow)
{
    auto line = JXFolivoAnnotationLine::markupWithRect(QRectF(), &page);
    ASSERT_TRUE(line);
    line->setBeingCreated(true);
    line->setLineControlPointsOrigin({20, 25}, {70, 45});
    line->setStrokeWidthF(2);
    if (arrow)
        line->setStrokeEndpoints({QStringLiteral("None"), QStringLiteral("OpenArrow")});
    line->setBeingCreated(false);
    add(page, line);
}

std::shared_ptr<JXFolivoImprint> placed(std::shared_ptr<JXFolivoImprint> imprint, QRectF box)
{
    if (imprint)
        place(*imprint, box);
    return imprint;
}

std::shared_ptr<JXFolivoImprint> textField(JXFolivoPage &page)
{
    QTextDocument text;
    text.setPlainText(QStringLiteral("Field"));
    return JXFolivoAnnotationWidgetText::imprintWithTextStorage(text, &page);
}

struct Kind {
    const char *name;
    std::function<void(JXFolivoPage &)> make;
};

const QRectF kBox(20, 20, 50, 24);

const std::vector<Kind> &kinds()
{
    static const std::vector<Kind> table{
        // The objects kept in the page's content.
        {"text box", [](JXFolivoPage &page) { fixtures::textBox(page, QStringLiteral("Kept"), kBox); }},
        {"picture",
         [](JXFolivoPage &page) {
             QImage pixels(20, 10, QImage::Format_RGB32);
             pixels.fill(Qt::red);
             fixtures::pictureOn(page, pixels, {25, 30});
         }},
        {"scribble",
         [](JXFolivoPage &page) {
             addStroke(page, std::make_shared<JXFolivoScribbleImprint>(), 2, {{20, 20}, {35, 40}, {50, 22}, {68, 44}}, false);
         }},
        {"polygon",
         [](JXFolivoPage &page) {
             addStroke(page, std::make_shared<JXFolivoStrokeImprint>(), 3, {{20, 20}, {60, 24}, {45, 44}}, true);
         }},
        {"highlight stroke",
         [](JXFolivoPage &page) {
             addStroke(page, std::make_shared<JXFolivoHighlightImprint>(), 14, {{20, 30}, {70, 30}}, false);
         }},
        {"shape",
         [](JXFolivoPage &page) {
             auto stroke = std::make_shared<JXFolivoStrokeImprint>();
             stroke->initWith(nullptr, &page);
             stroke->setBeingCreated(true);
             place(*stroke, kBox);
             stroke->setStrokeWidthF(2);
             const std::shared_ptr<const JXBezierPath> shape = JXLibraryBuiltins::builtinPath(0);
             ASSERT_TRUE(shape);
             stroke->setBezierPath(std::make_shared<JXBezierPath>(*shape));
             stroke->setBeingCreated(false);
             add(page, stroke);
             stroke->rerender();
         }},
        {"line", [](JXFolivoPage &page) { addLine(page, 2, false); }},
        {"dashed line 5 wide", [](JXFolivoPage &page) { addLine(page, 5, true); }},
        // The annotations and form fields.
        {"note",
         [](JXFolivoPage &page) {
             add(page, placed(JXFolivoAnnotationText::imprintWithString(QStringLiteral("Note"), &page), QRectF(30, 20, 20, 18)));
         }},
        {"free text",
         [](JXFolivoPage &page) {
             add(page, placed(JXFolivoAnnotationFreeText::imprintWithString(QStringLiteral("Box"), &page), kBox));
         }},
        {"link", [](JXFolivoPage &page) { add(page, placed(JXFolivoAnnotationLink::linkWithType(2, &page), kBox)); }},
        {"highlight markup",
         [](JXFolivoPage &page) {
             const std::vector<QPointF> quads{{20, 44}, {70, 44}, {20, 30}, {70, 30}};
             auto markup = JXFolivoAnnotationMarkup::markupWithRect(
                 QRectF(20, 30, 50, 14), JXFolivoImprint::computePointsOriginOffsetWithPage(&page, quads), "Highlight", &page);
             ASSERT_TRUE(markup);
             markup->setColor(QColor(255, 230, 0));
             add(page, markup);
         }},
        {"line annotation", [](JXFolivoPage &page) { addLineAnnotation(page, false); }},
        {"arrow", [](JXFolivoPage &page) { addLineAnnotation(page, true); }},
        {"square", [](JXFolivoPage &page) { add(page, JXFolivoAnnotationShape::markupWithRect(kBox, &page)); }},
        {"ink", [](JXFolivoPage &page) { add(page, JXFolivoAnnotationInk::markupWithRect(kBox, &page)); }},
        {"polygon annotation", [](JXFolivoPage &page) { add(page, JXFolivoAnnotationPolygon::markupWithRect(kBox, &page)); }},
        {"stamp", [](JXFolivoPage &page) { add(page, JXFolivoAnnotationStamp::markupWithRect(kBox, &page)); }},
        {"text field", [](JXFolivoPage &page) { add(page, placed(textField(page), kBox)); }},
        {"check box",
         [](JXFolivoPage &page) {
             add(page, placed(JXFolivoAnnotationWidgetButton::imprintWithButtonType(2, &page), QRectF(30, 20, 16, 16)));
         }},
        {"radio button",
         [](JXFolivoPage &page) {
             add(page, placed(JXFolivoAnnotationWidgetButton::imprintWithButtonType(3, &page), QRectF(30, 20, 16, 16)));
         }},
        {"push button",
         [](JXFolivoPage &page) { add(page, placed(JXFolivoAnnotationWidgetButton::imprintWithButtonType(1, &page), kBox)); }},
        {"combo box",
         [](JXFolivoPage &page) { add(page, placed(JXFolivoAnnotationWidgetChoice::imprintWithCombo(true, &page), kBox)); }},
        {"list box",
         [](JXFolivoPage &page) { add(page, placed(JXFolivoAnnotationWidgetChoice::imprintWithCombo(false, &page), kBox)); }},
    };
    return table;
}

struct PageKind {
    int rotate;   // the file's /Rotate
    bool cropped; // the visible area starts at 30, 40 of a larger media box
    int userTurn = 0; // a turn the user gives the page before making the object
};

QByteArray pageKeys(const PageKind &kind)
{
    return (kind.cropped ? QByteArray("/MediaBox [0 0 260 170] /CropBox [30 40 230 140]") : QByteArray("/MediaBox [0 0 200 100]"))
           + " /Rotate " + QByteArray::number(kind.rotate);
}

bool near(const QRectF &a, const QRectF &b)
{
    const double slack = 1e-3;
    return std::abs(a.left() - b.left()) <= slack && std::abs(a.top() - b.top()) <= slack
           && std::abs(a.right() - b.right()) <= slack && std::abs(a.bottom() - b.bottom()) <= slack;
}

// One row: the kind made on a page of `pageKind` and saved; the file opened, shown and saved
// again, twice. The first save writes each object where the program showed it; the second
// writes everything as the first did.
void expectFixedPoint(const Kind &kind, const PageKind &pageKind)
{
    QTemporaryDir dir;
    const QString source = writeFile(dir, QStringLiteral("source.pdf"), PdfBuilder::withPages(1, pageKeys(pageKind)).build());
    const QString first = dir.filePath(QStringLiteral("first.pdf"));
    std::vector<QRectF> shown; // the page's objects as the program showed them, page coordinates
    {
        JXFolivoDocument document;
        ASSERT_TRUE(document.readFromFile(source, JXFolivoDocument::pdfTypeName()));
        JXFolivoPage &page = *document.pages()[0];
        if (pageKind.userTurn)
            page.setRotation(uint32_t((pageKind.rotate + pageKind.userTurn) % 360));
        kind.make(page);
        for (const auto &imprint : page.imprints())
            if (imprint && imprint->pdfImprint() && imprint->pdfImprint()->imprintType() == KVPDFImprint::ImprintContent)
                shown.push_back(imprint->drawnBounds());
        QString error;
        ASSERT_TRUE(document.writeToURL(first, JXFolivoDocument::pdfTypeName(), &error, false)) << error.toStdString();
    }
    const QString second = dir.filePath(QStringLiteral("second.pdf"));
    const QString third = dir.filePath(QStringLiteral("third.pdf"));
    const std::string readFirst = openedShownAndSaved(first, second);
    const std::string readSecond = openedShownAndSaved(second, third);

    const SavedPage before = savedPage(first), after = savedPage(second);
    ASSERT_FALSE(before.records.empty());
    ASSERT_EQ(after.records.size(), before.records.size());
    size_t objects = 0;
    for (size_t i = 0; i < before.records.size(); ++i) {
        const Record &was = before.records[i], &is = after.records[i];
        if (was.content && objects < shown.size()) {
            const QRectF written = was.box.translated(-before.corner);
            EXPECT_TRUE(near(written, shown[objects]))
                << "object " << objects << " was shown at " << boxText(shown[objects]) << ", written at " << boxText(written);
            ++objects;
        }
        EXPECT_TRUE(is.box == was.box) << "record " << i << " moved from " << boxText(was.box) << " to " << boxText(is.box);
        EXPECT_EQ(is.controlPoints.toHex().toStdString(), was.controlPoints.toHex().toStdString()) << "record " << i;
    }
    EXPECT_EQ(objects, shown.size()) << "objects written";
    EXPECT_EQ(readSecond, readFirst) << "the control points read back changed";
    EXPECT_TRUE(after.bytes == before.bytes) << "the page's bytes changed " << firstDifference(before.bytes, after.bytes);
}

} // namespace

TEST(JXFolivoImprintSaveFixedPoint, EveryKindIsSavedAgainAsTheFirstSaveWroteIt)
{
    std::vector<PageKind> pages;
    for (int rotate : {0, 90, 180, 270})
        for (bool cropped : {false, true})
            pages.push_back({rotate, cropped});
    // Turned by the user, the page is baked at the save as a page the file turns is.
    pages.push_back({0, true, 90});
    for (const Kind &kind : kinds())
        for (const PageKind &page : pages) {
            SCOPED_TRACE(testing::Message() << kind.name << ", Rotate " << page.rotate << (page.cropped ? ", cropped" : "")
                                            << (page.userTurn ? ", turned by the user" : ""));
            expectFixedPoint(kind, page);
        }
}
