// The document view's undoable item and page changes on a shown view: the order imprints come
// back in, the change count, the page flipped to, one step per pass of the event loop, locking,
// merging, page arrays, and the undo manager emptied when a read replaces the document's pages.
#include "JXDisplayTestSupport.h"
#include "JXFolivoDocDisplay.h"
#include "JXFolivoDocScrollingView.h"
#include "JXFolivoDocument.h"
#include "JXFolivoImprint.h"
#include "JXFolivoPage.h"
#include "JXFolivoPrompter.h"
#include "JXFolivoStrokeImprint.h"
#include "JXFolivoTextImprint.h"
#include "KVNotificationCenter.h"
#include "KVDefaults.h"
#include "KVImageRep.h"
#include "KVPDFImage.h"
#include "KVLocalizedStrings.h"
#include "KVPDFAnnotation.h"
#include "KVPDFImprint.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectReference.h"
#include "KVPDFObjectStream.h"
#include "KVPDFServices.h"
#include "KVUndoManager.h"
#include "KVPDFPage.h"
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
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

using Imprints = JXFolivoDocDisplay::Imprints;

// An imprint with an engine record that is drawn into the content, or an annotation.
std::shared_ptr<JXFolivoImprint> placed(QRectF rect, bool annotation)
{
    auto imprint = box(rect);
    if (annotation) {
        // An empty dictionary is enough here: the merge test that uses this asks only whether the
        // record counts as an annotation and whether it gets flattened.
        auto dictionary = std::make_shared<KVPDFObjectDictionary>();
        imprint->setPDFImprint(KVPDFAnnotation::annotationWithDictionary(dictionary, nullptr));
    } else {
        imprint->setPDFImprint(std::make_shared<KVPDFImprint>());
    }
    return imprint;
}

// Ten boxes a0 ... a9, a row of them.
Imprints tenBoxes()
{
    // The boxes stand 50 apart and are 40 wide, so they leave gaps of 10 and none overlaps its
    // neighbour: a0 spans x 20 to 60, a9 spans 470 to 510. List position and name agree, which
    // lets the tests write an order as plain numbers.
    Imprints boxes;
    for (int i = 0; i < 10; ++i)
        boxes.push_back(box(QRectF(20 + 50 * i, 400, 40, 40)));
    return boxes;
}

// The page's order as indices into `names`, -1 for an imprint not among them.
std::vector<int> orderOf(JXFolivoPage &page, const Imprints &names)
{
    // The search compares shared pointers, so it tells imprints apart by identity and not by
    // geometry: a copy with the same rectangle would come out as -1. A page holding a0, a2 and a
    // new box reads {0, 2, -1}.
    std::vector<int> order;
    for (const auto &imprint : page.imprints()) {
        const auto found = std::find(names.begin(), names.end(), imprint);
        order.push_back(found == names.end() ? -1 : int(found - names.begin()));
    }
    return order;
}

// Back to the event loop: what came before is one undo step.
class JXFolivoDocUndoTest : public testing::Test {
protected:
    // The defaults outlive a single test, so they are reset on both sides: before, against what
    // another test left, and after, so that this one leaves nothing behind.
    void SetUp() override { resetViewDefaults(); }
    void TearDown() override
    {
        resetViewDefaults();
        KVDefaults::standardUserDefaults().removeObject(QStringLiteral("lockLargeImages"));
    }

    // Puts the new document in m_document, letting go of the one from an earlier call, and hands
    // the view to the caller. In the tests the view is a local, so it is destroyed before the
    // fixture drops the document it shows.
    std::unique_ptr<JXFolivoDocScrollingView> show(int pages, const JXImprintList &imprints)
    {
        m_document = documentWithImprints(pages, imprints);
        return showAtZoomOne(m_document, {700, 800});
    }

    std::shared_ptr<JXFolivoDocument> m_document;
    // A member, not a local of each test, so the services are set up before SetUp runs and stay
    // for the whole test body.
    KVPDFServices::Installer m_services{imagerServices()};
};

} // namespace

TEST_F(JXFolivoDocUndoTest, UndoPutsRemovedAndAddedImprintsBackInTheirOrderAndRedoDoesItAgain)
{
    // Removed in the order the user picked them (shift-clicks), or added: after undo the page
    // holds exactly its old order, after redo exactly the order the change made.
    struct Row {
        const char *name;
        // The same pair appears in both pick orders because only one of them catches a careless
        // undo. With a5 picked before a2, putting each back at its old index in pick order would
        // insert a5 at 5 into {0, 1, 3, 4, 6, 7, 8, 9} and land it behind a6; a2 at 2 then gives
        // 0, 1, 2, 3, 4, 6, 5. With a2 first the same method happens to come out right.
        std::vector<int> removed;
        // With -1 the loop that makes new boxes does not run at all, so a removal row passes an
        // empty list of additions.
        int added; // -1 none, else that many new boxes
        std::vector<int> after;
    } rows[] = {
        {"a5 then a2", {5, 2}, -1, {0, 1, 3, 4, 6, 7, 8, 9}},       {"a2 then a5", {2, 5}, -1, {0, 1, 3, 4, 6, 7, 8, 9}},
        {"a9 then a0", {9, 0}, -1, {1, 2, 3, 4, 5, 6, 7, 8}},       {"a8 a1 a4", {8, 1, 4}, -1, {0, 2, 3, 5, 6, 7, 9}},
        {"all, backwards", {9, 8, 7, 6, 5, 4, 3, 2, 1, 0}, -1, {}}, {"two added", {}, 2, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, -1, -1}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts from its own boxes, document and view, so a change count of 1 after the
        // change belongs to that row alone.
        const Imprints boxes = tenBoxes();
        auto view = show(1, boxes);
        JXFolivoDocDisplay &display = *view->docDisplay();
        JXFolivoPage &page = *m_document->pages()[0];
        const std::vector<int> original = orderOf(page, boxes);
        Imprints removed, added;
        // The removals are passed in the row's pick order, not sorted by page position. The same
        // list is later compared with the selection after undo, so that order has to survive too:
        // for the first row the selection must read a5, a2.
        for (int i : row.removed)
            removed.push_back(boxes[size_t(i)]);
        for (int i = 0; i < row.added; ++i)
            added.push_back(box(QRectF(100, 100 + 60 * i, 30, 30)));
        display.addRemoveItems({added, removed, 0, std::nullopt, true});
        // Ends the pass of the event loop so that the step is complete before it is undone.
        endOfEvent();
        // The expected order uses the original numbering, so after removing a1, a4 and a8 the
        // seven that stay read 0, 2, 3, 5, 6, 7, 9. New boxes are not among the names and show as
        // -1, which also proves that they went to the end.
        EXPECT_EQ(orderOf(page, boxes), row.after);
        EXPECT_EQ(m_document->changeCount(), 1);
        // For the removal rows `added` is empty, so this also checks that deleted imprints do not
        // linger in the selection.
        EXPECT_EQ(display.selection(), added);

        display.undoManager().undo();
        EXPECT_EQ(orderOf(page, boxes), original);
        // An undo takes its change off the count again; counting it as one more change would give
        // 2 here and mark an unchanged document as edited.
        EXPECT_EQ(m_document->changeCount(), 0);
        // Undoing a deletion selects what came back.
        EXPECT_EQ(display.selection(), removed);
        for (const auto &imprint : added)
            EXPECT_EQ(imprint->page(), nullptr);

        display.undoManager().redo();
        EXPECT_EQ(orderOf(page, boxes), row.after);
        EXPECT_EQ(m_document->changeCount(), 1);
        // A second undo proves that the redo registered a full way back of its own, and not just
        // that the first undo worked once.
        display.undoManager().undo();
        EXPECT_EQ(orderOf(page, boxes), original);
    }
}

TEST_F(JXFolivoDocUndoTest, TwoChangesInOnePassOfTheEventLoopAreOneStep)
{
    const Imprints boxes = tenBoxes();
    auto view = show(1, boxes);
    JXFolivoDocDisplay &display = *view->docDisplay();
    JXFolivoPage &page = *m_document->pages()[0];
    // No return to the event loop between these two deletions, so they share a step, while the
    // deletion of a0 below comes after one and gets its own.
    display.deleteItems({boxes[3]});
    display.deleteItems({boxes[7]});
    endOfEvent();
    display.deleteItems({boxes[0]});
    endOfEvent();
    // Ten boxes less a3, a7 and a0. The first undo brings back a0 alone, giving 8; the second
    // brings back a3 and a7 together, giving 10.
    EXPECT_EQ(page.imprints().size(), 7u);
    display.undoManager().undo();
    EXPECT_EQ(page.imprints().size(), 8u);
    display.undoManager().undo();
    EXPECT_EQ(orderOf(page, boxes), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    // Three calls made two steps, so two undos must use up the history.
    EXPECT_FALSE(display.undoManager().canUndo());
    EXPECT_EQ(m_document->changeCount(), 0);
}

TEST_F(JXFolivoDocUndoTest, UndoingAChangeOnAnotherPageShowsThatPageFirst)
{
    auto view = show(3, {});
    JXFolivoDocDisplay &display = *view->docDisplay();
    auto item = box(QRectF(50, 50, 40, 40));
    // Inserted on the page itself and not through the display, so placing the item makes no undo
    // step and the deletion is the first one.
    m_document->pages()[2]->insertImprint(item, 0);
    display.gotoPageNo(2);
    display.deleteItems({item});
    endOfEvent();
    // Going to a page leaves the undo steps.
    display.gotoPageNo(0);
    ASSERT_TRUE(display.undoManager().canUndo());
    display.undoManager().undo();
    // The display stood on page index 0, so it must have turned to index 2 by itself; otherwise
    // the user would see nothing happen.
    EXPECT_EQ(display.startingPageInView(), 2);
    EXPECT_EQ(item->page(), m_document->pages()[2].get());
    EXPECT_EQ(display.selection(), Imprints{item});
    // Moves away again to a page the step does not concern, so that the redo has to turn the page
    // as well.
    display.gotoPageNo(1);
    display.undoManager().redo();
    EXPECT_EQ(display.startingPageInView(), 2);
    EXPECT_EQ(item->page(), nullptr);
    // A change of view mode, as every re-layout, empties the undo manager.
    display.setViewState(1);
    EXPECT_FALSE(display.undoManager().canUndo());
    EXPECT_FALSE(display.undoManager().canRedo());
}

TEST_F(JXFolivoDocUndoTest, AScriptChangingThePageListLeavesNothingToUndo)
{
    // The steps name pages by index: after any of these they would land on another page.
    struct Row {
        const char *name;
        // Returns whether the document accepted the change. Each row changes index 0, in front of
        // the page at index 2 whose item the step deleted.
        std::function<bool(JXFolivoDocument &, const std::shared_ptr<JXFolivoPage> &)> change;
    } rows[] = {
        {"a page removed in front", [](JXFolivoDocument &document, const auto &) { return document.removeFromPagesAtIndex(0); }},
        {"a page inserted in front",
         [](JXFolivoDocument &document, const auto &other) { return document.insertInPages(other, 0); }},
        {"a page replaced", [](JXFolivoDocument &document, const auto &other) { return document.replaceInPages(other, 0); }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Three pages, so that after the removal in front the step's index 2 is past the end, the
        // edited page having moved to index 1. After the insertion in front, index 2 holds what
        // was page index 1.
        auto view = show(3, {});
        JXFolivoDocDisplay &display = *view->docDisplay();
        // Kept in a local because it owns the page handed over, and because that page has to exist
        // before the change is made.
        auto other = documentWithImprints(1, {});
        auto item = box(QRectF(50, 50, 40, 40));
        m_document->pages()[2]->insertImprint(item, 0);
        display.gotoPageNo(2);
        display.deleteItems({item});
        endOfEvent();
        // Without a step in place first, the two expectations after the change would hold even if
        // nothing emptied the manager.
        ASSERT_TRUE(display.undoManager().canUndo());
        ASSERT_TRUE(row.change(*m_document, other->pages()[0]));
        EXPECT_FALSE(display.undoManager().canUndo());
        EXPECT_FALSE(display.undoManager().canRedo());
        // Dropping the history must not run it: the deleted item stays off its page.
        EXPECT_EQ(item->page(), nullptr);
    }
}

TEST_F(JXFolivoDocUndoTest, LockingInvertsEachItemAndSelectsOnlyWhenNoneGotLocked)
{
    auto a = box(QRectF(10, 10, 40, 40));
    auto b = box(QRectF(100, 10, 40, 40));
    auto c = box(QRectF(200, 10, 40, 40));
    auto view = show(1, {a, b, c});
    JXFolivoDocDisplay &display = *view->docDisplay();
    // Set on the imprint directly, so this is starting state and not a step that the later undo
    // could reach.
    a->setLocked(true);

    // A mixed selection: the unlocked one locks, the locked one unlocks, nothing stays selected.
    display.select({a, b});
    // One call treats both items, and each goes to the opposite of its own state: a from locked to
    // unlocked, b from unlocked to locked. Since b ended up locked, even the freshly unlocked a is
    // dropped from the selection.
    display.lockSelection();
    endOfEvent();
    EXPECT_FALSE(a->locked());
    EXPECT_TRUE(b->locked());
    EXPECT_TRUE(display.selection().empty());
    // The step carries the localized title of the command that made it, which is what the menu can
    // show for undo.
    EXPECT_EQ(display.undoManager().undoActionName(), KVLocalizedString(QStringLiteral("MenuLock")));
    display.undoManager().undo();
    // The undo restores each item's own former state. Setting both to one value would leave either
    // a or b wrong.
    EXPECT_TRUE(a->locked());
    EXPECT_FALSE(b->locked());
    EXPECT_EQ(m_document->changeCount(), 0);

    // Unlocking only: the items stay selected.
    c->setLocked(true);
    // The undo above left a locked and b unlocked, and c has just been locked, so there are two
    // items to unlock. b had nothing to change and must stay out of the selection.
    display.unlockAll();
    endOfEvent();
    EXPECT_FALSE(a->locked());
    EXPECT_FALSE(c->locked());
    EXPECT_EQ(display.selection(), (Imprints{a, c}));
    EXPECT_EQ(display.undoManager().undoActionName(), KVLocalizedString(QStringLiteral("MenuUnlockAll")));
    display.undoManager().undo();
    EXPECT_TRUE(a->locked());
    EXPECT_TRUE(c->locked());
    // Undoing an unlock locks the items again, and by the same rule as above nothing stays
    // selected once an item has become locked.
    EXPECT_TRUE(display.selection().empty());
}

TEST_F(JXFolivoDocUndoTest, MergingFlattensOnlyWhatIsNotAnAnnotationAndUndoSelectsTheUnmerged)
{
    // One of each kind: the first has a plain engine record and can be merged, the second has an
    // annotation record and cannot.
    auto drawn = placed(QRectF(10, 10, 40, 40), false);
    auto note = placed(QRectF(100, 10, 40, 40), true);
    auto view = show(1, {drawn, note});
    JXFolivoDocDisplay &display = *view->docDisplay();
    // Only something that can merge makes the command available; a note alone is no step.
    EXPECT_EQ(display.validateUndoableCommand("mergeImprintIntoPage"), false);
    display.select({note});
    EXPECT_EQ(display.validateUndoableCommand("mergeImprintIntoPage"), false);
    // Calls the command although its validation just said no, to prove that the command itself
    // does nothing for an annotation, not merely that a menu would be disabled.
    display.mergeImprintIntoPage(QStringLiteral("Merge Into Page"));
    endOfEvent();
    EXPECT_FALSE(display.undoManager().canUndo());
    display.select({drawn, note});
    // The annotation stays selected but is filtered out of what the merge works on, so a mixed
    // selection is allowed and just the drawn imprint is affected.
    EXPECT_EQ(display.selectedNonFormImprints(), Imprints{drawn});
    EXPECT_TRUE(display.hasSelectionBeyondForms());
    EXPECT_EQ(display.validateUndoableCommand("mergeImprintIntoPage"), true);
    display.mergeImprintIntoPage(QStringLiteral("Merge Into Page"));
    endOfEvent();
    EXPECT_TRUE(drawn->pdfImprint()->flatten());
    // Merging both sets the flatten mark and moves the imprint to layer -1; the annotation's mark
    // must stay unset.
    EXPECT_EQ(drawn->layer(), -1);
    EXPECT_FALSE(note->pdfImprint()->flatten());
    EXPECT_TRUE(display.selection().empty());
    EXPECT_EQ(display.undoManager().undoActionName(), QStringLiteral("Merge Into Page"));
    display.undoManager().undo();
    EXPECT_FALSE(drawn->pdfImprint()->flatten());
    // The undo selects what was selected when the command ran, so the annotation comes back into
    // the selection even though the merge did not touch it.
    EXPECT_EQ(display.selection(), (Imprints{drawn, note}));
    EXPECT_EQ(m_document->changeCount(), 0);
    display.undoManager().redo();
    EXPECT_TRUE(drawn->pdfImprint()->flatten());
}

TEST_F(JXFolivoDocUndoTest, LargeImagesLockOncePerPageBeforeSelectAll)
{
    // The page is 612 x 792: 0.6 of it is 290,822 square points.
    auto large = box(QRectF(0, 0, 600, 500));
    // At 600 x 500 the other box covers 300,000 square points, just over the limit of 290,822,
    // while this one covers 1,600. The locking therefore has to pick exactly one of the two.
    auto small = box(QRectF(10, 10, 40, 40));
    auto view = show(2, {large, small});
    JXFolivoDocDisplay &display = *view->docDisplay();
    // The locking comes before the selecting: were it the other way round, the large image would
    // be locked but already selected.
    display.selectAllImprints();
    EXPECT_TRUE(large->locked());
    EXPECT_EQ(display.selection(), Imprints{small});
    // The user unlocks it: on the same page it stays unlocked.
    large->setLocked(false);
    // A second select-all on the same page must not lock the large image again, or the user could
    // never keep it unlocked. Because it is unlocked now, it joins the selection.
    display.selectAllImprints();
    EXPECT_FALSE(large->locked());
    EXPECT_EQ(display.selection(), (Imprints{large, small}));
    // Mode 0 unlocks, 2 locks every page image whatever its size; another mode does nothing.
    JXFolivoPage &page = *m_document->pages()[0];
    // The small box is far below the size limit, so its being locked shows that this mode does not
    // look at size.
    display.lockImagesInPage(page, 2);
    EXPECT_TRUE(large->locked() && small->locked());
    display.lockImagesInPage(page, 7);
    EXPECT_TRUE(large->locked() && small->locked());
    display.lockImagesInPage(page, 0);
    EXPECT_FALSE(large->locked() || small->locked());
}

TEST_F(JXFolivoDocUndoTest, APageArrayChangeUndoesAndWithoutUndoEmptiesTheManager)
{
    auto view = show(3, {});
    JXFolivoDocDisplay &display = *view->docDisplay();
    // Holds shared pointers to the pages, so they stay alive and can be compared by identity after
    // they have been taken out of the document or reordered.
    const auto original = m_document->savePageArray();
    const std::vector<std::shared_ptr<JXFolivoPage>> reversed(original.rbegin(), original.rend());
    // The second argument names the page to select. The display also turns to it, so both the page
    // in view and the page selection must read 1 afterwards.
    display.setPages(reversed, std::vector<long>{1});
    endOfEvent();
    EXPECT_EQ(m_document->pages(), reversed);
    EXPECT_EQ(display.startingPageInView(), 1);
    EXPECT_EQ(display.pageSelection(), std::vector<long>{1});
    EXPECT_EQ(m_document->changeCount(), 1);
    display.undoManager().undo();
    EXPECT_EQ(m_document->pages(), original);
    // The undo brings back more than the page array: the view returns to page index 0 and the page
    // selection is empty, as before the change.
    EXPECT_EQ(display.startingPageInView(), 0);
    EXPECT_TRUE(display.pageSelection().empty());
    EXPECT_EQ(m_document->changeCount(), 0);
    // The redo has to take the view to index 1 again along with the reversed array.
    display.undoManager().redo();
    EXPECT_EQ(m_document->pages(), reversed);
    EXPECT_EQ(display.startingPageInView(), 1);

    // An item step, then pages replaced without undo: nothing is left to undo.
    auto item = box(QRectF(10, 10, 30, 30));
    // Closes the pass that holds the undo and redo above, so that adding the item becomes a step
    // by itself.
    endOfEvent();
    display.addItems({item});
    endOfEvent();
    ASSERT_TRUE(display.undoManager().canUndo());
    // With no step of its own to lead back to the earlier array, this change would leave the item
    // step pointing at a page order that no longer exists. The history therefore has to go in both
    // directions.
    display.setPagesNoUndo(original, std::nullopt);
    EXPECT_EQ(m_document->pages(), original);
    EXPECT_FALSE(display.undoManager().canUndo());
    EXPECT_FALSE(display.undoManager().canRedo());
}

TEST_F(JXFolivoDocUndoTest, ARevertLeavesNothingToUndo)
{
    const Imprints boxes = tenBoxes();
    auto view = show(1, boxes);
    JXFolivoDocDisplay &display = *view->docDisplay();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QString error;
    // The file is written while the document is unchanged, so it holds all ten boxes and the
    // deletion made next exists in memory alone.
    ASSERT_TRUE(m_document->writeToURL(folder.filePath(QStringLiteral("saved.pdf")), JXFolivoDocument::pdfTypeName(), &error,
                                       false, true))
        << error.toStdString();
    display.deleteItems({boxes[4]});
    endOfEvent();
    // Establishes that there was a step to lose; otherwise the expectations after reading would
    // prove nothing.
    ASSERT_TRUE(display.undoManager().canUndo());
    // A revert reads the file into another document: the steps would name what it replaced.
    // (A save reads its file back too, but into the same document: see JXFolivoDocUndoSaveTest.)
    ASSERT_TRUE(m_document->readFromFile(folder.filePath(QStringLiteral("saved.pdf")), JXFolivoDocument::pdfTypeName()));
    EXPECT_FALSE(display.undoManager().canUndo());
    EXPECT_FALSE(display.undoManager().canRedo());
}

TEST_F(JXFolivoDocUndoTest, UndoingAContentEditSavesAsBeforeAndRedoEditsAgain)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QString error;
    // The file as read, saved the same way: what the undone edit must save as.
    JXFolivoDocument untouched;
    ASSERT_TRUE(untouched.readFromData(contentEditPdf::build(), JXFolivoDocument::pdfTypeName()));
    // The comparison is with a file saved by the same writer, not with the bytes that were read,
    // so that anything the writer itself changes is the same on both sides.
    const QString plain = folder.filePath(QStringLiteral("plain.pdf"));
    ASSERT_TRUE(untouched.writeToURL(plain, JXFolivoDocument::pdfTypeName(), &error, false, true)) << error.toStdString();

    m_document = std::make_shared<JXFolivoDocument>();
    ASSERT_TRUE(m_document->readFromData(contentEditPdf::build(), JXFolivoDocument::pdfTypeName()));
    // Starts the count at 0, which makes the later values exact: 0 after the undo and 2 after the
    // redo.
    m_document->updateChangeCount(JXDocumentChange::Cleared);
    auto view = showAtZoomOne(m_document, {700, 800});
    JXFolivoDocDisplay &display = *view->docDisplay();
    // As a correction does it: the page's edits, then its own step naming the way back. Page 2's
    // two streams are edited through their join.
    for (long pageNo : {0L, 1L}) {
        KVPDFPage &pdfPage = *m_document->pages()[size_t(pageNo)]->pdfPage();
        // For page index 1 this is the join of that page's two streams, so an edit in it has to
        // find its way back to the stream it falls in.
        const auto stream = pdfPage.contentStreams().at(0);
        // The first edit covers a string operand of 7 bytes and swaps in another string. The
        // second covers the operand together with its operator, 10 bytes, and gives no
        // replacement, so the whole showing instruction goes and none is left without its operand.
        const QByteArray find = pageNo == 0 ? "(Alpha)" : "(Gamma) Tj";
        // The offset counts bytes of the decoded data, which is what the ranges of a content
        // record refer to, not bytes of the stream as stored in the file.
        const qsizetype at = stream->decodedData().indexOf(find);
        ASSERT_GE(at, 0);
        JXFolivoDocDisplay::ContentRecord record;
        record.pageNo = pageNo;
        record.content = {
            {stream, {uint64_t(at), uint64_t(find.size())}, pageNo == 0 ? std::optional<QByteArray>("(Caf\xE9)") : std::nullopt}};
        // This call also fills in record.original, the way back. It has to come before the undo is
        // registered, because the lambda copies the record as it is at that moment.
        ASSERT_TRUE(display.replaceRanges(pageNo, record.content, &record.original));
        // The record is captured by value since it ends with this loop pass, the display by
        // reference since it outlives the undo manager's use of it here.
        display.undoManager().registerUndo(&display, [&display, record] { display.restoreContent(record); });
        // The test counts the change itself, once for each page, as the step is made of two
        // separate edits.
        m_document->updateChangeCount(JXDocumentChange::Done);
    }
    // Both pages were edited in one pass, so a single undo below takes back both.
    endOfEvent();
    // Writes a copy, so the saves made between undo and redo must leave the history and the change
    // count as they were.
    const auto saveCopy = [&](const QString &name) {
        const QString path = folder.filePath(name);
        EXPECT_TRUE(m_document->writeToURL(path, JXFolivoDocument::pdfTypeName(), &error, false, true)) << error.toStdString();
        return path;
    };
    const QString edited = saveCopy(QStringLiteral("edited.pdf"));
    // Shows that the edits do reach the file. If they did not, the undone file would equal the
    // plain one for the wrong reason.
    EXPECT_NE(contentEditPdf::streamHashes(edited), contentEditPdf::streamHashes(plain));

    display.undoManager().undo();
    EXPECT_EQ(m_document->changeCount(), 0);
    const QString undone = saveCopy(QStringLiteral("undone.pdf"));
    // Two comparisons: the hashes cover the bytes of the streams in the file, the contents cover
    // what each page draws. A restored stream hung on the wrong page would pass the first and fail
    // the second.
    EXPECT_EQ(contentEditPdf::streamHashes(undone), contentEditPdf::streamHashes(plain));
    EXPECT_EQ(contentEditPdf::contentsOfPages(undone), contentEditPdf::contentsOfPages(plain));

    // One change counted for each page's edit, as when they were made.
    display.undoManager().redo();
    EXPECT_EQ(m_document->changeCount(), 2);
    const QString redone = saveCopy(QStringLiteral("redone.pdf"));
    // qpdf gives a nonzero exit code for warnings as well as errors, so a stream with a wrong
    // length or a damaged reference would show here.
    const ToolResult check = runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), redone});
    EXPECT_EQ(check.exitCode, 0) << check.out.constData();
    const ToolResult text = runTool(QStringLiteral("pdftotext"), {redone, QStringLiteral("-")});
    // The redone text must show the replacement, with the single byte E9 read as an accented e,
    // and must still show the words that no edit touched.
    const QString shown = QString::fromUtf8(text.out);
    EXPECT_TRUE(shown.contains(QStringLiteral("Café"))) << text.out.constData();
    EXPECT_TRUE(shown.contains(QStringLiteral("Beta")));
    EXPECT_FALSE(shown.contains(QStringLiteral("Gamma")));
    // And back once more.
    display.undoManager().undo();
    EXPECT_EQ(contentEditPdf::streamHashes(saveCopy(QStringLiteral("undone-again.pdf"))), contentEditPdf::streamHashes(plain));
}

TEST_F(JXFolivoDocUndoTest, AnEditOfAStreamTwoPagesDrawLeavesTheOtherPageAndUndoesToAPlainSave)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Page 1 twice, as qpdf copies a page: both pages draw one stream.
    const QString source = writeFile(folder, QStringLiteral("source.pdf"), contentEditPdf::build());
    const QString twice = folder.filePath(QStringLiteral("twice.pdf"));
    // The page selection 1,1 names the same page of the source two times, which gives a file of
    // two pages.
    const ToolResult copied = runTool(
        QStringLiteral("qpdf"), {source, QStringLiteral("--pages"), source, QStringLiteral("1,1"), QStringLiteral("--"), twice});
    ASSERT_EQ(copied.exitCode, 0) << copied.err.constData();
    QString error;
    JXFolivoDocument untouched;
    ASSERT_TRUE(untouched.readFromFile(twice, JXFolivoDocument::pdfTypeName()));
    const QString plain = folder.filePath(QStringLiteral("plain.pdf"));
    ASSERT_TRUE(untouched.writeToURL(plain, JXFolivoDocument::pdfTypeName(), &error, false, true)) << error.toStdString();
    const std::vector<QStringList> plainPages = contentEditPdf::contentsOfPages(plain);
    ASSERT_EQ(plainPages.size(), 2u);
    // The starting point of the test: both pages draw the same content. Without it, a later
    // difference between them would say nothing about the edit.
    ASSERT_EQ(plainPages[0], plainPages[1]);

    m_document = std::make_shared<JXFolivoDocument>();
    ASSERT_TRUE(m_document->readFromFile(twice, JXFolivoDocument::pdfTypeName()));
    m_document->updateChangeCount(JXDocumentChange::Cleared);
    auto view = showAtZoomOne(m_document, {700, 800});
    JXFolivoDocDisplay &display = *view->docDisplay();
    KVPDFPage &pdfPage = *m_document->pages()[0]->pdfPage();
    const auto stream = pdfPage.contentStreams().at(0);
    const qsizetype at = stream->decodedData().indexOf("(Alpha)");
    ASSERT_GE(at, 0);
    JXFolivoDocDisplay::ContentRecord record;
    // The range is the 7 bytes of the old string, and the new string is as long, so whatever
    // follows it in the stream keeps its offset.
    record.content = {{stream, {uint64_t(at), 7}, QByteArray("(Omega)")}};
    ASSERT_TRUE(display.replaceRanges(0, record.content, &record.original));
    display.undoManager().registerUndo(&display, [&display, record] { display.restoreContent(record); });
    m_document->updateChangeCount(JXDocumentChange::Done);
    endOfEvent();
    const auto saveCopy = [&](const QString &name) {
        const QString path = folder.filePath(name);
        EXPECT_TRUE(m_document->writeToURL(path, JXFolivoDocument::pdfTypeName(), &error, false, true)) << error.toStdString();
        // Each copy is checked, the undone ones included, because giving one page its own stream
        // and taking it away again changes references and not just bytes.
        const ToolResult check = runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), path});
        EXPECT_EQ(check.exitCode, 0) << name.toStdString() << check.out.constData();
        return path;
    };
    const QString edited = saveCopy(QStringLiteral("edited.pdf"));
    // The edited page has to get a stream of its own before it is changed. Editing the shared one
    // in place would change page index 1 along with it.
    EXPECT_NE(contentEditPdf::contentsOfPages(edited).at(0), plainPages[0]);
    EXPECT_EQ(contentEditPdf::contentsOfPages(edited).at(1), plainPages[1]);

    display.undoManager().undo();
    const QString undone = saveCopy(QStringLiteral("undone.pdf"));
    // The stream hashes match those of the plain save, so the copy made for the edit must not
    // remain in the file once the edit is undone.
    EXPECT_EQ(contentEditPdf::streamHashes(undone), contentEditPdf::streamHashes(plain));
    EXPECT_EQ(contentEditPdf::contentsOfPages(undone), plainPages);

    // The redo copies the stream again; the other page still draws what it drew.
    display.undoManager().redo();
    const QString redone = saveCopy(QStringLiteral("redone.pdf"));
    // Compared with the first edited file and not with a fixed text: the redo has to reach the
    // same content as the edit did, even though it works on a new copy.
    EXPECT_EQ(contentEditPdf::contentsOfPages(redone).at(0), contentEditPdf::contentsOfPages(edited).at(0));
    EXPECT_EQ(contentEditPdf::contentsOfPages(redone).at(1), plainPages[1]);
    display.undoManager().undo();
    EXPECT_EQ(contentEditPdf::contentsOfPages(saveCopy(QStringLiteral("undone-again.pdf"))), plainPages);
}

namespace {

// Keeps the alerts instead of showing them.
} // namespace

TEST_F(JXFolivoDocUndoTest, AContentStepThatCannotBeUndoneOrRedoneSaysSoAndEmptiesTheHistory)
{
    struct Row {
        const char *name;
        long pageNo; // page 2's two streams are edited through their join
        // True for a row that fails on the way forward: the step is first undone cleanly, then the
        // content is changed, then the redo is tried.
        bool redo;
        // Changes the content under the step, behind its back.
        std::function<void(KVPDFDocument &, KVPDFPage &)> change;
    } rows[] = {
        {"the undo, when the page no longer shows the joined stream", 1, false,
         [](KVPDFDocument &document, KVPDFPage &page) {
             // The page's contents become one single stream, so the join that the step edited is
             // no longer what this page draws, although the objects behind it may still exist.
             page.pageDictionary()->setObject("Contents", KVPDFObjectReference::referenceWithObjectNumber(6, 0, &document));
         }},
        // As blanking out one placement of a scan drawn twice does: the page draws new content
        // and the edited stream is drawn by nothing.
        {"the undo, when the page was given content of its own since", 0, false,
         [](KVPDFDocument &document, KVPDFPage &page) {
             // The new stream has the very bytes of the old one, so a check of the text alone
             // would find everything in order. The undo has to notice that the page draws another
             // object.
             auto own = KVPDFObjectStream::streamByDeflatingData(page.contentStreams().at(0)->decodedData());
             own->setContext(&document);
             // Stored under a number of its own, so the edited stream stays in the document
             // untouched and merely stops being drawn.
             document.setObject(own, 40, 0);
             page.pageDictionary()->setObject("Contents", KVPDFObjectReference::referenceWithObjectNumber(40, 0, &document));
         }},
        {"the redo, when the stream is shorter than the edit's range", 0, true,
         [](KVPDFDocument &document, KVPDFPage &) {
             // Three bytes of content, while the edit's range is 7 bytes long, so the range cannot
             // lie within it.
             auto shorter = KVPDFObjectStream::streamByDeflatingData("q Q");
             shorter->setContext(&document);
             document.setObject(shorter, 5, 0);
         }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        m_document = std::make_shared<JXFolivoDocument>();
        auto prompter = std::make_shared<AlertRecorder>();
        // Set before the document is read or shown, so that any alert raised from here on is
        // recorded and can be counted.
        m_document->setPrompter(prompter);
        ASSERT_TRUE(m_document->readFromData(contentEditPdf::build(), JXFolivoDocument::pdfTypeName()));
        m_document->updateChangeCount(JXDocumentChange::Cleared);
        auto view = showAtZoomOne(m_document, {700, 800});
        JXFolivoDocDisplay &display = *view->docDisplay();
        KVPDFPage &pdfPage = *m_document->pages()[size_t(row.pageNo)]->pdfPage();
        const auto stream = pdfPage.contentStreams().at(0);
        const QByteArray find = row.pageNo == 0 ? "(Alpha)" : "(Gamma) Tj";
        const qsizetype at = stream->decodedData().indexOf(find);
        ASSERT_GE(at, 0);
        JXFolivoDocDisplay::ContentRecord record;
        record.pageNo = row.pageNo;
        // No replacement is given, so the step takes the range out; what matters in these rows is
        // whether the range can still be found, not the new text.
        record.content = {{stream, {uint64_t(at), uint64_t(find.size())}, std::nullopt}};
        ASSERT_TRUE(display.replaceRanges(row.pageNo, record.content, &record.original));
        display.undoManager().registerUndo(&display, [&display, record] { display.restoreContent(record); });
        m_document->updateChangeCount(JXDocumentChange::Done);
        endOfEvent();
        if (row.redo) {
            // The undo has to work and stay silent here. An alert or an emptied history at this
            // point would mean that the row fails before its own change is made.
            display.undoManager().undo();
            ASSERT_TRUE(display.undoManager().canRedo());
            ASSERT_TRUE(prompter->alerts.empty());
        }
        // Taken after the preparation, so it is 1 for the rows that try an undo and 0 for the one
        // that has already undone its step.
        const int count = m_document->changeCount();
        // Works on the engine's objects directly, so it adds no step and no change count, and the
        // history cannot know of it.
        row.change(*m_document->pdfDocument(), pdfPage);
        if (row.redo)
            display.undoManager().redo();
        else
            display.undoManager().undo();
        // Exactly one alert for the failed step, neither silence nor a message for each thing that
        // did not fit.
        EXPECT_EQ(prompter->alerts.size(), 1u);
        EXPECT_FALSE(display.undoManager().canUndo());
        EXPECT_FALSE(display.undoManager().canRedo());
        // A step that did not happen must not move the count: after a refused undo the edit is
        // still in the document, so the document still counts as changed.
        EXPECT_EQ(m_document->changeCount(), count);
    }
}

// A correction inside a form, then one placement of an image in that form blanked out (as a
// scan becoming a placed image does): the page now draws a copy of the form, so the undo would
// put the old text where nothing shows it.
TEST_F(JXFolivoDocUndoTest, UndoingAnEditInsideAFormTheBlankOutCopiedSaysSoAndEmptiesTheHistory)
{
    PdfBuilder builder = PdfBuilder::withPages(1);
    // The page can reach image 11 both directly and through form 12. The same image is thus drawn
    // two times, once by the page's content and once from within the form.
    builder.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im1 11 0 R /Fm1 12 0 R >> "
                   ">> /Contents 5 0 R >>");
    builder.add(5, contentEditPdf::streamObject("", "q 100 0 0 100 300 400 cm /Im1 Do Q /Fm1 Do\n"));
    builder.add(10, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    builder.add(11, contentEditPdf::streamObject(
                        "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8",
                        QByteArray(1, char(0x80))));
    // The form draws the text and then the image, so the text edit and the blanked placement lie
    // in the same stream, which is what brings them into conflict.
    builder.add(12, contentEditPdf::streamObject("/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << "
                                                 "/F1 10 0 R >> /XObject << /Im1 11 0 R >> >>",
                                                 contentEditPdf::kAlpha + "q 100 0 0 100 72 400 cm /Im1 Do Q\n"));
    m_document = std::make_shared<JXFolivoDocument>();
    auto prompter = std::make_shared<AlertRecorder>();
    m_document->setPrompter(prompter);
    ASSERT_TRUE(m_document->readFromData(builder.build(), JXFolivoDocument::pdfTypeName()));
    m_document->updateChangeCount(JXDocumentChange::Cleared);
    auto view = showAtZoomOne(m_document, {700, 800});
    JXFolivoDocDisplay &display = *view->docDisplay();
    const std::shared_ptr<KVPDFPage> &pdfPage = m_document->pages()[0]->pdfPage();
    // The text is in the form and not in the page's own content, so the stream to edit is fetched
    // by its object number instead of from the page's content streams.
    const auto form = kv_cast<KVPDFObjectStream>(m_document->pdfDocument()->resolveObject(12, 0));
    ASSERT_TRUE(form);
    const qsizetype at = form->decodedData().indexOf("(Alpha)");
    ASSERT_GE(at, 0);
    JXFolivoDocDisplay::ContentRecord record;
    record.pageNo = 0;
    record.content = {{form, {uint64_t(at), 7}, QByteArray("(Omega)")}};
    ASSERT_TRUE(display.replaceRanges(0, record.content, &record.original));
    display.undoManager().registerUndo(&display, [&display, record] { display.restoreContent(record); });
    m_document->updateChangeCount(JXDocumentChange::Done);
    // The correction is complete as a step before the image is touched, so the blanking is a
    // separate change made afterwards.
    endOfEvent();

    // Reads the content again after the edit, since the placements have to match the page as it is
    // now.
    pdfPage->parseContent();
    ASSERT_EQ(pdfPage->images().size(), 2u);
    // Index 1 is the placement inside the form, as the content draws the image itself first and
    // the form after it. Blanking index 0 would leave the form alone and the undo could work.
    ASSERT_TRUE(pdfPage->images()[1]->blankOutImageOnPage(pdfPage));
    const int count = m_document->changeCount();
    display.undoManager().undo();
    EXPECT_EQ(prompter->alerts.size(), 1u);
    EXPECT_FALSE(display.undoManager().canUndo());
    EXPECT_FALSE(display.undoManager().canRedo());
    EXPECT_EQ(m_document->changeCount(), count);
    // Looked up again by number, so this reads what the document holds now and not the object
    // fetched before the edit.
    const auto edited = kv_cast<KVPDFObjectStream>(m_document->pdfDocument()->resolveObject(12, 0));
    EXPECT_TRUE(edited->decodedData().contains("(Omega)")) << "the form keeps the step's text";
}

TEST_F(JXFolivoDocUndoTest, ItemsAcrossPagesGoBackInTheirOrderOnEachPage)
{
    // Page 1 only loses imprints: its order is kept for the undo as well as page 2's.
    const Imprints first = tenBoxes(), second = tenBoxes();
    auto view = show(2, first);
    JXFolivoDocDisplay &display = *view->docDisplay();
    JXFolivoPage &one = *m_document->pages()[0], &two = *m_document->pages()[1];
    // Page index 1 gets its own ten boxes directly, each at the end, so they keep their order and
    // make no undo step.
    for (const auto &imprint : second)
        two.insertImprint(imprint, two.imprints().size());
    auto added = box(QRectF(300, 300, 20, 20));
    // Each entry pairs a page index with an imprint. The removals switch between the pages and run
    // from high to low on each, so the order cannot be restored by walking the list once without
    // regard to the page.
    display.addRemoveItemsInPages({{{1, added}}, {{0, first[6]}, {1, second[7]}, {0, first[1]}, {1, second[2]}}, {}});
    endOfEvent();
    EXPECT_EQ(orderOf(one, first), (std::vector<int>{0, 2, 3, 4, 5, 7, 8, 9}));
    // Page index 1 loses a2 and a7 and gains the new box at its end. Page index 0, above, loses a1
    // and a6 and gains nothing.
    EXPECT_EQ(orderOf(two, second), (std::vector<int>{0, 1, 3, 4, 5, 6, 8, 9, -1}));
    EXPECT_TRUE(display.selection().empty());
    display.undoManager().undo();
    EXPECT_EQ(orderOf(one, first), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(orderOf(two, second), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(added->page(), nullptr);
    EXPECT_EQ(m_document->changeCount(), 0);
    display.undoManager().redo();
    EXPECT_EQ(orderOf(one, first), (std::vector<int>{0, 2, 3, 4, 5, 7, 8, 9}));
    // The redo has to put the same box back on the page it was added to, not on the one in view.
    EXPECT_EQ(added->page(), &two);
}

namespace {

// A page drawing one 4 x 4 grey image (object 10) through its content.
QByteArray imagePage()
{
    // One byte for each of the 4 x 4 pixels at 8 bits of grey, which is why the image dictionary
    // gives a length of 16.
    const QByteArray samples(16, char(0x20));
    // The matrix stretches the unit square to 200 x 150 with its corner at (72, 100). Later tests
    // expect exactly these numbers as the bounds of the image.
    const QByteArray content = "q 200 0 0 150 72 100 cm /Im1 Do Q";
    PdfBuilder builder =
        PdfBuilder::withPages(1, "/MediaBox [0 0 612 792] /Resources << /XObject << /Im1 10 0 R >> >> /Contents 12 0 R");
    builder.add(
        10,
        "<< /Type /XObject /Subtype /Image /Width 4 /Height 4 /BitsPerComponent 8 /ColorSpace /DeviceGray /Length 16 >>\nstream\n"
            + samples + "\nendstream");
    builder.add(12, contentEditPdf::streamObject("", content));
    return builder.build();
}

// The pixel sizes `pdfimages -list` gives for the file's images, "WxH" each.
QStringList imageSizes(const QString &path)
{
    const ToolResult listed = runTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), path});
    QStringList sizes;
    const QStringList rows = QString::fromLatin1(listed.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The listing begins with a line of column titles and a line of dashes, so the images start at
    // the third line.
    for (qsizetype i = 2; i < rows.size(); ++i) {
        const QStringList cells = rows[i].split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // The columns begin with page, number, type, width and height, so a row such as "1 0 image
        // 4 4 gray" gives "4x4". Shorter rows have no height and are passed over.
        if (cells.size() > 4)
            sizes.append(cells[3] + QLatin1Char('x') + cells[4]);
    }
    return sizes;
}

} // namespace

TEST_F(JXFolivoDocUndoTest, AProxyPutBackRestoresItsImageOrComesBackPlacedWhenItsDocumentIsGone)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    m_document = std::make_shared<JXFolivoDocument>();
    ASSERT_TRUE(
        m_document->readFromFile(writeFile(folder, QStringLiteral("in.pdf"), imagePage()), JXFolivoDocument::pdfTypeName()));
    m_document->updateChangeCount(JXDocumentChange::Cleared);
    auto view = showAtZoomOne(m_document, {700, 800});
    JXFolivoDocDisplay &display = *view->docDisplay();
    JXFolivoPage &page = *m_document->pages()[0];
    ASSERT_EQ(page.imprints().size(), 1u);
    const auto proxy = page.imprints()[0];
    ASSERT_EQ(proxy->className(), QStringLiteral("JXFolivoProxyImageImprint"));
    QString error;
    const auto copy = [&](const QString &name) {
        const QString path = folder.filePath(name);
        EXPECT_TRUE(m_document->writeToURL(path, JXFolivoDocument::pdfTypeName(), &error, false, true)) << error.toStdString();
        return path;
    };
    display.deleteItems({proxy});
    endOfEvent();
    // Blanked out: the file keeps a white pixel in the image's place.
    EXPECT_EQ(imageSizes(copy(QStringLiteral("deleted.pdf"))), QStringList{QStringLiteral("1x1")});
    display.undoManager().undo();
    // The very same proxy object returns to the page, and the file again has the image in full
    // size, so the blanking in the content was taken back too.
    EXPECT_EQ(proxy->page(), &page);
    EXPECT_EQ(imageSizes(copy(QStringLiteral("undone.pdf"))), QStringList{QStringLiteral("4x4")});
    display.undoManager().redo();
    EXPECT_EQ(proxy->page(), nullptr);

    // Saved (twice: the document is made anew from each file), the proxy's image belongs to a
    // document that is gone: put back, it comes back as a placed image where it stood.
    for (const char *name : {"first.pdf", "second.pdf"})
        ASSERT_TRUE(
            m_document->writeToURL(folder.filePath(QString::fromLatin1(name)), JXFolivoDocument::pdfTypeName(), &error, false))
            << error.toStdString();
    // Fetched anew because the saves have rebuilt the document from its files. The earlier `page`
    // belongs to what was replaced and must not be used from here on.
    JXFolivoPage &saved = *m_document->pages()[0];
    const size_t before = saved.imprints().size();
    display.addRemoveItems({{proxy}, {}, 0, std::nullopt, false});
    endOfEvent();
    // The proxy cannot go back itself, so another imprint takes its place, and the count grows by
    // exactly one.
    EXPECT_EQ(proxy->page(), nullptr);
    ASSERT_EQ(saved.imprints().size(), before + 1);
    const auto placedImage = saved.imprints().back();
    EXPECT_EQ(placedImage->className(), QStringLiteral("JXFolivoImprint"));
    // The bounds are those of the matrix in the content, so the image stands where it did although
    // it is no longer drawn by the page's content.
    EXPECT_EQ(placedImage->bounds(), QRectF(72, 100, 200, 150));
    EXPECT_EQ(display.selection(), Imprints{placedImage});
    // Its undo takes the placed image off again.
    display.undoManager().undo();
    EXPECT_EQ(placedImage->page(), nullptr);
    EXPECT_EQ(saved.imprints().size(), before);
}

// Needs no fixture: the tool runs as a process of its own, and the test looks at its exit code,
// its error output and the JSON file it leaves.
TEST(JXFolivoDocUndoShotTest, TheShotToolDeletesUndoesAndRedoesAndRefusesAnUndoWithNothingDone)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString file = writeFile(folder, QStringLiteral("blank.pdf"), PdfBuilder::withPages(1).build());
    const auto run = [&](const QStringList &steps, const QString &out) {
        return runTool(FOLIVO_SHOT,
                       QStringList{file} + steps + QStringList{QStringLiteral("-o"), out, QStringLiteral("--dump-rects")});
    };
    // A missing "selection" key would read as an empty array, just like a selection with nothing
    // in it. The check that the file opens keeps a run without output from passing as one.
    const auto selection = [](const QString &out) {
        QFile rects(QDir(out).filePath(QStringLiteral("rects.json")));
        EXPECT_TRUE(rects.open(QIODevice::ReadOnly));
        return QJsonDocument::fromJson(rects.readAll()).object().value(QStringLiteral("selection")).toArray();
    };
    // The click falls on the middle of the line, (100 + 400) / 2 = 250 and (500 + 540) / 2 = 520,
    // so it selects the line for the deletion.
    const QStringList drawn{QStringLiteral("line=100,500:400,540"), QStringLiteral("click=250,520"), QStringLiteral("delete")};
    // Undone: the line is back and selected; redone: gone again.
    const QString undone = folder.filePath(QStringLiteral("undone"));
    const ToolResult first = run(drawn + QStringList{QStringLiteral("undo")}, undone);
    ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
    ASSERT_EQ(selection(undone).size(), 1);
    EXPECT_EQ(selection(undone)[0].toObject().value(QStringLiteral("index")).toInt(), 0);
    const QString redone = folder.filePath(QStringLiteral("redone"));
    const ToolResult second = run(drawn + QStringList{QStringLiteral("undo"), QStringLiteral("redo")}, redone);
    ASSERT_EQ(second.exitCode, 0) << second.err.toStdString();
    EXPECT_TRUE(selection(redone).isEmpty());
    // Nothing done yet: an undo is a bad step.
    const ToolResult nothing = run({QStringLiteral("undo")}, folder.filePath(QStringLiteral("nothing")));
    EXPECT_NE(nothing.exitCode, 0);
    EXPECT_TRUE(nothing.err.contains("bad step undo")) << nothing.err.toStdString();
}

namespace {

// The image page read from a file, shown; its proxy is the page's only imprint.
struct ImagePageView {
    // The order of the members matters: they are destroyed from last to first, so the view goes
    // before the document it shows, and the folder with the file goes last.
    QTemporaryDir folder;
    std::shared_ptr<JXFolivoDocument> document = std::make_shared<JXFolivoDocument>();
    std::unique_ptr<JXFolivoDocScrollingView> view;
    std::shared_ptr<JXFolivoImprint> proxy;
    // A fatal assertion cannot be used in a constructor. A failure therefore leaves `proxy` null,
    // and each test has to assert that it is set before going on.
    ImagePageView()
    {
        EXPECT_TRUE(
            document->readFromFile(writeFile(folder, QStringLiteral("in.pdf"), imagePage()), JXFolivoDocument::pdfTypeName()));
        document->updateChangeCount(JXDocumentChange::Cleared);
        view = showAtZoomOne(document, {700, 800});
        if (!document->pages().empty() && document->pages()[0]->imprints().size() == 1)
            proxy = document->pages()[0]->imprints()[0];
    }
    JXFolivoDocDisplay &display() { return *view->docDisplay(); }
    JXFolivoPage &page() { return *document->pages()[0]; }
};

} // namespace

TEST_F(JXFolivoDocUndoTest, AProxyReplacedByItsImageTakesItsPlaceOnThePageAndInTheSelection)
{
    ImagePageView shown;
    ASSERT_TRUE(shown.proxy);
    ASSERT_EQ(shown.proxy->className(), QStringLiteral("JXFolivoProxyImageImprint"));
    JXFolivoDocDisplay &display = shown.display();
    JXFolivoPage &page = shown.page();
    auto front = box(QRectF(300, 500, 40, 40));
    auto back = box(QRectF(400, 500, 40, 40));
    // Boxes on both sides put the proxy at index 1 of 3, so a replacement that was appended or put
    // in front would show up in the order.
    page.insertImprint(front, 0);
    page.insertImprint(back, page.imprints().size());
    display.select({front, shown.proxy, back});
    display.replaceImageProxiesInSelection();
    ASSERT_EQ(page.imprints().size(), 3u);
    const auto image = page.imprints()[1];
    EXPECT_EQ(image->className(), QStringLiteral("JXFolivoImprint"));
    EXPECT_EQ(image->bounds(), QRectF(72, 100, 200, 150));
    EXPECT_EQ(display.selection(), (Imprints{front, image, back}));
    // The proxy has to leave the page as its image arrives; with both there the image would be
    // drawn two times.
    EXPECT_EQ(shown.proxy->page(), nullptr);
    // The caller's own step covers the change.
    endOfEvent();
    EXPECT_FALSE(display.undoManager().canUndo());
    // Saved, the content draws a blank where the image was and the placed image draws it.
    const QString saved = shown.folder.filePath(QStringLiteral("saved.pdf"));
    QString error;
    ASSERT_TRUE(shown.document->writeToURL(saved, JXFolivoDocument::pdfTypeName(), &error, false, true)) << error.toStdString();
    // Looks for each size in the list instead of comparing whole lists, so the order in which the
    // file holds the two images does not matter.
    EXPECT_TRUE(imageSizes(saved).contains(QStringLiteral("1x1"))) << imageSizes(saved).join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(imageSizes(saved).contains(QStringLiteral("4x4"))) << imageSizes(saved).join(QLatin1Char(' ')).toStdString();
    // Neither a proxy off its page nor another imprint is replaced.
    EXPECT_FALSE(display.replaceImageProxyWithImageImprint(shown.proxy));
    EXPECT_FALSE(display.replaceImageProxyWithImageImprint(front));
    EXPECT_EQ(page.imprints().size(), 3u);
}

TEST_F(JXFolivoDocUndoTest, ACorrectableImageHoldsTheImagesPixelsWhereTheProxyStood)
{
    ImagePageView shown;
    ASSERT_TRUE(shown.proxy);
    QString error;
    // Returns the new imprint, or null with the reason in `error`.
    const auto image = shown.display().replaceImageProxyWithCorrectableImageImprint(shown.proxy, &error);
    ASSERT_TRUE(image) << error.toStdString();
    EXPECT_EQ(shown.page().imprints(), JXImprintList{image});
    EXPECT_EQ(image->bounds(), QRectF(72, 100, 200, 150));
    const KVImageRep *pixels = image->computeImageRep(&error);
    ASSERT_TRUE(pixels) << error.toStdString();
    ASSERT_EQ(pixels->kind(), KVImageRep::Kind::Bitmap);
    // The pixels are the image's own 4 x 4 samples and not a rendering at its size on the page,
    // which is 200 x 150 points.
    EXPECT_EQ(pixels->bitmap().width(), 4);
    EXPECT_EQ(pixels->bitmap().height(), 4);
    // The first call took the proxy off its page, so there is nothing left to replace.
    EXPECT_FALSE(shown.display().replaceImageProxyWithCorrectableImageImprint(shown.proxy));
}

TEST_F(JXFolivoDocUndoTest, ScanningForImagesAnswersEachPageImageMeetingAnAreaOnceInPageOrder)
{
    ImagePageView shown;
    ASSERT_TRUE(shown.proxy);
    JXFolivoPage &page = shown.page();
    auto plain = box(QRectF(300, 500, 40, 40));
    auto stroke = std::make_shared<JXFolivoStrokeImprint>();
    stroke->initWith(nullptr, nullptr);
    // Gives the stroke the same rectangle as the plain box, so that an area there meets both and
    // the answer has to depend on the kind of imprint.
    stroke->setRectControlPointsOrigin(QPointF(300, 500), QPointF(340, 540), 0);
    // The page order is now proxy, plain box, stroke. One row names the areas in the opposite
    // order to show that the answer follows the page and not the areas.
    page.insertImprint(plain, page.imprints().size());
    page.insertImprint(stroke, page.imprints().size());
    // The proxy covers (72, 100, 200, 150).
    struct Row {
        const char *name;
        std::vector<QRectF> areas;
        Imprints found;
    } rows[] = {
        {"an area over the proxy", {QRectF(100, 120, 10, 10)}, {shown.proxy}},
        {"two areas over it", {QRectF(100, 120, 10, 10), QRectF(200, 200, 10, 10)}, {shown.proxy}},
        {"areas over both images, the later one first", {QRectF(310, 510, 5, 5), QRectF(100, 120, 10, 10)}, {shown.proxy, plain}},
        {"an area over the plain image and the stroke", {QRectF(320, 520, 5, 5)}, {plain}},
        {"an area beside everything", {QRectF(500, 50, 10, 10)}, {}},
        {"no areas", {}, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(shown.display().scanImagesForImprints(row.areas), row.found);
    }
}

TEST_F(JXFolivoDocUndoTest, TextEditedInTheDocumentRecomputesTheSearchResultsOfItsPage)
{
    auto view = show(2, {});
    JXFolivoDocDisplay &display = *view->docDisplay();
    std::vector<JXFolivoPage *> asked;
    // Takes the place of the real recomputing and records which page it was asked for.
    display.setSearchResultsRefresher([&asked](JXFolivoPage *page) { asked.push_back(page); });
    JXFolivoPage *second = m_document->pages()[1].get();
    KVNotificationCenter &center = KVNotificationCenter::defaultCenter();
    center.post(JXFolivoTextImprint::textWasEditedNotification(), m_document.get(),
                {{QStringLiteral("page"), QVariant::fromValue(second)}});
    // An edit that names no page still has to reach the refresher, which is then called with a
    // null pointer.
    center.post(JXFolivoTextImprint::textWasEditedNotification(), m_document.get(), {});
    // Another document's edit is not this view's.
    auto other = documentWithImprints(1, {});
    center.post(JXFolivoTextImprint::textWasEditedNotification(), other.get(),
                {{QStringLiteral("page"), QVariant::fromValue(other->pages()[0].get())}});
    endOfEvent();
    // Two calls for three notifications, in the order they were posted: the page that was named,
    // then null for the one without a page. The other document's page must not appear.
    EXPECT_EQ(asked, (std::vector<JXFolivoPage *>{second, nullptr}));
}

TEST_F(JXFolivoDocUndoTest, WithoutPermissionToModifyLockingAndMergingAlertAndChangeNothing)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString plain = writeFile(folder, QStringLiteral("plain.pdf"), PdfBuilder::withPages(1).build());
    const QString locked = folder.filePath(QStringLiteral("locked.pdf"));
    // The user password is empty, so the file opens without asking, but with the restrictions of a
    // user: no modification. At 128 bits without AES, qpdf uses RC4, which it counts as weak and
    // has to be told to allow.
    ASSERT_EQ(runTool(QStringLiteral("qpdf"),
                      {QStringLiteral("--allow-weak-crypto"), QStringLiteral("--encrypt"), QString(), QStringLiteral("o"),
                       QStringLiteral("128"), QStringLiteral("--modify=none"), QStringLiteral("--"), plain, locked})
                  .exitCode,
              0);
    m_document = std::make_shared<JXFolivoDocument>();
    auto prompter = std::make_shared<AlertRecorder>();
    m_document->setPrompter(prompter);
    ASSERT_TRUE(m_document->readFromFile(locked, JXFolivoDocument::pdfTypeName()));
    ASSERT_FALSE(m_document->canModify());
    auto drawn = placed(QRectF(10, 10, 40, 40), false);
    auto fixed = box(QRectF(100, 10, 40, 40));
    // Gives "unlock all" something to do; with nothing locked, an unchanged state would not show
    // that the command was refused.
    fixed->setLocked(true);
    JXFolivoPage &page = *m_document->pages()[0];
    // Inserting on the page directly gets round the permission, which the commands ask for and
    // this call does not, so the imprints can be set up.
    page.insertImprint(drawn, 0);
    page.insertImprint(fixed, 1);
    auto view = showAtZoomOne(m_document, {700, 800});
    JXFolivoDocDisplay &display = *view->docDisplay();
    display.select({drawn});
    const int count = m_document->changeCount();

    display.lockSelection();
    display.unlockAll();
    display.mergeImprintIntoPage(QStringLiteral("Merge Into Page"));
    endOfEvent();
    // A fatal check, as the lines below index three alerts. Each command raises its own, titled
    // with its own name, so that the user knows what was refused.
    ASSERT_EQ(prompter->alerts.size(), 3u);
    EXPECT_EQ(prompter->alerts[0].title, KVLocalizedString(QStringLiteral("MenuLock")));
    EXPECT_EQ(prompter->alerts[1].title, KVLocalizedString(QStringLiteral("MenuUnlockAll")));
    EXPECT_EQ(prompter->alerts[2].title, QStringLiteral("Merge Into Page"));
    for (const JXAlert &alert : prompter->alerts)
        EXPECT_EQ(alert.message, QStringLiteral("Document permissions do not allow this action."));
    EXPECT_FALSE(drawn->locked());
    EXPECT_TRUE(fixed->locked());
    EXPECT_FALSE(drawn->pdfImprint()->flatten());
    EXPECT_FALSE(display.undoManager().canUndo());
    EXPECT_EQ(m_document->changeCount(), count);
}

TEST_F(JXFolivoDocUndoTest, TheEditMenusUndoRedoAndLockFollowTheUndoManagerAndTheSelection)
{
    const Imprints boxes = tenBoxes();
    auto view = show(1, boxes);
    JXFolivoDocDisplay &display = *view->docDisplay();
    JXFolivoPage &page = *m_document->pages()[0];
    // The answer has three values: true or false for a command this display handles, and no value
    // for one it leaves to others, as "copy" below.
    const auto enabled = [&display](const char *selector) { return display.validateUndoableCommand(selector); };
    EXPECT_EQ(enabled("undo"), false);
    EXPECT_EQ(enabled("redo"), false);
    EXPECT_EQ(enabled("lockSelection"), false);
    // Enabled although nothing is locked: unlike locking, it does not depend on the selection.
    EXPECT_EQ(enabled("unlockAll"), true);
    EXPECT_EQ(enabled("delete"), false);
    EXPECT_EQ(enabled("copy"), std::nullopt);
    // Called with an empty history, both have to do nothing; the deletion below must then behave
    // as the first step.
    display.undo();
    display.redo();

    display.deleteItems({boxes[3]});
    endOfEvent();
    EXPECT_EQ(enabled("undo"), true);
    display.undo();
    EXPECT_EQ(orderOf(page, boxes), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    // The single step has moved over to the redo side, so exactly one of the two commands is
    // enabled at a time.
    EXPECT_EQ(enabled("undo"), false);
    EXPECT_EQ(enabled("redo"), true);
    EXPECT_EQ(enabled("lockSelection"), true) << "the restored box is selected";
    display.redo();
    EXPECT_EQ(boxes[3]->page(), nullptr);
    EXPECT_EQ(enabled("redo"), false);
}

TEST_F(JXFolivoDocUndoTest, AContentEditUndoesAndRedoesAfterASaveThatBakedTheTurnAndFailed)
{
    // Both pages turned; page 2's two streams are edited through their join.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QString error;
    m_document = std::make_shared<JXFolivoDocument>();
    auto prompter = std::make_shared<AlertRecorder>();
    m_document->setPrompter(prompter);
    // The rotation makes the save do more than write: it turns the page content itself and clears
    // the rotation, which rewrites the streams that the steps refer to.
    ASSERT_TRUE(m_document->readFromData(contentEditPdf::build("/Rotate 90"), JXFolivoDocument::pdfTypeName()));
    auto view = showAtZoomOne(m_document, {700, 800});
    JXFolivoDocDisplay &display = *view->docDisplay();
    for (long pageNo : {0L, 1L}) {
        KVPDFPage &pdfPage = *m_document->pages()[size_t(pageNo)]->pdfPage();
        const auto stream = pdfPage.contentStreams().at(0);
        const QByteArray find = pageNo == 0 ? "(Alpha)" : "(Gamma)";
        const qsizetype at = stream->decodedData().indexOf(find);
        ASSERT_GE(at, 0);
        JXFolivoDocDisplay::ContentRecord record;
        record.pageNo = pageNo;
        // Old and new strings are 7 bytes each, so the edits move nothing in the streams; any
        // shift of the ranges comes from the save.
        record.content = {{stream, {uint64_t(at), uint64_t(find.size())}, QByteArray(pageNo == 0 ? "(Omega)" : "(Delta)")}};
        ASSERT_TRUE(display.replaceRanges(pageNo, record.content, &record.original));
        display.undoManager().registerUndo(&display, [&display, record] { display.restoreContent(record); });
    }
    endOfEvent();
    // The write fails once the pages are baked: the history stays.
    EXPECT_FALSE(m_document->writeToURL(folder.filePath(QStringLiteral("missing/saved.pdf")), JXFolivoDocument::pdfTypeName(),
                                        &error, false));
    // Proves that the failed save got as far as baking the rotation. Otherwise the steps below
    // would run on untouched streams and the test would show nothing.
    ASSERT_EQ(m_document->pages()[1]->pdfPage()->rotate().value_or(0), 0);
    ASSERT_TRUE(display.undoManager().canUndo());
    const auto shownText = [&](const QString &name) {
        const QString path = folder.filePath(name);
        EXPECT_TRUE(m_document->writeToURL(path, JXFolivoDocument::pdfTypeName(), &error, false, true)) << error.toStdString();
        return QString::fromUtf8(runTool(QStringLiteral("pdftotext"), {path, QStringLiteral("-")}).out);
    };

    display.undoManager().undo();
    // No alert means the steps found their text in the rewritten content and did not give up as
    // they do when the content no longer fits.
    EXPECT_TRUE(prompter->alerts.empty());
    const QString undone = shownText(QStringLiteral("undone.pdf"));
    for (const char *word : {"Alpha", "Beta", "Gamma"})
        EXPECT_TRUE(undone.contains(QLatin1String(word))) << word << ' ' << undone.toStdString();
    EXPECT_FALSE(undone.contains(QStringLiteral("Omega")) || undone.contains(QStringLiteral("Delta")));

    display.undoManager().redo();
    EXPECT_TRUE(prompter->alerts.empty());
    const QString redone = shownText(QStringLiteral("redone.pdf"));
    for (const char *word : {"Omega", "Beta", "Delta"})
        EXPECT_TRUE(redone.contains(QLatin1String(word))) << word << ' ' << redone.toStdString();
    EXPECT_FALSE(redone.contains(QStringLiteral("Alpha")) || redone.contains(QStringLiteral("Gamma")));
    // The page stays baked through undo and redo: its box is 612 x 792 with the sides swapped. The
    // steps bring back text, not the rotation that the save took away.
    EXPECT_EQ(m_document->pages()[1]->pdfPage()->mediaBox().size(), QSizeF(792, 612));
}
