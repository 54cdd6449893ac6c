// The page's images as pixels: bitmaps of their samples, and recompression as JPEG for saves
// that ask for smaller files.
#include "KVPDFPage.h"

#include "KVBitmap.h"
#include "KVImageRep.h"
#include "KVPDFDocument.h"
#include "KVPDFExceptions.h"
#include "KVPDFContentInterpreter.h"
#include "KVPDFGraphicsState.h"
#include "KVPDFImage.h"
#include "KVPDFLog.h"
#include "KVPDFObjectArray.h"
#include "KVPDFObjectBoolean.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectInteger.h"
#include "KVPDFObjectName.h"
#include "KVPDFObjectStream.h"
#include "KVPDFReferenceTranslator.h"

#include <QImage>

#include <algorithm>
#include <cmath>
#include <exception>
#include <typeinfo>
#include <optional>
#include <unordered_set>

namespace {

// An entry that is missing, or stored as another type such as a real, answers nothing; it is not
// rounded. Callers turn that into a value their own range check refuses.
std::optional<int64_t> exactInteger(KVPDFObjectDictionary &dictionary, QByteArrayView key)
{
    const KVPDFObjectPtr value = kvpdfImageEntry(dictionary, key);
    if (!value || value->objectType() != KVPDFObject::TypeInteger)
        return std::nullopt;
    return value->longLongValue();
}

// Samples per pixel of a colour space JPEG stores as it is: 1 for DeviceGray, 3 for DeviceRGB,
// the N of an ICCBased profile when it is 1 or 3; 0 for any other.
int jpegComponents(const KVPDFObjectPtr &space)
{
    if (auto name = kv_cast<KVPDFObjectName>(space)) {
        if (name->bytes() == "DeviceGray")
            return 1;
        return name->bytes() == "DeviceRGB" ? 3 : 0;
    }
    // An ICCBased space is an array of two, the family name and the profile stream, so an Indexed
    // space with its four elements stops here. A CalRGB pair has the right length but fails on the
    // family name below, and a profile with N 4 gives 0.
    auto array = kv_cast<KVPDFObjectArray>(space);
    if (!array || array->count() != 2)
        return 0;
    auto family = kv_cast<KVPDFObjectName>(kvpdfImageElement(*array, 0));
    auto profile = kv_cast<KVPDFObjectStream>(kvpdfImageElement(*array, 1));
    if (!family || family->bytes() != "ICCBased" || !profile || !profile->dictionary())
        return 0;
    const std::optional<int64_t> n = exactInteger(*profile->dictionary(), "N");
    return n && (*n == 1 || *n == 3) ? int(*n) : 0;
}

// A missing entry and one that is not a boolean both count as false.
bool isTrue(KVPDFObjectDictionary &dictionary, QByteArrayView key)
{
    auto value = kv_cast<KVPDFObjectBoolean>(kvpdfImageEntry(dictionary, key));
    return value && value->boolValue();
}

// As plainSamples returns it, each side lies within 1 to 65500 and components is 1 or 3. At 8 bits
// a sample fills one byte, so a row takes width * components bytes with no padding.
struct Samples {
    int width = 0;
    int height = 0;
    int components = 0;
};

// The pixel layout of an 8-bit gray or RGB image whose samples mean what they say (no Decode,
// not a mask, no colour key), when its decoded data holds every pixel; else nothing.
std::optional<Samples> plainSamples(KVPDFObjectStream &stream)
{
    if (!stream.dictionary())
        return std::nullopt;
    KVPDFObjectDictionary &dictionary = *stream.dictionary();
    // A missing Subtype is accepted; one that is present must be the name Image.
    if (dictionary.nameForKey("Subtype") != "Image" && dictionary.objectForKey("Subtype"))
        return std::nullopt;
    // Any Decode entry refuses the image, even one that spells out the default mapping, because
    // its values are not compared.
    if (isTrue(dictionary, "ImageMask") || kvpdfImageEntry(dictionary, "Decode"))
        return std::nullopt;
    // A colour key names exact sample values; lossy samples would no longer match them.
    if (kv_cast<KVPDFObjectArray>(kvpdfImageEntry(dictionary, "Mask")))
        return std::nullopt;
    if (exactInteger(dictionary, "BitsPerComponent").value_or(0) != 8)
        return std::nullopt;
    const int components = jpegComponents(kvpdfImageEntry(dictionary, "ColorSpace"));
    const int64_t width = exactInteger(dictionary, "Width").value_or(0);
    const int64_t height = exactInteger(dictionary, "Height").value_or(0);
    // JPEG's own limit on each side.
    constexpr int64_t kMaxSide = 65500;
    // Checking the sides first also keeps the product below in range: 65500 * 65500 * 3 is about
    // 12.9 billion, too much for 32 bits but well within int64_t. Missing or non-integer entries
    // arrive as 0 and are refused here.
    if (components == 0 || width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide)
        return std::nullopt;
    // Surplus data passes, and bitmapFromImage cuts it off. Data that is too short is refused, so
    // nothing later reads past its end.
    if (qsizetype(stream.decodedData().size()) < width * height * components)
        return std::nullopt;
    return Samples{int(width), int(height), components};
}

// True for the bare name FlateDecode or an array holding just that name. An image without a
// filter, or with a chain such as ASCII85Decode then FlateDecode, answers false.
bool isFlateAlone(KVPDFObjectDictionary &dictionary)
{
    const KVPDFObjectPtr filter = kvpdfImageEntry(dictionary, "Filter");
    if (auto name = kv_cast<KVPDFObjectName>(filter))
        return name->bytes() == "FlateDecode";
    auto array = kv_cast<KVPDFObjectArray>(filter);
    if (!array || array->count() != 1)
        return false;
    auto only = kv_cast<KVPDFObjectName>(kvpdfImageElement(*array, 0));
    return only && only->bytes() == "FlateDecode";
}

} // namespace

// Gives a null bitmap for an image plainSamples refuses. Otherwise the samples are used as they
// are: 100 by 50 RGB pixels make rows of 300 bytes, and the first 15000 bytes are taken.
KVBitmap KVPDFPage::bitmapFromImage(KVPDFObjectStream &stream)
{
    const std::optional<Samples> samples = plainSamples(stream);
    if (!samples)
        return KVBitmap();
    const qsizetype rowBytes = qsizetype(samples->width) * samples->components;
    const QByteArray data = stream.decodedData().left(rowBytes * samples->height);
    return KVBitmap::fromData(data, samples->width, samples->height, rowBytes,
                              samples->components == 1 ? KVBitmap::ColorModel::Gray : KVBitmap::ColorModel::RGB, false);
}

bool KVPDFPage::isRecompressibleImage(KVPDFObjectStream &stream)
{
    // The dictionary is tested before it is dereferenced, and the filter before plainSamples,
    // which has to decode the whole stream.
    return stream.dictionary() && isFlateAlone(*stream.dictionary()) && plainSamples(stream).has_value();
}

// Rewrites the given stream as a JPEG and answers true, or answers false with the stream
// unchanged: every refusal comes before the first write to the dictionary. actualSize is the drawn
// size in points, 72 to the inch; a size or maxPPI of 0 or less skips the scaling and keeps all
// pixels.
bool KVPDFPage::compressImage(KVPDFObjectStream &stream, QSizeF actualSize, float compression, int maxPPI)
{
    if (!isRecompressibleImage(stream))
        return false;
    KVBitmap bitmap = bitmapFromImage(stream);
    if (bitmap.isNull())
        return false;
    const bool gray = bitmap.colorModel() == KVBitmap::ColorModel::Gray;
    if (actualSize.width() > 0 && actualSize.height() > 0 && maxPPI > 0) {
        const double inchesWide = actualSize.width() / 72.0;
        const double inchesHigh = actualSize.height() / 72.0;
        // One side over the limit is enough to scale. An image of 3000 by 2000 pixels drawn at 360
        // by 240 points is 5 inches wide, so 600 pixels per inch; with maxPPI 300 it becomes 1500
        // by 1000. The clamp keeps a side that is already under the limit from being enlarged, and
        // a tiny drawing from rounding to 0 pixels.
        if (bitmap.width() / inchesWide > maxPPI || bitmap.height() / inchesHigh > maxPPI) {
            const int width = int(std::clamp<double>(std::lround(inchesWide * maxPPI), 1, bitmap.width()));
            const int height = int(std::clamp<double>(std::lround(inchesHigh * maxPPI), 1, bitmap.height()));
            // Smooth scaling may hand back a 32-bit image; the samples must stay as many as
            // the colour space says.
            QImage scaled = bitmap.toQImage().scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            scaled.convertTo(gray ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
            bitmap = KVBitmap::fromQImage(scaled);
            // ColorSpace is not rewritten below, so a bitmap that changed between gray and RGB
            // would no longer fit it.
            if (bitmap.isNull() || (bitmap.colorModel() == KVBitmap::ColorModel::Gray) != gray)
                return false;
        }
    }
    const QByteArray jpeg = KVBitmapJPEGData(bitmap, std::clamp(double(compression), 0.0, 1.0));
    if (jpeg.isEmpty())
        return false;
    KVPDFObjectDictionary &dictionary = *stream.dictionary();
    dictionary.setObject("Filter", KVPDFObjectName::nameWithBytes("DCTDecode"));
    // The decode parameters, such as a predictor, belonged to the Flate data and do not describe
    // the JPEG.
    dictionary.removeObjectForKey("DecodeParms");
    dictionary.removeObjectForKey("DP");
    // The bitmap may have been scaled, so its own size is written, not the one read before.
    dictionary.setObject("Width", KVPDFObjectInteger::integerWithLongLong(bitmap.width()));
    dictionary.setObject("Height", KVPDFObjectInteger::integerWithLongLong(bitmap.height()));
    dictionary.setObject("BitsPerComponent", KVPDFObjectInteger::integerWithLongLong(8));
    stream.updateRawData(jpeg);
    return true;
}

// Changes the page's image streams in place. An image compressImage refuses stays as it is, and an
// exception ends the loop but keeps the images already done.
void KVPDFPage::compressImages(const QVariantMap &options)
{
    willWrite();
    float compression = 1.0f;
    int maxPPI = 300;
    if (!options.isEmpty()) {
        compression = options.value(QStringLiteral("compression")).toFloat();
        // Options without a ppi entry give 0 here, which turns scaling off; the 300 above holds
        // for empty options alone.
        maxPPI = options.value(QStringLiteral("ppi")).toInt();
    }
    parseContent();
    try {
        std::unordered_set<const KVPDFObjectStream *> done;
        // An image drawn several times has several records sharing one stream; the set lets that
        // stream through once.
        for (const auto &image : images()) {
            if (!image || !image->xObject() || !done.insert(image->xObject().get()).second)
                continue;
            compressImage(*image->xObject(), QSizeF(image->width(), image->height()), compression, maxPPI);
        }
    } catch (const std::exception &failure) {
        kvLog(QStringLiteral("Unexpected exception (name: %1, reason: %2) compressing images on page: %3")
                  .arg(QString::fromLatin1(typeid(failure).name()), QString::fromUtf8(failure.what()))
                  .arg(m_pageNumber + 1));
    }
}

// Leaves the page's own streams alone and returns pairs of original and compressed copy, at most
// one per stream. An empty wanted function accepts every image.
std::vector<KVPDFPage::ImageReplacement> KVPDFPage::compressedImageCopies(float compression, int maxPPI,
                                                                          const std::function<bool(const KVPDFObjectStream &)> &wanted)
{
    std::vector<ImageReplacement> replacements;
    try {
        // A page nobody interpreted yet is interpreted for its images alone, and kept as it
        // was: its text would only be thrown away.
        std::vector<std::shared_ptr<KVPDFImage>> drawn;
        if (parsedContent()) {
            drawn = images();
        } else {
            KVPDFGraphicsState initial;
            const QPointF origin = cropBox().value_or(mediaBox()).topLeft();
            // The same starting matrix as parseContent uses, so the images are placed alike on
            // both paths.
            initial.CTM = QTransform::fromTranslate(-origin.x(), -origin.y());
            const std::vector<std::shared_ptr<KVPDFObjectStream>> streams = contentStreams();
            const QByteArray data = streams.empty() || !streams.front() ? QByteArray() : streams.front()->decodedData();
            KVPDFGraphicsStateKeeper keeper(initial);
            KVPDFImageCollector collector(keeper);
            // The keeper comes first, so its state is up to date when the collector, which reads
            // it, gets the same operator.
            KVPDFContentSinkList sinks({&keeper, &collector});
            KVPDFContentInterpreter interpreter(sinks, m_document);
            interpreter.interpret(data, resources());
            drawn = collector.takeImages();
        }
        std::unordered_set<const KVPDFObjectStream *> seen;
        for (const auto &image : drawn) {
            const std::shared_ptr<KVPDFObjectStream> original = image ? image->xObject() : nullptr;
            if (!original || !seen.insert(original.get()).second || (wanted && !wanted(*original)))
                continue;
            if (!isRecompressibleImage(*original))
                continue;
            // Strings of an encrypted file decrypt under the number the copy would lose.
            KVPDFReferenceTranslator::settleStrings(original);
            // compressImage writes into the stream it is handed, so it gets the copy; a copy it
            // refuses is dropped and the original has no entry in the result.
            auto copy = kv_cast<KVPDFObjectStream>(original->copy());
            if (copy && compressImage(*copy, QSizeF(image->width(), image->height()), compression, maxPPI))
                replacements.emplace_back(original, copy);
        }
    } catch (const std::exception &failure) {
        kvLog(QStringLiteral("Unexpected exception (name: %1, reason: %2) compressing images on page: %3")
                  .arg(QString::fromLatin1(typeid(failure).name()), QString::fromUtf8(failure.what()))
                  .arg(m_pageNumber + 1));
        // After a failure the caller gets an empty list, not the part finished so far.
        replacements.clear();
    }
    return replacements;
}
