#pragma once
// The note store's operations, as the client calls them and a processor serves them. A null
// QString is a text the caller did not give, a null record a record it did not give; numbers and
// flags are always sent. A service answers a failure it declares by throwing it; a record answered
// as null is an answer with no result.
//
// Unless said otherwise an operation declares EDAMUserException, EDAMSystemException and
// EDAMNotFoundException, tested in that order; "user and system" ones declare no not-found. What
// the service does with the values, and what the numbers it answers mean, is its own business.
#include "EDAMNoteStoreTypes.h"

#include <QList>
#include <QString>

#include <memory>

using EDAMNotebookList = std::shared_ptr<QList<std::shared_ptr<EDAMNotebook>>>;
using EDAMTagList = std::shared_ptr<QList<std::shared_ptr<EDAMTag>>>;
using EDAMSavedSearchList = std::shared_ptr<QList<std::shared_ptr<EDAMSavedSearch>>>;
using EDAMTagNames = std::shared_ptr<QList<QString>>;
using EDAMGuidList = std::shared_ptr<QList<QString>>;
using EDAMNoteVersionList = std::shared_ptr<QList<std::shared_ptr<EDAMNoteVersionId>>>;
using EDAMAdList = std::shared_ptr<QList<std::shared_ptr<EDAMAd>>>;
using EDAMSharedNotebookList = std::shared_ptr<QList<std::shared_ptr<EDAMSharedNotebook>>>;
using EDAMLinkedNotebookList = std::shared_ptr<QList<std::shared_ptr<EDAMLinkedNotebook>>>;
using EDAMSharedNotebookIds = std::shared_ptr<QList<int64_t>>;
// Byte data answered by the service; empty when the answer carried none.
using EDAMByteValue = std::optional<EDAMBytes>;

class EDAMNoteStore {
public:
    virtual ~EDAMNoteStore();

    // Synchronisation: the account's state, and a chunk of what changed after `afterUSN`. User and
    // system.
    virtual std::shared_ptr<EDAMSyncState> getSyncState(const QString &authenticationToken) = 0;
    virtual std::shared_ptr<EDAMSyncChunk> getSyncChunk(const QString &authenticationToken, int32_t afterUSN, int32_t maxEntries,
                                                        bool fullSyncOnly) = 0;

    // Notebooks. The default one and the list: user and system; so is creating one.
    virtual EDAMNotebookList listNotebooks(const QString &authenticationToken) = 0;
    virtual std::shared_ptr<EDAMNotebook> getNotebook(const QString &authenticationToken, const QString &guid) = 0;
    virtual std::shared_ptr<EDAMNotebook> getDefaultNotebook(const QString &authenticationToken) = 0;
    virtual std::shared_ptr<EDAMNotebook> createNotebook(const QString &authenticationToken,
                                                         std::shared_ptr<EDAMNotebook> notebook) = 0;
    virtual int32_t updateNotebook(const QString &authenticationToken, std::shared_ptr<EDAMNotebook> notebook) = 0;
    virtual int32_t expungeNotebook(const QString &authenticationToken, const QString &guid) = 0;

    // Tags. Listing them all: user and system. untagAll answers nothing.
    virtual EDAMTagList listTags(const QString &authenticationToken) = 0;
    virtual EDAMTagList listTagsByNotebook(const QString &authenticationToken, const QString &notebookGuid) = 0;
    virtual std::shared_ptr<EDAMTag> getTag(const QString &authenticationToken, const QString &guid) = 0;
    virtual std::shared_ptr<EDAMTag> createTag(const QString &authenticationToken, std::shared_ptr<EDAMTag> tag) = 0;
    virtual int32_t updateTag(const QString &authenticationToken, std::shared_ptr<EDAMTag> tag) = 0;
    virtual void untagAll(const QString &authenticationToken, const QString &guid) = 0;
    virtual int32_t expungeTag(const QString &authenticationToken, const QString &guid) = 0;

    // Saved searches. Listing and creating: user and system.
    virtual EDAMSavedSearchList listSearches(const QString &authenticationToken) = 0;
    virtual std::shared_ptr<EDAMSavedSearch> getSearch(const QString &authenticationToken, const QString &guid) = 0;
    virtual std::shared_ptr<EDAMSavedSearch> createSearch(const QString &authenticationToken,
                                                          std::shared_ptr<EDAMSavedSearch> search) = 0;
    virtual int32_t updateSearch(const QString &authenticationToken, std::shared_ptr<EDAMSavedSearch> search) = 0;
    virtual int32_t expungeSearch(const QString &authenticationToken, const QString &guid) = 0;

    // Finding notes by a filter: a run of them from `offset`, or their counts per notebook and tag.
    virtual std::shared_ptr<EDAMNoteList> findNotes(const QString &authenticationToken, std::shared_ptr<EDAMNoteFilter> filter,
                                                    int32_t offset, int32_t maxNotes) = 0;
    virtual std::shared_ptr<EDAMNoteCollectionCounts> findNoteCounts(const QString &authenticationToken,
                                                                     std::shared_ptr<EDAMNoteFilter> filter, bool withTrash) = 0;

    // Reading one note, with the parts the four flags ask for; its content, search text and tag
    // names alone.
    virtual std::shared_ptr<EDAMNote> getNote(const QString &authenticationToken, const QString &guid, bool withContent,
                                              bool withResourcesData, bool withResourcesRecognition,
                                              bool withResourcesAlternateData) = 0;
    virtual QString getNoteContent(const QString &authenticationToken, const QString &guid) = 0;
    virtual QString getNoteSearchText(const QString &authenticationToken, const QString &guid) = 0;
    virtual EDAMTagNames getNoteTagNames(const QString &authenticationToken, const QString &guid) = 0;

    // Stores a new note and answers it as stored.
    virtual std::shared_ptr<EDAMNote> createNote(const QString &authenticationToken, std::shared_ptr<EDAMNote> note) = 0;

    // Changing, copying and removing notes. Expunging inactive notes: user and system.
    virtual std::shared_ptr<EDAMNote> updateNote(const QString &authenticationToken, std::shared_ptr<EDAMNote> note) = 0;
    virtual int32_t deleteNote(const QString &authenticationToken, const QString &guid) = 0;
    virtual int32_t expungeNote(const QString &authenticationToken, const QString &guid) = 0;
    virtual int32_t expungeNotes(const QString &authenticationToken, EDAMGuidList noteGuids) = 0;
    virtual int32_t expungeInactiveNotes(const QString &authenticationToken) = 0;
    virtual std::shared_ptr<EDAMNote> copyNote(const QString &authenticationToken, const QString &noteGuid, const QString &toNotebookGuid) = 0;

    // A note's earlier versions, and one of them with the parts the flags ask for.
    virtual EDAMNoteVersionList listNoteVersions(const QString &authenticationToken, const QString &noteGuid) = 0;
    virtual std::shared_ptr<EDAMNote> getNoteVersion(const QString &authenticationToken, const QString &noteGuid, int32_t updateSequenceNum, bool withResourcesData, bool withResourcesRecognition, bool withResourcesAlternateData) = 0;

    // One resource, or its data, recognition, alternate data or attributes alone. The content
    // hash is bytes; a null QByteArray is one the caller did not give.
    virtual std::shared_ptr<EDAMResource> getResource(const QString &authenticationToken, const QString &guid, bool withData, bool withRecognition, bool withAttributes, bool withAlternateData) = 0;
    virtual int32_t updateResource(const QString &authenticationToken, std::shared_ptr<EDAMResource> resource) = 0;
    virtual EDAMByteValue getResourceData(const QString &authenticationToken, const QString &guid) = 0;
    virtual std::shared_ptr<EDAMResource> getResourceByHash(const QString &authenticationToken, const QString &noteGuid, const QByteArray &contentHash, bool withData, bool withRecognition, bool withAlternateData) = 0;
    virtual EDAMByteValue getResourceRecognition(const QString &authenticationToken, const QString &guid) = 0;
    virtual EDAMByteValue getResourceAlternateData(const QString &authenticationToken, const QString &guid) = 0;
    virtual std::shared_ptr<EDAMResourceAttributes> getResourceAttributes(const QString &authenticationToken, const QString &guid) = 0;

    // The account's size and advertisements: user and system.
    virtual int64_t getAccountSize(const QString &authenticationToken) = 0;
    virtual EDAMAdList getAds(const QString &authenticationToken, std::shared_ptr<EDAMAdParameters> adParameters) = 0;
    virtual std::shared_ptr<EDAMAd> getRandomAd(const QString &authenticationToken, std::shared_ptr<EDAMAdParameters> adParameters) = 0;

    // Public, shared and linked notebooks: these test not-found before system, and the public
    // notebook declares only system, then not-found.
    virtual std::shared_ptr<EDAMNotebook> getPublicNotebook(int32_t userId, const QString &publicUri) = 0;
    virtual std::shared_ptr<EDAMSharedNotebook> createSharedNotebook(const QString &authenticationToken, std::shared_ptr<EDAMSharedNotebook> sharedNotebook) = 0;
    virtual EDAMSharedNotebookList listSharedNotebooks(const QString &authenticationToken) = 0;
    virtual int32_t expungeSharedNotebooks(const QString &authenticationToken, EDAMSharedNotebookIds sharedNotebookIds) = 0;
    virtual std::shared_ptr<EDAMLinkedNotebook> createLinkedNotebook(const QString &authenticationToken, std::shared_ptr<EDAMLinkedNotebook> linkedNotebook) = 0;
    virtual std::shared_ptr<EDAMLinkedNotebook> updateLinkedNotebook(const QString &authenticationToken, std::shared_ptr<EDAMLinkedNotebook> linkedNotebook) = 0;
    virtual EDAMLinkedNotebookList listLinkedNotebooks(const QString &authenticationToken) = 0;
    virtual int32_t expungeLinkedNotebook(const QString &authenticationToken, int64_t linkedNotebookId) = 0;
    virtual std::shared_ptr<EDAMAuthenticationResult> authenticateToSharedNotebook(const QString &shareKey, const QString &authenticationToken) = 0;
    virtual std::shared_ptr<EDAMSharedNotebook> getSharedNotebookByAuth(const QString &authenticationToken) = 0;

    // Mails a note, as the parameters say; answers nothing. Declares EDAMUserException,
    // EDAMNotFoundException and EDAMSystemException, tested in that order.
    virtual void emailNote(const QString &authenticationToken, std::shared_ptr<EDAMNoteEmailParameters> parameters) = 0;
};
