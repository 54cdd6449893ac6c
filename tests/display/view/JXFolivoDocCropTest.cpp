// Cropping pages to the selection rectangle, new documents from the view, enlarging an image and
// the undoable image change, through the document view; peer tools read the saved files.
#include "JXDisplayTestSupport.h"
#include "JXLinkTargetChecks.h"
#include "JXFolivoDocDisplay.h"
#include "JXFolivoDocScrollingView.h"
#include "JXFolivoDocument.h"
#include "JXFolivoImprint.h"
#include "JXFolivoMenuRules.h"
#include "JXFolivoPage.h"
#include "JXFolivoPrompter.h"
#include "KVBitmap.h"
#include "JXImageEditHost.h"
#include "KVImageRep.h"
#include "KVPDFImage.h"
#include "KVPDFAnnotationLink.h"
#include "KVPDFDestination.h"
#include "KVPDFDocument.h"
#include "KVPDFOutline.h"
#include "KVPDFImprint.h"
#include "KVUndoManager.h"
#include "document/JXImprintFixtures.h"
#include "support/KVPDFSaveChecks.h"
#include "support/MutoolTrace.h"
#include "support/PdfBuilder.h"
#include "support/PdfStreamText.h"
#include "support/TestSupport.h"
#include "support/FolivoTestPaths.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>

using namespace savechecks;
using fixtures::imageOn;

namespace {

using Imprints = JXFolivoDocDisplay::Imprints;

// A Letter page: a blue box at (60, 80, 150, 60), "Hello crop" at (90, 120) and "OUTSIDE" at
// (400, 600), in Helvetica; `extraPages` more pages of the keys given.
QByteArray textPage(const QByteArray &secondPageKeys = QByteArray(), const QByteArray &firstPageKeys = QByteArray())
{
    PdfBuilder b;
    b.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    const bool two = !secondPageKeys.isEmpty();
    b.add(2, two ? "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 2 >>" : "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R "
                 + firstPageKeys + " >>");
    b.add(4, pdfStream("0.2 0.4 0.8 rg 60 80 150 60 re f\n0 g BT /F1 24 Tf 90 120 Td (Hello crop) Tj ET\n"
                          "BT /F1 24 Tf 400 600 Td (OUTSIDE) Tj ET"));
    b.add(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    if (two)
        b.add(6, "<< /Type /Page /Parent 2 0 R " + secondPageKeys + " >>");
    return b.build();
}

using Opened = OpenedWindow;

Opened openData(const QByteArray &data) { return openWindow(data); }
Opened openFile(const QString &path) { return openWindowOnFile(path); }

// The rectangle drawn with the rectangle-select tool.
void selectRect(JXFolivoDocDisplay &display, const QRectF &rect)
{
    display.setPaletteItemSelectsRect();
    display.setSelectionRect(rect);
}

QString saved(JXFolivoDocument &document, const QTemporaryDir &dir, const QString &name)
{
    const QString path = dir.filePath(name);
    QString error;
    EXPECT_TRUE(document.writeToURL(path, JXFolivoDocument::pdfTypeName(), &error, false, true)) << error.toStdString();
    return path;
}

// pdftoppm's grey drawing at 144 pixels per inch, of the part given (x, y, width, height in
// pixels) or of the whole page.
QImage drawnAt144(const QString &path, const QTemporaryDir &dir, const QString &name, const QStringList &part = {})
{
    const QString prefix = dir.filePath(name);
    runTool(QStringLiteral("pdftoppm"),
            QStringList{QStringLiteral("-r"), QStringLiteral("144"), QStringLiteral("-gray"), QStringLiteral("-singlefile")}
                + part + QStringList{path, prefix});
    return QImage(prefix + QStringLiteral(".pgm")).convertToFormat(QImage::Format_Grayscale8);
}

// The share of pixels whose grey differs by more than a shade of antialiasing.
double differingShare(const QImage &a, const QImage &b)
{
    if (a.isNull() || a.size() != b.size())
        return 1.0;
    qint64 differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            differing += std::abs(int(a.constScanLine(y)[x]) - int(b.constScanLine(y)[x])) > 16;
    return double(differing) / (double(a.width()) * a.height());
}

// pdffonts' rows: font name -> the object numbers it is stored under.
std::map<QString, std::set<QString>> fontObjects(const QString &path)
{
    const ToolResult fonts = runTool(QStringLiteral("pdffonts"), {path});
    std::map<QString, std::set<QString>> objects;
    const QStringList lines = QString::fromUtf8(fonts.out).split(QLatin1Char('\n'));
    for (qsizetype i = 2; i < lines.size(); ++i) {
        const QStringList columns = lines[i].split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (columns.size() >= 3)
            objects[columns.first()].insert(columns[columns.size() - 2]);
    }
    return objects;
}

QSizeF pageSize(const JXFolivoDocument &document, size_t index) { return document.pages()[index]->bounds().size(); }

class JXFolivoDocCropTest : public testing::Test {
protected:
    void SetUp() override { resetViewDefaults(); }
    void TearDown() override
    {
        JXFolivoDocDisplay::setNewDocumentPresenter({});
        resetViewDefaults();
    }
    QTemporaryDir dir;
};

} // namespace

// The crop to (72, 72, 200, 100) is a 200 x 100 page that draws what the original drew there,
// text as text; the words outside are off the page but still in the file: a crop hides, it
// does not redact. A turned page is cut as it is shown. One undo puts the page back.
TEST_F(JXFolivoDocCropTest, CropPageKeepsWhatTheRectangleShowedAsObjects)
{
    struct Case {
        QByteArray pageKeys;
        QRectF rect;
        double shownHeight;
        bool words;
        // Where the square note at (100, 100, 100, 20) of the unturned page lands.
        QRectF note;
    } cases[] = {
        {QByteArray(), QRectF(72, 72, 200, 100), 792, true, QRectF(28, 28, 100, 20)},
        {"/Rotate 90", QRectF(60, 400, 200, 160), 612, false, QRectF(40, 12, 20, 100)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pageKeys.toStdString());
        const QByteArray note = "/Annots [<< /Type /Annot /Subtype /Square /Rect [100 100 200 120] /C [1 0 0] >>]";
        const QString original = writeFile(dir, QStringLiteral("original.pdf"), textPage(QByteArray(), c.pageKeys + note));
        Opened open = openFile(original);
        JXFolivoDocDisplay &display = open.display();
        const std::shared_ptr<JXFolivoPage> before = open.document->pages()[0];
        const QSizeF beforeSize = pageSize(*open.document, 0);
        selectRect(display, c.rect);
        display.cropPageToSelection(QStringLiteral("Crop Page to Selection"));
        endOfEvent();

        ASSERT_EQ(open.document->pageCount(), 1u);
        EXPECT_EQ(pageSize(*open.document, 0), c.rect.size());
        EXPECT_TRUE(open.document->isDocumentEdited());
        EXPECT_TRUE(open.alerts->alerts.empty());
        EXPECT_EQ(display.undoManager().undoActionName(), QStringLiteral("Crop Page to Selection"));
        const JXImprintList &kept = open.document->pages()[0]->imprints();
        ASSERT_EQ(kept.size(), 1u);
        const QRectF noteBounds = kept[0]->bounds();
        EXPECT_NEAR(noteBounds.x(), c.note.x(), 0.01);
        EXPECT_NEAR(noteBounds.y(), c.note.y(), 0.01);
        EXPECT_NEAR(noteBounds.width(), c.note.width(), 0.01);
        EXPECT_NEAR(noteBounds.height(), c.note.height(), 0.01);

        const QString cropped = saved(*open.document, dir, QStringLiteral("cropped.pdf"));
        EXPECT_EQ(pdfinfoField(cropped, QStringLiteral("Page size")),
                  QStringLiteral("%1 x %2 pts").arg(c.rect.width()).arg(c.rect.height()));
        EXPECT_EQ(qpdfCheck(cropped).exitCode, 0);
        // pdftoppm's rows run down from the page's top.
        const QSize pixels(int(c.rect.width() * 2), int(c.rect.height() * 2));
        const QImage want = drawnAt144(original, dir, QStringLiteral("want"),
                                       {QStringLiteral("-x"), QString::number(int(c.rect.x() * 2)), QStringLiteral("-y"),
                                        QString::number(int((c.shownHeight - c.rect.bottom()) * 2)), QStringLiteral("-W"),
                                        QString::number(pixels.width()), QStringLiteral("-H"), QString::number(pixels.height())});
        const QImage got = drawnAt144(cropped, dir, QStringLiteral("got"));
        ASSERT_EQ(got.size(), pixels);
        ASSERT_EQ(want.size(), pixels);
        EXPECT_LT(differingShare(want, got), 0.005);

        if (c.words) {
            // The view still finds the words to select on the cropped page.
            EXPECT_TRUE(open.document->pages()[0]->hasCharPositionInPageAtPoint(QPointF(30, 55), 3));
            EXPECT_FALSE(open.document->pages()[0]->hasCharPositionInPageAtPoint(QPointF(180, 15), 3));
            QString error;
            const std::optional<MutoolPage> traced = mutoolTracePage(cropped, 1, QString(), &error);
            ASSERT_TRUE(traced) << error.toStdString();
            QString inside, outside;
            for (const MutoolGlyph &glyph : traced->glyphs)
                (QRectF(QPointF(0, 0), c.rect.size()).contains(glyph.position) ? inside : outside) += glyph.unicode;
            EXPECT_EQ(inside, QStringLiteral("Hello crop"));
            EXPECT_EQ(outside, QStringLiteral("OUTSIDE"));
        }

        display.undoManager().undo();
        endOfEvent();
        EXPECT_EQ(open.document->pages()[0], before);
        EXPECT_EQ(pageSize(*open.document, 0), beforeSize);
        EXPECT_FALSE(open.document->isDocumentEdited());
    }
}

// Crop Document on a real paper: every page cut, each font still stored once, the file about
// as large as before; one undo puts all fourteen pages back.
TEST_F(JXFolivoDocCropTest, CropDocumentStoresSharedFontsOnce)
{
    const QString original = QDir(corpusDir()).filePath(QStringLiteral("pdfjs/tracemonkey.pdf"));
    if (!QFileInfo::exists(original))
        GTEST_SKIP() << "no corpus";
    Opened open = openFile(original);
    JXFolivoDocDisplay &display = open.display();
    const std::vector<std::shared_ptr<JXFolivoPage>> before = open.document->pages();
    ASSERT_EQ(before.size(), 14u);
    selectRect(display, QRectF(50, 300, 400, 300));
    display.cropDocumentToSelection(QStringLiteral("Crop Document to Selection"));
    endOfEvent();
    for (size_t i = 0; i < open.document->pageCount(); ++i)
        EXPECT_EQ(pageSize(*open.document, i), QSizeF(400, 300)) << i;

    const QString cropped = saved(*open.document, dir, QStringLiteral("cropped.pdf"));
    EXPECT_EQ(pdfinfoPages(cropped), 14);
    EXPECT_EQ(qpdfCheck(cropped).exitCode, 0);
    const auto fontsBefore = fontObjects(original);
    const auto fontsAfter = fontObjects(cropped);
    ASSERT_FALSE(fontsAfter.empty());
    for (const auto &[name, objects] : fontsAfter)
        EXPECT_EQ(objects.size(), 1u) << name.toStdString();
    EXPECT_EQ(fontsAfter.size(), fontsBefore.size());
    const double sizeBefore = QFileInfo(original).size();
    const double sizeAfter = QFileInfo(cropped).size();
    EXPECT_LT(std::abs(sizeAfter - sizeBefore) / sizeBefore, 0.10) << sizeBefore << " -> " << sizeAfter;

    display.undoManager().undo();
    endOfEvent();
    EXPECT_EQ(open.document->pages(), before);
    for (size_t i = 0; i < open.document->pageCount(); ++i)
        EXPECT_EQ(pageSize(*open.document, i), QSizeF(612, 792)) << i;
    EXPECT_FALSE(display.undoManager().canUndo());
}

// A page the rectangle misses stays as it was (not emptied, not dropped); a page that cannot be
// cropped stops the whole crop with an alert, and nothing changes.
TEST_F(JXFolivoDocCropTest, MissedPagesStayAndFailuresChangeNothing)
{
    {
        Opened open = openData(textPage("/MediaBox [0 0 100 100]"));
        JXFolivoDocDisplay &display = open.display();
        const std::shared_ptr<JXFolivoPage> small = open.document->pages()[1];
        selectRect(display, QRectF(200, 200, 100, 100));
        display.cropDocumentToSelection(QStringLiteral("Crop Document to Selection"));
        endOfEvent();
        ASSERT_EQ(open.document->pageCount(), 2u);
        EXPECT_EQ(pageSize(*open.document, 0), QSizeF(100, 100));
        EXPECT_EQ(open.document->pages()[1], small);
        EXPECT_EQ(pageSize(*open.document, 1), QSizeF(100, 100));
        EXPECT_TRUE(open.alerts->alerts.empty());
    }
    // Page 2's content is not Flate data at all.
    PdfBuilder broken;
    broken.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    broken.add(2, "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>");
    broken.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>");
    broken.add(4, pdfStream("0 0 1 rg 100 100 200 200 re f"));
    broken.add(5, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 6 0 R >>");
    broken.add(6, "<< /Length 16 /Filter /FlateDecode >>\nstream\nthis is no zlib!\nendstream");
    Opened open = openData(broken.build());
    JXFolivoDocDisplay &display = open.display();
    const std::vector<std::shared_ptr<JXFolivoPage>> before = open.document->pages();
    selectRect(display, QRectF(72, 72, 200, 100));
    display.cropDocumentToSelection(QStringLiteral("Crop Document to Selection"));
    endOfEvent();
    EXPECT_EQ(open.document->pages(), before);
    EXPECT_EQ(pageSize(*open.document, 0), QSizeF(612, 792));
    EXPECT_EQ(open.alerts->alerts.size(), 1u);
    EXPECT_FALSE(open.document->isDocumentEdited());
    EXPECT_FALSE(display.undoManager().canUndo());
}

// What the crop keeps of the page's objects: those meeting the rectangle, moved with the page's
// origin (one half outside included), a form field under its own name, a link to another page;
// an object wholly outside stays behind.
TEST_F(JXFolivoDocCropTest, CropKeepsObjectsMeetingTheRectangle)
{
    PdfBuilder b;
    b.add(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [7 0 R] >> >>");
    b.add(2, "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 2 >>");
    b.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [7 0 R 8 0 R] >>");
    b.add(6, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
    b.add(7, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (Customer) /V (abc) /Rect [100 100 200 120] /P 3 0 R >>");
    b.add(8, "<< /Type /Annot /Subtype /Link /Rect [100 130 180 150] /Dest [6 0 R /Fit] /Border [0 0 0] >>");
    Opened open = openData(b.build());
    JXFolivoPage &page = *open.document->pages()[0];
    QImage red(40, 40, QImage::Format_RGB32);
    red.fill(Qt::red);
    const auto halfInside = imageOn(page, red, QPointF(250, 150));
    imageOn(page, red, QPointF(400, 400));
    ASSERT_EQ(page.imprints().size(), 4u);
    const QRectF movedImage = halfInside->bounds().translated(-72, -72);

    JXFolivoDocDisplay &display = open.display();
    selectRect(display, QRectF(72, 72, 200, 100));
    display.cropPageToSelection(QStringLiteral("Crop Page to Selection"));
    endOfEvent();

    JXFolivoPage &cropped = *open.document->pages()[0];
    ASSERT_NE(&cropped, &page);
    std::map<QString, QRectF> kept;
    for (const auto &imprint : cropped.imprints())
        kept[imprint->hasName() ? imprint->fieldName() : imprint->className()] = imprint->bounds();
    ASSERT_EQ(kept.size(), 3u);
    ASSERT_TRUE(kept.count(QStringLiteral("Customer")));
    EXPECT_EQ(kept[QStringLiteral("Customer")], QRectF(28, 28, 100, 20));
    ASSERT_TRUE(kept.count(QStringLiteral("JXFolivoAnnotationLink")));
    EXPECT_EQ(kept[QStringLiteral("JXFolivoAnnotationLink")], QRectF(28, 58, 80, 20));
    ASSERT_TRUE(kept.count(QStringLiteral("JXFolivoImprint")));
    const QRectF image = kept[QStringLiteral("JXFolivoImprint")];
    EXPECT_NEAR(image.x(), movedImage.x(), 1e-3);
    EXPECT_NEAR(image.y(), movedImage.y(), 1e-3);
    EXPECT_NEAR(image.width(), movedImage.width(), 1e-3);
    EXPECT_EQ(open.document->widgetNames(), QStringList{QStringLiteral("Customer")});
}

// A new document of the rectangle is one page of just that rectangle, marked edited; without a
// rectangle it is a copy of the current page; a one-pager is a blank page. This document stays
// as it was.
TEST_F(JXFolivoDocCropTest, NewDocumentsFromTheView)
{
    std::vector<std::shared_ptr<JXFolivoDocument>> made;
    JXFolivoDocDisplay::setNewDocumentPresenter(
        [&made](std::shared_ptr<JXFolivoDocument> document) { made.push_back(document); });
    Opened open = openData(textPage());
    JXFolivoDocDisplay &display = open.display();

    selectRect(display, QRectF(72, 72, 200, 100));
    display.newFromSelection(QStringLiteral("New Document from Selection"));
    ASSERT_EQ(made.size(), 1u);
    ASSERT_EQ(made[0]->pageCount(), 1u);
    EXPECT_EQ(pageSize(*made[0], 0), QSizeF(200, 100));
    EXPECT_TRUE(made[0]->isDocumentEdited());

    display.setPaletteItemSelects();
    display.clearSelectionRect();
    display.newFromSelection(QStringLiteral("New Document from Selection"));
    ASSERT_EQ(made.size(), 2u);
    ASSERT_EQ(made[1]->pageCount(), 1u);
    EXPECT_EQ(pageSize(*made[1], 0), QSizeF(612, 792));
    EXPECT_FALSE(open.document->isDocumentEdited());

    const std::shared_ptr<JXFolivoDocument> blank = JXFolivoDocDisplay::doNewOnePager();
    ASSERT_EQ(made.size(), 3u);
    EXPECT_EQ(made[2], blank);
    ASSERT_EQ(blank->pageCount(), 1u);
    EXPECT_EQ(pageSize(*blank, 0), blank->defaultPageSizeForCreation().size());
    EXPECT_TRUE(blank->isDocumentEdited());
}

// Enlarging fits the page, not the window: the image ends as large as the page allows, inside
// it, and one undo puts it back.
TEST_F(JXFolivoDocCropTest, EnlargeImageFitsThePage)
{
    struct Case {
        QPointF origin;
        QRectF expected;
    } cases[] = {
        {QPointF(100, 100), QRectF(0, 0, 396, 792)},
        {QPointF(550, 600), QRectF(216, 0, 396, 792)},
    };
    for (const Case &c : cases) {
        Opened open = openData(PdfBuilder::withPages(1).build());
        JXFolivoPage &page = *open.document->pages()[0];
        QImage tall(50, 100, QImage::Format_RGB32);
        tall.fill(Qt::blue);
        const auto image = imageOn(page, tall, c.origin);
        const QRectF before = image->bounds();
        JXFolivoDocDisplay &display = open.display();
        display.select(Imprints{image});
        display.expandImage(QStringLiteral("Enlarge Image"));
        endOfEvent();
        const QRectF after = image->bounds();
        EXPECT_NEAR(after.x(), c.expected.x(), 0.01);
        EXPECT_NEAR(after.y(), c.expected.y(), 0.01);
        EXPECT_NEAR(after.width(), c.expected.width(), 0.01);
        EXPECT_NEAR(after.height(), c.expected.height(), 0.01);
        EXPECT_EQ(display.undoManager().undoActionName(), QStringLiteral("Enlarge Image"));
        display.undoManager().undo();
        EXPECT_EQ(image->bounds(), before);
        EXPECT_FALSE(open.document->isDocumentEdited());
    }
}

namespace {

QByteArray jpegOf(const QImage &image)
{
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    EXPECT_TRUE(writer.write(image));
    return jpeg;
}

bool storesGreyImage(const JXFolivoImprint &imprint)
{
    std::shared_ptr<KVPDFDocument> stored = KVPDFDocument::documentWithData(imprint.imageData(), nullptr);
    if (!stored || stored->pageCount() == 0)
        return false;
    auto page = stored->pageAtIndex(0);
    page->parseContent();
    return !page->images().empty() && page->images().front()->isGrayScale();
}

} // namespace

// The image change is one step; its undo puts the stored bytes back (a placed JPEG stays that
// JPEG, with the name of its file) without running the filter, and its redo runs the filter
// again.
TEST_F(JXFolivoDocCropTest, ImageChangeUndoKeepsTheStoredBytes)
{
    Opened open = openData(PdfBuilder::withPages(1).build());
    JXFolivoPage &page = *open.document->pages()[0];
    QImage colour(40, 30, QImage::Format_RGB32);
    colour.fill(qRgb(200, 40, 60));
    const auto image = imageOn(page, colour, QPointF(100, 100));
    image->pdfImprint()->setDictionary({{QStringLiteral("filename"), QStringLiteral("/pictures/red.jpg")}});
    ASSERT_TRUE(image->setImageData(jpegOf(colour)));
    const QByteArray bytes = image->imageData();
    const std::shared_ptr<KVPDFDocument> stored = image->pdfImprint()->document();
    const QString filter = writeFile(dir, QStringLiteral("Gray.json"), R"({"images": {"gray": true}})");

    JXFolivoDocDisplay &display = open.display();
    JXImageEditHost *host = display.imageEditHost();
    ASSERT_TRUE(host);
    QImage green(40, 30, QImage::Format_RGB32);
    green.fill(qRgb(20, 200, 60));
    host->changeImageRepForImprint(image, std::make_shared<const KVImageRep>(KVBitmap::fromQImage(green)), image->bounds(),
                                   filter);
    endOfEvent();
    EXPECT_TRUE(storesGreyImage(*image));
    EXPECT_EQ(image->pdfImprint()->fileName(), QString());
    EXPECT_EQ(display.undoManager().undoActionName(), QStringLiteral("Edit Image"));
    EXPECT_TRUE(open.document->isDocumentEdited());

    display.undoManager().undo();
    EXPECT_EQ(image->pdfImprint()->document(), stored);
    EXPECT_EQ(image->imageData(), bytes);
    EXPECT_EQ(image->pdfImprint()->fileName(), QStringLiteral("/pictures/red.jpg"));
    EXPECT_FALSE(storesGreyImage(*image));
    EXPECT_FALSE(open.document->isDocumentEdited());

    display.undoManager().redo();
    EXPECT_TRUE(storesGreyImage(*image));
    EXPECT_EQ(image->pdfImprint()->fileName(), QString());
}

// Unchanged bounds keep a turned object's points (and so its turn); new bounds make it an
// unturned box of them.
TEST_F(JXFolivoDocCropTest, ImageChangeKeepsOrReplacesThePoints)
{
    Opened open = openData(PdfBuilder::withPages(1).build());
    JXFolivoPage &page = *open.document->pages()[0];
    QImage colour(40, 30, QImage::Format_RGB32);
    colour.fill(qRgb(200, 40, 60));
    const auto image = imageOn(page, colour, QPointF(100, 100));
    image->setRectControlPointsOrigin(QPointF(100, 100), QPointF(140, 130), 30);
    const std::vector<QPointF> turned(std::as_const(*image).controlPoints().begin(), std::as_const(*image).controlPoints().end());
    JXFolivoDocDisplay &display = open.display();
    const auto rep = std::make_shared<const KVImageRep>(KVBitmap::fromQImage(colour));

    display.changeImageRepForImprint(image, rep, image->bounds(), QString());
    const std::vector<QPointF> kept(std::as_const(*image).controlPoints().begin(), std::as_const(*image).controlPoints().end());
    ASSERT_EQ(kept.size(), turned.size());
    for (size_t i = 0; i < kept.size(); ++i) {
        EXPECT_NEAR(kept[i].x(), turned[i].x(), 1e-6) << i;
        EXPECT_NEAR(kept[i].y(), turned[i].y(), 1e-6) << i;
    }

    display.changeImageRepForImprint(image, rep, QRectF(10, 10, 80, 60), QString());
    double angle = 0;
    EXPECT_EQ(image->boundsWithRotation(&angle), QRectF(10, 10, 80, 60));
    EXPECT_EQ(angle, 360);
}

// When the commands can act: the crops with a rectangle of the rectangle-select tool, Enlarge
// with one image selected, a new document from the selection with a page shown, a one-pager
// always.
TEST_F(JXFolivoDocCropTest, CommandValidation)
{
    Opened open = openData(textPage());
    JXFolivoDocDisplay &display = open.display();
    const auto enabled = [&display](const char *selector) {
        const auto state = JXFolivoMenuRules::validate(display, selector, 0);
        EXPECT_TRUE(state.has_value()) << selector;
        return state && state->enabled;
    };
    EXPECT_FALSE(enabled("cropPageToSelection"));
    EXPECT_FALSE(enabled("expandImage"));
    EXPECT_TRUE(enabled("newFromSelection"));
    EXPECT_TRUE(enabled("newOnePageDocument"));

    display.setSelectionRect(QRectF(72, 72, 200, 100));
    EXPECT_FALSE(enabled("cropDocumentToSelection")); // not the rectangle-select tool
    display.setPaletteItemSelectsRect();
    display.setSelectionRect(QRectF(72, 72, 200, 100));
    EXPECT_TRUE(enabled("cropPageToSelection"));
    EXPECT_TRUE(enabled("cropDocumentToSelection"));

    display.setPaletteItemSelects();
    QImage pixels(20, 20, QImage::Format_RGB32);
    pixels.fill(Qt::red);
    const auto image = imageOn(*open.document->pages()[0], pixels, QPointF(300, 300));
    display.select(Imprints{image});
    EXPECT_TRUE(enabled("expandImage"));
}

// The user's road through the real window: a rectangle dragged with the rectangle-select tool,
// then the Edit menu's crop; the window then shows a page of the rectangle's size.
TEST_F(JXFolivoDocCropTest, ShotDragsAndCropsFromTheMenu)
{
    const QString original = QDir(corpusDir()).filePath(QStringLiteral("pdfjs/tracemonkey.pdf"));
    if (!QFileInfo::exists(original))
        GTEST_SKIP() << "no corpus";
    const ToolResult run =
        runTool(FOLIVO_SHOT, {original, QStringLiteral("tool=0,4"), QStringLiteral("drag=60,700:400,480"),
                                              QStringLiteral("menu=Edit/Crop Page to Selection"), QStringLiteral("-o"),
                                              dir.path(), QStringLiteral("--dump-rects")});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    QFile rects(dir.filePath(QStringLiteral("rects.json")));
    ASSERT_TRUE(rects.open(QIODevice::ReadOnly));
    const QJsonArray view =
        QJsonDocument::fromJson(rects.readAll()).object().value("pages").toArray().at(0).toObject().value("view").toArray();
    ASSERT_EQ(view.size(), 4);
    EXPECT_EQ(QSizeF(view.at(2).toDouble(), view.at(3).toDouble()), QSizeF(340, 220));
}

// The crop's start: the rectangle-select tool comes without losing the selection, and the
// selection rectangle lies on the selected image.
TEST_F(JXFolivoDocCropTest, ToolbarCropStartsOnTheSelectedImage)
{
    Opened open = openData(PdfBuilder::withPages(1).build());
    QImage pixels(40, 30, QImage::Format_RGB32);
    pixels.fill(Qt::red);
    const auto image = imageOn(*open.document->pages()[0], pixels, QPointF(200, 300));
    JXFolivoDocDisplay &display = open.display();
    display.select(Imprints{image});
    display.toolbarCrop();
    EXPECT_TRUE(display.paletteItemSelectsRect());
    EXPECT_EQ(display.selection(), Imprints{image});
    EXPECT_TRUE(display.hasSelectionRect());
    EXPECT_EQ(display.selectionRect(), image->bounds());
}

// Links and outline items keep leading to their pages when those pages are cropped: the saved
// file's link and outline item name the cropped page it lists; undo leads them back to the pages
// it puts back.
TEST_F(JXFolivoDocCropTest, LinksFollowTheirCroppedPages)
{
    PdfBuilder b;
    b.add(1, "<< /Type /Catalog /Pages 2 0 R /Outlines 6 0 R >>");
    b.add(6, "<< /Type /Outlines /First 7 0 R /Last 7 0 R /Count 1 >>");
    b.add(7, "<< /Title (Second) /Parent 6 0 R /Dest [4 0 R /Fit] >>");
    b.add(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
    b.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [5 0 R] >>");
    b.add(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
    b.add(5, "<< /Type /Annot /Subtype /Link /Rect [100 130 180 150] /Dest [4 0 R /Fit] /Border [0 0 0] >>");
    Opened open = openData(b.build());
    JXFolivoDocDisplay &display = open.display();
    const auto linkOf = [&open] { return linkchecks::linkOn(*open.document->pages()[0]); };
    const std::shared_ptr<KVPDFPage> second = open.document->pages()[1]->pdfPage();
    ASSERT_TRUE(linkOf());
    ASSERT_EQ(linkOf()->destinationPage(), second);

    selectRect(display, QRectF(72, 72, 200, 100));
    display.cropDocumentToSelection(QStringLiteral("Crop Document to Selection"));
    endOfEvent();
    ASSERT_TRUE(linkOf());
    EXPECT_EQ(linkOf()->destinationPage(), open.document->pages()[1]->pdfPage());

    const QString cropped = saved(*open.document, dir, QStringLiteral("links.pdf"));
    EXPECT_EQ(qpdfCheck(cropped).exitCode, 0);
    std::shared_ptr<KVPDFDocument> reread = KVPDFDocument::documentWithData(readFile(cropped), nullptr);
    ASSERT_TRUE(reread && reread->pageCount() == 2);
    std::shared_ptr<KVPDFAnnotationLink> savedLink = linkchecks::linkOn(*reread->pageAtIndex(0));
    ASSERT_TRUE(savedLink);
    EXPECT_EQ(savedLink->destinationPage(), reread->pageAtIndex(1));
    const auto outlineTarget = [](KVPDFDocument &document) { return linkchecks::outlineTarget(document, QStringLiteral("Second")); };
    EXPECT_EQ(outlineTarget(*reread), reread->pageAtIndex(1));

    display.undoManager().undo();
    endOfEvent();
    ASSERT_TRUE(linkOf());
    EXPECT_EQ(linkOf()->destinationPage(), second);
    EXPECT_EQ(outlineTarget(*open.document->pdfDocument()), second);
    display.undoManager().redo();
    endOfEvent();
    EXPECT_EQ(outlineTarget(*open.document->pdfDocument()), open.document->pages()[1]->pdfPage());
}

// An object this program stored in the page comes over once: the crop's saved file, read
// again, holds one text box, and its words once.
TEST_F(JXFolivoDocCropTest, StoredObjectsComeOverOnce)
{
    const QString original = dir.filePath(QStringLiteral("box.pdf"));
    QString error;
    ASSERT_TRUE(fixtures::savePageWithTextBox(original, QStringLiteral("Boxed words"), &error)) << error.toStdString();
    Opened open = openFile(original);
    ASSERT_EQ(open.document->pages()[0]->imprints().size(), 1u);
    JXFolivoDocDisplay &display = open.display();
    selectRect(display, QRectF(10, 10, 250, 100));
    display.cropPageToSelection(QStringLiteral("Crop Page to Selection"));
    endOfEvent();
    const QString cropped = saved(*open.document, dir, QStringLiteral("cropped.pdf"));

    auto reread = std::make_shared<JXFolivoDocument>();
    ASSERT_TRUE(reread->readFromFile(cropped, JXFolivoDocument::pdfTypeName()));
    ASSERT_EQ(reread->pageCount(), 1u);
    const JXImprintList &imprints = reread->pages()[0]->imprints();
    ASSERT_EQ(imprints.size(), 1u);
    EXPECT_TRUE(imprints[0]->isTextImprint());
    const QRectF box = imprints[0]->bounds();
    EXPECT_NEAR(box.x(), 10, 0.5);
    EXPECT_NEAR(box.y(), 50, 0.5);
    EXPECT_EQ(pdftotextPages(cropped).join(QString()).count(QStringLiteral("Boxed words")), 1);
}
