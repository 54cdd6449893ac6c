#pragma once
// Steps the document's part files share, private to them: the full rewrite
// (KVPDFDocument_write.cpp) and the working copy's update (KVPDFDocument_workingcopy.cpp) each
// rebuild the page tree and the ID, and either may hand a save on to the other.
//
// Threads: the writer's, one thread with no reader running (KVPDFDocument.h). Bad input: an
// unreadable page-tree node is passed over, as the write passes over every unreadable value;
// the writers answer false on failure and throw only what the engine's objects throw.
#include "KVPDFObject.h"

#include <memory>
#include <vector>

class KVPDFDataWriter;
class KVPDFDocument;
class KVPDFObjectDictionary;
struct KVPDFWriteState;

namespace kvpdf::saving {

// The page-tree nodes above the written pages: those of this document's tree and the
// ancestors of every page (pages brought in from other documents bring theirs).
std::vector<KVPDFObjectPtr> pageTreeNodes(KVPDFDocument &document);

// The ID array in force, or a fresh pair for a document that never had one.
KVPDFObjectPtr documentID(KVPDFDocument &document);

// The new root's entries: the old root's, without the tree structure and without what each
// page now carries itself.
void fillPagesObject(const std::shared_ptr<KVPDFObjectDictionary> &target, const std::shared_ptr<KVPDFObjectDictionary> &oldRoot,
                     const KVPDFWriteState &state);

// plain: never encrypted, whatever the security settings (the engine's own working copy).
bool writeFullRewrite(KVPDFDocument &document, KVPDFWriteState &state, KVPDFDataWriter &writer, bool plain = false);
bool writeWorkingCopy(KVPDFDocument &document, KVPDFWriteState &state, KVPDFDataWriter &writer);

} // namespace kvpdf::saving
