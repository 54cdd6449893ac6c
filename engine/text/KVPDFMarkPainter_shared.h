#pragma once
// What the mark painter's part files share, in the painter's own namespace: defined in
// KVPDFMarkPainter.cpp, but imagePicture in KVPDFMarkPainter_samples.cpp. Only imagePicture may
// throw: the object layer's exceptions, which the painter catches before it gives up.
#include "KVPDFMarkPainter.h"

#include <QRectF>

#include <optional>

class KVPDFObjectStream;

namespace kvpdf::marks {
// An opacity or other fraction held to 0..1; 0 for one that is no number.
double unit(double value);
// Whether a rectangle of pixels can be rounded to whole pixels: finite and near the picture.
bool withinReach(const QRectF &pixels);
// An image as the imager would show it: its samples in grey, and its soft mask's at the
// mask's own size (null for none); none when it is of a kind left to the imager (a stencil or
// colour-key mask, a Decode array or a depth other than 8 outside an indexed space, a colour
// space without a plain grey, another filter, a size past the limit).
std::optional<ImageSamples> imagePicture(KVPDFObjectStream &stream);
} // namespace kvpdf::marks
