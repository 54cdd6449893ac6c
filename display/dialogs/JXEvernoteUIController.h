#pragma once
// The three sheets through which a user sends a document to the note service, on the document's
// window: sign in (user name, password, whether the keyring keeps the password, and links to
// register and to recover a password), save (file name, title, notebook, the signed-in user) and
// progress (a caption naming the file, a bar over 0…1000 and Cancel). It fills them, hands back
// what was typed or chosen, and ends a sheet with a code when one of its buttons is pressed; the
// document view (JXFolivoDocDisplay_evernote.cpp) shows them, reacts to the codes and talks to
// the service. The rules (names, notebook order and choice, caption, links) live in
// JXEvernoteSheetsModel.
//
// End codes: sign-in 1 (Sign In) or 0 (Cancel); save 1 (Save), -1 (change the signed-in user)
// or 0 (Cancel); progress 0 when the user cancels, or the code the view ends it with.
//
// The sheets are window-modal dialogs that do not block: showSheet() opens one and calls its end
// handler once when it ends; each carries "folivoSheet" so folivo-shot leaves it up. A link goes
// through the link opener's rules (JXFolivoLinkOpener::follow), never straight to the desktop.
//
// Ownership: the sheets are children of the window and are made with the controller; the
// controller deletes them when it goes (the window may have taken them first). Threads: main
// thread only; setProgress too (the view hands progress over from the upload thread).
#include "JXEvernoteSheetsModel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QObject>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>

#include <functional>
#include <map>

class JXFolivoLinkOpener;

class JXEvernoteUIController : public QObject {
    Q_OBJECT
public:
    enum Code { Cancel = 0, Confirm = 1, ChangeSignIn = -1 };

    explicit JXEvernoteUIController(QWidget *window, QObject *parent = nullptr);
    ~JXEvernoteUIController() override;

    // Where the links go (the service's host) and through whom.
    void setServiceURL(const QUrl &service) { m_service = service; }
    void setLinkOpener(std::function<JXFolivoLinkOpener *()> opener) { m_opener = std::move(opener); }

    QDialog *loginPanel() const { return m_loginPanel; }
    QDialog *saveAsPanel() const { return m_saveAsPanel; }
    QDialog *progressPanel() const { return m_progressPanel; }

    QString usernameString() const;
    QString passwordString() const;
    QString saveAsString() const;
    QString titleString() const;
    bool addToKeychain() const;

    // The sign-in sheet: the user name, when given, in its field; the prompt shown, the failure
    // hidden; the name's field focused. The links are made the first time.
    void beginlogin(const QString &username);
    // After a failed sign-in: the failure shown instead of the prompt, `why` when given, else
    // that the user name or password was not accepted; the password stays.
    void loginFailed(const QString &why = QString());
    // Whether the keyring can keep the password; when not, the box is off and disabled with the
    // reason beside it.
    void setKeychainAvailable(bool available, const QString &reason = QString());

    // The save sheet: the display name without its extension in both fields, the user's name.
    // Save is disabled, the reason shown under the title, while the title cannot be sent.
    void beginSave(const QString &displayName, const QString &signedInAs);
    // Fills the notebook pop-up (JXEvernoteSheetsModel::setNotebooks).
    void setNotebooks(const QVariantList &notebooks, const QString &defaultGuid);
    // The chosen notebook's guid (null when none), remembered as the last chosen.
    QString saveToNotebookGuid();

    // The progress sheet: the caption naming `fileName`, the bar at 0.
    void setProgressFileName(const QString &fileName);
    void setProgress(double fraction);

    // Opens `panel` on the window; `ended` is called once with its end code.
    void showSheet(QDialog *panel, std::function<void(int code)> ended);
    // Ends `panel` with `code` as a button would.
    void endSheet(QDialog *panel, int code);

    JXEvernoteSheetsModel &model() { return m_model; }

private:
    void buildLoginPanel(QWidget *window);
    void buildSaveAsPanel(QWidget *window);
    void buildProgressPanel(QWidget *window);
    QDialog *makePanel(QWidget *window, const QString &name, const QString &title);
    void followLink(const QString &link);
    void checkTitle();

    JXEvernoteSheetsModel m_model;
    QUrl m_service;
    std::function<JXFolivoLinkOpener *()> m_opener;
    std::map<QDialog *, std::function<void(int)>> m_ended;
    bool m_initialized = false;

    QPointer<QDialog> m_loginPanel;
    QLineEdit *m_username = nullptr;
    QLineEdit *m_password = nullptr;
    QCheckBox *m_saveToKeyChain = nullptr;
    QLabel *m_keychainReason = nullptr;
    QLabel *m_signInFailedLabel = nullptr;
    QLabel *m_signInLabel = nullptr;
    QLabel *m_dontHaveUsernameLabel = nullptr;
    QLabel *m_forgotPasswordLabel = nullptr;

    QPointer<QDialog> m_saveAsPanel;
    QLineEdit *m_saveAsTextField = nullptr;
    QLineEdit *m_titleTextField = nullptr;
    QLabel *m_signedInAsTextField = nullptr;
    QLabel *m_titleProblemLabel = nullptr;
    QPushButton *m_saveButton = nullptr;
    QComboBox *m_notebookPopUp = nullptr;

    QPointer<QDialog> m_progressPanel;
    QProgressBar *m_saveProgressIndicator = nullptr;
    QLabel *m_savingProgressLabel = nullptr;
};
