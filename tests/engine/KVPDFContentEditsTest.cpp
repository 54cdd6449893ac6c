// Content edits as one engine step: the splice in a table, a file edited and saved (checked by
// qpdf and pdftotext), the stream's old decode parameters gone, and the refusals that leave the
// document as it was.
#include "KVPDFContentEdits.h"
#include "KVPDFDocument.h"
#include "KVPDFFilters.h"
#include "KVPDFImage.h"
#include "KVPDFObjectArray.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectReference.h"
#include "KVPDFObjectStream.h"
#include "KVPDFPage.h"
#include "support/ContentEditPdf.h"
#include "support/OpenedPdf.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Builds an edit from the first place where the given bytes occur in the stream's decoded data, so
// the location counts decoded bytes, not the encoded ones in the file. A test whose words occur
// twice would edit the earlier place. The stream is held in the record, which keeps it alive even
// after the page has made a newer join.
KVPDFEditRecord editOf(const std::shared_ptr<KVPDFObjectStream> &stream, const QByteArray &find,
                       std::optional<QByteArray> replacement)
{
    // indexOf gives -1 when the bytes are absent. The clamp to 0 two lines down keeps that from
    // turning into a huge unsigned location.
    const qsizetype at = stream->decodedData().indexOf(find);
    // EXPECT rather than ASSERT, because a fatal GoogleTest assertion can only return from a
    // function of type void. The record is still returned after a failure, so later failures in
    // the same test may stem from this one.
    EXPECT_GE(at, 0) << find.constData();
    return {stream, {uint64_t(std::max<qsizetype>(at, 0)), uint64_t(find.size())}, std::move(replacement)};
}

} // namespace

// Runs the splice alone, with no document. A removed range leaves one space so that its neighbours
// stay separate tokens: in "Td(a)Tj0 g" the range 2 to 6 goes and "Td 0 g" is left, where plain
// removal would give "Td0 g". A refused splice must leave the data as it was, which is why the
// refusal rows name their input as their output.
TEST(KVPDFContentEditsTest, TheSpliceKeepsRawBytesLeavesOneSpaceForNothingAndRefusesBadRanges)
{
    using Result = KVPDFContentEditResult;
    // An empty replacement and an absent one are kept apart in the type, though the first two rows
    // expect the same single space from both.
    struct Edit {
        uint64_t location, length;
        std::optional<QByteArray> with;
    };
    // Locations refer to the data before any edit. With "(a)Tj (b)Tj" the second edit is given at
    // 6, although the longer first replacement moves its bytes to 8 in the output. For the
    // refusals: 3 + 3 = 6 lies past the 5 bytes of "(a)Tj", a start of 9 is refused even with
    // length 0, and {0, 4} covers byte 3, where {3, 3} begins.
    struct Row {
        const char *name;
        QByteArray data;
        std::vector<Edit> edits;
        Result result;
        QByteArray out;
    } rows[] = {
        {"empty replacement", "Td(a)Tj0 g", {{2, 5, QByteArray("")}}, Result::Applied, "Td 0 g"},
        {"no replacement", "Td(a)Tj0 g", {{2, 5, std::nullopt}}, Result::Applied, "Td 0 g"},
        {"a byte above 127 as it is", "(Cafe)Tj", {{0, 6, QByteArray("(Caf\xE9)")}}, Result::Applied, "(Caf\xE9)Tj"},
        {"given front to back, positions of the data as read",
         "(a)Tj (b)Tj",
         {{0, 3, QByteArray("(xyz)")}, {6, 3, QByteArray("(q)")}},
         Result::Applied,
         "(xyz)Tj (q)Tj"},
        {"given back to front",
         "(a)Tj (b)Tj",
         {{6, 3, QByteArray("(q)")}, {0, 3, QByteArray("(xyz)")}},
         Result::Applied,
         "(xyz)Tj (q)Tj"},
        {"two insertions at one place keep their order",
         "ab",
         {{1, 0, QByteArray("1")}, {1, 0, QByteArray("2")}},
         Result::Applied,
         "a12b"},
        {"a range past the end", "(a)Tj", {{3, 3, QByteArray("x")}}, Result::OutOfRange, "(a)Tj"},
        {"a start past the end", "(a)Tj", {{9, 0, QByteArray("x")}}, Result::OutOfRange, "(a)Tj"},
        {"overlapping ranges",
         "(a)Tj (b)Tj",
         {{0, 4, QByteArray("x")}, {3, 3, QByteArray("y")}},
         Result::Overlapping,
         "(a)Tj (b)Tj"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The records carry a null stream, as the splice is given its data separately and needs
        // just the ranges and replacements here.
        std::vector<KVPDFEditRecord> records;
        for (const Edit &edit : row.edits)
            records.push_back({nullptr, {edit.location, edit.length}, edit.with});
        // The pointers are taken in a second loop, once the records are complete. Taken while
        // records was still growing, they would dangle as soon as push_back moved its elements.
        std::vector<const KVPDFEditRecord *> pointers;
        for (const KVPDFEditRecord &record : records)
            pointers.push_back(&record);
        QByteArray data = row.data;
        // Starts as a value that no row expects, so a splice that forgot to set its result would
        // fail the row.
        Result result = Result::NoEdits;
        EXPECT_EQ(KVPDFSpliceRanges(data, pointers, &result), row.result == Result::Applied);
        EXPECT_EQ(result, row.result);
        EXPECT_EQ(data, row.out);
    }
}

// Follows an edit through the whole path: apply it to the page, rebuild the document's data, write
// the file, then judge that file with outside tools and with the engine's own reader. Page 1 has
// one stream with decode parameters, page 2 has two streams that are read as one join.
TEST(KVPDFContentEditsTest, EditedStreamsSaveCleanShowTheEditAndDropTheOldDecodeParameters)
{
    auto document = openPdf(contentEditPdf::build());
    ASSERT_TRUE(document);
    KVPDFPage &first = *document->pageAtIndex(0);
    KVPDFPage &second = *document->pageAtIndex(1);
    const auto single = first.contentStreams();
    ASSERT_EQ(single.size(), 1u);
    // Shows that the stream decodes properly before the edit, so a wrong result later can't be
    // blamed on the input.
    ASSERT_TRUE(single[0]->decodedData().startsWith(contentEditPdf::kAlpha));
    KVPDFContentSnapshot before;
    // 0xE9 is é in WinAnsiEncoding. It goes into the content as that single byte, not as the two
    // bytes UTF-8 would take.
    ASSERT_EQ(KVPDFApplyContentEdits(first, {editOf(single[0], "(Alpha)", QByteArray("(Caf\xE9)"))}, &before),
              KVPDFContentEditResult::Applied);
    // The snapshot holds the stream as it was before the edit. Its dictionary still has
    // DecodeParms, which the old bytes need in order to decode again after a restore.
    ASSERT_EQ(before.streams.size(), 1u);
    EXPECT_FALSE(before.joined);
    EXPECT_TRUE(before.streams[0].dictionary->objectForKey("DecodeParms"));
    // An edit of the joined content of a page of two streams changes the stream holding the
    // words, and the page keeps its two streams.
    const auto joined = second.contentStreams();
    ASSERT_EQ(joined.size(), 1u);
    // The join is the page's own candidate for new content, not an object the page's Contents
    // names. The edit therefore has to be traced back to the stored stream it came from.
    ASSERT_EQ(joined[0], second.potentialNewStream());
    // The same snapshot variable is passed again. The size of 1 checked below shows that it is
    // filled afresh and does not gather the streams of both steps.
    ASSERT_EQ(KVPDFApplyContentEdits(second, {editOf(joined[0], "(Gamma) Tj", std::nullopt)}, &before),
              KVPDFContentEditResult::Applied);
    EXPECT_FALSE(before.joined);
    ASSERT_EQ(before.streams.size(), 1u);
    // Object 7 is the second of the page's two streams, the one that holds Gamma. Object 6 was not
    // touched and so is not in the snapshot.
    EXPECT_EQ(before.streams[0].number, 7u);
    // The resolved lookup follows a reference, so the check works whether the page holds the array
    // itself or points to it.
    const auto contents = kv_cast<KVPDFObjectArray>(second.pageDictionary()->resolvedObjectForKey("Contents"));
    ASSERT_TRUE(contents);
    ASSERT_EQ(contents->count(), 2u);
    EXPECT_EQ(contents->objectAtIndex(0)->objectNumber(), 6u);
    EXPECT_EQ(contents->objectAtIndex(1)->objectNumber(), 7u);
    // Edits are followed by this rebuild before the document is written.
    ASSERT_TRUE(document->updateDocData());

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString out = folder.filePath(QStringLiteral("edited.pdf"));
    ASSERT_TRUE(document->writeUpdatedDocument(out, {{QStringLiteral("compression"), 0}}));
    // qpdf exits with 0 when it finds neither errors nor warnings, and prints its warnings to the
    // error output. Both are checked, so a file that qpdf could read only after repairing it
    // fails.
    const ToolResult check = runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), out});
    EXPECT_EQ(check.exitCode, 0) << check.out.constData() << check.err.constData();
    EXPECT_FALSE(check.err.contains("WARNING")) << check.err.constData();
    const ToolResult text = runTool(QStringLiteral("pdftotext"), {out, QStringLiteral("-")});
    ASSERT_EQ(text.exitCode, 0);
    // pdftotext is read as UTF-8 here, so the single byte 0xE9 from the content comes back as é
    // only if the page's font maps it so.
    const QString shown = QString::fromUtf8(text.out);
    EXPECT_TRUE(shown.contains(QStringLiteral("Café"))) << text.out.constData();
    // Beta shares page 2 with the removed Gamma. Its presence shows that the edit of the join took
    // nothing from the other stream.
    EXPECT_TRUE(shown.contains(QStringLiteral("Beta")));
    EXPECT_FALSE(shown.contains(QStringLiteral("Alpha")));
    EXPECT_FALSE(shown.contains(QStringLiteral("Gamma")));

    // Read back: the edited stream is plain Flate, its predictor gone with the old encoding.
    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    auto saved = openPdf(file.readAll());
    ASSERT_TRUE(saved);
    const auto streams = saved->pageAtIndex(0)->contentStreams();
    ASSERT_EQ(streams.size(), 1u);
    const auto &dictionary = streams[0]->dictionary();
    // DP is the short form of DecodeParms, and the last three are the keys for data kept in an
    // external file. Any of them left over would make a reader decode the new bytes by the old
    // rules, for instance undo a predictor that was never applied.
    for (const char *key : {"DecodeParms", "DP", "F", "FFilter", "FDecodeParms"})
        EXPECT_FALSE(dictionary->objectForKey(key)) << key;
    EXPECT_TRUE(streams[0]->decodedData().startsWith("BT /F1 24 Tf 72 700 Td (Caf\xE9) Tj ET"));
    EXPECT_TRUE(streams[0]->decodeComplete());
}

// Three refusals: a stream that decodes only in part, a join containing such a stream, and a good
// edit given together with a bad one. Writing back a partly decoded stream would lose the tail
// that could not be read, so the step has to stop before it stores anything.
TEST(KVPDFContentEditsTest, AStreamNotFullyDecodedOrARangeOutsideItsDataRefusesAndChangesNothing)
{
    // A Flate stream cut short: it decodes only in part.
    const QByteArray whole =
        KVPDFDeflate(QByteArray("BT /F1 24 Tf 72 700 Td (Truncated text that goes on) Tj ET\n").repeated(20)).data;
    // Half of the compressed bytes is enough to yield some text but no proper end of the data. The
    // twenty repeats make the stream long enough to be cut in the middle.
    const QByteArray cut = whole.left(whole.size() / 2);
    // Page 1 draws the cut stream alone. Page 2 draws a whole stream and then the cut one, so its
    // join has one good part and one bad.
    PdfBuilder builder = PdfBuilder::withPages(2);
    builder.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R >>");
    builder.add(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents [6 0 R 5 0 R] >>");
    builder.add(5, contentEditPdf::streamObject("/Filter /FlateDecode", cut));
    builder.add(6, contentEditPdf::streamObject("", contentEditPdf::kBeta));
    auto document = openPdf(builder.build());
    ASSERT_TRUE(document);
    KVPDFPage &first = *document->pageAtIndex(0);
    const auto stream = first.contentStreams().at(0);
    // The encoded bytes are kept for comparison, since a re-encoded stream could differ here even
    // if it decoded to the same text.
    const QByteArray raw = stream->rawData();
    const QByteArray decoded = stream->decodedData();
    // The premise of the test: if the cut stream counted as complete, the refusals below would
    // prove nothing.
    ASSERT_FALSE(stream->decodeComplete());
    KVPDFContentSnapshot before;
    // The range is the first two bytes, well before the cut. The refusal depends on the stream as
    // a whole, not on whether the edited bytes were decoded.
    EXPECT_EQ(KVPDFApplyContentEdits(first, {{stream, {0, 2}, QByteArray("q")}}, &before), KVPDFContentEditResult::NotDecoded);
    EXPECT_TRUE(before.isEmpty());
    EXPECT_EQ(stream->rawData(), raw);
    // The filter must stay with the old bytes. Dropping it alone would leave compressed data that
    // is read as plain content.
    EXPECT_TRUE(stream->dictionary()->objectForKey("Filter"));
    // The joined stream of a page with such a part refuses as well.
    KVPDFPage &second = *document->pageAtIndex(1);
    const auto joined = second.contentStreams().at(0);
    // No snapshot is passed, as the argument is optional. The next check shows that the refusal
    // did not switch the page to its joined content either.
    EXPECT_EQ(KVPDFApplyContentEdits(second, {{joined, {0, 2}, QByteArray("q")}}), KVPDFContentEditResult::NotDecoded);
    EXPECT_FALSE(second.usingNewContentStream());

    // A whole stream with one good edit and one past its end: neither applies.
    auto plain = openPdf(contentEditPdf::build());
    KVPDFPage &page = *plain->pageAtIndex(0);
    const auto content = page.contentStreams().at(0);
    const QByteArray plainRaw = content->rawData();
    // The bad range below starts at the last byte and has length 2, so it ends one byte past the
    // data. The edit before it is valid, which shows that all ranges are checked before the first
    // one is applied.
    const uint64_t size = uint64_t(content->decodedData().size());
    EXPECT_EQ(KVPDFApplyContentEdits(page, {{content, {0, 2}, QByteArray("q")}, {content, {size - 1, 2}, std::nullopt}}),
              KVPDFContentEditResult::OutOfRange);
    EXPECT_EQ(content->rawData(), plainRaw);
    EXPECT_TRUE(content->dictionary()->objectForKey("DecodeParms"));
}

// Edits both pages, saves, restores, saves again and compares the result with a file saved without
// any edit. The comparison covers the stream bytes as well as what each page's Contents names.
TEST(KVPDFContentEditsTest, RestoringGivesBackTheBytesAndDictionaryOfEveryStreamAndThePagesContents)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString plain = folder.filePath(QStringLiteral("plain.pdf"));
    // The reference is a saved copy, not the built bytes, because saving may itself change how the
    // file is laid out. Using the same save option for each file leaves the edits as the only
    // difference.
    ASSERT_TRUE(openPdf(contentEditPdf::build())->writeUpdatedDocument(plain, {{QStringLiteral("compression"), 0}}));

    struct Row {
        const char *name;
        // Edits of page 2's two stored streams themselves, or of its joined content (which
        // change the stored stream holding Beta).
        bool joined;
    } rows[] = {{"two stored streams and a predicted one", false}, {"the joined content", true}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        auto document = openPdf(contentEditPdf::build());
        KVPDFPage &first = *document->pageAtIndex(0);
        KVPDFPage &second = *document->pageAtIndex(1);
        // One snapshot per page, since a step is put back on the page it was made on.
        KVPDFContentSnapshot firstBefore, secondBefore;
        // The escape \xE9 ends at the t, which is not a hex digit. A following letter from a to f
        // would be read as part of the escape.
        ASSERT_EQ(KVPDFApplyContentEdits(first, {editOf(first.contentStreams().at(0), "(Alpha)", QByteArray("(\xE9t\xE9)"))},
                                         &firstBefore),
                  KVPDFContentEditResult::Applied);
        std::vector<KVPDFEditRecord> edits;
        if (row.joined) {
            edits.push_back(editOf(second.contentStreams().at(0), "(Beta) Tj", std::nullopt));
        } else {
            // Objects 6 and 7 are page 2's stored streams. They are edited directly, not through
            // the join, and both edits go into one step. The operator ' also shows text, after
            // moving to the next line, so the content stays valid.
            for (uint64_t number : {6, 7})
                edits.push_back(editOf(kv_cast<KVPDFObjectStream>(document->resolveObject(number, 0)), "Tj", QByteArray("'")));
        }
        ASSERT_EQ(KVPDFApplyContentEdits(second, edits, &secondBefore), KVPDFContentEditResult::Applied);
        // One entry per changed stream: the joined row touches only the stream with Beta, the
        // other row touches both.
        EXPECT_EQ(secondBefore.streams.size(), row.joined ? 1u : 2u);
        EXPECT_FALSE(secondBefore.joined);
        ASSERT_TRUE(document->updateDocData());
        const QString edited = folder.filePath(QStringLiteral("edited.pdf"));
        ASSERT_TRUE(document->writeUpdatedDocument(edited, {{QStringLiteral("compression"), 0}}));
        // Makes sure the hashes notice the edits. Without this, equal hashes after the restore
        // could also mean that nothing had ever changed.
        EXPECT_NE(contentEditPdf::streamHashes(edited), contentEditPdf::streamHashes(plain));

        // Put back in the other order than made, after the rebuild re-read every object.
        ASSERT_TRUE(KVPDFRestoreContent(second, secondBefore));
        ASSERT_TRUE(KVPDFRestoreContent(first, firstBefore));
        ASSERT_TRUE(document->updateDocData());
        const QString undone = folder.filePath(QStringLiteral("undone.pdf"));
        ASSERT_TRUE(document->writeUpdatedDocument(undone, {{QStringLiteral("compression"), 0}}));
        // Hashes alone would not show a page that names its streams in another order or by another
        // object, so the Contents are compared too.
        EXPECT_EQ(contentEditPdf::streamHashes(undone), contentEditPdf::streamHashes(plain));
        EXPECT_EQ(contentEditPdf::contentsOfPages(undone), contentEditPdf::contentsOfPages(plain));
        const ToolResult check = runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), undone});
        EXPECT_EQ(check.exitCode, 0) << check.out.constData();
        // The predicted stream has its decode parameters again.
        EXPECT_TRUE(first.contentStreams().at(0)->dictionary()->objectForKey("DecodeParms"));
    }
}

// A snapshot from page 2 is offered to page 1, which draws object 5 and neither of page 2's
// streams. The restore must refuse, leave both pages alone and still work when it is given the
// right page.
TEST(KVPDFContentEditsTest, AStepOfAPageOfSeveralStreamsIsNotPutBackOnAPageThatDoesNotDrawThem)
{
    // As when the page list changed under the step: its snapshot reaches another page.
    auto document = openPdf(contentEditPdf::build());
    KVPDFPage &first = *document->pageAtIndex(0);
    KVPDFPage &second = *document->pageAtIndex(1);
    KVPDFContentSnapshot before;
    ASSERT_EQ(KVPDFApplyContentEdits(second, {editOf(second.contentStreams().at(0), "(Beta) Tj", std::nullopt)}, &before),
              KVPDFContentEditResult::Applied);
    // The step changed a stored stream in place and gave the page no new content, so only the
    // streams a page draws can tell whether the snapshot belongs to it.
    ASSERT_FALSE(before.joined);
    ASSERT_TRUE(document->updateDocData());
    // Taken before the refused restore, to show that page 1's entry was not replaced.
    const KVPDFObjectPtr firstContents = first.pageDictionary()->objectForKey("Contents");
    EXPECT_FALSE(KVPDFRestoreContent(first, before));
    EXPECT_EQ(first.pageDictionary()->objectForKey("Contents"), firstContents);
    EXPECT_TRUE(kv_cast<KVPDFObjectStream>(document->resolveObject(5, 0))->decodedData().startsWith(contentEditPdf::kAlpha));
    // The same snapshot is used again: a refusal does not use it up.
    EXPECT_TRUE(KVPDFRestoreContent(second, before));
    ASSERT_TRUE(document->updateDocData());
    // A join puts a newline after each part, the last one included. The expected text is built the
    // same way.
    EXPECT_EQ(second.contentStreams().at(0)->decodedData(), contentEditPdf::kBeta + "\n" + contentEditPdf::kGamma + "\n");
}

// An edit may name a join that the page has since replaced. It is matched by its data: equal to
// the page's parts, its ranges are carried over to the stored streams; different, it is refused as
// not stored. A range that runs past the join is refused too: the last case starts at 60, inside
// the 77 bytes of the join, and ends at 160.
TEST(KVPDFContentEditsTest, AJoinMadeBeforeTheLastOneStillNamesThePartsItEqualsAndOnlyThose)
{
    // Each contentStreams() joins anew: runs read before hold an older join than the page's.
    auto document = openPdf(contentEditPdf::build());
    KVPDFPage &second = *document->pageAtIndex(1);
    const std::shared_ptr<KVPDFObjectStream> older = second.contentStreams().at(0);
    // The premise: the second call gave a new stream object, so the older one can no longer be
    // recognised by identity.
    ASSERT_NE(second.contentStreams().at(0), older);
    // Compared after the edit, to show that the step worked in the stored streams and added no
    // object to the document.
    const uint64_t objects = document->objectCount();
    KVPDFContentSnapshot before;
    // A show split between the two streams: the replacement goes into the first, the rest of
    // the range leaves a space in the second.
    const KVPDFEditRecord across = editOf(older, "Tj ET\nBT", QByteArray("Tj ET BT"));
    // The two edits touch three places in two streams. In object 6, (Beta) becomes (Omega) and the
    // closing "Tj ET" becomes "Tj ET BT"; in object 7, the opening BT goes. The newline between
    // them belongs to the join alone, so it is in neither stream.
    ASSERT_EQ(KVPDFApplyContentEdits(second, {editOf(older, "(Beta)", QByteArray("(Omega)")), across}, &before),
              KVPDFContentEditResult::Applied);
    EXPECT_FALSE(before.joined);
    // Counts streams, not edits: object 6 is changed by both edits but saved once.
    EXPECT_EQ(before.streams.size(), 2u);
    EXPECT_EQ(document->objectCount(), objects);
    ASSERT_TRUE(document->updateDocData());
    EXPECT_EQ(kv_cast<KVPDFObjectStream>(document->resolveObject(6, 0))->decodedData(), "BT /F1 24 Tf 72 700 Td (Omega) Tj ET BT");
    // Of the two leading spaces, one stands in for the removed BT and the other is the space that
    // followed it.
    EXPECT_EQ(kv_cast<KVPDFObjectStream>(document->resolveObject(7, 0))->decodedData(),
              "  /F1 24 Tf 72 600 Td (Gamma) Tj 0 g ET");
    ASSERT_TRUE(KVPDFRestoreContent(second, before));
    ASSERT_TRUE(document->updateDocData());
    EXPECT_EQ(second.contentStreams().at(0)->decodedData(), contentEditPdf::kBeta + "\n" + contentEditPdf::kGamma + "\n");

    // A join of other data (the page changed since it was read) names nothing: refused.
    const auto stale = KVPDFObjectStream::streamByDeflatingData(contentEditPdf::kBeta + "\n(x) Tj\n");
    // The words to edit do occur in this stream, and its first part equals object 6. It is refused
    // all the same, because the data as a whole is not what the page's parts join to.
    EXPECT_EQ(KVPDFApplyContentEdits(second, {editOf(stale, "(Beta)", std::nullopt)}), KVPDFContentEditResult::NotStored);
    // A range past the join's end refuses before anything changes.
    EXPECT_EQ(KVPDFApplyContentEdits(second, {{second.contentStreams().at(0), {60, 100}, std::nullopt}}),
              KVPDFContentEditResult::OutOfRange);
}

// A page saved with objects of its own draws its one stored stream between the markers that
// keep the objects apart; the join of that one part is made anew too, and its words still go on
// the stored stream.
TEST(KVPDFContentEditsTest, AJoinOfOnePartBetweenMarkersStillNamesThatPart)
{
    // The page's own content. The objects around it hold just q and Q, which save and restore the
    // graphics state.
    const QByteArray text = "BT /F1 24 Tf 72 700 Td (Secret) Tj ET";
    // Three streams in the page's Contents, of which only object 6 holds text of the page.
    PdfBuilder builder = PdfBuilder::withPages(
        1, "/MediaBox [0 0 612 792] /Resources << /Font << /F1 10 0 R >> >> /Contents [5 0 R 6 0 R 7 0 R]");
    builder.add(5, "<< /FolivoMarker 1 /Length 1 >>\nstream\nq\nendstream");
    builder.add(6, "<< /Length " + QByteArray::number(text.size()) + " >>\nstream\n" + text + "\nendstream");
    builder.add(7, "<< /FolivoMarker 1 /Length 1 >>\nstream\nQ\nendstream");
    builder.add(10, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    auto document = openPdf(builder.build());
    KVPDFPage &page = *document->pageAtIndex(0);
    const std::shared_ptr<KVPDFObjectStream> older = page.contentStreams().at(0);
    // Number 0 means the stream is not a numbered object of the document: even with a single part
    // of real content, the page gives a join and not object 6 itself.
    ASSERT_EQ(older->objectNumber(), 0u);
    ASSERT_NE(page.contentStreams().at(0), older);
    KVPDFContentSnapshot before;
    // An empty string () replaces the word, so the Tj after it still has its operand.
    ASSERT_EQ(KVPDFApplyContentEdits(page, {editOf(older, "(Secret)", QByteArray("()"))}, &before), KVPDFContentEditResult::Applied);
    EXPECT_FALSE(before.joined);
    ASSERT_TRUE(document->updateDocData());
    EXPECT_EQ(kv_cast<KVPDFObjectStream>(document->resolveObject(6, 0))->decodedData(), "BT /F1 24 Tf 72 700 Td () Tj ET");
    // The opening marker must come through unchanged. If the edit had been placed without allowing
    // for the markers, its bytes could have ended up here or shifted within object 6.
    EXPECT_EQ(kv_cast<KVPDFObjectStream>(document->resolveObject(5, 0))->decodedData(), "q");
}

namespace {

// The text pdftotext finds on one page of a file.
QString pageText(const QString &path, int page)
{
    // Pages are counted from 1 here, as pdftotext does, while pageAtIndex counts from 0. The same
    // number is given as first and last page, and the final dash sends the text to standard
    // output.
    const QString number = QString::number(page);
    const ToolResult text = runTool(QStringLiteral("pdftotext"),
                                    {QStringLiteral("-f"), number, QStringLiteral("-l"), number, path, QStringLiteral("-")});
    return QString::fromUtf8(text.out);
}

} // namespace

// An edit on one page must not show on another that draws the same stream. The step therefore
// stores a changed copy and points its page at that. Each row reaches the shared stream in a
// different way, then goes through edit, undo and redo, with the other page checked against an
// unedited save.
TEST(KVPDFContentEditsTest, AStreamAnotherPageDrawsIsEditedInACopyThatUndoDropsAndRedoNumbersAlike)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Page 1 of the edit file twice, as qpdf copies a page: both pages name one stream.
    const QString source = writeFile(folder, QStringLiteral("source.pdf"), contentEditPdf::build());
    const QString twice = folder.filePath(QStringLiteral("twice.pdf"));
    const ToolResult copied = runTool(
        QStringLiteral("qpdf"), {source, QStringLiteral("--pages"), source, QStringLiteral("1,1"), QStringLiteral("--"), twice});
    ASSERT_EQ(copied.exitCode, 0) << copied.err.constData();
    QFile twiceFile(twice);
    ASSERT_TRUE(twiceFile.open(QIODevice::ReadOnly));
    // Builds two pages over the same objects, so the rows differ only in their Contents. Object 8
    // is added just for the row where both pages refer to one array; the others pass nothing for
    // it.
    const auto built = [](const QByteArray &firstContents, const QByteArray &secondContents, const QByteArray &more) {
        PdfBuilder builder = PdfBuilder::withPages(2);
        const QByteArray resources = "/MediaBox [0 0 612 792] /Resources << /Font << /F1 10 0 R >> >>";
        builder.add(3, "<< /Type /Page /Parent 2 0 R " + resources + " /Contents " + firstContents + " >>");
        builder.add(4, "<< /Type /Page /Parent 2 0 R " + resources + " /Contents " + secondContents + " >>");
        builder.add(5, contentEditPdf::streamObject("", contentEditPdf::kAlpha));
        builder.add(6, contentEditPdf::streamObject("", contentEditPdf::kGamma));
        builder.add(10, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
        if (!more.isEmpty())
            builder.add(8, more);
        return builder.build();
    };
    struct Row {
        const char *name;
        QByteArray data;
    } rows[] = {
        {"two pages name one stream", twiceFile.readAll()},
        {"the other page draws it within an array", built("5 0 R", "[6 0 R 5 0 R]", {})},
        {"both pages name one array of it", built("8 0 R", "8 0 R", "[5 0 R]")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QString plain = folder.filePath(QStringLiteral("plain.pdf"));
        ASSERT_TRUE(openPdf(row.data)->writeUpdatedDocument(plain, {{QStringLiteral("compression"), 0}}));
        // Confirms that page 2 shows the shared text to begin with, as the later checks rely on it
        // still being there.
        ASSERT_TRUE(pageText(plain, 2).contains(QStringLiteral("Alpha")));

        auto document = openPdf(row.data);
        KVPDFPage &first = *document->pageAtIndex(0);
        const auto stream = first.contentStreams().at(0);
        // Read from the stream, not written as a fixed number, because qpdf numbers the objects of
        // the first row's file itself.
        const uint64_t shared = stream->objectNumber();
        const QByteArray raw = stream->rawData();
        KVPDFContentSnapshot before;
        ASSERT_EQ(KVPDFApplyContentEdits(first, {editOf(stream, "(Alpha)", QByteArray("(Omega)"))}, &before),
                  KVPDFContentEditResult::Applied);
        // No stored stream was changed, so there are no old bytes to keep. The snapshot records
        // the copy instead, with the number of its original.
        EXPECT_TRUE(before.streams.empty());
        ASSERT_EQ(before.copies.size(), 1u);
        EXPECT_EQ(before.copies[0].original, shared);
        EXPECT_NE(before.copies[0].number, shared);
        // The shared object still has its encoded bytes exactly, not merely the same text.
        EXPECT_EQ(kv_cast<KVPDFObjectStream>(document->resolveObject(shared, 0))->rawData(), raw);
        ASSERT_TRUE(document->updateDocData());
        const QString edited = folder.filePath(QStringLiteral("edited.pdf"));
        ASSERT_TRUE(document->writeUpdatedDocument(edited, {{QStringLiteral("compression"), 0}}));
        const ToolResult check = runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), edited});
        EXPECT_EQ(check.exitCode, 0) << check.out.constData() << check.err.constData();
        EXPECT_TRUE(pageText(edited, 1).contains(QStringLiteral("Omega")));
        // The other page draws what it drew.
        EXPECT_EQ(contentEditPdf::contentsOfPages(edited).at(1), contentEditPdf::contentsOfPages(plain).at(1));
        // Both checks are needed: Alpha must still be there, and Omega must not have come in
        // beside it.
        EXPECT_TRUE(pageText(edited, 2).contains(QStringLiteral("Alpha")));
        EXPECT_FALSE(pageText(edited, 2).contains(QStringLiteral("Omega")));

        // Undone: the page names the shared stream again and the copy is gone.
        ASSERT_TRUE(KVPDFRestoreContent(first, before));
        // The number resolves to nothing as soon as the restore returns, before the rebuild. A
        // copy left behind would be written to the file and make the hashes below differ.
        EXPECT_FALSE(document->resolveObject(before.copies[0].number, 0));
        ASSERT_TRUE(document->updateDocData());
        const QString undone = folder.filePath(QStringLiteral("undone.pdf"));
        ASSERT_TRUE(document->writeUpdatedDocument(undone, {{QStringLiteral("compression"), 0}}));
        EXPECT_EQ(contentEditPdf::streamHashes(undone), contentEditPdf::streamHashes(plain));
        EXPECT_EQ(contentEditPdf::contentsOfPages(undone), contentEditPdf::contentsOfPages(plain));
        const ToolResult undoneCheck = runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), undone});
        EXPECT_EQ(undoneCheck.exitCode, 0) << undoneCheck.out.constData();

        // Redone: the copy takes the number it had, so steps made after it still find it.
        KVPDFContentSnapshot again;
        // The stream is fetched again because the page names the shared one once more. The 0 is
        // the place of the joined content's number, which this step has none of; the numbers after
        // it are the ones the copies are to take.
        ASSERT_EQ(KVPDFApplyContentEdits(first, {editOf(first.contentStreams().at(0), "(Alpha)", QByteArray("(Omega)"))}, &again,
                                         0, before.copyNumbers()),
                  KVPDFContentEditResult::Applied);
        ASSERT_EQ(again.copies.size(), 1u);
        EXPECT_EQ(again.copies[0].number, before.copies[0].number);
        // Another page's snapshot does not go back on this one.
        KVPDFPage &second = *document->pageAtIndex(1);
        const KVPDFObjectPtr secondContents = second.pageDictionary()->objectForKey("Contents");
        // Page 2 draws the original but not the copy this snapshot records, so it must keep its
        // Contents.
        EXPECT_FALSE(KVPDFRestoreContent(second, again));
        EXPECT_EQ(second.pageDictionary()->objectForKey("Contents"), secondContents);
    }
}

// A later change can give the page new content and leave the edited stream behind. Restoring that
// stream's bytes would then report success while the page went on showing the edit, so the restore
// must refuse. Page 2 is edited alongside to show that the refusal concerns page 1 only.
TEST(KVPDFContentEditsTest, AStepIsNotPutBackOnceThePageDrawsOtherStreamsThanTheOnesItEdited)
{
    // Page 1 draws its text and, twice, one image: blanking out one placement gives the page
    // content of its own, and the stream the step edited is no longer drawn by anything.
    const QByteArray placed = contentEditPdf::kAlpha + "q 100 0 0 100 72 400 cm /Im1 Do Q q 100 0 0 100 300 400 cm /Im1 Do Q\n";
    PdfBuilder builder = PdfBuilder::withPages(2);
    const QByteArray resources = "/MediaBox [0 0 612 792] /Resources << /Font << /F1 10 0 R >> /XObject << /Im1 11 0 R >> >>";
    builder.add(3, "<< /Type /Page /Parent 2 0 R " + resources + " /Contents 5 0 R >>");
    builder.add(4, "<< /Type /Page /Parent 2 0 R " + resources + " /Contents [6 0 R 7 0 R] >>");
    builder.add(5, contentEditPdf::streamObject("", placed));
    builder.add(6, contentEditPdf::streamObject("", contentEditPdf::kBeta));
    builder.add(7, contentEditPdf::streamObject("", contentEditPdf::kGamma));
    builder.add(10, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    // The smallest image that serves: one gray pixel in one byte. Only its placements on the page
    // matter.
    builder.add(11, contentEditPdf::streamObject(
                        "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8",
                        QByteArray(1, char(0x80))));
    auto document = openPdf(builder.build());
    ASSERT_TRUE(document);
    // Held as a shared pointer, as the call that blanks out an image takes one, while the edit
    // functions take a reference.
    const std::shared_ptr<KVPDFPage> first = document->pageAtIndex(0);
    KVPDFContentSnapshot before;
    ASSERT_EQ(KVPDFApplyContentEdits(*first, {editOf(first->contentStreams().at(0), "(Alpha)", QByteArray("(Omega)"))}, &before),
              KVPDFContentEditResult::Applied);
    ASSERT_TRUE(document->updateDocData());
    // Page 2's own streams, edited in place, still go back while it names them.
    KVPDFPage &second = *document->pageAtIndex(1);
    KVPDFContentSnapshot secondBefore;
    ASSERT_EQ(KVPDFApplyContentEdits(
                  second, {editOf(kv_cast<KVPDFObjectStream>(document->resolveObject(7, 0)), "(Gamma)", QByteArray("(Delta)"))},
                  &secondBefore),
              KVPDFContentEditResult::Applied);
    ASSERT_TRUE(document->updateDocData());

    // The content must be parsed before images() is asked. It lists placements, so the one image
    // object counts twice.
    first->parseContent();
    ASSERT_EQ(first->images().size(), 2u);
    ASSERT_TRUE(first->images()[0]->blankOutImageOnPage(first));
    const KVPDFObjectPtr contents = first->pageDictionary()->objectForKey("Contents");
    const auto drawn = kv_cast<KVPDFObjectReference>(contents);
    // Confirms that the page now refers to a stream other than object 5. Otherwise the restore
    // would rightly succeed and the test would not reach its case.
    ASSERT_TRUE(drawn);
    ASSERT_NE(drawn->objectNumber(), 5u);
    // Read after the image was blanked out, so any difference later can come only from the
    // restore.
    const QByteArray edited = kv_cast<KVPDFObjectStream>(document->resolveObject(5, 0))->rawData();

    EXPECT_FALSE(KVPDFRestoreContent(*first, before));
    EXPECT_EQ(first->pageDictionary()->objectForKey("Contents"), contents);
    EXPECT_EQ(kv_cast<KVPDFObjectStream>(document->resolveObject(5, 0))->rawData(), edited);
    ASSERT_TRUE(document->updateDocData());
    // The page's new content was made from the edited text, so the edit is still what it shows
    // after the refusal.
    EXPECT_TRUE(first->contentStreams().at(0)->decodedData().contains("(Omega)"));

    // Page 2 still names object 7, so its own snapshot goes back although page 1's was refused.
    EXPECT_TRUE(KVPDFRestoreContent(second, secondBefore));
    ASSERT_TRUE(document->updateDocData());
    EXPECT_TRUE(second.contentStreams().at(0)->decodedData().contains("(Gamma)"));
}

// The same rule one level deeper: the edited stream is a form the page draws, not one of the
// page's content streams. The step goes back while the page draws the form and is refused once the
// page draws a copy in its place.
TEST(KVPDFContentEditsTest, AnEditInsideAFormGoesBackOnlyWhileThePageStillDrawsThatForm)
{
    // The page draws one image itself and, through a form, the text and the image again:
    // blanking out the form's placement of the image gives the page content of its own that
    // draws a copy of the form, and the form the step edited is drawn by nothing.
    PdfBuilder builder = PdfBuilder::withPages(1);
    builder.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im1 11 0 R /Fm1 12 0 R >> "
                   ">> /Contents 5 0 R >>");
    // The order sets the indexes used below: the page's own placement of the image comes first,
    // the one inside the form second.
    builder.add(5, contentEditPdf::streamObject("", "q 100 0 0 100 300 400 cm /Im1 Do Q /Fm1 Do\n"));
    builder.add(10, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    builder.add(11, contentEditPdf::streamObject(
                        "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8",
                        QByteArray(1, char(0x80))));
    // The form has its own resources, and the font is named only there, so its text does not
    // depend on the page.
    builder.add(12, contentEditPdf::streamObject("/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << "
                                                 "/F1 10 0 R >> /XObject << /Im1 11 0 R >> >>",
                                                 contentEditPdf::kAlpha + "q 100 0 0 100 72 400 cm /Im1 Do Q\n"));
    auto document = openPdf(builder.build());
    ASSERT_TRUE(document);
    const std::shared_ptr<KVPDFPage> page = document->pageAtIndex(0);
    // Looks the form up anew at each call. The rebuild reads the objects again, so a stream kept
    // from before it would no longer be the document's own.
    const auto form = [&document] { return kv_cast<KVPDFObjectStream>(document->resolveObject(12, 0)); };
    const auto omega = [&form] { return std::vector<KVPDFEditRecord>{editOf(form(), "(Alpha)", QByteArray("(Omega)"))}; };

    // While the page draws the form as it did, the form's old text goes back.
    KVPDFContentSnapshot before;
    ASSERT_EQ(KVPDFApplyContentEdits(*page, omega(), &before), KVPDFContentEditResult::Applied);
    ASSERT_TRUE(document->updateDocData());
    // The form is not named in the page's Contents, yet the restore accepts it, since the page
    // reaches it by drawing it.
    EXPECT_TRUE(KVPDFRestoreContent(*page, before));
    ASSERT_TRUE(document->updateDocData());
    EXPECT_TRUE(form()->decodedData().contains("(Alpha)"));

    // The same edit once more, now that the old text is back. The snapshot is filled again and
    // belongs to this second step.
    ASSERT_EQ(KVPDFApplyContentEdits(*page, omega(), &before), KVPDFContentEditResult::Applied);
    ASSERT_TRUE(document->updateDocData());
    page->parseContent();
    ASSERT_EQ(page->images().size(), 2u);
    // Index 1 is the placement inside the form. Blanking out index 0 would leave the page drawing
    // the original form.
    ASSERT_TRUE(page->images()[1]->blankOutImageOnPage(page));
    const KVPDFObjectPtr contents = page->pageDictionary()->objectForKey("Contents");
    // Confirms that the page has moved to content of its own, which the refusal below depends on.
    ASSERT_NE(kv_cast<KVPDFObjectReference>(contents)->objectNumber(), 5u);
    const QByteArray edited = form()->rawData();

    // Putting the old text into the form would change nothing the page shows.
    EXPECT_FALSE(KVPDFRestoreContent(*page, before));
    EXPECT_EQ(page->pageDictionary()->objectForKey("Contents"), contents);
    EXPECT_EQ(form()->rawData(), edited);
}

// Turning the pages for good puts a stream before and one after each page's content, so a step
// made earlier meets a page with other Contents. Its restore has to work between those two streams
// and keep them, and its redo has to find the same bytes again. The rows cover an edit in place,
// an edit through a join and an edit in a copy.
TEST(KVPDFContentEditsTest, AStepMadeBeforeATurnWasBakedInGoesBackInsideTheTurnAndRedoesOnTheSameBytes)
{
    // A save that bakes the turn and then fails to write keeps the history: the page's content
    // is wrapped in the turn, and the steps made before still have to go back and come again.
    PdfBuilder shared = PdfBuilder::withPages(2);
    const QByteArray keys = "/MediaBox [0 0 612 792] /Rotate 90 /Resources << /Font << /F1 10 0 R >> >>";
    shared.add(3, "<< /Type /Page /Parent 2 0 R " + keys + " /Contents 5 0 R >>");
    // Page 2 draws object 5 as well, which is what makes an edit on page 1 go into a copy.
    shared.add(4, "<< /Type /Page /Parent 2 0 R " + keys + " /Contents [6 0 R 5 0 R] >>");
    shared.add(5, contentEditPdf::streamObject("", contentEditPdf::kAlpha));
    shared.add(6, contentEditPdf::streamObject("", contentEditPdf::kGamma));
    shared.add(10, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    // pageIndex counts from 0. joined marks the page whose two streams are read as one, and copied
    // the row whose stream another page also draws; both decide how the redo below names its
    // stream.
    struct Row {
        const char *name;
        QByteArray data;
        size_t pageIndex;
        QByteArray find;
        bool joined;
        bool copied;
    } rows[] = {
        {"a stream edited in place", contentEditPdf::build("/Rotate 90"), 0, "(Alpha)", false, false},
        {"the joined content", contentEditPdf::build("/Rotate 90"), 1, "(Beta)", true, false},
        {"a stream another page draws, edited in a copy", shared.build(), 0, "(Alpha)", false, true},
    };
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        auto document = openPdf(row.data);
        ASSERT_TRUE(document);
        const std::shared_ptr<KVPDFPage> page = document->pageAtIndex(row.pageIndex);
        // Kept for the whole row, because the redo starts from this same record and, for the
        // joined row, from this older join.
        const KVPDFEditRecord edit = editOf(page->contentStreams().at(0), row.find, QByteArray("(Omega)"));
        KVPDFContentSnapshot before;
        ASSERT_EQ(KVPDFApplyContentEdits(*page, {edit}, &before), KVPDFContentEditResult::Applied);
        EXPECT_FALSE(before.joined);
        EXPECT_EQ(before.copies.size(), row.copied ? 1u : 0u);
        ASSERT_TRUE(document->updateDocData());

        // As a save bakes them: every turned page, sharing the turn's streams.
        KVPDFPage::RotationBakeShared pass;
        for (const auto &each : document->pages())
            ASSERT_TRUE(each->bakeRotation({}, &pass));
        ASSERT_TRUE(document->updateDocData());
        // After the turn the Contents is an array even for a page that had a single stream: the
        // opening, the page's own content and the closing.
        const auto wrapped = kv_cast<KVPDFObjectArray>(page->pageDictionary()->resolvedObjectForKey("Contents"));
        ASSERT_TRUE(wrapped);
        // Remembered before the restore, so the check afterwards can tell that the turn's own
        // streams kept their places at both ends.
        const KVPDFObjectPtr opening = wrapped->objectAtIndex(0);
        const KVPDFObjectPtr closing = wrapped->objectAtIndex(wrapped->count() - 1);

        ASSERT_TRUE(KVPDFRestoreContent(*page, before));
        ASSERT_TRUE(document->updateDocData());
        const auto restored = kv_cast<KVPDFObjectArray>(page->pageDictionary()->resolvedObjectForKey("Contents"));
        ASSERT_TRUE(restored);
        // The opening, at least one stream of content and the closing. With fewer, the restore
        // would have lost the content or part of the turn.
        ASSERT_GE(restored->count(), 3u);
        // Compared by object number, since the rebuild may have made new reference objects for the
        // same streams.
        EXPECT_EQ(kv_cast<KVPDFObjectReference>(restored->objectAtIndex(0))->objectNumber(),
                  kv_cast<KVPDFObjectReference>(opening)->objectNumber());
        EXPECT_EQ(kv_cast<KVPDFObjectReference>(restored->objectAtIndex(restored->count() - 1))->objectNumber(),
                  kv_cast<KVPDFObjectReference>(closing)->objectNumber());
        const QString undone = folder.filePath(QStringLiteral("undone.pdf"));
        ASSERT_TRUE(document->writeUpdatedDocument(undone, {{QStringLiteral("compression"), 0}}));
        const ToolResult check = runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), undone});
        EXPECT_EQ(check.exitCode, 0) << check.out.constData();
        // Takes the word out of its parentheses: in (Alpha) the closing one is at 6, so 5
        // characters from position 1 give Alpha.
        const QString word = QString::fromLatin1(row.find.mid(1, row.find.indexOf(')') - 1));
        EXPECT_TRUE(pageText(undone, int(row.pageIndex) + 1).contains(word));
        EXPECT_FALSE(pageText(undone, int(row.pageIndex) + 1).contains(QStringLiteral("Omega")));
        // Still turned: the page is as wide as it was tall.
        EXPECT_EQ(page->mediaBox().size(), QSizeF(792, 612));

        // The redo edits the bytes the step edited: the join it named stands for the parts it
        // equals, found past the turn's opening.
        EXPECT_EQ(KVPDFJoinedContentShift(*page, before), 0u);
        KVPDFEditRecord again = edit;
        // Only the stream edited in place has to be looked up again, as the document was rebuilt
        // since the record was made. The joined row keeps its old join, which is matched by its
        // data, and the copied row keeps the stream it first named.
        if (!row.joined && !row.copied) {
            again.contentObject = kv_cast<KVPDFObjectStream>(document->resolveObject(edit.contentObject->objectNumber(), 0));
        }
        KVPDFContentSnapshot redone;
        // Hands over the numbers from the first step, so that a joined stream or a copy would be
        // stored under the number it had before.
        ASSERT_EQ(KVPDFApplyContentEdits(*page, {again}, &redone, before.joinedNumber, before.copyNumbers()),
                  KVPDFContentEditResult::Applied);
        ASSERT_TRUE(document->updateDocData());
        const QString edited = folder.filePath(QStringLiteral("redone.pdf"));
        ASSERT_TRUE(document->writeUpdatedDocument(edited, {{QStringLiteral("compression"), 0}}));
        EXPECT_TRUE(pageText(edited, int(row.pageIndex) + 1).contains(QStringLiteral("Omega")));
        EXPECT_FALSE(pageText(edited, int(row.pageIndex) + 1).contains(word));
        EXPECT_EQ(page->mediaBox().size(), QSizeF(792, 612));
        // Made on the wrapped page, the redo's own step needs no shift and goes back plainly.
        EXPECT_EQ(KVPDFJoinedContentShift(*page, redone), 0u);
        EXPECT_TRUE(KVPDFRestoreContent(*page, redone));
    }
}
