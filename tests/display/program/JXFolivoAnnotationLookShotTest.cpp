// Annotations drawn as their files ask, as the window shows them (folivo-shot's page picture at
// zoom 1, so a page point is a pixel): a highlight whose look multiplies the page keeps the words
// under it dark, a square at half constant alpha lets the page show through, a note without a
// look shows the standard icon of its Name, a link shows the border its Border and C give, and a
// note's window shows Japanese text. The pictures stay in shots/annotation-look for a person to
// look at.
#include "support/FolivoTestPaths.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>

#include <algorithm>
#include <string_view>
#include <tuple>

#include <gtest/gtest.h>

namespace {

QByteArray stream(const QByteArray &keys, const QByteArray &data)
{
    return "<< " + keys + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// One US Letter page with black words at (72, 700) in 24-point Helvetica and the annotations
// given (objects 10 and up), with more objects.
QByteArray pageWith(const std::vector<QByteArray> &annotations, const std::map<int, QByteArray> &more = {})
{
    QByteArray annots;
    for (size_t i = 0; i < annotations.size(); ++i)
        annots += QByteArray::number(10 + int(i)) + " 0 R ";
    PdfBuilder b = PdfBuilder::withPages(1, "/MediaBox [0 0 612 792] /Contents 5 0 R /Resources << /Font << /F1 6 0 R >> >> "
                                            "/Annots ["
                                                + annots + "]");
    b.add(5, stream("", "BT /F1 24 Tf 72 700 Td (HHHH words) Tj ET"));
    b.add(6, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    for (size_t i = 0; i < annotations.size(); ++i)
        b.add(10 + int(i), annotations[i]);
    for (const auto &[number, text] : more)
        b.add(number, text);
    return b.build();
}

// Page 1 of `pdf` as the window shows it at zoom 1 (`steps` in place of the one picture, ending
// in one); kept under `name`.
QImage shownPage(const QByteArray &pdf, const QString &name, const QStringList &steps = {})
{
    const QString dir = QDir::current().filePath(QStringLiteral("shots/annotation-look/") + name);
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    const QString file = QDir(dir).filePath(QStringLiteral("file.pdf"));
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(pdf) != pdf.size())
        return QImage();
    out.close();
    const QStringList shots = steps.isEmpty() ? QStringList{QStringLiteral("pageshot=1")} : steps;
    const ToolResult run = runTool(FOLIVO_SHOT, QStringList{file, QStringLiteral("zoom=1")} + shots + QStringList{QStringLiteral("-o"), dir});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    return QImage(QDir(dir).filePath(QStringLiteral("page-1.png"))).convertToFormat(QImage::Format_RGB32);
}

// The pixel of page point (x, y), y up, on a US Letter page at zoom 1.
QColor at(const QImage &page, int x, int y) { return QColor(page.pixel(x, 792 - y)); }

} // namespace

TEST(JXFolivoAnnotationLookShotTest, AMultiplyingHighlightKeepsTheWordsUnderItDark)
{
    const QImage page =
        shownPage(pageWith({"<< /Type /Annot /Subtype /Highlight /Rect [60 690 360 724] /QuadPoints [60 724 360 724 60 690 360 690] "
                            "/C [1 1 0] /AP << /N 20 0 R >> >>"},
                           {{20, stream("/Type /XObject /Subtype /Form /BBox [60 690 360 724] "
                                        "/Resources << /ExtGState << /G0 << /BM /Multiply >> >> >>",
                                        "/G0 gs 1 1 0 rg 60 690 300 34 re f")}}),
                  QStringLiteral("multiply-highlight"));
    ASSERT_FALSE(page.isNull());
    // The stem of the first H, and the highlight between the words and its edge.
    int dark = 0;
    for (int x = 72; x < 80; ++x)
        for (int y = 702; y < 716; ++y)
            dark += at(page, x, y).lightness() < 80;
    EXPECT_GT(dark, 20);
    const QColor marker = at(page, 340, 718);
    EXPECT_GT(marker.red(), 230);
    EXPECT_GT(marker.green(), 230);
    EXPECT_LT(marker.blue(), 40);
}

TEST(JXFolivoAnnotationLookShotTest, ASquareAtHalfConstantAlphaLetsThePageShowThrough)
{
    const QImage page = shownPage(pageWith({"<< /Type /Annot /Subtype /Square /Rect [100 300 200 400] /CA 0.5 /AP << /N 20 0 R >> >>",
                                            "<< /Type /Annot /Subtype /Square /Rect [300 300 400 400] /AP << /N 20 0 R >> >>"},
                                           {{20, stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100]", "0 0 1 rg 0 0 100 100 re f")}}),
                                  QStringLiteral("half-alpha-square"));
    ASSERT_FALSE(page.isNull());
    const QColor half = at(page, 150, 350), whole = at(page, 350, 350);
    EXPECT_NEAR(half.red(), 128, 12);
    EXPECT_NEAR(half.green(), 128, 12);
    EXPECT_GT(half.blue(), 240);
    EXPECT_LT(whole.red(), 12);
    EXPECT_GT(whole.blue(), 240);
}

TEST(JXFolivoAnnotationLookShotTest, ANoteWithoutALookShowsTheStandardIconAtItsFixedSize)
{
    // One with a Rect of the usual size, one whose Rect has no area: both show a 24-point icon
    // from the Rect's upper-left corner, filled in their colour and outlined. A Rect without area
    // 12 points from the lower-right corner shows its whole icon on the page, in the corner (the
    // peer draws it from (600, 10), half off the page); the view's page placard lies over its
    // lower half, so less of its fill shows.
    const QImage page = shownPage(pageWith({"<< /Type /Annot /Subtype /Text /Rect [100 500 120 520] /C [1 0 0] /Name /Comment >>",
                                            "<< /Type /Annot /Subtype /Text /Rect [300 500 300 500] /C [0 0 1] >>",
                                            "<< /Type /Annot /Subtype /Text /Rect [600 10 600 10] /C [0 1 0] >>"}),
                                  QStringLiteral("note-without-appearance"));
    ASSERT_FALSE(page.isNull());
    // The Comment icon's bubble begins below its square's upper edge: its row looks for no edge.
    for (const auto &[left, top, hue, fill, edge] :
         {std::tuple{100, 520, 0, 100, 0}, std::tuple{300, 500, 240, 100, 10}, std::tuple{588, 24, 120, 50, 10}}) {
        SCOPED_TRACE(left);
        // `upper`: the outline along the icon's upper edge, where an icon placed lower lacks it.
        int filled = 0, outline = 0, outside = 0, upper = 0;
        for (int x = std::max(0, left - 6); x < std::min(612, left + 30); ++x)
            for (int y = std::max(1, top - 30); y < top + 6; ++y) {
                const QColor pixel = at(page, x, y);
                const bool inside = x >= left && x < left + 24 && y <= top && y > top - 24;
                if (!inside) {
                    outside += pixel.lightness() < 250;
                    continue;
                }
                filled += pixel.hsvSaturation() > 200 && std::abs(pixel.hsvHue() - hue) < 10;
                outline += pixel.lightness() < 60;
                upper += pixel.lightness() < 60 && y > top - 3;
            }
        EXPECT_GT(filled, fill);
        EXPECT_GT(outline, 30);
        EXPECT_GE(upper, edge);
        EXPECT_EQ(outside, 0);
    }
}

TEST(JXFolivoAnnotationLookShotTest, ALinkShowsTheBorderItsKeysGive)
{
    // A red border 2 points wide along the Rect's edges; a link with an empty C shows none.
    const QImage page = shownPage(pageWith({"<< /Type /Annot /Subtype /Link /Rect [100 400 300 450] /Border [0 0 2] /C [1 0 0] "
                                            "/A << /S /URI /URI (http://example.com/) >> >>",
                                            "<< /Type /Annot /Subtype /Link /Rect [100 200 300 250] /Border [0 0 2] /C [] "
                                            "/A << /S /URI /URI (http://example.com/) >> >>"}),
                                  QStringLiteral("link-border"));
    ASSERT_FALSE(page.isNull());
    auto red = [](const QColor &pixel) { return pixel.red() > 200 && pixel.green() < 60 && pixel.blue() < 60; };
    for (const auto &[x, y] : {std::pair{200, 450}, std::pair{200, 400}, std::pair{100, 425}, std::pair{299, 425}})
        EXPECT_TRUE(red(at(page, x, y))) << x << "," << y;
    for (const auto &[x, y] : {std::pair{200, 425}, std::pair{200, 446}, std::pair{200, 249}, std::pair{100, 225},
                               std::pair{200, 200}})
        EXPECT_EQ(at(page, x, y), QColor(Qt::white)) << x << "," << y;
}

TEST(JXFolivoAnnotationLookShotTest, ANotesWindowShowsJapaneseText)
{
    // The default font has no Japanese: each character comes from a font that has it, so the
    // window's body shows strokes, not a row of empty boxes. The picture is for a person to look
    // at; here the window must show, with its text.
    QByteArray contents = "FEFF";
    for (char16_t unit : std::u16string_view(u"日本語のメモです"))
        contents += QByteArray::number(unsigned(unit), 16).rightJustified(4, '0');
    const QImage page = shownPage(pageWith({"<< /Type /Annot /Subtype /Text /Rect [100 500 124 520] /Contents <" + contents + "> >>"}),
                                  QStringLiteral("note-japanese"), {QStringLiteral("annot=1,1,2"), QStringLiteral("pageshot=1")});
    ASSERT_FALSE(page.isNull());
    int body = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) {
            const QColor pixel(page.pixel(x, y));
            body += pixel.red() > 245 && pixel.green() > 240 && pixel.blue() > 170 && pixel.blue() < 200;
        }
    EXPECT_GT(body, 2000);
}
