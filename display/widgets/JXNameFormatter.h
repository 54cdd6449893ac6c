#pragma once
// The validator of the field-name box in the inspector's form-field properties. A name that
// clashes with another field is shown in red and is not committed: the box stays in the
// intermediate state, so QLineEdit neither emits editingFinished nor returnPressed for it, and
// the one who commits (the panel) can show invalidNameText().
//
// Whether a name clashes is decided by the owner, through the function given at construction
// (the panel asks JXFolivoDocument::isNameRepeatedForWidget with its selected field). An empty
// function lets every name through.
//
// Ownership: a QObject; attachTo() installs it on a line edit, which does not take it (give it
// the line edit as parent). The line edit is watched, not owned: once it is destroyed the
// validator recolours nothing. Threads: GUI thread only, as the widgets it serves.
#include <QPalette>
#include <QPointer>
#include <QValidator>
#include <QVariant>

#include <functional>
#include <optional>

class QLineEdit;

class JXNameFormatter : public QValidator {
    Q_OBJECT
public:
    using NameCheck = std::function<bool(const QString &name)>;
    explicit JXNameFormatter(NameCheck isNameRepeated, QObject *parent = nullptr);

    // The owner's answer for `string`.
    bool isInvalid(const QString &string) const;
    // The object itself when it is a text, else a null text (shown as nothing).
    static QString stringForObjectValue(const QVariant &object);
    // True with the string as object when the name is valid; otherwise false, and the
    // localized "FolivoInvalidFieldName" text in *error when given. *object is left alone then.
    bool getObjectValue(QVariant *object, const QString &string, QString *error) const;
    // Nothing when the object is not a text; otherwise `defaults` with its text colour red
    // when the name is invalid.
    std::optional<QPalette> paletteForObjectValue(const QVariant &object, const QPalette &defaults) const;
    // The error text of a refused name.
    static QString invalidNameText();

    State validate(QString &input, int &pos) const override;

    // Installs the validator on `field` and keeps its text colour in step with its text, from
    // now on, starting with the text it holds.
    void attachTo(QLineEdit *field);

private:
    void recolour();

    NameCheck m_isNameRepeated;
    QPointer<QLineEdit> m_field;
    QPalette m_fieldPalette;
};
