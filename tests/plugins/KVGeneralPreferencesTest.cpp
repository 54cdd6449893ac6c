// The General pane as the preferences window drives it, loaded from the build's plugins/ folder
// as the program loads it: what each control shows for stored, absent and odd values, what a
// user's change writes (and that nothing else is written), refused numbers, the font and the
// highlight colour dialogs.
#include "JXNSColorExtensions.h"
#include "KVDefaults.h"
#include "KVFolivoPreferences.h"
#include "KVPreferencePane.h"
#include "PluginTestSupport.h"
#include "support/FolivoTestPaths.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFontDialog>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPluginLoader>
#include <QTest>
#include <QToolButton>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

using plugintest::settingsFile;
using plugintest::store;

class KVGeneralPreferencesTest : public plugintest::PaneTest {
protected:
    // The settings are removed before the pane is made, because its making fills in the absent
    // ones: the font test relies on finding "Helvetica 12" stored. Removing them after showPane()
    // would start each test with absent settings instead.
    void SetUp() override
    {
        for (const QString &key : KVFolivoPreferenceTable().mid(1))
            store().removeObject(key);
        showPane(QStringLiteral("GeneralPrefsPane"));
    }
    // Text typed into a number field as a user types it, then Return.
    void type(const QString &field, const QString &text)
    {
        QLineEdit *edit = control<QLineEdit>(field);
        edit->setFocus();
        // With everything selected, the first key replaces the old text; otherwise "2.7" would be
        // typed into the "1.5" already there.
        edit->selectAll();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
    }
    // Chooses by the item's data, the tag that is stored, and not by its position in the list. The
    // assertion ends only this helper, so after a missing tag the calling test goes on.
    void pick(const QString &popUp, int tag)
    {
        QComboBox *box = control<QComboBox>(popUp);
        const int index = box->findData(tag);
        ASSERT_GE(index, 0);
        box->setCurrentIndex(index);
        // Qt sends activated only for a user's choice, not for setCurrentIndex(), so the signal
        // has to be sent by hand for the pane to take this as one.
        emit box->activated(index);
    }
};

} // namespace

TEST_F(KVGeneralPreferencesTest, NumbersAreStoredAsTypedInTheUsersLocaleAndStepsThatMoveNothingAreRefused)
{
    struct Row {
        const char *name;
        QLocale locale;
        QString field;
        QString typed;
        double stored; // what the setting holds after the typing; the field then shows it
        QString shown;
    };
    const QLocale german(QLocale::German, QLocale::Germany);
    // Each row starts from 1.5, so a refused entry is one that ends at 1.5 again, written "1,5" in
    // German. "1.000" is refused although a German reader could take it for a thousand. 0.5 is
    // accepted as a keyboard step but refused as a grid spacing.
    const Row rows[] = {
        {"a fraction of a point", QLocale::c(), JXFolivoPrefsKeyboardIncrement, QStringLiteral("2.7"), 2.7, QStringLiteral("2.7")},
        {"a German decimal comma", german, JXFolivoPrefsKeyboardIncrement, QStringLiteral("0,5"), 0.5, QStringLiteral("0,5")},
        {"a step of 0", QLocale::c(), JXFolivoPrefsKeyboardIncrement, QStringLiteral("0"), 1.5, QStringLiteral("1.5")},
        {"a negative step", QLocale::c(), JXFolivoPrefsKeyboardIncrement, QStringLiteral("-1"), 1.5, QStringLiteral("1.5")},
        {"no number", QLocale::c(), JXFolivoPrefsKeyboardIncrement, QStringLiteral("abc"), 1.5, QStringLiteral("1.5")},
        {"a German thousands point", german, JXFolivoPrefsKeyboardIncrement, QStringLiteral("1.000"), 1.5, QStringLiteral("1,5")},
        {"a grid of 36 points", QLocale::c(), JXFolivoPrefsGridlineEvery, QStringLiteral("36"), 36, QStringLiteral("36")},
        {"a grid finer than a point", QLocale::c(), JXFolivoPrefsGridlineEvery, QStringLiteral("0.5"), 1.5, QStringLiteral("1.5")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Set before reshow(), so that the field's text is made in the row's locale. The default
        // locale belongs to the whole process and outlasts the row; the last row leaves it at C.
        QLocale::setDefault(row.locale);
        store().setDouble(row.field, 1.5);
        reshow();
        type(row.field, row.typed);
        EXPECT_EQ(store().objectForKey(row.field), QVariant(row.stored));
        // Checked apart from the value, because QVariant compares numbers across types: a stored
        // integer 36 would equal 36.0 and pass the line above.
        EXPECT_EQ(store().objectForKey(row.field).typeId(), QMetaType::Double);
        EXPECT_EQ(control<QLineEdit>(row.field)->text(), row.shown);
    }
}

TEST_F(KVGeneralPreferencesTest, ANumberTypedButNotConfirmedIsStoredWhenThePaneIsLeft)
{
    QLineEdit *edit = control<QLineEdit>(JXFolivoPrefsKeyboardIncrement);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("0.25"));
    // No Return was pressed, so leaving the pane is what has to confirm the number still being
    // typed.
    pane->didUnselect();
    EXPECT_EQ(store().objectForKey(JXFolivoPrefsKeyboardIncrement), QVariant(0.25));
}

TEST_F(KVGeneralPreferencesTest, EachPopUpShowsItsValueAsTheProgramReadsItAndShowingWritesNothing)
{
    struct Row {
        const char *name;
        QString key;
        QVariant stored; // invalid: absent
        int shownTag;    // -1: no item
    };
    // Each setting has its own rule for odd values. Units other than 0 and 1 show as millimetres,
    // while an odd view or height falls back to the single page or the page. The image setting
    // alone has a row without an item: 9 leaves the pop-up empty.
    const Row rows[] = {
        {"units absent: points", JXFolivoPrefsMeasurementUnits, QVariant(), 0},
        {"units 0: points", JXFolivoPrefsMeasurementUnits, 0, 0},
        {"units 1: inches", JXFolivoPrefsMeasurementUnits, 1, 1},
        {"units 7: millimetres", JXFolivoPrefsMeasurementUnits, 7, 2},
        {"units -3: millimetres", JXFolivoPrefsMeasurementUnits, -3, 2},
        {"view 0: single page", JXFolivoPrefsDefaultView, 0, 1},
        {"view 2: facing pages", JXFolivoPrefsDefaultView, 2, 2},
        {"view 5: single page", JXFolivoPrefsDefaultView, 5, 1},
        {"facing 0: page 1 beside page 2", JXFolivoPrefsFacingPagesStart, 0, 0},
        {"facing 3: page 1 alone", JXFolivoPrefsFacingPagesStart, 3, 1},
        {"height 0: the page", JXFolivoPrefsWindowHeight, 0, 0},
        {"height 1: the screen", JXFolivoPrefsWindowHeight, 1, 1},
        {"height 4: the page", JXFolivoPrefsWindowHeight, 4, 0},
        {"images absent: large ones", JXFolivoPrefsLockLargeImages, QVariant(), 1},
        {"images 2: all", JXFolivoPrefsLockLargeImages, 2, 2},
        {"images 9: none of the items", JXFolivoPrefsLockLargeImages, 9, -1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        if (row.stored.isValid())
            store().setObject(row.key, row.stored);
        else
            store().removeObject(row.key);
        reshow();
        QComboBox *box = control<QComboBox>(row.key);
        // An empty pop-up has no current data, and toInt() would make that 0, the tag of a real
        // item; it is therefore mapped to -1 first.
        EXPECT_EQ(box->currentIndex() < 0 ? -1 : box->currentData().toInt(), row.shownTag);
        // Leaving must not write back what is shown: units stored as 7 show tag 2 and must still
        // be 7 afterwards, and an absent setting must stay absent.
        pane->didUnselect();
        reshow();
        EXPECT_EQ(store().objectForKey(row.key), row.stored) << "left as it was";
    }
    pick(JXFolivoPrefsMeasurementUnits, 1);
    EXPECT_EQ(store().objectForKey(JXFolivoPrefsMeasurementUnits), QVariant(1)) << "a pick stores its tag";
}

TEST_F(KVGeneralPreferencesTest, AbsentSettingsShowTheProgramsFallbacksAndLeaveAFreshFileAsItWas)
{
    // What the pane's making filled in stays; what the tests take away shows as the readers read it.
    const QByteArray filled = settingsFile();
    // One full round of showing, leaving and showing again, compared byte by byte with the file as
    // the pane's making left it.
    reshow();
    pane->didUnselect();
    reshow();
    EXPECT_EQ(settingsFile(), filled) << "showing and leaving a freshly filled file writes nothing";

    // The pane already exists, so nothing fills these in again. The controls must now show the
    // fallbacks on their own, and the loop after didUnselect() checks that none of them was
    // written.
    for (const QString &key : KVFolivoPreferenceTable().mid(1))
        store().removeObject(key);
    reshow();
    EXPECT_EQ(control<QLineEdit>(JXFolivoPrefsKeyboardIncrement)->text(), QStringLiteral("1"));
    EXPECT_EQ(control<QLineEdit>(JXFolivoPrefsGridlineEvery)->text(), QStringLiteral("18"));
    EXPECT_TRUE(control<QCheckBox>(JXFolivoPrefsDocMemory)->isChecked());
    EXPECT_FALSE(control<QCheckBox>(JXFolivoPrefsKeepToolsSelected)->isChecked());
    EXPECT_EQ(control<QLabel>(QStringLiteral("fontExample"))->text(), QStringLiteral("Helvetica 12.00"));
    pane->didUnselect();
    for (const QString &key : KVFolivoPreferenceTable().mid(1))
        EXPECT_FALSE(store().contains(key)) << key.toStdString();

    // Values a reader refuses show its fallback as well.
    store().setDouble(JXFolivoPrefsKeyboardIncrement, -2);
    // The two refusals differ: -2 is a number but no usable step, and "fine" is no number at all.
    // They show the same 1 and 18 as absent settings do.
    store().setString(JXFolivoPrefsGridlineEvery, QStringLiteral("fine"));
    reshow();
    EXPECT_EQ(control<QLineEdit>(JXFolivoPrefsKeyboardIncrement)->text(), QStringLiteral("1"));
    EXPECT_EQ(control<QLineEdit>(JXFolivoPrefsGridlineEvery)->text(), QStringLiteral("18"));
}

TEST_F(KVGeneralPreferencesTest, ASettingChangedElsewhereShowsAtOnceAndALaterChangeOfAnotherControlKeepsIt)
{
    store().setInteger(JXFolivoPrefsMeasurementUnits, 0);
    store().setBool(JXFolivoPrefsKeepToolsSelected, false);
    reshow();
    // The program (or another pane) changes two settings while the pane shows.
    store().setInteger(JXFolivoPrefsMeasurementUnits, 1);
    store().setBool(JXFolivoPrefsKeepToolsSelected, true);
    // There is no reshow() between the change and this check, so the control has to follow the
    // store by itself.
    EXPECT_EQ(control<QComboBox>(JXFolivoPrefsMeasurementUnits)->currentData().toInt(), 1);
    EXPECT_TRUE(control<QCheckBox>(JXFolivoPrefsKeepToolsSelected)->isChecked());

    // Uses a pop-up, a number field and a check box in turn, then leaves the pane. If any of these
    // wrote out all controls as they stood at reshow(), units would go back to 0 and the kept
    // tools to false.
    pick(JXFolivoPrefsDefaultView, 2);
    type(JXFolivoPrefsGridlineEvery, QStringLiteral("9"));
    QTest::mouseClick(control<QCheckBox>(JXFolivoPrefsDocMemory), Qt::LeftButton, {}, QPoint(8, 8));
    pane->didUnselect();
    EXPECT_EQ(store().objectForKey(JXFolivoPrefsDefaultView), QVariant(2));
    EXPECT_EQ(store().objectForKey(JXFolivoPrefsGridlineEvery), QVariant(9.0));
    EXPECT_EQ(store().objectForKey(JXFolivoPrefsDocMemory), QVariant(false));
    EXPECT_EQ(store().objectForKey(JXFolivoPrefsMeasurementUnits), QVariant(1));
    EXPECT_EQ(store().objectForKey(JXFolivoPrefsKeepToolsSelected), QVariant(true));
}

TEST_F(KVGeneralPreferencesTest, TheHighlightColourIsStoredAtOpacityPointFourAndOnlyWhenTheUserChoosesAnother)
{
    // Returns the colour the dialog opened with, read before any change. An invalid colour means
    // that the user touches nothing and presses OK or Cancel on what is shown.
    const auto choose = [this](const QColor &color, bool accept) -> QColor {
        QTest::mouseClick(control<QToolButton>(JXFolivoPrefsCustomHighlightColor), Qt::LeftButton);
        // The dialog is looked for after the click has returned, so it has to be opened without a
        // blocking loop of its own.
        auto *dialog = view->findChild<QColorDialog *>(QStringLiteral("customHighlightColorDialog"));
        EXPECT_NE(dialog, nullptr);
        if (!dialog)
            return {};
        EXPECT_TRUE(dialog->testOption(QColorDialog::ShowAlphaChannel));
        const QColor shown = dialog->currentColor();
        if (color.isValid())
            dialog->setCurrentColor(color);
        accept ? dialog->accept() : dialog->reject();
        // No event loop runs here to carry out a deletion queued on closing. Delivering it now
        // keeps the next findChild() from finding the old dialog.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return shown;
    };
    // Compares as float, since 0.4f widened to double is not the double 0.4. The list holds red,
    // green, blue and opacity, in that order.
    const auto floats = [](const QVariant &stored) {
        QList<float> out;
        for (const QVariant &part : stored.toList())
            out << float(part.toDouble());
        return out;
    };
    const QColor yellow = QColor::fromRgbF(1, 1, 0, 0.4f);

    struct Unreadable {
        const char *name;
        QVariant stored;
    };
    // Three ways to have no readable colour: nothing stored, a part that is no number, and a list
    // without its fourth part. Each opens on yellow at opacity 0.4, and OK leaves even the
    // unreadable value as it was.
    for (const Unreadable &row : {Unreadable{"absent", QVariant()}, Unreadable{"a string in a list", QVariantList{"x"}},
                                  Unreadable{"three numbers", QVariantList{1.0, 0.5, 0.0}}}) {
        SCOPED_TRACE(row.name);
        if (row.stored.isValid())
            store().setObject(JXFolivoPrefsCustomHighlightColor, row.stored);
        else
            store().removeObject(JXFolivoPrefsCustomHighlightColor);
        reshow();
        EXPECT_EQ(choose(QColor(), true).rgba64(), yellow.rgba64()) << "the dialog starts on the visible default";
        EXPECT_EQ(store().objectForKey(JXFolivoPrefsCustomHighlightColor), row.stored) << "OK on the colour shown writes nothing";
    }

    // This red is fully opaque, yet the stored opacity is 0.4: the choice supplies the colour and
    // not its opacity.
    choose(QColor(255, 0, 0), true);
    EXPECT_EQ(floats(store().objectForKey(JXFolivoPrefsCustomHighlightColor)), (QList<float>{1, 0, 0, 0.4f}));
    choose(QColor(0, 0, 255), false);
    EXPECT_EQ(floats(store().objectForKey(JXFolivoPrefsCustomHighlightColor)), (QList<float>{1, 0, 0, 0.4f})) << "Cancel keeps it";

    // A colour the user wrote by other means keeps its digits through the pane's other changes.
    const QVariantList exact{0.3, 0.7, 0.1, 0.4};
    // These digits would not survive a QColor, whose channels have 16 bits: 0.3 times 65535 is
    // 19660.5, which is no whole step. Equality at the end therefore shows that the list was never
    // read and written back, not even by OK on the unchanged colour.
    store().setObject(JXFolivoPrefsCustomHighlightColor, exact);
    reshow();
    pick(JXFolivoPrefsMeasurementUnits, 2);
    type(JXFolivoPrefsKeyboardIncrement, QStringLiteral("3"));
    choose(QColor(), true);
    pane->didUnselect();
    EXPECT_EQ(store().objectForKey(JXFolivoPrefsCustomHighlightColor), QVariant(exact));
}

TEST_F(KVGeneralPreferencesTest, TheFontDialogStoresFamilyStyleAndSizeOnOkAndNothingOnCancel)
{
    QLabel *sample = control<QLabel>(QStringLiteral("fontExample"));
    EXPECT_EQ(sample->text(), QStringLiteral("Helvetica 12.00"));
    EXPECT_EQ(sample->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
    // The stored text carries the size as short as it goes, while the sample writes two decimals:
    // "Helvetica 12" shows as "Helvetica 12.00".
    EXPECT_EQ(store().objectForKey(JXFolivoPrefsDefaultFont), QVariant(QStringLiteral("Helvetica 12"))) << "as the set-up filled it";

    const auto choose = [this](const QString &family, const QString &style, double size, bool accept) {
        QTest::mouseClick(control<QWidget>(QStringLiteral("selectDefaultFont")), Qt::LeftButton);
        auto *dialog = view->findChild<QFontDialog *>(QStringLiteral("defaultFontDialog"));
        // A fatal assertion returns from the function without a value, so this lambda has to
        // return nothing. The colour test's lambda returns a colour and checks by hand instead.
        ASSERT_NE(dialog, nullptr);
        QFont font(family);
        font.setStyleName(style);
        font.setPointSizeF(size);
        // Set on purpose although the setting has no place for it: the sample is later checked to
        // have no underline.
        font.setUnderline(true);
        dialog->setCurrentFont(font);
        accept ? dialog->accept() : dialog->reject();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    // The dialog offers whole sizes; a stored fraction shows as stored.
    choose(QStringLiteral("Nimbus Sans"), QStringLiteral("Bold"), 10, true);
    // The text is family, style and size. Regular is left out, as the last choice shows: "Nimbus
    // Roman" in Regular at 14 is stored as "Nimbus Roman 14".
    EXPECT_EQ(store().objectForKey(JXFolivoPrefsDefaultFont), QVariant(QStringLiteral("Nimbus Sans Bold 10")));
    store().setString(JXFolivoPrefsDefaultFont, QStringLiteral("Nimbus Sans Bold 10.5"));
    EXPECT_EQ(sample->text(), QStringLiteral("Nimbus Sans Bold 10.50"));
    // Either sign will do, since a font can carry its weight as the bold flag or only in its style
    // name.
    EXPECT_TRUE(sample->font().bold() || sample->font().styleName() == QStringLiteral("Bold"));
    EXPECT_FALSE(sample->font().underline()) << "effects are not kept";

    choose(QStringLiteral("Nimbus Roman"), QStringLiteral("Regular"), 14, false);
    EXPECT_EQ(store().objectForKey(JXFolivoPrefsDefaultFont), QVariant(QStringLiteral("Nimbus Sans Bold 10.5"))) << "Cancel";
    choose(QStringLiteral("Nimbus Roman"), QStringLiteral("Regular"), 14, true);
    EXPECT_EQ(store().objectForKey(JXFolivoPrefsDefaultFont), QVariant(QStringLiteral("Nimbus Roman 14")));
    EXPECT_EQ(view->focusWidget(), control<QLineEdit>(JXFolivoPrefsKeyboardIncrement)) << "the keyboard comes back to the pane";

    // A sample taller than its frame keeps the frame's height and stays centred on it.
    store().setString(JXFolivoPrefsDefaultFont, QStringLiteral("Helvetica 72"));
    // Copied before the next setting, because each change of the font lays the sample out again at
    // once.
    const QRect tall = sample->geometry();
    store().setString(JXFolivoPrefsDefaultFont, QStringLiteral("Helvetica 8"));
    const QRect small = sample->geometry();
    EXPECT_LT(small.height(), tall.height());
    EXPECT_LE(tall.height(), sample->parentWidget()->height());
    // One pixel of play, as the centre of a QRect is rounded to whole pixels and the two heights
    // may differ by an odd number.
    EXPECT_NEAR(small.center().y(), tall.center().y(), 1);
}
