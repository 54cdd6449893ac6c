// The OCR pane as the preferences window drives it, loaded from the build's plugins/ folder as
// the program loads it: the language list shown for the user's language and for stored lists
// good and odd, a tick stored at once (and read by a second process and by the helper's rule),
// a list stored elsewhere never reverted, and the two offers shown as the program reads them.
#include "KVDefaults.h"
#include "KVFolivoPreferences.h"
#include "KVOCRLanguages.h"
#include "KVPreferencePane.h"
#include "PluginTestSupport.h"
#include "support/FolivoTestPaths.h"
#include "support/ScopedTessdata.h"
#include "support/TestSupport.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QCheckBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTableView>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

using plugintest::store;

// Checks the OCR pane from both sides: what it shows for a given content of the settings store,
// and what it writes there. The fixture loads the pane with German as the user's language and
// keeps hold of its language table and that table's model. A test mostly stores a value, calls
// reshow, compares names and ticks in the model, then looks at the store again. Ticks go in by
// keyboard and box clicks by mouse, so the way from widget to store is covered too. The store is
// shared by the whole process, so the keys under test are removed before the view is loaded.
const QString kLanguages = QStringLiteral("ocrLanguages");
const QStringList kTableNames{"English",   "German",  "French",  "Spanish", "Italian",    "Dutch",
                              "Norwegian", "Swedish", "Finnish", "Danish",  "Portuguese", "Catalan"};

// Number and flag are QVariants so that a test can store a flag as 1 or 0 as well as true or
// false.
QVariantMap entry(const QString &name, QVariant number, QVariant enabled)
{
    return {{QStringLiteral("languageName"), name},
            {QStringLiteral("languageEnum"), number},
            {QStringLiteral("languageEnabled"), enabled}};
}

class KVOCRPreferencesTest : public plugintest::PaneTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tessdata.valid);
        // Making the pane fills what the shipped defaults hold; each test starts without them.
        showPane(QStringLiteral("OcrPrefsPane"), [] {
            for (const QString &key : {kLanguages, JXFolivoPrefsOCROnOpenDocument, JXFolivoPrefsOCROnTextSelection})
                store().removeObject(key);
        });
        list = control<QTableView>(kLanguages);
        ASSERT_NE(list, nullptr);
        model = list->model();
        ASSERT_NE(model, nullptr);
        // setProperty returns true only for a property the model's class declares; for an unknown
        // name it would add a dynamic property and return false. Fixing the code to de also keeps
        // the expected ticks independent of the machine's language.
        ASSERT_TRUE(model->setProperty("isoLangCode", QStringLiteral("de")));
    }
    QStringList shownNames() const
    {
        QStringList names;
        for (int row = 0; row < model->rowCount(); ++row)
            names << model->index(row, 0).data().toString();
        return names;
    }
    // A row that gives no check state counts as unticked: an invalid QVariant converts to 0, which
    // is Qt::Unchecked.
    QStringList tickedNames() const
    {
        QStringList names;
        for (int row = 0; row < model->rowCount(); ++row)
            if (model->index(row, 0).data(Qt::CheckStateRole).toInt() == Qt::Checked)
                names << model->index(row, 0).data().toString();
        return names;
    }
    // A tick or untick as a user's keyboard gives it: the row made current, then Space.
    void toggle(const QString &name)
    {
        // The search starts at row 0 and compares the whole displayed text, so a row with an
        // addition to its name must be asked for with that addition. It stops at the first hit,
        // and with no hit the assertion leaves before front() is called on an empty list.
        const QModelIndexList rows = model->match(model->index(0, 0), Qt::DisplayRole, name, 1, Qt::MatchExactly);
        ASSERT_EQ(rows.size(), 1) << name.toStdString();
        list->setFocus();
        // Space acts on the view's current index, so the row has to be current before the key is
        // sent.
        list->setCurrentIndex(rows.front());
        QTest::keyClick(list, Qt::Key_Space);
    }
    QCheckBox *box(const QString &key) { return control<QCheckBox>(key); }

    // Every language of the table has its pack, whatever the machine has installed.
    ScopedTessdata tessdata{ScopedTessdata::allPacks()};
    // Belongs to the widget tree of the pane's view, so it is valid only until PaneTest::TearDown
    // destroys that view.
    QTableView *list = nullptr;
    QAbstractItemModel *model = nullptr;
};

} // namespace

TEST_F(KVOCRPreferencesTest, WithoutAUsableStoredListTheTableListsTheTwelveWithTheUsersLanguageTicked)
{
    struct Row {
        const char *name;
        QVariant stored; // invalid: absent
        const char *isoLangCode;
        QStringList ticked;
    };
    // Japanese is not among the twelve, so that user gets no tick at all. The list of a text and a
    // 3 has elements but no maps, and must be treated like an empty one.
    const Row rows[] = {
        {"absent, German user", QVariant(), "de", {"German"}},
        {"absent, Japanese user", QVariant(), "ja", {}},
        {"absent, Catalan user", QVariant(), "ca", {"Catalan"}},
        {"an empty list", QVariantList{}, "de", {"German"}},
        {"a list of no entries", QVariantList{QStringLiteral("German"), 3}, "de", {"German"}},
        {"a text", QStringLiteral("German"), "de", {"German"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        if (row.stored.isValid())
            store().setObject(kLanguages, row.stored);
        else
            store().removeObject(kLanguages);
        // Set before reshow, because the expected tick of the default list follows from this code.
        model->setProperty("isoLangCode", QString::fromLatin1(row.isoLangCode));
        reshow();
        EXPECT_EQ(shownNames(), kTableNames);
        EXPECT_EQ(tickedNames(), row.ticked);
        pane->didUnselect();
        // An odd value has to stay as it was found: the text German is still a text afterwards,
        // and an absent key is still absent, which compares as two invalid QVariants.
        EXPECT_EQ(store().objectForKey(kLanguages), row.stored) << "showing and leaving write nothing";
    }
    // The program's own table says English.
    store().removeObject(kLanguages);
    model->setProperty("isoLangCode", QStringLiteral("en"));
    // There is no reshow here, so the model has to follow the changed store and language code by
    // itself.
    EXPECT_EQ(tickedNames(), QStringList{"English"});
}

TEST_F(KVOCRPreferencesTest, ATickIsStoredAtOnceWhereASecondProcessAndTheHelpersRuleReadIt)
{
    // With an empty list stored, the pane shows the default list with German ticked, so the tick
    // on French has to turn a list that was only shown into a stored one.
    store().setObject(kLanguages, QVariantList{});
    reshow();
    toggle(QStringLiteral("French"));
    EXPECT_EQ(tickedNames(), (QStringList{"German", "French"}));

    const QVariantList stored = store().arrayForKey(kLanguages);
    ASSERT_EQ(stored.size(), 12) << "the whole default list, in its order";
    for (qsizetype i = 0; i < stored.size(); ++i)
        EXPECT_EQ(stored[i].toMap().value(QStringLiteral("languageName")).toString(), kTableNames[i]);
    // The codes of the ticked entries are joined in list order, German before French. The en
    // passed along adds no eng to the result while entries are ticked.
    EXPECT_EQ(kvocrlanguages::engineLanguages(stored, QStringLiteral("en")), QStringLiteral("deu+fra"));

    // The second process sees only what has reached the settings file, so the store is written out
    // before it starts.
    ASSERT_TRUE(store().synchronize());
    const ToolResult peer = runTool(FOLIVO_DEFAULTS_PEER, {QStringLiteral("get"), kLanguages});
    ASSERT_EQ(peer.exitCode, 0) << peer.err.constData();
    // The JSON array is on the second line of the peer's output and the list is its first element.
    // If either is absent, value() yields an empty result and the size check below fails with the
    // output shown.
    const QVariantList read = QJsonDocument::fromJson(peer.out.split('\n').value(1)).array().toVariantList().value(0).toList();
    ASSERT_EQ(read.size(), 12) << peer.out.constData();
    EXPECT_EQ(kvocrlanguages::engineLanguages(read, QStringLiteral("en")), QStringLiteral("deu+fra"));

    toggle(QStringLiteral("German"));
    EXPECT_EQ(kvocrlanguages::engineLanguages(store().arrayForKey(kLanguages), QStringLiteral("en")), QStringLiteral("fra"));
}

TEST_F(KVOCRPreferencesTest, AListStoredElsewhereWhileThePaneShowsIsShownAndNeverReverted)
{
    reshow();
    // The document's OCR options store a list while the preferences window is open.
    QVariantList elsewhere = kvocrlanguages::defaultOCRLanguages(QStringLiteral("fr"));
    // French is third in the default order, so moving index 2 to 0 gives French, English, German
    // and so on. That order differs from the table's, which lets the test tell a stored order from
    // the default one.
    elsewhere.move(2, 0);
    store().setObject(kLanguages, elsewhere);
    // The fixture's language is still de, so a tick on French alone can only come from the stored
    // list. No reshow comes before it: the open pane has to notice the change.
    EXPECT_EQ(tickedNames(), QStringList{"French"});
    EXPECT_EQ(shownNames().value(0), QStringLiteral("French")) << "in its stored order";

    pane->didUnselect();
    // Leaving the pane, losing the window's activation and being hidden are three moments at which
    // a pane could write back what it held before; the list must outlast them all.
    QEvent deactivate(QEvent::WindowDeactivate);
    QApplication::sendEvent(view.get(), &deactivate);
    view->hide();
    EXPECT_EQ(store().objectForKey(kLanguages), QVariant(elsewhere));

    // Shown again, the next tick starts from that list.
    view->show();
    reshow();
    toggle(QStringLiteral("Danish"));
    // French keeps its place ahead of Danish, so the result is fra+dan. A tick made from the
    // pane's earlier list would have brought deu in.
    EXPECT_EQ(kvocrlanguages::engineLanguages(store().arrayForKey(kLanguages), QString()), QStringLiteral("fra+dan"));
}

TEST_F(KVOCRPreferencesTest, RowsShowTheCurrentNameOfTheirLanguageAndEntriesOfOtherNumbersSurviveATick)
{
    // No language of the table has number 200, so this row can only show its stored name. The
    // extra note key shows whether a write keeps the whole map or just the three known keys.
    QVariantMap unknown = entry(QStringLiteral("Klingon"), 200, 1);
    unknown.insert(QStringLiteral("note"), QStringLiteral("kept"));
    const QVariantList stored{entry(QStringLiteral("Deutsch"), 1, 1), unknown, entry(QStringLiteral("Anglais"), 0, 0),
                              entry(QStringLiteral("Spanisch"), 10, false)};
    store().setObject(kLanguages, stored);
    reshow();
    // The number decides the name: 1 stored as Deutsch shows as German, 0 as English and 10 as
    // Spanish, with the rows in stored order.
    EXPECT_EQ(shownNames(), (QStringList{"German", "Klingon", "English", "Spanish"}));
    EXPECT_EQ(tickedNames(), (QStringList{"German", "Klingon"}));

    toggle(QStringLiteral("English"));
    const QVariantList written = store().arrayForKey(kLanguages);
    ASSERT_EQ(written.size(), 4);
    EXPECT_EQ(written[0], QVariant(entry(QStringLiteral("German"), 1, 1))) << "renamed for older readers, flag as it was";
    EXPECT_EQ(written[1], QVariant(unknown)) << "untouched, in its place";
    EXPECT_EQ(written[2], QVariant(entry(QStringLiteral("English"), 0, true)));
    EXPECT_EQ(written[3], QVariant(entry(QStringLiteral("Spanish"), 10, false)));
}

// Without an Italian pack, Italian's row says what installs it and stays unticked: a tick would
// have the helper recognise the page in another language. Its stored flag is not changed.
TEST_F(KVOCRPreferencesTest, ALanguageWithoutItsPackSaysWhatInstallsItAndCannotBeTicked)
{
    QStringList packs = ScopedTessdata::allPacks();
    packs.removeAll(QStringLiteral("ita"));
    // Lives inside the fixture's own set of packs and ends with the test body, before the fixture
    // is torn down.
    ScopedTessdata withoutItalian(packs);
    ASSERT_TRUE(withoutItalian.valid);
    store().setObject(kLanguages, QVariantList{entry(QStringLiteral("English"), 0, false), entry(QStringLiteral("Italian"), 13, true)});
    model->setProperty("isoLangCode", QStringLiteral("en"));
    const QString italian = QStringLiteral("Italian (not installed: apt install tesseract-ocr-ita)");
    EXPECT_EQ(shownNames(), (QStringList{"English", italian}));
    EXPECT_EQ(tickedNames(), QStringList());
    const QModelIndex row = model->index(1, 0);
    EXPECT_FALSE(model->flags(row) & Qt::ItemIsUserCheckable);
    EXPECT_EQ(row.data(Qt::ToolTipRole).toString(),
              QStringLiteral("The text recognition language pack for Italian is not installed. Install it with “apt install tesseract-ocr-ita”."));
    // The row is found by its full displayed text. Both the key and the direct setData call below
    // must be refused, so the rule holds in the model and not just in the view.
    toggle(italian);
    EXPECT_FALSE(model->setData(row, Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(tickedNames(), QStringList());
    // The row shows no tick although the stored flag is true, and the refused ticks must leave
    // that flag alone.
    EXPECT_EQ(store().arrayForKey(kLanguages).value(1).toMap().value(QStringLiteral("languageEnabled")), QVariant(true));
    toggle(QStringLiteral("English"));
    EXPECT_EQ(tickedNames(), QStringList{"English"});
}

TEST_F(KVOCRPreferencesTest, TheOffersShowAsTheProgramReadsThemAndOnlyAClickWritesOne)
{
    struct Row {
        const char *name;
        QVariant stored; // invalid: absent
        bool shown;
    };
    const Row rows[] = {
        {"absent: on", QVariant(), true},
        {"false", false, false},
        {"true", true, true},
        {"the text NO", QStringLiteral("NO"), false},
        {"the number 0", 0, false},
    };
    for (const QString &key : {JXFolivoPrefsOCROnOpenDocument, JXFolivoPrefsOCROnTextSelection}) {
        for (const Row &row : rows) {
            SCOPED_TRACE(key.toStdString() + ": " + row.name);
            if (row.stored.isValid())
                store().setObject(key, row.stored);
            else
                store().removeObject(key);
            reshow();
            ASSERT_NE(box(key), nullptr);
            EXPECT_EQ(box(key)->isChecked(), row.shown);
            pane->didUnselect();
            // Reading does not tidy the value: the text NO and the number 0 show as off but stay
            // stored as they are.
            EXPECT_EQ(store().objectForKey(key), row.stored);
        }
    }
    store().removeObject(JXFolivoPrefsOCROnOpenDocument);
    store().removeObject(JXFolivoPrefsOCROnTextSelection);
    reshow();
    // The click is aimed near the left edge because the default target is the widget's centre,
    // which may lie beyond the box and its text when the widget is wide.
    QTest::mouseClick(box(JXFolivoPrefsOCROnTextSelection), Qt::LeftButton, {}, QPoint(8, 8));
    // Both keys are absent and therefore shown as on, so one click turns this offer off and stores
    // false.
    EXPECT_EQ(store().objectForKey(JXFolivoPrefsOCROnTextSelection), QVariant(false));
    EXPECT_FALSE(store().contains(JXFolivoPrefsOCROnOpenDocument)) << "the other box is not written";
    EXPECT_FALSE(store().contains(kLanguages));

    // Set elsewhere while shown.
    store().setBool(JXFolivoPrefsOCROnOpenDocument, false);
    // The box follows a change made in the store while the pane is open, without a reshow.
    EXPECT_FALSE(box(JXFolivoPrefsOCROnOpenDocument)->isChecked());
}
