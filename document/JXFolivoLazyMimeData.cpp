#include "JXFolivoLazyMimeData.h"

#include <QPointer>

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
        // A provider may wait for a drawing and handle events meanwhile, among them a new copy
        // that lets this object go: the provider is held, and the answer given without this.
        const Provider provider = m_provider;
        QPointer<const QObject> self(this);
        const QByteArray made = provider ? provider(mimeType) : QByteArray();
        if (!self)
            return made.isEmpty() ? QVariant() : QVariant(made);
        found = m_rendered.constFind(mimeType);
        if (found == m_rendered.constEnd())
            found = m_rendered.insert(mimeType, made);
    }
    if (found->isEmpty())
        return {};
    return *found;
}
