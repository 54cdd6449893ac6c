#pragma once
// Undo and redo the way the document views expect: an operation registers its own inverse while
// it runs, so undo and redo are one operation with swapped arguments.
//
// Recording: registerUndo() adds an inverse to the innermost open group. While undo() runs a
// step, what its actions register goes into one group on the redo stack; while redo() runs,
// into one group on the undo stack; at any other time a registration clears the redo stack.
// Groups nest (beginUndoGrouping / endUndoGrouping); a nested group is undone with, and as part
// of, the group around it. A group closed empty leaves nothing behind.
//
// Grouping by event (on by default): the first registration or group opened outside any group
// opens a group of its own, which closes when control returns to the thread's event loop. So
// a command that registers several inverses, on one page or on three, is one undo step. undo()
// and redo() close that group first, so they also work where no loop runs. Without grouping by
// event, a registration outside every group is a programming error (logged and dropped).
//
// Undo performs the newest step's actions newest first. The redo step gets the undone step's
// action name (and the other way round); setActionName() names the step being recorded: the
// group open at the top level (while undoing or redoing, the group it builds), else the newest
// undo step.
//
// Disabling: disableUndoRegistration() and enableUndoRegistration() count; while the count is
// above 0 registrations are ignored. removeAllActions() empties both stacks (open groups stay
// open, emptied) and sets the count back to 0; removeAllActionsWithTarget() drops the actions
// of one target everywhere, also from a step being undone at that moment, so an object being
// destroyed can take its records along.
//
// Objects replaced under the steps: a document that reads its objects anew (a save reading its
// file back) would leave every recorded action naming objects that are no longer its own. An
// action registered with a rewrite can be pointed at their successors: rewriteActions() runs
// every rewrite with what the caller's read put in place (a KVUndoSuccessors of the caller's
// own kind), and a rewrite may also point its action at another target. A step holding an
// action without a rewrite, or whose rewrite answers false, cannot be undone any more; the
// steps only reached through it go with it (the older undo steps, the later redo steps), so no
// step is left that would run on objects the document no longer holds, or on a state the
// dropped step would have had to make first.
//
// Misuse never throws: an end without a begin, an enable without a disable, undo() or redo()
// with a nested group open or from inside an action are logged (kvLog) and ignored. An action
// that throws ends the undo or redo it ran in (what it registered so far is kept) and the
// exception goes on to the caller.
//
// A command may wait for something while handling events (a drawing it needs, with a progress
// dialog). The event group must not end inside that wait, or one command would become several
// undo steps: while an EventGroupHold lives on the thread no event group ends there; one whose
// end came meanwhile ends when control next returns to the event loop after the last hold goes.
//
// Threads: one thread, the one that made the manager (its event loop closes the event groups).
// Ownership: the manager owns the actions and whatever they capture until they run or are
// removed; a target is an address that is compared, never dereferenced.
#include <QString>

#include <functional>
#include <memory>

// What a read put in place of the objects recorded actions name; the caller derives its own
// kind, which its rewrites ask (a rewrite of another caller's kind answers false).
class KVUndoSuccessors {
public:
    virtual ~KVUndoSuccessors() = default;
};

class KVUndoManager {
public:
    using Action = std::function<void()>;
    // Points the action's objects at their successors, in place, and may change `target`; false
    // when one of them has none.
    using Rewrite = std::function<bool(const KVUndoSuccessors &successors, const void *&target)>;

    class EventGroupHold {
    public:
        EventGroupHold();
        ~EventGroupHold();
        EventGroupHold(const EventGroupHold &) = delete;
        EventGroupHold &operator=(const EventGroupHold &) = delete;
    };

    KVUndoManager();
    ~KVUndoManager();
    KVUndoManager(const KVUndoManager &) = delete;
    KVUndoManager &operator=(const KVUndoManager &) = delete;

    void registerUndo(const void *target, Action inverse);
    // The same, for an action that rewriteActions() can point at successors.
    void registerUndo(const void *target, Action inverse, Rewrite rewrite);

    void beginUndoGrouping();
    void endUndoGrouping();
    int groupingLevel() const;
    bool groupsByEvent() const;
    void setGroupsByEvent(bool on);

    void disableUndoRegistration();
    void enableUndoRegistration();
    bool isUndoRegistrationEnabled() const;

    void undo();
    void redo();
    bool canUndo() const;
    bool canRedo() const;
    bool isUndoing() const;
    bool isRedoing() const;

    void setActionName(const QString &name);
    QString undoActionName() const;
    QString redoActionName() const;

    void removeAllActions();
    void removeAllActionsWithTarget(const void *target);
    // Whether the step undo() would perform now (the event group being recorded when it holds
    // anything, else the newest closed step) holds an action of `target`, nested ones included.
    // A command that amends its own last step asks it before undoing that step; false while
    // undoing or redoing.
    bool newestUndoStepHasTarget(const void *target) const;
    // Runs every recorded action's rewrite (the event group being recorded included) and drops
    // the steps that could not be rewritten with those only reached through them (see the top
    // of this file). Called while undoing or redoing, it empties the manager instead: the step
    // being performed is neither on a stack nor finished.
    void rewriteActions(const KVUndoSuccessors &successors);

private:
    struct Private;
    std::unique_ptr<Private> d;
};
