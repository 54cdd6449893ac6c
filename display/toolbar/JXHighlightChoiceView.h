#pragma once
// The toolbar's highlight control: a pull-down (JXPopUpButton) that copies the shared highlight
// menu (JXHighlightMenu; a menu of its own making when none is awake yet, replaced by the shared
// one when that exists as the control's menu opens) and shows on its face
// the marking last used; a click on its left part repeats that marking.
//
// Items: the colours (tags 1 to 4, swatches 16 x 14 with offset (0, 2)), the custom colour
// (tag 5), a separator (tag 6), the markings (tags 5000 to 5002), then the menu's other items
// tagged by their place (i + 1, separators counted). Every item sends its menu item's command;
// its "representedObject" property is this control, so the document view tells it
// lastPerformedFrom() and the face follows.
//
// The custom colour follows the setting "customHighlightColor": the custom item, and the face
// when it shows the custom colour, get a swatch of the new colour, so a click applies what the
// face shows.
//
// Items are sent through the item handler; without one, to the document view of the control's
// window (setHighlightColor, removeHighlightColor), or nowhere.
//
// Ownership: the items are the control's. Threads: main thread only.
#include "JXPopUpButton.h"
#include "JXSelectionLayerSources.h"
#include "KVNotificationCenter.h"

#include <QColor>

#include <functional>

class JXHighlightChoiceView : public JXPopUpButton {
    Q_OBJECT
public:
    explicit JXHighlightChoiceView(QWidget *parent = nullptr);
    ~JXHighlightChoiceView() override;

    // A control showing what this one shows (the same last marking).
    JXHighlightChoiceView *clone(QWidget *parent = nullptr) const;

    // The item of the last marking used (tagLast).
    QAction *selectedItem() const override;
    // The face and tagLast follow an item with a picture; anything else changes nothing.
    void lastPerformedFrom(QAction *item);
    void userDefaultsChanged();
    // Does nothing: the items send their own commands.
    void buttonPressed(QAction *) { }

    int tagLast() const { return m_tagLast; }
    int customItem() const { return m_customItem; }
    QColor customColor() const { return m_customColor; }
    // The colour and tag of the selected item, as the highlight tool asks.
    JXHighlightChoice currentChoice() const;

    void setItemHandler(std::function<void(QAction *)> handler) { m_itemHandler = std::move(handler); }

private:
    void awakeFromNib();
    void send(QAction *item);

    int m_customItem = 0;
    QColor m_customColor;
    int m_tagLast = 1;
    bool m_copiedOwnMenu = false;
    std::function<void(QAction *)> m_itemHandler;
    KVObservation m_defaultsObservation;
};
