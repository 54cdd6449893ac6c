#pragma once
// The save panel's accessory: the format popup, the filter popup with its title, the password
// checkbox and the password and verify fields with their titles. Its rules live in
// JXFolivoSaveAccessoryModel; the widgets only show the model and feed it the user's choices.
#include "JXFolivoDocument.h"
#include "JXFolivoSaveAccessoryModel.h"

#include <QWidget>

#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

// One item of the filter popup: its title and the path of its description file.
struct JXSaveFilterChoice {
    QString title;
    QString path;
};

class JXFolivoSaveAccessory : public QWidget {
    Q_OBJECT
public:
    explicit JXFolivoSaveAccessory(QWidget *parent = nullptr);

    // Fills the filter popup ("None", a separator, then one item per filter carrying its path)
    // and starts from the document's password state with PDF chosen.
    void prepare(const JXFolivoDocument::JXSavePasswordState &state, const std::vector<JXSaveFilterChoice> &filters);

    const JXFolivoSaveAccessoryModel &model() const { return m_model; }
    QString password() const;
    QString verify() const;

    QComboBox *formatPopup() const { return m_formatPopup; }
    QComboBox *filterPopup() const { return m_filterPopup; }
    QLabel *filterTitle() const { return m_filterTitle; }
    QCheckBox *secureCheckbox() const { return m_secureCheckbox; }
    QLineEdit *passwordField() const { return m_passwordField; }
    QLabel *passwordTitle() const { return m_passwordTitle; }
    QLineEdit *verifyField() const { return m_verifyField; }
    QLabel *verifyTitle() const { return m_verifyTitle; }

signals:
    // The format changed the file name extension the panel requires ("pdf" or "tiff").
    void requiredSuffixChanged(const QString &suffix);

private:
    void showModel();

    JXFolivoSaveAccessoryModel m_model;
    QComboBox *m_formatPopup = nullptr;
    QLabel *m_filterTitle = nullptr;
    QComboBox *m_filterPopup = nullptr;
    QCheckBox *m_secureCheckbox = nullptr;
    QLabel *m_passwordTitle = nullptr;
    QLineEdit *m_passwordField = nullptr;
    QLabel *m_verifyTitle = nullptr;
    QLineEdit *m_verifyField = nullptr;
};
