/*
 * Drives KVUndoManager with small models whose setters register their own inverse, so that undoing
 * a change records its redo and redoing records the undo again. What is registered before control
 * returns to the event loop forms one step; the tests call endOfEvent where such a step must
 * close. They then check the values, which steps remain, the names of steps and the log messages
 * for misuse. The later part replaces objects by copies, as a fresh read would, and checks which
 * steps follow to the copies and which are dropped.
 */
#include "KVUndoManager.h"

#include "KVLog.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace {

// A value edited the way the document view edits: the setter registers its own inverse.
struct Model {
    explicit Model(KVUndoManager &manager) : undo(manager) { }

    KVUndoManager &undo;
    int value = 0;
    // Every value set, in order, including those set by undo and redo, so a test can see which
    // actions ran.
    QStringList log;

    void set(int v)
    {
        // The old value is read before it is overwritten and captured by value. From 0, set(1)
        // registers set(0); undo runs that, and the same line then registers set(1) as the redo.
        // The action holds this model's address, so the model must outlive its steps or have them
        // removed.
        const int old = value;
        value = v;
        log << QString::number(v);
        undo.registerUndo(this, [this, old] { set(old); });
    }
};

class KVUndoManagerTest : public ::testing::Test {
protected:
    // Each test gets its own application object, since groups opened by an event close only when
    // events are processed.
    void SetUp() override { app = std::make_unique<QCoreApplication>(argc, argv); }
    void TearDown() override { app.reset(); }
    // Control returns to the event loop: the group opened by the event closes.
    static void endOfEvent() { QCoreApplication::processEvents(); }

    // QCoreApplication keeps referring to argc and argv, so they are members that live as long as
    // it does. The name is a writable array because argv holds plain char pointers.
    int argc = 1;
    char arg0[16] = "platform_tests";
    char *argv[2] = {arg0, nullptr};
    std::unique_ptr<QCoreApplication> app;
};

// Scripts: a digit sets the value in the current event, "." ends the event, "u" undoes, "r" redoes.
TEST_F(KVUndoManagerTest, UndoAndRedoFollowTheScript)
{
    struct Case {
        const char *name;
        const char *script;
        int value;
        bool canUndo;
        bool canRedo;
    };
    // In "1.2.uur" the value goes 1, 2, back to 1 and 0, then to 1 again, leaving one step on each
    // side. In "1.2.u.5.u" setting 5 discards the redo to 2, and the last undo returns to 1.
    const std::vector<Case> cases = {
        {"one step undone", "1.u", 0, false, true},
        {"undo then redo restores", "1.u.r", 1, true, false},
        {"two steps, both undone, one redone", "1.2.uur", 1, true, true},
        {"three registrations in one event are one step", "123.u", 0, false, true},
        {"undo closes the event's group itself", "12u", 0, false, true},
        {"a registration after an undo clears redo", "1.2.u.5.", 5, true, false},
        {"after the cleared redo, undo goes back past the new step", "1.2.u.5.u", 1, true, true},
        {"redo of nothing does nothing", "1.r", 1, true, false},
        {"undo of nothing does nothing", "u", 0, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the model, which keeps a reference to it; a new pair for each script
        // means no steps carry over.
        KVUndoManager undo;
        Model model{undo};
        for (const char *p = c.script; *p; ++p) {
            if (*p == '.')
                endOfEvent();
            else if (*p == 'u')
                undo.undo();
            else if (*p == 'r')
                undo.redo();
            else
                model.set(*p - '0');
        }
        EXPECT_EQ(model.value, c.value);
        EXPECT_EQ(undo.canUndo(), c.canUndo);
        EXPECT_EQ(undo.canRedo(), c.canRedo);
        EXPECT_FALSE(undo.isUndoing());
        EXPECT_FALSE(undo.isRedoing());
    }
}

TEST_F(KVUndoManagerTest, UndoRunsAStepsActionsNewestFirstAndKnowsItIsUndoing)
{
    KVUndoManager undo;
    QStringList ran;
    for (const char *name : {"delete", "add", "select"})
        undo.registerUndo(nullptr, [&, name] {
            ran << name;
            EXPECT_TRUE(undo.isUndoing());
            EXPECT_FALSE(undo.isRedoing());
            // Registered while undoing, so it becomes part of the redo step. The undo runs select,
            // add, delete and so records re-select, re-add, re-delete; the redo again takes the
            // newest first, which restores the original order.
            undo.registerUndo(nullptr, [&, name] {
                ran << QStringLiteral("re-") + name;
                EXPECT_TRUE(undo.isRedoing());
            });
        });
    endOfEvent();
    undo.undo();
    EXPECT_EQ(ran, QStringList({"select", "add", "delete"}));
    ran.clear();
    undo.redo();
    EXPECT_EQ(ran, QStringList({"re-delete", "re-add", "re-select"}));
}

TEST_F(KVUndoManagerTest, NestedGroupsUndoAsOneStep)
{
    struct Case {
        const char *name;
        bool byEvent;
        int stepsAfterward; // undo() calls that still do something
    };
    // Moving a selection to another page: a group around the deletion and the addition, inside
    // a command that also registers a selection change.
    const std::vector<Case> cases = {
        {"inside the event's group", true, 1},
        {"as explicit top-level groups", false, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        KVUndoManager undo;
        // With grouping by event off, only the explicit groups exist and the outer one is the
        // step.
        undo.setGroupsByEvent(c.byEvent);
        Model model{undo};
        undo.beginUndoGrouping();
        model.set(1);
        undo.beginUndoGrouping();
        model.set(2);
        model.set(3);
        undo.endUndoGrouping();
        // The inner group has closed. What remains is the outer group, plus the event's group
        // around it when grouping by event is on.
        EXPECT_EQ(undo.groupingLevel(), c.byEvent ? 2 : 1);
        undo.endUndoGrouping();
        endOfEvent();
        EXPECT_EQ(undo.groupingLevel(), 0);
        model.log.clear();
        undo.undo();
        // The three changes registered 0, 1 and 2 as old values; one undo runs them newest first,
        // across the border of the inner group.
        EXPECT_EQ(model.log, QStringList({"2", "1", "0"}));
        EXPECT_EQ(model.value, 0);
        EXPECT_FALSE(undo.canUndo());
        undo.redo();
        EXPECT_EQ(model.value, 3);
        EXPECT_FALSE(undo.canRedo());
    }
}

// A command that waits for a drawing handles events meanwhile (a progress dialog): what it
// registers before and after the wait is still one step, and the step ends with the event after.
TEST_F(KVUndoManagerTest, AWaitUnderAHoldKeepsTheCommandOneStep)
{
    for (const bool nested : {false, true}) {
        SCOPED_TRACE(nested ? "holds nested" : "one hold");
        KVUndoManager undo;
        // A second manager shows that a hold is not tied to one manager: it keeps the open groups
        // of both.
        KVUndoManager other;
        Model model{undo};
        Model elsewhere{other};
        {
            KVUndoManager::EventGroupHold hold;
            model.set(1);
            elsewhere.set(7);
            // Without the hold this would close the group, and the set(2) below would become a
            // second step.
            endOfEvent();
            {
                // Optional, so that the inner hold exists only in the second round. It ends before
                // the outer one, and its end must not release the groups.
                std::optional<KVUndoManager::EventGroupHold> inner;
                if (nested)
                    inner.emplace();
                endOfEvent();
            }
            model.set(2);
            endOfEvent();
            EXPECT_EQ(undo.groupingLevel(), 1);
            EXPECT_EQ(other.groupingLevel(), 1);
        }
        // Ending the hold does not close the group by itself; that is left to the next return to
        // the event loop.
        EXPECT_EQ(undo.groupingLevel(), 1);
        endOfEvent();
        EXPECT_EQ(undo.groupingLevel(), 0);
        EXPECT_EQ(other.groupingLevel(), 0);
        undo.undo();
        // One undo goes back through both changes, the one before the wait and the one after.
        EXPECT_EQ(model.value, 0);
        EXPECT_FALSE(undo.canUndo());
        other.undo();
        EXPECT_EQ(elsewhere.value, 0);
    }
    // A manager gone while its end waited for the hold is forgotten with it.
    {
        KVUndoManager::EventGroupHold hold;
        auto gone = std::make_unique<KVUndoManager>();
        Model model{*gone};
        model.set(1);
        endOfEvent();
        // Destroyed while the closing of its group is still pending. Neither the end of the hold
        // nor the next event may touch it; nothing is asserted, as the test only has to get
        // through both.
        gone.reset();
    }
    endOfEvent();
}

TEST_F(KVUndoManagerTest, EmptyGroupsLeaveNoStep)
{
    KVUndoManager undo;
    Model model{undo};
    model.set(1);
    endOfEvent();
    // Opening and closing a group without registering anything must not push a step, or the undo
    // below would use itself up on it and leave the value at 1.
    undo.beginUndoGrouping();
    undo.endUndoGrouping();
    endOfEvent();
    undo.undo();
    EXPECT_EQ(model.value, 0) << "the empty group hid the real step";
}

TEST_F(KVUndoManagerTest, NothingIsRecordedWhileDisabled)
{
    KVUndoManager undo;
    Model model{undo};
    undo.disableUndoRegistration();
    // Disabling is counted, so two calls need two enables; set(2) after the first enable is still
    // not recorded.
    undo.disableUndoRegistration();
    model.set(1);
    undo.enableUndoRegistration();
    EXPECT_FALSE(undo.isUndoRegistrationEnabled()) << "the count, not a flag";
    model.set(2);
    undo.enableUndoRegistration();
    endOfEvent();
    EXPECT_FALSE(undo.canUndo());
    EXPECT_EQ(model.value, 2);

    model.set(3);
    endOfEvent();
    // One disable is left open on purpose: removing all actions also resets the count, with no
    // matching enable.
    undo.disableUndoRegistration();
    undo.removeAllActions();
    EXPECT_TRUE(undo.isUndoRegistrationEnabled()) << "removing all actions enables again";
    EXPECT_FALSE(undo.canUndo());
}

TEST_F(KVUndoManagerTest, ActionNamesFollowTheirSteps)
{
    KVUndoManager undo;
    Model model{undo};
    model.set(1);
    // Names the step being recorded, so it must come before the event ends.
    undo.setActionName("Move");
    endOfEvent();
    model.set(2);
    undo.setActionName("Scale");
    EXPECT_EQ(undo.undoActionName(), "Scale") << "the step still being recorded";
    endOfEvent();

    undo.undo();
    EXPECT_EQ(undo.undoActionName(), "Move");
    EXPECT_EQ(undo.redoActionName(), "Scale");
    undo.redo();
    EXPECT_EQ(undo.undoActionName(), "Scale");
    EXPECT_EQ(undo.redoActionName(), "");

    // A name set while undoing names the redo step (a rotation names itself both ways).
    undo.registerUndo(nullptr, [&] {
        // An empty action is enough to give the redo step some content, and the name set next to
        // it then belongs to that step. The name "Rotate" set below belongs to the undo step.
        undo.registerUndo(nullptr, [] { });
        undo.setActionName("Rotate back");
    });
    undo.setActionName("Rotate");
    undo.undo();
    EXPECT_EQ(undo.redoActionName(), "Rotate back");
    EXPECT_EQ(undo.undoActionName(), "Scale");
}

TEST_F(KVUndoManagerTest, RemovingATargetsActionsLeavesTheOthers)
{
    KVUndoManager undo;
    // Three steps follow: the imprint from 0 to 1, then the imprint to 2 together with the view to
    // 7, then the view to 8. Undoing the last closes the open event and leaves it as the redo
    // step, with the view back at 7.
    Model imprint{undo};
    Model view{undo};
    imprint.set(1); // a step of the imprint alone
    endOfEvent();
    imprint.set(2); // a step of both
    view.set(7);
    endOfEvent();
    view.set(8);
    undo.undo(); // a redo step of the view alone
    // Cleared so that the view's empty log at the end proves that none of its actions ran after
    // the removal.
    imprint.log.clear();
    view.log.clear();

    undo.removeAllActionsWithTarget(&view);
    EXPECT_FALSE(undo.canRedo()) << "the view's redo step is gone";
    undo.undo();
    EXPECT_EQ(imprint.value, 1);
    EXPECT_EQ(view.value, 7) << "the view's part of the shared step was dropped";
    undo.undo();
    EXPECT_EQ(imprint.value, 0);
    EXPECT_FALSE(undo.canUndo());
    EXPECT_TRUE(view.log.isEmpty());
}

// What a command asks before amending its own last step: the newest step, open or closed,
// nested groups included; never a step under it, never while undoing.
TEST_F(KVUndoManagerTest, TheNewestStepIsAskedForATargetOpenOrClosed)
{
    KVUndoManager undo;
    Model mine{undo};
    Model other{undo};
    EXPECT_FALSE(undo.newestUndoStepHasTarget(&mine)) << "no step";
    // Opens the event's group as well, so this one is at level 2, where undo refuses to work. Once
    // it ends, only the event's group is open, which undo can close itself, and the answer becomes
    // true.
    undo.beginUndoGrouping();
    mine.set(1); // nested in the event's group, still open
    EXPECT_FALSE(undo.newestUndoStepHasTarget(&mine)) << "undo does nothing inside a nested group";
    undo.endUndoGrouping();
    EXPECT_TRUE(undo.newestUndoStepHasTarget(&mine));
    EXPECT_FALSE(undo.newestUndoStepHasTarget(&other));
    endOfEvent();
    EXPECT_TRUE(undo.newestUndoStepHasTarget(&mine)) << "closed";
    other.set(2);
    EXPECT_FALSE(undo.newestUndoStepHasTarget(&mine)) << "a newer step is on top";
    endOfEvent();
    EXPECT_FALSE(undo.newestUndoStepHasTarget(&mine));
    bool askedWhileUndoing = true;
    // Asks from inside the running step, whose own target is mine; the answer must still be false.
    undo.registerUndo(&mine, [&] { askedWhileUndoing = undo.newestUndoStepHasTarget(&mine); });
    undo.undo();
    EXPECT_FALSE(askedWhileUndoing);
    EXPECT_FALSE(undo.newestUndoStepHasTarget(&mine)) << "the step under it was the other's";
}

// An action that destroys an object (closing its view) takes the object's later records in the
// same step along, so they never run on the destroyed object.
TEST_F(KVUndoManagerTest, ATargetRemovedDuringAnUndoIsNotCalledInThatStep)
{
    KVUndoManager undo;
    int doomedCalls = 0;
    // Only its address is used, as the target to remove.
    const int doomed = 0;
    // Registered first and therefore run last. The other action runs before it and removes it,
    // which must work on a step already under way.
    undo.registerUndo(&doomed, [&] { ++doomedCalls; });
    undo.registerUndo(nullptr, [&] { undo.removeAllActionsWithTarget(&doomed); });
    undo.undo();
    EXPECT_EQ(doomedCalls, 0);
}

TEST_F(KVUndoManagerTest, MisuseIsLoggedAndChangesNothing)
{
    KVUndoManager undo;
    Model model{undo};
    // Collects log messages from here on, so it must exist before the misuse below.
    KVPDFLogCapture capture;
    undo.endUndoGrouping();
    undo.enableUndoRegistration();
    EXPECT_TRUE(capture.contains("endUndoGrouping without a matching beginUndoGrouping"));
    EXPECT_TRUE(capture.contains("enableUndoRegistration without a matching disable"));
    EXPECT_TRUE(undo.isUndoRegistrationEnabled());

    model.set(1);
    // The change above opened the event's group and this adds a second. Undo can close the event's
    // group itself but not an explicit one, so it logs the two open groups and leaves the value at
    // 1.
    undo.beginUndoGrouping();
    undo.undo();
    EXPECT_TRUE(capture.contains("undo asked for with 2 undo groups open"));
    EXPECT_EQ(model.value, 1);
    undo.endUndoGrouping();

    // Shares a step with set(1) and runs first as the newest. The undo it asks for is refused and
    // logged, and the running step goes on to set the value back to 0.
    undo.registerUndo(nullptr, [&] { undo.undo(); });
    undo.undo();
    EXPECT_TRUE(capture.contains("undo asked for while an undo or redo runs"));
    EXPECT_EQ(model.value, 0) << "the rest of the step still ran";

    KVUndoManager manual;
    // With no group opened by the event and none opened by hand, there is no step to hold the
    // action, so it is logged and not kept.
    manual.setGroupsByEvent(false);
    manual.registerUndo(nullptr, [] { });
    EXPECT_TRUE(capture.contains("registered outside every undo group"));
    EXPECT_FALSE(manual.canUndo());
}

TEST_F(KVUndoManagerTest, AThrowingActionEndsTheUndoAndKeepsWhatItRegistered)
{
    KVUndoManager undo;
    Model model{undo};
    model.set(1);
    // The newest action of the step, so it runs first and the inverse of set(1) is never reached:
    // the value stays 1.
    undo.registerUndo(nullptr, [] { throw std::runtime_error("disk full"); });
    EXPECT_THROW(undo.undo(), std::runtime_error);
    EXPECT_FALSE(undo.isUndoing());
    EXPECT_EQ(undo.groupingLevel(), 0);
    EXPECT_EQ(model.value, 1) << "actions after the throwing one did not run";
    // The manager must be usable again: this opens a new step from 1 to 4, and the undo returns to
    // 1.
    model.set(4);
    endOfEvent();
    undo.undo();
    EXPECT_EQ(model.value, 1);
}

// Cells a read replaces by copies: the steps follow to the copies when their rewrite finds one.
// Cell 'g' has none after a read (its object is gone from what was read), and the steps of cell
// 'p' were registered without a rewrite.
struct Cell {
    int value = 0;
    // Set on the old cell by a read, so that an action still holding that cell is caught when it
    // runs.
    bool replaced = false;
};

struct CellSuccessors : KVUndoSuccessors {
    // Maps each replaced cell to its copy; a null entry means that the cell was read but has no
    // successor.
    std::map<const Cell *, std::shared_ptr<Cell>> next;
};

struct Sheet {
    explicit Sheet(KVUndoManager &manager) : undo(manager)
    {
        for (char name : {'a', 'g', 'p'})
            cells[name] = std::make_shared<Cell>();
    }

    KVUndoManager &undo;
    std::map<char, std::shared_ptr<Cell>> cells;

    void set(char name, int value)
    {
        const std::shared_ptr<Cell> &cell = cells[name];
        const int old = cell->value;
        cell->value = value;
        registerSet(cell, old, name != 'p');
    }

    void registerSet(const std::shared_ptr<Cell> &cell, int old, bool follows)
    {
        // A shared box around the pointer, held by both the action and its rewrite. When the
        // rewrite puts the copy into the box, the action works on the copy; with a separate
        // pointer captured in each, the action would stay with the old cell.
        auto held = std::make_shared<std::shared_ptr<Cell>>(cell);
        KVUndoManager::Action run = [this, held, old, follows] {
            EXPECT_FALSE((*held)->replaced) << "an action ran on a cell the read replaced";
            // Read before the old value goes back, since it is what the opposite step must
            // restore. Registering again through the box names the cell as it is now, after any
            // number of reads.
            const int now = (*held)->value;
            (*held)->value = old;
            registerSet(*held, now, follows);
        };
        if (!follows) {
            undo.registerUndo(cell.get(), run);
            return;
        }
        // Returns false, changing nothing, when the cell cannot be followed, and the manager then
        // drops the step. On success both the box and the target must change, because removal by
        // target compares the address held by the manager.
        undo.registerUndo(cell.get(), run, [held](const KVUndoSuccessors &with, const void *&target) {
            const auto &next = static_cast<const CellSuccessors &>(with).next;
            const auto found = next.find(held->get());
            // Both tests are needed: 'g' is in the map, but with a null successor.
            if (found == next.end() || !found->second)
                return false;
            *held = found->second;
            target = held->get();
            return true;
        });
    }

    void read()
    {
        CellSuccessors successors;
        for (auto &[name, cell] : cells) {
            // Copied before the old cell is marked, or the copy would count as replaced too and
            // the check in its actions would fail.
            auto copy = std::make_shared<Cell>(*cell);
            cell->replaced = true;
            successors.next[cell.get()] = name == 'g' ? nullptr : copy;
            // cell refers to the map's own entry, so this puts the copy into the sheet. Even 'g'
            // gets one here; only its steps are told that there is none.
            cell = copy;
        }
        // Called once, after all cells are copied, since a single step may hold actions of several
        // cells, as "a2p1" does.
        undo.rewriteActions(successors);
    }
};

// Scripts: "a3" sets cell a to 3 in the current event, "." ends the event, "u" undoes, "r" redoes,
// "S" reads every cell anew.
TEST_F(KVUndoManagerTest, StepsFollowARewriteAndThoseThatCannotGoWithWhatOnlyTheyReach)
{
    struct Case {
        const char *name;
        const char *script;
        int a, p;
        bool canUndo, canRedo;
    };
    // In "a1.p1.a2.S.uu" the step of p cannot follow the read, and the older a1 goes with it,
    // because undoing a1 without p1 would skip a change. Only a2 is left: the first undo gives a =
    // 1 and the second does nothing. For redo it is the later steps that depend on the lost one,
    // so "a1.p1.a2.uuu.S.rrr" gets no further than a = 1.
    const std::vector<Case> cases = {
        {"undo after a read", "a1.a2.S.u", 1, 0, true, true},
        {"every step undone after a read", "a1.a2.S.uuu", 0, 0, false, true},
        {"redo after a read", "a1.a2.uu.S.rr", 2, 0, true, false},
        {"a step followed through two reads", "a1.S.S.u", 0, 0, false, true},
        {"undo, read, redo, read, undo", "a1.u.S.r.S.u", 0, 0, false, true},
        {"an undo step without a rewrite goes with the older steps", "a1.p1.a2.S.uu", 1, 1, false, true},
        {"a redo step without a rewrite goes with the later ones", "a1.p1.a2.uuu.S.rrr", 1, 0, true, false},
        {"a step whose object has no successor goes too", "a1.g1.a2.S.uu", 1, 0, false, true},
        {"the event being recorded goes whole, and the older steps", "a1.a2p1S.u", 2, 1, false, false},
        {"the event being recorded follows like any step", "a1.a2a3S.u", 1, 0, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        KVUndoManager undo;
        Sheet sheet{undo};
        for (const char *at = c.script; *at; ++at) {
            if (*at == '.')
                endOfEvent();
            else if (*at == 'u')
                undo.undo();
            else if (*at == 'r')
                undo.redo();
            else if (*at == 'S')
                sheet.read();
            else {
                const char name = *at;
                // Steps on to the digit, and the loop then moves past it, so a cell letter must
                // always be followed by a digit.
                sheet.set(name, *(++at) - '0');
            }
        }
        EXPECT_EQ(sheet.cells['a']->value, c.a);
        EXPECT_EQ(sheet.cells['p']->value, c.p);
        EXPECT_EQ(undo.canUndo(), c.canUndo);
        EXPECT_EQ(undo.canRedo(), c.canRedo);
    }
}

TEST_F(KVUndoManagerTest, ARewriteGivesTheStepItsNewTargetAndNoneRunsWhileAStepIsPerformed)
{
    KVUndoManager undo;
    Sheet sheet{undo};
    sheet.set('a', 1);
    endOfEvent();
    // Used after the read only as an address to compare, not to reach the cell.
    const Cell *old = sheet.cells['a'].get();
    sheet.read();
    undo.removeAllActionsWithTarget(old);
    EXPECT_TRUE(undo.canUndo()) << "the step no longer names the replaced cell";
    undo.removeAllActionsWithTarget(sheet.cells['a'].get());
    EXPECT_FALSE(undo.canUndo()) << "it names its successor";

    // A read while a step is undone: that step is on neither stack, so nothing can follow.
    sheet.set('a', 2);
    endOfEvent();
    sheet.set('a', 3);
    endOfEvent();
    KVPDFLogCapture capture;
    // The two steps of cell a below this one could follow a read at any other time. Here the read
    // happens while this step runs, so the manager logs it and drops both stacks.
    undo.registerUndo(nullptr, [&] { sheet.read(); });
    undo.undo();
    EXPECT_TRUE(capture.contains("replaced while an undo or redo ran"));
    EXPECT_FALSE(undo.canUndo());
    EXPECT_FALSE(undo.canRedo());
}

} // namespace
