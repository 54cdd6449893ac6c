// A note store that answers every operation blank (a null record, list, text or bytes, 0 or
// nothing), for serving the processor in tests and under the fuzzer. `failWith`, when set, is
// called first with the operation's name and may throw; createNote answers the note it was given
// and keeps its token in `lastToken`.
#pragma once

#include "EDAMNoteStore.h"

#include <functional>

// Each operation overridden here runs through the same gate: it hands its own name to called(),
// which gives the test's hook the chance to throw, and a blank value is returned only if the hook
// comes back. Arguments are ignored and nothing is stored, so earlier calls never change a later
// answer; createNote alone uses what it is given. The hook and the last token are plain members
// without a lock, touched on whichever thread makes the call. With a store behind
// EDAMProcessorServer that is the server's thread, so a test sets the hook before calling and
// reads the token after the answer has arrived.
class EDAMBlankNoteStore : public EDAMNoteStore {
public:
    // Runs on every call, so a hook meant for one operation must compare the name and return
    // normally for the others. Compare the text rather than the pointer: a hook that throws only
    // for "getNote" leaves getNoteContent and getNoteVersion answering blank.
    std::function<void(const char *)> failWith;
    // The starting text tells "createNote never got this far" from "createNote came with an empty
    // token", since an empty token overwrites it with an empty string.
    QString lastToken = QStringLiteral("untouched");

private:
    // Must stay the first statement of each operation: an exception from the hook passes straight
    // through here to the caller, so nothing after it in the operation takes effect. The names
    // passed are string literals, so a hook may keep the pointer.
    void called(const char *operation)
    {
        // Calling an empty std::function throws std::bad_function_call, so without this test a
        // store with no hook set would fail every operation.
        if (failWith)
            failWith(operation);
    }

public:
    // The empty braces build the return type's default value, here a null pointer rather than an
    // empty record, so a direct caller has to test it before reading a field. The same braces give
    // 0 where an operation returns an integer.
    std::shared_ptr<EDAMSyncState> getSyncState(const QString &) override { called("getSyncState"); return {}; }
    std::shared_ptr<EDAMSyncChunk> getSyncChunk(const QString &, int32_t, int32_t, bool) override { called("getSyncChunk"); return {}; }
    EDAMNotebookList listNotebooks(const QString &) override { called("listNotebooks"); return {}; }
    std::shared_ptr<EDAMNotebook> getNotebook(const QString &, const QString &) override { called("getNotebook"); return {}; }
    std::shared_ptr<EDAMNotebook> getDefaultNotebook(const QString &) override { called("getDefaultNotebook"); return {}; }
    std::shared_ptr<EDAMNotebook> createNotebook(const QString &, std::shared_ptr<EDAMNotebook>) override { called("createNotebook"); return {}; }
    int32_t updateNotebook(const QString &, std::shared_ptr<EDAMNotebook>) override { called("updateNotebook"); return {}; }
    int32_t expungeNotebook(const QString &, const QString &) override { called("expungeNotebook"); return {}; }
    EDAMTagList listTags(const QString &) override { called("listTags"); return {}; }
    EDAMTagList listTagsByNotebook(const QString &, const QString &) override { called("listTagsByNotebook"); return {}; }
    std::shared_ptr<EDAMTag> getTag(const QString &, const QString &) override { called("getTag"); return {}; }
    std::shared_ptr<EDAMTag> createTag(const QString &, std::shared_ptr<EDAMTag>) override { called("createTag"); return {}; }
    int32_t updateTag(const QString &, std::shared_ptr<EDAMTag>) override { called("updateTag"); return {}; }
    // Nothing to return, so a throw from the hook is the only way this call can end differently.
    void untagAll(const QString &, const QString &) override { called("untagAll"); }
    int32_t expungeTag(const QString &, const QString &) override { called("expungeTag"); return {}; }
    EDAMSavedSearchList listSearches(const QString &) override { called("listSearches"); return {}; }
    std::shared_ptr<EDAMSavedSearch> getSearch(const QString &, const QString &) override { called("getSearch"); return {}; }
    std::shared_ptr<EDAMSavedSearch> createSearch(const QString &, std::shared_ptr<EDAMSavedSearch>) override { called("createSearch"); return {}; }
    int32_t updateSearch(const QString &, std::shared_ptr<EDAMSavedSearch>) override { called("updateSearch"); return {}; }
    int32_t expungeSearch(const QString &, const QString &) override { called("expungeSearch"); return {}; }
    std::shared_ptr<EDAMNoteList> findNotes(const QString &, std::shared_ptr<EDAMNoteFilter>, int32_t, int32_t) override { called("findNotes"); return {}; }
    std::shared_ptr<EDAMNoteCollectionCounts> findNoteCounts(const QString &, std::shared_ptr<EDAMNoteFilter>, bool) override { called("findNoteCounts"); return {}; }
    std::shared_ptr<EDAMNote> getNote(const QString &, const QString &, bool, bool, bool, bool) override { called("getNote"); return {}; }
    // The braces make a null QString, for which both isNull() and isEmpty() are true.
    QString getNoteContent(const QString &, const QString &) override { called("getNoteContent"); return {}; }
    QString getNoteSearchText(const QString &, const QString &) override { called("getNoteSearchText"); return {}; }
    EDAMTagNames getNoteTagNames(const QString &, const QString &) override { called("getNoteTagNames"); return {}; }
    // The order matters: when the hook throws, lastToken keeps its earlier value, so a refused
    // call leaves no trace. The token is copied and outlives the call. The answer is the very
    // object passed in, not a copy, with no field filled in; a null note comes back null.
    std::shared_ptr<EDAMNote> createNote(const QString &authenticationToken, std::shared_ptr<EDAMNote> note) override { called("createNote"); lastToken = authenticationToken; return note; }
    // Unlike createNote, this drops the note it receives and answers null, and lastToken stays as
    // it was.
    std::shared_ptr<EDAMNote> updateNote(const QString &, std::shared_ptr<EDAMNote>) override { called("updateNote"); return {}; }
    int32_t deleteNote(const QString &, const QString &) override { called("deleteNote"); return {}; }
    int32_t expungeNote(const QString &, const QString &) override { called("expungeNote"); return {}; }
    // The answer does not depend on the list: three guids give 0 just as none do.
    int32_t expungeNotes(const QString &, EDAMGuidList) override { called("expungeNotes"); return {}; }
    int32_t expungeInactiveNotes(const QString &) override { called("expungeInactiveNotes"); return {}; }
    std::shared_ptr<EDAMNote> copyNote(const QString &, const QString &, const QString &) override { called("copyNote"); return {}; }
    EDAMNoteVersionList listNoteVersions(const QString &, const QString &) override { called("listNoteVersions"); return {}; }
    std::shared_ptr<EDAMNote> getNoteVersion(const QString &, const QString &, int32_t, bool, bool, bool) override { called("getNoteVersion"); return {}; }
    std::shared_ptr<EDAMResource> getResource(const QString &, const QString &, bool, bool, bool, bool) override { called("getResource"); return {}; }
    int32_t updateResource(const QString &, std::shared_ptr<EDAMResource>) override { called("updateResource"); return {}; }
    EDAMByteValue getResourceData(const QString &, const QString &) override { called("getResourceData"); return {}; }
    std::shared_ptr<EDAMResource> getResourceByHash(const QString &, const QString &, const QByteArray &, bool, bool, bool) override { called("getResourceByHash"); return {}; }
    EDAMByteValue getResourceRecognition(const QString &, const QString &) override { called("getResourceRecognition"); return {}; }
    EDAMByteValue getResourceAlternateData(const QString &, const QString &) override { called("getResourceAlternateData"); return {}; }
    std::shared_ptr<EDAMResourceAttributes> getResourceAttributes(const QString &, const QString &) override { called("getResourceAttributes"); return {}; }
    int64_t getAccountSize(const QString &) override { called("getAccountSize"); return {}; }
    EDAMAdList getAds(const QString &, std::shared_ptr<EDAMAdParameters>) override { called("getAds"); return {}; }
    std::shared_ptr<EDAMAd> getRandomAd(const QString &, std::shared_ptr<EDAMAdParameters>) override { called("getRandomAd"); return {}; }
    std::shared_ptr<EDAMNotebook> getPublicNotebook(int32_t, const QString &) override { called("getPublicNotebook"); return {}; }
    std::shared_ptr<EDAMSharedNotebook> createSharedNotebook(const QString &, std::shared_ptr<EDAMSharedNotebook>) override { called("createSharedNotebook"); return {}; }
    EDAMSharedNotebookList listSharedNotebooks(const QString &) override { called("listSharedNotebooks"); return {}; }
    int32_t expungeSharedNotebooks(const QString &, EDAMSharedNotebookIds) override { called("expungeSharedNotebooks"); return {}; }
    std::shared_ptr<EDAMLinkedNotebook> createLinkedNotebook(const QString &, std::shared_ptr<EDAMLinkedNotebook>) override { called("createLinkedNotebook"); return {}; }
    // Returns a record where updateNotebook returns a number, so the blank answer here is a null
    // pointer and not 0.
    std::shared_ptr<EDAMLinkedNotebook> updateLinkedNotebook(const QString &, std::shared_ptr<EDAMLinkedNotebook>) override { called("updateLinkedNotebook"); return {}; }
    EDAMLinkedNotebookList listLinkedNotebooks(const QString &) override { called("listLinkedNotebooks"); return {}; }
    int32_t expungeLinkedNotebook(const QString &, int64_t) override { called("expungeLinkedNotebook"); return {}; }
    std::shared_ptr<EDAMAuthenticationResult> authenticateToSharedNotebook(const QString &, const QString &) override { called("authenticateToSharedNotebook"); return {}; }
    std::shared_ptr<EDAMSharedNotebook> getSharedNotebookByAuth(const QString &) override { called("getSharedNotebookByAuth"); return {}; }
    void emailNote(const QString &, std::shared_ptr<EDAMNoteEmailParameters>) override { called("emailNote"); }
};
