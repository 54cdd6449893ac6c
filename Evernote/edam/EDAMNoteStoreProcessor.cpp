/*
 * Bridges incoming note store calls to an EDAMNoteStore object by registering one handler for each
 * operation name. A call's path runs from the argument record through given(), which turns absent
 * texts and bytes into null values, into the service method, and from there through answer() into
 * the result record. Around that path edamAnswerDeclared() catches the service's failures and
 * files them in the same record. The constructor does all the registering, and each handler uses
 * the one service object that the processor holds.
 */
#include "EDAMNoteStoreProcessor.h"

#include <type_traits>

namespace {

// An argument as the service takes it: an absent text or bytes is null, anything else as read.
QString given(const std::optional<QString> &text) { return text.value_or(QString()); }
// As a non-template, this overload and the QString one win over the template below when both match
// equally well. Without them an optional would reach the service method unchanged, instead of as
// the plain Qt value with null standing for absent.
QByteArray given(const std::optional<EDAMBytes> &bytes) { return bytes ? bytes->toByteArray() : QByteArray(); }
// Hands back a reference to its own argument, with no copy. If a getter returns by value, that
// temporary lives until the end of the full expression, which covers the service call the
// reference is used in. Keeping the returned reference in a variable past that expression would
// leave it dangling.
template <class T> const T &given(const T &value) { return value; }

// Stores what the service answered as the result's success, unless it answered nothing.
template <class Result, class Value> void answer(Result &result, Value value)
{
    // The branches are picked at compile time, so the test written for one kind of value need not
    // compile for the others. A number or flag matches neither branch and goes straight to
    // setSuccess: a service answer of 0 or false is a real result and must not be taken for
    // "nothing".
    if constexpr (std::is_same_v<Value, QString>) {
        // Null is tested, not emptiness: a service returning QString("") has its empty text stored
        // as success, while one returning QString() leaves the result without a success. Using
        // isEmpty() here would make the two look alike to the caller.
        if (value.isNull())
            return;
    } else if constexpr (!std::is_arithmetic_v<Value>) {
        // For the remaining types, operator! decides what counts as no answer. With a smart
        // pointer that means a null pointer; a pointer to a record whose fields are all unset is
        // still stored.
        if (!value)
            return;
    }
    // The value came in by value, so it belongs to this function and can be moved on. The move has
    // to stay after the checks above, which read the value.
    result.setSuccess(std::move(value));
}

// Runs `call`; each of the three service failures it throws is stored in `result` when the
// result record declares it, and passed on (an internal error) when it does not.
template <class Result, class Call> void edamAnswerDeclared(Result &result, Call &&call)
{
    // A failure thrown by the service leaves success unset, because answer() only starts once the
    // service method has returned. The record therefore gets a success or a failure from a call,
    // or neither, but not both. Exceptions of types unrelated to the three below pass through
    // uncaught.
    try {
        call();
    } catch (const EDAMUserException &failure) {
        // The requires test asks only whether the call would compile; nothing is run and no null
        // is stored. Since it depends on the Result type, a record lacking this setter makes it
        // false instead of breaking the build. The failure is copied to the heap because the
        // caught object does not outlive its handling, while the result record is read later.
        if constexpr (requires { result.setUserException(nullptr); })
            result.setUserException(std::make_shared<EDAMUserException>(failure));
        else
            throw;
    } catch (const EDAMSystemException &failure) {
        // A bare throw passes on the original exception object, not a copy. It leaves the whole
        // try block, so the neighbouring catch clauses do not get a second chance at it.
        if constexpr (requires { result.setSystemException(nullptr); })
            result.setSystemException(std::make_shared<EDAMSystemException>(failure));
        else
            throw;
    } catch (const EDAMNotFoundException &failure) {
        // Which failures are declared is thus read from each result record at compile time, with
        // no separate list to maintain. Adding this setter to a record is enough to turn that
        // failure from an internal error into an answer for its operation.
        if constexpr (requires { result.setNotFoundException(nullptr); })
            result.setNotFoundException(std::make_shared<EDAMNotFoundException>(failure));
        else
            throw;
    }
}

} // namespace

// Callers must spell out Args and Result, because they cannot be deduced from a lambda: it
// converts to the function pointer only once the parameter type is fixed. The pointer also means
// that the lambdas passed in may capture nothing, which is why the service comes to them as a
// parameter. The definition can stay in this source file because the template is private and used
// here only.
template <class Args, class Result>
void EDAMNoteStoreProcessor::serve(const char *name, void (*run)(EDAMNoteStore &, const Args &, Result &))
{
    // The handlers keep this raw pointer and take no share in ownership, so m_service must go on
    // holding the same object for as long as a handler can run. Replacing m_service later would
    // not redirect handlers already registered.
    EDAMNoteStore *store = m_service.get();
    // Both captures are copies, since store and run are locals of serve() and are gone by the time
    // a call arrives.
    addOperation<Args, Result>(name, [store, run](const Args &args, Result &result) {
        // Capturing by reference is fine here because edamAnswerDeclared() runs the lambda before
        // it returns and does not keep it. The service is first dereferenced at this point, so it
        // must not be null, though registering alone would not show it.
        edamAnswerDeclared(result, [&] { run(*store, args, result); });
    });
}

// The service is moved into m_service before the body runs, and serve() depends on that because it
// reads m_service at each registration. In every entry the compiler checks the record types
// against the lambda, but not the name string against the method called, so those two must be kept
// in step by hand.
EDAMNoteStoreProcessor::EDAMNoteStoreProcessor(std::shared_ptr<EDAMNoteStore> service) : m_service(std::move(service))
{
    // The simplest shape of an entry: with the token left out, given() yields a null QString,
    // getSyncState() receives it and decides what to do, and answer() stores what comes back. Note
    // the differing capitals in the argument and result type names.
    serve<EDAMgetSyncState_args, EDAMGetSyncState_result>("getSyncState", [](EDAMNoteStore &s, const EDAMgetSyncState_args &a, EDAMGetSyncState_result &r) { answer(r, s.getSyncState(given(a.authenticationToken()))); });
    // An omitted maxEntries arrives as 0 and an omitted fullSyncOnly as false, so the service
    // cannot tell them from values sent explicitly.
    serve<EDAMgetSyncChunk_args, EDAMGetSyncChunk_result>("getSyncChunk", [](EDAMNoteStore &s, const EDAMgetSyncChunk_args &a, EDAMGetSyncChunk_result &r) { answer(r, s.getSyncChunk(given(a.authenticationToken()), given(a.afterUSN()), given(a.maxEntries()), given(a.fullSyncOnly()))); });
    serve<EDAMlistNotebooks_args, EDAMListNotebooks_result>("listNotebooks", [](EDAMNoteStore &s, const EDAMlistNotebooks_args &a, EDAMListNotebooks_result &r) { answer(r, s.listNotebooks(given(a.authenticationToken()))); });
    serve<EDAMgetNotebook_args, EDAMGetNotebook_result>("getNotebook", [](EDAMNoteStore &s, const EDAMgetNotebook_args &a, EDAMGetNotebook_result &r) { answer(r, s.getNotebook(given(a.authenticationToken()), given(a.guid()))); });
    serve<EDAMgetDefaultNotebook_args, EDAMGetDefaultNotebook_result>("getDefaultNotebook", [](EDAMNoteStore &s, const EDAMgetDefaultNotebook_args &a, EDAMGetDefaultNotebook_result &r) { answer(r, s.getDefaultNotebook(given(a.authenticationToken()))); });
    serve<EDAMcreateNotebook_args, EDAMCreateNotebook_result>("createNotebook", [](EDAMNoteStore &s, const EDAMcreateNotebook_args &a, EDAMCreateNotebook_result &r) { answer(r, s.createNotebook(given(a.authenticationToken()), given(a.notebook()))); });
    serve<EDAMupdateNotebook_args, EDAMUpdateNotebook_result>("updateNotebook", [](EDAMNoteStore &s, const EDAMupdateNotebook_args &a, EDAMUpdateNotebook_result &r) { answer(r, s.updateNotebook(given(a.authenticationToken()), given(a.notebook()))); });
    serve<EDAMexpungeNotebook_args, EDAMExpungeNotebook_result>("expungeNotebook", [](EDAMNoteStore &s, const EDAMexpungeNotebook_args &a, EDAMExpungeNotebook_result &r) { answer(r, s.expungeNotebook(given(a.authenticationToken()), given(a.guid()))); });
    serve<EDAMlistTags_args, EDAMListTags_result>("listTags", [](EDAMNoteStore &s, const EDAMlistTags_args &a, EDAMListTags_result &r) { answer(r, s.listTags(given(a.authenticationToken()))); });
    serve<EDAMlistTagsByNotebook_args, EDAMListTagsByNotebook_result>("listTagsByNotebook", [](EDAMNoteStore &s, const EDAMlistTagsByNotebook_args &a, EDAMListTagsByNotebook_result &r) { answer(r, s.listTagsByNotebook(given(a.authenticationToken()), given(a.notebookGuid()))); });
    serve<EDAMgetTag_args, EDAMGetTag_result>("getTag", [](EDAMNoteStore &s, const EDAMgetTag_args &a, EDAMGetTag_result &r) { answer(r, s.getTag(given(a.authenticationToken()), given(a.guid()))); });
    serve<EDAMcreateTag_args, EDAMCreateTag_result>("createTag", [](EDAMNoteStore &s, const EDAMcreateTag_args &a, EDAMCreateTag_result &r) { answer(r, s.createTag(given(a.authenticationToken()), given(a.tag()))); });
    serve<EDAMupdateTag_args, EDAMUpdateTag_result>("updateTag", [](EDAMNoteStore &s, const EDAMupdateTag_args &a, EDAMUpdateTag_result &r) { answer(r, s.updateTag(given(a.authenticationToken()), given(a.tag()))); });
    // Nothing is passed to answer(), so a successful call leaves the result record as it was. The
    // record still matters: edamAnswerDeclared() holds it and puts declared failures there.
    serve<EDAMuntagAll_args, EDAMUntagAll_result>("untagAll", [](EDAMNoteStore &s, const EDAMuntagAll_args &a, EDAMUntagAll_result &) { s.untagAll(given(a.authenticationToken()), given(a.guid())); });
    serve<EDAMexpungeTag_args, EDAMExpungeTag_result>("expungeTag", [](EDAMNoteStore &s, const EDAMexpungeTag_args &a, EDAMExpungeTag_result &r) { answer(r, s.expungeTag(given(a.authenticationToken()), given(a.guid()))); });
    serve<EDAMlistSearches_args, EDAMListSearches_result>("listSearches", [](EDAMNoteStore &s, const EDAMlistSearches_args &a, EDAMListSearches_result &r) { answer(r, s.listSearches(given(a.authenticationToken()))); });
    serve<EDAMgetSearch_args, EDAMGetSearch_result>("getSearch", [](EDAMNoteStore &s, const EDAMgetSearch_args &a, EDAMGetSearch_result &r) { answer(r, s.getSearch(given(a.authenticationToken()), given(a.guid()))); });
    serve<EDAMcreateSearch_args, EDAMCreateSearch_result>("createSearch", [](EDAMNoteStore &s, const EDAMcreateSearch_args &a, EDAMCreateSearch_result &r) { answer(r, s.createSearch(given(a.authenticationToken()), given(a.search()))); });
    serve<EDAMupdateSearch_args, EDAMUpdateSearch_result>("updateSearch", [](EDAMNoteStore &s, const EDAMupdateSearch_args &a, EDAMUpdateSearch_result &r) { answer(r, s.updateSearch(given(a.authenticationToken()), given(a.search()))); });
    serve<EDAMexpungeSearch_args, EDAMExpungeSearch_result>("expungeSearch", [](EDAMNoteStore &s, const EDAMexpungeSearch_args &a, EDAMExpungeSearch_result &r) { answer(r, s.expungeSearch(given(a.authenticationToken()), given(a.guid()))); });
    serve<EDAMfindNotes_args, EDAMFindNotes_result>("findNotes", [](EDAMNoteStore &s, const EDAMfindNotes_args &a, EDAMFindNotes_result &r) { answer(r, s.findNotes(given(a.authenticationToken()), given(a.filter()), given(a.offset()), given(a.maxNotes()))); });
    serve<EDAMfindNoteCounts_args, EDAMFindNoteCounts_result>("findNoteCounts", [](EDAMNoteStore &s, const EDAMfindNoteCounts_args &a, EDAMFindNoteCounts_result &r) { answer(r, s.findNoteCounts(given(a.authenticationToken()), given(a.filter()), given(a.withTrash()))); });
    // The four flags after the guid are matched by position alone. Swapping two of them would
    // still compile and quietly return the wrong parts of the note.
    serve<EDAMgetNote_args, EDAMGetNote_result>("getNote", [](EDAMNoteStore &s, const EDAMgetNote_args &a, EDAMGetNote_result &r) { answer(r, s.getNote(given(a.authenticationToken()), given(a.guid()), given(a.withContent()), given(a.withResourcesData()), given(a.withResourcesRecognition()), given(a.withResourcesAlternateData()))); });
    serve<EDAMgetNoteContent_args, EDAMGetNoteContent_result>("getNoteContent", [](EDAMNoteStore &s, const EDAMgetNoteContent_args &a, EDAMGetNoteContent_result &r) { answer(r, s.getNoteContent(given(a.authenticationToken()), given(a.guid()))); });
    serve<EDAMgetNoteSearchText_args, EDAMGetNoteSearchText_result>("getNoteSearchText", [](EDAMNoteStore &s, const EDAMgetNoteSearchText_args &a, EDAMGetNoteSearchText_result &r) { answer(r, s.getNoteSearchText(given(a.authenticationToken()), given(a.guid()))); });
    serve<EDAMgetNoteTagNames_args, EDAMGetNoteTagNames_result>("getNoteTagNames", [](EDAMNoteStore &s, const EDAMgetNoteTagNames_args &a, EDAMGetNoteTagNames_result &r) { answer(r, s.getNoteTagNames(given(a.authenticationToken()), given(a.guid()))); });
    serve<EDAMcreateNote_args, EDAMCreateNote_result>("createNote", [](EDAMNoteStore &s, const EDAMcreateNote_args &a, EDAMCreateNote_result &r) { answer(r, s.createNote(given(a.authenticationToken()), given(a.note()))); });
    serve<EDAMupdateNote_args, EDAMUpdateNote_result>("updateNote", [](EDAMNoteStore &s, const EDAMupdateNote_args &a, EDAMUpdateNote_result &r) { answer(r, s.updateNote(given(a.authenticationToken()), given(a.note()))); });
    serve<EDAMdeleteNote_args, EDAMDeleteNote_result>("deleteNote", [](EDAMNoteStore &s, const EDAMdeleteNote_args &a, EDAMDeleteNote_result &r) { answer(r, s.deleteNote(given(a.authenticationToken()), given(a.guid()))); });
    serve<EDAMexpungeNote_args, EDAMExpungeNote_result>("expungeNote", [](EDAMNoteStore &s, const EDAMexpungeNote_args &a, EDAMExpungeNote_result &r) { answer(r, s.expungeNote(given(a.authenticationToken()), given(a.guid()))); });
    serve<EDAMexpungeNotes_args, EDAMExpungeNotes_result>("expungeNotes", [](EDAMNoteStore &s, const EDAMexpungeNotes_args &a, EDAMExpungeNotes_result &r) { answer(r, s.expungeNotes(given(a.authenticationToken()), given(a.noteGuids()))); });
    serve<EDAMexpungeInactiveNotes_args, EDAMExpungeInactiveNotes_result>("expungeInactiveNotes", [](EDAMNoteStore &s, const EDAMexpungeInactiveNotes_args &a, EDAMExpungeInactiveNotes_result &r) { answer(r, s.expungeInactiveNotes(given(a.authenticationToken()))); });
    // The source note comes before the target notebook; both are guids, so the order here is what
    // keeps them apart.
    serve<EDAMcopyNote_args, EDAMCopyNote_result>("copyNote", [](EDAMNoteStore &s, const EDAMcopyNote_args &a, EDAMCopyNote_result &r) { answer(r, s.copyNote(given(a.authenticationToken()), given(a.noteGuid()), given(a.toNotebookGuid()))); });
    serve<EDAMlistNoteVersions_args, EDAMListNoteVersions_result>("listNoteVersions", [](EDAMNoteStore &s, const EDAMlistNoteVersions_args &a, EDAMListNoteVersions_result &r) { answer(r, s.listNoteVersions(given(a.authenticationToken()), given(a.noteGuid()))); });
    // Unlike getNote, this has no withContent flag, and the sequence number stands between the
    // guid and the flags.
    serve<EDAMgetNoteVersion_args, EDAMGetNoteVersion_result>("getNoteVersion", [](EDAMNoteStore &s, const EDAMgetNoteVersion_args &a, EDAMGetNoteVersion_result &r) { answer(r, s.getNoteVersion(given(a.authenticationToken()), given(a.noteGuid()), given(a.updateSequenceNum()), given(a.withResourcesData()), given(a.withResourcesRecognition()), given(a.withResourcesAlternateData()))); });
    serve<EDAMgetResource_args, EDAMGetResource_result>("getResource", [](EDAMNoteStore &s, const EDAMgetResource_args &a, EDAMGetResource_result &r) { answer(r, s.getResource(given(a.authenticationToken()), given(a.guid()), given(a.withData()), given(a.withRecognition()), given(a.withAttributes()), given(a.withAlternateData()))); });
    serve<EDAMupdateResource_args, EDAMUpdateResource_result>("updateResource", [](EDAMNoteStore &s, const EDAMupdateResource_args &a, EDAMUpdateResource_result &r) { answer(r, s.updateResource(given(a.authenticationToken()), given(a.resource()))); });
    serve<EDAMgetResourceData_args, EDAMGetResourceData_result>("getResourceData", [](EDAMNoteStore &s, const EDAMgetResourceData_args &a, EDAMGetResourceData_result &r) { answer(r, s.getResourceData(given(a.authenticationToken()), given(a.guid()))); });
    // Finds the resource by note guid and content hash instead of its own guid, and lacks the
    // withAttributes flag that getResource passes between recognition and alternate data.
    serve<EDAMgetResourceByHash_args, EDAMGetResourceByHash_result>("getResourceByHash", [](EDAMNoteStore &s, const EDAMgetResourceByHash_args &a, EDAMGetResourceByHash_result &r) { answer(r, s.getResourceByHash(given(a.authenticationToken()), given(a.noteGuid()), given(a.contentHash()), given(a.withData()), given(a.withRecognition()), given(a.withAlternateData()))); });
    serve<EDAMgetResourceRecognition_args, EDAMGetResourceRecognition_result>("getResourceRecognition", [](EDAMNoteStore &s, const EDAMgetResourceRecognition_args &a, EDAMGetResourceRecognition_result &r) { answer(r, s.getResourceRecognition(given(a.authenticationToken()), given(a.guid()))); });
    serve<EDAMgetResourceAlternateData_args, EDAMGetResourceAlternateData_result>("getResourceAlternateData", [](EDAMNoteStore &s, const EDAMgetResourceAlternateData_args &a, EDAMGetResourceAlternateData_result &r) { answer(r, s.getResourceAlternateData(given(a.authenticationToken()), given(a.guid()))); });
    serve<EDAMgetResourceAttributes_args, EDAMGetResourceAttributes_result>("getResourceAttributes", [](EDAMNoteStore &s, const EDAMgetResourceAttributes_args &a, EDAMGetResourceAttributes_result &r) { answer(r, s.getResourceAttributes(given(a.authenticationToken()), given(a.guid()))); });
    serve<EDAMgetAccountSize_args, EDAMGetAccountSize_result>("getAccountSize", [](EDAMNoteStore &s, const EDAMgetAccountSize_args &a, EDAMGetAccountSize_result &r) { answer(r, s.getAccountSize(given(a.authenticationToken()))); });
    serve<EDAMgetAds_args, EDAMGetAds_result>("getAds", [](EDAMNoteStore &s, const EDAMgetAds_args &a, EDAMGetAds_result &r) { answer(r, s.getAds(given(a.authenticationToken()), given(a.adParameters()))); });
    serve<EDAMgetRandomAd_args, EDAMGetRandomAd_result>("getRandomAd", [](EDAMNoteStore &s, const EDAMgetRandomAd_args &a, EDAMGetRandomAd_result &r) { answer(r, s.getRandomAd(given(a.authenticationToken()), given(a.adParameters()))); });
    // The only entry that passes no authentication token; the user id and the public URI identify
    // the notebook.
    serve<EDAMgetPublicNotebook_args, EDAMGetPublicNotebook_result>("getPublicNotebook", [](EDAMNoteStore &s, const EDAMgetPublicNotebook_args &a, EDAMGetPublicNotebook_result &r) { answer(r, s.getPublicNotebook(given(a.userId()), given(a.publicUri()))); });
    serve<EDAMcreateSharedNotebook_args, EDAMCreateSharedNotebook_result>("createSharedNotebook", [](EDAMNoteStore &s, const EDAMcreateSharedNotebook_args &a, EDAMCreateSharedNotebook_result &r) { answer(r, s.createSharedNotebook(given(a.authenticationToken()), given(a.sharedNotebook()))); });
    serve<EDAMlistSharedNotebooks_args, EDAMListSharedNotebooks_result>("listSharedNotebooks", [](EDAMNoteStore &s, const EDAMlistSharedNotebooks_args &a, EDAMListSharedNotebooks_result &r) { answer(r, s.listSharedNotebooks(given(a.authenticationToken()))); });
    serve<EDAMexpungeSharedNotebooks_args, EDAMExpungeSharedNotebooks_result>("expungeSharedNotebooks", [](EDAMNoteStore &s, const EDAMexpungeSharedNotebooks_args &a, EDAMExpungeSharedNotebooks_result &r) { answer(r, s.expungeSharedNotebooks(given(a.authenticationToken()), given(a.sharedNotebookIds()))); });
    serve<EDAMcreateLinkedNotebook_args, EDAMCreateLinkedNotebook_result>("createLinkedNotebook", [](EDAMNoteStore &s, const EDAMcreateLinkedNotebook_args &a, EDAMCreateLinkedNotebook_result &r) { answer(r, s.createLinkedNotebook(given(a.authenticationToken()), given(a.linkedNotebook()))); });
    serve<EDAMupdateLinkedNotebook_args, EDAMUpdateLinkedNotebook_result>("updateLinkedNotebook", [](EDAMNoteStore &s, const EDAMupdateLinkedNotebook_args &a, EDAMUpdateLinkedNotebook_result &r) { answer(r, s.updateLinkedNotebook(given(a.authenticationToken()), given(a.linkedNotebook()))); });
    serve<EDAMlistLinkedNotebooks_args, EDAMListLinkedNotebooks_result>("listLinkedNotebooks", [](EDAMNoteStore &s, const EDAMlistLinkedNotebooks_args &a, EDAMListLinkedNotebooks_result &r) { answer(r, s.listLinkedNotebooks(given(a.authenticationToken()))); });
    serve<EDAMexpungeLinkedNotebook_args, EDAMExpungeLinkedNotebook_result>("expungeLinkedNotebook", [](EDAMNoteStore &s, const EDAMexpungeLinkedNotebook_args &a, EDAMExpungeLinkedNotebook_result &r) { answer(r, s.expungeLinkedNotebook(given(a.authenticationToken()), given(a.linkedNotebookId()))); });
    // The share key goes first and the token second, while the other entries that take a token
    // pass it first.
    serve<EDAMauthenticateToSharedNotebook_args, EDAMAuthenticateToSharedNotebook_result>("authenticateToSharedNotebook", [](EDAMNoteStore &s, const EDAMauthenticateToSharedNotebook_args &a, EDAMAuthenticateToSharedNotebook_result &r) { answer(r, s.authenticateToSharedNotebook(given(a.shareKey()), given(a.authenticationToken()))); });
    serve<EDAMgetSharedNotebookByAuth_args, EDAMGetSharedNotebookByAuth_result>("getSharedNotebookByAuth", [](EDAMNoteStore &s, const EDAMgetSharedNotebookByAuth_args &a, EDAMGetSharedNotebookByAuth_result &r) { answer(r, s.getSharedNotebookByAuth(given(a.authenticationToken()))); });
    // Like untagAll, this stores no success, so a result with no failure set is the only sign that
    // the call went through.
    serve<EDAMemailNote_args, EDAMEmailNote_result>("emailNote", [](EDAMNoteStore &s, const EDAMemailNote_args &a, EDAMEmailNote_result &) { s.emailNote(given(a.authenticationToken()), given(a.parameters())); });
}
