// The inspector's form page driven as a user drives it, on real forms: typed names, defaults and
// limits reach the saved file (read back with qpdf), refusals say why in one sheet and change
// nothing, the choices table edits /Opt, and the page lets go of a closed document.
#include "JXInspectorFormsView.h"

#include "JXDisplayTestSupport.h"
#include "JXFolivoAnnotationWidgetButton.h"
#include "JXFolivoAnnotationWidgetChoice.h"
#include "JXFolivoAnnotationWidgetText.h"
#include "JXInspectorFormOptionsModel.h"
#include "KVLocalizedStrings.h"
#include "KVNotificationCenter.h"
#include "KVPDFAnnotationWidgetButton.h"
#include "KVPDFAnnotationWidgetChoice.h"
#include "KVSubmitSheetController.h"
#include "ShotsFolder.h"
#include "support/TestSupport.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QString formsFixture(const char *name) { return testDataDir() + QStringLiteral("/forms/") + QString::fromLatin1(name); }

QString formsTwoPages() { return corpusDir() + QStringLiteral("/pdfjs/form_two_pages.pdf"); }

// Searches page by page and returns the first widget with exactly this name, so where several
// widgets share a name the later ones are not reached. Returns null when there is no match, which
// the caller has to check.
std::shared_ptr<JXFolivoImprint> formsFieldNamed(JXFolivoDocument &document, const QString &name)
{
    for (const auto &page : document.pages())
        for (const auto &imprint : page->imprints())
            if (imprint->hasName() && imprint->fieldName() == name)
                return imprint;
    return nullptr;
}

// The saved file's fields by full name: each the merged entries of its widget and the field
// dictionaries above it (the widget's own win), as qpdf reads them.
QMultiMap<QString, QJsonObject> formsSavedFields(JXFolivoDocument &document, const QTemporaryDir &dir)
{
    // Each call in a test writes over the same file. Maps returned earlier stay valid because they
    // hold parsed copies and do not read the file again.
    const QString saved = dir.filePath(QStringLiteral("saved.pdf"));
    QString error;
    EXPECT_TRUE(document.writeToURL(saved, JXFolivoDocument::pdfTypeName(), &error, false, true)) << error.toStdString();
    // qpdf ends with a code other than 0 for warnings as well as errors, so a file that is
    // readable but slightly damaged fails here too.
    const ToolResult check = runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), saved});
    EXPECT_EQ(check.exitCode, 0) << check.out.constData();
    const ToolResult json = runTool(QStringLiteral("qpdf"), {QStringLiteral("--json"), QStringLiteral("--json-key=acroform"),
                                                             QStringLiteral("--json-key=qpdf"), saved});
    EXPECT_EQ(json.exitCode, 0) << json.err.constData();
    const QJsonObject root = QJsonDocument::fromJson(json.out).object();
    // In qpdf's JSON the "qpdf" entry is an array: element 0 describes the file and element 1 maps
    // keys such as "obj:12 0 R" to the objects.
    const QJsonObject objects = root.value(QStringLiteral("qpdf")).toArray().at(1).toObject();
    // An entry stored as an object of its own reads as its value.
    const auto resolved = [&objects](const QJsonValue &value) {
        // A reference appears as a bare string such as "12 0 R", which is looked up as "obj:12 0
        // R". Text strings carry a "u:" or "b:" prefix and names begin with a slash, so neither is
        // mistaken for one. Just one level is followed: references inside the value found stay as
        // strings.
        static const QRegularExpression reference(QStringLiteral("^\\d+ \\d+ R$"));
        if (value.isString() && reference.match(value.toString()).hasMatch())
            return objects.value(QStringLiteral("obj:") + value.toString()).toObject().value(QStringLiteral("value"));
        return value;
    };
    // A multimap, because several widgets may have the same full name, as the buttons of one group
    // do, and each has to keep its own entries.
    QMultiMap<QString, QJsonObject> fields;
    for (const QJsonValue &field : root.value(QStringLiteral("acroform")).toObject().value(QStringLiteral("fields")).toArray()) {
        const QString name = field.toObject().value(QStringLiteral("fullname")).toString();
        QJsonObject merged;
        QString ref = field.toObject().value(QStringLiteral("object")).toString();
        // Walks from the widget up through /Parent until there is no parent. The bound of 8 levels
        // ends the walk even if the parents form a loop.
        for (int depth = 0; !ref.isEmpty() && depth < 8; ++depth) {
            const QJsonObject dict =
                objects.value(QStringLiteral("obj:") + ref).toObject().value(QStringLiteral("value")).toObject();
            // The walk goes upwards, so an entry already present came from nearer the widget and
            // is kept. For example, a widget without /T takes its parent's, while its own /Ff
            // would hide the parent's. /Parent itself stays a reference, since resolving it would
            // copy the whole parent dictionary into the result.
            for (auto it = dict.begin(); it != dict.end(); ++it)
                if (!merged.contains(it.key()))
                    merged.insert(it.key(), it.key() == QLatin1String("/Parent") ? it.value() : resolved(it.value()));
            ref = dict.value(QStringLiteral("/Parent")).toString();
        }
        fields.insert(name, merged);
    }
    return fields;
}

// Keeps one form page for the whole test, while open() can put a new document window beneath it.
// Tests call open() first, then show() to put a field on the page, then type() or a click through
// control(), and finally look at the field, the document and often the saved file.
class JXInspectorFormsViewTest : public testing::Test {
protected:
    void SetUp() override
    {
        resetViewDefaults();
        m_forms.resize(360, 520);
        m_forms.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_forms));
    }
    void TearDown() override { closeSheet(); }

    // Assigning m_window releases the window opened before it, so the page may still be showing a
    // field of the old document when this runs. ASSERT here returns from the helper alone, and the
    // test body goes on.
    void open(const QString &path)
    {
        m_window = openWindowOnFile(path);
        ASSERT_TRUE(m_window.document);
    }
    // EXPECT rather than ASSERT, since the function returns a value. With an unknown name the page
    // is cleared with a null field and the caller receives null.
    std::shared_ptr<JXFolivoImprint> show(const char *name)
    {
        auto field = formsFieldNamed(*m_window.document, QString::fromLatin1(name));
        EXPECT_TRUE(field) << name;
        m_forms.showImprint(&m_window.display(), field);
        activate();
        return field;
    }
    // The page's window takes the keyboard, as a click on it would give it.
    void activate()
    {
        m_forms.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&m_forms));
    }
    // Finds a control at any depth by its object name, so renaming a control in the page breaks
    // these tests at run time and not when they are built. A missing control is reported, but the
    // null pointer is still returned.
    template <class T>
    T *control(const char *name)
    {
        T *found = m_forms.findChild<T *>(QString::fromLatin1(name));
        EXPECT_TRUE(found) << name;
        return found;
    }
    // Types over what the field holds, and ends with `key` (Return commits, Escape puts back).
    void type(const char *name, const QString &text, Qt::Key key = Qt::Key_Return)
    {
        QLineEdit *field = control<QLineEdit>(name);
        // A refusal sheet is modal to the page's window, which cannot become active while the
        // sheet is up, so waiting for it would fail.
        if (!m_forms.refusalSheet())
            activate();
        field->setFocus();
        field->selectAll();
        // With an empty `text`, keyClicks() sends nothing, so this key is what empties the field
        // and counts as the user's edit. Without it the empty-name case would press Return on the
        // unchanged name and nothing would be refused.
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
        if (key != Qt::Key_unknown)
            QTest::keyClick(field, key);
    }
    // Deletes the sheet at once instead of closing it, so the next refusal starts with none
    // showing. Deleting null does nothing, which lets TearDown call this whether or not a sheet is
    // up. The events then processed let the page's window settle after losing its modal child.
    void closeSheet()
    {
        delete m_forms.refusalSheet();
        QCoreApplication::processEvents();
    }
    void grab(const QString &name) { EXPECT_TRUE(m_forms.grab().save(shotsDir(QStringLiteral("forms")) + "/" + name + ".png")); }

    // Members are destroyed from the last to the first: the document window goes while the form
    // page still exists, then the page, then the folder with the saved file. The page must
    // therefore cope with its view disappearing, as a later test checks directly.
    QTemporaryDir m_dir;
    JXInspectorFormsView m_forms;
    OpenedWindow m_window;
};

} // namespace

TEST_F(JXInspectorFormsViewTest, ARenamedTextFieldIsSavedUnderItsNewName)
{
    open(formsTwoPages());
    auto field = show("Text1");
    EXPECT_EQ(control<QLineEdit>("nameField")->text(), QStringLiteral("Text1"));

    // Escape puts back what the field holds.
    type("nameField", QStringLiteral("Typo"), Qt::Key_Escape);
    EXPECT_EQ(control<QLineEdit>("nameField")->text(), QStringLiteral("Text1"));
    EXPECT_EQ(field->fieldName(), QStringLiteral("Text1"));
    EXPECT_FALSE(m_window.document->isDocumentEdited());

    type("nameField", QStringLiteral("Street"));
    EXPECT_EQ(field->fieldName(), QStringLiteral("Street"));
    EXPECT_TRUE(m_window.document->isDocumentEdited());
    EXPECT_FALSE(m_forms.refusalSheet());
    {
        const auto once = formsSavedFields(*m_window.document, m_dir);
        EXPECT_TRUE(once.contains(QStringLiteral("Street")));
        EXPECT_FALSE(once.contains(QStringLiteral("Text1")));
        // qpdf marks a text string with "u:", so the stored name Street reads as "u:Street". The
        // key of the map is the full name, while /T is the field's own part of it; the two agree
        // here because the field has no named parent.
        EXPECT_EQ(once.value(QStringLiteral("Street")).value(QStringLiteral("/T")).toString(), QStringLiteral("u:Street"));
    }
    // Another text field's name is taken: fields of one kind share a name.
    auto second = show("Text2");
    type("nameField", QStringLiteral("Street"));
    EXPECT_EQ(second->fieldName(), QStringLiteral("Street"));
    EXPECT_FALSE(m_forms.refusalSheet());

    const auto saved = formsSavedFields(*m_window.document, m_dir);
    EXPECT_TRUE(saved.contains(QStringLiteral("Street")));
    EXPECT_FALSE(saved.contains(QStringLiteral("Text1")));
    EXPECT_FALSE(saved.contains(QStringLiteral("Text2")));
    // Where several entries share the name, value() gives the one inserted last, so this looks at
    // one of the fields called Street and not at both.
    EXPECT_EQ(saved.value(QStringLiteral("Street")).value(QStringLiteral("/T")).toString(), QStringLiteral("u:Street"));
    EXPECT_TRUE(saved.contains(QStringLiteral("Text3")));
}

TEST_F(JXInspectorFormsViewTest, ACheckBoxsNameAPeriodAndNoNameAreRefusedInOneSheet)
{
    open(formsFixture("buttons-qdf.pdf"));
    auto radio = show("size");
    // "agree" is the name of a check box in the same file, and a radio group cannot share it,
    // unlike the two text fields in the test before. A period separates the parts of a full field
    // name in PDF, so "a.b" cannot be a single part.
    const struct {
        const char *typed;
        const char *message;
        const char *shot;
    } cases[] = {
        {"agree", "FolivoInvalidFieldName", "refused-checkbox-name"},
        {"a.b", "FolivoFieldNameWithPeriod", "refused-period"},
        {"", "FolivoEmptyFieldName", "refused-empty"},
    };
    // A refused name leaves the field showing "size" again, and the sheet is closed at the end of
    // the round, so the cases do not depend on each other's order.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        type("nameField", QString::fromLatin1(c.typed));
        QMessageBox *sheet = m_forms.refusalSheet();
        ASSERT_TRUE(sheet);
        EXPECT_TRUE(sheet->isVisible());
        EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
        EXPECT_EQ(sheet->text(), JXLocalizedString(QString::fromLatin1(c.message)));
        EXPECT_EQ(radio->fieldName(), QStringLiteral("size"));
        EXPECT_EQ(control<QLineEdit>("nameField")->text(), QStringLiteral("size"));
        EXPECT_TRUE(sheet->grab().save(shotsDir(QStringLiteral("forms")) + "/" + c.shot + ".png"));
        closeSheet();
    }
    EXPECT_FALSE(m_window.document->isDocumentEdited());

    // One sheet at a time: a second refusal while one shows adds none.
    type("nameField", QStringLiteral("x.y"));
    // The guarded pointer turns null if the sheet is deleted, so the comparison below fails both
    // when a second sheet replaces the first and when the first disappears.
    QPointer<QMessageBox> first = m_forms.refusalSheet();
    ASSERT_TRUE(first);
    // The sheet blocks the keyboard; what was typed is committed when the window lets go.
    QLineEdit *name = control<QLineEdit>("nameField");
    name->setText(QStringLiteral("agree"));
    // QLineEdit::setText() clears the modified flag, so it is set by hand to make the text look
    // typed. Otherwise the field would not differ from one that the page had filled in itself.
    name->setModified(true);
    m_forms.commitEditing();
    EXPECT_EQ(name->text(), QStringLiteral("size"));
    EXPECT_EQ(m_forms.refusalSheet(), first.data());
    EXPECT_EQ(m_forms.window()->findChildren<QMessageBox *>().size(), 1);
    closeSheet();

    // The radio group's own name stays free for its buttons, and a new one is taken.
    type("nameField", QStringLiteral("shirt size"));
    EXPECT_FALSE(m_forms.refusalSheet());
    EXPECT_EQ(radio->fieldName(), QStringLiteral("shirt size"));
    EXPECT_TRUE(m_window.document->isDocumentEdited());
}

TEST_F(JXInspectorFormsViewTest, ALimitWritesMaxLenTheBoxOffRemovesItAndANegativeOneIsRefused)
{
    open(formsTwoPages());
    auto field = std::dynamic_pointer_cast<JXFolivoAnnotationWidgetText>(show("Text1"));
    ASSERT_TRUE(field);
    auto *box = control<QCheckBox>("hasCharacterLimit");
    EXPECT_FALSE(box->isChecked());
    box->click();
    type("characterLimitField", QStringLiteral("12"));
    EXPECT_EQ(field->maxLength(), 12u);
    EXPECT_TRUE(box->isChecked());
    // A missing /MaxLen would read as 0, so 12 shows that the entry was written to the file.
    EXPECT_EQ(formsSavedFields(*m_window.document, m_dir).value(QStringLiteral("Text1")).value(QStringLiteral("/MaxLen")).toInt(), 12);

    // Refused: nothing reaches the field, the limit shows again and the sheet says why.
    for (const char *typed : {"-5", "abc", "99999999999"}) {
        SCOPED_TRACE(typed);
        type("characterLimitField", QString::fromLatin1(typed));
        EXPECT_EQ(field->maxLength(), 12u);
        EXPECT_EQ(control<QLineEdit>("characterLimitField")->text(), QStringLiteral("12"));
        ASSERT_TRUE(m_forms.refusalSheet());
        EXPECT_EQ(m_forms.refusalSheet()->text(), JXInspectorFormRules::limitRefusalText());
        closeSheet();
    }

    // The refusals left the limit at 12 and the box on, so this click switches it off.
    box->click();
    EXPECT_EQ(field->maxLength(), 0u);
    EXPECT_EQ(control<QLineEdit>("characterLimitField")->text(), QStringLiteral("0"));
    EXPECT_FALSE(box->isChecked());
    // Looks for the key itself, because toInt() gives 0 both for a missing entry and for a stored
    // 0.
    EXPECT_FALSE(formsSavedFields(*m_window.document, m_dir).value(QStringLiteral("Text1")).contains(QStringLiteral("/MaxLen")));

    // 0 typed is no limit.
    type("characterLimitField", QStringLiteral("3"));
    // The 3 typed just before makes this a real change; with no limit set, typing 0 would leave
    // everything as it was and prove nothing.
    type("characterLimitField", QStringLiteral("0"));
    EXPECT_EQ(field->maxLength(), 0u);
    EXPECT_FALSE(box->isChecked());
}

TEST_F(JXInspectorFormsViewTest, ScrollingAndSizingToFitExcludeEachOtherInTheFieldAndTheFile)
{
    open(formsTwoPages());
    auto field = std::dynamic_pointer_cast<JXFolivoAnnotationWidgetText>(show("Text1"));
    ASSERT_TRUE(field);
    auto *scroll = control<QCheckBox>("scrollTextButton");
    auto *fit = control<QCheckBox>("sizeToFitButton");
    // Scrolling has to be on at the start, or finding it off after the click on the other box
    // would show nothing.
    ASSERT_TRUE(field->scroll());
    fit->click();
    EXPECT_TRUE(field->sizeToFit());
    EXPECT_FALSE(field->scroll());
    EXPECT_TRUE(fit->isChecked());
    EXPECT_FALSE(scroll->isChecked());
    const auto fitted = formsSavedFields(*m_window.document, m_dir).value(QStringLiteral("Text1"));
    // The mask is bit 24 of /Ff counted from 1, that is 1 << 23 = 8388608. The flag is negative:
    // set means that the text does not scroll, so it has to be set when scrolling is off and clear
    // when scrolling is on.
    EXPECT_TRUE(fitted.value(QStringLiteral("/Ff")).toInteger() & 0x800000) << "DoNotScroll";

    scroll->click();
    EXPECT_TRUE(field->scroll());
    EXPECT_FALSE(field->sizeToFit());
    EXPECT_TRUE(scroll->isChecked());
    EXPECT_FALSE(fit->isChecked());
    const auto scrolling = formsSavedFields(*m_window.document, m_dir).value(QStringLiteral("Text1"));
    EXPECT_FALSE(scrolling.value(QStringLiteral("/Ff")).toInteger() & 0x800000);
    EXPECT_TRUE(m_window.document->isDocumentEdited());
}

TEST_F(JXInspectorFormsViewTest, OptionsAddedAndRemovedInTheTableReachOpt)
{
    open(formsFixture("choices-qdf.pdf"));
    auto pick = std::dynamic_pointer_cast<JXFolivoAnnotationWidgetChoice>(show("pick"));
    ASSERT_TRUE(pick);
    auto *table = control<QTableView>("choicesTable");
    auto *add = control<QPushButton>("choicesTableAdd");
    auto *remove = control<QPushButton>("choicesTableRemove");
    EXPECT_TRUE(table->isVisible());
    EXPECT_EQ(pick->optionNames(), (QStringList{"Agree", "B", "C", "AB"}));
    EXPECT_TRUE(add->isEnabled());
    EXPECT_FALSE(remove->isEnabled()) << "nothing selected";

    QTest::mouseClick(add, Qt::LeftButton);
    // The four options of the file and the new one, which is there as a row before it has a name.
    EXPECT_EQ(table->model()->rowCount(), 5);
    // The new row's name cell is open for typing.
    QWidget *editor = table->viewport()->findChild<QLineEdit *>();
    // An item view makes its cell editor a child of the viewport, which is why it is searched for
    // there. If no editor is open the pointer is null, and the keys below would have nowhere to
    // go.
    ASSERT_TRUE(qobject_cast<QLineEdit *>(editor));
    QTest::keyClicks(editor, QStringLiteral("D"));
    QTest::keyClick(editor, Qt::Key_Return);
    // The cell's editor hands its text over once the key was handled.
    QCoreApplication::processEvents();
    ASSERT_EQ(pick->optionNames(), (QStringList{"Agree", "B", "C", "AB", "D"}));
    EXPECT_TRUE(m_window.document->isDocumentEdited());

    table->selectRow(0);
    EXPECT_TRUE(remove->isEnabled());
    QTest::mouseClick(remove, Qt::LeftButton);
    EXPECT_EQ(pick->optionNames(), (QStringList{"B", "C", "AB", "D"}));
    // Removing the row also leaves nothing selected, so a second click cannot take away the next
    // option by accident.
    EXPECT_FALSE(remove->isEnabled());

    const auto opt = formsSavedFields(*m_window.document, m_dir).value(QStringLiteral("pick")).value(QStringLiteral("/Opt")).toArray();
    QStringList names;
    // An entry of /Opt is either a plain string or a pair of export value and shown name. Taking
    // element 1 of a pair gives the shown name in both cases, so the check does not depend on
    // which form was saved.
    for (const QJsonValue &option : opt)
        names << (option.isArray() ? option.toArray().at(1).toString() : option.toString());
    EXPECT_EQ(names, (QStringList{"u:B", "u:C", "u:AB", "u:D"}));
}

TEST_F(JXInspectorFormsViewTest, EditingAnOptionsValueCellWritesAnExportValue)
{
    open(formsFixture("choices-qdf.pdf"));
    auto combo = std::dynamic_pointer_cast<JXFolivoAnnotationWidgetChoice>(show("combo"));
    ASSERT_TRUE(combo);
    auto *table = control<QTableView>("choicesTable");
    // Row 1 is the second option, Green. The edit goes to its value column, and the checks below
    // make sure that the name beside it is unchanged.
    const QModelIndex value = table->model()->index(1, JXInspectorFormOptionsModel::ValueColumn);
    table->setCurrentIndex(value);
    table->edit(value);
    QWidget *editor = table->viewport()->findChild<QLineEdit *>();
    ASSERT_TRUE(qobject_cast<QLineEdit *>(editor));
    QTest::keyClicks(editor, QStringLiteral("#00ff00"));
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();
    // The size is asserted before options()[1] is read, since indexing past the end would be
    // undefined.
    ASSERT_EQ(combo->widget()->options().size(), 2u);
    EXPECT_EQ(combo->widget()->options()[1].value, QStringLiteral("#00ff00"));
    EXPECT_EQ(combo->widget()->options()[1].name, QStringLiteral("Green"));
    EXPECT_EQ(table->model()->headerData(1, Qt::Horizontal).toString(), JXLocalizedString(QStringLiteral("FolivoFormChoiceValue")));

    const auto opt = formsSavedFields(*m_window.document, m_dir).value(QStringLiteral("combo")).value(QStringLiteral("/Opt")).toArray();
    ASSERT_EQ(opt.size(), 2);
    // The file's order is export value first and shown name second. Giving the option a value of
    // its own is what requires the pair.
    EXPECT_EQ(opt.at(1).toArray(), (QJsonArray{"u:#00ff00", "u:Green"}));
}

TEST_F(JXInspectorFormsViewTest, AnEditWhileTheWindowIsHiddenMarksTheFieldsOwnDocument)
{
    open(formsTwoPages());
    auto field = show("Text3");
    // Hides the view without closing the document, so the page still shows the field and its
    // controls still work. The edit has to be recorded on the document whether or not its window
    // can be seen.
    m_window.view->hide();
    ASSERT_FALSE(m_window.view->isVisible());
    control<QCheckBox>("requiredButton")->click();
    EXPECT_TRUE(field->required());
    // Closing now asks before the change is lost.
    EXPECT_TRUE(m_window.document->isDocumentEdited());
}

TEST_F(JXInspectorFormsViewTest, AfterTheDocumentClosesThePageEditsNothing)
{
    open(formsTwoPages());
    auto field = show("Text1");
    QLineEdit *name = control<QLineEdit>("nameField");
    name->setFocus();
    // No Return follows, so this text is still uncommitted when the close is announced, and it
    // must be dropped instead of written.
    QTest::keyClicks(name, QStringLiteral("Late"));
    // The notice is posted by hand with the shown display as its sender. The document and the
    // field stay alive in m_window, so the checks below can still see whether anything was written
    // to them.
    KVNotificationCenter::defaultCenter().post(JXFolivoDocDisplay::documentClosedNotification(), &m_window.display());
    EXPECT_FALSE(m_forms.imprint());
    EXPECT_EQ(m_forms.kind(), JXInspectorFormRules::Kind::None);
    EXPECT_FALSE(name->isEnabled());
    EXPECT_TRUE(name->text().isEmpty());
    // Tries both ways of committing on the cleared page: the key in the disabled field and the
    // direct call. Neither may reach the old field.
    QTest::keyClick(name, Qt::Key_Return);
    m_forms.commitEditing();
    EXPECT_EQ(field->fieldName(), QStringLiteral("Text1"));
    EXPECT_FALSE(m_window.document->isDocumentEdited());
    // Another view's close leaves a shown field alone.
    show("Text2");
    // Its address serves merely as a sender that is not the display being followed; the value is
    // never used.
    int other = 0;
    KVNotificationCenter::defaultCenter().post(JXFolivoDocDisplay::documentClosedNotification(), &other);
    EXPECT_TRUE(m_forms.imprint());
    // A view that goes without a word clears the page too.
    m_window.view.reset();
    EXPECT_FALSE(m_forms.imprint());
}

TEST_F(JXInspectorFormsViewTest, TypingIsCommittedWhenTheWindowStopsBeingActiveOrTheKeyboardMovesOn)
{
    open(formsTwoPages());
    auto field = std::dynamic_pointer_cast<JXFolivoAnnotationWidgetText>(show("Text1"));
    ASSERT_TRUE(field);
    type("defaultField", QStringLiteral("unknown"), Qt::Key_unknown);
    EXPECT_FALSE(field->defaultValue().isValid());
    // Sending the event directly gives the same result on any window system, without needing
    // another window to take the focus. It is handled before sendEvent() returns, so the default
    // value can be checked on the next line.
    QEvent deactivate(QEvent::WindowDeactivate);
    QCoreApplication::sendEvent(m_forms.window(), &deactivate);
    EXPECT_EQ(field->defaultValue().toString(), QStringLiteral("unknown"));

    // Tab moves on and commits.
    type("characterLimitField", QStringLiteral("4"), Qt::Key_Tab);
    EXPECT_EQ(field->maxLength(), 4u);
    EXPECT_TRUE(m_window.document->isDocumentEdited());
}

TEST_F(JXInspectorFormsViewTest, ACheckBoxsCheckedValueRenamesItsOnState)
{
    open(formsFixture("buttons-qdf.pdf"));
    auto box = std::dynamic_pointer_cast<JXFolivoAnnotationWidgetButton>(show("agree"));
    ASSERT_TRUE(box);
    const QString before = box->exportValue();
    EXPECT_EQ(control<QLineEdit>("defaultField")->text(), before);
    EXPECT_EQ(control<QLabel>("defaultText")->text(), JXLocalizedString(QStringLiteral("FolivoCheckedValue")));
    // Off is the name PDF reserves for a button's unchecked state. A checked state with that name
    // could not be told from the unchecked one, so it is refused and the old value stays.
    type("defaultField", QStringLiteral("Off"));
    ASSERT_TRUE(m_forms.refusalSheet());
    closeSheet();
    EXPECT_EQ(box->exportValue(), before);
    type("defaultField", QStringLiteral("Agreed"));
    EXPECT_EQ(box->exportValue(), QStringLiteral("Agreed"));
    EXPECT_TRUE(m_window.document->isDocumentEdited());
    // This click has to leave the renamed state alone: the box becomes checked by default, and the
    // export value is read again afterwards to confirm it.
    control<QCheckBox>("checkByDefaultButton")->click();
    EXPECT_TRUE(box->checkByDefault());
    EXPECT_EQ(box->button()->exportValue(), QStringLiteral("Agreed"));
    // The saved box draws its on state under the new name.
    bool renamed = false;
    // Goes through all entries named agree and is satisfied by one that has the new state. The
    // keys of the /N dictionary in /AP are the state names, written with their slash. /N has to be
    // stored directly in /AP to be seen here, because formsSavedFields() resolves references one
    // level deep.
    for (const QJsonObject &saved : formsSavedFields(*m_window.document, m_dir).values(QStringLiteral("agree")))
        renamed |= saved.value(QStringLiteral("/AP")).toObject().value(QStringLiteral("/N")).toObject().contains(QStringLiteral("/Agreed"));
    EXPECT_TRUE(renamed);
}

TEST_F(JXInspectorFormsViewTest, EachFieldKindShowsItsControls)
{
    // Pictures of the page for a person to look at, and the visible controls per kind.
    open(formsFixture("choices-qdf.pdf"));
    // One check box, multiLineButton, serves several kinds under different labels: Select Multiple
    // for a list, Custom Text for a combo box and Multi-line for a text field. Its text thus shows
    // whether the page was set up again for the new kind.
    show("pick");
    EXPECT_EQ(control<QCheckBox>("multiLineButton")->text(), QStringLiteral("Select Multiple"));
    EXPECT_TRUE(control<QCheckBox>("multiLineButton")->isChecked());
    EXPECT_FALSE(control<QLineEdit>("buttonLabelField")->isVisible());
    grab(QStringLiteral("list"));
    show("combo");
    EXPECT_EQ(control<QCheckBox>("multiLineButton")->text(), QStringLiteral("Custom Text"));
    grab(QStringLiteral("combo"));

    // Opens another file while the page still shows the combo box of the first, so the page passes
    // from one document to the next without being cleared in between.
    open(formsFixture("buttons-qdf.pdf"));
    show("agree");
    EXPECT_FALSE(control<QTableView>("choicesTable")->isVisible());
    EXPECT_TRUE(control<QCheckBox>("checkByDefaultButton")->isEnabled());
    grab(QStringLiteral("checkbox"));
    show("send");
    EXPECT_TRUE(control<QLineEdit>("buttonLabelField")->isVisible());
    EXPECT_TRUE(control<QPushButton>("buttonAdvanced")->isEnabled());
    EXPECT_FALSE(control<QLineEdit>("defaultField")->isEnabled());
    grab(QStringLiteral("submit"));

    open(formsTwoPages());
    show("Text1");
    EXPECT_EQ(control<QCheckBox>("multiLineButton")->text(), QStringLiteral("Multi-line"));
    EXPECT_TRUE(control<QLineEdit>("characterLimitField")->isEnabled());
    grab(QStringLiteral("text"));

    // The display stays while the field goes, as when nothing is selected in an open document. The
    // controls have to be emptied and switched off, not left with the values of Text1.
    m_forms.showImprint(&m_window.display(), nullptr);
    EXPECT_FALSE(control<QLineEdit>("nameField")->isEnabled());
    EXPECT_TRUE(control<QLineEdit>("nameField")->text().isEmpty());
    EXPECT_FALSE(control<QCheckBox>("requiredButton")->isChecked());
    grab(QStringLiteral("cleared"));
}

TEST_F(JXInspectorFormsViewTest, ASubmitButtonsLabelAndAdvancedSettingsAreItsOwn)
{
    open(formsFixture("buttons-qdf.pdf"));
    auto send = std::dynamic_pointer_cast<JXFolivoAnnotationWidgetButton>(show("send"));
    ASSERT_TRUE(send);
    type("buttonLabelField", QStringLiteral("Send the form"));
    EXPECT_EQ(send->title(), QStringLiteral("Send the form"));
    EXPECT_TRUE(m_window.document->isDocumentEdited());

    QTest::mouseClick(control<QPushButton>("buttonAdvanced"), Qt::LeftButton);
    // The sheet belongs to the display and not to the form page, so it is modal to the document's
    // window and is looked up there.
    KVSubmitSheetController *sheet = m_window.display().submitSheetController();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    sheet->reject();

    // Without the document's view there is nothing to open the sheet over.
    m_forms.showImprint(nullptr, send);
    // The same button field is shown, but with no display. Its own settings do not enable the
    // Advanced button without a view to open the sheet over.
    EXPECT_FALSE(control<QPushButton>("buttonAdvanced")->isEnabled());
}
