/*
 * Builds the highlight items of a menu and keeps a process-wide table that turns a swatch picture
 * back into its colour. Painting a swatch enters it in the table, and senderForItem() later reads
 * the colour from the item's icon, so an icon painted any other way carries no colour. Waking must
 * come before the custom item can follow the setting, and it may also make the menu the shared one
 * that toolbar controls copy. Triggered items go to the item handler, while senderForItem() packs
 * what the document view needs to know about them.
 */
#include "JXHighlightMenu.h"

#include "JXHighlightChoiceView.h"
#include "KVDefaults.h"
#include "KVFolivoPreferences.h"
#include "KVLocalizedStrings.h"

#include <QAction>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <unordered_map>

namespace {

QPointer<JXHighlightMenu> &sharedMenu()
{
    // A QPointer goes null when the menu is destroyed, so highlightMenu() then answers null and
    // not a dangling pointer.
    static QPointer<JXHighlightMenu> menu;
    return menu;
}

// Every swatch ever made, by its pixmap's key; never pruned, as items keep swatches for the life
// of the process.
std::unordered_map<qint64, QColor> &swatchTable()
{
    static std::unordered_map<qint64, QColor> table;
    return table;
}

constexpr Qt::KeyboardModifiers kModifiers = Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier;

QKeySequence markingKey(int digit) { return QKeySequence(QKeyCombination(kModifiers, Qt::Key(Qt::Key_0 + digit))); }

// Grey bars standing for a line of text, and the marking drawn on them.
QPixmap markingPicture(int kind)
{
    QImage image(JXHighlightMenu::kSwatchSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    const QColor ink(60, 60, 60);
    painter.fillRect(QRect(1, 4, 4, 5), ink);
    painter.fillRect(QRect(6, 4, 4, 5), ink);
    painter.fillRect(QRect(11, 4, 4, 5), ink);
    painter.setPen(QPen(QColor(200, 30, 30), 1));
    // The bars fill rows 4 to 8: the underline at row 11 lies clear below them, and the strike-out
    // at row 6 runs through their middle.
    if (kind == 0) {
        painter.drawLine(0, 11, 15, 11);
    } else if (kind == 1) {
        painter.drawLine(0, 6, 15, 6);
    } else {
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath wave(QPointF(0, 11));
        // Each pass draws one dip and one rise over 4 pixels, bending towards 13 and then 9 around
        // row 11. Four passes, x = 0, 4, 8 and 12, span the 16 pixels.
        for (int x = 0; x < 16; x += 4) {
            wave.quadTo(QPointF(x + 1, 13), QPointF(x + 2, 11));
            wave.quadTo(QPointF(x + 3, 9), QPointF(x + 4, 11));
        }
        painter.drawPath(wave);
    }
    return QPixmap::fromImage(image);
}

} // namespace

JXHighlightMenu::JXHighlightMenu(const QString &title, QWidget *parent) : QMenu(title, parent) { }

JXHighlightMenu::~JXHighlightMenu() = default;

JXHighlightMenu *JXHighlightMenu::highlightMenu() { return sharedMenu(); }

const std::vector<QColor> &JXHighlightMenu::highlightColors()
{
    // Single-precision fractions, as the stored colours have always been.
    static const std::vector<QColor> colors{
        QColor::fromRgbF(207.0f / 255.0f, 1.0f, 0.0f, 0.5f),
        QColor::fromRgbF(1.0f, 65.0f / 255.0f, 126.0f / 255.0f, 0.5f),
        QColor::fromRgbF(230.0f / 255.0f, 133.0f / 255.0f, 1.0f, 0.5f),
        QColor::fromRgbF(168.0f / 255.0f, 237.0f / 255.0f, 1.0f, 0.5f),
    };
    return colors;
}

const QStringList &JXHighlightMenu::highlightOthers()
{
    static const QStringList keys{QStringLiteral("UnderlineHighlight"), QStringLiteral("StrikeoutHighlight"),
                                  QStringLiteral("SquiggleHighlight")};
    return keys;
}

const std::vector<QPixmap> &JXHighlightMenu::highlightOthersImages()
{
    // Built on the first call, since a QPixmap needs the GUI application to exist; a constant at
    // namespace level would be made before it.
    static const std::vector<QPixmap> images{markingPicture(0), markingPicture(1), markingPicture(2)};
    return images;
}

QPixmap JXHighlightMenu::imageWithColorSwatch(const QColor &color, QSize size, QPoint offset)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // The rectangle is measured from the bottom left: an offset up leaves rows free at the bottom.
    const QRect area(offset.x(), 0, size.width() - offset.x(), size.height() - offset.y());
    // Size 16 x 14 with offset (0, 2) gives an area 16 wide and 12 high from the top, leaving rows
    // 12 and 13 clear. An offset that uses up the whole size paints nothing, yet the empty picture
    // is still entered in the table.
    if (area.width() > 0 && area.height() > 0) {
        QPainter painter(&image);
        // The highlight colours are half transparent, so white goes under them; otherwise the
        // toolbar's or menu's background would show through.
        painter.fillRect(area, Qt::white);
        painter.fillRect(area, color);
        painter.fillRect(QRect(area.left(), area.top(), area.width(), 1), Qt::black);
        painter.fillRect(QRect(area.left(), area.bottom(), area.width(), 1), Qt::black);
        painter.fillRect(QRect(area.left(), area.top(), 1, area.height()), Qt::black);
        painter.fillRect(QRect(area.right(), area.top(), 1, area.height()), Qt::black);
    }
    QPixmap pixmap = QPixmap::fromImage(image);
    // The colour is stored as given, alpha included, which the blended pixels could not give back.
    // Copies of a pixmap share its cacheKey(), but painting on one gives it a new key and loses
    // the colour.
    swatchTable()[pixmap.cacheKey()] = color;
    return pixmap;
}

QColor JXHighlightMenu::colorForImage(const QPixmap &image)
{
    if (image.isNull())
        return {};
    const auto found = swatchTable().find(image.cacheKey());
    return found == swatchTable().end() ? QColor() : found->second;
}

QColor JXHighlightMenu::colorForImage(const QIcon &image, QSize size)
{
    // Asked at one device pixel per pixel, an icon made of one pixmap answers that very pixmap.
    return image.isNull() ? QColor() : colorForImage(image.pixmap(size, 1.0));
}

void JXHighlightMenu::awakeFromNib(bool shared)
{
    // A second call would insert the items twice, so only the first does anything.
    if (m_awake)
        return;
    m_awake = true;
    if (shared)
        sharedMenu() = this;
    auto place = [this](QAction *item, int index) {
        // Inserts before whatever stands at the index, or appends when the index is past the end.
        // Called with 0 to 8 in turn, it pushes the menu's earlier items down, the first of them
        // to place 9.
        insertAction(actions().value(index, nullptr), item);
        if (!item->isSeparator())
            connect(item, &QAction::triggered, this, [this, item] {
                // The handler is read when the item is triggered, so it may be set after waking.
                if (m_itemHandler)
                    m_itemHandler(item);
            });
    };
    auto newItem = [this](const QString &title, int digit, const QPixmap &image, int tag) {
        auto *item = new QAction(title, this);
        item->setProperty("selector", QByteArrayLiteral("setHighlightColor"));
        item->setShortcut(markingKey(digit));
        item->setIcon(QIcon(image));
        item->setData(tag);
        return item;
    };
    const std::vector<QColor> &colors = highlightColors();
    // The order matters to the toolbar control, which takes the first places for highlightColors()
    // and the next item that is no separator for the custom colour.
    for (int i = 0; i < int(colors.size()); ++i)
        place(newItem(QString(), i + 1, imageWithColorSwatch(colors[size_t(i)], kSwatchSize), 0), i);
    m_customColor = KVFolivoCustomHighlightColor();
    m_customItem =
        newItem(KVLocalizedString(QStringLiteral("HighlightCustom")), 5, imageWithColorSwatch(m_customColor, kSwatchSize), 0);
    place(m_customItem, 4);
    auto *separator = new QAction(this);
    separator->setSeparator(true);
    place(separator, 5);
    // For j = 1 this is strike-out: digit 7, tag 5001, place 7. The titles and pictures must stay
    // in the same order as the tags.
    for (int j = 0; j < 3; ++j)
        place(newItem(KVLocalizedString(highlightOthers()[j]), 6 + j, highlightOthersImages()[size_t(j)], kUnderlineTag + j),
              6 + j);
    // Keeps the key of the first chord and replaces its modifiers, so Ctrl+H becomes
    // Ctrl+Alt+Shift+H. An item with no shortcut stays without one.
    for (QAction *item : actions())
        if (item->data().toInt() == kKeyModifiersTag && !item->shortcut().isEmpty())
            item->setShortcut(QKeySequence(QKeyCombination(kModifiers, item->shortcut()[0].key())));
    m_defaultsObservation = KVNotificationCenter::defaultCenter().observeOnMainThread(
        KVDefaultsDidChangeNotification, nullptr, [this](const KVNotification &) { userDefaultsChanged(); });
}

void JXHighlightMenu::userDefaultsChanged()
{
    if (!m_customItem)
        return;
    const QColor color = KVFolivoCustomHighlightColor();
    if (m_customColor.isValid() && (!color.isValid() || color == m_customColor))
        return;
    m_customColor = color;
    // The new swatch has its own key in the table, so pictures of the former colour held elsewhere
    // still answer that colour.
    m_customItem->setIcon(QIcon(imageWithColorSwatch(color, kSwatchSize)));
}

JXFolivoDocDisplay::HighlightSender JXHighlightMenu::senderForItem(QAction *item)
{
    JXFolivoDocDisplay::HighlightSender sender;
    if (!item)
        return sender;
    // Removes the mnemonic marks: "&Underline" is reported as "Underline".
    sender.title = QString(item->text()).remove(u'&');
    sender.isMenuItem = true;
    sender.tag = item->data().toInt();
    sender.imageColor = colorForImage(item->icon());
    // Null for an item without the property, which is how a menu bar item is told from a toolbar
    // control's.
    auto *control = qobject_cast<JXHighlightChoiceView *>(item->property("representedObject").value<QObject *>());
    if (control) {
        sender.menuTitle = KVLocalizedString(QStringLiteral("FolivotoolbarHighlight"));
        // The callback may be kept and run later, when the control is gone or has rebuilt its menu
        // and deleted this item. Both are therefore watched, and the call is skipped if either has
        // gone.
        QPointer<JXHighlightChoiceView> guarded(control);
        QPointer<QAction> guardedItem(item);
        sender.lastPerformedFrom = [guarded, guardedItem] {
            if (guarded && guardedItem)
                guarded->lastPerformedFrom(guardedItem);
        };
    } else {
        // An action can sit in several widgets; the first menu with a title names the command, and
        // the title stays unset if there is none.
        for (QObject *object : item->associatedObjects())
            if (auto *menu = qobject_cast<QMenu *>(object); menu && !menu->title().isEmpty()) {
                sender.menuTitle = QString(menu->title()).remove(u'&');
                break;
            }
    }
    return sender;
}
