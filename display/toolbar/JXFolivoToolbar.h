#pragma once
// The document window's toolbar: a QToolBar whose items are named by identifier, laid out from
// the user's settings and customisable (JXFolivoToolbarCustomizeDialog). Every window's toolbar
// shows the one stored layout and follows it when it changes.
//
// Items: image buttons, or an item carrying one of six controls the window hands over
// (setInitialControls): the page/facing choice, the tool strip, back/forward, the highlight
// choice, page up/down and zoom. The first item of a kind gets the window's control itself;
// later ones (a palette picture, an item added again after a removal) get a clone, and the
// control of the item last added becomes the toolbar's control of that kind. An item's command
// is the selector named like its identifier; the toolbar hands it, with the segment pressed for
// the two-segment controls, to its performer (the window routes it to the document view).
//
// Stored layout: {"TB Item Identifiers": [identifiers]} under "NSToolbar Configuration
// Folivo5DocToolbar". Reading keeps the allowed identifiers once each (spaces and separators may
// repeat) and drops unknown, repeated, non-string and "toolbarColor" entries; a value that is no
// list, or a missing one, gives the default set.
//
// A control stays the toolbar's while no item shows it: its tool strip or view choice keeps
// following the view's posts, so the menu commands that choose a tool or a mode still act.
//
// Validation: validateVisibleItems() asks the validator about every item (a control's segments
// are set by the validator itself); an item the validator has no answer for keeps its state.
//
// Size: the icons are 24 px whatever size mode is asked for.
//
// Ownership: the items and controls are the toolbar's Qt children; the defaults store must
// outlive the toolbar. Threads: main thread only.
#include "KVNotificationCenter.h"

#include <QIcon>
#include <QPointer>
#include <QToolBar>
#include <QWidgetAction>

#include <array>
#include <functional>
#include <map>
#include <optional>

class JXFolivoToolbar;
class JXFunctionButtonView;
class KVDefaults;
class QToolButton;

// Two momentary buttons side by side, as the zoom, page and history controls show them.
class JXSegmentedControl : public QWidget {
    Q_OBJECT
public:
    JXSegmentedControl(const QIcon &first, const QString &firstTip, const QIcon &second, const QString &secondTip,
                       QWidget *parent = nullptr);
    void setSegmentEnabled(int segment, bool enabled);
    bool isSegmentEnabled(int segment) const;
    QToolButton *segmentButton(int segment) const { return segment == 0 || segment == 1 ? m_buttons[size_t(segment)] : nullptr; }

signals:
    void segmentClicked(int segment);

private:
    std::array<QToolButton *, 2> m_buttons{};
};

class JXFolivoToolbarItem : public QWidgetAction {
    Q_OBJECT
public:
    // An item with the label, palette label and tooltip of `identifier`; `control` (may be null)
    // is shown in the toolbar above the label.
    JXFolivoToolbarItem(const QString &identifier, QWidget *control, JXFolivoToolbar *toolbar);
    QString identifier() const { return m_identifier; }
    QWidget *control() const { return m_control; }

protected:
    QWidget *createWidget(QWidget *parent) override;
    void deleteWidget(QWidget *widget) override;

private:
    QString m_identifier;
    QPointer<QWidget> m_control;
    QPointer<JXFolivoToolbar> m_toolbar;
};

class JXFolivoToolbar : public QToolBar {
    Q_OBJECT
public:
    enum Control { Function, Tools, Navigation, Highlight, UpDown, Zoom, ControlCount };

    static QString toolbarIdentifier();  // "Folivo5DocToolbar"
    static QString configurationKey();   // "NSToolbar Configuration Folivo5DocToolbar"
    static QString itemIdentifiersKey(); // "TB Item Identifiers"
    static QString separatorIdentifier();
    static QString spaceIdentifier();
    static QString flexibleSpaceIdentifier();
    // The item that opens the customisation sheet.
    static QString customizeIdentifier();
    // Spaces and separators: items that may appear any number of times.
    static bool isSpacer(const QString &identifier);

    static QStringList defaultItemIdentifiers();
    static QStringList allowedItemIdentifiers();
    // The control an identifier carries, nothing for an image item.
    static std::optional<Control> controlFor(const QString &identifier);
    static QString identifierFor(Control control);
    static QString label(const QString &identifier);   // "Folivo%@" localised
    static QString toolTip(const QString &identifier); // "Folivo%@ToolTip" localised
    // The picture of an image item; null for a control or "toolbarColor".
    static QIcon imageNamed(const QString &identifier);

    // The layout a stored value stands for (see above).
    static QStringList itemIdentifiersFrom(const QVariant &stored);
    static QStringList storedItemIdentifiers(const KVDefaults &defaults);
    // Stores the layout under the configuration key; the other members of the stored dictionary
    // stay.
    static void storeItemIdentifiers(KVDefaults &defaults, const QStringList &identifiers);

    // Zoom, page up/down and back/forward: a JXFunctionButtonView whose last subview is the
    // segmented control.
    static JXFunctionButtonView *makeSegmentedView(Control control, QWidget *parent = nullptr);
    static JXSegmentedControl *segmentsOf(QWidget *view);

    // A toolbar without controls, laid out from `defaults` (not yet: setInitialControls and then
    // reloadConfiguration lay it out).
    explicit JXFolivoToolbar(KVDefaults &defaults, QWidget *parent = nullptr);
    ~JXFolivoToolbar() override;

    // Hands over the window's control of that kind, not yet used by any item. The toolbar owns it.
    void setInitialControl(Control control, QWidget *view);
    QWidget *control(Control control) const { return m_controls[size_t(control)]; }
    JXFunctionButtonView *toolsView() const;
    JXFunctionButtonView *zoomView() const;
    JXFunctionButtonView *upDownView() const;
    JXFunctionButtonView *navigationView() const;
    QWidget *functionView() const { return control(Function); }
    QWidget *highlightView() const { return control(Highlight); }
    bool isUsed(Control control) const { return m_used[size_t(control)]; }

    // Also the window of the view choice controls, which ask it for their action.
    void setWindow(QWidget *window);
    QWidget *localWindow() const { return m_window; }

    // Any requested mode is small (2): 24-px icons.
    void setSizeMode(int mode);
    int sizeMode() const { return 2; }

    // A new item for `identifier` (spaces and separators included); a control item takes the
    // stored control the first time and a clone afterwards. Null for an unknown identifier.
    JXFolivoToolbarItem *itemForIdentifier(const QString &identifier);

    // The identifiers of the items shown, in order.
    QStringList itemIdentifiers() const;
    // Shows exactly these items: items already shown stay (moved), others are made, the rest
    // removed.
    void setItemIdentifiers(const QStringList &identifiers);
    // Lays the toolbar out from the stored layout.
    void reloadConfiguration();
    KVDefaults &defaults() const { return m_defaults; }

    // What an item's command does: the selector named like the identifier, and the segment
    // pressed (-1 for a plain item).
    using Performer = std::function<void(const QByteArray &selector, int segment)>;
    void setPerformer(Performer performer) { m_performer = std::move(performer); }
    void perform(const QString &identifier, int segment);

    // The validator's answer for an item: enabled or not, nothing to leave it as it is.
    using Validator = std::function<std::optional<bool>(const QString &identifier, QWidget *control)>;
    void setValidator(Validator validator) { m_validator = std::move(validator); }
    void validateVisibleItems();
    int validationCount() const { return m_validationCount; }

    // How copies of a control of that kind are made (the tool strip's and the segmented views'
    // are built in).
    using Cloner = std::function<QWidget *(QWidget *original, QWidget *parent)>;
    void setCloner(Control control, Cloner cloner) { m_cloners[size_t(control)] = std::move(cloner); }

    // Opens the customisation sheet (the customise item and the toolbar's context menu).
    void runCustomizationPalette();

    // Called by an item whose control leaves the toolbar.
    void controlReleased(QWidget *control);

signals:
    // The toolbar's control of that kind is another one now.
    void controlChanged(JXFolivoToolbar::Control control);

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    QWidget *cloneControl(Control control);
    void adoptControl(Control control, QWidget *view);
    void connectControl(Control control, QWidget *view);
    void registerControl(Control control, QWidget *view);
    void unregisterControl(QWidget *view);
    void itemAdded(JXFolivoToolbarItem *item);
    void itemRemoved(JXFolivoToolbarItem *item);

    KVDefaults &m_defaults;
    std::array<QPointer<QWidget>, ControlCount> m_controls{};
    std::array<bool, ControlCount> m_used{};
    QPointer<QWidget> m_window;
    QList<QAction *> m_items;
    std::array<Cloner, ControlCount> m_cloners{};
    std::map<QWidget *, KVObservation> m_registrations;
    Performer m_performer;
    Validator m_validator;
    int m_validationCount = 0;
    KVObservation m_defaultsObservation;
    bool m_applying = false;
};
