/*
 * Holds the state of a row of cells as plain data and answers what the caller has to do after each
 * change. The active index moves with a completed choice, while the selected index follows the
 * pointer through a press, so a press that comes to nothing can be undone. A press runs through
 * mouseDown, mouseDragged and then mouseUp or abandonTracking; a release on a cell ends in
 * pressMatrix, as activation by tag or by notification does. A cell's on flag and lock are changed
 * through setState, which applies the lock rules.
 */
#include "JXFunctionButtonRules.h"

#include <algorithm>
#include <cmath>

JXFunctionButtonRules::JXFunctionButtonRules(std::vector<Cell> cells) : m_cells(std::move(cells)) { }

const JXFunctionButtonRules::Cell *JXFunctionButtonRules::cell(int index) const
{
    return index >= 0 && size_t(index) < m_cells.size() ? &m_cells[size_t(index)] : nullptr;
}

JXFunctionButtonRules::Cell *JXFunctionButtonRules::mutableCell(int index)
{
    return index >= 0 && size_t(index) < m_cells.size() ? &m_cells[size_t(index)] : nullptr;
}

int JXFunctionButtonRules::indexOfTag(int tag) const
{
    // With duplicate tags the leftmost cell wins, so a later one cannot be reached by tag.
    const auto found = std::find_if(m_cells.begin(), m_cells.end(), [tag](const Cell &cell) { return cell.tag == tag; });
    return found == m_cells.end() ? -1 : int(found - m_cells.begin());
}

int JXFunctionButtonRules::currentFunction() const
{
    const Cell *activeCell = cell(m_active);
    return activeCell ? activeCell->tag : -1;
}

bool JXFunctionButtonRules::isLocked() const
{
    return std::any_of(m_cells.begin(), m_cells.end(), [](const Cell &cell) { return cell.isLocked(); });
}

int JXFunctionButtonRules::selectedItemTag(int tag) const
{
    const Cell *found = cell(indexOfTag(tag));
    return found ? found->selectedItem : -1;
}

void JXFunctionButtonRules::removeCell(int index)
{
    if (!cell(index))
        return;
    m_cells.erase(m_cells.begin() + index);
    // Indexes past the removed cell name the same cells one place further left.
    auto follow = [index](int &at) {
        if (at == index)
            at = -1;
        else if (at > index)
            --at;
    };
    // With cell 1 removed, an index of 3 becomes 2, an index of 1 becomes -1 and 0 stays.
    follow(m_active);
    follow(m_selected);
    // Tested before m_down is adjusted: follow turns a match into -1, which is also the value of a
    // press whose pointer is off every cell and which goes on.
    if (m_down == index)
        m_pressing = false;
    follow(m_down);
}

void JXFunctionButtonRules::setAllowsLocking(bool allows, int fromTag)
{
    for (Cell &cell : m_cells)
        if (cell.tag >= fromTag)
            cell.allowsLocking = allows;
}

void JXFunctionButtonRules::setPresent(int index, bool present)
{
    if (Cell *target = mutableCell(index))
        target->present = present;
}

void JXFunctionButtonRules::setStoresState(int index, bool stores)
{
    if (Cell *target = mutableCell(index))
        target->storesState = stores;
}

void JXFunctionButtonRules::setState(int index, bool on, const Event &event)
{
    Cell *target = mutableCell(index);
    if (!target)
        return;
    // A cell that does not store state skips this line but still goes through the lock rules
    // below.
    if (target->storesState)
        target->on = on;
    if (!on) {
        target->lastClickLocked = false;
        return;
    }
    if (!target->allowsLocking)
        return;
    // With the setting false, a count other than 2 unlocks, so a single click on the locked active
    // cell releases its lock.
    if (event.leftMouseUp)
        target->lastClickLocked = event.keepToolsSelected || event.clickCount == 2;
    else if (event.keepToolsSelected)
        target->lastClickLocked = true;
}

bool JXFunctionButtonRules::pressCell(int index, const Event &event)
{
    if (!cell(index))
        return false;
    if (m_active < 0)
        m_active = indexOfTag(0);
    // The sender is set on whether or not another cell was active: a cell never turns itself on,
    // so leaving it off would show no active tool while the view has changed to it.
    if (m_active >= 0 && m_active != index)
        setState(m_active, false, event);
    setState(index, true, event);
    m_active = index;
    m_selected = index;
    return true;
}

bool JXFunctionButtonRules::pressMatrix(int selected, const Event &event)
{
    if (!cell(selected))
        return false;
    // With no active cell, the one tagged 0 stands in as the previous tool; if there is none, the
    // index stays -1 and nothing is turned off.
    if (m_active < 0)
        m_active = indexOfTag(0);
    m_selected = selected;
    // The first press of the cell tagged 0 on a strip with no active cell also ends here: it goes
    // on, but false comes back. So does the second release of a double click, whose count of 2
    // locks a cell that allows locking without sending twice.
    if (selected == m_active) {
        setState(selected, true, event);
        return false;
    }
    if (m_active >= 0)
        setState(m_active, false, event);
    m_active = selected;
    setState(selected, true, event);
    return true;
}

bool JXFunctionButtonRules::activate(int tag, const Event &event) { return pressMatrix(indexOfTag(tag), event); }

void JXFunctionButtonRules::choose(int tag, int itemTag)
{
    const int index = indexOfTag(tag);
    if (index < 0)
        return;
    // An item the cell does not list leaves its item as it was, but the cell still becomes active.
    chooseItem(index, itemTag);
    if (m_active >= 0 && m_active != index)
        setState(m_active, false, Event::other());
    m_active = index;
    m_selected = index;
    setState(index, true, Event::other());
}

bool JXFunctionButtonRules::chooseItem(int index, int itemTag)
{
    Cell *target = mutableCell(index);
    if (!target || target->selectedItem == itemTag
        || std::find(target->items.begin(), target->items.end(), itemTag) == target->items.end())
        return false;
    target->selectedItem = itemTag;
    return true;
}

bool JXFunctionButtonRules::follow(const QVariantMap &userInfo, const Event &event, bool *followed)
{
    if (followed)
        *followed = false;
    const QString viewState = QStringLiteral("viewState");
    if (!userInfo.contains(viewState))
        return false;
    const int group = userInfo.value(viewState).toInt();
    const int index = indexOfTag(group);
    // Set even when no cell has this tag; nothing is then changed or sent.
    if (followed)
        *followed = true;
    const QString onlyKey = QStringLiteral("menuStateOnly");
    // When both item keys are present this one wins, and the active cell stays as it is.
    if (userInfo.contains(onlyKey)) {
        chooseItem(index, userInfo.value(onlyKey).toInt());
        return false;
    }
    if (index < 0)
        return false;
    const QString itemKey = QStringLiteral("menuState");
    if (userInfo.contains(itemKey))
        chooseItem(index, userInfo.value(itemKey).toInt());
    return pressMatrix(index, event);
}

JXFunctionButtonRules::MenuPress JXFunctionButtonRules::menuPress(int index, int clickCount) const
{
    const Cell *target = cell(index);
    if (!target || !target->isMenu())
        return MenuPress::None;
    // The second press of a double click opens no menu, so that its release reaches pressMatrix
    // and can lock the cell.
    if (target->on)
        return clickCount >= 2 ? MenuPress::None : MenuPress::PopupNow;
    return MenuPress::Hold;
}

JXFunctionButtonRules::Track JXFunctionButtonRules::mouseDown(int under, int clickCount)
{
    Track track;
    if (!cell(under))
        return track;
    m_pressing = true;
    // The menu decision reads the state the cell had before this press touched the strip.
    track.press = menuPress(under, clickCount);
    m_down = under;
    m_downClicks = clickCount;
    // The former cell goes off for the length of the press, but m_active still names it, which
    // lets abandonTracking bring it back. The pressed cell is only highlighted for now.
    if (m_selected >= 0 && m_selected != under)
        setState(m_selected, false, Event::other());
    m_cells[size_t(under)].highlighted = true;
    m_selected = under;
    track.started = under;
    return track;
}

JXFunctionButtonRules::Track JXFunctionButtonRules::mouseDragged(int under)
{
    Track track;
    // Moves with no press of the strip under way (one a menu took over) track nothing.
    if (!m_pressing)
        return track;
    if (!cell(under))
        under = -1;
    // This also covers a pointer that stays off every cell, where both are -1.
    if (under == m_down)
        return track;
    // With cell 0 active and a press on 1 dragged to 2, cell 1 loses its highlight, cell 2 gets it
    // and goes on, and the track says stopped 1, started 2. Leaving the cells keeps m_selected, so
    // a later move onto another cell still turns that one off.
    if (m_selected >= 0 && under >= 0 && m_selected != under)
        setState(m_selected, false, Event::other());
    if (Cell *down = mutableCell(m_down)) {
        down->highlighted = false;
        track.stopped = m_down;
    }
    if (under >= 0) {
        m_cells[size_t(under)].highlighted = true;
        m_selected = under;
        m_down = under;
        setState(under, true, Event::other());
        track.started = under;
        // Dragged onto a cell: its menu waits for a hold as a fresh press's would.
        track.press = m_cells[size_t(under)].isMenu() ? MenuPress::Hold : MenuPress::None;
    } else {
        m_down = -1;
    }
    return track;
}

JXFunctionButtonRules::Track JXFunctionButtonRules::mouseUp(int under, const Event &event)
{
    if (!m_pressing)
        return {};
    // The release is first handled as a last move, as the pointer may be on another cell than at
    // the last move seen. That step needs m_pressing still true.
    Track track = mouseDragged(under);
    m_pressing = false;
    // The release ends any wait for a hold, whatever the last step started.
    track.press = MenuPress::None;
    if (m_down < 0) {
        // Released away from every cell: no cell was chosen, so the strip shows the tool that is
        // still the view's rather than leaving every cell off.
        const Track abandoned = abandonTracking();
        if (track.stopped < 0)
            track.stopped = abandoned.stopped;
        return track;
    }
    m_cells[size_t(m_down)].highlighted = false;
    track.stopped = m_down;
    track.started = -1;
    m_down = -1;
    track.send = pressMatrix(m_selected, event);
    return track;
}

JXFunctionButtonRules::Track JXFunctionButtonRules::abandonTracking()
{
    Track track;
    if (Cell *down = mutableCell(m_down)) {
        down->highlighted = false;
        track.stopped = m_down;
    }
    m_down = -1;
    m_pressing = false;
    // A drag may have turned on a cell that was never chosen, so every cell but the active one is
    // cleared.
    for (int i = 0; i < int(m_cells.size()); ++i)
        if (i != m_active && m_cells[size_t(i)].on)
            setState(i, false, Event::other());
    if (m_active >= 0)
        setState(m_active, true, Event::other());
    m_selected = m_active;
    return track;
}

JXFunctionButtonRules::Place JXFunctionButtonRules::place(int index, int columns, int matrixIndex, int matrices)
{
    // Four columns give the places 0, 2, 2, 1 from left to right.
    if (columns >= 2)
        return {index == 0 ? 0 : index == columns - 1 ? 1 : 2, true};
    // A lone matrix, index 0 of 1, meets the first test and counts as the right end.
    if (columns == 1 && matrices >= 1 && matrixIndex >= 0 && matrixIndex < matrices)
        return {matrixIndex == 0 ? 1 : matrixIndex == matrices - 1 ? 0 : 2, false};
    return {2, true};
}

std::vector<JXFunctionButtonRules::Piece> JXFunctionButtonRules::stripPieces(int place, const QRect &frame, QSize cap,
                                                                             QSize centre)
{
    constexpr int kJoin = 2;
    std::vector<Piece> pieces;
    // Rounds down for negative differences too: a picture of 25 in a frame of 24 starts 1 pixel
    // above it, where integer division would give 0.
    const auto middleOf = [&frame](int height) { return frame.y() + int(std::floor((frame.height() - height) / 2.0)); };
    int x = frame.x();
    int span = frame.width();
    if (place == 0) {
        pieces.push_back({true, QRect(QPoint(0, 0), cap), QPoint(frame.x(), middleOf(cap.height()))});
        x += cap.width();
        span -= cap.width();
    } else if (place == 1) {
        pieces.push_back(
            {true, QRect(QPoint(0, 0), cap), QPoint(frame.x() + frame.width() - cap.width(), middleOf(cap.height()))});
        // For a frame at x 0 and 26 wide, a cap of 5 and a middle picture of 10, the cap starts at
        // 21 and the tiles span 23: 10 at x 0, 8 at x 10 and the last cut to 5 at x 18.
        span -= cap.width() - kJoin;
    }
    bool whole = place != 0;
    // A cap wider than the frame can leave the span at zero or less, and then no tile is added.
    while (span > 0) {
        const int skip = whole ? 0 : kJoin;
        const int width = std::min(centre.width() - skip, span);
        // A middle picture no wider than the join has nothing to tile with.
        if (width <= 0)
            break;
        pieces.push_back({false, QRect(skip, 0, width, centre.height()), QPoint(x, middleOf(centre.height()))});
        x += width;
        span -= width;
        whole = false;
    }
    return pieces;
}

QString JXFunctionButtonRules::backgroundName(int place, bool on, bool locked, bool toolbarLook)
{
    if (toolbarLook)
        return on ? QStringLiteral("toolbarbgsel.png") : QStringLiteral("toolbarbg.png");
    const QString base = place == 0   ? QStringLiteral("leftcell")
                         : place == 1 ? QStringLiteral("rightcell")
                                      : QStringLiteral("centercell");
    // The lock shows only while the cell is on: a locked left end is "leftcellml.png" on and
    // "leftcell.png" off.
    if (!on)
        return base + QStringLiteral(".png");
    return base + (locked ? QStringLiteral("ml.png") : QStringLiteral("m.png"));
}
