#pragma once
// The inspector's and the tools panel's rules, apart from any widget: the categories and how the
// stored one reads, which tagged alignment controls a selection enables, the View menu's check
// marks and what its items do, which colour controls an imprint takes, the order in which a new
// object takes the inspector's settings, and when a colour from the colour panel may go to the
// selected text of a text box. JXPropertiesPanel and JXToolsPanel carry them out; tests drive
// them by tables.
//
// Bad input: a stored category that is no whole number from 0 to 4 reads as 0 (Properties); an
// unknown tag is never enabled; a selector that names no category has no check mark.
// Threads: none of its own; pure functions.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <array>
#include <optional>

class JXFolivoImprint;

class JXInspectorRules {
public:
    // ---- Categories ------------------------------------------------------------------------------
    enum Category { kProperties = 0, kTools = 1, kTextProperties = 2, kForms = 3, kDocumentInfo = 4 };
    static constexpr int kCategoryCount = 5;
    // In strip order: each is the name of the cell's picture, the key of its tooltip and of the
    // panel's title.
    static const QStringList &categoryIdentifiers();
    // The strip as a toolbar: the toolbar "JXInfoToolbar" offers the categories' `identifiers`,
    // in order, as its default, allowed and selectable items; another toolbar offers none.
    static QString toolbarIdentifier() { return QStringLiteral("JXInfoToolbar"); }
    static QStringList toolbarIdentifiers(const QString &toolbar, const QStringList &identifiers);
    // The item a toolbar makes for `identifier`. In "JXInfoToolbar" one of `identifiers` gets its
    // index as tag, its localised text as label, palette label and tooltip, and the picture named
    // by it; an unknown identifier gets no item. Another toolbar gets a plain item (tag -1, no
    // text, no picture).
    struct ToolbarItem {
        QString identifier;
        int tag = -1;
        QString label;
        QString paletteLabel;
        QString toolTip;
        QString imageName;
        bool operator==(const ToolbarItem &) const = default;
    };
    static std::optional<ToolbarItem> toolbarItem(const QString &toolbar, const QString &identifier,
                                                  const QStringList &identifiers);
    // "infoCategory" as stored ("%d"); none (absent) or anything but 0...4 reads as Properties.
    static int categoryForStoredValue(const QVariant &stored);
    static QString storedValueForCategory(int category) { return QString::number(category); }

    // ---- The tools panel's controls ----------------------------------------------------------------
    // 101...106 align (one selected item or more), 107 and 108 distribute (three or more).
    static constexpr int kFirstAlignTag = 101;
    static constexpr int kLastAlignTag = 106;
    static constexpr int kFirstDistributeTag = 107;
    static constexpr int kLastDistributeTag = 108;
    static bool toolTagEnabled(int tag, int selectedCount);
    // The count of "selection" in a selection notification; 0 when the key is absent (the view
    // edits no page).
    static int selectedCount(const QVariantMap &userInfo);

    // ---- The View menu ---------------------------------------------------------------------------------
    // doProperties ... doDocInfo name categories 0...4; any other selector none.
    static std::optional<int> categoryOfViewCommand(const QByteArray &selector);
    // doInspector: checked while the inspector shows; a category item: while it shows that
    // category. Other selectors: none.
    static std::optional<bool> viewItemChecked(const QByteArray &selector, bool inspectorVisible, int category);
    // What a category item does: another category is switched to and shown; the one showing
    // toggles the inspector.
    struct ViewCommandResult {
        int category = 0;
        bool visible = false;
        bool operator==(const ViewCommandResult &) const = default;
    };
    static ViewCommandResult afterCategoryCommand(int item, bool inspectorVisible, int category);

    // ---- Colour controls for one selected imprint -----------------------------------------------------
    struct ColorControls {
        bool strokeColor = true;
        bool fillColor = true;
        bool endpoints = true;
        bool operator==(const ColorControls &) const = default;
    };
    // The stroke colour is off for exactly a stamp and a text box (not their subclasses), the
    // line ends on for a line and its kinds alone, the fill on when the imprint takes a fill.
    static ColorControls colorControlsFor(const JXFolivoImprint &imprint, bool takesFill);
    // Several items or none selected: every colour control is on.
    static ColorControls colorControlsForSeveral() { return {}; }

    // ---- A new object's settings ---------------------------------------------------------------------------
    enum class Setting { FillColor, StrokeColor, StrokeWidth, LineEnds, Dash, TextBackgroundColor, TextColor };
    // The order a new object takes them in: a later setting may depend on an earlier one (a
    // text box's colour follows its fill).
    static const std::array<Setting, 7> &creationOrder();

    // ---- The colour panel and selected text --------------------------------------------------------------
    struct ColorWells {
        bool inspectorVisible = false;
        int category = kProperties;
        // An active well in the Properties block, the text colour well, and an active well of the
        // text background block.
        bool propertiesWellActive = false;
        bool textColorWellActive = false;
        bool textBackgroundWellActive = false;
    };
    // Whether a colour picked in the colour panel may go to the selected text of the text box
    // being edited: not while it is meant for one of the inspector's other wells.
    static bool colorCanApplyToSelectedText(const ColorWells &wells);
};
