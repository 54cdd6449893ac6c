#pragma once
// Undo steps of the document view that follow a save's read-back. A save reads its file back into
// new pages and imprints (JXFolivoSuccessors); a step registered here holds the objects it names
// in one record, which the save points at the objects read back in their place before the step
// can run again (KVUndoManager::rewriteActions). A record holding an object the read-back has no
// successor for (a merged imprint, now page content) cannot follow, and the undo manager drops
// the step. Pages named by index need nothing: the read-back keeps the page order.
//
// Threads: main thread, as the view and its document are.
#include "JXFolivoDocDisplay.h"
#include "JXFolivoSuccessors.h"
#include "KVUndoManager.h"

#include <memory>
#include <utility>
#include <vector>

class JXFolivoStrokeImprint;

namespace jxundo {

// Each points its record at the successors in place, false when one object has none. The order a
// record keeps only to compare against (a page's imprints before a change) loses what has none.
inline bool take(const JXFolivoSuccessors &successors, JXFolivoDocDisplay::Imprints &imprints)
{
    return successors.take(imprints);
}
inline bool take(const JXFolivoSuccessors &successors, std::shared_ptr<JXFolivoImprint> &imprint)
{
    return successors.take(imprint);
}
inline bool take(const JXFolivoSuccessors &successors, std::vector<std::shared_ptr<JXFolivoPage>> &pages)
{
    return successors.take(pages);
}
bool take(const JXFolivoSuccessors &successors, JXFolivoDocDisplay::ItemRecord &record);
bool take(const JXFolivoSuccessors &successors, JXFolivoDocDisplay::PagesItemRecord &record);
bool take(const JXFolivoSuccessors &successors, JXFolivoDocDisplay::MergeRecord &record);
bool take(const JXFolivoSuccessors &successors, JXFolivoDocDisplay::ContentRecord &record);
bool take(const JXFolivoSuccessors &successors, JXFolivoDocDisplay::ArrangementRecord &record);
bool take(const JXFolivoSuccessors &successors, JXFolivoDocDisplay::PropertyRecord &record);
bool take(const JXFolivoSuccessors &successors, JXFolivoDocDisplay::AlignmentRecord &record);
bool take(const JXFolivoSuccessors &successors, JXFolivoDocDisplay::TextStorageRecord &record);
bool take(const JXFolivoSuccessors &successors, JXFolivoDocDisplay::ImageChangeRecord &record);
// A stroke follows only to a stroke.
bool take(const JXFolivoSuccessors &successors, std::shared_ptr<JXFolivoStrokeImprint> &stroke);

// Registers `run(objects)` with `undo` as the way back, for `target`. `objects` is what `take`
// points at successors: imprints, pages or one of the view's records; `run` keeps the values
// (points, transforms, indices), which a read-back leaves as they are.
template <class Objects, class Run> void registerFollowing(KVUndoManager &undo, const void *target, Objects objects, Run run)
{
    auto held = std::make_shared<Objects>(std::move(objects));
    undo.registerUndo(
        target, [held, run = std::move(run)] { run(std::as_const(*held)); },
        [held](const KVUndoSuccessors &with, const void *&) {
            const auto *successors = dynamic_cast<const JXFolivoSuccessors *>(&with);
            return successors && take(*successors, *held);
        });
}

} // namespace jxundo
