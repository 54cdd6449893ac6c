// Image records: what a record reads from its image XObject, where the collector places each
// image a page's content draws (forms and the crop box included), and the probe's report of
// them. Every fixture is a small file made here.
#include "KVPDFImage.h"

#include "KVPDFDocument.h"
#include "KVPDFObjectStream.h"
#include "KVPDFObjectString.h"
#include "KVPDFPage.h"
#include "KVProbeImages.h"
#include "support/PdfBuilder.h"
#include "support/PdfStreamText.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <ostream>
#include <memory>
#include <vector>

namespace {

// The length is given because the first byte is NUL; without it the array would end there and be
// empty. Four bytes fill a 2 x 2 image of 8-bit grey samples. Cases that declare another size
// carry the same four bytes.
const QByteArray kPixels("\x00\x40\x80\xFF", 4);

// A failed open is reported with EXPECT, so the function still returns and the pointer may be
// null; callers assert on it before use. The result starts as broken, so an open that never wrote
// it would fail the check too.
std::shared_ptr<KVPDFDocument> openBuilt(const PdfBuilder &builder)
{
    KVPDFOpenResult result = KVPDFOpenBroken;
    std::shared_ptr<KVPDFDocument> document = KVPDFDocument::documentWithData(builder.build(), &result);
    EXPECT_EQ(result, KVPDFOpenOK);
    return document;
}

// ---- the record's fields ----------------------------------------------------------------

struct FieldCase {
    const char *name;
    QByteArray imageKeys; // besides /Type /XObject /Subtype /Image
    // Further objects by object number, added beside the image, which is always object 10. The
    // image keys reach them with references such as 13 0 R.
    std::map<int, QByteArray> others;
    // Sizes are floats because a file may give a fraction: the height 30.5 must come through
    // without rounding.
    float pixelWidth;
    float pixelHeight;
    int32_t bitsPerComponent;
    bool grey;
    const char *url; // nullptr: no "FolivoURL" string
};

// Must stay above the table: both are built at start-up in the order they are written, and the
// table copies this value. The body is no real colour profile, so a grey answer has to come from
// the stream's keys.
const QByteArray kGreyProfile = pdfStream("/N 1 /Alternate /DeviceGray", "profile");

// Each row is one image dictionary and what the record must read from it. Grey is reached by name,
// by the head of an array, through a profile's /Alternate or, without one, through its /N: 1 is
// grey and 3 is not. A palette is not grey even over DeviceGray. Values that are missing, of the
// wrong kind or unreadable give zero, not an error. A depth of 99999999999 is past the 32-bit
// limit, so it stops at 2147483647; an image mask without a depth reads as 1.
const FieldCase kFieldCases[] = {
    {"DeviceGrayIsGrey", "/Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceGray", {}, 2, 2, 8, true, nullptr},
    {"CalGrayNameIsGrey", "/Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace /CalGray", {}, 2, 2, 8, true, nullptr},
    {"CalGrayArrayIsGrey",
     "/Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace [/CalGray << /WhitePoint [0.9505 1 1.089] >>]",
     {},
     2,
     2,
     8,
     true,
     nullptr},
    {"DeviceRGBIsNotGrey", "/Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceRGB", {}, 1, 1, 8, false, nullptr},
    {"ProfileWithGreyAlternateIsGrey",
     "/Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace [/ICCBased 11 0 R]",
     {{11, kGreyProfile}},
     2,
     2,
     8,
     true,
     nullptr},
    {"ProfileWithRgbAlternateIsNotGrey",
     "/Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace [/ICCBased 11 0 R]",
     {{11, pdfStream("/N 3 /Alternate /DeviceRGB", "profile")}},
     2,
     2,
     8,
     false,
     nullptr},
    {"ProfileOfOneComponentWithoutAlternateIsGrey",
     "/Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace [/ICCBased 11 0 R]",
     {{11, pdfStream("/N 1", "profile")}},
     2,
     2,
     8,
     true,
     nullptr},
    {"ProfileOfThreeComponentsWithoutAlternateIsNotGrey",
     "/Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace [/ICCBased 11 0 R]",
     {{11, pdfStream("/N 3", "profile")}},
     2,
     2,
     8,
     false,
     nullptr},
    {"ColourSpaceByReferenceIsFollowed",
     "/Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace 12 0 R",
     {{11, kGreyProfile}, {12, "[/ICCBased 11 0 R]"}},
     2,
     2,
     8,
     true,
     nullptr},
    {"PaletteOverGreyIsNotGrey",
     "/Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace [/Indexed /DeviceGray 1 <00FF>]",
     {},
     2,
     2,
     8,
     false,
     nullptr},
    {"SizesByReferenceAreFollowed",
     "/Width 13 0 R /Height 14 0 R /BitsPerComponent 15 0 R /ColorSpace /DeviceGray",
     {{13, "40"}, {14, "30.5"}, {15, "4"}},
     40,
     30.5f,
     4,
     true,
     nullptr},
    {"MissingKeysReadAsZero", "", {}, 0, 0, 0, false, nullptr},
    {"ValuesOfTheWrongKindReadAsZero",
     "/Width (wide) /Height /Tall /BitsPerComponent [8] /ColorSpace 42 /FolivoURL /NotAString",
     {},
     0,
     0,
     0,
     false,
     nullptr},
    {"UnreadableObjectsReadAsZero",
     "/Width 13 0 R /Height 99 0 R /BitsPerComponent 13 0 R /ColorSpace [/ICCBased 13 0 R] /FolivoURL 13 0 R",
     {{13, "<< /Broken [1 2 "}},
     0,
     0,
     0,
     false,
     nullptr},
    {"ImageMaskWithoutDepthHasOneBit", "/Width 16 /Height 2 /ImageMask true", {}, 16, 2, 1, false, nullptr},
    {"DepthOutOfRangeSaturates",
     "/Width 2 /Height 2 /BitsPerComponent 99999999999 /ColorSpace /DeviceGray",
     {},
     2,
     2,
     std::numeric_limits<int32_t>::max(),
     true,
     nullptr},
    {"UrlIsKept", "/Width 2 /Height 2 /FolivoURL (https://example.org/a.png)", {}, 2, 2, 0, false, "https://example.org/a.png"},
    {"UrlByReferenceIsResolved",
     "/Width 2 /Height 2 /FolivoURL 16 0 R",
     {{16, "(https://example.org/b.png)"}},
     2,
     2,
     0,
     false,
     "https://example.org/b.png"},
};

// googletest finds this by the argument's namespace, so it has to stay in the same namespace as
// the type. A failure then shows the case's name in place of the struct's bytes.
void PrintTo(const FieldCase &c, std::ostream *out) { *out << c.name; }

class ImageFields : public ::testing::TestWithParam<FieldCase> { };

TEST_P(ImageFields, ReadFromTheXObject)
{
    const FieldCase &c = GetParam();
    PdfBuilder builder = PdfBuilder::withPages(1);
    // No page draws this image; the test fetches it by number. The record is therefore checked
    // without the collector, which would set its place and drawn size.
    builder.add(10, pdfStream("/Type /XObject /Subtype /Image " + c.imageKeys, kPixels));
    for (const auto &[number, text] : c.others)
        builder.add(number, text);
    const std::shared_ptr<KVPDFDocument> document = openBuilt(builder);
    ASSERT_TRUE(document);
    // The cast gives null when object 10 is not a stream, so the assertion after it must come
    // before the record is made.
    auto xObject = kv_cast<KVPDFObjectStream>(document->resolveObject(10, 0));
    ASSERT_TRUE(xObject);

    std::shared_ptr<KVPDFImage> image;
    // The pointer is declared outside the macro because the macro runs its statement in a block of
    // its own. Unreadable values must not throw here either.
    ASSERT_NO_THROW(image = KVPDFImage::imageWithXObject(xObject));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->xObject(), xObject);
    EXPECT_FLOAT_EQ(image->pixelWidth(), c.pixelWidth);
    EXPECT_FLOAT_EQ(image->pixelHeight(), c.pixelHeight);
    // Both sides must be above zero, so the rows that read 0 x 0 have no pixels although their
    // stream still holds four bytes.
    EXPECT_EQ(image->hasPixels(), c.pixelWidth > 0 && c.pixelHeight > 0);
    // Until the collector places it, an image is drawn at its pixel size.
    EXPECT_FLOAT_EQ(image->width(), c.pixelWidth);
    EXPECT_FLOAT_EQ(image->height(), c.pixelHeight);
    EXPECT_EQ(image->bitspercomponent(), c.bitsPerComponent);
    EXPECT_EQ(image->isGrayScale(), c.grey);
    // The length is that of the stream's data and does not follow from the declared size: the 40 x
    // 30.5 image also reports 4.
    EXPECT_EQ(image->length(), kPixels.size());
    if (c.url) {
        ASSERT_TRUE(image->urlString());
        EXPECT_EQ(image->urlString()->stringValue(), QString::fromLatin1(c.url));
    } else {
        EXPECT_FALSE(image->urlString());
    }
}

// The case name becomes the last part of the test's name, so each has to be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ImageFields, ::testing::ValuesIn(kFieldCases),
                         [](const ::testing::TestParamInfo<FieldCase> &info) { return std::string(info.param.name); });

TEST(KVPDFImageTest, NullStreamMakesNoRecord) { EXPECT_EQ(KVPDFImage::imageWithXObject(nullptr), nullptr); }

// ---- the collector ----------------------------------------------------------------------

// A page drawing `content` with the resources Im1 (a 2 x 2 grey image), Mask (an image mask),
// Fm1 (a form with Matrix [1 0 0 1 10 10] that draws Im1 at 50 x 40) and Fm2 (a form that
// draws nothing).
PdfBuilder collectorFixture(const QByteArray &content, const QByteArray &pageKeys = {})
{
    // Objects 1 to 4 are the catalog, page tree, page and content; 10 to 13 are what the page can
    // draw. The expected records name 10 and 11, so renumbering here means changing the tables
    // below and the probe's expected text.
    PdfBuilder b;
    b.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    // The extra keys land inside the page dictionary, which is how a case gives the page a crop
    // box.
    b.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + pageKeys
                 + " /Resources << /XObject << /Im1 10 0 R /Mask 11 0 R /Fm1 12 0 R /Fm2 13 0 R >> >> /Contents 4 0 R >>");
    b.add(4, pdfStream("", content));
    b.add(10, pdfStream("/Type /XObject /Subtype /Image /Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceGray", kPixels));
    // Eight pixels of one bit each make one row of exactly one byte.
    b.add(11, pdfStream("/Type /XObject /Subtype /Image /Width 8 /Height 1 /ImageMask true", "\xAA"));
    // The form has its own resources, in which Im1 is the same object 10 as on the page. Its
    // content scales the image to 50 x 40 at the form's origin, and the Matrix then moves that to
    // (10, 10).
    b.add(12, pdfStream("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Matrix [1 0 0 1 10 10]"
                     " /Resources << /XObject << /Im1 10 0 R >> >>",
                     "50 0 0 40 0 0 cm /Im1 Do"));
    // The form fills a rectangle but draws no image, so running it must add no record.
    b.add(13, pdfStream("/Type /XObject /Subtype /Form /BBox [0 0 100 100]", "0 0 10 10 re f"));
    return b;
}

struct Placed {
    QByteArray name;
    uint64_t object;
    // The box as the page shows it: x and y are the lower left corner, measured from the corner of
    // the crop box when the page has one.
    float x, y, width, height;
};

struct CollectorCase {
    const char *name;
    QByteArray pageKeys;
    QByteArray content;
    // In drawing order; an empty list means that the content must give no record.
    std::vector<Placed> images;
};

// An image fills the unit square, so its box is that square taken through the matrices in force.
// For the rotated case the corners land at (200, 300), (200, 400), (150, 300) and (150, 400),
// which gives x 150, y 300, width 50 and height 100. The doubled form turns 50 x 40 at (10, 10)
// into 100 x 80 at (20, 20). With a crop box at (36, 36) the form's image moves from 10 to -26;
// subtracting the corner a second time inside the form would give -62.
const CollectorCase kCollectorCases[] = {
    {"ScaledImageFillsItsCm", {}, "q 100 0 0 50 10 20 cm /Im1 Do Q", {{"Im1", 10, 10, 20, 100, 50}}},
    {"RotatedImageTakesItsBoundingBox", {}, "q 0 100 -50 0 200 300 cm /Im1 Do Q", {{"Im1", 10, 150, 300, 50, 100}}},
    {"ImageInAFormIsPlacedByTheFormMatrix", {}, "q 2 0 0 2 0 0 cm /Fm1 Do Q", {{"Im1", 10, 20, 20, 100, 80}}},
    {"ImageDrawnTwiceGivesTwoRecords",
     {},
     "q 10 0 0 10 0 0 cm /Im1 Do Q q 20 0 0 20 30 40 cm /Im1 Do Q",
     {{"Im1", 10, 0, 0, 10, 10}, {"Im1", 10, 30, 40, 20, 20}}},
    {"CropBoxCornerIsTheOrigin",
     "/CropBox [36 36 576 756]",
     "q 100 0 0 100 136 136 cm /Im1 Do Q",
     {{"Im1", 10, 100, 100, 100, 100}}},
    {"CropBoxMovesAFormsImagesOnce", "/CropBox [36 36 576 756]", "/Fm1 Do", {{"Im1", 10, -26, -26, 50, 40}}},
    {"ImageMaskIsAnImage", {}, "q 8 0 0 1 5 5 cm /Mask Do Q", {{"Mask", 11, 5, 5, 8, 1}}},
    {"InlineImagesFormsAndUnknownNamesMakeNoRecord",
     {},
     "q 10 0 0 10 0 0 cm BI /W 1 /H 1 /BPC 8 /CS /G ID \xFF EI Q /Nope Do /Fm2 Do",
     {}},
};

void PrintTo(const CollectorCase &c, std::ostream *out) { *out << c.name; }

class ImageCollector : public ::testing::TestWithParam<CollectorCase> { };

TEST_P(ImageCollector, RecordsEachDoOfAnImage)
{
    const CollectorCase &c = GetParam();
    const std::shared_ptr<KVPDFDocument> document = openBuilt(collectorFixture(c.content, c.pageKeys));
    ASSERT_TRUE(document);
    const std::shared_ptr<KVPDFPage> page = document->pageAtIndex(0);
    // The records compared below are gathered by this run over the content, so it has to come
    // before they are read.
    page->parseContent();
    const auto &images = page->images();
    // This has to stop the test on a mismatch, because the loop uses the record's index to read
    // the expected list.
    ASSERT_EQ(images.size(), c.images.size());
    for (size_t k = 0; k < images.size(); ++k) {
        SCOPED_TRACE(k);
        const Placed &expected = c.images[k];
        EXPECT_EQ(images[k]->name(), expected.name);
        ASSERT_TRUE(images[k]->xObject());
        EXPECT_EQ(images[k]->xObject()->objectNumber(), expected.object);
        EXPECT_NEAR(images[k]->x(), expected.x, 1e-4);
        EXPECT_NEAR(images[k]->y(), expected.y, 1e-4);
        EXPECT_NEAR(images[k]->width(), expected.width, 1e-4);
        EXPECT_NEAR(images[k]->height(), expected.height, 1e-4);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ImageCollector, ::testing::ValuesIn(kCollectorCases),
                         [](const ::testing::TestParamInfo<CollectorCase> &info) { return std::string(info.param.name); });

TEST(KVPDFImageTest, RecordKeepsTheStateOfItsDoWhateverFollows)
{
    // No q or Q is used, so each cm builds on the one before: a shift by 5, then a scale of 3,
    // then one of 7, which makes 21 at the end. A record that referred to the page's live state
    // would show 21 and black for both images.
    const std::shared_ptr<KVPDFDocument> document =
        openBuilt(collectorFixture("1 0 0 1 5 5 cm 0.5 g /Im1 Do 0.25 g 3 0 0 3 0 0 cm /Im1 Do 0 g 7 0 0 7 0 0 cm"));
    ASSERT_TRUE(document);
    const std::shared_ptr<KVPDFPage> page = document->pageAtIndex(0);
    page->parseContent();
    const auto &images = page->images();
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0]->gstate().CTM, QTransform(1, 0, 0, 1, 5, 5));
    EXPECT_EQ(images[0]->gstate().nonstrokeColor, KVColor::gray(0.5f));
    EXPECT_EQ(images[1]->gstate().CTM, QTransform(3, 0, 0, 3, 5, 5));
    EXPECT_EQ(images[1]->gstate().nonstrokeColor, KVColor::gray(0.25f));
    EXPECT_NEAR(images[1]->width(), 3, 1e-4);
    // The page went on to change both.
    EXPECT_EQ(page->gstate().CTM, QTransform(21, 0, 0, 21, 5, 5));
    EXPECT_EQ(page->gstate().nonstrokeColor, KVColor::gray(0));
}

// ---- kvprobe images ---------------------------------------------------------------------

TEST(KVPDFImageTest, ProbeReportsEachDoWithItsObjectPixelsAndBox)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("images.pdf"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Four images are drawn but three are reported: the inline one has no object and gets no
    // entry. The last comes from inside the form.
    file.write(collectorFixture("q 0 100 -50 0 200 300 cm /Im1 Do Q q 8 0 0 1 5 5 cm /Mask Do Q BI /W 1 /H 1 /BPC 8 /CS /G ID "
                                "\x01 EI /Fm1 Do",
                                "/CropBox [36 36 576 756]")
                   .build());
    // Closing writes out what is still buffered; the probe opens the file by its path and needs
    // all of it on disk.
    file.close();

    int exitCode = -1;
    const QJsonObject out = kvprobeImagesJson(path, {QStringLiteral("--page"), QStringLiteral("1")}, &exitCode);
    EXPECT_EQ(exitCode, 0);
    // QJsonObject keeps its keys sorted, so the expected text lists them alphabetically. The boxes
    // are already moved by the crop box corner: the rotated image goes from (150, 300) to (114,
    // 264) and the mask from (5, 5) to (-31, -31).
    const QByteArray expected = R"({"images":[)"
                                R"({"box":[114,264,50,100],"bpc":8,"colorSpace":"DeviceGray","components":1,"filters":[],)"
                                R"("grey":true,"name":"Im1","object":"10 0 R","page":1,"pixels":[2,2]},)"
                                R"({"box":[-31,-31,8,1],"bpc":1,"colorSpace":null,"components":null,"filters":[],)"
                                R"("grey":false,"name":"Mask","object":"11 0 R","page":1,"pixels":[8,1]},)"
                                R"({"box":[-26,-26,50,40],"bpc":8,"colorSpace":"DeviceGray","components":1,"filters":[],)"
                                R"("grey":true,"name":"Im1","object":"10 0 R","page":1,"pixels":[2,2]}]})";
    EXPECT_EQ(QJsonDocument(out).toJson(QJsonDocument::Compact).toStdString(), expected.toStdString());
    // Without options the probe covers the whole document, and with one page that equals asking
    // for page 1.
    EXPECT_EQ(kvprobeImagesJson(path, {}, &exitCode), out);
    EXPECT_EQ(exitCode, 0);

    // Pages count from 1, so 2 is past the end and 0 before the start; the others are an option
    // without its value and an unknown option. Each must give exit code 2 and an empty object.
    const QStringList badUsage[] = {{QStringLiteral("--page"), QStringLiteral("2")},
                                    {QStringLiteral("--page"), QStringLiteral("0")},
                                    {QStringLiteral("--page")},
                                    {QStringLiteral("--frame"), QStringLiteral("1")}};
    for (const QStringList &options : badUsage) {
        SCOPED_TRACE(options.join(QLatin1Char(' ')).toStdString());
        EXPECT_TRUE(kvprobeImagesJson(path, options, &exitCode).isEmpty());
        EXPECT_EQ(exitCode, 2);
    }
}

} // namespace
