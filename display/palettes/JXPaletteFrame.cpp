#include "JXPaletteFrame.h"

#include "KVDefaultsFrame.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <QPointer>

#include <algorithm>
#include <vector>

namespace JXPaletteFrame {

namespace {
// Room between two panels, enough for the borders a window manager draws around each.
constexpr int kGap = 16;
// Room above a panel placed under another, for its title bar.
constexpr int kTitleBar = 32;

std::vector<QPointer<QWidget>> &panels()
{
    static std::vector<QPointer<QWidget>> all;
    return all;
}

// The panel's rectangle grown by the room kept around it.
QRect withRoom(const QRect &frame) { return frame.adjusted(-kGap, -kTitleBar, kGap, kGap); }

bool overlapsAnother(const QWidget &panel, const QRect &frame)
{
    for (const QPointer<QWidget> &other : panels())
        if (other && other != &panel && other->isVisible() && withRoom(other->geometry()).intersects(frame))
            return true;
    return false;
}

// A panel that would show over another is moved beside it: to its left, else below it, else
// to its right, wherever the whole panel stays on the screen; where none fits it stays.
void moveClear(QWidget &panel)
{
    QScreen *screen = QGuiApplication::screenAt(panel.geometry().center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    for (const QPointer<QWidget> &other : panels()) {
        if (!overlapsAnother(panel, panel.geometry()))
            return;
        if (!other || other == &panel || !other->isVisible() || !withRoom(other->geometry()).intersects(panel.geometry()))
            continue;
        const QRect there = other->geometry();
        const QSize size = panel.size();
        for (const QPoint place : {QPoint(there.left() - kGap - size.width(), there.top()),
                                   QPoint(there.left(), there.bottom() + 1 + kGap + kTitleBar),
                                   QPoint(there.right() + 1 + kGap, there.top())}) {
            const QRect moved(place, size);
            if (available.contains(moved) && !overlapsAnother(panel, moved)) {
                panel.move(place);
                break;
            }
        }
    }
}
// The available area of the screen `frame` lies on most, else of the primary screen.
QRect screenArea(const QRect &frame)
{
    QRect best;
    qint64 bestArea = 0;
    for (QScreen *screen : QGuiApplication::screens()) {
        const QRect shared = screen->availableGeometry().intersected(frame);
        const qint64 area = qint64(shared.width()) * shared.height();
        if (!shared.isEmpty() && area > bestArea) {
            best = screen->availableGeometry();
            bestArea = area;
        }
    }
    if (best.isEmpty())
        if (QScreen *primary = QGuiApplication::primaryScreen())
            best = primary->availableGeometry();
    return best;
}
} // namespace

QRect keptOnScreen(const QRect &frame, const QRect &available)
{
    if (available.isEmpty())
        return frame;
    const QSize size(std::min(frame.width(), available.width()), std::min(frame.height(), available.height()));
    const int x = std::clamp(frame.x(), available.left(), available.right() + 1 - size.width());
    const int y = std::clamp(frame.y(), available.top(), available.bottom() + 1 - size.height());
    return QRect(QPoint(x, y), size);
}

void setVisible(QWidget &panel, KVDefaults &defaults, const QString &key, bool visible, Height height)
{
    if (visible == panel.isVisible())
        return;
    if (std::find(panels().begin(), panels().end(), &panel) == panels().end())
        panels().emplace_back(&panel);
    if (visible) {
        restoreFrame(panel, defaults, key, height);
        moveClear(panel);
        panel.show();
        panel.raise();
    } else {
        storeFrame(panel, defaults, key);
        panel.hide();
    }
}

// The panel's own rectangle, without the window system's border, which differs between
// desktops: stored and restored alike.
void storeFrame(const QWidget &panel, KVDefaults &defaults, const QString &key)
{
    KVDefaultsFrame::storeFrame(defaults, key, panel.geometry());
}

void restoreFrame(QWidget &panel, const KVDefaults &defaults, const QString &key, Height height)
{
    QList<QRect> screens;
    for (QScreen *screen : QGuiApplication::screens())
        screens << screen->availableGeometry();
    if (const std::optional<QRect> frame = KVDefaultsFrame::storedFrame(defaults, key, screens)) {
        // The place is the user's; the size is the panel's, or for a panel the user makes
        // taller, its height too.
        const QSize size = height == Height::Stored
                               ? QSize(panel.width(), std::clamp(frame->height(), panel.minimumHeight(), panel.maximumHeight()))
                               : panel.size();
        const QRect placed(frame->topLeft(), size);
        panel.setGeometry(keptOnScreen(placed, screenArea(placed)));
        return;
    }
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        if (height == Height::Own)
            panel.adjustSize();
        const QRect placed(QPoint(available.right() - panel.width() - 20, available.top() + 60), panel.size());
        const QRect kept = keptOnScreen(placed, available);
        if (kept.size() != panel.size())
            panel.resize(kept.size());
        panel.move(kept.topLeft());
    }
}

} // namespace JXPaletteFrame
