#pragma once
// Annotations carried from one page onto another of the same document, placed as the page's
// content is placed there.
#include <QTransform>

#include <memory>
#include <vector>

class KVPDFAnnotation;
class KVPDFPage;

namespace kvpdf {

// Copies of `annotations` (another page's of the same document; KVPDFAnnotation::copy) put on
// `page`, their Rect and points mapped by `placement` (that page's space to this one's) and their
// appearances turned by its quarter turns, as a bake maps a page's own; one shown upright whatever
// the turn (a note, NoRotate) only moves its upper-left corner. For a page made anew from another,
// whose annotations no imprint stands for (hidden ones). Nothing for a page without a document.
void addAnnotationsPlaced(KVPDFPage &page, const std::vector<std::shared_ptr<KVPDFAnnotation>> &annotations,
                          const QTransform &placement);

} // namespace kvpdf
