// Link annotations: targets, border width and colour as read, the keys setters and copies
// write, and other-file targets resolved without touching the working directory.
#include "KVPDFAnnotationLink.h"
#include "KVPDFDocument.h"
#include "KVPDFObjectArray.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectName.h"
#include "KVPDFObjectString.h"
#include "KVPDFPage.h"
#include "support/OpenedPdf.h"
#include "support/PdfBuilder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {
// Four pages; the first carries the link `annotation` (object 10). Named destinations: "named"
// is a dictionary with D, "plain" an array.
std::shared_ptr<KVPDFDocument> documentWithLink(const QByteArray &annotation)
{
    // The four pages come out as objects 3 to 6, so page index n is object n + 3: /named points at
    // 5 0 R, index 2, and /plain at 4 0 R, index 1. The expected indices in the tests rest on this
    // numbering, so adding objects here must not shift it.
    PdfBuilder b = PdfBuilder::withPages(4);
    b.add(1, "<< /Type /Catalog /Pages 2 0 R /Dests << /named << /D [5 0 R /FitV 40] >> /plain [4 0 R /Fit] >> >>");
    // Object 3 is the first page, given again so that its /Annots names the link under test.
    b.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [10 0 R] >>");
    b.add(10, annotation);
    return openPdf(b.build());
}

// Uses EXPECT, not ASSERT, because ASSERT macros return without a value and so cannot stand in a
// function that returns one. An empty page or an annotation of another class therefore comes back
// as null, which a caller has to check before using it.
std::shared_ptr<KVPDFAnnotationLink> firstLink(KVPDFDocument &document)
{
    auto annotations = document.pageAtIndex(0)->annotationImprints();
    EXPECT_EQ(annotations.size(), 1u);
    return annotations.empty() ? nullptr : std::dynamic_pointer_cast<KVPDFAnnotationLink>(annotations[0]);
}

// Finds the page by pointer identity, not by content, so a link passes only if it hands out the
// document's own page object. A null page, as a link without a target gives, ends up as -1.
int pageIndex(KVPDFDocument &document, const std::shared_ptr<KVPDFPage> &page)
{
    const auto &pages = document.pages();
    auto found = std::find(pages.begin(), pages.end(), page);
    return found == pages.end() ? -1 : int(found - pages.begin());
}
} // namespace

TEST(KVPDFAnnotationLinkTest, ReadsTargetBorderAndColourWithoutWriting)
{
    // Each row puts its keys into a bare link and lists what the getters must return. A target
    // that is present but unusable still makes a page link: in [9 /Fit] index 9 is past the four
    // pages, so the page is null while the fit is still read. A /Launch action, in contrast, reads
    // as no link at all.
    struct Case {
        const char *keys;
        int kind;
        int page; // -1: none
        int fit;
        // The width is the third number of Border. [0 0 2] gives 2, an array too short to hold it
        // gives 1, and no Border at all gives 0.5.
        float border;
        QString uri;
    } cases[] = {
        {"/Border [0 0 2]", KVPDFAnnotationLink::LinkNone, -1, 0, 2.0f, {}},
        {"/Border [0 0]", KVPDFAnnotationLink::LinkNone, -1, 0, 1.0f, {}},
        {"", KVPDFAnnotationLink::LinkNone, -1, 0, 0.5f, {}},
        {"/Dest [3 /Fit]", KVPDFAnnotationLink::LinkPage, 3, KVPDFFitOperands::Fit, 0.5f, {}},
        {"/Dest /named", KVPDFAnnotationLink::LinkPage, 2, KVPDFFitOperands::FitV, 0.5f, {}},
        {"/Dest (plain)", KVPDFAnnotationLink::LinkPage, 1, KVPDFFitOperands::Fit, 0.5f, {}},
        {"/Dest [9 /Fit]", KVPDFAnnotationLink::LinkPage, -1, KVPDFFitOperands::Fit, 0.5f, {}},
        {"/Dest null", KVPDFAnnotationLink::LinkPage, -1, 0, 0.5f, {}},
        {"/Dest 7", KVPDFAnnotationLink::LinkPage, -1, 0, 0.5f, {}},
        {"/A << /S /GoTo /D [6 0 R /FitBH 10] >>", KVPDFAnnotationLink::LinkPage, 3, KVPDFFitOperands::FitBH, 0.5f, {}},
        {"/A << /S /URI /URI (http://ex ample.org/a\\000b c) >>", KVPDFAnnotationLink::LinkURI, -1, 0, 0.5f,
         QStringLiteral("http://example.org/abc")},
        {"/A << /S /Launch /F (run.sh) >>", KVPDFAnnotationLink::LinkNone, -1, 0, 0.5f, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.keys);
        auto document = documentWithLink(QByteArray("<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] ") + c.keys + " >>");
        auto link = firstLink(*document);
        ASSERT_TRUE(link);
        EXPECT_EQ(link->linkType(), c.kind);
        EXPECT_EQ(pageIndex(*document, link->destinationPage()), c.page);
        EXPECT_EQ(link->fitStyle(), c.fit);
        EXPECT_FLOAT_EQ(link->borderWidth(), c.border);
        EXPECT_EQ(link->destinationText(), c.uri);
        EXPECT_EQ(link->color(), KVPDFAnnotationLink::defaultLinkColor());
        // The getters above have already run, so a C or Border stored as a side effect of reading
        // would show up here.
        EXPECT_FALSE(link->annotDict()->objectForKey("C"));
        // Border must be present exactly when the row's own keys spell it. The 0.5 reported for
        // the other rows is thus a value made up on reading, not one put into the dictionary.
        EXPECT_EQ(link->annotDict()->objectForKey("Border") != nullptr, QByteArray(c.keys).contains("Border"));
    }
    // The counterpart to the rows above, none of which has a C: here the colour has to come from
    // the key.
    auto black = firstLink(*documentWithLink("<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /C [0 0 0] >>"));
    EXPECT_EQ(black->color(), KVColor::rgb(0, 0, 0));
}

TEST(KVPDFAnnotationLinkTest, SettersWriteTheirKeys)
{
    // Starts as a URI link so that each change of target has an old key to remove. A and Dest must
    // not stand side by side, or the link would have two targets.
    auto document = documentWithLink("<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /A << /S /URI /URI (http://a.org) >> >>");
    auto link = firstLink(*document);
    link->setDestinationPage(document->pageAtIndex(2));
    EXPECT_FALSE(link->annotDict()->objectForKey("A"));
    // Read without resolving, so the array itself has to sit in the annotation and not behind a
    // reference.
    auto dest = kv_cast<KVPDFObjectArray>(link->annotDict()->objectForKey("Dest"));
    ASSERT_TRUE(dest);
    EXPECT_EQ(dest->count(), 2u);
    // The first element is a reference to the page object, not a page number, so it is looked up
    // through the document before comparing.
    EXPECT_EQ(document->pageForReference(dest->objectAtIndex(0)), document->pageAtIndex(2));

    link->setDestinationURL(QStringLiteral("http://b.org"));
    EXPECT_FALSE(link->annotDict()->objectForKey("Dest"));
    // Resolved first, so this holds whether the action is stored in place or as an object of its
    // own.
    auto action = kv_cast<KVPDFObjectDictionary>(link->annotDict()->resolvedObjectForKey("A"));
    ASSERT_TRUE(action);
    EXPECT_EQ(kv_cast<KVPDFObjectString>(action->objectForKey("URI"))->stringValue(), QStringLiteral("http://b.org"));

    link->setBorderWidth(3);
    link->setColor(KVColor::rgb(1, 0, 0));
    // Index 2 is the width; the two entries before it are the corner radii.
    EXPECT_EQ(kv_cast<KVPDFObjectArray>(link->annotDict()->objectForKey("Border"))->resolvedObjectAtIndex(2)->realValue(), 3.0f);
    EXPECT_EQ(kv_cast<KVPDFObjectArray>(link->annotDict()->objectForKey("C"))->count(), 3u);

    // The bracket of the IPv6 host is not closed, so this is no valid URL. The link is still made
    // as a URI link, with an empty string as its address.
    auto bad = KVPDFAnnotationLink::linkWithRect(QRectF(0, 0, 5, 5), QStringLiteral("http://[::1"), document->pageAtIndex(0).get());
    auto badAction = kv_cast<KVPDFObjectDictionary>(bad->annotDict()->objectForKey("A"));
    EXPECT_EQ(kv_cast<KVPDFObjectString>(badAction->objectForKey("URI"))->stringValue(), QString());
    EXPECT_EQ(bad->linkType(), KVPDFAnnotationLink::LinkURI);
}

TEST(KVPDFAnnotationLinkTest, CopiedPageLinkKeepsItsFitAndOperandsAndWritesNoBorderItDidNotHave)
{
    // /XYZ takes left, top and zoom, and null means that the viewer keeps its current value. With
    // the page and the name that makes five elements, of which only the top, 500, is a number.
    auto document = documentWithLink("<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /Dest [5 0 R /XYZ null 500 null] >>");
    auto link = firstLink(*document);
    auto copy = std::dynamic_pointer_cast<KVPDFAnnotationLink>(link->copy());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->linkType(), KVPDFAnnotationLink::LinkPage);
    EXPECT_EQ(copy->destinationPage(), document->pageAtIndex(2));
    auto dest = kv_cast<KVPDFObjectArray>(copy->annotDict()->objectForKey("Dest"));
    ASSERT_TRUE(dest);
    // ASSERT, since the lines below index up to element 4.
    ASSERT_EQ(dest->count(), 5u);
    EXPECT_EQ(kv_cast<KVPDFObjectName>(dest->objectAtIndex(1))->bytes(), QByteArray("XYZ"));
    // The nulls have to survive as objects in their places. If the copy left them out, 500 would
    // move from top to left.
    EXPECT_EQ(dest->objectAtIndex(2)->objectType(), KVPDFObject::TypeNull);
    EXPECT_EQ(dest->objectAtIndex(3)->realValue(), 500.0f);
    EXPECT_EQ(dest->objectAtIndex(4)->objectType(), KVPDFObject::TypeNull);
    EXPECT_FALSE(copy->annotDict()->objectForKey("Border"));
    EXPECT_FALSE(copy->annotDict()->objectForKey("C"));

    // A page copy leaves page links out, whatever spelling their target has.
    auto page = document->pageAtIndex(0)->copy();
    EXPECT_TRUE(page->annotationImprints().empty());
}

TEST(KVPDFAnnotationLinkTest, OtherFileLinkResolvesAgainstTheDocumentsFolderWithoutChangingDirectory)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The file goes one folder down so that ../other.pdf has somewhere to lead: from docs back to
    // the temporary folder itself.
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("docs")));
    PdfBuilder b = PdfBuilder::withPages(1, "/MediaBox [0 0 612 792] /Annots [10 0 R]");
    // /D names its page by number, as the target page is not an object of this file.
    b.add(10, "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /A << /S /GoToR /F (../other.pdf) /D [0 /Fit] >> >>");
    const QString path = dir.filePath(QStringLiteral("docs/file.pdf"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(b.build());
    file.close();

    char before[4096];
    ASSERT_TRUE(getcwd(before, sizeof before));
    // Given a value before the call so that the check below does not read an uninitialised result.
    KVPDFOpenResult result = KVPDFOpenResult(-1);
    auto document = KVPDFDocument::documentWithContentsOfFile(path, &result);
    ASSERT_EQ(result, KVPDFOpenOK);
    auto link = firstLink(*document);
    char after[4096];
    // Taken after the document was opened and its annotations were loaded, so a directory change
    // left behind by either step fails the comparison.
    ASSERT_TRUE(getcwd(after, sizeof after));
    EXPECT_STREQ(before, after);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->linkType(), KVPDFAnnotationLink::LinkFile);
    // other.pdf is not created anywhere in this test, so the path has to be worked out from the
    // text alone. It goes from docs/../other.pdf to other.pdf beside docs, and cleanPath puts the
    // expected side in the same form.
    EXPECT_EQ(QUrl(link->destinationText()).toLocalFile(), QDir::cleanPath(dir.filePath(QStringLiteral("other.pdf"))));
}

TEST(KVPDFAnnotationLinkTest, FileBorderIsWhatTheKeysSay)
{
    // Expected result of fileBorder(), which differs from borderWidth(): without Border or BS it
    // reports a width of 1, where borderWidth() reports 0.5.
    struct Case {
        const char *keys;
        double width;
        // Empty means a solid line. A dashed BS without its own D array gets {3}, and [4 1 2] is
        // kept as it stands although its length is odd. [0 0] and [2 -1] are refused as a whole,
        // not repaired number by number.
        std::vector<double> dashes;
        bool underline;
        // Whether a colour is there at all, not which one it is. Of all the rows only the empty C
        // array gives none.
        bool coloured;
    };
    const Case cases[] = {
        // No Border and no BS: 1 wide; no C: black; an empty C: nothing.
        {"", 1, {}, false, true},
        {"/C [1 0 0]", 1, {}, false, true},
        {"/Border [0 0 2] /C [0 0 1]", 2, {}, false, true},
        {"/Border [0 0 2]", 2, {}, false, true},
        {"/Border [0 0 2] /C []", 2, {}, false, false},
        {"/Border [0 0 0] /C [0]", 0, {}, false, true},
        {"/Border [0 0 1 [3 2]] /C [0]", 1, {3, 2}, false, true},
        {"/Border [0 0] /C [0]", 1, {}, false, true},
        // BS wins over Border; without W it is 1 wide.
        {"/Border [0 0 5] /BS << /W 3 >> /C [0 1 0]", 3, {}, false, true},
        {"/BS << /S /D >> /C [0 1 0]", 1, {3}, false, true},
        {"/BS << /S /D /W 2 /D [4 1 2] >> /C [0 1 0]", 2, {4, 1, 2}, false, true},
        {"/BS << /S /U /W 1.5 >> /C [0 0 0 1]", 1.5, {}, true, true},
        // Bad numbers: a negative width draws nothing, bad dashes draw solid.
        {"/Border [0 0 -4] /C [0]", 0, {}, false, true},
        {"/Border [0 0 1 [0 0]] /C [0]", 1, {}, false, true},
        {"/BS << /S /D /D [2 -1] >> /C [0]", 1, {}, false, true},
        {"/BS 7 /Border [0 0 2] /C [0]", 2, {}, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.keys);
        auto document = documentWithLink(QByteArray("<< /Type /Annot /Subtype /Link /Rect [10 10 110 40] ") + c.keys + " >>");
        auto link = firstLink(*document);
        ASSERT_TRUE(link);
        // In the row with /BS 7 the value is no dictionary, so it does not count as a BS and the
        // width 2 comes from Border.
        const KVPDFAnnotationLink::FileBorder border = link->fileBorder();
        EXPECT_DOUBLE_EQ(border.width, c.width);
        EXPECT_EQ(border.dashes, c.dashes);
        EXPECT_EQ(border.underline, c.underline);
        EXPECT_EQ(border.color.has_value(), c.coloured);
    }
}
