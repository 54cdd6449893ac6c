// The colour attributes view's controls and their layout; what they do is in
// JXColorAttributesView.cpp.
#include "JXColorAttributesView.h"

#include "JXColorControlRules.h"
#include "JXColorStepper.h"
#include "JXColorWellFillStroke.h"
#include "JXColorWellGradientView.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace Rules = JXColorControlRules;

namespace {

// Returns the widget with its own type, so that making, naming and storing it fit in one
// expression.
template <typename T>
T *named(T *widget, const char *name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// Whole degrees from 0 to the same limit the rules hold; fractions live in AngleControls::degrees,
// not on the slider.
QSlider *degreesSlider(QWidget *parent, const char *name)
{
    auto *slider = named(new QSlider(Qt::Horizontal, parent), name);
    slider->setRange(0, int(Rules::kMaxAngle));
    return slider;
}

// Pages and the panels in them run edge to edge: the view's own margin is the only one.
template <typename Layout>
Layout *edgeToEdge(Layout *layout)
{
    // Without this each nested layout would add the style's default margins to the view's own 6
    // pixels.
    layout->setContentsMargins(0, 0, 0, 0);
    return layout;
}

// The layout of a new page of the top tab view, top to bottom; addTopTab adds the page.
QVBoxLayout *topTabLayout(const char *name)
{
    // The page has no parent yet and nothing owns it until addTopTab puts it in the stack. Only
    // the layout is handed back, since the page can be had from it through parentWidget().
    return edgeToEdge(new QVBoxLayout(named(new QWidget, name)));
}

// Adds the page of `layout`, its controls kept at its top.
void addTopTab(QStackedWidget *tabs, QVBoxLayout *layout)
{
    // The stretch must come after the page's last control: it takes the spare height below them.
    // So addTopTab is called when the page is finished.
    layout->addStretch(1);
    // The stacked widget becomes the page's parent and gives it the next place, so the order of
    // these calls sets the page numbers.
    tabs->addWidget(layout->parentWidget());
}

} // namespace

// Only makes and places the controls; connectControls and awake do the rest and expect each member
// assigned here to be set. Pages must be added in the order fill, stroke, shadow, because
// selectTabViewItemAtIndex uses a well's role as the page's place.
void JXColorAttributesView::buildControls()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);

    // The three wells overlap in a row above the pages; pressing one shows its page of the top
    // tab view (0 fill, 1 stroke, 2 shadow), so the wells are the tabs.
    auto *wells = named(new QWidget(this), "wellsView");
    // Placed by hand, as a layout would not let the wells overlap. Each is 40 wide and starts 30
    // after the one before, so neighbours share 10 pixels, and the last ends at 60 + 40 = 100, the
    // full width. The height of 44 leaves 2 above and below.
    wells->setFixedSize(100, 44);
    m_fillColorWell = named(new JXColorWellFillStroke(wells), "fillColorWell");
    m_fillColorWell->setGeometry(0, 2, 40, 40);
    m_strokeColorWell = named(new JXColorWellFillStroke(wells), "strokeColorWell");
    m_strokeColorWell->setGeometry(30, 2, 40, 40);
    m_shadowColorWell = named(new JXColorWellFillStroke(wells), "shadowColorWell");
    m_shadowColorWell->setGeometry(60, 2, 40, 40);
    layout->addWidget(wells);
    m_topTabView = named(new QStackedWidget(this), "topTabView");
    layout->addWidget(m_topTabView);

    // Fill page: the kind of fill and its tabs none, solid, gradient.
    auto *fillLayout = topTabLayout("fillTopTab");
    QWidget *fillPage = fillLayout->parentWidget();
    m_fillPopUp = named(new QComboBox(fillPage), "fillPopUp");
    // Items: none, solid, gradient and radial gradient; the view keeps none and solid.
    m_fillPopUp->addItem(tr("No Fill"), 0);
    m_fillPopUp->addItem(tr("Color Fill"), 1);
    m_fillPopUp->addItem(tr("Gradient Fill"), 2);
    m_fillPopUp->addItem(tr("Radial Gradient Fill"), 2);
    fillLayout->addWidget(m_fillPopUp);
    m_fillTabView = named(new QStackedWidget(fillPage), "fillTabView");
    // Pages are added in tag order, none 0, solid 1, gradient 2, because updateFill and
    // setFillTabsBasedOnFillColor use the tag as the page's place.
    m_fillTabView->addWidget(named(new QWidget, "fillNoneTab"));
    m_fillTabView->addWidget(named(new QWidget, "fillSolidTab"));
    auto *gradientTab = named(new QWidget, "fillGradientTab");
    auto *gradientLayout = edgeToEdge(new QGridLayout(gradientTab));
    m_gradientView = named(new JXColorWellGradientView(gradientTab), "gradientView");
    m_gradientView->setMinimumSize(160, 36);
    m_gradientPopUp = named(new QToolButton(gradientTab), "gradientPopUp");
    m_gradientPopUp->setText(tr("Presets"));
    // Spans columns 0 to 3, above the radio buttons and the angle row, which leaves column 4 to
    // the presets button.
    gradientLayout->addWidget(m_gradientView, 0, 0, 1, 4);
    gradientLayout->addWidget(m_gradientPopUp, 0, 4);
    m_gradientStyleMatrix = new QButtonGroup(gradientTab);
    auto *linear = named(new QRadioButton(tr("Linear"), gradientTab), "gradientStyleLinear");
    auto *radial = named(new QRadioButton(tr("Radial"), gradientTab), "gradientStyleRadial");
    // The ids are the gradient styles passed to the fill well, 0 linear and 1 radial; the view
    // also looks the buttons up by them.
    m_gradientStyleMatrix->addButton(linear, 0);
    m_gradientStyleMatrix->addButton(radial, 1);
    // Gives the group a checked button from the start, so that checkedId() is 0 and not -1 when
    // the angle label is first decided.
    linear->setChecked(true);
    gradientLayout->addWidget(linear, 1, 0);
    gradientLayout->addWidget(radial, 1, 1);
    m_angleTextLabel = named(new QLabel(tr("Angle:"), gradientTab), "angleTextLabel");
    m_angleSlider = degreesSlider(gradientTab, "angleSlider");
    m_angleTextField = named(new QLineEdit(gradientTab), "angleTextField");
    m_angleTextField->setFixedWidth(48);
    gradientLayout->addWidget(m_angleTextLabel, 2, 0);
    gradientLayout->addWidget(m_angleSlider, 2, 1, 1, 2);
    gradientLayout->addWidget(m_angleTextField, 2, 3);
    m_fillTabView->addWidget(gradientTab);
    fillLayout->addWidget(m_fillTabView);
    addTopTab(m_topTabView, fillLayout);

    // Stroke page: style and width, then the line ends.
    auto *strokeLayout = topTabLayout("strokeTopTab");
    QWidget *strokePage = strokeLayout->parentWidget();
    // The style and width row has a widget of its own, so that hideStroke and
    // setStrokeColorEnabled can treat it as one.
    m_strokeView = named(new QWidget(strokePage), "strokeView");
    auto *strokeRow = edgeToEdge(new QHBoxLayout(m_strokeView));
    m_strokePopUp = named(new QComboBox(m_strokeView), "strokePopUp");
    // The items have no text; awake gives each its picture. The count fixes how many styles can be
    // picked.
    for (int tag = 0; tag < Rules::kStrokeStyleCount; ++tag)
        m_strokePopUp->addItem(QString(), tag);
    strokeRow->addWidget(m_strokePopUp);
    m_widthTextLabel = named(new QLabel(tr("Width:"), m_strokeView), "widthTextLabel");
    m_widthTextField = named(new QLineEdit(m_strokeView), "widthTextField");
    m_widthTextField->setFixedWidth(48);
    m_widthStepper = named(new JXColorStepper(m_strokeView), "widthStepper");
    strokeRow->addWidget(m_widthTextLabel);
    strokeRow->addWidget(m_widthTextField);
    strokeRow->addWidget(m_widthStepper);
    strokeLayout->addWidget(m_strokeView);
    // These sit on the page itself and not in m_strokeView, so hiding or disabling the row leaves
    // them as they are. They are empty until awake fills them.
    auto *endsRow = new QHBoxLayout;
    m_strokeEndpoint1 = named(new QComboBox(strokePage), "strokeEndpoint1");
    m_strokeEndpoint2 = named(new QComboBox(strokePage), "strokeEndpoint2");
    endsRow->addWidget(m_strokeEndpoint1);
    endsRow->addWidget(m_strokeEndpoint2);
    strokeLayout->addLayout(endsRow);
    addTopTab(m_topTabView, strokeLayout);

    // Shadow page: off or on, and the values of a shadow that is on.
    auto *shadowPageLayout = topTabLayout("shadowTopTab");
    QWidget *shadowPage = shadowPageLayout->parentWidget();
    // Holds the whole content of the page, so hideShadow needs to hide only this widget and the
    // well.
    m_shadowView = named(new QWidget(shadowPage), "shadowView");
    auto *shadowLayout = edgeToEdge(new QVBoxLayout(m_shadowView));
    m_shadowPopUp = named(new QComboBox(m_shadowView), "shadowPopUp");
    // Place and tag agree here, 0 off and 1 on, and are also the places of the two pages below.
    m_shadowPopUp->addItem(tr("No Shadow"), 0);
    m_shadowPopUp->addItem(tr("Shadow"), 1);
    shadowLayout->addWidget(m_shadowPopUp);
    m_shadowTabView = named(new QStackedWidget(m_shadowView), "shadowTabView");
    // The page for "off" is empty but needed: it holds place 0, so that the shadow's controls come
    // at place 1.
    m_shadowTabView->addWidget(named(new QWidget, "shadowOffTab"));
    auto *shadowOn = named(new QWidget, "shadowOnTab");
    auto *onLayout = edgeToEdge(new QGridLayout(shadowOn));
    m_shadowAngleTextLabel = named(new QLabel(tr("Angle:"), shadowOn), "shadowAngleTextLabel");
    m_shadowAngleSlider = degreesSlider(shadowOn, "shadowAngleSlider");
    m_shadowAngleTextField = named(new QLineEdit(shadowOn), "shadowAngleTextField");
    m_shadowAngleTextField->setFixedWidth(48);
    // Its range is set in awake; the distance slider gets its own here.
    m_shadowBlurRadiusSlider = named(new QSlider(Qt::Horizontal, shadowOn), "shadowBlurRadiusSlider");
    m_shadowDistanceSlider = named(new QSlider(Qt::Horizontal, shadowOn), "shadowDistanceSlider");
    m_shadowDistanceSlider->setRange(0, 50);
    onLayout->addWidget(m_shadowAngleTextLabel, 0, 0);
    onLayout->addWidget(m_shadowAngleSlider, 0, 1);
    onLayout->addWidget(m_shadowAngleTextField, 0, 2);
    onLayout->addWidget(new QLabel(tr("Blur:"), shadowOn), 1, 0);
    onLayout->addWidget(m_shadowBlurRadiusSlider, 1, 1, 1, 2);
    onLayout->addWidget(new QLabel(tr("Distance:"), shadowOn), 2, 0);
    onLayout->addWidget(m_shadowDistanceSlider, 2, 1, 1, 2);
    m_shadowTabView->addWidget(shadowOn);
    shadowLayout->addWidget(m_shadowTabView);
    shadowPageLayout->addWidget(m_shadowView);
    addTopTab(m_topTabView, shadowPageLayout);
    // Takes the height left over, so that the wells and pages stay at the top of a taller view.
    layout->addStretch(1);
}
