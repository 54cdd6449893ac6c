#include "EDAMNoteStoreClient.h"

using apache::thrift::protocol::T_STRING;
using apache::thrift::protocol::T_STRUCT;

EDAMNoteStore::~EDAMNoteStore() = default;

namespace {

const EDAMOperation<EDAMGetDefaultNotebook_result> kGetDefaultNotebook{
    "getDefaultNotebook",
    {{1, "authenticationToken", T_STRING}},
    {&edamRaiseIfSet<EDAMGetDefaultNotebook_result, EDAMUserException, &EDAMGetDefaultNotebook_result::userException>,
     &edamRaiseIfSet<EDAMGetDefaultNotebook_result, EDAMSystemException, &EDAMGetDefaultNotebook_result::systemException>},
};

const EDAMOperation<EDAMListNotebooks_result> kListNotebooks{
    "listNotebooks",
    {{1, "authenticationToken", T_STRING}},
    {&edamRaiseIfSet<EDAMListNotebooks_result, EDAMUserException, &EDAMListNotebooks_result::userException>,
     &edamRaiseIfSet<EDAMListNotebooks_result, EDAMSystemException, &EDAMListNotebooks_result::systemException>},
};

const EDAMOperation<EDAMCreateNote_result> kCreateNote{
    "createNote",
    {{1, "authenticationToken", T_STRING}, {2, "note", T_STRUCT}},
    {&edamRaiseIfSet<EDAMCreateNote_result, EDAMUserException, &EDAMCreateNote_result::userException>,
     &edamRaiseIfSet<EDAMCreateNote_result, EDAMSystemException, &EDAMCreateNote_result::systemException>,
     &edamRaiseIfSet<EDAMCreateNote_result, EDAMNotFoundException, &EDAMCreateNote_result::notFoundException>},
};

} // namespace

std::shared_ptr<EDAMNotebook> EDAMNoteStoreClient::getDefaultNotebook(const QString &authenticationToken)
{
    send_getDefaultNotebook(authenticationToken);
    return recv_getDefaultNotebook();
}

void EDAMNoteStoreClient::send_getDefaultNotebook(const QString &authenticationToken)
{
    sendCall(kGetDefaultNotebook.name, kGetDefaultNotebook.arguments, {authenticationToken});
}

std::shared_ptr<EDAMNotebook> EDAMNoteStoreClient::recv_getDefaultNotebook() { return receive(kGetDefaultNotebook); }

EDAMNotebookList EDAMNoteStoreClient::listNotebooks(const QString &authenticationToken)
{
    send_listNotebooks(authenticationToken);
    return recv_listNotebooks();
}

void EDAMNoteStoreClient::send_listNotebooks(const QString &authenticationToken)
{
    sendCall(kListNotebooks.name, kListNotebooks.arguments, {authenticationToken});
}

EDAMNotebookList EDAMNoteStoreClient::recv_listNotebooks() { return receive(kListNotebooks); }

std::shared_ptr<EDAMNote> EDAMNoteStoreClient::createNote(const QString &authenticationToken, std::shared_ptr<EDAMNote> note)
{
    send_createNote(authenticationToken, note);
    return recv_createNote();
}

void EDAMNoteStoreClient::send_createNote(const QString &authenticationToken, const std::shared_ptr<EDAMNote> &note)
{
    sendCall(kCreateNote.name, kCreateNote.arguments, {authenticationToken, edamRecordArgument(note)});
}

std::shared_ptr<EDAMNote> EDAMNoteStoreClient::recv_createNote() { return receive(kCreateNote); }
