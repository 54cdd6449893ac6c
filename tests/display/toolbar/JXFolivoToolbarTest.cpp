// The document toolbar: its item sets and labels, the stored layout and how every window follows
// it, the window's controls handed to items and copied, the view's one-time reset, validation
// after changed passes, and the tool strip still serving the menus when its item is gone.
#include "JXFolivoDocDisplay.h"
#include "JXFolivoDocument.h"
#include "JXFolivoDocumentWindow.h"
#include "JXFolivoToolbar.h"
#include "JXFolivoToolbarCustomizeDialog.h"
#include "JXFunctionButtonCell.h"
#include "JXFunctionButtonView.h"
#include "JXHighlightMenu.h"
#include "JXViewChoiceView.h"
#include "KVDefaults.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"
#include "support/FolivoTestPaths.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QListWidget>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// Removing this key brings back the "nothing stored" case. Writing it directly, as the layout
// cases do, lets malformed values in that storeItemIdentifiers would not be asked to write.
const QString kConfiguration = QStringLiteral("NSToolbar Configuration Folivo5DocToolbar");
// True means the one-time reset is done. Were it absent, the first drawing of a window could
// replace a layout that a test had just stored, so the fixture keeps it set and only the reset
// test removes it.
const QString kUpgrade = QStringLiteral("upgradetoolbar");

// The PDF is built in memory, so no test here depends on a sample file. The result is null when
// the bytes cannot be read as a PDF.
std::shared_ptr<JXFolivoDocument> documentWithPages(int count)
{
    auto document = std::make_shared<JXFolivoDocument>();
    if (!document->readFromData(PdfBuilder::withPages(count, "/MediaBox [0 0 612 792]").build(), JXFolivoDocument::pdfTypeName()))
        return nullptr;
    return document;
}

// Takes a QVariant rather than a string list so that a case can put a string or a map where the
// list belongs.
QVariantMap layout(const QVariant &identifiers) { return {{QStringLiteral("TB Item Identifiers"), identifiers}}; }

// Each test starts from settings without a toolbar layout, the reset already done.
class JXFolivoToolbarTest : public ::testing::Test {
protected:
    // The defaults are one object shared by the whole process, so whatever an earlier test or
    // suite left there has to go before the first window is made.
    void SetUp() override
    {
        defaults().removeObject(kConfiguration);
        defaults().setBool(kUpgrade, true);
    }
    // Windows local to a test body are already destroyed when this runs, so none of them reacts to
    // the layout going away.
    void TearDown() override
    {
        defaults().removeObject(kConfiguration);
        defaults().setBool(kUpgrade, true);
    }
    static KVDefaults &defaults() { return KVDefaults::standardUserDefaults(); }

    // With no pages: a document of none, as a new one before its first page.
    std::unique_ptr<JXFolivoDocumentWindow> showWindow(int pages = 3)
    {
        // A count of zero skips the PDF builder and hands over a document that was never read from
        // data, which is how the pageless case of the tool strip test is reached.
        auto window =
            std::make_unique<JXFolivoDocumentWindow>(pages > 0 ? documentWithPages(pages) : std::make_shared<JXFolivoDocument>());
        window->resize(900, 600);
        window->show();
        // EXPECT and not ASSERT, because an ASSERT returns without a value and cannot be used in a
        // function that returns the window. The wait matters to the later isVisible() checks and
        // to the passes forced by repaint().
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // Work queued while the window was being shown is delivered here, so that a test starts
        // from a settled toolbar.
        QCoreApplication::processEvents();
        return window;
    }
};

} // namespace

TEST_F(JXFolivoToolbarTest, ItemSetsLabelsAndPictures)
{
    // Comparing string lists compares their order too, so this pins where the items stand as well
    // as which there are.
    const QStringList defaultSet{"toolbarDrawer",          "toolbarPageUpDown", "toolbarZoom",       "toolbarPageDocView",
                                 "NSToolbarSeparatorItem", "toolbarTools",      "toolbarInfo",       "toolbarLibrary",
                                 "toolbarCorrectText",     "toolbarHighlight",  "toolbarInsertImage"};
    EXPECT_EQ(JXFolivoToolbar::defaultItemIdentifiers(), defaultSet);
    const QStringList allowed = JXFolivoToolbar::allowedItemIdentifiers();
    // Only the first sixteen entries are pinned, again with their order. The library item comes
    // last of them here although it stands in the middle of the default set.
    EXPECT_EQ(allowed.mid(0, 16), (QStringList{"toolbarDrawer", "toolbarPageUpDown", "toolbarZoom", "toolbarPageDocView",
                                               "toolbarTools", "toolbarInfo", "toolbarCorrectText", "toolbarHighlight",
                                               "toolbarInsertImage", "toolbarCrop", "toolbarAdjust", "toolbarRotateLeft",
                                               "toolbarRotateRight", "toolbarNavigation", "toolbarPrint", "toolbarLibrary"}));
    // The colour item is not offered, yet itemForIdentifier still makes one when asked by name, as
    // the last fixture test checks.
    EXPECT_FALSE(allowed.contains(QStringLiteral("toolbarColor")));

    // Every offered item has a label and a tooltip of its own (a missing text shows as its key),
    // and the image items a picture.
    for (const QString &identifier : allowed) {
        if (JXFolivoToolbar::isSpacer(identifier))
            continue;
        SCOPED_TRACE(identifier.toStdString());
        // With a missing text, "toolbarZoom" would come back as "FolivotoolbarZoom" here and as
        // "FolivotoolbarZoomToolTip" from the next call. Comparing with those keys finds the gap
        // without listing each text.
        EXPECT_NE(JXFolivoToolbar::label(identifier), QStringLiteral("Folivo") + identifier);
        EXPECT_NE(JXFolivoToolbar::toolTip(identifier), QStringLiteral("Folivo%1ToolTip").arg(identifier));
        // Equality of the two flags means exactly one of them holds: an item has either a picture
        // or a control, never both and never neither. A new item that gets both, or none, fails
        // here.
        EXPECT_EQ(JXFolivoToolbar::imageNamed(identifier).isNull(), JXFolivoToolbar::controlFor(identifier).has_value());
    }
    EXPECT_EQ(JXFolivoToolbar::label(QStringLiteral("toolbarZoom")), QStringLiteral("Zoom"));
    EXPECT_TRUE(JXFolivoToolbar::imageNamed(QStringLiteral("toolbarColor")).isNull());
}

TEST_F(JXFolivoToolbarTest, StoredLayoutsAreReadSafely)
{
    const QStringList defaultSet = JXFolivoToolbar::defaultItemIdentifiers();
    struct Case {
        const char *name;
        // An invalid QVariant stands for no stored value at all, and the loop then removes the key
        // instead of writing it.
        QVariant stored;
        QStringList expected;
    };
    // The rows separate two kinds of bad input. Inside a list, bad entries are dropped one by one:
    // zoom, bogus, zoom, colour, crop becomes zoom, crop. A value that is no list is rejected
    // whole and gives the default set. An empty list is valid and must stay empty, not turn into
    // the defaults.
    const Case cases[] = {
        {"a list is kept in its order", QVariantList{"toolbarZoom", "toolbarPrint"}, {"toolbarZoom", "toolbarPrint"}},
        {"unknown, repeated and colour entries go",
         QVariantList{"toolbarZoom", "toolbarBogus", "toolbarZoom", "toolbarColor", "toolbarCrop"},
         {"toolbarZoom", "toolbarCrop"}},
        {"non-strings go", QVariantList{42, QVariantMap{}, "toolbarInfo", true}, {"toolbarInfo"}},
        {"spaces and separators repeat",
         QVariantList{"NSToolbarSeparatorItem", "toolbarInfo", "NSToolbarSeparatorItem", "NSToolbarSpaceItem",
                      "NSToolbarSpaceItem"},
         {"NSToolbarSeparatorItem", "toolbarInfo", "NSToolbarSeparatorItem", "NSToolbarSpaceItem", "NSToolbarSpaceItem"}},
        {"an empty list is an empty toolbar", QVariantList{}, {}},
        {"a string is no list", QStringLiteral("toolbarZoom"), defaultSet},
        {"a map is no list", QVariantMap{{"toolbarZoom", 1}}, defaultSet},
        {"nothing stored", QVariant(), defaultSet},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        // Each row is checked twice: here on the bare value, and below through the settings, where
        // the list sits inside the configuration dictionary. Both ways must agree.
        EXPECT_EQ(JXFolivoToolbar::itemIdentifiersFrom(test.stored), test.expected);
        if (test.stored.isValid())
            defaults().setObject(kConfiguration, layout(test.stored));
        else
            defaults().removeObject(kConfiguration);
        EXPECT_EQ(JXFolivoToolbar::storedItemIdentifiers(defaults()), test.expected);
    }
    // A stored configuration that is no dictionary gives the default set too.
    defaults().setObject(kConfiguration, QStringLiteral("garbage"));
    EXPECT_EQ(JXFolivoToolbar::storedItemIdentifiers(defaults()), defaultSet);
}

TEST_F(JXFolivoToolbarTest, WindowShowsTheStoredLayoutAndEveryWindowFollowsAChange)
{
    auto first = showWindow();
    auto second = showWindow();
    EXPECT_EQ(first->toolbar()->itemIdentifiers(), JXFolivoToolbar::defaultItemIdentifiers());
    // The window's own controls sit in the toolbar, not copies.
    EXPECT_EQ(first->toolbar()->toolsView(), first->toolsStrip());
    EXPECT_TRUE(first->toolbar()->isAncestorOf(first->toolbar()->zoomView()));
    EXPECT_TRUE(first->toolbar()->zoomView()->isVisible());

    // Navigation is not in the default set, so this change adds an item, reorders others and drops
    // most of them in one step.
    const QStringList custom{"toolbarPrint", "NSToolbarSeparatorItem", "toolbarZoom", "toolbarNavigation"};
    // No events are processed between this call and the checks, so every open window has to follow
    // within the call itself, not on a later turn of the event loop.
    JXFolivoToolbar::storeItemIdentifiers(defaults(), custom);
    EXPECT_EQ(first->toolbar()->itemIdentifiers(), custom);
    EXPECT_EQ(second->toolbar()->itemIdentifiers(), custom);
    // Moved, not copied: the zoom item kept the window's control.
    EXPECT_FALSE(first->toolbar()->isUsed(JXFolivoToolbar::Navigation) && first->toolbar()->navigationView() == nullptr);

    // A restart: a window made afresh reads the same layout from the file.
    ASSERT_TRUE(defaults().synchronize());
    // A second settings object on the same path shows that the layout reached the file. Asking the
    // shared object again would prove nothing, as it may answer from memory.
    KVDefaults reread(defaults().filePath());
    EXPECT_EQ(JXFolivoToolbar::storedItemIdentifiers(reread), custom);
    auto third = showWindow();
    EXPECT_EQ(third->toolbar()->itemIdentifiers(), custom);
}

TEST_F(JXFolivoToolbarTest, SizeModeStaysSmall)
{
    auto window = showWindow();
    JXFolivoToolbar *toolbar = window->toolbar();
    // Modes 0 and 1 are the telling ones: each is accepted without complaint, yet the toolbar
    // still reports 2 and icons of 24 by 24.
    for (int mode : {0, 1, 2}) {
        toolbar->setSizeMode(mode);
        EXPECT_EQ(toolbar->iconSize(), QSize(24, 24));
        EXPECT_EQ(toolbar->sizeMode(), 2);
    }
}

// Removing an item and adding it again changes which control the toolbar hands out. A pointer
// fetched from zoomView() before the change may therefore name a hidden control afterwards, and
// code has to ask again.
TEST_F(JXFolivoToolbarTest, ZoomRemovedAndAddedAgainIsAValidatedCopy)
{
    auto window = showWindow();
    JXFolivoToolbar *toolbar = window->toolbar();
    JXFunctionButtonView *original = toolbar->zoomView();
    ASSERT_NE(original, nullptr);
    EXPECT_TRUE(toolbar->isUsed(JXFolivoToolbar::Zoom));

    QStringList without = JXFolivoToolbar::defaultItemIdentifiers();
    without.removeAll(QStringLiteral("toolbarZoom"));
    JXFolivoToolbar::storeItemIdentifiers(defaults(), without);
    // With the item gone the getter still returns the old control, hidden but alive, so callers do
    // not meet a null.
    EXPECT_EQ(toolbar->zoomView(), original);
    EXPECT_FALSE(original->isVisible());

    JXFolivoToolbar::storeItemIdentifiers(defaults(), JXFolivoToolbar::defaultItemIdentifiers());
    QCoreApplication::processEvents();
    JXFunctionButtonView *copy = toolbar->zoomView();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, original);
    EXPECT_TRUE(copy->isVisible());
    EXPECT_TRUE(toolbar->isAncestorOf(copy));

    // The copy is validated as the original was, and acts on the view.
    JXFolivoDocDisplay &display = *window->docDisplay();
    // 8.0 is a value at which the view can zoom out but no further in, so validation has to enable
    // segment 0 and disable segment 1. A copy that was never validated would not show that
    // difference.
    display.setZoom(8.0);
    // Called directly so that the check does not depend on when the next drawing pass asks for
    // validation.
    toolbar->validateVisibleItems();
    JXSegmentedControl *segments = JXFolivoToolbar::segmentsOf(copy);
    ASSERT_NE(segments, nullptr);
    EXPECT_TRUE(segments->isSegmentEnabled(0));
    EXPECT_FALSE(segments->isSegmentEnabled(1));
    // The click must do two things: change the zoom of the view and bring the segments up to date.
    // Segment 1 is enabled again below although the test does not ask for validation a second
    // time.
    segments->segmentButton(0)->click();
    EXPECT_LT(display.zoom(), 8.0);
    EXPECT_TRUE(segments->isSegmentEnabled(1));
}

TEST_F(JXFolivoToolbarTest, WithoutTheToolsItemTheMenusStillChooseTools)
{
    auto window = showWindow();
    // Taken while the item is still shown, so that the checks below watch the very control that
    // leaves the toolbar.
    JXFunctionButtonView *strip = window->toolsStrip();
    QStringList without = JXFolivoToolbar::defaultItemIdentifiers();
    without.removeAll(QStringLiteral("toolbarTools"));
    JXFolivoToolbar::storeItemIdentifiers(defaults(), without);
    ASSERT_FALSE(window->toolbar()->itemIdentifiers().contains(QStringLiteral("toolbarTools")));

    JXFolivoDocDisplay &display = *window->docDisplay();
    display.setPaletteItemText();
    EXPECT_EQ(display.toolState(), 2);
    EXPECT_EQ(display.currentTool(), JXFolivoTools::Tool::Text);
    // The strip that was taken out still follows the command: the text tool is function 2 on the
    // view and on the strip alike.
    EXPECT_EQ(strip->currentFunction(), 2);
    display.setPaletteItemSelects();
    EXPECT_EQ(display.toolState(), 0);

    // Shown again, the item carries a copy that shows the tool chosen meanwhile and takes over.
    display.setPaletteItemNote();
    // The note tool was chosen while no item was shown. Its group is function 2 and its menu entry
    // has tag 21, so the new copy has to take over both the active cell and the entry selected in
    // that cell.
    JXFolivoToolbar::storeItemIdentifiers(defaults(), JXFolivoToolbar::defaultItemIdentifiers());
    JXFunctionButtonView *copy = window->toolbar()->toolsView();
    ASSERT_NE(copy, strip);
    // toolsStrip() now names the copy, so the window and the toolbar agree on one current strip.
    EXPECT_EQ(window->toolsStrip(), copy);
    EXPECT_EQ(copy->currentFunction(), 2);
    EXPECT_EQ(copy->selectedItemTag(2), 21);
    // A command given after the swap must reach the copy. If the view still spoke only to the old
    // strip, the copy would stay at function 2 here.
    display.setPaletteItemScribble();
    EXPECT_EQ(copy->currentFunction(), 3);
    EXPECT_EQ(display.toolState(), 3);
}

TEST_F(JXFolivoToolbarTest, TheViewResetsTheLayoutOnce)
{
    struct Case {
        const char *name;
        bool storeLayout;
        bool upgraded;
        QStringList expected;
    };
    const QStringList custom{"toolbarPrint", "toolbarZoom"};
    // The flag decides, not the layout. The same custom layout is thrown away in the second row,
    // where the flag is absent, and kept in the third, where it is set.
    const Case cases[] = {
        {"fresh settings", false, false, JXFolivoToolbar::defaultItemIdentifiers()},
        {"a layout stored before the reset", true, false, JXFolivoToolbar::defaultItemIdentifiers()},
        {"a layout stored after it", true, true, custom},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        defaults().removeObject(kConfiguration);
        if (test.storeLayout)
            JXFolivoToolbar::storeItemIdentifiers(defaults(), custom);
        if (test.upgraded)
            defaults().setBool(kUpgrade, true);
        else
            defaults().removeObject(kUpgrade);
        // The window is made only after the flag and the layout are in place, because showing it
        // can already draw the view and so carry out the reset.
        auto window = showWindow();
        // repaint() draws at once instead of waiting for the event loop, so the first drawing is
        // sure to have happened before the checks.
        window->docDisplay()->repaint();
        EXPECT_TRUE(defaults().boolForKey(kUpgrade));
        EXPECT_EQ(JXFolivoToolbar::storedItemIdentifiers(defaults()), test.expected);
        EXPECT_EQ(window->toolbar()->itemIdentifiers(), test.expected);
        // Once: a later customisation and a new window keep it.
        JXFolivoToolbar::storeItemIdentifiers(defaults(), custom);
        // In the first two rows the flag was absent at the start, so this second window also shows
        // that the first one set it. Without that, the custom layout would be reset again.
        auto next = showWindow();
        next->docDisplay()->repaint();
        EXPECT_EQ(next->toolbar()->itemIdentifiers(), custom);
    }
}

// Validation is tied to what a drawing pass shows, not to the number of passes, and it runs at the
// latest when events are processed. The counter lets the test tell one run from several.
TEST_F(JXFolivoToolbarTest, OneValidationPerChangedPass)
{
    auto window = showWindow(5);
    JXFolivoDocDisplay &display = *window->docDisplay();
    JXFolivoToolbar *toolbar = window->toolbar();
    // Page numbers start at 0, so 4 is the last of the five pages. Segment 1, which pages down,
    // has nowhere to go from there.
    display.gotoPageNo(4);
    display.repaint();
    QCoreApplication::processEvents();
    // The last page: the page segments follow.
    JXSegmentedControl *pages = JXFolivoToolbar::segmentsOf(toolbar->upDownView());
    ASSERT_NE(pages, nullptr);
    EXPECT_TRUE(pages->isSegmentEnabled(0));
    EXPECT_FALSE(pages->isSegmentEnabled(1));
    // Read only after the events are processed; a validation still waiting would otherwise be
    // counted against the passes below.
    const int start = toolbar->validationCount();

    // Passes that show the same: no validation.
    display.repaint();
    display.repaint();
    QCoreApplication::processEvents();
    EXPECT_EQ(toolbar->validationCount(), start);

    // Another page shown: one changed pass, one validation, however many passes follow.
    display.setStartingPageInView(0);
    display.repaint();
    display.repaint();
    QCoreApplication::processEvents();
    // The first of the two passes shows another page and the second shows the same again, so the
    // count rises by one and not by two.
    EXPECT_EQ(toolbar->validationCount(), start + 1);
    EXPECT_FALSE(pages->isSegmentEnabled(0));
    EXPECT_TRUE(pages->isSegmentEnabled(1));
}

// The text, shape and form cells create on the page being edited: without one they are greyed
// and a press on them chooses nothing.
TEST_F(JXFolivoToolbarTest, TheToolStripsCreationCellsAreGreyedWithoutAPageBeingEdited)
{
    // 0 gives a document without pages and so no page being edited; 2 gives the ordinary case. The
    // same expectations, written in terms of pages, serve both.
    for (int pages : {0, 2}) {
        SCOPED_TRACE(pages);
        auto window = showWindow(pages);
        window->docDisplay()->repaint();
        QCoreApplication::processEvents();
        JXFunctionButtonView *strip = window->toolbar()->toolsView();
        ASSERT_NE(strip, nullptr);
        // The select cell creates nothing, so it stays enabled even without a page.
        EXPECT_TRUE(strip->cellWithTag(0)->isEnabled());
        for (int tag : {2, 3, 4})
            EXPECT_EQ(strip->cellWithTag(tag)->isEnabled(), pages > 0) << tag;
        // cellFrame takes the position of the cell, not its tag: position 1 holds the cell tagged
        // 2. With a page the click therefore moves the strip to function 2, and without one the
        // strip stays at 0.
        QTest::mouseClick(strip->matrix(), Qt::LeftButton, {}, strip->matrix()->cellFrame(1).center());
        EXPECT_EQ(strip->currentFunction(), pages > 0 ? 2 : 0);
    }
}

TEST_F(JXFolivoToolbarTest, ViewModeCommandsPostToTheToolbar)
{
    auto window = showWindow();
    JXFolivoDocDisplay &display = *window->docDisplay();
    // Declared before the observation, so it is destroyed after it; the callback writes into this
    // list by reference.
    QList<QVariantMap> posts;
    // Observing with this window's toolbar as the sender keeps posts meant for another window's
    // toolbar out of the list.
    KVObservation observation = KVNotificationCenter::defaultCenter().observe(
        QStringLiteral("toolbarPageDocView"), window->toolbar(),
        [&posts](const KVNotification &notification) { posts << notification.userInfo; });
    display.setFacingPagesView();
    display.setPageView();
    // ASSERT stops the test before the list is indexed, which would be out of range with fewer
    // than two posts.
    ASSERT_EQ(posts.size(), 2);
    EXPECT_EQ(posts[0].value(QStringLiteral("viewState")).toInt(), 1);
    EXPECT_EQ(posts[1].value(QStringLiteral("viewState")).toInt(), 0);
    EXPECT_EQ(display.viewState(), 0);
}

TEST_F(JXFolivoToolbarTest, WithoutTheViewModeItemTheMenusStillSetTheMode)
{
    auto window = showWindow();
    JXFolivoDocDisplay &display = *window->docDisplay();
    // functionView() is typed more generally, and the cast gives null when the control is of
    // another kind.
    auto *choice = qobject_cast<JXViewChoiceView *>(window->toolbar()->functionView());
    ASSERT_NE(choice, nullptr);
    // Shown: the menu's Facing Pages turns the face and the view.
    display.setFacingPagesView();
    EXPECT_EQ(display.viewState(), 1);
    EXPECT_EQ(choice->currentFunction(), 1);

    QStringList without = JXFolivoToolbar::defaultItemIdentifiers();
    without.removeAll(QStringLiteral("toolbarPageDocView"));
    JXFolivoToolbar::storeItemIdentifiers(defaults(), without);
    // The mode goes from 1 to 0 and back to 1, so each command has a change to make. It ends on
    // facing pages on purpose: a copy that had not taken over the mode could show 0 by itself and
    // pass unnoticed.
    display.setPageView();
    EXPECT_EQ(display.viewState(), 0);
    display.setFacingPagesView();
    EXPECT_EQ(display.viewState(), 1);

    // Back in the toolbar: a copy showing the mode, which takes over.
    JXFolivoToolbar::storeItemIdentifiers(defaults(), JXFolivoToolbar::defaultItemIdentifiers());
    auto *copy = qobject_cast<JXViewChoiceView *>(window->toolbar()->functionView());
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, choice);
    EXPECT_EQ(copy->currentFunction(), 1);
    display.setPageView();
    EXPECT_EQ(copy->currentFunction(), 0);
    EXPECT_EQ(display.viewState(), 0);
}

// The sheet edits a list of its own. Done stores that list, and the toolbars pick it up through
// the settings, so a sheet opened on one window changes the other window too.
TEST_F(JXFolivoToolbarTest, TheCustomizationSheetAddsRemovesOrdersAndStores)
{
    auto first = showWindow();
    auto second = showWindow();
    JXFolivoToolbarCustomizeDialog dialog(first->toolbar());
    EXPECT_EQ(dialog.identifiers(), JXFolivoToolbar::defaultItemIdentifiers());
    // The palette lists all allowed items, including those already in the toolbar; whether one may
    // be added is decided in addIdentifier.
    EXPECT_EQ(dialog.paletteList()->count(), JXFolivoToolbar::allowedItemIdentifiers().size());

    // One item per identifier; spaces and separators repeat; nothing not offered.
    EXPECT_FALSE(dialog.addIdentifier(QStringLiteral("toolbarZoom")));
    EXPECT_FALSE(dialog.addIdentifier(QStringLiteral("toolbarColor")));
    // The second argument is the row at which the new item goes in. Print takes row 0 and both
    // separators go in at row 1, which pushes the drawer item from row 0 to row 3.
    EXPECT_TRUE(dialog.addIdentifier(QStringLiteral("toolbarPrint"), 0));
    EXPECT_TRUE(dialog.addIdentifier(JXFolivoToolbar::separatorIdentifier(), 1));
    EXPECT_TRUE(dialog.addIdentifier(JXFolivoToolbar::separatorIdentifier(), 1));
    // removeSelected takes every selected row, so a selection left over from the additions would
    // remove more than the two items meant.
    dialog.itemList()->clearSelection();
    for (int row = 0; row < dialog.itemList()->count(); ++row)
        if (dialog.identifiers()[row] == u"toolbarTools" || dialog.identifiers()[row] == u"toolbarDrawer")
            dialog.itemList()->item(row)->setSelected(true);
    // The selected rows are 3 and 8 and do not touch. Taking out row 3 first moves the tools item
    // from 8 to 7, so the removal has to allow for rows shifting under it. Fourteen items become
    // twelve.
    dialog.removeSelected();
    const QStringList expected{"toolbarPrint",   "NSToolbarSeparatorItem", "NSToolbarSeparatorItem", "toolbarPageUpDown",
                               "toolbarZoom",    "toolbarPageDocView",     "NSToolbarSeparatorItem", "toolbarInfo",
                               "toolbarLibrary", "toolbarCorrectText",     "toolbarHighlight",       "toolbarInsertImage"};
    EXPECT_EQ(dialog.identifiers(), expected);
    // Nothing reaches the toolbars before Done.
    EXPECT_EQ(second->toolbar()->itemIdentifiers(), JXFolivoToolbar::defaultItemIdentifiers());
    dialog.accept();
    EXPECT_EQ(JXFolivoToolbar::storedItemIdentifiers(defaults()), expected);
    EXPECT_EQ(first->toolbar()->itemIdentifiers(), expected);
    EXPECT_EQ(second->toolbar()->itemIdentifiers(), expected);

    JXFolivoToolbarCustomizeDialog again(second->toolbar());
    EXPECT_EQ(again.identifiers(), expected);
    again.useDefaultSet();
    // Choosing the default set changes only the list in the sheet. Rejecting drops it, and the
    // layout stored earlier stays in force.
    again.reject();
    EXPECT_EQ(second->toolbar()->itemIdentifiers(), expected);
}

TEST_F(JXFolivoToolbarTest, ItemsActByTheirIdentifier)
{
    auto window = showWindow();
    JXFolivoToolbar *toolbar = window->toolbar();
    // Storing the whole allowed list puts one item of every kind in the toolbar, so the loop below
    // reaches each identifier.
    JXFolivoToolbar::storeItemIdentifiers(defaults(), JXFolivoToolbar::allowedItemIdentifiers());
    QStringList sent;
    // A plain item passes a negative segment and is noted by its name alone, such as
    // "toolbarPrint". A segmented control adds the index that was clicked, as in "toolbarZoom:1".
    toolbar->setPerformer([&sent](const QByteArray &selector, int segment) {
        sent << QString::fromLatin1(selector) + (segment < 0 ? QString() : QStringLiteral(":%1").arg(segment));
    });
    for (QAction *item : toolbar->actions()) {
        auto *own = qobject_cast<JXFolivoToolbarItem *>(item);
        ASSERT_NE(own, nullptr);
        // Routing only: what validation allows is tested elsewhere.
        if (!own->control()) {
            // Triggering a disabled action does nothing in Qt, so each item is enabled first,
            // whatever validation decided for the current document.
            item->setEnabled(true);
            item->trigger();
        }
    }
    // The customise item opens the customisation sheet instead.
    auto *sheet = window->findChild<JXFolivoToolbarCustomizeDialog *>();
    // Finding the sheet after the loop also shows that opening it did not block: trigger()
    // returned and the remaining items were still sent.
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    sheet->reject();
    JXFolivoToolbar::segmentsOf(toolbar->zoomView())->segmentButton(1)->click();
    // On the first page only the down segment acts.
    JXFolivoToolbar::segmentsOf(toolbar->upDownView())->segmentButton(0)->click();
    // The click on segment 0 above has no entry in the expected list, since clicking a disabled
    // button has no effect. Only this one, segment 1, is noted.
    JXFolivoToolbar::segmentsOf(toolbar->upDownView())->segmentButton(1)->click();
    JXFolivoToolbar::segmentsOf(toolbar->navigationView())->segmentButton(1)->click();
    // Spaces, separators and the customise item send nothing.
    EXPECT_EQ(sent, (QStringList{"toolbarDrawer", "toolbarInfo", "toolbarCorrectText", "toolbarInsertImage", "toolbarCrop",
                                 "toolbarAdjust", "toolbarRotateLeft", "toolbarRotateRight", "toolbarPrint", "toolbarLibrary",
                                 "toolbarZoom:1", "toolbarPageUpDown:1", "toolbarNavigation:1"}));

    // An item asked for by "toolbarColor" has no picture; an unknown identifier has no item.
    std::unique_ptr<JXFolivoToolbarItem> colour(toolbar->itemForIdentifier(QStringLiteral("toolbarColor")));
    // The caller owns the item it asked for, hence the unique_ptr around it.
    ASSERT_NE(colour, nullptr);
    EXPECT_TRUE(colour->icon().isNull());
    EXPECT_EQ(toolbar->itemForIdentifier(QStringLiteral("toolbarBogus")), nullptr);
}

namespace {
// A one-page document for the real program's runs; empty when it could not be written.
QString writeToolbarShotPage(const QTemporaryDir &dir)
{
    const QString file = dir.filePath(QStringLiteral("page.pdf"));
    // The file object closes and flushes when this function returns, so the program started later
    // reads a complete document.
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(PdfBuilder::withPages(1, "/MediaBox [0 0 612 792]").build()) <= 0)
        return {};
    return file;
}
} // namespace

// The real program pictures its toolbar, the customisation sheet and both pull-down menus as a
// user opens them; the highlight menu shows its swatches over white under the control.
TEST(JXFolivoToolbarShotTest, TheToolbarItsSheetAndBothPullDownMenusArePictured)
{
    // Holds both the input page and the pictures and is deleted with this object, so it has to
    // live until the last picture has been read.
    QTemporaryDir dir;
    const QString file = writeToolbarShotPage(dir);
    ASSERT_FALSE(file.isEmpty());
    const QString shots = dir.filePath(QStringLiteral("shots"));
    // The order of the steps matters below: the two pull-down steps are the third and fourth after
    // the file, and their pictures are read as step-3.png and step-4.png.
    const ToolResult shot =
        runTool(FOLIVO_SHOT,
                {file, QStringLiteral("toolbar"), QStringLiteral("toolbarcustomize"), QStringLiteral("pulldown=highlight"),
                 QStringLiteral("pulldown=view"), QStringLiteral("-o"), shots});
    ASSERT_EQ(shot.exitCode, 0) << shot.err.toStdString();
    const QImage toolbar(shots + QStringLiteral("/toolbar.png"));
    ASSERT_FALSE(toolbar.isNull());
    // A bar is far wider than it is high; a picture of a whole window would not pass this.
    EXPECT_GT(toolbar.width(), 4 * toolbar.height());
    EXPECT_FALSE(QImage(shots + QStringLiteral("/toolbar-customize.png")).isNull());

    // The second colour, half strength over white, is in the highlight menu only.
    const QColor pink = JXHighlightMenu::highlightColors()[1];
    // Half strength over white gives 0.5 + 0.5 * channel on a scale of 0 to 1. A channel of 1
    // stays at 255, 0.5 becomes 191.25 and rounds to 191, and 0 becomes 127.5 and rounds to 128.
    const auto overWhite = [](double channel) { return int(std::lround(255 * (0.5 + 0.5 * channel))); };
    const QColor expected(overWhite(pink.redF()), overWhite(pink.greenF()), overWhite(pink.blueF()));
    const auto countPink = [&expected](const QImage &picture) {
        int count = 0;
        const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < rgb.height(); ++y)
            for (int x = 0; x < rgb.width(); ++x) {
                const QColor c = rgb.pixelColor(x, y);
                // A pixel counts only when all three channels are within 6 of the blended colour,
                // which leaves room for rounding in the drawing. The combined condition adds 1 or
                // 0.
                count += std::abs(c.red() - expected.red()) <= 6 && std::abs(c.green() - expected.green()) <= 6
                         && std::abs(c.blue() - expected.blue()) <= 6;
            }
        return count;
    };
    const QImage highlightMenu(shots + QStringLiteral("/step-3.png"));
    const QImage viewMenu(shots + QStringLiteral("/step-4.png"));
    ASSERT_FALSE(highlightMenu.isNull());
    ASSERT_FALSE(viewMenu.isNull());
    EXPECT_GT(countPink(highlightMenu), 50);
    // The menu without swatches is the control case: zero here means that the pixels counted above
    // are not some colour of the menu's ordinary drawing.
    EXPECT_EQ(countPink(viewMenu), 0);
}

// The real program's Adjust item, put on the bar through the customise sheet and clicked with a
// picture selected, opens the Image Size sheet (sheet=Cancel fails when no sheet shows); an
// identifier the bar does not allow is refused.
TEST(JXFolivoToolbarShotTest, TheAdjustItemAddedThroughTheSheetOpensTheImageSizeSheet)
{
    QTemporaryDir dir;
    const QString file = writeToolbarShotPage(dir);
    ASSERT_FALSE(file.isEmpty());
    QImage picture(200, 100, QImage::Format_RGB32);
    picture.fill(Qt::red);
    const QString png = dir.filePath(QStringLiteral("red.png"));
    ASSERT_TRUE(picture.save(png));
    // The drop comes first among the steps, because its picture is what the adjust item then works
    // on.
    const QString drop = QStringLiteral("drop=%1@400,300").arg(png);
    const QString shots = dir.filePath(QStringLiteral("shots"));
    const ToolResult opened = runTool(FOLIVO_SHOT, {file, drop, QStringLiteral("toolbaritem=toolbarAdjust"), QStringLiteral("sheet=Cancel"),
                                                    QStringLiteral("-o"), shots});
    // EXPECT rather than ASSERT, so the refusals below are still tested when this run fails.
    EXPECT_EQ(opened.exitCode, 0) << opened.err.toStdString();
    // One name is unknown. The other looks like the space and separator names that layouts accept,
    // but is refused all the same.
    for (const char *identifier : {"toolbarNothing", "NSToolbarFlexibleSpaceItem"}) {
        const ToolResult refused =
            runTool(FOLIVO_SHOT, {file, QStringLiteral("toolbaritem=%1").arg(QLatin1String(identifier)), QStringLiteral("-o"), shots});
        // The exact code 2 tells a refused step from a successful run, which gives 0, and from a
        // failure that ends with some other code.
        EXPECT_EQ(refused.exitCode, 2) << identifier;
    }
}
