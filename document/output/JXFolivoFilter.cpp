/*
 * Finds JSON filter files, reads one into a recipe and applies it to the images of PDF documents.
 * A path goes through load, and the recipe it gives drives filterImagesOfDocument, which edits
 * image streams in place: first to grey, then through the page's JPEG compression. filterPDFData
 * puts that step between opening PDF bytes and writing them again, and filterPDFDataWithFilter
 * uses it to swap an imprint's document. filteredCopyForSave instead hands the recipe to the page
 * copy, then carries Info, outline and protection over. The functions share no mutable state;
 * failures travel back as empty results with an optional message.
 */
#include "JXFolivoFilter.h"

#include "JXFolivoDocument.h"
#include "JXFolivoPage.h"
#include "KVImageRep.h"
#include "KVLog.h"
#include "KVPDFDestination.h"
#include "KVPDFDocument.h"
#include "KVPDFFilters.h"
#include "KVPDFImage.h"
#include "KVPDFImprint.h"
#include "KVPDFObjectArray.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectInteger.h"
#include "KVPDFObjectName.h"
#include "KVPDFObjectStream.h"
#include "KVPDFObjectString.h"
#include "KVPDFOutline.h"
#include "KVPDFPage.h"
#include "KVPDFReferenceTranslator.h"
#include "KVPDFTrailer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace {

const QString kFilterSuffix = QStringLiteral(".json");

void setError(QString *error, const QString &message)
{
    // Callers may pass nullptr when they don't want the text, as load's default argument does.
    if (error)
        *error = message;
}

int grayOf(unsigned char r, unsigned char g, unsigned char b)
{
    // The weights add up to 1000 and the 500 rounds to nearest, so the result stays within 0..255:
    // white gives 255500 / 1000 = 255, pure red (76245 + 500) / 1000 = 76.
    return (299 * r + 587 * g + 114 * b + 500) / 1000;
}

QByteArray grayFromRGB(const QByteArray &rgb)
{
    // Expects tightly packed three-byte pixels; one or two bytes left over at the end are dropped
    // by the division.
    QByteArray gray(rgb.size() / 3, Qt::Uninitialized);
    // Read as unsigned because plain char may be signed, which would turn samples above 127
    // negative.
    const auto *in = reinterpret_cast<const unsigned char *>(rgb.constData());
    for (qsizetype i = 0; i < gray.size(); ++i)
        gray[i] = char(grayOf(in[3 * i], in[3 * i + 1], in[3 * i + 2]));
    return gray;
}

bool isName(const KVPDFObjectPtr &object, QByteArrayView name)
{
    auto value = kv_cast<KVPDFObjectName>(object);
    return value && *value == name;
}

void storeGrayFlate(KVPDFObjectStream &stream, const QByteArray &gray, int width, int height)
{
    // The stream must have a dictionary; grayImage checks that before calling.
    KVPDFObjectDictionary &dictionary = *stream.dictionary();
    const KVPDFFilterResult deflated = KVPDFDeflate(gray);
    dictionary.setObject("Filter", KVPDFObjectName::nameWithBytes("FlateDecode"));
    // These entries describe the old encoding. A predictor left in DecodeParms would be applied to
    // the new plain Flate data, and a Decode array made for three components does not fit one grey
    // channel.
    dictionary.removeObjectForKey("DecodeParms");
    dictionary.removeObjectForKey("DP");
    dictionary.removeObjectForKey("Decode");
    dictionary.setObject("ColorSpace", KVPDFObjectName::nameWithBytes("DeviceGray"));
    dictionary.setObject("BitsPerComponent", KVPDFObjectInteger::integerWithLongLong(8));
    dictionary.setObject("Width", KVPDFObjectInteger::integerWithLongLong(width));
    dictionary.setObject("Height", KVPDFObjectInteger::integerWithLongLong(height));
    stream.updateRawData(deflated.data);
}

// An Indexed image over DeviceRGB keeps its samples: only the palette turns grey.
bool grayIndexedPalette(KVPDFObjectDictionary &dictionary)
{
    auto space = kv_cast<KVPDFObjectArray>(KVPDFReferenceTranslator::readableValue(dictionary.objectForKey("ColorSpace"), true));
    // Only a four-element array with a plain DeviceRGB base goes on; another base, such as an ICC
    // profile, leaves the image to the caller's next attempt.
    if (!space || space->count() != 4 || !isName(space->resolvedObjectAtIndex(0), "Indexed")
        || !isName(space->resolvedObjectAtIndex(1), "DeviceRGB"))
        return false;
    const KVPDFObjectPtr high = space->resolvedObjectAtIndex(2);
    // The third element is the highest index, not the number of colours, so 255 means 256 entries.
    // A missing or negative value becomes -1 and is refused below.
    const int64_t hival = high ? std::clamp<int64_t>(high->longLongValue(), -1, 255) : -1;
    if (hival < 0)
        return false;
    QByteArray palette;
    const KVPDFObjectPtr lookup = space->resolvedObjectAtIndex(3);
    // The palette may be a string or a stream; with anything else it stays empty and fails the
    // size check.
    if (auto string = kv_cast<KVPDFObjectString>(lookup))
        palette = string->stringData();
    else if (auto stream = kv_cast<KVPDFObjectStream>(lookup))
        palette = stream->decodedData();
    // A table too short for its highest index is refused rather than read past its end. With hival
    // 15 it needs 48 bytes, which become 16 grey ones; extra bytes are cut off.
    if (palette.size() < 3 * (hival + 1))
        return false;
    const QByteArray gray = grayFromRGB(palette.left(3 * (hival + 1)));
    // Builds a new array instead of editing the old one, which other images may refer to.
    dictionary.setObject("ColorSpace", KVPDFObjectArray::arrayWithArray({KVPDFObjectName::nameWithBytes("Indexed"),
                                                                         KVPDFObjectName::nameWithBytes("DeviceGray"),
                                                                         KVPDFObjectInteger::integerWithLongLong(hival),
                                                                         KVPDFObjectString::stringWithData(gray)}));
    return true;
}

// True when the image now holds grey samples.
bool grayImage(KVPDFObjectStream &stream, const JXFolivoFilterRecipe &recipe)
{
    if (!stream.dictionary())
        return false;
    KVPDFObjectDictionary &dictionary = *stream.dictionary();
    // The mere presence of either key is enough to refuse. A colour-key Mask, for one, lists
    // ranges of the original colour components, which would no longer match grey samples.
    if (dictionary.objectForKey("ImageMask") || dictionary.objectForKey("Mask"))
        return false;
    // Three ways are tried in turn: samples the engine decodes, then an Indexed palette, then a
    // JPEG decoded through QImage.
    const KVBitmap bitmap = KVPDFPage::bitmapFromImage(stream);
    if (!bitmap.isNull()) {
        // Nothing to rewrite, so the stream keeps its present data and compression.
        if (bitmap.colorModel() == KVBitmap::ColorModel::Gray)
            return true;
        QByteArray rgb;
        // Widened before multiplying so that a large image does not overflow int.
        rgb.reserve(qsizetype(bitmap.width()) * bitmap.height() * 3);
        // Copied row by row, taking exactly width * 3 bytes from each, so that padding at the end
        // of a row could not shift the pixels after it.
        for (int row = 0; row < bitmap.height(); ++row)
            rgb.append(reinterpret_cast<const char *>(bitmap.row(row)), qsizetype(bitmap.width()) * 3);
        storeGrayFlate(stream, grayFromRGB(rgb), bitmap.width(), bitmap.height());
        return true;
    }
    if (grayIndexedPalette(dictionary))
        return true;
    // A JPEG the engine leaves undecoded: decoded here, stored again as grey JPEG.
    if (dictionary.nameForKey("Filter") == "DCTDecode" && !dictionary.objectForKey("Decode")) {
        QImage image = QImage::fromData(stream.rawData(), "JPEG");
        if (image.isNull())
            return false;
        image.convertTo(QImage::Format_Grayscale8);
        // Without a jpegQuality in the recipe, 0.9 is used. The dictionary is edited only once the
        // new JPEG exists, so a failed decode or encode leaves the image as it was.
        const QByteArray jpeg = KVBitmapJPEGData(KVBitmap::fromQImage(image), recipe.jpegQuality.value_or(0.9f));
        if (jpeg.isEmpty())
            return false;
        dictionary.removeObjectForKey("DecodeParms");
        dictionary.setObject("ColorSpace", KVPDFObjectName::nameWithBytes("DeviceGray"));
        dictionary.setObject("BitsPerComponent", KVPDFObjectInteger::integerWithLongLong(8));
        // The size comes from the decoded picture, so the dictionary agrees with the data stored
        // below.
        dictionary.setObject("Width", KVPDFObjectInteger::integerWithLongLong(image.width()));
        dictionary.setObject("Height", KVPDFObjectInteger::integerWithLongLong(image.height()));
        stream.updateRawData(jpeg);
        return true;
    }
    return false;
}

// The outline of `source` for a document whose pages are copies of `source`'s, page for page.
std::shared_ptr<KVPDFOutline> outlineCopy(const KVPDFOutline &item, KVPDFDocument &target,
                                          const std::unordered_map<const KVPDFPage *, std::shared_ptr<KVPDFPage>> &pageMap)
{
    std::shared_ptr<KVPDFDestination> destination = item.destination();
    // Only page destinations point at a page object of the source and need a new one; other kinds
    // are passed on as they are.
    if (destination && destination->type() == KVPDFDestination::TypePage) {
        auto copied = std::make_shared<KVPDFDestination>();
        copied->setOperands(destination->operands());
        const std::shared_ptr<KVPDFPage> page = destination->page();
        // A page that is null or not in the map leaves the copied destination with its operands
        // but no page set.
        if (auto found = page ? pageMap.find(page.get()) : pageMap.end(); found != pageMap.end())
            copied->setPage(found->second);
        destination = copied;
    }
    auto copy = KVPDFOutline::outlineWithTitle(item.title(), item.flags(), item.color(), destination);
    copy->setDocument(&target);
    copy->setExpanded(item.isExpanded());
    std::vector<std::shared_ptr<KVPDFOutline>> children;
    // Recurses once per nesting level; null children are left out.
    for (const auto &child : item.children())
        if (child)
            children.push_back(outlineCopy(*child, target, pageMap));
    copy->setChildren(std::move(children));
    return copy;
}

void copyInfo(KVPDFDocument &source, KVPDFDocument &target)
{
    KVPDFTrailer *from = source.trailer();
    KVPDFTrailer *to = target.trailer();
    if (!to || !to->trailerDictionary())
        return;
    auto info = from && from->trailerDictionary()
                    ? kv_cast<KVPDFObjectDictionary>(
                          KVPDFReferenceTranslator::readableValue(from->trailerDictionary()->objectForKey("Info"), true))
                    : nullptr;
    // Without a source Info the target's own is removed, so nothing the copying may have put there
    // stands in for the original's.
    if (!info) {
        to->trailerDictionary()->removeObjectForKey("Info");
        return;
    }
    std::vector<KVPDFObjectDictionary::Entry> entries;
    for (const auto &entry : info->value()) {
        // Each value is resolved and then copied, since an indirect reference would point into the
        // source document. Entries that resolve to nothing are dropped.
        KVPDFObjectPtr value = KVPDFReferenceTranslator::readableValue(entry.second, true);
        if (value)
            entries.emplace_back(entry.first, value->copy());
    }
    to->trailerDictionary()->setObject("Info", KVPDFObjectDictionary::dictionaryWithDictionary(std::move(entries)));
}

} // namespace

QStringList JXFolivoFilter::filterFolders()
{
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty())
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    return {QStringLiteral(":/Filters"), dataHome + QStringLiteral("/FolivoPro/Filters")};
}

std::vector<JXFolivoFilterItem> JXFolivoFilter::availableFilters()
{
    return availableFiltersIn(filterFolders());
}

std::vector<JXFolivoFilterItem> JXFolivoFilter::availableFiltersIn(const QStringList &folders)
{
    // Keyed by title: a later folder's file replaces an earlier one's.
    QMap<QString, QString> pathsByTitle;
    for (const QString &folder : folders) {
        const QDir dir(folder);
        if (!dir.exists())
            continue;
        for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden, QDir::Name)) {
            if (name.startsWith(QLatin1Char('.')) || !name.endsWith(kFilterSuffix, Qt::CaseInsensitive))
                continue;
            // Titles compare case-sensitively, so "Gray Tone.json" and "gray tone.json" give two
            // items, while "Gray Tone.JSON" in a later folder replaces the first.
            pathsByTitle.insert(name.chopped(kFilterSuffix.size()), dir.filePath(name));
        }
    }
    std::vector<JXFolivoFilterItem> items;
    for (auto it = pathsByTitle.cbegin(); it != pathsByTitle.cend(); ++it)
        items.push_back({it.key(), it.value()});
    // The map yields items by title, and the stable sort keeps that order for paths differing only
    // in case. Since '/' sorts before ':', filters under an absolute user folder come ahead of
    // those in ":/Filters".
    std::stable_sort(items.begin(), items.end(), [](const JXFolivoFilterItem &a, const JXFolivoFilterItem &b) {
        return a.path.compare(b.path, Qt::CaseInsensitive) < 0;
    });
    return items;
}

std::optional<JXFolivoFilterRecipe> JXFolivoFilter::load(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, QStringLiteral("The filter %1 cannot be read: %2").arg(path, file.errorString()));
        return std::nullopt;
    }
    QJsonParseError parseError;
    // Reads at most 1 MiB; a longer file is cut there and will usually fail to parse as incomplete
    // JSON.
    const QJsonDocument json = QJsonDocument::fromJson(file.read(1024 * 1024), &parseError);
    if (!json.isObject()) {
        setError(error, QStringLiteral("The filter %1 is not a filter description: %2").arg(path, parseError.errorString()));
        return std::nullopt;
    }
    JXFolivoFilterRecipe recipe;
    const QJsonValue images = json.object().value(QStringLiteral("images"));
    // Only a missing key yields the default recipe, which changes nothing; "images": null is
    // present but no object, so it is an error below.
    if (images.isUndefined())
        return recipe;
    if (!images.isObject()) {
        setError(error, QStringLiteral("The filter %1 is not a filter description: \"images\" is not an object").arg(path));
        return std::nullopt;
    }
    const QJsonObject settings = images.toObject();
    // Anything but a JSON boolean, such as 1 or "true", counts as false.
    recipe.gray = settings.value(QStringLiteral("gray")).toBool(false);
    // A value that is not a number is ignored, leaving the quality absent; 1.7 becomes 1.0.
    if (const QJsonValue quality = settings.value(QStringLiteral("jpegQuality")); quality.isDouble())
        recipe.jpegQuality = float(std::clamp(quality.toDouble(), 0.0, 1.0));
    // Clamped while still a double, because converting one outside int's range is undefined. The
    // fraction is cut off: 72.9 gives 72.
    if (const QJsonValue ppi = settings.value(QStringLiteral("maxPPI")); ppi.isDouble())
        recipe.maxPPI = int(std::clamp(ppi.toDouble(), 1.0, 100000.0));
    return recipe;
}

int JXFolivoFilter::filterImagesOfDocument(KVPDFDocument &document, const JXFolivoFilterRecipe &recipe)
{
    int changed = 0;
    for (const auto &page : document.pages()) {
        if (!page)
            continue;
        if (recipe.gray) {
            // Parsed before images() is read below.
            page->parseContent();
            // Keyed by stream, so an image drawn several times on a page is handled once. The set
            // is per page: a stream shared with another page is looked at again there.
            std::unordered_set<const KVPDFObjectStream *> done;
            for (const auto &image : page->images()) {
                if (!image || !image->xObject() || !done.insert(image->xObject().get()).second)
                    continue;
                if (image->isGrayScale())
                    continue;
                if (grayImage(*image->xObject(), recipe))
                    ++changed;
                else
                    kvLog(QStringLiteral("An image kept its colours: its kind has no grey form here"));
            }
        }
        // Runs after the grey step, so recompression sees the converted images.
        if (recipe.jpegQuality) {
            page->compressImages({{QStringLiteral("compression"), *recipe.jpegQuality}, {QStringLiteral("ppi"), recipe.maxPPI}});
            ++changed;
        }
    }
    return changed;
}

QByteArray JXFolivoFilter::filterPDFData(const QByteArray &data, const JXFolivoFilterRecipe &recipe, QString *error)
{
    KVPDFOpenResult result = KVPDFOpenBroken;
    std::shared_ptr<KVPDFDocument> document = KVPDFDocument::documentWithData(data, &result);
    // A document that comes back with any result but KVPDFOpenOK is refused too.
    if (!document || result != KVPDFOpenOK) {
        setError(error, QStringLiteral("The data to filter does not open as a PDF"));
        return {};
    }
    filterImagesOfDocument(*document, recipe);
    // Written even when no image changed, so the returned bytes need not equal the input.
    QByteArray filtered = document->currentDataWithImprints(true);
    if (filtered.isEmpty())
        setError(error, QStringLiteral("The filtered data could not be written"));
    return filtered;
}

bool JXFolivoFilter::filterPDFDataWithFilter(KVPDFImprint &imprint, const JXFolivoFilterRecipe &recipe)
{
    const std::shared_ptr<KVPDFDocument> &own = imprint.document();
    if (!own)
        return false;
    QByteArray data = own->docData();
    QString error;
    const QByteArray filtered = filterPDFData(data, recipe, &error);
    if (filtered.isEmpty()) {
        kvLog(QStringLiteral("An imprint kept its images: %1").arg(error));
        return false;
    }
    KVPDFOpenResult result = KVPDFOpenBroken;
    std::shared_ptr<KVPDFDocument> document = KVPDFDocument::documentWithData(filtered, &result);
    // The filtered bytes must open again and hold a page before the imprint is touched;
    // setDocument comes last, so every earlier return leaves it unchanged.
    if (!document || result != KVPDFOpenOK || document->pageCount() == 0)
        return false;
    imprint.setDocument(document);
    return true;
}

std::unique_ptr<JXFolivoDocument> JXFolivoFilter::filteredCopyForSave(JXFolivoDocument &document, const QString &filterPath,
                                                                      QString *error)
{
    // Loaded first, so an unreadable filter fails before any page is copied.
    const std::optional<JXFolivoFilterRecipe> recipe = load(filterPath, error);
    if (!recipe)
        return nullptr;
    const std::shared_ptr<KVPDFDocument> &source = document.pdfDocument();
    if (!source) {
        setError(error, QStringLiteral("The document has no pages to filter"));
        return nullptr;
    }
    auto copy = std::make_unique<JXFolivoDocument>();
    document.documentCopyWithPages(document.pages(), nullptr, copy.get(), true, &*recipe);
    const std::shared_ptr<KVPDFDocument> &target = copy->pdfDocument();
    // Equal counts also let the loop below pair pages by index.
    if (!target || copy->pageCount() != document.pageCount()) {
        setError(error, QStringLiteral("Not every page of the document could be copied"));
        return nullptr;
    }

    copyInfo(*source, *target);

    // Maps each source engine page to its copy, which outlineCopy uses to redirect destinations;
    // it must be complete before the outline is copied.
    std::unordered_map<const KVPDFPage *, std::shared_ptr<KVPDFPage>> pageMap;
    for (size_t i = 0; i < document.pageCount(); ++i)
        if (document.pages()[i]->pdfPage())
            pageMap.emplace(document.pages()[i]->pdfPage().get(), copy->pages()[i]->pdfPage());
    target->setOutlines(outlineCopy(*source->outlines(), *target, pageMap));

    target->adoptProtection(*source);
    return copy;
}
