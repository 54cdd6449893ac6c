// What marked content says of removed text (/ActualText, /Alt, /E) goes with it: rows of
// content, a box, and what the page's content holds once the clearing and those edits are
// applied together.
#include "KVPDFContentEdits.h"
#include "KVPDFDocument.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectStream.h"
#include "KVPDFPage.h"
#include "KVPDFRedaction.h"
#include "support/ContentEditPdf.h"
#include "support/PdfBuilder.h"

#include <QRectF>

#include <algorithm>

#include <gtest/gtest.h>

namespace {

using contentEditPdf::clearingUnder;
using contentEditPdf::kFormKeys;
using contentEditPdf::kHelvetica;
using contentEditPdf::streamObject;

// "SECRET" in Helvetica 24 at (72, 700): about 72..169 across.
const QByteArray kSecret = "BT /F1 24 Tf 72 700 Td (SECRET) Tj ET ";
// The baseline lies 200 points under that of kSecret, so a box around the secret never reaches
// this run.
const QByteArray kKeep = "BT /F1 24 Tf 72 500 Td (Keep) Tj ET ";
// Spans x 80 to 120 and y 695 to 715. It starts after the run's left edge at 72 and ends before
// 169, so the word is touched but not covered whole.
const QRectF kBox(80, 695, 40, 20);

// One page with `content`; its resources name the property lists P1 (object 7: ActualText and
// Lang) and Fm1 (object 12, drawing `form` with P1 in its own resources); page 2 draws Fm1 too.
QByteArray file(const QByteArray &content, const QByteArray &form = "")
{
    PdfBuilder builder = PdfBuilder::withPages(2);
    const QByteArray resources = "/Resources << /Font << /F1 10 0 R >> /Properties << /P1 7 0 R >> /XObject << /Fm1 12 0 R >> >>";
    builder.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + resources + " /Contents 5 0 R >>");
    builder.add(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + resources + " /Contents 6 0 R >>");
    builder.add(5, streamObject("", content));
    // With page 2 drawing object 12 as well, an edit to the form for page 1 has to leave object 12
    // itself alone.
    builder.add(6, streamObject("", "/Fm1 Do"));
    // One key repeats the text and the other does not, which lets a test see that the first is
    // dropped and the second kept.
    builder.add(7, "<< /ActualText (SECRET) /Lang (en) >>");
    builder.add(10, kHelvetica);
    builder.add(12, streamObject(kFormKeys + " /Resources << /Font << /F1 10 0 R >> /Properties << /P1 7 0 R >> >>", form));
    return builder.build();
}

// Ranges are half-open, so neighbours that merely touch do not overlap: for location 0, length 5
// and location 5, length 3 the second test is 5 < 5, which is false.
bool overlaps(KVPDFRange a, KVPDFRange b) { return a.location < b.location + b.length && b.location < a.location + a.length; }

} // namespace

// Each row clears the run under its box, asks which marked-content edits follow from that
// clearing, applies both sets in one step and searches the rewritten stream for byte strings.
TEST(KVPDFMarkedContentTest, TheTextKeysOfMarkedContentAroundRemovedRunsGoAndNothingElse)
{
    struct Row {
        const char *name;
        QByteArray content;
        QRectF box;
        // Counts the edits to property lists alone; the edit that clears the run itself is not
        // included. Nested lists that both repeat the text therefore give 2, and a run outside the
        // list gives 0.
        size_t edits;
        // What the page's content holds after the step, and what it no longer holds.
        std::vector<QByteArray> holds;
        // The search covers the whole stream, so a missing "SECRET" proves both that the run was
        // cleared and that no list still repeats it.
        std::vector<QByteArray> lacks;
    } rows[] = {
        {"an inline property list loses the entries in place",
         "/Span << /ActualText (SECRET) /MCID 0 >> BDC " + kSecret + "EMC " + kKeep,
         kBox,
         1,
         {"/Span <<", "/MCID 0", "BDC", "EMC", "(Keep)"},
         {"SECRET", "ActualText"}},
        {"a named list is written inline without them",
         "/Span /P1 BDC " + kSecret + "EMC",
         kBox,
         1,
         {"/Lang (en)", "BDC"},
         {"SECRET", "ActualText", "/P1"}},
        {"nested lists lose them at every depth",
         "/Div << /Alt (a SECRET) >> BDC /Span << /E (SECRET) /MCID 1 >> BDC " + kSecret + "EMC EMC",
         kBox,
         2,
         {"/MCID 1", "/Div <<", "/Span <<"},
         {"SECRET", "/Alt", "/E "}},
        {"a run outside every list leaves them",
         "/Span << /ActualText (Keep) >> BDC " + kKeep + "EMC " + kSecret,
         kBox,
         0,
         {"/ActualText (Keep)", "(Keep)"},
         {"SECRET"}},
        {"a run only partly under the box takes the list's text along",
         "/Span << /ActualText (SECRET) >> BDC " + kSecret + "EMC",
         QRectF(160, 695, 40, 20),
         1,
         {"/Span << >> BDC"},
         {"SECRET"}},
        {"lists that say nothing of the text stay",
         "/Artifact BMC /Span << /MCID 3 >> BDC " + kSecret + "EMC EMC",
         kBox,
         0,
         {"/Artifact BMC", "/Span << /MCID 3 >> BDC"},
         {"SECRET"}},
        {"a list left open runs to the end", "/Span << /ActualText (SECRET) >> BDC " + kSecret, kBox, 1, {"BDC"}, {"SECRET"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Every row opens its own document, because applying the edits changes the content that
        // the next row would start from.
        KVPDFOpenResult result = KVPDFOpenOK;
        auto document = KVPDFDocument::documentWithData(file(row.content), &result);
        ASSERT_TRUE(document);
        const std::shared_ptr<KVPDFPage> page = document->pageAtIndex(0);
        std::vector<KVPDFEditRecord> edits = clearingUnder(*page, row.box);
        // A single run lies under the box in each row, and the checks below compare against
        // edits[0] on that ground.
        ASSERT_EQ(edits.size(), 1u);
        const std::vector<KVPDFEditRecord> marked = KVPDFMarkedContentEdits(*page, edits);
        EXPECT_EQ(marked.size(), row.edits);
        // Both kinds of edit are applied together to the same content object, so their ranges must
        // be disjoint; an overlap would leave two edits claiming the same bytes.
        for (const KVPDFEditRecord &edit : marked) {
            EXPECT_EQ(edit.contentObject, edits[0].contentObject);
            EXPECT_FALSE(overlaps(edit.range, edits[0].range));
        }
        edits.insert(edits.end(), marked.begin(), marked.end());
        // The clearing and the list edits go in as one vector, since their ranges were all worked
        // out on the content as it stood before any change.
        ASSERT_EQ(KVPDFApplyContentEdits(*page, edits), KVPDFContentEditResult::Applied);
        ASSERT_TRUE(document->updateDocData());
        const QByteArray content = page->contentStreams().at(0)->decodedData();
        for (const QByteArray &held : row.holds)
            EXPECT_TRUE(content.contains(held)) << held.constData() << " in " << content.constData();
        for (const QByteArray &lacked : row.lacks)
            EXPECT_FALSE(content.contains(lacked)) << lacked.constData() << " in " << content.constData();
        // The named list itself stays for its other uses.
        const auto named = kv_cast<KVPDFObjectDictionary>(document->resolveObject(7, 0));
        // Object 7 is also named by page 2 and by the form's resources, so dropping ActualText for
        // one use has to happen in the page's content and not in the shared dictionary.
        ASSERT_TRUE(named);
        EXPECT_TRUE(named->objectForKey("ActualText"));
    }
}

// The secret is repeated at two levels here: by a list around the Do in the page's content, and by
// a list inside the form, which page 2 draws too.
TEST(KVPDFMarkedContentTest, ListsInAFormDrawnElsewhereAndAroundItsDoGoOnlyFromThisPlacement)
{
    KVPDFOpenResult result = KVPDFOpenOK;
    const QByteArray form = "/Span << /ActualText (SECRET) >> BDC " + kSecret + "EMC";
    auto document = KVPDFDocument::documentWithData(file("/Div << /Alt (SECRET) >> BDC /Fm1 Do EMC", form), &result);
    ASSERT_TRUE(document);
    const std::shared_ptr<KVPDFPage> page = document->pageAtIndex(0);
    std::vector<KVPDFEditRecord> edits = clearingUnder(*page, kBox);
    // The form is drawn on both pages, but the clearing is asked of page 1 alone and finds the run
    // once.
    ASSERT_EQ(edits.size(), 1u);
    std::vector<KVPDFEditRecord> marked = KVPDFMarkedContentEdits(*page, edits);
    ASSERT_EQ(marked.size(), 2u);
    // Sorting by the depth of the placement fixes which edit is which, so the test does not depend
    // on the order they are returned in.
    std::sort(marked.begin(), marked.end(),
              [](const KVPDFEditRecord &a, const KVPDFEditRecord &b) { return a.placement.size() < b.placement.size(); });
    // The list around the Do, in the page's content; the one in the form, for this placement.
    EXPECT_TRUE(marked[0].placement.empty());
    EXPECT_EQ(marked[1].placement.size(), 1u);
    edits.insert(edits.end(), marked.begin(), marked.end());
    KVPDFContentSnapshot before;
    ASSERT_EQ(KVPDFApplyContentEdits(*page, edits, &before), KVPDFContentEditResult::Applied);
    // One form had to be copied, and the snapshot gives the copy's object number, which is used to
    // look it up below.
    ASSERT_EQ(before.copies.size(), 1u);
    ASSERT_TRUE(document->updateDocData());
    const auto copy = kv_cast<KVPDFObjectStream>(document->resolveObject(before.copies[0].number, 0));
    ASSERT_TRUE(copy);
    EXPECT_FALSE(copy->decodedData().contains("SECRET")) << copy->decodedData().constData();
    const QByteArray content = page->contentStreams().at(0)->decodedData();
    EXPECT_FALSE(content.contains("SECRET")) << content.constData();
    // The emptied list keeps its BDC and EMC pair, and the Do now names the copy instead of Fm1.
    EXPECT_TRUE(content.contains("/Div << >> BDC /FolivoForm1 Do EMC")) << content.constData();
    // The original form must be byte for byte what it was, or page 2 would change along with page
    // 1.
    EXPECT_EQ(kv_cast<KVPDFObjectStream>(document->resolveObject(12, 0))->decodedData(), form);
}
