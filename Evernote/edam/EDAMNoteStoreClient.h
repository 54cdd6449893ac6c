/*
 * Lets a program call the note store's operations over the network as ordinary blocking C++
 * methods. Callers can hold the client as an EDAMNoteStore and see only the operations, while
 * EDAMServiceClient supplies the exchange beneath them. Arguments enter through the send_ step
 * alone and results leave through the matching recv_ step alone, so the two halves share nothing
 * in their signatures. What links them is the state of the client object, which is why they must
 * run in pairs, in that order, on the same object.
 */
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

// Adds no data members, so the inherited EDAMServiceClient constructors are enough to build a
// complete client; a field added here would need its own initializer, since those constructors
// know nothing of it. EDAMNoteStore is the first base and is therefore constructed first and
// destroyed last. A new operation needs its three declarations here, a matching virtual in
// EDAMNoteStore and its row in the client's table.
class EDAMNoteStoreClient : public EDAMNoteStore, public EDAMServiceClient {
public:
    using EDAMServiceClient::EDAMServiceClient;

    // The pattern for the whole class: the operation takes the arguments and returns the result,
    // and override makes the build fail if its signature drifts from the one in EDAMNoteStore. The
    // send_ and recv_ steps carry no override, so the compiler does not check them against the
    // interface, and their types must be kept in step by hand.
    std::shared_ptr<EDAMSyncState> getSyncState(const QString &authenticationToken) override;
    void send_getSyncState(const QString &authenticationToken);
    // Takes no arguments because what it needs is already in the client once send_getSyncState has
    // run. Called without that step, it would wait for a reply to a call that was never written.
    std::shared_ptr<EDAMSyncState> recv_getSyncState();

    // The two numbers and the flag convert into one another silently, so their order matters:
    // getSyncChunk(token, 0, true, 50) compiles, but gives maxEntries 1 and fullSyncOnly true.
    std::shared_ptr<EDAMSyncChunk> getSyncChunk(const QString &authenticationToken, int32_t afterUSN, int32_t maxEntries,
                                                bool fullSyncOnly) override;
    void send_getSyncChunk(const QString &authenticationToken, int32_t afterUSN, int32_t maxEntries, bool fullSyncOnly);
    std::shared_ptr<EDAMSyncChunk> recv_getSyncChunk();

    // Returns the list type by value, where the single-record operations return a shared_ptr.
    EDAMNotebookList listNotebooks(const QString &authenticationToken) override;
    void send_listNotebooks(const QString &authenticationToken);
    EDAMNotebookList recv_listNotebooks();

    // The token and the guid are both QString, so the compiler accepts them in either order. The
    // token comes first here, as it does in nearly all the operations;
    // authenticateToSharedNotebook is the one that puts it second.
    std::shared_ptr<EDAMNotebook> getNotebook(const QString &authenticationToken, const QString &guid) override;
    void send_getNotebook(const QString &authenticationToken, const QString &guid);
    std::shared_ptr<EDAMNotebook> recv_getNotebook();

    std::shared_ptr<EDAMNotebook> getDefaultNotebook(const QString &authenticationToken) override;
    void send_getDefaultNotebook(const QString &authenticationToken);
    std::shared_ptr<EDAMNotebook> recv_getDefaultNotebook();

    // The shared_ptr is taken by value to match the interface, so the caller's record stays alive
    // for the whole exchange even if other owners release it during the wait.
    std::shared_ptr<EDAMNotebook> createNotebook(const QString &authenticationToken,
                                                 std::shared_ptr<EDAMNotebook> notebook) override;
    // Takes the pointer by const reference because createNotebook already holds a copy for the
    // length of the call; another copy would only touch the reference count. The other send_ steps
    // that take records or lists do the same.
    void send_createNotebook(const QString &authenticationToken, const std::shared_ptr<EDAMNotebook> &notebook);
    // The notebook returned is the one carried by the reply, not the object passed to
    // createNotebook, so a caller that wants the service's values must use this result and not its
    // own argument.
    std::shared_ptr<EDAMNotebook> recv_createNotebook();

    // Yields a number and not a record, unlike createNotebook. A caller that wants the notebook as
    // it stands after the update has to fetch it, for example with getNotebook on a new client.
    int32_t updateNotebook(const QString &authenticationToken, std::shared_ptr<EDAMNotebook> notebook) override;
    void send_updateNotebook(const QString &authenticationToken, const std::shared_ptr<EDAMNotebook> &notebook);
    int32_t recv_updateNotebook();

    int32_t expungeNotebook(const QString &authenticationToken, const QString &guid) override;
    void send_expungeNotebook(const QString &authenticationToken, const QString &guid);
    int32_t recv_expungeNotebook();

    EDAMTagList listTags(const QString &authenticationToken) override;
    void send_listTags(const QString &authenticationToken);
    EDAMTagList recv_listTags();

    // Both parameters are QString: the token is first and notebookGuid second, and a swap would
    // compile and be sent as it stands.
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

    // Has no result to return, but still waits for the reply, so a normal return means that the
    // reply arrived and carried no failure.
    void untagAll(const QString &authenticationToken, const QString &guid) override;
    void send_untagAll(const QString &authenticationToken, const QString &guid);
    // Must be called even though it returns nothing: this is the step that raises the failures in
    // the reply, and without it a refused call would look like a successful one.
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

    // offset and maxNotes have the same type, so only their order tells them apart:
    // findNotes(token, filter, 50, 20) sends offset 50 and maxNotes 20.
    std::shared_ptr<EDAMNoteList> findNotes(const QString &authenticationToken, std::shared_ptr<EDAMNoteFilter> filter,
                                            int32_t offset, int32_t maxNotes) override;
    void send_findNotes(const QString &authenticationToken, const std::shared_ptr<EDAMNoteFilter> &filter, int32_t offset,
                        int32_t maxNotes);
    std::shared_ptr<EDAMNoteList> recv_findNotes();

    std::shared_ptr<EDAMNoteCollectionCounts> findNoteCounts(const QString &authenticationToken,
                                                             std::shared_ptr<EDAMNoteFilter> filter, bool withTrash) override;
    void send_findNoteCounts(const QString &authenticationToken, const std::shared_ptr<EDAMNoteFilter> &filter, bool withTrash);
    std::shared_ptr<EDAMNoteCollectionCounts> recv_findNoteCounts();

    // Four adjacent flags that the compiler cannot tell apart, in the order content, resource
    // data, recognition, alternate data. For example, true, false, false, false sets withContent
    // alone. send_getNote repeats this order and has to change along with it.
    std::shared_ptr<EDAMNote> getNote(const QString &authenticationToken, const QString &guid, bool withContent,
                                      bool withResourcesData, bool withResourcesRecognition,
                                      bool withResourcesAlternateData) override;
    void send_getNote(const QString &authenticationToken, const QString &guid, bool withContent, bool withResourcesData,
                      bool withResourcesRecognition, bool withResourcesAlternateData);
    std::shared_ptr<EDAMNote> recv_getNote();

    // Returns the text itself as a QString and not an EDAMNote, so nothing else about the note
    // comes back with it.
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

    std::shared_ptr<EDAMNote> updateNote(const QString &authenticationToken, std::shared_ptr<EDAMNote> note) override;
    void send_updateNote(const QString &authenticationToken, const std::shared_ptr<EDAMNote> &note);
    std::shared_ptr<EDAMNote> recv_updateNote();

    int32_t deleteNote(const QString &authenticationToken, const QString &guid) override;
    void send_deleteNote(const QString &authenticationToken, const QString &guid);
    int32_t recv_deleteNote();

    int32_t expungeNote(const QString &authenticationToken, const QString &guid) override;
    void send_expungeNote(const QString &authenticationToken, const QString &guid);
    int32_t recv_expungeNote();

    // Takes the whole list in one call and returns a single number, so the result does not say
    // anything about each guid separately. A failure is raised for the call as a whole.
    int32_t expungeNotes(const QString &authenticationToken, EDAMGuidList noteGuids) override;
    void send_expungeNotes(const QString &authenticationToken, const EDAMGuidList &noteGuids);
    int32_t recv_expungeNotes();

    int32_t expungeInactiveNotes(const QString &authenticationToken) override;
    void send_expungeInactiveNotes(const QString &authenticationToken);
    int32_t recv_expungeInactiveNotes();

    // Three strings in a row: the token, the note to copy, then the notebook to copy it into.
    // Swapping the last two compiles and would send a notebook's guid as the note's.
    std::shared_ptr<EDAMNote> copyNote(const QString &authenticationToken, const QString &noteGuid, const QString &toNotebookGuid) override;
    void send_copyNote(const QString &authenticationToken, const QString &noteGuid, const QString &toNotebookGuid);
    std::shared_ptr<EDAMNote> recv_copyNote();

    EDAMNoteVersionList listNoteVersions(const QString &authenticationToken, const QString &noteGuid) override;
    void send_listNoteVersions(const QString &authenticationToken, const QString &noteGuid);
    EDAMNoteVersionList recv_listNoteVersions();

    // Close to getNote but not interchangeable with it: there is no withContent flag, and a number
    // stands before the flags. In getNote the first flag is withContent; here it is
    // withResourcesData.
    std::shared_ptr<EDAMNote> getNoteVersion(const QString &authenticationToken, const QString &noteGuid, int32_t updateSequenceNum, bool withResourcesData, bool withResourcesRecognition, bool withResourcesAlternateData) override;
    void send_getNoteVersion(const QString &authenticationToken, const QString &noteGuid, int32_t updateSequenceNum, bool withResourcesData, bool withResourcesRecognition, bool withResourcesAlternateData);
    std::shared_ptr<EDAMNote> recv_getNoteVersion();

    // The third flag is withAttributes and alternate data comes fourth. getResourceByHash has no
    // attributes flag, so its third flag is withAlternateData; flags copied from one call to the
    // other change meaning at that place.
    std::shared_ptr<EDAMResource> getResource(const QString &authenticationToken, const QString &guid, bool withData, bool withRecognition, bool withAttributes, bool withAlternateData) override;
    void send_getResource(const QString &authenticationToken, const QString &guid, bool withData, bool withRecognition, bool withAttributes, bool withAlternateData);
    std::shared_ptr<EDAMResource> recv_getResource();

    int32_t updateResource(const QString &authenticationToken, std::shared_ptr<EDAMResource> resource) override;
    void send_updateResource(const QString &authenticationToken, const std::shared_ptr<EDAMResource> &resource);
    int32_t recv_updateResource();

    EDAMByteValue getResourceData(const QString &authenticationToken, const QString &guid) override;
    void send_getResourceData(const QString &authenticationToken, const QString &guid);
    EDAMByteValue recv_getResourceData();

    // Names the resource by its note and the bytes of its hash instead of by its own guid. The
    // hash is a QByteArray, which a QString does not convert to, so the guid and the hash cannot
    // be swapped by mistake.
    std::shared_ptr<EDAMResource> getResourceByHash(const QString &authenticationToken, const QString &noteGuid, const QByteArray &contentHash, bool withData, bool withRecognition, bool withAlternateData) override;
    void send_getResourceByHash(const QString &authenticationToken, const QString &noteGuid, const QByteArray &contentHash, bool withData, bool withRecognition, bool withAlternateData);
    std::shared_ptr<EDAMResource> recv_getResourceByHash();

    EDAMByteValue getResourceRecognition(const QString &authenticationToken, const QString &guid) override;
    void send_getResourceRecognition(const QString &authenticationToken, const QString &guid);
    EDAMByteValue recv_getResourceRecognition();

    EDAMByteValue getResourceAlternateData(const QString &authenticationToken, const QString &guid) override;
    void send_getResourceAlternateData(const QString &authenticationToken, const QString &guid);
    EDAMByteValue recv_getResourceAlternateData();

    std::shared_ptr<EDAMResourceAttributes> getResourceAttributes(const QString &authenticationToken, const QString &guid) override;
    void send_getResourceAttributes(const QString &authenticationToken, const QString &guid);
    std::shared_ptr<EDAMResourceAttributes> recv_getResourceAttributes();

    // The result is 64 bits wide and must be kept so by callers: 3000000000 put into an int32_t
    // would usually come out as -1294967296.
    int64_t getAccountSize(const QString &authenticationToken) override;
    void send_getAccountSize(const QString &authenticationToken);
    int64_t recv_getAccountSize();

    EDAMAdList getAds(const QString &authenticationToken, std::shared_ptr<EDAMAdParameters> adParameters) override;
    void send_getAds(const QString &authenticationToken, const std::shared_ptr<EDAMAdParameters> &adParameters);
    EDAMAdList recv_getAds();

    std::shared_ptr<EDAMAd> getRandomAd(const QString &authenticationToken, std::shared_ptr<EDAMAdParameters> adParameters) override;
    void send_getRandomAd(const QString &authenticationToken, const std::shared_ptr<EDAMAdParameters> &adParameters);
    std::shared_ptr<EDAMAd> recv_getRandomAd();

    // The one operation without an authentication token; the notebook is named by the numeric
    // userId together with publicUri.
    std::shared_ptr<EDAMNotebook> getPublicNotebook(int32_t userId, const QString &publicUri) override;
    void send_getPublicNotebook(int32_t userId, const QString &publicUri);
    std::shared_ptr<EDAMNotebook> recv_getPublicNotebook();

    std::shared_ptr<EDAMSharedNotebook> createSharedNotebook(const QString &authenticationToken, std::shared_ptr<EDAMSharedNotebook> sharedNotebook) override;
    void send_createSharedNotebook(const QString &authenticationToken, const std::shared_ptr<EDAMSharedNotebook> &sharedNotebook);
    std::shared_ptr<EDAMSharedNotebook> recv_createSharedNotebook();

    EDAMSharedNotebookList listSharedNotebooks(const QString &authenticationToken) override;
    void send_listSharedNotebooks(const QString &authenticationToken);
    EDAMSharedNotebookList recv_listSharedNotebooks();

    // Takes a list of ids, not of guids as expungeNotes does, and sends them in one call with one
    // number as the result.
    int32_t expungeSharedNotebooks(const QString &authenticationToken, EDAMSharedNotebookIds sharedNotebookIds) override;
    void send_expungeSharedNotebooks(const QString &authenticationToken, const EDAMSharedNotebookIds &sharedNotebookIds);
    int32_t recv_expungeSharedNotebooks();

    std::shared_ptr<EDAMLinkedNotebook> createLinkedNotebook(const QString &authenticationToken, std::shared_ptr<EDAMLinkedNotebook> linkedNotebook) override;
    void send_createLinkedNotebook(const QString &authenticationToken, const std::shared_ptr<EDAMLinkedNotebook> &linkedNotebook);
    std::shared_ptr<EDAMLinkedNotebook> recv_createLinkedNotebook();

    // Returns a record, where updateNotebook, updateTag and updateSearch return a number, so the
    // caller gets the notebook from the reply without a second call.
    std::shared_ptr<EDAMLinkedNotebook> updateLinkedNotebook(const QString &authenticationToken, std::shared_ptr<EDAMLinkedNotebook> linkedNotebook) override;
    void send_updateLinkedNotebook(const QString &authenticationToken, const std::shared_ptr<EDAMLinkedNotebook> &linkedNotebook);
    std::shared_ptr<EDAMLinkedNotebook> recv_updateLinkedNotebook();

    EDAMLinkedNotebookList listLinkedNotebooks(const QString &authenticationToken) override;
    void send_listLinkedNotebooks(const QString &authenticationToken);
    EDAMLinkedNotebookList recv_listLinkedNotebooks();

    // The id is a 64-bit number, not a guid string as in expungeNotebook. Holding it in an int32_t
    // on the way would name another notebook: 5000000000 would usually become 705032704.
    int32_t expungeLinkedNotebook(const QString &authenticationToken, int64_t linkedNotebookId) override;
    void send_expungeLinkedNotebook(const QString &authenticationToken, int64_t linkedNotebookId);
    int32_t recv_expungeLinkedNotebook();

    // The share key comes first and the token second, the reverse of the usual place for the
    // token. Both are QString, so the compiler does not notice a call written in the usual order.
    std::shared_ptr<EDAMAuthenticationResult> authenticateToSharedNotebook(const QString &shareKey, const QString &authenticationToken) override;
    void send_authenticateToSharedNotebook(const QString &shareKey, const QString &authenticationToken);
    std::shared_ptr<EDAMAuthenticationResult> recv_authenticateToSharedNotebook();

    // Takes nothing but the token, so the token alone determines which shared notebook is
    // returned.
    std::shared_ptr<EDAMSharedNotebook> getSharedNotebookByAuth(const QString &authenticationToken) override;
    void send_getSharedNotebookByAuth(const QString &authenticationToken);
    std::shared_ptr<EDAMSharedNotebook> recv_getSharedNotebookByAuth();

    void emailNote(const QString &authenticationToken, std::shared_ptr<EDAMNoteEmailParameters> parameters) override;
    void send_emailNote(const QString &authenticationToken, const std::shared_ptr<EDAMNoteEmailParameters> &parameters);
    // Like recv_untagAll, returns nothing but has to run, since failures in the reply are raised
    // here.
    void recv_emailNote();
};
