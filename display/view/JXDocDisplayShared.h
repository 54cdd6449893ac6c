#pragma once
// Small steps the document view's part files and the page organiser share.
#include "JXFolivoImprint.h"
#include "JXFolivoPage.h"
#include "JXFolivoPageDragSource.h"
#include "JXFolivoPasteboardTypes.h"

#include <QByteArray>
#include <QMimeData>

#include <algorithm>
#include <memory>
#include <vector>

namespace jxfolivo {
inline bool contains(const std::vector<std::shared_ptr<JXFolivoImprint>> &list, const std::shared_ptr<JXFolivoImprint> &imprint)
{
    return std::find(list.begin(), list.end(), imprint) != list.end();
}

// The stored image data of each image object, an empty one for a missing object.
inline std::vector<QByteArray> imageDataOf(const std::vector<std::shared_ptr<JXFolivoImprint>> &images)
{
    std::vector<QByteArray> data;
    data.reserve(images.size());
    for (const auto &image : images)
        data.push_back(image ? image->imageData() : QByteArray());
    return data;
}

// Draws the page's picture again at the caching it had.
inline void redrawPageImage(JXFolivoPage &page)
{
    const bool fully = page.isFullyCached();
    page.fullyCache(false);
    page.fullyCache(fully);
}

// A page drag counts only from a page view of this process: the marker of another program's
// drag names nothing here.
inline JXFolivoPageDragSource *pageSourceOf(const QMimeData *data, QObject *source)
{
    if (!data || !data->hasFormat(JXFolivoPasteboardTypes::pages()))
        return nullptr;
    return JXFolivoPageDragSource::fromDropSource(source);
}
} // namespace jxfolivo
