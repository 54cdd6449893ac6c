#pragma once
// What a view that pages can be dragged from answers a drop target in the same process: the
// pages the drag carries and the document they belong to. The document view and the thumbnail
// view answer it. A drop finds the source through the drop event's source object (null when
// the drag comes from another program), never through anything the drag's data says, so
// another program cannot name a view here.
//
// Ownership: the pages are the source document's; a drop copies them or, within one view,
// moves them. Threads: main thread only.
#include <QObject>

#include <memory>
#include <vector>

class JXFolivoDocument;
class JXFolivoPage;

class JXFolivoPageDragSource {
public:
    virtual ~JXFolivoPageDragSource() = default;
    // The pages selected in the view, in page order.
    virtual std::vector<std::shared_ptr<JXFolivoPage>> selectedPages() const = 0;
    // The current page; null when the document has no pages.
    virtual JXFolivoPage *lastSelectedPage() const = 0;
    virtual JXFolivoDocument *pageSourceDocument() const = 0;

    // The drag source behind a drop event's source object (a view, or a child of one); null
    // for drags of other programs and for sources that drag no pages.
    static JXFolivoPageDragSource *fromDropSource(QObject *source)
    {
        for (QObject *object = source; object; object = object->parent()) {
            if (auto *pages = dynamic_cast<JXFolivoPageDragSource *>(object))
                return pages;
        }
        return nullptr;
    }
};
