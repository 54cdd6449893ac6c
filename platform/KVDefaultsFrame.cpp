/*
 * Converts a window rectangle to text and back, and keeps that text in a KVDefaults store. Reading
 * passes the stored string through the parser and then the screen test; failure at either step
 * gives nullopt.
 */
#include "KVDefaultsFrame.h"

#include "KVDefaults.h"

#include <QRegularExpression>
#include <QStringList>

#include <cmath>
#include <limits>

QString KVDefaultsFrame::textForFrame(const QRect &frame)
{
    return QStringLiteral("{{%1, %2}, {%3, %4}}").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height());
}

std::optional<QRect> KVDefaultsFrame::frameForText(const QString &text)
{
    static const QRegularExpression braced(QStringLiteral(
        R"(^\s*\{\s*\{\s*(\S+?)\s*,\s*(\S+?)\s*\}\s*,\s*\{\s*(\S+?)\s*,\s*(\S+?)\s*\}\s*\}\s*$)"));
    QStringList parts;
    if (const QRegularExpressionMatch match = braced.match(text); match.hasMatch())
        parts = {match.captured(1), match.captured(2), match.captured(3), match.captured(4)};
    else
        parts = text.simplified().split(u' ', Qt::SkipEmptyParts);
    if (parts.size() != 4)
        return std::nullopt;
    double values[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        values[i] = parts[i].toDouble(&ok);
        // Beyond what a screen could hold: a number written by hand, or a damaged file.
        if (!ok || !std::isfinite(values[i]) || std::abs(values[i]) > 1e6)
            return std::nullopt;
    }
    // The 1e6 limit above keeps each rounded value within int. Rounding precedes the size test, so
    // a width of 0.4 becomes 0 and is refused.
    const QRect frame(int(std::lround(values[0])), int(std::lround(values[1])), int(std::lround(values[2])),
                      int(std::lround(values[3])));
    if (frame.width() <= 0 || frame.height() <= 0)
        return std::nullopt;
    return frame;
}

std::optional<QRect> KVDefaultsFrame::storedFrame(const KVDefaults &defaults, const QString &key, const QList<QRect> &screens)
{
    // An absent key gives an empty string, which splits into no parts and so yields no frame.
    const std::optional<QRect> frame = frameForText(defaults.stringForKey(key));
    if (!frame)
        return std::nullopt;
    // One shared pixel is enough; an empty screen list rejects every frame.
    for (const QRect &screen : screens)
        if (screen.intersects(*frame))
            return frame;
    return std::nullopt;
}

void KVDefaultsFrame::storeFrame(KVDefaults &defaults, const QString &key, const QRect &frame)
{
    if (frame.width() <= 0 || frame.height() <= 0)
        return;
    defaults.setString(key, textForFrame(frame));
}
