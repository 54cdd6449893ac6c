/*
 * Applies a font change to single fonts and passes the user's latest change to a receiver.
 * modifyFont() ends in changeFontTo(), which stores the change before the receiver runs, so
 * convertFont() called from inside the receiver already uses it.
 */
#include "JXFontManager.h"

#include <QFontInfo>

#include <algorithm>

QFont JXFontChange::convert(const QFont &font) const
{
    QFont converted = font;
    if (family)
        converted.setFamilies(QStringList{*family});
    if (pointSize && *pointSize > 0)
        converted.setPointSizeF(*pointSize);
    if (bold)
        converted.setBold(*bold);
    if (italic)
        converted.setItalic(*italic);
    if (sizeTag == JXFontManager::kSizeUpTag || sizeTag == JXFontManager::kSizeDownTag) {
        // A font sized in pixels has no point size (-1): it steps from the size it is drawn at.
        const double size = converted.pointSizeF() > 0 ? converted.pointSizeF() : QFontInfo(converted).pointSizeF();
        // 12 points become 13 or 11; 1.5 stepped down would be 0.5 and is held at 1.
        converted.setPointSizeF(std::max(1.0, size + (sizeTag == JXFontManager::kSizeUpTag ? 1.0 : -1.0)));
    }
    return converted;
}

JXFontManager &JXFontManager::sharedFontManager()
{
    static JXFontManager manager;
    return manager;
}

void JXFontManager::setSelectedFont(const QFont &font, bool multiple)
{
    m_selectedFont = font;
    m_multiple = multiple;
}

void JXFontManager::modifyFont(int tag, const Receiver &receiver)
{
    if (tag != kSizeUpTag && tag != kSizeDownTag)
        return;
    JXFontChange change;
    change.sizeTag = tag;
    changeFontTo(change, receiver);
}

void JXFontManager::changeFontTo(const JXFontChange &change, const Receiver &receiver)
{
    // The change is recorded even when there is no receiver to call.
    m_change = change;
    if (receiver)
        receiver(*this);
}
