#pragma once
// Cropping pages to a rectangle, without widgets: each cropped page is a new page of the same
// engine document that draws the old page's content as one form object under the turn and shift
// that put the rectangle at (0, 0), on a media box of the rectangle's size. The content stays
// objects (text stays text, images keep their streams), and the form's resources are the old
// page's own objects, so a crop of many pages stores each font and image once, as the document
// already did: nothing is copied into one-page files of their own.
//
// Cropping is not redaction: what lies outside the rectangle is off the new page but still in
// the file, in the form's content.
//
// Objects (imprints) of the old page whose drawn bounds meet the rectangle are copied onto the
// new page, moved with its origin, on top of what the new page already holds; the rest stay
// behind. Proxies of images drawn by the content are not copied (the form draws them). Unlike
// the copies made for new documents, page links are kept (the pages they lead to are in the same
// document) and form fields keep their names.
//
// The old pages are left as they are: the caller swaps the page array (so that undo puts the old
// pages back), and the new page objects it did not keep are never written, as nothing reaches
// them.
//
// Bad input and faults: a rectangle that misses a page (empty once cut to the page's bounds)
// leaves that page as it is; a page without an engine page, of another engine document, whose
// content does not decode completely or whose objects do not parse fails, with the reason in
// *error; croppedPages then fails as a whole and changes nothing, so a crop never leaves some
// pages cropped and others not. Never throws.
//
// Ownership: the new pages are the caller's; they refer to `document` and to its engine document,
// whose object table holds their new objects. Threads: main thread, as the document is.
#include <QRectF>
#include <QString>
#include <QTransform>

#include <memory>
#include <vector>

class JXFolivoDocument;
class JXFolivoPage;

namespace JXFolivoCrop {

// The page cropped to `rect` (page coordinates of the page as shown, from its lower-left corner),
// cut to the page's bounds; the page itself when the rectangle misses it; null with *error on
// failure.
std::shared_ptr<JXFolivoPage> croppedPage(JXFolivoDocument &document, const std::shared_ptr<JXFolivoPage> &page,
                                          const QRectF &rect, QString *error = nullptr);

// Puts copies of `from`'s objects on `to`, moved by `shift` (from `from`'s page as shown into
// `to`'s), those whose drawn bounds meet `box` (in `to`'s coordinates) only; proxies of images
// the content draws stay behind, form fields keep their names. Hidden annotations (no objects,
// yet the file's) whose rectangle meets `box` go along, placed as `from`'s content is drawn on
// `to` (its upright placement, then `shift`). False, with the reason in *error, when the hidden
// annotations do not parse; what was copied stays on `to`.
bool carryImprints(JXFolivoPage &from, JXFolivoPage &to, const QTransform &shift, const QRectF &box,
                   QString *error = nullptr);

// The document's page array with pages [location, location + length) (clamped to the document)
// cropped to `rect`, every other page as it was; empty with *error when any page fails.
std::vector<std::shared_ptr<JXFolivoPage>> croppedPages(JXFolivoDocument &document, size_t location, size_t length,
                                                        const QRectF &rect, QString *error = nullptr);

} // namespace JXFolivoCrop
