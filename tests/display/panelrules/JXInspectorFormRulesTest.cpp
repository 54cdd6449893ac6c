// The form page's rules: the controls each field kind enables and shows, the names and limits
// refused (each with its own message), and scrolling against sizing text to fit.
#include "JXInspectorFormRules.h"

#include "KVLocalizedStrings.h"

#include <gtest/gtest.h>

namespace {

using Rules = JXInspectorFormRules;
using Kind = Rules::Kind;

// One control's expected enabled / visible / checked, as a row reads it: "e" enabled, "-"
// disabled, "h" hidden; a trailing "+" for a check box that is on.
struct FormControlRow {
    // Has to match a string in controlNamed's table exactly; a misspelt name is reported as a
    // failure there.
    const char *control;
    // One expected code per field kind. The order matters, since the test copies these into an
    // array and picks from it by the kind's index.
    const char *text, *button, *submit, *list, *combo, *cleared;
};

// Looks a control up by its member name so that the expectation table can stay plain text. An
// unknown name records a failure and returns a default control, so the remaining rows still run.
Rules::Control controlNamed(const Rules::State &s, const std::string &name)
{
    // The pairs point into the caller's state, so nothing is copied until the match is returned by
    // value.
    const std::pair<const char *, const Rules::Control *> all[] = {
        {"nameText", &s.nameText},
        {"nameField", &s.nameField},
        {"defaultText", &s.defaultText},
        {"defaultField", &s.defaultField},
        {"hasCharacterLimit", &s.hasCharacterLimit},
        {"characterLimitField", &s.characterLimitField},
        {"requiredButton", &s.requiredButton},
        {"sizeToFitButton", &s.sizeToFitButton},
        {"multiLineButton", &s.multiLineButton},
        {"scrollTextButton", &s.scrollTextButton},
        {"checkByDefaultButton", &s.checkByDefaultButton},
        {"choicesTable", &s.choicesTable},
        {"buttonLabelField", &s.buttonLabelField},
        {"buttonAdvanced", &s.buttonAdvanced},
    };
    // The name is a std::string, so this compares the characters and not the pointers.
    for (const auto &[n, control] : all)
        if (name == n)
            return *control;
    ADD_FAILURE() << "no control " << name;
    return {};
}

// Hidden wins over enabled: an invisible control reads "h" whatever its enabled flag says. The
// check mark is added separately, so a control that is disabled but still checked would read "-+"
// and fail a row expecting "-".
std::string code(const Rules::Control &c)
{
    std::string s = !c.visible ? "h" : c.enabled ? "e" : "-";
    if (c.checked)
        s += "+";
    return s;
}

} // namespace

// Compares fourteen controls across six kinds. A plain "-" or "h" proves two things at once: the
// control is out of use, and the flag set in the values has not leaked through as a check mark.
TEST(JXInspectorFormRulesTest, EachFieldKindEnablesItsControls)
{
    // Every flag on and a limit set, so a row shows which controls carry a value at all.
    Rules::Values values;
    values.name = QStringLiteral("field");
    values.defaultValue = QStringLiteral("dv");
    // Any limit above zero turns the limit box on, which is why the text column expects "e+"
    // there.
    values.maxLength = 12;
    // Scrolling and sizing to fit are both on here, and the text column expects both checked:
    // stateFor shows the values as given and leaves their exclusion to afterScroll and
    // afterSizeToFit.
    values.required = values.sizeToFit = values.multiline = values.scroll = values.checkByDefault = true;
    values.buttonLabel = QStringLiteral("Send");
    const FormControlRow rows[] = {
        // control               text   button  submit  list   combo  cleared
        {"nameText", "e", "e", "e", "e", "e", "-"},
        {"nameField", "e", "e", "e", "e", "e", "-"},
        {"defaultText", "e", "e", "-", "-", "-", "-"},
        {"defaultField", "e", "e", "-", "-", "-", "-"},
        {"hasCharacterLimit", "e+", "-", "-", "-", "-", "-"},
        {"characterLimitField", "e", "-", "-", "-", "-", "-"},
        {"requiredButton", "e+", "e+", "-", "e+", "e+", "-"},
        {"sizeToFitButton", "e+", "-", "-", "-", "-", "-"},
        {"multiLineButton", "e+", "-", "-", "e+", "e+", "-"},
        {"scrollTextButton", "e+", "-", "-", "-", "-", "-"},
        {"checkByDefaultButton", "-", "e+", "-", "-", "-", "-"},
        {"choicesTable", "h", "h", "h", "e", "e", "h"},
        {"buttonLabelField", "h", "h", "e", "h", "h", "h"},
        {"buttonAdvanced", "h", "h", "e", "h", "h", "h"},
    };
    // Same order as the columns of the rows and the expected array below; changing one means
    // changing all three.
    const Kind kinds[] = {Kind::Text, Kind::Button, Kind::Submit, Kind::List, Kind::Combo, Kind::None};
    for (int k = 0; k < 6; ++k) {
        // With no field there are no values either, so the cleared column is built from defaults.
        const Rules::State state = Rules::stateFor(kinds[k], kinds[k] == Kind::None ? Rules::Values() : values);
        for (const FormControlRow &row : rows) {
            const char *expected[] = {row.text, row.button, row.submit, row.list, row.combo, row.cleared};
            EXPECT_EQ(code(controlNamed(state, row.control)), expected[k]) << row.control << " for kind " << k;
        }
    }
}

// The character limit and the flags are left at their defaults, so only the texts vary between the
// kinds.
TEST(JXInspectorFormRulesTest, FieldsShowTheirValuesAndTheTitlesOfTheirKind)
{
    Rules::Values values;
    values.name = QStringLiteral("street");
    values.defaultValue = QStringLiteral("none");
    values.buttonLabel = QStringLiteral("Send");
    const Rules::State text = Rules::stateFor(Kind::Text, values);
    EXPECT_EQ(text.nameField.text, QStringLiteral("street"));
    EXPECT_EQ(text.defaultField.text, QStringLiteral("none"));
    // No limit: the box is off and the field shows 0.
    EXPECT_EQ(text.characterLimitField.text, QStringLiteral("0"));
    EXPECT_FALSE(text.hasCharacterLimit.checked);
    // One check box serves three kinds under different titles: multiple lines for text, multiple
    // selection for a list, custom text for a combo.
    EXPECT_EQ(text.multiLineButton.text, QStringLiteral("Multi-line"));
    EXPECT_EQ(text.defaultText.text, JXLocalizedString(QStringLiteral("FolivoFormDefaultValue")));

    const Rules::State button = Rules::stateFor(Kind::Button, values);
    EXPECT_EQ(button.defaultText.text, JXLocalizedString(QStringLiteral("FolivoCheckedValue")));
    // Catches both titles coming out alike, which the two lookups above would not notice.
    EXPECT_NE(button.defaultText.text, text.defaultText.text);

    // A submit button shows its label and neither its default nor a checked state.
    const Rules::State submit = Rules::stateFor(Kind::Submit, values);
    EXPECT_EQ(submit.buttonLabelField.text, QStringLiteral("Send"));
    EXPECT_TRUE(submit.defaultField.text.isEmpty());

    EXPECT_EQ(Rules::stateFor(Kind::List, values).multiLineButton.text, QStringLiteral("Select Multiple"));
    EXPECT_EQ(Rules::stateFor(Kind::Combo, values).multiLineButton.text, QStringLiteral("Custom Text"));
    // Here the values are filled in, unlike in the test above, so the blank texts show that the
    // None kind drops what it is given.
    const Rules::State cleared = Rules::stateFor(Kind::None, values);
    EXPECT_TRUE(cleared.nameField.text.isEmpty());
    EXPECT_TRUE(cleared.defaultField.text.isEmpty());
    // A null widget is accepted and gives empty values and the None kind, the same pair that draws
    // the cleared page.
    EXPECT_TRUE(Rules::valuesOf(nullptr).name.isEmpty());
    EXPECT_EQ(Rules::kindOf(nullptr), Kind::None);
}

TEST(JXInspectorFormRulesTest, NamesWithAPeriodEmptyOrOfAnotherKindAreRefusedEachWithItsReason)
{
    const struct {
        const char *partial;
        // Handed to judgeName as a ready answer, so these cases need no document with other fields
        // in it.
        bool repeated;
        Rules::NameVerdict verdict;
    } cases[] = {
        {"street", false, Rules::NameVerdict::Accepted},
        {"street 2", false, Rules::NameVerdict::Accepted},
        {"a.b", false, Rules::NameVerdict::HoldsPeriod},
        {".", false, Rules::NameVerdict::HoldsPeriod},
        {"", false, Rules::NameVerdict::Empty},
        {"   ", false, Rules::NameVerdict::Empty},
        {"agree", true, Rules::NameVerdict::Repeated},
        // The period is the worse fault: no field of any kind could carry that name.
        {"a.b", true, Rules::NameVerdict::HoldsPeriod},
    };
    // Spaces alone count as empty, while a space inside "street 2" is fine.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.partial);
        EXPECT_EQ(Rules::judgeName(QString::fromLatin1(c.partial), c.repeated), c.verdict);
    }
    const QString period = Rules::refusalText(Rules::NameVerdict::HoldsPeriod);
    const QString empty = Rules::refusalText(Rules::NameVerdict::Empty);
    const QString repeated = Rules::refusalText(Rules::NameVerdict::Repeated);
    EXPECT_TRUE(period.contains(QStringLiteral("period"))) << period.toStdString();
    EXPECT_TRUE(empty.contains(QStringLiteral("name"))) << empty.toStdString();
    EXPECT_EQ(repeated, JXLocalizedString(QStringLiteral("FolivoInvalidFieldName")));
    // The three refusals must differ in wording, or the user could not tell which rule the name
    // broke.
    EXPECT_NE(period, repeated);
    EXPECT_NE(empty, repeated);
    EXPECT_NE(empty, period);
    EXPECT_TRUE(Rules::refusalText(Rules::NameVerdict::Accepted).isEmpty());
}

TEST(JXInspectorFormRulesTest, OnlyDigitsMakeALimitAndNoNumberWrapsAround)
{
    const struct {
        const char *typed;
        // No value means the text was refused, which is different from 0: that parses, and then
        // counts as no limit.
        std::optional<uint64_t> limit;
    } cases[] = {
        {"12", 12},
        {" 7 ", 7},
        {"0", 0},
        {"2147483647", 2147483647},
        {"-5", std::nullopt},
        {"+5", std::nullopt},
        {"2147483648", std::nullopt},
        {"18446744073709551611", std::nullopt},
        {"5.5", std::nullopt},
        {"1e3", std::nullopt},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {"٣", std::nullopt},
    };
    // The largest limit taken is 2147483647, the top of a signed 32-bit integer; one more is
    // refused. 18446744073709551611 is what -5 becomes in unsigned 64 bits, so it must not slip
    // through as a number.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        // The last sample is a digit outside ASCII and needs UTF-8 decoding to arrive as one
        // character. It is refused although Unicode classes it as a digit.
        EXPECT_EQ(Rules::parseLimit(QString::fromUtf8(c.typed)), c.limit);
    }
    EXPECT_FALSE(Rules::limitRefusalText().isEmpty());
    EXPECT_TRUE(Rules::hasLimit(1));
    EXPECT_FALSE(Rules::hasLimit(0));
}

TEST(JXInspectorFormRulesTest, ScrollingAndSizingToFitExcludeEachOther)
{
    using Fit = Rules::TextFit;
    // The pair reads scroll, then size to fit. Turning scroll on from {false, true} gives {true,
    // false}.
    EXPECT_EQ(Rules::afterScroll({false, true}, true), (Fit{true, false}));
    EXPECT_EQ(Rules::afterSizeToFit({true, false}, true), (Fit{false, true}));
    // Switching one off leaves the other as it was.
    EXPECT_EQ(Rules::afterScroll({true, false}, false), (Fit{false, false}));
    EXPECT_EQ(Rules::afterSizeToFit({false, true}, false), (Fit{false, false}));
    EXPECT_EQ(Rules::afterScroll({false, false}, true), (Fit{true, false}));
}

// The comparison is case-sensitive: "off" passes and "Off" does not. In a PDF, Off is the name of
// a check box's unchecked state, so a checked value spelt the same could not be told apart from
// it.
TEST(JXInspectorFormRulesTest, AButtonsCheckedValueIsNeitherEmptyNorTheOffState)
{
    EXPECT_TRUE(Rules::acceptsCheckedValue(QStringLiteral("Yes")));
    EXPECT_TRUE(Rules::acceptsCheckedValue(QStringLiteral("off")));
    EXPECT_FALSE(Rules::acceptsCheckedValue(QStringLiteral("Off")));
    EXPECT_FALSE(Rules::acceptsCheckedValue(QString()));
    EXPECT_FALSE(Rules::checkedValueRefusalText().isEmpty());
}
