#pragma once
// A window's frame kept in the user's settings as rectangle text, "{{x, y}, {width, height}}"
// (whole screen pixels, x and y the top-left corner, y down, numbers in the C locale), the one
// form every stored window frame takes. Frames stored by earlier versions as "x y width height"
// still read, and are written back in the braced form the next time the window stores its frame.
//
// Bad input: text in neither form, text around the frame, a number that is not finite, a size that is not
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
    // Either form; none for text in neither, a number that is not finite or beyond any screen,
    // or a width or height that is not positive.
    static std::optional<QRect> frameForText(const QString &text);

    // The frame stored under `key` when it overlaps one of `screens` (their available areas);
    // none when absent, unreadable or off every screen.
    static std::optional<QRect> storedFrame(const KVDefaults &defaults, const QString &key, const QList<QRect> &screens);
    // Stores `frame` under `key`; an empty frame is not stored.
    static void storeFrame(KVDefaults &defaults, const QString &key, const QRect &frame);
};
