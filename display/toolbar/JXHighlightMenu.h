#pragma once
// The highlight submenu of the menu bar and the swatches that stand for highlight colours.
//
// awakeFromNib() puts ahead of the items the menu was made with: the four highlight colours
// (Ctrl+Alt+Shift+1 to 4), the custom colour of the setting "customHighlightColor" titled
// "HighlightCustom" (Ctrl+Alt+Shift+5), a separator, then underline, strike-out and squiggle
// (tags 5000 to 5002, Ctrl+Alt+Shift+6 to 8). Every one sends "setHighlightColor" (the item's
// "selector" property) through the item handler. The item tagged 77 that was already there gets
// Ctrl+Alt+Shift on its key. A colour item's tag is 0.
//
// Swatches: imageWithColorSwatch() paints the colour over white inside a one-pixel black frame,
// in the rectangle (x, y, w - x, h - y) measured from the bottom left, so an offset (0, 2)
// leaves the image's bottom two rows empty. Every swatch made is remembered for the life of the
// process, by its pixmap's cacheKey(): colorForImage() answers its colour for that pixmap, or
// for a QIcon made from it asked at the swatch's size or larger; for any other picture (one of
// the markings, a swatch asked smaller, which Qt scales into a new pixmap) it answers an invalid
// colour.
//
// The custom item follows the setting: a change of "customHighlightColor" gives it a new swatch;
// any other change of the settings leaves it alone.
//
// The shared menu (highlightMenu()) is the one last woken; the toolbar's highlight control copies
// it. Ownership: the items are the menu's. Threads: main thread only.
#include "JXFolivoDocDisplay.h"
#include "KVNotificationCenter.h"

#include <QColor>
#include <QIcon>
#include <QMenu>
#include <QPixmap>

#include <functional>
#include <vector>

class JXHighlightMenu : public QMenu {
    Q_OBJECT
public:
    static constexpr int kUnderlineTag = 5000;
    static constexpr int kStrikeOutTag = 5001;
    static constexpr int kSquiggleTag = 5002;
    static constexpr int kKeyModifiersTag = 77;
    static constexpr QSize kSwatchSize{16, 14};

    explicit JXHighlightMenu(const QString &title, QWidget *parent = nullptr);
    ~JXHighlightMenu() override;

    // The menu last woken, or null.
    static JXHighlightMenu *highlightMenu();
    // The four highlight colours, alpha 0.5.
    static const std::vector<QColor> &highlightColors();
    // The localisation keys of the other markings' titles, and their pictures, in tag order.
    static const QStringList &highlightOthers();
    static const std::vector<QPixmap> &highlightOthersImages();

    static QPixmap imageWithColorSwatch(const QColor &color, QSize size, QPoint offset = {});
    static QColor colorForImage(const QPixmap &image);
    static QColor colorForImage(const QIcon &image, QSize size = kSwatchSize);

    // Fills the menu as above and makes it the shared one (when `shared`). Called once.
    void awakeFromNib(bool shared = true);
    // Gives the custom item a swatch of the setting's colour when it changed.
    void userDefaultsChanged();

    QAction *customItem() const { return m_customItem; }
    QColor customColor() const { return m_customColor; }

    // Called with the item when an item this menu made is triggered.
    void setItemHandler(std::function<void(QAction *)> handler) { m_itemHandler = std::move(handler); }

    // What the document view is told about a highlight command sent by `item`: its title, the
    // title of its menu (the undo step's name), its tag, the colour of its picture, and when the
    // item stands for a highlight control ("representedObject"), that control's lastPerformedFrom.
    static JXFolivoDocDisplay::HighlightSender senderForItem(QAction *item);

private:
    QAction *m_customItem = nullptr;
    QColor m_customColor;
    bool m_awake = false;
    std::function<void(QAction *)> m_itemHandler;
    KVObservation m_defaultsObservation;
};
