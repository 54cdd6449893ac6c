// The highlight menu, its swatches, the toolbar's highlight and view-mode controls and the
// pull-down button under them: swatch pixels and the colours they stand for, the menu's items and
// keys, the custom colour following the settings into menu, item and face, the button's split at
// 28 pixels, and the view-mode control answering the view's posts.
#include "JXFunctionButtonCell.h"
#include "JXFunctionButtonView.h"
#include "JXHighlightChoiceView.h"
#include "JXHighlightMenu.h"
#include "JXPopUpButton.h"
#include "JXViewChoiceView.h"
#include "KVDefaults.h"
#include "KVFolivoPreferences.h"
#include "KVLocalizedStrings.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// Half alpha makes the blend easy to check. Over white, red is (207 + 255) / 2 = 231, green stays
// 255 at any alpha, and blue is 255 / 2, rounded to 128.
const QColor kGreen = QColor::fromRgbF(207.0f / 255.0f, 1.0f, 0.0f, 0.5f);

// Components run from 0 to 1 with alpha last, the order the tests later pass to QColor::fromRgbF.
// Writing the setting is the only step taken here, so a menu or control that changes afterwards
// did so by watching the settings.
void setCustomColor(double r, double g, double b, double a)
{
    KVDefaults::standardUserDefaults().setObject(JXFolivoPrefsCustomHighlightColor, QVariantList{r, g, b, a});
}

// The ratio of 1.0 keeps one image pixel per swatch point on high-density screens too, so the
// fixed pixel coordinates used by the callers stay valid.
QImage pixelsOf(const QIcon &icon) { return icon.pixmap(JXHighlightMenu::kSwatchSize, 1.0).toImage(); }

// A colour item's swatch shows `color` in its middle, over white.
bool showsColor(const QIcon &icon, const QColor &color)
{
    // Column 8, row 6 lies inside the black frame whether its bottom edge is at row 13 or, for a
    // swatch drawn with an offset, at row 11.
    const QColor middle = pixelsOf(icon).pixelColor(8, 6);
    // Source-over blending on white, c * a + (1 - a), scaled to 255. For blue at alpha 0.5, red
    // and green come to 127.5, rounded to 128, and blue to 255. The comparison allows 1 either way
    // because painting may round differently.
    auto over = [&color](double c) { return int(std::lround(255 * (c * color.alphaF() + (1 - color.alphaF())))); };
    return std::abs(middle.red() - over(color.redF())) <= 1 && std::abs(middle.green() - over(color.greenF())) <= 1
           && std::abs(middle.blue() - over(color.blueF())) <= 1;
}

// An action without data yields an invalid QVariant, which toInt() reads as 0. Untagged items and
// separators therefore both appear as 0, and the position in the list has to tell them apart.
std::vector<int> tagsOf(const QMenu *menu)
{
    std::vector<int> tags;
    for (QAction *item : menu->actions())
        tags.push_back(item->data().toInt());
    return tags;
}

// The custom colour lives in the shared defaults, not in the fixture. It is removed before each
// test, so a value left behind cannot leak in, and again afterwards, so none is passed on.
class JXHighlightControlsTest : public testing::Test {
protected:
    void SetUp() override { KVDefaults::standardUserDefaults().removeObject(JXFolivoPrefsCustomHighlightColor); }
    void TearDown() override { KVDefaults::standardUserDefaults().removeObject(JXFolivoPrefsCustomHighlightColor); }
};

} // namespace

TEST_F(JXHighlightControlsTest, ASwatchIsTheColourOverWhiteInABlackFrameAndAnOffsetUpLeavesTheBottomRowsEmpty)
{
    struct Case {
        QPoint offset;
        int frameBottom; // the row of the frame's bottom edge
    };
    // The bottom edge sits at row 14 - 1 - offset: 13 without an offset and 11 with an offset of
    // 2. The top edge is expected at row 0 in both cases, so the offset shortens the frame and
    // does not shift it.
    for (const Case &c : {Case{{0, 0}, 13}, Case{{0, 2}, 11}}) {
        SCOPED_TRACE(c.offset.y());
        const QImage image = JXHighlightMenu::imageWithColorSwatch(kGreen, {16, 14}, c.offset).toImage();
        ASSERT_EQ(image.size(), QSize(16, 14));
        // Inside: 207/255 green-yellow at half strength over white.
        const QRgb inside = image.pixel(8, 5);
        // The colour has alpha 0.5 but the pixel must be opaque, which shows that the white is
        // painted into the swatch and not left to whatever is behind it.
        EXPECT_EQ(qAlpha(inside), 255);
        EXPECT_NEAR(qRed(inside), 231, 1);
        EXPECT_EQ(qGreen(inside), 255);
        EXPECT_NEAR(qBlue(inside), 128, 1);
        // The four corners and a point on each side stand for the whole frame.
        for (QPoint frame : {QPoint(0, 0), QPoint(15, 0), QPoint(0, c.frameBottom), QPoint(15, c.frameBottom), QPoint(8, 0),
                             QPoint(8, c.frameBottom), QPoint(0, 5), QPoint(15, 5)})
            EXPECT_EQ(image.pixel(frame), qRgb(0, 0, 0)) << frame.x() << "," << frame.y();
        // With no offset this starts at row 14 and checks nothing. With an offset of 2 it covers
        // rows 12 and 13, which must be fully transparent.
        for (int y = c.frameBottom + 1; y < 14; ++y)
            for (int x = 0; x < 16; ++x)
                EXPECT_EQ(qAlpha(image.pixel(x, y)), 0) << x << "," << y;
    }
}

TEST_F(JXHighlightControlsTest, OnlyASwatchItselfOrAnIconOfItAskedAtItsSizeOrLargerNamesAColour)
{
    const QPixmap swatch = JXHighlightMenu::imageWithColorSwatch(kGreen, {16, 14}, {0, 2});
    // An icon made from a pixmap hands that same pixmap back when asked at its own size, which is
    // how the colour can still be found through the icon.
    const QIcon icon(swatch);
    EXPECT_EQ(JXHighlightMenu::colorForImage(swatch), kGreen);
    EXPECT_EQ(JXHighlightMenu::colorForImage(icon), kGreen);
    // QIcon does not enlarge a pixmap, so asking for 32 by 28 still returns the 16 by 14 original.
    // Asking for a smaller size makes a new, scaled pixmap, which names no colour.
    EXPECT_EQ(JXHighlightMenu::colorForImage(icon, {32, 28}), kGreen);
    // Anything else is a picture of no colour: one of the markings.
    EXPECT_FALSE(JXHighlightMenu::colorForImage(icon, {8, 7}).isValid());
    EXPECT_FALSE(JXHighlightMenu::colorForImage(swatch.scaled(8, 7)).isValid());
    // The copy has the same pixels but a cache key of its own. It is not recognised, so the lookup
    // goes by the pixmap's identity and not by what it looks like.
    EXPECT_FALSE(JXHighlightMenu::colorForImage(swatch.copy()).isValid());
    EXPECT_FALSE(JXHighlightMenu::colorForImage(JXHighlightMenu::highlightOthersImages()[0]).isValid());
    EXPECT_FALSE(JXHighlightMenu::colorForImage(QIcon()).isValid());
    // Two swatches of the same colour are told apart but both known.
    const QPixmap again = JXHighlightMenu::imageWithColorSwatch(kGreen, {16, 14});
    EXPECT_NE(again.cacheKey(), swatch.cacheKey());
    EXPECT_EQ(JXHighlightMenu::colorForImage(again), kGreen);
}

TEST_F(JXHighlightControlsTest, TheMenuPutsColoursCustomAndMarkingsAheadOfItsOwnItemsWithCtrlAltShiftKeys)
{
    setCustomColor(0.2, 0.4, 0.6, 0.5);
    // The menu's own items are added before awakeFromNib(), which puts the generated items ahead
    // of them and adds the modifiers to the item tagged 77. The custom colour is stored earlier
    // still, so the first custom swatch already shows it.
    JXHighlightMenu menu(QStringLiteral("Highlight"));
    QAction *own = menu.addAction(QStringLiteral("Remove Highlight"));
    own->setData(JXHighlightMenu::kKeyModifiersTag);
    own->setShortcut(QKeySequence(Qt::Key_0));
    QAction *other = menu.addAction(QStringLiteral("Other"));
    other->setData(78);
    other->setShortcut(QKeySequence(Qt::Key_9));
    std::vector<QAction *> handled;
    menu.setItemHandler([&handled](QAction *item) { handled.push_back(item); });
    menu.awakeFromNib();

    EXPECT_EQ(JXHighlightMenu::highlightMenu(), &menu);
    const QList<QAction *> items = menu.actions();
    // Four colours, the custom colour, a separator, three markings and the two items added above
    // make 11.
    ASSERT_EQ(items.size(), 11);
    EXPECT_EQ(tagsOf(&menu), (std::vector<int>{0, 0, 0, 0, 0, 0, 5000, 5001, 5002, 77, 78}));
    EXPECT_TRUE(items[5]->isSeparator());
    const std::vector<QColor> &colors = JXHighlightMenu::highlightColors();
    for (int i = 0; i < 8; ++i) {
        // Steps over the separator at index 5: i = 4 is the custom colour at index 4, and i = 5 is
        // the first marking at index 6. The keys run on without a gap, so index 8 has the key 8.
        const int at = i < 5 ? i : i + 1;
        SCOPED_TRACE(at);
        EXPECT_EQ(items[at]->shortcut(), QKeySequence(QKeyCombination(Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier,
                                                                      Qt::Key(Qt::Key_1 + i))));
        EXPECT_EQ(items[at]->property("selector").toByteArray(), QByteArray("setHighlightColor"));
        if (i < 4) {
            EXPECT_EQ(JXHighlightMenu::colorForImage(items[at]->icon()), colors[size_t(i)]);
            EXPECT_TRUE(items[at]->text().isEmpty());
        }
    }
    EXPECT_EQ(menu.customItem(), items[4]);
    EXPECT_EQ(items[4]->text(), KVLocalizedString(QStringLiteral("HighlightCustom")));
    EXPECT_EQ(JXHighlightMenu::colorForImage(items[4]->icon()), QColor::fromRgbF(0.2, 0.4, 0.6, 0.5));
    EXPECT_EQ(items[6]->text(), KVLocalizedString(QStringLiteral("UnderlineHighlight")));
    EXPECT_FALSE(JXHighlightMenu::colorForImage(items[6]->icon()).isValid());
    // The item tagged 77 takes the modifiers on its own key; the others keep theirs.
    EXPECT_EQ(own->shortcut(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_0));
    EXPECT_EQ(other->shortcut(), QKeySequence(Qt::Key_9));

    items[7]->trigger();
    own->trigger();
    // Both actions were triggered, but only the generated one may reach the handler. The size is
    // asserted first because handled[0] is read next.
    ASSERT_EQ(handled.size(), 1u) << "the menu routes the items it made, not the ones it was given";
    EXPECT_EQ(handled[0], items[7]);
    // What the document view is told of an item: strike-out by its tag, a colour by its swatch.
    const auto strike = JXHighlightMenu::senderForItem(items[7]);
    EXPECT_EQ(strike.tag, 5001);
    EXPECT_FALSE(strike.imageColor.isValid());
    EXPECT_EQ(strike.menuTitle, QStringLiteral("Highlight"));
    // This item belongs to the shared menu and not to a toolbar control, so there is no face to
    // update and the callback is empty.
    EXPECT_FALSE(strike.lastPerformedFrom);
    EXPECT_EQ(JXHighlightMenu::senderForItem(items[1]).imageColor, colors[1]);
}

TEST_F(JXHighlightControlsTest, TheControlCopiesTheMenuTaggedByPlaceKeepingTheMarkingsTagsAndStandingForItself)
{
    JXHighlightMenu menu(QStringLiteral("Highlight"));
    menu.addAction(QStringLiteral("Remove Highlight"))->setData(JXHighlightMenu::kKeyModifiersTag);
    menu.awakeFromNib();
    JXHighlightChoiceView control;

    // Tags are places counted from 1, with the separator taking 6. The markings fill places 7 to 9
    // but keep 5000 to 5002, so the item after them gets 10 in place of its former 77.
    EXPECT_EQ(tagsOf(control.pullDownMenu()), (std::vector<int>{1, 2, 3, 4, 5, 6, 5000, 5001, 5002, 10}));
    EXPECT_TRUE(control.itemWithTag(6)->isSeparator());
    // Here customItem() is the tag of the custom colour's item, whereas the menu's customItem() is
    // the action itself.
    EXPECT_EQ(control.customItem(), 5);
    EXPECT_EQ(control.tagLast(), 1);
    EXPECT_EQ(control.selectedItem(), control.itemWithTag(1));
    // Icons have no equality operator, so equal cache keys serve to show that the face and the
    // item share one icon.
    EXPECT_EQ(control.faceItem()->icon().cacheKey(), control.itemWithTag(1)->icon().cacheKey());
    for (QAction *item : control.pullDownMenu()->actions()) {
        SCOPED_TRACE(item->data().toInt());
        // The originals in the menu keep their keys. Qt treats a key held by two active actions as
        // ambiguous, so the copies must have none.
        EXPECT_TRUE(item->shortcut().isEmpty());
        if (!item->isSeparator())
            EXPECT_EQ(item->property("representedObject").value<QObject *>(), &control);
    }
    // The control's swatches leave two rows free at the bottom.
    const QImage first = pixelsOf(control.itemWithTag(1)->icon());
    EXPECT_EQ(qAlpha(first.pixel(8, 13)), 0);
    EXPECT_EQ(first.pixel(8, 11), qRgb(0, 0, 0));
    const JXHighlightChoice choice = control.currentChoice();
    EXPECT_EQ(choice.color, JXHighlightMenu::highlightColors()[0]);

    // The last marking used goes to the face; an item without a picture changes nothing.
    control.lastPerformedFrom(control.itemWithTag(5001));
    EXPECT_EQ(control.tagLast(), 5001);
    // A marking's picture is not a swatch and gives an invalid colour, so whoever receives the
    // choice has to go by its tag.
    EXPECT_FALSE(control.currentChoice().color.isValid());
    EXPECT_EQ(control.currentChoice().tag, 5001);
    control.lastPerformedFrom(control.itemWithTag(10));
    EXPECT_EQ(control.tagLast(), 5001);
    EXPECT_EQ(control.faceItem()->icon().cacheKey(), control.itemWithTag(5001)->icon().cacheKey());
    // The clone belongs to the caller, here through the unique_ptr, and it takes over the last
    // choice instead of starting again at tag 1.
    std::unique_ptr<JXHighlightChoiceView> copy(control.clone());
    EXPECT_EQ(copy->tagLast(), 5001);
    // A sender from the control's item tells the control.
    control.lastPerformedFrom(control.itemWithTag(2));
    // The face was set to tag 2 just before, so the move to 5000 can only come from the callback
    // that the sender carries.
    const auto sender = JXHighlightMenu::senderForItem(control.itemWithTag(5000));
    ASSERT_TRUE(sender.lastPerformedFrom);
    sender.lastPerformedFrom();
    EXPECT_EQ(control.tagLast(), 5000);
}

// The first window's toolbar is made before its menu bar: its control starts from a menu of its
// own and takes the menu bar's items ("Remove Highlight") once they exist, keeping its face.
TEST_F(JXHighlightControlsTest, AControlMadeBeforeAnyMenuTakesTheSharedMenusItemsWhenItsMenuOpens)
{
    // Precondition of the whole test. The menus in the other tests are local objects, so this also
    // relies on a destroyed menu no longer being handed out by highlightMenu().
    ASSERT_EQ(JXHighlightMenu::highlightMenu(), nullptr);
    JXHighlightChoiceView control;
    const std::vector<int> colorsAndMarkings{1, 2, 3, 4, 5, 6, 5000, 5001, 5002};
    EXPECT_EQ(tagsOf(control.pullDownMenu()), colorsAndMarkings);
    control.lastPerformedFrom(control.itemWithTag(5001));
    // The signal is emitted by hand in place of a real opening, so no popup appears. With no
    // shared menu yet, the control has nothing to take and its items must stay as they are.
    emit control.pullDownMenu()->aboutToShow();
    EXPECT_EQ(tagsOf(control.pullDownMenu()), colorsAndMarkings);

    JXHighlightMenu menu(QStringLiteral("Highlight"));
    menu.addAction(QStringLiteral("Remove Highlight"))->setData(JXHighlightMenu::kKeyModifiersTag);
    menu.awakeFromNib();
    emit control.pullDownMenu()->aboutToShow();
    EXPECT_EQ(tagsOf(control.pullDownMenu()), (std::vector<int>{1, 2, 3, 4, 5, 6, 5000, 5001, 5002, 10}));
    QAction *remove = control.itemWithTag(10);
    ASSERT_NE(remove, nullptr);
    EXPECT_EQ(remove->text(), QStringLiteral("Remove Highlight"));
    // Taking over the shared items must not reset the choice made earlier. The tag stays 5001, and
    // the face still matches the icon of whichever action now carries that tag.
    EXPECT_EQ(control.tagLast(), 5001);
    EXPECT_EQ(control.faceItem()->icon().cacheKey(), control.itemWithTag(5001)->icon().cacheKey());
    // Taken once: a later opening keeps the items.
    emit control.pullDownMenu()->aboutToShow();
    // The same action pointer shows that the items were not rebuilt on this opening. A rebuild
    // would leave anyone holding the old action with a stale pointer.
    EXPECT_EQ(control.itemWithTag(10), remove);
}

TEST_F(JXHighlightControlsTest, ANewCustomColourReachesTheMenuTheItemAndTheFaceShowingItButNoOtherChangeDoes)
{
    setCustomColor(1, 0, 0, 0.5);
    JXHighlightMenu menu(QStringLiteral("Highlight"));
    menu.awakeFromNib();
    JXHighlightChoiceView showsCustom;
    JXHighlightChoiceView showsFirst;
    // Tag 5 is the custom colour. One control now shows it on its face while the other still shows
    // the first colour, so the two can be told apart when the setting changes.
    showsCustom.lastPerformedFrom(showsCustom.itemWithTag(5));
    const qint64 firstFace = showsFirst.faceItem()->icon().cacheKey();
    const qint64 menuSwatch = menu.customItem()->icon().cacheKey();

    KVDefaults::standardUserDefaults().setObject(QStringLiteral("someOtherSetting"), 3);
    // The cache key would change even if the swatch were redrawn in the same colour, so this also
    // rules out a needless redraw.
    EXPECT_EQ(menu.customItem()->icon().cacheKey(), menuSwatch) << "another setting leaves the swatch alone";

    const QColor blue = QColor::fromRgbF(0, 0, 1, 0.5);
    setCustomColor(0, 0, 1, 0.5);
    EXPECT_EQ(menu.customColor(), blue);
    EXPECT_EQ(JXHighlightMenu::colorForImage(menu.customItem()->icon()), blue);
    EXPECT_TRUE(showsColor(menu.customItem()->icon(), blue));
    for (JXHighlightChoiceView *control : {&showsCustom, &showsFirst}) {
        EXPECT_EQ(control->customColor(), blue);
        EXPECT_EQ(JXHighlightMenu::colorForImage(control->itemWithTag(5)->icon()), blue);
    }
    // What the face shows is what a click applies.
    EXPECT_EQ(JXHighlightMenu::colorForImage(showsCustom.faceItem()->icon()), blue);
    EXPECT_EQ(showsCustom.currentChoice().color, blue);
    // This control's item 5 did change, as the loop checked, but its face shows the first colour
    // and must keep the very same icon.
    EXPECT_EQ(showsFirst.faceItem()->icon().cacheKey(), firstFace);
    // The fixture only clears the custom colour, so this test removes its extra setting itself.
    KVDefaults::standardUserDefaults().removeObject(QStringLiteral("someOtherSetting"));
}

TEST_F(JXHighlightControlsTest, TheLeftTwentyEightPixelsActAsAButtonAndTheRestOpensTheMenu)
{
    QWidget window;
    auto *control = new JXHighlightChoiceView(&window);
    int fired = 0;
    std::vector<QAction *> sent;
    control->setItemHandler([&](QAction *item) {
        ++fired;
        sent.push_back(item);
    });
    // Moves the choice off the initial tag 1, so the click below shows that the last marking is
    // repeated and not merely the first item.
    control->lastPerformedFrom(control->itemWithTag(5002));
    window.resize(100, 40);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(control->size(), QSize(40, 24));

    QTest::mouseClick(control, Qt::LeftButton, {}, QPoint(10, 12));
    ASSERT_EQ(fired, 1);
    EXPECT_EQ(sent[0], control->itemWithTag(5002)) << "a click repeats the last marking";

    // Pressed inside, it looks pressed; dragged out, not; released out, nothing fires.
    QTest::mousePress(control, Qt::LeftButton, {}, QPoint(10, 12));
    EXPECT_TRUE(control->mouseDownInside());
    // The move carries LeftButton among its held buttons, as a drag does. x = 30 is still inside
    // the 40 pixel wide control but past the split at 28, so leaving the button part is enough to
    // cancel the press.
    QMouseEvent move(QEvent::MouseMove, QPointF(30, 12), control->mapToGlobal(QPointF(30, 12)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(control, &move);
    EXPECT_FALSE(control->mouseDownInside());
    QTest::mouseRelease(control, Qt::LeftButton, {}, QPoint(30, 12));
    EXPECT_EQ(fired, 1);

    // At x 35 the menu opens at once and fires nothing by itself.
    QWidget *opened = nullptr;
    // Armed before the click because a menu that runs its own event loop would keep mouseClick()
    // from returning until it is closed. The timer notes which popup is up and then closes it.
    QTimer::singleShot(100, [&opened] {
        opened = QApplication::activePopupWidget();
        if (opened)
            opened->close();
    });
    QTest::mouseClick(control, Qt::LeftButton, {}, QPoint(35, 12));
    // Outlasts the 100 ms timer in case the click returns at once, so the popup has been noted
    // before the check.
    QTest::qWait(200);
    EXPECT_EQ(opened, control->pullDownMenu());
    EXPECT_EQ(fired, 1);
}

TEST_F(JXHighlightControlsTest, TheBackgroundIsAtHalfStrengthOutsideTheActiveWindow)
{
    QWidget first;
    auto *control = new JXHighlightChoiceView(&first);
    first.show();
    first.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&first));
    EXPECT_EQ(control->backgroundOpacity(), 1.0);
    QWidget second;
    second.show();
    second.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&second));
    EXPECT_EQ(control->backgroundOpacity(), 0.5);
    // The artwork itself: a plate with the rule at the split.
    const QImage cell = JXPopUpButton::leftRightCell().toImage();
    EXPECT_EQ(cell.size(), QSize(40, 24));
    // At the split the plate must be darker than at x = 20, in the middle of the button part. That
    // difference is the dividing rule.
    EXPECT_LT(qGray(cell.pixel(JXPopUpButton::kButtonWidth, 12)), qGray(cell.pixel(20, 12)));
}

TEST_F(JXHighlightControlsTest, TheViewModeControlFollowsTheViewsPostsAndAsksTheFocusedWidgetFirst)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *focus = new QLineEdit(QStringLiteral("text"), &window);
    auto *control = new JXViewChoiceView(&window);
    layout->addWidget(focus);
    layout->addWidget(control);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    focus->setFocus();
    // The control asks the focused widget first, so focus has to have arrived before anything is
    // pressed. Otherwise clear() would not reach the line edit and the text would tell nothing.
    ASSERT_TRUE(QTest::qWaitFor([focus] { return focus->hasFocus(); }, 2000));
    control->setWindow(&window);
    // The action is any invokable method: the line edit's clear() shows who was asked.
    control->setAction("clear");

    // Made: the two layouts only, single chosen, the face showing the control's own picture.
    EXPECT_EQ(tagsOf(control->pullDownMenu()), (std::vector<int>{1, 2}));
    // Functions count from 0 and item tags from 1, so function 0 is the item tagged 1 and function
    // 1 the item tagged 2.
    EXPECT_EQ(control->currentFunction(), 0);
    const qint64 ownFace = control->faceItem()->icon().cacheKey();
    EXPECT_NE(ownFace, control->itemWithTag(1)->icon().cacheKey());

    struct Case {
        const char *what;
        QVariantMap userInfo;
        bool presses;
        int function; // afterwards
        bool redraws;
    };
    // The rows share one control, so their order matters: the third moves it to function 1, the
    // fourth back to 0, and the last expects that 0 to survive an unknown mode. A post without
    // viewState is ignored. With one the control redraws, but menuStateOnly without menuState
    // holds back the press.
    const Case cases[] = {
        {"no viewState", {{"menuState", 1}}, false, 0, false},
        {"menuStateOnly redraws only", {{"viewState", 1}, {"menuStateOnly", true}}, false, 0, true},
        {"viewState presses", {{"viewState", 1}}, true, 1, true},
        {"menuState with menuStateOnly presses", {{"viewState", 0}, {"menuState", 0}, {"menuStateOnly", true}}, true, 0, true},
        {"no such mode", {{"viewState", 7}}, false, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Refilled for each row, so an empty field afterwards means that this row's post invoked
        // clear().
        focus->setText(QStringLiteral("text"));
        // The counter only grows, so the difference from here gives the redraws caused by this one
        // post.
        const int redraws = control->redisplayCount();
        control->viewStateChangeNotification(c.userInfo);
        EXPECT_EQ(focus->text().isEmpty(), c.presses);
        EXPECT_EQ(control->currentFunction(), c.function);
        EXPECT_EQ(control->redisplayCount() - redraws, c.redraws ? 1 : 0);
    }
    // Pressed, the chosen layout is checked and on the face.
    control->viewStateChangeNotification({{"viewState", 1}});
    EXPECT_TRUE(control->itemWithTag(2)->isChecked());
    EXPECT_FALSE(control->itemWithTag(1)->isChecked());
    EXPECT_EQ(control->faceItem()->icon().cacheKey(), control->itemWithTag(2)->icon().cacheKey());
    std::unique_ptr<JXViewChoiceView> copy(control->clone());
    EXPECT_EQ(copy->currentFunction(), 1);
    EXPECT_EQ(copy->action(), QByteArray("clear"));

    // A strip of prior view choices lends its cells' pictures.
    JXFunctionButtonView strip;
    QPixmap one(20, 16), two(20, 16);
    one.fill(Qt::red);
    two.fill(Qt::blue);
    // The cells are numbered 0 and 1 like the functions, so the red picture belongs to the item
    // tagged 1 and the blue one to the item tagged 2.
    strip.addCell(new JXFunctionButtonCell(0, one, &strip));
    strip.addCell(new JXFunctionButtonCell(1, two, &strip));
    control->setPriorViewChoices(&strip);
    EXPECT_EQ(control->itemWithTag(1)->icon().pixmap(20, 16).toImage().pixel(5, 5), qRgb(255, 0, 0));
    EXPECT_EQ(control->itemWithTag(2)->icon().pixmap(20, 16).toImage().pixel(5, 5), qRgb(0, 0, 255));

    // Chosen from its menu, a layout is pressed too.
    focus->setText(QStringLiteral("text"));
    // The control stands at function 1 from the post above, so both the return to 0 and the
    // emptied field come from this trigger.
    control->itemWithTag(1)->trigger();
    EXPECT_EQ(control->currentFunction(), 0);
    EXPECT_TRUE(focus->text().isEmpty());
}
