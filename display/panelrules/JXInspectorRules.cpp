/*
 * Decides how the inspector's categories, toolbar items, menu commands and colour controls behave,
 * from values passed in by the caller. A category's number ties much of it together: it is the
 * position in the identifier list, the tag of the toolbar item, the stored value and the index of
 * its menu command. The only data kept are constant tables built on first use.
 */
#include "JXInspectorRules.h"

#include "JXFolivoAnnotationLine.h"
#include "JXFolivoAnnotationStamp.h"
#include "JXFolivoImprint.h"
#include "JXFolivoTextImprint.h"
#include "KVLocalizedStrings.h"

#include <typeinfo>

const QStringList &JXInspectorRules::categoryIdentifiers()
{
    // The order must match the Category enum, since a position here serves as the category number.
    // Being static, the list outlives the call that returns a reference to it.
    static const QStringList identifiers{QStringLiteral("FolivoInfoProperties"), QStringLiteral("FolivoInfoTools"),
                                         QStringLiteral("FolivoInfoTextProps"), QStringLiteral("FolivoInfoForms"),
                                         QStringLiteral("FolivoInfoDocInfo")};
    return identifiers;
}

QStringList JXInspectorRules::toolbarIdentifiers(const QString &toolbar, const QStringList &identifiers)
{
    return toolbar == toolbarIdentifier() ? identifiers : QStringList();
}

std::optional<JXInspectorRules::ToolbarItem> JXInspectorRules::toolbarItem(const QString &toolbar, const QString &identifier,
                                                                          const QStringList &identifiers)
{
    if (toolbar != toolbarIdentifier())
        return ToolbarItem{identifier};
    // The position becomes the item's tag, so the caller's list has to be in category order for
    // tags to name categories.
    const qsizetype index = identifiers.indexOf(identifier);
    if (index < 0)
        return std::nullopt;
    const QString text = JXLocalizedString(identifier);
    return ToolbarItem{identifier, int(index), text, text, text, identifier};
}

int JXInspectorRules::categoryForStoredValue(const QVariant &stored)
{
    if (!stored.isValid())
        return kProperties;
    bool ok = false;
    // " 2 " reads as 2, while "2.5" and "abc" fail to convert and "7" is out of range, so these
    // three give Properties.
    const int category = stored.toString().trimmed().toInt(&ok);
    return ok && category >= 0 && category < kCategoryCount ? category : int(kProperties);
}

bool JXInspectorRules::toolTagEnabled(int tag, int selectedCount)
{
    // With two items selected, tags 101 to 106 are enabled and 107 and 108 are not.
    if (tag >= kFirstAlignTag && tag <= kLastAlignTag)
        return selectedCount >= 1;
    if (tag >= kFirstDistributeTag && tag <= kLastDistributeTag)
        return selectedCount >= 3;
    return false;
}

int JXInspectorRules::selectedCount(const QVariantMap &userInfo)
{
    const auto found = userInfo.constFind(QStringLiteral("selection"));
    // A value that cannot be read as a list gives an empty one and so counts as 0.
    return found == userInfo.constEnd() ? 0 : int(found->toList().size());
}

std::optional<int> JXInspectorRules::categoryOfViewCommand(const QByteArray &selector)
{
    // In the order of the Category enum, because the index of the match is returned as the
    // category.
    static const std::array<QByteArray, kCategoryCount> commands{"doProperties", "doTools", "doTextProps", "doForms",
                                                                 "doDocInfo"};
    for (int i = 0; i < kCategoryCount; ++i)
        if (commands[size_t(i)] == selector)
            return i;
    return std::nullopt;
}

std::optional<bool> JXInspectorRules::viewItemChecked(const QByteArray &selector, bool inspectorVisible, int category)
{
    if (selector == "doInspector")
        return inspectorVisible;
    if (const std::optional<int> item = categoryOfViewCommand(selector))
        return inspectorVisible && *item == category;
    return std::nullopt;
}

JXInspectorRules::ViewCommandResult JXInspectorRules::afterCategoryCommand(int item, bool inspectorVisible, int category)
{
    // Choosing 3 while 2 is current gives {3, true} even if the inspector was hidden. Choosing 2
    // again gives {2, false} when it is showing and {2, true} when it is not.
    if (item != category)
        return {item, true};
    return {category, !inspectorVisible};
}

JXInspectorRules::ColorControls JXInspectorRules::colorControlsFor(const JXFolivoImprint &imprint, bool takesFill)
{
    // typeid on a reference compares the object's actual class, so a subclass of a stamp keeps its
    // stroke colour, whereas the dynamic_cast for the line ends accepts subclasses of a line too.
    ColorControls controls;
    // Exactly these kinds: their subclasses draw a stroke of their own.
    controls.strokeColor = typeid(imprint) != typeid(JXFolivoAnnotationStamp) && typeid(imprint) != typeid(JXFolivoTextImprint);
    controls.endpoints = dynamic_cast<const JXFolivoAnnotationLine *>(&imprint) != nullptr;
    controls.fillColor = takesFill;
    return controls;
}

const std::array<JXInspectorRules::Setting, 7> &JXInspectorRules::creationOrder()
{
    static const std::array<Setting, 7> order{Setting::FillColor,  Setting::StrokeColor,         Setting::StrokeWidth,
                                              Setting::LineEnds,   Setting::Dash,                Setting::TextBackgroundColor,
                                              Setting::TextColor};
    return order;
}

bool JXInspectorRules::colorCanApplyToSelectedText(const ColorWells &wells)
{
    // While the inspector is hidden the well flags are ignored and the colour may go to the text.
    if (!wells.inspectorVisible)
        return true;
    switch (wells.category) {
    case kProperties: return !wells.propertiesWellActive;
    // An active text colour well wins over an active background well; the background well blocks
    // the colour only when it is active alone.
    case kTextProperties: return wells.textColorWellActive || !wells.textBackgroundWellActive;
    default: return true;
    }
}
