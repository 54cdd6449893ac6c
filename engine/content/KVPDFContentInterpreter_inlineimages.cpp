// Inline images (BI, its parameters, ID, the data, EI): the end of the data found by its length
// where the parameters tell it, else by the first EI that stands alone.
#include "KVPDFContentInterpreter.h"
#include "KVPDFContentInterpreter_shared.h"

#include "KVPDFExceptions.h"
#include "KVPDFObjectArray.h"
#include "KVPDFObjectBoolean.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectName.h"
#include "KVPDFObjectStream.h"
#include "KVPDFParser.h"

#include <algorithm>
#include <vector>

namespace {

// Only the end of the keyword is tested: "ID" matches before a space, a delimiter or the end of
// the data, but not in "IDx". What stands before p is the caller's concern.
bool keywordAt(const QByteArray &data, uint64_t p, QByteArrayView keyword)
{
    const uint64_t n = uint64_t(data.size());
    const uint64_t end = p + uint64_t(keyword.size());
    if (end > n || QByteArrayView(data.constData() + p, keyword.size()) != keyword)
        return false;
    return end == n || isWhiteOrDelimiter(uint8_t(data[qsizetype(end)]));
}

// Colour components per pixel of an inline image's colour space; 0 when unknown.
int componentsOf(const KVPDFObjectPtr &space, const KVPDFContentEvent &event, int depth = 0)
{
    // A name may lead through the resources to another name, even back to itself. The depth limit
    // ends such a circle, and the answer is then unknown.
    if (!space || depth > 4)
        return 0;
    QByteArray family;
    std::shared_ptr<KVPDFObjectArray> array;
    if (auto name = kv_cast<KVPDFObjectName>(space)) {
        family = name->bytes();
    } else if ((array = kv_cast<KVPDFObjectArray>(space)) && array->count() > 0) {
        if (auto first = kv_cast<KVPDFObjectName>(array->value()[0]->resolvedObject()))
            family = first->bytes();
    }
    // Indexed and Separation belong here because a pixel holds one index or one tint, whatever the
    // base or alternate space has.
    if (family == "G" || family == "DeviceGray" || family == "CalGray" || family == "I" || family == "Indexed"
        || family == "Separation")
        return 1;
    if (family == "RGB" || family == "DeviceRGB" || family == "CalRGB" || family == "Lab")
        return 3;
    if (family == "CMYK" || family == "DeviceCMYK")
        return 4;
    if (array && family == "ICCBased" && array->count() > 1) {
        // N comes from the document, so it is held to 0 to 32: a negative value turns into 0,
        // unknown, and a huge one cannot overflow the length computed from it.
        if (auto profile = kv_cast<KVPDFObjectStream>(array->value()[1]->resolvedObject()))
            return int(std::clamp<int64_t>(profile->dictionary()->integerForKey("N"), 0, 32));
        return 0;
    }
    if (array && family == "DeviceN" && array->count() > 1) {
        if (auto names = kv_cast<KVPDFObjectArray>(array->value()[1]->resolvedObject()))
            return int(std::min<size_t>(names->count(), 32));
        return 0;
    }
    // A bare name that is no known family is taken as a key of the ColorSpace resources. An array
    // of another family is not followed.
    if (!array && !family.isEmpty())
        return componentsOf(event.resource("ColorSpace", family), event, depth + 1);
    return 0;
}

// The first entry under either spelling wins, so a later duplicate has no effect on the length.
KVPDFObjectPtr parameter(const std::vector<KVPDFObjectDictionary::Entry> &entries, QByteArrayView shortKey,
                         QByteArrayView longKey)
{
    for (const auto &[key, value] : entries)
        if (key == shortKey || key == longKey)
            return value ? value->resolvedObject() : nullptr;
    return nullptr;
}

// The length of an unfiltered inline image's data, or 0 when it cannot be told.
uint64_t inlineImageLength(const std::vector<KVPDFObjectDictionary::Entry> &entries, const KVPDFContentEvent &event)
{
    // With a filter the parameters give the decoded size, not the number of bytes in the content,
    // so the EI search has to find the end. An empty filter array counts as no filter.
    if (KVPDFObjectPtr filter = parameter(entries, "F", "Filter")) {
        auto filters = kv_cast<KVPDFObjectArray>(filter);
        if (!filters || filters->count() > 0)
            return 0;
    }
    auto integer = [&](QByteArrayView shortKey, QByteArrayView longKey) -> int64_t {
        KVPDFObjectPtr value = parameter(entries, shortKey, longKey);
        // A missing or non-integer value becomes 0, which the range checks below turn into an
        // unknown length.
        return value && value->objectType() == KVPDFObject::TypeInteger ? value->longLongValue() : 0;
    };
    const int64_t width = integer("W", "Width");
    const int64_t height = integer("H", "Height");
    int64_t bits = integer("BPC", "BitsPerComponent");
    int components = 0;
    auto mask = kv_cast<KVPDFObjectBoolean>(parameter(entries, "IM", "ImageMask"));
    // A mask has one bit per pixel, whatever its BitsPerComponent or ColorSpace say.
    if (mask && mask->boolValue()) {
        components = 1;
        bits = 1;
    } else {
        components = componentsOf(parameter(entries, "CS", "ColorSpace"), event);
    }
    // This bound keeps the product within 64 bits: 2^24 pixels of 32 components at 16 bits make
    // 2^33 bits or 2^30 bytes a row, and 2^24 rows make 2^54 bytes.
    constexpr int64_t kMaxSide = int64_t(1) << 24;
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide || components <= 0)
        return 0;
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16)
        return 0;
    const uint64_t rowBits = uint64_t(width) * uint64_t(components) * uint64_t(bits);
    // Each row is padded to a whole byte: 10 gray pixels at 1 bit take 10 bits, so 2 bytes, and 4
    // rows take 8.
    return uint64_t(height) * ((rowBits + 7) / 8);
}

} // namespace

// Reads the parameters up to ID, settles where the data ends, and reports the whole image as one
// event. The result is the offset just after EI, or the end of the content if no EI was found, and
// reading must go on from there, as the image data is not operators.
uint64_t KVPDFContentInterpreter::inlineImage(Frame &frame, uint64_t start, uint64_t afterBI)
{
    const QByteArray &data = frame.data;
    const auto *b = reinterpret_cast<const uint8_t *>(data.constData());
    const uint64_t n = uint64_t(data.size());
    std::vector<KVPDFObjectDictionary::Entry> entries;
    KVPDFContentEvent event;
    event.op = KVPDFContentOp::BI;
    event.keyword = "BI";
    event.data = &frame.data;
    event.stream = frame.stream;
    event.resources = &frame.resources;
    event.enclosingResources = &frame.enclosing;
    event.context = m_context;
    event.formDepth = frame.depth;

    auto readAt = [&](uint64_t at, uint64_t *end) -> KVPDFObjectPtr {
        *end = at;
        try {
            return KVPDFParser::objectAtOffset(m_context, at, data, true, false, false, false, end);
        } catch (const FolivoException &) {
            return nullptr;
        }
    };
    uint64_t p = afterBI;
    // Stays at n if no ID turns up, which skips both ways of finding the end and leads to the
    // fault below.
    uint64_t dataStart = n;
    while (true) {
        p = kvSkipWhiteAndComments(data, p);
        if (p >= n)
            break;
        if (keywordAt(data, p, "ID")) {
            // Just one white-space byte separates ID from the data; any further one is already
            // data. With ID at 20 and a space at 22 the data starts at 23.
            dataStart = std::min(n, p + 2 + (p + 2 < n && kvIsWhite(b[p + 2]) ? 1 : 0));
            break;
        }
        if (b[p] != '/') {
            // Not a key: step over the token so a damaged dictionary still reaches ID.
            const uint64_t end = isWhiteOrDelimiter(b[p]) ? p + 1 : tokenEnd(b, p, n);
            p = std::max(end, p + 1);
            continue;
        }
        const uint64_t keyEnd = tokenEnd(b, p + 1, n);
        // A key that fails to parse stays empty, but its value is still read, so that it is not
        // mistaken for the next key.
        QByteArray key;
        try {
            key = KVPDFObjectName::nameAtOffset(p, data)->bytes();
        } catch (const FolivoException &) {
        }
        p = kvSkipWhiteAndComments(data, keyEnd);
        // A key directly before ID has no value and is dropped; the top of the loop then meets the
        // ID.
        if (p >= n || keywordAt(data, p, "ID"))
            continue;
        uint64_t valueEnd = p;
        KVPDFObjectPtr value = readAt(p, &valueEnd);
        if (value)
            entries.emplace_back(key, value);
        // If the parser did not advance, the token is stepped over by at least one byte, or the
        // loop would never end.
        p = valueEnd > p ? valueEnd : std::max(p + 1, tokenEnd(b, p, n));
    }

    KVPDFInlineImage image;
    uint64_t end = n;
    bool found = false;
    if (dataStart < n) {
        uint64_t length = 0;
        try {
            length = inlineImageLength(entries, event);
        } catch (const FolivoException &) {
            addFault(frame, KVPDFContentFault::BadResource, start);
        }
        // The computed length counts only if it fits in the content and an EI follows, with or
        // without white space between. Otherwise the parameters are not believed and the search
        // below decides.
        if (length > 0 && length <= n - dataStart) {
            const uint64_t q = kvSkipWhite(data, dataStart + length);
            if (keywordAt(data, q, "EI")) {
                image.data = {dataStart, length};
                image.lengthComputed = true;
                end = q + 2;
                found = true;
            }
        }
        for (uint64_t from = dataStart; !found && from + 2 <= n;) {
            const char *hit = strstrtoend(data.constData() + from, "EI", data.constData() + n);
            if (!hit)
                break;
            const uint64_t k = uint64_t(hit - data.constData());
            // The letters EI can occur inside binary data, so white space must stand before them,
            // and white space or the end of the content after. That leading byte is not data: with
            // data from 23 and EI at 40 the length is 16.
            if (k > dataStart && kvIsWhite(b[k - 1]) && (k + 2 == n || kvIsWhite(b[k + 2]))) {
                image.data = {dataStart, k - 1 - dataStart};
                end = k + 2;
                found = true;
            }
            from = k + 1;
        }
    }
    // Without an EI everything after ID becomes the data, or an empty range if there was no ID,
    // and the caller is sent to the end of the content.
    if (!found) {
        addFault(frame, KVPDFContentFault::UnendedInlineImage, start);
        image.data = {std::min(dataStart, n), n - std::min(dataStart, n)};
        image.ended = false;
        end = n;
    }
    // The entries are moved away here, so the length has to be worked out before this.
    image.parameters = KVPDFObjectDictionary::dictionaryWithDictionary(std::move(entries));
    event.range = {start, end - start};
    ++m_stats.operators;
    m_sink.inlineImage(event, image);
    return end;
}
