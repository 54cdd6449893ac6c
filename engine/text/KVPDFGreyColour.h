#pragma once
// How the mark painter turns colours grey: as Qt turns a colour the imager draws into a grey
// picture (its luminance in linear light, from 8-bit components), and the colour spaces whose
// components it can turn grey faithfully.
//
// Plain spaces are the device ones, CalGray and CalRGB, and ICC-based ones by their component
// count (1, 3 or 4). A Separation or DeviceN space counts when its tint transform reads as a
// function into a plain alternate space; its colorant "None" paints nothing. Other spaces
// (Indexed, Lab, Pattern, unknown names) have no grey here.
//
// Bad input: components outside 0..1 are clipped, missing ones read as 0; read() answers none
// for a space it cannot turn grey, and never throws.
// Threads: a read space is immutable.
#include "KVPDFFunction.h"

#include <functional>
#include <optional>
#include <span>

// 0 (black) to 255 (white).
int kvpdfGreyOfRGB(double red, double green, double blue);
// The components of a plain colour space (a family name or an array naming one), else 0.
int kvpdfPlainComponents(const KVPDFObjectPtr &space);
// The grey of `components` values of a plain space of that many components.
int kvpdfPlainGrey(std::span<const double> components);

class KVPDFGreyColourSpace {
public:
    // Answers the colour space a name stands for in the resources in force (a name that is no
    // family), or null.
    using Lookup = std::function<KVPDFObjectPtr(const QByteArray &name)>;

    static std::optional<KVPDFGreyColourSpace> read(const KVPDFObjectPtr &space, const Lookup &lookup = {});

    int components() const { return m_components; }
    // The grey of a colour, none where it paints nothing (a colorant "None").
    std::optional<int> grey(std::span<const double> components) const;

private:
    int m_components = 0;
    int m_alternateComponents = 0;               // with a tint transform
    std::shared_ptr<const KVPDFFunction> m_tint; // Separation and DeviceN
    bool m_paintsNothing = false;
};
