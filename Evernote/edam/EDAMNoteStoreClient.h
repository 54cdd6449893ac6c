#pragma once
// The caller's side of the note store (see EDAMServiceClient.h for the exchange). One client makes
// one call: its transport carries one exchange, so every call builds a new transport, protocol and
// client. The note store's address names the user's shard (KVEvernoteController builds it).
//
// Every operation is its send_ step (writes the call and flushes) followed by its recv_ step
// (waits for the reply and returns its result, or throws what it carries). Each operation is one
// row of the client's table: the failures it declares, in the order they are tested. Threads: the
// calling thread only; on the main thread the wait goes through the program's waiter
// (THTTPClient.h).
#include "EDAMNoteStore.h"
#include "EDAMServiceClient.h"

class EDAMNoteStoreClient : public EDAMNoteStore, public EDAMServiceClient {
public:
    using EDAMServiceClient::EDAMServiceClient;

    std::shared_ptr<EDAMNotebook> getDefaultNotebook(const QString &authenticationToken) override;
    EDAMNotebookList listNotebooks(const QString &authenticationToken) override;
    std::shared_ptr<EDAMNote> createNote(const QString &authenticationToken, std::shared_ptr<EDAMNote> note) override;

    void send_getDefaultNotebook(const QString &authenticationToken);
    std::shared_ptr<EDAMNotebook> recv_getDefaultNotebook();
    void send_listNotebooks(const QString &authenticationToken);
    EDAMNotebookList recv_listNotebooks();
    void send_createNote(const QString &authenticationToken, const std::shared_ptr<EDAMNote> &note);
    std::shared_ptr<EDAMNote> recv_createNote();
};
