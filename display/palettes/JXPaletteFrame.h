#pragma once
// Where a utility panel (the inspector, the library) shows: at the frame stored under its key
// (KVDefaultsFrame's text) when that frame still meets a screen, else near the top right of the
// primary screen; its frame is stored again whenever it hides or closes. A panel that would show
// over another one shown this way (its default place, or a stored frame) is moved beside it, to
// its left where the screen has room. A panel whose stored place, or whose own size at that
// place, would put part of it off its screen is moved onto it whole first. The panel shows
// without taking the keyboard from the document window in front.
//
// Threads: main thread only.
#include <QRect>
#include <QString>

class KVDefaults;
class QWidget;

namespace JXPaletteFrame {

enum class Height {
    Own,    // the panel's own size: its content decides it
    Stored, // the stored height, held to the panel's minimum and maximum; the width stays its own
};

// Shown at its place, or hidden with its frame stored; nothing when it already is so.
void setVisible(QWidget &panel, KVDefaults &defaults, const QString &key, bool visible, Height height);
void storeFrame(const QWidget &panel, KVDefaults &defaults, const QString &key);
void restoreFrame(QWidget &panel, const KVDefaults &defaults, const QString &key, Height height);

// `frame` moved as little as it takes to lie within `available`, its size kept; a side longer
// than the available one is cut to it. An empty `available` leaves the frame as it is.
QRect keptOnScreen(const QRect &frame, const QRect &available);

} // namespace JXPaletteFrame
