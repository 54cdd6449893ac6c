/*
 * Builds and walks the tree of named groups and paths that an imported drawing becomes. A group's
 * raw id goes through decodedName before the group is made, while a path keeps its name as given.
 * Both are hung on a parent by addChild, which takes ownership. collectPathsIn then walks the tree
 * and hands out shared pointers, so the paths it collects can outlive the tree.
 */
#include "JXSVGGroup.h"

#include <algorithm>

namespace {

// The value of hexadecimal digit `c`, or -1.
int svgHexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return -1;
}

} // namespace

QString JXSVGGroup::decodedName(const QString &rawName)
{
    if (!rawName.contains(QLatin1Char('_')))
        return rawName;
    QString name;
    name.reserve(rawName.size());
    const qsizetype size = rawName.size();
    for (qsizetype i = 0; i < size;) {
        if (rawName[i] == QLatin1Char('_') && i + 1 < size && rawName[i + 1] == QLatin1Char('x')) {
            // Digits up to the closing "_", all within the name; the value in 16 bits.
            qsizetype end = i + 2;
            uint value = 0;
            bool digits = true;
            while (end < size && rawName[end] != QLatin1Char('_')) {
                const int digit = svgHexDigit(rawName[end]);
                digits = digits && digit >= 0;
                value = (value * 16 + uint(std::max(digit, 0))) & 0xFFFF;
                ++end;
            }
            // The value is cut to 16 bits before this test, so "_x10041_" gives "A", while
            // "_x10000_" comes out as 0 and is left as written.
            if (digits && end < size && end > i + 2 && value != 0) {
                name += QChar(char16_t(value));
                i = end + 1;
                continue;
            }
        }
        // A rejected escape gives up one character only, so a real one that starts inside it is
        // still found: "_x_x41_" becomes " xA".
        name += rawName[i] == QLatin1Char('_') ? QLatin1Char(' ') : rawName[i];
        ++i;
    }
    return name;
}

JXSVGGroup *JXSVGGroup::groupNamed(const QString &rawName, JXSVGGroup &parent)
{
    return parent.addChild(groupNamed(rawName));
}

std::unique_ptr<JXSVGGroup> JXSVGGroup::groupNamed(const QString &rawName)
{
    return std::make_unique<JXSVGGroup>(decodedName(rawName));
}

// The answered pointer stays good when m_items grows, since the item itself does not move. `item`
// must not be null: collectPathsIn calls through it unchecked.
JXSVGGroup *JXSVGGroup::addChild(std::unique_ptr<JXSVGGroup> item)
{
    m_items.push_back(std::move(item));
    return m_items.back().get();
}

void JXSVGGroup::collectPathsIn(std::vector<std::shared_ptr<JXSVGBezierPath>> &paths) const
{
    for (const auto &item : m_items)
        item->collectPathsIn(paths);
}

JXSVGPath *JXSVGPath::pathNamed(const QString &name, JXSVGGroup &parent, std::shared_ptr<JXSVGBezierPath> path)
{
    // The cast holds because the item added is the JXSVGPath just made.
    return static_cast<JXSVGPath *>(parent.addChild(std::make_unique<JXSVGPath>(name, std::move(path))));
}

void JXSVGPath::collectPathsIn(std::vector<std::shared_ptr<JXSVGBezierPath>> &paths) const
{
    if (m_path)
        paths.push_back(m_path);
    JXSVGGroup::collectPathsIn(paths);
}
