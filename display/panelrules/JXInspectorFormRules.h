#pragma once
// The rules of the inspector's form-field page, without widgets: which controls a selected
// field enables and what they show, the titles by field kind, which names and character limits
// are taken, and how scrolling and sizing to fit exclude each other. JXInspectorFormsView
// lays these states onto its controls and asks these verdicts before it changes a field.
//
// Kinds: a text field, a check box or radio button, a submit button, a list box and a combo box
// (an editable one or a pop-up). Anything else, or nothing selected, is the cleared state: every
// control disabled, empty and off, the choices and the submit button's label hidden.
//
// Names: a field's name as the save writes it (its partial name, the part below the fields it
// stays under) holds no period, for a period joins the parts of a full name, and is not empty,
// for a field without a name is no field a form can fill. Beside these, a name another kind of
// field of the document already carries is refused (fields of one kind may share a name and
// then share a value). Each refusal has its message.
//
// Character limits: text of digits only (blanks around are allowed), 0 for no limit, at most
// 2147483647 (the largest integer every reader takes). A sign, a fraction or other text is
// refused, never read as a huge unsigned number.
//
// Threads: any; pure functions over values.
#include <QString>

#include <cstdint>
#include <optional>

class JXFolivoImprint;

class JXInspectorFormRules {
public:
    enum class Kind { None, Text, Button, Submit, List, Combo };

    // One control's state. `text` is a text field's content or a check box's title (empty:
    // the title stays as it is); `checked` is a check box's state.
    struct Control {
        bool enabled = false;
        bool visible = true;
        bool checked = false;
        QString text;
        bool operator==(const Control &) const = default;
    };

    // What a field holds, as the page shows it.
    struct Values {
        QString name;
        QString defaultValue;
        uint64_t maxLength = 0;
        bool required = false;
        bool sizeToFit = false;
        bool multiline = false;
        bool scroll = false;
        bool checkByDefault = false;
        QString buttonLabel;
    };

    // The page's controls, by the object names the view gives them.
    struct State {
        Control nameText, nameField;
        Control defaultText, defaultField;
        Control hasCharacterLimit, characterLimitField;
        Control requiredButton, sizeToFitButton, multiLineButton, scrollTextButton, checkByDefaultButton;
        Control choicesTable; // with its add and remove buttons
        Control buttonLabelText, buttonLabelField, buttonAdvanced;
    };

    // The kind of `imprint` (None for null or an object that is no field).
    static Kind kindOf(const JXFolivoImprint *imprint);
    // The values of a field; empty values for None.
    static Values valuesOf(const JXFolivoImprint *imprint);
    static State stateFor(Kind kind, const Values &values);
    // The title of the multi-line box by kind: "Multi-line", or for a choice field "Custom Text"
    // (combo box) and "Select Multiple" (list box); localised.
    static QString multiLineTitle(Kind kind);
    static QString defaultLabel(Kind kind);

    enum class NameVerdict { Accepted, Empty, HoldsPeriod, Repeated };
    // `partialName` as a save writes it; `repeated`: another kind of field carries the name.
    static NameVerdict judgeName(const QString &partialName, bool repeated);
    // The refusal's message; empty for Accepted.
    static QString refusalText(NameVerdict verdict);
    // The name `imprint` would be saved under with `name` (its partial name); `name` itself for
    // an object without engine field.
    static QString partialNameOf(const JXFolivoImprint &imprint, const QString &name);

    // The limit `text` asks for, or nothing when it is refused.
    static std::optional<uint64_t> parseLimit(const QString &text);
    static constexpr uint64_t kLargestLimit = 2147483647;
    static QString limitRefusalText();
    // The limit box goes on exactly when a limit is set.
    static bool hasLimit(uint64_t maxLength) { return maxLength > 0; }

    // A button's checked value (its on-state name): not empty, and not the off state's name.
    static bool acceptsCheckedValue(const QString &text);
    static QString checkedValueRefusalText();

    // Scrolling and sizing text to fit exclude each other: switching one on switches the other
    // off; switching one off leaves the other alone.
    struct TextFit {
        bool scroll = false;
        bool sizeToFit = false;
        bool operator==(const TextFit &) const = default;
    };
    static TextFit afterScroll(TextFit fit, bool on);
    static TextFit afterSizeToFit(TextFit fit, bool on);
};
