#pragma once
// The inspector's Forms page: the name, default value, character limit, flags and choices of
// the one selected form field, edited in place. Which controls a field kind enables, their
// titles and the verdicts on names and limits are JXInspectorFormRules'; the choices table is a
// JXInspectorFormOptionsModel over the field's engine widget.
//
// Controls carry the object names the program's scripts and picture steps find them by:
// nameText, nameField, defaultText, defaultField, hasCharacterLimit, characterLimitField,
// requiredButton, sizeToFitButton, multiLineButton, scrollTextButton, checkByDefaultButton,
// choicesTable, choicesTableAdd, choicesTableRemove, buttonLabelText, buttonLabelField and
// buttonAdvanced.
//
// Editing: a text field commits on Return, when it loses the keyboard (Tab moves on) and when
// the window it sits in stops being the active one; Escape puts back what the field holds. Only
// typed text is committed. A check box acts when clicked. A refused name, checked value or
// limit leaves the field as it was, puts its text back and says why in a window-modal sheet
// on the page's window, one sheet at a time (a refusal while one shows says nothing more).
//
// Every change marks the changed field's own document as edited, whichever window shows it and
// whether that window is visible: a change nobody counts would be lost on close without a
// question. The label and the settings sheet of a submit button count their own changes.
//
// The page follows the view it was given: when that view's document closes
// ("JXFolivoDocDisplayDocumentClosed" from it) or the view goes, the page clears and edits
// nothing. The field itself is held (shared) while shown, so an edit never reaches freed memory.
//
// Threads: GUI thread only.
#include "JXInspectorFormRules.h"
#include "KVNotificationCenter.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class JXFolivoDocDisplay;
class JXFolivoImprint;
class JXInspectorFormOptionsModel;
class JXNameFormatter;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMessageBox;
class QPushButton;
class QTableView;

class JXInspectorFormsView : public QWidget {
    Q_OBJECT
public:
    explicit JXInspectorFormsView(QWidget *parent = nullptr);
    ~JXInspectorFormsView() override;

    // Shows `imprint` (a form field of `view`'s document) for editing; nullptr, or an object that
    // is no field, clears every control.
    void showImprint(JXFolivoDocDisplay *view, const std::shared_ptr<JXFolivoImprint> &imprint);
    void clear();
    // Commits what is typed into the page's text fields (the panel calls it when it stops being
    // the key window; the page does it itself on its window's deactivation).
    void commitEditing();

    const std::shared_ptr<JXFolivoImprint> &imprint() const { return m_imprint; }
    JXFolivoDocDisplay *view() const { return m_view; }
    JXInspectorFormRules::Kind kind() const { return m_kind; }
    // The refusal sheet while it shows, else nullptr.
    QMessageBox *refusalSheet() const;
    JXInspectorFormOptionsModel *optionsModel() const { return m_options; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool event(QEvent *event) override;

private:
    void build();
    // Lays the rules' state for the shown field onto the controls.
    void load();
    void loadTextField(QLineEdit *field, const QString &text);
    void updateRemoveButton();

    // Form actions.
    void commitField(QLineEdit *field);
    void changedName();
    void changedDefaultValue();
    void changedCharacterLimit();
    void changedButtonLabel();
    void changedHasCharacterLimit(bool on);
    void changedRequired(bool on);
    void changedMultiLine(bool on);
    void changedScrollText(bool on);
    void changedSizeToFit(bool on);
    // The scroll box (else the size-to-fit box) set `on`, the other following the rules.
    void changedTextFit(bool scrollBox, bool on);
    void changedCheckByDefault(bool on);
    void buttonAdvancedClicked();
    void addChoice();
    void removeChoices();
    void optionsChanged();

    // The field's own document counts one change.
    void markChanged();
    // Puts `field`'s text back from the shown field and shows `message` in the sheet.
    void refuse(QLineEdit *field, const QString &message);
    bool isNameRepeated(const QString &name) const;

    QPointer<JXFolivoDocDisplay> m_view;
    std::shared_ptr<JXFolivoImprint> m_imprint;
    JXInspectorFormRules::Kind m_kind = JXInspectorFormRules::Kind::None;
    KVObservation m_closedObservation;
    QMetaObject::Connection m_viewGone;
    bool m_loading = false;

    QLabel *m_nameText = nullptr;
    QLineEdit *m_nameField = nullptr;
    QLabel *m_defaultText = nullptr;
    QLineEdit *m_defaultField = nullptr;
    QCheckBox *m_hasCharacterLimit = nullptr;
    QLineEdit *m_characterLimitField = nullptr;
    QCheckBox *m_requiredButton = nullptr;
    QCheckBox *m_sizeToFitButton = nullptr;
    QCheckBox *m_multiLineButton = nullptr;
    QCheckBox *m_scrollTextButton = nullptr;
    QCheckBox *m_checkByDefaultButton = nullptr;
    QLabel *m_choicesText = nullptr;
    QTableView *m_choicesTable = nullptr;
    QPushButton *m_choicesTableAdd = nullptr;
    QPushButton *m_choicesTableRemove = nullptr;
    QLabel *m_buttonLabelText = nullptr;
    QLineEdit *m_buttonLabelField = nullptr;
    QPushButton *m_buttonAdvanced = nullptr;
    JXInspectorFormOptionsModel *m_options = nullptr;
    JXNameFormatter *m_formatter = nullptr;
    QPointer<QMessageBox> m_sheet;
};
