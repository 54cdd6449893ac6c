#include "JXNameFormatter.h"

#include "KVLocalizedStrings.h"

#include <QLineEdit>

JXNameFormatter::JXNameFormatter(NameCheck isNameRepeated, QObject *parent)
    : QValidator(parent), m_isNameRepeated(std::move(isNameRepeated))
{
}

bool JXNameFormatter::isInvalid(const QString &string) const { return m_isNameRepeated && m_isNameRepeated(string); }

QString JXNameFormatter::stringForObjectValue(const QVariant &object)
{
    return object.typeId() == QMetaType::QString ? object.toString() : QString();
}

QString JXNameFormatter::invalidNameText() { return JXLocalizedString(QStringLiteral("FolivoInvalidFieldName")); }

bool JXNameFormatter::getObjectValue(QVariant *object, const QString &string, QString *error) const
{
    if (isInvalid(string)) {
        if (error)
            *error = invalidNameText();
        return false;
    }
    if (object)
        *object = string;
    return true;
}

std::optional<QPalette> JXNameFormatter::paletteForObjectValue(const QVariant &object, const QPalette &defaults) const
{
    const QString string = stringForObjectValue(object);
    if (string.isNull())
        return std::nullopt;
    QPalette palette = defaults;
    if (isInvalid(string))
        palette.setColor(QPalette::Text, Qt::red);
    return palette;
}

QValidator::State JXNameFormatter::validate(QString &input, int &) const
{
    // Intermediate, not Invalid: the user may go on typing into a name that clashes for now.
    return isInvalid(input) ? Intermediate : Acceptable;
}

void JXNameFormatter::attachTo(QLineEdit *field)
{
    if (m_field)
        disconnect(m_field, nullptr, this, nullptr);
    m_field = field;
    if (!field)
        return;
    m_fieldPalette = field->palette();
    field->setValidator(this);
    connect(field, &QLineEdit::textChanged, this, &JXNameFormatter::recolour);
    recolour();
}

void JXNameFormatter::recolour()
{
    if (!m_field)
        return;
    // An emptied box may hold a null text, which as an object would show as nothing: colour it
    // by its (empty) name all the same, so a red left from before goes.
    QPalette palette = m_fieldPalette;
    if (isInvalid(m_field->text()))
        palette.setColor(QPalette::Text, Qt::red);
    m_field->setPalette(palette);
}
