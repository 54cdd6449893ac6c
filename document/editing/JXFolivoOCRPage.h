#pragma once
// The page a text recognition leaves: the recognised lines laid as invisible text over the page
// as it shows, without widgets, so that the document view only swaps it in.
//
// The new page is page 0 of a one-page engine document of its own (kept alive by the
// document's extraDocuments once made): the old page, upright, its bounds from (0, 0), drawn as
// objects (text stays text, images keep their streams), the lines drawn invisible over it
// (JXPDFImageRenderer::drawStrings). The old page's objects come over once the new page is one
// of the document's (carryObjects, after the page change): an annotation put on a page of
// another engine document would keep that document's numbers when the page is taken in, and be
// saved under a number the page's own objects use. A page an earlier recognition made is
// recognised from the page it was made from: the earlier layer (its words, its font) is left out
// of the new page and so of the saved file, and no form is nested deeper. Any other page that
// holds invisible text (such a page changed since: objects merged into it, saved and read back,
// put into another document) is recognised from a copy that draws no layer of words: every form
// that shows invisible text alone, however deep and under whatever name, is no longer drawn nor
// named in the copy's resources, so neither it nor its font reaches the new page; invisible
// words left in the page's own content are blanked. Either way a page never carries two layers. The layer lies over the page's box exactly, whatever its size in real numbers. The old page and its engine document are only read: undo puts the old page back as it
// was.
//
// Coordinates: the lines' rectangles and words are in the page's points as shown, from its
// lower-left corner (the bitmap's, which measures the bounds in points).
//
// Bad input and faults: a page without engine data, data the composition cannot write or the
// engine cannot read back, or earlier invisible text that will not come out leaves no page:
// null, with the reason in *error, and the document unchanged. Lines with empty or non-finite
// rectangles are left out. No lines give the page with no added text.
//
// Threads: main thread, as the document is.
#include "JXPDFImageRenderer.h"

#include <QList>
#include <QString>

#include <memory>

class JXFolivoDocument;
class JXFolivoPage;

namespace JXFolivoOCRPage {

using Lines = QList<JXPDFImageRenderer::StringAndRect>;

std::shared_ptr<JXFolivoPage> recognisedPage(JXFolivoDocument &document, const std::shared_ptr<JXFolivoPage> &page,
                                             const Lines &lines, QString *error = nullptr);
// Copies of `page`'s objects on `recognised` (JXFolivoCrop::carryImprints: fields keep their
// names, proxies of images the content draws stay behind, hidden annotations go along); false,
// with the reason in *error, when the hidden annotations do not parse.
bool carryObjects(JXFolivoPage &page, JXFolivoPage &recognised, QString *error = nullptr);

} // namespace JXFolivoOCRPage
