// The content dispatcher: golden traces of small content, with the state keeper in front of the
// trace so each line shows what the event did to the state. Forms and multi-part pages are
// made as files, since the dispatcher reaches them through a document's objects.
#include "KVPDFContentInterpreter.h"
#include "KVPDFContentTrace.h"
#include "KVPDFDocument.h"
#include "KVPDFGraphicsState.h"
#include "KVPDFLog.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectStream.h"
#include "KVPDFPage.h"
#include "support/PdfBuilder.h"
#include "support/PdfStreamText.h"

#include <QByteArray>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

// What one interpreter run leaves behind. It owns its values, so a test can look at them after the
// sinks that gathered them are gone.
struct Traced {
    QByteArray trace;
    KVPDFContentStats stats;
    KVPDFGraphicsState state;
    // Depth of the keeper's save stack when the run ended. Zero means no q was left open, whether
    // the content closed it or the dispatcher did.
    size_t saved = 0;
};

// Runs content through a keeper and a trace and returns what both gathered. With the default null
// resources and context it suits content that names no objects; content that draws forms goes
// through the OpenPage overload.
Traced traceOf(const QByteArray &content, const std::shared_ptr<KVPDFObjectDictionary> &resources = nullptr,
               KVPDFObjectContext *context = nullptr, KVPDFContentInterpreter::Limits limits = {})
{
    KVPDFGraphicsStateKeeper keeper;
    KVPDFContentTrace trace(&keeper);
    // The order matters: the keeper takes an event first, so the trace, which reads the keeper,
    // prints the state after it. For "12 Tz" the line shows Th 0.12; with the sinks swapped it
    // would still show the scale from before the operator.
    KVPDFContentSinkList sinks({&keeper, &trace});
    Traced out;
    out.stats = KVPDFContentInterpreter(sinks, context, limits).interpret(content, resources);
    out.trace = trace.text();
    out.state = keeper.state();
    out.saved = keeper.savedStates().size();
    return out;
}

// Keeps the document together with what was read from it. The overload of traceOf below passes the
// document to the interpreter as a bare pointer, so this struct has to live until that run is
// over.
struct OpenPage {
    std::shared_ptr<KVPDFDocument> document;
    std::shared_ptr<KVPDFPage> page;
    QByteArray content;
    std::shared_ptr<KVPDFObjectDictionary> resources;
};

// Builds the file in memory, opens it and collects what the interpreter needs of page 0. Resources
// stay null when neither the page nor an ancestor has them.
OpenPage openFirstPage(const PdfBuilder &builder)
{
    OpenPage out;
    KVPDFOpenResult result = KVPDFOpenBroken;
    out.document = KVPDFDocument::documentWithData(builder.build(), &result);
    EXPECT_EQ(result, KVPDFOpenOK);
    // EXPECT_EQ records a failure without leaving the function, so a document that did not open
    // has to return here, before the page is asked for.
    if (!out.document)
        return out;
    out.page = out.document->pageAtIndex(0);
    out.content = KVPDFPage::joinedContent(out.page->contentStreams(), QStringLiteral("test"));
    // Resources can be inherited from a parent node and can be an indirect reference, hence the
    // search through the ancestors and the resolving before the cast.
    if (KVPDFObjectPtr value = out.page->pageDictionary()->objectFromAncestorsForKey("Resources"))
        out.resources = kv_cast<KVPDFObjectDictionary>(value->resolvedObject());
    return out;
}

// The document serves as the object context, through which a name in the resources, such as /Fm1,
// leads to the form's stream.
Traced traceOf(const OpenPage &page, KVPDFContentInterpreter::Limits limits = {})
{
    return traceOf(page.content, page.resources, page.document.get(), limits);
}

// One piece of content and the exact trace expected of it. The name becomes part of the test's
// name, so it has to be unique in the suite and made of letters, digits or underscores.
struct GoldenCase {
    const char *name;
    QByteArray content;
    QByteArray trace;
};

class ContentGolden : public ::testing::TestWithParam<GoldenCase> { };

TEST_P(ContentGolden, TraceIsAsWritten)
{
    const GoldenCase &c = GetParam();
    // The comparison is on std::string, which makes a mismatch print as readable text with its
    // lines compared.
    EXPECT_EQ(traceOf(c.content).trace.toStdString(), c.trace.toStdString()) << c.name;
}

// A trace line starts with offset+length, counted from the first operand used: in "9 9 1 0 0 1 0 0
// cm" the two extra operands take 4 bytes, giving 4+14. Lines with "!" are faults, placed at the
// operator: "1 2 3 cm" faults at 6. In the binary image the data starts at 30 and is 8 samples of
// 8 bits, so 8 bytes; the " EI " among them does not end it. The filtered image has no such
// length, and its inner EI is passed over because digits touch it on both sides.
INSTANTIATE_TEST_SUITE_P(
    Cases, ContentGolden,
    ::testing::Values(
        GoldenCase{"LeadingMovesEachLineDown", "BT 14 TL 100 700 Td (a) Tj T* (b) Tj 0 -14 TD (c) Tj T* (d) Tj ET",
                   "0+2 BT\n"
                   "3+5 14 TL | Tc 0 Tw 0 Th 1 TL 14 Tf / 0 Tr 0 Ts 0\n"
                   "9+10 100 700 Td | Tm 1 0 0 1 100 700 TL 14\n"
                   "20+6 (a) Tj | Tm 1 0 0 1 100 700 Tc 0 Tw 0\n"
                   "27+2 T* | Tm 1 0 0 1 100 686 TL 14\n"
                   "30+6 (b) Tj | Tm 1 0 0 1 100 686 Tc 0 Tw 0\n"
                   "37+8 0 -14 TD | Tm 1 0 0 1 100 672 TL 14\n"
                   "46+6 (c) Tj | Tm 1 0 0 1 100 672 Tc 0 Tw 0\n"
                   "53+2 T* | Tm 1 0 0 1 100 658 TL 14\n"
                   "56+6 (d) Tj | Tm 1 0 0 1 100 658 Tc 0 Tw 0\n"
                   "63+2 ET\n"},
        GoldenCase{"QuotesMoveToTheNextLineFirst", "BT 10 TL 5 50 Td (x) ' 1 2 (y) \" ET",
                   "0+2 BT\n"
                   "3+5 10 TL | Tc 0 Tw 0 Th 1 TL 10 Tf / 0 Tr 0 Ts 0\n"
                   "9+7 5 50 Td | Tm 1 0 0 1 5 50 TL 10\n"
                   "17+5 (x) ' | Tm 1 0 0 1 5 40 Tc 0 Tw 0\n"
                   "23+9 1 2 (y) \" | Tm 1 0 0 1 5 30 Tc 2 Tw 1\n"
                   "33+2 ET\n"},
        GoldenCase{"HorizontalScalingIsAPercentage", "12 Tz", "0+5 12 Tz | Tc 0 Tw 0 Th 0.12 TL 0 Tf / 0 Tr 0 Ts 0\n"},
        GoldenCase{"CommentLineChangesNothing", "% q 1 0 0 1 5 5 cm\n0.5 g", "19+5 0.5 g | fill gray 0.5 stroke gray 0\n"},
        GoldenCase{"OperatorEndsAtADelimiter", "0 g/F1 12 Tf",
                   "0+3 0 g | fill gray 0 stroke gray 0\n"
                   "3+9 /F1 12 Tf | Tc 0 Tw 0 Th 1 TL 0 Tf /F1 12 Tr 0 Ts 0\n"},
        GoldenCase{"UnbalancedRestoresAreDropped", "Q q 2 0 0 2 0 0 cm Q Q",
                   "! Q without q at 0\n"
                   "2+1 q | CTM 1 0 0 1 0 0\n"
                   "4+14 2 0 0 2 0 0 cm | CTM 2 0 0 2 0 0\n"
                   "19+1 Q | CTM 1 0 0 1 0 0\n"
                   "! Q without q at 21\n"},
        GoldenCase{"TooFewOperandsDropTheOperator", "1 2 3 cm 4 5 Td 1 0 0 rg 7",
                   "! too few operands at 6\n"
                   "9+6 4 5 Td | Tm 1 0 0 1 4 5 TL 0\n"
                   "16+8 1 0 0 rg | fill rgb 1 0 0 stroke gray 0\n"},
        GoldenCase{"OperandsBeforeTheUsedOnesAreIgnored", "9 9 1 0 0 1 0 0 cm 3 4 5 Td",
                   "4+14 1 0 0 1 0 0 cm | CTM 1 0 0 1 0 0\n"
                   "21+6 4 5 Td | Tm 1 0 0 1 4 5 TL 0\n"},
        GoldenCase{"TextObjectsDoNotNest", "ET BT BT ET",
                   "! ET without BT at 0\n"
                   "3+2 BT\n"
                   "! BT inside BT at 6\n"
                   "6+2 BT\n"
                   "9+2 ET\n"},
        GoldenCase{"ShowOperandsStartWithTheirDelimiter", "BT [(A) -250 (B)] TJ <41> Tj (a\\)b) Tj ET",
                   "0+2 BT\n"
                   "3+17 [(A) -250 (B)] TJ | Tm 1 0 0 1 0 0 Tc 0 Tw 0\n"
                   "21+7 <41> Tj | Tm 1 0 0 1 0 0 Tc 0 Tw 0\n"
                   "29+9 (a\\)b) Tj | Tm 1 0 0 1 0 0 Tc 0 Tw 0\n"
                   "39+2 ET\n"},
        GoldenCase{"UnknownOperatorsCountOutsideCompatibility", "1 foo BX 2 bar EX",
                   "! unknown operator at 2\n"
                   "0+5 1 foo (unknown)\n"
                   "6+2 BX\n"
                   "9+5 2 bar (unknown)\n"
                   "15+2 EX\n"},
        GoldenCase{"FusedOperatorsAreNoOperator", "q Qq Q",
                   "0+1 q | CTM 1 0 0 1 0 0\n"
                   "! unknown operator at 2\n"
                   "2+2 Qq (unknown)\n"
                   "5+1 Q | CTM 1 0 0 1 0 0\n"},
        GoldenCase{"StrayDelimiterIsSkipped", "1 ) 2 3 m",
                   "! stray delimiter at 2\n"
                   "4+5 2 3 m\n"},
        GoldenCase{"BinaryInlineImageIsSkippedByItsLength",
                   QByteArray("BI /W 8 /H 1 /BPC 8 /CS /G ID \x01 EI \x02\xff\xfe EI 0.5 g"),
                   "0+41 BI /W 8 /H 1 /BPC 8 /CS /G data 30+8 by length\n"
                   "42+5 0.5 g | fill gray 0.5 stroke gray 0\n"},
        GoldenCase{"FilteredInlineImageEndsAtADelimitedEI", "BI /W 2 /H 2 /F /AHx ID 00ffEI00ff> EI 1 g",
                   "0+38 BI /W 2 /H 2 /F /AHx data 24+11 by EI\n"
                   "39+3 1 g | fill gray 1 stroke gray 0\n"},
        GoldenCase{"InlineImageWithoutEndRunsToTheEnd", "BI /W 2 /H 2 /F /AHx ID 00ff",
                   "! inline image without EI at 0\n"
                   "0+28 BI /W 2 /H 2 /F /AHx data 24+4 unended\n"}),
    [](const ::testing::TestParamInfo<GoldenCase> &info) { return std::string(info.param.name); });

// A page drawing two forms: one with a Matrix and its own ExtGState (it leaves a q open), one
// without resources, which uses the page's. The image is reported and not entered.
TEST(KVPDFContentInterpreterTest, FormsRunInsideTheirMatrixWithTheirOwnResources)
{
    // Both the page and the first form define /G1, with ca 0.5 and 0.25, so the ca value in the
    // trace tells which dictionary a gs was looked up in.
    PdfBuilder b = PdfBuilder::withPages(1, "/MediaBox [0 0 200 200] /Contents 5 0 R /Resources << /XObject << /Fm1 6 0 R "
                                            "/Fm2 7 0 R /Im1 8 0 R >> /ExtGState << /G1 << /ca 0.5 >> >> >>");
    b.add(5, pdfStream("", "/Fm1 Do /G1 gs /Fm2 Do /Im1 Do"));
    // The q has no Q. The fault is placed at 23, the length of this content, and the dispatcher
    // adds the missing Q before the one that closes its own q around the form. The cm moves by 5 5
    // inside the Matrix, so the origin lands at 2*5+10 = 20 and 2*5+20 = 30.
    b.add(6, pdfStream("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Matrix [2 0 0 2 10 20] "
                    "/Resources << /ExtGState << /G1 << /ca 0.25 >> >> >>",
                    "q /G1 gs 1 0 0 1 5 5 cm"));
    // The scaling is not bracketed by q and Q here, so the CTM is back at identity after the form
    // through the pair the dispatcher puts around it. Without a Matrix that pair still gets a cm,
    // with the identity.
    b.add(7, pdfStream("/Type /XObject /Subtype /Form /BBox [0 0 100 100]", "/G1 gs 0.5 0 0 0.5 0 0 cm"));
    b.add(8, pdfStream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray", "\x80"));
    const Traced t = traceOf(openFirstPage(b));
    // Lines that start with "-" are events the dispatcher made itself and have no place in the
    // content. Offsets inside a form count from the start of the form's own stream, and the indent
    // shows the nesting.
    EXPECT_EQ(t.trace.toStdString(), "0+7 /Fm1 Do | 6 0 R\n"
                                     "- q | CTM 1 0 0 1 0 0\n"
                                     "- 2 0 0 2 10 20 cm | CTM 2 0 0 2 10 20\n"
                                     "form 6 0 R begin\n"
                                     "  0+1 q | CTM 2 0 0 2 10 20\n"
                                     "  2+6 /G1 gs | CA 1 ca 0.25\n"
                                     "  9+14 1 0 0 1 5 5 cm | CTM 2 0 0 2 20 30\n"
                                     "  ! q without Q at 23\n"
                                     "  - Q | CTM 2 0 0 2 10 20\n"
                                     "form 6 0 R end\n"
                                     "- Q | CTM 1 0 0 1 0 0\n"
                                     "8+6 /G1 gs | CA 1 ca 0.5\n"
                                     "15+7 /Fm2 Do | 7 0 R\n"
                                     "- q | CTM 1 0 0 1 0 0\n"
                                     "- 1 0 0 1 0 0 cm | CTM 1 0 0 1 0 0\n"
                                     "form 7 0 R begin\n"
                                     "  0+6 /G1 gs | CA 1 ca 0.5\n"
                                     "  7+18 0.5 0 0 0.5 0 0 cm | CTM 0.5 0 0 0.5 0 0\n"
                                     "form 7 0 R end\n"
                                     "- Q | CTM 1 0 0 1 0 0\n"
                                     "23+7 /Im1 Do | 8 0 R\n");
    // The fault is counted although the state was repaired: the content is still reported as
    // unbalanced, while the save stack ends empty.
    EXPECT_EQ(t.stats.count(KVPDFContentFault::UnclosedSave), 1u);
    EXPECT_EQ(t.saved, 0u);
}

// The line end the page puts between parts keeps "Q" and "q" apart; written together they are
// one token, which is no operator.
TEST(KVPDFContentInterpreterTest, PartsOfAPageMeetAtALineEnd)
{
    // Contents is an array here, so the two streams are joined before the dispatcher sees them.
    PdfBuilder b = PdfBuilder::withPages(1, "/MediaBox [0 0 200 200] /Contents [5 0 R 6 0 R]");
    b.add(5, pdfStream("", "q 1 0 0 1 5 5 cm Q"));
    b.add(6, pdfStream("", "q 2 0 0 2 0 0 cm Q"));
    const Traced t = traceOf(openFirstPage(b));
    // The first part is 18 bytes, the line end sits at 18 and the second part starts at 19.
    // Offsets therefore count through the joined content and not per part.
    EXPECT_EQ(t.trace.toStdString(), "0+1 q | CTM 1 0 0 1 0 0\n"
                                     "2+14 1 0 0 1 5 5 cm | CTM 1 0 0 1 5 5\n"
                                     "17+1 Q | CTM 1 0 0 1 0 0\n"
                                     "19+1 q | CTM 1 0 0 1 0 0\n"
                                     "21+14 2 0 0 2 0 0 cm | CTM 2 0 0 2 0 0\n"
                                     "36+1 Q | CTM 1 0 0 1 0 0\n");
    // Run together, "Qq" would be an unknown operator and count as a fault, as the golden case for
    // fused operators shows.
    EXPECT_EQ(t.stats.faults, 0u);
}

// A set of forms that draw one another in a loop. The page draws the first of them, so the vector
// must not be empty.
struct SelfDrawingCase {
    const char *name;
    std::vector<std::pair<int, QByteArray>> forms; // object number, content; each names the others /Fm<n>
};

class SelfDrawingForm : public ::testing::TestWithParam<SelfDrawingCase> { };

// A form that draws itself, directly or through another, stops at the depth bound with a log
// line, and every q the dispatcher made around the forms is closed again.
TEST_P(SelfDrawingForm, StopsAtTheDepthBound)
{
    const SelfDrawingCase &c = GetParam();
    QByteArray names;
    // The same name list goes to the page and to every form, so each form can reach the others and
    // itself through its own resources.
    for (const auto &[number, content] : c.forms)
        names += "/Fm" + QByteArray::number(number) + ' ' + QByteArray::number(number) + " 0 R ";
    PdfBuilder b =
        PdfBuilder::withPages(1, "/MediaBox [0 0 200 200] /Contents 5 0 R /Resources << /XObject << " + names + ">> >>");
    // This cm stands outside any q, so it must outlast the forms. That gives the final CTM check a
    // value other than identity to find.
    b.add(5, pdfStream("", "1 0 0 1 3 3 cm /Fm" + QByteArray::number(c.forms.front().first) + " Do"));
    for (const auto &[number, content] : c.forms)
        b.add(number, pdfStream("/Subtype /Form /BBox [0 0 10 10] /Resources << /XObject << " + names + ">> >>", content));
    // The capture has to exist before the run, since the log line it looks for is written while
    // the forms are drawn.
    KVPDFLogCapture log;
    const Traced t = traceOf(openFirstPage(b));
    // Read from a default Limits, the same that traceOf uses when none is passed, so the test
    // follows the bound if it changes.
    const int maxDepth = KVPDFContentInterpreter::Limits().maxFormDepth;
    // Each form draws one other, so the drawing is a single chain with one begin per level. The
    // step past the bound is refused once, which gives exactly one FormTooDeep, and as many ends
    // as begins show that the chain unwound completely.
    EXPECT_EQ(t.trace.count(" begin\n"), maxDepth) << c.name;
    EXPECT_EQ(t.trace.count(" end\n"), maxDepth) << c.name;
    EXPECT_EQ(t.stats.count(KVPDFContentFault::FormTooDeep), 1u) << c.name;
    EXPECT_TRUE(log.contains(QStringLiteral("nested more than %1 deep").arg(maxDepth))) << c.name;
    EXPECT_EQ(t.saved, 0u) << c.name;
    // The direct case doubles the scale at each level and has no Q of its own. Getting the page's
    // translation back exactly means each of those scalings was undone.
    EXPECT_EQ(t.state.CTM, QTransform::fromTranslate(3, 3)) << c.name;
}

// In the second case the forms alternate 6, 7, 6, 7, so no form draws itself directly, yet the
// same number of levels is expected: the bound counts nested forms, whichever they are.
INSTANTIATE_TEST_SUITE_P(Cases, SelfDrawingForm,
                         ::testing::Values(SelfDrawingCase{"Directly", {{6, "2 0 0 2 0 0 cm /Fm6 Do"}}},
                                           SelfDrawingCase{"ThroughAnother", {{6, "/Fm7 Do"}, {7, "q /Fm6 Do Q"}}}),
                         [](const ::testing::TestParamInfo<SelfDrawingCase> &info) { return std::string(info.param.name); });

// Twenty forms, each drawing the next twice, would be drawn a million times; the form budget
// stops them after a bounded amount of work, with the state still balanced.
TEST(KVPDFContentInterpreterTest, FormsThatFanOutStopAtTheBudget)
{
    // The form at step k would be drawn 2^k times, in total 2^20 - 1 = 1048575 draws, from a file
    // with twenty small streams.
    constexpr int kForms = 20;
    QByteArray names;
    for (int k = 0; k < kForms; ++k)
        names += "/Fm" + QByteArray::number(10 + k) + ' ' + QByteArray::number(10 + k) + " 0 R ";
    PdfBuilder b =
        PdfBuilder::withPages(1, "/MediaBox [0 0 200 200] /Contents 5 0 R /Resources << /XObject << " + names + ">> >>");
    b.add(5, pdfStream("", "/Fm10 Do"));
    for (int k = 0; k < kForms; ++k) {
        // Form 10 becomes "q /Fm11 Do /Fm11 Do Q" and so on; the last one has nothing to draw and
        // is just "q Q", which ends the chain.
        const QByteArray next = k + 1 < kForms ? "/Fm" + QByteArray::number(11 + k) + " Do " : QByteArray();
        // The forms carry no Resources, so their names are found in the page's, which therefore
        // has to list all twenty.
        b.add(10 + k, pdfStream("/Subtype /Form /BBox [0 0 10 10]", "q " + next + next + "Q"));
    }
    KVPDFContentInterpreter::Limits limits;
    // A budget of 1048576, set here so that the bound checked below does not depend on the
    // default.
    limits.maxFormBytes = 1 << 20;
    KVPDFLogCapture log;
    const Traced t = traceOf(openFirstPage(b), limits);
    // The count is signed in Qt and the limits are not, so it is converted before the comparisons.
    const uint64_t drawn = uint64_t(t.trace.count(" begin\n"));
    // The upper bound alone would also hold if no form were drawn at all.
    EXPECT_GT(drawn, 0u);
    // Each drawn form is expected to use up at least kFormCost of the budget, however short its
    // stream, so the quotient is the largest number of forms that can fit.
    EXPECT_LE(drawn, limits.maxFormBytes / KVPDFContentInterpreter::kFormCost);
    EXPECT_GT(t.stats.count(KVPDFContentFault::FormBudget), 0u);
    EXPECT_TRUE(log.contains(QStringLiteral("the rest are not drawn")));
    // The budget runs out while forms are nested inside one another, each within its own q. An
    // empty save stack shows that those outer forms were still finished.
    EXPECT_EQ(t.saved, 0u);
}

// Data that is not content stops at the fault cap instead of producing a fault per byte.
TEST(KVPDFContentInterpreterTest, FaultsStopTheRunAtTheCap)
{
    KVPDFContentInterpreter::Limits limits;
    limits.maxFaults = 10;
    KVPDFLogCapture log;
    // Each ")" is a stray delimiter and one fault, so the tenth byte reaches the cap and 990 more,
    // then the operator, are left unread.
    const Traced t = traceOf(QByteArray(1000, ')') + " 1 g", nullptr, nullptr, limits);
    EXPECT_TRUE(t.stats.stopped);
    EXPECT_EQ(t.stats.faults, 10u);
    // The trailing "1 g" would have set the fill to gray 1. The initial gray 0 shows that the run
    // ended before it.
    EXPECT_EQ(t.state.nonstrokeColor, KVColor::gray(0));
    EXPECT_TRUE(log.contains(QStringLiteral("the rest of it is not read")));
    // Ten faults of the same kind leave this message once, so the log does not grow with the
    // number of stray delimiters.
    EXPECT_EQ(log.messages.count(QStringLiteral("inString set, openStringChar not set")), 1);
}

} // namespace
