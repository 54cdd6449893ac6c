/*
 * Keeps three colour wells, their pop-ups, sliders and fields in step with each other and reports
 * the user's changes. Setters write values into the controls; pop-ups and sliders are set with
 * their signals blocked, so showing a value does not come back as a choice. A user's change goes
 * through a handler that first updates the related controls and then emits an action, and the
 * listener reads the result through the getters. The getters answer from the wells, the pop-ups
 * and the sliders, except for the width and the angles, which are held as exact floats. The stroke
 * pop-up's place decides whether there is a stroke at all: at 0 the colour, width and pattern
 * getters answer none.
 */
#include "JXColorAttributesView.h"

#include "JXBezierPathAttributeExtensions.h"
#include "JXColorControlImages.h"
#include "JXColorControlRules.h"
#include "JXColorStepper.h"
#include "JXColorWellFillStroke.h"
#include "JXColorWellGradientView.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QStackedWidget>
#include <QToolButton>

#include <cmath>

namespace Rules = JXColorControlRules;

namespace {

// Shows `value` in a field without it counting as typed.
void showInField(QLineEdit *field, float value)
{
    // Clears the modified mark, which typedWidth and takeTypedAngle test to tell typed text from
    // shown text.
    field->setText(Rules::fieldText(value));
    field->setModified(false);
}

// Rounds to the nearest whole number, halves away from zero: 44.6 shows as 45. NaN and infinity
// show as 0, since lround has no defined answer for them. Without the blocker, valueChanged would
// report the shown value as the user's and, for an angle, replace the exact 44.6 with 45.
void showOnSlider(QSlider *slider, float value)
{
    const QSignalBlocker blocker(slider);
    slider->setValue(std::isfinite(value) ? int(std::lround(value)) : 0);
}

// The angle typed into `field`, or nothing when it was not typed into or its text is no angle,
// which puts `shown` back.
std::optional<float> takeTypedAngle(QLineEdit *field, float shown)
{
    // editingFinished also comes when the field merely loses focus, so text that was not typed
    // must be passed over here. On success the mark stays set until the caller shows the new
    // angle.
    if (!field->isModified())
        return std::nullopt;
    const std::optional<float> angle = Rules::typedAngle(field->text());
    if (!angle)
        showInField(field, shown);
    return angle;
}

// An index outside the items, such as -1, leaves the pop-up where it was.
void selectItem(QComboBox *popUp, int index)
{
    const QSignalBlocker blocker(popUp);
    if (index >= 0 && index < popUp->count())
        popUp->setCurrentIndex(index);
}

// Text fields among `parent`'s children: enabled, and black, or grey when not.
void enableFields(QWidget *parent, bool enabled, bool allControls)
{
    if (!parent)
        return;
    // Direct children only: fields inside nested panels are not reached, so a caller names each
    // panel it wants changed.
    for (QWidget *child : parent->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        // The other wells beside it have setters of their own.
        if (qobject_cast<JXColorWell *>(child))
            continue;
        if (auto *field = qobject_cast<QLineEdit *>(child)) {
            field->setEnabled(enabled);
            // Setting a role without a colour group sets it for the active, inactive and disabled
            // groups alike, so a disabled field shows this grey and not the style's own.
            QPalette palette = field->palette();
            palette.setColor(QPalette::Text, enabled ? Qt::black : Qt::gray);
            field->setPalette(palette);
        } else if (auto *label = qobject_cast<QLabel *>(child)) {
            // A label is only recoloured, not disabled; it draws with WindowText where a field
            // draws with Text.
            QPalette palette = label->palette();
            palette.setColor(QPalette::WindowText, enabled ? Qt::black : Qt::gray);
            label->setPalette(palette);
        } else if (allControls) {
            child->setEnabled(enabled);
        }
    }
}

} // namespace

// The order matters: connectControls uses the widgets that buildControls makes and fills in the
// slider and field pointers that showAngle needs, and awake then sets the starting values on
// finished controls.
JXColorAttributesView::JXColorAttributesView(QWidget *parent) : QWidget(parent)
{
    buildControls();
    connectControls();
    awake();
}

// Each control leads either to a handler that updates other controls before it emits, or, where
// nothing else has to change, straight to one of the view's own signals.
void JXColorAttributesView::connectControls()
{
    connect(m_fillColorWell, &JXColorWell::colorAction, this, &JXColorAttributesView::changedFillColor);
    connect(m_strokeColorWell, &JXColorWell::colorAction, this, &JXColorAttributesView::changedStrokeColor);
    connect(m_shadowColorWell, &JXColorWell::colorAction, this, &JXColorAttributesView::changedShadowColor);
    for (JXColorWellFillStroke *well : {m_fillColorWell, m_strokeColorWell, m_shadowColorWell})
        connect(well, &JXColorWellFillStroke::tabSelected, this, &JXColorAttributesView::selectTabViewItemAtIndex);
    // The item's data is passed, not its place, because two items built into this pop-up share the
    // tag 2.
    connect(m_fillPopUp, &QComboBox::activated, this, [this](int index) { updateFill(m_fillPopUp->itemData(index).toInt()); });
    connect(m_gradientView, &JXColorWellGradientView::gradientChanged, this, &JXColorAttributesView::updateGradient);
    connect(m_gradientStyleMatrix, &QButtonGroup::idClicked, this, &JXColorAttributesView::updateGradientStyle);
    // These two structs must be complete before connectAngle is called, as it connects to the
    // slider and field they point to.
    m_gradientAngle.slider = m_angleSlider;
    m_gradientAngle.field = m_angleTextField;
    connectAngle(m_gradientAngle, [this] {
        m_fillColorWell->setGradientAngle(m_gradientAngle.degrees);
        emit fillColorAction();
    });
    connect(m_widthTextField, &QLineEdit::editingFinished, this, &JXColorAttributesView::typedWidth);
    connect(m_widthStepper, &JXColorStepper::stepped, this, &JXColorAttributesView::steppedWidth);
    // The stroke pop-up's place is itself the style, so the index goes through as it is.
    connect(m_strokePopUp, &QComboBox::activated, this, &JXColorAttributesView::updateStroke);
    connect(m_strokeEndpoint1, &QComboBox::activated, this, &JXColorAttributesView::strokeEndpointAction);
    connect(m_strokeEndpoint2, &QComboBox::activated, this, &JXColorAttributesView::strokeEndpointAction);
    connect(m_shadowPopUp, &QComboBox::activated, this, [this](int index) { updateShadow(m_shadowPopUp->itemData(index).toInt()); });
    m_shadowAngle.slider = m_shadowAngleSlider;
    m_shadowAngle.field = m_shadowAngleTextField;
    connectAngle(m_shadowAngle, [this] { emit shadowAction(); });
    // Signal joined to signal: the slider's number is dropped, and the listener reads it back
    // through shadow().
    connect(m_shadowBlurRadiusSlider, &QSlider::valueChanged, this, &JXColorAttributesView::shadowAction);
    connect(m_shadowDistanceSlider, &QSlider::valueChanged, this, &JXColorAttributesView::shadowAction);
}

// Puts the controls in their starting state: no fill, a solid black stroke 1 pt wide, and no
// shadow with the shadow controls hidden. It also adds the pictures and the line-end items, which
// buildControls leaves out.
void JXColorAttributesView::awake()
{
    // The fill well shows no colour over black, so that picking "solid" shows black.
    m_fillColorWell->setColor(Qt::black);
    m_fillColorWell->setFillColor(JXFillColor::fillColorNone());
    m_strokeColorWell->setColor(Qt::black);
    m_fillColorWell->setTabView(JXColorWellFillStroke::FillRole);
    m_strokeColorWell->setTabView(JXColorWellFillStroke::StrokeRole);
    m_shadowColorWell->setTabView(JXColorWellFillStroke::ShadowRole);

    m_strokePopUp->setIconSize(JXColorControlImages::kStrokeStyleSize);
    for (int tag = 0; tag < m_strokePopUp->count(); ++tag)
        m_strokePopUp->setItemIcon(tag, JXColorControlImages::icon([tag](qreal dpr) {
            return JXColorControlImages::strokeStyleImage(tag, dpr);
        }));
    selectItem(m_strokePopUp, 0);
    for (QComboBox *ends : {m_strokeEndpoint1, m_strokeEndpoint2}) {
        ends->setIconSize(JXColorControlImages::kEndpointSize);
        // Items are added in tag order, so place and tag agree; strokeEndpoints and
        // setStrokeEndpoints rely on that. Only the second pop-up asks for turned pictures.
        for (int tag = 0; tag < Rules::kEndpointCount; ++tag)
            ends->addItem(JXColorControlImages::icon([tag, turned = ends == m_strokeEndpoint2](qreal dpr) {
                              return JXColorControlImages::endpointImage(tag, turned, dpr);
                          }),
                          QString(), tag);
        selectItem(ends, 0);
    }

    m_gradientView->setPresetButton(m_gradientPopUp);

    // A fill reaches page objects only as one colour: the pop-up keeps none and solid.
    for (int place : {3, 2}) {
        // The higher place goes first: removing 2 first would move the last item from 3 to 2, and
        // the step for 3 would then find nothing to remove.
        if (place < m_fillPopUp->count())
            m_fillPopUp->removeItem(place);
    }
    fillTabViewSelectTabViewItemAtIndex(1);
    m_fillColorWell->moveUpFront();

    m_widthStepper->setWrapping(false);
    // The range comes before the first value, so that the 1 shown below already lies inside it.
    m_widthStepper->setRange(0, Rules::kMaxStrokeWidth);
    m_widthStepper->setSingleStep(1);
    showWidth(1);
    m_shadowAngleTextLabel->setHidden(true);
    m_shadowBlurRadiusSlider->setRange(0, 10);

    // Both calls are needed: the pop-up was put at 0 above, and at 0 strokeColor() answers an
    // invalid colour whatever the well holds.
    setStrokeStyle(1);
    setStrokeColor(Qt::black);
    // The shadow pop-up starts at "no shadow"; the well agrees, so no shadow is answered.
    setShadow(std::nullopt);
    hideShadow();
}

// ---- Setters -------------------------------------------------------------------------------------

void JXColorAttributesView::setFillColor(const std::optional<JXFillColor> &fill)
{
    // Comes first and also covers an empty fill, for which it selects page 0.
    setFillTabsBasedOnFillColor(fill);
    if (!fill) {
        m_fillColorWell->setNoColor(true);
        return;
    }
    m_fillColorWell->setFillColor(*fill);
    const int type = fill->fillColorType();
    if (type == JXFillColor::Axial || type == JXFillColor::Radial) {
        // A radial gradient has no angle: its controls show 0 and are off.
        const bool radial = type == JXFillColor::Radial;
        m_gradientView->setColorRamp(fill->colorRamp());
        // Stores the exact angle in m_gradientAngle.degrees, which the well is then given, so an
        // angle of 44.6 is not passed on as the slider's 45.
        showAngle(m_gradientAngle, radial ? 0.0f : fill->angle());
        if (!radial)
            m_fillColorWell->setGradientAngle(m_gradientAngle.degrees);
        m_fillColorWell->setGradient(m_gradientView);
        m_fillColorWell->setGradientStyle(radial ? 1 : 0);
        // Checking a button from code does not send idClicked, so updateGradientStyle does not run
        // and no action is emitted from here.
        m_gradientStyleMatrix->button(radial ? 1 : 0)->setChecked(true);
        setAngleControlsEnabled(!radial);
    }
    // The angle label follows the style just shown, which the tabs above did not know yet.
    fillTabViewSelectTabViewItemAtIndex(m_fillTabView->currentIndex());
}

// Leaves the style pop-up alone. Since strokeColor() and strokeWidth() go by the style, a colour
// set here is answered only while the style is not 0.
void JXColorAttributesView::setStrokeColor(const QColor &color)
{
    if (color.isValid())
        m_strokeColorWell->setColor(color);
    else
        m_strokeColorWell->setNoColor(true);
    setWidthControlsHidden(!color.isValid());
}

void JXColorAttributesView::showWidth(float width)
{
    // Shown as given: the stepper's own rounding never reaches the value sent.
    m_width = width;
    showInField(m_widthTextField, width);
    // Keeps anything the stepper may send on a new value from reaching steppedWidth, which would
    // overwrite m_width.
    const QSignalBlocker blocker(m_widthStepper);
    m_widthStepper->setValue(width);
}

void JXColorAttributesView::setStrokeWidth(float width)
{
    // Written as >= 0 so that NaN, which fails every comparison, takes the same way as a negative
    // width.
    if (width >= 0) {
        showWidth(width);
        return;
    }
    // The 0 left here is what updateStroke later finds when the user picks a style after no
    // stroke; it then starts at 1.
    m_width = 0;
    m_widthTextField->clear();
    m_widthTextField->setModified(false);
    const QSignalBlocker blocker(m_widthStepper);
    m_widthStepper->setValue(0);
}

void JXColorAttributesView::setWidthControlsHidden(bool hidden)
{
    m_widthTextLabel->setHidden(hidden);
    m_widthTextField->setHidden(hidden);
    m_widthStepper->setHidden(hidden);
}

// Style 0 also drops the width, and a later style of 1 or more does not bring it back. When going
// from no stroke to a stroke, call setStrokeWidth as well.
void JXColorAttributesView::setStrokeStyle(int style)
{
    const int item = Rules::strokeStyleItem(style);
    selectItem(m_strokePopUp, item);
    if (item == 0) {
        m_strokeColorWell->setNoColor(true);
        setStrokeWidth(-1);
    } else {
        m_strokeColorWell->setNoColor(false);
    }
    setWidthControlsHidden(item == 0);
}

void JXColorAttributesView::setStrokePatternArray(const std::optional<QList<double>> &array)
{
    // The getter answers an empty array for solid; read back, it must show solid again, where
    // the row lookup alone would answer no stroke.
    if (array && array->isEmpty())
        setStrokeStyle(1);
    else
        setStrokeStyle(array ? JXBezierPathAttributeExtensions::styleFromPatternArray(*array) : 0);
}

void JXColorAttributesView::setStrokeEndpoints(const QStringList &names)
{
    const auto tags = Rules::endpointTags(names);
    selectItem(m_strokeEndpoint1, tags[0]);
    selectItem(m_strokeEndpoint2, tags[1]);
}

void JXColorAttributesView::setShadow(const std::optional<JXShadow> &shadow)
{
    // The angle, blur and distance controls keep their last values; the empty well alone makes
    // shadow() answer none.
    if (!shadow || !shadow->isEnabled()) {
        m_shadowColorWell->setNoColor(true);
        selectItem(m_shadowPopUp, 0);
        shadowTabViewSelectTabViewItemAtIndex(0);
        return;
    }
    m_shadowColorWell->setColor(shadow->asColor());
    // The angle keeps its fraction, while blur and distance live only on their sliders: a blur of
    // 2.4 is shown, and read back, as 2.
    showAngle(m_shadowAngle, shadow->angle());
    showOnSlider(m_shadowBlurRadiusSlider, shadow->blurRadius());
    showOnSlider(m_shadowDistanceSlider, shadow->distance());
    selectItem(m_shadowPopUp, 1);
    shadowTabViewSelectTabViewItemAtIndex(1);
}

void JXColorAttributesView::setFillColorEnabled(bool enabled)
{
    m_fillColorWell->setEnabled(enabled);
    m_fillPopUp->setEnabled(enabled);
    enableFields(m_fillColorWell->parentWidget(), enabled, false);
}

// The well's neighbours and the stroke row are separate parents, so each needs its own pass. The
// line-end pop-ups are in neither; setStrokeEndpointsEnabled handles them.
void JXColorAttributesView::setStrokeColorEnabled(bool enabled)
{
    m_strokeColorWell->setEnabled(enabled);
    m_strokePopUp->setEnabled(enabled);
    enableFields(m_strokeColorWell->parentWidget(), enabled, true);
    enableFields(m_strokeView, enabled, true);
}

void JXColorAttributesView::setStrokeEndpointsEnabled(bool enabled)
{
    m_strokeEndpoint1->setEnabled(enabled);
    m_strokeEndpoint2->setEnabled(enabled);
}

void JXColorAttributesView::hideShadow()
{
    // Its well goes too: pressed, it would only show a page with nothing on it.
    m_shadowView->setHidden(true);
    m_shadowColorWell->setHidden(true);
}

// The line-end pop-ups lie outside m_strokeView and are not hidden themselves, but with the well
// hidden no press on it brings up their page.
void JXColorAttributesView::hideStroke()
{
    m_strokeView->setHidden(true);
    m_strokeColorWell->setHidden(true);
}

// ---- Getters -------------------------------------------------------------------------------------

JXFillColor JXColorAttributesView::fillColor() const
{
    return m_fillColorWell->fillColor();
}

QColor JXColorAttributesView::strokeColor() const
{
    return strokeStyle() == 0 ? QColor() : m_strokeColorWell->color();
}

// Answers the stored float and not the field's text, so neither the text form nor the stepper's
// rounding gets into the value.
float JXColorAttributesView::strokeWidth() const
{
    return strokeStyle() == 0 ? -1.0f : m_width;
}

int JXColorAttributesView::strokeStyle() const
{
    // currentIndex() is -1 when nothing is selected, which counts here as no stroke.
    return std::max(0, m_strokePopUp->currentIndex());
}

// The three answers mirror setStrokePatternArray: nothing for style 0, an empty array for 1 and
// the dash row for 2 and up, so a value read here can be set again.
std::optional<QList<double>> JXColorAttributesView::patternArray() const
{
    const int style = strokeStyle();
    if (style == 0)
        return std::nullopt;
    if (style == 1)
        return QList<double>();
    return JXBezierPathAttributeExtensions::patternArrayFromStyle(style);
}

QStringList JXColorAttributesView::strokeEndpoints() const
{
    const auto &names = Rules::endpointNames();
    auto nameOf = [&](QComboBox *popUp) {
        // Keeps a pop-up with no selection (-1) from indexing outside the names; it answers the
        // first name instead.
        const int tag = std::clamp(popUp->currentIndex(), 0, Rules::kEndpointCount - 1);
        return names[size_t(tag)];
    };
    return {nameOf(m_strokeEndpoint1), nameOf(m_strokeEndpoint2)};
}

// Whether there is a shadow depends on the well, not on the pop-up or the page shown.
JXShadow JXColorAttributesView::shadow() const
{
    const JXFillColor fill = m_shadowColorWell->fillColor();
    if (fill.fillColorType() == JXFillColor::None)
        return JXShadow::shadowNone();
    return JXShadow::shadowWithColor(fill.asColor(), m_shadowAngle.degrees, float(m_shadowBlurRadiusSlider->value()),
                                     float(m_shadowDistanceSlider->value()));
}

// Looks in the order fill, stroke, shadow and answers the first active well, or null when none is
// active.
JXColorWell *JXColorAttributesView::activeColorWell() const
{
    for (JXColorWellFillStroke *well : {m_fillColorWell, m_strokeColorWell, m_shadowColorWell}) {
        if (well->isActive())
            return well;
    }
    return nullptr;
}

// ---- Tabs ----------------------------------------------------------------------------------------

void JXColorAttributesView::fillTabViewSelectTabViewItemAtIndex(int index)
{
    m_fillTabView->setCurrentIndex(index);
    // The label shows only on the gradient page with a style other than radial: page 2 with id 0
    // shows it, while page 2 with id 1, or page 1 with either, hides it.
    m_angleTextLabel->setHidden(!(index == 2 && m_gradientStyleMatrix->checkedId() != 1));
}

void JXColorAttributesView::shadowTabViewSelectTabViewItemAtIndex(int index)
{
    m_shadowTabView->setCurrentIndex(index);
    m_shadowAngleTextLabel->setHidden(index != 1);
}

// Picks the page from the kind of fill: nothing or None gives 0, Solid gives 1, and the remaining
// kinds give 2. A solid colour is also handed to the gradient view as its last solid one.
void JXColorAttributesView::setFillTabsBasedOnFillColor(const std::optional<JXFillColor> &fill)
{
    int tab = 0;
    if (fill && fill->fillColorType() == JXFillColor::Solid) {
        tab = 1;
        m_gradientView->setLastSolidColor(*fill);
    } else if (fill && fill->fillColorType() != JXFillColor::None) {
        tab = 2;
    }
    fillTabViewSelectTabViewItemAtIndex(tab);
    if (m_fillPopUp->currentIndex() != tab)
        selectItem(m_fillPopUp, tab);
}

void JXColorAttributesView::selectTabViewItemAtIndex(int role)
{
    // The role doubles as the page's place in the top tab view; a role without a page changes
    // nothing there.
    if (role >= 0 && role < m_topTabView->count())
        m_topTabView->setCurrentIndex(role);
    // The fill page is worked out again from the well, so that it matches the well's present fill.
    if (role == JXColorWellFillStroke::FillRole)
        setFillTabsBasedOnFillColor(m_fillColorWell->fillColor());
}

// ---- Control operations -----------------------------------------------------------------------

void JXColorAttributesView::changedFillColor()
{
    selectItem(m_fillPopUp, 1);
    fillTabViewSelectTabViewItemAtIndex(1);
    m_gradientView->setLastSolidColor(m_fillColorWell->fillColor());
    emit fillColorAction();
}

void JXColorAttributesView::changedStrokeColor()
{
    // Picking a colour while the style is "no stroke" moves the style to solid; otherwise
    // strokeColor() would still answer an invalid colour to the listener.
    if (m_strokePopUp->currentIndex() == 0)
        selectItem(m_strokePopUp, 1);
    m_strokeColorWell->setNeedsDisplay();
    emit strokeColorAction();
}

void JXColorAttributesView::changedShadowColor()
{
    if (m_shadowPopUp->currentIndex() == 0)
        selectItem(m_shadowPopUp, 1);
    shadowTabViewSelectTabViewItemAtIndex(1);
    emit shadowAction();
}

// Tags are 0 for none, 1 for the well's solid colour and others for the gradient; the tag is also
// the place of the page to show.
void JXColorAttributesView::updateFill(int tag)
{
    if (tag == 0)
        m_fillColorWell->setNoColor(true);
    else if (tag == 1)
        m_fillColorWell->setNoColor(false);
    else
        m_fillColorWell->setGradient(m_gradientView);
    fillTabViewSelectTabViewItemAtIndex(tag);
    emit fillColorAction();
}

void JXColorAttributesView::updateGradient()
{
    m_fillColorWell->setGradient(m_gradientView);
    emit fillColorAction();
}

// Style 0 is linear and 1 radial, the ids of the two radio buttons. An angle means something only
// for linear, so its controls go off with radial.
void JXColorAttributesView::updateGradientStyle(int style)
{
    m_fillColorWell->setGradientStyle(style);
    const bool linear = style == 0;
    m_angleTextLabel->setHidden(!linear);
    setAngleControlsEnabled(linear);
    emit fillColorAction();
}

void JXColorAttributesView::typedWidth()
{
    // Leaving the field without typing also ends editing; without this test it would send the
    // width again as if it were new.
    if (!m_widthTextField->isModified())
        return;
    const std::optional<float> width = Rules::typedWidth(m_widthTextField->text());
    if (!width) {
        // Back to what it showed: a width never reaches the selection as text that is no width.
        if (m_widthTextField->isHidden() || strokeStyle() == 0)
            m_widthTextField->clear();
        else
            showInField(m_widthTextField, m_width);
        m_widthTextField->setModified(false);
        return;
    }
    // Also clears the modified mark, so Return followed by leaving the field sends the width once.
    showWidth(*width);
    emit strokeWidthAction();
}

// The value comes from the stepper itself, so only the stored width and the field have to follow.
void JXColorAttributesView::steppedWidth(double width)
{
    m_width = float(width);
    showInField(m_widthTextField, m_width);
    emit strokeWidthAction();
}

// Runs after the pop-up has moved, so strokeStyle() already answers the new tag. From no stroke to
// solid, m_width is 0 and becomes 1; from solid at 2.5 to dashed, 2.5 is kept; to no stroke gives
// -1.
void JXColorAttributesView::updateStroke(int tag)
{
    // The width before anything changes: a style after no stroke starts at 1.
    float width = strokeWidth();
    if (tag != 0) {
        m_strokeColorWell->setNoColor(false);
        if (width <= 0)
            width = 1;
    } else {
        m_strokeColorWell->setNoColor(true);
        width = -1;
    }
    // The exact comparison works because -1 is a marker assigned above, not a computed width.
    setWidthControlsHidden(width == -1);
    m_strokeColorWell->setNeedsDisplay();
    // Two actions go out: the style now, and the width only after setStrokeWidth has stored it.
    // The width belonging to the new style is to be read on the second.
    emit strokeStyleAction();
    selectItem(m_strokePopUp, tag);
    setStrokeWidth(width > 0 ? width : -1);
    emit strokeWidthAction();
}

void JXColorAttributesView::updateShadow(int tag)
{
    // An empty well is what makes shadow() answer none.
    if (tag == 0)
        m_shadowColorWell->setNoColor(true);
    shadowTabViewSelectTabViewItemAtIndex(tag);
    emit shadowAction();
}

// ---- Angles --------------------------------------------------------------------------------------

void JXColorAttributesView::showAngle(AngleControls &angle, float degrees)
{
    // Stored before the controls are touched and not read back from them, so the fraction survives
    // the slider's rounding.
    angle.degrees = degrees;
    showOnSlider(angle.slider, degrees);
    showInField(angle.field, degrees);
}

// Both handlers hold `angle` by reference, so it must be a member that lives as long as the view,
// not a local. Moving the slider to 30 stores 30 and shows it in the field. Typing 44.6 stores
// 44.6 and puts the slider at 45 with its signal blocked, so `chosen` runs once and not twice.
void JXColorAttributesView::connectAngle(AngleControls &angle, std::function<void()> chosen)
{
    // The slider shows whole degrees: a value from it is shown in the field as it is, while a
    // typed one is checked first and rounded only on the slider.
    connect(angle.slider, &QSlider::valueChanged, this, [&angle, chosen](int value) {
        angle.degrees = float(value);
        showInField(angle.field, angle.degrees);
        chosen();
    });
    connect(angle.field, &QLineEdit::editingFinished, this, [this, &angle, chosen] {
        if (const std::optional<float> typed = takeTypedAngle(angle.field, angle.degrees)) {
            showAngle(angle, *typed);
            chosen();
        }
    });
}

void JXColorAttributesView::setAngleControlsEnabled(bool enabled)
{
    m_angleSlider->setEnabled(enabled);
    m_angleTextField->setEnabled(enabled);
}
