/*
 * Turns a selected form field into the state of the inspector's form controls, and judges the
 * texts a user enters for it. kindOf() and valuesOf() read the imprint by its dynamic type, and
 * stateFor() combines their results without touching the imprint again, so it can be run on plain
 * values. The remaining functions give verdicts on names, limits and checked values, with the
 * matching refusal messages, or work out how two text options affect each other. Nothing is stored
 * between calls.
 */
#include "JXInspectorFormRules.h"

#include "JXFolivoAnnotationWidgetButton.h"
#include "JXFolivoAnnotationWidgetChoice.h"
#include "JXFolivoAnnotationWidgetText.h"
#include "KVLocalizedStrings.h"
#include "KVPDFAnnotationWidget.h"
#include "KVPDFImprint.h"

namespace {

using Rules = JXInspectorFormRules;

// Enabled or not, the control stays visible; hidden() is the state that takes it off the page.
Rules::Control on(bool enabled, bool checked = false, const QString &text = {}) { return {enabled, true, checked, text}; }

Rules::Control hidden() { return {false, false, false, {}}; }

} // namespace

JXInspectorFormRules::Kind JXInspectorFormRules::kindOf(const JXFolivoImprint *imprint)
{
    // A dynamic_cast of a null pointer gives null, so a null imprint falls through each test to
    // Kind::None.
    if (dynamic_cast<const JXFolivoAnnotationWidgetText *>(imprint))
        return Kind::Text;
    if (auto *button = dynamic_cast<const JXFolivoAnnotationWidgetButton *>(imprint))
        return button->isSubmitButton() ? Kind::Submit : Kind::Button;
    if (auto *choice = dynamic_cast<const JXFolivoAnnotationWidgetChoice *>(imprint))
        return choice->kind() == JXFolivoAnnotationWidgetChoice::Kind::List ? Kind::List : Kind::Combo;
    return Kind::None;
}

JXInspectorFormRules::Values JXInspectorFormRules::valuesOf(const JXFolivoImprint *imprint)
{
    // Members a kind does not fill keep their defaults, so a choice field reports an empty default
    // value and a maxLength of 0.
    Values values;
    if (auto *text = dynamic_cast<const JXFolivoAnnotationWidgetText *>(imprint)) {
        values.name = text->fieldName();
        values.defaultValue = text->defaultValue().toString();
        values.maxLength = text->maxLength();
        values.required = text->required();
        values.sizeToFit = text->sizeToFit();
        values.multiline = text->multiline();
        values.scroll = text->scroll();
    } else if (auto *button = dynamic_cast<const JXFolivoAnnotationWidgetButton *>(imprint)) {
        values.name = button->fieldName();
        values.defaultValue = button->defaultValue();
        values.required = button->required();
        values.checkByDefault = button->checkByDefault();
        values.buttonLabel = button->title();
    } else if (auto *choice = dynamic_cast<const JXFolivoAnnotationWidgetChoice *>(imprint)) {
        values.name = choice->fieldName();
        values.required = choice->required();
        // For a choice field this flag is shown under another title, "Select Multiple" or "Custom
        // Text", as multiLineTitle() picks it.
        values.multiline = choice->multiline();
    }
    return values;
}

QString JXInspectorFormRules::multiLineTitle(Kind kind)
{
    switch (kind) {
    case Kind::List:
        return JXLocalizedString(QStringLiteral("Select Multiple"));
    case Kind::Combo:
        return JXLocalizedString(QStringLiteral("Custom Text"));
    // Kind::None lands here too, so the disabled box of the cleared page still has a title.
    default:
        return JXLocalizedString(QStringLiteral("Multi-line"));
    }
}

QString JXInspectorFormRules::defaultLabel(Kind kind)
{
    return JXLocalizedString(kind == Kind::Button ? QStringLiteral("FolivoCheckedValue") : QStringLiteral("FolivoFormDefaultValue"));
}

JXInspectorFormRules::State JXInspectorFormRules::stateFor(Kind kind, const Values &v)
{
    // A fresh Control is disabled, visible, unchecked and without text. The two titles and the
    // hidden controls are set before the return for Kind::None, because the cleared page needs
    // them as well.
    State s;
    s.defaultText.text = defaultLabel(kind);
    s.multiLineButton.text = multiLineTitle(kind);
    s.choicesTable = hidden();
    s.buttonLabelText = s.buttonLabelField = s.buttonAdvanced = hidden();
    if (kind == Kind::None)
        return s;

    s.nameText = on(true);
    s.nameField = on(true, false, v.name);
    // Applies to each kind except Submit, whose case below replaces it with a disabled, unchecked
    // box whatever v.required says.
    s.requiredButton = on(true, v.required);
    switch (kind) {
    case Kind::Text:
        // Only the flag is changed here, since assigning on(true) would wipe the title set at the
        // top. The same holds for multiLineButton.
        s.defaultText.enabled = true;
        s.defaultField = on(true, false, v.defaultValue);
        // With a maxLength of 0 the box is unchecked while the limit field stays enabled and shows
        // "0"; with 12 the box is checked and the field shows "12".
        s.hasCharacterLimit = on(true, hasLimit(v.maxLength));
        s.characterLimitField = on(true, false, QString::number(v.maxLength));
        s.sizeToFitButton = on(true, v.sizeToFit);
        s.multiLineButton.enabled = true;
        s.multiLineButton.checked = v.multiline;
        s.scrollTextButton = on(true, v.scroll);
        break;
    case Kind::Button:
        s.defaultText.enabled = true;
        s.defaultField = on(true, false, v.defaultValue);
        s.checkByDefaultButton = on(true, v.checkByDefault);
        break;
    case Kind::Submit:
        // A submit button carries no value: its default and the check state are not its own.
        s.requiredButton = on(false);
        s.buttonLabelText = on(true);
        s.buttonLabelField = on(true, false, v.buttonLabel);
        s.buttonAdvanced = on(true);
        break;
    case Kind::List:
    case Kind::Combo:
        s.multiLineButton.enabled = true;
        s.multiLineButton.checked = v.multiline;
        s.choicesTable = on(true);
        break;
    case Kind::None:
        break;
    }
    return s;
}

JXInspectorFormRules::NameVerdict JXInspectorFormRules::judgeName(const QString &partialName, bool repeated)
{
    // Blanks alone count as empty. The tests run in order, so "a.b" is reported for its period
    // even when it is also repeated.
    if (partialName.trimmed().isEmpty())
        return NameVerdict::Empty;
    if (partialName.contains(QLatin1Char('.')))
        return NameVerdict::HoldsPeriod;
    return repeated ? NameVerdict::Repeated : NameVerdict::Accepted;
}

QString JXInspectorFormRules::refusalText(NameVerdict verdict)
{
    switch (verdict) {
    case NameVerdict::Empty:
        return JXLocalizedString(QStringLiteral("FolivoEmptyFieldName"));
    case NameVerdict::HoldsPeriod:
        return JXLocalizedString(QStringLiteral("FolivoFieldNameWithPeriod"));
    case NameVerdict::Repeated:
        return JXLocalizedString(QStringLiteral("FolivoInvalidFieldName"));
    case NameVerdict::Accepted:
        break;
    }
    return {};
}

QString JXInspectorFormRules::partialNameOf(const JXFolivoImprint &imprint, const QString &name)
{
    // The cast also gives null when the imprint has no engine object, and the name is then
    // returned as given.
    if (auto widget = std::dynamic_pointer_cast<KVPDFAnnotationWidget>(imprint.pdfImprint()))
        return widget->partialNameFor(name);
    return name;
}

std::optional<uint64_t> JXInspectorFormRules::parseLimit(const QString &text)
{
    const QString digits = text.trimmed();
    // The largest limit, 2147483647, has ten digits. Capping the length there keeps the number at
    // or below 9999999999, which fits 64 bits, so the conversion below cannot overflow. Leading
    // zeros count towards the ten.
    if (digits.isEmpty() || digits.size() > 10)
        return std::nullopt;
    // Only ASCII digits pass, so "-1", "1.5", "1 000" and digits of other scripts are refused
    // before conversion.
    for (QChar c : digits)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    const uint64_t limit = digits.toULongLong();
    // Ten digits can still be too many: 2147483648 passes the length test and is refused here.
    if (limit > kLargestLimit)
        return std::nullopt;
    return limit;
}

QString JXInspectorFormRules::limitRefusalText() { return JXLocalizedString(QStringLiteral("FolivoInvalidCharacterLimit")); }

bool JXInspectorFormRules::acceptsCheckedValue(const QString &text)
{
    // The comparison is exact and case-sensitive, so "off" is accepted while "Off" is not.
    return !text.isEmpty() && text != QLatin1String("Off");
}

QString JXInspectorFormRules::checkedValueRefusalText()
{
    return JXLocalizedString(QStringLiteral("FolivoInvalidCheckedValue"));
}

JXInspectorFormRules::TextFit JXInspectorFormRules::afterScroll(TextFit fit, bool on)
{
    // From scroll off and sizeToFit on, switching scroll on gives scroll on and sizeToFit off;
    // switching it off again does not bring sizeToFit back.
    fit.scroll = on;
    if (on)
        fit.sizeToFit = false;
    return fit;
}

JXInspectorFormRules::TextFit JXInspectorFormRules::afterSizeToFit(TextFit fit, bool on)
{
    fit.sizeToFit = on;
    if (on)
        fit.scroll = false;
    return fit;
}
