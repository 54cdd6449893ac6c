/*
 * Shows the format, filter and password choices for saving a document and keeps them in step with
 * m_model, which holds the rules. Each user change goes one way round: the control's signal writes
 * to the model, then showModel() sets visibility and enabled states from it. prepare() loads a new
 * state with the signals blocked, so filling the controls does not count as the user choosing.
 */
#include "JXFolivoSaveAccessory.h"

#include "KVLocalizedStrings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>

JXFolivoSaveAccessory::JXFolivoSaveAccessory(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QFormLayout(this);
    m_formatPopup = new QComboBox(this);
    // The number stored with each item is the format's tag, which is not its row: row 1 carries
    // tag 4 and row 3 carries tag 2. The signal is connected after the items are added, so filling
    // the pop-up triggers nothing.
    m_formatPopup->addItem(KVLocalizedString(QStringLiteral("PDF")), 1);
    m_formatPopup->addItem(KVLocalizedString(QStringLiteral("TIFF, 72 pixels per inch")), 4);
    m_formatPopup->addItem(KVLocalizedString(QStringLiteral("TIFF, 200 pixels per inch")), 3);
    m_formatPopup->addItem(KVLocalizedString(QStringLiteral("TIFF, 300 pixels per inch")), 2);
    layout->addRow(KVLocalizedString(QStringLiteral("Format:")), m_formatPopup);

    m_filterTitle = new QLabel(KVLocalizedString(QStringLiteral("Filter:")), this);
    m_filterPopup = new QComboBox(this);
    layout->addRow(m_filterTitle, m_filterPopup);

    m_secureCheckbox = new QCheckBox(KVLocalizedString(QStringLiteral("Require a password to open the document")), this);
    layout->addRow(m_secureCheckbox);
    m_passwordTitle = new QLabel(KVLocalizedString(QStringLiteral("Password:")), this);
    m_passwordField = new QLineEdit(this);
    m_passwordField->setEchoMode(QLineEdit::Password);
    layout->addRow(m_passwordTitle, m_passwordField);
    m_verifyTitle = new QLabel(KVLocalizedString(QStringLiteral("Verify:")), this);
    m_verifyField = new QLineEdit(this);
    m_verifyField->setEchoMode(QLineEdit::Password);
    layout->addRow(m_verifyTitle, m_verifyField);

    connect(m_formatPopup, &QComboBox::currentIndexChanged, this, [this](int index) {
        // The suffix is compared before and after, so a change between two formats with the same
        // suffix sends no signal.
        const QString before = m_model.requiredSuffix();
        m_model.setFormatTag(m_formatPopup->itemData(index).toInt());
        showModel();
        if (m_model.requiredSuffix() != before)
            emit requiredSuffixChanged(m_model.requiredSuffix());
    });
    connect(m_filterPopup, &QComboBox::currentIndexChanged, this, [this](int index) {
        // The "None" row carries no data, so its path comes out as an empty string.
        m_model.setFilterPath(m_filterPopup->itemData(index).toString());
        showModel();
    });
    connect(m_secureCheckbox, &QCheckBox::toggled, this, [this](bool checked) {
        m_model.setChecked(checked);
        showModel();
        // Has to follow showModel(), which enables the field; a disabled widget does not take the
        // focus.
        if (m_model.fieldsEnabled())
            m_passwordField->setFocus();
    });
    showModel();
}

void JXFolivoSaveAccessory::prepare(const JXFolivoDocument::JXSavePasswordState &state,
                                    const std::vector<JXSaveFilterChoice> &filters)
{
    m_model.prepare(state);
    {
        // Without these blockers, resetting the pop-ups and the check box would write back into
        // the model just prepared and could emit requiredSuffixChanged.
        const QSignalBlocker formatBlocker(m_formatPopup);
        const QSignalBlocker filterBlocker(m_filterPopup);
        const QSignalBlocker checkboxBlocker(m_secureCheckbox);
        m_formatPopup->setCurrentIndex(0);
        m_filterPopup->clear();
        m_filterPopup->addItem(KVLocalizedString(QStringLiteral("None")));
        // The separator takes up a row: with two filters, "None" is row 0, the separator row 1 and
        // the filters rows 2 and 3. Look filters up by their stored path, not by row.
        m_filterPopup->insertSeparator(1);
        for (const JXSaveFilterChoice &filter : filters)
            m_filterPopup->addItem(filter.title, filter.path);
        m_filterPopup->setCurrentIndex(0);
        m_secureCheckbox->setChecked(state.checked);
    }
    m_passwordField->setText(state.password);
    m_verifyField->setText(state.password);
    // The blocked signals ran none of the handlers, so the view has to be brought up to date here.
    showModel();
}

// This and verify() return the text as typed, even while the fields are disabled; the two are not
// compared here.
QString JXFolivoSaveAccessory::password() const { return m_passwordField->text(); }

QString JXFolivoSaveAccessory::verify() const { return m_verifyField->text(); }

// Reads the model and changes only visibility and enabled states. None of the signals connected
// above fires from that, so the handlers can call it without looping.
void JXFolivoSaveAccessory::showModel()
{
    m_filterTitle->setVisible(m_model.filterMenuVisible());
    m_filterPopup->setVisible(m_model.filterMenuVisible());
    m_secureCheckbox->setEnabled(m_model.checkboxEnabled());
    for (QWidget *widget : {static_cast<QWidget *>(m_passwordTitle), static_cast<QWidget *>(m_passwordField),
                            static_cast<QWidget *>(m_verifyTitle), static_cast<QWidget *>(m_verifyField)})
        widget->setEnabled(m_model.fieldsEnabled());
}
