// The colour attributes view as the inspector drives it: its state after waking, the order of
// the actions each control sends and what the getters answer then, line ends read from files,
// and typed widths and angles that are no values.
#include "ColourTestSupport.h"
#include "JXColorAttributesInterface.h"
#include "JXColorAttributesView.h"
#include "JXColorControlRules.h"
#include "JXColorWellFillStroke.h"
#include "JXColorWellGradientView.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>

#include <cmath>
#include <vector>

namespace {

// Each test drives one view through its setters or its child controls, then compares the getters
// with `sent`, the names of the view's signals in the order they came. The setters are expected to
// leave `sent` empty and user gestures to fill it, so a test clears it before a gesture whose
// signals it wants to see alone. Colour picks travel through the shared panel, to the well
// activated before the pick. The panel outlives a test, which is why the base fixture's reset has
// to run around each one.
class JXColorAttributesViewTest : public ColourPanelFixture {
protected:
    void SetUp() override
    {
        // This override replaces the base one, so the base must be called by hand; it drops any
        // well still active in the shared panel before this view comes into use.
        ColourPanelFixture::SetUp();
        view = holder.colorAttributesView();
        view->show();
        // The names are what the tests compare with. The order of this table has no bearing on the
        // order in `sent`, which is the order of emission.
        const std::pair<void (JXColorAttributesView::*)(), const char *> actions[] = {
            {&JXColorAttributesView::strokeWidthAction, "width"},
            {&JXColorAttributesView::strokeColorAction, "stroke colour"},
            {&JXColorAttributesView::strokeStyleAction, "style"},
            {&JXColorAttributesView::strokeEndpointAction, "ends"},
            {&JXColorAttributesView::fillColorAction, "fill"},
            {&JXColorAttributesView::shadowAction, "shadow"},
        };
        // The connections are made after the view is fetched and shown, so signals sent while it
        // wakes are not recorded. The view is also the context object, which ends the connections
        // with it, and `name = name` copies the pointer to the literal into the lambda.
        for (const auto &[signal, name] : actions)
            QObject::connect(view, signal, view, [this, name = name] { sent.push_back(name); });
    }
    // Searches the whole tree below the view by object name and type. It answers null when nothing
    // matches and the callers use the result unchecked, so renaming a control in the view crashes
    // these tests instead of failing them.
    template <typename T>
    T *child(const char *name)
    {
        return view->findChild<T *>(QLatin1String(name));
    }
    // Chooses item `index` of a pop-up as a user does.
    static void choose(QComboBox *popUp, int index)
    {
        // Setting the index from code does not emit `activated`, which Qt keeps for a user's
        // choice, so it is emitted by hand. The index is set first so that slots already read the
        // new item.
        popUp->setCurrentIndex(index);
        emit popUp->activated(index);
    }
    // Types `text` into a field and presses Return.
    static void type(QLineEdit *field, const QString &text)
    {
        field->setFocus();
        // Selecting everything makes the first key replace the old text. An empty `text` types no
        // key at all, so then the old text stays and only Return arrives.
        field->selectAll();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    }

    JXColorAttributesInterface holder;
    JXColorAttributesView *view = nullptr;
    std::vector<std::string> sent;
};

// Pins the state that the other tests start from, such as style 1 being a solid line and item 0 of
// both line-end pop-ups being None.
TEST_F(JXColorAttributesViewTest, AfterWakingNoFillASolidBlackStrokeOfWidthOne)
{
    EXPECT_EQ(view->fillColor().fillColorType(), JXFillColor::None);
    EXPECT_EQ(view->fillColorWell()->state(), JXColorWellFillStroke::NoColorState);
    EXPECT_EQ(view->strokeStyle(), 1);
    EXPECT_EQ(view->strokeColor(), QColor(Qt::black));
    EXPECT_EQ(view->strokeWidth(), 1);
    EXPECT_EQ(child<QLineEdit>("widthTextField")->text(), QStringLiteral("1"));
    // The getter answers an optional, and this holds only when it has a value that is an empty
    // list: a solid line. With no stroke there is no value at all, as the next test shows.
    EXPECT_EQ(view->patternArray(), QList<double>());
    EXPECT_EQ(view->strokeEndpoints(), QStringList({QStringLiteral("None"), QStringLiteral("None")}));
    EXPECT_FALSE(view->shadow().isEnabled());
    EXPECT_TRUE(child<QWidget>("shadowView")->isHidden());
    ASSERT_EQ(view->fillPopUp()->count(), 2);
    EXPECT_EQ(view->fillPopUp()->itemData(0).toInt(), 0);
    EXPECT_EQ(view->fillPopUp()->itemData(1).toInt(), 1);
    // The solid colour's tab is in front although the fill is none. Choosing no fill from the
    // pop-up is what brings tab 0 forward.
    EXPECT_EQ(view->fillTabView()->currentIndex(), 1);
    EXPECT_EQ(view->strokePopUp()->count(), 6);
    EXPECT_EQ(view->strokeEndpoint1()->count(), 10);
    // The roles 0, 1 and 2 run in the same order as the pages of the top tab view: fill, stroke,
    // shadow.
    EXPECT_EQ(view->fillColorWell()->role(), 0);
    EXPECT_EQ(view->strokeColorWell()->role(), 1);
    EXPECT_EQ(view->shadowColorWell()->role(), 2);
    EXPECT_TRUE(sent.empty());
}

TEST_F(JXColorAttributesViewTest, ChoosingNoStrokeSendsStyleThenWidthAndAStyleAfterItWidthOne)
{
    // A width other than 1 is set first, so that the later return to 1 can be told from a width
    // that was merely kept.
    view->setStrokeWidth(3.5f);
    choose(view->strokePopUp(), 0);
    EXPECT_EQ(sent, (std::vector<std::string>{"style", "width"}));
    // With no stroke the getter answers -1, not the 3.5 set above, and the colour and pattern are
    // missing too.
    EXPECT_EQ(view->strokeWidth(), -1);
    EXPECT_FALSE(view->strokeColor().isValid());
    EXPECT_FALSE(view->patternArray().has_value());
    EXPECT_TRUE(child<QLineEdit>("widthTextField")->isHidden());

    sent.clear();
    choose(view->strokePopUp(), 3);
    EXPECT_EQ(sent, (std::vector<std::string>{"style", "width"}));
    // Coming back from no stroke starts at width 1; the earlier 3.5 is not restored.
    EXPECT_EQ(view->strokeWidth(), 1);
    EXPECT_EQ(child<QLineEdit>("widthTextField")->text(), QStringLiteral("1"));
    EXPECT_FALSE(child<QLineEdit>("widthTextField")->isHidden());
    EXPECT_EQ(view->patternArray(), QList<double>({1, 2, 0, 0}));
    // A width already set stays when the style changes.
    view->setStrokeWidth(0.36f);
    choose(view->strokePopUp(), 2);
    EXPECT_EQ(view->strokeWidth(), 0.36f);
}

TEST_F(JXColorAttributesViewTest, AStrokeColourPickedWhileThereIsNoStrokeSwitchesToSolidFirst)
{
    // A style below the range is taken as 0, no stroke, so -3 also checks the lower bound.
    view->setStrokeStyle(-3);
    EXPECT_EQ(view->strokeStyle(), 0);
    EXPECT_EQ(view->strokeColorWell()->state(), JXColorWellFillStroke::NoColorState);
    // -1 is no style, so a slot that was not called cannot pass for one that saw a style.
    int styleWhenSent = -1;
    // The slot runs during the emission, so it sees the style a receiver of the signal would read.
    // It must already be 1: a receiver that asked for the style and found 0 would drop the new
    // colour.
    QObject::connect(view, &JXColorAttributesView::strokeColorAction, view, [&] { styleWhenSent = view->strokeStyle(); });
    view->strokeColorWell()->activate(true);
    EXPECT_TRUE(sent.empty());
    pick(Qt::red);
    // The switch from no stroke to solid is not announced by a "style" of its own; receivers learn
    // of it by asking when the colour arrives.
    EXPECT_EQ(sent, (std::vector<std::string>{"stroke colour"}));
    EXPECT_EQ(styleWhenSent, 1);
    EXPECT_EQ(view->strokeColor(), QColor(Qt::red));
    EXPECT_EQ(view->activeColorWell(), view->strokeColorWell());
}

TEST_F(JXColorAttributesViewTest, AFillColourPickedChoosesSolidAndBecomesTheGradientsLastColour)
{
    // Activating the well links it to the panel, so the pick that follows reaches this well and
    // turns the fill from none to solid.
    view->fillColorWell()->activate(true);
    pick(Qt::darkCyan);
    EXPECT_EQ(sent, (std::vector<std::string>{"fill"}));
    EXPECT_EQ(view->fillColor(), JXFillColor(QColor(Qt::darkCyan)));
    EXPECT_EQ(view->fillPopUp()->currentIndex(), 1);
    // The gradient editor takes over the solid colour although no gradient is chosen yet.
    EXPECT_EQ(view->gradientView()->lastSolidColor(), QColor(Qt::darkCyan));

    sent.clear();
    choose(view->fillPopUp(), 0);
    EXPECT_EQ(sent, (std::vector<std::string>{"fill"}));
    EXPECT_EQ(view->fillColor().fillColorType(), JXFillColor::None);
    EXPECT_EQ(view->fillTabView()->currentIndex(), 0);
}

TEST_F(JXColorAttributesViewTest, LineEndsFromFilesSelectTheirTagsWhateverTheArraysLength)
{
    // `start` and `end` are the pop-up items expected. `answer` has two names whatever went in:
    // "Circle" alone gives items 1 and 0 and reads back as Circle and None, while the third of
    // three names is dropped.
    struct Row {
        const char *name;
        QStringList names;
        int start, end;
        QStringList answer;
    } rows[] = {
        {"two names", {"Diamond", "Slash"}, 2, 9, {"Diamond", "Slash"}},
        {"one name", {"Circle"}, 1, 0, {"Circle", "None"}},
        {"three names", {"Square", "OpenArrow", "Butt"}, 3, 5, {"Square", "OpenArrow"}},
        {"an unknown name", {"Pointy", "RClosedArrow"}, 0, 8, {"None", "RClosedArrow"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        view->setStrokeEndpoints(row.names);
        EXPECT_EQ(view->strokeEndpoint1()->currentIndex(), row.start);
        EXPECT_EQ(view->strokeEndpoint2()->currentIndex(), row.end);
        EXPECT_EQ(view->strokeEndpoints(), row.answer);
    }
    // Setting the ends from a file must not look like a user's change; only the choice below sends
    // "ends".
    EXPECT_TRUE(sent.empty());
    choose(view->strokeEndpoint2(), 6);
    EXPECT_EQ(sent, (std::vector<std::string>{"ends"}));
    EXPECT_EQ(view->strokeEndpoints()[1], QStringLiteral("ROpenArrow"));
}

TEST_F(JXColorAttributesViewTest, TypedWidthsThatAreNoWidthSendNothingAndTheFieldShowsItsValueAgain)
{
    auto *field = child<QLineEdit>("widthTextField");
    view->setStrokeWidth(0.36f);
    // "1e400" is too large for a double and "nan" is no number, so both are refused like plain
    // text. `sent` is not cleared between rows, so one signal sent by mistake fails the later rows
    // too.
    for (const char *text : {"-3", "abc", "1e400", "nan", ""}) {
        SCOPED_TRACE(text);
        type(field, QString::fromLatin1(text));
        EXPECT_TRUE(sent.empty());
        EXPECT_EQ(field->text(), QStringLiteral("0.36"));
        EXPECT_EQ(view->strokeWidth(), 0.36f);
    }
    // A width above 1000 is held to 1000 and the field is rewritten to match, so 5000 shows as
    // 1000. Zero is a valid width, unlike -3. Return must send "width" exactly once.
    struct Row {
        const char *text;
        float width;
        const char *shown;
    } rows[] = {{"2.25", 2.25f, "2.25"}, {"5000", 1000, "1000"}, {"0", 0, "0"}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text);
        sent.clear();
        type(field, QString::fromLatin1(row.text));
        EXPECT_EQ(sent, (std::vector<std::string>{"width"}));
        EXPECT_EQ(view->strokeWidth(), row.width);
        EXPECT_EQ(field->text(), QString::fromLatin1(row.shown));
    }
}

TEST_F(JXColorAttributesViewTest, AWidthOrAngleShownIsNeverSentBackRounded)
{
    view->setStrokeWidth(0.36f);
    EXPECT_EQ(view->strokeWidth(), 0.36f);
    // Leaving the field without typing sends nothing.
    auto *field = child<QLineEdit>("widthTextField");
    // Emitted by hand to stand for the field losing focus. Were the text parsed and sent here,
    // merely passing through the field would count as an edit.
    emit field->editingFinished();
    EXPECT_TRUE(sent.empty());
    // A step goes from the value shown.
    auto *stepper = view->findChild<QAbstractSpinBox *>(QStringLiteral("widthStepper"));
    // One step adds 1 to the 0.36 shown and gives 1.36, so the step does not start from a value of
    // the stepper's own.
    stepper->stepBy(1);
    EXPECT_EQ(sent, (std::vector<std::string>{"width"}));
    EXPECT_FLOAT_EQ(view->strokeWidth(), 1.36f);
    EXPECT_EQ(field->text(), QStringLiteral("1.36"));

    JXColorRamp ramp;
    ramp.addColor(Qt::red, 0).addColor(Qt::blue, 1);
    // These points slope by about 16.7 degrees, no whole number, so rounding the angle to whole
    // degrees on its way through the field would show.
    const auto points = std::pair{QPointF(0, 0.2), QPointF(1, 0.5)};
    const JXFillColor fill = JXFillColor::fillColorWithGradientAxial(ramp, points.first, points.second);
    sent.clear();
    view->setFillColor(fill);
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(child<QLineEdit>("angleTextField")->text(), JXColorControlRules::fieldText(fill.angle()));
    EXPECT_NEAR(view->fillColor().angle(), fill.angle(), 1e-3);
    EXPECT_EQ(view->fillColorWell()->state(), JXColorWellFillStroke::GradientState);
    EXPECT_EQ(view->fillTabView()->currentIndex(), 2);
}

TEST_F(JXColorAttributesViewTest, TypedAnglesAreHeldToTheirRangeAndTextIsRefused)
{
    JXColorRamp ramp;
    ramp.addColor(Qt::red, 0).addColor(Qt::blue, 1);
    // From the bottom left to the top right corner, with y growing downwards, which reads as 45
    // degrees.
    view->setFillColor(JXFillColor::fillColorWithGradientAxial(ramp, {0, 1}, {1, 0}));
    auto *field = child<QLineEdit>("angleTextField");
    EXPECT_EQ(field->text(), QStringLiteral("45"));
    struct Row {
        const char *text;
        bool sends;
        const char *shown;
        float angle;
    } rows[] = {
        {"abc", false, "45", 45},
        {"1e400", false, "45", 45},
        {"400", true, "360", 360},
        {"-20", true, "0", 360},
        {"135", true, "135", 135},
    };
    // The rows build on each other: each types over what the last one left. The refused texts come
    // first because they expect the 45 set above to be still there.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text);
        sent.clear();
        type(field, QString::fromLatin1(row.text));
        EXPECT_EQ(sent.size(), row.sends ? 1u : 0u);
        EXPECT_EQ(field->text(), QString::fromLatin1(row.shown));
        // 0 and 360 are the same direction, and the fill may answer either. Taking both sides
        // modulo 360 lets "-20", held to 0 in the field, match the 360 in its row.
        EXPECT_NEAR(std::fmod(view->fillColor().angle(), 360.0f), std::fmod(row.angle, 360.0f), 1e-3);
    }
}

TEST_F(JXColorAttributesViewTest, ARadialFillDisablesTheAngleAndAShadowShowsOnlyWithItsColour)
{
    JXColorRamp ramp;
    ramp.addColor(Qt::red, 0).addColor(Qt::blue, 1);
    view->setFillColor(JXFillColor::fillColorWithGradientRadial(ramp, {0.5, 0.5}, {1, 1}));
    EXPECT_EQ(view->fillColor().fillColorType(), JXFillColor::Radial);
    EXPECT_FALSE(child<QLineEdit>("angleTextField")->isEnabled());
    EXPECT_TRUE(child<QLabel>("angleTextLabel")->isHidden());

    view->setShadow(JXShadow(Qt::blue, 135, 4, 6));
    EXPECT_EQ(view->shadow(), JXShadow(Qt::blue, 135, 4, 6));
    EXPECT_EQ(view->shadowTabView()->currentIndex(), 1);
    // Taking away the colour alone makes the whole shadow read as none, although its angle and
    // distances were set above.
    view->shadowColorWell()->setNoColor(true);
    EXPECT_EQ(view->shadow(), JXShadow::shadowNone());
    view->setShadow(std::nullopt);
    EXPECT_EQ(view->shadowTabView()->currentIndex(), 0);
    EXPECT_TRUE(sent.empty());
}

TEST_F(JXColorAttributesViewTest, APatternArrayReadBackShowsTheSameStyle)
{
    for (int style = 0; style < 6; ++style) {
        SCOPED_TRACE(style);
        view->setStrokeStyle(style);
        const auto array = view->patternArray();
        // Moves to another style first, so that the array has to bring the tested one back. Style
        // 1 goes by way of 4, since going to 1 would change nothing. Style 0 takes part with its
        // missing array.
        view->setStrokeStyle(style == 1 ? 4 : 1);
        view->setStrokePatternArray(array);
        EXPECT_EQ(view->strokeStyle(), style);
    }
}

// The wells are the tabs of the top tab view: each pressed well shows its own page, and the fill
// well's press also puts the fill tabs back in step with what the well holds.
TEST_F(JXColorAttributesViewTest, APressedWellShowsItsOwnPageAndTheFillWellItsFillTab)
{
    view->setFillColor(JXFillColor(QColor(Qt::green)));
    // Puts the fill tabs out of step with the solid fill on purpose; pressing the fill well must
    // bring tab 1 back, which is checked after the loop.
    view->fillTabViewSelectTabViewItemAtIndex(0);
    ASSERT_NE(view->topTabView(), nullptr);
    EXPECT_EQ(view->topTabView()->count(), 3);
    EXPECT_EQ(view->topTabView()->currentIndex(), 0);
    // The fill row comes last because its page is already in front at the start, and because the
    // checks after the loop need its press to be the latest.
    struct Row {
        const char *name;
        JXColorWellFillStroke *well;
        int page;
        std::vector<QWidget *> shown, notShown;
    } rows[] = {
        {"stroke", view->strokeColorWell(), 1, {view->strokePopUp(), view->strokeEndpoint1()}, {view->fillPopUp()}},
        {"shadow", view->shadowColorWell(), 2, {}, {view->fillPopUp(), view->strokePopUp()}},
        {"fill", view->fillColorWell(), 0, {view->fillPopUp(), view->fillTabView()}, {view->strokePopUp()}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The press goes straight to the well, so it also reaches the shadow well, which is hidden
        // from waking.
        clickAt(row.well, {20, 20});
        EXPECT_EQ(view->topTabView()->currentIndex(), row.page);
        // `isVisible` asks for every parent to be shown as well, so a control on a page behind the
        // current one counts as not visible. This relies on SetUp having shown the view.
        for (QWidget *widget : row.shown)
            EXPECT_TRUE(widget->isVisible()) << widget->objectName().toStdString();
        for (QWidget *widget : row.notShown)
            EXPECT_FALSE(widget->isVisible()) << widget->objectName().toStdString();
        EXPECT_TRUE(row.well->isActive());
        EXPECT_EQ(view->activeColorWell(), row.well);
    }
    EXPECT_EQ(view->fillTabView()->currentIndex(), 1);
    EXPECT_EQ(view->fillPopUp()->currentIndex(), 1);
    // Pressing a well only shows and activates it.
    EXPECT_TRUE(sent.empty());
}

TEST_F(JXColorAttributesViewTest, HiddenOrDisabledPartsLeaveTheOtherWellsAlone)
{
    // The shadow part is hidden from waking, its well with it.
    EXPECT_TRUE(view->shadowColorWell()->isHidden());
    // Disabling the stroke has to reach both its well and its pop-up, and leave the fill well
    // enabled.
    view->setStrokeColorEnabled(false);
    EXPECT_FALSE(view->strokeColorWell()->isEnabled());
    EXPECT_FALSE(view->strokePopUp()->isEnabled());
    EXPECT_TRUE(view->fillColorWell()->isEnabled());
    view->setStrokeColorEnabled(true);
    EXPECT_TRUE(view->strokeColorWell()->isEnabled());

    view->hideStroke();
    EXPECT_TRUE(child<QWidget>("strokeView")->isHidden());
    EXPECT_TRUE(view->strokeColorWell()->isHidden());
    EXPECT_FALSE(view->fillColorWell()->isHidden());
}

} // namespace
