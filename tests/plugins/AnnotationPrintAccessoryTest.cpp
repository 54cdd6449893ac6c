// The print dialog's options tab, loaded from the build's plugins/ folder as the print dialog
// loads it: the options a new dialog starts with, a toggled box reaching the dialog's print
// information and the next dialog at once, and a tab that outlives its accessory.
#include "JXPrintAccessory.h"
#include "KVDefaults.h"
#include "PluginTestSupport.h"
#include "support/FolivoTestPaths.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QPluginLoader>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

using plugintest::settingsFile;
using plugintest::store;

// The two lists run in parallel: index i names one option in both, and the rows below and
// objects() keep the same order. An option added or moved in one place must be added or moved in
// all of them. The names here are also the object names under which boxes() and click() find the
// check boxes.
const QStringList kInfoKeys{"printComments", "printNotes", "printImprintsOnly", "printReduceToFit", "printOrientationAdjust"};
const QStringList kDefaultsKeys{"PrintComments", "PrintNotes", "PrintImprintsOnly", "PrintReduceToFit", "PrintOrientationAdjust"};

JXPrintAccessoryPlugin *accessoryPlugin()
{
    // Looked up once, on the first call, and shared by every dialog of the run. A null result
    // would be kept too, which is why SetUp() checks it.
    static JXPrintAccessoryPlugin *plugin = plugintest::programPlugin<JXPrintAccessoryPlugin>(QStringLiteral("AnnotationPrintAccessory"));
    return plugin;
}

// One dialog's accessory over its own print information.
struct Dialog {
    // Declared first, so destroyed last: the accessory is given this map's address, and by default
    // the tab goes first, then the accessory, then the map. For the same reason a Dialog has to
    // stay where it was built.
    QVariantMap printInfo;
    std::unique_ptr<JXPrintAccessory> accessory;
    std::unique_ptr<QWidget> tab;

    Dialog()
    {
        accessory.reset(accessoryPlugin()->makeAccessory());
        accessory->setTitle(QStringLiteral("Folivo"));
        accessory->setRepresentedObject(&printInfo);
        tab.reset(accessory->view());
    }
    QList<QVariant> objects() const
    {
        return {accessory->printCommentsObject(), accessory->printNotesObject(), accessory->printImprintsOnlyObject(),
                accessory->printReduceToFitObject(), accessory->printOrientationAdjustObject()};
    }
    // Reads what the tab shows, where objects() asks the accessory. A missing box is reported and
    // counts as unchecked, so the list still has five entries to compare.
    QList<bool> boxes() const
    {
        QList<bool> states;
        for (const QString &key : kInfoKeys) {
            auto *box = tab->findChild<QCheckBox *>(key);
            EXPECT_NE(box, nullptr) << key.toStdString();
            states << (box && box->isChecked());
        }
        return states;
    }
    // Clicks near the left edge, where the indicator is. The default is the widget's centre, which
    // in a wide tab can lie beyond the label, where a check box ignores the click.
    void click(const QString &key) { QTest::mouseClick(tab->findChild<QCheckBox *>(key), Qt::LeftButton, {}, QPoint(8, 8)); }
};

class AnnotationPrintAccessoryTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here makes googletest skip the test body, so no Dialog is built on a
        // null plug-in.
        ASSERT_NE(accessoryPlugin(), nullptr);
        for (const QString &key : kDefaultsKeys)
            store().removeObject(key);
    }
};

} // namespace

TEST_F(AnnotationPrintAccessoryTest, ANewDialogStartsFromTheSettingsWithoutWritingThem)
{
    struct Row {
        const char *name;
        QVariantList stored; // in the order of kDefaultsKeys; invalid: absent
        QList<bool> started;
    };
    // In the last row "YES" reads as on, and "0" turns off the fit that would be on if absent; the
    // other three options fall back.
    const Row rows[] = {
        {"none stored: comments, notes and added objects off, fit and orientation on", {{}, {}, {}, {}, {}},
         {false, false, false, true, true}},
        {"all stored the other way", {true, true, true, false, false}, {true, true, true, false, false}},
        {"a string as the program's readers take it", {QStringLiteral("YES"), {}, {}, QStringLiteral("0"), {}},
         {true, false, false, false, true}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The rows share one store, so an absent value has to be removed: otherwise the second
        // row's PrintNotes would still be on in the third. The cast to void gives both branches
        // one type.
        for (int i = 0; i < 5; ++i)
            row.stored[i].isValid() ? void(store().setObject(kDefaultsKeys[i], row.stored[i])) : store().removeObject(kDefaultsKeys[i]);
        const QByteArray before = settingsFile();
        Dialog dialog;
        QList<QVariant> expected;
        for (bool on : row.started)
            expected << QVariant(on);
        EXPECT_EQ(dialog.objects(), expected);
        EXPECT_EQ(dialog.boxes(), row.started);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(dialog.printInfo.value(kInfoKeys[i]), QVariant(row.started[i])) << kInfoKeys[i].toStdString();
        // Both are destroyed before the file is compared, so that a write made while closing would
        // be caught as well.
        dialog.tab.reset();
        dialog.accessory.reset();
        EXPECT_EQ(settingsFile(), before) << "opening and closing a dialog writes nothing";
    }
}

TEST_F(AnnotationPrintAccessoryTest, AToggledBoxReachesThePrintAndTheNextDialogAtOnce)
{
    {
        // SetUp() has removed all five settings, so the added objects start off and the fit starts
        // on: the two clicks move in opposite directions. The block ends this dialog before the
        // next one opens, which leaves the store as the way between them.
        Dialog dialog;
        dialog.click(QStringLiteral("printImprintsOnly"));
        dialog.click(QStringLiteral("printReduceToFit"));
        EXPECT_EQ(dialog.accessory->printImprintsOnlyObject(), QVariant(true));
        EXPECT_EQ(dialog.accessory->printReduceToFitObject(), QVariant(false));
        EXPECT_EQ(store().objectForKey(QStringLiteral("PrintImprintsOnly")), QVariant(true));
        EXPECT_EQ(store().objectForKey(QStringLiteral("PrintReduceToFit")), QVariant(false));
        EXPECT_FALSE(store().contains(QStringLiteral("PrintComments"))) << "only what changed is written";
        // The dialog is then cancelled: the choice stays.
    }
    Dialog next;
    EXPECT_EQ(next.boxes(), (QList<bool>{false, false, true, false, true}));
}

TEST_F(AnnotationPrintAccessoryTest, ATabThatOutlivesItsAccessoryReachesNothing)
{
    Dialog dialog;
    // The print dialog drops the accessory before its tab.
    dialog.accessory.reset();
    // The box itself still takes the click, but neither the store nor the print information
    // follows; the latter keeps the false it was given on opening.
    dialog.click(QStringLiteral("printComments"));
    EXPECT_FALSE(store().contains(QStringLiteral("PrintComments")));
    EXPECT_EQ(dialog.printInfo.value(QStringLiteral("printComments")), QVariant(false));

    // Without print information every option is absent, and the print takes its defaults.
    std::unique_ptr<JXPrintAccessory> bare(accessoryPlugin()->makeAccessory());
    EXPECT_FALSE(bare->printCommentsObject().isValid());
    EXPECT_FALSE(bare->printReduceToFitObject().isValid());
}
