// A note store for the processor's tests: every operation answers blank (a null record, text or
// list, a 0), unless the test gave it an answer; a hook may fail any operation first.
#pragma once

#include "EDAMNoteStore.h"

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class EDAMBlankNoteStore : public EDAMNoteStore {
public:
    // Called with the operation's name before it answers; what it throws is the operation's.
    void setFailWith(std::function<void(const char *)> failWith)
    {
        std::lock_guard guard(m_lock);
        m_failWith = std::move(failWith);
    }
    // An operation's answer by its name, holding the operation's own return type.
    void setAnswer(const std::string &operation, std::any answer)
    {
        std::lock_guard guard(m_lock);
        m_answers[operation] = std::move(answer);
    }

    // What reached the store: the operations called, in order, and createNote's token and note.
    std::vector<std::string> calls() const
    {
        std::lock_guard guard(m_lock);
        return m_calls;
    }
    QString lastToken() const
    {
        std::lock_guard guard(m_lock);
        return m_lastToken;
    }
    std::shared_ptr<EDAMNote> lastNote() const
    {
        std::lock_guard guard(m_lock);
        return m_lastNote;
    }

private:
    void called(const char *operation)
    {
        std::function<void(const char *)> failWith;
        {
            std::lock_guard guard(m_lock);
            m_calls.emplace_back(operation);
            failWith = m_failWith;
        }
        if (failWith)
            failWith(operation);
    }
    template <class T> T answer(const char *operation, T blank = {})
    {
        called(operation);
        std::lock_guard guard(m_lock);
        const auto given = m_answers.find(operation);
        return given == m_answers.end() ? blank : std::any_cast<T>(given->second);
    }

    mutable std::mutex m_lock;
    std::function<void(const char *)> m_failWith;
    std::map<std::string, std::any> m_answers;
    std::vector<std::string> m_calls;
    QString m_lastToken = QStringLiteral("untouched");
    std::shared_ptr<EDAMNote> m_lastNote;

public:
    std::shared_ptr<EDAMSyncState> getSyncState(const QString &) override { return answer<std::shared_ptr<EDAMSyncState>>("getSyncState"); }
    std::shared_ptr<EDAMSyncChunk> getSyncChunk(const QString &, int32_t, int32_t, bool) override { return answer<std::shared_ptr<EDAMSyncChunk>>("getSyncChunk"); }
    EDAMNotebookList listNotebooks(const QString &) override { return answer<EDAMNotebookList>("listNotebooks"); }
    std::shared_ptr<EDAMNotebook> getNotebook(const QString &, const QString &) override { return answer<std::shared_ptr<EDAMNotebook>>("getNotebook"); }
    std::shared_ptr<EDAMNotebook> getDefaultNotebook(const QString &) override { return answer<std::shared_ptr<EDAMNotebook>>("getDefaultNotebook"); }
    std::shared_ptr<EDAMNotebook> createNotebook(const QString &, std::shared_ptr<EDAMNotebook>) override { return answer<std::shared_ptr<EDAMNotebook>>("createNotebook"); }
    int32_t updateNotebook(const QString &, std::shared_ptr<EDAMNotebook>) override { return answer<int32_t>("updateNotebook"); }
    int32_t expungeNotebook(const QString &, const QString &) override { return answer<int32_t>("expungeNotebook"); }
    EDAMTagList listTags(const QString &) override { return answer<EDAMTagList>("listTags"); }
    EDAMTagList listTagsByNotebook(const QString &, const QString &) override { return answer<EDAMTagList>("listTagsByNotebook"); }
    std::shared_ptr<EDAMTag> getTag(const QString &, const QString &) override { return answer<std::shared_ptr<EDAMTag>>("getTag"); }
    std::shared_ptr<EDAMTag> createTag(const QString &, std::shared_ptr<EDAMTag>) override { return answer<std::shared_ptr<EDAMTag>>("createTag"); }
    int32_t updateTag(const QString &, std::shared_ptr<EDAMTag>) override { return answer<int32_t>("updateTag"); }
    void untagAll(const QString &, const QString &) override { called("untagAll"); }
    int32_t expungeTag(const QString &, const QString &) override { return answer<int32_t>("expungeTag"); }
    EDAMSavedSearchList listSearches(const QString &) override { return answer<EDAMSavedSearchList>("listSearches"); }
    std::shared_ptr<EDAMSavedSearch> getSearch(const QString &, const QString &) override { return answer<std::shared_ptr<EDAMSavedSearch>>("getSearch"); }
    std::shared_ptr<EDAMSavedSearch> createSearch(const QString &, std::shared_ptr<EDAMSavedSearch>) override { return answer<std::shared_ptr<EDAMSavedSearch>>("createSearch"); }
    int32_t updateSearch(const QString &, std::shared_ptr<EDAMSavedSearch>) override { return answer<int32_t>("updateSearch"); }
    int32_t expungeSearch(const QString &, const QString &) override { return answer<int32_t>("expungeSearch"); }
    std::shared_ptr<EDAMNoteList> findNotes(const QString &, std::shared_ptr<EDAMNoteFilter>, int32_t, int32_t) override { return answer<std::shared_ptr<EDAMNoteList>>("findNotes"); }
    std::shared_ptr<EDAMNoteCollectionCounts> findNoteCounts(const QString &, std::shared_ptr<EDAMNoteFilter>, bool) override { return answer<std::shared_ptr<EDAMNoteCollectionCounts>>("findNoteCounts"); }
    std::shared_ptr<EDAMNote> getNote(const QString &, const QString &, bool, bool, bool, bool) override { return answer<std::shared_ptr<EDAMNote>>("getNote"); }
    QString getNoteContent(const QString &, const QString &) override { return answer<QString>("getNoteContent"); }
    QString getNoteSearchText(const QString &, const QString &) override { return answer<QString>("getNoteSearchText"); }
    EDAMTagNames getNoteTagNames(const QString &, const QString &) override { return answer<EDAMTagNames>("getNoteTagNames"); }
    std::shared_ptr<EDAMNote> createNote(const QString &authenticationToken, std::shared_ptr<EDAMNote> note) override
    {
        {
            std::lock_guard guard(m_lock);
            m_lastToken = authenticationToken;
            m_lastNote = note;
        }
        return answer<std::shared_ptr<EDAMNote>>("createNote", note);
    }
    std::shared_ptr<EDAMNote> updateNote(const QString &, std::shared_ptr<EDAMNote>) override { return answer<std::shared_ptr<EDAMNote>>("updateNote"); }
    int32_t deleteNote(const QString &, const QString &) override { return answer<int32_t>("deleteNote"); }
    int32_t expungeNote(const QString &, const QString &) override { return answer<int32_t>("expungeNote"); }
    int32_t expungeNotes(const QString &, EDAMGuidList) override { return answer<int32_t>("expungeNotes"); }
    int32_t expungeInactiveNotes(const QString &) override { return answer<int32_t>("expungeInactiveNotes"); }
    std::shared_ptr<EDAMNote> copyNote(const QString &, const QString &, const QString &) override { return answer<std::shared_ptr<EDAMNote>>("copyNote"); }
    EDAMNoteVersionList listNoteVersions(const QString &, const QString &) override { return answer<EDAMNoteVersionList>("listNoteVersions"); }
    std::shared_ptr<EDAMNote> getNoteVersion(const QString &, const QString &, int32_t, bool, bool, bool) override { return answer<std::shared_ptr<EDAMNote>>("getNoteVersion"); }
    std::shared_ptr<EDAMResource> getResource(const QString &, const QString &, bool, bool, bool, bool) override { return answer<std::shared_ptr<EDAMResource>>("getResource"); }
    int32_t updateResource(const QString &, std::shared_ptr<EDAMResource>) override { return answer<int32_t>("updateResource"); }
    EDAMByteValue getResourceData(const QString &, const QString &) override { return answer<EDAMByteValue>("getResourceData"); }
    std::shared_ptr<EDAMResource> getResourceByHash(const QString &, const QString &, const QByteArray &, bool, bool, bool) override { return answer<std::shared_ptr<EDAMResource>>("getResourceByHash"); }
    EDAMByteValue getResourceRecognition(const QString &, const QString &) override { return answer<EDAMByteValue>("getResourceRecognition"); }
    EDAMByteValue getResourceAlternateData(const QString &, const QString &) override { return answer<EDAMByteValue>("getResourceAlternateData"); }
    std::shared_ptr<EDAMResourceAttributes> getResourceAttributes(const QString &, const QString &) override { return answer<std::shared_ptr<EDAMResourceAttributes>>("getResourceAttributes"); }
    int64_t getAccountSize(const QString &) override { return answer<int64_t>("getAccountSize"); }
    EDAMAdList getAds(const QString &, std::shared_ptr<EDAMAdParameters>) override { return answer<EDAMAdList>("getAds"); }
    std::shared_ptr<EDAMAd> getRandomAd(const QString &, std::shared_ptr<EDAMAdParameters>) override { return answer<std::shared_ptr<EDAMAd>>("getRandomAd"); }
    std::shared_ptr<EDAMNotebook> getPublicNotebook(int32_t, const QString &) override { return answer<std::shared_ptr<EDAMNotebook>>("getPublicNotebook"); }
    std::shared_ptr<EDAMSharedNotebook> createSharedNotebook(const QString &, std::shared_ptr<EDAMSharedNotebook>) override { return answer<std::shared_ptr<EDAMSharedNotebook>>("createSharedNotebook"); }
    EDAMSharedNotebookList listSharedNotebooks(const QString &) override { return answer<EDAMSharedNotebookList>("listSharedNotebooks"); }
    int32_t expungeSharedNotebooks(const QString &, EDAMSharedNotebookIds) override { return answer<int32_t>("expungeSharedNotebooks"); }
    std::shared_ptr<EDAMLinkedNotebook> createLinkedNotebook(const QString &, std::shared_ptr<EDAMLinkedNotebook>) override { return answer<std::shared_ptr<EDAMLinkedNotebook>>("createLinkedNotebook"); }
    std::shared_ptr<EDAMLinkedNotebook> updateLinkedNotebook(const QString &, std::shared_ptr<EDAMLinkedNotebook>) override { return answer<std::shared_ptr<EDAMLinkedNotebook>>("updateLinkedNotebook"); }
    EDAMLinkedNotebookList listLinkedNotebooks(const QString &) override { return answer<EDAMLinkedNotebookList>("listLinkedNotebooks"); }
    int32_t expungeLinkedNotebook(const QString &, int64_t) override { return answer<int32_t>("expungeLinkedNotebook"); }
    std::shared_ptr<EDAMAuthenticationResult> authenticateToSharedNotebook(const QString &, const QString &) override { return answer<std::shared_ptr<EDAMAuthenticationResult>>("authenticateToSharedNotebook"); }
    std::shared_ptr<EDAMSharedNotebook> getSharedNotebookByAuth(const QString &) override { return answer<std::shared_ptr<EDAMSharedNotebook>>("getSharedNotebookByAuth"); }
    void emailNote(const QString &, std::shared_ptr<EDAMNoteEmailParameters>) override { called("emailNote"); }
};
