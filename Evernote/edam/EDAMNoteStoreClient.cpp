#include "EDAMNoteStoreClient.h"

EDAMNoteStore::~EDAMNoteStore() = default;

namespace {

// The note store's operations: name, argument record, result record.
const EDAMCall<EDAMgetSyncState_args, EDAMGetSyncState_result> kGetSyncState{"getSyncState"};
const EDAMCall<EDAMgetSyncChunk_args, EDAMGetSyncChunk_result> kGetSyncChunk{"getSyncChunk"};
const EDAMCall<EDAMlistNotebooks_args, EDAMListNotebooks_result> kListNotebooks{"listNotebooks"};
const EDAMCall<EDAMgetNotebook_args, EDAMGetNotebook_result> kGetNotebook{"getNotebook"};
const EDAMCall<EDAMgetDefaultNotebook_args, EDAMGetDefaultNotebook_result> kGetDefaultNotebook{"getDefaultNotebook"};
const EDAMCall<EDAMcreateNotebook_args, EDAMCreateNotebook_result> kCreateNotebook{"createNotebook"};
const EDAMCall<EDAMupdateNotebook_args, EDAMUpdateNotebook_result> kUpdateNotebook{"updateNotebook"};
const EDAMCall<EDAMexpungeNotebook_args, EDAMExpungeNotebook_result> kExpungeNotebook{"expungeNotebook"};
const EDAMCall<EDAMlistTags_args, EDAMListTags_result> kListTags{"listTags"};
const EDAMCall<EDAMlistTagsByNotebook_args, EDAMListTagsByNotebook_result> kListTagsByNotebook{"listTagsByNotebook"};
const EDAMCall<EDAMgetTag_args, EDAMGetTag_result> kGetTag{"getTag"};
const EDAMCall<EDAMcreateTag_args, EDAMCreateTag_result> kCreateTag{"createTag"};
const EDAMCall<EDAMupdateTag_args, EDAMUpdateTag_result> kUpdateTag{"updateTag"};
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
const EDAMCall<EDAMgetNoteContent_args, EDAMGetNoteContent_result> kGetNoteContent{"getNoteContent"};
const EDAMCall<EDAMgetNoteSearchText_args, EDAMGetNoteSearchText_result> kGetNoteSearchText{"getNoteSearchText"};
const EDAMCall<EDAMgetNoteTagNames_args, EDAMGetNoteTagNames_result> kGetNoteTagNames{"getNoteTagNames"};
const EDAMCall<EDAMcreateNote_args, EDAMCreateNote_result> kCreateNote{"createNote"};
const EDAMCall<EDAMemailNote_args, EDAMEmailNote_result> kEmailNote{"emailNote"};

} // namespace

std::shared_ptr<EDAMSyncState> EDAMNoteStoreClient::getSyncState(const QString &authenticationToken)
{
    send_getSyncState(authenticationToken);
    return recv_getSyncState();
}

void EDAMNoteStoreClient::send_getSyncState(const QString &authenticationToken) { send(kGetSyncState, authenticationToken); }

std::shared_ptr<EDAMSyncState> EDAMNoteStoreClient::recv_getSyncState() { return receive(kGetSyncState); }

std::shared_ptr<EDAMSyncChunk> EDAMNoteStoreClient::getSyncChunk(const QString &authenticationToken, int32_t afterUSN,
                                                                 int32_t maxEntries, bool fullSyncOnly)
{
    send_getSyncChunk(authenticationToken, afterUSN, maxEntries, fullSyncOnly);
    return recv_getSyncChunk();
}

void EDAMNoteStoreClient::send_getSyncChunk(const QString &authenticationToken, int32_t afterUSN, int32_t maxEntries,
                                            bool fullSyncOnly)
{
    send(kGetSyncChunk, authenticationToken, afterUSN, maxEntries, fullSyncOnly);
}

std::shared_ptr<EDAMSyncChunk> EDAMNoteStoreClient::recv_getSyncChunk() { return receive(kGetSyncChunk); }

EDAMNotebookList EDAMNoteStoreClient::listNotebooks(const QString &authenticationToken)
{
    send_listNotebooks(authenticationToken);
    return recv_listNotebooks();
}

void EDAMNoteStoreClient::send_listNotebooks(const QString &authenticationToken) { send(kListNotebooks, authenticationToken); }

EDAMNotebookList EDAMNoteStoreClient::recv_listNotebooks() { return receive(kListNotebooks); }

std::shared_ptr<EDAMNotebook> EDAMNoteStoreClient::getNotebook(const QString &authenticationToken, const QString &guid)
{
    send_getNotebook(authenticationToken, guid);
    return recv_getNotebook();
}

void EDAMNoteStoreClient::send_getNotebook(const QString &authenticationToken, const QString &guid)
{
    send(kGetNotebook, authenticationToken, guid);
}

std::shared_ptr<EDAMNotebook> EDAMNoteStoreClient::recv_getNotebook() { return receive(kGetNotebook); }

std::shared_ptr<EDAMNotebook> EDAMNoteStoreClient::getDefaultNotebook(const QString &authenticationToken)
{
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
    send_createNotebook(authenticationToken, notebook);
    return recv_createNotebook();
}

void EDAMNoteStoreClient::send_createNotebook(const QString &authenticationToken, const std::shared_ptr<EDAMNotebook> &notebook)
{
    send(kCreateNotebook, authenticationToken, notebook);
}

std::shared_ptr<EDAMNotebook> EDAMNoteStoreClient::recv_createNotebook() { return receive(kCreateNotebook); }

int32_t EDAMNoteStoreClient::updateNotebook(const QString &authenticationToken, std::shared_ptr<EDAMNotebook> notebook)
{
    send_updateNotebook(authenticationToken, notebook);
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

int32_t EDAMNoteStoreClient::recv_expungeNotebook() { return receive(kExpungeNotebook); }

EDAMTagList EDAMNoteStoreClient::listTags(const QString &authenticationToken)
{
    send_listTags(authenticationToken);
    return recv_listTags();
}

void EDAMNoteStoreClient::send_listTags(const QString &authenticationToken) { send(kListTags, authenticationToken); }

EDAMTagList EDAMNoteStoreClient::recv_listTags() { return receive(kListTags); }

EDAMTagList EDAMNoteStoreClient::listTagsByNotebook(const QString &authenticationToken, const QString &notebookGuid)
{
    send_listTagsByNotebook(authenticationToken, notebookGuid);
    return recv_listTagsByNotebook();
}

void EDAMNoteStoreClient::send_listTagsByNotebook(const QString &authenticationToken, const QString &notebookGuid)
{
    send(kListTagsByNotebook, authenticationToken, notebookGuid);
}

EDAMTagList EDAMNoteStoreClient::recv_listTagsByNotebook() { return receive(kListTagsByNotebook); }

std::shared_ptr<EDAMTag> EDAMNoteStoreClient::getTag(const QString &authenticationToken, const QString &guid)
{
    send_getTag(authenticationToken, guid);
    return recv_getTag();
}

void EDAMNoteStoreClient::send_getTag(const QString &authenticationToken, const QString &guid)
{
    send(kGetTag, authenticationToken, guid);
}

std::shared_ptr<EDAMTag> EDAMNoteStoreClient::recv_getTag() { return receive(kGetTag); }

std::shared_ptr<EDAMTag> EDAMNoteStoreClient::createTag(const QString &authenticationToken, std::shared_ptr<EDAMTag> tag)
{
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
    recv_untagAll();
}

void EDAMNoteStoreClient::send_untagAll(const QString &authenticationToken, const QString &guid)
{
    send(kUntagAll, authenticationToken, guid);
}

void EDAMNoteStoreClient::recv_untagAll() { receive(kUntagAll); }

int32_t EDAMNoteStoreClient::expungeTag(const QString &authenticationToken, const QString &guid)
{
    send_expungeTag(authenticationToken, guid);
    return recv_expungeTag();
}

void EDAMNoteStoreClient::send_expungeTag(const QString &authenticationToken, const QString &guid)
{
    send(kExpungeTag, authenticationToken, guid);
}

int32_t EDAMNoteStoreClient::recv_expungeTag() { return receive(kExpungeTag); }

EDAMSavedSearchList EDAMNoteStoreClient::listSearches(const QString &authenticationToken)
{
    send_listSearches(authenticationToken);
    return recv_listSearches();
}

void EDAMNoteStoreClient::send_listSearches(const QString &authenticationToken) { send(kListSearches, authenticationToken); }

EDAMSavedSearchList EDAMNoteStoreClient::recv_listSearches() { return receive(kListSearches); }

std::shared_ptr<EDAMSavedSearch> EDAMNoteStoreClient::getSearch(const QString &authenticationToken, const QString &guid)
{
    send_getSearch(authenticationToken, guid);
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
    send_findNotes(authenticationToken, filter, offset, maxNotes);
    return recv_findNotes();
}

void EDAMNoteStoreClient::send_findNotes(const QString &authenticationToken, const std::shared_ptr<EDAMNoteFilter> &filter,
                                         int32_t offset, int32_t maxNotes)
{
    send(kFindNotes, authenticationToken, filter, offset, maxNotes);
}

std::shared_ptr<EDAMNoteList> EDAMNoteStoreClient::recv_findNotes() { return receive(kFindNotes); }

std::shared_ptr<EDAMNoteCollectionCounts>
EDAMNoteStoreClient::findNoteCounts(const QString &authenticationToken, std::shared_ptr<EDAMNoteFilter> filter, bool withTrash)
{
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
    send_getNote(authenticationToken, guid, withContent, withResourcesData, withResourcesRecognition, withResourcesAlternateData);
    return recv_getNote();
}

void EDAMNoteStoreClient::send_getNote(const QString &authenticationToken, const QString &guid, bool withContent,
                                       bool withResourcesData, bool withResourcesRecognition, bool withResourcesAlternateData)
{
    send(kGetNote, authenticationToken, guid, withContent, withResourcesData, withResourcesRecognition,
         withResourcesAlternateData);
}

std::shared_ptr<EDAMNote> EDAMNoteStoreClient::recv_getNote() { return receive(kGetNote); }

QString EDAMNoteStoreClient::getNoteContent(const QString &authenticationToken, const QString &guid)
{
    send_getNoteContent(authenticationToken, guid);
    return recv_getNoteContent();
}

void EDAMNoteStoreClient::send_getNoteContent(const QString &authenticationToken, const QString &guid)
{
    send(kGetNoteContent, authenticationToken, guid);
}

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

QString EDAMNoteStoreClient::recv_getNoteSearchText() { return receive(kGetNoteSearchText).value_or(QString()); }

EDAMTagNames EDAMNoteStoreClient::getNoteTagNames(const QString &authenticationToken, const QString &guid)
{
    send_getNoteTagNames(authenticationToken, guid);
    return recv_getNoteTagNames();
}

void EDAMNoteStoreClient::send_getNoteTagNames(const QString &authenticationToken, const QString &guid)
{
    send(kGetNoteTagNames, authenticationToken, guid);
}

EDAMTagNames EDAMNoteStoreClient::recv_getNoteTagNames() { return receive(kGetNoteTagNames); }

std::shared_ptr<EDAMNote> EDAMNoteStoreClient::createNote(const QString &authenticationToken, std::shared_ptr<EDAMNote> note)
{
    send_createNote(authenticationToken, note);
    return recv_createNote();
}

void EDAMNoteStoreClient::send_createNote(const QString &authenticationToken, const std::shared_ptr<EDAMNote> &note)
{
    send(kCreateNote, authenticationToken, note);
}

std::shared_ptr<EDAMNote> EDAMNoteStoreClient::recv_createNote() { return receive(kCreateNote); }

void EDAMNoteStoreClient::emailNote(const QString &authenticationToken, std::shared_ptr<EDAMNoteEmailParameters> parameters)
{
    send_emailNote(authenticationToken, parameters);
    recv_emailNote();
}

void EDAMNoteStoreClient::send_emailNote(const QString &authenticationToken,
                                         const std::shared_ptr<EDAMNoteEmailParameters> &parameters)
{
    send(kEmailNote, authenticationToken, parameters);
}

void EDAMNoteStoreClient::recv_emailNote() { receive(kEmailNote); }
