#include "JXPaletteFrame.h"

#include "KVDefaultsFrame.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace JXPaletteFrame {

void setVisible(QWidget &panel, KVDefaults &defaults, const QString &key, bool visible, Height height)
{
    if (visible == panel.isVisible())
        return;
    if (visible) {
        restoreFrame(panel, defaults, key, height);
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
        panel.setGeometry(QRect(frame->topLeft(), size));
        return;
    }
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        if (height == Height::Own)
            panel.adjustSize();
        panel.move(available.right() - panel.width() - 20, available.top() + 60);
    }
}

} // namespace JXPaletteFrame
