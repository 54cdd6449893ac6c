#include "JXFolivoProxyImageImprint.h"

#include "JXFolivoDocument.h"
#include "JXFolivoImageAdjust.h"
#include "JXFolivoPage.h"
#include "KVImageRep.h"
#include "KVPDFDocument.h"
#include "KVPDFFilters.h"
#include "KVPDFImage.h"
#include "KVPDFImprint.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectInteger.h"
#include "KVPDFObjectReal.h"
#include "KVPDFObjectStream.h"
#include "KVPDFPage.h"
#include "support/ImagerServices.h"
#include "support/KVPDFSaveChecks.h"
#include "support/PdfBuilder.h"
#include "support/PdfStreamText.h"
#include "support/TestSupport.h"
#include "support/FolivoTestPaths.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

// An uncompressed 8-bit grey image of `w` x `h` pixels, every sample `value`.
QByteArray greyImage(int w, int h, int value)
{
    const QByteArray samples(qsizetype(w) * h, char(value));
    return "<< /Type /XObject /Subtype /Image /Width " + QByteArray::number(w) + " /Height " + QByteArray::number(h)
           + " /BitsPerComponent 8 /ColorSpace /DeviceGray /Length " + QByteArray::number(samples.size()) + " >>\nstream\n"
           + samples + "\nendstream";
}

// One page or more of 612 x 792 drawing `content` with Im1 (object 10, dark grey) at hand.
QByteArray imagePages(const QByteArray &content, int pages = 1, const QByteArray &pageKeys = {})
{
    PdfBuilder builder = PdfBuilder::withPages(
        pages, "/MediaBox [0 0 612 792] /Resources << /XObject << /Im1 10 0 R /Fm1 11 0 R >> >> /Contents 12 0 R " + pageKeys);
    builder.add(10, greyImage(4, 4, 0x20));
    builder.add(11, pdfStream("/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /XObject << /Im1 10 0 R >> >>",
                              "q 200 0 0 150 72 100 cm /Im1 Do Q"));
    builder.add(12, pdfStream(content));
    return builder.build();
}

const QByteArray kOnce = "q 200 0 0 150 72 100 cm /Im1 Do Q";

struct Opened {
    QTemporaryDir dir;
    JXFolivoDocument document;
    explicit Opened(const QByteArray &pdf)
    {
        const QString path = writeFile(dir, QStringLiteral("in.pdf"), pdf);
        ok = document.readFromFile(path, JXFolivoDocument::pdfTypeName());
    }
    explicit Opened(const QString &path) { ok = document.readFromFile(path, JXFolivoDocument::pdfTypeName()); }
    JXFolivoPage &page(size_t index = 0) { return *document.pages()[index]; }
    std::shared_ptr<JXFolivoProxyImageImprint> proxy(size_t pageIndex, size_t index)
    {
        const JXImprintList &list = page(pageIndex).imprints();
        return index < list.size() ? std::dynamic_pointer_cast<JXFolivoProxyImageImprint>(list[index]) : nullptr;
    }
    bool ok = false;
};

// The grey level the page shows at a point of the page as shown (y upwards), drawn from the
// engine document's current bytes at 72 ppi.
int shownGrey(JXFolivoPage &page, QPointF point)
{
    JXPageBitmapOptions options;
    options.bits = 8;
    options.dpi = 72;
    const QImage image = JXFolivoPage::imageForKVPDFPage(page.pdfPage(), page.bounds(), {}, options);
    if (image.isNull())
        return -1;
    return qGray(image.pixel(int(point.x()), int(page.bounds().height() - point.y())));
}

// The same from a saved file, through the peer renderer.
int savedGrey(const QString &file, int pageNumber, QPointF point, double pageHeight)
{
    QTemporaryDir dir;
    const QString prefix = dir.filePath(QStringLiteral("page"));
    const ToolResult run =
        runTool(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-gray"),
                                             QStringLiteral("-f"), QString::number(pageNumber), QStringLiteral("-l"),
                                             QString::number(pageNumber), QStringLiteral("-singlefile"), file, prefix});
    if (run.exitCode != 0)
        return -1;
    const QImage image(prefix + QStringLiteral(".pgm"));
    return image.isNull() ? -1 : qGray(image.pixel(int(point.x()), int(pageHeight - point.y())));
}

QString saved(Opened &opened, const QString &name)
{
    const QString path = opened.dir.filePath(name);
    QString error;
    return opened.document.writeToURL(path, JXFolivoDocument::pdfTypeName(), &error, false) ? path : QString();
}

using savechecks::readFile;

constexpr int kDark = 0x20;
bool isDark(int grey) { return grey >= 0 && grey < 0x60; }
bool isWhite(int grey) { return grey > 0xF0; }

} // namespace

// The page's rotation turns the image's box with the page: the proxy covers what the page
// shows, whatever the quarter turn.
TEST(JXFolivoProxyImageImprintTest, PointsCoverTheImageWhereTheTurnedPageShowsIt)
{
    struct Row {
        int rotate;
        int rotation;
        QRectF shown;
    };
    const Row rows[] = {
        {0, 0, {72, 100, 200, 150}},
        {90, 90, {100, 340, 150, 200}},
        {180, 0, {340, 542, 200, 150}},
        {270, 270, {542, 72, 150, 200}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.rotate);
        Opened opened(imagePages(kOnce, 1, "/Rotate " + QByteArray::number(row.rotate)));
        ASSERT_TRUE(opened.ok);
        auto proxy = opened.proxy(0, 0);
        ASSERT_TRUE(proxy);
        EXPECT_EQ(proxy->className(), QStringLiteral("JXFolivoProxyImageImprint"));
        EXPECT_EQ(proxy->rotation(), row.rotation);
        EXPECT_EQ(proxy->bounds(), row.shown);
        ASSERT_EQ(proxy->nControlPoints(), 4);
        EXPECT_EQ(proxy->controlPoints()[0], row.shown.topLeft());
        EXPECT_EQ(proxy->controlPoints()[2], row.shown.bottomRight());
        // Dark inside the box, white just outside each side.
        const QRectF b = row.shown;
        EXPECT_TRUE(isDark(shownGrey(opened.page(), b.center())));
        for (QPointF outside : {QPointF(b.left() - 4, b.center().y()), QPointF(b.right() + 4, b.center().y()),
                                QPointF(b.center().x(), b.top() - 4), QPointF(b.center().x(), b.bottom() + 4)})
            EXPECT_TRUE(isWhite(shownGrey(opened.page(), outside))) << outside.x() << "," << outside.y();
    }
}

// The plain image imprint a moved or edited proxy becomes shows the image the way the turned
// page shows it.
TEST(JXFolivoProxyImageImprintTest, ImageImprintShowsTheImageAsThePageDoes)
{
    KVPDFServices::Installer services(imagerServices());
    for (int rotate : {0, 90, 180, 270}) {
        SCOPED_TRACE(rotate);
        // Dark on the left, light on the right.
        PdfBuilder builder = PdfBuilder::withPages(1, "/MediaBox [0 0 612 792] /Rotate " + QByteArray::number(rotate)
                                                          + " /Resources << /XObject << /Im1 10 0 R >> >> /Contents 12 0 R");
        builder.add(10, pdfStream("/Type /XObject /Subtype /Image /Width 2 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray",
                                  QByteArray("\x20\xF0", 2)));
        builder.add(12, pdfStream(kOnce));
        Opened opened(builder.build());
        ASSERT_TRUE(opened.ok);
        auto proxy = opened.proxy(0, 0);
        ASSERT_TRUE(proxy);
        auto plain = proxy->imageImprint();
        ASSERT_TRUE(plain);
        EXPECT_EQ(plain->className(), QStringLiteral("JXFolivoImprint"));
        const QRectF b = proxy->bounds();
        EXPECT_EQ(plain->bounds(), b);

        const QSizeF size = opened.page().bounds().size();
        QImage drawn(size.toSize(), QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::white);
        {
            QPainter painter(&drawn);
            painter.translate(0, size.height());
            painter.scale(1, -1);
            plain->draw(painter);
        }
        const double dx = b.width() / 4, dy = b.height() / 4;
        // The middle of each quarter: a turn the imprint missed shows in two of them.
        for (QPointF point : {b.center() + QPointF(-dx, -dy), b.center() + QPointF(dx, -dy), b.center() + QPointF(-dx, dy),
                              b.center() + QPointF(dx, dy)}) {
            const bool pageDark = isDark(shownGrey(opened.page(), point));
            const bool imprintDark = isDark(qGray(drawn.pixel(int(point.x()), int(size.height() - point.y()))));
            EXPECT_EQ(imprintDark, pageDark) << point.x() << "," << point.y();
        }
    }
}

namespace {

// Where a box of an upright 612 x 792 page lies once the page is turned by `rotate` degrees
// clockwise, in the turned page as shown (y upwards).
QRectF turnedBox(const QRectF &box, int rotate)
{
    switch (rotate) {
    case 90: return {box.y(), 612 - box.right(), box.height(), box.width()};
    case 180: return {612 - box.right(), 792 - box.bottom(), box.width(), box.height()};
    case 270: return {792 - box.bottom(), box.x(), box.height(), box.width()};
    default: return box;
    }
}

struct ListedProxy {
    int page;
    std::shared_ptr<JXFolivoProxyImageImprint> imprint;
};

// The proxies of the file at `path`, after checking they are the images the peer tools list:
// one per Do, in order, on its page, with the pixel size, bits and encoding the file declares
// and the box the probe reports.
std::vector<ListedProxy> proxiesAgreeingWithPeers(
    const QString &path, Opened &opened,
    const std::function<QRectF(const QRectF &)> &shown = [](const QRectF &box) { return box; })
{
    const ToolResult listed = runTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), path});
    EXPECT_EQ(listed.exitCode, 0);
    const ToolResult probed = runTool(FOLIVO_KVPROBE, {QStringLiteral("images"), path});
    EXPECT_EQ(probed.exitCode, 0) << probed.err.toStdString();
    const QJsonArray probe = QJsonDocument::fromJson(probed.out).object().value(QStringLiteral("images")).toArray();

    std::vector<ListedProxy> proxies;
    EXPECT_TRUE(opened.ok);
    if (!opened.ok)
        return proxies;
    for (size_t index = 0; index < opened.document.pages().size(); ++index)
        for (const auto &imprint : opened.page(index).imprints())
            if (auto proxy = std::dynamic_pointer_cast<JXFolivoProxyImageImprint>(imprint))
                proxies.push_back({int(index) + 1, proxy});

    const QStringList lines = QString::fromLatin1(listed.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(2);
    EXPECT_EQ(proxies.size(), size_t(lines.size()));
    EXPECT_EQ(proxies.size(), size_t(probe.size()));
    for (size_t i = 0; i < proxies.size() && i < size_t(lines.size()) && i < size_t(probe.size()); ++i) {
        SCOPED_TRACE(testing::Message() << "image " << i);
        // page num type width height color comp bpc enc ...
        const QStringList fields = lines[qsizetype(i)].split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        const KVPDFImage &image = *proxies[i].imprint->pdfImage();
        EXPECT_EQ(proxies[i].page, fields[0].toInt());
        EXPECT_EQ(int(image.pixelWidth()), fields[3].toInt());
        EXPECT_EQ(int(image.pixelHeight()), fields[4].toInt());
        EXPECT_EQ(image.bitspercomponent(), fields[7].toInt());
        EXPECT_EQ(int(image.xObject()->objectNumber()), fields[10].toInt());
        const QJsonObject probed = probe[qsizetype(i)].toObject();
        EXPECT_EQ(probed.value(QStringLiteral("filters")).toArray().contains(QStringLiteral("DCTDecode")),
                  fields[8] == QStringLiteral("jpeg"));
        const QJsonArray box = probed.value(QStringLiteral("box")).toArray();
        // The probe states the box on the unturned page; the proxy lies on the page as shown.
        const QRectF probeBox = shown(QRectF(box[0].toDouble(), box[1].toDouble(), box[2].toDouble(), box[3].toDouble()));
        const QRectF b = proxies[i].imprint->bounds();
        EXPECT_NEAR(b.x(), probeBox.x(), 0.01);
        EXPECT_NEAR(b.y(), probeBox.y(), 0.01);
        EXPECT_NEAR(b.width(), probeBox.width(), 0.01);
        EXPECT_NEAR(b.height(), probeBox.height(), 0.01);
    }
    return proxies;
}

} // namespace

TEST(JXFolivoProxyImageImprintTest, CorpusProxiesAreTheImagesPeerToolsList)
{
    for (const QString name : {QStringLiteral("qpdf/encrypted-with-images.pdf"), QStringLiteral("pdfjs/cmykjpeg.pdf")}) {
        SCOPED_TRACE(name.toStdString());
        const QString path = corpusDir() + QLatin1Char('/') + name;
        if (!QFile::exists(path))
            GTEST_SKIP() << "corpus not present";
        Opened opened(path);
        EXPECT_FALSE(proxiesAgreeingWithPeers(path, opened).empty());
    }
}

// A JPEG, a 1-bit and an 8-bit grey image on one page, as written and as another tool turns the
// page: the proxies are what the peers list, each keeps its kind, and each box turns with the
// page as the rotation table says.
TEST(JXFolivoProxyImageImprintTest, FixtureProxiesAreTheImagesPeerToolsListInEveryTurn)
{
    QImage colours(8, 6, QImage::Format_RGB32);
    colours.fill(QColor(200, 40, 40));
    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        ASSERT_TRUE(writer.write(colours)) << writer.errorString().toStdString();
    }
    const QByteArray mono("\x0F\xF0\x0F\xF0\x0F\xF0\x0F\xF0", 8); // 16 x 4, two bytes a row
    PdfBuilder builder = PdfBuilder::withPages(
        1, "/MediaBox [0 0 612 792] /Resources << /XObject << /J 10 0 R /M 11 0 R /G 12 0 R >> >> /Contents 13 0 R");
    builder.add(10, pdfStream("/Type /XObject /Subtype /Image /Width 8 /Height 6 /BitsPerComponent 8 "
                              "/ColorSpace /DeviceRGB /Filter /DCTDecode",
                              jpeg));
    builder.add(11, pdfStream("/Type /XObject /Subtype /Image /Width 16 /Height 4 /BitsPerComponent 1 "
                              "/ColorSpace /DeviceGray",
                              mono));
    builder.add(12, greyImage(5, 3, 0x80));
    builder.add(13, pdfStream("q 160 0 0 120 50 600 cm /J Do Q q 200 0 0 50 300 400 cm /M Do Q "
                              "q 100 0 0 60 80 90 cm /G Do Q"));
    const QRectF upright[] = {{50, 600, 160, 120}, {300, 400, 200, 50}, {80, 90, 100, 60}};
    const int bits[] = {8, 1, 8};

    QTemporaryDir dir;
    const QString written = writeFile(dir, QStringLiteral("upright.pdf"), builder.build());
    for (int rotate : {0, 90, 180, 270}) {
        SCOPED_TRACE(testing::Message() << "turned by qpdf " << rotate);
        QString path = written;
        if (rotate != 0) {
            path = dir.filePath(QStringLiteral("turned%1.pdf").arg(rotate));
            const ToolResult turned =
                runTool(QStringLiteral("qpdf"), {QStringLiteral("--rotate=+%1:1").arg(rotate), written, path});
            ASSERT_EQ(turned.exitCode, 0) << turned.err.toStdString();
        }
        Opened opened(path);
        const std::vector<ListedProxy> proxies =
            proxiesAgreeingWithPeers(path, opened, [rotate](const QRectF &box) { return turnedBox(box, rotate); });
        ASSERT_EQ(proxies.size(), 3u);
        for (size_t i = 0; i < proxies.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "image " << i);
            EXPECT_EQ(proxies[i].imprint->pdfImage()->bitspercomponent(), bits[i]);
            const QRectF expected = turnedBox(upright[i], rotate);
            const QRectF b = proxies[i].imprint->bounds();
            EXPECT_NEAR(b.x(), expected.x(), 0.01);
            EXPECT_NEAR(b.y(), expected.y(), 0.01);
            EXPECT_NEAR(b.width(), expected.width(), 0.01);
            EXPECT_NEAR(b.height(), expected.height(), 0.01);
        }
    }
}

// Removing a proxy blanks its image in the saved file; putting it back and restoring brings
// the image stream's bytes back. (A save reads the file back into new pages, so each state is
// saved from a document of its own.)
TEST(JXFolivoProxyImageImprintTest, RemovedProxySavesBlankAndRestoresItsBytes)
{
    const QPointF centre(172, 175);
    {
        Opened opened(imagePages(kOnce));
        ASSERT_TRUE(opened.ok);
        auto proxy = opened.proxy(0, 0);
        ASSERT_TRUE(proxy);
        ASSERT_TRUE(isDark(shownGrey(opened.page(), centre)));
        opened.page().removeImprint(proxy);
        EXPECT_TRUE(isWhite(shownGrey(opened.page(), centre)));
        const QString blank = saved(opened, QStringLiteral("blank.pdf"));
        ASSERT_FALSE(blank.isEmpty());
        EXPECT_TRUE(isWhite(savedGrey(blank, 1, centre, 792)));
        // Nothing of the picture is left in the file: its one image is the white pixel.
        const ToolResult listed = runTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), blank});
        const QStringList rows = QString::fromLatin1(listed.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_EQ(rows.size(), 3) << listed.out.toStdString();
        EXPECT_EQ(rows[2].split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts).mid(2, 3),
                  (QStringList{QStringLiteral("image"), QStringLiteral("1"), QStringLiteral("1")}));
        // The new pages of the saved document have no blanked image to show.
        EXPECT_TRUE(opened.page().imprints().empty());
    }
    Opened opened(imagePages(kOnce));
    ASSERT_TRUE(opened.ok);
    JXFolivoPage &page = opened.page();
    auto proxy = opened.proxy(0, 0);
    ASSERT_TRUE(proxy);
    page.removeImprint(proxy);
    EXPECT_FALSE(proxy->restoreImage()) << "restored while off its page";
    page.insertImprint(proxy, 0);
    ASSERT_TRUE(proxy->restoreImage());
    EXPECT_TRUE(isDark(shownGrey(page, centre)));
    const QString restored = saved(opened, QStringLiteral("restored.pdf"));
    ASSERT_FALSE(restored.isEmpty());
    EXPECT_EQ(savedGrey(restored, 1, centre, 792), kDark);
    std::shared_ptr<KVPDFDocument> reread = KVPDFDocument::documentWithData(readFile(restored), nullptr);
    ASSERT_TRUE(reread && reread->pageCount() == 1);
    auto pdfPage = reread->pageAtIndex(0);
    pdfPage->parseContent();
    ASSERT_EQ(pdfPage->images().size(), 1u);
    EXPECT_EQ(pdfPage->images()[0]->xObject()->decodedData(), QByteArray(16, char(kDark)));
    // The peer reads the same bytes from the object the page draws.
    const QString object = QString::number(pdfPage->images()[0]->xObject()->objectNumber());
    const ToolResult shown = runTool(
        QStringLiteral("qpdf"), {QStringLiteral("--show-object=") + object, QStringLiteral("--filtered-stream-data"), restored});
    ASSERT_EQ(shown.exitCode, 0) << shown.err.toStdString();
    EXPECT_EQ(shown.out, QByteArray(16, char(kDark)));
}

// A deletion undone after saves: the document was made anew from each file written, and the
// proxy stands for an image of one that is gone. Restoring says so and leaves the page and the
// file as they are; the picture can still come back as a placed image of the bytes it had.
TEST(JXFolivoProxyImageImprintTest, RestoreAfterASaveFailsAndLeavesThePageAlone)
{
    struct Row {
        const char *name;
        QByteArray content;
        std::optional<QPointF> kept; // another placement of the image, which stays dark
    };
    const Row rows[] = {
        {"the image's only placement", kOnce, std::nullopt},
        {"one of two placements", kOnce + " q 100 0 0 100 300 500 cm /Im1 Do Q", QPointF(350, 550)},
    };
    const QPointF centre(172, 175);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Opened opened(imagePages(row.content));
        ASSERT_TRUE(opened.ok);
        auto proxy = opened.proxy(0, 0);
        ASSERT_TRUE(proxy);
        opened.page().removeImprint(proxy);
        // Twice: a document made by a later save may sit where the first one was.
        ASSERT_FALSE(saved(opened, QStringLiteral("first.pdf")).isEmpty());
        const QString second = saved(opened, QStringLiteral("second.pdf"));
        ASSERT_FALSE(second.isEmpty());

        JXFolivoPage &page = opened.page();
        page.insertImprint(proxy, 0);
        EXPECT_FALSE(proxy->restoreImage());
        EXPECT_TRUE(isWhite(shownGrey(page, centre)));
        if (row.kept)
            EXPECT_TRUE(isDark(shownGrey(page, *row.kept)));
        // Taken out again, as the failed step's caller does: nothing is blanked in the new pages.
        page.removeImprint(proxy);
        if (row.kept)
            EXPECT_TRUE(isDark(shownGrey(page, *row.kept)));
        const QString third = saved(opened, QStringLiteral("third.pdf"));
        ASSERT_FALSE(third.isEmpty());
        EXPECT_TRUE(isWhite(savedGrey(third, 1, centre, 792)));
        if (row.kept)
            EXPECT_TRUE(isDark(savedGrey(third, 1, *row.kept, 792)));

        auto placed = proxy->imageImprint();
        ASSERT_TRUE(placed);
        EXPECT_EQ(placed->bounds(), QRectF(72, 100, 200, 150));
        const KVImageRep *rep = placed->computeImageRep();
        ASSERT_TRUE(rep && rep->kind() == KVImageRep::Kind::Bitmap);
        EXPECT_NEAR(int(rep->bitmap().grayscaleValueAtPoint(QPointF(2, 2))), kDark, 2);
    }
}

// A proxy kept past a save and put on the new page: the document its image was read from is
// gone, and the image's objects read from that document's bytes. A deleted one still gives the
// picture it kept at the blank-out; one never deleted has nothing kept and is refused, every
// road to its pixels saying so.
TEST(JXFolivoProxyImageImprintTest, ProxyKeptPastASaveReadsOnlyWhatItKept)
{
    const QPointF centre(172, 175);
    for (const bool deleted : {true, false}) {
        SCOPED_TRACE(deleted ? "deleted before the save" : "kept on its page through the save");
        Opened opened(imagePages(kOnce));
        ASSERT_TRUE(opened.ok);
        auto proxy = opened.proxy(0, 0);
        ASSERT_TRUE(proxy);
        if (deleted)
            opened.page().removeImprint(proxy);
        // Twice: a document made by a later save may sit where the first one was.
        ASSERT_FALSE(saved(opened, QStringLiteral("first.pdf")).isEmpty());
        ASSERT_FALSE(saved(opened, QStringLiteral("second.pdf")).isEmpty());

        JXFolivoPage &page = opened.page();
        page.insertImprint(proxy, 0);
        QString error;
        const std::shared_ptr<JXFolivoImprint> picture = proxy->imageImprintForCorrectText(&error);
        std::shared_ptr<const KVImageRep> preview = JXFolivoImageAdjust::previewSource(*proxy, &error);
        if (deleted) {
            ASSERT_TRUE(picture) << error.toStdString();
            EXPECT_EQ(picture->bounds(), QRectF(72, 100, 200, 150));
            const KVImageRep *rep = picture->computeImageRep();
            ASSERT_TRUE(rep && rep->kind() == KVImageRep::Kind::Bitmap);
            EXPECT_EQ(rep->bitmap().width(), 4);
            EXPECT_NEAR(int(rep->bitmap().grayscaleValueAtPoint(QPointF(2, 2))), kDark, 2);
            ASSERT_TRUE(preview && preview->kind() == KVImageRep::Kind::Bitmap);
            EXPECT_NEAR(int(preview->bitmap().grayscaleValueAtPoint(QPointF(2, 2))), kDark, 2);
        } else {
            EXPECT_FALSE(picture);
            EXPECT_FALSE(preview);
            EXPECT_TRUE(error.contains(QStringLiteral("since saved"))) << error.toStdString();
            EXPECT_TRUE(proxy->pdfImageData().isEmpty());
            EXPECT_FALSE(proxy->imageImprint());
        }
        page.removeImprint(proxy);
        if (!deleted) {
            // The new page's own proxy of the same image reads it from the new document.
            auto current = opened.proxy(0, 0);
            ASSERT_TRUE(current);
            const std::shared_ptr<JXFolivoImprint> own = current->imageImprintForCorrectText(&error);
            ASSERT_TRUE(own) << error.toStdString();
            const KVImageRep *rep = own->computeImageRep();
            ASSERT_TRUE(rep && rep->kind() == KVImageRep::Kind::Bitmap);
            EXPECT_NEAR(int(rep->bitmap().grayscaleValueAtPoint(QPointF(2, 2))), kDark, 2);
        }
    }
}

// An image object drawn elsewhere too keeps its picture there when one placement is deleted,
// on screen and in the saved file; restoring in the reverse order brings every one back.
TEST(JXFolivoProxyImageImprintTest, SharedImageKeepsItsOtherPlacements)
{
    struct Row {
        const char *name;
        QByteArray pdf;
        // Page index and point of the deleted placement, then of the kept one.
        size_t deletedPage;
        QPointF deleted;
        size_t keptPage;
        QPointF kept;
    };
    std::vector<Row> rows = {
        {"another page", imagePages(kOnce, 2), 0, {172, 175}, 1, {172, 175}},
        {"second placement on the page", imagePages(kOnce + " q 100 0 0 100 300 500 cm /Im1 Do Q"), 0, {172, 175}, 0, {350, 550}},
        {"form drawn twice", imagePages("q /Fm1 Do Q q 1 0 0 1 300 400 cm /Fm1 Do Q"), 0, {172, 175}, 0, {472, 575}},
    };
    {
        // The peer's copy of a page: two pages sharing one image object.
        QTemporaryDir dir;
        const QString one = writeFile(dir, QStringLiteral("one.pdf"), imagePages(kOnce));
        const QString two = dir.filePath(QStringLiteral("two.pdf"));
        const ToolResult copied = runTool(
            QStringLiteral("qpdf"), {one, QStringLiteral("--pages"), one, QStringLiteral("1,1"), QStringLiteral("--"), two});
        ASSERT_EQ(copied.exitCode, 0) << copied.err.toStdString();
        rows.push_back({"qpdf page copy", readFile(two), 0, {172, 175}, 1, {172, 175}});
    }
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Opened opened(row.pdf);
        ASSERT_TRUE(opened.ok);
        JXFolivoPage &page = opened.page(row.deletedPage);
        JXFolivoPage &other = opened.page(row.keptPage);
        auto proxy = opened.proxy(row.deletedPage, 0);
        ASSERT_TRUE(proxy);
        ASSERT_TRUE(isDark(shownGrey(page, row.deleted)));
        ASSERT_TRUE(isDark(shownGrey(other, row.kept)));

        page.removeImprint(proxy);
        EXPECT_TRUE(isWhite(shownGrey(page, row.deleted)));
        EXPECT_TRUE(isDark(shownGrey(other, row.kept)));

        // The other placement deleted too, then both put back, last first.
        auto second = opened.proxy(row.keptPage, 0);
        ASSERT_TRUE(second);
        other.removeImprint(second);
        EXPECT_TRUE(isWhite(shownGrey(other, row.kept)));
        other.insertImprint(second, 0);
        ASSERT_TRUE(second->restoreImage());
        EXPECT_TRUE(isWhite(shownGrey(page, row.deleted)));
        EXPECT_TRUE(isDark(shownGrey(other, row.kept)));
        page.insertImprint(proxy, 0);
        ASSERT_TRUE(proxy->restoreImage());
        EXPECT_TRUE(isDark(shownGrey(page, row.deleted)));
        EXPECT_TRUE(isDark(shownGrey(other, row.kept)));

        // Deleted once more and saved: the file shows the same.
        page.removeImprint(proxy);
        const QString file = saved(opened, QStringLiteral("saved.pdf"));
        ASSERT_FALSE(file.isEmpty());
        EXPECT_TRUE(isWhite(savedGrey(file, int(row.deletedPage) + 1, row.deleted, 792)));
        EXPECT_TRUE(isDark(savedGrey(file, int(row.keptPage) + 1, row.kept, 792)));
    }
}

TEST(JXFolivoProxyImageImprintTest, BitmapPixelSizeIsTheFilesCappedAndNeverUnbounded)
{
    struct Row {
        const char *name;
        double pixelWidth, pixelHeight; // 0: not in the file
        QSizeF drawn;
        QRectF media;
        std::optional<QRectF> crop;
        std::optional<QSize> expected;
        const char *refusal;
    };
    const QRectF letter(0, 0, 612, 792);
    const Row rows[] = {
        {"own pixels whatever the drawn size", 1000, 800, {250, 200}, letter, std::nullopt, QSize(1000, 800), nullptr},
        {"cut with a crop box of half the media box",
         1000,
         800,
         {250, 200},
         letter,
         QRectF(0, 0, 306, 396),
         QSize(500, 400),
         nullptr},
        {"no pixels: the drawn size scaled to the media box", 0, 0, {250, 200}, letter, std::nullopt, QSize(612, 792), nullptr},
        {"no pixels, placement of width 0", 0, 0, {0, 200}, letter, std::nullopt, std::nullopt, "no pixels"},
        {"no pixels, media box of height 0", 0, 0, {250, 200}, QRectF(0, 0, 612, 0), std::nullopt, std::nullopt, "no pixels"},
        {"100,000 x 100,000 declared", 100000, 100000, {612, 792}, letter, std::nullopt, std::nullopt, "too large"},
        {"a width beyond any integer", 1e30, 10, {612, 792}, letter, std::nullopt, std::nullopt, "too large"},
        {"just at the cap", 10000, 10000, {612, 792}, letter, std::nullopt, QSize(10000, 10000), nullptr},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<KVPDFObjectDictionary::Entry> entries;
        if (row.pixelWidth > 0) {
            entries.push_back({"Width", KVPDFObjectReal::realWithFloat(float(row.pixelWidth))});
            entries.push_back({"Height", KVPDFObjectReal::realWithFloat(float(row.pixelHeight))});
        }
        auto stream = KVPDFObjectStream::streamWithDictionary(KVPDFObjectDictionary::dictionaryWithDictionary(std::move(entries)),
                                                              QByteArray(1, 0), {0, 1});
        KVPDFImage image(stream);
        image.setWidth(float(row.drawn.width()));
        image.setHeight(float(row.drawn.height()));
        QString error;
        EXPECT_EQ(JXFolivoProxyImageImprint::bitmapPixelSize(image, row.media, row.crop, &error), row.expected);
        if (row.refusal)
            EXPECT_TRUE(error.contains(QLatin1String(row.refusal))) << error.toStdString();
    }
}

// A file declaring an image of 100,000 x 100,000 pixels opens and the image is never drawn at
// that size: every edit that needs its pixels is refused with the reason.
TEST(JXFolivoProxyImageImprintTest, DeclaredHugeImageOpensAndIsNotEdited)
{
    KVPDFServices::Installer services(imagerServices());
    PdfBuilder builder =
        PdfBuilder::withPages(1, "/MediaBox [0 0 612 792] /Resources << /XObject << /Im1 10 0 R >> >> /Contents 12 0 R");
    builder.add(
        10, pdfStream("/Type /XObject /Subtype /Image /Width 100000 /Height 100000 /BitsPerComponent 8 /ColorSpace /DeviceGray",
                      QByteArray(64, char(0x80))));
    builder.add(12, pdfStream("q 612 0 0 792 0 0 cm /Im1 Do Q"));
    Opened opened(builder.build());
    ASSERT_TRUE(opened.ok);
    auto proxy = opened.proxy(0, 0);
    ASSERT_TRUE(proxy);
    EXPECT_EQ(proxy->pdfImage()->pixelWidth(), 100000);
    QString error;
    EXPECT_EQ(proxy->imageImprintForCorrectText(&error), nullptr);
    EXPECT_TRUE(error.contains(QLatin1String("too large"))) << error.toStdString();

    // The same image as a placed image imprint: erasing is refused with the reason.
    auto plain = proxy->imageImprint();
    ASSERT_TRUE(plain);
    error.clear();
    EXPECT_FALSE(plain->fillRects({QRectF(0, 0, 10, 10)}, Qt::white, &error));
    EXPECT_TRUE(error.contains(QLatin1String("too large"))) << error.toStdString();
}

// A scan the reduction would redraw at more than the cap stays as it is, unallocated.
TEST(JXFolivoProxyImageImprintTest, ScanPastTheCapIsNotRedrawn)
{
    KVPDFServices::Installer services(imagerServices());
    // Letter's shape and 102.5 megapixels.
    PdfBuilder builder =
        PdfBuilder::withPages(1, "/MediaBox [0 0 8900 11518] /Resources << /XObject << /Im1 10 0 R >> >> /Contents 12 0 R");
    builder.add(10,
                pdfStream("/Type /XObject /Subtype /Image /Width 8900 /Height 11518 /BitsPerComponent 8 /ColorSpace /DeviceGray",
                          QByteArray(64, char(0x80))));
    builder.add(12, pdfStream("q 8900 0 0 11518 0 0 cm /Im1 Do Q"));
    Opened opened(builder.build());
    ASSERT_TRUE(opened.ok);
    ASSERT_EQ(opened.document.pages().size(), 1u);
    EXPECT_EQ(opened.page().bounds().size(), QSizeF(8900, 11518));
}

// A page that is one large scan becomes a Letter page of the same pixels; a text line over the
// scan keeps the page as it is.
TEST(JXFolivoProxyImageImprintTest, ScanPageWithRealProxyIsReduced)
{
    KVPDFServices::Installer services(imagerServices());
    for (bool withText : {false, true}) {
        SCOPED_TRACE(withText ? "with a text line" : "image alone");
        const QByteArray samples = KVPDFDeflate(QByteArray(1275 * 1650, char(0x80))).data;
        QByteArray content = "q 1275 0 0 1650 0 0 cm /Im1 Do Q";
        if (withText)
            content += " BT /F1 24 Tf 100 100 Td (A line of text) Tj ET";
        PdfBuilder builder = PdfBuilder::withPages(
            1, "/MediaBox [0 0 1275 1650] /Resources << /XObject << /Im1 10 0 R >> /Font << /F1 11 0 R >> >> /Contents 12 0 R");
        builder.add(10, pdfStream("/Type /XObject /Subtype /Image /Width 1275 /Height 1650 /BitsPerComponent 8 "
                                  "/ColorSpace /DeviceGray /Filter /FlateDecode",
                                  samples));
        builder.add(11, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
        builder.add(12, pdfStream(content));
        Opened opened(builder.build());
        ASSERT_TRUE(opened.ok);
        EXPECT_EQ(opened.page().bounds().size(), withText ? QSizeF(1275, 1650) : QSizeF(612, 792));
        EXPECT_EQ(opened.document.pdfDocument()->pageAtIndex(0)->mediaBox().size(),
                  withText ? QSizeF(1275, 1650) : QSizeF(612, 792));
        const QString file = saved(opened, QStringLiteral("saved.pdf"));
        ASSERT_FALSE(file.isEmpty());
        const ToolResult info = runTool(QStringLiteral("pdfinfo"), {file});
        ASSERT_EQ(info.exitCode, 0);
        EXPECT_TRUE(info.out.contains(withText ? "Page size:       1275 x 1650 pts" : "Page size:       612 x 792 pts"))
            << info.out.toStdString();
    }
}
