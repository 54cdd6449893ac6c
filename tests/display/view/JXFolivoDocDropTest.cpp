// Drops on a shown document view, sent as the drag events the window system sends: files,
// pictures, PDF, text and library payloads, pages dragged between and within views, and hostile
// drops that must change nothing.
#include "JXDisplayTestSupport.h"
#include "document/JXDocumentTestSupport.h"
#include "JXBezierPathText.h"
#include "JXFolivoDocDisplay.h"
#include "JXFolivoDocScrollingView.h"
#include "JXFolivoDocument.h"
#include "JXFolivoImport.h"
#include "JXFolivoImprint.h"
#include "JXFolivoLibraryPayload.h"
#include "JXFolivoPage.h"
#include "JXFolivoPasteboardTypes.h"
#include "JXFolivoPrompter.h"
#include "JXFolivoTextImprint.h"
#include "KVLocalizedStrings.h"
#include "KVPDFDocument.h"
#include "KVPDFPage.h"
#include "KVPDFServices.h"
#include "KVUndoManager.h"
#include "document/JXImprintFixtures.h"
#include "support/FifoRelease.h"
#include "support/ImagerServices.h"
#include "support/KVPDFSaveChecks.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"

#include <QCborMap>
#include <QCborValue>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace {

using savechecks::pdftotextPages;
using Imprints = JXFolivoDocDisplay::Imprints;
namespace T = JXFolivoPasteboardTypes;

QString fixture(const char *name) { return testDataDir() + QStringLiteral("/insert/") + QString::fromLatin1(name); }
QString corpus(const char *name) { return corpusDir() + QStringLiteral("/qpdf/") + QString::fromLatin1(name); }

// Bit-by-bit CRC-32, the checksum that closes a PNG chunk. The register starts as all ones and is
// inverted at the end. pngClaiming needs it so that its chunks are well formed and the claimed
// size is the odd thing about the picture.
quint32 crc32Of(const QByteArray &bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (char byte : bytes) {
        // A plain char can be signed, so without the cast a byte such as 0x89 would be
        // sign-extended and flip the upper 24 bits of the register too.
        crc ^= quint8(byte);
        // One round for each bit of the byte. 0u - (crc & 1u) is 0xFFFFFFFF when the bit shifted
        // out is 1 and 0 otherwise, so the constant is applied or masked away without a branch.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// The product word as the alerts put it: the one name users see everywhere ("FolivoPro").
QString inApplicationsName(const QString &text) { return perhapsProString(text); }

// Pages of distinct widths (600, 610, ...), so a test can tell them apart after copies.
QByteArray pagesOfWidths(int count)
{
    // The loop writes page objects 3, 4 and so on with object 2 as their parent, so it depends on
    // withPages numbering its page tree that way. A count of 3 gives pages 600, 610 and 620 wide,
    // each 700 high.
    PdfBuilder builder = PdfBuilder::withPages(count);
    for (int i = 0; i < count; ++i)
        builder.add(3 + i, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + QByteArray::number(600 + 10 * i) + " 700] >>");
    return builder.build();
}

// Lists the page widths in document order, so that one comparison checks the number of pages,
// their order and which page stands where. Widths are rounded to whole points, which turns the
// 595.304 of c.pdf into 595.
std::vector<int> widthsOf(const JXFolivoDocument &document)
{
    std::vector<int> widths;
    for (const auto &page : document.pages())
        widths.push_back(int(std::lround(page->bounds().width())));
    return widths;
}

// Builds a drop of local files as a list of encoded URLs with CRLF line ends. The list opens with
// a comment line, so a reader that took that line for a file would fail in each test that drops
// files through this helper.
std::unique_ptr<QMimeData> filesData(const QStringList &paths)
{
    auto data = std::make_unique<QMimeData>();
    QByteArray list = "# dropped by a test\r\n";
    for (const QString &path : paths)
        list += QUrl::fromLocalFile(path).toEncoded() + "\r\n";
    data->setData(T::filenames(), list);
    return data;
}

// The data carries a single format, so a drop that succeeds must have been read from that format
// and not from another one lying beside it.
std::unique_ptr<QMimeData> dataOf(const QString &format, const QByteArray &bytes)
{
    auto data = std::make_unique<QMimeData>();
    data->setData(format, bytes);
    return data;
}

// A PNG whose header claims `width` x `height` pixels over a few bytes of data.
QByteArray pngClaiming(quint32 width, quint32 height)
{
    // PNG integers have their highest byte first, whatever the byte order of the machine. 60000 is
    // 0xEA60 and is written as 00 00 EA 60.
    const auto be = [](quint32 v) {
        const char bytes[] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
        return QByteArray(bytes, 4);
    };
    // The length in front counts the body alone, while the checksum covers the kind and the body.
    // Mixing the two up would make the chunk invalid, and a reader could refuse it before it
    // looked at the size.
    const auto chunk = [&be](const QByteArray &kind, const QByteArray &body) {
        const QByteArray both = kind + body;
        return be(quint32(body.size())) + both + be(crc32Of(both));
    };
    // The explicit lengths here and below are needed because the literals contain zero bytes, at
    // which a QByteArray built from a plain C string would end.
    const QByteArray header = be(width) + be(height) + QByteArray("\x08\x02\x00\x00\x00", 5);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header)
           + chunk("IDAT", QByteArray("\x78\x9c\x03\x00\x00\x00\x00\x01", 8)) + chunk("IEND", {});
}

// Encodes a library text box as a CBOR map. Width and height go in unchecked, so a test can pass a
// usable size such as 150 x 60 as well as NaN or 1e9.
QByteArray textPayload(double width, double height)
{
    QCborMap map;
    map.insert(QStringLiteral("format"), QStringLiteral("JXFolivoText"));
    map.insert(QStringLiteral("version"), 1);
    map.insert(QStringLiteral("rtf"), QByteArray("{\\rtf1\\ansi Library text}"));
    map.insert(QStringLiteral("width"), width);
    map.insert(QStringLiteral("height"), height);
    return map.toCborValue().toCbor();
}

// Fixture that holds one document, the view showing it and the recorder of its alerts. A test
// calls show() first, or fills m_document and m_view itself, because dropEvents() and
// middleOfPage() work on m_view and would dereference null without it.
class JXFolivoDocDropTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The defaults are shared by the whole process, so they are reset before the test sets its
        // own and again in TearDown. Otherwise continuous scrolling would carry over into the next
        // test.
        resetViewDefaults();
        // Continuous scrolling: a drag moving over the pages turns the view from one to the next.
        KVDefaults::standardUserDefaults().setObject(QStringLiteral("continuousScrolling"), true);
    }
    void TearDown() override { resetViewDefaults(); }

    // Opens the PDF bytes in a new document and shows it. The returned display belongs to m_view,
    // so the next call to show() replaces the view and leaves an earlier reference dangling.
    JXFolivoDocDisplay &show(const QByteArray &pdf)
    {
        m_document = std::make_shared<JXFolivoDocument>();
        // EXPECT instead of ASSERT, because gtest's ASSERT macros return without a value and
        // cannot stand in a function that returns a reference.
        EXPECT_TRUE(m_document->readFromData(pdf, JXFolivoDocument::pdfTypeName()));
        // The recorder is not renewed here, so alerts from several show() calls within one test
        // add up in m_alerts.
        m_document->setPrompter(m_alerts);
        m_document->updateChangeCount(JXDocumentChange::Cleared);
        m_view = showAtZoomOne(m_document, {700, 800});
        return *m_view->docDisplay();
    }

    // The events a drag over the view and a drop at `point` (widget pixels) send; the answer is
    // whether the drop was accepted.
    bool dropEvents(const QMimeData &data, QPointF point, Qt::DropActions actions = Qt::CopyAction)
    {
        JXFolivoDocDisplay &view = *m_view->docDisplay();
        QDragEnterEvent enter(point.toPoint(), actions, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &enter);
        // A refused enter ends the sequence: no move or drop is sent, and the caller sees the same
        // false as for a refused drop.
        if (!enter.isAccepted())
            return false;
        // The answer to the move is not looked at. A drop that the view refuses at this stage has
        // to show in the drop event's own answer.
        QDragMoveEvent move(point.toPoint(), actions, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &move);
        // The drop takes the exact point, while enter and move get it rounded to whole pixels, so
        // the positions can differ by a fraction of a pixel. Tests that compare places therefore
        // allow a small tolerance.
        QDropEvent drop(point, actions, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &drop);
        return drop.isAccepted();
    }

    // The middle of page `index` in widget pixels.
    QPointF middleOfPage(long index) const { return m_view->docDisplay()->widgetRectForPageNo(index).center(); }

    std::shared_ptr<JXFolivoDocument> m_document;
    // Shared with the document as its prompter. A test that counts alerts case by case puts a new
    // recorder here and hands it to the new document.
    std::shared_ptr<AlertRecorder> m_alerts = std::make_shared<AlertRecorder>();
    std::unique_ptr<JXFolivoDocScrollingView> m_view;
    KVPDFServices::Installer m_services{imagerServices()};
};

} // namespace

// Of four files dropped together one becomes an object and three become pages. The test checks the
// pages in memory first and then opens the document's bytes again, since the two could disagree
// about order or size.
TEST_F(JXFolivoDocDropTest, FilesTogetherGiveAnObjectOnTheCurrentPageAndPagesAfterIt)
{
    JXFolivoDocDisplay &view = show(pagesOfWidths(2));
    const QPointF point = middleOfPage(0);
    // Given in another order: the file manager's order decides (a.png first).
    auto data = filesData({fixture("d.pdf"), fixture("c.pdf"), fixture("a.png"), fixture("b.pdf")});
    ASSERT_TRUE(dropEvents(*data, point));
    EXPECT_TRUE(m_alerts->alerts.empty());
    // a.png on page 0; b (Letter), c (A4 written as 595.304 x 841.89) and d (600 x 800, a page
    // since only the first file lands on the current page) after it.
    EXPECT_EQ(widthsOf(*m_document), (std::vector<int>{600, 612, 595, 600, 610}));
    // d.pdf is 600 wide, just like page 0, so the widths alone cannot tell the two apart. Its
    // height of 800 against 700 shows that page 3 is the dropped one.
    EXPECT_EQ(m_document->pages()[3]->bounds().height(), 800);
    EXPECT_EQ(m_document->pages()[0]->imprints().size(), 1u);
    // Indexes 1 to 3 are the inserted pages. Index 4 is the old second page, which the loop leaves
    // out.
    for (size_t i = 1; i < 4; ++i)
        EXPECT_TRUE(m_document->pages()[i]->imprints().empty()) << i;
    // Page images are drawn from the document's bytes by each page's number: the bytes hold
    // every page where the view shows it.
    KVPDFOpenResult result = KVPDFOpenBroken;
    // Opening the bytes again gives pages that share nothing with the objects in memory. If an
    // insertion changed the page list but not the bytes, the page count or the sizes below would
    // differ.
    const auto bytes = KVPDFDocument::documentWithData(m_document->pdfDocument()->docData(), &result);
    ASSERT_TRUE(bytes);
    ASSERT_EQ(bytes->pageCount(), m_document->pageCount());
    for (size_t i = 0; i < m_document->pageCount(); ++i) {
        // Page numbers count from zero here, so after the insertion the number stored with each
        // page must equal its index. A page that kept its old number would be drawn with another
        // page's image.
        EXPECT_EQ(m_document->pages()[i]->pdfPage()->pageNumberInDocument(), i);
        const auto drawn = JXFolivoPage::pageWith(bytes->pageAtIndex(i), nullptr);
        EXPECT_EQ(drawn->bounds().size(), m_document->pages()[i]->bounds().size()) << i;
    }
}

// Each row drops one file on a new two-page document. b.pdf and c.pdf have the Letter and A4 sizes
// and are inserted as pages. d.pdf at 600 x 800 becomes an object, although the same file became a
// page when it was dropped after others.
TEST_F(JXFolivoDocDropTest, AloneAStandardPageIsAPageAndAnythingElseAnObjectCentredOnThePointer)
{
    struct Row {
        const char *file;
        std::vector<int> widths; // after the drop on page 0 of two
        bool object;
        // Whether the object fits around the pointer; a larger one is shifted back inside.
        bool fitsAroundPointer;
    } rows[] = {
        {"c.pdf", {600, 595, 610}, false, false},
        {"b.pdf", {600, 612, 610}, false, false},
        {"d.pdf", {600, 610}, true, false},
        {"a.png", {600, 610}, true, true},
    };
    for (const Row &row : rows) {
        JXFolivoDocDisplay &view = show(pagesOfWidths(2));
        // The pointer is kept off the middle of the page, so an object centred on the page instead
        // of on the pointer would miss the tolerance of 1.0 below.
        const QPointF point = middleOfPage(0) + QPointF(-60, 40);
        auto data = filesData({fixture(row.file)});
        ASSERT_TRUE(dropEvents(*data, point)) << row.file;
        EXPECT_EQ(widthsOf(*m_document), row.widths) << row.file;
        const Imprints &imprints = m_document->pages()[0]->imprints();
        ASSERT_EQ(imprints.size(), row.object ? 1u : 0u) << row.file;
        if (!row.object) {
            // The page goes in after page 0, so it has index 1 and the view has turned to it.
            EXPECT_EQ(view.startingPageInView(), 1) << "the inserted page is shown";
            continue;
        }
        // The pointer is in widget pixels and centerPoint() in page coordinates, so the point is
        // converted before the two are compared. The view still has page 0 as its current page
        // here, which the conversion relies on.
        const QPointF wanted = view.pageConvertPoint(point);
        if (row.fitsAroundPointer) {
            EXPECT_NEAR(imprints[0]->centerPoint().x(), wanted.x(), 1.0) << row.file;
            EXPECT_NEAR(imprints[0]->centerPoint().y(), wanted.y(), 1.0) << row.file;
        }
        // d.pdf is 800 high on a page of 700, so it cannot keep its size and stay inside. The half
        // point of slack on each side absorbs rounding.
        const QRectF page = m_document->pages()[0]->bounds();
        EXPECT_TRUE(page.adjusted(-0.5, -0.5, 0.5, 0.5).contains(imprints[0]->drawnBounds())) << row.file;
        ASSERT_EQ(view.selection().size(), 1u);
        EXPECT_EQ(view.selection()[0], imprints[0]);
        // One step takes it away again.
        view.undoManager().undo();
        // The undo has to remove the object in a single step. If placing and selecting it were two
        // steps, the object would still be on the page here.
        EXPECT_TRUE(m_document->pages()[0]->imprints().empty()) << row.file;
    }
}

// Five payloads are dropped on the same page, and the objects are then found by index in the order
// of the drops: RTF, plain text, library text, closed path, line. Adding a drop in between shifts
// the indexes used below.
TEST_F(JXFolivoDocDropTest, TextAndLibraryPayloadsMakeObjects)
{
    JXFolivoDocDisplay &view = show(pagesOfWidths(1));
    auto rtf = dataOf(T::rtfAlternative(), "{\\rtf1\\ansi{\\fonttbl\\f0 Helvetica;}\\f0\\fs48 Dropped RTF}");
    ASSERT_TRUE(dropEvents(*rtf, middleOfPage(0)));
    auto plain = dataOf(T::string(), "Dropped text");
    ASSERT_TRUE(dropEvents(*plain, middleOfPage(0)));
    auto library = dataOf(T::text(), textPayload(150, 60));
    ASSERT_TRUE(dropEvents(*library, middleOfPage(0)));
    auto bezier = dataOf(T::bezier(), JXFolivoLibraryPayload::encodeBezier(JXBezierPathText::bezierPathsFromString(
                                          QStringLiteral("0 0 m\n50 0 l\n50 50 l\nh\n"))));
    ASSERT_TRUE(dropEvents(*bezier, middleOfPage(0)));
    // A library path of two elements is a line.
    auto line =
        dataOf(T::bezier(),
               JXFolivoLibraryPayload::encodeBezier(JXBezierPathText::bezierPathsFromString(QStringLiteral("0 0 m\n80 40 l\n"))));
    ASSERT_TRUE(dropEvents(*line, middleOfPage(0)));
    const Imprints &imprints = m_document->pages()[0]->imprints();
    ASSERT_EQ(imprints.size(), 5u);
    EXPECT_EQ(imprints[4]->className(), QStringLiteral("JXFolivoAnnotationLine"));
    // dynamic_cast gives null for an object of another class, so the assertion checks the type
    // before the text is read.
    const auto *first = dynamic_cast<JXFolivoTextImprint *>(imprints[0].get());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->textStorage().toPlainText(), QStringLiteral("Dropped RTF"));
    const auto *library_ = dynamic_cast<JXFolivoTextImprint *>(imprints[2].get());
    ASSERT_TRUE(library_);
    // The size comes from the payload, which asked for 150 x 60, and not from the length of the
    // text in it.
    EXPECT_NEAR(library_->width(), 150, 0.5);
    // The triangle has a move, two lines and a close, more than the two elements that would make
    // it a line, so it becomes a stroke object.
    EXPECT_EQ(imprints[3]->className(), QStringLiteral("JXFolivoStrokeImprint"));
    (void)view;
}

TEST_F(JXFolivoDocDropTest, TextWiderThanThePageWrapsAndIsCutToThePage)
{
    show(pagesOfWidths(1));
    QString text;
    // The sentence has 68 characters, so 400 copies give about 27,000 characters in a single
    // paragraph, too long for one line and too much for one page.
    for (int i = 0; i < 400; ++i)
        text += QStringLiteral("A long line of dropped text that will not fit the page in one line. ");
    auto data = dataOf(T::string(), text.toUtf8());
    ASSERT_TRUE(dropEvents(*data, middleOfPage(0)));
    const QRectF page = m_document->pages()[0]->bounds();
    const Imprints &imprints = m_document->pages()[0]->imprints();
    ASSERT_EQ(imprints.size(), 1u);
    EXPECT_LE(imprints[0]->width(), page.width() + 0.5);
    EXPECT_LE(imprints[0]->height(), page.height() + 0.5);
    // The upper limits alone would also hold for one clipped line of text. More than half the page
    // height shows that the text was wrapped before it was cut.
    EXPECT_GT(imprints[0]->height(), page.height() / 2);
}

// Covers the three outcomes of a page drag: a move within one view, a copy within one view when
// Move is not allowed, and a copy between views even when Move is allowed.
TEST_F(JXFolivoDocDropTest, PagesMovedWithinTheViewAndCopiedFromAnother)
{
    // Within one view with Move allowed: page 0 moves before the page the view turned to.
    {
        JXFolivoDocDisplay &view = show(pagesOfWidths(3));
        view.setPageSelection({0});
        QMimeData data;
        // The bytes name no page. The pages to drop come from the view passed as the source of the
        // drag, and the data only has to offer the pages format.
        data.setData(T::pages(), QByteArray("marker"));
        EXPECT_EQ(view.privateDraggingUpdated(&data, &view, Qt::CopyAction | Qt::MoveAction, middleOfPage(2), false),
                  Qt::MoveAction);
        EXPECT_EQ(view.startingPageInView(), 2) << "the view follows the pointer";
        ASSERT_TRUE(view.performDragOperation(&data, &view, Qt::CopyAction | Qt::MoveAction, middleOfPage(2)));
        // The 600 page leaves index 0 and lands in front of the 620 page on which it was dropped,
        // so 600, 610, 620 becomes 610, 600, 620.
        EXPECT_EQ(widthsOf(*m_document), (std::vector<int>{610, 600, 620}));
        view.undoManager().undo();
        // A move takes a page out and puts it in elsewhere, yet one undo must restore the order.
        // Two separate steps would leave the document half restored here.
        EXPECT_EQ(widthsOf(*m_document), (std::vector<int>{600, 610, 620}));
        // Only Copy allowed: a copy lands and the source keeps its page.
        view.setPageSelection({0});
        // No dragging update comes before this drop, so the test turns the view to page 2 itself.
        // The copy then lands in front of that page.
        view.flipStartingPageInViewTo(2);
        ASSERT_TRUE(view.performDragOperation(&data, &view, Qt::CopyAction, middleOfPage(2)));
        EXPECT_EQ(widthsOf(*m_document), (std::vector<int>{600, 610, 600, 620}));
    }
    // From another window: copies, fields renamed where this document uses the names; the
    // source keeps its pages.
    {
        QFile forms(testDataDir() + QStringLiteral("/forms/namesakes-qdf.pdf"));
        ASSERT_TRUE(forms.open(QIODevice::ReadOnly));
        const QByteArray formBytes = forms.readAll();
        auto otherDocument = std::make_shared<JXFolivoDocument>();
        ASSERT_TRUE(otherDocument->readFromData(formBytes, JXFolivoDocument::pdfTypeName()));
        auto other = showAtZoomOne(otherDocument, {500, 500});
        // Both views open the same bytes, so the fields on the dropped page are sure to meet names
        // this document already uses.
        JXFolivoDocDisplay &view = show(formBytes);
        const QStringList namesBefore = m_document->widgetNames();
        ASSERT_FALSE(namesBefore.isEmpty());
        const size_t pagesBefore = m_document->pageCount();
        other->docDisplay()->setPageSelection({0});
        QMimeData data;
        data.setData(T::pages(), QByteArray("marker"));
        // Move is offered here too, but the source is another view, so the page is copied and the
        // other document keeps its page count.
        ASSERT_TRUE(view.performDragOperation(&data, other->docDisplay(), Qt::CopyAction | Qt::MoveAction, middleOfPage(0)));
        EXPECT_EQ(m_document->pageCount(), pagesBefore + 1);
        EXPECT_EQ(otherDocument->pageCount(), pagesBefore);
        const QStringList namesAfter = m_document->widgetNames();
        EXPECT_GT(namesAfter.size(), namesBefore.size());
        // The document must gain names, while the count of each old name stays as it was. A copied
        // field that kept its name would raise that count by one.
        for (const QString &name : namesBefore)
            EXPECT_EQ(namesAfter.count(name), namesBefore.count(name)) << "a dropped field took " << name.toStdString();
    }
}

// Each row drops one bad input on a new document that holds a single selected object, and then
// checks what a failed drop could disturb: pages, objects, selection, position, undo steps and the
// edited mark.
TEST_F(JXFolivoDocDropTest, HostileDropsAreRefusedAndChangeNothing)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    QTemporaryDir folder;
    const QString giant = folder.filePath(QStringLiteral("giant.png"));
    {
        // The inner block closes the file before the drop, so the whole header has reached the
        // disk when the view reads it.
        QFile file(giant);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(pngClaiming(60000, 60000));
    }
    // Without its last four bytes the CBOR map breaks off inside its final value, the height, so
    // the payload is incomplete although its beginning is valid.
    const QByteArray truncated = textPayload(100, 50).chopped(4);
    // Opening it would wait for a writer: the release lets a wrong open go on, and tells.
    const QString pipe = folder.filePath(QStringLiteral("pipe.pdf"));
    const FifoRelease release(pipe);
    ASSERT_TRUE(release.made());
    // The input is a function, so the data is built when its row runs and freed after it. That
    // matters for the 60 MB text, which would otherwise be held through the other rows.
    struct Row {
        const char *fault;
        std::function<std::unique_ptr<QMimeData>()> input;
        const char *alertTitle; // "" for none
    } rows[] = {
        {"a PDF needing a password", [] { return filesData({corpus("enc-R3,V2,U=view,O=master.pdf")}); },
         "Folivo does not open secure PDFs"},
        {"a PDF of AES-256 (revision 6), which the engine does not read",
         [] { return filesData({corpus("enc-XI-R6,V5,U=view,O=master.pdf")}); }, "Folivo cannot read this PDF"},
        {"a file that is no PDF nor picture", [] { return filesData({corpus("bad1.pdf")}); }, ""},
        {"PDF data the engine cannot parse", [] { return dataOf(T::pdf(), "%PDF-1.4\n1 0 obj\n<< /Type /Catalog"); },
         "Folivo cannot read this PDF"},
        {"60 MB of text", [] { return dataOf(T::string(), QByteArray(60 * 1024 * 1024, 'x')); },
         "The text is too large to insert"},
        {"a PNG file claiming 60,000 x 60,000 px", [giant] { return filesData({giant}); }, ""},
        {"PNG data claiming 60,000 x 60,000 px", [] { return dataOf(T::png(), pngClaiming(60000, 60000)); }, ""},
        {"truncated CBOR", [truncated] { return dataOf(T::text(), truncated); }, ""},
        {"a NaN size", [nan] { return dataOf(T::text(), textPayload(nan, 50)); }, ""},
        {"a size of 1e9", [] { return dataOf(T::text(), textPayload(100, 1e9)); }, ""},
        {"cut-off RTF", [] { return dataOf(T::rtf(), "{\\rtf1\\ansi{\\fonttbl\\f0 Helvetica;} Hello {\\b bol"); }, ""},
        {"another program's page drag",
         [] { return dataOf(T::pages(), "<plist><dict><key>PAGES</key><integer>140737</integer></dict></plist>"); }, ""},
        {"a named pipe", [pipe] { return filesData({pipe}); }, ""},
        {"a device whose bytes never end", [] { return filesData({QStringLiteral("/dev/zero")}); }, ""},
        {"a remote address and a comment",
         [] { return dataOf(T::filenames(), "# just a comment\r\nhttps://example.com/a.pdf\r\n"); }, ""},
    };
    for (const Row &row : rows) {
        // The object is made anew for each row, so a change left by one input cannot hide or cause
        // a failure in the next.
        auto existing = std::make_shared<JXFolivoImprint>();
        existing->initWith(nullptr, nullptr);
        existing->setRectControlPointsOrigin(QPointF(100, 100), QPointF(200, 180), 0);
        m_document = documentWithImprints(3, {existing});
        // A new recorder for each row lets the check below ask for exactly one alert. With the
        // fixture's recorder the alerts of earlier rows would be counted too.
        m_alerts = std::make_shared<AlertRecorder>();
        m_document->setPrompter(m_alerts);
        m_view = showAtZoomOne(m_document, {700, 800});
        JXFolivoDocDisplay &view = *m_view->docDisplay();
        view.select({existing});
        const QPointF before = existing->centerPoint();
        const auto data = row.input();
        EXPECT_FALSE(dropEvents(*data, middleOfPage(0) + QPointF(50, 50))) << row.fault;
        EXPECT_EQ(m_document->pageCount(), 3u) << row.fault;
        EXPECT_EQ(m_document->pages()[0]->imprints().size(), 1u) << row.fault;
        // No undo step may be left behind, not even an empty one, or the user's next undo would
        // appear to do nothing.
        EXPECT_FALSE(view.undoManager().canUndo()) << row.fault;
        ASSERT_EQ(view.selection().size(), 1u) << row.fault;
        // Compares pointers: the selection must hold the same object as before, not an equal one
        // put in its place.
        EXPECT_EQ(view.selection()[0], existing) << row.fault;
        EXPECT_EQ(existing->centerPoint(), before) << row.fault;
        EXPECT_FALSE(m_document->isDocumentEdited()) << row.fault;
        if (*row.alertTitle) {
            ASSERT_EQ(m_alerts->alerts.size(), 1u) << row.fault;
            EXPECT_EQ(m_alerts->alerts[0].title, inApplicationsName(KVLocalizedString(QString::fromLatin1(row.alertTitle))))
                << row.fault;
        } else {
            EXPECT_TRUE(m_alerts->alerts.empty()) << row.fault;
        }
    }
    // Checked after the loop, once the row with the pipe has run. The refusal in that row alone
    // would not show whether the pipe had been opened first.
    EXPECT_FALSE(release.released()) << "the drop opened the pipe";
}

TEST_F(JXFolivoDocDropTest, TheSecurePDFAlertSaysWhyInTheApplicationsName)
{
    show(pagesOfWidths(1));
    auto data = filesData({corpus("enc-R3,V2,U=view,O=master.pdf")});
    EXPECT_FALSE(dropEvents(*data, middleOfPage(0)));
    ASSERT_EQ(m_alerts->alerts.size(), 1u);
    EXPECT_EQ(m_alerts->alerts[0].style, JXAlertStyle::Critical);
    EXPECT_EQ(m_alerts->alerts[0].title,
              inApplicationsName(KVLocalizedString(QStringLiteral("Folivo does not open secure PDFs"))));
    EXPECT_EQ(m_alerts->alerts[0].message,
              inApplicationsName(QStringLiteral("Most secure PDF files cannot be edited. Since Folivo is primarily a PDF "
                                                "editor, it doesn't open secure PDF files.")));
    // The expected texts above go through the same renaming as the alert, so a mistake in it would
    // cancel out. These two checks use literal text: the name must be replaced, and must not be
    // replaced twice.
    EXPECT_TRUE(m_alerts->alerts[0].title.startsWith(QStringLiteral("FolivoPro does"))) << qPrintable(m_alerts->alerts[0].title);
    EXPECT_FALSE(m_alerts->alerts[0].message.contains(QStringLiteral("FolivoProPro")));
}

// A blank page takes the size of the current page, here 600 wide, so the list of widths shows both
// where it landed and which page it was modelled on.
TEST_F(JXFolivoDocDropTest, BlankPagesLandAfterTheCurrentPageOrPair)
{
    JXFolivoDocDisplay &view = show(pagesOfWidths(4));
    view.insertBlankPage(QStringLiteral("Insert Blank Page"));
    EXPECT_EQ(widthsOf(*m_document), (std::vector<int>{600, 600, 610, 620, 630}));
    view.setFacingPagesView();
    view.flipStartingPageInViewTo(1);
    view.insertBlankPage(QStringLiteral("Insert Blank Page"));
    // Page 1 is paired with page 2, the 610 one, so the blank page goes in after the pair at index
    // 3. It is 600 wide like page 1, the current page, and not 610 like its partner.
    EXPECT_EQ(widthsOf(*m_document), (std::vector<int>{600, 600, 610, 600, 620, 630}));
    view.undoManager().undo();
    // Undo takes back the second blank page alone. The first one stays, which leaves four pages
    // plus one.
    EXPECT_EQ(m_document->pageCount(), 5u);
}

// The right that counts depends on what the file would become. With assembly allowed, b.pdf goes
// in as a page, but a.png and d.pdf would be objects and are refused. With no rights b.pdf is
// refused as well.
TEST_F(JXFolivoDocDropTest, ObjectsAndTextNeedTheRightToChangeTheDocumentPagesTheRightToAssembleIt)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString plain = writeFile(folder, QStringLiteral("plain.pdf"), pagesOfWidths(2));
    struct Row {
        const char *permission; // qpdf's --modify
        const char *file;
        bool inserted;
    } rows[] = {
        {"assembly", "a.png", false}, {"assembly", "b.pdf", true}, {"assembly", "d.pdf", false},
        {"none", "b.pdf", false},     {"none", "a.png", false},
    };
    for (const Row &row : rows) {
        const QString locked = folder.filePath(QStringLiteral("locked-%1.pdf").arg(QString::fromLatin1(row.permission)));
        // The arguments set the user password u, the owner password o and a 128-bit key. The lone
        // double dash ends the encryption options, and the input and output paths follow it.
        const ToolResult made =
            runTool(QStringLiteral("qpdf"),
                    {QStringLiteral("--allow-weak-crypto"), QStringLiteral("--encrypt"), QStringLiteral("u"), QStringLiteral("o"),
                     QStringLiteral("128"), QStringLiteral("--modify=") + QString::fromLatin1(row.permission),
                     QStringLiteral("--"), plain, locked});
        ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
        m_document = std::make_shared<JXFolivoDocument>();
        auto prompter = std::make_shared<JXScriptedPrompter>();
        // The answer is the user password. The owner password would open the file with full
        // rights, and the refusals below could not be tested.
        prompter->answers = {QStringLiteral("u")};
        m_document->setPrompter(prompter);
        ASSERT_TRUE(m_document->readFromFile(locked, JXFolivoDocument::pdfTypeName()));
        // The pages are not there as soon as readFromFile returns, so the test waits for them for
        // up to three seconds before it shows the document.
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_document->pageCount() > 0; }, 3000));
        ASSERT_FALSE(m_document->canModify());
        m_view = showAtZoomOne(m_document, {700, 800});
        auto data = filesData({fixture(row.file)});
        EXPECT_EQ(dropEvents(*data, middleOfPage(0)), row.inserted) << row.permission << " " << row.file;
        EXPECT_EQ(m_document->pageCount(), row.inserted ? 3u : 2u) << row.permission << " " << row.file;
        EXPECT_TRUE(m_document->pages()[0]->imprints().empty()) << row.permission << " " << row.file;
        if (!row.inserted) {
            // The list is checked before back(), which is undefined for an empty vector. The last
            // alert is compared, so earlier ones do not matter.
            ASSERT_FALSE(prompter->alerts.empty()) << row.permission << " " << row.file;
            EXPECT_EQ(prompter->alerts.back().message, QStringLiteral("Document permissions do not allow this action."));
        }
    }
}

// The counterpart to the copy between documents: a page moved within its own document takes its
// fields along, so no name may be changed to avoid a clash with itself.
TEST_F(JXFolivoDocDropTest, PagesMovedWithinTheViewKeepTheirFieldNames)
{
    QFile forms(testDataDir() + QStringLiteral("/forms/namesakes-qdf.pdf"));
    ASSERT_TRUE(forms.open(QIODevice::ReadOnly));
    JXFolivoDocDisplay &view = show(forms.readAll());
    QStringList before = m_document->widgetNames();
    ASSERT_FALSE(before.isEmpty());
    const long last = long(m_document->pageCount()) - 1;
    view.setPageSelection({last});
    view.flipStartingPageInViewTo(0);
    QMimeData data;
    data.setData(T::pages(), QByteArray("marker"));
    ASSERT_TRUE(view.performDragOperation(&data, &view, Qt::CopyAction | Qt::MoveAction, middleOfPage(0)));
    // last is the old page count minus one, so last + 1 means that the number of pages has not
    // changed and the drop was a move, not a copy.
    EXPECT_EQ(long(m_document->pageCount()), last + 1);
    QStringList after = m_document->widgetNames();
    // Moving a page can change the order in which names are listed, so both lists are sorted
    // first. Names that occur twice must still occur twice.
    before.sort();
    after.sort();
    EXPECT_EQ(after, before);
}

TEST_F(JXFolivoDocDropTest, TheInsertImagePanelOffersPicturesButNoPostScript)
{
    JXFolivoDocDisplay &view = show(pagesOfWidths(1));
    view.toolbarInsertImage();
    QFileDialog *panel = nullptr;
    // The panel does not block, so the test polls until it exists and is visible. The lambda sets
    // panel on each try, and on success the pointer is valid for the checks below.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            panel = view.window()->findChild<QFileDialog *>();
            return panel && panel->isVisible();
        },
        3000));
    EXPECT_EQ(panel->windowModality(), Qt::WindowModal);
    EXPECT_EQ(panel->fileMode(), QFileDialog::ExistingFiles);
    const QString filter = panel->nameFilters().join(u' ');
    EXPECT_TRUE(filter.contains(QStringLiteral("*.png"))) << filter.toStdString();
    // The case is ignored, so a pattern written as *.EPS would be found as well.
    EXPECT_FALSE(filter.contains(QStringLiteral("*.eps"), Qt::CaseInsensitive)) << filter.toStdString();
    panel->reject();
    // The files the panel gives are inserted as dropped files are.
    view.insertImagePanelDidEnd({fixture("b.pdf")});
    EXPECT_EQ(m_document->pageCount(), 2u);
}

TEST_F(JXFolivoDocDropTest, PagesOfAnotherDocumentAreCopiedFirstAndLandAfterTheCurrentPage)
{
    auto other = std::make_shared<JXFolivoDocument>();
    ASSERT_TRUE(other->readFromData(pagesOfWidths(3), JXFolivoDocument::pdfTypeName()));
    JXFolivoDocDisplay &view = show(pagesOfWidths(2));
    // The pages are given in reverse order, 620 before 610, and must land in the order given after
    // page 0. The result is 600, 620, 610, 610, where the last 610 is this document's own second
    // page.
    view.insertItemsCopyFirst({other->pages()[2], other->pages()[1]});
    EXPECT_EQ(widthsOf(*m_document), (std::vector<int>{600, 620, 610, 610}));
    EXPECT_EQ(widthsOf(*other), (std::vector<int>{600, 610, 620}));
    EXPECT_EQ(view.startingPageInView(), 2) << "the last inserted page is shown";
    for (size_t i = 0; i < m_document->pageCount(); ++i)
        EXPECT_EQ(m_document->pages()[i]->pdfPage()->pageNumberInDocument(), i);
    view.undoManager().undo();
    EXPECT_EQ(widthsOf(*m_document), (std::vector<int>{600, 610}));
}

TEST_F(JXFolivoDocDropTest, ASmallPDFSavedWithObjectsIsPlacedWithThem)
{
    // A 300 x 120 page this program saved with a text box on it: the box is stored as an object
    // of the page, not as the page's own content.
    QTemporaryDir folder;
    const QString saved = folder.filePath(QStringLiteral("withbox.pdf"));
    QString error;
    // A failure to write the file ends the test here with its message, before it could look like a
    // refused drop.
    ASSERT_TRUE(fixtures::savePageWithTextBox(saved, QStringLiteral("Hello"), &error)) << error.toStdString();
    show(pagesOfWidths(1));
    auto data = filesData({saved});
    ASSERT_TRUE(dropEvents(*data, middleOfPage(0)));
    const Imprints &imprints = m_document->pages()[0]->imprints();
    ASSERT_EQ(imprints.size(), 1u);
    // The placed object draws the text itself, and the saved document holds it.
    const QString placed = writeFile(folder, QStringLiteral("placed.pdf"), imprints[0]->imageData());
    EXPECT_TRUE(pdftotextPages(placed).value(0).contains(QStringLiteral("Hello")));
    const QString out = folder.filePath(QStringLiteral("out.pdf"));
    ASSERT_TRUE(m_document->writeToURL(out, JXFolivoDocument::pdfTypeName(), &error, false)) << error.toStdString();
    EXPECT_TRUE(pdftotextPages(out).value(0).contains(QStringLiteral("Hello")));
    // The dropped file itself is left as it was: its box stays an object there.
    auto again = std::make_shared<JXFolivoDocument>();
    ASSERT_TRUE(again->readFromFile(saved, JXFolivoDocument::pdfTypeName()));
    // A document read from a file gets its pages later, so the test waits for them before it
    // indexes pages()[0].
    ASSERT_TRUE(QTest::qWaitFor([&] { return again->pageCount() > 0; }, 3000));
    EXPECT_EQ(again->pages()[0]->imprints().size(), 1u);
}

// A photo dropped from a JPEG file is saved as that file's own bytes, not its pixels recompressed
// (several times the size), and shows the same.
TEST_F(JXFolivoDocDropTest, ADroppedJpegIsSavedAsTheFileItself)
{
    QTemporaryDir folder;
    QImage photo(120, 80, QImage::Format_RGB32);
    // The colours change from pixel to pixel within their ranges: red reaches 238, green 237 and
    // blue 198. The picture therefore has real content to compress, which a flat colour would not
    // give.
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x)
            photo.setPixel(x, y, qRgb(x * 2, y * 3, (x + y) % 256));
    const QString jpeg = folder.filePath(QStringLiteral("photo.jpg"));
    ASSERT_TRUE(photo.save(jpeg, "JPEG", 85));
    QFile file(jpeg);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Reads the encoded file and not the pixels, because the check below looks for exactly these
    // bytes.
    const QByteArray jpegBytes = file.readAll();

    show(pagesOfWidths(1));
    auto data = filesData({jpeg});
    ASSERT_TRUE(dropEvents(*data, middleOfPage(0)));
    ASSERT_EQ(m_document->pages()[0]->imprints().size(), 1u);
    const QString out = folder.filePath(QStringLiteral("out.pdf"));
    QString error;
    ASSERT_TRUE(m_document->writeToURL(out, JXFolivoDocument::pdfTypeName(), &error, false)) << error.toStdString();
    QFile saved(out);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    // The search works on the raw file, so it succeeds if the JPEG is stored as one unbroken
    // stream with no further compression around it. A photo that was decoded and encoded again
    // would hardly give the same bytes.
    EXPECT_TRUE(bytes.contains(jpegBytes)) << "the photo is stored as the file's own bytes";
    EXPECT_FALSE(bytes.contains(QFile::encodeName(jpeg))) << "no local path in the file";
    // Asks a second program what it finds: pdfimages lists the encoding of each image, and qpdf
    // --check ends with 0 if it finds neither errors nor warnings.
    const ToolResult list = runTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), out});
    EXPECT_TRUE(list.out.contains("jpeg")) << list.out.toStdString();
    EXPECT_EQ(runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), out}).exitCode, 0);
}

TEST_F(JXFolivoDocDropTest, DraggedPagesAreThoseOfTheDragsStartNotOfThePageUnderThePointer)
{
    // No page selection: the drag carries the page shown when it began (page 0), though the
    // view turns to page 2 under the pointer.
    JXFolivoDocDisplay &view = show(pagesOfWidths(3));
    ASSERT_EQ(view.startingPageInView(), 0);
    QMimeData data;
    data.setData(T::pages(), QByteArray("marker"));
    // This first update settles which page is dragged, page 0, and then turns the view to page 2.
    // Taking the page at the drop instead would give page 2 itself, and the order would not
    // change.
    EXPECT_EQ(view.privateDraggingUpdated(&data, &view, Qt::CopyAction | Qt::MoveAction, middleOfPage(2), false), Qt::MoveAction);
    EXPECT_EQ(view.startingPageInView(), 2);
    ASSERT_TRUE(view.performDragOperation(&data, &view, Qt::CopyAction | Qt::MoveAction, middleOfPage(2)));
    EXPECT_EQ(widthsOf(*m_document), (std::vector<int>{610, 600, 620}));

    // From another view: the page it showed when the drag came over, whatever it shows by the
    // time of the drop.
    auto otherDocument = std::make_shared<JXFolivoDocument>();
    ASSERT_TRUE(otherDocument->readFromData(pagesOfWidths(4), JXFolivoDocument::pdfTypeName()));
    auto other = showAtZoomOne(otherDocument, {700, 800});
    JXFolivoDocDisplay &source = *other->docDisplay();
    source.flipStartingPageInViewTo(3);
    // A drag from another source makes the view settle the dragged page anew. That source shows
    // page 3, which is 630 wide, so this is the page to be copied.
    EXPECT_EQ(view.privateDraggingUpdated(&data, &source, Qt::CopyAction, middleOfPage(0), false), Qt::CopyAction);
    // The source turns away between the update and the drop. If the drop asked it again, a 610
    // page would arrive instead of the 630 one.
    source.flipStartingPageInViewTo(1);
    ASSERT_TRUE(view.performDragOperation(&data, &source, Qt::CopyAction, middleOfPage(0)));
    // The copy lands in front of page 0, on which it was dropped. The other three pages keep the
    // order that the move above gave them.
    EXPECT_EQ(widthsOf(*m_document), (std::vector<int>{630, 610, 600, 620}));
    EXPECT_EQ(otherDocument->pageCount(), 4u);
}

TEST_F(JXFolivoDocDropTest, OversizedDropsAreHeldToTheLimitsAndThePage)
{
    // A PDF file past the import limit is refused unread (the file is sparse: nothing is
    // written to disk).
    QTemporaryDir folder;
    const QString huge = folder.filePath(QStringLiteral("huge.pdf"));
    {
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("%PDF-1.4\n");
        // One byte past the limit is the smallest size that must be refused, so the comparison is
        // tested right at its edge.
        ASSERT_TRUE(file.resize(jximport::kMaxFileBytes + 1));
    }
    show(pagesOfWidths(1));
    auto files = filesData({huge});
    EXPECT_FALSE(dropEvents(*files, middleOfPage(0)));
    ASSERT_EQ(m_alerts->alerts.size(), 1u);
    EXPECT_TRUE(m_alerts->alerts[0].message.contains(QStringLiteral("larger than 1 GB"))) << m_alerts->alerts[0].message.toStdString();
    EXPECT_EQ(m_document->pageCount(), 1u);
    EXPECT_TRUE(m_document->pages()[0]->imprints().empty());

    // A library text box of the largest page size is cut to the page.
    auto library = dataOf(T::text(), textPayload(14000, 14000));
    ASSERT_TRUE(dropEvents(*library, middleOfPage(0)));
    const QRectF page = m_document->pages()[0]->bounds();
    const Imprints &imprints = m_document->pages()[0]->imprints();
    // The count of one also shows that the refused file left nothing on the page, since both drops
    // went to the same document.
    ASSERT_EQ(imprints.size(), 1u);
    EXPECT_LE(imprints[0]->width(), page.width() + 0.5);
    EXPECT_LE(imprints[0]->height(), page.height() + 0.5);
    EXPECT_TRUE(page.adjusted(-0.5, -0.5, 0.5, 0.5).contains(imprints[0]->drawnBounds()));
}
