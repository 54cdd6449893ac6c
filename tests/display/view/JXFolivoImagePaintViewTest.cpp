// A page image made correctable in the view, as redaction does before painting over it: only
// the placement on the page being edited leaves the content.
#include "JXDisplayTestSupport.h"
#include "JXFolivoDocDisplay.h"
#include "JXFolivoDocScrollingView.h"
#include "JXFolivoDocument.h"
#include "JXFolivoImprint.h"
#include "JXFolivoPage.h"
#include "KVPDFDocument.h"
#include "KVPDFServices.h"
#include "support/ImagerServices.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// `pages` pages drawing one 4 x 4 dark grey image (object 10) from their shared content.
QByteArray sharedImagePages(int pages, const QByteArray &content)
{
    const QByteArray samples(16, char(0x20));
    PdfBuilder builder =
        PdfBuilder::withPages(pages, "/MediaBox [0 0 612 792] /Resources << /XObject << /Im1 10 0 R >> >> /Contents 12 0 R");
    builder.add(10, "<< /Type /XObject /Subtype /Image /Width 4 /Height 4 /BitsPerComponent 8 /ColorSpace /DeviceGray "
                    "/Length 16 >>\nstream\n"
                        + samples + "\nendstream");
    builder.add(12, "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream");
    return builder.build();
}

// pdfimages' "page WxH" for each image of `path`.
QStringList imagesByPage(const QString &path)
{
    const ToolResult listed = runTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), path});
    QStringList images;
    const QStringList rows = QString::fromLatin1(listed.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (qsizetype i = 2; i < rows.size(); ++i) {
        const QStringList cells = rows[i].split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (cells.size() > 4)
            images.append(cells[0] + QLatin1Char(' ') + cells[3] + QLatin1Char('x') + cells[4]);
    }
    return images;
}

} // namespace

// The image drawn by another page, or twice on this one: the picture takes this placement's
// place, painted white, and the saved file still draws the image at every other placement.
TEST(JXFolivoImagePaintViewTest, ACorrectableImageTakesOnlyItsOwnPlacementOutOfTheContent)
{
    resetViewDefaults();
    KVPDFServices::Installer services(imagerServices());
    const QByteArray once = "q 200 0 0 150 72 100 cm /Im1 Do Q";
    struct Row {
        const char *name;
        QByteArray pdf;
        QStringList saved; // pdfimages' page and size of each image, in its order
    } rows[] = {
        {"the only placement", sharedImagePages(1, once), {"1 1x1", "1 4x4"}},
        {"another page draws it too", sharedImagePages(2, once), {"1 1x1", "1 4x4", "2 4x4"}},
        {"drawn twice on the page",
         sharedImagePages(1, once + " q 100 0 0 100 300 500 cm /Im1 Do Q"),
         {"1 1x1", "1 4x4", "1 4x4"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        auto document = std::make_shared<JXFolivoDocument>();
        ASSERT_TRUE(
            document->readFromFile(writeFile(folder, QStringLiteral("in.pdf"), row.pdf), JXFolivoDocument::pdfTypeName()));
        auto view = showAtZoomOne(document, {700, 800});
        JXFolivoDocDisplay &display = *view->docDisplay();
        JXFolivoPage &page = *document->pages()[0];
        ASSERT_FALSE(page.imprints().empty());
        const auto proxy = page.imprints()[0];
        QString error;
        const auto picture = display.replaceImageProxyWithCorrectableImageImprint(proxy, &error);
        ASSERT_TRUE(picture) << error.toStdString();
        ASSERT_TRUE(picture->fillRects({QRectF(72, 100, 100, 150)}, Qt::white, &error)) << error.toStdString();
        const QString out = folder.filePath(QStringLiteral("out.pdf"));
        ASSERT_TRUE(document->writeToURL(out, JXFolivoDocument::pdfTypeName(), &error, false, true)) << error.toStdString();
        QStringList saved = imagesByPage(out);
        saved.sort();
        EXPECT_EQ(saved, row.saved);
    }
    resetViewDefaults();
}

// A placement that cannot leave the content (here a proxy of another document's image put on
// the page) makes no picture: painted over while the content still drew the image, what was
// painted out would stay under it and in the file.
TEST(JXFolivoImagePaintViewTest, AnImageWhosePlacementCannotLeaveTheContentIsNotMadeCorrectable)
{
    resetViewDefaults();
    KVPDFServices::Installer services(imagerServices());
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QByteArray pdf = sharedImagePages(1, "q 200 0 0 150 72 100 cm /Im1 Do Q");
    JXFolivoDocument other;
    ASSERT_TRUE(other.readFromFile(writeFile(folder, QStringLiteral("other.pdf"), pdf), JXFolivoDocument::pdfTypeName()));
    ASSERT_EQ(other.pages()[0]->imprints().size(), 1u);
    const auto stranger = other.pages()[0]->imprints()[0];

    auto document = std::make_shared<JXFolivoDocument>();
    ASSERT_TRUE(document->readFromFile(writeFile(folder, QStringLiteral("in.pdf"), pdf), JXFolivoDocument::pdfTypeName()));
    auto view = showAtZoomOne(document, {700, 800});
    JXFolivoPage &page = *document->pages()[0];
    ASSERT_EQ(page.imprints().size(), 1u);
    const auto own = page.imprints()[0];
    other.pages()[0]->removeImprint(stranger);
    page.insertImprint(stranger, 1);
    const QByteArray before = document->pdfDocument()->docData();

    QString error;
    EXPECT_FALSE(view->docDisplay()->replaceImageProxyWithCorrectableImageImprint(stranger, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(page.imprints(), (JXImprintList{own, stranger}));
    EXPECT_EQ(document->pdfDocument()->docData(), before);
    resetViewDefaults();
}
