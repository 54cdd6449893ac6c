/*
 * Builds one line edit per document information field and keeps the edits in step with a
 * controller that reads and writes the values. Changes in the document reach the controller, whose
 * handler calls showValues(); a finished edit goes the other way through commit(). setDocument()
 * swaps the observers along with the document, so only the attached one can cause a reload.
 */
#include "JXDocInfoPane.h"

#include "JXFolivoDocument.h"
#include "KVLocalizedStrings.h"

#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

namespace {
using Field = KVDocInfoController::Field;

struct FieldRow {
    Field field;
    const char *objectName;
    const char *label;
};

// The order of the rows on the page. The edits are stored by enum value and not by row, so rows
// can be moved here without touching other code.
const std::array<FieldRow, KVDocInfoController::kFieldCount> kRows{{
    {Field::Title, "title", "Title:"},
    {Field::Author, "author", "Author:"},
    {Field::Subject, "subject", "Subject:"},
    {Field::Keywords, "keywords", "Keywords:"},
    {Field::Application, "application", "Creator:"},
    {Field::Producer, "producer", "Producer:"},
    {Field::Created, "created", "Created:"},
    {Field::Modified, "modified", "Modified:"},
}};

// Rests on the enum's order: a field placed after Keywords becomes read-only.
bool isEditable(Field field) { return int(field) <= int(Field::Keywords); }
} // namespace

JXDocInfoPane::JXDocInfoPane(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("docInfoView"));
    auto *form = new QFormLayout(this);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setLabelAlignment(Qt::AlignRight);
    for (const FieldRow &row : kRows) {
        auto *edit = new QLineEdit(this);
        edit->setObjectName(QString::fromLatin1(row.objectName));
        edit->setMinimumWidth(180);
        if (isEditable(row.field)) {
            // Only editable fields need the filter, which serves Escape.
            edit->installEventFilter(this);
            const Field field = row.field;
            connect(edit, &QLineEdit::editingFinished, this, [this, field] { commit(field); });
        } else {
            // Shown, selectable and copied, never typed into.
            edit->setReadOnly(true);
            edit->setFocusPolicy(Qt::ClickFocus);
        }
        m_fields[size_t(row.field)] = edit;
        form->addRow(new QLabel(KVLocalizedString(QString::fromLatin1(row.label)), this), edit);
    }
    m_controller.setFieldsChangedHandler([this] { showValues(); });
    showValues();
}

JXDocInfoPane::~JXDocInfoPane()
{
    // A field that has the keyboard ends its editing while the widgets go, after this pane is
    // no longer one: its commit must not reach the pane then.
    for (QLineEdit *edit : findChildren<QLineEdit *>())
        disconnect(edit, &QLineEdit::editingFinished, this, nullptr);
    // The handler captures this pane, and the controller, being a member, lives on past the
    // destructor's body.
    m_controller.setFieldsChangedHandler({});
    for (const QMetaObject::Connection &connection : m_documentConnections)
        disconnect(connection);
}

void JXDocInfoPane::setDocument(JXFolivoDocument *document)
{
    // The former document's signals must go first, or its later changes would reload fields that
    // show another document.
    for (const QMetaObject::Connection &connection : m_documentConnections)
        disconnect(connection);
    m_documentConnections.clear();
    m_savedObservation.reset();
    m_document = document;
    if (document) {
        const auto reload = [this] { m_controller.documentLoaded(); };
        m_documentConnections.push_back(connect(document, &JXFolivoDocument::pdfDocumentDidChange, this, reload));
        // A document destroyed while attached is detached here, so the controller is given null
        // and does not keep the old pointer.
        m_documentConnections.push_back(connect(document, &QObject::destroyed, this, [this] { setDocument(nullptr); }));
        m_savedObservation = KVNotificationCenter::defaultCenter().observeOnMainThread(
            JXFolivoDocument::pagesSavedOrRevertedNotification(), document, [reload](const KVNotification &) { reload(); });
    }
    // Comes last, so the pane's pointer and observers are already in place for whatever the
    // controller reports.
    m_controller.setDocument(document);
}

void JXDocInfoPane::showValues()
{
    const bool editable = m_controller.fieldsEditable();
    for (const FieldRow &row : kRows) {
        QLineEdit *edit = m_fields[size_t(row.field)];
        if (!edit)
            continue;
        edit->setText(m_controller.displayText(row.field));
        // setText() leaves the cursor at the end, which would show only the tail of a long value.
        edit->setCursorPosition(0);
        if (isEditable(row.field))
            edit->setEnabled(editable);
    }
}

void JXDocInfoPane::commit(Field field)
{
    QLineEdit *edit = m_fields[size_t(field)];
    // editingFinished can come without any change, for example when the field is left right after
    // Return. Comparing with the stored text keeps such a call from writing to the document.
    if (!edit || !m_controller.fieldsEditable() || edit->text() == m_controller.fieldText(field))
        return;
    m_controller.editField(field, edit->text());
}

bool JXDocInfoPane::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        for (const FieldRow &row : kRows) {
            if (m_fields[size_t(row.field)] == watched) {
                // With the stored text back in place, leaving the field later finds nothing to
                // commit. Escape is used up here and does not reach the panel.
                m_fields[size_t(row.field)]->setText(m_controller.fieldText(row.field));
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}
