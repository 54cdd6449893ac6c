#pragma once
// The sheet on the document window where the user sets what a submit button does: mail the form
// to an address or send it to a URL, and whether to add the PDF and the document's identifier and
// title. The choice buttons are exclusive; typing into either field (it taking the keyboard)
// selects its choice.
//
// The sheet opens with the clicked button's own settings (JXFolivoAnnotationWidgetButton::
// submitSettings: empty for a button without action), never what the previous button left.
// OK stores them on the button (storeSubmitSettings, which always asks a save to add the submit
// information page); Cancel changes nothing.
//
// Ownership: the document view owns its controller (one per view); the controller is a child
// dialog of the view's window and holds the button it edits (shared) until it ends.
// Threads: the main thread only.
#include "JXFolivoAnnotationWidgetButton.h"

#include <QDialog>
#include <QLineEdit>

#include <memory>

class QCheckBox;
class QPushButton;
class QRadioButton;

// A text field that tells its delegate when it takes the keyboard.
class KVTextFieldDelegateResponder : public QLineEdit {
    Q_OBJECT
public:
    using QLineEdit::QLineEdit;

signals:
    void didBecomeFirstResponder(KVTextFieldDelegateResponder *field);

protected:
    void focusInEvent(QFocusEvent *event) override;
};

class KVSubmitSheetController : public QDialog {
    Q_OBJECT
public:
    using Settings = JXFolivoAnnotationWidgetButton::SubmitSettings;

    explicit KVSubmitSheetController(QWidget *parent = nullptr);
    ~KVSubmitSheetController() override;

    // Fills the sheet from `button` and shows it window-modal over its parent. False, doing
    // nothing, while the sheet is showing (for any button) or for a button that does not submit.
    bool beginSheetForButton(const std::shared_ptr<JXFolivoAnnotationWidgetButton> &button);
    // The button being edited, or nullptr.
    const std::shared_ptr<JXFolivoAnnotationWidgetButton> &button() const { return m_button; }

    // 1 e-mail, 2 URL, 0 neither.
    int submitType() const;
    // 1 selects e-mail and gives its field the keyboard; anything else, the URL.
    void setSubmitType(int type);
    QString email() const;
    void setEmail(const QString &email);
    QString urlString() const;
    void setURLString(const QString &url);
    bool includePDF() const;
    bool includeIDTitle() const;
    Settings settings() const;
    void setSettings(const Settings &settings);

    QRadioButton *emailButton() const { return m_emailButton; }
    QRadioButton *urlButton() const { return m_urlButton; }
    QCheckBox *includePDFCheckbox() const { return m_includePDF; }
    QCheckBox *includeIDTitleCheckbox() const { return m_includeIDTitle; }
    KVTextFieldDelegateResponder *emailField() const { return m_emailField; }
    KVTextFieldDelegateResponder *urlField() const { return m_urlField; }

public slots:
    void ok();
    void cancel();

private:
    void didBecomeFirstResponder(KVTextFieldDelegateResponder *field);
    // Stores (on OK) and lets go of the button.
    void sheetDidEnd(int returnCode);

    QRadioButton *m_emailButton = nullptr;
    QRadioButton *m_urlButton = nullptr;
    QCheckBox *m_includePDF = nullptr;
    QCheckBox *m_includeIDTitle = nullptr;
    KVTextFieldDelegateResponder *m_emailField = nullptr;
    KVTextFieldDelegateResponder *m_urlField = nullptr;
    QPushButton *m_okButton = nullptr;
    std::shared_ptr<JXFolivoAnnotationWidgetButton> m_button;
};
