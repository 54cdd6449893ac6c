#pragma once
// A window's frame kept in the user's settings as one line of text, "x y width height" (four
// numbers, screen pixels, y down), the one form every utility window's stored frame takes.
//
// Bad input: text that is not four numbers, a number that is not finite, a size that is not
// positive, or a frame that meets no screen reads as no frame, so the window opens at its
// default place rather than somewhere the user cannot reach it. Nothing is written for a frame
// that could not be read back.
//
// Threads: as KVDefaults.
#include <QList>
#include <QRect>
#include <QString>

#include <optional>

class KVDefaults;

class KVDefaultsFrame {
public:
    static QString textForFrame(const QRect &frame);
    // None for text that is not four finite numbers with a positive width and height.
    static std::optional<QRect> frameForText(const QString &text);

    // The frame stored under `key` when it overlaps one of `screens` (their available areas);
    // none when absent, unreadable or off every screen.
    static std::optional<QRect> storedFrame(const KVDefaults &defaults, const QString &key, const QList<QRect> &screens);
    // Stores `frame` under `key`; an empty frame is not stored.
    static void storeFrame(KVDefaults &defaults, const QString &key, const QRect &frame);
};
