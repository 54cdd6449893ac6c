/*
 * Puts a document's questions to the user in two ways. The password request is asynchronous:
 * askPassword() opens a dialog, kept per document in m_passwordDialogs and reused, and the answer
 * comes back through a callback. Alerts, the redraw offer and general questions build a message
 * box on the stack and wait in exec(), so they return with the answer. Before waiting they queue
 * messageBoxShown, which is delivered from inside the box's own event loop.
 */
#include "JXFolivoDialogPrompter.h"

#include "JXFolivoDocument.h"
#include "KVLocalizedStrings.h"
#include "JXDialogParent.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <vector>

namespace {
using jxfolivo::windowOf;

using jxfolivo::makeModal;
}

JXPasswordDialog::JXPasswordDialog(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(KVLocalizedString(QStringLiteral("Password")));
    auto *layout = new QVBoxLayout(this);
    m_prompt = new QLabel(this);
    m_prompt->setWordWrap(true);
    m_entry = new QLineEdit(this);
    m_entry->setEchoMode(QLineEdit::Password);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(m_prompt);
    layout->addWidget(m_entry);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    setMinimumWidth(360);
}

// Starts from the dialog's font each time, so bold or a size from an earlier prompt does not carry
// over when the dialog is reused. A point size of 0 or less keeps the dialog's own size.
void JXPasswordDialog::setPrompt(const JXPasswordPrompt &prompt)
{
    m_prompt->setText(prompt.text);
    QFont font = QDialog::font();
    font.setBold(prompt.bold);
    if (prompt.pointSize > 0)
        font.setPointSizeF(prompt.pointSize);
    m_prompt->setFont(font);
}

JXFolivoDialogPrompter::JXFolivoDialogPrompter(QObject *parent) : QObject(parent) { }

JXFolivoDialogPrompter::~JXFolivoDialogPrompter()
{
    // A dialog that its parent window has already deleted reads as null here, and deleting null
    // does nothing.
    for (auto &[document, dialog] : m_passwordDialogs)
        delete dialog.data();
}

// Null means either that the document never asked or that the window took the dialog with it. A
// dialog hidden by endPasswordRequest() is still returned.
JXPasswordDialog *JXFolivoDialogPrompter::passwordDialog(const JXFolivoDocument &document) const
{
    const auto it = m_passwordDialogs.find(&document);
    return it == m_passwordDialogs.end() ? nullptr : it->second.data();
}

void JXFolivoDialogPrompter::askPassword(JXFolivoDocument &document, const JXPasswordPrompt &prompt,
                                         std::function<void(int, const QString &)> done)
{
    QWidget *window = windowOf(document);
    // operator[] adds an empty entry for a new document. The reference stays valid because a
    // std::map does not move its elements, and an entry whose dialog went with its window gets a
    // new one below.
    QPointer<JXPasswordDialog> &dialog = m_passwordDialogs[&document];
    if (!dialog) {
        dialog = new JXPasswordDialog(window);
        makeModal(*dialog, window);
        // The dialog goes with its document even when the document never ends the request.
        connect(&document, &QObject::destroyed, this, [this, key = &document] {
            // The document is already being destroyed at this point, so its address serves as a
            // key only and must not be dereferenced.
            if (auto it = m_passwordDialogs.find(key); it != m_passwordDialogs.end()) {
                delete it->second.data();
                m_passwordDialogs.erase(it);
            }
        });
    }
    // Drops the accepted and rejected connections of the previous request; otherwise one press of
    // OK would also run the older callback. The destroyed connection comes from the document, not
    // the dialog, and stays.
    dialog->disconnect(this);
    dialog->setPrompt(prompt);
    dialog->entryField()->clear();
    QPointer<JXPasswordDialog> shown = dialog;
    // Each request answers once, whichever way its dialog ends.
    auto answered = std::make_shared<bool>(false);
    auto finish = [shown, answered, done](int code) {
        if (*answered || !shown)
            return;
        *answered = true;
        // The entry is read before done() runs, because the callback may ask again, and that
        // clears this same field.
        const QString entry = shown->entryField()->text();
        done(code, entry);
    };
    connect(dialog, &QDialog::accepted, this, [finish] { finish(JXFolivoPrompter::kOkay); });
    connect(dialog, &QDialog::rejected, this, [finish] { finish(JXFolivoPrompter::kCancel); });
    dialog->open();
    dialog->entryField()->setFocus();
}

void JXFolivoDialogPrompter::endPasswordRequest(JXFolivoDocument &document)
{
    if (JXPasswordDialog *dialog = passwordDialog(document)) {
        // Disconnecting before hiding means that ending the request from the program's side calls
        // no callback. The dialog stays in the map, and the next askPassword() for this document
        // reuses it.
        dialog->disconnect(this);
        dialog->hide();
    }
}

void JXFolivoDialogPrompter::alert(JXFolivoDocument &document, const JXAlert &alert)
{
    QWidget *window = windowOf(document);
    QMessageBox box(window);
    box.setIcon(alert.style == JXAlertStyle::Critical      ? QMessageBox::Critical
                : alert.style == JXAlertStyle::Warning     ? QMessageBox::Warning
                                                           : QMessageBox::Information);
    box.setText(alert.title);
    box.setInformativeText(alert.message);
    box.setStandardButtons(QMessageBox::Ok);
    makeModal(box, window);
    // Queued because exec() blocks: the call is delivered once the box's event loop runs. Emitted
    // directly, it would come before the box is shown, and a listener could not answer it.
    QMetaObject::invokeMethod(this, [this, &box] { emit messageBoxShown(&box); }, Qt::QueuedConnection);
    box.exec();
}

bool JXFolivoDialogPrompter::redrawConsent(JXFolivoDocument &document)
{
    QWidget *window = windowOf(document);
    QMessageBox box(window);
    box.setIcon(QMessageBox::Warning);
    box.setText(perhapsProString(KVLocalizedString(QStringLiteral("This PDF document is damaged."))));
    box.setInformativeText(perhapsProString(KVLocalizedString(QStringLiteral(
        "Folivo can open a redrawn copy of it. Annotations and interactive form fields are lost in the copy."))));
    box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    // Return picks Cancel, and so does Escape, so the lossy copy is made only after a deliberate
    // OK.
    box.setDefaultButton(QMessageBox::Cancel);
    makeModal(box, window);
    QMetaObject::invokeMethod(this, [this, &box] { emit messageBoxShown(&box); }, Qt::QueuedConnection);
    return box.exec() == QMessageBox::Ok;
}

// Returns 1 for the default button, 0 for the alternate and -1 for the other. A button with an
// empty title is left out, and its number then cannot come from a press.
int JXFolivoDialogPrompter::question(JXFolivoDocument &document, const JXQuestion &question)
{
    QWidget *window = windowOf(document);
    QMessageBox box(window);
    box.setIcon(QMessageBox::Warning);
    box.setText(question.title);
    box.setInformativeText(question.message);
    // Roles give the platform's button order; the answer comes from which button was pressed.
    std::vector<std::pair<QAbstractButton *, int>> answers;
    if (!question.defaultButton.isEmpty()) {
        QPushButton *button = box.addButton(question.defaultButton, QMessageBox::AcceptRole);
        box.setDefaultButton(button);
        answers.emplace_back(button, 1);
    }
    if (!question.alternateButton.isEmpty())
        answers.emplace_back(box.addButton(question.alternateButton, QMessageBox::ActionRole), 0);
    if (!question.otherButton.isEmpty()) {
        QPushButton *button = box.addButton(question.otherButton, QMessageBox::RejectRole);
        // Ties Escape and the close box to this button, so dismissing the question gives -1, as
        // pressing it does.
        box.setEscapeButton(button);
        answers.emplace_back(button, -1);
    }
    makeModal(box, window);
    QMetaObject::invokeMethod(this, [this, &box] { emit messageBoxShown(&box); }, Qt::QueuedConnection);
    box.exec();
    for (const auto &[button, answer] : answers)
        if (box.clickedButton() == button)
            return answer;
    // Reached when the pressed button is none of those in `answers`. If all three titles are
    // empty, for example, Qt adds an OK button of its own, and pressing it ends here.
    return -1;
}
