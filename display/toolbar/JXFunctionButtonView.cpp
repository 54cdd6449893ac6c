/*
 * Shows the strip on screen and links its rules to the mouse, the menus, the notifications and the
 * action. JXMatrix turns mouse events into cell indexes, passes them to the rules and hands the
 * resulting Track to apply, which starts or cancels holds, queues menus and sends the action. A
 * menu's choice comes back through menuItemChosen, a "toolbarTools" post through viewStateChange.
 * The strip's list of cells and the rules' list run in parallel, so one index must name the same
 * cell in both. Pictures are copied from the rules by syncPicture, and the action is sent last,
 * when state and picture agree.
 */
#include "JXFunctionButtonView.h"

#include "JXFunctionButtonCell.h"
#include "JXLibraryBuiltins.h"
#include "KVDefaults.h"

#include <QAction>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>

namespace {
// A missing resource gives a null pixmap, not an error.
QPixmap stripPicture(const QString &name) { return QPixmap(QStringLiteral(":/strip/") + name); }
QPixmap toolPicture(int tag) { return stripPicture(QStringLiteral("tool%1.png").arg(tag)); }
// The tool pictures' square, and how far in from its edges a built-in shape is drawn.
constexpr int kPictureSide = 24;
constexpr int kPictureInset = 4;
} // namespace

// ---- JXMatrix -----------------------------------------------------------------------------------

JXMatrix::JXMatrix(JXFunctionButtonView *strip) : QWidget(strip), m_strip(strip)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

int JXMatrix::cellAt(QPoint point) const
{
    // The frames end at kCellHeight - 1, so a point on the extra row that sizeHint adds for the
    // line is on no cell.
    for (int i = 0; i < m_strip->cellCount(); ++i)
        if (cellFrame(i).contains(point))
            return i;
    return -1;
}

QRect JXMatrix::cellFrame(int index) const
{
    return QRect(index * JXFunctionButtonView::kCellWidth, 0, JXFunctionButtonView::kCellWidth,
                 JXFunctionButtonView::kCellHeight);
}

QSize JXMatrix::sizeHint() const
{
    // One more row of pixels for the line under the strip.
    return QSize(m_strip->cellCount() * JXFunctionButtonView::kCellWidth, JXFunctionButtonView::kCellHeight + 1);
}

void JXMatrix::press(QMouseEvent *event, int clickCount)
{
    if (event->button() != Qt::LeftButton || !isEnabled())
        return;
    // A press on a disabled cell returns before m_clickCount is set, and a count of 0 makes the
    // move and release handlers ignore the rest of that press.
    const JXFunctionButtonCell *cell = m_strip->cellAt(cellAt(event->position().toPoint()));
    if (cell && !cell->isEnabled())
        return;
    m_clickCount = clickCount;
    m_lastLocation = event->position().toPoint();
    m_strip->apply(m_strip->m_rules.mouseDown(cellAt(m_lastLocation), clickCount));
}

void JXMatrix::mousePressEvent(QMouseEvent *event) { press(event, 1); }

// XCB sends the second press of a double click as this event alone; QTest::mouseDClick sends it
// with no press before it. Either way it is a press counting 2.
void JXMatrix::mouseDoubleClickEvent(QMouseEvent *event) { press(event, 2); }

void JXMatrix::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton) || m_clickCount == 0)
        return;
    m_lastLocation = event->position().toPoint();
    m_strip->apply(m_strip->m_rules.mouseDragged(cellAt(m_lastLocation)));
}

void JXMatrix::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || m_clickCount == 0)
        return;
    m_lastLocation = event->position().toPoint();
    const int clicks = m_clickCount;
    // Cleared before apply, which may run the strip's action: by then this press is over for the
    // matrix, and the count lives on in the local copy.
    m_clickCount = 0;
    m_strip->apply(m_strip->m_rules.mouseUp(cellAt(m_lastLocation), m_strip->mouseUpEvent(clicks)));
}

void JXMatrix::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const double opacity = m_strip->opacity();
    // A one-column matrix takes its place from where it sits among the strip's subviews.
    const QList<QWidget *> subviews = m_strip->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    const int matrixIndex = int(subviews.indexOf(this));
    // The cell whose menu is open is drawn as pressed. A disabled cell in an inactive window comes
    // out at 0.5 * 0.35 = 0.175 opacity.
    for (int i = 0; i < m_strip->cellCount(); ++i)
        m_strip->cellAt(i)->draw(
            painter, cellFrame(i), JXFunctionButtonRules::place(i, m_strip->cellCount(), matrixIndex, int(subviews.size())),
            *m_strip->m_rules.cell(i), i == m_strip->m_menuCell, m_strip->cellAt(i)->isEnabled() ? opacity : opacity * 0.35);
    painter.setPen(QColor(211, 211, 211));
    // Drawn on the one row below the cells that sizeHint reserves.
    painter.drawLine(0, height() - 1, width() - 1, height() - 1);
}

// The cells fade while the window is not the active one; Qt repaints on activation only where the
// palette differs.
void JXMatrix::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange)
        update();
}

// ---- JXFunctionButtonView ---------------------------------------------------------------------------

JXFunctionButtonView::JXFunctionButtonView(QWidget *parent) : QWidget(parent), m_matrix(new JXMatrix(this))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

JXFunctionButtonView::~JXFunctionButtonView() = default;

JXFunctionButtonView *JXFunctionButtonView::makeToolsStrip(QWidget *parent)
{
    auto *strip = new JXFunctionButtonView(parent);
    struct Variant {
        int tag;
        const char *title;
    };
    const QPixmap badge = stripPicture(QStringLiteral("badge.png"));
    auto addMenuCell = [&](int tag, const std::vector<Variant> &variants) {
        // The badge is handed over first, so that the variants' pictures set later are laid under
        // it.
        auto *cell = new JXFunctionButtonMenuCell(tag, badge, strip);
        for (const Variant &variant : variants)
            cell->addItem(variant.tag, QString::fromUtf8(variant.title), toolPicture(variant.tag));
        return cell;
    };
    // Cell tags are not indexes: the cells tagged 0, 2, 3 and 4 sit at indexes 0 to 3. Item tags
    // are looked up within their own cell, so item 2 here and the cell tagged 2 do not clash.
    strip->addCell(addMenuCell(0, {{1, "Select and Edit Objects"},
                                   {2, "Scroll"},
                                   {3, "Select Text and Fill In Forms"},
                                   {4, "Select Rectangle"},
                                   {5, "Highlight Text"}}));
    strip->addCell(
        addMenuCell(2, {{20, "Text Box"}, {21, "Note"}, {22, "Link to Web Address"}, {23, "Link to Page"}, {24, "Comment"}}));
    // The built-in shapes follow, pictured from their own paths as the Shapes menu shows them.
    JXFunctionButtonMenuCell *shapes = addMenuCell(3, {{98, "Scribble"}, {99, "Polygon"}});
    // These items go in before addCell, which copies the menu's tags into the rules once. An item
    // added to the menu afterwards would not be listed there, and chooseItem would refuse it.
    const int builtins = int(JXLibraryBuiltins::globalBuiltinsLibrary().size());
    for (int i = 0; i < builtins; ++i)
        shapes->addItem(JXLibraryBuiltins::kFirstTag + i, JXLibraryBuiltins::builtinTitle(i),
                        QPixmap::fromImage(JXLibraryBuiltins::builtinIcon(i, kPictureSide, kPictureInset)));
    strip->addCell(shapes);
    strip->addCell(addMenuCell(4, {{10, "Text Field"},
                                   {11, "Check Box"},
                                   {12, "Radio Button"},
                                   {13, "Combo Box"},
                                   {14, "List Box"},
                                   {15, "Submit Button"}}));
    return strip;
}

void JXFunctionButtonView::addCell(JXFunctionButtonCell *cell)
{
    cell->setParent(this);
    JXFunctionButtonRules::Cell state;
    state.tag = cell->tag();
    // Both lists grow by one at the end in this method, so this index is right for m_cells and for
    // the rules.
    const int index = int(m_cells.size());
    m_cells.push_back(cell);
    if (auto *menuCell = qobject_cast<JXFunctionButtonMenuCell *>(cell)) {
        for (QAction *item : menuCell->menu()->actions())
            state.items.push_back(item->data().toInt());
        // The connections hold the cell and look its index up when they fire, because removing a
        // cell to its left shifts it.
        connect(menuCell, &JXFunctionButtonMenuCell::holdElapsed, this, [this, menuCell] { popupMenu(indexOfCell(menuCell)); });
        connect(menuCell->menu(), &QMenu::triggered, this, [this, menuCell](QAction *item) {
            if (const int at = indexOfCell(menuCell); at >= 0)
                menuItemChosen(at, item);
        });
        connect(menuCell->menu(), &QMenu::aboutToHide, this, [this] {
            m_menuCell = -1;
            m_matrix->update();
        });
    }
    m_rules.addCell(std::move(state));
    // A menu cell starts out showing its first item. The rules must hold the cell before that, as
    // chooseItem and syncPicture look it up by index.
    if (m_rules.cell(index)->isMenu()) {
        m_rules.chooseItem(index, m_rules.cell(index)->items.front());
        syncPicture(index);
    }
    m_matrix->resize(m_matrix->sizeHint());
    setFixedSize(m_matrix->sizeHint());
}

void JXFunctionButtonView::removeButtonWithTag(int tag)
{
    const int index = m_rules.indexOfTag(tag);
    JXFunctionButtonCell *cell = cellAt(index);
    if (!cell)
        return;
    if (auto *menuCell = qobject_cast<JXFunctionButtonMenuCell *>(cell)) {
        menuCell->cancelHold();
        // Disconnected before the menu is closed, so its aboutToHide does not reach the strip;
        // m_menuCell is put right by hand below.
        menuCell->menu()->disconnect(this);
        if (menuCell->menu()->isVisible())
            menuCell->menu()->close();
    }
    cell->disconnect(this);
    // The cell leaves both lists at the same index, which keeps them parallel. If it was the
    // active one, no cell is active afterwards and no action is sent.
    m_cells.erase(m_cells.begin() + index);
    m_rules.removeCell(index);
    // With the menu of cell 2 open, removing cell 0 makes this 1, so the pressed look stays on the
    // same cell.
    if (m_menuCell == index)
        m_menuCell = -1;
    else if (m_menuCell > index)
        --m_menuCell;
    // Later: the removal may come from a signal of the cell or its menu.
    cell->deleteLater();
    m_matrix->resize(m_matrix->sizeHint());
    setFixedSize(m_matrix->sizeHint());
    m_matrix->update();
}

int JXFunctionButtonView::indexOfCell(const JXFunctionButtonCell *cell) const
{
    const auto found = std::find(m_cells.begin(), m_cells.end(), cell);
    return found == m_cells.end() ? -1 : int(found - m_cells.begin());
}

JXFunctionButtonCell *JXFunctionButtonView::cellAt(int index) const
{
    return index >= 0 && size_t(index) < m_cells.size() ? m_cells[size_t(index)] : nullptr;
}

JXFunctionButtonCell *JXFunctionButtonView::cellWithTag(int tag) const { return cellAt(m_rules.indexOfTag(tag)); }

void JXFunctionButtonView::setToolbar(const void *sender)
{
    m_toolbar = sender;
    // The former observation is let go before a new one is made, and a null sender leaves the
    // strip with none.
    m_observation.reset();
    if (!sender)
        return;
    m_observation = KVNotificationCenter::defaultCenter().observeOnMainThread(
        QStringLiteral("toolbarTools"), sender,
        [this](const KVNotification &notification) { viewStateChange(notification.userInfo); });
}

void JXFunctionButtonView::choose(int group, int item)
{
    m_rules.choose(group, item);
    // A group that no cell has gives -1, which syncPicture ignores.
    syncPicture(m_rules.indexOfTag(group));
    m_matrix->update();
}

void JXFunctionButtonView::setAllowsLocking(bool allows, int fromTag) { m_rules.setAllowsLocking(allows, fromTag); }

void JXFunctionButtonView::awake()
{
    // On a strip with no active cell this turns on the cell tagged 0 and sends nothing. If choose
    // has made another cell active before, that cell goes off and the action is sent.
    activateButton(0);
    for (int i = 0; i < cellCount(); ++i)
        m_rules.setPresent(i, true);
    m_matrix->update();
}

JXFunctionButtonRules::Event JXFunctionButtonView::mouseUpEvent(int clickCount) const
{
    // The setting is read afresh for each event, so a change of it counts from the next click
    // without the strip being told.
    return JXFunctionButtonRules::Event::mouseUp(
        clickCount, KVDefaults::standardUserDefaults().boolForKey(QStringLiteral("keepToolsSelected")));
}

JXFunctionButtonRules::Event JXFunctionButtonView::otherEvent() const
{
    return JXFunctionButtonRules::Event::other(
        KVDefaults::standardUserDefaults().boolForKey(QStringLiteral("keepToolsSelected")));
}

void JXFunctionButtonView::activateButton(int tag)
{
    const bool sends = m_rules.activate(tag, otherEvent());
    m_matrix->update();
    if (sends)
        send();
}

void JXFunctionButtonView::viewStateChange(const QVariantMap &userInfo)
{
    bool followed = false;
    // A post naming the cell that is already active may change its item but sends nothing, so a
    // post for that cell made by the action itself does not set the action off again.
    const bool sends = m_rules.follow(userInfo, otherEvent(), &followed);
    if (!followed)
        return;
    // The picture is brought up to date before the action is sent, so code run by the action finds
    // the new variant selected in the cell.
    syncPicture(m_rules.indexOfTag(userInfo.value(QStringLiteral("viewState")).toInt()));
    m_matrix->update();
    if (sends)
        send();
}

QMenu *JXFunctionButtonView::openMenu() const { return m_openMenu && m_openMenu->isVisible() ? m_openMenu.data() : nullptr; }

void JXFunctionButtonView::apply(const JXFunctionButtonRules::Track &track)
{
    // The hold of the cell left behind is cancelled before the next one starts, so a drag along
    // the strip leaves only the newest waiting.
    if (auto *stopped = qobject_cast<JXFunctionButtonMenuCell *>(cellAt(track.stopped)))
        stopped->cancelHold();
    if (auto *started = qobject_cast<JXFunctionButtonMenuCell *>(cellAt(track.started))) {
        if (track.press == JXFunctionButtonRules::MenuPress::Hold)
            started->startHold();
        else if (track.press == JXFunctionButtonRules::MenuPress::PopupNow) {
            // Opened once the press has been handled, so the press finishes before the menu takes
            // the mouse.
            const int index = track.started;
            // Tied to the strip, the call is dropped if the strip is destroyed first. The index
            // may be out of date by then, so popupMenu checks it again.
            QTimer::singleShot(0, this, [this, index] { popupMenu(index); });
        }
    }
    m_matrix->update();
    // Sent last, after the holds are settled, because the action may call back into the strip.
    if (track.send)
        send();
}

void JXFunctionButtonView::popupMenu(int index)
{
    // Reached from the hold timer and from the queued call in apply. The check against downCell
    // has to come before abandonTracking, which resets it to -1.
    auto *cell = qobject_cast<JXFunctionButtonMenuCell *>(cellAt(index));
    // The press may have ended (or moved to another cell) before a queued opening came.
    if (!cell || m_rules.downCell() != index)
        return;
    // The menu takes the rest of the press: its release picks an item (when the mouse moved since
    // the menu opened) or is ignored. The strip no longer tracks it.
    apply(m_rules.abandonTracking());
    m_menuCell = index;
    m_openMenu = cell->menu();
    // The menu opens with the current variant highlighted.
    if (QAction *item = cell->selectedItem())
        cell->menu()->setActiveAction(item);
    m_matrix->update();
    // QRect's bottom is its last row inside, so one more puts the menu directly under the cell.
    // popup returns at once; the choice arrives later through the triggered signal.
    cell->menu()->popup(m_matrix->mapToGlobal(m_matrix->cellFrame(index).bottomLeft() + QPoint(0, 1)));
}

void JXFunctionButtonView::menuItemChosen(int index, QAction *item)
{
    // Picking item 21 in the cell tagged 2 while the cell tagged 0 is active sets the item and
    // picture first, then turns the old cell off and this one on, and last sends the action, which
    // can read cell tag 2 and item 21.
    m_rules.chooseItem(index, item->data().toInt());
    syncPicture(index);
    // Chosen by the release of the menu's press: a single click's release.
    m_rules.pressCell(index, mouseUpEvent(1));
    m_matrix->update();
    // Sent without a test, unlike after a press of the matrix: another variant of the active cell
    // is a new tool too, and picking the same variant again also sends.
    send();
}

void JXFunctionButtonView::syncPicture(int index)
{
    auto *cell = qobject_cast<JXFunctionButtonMenuCell *>(cellAt(index));
    const JXFunctionButtonRules::Cell *state = m_rules.cell(index);
    // A plain cell fails the cast and is left alone. The rules' selectedItem decides and the cell
    // follows, so a change of item must be made in the rules first.
    if (cell && state)
        cell->setSelectedItem(cell->itemWithTag(state->selectedItem));
}

void JXFunctionButtonView::send()
{
    // A strip without an action still changes its state and picture.
    if (m_action)
        m_action();
}

double JXFunctionButtonView::opacity() const
{
    const QWidget *top = window();
    return !top || top->isActiveWindow() ? 1.0 : 0.5;
}

// The strip draws nothing itself; the cells are painted by the matrix, its child.
void JXFunctionButtonView::paintEvent(QPaintEvent *)
{
    // The first drawing ends the start: the strip shows what the window woke it to.
    m_startingUp = false;
}
