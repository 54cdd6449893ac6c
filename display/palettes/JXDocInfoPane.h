#pragma once
// The inspector's Document information page: eight fields over one KVDocInfoController (the
// program's one, owned here, as the inspector is the program's one): Title, Author, Subject and
// Keywords, editable exactly when a readable document is attached; Creator, Producer, Created
// and Modified, shown only (dates in the user's locale, other text as stored).
//
// Editing: Return or leaving a field commits it (only when its text changed): the controller
// writes the six text fields into Info and marks the document changed. Escape puts the field
// back as the document has it. Typing writes nothing; the XMP packet is written once, at the save.
//
// Following the document: the inspector attaches the document of the view it follows and
// detaches it when that closes; a document that goes is forgotten on its own. The fields reload
// whenever the document's engine document is replaced or its pages are saved or reverted (a read,
// an accepted password, a save read back).
//
// Widgets are named after their field ("title", "author", "subject", "keywords", "application",
// "producer", "created", "modified"). Threads: main thread only.
#include "KVDocInfoController.h"
#include "KVNotificationCenter.h"

#include <QMetaObject>
#include <QPointer>
#include <QWidget>

#include <array>

class JXFolivoDocument;
class QLineEdit;

class JXDocInfoPane : public QWidget {
    Q_OBJECT
public:
    explicit JXDocInfoPane(QWidget *parent = nullptr);
    ~JXDocInfoPane() override;

    void setDocument(JXFolivoDocument *document);
    JXFolivoDocument *document() const { return m_document; }
    KVDocInfoController &controller() { return m_controller; }
    QLineEdit *field(KVDocInfoController::Field field) const { return m_fields[size_t(field)]; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showValues();
    void commit(KVDocInfoController::Field field);

    KVDocInfoController m_controller;
    QPointer<JXFolivoDocument> m_document;
    std::array<QLineEdit *, KVDocInfoController::kFieldCount> m_fields{};
    std::vector<QMetaObject::Connection> m_documentConnections;
    KVObservation m_savedObservation;
};
