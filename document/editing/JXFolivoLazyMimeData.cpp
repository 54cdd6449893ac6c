#include "JXFolivoLazyMimeData.h"

#include "JXForegroundDrawing.h"

JXFolivoLazyMimeData::JXFolivoLazyMimeData(QStringList formats, Provider provider)
    : m_formats(std::move(formats)), m_provider(std::move(provider))
{
    m_formats.removeDuplicates();
}

QStringList JXFolivoLazyMimeData::formats() const
{
    QStringList all = m_formats;
    // Formats given at once without being declared are offered after the declared ones.
    for (const QString &format : QMimeData::formats())
        if (!all.contains(format))
            all.append(format);
    return all;
}

bool JXFolivoLazyMimeData::hasFormat(const QString &mimeType) const
{
    return m_formats.contains(mimeType) || QMimeData::formats().contains(mimeType);
}

bool JXFolivoLazyMimeData::isRendered(const QString &format) const
{
    return m_rendered.contains(format) || QMimeData::formats().contains(format);
}

QVariant JXFolivoLazyMimeData::retrieveData(const QString &mimeType, QMetaType type) const
{
    if (QMimeData::formats().contains(mimeType))
        return QMimeData::retrieveData(mimeType, type);
    if (!m_formats.contains(mimeType))
        return {};
    auto found = m_rendered.constFind(mimeType);
    if (found == m_rendered.constEnd()) {
        ++m_renderCount;
        // Qt reads this object again once the answer is given, and an event loop run meanwhile
        // could let it go (a new copy, the clipboard taken): a drawing the provider waits for
        // blocks instead.
        const JXForegroundDrawing::WithoutEvents answering;
        found = m_rendered.insert(mimeType, m_provider ? m_provider(mimeType) : QByteArray());
    }
    if (found->isEmpty())
        return {};
    return *found;
}
