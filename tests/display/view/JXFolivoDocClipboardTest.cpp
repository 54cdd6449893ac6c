// Copy, cut and paste in the document view: the formats each copy offers and when they are
// rendered, objects pasted after their window closed, markers of other copies and instances,
// and the permission refusals. Offscreen the clipboard is this process's own.
#include "JXDisplayTestSupport.h"
#include "JXFolivoCopyBuffer.h"
#include "JXFolivoDocDisplay.h"
#include "JXFolivoDocScrollingView.h"
#include "JXFolivoDocument.h"
#include "JXFolivoImprint.h"
#include "JXFolivoLazyMimeData.h"
#include "JXFolivoPage.h"
#include "JXFolivoPasteboardTypes.h"
#include "JXFolivoPrompter.h"
#include "JXFolivoTextImprint.h"
#include "KVBitmap.h"
#include "KVImageRep.h"
#include "KVLocalizedStrings.h"
#include "KVPDFServices.h"
#include "KVRTF.h"
#include "KVUndoManager.h"
#include "support/ImagerServices.h"
#include "document/JXImprintFixtures.h"
#include "support/KVPDFSaveChecks.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>
#include <QUuid>

#include <gtest/gtest.h>

using namespace savechecks;
namespace types = JXFolivoPasteboardTypes;

namespace {

using Imprints = JXFolivoDocDisplay::Imprints;

// `width` x `height` pixels of red at 144 pixels per inch: half as many points.
QImage redAt144(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB888);
    image.fill(Qt::red);
    // 144 pixels per inch is 144 / 0.0254 = 5669.3 pixels per metre, stored as a whole number. An
    // image of 40 x 20 pixels therefore measures 20 x 10 points, which lets a test tell a result
    // in pixels from one in points.
    image.setDotsPerMeterX(5669);
    image.setDotsPerMeterY(5669);
    return image;
}

// The clipboard owns what this returns, and the next change of its contents may end that object's
// life. The tests therefore call it afresh after a copy instead of keeping the pointer.
const QMimeData *clipboardData() { return QGuiApplication::clipboard()->mimeData(); }

// Null when the clipboard holds nothing or some other kind of QMimeData, such as the plain one a
// test puts there itself. Hence the ASSERT_NE on it after a copy, before anything is read through
// it.
const JXFolivoLazyMimeData *lazyClipboard() { return qobject_cast<const JXFolivoLazyMimeData *>(clipboardData()); }

// The clipboard and the copy buffer are shared by the whole process, so both are emptied before
// and after each test. Without that, a marker or objects left by one test could satisfy or spoil
// the checks of the next.
class JXFolivoDocClipboardTest : public testing::Test {
protected:
    void SetUp() override
    {
        resetViewDefaults();
        QGuiApplication::clipboard()->clear();
        JXFolivoCopyBuffer::shared().clear();
    }
    void TearDown() override
    {
        QGuiApplication::clipboard()->clear();
        JXFolivoCopyBuffer::shared().clear();
        resetViewDefaults();
    }

    std::shared_ptr<JXFolivoDocument> blank(int pages = 1) { return documentWithImprints(pages, {}); }

    // A member rather than a line in SetUp: it is built before SetUp runs and destroyed after
    // TearDown, so the services stay installed through both.
    KVPDFServices::Installer m_services{imagerServices()};
};

} // namespace

// Several copies follow one another in one view, each replacing the last on the clipboard. The
// checks with isRendered have to come before the call of data() for the same format, because
// asking for the data is what renders it.
TEST_F(JXFolivoDocClipboardTest, EachCopyOffersItsFormatsInOrderAndRendersOnlyWhatIsAskedFor)
{
    auto document = blank();
    JXFolivoPage &page = *document->pages()[0];
    auto box = fixtures::textBox(page, QStringLiteral("Boxed words"), QRectF(100, 500, 200, 40));
    auto image = fixtures::imageOn(page, redAt144(40, 20), QPointF(300, 300));
    auto view = showAtZoomOne(document, {700, 800});
    JXFolivoDocDisplay &display = *view->docDisplay();
    // The formats an object copy offers whatever is selected. They are compared as ordered lists,
    // so a change of order fails the test as a missing format would.
    const QStringList objects{types::pdf(), types::imprints(), types::tiff()};

    // One text box: its text too, made only when asked for, and its whole text.
    display.select({box});
    display.copy(QStringLiteral("Copy"));
    ASSERT_NE(lazyClipboard(), nullptr);
    EXPECT_EQ(lazyClipboard()->formats(), (objects + QStringList{types::rtf(), types::string()}));
    for (const QString &format : {types::pdf(), types::tiff(), types::rtf(), types::string()})
        EXPECT_FALSE(lazyClipboard()->isRendered(format)) << format.toStdString();
    EXPECT_EQ(QString::fromUtf8(clipboardData()->data(types::string())), QStringLiteral("Boxed words"));
    QTextDocument rtf;
    kvrtf::read(clipboardData()->data(types::rtf()), rtf);
    EXPECT_EQ(rtf.toPlainText(), QStringLiteral("Boxed words"));
    // Reading the string and the RTF has not caused the PDF to be made: each format is rendered on
    // its own.
    EXPECT_FALSE(lazyClipboard()->isRendered(types::pdf()));

    // One image: TIFF at once, of the image's own pixels (40 x 20, not its 20 x 10 points).
    display.select({image});
    display.copy(QStringLiteral("Copy"));
    ASSERT_NE(lazyClipboard(), nullptr);
    EXPECT_EQ(lazyClipboard()->formats(), objects);
    EXPECT_TRUE(lazyClipboard()->isRendered(types::tiff()));
    EXPECT_FALSE(lazyClipboard()->isRendered(types::pdf()));
    // A TIFF drawn from the image's place on the page at one pixel per point would be 20 x 10.
    // Getting 40 x 20 shows that the image's own pixels were written, and the sample at (20, 10)
    // lies in their middle.
    const QImage own = QImage::fromData(clipboardData()->data(types::tiff()), "TIFF");
    EXPECT_EQ(own.size(), QSize(40, 20));
    EXPECT_EQ(own.pixelColor(20, 10), QColor(Qt::red));

    // Two objects: TIFF of their union, rendered on request.
    display.select({box, image});
    display.copy(QStringLiteral("Copy"));
    ASSERT_NE(lazyClipboard(), nullptr);
    EXPECT_EQ(lazyClipboard()->formats(), objects);
    // Unlike the single image above, a union has no pixels of its own to hand over, so its TIFF
    // waits until the next line asks for it.
    EXPECT_FALSE(lazyClipboard()->isRendered(types::tiff()));
    const QImage both = QImage::fromData(clipboardData()->data(types::tiff()), "TIFF");
    const QRectF rect = box->drawnBounds().united(image->drawnBounds());
    // One pixel per point, rounded up so that a partly covered last row or column is kept: a union
    // 220.5 points wide needs 221 pixels.
    EXPECT_EQ(both.size(), QSize(int(std::ceil(rect.width())), int(std::ceil(rect.height()))));
    EXPECT_TRUE(lazyClipboard()->isRendered(types::tiff()));
    EXPECT_EQ(JXFolivoCopyBuffer::shared().imprints().size(), 2u);
    // The marker names this copy.
    EXPECT_TRUE(JXFolivoCopyBuffer::shared().isCurrentMarker(clipboardData()->data(types::imprints())));

    // Nothing selected: the clipboard stays as it was.
    const QMimeData *before = clipboardData();
    // Both actions must leave before they build new clipboard data. Comparing the pointers, not
    // the formats, also notices a replacement that offers the same things.
    display.selectNone();
    display.copy(QStringLiteral("Copy"));
    display.cut(QStringLiteral("Cut"));
    EXPECT_EQ(clipboardData(), before);
}

// The copy is made in an inner block that drops the source document, its objects and its view at
// the end. What the pastes use afterwards can come only from the copy buffer and the clipboard.
TEST_F(JXFolivoDocClipboardTest, ObjectsCopiedInOneWindowPasteIntoAnotherAfterTheFirstClosed)
{
    QTemporaryDir dir;
    {
        auto source = blank();
        JXFolivoPage &page = *source->pages()[0];
        auto box = fixtures::textBox(page, QStringLiteral("Travelling text"), QRectF(100, 500, 200, 40));
        auto image = fixtures::imageOn(page, redAt144(80, 80), QPointF(300, 300));
        auto view = showAtZoomOne(source, {700, 800});
        view->docDisplay()->select({box, image});
        view->docDisplay()->copy(QStringLiteral("Copy"));
    }
    // The window and every other owner of the source document are gone.
    endOfEvent();
    // Two pages, though the pastes are expected on the first alone; the second page serves the
    // page count of the saved file further down.
    auto target = blank(2);
    auto view = showAtZoomOne(target, {700, 800});
    JXFolivoDocDisplay &display = *view->docDisplay();
    display.paste(QStringLiteral("Paste"));
    display.paste(QStringLiteral("Paste"));
    JXFolivoPage &page = *target->pages()[0];
    // Two pastes of two objects each. This has to be an ASSERT because the checks below index up
    // to the fourth object.
    ASSERT_EQ(page.imprints().size(), 4u) << "one copy pastes as often as asked";
    // Each paste selects what it has just added, so the selection holds the last two objects and
    // not all four.
    EXPECT_EQ(display.selection().size(), 2u);
    EXPECT_EQ(display.undoManager().undoActionName(), KVLocalizedString(QStringLiteral("FolivoMenuPaste")));
    // The objects lie in the order box, image, box, image, so indexes 1 and 3 are the two images.
    // The first paste keeps the place of the original, and the second is moved by 8 points right
    // and 8 down: 300 + 8 = 308 and, with y running up, 300 - 8 = 292.
    EXPECT_EQ(page.imprints()[1]->drawnBounds().topLeft(), QPointF(300, 300));
    EXPECT_EQ(page.imprints()[3]->drawnBounds().topLeft(), QPointF(308, 292)) << "a second paste steps aside";

    // Writing the target to a file proves that the pasted objects can still be drawn in full, text
    // and pixels alike, with their source document gone.
    const QString saved = dir.filePath(QStringLiteral("pasted.pdf"));
    QString error;
    ASSERT_TRUE(target->writeToURL(saved, JXFolivoDocument::pdfTypeName(), &error, false)) << error.toStdString();
    EXPECT_EQ(qpdfCheck(saved).exitCode, 0) << qpdfCheck(saved).out.toStdString();
    EXPECT_TRUE(pdftotextPages(saved).value(0).contains(QStringLiteral("Travelling text")));
    const std::vector<QImage> pages = renderGray(saved, dir.filePath(QStringLiteral("pages")));
    ASSERT_EQ(pages.size(), 2u);
    // The image lies at (300, 300) to (340, 340) in points, y up: pdftoppm's rows run down.
    const QImage &first = pages[0];
    // The point (320, 320) lies inside both pasted images, the second of which covers (308, 292)
    // to (348, 332). Red becomes a dark gray whose exact value depends on the conversion, so the
    // check is only for less than 128.
    EXPECT_LT(qGray(first.pixel(320, first.height() - 320)), 128);
    // At x = 360 the sample is right of both images, which end at 340 and 348, so it must be bare
    // white paper.
    EXPECT_EQ(qGray(first.pixel(360, first.height() - 320)), 255);
}

// A paste may use the buffer only if the marker on the clipboard names the buffer's present
// contents. Each case puts a bare marker on the clipboard and counts the objects on the page
// afterwards.
TEST_F(JXFolivoDocClipboardTest, StaleOrForeignMarkersLeaveTheBufferAlone)
{
    auto document = blank();
    JXFolivoPage &page = *document->pages()[0];
    auto box = fixtures::textBox(page, QStringLiteral("Buffered"), QRectF(100, 500, 200, 40));
    auto view = showAtZoomOne(document, {700, 800});
    JXFolivoDocDisplay &display = *view->docDisplay();
    display.select({box});
    display.copy(QStringLiteral("Copy"));
    // The same box is copied twice, so the two markers differ by the copy they belong to and not
    // by what was selected.
    const QByteArray older = JXFolivoCopyBuffer::shared().markerData();
    display.copy(QStringLiteral("Copy"));
    const QByteArray current = JXFolivoCopyBuffer::shared().markerData();
    QByteArray foreign = current;
    // Only the instance's ID is exchanged; the rest stays that of the current marker, so a refusal
    // must come from the ID. If the ID were not found in the marker, nothing would be replaced,
    // the paste would succeed and the case would fail.
    foreign.replace(JXFolivoCopyBuffer::instanceID(), QUuid::createUuid().toByteArray(QUuid::WithoutBraces));

    // `imprints` is the number on the page after the paste, with the original box counted: 1 means
    // that nothing was pasted. The current marker comes last, which also shows that the refused
    // ones before it left the buffer usable.
    const struct {
        const char *name;
        QByteArray marker;
        size_t imprints;
    } cases[] = {
        {"an older copy's marker", older, 1},
        {"another instance's marker", foreign, 1},
        {"garbage", QByteArrayLiteral("\xff\xfe"), 1},
        {"the current marker", current, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The clipboard takes ownership in setMimeData, so the test must not delete this. It
        // carries the marker and no PDF, image or text, which leaves a paste nothing else to fall
        // back on.
        auto *data = new QMimeData;
        data->setData(types::imprints(), c.marker);
        QGuiApplication::clipboard()->setMimeData(data);
        display.paste(QStringLiteral("Paste"));
        EXPECT_EQ(page.imprints().size(), c.imprints);
        // The one paste that succeeds is undone, so that the final count also shows that undo
        // removes a pasted object.
        if (c.imprints == 2)
            display.undoManager().undo();
        endOfEvent();
    }
    EXPECT_EQ(page.imprints().size(), 1u);
}

// A cut is a copy followed by a removal, and the two must appear to the user as one undo step with
// the name of the cut.
TEST_F(JXFolivoDocClipboardTest, CutTakesTheObjectsOffAsOneStepThatUndoPutsBack)
{
    auto document = blank();
    JXFolivoPage &page = *document->pages()[0];
    auto box = fixtures::textBox(page, QStringLiteral("Cut me"), QRectF(100, 500, 200, 40));
    auto view = showAtZoomOne(document, {700, 800});
    JXFolivoDocDisplay &display = *view->docDisplay();
    display.select({box});
    display.cut(QStringLiteral("Cut"));
    EXPECT_TRUE(page.imprints().empty());
    EXPECT_EQ(display.undoManager().undoActionName(), KVLocalizedString(QStringLiteral("FolivoMenuCut")));
    EXPECT_EQ(QString::fromUtf8(clipboardData()->data(types::string())), QStringLiteral("Cut me"));
    // Ends the event of the cut first, so that the paste below belongs to a later one.
    endOfEvent();

    // A paste that finds nothing to paste names no step: the cut keeps its name.
    QGuiApplication::clipboard()->clear();
    display.paste(QStringLiteral("Paste"));
    endOfEvent();
    EXPECT_EQ(display.undoManager().undoActionName(), KVLocalizedString(QStringLiteral("FolivoMenuCut")));
    display.undoManager().undo();
    // This compares the pointers to the objects: undo puts the very same box back, not a copy of
    // it.
    EXPECT_EQ(page.imprints(), Imprints{box});
}

// Each case writes an encrypted file with certain rights withheld, opens it and tries the actions
// on an object in it. A refused action must raise one alert and leave the page, the undo stack and
// the change count alone.
TEST_F(JXFolivoDocClipboardTest, RefusedPermissionsAlertAndChangeNothing)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString plain = writeFile(folder, QStringLiteral("plain.pdf"), PdfBuilder::withPages(1).build());
    // Something of this process's own in the buffer and on the clipboard first.
    auto other = blank();
    auto otherBox = fixtures::textBox(*other->pages()[0], QStringLiteral("Elsewhere"), QRectF(100, 500, 200, 40));
    auto otherView = showAtZoomOne(other, {700, 800});
    otherView->docDisplay()->select({otherBox});
    otherView->docDisplay()->copy(QStringLiteral("Copy"));

    // `refused` lists the titles of the expected alerts in the order the actions are tried: copy,
    // cut, paste. Cut stands in every row because it needs both the right to copy and the right to
    // change.
    const struct {
        const char *name;
        QStringList permissions;
        QStringList refused;
    } cases[] = {
        {"no copying", {QStringLiteral("--extract=n")}, {QStringLiteral("Copy"), QStringLiteral("Cut")}},
        {"no changes", {QStringLiteral("--modify=none")}, {QStringLiteral("Cut"), QStringLiteral("Paste")}},
        {"assembly only", {QStringLiteral("--modify=assembly")}, {QStringLiteral("Cut"), QStringLiteral("Paste")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString locked = folder.filePath(QString::fromLatin1(c.name) + ".pdf");
        // The permissions have to stand between the key length and the "--" that closes qpdf's
        // encryption options; after it come the input and the output. Encryption with 128 bits and
        // no AES uses RC4, which newer versions of qpdf write only with --allow-weak-crypto.
        ASSERT_EQ(runTool(QStringLiteral("qpdf"), QStringList{QStringLiteral("--allow-weak-crypto"), QStringLiteral("--encrypt"),
                                                              QString(), QStringLiteral("o"), QStringLiteral("128")}
                                                      + c.permissions + QStringList{QStringLiteral("--"), plain, locked})
                      .exitCode,
                  0);
        auto document = std::make_shared<JXFolivoDocument>();
        // A new recorder for each case, so its alerts are those of this document alone. It is set
        // before the file is read, so that an alert raised while opening would be recorded as well
        // and fail the comparison of titles.
        auto prompter = std::make_shared<AlertRecorder>();
        document->setPrompter(prompter);
        ASSERT_TRUE(document->readFromFile(locked, JXFolivoDocument::pdfTypeName()));
        // The pages may arrive only after readFromFile has returned, so the test lets events run
        // for up to five seconds; pages()[0] below needs at least one.
        ASSERT_TRUE(QTest::qWaitFor([&] { return document->pageCount() > 0; }, 5000));
        JXFolivoPage &page = *document->pages()[0];
        auto box = std::make_shared<JXFolivoImprint>();
        // The object goes straight onto the page instead of through an action of the view, because
        // the document under test may refuse such actions.
        box->initWith(nullptr, nullptr);
        box->setRectControlPointsOrigin(QPointF(10, 10), QPointF(50, 50), 0);
        page.insertImprint(box, 0);
        // Inserting the object may count as a change. Clearing the count here makes the later
        // comparison with 0 speak of the tried actions alone.
        document->updateChangeCount(JXDocumentChange::Cleared);
        auto view = showAtZoomOne(document, {700, 800});
        JXFolivoDocDisplay &display = *view->docDisplay();
        display.select({box});
        // Taken before the actions to show later that a refused copy replaced neither the
        // clipboard data nor the contents of the buffer.
        const QMimeData *clipboard = clipboardData();
        const uint64_t serial = JXFolivoCopyBuffer::shared().serial();

        display.copy(QStringLiteral("Copy"));
        display.cut(QStringLiteral("Cut"));
        // A document that may be changed takes the paste; only a refused one is tried.
        if (c.refused.contains(QStringLiteral("Paste")))
            display.paste(QStringLiteral("Paste"));
        endOfEvent();
        QStringList titles;
        for (const JXAlert &alert : prompter->alerts) {
            titles << alert.title;
            EXPECT_EQ(alert.message, QStringLiteral("Document permissions do not allow this action."));
        }
        // The whole list is compared, so an alert too many fails as well as a missing one. With
        // "no changes", for example, copy must stay silent and the list is Cut, Paste.
        EXPECT_EQ(titles, c.refused);
        EXPECT_EQ(page.imprints(), Imprints{box});
        EXPECT_FALSE(display.undoManager().canUndo());
        EXPECT_EQ(document->changeCount(), 0);
        // Where copying is allowed the clipboard has rightly changed, so only the case that
        // refuses Copy goes on to the comparisons below.
        if (!c.refused.contains(QStringLiteral("Copy")))
            continue;
        EXPECT_EQ(clipboardData(), clipboard);
        EXPECT_EQ(JXFolivoCopyBuffer::shared().serial(), serial);
    }
}

// With a rectangle drawn, the copy takes a picture of that part of the page instead of objects, so
// objects from an earlier copy must not stay behind for a paste to find.
TEST_F(JXFolivoDocClipboardTest, RectangleCopyGivesPDFAndTIFFOfThatPartAndEmptiesTheBuffer)
{
    auto document = blank();
    JXFolivoPage &page = *document->pages()[0];
    auto box = fixtures::textBox(page, QStringLiteral("In the frame"), QRectF(120, 200, 150, 30));
    auto view = showAtZoomOne(document, {700, 800});
    JXFolivoDocDisplay &display = *view->docDisplay();
    display.select({box});
    display.copy(QStringLiteral("Copy"));
    // Without something in the buffer first, the check that the rectangle copy empties it would
    // prove nothing.
    ASSERT_FALSE(JXFolivoCopyBuffer::shared().isEmpty());

    ASSERT_TRUE(display.chooseTool(0, 4));
    // The box spans (120, 200) to (270, 230), wholly within this frame of (100, 100) to (300,
    // 300), so its text must appear in the copied PDF.
    display.setSelectionRect(QRectF(100, 100, 200, 200));
    display.copy(QStringLiteral("Copy"));
    EXPECT_TRUE(JXFolivoCopyBuffer::shared().isEmpty());
    ASSERT_NE(lazyClipboard(), nullptr);
    // No marker among the formats, since there are no objects behind this copy for one to name.
    EXPECT_EQ(clipboardData()->formats(), (QStringList{types::pdf(), types::tiff()}));
    QTemporaryDir dir;
    const QString pdf = writeFile(dir, QStringLiteral("rect.pdf"), clipboardData()->data(types::pdf()));
    // The copied PDF has a page of the rectangle's size rather than the whole page, and the TIFF
    // below has one pixel for each of its 200 points.
    EXPECT_EQ(pdfinfoField(pdf, QStringLiteral("Page size")), QStringLiteral("200 x 200 pts"));
    EXPECT_TRUE(pdftotextPages(pdf).join(QString()).contains(QStringLiteral("In the frame")));
    EXPECT_EQ(QImage::fromData(clipboardData()->data(types::tiff()), "TIFF").size(), QSize(200, 200));
}

namespace {

// A text selection that is always there, as text selection on pages will report one.
class SelectedText : public JXTextSelectionSource {
public:
    // The geometry stays empty and the page indexes stay 0: the tests need only the answer of
    // hasTextSelection, which makes a copy turn to the text. The words themselves come from the
    // provider, not from here.
    QPainterPath pathForCharSelectionInPage(long) const override { return {}; }
    std::vector<QPointF> quadPointsForCharSelectionInPage(long) const override { return {}; }
    RectCharSelection rectCharSelection() const override { return {}; }
    long startingSelectionPageIndex() const override { return 0; }
    long endingSelectionPageIndex() const override { return 0; }
    bool hasTextSelection() const override { return true; }
};

} // namespace

TEST_F(JXFolivoDocClipboardTest, SelectedTextIsCopiedAsTextAloneAndEmptiesTheBuffer)
{
    auto document = blank();
    auto box = fixtures::textBox(*document->pages()[0], QStringLiteral("An object"), QRectF(100, 500, 200, 40));
    auto view = showAtZoomOne(document, {700, 800});
    JXFolivoDocDisplay &display = *view->docDisplay();
    display.select({box});
    display.copy(QStringLiteral("Copy"));
    // Makes sure there is an earlier copy, which the failed copy below must keep and the
    // successful one must clear.
    ASSERT_FALSE(JXFolivoCopyBuffer::shared().isEmpty());

    display.setTextSelectionSource(std::make_shared<SelectedText>());
    ASSERT_TRUE(display.chooseTool(0, 3));
    // Without the text of the selection nothing is copied.
    display.copy(QStringLiteral("Copy"));
    EXPECT_FALSE(JXFolivoCopyBuffer::shared().isEmpty());
    // The provider builds a new document for every call and gives up its ownership, so whoever
    // asks for the text keeps it for as long as needed.
    display.setSelectedTextProvider([] {
        auto text = std::make_unique<QTextDocument>();
        QTextCursor(text.get()).insertText(QStringLiteral("Selected words"));
        return text;
    });
    display.copy(QStringLiteral("Copy"));
    EXPECT_TRUE(JXFolivoCopyBuffer::shared().isEmpty());
    // Plain text stands before RTF here, the other way round from the copy of a text box, and
    // neither PDF, TIFF nor a marker is offered.
    EXPECT_EQ(clipboardData()->formats(), (QStringList{types::string(), types::rtf()}));
    EXPECT_EQ(clipboardData()->text(), QStringLiteral("Selected words"));
    QTextDocument rtf;
    kvrtf::read(clipboardData()->data(types::rtf()), rtf);
    EXPECT_EQ(rtf.toPlainText(), QStringLiteral("Selected words"));
}

// A cut may remove objects only after its copy has succeeded; otherwise they would be gone from
// the page without being on the clipboard. The test makes the copy fail while an object is
// selected.
TEST_F(JXFolivoDocClipboardTest, ACutWhoseCopyFailsKeepsTheObjects)
{
    auto document = blank();
    JXFolivoPage &page = *document->pages()[0];
    auto older = fixtures::textBox(page, QStringLiteral("Copied before"), QRectF(100, 600, 200, 40));
    auto box = fixtures::textBox(page, QStringLiteral("Cut me"), QRectF(100, 500, 200, 40));
    auto view = showAtZoomOne(document, {700, 800});
    JXFolivoDocDisplay &display = *view->docDisplay();
    display.select({older});
    // This copy gives the clipboard known contents, so the last check can show that the failed cut
    // did not touch them.
    ASSERT_TRUE(display.copy(QStringLiteral("Copy")));
    // A text selection whose text cannot be had: the copy fills nothing.
    display.setTextSelectionSource(std::make_shared<SelectedText>());
    ASSERT_TRUE(display.chooseTool(0, 3));
    // Selected after the tool is chosen, and checked at once: if the selection were empty, the cut
    // would have nothing to remove and the test would pass without testing anything.
    display.select({box});
    ASSERT_EQ(display.selection(), Imprints{box});
    display.cut(QStringLiteral("Cut"));
    EXPECT_EQ(page.imprints(), (Imprints{older, box}));
    EXPECT_FALSE(display.undoManager().canUndo());
    EXPECT_EQ(QString::fromUtf8(clipboardData()->data(types::string())), QStringLiteral("Copied before"));
}

// The page's own image reaches the view as a proxy object. A copy must hold an ordinary image
// object in its place, with the same position and the pixels of the PDF's image.
TEST_F(JXFolivoDocClipboardTest, AnImageOfThePageIsCopiedAsThePlacedImageItStandsFor)
{
    // The page refers to objects 10 and 11 by number, so the two added below must keep these
    // numbers.
    PdfBuilder builder = PdfBuilder::withPages(1, "/MediaBox [0 0 612 792] /Resources << /XObject << /Im1 10 0 R >> >> "
                                                  "/Contents 11 0 R");
    // The length has to be given: the first byte is zero, and QByteArray would otherwise take the
    // literal for an empty string.
    const QByteArray pixels("\x00\xff", 2);
    builder.add(10, "<< /Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 "
                    "/Length 2 >>\nstream\n"
                        + pixels + "\nendstream");
    // An image fills the unit square, which this matrix stretches to 40 x 20 and moves to (100,
    // 100). That gives the bounds expected of the copied object below.
    const QByteArray content("q 40 0 0 20 100 100 cm /Im1 Do Q");
    builder.add(11, "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream");
    auto document = std::make_shared<JXFolivoDocument>();
    ASSERT_TRUE(document->readFromData(builder.build(), JXFolivoDocument::pdfTypeName()));
    JXFolivoPage &page = *document->pages()[0];
    ASSERT_EQ(page.imprints().size(), 1u);
    auto proxy = page.imprints()[0];
    ASSERT_EQ(proxy->className(), QStringLiteral("JXFolivoProxyImageImprint"));
    auto view = showAtZoomOne(document, {700, 800});
    JXFolivoDocDisplay &display = *view->docDisplay();
    display.select({proxy});
    display.copy(QStringLiteral("Copy"));

    const auto &copied = JXFolivoCopyBuffer::shared().imprints();
    ASSERT_EQ(copied.size(), 1u);
    EXPECT_EQ(copied[0]->className(), QStringLiteral("JXFolivoImprint"));
    EXPECT_EQ(copied[0]->drawnBounds(), QRectF(100, 100, 40, 20));
    ASSERT_NE(lazyClipboard(), nullptr);
    EXPECT_TRUE(lazyClipboard()->isRendered(types::tiff()));
    const QImage tiff = QImage::fromData(clipboardData()->data(types::tiff()), "TIFF");
    // The TIFF has the 2 x 1 samples stored in the file, not the 40 x 20 points they cover on the
    // page. Black on the left and white on the right show that neither their order nor their
    // values changed.
    ASSERT_EQ(tiff.size(), QSize(2, 1));
    EXPECT_EQ(qGray(tiff.pixel(0, 0)), 0);
    EXPECT_EQ(qGray(tiff.pixel(1, 0)), 255);
    // The page keeps its image where it was.
    EXPECT_EQ(page.imprints(), Imprints{proxy});
}
