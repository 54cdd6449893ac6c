#pragma once
// The server's side of the note store: serves its 56 operations on a service object, in the order
// the service declares them (see EDAMServiceProcessor.h for what every call is answered with). A
// failure the operation declares, thrown by the service, is answered in the result record; any
// other is an internal error. A text argument the caller left out reaches the service as a null
// QString, bytes as a null QByteArray, a number or flag as 0 or false. A null record, text or bytes
// answered by the service is an answer with no result: the reply holds only the stop field. The
// program only calls the service; this completes the service's interface and serves it in tests.
#include "EDAMNoteStore.h"
#include "EDAMServiceProcessor.h"

class EDAMNoteStoreProcessor : public EDAMServiceProcessor {
public:
    explicit EDAMNoteStoreProcessor(std::shared_ptr<EDAMNoteStore> service);

    std::shared_ptr<EDAMNoteStore> service() const { return m_service; }

private:
    // The one handler every operation shares: `run` calls the service with the arguments' fields
    // and stores what it answers; a declared failure it throws lands in the result instead.
    template <class Args, class Result> void serve(const char *name, void (*run)(EDAMNoteStore &, const Args &, Result &));

    std::shared_ptr<EDAMNoteStore> m_service;
};
