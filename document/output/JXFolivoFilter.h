#pragma once
// Save filters: named recipes that change every image of a copy of a document before it is
// written ("Reduce File Size", "Gray Tone"). A filter is a JSON file whose title is its file
// name without ".json":
//
//   {
//     "images": {
//       "gray": true,          // every grey-convertible image becomes DeviceGray
//       "jpegQuality": 0.5,    // recompress as baseline JPEG at this quality (0..1)
//       "maxPPI": 150          // with jpegQuality: scale down images drawn finer than this
//     }
//   }
//
// Every key is optional; a filter without any changes nothing. Unknown keys are ignored so
// older builds read newer files. Values out of range are clamped (quality into 0..1, maxPPI
// at least 1). A file that is not a JSON object, or whose "images" is not an object, does
// not load (listed still, it fails the save that chooses it with an error).
//
// Where filters come from: the shipped ones (the resource folder ":/Filters"), then
// `$XDG_DATA_HOME/FolivoPro/Filters` (~/.local/share when unset or empty; the one folder of
// what the user adds, beside the Scripts). A later folder's file replaces an earlier one of the same title; dot files and files not ending in ".json" are
// skipped. Missing folders contribute nothing.
//
// Which images change: grey conversion takes 8-bit DeviceGray, DeviceRGB and ICCBased
// (N 1 or 3) images whose samples decode, and Indexed images over a DeviceRGB base (their
// palette turns grey); JPEG recompression takes what KVPDFPage::isRecompressibleImage accepts.
// Anything else (CMYK, masks, other depths) stays as it is, untouched, and the save goes on.
//
// Threads: main thread (the page copy runs there). Nothing here throws.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class JXFolivoDocument;
class KVPDFDocument;
class KVPDFImprint;

struct JXFolivoFilterItem {
    QString title;
    QString path;
    bool operator==(const JXFolivoFilterItem &) const = default;
};

// A loaded filter description.
struct JXFolivoFilterRecipe {
    bool gray = false;
    // Absent: images keep their compression.
    std::optional<float> jpegQuality;
    int maxPPI = 300;
    bool changesImages() const { return gray || jpegQuality.has_value(); }
};

class JXFolivoFilter {
public:
    // The folders searched, earliest first.
    static QStringList filterFolders();
    // One item per title, ordered by path case-insensitively (titles follow their paths).
    static std::vector<JXFolivoFilterItem> availableFilters();
    static std::vector<JXFolivoFilterItem> availableFiltersIn(const QStringList &folders);

    // nullopt with *error when the file cannot be read or is not a filter description.
    static std::optional<JXFolivoFilterRecipe> load(const QString &path, QString *error = nullptr);

    // Every image of every page of `data` (a PDF) changed by `recipe`, the whole written anew
    // (plain, as the page composition writes). Empty with *error when `data` does not open.
    static QByteArray filterPDFData(const QByteArray &data, const JXFolivoFilterRecipe &recipe, QString *error = nullptr);
    // The images of `document`'s pages changed in place; answers how many changed.
    static int filterImagesOfDocument(KVPDFDocument &document, const JXFolivoFilterRecipe &recipe);

    // Gives the imprint a new one-page document: its own filtered through `recipe`. The old
    // one, which copies of the imprint may share, is left as it is. False when the imprint has
    // no document or its data does not filter; the imprint then keeps its own.
    static bool filterPDFDataWithFilter(KVPDFImprint &imprint, const JXFolivoFilterRecipe &recipe);

    // A copy of `document` ready to write: pages copied, every image filtered, and the
    // original's encryption (same passwords and permissions), outline and Info kept. nullptr
    // with *error on failure (an unreadable filter, a page that does not copy).
    static std::unique_ptr<JXFolivoDocument> filteredCopyForSave(JXFolivoDocument &document, const QString &filterPath,
                                                                 QString *error);
};
