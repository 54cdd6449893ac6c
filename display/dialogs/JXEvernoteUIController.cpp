/*
 * Builds the sign-in, save and progress dialogs once, in the constructor, and reuses them while
 * the controller lives. A caller fills one with beginlogin(), beginSave() and setNotebooks(), or
 * setProgressFileName(), then opens it with showSheet(), which stores an end handler under the
 * dialog's pointer in m_ended. Buttons, Escape and endSheet() go through QDialog::done(), whose
 * finished signal takes the handler out of the map and calls it with the code. The fields keep
 * their contents after the dialog hides, so the handler can still read them. The notebook choice
 * lives in m_model, which the pop-up mirrors.
 */
#include "JXEvernoteUIController.h"

#include "JXFolivoLinkOpener.h"
#include "KVLocalizedStrings.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

// Several of these labels later show text from outside, such as a failure message or the signed-in
// user. With QLabel's automatic format, text that looks like HTML would be rendered instead of
// shown as it stands.
QLabel *plainLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// The role serves the platform's button order here. The box's accepted and rejected signals stay
// unconnected, so the end code comes from the clicked handler connected to the returned button.
QPushButton *button(QDialogButtonBox *box, const QString &title, QDialogButtonBox::ButtonRole role)
{
    return box->addButton(title, role);
}

} // namespace

// The panels become children of `window`, not of the controller, so the window may delete them
// first; hence the QPointers. The plain widget pointers point into the panels and hold only as
// long as their panel does.
JXEvernoteUIController::JXEvernoteUIController(QWidget *window, QObject *parent) : QObject(parent)
{
    buildLoginPanel(window);
    buildSaveAsPanel(window);
    buildProgressPanel(window);
}

JXEvernoteUIController::~JXEvernoteUIController()
{
    // With the handlers dropped first, a sheet that is still open goes away without reporting a
    // code to anyone.
    m_ended.clear();
    for (QDialog *panel : {m_loginPanel.data(), m_saveAsPanel.data(), m_progressPanel.data()})
        if (panel) {
            // Cuts the finished connection made in makePanel(), so nothing the panel emits while
            // being deleted reaches this object. A panel the window has already deleted reads as
            // null and is passed over.
            panel->disconnect(this);
            delete panel;
        }
}

QDialog *JXEvernoteUIController::makePanel(QWidget *window, const QString &name, const QString &title)
{
    auto *panel = new QDialog(window);
    panel->setObjectName(name);
    panel->setWindowTitle(title);
    panel->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    panel->setProperty("folivoSheet", true);
    // Escape and the dialog's close box end in reject(), that is done(0), so they report the same
    // code as the Cancel button.
    connect(panel, &QDialog::finished, this, [this, panel](int code) {
        const auto found = m_ended.find(panel);
        if (found == m_ended.end())
            return;
        // The handler is moved out and its entry erased before the call, because it may show the
        // same panel again. showSheet() then stores a new entry, which an erase after the call
        // would throw away.
        std::function<void(int)> ended = std::move(found->second);
        m_ended.erase(found);
        if (ended)
            ended(code);
    });
    return panel;
}

void JXEvernoteUIController::buildLoginPanel(QWidget *window)
{
    m_loginPanel = makePanel(window, QStringLiteral("evernoteLoginPanel"), KVLocalizedString(QStringLiteral("Sign In to Evernote")));
    auto *layout = new QVBoxLayout(m_loginPanel);
    m_signInLabel = plainLabel(KVLocalizedString(QStringLiteral("Sign in with your Evernote account.")), m_loginPanel);
    m_signInFailedLabel = plainLabel(QString(), m_loginPanel);
    m_signInFailedLabel->setWordWrap(true);
    m_signInFailedLabel->setObjectName(QStringLiteral("signInFailedLabel"));
    m_signInFailedLabel->setStyleSheet(QStringLiteral("color: #B00020; font-weight: bold"));
    m_signInFailedLabel->hide();
    layout->addWidget(m_signInLabel);
    layout->addWidget(m_signInFailedLabel);

    auto *form = new QFormLayout;
    m_username = new QLineEdit(m_loginPanel);
    m_username->setObjectName(QStringLiteral("username"));
    m_password = new QLineEdit(m_loginPanel);
    m_password->setObjectName(QStringLiteral("password"));
    m_password->setEchoMode(QLineEdit::Password);
    form->addRow(KVLocalizedString(QStringLiteral("User name:")), m_username);
    form->addRow(KVLocalizedString(QStringLiteral("Password:")), m_password);
    layout->addLayout(form);

    m_saveToKeyChain = new QCheckBox(KVLocalizedString(QStringLiteral("Remember the password in my keyring")), m_loginPanel);
    m_saveToKeyChain->setObjectName(QStringLiteral("saveToKeyChain"));
    m_keychainReason = plainLabel(QString(), m_loginPanel);
    m_keychainReason->setWordWrap(true);
    m_keychainReason->hide();
    layout->addWidget(m_saveToKeyChain);
    layout->addWidget(m_keychainReason);

    m_dontHaveUsernameLabel = plainLabel(KVLocalizedString(QStringLiteral("Don't have an account? Create one")), m_loginPanel);
    m_dontHaveUsernameLabel->setObjectName(QStringLiteral("dontHaveUsernameLabel"));
    m_forgotPasswordLabel = plainLabel(KVLocalizedString(QStringLiteral("Forgot your password?")), m_loginPanel);
    m_forgotPasswordLabel->setObjectName(QStringLiteral("forgotPasswordLabel"));
    auto *links = new QHBoxLayout;
    links->addWidget(m_dontHaveUsernameLabel);
    links->addStretch();
    links->addWidget(m_forgotPasswordLabel);
    layout->addLayout(links);
    for (QLabel *label : {m_dontHaveUsernameLabel, m_forgotPasswordLabel}) {
        // QLabel emits linkActivated only while it does not open links itself, so this setting is
        // what brings a click to followLink(). The labels hold bare text until beginlogin() turns
        // them into links.
        label->setOpenExternalLinks(false);
        connect(label, &QLabel::linkActivated, this, &JXEvernoteUIController::followLink);
    }

    auto *buttons = new QDialogButtonBox(m_loginPanel);
    QPushButton *cancel = button(buttons, KVLocalizedString(QStringLiteral("Cancel")), QDialogButtonBox::RejectRole);
    QPushButton *signIn = button(buttons, KVLocalizedString(QStringLiteral("Sign In")), QDialogButtonBox::AcceptRole);
    signIn->setDefault(true);
    connect(signIn, &QPushButton::clicked, m_loginPanel, [this] { m_loginPanel->done(Confirm); });
    connect(cancel, &QPushButton::clicked, m_loginPanel, [this] { m_loginPanel->done(Cancel); });
    layout->addWidget(buttons);
    m_loginPanel->setMinimumWidth(420);
}

void JXEvernoteUIController::buildSaveAsPanel(QWidget *window)
{
    m_saveAsPanel = makePanel(window, QStringLiteral("evernoteSaveAsPanel"), KVLocalizedString(QStringLiteral("Save to Evernote")));
    auto *layout = new QVBoxLayout(m_saveAsPanel);
    auto *form = new QFormLayout;
    m_saveAsTextField = new QLineEdit(m_saveAsPanel);
    m_saveAsTextField->setObjectName(QStringLiteral("saveAsTextField"));
    m_titleTextField = new QLineEdit(m_saveAsPanel);
    m_titleTextField->setObjectName(QStringLiteral("titleTextField"));
    m_notebookPopUp = new QComboBox(m_saveAsPanel);
    m_notebookPopUp->setObjectName(QStringLiteral("notebookPopUp"));
    m_signedInAsTextField = plainLabel(QString(), m_saveAsPanel);
    m_signedInAsTextField->setObjectName(QStringLiteral("signedInAsTextField"));
    form->addRow(KVLocalizedString(QStringLiteral("File name:")), m_saveAsTextField);
    form->addRow(KVLocalizedString(QStringLiteral("Title:")), m_titleTextField);
    m_titleProblemLabel = plainLabel(QString(), m_saveAsPanel);
    m_titleProblemLabel->setObjectName(QStringLiteral("titleProblemLabel"));
    m_titleProblemLabel->setStyleSheet(QStringLiteral("color: #B00020"));
    m_titleProblemLabel->hide();
    form->addRow(QString(), m_titleProblemLabel);
    // checkTitle() uses m_saveButton, which is created further down. That works because nothing
    // changes the title before the panel is complete; keep any initial text out of this method.
    connect(m_titleTextField, &QLineEdit::textChanged, this, &JXEvernoteUIController::checkTitle);
    form->addRow(KVLocalizedString(QStringLiteral("Notebook:")), m_notebookPopUp);
    form->addRow(KVLocalizedString(QStringLiteral("Signed in as:")), m_signedInAsTextField);
    layout->addLayout(form);
    // setNotebooks() fills the rows in the order of m_model.notebooks(), so a row's index is also
    // the model's index. Sorting the pop-up or adding a row of its own would break that match.
    connect(m_notebookPopUp, &QComboBox::currentIndexChanged, this, [this](int index) { m_model.select(index); });

    auto *buttons = new QDialogButtonBox(m_saveAsPanel);
    QPushButton *change = button(buttons, KVLocalizedString(QStringLiteral("Change User…")), QDialogButtonBox::ResetRole);
    QPushButton *cancel = button(buttons, KVLocalizedString(QStringLiteral("Cancel")), QDialogButtonBox::RejectRole);
    m_saveButton = button(buttons, KVLocalizedString(QStringLiteral("Save")), QDialogButtonBox::AcceptRole);
    m_saveButton->setDefault(true);
    connect(m_saveButton, &QPushButton::clicked, m_saveAsPanel, [this] { m_saveAsPanel->done(Confirm); });
    // ChangeSignIn is -1, which QDialog counts as neither accepted nor rejected. It arrives
    // through finished alone, so the end handlers must hang on that signal.
    connect(change, &QPushButton::clicked, m_saveAsPanel, [this] { m_saveAsPanel->done(ChangeSignIn); });
    connect(cancel, &QPushButton::clicked, m_saveAsPanel, [this] { m_saveAsPanel->done(Cancel); });
    layout->addWidget(buttons);
    m_saveAsPanel->setMinimumWidth(440);
}

void JXEvernoteUIController::buildProgressPanel(QWidget *window)
{
    m_progressPanel =
        makePanel(window, QStringLiteral("evernoteProgressPanel"), KVLocalizedString(QStringLiteral("Saving to Evernote")));
    auto *layout = new QVBoxLayout(m_progressPanel);
    // The text still holds its %@ placeholder; setProgressFileName() passes it to the model
    // together with the file name.
    m_savingProgressLabel = plainLabel(KVLocalizedString(QStringLiteral("Saving \u201c%@\u201d to Evernote…")), m_progressPanel);
    m_savingProgressLabel->setObjectName(QStringLiteral("savingProgressLabel"));
    m_saveProgressIndicator = new QProgressBar(m_progressPanel);
    m_saveProgressIndicator->setObjectName(QStringLiteral("saveProgressIndicator"));
    m_saveProgressIndicator->setRange(0, JXEvernoteSheetsModel::kProgressSteps);
    m_saveProgressIndicator->setValue(0);
    layout->addWidget(m_savingProgressLabel);
    layout->addWidget(m_saveProgressIndicator);
    auto *buttons = new QDialogButtonBox(m_progressPanel);
    QPushButton *cancel = button(buttons, KVLocalizedString(QStringLiteral("Cancel")), QDialogButtonBox::RejectRole);
    connect(cancel, &QPushButton::clicked, m_progressPanel, [this] { m_progressPanel->done(Cancel); });
    layout->addWidget(buttons);
    m_progressPanel->setMinimumWidth(400);
}

QString JXEvernoteUIController::usernameString() const { return m_username->text(); }
QString JXEvernoteUIController::passwordString() const { return m_password->text(); }
QString JXEvernoteUIController::saveAsString() const { return m_saveAsTextField->text(); }
QString JXEvernoteUIController::titleString() const { return m_titleTextField->text(); }
// A disabled box counts as off even if something checked it in the meantime.
bool JXEvernoteUIController::addToKeychain() const { return m_saveToKeyChain->isEnabled() && m_saveToKeyChain->isChecked(); }

void JXEvernoteUIController::beginlogin(const QString &username)
{
    // The links wait until now because the service URL arrives through setServiceURL(), after
    // construction; one set after the first call no longer changes them. They are made once, since
    // the label's text is HTML afterwards and a second pass would wrap that HTML in another link.
    if (!m_initialized) {
        m_initialized = true;
        for (QLabel *label : {m_dontHaveUsernameLabel, m_forgotPasswordLabel}) {
            const QUrl url = label == m_dontHaveUsernameLabel ? JXEvernoteSheetsModel::registrationURL(m_service)
                                                              : JXEvernoteSheetsModel::forgotPasswordURL(m_service);
            const QString text = label->text();
            label->setTextFormat(Qt::RichText);
            label->setText(JXEvernoteSheetsModel::linkHTML(text, url));
            label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
        }
    }
    // A null name leaves the field as it is, while an empty but non-null one clears it.
    if (!username.isNull())
        m_username->setText(username);
    m_signInFailedLabel->hide();
    m_signInLabel->show();
    m_username->setFocus();
}

// Changes only the sheet's contents and does not open it. Since a button press has hidden the
// sheet by then, the caller has to show it again for the message to be seen.
void JXEvernoteUIController::loginFailed(const QString &why)
{
    m_signInFailedLabel->setText(
        why.isEmpty() ? KVLocalizedString(QStringLiteral("The user name or password was not accepted. Please try again.")) : why);
    m_signInLabel->hide();
    m_signInFailedLabel->show();
    m_username->setFocus();
}

void JXEvernoteUIController::setKeychainAvailable(bool available, const QString &reason)
{
    m_saveToKeyChain->setEnabled(available);
    // The check is cleared for good: when the keyring becomes available again the box is enabled
    // but stays off until the user checks it.
    if (!available)
        m_saveToKeyChain->setChecked(false);
    m_saveToKeyChain->setToolTip(available ? QString() : reason);
    m_keychainReason->setText(reason);
    // An unavailable keyring without a reason shows no empty line, just the disabled box.
    m_keychainReason->setVisible(!available && !reason.isEmpty());
}

void JXEvernoteUIController::beginSave(const QString &displayName, const QString &signedInAs)
{
    const QString name = JXEvernoteSheetsModel::proposedName(displayName);
    m_saveAsTextField->setText(name);
    m_titleTextField->setText(name);
    m_signedInAsTextField->setText(signedInAs);
    m_titleTextField->setFocus();
    // Called directly because textChanged is not sent when the text stays the same. An empty name
    // put into a still empty field, for instance, would otherwise leave Save as it was.
    checkTitle();
}

void JXEvernoteUIController::checkTitle()
{
    // An empty result means the title can be sent; any other text is the reason shown to the user,
    // and it disables Save.
    const QString problem = JXEvernoteSheetsModel::titleProblem(m_titleTextField->text());
    m_saveButton->setEnabled(problem.isEmpty());
    m_titleProblemLabel->setText(problem);
    m_titleProblemLabel->setVisible(!problem.isEmpty());
}

void JXEvernoteUIController::setNotebooks(const QVariantList &notebooks, const QString &defaultGuid)
{
    m_model.setNotebooks(notebooks, defaultGuid);
    const int selected = m_model.selectedIndex();
    // clear() and the first addItem() both change the current index. Unblocked, those changes
    // would reach m_model.select() as if the user had chosen -1 and then 0, while the loop below
    // is still reading the model's list.
    QSignalBlocker quiet(m_notebookPopUp);
    m_notebookPopUp->clear();
    for (const JXEvernoteSheetsModel::Notebook &notebook : m_model.notebooks())
        m_notebookPopUp->addItem(notebook.name, notebook.guid);
    m_notebookPopUp->setCurrentIndex(selected);
}

QString JXEvernoteUIController::saveToNotebookGuid()
{
    // setNotebooks() sets the row with signals blocked, so a user who leaves the proposed notebook
    // alone has triggered no select(). Doing it here makes the accepted proposal count as a choice
    // too.
    m_model.select(m_notebookPopUp->currentIndex());
    return m_model.saveToNotebookGuid();
}

void JXEvernoteUIController::setProgressFileName(const QString &fileName)
{
    // The caption is made from the label's present text, which starts out as the localized
    // template from buildProgressPanel(). Replacing that text elsewhere would change what the
    // model has to work with.
    m_savingProgressLabel->setText(m_model.progressCaption(m_savingProgressLabel->text(), fileName));
    m_saveProgressIndicator->setRange(0, JXEvernoteSheetsModel::kProgressSteps);
    m_saveProgressIndicator->setValue(0);
}

void JXEvernoteUIController::setProgress(double fraction)
{
    // `fraction` is turned into a step of the bar by the model, on the same kProgressSteps scale
    // the range uses; both have to change together.
    m_saveProgressIndicator->setValue(JXEvernoteSheetsModel::progressValue(fraction));
}

// Returns at once, as open() does not wait. With a null panel, as after the window has deleted it,
// nothing opens and `ended` is never called.
void JXEvernoteUIController::showSheet(QDialog *panel, std::function<void(int)> ended)
{
    if (!panel)
        return;
    // Stored before open() so that the entry is there however soon the sheet ends. Showing a panel
    // that is still up replaces its handler, and the earlier one is dropped uncalled.
    m_ended[panel] = std::move(ended);
    panel->open();
}

void JXEvernoteUIController::endSheet(QDialog *panel, int code)
{
    // An entry in m_ended means the sheet has not ended yet. If the user presses Cancel and the
    // upload reports its end a moment later, the entry is gone and this second ending does
    // nothing.
    if (panel && m_ended.count(panel))
        panel->done(code);
}

void JXEvernoteUIController::followLink(const QString &link)
{
    // An opener set through setLinkOpener() comes before the installed one, and is asked for at
    // each click, not kept. If the chosen source gives null, the click does nothing.
    JXFolivoLinkOpener *opener = m_opener ? m_opener() : JXFolivoLinkOpener::installed().get();
    if (opener)
        JXFolivoLinkOpener::follow(*opener, QUrl(link));
}
