/*
 * Lets the user edit one submit button's settings in a sheet that stays open after the opening
 * call returns. beginSheetForButton takes a share of the button, shows the sheet and fills the
 * controls; clicks and focus changes then keep the two radio buttons in step. Both ok and cancel
 * go through done, whose finished signal brings sheetDidEnd, where accepted settings are written
 * back and the button is released. The held button marks an edit in progress. Since a field that
 * takes the keyboard also changes the choice, the order of showing, filling and focusing matters.
 */
#include "KVSubmitSheetController.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFocusEvent>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

void KVTextFieldDelegateResponder::focusInEvent(QFocusEvent *event)
{
    // The base class runs first, so the field has done its own focus work before listeners react
    // to the signal.
    QLineEdit::focusInEvent(event);
    emit didBecomeFirstResponder(this);
}

KVSubmitSheetController::KVSubmitSheetController(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(tr("Submit Action"));
    setWindowModality(Qt::WindowModal);
    setObjectName(QStringLiteral("submitSheet"));

    auto *intro = new QLabel(tr("When the button is clicked, submit the form's contents:"), this);
    m_emailButton = new QRadioButton(tr("By e-mail to:"), this);
    m_urlButton = new QRadioButton(tr("To the URL:"), this);
    // Neither may be chosen (a button without action): no automatic exclusivity, kept by hand.
    m_emailButton->setAutoExclusive(false);
    m_urlButton->setAutoExclusive(false);
    m_emailField = new KVTextFieldDelegateResponder(this);
    m_emailField->setPlaceholderText(tr("name@example.com"));
    m_urlField = new KVTextFieldDelegateResponder(this);
    m_urlField->setPlaceholderText(tr("https://"));
    m_emailField->setMinimumWidth(260);
    m_includePDF = new QCheckBox(tr("Include the PDF document"), this);
    m_includeIDTitle = new QCheckBox(tr("Include the document's identifier and title"), this);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_okButton = buttons->button(QDialogButtonBox::Ok);

    auto *choices = new QGridLayout;
    choices->addWidget(m_emailButton, 0, 0);
    choices->addWidget(m_emailField, 0, 1);
    choices->addWidget(m_urlButton, 1, 0);
    choices->addWidget(m_urlField, 1, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addLayout(choices);
    layout->addWidget(m_includePDF);
    layout->addWidget(m_includeIDTitle);
    layout->addWidget(buttons);

    // Without automatic exclusivity a click on the checked button would switch it off, so the
    // handler checks it again: clicking a choice never clears it.
    connect(m_emailButton, &QRadioButton::clicked, this, [this] {
        m_emailButton->setChecked(true);
        m_urlButton->setChecked(false);
        m_emailField->setFocus(Qt::OtherFocusReason);
    });
    connect(m_urlButton, &QRadioButton::clicked, this, [this] {
        m_urlButton->setChecked(true);
        m_emailButton->setChecked(false);
        m_urlField->setFocus(Qt::OtherFocusReason);
    });
    connect(m_emailField, &KVTextFieldDelegateResponder::didBecomeFirstResponder, this,
            &KVSubmitSheetController::didBecomeFirstResponder);
    connect(m_urlField, &KVTextFieldDelegateResponder::didBecomeFirstResponder, this,
            &KVSubmitSheetController::didBecomeFirstResponder);
    connect(buttons, &QDialogButtonBox::accepted, this, &KVSubmitSheetController::ok);
    connect(buttons, &QDialogButtonBox::rejected, this, &KVSubmitSheetController::cancel);
    // Hangs on finished rather than on OK and Cancel, so Escape, which QDialog turns into a
    // rejection, also releases the button.
    connect(this, &QDialog::finished, this, &KVSubmitSheetController::sheetDidEnd);
}

KVSubmitSheetController::~KVSubmitSheetController() = default;

void KVSubmitSheetController::didBecomeFirstResponder(KVTextFieldDelegateResponder *field)
{
    const bool email = field == m_emailField;
    // setChecked emits toggled but not clicked, so the click handlers above do not run and focus
    // is not moved a second time.
    m_emailButton->setChecked(email);
    m_urlButton->setChecked(!email);
}

int KVSubmitSheetController::submitType() const
{
    return m_emailButton->isChecked() ? 1 : m_urlButton->isChecked() ? 2 : 0;
}

void KVSubmitSheetController::setSubmitType(int type)
{
    // A type of 0 would select the URL here, which is why setSettings deals with that case itself.
    const bool email = type == 1;
    m_emailButton->setChecked(email);
    m_urlButton->setChecked(!email);
    (email ? m_emailField : m_urlField)->setFocus(Qt::OtherFocusReason);
}

QString KVSubmitSheetController::email() const { return m_emailField->text(); }
void KVSubmitSheetController::setEmail(const QString &email) { m_emailField->setText(email); }
QString KVSubmitSheetController::urlString() const { return m_urlField->text(); }
void KVSubmitSheetController::setURLString(const QString &url) { m_urlField->setText(url); }
bool KVSubmitSheetController::includePDF() const { return m_includePDF->isChecked(); }
bool KVSubmitSheetController::includeIDTitle() const { return m_includeIDTitle->isChecked(); }

KVSubmitSheetController::Settings KVSubmitSheetController::settings() const
{
    // Both texts are returned whatever the choice, so the entry of the option not chosen is kept
    // too.
    return {submitType(), email(), urlString(), includePDF(), includeIDTitle()};
}

void KVSubmitSheetController::setSettings(const Settings &settings)
{
    setEmail(settings.email);
    setURLString(settings.url);
    // With type 0 both buttons are cleared by hand, so submitType() reads 0 again afterwards.
    if (settings.submitType == 1 || settings.submitType == 2) {
        setSubmitType(settings.submitType);
    } else {
        m_emailButton->setChecked(false);
        m_urlButton->setChecked(false);
    }
    m_includePDF->setChecked(settings.includePDF);
    m_includeIDTitle->setChecked(settings.includeIDTitle);
}

bool KVSubmitSheetController::beginSheetForButton(const std::shared_ptr<JXFolivoAnnotationWidgetButton> &button)
{
    // The held button counts as busy too: it is set before the sheet shows and released only in
    // sheetDidEnd. The null test must stand before isSubmitButton is called.
    if (isVisible() || m_button || !button || !button->isSubmitButton())
        return false;
    m_button = button;
    show();
    // Set once shown: a hidden field cannot take the keyboard, whose taking selects the choice.
    setSettings(button->submitSettings());
    // Without a choice the keyboard rests on OK, where taking it selects nothing.
    if (button->submitSettings().submitType == 0 && m_okButton)
        m_okButton->setFocus(Qt::OtherFocusReason);
    // True means the sheet is open, not that anything was accepted: show returns at once and the
    // outcome arrives in sheetDidEnd.
    return true;
}

void KVSubmitSheetController::ok() { done(QDialog::Accepted); }

void KVSubmitSheetController::cancel() { done(QDialog::Rejected); }

void KVSubmitSheetController::sheetDidEnd(int returnCode)
{
    // Emptying m_button before storing leaves the sheet ready for another button, while the local
    // share keeps this one alive through the call. The dialog is only hidden by now, so settings()
    // still reads what the user entered.
    std::shared_ptr<JXFolivoAnnotationWidgetButton> button = std::exchange(m_button, nullptr);
    if (returnCode == QDialog::Accepted && button)
        button->storeSubmitSettings(settings());
}
