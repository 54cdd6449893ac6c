/*
 * Decides what a paste or drop brings in and where it lands, from sizes, indices and offered MIME
 * names alone. For offered data two steps pair up: firstReadableFormat picks the kind by a fixed
 * priority, then formatName finds the name to read that kind under, and both should get the same
 * list. Both ignore case, so they agree on what is present. The index functions hold their answer
 * to the document's range.
 */
#include "JXFolivoInsertRules.h"

#include "JXFolivoPasteboardTypes.h"

#include <algorithm>
#include <cmath>

namespace JXFolivoInsertRules {

const std::vector<QSizeF> &standardPageSizes()
{
    static const std::vector<QSizeF> sizes{{612, 792}, {595, 842}, {612, 1008}, {792, 1224}, {842, 1191},
                                           {420, 595}, {499, 709}, {516, 729},  {864, 1296}};
    return sizes;
}

bool isStandardPageSize(const QSizeF &size)
{
    const double w = size.width();
    const double h = size.height();
    if (!std::isfinite(w) || !std::isfinite(h) || w <= 0 || h <= 0)
        return false;
    // 595.304 by 841.89 becomes 595 by 842 and matches; 842 by 595 does not, as width and height
    // keep their places.
    const QSizeF rounded(std::round(w), std::round(h));
    const auto &sizes = standardPageSizes();
    return std::find(sizes.begin(), sizes.end(), rounded) != sizes.end();
}

long insertionIndex(long startingPage, int viewState, long pageCount)
{
    long index = startingPage + 1;
    // In facing views page 3 pairs with 4, so the new pages go to 5; in a document of four pages
    // that is held to 4 below.
    if (viewState != 0 && startingPage % 2 == 1)
        index += 1;
    // The inner max keeps the upper bound from falling below 0, which std::clamp does not allow.
    return std::clamp(index, 0L, std::max(pageCount, 0L));
}

long dropInsertionIndex(long startingPage, long pageCount) { return std::clamp(startingPage, 0L, std::max(pageCount, 0L)); }

Qt::DropAction dragOperation(bool pagesFromView, bool sameView, Qt::DropActions sourceActions, bool readable)
{
    if (pagesFromView) {
        if (sameView && (sourceActions & Qt::MoveAction))
            return Qt::MoveAction;
        return Qt::CopyAction;
    }
    return readable ? Qt::CopyAction : Qt::IgnoreAction;
}

namespace {
bool isBitmapFormat(const QString &format)
{
    static const QStringList bitmaps{QStringLiteral("image/tiff"), QStringLiteral("image/png"), QStringLiteral("image/jpeg"),
                                     QStringLiteral("image/bmp"), QStringLiteral("image/gif")};
    return bitmaps.contains(format, Qt::CaseInsensitive);
}
} // namespace

Format firstReadableFormat(const QStringList &formats, bool hasLocalFiles)
{
    namespace T = JXFolivoPasteboardTypes;
    const auto has = [&formats](const QString &name) { return formats.contains(name, Qt::CaseInsensitive); };
    // A uri-list without a local file falls through, so another format offered beside it can still
    // be used.
    if (hasLocalFiles && has(T::filenames()))
        return Format::Files;
    if (has(T::pdf()))
        return Format::PDF;
    if (std::any_of(formats.begin(), formats.end(), isBitmapFormat))
        return Format::Bitmap;
    if (has(T::postScript()))
        return Format::PostScript;
    if (has(T::rtf()) || has(T::rtfAlternative()))
        return Format::RTF;
    if (has(T::string()) || has(T::stringUTF8()))
        return Format::String;
    if (has(T::text()))
        return Format::LibraryText;
    if (has(T::bezier()))
        return Format::LibraryBezier;
    return Format::None;
}

QString formatName(Format format, const QStringList &formats)
{
    namespace T = JXFolivoPasteboardTypes;
    const auto first = [&formats](const QStringList &names) {
        // The order of `names` decides, not the order offered, so for String stringUTF8 wins over
        // string.
        for (const QString &name : names) {
            if (formats.contains(name, Qt::CaseInsensitive))
                return name;
        }
        return QString();
    };
    switch (format) {
    case Format::Files: return T::filenames();
    case Format::PDF: return T::pdf();
    case Format::Bitmap: {
        // Here the offered order decides, and the name comes back in the spelling it was offered
        // in.
        for (const QString &name : formats) {
            if (isBitmapFormat(name))
                return name;
        }
        return {};
    }
    case Format::PostScript: return T::postScript();
    case Format::RTF: return first({T::rtf(), T::rtfAlternative()});
    case Format::String: return first({T::stringUTF8(), T::string()});
    case Format::LibraryText: return T::text();
    case Format::LibraryBezier: return T::bezier();
    case Format::None: break;
    }
    return {};
}

// A size equal to the limit passes.
bool textTooLarge(qsizetype size, bool rtf) { return size > (rtf ? kMaxRTFBytes : kMaxTextCharacters); }

} // namespace JXFolivoInsertRules
