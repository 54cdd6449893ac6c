// Where printed pages land on their sheets, worked by hand for the papers and pages people print
// (a transform composed in the wrong order is still a transform, so the corners are checked),
// and the print options as the page drawing reads them from the document.
#include "JXFolivoAnnotationText.h"
#include "JXFolivoDocument.h"
#include "JXFolivoPage.h"
#include "JXFolivoPrintSheet.h"
#include "KVPDFAnnotation.h"
#include "support/PdfBuilder.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Sizes are in points, width first and portrait; A4 and A3 are rounded to whole points, so the
// expected values below can be worked out exactly.
constexpr QSizeF kLetter(612, 792);
constexpr QSizeF kA4Sheet(595, 842);
constexpr QSizeF kA3(842, 1191);

// Checks x and y apart, to a hundredth of a point, because scaled placements carry rounding error;
// the label tells which corner missed.
void expectNear(QPointF actual, QPointF expected, const char *what)
{
    EXPECT_NEAR(actual.x(), expected.x(), 0.01) << what;
    EXPECT_NEAR(actual.y(), expected.y(), 0.01) << what;
}

} // namespace

// Each row states a page, a paper and options, then the answers expected from the four functions.
// Two opposite corners are enough to show a wrong shift, scale or quarter turn.
TEST(JXFolivoPrintSheetTest, PagesLandCentredTurnedAndShrunkAsTheOptionsSay)
{
    const JXFolivoPrintOptions defaults;
    JXFolivoPrintOptions noAdjust;
    noAdjust.orientationAdjust = false;
    JXFolivoPrintOptions noReduce;
    noReduce.reduceToFit = false;
    JXFolivoPrintOptions notes;
    notes.notes = true;
    // A4's width over letter's short side, about 0.972. It serves upright letter and also turned
    // landscape letter, whose 612 height then lies across the paper.
    const double landscapeFit = 595.0 / 612.0;
    const struct {
        const char *name;
        QSizeF page;
        QSizeF paper;
        JXFolivoPrintOptions options;
        // A quarter turn counter-clockwise sends the page's lower left to the right of the paper.
        // The 200 x 100 page covers 100 x 200 around the centre (297.5, 421), so its (0, 0) lands
        // at (347.5, 321).
        bool turns;
        // Never above 1 in these rows. With notes it is 842 / 1263, two thirds, since the sheet is
        // half as tall again as the page.
        double factor;
        // In the rows without notes, each side is the larger of the paper's and the page's as
        // turned: letter on A4 gives 612 x 842.
        QSizeF rect;
        QPointF lowerLeft;  // where the page's (0, 0) lands
        QPointF upperRight; // where the page's (width, height) lands
    } cases[] = {
        {"letter on letter", kLetter, kLetter, defaults, false, 1, kLetter, {0, 0}, {612, 792}},
        {"A4 on A4", kA4Sheet, kA4Sheet, defaults, false, 1, kA4Sheet, {0, 0}, {595, 842}},
        {"letter on A4 shrinks to the width",
         kLetter,
         kA4Sheet,
         defaults,
         false,
         landscapeFit,
         {612, 842},
         {0, 421 - 396 * landscapeFit},
         {595, 421 + 396 * landscapeFit}},
        {"landscape on A4 turns a quarter counter-clockwise",
         kLetter.transposed(),
         kA4Sheet,
         defaults,
         true,
         landscapeFit,
         {612, 842},
         {595, 421 - 396 * landscapeFit},
         {0, 421 + 396 * landscapeFit}},
        {"landscape without adjust shrinks to the width",
         kLetter.transposed(),
         kA4Sheet,
         noAdjust,
         false,
         595.0 / 792.0,
         {792, 842},
         {0, 421 - 306 * 595.0 / 792.0},
         {595, 421 + 306 * 595.0 / 792.0}},
        {"A3 without reduce is centred and cut", kA3, kA4Sheet, noReduce, false, 1, kA3, {-123.5, -174.5}, {718.5, 1016.5}},
        {"a small page is centred, never enlarged",
         QSizeF(200, 100),
         kA4Sheet,
         defaults,
         true,
         1,
         kA4Sheet,
         {347.5, 321},
         {247.5, 521}},
        {"notes put the page in the upper two thirds",
         kA4Sheet,
         kA4Sheet,
         notes,
         false,
         842.0 / 1263.0,
         {595, 1263},
         {297.5 - 297.5 * 842.0 / 1263.0, 421 - 210.5 * 842.0 / 1263.0},
         {297.5 + 297.5 * 842.0 / 1263.0, 842}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(JXFolivoPrintSheet::turns(c.page, c.paper, c.options), c.turns);
        EXPECT_NEAR(JXFolivoPrintSheet::fitFactor(c.page, c.paper, c.options), c.factor, 1e-6);
        EXPECT_EQ(JXFolivoPrintSheet::rectForPage(c.page, c.paper, c.options), QRectF(QPointF(), c.rect));
        const QTransform placement = JXFolivoPrintSheet::pageTransform(c.page, c.paper, c.options);
        expectNear(placement.map(QPointF(0, 0)), c.lowerLeft, "lower left");
        expectNear(placement.map(QPointF(c.page.width(), c.page.height())), c.upperRight, "upper right");
    }
}

TEST(JXFolivoPrintSheetTest, SizesWithNothingToPlaceGiveTheIdentity)
{
    // Comparisons with NaN are false, so a check written as width <= 0 would let it through; it
    // needs its own case beside zero and negative.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const QSizeF &page : {QSizeF(0, 792), QSizeF(nan, 792), QSizeF(-612, 792)}) {
        EXPECT_TRUE(JXFolivoPrintSheet::pageTransform(page, kA4Sheet, {}).isIdentity());
        // The same bad sizes are tried as the paper, where a division could otherwise spoil the
        // transform.
        EXPECT_TRUE(JXFolivoPrintSheet::pageTransform(kA4Sheet, page, {}).isIdentity());
        EXPECT_EQ(JXFolivoPrintSheet::fitFactor(page, kA4Sheet, {}), 1.0);
    }
}

TEST(JXFolivoPrintSheetTest, OptionsAnswerThePrintInProgressElseTheDefaults)
{
    JXFolivoDocument document;
    ASSERT_TRUE(document.readFromData(PdfBuilder::withPages(1).build(), JXFolivoDocument::pdfTypeName()));
    // Asks the document afresh at each call, so one lambda serves before, during and after
    // printing.
    auto answers = [&document] {
        // Values go in by position, so their order must follow the fields of JXFolivoPrintOptions.
        return JXFolivoPrintOptions{document.printComments(), document.printNotes(), document.printImprintsOnly(),
                                    document.printReduceToFit(), document.printOrientationAdjust()};
    };
    EXPECT_FALSE(document.isPrinting());
    EXPECT_EQ(answers(), (JXFolivoPrintOptions{false, false, false, true, true}));

    JXFolivoPrintSettings chosen;
    chosen.comments = true;
    chosen.reduceToFit = false;
    document.setPrintSettings(chosen);
    EXPECT_TRUE(document.isPrinting());
    EXPECT_EQ(answers(), (JXFolivoPrintOptions{true, false, false, false, true})) << "unset options keep their defaults";

    // Flips the three options the first settings left at their defaults, so both rounds together
    // move all five. Comments and reduceToFit return to their defaults, which shows that new
    // settings replace the old ones instead of merging.
    document.setPrintSettings(JXFolivoPrintSettings{false, true, true, true, false});
    EXPECT_EQ(answers(), (JXFolivoPrintOptions{false, true, true, true, false}));

    document.setPrintSettings(std::nullopt);
    EXPECT_FALSE(document.isPrinting());
    // Compares with default-constructed options, while the first check spells the values out;
    // together they pin the defaults themselves.
    EXPECT_EQ(answers(), JXFolivoPrintOptions());
}

TEST(JXFolivoPrintSheetTest, ANoteWithoutItsPrintFlagPrintsOnlyWithNotes)
{
    JXFolivoDocument document;
    ASSERT_TRUE(document.readFromData(PdfBuilder::withPages(1).build(), JXFolivoDocument::pdfTypeName()));
    JXFolivoPage &page = *document.pages()[0];
    auto note = JXFolivoAnnotationText::imprintWithString(QStringLiteral("Remember"), &page);
    ASSERT_TRUE(note);
    auto annotation = std::dynamic_pointer_cast<KVPDFAnnotation>(note->pdfImprint());
    ASSERT_TRUE(annotation);
    // With the flag cleared, a true answer below can come only from the print settings.
    annotation->setFlagPrint(false);

    EXPECT_FALSE(note->shouldPrint());
    JXFolivoPrintSettings settings;
    settings.comments = true;
    document.setPrintSettings(settings);
    EXPECT_FALSE(note->shouldPrint()) << "comments are free text, not notes";
    // Comments stays on, so notes is the only difference from the refusal just above.
    settings.notes = true;
    document.setPrintSettings(settings);
    EXPECT_TRUE(note->shouldPrint());
    // Ending the print must bring back the first answer: the settings may not leave a mark on the
    // note.
    document.setPrintSettings(std::nullopt);
    EXPECT_FALSE(note->shouldPrint());
}
