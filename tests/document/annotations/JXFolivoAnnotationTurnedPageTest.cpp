// Annotations of every kind on a page the file turns: shown where other readers show them, moved
// and saved where they were shown, and left alone when nobody edits them.
#include "JXFolivoAnnotationFreeText.h"
#include "JXFolivoAnnotationLine.h"
#include "JXFolivoAnnotationMarkup.h"
#include "JXFolivoAnnotationSpace.h"
#include "JXFolivoAnnotationStrokes.h"
#include "JXFolivoAnnotationWidgetButton.h"
#include "JXFolivoAnnotationWidgetChoice.h"
#include "JXFolivoAnnotationWidgetText.h"
#include "JXFolivoCopyBuffer.h"
#include "JXFolivoCrop.h"
#include "JXFolivoPasteboardTypes.h"
#include "JXFolivoDocument.h"
#include "JXFolivoImprint.h"
#include "JXFolivoPage.h"
#include "JXFolivoPrintJob.h"
#include "JXFolivoPrintSheet.h"
#include "KVPDFAnnotation.h"
#include "KVPDFAnnotationInk.h"
#include "KVPDFAnnotationPolygon.h"
#include "KVPDFAnnotationWidget.h"
#include "KVPDFDocument.h"
#include "KVPDFFormField.h"
#include "KVPDFObjectArray.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFPage.h"
#include "KVPDFServices.h"
#include "KVProbeAnnots.h"
#include "support/AnnotationTestSupport.h"
#include "support/ImagerServices.h"
#include "support/KVPDFSaveChecks.h"
#include "support/PdfBuilder.h"
#include "support/PeerRaster.h"
#include "support/TestSupport.h"
#include "support/FolivoTestPaths.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPolygonF>
#include <QRectF>
#include <QTemporaryDir>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>

namespace {

QByteArray num(double value) { return QByteArray::number(value, 'g', 10); }

// The annotation's keys with its points moved by `dx`, `dy` (the crop box's corner).
QByteArray kindEntries(const QByteArray &subtype, QRectF r, double dx, double dy)
{
    const QByteArray x0 = num(r.left() + dx), y0 = num(r.top() + dy), x1 = num(r.right() + dx), y1 = num(r.bottom() + dy);
    const QByteArray rect = " /Rect [" + x0 + ' ' + y0 + ' ' + x1 + ' ' + y1 + "]";
    if (subtype == "Ink")
        return "/Subtype /Ink" + rect + " /InkList [[" + x0 + ' ' + y0 + ' ' + x1 + ' ' + y1 + "]] /C [0 0 1]";
    if (subtype == "Line")
        return "/Subtype /Line" + rect + " /L [" + x0 + ' ' + y0 + ' ' + x1 + ' ' + y1 + "] /C [0 0 1]";
    if (subtype == "Polygon" || subtype == "PolyLine")
        return "/Subtype /" + subtype + rect + " /Vertices [" + x0 + ' ' + y0 + ' ' + x1 + ' ' + y0 + ' ' + x1 + ' ' + y1
               + "] /C [0 0 1]";
    if (subtype == "Square" || subtype == "Circle")
        return "/Subtype /" + subtype + rect + " /C [0 0 1] /IC [0 0 1]";
    if (subtype == "FreeText")
        return "/Subtype /FreeText" + rect + " /DA (0 g /Helv 10 Tf) /Contents (Box)";
    if (subtype == "Link")
        return "/Subtype /Link" + rect + " /Border [0 0 0] /A << /S /URI /URI (http://example.org/) >>";
    if (subtype == "BorderedLink") // we draw its border, the peer its appearance: the same box
        return "/Subtype /Link" + rect + " /Border [0 0 1] /C [0 0 1] /A << /S /URI /URI (http://example.org/) >>";
    if (subtype == "Stamp")
        return "/Subtype /Stamp" + rect + " /Name /Approved";
    if (subtype == "Text")
        return "/Subtype /Text" + rect + " /Name /Note /Contents (Note)";
    if (subtype == "TextField")
        return "/Subtype /Widget" + rect + " /FT /Tx /T (text) /V (x)";
    if (subtype == "CheckBox")
        return "/Subtype /Widget" + rect + " /FT /Btn /T (check) /V /On /AS /On";
    if (subtype == "Radio")
        return "/Subtype /Widget" + rect + " /FT /Btn /Ff 32768 /T (radio) /V /On /AS /On";
    if (subtype == "PushButton")
        return "/Subtype /Widget" + rect + " /FT /Btn /Ff 65536 /T (push)";
    if (subtype == "ComboBox")
        return "/Subtype /Widget" + rect + " /FT /Ch /Ff 131072 /T (combo) /Opt [(a) (b)] /V (a)";
    if (subtype == "ListBox")
        return "/Subtype /Widget" + rect + " /FT /Ch /T (list) /Opt [(a) (b)] /V (a)";
    if (subtype == "Signature")
        return "/Subtype /Widget" + rect + " /FT /Sig /T (signature)";
    if (subtype == "QuadLink" || subtype == "CalloutBox") {
        // Its points over the left part of the box only, so that they cannot pass for its Rect.
        const QByteArray xm = num(r.left() + dx + r.width() / 3), ym = num(r.top() + dy + r.height() / 2);
        if (subtype == "CalloutBox")
            return "/Subtype /FreeText" + rect + " /DA (0 g /Helv 10 Tf) /Contents (Box) /CL [" + x0 + ' ' + y0 + ' ' + xm + ' '
                   + ym + "]";
        return "/Subtype /Link" + rect + " /QuadPoints [" + x0 + ' ' + ym + ' ' + xm + ' ' + ym + ' ' + x0 + ' ' + y0 + ' ' + xm
               + ' ' + y0 + "] /Border [0 0 0] /A << /S /URI /URI (http://example.org/) >>";
    }
    if (subtype == "Highlight")
        return "/Subtype /Highlight" + rect + " /QuadPoints [" + x0 + ' ' + y1 + ' ' + x1 + ' ' + y1 + ' ' + x0 + ' ' + y0 + ' '
               + x1 + ' ' + y0 + "] /C [0 0 1]";
    if (subtype == "UprightStamp") // flagged NoRotate (and NoZoom) below
        return "/Subtype /Stamp" + rect + " /Name /Approved";
    return "/Subtype /" + subtype + rect;
}

bool isField(const QByteArray &subtype)
{
    for (const char *field : {"TextField", "CheckBox", "Radio", "PushButton", "ComboBox", "ListBox", "Signature"})
        if (subtype == field)
            return true;
    return false;
}

// A 200 x 100 visible area turned by `rotate`, cropped out of a larger media box when asked,
// with one annotation of `subtype` over `rect` (visible-area coordinates, PDF's y up). Its
// appearance fills its box blue; a form field's (a field of the form of its own, a check box or
// radio button on) has a dark square by the corner of its own origin, which shows how it turns.
QByteArray oneAnnotationPage(const QByteArray &subtype, QRectF rect, int rotate, bool cropped)
{
    const double dx = cropped ? 30 : 0, dy = cropped ? 40 : 0;
    PdfBuilder b = PdfBuilder::withPages(1);
    const bool field = isField(subtype);
    if (field)
        b.add(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [10 0 R] >> >>");
    b.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 "
                 + QByteArray(cropped ? "260 170] /CropBox [30 40 230 140]" : "200 100]") + " /Rotate "
                 + QByteArray::number(rotate) + " /Contents 9 0 R /Annots [10 0 R] >>");
    const QByteArray content = "0.9 g 0 0 1 1 re f";
    b.add(9, "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream");
    const QByteArray flags = subtype == "UprightStamp" ? " /F 28" : " /F 4";
    const bool states = subtype == "CheckBox" || subtype == "Radio";
    b.add(10, "<< /Type /Annot " + kindEntries(subtype, rect, dx, dy) + flags
                  + (states ? " /AP << /N << /On 11 0 R /Off 12 0 R >> >> >>" : " /AP << /N 11 0 R >> >>"));
    const QByteArray box = "/BBox [0 0 " + num(rect.width()) + ' ' + num(rect.height()) + "]";
    const QByteArray fill =
        "0 0 1 rg 0 0 " + num(rect.width()) + ' ' + num(rect.height()) + " re f" + (field ? " 0 g 2 2 4 4 re f" : "");
    b.add(11, "<< /Type /XObject /Subtype /Form " + box + " /Length " + QByteArray::number(fill.size()) + " >>\nstream\n" + fill
                  + "\nendstream");
    if (states)
        b.add(12, "<< /Type /XObject /Subtype /Form " + box + " /Length 0 >>\nstream\n\nendstream");
    return b.build();
}

bool isBlue(QRgb pixel) { return qBlue(pixel) > 200 && qRed(pixel) < 60 && qGreen(pixel) < 60; }
bool isDark(QRgb pixel) { return qBlue(pixel) < 110 && qRed(pixel) < 110 && qGreen(pixel) < 110; }

// The box of the pixels `wanted` picks in an image of a page drawn at 72 dpi (y down), as page
// coordinates (y up); none when it picks none.
std::optional<QRectF> blueBox(const QImage &image, bool (*wanted)(QRgb) = isBlue)
{
    int left = image.width(), right = -1, top = image.height(), bottom = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (wanted(pixel)) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    if (right < 0)
        return std::nullopt;
    return QRectF(left, image.height() - bottom - 1, right - left + 1, bottom - top + 1);
}

// The peer's drawing of the file's page `pageNo` as shown (the crop box, turned) at 72 dpi; a
// null image when it fails. Drawn once per file content and page: the same page is asked for by
// several checks and tests.
QImage peerImage(const QString &file, int pageNo = 1)
{
    static std::map<QByteArray, QImage> drawn;
    QFile bytes(file);
    if (!bytes.open(QIODevice::ReadOnly))
        return {};
    const QByteArray key = QCryptographicHash::hash(bytes.readAll(), QCryptographicHash::Sha256) + QByteArray::number(pageNo);
    if (const auto found = drawn.find(key); found != drawn.end())
        return found->second;
    const QImage image = peerRaster(file, pageNo, 72);
    if (!image.isNull())
        drawn.emplace(key, image);
    return image;
}

// Where the peer draws the file's annotation on its page as shown.
std::optional<QRectF> peerBox(const QString &file, bool (*wanted)(QRgb) = isBlue, int pageNo = 1)
{
    const QImage image = peerImage(file, pageNo);
    if (image.isNull())
        return std::nullopt;
    return blueBox(image, wanted);
}

void expectNear(const QRectF &actual, const QRectF &expected, double slack, const char *what)
{
    const auto text = [](const QRectF &r) {
        return "(" + std::to_string(r.x()) + ", " + std::to_string(r.y()) + ", " + std::to_string(r.width()) + " x "
               + std::to_string(r.height()) + ")";
    };
    EXPECT_TRUE(std::abs(actual.left() - expected.left()) <= slack && std::abs(actual.top() - expected.top()) <= slack
                && std::abs(actual.right() - expected.right()) <= slack && std::abs(actual.bottom() - expected.bottom()) <= slack)
        << what << ": " << text(actual) << ", expected " << text(expected);
}

std::shared_ptr<JXFolivoImprint> onlyAnnotation(JXFolivoPage &page)
{
    const auto found = annotationImprints(page);
    return found.size() == 1 ? found.front() : nullptr;
}

// The document saved into DIR/saved.pdf and read back by the engine alone: its one page's
// annotations, with the engine document they belong to. Empty, with the failure reported, when
// the save or the reading fails or the file has another number of pages.
struct SavedPage {
    std::shared_ptr<KVPDFDocument> engine;
    std::vector<std::shared_ptr<KVPDFAnnotation>> annotations;
};

SavedPage savedAndReadBack(JXFolivoDocument &document, const QTemporaryDir &dir)
{
    const QString saved = dir.filePath(QStringLiteral("saved.pdf"));
    QString error;
    if (!document.writeToURL(saved, JXFolivoDocument::pdfTypeName(), &error, false)) {
        ADD_FAILURE() << "the save failed: " << error.toStdString();
        return {};
    }
    KVPDFOpenResult result = KVPDFOpenBroken;
    SavedPage page;
    page.engine = KVPDFDocument::documentWithData(savechecks::readFile(saved), &result);
    if (!page.engine || page.engine->pageCount() != 1) {
        ADD_FAILURE() << "the saved file does not read as one page";
        return {};
    }
    page.annotations = page.engine->pageAtIndex(0)->annotationImprints();
    return page;
}

struct KindRow {
    QByteArray subtype;
    QRectF rect;
    bool drawsStoredAppearance; // our drawing of the unedited annotation is its appearance
};

const KindRow kKinds[] = {
    {"Square", QRectF(10, 20, 40, 10), true},  {"Circle", QRectF(10, 20, 40, 10), true},
    {"Ink", QRectF(10, 20, 40, 10), true},     {"Line", QRectF(10, 20, 40, 10), true},
    {"Polygon", QRectF(10, 20, 40, 10), true}, {"PolyLine", QRectF(10, 20, 40, 10), true},
    {"Stamp", QRectF(10, 20, 40, 10), true},   {"FreeText", QRectF(10, 20, 40, 10), true},
    {"Link", QRectF(10, 20, 40, 10), false},   {"BorderedLink", QRectF(10, 20, 40, 10), true},
    {"Text", QRectF(60, 40, 24, 20), false},   {"UprightStamp", QRectF(60, 40, 24, 20), true},
};

// Form fields, each shown by its appearance.
const KindRow kFields[] = {
    {"TextField", QRectF(10, 20, 40, 12), true}, {"CheckBox", QRectF(60, 40, 16, 12), true},
    {"Radio", QRectF(60, 40, 16, 12), true},     {"PushButton", QRectF(10, 20, 40, 12), true},
    {"ComboBox", QRectF(10, 20, 40, 12), true},  {"ListBox", QRectF(10, 20, 40, 30), true},
    {"Signature", QRectF(10, 20, 40, 12), true},
};

// Every annotation kind and every kind of field.
std::vector<KindRow> kindsAndFields()
{
    std::vector<KindRow> rows(std::begin(kKinds), std::end(kKinds));
    rows.insert(rows.end(), std::begin(kFields), std::end(kFields));
    return rows;
}

struct Turn {
    int rotate;
    bool cropped;
};
const Turn kTurns[] = {{0, false}, {90, false}, {180, false}, {270, false}, {90, true}, {180, true}};

} // namespace

// Each kind shows where the peer draws it on the turned (and cropped) page: its box, and what we
// draw of its stored appearance.
TEST(JXFolivoAnnotationTurnedPage, EveryKindShowsWhereThePeerDrawsIt)
{
    for (const KindRow &kind : kindsAndFields())
        for (const Turn &turn : kTurns) {
            SCOPED_TRACE(testing::Message() << kind.subtype.constData() << " Rotate " << turn.rotate
                                            << (turn.cropped ? " cropped" : ""));
            QTemporaryDir dir;
            const QString source = writeFile(dir, QStringLiteral("turned.pdf"),
                                             oneAnnotationPage(kind.subtype, kind.rect, turn.rotate, turn.cropped));
            const std::optional<QRectF> peer = peerBox(source);
            ASSERT_TRUE(peer);

            JXFolivoDocument document;
            ASSERT_TRUE(document.readFromFile(source, JXFolivoDocument::pdfTypeName()));
            JXFolivoPage &page = *document.pages()[0];
            const std::shared_ptr<JXFolivoImprint> imprint = onlyAnnotation(page);
            ASSERT_TRUE(imprint);
            expectNear(imprint->bounds(), *peer, 1.0, "box");
            if (kind.drawsStoredAppearance) {
                const std::optional<QRectF> ours =
                    blueBox(drawnAlone(*imprint, page.bounds().size()).convertToFormat(QImage::Format_RGB32));
                ASSERT_TRUE(ours);
                expectNear(*ours, *peer, 1.0, "our drawing");
            }
            // A field's appearance turns with the page: its dark corner lies where the peer's does.
            if (isField(kind.subtype)) {
                const std::optional<QRectF> peerCorner = peerBox(source, isDark);
                const std::optional<QRectF> ourCorner =
                    blueBox(drawnAlone(*imprint, page.bounds().size()).convertToFormat(QImage::Format_RGB32), isDark);
                ASSERT_TRUE(peerCorner && ourCorner);
                expectNear(*ourCorner, *peerCorner, 1.0, "our drawing's dark corner");
            }
        }
}

// Printed, or copied as a region, before any save: each kind lies on the sheet where the peer
// draws it on the turned page of the file, once turned, not twice or off the sheet.
TEST(JXFolivoAnnotationTurnedPage, EveryKindPrintsAndCopiesWhereThePeerDrawsIt)
{
    for (const KindRow &kind : kindsAndFields()) {
        // Links are not printed.
        if (!kind.drawsStoredAppearance || kind.subtype == "BorderedLink")
            continue;
        for (const Turn &turn : kTurns) {
            SCOPED_TRACE(testing::Message() << kind.subtype.constData() << " Rotate " << turn.rotate
                                            << (turn.cropped ? " cropped" : ""));
            QTemporaryDir dir;
            const QString source = writeFile(dir, QStringLiteral("turned.pdf"),
                                             oneAnnotationPage(kind.subtype, kind.rect, turn.rotate, turn.cropped));
            const std::optional<QRectF> peer = peerBox(source);
            ASSERT_TRUE(peer);

            JXFolivoDocument document;
            ASSERT_TRUE(document.readFromFile(source, JXFolivoDocument::pdfTypeName()));
            JXFolivoPage &page = *document.pages()[0];
            QString error;
            const QByteArray region = JXFolivoPrintJob::regionData(page, page.bounds(), &error);
            ASSERT_FALSE(region.isEmpty()) << error.toStdString();
            const std::optional<QRectF> copied = peerBox(writeFile(dir, QStringLiteral("region.pdf"), region));
            ASSERT_TRUE(copied) << "the region copy lost the annotation";
            expectNear(*copied, *peer, 1.0, "region copy");

            // On paper of the page's own size the sheet is the page.
            const QSizeF paper = page.bounds().size();
            const QByteArray job = JXFolivoPrintJob::jobData(document, 0, 1, paper, {}, &error);
            ASSERT_FALSE(job.isEmpty()) << error.toStdString();
            const std::optional<QRectF> printed = peerBox(writeFile(dir, QStringLiteral("job.pdf"), job));
            ASSERT_TRUE(printed) << "the print lost the annotation";
            const QTransform placement = JXFolivoPrintSheet::pageTransform(paper, paper, {});
            expectNear(*printed, placement.mapRect(*peer), 1.0, "print");
        }
    }
}

// Cropped to a rectangle of the turned page, a page keeps its annotations over what they covered:
// the new page is the shown one cut, and they are moved with the cut alone.
TEST(JXFolivoAnnotationTurnedPage, ACropKeepsItsAnnotationsWhereTheyShowed)
{
    // The kinds whose copy keeps its look, a line, a polyline and a signature field among them: a
    // cut only moves them. (A free text box's or text field's copy draws its text anew, and a
    // check box's or radio button's copy starts off.)
    const auto keepsItsLook = [](const QByteArray &subtype) {
        for (const char *kind : {"FreeText", "TextField", "CheckBox", "Radio", "BorderedLink"})
            if (subtype == kind)
                return false;
        return true;
    };
    for (const KindRow &kind : kindsAndFields()) {
        if (!kind.drawsStoredAppearance || !keepsItsLook(kind.subtype))
            continue;
        for (const Turn &turn : kTurns) {
            SCOPED_TRACE(testing::Message() << kind.subtype.constData() << " Rotate " << turn.rotate
                                            << (turn.cropped ? " cropped" : ""));
            QTemporaryDir dir;
            const QString source = writeFile(dir, QStringLiteral("turned.pdf"),
                                             oneAnnotationPage(kind.subtype, kind.rect, turn.rotate, turn.cropped));
            const std::optional<QRectF> peer = peerBox(source);
            ASSERT_TRUE(peer);

            JXFolivoDocument document;
            ASSERT_TRUE(document.readFromFile(source, JXFolivoDocument::pdfTypeName()));
            const QRectF cut = document.pages()[0]->bounds().adjusted(5, 7, -3, -2);
            QString error;
            std::vector<std::shared_ptr<JXFolivoPage>> pages = JXFolivoCrop::croppedPages(document, 0, 1, cut, &error);
            ASSERT_EQ(pages.size(), 1u) << error.toStdString();
            document.setPages(pages);
            const QRectF expected = peer->translated(-cut.x(), -cut.y());
            const std::shared_ptr<JXFolivoImprint> imprint = onlyAnnotation(*document.pages()[0]);
            ASSERT_TRUE(imprint);
            expectNear(imprint->bounds(), expected, 1.0, "box");

            const QString saved = dir.filePath(QStringLiteral("saved.pdf"));
            ASSERT_TRUE(document.writeToURL(saved, JXFolivoDocument::pdfTypeName(), &error, false)) << error.toStdString();
            const std::optional<QRectF> after = peerBox(saved);
            ASSERT_TRUE(after);
            expectNear(*after, expected, 1.0, "the peer's drawing of the saved crop");
        }
    }
}

namespace {

// A page turned by `rotate` with, over one Rect, a square shown and its hidden twin, a field's
// two widgets (the second hidden), and a hidden square off the part a crop keeps.
QByteArray hiddenTwinsPage(int rotate)
{
    PdfBuilder b = PdfBuilder::withPages(1);
    b.add(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [20 0 R] >> >>");
    b.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Rotate " + QByteArray::number(rotate)
                 + " /Annots [10 0 R 11 0 R 12 0 R 21 0 R 22 0 R] >>");
    const QByteArray look = " /AP << /N 30 0 R >>";
    b.add(10, "<< /Type /Annot /Subtype /Square /Rect [60 40 100 60] /F 4 /C [0 0 1]" + look + " >>");
    b.add(11, "<< /Type /Annot /Subtype /Square /Rect [60 40 100 60] /F 6 /C [0 0 1] /NM (twin)" + look + " >>");
    b.add(12, "<< /Type /Annot /Subtype /Square /Rect [190 90 199 99] /F 2 /NM (cut off)" + look + " >>");
    b.add(20, "<< /FT /Tx /T (name) /V (x) /Kids [21 0 R 22 0 R] >>");
    b.add(21, "<< /Type /Annot /Subtype /Widget /Parent 20 0 R /Rect [20 20 50 30] /F 4" + look + " >>");
    b.add(22, "<< /Type /Annot /Subtype /Widget /Parent 20 0 R /Rect [20 20 50 30] /F 6" + look + " >>");
    const QByteArray fill = "0 0 1 rg 0 0 10 10 re f";
    b.add(30, "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Length " + QByteArray::number(fill.size()) + " >>\nstream\n"
                  + fill + "\nendstream");
    return b.build();
}

} // namespace

// A crop keeps the hidden annotations over the part it keeps, placed as their shown twins are
// (on a turned page too), and a field keeps its hidden widget; one off the kept part goes.
TEST(JXFolivoAnnotationTurnedPage, ACropKeepsHiddenAnnotationsAndTheHiddenWidgetsOfAField)
{
    for (int rotate : {0, 90}) {
        SCOPED_TRACE(rotate);
        QTemporaryDir dir;
        const QString source = writeFile(dir, QStringLiteral("hidden.pdf"), hiddenTwinsPage(rotate));
        JXFolivoDocument document;
        ASSERT_TRUE(document.readFromFile(source, JXFolivoDocument::pdfTypeName()));
        ASSERT_EQ(annotationImprints(*document.pages()[0]).size(), 2u); // the hidden ones are not shown
        const QRectF cut = document.pages()[0]->bounds().adjusted(5, 7, -15, -12);
        QString error;
        std::vector<std::shared_ptr<JXFolivoPage>> pages = JXFolivoCrop::croppedPages(document, 0, 1, cut, &error);
        ASSERT_EQ(pages.size(), 1u) << error.toStdString();
        document.setPages(pages);

        const SavedPage saved = savedAndReadBack(document, dir);
        ASSERT_EQ(saved.annotations.size(), 4u); // the square off the kept part is gone
        std::map<QByteArray, std::vector<std::shared_ptr<KVPDFAnnotation>>> byKind; // shown, then hidden
        for (const auto &annotation : saved.annotations)
            byKind[annotation->subtype()].push_back(annotation);
        for (const QByteArray kind : {"Square", "Widget"}) {
            SCOPED_TRACE(kind.constData());
            auto &twins = byKind[kind];
            ASSERT_EQ(twins.size(), 2u);
            std::sort(twins.begin(), twins.end(), [](const auto &a, const auto &b) { return a->isHidden() < b->isHidden(); });
            EXPECT_FALSE(twins[0]->isHidden());
            EXPECT_TRUE(twins[1]->isHidden());
            expectNear(QRectF(twins[1]->location(), twins[1]->size()), QRectF(twins[0]->location(), twins[0]->size()), 0.01,
                       "the hidden twin");
        }
        // One field, its two widgets its kids.
        auto *shown = dynamic_cast<KVPDFFormField *>(byKind["Widget"][0].get());
        auto *hidden = dynamic_cast<KVPDFFormField *>(byKind["Widget"][1].get());
        ASSERT_TRUE(shown && hidden);
        EXPECT_EQ(shown->fieldName(), QStringLiteral("name"));
        EXPECT_EQ(hidden->fieldName(), QStringLiteral("name"));
        const ToolResult fields = runTool(QStringLiteral("qpdf"), {QStringLiteral("--json"), QStringLiteral("--json-key=acroform"),
                                                                   dir.filePath(QStringLiteral("saved.pdf"))});
        const QJsonArray listed = QJsonDocument::fromJson(fields.out)
                                      .object()
                                      .value(QStringLiteral("acroform"))
                                      .toObject()
                                      .value(QStringLiteral("fields"))
                                      .toArray();
        ASSERT_EQ(listed.size(), 2) << fields.out.constData();
        for (const QJsonValue &widget : listed)
            EXPECT_EQ(widget.toObject().value(QStringLiteral("fullname")).toString(), QStringLiteral("name"));
    }
}

namespace {

// The box of an annotation's own points as shown (an ink's strokes, a polygon's vertices, a
// line's ends); none for kinds without points of their own.
std::optional<QRectF> shownPointsBox(const JXFolivoImprint &imprint)
{
    if (auto strokes = dynamic_cast<const JXFolivoAnnotationStrokes *>(&imprint))
        return strokes->bezierPath().boundingRect();
    if (auto line = dynamic_cast<const JXFolivoAnnotationLine *>(&imprint))
        return line->bezierPath().boundingRect();
    return std::nullopt;
}

} // namespace

// Moved on the turned page (after a turn of the user's, in some rows), an annotation is saved
// where it was shown: read back, it lies there, and the peer draws it there; its own points moved
// with it.
TEST(JXFolivoAnnotationTurnedPage, AMovedAnnotationIsSavedWhereItWasShown)
{
    const struct Row {
        int rotate;
        bool cropped;
        int userTurn;
    } rows[] = {{90, false, 0},   {180, false, 0}, {270, false, 0}, {90, true, 0},
                {90, false, -90}, {270, true, 90}, {0, false, 90}};
    for (const KindRow &kind : kindsAndFields())
        for (const Row &row : rows) {
            if (kind.subtype == "PolyLine" || kind.subtype == "Signature") // shown, never moved
                continue;
            SCOPED_TRACE(testing::Message() << kind.subtype.constData() << " Rotate " << row.rotate
                                            << (row.cropped ? " cropped" : "") << " turned by " << row.userTurn);
            QTemporaryDir dir;
            const QString source =
                writeFile(dir, QStringLiteral("turned.pdf"), oneAnnotationPage(kind.subtype, kind.rect, row.rotate, row.cropped));
            JXFolivoDocument document;
            ASSERT_TRUE(document.readFromFile(source, JXFolivoDocument::pdfTypeName()));
            JXFolivoPage &page = *document.pages()[0];
            std::shared_ptr<JXFolivoImprint> imprint = onlyAnnotation(page);
            ASSERT_TRUE(imprint);
            if (row.userTurn)
                page.rotatePage(row.userTurn);
            // A line's box reaches round its arrowheads once it is drawn from its ends.
            const auto box = [&kind](const JXFolivoImprint &each) {
                return kind.subtype == "Line" ? shownPointsBox(each).value_or(QRectF()) : each.bounds();
            };
            const QRectF before = box(*imprint);
            const std::optional<QRectF> pointsBefore = shownPointsBox(*imprint);
            imprint->transform(QTransform::fromTranslate(-5, 8));
            imprint->fixTransform();
            const QRectF shown = before.translated(-5, 8);
            expectNear(box(*imprint), shown, 0.01, "moved box");

            const QString saved = dir.filePath(QStringLiteral("saved.pdf"));
            QString error;
            ASSERT_TRUE(document.writeToURL(saved, JXFolivoDocument::pdfTypeName(), &error, false)) << error.toStdString();
            // A free text box moved is drawn anew from its text: no blue box to find. So is a
            // text field, whose text must lie in its box.
            if (kind.subtype == "TextField") {
                const std::optional<QRectF> text = peerBox(saved, isDark);
                ASSERT_TRUE(text);
                EXPECT_TRUE(shown.adjusted(-0.5, -0.5, 0.5, 0.5).contains(*text)) << "the field's text outside its box";
            } else if (kind.subtype != "FreeText") {
                const std::optional<QRectF> peer = peerBox(saved);
                ASSERT_TRUE(peer);
                expectNear(*peer, shown, 1.0, "the peer's drawing of the saved file");
            }
            JXFolivoDocument reread;
            ASSERT_TRUE(reread.readFromFile(saved, JXFolivoDocument::pdfTypeName()));
            std::shared_ptr<JXFolivoImprint> again = onlyAnnotation(*reread.pages()[0]);
            ASSERT_TRUE(again);
            expectNear(box(*again), shown, 0.05, "read back");
            if (pointsBefore) {
                const std::optional<QRectF> points = shownPointsBox(*again);
                ASSERT_TRUE(points);
                expectNear(*points, pointsBefore->translated(-5, 8), 0.05, "its points read back");
            }
        }
}

namespace {

// The file at `path` opened and saved without an edit into `saved`.
void openedAndSaved(const QString &path, const QString &saved)
{
    JXFolivoDocument document;
    ASSERT_TRUE(document.readFromFile(path, JXFolivoDocument::pdfTypeName()));
    for (const auto &imprint : annotationImprints(*document.pages()[0])) // laid out and drawn as the window does
        (void)drawnAlone(*imprint, document.pages()[0]->bounds().size());
    QString error;
    ASSERT_TRUE(document.writeToURL(saved, JXFolivoDocument::pdfTypeName(), &error, false)) << error.toStdString();
}

} // namespace

// Open, save, open, save is a fixed point: once a file has been saved here, opening and saving it
// again without an edit writes every annotation dictionary as it was (numbers within the
// writer's single precision, a Rect within 0.01 point), for each kind moved before the first
// save, and for a line and an arrow drawn here, on an unturned and on a turned page.
TEST(JXFolivoAnnotationTurnedPage, OpeningAndSavingASavedFileAgainChangesNoAnnotation)
{
    std::vector<KindRow> rows = kindsAndFields();
    rows.push_back({"made line", QRectF(10, 20, 40, 10), false});
    rows.push_back({"made arrow", QRectF(10, 20, 40, 10), false});
    for (const KindRow &row : rows)
        for (int rotate : {0, 90}) {
            SCOPED_TRACE(testing::Message() << row.subtype.constData() << " Rotate " << rotate);
            const bool made = row.subtype.startsWith("made ");
            QTemporaryDir dir;
            const QString source = writeFile(dir, QStringLiteral("source.pdf"),
                                             oneAnnotationPage(made ? QByteArray("Square") : row.subtype, row.rect, rotate, false));
            const QString first = dir.filePath(QStringLiteral("first.pdf"));
            {
                JXFolivoDocument document;
                ASSERT_TRUE(document.readFromFile(source, JXFolivoDocument::pdfTypeName()));
                JXFolivoPage &page = *document.pages()[0];
                if (made) {
                    auto line = JXFolivoAnnotationLine::markupWithRect(QRectF(20, 30, 50, 25), &page);
                    ASSERT_TRUE(line);
                    line->setStrokeWidthF(2);
                    page.insertImprint(line, page.imprints().size());
                    line->setLineControlPointsOrigin(QPointF(20, 30), QPointF(70, 55));
                    if (row.subtype == "made arrow")
                        line->setStrokeEndpoints({QStringLiteral("None"), QStringLiteral("OpenArrow")});
                    line->setBeingCreated(false);
                } else {
                    std::shared_ptr<JXFolivoImprint> imprint = onlyAnnotation(page);
                    ASSERT_TRUE(imprint);
                    imprint->transform(QTransform::fromTranslate(-5, 8));
                    imprint->fixTransform();
                }
                QString error;
                ASSERT_TRUE(document.writeToURL(first, JXFolivoDocument::pdfTypeName(), &error, false)) << error.toStdString();
            }
            const QString second = dir.filePath(QStringLiteral("second.pdf"));
            openedAndSaved(first, second);
            const QJsonArray before = annotationDictionaries(first), after = annotationDictionaries(second);
            EXPECT_TRUE(sameJson(before, after)) << QJsonDocument(before).toJson(QJsonDocument::Compact).constData() << "\n"
                                                 << QJsonDocument(after).toJson(QJsonDocument::Compact).constData();
        }
}

namespace {

// `file` with its page's turn baked in by the engine alone, written into `dir`; empty when it
// does not read.
QString bakedByTheEngine(const QByteArray &file, const QTemporaryDir &dir)
{
    KVPDFOpenResult result = KVPDFOpenBroken;
    const std::shared_ptr<KVPDFDocument> engine = KVPDFDocument::documentWithData(file, &result);
    if (!engine || !engine->pageAtIndex(0))
        return {};
    KVPDFPage::RotationBakeShared pass;
    engine->pageAtIndex(0)->bakeRotation({}, &pass);
    if (!engine->updateDocData())
        return {};
    return writeFile(dir, QStringLiteral("baked.pdf"), engine->docData());
}

// The annotations saved in `saved` are those of `baked`, key for key, as the probe reads them
// (its report called in process: a probe started for each of a hundred rows cost more than
// the rows).
void expectAnnotationsAsIn(const QString &saved, const QString &baked)
{
    int oursExit = -1;
    int bakedExit = -1;
    const QJsonObject ours = kvprobeAnnotsJson(saved, {}, &oursExit);
    const QJsonObject bakedAlone = kvprobeAnnotsJson(baked, {}, &bakedExit);
    ASSERT_EQ(oursExit, 0);
    ASSERT_EQ(bakedExit, 0);
    EXPECT_TRUE(sameJson(ours.value(QStringLiteral("pages")), bakedAlone.value(QStringLiteral("pages"))))
        << QJsonDocument(ours).toJson().constData() << "\n" << QJsonDocument(bakedAlone).toJson().constData();
}

} // namespace

// Opened and saved without an edit, a turned page's annotations are saved as the turn alone
// writes them: what the engine's bake makes of the file, key for key; and they show where they
// showed (an upright note or stamp too, which the bake used to turn about the page).
TEST(JXFolivoAnnotationTurnedPage, AnUneditedAnnotationIsSavedAsTheTurnAloneWritesIt)
{
    for (const KindRow &kind : kindsAndFields())
        for (const Turn &turn : kTurns) {
            SCOPED_TRACE(testing::Message() << kind.subtype.constData() << " Rotate " << turn.rotate
                                            << (turn.cropped ? " cropped" : ""));
            QTemporaryDir dir;
            const QByteArray file = oneAnnotationPage(kind.subtype, kind.rect, turn.rotate, turn.cropped);
            const QString source = writeFile(dir, QStringLiteral("turned.pdf"), file);

            JXFolivoDocument document;
            ASSERT_TRUE(document.readFromFile(source, JXFolivoDocument::pdfTypeName()));
            ASSERT_TRUE(onlyAnnotation(*document.pages()[0])); // read, laid out, drawn
            (void)drawnAlone(*onlyAnnotation(*document.pages()[0]), document.pages()[0]->bounds().size());
            const QString saved = dir.filePath(QStringLiteral("saved.pdf"));
            QString error;
            ASSERT_TRUE(document.writeToURL(saved, JXFolivoDocument::pdfTypeName(), &error, false)) << error.toStdString();

            const QString baked = bakedByTheEngine(file, dir);
            ASSERT_FALSE(baked.isEmpty());
            expectAnnotationsAsIn(saved, baked);
            // And the peer shows it where it showed it before.
            const std::optional<QRectF> before = peerBox(source);
            const std::optional<QRectF> after = peerBox(saved);
            ASSERT_TRUE(before && after);
            expectNear(*after, *before, 1.0, "the peer's drawing of the saved file");
        }
}

// Saving bakes the turn into the page: an ink's strokes and a polygon's vertices are turned with
// it point for point. Shapes that are not symmetric and have no appearance show a mirrored or
// stretched copy where a box comparison would not.
TEST(JXFolivoAnnotationTurnedPage, TheSaveTurnsInkAndPolygonPointsOneByOne)
{
    // An L: down the left side, then along the bottom; the ink's first point stands apart.
    const std::vector<QPointF> shape{{10, 60}, {10, 20}, {50, 20}};
    QByteArray points;
    for (const QPointF &p : shape)
        points += num(p.x()) + ' ' + num(p.y()) + ' ';
    struct Row {
        int rotate;
        QTransform turn; // the unturned 200 x 100 page onto the baked one
    };
    const Row rows[] = {
        {90, QTransform(0, -1, 1, 0, 0, 200)},
        {180, QTransform(-1, 0, 0, -1, 200, 100)},
        {270, QTransform(0, 1, -1, 0, 100, 0)},
    };
    for (const QByteArray subtype : {QByteArray("Ink"), QByteArray("Polygon")})
        for (const Row &row : rows) {
            SCOPED_TRACE(testing::Message() << subtype.constData() << " Rotate " << row.rotate);
            PdfBuilder b = PdfBuilder::withPages(1);
            b.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Rotate " + QByteArray::number(row.rotate)
                         + " /Annots [10 0 R] >>");
            const QByteArray own = subtype == "Ink" ? "/InkList [[" + points + "]]" : "/Vertices [" + points + "]";
            b.add(10, "<< /Type /Annot /Subtype /" + subtype + " /Rect [10 20 50 60] " + own + " /C [0 0 1] /F 4 >>");
            QTemporaryDir dir;
            const QString source = writeFile(dir, QStringLiteral("turned.pdf"), b.build());
            JXFolivoDocument document;
            ASSERT_TRUE(document.readFromFile(source, JXFolivoDocument::pdfTypeName()));
            const SavedPage saved = savedAndReadBack(document, dir);
            const auto &annotations = saved.annotations;
            ASSERT_EQ(annotations.size(), 1u);
            std::vector<QPointF> found;
            if (auto ink = std::dynamic_pointer_cast<KVPDFAnnotationInk>(annotations[0])) {
                ASSERT_EQ(ink->inkList().size(), 1u);
                found = ink->inkList()[0];
            } else if (auto polygon = std::dynamic_pointer_cast<KVPDFAnnotationPolygon>(annotations[0])) {
                found = polygon->polygon();
            }
            ASSERT_EQ(found.size(), shape.size());
            for (size_t i = 0; i < shape.size(); ++i) {
                const QPointF expected = row.turn.map(shape[i]);
                EXPECT_NEAR(found[i].x(), expected.x(), 0.01) << "point " << i;
                EXPECT_NEAR(found[i].y(), expected.y(), 0.01) << "point " << i;
            }
        }
}

// A field's MK R tells a reader that draws its appearance anew which way the field reads. The
// save that turns the page into its content turns the field with it: R takes the same quarter
// turn, so that a field which read upright still does.
TEST(JXFolivoAnnotationTurnedPage, TheSaveTurnsAFieldsReadingWithThePage)
{
    const struct Row {
        int rotate;
        const char *mk;       // the widget's MK, or none
        std::optional<int> r; // MK R after the save; none when MK holds no R
    } rows[] = {
        {90, "<< /R 90 >>", std::nullopt},
        {270, "<< /R 270 /BC [0 0 0] >>", std::nullopt},
        {90, nullptr, 270},
        {180, "<< /R 90 >>", 270},
        {270, "<< /R 0 >>", 90},
        {90, "<< /R 45 >>", 270}, // no quarter turn: none
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << "Rotate " << row.rotate << " MK " << (row.mk ? row.mk : "none"));
        PdfBuilder b = PdfBuilder::withPages(1);
        b.add(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [10 0 R] >> >>");
        b.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Rotate " + QByteArray::number(row.rotate)
                     + " /Annots [10 0 R] >>");
        b.add(10, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (text) /Rect [20 20 40 80] /F 4"
                      + (row.mk ? " /MK " + QByteArray(row.mk) : QByteArray()) + " >>");
        QTemporaryDir dir;
        const QString source = writeFile(dir, QStringLiteral("turned.pdf"), b.build());
        JXFolivoDocument document;
        ASSERT_TRUE(document.readFromFile(source, JXFolivoDocument::pdfTypeName()));
        const SavedPage saved = savedAndReadBack(document, dir);
        const auto &annotations = saved.annotations;
        ASSERT_EQ(annotations.size(), 1u);
        auto widget = std::dynamic_pointer_cast<KVPDFAnnotationWidget>(annotations[0]);
        ASSERT_TRUE(widget);
        const auto mk = kv_cast<KVPDFObjectDictionary>(widget->annotDict()->resolvedObjectForKey("MK"));
        const KVPDFObjectPtr r = mk ? mk->resolvedObjectForKey("R") : nullptr;
        // What else MK held stays.
        if (row.mk && QByteArray(row.mk).contains("/BC"))
            EXPECT_TRUE(mk && mk->resolvedObjectForKey("BC"));
        if (!row.r) {
            EXPECT_FALSE(r) << "R " << (r ? r->longLongValue() : 0);
            continue;
        }
        ASSERT_TRUE(r);
        EXPECT_EQ(r->longLongValue(), *row.r);
    }
}

// A note and its pop-up window show upright on a turned page, so the save that turns the page
// moves their upper-left corners where the turn puts them and keeps their sizes: a note whose
// Rect has no size (its icon has its own) moves too, and the window keeps its shape.
TEST(JXFolivoAnnotationTurnedPage, ANoteAndItsWindowMoveUprightWithTheTurnedPage)
{
    PdfBuilder b = PdfBuilder::withPages(1);
    b.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Rotate 90 /Annots [10 0 R 11 0 R] >>");
    b.add(10, "<< /Type /Annot /Subtype /Text /Rect [50 80 50 80] /Name /Note /Contents (Note) /F 4 /Popup 11 0 R >>");
    b.add(11, "<< /Type /Annot /Subtype /Popup /Rect [100 20 180 80] /Parent 10 0 R >>");
    QTemporaryDir dir;
    const QString source = writeFile(dir, QStringLiteral("turned.pdf"), b.build());
    JXFolivoDocument document;
    ASSERT_TRUE(document.readFromFile(source, JXFolivoDocument::pdfTypeName()));
    const SavedPage saved = savedAndReadBack(document, dir);
    ASSERT_TRUE(saved.engine);
    std::shared_ptr<KVPDFAnnotation> note, window;
    for (const auto &annotation : saved.annotations)
        (annotation->annotationType() == KVPDFAnnotation::AnnotationPopup ? window : note) = annotation;
    ASSERT_TRUE(note && window);
    // The upper-left corners, (50, 80) and (100, 80), of the 200 x 100 page turned a quarter
    // clockwise.
    expectNear(QRectF(note->location(), note->size()), QRectF(80, 150, 0, 0), 0.01, "note");
    expectNear(QRectF(window->location(), window->size()), QRectF(80, 40, 80, 60), 0.01, "window");
}

namespace {

// `image` (a page drawn at 72 dpi, y down) white but for what lies inside `box` (y up) inset by
// `inset`: a box's text without its border.
QImage inside(QImage image, const QRectF &box, double inset)
{
    const QRectF keep(box.left() + inset, image.height() - box.bottom() + inset, box.width() - 2 * inset,
                      box.height() - 2 * inset);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (!keep.contains(QPointF(x + 0.5, y + 0.5)))
                image.setPixel(x, y, qRgb(255, 255, 255));
    return image;
}

} // namespace

// Text typed into a free text box on a turned page runs along the box as shown, in our drawing
// and in the peer's drawing of the saved file alike; so does text typed before the user turned
// the page, which the turn draws anew for the box as it shows then.
TEST(JXFolivoAnnotationTurnedPage, TextTypedIntoABoxOnATurnedPageIsSavedAsItShows)
{
    KVPDFServices::Installer services{imagerServices()};
    for (const bool userTurns : {false, true})
        for (const Turn &turn : {Turn{90, false}, Turn{180, false}, Turn{270, true}}) {
            SCOPED_TRACE(testing::Message() << "Rotate " << turn.rotate << (turn.cropped ? " cropped" : "")
                                            << (userTurns ? ", the user's turn after typing" : ""));
            QTemporaryDir dir;
            const QString source =
                writeFile(dir, QStringLiteral("turned.pdf"),
                          oneAnnotationPage("FreeText", QRectF(10, 30, 150, 30), userTurns ? 0 : turn.rotate, turn.cropped));
            JXFolivoDocument document;
            ASSERT_TRUE(document.readFromFile(source, JXFolivoDocument::pdfTypeName()));
            JXFolivoPage &page = *document.pages()[0];
            auto box = std::dynamic_pointer_cast<JXFolivoAnnotationFreeText>(onlyAnnotation(page));
            ASSERT_TRUE(box);
            box->setTextStorageFromScript(QStringLiteral("Folivo turned text"));
            if (userTurns) {
                (void)drawnAlone(*box, page.bounds().size());
                // Counter-clockwise, the way back from the file's clockwise Rotate.
                page.rotatePage((360 - turn.rotate) % 360);
            }
            const QImage drawn =
                inside(drawnAlone(*box, page.bounds().size()).convertToFormat(QImage::Format_RGB32), box->bounds(), 3);
            const std::optional<QRectF> ours = blueBox(drawn, isDark);
            ASSERT_TRUE(ours);
            // Along the box's long side, which the turn stands on end for 90 and 270.
            EXPECT_GT(turn.rotate == 180 ? ours->width() : ours->height(), 50);

            const QString saved = dir.filePath(QStringLiteral("saved.pdf"));
            QString error;
            ASSERT_TRUE(document.writeToURL(saved, JXFolivoDocument::pdfTypeName(), &error, false)) << error.toStdString();
            const QString stem = dir.filePath(QStringLiteral("peer"));
            ASSERT_EQ(runTool(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-png"),
                                                           QStringLiteral("-singlefile"), saved, stem})
                          .exitCode,
                      0);
            const QImage peerDrawn = QImage(stem + QStringLiteral(".png")).convertToFormat(QImage::Format_RGB32);
            const std::optional<QRectF> peer = blueBox(inside(peerDrawn, box->bounds(), 3), isDark);
            ASSERT_TRUE(peer);
            expectNear(*peer, *ours, 2.0, "the peer's drawing of the typed text");
        }
}

// A turned page copied into a new document (a crop to a selection, a filtered copy), which shows
// the page upright, keeps each annotation where the page showed it.
TEST(JXFolivoAnnotationTurnedPage, APageCopyKeepsItsAnnotationsWhereThePageShowedThem)
{
    const std::vector<KindRow> kinds = kindsAndFields();
    for (const char *subtype : {"Square", "Stamp", "UprightStamp", "Ink", "Polygon", "Line", "Link", "Text", "FreeText",
                                "PushButton", "ComboBox", "ListBox"})
        for (const Turn &turn : {Turn{90, false}, Turn{180, false}, Turn{270, true}}) {
            SCOPED_TRACE(testing::Message() << subtype << " Rotate " << turn.rotate << (turn.cropped ? " cropped" : ""));
            const KindRow &kind =
                *std::find_if(kinds.begin(), kinds.end(), [subtype](const KindRow &row) { return row.subtype == subtype; });
            QTemporaryDir dir;
            const QString source = writeFile(dir, QStringLiteral("turned.pdf"),
                                             oneAnnotationPage(kind.subtype, kind.rect, turn.rotate, turn.cropped));
            JXFolivoDocument document;
            ASSERT_TRUE(document.readFromFile(source, JXFolivoDocument::pdfTypeName()));
            const std::optional<QRectF> shown = peerBox(source);
            ASSERT_TRUE(shown);

            std::unique_ptr<JXFolivoDocument> copied = document.documentCopyWithPages(document.pages());
            ASSERT_TRUE(copied && copied->pageCount() == 1);
            std::shared_ptr<JXFolivoImprint> twin = onlyAnnotation(*copied->pages()[0]);
            ASSERT_TRUE(twin);
            const auto box = [&kind](const JXFolivoImprint &each) {
                return kind.subtype == "Line" ? shownPointsBox(each).value_or(QRectF()) : each.bounds();
            };
            expectNear(box(*twin), *shown, 1.0, "the copy's box");
            if (const std::optional<QRectF> points = shownPointsBox(*twin))
                expectNear(*points, *shown, 1.0, "the copy's points");
            const QString saved = dir.filePath(QStringLiteral("copied.pdf"));
            QString error;
            ASSERT_TRUE(copied->writeToURL(saved, JXFolivoDocument::pdfTypeName(), &error, false)) << error.toStdString();
            // Its look, turned for the upright copy, came over into the copy's own file.
            if (kind.drawsStoredAppearance && kind.subtype != "FreeText") {
                const std::optional<QRectF> peer = peerBox(saved);
                EXPECT_TRUE(peer) << "the peer draws nothing of the saved copy";
                if (peer)
                    expectNear(*peer, *shown, 1.0, "the peer's drawing of the saved copy");
            }
            // A field's look reads as it did, not stood on its side: its dark corner too.
            if (isField(kind.subtype)) {
                const std::optional<QRectF> before = peerBox(source, isDark);
                const std::optional<QRectF> after = peerBox(saved, isDark);
                ASSERT_TRUE(before && after);
                expectNear(*after, *before, 1.0, "the dark corner of the saved copy");
            }
            JXFolivoDocument reread;
            ASSERT_TRUE(reread.readFromFile(saved, JXFolivoDocument::pdfTypeName()));
            std::shared_ptr<JXFolivoImprint> again = onlyAnnotation(*reread.pages()[0]);
            ASSERT_TRUE(again);
            expectNear(box(*again), *shown, 1.0, "the saved copy read back");
            if (const std::optional<QRectF> points = shownPointsBox(*again))
                expectNear(*points, *shown, 1.0, "the saved copy's points");
        }
}

// Printed, a turned page's annotations land on the sheet where the page showed them.
TEST(JXFolivoAnnotationTurnedPage, APrintedTurnedPageShowsItsAnnotationsWhereThePageShowedThem)
{
    const QSizeF paper(595, 842);
    for (const char *subtype : {"Square", "Stamp", "Ink"})
        for (const Turn &turn : {Turn{90, false}, Turn{270, true}}) {
            SCOPED_TRACE(testing::Message() << subtype << " Rotate " << turn.rotate << (turn.cropped ? " cropped" : ""));
            QTemporaryDir dir;
            const QString source = writeFile(dir, QStringLiteral("turned.pdf"),
                                             oneAnnotationPage(subtype, QRectF(10, 20, 40, 10), turn.rotate, turn.cropped));
            JXFolivoDocument document;
            ASSERT_TRUE(document.readFromFile(source, JXFolivoDocument::pdfTypeName()));
            JXFolivoPage &page = *document.pages()[0];
            const std::shared_ptr<JXFolivoImprint> imprint = onlyAnnotation(page);
            ASSERT_TRUE(imprint);
            const QRectF expected = JXFolivoPrintSheet::pageTransform(page.bounds().size(), paper, {}).mapRect(imprint->bounds());
            const QString job = writeFile(dir, QStringLiteral("job.pdf"), JXFolivoPrintJob::jobData(document, 0, 1, paper, {}));
            ASSERT_FALSE(job.isEmpty());
            const std::optional<QRectF> printed = peerBox(job);
            ASSERT_TRUE(printed);
            expectNear(*printed, expected, 1.5, "the printed annotation");
        }
}

namespace {

// The mean position of the pixels `wanted` picks in a page drawn at 72 dpi (y down), as page
// coordinates (y up); none when it picks none.
std::optional<QPointF> centroid(const QImage &image, bool (*wanted)(QRgb))
{
    double x = 0, y = 0;
    int count = 0;
    for (int row = 0; row < image.height(); ++row)
        for (int column = 0; column < image.width(); ++column)
            if (wanted(image.pixel(column, row))) {
                x += column + 0.5;
                y += image.height() - row - 0.5;
                ++count;
            }
    if (count == 0)
        return std::nullopt;
    return QPointF(x / count, y / count);
}

// One field of the form, without appearance, over `rect` of a 200 x 100 visible area turned by
// `rotate` (cropped out of a larger media box when asked): what shows of it once it is edited
// is what we draw for it.
QByteArray bareFieldPage(const QByteArray &entries, QRectF rect, int rotate, bool cropped, int flags = 4)
{
    const double dx = cropped ? 30 : 0, dy = cropped ? 40 : 0;
    PdfBuilder b = PdfBuilder::withPages(1);
    b.add(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [10 0 R] /DA (0 g /Helv 10 Tf) >> >>");
    b.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 "
                 + QByteArray(cropped ? "260 170] /CropBox [30 40 230 140]" : "200 100]") + " /Rotate "
                 + QByteArray::number(rotate) + " /Annots [10 0 R] >>");
    b.add(10, "<< /Type /Annot /Subtype /Widget /Rect [" + num(rect.left() + dx) + ' ' + num(rect.top() + dy) + ' '
                  + num(rect.right() + dx) + ' ' + num(rect.bottom() + dy) + "] /F " + QByteArray::number(flags) + ' ' + entries
                  + " >>");
    return b.build();
}

struct FieldEdit {
    const char *what;
    QByteArray entries;
    std::function<void(JXFolivoImprint &)> edit;
    // How far our drawing may lie from the saved appearance: a combo box's arrow is drawn
    // sharper on screen than in the file.
    double slack = 1.5;
};

const FieldEdit kFieldEdits[] = {
    {"text typed into a text field", "/FT /Tx /T (text) /DA (0 g /Helv 10 Tf)",
     [](JXFolivoImprint &field) {
         auto text = dynamic_cast<JXFolivoAnnotationWidgetText *>(&field);
         ASSERT_TRUE(text);
         // The editor the user types in lies over the box as shown, upright.
         double rotation = -1;
         const QRectF editor = text->computeTextViewFrameRotation(&rotation);
         EXPECT_EQ(std::fmod(rotation, 360.0), 0) << rotation;
         expectNear(editor, field.bounds(), 0.01, "the editor's frame");
         text->setValueFromScript(QStringLiteral("Folivo"));
     }},
    {"an entry picked in a combo box", "/FT /Ch /Ff 131072 /T (combo) /Opt [(Folivo) (other)] /DA (0 g /Helv 10 Tf)",
     [](JXFolivoImprint &field) {
         auto choice = dynamic_cast<JXFolivoAnnotationWidgetChoice *>(&field);
         ASSERT_TRUE(choice);
         choice->choose({0});
     },
     3.0},
    {"a check box toggled on", "/FT /Btn /T (check) /V /Off /MK << /BC [0 0 0] >>",
     [](JXFolivoImprint &field) {
         auto button = dynamic_cast<JXFolivoAnnotationWidgetButton *>(&field);
         ASSERT_TRUE(button);
         ASSERT_TRUE(button->setOn(true));
     }},
    {"a push button's caption set", "/FT /Btn /Ff 65536 /T (push) /MK << /BC [0 0 0] /BG [1 1 1] >>",
     [](JXFolivoImprint &field) {
         auto button = dynamic_cast<JXFolivoAnnotationWidgetButton *>(&field);
         ASSERT_TRUE(button);
         button->setTitle(QStringLiteral("Folivo"));
     }},
};

} // namespace

// What we draw for a field edited on a turned page (typed text, a picked entry, a check mark)
// reads upright on the page as shown, as it does on a page nobody turns: in the peer's drawing
// of the saved file it lies in the field's box as on the unturned page, and where we drew it.
// A field flagged not to turn with the page (NoRotate) reads upright too: readers draw its look
// unturned, so what we write for it must not be turned for the page.
TEST(JXFolivoAnnotationTurnedPage, AFieldEditedOnATurnedPageReadsUprightInTheSavedFile)
{
    KVPDFServices::Installer services{imagerServices()};
    for (const bool noRotate : {false, true})
        for (const FieldEdit &edit : kFieldEdits) {
            // Where the first row, on a page nobody turns, has the ink in the field's box.
            std::optional<QRectF> uprightInk;
            std::optional<QPointF> uprightCentre;
            for (const Turn &turn : {Turn{0, false}, Turn{90, false}, Turn{180, false}, Turn{270, true}}) {
                SCOPED_TRACE(testing::Message() << edit.what << ", Rotate " << turn.rotate << (turn.cropped ? " cropped" : "")
                                                << (noRotate ? ", NoRotate" : ""));
                const bool check = QByteArray(edit.what).contains("check");
                // Wide as shown, but for the check box.
                const QSizeF shownSize = check ? QSizeF(16, 16) : QSizeF(noRotate ? 40 : 60, 16);
                // A NoRotate field shows its Rect's own sides, unturned, hung from the Rect's
                // upper-left corner wherever the turn takes it: put so that it stays on the page.
                const QSizeF fileSize = turn.rotate % 180 && !noRotate ? shownSize.transposed() : shownSize;
                const QPointF corner = noRotate ? QPointF(70, 30) : QPointF(20, 20);
                QTemporaryDir dir;
                const QString source = writeFile(dir, QStringLiteral("turned.pdf"),
                                                 bareFieldPage(edit.entries, QRectF(corner, fileSize), turn.rotate,
                                                               turn.cropped, noRotate ? 4 | 16 : 4));
                JXFolivoDocument document;
                ASSERT_TRUE(document.readFromFile(source, JXFolivoDocument::pdfTypeName()));
                JXFolivoPage &page = *document.pages()[0];
                const std::shared_ptr<JXFolivoImprint> field = onlyAnnotation(page);
                ASSERT_TRUE(field);
                const QRectF box = field->bounds();
                EXPECT_NEAR(box.width(), shownSize.width(), 0.01);
                EXPECT_NEAR(box.height(), shownSize.height(), 0.01);
                edit.edit(*field);
                const QImage ours =
                    inside(drawnAlone(*field, page.bounds().size()).convertToFormat(QImage::Format_RGB32), box, 1.5);
                const std::optional<QRectF> ourInk = blueBox(ours, isDark);
                ASSERT_TRUE(ourInk) << "we drew nothing";

                const QString saved = dir.filePath(QStringLiteral("saved.pdf"));
                QString error;
                ASSERT_TRUE(document.writeToURL(saved, JXFolivoDocument::pdfTypeName(), &error, false)) << error.toStdString();
                const QImage peer = inside(peerImage(saved), box, 1.5);
                const std::optional<QRectF> peerInk = blueBox(peer, isDark);
                ASSERT_TRUE(peerInk) << "the peer drew nothing in the field's box";
                expectNear(*peerInk, *ourInk, edit.slack, "the peer's drawing of the saved file against ours");
                const std::optional<QPointF> ourCentre = centroid(ours, isDark), peerCentre = centroid(peer, isDark);
                ASSERT_TRUE(ourCentre && peerCentre);
                EXPECT_NEAR(ourCentre->x(), peerCentre->x(), edit.slack / 2) << "the ink's middle, ours against the peer's";
                EXPECT_NEAR(ourCentre->y(), peerCentre->y(), edit.slack / 2) << "the ink's middle, ours against the peer's";

                const QRectF ink = peerInk->translated(-box.topLeft());
                const QPointF middle = *peerCentre - box.topLeft();
                if (turn.rotate == 0) {
                    uprightInk = ink;
                    uprightCentre = middle;
                    continue;
                }
                ASSERT_TRUE(uprightInk && uprightCentre);
                expectNear(ink, *uprightInk, 1.0, "the ink in its box against the unturned page's");
                EXPECT_NEAR(middle.x(), uprightCentre->x(), 0.75);
                EXPECT_NEAR(middle.y(), uprightCentre->y(), 0.75);
            }
        }
}

// On a page nobody turns, a field's MK R is the file's own word on which way the field reads:
// editing the field redraws its look along that turn and keeps R as it was.
TEST(JXFolivoAnnotationTurnedPage, AFieldEditedOnAnUnturnedPageKeepsItsFilesReadingTurn)
{
    KVPDFServices::Installer services{imagerServices()};
    for (const FieldEdit &edit : kFieldEdits)
        for (const int r : {90, 180, 270}) {
            SCOPED_TRACE(testing::Message() << edit.what << ", MK R " << r);
            // MK holds R beside the colours the edit may add to.
            QByteArray entries = edit.entries;
            const QByteArray mk = "/MK << /R " + QByteArray::number(r) + " /BC [0 0 0] >>";
            if (entries.contains("/MK << /BC [0 0 0] >>"))
                entries.replace("/MK << /BC [0 0 0] >>", mk);
            else if (entries.contains("/MK << /BC [0 0 0] /BG [1 1 1] >>"))
                entries.replace("/MK << /BC [0 0 0] /BG [1 1 1] >>", "/MK << /R " + QByteArray::number(r) + " /BC [0 0 0] /BG [1 1 1] >>");
            else
                entries += ' ' + mk;
            QTemporaryDir dir;
            const QString source =
                writeFile(dir, QStringLiteral("upright.pdf"), bareFieldPage(entries, QRectF(20, 20, 40, 40), 0, false));
            JXFolivoDocument document;
            ASSERT_TRUE(document.readFromFile(source, JXFolivoDocument::pdfTypeName()));
            const std::shared_ptr<JXFolivoImprint> field = onlyAnnotation(*document.pages()[0]);
            ASSERT_TRUE(field);
            edit.edit(*field);
            const SavedPage saved = savedAndReadBack(document, dir);
            const auto &annotations = saved.annotations;
            ASSERT_EQ(annotations.size(), 1u);
            auto widget = std::dynamic_pointer_cast<KVPDFAnnotationWidget>(annotations[0]);
            ASSERT_TRUE(widget);
            EXPECT_EQ(widget->appearanceTurn(), r);
            EXPECT_TRUE(widget->annotDict()->resolvedObjectForKey("AP")) << "the edited field has no appearance";
        }
}

// A check box whose look we drew on a turned page, copied and pasted there (a paste is a copy of
// the copy), ticks as the original does: its mark reads upright in the peer's drawing of the
// saved file, as the original's does in its own box.
TEST(JXFolivoAnnotationTurnedPage, ACheckBoxWeDrewPastedOnATurnedPageTicksAsTheOriginalDoes)
{
    KVPDFServices::Installer services{imagerServices()};
    for (const Turn &turn : {Turn{90, false}, Turn{180, false}, Turn{270, true}}) {
        SCOPED_TRACE(testing::Message() << "Rotate " << turn.rotate << (turn.cropped ? " cropped" : ""));
        QTemporaryDir dir;
        const QString source =
            writeFile(dir, QStringLiteral("turned.pdf"),
                      bareFieldPage("/FT /Btn /T (check) /V /Off /MK << /BC [0 0 0] >>", QRectF(20, 20, 16, 16), turn.rotate,
                                    turn.cropped));
        JXFolivoDocument document;
        ASSERT_TRUE(document.readFromFile(source, JXFolivoDocument::pdfTypeName()));
        JXFolivoPage &page = *document.pages()[0];
        auto original = std::dynamic_pointer_cast<JXFolivoAnnotationWidgetButton>(onlyAnnotation(page));
        ASSERT_TRUE(original);
        ASSERT_TRUE(original->setOn(true));
        std::shared_ptr<JXFolivoImprint> copied = original->copy();
        ASSERT_TRUE(copied);
        auto pasted = std::dynamic_pointer_cast<JXFolivoAnnotationWidgetButton>(copied->copy());
        ASSERT_TRUE(pasted);
        // Up and to the left, which stays on the page in every turn.
        pasted->transform(QTransform::fromTranslate(-15, -15));
        pasted->fixTransform();
        page.insertImprint(pasted, page.imprints().size());
        ASSERT_TRUE(pasted->setOn(true));
        const QRectF originalBox = original->bounds(), pastedBox = pasted->bounds();
        expectNear(pastedBox, originalBox.translated(-15, -15), 0.05, "the pasted box");

        const QString saved = dir.filePath(QStringLiteral("saved.pdf"));
        QString error;
        ASSERT_TRUE(document.writeToURL(saved, JXFolivoDocument::pdfTypeName(), &error, false)) << error.toStdString();
        const QImage peer = peerImage(saved);
        const std::optional<QRectF> originalInk = blueBox(inside(peer, originalBox, 1.5), isDark);
        const std::optional<QRectF> pastedInk = blueBox(inside(peer, pastedBox, 1.5), isDark);
        ASSERT_TRUE(originalInk && pastedInk) << "the peer drew no mark";
        expectNear(pastedInk->translated(-pastedBox.topLeft()), originalInk->translated(-originalBox.topLeft()), 1.0,
                   "the pasted mark in its box against the original's");
        const std::optional<QPointF> originalMiddle = centroid(inside(peer, originalBox, 1.5), isDark);
        const std::optional<QPointF> pastedMiddle = centroid(inside(peer, pastedBox, 1.5), isDark);
        ASSERT_TRUE(originalMiddle && pastedMiddle);
        EXPECT_NEAR(pastedMiddle->x() - pastedBox.x(), originalMiddle->x() - originalBox.x(), 0.75);
        EXPECT_NEAR(pastedMiddle->y() - pastedBox.y(), originalMiddle->y() - originalBox.y(), 0.75);
    }
}

// A field made on a turned page shows at the corner of the page as shown, at the size it is made
// with, as on a page nobody turns; saved and read back, it lies there still.
TEST(JXFolivoAnnotationTurnedPage, AFieldMadeOnATurnedPageShowsAtItsSizeWhereItWasPut)
{
    KVPDFServices::Installer services{imagerServices()};
    const struct Kind {
        const char *what;
        std::function<std::shared_ptr<JXFolivoImprint>(JXFolivoPage *)> make;
        QSizeF size;
    } kinds[] = {
        {"text field",
         [](JXFolivoPage *page) {
             QTextDocument typed;
             typed.setPlainText(QStringLiteral("Folivo"));
             return JXFolivoAnnotationWidgetText::imprintWithTextStorage(typed, page);
         },
         QSizeF(100, 50)},
        {"combo box", [](JXFolivoPage *page) { return JXFolivoAnnotationWidgetChoice::imprintWithCombo(true, page); },
         QSizeF(100, 24)},
        {"check box",
         [](JXFolivoPage *page) {
             return JXFolivoAnnotationWidgetButton::imprintWithButtonType(JXFolivoAnnotationWidgetButton::KindCheckbox, page);
         },
         QSizeF(24, 24)},
    };
    for (const Kind &kind : kinds)
        for (const Turn &turn : {Turn{0, false}, Turn{90, false}, Turn{180, true}, Turn{270, false}}) {
            SCOPED_TRACE(testing::Message() << kind.what << ", Rotate " << turn.rotate << (turn.cropped ? " cropped" : ""));
            QTemporaryDir dir;
            const QString source =
                writeFile(dir, QStringLiteral("turned.pdf"),
                          bareFieldPage("/FT /Tx /T (other)", QRectF(150, 60, 20, 20), turn.rotate, turn.cropped));
            JXFolivoDocument document;
            ASSERT_TRUE(document.readFromFile(source, JXFolivoDocument::pdfTypeName()));
            JXFolivoPage &page = *document.pages()[0];
            const std::shared_ptr<JXFolivoImprint> field = kind.make(&page);
            ASSERT_TRUE(field);
            page.insertImprint(field, page.imprints().size());
            const QRectF made(QPointF(0, 0), kind.size);
            expectNear(field->bounds(), made, 0.01, "as made");
            field->transform(QTransform::fromTranslate(12, 30));
            field->fixTransform();
            const QRectF put = made.translated(12, 30);
            expectNear(field->bounds(), put, 0.01, "as put");

            const QString saved = dir.filePath(QStringLiteral("saved.pdf"));
            QString error;
            ASSERT_TRUE(document.writeToURL(saved, JXFolivoDocument::pdfTypeName(), &error, false)) << error.toStdString();
            JXFolivoDocument reread;
            ASSERT_TRUE(reread.readFromFile(saved, JXFolivoDocument::pdfTypeName()));
            const auto found = annotationImprints(*reread.pages()[0]);
            ASSERT_EQ(found.size(), 2u);
            expectNear(found[1]->bounds(), put, 0.05, "read back");
        }
}

namespace {

QByteArray pageKeys(const Turn &turn)
{
    return "/MediaBox [0 0 " + QByteArray(turn.cropped ? "260 170] /CropBox [30 40 230 140]" : "200 100]") + " /Rotate "
           + QByteArray::number(turn.rotate);
}

// Two 200 x 100 visible areas, each turned (and cropped) as its Turn says: the first holds one
// annotation of `subtype` over `rect` (visible-area coordinates), whose appearance fills the left
// half of its box when `halfLook` (a look that shows which way it was turned), else all of it;
// the second is bare.
QByteArray annotationAndBarePage(const QByteArray &subtype, QRectF rect, Turn first, Turn second, bool halfLook)
{
    PdfBuilder b = PdfBuilder::withPages(2);
    b.add(3, "<< /Type /Page /Parent 2 0 R " + pageKeys(first) + " /Contents 9 0 R /Annots [10 0 R] >>");
    b.add(4, "<< /Type /Page /Parent 2 0 R " + pageKeys(second) + " /Contents 9 0 R >>");
    const QByteArray content = "0.9 g 0 0 1 1 re f";
    b.add(9, "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream");
    const QByteArray flags = subtype == "UprightStamp" ? " /F 28" : " /F 4";
    const double dx = first.cropped ? 30 : 0, dy = first.cropped ? 40 : 0;
    b.add(10, "<< /Type /Annot " + kindEntries(subtype, rect, dx, dy) + flags + " /AP << /N 11 0 R >> >>");
    const QByteArray fill =
        "0 0 1 rg 0 0 " + num(halfLook ? rect.width() / 2 : rect.width()) + ' ' + num(rect.height()) + " re f";
    b.add(11, "<< /Type /XObject /Subtype /Form /BBox [0 0 " + num(rect.width()) + ' ' + num(rect.height()) + "] /Length "
                  + QByteArray::number(fill.size()) + " >>\nstream\n" + fill + "\nendstream");
    return b.build();
}

// The box of an annotation's own points as shown, a markup's quadrilaterals among them.
std::optional<QRectF> ownPointsBox(const JXFolivoImprint &imprint)
{
    if (auto markup = dynamic_cast<const JXFolivoAnnotationMarkup *>(&imprint)) {
        QPolygonF quads;
        for (const QPointF &point : markup->quadPoints())
            quads << point;
        return quads.boundingRect();
    }
    return shownPointsBox(imprint);
}

} // namespace

// Pasted from the copy buffer, or dragged as a duplicate, onto a page its file turns otherwise:
// each kind lands where it showed (moved by the drag), its own points with it, and reads as it
// read there, on the page, in the saved file as the peer draws it, and read back.
TEST(JXFolivoAnnotationTurnedPage, APastedOrDuplicatedAnnotationKeepsItsPlaceAndLookOnAPageTurnedOtherwise)
{
    // Each box (visible-area coordinates of a page turned by 0 or 270) shows within the part of
    // the page that every turn shows; a page turned by 90 or 180 holds it at 110 further right.
    const struct Kind {
        QByteArray subtype;
        QRectF rect;
        bool halfLook; // drawn from its appearance, which survives the copy: the look shows its turn
    } kinds[] = {
        {"Stamp", QRectF(20, 30, 40, 12), true},      {"UprightStamp", QRectF(20, 30, 24, 20), true},
        {"Square", QRectF(20, 30, 40, 12), false},    {"Ink", QRectF(20, 30, 40, 12), false},
        {"Polygon", QRectF(20, 30, 40, 12), false},   {"Line", QRectF(20, 30, 40, 12), false},
        {"Highlight", QRectF(20, 30, 40, 12), false}, {"Link", QRectF(20, 30, 40, 12), false},
    };
    const struct Pair {
        Turn from, to;
    } pairs[] = {
        {{90, false}, {0, false}},  {{0, false}, {90, false}},    {{270, true}, {0, false}},
        {{90, false}, {180, true}}, {{180, false}, {270, false}}, {{90, true}, {90, false}},
    };
    enum class Road { Paste, Duplicate };
    for (const Kind &kind : kinds)
        for (const Pair &pair : pairs)
            for (const Road road : {Road::Paste, Road::Duplicate}) {
                SCOPED_TRACE(testing::Message()
                             << kind.subtype.constData() << " from Rotate " << pair.from.rotate
                             << (pair.from.cropped ? " cropped" : "") << " to Rotate " << pair.to.rotate
                             << (pair.to.cropped ? " cropped" : "") << (road == Road::Paste ? ", pasted" : ", dragged"));
                QTemporaryDir dir;
                const QString source = writeFile(
                    dir, QStringLiteral("two.pdf"),
                    annotationAndBarePage(kind.subtype,
                                          kind.rect.translated(pair.from.rotate == 90 || pair.from.rotate == 180 ? 110 : 0, 0),
                                          pair.from, pair.to, kind.halfLook));
                const std::optional<QRectF> peer = peerBox(source);
                ASSERT_TRUE(peer);
                auto document = std::make_shared<JXFolivoDocument>();
                ASSERT_TRUE(document->readFromFile(source, JXFolivoDocument::pdfTypeName()));
                JXFolivoPage &from = *document->pages()[0];
                JXFolivoPage &to = *document->pages()[1];
                const std::shared_ptr<JXFolivoImprint> original = onlyAnnotation(from);
                ASSERT_TRUE(original);
                const std::optional<QRectF> pointsBefore = ownPointsBox(*original);

                QPointF move(0, 0);
                std::shared_ptr<JXFolivoImprint> twin;
                if (road == Road::Paste) {
                    JXFolivoCopyBuffer &buffer = JXFolivoCopyBuffer::shared();
                    buffer.setImprints(document, {original->copy()});
                    if (kind.halfLook) {
                        // What other programs get of the copy shows it as it showed.
                        const QByteArray pdf = buffer.dataForType(JXFolivoPasteboardTypes::pdf());
                        const std::optional<QRectF> given =
                            peerBox(writeFile(dir, QStringLiteral("given.pdf"), pdf), isBlue);
                        EXPECT_TRUE(given) << "the copy given to other programs shows nothing";
                        if (given)
                            expectNear(*given, peer->translated(-original->bounds().topLeft()), 1.0,
                                       "the copy given to other programs");
                    }
                    const std::vector<std::shared_ptr<JXFolivoImprint>> pasted = buffer.freshImprintCopies();
                    buffer.clear();
                    ASSERT_EQ(pasted.size(), 1u);
                    twin = pasted.front();
                } else {
                    move = QPointF(6, 4);
                    twin = original->copy();
                    twin->transform(QTransform::fromTranslate(move.x(), move.y()));
                    twin->fixTransform();
                }
                to.insertImprint(twin, to.imprints().size());
                const QRectF expected = peer->translated(move);
                const QRectF expectedBox = original->bounds().translated(move);
                expectNear(twin->bounds(), expectedBox, 0.05, "the box on the page");
                if (pointsBefore) {
                    const std::optional<QRectF> points = ownPointsBox(*twin);
                    ASSERT_TRUE(points);
                    expectNear(*points, pointsBefore->translated(move), 0.05, "its points on the page");
                }
                if (kind.halfLook) {
                    const std::optional<QRectF> ours =
                        blueBox(drawnAlone(*twin, to.bounds().size()).convertToFormat(QImage::Format_RGB32));
                    EXPECT_TRUE(ours) << "we draw nothing of it";
                    if (ours)
                        expectNear(*ours, expected, 1.0, "our drawing");
                }

                const QString saved = dir.filePath(QStringLiteral("saved.pdf"));
                QString error;
                ASSERT_TRUE(document->writeToURL(saved, JXFolivoDocument::pdfTypeName(), &error, false)) << error.toStdString();
                if (kind.subtype != "Link") {
                    // The peer draws a highlight whose look the move dropped over its words, its
                    // ends padded or trimmed by up to 2.
                    const bool highlight = kind.subtype == "Highlight";
                    const std::optional<QRectF> after = peerBox(saved, isBlue, 2);
                    EXPECT_TRUE(after) << "the peer draws nothing of it";
                    if (after)
                        expectNear(*after, highlight ? pointsBefore->translated(move) : expected, highlight ? 2.0 : 1.0,
                                   "the peer's drawing of the saved file");
                }
                JXFolivoDocument reread;
                ASSERT_TRUE(reread.readFromFile(saved, JXFolivoDocument::pdfTypeName()));
                const std::shared_ptr<JXFolivoImprint> again = onlyAnnotation(*reread.pages()[1]);
                ASSERT_TRUE(again);
                expectNear(again->bounds(), expectedBox, 0.05, "read back");
                if (pointsBefore) {
                    const std::optional<QRectF> points = ownPointsBox(*again);
                    ASSERT_TRUE(points);
                    expectNear(*points, pointsBefore->translated(move), 0.05, "its points read back");
                }
            }
}

namespace {

// The box of the points `key` holds in a saved annotation, as its page shows them.
std::optional<QRectF> savedPointsBox(JXFolivoPage &page, const JXFolivoImprint &imprint, const char *key)
{
    auto annotation = std::dynamic_pointer_cast<KVPDFAnnotation>(imprint.pdfImprint());
    if (!annotation || !annotation->annotDict())
        return std::nullopt;
    auto array = kv_cast<KVPDFObjectArray>(annotation->annotDict()->resolvedObjectForKey(key));
    if (!array || array->count() < 2)
        return std::nullopt;
    QPolygonF points;
    for (size_t i = 0; i + 1 < array->count(); i += 2)
        points << QPointF(array->objectAtIndex(i)->resolvedObject()->realValue(),
                          array->objectAtIndex(i + 1)->resolvedObject()->realValue());
    return JXFolivoAnnotationSpace::fileToView(&page, JXFolivoAnnotationSpace::rotationOf(&page)).map(points).boundingRect();
}

} // namespace

// Moved or resized, on a page its file turns (after a turn of the user's, in some rows) or not, a
// link's QuadPoints, where readers take its clicks, and a free text box's callout line go with
// it: the saved file has them where it shows them.
TEST(JXFolivoAnnotationTurnedPage, ALinksClickAreaAndABoxsCalloutGoWhereTheyAreMoved)
{
    const struct Kind {
        QByteArray subtype;
        const char *key;
    } kinds[] = {{"QuadLink", "QuadPoints"}, {"CalloutBox", "CL"}};
    const struct Row {
        Turn turn;
        int userTurn;
    } rows[] = {{{0, false}, 0}, {{0, true}, 0}, {{90, false}, 0}, {{270, true}, 0}, {{180, false}, 90}, {{0, false}, 270}};
    enum class Edit { Move, Position, Resize };
    for (const Kind &kind : kinds)
        for (const Row &row : rows)
            for (const Edit edit : {Edit::Move, Edit::Position, Edit::Resize}) {
                SCOPED_TRACE(testing::Message()
                             << kind.subtype.constData() << " Rotate " << row.turn.rotate << (row.turn.cropped ? " cropped" : "")
                             << " turned by " << row.userTurn << " edit " << int(edit));
                QTemporaryDir dir;
                const QString source =
                    writeFile(dir, QStringLiteral("turned.pdf"),
                              oneAnnotationPage(kind.subtype, QRectF(10, 20, 60, 20), row.turn.rotate, row.turn.cropped));
                JXFolivoDocument document;
                ASSERT_TRUE(document.readFromFile(source, JXFolivoDocument::pdfTypeName()));
                JXFolivoPage &page = *document.pages()[0];
                if (row.userTurn)
                    page.rotatePage(row.userTurn);
                const std::shared_ptr<JXFolivoImprint> imprint = onlyAnnotation(page);
                ASSERT_TRUE(imprint);
                const std::optional<QRectF> before = savedPointsBox(page, *imprint, kind.key);
                ASSERT_TRUE(before);
                const QRectF box = imprint->bounds();
                // Where the edit takes the box, as shown: its points go the same way.
                QTransform edited;
                if (edit == Edit::Move) {
                    edited = QTransform::fromTranslate(-5, 8);
                    imprint->transform(edited);
                    imprint->fixTransform();
                } else if (edit == Edit::Position) {
                    // The inspector's x is the box's own, which a turn may have stood on end:
                    // where it went is what the box shows.
                    imprint->setXPosition(float(imprint->boundsWithRotation(nullptr).x() + 7));
                    const QPointF by = imprint->bounds().topLeft() - box.topLeft();
                    EXPECT_GT(std::abs(by.x()) + std::abs(by.y()), 6.9);
                    edited = QTransform::fromTranslate(by.x(), by.y());
                } else {
                    edited = QTransform::fromTranslate(-box.x(), -box.y()) * QTransform::fromScale(2, 1)
                             * QTransform::fromTranslate(box.x(), box.y());
                    imprint->transform(edited);
                    imprint->fixTransform();
                }
                expectNear(imprint->bounds(), edited.mapRect(box), 0.05, "the edited box");

                const QString saved = dir.filePath(QStringLiteral("saved.pdf"));
                QString error;
                ASSERT_TRUE(document.writeToURL(saved, JXFolivoDocument::pdfTypeName(), &error, false)) << error.toStdString();
                JXFolivoDocument reread;
                ASSERT_TRUE(reread.readFromFile(saved, JXFolivoDocument::pdfTypeName()));
                JXFolivoPage &again = *reread.pages()[0];
                const std::shared_ptr<JXFolivoImprint> found = onlyAnnotation(again);
                ASSERT_TRUE(found);
                expectNear(found->bounds(), edited.mapRect(box), 0.05, "the saved box");
                const std::optional<QRectF> after = savedPointsBox(again, *found, kind.key);
                ASSERT_TRUE(after);
                expectNear(*after, edited.mapRect(*before), 0.05, "its saved points");
            }
}

// A check box made with the tool on one page, pasted onto a page its file turns otherwise and
// ticked there, ticks as one made on that page does: its mark reads upright in the peer's
// drawing of the saved file, at the same place in its box.
TEST(JXFolivoAnnotationTurnedPage, AToolMadeCheckBoxPastedOntoAPageTurnedOtherwiseTicksAsOneMadeThere)
{
    KVPDFServices::Installer services{imagerServices()};
    const struct Pair {
        Turn from, to;
    } pairs[] = {
        {{90, false}, {0, false}},
        {{0, false}, {270, true}},
        {{180, false}, {90, false}},
    };
    for (const Pair &pair : pairs) {
        SCOPED_TRACE(testing::Message() << "from Rotate " << pair.from.rotate << " to Rotate " << pair.to.rotate
                                        << (pair.to.cropped ? " cropped" : ""));
        PdfBuilder b = PdfBuilder::withPages(2);
        b.add(3, "<< /Type /Page /Parent 2 0 R " + pageKeys(pair.from) + " >>");
        b.add(4, "<< /Type /Page /Parent 2 0 R " + pageKeys(pair.to) + " >>");
        QTemporaryDir dir;
        const QString source = writeFile(dir, QStringLiteral("two.pdf"), b.build());
        auto document = std::make_shared<JXFolivoDocument>();
        ASSERT_TRUE(document->readFromFile(source, JXFolivoDocument::pdfTypeName()));
        JXFolivoPage &from = *document->pages()[0];
        JXFolivoPage &to = *document->pages()[1];
        const auto make = [](JXFolivoPage &page) {
            auto box = std::dynamic_pointer_cast<JXFolivoAnnotationWidgetButton>(
                JXFolivoAnnotationWidgetButton::imprintWithButtonType(JXFolivoAnnotationWidgetButton::KindCheckbox, &page));
            if (box)
                page.insertImprint(box, page.imprints().size());
            return box;
        };
        const auto original = make(from);
        const auto madeThere = make(to);
        ASSERT_TRUE(original && madeThere);
        ASSERT_TRUE(original->setOn(true));

        JXFolivoCopyBuffer &buffer = JXFolivoCopyBuffer::shared();
        buffer.setImprints(document, {original->copy()});
        const std::vector<std::shared_ptr<JXFolivoImprint>> copies = buffer.freshImprintCopies();
        buffer.clear();
        ASSERT_EQ(copies.size(), 1u);
        auto pasted = std::dynamic_pointer_cast<JXFolivoAnnotationWidgetButton>(copies.front());
        ASSERT_TRUE(pasted);
        // Beside the one made there, clear of it.
        pasted->transform(QTransform::fromTranslate(40, 20));
        pasted->fixTransform();
        to.insertImprint(pasted, to.imprints().size());
        ASSERT_TRUE(pasted->setOn(true));
        ASSERT_TRUE(madeThere->setOn(true));
        const QRectF pastedBox = pasted->bounds(), madeBox = madeThere->bounds();
        expectNear(QRectF(QPointF(), pastedBox.size()), QRectF(QPointF(), madeBox.size()), 0.05, "the pasted box's size");

        const QString saved = dir.filePath(QStringLiteral("saved.pdf"));
        QString error;
        ASSERT_TRUE(document->writeToURL(saved, JXFolivoDocument::pdfTypeName(), &error, false)) << error.toStdString();
        const QImage peer = peerImage(saved, 2);
        const QImage pastedLook = inside(peer, pastedBox, 1.5), madeLook = inside(peer, madeBox, 1.5);
        const std::optional<QRectF> pastedInk = blueBox(pastedLook, isDark), madeInk = blueBox(madeLook, isDark);
        ASSERT_TRUE(pastedInk && madeInk) << "the peer drew no mark";
        expectNear(pastedInk->translated(-pastedBox.topLeft()), madeInk->translated(-madeBox.topLeft()), 1.0,
                   "the pasted mark in its box against the one made there");
        const std::optional<QPointF> pastedMiddle = centroid(pastedLook, isDark), madeMiddle = centroid(madeLook, isDark);
        ASSERT_TRUE(pastedMiddle && madeMiddle);
        EXPECT_NEAR(pastedMiddle->x() - pastedBox.x(), madeMiddle->x() - madeBox.x(), 0.75);
        EXPECT_NEAR(pastedMiddle->y() - pastedBox.y(), madeMiddle->y() - madeBox.y(), 0.75);
    }
}

// Turned by the user and saved without an edit, a page's annotations are saved as the same turn
// held in the file and baked writes them, and the peer draws their own looks where it draws
// those: the user's turn draws none of them anew (a text field and a free text box lost their
// file's look to it).
TEST(JXFolivoAnnotationTurnedPage, AnUneditedAnnotationOnAPageTheUserTurnedIsSavedAsTheFilesTurnWritesIt)
{
    for (const KindRow &kind : kindsAndFields())
        for (const int userTurn : {90, 180, 270}) {
            SCOPED_TRACE(testing::Message() << kind.subtype.constData() << " turned by " << userTurn);
            QTemporaryDir dir;
            const QString source =
                writeFile(dir, QStringLiteral("upright.pdf"), oneAnnotationPage(kind.subtype, kind.rect, 0, false));
            JXFolivoDocument document;
            ASSERT_TRUE(document.readFromFile(source, JXFolivoDocument::pdfTypeName()));
            JXFolivoPage &page = *document.pages()[0];
            ASSERT_TRUE(onlyAnnotation(page));
            (void)drawnAlone(*onlyAnnotation(page), page.bounds().size());
            page.rotatePage(userTurn);
            const QImage shown = drawnAlone(*onlyAnnotation(page), page.bounds().size()).convertToFormat(QImage::Format_RGB32);
            const QString saved = dir.filePath(QStringLiteral("saved.pdf"));
            QString error;
            ASSERT_TRUE(document.writeToURL(saved, JXFolivoDocument::pdfTypeName(), &error, false)) << error.toStdString();

            // The user's turn (counter-clockwise) is the file's /Rotate the other way round.
            const QByteArray file = oneAnnotationPage(kind.subtype, kind.rect, (360 - userTurn) % 360, false);
            const QString baked = bakedByTheEngine(file, dir);
            ASSERT_FALSE(baked.isEmpty());
            expectAnnotationsAsIn(saved, baked);
            if (kind.drawsStoredAppearance) {
                const std::optional<QRectF> after = peerBox(saved), expected = peerBox(baked);
                ASSERT_TRUE(expected);
                EXPECT_TRUE(after) << "the peer draws nothing of its own look";
                if (after)
                    expectNear(*after, *expected, 1.0, "the peer's drawing of the saved file");
                const std::optional<QRectF> ourBox = blueBox(shown);
                EXPECT_TRUE(ourBox) << "we draw nothing of its own look";
                if (ourBox)
                    expectNear(*ourBox, *expected, 1.0, "our drawing on the turned page");
                // A look with a dark corner shows which way it was turned, not only its box.
                const std::optional<QPointF> corner = centroid(inside(peerImage(baked), *expected, 0), isDark);
                if (corner) {
                    const std::optional<QPointF> peerCorner = centroid(inside(peerImage(saved), *expected, 0), isDark);
                    const std::optional<QPointF> ourCorner = centroid(inside(shown, *expected, 0), isDark);
                    ASSERT_TRUE(peerCorner && ourCorner) << "the dark corner is gone";
                    EXPECT_LT(QLineF(*peerCorner, *corner).length(), 1.5) << "the peer's drawing of the saved file";
                    EXPECT_LT(QLineF(*ourCorner, *corner).length(), 1.5) << "our drawing on the turned page";
                }
            }
        }
}
