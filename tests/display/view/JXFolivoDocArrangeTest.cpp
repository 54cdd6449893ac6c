// The Arrange commands, nudges, deletion and keys on a shown view: the page and the engine
// page reordered in place and put back exactly, a page image that survives undoing a stacking
// step, alignment and nudges undone to the bit, arrows scrolling the way they point, deletion
// refused without the right to change the document, and the keys that stay in the view.
#include "JXDisplayTestSupport.h"
#include "JXCenteringClipView.h"
#include "JXFolivoDocDisplay.h"
#include "JXFolivoDocScrollingView.h"
#include "JXFolivoDocument.h"
#include "JXFolivoImprint.h"
#include "JXFolivoPage.h"
#include "JXFolivoTextEditor.h"
#include "JXFolivoTextImprint.h"
#include "KVDefaults.h"
#include "KVLocalizedStrings.h"
#include "KVPDFImprint.h"
#include "KVPDFPage.h"
#include "KVPDFServices.h"
#include "KVUndoManager.h"
#include "document/JXDocumentTestSupport.h"
#include "support/ContentEditPdf.h"
#include "support/ImagerServices.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"
#include "support/FolivoTestPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace {

using Imprints = JXFolivoDocDisplay::Imprints;

// A box with an engine record, as a placed object has.
std::shared_ptr<JXFolivoImprint> placed(QRectF rect)
{
    // The record is a fresh one for this box, so engineOrderOf can tell by pointer which imprint
    // an entry of the engine page belongs to.
    auto imprint = box(rect);
    imprint->setPDFImprint(std::make_shared<KVPDFImprint>());
    return imprint;
}

// Spells a list as letters, 'a' for names[0], 'b' for names[1] and so on: the list {names[2],
// names[0]} gives "ca". Imprints are compared by pointer, so a copy with the same rectangle comes
// out as '?', as does anything not in names.
std::string orderOf(const Imprints &list, const Imprints &names)
{
    std::string order;
    for (const auto &imprint : list) {
        const auto found = std::find(names.begin(), names.end(), imprint);
        order += found == names.end() ? '?' : char('a' + (found - names.begin()));
    }
    return order;
}

// The engine page's list by the letters of the imprints whose records they are.
std::string engineOrderOf(JXFolivoPage &page, const Imprints &names)
{
    // Works like orderOf but goes through the engine records: a record that is none of the names'
    // own shows as '?', so a reorder that made new records would fail the comparison even with the
    // right count. The page must have its engine page, because pdfPage() is dereferenced without a
    // check.
    std::string order;
    for (const auto &record : page.pdfPage()->imprints()) {
        const auto found =
            std::find_if(names.begin(), names.end(), [&record](const auto &imprint) { return imprint->pdfImprint() == record; });
        order += found == names.end() ? '?' : char('a' + (found - names.begin()));
    }
    return order;
}

// A page drawing one 4 x 4 grey image (object 10) through its content: a scan.
QByteArray imagePage()
{
    // Sixteen bytes are 4 x 4 samples at 8 bits, which is the /Length given below. The grey is
    // 0x20, or 32 of 255, dark enough to be told from white paper by a single pixel.
    const QByteArray samples(16, char(0x20));
    PdfBuilder builder =
        PdfBuilder::withPages(1, "/MediaBox [0 0 612 792] /Resources << /XObject << /Im1 10 0 R >> >> /Contents 12 0 R");
    builder.add(
        10,
        "<< /Type /XObject /Subtype /Image /Width 4 /Height 4 /BitsPerComponent 8 /ColorSpace /DeviceGray /Length 16 >>\nstream\n"
            + samples + "\nendstream");
    // The matrix stretches the unit square the image fills to 200 x 150 points with its corner at
    // (72, 100), so the picture covers x 72..272 and y 100..250 of the page. The tests that move
    // or cover the scan count on these numbers.
    builder.add(12, contentEditPdf::streamObject("", "q 200 0 0 150 72 100 cm /Im1 Do Q"));
    return builder.build();
}

// Draws the saved PDF with pdftoppm and returns the bytes of the image file, header included, so
// two equal results mean the same size and the same pixels. The image is written beside the PDF
// under a name taken from it, so files to be compared need names of their own. Failures are
// reported with EXPECT because ASSERT cannot be used in a function that returns a value.
QByteArray rendered(const QString &pdf)
{
    const QString root = pdf + QStringLiteral(".render");
    const ToolResult made = runTool(QStringLiteral("pdftoppm"),
                                    {QStringLiteral("-r"), QStringLiteral("36"), QStringLiteral("-singlefile"), pdf, root});
    EXPECT_EQ(made.exitCode, 0) << made.err.toStdString();
    QFile file(root + QStringLiteral(".ppm"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

// Passes the point through the rectangle conversion as a rectangle of no size, whose top left
// corner is then the point itself. The conversion is made for the page at which the view starts,
// so the point must be on that page.
QPointF widgetPoint(JXFolivoDocDisplay &display, QPointF pagePoint)
{
    return display.widgetRectForPageRect(display.startingPageInView(), QRectF(pagePoint, QSizeF(0, 0))).topLeft();
}

void sendMouse(QWidget &widget, QEvent::Type type, QPointF at, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
    // A move carries no button of its own, only the buttons held, so button() is NoButton for it;
    // press and release name the left one. The caller gives the held buttons: LeftButton from the
    // press on, NoButton with the release, when it is no longer down. sendEvent delivers at once,
    // so the result can be checked on the next line.
    QMouseEvent event(type, at, widget.mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                      modifiers);
    QCoreApplication::sendEvent(&widget, &event);
}

class JXFolivoDocArrangeTest : public testing::Test {
protected:
    void SetUp() override { resetViewDefaults(); }
    // The user defaults are shared by the tests of this process: an increment left behind would
    // change how far a later test's arrow keys move things.
    void TearDown() override
    {
        resetViewDefaults();
        KVDefaults::standardUserDefaults().removeObject(QStringLiteral("keyboardIncrement"));
    }

    // Makes a new one-page document holding the imprints and shows it at zoom one. It replaces
    // m_document, so after a second call m_document no longer speaks of the first view's document.
    // The document is kept in the fixture because the tests read its pages and change count beside
    // the view.
    std::unique_ptr<JXFolivoDocScrollingView> show(const JXImprintList &imprints)
    {
        m_document = documentWithImprints(1, imprints);
        return showAtZoomOne(m_document, {700, 800});
    }

    std::shared_ptr<JXFolivoDocument> m_document;
    // As a member it is constructed before SetUp and destroyed after TearDown, so it is there for
    // the whole body of a test.
    KVPDFServices::Installer m_services{imagerServices()};
};

} // namespace

// The selection is c then b, out of page order. Forward takes the pair past d, giving "adbce"; to
// front takes it past d and e, giving "adebc". Only a lies below the pair, so one step backward
// and all the way to the back both give "bcade". The page's list and the engine's must agree after
// the command, the undo and the redo, because the two are separate lists.
TEST_F(JXFolivoDocArrangeTest, StackingReordersThePageAndTheEnginePageInPlaceAndUndoesExactly)
{
    struct Row {
        const char *name;
        void (JXFolivoDocDisplay::*command)();
        const char *key;
        const char *after;
    } rows[] = {
        {"bring forward", &JXFolivoDocDisplay::moveForward, "MenuMoveForward", "adbce"},
        {"bring to front", &JXFolivoDocDisplay::moveToFront, "MenuMoveToFront", "adebc"},
        {"send backward", &JXFolivoDocDisplay::moveBackward, "MenuMoveBackward", "bcade"},
        {"send to back", &JXFolivoDocDisplay::moveToBack, "MenuMoveToBack", "bcade"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Imprints items;
        // The boxes are 50 wide and 60 apart (40..90, 100..150 and so on) and never touch. That b
        // and c still pass d on a step forward shows that a step is a place in the list, not the
        // next object that overlaps.
        for (int i = 0; i < 5; ++i)
            items.push_back(placed(QRectF(40 + 60 * i, 300, 50, 50)));
        auto view = show(items);
        JXFolivoDocDisplay &display = *view->docDisplay();
        JXFolivoPage &page = *m_document->pages()[0];
        // Checked before the command, so that a wrong order later can only come from the command
        // and not from how the document was built.
        ASSERT_EQ(engineOrderOf(page, items), "abcde");
        // Selected in the other order: the command keeps their order on the page.
        display.select({items[2], items[1]});
        (display.*row.command)();
        endOfEvent();
        EXPECT_EQ(orderOf(page.imprints(), items), row.after);
        EXPECT_EQ(engineOrderOf(page, items), row.after);
        // The selection keeps the order in which it was made, c before b, although the page now
        // lists b before c.
        EXPECT_EQ(display.selection(), (Imprints{items[2], items[1]}));
        EXPECT_EQ(display.undoManager().undoActionName(), KVLocalizedString(QString::fromLatin1(row.key)));
        // Two objects moved, yet the document counts one change, which the undo below takes back
        // to zero.
        EXPECT_EQ(m_document->changeCount(), 1);
        // An imprint taken off a page loses its page pointer, so this also notices one that was
        // removed and not properly put back during the reorder.
        for (const auto &imprint : items)
            EXPECT_EQ(imprint->page(), &page);

        // The selection is emptied first, so that finding c and b selected after the undo proves
        // that the undo restored it.
        display.select({});
        display.undoManager().undo();
        EXPECT_EQ(orderOf(page.imprints(), items), "abcde");
        EXPECT_EQ(engineOrderOf(page, items), "abcde");
        EXPECT_EQ(display.selection(), (Imprints{items[2], items[1]}));
        EXPECT_EQ(m_document->changeCount(), 0);
        display.undoManager().redo();
        EXPECT_EQ(orderOf(page.imprints(), items), row.after);
        EXPECT_EQ(engineOrderOf(page, items), row.after);
    }
}

// To front sends a to the top of its own layer (b a) and d to the top of the other (c e d), which
// reads "baced"; to back with b and e gives b a and e c d, "baecd". The first two rows select the
// same pair in opposite orders and expect the same result, so the imprint selected last does not
// decide the layer for the others.
TEST_F(JXFolivoDocArrangeTest, StackingASelectionOfMarkupsAndObjectsKeepsEachInItsLayer)
{
    // a and b are merged into the page (layer -1), c, d and e are objects above them.
    struct Row {
        const char *name;
        void (JXFolivoDocDisplay::*command)();
        std::vector<size_t> selection;
        const char *after;
    } rows[] = {
        {"to front, the object selected last", &JXFolivoDocDisplay::moveToFront, {0, 3}, "baced"},
        {"to front, the markup selected last", &JXFolivoDocDisplay::moveToFront, {3, 0}, "baced"},
        {"to back", &JXFolivoDocDisplay::moveToBack, {1, 4}, "baecd"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Imprints items;
        for (int i = 0; i < 5; ++i)
            items.push_back(placed(QRectF(40 + 60 * i, 300, 50, 50)));
        // The flatten flag on the engine record is what puts a and b in layer -1. It is set before
        // the document is made, so the page starts out with its layers in place.
        items[0]->pdfImprint()->setFlatten(true);
        items[1]->pdfImprint()->setFlatten(true);
        auto view = show(items);
        JXFolivoDocDisplay &display = *view->docDisplay();
        JXFolivoPage &page = *m_document->pages()[0];
        ASSERT_EQ(orderOf(page.imprints(), items), "abcde");
        Imprints selection;
        for (size_t index : row.selection)
            selection.push_back(items[index]);
        display.select(selection);
        (display.*row.command)();
        endOfEvent();
        EXPECT_EQ(orderOf(page.imprints(), items), row.after);
        EXPECT_EQ(engineOrderOf(page, items), row.after);
        // Reads the layers from the bottom of the page up. The two markups must still come first:
        // a merged imprint raised above an object would show as a 0 ahead of a -1.
        std::vector<int> layers;
        for (const auto &imprint : page.imprints())
            layers.push_back(imprint->layer());
        EXPECT_EQ(layers, (std::vector<int>{-1, -1, 0, 0, 0}));
        display.undoManager().undo();
        EXPECT_EQ(orderOf(page.imprints(), items), "abcde");
        EXPECT_EQ(engineOrderOf(page, items), "abcde");
    }
}

TEST_F(JXFolivoDocArrangeTest, BringingForwardTheTopmostChangesNothingButIsAStep)
{
    // Box b is already on top, so moving it forward leaves "ab" as it was, but the command still
    // registers an undo step and counts as a change.
    const Imprints items{placed(QRectF(40, 300, 50, 50)), placed(QRectF(100, 300, 50, 50))};
    auto view = show(items);
    JXFolivoDocDisplay &display = *view->docDisplay();
    display.select({items[1]});
    display.moveForward();
    endOfEvent();
    EXPECT_EQ(orderOf(m_document->pages()[0]->imprints(), items), "ab");
    EXPECT_TRUE(display.undoManager().canUndo());
    EXPECT_EQ(m_document->changeCount(), 1);
    // Nothing selected: no step.
    display.select({});
    display.moveToBack();
    endOfEvent();
    // One undo must empty the stack. Had moveToBack with nothing selected registered a step of its
    // own, this undo would have used that one up and the step forward would still be waiting.
    display.undoManager().undo();
    EXPECT_FALSE(display.undoManager().canUndo());
}

TEST_F(JXFolivoDocArrangeTest, AnArrangementThatNoLongerMatchesThePageIsLeftOut)
{
    const Imprints items{placed(QRectF(40, 300, 50, 50)), placed(QRectF(100, 300, 50, 50)), placed(QRectF(160, 300, 50, 50))};
    auto view = show(items);
    JXFolivoDocDisplay &display = *view->docDisplay();
    JXFolivoPage &page = *m_document->pages()[0];
    display.select({items[0]});
    display.moveToFront();
    endOfEvent();
    // Moving a to the front turns "abc" into "bca"; what the undo now holds is the old order of
    // three imprints.
    ASSERT_EQ(orderOf(page.imprints(), items), "bca");
    // Taken off behind the undo's back: putting the old order back would bring it back unasked
    // or lose another.
    page.removeImprint(items[1]);
    // The page has two imprints left and the remembered order has three, so the undo must leave
    // the page alone as a whole. A partial restore would show as "ac", and a full one would bring
    // b back; "ca" is the order after the command, less b.
    display.undoManager().undo();
    EXPECT_EQ(orderOf(page.imprints(), items), "ca");
    EXPECT_EQ(engineOrderOf(page, items), "ca");
    EXPECT_EQ(items[1]->page(), nullptr);
}

TEST_F(JXFolivoDocArrangeTest, UndoingAStackingStepOverAScanKeepsTheScan)
{
    // Undoing used to take every object off the page and put it back: the scan's stand-in,
    // taken off, blanked its image out of the page for good.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    m_document = std::make_shared<JXFolivoDocument>();
    ASSERT_TRUE(
        m_document->readFromFile(writeFile(folder, QStringLiteral("scan.pdf"), imagePage()), JXFolivoDocument::pdfTypeName()));
    JXFolivoPage &page = *m_document->pages()[0];
    // The image drawn by the content appears in the page's list as one imprint of the proxy class.
    // It holds index 0, and the boxes are added after it.
    ASSERT_EQ(page.imprints().size(), 1u);
    const auto scan = page.imprints()[0];
    ASSERT_EQ(scan->className(), QStringLiteral("JXFolivoProxyImageImprint"));
    const Imprints boxes{box(QRectF(100, 120, 60, 30)), box(QRectF(120, 130, 60, 30))};
    for (const auto &imprint : boxes)
        page.insertImprint(imprint, page.imprints().size());
    m_document->updateChangeCount(JXDocumentChange::Cleared);
    auto view = showAtZoomOne(m_document, {700, 800});
    JXFolivoDocDisplay &display = *view->docDisplay();
    QString error;
    // Gives back the path even if the write failed; the failure is then already recorded, and the
    // lambda can be used directly inside rendered(). Each save here has its own name, so its image
    // does not replace an earlier one.
    const auto save = [&](const QString &name) {
        const QString path = folder.filePath(name);
        EXPECT_TRUE(m_document->writeToURL(path, JXFolivoDocument::pdfTypeName(), &error, false, true)) << error.toStdString();
        return path;
    };
    // The baseline is taken with both boxes already on the page and before any stacking command.
    // The boxes lie over the scan, and the renders are expected to stay equal when the two change
    // places, so a difference points to the scan having been lost or redrawn elsewhere.
    const QByteArray unedited = rendered(save(QStringLiteral("unedited.pdf")));

    display.select({boxes[0]});
    display.moveForward();
    endOfEvent();
    // The first box passes the second and the scan stays at the bottom. The lists are compared by
    // pointer, so a scan replaced by a new imprint would fail here even if it looked the same.
    EXPECT_EQ(page.imprints(), (Imprints{scan, boxes[1], boxes[0]}));
    EXPECT_EQ(rendered(save(QStringLiteral("forward.pdf"))), unedited);
    display.undoManager().undo();
    EXPECT_EQ(page.imprints(), (Imprints{scan, boxes[0], boxes[1]}));
    // Being in the list is not enough: the scan must also still know its page, which it would not
    // after being taken off.
    EXPECT_EQ(scan->page(), &page);
    EXPECT_EQ(rendered(save(QStringLiteral("undone.pdf"))), unedited);
}

TEST_F(JXFolivoDocArrangeTest, ASelectedScanIsMovedAsAPlacedImageNotLeftBehindInTheContent)
{
    // The scan's stand-in only stands for what the content draws: moved as it is, the picture
    // would stay where the content draws it. It becomes a placed image first.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    m_document = std::make_shared<JXFolivoDocument>();
    ASSERT_TRUE(
        m_document->readFromFile(writeFile(folder, QStringLiteral("scan.pdf"), imagePage()), JXFolivoDocument::pdfTypeName()));
    JXFolivoPage &page = *m_document->pages()[0];
    ASSERT_EQ(page.imprints().size(), 1u);
    auto view = showAtZoomOne(m_document, {700, 800});
    JXFolivoDocDisplay &display = *view->docDisplay();
    display.select({page.imprints()[0]});
    // With the increment at 1 the 10 asked for below is 10 points, so the picture's left edge goes
    // from 72 to 82. TearDown removes the setting again.
    KVDefaults::standardUserDefaults().setObject(QStringLiteral("keyboardIncrement"), 1.0);
    display.genericMoveXBy(10, 0, QStringLiteral("KeyNudgeRight"));
    endOfEvent();
    ASSERT_EQ(display.selection().size(), 1u);
    // The selection is read again because the imprint selected before the move is no longer the
    // one on the page: the placed image has taken over both its entry in the list and the
    // selection.
    const auto placed = display.selection()[0];
    EXPECT_NE(placed->className(), QStringLiteral("JXFolivoProxyImageImprint"));
    EXPECT_EQ(page.imprints(), (Imprints{placed}));
    EXPECT_EQ(placed->bounds(), QRectF(82, 100, 200, 150));
    QString error;
    const QString moved = folder.filePath(QStringLiteral("moved.pdf"));
    ASSERT_TRUE(m_document->writeToURL(moved, JXFolivoDocument::pdfTypeName(), &error, false, true)) << error.toStdString();
    // 36 dpi: a point is half a pixel; the picture spans x 82..282 pt, y 100..250 pt up the page.
    const QImage image = QImage::fromData(rendered(moved));
    ASSERT_FALSE(image.isNull());
    // Image rows count from the top and page points from the bottom. The page is 792 points or 396
    // pixels high, and 175 points up, the middle of the picture, is 87 pixels with integer
    // division, so the row is 309.
    const int row = image.height() - 175 / 2;
    // 76 points lies between the old left edge at 72 and the new one at 82, so it is white only if
    // the content no longer draws the picture.
    EXPECT_EQ(qGray(image.pixel(76 / 2, row)), 255) << "nothing left where the content drew it";
    // 278 points lies between the old right edge at 272 and the new one at 282, so only the moved
    // picture can darken it. Its grey is 32, well under the limit of 64.
    EXPECT_LT(qGray(image.pixel(278 / 2, row)), 64) << "the picture where it was moved to";
}

TEST_F(JXFolivoDocArrangeTest, AlignmentAndDistributionMoveTheSelectionAndUndoToTheBit)
{
    // The second box reaches furthest left, at 30.7, so the other two must come to it. The
    // fractions have no exact binary form, which makes an undo that merely subtracts the move
    // likely to miss the old value.
    const Imprints items{box(QRectF(100.1, 200.3, 50, 40)), box(QRectF(30.7, 500.2, 20, 10)), box(QRectF(300.05, 90, 100, 60))};
    auto view = show(items);
    JXFolivoDocDisplay &display = *view->docDisplay();
    display.select(items);
    // The positions are taken as raw bytes, so the comparison after the undo allows no rounding,
    // unlike the check of the alignment itself, which is made in single precision.
    const std::vector<QByteArray> before = display.positionsOfSelection();
    display.alignItemsLeft();
    endOfEvent();
    for (const auto &imprint : items)
        EXPECT_FLOAT_EQ(float(imprint->drawnBounds().x()), 30.7f);
    EXPECT_EQ(display.undoManager().undoActionName(), KVLocalizedString(QStringLiteral("MenuAlign")));
    EXPECT_EQ(m_document->changeCount(), 1);
    display.undoManager().undo();
    EXPECT_EQ(display.positionsOfSelection(), before);
    EXPECT_EQ(m_document->changeCount(), 0);

    // One item goes to the page's edge.
    display.select({items[0]});
    // A single item has no others to align with, so the page serves instead. Page coordinates run
    // upwards: the top edge is y plus height, and it must land on 792, the height of the page.
    display.alignItemsTop();
    endOfEvent();
    EXPECT_DOUBLE_EQ(items[0]->drawnBounds().y() + items[0]->drawnBounds().height(), 792);
    display.undoManager().undo();

    // Two sharing a centre and a third: equal gaps.
    const Imprints three{box(QRectF(40, 100, 20, 10)), box(QRectF(40, 200, 20, 10)), box(QRectF(200, 300, 20, 10))};
    auto second = show(three);
    JXFolivoDocDisplay &other = *second->docDisplay();
    other.select(three);
    // The centres are at 50, 50 and 210. The outer two stay, and the middle one goes to 130, which
    // puts its left edge at 120 and leaves 60 points on either side. With two equal centres the
    // first in the list counts as the outer one, so it stays at 40 and the second moves.
    other.distributeItemsHorizontal();
    endOfEvent();
    EXPECT_DOUBLE_EQ(three[0]->drawnBounds().x(), 40);
    EXPECT_DOUBLE_EQ(three[1]->drawnBounds().x(), 120);
    EXPECT_DOUBLE_EQ(three[2]->drawnBounds().x(), 200);
}

// The plain step is the increment, or a grid step of 18 when snapping, and Shift multiplies either
// by ten. Increments that are not usable fall back to 1: the "nan" row moves by 1, and the -4 row,
// with Shift, by 10 and still downwards. Up is a positive y because page coordinates run upwards.
TEST_F(JXFolivoDocArrangeTest, ArrowKeysNudgeByTheIncrementOrTheGridAndUndoToTheBit)
{
    struct Row {
        const char *name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool snap;
        QVariant increment; // none when invalid
        QPointF moved;
        const char *actionKey;
    } rows[] = {
        {"right by 1", Qt::Key_Right, Qt::NoModifier, false, {}, {1, 0}, "KeyNudgeRight"},
        {"shift: by 10", Qt::Key_Right, Qt::ShiftModifier, false, {}, {10, 0}, "KeyNudgeRight"},
        {"snapping: a grid step of 18", Qt::Key_Right, Qt::NoModifier, true, {}, {18, 0}, "KeyNudgeRight"},
        {"snapping, shift: 180", Qt::Key_Right, Qt::ShiftModifier, true, {}, {180, 0}, "KeyNudgeRight"},
        {"up is up the page", Qt::Key_Up, Qt::NoModifier, false, {}, {0, 1}, "KeyNudgeUp"},
        {"an increment of 2.5", Qt::Key_Left, Qt::NoModifier, false, 2.5, {-2.5, 0}, "KeyNudgeLeft"},
        {"an increment that is not a number reads 1",
         Qt::Key_Down,
         Qt::NoModifier,
         false,
         QStringLiteral("nan"),
         {0, -1},
         "KeyNudgeDown"},
        {"a negative increment reads 1", Qt::Key_Down, Qt::ShiftModifier, false, -4.0, {0, -10}, "KeyNudgeDown"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        KVDefaults &defaults = KVDefaults::standardUserDefaults();
        // Removed at the start of a pass, so that a row without an increment gets the default
        // wherever it stands in the table.
        defaults.removeObject(QStringLiteral("keyboardIncrement"));
        if (row.increment.isValid())
            defaults.setObject(QStringLiteral("keyboardIncrement"), row.increment);
        // Off the whole points, where adding and taking away do not always come back.
        const auto item = box(QRectF(100.1, 200.3, 50, 40));
        auto view = show({item});
        JXFolivoDocDisplay &display = *view->docDisplay();
        display.setSnapToGrid(row.snap);
        display.select({item});
        const std::vector<QByteArray> before = display.positionsOfSelection();
        const QPointF start = item->drawnBounds().topLeft();
        QTest::keyClick(&display, row.key, row.modifiers);
        endOfEvent();
        // The distance is measured from where the item started. Snapping changes the length of the
        // step and does not pull the item onto a grid line: it goes from 100.1 to 118.1 and keeps
        // its fraction.
        const QPointF by = item->drawnBounds().topLeft() - start;
        EXPECT_NEAR(by.x(), row.moved.x(), 1e-9);
        EXPECT_NEAR(by.y(), row.moved.y(), 1e-9);
        EXPECT_EQ(display.undoManager().undoActionName(), KVLocalizedString(QString::fromLatin1(row.actionKey)));
        EXPECT_EQ(m_document->changeCount(), 1);
        display.select({});
        display.undoManager().undo();
        // The selection was emptied before the undo and must come back with it; the next check
        // depends on that, since positionsOfSelection reports only what is selected.
        EXPECT_EQ(display.selection(), Imprints{item});
        EXPECT_EQ(display.positionsOfSelection(), before);
        EXPECT_EQ(m_document->changeCount(), 0);
    }
}

TEST_F(JXFolivoDocArrangeTest, ArrowsWithNothingSelectedScrollTheWayTheyPointOrMoveTheRubberBand)
{
    auto view = show({});
    JXFolivoDocDisplay &display = *view->docDisplay();
    // At zoom two the 612 x 792 page measures 1224 x 1584, larger than the 700 x 800 window both
    // ways, so there is room to scroll in four directions. The wait lets the redraw finish before
    // the scroll position is set.
    display.setZoom(2.0);
    QTest::qWaitFor([&display] { return !display.redrawPending(); }, 3000);
    JXCenteringClipView &clip = *view->clipView();
    clip.scrollToPoint(QPointF(200, 400));
    // The origin is read back instead of assumed to be (200, 400), so the comparisons hold even if
    // the clip view adjusts the point it was given.
    const QPointF middle = clip.origin();
    struct Row {
        Qt::Key key;
        QPointF direction; // of the origin, y down
    } rows[] = {{Qt::Key_Up, {0, -1}}, {Qt::Key_Down, {0, 1}}, {Qt::Key_Left, {-1, 0}}, {Qt::Key_Right, {1, 0}}};
    for (const Row &row : rows) {
        SCOPED_TRACE(int(row.key));
        clip.scrollToPoint(middle);
        QTest::keyClick(&display, row.key);
        const QPointF moved = clip.origin() - middle;
        // The sum is the movement along the arrow and must be positive. The two products after it
        // rule out sideways movement: for Up, with direction (0, -1), the first is zero only if x
        // stayed put, and the second is zero by itself; for Left and Right the roles change over.
        EXPECT_GT(moved.x() * row.direction.x() + moved.y() * row.direction.y(), 0);
        EXPECT_EQ(moved.x() * row.direction.y(), 0);
        EXPECT_EQ(moved.y() * row.direction.x(), 0);
    }
    // Scrolling is not an edit, so four arrow presses leave nothing to undo.
    EXPECT_FALSE(display.undoManager().canUndo());

    // A rubber band moves by the arrow's step, and the view stays.
    clip.scrollToPoint(middle);
    display.setSelectionRect(QRectF(100, 100, 50, 50));
    QTest::keyClick(&display, Qt::Key_Up, Qt::ShiftModifier);
    // The band is in page coordinates, so Up with Shift raises its y by ten, from 100 to 110, and
    // leaves its size alone.
    EXPECT_EQ(display.selectionRect(), QRectF(100, 110, 50, 50));
    EXPECT_EQ(clip.origin(), middle);
}

TEST_F(JXFolivoDocArrangeTest, DeletingNeedsTheRightToChangeTheDocumentNotJustToAssembleIt)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString plain = writeFile(folder, QStringLiteral("scan.pdf"), imagePage());
    const QString locked = folder.filePath(QStringLiteral("assembly.pdf"));
    // qpdf writes a copy of the scan that allows assembling pages but no other change. The
    // prompter below answers the password question with the user password, because opening with
    // the owner's would lift the limits this test needs.
    const ToolResult made =
        runTool(QStringLiteral("qpdf"),
                {QStringLiteral("--allow-weak-crypto"), QStringLiteral("--encrypt"), QStringLiteral("u"), QStringLiteral("o"),
                 QStringLiteral("128"), QStringLiteral("--modify=assembly"), QStringLiteral("--"), plain, locked});
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
    m_document = std::make_shared<JXFolivoDocument>();
    auto prompter = std::make_shared<JXScriptedPrompter>();
    prompter->answers = {QStringLiteral("u")};
    m_document->setPrompter(prompter);
    ASSERT_TRUE(m_document->readFromFile(locked, JXFolivoDocument::pdfTypeName()));
    // The pages are waited for instead of being expected as soon as readFromFile returns.
    ASSERT_TRUE(spinUntil([&] { return m_document->pageCount() > 0; }));
    // These two are the condition under test: a check that asked only for the right to assemble
    // would let the deletion through.
    ASSERT_TRUE(m_document->canAssembleDocument());
    ASSERT_FALSE(m_document->canModify());
    auto view = showAtZoomOne(m_document, {700, 800});
    JXFolivoDocDisplay &display = *view->docDisplay();
    JXFolivoPage &page = *m_document->pages()[0];
    const Imprints before = page.imprints();
    ASSERT_EQ(before.size(), 1u);

    // With nothing selected there is nothing to refuse: no alert, and the menu item is off.
    display.delete_(QStringLiteral("Delete"));
    QTest::keyClick(&display, Qt::Key_Delete);
    endOfEvent();
    EXPECT_TRUE(prompter->alerts.empty());
    // The result is optional: a value of false means that the command is known and disabled.
    EXPECT_EQ(display.validateUndoableCommand("delete"), std::optional<bool>(false));

    display.selectAllImprints();
    ASSERT_EQ(display.selection(), before);
    // With a selection the menu item is enabled even though the document may not be changed. The
    // refusal comes as an alert when the command is used.
    EXPECT_EQ(display.validateUndoableCommand("delete"), std::optional<bool>(true));
    const std::vector<QByteArray> positions = display.positionsOfSelection();
    const int beeps = display.beepCount();
    // The menu item names the alert; the keys leave it to the application's name.
    display.delete_(QStringLiteral("Delete"));
    QTest::keyClick(&display, Qt::Key_Backspace);
    QTest::keyClick(&display, Qt::Key_Right);
    display.moveToFront();
    endOfEvent();
    // Four actions are refused but only three alerts appear: the menu's delete, the Backspace key
    // and moveToFront raise one, while the arrow key answers with a beep.
    ASSERT_EQ(prompter->alerts.size(), 3u);
    for (const JXAlert &alert : prompter->alerts)
        EXPECT_EQ(alert.message, KVLocalizedString(QStringLiteral("Document permissions do not allow this action.")));
    EXPECT_EQ(prompter->alerts[0].title, QStringLiteral("Delete"));
    EXPECT_NE(prompter->alerts[1].title, QStringLiteral("Delete"));
    EXPECT_FALSE(prompter->alerts[1].title.isEmpty());
    // A refused nudge beeps.
    EXPECT_EQ(display.beepCount(), beeps + 1);
    EXPECT_EQ(page.imprints(), before);
    // The refusals must come before any change: the positions are the same to the byte, and there
    // is neither an undo step nor a counted change.
    EXPECT_EQ(display.positionsOfSelection(), positions);
    EXPECT_FALSE(display.undoManager().canUndo());
    EXPECT_EQ(m_document->changeCount(), 0);
}

TEST_F(JXFolivoDocArrangeTest, TheDeleteKeysTakeTheSelectionOffAsOneStep)
{
    for (Qt::Key key : {Qt::Key_Delete, Qt::Key_Backspace}) {
        SCOPED_TRACE(int(key));
        const Imprints items{box(QRectF(40, 300, 50, 50)), box(QRectF(100, 300, 50, 50)), box(QRectF(160, 300, 50, 50))};
        auto view = show(items);
        JXFolivoDocDisplay &display = *view->docDisplay();
        // The two outer boxes are selected, last one first, with an unselected box between them.
        // Putting them back therefore means two separate places in the list, and an undo that
        // appended them or followed the selection order would not give the original list.
        display.select({items[2], items[0]});
        QTest::keyClick(&display, key);
        endOfEvent();
        EXPECT_EQ(m_document->pages()[0]->imprints(), Imprints{items[1]});
        EXPECT_EQ(display.undoManager().undoActionName(), KVLocalizedString(QStringLiteral("FolivoMenuDelete")));
        display.undoManager().undo();
        EXPECT_EQ(m_document->pages()[0]->imprints(), items);
    }
}

TEST_F(JXFolivoDocArrangeTest, TabStaysInTheViewWhetherOrNotAFieldTakesIt)
{
    const auto imprint = box(QRectF(40, 300, 50, 50));
    auto view = show({imprint});
    JXFolivoDocDisplay &display = *view->docDisplay();
    view->activateWindow();
    display.setFocus();
    // The window system may grant the focus only after a while, so it is waited for. Without it
    // the checks that Tab keeps the focus would mean nothing.
    ASSERT_TRUE(QTest::qWaitFor([&display] { return display.hasFocus(); }, 2000));

    // With the select tool, and with the form tool on a page without fields, Tab and Shift+Tab
    // change nothing and keep the keyboard in the view (moving between fields is the forms
    // tests' part).
    for (bool formTool : {false, true}) {
        if (formTool)
            display.setPaletteItemFillsFormAndSelectsText();
        QTest::keyClick(&display, Qt::Key_Tab);
        QTest::keyClick(&display, Qt::Key_Tab, Qt::ShiftModifier);
        // Qt commonly reports Shift+Tab as its own key, Key_Backtab, so both forms are sent. By
        // default Qt uses these keys to pass the focus to another widget, which is what the view
        // must prevent.
        QTest::keyClick(&display, Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_TRUE(display.hasFocus()) << formTool;
        EXPECT_EQ(display.imprintFocus(), nullptr) << formTool;
    }
}

TEST_F(JXFolivoDocArrangeTest, ReturnOpensTheOneSelectedTextBoxForTyping)
{
    m_document = documentWithImprints(1, {});
    JXFolivoPage *page = m_document->pages()[0].get();
    QTextDocument text;
    text.setPlainText(QStringLiteral("Quarterly"));
    auto textBox = JXFolivoTextImprint::imprintWithTextStorage(text, page);
    // The two corners make a box 200 wide and 50 high, from (72, 550) to (272, 600).
    textBox->setRectControlPointsOrigin(QPointF(72, 550), QPointF(272, 600), 0);
    page->insertImprint(textBox, 0);
    auto other = box(QRectF(300, 300, 40, 40));
    page->insertImprint(other, 1);
    auto view = showAtZoomOne(m_document, {700, 800});
    JXFolivoDocDisplay &display = *view->docDisplay();
    view->activateWindow();

    // Two selected: Return is not for them.
    display.select({textBox, other});
    QTest::keyClick(&display, Qt::Key_Return);
    EXPECT_EQ(display.textEditor(), nullptr);
    display.select({textBox});
    // The Enter key of the number pad is a different key code from Return and comes with the
    // keypad modifier; it must open the box as well.
    QTest::keyClick(&display, Qt::Key_Enter, Qt::KeypadModifier);
    ASSERT_NE(display.textEditor(), nullptr);
    EXPECT_TRUE(textBox->isEditing());
    // An open editor alone is not enough for typing: the keyboard focus has to pass from the view
    // to the editor.
    EXPECT_TRUE(QTest::qWaitFor([&display] { return display.textEditor()->hasFocus(); }, 2000));
}

TEST_F(JXFolivoDocArrangeTest, AModifierPressedDuringAMoveTakesEffectWithoutAMove)
{
    const auto item = box(QRectF(100, 300, 50, 50));
    auto view = show({item});
    JXFolivoDocDisplay &display = *view->docDisplay();
    const QPointF start = item->drawnBounds().topLeft();
    // The point (120, 320) is inside the box, which covers x 100..150 and y 300..350, so the press
    // selects it and starts the move.
    sendMouse(display, QEvent::MouseButtonPress, widgetPoint(display, {120, 320}), Qt::LeftButton, Qt::NoModifier);
    ASSERT_EQ(display.selection(), Imprints{item});
    // 40 right and 10 up: Shift keeps the move to the longer axis.
    sendMouse(display, QEvent::MouseMove, widgetPoint(display, {140, 325}), Qt::LeftButton, Qt::NoModifier);
    // The pointer has now gone from (120, 320) to (160, 330), which is 40 to the right and 10 up,
    // and without a modifier the box follows on both axes.
    sendMouse(display, QEvent::MouseMove, widgetPoint(display, {160, 330}), Qt::LeftButton, Qt::NoModifier);
    EXPECT_NEAR((item->drawnBounds().topLeft() - start).y(), 10, 1e-6);
    // No mouse event comes with the key, so the view has to work out the move again from the last
    // pointer position. The shorter axis drops out and (40, 10) becomes (40, 0).
    QTest::keyPress(&display, Qt::Key_Shift, Qt::ShiftModifier);
    EXPECT_NEAR((item->drawnBounds().topLeft() - start).x(), 40, 1e-6);
    EXPECT_NEAR((item->drawnBounds().topLeft() - start).y(), 0, 1e-6);
    // Releasing Shift brings the 10 points back, so the offset held back is not lost: the position
    // follows from the whole distance dragged. The release is sent without the modifier, as Shift
    // is no longer down after it.
    QTest::keyRelease(&display, Qt::Key_Shift, Qt::NoModifier);
    EXPECT_NEAR((item->drawnBounds().topLeft() - start).y(), 10, 1e-6);
    sendMouse(display, QEvent::MouseButtonRelease, widgetPoint(display, {160, 330}), Qt::NoButton, Qt::NoModifier);
    EXPECT_NEAR((item->drawnBounds().topLeft() - start).x(), 40, 1e-6);
}

TEST(JXFolivoDocArrangeShotTest, TheArrangeMenuAndTheDeleteKeyActOnTheSelectionAsAUserDrivesThem)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString file = writeFile(folder, QStringLiteral("blank.pdf"), PdfBuilder::withPages(1).build());
    // Runs the program in a process of its own on the blank file and returns the selection it
    // wrote to rects.json. Nothing carries over between runs, so a run must repeat the drawing
    // steps, and it needs its own output folder. If the file cannot be read the array is empty;
    // the checks in here report that, which matters for the deletion, where an empty selection is
    // the expected result.
    const auto run = [&](const QStringList &steps, const QString &out) {
        const ToolResult result =
            runTool(FOLIVO_SHOT,
                    QStringList{file} + steps + QStringList{QStringLiteral("-o"), out, QStringLiteral("--dump-rects")});
        EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
        QFile rects(QDir(out).filePath(QStringLiteral("rects.json")));
        EXPECT_TRUE(rects.open(QIODevice::ReadOnly));
        return QJsonDocument::fromJson(rects.readAll()).object().value(QStringLiteral("selection")).toArray();
    };
    // Two lines; the first drawn is the lowest.
    const QStringList drawn{QStringLiteral("line=100,500:400,540"), QStringLiteral("line=100,300:400,340"),
                            QStringLiteral("click=250,520")};
    // The click at (250, 520) is the midpoint of the line from (100, 500) to (400, 540), the first
    // one drawn, hence index 0. This run is also the starting position for measuring the nudge.
    const QJsonArray clicked = run(drawn, folder.filePath(QStringLiteral("clicked")));
    ASSERT_EQ(clicked.size(), 1);
    EXPECT_EQ(clicked[0].toObject().value(QStringLiteral("index")).toInt(), 0);
    const QJsonArray front =
        run(drawn + QStringList{QStringLiteral("menu=Arrange/Bring to Front")}, folder.filePath(QStringLiteral("front")));
    ASSERT_EQ(front.size(), 1);
    // There are two lines, so index 1 is the top of the page's list, and the line is still
    // selected after the command.
    EXPECT_EQ(front[0].toObject().value(QStringLiteral("index")).toInt(), 1);
    // Shift+Right nudges by 10; the Delete key then takes it off, and the undo brings it back.
    const QJsonArray nudged =
        run(drawn + QStringList{QStringLiteral("key=Shift+Right")}, folder.filePath(QStringLiteral("nudged")));
    ASSERT_EQ(nudged.size(), 1);
    const QJsonArray box = clicked[0].toObject().value(QStringLiteral("bounds")).toArray();
    const QJsonArray movedBox = nudged[0].toObject().value(QStringLiteral("bounds")).toArray();
    ASSERT_FALSE(box.isEmpty());
    // The first number of the bounds is x. It is compared with the run that only clicked, so the
    // test does not depend on how much the bounds add around the line.
    EXPECT_NEAR(movedBox[0].toDouble() - box[0].toDouble(), 10, 1e-4);
    EXPECT_TRUE(run(drawn + QStringList{QStringLiteral("key=Delete")}, folder.filePath(QStringLiteral("deleted"))).isEmpty());
    const QJsonArray undone =
        run(drawn + QStringList{QStringLiteral("key=Delete"), QStringLiteral("undo")}, folder.filePath(QStringLiteral("undone")));
    // The undo restores the selection as well as the line, and the index shows that it went back
    // to the bottom and not on top of the other line.
    ASSERT_EQ(undone.size(), 1);
    EXPECT_EQ(undone[0].toObject().value(QStringLiteral("index")).toInt(), 0);
}

TEST(JXFolivoDocArrangeShotTest, TheDeleteKeyInATextBoxBeingTypedIntoDeletesTextNotTheBox)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString file = writeFile(folder, QStringLiteral("blank.pdf"), PdfBuilder::withPages(1).build());
    const QString saved = folder.filePath(QStringLiteral("typed.pdf"));
    // The box is selected while typed into: the menu's Delete shortcut must not reach the view.
    const ToolResult result =
        runTool(FOLIVO_SHOT,
                {file, QStringLiteral("textbox=72,600"), QStringLiteral("type=Hello"), QStringLiteral("key=Left"),
                 QStringLiteral("key=Delete"), QStringLiteral("key=Left"), QStringLiteral("key=Backspace"),
                 QStringLiteral("save=") + saved, QStringLiteral("-o"), folder.filePath(QStringLiteral("out"))});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    // The text is read from the saved file, so a box that had been deleted would leave nothing to
    // find. Trimming removes the white space pdftotext puts at the end.
    const ToolResult text = runTool(QStringLiteral("pdftotext"), {saved, QStringLiteral("-")});
    EXPECT_EQ(QString::fromUtf8(text.out).trimmed(), QStringLiteral("Hel"));
}

TEST(JXFolivoDocArrangeShotTest, SelectAllAndDeleteWhileTypingActOnTheTextNotThePage)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString file = writeFile(folder, QStringLiteral("blank.pdf"), PdfBuilder::withPages(1).build());
    struct Case {
        QStringList steps;
        QString text;
    };
    // A line beside the box: were the page's objects selected, the menu's Delete would take
    // them off with the box.
    const QStringList typed{QStringLiteral("line=300,300:400,340"), QStringLiteral("textbox=72,600"),
                            QStringLiteral("type=Hello")};
    // Typing after Select All replaces the whole word, by shortcut or by menu. Left and then the
    // menu's Delete removes the o, leaving "Hell". In the last case the deletion empties the box,
    // and the W must still go into it, so an emptied box has to stay open for typing.
    const std::vector<Case> cases{
        {{QStringLiteral("key=Ctrl+A"), QStringLiteral("type=Z")}, QStringLiteral("Z")},
        {{QStringLiteral("menu=Edit/Select All"), QStringLiteral("type=Y")}, QStringLiteral("Y")},
        {{QStringLiteral("key=Left"), QStringLiteral("menu=Edit/Delete")}, QStringLiteral("Hell")},
        {{QStringLiteral("key=Ctrl+A"), QStringLiteral("menu=Edit/Delete"), QStringLiteral("type=W")}, QStringLiteral("W")},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].steps.join(u' ').toStdString());
        // The saved file and the output folder are numbered by case, so a run cannot pass on what
        // an earlier one left behind.
        const QString saved = folder.filePath(QStringLiteral("typed%1.pdf").arg(i));
        const QString out = folder.filePath(QStringLiteral("out%1").arg(i));
        const ToolResult result =
            runTool(FOLIVO_SHOT, QStringList{file} + typed + cases[i].steps
                                                     + QStringList{QStringLiteral("save=") + saved, QStringLiteral("-o"), out,
                                                                   QStringLiteral("--dump-rects")});
        ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
        const ToolResult text = runTool(QStringLiteral("pdftotext"), {saved, QStringLiteral("-")});
        EXPECT_EQ(QString::fromUtf8(text.out).trimmed(), cases[i].text);
        // At most the box being typed into is selected, never the line beside it.
        QFile rects(QDir(out).filePath(QStringLiteral("rects.json")));
        ASSERT_TRUE(rects.open(QIODevice::ReadOnly));
        // Zero is accepted too, since the point is only that Select All did not reach the page,
        // which would have selected both the box and the line.
        EXPECT_LE(QJsonDocument::fromJson(rects.readAll()).object().value(QStringLiteral("selection")).toArray().size(), 1);
    }
}
