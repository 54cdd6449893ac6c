// The imager's rasteriser keeps the colour transforms of a document's ICC profiles for each
// rendering intent the document draws with: a file that switches intents between its images and
// its fills builds each profile's transforms once per intent, however often it switches, and
// draws each colour at the intent asked for, as pdftoppm does.
#include "JXPDFImager.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace {

// Transforms built by the colour library on this thread, counted where poppler asks for them.
thread_local int t_transformsBuilt = 0;

} // namespace

// Stands in front of the colour library's own (this binary's symbols come first), counts, and
// hands over to it.
extern "C" void *cmsCreateTransform(void *input, unsigned inputFormat, void *output, unsigned outputFormat, unsigned intent,
                                    unsigned flags)
{
    using Create = void *(*)(void *, unsigned, void *, unsigned, unsigned, unsigned);
    static const auto next = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "cmsCreateTransform"));
    ++t_transformsBuilt;
    return next(input, inputFormat, output, outputFormat, intent, flags);
}

namespace {

constexpr int kSide = 20;
constexpr int kStep = 25;

// `profiles` copies of tests/data/icc/swapped-when-perceptual.icc (whose perceptual table swaps
// red and blue and whose colorimetric one does not), each its own stream; each drawn `rounds`
// times as a one-pixel red image at the perceptual intent (a blue square in row 2p) and as a red
// fill at the relative one (a red square in row 2p + 1). The intent is set before each block as
// files do it (`ri`, then `q`), every image of a round first and then every fill.
QByteArray switchingIntents(int profiles, int rounds)
{
    QFile file(QDir(testDataDir()).filePath(QStringLiteral("icc/swapped-when-perceptual.icc")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray hex = file.readAll().toHex() + ">";
    PdfBuilder b;
    b.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    QByteArray spaces;
    QByteArray images;
    QByteArray imageBlock;
    QByteArray fillBlock;
    for (int p = 0; p < profiles; ++p) {
        const int profile = 10 + 3 * p;
        const QByteArray space = QByteArray::number(profile + 1) + " 0 R";
        b.add(profile, "<< /N 3 /Alternate /DeviceRGB /Filter /ASCIIHexDecode /Length " + QByteArray::number(hex.size())
                           + " >>\nstream\n" + hex + "\nendstream");
        b.add(profile + 1, "[/ICCBased " + QByteArray::number(profile) + " 0 R]");
        b.add(profile + 2, "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace " + space
                               + " /Filter /ASCIIHexDecode /Length 7 >>\nstream\nFF0000>\nendstream");
        const QByteArray n = QByteArray::number(p);
        spaces += " /CS" + n + " " + space;
        images += " /Im" + n + " " + QByteArray::number(profile + 2) + " 0 R";
    }
    QByteArray content;
    for (int round = 0; round < rounds; ++round) {
        const QByteArray x = QByteArray::number(10 + kStep * round);
        content += "/Perceptual ri\n";
        for (int p = 0; p < profiles; ++p)
            content += "q " + QByteArray::number(kSide) + " 0 0 " + QByteArray::number(kSide) + " " + x + " "
                       + QByteArray::number(10 + 2 * kStep * p) + " cm /Im" + QByteArray::number(p) + " Do Q\n";
        content += "/RelativeColorimetric ri\n";
        for (int p = 0; p < profiles; ++p)
            content += "q /CS" + QByteArray::number(p) + " cs 1 0 0 sc " + x + " " + QByteArray::number(10 + kStep * (2 * p + 1))
                       + " " + QByteArray::number(kSide) + " " + QByteArray::number(kSide) + " re f Q\n";
    }
    const int width = 20 + kStep * rounds;
    const int height = 20 + 2 * kStep * profiles;
    b.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + QByteArray::number(width) + " " + QByteArray::number(height)
                 + "] /Resources << /ColorSpace <<" + spaces + " >> /XObject <<" + images + " >> >> /Contents 4 0 R >>");
    b.add(4, "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "endstream");
    return b.build();
}

QImage drawn(JXPDFImager &imager)
{
    const QRectF box = imager.boundsOfPage(0);
    QImage canvas(box.size().toSize(), QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    imager.drawPage(0, 0.0, painter);
    return canvas;
}

// The centre of the square of `round` in `row`, in pixels of a 72 dpi picture, y down.
QPoint squareCentre(const QImage &image, int round, int row)
{
    return {10 + kStep * round + kSide / 2, image.height() - (10 + kStep * row + kSide / 2)};
}

bool isBlue(QRgb pixel) { return qBlue(pixel) > 200 && qRed(pixel) < 100 && qGreen(pixel) < 100; }
bool isPlainRed(QRgb pixel) { return qRed(pixel) > 200 && qGreen(pixel) < 100 && qBlue(pixel) < 100; }

struct SwitchCase {
    const char *name;
    int profiles;
};

class JXPDFImagerIntentTest : public testing::TestWithParam<SwitchCase> { };

TEST_P(JXPDFImagerIntentTest, SwitchingIntentsBuildsOneSpacePerIntentAndDrawsAsPdftoppm)
{
    const SwitchCase &c = GetParam();
    // Transforms built by a first drawing of few and of many switches, and by a second drawing.
    std::vector<int> built;
    QImage many;
    QByteArray manyData;
    for (int rounds : {2, 12}) {
        const QByteArray data = switchingIntents(c.profiles, rounds);
        ASSERT_FALSE(data.isEmpty()) << "no test profile";
        const std::shared_ptr<JXPDFImager> imager = JXPDFImager::imagerWithData(data);
        ASSERT_TRUE(imager);
        t_transformsBuilt = 0;
        many = drawn(*imager);
        built.push_back(t_transformsBuilt);
        t_transformsBuilt = 0;
        EXPECT_EQ(drawn(*imager), many) << rounds << " rounds";
        EXPECT_EQ(t_transformsBuilt, 0) << "a second drawing of " << rounds << " rounds";
        manyData = data;
    }
    // Each profile's two transforms (colours, rows) at each of two intents, built once: never
    // again on a switch.
    EXPECT_EQ(built[0], built[1]) << "2 rounds against 12";
    EXPECT_EQ(built[1], 4 * c.profiles);

    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString path = temp.filePath(QStringLiteral("switching.pdf"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(manyData);
    }
    const ToolResult peer = runTool(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-png"),
                                                                 path, temp.filePath(QStringLiteral("peer"))});
    ASSERT_TRUE(peer.started) << "pdftoppm missing (poppler-utils)";
    ASSERT_EQ(peer.exitCode, 0) << peer.err.toStdString();
    const QImage expected(temp.filePath(QStringLiteral("peer-1.png")));
    ASSERT_EQ(expected.size(), many.size());
    for (int round = 0; round < 12; ++round)
        for (int p = 0; p < c.profiles; ++p) {
            SCOPED_TRACE(testing::Message() << "round " << round << ", profile " << p);
            const QPoint image = squareCentre(many, round, 2 * p);
            const QPoint fill = squareCentre(many, round, 2 * p + 1);
            EXPECT_TRUE(isBlue(expected.pixel(image)));
            EXPECT_TRUE(isPlainRed(expected.pixel(fill)));
            EXPECT_EQ(many.pixel(image), expected.pixel(image));
            EXPECT_EQ(many.pixel(fill), expected.pixel(fill));
        }
}

// One profile; and as many as poppler's cache holds, each at both intents in turn, which would
// crowd one another out were a profile's entries for both intents kept there side by side.
INSTANTIATE_TEST_SUITE_P(Profiles, JXPDFImagerIntentTest,
                         testing::Values(SwitchCase{"OneProfile", 1}, SwitchCase{"FiveProfiles", 5}),
                         [](const testing::TestParamInfo<SwitchCase> &info) { return std::string(info.param.name); });

} // namespace
