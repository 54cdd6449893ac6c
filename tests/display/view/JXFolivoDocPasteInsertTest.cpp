// Paste when the clipboard's marker is not this instance's current copy: the standard formats
// decide, read through the view's insertion (insertFromPasteboard).
#include "JXDisplayTestSupport.h"
#include "JXFolivoCopyBuffer.h"
#include "JXFolivoDocDisplay.h"
#include "JXFolivoDocScrollingView.h"
#include "JXFolivoDocument.h"
#include "JXFolivoImprint.h"
#include "JXFolivoPage.h"
#include "JXFolivoPasteboardTypes.h"
#include "JXFolivoTextImprint.h"
#include "KVBitmap.h"
#include "KVImageRep.h"
#include "KVLocalizedStrings.h"
#include "KVPDFDocument.h"
#include "KVPDFPage.h"
#include "KVPDFServices.h"
#include "KVRTF.h"
#include "KVUndoManager.h"
#include "support/ImagerServices.h"
#include "support/KVPDFSaveChecks.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>
#include <QUuid>

#include <gtest/gtest.h>

using namespace savechecks;
namespace types = JXFolivoPasteboardTypes;

namespace {

// A marker as another running instance writes it.
QByteArray foreignMarker()
{
    // The marker is read from the shared buffer at the time of the call, so a test fills the
    // buffer first. Replacing this instance's ID with a new UUID leaves the rest of the bytes as
    // they were, so the ID alone makes the marker foreign.
    QByteArray marker = JXFolivoCopyBuffer::shared().markerData();
    return marker.replace(JXFolivoCopyBuffer::instanceID(), QUuid::createUuid().toByteArray(QUuid::WithoutBraces));
}

// The clipboard and the copy buffer are shared by the whole process, so what one test leaves there
// would decide what the next one pastes. That is why the clipboard is emptied on both sides of
// each test.
class JXFolivoDocPasteInsertTest : public testing::Test {
protected:
    void SetUp() override
    {
        resetViewDefaults();
        QGuiApplication::clipboard()->clear();
    }
    void TearDown() override
    {
        QGuiApplication::clipboard()->clear();
        JXFolivoCopyBuffer::shared().clear();
        resetViewDefaults();
    }
    // As a member, the installer is built before SetUp and destroyed after TearDown, so the
    // services stay installed while a test body and its cleanup run.
    KVPDFServices::Installer m_services{imagerServices()};
};

} // namespace

TEST_F(JXFolivoDocPasteInsertTest, AnotherInstancesCopyPastesTheOfferedPDFNotThisBuffer)
{
    // What the other instance offers: its objects' PDF, rendered as this program renders it.
    auto other = documentWithImprints(1, {});
    QTextDocument text;
    QTextCursor(&text).insertText(QStringLiteral("From the other instance"));
    auto box = JXFolivoTextImprint::imprintWithTextStorage(text, other->pages()[0].get());
    box->setRectControlPointsOrigin(QPointF(100, 500), QPointF(300, 540), 0);
    other->pages()[0]->insertImprint(box, 0);
    // The shared buffer stands in for the other instance here, since it is what turns objects into
    // PDF data. The bytes have to be taken now, because the buffer is filled again below.
    JXFolivoCopyBuffer::shared().setImprints(other, {box->copy()});
    const QByteArray offered = JXFolivoCopyBuffer::shared().dataForType(types::pdf());
    ASSERT_FALSE(offered.isEmpty());
    // This instance's own buffer holds something else.
    auto here = documentWithImprints(1, {});
    auto view = showAtZoomOne(here, {700, 800});
    JXFolivoDocDisplay &display = *view->docDisplay();
    // Two copies, where the offered PDF has one object, let the count tell the paths apart: two
    // imprints on the page would mean the paste had read this buffer in spite of the foreign
    // marker.
    JXFolivoCopyBuffer::shared().setImprints(here, {box->copy(), box->copy()});

    // The clipboard takes ownership of the data in setMimeData, so it is made with new and not
    // deleted here.
    auto *data = new QMimeData;
    data->setData(types::pdf(), offered);
    data->setData(types::imprints(), foreignMarker());
    QGuiApplication::clipboard()->setMimeData(data);
    display.paste(QStringLiteral("Paste"));
    JXFolivoPage &page = *here->pages()[0];
    ASSERT_EQ(page.imprints().size(), 1u) << "one object of the offered PDF, not this buffer's two";
    EXPECT_EQ(display.undoManager().undoActionName(), KVLocalizedString(QStringLiteral("FolivoMenuPaste")));

    QTemporaryDir dir;
    const QString saved = dir.filePath(QStringLiteral("pasted.pdf"));
    QString error;
    ASSERT_TRUE(here->writeToURL(saved, JXFolivoDocument::pdfTypeName(), &error, false)) << error.toStdString();
    EXPECT_EQ(qpdfCheck(saved).exitCode, 0);
    // If the list is empty, value(0) gives an empty string, so the check fails instead of reading
    // out of range. Finding the words also shows that the pasted object was saved as text and not
    // only as a picture of it.
    EXPECT_TRUE(pdftotextPages(saved).value(0).contains(QStringLiteral("From the other instance")));
}

TEST_F(JXFolivoDocPasteInsertTest, AfterATextCopyTheRTFMakesATextBox)
{
    auto document = documentWithImprints(1, {});
    auto view = showAtZoomOne(document, {700, 800});
    JXFolivoDocDisplay &display = *view->docDisplay();
    QTextDocument text;
    QTextCursor(&text).insertText(QStringLiteral("Copied text"));
    // A text copy empties the buffer and declares no marker.
    JXFolivoCopyBuffer::shared().clear();
    auto *data = new QMimeData;
    data->setData(types::rtf(), kvrtf::write(text));
    data->setData(types::string(), QByteArrayLiteral("Copied text"));
    QGuiApplication::clipboard()->setMimeData(data);
    display.paste(QStringLiteral("Paste"));
    JXFolivoPage &page = *document->pages()[0];
    ASSERT_EQ(page.imprints().size(), 1u);
    // The cast gives null for any other kind of imprint, so the assertion below has to come before
    // the text is read.
    auto *box = dynamic_cast<JXFolivoTextImprint *>(page.imprints()[0].get());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->textStorage().toPlainText(), QStringLiteral("Copied text"));
}

TEST_F(JXFolivoDocPasteInsertTest, APastedCmykTiffShowsItsColoursInRgb)
{
    // Left half red, right half blue, in ink: taken as they are, the samples would show other
    // colours. Pasted, the picture is RGB whichever of the reader and the colour adjustment
    // turns it.
    KVBitmap cmyk(8, 4, KVBitmap::ColorModel::CMYK, false);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) {
            // The order is cyan, magenta, yellow, black. Columns 0 to 3 get 0, 255, 255, 0, and
            // magenta with yellow makes red; columns 4 to 7 get 255, 255, 0, 0, and cyan with
            // magenta makes blue.
            const uint8_t ink[4] = {uint8_t(x < 4 ? 0 : 255), uint8_t(x < 4 ? 255 : 255), uint8_t(x < 4 ? 255 : 0), 0};
            // Rows are stepped by bytesPerRow, not by 8 * 4, so the pixels land correctly even if
            // rows are padded.
            std::copy(ink, ink + 4, cmyk.mutableBits() + y * cmyk.bytesPerRow() + x * 4);
        }
    const QByteArray tiff = KVBitmapTIFFData(cmyk);
    ASSERT_FALSE(tiff.isEmpty());

    auto document = documentWithImprints(1, {});
    auto view = showAtZoomOne(document, {700, 800});
    JXFolivoCopyBuffer::shared().clear();
    auto *data = new QMimeData;
    data->setData(types::tiff(), tiff);
    QGuiApplication::clipboard()->setMimeData(data);
    view->docDisplay()->paste(QStringLiteral("Paste"));

    JXFolivoPage &page = *document->pages()[0];
    ASSERT_EQ(page.imprints().size(), 1u);
    const KVImageRep *rep = page.imprints()[0]->computeImageRepRGB();
    ASSERT_NE(rep, nullptr);
    const KVBitmap &bitmap = rep->bitmap();
    // The columns sampled below only mean something if the picture kept its width of 8.
    ASSERT_EQ(bitmap.width(), 8);
    EXPECT_EQ(bitmap.colorModel(), KVBitmap::ColorModel::RGB);
    // Columns 1 and 6 lie well inside the two halves, away from the edge between columns 3 and 4.
    const struct {
        int x;
        int r, g, b;
    } expected[] = {{1, 255, 0, 0}, {6, 0, 0, 255}};
    for (const auto &e : expected) {
        SCOPED_TRACE(e.x);
        const QImage image = bitmap.toQImage();
        const QColor colour = image.pixelColor(e.x, 2);
        // The margin of 8 leaves room for rounding in the conversion: a full channel passes from
        // 247 up, an empty one up to 8.
        EXPECT_NEAR(colour.red(), e.r, 8);
        EXPECT_NEAR(colour.green(), e.g, 8);
        EXPECT_NEAR(colour.blue(), e.b, 8);
        EXPECT_EQ(colour.alpha(), 255);
    }
}

// Pasted PDF pages, a blank page and a picture's page come in as the document's own: nothing
// they were read from stays held, and they stay whole through delete, undo and redo.
TEST_F(JXFolivoDocPasteInsertTest, InsertedPagesAreTheDocumentsOwnAndHoldNothingElse)
{
    PdfBuilder builder;
    builder.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    builder.add(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
    // Page i is object 3 + i and its content is object 5 + i, so the pages are 3 and 4, as Kids
    // lists them, with contents 5 and 6. Both use the font in object 10.
    for (int i = 0; i < 2; ++i) {
        const QByteArray text = i == 0 ? "Pasted one" : "Pasted two";
        const QByteArray content = "BT /F1 24 Tf 72 700 Td (" + text + ") Tj ET";
        builder.add(3 + i, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 10 0 R >> >> "
                           "/Contents "
                               + QByteArray::number(5 + i) + " 0 R >>");
        // Length has to be the exact byte count of the content, 41 for the first page; the line
        // break before endstream is not part of it.
        builder.add(5 + i, "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream");
    }
    builder.add(10, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");

    auto document = documentWithImprints(1, {});
    auto view = showAtZoomOne(document, {700, 800});
    JXFolivoDocDisplay &display = *view->docDisplay();
    // This data is handed straight to the view and never to the clipboard, so it can live on the
    // stack.
    QMimeData pdf;
    pdf.setData(types::pdf(), builder.build());
    ASSERT_TRUE(display.insertFromPasteboard(&pdf));
    // The page in view is moved before each further insertion so that the two pasted pages stay
    // together at indexes 1 and 2, where the texts are looked for at the end.
    display.flipStartingPageInViewTo(2);
    display.insertBlankPage(QStringLiteral("Insert Blank Page"));
    KVBitmap picture(10, 10, KVBitmap::ColorModel::Gray, false);
    display.flipStartingPageInViewTo(3);
    ASSERT_TRUE(display.addImageRep(KVImageRep(picture), true, QString()));
    // One page to begin with, two pasted, one blank and one from the picture.
    ASSERT_EQ(document->pageCount(), 5u);

    // The document is captured by reference, so each call examines the pages as they are at that
    // moment.
    const auto ownAll = [&document] {
        for (const auto &page : document->pages())
            if (page->pdfPage()->document() != document->pdfDocument().get() || page->pdfPage()->heldDocument())
                return false;
        return document->extraDocuments().empty();
    };
    EXPECT_TRUE(ownAll());

    // Delete all but the first page, then undo and redo that, and undo again; each event's
    // steps are one group.
    QCoreApplication::processEvents();
    display.setPages({document->pages()[0]}, std::vector<long>{0});
    QCoreApplication::processEvents();
    display.undoManager().undo();
    ASSERT_EQ(document->pageCount(), 5u);
    display.undoManager().redo();
    ASSERT_EQ(document->pageCount(), 1u);
    display.undoManager().undo();
    ASSERT_EQ(document->pageCount(), 5u);
    // Checked again because the pages have now been out of the document and back twice.
    EXPECT_TRUE(ownAll());

    QTemporaryDir dir;
    const QString saved = dir.filePath(QStringLiteral("inserted.pdf"));
    QString error;
    ASSERT_TRUE(document->writeToURL(saved, JXFolivoDocument::pdfTypeName(), &error, false)) << error.toStdString();
    EXPECT_EQ(qpdfCheck(saved).exitCode, 0);
    const QStringList texts = pdftotextPages(saved);
    // The size is asserted before indexing; the blank page and the picture's page count as entries
    // too.
    ASSERT_EQ(texts.size(), 5);
    EXPECT_TRUE(texts[1].contains(QStringLiteral("Pasted one")));
    EXPECT_TRUE(texts[2].contains(QStringLiteral("Pasted two")));
}
