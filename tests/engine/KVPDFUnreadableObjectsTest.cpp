// What a page needs and cannot be read, as a save warns of it: the damaged fixtures of
// tests/data/unreadable (made by make-fixtures.py there), smaller cases built here for the kinds
// the fixtures leave out and for what must not warn, the writer dropping exactly what the query
// names, and every corpus file.
#include "KVPDFDocument.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFPage.h"
#include "KVPDFUnreadableObjects.h"
#include "support/CorpusManifest.h"
#include "support/FolivoTestPaths.h"
#include "support/OpenedPdf.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>

#include <gtest/gtest.h>

#include <zlib.h>

namespace unreadableobjectstest {

// "page N: what" per object, pages from 1, in the query's order.
QStringList described(const std::vector<KVPDFUnreadableObject> &found)
{
    QStringList lines;
    for (const KVPDFUnreadableObject &object : found)
        lines << QStringLiteral("page %1: %2").arg(object.pageIndex + 1).arg(object.what());
    return lines;
}

QByteArray fixture(const char *name)
{
    QFile file(FOLIVO_TEST_DATA + QStringLiteral("/unreadable/") + QString::fromLatin1(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

QByteArray stream(const QByteArray &keys, const QByteArray &stored)
{
    return "<< /Length " + QByteArray::number(stored.size()) + " " + keys + " >>\nstream\n" + stored + "\nendstream";
}

QByteArray deflated(const QByteArray &data)
{
    uLongf length = compressBound(uLong(data.size()));
    QByteArray out(qsizetype(length), '\0');
    compress(reinterpret_cast<Bytef *>(out.data()), &length, reinterpret_cast<const Bytef *>(data.constData()), uLong(data.size()));
    out.resize(qsizetype(length));
    return out;
}

const QByteArray kImage = "/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8";

// One page drawing what `content` draws, with `resources` and the objects numbered from 10.
QByteArray onePage(const QByteArray &content, const QByteArray &resources, const std::map<int, QByteArray> &objects,
                   const QByteArray &pageKeys = {})
{
    PdfBuilder builder = PdfBuilder::withPages(
        1, "/MediaBox [0 0 200 200] /Contents 9 0 R /Resources << " + resources + " >> " + pageKeys);
    builder.add(9, stream("", content));
    for (const auto &[number, text] : objects)
        builder.add(number, text);
    return builder.build();
}

struct Row {
    const char *name;
    QByteArray file;
    QStringList expected;
};

std::vector<Row> rows()
{
    const QByteArray grey = deflated(QByteArray(4, char(0x80)));
    return {
        // The three damages of an image the user reports, on page 2 of a two-page file.
        {"image missing from the file", fixture("image-missing.pdf"), {"page 2: image or form Im1"}},
        {"image that does not parse", fixture("image-garbage.pdf"), {"page 2: image or form Im1"}},
        {"image whose data does not decode", fixture("image-undecodable.pdf"), {"page 2: image Im1"}},
        {"content stream missing", fixture("content-missing.pdf"), {"page 2: content stream"}},
        {"font that does not parse", fixture("font-garbage.pdf"), {"page 1: font F1"}},
        {"image a form draws", fixture("form-image-missing.pdf"), {"page 2: image or form Im1 in form Fm0"}},
        // Page 1 shares the resources naming the missing Im1 but never draws it.
        {"shared resources, drawn on one page", fixture("shared-unused.pdf"), {"page 2: image or form Im1"}},
        {"free entry", onePage("/Im1 Do", "/XObject << /Im1 10 0 R >>", {}), {"page 1: image or form Im1"}},
        {"Contents entry that is no stream",
         PdfBuilder::withPages(1, "/MediaBox [0 0 200 200] /Contents [9 0 R 10 0 R]")
             .add(9, stream("", "0 g"))
             .add(10, "<< /Not /AStream >>")
             .build(),
         {"page 1: content stream"}},
        {"font file that does not decode",
         onePage("BT /F1 12 Tf (x) Tj ET", "/Font << /F1 10 0 R >>",
                 {{10, "<< /Type /Font /Subtype /TrueType /BaseFont /X /FontDescriptor 11 0 R >>"},
                  {11, "<< /Type /FontDescriptor /FontName /X /FontFile2 12 0 R >>"},
                  {12, stream("/Filter /FlateDecode", "not deflated")}}),
         {"page 1: font F1"}},
        {"graphics state missing", onePage("/GS1 gs", "/ExtGState << /GS1 10 0 R >>", {}), {"page 1: graphics state GS1"}},
        {"the whole XObject dictionary missing", onePage("/Im1 Do", "/XObject 10 0 R", {}), {"page 1: images and forms"}},
        {"appearance stream missing",
         onePage("0 g", "", {{10, "<< /Type /Annot /Subtype /Square /Rect [0 0 50 50] /AP << /N 11 0 R >> >>"}},
                 "/Annots [10 0 R]"),
         {"page 1: appearance of annotation 1"}},
        // What must not warn.
        {"sound image", onePage("/Im1 Do", "/XObject << /Im1 10 0 R >>", {{10, stream(kImage + " /Filter /FlateDecode", grey)}}),
         {}},
        {"named but never drawn", onePage("0 g", "/XObject << /Im1 10 0 R >>", {}), {}},
        // The page shows the part that decodes, and the saved copy keeps the same bytes.
        {"data cut short", onePage("/Im1 Do", "/XObject << /Im1 10 0 R >>",
                                   {{10, stream(kImage + " /Filter /FlateDecode", grey.left(grey.size() - 3))}}),
         {}},
        // Image codecs are not decoded to tell; nor are filters the engine does not know.
        {"DCT data", onePage("/Im1 Do", "/XObject << /Im1 10 0 R >>", {{10, stream(kImage + " /Filter /DCTDecode", "noise")}}),
         {}},
        {"unknown filter", onePage("/Im1 Do", "/XObject << /Im1 10 0 R >>", {{10, stream(kImage + " /Filter /Crypt", "x")}}),
         {}},
        {"no Contents at all", PdfBuilder::withPages(1, "/MediaBox [0 0 200 200] /Contents null").build(), {}},
    };
}

TEST(KVPDFUnreadableObjectsTest, EachPageNamesWhatItNeedsAndCannotRead)
{
    for (const Row &row : rows()) {
        SCOPED_TRACE(row.name);
        std::shared_ptr<KVPDFDocument> document = openPdf(row.file);
        ASSERT_TRUE(document);
        EXPECT_EQ(described(kvpdf::unreadablePageObjects(*document)), row.expected);
    }
}

// Asked one page at a time the answer is the same, and asking leaves nothing parsed that the
// document had not read before.
TEST(KVPDFUnreadableObjectsTest, OnePageAtATimeLeavesTheDocumentAsItWas)
{
    std::shared_ptr<KVPDFDocument> document = openPdf(fixture("form-image-missing.pdf"));
    ASSERT_TRUE(document);
    const std::shared_ptr<KVPDFPage> page = document->pageAtIndex(1);
    ASSERT_TRUE(page);
    EXPECT_TRUE(kvpdf::unreadablePageObjects(*document, *document->pageAtIndex(0), 0).empty());
    for (const uint64_t number : {7, 9})
        EXPECT_TRUE(document->isUnread(number)) << number;
    EXPECT_EQ(described(kvpdf::unreadablePageObjects(*document, *page, 1)), QStringList{"page 2: image or form Im1 in form Fm0"});
}

// What the query names is what a save cannot keep: saved, the image's entry is gone (the writer
// put null in its place), and the saved file warns no more. Undecodable data is written as it
// is, so that file still warns.
TEST(KVPDFUnreadableObjectsTest, TheSaveDropsWhatTheQueryNames)
{
    for (const char *name : {"image-missing.pdf", "image-garbage.pdf", "image-undecodable.pdf"}) {
        SCOPED_TRACE(name);
        std::shared_ptr<KVPDFDocument> document = openPdf(fixture(name));
        ASSERT_TRUE(document);
        const QByteArray saved = document->currentDataWithImprints(true, 0);
        ASSERT_FALSE(saved.isEmpty());
        std::shared_ptr<KVPDFDocument> reread = openPdf(saved);
        ASSERT_TRUE(reread);
        const std::shared_ptr<KVPDFPage> page = reread->pageAtIndex(1);
        ASSERT_TRUE(page && page->resources());
        auto xobjects = kv_cast<KVPDFObjectDictionary>(page->resources()->resolvedObjectForKey("XObject"));
        const bool undecodable = QByteArrayView(name) == "image-undecodable.pdf";
        EXPECT_EQ(xobjects && xobjects->objectForKey("Im1") != nullptr, undecodable);
        EXPECT_EQ(kvpdf::unreadablePageObjects(*reread).empty(), !undecodable);
    }
}

// No file of the corpus gets a warning: those broken on purpose are broken in their structure
// (tables, trailers, streams' lengths), which the open mends, not in objects their pages need.
TEST(KVPDFUnreadableObjectsCorpusTest, NoCorpusFileWarns)
{
    for (const CorpusManifestEntry &entry : readCorpusManifest()) {
        SCOPED_TRACE(entry.file.toStdString());
        QFile file(QDir(corpusDir()).filePath(entry.file));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        KVPDFOpenResult result = KVPDFOpenResult(-1);
        std::shared_ptr<KVPDFDocument> document = KVPDFDocument::documentWithData(file.readAll(), &result);
        if (result == KVPDFOpenNeedsPassword && document && document->validatePassword(entry.password) == KVPDFPasswordResult::Accepted)
            result = KVPDFOpenOK;
        // Files the engine does not open (unsupported security, no pages) have nothing to save.
        if (!document || result != KVPDFOpenOK)
            continue;
        EXPECT_EQ(described(kvpdf::unreadablePageObjects(*document)), QStringList());
    }
}
} // namespace unreadableobjectstest
