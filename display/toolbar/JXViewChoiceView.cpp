/*
 * Runs a pull-down that switches between two page layouts, with tags 1 and 2 standing for view
 * states 0 and 1. A click and a view state post both end in buttonPressed(), which records the
 * tag, sets the ticks and the face, and then sends the action. The action is a method name, looked
 * up at run time on the focused widget, its parents, the window and finally the document view, and
 * the first object that has it ends the search. The titles are taken from the menu bar each time
 * the menu opens.
 */
#include "JXViewChoiceView.h"

#include "JXFolivoDocDisplay.h"
#include "JXFunctionButtonCell.h"
#include "JXFunctionButtonView.h"
#include "KVLocalizedStrings.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMetaMethod>
#include <QPainter>

namespace {

// Our pictures of the layouts: 0 one page, 1 two pages side by side, 2 the control's own (a page
// with the pop-up's marks).
QPixmap layoutPicture(int kind)
{
    QPixmap pixmap(20, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(QColor(60, 60, 60));
    // drawRect() outlines one pixel beyond the rectangle's width and height, so the two facing
    // pages, at x = 1 and x = 10 and 9 wide, share the line at x = 10. A page from row 1 to 14
    // gets text lines at rows 4, 7 and 10.
    auto page = [&painter](const QRect &rect) {
        painter.fillRect(rect, Qt::white);
        painter.drawRect(rect);
        for (int y = rect.top() + 3; y < rect.bottom() - 1; y += 3)
            painter.drawLine(rect.left() + 2, y, rect.right() - 2, y);
    };
    if (kind == 0) {
        page(QRect(5, 1, 10, 14));
    } else if (kind == 1) {
        page(QRect(1, 1, 9, 14));
        page(QRect(10, 1, 9, 14));
    } else {
        page(QRect(2, 1, 8, 14));
        painter.drawRect(QRect(12, 4, 6, 8));
    }
    return pixmap;
}

bool invokeAction(QObject *receiver, const QByteArray &action, QAction *item)
{
    if (!receiver)
        return false;
    const QMetaObject *meta = receiver->metaObject();
    // The form without an argument wins if the receiver has both. Only methods known to Qt's
    // meta-object system, such as slots and Q_INVOKABLE ones, are found. The direct connection
    // means the method has run by the time this returns.
    int index = meta->indexOfMethod(action + "()");
    if (index >= 0)
        return meta->method(index).invoke(receiver, Qt::DirectConnection);
    index = meta->indexOfMethod(action + "(QAction*)");
    return index >= 0 && meta->method(index).invoke(receiver, Qt::DirectConnection, Q_ARG(QAction *, item));
}

} // namespace

JXViewChoiceView::JXViewChoiceView(QWidget *parent) : JXPopUpButton(parent)
{
    // The items the control is made with: the two layouts, the picture of the face and one more,
    // which waking drops.
    const QStringList titles{QStringLiteral("Single Page"), QStringLiteral("Facing Pages"), QString(), QString()};
    for (int tag = 1; tag <= 4; ++tag) {
        auto *item = new QAction(titles[tag - 1], this);
        item->setData(tag);
        if (tag <= 2) {
            item->setCheckable(true);
            item->setIcon(QIcon(layoutPicture(tag - 1)));
            item->setToolTip(titles[tag - 1]);
            connect(item, &QAction::triggered, this, [this, item] { buttonPressed(item); });
        } else if (tag == 3) {
            item->setIcon(QIcon(layoutPicture(2)));
        }
        pullDownMenu()->addAction(item);
    }
    connect(pullDownMenu(), &QMenu::aboutToShow, this, &JXViewChoiceView::takeMenuTitles);
    awakeFromNib();
}

JXViewChoiceView::~JXViewChoiceView() = default;

void JXViewChoiceView::awakeFromNib()
{
    // setChecked() does not emit triggered(), so the starting choice is shown without sending an
    // action.
    m_selectedTag = 1;
    if (QAction *single = itemWithTag(1))
        single->setChecked(true);
    if (QAction *face = itemWithTag(3))
        faceItem()->setIcon(face->icon());
    // Tag 3 only carried the face's picture, so it can go once the icon has been copied above.
    // Afterwards just the two layouts remain.
    for (int tag : {4, 3})
        if (QAction *item = itemWithTag(tag)) {
            pullDownMenu()->removeAction(item);
            delete item;
        }
}

void JXViewChoiceView::setPriorViewChoices(const JXFunctionButtonView *strip)
{
    if (!strip)
        return;
    for (int i = 0; i < 2; ++i) {
        const JXFunctionButtonCell *cell = strip->cellWithTag(i);
        QAction *item = itemWithTag(i + 1);
        // The strip tags its cells from 0 and this control from 1, so cell 1 supplies item 2. A
        // cell without a picture leaves its item's icon and tool tip unchanged.
        if (!cell || !item || cell->image().isNull())
            continue;
        item->setIcon(QIcon(cell->image()));
        if (!strip->toolTip().isEmpty())
            item->setToolTip(strip->toolTip());
    }
}

void JXViewChoiceView::takeMenuTitles()
{
    // A local window, when set, stands in for the one the control sits in. If the result is no
    // QMainWindow or has no menu widget, the titles stay as they are.
    auto *main = qobject_cast<QMainWindow *>(m_localWindow ? m_localWindow.data() : window());
    QWidget *bar = main ? main->menuWidget() : nullptr;
    if (!bar)
        return;
    for (QAction *candidate : bar->findChildren<QAction *>()) {
        if (!candidate->menu() || candidate->data().toInt() != kMenuTag)
            continue;
        const QList<QAction *> entries = candidate->menu()->actions();
        // Titles go by position: entry 0 names tag 1 and entry 1 names tag 2, so the order of the
        // menu's first two entries matters here.
        for (int i = 0; i < 2 && i < entries.size(); ++i)
            if (QAction *item = itemWithTag(i + 1))
                item->setText(entries[i]->text());
        return;
    }
}

JXViewChoiceView *JXViewChoiceView::clone(QWidget *parent) const
{
    auto *copy = new JXViewChoiceView(parent);
    for (int tag : {1, 2})
        if (QAction *mine = itemWithTag(tag); QAction *theirs = copy->itemWithTag(tag)) {
            theirs->setIcon(mine->icon());
            theirs->setText(mine->text());
            theirs->setToolTip(mine->toolTip());
            theirs->setChecked(mine->isChecked());
        }
    // State is copied directly and not through buttonPressed(), which would send the action merely
    // for making a copy.
    copy->m_selectedTag = m_selectedTag;
    copy->faceItem()->setIcon(faceItem()->icon());
    copy->m_action = m_action;
    copy->m_localWindow = m_localWindow;
    return copy;
}

void JXViewChoiceView::buttonPressed(QAction *item)
{
    if (!item)
        return;
    const int tag = tagOf(item);
    // Recorded before the action is sent, so a receiver that asks currentFunction() during the
    // call gets the new choice.
    m_selectedTag = tag;
    if (tag == 1 || tag == 2) {
        // Qt has already toggled the clicked item, so clicking the ticked one has just cleared it.
        // Setting both again leaves exactly the pressed one ticked.
        for (int other : {1, 2})
            if (QAction *choice = itemWithTag(other))
                choice->setChecked(choice == item);
        faceItem()->setIcon(item->icon());
    }
    performAction(item);
}

bool JXViewChoiceView::performAction(QAction *item)
{
    if (m_action.isEmpty())
        return false;
    QWidget *window = m_localWindow ? m_localWindow.data() : this->window();
    if (!window)
        return false;
    // The focused widget and up, the window, and then the window's document view.
    for (QObject *object = window->focusWidget(); object; object = object == window ? nullptr : object->parent())
        if (invokeAction(object, m_action, item))
            return true;
    // With a focused widget the walk above has already tried the window; without one it did not
    // run at all.
    if (!window->focusWidget() && invokeAction(window, m_action, item))
        return true;
    // A window shows one document view: the control finds it without knowing the window's kind.
    return invokeAction(window->findChild<JXFolivoDocDisplay *>(), m_action, item);
}

int JXViewChoiceView::currentFunction() const { return m_selectedTag - 1; }

QAction *JXViewChoiceView::selectedItem() const { return itemWithTag(m_selectedTag); }

void JXViewChoiceView::viewStateChangeNotification(const QVariantMap &userInfo)
{
    const auto state = userInfo.find(QStringLiteral("viewState"));
    if (state == userInfo.end())
        return;
    // Only the presence of the keys counts, not their values. A post with "menuStateOnly" and no
    // "menuState" redraws without choosing; with both keys the choice is made.
    const bool onlyRedraw = !userInfo.contains(QStringLiteral("menuState")) && userInfo.contains(QStringLiteral("menuStateOnly"));
    // State 1 presses the item tagged 2, and the action is sent as for a click. A state other than
    // 0 or 1 chooses nothing but still redraws.
    if (!onlyRedraw)
        if (QAction *item = itemWithTag(state->toInt() + 1); item && (state->toInt() == 0 || state->toInt() == 1))
            buttonPressed(item);
    ++m_redisplays;
    update();
    if (QWidget *above = parentWidget())
        above->update();
}
