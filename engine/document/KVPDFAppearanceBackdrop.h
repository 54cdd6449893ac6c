#pragma once
// An annotation's stored look drawn over a picture of what lies under it, as one page: for a
// look whose parts meet the page in different blend modes (or in a mode of hue and light, or
// inside a group that is not isolated), which no single mode applied to the look as a whole can
// lay over the page. The page renderer then blends each part with the pixels it falls on, as it
// blends a page's own content.
//
// Coordinates: the backdrop's pixels fill the page's MediaBox exactly, its first row at the
// top; `rgb` holds width * height * 3 bytes, 8 bits a component, rows without padding.
// Threads: as KVPDFImprint::onePageDataForForm (the annotation's document read by one thread).
// Bad input: a backdrop whose bytes do not match its size, or of no width or height, gives an
// empty QByteArray, as does a look that cannot be read (logged).
#include <QByteArray>
#include <QMarginsF>
#include <QRectF>
#include <QTransform>

#include <memory>
#include <optional>

class KVPDFAnnotation;
class KVPDFObjectStream;

namespace kvpdf {

struct Backdrop {
    QByteArray rgb;
    int width = 0;
    int height = 0;
    bool valid() const { return width > 0 && height > 0 && qint64(rgb.size()) == qint64(width) * height * 3; }
};

// onePageDataForForm with `backdrop` drawn first, under the form, filling `page` (the MediaBox).
QByteArray onePageDataForFormOverBackdrop(const std::shared_ptr<KVPDFObjectStream> &form, const QRectF &page,
                                          const std::optional<QTransform> &placement, const QRectF &clip,
                                          const Backdrop &backdrop);

// The annotation's appearance `key` laid out as pdfDataForAppearance(key, grown) lays it out,
// over `backdrop`.
QByteArray appearanceDataOverBackdrop(const KVPDFAnnotation &annotation, const QByteArray &key, const QMarginsF &grown,
                                      const Backdrop &backdrop);

} // namespace kvpdf
