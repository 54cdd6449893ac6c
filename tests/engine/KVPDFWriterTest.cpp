// The full rewrite gives a file peer tools accept, with one classic cross-reference table, the
// objects numbered 1..N without gaps, the current page list (reordered, shortened) and what the
// pages inherited, Info kept across saves; the working copy is a valid incremental update. A
// save that cannot be completed leaves the old file alone and says so.
#include "KVPDFAnnotation.h"
#include "KVPDFDataWriter.h"
#include "KVPDFDestination.h"
#include "KVPDFDocument.h"
#include "KVPDFLog.h"
#include "KVPDFObjectArray.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectInteger.h"
#include "KVPDFObjectName.h"
#include "KVPDFObjectReference.h"
#include "KVPDFObjectStream.h"
#include "KVPDFOutline.h"
#include "KVPDFObjectString.h"
#include "KVPDFPage.h"
#include "KVPDFTrailer.h"
#include "support/KVPDFSaveChecks.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Exercises the saving side of KVPDFDocument with small files that are mostly built in memory as
// numbered PDF objects. A test opens the bytes, often changes the page list, outline or
// annotations, then saves either a full rewrite or a working copy. The result is judged in up to
// three ways: by text searched in the raw bytes, by qpdf, pdfinfo and pdftotext, and by opening it
// again with the engine. The builders fix the object numbers and page widths that the tests later
// look for, so changing a builder means changing those expectations too.
std::shared_ptr<KVPDFDocument> openData(const QByteArray &data)
{
    // Starts at a value that is not success, so a call that leaves the result alone fails the
    // check below.
    KVPDFOpenResult result = KVPDFOpenResult(-1);
    auto document = KVPDFDocument::documentWithData(data, &result);
    EXPECT_EQ(result, 0);
    // A failed open gives null after the failure is recorded, so callers must stop on a null
    // pointer with ASSERT_TRUE before they use the document.
    return result == 0 ? document : nullptr;
}

using savechecks::pdfinfoBoxes;
using savechecks::pdfinfoField;
using savechecks::pdfinfoPages;
using savechecks::qpdfCheck;
using savechecks::readFile;
using savechecks::withoutStreamData;
using savechecks::writeFile;

// The helper answers a list of the rules the file breaks, and an empty list passes. Joining the
// list shows all broken rules in one failure. Pass the document's own line end wherever it may
// differ from LF.
void expectFullRewriteShape(const QByteArray &file, const QByteArray &eol = "\n")
{
    const QStringList problems = savechecks::fullRewriteShapeProblems(file, eol);
    EXPECT_TRUE(problems.isEmpty()) << problems.join(QStringLiteral("; ")).toStdString();
}

// Gives each test a temporary folder of its own, removed with the fixture when the test ends.
// Within one test the same name is reused from case to case, so a later file takes the place of an
// earlier one.
class KVPDFWriterTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test works with a folder that
    // was not made.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    QString path(const QString &name) const { return m_dir.filePath(name); }

    // Saves through the file writer and answers the path.
    QString save(KVPDFDocument &document, const QString &name)
    {
        const QString target = path(name);
        // Compression 0 is asked for because tests that save this way go on to search the written
        // bytes for page content as plain text. The check is not fatal: the path is answered even
        // if the save failed, and the checks on the file then fail too.
        EXPECT_TRUE(document.writeUpdatedDocument(target, {{QStringLiteral("compression"), 0}}));
        return target;
    }

    // Puts bytes that exist only in memory into the test's folder, since the outside tools are
    // given a file path and not data.
    QString store(const QString &name, const QByteArray &bytes)
    {
        const QString target = path(name);
        EXPECT_TRUE(writeFile(target, bytes));
        return target;
    }

    // qpdf ends with 2 for errors and 3 for warnings only, so asking for 0 makes a mere warning
    // fail as well. Its output goes into the failure message.
    void expectCleanCheck(const QString &file)
    {
        const ToolResult check = qpdfCheck(file);
        EXPECT_EQ(check.exitCode, 0) << check.out.toStdString() << check.err.toStdString();
    }

    QTemporaryDir m_dir;
};

// A page tree with an intermediate node that gives its page Rotate, MediaBox, CropBox and
// Resources, beside a page that has its own, under a root with Rotate of its own.
PdfBuilder nestedTree()
{
    PdfBuilder b;
    b.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    // Count is the number of pages below the node, not of its direct kids: two kids here, but 2 +
    // 1 = 3 pages.
    b.add(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 3 /Rotate 180 /MediaBox [0 0 500 500] >>");
    // The nearer node wins over the root. Page 5 has no values of its own, so it gets Rotate 90
    // and the 200 by 300 box from here, not 180 and 500 by 500 from object 2.
    b.add(3, "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 6 0 R] /Count 2 /Rotate 90 /MediaBox [0 0 200 300]"
             " /CropBox [10 10 190 290] /Resources << /Font << /F1 7 0 R >> >> >>");
    // Hangs directly under the root and so takes Rotate 180 and the 500 by 500 box from there;
    // nothing of object 3 may reach it.
    b.add(4, "<< /Type /Page /Parent 2 0 R /Contents 8 0 R >>");
    b.add(5, "<< /Type /Page /Parent 3 0 R /Contents 8 0 R >>");
    // The explicit Rotate 0 differs from the inherited 90. A writer that took 0 for "not set"
    // would turn this page, and the test on inherited values would show it.
    b.add(6, "<< /Type /Page /Parent 3 0 R /Rotate 0 /MediaBox [0 0 400 100] /Contents 8 0 R >>");
    b.add(7, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    // The 34 bytes are the 32 characters of the text operators plus both line ends before
    // endstream.
    b.add(8, "<< /Length 34 >>\nstream\nBT /F1 12 Tf 20 20 Td (Hi) Tj ET\n\nendstream");
    return b;
}

// Three pages of widths 100, 200, 300, each with its own marked content; page 1 links to page 2.
PdfBuilder threePages()
{
    PdfBuilder b;
    b.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.add(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>");
    // With i = 1 this makes page object 4, 200 wide, with its content in object 7. Tests that name
    // pages by object number, replace one or add outlines to them count on this numbering.
    for (int i = 0; i < 3; ++i) {
        const QByteArray n = QByteArray::number(i + 1);
        // The first line is a PDF comment: it draws nothing, but lets a test find out from the raw
        // bytes whether the content of a given page was written.
        const QByteArray content = "% content of page " + n + "\n0 0 10 10 re f\n";
        b.add(3 + i, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + QByteArray::number(100 * (i + 1)) + " 500] /Contents "
                         + QByteArray::number(6 + i) + " 0 R" + (i == 0 ? " /Annots [9 0 R]" : "") + " >>");
        b.add(6 + i, "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "endstream");
    }
    b.add(9, "<< /Type /Annot /Subtype /Link /Rect [0 0 50 50] /Border [0 0 0] /Dest [4 0 R /Fit] >>");
    return b;
}

// Takes the builder by value, so the caller's own stays without Info. Number 20 lies above the
// objects of threePages, which end at 9; an update appended to such a file therefore needs a Size
// of at least 21.
QByteArray withInfo(PdfBuilder b, const QByteArray &info)
{
    b.add(20, info);
    b.trailerExtra = "/Info 20 0 R";
    return b.build();
}

// Appends an incremental update to `file` that replaces and frees objects.
QByteArray appendUpdate(const QByteArray &file, const std::map<int, QByteArray> &changed, const std::vector<int> &freed, int size,
                        int root = 1)
{
    QByteArray out = file;
    // Takes the first startxref in the file, so the input must be one without an earlier update;
    // otherwise Prev would name the oldest table and pass over the newer one.
    const qsizetype previous =
        QRegularExpression(QStringLiteral("startxref\\s+(\\d+)")).match(QString::fromLatin1(file)).captured(1).toLongLong();
    std::map<int, qsizetype> offsets;
    for (const auto &[number, text] : changed) {
        // The offset is noted before the object is added, so it points at the first digit of the
        // object number. It counts from the start of the whole file, old bytes included, as the
        // table requires.
        offsets[number] = out.size();
        out += QByteArray::number(number) + " 0 obj\n" + text + "\nendobj\n";
    }
    const qsizetype xref = out.size();
    out += "xref\n";
    // Each object gets a subsection of its own, such as "4 1", so the changed numbers need not
    // follow one another. The offset is padded to ten digits (1234 becomes 0000001234), and with
    // the CR LF at its end a row has the 20 bytes the format asks for.
    for (const auto &[number, offset] : offsets)
        out += QByteArray::number(number) + " 1\n" + QByteArray::number(offset).rightJustified(10, '0') + " 00000 n\r\n";
    // A free row holds the number of the next free object, here 0, in place of an offset, and the
    // generation a reuse of the number would carry, here 1.
    for (int number : freed)
        out += QByteArray::number(number) + " 1\n0000000000 00001 f\r\n";
    // Size must be one more than the highest object number in old and new part together. The new
    // trailer does not repeat Info, which then stands only in the trailer that Prev leads back to.
    out += "trailer\n<< /Size " + QByteArray::number(size) + " /Root " + QByteArray::number(root) + " 0 R /Prev "
           + QByteArray::number(previous) + " >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}
}

// Runs inputs of different build through the same chain: open, save, check the shape and the
// syntax, and compare pages and boxes with the input. The last step saves once more into memory
// and wants the same bytes.
TEST_F(KVPDFWriterTest, BuiltDocumentsRewriteIntoOneCleanTable)
{
    struct Case {
        const char *name;
        QByteArray input;
        bool peerReadsInput = true; // the reference reader finds the input's pages
    };
    PdfBuilder crlf = threePages();
    // The header is enough to set the line end that EOL() answers, and the shape check below is
    // given that answer instead of the default LF.
    crlf.header = "%PDF-1.4\r\n%\xE2\xE3\xCF\xD3\r\n";
    // Nothing defines objects 98 and 99. PDF reads a reference to an undefined object as null, so
    // the file is still valid and the rewrite must pass the check without warnings.
    PdfBuilder dangling = PdfBuilder::withPages(2, "/MediaBox [0 0 300 300] /Annots [99 0 R] /Foo 98 0 R");
    PdfBuilder noBox = PdfBuilder::withPages(1, "");
    PdfBuilder directPages = PdfBuilder::withPages(1);
    // PDF wants an indirect reference for Pages. The engine has to open the file all the same, but
    // pdfinfo's view of this input is no yardstick, hence the false in the case's row.
    directPages.add(1, "<< /Type /Catalog /Pages << /Type /Pages /Kids [3 0 R] /Count 1 >> >>");
    // In the last case the update makes page object 4 222 wide and frees object 9, so page 1's
    // Annots name a freed object. The Size of 21 is one more than Info's number 20. The output
    // must show 222, not the 200 of the replaced object.
    const Case cases[] = {
        {"flat tree", PdfBuilder::withPages(2).build()},
        {"nested tree with inherited keys", nestedTree().build()},
        {"link between pages", threePages().build()},
        {"CRLF line ends", crlf.build()},
        {"references to missing objects", dangling.build()},
        {"page without a media box", noBox.build()},
        {"page tree root held directly in the catalogue", directPages.build(), false},
        {"incremental update replacing a page and freeing an object",
         appendUpdate(withInfo(threePages(), "<< /Title (Three) >>"),
                      {{4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 222 500] /Contents 7 0 R >>"}}, {9}, 21)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString input = store(QStringLiteral("input.pdf"), c.input);
        auto document = openData(c.input);
        // A fatal check in a loop leaves the whole test, so the cases after a file that does not
        // open are not run.
        ASSERT_TRUE(document);
        const QString output = save(*document, QStringLiteral("output.pdf"));
        const QByteArray file = readFile(output);
        expectFullRewriteShape(file, document->EOL());
        expectCleanCheck(output);
        EXPECT_EQ(size_t(pdfinfoPages(output)), document->pageCount());
        if (c.peerReadsInput) {
            // Both sides come from pdfinfo, which works out inherited boxes itself. The lists
            // therefore match even when a value stood on a parent node in the input and on the
            // page in the output.
            EXPECT_EQ(pdfinfoBoxes(output), pdfinfoBoxes(input));
        }
        // The same bytes in memory, and again on a second save: saving changes nothing.
        EXPECT_TRUE(document->currentDataWithImprints(true) == file);
    }
}

TEST_F(KVPDFWriterTest, PagesKeepWhatTheyInheritedFromTheirPageTreeNode)
{
    auto document = openData(nestedTree().build());
    ASSERT_TRUE(document);
    const QString output = save(*document, QStringLiteral("nested.pdf"));
    // One list of strings for each page. Searching such a list compares whole entries, so the
    // expected texts must have the exact form, with two decimals for each coordinate.
    const std::vector<QStringList> boxes = pdfinfoBoxes(output);
    ASSERT_EQ(boxes.size(), 3u);
    // Page order: the intermediate node's two pages, then the root's own page.
    EXPECT_TRUE(boxes[0].contains(QStringLiteral("rot 90")));
    EXPECT_TRUE(boxes[0].contains(QStringLiteral("MediaBox 0.00 0.00 200.00 300.00")));
    EXPECT_TRUE(boxes[0].contains(QStringLiteral("CropBox 10.00 10.00 190.00 290.00")));
    // Pages 5 and 6 share a parent, but page 6 sets Rotate 0 and a MediaBox of its own, and these
    // must not be overwritten by the parent's 90 and 200 by 300.
    EXPECT_TRUE(boxes[1].contains(QStringLiteral("rot 0"))) << "a page's own value wins";
    EXPECT_TRUE(boxes[1].contains(QStringLiteral("MediaBox 0.00 0.00 400.00 100.00")));
    EXPECT_TRUE(boxes[2].contains(QStringLiteral("rot 180"))) << "inherited from the root";
    EXPECT_TRUE(boxes[2].contains(QStringLiteral("MediaBox 0.00 0.00 500.00 500.00")));

    // The inherited font is still there for the engine too.
    auto reread = openData(readFile(output));
    ASSERT_TRUE(reread);
    ASSERT_EQ(reread->pageCount(), 3u);
    // Resources is asked of the page's dictionary, with no walk up the parents in the test, so the
    // page itself has to yield the font that stood on the intermediate node.
    auto resources = kv_cast<KVPDFObjectDictionary>(reread->pageAtIndex(0)->pageDictionary()->resolvedObjectForKey("Resources"));
    ASSERT_TRUE(resources);
    auto fonts = kv_cast<KVPDFObjectDictionary>(resources->resolvedObjectForKey("Font"));
    ASSERT_TRUE(fonts);
    auto font = kv_cast<KVPDFObjectDictionary>(fonts->resolvedObjectForKey("F1"));
    ASSERT_TRUE(font);
    EXPECT_EQ(font->nameForKey("BaseFont"), QByteArray("Helvetica"));
    // A missing rotation would read as -1, which is no valid rotation, and so fails like a wrong
    // one.
    EXPECT_EQ(reread->pageAtIndex(0)->rotate().value_or(-1), 90);
}

// Sets a new page list on an opened document and checks that the saved file has just those pages,
// in that order. The widths 100, 200 and 300 tell the pages apart in pdfinfo's answer.
TEST_F(KVPDFWriterTest, TheCurrentPageListIsWhatGetsWritten)
{
    struct Case {
        const char *name;
        std::vector<size_t> order; // indexes into the opened pages
        std::vector<int> widths;
    };
    // In the last case one page object stands in the list twice. The writer must then make two
    // page objects, both 200 wide, because a page tree counts each entry as a page.
    const Case cases[] = {
        {"reversed", {2, 1, 0}, {300, 200, 100}},
        {"middle page deleted and the rest swapped", {2, 0}, {300, 100}},
        {"first page only", {0}, {100}},
        {"a page twice", {1, 1}, {200, 200}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto document = openData(threePages().build());
        ASSERT_TRUE(document);
        // The opened list is kept aside because the indexes in the case refer to it. After
        // setPagesFromArray the document's own list has another order and maybe another length.
        const auto opened = document->pages();
        std::vector<std::shared_ptr<KVPDFPage>> pages;
        for (size_t index : c.order)
            pages.push_back(opened[index]);
        document->setPagesFromArray(pages);
        const QString output = save(*document, QStringLiteral("pages.pdf"));
        const QByteArray file = readFile(output);
        expectFullRewriteShape(file);
        expectCleanCheck(output);
        const std::vector<QStringList> boxes = pdfinfoBoxes(output);
        ASSERT_EQ(boxes.size(), c.widths.size());
        for (size_t i = 0; i < boxes.size(); ++i)
            EXPECT_TRUE(boxes[i].contains(QStringLiteral("MediaBox 0.00 0.00 %1.00 500.00").arg(c.widths[i]))) << i;
        // Pages left out leave nothing behind: not their content, not a page object.
        for (int page = 1; page <= 3; ++page) {
            // Page texts count from 1 and the order from 0. For {2, 0}, page 2 looks for index 1,
            // does not find it, and so its content must be absent.
            const bool kept = std::find(c.order.begin(), c.order.end(), size_t(page - 1)) != c.order.end();
            EXPECT_EQ(file.contains("% content of page " + QByteArray::number(page)), kept) << page;
        }
        // The space after Page keeps "/Type /Pages" of the page tree from being counted. Stream
        // data is taken out first, so only dictionaries can match.
        EXPECT_EQ(withoutStreamData(file).count("/Type /Page "), qsizetype(c.widths.size()));
    }
}

// Saves the same document twice, first with all pages and then without the link's target, to see
// both outcomes for one link.
TEST_F(KVPDFWriterTest, LinkToADeletedPageBecomesNullAndLinkToAKeptPageFollowsIt)
{
    auto document = openData(threePages().build());
    ASSERT_TRUE(document);
    const auto opened = document->pages();
    // Page 1 links to page 2. Kept: the link must point at the written page 2.
    {
        auto reread = openData(document->currentDataWithImprints(true));
        ASSERT_TRUE(reread);
        auto annots = kv_cast<KVPDFObjectArray>(reread->pageAtIndex(0)->pageDictionary()->resolvedObjectForKey("Annots"));
        ASSERT_TRUE(annots);
        auto link = kv_cast<KVPDFObjectDictionary>(annots->resolvedObjectAtIndex(0));
        ASSERT_TRUE(link);
        auto dest = kv_cast<KVPDFObjectArray>(link->resolvedObjectForKey("Dest"));
        ASSERT_TRUE(dest);
        // Compares object pointers, not contents: the link must lead to the very dictionary the
        // page list uses, so a second copy of page 2 would fail here.
        EXPECT_EQ(dest->resolvedObjectAtIndex(0), reread->pageAtIndex(1)->pageDictionary());
    }
    // Deleted: the destination's page is null, and no stray page object is written.
    document->setPagesFromArray({opened[0], opened[2]});
    // Made only after the first save, so the message can come only from the save in which page 2
    // is gone.
    KVPDFLogCapture capture;
    const QByteArray file = document->currentDataWithImprints(true);
    EXPECT_TRUE(capture.contains(QStringLiteral("no longer in the document")));
    // The null keeps its place in the array, so Fit stays the second element and the destination
    // keeps its form.
    EXPECT_TRUE(withoutStreamData(file).contains("/Dest [ null /Fit ]"));
    EXPECT_EQ(withoutStreamData(file).count("/Type /Page "), 2);
    EXPECT_FALSE(file.contains("% content of page 2"));
}

TEST_F(KVPDFWriterTest, InfoTextSurvivesTwoSaveCycles)
{
    // The Author is UTF-16 with the byte order mark FEFF in front, written as hexadecimal: 004A is
    // J and 00F6 is ö. Trapped holds a name and Pages a reference, so neither is a text entry.
    const QByteArray info = "<< /Title (Quarterly report) /Author <FEFF004A00F6007200670020004D00FC006C006C00650072>"
                            " /CreationDate (D:20240102030405+01'00') /Trapped /False /Pages 3 0 R >>";
    QByteArray data = withInfo(PdfBuilder::withPages(1), info);
    // The second cycle starts from the file the first one wrote. Text that is changed a little by
    // each save, for instance encoded a second time, would show up there at the latest.
    for (int cycle = 1; cycle <= 2; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        auto document = openData(data);
        ASSERT_TRUE(document);
        const QString output = save(*document, QStringLiteral("cycle%1.pdf").arg(cycle));
        data = readFile(output);
        expectCleanCheck(output);
        EXPECT_EQ(pdfinfoField(output, QStringLiteral("Title")), QStringLiteral("Quarterly report"));
        EXPECT_EQ(pdfinfoField(output, QStringLiteral("Author")), QString::fromUtf8("Jörg Müller"));
        // Checked in the raw bytes because the date, offset and apostrophes included, has to come
        // through unchanged, whereas a tool may print it in another form.
        EXPECT_TRUE(withoutStreamData(data).contains("/CreationDate (D:20240102030405+01'00')"));
        // Only text entries are kept.
        EXPECT_FALSE(withoutStreamData(data).contains("/Trapped"));
    }
}

TEST_F(KVPDFWriterTest, EveryLineEndsWithTheDocumentsLineEnd)
{
    struct Case {
        const char *name;
        QByteArray eol;
    };
    // A lone CR is also a valid line end in PDF, so all three forms must be both recognised in the
    // input and used in the output.
    const Case cases[] = {{"LF", "\n"}, {"CR LF", "\r\n"}, {"CR", "\r"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PdfBuilder b = threePages();
        // Both header lines get the tested line end, and the check below makes sure the document
        // took it over; without that the rest of the case would test the wrong one.
        b.header = "%PDF-1.4" + c.eol + "%\xE2\xE3\xCF\xD3" + c.eol;
        auto document = openData(b.build());
        ASSERT_TRUE(document);
        ASSERT_EQ(document->EOL(), c.eol);
        const QByteArray file = document->currentDataWithImprints(true);
        expectFullRewriteShape(file, c.eol);
        // Take out what has a fixed form: stream data and the 20-byte table rows.
        QByteArray rest = withoutStreamData(file);
        // Latin-1 maps each byte to one character, so the header's binary bytes pass through
        // without being merged or dropped.
        QString text = QString::fromLatin1(rest);
        // Table rows end in a space and LF whatever the document's line end is, since a row must
        // have 20 bytes: 10 + 1 + 5 + 1 + 1 + 2. Left in, their LF would count as a stray line end
        // in the CR and CR LF cases.
        text.remove(QRegularExpression(QStringLiteral("\\d{10} \\d{5} [nf] \\n")));
        const QString eol = QString::fromLatin1(c.eol);
        // Each keyword must be followed directly by the line end; a blank in between would fail.
        for (const char *line : {"obj", "endobj", "xref", "trailer", "startxref", "%%EOF"})
            EXPECT_TRUE(text.contains(QString::fromLatin1(line) + eol)) << line;
        QString stripped = text;
        // Whole line ends go first. With CR LF the pairs vanish, and a CR or LF still there
        // afterwards stood alone, which is what the next check looks for.
        stripped.remove(eol);
        EXPECT_FALSE(stripped.contains(QLatin1Char('\n')) || stripped.contains(QLatin1Char('\r')))
            << "a line end other than the document's";
        const QString output = store(QStringLiteral("eol.pdf"), file);
        expectCleanCheck(output);
    }
}

TEST_F(KVPDFWriterTest, ProgressIsPostedOncePerPageAndTheOutlineNoticeOnlyWithAnOutline)
{
    struct Case {
        const char *name;
        QByteArray catalog;
        bool outline;
    };
    const Case cases[] = {
        {"without outline", "<< /Type /Catalog /Pages 2 0 R >>", false},
        {"with outline", "<< /Type /Catalog /Pages 2 0 R /Outlines 30 0 R >>", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PdfBuilder b = threePages();
        // Replaces the catalogue of threePages. Objects 30 and 31 are added in both cases, but
        // without the Outlines key nothing refers to them, and the notice must then stay away.
        b.add(1, c.catalog);
        b.add(30, "<< /Type /Outlines /First 31 0 R /Last 31 0 R /Count 1 >>");
        b.add(31, "<< /Title (Second page) /Parent 30 0 R /Dest [4 0 R /XYZ null null null] >>");
        auto document = openData(b.build());
        ASSERT_TRUE(document);
        std::vector<std::pair<QString, QVariantMap>> posted;
        // The handler only records what is posted, and the checks follow once the save has
        // returned. It refers to the local list, so that list has to outlive any save made with
        // this handler.
        document->setNotificationHandler(
            [&posted](const QString &name, const QVariantMap &info) { posted.emplace_back(name, info); });
        ASSERT_FALSE(document->currentDataWithImprints(true).isEmpty());
        std::vector<double> percentages;
        int outlineNotices = 0;
        for (const auto &[name, info] : posted) {
            if (name == QLatin1String("KVPDFDocumentSaveProgress"))
                percentages.push_back(info.value(QStringLiteral("Percentage")).toDouble());
            else if (name == QLatin1String("KVPDFDocumentWillSaveOutline"))
                ++outlineNotices;
            else
                ADD_FAILURE() << "unexpected notification " << name.toStdString();
        }
        ASSERT_EQ(percentages.size(), 3u);
        // Each value is the share of pages done before the current one: 0/3, 1/3, 2/3. A listener
        // gets no final 1.0 and has to learn of the end from the save returning.
        EXPECT_DOUBLE_EQ(percentages[0], 0.0);
        EXPECT_DOUBLE_EQ(percentages[1], 1.0 / 3.0);
        EXPECT_DOUBLE_EQ(percentages[2], 2.0 / 3.0);
        EXPECT_EQ(outlineNotices, c.outline ? 1 : 0);
    }
}

// An outline made in a file that had none is written with the open states the listeners give
// it on the notice: an expanded item keeps a positive Count.
TEST_F(KVPDFWriterTest, ANewOutlineIsAnnouncedSoItsOpenStatesAreWritten)
{
    // The file has no Outlines key, so the whole outline comes from the items made below: a
    // chapter for page 1 with one section for page 2.
    auto document = openData(threePages().build());
    ASSERT_TRUE(document);
    const auto pages = document->pages();
    const auto entry = [&](const QString &title, size_t page) {
        auto destination = std::make_shared<KVPDFDestination>();
        destination->setPage(pages[page]);
        destination->setBounds(QRectF(0, 0, 100, 100));
        auto item = KVPDFOutline::outlineWithTitle(title, 0, std::nullopt, destination);
        // The item is handed a bare pointer, which does not keep the document alive, so the
        // document has to outlive it.
        item->setDocument(document.get());
        return item;
    };
    auto chapter = entry(QStringLiteral("Chapter"), 0);
    chapter->addChild(entry(QStringLiteral("Section"), 1));
    document->outlines()->addChild(chapter);
    int notices = 0;
    // The open state is changed from within the save. It reaches the file only if the notice is
    // posted before the outline's Count values are worked out, and that is the order this test
    // holds fast.
    document->setNotificationHandler([&](const QString &name, const QVariantMap &) {
        if (name == QLatin1String("KVPDFDocumentWillSaveOutline")) {
            ++notices;
            chapter->setExpanded(true);
        }
    });
    const QString output = store(QStringLiteral("new-outline.pdf"), document->currentDataWithImprints(true));
    expectCleanCheck(output);
    EXPECT_EQ(notices, 1);
    auto reread = openData(readFile(output));
    ASSERT_TRUE(reread);
    auto outlines = kv_cast<KVPDFObjectDictionary>(reread->rootObject()->resolvedObjectForKey("Outlines"));
    ASSERT_TRUE(outlines);
    auto first = kv_cast<KVPDFObjectDictionary>(outlines->resolvedObjectForKey("First"));
    ASSERT_TRUE(first);
    auto count = kv_cast<KVPDFObjectInteger>(first->resolvedObjectForKey("Count"));
    ASSERT_TRUE(count);
    // By the PDF rules an open item counts its visible descendants as a positive number and a
    // closed one as a negative. The open chapter with its one section gives 1; closed, it would be
    // -1.
    EXPECT_EQ(count->longLongValue(), 1);
}

TEST_F(KVPDFWriterTest, OutlineDestinationsFollowTheirPages)
{
    PdfBuilder b = threePages();
    b.add(1, "<< /Type /Catalog /Pages 2 0 R /Outlines 30 0 R /PageMode /UseOutlines >>");
    b.add(30, "<< /Type /Outlines /First 31 0 R /Last 31 0 R /Count 1 >>");
    // The destination names page object 5, the third page. The three nulls mean that position and
    // zoom stay as they are, so only the page matters here.
    b.add(31, "<< /Title (Third page) /Parent 30 0 R /Dest [5 0 R /XYZ null null null] >>");
    auto document = openData(b.build());
    ASSERT_TRUE(document);
    const auto opened = document->pages();
    // The third page moves to the front and the second is dropped. The outline entry must follow
    // the page object and not its old position, which no longer exists.
    document->setPagesFromArray({opened[2], opened[0]});
    const QString output = store(QStringLiteral("outline.pdf"), document->currentDataWithImprints(true));
    expectCleanCheck(output);
    auto reread = openData(readFile(output));
    ASSERT_TRUE(reread);
    auto outlines = kv_cast<KVPDFObjectDictionary>(reread->rootObject()->resolvedObjectForKey("Outlines"));
    ASSERT_TRUE(outlines);
    auto item = kv_cast<KVPDFObjectDictionary>(outlines->resolvedObjectForKey("First"));
    ASSERT_TRUE(item);
    // The item's Parent must resolve to the outline root that the catalogue names, so the links
    // have to agree in both directions after renumbering.
    EXPECT_EQ(item->resolvedObjectForKey("Parent"), outlines);
    auto dest = kv_cast<KVPDFObjectArray>(item->resolvedObjectForKey("Dest"));
    ASSERT_TRUE(dest);
    EXPECT_EQ(dest->resolvedObjectAtIndex(0), reread->pageAtIndex(0)->pageDictionary()) << "the third page is now the first";
    EXPECT_EQ(reread->rootObject()->nameForKey("PageMode"), QByteArray("UseOutlines"));
}

TEST_F(KVPDFWriterTest, FormFieldsTheEngineDoesNotModelAreKept)
{
    PdfBuilder b = PdfBuilder::withPages(1, "/MediaBox [0 0 612 792] /Annots [5 0 R]");
    b.add(1,
          "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R 6 0 R] /NeedAppearances true /DA (/Helv 0 Tf 0 g) >> >>");
    // Field and widget in one dictionary, reached from the page's Annots as well as from the
    // form's Fields. The rewrite must write it once and send both references to it.
    b.add(5, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Ada) /Rect [10 10 200 40] /P 3 0 R >>");
    // A field with no widget on any page, and one whose kids carry a signature.
    b.add(6, "<< /FT /Sig /T (signature) /Ff 0 /Kids [] >>");
    auto document = openData(b.build());
    ASSERT_TRUE(document);
    const QString output = save(*document, QStringLiteral("form.pdf"));
    expectCleanCheck(output);
    auto reread = openData(readFile(output));
    ASSERT_TRUE(reread);
    EXPECT_TRUE(reread->hasFields());
    auto form = kv_cast<KVPDFObjectDictionary>(reread->rootObject()->resolvedObjectForKey("AcroForm"));
    ASSERT_TRUE(form);
    // Only the presence of the key is checked, as a sign that entries of the form other than
    // Fields are carried over.
    EXPECT_TRUE(form->objectForKey("NeedAppearances"));
    auto fields = kv_cast<KVPDFObjectArray>(form->resolvedObjectForKey("Fields"));
    ASSERT_TRUE(fields);
    ASSERT_EQ(fields->count(), 2u);
    QStringList names;
    for (size_t i = 0; i < fields->count(); ++i) {
        auto field = kv_cast<KVPDFObjectDictionary>(fields->resolvedObjectAtIndex(i));
        ASSERT_TRUE(field);
        names << kv_cast<KVPDFObjectString>(field->resolvedObjectForKey("T"))->stringValue();
    }
    EXPECT_EQ(names, (QStringList{QStringLiteral("name"), QStringLiteral("signature")}));
    // The widget is the same object in Fields and in the page's Annots, and points at its page.
    auto annots = kv_cast<KVPDFObjectArray>(reread->pageAtIndex(0)->pageDictionary()->resolvedObjectForKey("Annots"));
    ASSERT_TRUE(annots);
    // Pointers are compared again: two equal copies of the widget would leave the form and the
    // page with different objects, and a change to one would not reach the other.
    EXPECT_EQ(annots->resolvedObjectAtIndex(0), fields->resolvedObjectAtIndex(0));
    auto widget = kv_cast<KVPDFObjectDictionary>(fields->resolvedObjectAtIndex(0));
    EXPECT_EQ(widget->resolvedObjectForKey("P"), reread->pageAtIndex(0)->pageDictionary());
}

TEST_F(KVPDFWriterTest, ObjectStreamsAndCrossReferenceStreamsBecomeOneClassicTable)
{
    const QString input = store(QStringLiteral("plain.pdf"), withInfo(threePages(), "<< /Title (Packed) >>"));
    const QString packed = path(QStringLiteral("packed.pdf"));
    // qpdf packs the objects into object streams, which also forces a cross-reference stream,
    // since a classic table cannot describe objects inside a stream.
    const ToolResult pack = runTool(QStringLiteral("qpdf"), {QStringLiteral("--object-streams=generate"), input, packed});
    ASSERT_EQ(pack.exitCode, 0) << pack.err.toStdString();
    // Makes sure the input really holds object streams; otherwise the test would pass without
    // trying anything.
    ASSERT_TRUE(readFile(packed).contains("/ObjStm"));
    auto document = openData(readFile(packed));
    ASSERT_TRUE(document);
    const QString output = save(*document, QStringLiteral("unpacked.pdf"));
    expectFullRewriteShape(readFile(output));
    expectCleanCheck(output);
    // The reference is the plain file from before packing, so an error in reading the packed form
    // shows as a difference.
    EXPECT_EQ(pdfinfoBoxes(output), pdfinfoBoxes(input));
    EXPECT_EQ(pdfinfoField(output, QStringLiteral("Title")), QStringLiteral("Packed"));
}

TEST_F(KVPDFWriterTest, UnreachableObjectsAreLeftOut)
{
    PdfBuilder b = PdfBuilder::withPages(1);
    // Three sorts of unused object: 10 is freed by the update, 11 is merely never referred to, and
    // 12 arrives with the update itself. A writer that copied the table instead of following
    // references would keep some of them.
    b.add(10, "(orphan string nobody refers to)");
    b.add(11, "<< /Kind /Orphan >>");
    const QByteArray updated = appendUpdate(b.build(), {{12, "(written later, never used)"}}, {10}, 13);
    auto document = openData(updated);
    ASSERT_TRUE(document);
    const QByteArray file = document->currentDataWithImprints(true);
    expectFullRewriteShape(file);
    EXPECT_FALSE(file.contains("orphan string"));
    EXPECT_FALSE(file.contains("/Orphan"));
    EXPECT_FALSE(file.contains("never used"));
    // Catalogue, page tree, page: three objects.
    EXPECT_TRUE(file.contains("/Size 4"));
}

// A file that opens but holds one object that does not parse: every writer writes that object
// as null (or leaves the key that named it out, which means the same) with a log line, and the
// rest of the file as usual.
TEST_F(KVPDFWriterTest, AnObjectThatDoesNotParseIsWrittenAsNull)
{
    // The x is no hexadecimal digit, so the string fails to parse and the whole object with it.
    // The key Garbage serves as a marker: wherever it shows up in an output, the object was copied
    // unread.
    const QByteArray unreadable = "<< /Garbage [1 <4x> 2] >>";
    // Length 8 counts the seven characters and the first line end; the second one only separates
    // the data from endstream.
    const QByteArray content = "<< /Length 8 >>\nstream\n0 0 m S\n\nendstream";
    struct Case {
        const char *name;
        QByteArray pageKeys;
        QByteArray rootKeys;
        QByteArray info; // the trailer's Info (object 20 holds infoText)
        QByteArray infoText;
        QByteArray written; // in the full rewrite, besides what every case checks
    };
    // For the Contents array [8 0 R 9 0 R] a single plain reference is expected. Only the stream
    // from object 8 is left, so the array goes, and the stream is numbered anew as 5.
    const Case cases[] = {
        {"Info", "", "", "9 0 R", "", ""},
        {"a text of Info", "", "", "20 0 R", "<< /Title 9 0 R /Author (Kept) >>", "/Author (Kept)"},
        {"the page's Contents", "/Contents 9 0 R", "", "", "", ""},
        // Readers skip what is not a stream in Contents; written as null it is an error.
        {"one of the page's Contents", "/Contents [8 0 R 9 0 R]", "", "", "", "/Contents 5 0 R"},
        {"the page's Resources", "/Resources 9 0 R", "", "", "", ""},
        {"a font of the page's Resources", "/Resources << /Font << /F1 9 0 R >> >>", "", "", "", "/Font << >>"},
        {"the page's Rotate", "/Rotate 9 0 R", "", "", "", ""},
        {"the page's Parent", "/Parent 9 0 R", "", "", "", ""},
        {"the page's Annots", "/Annots [9 0 R]", "", "", "", "/Annots [ null ]"},
        {"the catalogue's AcroForm", "", "/AcroForm 9 0 R", "", "", ""},
        {"the form's Fields", "", "/AcroForm << /Fields 9 0 R >>", "", "", "/AcroForm << >>"},
        {"the page tree's inherited Resources", "", "", "", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PdfBuilder b = PdfBuilder::withPages(2, "/MediaBox [0 0 300 300] " + c.pageKeys);
        b.add(1, "<< /Type /Catalog /Pages 2 0 R " + c.rootKeys + " >>");
        // This case changes the page tree, which neither the page keys nor the catalogue keys can
        // reach, so it is picked by its name. The text here and in the row must stay the same, or
        // the case would test an undamaged file.
        if (QByteArrayView(c.name) == "the page tree's inherited Resources")
            b.add(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /Resources 9 0 R >>");
        b.add(8, content);
        b.add(9, unreadable);
        if (!c.infoText.isEmpty())
            b.add(20, c.infoText);
        if (!c.info.isEmpty())
            b.trailerExtra = "/Info " + c.info;
        const QByteArray original = b.build();
        auto document = openData(original);
        ASSERT_TRUE(document);
        // The damage must stay local: the unreadable object may not cost the document any of its
        // pages.
        ASSERT_EQ(document->pageCount(), 2u);

        {
            SCOPED_TRACE("full rewrite");
            // Each block has a log capture of its own, so a message from one writer cannot satisfy
            // the check on another.
            KVPDFLogCapture capture;
            const QString output = save(*document, QStringLiteral("rewrite.pdf"));
            const QByteArray file = readFile(output);
            expectFullRewriteShape(file);
            expectCleanCheck(output);
            EXPECT_EQ(pdfinfoPages(output), 2);
            EXPECT_FALSE(file.contains("/Garbage"));
            EXPECT_TRUE(withoutStreamData(file).contains(c.written));
            EXPECT_TRUE(capture.contains(QStringLiteral("could not be read"))) << capture.messages.join('\n').toStdString();
        }
        {
            SCOPED_TRACE("working copy");
            KVPDFLogCapture capture;
            const QByteArray file = document->currentDataWithImprints(false);
            ASSERT_TRUE(file.startsWith(original));
            // The update's objects leave the file's own object where it is and refer to it no
            // more (the trailer keeps the file's Info as it stands).
            const QByteArray update = file.mid(original.size());
            // Looks only at the part of the update before its trailer, because the trailer may
            // still name object 9 as Info. The blank in front of the 9 keeps a number such as 19
            // from matching.
            EXPECT_FALSE(update.left(update.lastIndexOf("trailer")).contains(" 9 0 R"));
            auto reread = openData(file);
            ASSERT_TRUE(reread);
            EXPECT_EQ(reread->pageCount(), 2u);
        }
        {
            SCOPED_TRACE("refresh");
            KVPDFLogCapture capture;
            // The third way to write, run on the same document after the other two. The marker
            // must be missing here too, though this form does not renumber.
            const QByteArray file = document->changedDocData();
            EXPECT_FALSE(file.contains("/Garbage"));
            // Objects keep their numbers here: what referred to the object refers to a free
            // number, which reads as null (a warning to the peer in Contents, not an error).
            const ToolResult check = qpdfCheck(store(QStringLiteral("refresh.pdf"), file));
            // qpdf's 3 means warnings without errors and is allowed here, unlike in the full
            // rewrite, because a reference to a free number may stay behind.
            EXPECT_TRUE(check.exitCode == 0 || check.exitCode == 3) << check.out.toStdString();
            EXPECT_TRUE(capture.contains(QStringLiteral("could not be read"))) << capture.messages.join('\n').toStdString();
        }
    }
}

TEST_F(KVPDFWriterTest, SavingLeavesTheDocumentAsItWas)
{
    auto document = openData(nestedTree().build());
    ASSERT_TRUE(document);
    // Objects still unread when the document opened are read (and take their parsed place in
    // the table) by the first write; the second must change nothing at all.
    const QByteArray first = document->currentDataWithImprints(true);
    ASSERT_FALSE(first.isEmpty());
    // The pointers only identify the objects in the table. A save that swapped an object for a
    // copy would leave anyone holding the old one with changes that no longer reach the file.
    std::unordered_map<uint64_t, KVPDFObject *> before;
    for (const uint64_t number : document->objectNumbers())
        before[number] = document->objectWithNumber(number).get();
    std::vector<QByteArray> pageTexts;
    for (const auto &page : document->pages())
        pageTexts.push_back(page->pageDictionary()->directObject());
    EXPECT_TRUE(document->currentDataWithImprints(true) == first);
    for (const uint64_t number : document->objectNumbers()) {
        // Numbers that were not there before the second save have nothing to be compared with and
        // are passed over.
        if (before.count(number)) {
            EXPECT_EQ(before[number], document->objectWithNumber(number).get()) << "object " << number << " was replaced";
        }
    }
    for (size_t i = 0; i < document->pageCount(); ++i) {
        EXPECT_EQ(document->pageAtIndex(i)->pageDictionary()->directObject(), pageTexts[i]);
        // The pages keep the numbers they were opened with, not those of the written file. In page
        // order these are 5, 6 and 4, because the intermediate node's two pages come before the
        // root's own.
        EXPECT_EQ(document->pageAtIndex(i)->pageDictionary()->objectNumber(), uint64_t(i == 2 ? 4 : 5 + i));
    }
    EXPECT_TRUE(document->currentDataWithImprints(true) == first);
}

TEST_F(KVPDFWriterTest, MissingFolderFailsWithoutCreatingAnything)
{
    auto document = openData(PdfBuilder::withPages(1).build());
    ASSERT_TRUE(document);
    const QString target = path(QStringLiteral("missing/out.pdf"));
    KVPDFLogCapture capture;
    // The save reports failure through its return value and names the path in the log. It must not
    // create the missing folder to get its way.
    EXPECT_FALSE(document->writeUpdatedDocument(target, {}));
    EXPECT_TRUE(capture.contains(QStringLiteral("Error creating file ") + target));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("missing"))));
}

TEST_F(KVPDFWriterTest, ReadOnlyFolderFailsAndKeepsTheOldFile)
{
    // In this style the child process starts the test program afresh and runs this test again up
    // to EXPECT_EXIT, instead of carrying on from a bare fork, which is unreliable once threads
    // exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Answers the path of the old file in the folder it prepared, or an empty path if the
    // preparation failed.
    const QString target = savechecks::readOnlyFolderWithOldFile(m_dir.path());
    ASSERT_FALSE(target.isEmpty());
    const QString folder = QFileInfo(target).path();
    const QByteArray data = threePages().build();
    // Runs in a child process because rights once given up cannot be taken back. Groups and group
    // id are changed before the user id, since afterwards the right to do so is gone. The child
    // ends with 0 if the save was refused, 1 if the data did not open or the save went through,
    // and 3 if the user could not be changed.
    EXPECT_EXIT(
        {
            // Root ignores permission bits: check as "nobody".
            if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
                std::_Exit(3);
            KVPDFOpenResult result = KVPDFOpenResult(-1);
            auto document = KVPDFDocument::documentWithData(data, &result);
            std::_Exit(result == 0 && !document->writeUpdatedDocument(target, {}) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    EXPECT_EQ(readFile(target), QByteArray("the old file"));
    // Hidden entries are listed too, so a left-over file whose name begins with a dot would also
    // fail the comparison.
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("old.pdf")});
}

// Source and target are the same path, so whatever the save needs from the opened file has to be
// read before the new bytes take its place.
TEST_F(KVPDFWriterTest, SaveOverTheOpenedFileReplacesIt)
{
    const QString target = store(QStringLiteral("same.pdf"), threePages().build());
    KVPDFOpenResult result = KVPDFOpenResult(-1);
    auto document = KVPDFDocument::documentWithContentsOfFile(target, &result);
    ASSERT_EQ(result, 0);
    document->setPagesFromArray({document->pageAtIndex(1)});
    ASSERT_TRUE(document->writeUpdatedDocument(target, {{QStringLiteral("compression"), 2}}));
    expectCleanCheck(target);
    EXPECT_EQ(pdfinfoPages(target), 1);
    // The folder may hold nothing but the saved file, which rules out a forgotten temporary or
    // backup file, hidden ones included.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("same.pdf")});
}

// With false, currentDataWithImprints appends to the opened bytes instead of writing a new file.
// The test checks both halves: the old part is untouched, and the added part describes the current
// pages.
TEST_F(KVPDFWriterTest, WorkingCopyIsAnUpdateOfTheCurrentBytes)
{
    struct Case {
        const char *name;
        std::vector<size_t> order;
        std::vector<int> widths;
    };
    const Case cases[] = {
        {"pages as opened", {0, 1, 2}, {100, 200, 300}},
        {"reordered and shortened", {2, 0}, {300, 100}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray original = withInfo(threePages(), "<< /Title (Working) >>");
        auto document = openData(original);
        ASSERT_TRUE(document);
        const auto opened = document->pages();
        std::vector<std::shared_ptr<KVPDFPage>> pages;
        for (size_t index : c.order)
            pages.push_back(opened[index]);
        document->setPagesFromArray(pages);
        const QByteArray file = document->currentDataWithImprints(false);
        ASSERT_TRUE(file.startsWith(original)) << "the current bytes come first, unchanged";
        const QByteArray update = file.mid(original.size());
        // Prev must name the table of the opened file. It is the only way from the new table to
        // the objects the update does not repeat.
        EXPECT_TRUE(update.contains("/Prev " + QByteArray::number(document->startxref())));
        // All changes belong in one update section, even when the pages were reordered.
        EXPECT_EQ(update.count("startxref"), 1);
        const QString output = store(QStringLiteral("working.pdf"), file);
        expectCleanCheck(output);
        const std::vector<QStringList> boxes = pdfinfoBoxes(output);
        ASSERT_EQ(boxes.size(), c.widths.size());
        for (size_t i = 0; i < boxes.size(); ++i)
            EXPECT_TRUE(boxes[i].contains(QStringLiteral("MediaBox 0.00 0.00 %1.00 500.00").arg(c.widths[i]))) << i;
        // The Info object was not changed, so the title has to be found through the update as it
        // was in the original.
        EXPECT_EQ(pdfinfoField(output, QStringLiteral("Title")), QStringLiteral("Working"));
        // Page dictionaries keep their numbers, so the link on page 1 still reaches page 2.
        auto reread = openData(file);
        ASSERT_TRUE(reread);
        ASSERT_EQ(reread->pageCount(), c.widths.size());
    }
}

TEST_F(KVPDFWriterTest, WorkingCopyWithoutATableToUpdateIsACompleteFile)
{
    // No cross-reference table: the file is read object by object.
    auto document = openData(PdfBuilder::withPages(2).build(0, false));
    ASSERT_TRUE(document);
    // An update needs an older table for its Prev to name. This file has none, so even the call
    // with false must give a file that meets the rules of the full rewrite.
    const QByteArray file = document->currentDataWithImprints(false);
    expectFullRewriteShape(file);
    expectCleanCheck(store(QStringLiteral("walked.pdf"), file));
}

// Encrypted files that open without a password: a save keeps the encryption (readers need
// the same text through the written key), the working copy is the engine's plain copy.
TEST_F(KVPDFWriterTest, EncryptedFilesStayEncryptedAndTheWorkingCopyIsPlain)
{
    // One file for each of three encryption forms: R2 with V1, R3 with V2, and V4 with AES.
    const char *files[] = {"qpdf/enc-R2,V1.pdf", "qpdf/enc-R3,V2.pdf", "qpdf/V4-aes.pdf"};
    for (const char *name : files) {
        SCOPED_TRACE(name);
        const QString input = QDir(corpusDir()).filePath(QString::fromLatin1(name));
        KVPDFOpenResult result = KVPDFOpenResult(-1);
        auto document = KVPDFDocument::documentWithContentsOfFile(input, &result);
        if (!document || result != 0) {
            // Records the failure and goes on, so the remaining files are still checked.
            ADD_FAILURE() << "does not open: " << result;
            continue;
        }
        // The text pdftotext finds in the input is the yardstick for both outputs. If it were
        // empty, the later comparisons would hold for a file with its text lost, hence the check
        // that follows.
        const QString text = QString::fromUtf8(runTool(QStringLiteral("pdftotext"), {input, QStringLiteral("-")}).out);
        ASSERT_FALSE(text.trimmed().isEmpty());

        const QString saved = save(*document, QStringLiteral("encrypted.pdf"));
        expectFullRewriteShape(readFile(saved), document->EOL());
        expectCleanCheck(saved);
        // With this option qpdf ends with 0 for an encrypted file and 2 for one that is not, so
        // the exit code is the answer here and not a sign of an error.
        EXPECT_EQ(runTool(QStringLiteral("qpdf"), {QStringLiteral("--is-encrypted"), saved}).exitCode, 0);
        EXPECT_EQ(QString::fromUtf8(runTool(QStringLiteral("pdftotext"), {saved, QStringLiteral("-")}).out), text);

        const QString working = store(QStringLiteral("working.pdf"), document->currentDataWithImprints(false));
        expectCleanCheck(working);
        EXPECT_EQ(runTool(QStringLiteral("qpdf"), {QStringLiteral("--is-encrypted"), working}).exitCode, 2) << "plain";
        EXPECT_EQ(QString::fromUtf8(runTool(QStringLiteral("pdftotext"), {working, QStringLiteral("-")}).out), text);
    }
}

TEST_F(KVPDFWriterTest, ASaveLeavesWhatTheProgramHasNotReadUnreadAndWritesWhatItChanged)
{
    // Three pages, each with a font whose widths are an object of their own.
    PdfBuilder b = PdfBuilder::withPages(0);
    QByteArray kids;
    for (int i = 0; i < 3; ++i) {
        // With i = 1 this gives page 20, font 21 and widths 22, the last holding 250 and 301. The
        // chain from page to font to widths lets the test change the middle and watch both ends.
        const int page = 10 + 10 * i;
        kids += QByteArray::number(page) + " 0 R ";
        b.add(page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Font << /F1 "
                        + QByteArray::number(page + 1) + " 0 R >> >> >>");
        b.add(page + 1, "<< /Type /Font /Subtype /Type1 /BaseFont /Font" + QByteArray::number(i)
                            + " /FirstChar 32 /LastChar 33 /Widths " + QByteArray::number(page + 2) + " 0 R >>");
        b.add(page + 2, "[ 250 " + QByteArray::number(300 + i) + " ]");
    }
    // Added after the loop because only then are the page numbers for Kids known.
    b.add(2, "<< /Type /Pages /Kids [" + kids + "] /Count 3 >>");
    auto document = openData(b.build());
    ASSERT_TRUE(document);

    // Looks at the entry in the object table without resolving it, since resolving would read the
    // object and change the answer. A reference counts as unread only while it has a place in the
    // file, that is, a location other than 0; a missing entry does not count.
    auto unread = [&](uint64_t number) {
        const KVPDFObjectPtr entry = document->objectWithNumber(number);
        return entry
               && (entry->objectType() == KVPDFObject::TypeUnknown
                   || (entry->objectType() == KVPDFObject::TypeReference && entry->dataRange().location != 0));
    };
    for (uint64_t number : {11, 12, 21, 22, 31, 32})
        ASSERT_TRUE(unread(number)) << number;
    // The program reads and changes the second page's font; the others it never looks at.
    auto font = kv_cast<KVPDFObjectDictionary>(document->resolveObject(21, 0));
    ASSERT_TRUE(font);
    // The change is made in the parsed object, so the writer must take object 21 from memory and
    // the unread ones from the file's bytes.
    font->setObject("BaseFont", KVPDFObjectName::nameWithBytes("Changed"));

    const QByteArray saved = document->currentDataWithImprints(true);
    ASSERT_FALSE(saved.isEmpty());
    // Number 21 is left out because the test itself had it parsed. Its widths, 22, were never
    // asked for and must stay unread although the changed font refers to them.
    for (uint64_t number : {11, 12, 22, 31, 32})
        EXPECT_TRUE(unread(number)) << "object " << number << " stayed parsed after the save";
    const QByteArray plain = withoutStreamData(saved);
    for (const char *text : {"/BaseFont /Font0", "/BaseFont /Changed", "/BaseFont /Font2", "250 300", "250 301", "250 302"})
        EXPECT_TRUE(plain.contains(text)) << text;
    // The old name of the changed font must be gone; finding it would mean the file's bytes were
    // written beside or in place of the changed object.
    EXPECT_FALSE(plain.contains("/Font1"));
    EXPECT_TRUE(document->currentDataWithImprints(true) == saved) << "a second save gives other bytes";

    const QString path = m_dir.filePath(QStringLiteral("unread.pdf"));
    ASSERT_TRUE(writeFile(path, saved));
    expectCleanCheck(path);
}

// Pages are written one after the other, and what an earlier page reaches is written with it:
// a widget of a field whose other widget sits on an earlier page is written before its own
// page is built, and must still get its new appearance and its page.
TEST_F(KVPDFWriterTest, AnnotationsReachedFromAnEarlierPageKeepWhatTheirPageGivesThem)
{
    // Tried with the changed widget on either page. With 1, writing page 3 reaches widget 10, its
    // parent 12 and, through Kids, widget 11 of page 4, before page 4 has its turn.
    for (size_t changed : {0u, 1u}) {
        SCOPED_TRACE(changed);
        PdfBuilder b;
        b.add(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [12 0 R] >> >>");
        b.add(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
        b.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [10 0 R] >>");
        b.add(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [11 0 R] >>");
        b.add(10, "<< /Type /Annot /Subtype /Widget /Rect [10 10 100 30] /Parent 12 0 R /P 3 0 R >>");
        b.add(11, "<< /Type /Annot /Subtype /Widget /Rect [10 10 100 30] /Parent 12 0 R /P 4 0 R >>");
        b.add(12, "<< /FT /Tx /T (name) /Kids [10 0 R 11 0 R] >>");
        auto document = openData(b.build());
        ASSERT_TRUE(document);
        for (size_t i = 0; i < document->pageCount(); ++i)
            ASSERT_EQ(document->pageAtIndex(i)->annotationImprints().size(), 1u);
        // The drawing fills 90 by 20, the size of the widget's Rect: 100 - 10 and 30 - 10. The
        // same size is used for BBox, so nothing is scaled.
        auto normal = KVPDFObjectStream::streamWithData("0 0 1 rg 0 0 90 20 re f");
        normal->dictionary()->setObject("BBox", KVPDFAnnotation::arrayForRect(QRectF(0, 0, 90, 20)));
        auto appearance = std::make_shared<KVPDFObjectDictionary>();
        // A stream must be an indirect object in PDF, so the appearance holds a reference to it
        // and not the stream itself.
        appearance->setObject("N", KVPDFObjectReference::referenceWithObject(normal));
        document->pageAtIndex(changed)->annotationImprints().at(0)->setAppearance(appearance);

        const QByteArray saved = document->currentDataWithImprints(true);
        ASSERT_FALSE(saved.isEmpty());
        auto reopened = openData(saved);
        ASSERT_TRUE(reopened);
        ASSERT_EQ(reopened->pageCount(), 2u);
        for (size_t i = 0; i < 2; ++i) {
            auto widget = reopened->pageAtIndex(i)->annotationImprints().at(0)->annotDict();
            // P is looked up for both widgets, the unchanged one too, since each must name its own
            // page whichever page caused it to be written.
            EXPECT_EQ(reopened->pageForReference(widget->objectForKey("P")), reopened->pageAtIndex(i)) << "page " << i;
            auto ap = kv_cast<KVPDFObjectDictionary>(widget->resolvedObjectForKey("AP"));
            auto stream = ap ? kv_cast<KVPDFObjectStream>(ap->resolvedObjectForKey("N")) : nullptr;
            // Exactly the changed widget may have an appearance. An appearance on the other one
            // would mean the two widgets of the field were mixed up.
            EXPECT_EQ(stream != nullptr, i == changed) << "page " << i;
            if (stream) {
                EXPECT_EQ(stream->decodedData(), QByteArray("0 0 1 rg 0 0 90 20 re f"));
            }
        }
        const QString path = m_dir.filePath(QStringLiteral("field.pdf"));
        ASSERT_TRUE(writeFile(path, saved));
        expectCleanCheck(path);
    }
}

// A duplicated page carries its original's object number; links to the original still lead
// to the original, wherever the duplicate stands.
TEST_F(KVPDFWriterTest, LinksToAPageStayWithItWhenItsDuplicateComesFirst)
{
    PdfBuilder b;
    b.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.add(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
    b.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 111 111] >>");
    b.add(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 222 222] /Annots [11 0 R] >>");
    b.add(11, "<< /Type /Annot /Subtype /Link /Rect [1 1 2 2] /Dest [3 0 R /Fit] >>");
    auto document = openData(b.build());
    ASSERT_TRUE(document);
    // The list is now the copy, the original and the linking page. Searching for object 3 from the
    // front would find the copy first, which is the mistake this order brings out.
    document->insertPage(document->pageAtIndex(0)->copy(), 0);
    auto reopened = openData(document->currentDataWithImprints(true));
    ASSERT_TRUE(reopened);
    ASSERT_EQ(reopened->pageCount(), 3u);
    auto link = kv_cast<KVPDFObjectDictionary>(
        kv_cast<KVPDFObjectArray>(reopened->pageAtIndex(2)->pageDictionary()->resolvedObjectForKey("Annots"))
            ->resolvedObjectAtIndex(0));
    ASSERT_TRUE(link);
    auto dest = kv_cast<KVPDFObjectArray>(link->resolvedObjectForKey("Dest"));
    ASSERT_TRUE(dest);
    // The unresolved reference is passed on purpose, since pageForReference works from it. The
    // link sits on the last page, index 2, and must lead to the original at index 1, not to the
    // copy at 0.
    EXPECT_EQ(reopened->pageForReference(dest->objectAtIndex(0)), reopened->pageAtIndex(1));
}
