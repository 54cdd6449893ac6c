#pragma once
// The note store's operations, as the client calls them and a processor serves them. A null
// QString is a text the caller did not give, a null record a record it did not give. A service
// answers a failure it declares by throwing it; a record answered as null is an answer with no
// result.
//
// The operations the export calls; the store's others join them here.
#include "EDAMNoteStoreTypes.h"

#include <QList>
#include <QString>

#include <memory>

using EDAMNotebookList = std::shared_ptr<QList<std::shared_ptr<EDAMNotebook>>>;

class EDAMNoteStore {
public:
    virtual ~EDAMNoteStore();

    // The notebook that takes notes for which none is named. Declares EDAMUserException,
    // EDAMSystemException.
    virtual std::shared_ptr<EDAMNotebook> getDefaultNotebook(const QString &authenticationToken) = 0;
    // The account's notebooks, in the service's order. Declares EDAMUserException,
    // EDAMSystemException.
    virtual EDAMNotebookList listNotebooks(const QString &authenticationToken) = 0;
    // Stores a new note and answers it as stored. Declares EDAMUserException,
    // EDAMSystemException, EDAMNotFoundException, tested in that order.
    virtual std::shared_ptr<EDAMNote> createNote(const QString &authenticationToken, std::shared_ptr<EDAMNote> note) = 0;
};
