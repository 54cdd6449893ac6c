/*
 * Checks the preferences kept in a `KVDefaults` store: the table of keys, the reading of the
 * highlight colour and default font, and the filling of a store from a JSON resource. The readers
 * are given absent and malformed values and must answer with a usable default. The set-up function
 * must add what is missing, leave stored values alone and assign the global `KVFolivoPreferences`.
 * That global outlives a single test, whereas the stores are files in a folder that each test gets
 * anew.
 */
#include "KVFolivoPreferences.h"

#include "KVDefaults.h"
#include "KVSystemFont.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

// The framework builds a new fixture for each test, so the `d.json` used by two tests is a
// different file each time.
class KVFolivoPreferencesTest : public testing::Test {
protected:
    // A fatal failure here keeps the test body from running without a folder.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString path(const char *name) const { return m_dir.filePath(QString::fromLatin1(name)); }

    QTemporaryDir m_dir;
};

TEST_F(KVFolivoPreferencesTest, TheEighteenEntriesInTheirOrder)
{
    // List equality covers order and length as well as the names. The first entry is the
    // identifier under which the last test's damaged resource nests its settings.
    const QStringList expected{"com.quorvane.FolivoPro", "customHighlightColor", "defaultfont", "checkforupdates", "checkfrequency",
                               "keyboardIncrement", "constrainAngle", "gridlineEvery", "defaultview", "rememberdocs", "lockLargeImages",
                               "ocrOnOpenDocument", "ocrOnTextSelection", "continuousScrolling", "keepToolsSelected", "measurementUnits",
                               "facingPagesStart", "windowHeight"};
    EXPECT_EQ(KVFolivoPreferenceTable(), expected);
}

TEST_F(KVFolivoPreferencesTest, HighlightColourIsVisibleYellowUnlessAColourArrayIsStored)
{
    KVDefaults defaults(path("d.json"));
    struct Case {
        const char *name;
        QVariant stored;
        QColor expected;
    };
    // The fallback is opaque in no case: its alpha is 0.4, so the highlighted text stays visible.
    const QColor yellow = QColor::fromRgbF(1, 1, 0, 0.4f);
    const Case cases[] = {
        {"absent", QVariant(), yellow},
        {"a colour array", QVariantList{1.0, 0.5, 0.0, 0.25}, QColor::fromRgbF(1, 0.5, 0, 0.25)},
        {"three numbers", QVariantList{1.0, 0.5, 0.0}, yellow},
        {"strings", QVariantList{"1", "0", "0", "1"}, yellow},
        {"a colour string", QStringLiteral("1.00, 0.50, 0.00, 1.00"), yellow},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // One store serves all cases. An invalid `QVariant` stands for an absent key, which has to
        // be removed so that nothing from an earlier case is read.
        if (c.stored.isValid())
            ASSERT_TRUE(defaults.setObject(JXFolivoPrefsCustomHighlightColor, c.stored));
        else
            defaults.removeObject(JXFolivoPrefsCustomHighlightColor);
        const QColor color = KVFolivoCustomHighlightColor(defaults);
        // Compares the four 16-bit channels, so the colours are judged by value and not by the
        // colour model they are held in.
        EXPECT_EQ(color.rgba64(), c.expected.rgba64());
    }
}

TEST_F(KVFolivoPreferencesTest, DefaultFontFallsBackToHelvetica12)
{
    KVDefaults defaults(path("d.json"));
    const KVFolivoFont helvetica{QStringLiteral("Helvetica"), 12};
    struct Case {
        const char *name;
        QVariant stored;
        KVFolivoFont expected;
    };
    // The last word is the size and all before it the family, blanks included: "Nimbus Sans Bold
    // 10.5" gives "Nimbus Sans Bold" and 10.5. If either part is missing or unusable, the whole
    // value is dropped; "Times 0" does not become Times at 12.
    const Case cases[] = {
        {"absent", QVariant(), helvetica},
        {"a family with blanks", QStringLiteral("Nimbus Sans Bold 10.5"), {QStringLiteral("Nimbus Sans Bold"), 10.5}},
        {"whole size", QStringLiteral("Times 14"), {QStringLiteral("Times"), 14}},
        {"no size", QStringLiteral("Times"), helvetica},
        {"no name", QStringLiteral(" 12"), helvetica},
        {"a comma decimal", QStringLiteral("Times 10,5"), helvetica},
        {"size zero", QStringLiteral("Times 0"), helvetica},
        {"negative size", QStringLiteral("Times -3"), helvetica},
        {"absurd size", QStringLiteral("Times 1e9"), helvetica},
        {"platform archive bytes", QByteArray("bplist00\xd4\x01\x02", 11), helvetica},
        {"a number", 12, helvetica},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.stored.isValid())
            ASSERT_TRUE(defaults.setObject(JXFolivoPrefsDefaultFont, c.stored));
        else
            defaults.removeObject(JXFolivoPrefsDefaultFont);
        EXPECT_EQ(KVFolivoDefaultFont(defaults), c.expected);
    }

    // The writer yields the very string that the second case reads, so a font survives being
    // stored and read back.
    EXPECT_EQ(KVFolivoFontString({QStringLiteral("Nimbus Sans Bold"), 10.5}), QStringLiteral("Nimbus Sans Bold 10.5"));
    // The last case left the number 12 in the store.
    defaults.removeObject(JXFolivoPrefsDefaultFont);
    const auto face = KVFolivoDefaultFont(defaults).systemFont();
    // The preference keeps the name Helvetica; only the face opened for it is Nimbus Sans, at the
    // same size.
    EXPECT_EQ(face->familyName(), QStringLiteral("Nimbus Sans"));
    EXPECT_EQ(face->size(), 12);
}

TEST_F(KVFolivoPreferencesTest, SetUpFillsOnlyMissingSettings)
{
    const QString shipped = QStringLiteral(":/FolivoPrefsDefaults.json");
    const QString bundle = KVFolivoBundleIdentifier;
    {
        SCOPED_TRACE("an empty store takes every shipped value");
        KVDefaults defaults(path("empty.json"));
        // A marker, so that the next check shows the set-up call assigned the global.
        KVFolivoPreferences = QStringLiteral("before");
        KVFolivoPrefsSetupDefaults(defaults, shipped, bundle);
        EXPECT_EQ(KVFolivoPreferences, bundle);
        EXPECT_EQ(defaults.objectForKey(JXFolivoPrefsGridlineEvery), QVariant(18.0));
        // A `QVariant` holding the integer 18 would also compare equal to 18.0, hence the separate
        // look at the type.
        EXPECT_EQ(defaults.objectForKey(JXFolivoPrefsGridlineEvery).typeId(), QMetaType::Double);
        EXPECT_EQ(defaults.objectForKey(JXFolivoPrefsOCROnOpenDocument), QVariant(true));
        EXPECT_EQ(KVFolivoDefaultFont(defaults), (KVFolivoFont{QStringLiteral("Helvetica"), 12}));
        EXPECT_EQ(KVFolivoCustomHighlightColor(defaults).rgba64(), QColor::fromRgbF(1, 1, 0, 0.4f).rgba64());
        // The colour above equals the fallback for an absent key; the four stored numbers show
        // that it really was filled in.
        EXPECT_EQ(defaults.arrayForKey(JXFolivoPrefsCustomHighlightColor).size(), 4);
        // A second store opened on the same file sees the value, so it has reached the disk.
        EXPECT_EQ(KVDefaults(path("empty.json")).objectForKey(JXFolivoPrefsGridlineEvery), QVariant(18.0)) << "synchronised";
    }
    {
        SCOPED_TRACE("a stored value stays");
        KVDefaults defaults(path("stored.json"));
        // Differs from the shipped 18, so overwriting it would show.
        defaults.setDouble(JXFolivoPrefsGridlineEvery, 36);
        KVFolivoPrefsSetupDefaults(defaults, shipped, bundle);
        EXPECT_EQ(defaults.doubleForKey(JXFolivoPrefsGridlineEvery), 36);
        EXPECT_TRUE(defaults.contains(JXFolivoPrefsKeyboardIncrement));
    }
    // Two unusable resources: sound JSON under a foreign identifier, and JSON cut off inside a
    // number. Both carry `gridlineEvery`, so a value taken from either would show up in the store.
    QFile wrongBundle(path("other.json"));
    ASSERT_TRUE(wrongBundle.open(QIODevice::WriteOnly));
    wrongBundle.write("{\"org.example.Other\": {\"gridlineEvery\": 9.0}}");
    wrongBundle.close();
    QFile damaged(path("damaged.json"));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("{\"com.quorvane.FolivoPro\": {\"gridlineEvery\": 9.");
    damaged.close();
    for (const QString &resource : {path("missing.json"), path("other.json"), path("damaged.json")}) {
        SCOPED_TRACE(resource.toStdString());
        KVDefaults defaults(path("untouched.json"));
        KVFolivoPrefsSetupDefaults(defaults, resource, bundle);
        EXPECT_EQ(KVFolivoPreferences, bundle);
        EXPECT_FALSE(defaults.contains(JXFolivoPrefsGridlineEvery));
    }
}

} // namespace
