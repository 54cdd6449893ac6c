#pragma once
// The application's one font manager: what the font controls show (the selected font, whether
// the selection holds several, whether they are enabled) and the change the user asked for last,
// which the receiver of that change applies to each font it holds through convertFont().
//
// A change is a value: a family, a point size, bold and italic, each set or left alone, or a
// size step (tag 3 a point larger, tag 4 a point smaller, never below 1 point). Applying it to
// a font changes only what it sets, so fonts of different families or sizes in one text keep
// what the change leaves alone.
//
// Receivers: modifyFont() and changeFontTo() record the change and hand the manager to the
// receiver given, as the control the user chose would hand it to whatever has the keyboard.
//
// Threads: the main thread only. Ownership: the receiver is called, never kept.
#include <QFont>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

struct JXFontChange {
    std::optional<QString> family;
    std::optional<double> pointSize;
    std::optional<bool> bold;
    std::optional<bool> italic;
    // 3 a point larger, 4 a point smaller; 0 none. Applied after a size set in the same change.
    int sizeTag = 0;

    QFont convert(const QFont &font) const;
    bool operator==(const JXFontChange &) const = default;
};

class JXFontManager {
public:
    static constexpr int kSizeUpTag = 3;
    static constexpr int kSizeDownTag = 4;

    static JXFontManager &sharedFontManager();

    QFont selectedFont() const { return m_selectedFont; }
    bool isMultiple() const { return m_multiple; }
    void setSelectedFont(const QFont &font, bool multiple);
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }

    // The change recorded last, and that change applied to `font`.
    const JXFontChange &change() const { return m_change; }
    QFont convertFont(const QFont &font) const { return m_change.convert(font); }

    using Receiver = std::function<void(JXFontManager &)>;
    // Tag 3 or 4 records a size step and hands the manager to `receiver`; any other tag does
    // nothing.
    void modifyFont(int tag, const Receiver &receiver);
    // Records `change` (a choice in the font controls) and hands the manager to `receiver`.
    void changeFontTo(const JXFontChange &change, const Receiver &receiver);

private:
    QFont m_selectedFont;
    bool m_multiple = false;
    bool m_enabled = false;
    JXFontChange m_change;
};
