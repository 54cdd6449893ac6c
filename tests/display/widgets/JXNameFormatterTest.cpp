// The field-name box of the form-field properties: a name of another kind of field shows red
// and does not commit; a namesake of the same kind is taken.
#include "JXNameFormatter.h"

#include "JXDisplayTestSupport.h"
#include "JXFolivoImprint.h"

#include <QLineEdit>
#include <QSignalSpy>

namespace {
// A named field whose kind is whatever class name it is given, so a clash between kinds can be set
// up without real widget annotations.
class KindField : public JXFolivoImprint {
public:
    KindField(QString name, QString className) : m_name(std::move(name)), m_className(std::move(className)) { }
    QString className() const override { return m_className; }
    bool hasName() const override { return true; }
    QString fieldName() const override { return m_name; }

private:
    QString m_name;
    QString m_className;
};

// The members are built in this order because each later one uses an earlier one: the document
// takes `selected`, and the formatter's rule asks both. The rule captures `this`, so a Panel must
// stay where it was built; a copy's formatter would still ask the first Panel.
struct Panel {
    std::shared_ptr<KindField> selected =
        std::make_shared<KindField>(QStringLiteral("Mine"), QStringLiteral("JXFolivoAnnotationWidgetText"));
    std::shared_ptr<JXFolivoDocument> document = documentWithImprints(
        1, {selected, std::make_shared<KindField>(QStringLiteral("Street"), QStringLiteral("JXFolivoAnnotationWidgetText")),
            std::make_shared<KindField>(QStringLiteral("Country"), QStringLiteral("JXFolivoAnnotationWidgetChoice"))});
    // The owner's rule, as the inspector asks it for its selected field.
    JXNameFormatter formatter{[this](const QString &name) { return document->isNameRepeatedForWidget(name, selected.get()); }};
};
} // namespace

// Committing, the error text and the colour have to agree for the same name. "Street" belongs to
// another text field and passes, "Country" belongs to a choice field and is refused, and the empty
// name passes.
TEST(JXNameFormatterTest, ANameOfAnotherKindIsRedAndRefusedWithTheReason)
{
    Panel panel;
    const QPalette defaults;
    const struct {
        const char *typed;
        bool accepted;
    } cases[] = {{"Street", true}, {"Country", false}, {"Mine", true}, {"New", true}, {"", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        const QString name = QString::fromLatin1(c.typed);
        // A marker value: a refused name must leave the caller's object as it was, so "before" has
        // to survive for "Country" and be replaced for the others.
        QVariant object = QStringLiteral("before");
        QString error;
        EXPECT_EQ(panel.formatter.getObjectValue(&object, name, &error), c.accepted);
        EXPECT_EQ(object, c.accepted ? QVariant(name) : QVariant(QStringLiteral("before")));
        EXPECT_EQ(error.isEmpty(), c.accepted);
        const auto palette = panel.formatter.paletteForObjectValue(name, defaults);
        // Text gets a palette whether or not it is accepted; just the colour differs. Objects that
        // are not text get no palette at all.
        ASSERT_TRUE(palette);
        EXPECT_EQ(palette->color(QPalette::Text) == QColor(Qt::red), !c.accepted);
    }
    QString error;
    // The object pointer may be null, which asks for the verdict and the reason without a value.
    EXPECT_FALSE(panel.formatter.getObjectValue(nullptr, QStringLiteral("Country"), &error));
    EXPECT_EQ(error, JXNameFormatter::invalidNameText());
    // The text names the rule the formatter applies.
    EXPECT_TRUE(error.contains(QStringLiteral("kind"))) << error.toStdString();
    EXPECT_FALSE(error.contains(QStringLiteral("period")));
    // No error out: refused all the same.
    EXPECT_FALSE(panel.formatter.getObjectValue(nullptr, QStringLiteral("Country"), nullptr));
}

TEST(JXNameFormatterTest, ANonTextObjectShowsAsNothing)
{
    Panel panel;
    // Qt can convert both 3 and a list of one string to text, so the formatter has to look at the
    // stored type. Going by convertibility, the list would show as "Country" and be coloured as a
    // clash.
    for (const QVariant &object : {QVariant(), QVariant(3), QVariant(QStringList{"Country"})}) {
        EXPECT_TRUE(JXNameFormatter::stringForObjectValue(object).isNull());
        EXPECT_FALSE(panel.formatter.paletteForObjectValue(object, QPalette()));
    }
    EXPECT_EQ(JXNameFormatter::stringForObjectValue(QStringLiteral("Street")), QStringLiteral("Street"));
}

TEST(JXNameFormatterTest, TheBoxTurnsRedAndDoesNotCommitAClashingName)
{
    // Declared before the line edit and so destroyed after it: the formatter and the document it
    // asks outlive the box they are attached to.
    Panel panel;
    QLineEdit field;
    const QColor normal = field.palette().color(QPalette::Text);
    // If the normal text colour were red already, the colour checks below could not tell a clash
    // from a good name.
    ASSERT_NE(normal, QColor(Qt::red));
    panel.formatter.attachTo(&field);
    QSignalSpy committed(&field, &QLineEdit::editingFinished);
    field.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&field));

    // setText() emits textChanged() but not textEdited(), so the colour has to follow changes made
    // by the program as well as typing.
    field.setText(QStringLiteral("Country"));
    EXPECT_EQ(field.palette().color(QPalette::Text), QColor(Qt::red));
    EXPECT_FALSE(field.hasAcceptableInput());
    // QLineEdit holds back editingFinished() on Return while its input is not acceptable, which is
    // what keeps the clashing name from being committed.
    QTest::keyClick(&field, Qt::Key_Return);
    EXPECT_EQ(committed.count(), 0);

    // Typing on to a name of the same kind: normal again, and committed.
    field.clear();
    // The empty name is accepted, so clearing the box is enough to end the red.
    EXPECT_EQ(field.palette().color(QPalette::Text), normal);
    QTest::keyClicks(&field, QStringLiteral("Street"));
    EXPECT_EQ(field.palette().color(QPalette::Text), normal);
    EXPECT_TRUE(field.hasAcceptableInput());
    QTest::keyClick(&field, Qt::Key_Return);
    // The count covers both Return presses: none for "Country" and one for "Street".
    EXPECT_EQ(committed.count(), 1);
}
