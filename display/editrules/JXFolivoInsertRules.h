#pragma once
// The rules of inserting content into the document view, apart from any widget: which pages
// sizes count as standard pages (a one-page PDF of one is inserted as a page, of any other size
// as an image), where inserted pages land, which drag operation a drag shows, which format of a
// clipboard or drop is read, and how much text one paste may bring. The document view asks these
// for every paste and drop, so tests drive them by tables.
//
// Bad input: sizes that are not finite or not above 0 are no standard size; indices are held to
// the document; nothing throws. Threads: pure functions, any thread.
#include <QSizeF>
#include <QStringList>

#include <Qt>

#include <vector>

namespace JXFolivoInsertRules {

// The standard page sizes in points (width by height), in their fixed order.
const std::vector<QSizeF> &standardPageSizes();
// Whether `size`, each side rounded to whole points, is one of the standard sizes (portrait
// only: a landscape page is an image). Rounding lets the sizes other programs write with
// fractions (A4 as 595.304 by 841.89) count as what they mean.
bool isStandardPageSize(const QSizeF &size);

// Where pages inserted after the current page land: after the current page, or after the pair
// it belongs to in the facing views (viewState not 0) when it is the left page of its pair (odd
// index); held to 0 ... pageCount.
long insertionIndex(long startingPage, int viewState, long pageCount);
// Where dropped pages land: before the page the view turned to under the pointer.
long dropInsertionIndex(long startingPage, long pageCount);

// What the drag shows. `pagesFromView` says a page drag comes from a page view of this process
// (the drop's source answers as one); `sameView` that it is this view. A page drag from this
// view moves when the source allows moving; every other page drag, and any drag with a readable
// format, copies; a drag with nothing readable shows nothing.
Qt::DropAction dragOperation(bool pagesFromView, bool sameView, Qt::DropActions sourceActions, bool readable);

// The formats read, in the order the first one present decides.
enum class Format {
    None,
    Files,         // text/uri-list naming at least one local file
    PDF,           // application/pdf
    Bitmap,        // image/tiff, image/png and the other bitmap formats
    PostScript,    // never inserted: the read ends with nothing
    RTF,           // text/rtf, or application/rtf
    String,        // text/plain
    LibraryText,   // "JXFolivoText"
    LibraryBezier, // "JXFolivoBezier"
};
// The first readable format among `formats` (MIME names as offered); `hasLocalFiles` says the
// offered uri-list names a local file (comment lines and remote addresses do not count).
Format firstReadableFormat(const QStringList &formats, bool hasLocalFiles);
// The MIME name the format is read under, from `formats` (RTF may come under either name).
QString formatName(Format format, const QStringList &formats);

// Pasted or dropped text above these is refused: a text box holds at most a page's height of
// text (14,400 points at the most), which even at a 2-point size is far below a million
// characters; larger payloads only cost seconds of layout and hundreds of megabytes for a box
// nobody can read. RTF carries its formatting besides the characters, so its bytes may be more.
inline constexpr qsizetype kMaxTextCharacters = 1'000'000;
inline constexpr qsizetype kMaxRTFBytes = 8 * 1024 * 1024;
bool textTooLarge(qsizetype size, bool rtf);

} // namespace JXFolivoInsertRules
