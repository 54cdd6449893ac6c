/*
 * Turns PDF colours into one grey level, 0 for black to 255 for white.
 * KVPDFGreyColourSpace::read() reduces a colour space object to a component count, plus a tint
 * function and an alternate count for Separation and DeviceN. grey() then runs a colour through
 * the tint, if there is one, and passes the result to kvpdfPlainGrey(), which picks a conversion
 * by the number of values and ends in kvpdfGreyOfRGB(). ICC-based and calibrated spaces are
 * therefore treated like the device space with as many components.
 */
#include "KVPDFGreyColour.h"

#include "KVPDFExceptions.h"
#include "KVPDFImage.h"
#include "KVPDFObjectArray.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectName.h"
#include "KVPDFObjectStream.h"

#include <algorithm>
#include <array>
#include <cmath>

// Named, not anonymous: the library compiles in batches of several sources.
namespace kvpdf::greycolour {

// NaN passes through std::clamp unchanged and would then make a meaningless table index, so it
// becomes 0 first; so does either infinity.
double unit(double value) { return std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0; }

} // namespace kvpdf::greycolour

int kvpdfGreyOfRGB(double red, double green, double blue)
{
    // Qt draws a colour into a grey picture by its luminance in linear light (sRGB's curve,
    // the D50 weights of its profile), from the colour's 8-bit components: what a path, a
    // stroke or an image the imager draws comes out as. Only an unsmoothed fillRect takes
    // qGray's weights, and the imager draws none.
    static const std::array<double, 256> linear = [] {
        std::array<double, 256> table{};
        for (size_t k = 0; k < table.size(); ++k) {
            const double v = double(k) / 255;
            table[k] = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        }
        return table;
    }();
    // Rounds to an 8-bit step before the lookup, so 0.5 becomes 127.5 and reads entry 128.
    const auto at = [](double v) { return linear[size_t(std::lround(kvpdf::greycolour::unit(v) * 255))]; };
    // The weights add up to 1, so equal components come back as their own 8-bit level, while pure
    // red gives y = 0.2225 and ends as 130.
    const double y = std::clamp(0.2225045 * at(red) + 0.7168786 * at(green) + 0.0606169 * at(blue), 0.0, 1.0);
    const double v = y <= 0.0031308 ? y * 12.92 : 1.055 * std::pow(y, 1 / 2.4) - 0.055;
    return std::clamp(int(std::lround(v * 255)), 0, 255);
}

int kvpdfPlainComponents(const KVPDFObjectPtr &space)
{
    if (auto name = kv_cast<KVPDFObjectName>(space)) {
        const QByteArray &family = name->bytes();
        return family == "DeviceGray" || family == "G"      ? 1
               : family == "DeviceRGB" || family == "RGB"   ? 3
               : family == "DeviceCMYK" || family == "CMYK" ? 4
                                                            : 0;
    }
    // An array of several elements led by a device family name is not plain and falls through to
    // 0.
    auto array = kv_cast<KVPDFObjectArray>(space);
    if (!array || array->count() < 1)
        return 0;
    auto family = kv_cast<KVPDFObjectName>(kvpdfImageElement(*array, 0));
    if (!family)
        return 0;
    // A one-element array naming a device family stands for the family.
    if (array->count() == 1)
        return kvpdfPlainComponents(family);
    if (family->bytes() == "CalGray")
        return 1;
    if (family->bytes() == "CalRGB")
        return 3;
    // Only the dictionary's N decides; the profile data is not looked at. A missing stream, a
    // missing N or a count such as 2 gives 0.
    if (family->bytes() == "ICCBased") {
        auto profile = kv_cast<KVPDFObjectStream>(kvpdfImageElement(*array, 1));
        const KVPDFObjectPtr n = profile && profile->dictionary() ? kvpdfImageEntry(*profile->dictionary(), "N") : nullptr;
        const int64_t count = kvIsNumber(n) ? n->longLongValue() : 0;
        return count == 1 || count == 3 || count == 4 ? int(count) : 0;
    }
    return 0;
}

int kvpdfPlainGrey(std::span<const double> c)
{
    const auto at = [&](size_t k) { return k < c.size() ? kvpdf::greycolour::unit(c[k]) : 0.0; };
    switch (c.size()) {
    case 1: return kvpdfGreyOfRGB(at(0), at(0), at(0));
    case 3: return kvpdfGreyOfRGB(at(0), at(1), at(2));
    case 4: {
        // Black scales what the other inks leave: (0, 0.5, 1, 0.2) has white 0.8 and becomes RGB
        // (0.8, 0.4, 0).
        const double white = 1 - at(3);
        return kvpdfGreyOfRGB((1 - at(0)) * white, (1 - at(1)) * white, (1 - at(2)) * white);
    }
    default: return 0;
    }
}

std::optional<KVPDFGreyColourSpace> KVPDFGreyColourSpace::read(const KVPDFObjectPtr &given, const Lookup &lookup)
{
    KVPDFObjectPtr space = given;
    try {
        // Plain family names win over resources of the same name. The lookup runs once: if it
        // answers another resource name, that one is not followed and the space is refused.
        if (auto name = kv_cast<KVPDFObjectName>(space); name && !kvpdfPlainComponents(name) && lookup)
            space = lookup(name->bytes());
        KVPDFGreyColourSpace result;
        if (const int plain = kvpdfPlainComponents(space)) {
            result.m_components = plain;
            return result;
        }
        auto array = kv_cast<KVPDFObjectArray>(space);
        if (!array || array->count() < 4)
            return std::nullopt;
        auto family = kv_cast<KVPDFObjectName>(kvpdfImageElement(*array, 0));
        if (!family || (family->bytes() != "Separation" && family->bytes() != "DeviceN"))
            return std::nullopt;
        const KVPDFObjectPtr colorants = kvpdfImageElement(*array, 1);
        std::vector<QByteArray> names;
        if (auto one = kv_cast<KVPDFObjectName>(colorants))
            names.push_back(one->bytes());
        else if (auto several = kv_cast<KVPDFObjectArray>(colorants))
            for (size_t k = 0; k < several->count(); ++k)
                if (auto name = kv_cast<KVPDFObjectName>(kvpdfImageElement(*several, k)))
                    names.push_back(name->bytes());
        // The kMaxIO limit also protects KVPDFGreyShading::greyOf(), which takes components()
        // values out of an array of that size.
        if (names.empty() || names.size() > KVPDFFunction::kMaxIO || (family->bytes() == "Separation" && names.size() != 1))
            return std::nullopt;
        result.m_components = int(names.size());
        result.m_paintsNothing = std::all_of(names.begin(), names.end(), [](const QByteArray &n) { return n == "None"; });
        result.m_alternateComponents = kvpdfPlainComponents(kvpdfImageElement(*array, 2));
        // When every colorant is "None" the tint is never evaluated, so a bad tint or alternate
        // space does not refuse the space.
        if (!result.m_paintsNothing) {
            result.m_tint = KVPDFFunction::read(kvpdfImageElement(*array, 3), names.size(), size_t(result.m_alternateComponents));
            if (!result.m_alternateComponents || !result.m_tint)
                return std::nullopt;
        }
        return result;
    } catch (const FolivoException &) {
        return std::nullopt;
    }
}

std::optional<int> KVPDFGreyColourSpace::grey(std::span<const double> components) const
{
    if (m_paintsNothing)
        return std::nullopt;
    // Surplus values are cut off because kvpdfPlainGrey() goes by their number: a fourth value in
    // an RGB space would make it CMYK.
    if (!m_tint)
        return kvpdfPlainGrey(components.first(std::min(components.size(), size_t(m_components))));
    // Four slots are enough: with a tint, read() guarantees an alternate count of 1, 3 or 4.
    std::array<double, 4> alternate{};
    m_tint->evaluate(components, alternate);
    return kvpdfPlainGrey(std::span<const double>(alternate.data(), size_t(m_alternateComponents)));
}
