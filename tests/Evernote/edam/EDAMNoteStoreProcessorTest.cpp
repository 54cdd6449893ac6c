// The note store's processor: every operation answered from memory, with the service's declared
// failures in the result, others as internal errors, and calls it cannot read as protocol errors.
#include "EDAMNoteStoreProcessor.h"
#include "EDAMTestSupport.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using apache::thrift::TApplicationException;
using apache::thrift::transport::TMemoryBuffer;
using namespace apache::thrift::protocol;

// A store that answers every operation blank, after `failWith` (when set) has had its say.
class EDAMBlankNoteStore : public EDAMNoteStore {
public:
    std::function<void(const char *)> failWith;
    QString lastToken = QStringLiteral("untouched");

private:
    void called(const char *operation)
    {
        if (failWith)
            failWith(operation);
    }

public:
    std::shared_ptr<EDAMSyncState> getSyncState(const QString &authenticationToken) override { called("getSyncState"); return {}; }
    std::shared_ptr<EDAMSyncChunk> getSyncChunk(const QString &authenticationToken, int32_t afterUSN, int32_t maxEntries, bool fullSyncOnly) override { called("getSyncChunk"); return {}; }
    EDAMNotebookList listNotebooks(const QString &authenticationToken) override { called("listNotebooks"); return {}; }
    std::shared_ptr<EDAMNotebook> getNotebook(const QString &authenticationToken, const QString &guid) override { called("getNotebook"); return {}; }
    std::shared_ptr<EDAMNotebook> getDefaultNotebook(const QString &authenticationToken) override { called("getDefaultNotebook"); return {}; }
    std::shared_ptr<EDAMNotebook> createNotebook(const QString &authenticationToken, std::shared_ptr<EDAMNotebook> notebook) override { called("createNotebook"); return {}; }
    int32_t updateNotebook(const QString &authenticationToken, std::shared_ptr<EDAMNotebook> notebook) override { called("updateNotebook"); return {}; }
    int32_t expungeNotebook(const QString &authenticationToken, const QString &guid) override { called("expungeNotebook"); return {}; }
    EDAMTagList listTags(const QString &authenticationToken) override { called("listTags"); return {}; }
    EDAMTagList listTagsByNotebook(const QString &authenticationToken, const QString &notebookGuid) override { called("listTagsByNotebook"); return {}; }
    std::shared_ptr<EDAMTag> getTag(const QString &authenticationToken, const QString &guid) override { called("getTag"); return {}; }
    std::shared_ptr<EDAMTag> createTag(const QString &authenticationToken, std::shared_ptr<EDAMTag> tag) override { called("createTag"); return {}; }
    int32_t updateTag(const QString &authenticationToken, std::shared_ptr<EDAMTag> tag) override { called("updateTag"); return {}; }
    void untagAll(const QString &authenticationToken, const QString &guid) override { called("untagAll"); }
    int32_t expungeTag(const QString &authenticationToken, const QString &guid) override { called("expungeTag"); return {}; }
    EDAMSavedSearchList listSearches(const QString &authenticationToken) override { called("listSearches"); return {}; }
    std::shared_ptr<EDAMSavedSearch> getSearch(const QString &authenticationToken, const QString &guid) override { called("getSearch"); return {}; }
    std::shared_ptr<EDAMSavedSearch> createSearch(const QString &authenticationToken, std::shared_ptr<EDAMSavedSearch> search) override { called("createSearch"); return {}; }
    int32_t updateSearch(const QString &authenticationToken, std::shared_ptr<EDAMSavedSearch> search) override { called("updateSearch"); return {}; }
    int32_t expungeSearch(const QString &authenticationToken, const QString &guid) override { called("expungeSearch"); return {}; }
    std::shared_ptr<EDAMNoteList> findNotes(const QString &authenticationToken, std::shared_ptr<EDAMNoteFilter> filter, int32_t offset, int32_t maxNotes) override { called("findNotes"); return {}; }
    std::shared_ptr<EDAMNoteCollectionCounts> findNoteCounts(const QString &authenticationToken, std::shared_ptr<EDAMNoteFilter> filter, bool withTrash) override { called("findNoteCounts"); return {}; }
    std::shared_ptr<EDAMNote> getNote(const QString &authenticationToken, const QString &guid, bool withContent, bool withResourcesData, bool withResourcesRecognition, bool withResourcesAlternateData) override { called("getNote"); return {}; }
    QString getNoteContent(const QString &authenticationToken, const QString &guid) override { called("getNoteContent"); return {}; }
    QString getNoteSearchText(const QString &authenticationToken, const QString &guid) override { called("getNoteSearchText"); return {}; }
    EDAMTagNames getNoteTagNames(const QString &authenticationToken, const QString &guid) override { called("getNoteTagNames"); return {}; }
    std::shared_ptr<EDAMNote> createNote(const QString &authenticationToken, std::shared_ptr<EDAMNote> note) override { called("createNote"); lastToken = authenticationToken; return note; }
    std::shared_ptr<EDAMNote> updateNote(const QString &authenticationToken, std::shared_ptr<EDAMNote> note) override { called("updateNote"); return {}; }
    int32_t deleteNote(const QString &authenticationToken, const QString &guid) override { called("deleteNote"); return {}; }
    int32_t expungeNote(const QString &authenticationToken, const QString &guid) override { called("expungeNote"); return {}; }
    int32_t expungeNotes(const QString &authenticationToken, EDAMGuidList noteGuids) override { called("expungeNotes"); return {}; }
    int32_t expungeInactiveNotes(const QString &authenticationToken) override { called("expungeInactiveNotes"); return {}; }
    std::shared_ptr<EDAMNote> copyNote(const QString &authenticationToken, const QString &noteGuid, const QString &toNotebookGuid) override { called("copyNote"); return {}; }
    EDAMNoteVersionList listNoteVersions(const QString &authenticationToken, const QString &noteGuid) override { called("listNoteVersions"); return {}; }
    std::shared_ptr<EDAMNote> getNoteVersion(const QString &authenticationToken, const QString &noteGuid, int32_t updateSequenceNum, bool withResourcesData, bool withResourcesRecognition, bool withResourcesAlternateData) override { called("getNoteVersion"); return {}; }
    std::shared_ptr<EDAMResource> getResource(const QString &authenticationToken, const QString &guid, bool withData, bool withRecognition, bool withAttributes, bool withAlternateData) override { called("getResource"); return {}; }
    int32_t updateResource(const QString &authenticationToken, std::shared_ptr<EDAMResource> resource) override { called("updateResource"); return {}; }
    EDAMByteValue getResourceData(const QString &authenticationToken, const QString &guid) override { called("getResourceData"); return {}; }
    std::shared_ptr<EDAMResource> getResourceByHash(const QString &authenticationToken, const QString &noteGuid, const QByteArray &contentHash, bool withData, bool withRecognition, bool withAlternateData) override { called("getResourceByHash"); return {}; }
    EDAMByteValue getResourceRecognition(const QString &authenticationToken, const QString &guid) override { called("getResourceRecognition"); return {}; }
    EDAMByteValue getResourceAlternateData(const QString &authenticationToken, const QString &guid) override { called("getResourceAlternateData"); return {}; }
    std::shared_ptr<EDAMResourceAttributes> getResourceAttributes(const QString &authenticationToken, const QString &guid) override { called("getResourceAttributes"); return {}; }
    int64_t getAccountSize(const QString &authenticationToken) override { called("getAccountSize"); return {}; }
    EDAMAdList getAds(const QString &authenticationToken, std::shared_ptr<EDAMAdParameters> adParameters) override { called("getAds"); return {}; }
    std::shared_ptr<EDAMAd> getRandomAd(const QString &authenticationToken, std::shared_ptr<EDAMAdParameters> adParameters) override { called("getRandomAd"); return {}; }
    std::shared_ptr<EDAMNotebook> getPublicNotebook(int32_t userId, const QString &publicUri) override { called("getPublicNotebook"); return {}; }
    std::shared_ptr<EDAMSharedNotebook> createSharedNotebook(const QString &authenticationToken, std::shared_ptr<EDAMSharedNotebook> sharedNotebook) override { called("createSharedNotebook"); return {}; }
    EDAMSharedNotebookList listSharedNotebooks(const QString &authenticationToken) override { called("listSharedNotebooks"); return {}; }
    int32_t expungeSharedNotebooks(const QString &authenticationToken, EDAMSharedNotebookIds sharedNotebookIds) override { called("expungeSharedNotebooks"); return {}; }
    std::shared_ptr<EDAMLinkedNotebook> createLinkedNotebook(const QString &authenticationToken, std::shared_ptr<EDAMLinkedNotebook> linkedNotebook) override { called("createLinkedNotebook"); return {}; }
    std::shared_ptr<EDAMLinkedNotebook> updateLinkedNotebook(const QString &authenticationToken, std::shared_ptr<EDAMLinkedNotebook> linkedNotebook) override { called("updateLinkedNotebook"); return {}; }
    EDAMLinkedNotebookList listLinkedNotebooks(const QString &authenticationToken) override { called("listLinkedNotebooks"); return {}; }
    int32_t expungeLinkedNotebook(const QString &authenticationToken, int64_t linkedNotebookId) override { called("expungeLinkedNotebook"); return {}; }
    std::shared_ptr<EDAMAuthenticationResult> authenticateToSharedNotebook(const QString &shareKey, const QString &authenticationToken) override { called("authenticateToSharedNotebook"); return {}; }
    std::shared_ptr<EDAMSharedNotebook> getSharedNotebookByAuth(const QString &authenticationToken) override { called("getSharedNotebookByAuth"); return {}; }
    void emailNote(const QString &authenticationToken, std::shared_ptr<EDAMNoteEmailParameters> parameters) override { called("emailNote"); }
};

struct EDAMNoteStoreAnswer {
    std::string name;
    TMessageType type = T_CALL;
    int32_t sequenceId = -1;
    std::string rest; // the reply after its header, as hex
    uint32_t unreadInput = 0;
    TApplicationException failure;
};

EDAMNoteStoreAnswer edamServeNoteCall(EDAMNoteStoreProcessor &processor, const std::string &name, int32_t sequenceId,
                                      const QByteArray &arguments)
{
    const QByteArray call = edamTestMessage(name, T_CALL, sequenceId, [&arguments](TProtocol &p) {
        p.getTransport()->write(reinterpret_cast<const uint8_t *>(arguments.constData()), uint32_t(arguments.size()));
    });
    auto in = std::make_shared<TMemoryBuffer>(reinterpret_cast<uint8_t *>(const_cast<char *>(call.constData())),
                                              uint32_t(call.size()), TMemoryBuffer::COPY);
    auto out = std::make_shared<TMemoryBuffer>();
    EXPECT_TRUE(processor.process(EDAMMakeProtocol(in), EDAMMakeProtocol(out), nullptr));
    EDAMNoteStoreAnswer answer;
    answer.unreadInput = in->available_read();
    EDAMMakeProtocol(out)->readMessageBegin(answer.name, answer.type, answer.sequenceId);
    if (answer.type == T_EXCEPTION)
        answer.failure.read(EDAMMakeProtocol(out).get());
    else
        answer.rest = edamTestHex(QByteArray::fromStdString(out->getBufferAsString()));
    return answer;
}

} // namespace

TEST(EDAMNoteStoreProcessorTest, ServesTheFiftySixOperationsInTheServicesOrder)
{
    EDAMNoteStoreProcessor processor(std::make_shared<EDAMBlankNoteStore>());
    const std::vector<std::string> names = processor.operationNames();
    ASSERT_EQ(names.size(), 56u);
    EXPECT_EQ(names.front(), "getSyncState");
    EXPECT_EQ(names[27], "updateNote");
    EXPECT_EQ(names[45], "getPublicNotebook");
    EXPECT_EQ(names.back(), "emailNote");
}

TEST(EDAMNoteStoreProcessorTest, EveryCallIsAnsweredWithItsNameAndSequenceId)
{
    auto store = std::make_shared<EDAMBlankNoteStore>();
    EDAMNoteStoreProcessor processor(store);
    store->failWith = [](const char *operation) {
        const std::string name(operation);
        if (name == "deleteNote")
            throw EDAMNotFoundException();
        if (name == "getPublicNotebook") {
            EDAMSystemException failure;
            failure.setErrorCode(7);
            throw failure;
        }
        if (name == "expungeInactiveNotes") // a failure it does not declare
            throw EDAMNotFoundException();
        if (name == "getAccountSize")
            throw std::runtime_error("disk on fire");
    };
    const struct {
        const char *fault;
        std::string name;
        const char *arguments;
        TMessageType type;
        std::string answer; // the result struct as hex, or the failure's type and reason
    } cases[] = {
        {"a record answered as null is an empty result", "getNote", "0b 0001 00000001 74 00", T_REPLY, "00"},
        {"a number answered is written, 0 too", "expungeNotes", "0f 0002 0b 00000000 00", T_REPLY, "08 0000 00000000 00"},
        {"an operation without a value answers an empty result", "emailNote", "00", T_REPLY, "00"},
        {"a declared not-found travels at its id", "deleteNote", "00", T_REPLY, "0c 0003 00 00"},
        {"the public notebook's system failure travels at id 1", "getPublicNotebook", "08 0001 00000000 00", T_REPLY,
         "0c 0001 08 0001 00000007 00 00"},
        {"a failure the operation does not declare is an internal error", "expungeInactiveNotes", "00", T_EXCEPTION,
         "6 Internal error processing expungeInactiveNotes: EDAMNotFoundException(identifier:(null),key:(null))"},
        {"any other failure of the service too", "getAccountSize", "00", T_EXCEPTION,
         "6 Internal error processing getAccountSize: disk on fire"},
        {"an unknown name: its arguments consumed, named back", "fooBar", "0b 0001 00000001 74 0c 0002 00 00", T_EXCEPTION,
         "1 Invalid method name: 'fooBar'"},
        {"garbage arguments are a protocol error", "getResource", "0b 0001 7fffffff 41 00", T_EXCEPTION, "7"},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.fault);
        const EDAMNoteStoreAnswer answer = edamServeNoteCall(processor, each.name, 41, edamTestBytes(each.arguments));
        EXPECT_EQ(answer.name, each.name);
        EXPECT_EQ(answer.sequenceId, 41);
        ASSERT_EQ(answer.type, each.type);
        if (each.type == T_REPLY) {
            EXPECT_EQ(answer.rest, edamTestHex(edamTestBytes(each.answer.c_str())));
            EXPECT_EQ(answer.unreadInput, 0u);
        } else if (each.answer == "7") {
            EXPECT_EQ(answer.failure.getType(), TApplicationException::PROTOCOL_ERROR) << answer.failure.what();
        } else {
            EXPECT_EQ(std::to_string(answer.failure.getType()) + " " + answer.failure.what(), each.answer);
            EXPECT_EQ(answer.unreadInput, 0u);
        }
    }

    // The service is called with what the caller sent.
    const EDAMNoteStoreAnswer created =
        edamServeNoteCall(processor, "createNote", 9, edamTestBytes("0b 0001 00000001 74 0c 0002 0b 0002 00000001 54 00 00"));
    EXPECT_EQ(created.type, T_REPLY);
    EXPECT_EQ(created.sequenceId, 9);
    EXPECT_EQ(store->lastToken, QStringLiteral("t"));
    EXPECT_EQ(created.rest, edamTestHex(edamTestBytes("0c 0000 0b 0002 00000001 54 00 00")));
}
