/*
 * Fills a pull-down with copies of the highlight menu's items and keeps the face, the last tag
 * used and the custom colour in step with one another. The constructor builds the items, and
 * opening the menu may build them again once a shared menu exists. A chosen item goes out through
 * send(), which does not move the face itself; that waits until lastPerformedFrom() is called with
 * the item. An item's colour is not stored beside it but looked up from the swatch it carries.
 */
#include "JXHighlightChoiceView.h"

#include "JXFolivoDocDisplay.h"
#include "JXHighlightMenu.h"
#include "KVDefaults.h"
#include "KVFolivoPreferences.h"
#include "KVLocalizedStrings.h"

#include <QAction>
#include <QMenu>

#include <memory>

namespace {
constexpr QPoint kSwatchOffset{0, 2};
}

JXHighlightChoiceView::JXHighlightChoiceView(QWidget *parent) : JXPopUpButton(parent)
{
    awakeFromNib();
    // A control made before any menu bar copies the shared menu once it exists, as its menu
    // opens: the menu bar's menu holds items of the window's own ("Remove Highlight").
    connect(pullDownMenu(), &QMenu::aboutToShow, this, [this] {
        // Once a shared menu has been copied the flag is false, so later openings keep the items
        // they find.
        if (!m_copiedOwnMenu || !JXHighlightMenu::highlightMenu())
            return;
        // Rebuilding deletes the items and sets the last tag back to 1, so the tag is kept aside
        // and its item looked up afresh. Tag 5001 finds strike-out again, as the marking tags do
        // not depend on place.
        const int last = m_tagLast;
        awakeFromNib();
        lastPerformedFrom(itemWithTag(last));
    });
}

JXHighlightChoiceView::~JXHighlightChoiceView() = default;

void JXHighlightChoiceView::awakeFromNib()
{
    for (QAction *item : pullDownMenu()->actions()) {
        pullDownMenu()->removeAction(item);
        delete item;
    }
    // Zero means the custom item has not been met yet. The loop below relies on this to tell it
    // from the items after it, so a rebuild must clear it first.
    m_customItem = 0;
    m_tagLast = 1;
    // A control made before any menu bar (the first window's toolbar comes before its menus)
    // copies a menu of its own making, which holds the colours and markings only.
    std::unique_ptr<JXHighlightMenu> own;
    JXHighlightMenu *source = JXHighlightMenu::highlightMenu();
    m_copiedOwnMenu = !source;
    if (!source) {
        own = std::make_unique<JXHighlightMenu>(QString());
        // Woken unshared, so it does not become highlightMenu() and a later opening can still
        // notice the real one. It is destroyed when this method returns, which is why the loop
        // makes new actions instead of adding its own.
        own->awakeFromNib(false);
        source = own.get();
    }
    const std::vector<QColor> &colors = JXHighlightMenu::highlightColors();
    const QList<QAction *> items = source->actions();
    for (int i = 0; i < items.size(); ++i) {
        QAction *from = items[i];
        auto *item = new QAction(this);
        const int sourceTag = from->data().toInt();
        // The source's colours all have tag 0, so the place tells them apart: i = 0 gives 1, the
        // custom colour at i = 4 gives 5. Underline at i = 6 keeps its 5000.
        item->setData(sourceTag > 4999 ? sourceTag : i + 1);
        if (from->isSeparator()) {
            item->setSeparator(true);
            pullDownMenu()->addAction(item);
            continue;
        }
        item->setText(from->text());
        item->setProperty("selector", from->property("selector"));
        if (i < int(colors.size())) {
            item->setIcon(
                QIcon(JXHighlightMenu::imageWithColorSwatch(colors[size_t(i)], JXHighlightMenu::kSwatchSize, kSwatchOffset)));
        } else if (m_customItem) {
            item->setIcon(from->icon());
        } else {
            // The first item past the colours that is no separator is the custom colour. Its
            // swatch is painted anew from the setting, because the source's was made without the
            // offset.
            m_customColor = KVFolivoCustomHighlightColor();
            item->setIcon(
                QIcon(JXHighlightMenu::imageWithColorSwatch(m_customColor, JXHighlightMenu::kSwatchSize, kSwatchOffset)));
            item->setText(KVLocalizedString(QStringLiteral("HighlightCustom")));
            m_customItem = tagOf(item);
        }
        item->setProperty("representedObject", QVariant::fromValue<QObject *>(this));
        connect(item, &QAction::triggered, this, [this, item] { send(item); });
        pullDownMenu()->addAction(item);
    }
    if (QAction *first = itemWithTag(1))
        faceItem()->setIcon(first->icon());
    m_defaultsObservation = KVNotificationCenter::defaultCenter().observeOnMainThread(
        KVDefaultsDidChangeNotification, nullptr, [this](const KVNotification &) { userDefaultsChanged(); });
}

JXHighlightChoiceView *JXHighlightChoiceView::clone(QWidget *parent) const
{
    auto *copy = new JXHighlightChoiceView(parent);
    copy->m_itemHandler = m_itemHandler;
    // The copy has items of its own, so the tag is looked up there; if it has no such item it
    // stays at tag 1.
    copy->lastPerformedFrom(copy->itemWithTag(m_tagLast));
    return copy;
}

QAction *JXHighlightChoiceView::selectedItem() const { return itemWithTag(m_tagLast); }

void JXHighlightChoiceView::lastPerformedFrom(QAction *item)
{
    // Without a picture the face could not show the item, so face and tag both stay and remain a
    // matching pair.
    if (!item || item->icon().isNull())
        return;
    faceItem()->setIcon(item->icon());
    m_tagLast = tagOf(item);
}

void JXHighlightChoiceView::userDefaultsChanged()
{
    const QColor color = KVFolivoCustomHighlightColor();
    // A post may concern some other setting. One that leaves the colour equal, or gives an invalid
    // colour while a valid one is held, ends here.
    if (m_customColor.isValid() && (!color.isValid() || color == m_customColor))
        return;
    m_customColor = color;
    const QIcon swatch(JXHighlightMenu::imageWithColorSwatch(color, JXHighlightMenu::kSwatchSize, kSwatchOffset));
    if (QAction *item = m_customItem ? itemWithTag(m_customItem) : nullptr)
        item->setIcon(swatch);
    // The face showing the custom colour shows the new one too: a click applies what it shows.
    if (m_customItem && m_tagLast == m_customItem)
        faceItem()->setIcon(swatch);
}

JXHighlightChoice JXHighlightChoiceView::currentChoice() const
{
    QAction *item = selectedItem();
    // For a marking such as tag 5000 the swatch table has no entry, so the colour is invalid and
    // the tag alone says what was chosen.
    return {item ? JXHighlightMenu::colorForImage(item->icon()) : QColor(), tagOf(item)};
}

void JXHighlightChoiceView::send(QAction *item)
{
    if (m_itemHandler) {
        m_itemHandler(item);
        return;
    }
    // A window shows one document view: the control finds it without knowing the window's kind.
    JXFolivoDocDisplay *display = window()->findChild<JXFolivoDocDisplay *>();
    if (!display)
        return;
    const QByteArray selector = item->property("selector").toByteArray();
    if (selector == "setHighlightColor")
        display->setHighlightColor(JXHighlightMenu::senderForItem(item));
    else if (selector == "removeHighlightColor")
        display->removeHighlightColor(JXHighlightMenu::senderForItem(item));
}
