/*
 * Turns note store operations into calls on the service, one request and one reply at a time. A
 * constant ties each operation's name to its argument and result records; send_ passes that
 * constant and the caller's values to send(), and recv_ passes the same constant to receive(). The
 * public method runs the two halves in that order and hands back the answer. Values go over by
 * position, so their order must be that of the argument record's fields. A failure the result
 * declares reaches the caller as an exception out of recv_.
 */
#include "EDAMNoteStoreClient.h"

namespace {

// The note store's operations: name, argument record, result record.
const EDAMCall<EDAMgetSyncState_args, EDAMGetSyncState_result> kGetSyncState{"getSyncState"};
// The text is the Thrift method name the service looks up, so it must keep the service's spelling
// and case. The constant's own name is local and free to change.
const EDAMCall<EDAMgetSyncChunk_args, EDAMGetSyncChunk_result> kGetSyncChunk{"getSyncChunk"};
// The template arguments fix the types at both ends: the first is the record a request fills, the
// second the record a reply is read into, and so what receive() can return.
const EDAMCall<EDAMlistNotebooks_args, EDAMListNotebooks_result> kListNotebooks{"listNotebooks"};
const EDAMCall<EDAMgetNotebook_args, EDAMGetNotebook_result> kGetNotebook{"getNotebook"};
// Has a result record of its own although the answer is a notebook as for getNotebook: this
// operation declares no not-found failure, so the two replies do not have the same fields.
const EDAMCall<EDAMgetDefaultNotebook_args, EDAMGetDefaultNotebook_result> kGetDefaultNotebook{"getDefaultNotebook"};
const EDAMCall<EDAMcreateNotebook_args, EDAMCreateNotebook_result> kCreateNotebook{"createNotebook"};
const EDAMCall<EDAMupdateNotebook_args, EDAMUpdateNotebook_result> kUpdateNotebook{"updateNotebook"};
const EDAMCall<EDAMexpungeNotebook_args, EDAMExpungeNotebook_result> kExpungeNotebook{"expungeNotebook"};
const EDAMCall<EDAMlistTags_args, EDAMListTags_result> kListTags{"listTags"};
const EDAMCall<EDAMlistTagsByNotebook_args, EDAMListTagsByNotebook_result> kListTagsByNotebook{"listTagsByNotebook"};
const EDAMCall<EDAMgetTag_args, EDAMGetTag_result> kGetTag{"getTag"};
const EDAMCall<EDAMcreateTag_args, EDAMCreateTag_result> kCreateTag{"createTag"};
const EDAMCall<EDAMupdateTag_args, EDAMUpdateTag_result> kUpdateTag{"updateTag"};
// There is a result record even though the operation answers nothing, because a declared failure
// comes back in it.
const EDAMCall<EDAMuntagAll_args, EDAMUntagAll_result> kUntagAll{"untagAll"};
const EDAMCall<EDAMexpungeTag_args, EDAMExpungeTag_result> kExpungeTag{"expungeTag"};
const EDAMCall<EDAMlistSearches_args, EDAMListSearches_result> kListSearches{"listSearches"};
const EDAMCall<EDAMgetSearch_args, EDAMGetSearch_result> kGetSearch{"getSearch"};
const EDAMCall<EDAMcreateSearch_args, EDAMCreateSearch_result> kCreateSearch{"createSearch"};
const EDAMCall<EDAMupdateSearch_args, EDAMUpdateSearch_result> kUpdateSearch{"updateSearch"};
const EDAMCall<EDAMexpungeSearch_args, EDAMExpungeSearch_result> kExpungeSearch{"expungeSearch"};
const EDAMCall<EDAMfindNotes_args, EDAMFindNotes_result> kFindNotes{"findNotes"};
const EDAMCall<EDAMfindNoteCounts_args, EDAMFindNoteCounts_result> kFindNoteCounts{"findNoteCounts"};
const EDAMCall<EDAMgetNote_args, EDAMGetNote_result> kGetNote{"getNote"};
// This operation and the next are sent the same values and answer a text, so an exchanged constant
// would still compile. Name, records and constant have to be kept together by hand.
const EDAMCall<EDAMgetNoteContent_args, EDAMGetNoteContent_result> kGetNoteContent{"getNoteContent"};
const EDAMCall<EDAMgetNoteSearchText_args, EDAMGetNoteSearchText_result> kGetNoteSearchText{"getNoteSearchText"};
const EDAMCall<EDAMgetNoteTagNames_args, EDAMGetNoteTagNames_result> kGetNoteTagNames{"getNoteTagNames"};
const EDAMCall<EDAMcreateNote_args, EDAMCreateNote_result> kCreateNote{"createNote"};
// The place in this list has no effect, since calls go by name; the methods for this one stand at
// the end of the file.
const EDAMCall<EDAMemailNote_args, EDAMEmailNote_result> kEmailNote{"emailNote"};
const EDAMCall<EDAMupdateNote_args, EDAMUpdateNote_result> kUpdateNote{"updateNote"};
// deleteNote and expungeNote both take a token and a guid and answer an int32_t. The compiler
// would not notice one constant used for the other, though the service treats them as different
// operations.
const EDAMCall<EDAMdeleteNote_args, EDAMDeleteNote_result> kDeleteNote{"deleteNote"};
const EDAMCall<EDAMexpungeNote_args, EDAMExpungeNote_result> kExpungeNote{"expungeNote"};
const EDAMCall<EDAMexpungeNotes_args, EDAMExpungeNotes_result> kExpungeNotes{"expungeNotes"};
const EDAMCall<EDAMexpungeInactiveNotes_args, EDAMExpungeInactiveNotes_result> kExpungeInactiveNotes{"expungeInactiveNotes"};
const EDAMCall<EDAMcopyNote_args, EDAMCopyNote_result> kCopyNote{"copyNote"};
const EDAMCall<EDAMlistNoteVersions_args, EDAMListNoteVersions_result> kListNoteVersions{"listNoteVersions"};
const EDAMCall<EDAMgetNoteVersion_args, EDAMGetNoteVersion_result> kGetNoteVersion{"getNoteVersion"};
const EDAMCall<EDAMgetResource_args, EDAMGetResource_result> kGetResource{"getResource"};
const EDAMCall<EDAMupdateResource_args, EDAMUpdateResource_result> kUpdateResource{"updateResource"};
const EDAMCall<EDAMgetResourceData_args, EDAMGetResourceData_result> kGetResourceData{"getResourceData"};
const EDAMCall<EDAMgetResourceByHash_args, EDAMGetResourceByHash_result> kGetResourceByHash{"getResourceByHash"};
const EDAMCall<EDAMgetResourceRecognition_args, EDAMGetResourceRecognition_result> kGetResourceRecognition{"getResourceRecognition"};
const EDAMCall<EDAMgetResourceAlternateData_args, EDAMGetResourceAlternateData_result> kGetResourceAlternateData{"getResourceAlternateData"};
const EDAMCall<EDAMgetResourceAttributes_args, EDAMGetResourceAttributes_result> kGetResourceAttributes{"getResourceAttributes"};
const EDAMCall<EDAMgetAccountSize_args, EDAMGetAccountSize_result> kGetAccountSize{"getAccountSize"};
const EDAMCall<EDAMgetAds_args, EDAMGetAds_result> kGetAds{"getAds"};
const EDAMCall<EDAMgetRandomAd_args, EDAMGetRandomAd_result> kGetRandomAd{"getRandomAd"};
const EDAMCall<EDAMgetPublicNotebook_args, EDAMGetPublicNotebook_result> kGetPublicNotebook{"getPublicNotebook"};
// The sharing and linking results test not-found before system. The order matters only for a reply
// that carries more than one failure: the first one tested is the one thrown.
const EDAMCall<EDAMcreateSharedNotebook_args, EDAMCreateSharedNotebook_result> kCreateSharedNotebook{"createSharedNotebook"};
const EDAMCall<EDAMlistSharedNotebooks_args, EDAMListSharedNotebooks_result> kListSharedNotebooks{"listSharedNotebooks"};
const EDAMCall<EDAMexpungeSharedNotebooks_args, EDAMExpungeSharedNotebooks_result> kExpungeSharedNotebooks{"expungeSharedNotebooks"};
const EDAMCall<EDAMcreateLinkedNotebook_args, EDAMCreateLinkedNotebook_result> kCreateLinkedNotebook{"createLinkedNotebook"};
const EDAMCall<EDAMupdateLinkedNotebook_args, EDAMUpdateLinkedNotebook_result> kUpdateLinkedNotebook{"updateLinkedNotebook"};
const EDAMCall<EDAMlistLinkedNotebooks_args, EDAMListLinkedNotebooks_result> kListLinkedNotebooks{"listLinkedNotebooks"};
const EDAMCall<EDAMexpungeLinkedNotebook_args, EDAMExpungeLinkedNotebook_result> kExpungeLinkedNotebook{"expungeLinkedNotebook"};
const EDAMCall<EDAMauthenticateToSharedNotebook_args, EDAMAuthenticateToSharedNotebook_result> kAuthenticateToSharedNotebook{"authenticateToSharedNotebook"};
const EDAMCall<EDAMgetSharedNotebookByAuth_args, EDAMGetSharedNotebookByAuth_result> kGetSharedNotebookByAuth{"getSharedNotebookByAuth"};

} // namespace

std::shared_ptr<EDAMSyncState> EDAMNoteStoreClient::getSyncState(const QString &authenticationToken)
{
    // If this throws, recv_ is not reached, so the caller does not wait for a reply to a request
    // that failed to go out. The other operations rely on the same order.
    send_getSyncState(authenticationToken);
    // The reply must be taken before the next request on this client: recv_ gets no argument that
    // could tell it which of several requests it is answering.
    return recv_getSyncState();
}

void EDAMNoteStoreClient::send_getSyncState(const QString &authenticationToken) { send(kGetSyncState, authenticationToken); }

// A null pointer is a reply without a result and not a failure, so test it before reading the
// state.
std::shared_ptr<EDAMSyncState> EDAMNoteStoreClient::recv_getSyncState() { return receive(kGetSyncState); }

std::shared_ptr<EDAMSyncChunk> EDAMNoteStoreClient::getSyncChunk(const QString &authenticationToken, int32_t afterUSN,
                                                                 int32_t maxEntries, bool fullSyncOnly)
{
    // afterUSN and maxEntries are both int32_t, so only their position tells them apart. With 500
    // and 100 the request is for 100 entries after 500; exchanged, it would be for 500 entries
    // after 100, and it would compile.
    send_getSyncChunk(authenticationToken, afterUSN, maxEntries, fullSyncOnly);
    return recv_getSyncChunk();
}

void EDAMNoteStoreClient::send_getSyncChunk(const QString &authenticationToken, int32_t afterUSN, int32_t maxEntries,
                                            bool fullSyncOnly)
{
    // Zero and false go out as values and not as absent fields, so a caller cannot leave these
    // choices to the service.
    send(kGetSyncChunk, authenticationToken, afterUSN, maxEntries, fullSyncOnly);
}

// Reads one chunk. Nothing here loops, so a caller that wants all changes calls again with a later
// afterUSN until it has them.
std::shared_ptr<EDAMSyncChunk> EDAMNoteStoreClient::recv_getSyncChunk() { return receive(kGetSyncChunk); }

EDAMNotebookList EDAMNoteStoreClient::listNotebooks(const QString &authenticationToken)
{
    send_listNotebooks(authenticationToken);
    return recv_listNotebooks();
}

void EDAMNoteStoreClient::send_listNotebooks(const QString &authenticationToken) { send(kListNotebooks, authenticationToken); }

// The list and its elements are shared pointers. A null list is not the same as an empty one, so
// test the pointer before looping.
EDAMNotebookList EDAMNoteStoreClient::recv_listNotebooks() { return receive(kListNotebooks); }

std::shared_ptr<EDAMNotebook> EDAMNoteStoreClient::getNotebook(const QString &authenticationToken, const QString &guid)
{
    send_getNotebook(authenticationToken, guid);
    // The guid may name nothing, and that arrives as an EDAMNotFoundException thrown from here,
    // not as a null notebook.
    return recv_getNotebook();
}

void EDAMNoteStoreClient::send_getNotebook(const QString &authenticationToken, const QString &guid)
{
    // A null guid is sent as not given, while an empty one is a value. Neither is stopped here;
    // judging them is left to the service.
    send(kGetNotebook, authenticationToken, guid);
}

std::shared_ptr<EDAMNotebook> EDAMNoteStoreClient::recv_getNotebook() { return receive(kGetNotebook); }

std::shared_ptr<EDAMNotebook> EDAMNoteStoreClient::getDefaultNotebook(const QString &authenticationToken)
{
    // The token is the only input, so it alone decides whose default notebook is answered.
    send_getDefaultNotebook(authenticationToken);
    return recv_getDefaultNotebook();
}

void EDAMNoteStoreClient::send_getDefaultNotebook(const QString &authenticationToken)
{
    send(kGetDefaultNotebook, authenticationToken);
}

std::shared_ptr<EDAMNotebook> EDAMNoteStoreClient::recv_getDefaultNotebook() { return receive(kGetDefaultNotebook); }

std::shared_ptr<EDAMNotebook> EDAMNoteStoreClient::createNotebook(const QString &authenticationToken,
                                                                  std::shared_ptr<EDAMNotebook> notebook)
{
    // The pointer was taken by value, so the record has an owner in this method until the reply is
    // read, even if the caller drops its own. send_ takes a reference and adds no further owner.
    send_createNotebook(authenticationToken, notebook);
    return recv_createNotebook();
}

void EDAMNoteStoreClient::send_createNotebook(const QString &authenticationToken, const std::shared_ptr<EDAMNotebook> &notebook)
{
    send(kCreateNotebook, authenticationToken, notebook);
}

// Answers a separate record. The notebook passed in is out of reach here and does not pick up what
// the service filled in, so go on with the returned one.
std::shared_ptr<EDAMNotebook> EDAMNoteStoreClient::recv_createNotebook() { return receive(kCreateNotebook); }

int32_t EDAMNoteStoreClient::updateNotebook(const QString &authenticationToken, std::shared_ptr<EDAMNotebook> notebook)
{
    send_updateNotebook(authenticationToken, notebook);
    // Answers a number and not the notebook; a caller that needs the stored form fetches it with
    // getNotebook().
    return recv_updateNotebook();
}

void EDAMNoteStoreClient::send_updateNotebook(const QString &authenticationToken, const std::shared_ptr<EDAMNotebook> &notebook)
{
    send(kUpdateNotebook, authenticationToken, notebook);
}

int32_t EDAMNoteStoreClient::recv_updateNotebook() { return receive(kUpdateNotebook); }

int32_t EDAMNoteStoreClient::expungeNotebook(const QString &authenticationToken, const QString &guid)
{
    send_expungeNotebook(authenticationToken, guid);
    return recv_expungeNotebook();
}

void EDAMNoteStoreClient::send_expungeNotebook(const QString &authenticationToken, const QString &guid)
{
    send(kExpungeNotebook, authenticationToken, guid);
}

// No value of the number stands for an error, not even zero or a negative one: failures leave as
// exceptions.
int32_t EDAMNoteStoreClient::recv_expungeNotebook() { return receive(kExpungeNotebook); }

EDAMTagList EDAMNoteStoreClient::listTags(const QString &authenticationToken)
{
    send_listTags(authenticationToken);
    return recv_listTags();
}

void EDAMNoteStoreClient::send_listTags(const QString &authenticationToken) { send(kListTags, authenticationToken); }

// Differs from recv_listTagsByNotebook() in the constant alone. A Thrift reply carries the name of
// its method, so the recv_ called has to be the partner of the send_ before it.
EDAMTagList EDAMNoteStoreClient::recv_listTags() { return receive(kListTags); }

EDAMTagList EDAMNoteStoreClient::listTagsByNotebook(const QString &authenticationToken, const QString &notebookGuid)
{
    send_listTagsByNotebook(authenticationToken, notebookGuid);
    return recv_listTagsByNotebook();
}

void EDAMNoteStoreClient::send_listTagsByNotebook(const QString &authenticationToken, const QString &notebookGuid)
{
    // Token first, notebook second. Both are QStrings, so a reversed pair would compile and send
    // the token as the notebook's guid.
    send(kListTagsByNotebook, authenticationToken, notebookGuid);
}

EDAMTagList EDAMNoteStoreClient::recv_listTagsByNotebook() { return receive(kListTagsByNotebook); }

std::shared_ptr<EDAMTag> EDAMNoteStoreClient::getTag(const QString &authenticationToken, const QString &guid)
{
    send_getTag(authenticationToken, guid);
    // Here a guid that names nothing is a declared failure, so catching EDAMNotFoundException is
    // how a caller learns that a tag is gone.
    return recv_getTag();
}

void EDAMNoteStoreClient::send_getTag(const QString &authenticationToken, const QString &guid)
{
    send(kGetTag, authenticationToken, guid);
}

std::shared_ptr<EDAMTag> EDAMNoteStoreClient::recv_getTag() { return receive(kGetTag); }

std::shared_ptr<EDAMTag> EDAMNoteStoreClient::createTag(const QString &authenticationToken, std::shared_ptr<EDAMTag> tag)
{
    // The name rules of EDAMLimits.h, such as no comma in a tag name, are not tested before
    // sending. A breach comes back as an EDAMUserException from the next line.
    send_createTag(authenticationToken, tag);
    return recv_createTag();
}

void EDAMNoteStoreClient::send_createTag(const QString &authenticationToken, const std::shared_ptr<EDAMTag> &tag)
{
    send(kCreateTag, authenticationToken, tag);
}

std::shared_ptr<EDAMTag> EDAMNoteStoreClient::recv_createTag() { return receive(kCreateTag); }

int32_t EDAMNoteStoreClient::updateTag(const QString &authenticationToken, std::shared_ptr<EDAMTag> tag)
{
    // No guid is passed beside the tag, so whatever identifies the tag to change has to be set in
    // the record itself.
    send_updateTag(authenticationToken, tag);
    return recv_updateTag();
}

void EDAMNoteStoreClient::send_updateTag(const QString &authenticationToken, const std::shared_ptr<EDAMTag> &tag)
{
    send(kUpdateTag, authenticationToken, tag);
}

int32_t EDAMNoteStoreClient::recv_updateTag() { return receive(kUpdateTag); }

void EDAMNoteStoreClient::untagAll(const QString &authenticationToken, const QString &guid)
{
    send_untagAll(authenticationToken, guid);
    // Called although there is no value to return: it takes the reply off the connection, and it
    // is where a declared failure is thrown. Without it the next operation would meet this reply
    // in place of its own.
    recv_untagAll();
}

void EDAMNoteStoreClient::send_untagAll(const QString &authenticationToken, const QString &guid)
{
    send(kUntagAll, authenticationToken, guid);
}

// With no success value to look at, a normal return is the only sign that the operation worked.
void EDAMNoteStoreClient::recv_untagAll() { receive(kUntagAll); }

int32_t EDAMNoteStoreClient::expungeTag(const QString &authenticationToken, const QString &guid)
{
    send_expungeTag(authenticationToken, guid);
    return recv_expungeTag();
}

void EDAMNoteStoreClient::send_expungeTag(const QString &authenticationToken, const QString &guid)
{
    // untagAll is sent the same two values, so the constant is all that separates the two
    // requests. A body copied from one to the other must have its constant changed in both send_
    // and recv_.
    send(kExpungeTag, authenticationToken, guid);
}

int32_t EDAMNoteStoreClient::recv_expungeTag() { return receive(kExpungeTag); }

EDAMSavedSearchList EDAMNoteStoreClient::listSearches(const QString &authenticationToken)
{
    send_listSearches(authenticationToken);
    // Listing declares only user and system failures; a handler for EDAMNotFoundException is
    // needed for reading, updating or expunging one search.
    return recv_listSearches();
}

void EDAMNoteStoreClient::send_listSearches(const QString &authenticationToken) { send(kListSearches, authenticationToken); }

EDAMSavedSearchList EDAMNoteStoreClient::recv_listSearches() { return receive(kListSearches); }

std::shared_ptr<EDAMSavedSearch> EDAMNoteStoreClient::getSearch(const QString &authenticationToken, const QString &guid)
{
    send_getSearch(authenticationToken, guid);
    // The answer is a record of its own on each call; two calls with one guid give two objects,
    // and changing one does not change the other or the service's copy.
    return recv_getSearch();
}

void EDAMNoteStoreClient::send_getSearch(const QString &authenticationToken, const QString &guid)
{
    send(kGetSearch, authenticationToken, guid);
}

std::shared_ptr<EDAMSavedSearch> EDAMNoteStoreClient::recv_getSearch() { return receive(kGetSearch); }

std::shared_ptr<EDAMSavedSearch> EDAMNoteStoreClient::createSearch(const QString &authenticationToken,
                                                                   std::shared_ptr<EDAMSavedSearch> search)
{
    // The record is still shared with the caller at this point, so no other thread may change it
    // while the request is being written.
    send_createSearch(authenticationToken, search);
    return recv_createSearch();
}

void EDAMNoteStoreClient::send_createSearch(const QString &authenticationToken, const std::shared_ptr<EDAMSavedSearch> &search)
{
    send(kCreateSearch, authenticationToken, search);
}

std::shared_ptr<EDAMSavedSearch> EDAMNoteStoreClient::recv_createSearch() { return receive(kCreateSearch); }

int32_t EDAMNoteStoreClient::updateSearch(const QString &authenticationToken, std::shared_ptr<EDAMSavedSearch> search)
{
    send_updateSearch(authenticationToken, search);
    // The answered number is not written into the search; a caller that keeps the record has to
    // store the number itself.
    return recv_updateSearch();
}

void EDAMNoteStoreClient::send_updateSearch(const QString &authenticationToken, const std::shared_ptr<EDAMSavedSearch> &search)
{
    send(kUpdateSearch, authenticationToken, search);
}

int32_t EDAMNoteStoreClient::recv_updateSearch() { return receive(kUpdateSearch); }

int32_t EDAMNoteStoreClient::expungeSearch(const QString &authenticationToken, const QString &guid)
{
    send_expungeSearch(authenticationToken, guid);
    // Nothing held by the caller is touched: records fetched earlier with this guid stay as they
    // are and have to be dropped by their owner.
    return recv_expungeSearch();
}

void EDAMNoteStoreClient::send_expungeSearch(const QString &authenticationToken, const QString &guid)
{
    send(kExpungeSearch, authenticationToken, guid);
}

int32_t EDAMNoteStoreClient::recv_expungeSearch() { return receive(kExpungeSearch); }

std::shared_ptr<EDAMNoteList> EDAMNoteStoreClient::findNotes(const QString &authenticationToken,
                                                             std::shared_ptr<EDAMNoteFilter> filter, int32_t offset,
                                                             int32_t maxNotes)
{
    // No position is kept between calls. For the next page the caller passes the same filter with
    // a larger offset: with maxNotes 50 and full pages, that is 0, then 50, then 100.
    send_findNotes(authenticationToken, filter, offset, maxNotes);
    return recv_findNotes();
}

void EDAMNoteStoreClient::send_findNotes(const QString &authenticationToken, const std::shared_ptr<EDAMNoteFilter> &filter,
                                         int32_t offset, int32_t maxNotes)
{
    // Filter, start, size. The last two have one type, so their order here has to be kept; a null
    // filter goes out as not given.
    send(kFindNotes, authenticationToken, filter, offset, maxNotes);
}

std::shared_ptr<EDAMNoteList> EDAMNoteStoreClient::recv_findNotes() { return receive(kFindNotes); }

std::shared_ptr<EDAMNoteCollectionCounts>
EDAMNoteStoreClient::findNoteCounts(const QString &authenticationToken, std::shared_ptr<EDAMNoteFilter> filter, bool withTrash)
{
    // Takes the same filter type as findNotes(), so one filter object can serve both, first for
    // the counts and then for the pages.
    send_findNoteCounts(authenticationToken, filter, withTrash);
    return recv_findNoteCounts();
}

void EDAMNoteStoreClient::send_findNoteCounts(const QString &authenticationToken, const std::shared_ptr<EDAMNoteFilter> &filter,
                                              bool withTrash)
{
    send(kFindNoteCounts, authenticationToken, filter, withTrash);
}

std::shared_ptr<EDAMNoteCollectionCounts> EDAMNoteStoreClient::recv_findNoteCounts() { return receive(kFindNoteCounts); }

std::shared_ptr<EDAMNote> EDAMNoteStoreClient::getNote(const QString &authenticationToken, const QString &guid, bool withContent,
                                                       bool withResourcesData, bool withResourcesRecognition,
                                                       bool withResourcesAlternateData)
{
    // Four flags of one type in a row: content, resource data, recognition, alternate data. For a
    // guid g, getNote(token, g, true, false, false, false) asks for the text and leaves out those
    // three resource parts.
    send_getNote(authenticationToken, guid, withContent, withResourcesData, withResourcesRecognition, withResourcesAlternateData);
    return recv_getNote();
}

void EDAMNoteStoreClient::send_getNote(const QString &authenticationToken, const QString &guid, bool withContent,
                                       bool withResourcesData, bool withResourcesRecognition, bool withResourcesAlternateData)
{
    // Keep this order when adding or moving a flag: the compiler cannot tell one bool from
    // another, and the service would answer with the wrong parts.
    send(kGetNote, authenticationToken, guid, withContent, withResourcesData, withResourcesRecognition,
         withResourcesAlternateData);
}

// The reply is read without knowledge of the flags. The caller must remember which it left false
// before taking a missing part for one the note does not have.
std::shared_ptr<EDAMNote> EDAMNoteStoreClient::recv_getNote() { return receive(kGetNote); }

QString EDAMNoteStoreClient::getNoteContent(const QString &authenticationToken, const QString &guid)
{
    // Asks for the text alone; getNote() with only withContent set brings the rest of the note
    // record with it.
    send_getNoteContent(authenticationToken, guid);
    return recv_getNoteContent();
}

void EDAMNoteStoreClient::send_getNoteContent(const QString &authenticationToken, const QString &guid)
{
    send(kGetNoteContent, authenticationToken, guid);
}

// The result's text is optional: a reply without one becomes a null QString, and a text that is
// present passes unchanged. Callers can therefore test isNull(), which isEmpty() cannot replace
// because it is also true for an empty text.
QString EDAMNoteStoreClient::recv_getNoteContent() { return receive(kGetNoteContent).value_or(QString()); }

QString EDAMNoteStoreClient::getNoteSearchText(const QString &authenticationToken, const QString &guid)
{
    send_getNoteSearchText(authenticationToken, guid);
    return recv_getNoteSearchText();
}

void EDAMNoteStoreClient::send_getNoteSearchText(const QString &authenticationToken, const QString &guid)
{
    send(kGetNoteSearchText, authenticationToken, guid);
}

// As with the content, an absent text becomes a null QString and raises no error.
QString EDAMNoteStoreClient::recv_getNoteSearchText() { return receive(kGetNoteSearchText).value_or(QString()); }

EDAMTagNames EDAMNoteStoreClient::getNoteTagNames(const QString &authenticationToken, const QString &guid)
{
    send_getNoteTagNames(authenticationToken, guid);
    // Names only; the tag records come from getTag() or one of the tag lists.
    return recv_getNoteTagNames();
}

void EDAMNoteStoreClient::send_getNoteTagNames(const QString &authenticationToken, const QString &guid)
{
    send(kGetNoteTagNames, authenticationToken, guid);
}

// No value_or() as for the two texts above: the list is already held by a pointer, which can
// itself be null.
EDAMTagNames EDAMNoteStoreClient::recv_getNoteTagNames() { return receive(kGetNoteTagNames); }

std::shared_ptr<EDAMNote> EDAMNoteStoreClient::createNote(const QString &authenticationToken, std::shared_ptr<EDAMNote> note)
{
    send_createNote(authenticationToken, note);
    // A transport failure thrown here does not show whether the service had already acted on the
    // request. Sending the same note again may store it twice, so a caller that retries has to
    // look first.
    return recv_createNote();
}

void EDAMNoteStoreClient::send_createNote(const QString &authenticationToken, const std::shared_ptr<EDAMNote> &note)
{
    send(kCreateNote, authenticationToken, note);
}

std::shared_ptr<EDAMNote> EDAMNoteStoreClient::recv_createNote() { return receive(kCreateNote); }

std::shared_ptr<EDAMNote> EDAMNoteStoreClient::updateNote(const QString &authenticationToken, std::shared_ptr<EDAMNote> note)
{
    send_updateNote(authenticationToken, note);
    // Answers a note record, where updating a notebook, tag, search or resource answers a number.
    return recv_updateNote();
}

void EDAMNoteStoreClient::send_updateNote(const QString &authenticationToken, const std::shared_ptr<EDAMNote> &note)
{
    send(kUpdateNote, authenticationToken, note);
}

std::shared_ptr<EDAMNote> EDAMNoteStoreClient::recv_updateNote() { return receive(kUpdateNote); }

int32_t EDAMNoteStoreClient::deleteNote(const QString &authenticationToken, const QString &guid)
{
    send_deleteNote(authenticationToken, guid);
    // A number is all that comes back; the caller's own note record, if it has one, is not marked
    // as deleted.
    return recv_deleteNote();
}

void EDAMNoteStoreClient::send_deleteNote(const QString &authenticationToken, const QString &guid)
{
    send(kDeleteNote, authenticationToken, guid);
}

int32_t EDAMNoteStoreClient::recv_deleteNote() { return receive(kDeleteNote); }

int32_t EDAMNoteStoreClient::expungeNote(const QString &authenticationToken, const QString &guid)
{
    // One guid for each round trip. For many notes expungeNotes() sends the whole list in a single
    // request.
    send_expungeNote(authenticationToken, guid);
    return recv_expungeNote();
}

void EDAMNoteStoreClient::send_expungeNote(const QString &authenticationToken, const QString &guid)
{
    send(kExpungeNote, authenticationToken, guid);
}

int32_t EDAMNoteStoreClient::recv_expungeNote() { return receive(kExpungeNote); }

int32_t EDAMNoteStoreClient::expungeNotes(const QString &authenticationToken, EDAMGuidList noteGuids)
{
    // Neither a null list nor an empty one is stopped here, so a caller with nothing to remove
    // should skip the call and save the round trip.
    send_expungeNotes(authenticationToken, noteGuids);
    return recv_expungeNotes();
}

void EDAMNoteStoreClient::send_expungeNotes(const QString &authenticationToken, const EDAMGuidList &noteGuids)
{
    send(kExpungeNotes, authenticationToken, noteGuids);
}

// One number answers for the whole list, not one for each guid.
int32_t EDAMNoteStoreClient::recv_expungeNotes() { return receive(kExpungeNotes); }

int32_t EDAMNoteStoreClient::expungeInactiveNotes(const QString &authenticationToken)
{
    // No guid or filter narrows the request, so which notes count as inactive is decided wholly by
    // the service.
    send_expungeInactiveNotes(authenticationToken);
    return recv_expungeInactiveNotes();
}

void EDAMNoteStoreClient::send_expungeInactiveNotes(const QString &authenticationToken)
{
    send(kExpungeInactiveNotes, authenticationToken);
}

int32_t EDAMNoteStoreClient::recv_expungeInactiveNotes() { return receive(kExpungeInactiveNotes); }

std::shared_ptr<EDAMNote> EDAMNoteStoreClient::copyNote(const QString &authenticationToken, const QString &noteGuid, const QString &toNotebookGuid)
{
    // Source note first, target notebook second. Both are guids of the same form, so a swapped
    // pair would get past the compiler and would match EDAM_GUID_REGEX too.
    send_copyNote(authenticationToken, noteGuid, toNotebookGuid);
    return recv_copyNote();
}

void EDAMNoteStoreClient::send_copyNote(const QString &authenticationToken, const QString &noteGuid, const QString &toNotebookGuid)
{
    send(kCopyNote, authenticationToken, noteGuid, toNotebookGuid);
}

std::shared_ptr<EDAMNote> EDAMNoteStoreClient::recv_copyNote() { return receive(kCopyNote); }

EDAMNoteVersionList EDAMNoteStoreClient::listNoteVersions(const QString &authenticationToken, const QString &noteGuid)
{
    // Answers version ids and not notes; the contents of one version take a second call,
    // getNoteVersion().
    send_listNoteVersions(authenticationToken, noteGuid);
    return recv_listNoteVersions();
}

void EDAMNoteStoreClient::send_listNoteVersions(const QString &authenticationToken, const QString &noteGuid)
{
    send(kListNoteVersions, authenticationToken, noteGuid);
}

EDAMNoteVersionList EDAMNoteStoreClient::recv_listNoteVersions() { return receive(kListNoteVersions); }

std::shared_ptr<EDAMNote> EDAMNoteStoreClient::getNoteVersion(const QString &authenticationToken, const QString &noteGuid, int32_t updateSequenceNum, bool withResourcesData, bool withResourcesRecognition, bool withResourcesAlternateData)
{
    // The version number stands where getNote() has withContent. A bool left there from a copied
    // call would convert to 1 or 0 and ask for that version without a compiler error.
    send_getNoteVersion(authenticationToken, noteGuid, updateSequenceNum, withResourcesData, withResourcesRecognition, withResourcesAlternateData);
    return recv_getNoteVersion();
}

void EDAMNoteStoreClient::send_getNoteVersion(const QString &authenticationToken, const QString &noteGuid, int32_t updateSequenceNum, bool withResourcesData, bool withResourcesRecognition, bool withResourcesAlternateData)
{
    // There is no flag for the content here, so only the three resource parts can be left out.
    send(kGetNoteVersion, authenticationToken, noteGuid, updateSequenceNum, withResourcesData, withResourcesRecognition, withResourcesAlternateData);
}

std::shared_ptr<EDAMNote> EDAMNoteStoreClient::recv_getNoteVersion() { return receive(kGetNoteVersion); }

std::shared_ptr<EDAMResource> EDAMNoteStoreClient::getResource(const QString &authenticationToken, const QString &guid, bool withData, bool withRecognition, bool withAttributes, bool withAlternateData)
{
    // withAttributes comes third, between recognition and alternate data. The flags of getNote()
    // and getResourceByHash() have nothing in that place, so do not carry their order over.
    send_getResource(authenticationToken, guid, withData, withRecognition, withAttributes, withAlternateData);
    return recv_getResource();
}

void EDAMNoteStoreClient::send_getResource(const QString &authenticationToken, const QString &guid, bool withData, bool withRecognition, bool withAttributes, bool withAlternateData)
{
    send(kGetResource, authenticationToken, guid, withData, withRecognition, withAttributes, withAlternateData);
}

std::shared_ptr<EDAMResource> EDAMNoteStoreClient::recv_getResource() { return receive(kGetResource); }

int32_t EDAMNoteStoreClient::updateResource(const QString &authenticationToken, std::shared_ptr<EDAMResource> resource)
{
    send_updateResource(authenticationToken, resource);
    // Answers a number; to see the resource as stored, fetch it with getResource().
    return recv_updateResource();
}

void EDAMNoteStoreClient::send_updateResource(const QString &authenticationToken, const std::shared_ptr<EDAMResource> &resource)
{
    send(kUpdateResource, authenticationToken, resource);
}

int32_t EDAMNoteStoreClient::recv_updateResource() { return receive(kUpdateResource); }

EDAMByteValue EDAMNoteStoreClient::getResourceData(const QString &authenticationToken, const QString &guid)
{
    send_getResourceData(authenticationToken, guid);
    // The bytes come back in one piece in memory. There is no offset or length to pass, so a large
    // resource needs room for all of it at once.
    return recv_getResourceData();
}

void EDAMNoteStoreClient::send_getResourceData(const QString &authenticationToken, const QString &guid)
{
    send(kGetResourceData, authenticationToken, guid);
}

// The optional is passed through as it is and not flattened as for texts: without a value the
// reply held no bytes, while a value of length zero is data that is empty. Test it before reading.
EDAMByteValue EDAMNoteStoreClient::recv_getResourceData() { return receive(kGetResourceData); }

std::shared_ptr<EDAMResource> EDAMNoteStoreClient::getResourceByHash(const QString &authenticationToken, const QString &noteGuid, const QByteArray &contentHash, bool withData, bool withRecognition, bool withAlternateData)
{
    // Finds the resource by its note and its hash, so no resource guid is needed. There are three
    // flags here, as attributes have none.
    send_getResourceByHash(authenticationToken, noteGuid, contentHash, withData, withRecognition, withAlternateData);
    return recv_getResourceByHash();
}

void EDAMNoteStoreClient::send_getResourceByHash(const QString &authenticationToken, const QString &noteGuid, const QByteArray &contentHash, bool withData, bool withRecognition, bool withAlternateData)
{
    // The hash goes out as raw bytes and not as hexadecimal text. One held as 32 hex digits has to
    // be turned into its 16 bytes first, for instance with QByteArray::fromHex().
    send(kGetResourceByHash, authenticationToken, noteGuid, contentHash, withData, withRecognition, withAlternateData);
}

std::shared_ptr<EDAMResource> EDAMNoteStoreClient::recv_getResourceByHash() { return receive(kGetResourceByHash); }

EDAMByteValue EDAMNoteStoreClient::getResourceRecognition(const QString &authenticationToken, const QString &guid)
{
    send_getResourceRecognition(authenticationToken, guid);
    return recv_getResourceRecognition();
}

void EDAMNoteStoreClient::send_getResourceRecognition(const QString &authenticationToken, const QString &guid)
{
    // Data, recognition and alternate data are all asked for with a token and a guid and answered
    // as bytes, so the constant is the only thing that says which bytes are wanted.
    send(kGetResourceRecognition, authenticationToken, guid);
}

EDAMByteValue EDAMNoteStoreClient::recv_getResourceRecognition() { return receive(kGetResourceRecognition); }

EDAMByteValue EDAMNoteStoreClient::getResourceAlternateData(const QString &authenticationToken, const QString &guid)
{
    send_getResourceAlternateData(authenticationToken, guid);
    // An optional without a value is the answer for a resource whose reply held no such data; a
    // guid that names nothing is thrown as a failure instead.
    return recv_getResourceAlternateData();
}

void EDAMNoteStoreClient::send_getResourceAlternateData(const QString &authenticationToken, const QString &guid)
{
    send(kGetResourceAlternateData, authenticationToken, guid);
}

EDAMByteValue EDAMNoteStoreClient::recv_getResourceAlternateData() { return receive(kGetResourceAlternateData); }

std::shared_ptr<EDAMResourceAttributes> EDAMNoteStoreClient::getResourceAttributes(const QString &authenticationToken, const QString &guid)
{
    send_getResourceAttributes(authenticationToken, guid);
    return recv_getResourceAttributes();
}

void EDAMNoteStoreClient::send_getResourceAttributes(const QString &authenticationToken, const QString &guid)
{
    send(kGetResourceAttributes, authenticationToken, guid);
}

// A record, not bytes, so a null pointer takes the part that an optional without a value has in
// the three calls before.
std::shared_ptr<EDAMResourceAttributes> EDAMNoteStoreClient::recv_getResourceAttributes() { return receive(kGetResourceAttributes); }

int64_t EDAMNoteStoreClient::getAccountSize(const QString &authenticationToken)
{
    send_getAccountSize(authenticationToken);
    return recv_getAccountSize();
}

void EDAMNoteStoreClient::send_getAccountSize(const QString &authenticationToken)
{
    send(kGetAccountSize, authenticationToken);
}

// Kept in 64 bits from the reply to the caller; storing it in an int32_t would lose sizes above
// 2147483647.
int64_t EDAMNoteStoreClient::recv_getAccountSize() { return receive(kGetAccountSize); }

EDAMAdList EDAMNoteStoreClient::getAds(const QString &authenticationToken, std::shared_ptr<EDAMAdParameters> adParameters)
{
    send_getAds(authenticationToken, adParameters);
    // Both the list and its entries are pointers; test the list before looping over it.
    return recv_getAds();
}

void EDAMNoteStoreClient::send_getAds(const QString &authenticationToken, const std::shared_ptr<EDAMAdParameters> &adParameters)
{
    send(kGetAds, authenticationToken, adParameters);
}

EDAMAdList EDAMNoteStoreClient::recv_getAds() { return receive(kGetAds); }

std::shared_ptr<EDAMAd> EDAMNoteStoreClient::getRandomAd(const QString &authenticationToken, std::shared_ptr<EDAMAdParameters> adParameters)
{
    send_getRandomAd(authenticationToken, adParameters);
    // Takes the parameters of getAds() but answers a single record, so the test for no
    // advertisement is a null pointer and not an empty list.
    return recv_getRandomAd();
}

void EDAMNoteStoreClient::send_getRandomAd(const QString &authenticationToken, const std::shared_ptr<EDAMAdParameters> &adParameters)
{
    send(kGetRandomAd, authenticationToken, adParameters);
}

std::shared_ptr<EDAMAd> EDAMNoteStoreClient::recv_getRandomAd() { return receive(kGetRandomAd); }

std::shared_ptr<EDAMNotebook> EDAMNoteStoreClient::getPublicNotebook(int32_t userId, const QString &publicUri)
{
    // The one operation here that carries no token, so it can be used before the caller has one.
    // The notebook is named by the owner's number and a URI.
    send_getPublicNotebook(userId, publicUri);
    return recv_getPublicNotebook();
}

void EDAMNoteStoreClient::send_getPublicNotebook(int32_t userId, const QString &publicUri)
{
    send(kGetPublicNotebook, userId, publicUri);
}

// This result declares no user failure; a caller that handles not-found and system failures has
// covered all it declares.
std::shared_ptr<EDAMNotebook> EDAMNoteStoreClient::recv_getPublicNotebook() { return receive(kGetPublicNotebook); }

std::shared_ptr<EDAMSharedNotebook> EDAMNoteStoreClient::createSharedNotebook(const QString &authenticationToken, std::shared_ptr<EDAMSharedNotebook> sharedNotebook)
{
    send_createSharedNotebook(authenticationToken, sharedNotebook);
    // The answer is a new record, and the one passed in stays as the caller built it.
    return recv_createSharedNotebook();
}

void EDAMNoteStoreClient::send_createSharedNotebook(const QString &authenticationToken, const std::shared_ptr<EDAMSharedNotebook> &sharedNotebook)
{
    send(kCreateSharedNotebook, authenticationToken, sharedNotebook);
}

std::shared_ptr<EDAMSharedNotebook> EDAMNoteStoreClient::recv_createSharedNotebook() { return receive(kCreateSharedNotebook); }

EDAMSharedNotebookList EDAMNoteStoreClient::listSharedNotebooks(const QString &authenticationToken)
{
    send_listSharedNotebooks(authenticationToken);
    // Takes only a token, yet it can end in a not-found failure, which listNotebooks() does not
    // declare.
    return recv_listSharedNotebooks();
}

void EDAMNoteStoreClient::send_listSharedNotebooks(const QString &authenticationToken)
{
    send(kListSharedNotebooks, authenticationToken);
}

EDAMSharedNotebookList EDAMNoteStoreClient::recv_listSharedNotebooks() { return receive(kListSharedNotebooks); }

int32_t EDAMNoteStoreClient::expungeSharedNotebooks(const QString &authenticationToken, EDAMSharedNotebookIds sharedNotebookIds)
{
    send_expungeSharedNotebooks(authenticationToken, sharedNotebookIds);
    return recv_expungeSharedNotebooks();
}

void EDAMNoteStoreClient::send_expungeSharedNotebooks(const QString &authenticationToken, const EDAMSharedNotebookIds &sharedNotebookIds)
{
    // These ids are 64-bit numbers, whereas expungeNotes() takes guid texts; the list types
    // differ, so the compiler catches a mix-up.
    send(kExpungeSharedNotebooks, authenticationToken, sharedNotebookIds);
}

int32_t EDAMNoteStoreClient::recv_expungeSharedNotebooks() { return receive(kExpungeSharedNotebooks); }

std::shared_ptr<EDAMLinkedNotebook> EDAMNoteStoreClient::createLinkedNotebook(const QString &authenticationToken, std::shared_ptr<EDAMLinkedNotebook> linkedNotebook)
{
    send_createLinkedNotebook(authenticationToken, linkedNotebook);
    // The caller's record is not updated from the reply; keep the returned one for a later
    // updateLinkedNotebook().
    return recv_createLinkedNotebook();
}

void EDAMNoteStoreClient::send_createLinkedNotebook(const QString &authenticationToken, const std::shared_ptr<EDAMLinkedNotebook> &linkedNotebook)
{
    send(kCreateLinkedNotebook, authenticationToken, linkedNotebook);
}

std::shared_ptr<EDAMLinkedNotebook> EDAMNoteStoreClient::recv_createLinkedNotebook() { return receive(kCreateLinkedNotebook); }

std::shared_ptr<EDAMLinkedNotebook> EDAMNoteStoreClient::updateLinkedNotebook(const QString &authenticationToken, std::shared_ptr<EDAMLinkedNotebook> linkedNotebook)
{
    send_updateLinkedNotebook(authenticationToken, linkedNotebook);
    // Like updateNote(), this answers a record where most updates answer a number.
    return recv_updateLinkedNotebook();
}

void EDAMNoteStoreClient::send_updateLinkedNotebook(const QString &authenticationToken, const std::shared_ptr<EDAMLinkedNotebook> &linkedNotebook)
{
    send(kUpdateLinkedNotebook, authenticationToken, linkedNotebook);
}

std::shared_ptr<EDAMLinkedNotebook> EDAMNoteStoreClient::recv_updateLinkedNotebook() { return receive(kUpdateLinkedNotebook); }

EDAMLinkedNotebookList EDAMNoteStoreClient::listLinkedNotebooks(const QString &authenticationToken)
{
    send_listLinkedNotebooks(authenticationToken);
    // Linked and shared notebooks are different record types with their own lists; this call
    // brings none of the shared ones.
    return recv_listLinkedNotebooks();
}

void EDAMNoteStoreClient::send_listLinkedNotebooks(const QString &authenticationToken)
{
    send(kListLinkedNotebooks, authenticationToken);
}

EDAMLinkedNotebookList EDAMNoteStoreClient::recv_listLinkedNotebooks() { return receive(kListLinkedNotebooks); }

int32_t EDAMNoteStoreClient::expungeLinkedNotebook(const QString &authenticationToken, int64_t linkedNotebookId)
{
    send_expungeLinkedNotebook(authenticationToken, linkedNotebookId);
    return recv_expungeLinkedNotebook();
}

void EDAMNoteStoreClient::send_expungeLinkedNotebook(const QString &authenticationToken, int64_t linkedNotebookId)
{
    // Named by its 64-bit number, not by a guid. An int32_t passed here widens without loss, but
    // an id stored in one earlier may already have been cut.
    send(kExpungeLinkedNotebook, authenticationToken, linkedNotebookId);
}

int32_t EDAMNoteStoreClient::recv_expungeLinkedNotebook() { return receive(kExpungeLinkedNotebook); }

std::shared_ptr<EDAMAuthenticationResult> EDAMNoteStoreClient::authenticateToSharedNotebook(const QString &shareKey, const QString &authenticationToken)
{
    // The share key comes first and the token second, unlike the other operations that take a
    // token. Both are QStrings, so the usual order would compile and send each in the other's
    // place.
    send_authenticateToSharedNotebook(shareKey, authenticationToken);
    return recv_authenticateToSharedNotebook();
}

void EDAMNoteStoreClient::send_authenticateToSharedNotebook(const QString &shareKey, const QString &authenticationToken)
{
    send(kAuthenticateToSharedNotebook, shareKey, authenticationToken);
}

// Nothing from the answer is kept for later calls here: each operation uses the token it is given,
// so the caller has to take what it needs out of this record.
std::shared_ptr<EDAMAuthenticationResult> EDAMNoteStoreClient::recv_authenticateToSharedNotebook() { return receive(kAuthenticateToSharedNotebook); }

std::shared_ptr<EDAMSharedNotebook> EDAMNoteStoreClient::getSharedNotebookByAuth(const QString &authenticationToken)
{
    // With the token as the only input, the service can find the shared notebook through nothing
    // else, so pass the token that belongs to that share.
    send_getSharedNotebookByAuth(authenticationToken);
    return recv_getSharedNotebookByAuth();
}

void EDAMNoteStoreClient::send_getSharedNotebookByAuth(const QString &authenticationToken)
{
    send(kGetSharedNotebookByAuth, authenticationToken);
}

std::shared_ptr<EDAMSharedNotebook> EDAMNoteStoreClient::recv_getSharedNotebookByAuth() { return receive(kGetSharedNotebookByAuth); }

void EDAMNoteStoreClient::emailNote(const QString &authenticationToken, std::shared_ptr<EDAMNoteEmailParameters> parameters)
{
    send_emailNote(authenticationToken, parameters);
    // If the connection fails here, the mail may already have gone out, so repeating the call can
    // send it twice.
    recv_emailNote();
}

void EDAMNoteStoreClient::send_emailNote(const QString &authenticationToken,
                                         const std::shared_ptr<EDAMNoteEmailParameters> &parameters)
{
    send(kEmailNote, authenticationToken, parameters);
}

// The call has to stay although nothing is returned: it reads this operation's reply, and a user,
// not-found or system failure in it is thrown from here.
void EDAMNoteStoreClient::recv_emailNote() { receive(kEmailNote); }
