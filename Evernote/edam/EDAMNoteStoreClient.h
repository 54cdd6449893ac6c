#pragma once
// The caller's side of the note store (see EDAMServiceClient.h for the exchange). One client makes
// one call: its transport carries one exchange, so every call builds a new transport, protocol and
// client.
//
// Every operation is its send_ step (writes the call and flushes) followed by its recv_ step
// (waits for the reply and returns its result, or throws what it carries). Each operation is one
// row of the client's table, naming its argument and result records: the records' field lists
// decide what is written and which failures are raised, in what order. Threads: the calling
// thread only; on the main thread the wait goes through the program's waiter (THTTPClient.h).
#include "EDAMNoteStore.h"
#include "EDAMServiceClient.h"

class EDAMNoteStoreClient : public EDAMNoteStore, public EDAMServiceClient {
public:
    using EDAMServiceClient::EDAMServiceClient;

    std::shared_ptr<EDAMSyncState> getSyncState(const QString &authenticationToken) override;
    void send_getSyncState(const QString &authenticationToken);
    std::shared_ptr<EDAMSyncState> recv_getSyncState();

    std::shared_ptr<EDAMSyncChunk> getSyncChunk(const QString &authenticationToken, int32_t afterUSN, int32_t maxEntries,
                                                bool fullSyncOnly) override;
    void send_getSyncChunk(const QString &authenticationToken, int32_t afterUSN, int32_t maxEntries, bool fullSyncOnly);
    std::shared_ptr<EDAMSyncChunk> recv_getSyncChunk();

    EDAMNotebookList listNotebooks(const QString &authenticationToken) override;
    void send_listNotebooks(const QString &authenticationToken);
    EDAMNotebookList recv_listNotebooks();

    std::shared_ptr<EDAMNotebook> getNotebook(const QString &authenticationToken, const QString &guid) override;
    void send_getNotebook(const QString &authenticationToken, const QString &guid);
    std::shared_ptr<EDAMNotebook> recv_getNotebook();

    std::shared_ptr<EDAMNotebook> getDefaultNotebook(const QString &authenticationToken) override;
    void send_getDefaultNotebook(const QString &authenticationToken);
    std::shared_ptr<EDAMNotebook> recv_getDefaultNotebook();

    std::shared_ptr<EDAMNotebook> createNotebook(const QString &authenticationToken,
                                                 std::shared_ptr<EDAMNotebook> notebook) override;
    void send_createNotebook(const QString &authenticationToken, const std::shared_ptr<EDAMNotebook> &notebook);
    std::shared_ptr<EDAMNotebook> recv_createNotebook();

    int32_t updateNotebook(const QString &authenticationToken, std::shared_ptr<EDAMNotebook> notebook) override;
    void send_updateNotebook(const QString &authenticationToken, const std::shared_ptr<EDAMNotebook> &notebook);
    int32_t recv_updateNotebook();

    int32_t expungeNotebook(const QString &authenticationToken, const QString &guid) override;
    void send_expungeNotebook(const QString &authenticationToken, const QString &guid);
    int32_t recv_expungeNotebook();

    EDAMTagList listTags(const QString &authenticationToken) override;
    void send_listTags(const QString &authenticationToken);
    EDAMTagList recv_listTags();

    EDAMTagList listTagsByNotebook(const QString &authenticationToken, const QString &notebookGuid) override;
    void send_listTagsByNotebook(const QString &authenticationToken, const QString &notebookGuid);
    EDAMTagList recv_listTagsByNotebook();

    std::shared_ptr<EDAMTag> getTag(const QString &authenticationToken, const QString &guid) override;
    void send_getTag(const QString &authenticationToken, const QString &guid);
    std::shared_ptr<EDAMTag> recv_getTag();

    std::shared_ptr<EDAMTag> createTag(const QString &authenticationToken, std::shared_ptr<EDAMTag> tag) override;
    void send_createTag(const QString &authenticationToken, const std::shared_ptr<EDAMTag> &tag);
    std::shared_ptr<EDAMTag> recv_createTag();

    int32_t updateTag(const QString &authenticationToken, std::shared_ptr<EDAMTag> tag) override;
    void send_updateTag(const QString &authenticationToken, const std::shared_ptr<EDAMTag> &tag);
    int32_t recv_updateTag();

    void untagAll(const QString &authenticationToken, const QString &guid) override;
    void send_untagAll(const QString &authenticationToken, const QString &guid);
    void recv_untagAll();

    int32_t expungeTag(const QString &authenticationToken, const QString &guid) override;
    void send_expungeTag(const QString &authenticationToken, const QString &guid);
    int32_t recv_expungeTag();

    EDAMSavedSearchList listSearches(const QString &authenticationToken) override;
    void send_listSearches(const QString &authenticationToken);
    EDAMSavedSearchList recv_listSearches();

    std::shared_ptr<EDAMSavedSearch> getSearch(const QString &authenticationToken, const QString &guid) override;
    void send_getSearch(const QString &authenticationToken, const QString &guid);
    std::shared_ptr<EDAMSavedSearch> recv_getSearch();

    std::shared_ptr<EDAMSavedSearch> createSearch(const QString &authenticationToken,
                                                  std::shared_ptr<EDAMSavedSearch> search) override;
    void send_createSearch(const QString &authenticationToken, const std::shared_ptr<EDAMSavedSearch> &search);
    std::shared_ptr<EDAMSavedSearch> recv_createSearch();

    int32_t updateSearch(const QString &authenticationToken, std::shared_ptr<EDAMSavedSearch> search) override;
    void send_updateSearch(const QString &authenticationToken, const std::shared_ptr<EDAMSavedSearch> &search);
    int32_t recv_updateSearch();

    int32_t expungeSearch(const QString &authenticationToken, const QString &guid) override;
    void send_expungeSearch(const QString &authenticationToken, const QString &guid);
    int32_t recv_expungeSearch();

    std::shared_ptr<EDAMNoteList> findNotes(const QString &authenticationToken, std::shared_ptr<EDAMNoteFilter> filter,
                                            int32_t offset, int32_t maxNotes) override;
    void send_findNotes(const QString &authenticationToken, const std::shared_ptr<EDAMNoteFilter> &filter, int32_t offset,
                        int32_t maxNotes);
    std::shared_ptr<EDAMNoteList> recv_findNotes();

    std::shared_ptr<EDAMNoteCollectionCounts> findNoteCounts(const QString &authenticationToken,
                                                             std::shared_ptr<EDAMNoteFilter> filter, bool withTrash) override;
    void send_findNoteCounts(const QString &authenticationToken, const std::shared_ptr<EDAMNoteFilter> &filter, bool withTrash);
    std::shared_ptr<EDAMNoteCollectionCounts> recv_findNoteCounts();

    std::shared_ptr<EDAMNote> getNote(const QString &authenticationToken, const QString &guid, bool withContent,
                                      bool withResourcesData, bool withResourcesRecognition,
                                      bool withResourcesAlternateData) override;
    void send_getNote(const QString &authenticationToken, const QString &guid, bool withContent, bool withResourcesData,
                      bool withResourcesRecognition, bool withResourcesAlternateData);
    std::shared_ptr<EDAMNote> recv_getNote();

    QString getNoteContent(const QString &authenticationToken, const QString &guid) override;
    void send_getNoteContent(const QString &authenticationToken, const QString &guid);
    QString recv_getNoteContent();

    QString getNoteSearchText(const QString &authenticationToken, const QString &guid) override;
    void send_getNoteSearchText(const QString &authenticationToken, const QString &guid);
    QString recv_getNoteSearchText();

    EDAMTagNames getNoteTagNames(const QString &authenticationToken, const QString &guid) override;
    void send_getNoteTagNames(const QString &authenticationToken, const QString &guid);
    EDAMTagNames recv_getNoteTagNames();

    std::shared_ptr<EDAMNote> createNote(const QString &authenticationToken, std::shared_ptr<EDAMNote> note) override;
    void send_createNote(const QString &authenticationToken, const std::shared_ptr<EDAMNote> &note);
    std::shared_ptr<EDAMNote> recv_createNote();

    void emailNote(const QString &authenticationToken, std::shared_ptr<EDAMNoteEmailParameters> parameters) override;
    void send_emailNote(const QString &authenticationToken, const std::shared_ptr<EDAMNoteEmailParameters> &parameters);
    void recv_emailNote();
};
