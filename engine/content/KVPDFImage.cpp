/*
 * Turns images met in page content into records, swaps an image in its document for a white pixel
 * and back, and writes PDFs that show nothing but images. The collector makes a record for each
 * image drawn and gives it the keeper's state at that moment; the matrix in that state later
 * places the image when the record is written as a one-page PDF. Blanking and restoring go through
 * one table replacement that rebuilds the document's data. Both PDF writers begin with the
 * engine's blank page and share one drawing helper, which needs the image to belong to the page's
 * document already. Entries are read through helpers that turn malformed values into null, zero or
 * a fallback.
 */
#include "KVPDFImage.h"

#include "KVPDFDocument.h"
#include "KVPDFExceptions.h"
#include "KVPDFImport.h"
#include "KVPDFImprint.h"
#include "KVPDFLog.h"
#include "KVPDFPage.h"
#include "KVPDFObjectArray.h"
#include "KVPDFObjectBoolean.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectInteger.h"
#include "KVPDFObjectName.h"
#include "KVPDFObjectReal.h"
#include "KVPDFObjectReference.h"
#include "KVPDFObjectStream.h"
#include "KVPDFObjectString.h"

#include <QRectF>

#include <algorithm>
#include <cmath>
#include <limits>

// A missing entry and one whose resolving throws both come back as null, so callers have a single
// case to test and a damaged dictionary does not stop them.
KVPDFObjectPtr kvpdfImageEntry(KVPDFObjectDictionary &dictionary, QByteArrayView key)
{
    try {
        KVPDFObjectPtr value = dictionary.resolvedObjectForKey(key);
        return value ? value->resolvedObject() : nullptr;
    } catch (const FolivoException &) {
        return nullptr;
    }
}

// An index past the end gives null like a broken element does, which lets isGrey ask for elements
// 0 and 1 without checking the array's length.
KVPDFObjectPtr kvpdfImageElement(KVPDFObjectArray &array, size_t index)
{
    try {
        KVPDFObjectPtr value = index < array.count() ? array.objectAtIndex(index) : nullptr;
        return value ? value->resolvedObject() : nullptr;
    } catch (const FolivoException &) {
        return nullptr;
    }
}

namespace {

KVPDFObjectPtr entry(KVPDFObjectDictionary &dictionary, QByteArrayView key) { return kvpdfImageEntry(dictionary, key); }
KVPDFObjectPtr element(KVPDFObjectArray &array, size_t index) { return kvpdfImageElement(array, index); }

float realEntry(KVPDFObjectDictionary &dictionary, QByteArrayView key)
{
    // A missing entry or one of another type reads as 0, so a record without a Width has width 0.
    const KVPDFObjectPtr value = entry(dictionary, key);
    return kvIsNumber(value) ? value->realValue() : 0;
}

// Saturated, so a value out of range does not wrap into a small one.
int32_t integerEntry(KVPDFObjectDictionary &dictionary, QByteArrayView key, int32_t fallback = 0)
{
    const KVPDFObjectPtr value = entry(dictionary, key);
    // The fallback stands for a missing entry and for one that is not a number alike.
    if (!kvIsNumber(value))
        return fallback;
    if (value->objectType() == KVPDFObject::TypeReal) {
        const float real = value->realValue();
        // NaN and infinities have no integer to saturate to, so they take the fallback too.
        if (!std::isfinite(real))
            return fallback;
        // Clamped as double because the largest int32_t has no exact float: 3e9 becomes
        // 2147483647, and 8.7 is cut to 8.
        return int32_t(
            std::clamp<double>(std::trunc(real), std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
    }
    // Without the clamp 4294967297 would be cast to 1; here it becomes 2147483647.
    return int32_t(
        std::clamp<int64_t>(value->longLongValue(), std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Whether a colour space has one grey component. An ICC profile says so by its Alternate or,
// without one, by N 1; `depth` bounds an Alternate that names another ICCBased space.
bool isGrey(const KVPDFObjectPtr &space, int depth = 0)
{
    // Depths 0, 1 and 2 are examined, so at most two Alternates are followed and a profile that
    // leads back to itself still ends, with false.
    if (!space || depth > 2)
        return false;
    if (auto name = kv_cast<KVPDFObjectName>(space))
        return name->bytes() == "DeviceGray" || name->bytes() == "CalGray";
    auto array = kv_cast<KVPDFObjectArray>(space);
    if (!array)
        return false;
    auto family = kv_cast<KVPDFObjectName>(element(*array, 0));
    if (!family)
        return false;
    if (family->bytes() == "DeviceGray" || family->bytes() == "CalGray")
        return true;
    // Other array families, such as Indexed or Separation, count as not grey even though their
    // pixels have one component.
    if (family->bytes() != "ICCBased")
        return false;
    auto profile = kv_cast<KVPDFObjectStream>(element(*array, 1));
    if (!profile || !profile->dictionary())
        return false;
    // An Alternate settles the answer whenever there is one: with an Alternate of DeviceRGB the
    // result is false even if N is 1.
    if (KVPDFObjectPtr alternate = entry(*profile->dictionary(), "Alternate"))
        return isGrey(alternate, depth + 1);
    return integerEntry(*profile->dictionary(), "N") == 1;
}

bool isImage(KVPDFObjectStream &stream)
{
    if (!stream.dictionary())
        return false;
    // The subtype tells images from other XObjects, such as forms, which are streams too.
    auto subtype = kv_cast<KVPDFObjectName>(entry(*stream.dictionary(), "Subtype"));
    return subtype && subtype->bytes() == "Image";
}

} // namespace

std::shared_ptr<KVPDFImage> KVPDFImage::imageWithXObject(const std::shared_ptr<KVPDFObjectStream> &xObject)
{
    // Only null is refused here. The subtype is not looked at, so a caller that may hold another
    // kind of stream has to test it first, as the collector does.
    return xObject ? std::make_shared<KVPDFImage>(xObject) : nullptr;
}

KVPDFImage::KVPDFImage(const std::shared_ptr<KVPDFObjectStream> &xObject) : m_xObject(xObject)
{
    // A record without a dictionary keeps its members' defaults, and the methods that use
    // m_xObject have to allow for null.
    if (!m_xObject || !m_xObject->dictionary())
        return;
    KVPDFObjectDictionary &dictionary = *m_xObject->dictionary();
    m_urlString = kv_cast<KVPDFObjectString>(entry(dictionary, "FolivoURL"));
    // Both sizes start as the pixel counts. The collector then sets width and height to the size
    // drawn on the page.
    m_pixelWidth = m_width = realEntry(dictionary, "Width");
    m_pixelHeight = m_height = realEntry(dictionary, "Height");
    // A stencil mask has one bit per pixel whether or not it says so.
    auto mask = kv_cast<KVPDFObjectBoolean>(entry(dictionary, "ImageMask"));
    // The mask supplies only the fallback, so an explicit BitsPerComponent wins over it.
    m_bitsPerComponent = integerEntry(dictionary, "BitsPerComponent", mask && mask->boolValue() ? 1 : 0);
    m_grayscale = isGrey(entry(dictionary, "ColorSpace"));
    m_length = integerEntry(dictionary, "Length");
}

QString KVPDFImage::description() const
{
    return QStringLiteral("KVPDFImage %1: %2 %3 %4 %5")
        .arg(QString::fromLatin1(m_name))
        .arg(double(m_x))
        .arg(double(m_y))
        .arg(double(m_width))
        .arg(double(m_height));
}

namespace {

// Puts `stream` in the table under the image's number and rebuilds the data; on failure the
// table gets `previous` back, so the document stays as it was.
bool replaceInTable(KVPDFDocument &document, const std::shared_ptr<KVPDFObjectStream> &image,
                    const std::shared_ptr<KVPDFObjectStream> &stream)
{
    // Number 0 is not a usable slot in a PDF's object table, so such an image has nothing that
    // could be replaced.
    if (!image || image->objectNumber() == 0 || !stream)
        return false;
    // A record kept past the document it was read from (a save reads the file back into a new
    // one) must not put its objects, or its number, into another document's table.
    if (image->context() && image->context() != static_cast<KVPDFObjectContext *>(&document))
        return false;
    // Held in locals because `image` refers to a member of the record, and the record may be gone
    // once the data is rebuilt.
    const uint64_t number = image->objectNumber();
    const uint64_t generation = image->generation();
    // Must be fetched before the table changes, as it is what a failed rebuild puts back.
    const KVPDFObjectPtr previous = document.objectWithNumber(number, generation);
    // Keeping number and generation means that references to the image elsewhere in the document
    // now lead to `stream` without being edited.
    document.setObject(stream, number, generation);
    if (document.updateDocData())
        return true;
    if (previous)
        document.setObject(previous, number, generation);
    return false;
}

} // namespace

std::shared_ptr<KVPDFObjectStream> KVPDFImage::whitePixel()
{
    using Entry = KVPDFObjectDictionary::Entry;
    auto integer = [](int64_t value) { return KVPDFObjectInteger::integerWithLongLong(value); };
    auto name = [](const char *bytes) { return KVPDFObjectName::nameWithBytes(bytes); };
    // An image always fills the unit square of its matrix, so one pixel covers the same area as
    // the picture it replaces. The byte 0xFF is white in 8-bit DeviceGray, and Length agrees with
    // that single byte. FolivoBlank is the key that hasBeenBlankedOut looks for.
    auto dictionary = KVPDFObjectDictionary::dictionaryWithDictionary(std::vector<Entry>{
        {"Type", name("XObject")},
        {"Subtype", name("Image")},
        {"FolivoBlank", name("FolivoBlank")},
        {"Length", integer(1)},
        {"Height", integer(1)},
        {"Width", integer(1)},
        {"BitsPerComponent", integer(8)},
        {"ColorSpace", name("DeviceGray")},
    });
    return KVPDFObjectStream::streamWithDictionary(dictionary, QByteArray(1, char(0xFF)), {0, 1});
}

bool KVPDFImage::blankOutImage(KVPDFDocument &document)
{
    const std::shared_ptr<KVPDFObjectStream> blank = whitePixel();
    // Marked first: a successful rebuild rereads the pages and may drop the last reference to
    // this record, so nothing of it is touched afterwards.
    m_blankedOut = true;
    if (replaceInTable(document, m_xObject, blank))
        return true;
    // Reached only when the replacement failed, so the record has not been dropped by a successful
    // rebuild and can still be written to.
    m_blankedOut = false;
    return false;
}

bool KVPDFImage::restoreImage(KVPDFDocument &document)
{
    // A record marked this way takes a separate route, and the table replacement below is not
    // tried for it.
    if (m_pageBlank)
        return restorePageBlank(document);
    // Remembered for the failure path. The flag is cleared before the replacement for the same
    // reason that blankOutImage sets it early.
    const bool wasBlankedOut = m_blankedOut;
    m_blankedOut = false;
    // The record still holds the original stream, so passing it as both arguments puts it back
    // under its own number.
    if (replaceInTable(document, m_xObject, m_xObject))
        return true;
    m_blankedOut = wasBlankedOut;
    return false;
}

bool KVPDFImage::hasBeenBlankedOut() const
{
    // The flag covers a record blanked through this object. The dictionary key covers one built
    // from a stream that already is the white pixel, as after reading a blanked document again.
    return m_blankedOut || (m_xObject && m_xObject->dictionary() && m_xObject->dictionary()->objectForKey("FolivoBlank"));
}

void KVPDFImage::restore() const { kvLog(QStringLiteral("restore only works with browseback for now")); }

namespace {

// Draws `image` (an object of the page's document) alone on the page under `ctm`, the page's
// size becoming `mediaBox`.
void drawImageAlone(KVPDFPage &page, const KVPDFObjectPtr &image, const QTransform &ctm, const QRectF &mediaBox)
{
    // Fixed notation is needed because PDF numbers have no exponent form. The name after the
    // matrix must equal the key in the XObject dictionary below, or Do finds nothing.
    const QByteArray content = QStringLiteral("q\r\t\t%1 %2 %3 %4 %5 %6 cm\r\t\t/FolivoImage Do\r\t\tQ")
                                   .arg(ctm.m11(), 0, 'f', 6)
                                   .arg(ctm.m12(), 0, 'f', 6)
                                   .arg(ctm.m21(), 0, 'f', 6)
                                   .arg(ctm.m22(), 0, 'f', 6)
                                   .arg(ctm.dx(), 0, 'f', 6)
                                   .arg(ctm.dy(), 0, 'f', 6)
                                   .toLatin1();
    auto contents = KVPDFObjectStream::streamWithData(content);
    // A stream has to be an indirect object in a PDF, so it joins the document before Contents
    // refers to it.
    page.addExtraObject(contents);
    auto xObjects = KVPDFObjectDictionary::dictionaryWithDictionary(
        std::vector<KVPDFObjectDictionary::Entry>{{"FolivoImage", KVPDFObjectReference::referenceWithObject(image)}});
    auto resources =
        KVPDFObjectDictionary::dictionaryWithDictionary(std::vector<KVPDFObjectDictionary::Entry>{{"XObject", xObjects}});
    const std::shared_ptr<KVPDFObjectDictionary> &pageDictionary = page.pageDictionary();
    // The box need not start at the origin: pdfData passes the image's place on its old page, and
    // the box follows the image there.
    pageDictionary->setObject("MediaBox", KVPDFPage::makePDFRect(mediaBox));
    // A crop box left from the blank page could cut off part of the new page area.
    pageDictionary->removeObjectForKey("CropBox");
    pageDictionary->setObject("Resources", resources);
    pageDictionary->setObject("Contents", KVPDFObjectReference::referenceWithObject(contents));
}

// A one-page document made from the engine's blank page, and that page; null when it cannot
// be made.
std::pair<std::shared_ptr<KVPDFDocument>, std::shared_ptr<KVPDFPage>> blankDocumentAndPage()
{
    std::shared_ptr<KVPDFDocument> document = KVPDFDocument::documentWithData(KVPDFBlankPage(), nullptr);
    std::shared_ptr<KVPDFPage> page = document ? document->pageAtIndex(0) : nullptr;
    // The page dictionary is checked here because drawImageAlone uses it without a test of its
    // own.
    if (!page || !page->pageDictionary())
        return {};
    return {document, page};
}

// Why `samples` cannot be written, or empty when they can.
QString faultOfSamples(const KVPDFImageSamples &samples)
{
    // Comes first, since the size checks below multiply the two and expect positive values.
    if (samples.width <= 0 || samples.height <= 0)
        return QStringLiteral("an image without pixels");
    // Widened before multiplying: 100000 by 100000 is 10000000000, which an int cannot hold.
    const qint64 pixels = qint64(samples.width) * samples.height;
    switch (samples.kind) {
    case KVPDFImageSamples::Kind::Gray:
        if (samples.data.size() != pixels)
            return QStringLiteral("grey samples of the wrong size");
        break;
    case KVPDFImageSamples::Kind::Mono:
        // Each row is padded to whole bytes. For a width of 10 and a height of 3 a row takes (10 +
        // 7) / 8 = 2 bytes, so 6 bytes are expected.
        if (samples.data.size() != (qint64(samples.width) + 7) / 8 * samples.height)
            return QStringLiteral("1-bit samples of the wrong size");
        break;
    case KVPDFImageSamples::Kind::RGB:
        if (samples.data.size() != pixels * 3)
            return QStringLiteral("colour samples of the wrong size");
        break;
    case KVPDFImageSamples::Kind::JPEG:
        // Compressed data has no size that follows from the pixels, so only emptiness can be
        // tested here.
        if (samples.data.isEmpty())
            return QStringLiteral("no JPEG data");
        // imageStream relies on this check, because it treats any count other than 1 and 3 as
        // CMYK.
        if (samples.components != 1 && samples.components != 3 && samples.components != 4)
            return QStringLiteral("a JPEG of %1 components").arg(samples.components);
        break;
    }
    // Alpha takes one byte per pixel for all kinds, 1-bit samples included. Empty alpha means that
    // no soft mask is written.
    if (!samples.alpha.isEmpty() && samples.alpha.size() != pixels)
        return QStringLiteral("alpha of the wrong size");
    return {};
}

std::shared_ptr<KVPDFObjectDictionary> imageDictionary(const KVPDFImageSamples &samples, const char *colorSpace)
{
    using Entry = KVPDFObjectDictionary::Entry;
    auto integer = [](int64_t value) { return KVPDFObjectInteger::integerWithLongLong(value); };
    auto name = [](const char *bytes) { return KVPDFObjectName::nameWithBytes(bytes); };
    // Eight bits is the common case; the 1-bit kind overwrites the entry afterwards. Length and
    // Filter are left out because they depend on how the data is stored.
    return KVPDFObjectDictionary::dictionaryWithDictionary(std::vector<Entry>{
        {"Type", name("XObject")},
        {"Subtype", name("Image")},
        {"Width", integer(samples.width)},
        {"Height", integer(samples.height)},
        {"BitsPerComponent", integer(8)},
        {"ColorSpace", name(colorSpace)},
    });
}

// A Flate-compressed image stream of `data` under `dictionary`'s entries.
std::shared_ptr<KVPDFObjectStream> deflatedImage(const QByteArray &data, const std::shared_ptr<KVPDFObjectDictionary> &dictionary)
{
    auto stream = KVPDFObjectStream::streamByDeflatingData(data);
    // Merged into the dictionary the deflated stream already has, so entries that `dictionary`
    // does not name are kept.
    for (const auto &[key, value] : dictionary->value())
        stream->dictionary()->setObject(key, value);
    return stream;
}

// The image XObject of `samples` (and its SMask), made extra objects of `page`.
std::shared_ptr<KVPDFObjectStream> imageStream(KVPDFPage &page, const KVPDFImageSamples &samples)
{
    std::shared_ptr<KVPDFObjectStream> image;
    switch (samples.kind) {
    case KVPDFImageSamples::Kind::Gray: image = deflatedImage(samples.data, imageDictionary(samples, "DeviceGray")); break;
    case KVPDFImageSamples::Kind::Mono: {
        auto dictionary = imageDictionary(samples, "DeviceGray");
        // Replaces the 8 set by imageDictionary, so that eight pixels are read from each byte.
        dictionary->setObject("BitsPerComponent", KVPDFObjectInteger::integerWithLongLong(1));
        image = deflatedImage(samples.data, dictionary);
        break;
    }
    case KVPDFImageSamples::Kind::RGB: image = deflatedImage(samples.data, imageDictionary(samples, "DeviceRGB")); break;
    case KVPDFImageSamples::Kind::JPEG: {
        const char *space = samples.components == 1 ? "DeviceGray" : samples.components == 3 ? "DeviceRGB" : "DeviceCMYK";
        auto dictionary = imageDictionary(samples, space);
        // JPEG bytes are stored as they came, without a second compression, so the filter and the
        // length are set by hand.
        dictionary->setObject("Filter", KVPDFObjectName::nameWithBytes("DCTDecode"));
        dictionary->setObject("Length", KVPDFObjectInteger::integerWithLongLong(samples.data.size()));
        // Gives Decode the pairs 1 0 for four components, which turns each one round: a sample of
        // 255 then means no ink and 0 means full ink.
        if (samples.components == 4 && samples.invertedCMYK) {
            std::vector<KVPDFObjectPtr> decode;
            for (int i = 0; i < 4; ++i) {
                decode.push_back(KVPDFObjectInteger::integerWithLongLong(1));
                decode.push_back(KVPDFObjectInteger::integerWithLongLong(0));
            }
            dictionary->setObject("Decode", KVPDFObjectArray::arrayWithArray(std::move(decode)));
        }
        image = KVPDFObjectStream::streamWithDictionary(dictionary, samples.data, {0, uint64_t(samples.data.size())});
        break;
    }
    }
    if (!samples.alpha.isEmpty()) {
        // Only width and height are filled in, as imageDictionary reads nothing else from the
        // samples.
        KVPDFImageSamples mask;
        mask.width = samples.width;
        mask.height = samples.height;
        auto smask = deflatedImage(samples.alpha, imageDictionary(mask, "DeviceGray"));
        // The mask joins the page's objects before the image refers to it, since a soft mask is a
        // stream and must be indirect.
        page.addExtraObject(smask);
        image->dictionary()->setObject("SMask", KVPDFObjectReference::referenceWithObject(smask));
    }
    page.addExtraObject(image);
    return image;
}

} // namespace

QByteArray KVPDFImage::pdfData() const
{
    if (!m_xObject)
        return QByteArray();
    auto [document, page] = blankDocumentAndPage();
    if (!page)
        return QByteArray();
    // The image and what it reaches (its soft mask, its colour space) become the new
    // document's own, so the one-page file depends on nothing of the image's document.
    KVPDFImport import(*document);
    KVPDFObjectPtr image = import.add(m_xObject);
    import.finish();
    if (!image)
        return QByteArray();
    // The page becomes exactly the area the image covered. With a matrix of 200 0 0 100 50 60 the
    // box starts at (50, 60) and measures 200 by 100.
    drawImageAlone(*page, image, m_gstate.CTM, m_gstate.CTM.mapRect(QRectF(0, 0, 1, 1)));
    return document->currentDataWithImprints(true);
}

QByteArray KVPDFImage::pdfDataWithImages(const std::vector<KVPDFImagePage> &pages)
{
    if (pages.empty()) {
        kvLog(QStringLiteral("A PDF of images needs at least one image"));
        return QByteArray();
    }
    // All entries are checked before any page is built, so one bad image anywhere yields an empty
    // result instead of a PDF with pages left out. The first fault found for an entry is the one
    // logged.
    for (size_t index = 0; index < pages.size(); ++index) {
        const KVPDFImagePage &entry = pages[index];
        QString fault = faultOfSamples(entry.image);
        const QSizeF size = entry.pageSize;
        // NaN already fails the comparison with 0, but infinity passes it and needs the isfinite
        // test.
        if (fault.isEmpty()
            && !(size.width() > 0 && size.height() > 0 && std::isfinite(size.width()) && std::isfinite(size.height())))
            fault = QStringLiteral("a page without area");
        // A matrix that scales by 200 and 0 has determinant 0 and would flatten the image to a
        // line.
        if (fault.isEmpty() && !entry.ctm.isInvertible())
            fault = QStringLiteral("an image drawn without area");
        if (!fault.isEmpty()) {
            kvLog(QStringLiteral("Image %1 of a PDF of images cannot be written: %2").arg(index + 1).arg(fault));
            return QByteArray();
        }
    }
    try {
        std::shared_ptr<KVPDFDocument> document;
        for (size_t index = 0; index < pages.size(); ++index) {
            const KVPDFImagePage &entry = pages[index];
            // Each page starts in a document of its own and moves into the first, which
            // brings its objects along; the blank page's tree is not one pages can be added to
            // in place.
            auto [pageDocument, page] = blankDocumentAndPage();
            if (!page)
                return QByteArray();
            // Here the box starts at the origin and the matrix places the image inside it, so the
            // picture may be smaller than the page. The stream is attached to the page before it
            // is drawn.
            drawImageAlone(*page, imageStream(*page, entry.image), entry.ctm,
                           QRectF(0, 0, entry.pageSize.width(), entry.pageSize.height()));
            if (!document) {
                // The first page's document becomes the result, and the later pages are added to
                // it.
                document = pageDocument;
            } else {
                // Out of its own list first, so it moves rather than being copied.
                pageDocument->removePageAtIndex(0);
                // Inserting at the current count appends, which keeps the order of `pages`. The
                // shared pointer keeps the page alive between the two lists.
                document->insertPage(page, document->pageCount());
            }
        }
        return document->currentDataWithImprints(true);
    } catch (const FolivoException &failure) {
        kvLog(QStringLiteral("A PDF of images could not be written: %1").arg(QString::fromStdString(failure.reason())));
        return QByteArray();
    }
}

void KVPDFImageCollector::xobject(const KVPDFContentEvent &, const QByteArray &name,
                                  const std::shared_ptr<KVPDFObjectStream> &object)
{
    // Other XObjects are passed over without a record.
    if (!object || !isImage(*object))
        return;
    std::shared_ptr<KVPDFImage> image = KVPDFImage::imageWithXObject(object);
    // Read when the image is drawn, so the keeper must already have applied the events before this
    // one, above all each cm.
    const KVPDFGraphicsState &state = m_keeper.state();
    image->setGstate(state);
    // The bounding box of the unit square also covers rotated images: the matrix 0 100 -200 0 300
    // 50 gives a box at (100, 50) that is 200 wide and 100 high.
    const QRectF box = state.CTM.mapRect(QRectF(0, 0, 1, 1));
    image->setX(float(box.x()));
    image->setY(float(box.y()));
    image->setWidth(float(box.width()));
    image->setHeight(float(box.height()));
    image->setName(name);
    // Nothing is merged, so an XObject drawn twice gives two records, each with its own place.
    m_images.push_back(std::move(image));
}
