// Page copies, page data of a rectangle and the save filters.
#include "JXDocumentTestSupport.h"
#include "JXFolivoDocument.h"
#include "JXFolivoFilter.h"
#include "JXFolivoImprint.h"
#include "JXFolivoPage.h"
#include "KVDocInfoController.h"
#include "KVPDFAnnotationLink.h"
#include "KVPDFDocument.h"
#include "KVPDFImprint.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectString.h"
#include "KVPDFOutline.h"
#include "KVPDFPage.h"
#include "support/KVPDFSaveChecks.h"
#include "support/PdfBuilder.h"
#include "support/PdfStreamText.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace savechecks;

namespace {

// Pages of 612 x 792 with the text "Inside" at (150, 150) and "Outside" at (400, 600), an image
// drawn by the content (a proxy once read), a web link and a link to the second page.
QByteArray copyFixture()
{
    // Both pages share one content stream and one pair of annotations. Own objects are numbered
    // from 10 up, clear of the page objects; the page link below names the second page as object
    // 4.
    PdfBuilder builder = PdfBuilder::withPages(
        2, "/MediaBox [0 0 612 792] /Resources << /Font << /F1 10 0 R >> /XObject << /Im1 11 0 R >> >> "
           "/Contents 12 0 R /Annots [20 0 R 21 0 R]");
    builder.add(10, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    builder.add(11, pdfStream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
                              "/BitsPerComponent 8",
                              QByteArray(1, '\x40')));
    // The positions are chosen for the crop rectangle (100, 100, 200, 200), which spans 100 to 300
    // both ways: the text at (150, 150) falls in it, while the text at (400, 600) and the image at
    // (50, 50) do not.
    builder.add(12, pdfStream("", "BT /F1 12 Tf 150 150 Td (Inside) Tj ET BT /F1 12 Tf 400 600 Td (Outside) Tj ET "
                                  "q 20 0 0 20 50 50 cm /Im1 Do Q"));
    builder.add(20, "<< /Type /Annot /Subtype /Link /Rect [300 300 400 320] /A << /S /URI /URI (https://example.com) >> >>");
    builder.add(21, "<< /Type /Annot /Subtype /Link /Rect [300 400 400 420] /Dest [4 0 R /Fit] >>");
    return builder.build();
}

// Members are destroyed in reverse order, so the document goes before the temporary folder that
// holds its file.
struct OpenedFixture {
    QTemporaryDir dir;
    JXFolivoDocument document;
    explicit OpenedFixture(const QByteArray &data)
    {
        // A constructor cannot use the ASSERT macros, which return from the function. A failed
        // read is recorded here and the test goes on.
        EXPECT_TRUE(document.readFromFile(writeFile(dir, QStringLiteral("in.pdf"), data), JXFolivoDocument::pdfTypeName()));
    }
    // Puts a plain image imprint of `box` on the page.
    std::shared_ptr<JXFolivoImprint> addImageImprint(JXFolivoPage &page, const QRectF &box)
    {
        // The imprint's data is a small one-page PDF of 40 x 30. The box's corner gives its
        // location, and its size is set separately.
        auto record = KVPDFImprint::imprintWithData(PdfBuilder::withPages(1, "/MediaBox [0 0 40 30]").build(), box.topLeft());
        record->setSize(box.size());
        auto imprint = JXFolivoImprint::imprintWith(record, &page);
        // Inserting at size() puts the imprint last, behind the imprints the page already has. The
        // order expected by the copy test relies on this.
        page.insertImprint(imprint, page.imprints().size());
        return imprint;
    }
};

enum class CopiedKind { Proxy, Image, WebLink, PageLink, Other };

// The order of the checks matters: an imprint with a pdfImage counts as a proxy whatever else it
// holds. The cast gives null both for a missing record and for one that is no link, so both fall
// through. Every link type other than LinkPage counts as a web link.
CopiedKind copiedKindOf(const JXFolivoImprint &imprint)
{
    if (imprint.pdfImage())
        return CopiedKind::Proxy;
    if (auto link = std::dynamic_pointer_cast<KVPDFAnnotationLink>(imprint.pdfImprint()))
        return link->linkType() == KVPDFAnnotationLink::LinkPage ? CopiedKind::PageLink : CopiedKind::WebLink;
    if (imprint.pdfImprint() && imprint.pdfImprint()->imprintType() == KVPDFImprint::ImprintContent)
        return CopiedKind::Image;
    return CopiedKind::Other;
}

// Keeps the page's own imprint order. Proxies are left out so that the lists compare only links
// and placed images.
std::vector<CopiedKind> kindsBesidesProxies(JXFolivoPage &page)
{
    std::vector<CopiedKind> kinds;
    for (const auto &imprint : page.imprints())
        if (copiedKindOf(*imprint) != CopiedKind::Proxy)
            kinds.push_back(copiedKindOf(*imprint));
    return kinds;
}

QString pageSize(const QString &path)
{
    return pdfinfoField(path, QStringLiteral("Page size"));
}

// The colour column of `pdfimages -list` for every image.
QStringList imageColors(const QString &path, const QString &password = {})
{
    const ToolResult listed = runTool(QStringLiteral("pdfimages"), popplerPassword(password) << QStringLiteral("-list") << path);
    QStringList colors;
    const QStringList lines = QString::fromUtf8(listed.out).split(QLatin1Char('\n'));
    // Starts at 2 to skip the heading and the dashed line under it. simplified() reduces each run
    // of padding to one space, so the split gives the columns: page, num, type, width, height,
    // color, and so on. The size check drops the empty last line.
    for (qsizetype i = 2; i < lines.size(); ++i) {
        const QStringList fields = lines[i].simplified().split(QLatin1Char(' '));
        if (fields.size() > 5)
            colors << fields[5];
    }
    return colors;
}

QStringList imageEncodings(const QString &path)
{
    const ToolResult listed = runTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), path});
    QStringList encodings;
    const QStringList lines = QString::fromUtf8(listed.out).split(QLatin1Char('\n'));
    for (qsizetype i = 2; i < lines.size(); ++i) {
        const QStringList fields = lines[i].simplified().split(QLatin1Char(' '));
        // The encoding is the ninth column, after color, comp and bpc.
        if (fields.size() > 8)
            encodings << fields[8];
    }
    return encodings;
}

QByteArray jpegOf(const QImage &image)
{
    // The result is a complete JPEG file, which is just what a stream with the DCTDecode filter
    // holds.
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return data;
}

// Random bytes hardly compress, so an image made of them stays large under Flate. The bytes differ
// from run to run, so tests may rely on sizes and colour spaces but not on pixel values.
QByteArray noise(int bytes)
{
    QByteArray data(bytes, Qt::Uninitialized);
    for (qsizetype i = 0; i < data.size(); ++i)
        data[i] = char(QRandomGenerator::global()->bounded(256));
    return data;
}

// One page drawing an RGB Flate image, an Indexed image over RGB, a colour JPEG and a grey one.
QByteArray colorImagesFixture()
{
    PdfBuilder builder = PdfBuilder::withPages(
        1, "/MediaBox [0 0 612 792] /Resources << /XObject << /A 10 0 R /B 11 0 R /C 12 0 R /D 14 0 R >> >> /Contents 13 0 R");
    // qCompress puts a four-byte length before the zlib data. FlateDecode expects the zlib data
    // alone, so those four bytes are cut off.
    const QByteArray rgb = qCompress(noise(200 * 200 * 3)).mid(4);
    builder.add(10, pdfStream("/Type /XObject /Subtype /Image /Width 200 /Height 200 /ColorSpace /DeviceRGB "
                              "/BitsPerComponent 8 /Filter /FlateDecode",
                              rgb));
    // The palette has two entries, red (FF0000) and green (00FF00), and the two pixels choose
    // entries 0 and 1. The pixel data is given with its length because it begins with a zero byte,
    // which would otherwise end the string.
    builder.add(11, pdfStream("/Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace [/Indexed /DeviceRGB 1 "
                              "<FF000000FF00>] /BitsPerComponent 8",
                              QByteArray("\x00\x01", 2)));
    QImage colour(16, 16, QImage::Format_RGB32);
    colour.fill(QColor(200, 30, 30));
    builder.add(12, pdfStream("/Type /XObject /Subtype /Image /Width 16 /Height 16 /ColorSpace /DeviceRGB "
                              "/BitsPerComponent 8 /Filter /DCTDecode",
                              jpegOf(colour)));
    builder.add(14, pdfStream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
                              "/BitsPerComponent 8",
                              QByteArray(1, '\x80')));
    // A, B, C and D are drawn in this order, and the expected colour lists name them in the same
    // order: RGB, indexed, JPEG, grey.
    builder.add(13, pdfStream("", "q 100 0 0 100 50 50 cm /A Do Q q 20 0 0 10 200 50 cm /B Do Q "
                                  "q 30 0 0 30 300 50 cm /C Do Q q 10 0 0 10 400 50 cm /D Do Q"));
    return builder.build();
}

QString writeTemp(const QTemporaryDir &dir, const QString &name, const QByteArray &data)
{
    const QString path = writeFile(dir, name, data);
    // The function returns a value, so ASSERT is not available here. An empty path is recorded as
    // a failure and passed on.
    EXPECT_FALSE(path.isEmpty());
    return path;
}

} // namespace

TEST(JXFolivoPageDataTest, RectangleGivesAPageOfItsSizeHoldingThatPartAsText)
{
    OpenedFixture open(copyFixture());
    JXFolivoPage &page = *open.document.pages().at(0);

    const QString whole = writeTemp(open.dir, QStringLiteral("whole.pdf"), page.PDFdataWithImprints(false));
    EXPECT_EQ(pageSize(whole), QStringLiteral("612 x 792 pts (letter)"));
    const QString wholeText = pdftotextPages(whole).join(QString());
    EXPECT_TRUE(wholeText.contains(QStringLiteral("Inside")) && wholeText.contains(QStringLiteral("Outside"))) << wholeText.toStdString();

    // The page takes its size from the rectangle, not from the 612 x 792 media box. The false
    // leaves imprints out, so the text found comes from the page content.
    const QString part = writeTemp(open.dir, QStringLiteral("part.pdf"), page.PDFdataInRect(QRectF(100, 100, 200, 200), false));
    EXPECT_EQ(pageSize(part), QStringLiteral("200 x 200 pts"));
    const QString partText = pdftotextPages(part).join(QString());
    EXPECT_TRUE(partText.contains(QStringLiteral("Inside"))) << partText.toStdString();
    EXPECT_FALSE(partText.contains(QStringLiteral("Outside"))) << partText.toStdString();
}

TEST(JXFolivoPageDataTest, BadRectanglesAndImprintsGiveNoData)
{
    OpenedFixture open(copyFixture());
    JXFolivoPage &page = *open.document.pages().at(0);
    // NaN compares false with everything, so a check such as "width <= 0" does not catch it. Here
    // only the x position is NaN, while width and height are valid.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char *name;
        QRectF rect;
        // The last case sends an empty rectangle through the variant with imprints, which must
        // give no data either.
        bool withImprints;
    } cases[] = {
        {"empty", QRectF(10, 10, 0, 50), false},
        {"negative", QRectF(10, 10, -5, 50), false},
        {"not a number", QRectF(nan, 10, 50, 50), false},
        {"empty with imprints", QRectF(0, 0, 0, 100), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(page.PDFdataInRect(c.rect, c.withImprints).isEmpty());
    }
}

TEST(JXFolivoPageCopyTest, CopyKeepsImagesAndWebLinksAndDropsPageLinksAndProxies)
{
    OpenedFixture open(copyFixture());
    JXFolivoPage &page = *open.document.pages().at(0);
    // The box has the same 40 x 30 size as the imprint's own page, so just its position matters in
    // the checks below.
    open.addImageImprint(page, QRectF(120, 130, 40, 30));
    ASSERT_EQ(kindsBesidesProxies(page), (std::vector<CopiedKind>{CopiedKind::WebLink, CopiedKind::PageLink, CopiedKind::Image}));

    const QRectF rect(100, 100, 200, 200);
    const struct {
        const char *name;
        // A null pointer asks for the whole page, and the same pointer later tells the two cases
        // apart.
        const QRectF *rect;
        // Positions in the copy are relative to the rectangle's corner: (120, 130) less (100, 100)
        // gives (20, 30). Without a rectangle they stay as they were.
        QPointF imageAt;
    } cases[] = {{"whole page", nullptr, QPointF(120, 130)}, {"rectangle", &rect, QPointF(20, 30)}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<JXFolivoDocument> copy = open.document.documentCopyWithPageRange(0, 1, c.rect);
        ASSERT_EQ(copy->pageCount(), 1u);
        JXFolivoPage &copied = *copy->pages()[0];
        EXPECT_EQ(copied.document(), copy.get());
        // The page link is dropped even when the whole page is copied: its target, the second
        // page, is not in this one-page copy. The web link is expected in both cases, although its
        // box starts at (300, 300), where the rectangle ends.
        EXPECT_EQ(kindsBesidesProxies(copied), (std::vector<CopiedKind>{CopiedKind::WebLink, CopiedKind::Image}));
        for (const auto &imprint : copied.imprints()) {
            if (copiedKindOf(*imprint) == CopiedKind::Image) {
                // The imprint's bounds and the location in its engine record are stored apart and
                // must both move, or the copy would show the image in one place and hold another.
                EXPECT_EQ(imprint->bounds().topLeft(), c.imageAt);
                EXPECT_EQ(imprint->pdfImprint()->location(), c.imageAt);
            }
        }
        // The source keeps its own imprints.
        EXPECT_EQ(kindsBesidesProxies(page).size(), 3u);
        // The copy's engine page comes from a document the copy keeps alive.
        ASSERT_FALSE(copy->extraDocuments().empty());

        const QString saved = open.dir.filePath(QStringLiteral("copy.pdf"));
        ASSERT_TRUE(copy->pdfDocument()->writeUpdatedDocument(saved, {}));
        EXPECT_EQ(qpdfCheck(saved).exitCode, 0);
        const QString text = pdftotextPages(saved).join(QString());
        EXPECT_TRUE(text.contains(QStringLiteral("Inside"))) << text.toStdString();
        // Compares two truths: "Outside" must be found exactly when no rectangle was given.
        EXPECT_EQ(text.contains(QStringLiteral("Outside")), c.rect == nullptr) << text.toStdString();
    }
}

TEST(JXFolivoPageCopyTest, CopyIntoATargetReplacesItsPagesInOrder)
{
    OpenedFixture open(copyFixture());
    JXFolivoDocument target;
    // The second page is listed first, so the order asked for differs from the source's own order.
    const auto pages = std::vector{open.document.pages()[1], open.document.pages()[0]};
    EXPECT_EQ(open.document.documentCopyWithPages(pages, nullptr, &target), &target);
    ASSERT_EQ(target.pageCount(), 2u);
    ASSERT_EQ(target.pdfDocument()->pageCount(), 2u);
    // The target has two page lists, its own and the one in its engine document. Index i must lead
    // to the same engine page in both, or an edit and a save would work on different pages.
    for (size_t i = 0; i < 2; ++i)
        EXPECT_EQ(target.pages()[i]->pdfPage(), target.pdfDocument()->pageAtIndex(i));
    // This call fills a given target and does not create one, so a null target gives null.
    EXPECT_EQ(open.document.documentCopyWithPages(pages, nullptr, nullptr), nullptr);
}

TEST(JXFolivoFilterTest, ListsTitlesInPathOrderWithTheLaterFolderWinning)
{
    QTemporaryDir dir;
    const QString shipped = dir.filePath(QStringLiteral("shipped"));
    const QString user = dir.filePath(QStringLiteral("user"));
    // Both folders must exist before the files are written into them. The folder named "missing"
    // is never made and must simply add nothing to the list.
    QDir().mkpath(shipped);
    QDir().mkpath(user);
    for (const QString &name : {QStringLiteral("Gray Tone.json"), QStringLiteral("Reduce File Size.json"),
                                QStringLiteral("notes.txt")})
        writeFile(dir, QStringLiteral("shipped/") + name, "{}");
    for (const QString &name : {QStringLiteral("Gray Tone.json"), QStringLiteral(".hidden.json"), QStringLiteral("apple.json")})
        writeFile(dir, QStringLiteral("user/") + name, "{}");

    const std::vector<JXFolivoFilterItem> items =
        JXFolivoFilter::availableFiltersIn({shipped, dir.filePath(QStringLiteral("missing")), user});
    // The order follows the full path, so "shipped" comes before "user". Within "user", "apple"
    // comes before "Gray Tone", which shows that case is ignored: by character code, "G" would
    // sort before "a". The shipped "Gray Tone" gives way to the user's one, and the hidden file
    // and the text file are not listed.
    const std::vector<JXFolivoFilterItem> expected{
        {QStringLiteral("Reduce File Size"), shipped + QStringLiteral("/Reduce File Size.json")},
        {QStringLiteral("apple"), user + QStringLiteral("/apple.json")},
        {QStringLiteral("Gray Tone"), user + QStringLiteral("/Gray Tone.json")},
    };
    EXPECT_EQ(items, expected);
}

TEST(JXFolivoFilterTest, ShippedFiltersAreFoundAndUserFolderFollowsXDG)
{
    QTemporaryDir dir;
    // A null result means the variable was not set, which differs from set but empty. The restore
    // below needs this to choose between unsetting and setting it.
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", dir.path().toLocal8Bit());
    QDir().mkpath(dir.filePath(QStringLiteral("FolivoPro/Filters")));
    writeFile(dir, QStringLiteral("FolivoPro/Filters/Gray Tone.json"), R"({"images": {"gray": false}})");
    // The list is taken while the variable points at the temporary folder. The old value is put
    // back before the first ASSERT, because an early return would otherwise leave the changed
    // setting to later tests.
    const std::vector<JXFolivoFilterItem> items = JXFolivoFilter::availableFilters();
    if (saved.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", saved);

    // Paths sort as text: the user's folder ("/...") comes before the shipped one (":/...").
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0], (JXFolivoFilterItem{QStringLiteral("Gray Tone"), dir.filePath(QStringLiteral("FolivoPro/Filters/Gray Tone.json"))}));
    EXPECT_EQ(items[1], (JXFolivoFilterItem{QStringLiteral("Reduce File Size"), QStringLiteral(":/Filters/Reduce File Size.json")}));

    const auto reduce = JXFolivoFilter::load(items[1].path);
    ASSERT_TRUE(reduce && reduce->jpegQuality);
    EXPECT_LT(*reduce->jpegQuality, 1.0f);
    // The user's file of the same title hides the shipped filter in the list, but loading by path
    // still reaches it. The user's copy says gray false, so a true here can only come from the
    // shipped file.
    const auto gray = JXFolivoFilter::load(QStringLiteral(":/Filters/Gray Tone.json"));
    ASSERT_TRUE(gray);
    EXPECT_TRUE(gray->gray);
}

TEST(JXFolivoFilterTest, LoadRejectsWhatIsNotADescriptionAndClampsValues)
{
    QTemporaryDir dir;
    const struct {
        const char *name;
        QByteArray text;
        bool loads;
        bool gray;
        std::optional<float> quality;
        int maxPPI;
    } cases[] = {
        {"empty object", "{}", true, false, std::nullopt, 300},
        {"all set", R"({"images": {"gray": true, "jpegQuality": 0.4, "maxPPI": 96, "later": 1}})", true, true, 0.4f, 96},
        {"clamped", R"({"images": {"jpegQuality": 7, "maxPPI": -3}})", true, false, 1.0f, 1},
        {"not JSON", "gray", false, false, std::nullopt, 0},
        {"an array", "[1, 2]", false, false, std::nullopt, 0},
        {"images not an object", R"({"images": true})", false, false, std::nullopt, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        const auto recipe = JXFolivoFilter::load(writeTemp(dir, QStringLiteral("f.json"), c.text), &error);
        ASSERT_EQ(recipe.has_value(), c.loads);
        // The error text must be empty exactly when the recipe loads, so a caller can rely on
        // either sign.
        EXPECT_EQ(error.isEmpty(), c.loads);
        if (!recipe)
            continue;
        EXPECT_EQ(recipe->gray, c.gray);
        EXPECT_EQ(recipe->jpegQuality, c.quality);
        EXPECT_EQ(recipe->maxPPI, c.maxPPI);
    }
    QString error;
    EXPECT_FALSE(JXFolivoFilter::load(dir.filePath(QStringLiteral("missing.json")), &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(JXFolivoFilterTest, GrayToneLeavesNoColourImageAndReduceRecompressesAsJPEG)
{
    QTemporaryDir dir;
    const QByteArray input = colorImagesFixture();
    const QString original = writeTemp(dir, QStringLiteral("in.pdf"), input);
    ASSERT_EQ(imageColors(original), (QStringList{"rgb", "index", "rgb", "gray"}));

    JXFolivoFilterRecipe gray;
    gray.gray = true;
    const QString grayed = writeTemp(dir, QStringLiteral("gray.pdf"), JXFolivoFilter::filterPDFData(input, gray));
    EXPECT_EQ(qpdfCheck(grayed).exitCode, 0);
    // The indexed image still reads "index" because its pixels remain palette numbers and only the
    // palette changes. That column cannot show whether the palette is grey, so the page is
    // rendered and its pixels are checked.
    EXPECT_EQ(imageColors(grayed), (QStringList{"gray", "index", "gray", "gray"}));
    // The palette turned grey: the indexed image renders without colour.
    const ToolResult shown = runTool(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("36"), QStringLiteral("-png"),
                                                                   QStringLiteral("-singlefile"), grayed, dir.filePath(QStringLiteral("g"))});
    ASSERT_EQ(shown.exitCode, 0);
    const QImage rendered(dir.filePath(QStringLiteral("g.png")));
    ASSERT_FALSE(rendered.isNull());
    for (int y = 0; y < rendered.height(); ++y)
        for (int x = 0; x < rendered.width(); ++x) {
            const QColor pixel = rendered.pixelColor(x, y);
            // A grey pixel has three equal parts, and a total difference of 6 leaves room for
            // rounding. A pixel of (100, 102, 101) gives 2 + 1 = 3 and passes, while pure red
            // gives 255 and fails.
            ASSERT_LE(std::abs(pixel.red() - pixel.green()) + std::abs(pixel.green() - pixel.blue()), 6) << x << "," << y;
        }

    JXFolivoFilterRecipe reduce;
    reduce.jpegQuality = 0.5f;
    // The first image draws 200 pixels across 100 points, which is 144 pixels per inch and twice
    // this limit.
    reduce.maxPPI = 72;
    const QByteArray reducedData = JXFolivoFilter::filterPDFData(input, reduce);
    const QString reduced = writeTemp(dir, QStringLiteral("reduced.pdf"), reducedData);
    EXPECT_EQ(qpdfCheck(reduced).exitCode, 0);
    const QStringList encodings = imageEncodings(reduced);
    // The count is asserted first because the next line reads the list by index.
    ASSERT_EQ(encodings.size(), 4);
    EXPECT_EQ(encodings[0], QStringLiteral("jpeg"));
    // The random RGB image makes up nearly all of the input, about 120,000 bytes, so the total can
    // only halve if that image shrinks.
    EXPECT_LT(reducedData.size(), input.size() / 2);

    QString error;
    EXPECT_TRUE(JXFolivoFilter::filterPDFData("not a pdf", gray, &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
}

TEST(JXFolivoFilterTest, FilteringAnImprintLeavesItsCopiesAlone)
{
    auto record = KVPDFImprint::imprintWithData(colorImagesFixture(), QPointF(10, 10));
    auto twin = record->copy();
    // A copied imprint shares its document with the original. This is the condition that makes the
    // test meaningful: filtering the shared document in place would change both.
    ASSERT_EQ(twin->document(), record->document());
    JXFolivoFilterRecipe gray;
    gray.gray = true;
    ASSERT_TRUE(JXFolivoFilter::filterPDFDataWithFilter(*twin, gray));
    // The filtered imprint now has a document of its own. The files written below confirm that
    // just its images turned grey.
    EXPECT_NE(twin->document(), record->document());

    QTemporaryDir dir;
    EXPECT_EQ(imageColors(writeTemp(dir, QStringLiteral("twin.pdf"), twin->document()->docData())),
              (QStringList{"gray", "index", "gray", "gray"}));
    EXPECT_EQ(imageColors(writeTemp(dir, QStringLiteral("own.pdf"), record->document()->docData())),
              (QStringList{"rgb", "index", "rgb", "gray"}));
}

TEST(JXFolivoFilterTest, FilteredCopyKeepsEncryptionOutlineAndInfo)
{
    const QString source = corpusDir() + QStringLiteral("/qpdf/enc-R3,V2,U=view,O=master.pdf");
    ASSERT_TRUE(QFileInfo::exists(source));
    auto prompter = std::make_shared<JXScriptedPrompter>();
    // This is the answer to the password prompt. It opens the file with owner rights, which is
    // checked below.
    prompter->answers = {QStringLiteral("master")};
    JXFolivoDocument document;
    document.setPrompter(prompter);
    ASSERT_TRUE(document.readFromFile(source, JXFolivoDocument::pdfTypeName()));
    // The read may return before the password has been handled, so the test keeps the event loop
    // running until the pages are there.
    ASSERT_TRUE(spinUntil([&] { return document.pageCount() > 0; }));
    ASSERT_TRUE(document.pdfDocument()->isOwner());
    // The file has no Title: one set in this session must reach the copy.
    KVDocInfoController::ensureInfo(*document.pdfDocument())
        ->setObject("Title", KVPDFObjectString::stringWithString(QStringLiteral("Kept Title")));
    // Makes sure the source has an outline, since the later comparison would show nothing without
    // one.
    const size_t outlineItems = document.pdfDocument()->outlines()->numberOfChildren();
    ASSERT_GT(outlineItems, 0u);

    QString error;
    // The recorder must exist before the copy starts, or the first progress notes would be missed.
    JXNotificationRecorder progress({QStringLiteral("KVPDFDocumentSaveProgress")});
    std::unique_ptr<JXFolivoDocument> copy =
        JXFolivoFilter::filteredCopyForSave(document, QStringLiteral(":/Filters/Gray Tone.json"), &error);
    ASSERT_TRUE(copy) << error.toStdString();
    ASSERT_EQ(copy->pageCount(), document.pageCount());
    // One rising step per copied page, from the original's engine document, ending at the whole.
    ASSERT_EQ(progress.posted.size(), document.pageCount());
    for (size_t i = 0; i < progress.posted.size(); ++i) {
        EXPECT_EQ(progress.posted[i].sender, document.pdfDocument().get());
        // With four pages, for instance, the steps are 0.25, 0.5, 0.75 and 1.
        EXPECT_DOUBLE_EQ(progress.posted[i].userInfo.value(QStringLiteral("Percentage")).toDouble(),
                         double(i + 1) / double(document.pageCount()));
    }

    QTemporaryDir dir;
    const QString saved = dir.filePath(QStringLiteral("filtered.pdf"));
    ASSERT_TRUE(copy->pdfDocument()->writeUpdatedDocument(saved, {}));
    EXPECT_EQ(qpdfCheck(saved, QStringLiteral("view")).exitCode, 0);

    // Gives the encryption settings as qpdf prints them, so the comparison covers the permissions
    // as well as the method.
    const auto encryption = [](const QString &path, const QString &password) {
        const ToolResult shown =
            runTool(QStringLiteral("qpdf"), {QStringLiteral("--show-encryption"), QStringLiteral("--password=") + password, path});
        QStringList lines = QString::fromUtf8(shown.out).split(QLatin1Char('\n'));
        // Which password was supplied is the only line that may differ.
        lines.removeIf([](const QString &line) { return line.startsWith(QStringLiteral("Supplied password")); });
        return lines;
    };
    EXPECT_EQ(encryption(saved, QStringLiteral("view")), encryption(source, QStringLiteral("view")));
    // Opened with the owner password, qpdf can show the user password too, so this proves that
    // both still work on the saved file.
    EXPECT_TRUE(encryption(saved, QStringLiteral("master")).join(QLatin1Char('\n')).contains(QStringLiteral("User password = view")));
    // Without a password the file must not open, which shows that it was not written unencrypted.
    EXPECT_NE(runTool(QStringLiteral("pdfinfo"), {saved}).exitCode, 0);
    EXPECT_EQ(pdfinfoField(saved, QStringLiteral("Title"), QStringLiteral("view")), QStringLiteral("Kept Title"));
    EXPECT_EQ(pdfinfoField(saved, QStringLiteral("CreationDate"), QStringLiteral("view")),
              pdfinfoField(source, QStringLiteral("CreationDate"), QStringLiteral("view")));

    // The outline comes back whole, each item still leading to its page.
    const auto outline = [](const QString &path) {
        const ToolResult json = runTool(QStringLiteral("qpdf"), {QStringLiteral("--password=view"), QStringLiteral("--json"),
                                                                 QStringLiteral("--json-key=outlines"), path});
        QStringList pages;
        // Collects the target page of each outline item at whatever depth, in the order of the
        // output. These are page positions counted from 1, so the lists can match even if the
        // saved file numbers its objects differently.
        static const QRegularExpression page(QStringLiteral("\"destpageposfrom1\": (\\d+)"));
        for (auto it = page.globalMatch(QString::fromUtf8(json.out)); it.hasNext();)
            pages << it.next().captured(1);
        return pages;
    };
    const QStringList expectedOutline = outline(source);
    // Two empty lists would compare equal, so the source must yield at least one target.
    ASSERT_FALSE(expectedOutline.isEmpty());
    EXPECT_EQ(outline(saved), expectedOutline);

    // "index" remains allowed here, since an indexed image keeps that name after its palette turns
    // grey.
    for (const QString &color : imageColors(saved, QStringLiteral("view")))
        EXPECT_NE(color, QStringLiteral("rgb"));
    // A filter file that cannot be read gives no copy and an error, rather than an unfiltered
    // copy.
    EXPECT_TRUE(JXFolivoFilter::filteredCopyForSave(document, dir.filePath(QStringLiteral("none.json")), &error) == nullptr);
    EXPECT_FALSE(error.isEmpty());
}
