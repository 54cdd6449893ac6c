/*
 * Checks the decisions behind the inspector as plain functions, without opening a window. A
 * category's index ties most of them together: it is read from the stored setting, tags the
 * toolbar items, is switched by the view commands and decides which colour wells count. Most tests
 * run a table of inputs against expected results and name the row in the failure message. Only the
 * colour control test needs real objects, so it builds a one-page PDF document and puts imprints
 * on its page.
 */
#include "JXInspectorRules.h"

#include "JXFolivoAnnotationFreeText.h"
#include "JXFolivoAnnotationLine.h"
#include "JXFolivoAnnotationStamp.h"
#include "JXFolivoDocument.h"
#include "JXFolivoPage.h"
#include "JXFolivoStrokeImprint.h"
#include "JXFolivoTextImprint.h"
#include "support/PdfBuilder.h"

#include <QTextDocument>

#include <gtest/gtest.h>

namespace {

// Whole numbers from 0 to 4 are kept, with surrounding spaces ignored, and a number stored as an
// integer works like its text. Everything else falls back to 0: "5" and "-1" are out of range,
// "forms" is no number, and an unset value has nothing to read.
TEST(JXInspectorRulesTest, StoredCategoryReadsAsOneOfTheFiveOrProperties)
{
    struct Row {
        QVariant stored;
        int category;
    } const rows[] = {{QVariant(), 0},
                      {QStringLiteral("3"), 3},
                      {QStringLiteral("4"), 4},
                      {QStringLiteral(" 2 "), 2},
                      {QStringLiteral("5"), 0},
                      {QStringLiteral("-1"), 0},
                      {QStringLiteral("forms"), 0},
                      {QStringLiteral(""), 0},
                      {QVariant(1), 1}};
    for (const Row &row : rows)
        EXPECT_EQ(JXInspectorRules::categoryForStoredValue(row.stored), row.category) << row.stored.toString().toStdString();
    // Categories are written as text, the form the reading side accepts above, so 3 survives being
    // stored and read back.
    EXPECT_EQ(JXInspectorRules::storedValueForCategory(3), QStringLiteral("3"));
    // Ties the list of identifiers to the count, so a category added to one but not the other
    // fails here.
    EXPECT_EQ(JXInspectorRules::categoryIdentifiers().size(), JXInspectorRules::kCategoryCount);
    EXPECT_EQ(JXInspectorRules::categoryIdentifiers().at(3), QStringLiteral("FolivoInfoForms"));
}

// The strip's toolbar makes an item for each category, tagged with its place; it makes none for
// a name it does not know, and another toolbar gets plain items and offers nothing.
TEST(JXInspectorRulesTest, TheStripsToolbarMakesOneItemPerCategory)
{
    const QStringList &categories = JXInspectorRules::categoryIdentifiers();
    const QString strip = JXInspectorRules::toolbarIdentifier();
    EXPECT_EQ(strip, QStringLiteral("JXInfoToolbar"));
    // The strip offers the categories in the order given, which the tags below rely on.
    EXPECT_EQ(JXInspectorRules::toolbarIdentifiers(strip, categories), categories);
    EXPECT_TRUE(JXInspectorRules::toolbarIdentifiers(QStringLiteral("JXLibraryToolbar"), categories).isEmpty());
    for (int i = 0; i < categories.size(); ++i) {
        const std::optional<JXInspectorRules::ToolbarItem> item = JXInspectorRules::toolbarItem(strip, categories.at(i), categories);
        ASSERT_TRUE(item) << i;
        // The tag is the category's index, so reordering the identifiers would change which
        // category an item stands for.
        EXPECT_EQ(item->tag, i);
        EXPECT_EQ(item->imageName, categories.at(i));
        EXPECT_FALSE(item->label.isEmpty());
        EXPECT_EQ(item->label, item->toolTip);
        EXPECT_EQ(item->label, item->paletteLabel);
    }
    // On the strip an unknown name gives no item at all, while any name on another toolbar gives a
    // bare one.
    EXPECT_FALSE(JXInspectorRules::toolbarItem(strip, QStringLiteral("FolivoInfoNothing"), categories));
    const std::optional<JXInspectorRules::ToolbarItem> plain =
        JXInspectorRules::toolbarItem(QStringLiteral("JXLibraryToolbar"), categories.at(0), categories);
    ASSERT_TRUE(plain);
    // Only the identifier is filled in; comparing the whole item shows that tag, label and image
    // name stay at their defaults.
    EXPECT_EQ(*plain, JXInspectorRules::ToolbarItem{categories.at(0)});
}

TEST(JXInspectorRulesTest, AlignmentNeedsOneItemAndDistributionThree)
{
    // Only the length of the list matters to the count, so zeros stand in for the selected
    // objects.
    const auto userInfo = [](int count) {
        return QVariantMap{{QStringLiteral("selection"), QVariantList(count, QVariant(0))}};
    };
    // No "selection" at all (the view edits no page): everything off.
    EXPECT_EQ(JXInspectorRules::selectedCount({}), 0);
    // Aligning starts at one item and distributing at three, so the rows sit on both sides of each
    // threshold.
    struct Row {
        int count;
        bool align;
        bool distribute;
    } const rows[] = {{0, false, false}, {1, true, false}, {2, true, false}, {3, true, true}, {7, true, true}};
    for (const Row &row : rows) {
        const int count = JXInspectorRules::selectedCount(userInfo(row.count));
        ASSERT_EQ(count, row.count);
        // Tags 101 to 106 are the alignment tools; 107 and 108 distribute.
        for (int tag = 101; tag <= 106; ++tag)
            EXPECT_EQ(JXInspectorRules::toolTagEnabled(tag, count), row.align) << tag << " with " << row.count;
        for (int tag : {107, 108})
            EXPECT_EQ(JXInspectorRules::toolTagEnabled(tag, count), row.distribute) << tag << " with " << row.count;
    }
    // Ten items would satisfy either threshold, so these tags are off because they lie outside 101
    // to 108.
    for (int tag : {100, 109, 0, -1})
        EXPECT_FALSE(JXInspectorRules::toolTagEnabled(tag, 10)) << tag;
}

TEST(JXInspectorRulesTest, ViewItemsAreCheckedForWhatShowsAndToggleOnlyTheirOwnCategory)
{
    struct Row {
        const char *selector;
        bool visible;
        int category;
        // Empty for a selector that is not one of the inspector's view items, which differs from
        // an item that is merely unchecked.
        std::optional<bool> checked;
    } const rows[] = {
        {"doInspector", true, 2, true},    {"doInspector", false, 2, false}, {"doProperties", true, 0, true},
        {"doProperties", false, 0, false}, {"doTools", true, 0, false},      {"doTextProps", true, 2, true},
        {"doForms", true, 3, true},        {"doDocInfo", true, 4, true},     {"doDocInfo", true, 3, false},
        {"doLibrary", true, 0, std::nullopt},
    };
    // "doInspector" follows visibility alone. The others also need their own category showing:
    // "doTools" is unchecked while category 0 shows.
    for (const Row &row : rows)
        EXPECT_EQ(JXInspectorRules::viewItemChecked(row.selector, row.visible, row.category), row.checked)
            << row.selector << " visible " << row.visible << " category " << row.category;

    using Result = JXInspectorRules::ViewCommandResult;
    // Another category: switched to and shown, whether the inspector showed or not.
    EXPECT_EQ(JXInspectorRules::afterCategoryCommand(3, true, 0), (Result{3, true}));
    // Arguments are the command's category, whether the inspector shows, and the current category.
    // Asking for 3 while 0 is current gives 3 and visible.
    EXPECT_EQ(JXInspectorRules::afterCategoryCommand(3, false, 0), (Result{3, true}));
    // Its own: shown or hidden in turn.
    EXPECT_EQ(JXInspectorRules::afterCategoryCommand(0, true, 0), (Result{0, false}));
    EXPECT_EQ(JXInspectorRules::afterCategoryCommand(0, false, 0), (Result{0, true}));
    EXPECT_EQ(JXInspectorRules::categoryOfViewCommand("doTextProps"), 2);
    // This command belongs to no category, so it has none to switch to.
    EXPECT_FALSE(JXInspectorRules::categoryOfViewCommand("doInspector"));
}

TEST(JXInspectorRulesTest, StrokeColourIsOffForExactlyStampsAndTextBoxes)
{
    auto document = std::make_shared<JXFolivoDocument>();
    ASSERT_TRUE(document->readFromData(PdfBuilder::withPages(1).build(), JXFolivoDocument::pdfTypeName()));
    // A plain pointer into the document, which therefore has to stay in scope until the last
    // check.
    JXFolivoPage *page = document->pages()[0].get();
    const QRectF rect(100, 100, 80, 40);
    QTextDocument words(QStringLiteral("Words"));
    // The shape is created and then initialised in two steps; the other imprints come ready from
    // their factories.
    auto stroke = std::make_shared<JXFolivoStrokeImprint>();
    stroke->initWith(nullptr, page);
    const std::shared_ptr<JXFolivoImprint> stamp = JXFolivoAnnotationStamp::markupWithRect(rect, page);
    const std::shared_ptr<JXFolivoImprint> text = JXFolivoTextImprint::imprintWithTextStorage(words, page);
    const std::shared_ptr<JXFolivoImprint> freeText = JXFolivoAnnotationFreeText::imprintWithString(QStringLiteral("Free"), page);
    const std::shared_ptr<JXFolivoImprint> line = JXFolivoAnnotationLine::markupWithRect(rect, page);
    // The rows below bind references by dereferencing these pointers, so a null one has to stop
    // the test first.
    ASSERT_TRUE(stamp && text && freeText && line);
    using Controls = JXInspectorRules::ColorControls;
    struct Row {
        const char *kind;
        const JXFolivoImprint &imprint;
        // Supplied by the caller, not worked out from the imprint. In each row the second control,
        // fill, comes out equal to it.
        bool takesFill;
        Controls controls;
    } const rows[] = {
        {"shape", *stroke, true, {true, true, false}},
        {"stamp", *stamp, false, {false, false, false}},
        {"text box", *text, false, {false, false, false}},
        // A kind of text of its own draws a border: its stroke colour stays on.
        {"free text", *freeText, false, {true, false, false}},
        {"line", *line, true, {true, true, true}},
    };
    // The controls read stroke, fill, line ends. Only the line has the third on, and only the
    // stamp and the text box lose the first.
    for (const Row &row : rows)
        EXPECT_EQ(JXInspectorRules::colorControlsFor(row.imprint, row.takesFill), row.controls) << row.kind;
    // With several objects selected no single kind decides, so all three controls stay on.
    EXPECT_EQ(JXInspectorRules::colorControlsForSeveral(), (Controls{true, true, true}));
}

TEST(JXInspectorRulesTest, NewObjectsTakeTheFillFirstAndTheTextColourLast)
{
    using Setting = JXInspectorRules::Setting;
    // Arrays compare element by element, so moving a setting fails this test even if none is
    // missing.
    const std::array<Setting, 7> expected{Setting::FillColor, Setting::StrokeColor, Setting::StrokeWidth, Setting::LineEnds,
                                          Setting::Dash,      Setting::TextBackgroundColor, Setting::TextColor};
    EXPECT_EQ(JXInspectorRules::creationOrder(), expected);
}

// A well blocks the colour only while its own category is showing. The fields read: inspector
// visible, category, then stroke, text colour and background wells active. In category 0 an active
// stroke well keeps the colour from the text, but in category 1 the same well no longer counts.
// The text colour well never blocks, since selected text is what it colours.
TEST(JXInspectorRulesTest, PickedColourGoesToSelectedTextOnlyWhenNoOtherWellWantsIt)
{
    using Wells = JXInspectorRules::ColorWells;
    struct Row {
        const char *what;
        Wells wells;
        bool applies;
    } const rows[] = {
        {"inspector hidden, a well active", {false, 0, true, false, false}, true},
        {"properties, no well active", {true, 0, false, false, false}, true},
        {"properties, stroke well active", {true, 0, true, false, false}, false},
        {"text, text colour well active", {true, 2, false, true, false}, true},
        {"text, background well active", {true, 2, false, false, true}, false},
        {"text, no well active", {true, 2, false, false, false}, true},
        {"tools, properties well active", {true, 1, true, false, false}, true},
        {"forms, background well active", {true, 3, false, false, true}, true},
    };
    for (const Row &row : rows)
        EXPECT_EQ(JXInspectorRules::colorCanApplyToSelectedText(row.wells), row.applies) << row.what;
}

} // namespace
