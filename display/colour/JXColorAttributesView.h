#pragma once
// The inspector's block for how the selection is painted: fill (none, solid colour, gradient),
// stroke (style, colour, width, line ends) and shadow. It keeps no document state: the
// inspector shows values through the setters, and each change the user makes is reported by
// one of six signals, after which the inspector reads the new value through the getters.
//
// Only a value the user typed, stepped or chose is sent: a width or angle shown by a setter is
// kept exactly (0.36 pt stays 0.36) and never sent back rounded by its control. Typed widths
// and angles are checked: text that is no number or not finite (and a negative width) is
// refused and the field shows its last value again; widths are held to 0...1000 pt and angles
// to 0...360 degrees.
//
// Stroke styles are the stroke pop-up's places: 0 no stroke, 1 solid, 2 to 5 dashed. Line ends
// are the end pop-ups' places 0 to 9, named as JXColorControlRules::endpointNames.
//
// Widgets carry object names ("fillColorWell", "strokePopUp", "widthTextField", ...) for tests
// and pictures. Ownership: every control is the view's. Threads: main thread only.
#include "JXFillColor.h"
#include "JXShadow.h"

#include <QColor>
#include <QList>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class JXCircularAngleSlider;
class JXColorAttributesInterface;
class JXColorStepper;
class JXColorWell;
class JXColorWellFillStroke;
class JXColorWellGradientView;
class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QSlider;
class QStackedWidget;
class QToolButton;

class JXColorAttributesView : public QWidget {
    Q_OBJECT
public:
    explicit JXColorAttributesView(QWidget *parent = nullptr);

    // ---- Setters (the inspector shows values) ----------------------------------------------------
    // None (nothing selected) shows no colour, as kind none does.
    void setFillColor(const std::optional<JXFillColor> &fill);
    // Invalid: no stroke colour.
    void setStrokeColor(const QColor &color);
    // Negative (or not a number): none.
    void setStrokeWidth(float width);
    void setStrokeStyle(int style);
    // None shows no stroke; an empty array solid; else the dashed style whose row it is.
    void setStrokePatternArray(const std::optional<QList<double>> &array);
    // Start and end names, as a line's /LE array gives them.
    void setStrokeEndpoints(const QStringList &names);
    void setShadow(const std::optional<JXShadow> &shadow);
    void setFillColorEnabled(bool enabled);
    void setStrokeColorEnabled(bool enabled);
    void setStrokeEndpointsEnabled(bool enabled);
    void hideShadow();
    void hideStroke();

    // ---- Getters (the inspector reads after an action) -----------------------------------------
    JXFillColor fillColor() const;
    // Invalid for no stroke.
    QColor strokeColor() const;
    // -1 for no stroke.
    float strokeWidth() const;
    int strokeStyle() const;
    // None for no stroke, empty for solid, else the style's row.
    std::optional<QList<double>> patternArray() const;
    QStringList strokeEndpoints() const;
    // Off while the shadow well shows no colour, whatever the sliders show.
    JXShadow shadow() const;
    JXColorWell *activeColorWell() const;

    // ---- Tabs ------------------------------------------------------------------------------------
    void fillTabViewSelectTabViewItemAtIndex(int index);
    void shadowTabViewSelectTabViewItemAtIndex(int index);
    void setFillTabsBasedOnFillColor(const std::optional<JXFillColor> &fill);
    // A well of `role` was pressed.
    void selectTabViewItemAtIndex(int role);

    // ---- Controls, for the inspector's layout and for tests ------------------------------------
    JXColorWellFillStroke *fillColorWell() const { return m_fillColorWell; }
    JXColorWellFillStroke *strokeColorWell() const { return m_strokeColorWell; }
    JXColorWellFillStroke *shadowColorWell() const { return m_shadowColorWell; }
    JXColorWellGradientView *gradientView() const { return m_gradientView; }
    QComboBox *fillPopUp() const { return m_fillPopUp; }
    QComboBox *strokePopUp() const { return m_strokePopUp; }
    QComboBox *strokeEndpoint1() const { return m_strokeEndpoint1; }
    QComboBox *strokeEndpoint2() const { return m_strokeEndpoint2; }
    // Pages by well role: 0 fill, 1 stroke, 2 shadow; a pressed well shows its own.
    QStackedWidget *topTabView() const { return m_topTabView; }
    QStackedWidget *fillTabView() const { return m_fillTabView; }
    QStackedWidget *shadowTabView() const { return m_shadowTabView; }

    void setOwner(JXColorAttributesInterface *owner) { m_owner = owner; }

signals:
    void strokeWidthAction();
    void strokeColorAction();
    void strokeStyleAction();
    void strokeEndpointAction();
    void fillColorAction();
    void shadowAction();

private:
    // JXColorAttributesView_controls.cpp
    void buildControls();
    void connectControls();
    void awake();
    void changedFillColor();
    void changedStrokeColor();
    void changedShadowColor();
    void updateFill(int tag);
    void updateGradient();
    void updateGradientStyle(int style);
    void typedWidth();
    void steppedWidth(double width);
    void updateStroke(int tag);
    void updateShadow(int tag);
    // An angle shown by a slider of whole degrees and a field beside it, each setting the other.
    struct AngleControls {
        QSlider *slider = nullptr;
        QLineEdit *field = nullptr;
        // As set or typed: the slider rounds it.
        float degrees = 0;
    };
    void showAngle(AngleControls &angle, float degrees);
    // `chosen` runs after the user moved the slider or typed an angle, with `angle` updated.
    void connectAngle(AngleControls &angle, std::function<void()> chosen);
    void setAngleControlsEnabled(bool enabled);
    void showWidth(float width);
    void setWidthControlsHidden(bool hidden);

    JXColorAttributesInterface *m_owner = nullptr;
    JXColorWellGradientView *m_gradientView = nullptr;
    QStackedWidget *m_topTabView = nullptr;
    QStackedWidget *m_fillTabView = nullptr;
    QStackedWidget *m_shadowTabView = nullptr;
    JXColorWellFillStroke *m_fillColorWell = nullptr;
    JXColorWellFillStroke *m_strokeColorWell = nullptr;
    JXColorWellFillStroke *m_shadowColorWell = nullptr;
    QComboBox *m_fillPopUp = nullptr;
    QComboBox *m_strokePopUp = nullptr;
    QComboBox *m_shadowPopUp = nullptr;
    QToolButton *m_gradientPopUp = nullptr;
    QSlider *m_angleSlider = nullptr;
    QLineEdit *m_angleTextField = nullptr;
    QLineEdit *m_widthTextField = nullptr;
    QLabel *m_angleTextLabel = nullptr;
    QLabel *m_widthTextLabel = nullptr;
    JXColorStepper *m_widthStepper = nullptr;
    QButtonGroup *m_gradientStyleMatrix = nullptr;
    QSlider *m_shadowBlurRadiusSlider = nullptr;
    QSlider *m_shadowDistanceSlider = nullptr;
    QSlider *m_shadowAngleSlider = nullptr;
    QLabel *m_shadowAngleTextLabel = nullptr;
    QLineEdit *m_shadowAngleTextField = nullptr;
    QComboBox *m_strokeEndpoint1 = nullptr;
    QComboBox *m_strokeEndpoint2 = nullptr;
    QWidget *m_shadowView = nullptr;
    QWidget *m_strokeView = nullptr;

    // The values the fields show, exactly as set or typed (the controls round them).
    float m_width = 1;
    AngleControls m_gradientAngle;
    AngleControls m_shadowAngle{nullptr, nullptr, 90};
};
