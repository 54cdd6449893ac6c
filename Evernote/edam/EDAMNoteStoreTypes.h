// The note store's argument and result records of the operations the export calls: the default
// notebook, the notebook list and a new note. The arguments travel as one struct inside the call
// message; a result holds the success value or one of the operation's declared failures, and
// writes only the first of them that is set (nothing at all when that one is absent).
//
// The note store's other operations add their records here as rows of the same pattern.
#pragma once

#include "EDAMErrors.h"
#include "EDAMTypes.h"

#define EDAM_NOTE_STORE_TOKEN_ARGS_FIELDS(F) F(1, edam_detail::EDAMText, authenticationToken, AuthenticationToken)
EDAM_RECORD(EDAMgetDefaultNotebook_args, "getDefaultNotebook_args", false, EDAM_NOTE_STORE_TOKEN_ARGS_FIELDS)
EDAM_RECORD(EDAMlistNotebooks_args, "listNotebooks_args", false, EDAM_NOTE_STORE_TOKEN_ARGS_FIELDS)

#define EDAM_CREATE_NOTE_ARGS_FIELDS(F)                                                                       \
    F(1, edam_detail::EDAMText, authenticationToken, AuthenticationToken)                                     \
    F(2, edam_detail::EDAMStruct<EDAMNote>, note, Note)
EDAM_RECORD(EDAMcreateNote_args, "createNote_args", false, EDAM_CREATE_NOTE_ARGS_FIELDS)

#define EDAM_GET_DEFAULT_NOTEBOOK_RESULT_FIELDS(F)                                                            \
    F(0, edam_detail::EDAMStruct<EDAMNotebook>, success, Success) EDAM_USER_AND_SYSTEM_FAILURE_FIELDS(F)
EDAM_RECORD(EDAMGetDefaultNotebook_result, "GetDefaultNotebook_result", true, EDAM_GET_DEFAULT_NOTEBOOK_RESULT_FIELDS)

#define EDAM_LIST_NOTEBOOKS_RESULT_FIELDS(F)                                                                  \
    F(0, edam_detail::EDAMListKind<edam_detail::EDAMStruct<EDAMNotebook>>, success, Success)                  \
    EDAM_USER_AND_SYSTEM_FAILURE_FIELDS(F)
EDAM_RECORD(EDAMListNotebooks_result, "ListNotebooks_result", true, EDAM_LIST_NOTEBOOKS_RESULT_FIELDS)

#define EDAM_CREATE_NOTE_RESULT_FIELDS(F)                                                                     \
    F(0, edam_detail::EDAMStruct<EDAMNote>, success, Success)                                                 \
    EDAM_USER_AND_SYSTEM_FAILURE_FIELDS(F)                                                                    \
    F(3, edam_detail::EDAMStruct<EDAMNotFoundException>, notFoundException, NotFoundException)
EDAM_RECORD(EDAMCreateNote_result, "CreateNote_result", true, EDAM_CREATE_NOTE_RESULT_FIELDS)
