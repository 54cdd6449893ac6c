// The contents pane's outline model on a document of six pages: each edit reshapes the engine's
// tree as the user meant, undo puts every entry back where it stood (a top-level entry at its
// own index) and redo does it again; edits that would lose or loop entries are refused; titles
// from a selection; and changes the engine makes itself reset the model.
#include "JXFolivoDocument.h"
#include "JXFolivoOutlineModel.h"
#include "JXOutlineShape.h"
#include "KVPDFDestination.h"
#include "KVPDFDocument.h"
#include "KVPDFOutline.h"
#include "KVPDFPage.h"
#include "KVUndoManager.h"
#include "support/PdfBuilder.h"

#include <QAbstractItemModelTester>
#include <QMimeData>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// The helpers and members are public because the edit table's lambdas reach them through a
// reference to this base class, which C++ does not allow a derived test for protected members.
class JXFolivoOutlineModelTest : public testing::Test {
public:
    void SetUp() override
    {
        m_document = std::make_shared<JXFolivoDocument>();
        ASSERT_TRUE(m_document->readFromData(outlineFixture(), JXFolivoDocument::pdfTypeName()));
        m_model = std::make_unique<JXFolivoOutlineModel>(m_document.get());
        // The tester checks the model's consistency whenever it signals a change, so a wrong row
        // signal aborts the run even where the resulting tree looks right.
        m_tester = std::make_unique<QAbstractItemModelTester>(m_model.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        // Stops undo steps from being grouped by event loop pass; step() marks out its own group
        // instead.
        m_document->undoManager().setGroupsByEvent(false);
    }
    QString tree() const { return outlineShape(*m_model->root()); }
    // Paths count from 1 and are resolved against the tree as it is now: "1.2" is A2 at first, but
    // another entry once something before it has moved.
    std::shared_ptr<KVPDFOutline> at(const char *path) const { return m_model->sharedItemAt(m_model->indexForPath(QString::fromLatin1(path))); }
    KVUndoManager &undo() { return m_document->undoManager(); }
    // One edit as one step of its own.
    bool step(const std::function<bool()> &edit)
    {
        // The group is opened and closed even when the edit is refused. An empty group must
        // therefore not count as something to undo, which the refusal test relies on.
        undo().beginUndoGrouping();
        const bool done = edit();
        undo().endUndoGrouping();
        return done;
    }

    // Members are destroyed in reverse order: the tester, then the model it watches, then the
    // document the model points to.
    std::shared_ptr<JXFolivoDocument> m_document;
    std::unique_ptr<JXFolivoOutlineModel> m_model;
    std::unique_ptr<QAbstractItemModelTester> m_tester;
};

const QString kModelOriginal = QStringLiteral("A(A1,A2,A3),B,C");

} // namespace

TEST_F(JXFolivoOutlineModelTest, EachEditShapesTheTreeUndoesToTheExactTreeAndRedoes)
{
    struct Case {
        const char *name;
        std::function<bool(JXFolivoOutlineModelTest &)> edit;
        const char *after;
        const char *action;
    };
    // In a move, a null parent means the top level. Moving A1 to index 3 uses the end of the list
    // as it stood with A1 still in it, giving A2, A3, A1. Promoting A2 places it directly after A,
    // its old parent. An empty title becomes "Page 3" for page index 2, while a given one is
    // trimmed and cut at its line break.
    const Case cases[] = {
        {"remove a top-level entry (back at its own index)", [](auto &t) { return t.m_model->removeEntry(t.at("2").get()); },
         "A(A1,A2,A3),C", "Remove TOC Entry"},
        {"remove a nested entry", [](auto &t) { return t.m_model->removeEntry(t.at("1.2").get()); }, "A(A1,A3),B,C",
         "Remove TOC Entry"},
        {"remove an entry with children", [](auto &t) { return t.m_model->removeEntry(t.at("1").get()); }, "B,C",
         "Remove TOC Entry"},
        {"demote to the previous sibling's last child", [](auto &t) { return t.m_model->demote(t.at("2").get()); },
         "A(A1,A2,A3,B),C", "Demote TOC Entry"},
        {"promote a middle child: right after its old parent",
         [](auto &t) { return t.m_model->promote(t.at("1.2").get()); }, "A(A1,A3),A2,B,C", "Promote TOC Entry"},
        {"move an entry up the top level", [](auto &t) { return t.m_model->moveEntries({t.at("3")}, nullptr, 0); },
         "C,A(A1,A2,A3),B", "Move TOC Entry"},
        {"move down within its list", [](auto &t) { return t.m_model->moveEntries({t.at("1.1")}, t.at("1"), 3); },
         "A(A2,A3,A1),B,C", "Move TOC Entry"},
        {"move two entries into another entry", [](auto &t) { return t.m_model->moveEntries({t.at("1.1"), t.at("1.3")}, t.at("2"), -1); },
         "A(A2),B(A1,A3),C", "Move TOC Entry"},
        {"rename, cut at the line break", [](auto &t) { return t.m_model->setData(t.m_model->indexForPath("1.1"), "  New\nline"); },
         "A(New,A2,A3),B,C", "Rename TOC Entry"},
        {"add for page index 2: before the entry of page 5",
         [](auto &t) { return t.m_model->addEntryForPage(2, QString(), QRectF(0, 0, 612, 792)) != nullptr; },
         "A(A1,A2,A3),Page 3,B,C", "Add TOC Entry"},
        {"add with no later page's entry: at the end", [](auto &t) { return t.m_model->addEntryForPage(5, "  Chapter One\nIntro", {}) != nullptr; },
         "A(A1,A2,A3),B,C,Chapter One", "Add TOC Entry"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Held from before the edit, so the check after the undo compares the object itself and
        // not merely its title.
        const std::shared_ptr<KVPDFOutline> a1 = at("1.1");
        // Fatal, because the undo and redo below have nothing to work on if the edit was refused.
        ASSERT_TRUE(step([&] { return c.edit(*this); }));
        EXPECT_EQ(tree(), QString::fromLatin1(c.after));
        EXPECT_EQ(undo().undoActionName(), QString::fromLatin1(c.action));
        EXPECT_TRUE(m_document->isDocumentEdited());
        undo().undo();
        EXPECT_EQ(tree(), kModelOriginal);
        // The entries themselves, never copies: older records still find them.
        EXPECT_EQ(at("1.1"), a1);
        // Redo must work on the entries undo put back. The second undo then restores the tree for
        // the next case, whose paths assume the original shape; that is why the last check is
        // fatal.
        undo().redo();
        EXPECT_EQ(tree(), QString::fromLatin1(c.after));
        undo().undo();
        ASSERT_EQ(tree(), kModelOriginal);
    }
}

TEST_F(JXFolivoOutlineModelTest, ANewEntryLeadsToItsPageWithTheBoundsGiven)
{
    const QRectF bounds(10, 20, 300, 40);
    const auto entry = m_model->addEntryForPage(2, QString(), bounds);
    ASSERT_TRUE(entry);
    EXPECT_EQ(m_model->pageIndexOf(*entry), 2);
    EXPECT_EQ(entry->flags(), 0);
    EXPECT_FALSE(entry->color());
    EXPECT_EQ(entry->destination()->operands().left, 10.0);
    // Page coordinates grow upwards, so the top edge is y plus height: 20 + 40 = 60.
    EXPECT_EQ(entry->destination()->operands().top, 60.0);
    // Six pages have indexes 0 to 5, so 6 is the first one past the end.
    EXPECT_FALSE(m_model->addEntryForPage(6, QString(), bounds));
    EXPECT_FALSE(m_model->addEntryForPage(-1, QString(), bounds));
}

TEST_F(JXFolivoOutlineModelTest, EditsThatWouldLoseOrLoopEntriesAreRefusedAndRecordNothing)
{
    QMimeData drag;
    // The data is empty on purpose: the format name marks the drag as an outline one, and the
    // entries to move come from the model's own mimeData() call further down.
    drag.setData(QStringLiteral("TOC_ITEM"), {});
    // The lambdas look up their entries when run, inside step().
    const struct {
        const char *name;
        std::function<bool()> edit;
    } cases[] = {
        {"demote a first child", [&] { return m_model->demote(at("1.1").get()); }},
        {"demote the first top-level entry", [&] { return m_model->demote(at("1").get()); }},
        {"promote a top-level entry", [&] { return m_model->promote(at("2").get()); }},
        {"move an entry into its own child", [&] { return m_model->moveEntries({at("1")}, at("1.2"), 0); }},
        {"move an entry into itself", [&] { return m_model->moveEntries({at("1")}, at("1"), 0); }},
        {"rename to white space", [&] { return m_model->rename(at("2").get(), QStringLiteral(" \n ")); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString before = tree();
        EXPECT_FALSE(step(c.edit));
        EXPECT_EQ(tree(), before);
        // No edit here has succeeded since SetUp, so the history must still be empty.
        EXPECT_FALSE(undo().canUndo());
    }
    // An entry that has left the tree is neither removed again nor moved.
    const auto gone = at("3");
    ASSERT_TRUE(m_model->removeEntry(gone.get()));
    // The successful removal above may have left a record; clearing it makes the later canUndo()
    // check speak for the two refused edits alone. The shared pointer keeps the removed entry
    // valid to pass in.
    undo().removeAllActions();
    EXPECT_FALSE(step([&] { return m_model->removeEntry(gone.get()); }));
    EXPECT_FALSE(step([&] { return m_model->moveEntries({gone}, nullptr, 0); }));
    EXPECT_FALSE(undo().canUndo());
    EXPECT_EQ(tree(), QStringLiteral("A(A1,A2,A3),B"));
    // The drop's own checks: onto a dragged entry or below it, refused; elsewhere taken.
    delete m_model->mimeData({m_model->indexForPath("1")});
    EXPECT_FALSE(m_model->canDropMimeData(&drag, Qt::MoveAction, 0, 0, m_model->indexForPath("1")));
    EXPECT_FALSE(m_model->canDropMimeData(&drag, Qt::MoveAction, 0, 0, m_model->indexForPath("1.2")));
    // Entry 2 is a target that a move may drop on, as shown below, so the copy action is what gets
    // this refused; the foreign data is refused on the same target for lacking the format.
    EXPECT_FALSE(m_model->canDropMimeData(&drag, Qt::CopyAction, 0, 0, m_model->indexForPath("2")));
    QMimeData foreign;
    foreign.setText(QStringLiteral("A"));
    EXPECT_FALSE(m_model->canDropMimeData(&foreign, Qt::MoveAction, 0, 0, m_model->indexForPath("2")));
    // Row and column -1 are Qt's way of saying the drop landed on the parent item itself, not
    // between its children.
    EXPECT_TRUE(m_model->canDropMimeData(&drag, Qt::MoveAction, -1, -1, m_model->indexForPath("2")));
    EXPECT_TRUE(m_model->dropMimeData(&drag, Qt::MoveAction, -1, -1, m_model->indexForPath("2")));
    // A moves with its whole subtree. C is absent because it was removed earlier.
    EXPECT_EQ(tree(), QStringLiteral("B(A(A1,A2,A3))"));
}

TEST_F(JXFolivoOutlineModelTest, ATitleFromASelectionIsTrimmedAndCutAtItsFirstLineBreak)
{
    // Trimming comes before the cut: "\r\n Title \r more" loses its leading break first, then ends
    // at the "\r", and the space left behind goes too. Cutting first would give an empty title.
    // U+0085 counts as a line break, an inner tab does not, and pure white space gives an empty
    // title.
    const struct {
        const char *text;
        const char *title;
    } cases[] = {
        {"  Chapter One\nIntro", "Chapter One"},
        {"\r\n Title \r more", "Title"},
        {"One\u0085Two", "One"},
        {"Tab\tinside", "Tab\tinside"},
        {" \n ", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(JXFolivoOutlineModel::titleFromSelection(QString::fromUtf8(c.text)), QString::fromUtf8(c.title)) << c.text;
}

TEST_F(JXFolivoOutlineModelTest, EntriesTheEngineParksWithTheirPagesResetTheModel)
{
    QSignalSpy resets(m_model.get(), &QAbstractItemModel::modelReset);
    // A persistent index shows whether the model let go of its old entries: a reset invalidates
    // it, while a missed change would leave it pointing at an entry no longer in the tree.
    QPersistentModelIndex a2(m_model->indexForPath("1.2"));
    ASSERT_TRUE(a2.isValid());
    const auto engine = m_document->pdfDocument();
    const std::vector<std::shared_ptr<KVPDFPage>> second{engine->pages()[1]};
    // Called on the engine directly, past the model's own edit methods, so the model has to learn
    // of the change from the engine.
    engine->removeTOCEntriesForPages(second, *engine->outlines());
    EXPECT_GE(resets.count(), 1);
    EXPECT_FALSE(a2.isValid());
    // A2 and A3 both go with the second page.
    EXPECT_EQ(tree(), QStringLiteral("A(A1),B,C"));
    EXPECT_EQ(m_model->rowCount(m_model->indexForPath("1")), 1);
    // Back with the page: the model follows again, and edits the entries the engine put back.
    QCoreApplication::processEvents();
    engine->addTOCEntriesForPages(second);
    // The two parked entries come back at the top level beside A, B and C, which makes five rows,
    // not under A where they were.
    EXPECT_EQ(m_model->rowCount(), 5);
    // Removing through the model shows that its rows map to live entries again after the engine's
    // change.
    ASSERT_TRUE(m_model->removeEntry(m_model->itemAt(m_model->index(1, 0))));
    EXPECT_EQ(m_model->rowCount(), 4);
}
