// The note store's own records and the argument and result record of each of its operations.
// The arguments travel as one struct inside the call message; a result holds the success value or
// one of the operation's declared failures, and writes only the first of them that is set
// (nothing at all when that one is absent).
//
// Where the operations depart from the common shape, their field lists say so: some results
// declare no not-found failure (a field 3 in their reply is skipped), the e-mail's result numbers
// its failures user 1, not-found 2, system 3, as do the shared and linked notebooks' results (the
// public notebook's: system 1, not-found 2), and two operations answer nothing (no success).
#pragma once

#include "EDAMErrors.h"
#include "EDAMTypes.h"
#include "EDAMUserStoreTypes.h"

// The note store declares no constants of its own.
class EDAMNoteStoreConstants
{
};

// A field list is a macro that takes another macro, F, and applies it once to each row, so the
// record's fields are stated in one place. A row gives the field's number on the wire, the kind
// that fixes its type, and its name in lower and upper camel case. The number identifies a field,
// not its position, so renumbering a row or changing its kind breaks agreement with the service.
// Each row but the last ends in a backslash; a row added at the end needs one on the row before
// it. The update count is 32 bits wide, as are chunkHighUSN and afterUSN further down; the other
// three are 64.
#define EDAM_SYNC_STATE_FIELDS(F)                                                                             \
    F(1, edam_detail::EDAMI64, currentTime, CurrentTime)                                                      \
    F(2, edam_detail::EDAMI64, fullSyncBefore, FullSyncBefore)                                                \
    F(3, edam_detail::EDAMI32, updateCount, UpdateCount)                                                      \
    F(4, edam_detail::EDAMI64, uploaded, Uploaded)
// The list is passed by bare name, without an argument, so it expands only where EDAM_RECORD hands
// it an F; that also lets several records share one list, as the token-only argument records do.
// The quoted name is the type's name without its EDAM prefix. The flag is false for plain and
// argument records and true for every _result record, the kind that writes only the first field
// set, so a true here would mark this four-field record as a result. EDAMGetSyncState_result
// carries this type as its success value, so it has to be declared before that record.
EDAM_RECORD(EDAMSyncState, "SyncState", false, EDAM_SYNC_STATE_FIELDS)

#define EDAM_TEXT_LIST edam_detail::EDAMListKind<edam_detail::EDAMTextElement>
#define EDAM_RECORD_LIST(R) edam_detail::EDAMListKind<edam_detail::EDAMStruct<R>>

#define EDAM_SYNC_CHUNK_FIELDS(F)                                                                             \
    F(1, edam_detail::EDAMI64, currentTime, CurrentTime)                                                      \
    F(2, edam_detail::EDAMI32, chunkHighUSN, ChunkHighUSN)                                                    \
    F(3, edam_detail::EDAMI32, updateCount, UpdateCount)                                                      \
    F(4, EDAM_RECORD_LIST(EDAMNote), notes, Notes)                                                            \
    F(5, EDAM_RECORD_LIST(EDAMNotebook), notebooks, Notebooks)                                                \
    F(6, EDAM_RECORD_LIST(EDAMTag), tags, Tags)                                                               \
    F(7, EDAM_RECORD_LIST(EDAMSavedSearch), searches, Searches)                                               \
    F(8, EDAM_RECORD_LIST(EDAMResource), resources, Resources)                                                \
    F(9, EDAM_TEXT_LIST, expungedNotes, ExpungedNotes)                                                        \
    F(10, EDAM_TEXT_LIST, expungedNotebooks, ExpungedNotebooks)                                               \
    F(11, EDAM_TEXT_LIST, expungedTags, ExpungedTags)                                                         \
    F(12, EDAM_TEXT_LIST, expungedSearches, ExpungedSearches)
EDAM_RECORD(EDAMSyncChunk, "SyncChunk", false, EDAM_SYNC_CHUNK_FIELDS)

#define EDAM_NOTE_EMAIL_PARAMETERS_FIELDS(F)                                                                  \
    F(1, edam_detail::EDAMText, guid, Guid)                                                                   \
    F(2, edam_detail::EDAMStruct<EDAMNote>, note, Note)                                                       \
    F(3, EDAM_TEXT_LIST, toAddresses, ToAddresses)                                                            \
    F(4, EDAM_TEXT_LIST, ccAddresses, CcAddresses)                                                            \
    F(5, edam_detail::EDAMText, subject, Subject)                                                             \
    F(6, edam_detail::EDAMText, message, Message)
EDAM_RECORD(EDAMNoteEmailParameters, "NoteEmailParameters", false, EDAM_NOTE_EMAIL_PARAMETERS_FIELDS)

#define EDAM_NOTE_FILTER_FIELDS(F)                                                                            \
    F(1, edam_detail::EDAMI32, order, Order)                                                                  \
    F(2, edam_detail::EDAMBool, ascending, Ascending)                                                         \
    F(3, edam_detail::EDAMText, words, Words)                                                                 \
    F(4, edam_detail::EDAMText, notebookGuid, NotebookGuid)                                                   \
    F(5, EDAM_TEXT_LIST, tagGuids, TagGuids)                                                                  \
    F(6, edam_detail::EDAMText, timeZone, TimeZone)                                                           \
    F(7, edam_detail::EDAMBool, inactive, Inactive)
EDAM_RECORD(EDAMNoteFilter, "NoteFilter", false, EDAM_NOTE_FILTER_FIELDS)

#define EDAM_NOTE_LIST_FIELDS(F)                                                                              \
    F(1, edam_detail::EDAMI32, startIndex, StartIndex)                                                        \
    F(2, edam_detail::EDAMI32, totalNotes, TotalNotes)                                                        \
    F(3, EDAM_RECORD_LIST(EDAMNote), notes, Notes)                                                            \
    F(4, EDAM_TEXT_LIST, stoppedWords, StoppedWords)                                                          \
    F(5, EDAM_TEXT_LIST, searchedWords, SearchedWords)
EDAM_RECORD(EDAMNoteList, "NoteList", false, EDAM_NOTE_LIST_FIELDS)

#define EDAM_NOTE_COLLECTION_COUNTS_FIELDS(F)                                                                 \
    F(1, edam_detail::EDAMTextToI32Map, notebookCounts, NotebookCounts)                                       \
    F(2, edam_detail::EDAMTextToI32Map, tagCounts, TagCounts)                                                 \
    F(3, edam_detail::EDAMI32, trashCount, TrashCount)
EDAM_RECORD(EDAMNoteCollectionCounts, "NoteCollectionCounts", false, EDAM_NOTE_COLLECTION_COUNTS_FIELDS)

// One earlier version of a note: its update sequence number and two times the service gives.
#define EDAM_NOTE_VERSION_ID_FIELDS(F)                                                                        \
    F(1, edam_detail::EDAMI32, updateSequenceNum, UpdateSequenceNum)                                          \
    F(2, edam_detail::EDAMI64, updated, Updated)                                                              \
    F(3, edam_detail::EDAMI64, serviceUpdated, ServiceUpdated)
EDAM_RECORD(EDAMNoteVersionId, "NoteVersionId", false, EDAM_NOTE_VERSION_ID_FIELDS)

// An advertisement the client has shown: which, how often, when.
#define EDAM_AD_IMPRESSIONS_FIELDS(F)                                                                         \
    F(1, edam_detail::EDAMI32, adId, AdId)                                                                    \
    F(2, edam_detail::EDAMI32, impressionCount, ImpressionCount)                                              \
    F(3, edam_detail::EDAMI32, impressionTime, ImpressionTime)
EDAM_RECORD(EDAMAdImpressions, "AdImpressions", false, EDAM_AD_IMPRESSIONS_FIELDS)

// What the client tells the service when asking for advertisements. Ids 1 and 3 are unused.
#define EDAM_AD_PARAMETERS_FIELDS(F)                                                                          \
    F(2, edam_detail::EDAMText, clientLanguage, ClientLanguage)                                               \
    F(4, EDAM_RECORD_LIST(EDAMAdImpressions), impressions, Impressions)                                       \
    F(5, edam_detail::EDAMBool, supportHtml, SupportHtml)                                                     \
    F(6, edam_detail::EDAMTextToTextMap, clientProperties, ClientProperties)
EDAM_RECORD(EDAMAdParameters, "AdParameters", false, EDAM_AD_PARAMETERS_FIELDS)

// The argument records. Several operations share a field list; each has its own record.
#define EDAM_NOTE_STORE_TOKEN_ARGS_FIELDS(F) F(1, edam_detail::EDAMText, authenticationToken, AuthenticationToken)
EDAM_RECORD(EDAMgetDefaultNotebook_args, "getDefaultNotebook_args", false, EDAM_NOTE_STORE_TOKEN_ARGS_FIELDS)
EDAM_RECORD(EDAMlistNotebooks_args, "listNotebooks_args", false, EDAM_NOTE_STORE_TOKEN_ARGS_FIELDS)
EDAM_RECORD(EDAMgetSyncState_args, "getSyncState_args", false, EDAM_NOTE_STORE_TOKEN_ARGS_FIELDS)
EDAM_RECORD(EDAMlistTags_args, "listTags_args", false, EDAM_NOTE_STORE_TOKEN_ARGS_FIELDS)
EDAM_RECORD(EDAMlistSearches_args, "listSearches_args", false, EDAM_NOTE_STORE_TOKEN_ARGS_FIELDS)
EDAM_RECORD(EDAMexpungeInactiveNotes_args, "expungeInactiveNotes_args", false, EDAM_NOTE_STORE_TOKEN_ARGS_FIELDS)
EDAM_RECORD(EDAMgetAccountSize_args, "getAccountSize_args", false, EDAM_NOTE_STORE_TOKEN_ARGS_FIELDS)
EDAM_RECORD(EDAMlistSharedNotebooks_args, "listSharedNotebooks_args", false, EDAM_NOTE_STORE_TOKEN_ARGS_FIELDS)
EDAM_RECORD(EDAMlistLinkedNotebooks_args, "listLinkedNotebooks_args", false, EDAM_NOTE_STORE_TOKEN_ARGS_FIELDS)
EDAM_RECORD(EDAMgetSharedNotebookByAuth_args, "getSharedNotebookByAuth_args", false, EDAM_NOTE_STORE_TOKEN_ARGS_FIELDS)

#define EDAM_NOTE_STORE_GUID_ARGS_FIELDS(F)                                                                   \
    F(1, edam_detail::EDAMText, authenticationToken, AuthenticationToken)                                     \
    F(2, edam_detail::EDAMText, guid, Guid)
EDAM_RECORD(EDAMgetNotebook_args, "getNotebook_args", false, EDAM_NOTE_STORE_GUID_ARGS_FIELDS)
EDAM_RECORD(EDAMexpungeNotebook_args, "expungeNotebook_args", false, EDAM_NOTE_STORE_GUID_ARGS_FIELDS)
EDAM_RECORD(EDAMgetTag_args, "getTag_args", false, EDAM_NOTE_STORE_GUID_ARGS_FIELDS)
EDAM_RECORD(EDAMuntagAll_args, "untagAll_args", false, EDAM_NOTE_STORE_GUID_ARGS_FIELDS)
EDAM_RECORD(EDAMexpungeTag_args, "expungeTag_args", false, EDAM_NOTE_STORE_GUID_ARGS_FIELDS)
EDAM_RECORD(EDAMgetSearch_args, "getSearch_args", false, EDAM_NOTE_STORE_GUID_ARGS_FIELDS)
EDAM_RECORD(EDAMexpungeSearch_args, "expungeSearch_args", false, EDAM_NOTE_STORE_GUID_ARGS_FIELDS)
EDAM_RECORD(EDAMgetNoteContent_args, "getNoteContent_args", false, EDAM_NOTE_STORE_GUID_ARGS_FIELDS)
EDAM_RECORD(EDAMgetNoteSearchText_args, "getNoteSearchText_args", false, EDAM_NOTE_STORE_GUID_ARGS_FIELDS)
EDAM_RECORD(EDAMgetNoteTagNames_args, "getNoteTagNames_args", false, EDAM_NOTE_STORE_GUID_ARGS_FIELDS)
EDAM_RECORD(EDAMdeleteNote_args, "deleteNote_args", false, EDAM_NOTE_STORE_GUID_ARGS_FIELDS)
EDAM_RECORD(EDAMexpungeNote_args, "expungeNote_args", false, EDAM_NOTE_STORE_GUID_ARGS_FIELDS)
EDAM_RECORD(EDAMgetResourceData_args, "getResourceData_args", false, EDAM_NOTE_STORE_GUID_ARGS_FIELDS)
EDAM_RECORD(EDAMgetResourceRecognition_args, "getResourceRecognition_args", false, EDAM_NOTE_STORE_GUID_ARGS_FIELDS)
EDAM_RECORD(EDAMgetResourceAlternateData_args, "getResourceAlternateData_args", false, EDAM_NOTE_STORE_GUID_ARGS_FIELDS)
EDAM_RECORD(EDAMgetResourceAttributes_args, "getResourceAttributes_args", false, EDAM_NOTE_STORE_GUID_ARGS_FIELDS)

#define EDAM_LIST_TAGS_BY_NOTEBOOK_ARGS_FIELDS(F)                                                             \
    F(1, edam_detail::EDAMText, authenticationToken, AuthenticationToken)                                     \
    F(2, edam_detail::EDAMText, notebookGuid, NotebookGuid)
EDAM_RECORD(EDAMlistTagsByNotebook_args, "listTagsByNotebook_args", false, EDAM_LIST_TAGS_BY_NOTEBOOK_ARGS_FIELDS)

#define EDAM_CREATE_NOTE_ARGS_FIELDS(F)                                                                       \
    F(1, edam_detail::EDAMText, authenticationToken, AuthenticationToken)                                     \
    F(2, edam_detail::EDAMStruct<EDAMNote>, note, Note)
EDAM_RECORD(EDAMcreateNote_args, "createNote_args", false, EDAM_CREATE_NOTE_ARGS_FIELDS)
EDAM_RECORD(EDAMupdateNote_args, "updateNote_args", false, EDAM_CREATE_NOTE_ARGS_FIELDS)

#define EDAM_NOTEBOOK_ARGS_FIELDS(F)                                                                          \
    F(1, edam_detail::EDAMText, authenticationToken, AuthenticationToken)                                     \
    F(2, edam_detail::EDAMStruct<EDAMNotebook>, notebook, Notebook)
EDAM_RECORD(EDAMcreateNotebook_args, "createNotebook_args", false, EDAM_NOTEBOOK_ARGS_FIELDS)
EDAM_RECORD(EDAMupdateNotebook_args, "updateNotebook_args", false, EDAM_NOTEBOOK_ARGS_FIELDS)

#define EDAM_TAG_ARGS_FIELDS(F)                                                                               \
    F(1, edam_detail::EDAMText, authenticationToken, AuthenticationToken)                                     \
    F(2, edam_detail::EDAMStruct<EDAMTag>, tag, Tag)
EDAM_RECORD(EDAMcreateTag_args, "createTag_args", false, EDAM_TAG_ARGS_FIELDS)
EDAM_RECORD(EDAMupdateTag_args, "updateTag_args", false, EDAM_TAG_ARGS_FIELDS)

#define EDAM_SEARCH_ARGS_FIELDS(F)                                                                            \
    F(1, edam_detail::EDAMText, authenticationToken, AuthenticationToken)                                     \
    F(2, edam_detail::EDAMStruct<EDAMSavedSearch>, search, Search)
EDAM_RECORD(EDAMcreateSearch_args, "createSearch_args", false, EDAM_SEARCH_ARGS_FIELDS)
EDAM_RECORD(EDAMupdateSearch_args, "updateSearch_args", false, EDAM_SEARCH_ARGS_FIELDS)

#define EDAM_EMAIL_NOTE_ARGS_FIELDS(F)                                                                        \
    F(1, edam_detail::EDAMText, authenticationToken, AuthenticationToken)                                     \
    F(2, edam_detail::EDAMStruct<EDAMNoteEmailParameters>, parameters, Parameters)
EDAM_RECORD(EDAMemailNote_args, "emailNote_args", false, EDAM_EMAIL_NOTE_ARGS_FIELDS)

#define EDAM_GET_SYNC_CHUNK_ARGS_FIELDS(F)                                                                    \
    F(1, edam_detail::EDAMText, authenticationToken, AuthenticationToken)                                     \
    F(2, edam_detail::EDAMI32, afterUSN, AfterUSN)                                                            \
    F(3, edam_detail::EDAMI32, maxEntries, MaxEntries)                                                        \
    F(4, edam_detail::EDAMBool, fullSyncOnly, FullSyncOnly)
EDAM_RECORD(EDAMgetSyncChunk_args, "getSyncChunk_args", false, EDAM_GET_SYNC_CHUNK_ARGS_FIELDS)

#define EDAM_FIND_NOTES_ARGS_FIELDS(F)                                                                        \
    F(1, edam_detail::EDAMText, authenticationToken, AuthenticationToken)                                     \
    F(2, edam_detail::EDAMStruct<EDAMNoteFilter>, filter, Filter)                                             \
    F(3, edam_detail::EDAMI32, offset, Offset)                                                                \
    F(4, edam_detail::EDAMI32, maxNotes, MaxNotes)
EDAM_RECORD(EDAMfindNotes_args, "findNotes_args", false, EDAM_FIND_NOTES_ARGS_FIELDS)

#define EDAM_FIND_NOTE_COUNTS_ARGS_FIELDS(F)                                                                  \
    F(1, edam_detail::EDAMText, authenticationToken, AuthenticationToken)                                     \
    F(2, edam_detail::EDAMStruct<EDAMNoteFilter>, filter, Filter)                                             \
    F(3, edam_detail::EDAMBool, withTrash, WithTrash)
EDAM_RECORD(EDAMfindNoteCounts_args, "findNoteCounts_args", false, EDAM_FIND_NOTE_COUNTS_ARGS_FIELDS)

#define EDAM_GET_NOTE_ARGS_FIELDS(F)                                                                          \
    F(1, edam_detail::EDAMText, authenticationToken, AuthenticationToken)                                     \
    F(2, edam_detail::EDAMText, guid, Guid)                                                                   \
    F(3, edam_detail::EDAMBool, withContent, WithContent)                                                     \
    F(4, edam_detail::EDAMBool, withResourcesData, WithResourcesData)                                         \
    F(5, edam_detail::EDAMBool, withResourcesRecognition, WithResourcesRecognition)                           \
    F(6, edam_detail::EDAMBool, withResourcesAlternateData, WithResourcesAlternateData)
EDAM_RECORD(EDAMgetNote_args, "getNote_args", false, EDAM_GET_NOTE_ARGS_FIELDS)

#define EDAM_EXPUNGE_NOTES_ARGS_FIELDS(F)                                                                     \
    F(1, edam_detail::EDAMText, authenticationToken, AuthenticationToken)                                     \
    F(2, EDAM_TEXT_LIST, noteGuids, NoteGuids)
EDAM_RECORD(EDAMexpungeNotes_args, "expungeNotes_args", false, EDAM_EXPUNGE_NOTES_ARGS_FIELDS)

#define EDAM_COPY_NOTE_ARGS_FIELDS(F)                                                                         \
    F(1, edam_detail::EDAMText, authenticationToken, AuthenticationToken)                                     \
    F(2, edam_detail::EDAMText, noteGuid, NoteGuid)                                                           \
    F(3, edam_detail::EDAMText, toNotebookGuid, ToNotebookGuid)
EDAM_RECORD(EDAMcopyNote_args, "copyNote_args", false, EDAM_COPY_NOTE_ARGS_FIELDS)

#define EDAM_NOTE_GUID_ARGS_FIELDS(F)                                                                         \
    F(1, edam_detail::EDAMText, authenticationToken, AuthenticationToken)                                     \
    F(2, edam_detail::EDAMText, noteGuid, NoteGuid)
EDAM_RECORD(EDAMlistNoteVersions_args, "listNoteVersions_args", false, EDAM_NOTE_GUID_ARGS_FIELDS)

#define EDAM_GET_NOTE_VERSION_ARGS_FIELDS(F)                                                                  \
    F(1, edam_detail::EDAMText, authenticationToken, AuthenticationToken)                                     \
    F(2, edam_detail::EDAMText, noteGuid, NoteGuid)                                                           \
    F(3, edam_detail::EDAMI32, updateSequenceNum, UpdateSequenceNum)                                          \
    F(4, edam_detail::EDAMBool, withResourcesData, WithResourcesData)                                         \
    F(5, edam_detail::EDAMBool, withResourcesRecognition, WithResourcesRecognition)                           \
    F(6, edam_detail::EDAMBool, withResourcesAlternateData, WithResourcesAlternateData)
EDAM_RECORD(EDAMgetNoteVersion_args, "getNoteVersion_args", false, EDAM_GET_NOTE_VERSION_ARGS_FIELDS)

#define EDAM_GET_RESOURCE_ARGS_FIELDS(F)                                                                      \
    F(1, edam_detail::EDAMText, authenticationToken, AuthenticationToken)                                     \
    F(2, edam_detail::EDAMText, guid, Guid)                                                                   \
    F(3, edam_detail::EDAMBool, withData, WithData)                                                           \
    F(4, edam_detail::EDAMBool, withRecognition, WithRecognition)                                             \
    F(5, edam_detail::EDAMBool, withAttributes, WithAttributes)                                               \
    F(6, edam_detail::EDAMBool, withAlternateData, WithAlternateData)
EDAM_RECORD(EDAMgetResource_args, "getResource_args", false, EDAM_GET_RESOURCE_ARGS_FIELDS)

#define EDAM_UPDATE_RESOURCE_ARGS_FIELDS(F)                                                                   \
    F(1, edam_detail::EDAMText, authenticationToken, AuthenticationToken)                                     \
    F(2, edam_detail::EDAMStruct<EDAMResource>, resource, Resource)
EDAM_RECORD(EDAMupdateResource_args, "updateResource_args", false, EDAM_UPDATE_RESOURCE_ARGS_FIELDS)

// No attributes flag here, so the three flags sit one id higher than getResource's.
#define EDAM_GET_RESOURCE_BY_HASH_ARGS_FIELDS(F)                                                              \
    F(1, edam_detail::EDAMText, authenticationToken, AuthenticationToken)                                     \
    F(2, edam_detail::EDAMText, noteGuid, NoteGuid)                                                           \
    F(3, edam_detail::EDAMBinary, contentHash, ContentHash)                                                   \
    F(4, edam_detail::EDAMBool, withData, WithData)                                                           \
    F(5, edam_detail::EDAMBool, withRecognition, WithRecognition)                                             \
    F(6, edam_detail::EDAMBool, withAlternateData, WithAlternateData)
EDAM_RECORD(EDAMgetResourceByHash_args, "getResourceByHash_args", false, EDAM_GET_RESOURCE_BY_HASH_ARGS_FIELDS)

#define EDAM_AD_PARAMETERS_ARGS_FIELDS(F)                                                                     \
    F(1, edam_detail::EDAMText, authenticationToken, AuthenticationToken)                                     \
    F(2, edam_detail::EDAMStruct<EDAMAdParameters>, adParameters, AdParameters)
EDAM_RECORD(EDAMgetAds_args, "getAds_args", false, EDAM_AD_PARAMETERS_ARGS_FIELDS)
EDAM_RECORD(EDAMgetRandomAd_args, "getRandomAd_args", false, EDAM_AD_PARAMETERS_ARGS_FIELDS)

#define EDAM_GET_PUBLIC_NOTEBOOK_ARGS_FIELDS(F)                                                               \
    F(1, edam_detail::EDAMI32, userId, UserId)                                                                \
    F(2, edam_detail::EDAMText, publicUri, PublicUri)
EDAM_RECORD(EDAMgetPublicNotebook_args, "getPublicNotebook_args", false, EDAM_GET_PUBLIC_NOTEBOOK_ARGS_FIELDS)

#define EDAM_SHARED_NOTEBOOK_ARGS_FIELDS(F)                                                                   \
    F(1, edam_detail::EDAMText, authenticationToken, AuthenticationToken)                                     \
    F(2, edam_detail::EDAMStruct<EDAMSharedNotebook>, sharedNotebook, SharedNotebook)
EDAM_RECORD(EDAMcreateSharedNotebook_args, "createSharedNotebook_args", false, EDAM_SHARED_NOTEBOOK_ARGS_FIELDS)

#define EDAM_EXPUNGE_SHARED_NOTEBOOKS_ARGS_FIELDS(F)                                                          \
    F(1, edam_detail::EDAMText, authenticationToken, AuthenticationToken)                                     \
    F(2, edam_detail::EDAMListKind<edam_detail::EDAMI64>, sharedNotebookIds, SharedNotebookIds)
EDAM_RECORD(EDAMexpungeSharedNotebooks_args, "expungeSharedNotebooks_args", false, EDAM_EXPUNGE_SHARED_NOTEBOOKS_ARGS_FIELDS)

#define EDAM_LINKED_NOTEBOOK_ARGS_FIELDS(F)                                                                   \
    F(1, edam_detail::EDAMText, authenticationToken, AuthenticationToken)                                     \
    F(2, edam_detail::EDAMStruct<EDAMLinkedNotebook>, linkedNotebook, LinkedNotebook)
EDAM_RECORD(EDAMcreateLinkedNotebook_args, "createLinkedNotebook_args", false, EDAM_LINKED_NOTEBOOK_ARGS_FIELDS)
EDAM_RECORD(EDAMupdateLinkedNotebook_args, "updateLinkedNotebook_args", false, EDAM_LINKED_NOTEBOOK_ARGS_FIELDS)

#define EDAM_EXPUNGE_LINKED_NOTEBOOK_ARGS_FIELDS(F)                                                           \
    F(1, edam_detail::EDAMText, authenticationToken, AuthenticationToken)                                     \
    F(2, edam_detail::EDAMI64, linkedNotebookId, LinkedNotebookId)
EDAM_RECORD(EDAMexpungeLinkedNotebook_args, "expungeLinkedNotebook_args", false, EDAM_EXPUNGE_LINKED_NOTEBOOK_ARGS_FIELDS)

// The token comes second here.
#define EDAM_AUTHENTICATE_TO_SHARED_NOTEBOOK_ARGS_FIELDS(F)                                                   \
    F(1, edam_detail::EDAMText, shareKey, ShareKey)                                                           \
    F(2, edam_detail::EDAMText, authenticationToken, AuthenticationToken)
EDAM_RECORD(EDAMauthenticateToSharedNotebook_args, "authenticateToSharedNotebook_args", false,
            EDAM_AUTHENTICATE_TO_SHARED_NOTEBOOK_ARGS_FIELDS)

// The result records. Most declare the user, system and not-found failures at ids 1 to 3.
#define EDAM_NOTE_STORE_FAILURE_FIELDS(F)                                                                     \
    EDAM_USER_AND_SYSTEM_FAILURE_FIELDS(F)                                                                    \
    F(3, edam_detail::EDAMStruct<EDAMNotFoundException>, notFoundException, NotFoundException)

// Results without a not-found failure.
#define EDAM_GET_DEFAULT_NOTEBOOK_RESULT_FIELDS(F)                                                            \
    F(0, edam_detail::EDAMStruct<EDAMNotebook>, success, Success) EDAM_USER_AND_SYSTEM_FAILURE_FIELDS(F)
EDAM_RECORD(EDAMGetDefaultNotebook_result, "GetDefaultNotebook_result", true, EDAM_GET_DEFAULT_NOTEBOOK_RESULT_FIELDS)
EDAM_RECORD(EDAMCreateNotebook_result, "CreateNotebook_result", true, EDAM_GET_DEFAULT_NOTEBOOK_RESULT_FIELDS)

#define EDAM_LIST_NOTEBOOKS_RESULT_FIELDS(F)                                                                  \
    F(0, EDAM_RECORD_LIST(EDAMNotebook), success, Success) EDAM_USER_AND_SYSTEM_FAILURE_FIELDS(F)
EDAM_RECORD(EDAMListNotebooks_result, "ListNotebooks_result", true, EDAM_LIST_NOTEBOOKS_RESULT_FIELDS)

#define EDAM_GET_SYNC_STATE_RESULT_FIELDS(F)                                                                  \
    F(0, edam_detail::EDAMStruct<EDAMSyncState>, success, Success) EDAM_USER_AND_SYSTEM_FAILURE_FIELDS(F)
EDAM_RECORD(EDAMGetSyncState_result, "GetSyncState_result", true, EDAM_GET_SYNC_STATE_RESULT_FIELDS)

#define EDAM_GET_SYNC_CHUNK_RESULT_FIELDS(F)                                                                  \
    F(0, edam_detail::EDAMStruct<EDAMSyncChunk>, success, Success) EDAM_USER_AND_SYSTEM_FAILURE_FIELDS(F)
EDAM_RECORD(EDAMGetSyncChunk_result, "GetSyncChunk_result", true, EDAM_GET_SYNC_CHUNK_RESULT_FIELDS)

#define EDAM_LIST_TAGS_RESULT_FIELDS(F)                                                                       \
    F(0, EDAM_RECORD_LIST(EDAMTag), success, Success) EDAM_USER_AND_SYSTEM_FAILURE_FIELDS(F)
EDAM_RECORD(EDAMListTags_result, "ListTags_result", true, EDAM_LIST_TAGS_RESULT_FIELDS)

#define EDAM_LIST_SEARCHES_RESULT_FIELDS(F)                                                                   \
    F(0, EDAM_RECORD_LIST(EDAMSavedSearch), success, Success) EDAM_USER_AND_SYSTEM_FAILURE_FIELDS(F)
EDAM_RECORD(EDAMListSearches_result, "ListSearches_result", true, EDAM_LIST_SEARCHES_RESULT_FIELDS)

#define EDAM_CREATE_SEARCH_RESULT_FIELDS(F)                                                                   \
    F(0, edam_detail::EDAMStruct<EDAMSavedSearch>, success, Success) EDAM_USER_AND_SYSTEM_FAILURE_FIELDS(F)
EDAM_RECORD(EDAMCreateSearch_result, "CreateSearch_result", true, EDAM_CREATE_SEARCH_RESULT_FIELDS)

#define EDAM_EXPUNGE_INACTIVE_NOTES_RESULT_FIELDS(F)                                                          \
    F(0, edam_detail::EDAMI32, success, Success) EDAM_USER_AND_SYSTEM_FAILURE_FIELDS(F)
EDAM_RECORD(EDAMExpungeInactiveNotes_result, "ExpungeInactiveNotes_result", true, EDAM_EXPUNGE_INACTIVE_NOTES_RESULT_FIELDS)

#define EDAM_GET_ACCOUNT_SIZE_RESULT_FIELDS(F)                                                                \
    F(0, edam_detail::EDAMI64, success, Success) EDAM_USER_AND_SYSTEM_FAILURE_FIELDS(F)
EDAM_RECORD(EDAMGetAccountSize_result, "GetAccountSize_result", true, EDAM_GET_ACCOUNT_SIZE_RESULT_FIELDS)

#define EDAM_GET_ADS_RESULT_FIELDS(F)                                                                         \
    F(0, EDAM_RECORD_LIST(EDAMAd), success, Success) EDAM_USER_AND_SYSTEM_FAILURE_FIELDS(F)
EDAM_RECORD(EDAMGetAds_result, "GetAds_result", true, EDAM_GET_ADS_RESULT_FIELDS)

#define EDAM_GET_RANDOM_AD_RESULT_FIELDS(F)                                                                   \
    F(0, edam_detail::EDAMStruct<EDAMAd>, success, Success) EDAM_USER_AND_SYSTEM_FAILURE_FIELDS(F)
EDAM_RECORD(EDAMGetRandomAd_result, "GetRandomAd_result", true, EDAM_GET_RANDOM_AD_RESULT_FIELDS)

// Results declaring all three failures.
#define EDAM_CREATE_NOTE_RESULT_FIELDS(F)                                                                     \
    F(0, edam_detail::EDAMStruct<EDAMNote>, success, Success) EDAM_NOTE_STORE_FAILURE_FIELDS(F)
EDAM_RECORD(EDAMCreateNote_result, "CreateNote_result", true, EDAM_CREATE_NOTE_RESULT_FIELDS)
EDAM_RECORD(EDAMGetNote_result, "GetNote_result", true, EDAM_CREATE_NOTE_RESULT_FIELDS)
EDAM_RECORD(EDAMUpdateNote_result, "UpdateNote_result", true, EDAM_CREATE_NOTE_RESULT_FIELDS)
EDAM_RECORD(EDAMCopyNote_result, "CopyNote_result", true, EDAM_CREATE_NOTE_RESULT_FIELDS)
EDAM_RECORD(EDAMGetNoteVersion_result, "GetNoteVersion_result", true, EDAM_CREATE_NOTE_RESULT_FIELDS)

#define EDAM_LIST_NOTE_VERSIONS_RESULT_FIELDS(F)                                                              \
    F(0, EDAM_RECORD_LIST(EDAMNoteVersionId), success, Success) EDAM_NOTE_STORE_FAILURE_FIELDS(F)
EDAM_RECORD(EDAMListNoteVersions_result, "ListNoteVersions_result", true, EDAM_LIST_NOTE_VERSIONS_RESULT_FIELDS)

#define EDAM_RESOURCE_RESULT_FIELDS(F)                                                                        \
    F(0, edam_detail::EDAMStruct<EDAMResource>, success, Success) EDAM_NOTE_STORE_FAILURE_FIELDS(F)
EDAM_RECORD(EDAMGetResource_result, "GetResource_result", true, EDAM_RESOURCE_RESULT_FIELDS)
EDAM_RECORD(EDAMGetResourceByHash_result, "GetResourceByHash_result", true, EDAM_RESOURCE_RESULT_FIELDS)

#define EDAM_BYTES_RESULT_FIELDS(F)                                                                           \
    F(0, edam_detail::EDAMBinary, success, Success) EDAM_NOTE_STORE_FAILURE_FIELDS(F)
EDAM_RECORD(EDAMGetResourceData_result, "GetResourceData_result", true, EDAM_BYTES_RESULT_FIELDS)
EDAM_RECORD(EDAMGetResourceRecognition_result, "GetResourceRecognition_result", true, EDAM_BYTES_RESULT_FIELDS)
EDAM_RECORD(EDAMGetResourceAlternateData_result, "GetResourceAlternateData_result", true, EDAM_BYTES_RESULT_FIELDS)

#define EDAM_GET_RESOURCE_ATTRIBUTES_RESULT_FIELDS(F)                                                         \
    F(0, edam_detail::EDAMStruct<EDAMResourceAttributes>, success, Success) EDAM_NOTE_STORE_FAILURE_FIELDS(F)
EDAM_RECORD(EDAMGetResourceAttributes_result, "GetResourceAttributes_result", true,
            EDAM_GET_RESOURCE_ATTRIBUTES_RESULT_FIELDS)

#define EDAM_GET_NOTEBOOK_RESULT_FIELDS(F)                                                                    \
    F(0, edam_detail::EDAMStruct<EDAMNotebook>, success, Success) EDAM_NOTE_STORE_FAILURE_FIELDS(F)
EDAM_RECORD(EDAMGetNotebook_result, "GetNotebook_result", true, EDAM_GET_NOTEBOOK_RESULT_FIELDS)

// An operation answering a number (what it means is the service's).
#define EDAM_NOTE_STORE_NUMBER_RESULT_FIELDS(F)                                                               \
    F(0, edam_detail::EDAMI32, success, Success) EDAM_NOTE_STORE_FAILURE_FIELDS(F)
EDAM_RECORD(EDAMUpdateNotebook_result, "UpdateNotebook_result", true, EDAM_NOTE_STORE_NUMBER_RESULT_FIELDS)
EDAM_RECORD(EDAMExpungeNotebook_result, "ExpungeNotebook_result", true, EDAM_NOTE_STORE_NUMBER_RESULT_FIELDS)
EDAM_RECORD(EDAMUpdateTag_result, "UpdateTag_result", true, EDAM_NOTE_STORE_NUMBER_RESULT_FIELDS)
EDAM_RECORD(EDAMExpungeTag_result, "ExpungeTag_result", true, EDAM_NOTE_STORE_NUMBER_RESULT_FIELDS)
EDAM_RECORD(EDAMUpdateSearch_result, "UpdateSearch_result", true, EDAM_NOTE_STORE_NUMBER_RESULT_FIELDS)
EDAM_RECORD(EDAMExpungeSearch_result, "ExpungeSearch_result", true, EDAM_NOTE_STORE_NUMBER_RESULT_FIELDS)
EDAM_RECORD(EDAMDeleteNote_result, "DeleteNote_result", true, EDAM_NOTE_STORE_NUMBER_RESULT_FIELDS)
EDAM_RECORD(EDAMExpungeNote_result, "ExpungeNote_result", true, EDAM_NOTE_STORE_NUMBER_RESULT_FIELDS)
EDAM_RECORD(EDAMExpungeNotes_result, "ExpungeNotes_result", true, EDAM_NOTE_STORE_NUMBER_RESULT_FIELDS)
EDAM_RECORD(EDAMUpdateResource_result, "UpdateResource_result", true, EDAM_NOTE_STORE_NUMBER_RESULT_FIELDS)

#define EDAM_LIST_TAGS_BY_NOTEBOOK_RESULT_FIELDS(F)                                                           \
    F(0, EDAM_RECORD_LIST(EDAMTag), success, Success) EDAM_NOTE_STORE_FAILURE_FIELDS(F)
EDAM_RECORD(EDAMListTagsByNotebook_result, "ListTagsByNotebook_result", true, EDAM_LIST_TAGS_BY_NOTEBOOK_RESULT_FIELDS)

#define EDAM_GET_TAG_RESULT_FIELDS(F)                                                                         \
    F(0, edam_detail::EDAMStruct<EDAMTag>, success, Success) EDAM_NOTE_STORE_FAILURE_FIELDS(F)
EDAM_RECORD(EDAMGetTag_result, "GetTag_result", true, EDAM_GET_TAG_RESULT_FIELDS)
EDAM_RECORD(EDAMCreateTag_result, "CreateTag_result", true, EDAM_GET_TAG_RESULT_FIELDS)

#define EDAM_GET_SEARCH_RESULT_FIELDS(F)                                                                      \
    F(0, edam_detail::EDAMStruct<EDAMSavedSearch>, success, Success) EDAM_NOTE_STORE_FAILURE_FIELDS(F)
EDAM_RECORD(EDAMGetSearch_result, "GetSearch_result", true, EDAM_GET_SEARCH_RESULT_FIELDS)

#define EDAM_FIND_NOTES_RESULT_FIELDS(F)                                                                      \
    F(0, edam_detail::EDAMStruct<EDAMNoteList>, success, Success) EDAM_NOTE_STORE_FAILURE_FIELDS(F)
EDAM_RECORD(EDAMFindNotes_result, "FindNotes_result", true, EDAM_FIND_NOTES_RESULT_FIELDS)

#define EDAM_FIND_NOTE_COUNTS_RESULT_FIELDS(F)                                                                \
    F(0, edam_detail::EDAMStruct<EDAMNoteCollectionCounts>, success, Success) EDAM_NOTE_STORE_FAILURE_FIELDS(F)
EDAM_RECORD(EDAMFindNoteCounts_result, "FindNoteCounts_result", true, EDAM_FIND_NOTE_COUNTS_RESULT_FIELDS)

#define EDAM_NOTE_STORE_TEXT_RESULT_FIELDS(F)                                                                 \
    F(0, edam_detail::EDAMText, success, Success) EDAM_NOTE_STORE_FAILURE_FIELDS(F)
EDAM_RECORD(EDAMGetNoteContent_result, "GetNoteContent_result", true, EDAM_NOTE_STORE_TEXT_RESULT_FIELDS)
EDAM_RECORD(EDAMGetNoteSearchText_result, "GetNoteSearchText_result", true, EDAM_NOTE_STORE_TEXT_RESULT_FIELDS)

#define EDAM_GET_NOTE_TAG_NAMES_RESULT_FIELDS(F)                                                              \
    F(0, EDAM_TEXT_LIST, success, Success) EDAM_NOTE_STORE_FAILURE_FIELDS(F)
EDAM_RECORD(EDAMGetNoteTagNames_result, "GetNoteTagNames_result", true, EDAM_GET_NOTE_TAG_NAMES_RESULT_FIELDS)

// The operations that answer nothing: no success, so an empty result is their answer.
EDAM_RECORD(EDAMUntagAll_result, "UntagAll_result", true, EDAM_NOTE_STORE_FAILURE_FIELDS)

#define EDAM_EMAIL_NOTE_RESULT_FIELDS(F)                                                                      \
    F(1, edam_detail::EDAMStruct<EDAMUserException>, userException, UserException)                            \
    F(2, edam_detail::EDAMStruct<EDAMNotFoundException>, notFoundException, NotFoundException)                \
    F(3, edam_detail::EDAMStruct<EDAMSystemException>, systemException, SystemException)
EDAM_RECORD(EDAMEmailNote_result, "EmailNote_result", true, EDAM_EMAIL_NOTE_RESULT_FIELDS)

// Public, shared and linked notebooks: not-found at 2 and system at 3, except the public notebook's
// result, which declares system at 1 and not-found at 2.
#define EDAM_SHARING_FAILURE_FIELDS(F)                                                                        \
    F(1, edam_detail::EDAMStruct<EDAMUserException>, userException, UserException)                            \
    F(2, edam_detail::EDAMStruct<EDAMNotFoundException>, notFoundException, NotFoundException)                \
    F(3, edam_detail::EDAMStruct<EDAMSystemException>, systemException, SystemException)

#define EDAM_GET_PUBLIC_NOTEBOOK_RESULT_FIELDS(F)                                                             \
    F(0, edam_detail::EDAMStruct<EDAMNotebook>, success, Success)                                             \
    F(1, edam_detail::EDAMStruct<EDAMSystemException>, systemException, SystemException)                      \
    F(2, edam_detail::EDAMStruct<EDAMNotFoundException>, notFoundException, NotFoundException)
EDAM_RECORD(EDAMGetPublicNotebook_result, "GetPublicNotebook_result", true, EDAM_GET_PUBLIC_NOTEBOOK_RESULT_FIELDS)

#define EDAM_SHARED_NOTEBOOK_RESULT_FIELDS(F)                                                                 \
    F(0, edam_detail::EDAMStruct<EDAMSharedNotebook>, success, Success) EDAM_SHARING_FAILURE_FIELDS(F)
EDAM_RECORD(EDAMCreateSharedNotebook_result, "CreateSharedNotebook_result", true, EDAM_SHARED_NOTEBOOK_RESULT_FIELDS)
EDAM_RECORD(EDAMGetSharedNotebookByAuth_result, "GetSharedNotebookByAuth_result", true, EDAM_SHARED_NOTEBOOK_RESULT_FIELDS)

#define EDAM_LIST_SHARED_NOTEBOOKS_RESULT_FIELDS(F)                                                           \
    F(0, EDAM_RECORD_LIST(EDAMSharedNotebook), success, Success) EDAM_SHARING_FAILURE_FIELDS(F)
EDAM_RECORD(EDAMListSharedNotebooks_result, "ListSharedNotebooks_result", true, EDAM_LIST_SHARED_NOTEBOOKS_RESULT_FIELDS)

#define EDAM_SHARING_NUMBER_RESULT_FIELDS(F)                                                                  \
    F(0, edam_detail::EDAMI32, success, Success) EDAM_SHARING_FAILURE_FIELDS(F)
EDAM_RECORD(EDAMExpungeSharedNotebooks_result, "ExpungeSharedNotebooks_result", true, EDAM_SHARING_NUMBER_RESULT_FIELDS)
EDAM_RECORD(EDAMExpungeLinkedNotebook_result, "ExpungeLinkedNotebook_result", true, EDAM_SHARING_NUMBER_RESULT_FIELDS)

#define EDAM_LINKED_NOTEBOOK_RESULT_FIELDS(F)                                                                 \
    F(0, edam_detail::EDAMStruct<EDAMLinkedNotebook>, success, Success) EDAM_SHARING_FAILURE_FIELDS(F)
EDAM_RECORD(EDAMCreateLinkedNotebook_result, "CreateLinkedNotebook_result", true, EDAM_LINKED_NOTEBOOK_RESULT_FIELDS)
EDAM_RECORD(EDAMUpdateLinkedNotebook_result, "UpdateLinkedNotebook_result", true, EDAM_LINKED_NOTEBOOK_RESULT_FIELDS)

#define EDAM_LIST_LINKED_NOTEBOOKS_RESULT_FIELDS(F)                                                           \
    F(0, EDAM_RECORD_LIST(EDAMLinkedNotebook), success, Success) EDAM_SHARING_FAILURE_FIELDS(F)
EDAM_RECORD(EDAMListLinkedNotebooks_result, "ListLinkedNotebooks_result", true, EDAM_LIST_LINKED_NOTEBOOKS_RESULT_FIELDS)

#define EDAM_AUTHENTICATE_TO_SHARED_NOTEBOOK_RESULT_FIELDS(F)                                                 \
    F(0, edam_detail::EDAMStruct<EDAMAuthenticationResult>, success, Success) EDAM_SHARING_FAILURE_FIELDS(F)
EDAM_RECORD(EDAMAuthenticateToSharedNotebook_result, "AuthenticateToSharedNotebook_result", true,
            EDAM_AUTHENTICATE_TO_SHARED_NOTEBOOK_RESULT_FIELDS)
