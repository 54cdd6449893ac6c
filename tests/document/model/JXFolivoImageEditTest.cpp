// Image imprints edited through the view's sheets and panels: a held bitmap is what the page
// shows, the transparency sheet and the crop hand the view pictures of the stored image's kind,
// the image edit panel takes and gives back its source, and a page's OCR depth asks a held
// bitmap. The view and its panels are stand-ins recording the calls.
#include "JXDocumentTestSupport.h"
#include "JXFolivoDocument.h"
#include "JXFolivoImprint.h"
#include "JXFolivoPage.h"
#include "JXImageEditHost.h"
#include "JXImprintFixtures.h"
#include "KVImageRep.h"
#include "KVPDFServices.h"
#include "support/ImagerServices.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

namespace {

using fixtures::imageImprint;

template <class Base>
struct StandInImageSheet : Base {
    std::shared_ptr<const KVImageRep> given;
    std::shared_ptr<const KVImageRep> result; // null: hand back the given picture
    std::function<void(int)> didEnd;
    int closed = 0;
    void setImageRep(const std::shared_ptr<const KVImageRep> &rep) override { given = rep; }
    void beginSheet(std::function<void(int)> end) override { didEnd = std::move(end); }
    std::shared_ptr<const KVImageRep> getAndReleaseImageRep() override
    {
        std::shared_ptr<const KVImageRep> out = result ? result : given;
        given.reset();
        result.reset();
        return out;
    }
    bool scaleToFit() const override { return false; }
    void close() override { ++closed; }
};

using StandInTransparencySheet = StandInImageSheet<JXBaseImagePanel>;

struct StandInInfoPanel : StandInImageSheet<JXImageInfoPanel> {
    QSizeF size;
    uint64_t bytes = 0;
    void setSizeInPicas(QSizeF s) override { size = s; }
    void setNoOfBytes(uint64_t n) override { bytes = n; }
};

struct StandInEditPanel : JXImageEditPanel {
    JXEditorHost *host = nullptr;
    std::shared_ptr<JXFolivoImprint> source;
    bool hides = false, front = false, visible = false;
    QPointF origin;
    int closed = 0;
    void setHidesOnDeactivate(bool h) override { hides = h; }
    void setDataSource(const std::shared_ptr<JXFolivoImprint> &imprint) override
    {
        source = imprint;
        // As the platform's panel does: it reads the picture and hands it straight back.
        if (source)
            source->setImage(host, source->image(), {});
    }
    std::shared_ptr<JXFolivoImprint> dataSource() const override { return source; }
    void setFrameOrigin(QPointF o) override { origin = o; }
    void orderFront() override { front = visible = true; }
    bool isVisible() const override { return visible; }
    void close() override
    {
        ++closed;
        visible = false;
    }
};

struct Change {
    std::shared_ptr<const KVImageRep> rep;
    QRectF bounds;
    QString filter;
};

// The view: records each image change and, like the view's undoable step, stores it at once
// unless told to hold it back.
struct StandInView : JXStandInEditorHost, JXImageEditHost {
    StandInTransparencySheet sheet;
    StandInInfoPanel info;
    StandInEditPanel panel;
    std::vector<Change> changes;
    bool store = true;
    bool hasPanels = true;

    StandInView() { panel.host = this; }
    JXImageEditHost *imageEditHost() override { return hasPanels ? this : nullptr; }
    JXBaseImagePanel *transparencyPanel() override { return &sheet; }
    JXImageInfoPanel *imageInfoPanel() override { return &info; }
    JXImageEditPanel *imageEditPanel() override { return &panel; }
    void changeImageRepForImprint(const std::shared_ptr<JXFolivoImprint> &imprint, const std::shared_ptr<const KVImageRep> &rep,
                                  const QRectF &bounds, const QString &filter) override
    {
        changes.push_back({rep, bounds, filter});
        if (store)
            EXPECT_TRUE(imprint->setImageRep(*rep));
    }
};

QImage filled(QSize size, QImage::Format format, QColor colour)
{
    QImage image(size, format);
    image.fill(colour);
    return image;
}

std::shared_ptr<const KVImageRep> repOf(const QImage &image)
{
    return std::make_shared<const KVImageRep>(fixtures::bitmapOf(image));
}

// pdfimages' colour, components, bits and type of each image in `pdf` (an alpha channel is a
// second row, of type "smask").
QString peerImageKind(const QByteArray &pdf)
{
    QTemporaryDir dir;
    const ToolResult listed =
        runTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), writeFile(dir, QStringLiteral("i.pdf"), pdf)});
    QStringList kinds;
    const QStringList lines = QString::fromLatin1(listed.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &line : lines.mid(2)) {
        const QStringList f = line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        if (f.size() > 7)
            kinds << f[5] + QLatin1Char(' ') + f[6] + QLatin1Char(' ') + f[7] + QLatin1Char(' ') + f[2];
    }
    return kinds.join(QStringLiteral(", "));
}

std::unique_ptr<JXFolivoDocument> blankDocument()
{
    auto document = std::make_unique<JXFolivoDocument>();
    if (!document->readFromData(PdfBuilder::withPages(1, "/MediaBox [0 0 300 300]").build(), JXFolivoDocument::pdfTypeName()))
        return nullptr;
    return document;
}

// The page drawn as the view draws it (on the screen, at 2 pixels a point), and its colour at a
// page point.
QColor drawnAt(JXFolivoPage &page, QPointF point)
{
    const double scale = 2;
    QImage image(600, 600, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::gray);
    const QTransform toDevice = QTransform::fromScale(scale, -scale) * QTransform::fromTranslate(0, 600);
    {
        QPainter painter(&image);
        painter.setTransform(toDevice);
        const QRectF all(0, 0, 300, 300);
        page.setDrawWithMatch(1);
        page.drawIn(painter, false, float(scale), &all);
        page.setDrawWithMatch(0);
    }
    const QPointF pixel = toDevice.map(point);
    return image.pixelColor(int(pixel.x()), int(pixel.y()));
}

bool isRed(const QColor &c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; }
bool isBlue(const QColor &c) { return c.blue() > 200 && c.red() < 60 && c.green() < 60; }

class JXFolivoImageEditTest : public testing::Test {
protected:
    KVPDFServices::Installer m_services{imagerServices()};
};

} // namespace

// While an edit holds a bitmap the page draws it, not its bitmap of the imprint from before;
// once the edit is stored that old bitmap is not drawn again either.
TEST_F(JXFolivoImageEditTest, AHeldBitmapIsWhatThePageShows)
{
    auto document = blankDocument();
    ASSERT_TRUE(document);
    JXFolivoPage &page = *document->pages()[0];
    auto imprint = imageImprint(filled({40, 30}, QImage::Format_RGB888, Qt::red), &page);
    ASSERT_TRUE(imprint);
    page.insertImprint(imprint, 0);
    imprint->setXPosition(100);
    imprint->setYPosition(100);
    const QPointF inside(120, 115);
    ASSERT_TRUE(isRed(drawnAt(page, inside)));
    EXPECT_TRUE(imprint->canBeCachedForScreen());
    const int bitmapsBefore = page.drawCounters().imprintBitmaps;
    ASSERT_GE(bitmapsBefore, 1);

    // The edit panel's picture, not yet stored by the view.
    StandInView view;
    view.store = false;
    ASSERT_TRUE(imprint->imageRepForCrop());
    EXPECT_FALSE(imprint->canBeCachedForScreen());
    imprint->setImage(&view, filled({40, 30}, QImage::Format_RGB888, Qt::blue), {});
    ASSERT_EQ(view.changes.size(), 1u);
    EXPECT_TRUE(isBlue(drawnAt(page, inside)));
    EXPECT_EQ(page.drawCounters().imprintBitmaps, bitmapsBefore);

    // Stored: drawn from a new bitmap of the page's, blue.
    ASSERT_TRUE(imprint->setImageRep(*view.changes[0].rep));
    EXPECT_FALSE(imprint->imageRep());
    EXPECT_TRUE(imprint->canBeCachedForScreen());
    EXPECT_TRUE(isBlue(drawnAt(page, inside)));
    EXPECT_EQ(page.drawCounters().imprintBitmaps, bitmapsBefore + 1);

    // New data of the same size, with nothing held: the page's bitmap of the blue goes too.
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(filled({40, 30}, QImage::Format_RGB888, Qt::red).save(&buffer, "PNG"));
    }
    ASSERT_TRUE(imprint->setImageData(png));
    EXPECT_TRUE(isRed(drawnAt(page, inside)));
}

// The transparency sheet: cancelling or confirming without a new picture changes nothing; a new
// picture reaches the view with the imprint's bounds, and over a grey image an opaque picture is
// stored grey again while one with transparency keeps it.
TEST_F(JXFolivoImageEditTest, TransparencySheetHandsTheViewPicturesOfTheStoredKind)
{
    QImage see = filled({20, 10}, QImage::Format_RGBA8888, QColor(90, 90, 90));
    QImage seeThrough = see;
    seeThrough.setPixelColor(3, 3, QColor(0, 0, 0, 0));
    struct Row {
        const char *name;
        int code;
        std::optional<QImage> result; // none: the panel hands back the picture it was given
        size_t changes;
        int bitsPerPixel; // of the picture the view gets
        QString stored;   // pdfimages after it is stored
    };
    const Row rows[] = {
        {"cancelled", 0, see, 0, 0, QStringLiteral("gray 1 8 image")},
        {"confirmed without a pick", 1, std::nullopt, 0, 0, QStringLiteral("gray 1 8 image")},
        {"confirmed, nothing transparent", 1, see, 1, 8, QStringLiteral("gray 1 8 image")},
        {"confirmed, a pixel transparent", 1, seeThrough, 1, 32, QStringLiteral("gray 1 8 image, gray 1 8 smask")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        auto imprint = imageImprint(filled({20, 10}, QImage::Format_Grayscale8, QColor(90, 90, 90)));
        ASSERT_TRUE(imprint);
        const QByteArray before = imprint->imageData();
        StandInView view;
        QString error;
        ASSERT_TRUE(imprint->makeTransparent(&view, &error)) << error.toStdString();
        // The sheet works on colour for a grey image.
        ASSERT_TRUE(view.sheet.given && view.sheet.given->kind() == KVImageRep::Kind::Bitmap);
        EXPECT_EQ(view.sheet.given->bitmap().bitsPerPixel(), 32);
        if (row.result)
            view.sheet.result = repOf(*row.result);
        ASSERT_TRUE(view.sheet.didEnd);
        view.sheet.didEnd(row.code);
        EXPECT_EQ(view.sheet.closed, row.code == 0 ? 1 : 0);
        ASSERT_EQ(view.changes.size(), row.changes);
        if (row.changes == 0) {
            EXPECT_EQ(imprint->imageData(), before);
            continue;
        }
        EXPECT_EQ(view.changes[0].bounds, imprint->bounds());
        ASSERT_EQ(view.changes[0].rep->kind(), KVImageRep::Kind::Bitmap);
        EXPECT_EQ(view.changes[0].rep->bitmap().bitsPerPixel(), row.bitsPerPixel);
        EXPECT_EQ(peerImageKind(imprint->imageData()), row.stored);
    }

    // No sheet in the window: refused, nothing held for it.
    auto imprint = imageImprint(see);
    StandInView bare;
    bare.hasPanels = false;
    QString error;
    EXPECT_FALSE(imprint->makeTransparent(&bare, &error));
    EXPECT_FALSE(error.isEmpty());
}

// The information sheet gets the box's size in points, the stored image's byte count and the
// picture; a reduced picture is one image change in the imprint's box, with scale to fit keeping
// the picture's size in points; the picture handed back unchanged is no change. A window without
// the shared edit panel opens this sheet on a double click or the Adjust command instead.
TEST_F(JXFolivoImageEditTest, InformationSheetReducesThePictureInOneChange)
{
    auto imprint = imageImprint(filled({40, 20}, QImage::Format_RGB888, Qt::red));
    ASSERT_TRUE(imprint);
    imprint->setWidth(80);
    StandInView view;
    QString error;
    ASSERT_TRUE(imprint->reduceImage(&view, &error)) << error.toStdString();
    EXPECT_EQ(view.info.size, QSizeF(80, 20));
    EXPECT_GT(view.info.bytes, 0u) << "the stored image stream's length";
    ASSERT_TRUE(view.info.given && view.info.didEnd);
    const QSizeF pictureSize = view.info.given->bitmap().size();
    view.info.didEnd(1);
    EXPECT_TRUE(view.changes.empty()) << "the picture came back as it was";

    ASSERT_TRUE(imprint->reduceImage(&view, &error));
    view.info.result = repOf(filled({20, 10}, QImage::Format_RGB888, Qt::red));
    view.info.didEnd(1);
    ASSERT_EQ(view.changes.size(), 1u);
    EXPECT_EQ(view.changes[0].bounds, imprint->bounds());
    EXPECT_EQ(view.changes[0].rep->bitmap().width(), 20);
    EXPECT_EQ(view.info.closed, 0);

    ASSERT_TRUE(imprint->reduceImage(&view, &error));
    view.info.result = repOf(filled({20, 10}, QImage::Format_RGB888, Qt::red));
    view.info.didEnd(0);
    EXPECT_EQ(view.changes.size(), 1u) << "cancelled";
    EXPECT_EQ(view.info.closed, 1);
    EXPECT_FALSE(pictureSize.isEmpty());

    // Without the edit panel a press, or the Adjust command (no press point), opens this sheet.
    struct NoEditPanelView : StandInView {
        JXImageEditPanel *imageEditPanel() override { return nullptr; }
    } window;
    window.info.didEnd = nullptr;
    imprint->assignViews(&window, nullptr, 0, 0);
    EXPECT_TRUE(window.info.didEnd);
    EXPECT_EQ(window.beeps, 0);

    StandInView bare;
    bare.hasPanels = false;
    EXPECT_FALSE(imprint->reduceImage(&bare, &error));
    EXPECT_FALSE(error.isEmpty());
}

// The crop and deskew result reaches the view with its rectangle and filter; over a grey image a
// colour picture becomes grey, a 1-bit one stays 1-bit, and over a colour image nothing changes.
TEST_F(JXFolivoImageEditTest, CropResultIsFittedToTheStoredImage)
{
    QImage mono(16, 8, QImage::Format_Mono);
    mono.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    mono.fill(1);
    struct Row {
        const char *name;
        QImage stored;
        QImage cropped;
        int bitsPerPixel; // of the picture the view gets
        QString kept;     // pdfimages after it is stored
    };
    const Row rows[] = {
        {"grey image, colour crop", filled({16, 8}, QImage::Format_Grayscale8, QColor(90, 90, 90)),
         filled({12, 6}, QImage::Format_RGB888, QColor(90, 90, 90)), 8, QStringLiteral("gray 1 8 image")},
        {"grey image, 1-bit crop", filled({16, 8}, QImage::Format_Grayscale8, QColor(90, 90, 90)), mono.copy(0, 0, 12, 6), 1,
         QStringLiteral("gray 1 1 image")},
        {"colour image, colour crop", filled({16, 8}, QImage::Format_RGB888, Qt::red),
         filled({12, 6}, QImage::Format_RGB888, Qt::blue), 24, QStringLiteral("rgb 3 8 image")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        auto imprint = imageImprint(row.stored);
        ASSERT_TRUE(imprint);
        StandInView view;
        const QRectF cropBox(2, 1, 12, 6);
        QString error;
        ASSERT_TRUE(imprint->setImageRepFromCrop(repOf(row.cropped), cropBox, &view, QStringLiteral("Gray Tone"), &error))
            << error.toStdString();
        ASSERT_EQ(view.changes.size(), 1u);
        EXPECT_EQ(view.changes[0].bounds, cropBox);
        EXPECT_EQ(view.changes[0].filter, QStringLiteral("Gray Tone"));
        ASSERT_EQ(view.changes[0].rep->kind(), KVImageRep::Kind::Bitmap);
        EXPECT_EQ(view.changes[0].rep->bitmap().bitsPerPixel(), row.bitsPerPixel);
        EXPECT_EQ(view.changes[0].rep->bitmap().width(), 12);
        EXPECT_EQ(peerImageKind(imprint->imageData()), row.kept);
    }
}

// The image edit panel: a press into an image shows its size and makes it the panel's source,
// without taking the panel's first answer for an edit; each edit reaches the view; resigning
// detaches and closes the panel and stores nothing that was stored already. A drawing, or a
// window without the panel, beeps.
TEST_F(JXFolivoImageEditTest, EditPanelTakesTheImageAndGivesItBack)
{
    auto imprint = imageImprint(filled({40, 30}, QImage::Format_RGB888, Qt::red));
    ASSERT_TRUE(imprint);
    imprint->setWidth(80);
    StandInView view;
    const QPointF press(10, 10);
    imprint->assignViews(&view, &press, 1, 0);
    EXPECT_EQ(view.info.size, QSizeF(80, 30));
    EXPECT_EQ(view.panel.source, imprint);
    EXPECT_TRUE(view.panel.hides);
    EXPECT_TRUE(view.panel.front);
    EXPECT_EQ(view.panel.origin, QPointF(200, 300));
    EXPECT_TRUE(view.changes.empty()) << "the panel's first answer is no edit";
    EXPECT_FALSE(imprint->beingInitialized());
    EXPECT_EQ(view.beeps, 0);

    // Resigned without an edit: nothing stored, the panel let go.
    imprint->resignViews(&view);
    EXPECT_FALSE(view.panel.source);
    EXPECT_EQ(view.panel.closed, 1);
    EXPECT_TRUE(view.changes.empty());
    EXPECT_FALSE(imprint->imageRep());

    // An edit held back by the view is handed on when editing ends.
    imprint->assignViews(&view, &press, 1, 0);
    view.store = false;
    imprint->setImage(&view, filled({40, 30}, QImage::Format_RGB888, Qt::blue), {});
    ASSERT_EQ(view.changes.size(), 1u);
    EXPECT_EQ(view.changes[0].bounds, imprint->bounds());
    view.store = true;
    imprint->resignViews(&view);
    ASSERT_EQ(view.changes.size(), 2u);
    EXPECT_EQ(view.changes[1].rep, view.changes[0].rep);
    const KVImageRep *stored = imprint->computeImageRep();
    ASSERT_TRUE(stored && stored->kind() == KVImageRep::Kind::Bitmap);
    uint8_t r, g, b, a;
    stored->bitmap().pixelValueAtPoint(QPointF(20, 15), r, g, b, a);
    EXPECT_GT(b, 200);
    EXPECT_LT(r, 60);

    // Another imprint's resign leaves the panel alone.
    auto other = imageImprint(filled({4, 4}, QImage::Format_RGB888, Qt::red));
    imprint->assignViews(&view, &press, 1, 0);
    other->resignViews(&view);
    EXPECT_EQ(view.panel.source, imprint);

    const QByteArray drawingPdf = PdfBuilder::withPages(1, "/MediaBox [0 0 50 50]").build();
    auto drawing = JXFolivoImprint::imprintWithImageRep(KVImageRep(KVImageRep::Kind::PDF, drawingPdf), nullptr);
    ASSERT_TRUE(drawing);
    StandInView forDrawing;
    drawing->assignViews(&forDrawing, &press, 1, 0);
    EXPECT_EQ(forDrawing.beeps, 1);
    EXPECT_FALSE(forDrawing.panel.source);

    StandInView bare;
    bare.hasPanels = false;
    auto lone = imageImprint(filled({4, 4}, QImage::Format_RGB888, Qt::red));
    lone->assignViews(&bare, &press, 1, 0);
    EXPECT_EQ(bare.beeps, 1);
}

// A placed picture that is not one image answers the page's OCR depth through its bitmap: a
// drawing counts as colour, a grey bitmap held for an edit as grey, and that bitmap stays held.
TEST_F(JXFolivoImageEditTest, OCRDepthAsksTheBitmapOfAPictureThatIsNotOneImage)
{
    struct Row {
        const char *name;
        std::optional<QImage> held;
        int depth;
    };
    const Row rows[] = {
        {"drawing", std::nullopt, 32},
        {"grey bitmap held", filled({20, 20}, QImage::Format_Grayscale8, QColor(80, 80, 80)), 8},
        {"colour bitmap held", filled({20, 20}, QImage::Format_RGB888, Qt::red), 32},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        auto document = blankDocument();
        ASSERT_TRUE(document);
        JXFolivoPage &page = *document->pages()[0];
        // A square drawn, no image.
        PdfBuilder look = PdfBuilder::withPages(1, "/MediaBox [0 0 50 50] /Contents 4 0 R");
        const QByteArray content = "0 g 10 10 30 30 re f";
        look.add(4, "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream");
        auto imprint = JXFolivoImprint::imprintWithImageRep(KVImageRep(KVImageRep::Kind::PDF, look.build()), &page);
        ASSERT_TRUE(imprint);
        page.insertImprint(imprint, 0);
        StandInView view;
        view.store = false;
        if (row.held)
            imprint->setImage(&view, *row.held, {});
        EXPECT_EQ(page.preferredOCRBitDepth(), row.depth);
        EXPECT_EQ(imprint->imageRep() != nullptr, row.held.has_value());
    }
}
